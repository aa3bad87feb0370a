/*
 * Decides, for one read at a time, whether the stored view goes on as it is, gives way to another
 * view or an empty copy, yields no result, or is turned into a logic value or a text. FillDecl
 * describes a member and the Get...ParamType methods fix what its parameters may be; Compute then
 * works from the request and from which parameters are linked, and keeps nothing between calls.
 * Views the request already holds go out through RefResult, newly made ones through OwnedResult. A
 * gate that is linked but missing counts as false, while an unlinked one is not consulted where
 * linking is tested.
 */
#include "functionals/out_pass_funcs.h"

#include <set>

#include "engine/struct_val.h"
#include "foundation/errors.h"
#include "functionals/out_member_tools.h"
#include "objmodel/attrs.h"
#include "objmodel/types.h"

namespace kx {

namespace {

// One atom, with neither the list nor the interval bit; those two bits are the 20 by which the
// mask of TOutFunc_ToStr, 188, exceeds this one.
constexpr uint8_t kPassSingleAtomMask = kKindEveryAttr | kKindSingle | kKindAtomic;  // 168

// Overwrites both fields, so whatever type the caller hinted at has no effect on a gate or
// condition.
void SetLogicGateTypes(TTypeAndKind& pair, uint8_t mask) {
  pair.TypeNumber = kIdtLogic;
  pair.Kind = mask;
}

}  // namespace

// ---- 17 ----

void TOutFunc_EqualWithKeyAndLogicLocker::FillDecl(TFuncDecl& decl) const {
  // The parent has to fill the declaration first: the settings below replace its values and would
  // be at risk if it ran after them.
  TAtomOutgoingFunc::FillDecl(decl);
  TOutFuncDecl& d = OutMemberDecl(decl);
  SetOutMemberCaption(d, "Передача значения с логической блокировкой и ключом"_cp);
  d.SourceType = 1;
  d.NearParamMode = 2;
  d.NearParamCaption = "ключ"_cp;
  d.NearParam2Mode = 2;
  d.NearParam2Caption = "значение для блокирования передачи"_cp;
}

std::unique_ptr<TOutResult> TOutFunc_EqualWithKeyAndLogicLocker::Compute(TOutComputeRec& request) {
  // A closed lock gives no result at all, where members 70 and 71 can answer with an empty copy.
  // Nothing is built before this test.
  if (!ParamLogic(request.NearParam2)) return nullptr;
  // Only the lock is tested, so a missing key does not hold the value back; the result then
  // carries a null view as its key source.
  return std::make_unique<TOutResult>(std::make_unique<TValRef>(request.StoredValue, false),
                                      std::make_unique<TValRef>(request.NearParam, false));
}

void TOutFunc_EqualWithKeyAndLogicLocker::GetFirstNearParamType(const TFuncPnt&, const TTypeAndKind* hint,
                                                                TTypeAndKind& pair) const {
  // The key may be of any type, so the hint is passed on here, unlike the lock below, whose type
  // is fixed.
  HintOrAnyParamType(hint, pair);
}

void TOutFunc_EqualWithKeyAndLogicLocker::GetSecondNearParamType(const TFuncPnt&, const TTypeAndKind*,
                                                                 TTypeAndKind& pair) const {
  SetLogicGateTypes(pair, kPassSingleAtomMask);
}

// ---- 18, 19 ----

void TOutFunc_HaveDataInList::FillDecl(TFuncDecl& decl) const {
  TOutgoingFunc::FillDecl(decl);
  TOutFuncDecl& d = OutMemberDecl(decl);
  SetOutMemberCaptions(d, "Наличие данных"_cp, "Наличие данных в списке. = true, если количество элементов > 0"_cp,
                       "Наличие данных в списке"_cp);
  d.SourceType = 1;
  d.KindMask = kOutListKindMask;
  d.SkipsOldValue = 1;
}

std::unique_ptr<TOutResult> TOutFunc_HaveDataInList::Compute(TOutComputeRec& request) {
  // The point is dereferenced for the result type below, so a request without one is refused
  // first.
  if (!request.Point) RaiseKxError(kOutInvalidCall);
  return OwnedResult(NewResultLogic(*this, *request.Point, StoredHasData(request.StoredValue)));
}

void TOutFunc_NotHaveDataInList::FillDecl(TFuncDecl& decl) const {
  TOutgoingFunc::FillDecl(decl);
  TOutFuncDecl& d = OutMemberDecl(decl);
  SetOutMemberCaptions(d, "Отсутствие данных"_cp,
                       "Отсутствие данных в списоке. = true, если количество элементов = 0."_cp,
                       "Отсутствие данных"_cp);
  d.SourceType = 1;
  d.KindMask = kOutListKindMask;
  d.SkipsOldValue = 1;
}

std::unique_ptr<TOutResult> TOutFunc_NotHaveDataInList::Compute(TOutComputeRec& request) {
  if (!request.Point) RaiseKxError(kOutInvalidCall);
  // The exact negation of member 18 on the same test, so for one stored view exactly one of the
  // two members is true. A change to StoredHasData moves both together.
  return OwnedResult(NewResultLogic(*this, *request.Point, !StoredHasData(request.StoredValue)));
}

// ---- 20 ----

void TOutFunc_AtomStoredValueInitialized::FillDecl(TFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  TOutFuncDecl& d = OutMemberDecl(decl);
  SetOutMemberCaptions(d, "Инициализированность хранимого значения"_cp,
                       "Инициализированность хранимого значения. True, если инициализировано."_cp, "Init");
  d.SourceType = 1;
}

std::unique_ptr<TOutResult> TOutFunc_AtomStoredValueInitialized::Compute(TOutComputeRec& request) {
  if (!request.Point) RaiseKxError(kOutInvalidCall);
  bool initialised = false;
  // An atom view is judged by its atom, and a view without an atom counts as not initialised.
  // Other kinds of view answer through their own IsEmpty, and with no view the flag keeps its
  // starting false.
  if (const auto* atomView = dynamic_cast<const TAtomVal*>(request.StoredValue)) {
    const TAtomValue* atom = atomView->GetValue();
    initialised = atom && !atom->IsEmpty();
  } else if (request.StoredValue) {
    initialised = !request.StoredValue->IsEmpty();
  }
  return OwnedResult(NewResultLogic(*this, *request.Point, initialised));
}

// ---- 49 ----

void TOutFunc_ObjHierTopVal::FillDecl(TFuncDecl& decl) const {
  TOutFunc_AtomEqual::FillDecl(decl);
  TOutFuncDecl& d = OutMemberDecl(decl);
  SetOutMemberCaption(d, "значение из вершины объектной иерархии"_cp);
  d.SourceType = 1;
  // Has to follow the parent's call, so that the equality member's own setting does not decide
  // whether writes are taken.
  d.AcceptsReverse = 0;
}

std::unique_ptr<TOutResult> TOutFunc_ObjHierTopVal::Compute(TOutComputeRec& request) {
  auto* object = dynamic_cast<TStructValEx*>(request.Object);
  const TAttr* attr = request.Point ? request.Point->GetAttr() : nullptr;
  // Without a structure view, an attribute or a hierarchy there is nothing to climb, so the stored
  // value is treated as in plain atom equality.
  if (!object || !attr || !object->HasHierarchy()) return TOutFunc_AtomEqual::Compute(request);
  // StepInto moves the view it is called on, so the climb uses a view of its own and the request's
  // object stays where it was.
  std::unique_ptr<TStructValEx> top = object->CloneView();
  std::set<uint32_t> passed;
  // HasHierarchy is asked again after each step because the attribute to follow is taken from the
  // type of the view as it then stands. If the object is already the root, the loop does not run
  // and its own attribute is read.
  while (top->HasHierarchy() && !top->IsHierarchyRoot()) {
    const uint32_t id = top->GetAddr() ? top->GetAddr()->GetObjectID() : 0;
    // Each object is recorded before it is left, so a ring ends the loop: with 5 -> 8 -> 5 the set
    // takes 5 and 8, and the second 5 raises the error naming 5. A view without an address counts
    // as 0, so meeting two of those raises it as well.
    if (!passed.insert(id).second) RaiseKxErrorFmt(kHierarchyLoopFmt, {id});
    top->StepInto(top->Type->InternalRelAttr->IDA, 0);
  }
  return OwnedResult(top->GetAttrVal(attr->IDA, request.Point->GetElem()));
}

// ---- 70 ----

void TListOutFunc_EqualWithLogicLocker::FillDecl(TFuncDecl& decl) const {
  TListOutgoingFunc::FillDecl(decl);
  TOutFuncDecl& d = OutMemberDecl(decl);
  SetOutMemberCaption(d, "Передача значения с логической блокировкой"_cp);
  d.SourceType = 1;
  d.NearParamMode = 1;
  d.NearParamCaption = "значение для блокирования передачи у источника"_cp;
  d.FarParamMode = 1;
  d.FarParamCaption = "значение для блокирования передачи у цели"_cp;
  d.AcceptsReverse = 0;
}

std::unique_ptr<TOutResult> TListOutFunc_EqualWithLogicLocker::Compute(TOutComputeRec& request) {
  // Each gate counts only when linked, and one closed gate is enough. A true near gate with no far
  // link passes the list; the same near gate with a far link that delivers nothing blocks it.
  const bool blocked =
      (HasNearLink() && !ParamLogic(request.NearParam)) || (HasFarLink() && !ParamLogic(request.FarParam));
  if (!blocked) return RefResult(request.StoredValue);
  // With no point or attribute the value type stays unknown, and a blocked read then falls through
  // to the empty copy.
  const TType* valueType = request.Point && request.Point->GetAttr() ? request.Point->GetValueType() : nullptr;
  if (valueType && valueType->IsClass()) return nullptr;
  return OwnedResult(EmptyCopyOfView(request.StoredValue));
}

void TListOutFunc_EqualWithLogicLocker::GetFirstNearParamType(const TFuncPnt&, const TTypeAndKind*,
                                                              TTypeAndKind& pair) const {
  // The near gate also admits the array atom kind, which adds 64 to the 168 of the far gate.
  SetLogicGateTypes(pair, kKindEveryAttr | kKindArrayAtom | kKindSingle | kKindAtomic);  // 232
}

void TListOutFunc_EqualWithLogicLocker::GetFarParamType(const TFuncPnt&, const TTypeAndKind*,
                                                        TTypeAndKind& pair) const {
  SetLogicGateTypes(pair, kPassSingleAtomMask);
}

// ---- 71 ----

void TOutFunc_AtomEqualByElem::FillDecl(TFuncDecl& decl) const {
  TOutFunc_AtomEqual::FillDecl(decl);
  TOutFuncDecl& d = OutMemberDecl(decl);
  SetOutMemberCaptions(d, "Равно с блокировкой по номеру элемента массива"_cp,
                       "Применять для передачи значения в заданный номер элемента массива. Номер элемента - число."_cp,
                       "= по номеру элемента"_cp);
  d.SourceType = 1;
  d.ElementLink = 1;
  d.NearParamMode = 1;
  d.FarParamMode = 1;
  d.NearParamCaption = "Номер элемента массива"_cp;
  d.FarParamCaption = "Номер элемента массива"_cp;
  d.AcceptsReverse = 0;
}

bool TOutFunc_AtomEqualByElem::IsPassing(int64_t first, int64_t second, int32_t element) {
  // A negative number is turned into two different non-zero numbers, which the test further down
  // rejects for any element: (-1, 3) becomes (1, 2) and blocks even element 3.
  if (first < 0 || second < 0) {
    first = 1;
    second = 2;
  }
  if (first == 0 && second == 0) return true;
  if (first != 0 && second != 0 && first != second) return false;
  // Here the numbers are equal or exactly one is 0. (3, 3) passes element 3 alone; (0, 3) passes
  // element 3 and also element 0, because the zero is compared too.
  return element == first || element == second;
}

std::unique_ptr<TOutResult> TOutFunc_AtomEqualByElem::Compute(TOutComputeRec& request) {
  // Truncation comes before the sign test in IsPassing: 2.9 names element 2, and -0.5 becomes 0,
  // which blocks nothing. An unlinked side also gives 0 and so sets no limit.
  const int64_t first = HasNearLink() ? TruncateToInt(ParamNumber(request.NearParam)) : 0;
  const int64_t second = HasFarLink() ? TruncateToInt(ParamNumber(request.FarParam)) : 0;
  const int32_t element = request.Point ? request.Point->GetElem() : 0;
  if (IsPassing(first, second, element)) return RefResult(request.StoredValue);
  return OwnedResult(EmptyCopyOfView(request.StoredValue));
}

void TOutFunc_AtomEqualByElem::GetFirstNearParamType(const TFuncPnt&, const TTypeAndKind*, TTypeAndKind& pair) const {
  pair.TypeNumber = kIdtNumericRoot;
  pair.Kind = kPassSingleAtomMask;
}

void TOutFunc_AtomEqualByElem::GetFarParamType(const TFuncPnt&, const TTypeAndKind*, TTypeAndKind& pair) const {
  pair.TypeNumber = kIdtNumericRoot;
  pair.Kind = kPassSingleAtomMask;
}

// ---- 83 ----

void TOutFunc_ToStr::FillDecl(TFuncDecl& decl) const {
  TOutFuncDecl& d = OutMemberDecl(decl);
  // No parent call has filled the declaration, so the class has to be entered here by hand.
  d.FuncClass = &ClassType();
  d.Caption = "В строку (только для отладки)"_cp;
  d.Description = "Например, можно посмотреть списковые атрибуты."_cp;
  d.SourceType = 2;
  d.KindMask = kKindEveryAttr | kKindSingle | kKindList | kKindAtomic | kKindInterval;  // 188
  d.SkipsOldValue = 1;
}

std::unique_ptr<TOutResult> TOutFunc_ToStr::Compute(TOutComputeRec& request) {
  if (!request.Point) RaiseKxError(kOutInvalidCall);
  // The call is static, so a missing stored view needs no test of its own and ends as an empty
  // text.
  const std::string text = TCustomVal::GetText(request.StoredValue);
  return OwnedResult(NewAtomResultValue(*this, *request.Point, TAtomString::CreateValue(text)));
}

// ---- 84 ----

void TOutFunc_OdnoIliDrugoe::FillDecl(TFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  TOutFuncDecl& d = OutMemberDecl(decl);
  SetOutMemberCaptions(d, "Или (одно или другое значение)"_cp, "Или (одно или другое значение)"_cp, "Или"_cp);
  d.SourceType = 1;
  d.NearParamMode = 2;
  d.NearParamCaption = "Значение, если НЕТ"_cp;
  d.NearParam2Mode = 2;
  d.FarParamMode = 2;
  d.FarParamCaption = "Условие"_cp;
}

std::unique_ptr<TOutResult> TOutFunc_OdnoIliDrugoe::Compute(TOutComputeRec& request) {
  // The choice rests on the condition alone. If the chosen view is missing, that absence is passed
  // on and the other value does not step in.
  return RefResult(ParamLogic(request.FarParam) ? request.StoredValue : request.NearParam);
}

void TOutFunc_OdnoIliDrugoe::GetFirstNearParamType(const TFuncPnt& point, const TTypeAndKind*,
                                                   TTypeAndKind& pair) const {
  // The value type is asked for only when the point has an attribute; otherwise the type number is
  // 0 and the mask is the one for a non-interval.
  const TType* type = point.GetAttr() ? point.GetValueType() : nullptr;
  pair.TypeNumber = type ? type->IDT : 0;
  pair.Kind = HintKindMask(point.GetAttr() && point.IsInterval() ? 1 : 0);
}

void TOutFunc_OdnoIliDrugoe::GetSecondNearParamType(const TFuncPnt& point, const TTypeAndKind* hint,
                                                    TTypeAndKind& pair) const {
  GetFirstNearParamType(point, hint, pair);
}

void TOutFunc_OdnoIliDrugoe::GetFarParamType(const TFuncPnt&, const TTypeAndKind*, TTypeAndKind& pair) const {
  SetLogicGateTypes(pair, kPassSingleAtomMask);
}

}  // namespace kx
