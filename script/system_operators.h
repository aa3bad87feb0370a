#pragma once
// The SYSTEM unit's operators and tests: NOT, NEG, ADD, SUB, MUL, DIV, MOD, AND, OR, the six
// comparisons, ISNIL and ISEMPTY. The parser maps + - * / = <> < <= > >= AND OR NOT and unary minus onto
// them; MOD, ISNIL and ISEMPTY are called by name.
//
// The two-operand functions (TFD_BinaryFunction) evaluate A, then B; two nil operands give nil; a
// missing operand reads as an empty atom of the other's class (0, ""); lists are refused. Their
// failures ("Невозможно ...") are plain errors, so a script sees "Внутренняя ошибка скрипта" and the
// log holds the message. DIV and MOD by zero, and MOD of numbers outside the 64-bit integers (or of
// the smallest one by -1), raise a plain error too instead of giving inf or undefined results.
// AND and OR evaluate B only when A leaves the answer open.
#include <memory>

#include "script/runtime/script_functions.h"

namespace kx {

inline constexpr std::string_view kDivByZeroText = "Деление на ноль"_cp;
inline constexpr std::string_view kModRangeText = "Остаток от деления вне диапазона 64-битных целых чисел"_cp;

class TFD_BinaryFunction : public TFunctionDecl {
  KX_CLASS(TFD_BinaryFunction, TFunctionDecl)

 public:
  TValue* Execute(TContext* context, TParams* params) override;
  // The result of the two present atoms (of the same class when one was missing).
  virtual std::unique_ptr<TAtomValue> Operate(const TAtomValue& a, const TAtomValue& b) = 0;
};

// Is the declaration the unit's ADD?
bool IsSystemAdd(const TFunctionDecl* declaration);

// Registers the functions in their order (after the core functions of the unit).
void RegisterSystemOperators(TContext* context);

}  // namespace kx
