/*
 * Carries values out of outgoing functions and list changes back in. Going out, the result makers
 * wrap views or fill fresh ones, and OutPhaseImpulse turns computed results into the impulse data
 * of a phase. Coming back, ListInsert and ListDeleteCurrent change the list, record the change in
 * the exec's modifier and then call the one listener shared by the process. TranslateListImpulse
 * later reads such a modifier to build a list impulse. The listener must be installed before the
 * first write back.
 */
#include "engine/outgoing_funcs.h"

#include <atomic>

#include "engine/struct_val.h"
#include "engine/transact_error.h"
#include "engine/value_engine.h"
#include "foundation/errors.h"
#include "foundation/sys_log.h"
#include "objmodel/attrs.h"
#include "objmodel/func_decl.h"
#include "values/path_atoms.h"

namespace kx {

namespace {

std::atomic<TSysLog*> gOutgoingLog{nullptr};
// One listener for all threads; while it is null, list write backs raise.
std::atomic<TOutListChanged> gOutListChanged{nullptr};

// A declaration of another class is left as it is, without an error.
void SetOutKindMask(TFuncDecl& decl, uint8_t mask) {
  if (auto* out = dynamic_cast<TOutFuncDecl*>(&decl)) out->KindMask = mask;
}

TListModifier& OutListModifierOf(TOutReverseExec& exec) {
  auto* modifier = dynamic_cast<TListModifier*>(exec.GetModifier());
  if (!modifier || !modifier->GetList()) RaiseAlgorithmError(kOutNoListModifier);
  return *modifier;
}

TOutListChanged RequireOutListChanged() {
  TOutListChanged listener = gOutListChanged.load();
  if (!listener) RaiseKxError(kOutListChangedMissing);
  return listener;
}

TAtomValue& ResultAtom(TCustomVal& view) {
  auto* atom = dynamic_cast<TAtomVal*>(&view);
  if (!atom) RaiseInvalidCast();
  if (!atom->GetValue()) RaiseKxError(kViewWithoutAtom);
  return *atom->GetValue();
}

}  // namespace

void InitOutgoingFuncsUnit() {
  if (!gOutgoingLog.load()) gOutgoingLog = new TSysLog(std::string(kOutgoingFuncsLogChannel));
}

void DoneOutgoingFuncsUnit() { delete gOutgoingLog.exchange(nullptr); }

void WriteOutgoingFuncsLog(std::string_view text) {
  // Before InitOutgoingFuncsUnit and after DoneOutgoingFuncsUnit the text still reaches the
  // channel, through the static call.
  if (TSysLog* log = gOutgoingLog.load()) log->Write(text);
  else TSysLog::WriteTo(kOutgoingFuncsLogChannel, text);
}

TOutListChanged SetOutListChanged(TOutListChanged listener) { return gOutListChanged.exchange(listener); }

// ---- families ----

void TAtomOutgoingFunc::FillDecl(TFuncDecl& decl) const {
  TOutgoingFunc::FillDecl(decl);
  SetOutKindMask(decl, kOutAtomKindMask);
}

void TListOutgoingFunc::FillDecl(TFuncDecl& decl) const {
  TOutgoingFunc::FillDecl(decl);
  // Set after the base has filled the declaration, so this mask is the one that stays. 156 is the
  // union of both answers of ResultKindsFor: 148 | 152.
  SetOutKindMask(decl, kOutListKindMask);
}

void TArrayAtomOutgoingFunc::FillDecl(TFuncDecl& decl) const {
  TOutgoingFunc::FillDecl(decl);
  SetOutKindMask(decl, kOutArrayAtomKindMask);
}

uint8_t TListOutgoingFunc::ResultKindsFor(const TFuncPnt& point) const {
  // The complexity is the physics' interval bit; a point without an attribute has none.
  if (!point.GetAttr()) RaiseCaseOutOfRange("Attr.Complex");
  return point.IsInterval() ? kKindEveryAttr | kKindList | kKindInterval   // 148
                            : kKindEveryAttr | kKindList | kKindAtomic;    // 152
}

std::unique_ptr<TInImpulseData> TListOutgoingFunc::TranslateListImpulse(TOutListRequest& request) {
  TListModifier* modifier = request.ListModifier;
  if (!modifier) RaiseCaseOutOfRange("Rec.ListModifier.Kind");
  std::unique_ptr<TListInsDelIID> data;
  switch (modifier->ChangeKind) {
    case lmkInsert: data = std::make_unique<TListInsertIID>(); break;
    case lmkDelete: data = std::make_unique<TListDeleteIID>(); break;
    default: RaiseCaseOutOfRange("Rec.ListModifier.Kind");
  }
  // The impulse gets plain pointers; the modifier goes on owning the value and the key.
  data->SetList(modifier->GetList());
  data->SetValue(modifier->Data.get());
  data->SetKey(modifier->Key.get());
  return data;
}

void TListOutgoingFunc::ListInsert(TOutReverseExec& exec, const TAtomValue* value, const TAtomValue* key) {
  TListModifier& modifier = OutListModifierOf(exec);
  // Fetched before anything is changed, so a missing listener cannot leave the list modified with
  // nobody told. The same holds in ListDeleteCurrent.
  const TOutListChanged listener = RequireOutListChanged();
  if (!value) RaiseAlgorithmError(kOutNoListModifier);
  modifier.ChangeKind = lmkInsert;
  modifier.Data = TAtomValue::Clone(value);
  modifier.Key = key ? TAtomValue::Clone(key) : nullptr;
  try {
    modifier.GetList()->Insert(modifier.Key.get(), *modifier.Data);
  } catch (TTR_List_Unique_Violation& error) {
    // The list knows neither attribute nor object, so they are added here where the exec has them.
    // The error is caught by reference, so the bare throw passes on the completed one. The
    // modifier then already holds kind, value and key, but Changed has not been set.
    if (exec.Modification) error.SetAttr(exec.Modification->GetAttr());
    if (exec.Object) {
      std::unique_ptr<TAtomDataAddr> address;
      if (auto* view = dynamic_cast<TStructValEx*>(exec.Object)) {
        if (view->GetAddr()) address = CloneAtomDataAddr(view->GetAddr());
      }
      if (address) error.SetObject(std::move(address));
    }
    throw;
  }
  modifier.Changed = 1;
  listener(exec, modifier);
}

void TListOutgoingFunc::ListDeleteCurrent(TOutReverseExec& exec) {
  TListModifier& modifier = OutListModifierOf(exec);
  const TOutListChanged listener = RequireOutListChanged();
  TListVal& list = *modifier.GetList();
  const TAtomValue* data = list.GetData();
  const TAtomValue* key = list.GetKey();
  // Copied before the deletion, because the pointers refer to the list's current element. Unlike
  // in ListInsert, the modifier is filled only afterwards, so a failed deletion leaves it
  // untouched.
  std::unique_ptr<TAtomValue> dataCopy = data ? TAtomValue::Clone(data) : nullptr;
  std::unique_ptr<TAtomValue> keyCopy = key ? TAtomValue::Clone(key) : nullptr;
  list.DeleteCurrent();
  modifier.ChangeKind = lmkDelete;
  modifier.Data = std::move(dataCopy);
  modifier.Key = std::move(keyCopy);
  modifier.Changed = 1;
  listener(exec, modifier);
}

// ---- propagation ----

std::unique_ptr<TInImpulseData> OutPhaseImpulse(TOutgoingFunc& func, uint8_t phase, TOutComputeRec& newRequest,
                                                TOutComputeRec* oldRequest, bool skipOld,
                                                TOutListRequest* listRequest) {
  switch (phase) {
    case wpSet: {
      // An element-level change needs no computing: both compute requests and skipOld are ignored.
      if (listRequest) return func.TranslateListImpulse(*listRequest);
      std::unique_ptr<TOutResult> newResult = func.Compute(newRequest);
      std::unique_ptr<TOutResult> oldResult = !skipOld && oldRequest ? func.Compute(*oldRequest) : nullptr;
      // One result is enough to send: an old value of 5 with no new result gives an impulse with
      // old value 5 and neither key nor new value.
      if (!newResult && !oldResult) return nullptr;
      return std::make_unique<TDirectIID>(oldResult ? oldResult->TakeValue() : nullptr,
                                          newResult ? newResult->TakeKey() : nullptr,
                                          newResult ? newResult->TakeValue() : nullptr);
    }
    case wpUnset:
    case wpResetNil:
    case wpUnsetNil:
    case wpReset: {
      std::unique_ptr<TOutResult> result = func.Compute(newRequest);
      std::unique_ptr<TValRef> value = result ? result->TakeValue() : nullptr;
      std::unique_ptr<TValRef> key = result ? result->TakeKey() : nullptr;
      // Sent even when Compute gives nothing, then with null value and key. The value comes before
      // the key here, while TDirectIID takes the new key before the new value.
      return std::make_unique<TURDataIID>(phase, true, value.release(), key.release());
    }
    default: RaiseCaseOutOfRange("APhase");
  }
}

// ---- results ----

std::unique_ptr<TOutResult> RefResult(TCustomVal* value, TCustomVal* key) {
  // The views are not owned and must outlive the result. A null value still gets a TValRef around
  // it; a null key gets none.
  return std::make_unique<TOutResult>(std::make_unique<TValRef>(value, false),
                                      key ? std::make_unique<TValRef>(key, false) : nullptr);
}

std::unique_ptr<TOutResult> OwnedResult(std::unique_ptr<TCustomVal> value) {
  return std::make_unique<TOutResult>(std::make_unique<TValRef>(value.release(), true), nullptr);
}

std::unique_ptr<TCustomVal> NewResultInt(const TOutgoingFunc& func, const TFuncPnt& point, int64_t value) {
  // Exact where long double has a 64-bit mantissa. Where it is no wider than double, integers
  // beyond 2^53 are rounded: 9007199254740993 becomes 9007199254740992.
  return NewResultFloat(func, point, static_cast<long double>(value));
}

std::unique_ptr<TCustomVal> NewResultFloat(const TOutgoingFunc& func, const TFuncPnt& point, long double value) {
  std::unique_ptr<TCustomVal> view = func.NewResultValue(point);
  ResultAtom(*view).SetAsFloat(value);
  return view;
}

std::unique_ptr<TCustomVal> NewResultText(const TOutgoingFunc& func, const TFuncPnt& point, std::string_view value) {
  std::unique_ptr<TCustomVal> view = func.NewResultValue(point);
  ResultAtom(*view).SetText(value);
  return view;
}

std::unique_ptr<TCustomVal> NewResultLogic(const TOutgoingFunc& func, const TFuncPnt& point, bool value) {
  // Wraps a ready logic atom in a view of the result type instead of filling a view from
  // NewResultValue.
  return MakeAtomVal(func.GetResultType(point), TAtomLogic::CreateValue(value), 0);
}

std::unique_ptr<TCustomVal> NewResultEvent(const TOutgoingFunc& func, const TFuncPnt& point, double days) {
  return NewResultFloat(func, point, static_cast<long double>(days));
}

bool ViewLogic(const TCustomVal* view) {
  const auto* atomView = dynamic_cast<const TAtomVal*>(view);
  const TAtomValue* atom = TAtomVal::GetValue(atomView);
  if (const auto* logic = dynamic_cast<const TAtomLogic*>(atom)) return logic->GetValue();
  // An atom of another class counts as true when its number is not 0: 2.5 gives true, 0 gives
  // false. The data test comes first, so an empty atom is never asked for a number.
  return atom && TAtomValue::GetDataPtr(atom) && atom->AsFloat() != 0;
}

}  // namespace kx
