#pragma once
// TFloatFormula: the calculator's formula. It parses with the text formula parser over the operator
// table below and evaluates over 8-byte floats. All operators are binary; the table is matched in this
// order, so "+%" and "-%" win over "+" and "-":
//
//   "+%" a + a*b/100   "-%" a - a*b/100   "+" a + b   "-" a - b   "*" a * b   "/" a / b
//   "^"  e^(b ln a), a > 0 only             "%" a*b/100
//
// with the priorities 2 ("+%", "-%", "^", "%"), 1 ("*", "/") and 0 ("+", "-"). There is no unary minus: a
// minus where an operand is expected leaves an empty operand, which fails conversion.
//
// An operand's text is read with the decimal separator of the formula (the system's "," unless set
// otherwise): blanks, digits with at most one separator, an optional exponent; nothing else. Division
// by zero, a base of "^" that is not positive and a result that is no finite number raise
// "Ошибка вычисления", as does an operand that is no number. A formula is used by one thread at a time.
#include <string>
#include <string_view>

#include "functionals/text_formula.h"

namespace kx {

inline constexpr int32_t kFloatAddPercent = 101, kFloatSubPercent = 102, kFloatPower = 103, kFloatPercent = 104;

// An item of a float formula: its value once evaluated.
class TFloatItem : public TCustomFormulaItem {
  KX_CLASS(TFloatItem, TCustomFormulaItem)
 public:
  double Value = 0;
};

class TFloatFormula : public TTextFormula {
  KX_CLASS(TFloatFormula, TTextFormula)
 public:
  TFloatFormula();

  // TFloatItem.
  const TClassInfo& GetItemClass() const override;
  // Operand items: their text read as a number; operator items: the table's result of the children.
  void EvaluateItem(TCustomFormulaItem& item) override;

  // Parses the text (see SetText) and evaluates it. False, with the value untouched, when the text does
  // not parse, is blank, or fails to evaluate.
  bool Calculate(std::string_view text, double& value);

  // The separator of the decimal part operands are read with.
  char DecimalSeparator = ',';
};

// The text as a number with the given decimal separator; false when it is none (see the header).
bool ReadFloatOperand(std::string_view text, char decimalSeparator, double& value);

}  // namespace kx
