/*
 * Turns the value of a single source into the attribute's new value. Each impulse handler works
 * from what the impulse carries, or reads parameter 1 when the value has to be fetched, and ends
 * in TakeValue or KeepOldValue, which write to the run's single modifier. TakeIfAllowed sits in
 * front of those two for values that arrive inside an impulse and checks them against the
 * attribute's domain. A run without a single modifier changes nothing.
 */
#include "functionals/in_simple_equal.h"

#include "engine/modify_wave.h"
#include "foundation/text.h"
#include "foundation/sys_log.h"
#include "objmodel/attrs.h"

namespace kx {

void WriteInFuncSimplestLog(std::string_view text) { TSysLog::WriteTo(kInFuncSimplestChannel, text); }

void TInFunc_AnySimpleEqual::FillDecl(TFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  decl.Caption = "Присвоение (с опустошением)"_cp;
  decl.ShortName = "=";
  decl.Icon = "func_equal";
  decl.Description = "Присвоение значения источника (с опустошением)"_cp;
  // The texts above suit any declaration; the type, mask and parameter exist only on an incoming
  // one, so another kind keeps just the texts.
  auto* in = dynamic_cast<TInFuncDecl*>(&decl);
  if (!in) return;
  in->ValueType = 1;
  in->KindMask = 172;
  TInParam& main = in->Params.AddParam("=", "простое равно"_cp, false, false);
  main.DesignFlagC = 1;
  main.CanReverse = 1;
  main.IterativeReverse = 1;
}

TType* TInFunc_AnySimpleEqual::GetParamType(int32_t, const TFuncPnt& point) const {
  return point.GetValueType();
}

void TInFunc_AnySimpleEqual::CalcParamValue(TParamValueRec& rec) {
  TAttr* attr = rec.Point ? rec.Point->GetAttr() : nullptr;
  if (attr && rec.SourceValue && IsValueInDomain(*attr, rec.SourceValue, true))
    rec.ParamValue = rec.SourceValue->Clone(true);
  else
    rec.ParamValue.reset();
}

std::unique_ptr<TCustomVal> TInFunc_AnySimpleEqual::ReverseParam(TReverseParamRec& rec) {
  return TCustomVal::Clone(rec.Modifier ? rec.Modifier->GetNewValue() : nullptr, true);
}

void TInFunc_AnySimpleEqual::TakeValue(TInExec& rec, const TCustomVal* view) {
  TSingleModifier* modifier = rec.GetSingleModifier();
  if (!modifier) return;
  // The modifier receives its own copy, so the view may die right after the call, as the temporary
  // from ReadParam in Calc_Again does.
  modifier->SetNewValue(view ? view->Clone(true) : NewPointValue(rec));
}

void TInFunc_AnySimpleEqual::KeepOldValue(TInExec& rec) {
  TSingleModifier* modifier = rec.GetSingleModifier();
  if (!modifier) return;
  modifier->SetNewValue(modifier->GetOldValue() ? modifier->GetOldValue()->Clone(true) : NewPointValue(rec));
}

void TInFunc_AnySimpleEqual::TakeIfAllowed(TInExec& rec, const TCustomVal* candidate) {
  TAttr* attr = rec.GetExecAttr();
  // Only a present candidate can be refused. A null one passes on to TakeValue and empties the
  // attribute.
  if (attr && candidate && !IsValueInDomain(*attr, candidate, true))
    KeepOldValue(rec);
  else
    TakeValue(rec, candidate);
}

void TInFunc_AnySimpleEqual::Calc_Again(TInExec& rec) {
  TakeValue(rec, ReadParam(rec, 1).get());
}

void TInFunc_AnySimpleEqual::Calc_Direct(TInExec& rec) {
  auto* data = dynamic_cast<TDirectIID*>(rec.GetInImpulse() ? rec.GetInImpulse()->Data : nullptr);
  TakeIfAllowed(rec, data ? TValRef::GetVal(data->Third.get()) : nullptr);
}

void TInFunc_AnySimpleEqual::Calc_URData(TInExec& rec) {
  auto* data = dynamic_cast<TURDataIID*>(rec.GetInImpulse() ? rec.GetInImpulse()->Data : nullptr);
  // An impulse without this data counts as wpUnset, so data is never null in the wpReset branch,
  // which dereferences it.
  const uint8_t phase = data ? data->EventCode : static_cast<uint8_t>(wpUnset);
  if (phase == wpReset)
    TakeIfAllowed(rec, TValRef::GetVal(data->First()));
  else if (phase == wpUnset)
    TakeValue(rec, nullptr);
  else
    KeepOldValue(rec);
}

void TInFunc_AnySimpleEqual::Calc_UREvent(TInExec& rec) {
  auto* data = dynamic_cast<TUREventIID*>(rec.GetInImpulse() ? rec.GetInImpulse()->Data : nullptr);
  const uint8_t phase = data ? data->EventCode : static_cast<uint8_t>(wpUnset);
  // Unlike Calc_URData, the event data supplies only the phase; the value is read from parameter
  // 1.
  if (phase == wpReset)
    TakeValue(rec, ReadParam(rec, 1).get());
  else if (phase == wpUnset)
    TakeValue(rec, nullptr);
  else
    KeepOldValue(rec);
}

}  // namespace kx
