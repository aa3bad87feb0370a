/*
 * Keeps an attribute's list equal to the intersection or union of two parameter lists. Calc_Again
 * works from both parameters in full, while the insert and delete impulses apply one pair and read
 * the other list only when the answer depends on it. Calc_Direct handles a replaced source and
 * falls back to the full work when whole lists are involved. The full work edits the result in
 * place, first deleting what no longer belongs and then adding what is absent, so surviving
 * elements are not rewritten.
 */
#include "functionals/in_list_funcs.h"

#include <memory>
#include <utility>
#include <vector>

#include "engine/modify_wave.h"
#include "foundation/errors.h"
#include "foundation/text.h"
#include "functionals/in_simple_equal.h"

namespace kx {

namespace {

using TSetElements = std::vector<std::pair<std::unique_ptr<TAtomValue>, std::unique_ptr<TAtomValue>>>;

// The view is not const because walking a list moves its current position.
TListVal* SetListOf(TCustomVal* view) { return dynamic_cast<TListVal*>(view); }

// A missing view, or one that is not a list, counts as empty.
bool SetListEmpty(TCustomVal* view) {
  TListVal* list = SetListOf(view);
  return !list || list->Count() == 0;
}

// Copies of the (key, value) pairs of a list view, first to last; none for a missing view.
TSetElements SetElementsOf(TCustomVal* view) {
  // The pairs are cloned because callers search and edit lists while walking them, so nothing may
  // depend on the view's current position.
  TSetElements out;
  TListVal* list = SetListOf(view);
  if (!list) return out;
  for (int32_t p = 0; p < list->Count(); ++p) {
    list->SetPosition(p);
    out.emplace_back(TAtomValue::Clone(list->GetKey()), TAtomValue::Clone(list->GetData()));
  }
  return out;
}

const TAtomValue* SetAtomOf(const TCustomVal* view) {
  return TAtomVal::GetValue(dynamic_cast<const TAtomVal*>(view));
}

// Raises when the impulse is absent or carries data of another kind, so callers use the pointer
// without a test.
template <class Data>
Data* SetImpulseData(TInExec& rec) {
  TIncomingImpulse* impulse = rec.GetInImpulse();
  auto* data = impulse ? dynamic_cast<Data*>(impulse->Data) : nullptr;
  if (!data) RaiseAlgorithmError("нет данных импульса"_cp);
  return data;
}

// Intersect and Unite need the live list here: their loops end only because Count drops with each
// deletion.
TListVal& SetResult(TInExec& rec) {
  TListModifier* modifier = rec.GetListModifier();
  TListVal* list = modifier ? modifier->GetList() : nullptr;
  if (!list) RaiseAlgorithmError("список результата без модификатора"_cp);
  return *list;
}

}  // namespace

// ---- common ----

TType* TInFunc_ListSetCustom::GetParamType(int32_t, const TFuncPnt& point) const { return point.GetValueType(); }

void TInFunc_ListSetCustom::CalcParamValue(TParamValueRec& rec) {
  if (rec.ParamValue) WriteInFuncSimplestLog("Должен быть единственный параметр"_cp);
  TListIncomingFunc::CalcParamValue(rec);
}

void TInFunc_ListSetCustom::AddElement(TInExec& rec, const TAtomValue* key, const TAtomValue* value) {
  TAttr* attr = rec.GetExecAttr();
  // Without an attribute or a value there is nothing to test, and the pair goes straight to the
  // base.
  if (attr && value && !IsAtomInDomain(*attr, value, true)) return;
  TListIncomingFunc::AddElement(rec, key, value);
}

// The order of the two calls makes these parameters 1 and 2, the numbers OtherParam swaps.
void TInFunc_ListSetCustom::AddListParams(TFuncDecl& decl) {
  auto* in = dynamic_cast<TInFuncDecl*>(&decl);
  if (!in) return;
  in->ValueType = 1;
  in->KindMask = 156;
  in->Params.AddParam("Первый список"_cp, "", false, true);
  in->Params.AddParam("Второй список"_cp, "", false, true);
}

int32_t TInFunc_ListSetCustom::OtherParam(int32_t n) {
  if (n == 1) return 2;
  if (n == 2) return 1;
  RaiseCaseOutOfRange("Param");
}

bool TInFunc_ListSetCustom::ViewHolds(TCustomVal* view, const TAtomValue* key, const TAtomValue* value) {
  TListVal* list = SetListOf(view);
  if (!list || list->Count() == 0) return false;
  // A pair with neither key nor value is held by no list.
  if ((!key || key->IsEmpty()) && (!value || value->IsEmpty())) return false;
  // A list without keys is searched by value alone: the pair (3, A) is held by a keyless list that
  // contains A.
  return list->Find(0, list->HasKey() ? key : nullptr, value);
}

// ---- intersection ----

void TInFunc_ListIntersection::FillDecl(TFuncDecl& decl) const {
  TListIncomingFunc::FillDecl(decl);
  decl.Caption = "Пересечение списков"_cp;
  decl.ShortName = "L*";
  decl.Icon = ":op_mul:scroll::scroll";
  decl.Description = "Результат содержит елементы, которые есть и в первом и во втором параметрах"_cp;
  AddListParams(decl);
}

// With first {A, B, C}, second {B, C, D} and result {A, B}, A is deleted, B stays and C is added.
void TInFunc_ListIntersection::Intersect(TInExec& rec, TCustomVal* first, TCustomVal* second) {
  if (SetListEmpty(first) || SetListEmpty(second)) {
    ClearList(rec);
    return;
  }
  TListVal& result = SetResult(rec);
  // The index moves only past a kept element; after a deletion the next element takes the same
  // place.
  for (int32_t p = 0; p < result.Count();) {
    result.SetPosition(p);
    std::unique_ptr<TAtomValue> key = TAtomValue::Clone(result.GetKey());
    std::unique_ptr<TAtomValue> value = TAtomValue::Clone(result.GetData());
    if (ViewHolds(first, key.get(), value.get()) && ViewHolds(second, key.get(), value.get())) {
      ++p;
      continue;
    }
    // Deletion acts on the current position, so it is set again after the searches.
    result.SetPosition(p);
    DeleteCurrentElement(rec);
  }
  // Walking the first list is enough, since a common pair must be in it. Locate sees pairs added
  // earlier in this loop, so a repeated pair enters once.
  for (const auto& [key, value] : SetElementsOf(first))
    if (!Locate(rec, 0, key.get(), value.get()) && ViewHolds(second, key.get(), value.get()))
      AddElement(rec, key.get(), value.get());
}

// The result is searched first, so the other parameter is not read for a pair already present.
void TInFunc_ListIntersection::IntersectInsert(TInExec& rec, int32_t n, const TAtomValue* key, const TAtomValue* value) {
  if (Locate(rec, 0, key, value)) return;
  std::unique_ptr<TCustomVal> other = ReadParam(rec, OtherParam(n));
  if (ViewHolds(other.get(), key, value)) AddElement(rec, key, value);
}

void TInFunc_ListIntersection::Calc_Again(TInExec& rec) {
  std::unique_ptr<TCustomVal> first = ReadParam(rec, 1);
  std::unique_ptr<TCustomVal> second = ReadParam(rec, 2);
  Intersect(rec, first.get(), second.get());
}

// First holds the old value, Second the key and Third the new value. The old values leave without
// asking the other list, because a pair gone from one list is no longer common.
void TInFunc_ListIntersection::Calc_Direct(TInExec& rec) {
  auto* data = SetImpulseData<TDirectIID>(rec);
  const TAtomValue* key = SetAtomOf(TValRef::GetVal(data->Second.get()));
  RemoveAllOf(rec, TValRef::GetVal(data->First.get()), key, false);
  TCustomVal* fresh = TValRef::GetVal(data->Third.get());
  if (!fresh) return;
  const int32_t n = rec.GetParamIndex();
  if (SetListOf(fresh)) {
    std::unique_ptr<TCustomVal> other = ReadParam(rec, OtherParam(n));
    // The new list stands in for its own parameter. The argument order is kept because Intersect
    // walks its first argument, so additions follow parameter 1.
    if (n == 1)
      Intersect(rec, fresh, other.get());
    else
      Intersect(rec, other.get(), fresh);
  } else {
    IntersectInsert(rec, n, key, SetAtomOf(fresh));
  }
}

void TInFunc_ListIntersection::Calc_ListInsert(TInExec& rec) {
  auto* data = SetImpulseData<TListInsertIID>(rec);
  IntersectInsert(rec, rec.GetParamIndex(), data->Key, data->Value);
}

// The other list is not read: losing the pair on one side is enough to end its membership.
void TInFunc_ListIntersection::Calc_ListDelete(TInExec& rec) {
  auto* data = SetImpulseData<TListDeleteIID>(rec);
  RemoveOne(rec, data->Key, data->Value, false);
}

// ---- union ----

void TInFunc_ListUnion::FillDecl(TFuncDecl& decl) const {
  TListIncomingFunc::FillDecl(decl);
  decl.Caption = "Объединение списков"_cp;
  decl.ShortName = "L+";
  decl.Icon = ":add:scroll::scroll";
  decl.Description = "Результат содержит елементы, которые есть или в первом списке или во втором или в обоих"_cp;
  AddListParams(decl);
}

// With first {A, B}, second {B, C} and result {B, D}, D is deleted, then A and C are added. Unlike
// the intersection, the shortcut needs both lists empty.
void TInFunc_ListUnion::Unite(TInExec& rec, TCustomVal* first, TCustomVal* second) {
  if (SetListEmpty(first) && SetListEmpty(second)) {
    ClearList(rec);
    return;
  }
  TListVal& result = SetResult(rec);
  for (int32_t p = 0; p < result.Count();) {
    result.SetPosition(p);
    std::unique_ptr<TAtomValue> key = TAtomValue::Clone(result.GetKey());
    std::unique_ptr<TAtomValue> value = TAtomValue::Clone(result.GetData());
    if (ViewHolds(first, key.get(), value.get()) || ViewHolds(second, key.get(), value.get())) {
      ++p;
      continue;
    }
    // The searches may have moved the position, and deletion acts on the current one.
    result.SetPosition(p);
    DeleteCurrentElement(rec);
  }
  for (TCustomVal* list : {first, second})
    for (const auto& [key, value] : SetElementsOf(list)) AddOne(rec, key.get(), value.get(), true);
}

// If both lists held A and one loses it, A stays, because the other list still holds it.
void TInFunc_ListUnion::UnionRemove(TInExec& rec, int32_t n, const TAtomValue* key, const TAtomValue* value) {
  std::unique_ptr<TCustomVal> other = ReadParam(rec, OtherParam(n));
  if (!ViewHolds(other.get(), key, value)) RemoveOne(rec, key, value, true);
}

void TInFunc_ListUnion::Calc_Again(TInExec& rec) {
  std::unique_ptr<TCustomVal> first = ReadParam(rec, 1);
  std::unique_ptr<TCustomVal> second = ReadParam(rec, 2);
  Unite(rec, first.get(), second.get());
}

void TInFunc_ListUnion::Calc_Direct(TInExec& rec) {
  auto* data = SetImpulseData<TDirectIID>(rec);
  const TAtomValue* key = SetAtomOf(TValRef::GetVal(data->Second.get()));
  TCustomVal* old = TValRef::GetVal(data->First.get());
  TCustomVal* fresh = TValRef::GetVal(data->Third.get());
  const int32_t n = rec.GetParamIndex();
  // A replaced list needs the full work, since each vanished pair may survive in the other list. A
  // missing new value then acts as an empty list.
  if (SetListOf(old)) {
    std::unique_ptr<TCustomVal> other = ReadParam(rec, OtherParam(n));
    if (n == 1)
      Unite(rec, fresh, other.get());
    else
      Unite(rec, other.get(), fresh);
    return;
  }
  // Removal must come before addition: when old and new are equal, the reverse order would delete
  // the value that should remain.
  if (old && !old->IsEmpty()) UnionRemove(rec, n, key, SetAtomOf(old));
  if (fresh) AddAllOf(rec, fresh, key, true);
}

// Presence in one list is enough for the union, so the other is not read.
void TInFunc_ListUnion::Calc_ListInsert(TInExec& rec) {
  auto* data = SetImpulseData<TListInsertIID>(rec);
  AddOne(rec, data->Key, data->Value, true);
}

void TInFunc_ListUnion::Calc_ListDelete(TInExec& rec) {
  auto* data = SetImpulseData<TListDeleteIID>(rec);
  UnionRemove(rec, rec.GetParamIndex(), data->Key, data->Value);
}

}  // namespace kx
