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

#include "script_runtime/script_functions.h"
#include "script/system_code.h"

namespace kx {

inline constexpr std::string_view kDivByZeroText = "Деление на ноль"_cp;
inline constexpr std::string_view kModRangeText = "Остаток от деления вне диапазона 64-битных целых чисел"_cp;

enum class TBinaryOperation : uint8_t {
  boAdd, boSub, boMul, boDiv, boMod, boEqual, boNotEqual, boLess, boLessEqual, boMore, boMoreEqual
};

class TFD_BinaryFunction : public TFunctionDecl {
  KX_CLASS(TFD_BinaryFunction, TFunctionDecl)

 public:
  explicit TFD_BinaryFunction(TBinaryOperation operation = TBinaryOperation::boAdd) : operation_(operation) {}
  TValue* Execute(TContext* context, TParams* params) override;
  // The result of the two present atoms (of the same class when one was missing).
  virtual std::unique_ptr<TAtomValue> Operate(const TAtomValue& a, const TAtomValue& b) = 0;
  // The result of the two evaluated operands (steps after the evaluation): a new reference or nil.
  TValue* Combine(TValue* a, TValue* b);
  TBinaryOperation Operation() const { return operation_; }
  std::unique_ptr<TCallCode> CompileCall(TValueFunction& call) override;

 private:
  TBinaryOperation operation_;
};

// What Operate gives for two float atoms holding the two bare numbers: a number, or a truth for the
// comparisons; raises as Operate does. Whole numbers are combined as integers while the result is a
// whole number that fits 64 bits, which is then exactly the value the 80-bit float gives (a negative
// zero, which integers cannot hold, is left to the float); comparisons as TAtomFloat compares
// (numbers closer than 1e-10 are equal).
TScriptResult OperateNumbers(TBinaryOperation operation, const TScriptResult& a, const TScriptResult& b);
// The integers' part of OperateNumbers: false when the operation is left to it (a result that is no
// whole number of 64 bits, or an error).
inline bool OperateIntegers(TBinaryOperation operation, int64_t x, int64_t y, TScriptResult& result) {
  int64_t r = 0;
  switch (operation) {
    case TBinaryOperation::boAdd:
      if (__builtin_add_overflow(x, y, &r)) return false;
      result = TScriptResult::OfInteger(r);
      return true;
    case TBinaryOperation::boSub:
      if (__builtin_sub_overflow(x, y, &r)) return false;
      result = TScriptResult::OfInteger(r);
      return true;
    case TBinaryOperation::boMul:
      // A zero from a negative factor is a negative zero as a float.
      if (__builtin_mul_overflow(x, y, &r) || (r == 0 && (x < 0 || y < 0))) return false;
      result = TScriptResult::OfInteger(r);
      return true;
    case TBinaryOperation::boEqual: result = TScriptResult::OfLogic(x == y); return true;
    case TBinaryOperation::boNotEqual: result = TScriptResult::OfLogic(x != y); return true;
    case TBinaryOperation::boLess: result = TScriptResult::OfLogic(x < y); return true;
    case TBinaryOperation::boLessEqual: result = TScriptResult::OfLogic(x <= y); return true;
    case TBinaryOperation::boMore: result = TScriptResult::OfLogic(x > y); return true;
    case TBinaryOperation::boMoreEqual: result = TScriptResult::OfLogic(x >= y); return true;
    default: return false;
  }
}

// Is the declaration the unit's ADD, its VAR?
bool IsSystemAdd(const TFunctionDecl* declaration);
bool IsSystemVar(const TFunctionDecl* declaration);
// Is the declaration the unit's NOT, AND, OR or NEG, as the operation names?
bool IsSystemLogic(const TFunctionDecl* declaration, TLogicOperation operation);

// Registers the functions in their order (after the core functions of the unit).
void RegisterSystemOperators(TContext* context);

}  // namespace kx
