/*
 * Hands a stored value on to a reader as it is, tests it for data or negates it, and carries
 * writes back into the slot. A read enters through Compute, which answers with references into the
 * request or with a newly built logic value. A write enters through ReverseExec: the single-value
 * members fetch the modifier, copy the impulse's value and set it as the new value, while the list
 * member inserts or deletes one element. The locking member runs the same block test ahead of both
 * directions.
 */
#include "functionals/out_equal_funcs.h"

#include "engine/struct_val.h"
#include "engine/transact_error.h"
#include "engine/value_engine.h"
#include "foundation/errors.h"
#include "functionals/out_member_tools.h"
#include "objmodel/attrs.h"
#include "objmodel/types.h"
#include "values/path_atoms.h"

namespace kx {

namespace {

constexpr uint8_t kLogicIdt = 4;

// The object's address of a write back (a copy), for the errors that name it.
std::unique_ptr<TAtomValue> EqualExecAddress(const TOutReverseExec& exec) {
  // A null Object fails the cast like one of another class; both give no address, so the error can
  // still be built.
  const auto* view = dynamic_cast<const TStructValEx*>(exec.Object);
  if (!view || !view->GetAddr()) return nullptr;
  return CloneAtomDataAddr(view->GetAddr());
}

[[noreturn]] void RaiseEqualTransactError(const TOutReverseExec& exec, std::string text) {
  // Without a Modification the error carries no attribute and element 0.
  TAttr* attr = exec.Modification ? exec.Modification->GetAttr() : nullptr;
  const int32_t element = exec.Modification ? exec.Modification->GetElem() : 0;
  throw ETransactError(std::move(text), EqualExecAddress(exec), attr, element, false);
}

TSingleModifier& EqualSingleModifier(TOutReverseExec& exec) {
  // The callers ask for the modifier before they copy the impulse's value, so a wrong modifier
  // kind stops the write first.
  auto* modifier = dynamic_cast<TSingleModifier*>(exec.GetModifier());
  if (!modifier) RaiseAlgorithmError(kNotSingleModifier);
  return *modifier;
}

// The impulse's value, deeply copied as a single-value view (none for none).
std::unique_ptr<TCustomVal> EqualNewValueCopy(TOutReverseExec& exec) {
  auto* impulse = dynamic_cast<TSingleReverseImpulse*>(exec.Impulse);
  if (!impulse) RaiseIfElseError("SI is ...");
  if (!impulse->Value) return nullptr;
  // The modifier receives the value as an owning pointer, so the impulse keeps its own view and
  // gives away a copy. A copy that is not a single-value view raises before the modifier changes.
  std::unique_ptr<TCustomVal> copy = impulse->Value->Clone(true);
  if (!dynamic_cast<TSingleVal*>(copy.get())) RaiseInvalidCast();
  return copy;
}

}  // namespace

// ---- 1 ----

void TOutFunc_AtomEqual::FillDecl(TFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  TOutFuncDecl& d = OutMemberDecl(decl);
  SetOutMemberCaptions(d, "Равно"_cp, "Дублирование хранимого значения"_cp, "=");
  d.SourceType = 1;
  d.AcceptsReverse = 1;
}

std::unique_ptr<TOutResult> TOutFunc_AtomEqual::Compute(TOutComputeRec& request) {
  return RefResult(request.StoredValue);
}

void TOutFunc_AtomEqual::ReverseExec(TOutReverseExec& exec) {
  TSingleModifier& modifier = EqualSingleModifier(exec);
  // An impulse without a value passes null on as the new value.
  modifier.SetNewValue(EqualNewValueCopy(exec));
}

// ---- 2 ----

void TOutFunc_ListEqual::FillDecl(TFuncDecl& decl) const {
  TListOutgoingFunc::FillDecl(decl);
  TOutFuncDecl& d = OutMemberDecl(decl);
  SetOutMemberCaptions(d, "Равно"_cp, "Дублирование хранимого значения"_cp, "=");
  d.SourceType = 1;
  d.ListTransport = 1;
  d.ElementLink = 1;
}

std::unique_ptr<TOutResult> TOutFunc_ListEqual::Compute(TOutComputeRec& request) {
  if (request.Flags != 0) RaiseKxError(kOutInvalidCall);
  return RefResult(request.StoredValue);
}

void TOutFunc_ListEqual::ReverseExec(TOutReverseExec& exec) {
  auto* impulse = dynamic_cast<TIterateListReverseImpulse*>(exec.Impulse);
  if (!impulse) RaiseIfElseError("LI is ...");
  if (dynamic_cast<TInsertListReverseImpulse*>(impulse)) {
    // The value goes first and the key second, the reverse of the impulse's First and Second.
    ListInsert(exec, impulse->Second, impulse->First);
    return;
  }
  if (!dynamic_cast<TDeleteListReverseImpulse*>(impulse)) RaiseIfElseError("ILI is ...");
  auto* modifier = dynamic_cast<TListModifier*>(exec.GetModifier());
  if (!modifier || !modifier->GetList()) RaiseAlgorithmError(kOutNoListModifier);
  // Find does two jobs: it proves that the pair exists and makes it the current element, which
  // ListDeleteCurrent then removes. It must therefore come directly before the deletion. An
  // impulse without a value counts as not found and is not searched for.
  if (!impulse->Second || !modifier->GetList()->Find(0, impulse->First, impulse->Second)) {
    // A missing key or value becomes empty text, so key A without a value ends the message in
    // "Key=A Val=".
    const std::string key = impulse->First ? impulse->First->GetText() : std::string();
    const std::string value = impulse->Second ? impulse->Second->GetText() : std::string();
    RaiseEqualTransactError(exec, Format(kOutListElementNotFoundFmt, {key, value}));
  }
  ListDeleteCurrent(exec);
}

void TOutFunc_ListEqual::GetResultKeyType(const TFuncPnt& point, const TTypeAndKind*, TTypeAndKind& pair) const {
  const TAttr* attr = point.GetAttr();
  // Without an attribute the caller's pair keeps what it held. With an attribute but no key type
  // the type number is 0, yet Kind is still set.
  if (!attr) return;
  pair.TypeNumber = attr->KeyType ? attr->KeyType->IDT : 0;
  pair.Kind = attr->KeyComplex;
}

// ---- 3 ----

void TOutFunc_AtomEqualContext::FillDecl(TFuncDecl& decl) const {
  // Starting from the atom equality row keeps its source type and its acceptance of writes. The
  // inherited ReverseExec stores only the value; the key takes no part in a write.
  TOutFunc_AtomEqual::FillDecl(decl);
  TOutFuncDecl& d = OutMemberDecl(decl);
  SetOutMemberCaptions(d, "Равно с ключом"_cp, "Дублирование хранимого значения + ключом"_cp, "=+key");
  d.ElementLink = 1;
  d.NearParamMode = 2;
  d.NearParamCaption = "ключ"_cp;
}

std::unique_ptr<TOutResult> TOutFunc_AtomEqualContext::Compute(TOutComputeRec& request) {
  return std::make_unique<TOutResult>(std::make_unique<TValRef>(request.StoredValue, false),
                                      std::make_unique<TValRef>(request.NearParam, false));
}

void TOutFunc_AtomEqualContext::GetFirstNearParamType(const TFuncPnt&, const TTypeAndKind* hint,
                                                      TTypeAndKind& pair) const {
  // The hint narrows the key to one type and to its own complex mask. Without it the mask is 172,
  // which is 160 plus both bits 8 and 4.
  if (hint) {
    pair.TypeNumber = hint->TypeNumber;
    pair.Kind = static_cast<uint8_t>(kKindEveryAttr | kKindSingle | ComplexKindMask(hint->Kind));
  } else {
    pair.TypeNumber = 1;
    pair.Kind = kOutAtomKindMask;
  }
}

void TOutFunc_AtomEqualContext::GetResultKeyType(const TFuncPnt&, const TTypeAndKind* hint, TTypeAndKind& pair) const {
  // The key comes from the near parameter, so its type follows the reader's hint and not the
  // attribute, as it does for lists. Without a hint the pair is left alone.
  if (hint) pair = *hint;
}

// ---- 4, 5 ----

void TOutFunc_HaveData::FillDecl(TFuncDecl& decl) const {
  TOutgoingFunc::FillDecl(decl);
  TOutFuncDecl& d = OutMemberDecl(decl);
  SetOutMemberCaptions(d, "Наличие данных"_cp,
                   "Наличие данных в значении. = true, если данные есть. Например, если число <> 0, то результат = true)"_cp,
                   "Наличие данных"_cp);
  d.SourceType = 1;
  d.KindMask = kOutAtomKindMask;
}

std::unique_ptr<TOutResult> TOutFunc_HaveData::Compute(TOutComputeRec& request) {
  // The point supplies the logic type of the new value, so a request without one cannot be
  // answered.
  if (!request.Point) RaiseKxError(kOutInvalidCall);
  return OwnedResult(NewResultLogic(*this, *request.Point, StoredHasData(request.StoredValue)));
}

void TOutFunc_NotHaveData::FillDecl(TFuncDecl& decl) const {
  TOutgoingFunc::FillDecl(decl);
  TOutFuncDecl& d = OutMemberDecl(decl);
  SetOutMemberCaptions(d, "Отсутствие данных"_cp,
                   "Отсутствие данных в значении. = true, если данных нет. Например, если число = 0, то результат = true."_cp,
                   "Отсутствие данных"_cp);
  d.SourceType = 1;
  d.KindMask = kOutAtomKindMask;
}

std::unique_ptr<TOutResult> TOutFunc_NotHaveData::Compute(TOutComputeRec& request) {
  if (!request.Point) RaiseKxError(kOutInvalidCall);
  // Negating the same test keeps this member the exact opposite of TOutFunc_HaveData for every
  // stored value.
  return OwnedResult(NewResultLogic(*this, *request.Point, !StoredHasData(request.StoredValue)));
}

// ---- 6 ----

void TOutFunc_EqualWithLogicLocker::FillDecl(TFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  TOutFuncDecl& d = OutMemberDecl(decl);
  const std::string_view caption = "Передача значения с логической блокировкой"_cp;
  SetOutMemberCaptions(d, caption, caption, caption);
  d.SourceType = 1;
  d.AcceptsReverse = 1;
  d.NearParamMode = 1;
  d.NearParamCaption = "значение для блокирования передачи у источника"_cp;
  d.FarParamMode = 1;
  d.FarParamCaption = "значение для блокирования передачи у цели"_cp;
}

bool TOutFunc_EqualWithLogicLocker::IsBlocked(const TCustomVal* nearParam, const TCustomVal* farParam) const {
  // The link test comes first because a parameter without a view reads as false: an unlinked one
  // would otherwise block every transfer. With near linked and true but far linked and false, the
  // second half holds and the transfer is blocked; with neither linked this is plain equality.
  return (HasNearLink() && !ViewLogic(nearParam)) || (HasFarLink() && !ViewLogic(farParam));
}

std::unique_ptr<TOutResult> TOutFunc_EqualWithLogicLocker::Compute(TOutComputeRec& request) {
  // A blocked read answers null, no result at all, unlike atom equality on an empty slot, which
  // answers a result without a view. A blocked write raises instead.
  if (IsBlocked(request.NearParam, request.FarParam)) return nullptr;
  return RefResult(request.StoredValue);
}

void TOutFunc_EqualWithLogicLocker::ReverseExec(TOutReverseExec& exec) {
  if (IsBlocked(exec.NearParam, exec.FarParam)) RaiseEqualTransactError(exec, std::string(kOutTransferBlocked));
  TSingleModifier& modifier = EqualSingleModifier(exec);
  modifier.SetNewValue(EqualNewValueCopy(exec));
}

void TOutFunc_EqualWithLogicLocker::GetFirstNearParamType(const TFuncPnt&, const TTypeAndKind*,
                                                          TTypeAndKind& pair) const {
  pair.TypeNumber = kLogicIdt;
  // The near mask exceeds the far one by 64, the array bit: 168 + 64 = 232.
  pair.Kind = kKindEveryAttr | kKindArrayAtom | kKindSingle | kKindAtomic;  // 232
}

void TOutFunc_EqualWithLogicLocker::GetFarParamType(const TFuncPnt&, const TTypeAndKind*, TTypeAndKind& pair) const {
  pair.TypeNumber = kLogicIdt;
  pair.Kind = kKindEveryAttr | kKindSingle | kKindAtomic;  // 168
}

// ---- 7 ----

void TOutFunc_LogicNot::FillDecl(TFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  TOutFuncDecl& d = OutMemberDecl(decl);
  SetOutMemberCaptions(d, "Логическое отрицание"_cp, "Логическое отрицание"_cp, "NOT");
  d.SourceType = 4;
  d.AcceptsReverse = 1;
}

std::unique_ptr<TOutResult> TOutFunc_LogicNot::Compute(TOutComputeRec& request) {
  if (!request.Point) RaiseKxError(kOutInvalidCall);
  return OwnedResult(NewResultLogic(*this, *request.Point, !ViewLogic(request.StoredValue)));
}

void TOutFunc_LogicNot::ReverseExec(TOutReverseExec& exec) {
  TSingleModifier& modifier = EqualSingleModifier(exec);
  // Negation is its own inverse: writing true stores false, which Compute reads back as true. The
  // work is done on the copy, so the impulse keeps its value. An impulse without a value fails the
  // cast below and raises, where atom equality would pass null on.
  std::unique_ptr<TCustomVal> copy = EqualNewValueCopy(exec);
  auto* atomView = dynamic_cast<TAtomVal*>(copy.get());
  if (!atomView) RaiseInvalidCast();
  atomView->SetValue(TAtomLogic::CreateValue(!ViewLogic(atomView)));
  modifier.SetNewValue(std::move(copy));
}

}  // namespace kx
