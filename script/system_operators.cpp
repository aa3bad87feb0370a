/*
 * Implements the arithmetic, comparison, logic and emptiness functions of the script language as
 * declaration objects and registers them in a context. A two-operand call runs from Execute, which
 * evaluates the operands, through Combine, which settles nil ones, to the class's own Operate,
 * which works on two atoms. CompileCall is the second route: it hands an operation code to
 * CompileBinary or CompileLogic. OperateNumbers repeats the operators on bare numbers without
 * atoms, so a change to an Operate rule for numbers has to be made there as well. The declarations
 * hold no state of a running call.
 */
#include "script/system_operators.h"

#include <cmath>
#include <cstdint>

#include "foundation/format.h"
#include "platform/codepage.h"
#include "script/script_kinds.h"
#include "script/system_code.h"
#include "values/date_atoms.h"
#include "values/path_atoms.h"

namespace kx {

namespace {

// The class objects are compared by address, so an atom matches only when its AtomClass() is
// exactly this one.
bool IsFloat(const TAtomValue& atom) { return &atom.AtomClass() == &TAtomFloat::Class; }
bool IsString(const TAtomValue& atom) { return &atom.AtomClass() == &TAtomString::Class; }
// The cast is unchecked: call it only after IsFloat or CheckNumbers has accepted the atom.
long double FloatOf(const TAtomValue& atom) { return static_cast<const TAtomFloat&>(atom).GetValue(); }

std::unique_ptr<TAtomValue> NewFloat(long double value) { return std::make_unique<TAtomFloat>(value); }
std::unique_ptr<TAtomValue> NewTextAtom(std::string text) { return std::make_unique<TAtomString>(text); }
// The text forms joined, refused before they are when the text would pass the size limit.
std::unique_ptr<TAtomValue> JoinedText(const TAtomValue& a, const TAtomValue& b) {
  const std::string first = a.GetText();
  const std::string second = b.GetText();
  CheckScriptTextSize(first.size() + second.size());
  return NewTextAtom(first + second);
}
std::unique_ptr<TAtomValue> NewLogic(bool value) { return std::make_unique<TAtomLogic>(value); }

// The atom moves into the new value, and the caller receives that value as a raw pointer to take
// over.
TValue* NewAtomResult(std::unique_ptr<TAtomValue> atom) { return new TValueAtom(std::move(atom)); }

// The format needs two %s places, filled with the text forms of A and B in that order. Being
// noreturn, it lets an Operate end with this call instead of a return.
[[noreturn]] void RaiseOperands(std::string_view fmt, const TAtomValue& a, const TAtomValue& b) {
  throw Exception(Format(fmt, {a.GetText(), b.GetText()}));
}

// Both operands numbers, else the function's message.
void CheckNumbers(std::string_view fmt, const TAtomValue& a, const TAtomValue& b) {
  // Nothing is converted here: a string that holds digits is no number, so "5" - 2 raises although
  // ADD would join the two.
  if (!IsFloat(a) || !IsFloat(b)) RaiseOperands(fmt, a, b);
}

// The number truncated toward zero as a 64-bit integer; outside the 64-bit range (or not a number)
// raises kModRangeText.
int64_t TruncatedInt64(long double x) {
  // 2^63 is a power of two and so exact as a floating-point number, while 2^63 - 1 may not be in a
  // narrower type. That is why the upper bound is exclusive and the lower one inclusive.
  constexpr long double kLimit = 9223372036854775808.0L;  // 2^63
  const long double t = std::trunc(x);
  // Written as a negated range test so that NaN, for which both comparisons are false, raises as
  // well. The test must come before the cast, which is undefined for values out of range. -2^63
  // passes, 2^63 raises.
  if (!(t >= -kLimit && t < kLimit)) throw Exception(std::string(kModRangeText));
  return static_cast<int64_t>(t);
}

// ---- two operands ----

class TFD_Add : public TFD_BinaryFunction {
  KX_CLASS(TFD_Add, TFD_BinaryFunction)

 public:
  TFD_Add() : TFD_BinaryFunction(TBinaryOperation::boAdd) { Declare("ADD", "Сумма A и B"_cp, {"A", "B"}); }
  // Result and parameters are declared as any atom, because ADD takes numbers, texts and dates and
  // the operands decide what comes out.
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetAnyAtomPhys(phys); }
  void GetParamPhys(int32_t, std::string_view, TValuePhys& phys) override { SetAnyAtomPhys(phys); }
  // The cases are tried in order and are not symmetric. Number plus number adds, and text with
  // text or with a number on either side joins. A date accepts only a number on its right, so 1 +
  // date raises. Any other pair joins only when the left operand is text: "x" + TRUE gives a text,
  // TRUE + "x" raises.
  std::unique_ptr<TAtomValue> Operate(const TAtomValue& a, const TAtomValue& b) override {
    if (IsFloat(a) && IsFloat(b)) return NewFloat(FloatOf(a) + FloatOf(b));
    if (IsString(a) && IsString(b)) return JoinedText(a, b);
    if ((IsString(a) && IsFloat(b)) || (IsFloat(a) && IsString(b))) return JoinedText(a, b);
    if (&a.AtomClass() == &TAtomDate::Class && IsFloat(b)) {
      // Only whole days count, cut toward zero: adding 1.7 moves the date by 1 day, adding -1.7 by
      // -1. The sum is formed in long double, so it cannot overflow a 32-bit integer before the
      // check below.
      const long double day = static_cast<const TAtomDate&>(a).GetValue() + std::trunc(FloatOf(b));
      // Guards the narrowing cast in the next step; the negated form refuses NaN too.
      if (!(day >= INT32_MIN && day <= INT32_MAX)) RaiseOperands(kText, a, b);
      return std::make_unique<TAtomDate>(static_cast<int32_t>(day));
    }
    // Reached with text on the left and neither text nor number on the right, for example a date
    // or a truth value.
    if (IsString(a)) return JoinedText(a, b);
    RaiseOperands(kText, a, b);
  }

 private:
  static constexpr std::string_view kText = "Невозможно суммировать переданные аргументы: \"%s\" и \"%s\""_cp;
};

// Common base of SUB, MUL, DIV and MOD: it declares numbers for the result and both parameters.
// Each Operate still checks the atoms it is given, since FloatOf does not.
class TFD_NumberFunction : public TFD_BinaryFunction {
  KX_CLASS(TFD_NumberFunction, TFD_BinaryFunction)

 public:
  using TFD_BinaryFunction::TFD_BinaryFunction;
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetFloatPhys(phys); }
  void GetParamPhys(int32_t, std::string_view, TValuePhys& phys) override { SetFloatPhys(phys); }
};

class TFD_Sub : public TFD_NumberFunction {
  KX_CLASS(TFD_Sub, TFD_NumberFunction)

 public:
  TFD_Sub() : TFD_NumberFunction(TBinaryOperation::boSub) { Declare("SUB", "Разность двух чисел A и B."_cp, {"A", "B"}); }
  std::unique_ptr<TAtomValue> Operate(const TAtomValue& a, const TAtomValue& b) override {
    CheckNumbers("Невозможно вычислить разность над переданными аргументами: \"%s\" и \"%s\""_cp, a, b);
    return NewFloat(FloatOf(a) - FloatOf(b));
  }
};

class TFD_Mul : public TFD_NumberFunction {
  KX_CLASS(TFD_Mul, TFD_NumberFunction)

 public:
  TFD_Mul() : TFD_NumberFunction(TBinaryOperation::boMul) { Declare("MUL", "Произведение двух чисел"_cp, {"A", "B"}); }
  std::unique_ptr<TAtomValue> Operate(const TAtomValue& a, const TAtomValue& b) override {
    CheckNumbers("Невозможно перемножить переданные аргументы: \"%s\" и \"%s\""_cp, a, b);
    return NewFloat(FloatOf(a) * FloatOf(b));
  }
};

// Shared by DIV and MOD, so a MOD with a wrong operand reports the division text.
inline constexpr std::string_view kDivText = "Невозможно разделить переданные аргументы: \"%s\" и \"%s\""_cp;

class TFD_Div : public TFD_NumberFunction {
  KX_CLASS(TFD_Div, TFD_NumberFunction)

 public:
  TFD_Div() : TFD_NumberFunction(TBinaryOperation::boDiv) { Declare("DIV", "Деление двух чисел"_cp, {"A", "B"}); }
  std::unique_ptr<TAtomValue> Operate(const TAtomValue& a, const TAtomValue& b) override {
    CheckNumbers(kDivText, a, b);
    // An exact test without the tolerance the comparisons use: a divisor of 1e-12 is accepted,
    // while 0 and negative zero raise.
    if (FloatOf(b) == 0) throw Exception(std::string(kDivByZeroText));
    return NewFloat(FloatOf(a) / FloatOf(b));
  }
};

class TFD_Mod : public TFD_NumberFunction {
  KX_CLASS(TFD_Mod, TFD_NumberFunction)

 public:
  TFD_Mod() : TFD_NumberFunction(TBinaryOperation::boMod) { Declare("MOD", "Остаток от деления чисел"_cp, {"A", "B"}); }
  std::unique_ptr<TAtomValue> Operate(const TAtomValue& a, const TAtomValue& b) override {
    CheckNumbers(kDivText, a, b);
    // Both operands lose their fraction before the remainder is taken: 7.9 MOD 2.9 is 7 % 2 = 1.
    // The result has the sign of A, so -7 MOD 3 is -1.
    const int64_t x = TruncatedInt64(FloatOf(a));
    const int64_t y = TruncatedInt64(FloatOf(b));
    // Tested after truncation, so a divisor such as 0.5 counts as zero and raises.
    if (y == 0) throw Exception(std::string(kDivByZeroText));
    if (x == INT64_MIN && y == -1) throw Exception(std::string(kModRangeText));  // the quotient overflows
    return NewFloat(static_cast<long double>(x % y));
  }
};

// ---- comparisons ----

class TFD_CompareCustom : public TFD_BinaryFunction {
  KX_CLASS(TFD_CompareCustom, TFD_BinaryFunction)

 public:
  using TFD_BinaryFunction::TFD_BinaryFunction;
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetLogicPhys(phys); }
  void GetParamPhys(int32_t, std::string_view, TValuePhys& phys) override { SetAnyAtomPhys(phys); }
  std::unique_ptr<TAtomValue> Operate(const TAtomValue& a, const TAtomValue& b) override {
    // Both atoms must have the same class, and nothing is converted: 1 = "1" raises. A nil operand
    // passes, because Combine has already replaced it with an atom of the other's class, so nil =
    // 0 compares two numbers.
    if (&a.AtomClass() != &b.AtomClass() || !Comparable(a.AtomClass()))
      throw Exception(Format("Невозможно сравнить переданные аргументы: [%s и %s] \"%s\" и \"%s\""_cp,
                             {a.ClassName(), b.ClassName(), a.GetText(), b.GetText()}));
    return NewLogic(Answer(TAtomValue::Compare(&a, &b)));
  }

 protected:
  // The truth for a comparison answer (0 less, 1 equal, 2 greater).
  virtual bool Answer(uint8_t comparison) const = 0;

 private:
  // A list of admitted classes: an atom class not named here is refused even against its own kind.
  // A new class must be added here before scripts can compare it.
  static bool Comparable(const TAtomClass& c) {
    return &c == &TAtomFloat::Class || &c == &TAtomString::Class || &c == &TAtomLogic::Class ||
           &c == &TAtomEvent::Class || &c == &TAtomDate::Class || &c == &TAtomTime::Class ||
           &c == &TAtomDataAddr::Class;
  }
};

// Test is an expression over c, the parameter of the generated Answer, so each use below has to
// spell that name.
#define KX_COMPARISON(Class, Operation, Name, Help, Test)                   \
  class Class : public TFD_CompareCustom {                                  \
    KX_CLASS(Class, TFD_CompareCustom)                                      \
   public:                                                                  \
    Class() : TFD_CompareCustom(Operation) { Declare(Name, Help, {"A", "B"}); } \
                                                                            \
   protected:                                                               \
    bool Answer(uint8_t c) const override { return Test; }                  \
  };

// The six tests form three opposite pairs over the answers 0, 1 and 2: for c == 0 NOTEQUAL, LESS
// and LESSEQUAL are true and the other three false. An answer outside that range would make all
// six false.
KX_COMPARISON(TFD_Equal, TBinaryOperation::boEqual, "EQUAL", "Равенство двух значений"_cp, c == 1)
KX_COMPARISON(TFD_NotEqual, TBinaryOperation::boNotEqual, "NOTEQUAL", "Неравенство двух значений"_cp, c == 0 || c == 2)
KX_COMPARISON(TFD_Less, TBinaryOperation::boLess, "LESS", "Значение A меньше B"_cp, c == 0)
KX_COMPARISON(TFD_LessEqual, TBinaryOperation::boLessEqual, "LESSEQUAL", "Значение A меньше или равно B"_cp, c == 0 || c == 1)
KX_COMPARISON(TFD_More, TBinaryOperation::boMore, "MORE", "Значение A больше B"_cp, c == 2)
KX_COMPARISON(TFD_MoreEqual, TBinaryOperation::boMoreEqual, "MOREEQUAL", "Значение A больше или равно B"_cp, c == 1 || c == 2)
#undef KX_COMPARISON

// ---- logic and sign ----

class TFD_LogicFunction : public TFunctionDecl {
  KX_CLASS(TFD_LogicFunction, TFunctionDecl)

 public:
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetLogicPhys(phys); }
  void GetParamPhys(int32_t, std::string_view, TValuePhys& phys) override { SetLogicPhys(phys); }

 protected:
  // Evaluates the parameter anew at each call, so a caller decides by calling or not calling it
  // whether the operand's expression runs at all.
  static bool Truth(TParams* params, std::string_view name, TContext* context) {
    TValueRef value(TParams::EvalParam(params, name, context));
    return ValueTruth(value.get());
  }
};

class TFD_Not : public TFD_LogicFunction {
  KX_CLASS(TFD_Not, TFD_LogicFunction)

 public:
  TFD_Not() { Declare("NOT", "Логическое \"НЕ\""_cp, {"VAL"}); }
  TValue* Execute(TContext* context, TParams* params) override {
    return NewAtomResult(NewLogic(!Truth(params, "VAL", context)));
  }
  std::unique_ptr<TCallCode> CompileCall(TValueFunction& call) override { return CompileLogic(call, TLogicOperation::loNot); }
};

class TFD_And : public TFD_LogicFunction {
  KX_CLASS(TFD_And, TFD_LogicFunction)

 public:
  TFD_And() { Declare("AND", "Логическое \"И\""_cp, {"A", "B"}); }
  TValue* Execute(TContext* context, TParams* params) override {
    // The C++ && does the skipping: with A false, the expression of B never runs, nor do its side
    // effects or errors. Reading both truths into variables first would break this.
    return NewAtomResult(NewLogic(Truth(params, "A", context) && Truth(params, "B", context)));
  }
  std::unique_ptr<TCallCode> CompileCall(TValueFunction& call) override { return CompileLogic(call, TLogicOperation::loAnd); }
};

class TFD_Or : public TFD_LogicFunction {
  KX_CLASS(TFD_Or, TFD_LogicFunction)

 public:
  TFD_Or() { Declare("OR", "Логическое \"ИЛИ\""_cp, {"A", "B"}); }
  TValue* Execute(TContext* context, TParams* params) override {
    // The mirror of AND: a true A settles the answer and B stays unevaluated.
    return NewAtomResult(NewLogic(Truth(params, "A", context) || Truth(params, "B", context)));
  }
  std::unique_ptr<TCallCode> CompileCall(TValueFunction& call) override { return CompileLogic(call, TLogicOperation::loOr); }
};

class TFD_Neg : public TFunctionDecl {
  KX_CLASS(TFD_Neg, TFunctionDecl)

 public:
  TFD_Neg() { Declare("NEG", "Отрицание (минус)"_cp, {"VAL"}); }
  TValue* Execute(TContext* context, TParams* params) override {
    // Subtracting from 0 instead of using unary minus keeps zero positive: 0 - 0 is +0, whereas
    // -0.0 would be a negative zero.
    return NewAtomResult(NewFloat(0 - GetParamFloat(params, context, "VAL")));
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetFloatPhys(phys); }
  void GetParamPhys(int32_t, std::string_view, TValuePhys& phys) override { SetFloatPhys(phys); }
  std::unique_ptr<TCallCode> CompileCall(TValueFunction& call) override { return CompileLogic(call, TLogicOperation::loNeg); }
};

// ---- tests ----

class TFD_IsNil : public TFunctionDecl {
  KX_CLASS(TFD_IsNil, TFunctionDecl)

 public:
  TFD_IsNil() { Declare("ISNIL", "Проверка на nil значения VALUE"_cp, {"VALUE"}); }
  TValue* Execute(TContext* context, TParams* params) override {
    TValueRef value(TParams::EvalParam(params, "VALUE", context));
    // Only the absence of a value counts as nil. An atomic value that holds no atom is still a
    // value, so the answer for it is false.
    return NewAtomResult(NewLogic(!value));
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetLogicPhys(phys); }
  void GetParamPhys(int32_t, std::string_view, TValuePhys& phys) override { SetAnyPhys(phys); }
  std::unique_ptr<TCallCode> CompileCall(TValueFunction& call) override { return CompileLogic(call, TLogicOperation::loIsNil); }
};

class TFD_IsEmpty : public TFunctionDecl {
  // Unlike ISNIL, this class overrides no CompileCall and has no operation code of its own.
  KX_CLASS(TFD_IsEmpty, TFunctionDecl)

 public:
  TFD_IsEmpty() {
    Declare("ISEMPTY",
            "Проверка на пустоту значения VALUE. Для чисел = 0, для строк - пустая строка, для списков - "
            "отсутствие элементов, для ссылок - пустой указатель."_cp,
            {"VALUE"});
  }
  TValue* Execute(TContext* context, TParams* params) override {
    TValueRef value(TParams::EvalParam(params, "VALUE", context));
    // Stays true when the value is nil, since none of the branches below then applies. A value
    // that is neither atomic nor a list raises instead of counting as empty.
    bool empty = true;
    if (auto* atomValue = dynamic_cast<TValueAtomCustom*>(value.get()))
      empty = TAtomValue::IsEmptyOrZero(atomValue->GetAtom());
    else if (auto* list = dynamic_cast<TValueListCustom*>(value.get()))
      empty = list->GetCount() == 0;
    else if (value)
      throw EScript(std::string("Ожидалось атомарное значение или список"_cp));
    return NewAtomResult(NewLogic(empty));
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetLogicPhys(phys); }
  void GetParamPhys(int32_t, std::string_view, TValuePhys& phys) override { SetAnyPhys(phys); }
};

}  // namespace

// A is evaluated before B, and B even when A is nil, so side effects in the operands keep their
// order. The two references hold the values until Combine, which only borrows them, has returned.
TValue* TFD_BinaryFunction::Execute(TContext* context, TParams* params) {
  TValueRef a(TParams::EvalParam(params, "A", context));
  TValueRef b(TParams::EvalParam(params, "B", context));
  return Combine(a.get(), b.get());
}

TValue* TFD_BinaryFunction::Combine(TValue* a, TValue* b) {
  if (a == nullptr && b == nullptr) return nullptr;
  // The atom may be null for a value that is present, so the atom pointer alone cannot tell a
  // missing operand from an unsupported one.
  const TAtomValue* atomA = AtomOfValue(a);
  const TAtomValue* atomB = AtomOfValue(b);
  if ((a && AsAtomValue(a) == nullptr) || (b && AsAtomValue(b) == nullptr))
    throw Exception(std::string("В операцию переданы неподдерживаемые операнды"_cp));
  // A missing operand (or an atomic value without an atom) reads as an empty atom of the other's class.
  std::unique_ptr<TAtomValue> standIn;
  if (atomA == nullptr && atomB == nullptr) return nullptr;
  if (atomA == nullptr) {
    standIn = atomB->AtomClass().Create();
    atomA = standIn.get();
  } else if (atomB == nullptr) {
    standIn = atomA->AtomClass().Create();
    atomB = standIn.get();
  }
  return NewAtomResult(Operate(*atomA, *atomB));
}

// The compiled call knows the operator only by operation_, so the code given to the constructor
// must match what the class's Operate does.
std::unique_ptr<TCallCode> TFD_BinaryFunction::CompileCall(TValueFunction& call) { return CompileBinary(call, operation_); }

namespace {

// The floating-point half of OperateNumbers. Operands are known to be numbers, so only zero
// divisors and the MOD range can raise.
TScriptResult OperateFloats(TBinaryOperation operation, long double a, long double b) {
  // Uses the answer codes of TAtomValue::Compare. SameFloat is asked first so that nearly equal
  // numbers give 1 before their order matters: for 1 and 1 + 1e-11, LESS is false and LESSEQUAL
  // true.
  auto compare = [&] { return SameFloat(a, b) ? 1 : (b >= a ? 0 : 2); };
  switch (operation) {
    case TBinaryOperation::boAdd: return TScriptResult::OfNumeric(a + b);
    case TBinaryOperation::boSub: return TScriptResult::OfNumeric(a - b);
    case TBinaryOperation::boMul: return TScriptResult::OfNumeric(a * b);
    case TBinaryOperation::boDiv:
      if (b == 0) throw Exception(std::string(kDivByZeroText));
      return TScriptResult::OfNumeric(a / b);
    // The same steps in the same order as TFD_Mod::Operate, so both routes raise the same error
    // for the same operands.
    case TBinaryOperation::boMod: {
      const int64_t x = TruncatedInt64(a);
      const int64_t y = TruncatedInt64(b);
      if (y == 0) throw Exception(std::string(kDivByZeroText));
      if (x == INT64_MIN && y == -1) throw Exception(std::string(kModRangeText));
      return TScriptResult::OfNumeric(static_cast<long double>(x % y));
    }
    case TBinaryOperation::boEqual: return TScriptResult::OfLogic(compare() == 1);
    case TBinaryOperation::boNotEqual: return TScriptResult::OfLogic(compare() != 1);
    case TBinaryOperation::boLess: return TScriptResult::OfLogic(compare() == 0);
    case TBinaryOperation::boLessEqual: return TScriptResult::OfLogic(compare() != 2);
    case TBinaryOperation::boMore: return TScriptResult::OfLogic(compare() == 2);
    case TBinaryOperation::boMoreEqual: return TScriptResult::OfLogic(compare() != 0);
  }
  // Not reached for the listed operations, each of which returns or throws above.
  return {};
}

}  // namespace

// Tries integers first. Within the switch, a break means that the integers cannot hold the result,
// and control goes on to OperateFloats at the end.
TScriptResult OperateNumbers(TBinaryOperation operation, const TScriptResult& a, const TScriptResult& b) {
  if (a.Kind() == TScriptResult::rkInteger && b.Kind() == TScriptResult::rkInteger) {
    const int64_t x = a.Integer();
    const int64_t y = b.Integer();
    int64_t r = 0;
    switch (operation) {
      case TBinaryOperation::boAdd:
        // Overflow is no error: the largest 64-bit integer plus 1 leaves the switch and is added
        // again as floating point.
        if (!__builtin_add_overflow(x, y, &r)) return TScriptResult::OfInteger(r);
        break;
      case TBinaryOperation::boSub:
        if (!__builtin_sub_overflow(x, y, &r)) return TScriptResult::OfInteger(r);
        break;
      case TBinaryOperation::boMul:
        // A zero from a negative factor is a negative zero as a float.
        if (!__builtin_mul_overflow(x, y, &r) && (r != 0 || (x >= 0 && y >= 0))) return TScriptResult::OfInteger(r);
        break;
      case TBinaryOperation::boDiv:
        // The order matters: the zero and INT64_MIN / -1 tests must precede x % y, which is
        // undefined for both. 6 / 3 stays the integer 2, 7 / 2 goes to the floats for 3.5, and a
        // zero divisor goes there to raise. 0 / -5 goes there too, as its quotient is a negative
        // zero.
        if (y != 0 && !(x == INT64_MIN && y == -1) && x % y == 0 && (x != 0 || y > 0))
          return TScriptResult::OfInteger(x / y);
        break;
      case TBinaryOperation::boMod:
        if (y == 0) throw Exception(std::string(kDivByZeroText));
        if (x == INT64_MIN && y == -1) throw Exception(std::string(kModRangeText));
        // Needs no care for negative zero: TFD_Mod also takes an integer remainder, so -6 MOD 3 is
        // a plain 0 on both routes.
        return TScriptResult::OfInteger(x % y);
      // Exact comparison agrees with the tolerant one, because different whole numbers are at
      // least 1 apart.
      case TBinaryOperation::boEqual: return TScriptResult::OfLogic(x == y);
      case TBinaryOperation::boNotEqual: return TScriptResult::OfLogic(x != y);
      case TBinaryOperation::boLess: return TScriptResult::OfLogic(x < y);
      case TBinaryOperation::boLessEqual: return TScriptResult::OfLogic(x <= y);
      case TBinaryOperation::boMore: return TScriptResult::OfLogic(x > y);
      case TBinaryOperation::boMoreEqual: return TScriptResult::OfLogic(x >= y);
    }
  }
  // Also serves pairs in which only one operand is an integer, through Number().
  return OperateFloats(operation, a.Number(), b.Number());
}

// Identifies the function by its class, not its name, so another declaration called ADD does not
// match. Null gives false.
bool IsSystemAdd(const TFunctionDecl* declaration) {
  return declaration != nullptr && &declaration->ClassType() == &TFD_Add::StaticClass();
}

bool IsSystemLogic(const TFunctionDecl* declaration, TLogicOperation operation) {
  if (declaration == nullptr) return false;
  const TClassInfo& declarationClass = declaration->ClassType();
  switch (operation) {
    case TLogicOperation::loNot: return &declarationClass == &TFD_Not::StaticClass();
    case TLogicOperation::loAnd: return &declarationClass == &TFD_And::StaticClass();
    case TLogicOperation::loOr: return &declarationClass == &TFD_Or::StaticClass();
    case TLogicOperation::loNeg: return &declarationClass == &TFD_Neg::StaticClass();
    // Other operations give false, including loIsNil, even though ISNIL is compiled through
    // CompileLogic like the four above.
    default: return false;
  }
}

void RegisterSystemOperators(TContext* context) {
  // All declarations are created before the first is registered. Each call makes a fresh set and
  // passes the raw pointers to RegisterFunction; nothing here deletes them. A new operator class
  // is unknown to scripts until it is added to this list.
  for (TFunctionDecl* declaration : std::initializer_list<TFunctionDecl*>{
           new TFD_Not, new TFD_Neg, new TFD_Add, new TFD_Sub, new TFD_Mul, new TFD_Div, new TFD_Mod, new TFD_And,
           new TFD_Or, new TFD_Equal, new TFD_NotEqual, new TFD_Less, new TFD_LessEqual, new TFD_More,
           new TFD_MoreEqual, new TFD_IsNil, new TFD_IsEmpty})
    TContext::RegisterFunction(context, declaration);
}

}  // namespace kx
