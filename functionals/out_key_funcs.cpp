/*
 * Answers a read with one value picked from a stored list by key, or with the stored value itself
 * when a given address stands at an end of a given list. The key members differ mainly in the
 * TKeyLookup switches they pass: Compute takes the far key, LookUp searches the stored list and
 * makes a view of the element it ends on, and OwnedResult hands that view over. The search and the
 * steps after it move the list's own position, which is not put back. The date members first move
 * a copy of the key to a month or year boundary; TOutFunc_FAR also filters by a relation number
 * kept in the instance between calls.
 */
#include "functionals/out_key_funcs.h"

#include "engine/value_engine.h"
#include "foundation/errors.h"
#include "functionals/out_list_funcs.h"
#include "functionals/out_member_tools.h"
#include "objmodel/impulses.h"
#include "objmodel/types.h"
#include "values/date_atoms.h"
#include "values/path_atoms.h"

namespace kx {

namespace {

// Shared by the far keys and the near address of the list selectors, which take one atom; the
// selectors' far parameter swaps kKindSingle for kKindList.
constexpr uint8_t kKeyParamMask = kKindEveryAttr | kKindSingle | kKindAtomic;  // 168

// A missing atom and an empty one count as the same key, so callers can pass FarKey's null
// straight on.
bool IsEmptyKey(const TAtomValue* key) { return !key || key->IsEmpty(); }

// The current element's value is an address of the relation.
bool CurrentHasRelation(TListVal& list, int64_t relation) {
  // The cast yields null for a missing value and for an atom of another class, so such elements
  // just fail to match.
  const auto* address = dynamic_cast<const TAtomDataAddr*>(list.GetData());
  return address && static_cast<int64_t>(address->GetRelation()) == relation;
}

// From the first element with the key, the first one on with the same key whose value is an address of
// the relation; the list stands on it.
bool FindRelationWithKey(TListVal& list, const TAtomValue& key, int64_t relation) {
  // Equal keys stand together, so the scan can stop at the first different one. With keys 10, 20,
  // 20, 30 and the two 20s in relations 1 and 2, key 20 with relation 2 lands on the first 20,
  // rejects it and stops on the second; relation 3 runs on to 30 and fails.
  if (!FindListElementByKey(list, key)) return false;
  for (;;) {
    if (CurrentHasRelation(list, relation)) return true;
    if (list.MoveBy(1) != 1) return false;
    // In a list without keys the values themselves are searched, so the value is compared in the
    // key's place.
    const TAtomValue* here = list.HasKey() ? list.GetKey() : list.GetData();
    if (TAtomValue::Compare(here, &key) != 1) return false;
  }
}

// Members call this after the base FillDecl, which fills the fields they share.
void FillKeyMemberDecl(TFuncDecl& decl, std::string_view caption) {
  SetOutMemberCaption(OutMemberDecl(decl), caption);
}

}  // namespace

// ---- the base and its lookup ----

void TOutFunc_ValByKeyCustom::FillDecl(TFuncDecl& decl) const {
  // The inherited declaration comes first so that the settings below override it.
  TListOutgoingFunc::FillDecl(decl);
  TOutFuncDecl& d = OutMemberDecl(decl);
  d.SourceType = 1;
  d.SkipsOldValue = 1;
  d.FarParamMode = 2;
  d.FarParamCaption = "ключ"_cp;
  d.IteratesInMemory = 0;
  d.ListTransport = 0;
  d.ElementLink = 0;
}

uint8_t TOutFunc_ValByKeyCustom::ResultKindsFor(const TFuncPnt& point) const {
  return KindMaskFromPhysics(point.GetPhysic(), true);
}

void TOutFunc_ValByKeyCustom::GetFarParamType(const TFuncPnt& point, const TTypeAndKind*, TTypeAndKind& pair) const {
  // GetKeyType is asked only when the point has an attribute; without one, or without a key type,
  // the type number is 0.
  const TType* keyType = point.GetAttr() ? point.GetKeyType() : nullptr;
  pair.TypeNumber = keyType ? keyType->IDT : 0;
  pair.Kind = kKeyParamMask;
}

std::unique_ptr<TCustomVal> TOutFunc_ValByKeyCustom::LookUp(TListVal* list, const TAtomValue* key,
                                                            const TKeyLookup& how) {
  if (!list || list->Count() == 0) return nullptr;
  if (IsEmptyKey(key)) {
    if (!how.LastIfEmpty) return nullptr;
    // Last needs an element to stand on, which the Count test above has ensured.
    list->Last();
    return list->NewDataView(true);
  }
  const bool found = how.Relation != 0 ? FindRelationWithKey(*list, *key, how.Relation)
                                       : FindListElementByKey(*list, *key);
  if (how.Equal && found) return list->NewDataView(true);
  // Relies on where the search left the list: on the first element with the key, or in list
  // storage on the first greater one. With stored keys 10, 20, 30, key 20 steps back to 10 and key
  // 25 steps back from 30 to 20. For key 10 the position is 0, nothing lies before it, and the
  // result is null.
  if (how.Smaller && list->GetPosition() > 0) {
    list->MoveBy(-1);
    return list->NewDataView(true);
  }
  return nullptr;
}

const TAtomValue* TOutFunc_ValByKeyCustom::FarKey(const TOutComputeRec& request) {
  // No far parameter means no key, while a view of the wrong class is an error and raises. The
  // returned atom still belongs to the far view.
  if (!request.FarParam) return nullptr;
  const auto* view = dynamic_cast<const TAtomVal*>(request.FarParam);
  if (!view) RaiseInvalidCast();
  return view->GetValue();
}

std::unique_ptr<TOutResult> TOutFunc_ValByKeyCustom::LookUpResult(const TOutComputeRec& request,
                                                                  const TKeyLookup& how) {
  return OwnedResult(LookUp(StoredListOf(request), FarKey(request), how));
}

// ---- 15, 16, 21, 22, 26 ----

void TOutFunc_ValBySmalleKey::FillDecl(TFuncDecl& decl) const {
  TOutFunc_ValByKeyCustom::FillDecl(decl);
  FillKeyMemberDecl(decl, "значение с меньшим ключом"_cp);
}

std::unique_ptr<TOutResult> TOutFunc_ValBySmalleKey::Compute(TOutComputeRec& request) {
  // Equal stays off, so a key present in the list is passed over too: with keys 10, 20, 20, 30,
  // key 20 gives the element with 10.
  return LookUpResult(request, {.Smaller = true});
}

void TOutFunc_ValByEqualOrSmalleKey::FillDecl(TFuncDecl& decl) const {
  TOutFunc_ValByKeyCustom::FillDecl(decl);
  FillKeyMemberDecl(decl, "значение с равным или меньшим ключом"_cp);
}

std::unique_ptr<TOutResult> TOutFunc_ValByEqualOrSmalleKey::Compute(TOutComputeRec& request) {
  // An exact match wins and the step back is the fallback: in a stored list with keys 10, 20, 20,
  // 30, key 20 gives the first 20 and key 25 the second.
  return LookUpResult(request, {.Equal = true, .Smaller = true});
}

void TOutFunc_ValBySmalleKey_LastByNil::FillDecl(TFuncDecl& decl) const {
  TOutFunc_ValByKeyCustom::FillDecl(decl);
  FillKeyMemberDecl(decl, "значение с равным ключом, при пустом ключе берется последний элемент списка"_cp);
}

std::unique_ptr<TOutResult> TOutFunc_ValBySmalleKey_LastByNil::Compute(TOutComputeRec& request) {
  return LookUpResult(request, {.Smaller = true, .LastIfEmpty = true});
}

void TOutFunc_ValByEqualOrSmalleKey_LastByNil::FillDecl(TFuncDecl& decl) const {
  TOutFunc_ValByKeyCustom::FillDecl(decl);
  FillKeyMemberDecl(decl,
                    "значение с равным или меньшим ключом, при пустом ключе берется последний элемент списка"_cp);
}

std::unique_ptr<TOutResult> TOutFunc_ValByEqualOrSmalleKey_LastByNil::Compute(TOutComputeRec& request) {
  return LookUpResult(request, {.Equal = true, .Smaller = true, .LastIfEmpty = true});
}

void TOutFunc_ValByEqualKey::FillDecl(TFuncDecl& decl) const {
  TOutFunc_ValByKeyCustom::FillDecl(decl);
  FillKeyMemberDecl(decl, "значение с равным ключом"_cp);
}

std::unique_ptr<TOutResult> TOutFunc_ValByEqualKey::Compute(TOutComputeRec& request) {
  return LookUpResult(request, {.Equal = true});
}

// ---- 27 ----

void TOutFunc_FAR::FillDecl(TFuncDecl& decl) const {
  TOutFunc_ValByKeyCustom::FillDecl(decl);
  FillKeyMemberDecl(decl, "FAR (значение с равным ключом)"_cp);
}

std::unique_ptr<TOutResult> TOutFunc_FAR::Compute(TOutComputeRec& request) {
  const TAtomValue* key = FarKey(request);
  // An empty key ends here with no view, unlike a key that finds nothing, which gets an empty
  // typed view below.
  if (IsEmptyKey(key)) return NoViewResult();
  TListVal* list = StoredListOf(request);
  // Half-even rounding turns 0.5 into 0, which switches the filter off, and both 1.5 and 2.5 into
  // 2. An unset parameter also counts as 0.
  const int64_t relation = relation_ ? RoundHalfEvenToInt(relation_->GetValue()) : 0;
  std::unique_ptr<TCustomVal> found = LookUp(list, key, {.Equal = true, .Relation = relation});
  // Also covers an empty list, for which LookUp returns null without searching.
  if (!found && list) found = list->NewDataView(false);
  return OwnedResult(std::move(found));
}

void TOutFunc_FAR::GetParamName(int32_t n, std::string& name) const {
  if (n != 1) RaiseCaseOutOfRange("index");
  name = kFarRelationParamName;
}

void TOutFunc_FAR::GetParamDomainText(int32_t, std::string& text) const { text = kFarRelationDomain; }

std::unique_ptr<TAtomValue> TOutFunc_FAR::GetDefaultParamValue(int32_t n) const {
  if (n != 1) RaiseCaseOutOfRange("index");
  return TAtomFloat::CreateValue(0);
}

TAtomValue* TOutFunc_FAR::GetParamValue(int32_t n) const {
  if (n != 1) RaiseCaseOutOfRange("index");
  // The instance keeps ownership; the pointer holds until the next SetParamValue.
  return relation_.get();
}

void TOutFunc_FAR::SetParamValue(int32_t n, std::unique_ptr<TAtomValue> value) {
  if (n != 1) RaiseCaseOutOfRange("index");
  // The class is tested before release, so on a raise the argument still owns the atom and
  // relation_ is untouched. The test also makes the static_cast below valid.
  if (value && !dynamic_cast<TAtomFloat*>(value.get())) RaiseInvalidCast();
  relation_.reset(static_cast<TAtomFloat*>(value.release()));
}

bool TOutFunc_FAR::CheckParamValue(int32_t n, const TAtomValue* value) const {
  if (n != 1) RaiseCaseOutOfRange("index");
  // Applies the same class test as SetParamValue, null included, so a value accepted here does not
  // raise there.
  return !value || dynamic_cast<const TAtomFloat*>(value) != nullptr;
}

// ---- 41 to 44 ----

std::unique_ptr<TOutResult> TOutFunc_ValByKeyCustom::ShiftedDateLookUp(const TOutComputeRec& request,
                                                                       TPackedDate (*shift)(TPackedDate)) {
  std::unique_ptr<TCustomVal> key = TCustomVal::Clone(request.FarParam, true);
  const TAtomDate* date = AtomOfView<TAtomDate>(key.get());
  // An empty date is left unshifted, since it has no day or month to move; LookUp then returns
  // null because LastIfEmpty is off.
  if (date && !date->IsEmpty()) WritableAtomOfView<TAtomDate>(key.get()).SetPackedDate(shift(date->GetPackedDate()));
  // Smaller alone makes the shifted date an exclusive bound. Key 15 March moved to 1 March finds
  // the last element before March; moved to 1 April it can find one dated 31 March but not one
  // dated 1 April.
  return OwnedResult(LookUp(StoredListOf(request), date, {.Smaller = true}));
}

void TOutFunc_ValByKeyCustom::DateKeyParamType(TTypeAndKind& pair) {
  // The type is fixed instead of taken from the attribute's key, because the shift needs a date
  // atom.
  pair.TypeNumber = kIdtDate;
  pair.Kind = kKeyParamMask;
}

namespace {

TPackedDate MonthStartOf(TPackedDate date) {
  date.Day = 1;
  return date;
}
// The day becomes 1 before the month is added, so a key of 31 January never asks for a 31
// February.
TPackedDate NextMonthStartOf(TPackedDate date) { return OffsetDate(MonthStartOf(date), etnMonth, false, nullptr, 1); }
TPackedDate YearStartOf(TPackedDate date) {
  date.Month = 1;
  date.Day = 1;
  return date;
}
// Starting from 1 January keeps 29 February out of the year step: 29 February 2024 becomes 1
// January 2024, then 1 January 2025.
TPackedDate NextYearStartOf(TPackedDate date) { return OffsetDate(YearStartOf(date), etnYear, false, nullptr, 1); }

}  // namespace

void TOutFunc_ValByShiftedDateCustom::FillDecl(TFuncDecl& decl) const {
  TOutFunc_ValByKeyCustom::FillDecl(decl);
  // caption_ is a view and owns no text, so a constructor must pass text that outlives the
  // instance, as the literals below do.
  FillKeyMemberDecl(decl, caption_);
}

void TOutFunc_ValByShiftedDateCustom::GetFarParamType(const TFuncPnt&, const TTypeAndKind*, TTypeAndKind& pair) const {
  DateKeyParamType(pair);
}

std::unique_ptr<TOutResult> TOutFunc_ValByShiftedDateCustom::Compute(TOutComputeRec& request) {
  // shift_ is called for any non-empty date, so a member has to set it through the constructor
  // that takes a shift.
  return ShiftedDateLookUp(request, shift_);
}

TOutFunc_ValBySmalleKeyMonth::TOutFunc_ValBySmalleKeyMonth()
    : TOutFunc_ValByShiftedDateCustom("текущее значение предыдущего месяца"_cp, &MonthStartOf) {}
TOutFunc_ValBySmalleEqualKeyMonth::TOutFunc_ValBySmalleEqualKeyMonth()
    : TOutFunc_ValByShiftedDateCustom("текущее значение месяца"_cp, &NextMonthStartOf) {}
TOutFunc_ValBySmalleKeyYear::TOutFunc_ValBySmalleKeyYear()
    : TOutFunc_ValByShiftedDateCustom("текущее значение предыдущего года"_cp, &YearStartOf) {}
TOutFunc_ValBySmalleEqualKeyYear::TOutFunc_ValBySmalleEqualKeyYear()
    : TOutFunc_ValByShiftedDateCustom("текущее значение года"_cp, &NextYearStartOf) {}

// ---- 23, 24 ----

void TOutFunc_SelByListCustom::FillDecl(TFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  TOutFuncDecl& d = OutMemberDecl(decl);
  d.SourceType = 1;
  d.NearParamMode = 2;
  d.NearParamCaption = "адрес объекта"_cp;
  d.FarParamMode = 2;
  d.FarParamCaption = "список/сортировка"_cp;
  d.AcceptsReverse = 0;
}

std::unique_ptr<TOutResult> TOutFunc_SelByListCustom::Compute(TOutComputeRec& request) {
  const auto* nearView = dynamic_cast<const TAtomVal*>(request.NearParam);
  const TAtomValue* address = TAtomVal::GetValue(nearView);
  auto* list = dynamic_cast<TListVal*>(request.FarParam);
  // Every missing or empty input gives no view instead of an error. The Count test must precede
  // the move to the first or last element.
  if (!request.StoredValue || !address || address->IsEmpty() || !list || list->Count() == 0) return NoViewResult();
  if (SelectsLast()) list->Last();
  else list->First();
  // Compares with the element's value, not its key. For values A, B, C, address C passes when the
  // last is selected, A when the first is, and B in neither case.
  if (!address->IsEqual(list->GetData())) return NoViewResult();
  return OwnedResult(request.StoredValue->Clone(true));
}

void TOutFunc_SelByListCustom::GetFirstNearParamType(const TFuncPnt&, const TTypeAndKind*, TTypeAndKind& pair) const {
  pair.TypeNumber = kIdtClassRoot;
  pair.Kind = kKeyParamMask;
}

void TOutFunc_SelByListCustom::GetFarParamType(const TFuncPnt&, const TTypeAndKind*, TTypeAndKind& pair) const {
  pair.TypeNumber = kIdtClassRoot;
  // The list kind matches the cast to TListVal in Compute.
  pair.Kind = kKindEveryAttr | kKindList | kKindAtomic;  // 152
}

void TOutFunc_SelByListLast::FillDecl(TFuncDecl& decl) const {
  TOutFunc_SelByListCustom::FillDecl(decl);
  FillKeyMemberDecl(decl, "[НЕ ИСПОЛЬЗОВАТЬ] взятие последнего элемента по списку"_cp);
}

void TOutFunc_SelByListFirst::FillDecl(TFuncDecl& decl) const {
  TOutFunc_SelByListCustom::FillDecl(decl);
  FillKeyMemberDecl(decl, "[НЕ ИСПОЛЬЗОВАТЬ] взятие первого элемента по списку"_cp);
}

}  // namespace kx
