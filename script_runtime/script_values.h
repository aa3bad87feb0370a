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
// (TValueFunction, script_runtime/script_functions.h). Atoms and lists evaluate to themselves.
//
// Running: Evaluate is the plain entry (control flow leaves as EScriptBreak, EScriptContinue,
// EScriptReturn); Run is the one the constructs of a running script use among themselves: control flow
// is the run's completion (TRunState), and a result may be a bare number or truth where the caller
// takes one (TScriptResult), so that arithmetic and conditions need no value objects.
//
// Lists of lists: freeing, copying and the text form walk nested lists without recursion, so any depth
// is safe on any stack; a list that contains itself (at any depth) cannot be copied or written as text
// (kListContainsItselfText), and lists that hold one another are freed once nothing outside holds them
// (a list that was ever put into a list is a candidate when a reference to it goes; CollectScriptCycles
// frees the candidates' groups that only hold one another; it runs on its own every few thousand
// candidates, on the thread that released them).
//
// Stored data: the object model's value views reach the runtime through the two small interfaces
// TOMAtomView and TOMListView declared here; the data engine implements them over its views.
//
// Errors are plain exceptions (kx::Exception). Not locked: one thread uses a value tree at a time.
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/str_map.h"
#include "objmodel/shared_obj.h"
#include "platform/codepage.h"
#include "platform/kx_exception.h"
#include "platform/kx_object.h"
#include "script_runtime/script_run.h"
#include "values/atoms.h"

namespace kx {

class TContext;
class TScriptResult;
struct TRunState;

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
  // The value's result for a running script (see above). The base evaluates, turns control-flow
  // exceptions into the completion and marks the run as one whose result may change.
  virtual TScriptResult Run(TContext* context, TRunState& run, TWant want);

  // Nil-safe; returns the value.
  static TValue* AddRef(TValue* value) {
    if (value != nullptr) ++value->refCount_;
    return value;
  }
  // Nil-safe; frees the value when its count reaches 0.
  static void Release(TValue* value) {
    if (value == nullptr) return;
    if (--value->refCount_ <= 0) value->Destroy();
    else if (value->cycleCandidate_) NoteCycleCandidate(value);
  }
  // Nil-safe Clone.
  static TValue* CloneValue(const TValue* value) { return value ? value->Clone() : nullptr; }
  // Raises kConstValueText when the value is constant.
  void CheckWritable() const;

  int32_t RefCount() const { return refCount_; }
  // The kind of value, for the running script's quick checks: a TValueAtom (or a class derived from
  // it), a view atom, a list, a call, or another value.
  enum TValueKind : uint8_t { vkOther, vkAtom, vkAtomView, vkList, vkCall };
  TValueKind Kind() const { return kind_; }
  int32_t StartPos = 0;
  int32_t EndPos = 0;
  bool Constant = false;

 protected:
  ~TValue() override = default;  // values are freed by Release
  // Frees the value when its last reference goes; lists free nested lists without recursion.
  virtual void Destroy() { delete this; }
  // Set on lists that were put into a list: only they can be part of a group that holds itself.
  bool cycleCandidate_ = false;
  TValueKind kind_ = vkOther;

 private:
  friend class TCycleCollector;
  static void NoteCycleCandidate(TValue* value);
  int32_t refCount_ = 1;
};

// The result of a construct of a running script: a value (a reference the result owns; nil allowed), a
// bare number (a whole number that fits 64 bits is kept as an integer, any other as the 80-bit float
// of TAtomFloat; both mean the float of that value) or a bare truth.
class TScriptResult {
 public:
  enum TKind : uint8_t { rkValue, rkNumber, rkInteger, rkLogic };
  TScriptResult() = default;
  ~TScriptResult() { TValue::Release(value_); }
  TScriptResult(TScriptResult&& other) noexcept
      : value_(std::exchange(other.value_, nullptr)), kind_(other.kind_), logic_(other.logic_) {
    std::memcpy(&bits_, &other.bits_, sizeof bits_);
  }
  TScriptResult& operator=(TScriptResult&& other) noexcept {
    if (this != &other) {
      TValue* old = value_;
      value_ = std::exchange(other.value_, nullptr);
      kind_ = other.kind_;
      logic_ = other.logic_;
      std::memcpy(&bits_, &other.bits_, sizeof bits_);
      TValue::Release(old);
    }
    return *this;
  }
  TScriptResult(const TScriptResult&) = delete;
  TScriptResult& operator=(const TScriptResult&) = delete;

  // Takes the caller's reference.
  static TScriptResult OfValue(TValue* value) {
    TScriptResult r;
    r.value_ = value;
    return r;
  }
  static TScriptResult OfNumber(long double number) {
    TScriptResult r;
    r.kind_ = rkNumber;
    r.number_ = number;
    return r;
  }
  static TScriptResult OfInteger(int64_t integer) {
    TScriptResult r;
    r.kind_ = rkInteger;
    r.integer_ = integer;
    return r;
  }
  // An integer when the number is a whole number that fits 64 bits (and not a negative zero).
  static TScriptResult OfNumeric(const long double& number) {
    int64_t integer = 0;
    return ExactInteger(number, integer) ? OfInteger(integer) : OfNumber(number);
  }
  static TScriptResult OfLogic(bool logic) {
    TScriptResult r;
    r.kind_ = rkLogic;
    r.logic_ = logic;
    return r;
  }
  // Whether the 80-bit float is a whole number that fits 64 bits (a negative zero is not), read from
  // its bits: no conversion through the floating-point unit.
  static bool ExactInteger(const long double& number, int64_t& integer) {
    static_assert(sizeof(long double) >= 10 && std::numeric_limits<long double>::digits == 64,
                  "long double must be the 80-bit float");
    uint64_t mantissa = 0;
    uint16_t signAndExponent = 0;
    std::memcpy(&mantissa, &number, sizeof mantissa);
    std::memcpy(&signAndExponent, reinterpret_cast<const char*>(&number) + 8, sizeof signAndExponent);
    const bool negative = (signAndExponent & 0x8000) != 0;
    const int exponent = (signAndExponent & 0x7FFF) - 16383;
    if (mantissa == 0) {
      if (negative || (signAndExponent & 0x7FFF) != 0) return false;
      integer = 0;
      return true;
    }
    if ((mantissa >> 63) == 0 || exponent < 0) return false;  // unnormal, or a fraction
    if (exponent >= 63) {
      if (exponent == 63 && negative && mantissa == (uint64_t(1) << 63)) {
        integer = INT64_MIN;
        return true;
      }
      return false;
    }
    const int fraction = 63 - exponent;
    if ((mantissa & ((uint64_t(1) << fraction) - 1)) != 0) return false;
    const auto magnitude = static_cast<int64_t>(mantissa >> fraction);
    integer = negative ? -magnitude : magnitude;
    return true;
  }

  TKind Kind() const { return kind_; }
  bool IsNil() const { return kind_ == rkValue && value_ == nullptr; }
  bool IsBareNumber() const { return kind_ == rkNumber || kind_ == rkInteger; }
  // The bare number as the float it means.
  long double Number() const { return kind_ == rkInteger ? static_cast<long double>(integer_) : number_; }
  int64_t Integer() const { return integer_; }
  bool Logic() const { return logic_; }
  // The value without a new reference (rkValue only).
  TValue* Peek() const { return value_; }
  // The number of a bare number or of a value holding a float atom; false for anything else.
  bool GetNumber(long double& number) const;
  // A second result with the same meaning: a new reference to the same value, or the same number or
  // truth; a value holding a number or a truth is given bare where the caller takes it bare.
  TScriptResult Share(TWant want) const {
    switch (kind_) {
      case rkInteger: return OfInteger(integer_);
      case rkNumber: return OfNumber(number_);
      case rkLogic: return OfLogic(logic_);
      default: return ShareValue(want);
    }
  }
  // The result as a value: a new reference the caller owns (numbers and truths in new atoms).
  TValue* TakeValue();
  // The truth of the result: nil is false, a logic value its value; anything else raises the
  // invalid-cast error.
  bool TakeTruth();

 private:
  TScriptResult ShareValue(TWant want) const;
  // The integer is the member set by default: setting an 80-bit float costs a store of the
  // floating-point unit that later reads of the integer's 8 bytes would wait for. Moves copy the bytes.
  union {
    int64_t integer_ = 0;
    long double number_;
    unsigned char bits_[sizeof(long double)];
  };
  TValue* value_ = nullptr;
  TKind kind_ = rkValue;
  bool logic_ = false;
};

// What passes between the constructs of one running script.
struct TRunState {
  TCompletion Completion = TCompletion::ccNormal;
  TScriptResult Returned;  // the value of RETURN while Completion is ccReturn
  bool Impure = false;     // something was evaluated whose result may differ when evaluated again
};

// The truth of a value: nil is false, a logic atom its value; anything else raises the invalid-cast
// error (a non-script error).
bool ValueTruth(const TValue* value);

// Releases the held reference at the end of a scope.
class TValueRef {
 public:
  explicit TValueRef(TValue* value = nullptr) : value_(value) {}
  ~TValueRef() { TValue::Release(value_); }
  TValueRef(const TValueRef&) = delete;
  TValueRef& operator=(const TValueRef&) = delete;
  TValueRef(TValueRef&& other) noexcept : value_(other.value_) { other.value_ = nullptr; }
  TValueRef& operator=(TValueRef&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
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
  // Itself; a float atom bare where a number is taken, a logic atom bare where a truth is.
  TScriptResult Run(TContext* context, TRunState& run, TWant want) override;
  // Kind 1 with the atom's class name (no name without an atom).
  void GetPhys(TContext* context, TValuePhys& phys) override;
};

// The value as an atomic value (nil for another kind), and its atom (nil without one). Hot paths of the
// units use these instead of dynamic_cast.
inline TValueAtomCustom* AsAtomValue(TValue* value) {
  return value != nullptr && value->InheritsFrom(TValueAtomCustom::StaticClass()) ? static_cast<TValueAtomCustom*>(value)
                                                                                   : nullptr;
}
inline const TAtomValue* AtomOfValue(const TValue* value) {
  const TValueAtomCustom* atomValue = AsAtomValue(const_cast<TValue*>(value));
  return atomValue ? atomValue->GetAtom() : nullptr;
}

class TValueAtom : public TValueAtomCustom {
  KX_CLASS(TValueAtom, TValueAtomCustom)

 public:
  // Takes the atom over (nil allowed).
  explicit TValueAtom(std::unique_ptr<TAtomValue> atom) : atom_(atom.release()) { kind_ = vkAtom; }
  // A float atom of the number, kept inside the value: a number made at run time costs one allocation.
  explicit TValueAtom(long double number) : atom_(new (numberSpace_) TAtomFloat(number)), numberInside_(true) {
    kind_ = vkAtom;
  }
  const TAtomValue* GetAtom() const override { return atom_; }
  TAtomValue* Atom() { return atom_; }
  const TAtomValue* PlainAtom() const { return atom_; }
  TValue* Clone() const override;

 protected:
  ~TValueAtom() override;

 private:
  TAtomValue* atom_;
  bool numberInside_ = false;
  alignas(TAtomFloat) unsigned char numberSpace_[sizeof(TAtomFloat)];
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
  explicit TValueAtomOM(TOMAtomView* view) : holder_(view) { kind_ = vkAtomView; }
  // Shares the view of another holder.
  explicit TValueAtomOM(const TSharedObj& holder) {
    kind_ = vkAtomView;
    holder_.ShareWith(&holder);
  }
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
  TValueListCustom() { kind_ = vkList; }
  // "<%s: %s>": the class name and the elements' ValueText joined by "; " (nested lists the same way,
  // without recursion); a list that contains itself raises kListContainsItselfText.
  std::string GetInfoText() const override;
  TValue* Evaluate(TContext*) override { return AddRef(this); }
  TScriptResult Run(TContext*, TRunState&, TWant) override { return TScriptResult::OfValue(AddRef(this)); }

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

inline constexpr std::string_view kListContainsItselfText = "Список содержит сам себя"_cp;

class TValueListSimple : public TValueListCustom {
  KX_CLASS(TValueListSimple, TValueListCustom)

 public:
  TValueListSimple();
  // Copies nested lists without recursion; raises kListContainsItselfText for a list that contains
  // itself, and the size error for a copy over the size limit.
  TValue* Clone() const override;
  // Kind 2 with ListElementTypeName (computed once, kept until the next change).
  void GetPhys(TContext* context, TValuePhys& phys) override;

  int32_t GetCount() const override { return static_cast<int32_t>(items_.size()); }
  // An index outside 0..count-1 raises "List index out of bounds (%d)".
  TValue* GetItem(int32_t index) const override;
  std::unique_ptr<TValueListIteratorCustom> CreateIterator() const override;
  // Add, Delete and Insert first refuse a constant list. Insert into an empty list is Add. Add and
  // Insert refuse to grow the list over the size limit.
  void Add(TValue* value) override;
  // Add of an atom (taking the caller's reference) for a caller that has made sure the list is not
  // constant and stays within the size limit: nothing else of Add applies to an atom.
  void AddCheckedAtom(TValue* atom) {
    try {
      Grow();
      items_.push_back(atom);
    } catch (...) {
      Release(atom);
      throw;
    }
    elementTypeKnown_ = false;
  }
  void Delete(int32_t index) override;
  void Insert(int32_t index, TValue* value) override;
  // The element without a new reference (nil allowed).
  TValue* Item(int32_t index) const { return items_.at(static_cast<size_t>(index)); }
  // The elements without new references (nil allowed).
  const std::vector<TValue*>& Items() const { return items_; }

 protected:
  ~TValueListSimple() override;
  void Destroy() override;

 private:
  friend class TCycleCollector;
  void CheckIndex(int32_t index) const;
  // Room for one more element: a list that grows from empty gets room for several at once (most lists a
  // script fills are short, and taking room for 1, 2 and 4 in turn was most of an addition's cost).
  void Grow() {
    if (items_.size() == items_.capacity()) items_.reserve(items_.size() < kFirstRoom ? kFirstRoom : items_.size() * 2);
  }
  static constexpr size_t kFirstRoom = 8;
  // A value that goes into this list: a list among them becomes a cycle candidate.
  static void Entering(TValue* value);
  std::vector<TValue*> items_;  // one reference each
  std::string elementTypeName_;
  bool elementTypeKnown_ = false;
  // The cycle collector's marks.
  uint8_t gcColor_ = 0;
  bool gcBuffered_ = false;
  int32_t gcCount_ = 0;
  TValueListSimple* gcNext_ = nullptr;  // the next list waiting to be freed, or in a collector's list
};

// Frees the groups of lists that only hold one another among the current thread's candidates.
void CollectScriptCycles();
// The number of TValueListSimple objects alive in the process (for diagnostics and tests).
int64_t ScriptListsAlive();

// The type name shared by the elements: the first named element's, or "var" as soon as a later
// element names another one (nil elements and elements of no type name do not count). Nested lists are
// walked without recursion; a list met again inside itself names no type.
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
