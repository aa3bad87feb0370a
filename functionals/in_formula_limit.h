#pragma once
// The text-formula limit: a new attribute value is checked against a formula (parameter 1) in which
// "x", "?", "self", "value" or "val" stand for the value and every other operand is read as a value of
// the same kind (its text as written, quotes included). The formula must give a logic value; false
// refuses the change with the attribute, the value and the formula named.
#include <cstdint>
#include <string_view>

#include "engine/incoming_funcs.h"
#include "functionals/text_formula.h"

namespace kx {

inline constexpr std::string_view kLimitFormulaChannel = "omLimitFunc_TextFormula";
inline constexpr std::string_view kLimitFormulaRefusalFmt =
    "Новое значение атрибута: %s, равное: %s не соответствует ограничению: %s"_cp;
inline constexpr std::string_view kLimitFormulaNotLogic = "Формула ограничения дает не логическое значение: "_cp;

// An operand of a limit formula; IsSelf when it names the checked value.
class TXFormulaItem : public TAtomValueItem {
  KX_CLASS(TXFormulaItem, TAtomValueItem)
 public:
  uint8_t IsSelf = 0;
};

// A formula over one checked value (not owned; set before the text).
class TXValueFormula : public TAtomValueFormula {
  KX_CLASS(TXValueFormula, TAtomValueFormula)
 public:
  const TClassInfo& GetItemClass() const override { return TXFormulaItem::StaticClass(); }
  // Operand items: a copy of the checked value for its names, else a new atom of its class read from
  // the operand's text (an empty text stays an empty atom); nothing without a checked value.
  void PrepareItem(TCustomFormulaItem& item) override;

  const TAtomValue* CheckedValue = nullptr;
};

class TInLimit_TextFormula : public TLimitIncomingFunc {
  KX_CLASS(TInLimit_TextFormula, TLimitIncomingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  // The standard string type.
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  // An empty formula, or a new value without an atom, passes; else the formula's logic result. A
  // formula that does not parse, or whose result is not logic, raises.
  bool CheckValue(TLimitValParams& rec) override;
  bool CheckCondition(TLimitCondParams&) override { return true; }
};

// The unit: its log channel "omLimitFunc_TextFormula".
void InitLimitFormulaUnit();
void DoneLimitFormulaUnit();

}  // namespace kx
