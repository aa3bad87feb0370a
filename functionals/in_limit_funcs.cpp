/*
 * Implements limits that judge a change of an attribute and refuse it with a reason. FillDecl
 * publishes the parameters, GetParamType gives their types, and the checks read them through
 * ReadParam by the same 1-based numbers, so the three must be changed together. Checks built on
 * TLimitIncomingFunc fill ErrorText before they return false. Those built on TStdLimitIncomingFunc
 * only return the answer, and their own parameters start at 2, after the base's parameter 1. The
 * object prohibition also acts from BeforeModify, where it refuses by throwing.
 */
#include "functionals/in_limit_funcs.h"

#include <memory>
#include <string>

#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "engine/transact_error.h"
#include "engine/wave_point.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "functionals/in_simple_equal.h"
#include "objmodel/attrs.h"
#include "objmodel/types.h"
#include "values/path_atoms.h"

namespace kx {

namespace {

// Null when the declaration is not an incoming one; FillDecl then sets the texts but no value
// type, mask or parameters.
TInFuncDecl* LimitInDecl(TFuncDecl& decl) { return dynamic_cast<TInFuncDecl*>(&decl); }

// Must run after the base FillDecl, because it overwrites the texts set there and drops the icon.
void SetLimitDeclTexts(TFuncDecl& decl, std::string_view caption, std::string_view shortName,
                       std::string_view description) {
  decl.Caption = std::string(caption);
  decl.ShortName = std::string(shortName);
  decl.Description = std::string(description);
  decl.Icon.clear();
}

// The order of calls gives a parameter its number, which GetParamType and ReadParam rely on.
TInParam& AddLimitParam(TInFuncDecl& in, std::string_view name, std::string_view hint, bool multi, bool a, bool b,
                        bool c) {
  TInParam& param = in.Params.AddParam(name, hint, multi, false);
  param.DesignFlagA = a ? 1 : 0;
  param.DesignFlagB = b ? 1 : 0;
  param.DesignFlagC = c ? 1 : 0;
  return param;
}

// The atom of a value view; none for no view or a view that is not atomic.
const TAtomValue* LimitAtomOf(const TCustomVal* view) {
  const auto* atom = dynamic_cast<const TAtomVal*>(view);
  return atom ? atom->GetValue() : nullptr;
}

// Null without a modifier; the number checks then judge 0.
const TCustomVal* LimitNewValue(const TLimitValParams& rec) { return rec.Modifier ? rec.Modifier->GetNewValue() : nullptr; }

}  // namespace

// ---- a number >= 0 ----

void TInLimit_NumMoreEqualZero::FillDecl(TFuncDecl& decl) const {
  TLimitIncomingFunc::FillDecl(decl);
  SetLimitDeclTexts(decl, "Число > 0"_cp, "Число > 0"_cp, "Число > 0"_cp);
  if (TInFuncDecl* in = LimitInDecl(decl)) {
    in->ValueType = 15;
    in->KindMask = 168;
  }
}

bool TInLimit_NumMoreEqualZero::CheckValue(TLimitValParams& rec) {
  const long double x = GetValFloat(LimitNewValue(rec), 0);
  // Only a true comparison passes, so NaN is refused along with negative numbers: 0 passes, -0.5
  // does not.
  if (x >= 0) return true;
  rec.ErrorText = std::string(kMoreEqualZeroReason) + Format("%f", {x});
  return false;
}

// ---- a number in an interval ----

void TInLimit_NumInterval::FillDecl(TFuncDecl& decl) const {
  TLimitIncomingFunc::FillDecl(decl);
  SetLimitDeclTexts(decl, "Число в интервале"_cp, "Число в интервале"_cp, "Число в интервале"_cp);
  TInFuncDecl* in = LimitInDecl(decl);
  if (!in) return;
  in->ValueType = 15;
  in->KindMask = 168;
  AddLimitParam(*in, "минимум"_cp, "", false, true, true, true);
  AddLimitParam(*in, "максимум"_cp, "", false, true, true, true);
}

TType* TInLimit_NumInterval::GetParamType(int32_t, const TFuncPnt& point) const { return point.GetNumericRoot(); }

bool TInLimit_NumInterval::CheckValue(TLimitValParams& rec) {
  const long double v = GetValFloat(LimitNewValue(rec), 0);
  const long double lo = GetValFloat(ReadParam(rec, 1).get(), 0);
  const long double hi = GetValFloat(ReadParam(rec, 2).get(), 0);
  // Both bounds are included: with 10 and 20, the value 20 passes and 20.5 is refused. A missing
  // bound reads 0, so a minimum of 5 without a maximum lets no value through.
  if (lo <= v && v <= hi) return true;
  // The arguments follow the order of the format: minimum, maximum, then the value.
  rec.ErrorText = Format(kNumIntervalReasonFmt, {lo, hi, v});
  return false;
}

// ---- permission to change ----

void TInLimit_ChangePermission::FillDecl(TFuncDecl& decl) const {
  TLimitIncomingFunc::FillDecl(decl);
  SetLimitDeclTexts(decl, "Ограничение модификации значения"_cp, "Can Modify",
                    "Ограничение модификации значения"_cp);
  TInFuncDecl* in = LimitInDecl(decl);
  if (!in) return;
  in->ValueType = 1;
  in->KindMask = 188;
  AddLimitParam(*in, "Разрешение на модификацию"_cp, "По-умолчанию модификация разрешена"_cp, false, true, true,
                true);
  AddLimitParam(*in, "Строка для генерации ошибки"_cp, "Можно использовать много источников значения"_cp, true, true,
                true, true);
}

TType* TInLimit_ChangePermission::GetParamType(int32_t n, const TFuncPnt& point) const {
  switch (n) {
    case 1: return point.GetLogicType();
    case 2: return point.GetStringType();
    default: RaiseCaseOutOfRange("Param");
  }
}

// Only the message parameter gathers several sources; the permission keeps the base rule for
// choosing its value.
void TInLimit_ChangePermission::CalcParamValue(TParamValueRec& rec) {
  switch (rec.Param) {
    case 1: TLimitIncomingFunc::CalcParamValue(rec); return;
    case 2: JoinSourceTexts(rec); return;
    default: RaiseCaseOutOfRange("Rec.Param");
  }
}

bool TInLimit_ChangePermission::CheckValue(TLimitValParams& rec) {
  std::unique_ptr<TCustomVal> permission = ReadParam(rec, 1);
  // A missing or empty permission counts as granted, so the limit does nothing until a source says
  // false.
  if (!permission || GetValLogic(permission.get(), true)) return true;
  const TAtomValue* newAtom = LimitAtomOf(LimitNewValue(rec));
  const TAtomValue* oldAtom = LimitAtomOf(rec.Modifier ? rec.Modifier->GetOldValue() : nullptr);
  // Writing 5 over 5 passes even when changes are forbidden. Both atoms must exist, so filling an
  // empty value or clearing a filled one is refused. The class test comes first so that IsEqual
  // meets only atoms of one class.
  if (newAtom && oldAtom && TAtomValue::CheckSameClass(newAtom, oldAtom, false) && newAtom->IsEqual(oldAtom))
    return true;
  // The message is read only on refusal, so a passing change never evaluates parameter 2.
  rec.ErrorText = TCustomVal::GetText(ReadParam(rec, 2).get());
  return false;
}

// ---- comparison with a second value ----

void TInLimit_RelativeControl::FillDecl(TFuncDecl& decl) const {
  TStdLimitIncomingFunc::FillDecl(decl);
  SetLimitDeclTexts(decl, "контроль относительно другого значения"_cp, "контроль относительно другого значения"_cp,
                    "Поддерживаемые операции: =, >, >=, <, <=. Атрибут, на который устанавливается функционал - A, "
                    "Второе значение - В. Тогда выражение задается: А операция B. Ошибка генерируется, если "
                    "результат false."_cp);
  TInFuncDecl* in = LimitInDecl(decl);
  if (!in) return;
  in->ValueType = 1;
  in->KindMask = 188;
  AddLimitParam(*in, "Операция сравнения"_cp, "", false, true, true, true);
  AddLimitParam(*in, "Второе значение"_cp, "Значение В"_cp, false, true, false, true);
}

TType* TInLimit_RelativeControl::GetParamType(int32_t n, const TFuncPnt& point) const {
  switch (n) {
    case 2: return point.GetOperationType();
    case 3: return point.GetValueType();
    default: return TStdLimitIncomingFunc::GetParamType(n, point);
  }
}

// Shared by the value and condition checks, whose request types differ but both work with
// ReadParam. The checked value is the left operand: value 7, operation >= and second value 5 pass,
// while second value 9 refuses.
template <class Rec>
bool TInLimit_RelativeControl::Compares(Rec& rec, const TCustomVal* value) {
  std::unique_ptr<TCustomVal> operation = ReadParam(rec, 2);
  if (!operation) return true;
  uint8_t code = GetValOperation(operation.get(), 0);
  // doTransfer is not a comparison; it is replaced by equality before CompareWith sees the code.
  if (code == doTransfer) code = coEqual;
  std::unique_ptr<TCustomVal> second = ReadParam(rec, 3);
  const auto* b = dynamic_cast<const TAtomVal*>(second.get());
  if (!b || !b->GetValue()) return true;
  const auto* a = dynamic_cast<const TAtomVal*>(value);
  // `a` is null for a missing or non-atomic value, so this test must stay ahead of the dereference
  // below.
  if (TAtomVal::IsEmptyValue(a)) return true;
  return a->CompareWith(static_cast<TOperation>(code), *b);
}

bool TInLimit_RelativeControl::TestValue(TLimitValParams& rec) { return Compares(rec, LimitNewValue(rec)); }

// Here the value comes from the request itself, not from a modifier. Unlike the limits above, a
// change of the operation or of the second value is therefore really checked.
bool TInLimit_RelativeControl::TestCondition(TLimitCondParams& rec) { return Compares(rec, rec.Value); }

// ---- no change of the object ----

void TInLimit_FixObjectModify::FillDecl(TFuncDecl& decl) const {
  TStdLimitIncomingFunc::FillDecl(decl);
  SetLimitDeclTexts(decl, "Запрет модификации объекта"_cp, "Запрет модификации объекта"_cp,
                    "Запрещает редакцию/модификацию атрибутов объекта по условию. Значение атрибута true - "
                    "редакция разпрещена."_cp);
  TInFuncDecl* in = LimitInDecl(decl);
  if (!in) return;
  in->ValueType = 1;
  in->KindMask = 168;
  AddLimitParam(*in, "Активен ли контроль (false)"_cp, "", true, true, true, true);
}

TType* TInLimit_FixObjectModify::GetParamType(int32_t n, const TFuncPnt& point) const {
  if (n == 2) return point.GetLogicType();
  return TStdLimitIncomingFunc::GetParamType(n, point);
}

// Folds one source at a time into the value gathered so far. Sources true, false, true give true,
// then false, then false. A source without a value is skipped, and if none has a value the
// parameter stays unset, which BeforeModify reads as inactive control.
void TInLimit_FixObjectModify::CalcParamValue(TParamValueRec& rec) {
  if (rec.Param != 2) {
    TStdLimitIncomingFunc::CalcParamValue(rec);
    return;
  }
  if (!rec.SourceValue) return;
  const bool source = GetValLogic(rec.SourceValue, false);
  // The first source starts from true, the neutral element of the conjunction.
  const bool sofar = rec.ParamValue ? GetValLogic(rec.ParamValue.get(), false) : true;
  rec.ParamValue =
      std::make_unique<TAtomVal>(TAtomLogic::CreateValue(sofar && source), rec.Point ? rec.Point->GetLogicType() : nullptr);
}

// Two attributes meet here: `changed`, taken from the thread's current wave point, is about to be
// modified, while `point` belongs to the attribute that carries the limit. Each early return lets
// the change through.
void TInLimit_FixObjectModify::BeforeModify(TEventAttrBeforModifyParams& point) {
  TWavePnt* changing = ThreadContext ? ThreadContext->CurrentWavePoint : nullptr;
  TAttr* changed = changing ? changing->GetAttr() : nullptr;
  // A non-null `changed` also proves that ThreadContext is set, which the replay test below
  // depends on.
  if (!changed || changed->IDA == kIdaObject || changed->IDA == kIdaType) return;
  if (changed->AType && changed->AType->IsStructured() && changed->GetMethod() == 0) return;
  // An unset control reads as false, so the prohibition must be switched on explicitly.
  if (!GetValLogic(ReadInParam(*this, point, 2, kLimitFunc).get(), false)) return;
  std::string text = TCustomVal::GetText(ReadInParam(*this, point, 1, kLimitFunc).get());
  if (text.empty()) text = std::string(kObjectModifyForbidden);
  TStructVal* object = point.GetObject();
  TAttr* own = point.GetAttr();
  if (!object || !own) return;
  // The second condition: the limit's own attribute must hold true for this object and element. An
  // absent value reads false and allows the change.
  if (!GetValLogic(object->GetAttrVal(own->IDA, point.GetElem()).get(), false)) return;
  // In replay the function returns after logging, so the change goes ahead instead of being
  // refused.
  if (ThreadContext->ReexecMode) {
    WriteInFuncSimplestLog(std::string(kLimitIgnoredInReplay) + text);
    return;
  }
  // The error carries its own copy of the object's address, or null when the object is of another
  // class or has no address.
  auto* stored = dynamic_cast<TStructValEx*>(object);
  throw ETransactError(text, stored && stored->GetAddr() ? CloneAtomDataAddr(stored->GetAddr()) : nullptr, own,
                       point.GetElem(), true);
}

}  // namespace kx
