/*
 * Checks a new value against a formula written as text. CheckValue hands the value and the text to
 * TXValueFormula, whose PrepareItem turns operands into either the checked value or a constant of
 * the same atom class, and the logical result accepts or refuses. Messages go to a shared log that
 * exists between InitLimitFormulaUnit and DoneLimitFormulaUnit.
 */
#include "functionals/in_formula_limit.h"

#include <atomic>
#include <memory>
#include <string>

#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/string_tools.h"
#include "foundation/sys_log.h"
#include "objmodel/attrs.h"
#include "platform/collation.h"

namespace kx {

namespace {

// Null outside that span, and messages written then are dropped.
std::atomic<TSysLog*> gLimitFormulaLog{nullptr};

void WriteLimitFormulaLog(std::string_view text) {
  if (TSysLog* log = gLimitFormulaLog.load()) log->Write(text);
}

bool NamesCheckedValue(std::string_view text) {
  const std::string name = platform::LowerCase1251(Trim(text));
  return name == "x" || name == "?" || name == "self" || name == "value" || name == "val";
}

}  // namespace

void TXValueFormula::PrepareItem(TCustomFormulaItem& formulaItem) {
  auto* item = dynamic_cast<TXFormulaItem*>(&formulaItem);
  if (!item || item->IsOperator() || !CheckedValue) return;
  if (NamesCheckedValue(item->Text)) {
    item->IsSelf = 1;
    item->SetValue(TAtomValue::Clone(CheckedValue));
  } else {
    // A constant is read as the checked value's own class, so that with a number under check "10"
    // is compared as a number and not as text.
    std::unique_ptr<TAtomValue> value = CheckedValue->AtomClass().Create();
    if (!item->Text.empty()) value->SetText(item->Text);
    item->SetValue(std::move(value));
  }
  item->ValueClass = &CheckedValue->AtomClass();
}

void TInLimit_TextFormula::FillDecl(TFuncDecl& decl) const {
  TLimitIncomingFunc::FillDecl(decl);
  decl.Caption = "Текстовая формула"_cp;
  decl.ShortName = "Формула"_cp;
  decl.Description = "Проверка соответствия значения текстовой формуле"_cp;
  decl.Icon.clear();
  auto* in = dynamic_cast<TInFuncDecl*>(&decl);
  if (!in) return;
  in->ValueType = 2;
  in->KindMask = 168;
  in->Params.AddParam("Формула"_cp, "Текстовое представление Формулы"_cp, false, false).CanReverse = 0;
}

TType* TInLimit_TextFormula::GetParamType(int32_t, const TFuncPnt& point) const { return point.GetStringType(); }

bool TInLimit_TextFormula::CheckValue(TLimitValParams& rec) {
  const std::string text = Trim(TCustomVal::GetText(ReadParam(rec, 1).get()));
  if (text.empty()) return true;
  const TCustomVal* view = rec.Modifier ? rec.Modifier->GetNewValue() : nullptr;
  const auto* atomView = dynamic_cast<const TAtomVal*>(view);
  // A value without an atom gives the operands no kind to be read as; there is nothing to check.
  if (!atomView || !atomView->GetValue()) return true;
  TXValueFormula formula;
  // Set before the text, because PrepareItem leaves operands untouched while CheckedValue is null.
  formula.CheckedValue = atomView->GetValue();
  formula.SetText(text);
  const auto* result = dynamic_cast<const TAtomLogic*>(formula.GetResult());
  // A formula such as "x + 1" yields no logic value. That is an error in the formula, so it raises
  // instead of refusing the value.
  if (!result) {
    WriteLimitFormulaLog(std::string(kLimitFormulaNotLogic) + text);
    RaiseKxError(std::string(kLimitFormulaNotLogic) + text);
  }
  if (result->GetValue()) return true;
  TAttr* attr = rec.Point ? rec.Point->GetAttr() : nullptr;
  rec.ErrorText = Format(kLimitFormulaRefusalFmt, {attr ? attr->Name : std::string(), view->GetText(), text});
  return false;
}

void InitLimitFormulaUnit() {
  if (!gLimitFormulaLog.load()) gLimitFormulaLog = new TSysLog(std::string(kLimitFormulaChannel));
}

// The pointer is cleared before the log is deleted; a repeated call deletes null, which does
// nothing.
void DoneLimitFormulaUnit() { delete gLimitFormulaLog.exchange(nullptr); }

}  // namespace kx
