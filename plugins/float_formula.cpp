/*
 * Computes a calculator text as a double. The inherited SetText builds a tree using the operators
 * registered by the constructor, and Evaluate works through it with EvaluateItem: operands convert
 * their text, operators combine the values stored in their two children. Children must therefore
 * be evaluated before their parent. Evaluation errors are raised as exceptions, which Calculate
 * turns into false.
 */
#include "plugins/float_formula.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "foundation/errors.h"

namespace kx {

namespace {

[[noreturn]] void RaiseFloatEvaluation() { RaiseKxError(kFormulaEvaluationError); }

double FiniteOrRaise(double value) {
  // Stops both overflow and NaN at the operation that produced them, so neither spreads up the
  // tree.
  if (!std::isfinite(value)) RaiseFloatEvaluation();
  return value;
}

}  // namespace

// Copies the accepted characters into plain, with a point as separator, and lets strtod convert
// them. With a comma as separator, " -1,5e3 " becomes "-1.5e3" and gives -1500.
bool ReadFloatOperand(std::string_view text, char decimalSeparator, double& value) {
  std::size_t i = 0, n = text.size();
  while (i < n && static_cast<unsigned char>(text[i]) <= ' ') ++i;
  while (n > i && static_cast<unsigned char>(text[n - 1]) <= ' ') --n;
  // The number in the "C" form for strtod, which the program never moves from the "C" locale.
  std::string plain;
  if (i < n && (text[i] == '+' || text[i] == '-')) plain += text[i++];
  int digits = 0;
  while (i < n && text[i] >= '0' && text[i] <= '9') plain += text[i++], ++digits;
  if (i < n && text[i] == decimalSeparator) {
    plain += '.';
    ++i;
    while (i < n && text[i] >= '0' && text[i] <= '9') plain += text[i++], ++digits;
  }
  // One digit on either side of the separator is enough: "5," and ",5" pass, while "," or a lone
  // sign fails.
  if (digits == 0) return false;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    plain += 'e';
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) plain += text[i++];
    int exponentDigits = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') plain += text[i++], ++exponentDigits;
    if (exponentDigits == 0) return false;
  }
  // Leftover characters refuse the text: "1,2,3" stops at its second separator.
  if (i != n) return false;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(plain.c_str(), &end);
  // An exponent too large, as in "1e999", converts to infinity and is refused.
  if (end != plain.c_str() + plain.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

TFloatFormula::TFloatFormula() {
  RegisterOperator("+%", kFormulaBinary, kFloatAddPercent, 2);
  RegisterOperator("-%", kFormulaBinary, kFloatSubPercent, 2);
  RegisterOperator("+", kFormulaBinary, kFormulaAdd, 0);
  RegisterOperator("-", kFormulaBinary, kFormulaSub, 0);
  RegisterOperator("*", kFormulaBinary, kFormulaMul, 1);
  RegisterOperator("/", kFormulaBinary, kFormulaDiv, 1);
  RegisterOperator("^", kFormulaBinary, kFloatPower, 2);
  RegisterOperator("%", kFormulaBinary, kFloatPercent, 2);
}

const TClassInfo& TFloatFormula::GetItemClass() const { return TFloatItem::StaticClass(); }

void TFloatFormula::EvaluateItem(TCustomFormulaItem& formulaItem) {
  auto* item = dynamic_cast<TFloatItem*>(&formulaItem);
  if (!item) RaiseFloatEvaluation();
  // An item without an operator entry is treated as an operand. An empty text, left where an
  // operand was expected, has no digits and raises.
  if (!item->IsOperator() || !item->Operator) {
    std::string text;
    GetOperandText(*item, text);
    if (!ReadFloatOperand(text, DecimalSeparator, item->Value)) RaiseFloatEvaluation();
    return;
  }
  auto* left = dynamic_cast<TFloatItem*>(item->Left.get());
  auto* right = dynamic_cast<TFloatItem*>(item->Right.get());
  if (!left || !right) RaiseFloatEvaluation();
  const double a = left->Value, b = right->Value;
  switch (item->Operator->Code) {
    case kFormulaAdd: item->Value = FiniteOrRaise(a + b); break;
    case kFormulaSub: item->Value = FiniteOrRaise(a - b); break;
    case kFormulaMul: item->Value = FiniteOrRaise(a * b); break;
    case kFormulaDiv:
      if (b == 0) RaiseFloatEvaluation();
      item->Value = FiniteOrRaise(a / b);
      break;
    case kFloatPower:
      // Negated so that NaN would be refused too; the logarithm below needs a positive base.
      if (!(a > 0)) RaiseFloatEvaluation();
      item->Value = FiniteOrRaise(std::exp(b * std::log(a)));
      break;
    case kFloatPercent: item->Value = FiniteOrRaise(a * b / 100); break;
    // For 200 and 10 this gives 200 + 200 * 10 / 100 = 220; the percentage is taken of the left
    // operand.
    case kFloatAddPercent: item->Value = FiniteOrRaise(a + a * b / 100); break;
    case kFloatSubPercent: item->Value = FiniteOrRaise(a - a * b / 100); break;
    default: RaiseFloatEvaluation();
  }
}

bool TFloatFormula::Calculate(std::string_view text, double& value) {
  try {
    SetText(text);
  } catch (const Exception&) {
    return false;
  }
  // SetText keeps the previous tree for a text that does not parse; that case returned above. A blank
  // text leaves no tree.
  if (!Root) return false;
  try {
    Evaluate();
  } catch (const Exception&) {
    return false;
  }
  const auto* root = dynamic_cast<const TFloatItem*>(Root.get());
  if (!root) return false;
  // The only write to value, reached after every step has succeeded.
  value = root->Value;
  return true;
}

}  // namespace kx
