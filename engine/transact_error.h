#pragma once
// The data error of the transaction engine: a failed action, a broken loop trap, a refused value.
//
// An ETransactError says which object, attribute and element the failed work concerned. Its message is
// the basic text; FullText adds the context parts (" / объект = ...", " / тип = ...", " / атрибут = ...",
// " / элемент = ..."), and is what the session log shows when an action fails. Every setter rebuilds
// both texts unless an update lock is held (the constructors hold it while they fill the fields and
// rebuild once at the end).
//
// Two descendants carry special cases: ETransactValueDomain (a value does not fit the attribute's
// domain narrowing; FullText ends with the domain text) and TTR_List_Unique_Violation (a key is already
// in a unique list; its message names the value type and the key).
//
// Ownership: the error owns its object address (and the key and other value of the uniqueness error);
// the attribute is the declaration's and is not owned. Copies of an error copy those values.
// The type part of FullText is read through an object view and so only while the building thread has
// a session; a view that cannot be read leaves the part out (and is logged) so that the error
// itself is never replaced by a failure of its own description.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/errors.h"
#include "values/atoms.h"

namespace kx {

class TAttr;

inline constexpr std::string_view kTransactErrorLogChannel = "omTransactError";
inline constexpr std::string_view kObjectPartText = " / объект = "_cp;
inline constexpr std::string_view kTypePartText = " / тип = "_cp;
inline constexpr std::string_view kAttrPartText = " / атрибут = "_cp;
inline constexpr std::string_view kElementPartText = " / элемент = "_cp;
inline constexpr std::string_view kDomainMismatchText = "Несоответствие типа значения сужению домена атрибута"_cp;
inline constexpr std::string_view kListValueExistsFmt = "Объект [%s] со значением [%s] уже существует"_cp;
inline constexpr std::string_view kListValueRepeatText = "Повтор значения"_cp;

class ETransactError : public EKxException {
 public:
  // A plain data error: text only, not quiet.
  explicit ETransactError(std::string text);
  // Takes the object address over; the attribute is not owned (both may be none; element 0 = none).
  ETransactError(std::string text, std::unique_ptr<TAtomValue> object, TAttr* attr, int32_t element, bool quiet);
  ETransactError(const ETransactError& other);
  ETransactError& operator=(const ETransactError&) = delete;
  ~ETransactError() override;

  // The text the session log shows: Text with the context parts appended.
  virtual std::string FullText() const { return fullText_; }

  TAttr* GetAttr() const { return attr_; }
  const TAtomValue* GetObject() const { return object_.get(); }
  int32_t GetElement() const { return element_; }
  const std::string& GetText() const { return text_; }
  int32_t GetUpdateLock() const { return updateLock_; }

  // Each setter rebuilds the texts unless the update lock is above 0.
  void SetAttr(TAttr* attr);
  void SetText(std::string text);
  // Frees the previous object address.
  void SetObject(std::unique_ptr<TAtomValue> object);
  void SetElement(int32_t element);
  void BeginUpdate() { ++updateLock_; }
  // Lowers the lock; rebuilds when it reaches 0.
  void EndUpdate();

 protected:
  // For descendants that fill their own fields first: nothing is built until they call Rebuild.
  struct TDeferBuild {};
  ETransactError(TDeferBuild, std::string text, std::unique_ptr<TAtomValue> object, TAttr* attr, int32_t element,
                 bool quiet);

  // ---- virtual operations, in order ----
  // Sets the exception message (base: the text).
  virtual void BuildMessage();
  // Sets FullText (base: the text and the object, type, attribute and element parts).
  virtual void BuildFullText();

  // Raises the lock, builds message and full text, lowers the lock; nothing while the lock is held.
  void Rebuild();
  void Changed();
  void SetFullText(std::string text) { fullText_ = std::move(text); }
  void SetTextQuietly(std::string text) { text_ = std::move(text); }

 private:
  TAttr* attr_ = nullptr;
  std::unique_ptr<TAtomValue> object_;
  int32_t element_ = 0;
  std::string text_;
  int32_t updateLock_ = 0;
  std::string fullText_;
};

// A value that does not fit the attribute's domain narrowing.
class ETransactValueDomain : public ETransactError {
 public:
  ETransactValueDomain(std::string domainText, std::unique_ptr<TAtomValue> object, TAttr* attr, int32_t element,
                       bool quiet);
  ETransactValueDomain(const ETransactValueDomain& other) = default;

  const std::string& GetDomainText() const { return domainText_; }

 protected:
  // The base full text, then " / " and the domain text.
  void BuildFullText() override;

 private:
  std::string domainText_;
};

// A key already present in a unique list. No text, object, attribute or element at creation; the
// message names the attribute's value type and the key once both are known, else "Повтор значения".
class TTR_List_Unique_Violation : public ETransactError {
 public:
  // Takes both values over (either may be none).
  TTR_List_Unique_Violation(std::unique_ptr<TAtomValue> key, std::unique_ptr<TAtomValue> otherValue, bool quiet);
  TTR_List_Unique_Violation(const TTR_List_Unique_Violation& other);

  const TAtomValue* GetKey() const { return key_.get(); }
  const TAtomValue* GetOtherValue() const { return otherValue_.get(); }
  // Each frees the previous value and rebuilds the texts.
  void SetKey(std::unique_ptr<TAtomValue> key);
  void SetOtherValue(std::unique_ptr<TAtomValue> otherValue);

 protected:
  // The message as above; Text takes it as well.
  void BuildMessage() override;

 private:
  std::unique_ptr<TAtomValue> key_;
  std::unique_ptr<TAtomValue> otherValue_;
};

}  // namespace kx
