/*
 * Assignments to an attribute that differ from the base assignment in how they treat a missing
 * value. Calculation comes down to keeping the old value or taking a new one, either directly or
 * through the base class. What decides is the impulse's phase, whether the attribute is already
 * filled, or whether a source is empty. Each FillDecl runs its base class's version first and then
 * adjusts the declaration that left behind.
 */
#include "functionals/in_assign_funcs.h"

#include "foundation/text.h"

namespace kx {

namespace {

// Null for a declaration that is not incoming or has no parameters yet; the FillDecl overrides
// then skip their parameter settings without an error.
TInParam* AssignMainParam(TFuncDecl& decl) {
  auto* in = dynamic_cast<TInFuncDecl*>(&decl);
  return in && in->Params.GetCount() >= 1 ? &in->Params.GetParam(1) : nullptr;
}

// An impulse that is missing or carries other data counts as wpUnset, so the callers fall back to
// keeping the old value.
uint8_t AssignPhase(TInExec& rec) {
  auto* data = dynamic_cast<TUREventIID*>(rec.GetInImpulse() ? rec.GetInImpulse()->Data : nullptr);
  return data ? data->EventCode : static_cast<uint8_t>(wpUnset);
}

// Without a single-value modifier the attribute counts as not filled.
bool AssignOldFilled(TInExec& rec) {
  TSingleModifier* modifier = rec.GetSingleModifier();
  const TCustomVal* old = modifier ? modifier->GetOldValue() : nullptr;
  return old && !old->IsEmpty();
}

}  // namespace

// ---- without emptying ----

void TInFunc_AnySimpleEqualWithoutUnset::FillDecl(TFuncDecl& decl) const {
  TInFunc_AnySimpleEqual::FillDecl(decl);
  decl.Caption = "Присвоение"_cp;
  decl.ShortName = "=[nil]";
  decl.Description = "Присвоение"_cp;
  if (TInParam* main = AssignMainParam(decl)) main->DesignFlagA = 1;
}

void TInFunc_AnySimpleEqualWithoutUnset::Calc_Again(TInExec& rec) {
  std::unique_ptr<TCustomVal> value = ReadParam(rec, 1);
  // Tests for a missing value object only: one that exists but is empty still goes to TakeValue.
  if (value)
    TakeValue(rec, value.get());
  else
    KeepOldValue(rec);
}

void TInFunc_AnySimpleEqualWithoutUnset::Calc_URData(TInExec& rec) {
  if (AssignPhase(rec) == wpUnset)
    KeepOldValue(rec);
  else
    TInFunc_AnySimpleEqual::Calc_URData(rec);
}

void TInFunc_AnySimpleEqualWithoutUnset::Calc_UREvent(TInExec& rec) {
  if (AssignPhase(rec) == wpUnset)
    KeepOldValue(rec);
  else
    TInFunc_AnySimpleEqual::Calc_UREvent(rec);
}

// ---- initialising assignment ----

void TInFunc_AtomBack::FillDecl(TFuncDecl& decl) const {
  TInFunc_AnySimpleEqualWithoutUnset::FillDecl(decl);
  decl.Caption = "Back [=* без опустошения инициализационное]"_cp;
  decl.ShortName = "Back";
  decl.Description = "Простое равно"_cp;
  if (TInParam* main = AssignMainParam(decl)) main->Multi = 1;
}

void TInFunc_AtomBack::Calc_Direct(TInExec& rec) {
  if (AssignOldFilled(rec)) return KeepOldValue(rec);
  auto* data = dynamic_cast<TDirectIID*>(rec.GetInImpulse() ? rec.GetInImpulse()->Data : nullptr);
  TakeValue(rec, data ? TValRef::GetVal(data->Third.get()) : nullptr);
}

void TInFunc_AtomBack::Calc_URData(TInExec& rec) {
  if (AssignOldFilled(rec)) return KeepOldValue(rec);
  auto* data = dynamic_cast<TURDataIID*>(rec.GetInImpulse() ? rec.GetInImpulse()->Data : nullptr);
  TakeValue(rec, data ? TValRef::GetVal(data->First()) : nullptr);
}

// ---- many sources, the last non-empty one ----

void TInFunc_AnyMultySimpleEqualWithClearing::FillDecl(TFuncDecl& decl) const {
  TInFunc_AnySimpleEqual::FillDecl(decl);
  // The "c" after the bracket is the Latin letter, as the system has always shown it.
  decl.Caption = "Присвоение (c опустошением, из множества источников)"_cp;
  decl.ShortName = "=[nil]*";
  decl.Description = "Позволяет строить множество источников данных. Реагирует на выемку значения по Unset. "_cp;
  if (TInParam* main = AssignMainParam(decl)) {
    main->Multi = 1;
    main->CanReverse = 0;
  }
}

void TInFunc_AnyMultySimpleEqualWithClearing::CalcParamValue(TParamValueRec& rec) {
  // Returning before the base class sees an empty source leaves the result of the earlier sources
  // standing: from 5, 7 and an empty source, 7 remains.
  if (!rec.SourceValue || rec.SourceValue->IsEmpty()) return;
  TInFunc_AnySimpleEqual::CalcParamValue(rec);
}

}  // namespace kx
