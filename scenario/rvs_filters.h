#pragma once
// Reference selection filters: what cuts down the objects offered for a reference attribute. The
// reference value selector (scenario/ref_val_selector.h) derives them from the object model and keeps
// them in a TRVSFilters list; the server half of a reference-choosing form checks every candidate
// object against the list and shows the filters' texts in its debug list.
//
// A filter is in force at some call positions only (AppliesAt); whenever the selector's call position
// changes, the list takes the position and every filter's Enabled flag is set from AppliesAt
// (TRVSFilters::ApplyCallPos). A disabled filter is skipped by TRVSFilters::Check and shows "(off)".
//
// A candidate is an engine object view positioned on the candidate object; checks never move it.
// Filters own their values (deep copies); a list owns its filters and its call path. Used by the
// thread of the data session the candidate views live in.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text.h"
#include "platform/kx_object.h"

namespace kx {

class TAtomValue;
class TAtomPath;
class TAtomDataAddr;
class TStructValEx;
class TType;
class TRVSFilters;

// The log channel of the selector and its filters.
inline constexpr std::string_view kRefValSelectorLogChannel = "omRefValSelector";
inline constexpr std::string_view kDirectFilterAtPosZero =
    "ERROR: AFilters.CurCallPos = 0, нет вылета только по доброте душевной"_cp;

// The text of a value in the filters' texts: "nil" for an absent value, "NIL" for an empty one, else
// the value's own text (its description without the class name).
std::string RVSValueText(const TAtomValue* value);
// "%s(%d)" with the class name and IDT, or "nil".
std::string RVSTypeText(const TType* type);
// Atom equality of two data addresses (object, relation and steps); false when either is absent.
bool RVSSameAddr(const TAtomDataAddr* a, const TAtomDataAddr* b);

class TRVSFilterCustom : public TObject {
  KX_CLASS(TRVSFilterCustom, TObject)

 public:
  // ---- virtual operations, in slot order ----
  // True when the candidate passes.
  virtual bool Check(TStructValEx& candidate, const TRVSFilters& filters) = 0;
  // True when the filter is in force at the list's current call position.
  virtual bool AppliesAt(const TRVSFilters& filters) = 0;
  // Copies the enabled flag; subclasses copy their fields deeply. A source of another class than this
  // one's raises EInvalidCast in the subclasses.
  virtual void Assign(const TRVSFilterCustom& source) { Enabled = source.Enabled; }
  // The class name, "%s (off)" when disabled; subclasses add their fields.
  virtual std::string ToText() const;

  // A new filter of the same class assigned from this one.
  std::unique_ptr<TRVSFilterCustom> Clone() const;

  uint8_t Enabled = 1;
};

// The candidate must lie at the end of a path whose reference is fixed: from the candidate, the path
// items from the current call position on lead to Value. A path that cannot be followed lets the
// candidate through.
class TRVSFilterDirect : public TRVSFilterCustom {
  KX_CLASS(TRVSFilterDirect, TRVSFilterCustom)

 public:
  TRVSFilterDirect();
  // Takes both over.
  TRVSFilterDirect(std::unique_ptr<TAtomPath> path, std::unique_ptr<TAtomDataAddr> value);
  ~TRVSFilterDirect() override;

  bool Check(TStructValEx& candidate, const TRVSFilters& filters) override;
  // Position 0 logs an error and answers false; 1 true; p above 1 true when p - 1 does not exceed the
  // path's length and the first p - 1 items of the path equal those of the list's call path.
  bool AppliesAt(const TRVSFilters& filters) override;
  void Assign(const TRVSFilterCustom& source) override;
  // "%s: Path=%s, Value=%s".
  std::string ToText() const override;

  int32_t PathLength() const;

  std::unique_ptr<TAtomPath> Path;
  std::unique_ptr<TAtomDataAddr> Value;
};

// Nothing may be chosen.
class TRVSFilterLocker : public TRVSFilterCustom {
  KX_CLASS(TRVSFilterLocker, TRVSFilterCustom)

 public:
  bool Check(TStructValEx&, const TRVSFilters&) override { return false; }
  bool AppliesAt(const TRVSFilters&) override { return true; }
  // "%s: false".
  std::string ToText() const override;
};

// Keys of a sorted list stay unique: a candidate of the class whose list (ListIDA, ListElem) already
// holds KeyVal is refused.
class TRVSFilterListKeyRestriction : public TRVSFilterCustom {
  KX_CLASS(TRVSFilterListKeyRestriction, TRVSFilterCustom)

 public:
  TRVSFilterListKeyRestriction();
  ~TRVSFilterListKeyRestriction() override;

  // Passes a candidate whose class is not DObjType or below it, or whose list does not hold the key.
  bool Check(TStructValEx& candidate, const TRVSFilters& filters) override;
  bool AppliesAt(const TRVSFilters& filters) override;  // call position 1
  void Assign(const TRVSFilterCustom& source) override;
  // "%s: ListIDA=%d, ListElem=%d, KeyVal=%s, DObjType=%s".
  std::string ToText() const override;

  int32_t ListIDA = 0;
  int32_t ListElem = 0;
  std::unique_ptr<TAtomValue> KeyVal;
  TType* DObjType = nullptr;  // a declared type, not owned
};

// The candidate must be of the redefined class or below it.
class TRVSFilterRedefinedReference : public TRVSFilterCustom {
  KX_CLASS(TRVSFilterRedefinedReference, TRVSFilterCustom)

 public:
  bool Check(TStructValEx& candidate, const TRVSFilters& filters) override;
  bool AppliesAt(const TRVSFilters& filters) override;  // call position 1
  void Assign(const TRVSFilterCustom& source) override;
  // "%s: RedefinedType=%s".
  std::string ToText() const override;

  TType* RedefinedType = nullptr;  // not owned
};

// The candidate must not already be in the list (ListIDA, ListElem) of one object.
class TRVSFilterListKeyRestriction2 : public TRVSFilterCustom {
  KX_CLASS(TRVSFilterListKeyRestriction2, TRVSFilterCustom)

 public:
  TRVSFilterListKeyRestriction2();
  ~TRVSFilterListKeyRestriction2() override;

  bool Check(TStructValEx& candidate, const TRVSFilters& filters) override;
  bool AppliesAt(const TRVSFilters& filters) override;  // call position 1
  void Assign(const TRVSFilterCustom& source) override;
  // "%s: ListObj=%s, ListIDA=%d, ListElem=%d".
  std::string ToText() const override;

  std::unique_ptr<TAtomDataAddr> ListObj;
  int32_t ListIDA = 0;
  int32_t ListElem = 0;
};

// The candidate must be (IsEqual set) or must not be (clear) one object.
class TRVSFilterConcreteObject : public TRVSFilterCustom {
  KX_CLASS(TRVSFilterConcreteObject, TRVSFilterCustom)

 public:
  TRVSFilterConcreteObject();
  TRVSFilterConcreteObject(std::unique_ptr<TAtomDataAddr> object, bool isEqual);
  ~TRVSFilterConcreteObject() override;

  bool Check(TStructValEx& candidate, const TRVSFilters& filters) override;
  bool AppliesAt(const TRVSFilters&) override { return true; }
  void Assign(const TRVSFilterCustom& source) override;
  // "%s: Obj %s %s " with "=" or "<>", then the object's text.
  std::string ToText() const override;

  std::unique_ptr<TAtomDataAddr> Obj;
  uint8_t IsEqual = 0;
};

// The filter list: filters numbered from 1, the current call position and the call path (IDA, element
// items) of the selector.
class TRVSFilters : public TObject {
  KX_CLASS(TRVSFilters, TObject)

 public:
  TRVSFilters();
  ~TRVSFilters() override;

  // Takes the filter over; answers it.
  TRVSFilterCustom* Add(std::unique_ptr<TRVSFilterCustom> filter);
  void Clear() { filters_.clear(); }
  int32_t Count() const { return static_cast<int32_t>(filters_.size()); }
  // Filter i (1-based); outside 1..Count raises the list's index error.
  TRVSFilterCustom* Get(int32_t i) const;
  // The list exists and holds a filter.
  static bool HasAny(const TRVSFilters* filters) { return filters && filters->Count() > 0; }
  // Takes the path over (the old one is freed).
  void SetCallPath(std::unique_ptr<TAtomPath> path);
  const TAtomPath* GetCallPath() const { return callPath_.get(); }
  // The call path's length (0 without one).
  int32_t CallPathLength() const;
  // True when the list is empty or every enabled filter passes; stops at the first refusal.
  bool Check(TStructValEx& candidate) const;
  // Clears, then adds a copy of every source filter; copies the call position and the call path.
  void Assign(const TRVSFilters& source);
  // None for none, else a new list assigned from this one.
  static std::unique_ptr<TRVSFilters> Clone(const TRVSFilters* source);
  // Takes the position and sets every filter's enabled flag from its AppliesAt.
  void ApplyCallPos(int32_t position);

  int32_t CurCallPos = 0;

 private:
  std::vector<std::unique_ptr<TRVSFilterCustom>> filters_;
  std::unique_ptr<TAtomPath> callPath_;
};

}  // namespace kx
