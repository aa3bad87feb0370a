/*
 * Keeps a logic attribute in step with its sources. A calculation entry unpacks the impulse, takes
 * the old result from the record's single-value modifier and passes both to an On... hook of the
 * concrete class. The hook either answers the new result or sets `again`; then Calc_Again reads
 * parameter 1, whose value CalcParamValue has folded source by source. Both paths end in
 * TakeLogic, which writes the modifier. The classes hold no fields, so the old result is the one
 * thing carried from one impulse to the next.
 */
#include "functionals/in_logic_funcs.h"

#include "foundation/errors.h"
#include "functionals/in_decl_tools.h"
#include "objmodel/types.h"

namespace kx {

namespace {

// Refuses a record without a single-value modifier, so callers can use the reference without a
// check of their own.
TSingleModifier& LogicSingle(TInExec& rec) {
  TSingleModifier* single = rec.GetSingleModifier();
  if (!single) RaiseAlgorithmError("логический функционал без модификатора значения"_cp);
  return *single;
}

void FillLogicMemberDecl(const TIncomingFunc& func, TFuncDecl& decl, std::string_view caption,
                         std::string_view paramName, const TInParamFlags& flags) {
  SetInDeclTexts(func, decl, caption, caption, "res>help", caption);
  AddInParam(decl, paramName, paramName, flags);
}

}  // namespace

// ---- TInFunc_LogicResultANDParams ----

void TInFunc_LogicResultANDParams::FillDecl(TFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  TInFuncDecl& in = AsInFuncDecl(decl);
  in.ValueType = kIdtLogic;
  // The same mask that GetParamKindMask answers for the parameters; the numeric functionals build
  // it from kKindEveryAttr, kKindSingle and kKindAtomic.
  in.KindMask = 168;
}

TType* TInFunc_LogicResultANDParams::GetParamType(int32_t n, const TFuncPnt& point) const {
  if (n != 1) RaiseCaseOutOfRange("Param");
  return point.GetLogicType();
}

bool TInFunc_LogicResultANDParams::LogicOf(const TCustomVal* view) { return GetValLogic(view, false); }

bool TInFunc_LogicResultANDParams::ReadLogic(TInExec& rec) {
  // With no source delivered the view is null and LogicOf turns it into false, so AND and OR give
  // false and NOT gives true.
  std::unique_ptr<TCustomVal> value = ReadParam(rec, 1);
  return LogicOf(value.get());
}

void TInFunc_LogicResultANDParams::TakeLogic(TInExec& rec, bool value) {
  LogicSingle(rec).SetNewValue(NewPointLogic(rec, value));
}

std::unique_ptr<TCustomVal> TInFunc_LogicResultANDParams::NewLogicParam(const TFuncPnt& point, bool value) {
  return std::make_unique<TAtomVal>(TAtomLogic::CreateValue(value), point.GetLogicType());
}

void TInFunc_LogicResultANDParams::Calc_Direct(TInExec& rec) {
  if (rec.GetParamIndex() != 1) RaiseCaseOutOfRange("Rec.InImpulse.ParamIndex");
  auto* data = dynamic_cast<TDirectIID*>(rec.GetInImpulse() ? rec.GetInImpulse()->Data : nullptr);
  if (!data) RaiseIfElseError("Data is ...");
  bool again = false;
  // Third is the source's value after the change. When the hook sets `again`, the result it
  // returned is dropped.
  const bool result = OnDirect(LogicOf(LogicSingle(rec).GetOldValue()), GetRefValLogic(data->Third.get()), again);
  again ? Calc_Again(rec) : TakeLogic(rec, result);
}

void TInFunc_LogicResultANDParams::Calc_URData(TInExec& rec) {
  auto* data = dynamic_cast<TURDataIID*>(rec.GetInImpulse() ? rec.GetInImpulse()->Data : nullptr);
  if (!data) RaiseIfElseError("Data is ...");
  const bool old = LogicOf(LogicSingle(rec).GetOldValue());
  const bool value = GetRefValLogic(data->First());
  bool again = false, result = false;
  switch (data->EventCode) {
    case wpReset: result = OnArrive(old, value, again); break;
    case wpUnset: result = OnLeave(old, value, again); break;
    default: RaiseCaseOutOfRange("D.Phase");
  }
  again ? Calc_Again(rec) : TakeLogic(rec, result);
}

// An event impulse brings no single value to judge, so the hooks decide from the old result alone.
void TInFunc_LogicResultANDParams::Calc_UREvent(TInExec& rec) {
  auto* data = dynamic_cast<TUREventIID*>(rec.GetInImpulse() ? rec.GetInImpulse()->Data : nullptr);
  if (!data) RaiseIfElseError("Data is ...");
  const bool old = LogicOf(LogicSingle(rec).GetOldValue());
  bool again = false, result = false;
  switch (data->EventCode) {
    case wpReset: result = OnEventArrive(old, again); break;
    case wpUnset: result = OnEventLeave(old, again); break;
    default: RaiseCaseOutOfRange("D.Phase");
  }
  again ? Calc_Again(rec) : TakeLogic(rec, result);
}

// ---- TInFunc_LogicNot ----

void TInFunc_LogicNot::FillDecl(TFuncDecl& decl) const {
  TInFunc_LogicResultANDParams::FillDecl(decl);
  FillLogicMemberDecl(*this, decl, "NOT", "not", {.DesignC = true});
}

// The negation is applied here and not in CalcParamValue, so the parameter itself keeps the
// source's own value.
void TInFunc_LogicNot::Calc_Again(TInExec& rec) { TakeLogic(rec, !ReadLogic(rec)); }

void TInFunc_LogicNot::CalcParamValue(TParamValueRec& rec) {
  rec.ParamValue = NewLogicParam(*rec.Point, LogicOf(rec.SourceValue));
}

// ---- TInFunc_LogicAND ----

void TInFunc_LogicAND::FillDecl(TFuncDecl& decl) const {
  TInFunc_LogicResultANDParams::FillDecl(decl);
  FillLogicMemberDecl(*this, decl, "AND", "and", {.Multi = true});
}

void TInFunc_LogicAND::Calc_Again(TInExec& rec) { TakeLogic(rec, ReadLogic(rec)); }

// The first source seeds the value instead of a constant true, which leaves a parameter without
// sources null. Sources true, false, true fold as true, false, false.
void TInFunc_LogicAND::CalcParamValue(TParamValueRec& rec) {
  const bool value = LogicOf(rec.SourceValue);
  if (!rec.ParamValue)
    rec.ParamValue = NewLogicParam(*rec.Point, value);
  else
    SetValLogic(rec.ParamValue.get(), LogicOf(rec.ParamValue.get()) && value);
}

// An old result of true means that every source was true, so the changed one decides alone. From
// false, a new true may have removed the last false, which takes a rescan; a new false changes
// nothing.
bool TInFunc_LogicAND::OnDirect(bool o, bool v, bool& again) const {
  if (o) return v;
  again = v;
  return false;
}

// A true arriving at an old false has to rescan, because that false may come from another source
// or from OnLeave, which answers false without looking at the rest.
bool TInFunc_LogicAND::OnArrive(bool o, bool v, bool& again) const {
  if (!v) return false;
  again = !o;
  return true;
}

// ---- TInFunc_LogicOR ----

void TInFunc_LogicOR::FillDecl(TFuncDecl& decl) const {
  TInFunc_LogicResultANDParams::FillDecl(decl);
  FillLogicMemberDecl(*this, decl, "OR", "or", {.Multi = true});
}

void TInFunc_LogicOR::Calc_Again(TInExec& rec) { TakeLogic(rec, ReadLogic(rec)); }

void TInFunc_LogicOR::CalcParamValue(TParamValueRec& rec) {
  const bool value = LogicOf(rec.SourceValue);
  if (!rec.ParamValue)
    rec.ParamValue = NewLogicParam(*rec.Point, value);
  else
    SetValLogic(rec.ParamValue.get(), LogicOf(rec.ParamValue.get()) || value);
}

// Mirror of AND: an old false means no source was true, so v decides. From true, a source turning
// false may have been the sole true one, so the others are read again.
bool TInFunc_LogicOR::OnDirect(bool o, bool v, bool& again) const {
  if (!o) return v;
  again = !v;
  return true;
}

bool TInFunc_LogicOR::OnArrive(bool o, bool v, bool& again) const {
  if (v) return true;
  again = o;
  return false;
}

// A leaving false cannot alter a disjunction, so the old result stands. A leaving true may have
// been the last one and forces the rescan.
bool TInFunc_LogicOR::OnLeave(bool o, bool v, bool& again) const {
  again = v;
  return o;
}

// An old true is kept without reading the arriving sources; an old false needs the full
// calculation.
bool TInFunc_LogicOR::OnEventArrive(bool o, bool& again) const {
  again = !o;
  return true;
}

}  // namespace kx
