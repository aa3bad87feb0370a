#pragma once
// Atomic values ("atoms"): small objects holding one attribute value of a built-in type. Every atom
// has a raw data block (the form kept by stores and atom cells) and an empty flag. An empty atom still
// holds the zero value of its kind; comparisons and equality read that value and ignore the flag.
//
// An absent atom is a null pointer. The operations that accept an absent atom are static members
// taking pointers (GetDataSize, Compare, Clone, GetDescription...); everything else needs a present
// atom. Comparisons answer 0 less, 1 equal, 2 greater; an absent atom is less than a present one.
//
// Each concrete class has a class descriptor (`TAtomClass`, the counterpart of a class reference):
// its name, its virtual constructor and its class functions (CanParse, scalar, fixed data size).
//
// Atoms are plain objects used by one thread at a time. The shared atoms AtomFalse/AtomTrue and the
// value lists of the enumerated kinds are built once (InitAtomUnit or first use) and read-only after.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "foundation/errors.h"
#include "platform/kx_object.h"

namespace kx {

struct TEventRec;
class TAtomValue;

// Raised by the typed getters and setters when the atom is of another kind.
class EInvalidCast : public EKxException {
 public:
  using EKxException::EKxException;
};
inline constexpr std::string_view kInvalidCastText = "Invalid class typecast";

enum TOperation : uint8_t {
  doTransfer = 0, doAdd, doSub, doMul, doDiv,
  loAND, loOR, loNOT,
  coEqual, coNotEqual, coMore, coMoreEqual, coLess, coLessEqual, coInside
};
inline constexpr int kOperationCount = 15;
// The enumeration name of an operation code ("coEqual"); empty for a code outside 0..14.
std::string_view OperationName(int code);

using TAtomList = std::vector<std::unique_ptr<TAtomValue>>;

// Class descriptor of an atom class.
struct TAtomClass {
  std::string_view Name;
  const TAtomClass* Parent;                      // nullptr for TAtomValue itself
  std::unique_ptr<TAtomValue> (*Construct)();    // virtual constructor; nullptr for abstract classes
  bool (*CanParse)(std::string_view text);       // class function: can SetText read this text
  bool Scalar;
  int32_t FixedDataSize;                         // 0 = variable
  const TAtomList& (*ValueList)();               // every value of an enumerated kind; else nullptr

  bool InheritsFrom(const TAtomClass& base) const;
  // A new empty atom of the class; an abstract class raises.
  std::unique_ptr<TAtomValue> Create() const;
};

template <class T>
std::unique_ptr<TAtomValue> NewAtomOf() {
  return std::make_unique<T>();
}
bool CanParseAnyText(std::string_view text);  // the base answer: true

class TAtomValue : public TObject {
  KX_CLASS(TAtomValue, TObject)

 public:
  static const TAtomClass Class;

  TAtomValue() = default;  // a new atom is empty
  virtual ~TAtomValue() = default;
  TAtomValue(const TAtomValue&) = delete;
  TAtomValue& operator=(const TAtomValue&) = delete;

  // The atom class descriptor; ClassName and the TClassInfo reference come from TObject.
  virtual const TAtomClass& AtomClass() const = 0;
  using TObject::InheritsFrom;
  bool InheritsFrom(const TAtomClass& base) const { return AtomClass().InheritsFrom(base); }

  // ---- Virtual operations, in slot order ----
  // Takes the other atom's raw data (SetData with its data pointer and size).
  virtual void AssignData(const TAtomValue& other);
  // Equal data sizes and equal bytes.
  virtual bool IsEqualData(const TAtomValue& other) const;
  // 0 less, 1 equal, 2 greater; the other atom is of this atom's class.
  virtual uint8_t CompareData(const TAtomValue& other) const = 0;
  virtual int32_t DataSize() const = 0;
  virtual const void* DataPtr() const = 0;
  // Sets the value from raw data; a null pointer sets the kind's zero value. A size the kind cannot
  // take raises and leaves the atom unchanged. Does not touch the empty flag (SetData does).
  virtual void PutData(const void* data, int32_t size) = 0;
  virtual bool IsEmpty() const { return empty_; }
  virtual bool IsZero() const = 0;
  virtual long double AsFloat() const { return 0; }
  virtual void SetAsFloat(long double) {}
  virtual std::string GetText() const = 0;
  // Reads the value from a text; a text that cannot be read raises and leaves the atom unchanged.
  virtual void SetText(std::string_view text) = 0;
  virtual void ApplyExactness(int) {}
  // Raises "Значение не может принять значение-событие" unless the kind takes events.
  virtual void SetAsEvent(const TEventRec& event);

  // ---- Common operations ----
  // Null and 0 for an absent or empty atom, else DataPtr and DataSize.
  static const void* GetDataPtr(const TAtomValue* atom);
  static int32_t GetDataSize(const TAtomValue* atom);
  // A size of 0 turns the pointer into null; PutData; the atom is then empty exactly when the
  // pointer was null.
  void SetData(const void* data, int32_t size);
  void MarkFilled() { empty_ = false; }
  void SetEmpty(bool empty) { empty_ = empty; }
  // Zero value, empty; nothing for an absent atom.
  static void Clear(TAtomValue* atom);
  static bool IsEmptyOrZero(const TAtomValue* atom);
  // True when either side is absent or both are of one class; otherwise false, or with `raise`
  // "Ошибка атомарных типов: %s и %s".
  static bool CheckSameClass(const TAtomValue* atom, const TAtomValue* other, bool raise);
  [[noreturn]] static void RaiseTypeMismatch(const TAtomValue& atom, const TAtomValue& other);
  // Class check with raising, then the other's data and empty flag.
  void Assign(const TAtomValue& other);
  // A new atom of the same class with the same data and empty flag; null for null.
  static std::unique_ptr<TAtomValue> Clone(const TAtomValue* atom);
  // Class check with raising, then IsEqualData; an absent other is not equal.
  bool IsEqual(const TAtomValue* other) const;
  // Class check with raising; both absent 1, absent < present; else CompareData.
  static uint8_t Compare(const TAtomValue* atom, const TAtomValue* other);
  // coEqual .. coLessEqual on the answer of Compare; any other operation raises CaseOutOfRange
  // "case Operation of: out of range".
  static bool CompareWithOperation(const TAtomValue* atom, kx::TOperation operation, const TAtomValue* other);
  // "nil" for an absent atom; otherwise (unless plain) "<class>: " followed by "NIL" or the text.
  static std::string GetDescription(const TAtomValue* atom, bool plain);
  static std::unique_ptr<TAtomValue> CreateWithData(const TAtomClass& atomClass, const void* data,
                                                    int32_t size);
  // The float atom's value (0 for an absent atom); another kind raises EInvalidCast.
  static long double GetFloatValue(const TAtomValue* atom);
  static void SetFloatValue(TAtomValue* atom, long double value);

 private:
  bool empty_ = true;
};

// 0 gives -1, 1 gives 0, 2 gives 1, anything else 0.
int CompareResultToInt(uint8_t answer);

// "Не удалось загрузить значение [%s] из строки: %s" (class name, text), followed by
// " / дополнительная информация: <extra>" when extra is not empty.
[[noreturn]] void RaiseAtomParseError(const TAtomClass& atomClass, std::string_view text,
                                      std::string_view extra = {});

// true when a = b or |b - a| < 1e-10.
bool SameFloat(long double a, long double b);
// "%0.10f" with the system decimal separator, trailing zeros and a trailing separator dropped.
std::string FloatToAtomText(long double x);
// The first of '.', ',' met in the text becomes the system decimal separator; then the standard
// float reader (EConvertError on a bad text).
long double AtomTextToFloat(std::string_view text);
// Trimmed, ASCII-lower-cased text: a false word gives false, a true word true; anything else raises
// the atom parse error with "Константа логики не распознана".
bool ParseLogicText(const TAtomClass& atomClass, std::string_view text);
// The float pattern "^-?[0-9]+([,.][0-9]+|)" (no end anchor).
bool MatchesFloatPattern(std::string_view text);

// Chooses the first class whose CanParse accepts the text, in the order date, time, logic, float,
// else string, creates it and reads the text; the caller owns the atom. A failed reading passes the
// error on (the float test matches at the start only, so '12abc' is taken as a float and fails).
std::unique_ptr<TAtomValue> CreateAtomFromText(std::string_view text);

// The part every concrete atom class shares: AtomClass() answers Derived::Class, and, when the class
// has a value type, CreateValue(value) makes a new atom through Derived's value constructor. It
// declares no KX_CLASS, so a class written `class TX : public TAtomOf<TX, TBase>` with
// `KX_CLASS(TX, TBase)` still reflects TBase as its parent. The constructors stay in Derived: a base
// constructor cannot call Derived's SetValue before Derived's members exist.
template <class Derived, class Base, class Value = void>
class TAtomOf : public Base {
 public:
  const TAtomClass& AtomClass() const override { return Derived::Class; }
  // type_identity keeps the argument from choosing the type (CreateValue(5) on a float atom).
  template <class V = Value>
    requires(!std::is_void_v<V>)
  static std::unique_ptr<Derived> CreateValue(std::type_identity_t<V> value) {
    return std::make_unique<Derived>(value);
  }
};

// ---- Enumerated kinds ----
class TEnumAtom : public TAtomValue {
  KX_CLASS(TEnumAtom, TAtomValue)

 public:
  static const TAtomClass Class;
  // 1-based number of the value.
  virtual int GetIndex() const = 0;
  virtual void SetIndex(int number) = 0;

  long double AsFloat() const override { return GetIndex(); }
  void SetAsFloat(long double value) override;
  int32_t DataSize() const override { return 1; }
  const void* DataPtr() const override { return &code_; }
  void PutData(const void* data, int32_t size) override;
  bool IsZero() const override { return code_ == 0; }
  uint8_t CompareData(const TAtomValue& other) const override;

 protected:
  uint8_t code_ = 0;
};

// The class's value list (shared, never to be freed): the first value, and the value after `value`
// (by GetIndex + 1), or null after the last.
const TAtomValue* FirstEnumValue(const TAtomClass& atomClass);
const TAtomValue* NextEnumValue(const TAtomClass& atomClass, const TAtomValue* value);

class TAtomLogic : public TAtomOf<TAtomLogic, TEnumAtom, bool> {
  KX_CLASS(TAtomLogic, TEnumAtom)

 public:
  static const TAtomClass Class;
  TAtomLogic() = default;
  explicit TAtomLogic(bool value) { SetValue(value); }
  bool GetValue() const { return code_ != 0; }
  static bool GetValue(const TAtomLogic* atom) { return atom && atom->GetValue(); }
  void SetValue(bool value);
  uint8_t RawByte() const { return code_; }

  int GetIndex() const override { return code_ ? 2 : 1; }
  void SetIndex(int number) override;
  uint8_t CompareData(const TAtomValue& other) const override;
  bool IsZero() const override { return code_ == 0; }
  std::string GetText() const override;
  void SetText(std::string_view text) override;
};

class TAtomChar : public TAtomOf<TAtomChar, TEnumAtom, char> {
  KX_CLASS(TAtomChar, TEnumAtom)

 public:
  static const TAtomClass Class;
  TAtomChar() = default;
  explicit TAtomChar(char value) { SetValue(value); }
  char GetValue() const { return static_cast<char>(code_); }
  static char GetValue(const TAtomChar* atom) { return atom ? atom->GetValue() : '\0'; }
  void SetValue(char value);

  int GetIndex() const override { return code_ + 1; }
  void SetIndex(int number) override;
  std::string GetText() const override { return std::string(1, static_cast<char>(code_)); }
  void SetText(std::string_view text) override;
};

class TAtomOperation : public TAtomOf<TAtomOperation, TEnumAtom, uint8_t> {
  KX_CLASS(TAtomOperation, TEnumAtom)

 public:
  static const TAtomClass Class;
  TAtomOperation() = default;
  explicit TAtomOperation(uint8_t code) { SetValue(code); }
  // The code; 255 after reading a text that is no operation.
  uint8_t GetValue() const { return code_; }
  static uint8_t GetValue(const TAtomOperation* atom) { return atom ? atom->GetValue() : 0; }
  void SetValue(uint8_t code);

  int GetIndex() const override { return (code_ & 127) + 1; }
  void SetIndex(int number) override;
  // The enumeration name ("coEqual").
  std::string GetText() const override;
  // The operation words, else the enumeration names without regard to case, else code 255.
  void SetText(std::string_view text) override;
};

class TAtomDayOfWeek : public TAtomOf<TAtomDayOfWeek, TEnumAtom, uint8_t> {
  KX_CLASS(TAtomDayOfWeek, TEnumAtom)

 public:
  static const TAtomClass Class;
  TAtomDayOfWeek() = default;
  explicit TAtomDayOfWeek(uint8_t day) { SetValue(day); }  // 0 Monday .. 6 Sunday
  uint8_t GetValue() const { return code_; }
  static uint8_t GetValue(const TAtomDayOfWeek* atom) { return atom ? atom->GetValue() : 0; }
  void SetValue(uint8_t day);

  int GetIndex() const override { return (code_ & 127) + 1; }
  void SetIndex(int number) override;
  std::string GetText() const override;  // empty for a code outside 0..6
  // The exact day name, else "Неизвестный день недели".
  void SetText(std::string_view text) override;
};

class TAtomMonthOfYear : public TAtomOf<TAtomMonthOfYear, TEnumAtom, uint8_t> {
  KX_CLASS(TAtomMonthOfYear, TEnumAtom)

 public:
  static const TAtomClass Class;
  TAtomMonthOfYear() = default;
  explicit TAtomMonthOfYear(uint8_t month) { SetValue(month); }  // 0 January .. 11 December
  uint8_t GetValue() const { return code_; }
  static uint8_t GetValue(const TAtomMonthOfYear* atom) { return atom ? atom->GetValue() : 0; }
  void SetValue(uint8_t month);

  int GetIndex() const override { return (code_ & 127) + 1; }
  void SetIndex(int number) override;
  std::string GetText() const override;  // empty for a code outside 0..11
  // The exact month name, else "Неизвестный месяц".
  void SetText(std::string_view text) override;
};

// ---- Text, number, index ----
class TAtomString : public TAtomOf<TAtomString, TAtomValue, std::string_view> {
  KX_CLASS(TAtomString, TAtomValue)

 public:
  static const TAtomClass Class;
  TAtomString() = default;
  explicit TAtomString(std::string_view value) { SetValue(value); }
  const std::string& GetValue() const { return value_; }
  static std::string GetValue(const TAtomString* atom) { return atom ? atom->value_ : std::string(); }
  void SetValue(std::string_view value);
  // Adds the text at the end (a text grown piece by piece is not copied each time).
  void AppendValue(std::string_view tail) {
    value_.append(tail);
    MarkFilled();
  }

  uint8_t CompareData(const TAtomValue& other) const override;
  int32_t DataSize() const override { return static_cast<int32_t>(value_.size()); }
  const void* DataPtr() const override { return value_.empty() ? nullptr : value_.data(); }
  void PutData(const void* data, int32_t size) override;
  bool IsZero() const override { return value_.empty(); }
  std::string GetText() const override { return value_; }
  void SetText(std::string_view text) override { SetValue(text); }
  // Cuts a non-empty text to its first n characters when 0 < n < length.
  void ApplyExactness(int n) override;

 private:
  std::string value_;
};

class TAtomFloat : public TAtomOf<TAtomFloat, TAtomValue, long double> {
  KX_CLASS(TAtomFloat, TAtomValue)

 public:
  static const TAtomClass Class;
  TAtomFloat() = default;
  explicit TAtomFloat(long double value) { SetValue(value); }
  long double GetValue() const { return value_; }
  static long double GetValue(const TAtomFloat* atom) { return atom ? atom->value_ : 0; }
  void SetValue(long double value);

  bool IsEqualData(const TAtomValue& other) const override;
  uint8_t CompareData(const TAtomValue& other) const override;
  int32_t DataSize() const override { return 10; }
  const void* DataPtr() const override { return &value_; }
  // Raw data of a size other than 10 raises "передан некорректный размер данных".
  void PutData(const void* data, int32_t size) override;
  bool IsZero() const override { return SameFloat(value_, 0); }
  long double AsFloat() const override { return value_; }
  void SetAsFloat(long double value) override { SetValue(value); }
  std::string GetText() const override { return FloatToAtomText(value_); }
  void SetText(std::string_view text) override { SetValue(AtomTextToFloat(text)); }
  // Rounds a non-empty value to n decimal places (halves away from zero).
  void ApplyExactness(int n) override;

 private:
  long double value_ = 0;
};

class TAtomIndex : public TAtomOf<TAtomIndex, TAtomValue> {
  KX_CLASS(TAtomIndex, TAtomValue)

 public:
  static const TAtomClass Class;
  TAtomIndex() = default;
  explicit TAtomIndex(int32_t value) { SetValue(value); }
  int32_t GetValue() const { return value_; }
  static int32_t GetValue(const TAtomIndex* atom) { return atom ? atom->value_ : 0; }
  void SetValue(int32_t value);

  uint8_t CompareData(const TAtomValue& other) const override;  // unsigned 32-bit order
  int32_t DataSize() const override { return 4; }
  const void* DataPtr() const override { return &value_; }
  // Raw data of a size other than 4 raises "передан некорректный размер данных".
  void PutData(const void* data, int32_t size) override;
  bool IsZero() const override { return value_ == 0; }
  long double AsFloat() const override { return value_; }
  void SetAsFloat(long double value) override;
  std::string GetText() const override;  // the value read as unsigned 32-bit
  void SetText(std::string_view text) override;  // signed decimal; EConvertError on a bad text

 private:
  int32_t value_ = 0;
};

// ---- Messages ----
inline constexpr std::string_view kAtomTypeMismatchFmt = "Ошибка атомарных типов: %s и %s"_cp;
inline constexpr std::string_view kAtomParseErrorFmt = "Не удалось загрузить значение [%s] из строки: %s"_cp;
inline constexpr std::string_view kAtomParseExtraFmt = "%s / дополнительная информация: %s"_cp;
inline constexpr std::string_view kLogicNotRecognised = "Константа логики не распознана"_cp;
inline constexpr std::string_view kBadDataSize = "передан некорректный размер данных"_cp;
inline constexpr std::string_view kNoEventValue = "Значение не может принять значение-событие"_cp;
inline constexpr std::string_view kUnknownDayOfWeek = "Неизвестный день недели"_cp;
inline constexpr std::string_view kUnknownMonth = "Неизвестный месяц"_cp;
inline constexpr std::string_view kOperationOutOfRange = "case Operation of: out of range";

// ---- Vocabularies (Windows-1251) ----
std::string_view DayOfWeekName(int code);  // 0 Monday .. 6 Sunday; empty outside
std::string_view MonthName(int code);      // 0 January .. 11 December; empty outside

// ---- Shared atoms ----
// Built on first use or by InitAtomUnit; never to be freed or changed.
const TAtomLogic& AtomFalse();
const TAtomLogic& AtomTrue();
// Start-up of the atom unit: builds the shared atoms and the value lists of the enumerated kinds and
// tells the exception hook not to log the conversion errors of number texts. Safe to call again.
void InitAtomUnit();

}  // namespace kx
