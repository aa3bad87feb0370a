#include "script/system_operators.h"

#include <cmath>
#include <cstdint>

#include "foundation/format.h"
#include "platform/codepage.h"
#include "script/script_kinds.h"
#include "script/script_system.h"
#include "values/date_atoms.h"
#include "values/path_atoms.h"

namespace kx {

namespace {

bool IsFloat(const TAtomValue& atom) { return &atom.AtomClass() == &TAtomFloat::Class; }
bool IsString(const TAtomValue& atom) { return &atom.AtomClass() == &TAtomString::Class; }
long double FloatOf(const TAtomValue& atom) { return static_cast<const TAtomFloat&>(atom).GetValue(); }

std::unique_ptr<TAtomValue> NewFloat(long double value) { return std::make_unique<TAtomFloat>(value); }
std::unique_ptr<TAtomValue> NewText(std::string text) { return std::make_unique<TAtomString>(text); }
std::unique_ptr<TAtomValue> NewLogic(bool value) { return std::make_unique<TAtomLogic>(value); }

TValue* NewAtomResult(std::unique_ptr<TAtomValue> atom) { return new TValueAtom(std::move(atom)); }

[[noreturn]] void RaiseOperands(std::string_view fmt, const TAtomValue& a, const TAtomValue& b) {
  throw Exception(Format(fmt, {a.GetText(), b.GetText()}));
}

// Both operands numbers, else the function's message.
void CheckNumbers(std::string_view fmt, const TAtomValue& a, const TAtomValue& b) {
  if (!IsFloat(a) || !IsFloat(b)) RaiseOperands(fmt, a, b);
}

// The number truncated toward zero as a 64-bit integer; outside the 64-bit range (or not a number)
// raises kModRangeText.
int64_t TruncatedInt64(long double x) {
  constexpr long double kLimit = 9223372036854775808.0L;  // 2^63
  const long double t = std::trunc(x);
  if (!(t >= -kLimit && t < kLimit)) throw Exception(std::string(kModRangeText));
  return static_cast<int64_t>(t);
}

// ---- two operands ----

class TFD_Add : public TFD_BinaryFunction {
  KX_CLASS(TFD_Add, TFD_BinaryFunction)

 public:
  TFD_Add() { Declare("ADD", "Сумма A и B"_cp, {"A", "B"}); }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetAnyAtomPhys(phys); }
  void GetParamPhys(int32_t, std::string_view, TValuePhys& phys) override { SetAnyAtomPhys(phys); }
  std::unique_ptr<TAtomValue> Operate(const TAtomValue& a, const TAtomValue& b) override {
    if (IsFloat(a) && IsFloat(b)) return NewFloat(FloatOf(a) + FloatOf(b));
    if (IsString(a) && IsString(b)) return NewText(a.GetText() + b.GetText());
    if ((IsString(a) && IsFloat(b)) || (IsFloat(a) && IsString(b))) return NewText(a.GetText() + b.GetText());
    if (&a.AtomClass() == &TAtomDate::Class && IsFloat(b)) {
      const long double day = static_cast<const TAtomDate&>(a).GetValue() + std::trunc(FloatOf(b));
      if (!(day >= INT32_MIN && day <= INT32_MAX)) RaiseOperands(kText, a, b);
      return std::make_unique<TAtomDate>(static_cast<int32_t>(day));
    }
    if (IsString(a)) return NewText(a.GetText() + b.GetText());
    RaiseOperands(kText, a, b);
  }

 private:
  static constexpr std::string_view kText = "Невозможно суммировать переданные аргументы: \"%s\" и \"%s\""_cp;
};

class TFD_NumberFunction : public TFD_BinaryFunction {
  KX_CLASS(TFD_NumberFunction, TFD_BinaryFunction)

 public:
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetFloatPhys(phys); }
  void GetParamPhys(int32_t, std::string_view, TValuePhys& phys) override { SetFloatPhys(phys); }
};

class TFD_Sub : public TFD_NumberFunction {
  KX_CLASS(TFD_Sub, TFD_NumberFunction)

 public:
  TFD_Sub() { Declare("SUB", "Разность двух чисел A и B."_cp, {"A", "B"}); }
  std::unique_ptr<TAtomValue> Operate(const TAtomValue& a, const TAtomValue& b) override {
    CheckNumbers("Невозможно вычислить разность над переданными аргументами: \"%s\" и \"%s\""_cp, a, b);
    return NewFloat(FloatOf(a) - FloatOf(b));
  }
};

class TFD_Mul : public TFD_NumberFunction {
  KX_CLASS(TFD_Mul, TFD_NumberFunction)

 public:
  TFD_Mul() { Declare("MUL", "Произведение двух чисел"_cp, {"A", "B"}); }
  std::unique_ptr<TAtomValue> Operate(const TAtomValue& a, const TAtomValue& b) override {
    CheckNumbers("Невозможно перемножить переданные аргументы: \"%s\" и \"%s\""_cp, a, b);
    return NewFloat(FloatOf(a) * FloatOf(b));
  }
};

inline constexpr std::string_view kDivText = "Невозможно разделить переданные аргументы: \"%s\" и \"%s\""_cp;

class TFD_Div : public TFD_NumberFunction {
  KX_CLASS(TFD_Div, TFD_NumberFunction)

 public:
  TFD_Div() { Declare("DIV", "Деление двух чисел"_cp, {"A", "B"}); }
  std::unique_ptr<TAtomValue> Operate(const TAtomValue& a, const TAtomValue& b) override {
    CheckNumbers(kDivText, a, b);
    if (FloatOf(b) == 0) throw Exception(std::string(kDivByZeroText));
    return NewFloat(FloatOf(a) / FloatOf(b));
  }
};

class TFD_Mod : public TFD_NumberFunction {
  KX_CLASS(TFD_Mod, TFD_NumberFunction)

 public:
  TFD_Mod() { Declare("MOD", "Остаток от деления чисел"_cp, {"A", "B"}); }
  std::unique_ptr<TAtomValue> Operate(const TAtomValue& a, const TAtomValue& b) override {
    CheckNumbers(kDivText, a, b);
    const int64_t x = TruncatedInt64(FloatOf(a));
    const int64_t y = TruncatedInt64(FloatOf(b));
    if (y == 0) throw Exception(std::string(kDivByZeroText));
    if (x == INT64_MIN && y == -1) throw Exception(std::string(kModRangeText));  // the quotient overflows
    return NewFloat(static_cast<long double>(x % y));
  }
};

// ---- comparisons ----

class TFD_CompareCustom : public TFD_BinaryFunction {
  KX_CLASS(TFD_CompareCustom, TFD_BinaryFunction)

 public:
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetLogicPhys(phys); }
  void GetParamPhys(int32_t, std::string_view, TValuePhys& phys) override { SetAnyAtomPhys(phys); }
  std::unique_ptr<TAtomValue> Operate(const TAtomValue& a, const TAtomValue& b) override {
    if (&a.AtomClass() != &b.AtomClass() || !Comparable(a.AtomClass()))
      throw Exception(Format("Невозможно сравнить переданные аргументы: [%s и %s] \"%s\" и \"%s\""_cp,
                             {a.ClassName(), b.ClassName(), a.GetText(), b.GetText()}));
    return NewLogic(Answer(TAtomValue::Compare(&a, &b)));
  }

 protected:
  // The truth for a comparison answer (0 less, 1 equal, 2 greater).
  virtual bool Answer(uint8_t comparison) const = 0;

 private:
  static bool Comparable(const TAtomClass& c) {
    return &c == &TAtomFloat::Class || &c == &TAtomString::Class || &c == &TAtomLogic::Class ||
           &c == &TAtomEvent::Class || &c == &TAtomDate::Class || &c == &TAtomTime::Class ||
           &c == &TAtomDataAddr::Class;
  }
};

#define KX_COMPARISON(Class, Name, Help, Test)                              \
  class Class : public TFD_CompareCustom {                                  \
    KX_CLASS(Class, TFD_CompareCustom)                                      \
   public:                                                                  \
    Class() { Declare(Name, Help, {"A", "B"}); }                            \
                                                                            \
   protected:                                                               \
    bool Answer(uint8_t c) const override { return Test; }                  \
  };

KX_COMPARISON(TFD_Equal, "EQUAL", "Равенство двух значений"_cp, c == 1)
KX_COMPARISON(TFD_NotEqual, "NOTEQUAL", "Неравенство двух значений"_cp, c == 0 || c == 2)
KX_COMPARISON(TFD_Less, "LESS", "Значение A меньше B"_cp, c == 0)
KX_COMPARISON(TFD_LessEqual, "LESSEQUAL", "Значение A меньше или равно B"_cp, c == 0 || c == 1)
KX_COMPARISON(TFD_More, "MORE", "Значение A больше B"_cp, c == 2)
KX_COMPARISON(TFD_MoreEqual, "MOREEQUAL", "Значение A больше или равно B"_cp, c == 1 || c == 2)
#undef KX_COMPARISON

// ---- logic and sign ----

class TFD_LogicFunction : public TFunctionDecl {
  KX_CLASS(TFD_LogicFunction, TFunctionDecl)

 public:
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetLogicPhys(phys); }
  void GetParamPhys(int32_t, std::string_view, TValuePhys& phys) override { SetLogicPhys(phys); }

 protected:
  static bool Truth(TParams* params, std::string_view name, TContext* context) {
    TValueRef value(TParams::EvalParam(params, name, context));
    return ScriptTruth(value.get());
  }
};

class TFD_Not : public TFD_LogicFunction {
  KX_CLASS(TFD_Not, TFD_LogicFunction)

 public:
  TFD_Not() { Declare("NOT", "Логическое \"НЕ\""_cp, {"VAL"}); }
  TValue* Execute(TContext* context, TParams* params) override {
    return NewAtomResult(NewLogic(!Truth(params, "VAL", context)));
  }
};

class TFD_And : public TFD_LogicFunction {
  KX_CLASS(TFD_And, TFD_LogicFunction)

 public:
  TFD_And() { Declare("AND", "Логическое \"И\""_cp, {"A", "B"}); }
  TValue* Execute(TContext* context, TParams* params) override {
    return NewAtomResult(NewLogic(Truth(params, "A", context) && Truth(params, "B", context)));
  }
};

class TFD_Or : public TFD_LogicFunction {
  KX_CLASS(TFD_Or, TFD_LogicFunction)

 public:
  TFD_Or() { Declare("OR", "Логическое \"ИЛИ\""_cp, {"A", "B"}); }
  TValue* Execute(TContext* context, TParams* params) override {
    return NewAtomResult(NewLogic(Truth(params, "A", context) || Truth(params, "B", context)));
  }
};

class TFD_Neg : public TFunctionDecl {
  KX_CLASS(TFD_Neg, TFunctionDecl)

 public:
  TFD_Neg() { Declare("NEG", "Отрицание (минус)"_cp, {"VAL"}); }
  TValue* Execute(TContext* context, TParams* params) override {
    return NewAtomResult(NewFloat(0 - GetParamFloat(params, context, "VAL")));
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetFloatPhys(phys); }
  void GetParamPhys(int32_t, std::string_view, TValuePhys& phys) override { SetFloatPhys(phys); }
};

// ---- tests ----

class TFD_IsNil : public TFunctionDecl {
  KX_CLASS(TFD_IsNil, TFunctionDecl)

 public:
  TFD_IsNil() { Declare("ISNIL", "Проверка на nil значения VALUE"_cp, {"VALUE"}); }
  TValue* Execute(TContext* context, TParams* params) override {
    TValueRef value(TParams::EvalParam(params, "VALUE", context));
    return NewAtomResult(NewLogic(!value));
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetLogicPhys(phys); }
  void GetParamPhys(int32_t, std::string_view, TValuePhys& phys) override { SetAnyPhys(phys); }
};

class TFD_IsEmpty : public TFunctionDecl {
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

TValue* TFD_BinaryFunction::Execute(TContext* context, TParams* params) {
  TValueRef a(TParams::EvalParam(params, "A", context));
  TValueRef b(TParams::EvalParam(params, "B", context));
  if (!a && !b) return nullptr;
  const TAtomValue* atomA = AtomOfValue(a.get());
  const TAtomValue* atomB = AtomOfValue(b.get());
  if ((a && AsAtomValue(a.get()) == nullptr) || (b && AsAtomValue(b.get()) == nullptr))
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

bool IsSystemAdd(const TFunctionDecl* declaration) {
  return declaration != nullptr && &declaration->ClassType() == &TFD_Add::StaticClass();
}

void RegisterSystemOperators(TContext* context) {
  for (TFunctionDecl* declaration : std::initializer_list<TFunctionDecl*>{
           new TFD_Not, new TFD_Neg, new TFD_Add, new TFD_Sub, new TFD_Mul, new TFD_Div, new TFD_Mod, new TFD_And,
           new TFD_Or, new TFD_Equal, new TFD_NotEqual, new TFD_Less, new TFD_LessEqual, new TFD_More,
           new TFD_MoreEqual, new TFD_IsNil, new TFD_IsEmpty})
    TContext::RegisterFunction(context, declaration);
}

}  // namespace kx
