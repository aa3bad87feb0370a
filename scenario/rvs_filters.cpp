/*
 * Tests candidate objects for a reference against a list of filters, and copies and describes
 * those filters. Control runs in two phases: TRVSFilters::ApplyCallPos stores the call position
 * and lets each filter's AppliesAt decide its Enabled flag, then TRVSFilters::Check asks the
 * enabled filters in the order they were added. The filters get the list as an argument because
 * the direct filter reads the call position and call path from it, so the path must be in place
 * before ApplyCallPos runs. Copying a list goes through the filters' virtual Clone and Assign, so
 * the list needs no knowledge of the concrete classes.
 */
#include "scenario/rvs_filters.h"

#include "engine/struct_val.h"
#include "foundation/format.h"
#include "foundation/index_list.h"
#include "foundation/sys_log.h"
#include "objmodel/types.h"
#include "objmodel/value_views.h"
#include "values/path_atoms.h"

namespace kx {

namespace {

// The source cast to the filter's own class; another class is a programming error.
template <class F>
const F& RvsSameClass(const TRVSFilterCustom& source) {
  // A descendant of F passes this cast too. The Assign methods call this before they write a
  // field, so a wrong class leaves the target unchanged.
  const auto* same = dynamic_cast<const F*>(&source);
  if (!same) RaiseInvalidCast();
  return *same;
}

std::unique_ptr<TAtomDataAddr> RvsCopyAddr(const TAtomDataAddr* address) {
  return address ? CloneAtomDataAddr(address) : nullptr;
}

// Whether the list attribute (IDA, element) of the object holds the key, by the list's own search: a
// keyed list by its key, a keyless list by its values (which order it). An attribute that is missing
// or holds no list holds nothing.
bool RvsListHoldsKey(TStructValEx& object, int32_t ida, int32_t element, const TAtomValue& key) {
  // Asked first, so that a value is fetched only for an attribute the object has.
  if (!object.GetAttr(ida)) return false;
  std::unique_ptr<TCustomVal> value = object.GetAttrVal(ida, element);
  auto* list = dynamic_cast<TListVal*>(value.get());
  if (!list || list->Count() == 0) return false;
  return list->HasKey() ? list->ContainsKey(key) : list->Find(0, nullptr, &key);
}

}  // namespace

std::string RVSValueText(const TAtomValue* value) { return TAtomValue::GetDescription(value, true); }

std::string RVSTypeText(const TType* type) {
  return type ? Format("%s(%d)", {type->name, type->IDT}) : std::string("nil");
}

// Two absent addresses do not count as the same, so a direct filter without a Value refuses a
// candidate whose path was walked to the end.
bool RVSSameAddr(const TAtomDataAddr* a, const TAtomDataAddr* b) { return a && b && a->CompareData(*b) == 1; }

// ---- TRVSFilterCustom ----

std::string TRVSFilterCustom::ToText() const {
  return Enabled ? ClassName() : Format("%s (off)", {ClassName()});
}

std::unique_ptr<TRVSFilterCustom> TRVSFilterCustom::Clone() const {
  // Creates an instance of the run-time class, so the virtual Assign below copies the fields of
  // the concrete filter.
  std::unique_ptr<TObject> made(ClassType().CreatePlain());
  auto* copy = dynamic_cast<TRVSFilterCustom*>(made.get());
  if (!copy) RaiseInvalidCast();
  // Ownership moves from the TObject pointer to the typed one; if Assign raises, result still
  // frees the copy.
  made.release();
  std::unique_ptr<TRVSFilterCustom> result(copy);
  result->Assign(*this);
  return result;
}

// ---- TRVSFilterDirect ----

TRVSFilterDirect::TRVSFilterDirect() = default;
TRVSFilterDirect::TRVSFilterDirect(std::unique_ptr<TAtomPath> path, std::unique_ptr<TAtomDataAddr> value)
    : Path(std::move(path)), Value(std::move(value)) {}
// The header only forward-declares the path and address classes, and unique_ptr needs the complete
// types to destroy them, so this has to stay in the source file.
TRVSFilterDirect::~TRVSFilterDirect() = default;

int32_t TRVSFilterDirect::PathLength() const { return Path ? Path->GetCount() : 0; }

bool TRVSFilterDirect::Check(TStructValEx& candidate, const TRVSFilters& filters) {
  // StepInto changes a view's position, and the filters that follow get the same candidate, so the
  // walk is done on a separate view.
  std::unique_ptr<TStructValEx> walker = candidate.CloneView();
  // The candidate already stands behind the first CurCallPos - 1 items. With a path of 3 items and
  // position 2, items 2 and 3 are walked; at position 4 the loop does not run and the candidate
  // itself is compared with Value.
  const int32_t first = filters.CurCallPos < 1 ? 1 : filters.CurCallPos;
  for (int32_t i = first; i <= PathLength(); ++i) {
    const TPathItem item = Path->GetItem(i);
    const auto ida = static_cast<int32_t>(item.Id);
    const auto element = static_cast<int32_t>(item.Index);
    // A missing attribute or an empty reference: the filter says nothing about this candidate.
    if (!walker->GetAttr(ida) || !(walker->IsRefAttr(ida) || walker->IsEmbeddedAttr(ida))) return true;
    if (!walker->CanStep(ida, element)) return true;
    walker->StepInto(ida, element);
  }
  return RVSSameAddr(walker->GetAddr(), Value.get());
}

// Decides whether the selector's call path agrees with the start of this filter's path; Check then
// walks the items that remain.
bool TRVSFilterDirect::AppliesAt(const TRVSFilters& filters) {
  const int32_t p = filters.CurCallPos;
  if (p == 0) {
    TSysLog::WriteTo(kRefValSelectorLogChannel, kDirectFilterAtPosZero);
    return false;
  }
  if (p == 1) return true;
  // One position past the end is allowed: with 2 items, position 3 means the whole path has been
  // called through and the candidate should be Value itself.
  if (p < 1 || p > PathLength() + 1) return false;
  const TAtomPath* callPath = filters.GetCallPath();
  // The call path must supply all p - 1 items compared below; a shorter or absent one switches the
  // filter off.
  if (!callPath || callPath->GetCount() < p - 1) return false;
  // At position 3 items 1 and 2 are compared, and the items from 3 on are left to Check.
  for (int32_t i = 1; i <= p - 1; ++i)
    if (!(Path->GetItem(i) == callPath->GetItem(i))) return false;
  return true;
}

void TRVSFilterDirect::Assign(const TRVSFilterCustom& source) {
  const auto& from = RvsSameClass<TRVSFilterDirect>(source);
  TRVSFilterCustom::Assign(source);
  Path = from.Path ? CloneAtomPath(from.Path.get()) : nullptr;
  Value = RvsCopyAddr(from.Value.get());
}

std::string TRVSFilterDirect::ToText() const {
  return Format("%s: Path=%s, Value=%s",
                {TRVSFilterCustom::ToText(), RVSValueText(Path.get()), RVSValueText(Value.get())});
}

// ---- TRVSFilterLocker ----

std::string TRVSFilterLocker::ToText() const { return Format("%s: false", {TRVSFilterCustom::ToText()}); }

// ---- TRVSFilterListKeyRestriction ----

TRVSFilterListKeyRestriction::TRVSFilterListKeyRestriction() = default;
TRVSFilterListKeyRestriction::~TRVSFilterListKeyRestriction() = default;

bool TRVSFilterListKeyRestriction::Check(TStructValEx& candidate, const TRVSFilters&) {
  // The attribute number has meaning only within DObjType, so an object of another class, or a
  // filter with no class set, is let through before the list is read.
  if (!DObjType || !candidate.Type || !candidate.Type->InheritsFrom(DObjType)) return true;
  if (!KeyVal) return true;
  return !RvsListHoldsKey(candidate, ListIDA, ListElem, *KeyVal);
}

bool TRVSFilterListKeyRestriction::AppliesAt(const TRVSFilters& filters) { return filters.CurCallPos == 1; }

void TRVSFilterListKeyRestriction::Assign(const TRVSFilterCustom& source) {
  const auto& from = RvsSameClass<TRVSFilterListKeyRestriction>(source);
  TRVSFilterCustom::Assign(source);
  ListIDA = from.ListIDA;
  ListElem = from.ListElem;
  KeyVal = TAtomValue::Clone(from.KeyVal.get());
  // The type is shared, not copied, because the filter does not own it; the key above is a copy of
  // its own.
  DObjType = from.DObjType;
}

std::string TRVSFilterListKeyRestriction::ToText() const {
  return Format("%s: ListIDA=%d, ListElem=%d, KeyVal=%s, DObjType=%s",
                {TRVSFilterCustom::ToText(), ListIDA, ListElem, RVSValueText(KeyVal.get()), RVSTypeText(DObjType)});
}

// ---- TRVSFilterRedefinedReference ----

bool TRVSFilterRedefinedReference::Check(TStructValEx& candidate, const TRVSFilters&) {
  // Unlike the list key filters, this one refuses when its type or the candidate's type is absent.
  return RedefinedType && candidate.Type && candidate.Type->InheritsFrom(RedefinedType);
}

bool TRVSFilterRedefinedReference::AppliesAt(const TRVSFilters& filters) { return filters.CurCallPos == 1; }

void TRVSFilterRedefinedReference::Assign(const TRVSFilterCustom& source) {
  const auto& from = RvsSameClass<TRVSFilterRedefinedReference>(source);
  TRVSFilterCustom::Assign(source);
  RedefinedType = from.RedefinedType;
}

std::string TRVSFilterRedefinedReference::ToText() const {
  return Format("%s: RedefinedType=%s", {TRVSFilterCustom::ToText(), RVSTypeText(RedefinedType)});
}

// ---- TRVSFilterListKeyRestriction2 ----

TRVSFilterListKeyRestriction2::TRVSFilterListKeyRestriction2() = default;
TRVSFilterListKeyRestriction2::~TRVSFilterListKeyRestriction2() = default;

bool TRVSFilterListKeyRestriction2::Check(TStructValEx& candidate, const TRVSFilters&) {
  const TAtomDataAddr* own = candidate.GetAddr();
  // Without a list object, with object ID 0, or without an address of the candidate there is
  // nothing to look up, so the candidate passes.
  if (!ListObj || ListObj->GetObjectID() == 0 || !own) return true;
  // Here the roles are reversed compared with TRVSFilterListKeyRestriction: the list belongs to a
  // fixed object, opened anew for each check, and the candidate's own address is the key.
  std::unique_ptr<TStructValEx> listObject = TStructValEx::CreateByAddr(*ListObj);
  return !RvsListHoldsKey(*listObject, ListIDA, ListElem, *own);
}

bool TRVSFilterListKeyRestriction2::AppliesAt(const TRVSFilters& filters) { return filters.CurCallPos == 1; }

void TRVSFilterListKeyRestriction2::Assign(const TRVSFilterCustom& source) {
  const auto& from = RvsSameClass<TRVSFilterListKeyRestriction2>(source);
  TRVSFilterCustom::Assign(source);
  ListObj = RvsCopyAddr(from.ListObj.get());
  ListIDA = from.ListIDA;
  ListElem = from.ListElem;
}

std::string TRVSFilterListKeyRestriction2::ToText() const {
  return Format("%s: ListObj=%s, ListIDA=%d, ListElem=%d",
                {TRVSFilterCustom::ToText(), RVSValueText(ListObj.get()), ListIDA, ListElem});
}

// ---- TRVSFilterConcreteObject ----

TRVSFilterConcreteObject::TRVSFilterConcreteObject() = default;
TRVSFilterConcreteObject::TRVSFilterConcreteObject(std::unique_ptr<TAtomDataAddr> object, bool isEqual)
    : Obj(std::move(object)), IsEqual(isEqual ? 1 : 0) {}
TRVSFilterConcreteObject::~TRVSFilterConcreteObject() = default;

bool TRVSFilterConcreteObject::Check(TStructValEx& candidate, const TRVSFilters&) {
  // An absent address on either side gives false, so the candidate is then refused when IsEqual is
  // set and passes when it is clear.
  const bool same = RVSSameAddr(candidate.GetAddr(), Obj.get());
  return IsEqual ? same : !same;
}

void TRVSFilterConcreteObject::Assign(const TRVSFilterCustom& source) {
  const auto& from = RvsSameClass<TRVSFilterConcreteObject>(source);
  TRVSFilterCustom::Assign(source);
  Obj = RvsCopyAddr(from.Obj.get());
  IsEqual = from.IsEqual;
}

std::string TRVSFilterConcreteObject::ToText() const {
  return Format("%s: Obj %s %s ", {TRVSFilterCustom::ToText(), IsEqual ? "=" : "<>", RVSValueText(Obj.get())});
}

// ---- TRVSFilters ----

TRVSFilters::TRVSFilters() = default;
TRVSFilters::~TRVSFilters() = default;

// The filter must not be null, since Check and ApplyCallPos use it without a test. Its Enabled
// flag stays as it came until the next ApplyCallPos. The returned pointer survives later
// additions, because the vector moves only the owning pointers, but not Clear or Assign.
TRVSFilterCustom* TRVSFilters::Add(std::unique_ptr<TRVSFilterCustom> filter) {
  filters_.push_back(std::move(filter));
  return filters_.back().get();
}

TRVSFilterCustom* TRVSFilters::Get(int32_t i) const {
  // With 3 filters, 1 reads slot 0 and 3 reads slot 2, while 0 and 4 raise.
  if (i < 1 || i > Count()) RaiseBadListIndex();
  return filters_[static_cast<size_t>(i - 1)].get();
}

// The Enabled flags are not worked out again here; that takes a call of ApplyCallPos afterwards.
void TRVSFilters::SetCallPath(std::unique_ptr<TAtomPath> path) { callPath_ = std::move(path); }

int32_t TRVSFilters::CallPathLength() const { return callPath_ ? callPath_->GetCount() : 0; }

bool TRVSFilters::Check(TStructValEx& candidate) const {
  for (const auto& filter : filters_)
    if (filter->Enabled && !filter->Check(candidate, *this)) return false;
  return true;
}

void TRVSFilters::Assign(const TRVSFilters& source) {
  // Without this test Clear would destroy the very filters that are about to be copied.
  if (&source == this) return;
  Clear();
  for (const auto& filter : source.filters_) Add(filter->Clone());
  // Clone carries the Enabled flags along, so they match the copied position and ApplyCallPos need
  // not be run on the copy.
  CurCallPos = source.CurCallPos;
  callPath_ = source.callPath_ ? CloneAtomPath(source.callPath_.get()) : nullptr;
}

std::unique_ptr<TRVSFilters> TRVSFilters::Clone(const TRVSFilters* source) {
  if (!source) return nullptr;
  auto copy = std::make_unique<TRVSFilters>();
  copy->Assign(*source);
  return copy;
}

void TRVSFilters::ApplyCallPos(int32_t position) {
  // The position has to be stored first, because AppliesAt reads it from the list.
  CurCallPos = position;
  for (const auto& filter : filters_) filter->Enabled = filter->AppliesAt(*this) ? 1 : 0;
}

}  // namespace kx
