/*
 * Implements the common machinery under calculating and limiting functionals: dispatch of a run to
 * its handler, reading of parameters from their sources, and changes to a result list. A run
 * enters through CalcResult, which picks a Calc_ method by mode and impulse data. Parameters are
 * read through ReadInParam, which feeds source values one by one to the function's CalcParamValue.
 * The list helpers change the list, note the change in the modifier and then run the element wave
 * for it. The source walker and the element wave are process-wide hooks that must be installed
 * before parameters are read or elements changed.
 */
#include "engine/incoming_funcs.h"

#include <atomic>
#include <utility>
#include <vector>

#include "engine/struct_val.h"
#include "engine/transact_error.h"
#include "engine/value_engine.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/sys_log.h"
#include "objmodel/attrs.h"
#include "objmodel/func_point.h"
#include "objmodel/types.h"

namespace kx {

namespace {

std::atomic<TSysLog*> gIncomingLog{nullptr};
TParamSourceWalker* gParamSourceWalker = nullptr;
TListElementWave gListElementWave = nullptr;

inline constexpr std::string_view kDataIsText = "Data is ...";

bool IsEmptyInAtom(const TAtomValue* atom) { return !atom || atom->IsEmpty(); }

// The list modifier of the record and its list; a run without them is a fault of the caller.
TListModifier& RecListModifier(TInExec& rec) {
  TListModifier* modifier = rec.GetListModifier();
  if (!modifier || !modifier->GetList()) RaiseAlgorithmError("список результата без модификатора"_cp);
  return *modifier;
}

// The element wave must be there before the list changes, so that a missing one changes nothing.
TListElementWave RequireElementWave() {
  if (!gListElementWave) RaiseKxError("Волна элемента списка не подключена"_cp);
  return gListElementWave;
}

std::unique_ptr<TAtomValue> RecObjectAddress(TInExec& rec) { return PointObjectAddress(rec); }

// The key the list compares: none for a keyless list.
const TAtomValue* ListKeyArg(TListVal& list, const TAtomValue* key) { return list.HasKey() ? key : nullptr; }

// Keeps a deep copy of the newest source value as the parameter's value.
void KeepNewestSource(TParamValueRec& rec) { rec.ParamValue = TCustomVal::Clone(rec.SourceValue, true); }

// The dispatch of the atom and list families by the class of the impulse data.
enum class TImpulseCase { Direct, URData, UREvent, ListInsert, ListDelete };

// Insert and delete impulses count only for lists; for an atom function they raise, as do a
// missing impulse, missing data and data of another class.
TImpulseCase ImpulseCaseOf(TInExec& rec, bool list) {
  const TIncomingImpulse* impulse = rec.GetInImpulse();
  const TInImpulseData* data = impulse ? impulse->Data : nullptr;
  if (data) {
    if (data->Is<TDirectIID>()) return TImpulseCase::Direct;
    if (data->Is<TURDataIID>()) return TImpulseCase::URData;  // before its base class
    if (data->Is<TUREventIID>()) return TImpulseCase::UREvent;
    if (list && data->Is<TListInsertIID>()) return TImpulseCase::ListInsert;
    if (list && data->Is<TListDeleteIID>()) return TImpulseCase::ListDelete;
  }
  RaiseIfElseError(kDataIsText);
}

}  // namespace

// The bases differ by one bit, 176 = 160 + 16, which a list function has on top of the
// single-value mask. A single-value function with complex 0 gets 160 | kKindAtomic.
uint8_t InParamKindMask(uint8_t complex, bool list) {
  const uint8_t base = list ? 176 : 160;  // every attribute, single (and list) values
  switch (complex) {
    case 0: return base | kKindAtomic;
    case 1: return base | kKindInterval;
    default: RaiseCaseOutOfRange("BaseComplex");
  }
}

uint8_t PointComplex(const TFuncPnt& point) {
  if (!point.GetAttr()) RaiseAlgorithmError("точка функционала без атрибута"_cp);
  return point.IsInterval() ? 1 : 0;
}

// ---- records ----

bool TGetParamState::IsBindingSource() { RaiseKxError(std::string(kAbstractCall) + ": TGetParamState.IsBindingSource"); }

int32_t TGetParamState::GetSourceNumber() { RaiseKxError(std::string(kAbstractCall) + ": TGetParamState.GetSourceNumber"); }

bool HasParamSourceWalker() { return gParamSourceWalker != nullptr; }

// Returns the walker that was in place, so a caller can put it back later; null uninstalls.
TParamSourceWalker* SetParamSourceWalker(TParamSourceWalker* walker) {
  std::swap(gParamSourceWalker, walker);
  return walker;
}

TListElementWave SetListElementWave(TListElementWave wave) {
  std::swap(gListElementWave, wave);
  return wave;
}

void RunListElementWave(TInExec& rec) { RequireElementWave()(rec); }

// ---- reading parameters ----

std::unique_ptr<TGetParamState> OpenSources(TFuncPnt& point, int32_t n, const TSocket* excluded) {
  if (!gParamSourceWalker) RaiseKxError("Перебор источников параметров не подключен"_cp);
  return excluded ? gParamSourceWalker->OpenParamSourcesExcept(point, n, excluded)
                  : gParamSourceWalker->OpenParamSources(point, n);
}

bool NextSource(TGetParamState& state) {
  if (!gParamSourceWalker) RaiseKxError("Перебор источников параметров не подключен"_cp);
  return gParamSourceWalker->NextParamSource(state);
}

// Walks the sources of parameter n and lets the function fold them into one value. With sources
// "A" and then "B", KeepNewestSource leaves "B" while JoinSourceTexts leaves "AB". No source at
// all gives null, so callers must allow for it.
std::unique_ptr<TCustomVal> ReadInParam(TIncomingFunc& func, TFuncPnt& point, int32_t n, uint8_t kind, TAttr* attr) {
  const uint8_t savedKind = point.GetFuncKind();
  TAttr* const savedAttr = point.GetAttr();
  // The point is the caller's and is only borrowed with another kind and attribute. The guard puts
  // both back on an exception too. Declared before the walk, it outlives it, so the walk is
  // destroyed while the point still has the reading setup.
  struct TRestorePoint {
    TFuncPnt& Point;
    uint8_t Kind;
    TAttr* Attr;
    ~TRestorePoint() {
      Point.SetFuncKind(Kind);
      Point.SetAttr(Attr);
    }
  } restore{point, savedKind, savedAttr};
  point.SetFuncKind(kind);
  if (attr) point.SetAttr(attr);
  TParamValueRec rec;
  rec.Point = &point;
  rec.Param = n;
  std::unique_ptr<TGetParamState> walk = OpenSources(point, n);
  while (NextSource(*walk)) {
    // The source value is only lent for this step, so CalcParamValue has to copy what it keeps, as
    // both foldings here do.
    rec.SourceValue = walk->Value;
    func.CalcParamValue(rec);
  }
  return std::move(rec.ParamValue);
}

std::unique_ptr<TCustomVal> NewPointValue(const TFuncPnt& point) {
  if (!point.GetAttr()) RaiseAlgorithmError("точка функционала без атрибута"_cp);
  return CreateEmptyValByPhysics(point.GetValueType(), point.GetPhysic());
}

std::unique_ptr<TAtomValue> PointObjectAddress(TFuncPnt& point) {
  // Two kinds of point know their object, each through its own call. For another kind, or an
  // object that is not an engine view, the result is null.
  TStructVal* object = nullptr;
  if (auto* wave = dynamic_cast<TWavePnt*>(&point))
    object = wave->GetObject();
  else if (auto* exec = dynamic_cast<TInExec*>(&point))
    object = exec->GetExecStruct();
  const auto* view = dynamic_cast<const TStructValEx*>(object);
  return view ? TAtomValue::Clone(view->GetAddr()) : nullptr;
}

// ---- TCalcIncomingFunc ----

std::unique_ptr<TCustomVal> TCalcIncomingFunc::ReverseParam(TReverseParamRec&) { RaiseAbstract("ReverseParam"); }

void TCalcIncomingFunc::ReverseSource(TReverseSourceRec&) { RaiseAbstract("ReverseSource"); }

void TCalcIncomingFunc::BeginIterativeReverse(TIterativeReverseParams&) { RaiseAbstract("BeginIterativeReverse"); }

void TCalcIncomingFunc::IterativeReverseStep(TIterativeReverseParams&) { RaiseAbstract("IterativeReverseStep"); }

void TCalcIncomingFunc::CalcResult(TInExec&, uint8_t) { RaiseAbstract("CalcResult"); }

// Unlike the methods above, which raise when no derived class supplies them, this hook and the
// next two have working defaults, so they are overridden only where needed.
bool TCalcIncomingFunc::LosesExactness(const TFuncPnt&, int32_t, int16_t) const { return false; }

void TCalcIncomingFunc::ReverseNotify(TReverseNotifyRec&) {}

bool TCalcIncomingFunc::NeedsRefill(TRefillRequest&) { return false; }

void TCalcIncomingFunc::FillDecl(TFuncDecl& decl) const { TIncomingFunc::FillDecl(decl); }

std::unique_ptr<TCustomVal> TCalcIncomingFunc::ReadParam(TIterativeReverseParams& params) {
  if (!params.Modification) RaiseAlgorithmError("реверс без точки модификации"_cp);
  return ReadInParam(*this, *params.Modification, params.N, kCalcFunc);
}

// ---- TAtomIncomingFunc ----

void TAtomIncomingFunc::Calc_Again(TInExec&) { RaiseAbstract("Calc_Again"); }
void TAtomIncomingFunc::Calc_Direct(TInExec&) { RaiseAbstract("Calc_Direct"); }
void TAtomIncomingFunc::Calc_UREvent(TInExec&) { RaiseAbstract("Calc_UREvent"); }
void TAtomIncomingFunc::Calc_URData(TInExec&) { RaiseAbstract("Calc_URData"); }

void TAtomIncomingFunc::CalcResult(TInExec& rec, uint8_t mode) {
  switch (mode) {
    case kCalcFull: Calc_Again(rec); return;
    case kCalcByImpulse:
      switch (ImpulseCaseOf(rec, false)) {
        case TImpulseCase::Direct: Calc_Direct(rec); return;
        case TImpulseCase::URData: Calc_URData(rec); return;
        default: Calc_UREvent(rec); return;
      }
    default: RaiseCaseOutOfRange("mode");
  }
}

uint8_t TAtomIncomingFunc::GetParamKindMask(int32_t, const TFuncPnt& point) const {
  return InParamKindMask(PointComplex(point), false);
}

void TAtomIncomingFunc::CalcParamValue(TParamValueRec& rec) { KeepNewestSource(rec); }

std::unique_ptr<TAtomVal> TAtomIncomingFunc::NewAtomPointValue(const TFuncPnt& point) {
  std::unique_ptr<TCustomVal> view = NewPointValue(point);
  // The cast is tested while the pointer still owns the value, so a point with a list value raises
  // without leaking it.
  if (!dynamic_cast<TAtomVal*>(view.get())) RaiseInvalidCast();
  return std::unique_ptr<TAtomVal>(static_cast<TAtomVal*>(view.release()));
}

std::unique_ptr<TAtomVal> TAtomIncomingFunc::NewPointFloat(const TFuncPnt& point, long double value) {
  std::unique_ptr<TAtomVal> view = NewAtomPointValue(point);
  SetValFloat(view.get(), value);
  return view;
}

std::unique_ptr<TAtomVal> TAtomIncomingFunc::NewPointInt(const TFuncPnt& point, int64_t value) {
  return NewPointFloat(point, static_cast<long double>(value));
}

std::unique_ptr<TAtomVal> TAtomIncomingFunc::NewPointLogic(const TFuncPnt& point, bool value) {
  std::unique_ptr<TAtomVal> view = NewAtomPointValue(point);
  SetValLogic(view.get(), value);
  return view;
}

std::unique_ptr<TAtomVal> TAtomIncomingFunc::NewPointText(const TFuncPnt& point, std::string_view value) {
  std::unique_ptr<TAtomVal> view = NewAtomPointValue(point);
  SetValString(view.get(), value);
  return view;
}

std::unique_ptr<TAtomVal> TAtomIncomingFunc::NewPointEvent(const TFuncPnt& point, int64_t seconds) {
  std::unique_ptr<TAtomVal> view = NewAtomPointValue(point);
  SetValEvent(view.get(), seconds);
  return view;
}

// ---- TListIncomingFunc ----

void TListIncomingFunc::Calc_Again(TInExec&) { RaiseAbstract("Calc_Again"); }
void TListIncomingFunc::Calc_Direct(TInExec&) { RaiseAbstract("Calc_Direct"); }
void TListIncomingFunc::Calc_UREvent(TInExec&) { RaiseAbstract("Calc_UREvent"); }
void TListIncomingFunc::Calc_URData(TInExec&) { RaiseAbstract("Calc_URData"); }
void TListIncomingFunc::Calc_ListInsert(TInExec&) { RaiseAbstract("Calc_ListInsert"); }
void TListIncomingFunc::Calc_ListDelete(TInExec&) { RaiseAbstract("Calc_ListDelete"); }

void TListIncomingFunc::CalcResult(TInExec& rec, uint8_t mode) {
  switch (mode) {
    case kCalcFull: Calc_Again(rec); return;
    case kCalcByImpulse:
      switch (ImpulseCaseOf(rec, true)) {
        case TImpulseCase::Direct: Calc_Direct(rec); return;
        case TImpulseCase::URData: Calc_URData(rec); return;
        case TImpulseCase::UREvent: Calc_UREvent(rec); return;
        case TImpulseCase::ListInsert: Calc_ListInsert(rec); return;
        case TImpulseCase::ListDelete: Calc_ListDelete(rec); return;
      }
      // The listed cases all return; this keeps control from running on into the default branch,
      // which raises.
      return;
    default: RaiseCaseOutOfRange("mode");
  }
}

uint8_t TListIncomingFunc::GetParamKindMask(int32_t, const TFuncPnt& point) const {
  return InParamKindMask(PointComplex(point), true);
}

void TListIncomingFunc::CalcParamValue(TParamValueRec& rec) { KeepNewestSource(rec); }

// Removes the element the list stands on, so the caller must have positioned it first, with First
// or Find.
void TListIncomingFunc::DeleteCurrentElement(TInExec& rec) {
  TListElementWave wave = RequireElementWave();
  TListModifier& modifier = RecListModifier(rec);
  TListVal& list = *modifier.GetList();
  // Copies are taken before the deletion, because the wave needs the data and key after the
  // element has left the list.
  std::unique_ptr<TAtomValue> data = TAtomValue::Clone(list.GetData());
  std::unique_ptr<TAtomValue> key = TAtomValue::Clone(list.GetKey());
  list.DeleteCurrent();
  modifier.ChangeKind = lmkDelete;
  modifier.Data = std::move(data);
  modifier.Key = std::move(key);
  wave(rec);
}

// Inserts one element and reports it to the wave; key and value both absent or empty is a no-op.
// In a keyed list, key K with a null value stores K with an empty data atom. A keyless list drops
// the key.
void TListIncomingFunc::AddElement(TInExec& rec, const TAtomValue* key, const TAtomValue* value) {
  if (IsEmptyInAtom(key) && IsEmptyInAtom(value)) return;
  TListElementWave wave = RequireElementWave();
  TListModifier& modifier = RecListModifier(rec);
  TListVal& list = *modifier.GetList();
  // A missing value goes in as an empty atom of the list's data type.
  std::unique_ptr<TAtomValue> emptyData = value ? nullptr : list.NewDataAtom(false);
  const TAtomValue& data = value ? *value : *emptyData;
  const TAtomValue* listKey = ListKeyArg(list, key);
  try {
    list.Insert(listKey, data);
  } catch (TTR_List_Unique_Violation& violation) {
    // The list reports the clashing values but not where it sits, so attribute and object are
    // added before the same exception goes on. The modifier is still untouched and no wave has
    // run.
    violation.BeginUpdate();
    violation.SetAttr(rec.GetExecAttr());
    violation.SetObject(RecObjectAddress(rec));
    violation.EndUpdate();
    throw;
  }
  modifier.ChangeKind = lmkInsert;
  modifier.Data = TAtomValue::Clone(&data);
  modifier.Key = TAtomValue::Clone(listKey);
  wave(rec);
}

// Deletes from the front one element at a time, so that each has its own wave: a list of three
// runs three. First is needed on every turn because DeleteCurrentElement acts on the current
// element.
void TListIncomingFunc::ClearList(TInExec& rec) {
  TListVal& list = *RecListModifier(rec).GetList();
  while (list.Count() > 0) {
    list.First();
    DeleteCurrentElement(rec);
  }
}

// Removes one match of key and value, relying on Find to leave the list on it. When both are
// absent or empty nothing happens, even with mustExist set.
void TListIncomingFunc::RemoveOne(TInExec& rec, const TAtomValue* key, const TAtomValue* value, bool mustExist) {
  if (IsEmptyInAtom(key) && IsEmptyInAtom(value)) return;
  TListVal& list = *RecListModifier(rec).GetList();
  if (list.Find(0, ListKeyArg(list, key), value)) {
    DeleteCurrentElement(rec);
    return;
  }
  if (!mustExist) return;
  const std::string valueText = value ? value->GetText() : std::string();
  const std::string keyText = key ? key->GetText() : std::string();
  const std::string sentence = Format(kListElementNotFoundFmt, {valueText, keyText});
  TStructVal* object = rec.GetExecStruct();
  TAttr* attr = rec.GetExecAttr();
  const TType* type = rec.GetType();
  // The log line adds the object, type, attribute and list size, which the exception's text leaves
  // out.
  WriteIncomingFuncsLog(sentence + Format(kListElementNotFoundPlaceFmt,
                                          {object ? object->GetAddrText() : std::string(), GetTypeName(type),
                                           type ? type->IDT : 0, attr ? attr->GetCaption() : std::string(),
                                           attr ? attr->IDA : 0, list.Count()}));
  throw ETransactError(sentence, RecObjectAddress(rec), attr, rec.GetElemNum(), false);
}

// With skipPresent an element already there is left alone and no wave runs; without it the
// insertion is tried and may raise the uniqueness error.
void TListIncomingFunc::AddOne(TInExec& rec, const TAtomValue* key, const TAtomValue* value, bool skipPresent) {
  if (IsEmptyInAtom(key) && IsEmptyInAtom(value)) return;
  if (skipPresent) {
    TListVal& list = *RecListModifier(rec).GetList();
    if (list.Find(0, ListKeyArg(list, key), value)) return;
  }
  AddElement(rec, key, value);
}

// Calls back for each element of a list source, or once for a single atom. The key argument serves
// only the atom; list elements bring their own, so (K1, 5) and (K2, 7) give two calls, with K1 and
// K2. A null source gives no call, and a value that is neither list nor atom raises.
void ForEachSourceElement(const TCustomVal* source, const TAtomValue* key,
                          const std::function<void(const TAtomValue* key, const TAtomValue* value)>& each) {
  if (!source) return;
  if (auto* list = dynamic_cast<TListVal*>(const_cast<TCustomVal*>(source))) {
    // All elements are copied before the first call, since the callback may change the very list
    // being read, as when a list is removed from itself.
    std::vector<std::pair<std::unique_ptr<TAtomValue>, std::unique_ptr<TAtomValue>>> elements;
    // The loop reads before it moves, so an empty list must be kept out of it.
    if (list->Count() > 0) {
      list->First();
      do {
        elements.emplace_back(TAtomValue::Clone(list->GetKey()), TAtomValue::Clone(list->GetData()));
      } while (MoveListValNext(*list));
    }
    for (auto& [elementKey, elementValue] : elements) each(elementKey.get(), elementValue.get());
    return;
  }
  const auto* atom = dynamic_cast<const TAtomVal*>(source);
  if (!atom) RaiseInvalidCast();
  each(key, atom->GetValue());
}

// Elements are handled in turn, so with mustExist a missing one raises after those before it have
// been removed and had their waves.
void TListIncomingFunc::RemoveAllOf(TInExec& rec, const TCustomVal* source, const TAtomValue* key, bool mustExist) {
  ForEachSourceElement(source, key, [&](const TAtomValue* k, const TAtomValue* v) { RemoveOne(rec, k, v, mustExist); });
}

// With skipPresent a source holding 5 twice adds it once, because the second search already sees
// the first insertion.
void TListIncomingFunc::AddAllOf(TInExec& rec, const TCustomVal* source, const TAtomValue* key, bool skipPresent) {
  ForEachSourceElement(source, key, [&](const TAtomValue* k, const TAtomValue* v) { AddOne(rec, k, v, skipPresent); });
}

// A successful search also moves the list, so the match becomes the current element. Empty key and
// value together count as not found.
bool TListIncomingFunc::Locate(TInExec& rec, int32_t mode, const TAtomValue* key, const TAtomValue* value) {
  if (IsEmptyInAtom(key) && IsEmptyInAtom(value)) return false;
  TListVal& list = *RecListModifier(rec).GetList();
  return list.Find(mode, ListKeyArg(list, key), value);
}

// ---- limits ----

bool TLimitIncomingFunc::CheckValue(TLimitValParams&) { RaiseAbstract("CheckValue"); }

bool TLimitIncomingFunc::CheckCondition(TLimitCondParams&) { RaiseAbstract("CheckCondition"); }

uint8_t TLimitIncomingFunc::GetParamKindMask(int32_t, const TFuncPnt&) const { return 168; }

void TLimitIncomingFunc::CalcParamValue(TParamValueRec& rec) { KeepNewestSource(rec); }

std::unique_ptr<TCustomVal> TLimitIncomingFunc::ReadParam(TLimitValParams& rec, int32_t n) {
  if (!rec.Point) RaiseAlgorithmError("ограничение без точки"_cp);
  return ReadInParam(*this, *rec.Point, n, kLimitFunc);
}

// The condition may name another attribute than the point's; it replaces the point's own for the
// time of the read, and a null Attr changes nothing.
std::unique_ptr<TCustomVal> TLimitIncomingFunc::ReadParam(TLimitCondParams& rec, int32_t n) {
  if (!rec.Point) RaiseAlgorithmError("ограничение без точки"_cp);
  return ReadInParam(*this, *rec.Point, n, kLimitFunc, rec.Attr);
}

bool TStdLimitIncomingFunc::TestValue(TLimitValParams&) { RaiseAbstract("TestValue"); }

bool TStdLimitIncomingFunc::TestCondition(TLimitCondParams&) { RaiseAbstract("TestCondition"); }

bool TStdLimitIncomingFunc::CheckValue(TLimitValParams& rec) {
  // The error text is read after the test whether or not it passed, so only the return value tells
  // if the limit holds.
  const bool passed = TestValue(rec);
  rec.ErrorText = TCustomVal::GetText(ReadParam(rec, 1).get());
  return passed;
}

bool TStdLimitIncomingFunc::CheckCondition(TLimitCondParams& rec) {
  const bool passed = TestCondition(rec);
  rec.ErrorText = TCustomVal::GetText(ReadParam(rec, 1).get());
  return passed;
}

void TStdLimitIncomingFunc::FillDecl(TFuncDecl& decl) const {
  TLimitIncomingFunc::FillDecl(decl);
  if (auto* in = dynamic_cast<TInFuncDecl*>(&decl)) in->Params.AddParam(kErrorTextParamName, kErrorTextParamHint, true, false);
}

// The error text is parameter 1 here, in CalcParamValue and in both checks, so these places have
// to change together.
TType* TStdLimitIncomingFunc::GetParamType(int32_t n, const TFuncPnt& point) const {
  if (n == 1) return point.GetStringType();
  return TLimitIncomingFunc::GetParamType(n, point);
}

void TStdLimitIncomingFunc::CalcParamValue(TParamValueRec& rec) {
  if (rec.Param != 1) {
    TLimitIncomingFunc::CalcParamValue(rec);
    return;
  }
  JoinSourceTexts(rec);
}

// Appends each source's text with no separator: "Low" and then " stock" give "Low stock". The
// first call creates the string value, even from an empty text, and later calls extend it.
void JoinSourceTexts(TParamValueRec& rec) {
  const std::string sourceText = TCustomVal::GetText(rec.SourceValue);
  if (!rec.ParamValue) {
    rec.ParamValue = std::make_unique<TAtomVal>(TAtomString::CreateValue(sourceText), rec.Point ? rec.Point->GetStringType() : nullptr);
    return;
  }
  rec.ParamValue->SetText(rec.ParamValue->GetText() + sourceText);
}

// ---- the unit ----

void InitIncomingFuncsUnit() {
  if (!gIncomingLog.load()) gIncomingLog = new TSysLog(std::string(kIncomingFuncsLogChannel));
}

// The pointer is cleared before the log is deleted, so a later write finds null and is dropped.
void DoneIncomingFuncsUnit() { delete gIncomingLog.exchange(nullptr); }

void WriteIncomingFuncsLog(std::string_view text) {
  if (TSysLog* log = gIncomingLog.load()) log->Write(text);
}

}  // namespace kx
