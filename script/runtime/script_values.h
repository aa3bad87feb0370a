#pragma once
// The values of the script language's runtime.
//
// A script value (TValue) is reference counted: it is made with `new` holding one reference, AddRef
// adds one, Release drops one and frees the value at 0 (never `delete` a value). Operations that
// answer "a new reference" hand one reference to the caller, who releases it. A value carries the
// start and end position in its script text (offsets set by the parser; errors report the end
// position) and a constant flag (the parser marks what it builds as constant; a constant value
// refuses changes with "Недопустимо изменение константного значения").
//
// Kinds: atoms (TValueAtom owning an atomic value; TValueAtomOM over a view of stored data), lists
// (TValueListSimple of values; TValueListOM, a read-only list over a stored list) and calls
// (TValueFunction, script/runtime/script_functions.h). Atoms and lists evaluate to themselves.
//
// Stored data: the object model's value views reach the runtime through the two small interfaces
// TOMAtomView and TOMListView declared here; the data engine implements them over its views.
//
// Errors are plain exceptions (kx::Exception). Not locked: one thread uses a value tree at a time.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/str_map.h"
#include "objmodel/shared_obj.h"
#include "platform/codepage.h"
#include "platform/kx_exception.h"
#include "platform/kx_object.h"
#include "values/atoms.h"

namespace kx {

class TContext;

// An object that can describe itself for diagnostics; the base text is empty.
class TObjectInfo : public TObject {
  KX_CLASS(TObjectInfo, TObject)

 public:
  virtual std::string GetInfoText() const { return {}; }
};

// The kind of a value as the parser checks it: kind bits (0 unknown, 1 atom, 2 list, 7 any) and a type
// name (the atom class, or a list's element class; empty for no constraint).
enum : uint8_t { vpUnknown = 0, vpAtom = 1, vpList = 2, vpAny = 7 };
struct TValuePhys {
  uint8_t Kind = vpUnknown;
  std::string TypeName;
};
void SetValuePhys(TValuePhys& phys, uint8_t kind, std::string_view typeName);
inline void SetPhysUnknown(TValuePhys& phys) { SetValuePhys(phys, vpUnknown, {}); }
inline void SetPhysAny(TValuePhys& phys) { SetValuePhys(phys, vpAny, {}); }
// Does an actual kind satisfy a required one: a required kind 0 takes anything; kinds sharing no bit
// do not match; with both type names set they must be equal; otherwise they match.
bool PhysMatches(const TValuePhys& required, const TValuePhys& actual);

inline constexpr std::string_view kConstValueText = "Недопустимо изменение константного значения"_cp;

class TValue : public TObjectInfo {
  KX_CLASS(TValue, TObjectInfo)

 public:
  TValue() = default;
  TValue(const TValue&) = delete;
  TValue& operator=(const TValue&) = delete;

  // A new value (one reference) that can be changed.
  virtual TValue* Clone() const = 0;
  // The value's result in the context: a new reference the caller releases.
  virtual TValue* Evaluate(TContext* context) = 0;
  virtual void GetPhys(TContext* context, TValuePhys& phys) = 0;

  // Nil-safe; returns the value.
  static TValue* AddRef(TValue* value);
  // Nil-safe; frees the value when its count reaches 0.
  static void Release(TValue* value);
  // Nil-safe Clone.
  static TValue* CloneValue(const TValue* value) { return value ? value->Clone() : nullptr; }
  // Raises kConstValueText when the value is constant.
  void CheckWritable() const;

  int32_t RefCount() const { return refCount_; }
  int32_t StartPos = 0;
  int32_t EndPos = 0;
  bool Constant = false;

 protected:
  ~TValue() override = default;  // values are freed by Release

 private:
  int32_t refCount_ = 1;
};

// Releases the held reference at the end of a scope.
class TValueRef {
 public:
  explicit TValueRef(TValue* value = nullptr) : value_(value) {}
  ~TValueRef() { TValue::Release(value_); }
  TValueRef(const TValueRef&) = delete;
  TValueRef& operator=(const TValueRef&) = delete;
  TValue* get() const { return value_; }
  TValue* operator->() const { return value_; }
  explicit operator bool() const { return value_ != nullptr; }
  // Gives the reference away.
  TValue* release() { TValue* v = value_; value_ = nullptr; return v; }
  void reset(TValue* value = nullptr) { TValue::Release(value_); value_ = value; }

 private:
  TValue* value_;
};

// "<nil>" for none, else the info text, or the class name when that is empty.
std::string ValueText(const TValue* value);
// The atom's text; empty for none or a value without an atom.
std::string AtomText(const TValue* value);
// The float atom's number; 0 for none or another kind.
long double AtomFloat(const TValue* value);
// The logic atom's truth; false for none or another kind.
bool AtomBool(const TValue* value);

// ---- Atoms ----

class TValueAtomCustom : public TValue {
  KX_CLASS(TValueAtomCustom, TValue)

 public:
  // The atom held; null when there is none.
  virtual const TAtomValue* GetAtom() const = 0;
  // The atom's text, or "OMVal=nil" without an atom.
  std::string GetInfoText() const override;
  TValue* Evaluate(TContext*) override { return AddRef(this); }
  // Kind 1 with the atom's class name (no name without an atom).
  void GetPhys(TContext* context, TValuePhys& phys) override;
};

class TValueAtom : public TValueAtomCustom {
  KX_CLASS(TValueAtom, TValueAtomCustom)

 public:
  // Takes the atom over (nil allowed).
  explicit TValueAtom(std::unique_ptr<TAtomValue> atom) : atom_(std::move(atom)) {}
  const TAtomValue* GetAtom() const override { return atom_.get(); }
  TAtomValue* Atom() { return atom_.get(); }
  TValue* Clone() const override;

 private:
  std::unique_ptr<TAtomValue> atom_;
};

// An atomic value of stored data, as the data engine gives it to the runtime.
class TOMAtomView : public TObject {
  KX_CLASS(TOMAtomView, TObject)

 public:
  // The atom of the view; null when the view holds none.
  virtual const TAtomValue* GetAtom() const = 0;
};

class TValueAtomOM : public TValueAtomCustom {
  KX_CLASS(TValueAtomOM, TValueAtomCustom)

 public:
  // Takes the view over (kept in a new shared holder).
  explicit TValueAtomOM(TOMAtomView* view) : holder_(view) {}
  // Shares the view of another holder.
  explicit TValueAtomOM(const TSharedObj& holder) { holder_.ShareWith(&holder); }
  const TAtomValue* GetAtom() const override;
  // A TValueAtom with a copy of the view's atom, detached from the stored data.
  TValue* Clone() const override;
  const TSharedObj& Holder() const { return holder_; }

 private:
  TSharedObj holder_;
};

// ---- Lists ----

class TValueListIteratorCustom {
 public:
  virtual ~TValueListIteratorCustom() = default;
  // Moves to the next element; false when none follows (the first call moves to the first element).
  virtual bool Next() = 0;
  // The current element; the iterator keeps the reference (AddRef to keep it longer).
  virtual TValue* Current() = 0;
};

class TValueListCustom : public TValue {
  KX_CLASS(TValueListCustom, TValue)

 public:
  // "<%s: %s>": the class name and the elements' ValueText joined by "; ".
  std::string GetInfoText() const override;
  TValue* Evaluate(TContext*) override { return AddRef(this); }

  virtual int32_t GetCount() const = 0;
  // The element at a 0-based index: a new reference.
  virtual TValue* GetItem(int32_t index) const = 0;
  virtual std::unique_ptr<TValueListIteratorCustom> CreateIterator() const = 0;
  // Takes the caller's reference.
  virtual void Add(TValue* value) = 0;
  virtual void Delete(int32_t index) = 0;
  // Takes the caller's reference.
  virtual void Insert(int32_t index, TValue* value) = 0;
};

class TValueListSimple : public TValueListCustom {
  KX_CLASS(TValueListSimple, TValueListCustom)

 public:
  TValueListSimple() = default;
  TValue* Clone() const override;
  // Kind 2 with ListElementTypeName (computed once, kept until the next change).
  void GetPhys(TContext* context, TValuePhys& phys) override;

  int32_t GetCount() const override { return static_cast<int32_t>(items_.size()); }
  // An index outside 0..count-1 raises "List index out of bounds (%d)".
  TValue* GetItem(int32_t index) const override;
  std::unique_ptr<TValueListIteratorCustom> CreateIterator() const override;
  // Add, Delete and Insert first refuse a constant list. Insert into an empty list is Add.
  void Add(TValue* value) override;
  void Delete(int32_t index) override;
  void Insert(int32_t index, TValue* value) override;
  // The element without a new reference (nil allowed).
  TValue* Item(int32_t index) const { return items_.at(static_cast<size_t>(index)); }

 protected:
  ~TValueListSimple() override;

 private:
  void CheckIndex(int32_t index) const;
  std::vector<TValue*> items_;  // one reference each
  std::string elementTypeName_;
  bool elementTypeKnown_ = false;
};

// The type name shared by the elements: the first named element's, or "var" as soon as a later
// element names another one (nil elements and elements of no type name do not count).
std::string ListElementTypeName(const TValueListSimple& list, TContext* context);

// A list of stored data, as the data engine gives it to the runtime. Positions are 0-based.
class TOMListView : public TObject {
  KX_CLASS(TOMListView, TObject)

 public:
  virtual int32_t GetCount() = 0;
  // Moves the cursor to the first element; false for an empty list.
  virtual bool MoveFirst() = 0;
  // Moves the cursor to the next element; false at the end.
  virtual bool MoveNext() = 0;
  // Moves the cursor to the element at the position.
  virtual void MoveTo(int32_t index) = 0;
  // The atomic value of the current element (null when it has none).
  virtual const TAtomValue* CurrentAtom() = 0;
  // The class name of the elements' values, from the list's declaration.
  virtual std::string ElementClassName() const = 0;
};

inline constexpr std::string_view kOMListAddText = "Запрещено добавление в списки OM"_cp;
inline constexpr std::string_view kOMListDeleteText = "Запрещено удаление из списков OM напрямую"_cp;

class TValueListOM : public TValueListCustom {
  KX_CLASS(TValueListOM, TValueListCustom)

 public:
  // Takes the view over (kept in a new shared holder).
  explicit TValueListOM(TOMListView* view);
  // Shares the view of another holder.
  explicit TValueListOM(const TSharedObj& holder);
  // A TValueListSimple of copies of the elements.
  TValue* Clone() const override;
  // Kind 2 with the element class name.
  void GetPhys(TContext* context, TValuePhys& phys) override;

  int32_t GetCount() const override;
  // Moves the view to the element and gives a TValueAtom with a copy of it.
  TValue* GetItem(int32_t index) const override;
  std::unique_ptr<TValueListIteratorCustom> CreateIterator() const override;
  // Read-only: Add and Insert raise kOMListAddText, Delete raises kOMListDeleteText.
  void Add(TValue* value) override;
  void Delete(int32_t index) override;
  void Insert(int32_t index, TValue* value) override;
  TOMListView* View() const { return view_; }
  const TSharedObj& Holder() const { return holder_; }

 private:
  TSharedObj holder_;
  TOMListView* view_ = nullptr;  // the holder's object
  std::string elementClass_;
};

// A copy of the atom held by a value view's current element, as a new TValueAtom.
TValue* NewAtomValueCopy(const TAtomValue* atom);

// ---- Named call parameters ----

// The arguments of a call: names (upper-case by the parser's convention) to values, in name order.
// The map holds one reference to each value and releases it when the value is replaced or removed.
class TParams : public TObjectInfo {
  KX_CLASS(TParams, TObjectInfo)

 public:
  TParams() = default;
  ~TParams() override { Clear(); }
  TParams(const TParams&) = delete;
  TParams& operator=(const TParams&) = delete;

  // Takes the caller's reference; a value already under the name is released.
  void SetParam(std::string_view name, TValue* value);
  // Empties this map, then takes a new reference to every value of the other.
  void AssignParams(const TParams& other);
  void Clear();
  // "%s:%s" (name and ValueText) joined by ", ".
  std::string GetInfoText() const override;
  // The value as stored (no new reference); nil when absent.
  TValue* FindParam(std::string_view name) const;
  // The parameter evaluated in the context: a new reference; nil when absent (nil params allowed).
  static TValue* EvalParam(const TParams* params, std::string_view name, TContext* context);
  int32_t GetCount() const { return map_.GetCount(); }
  const std::string& NameAt(int32_t i) const { return map_.GetItem(i).Name; }
  TValue* ValueAt(int32_t i) const { return static_cast<TValue*>(map_.GetItem(i).Value); }

 private:
  TStrMap map_;  // values are TValue*, one reference each
};

}  // namespace kx
