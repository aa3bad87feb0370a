/*
 * Makes compiled regular expressions usable as script values. NEW compiles a text into a value,
 * EXEC runs that value's engine over a string, and MATCH reads a result from the same engine
 * afterwards. The link between EXEC and MATCH is the state inside the value, so both must be given
 * the same object; evaluating a value hands out that object and not a copy.
 */
#include "script/regexp_unit.h"

#include "foundation/format.h"
#include "script/script_kinds.h"

namespace kx {

// The text is kept beside the engine because Clone and GetInfoText need it. When compiling raises,
// no value comes into being.
TValueRegExp::TValueRegExp(std::string_view expression)
    : expression_(expression),
      engine_(std::make_unique<TRegExpr>(expression, TRegExpr::roDotAll | TRegExpr::roCyrillicRanges)) {}

std::string TValueRegExp::GetInfoText() const { return Format("RX=%s", {expression_}); }

// Recompiles instead of sharing the engine, so an EXEC on the copy leaves what MATCH reads from
// the original unchanged.
TValue* TValueRegExp::Clone() const { return new TValueRegExp(expression_); }

void TValueRegExp::GetPhys(TContext*, TValuePhys& phys) { SetValuePhys(phys, vpAtom, kRegExpTypeName); }

namespace {

void SetRegExpPhys(TValuePhys& phys) { SetValuePhys(phys, vpAtom, kRegExpTypeName); }

// REGEXP evaluated: it must be an expression value (the invalid-cast error otherwise).
TValueRegExp* RegExpParam(TParams* params, TContext* context, TValueRef& holder) {
  // The holder belongs to the caller and keeps the evaluated value alive; the bare pointer
  // returned below is valid only as long as that holder keeps its reference.
  holder.reset(TParams::EvalParam(params, "REGEXP", context));
  // A parameter that evaluates to nothing is refused like one of another class. This check is what
  // makes the static_cast below valid.
  if (!holder || !holder->InheritsFrom(TValueRegExp::StaticClass())) throw EInvalidCast(std::string(kInvalidCastText));
  return static_cast<TValueRegExp*>(holder.get());
}

class TFD_RXNew : public TFunctionDecl {
  KX_CLASS(TFD_RXNew, TFunctionDecl)

 public:
  TFD_RXNew() { Declare("NEW", "Создание нового рег. выражения из строки STR."_cp, {"STR"}); }
  TValue* Execute(TContext* context, TParams* params) override {
    // Each evaluation compiles afresh, so two NEW calls with the same STR give values with
    // separate run states.
    return new TValueRegExp(GetParamStr(params, context, "STR"));
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetRegExpPhys(phys); }
  void GetParamPhys(int32_t, std::string_view, TValuePhys& phys) override { SetStringPhys(phys); }
};

class TFD_RXExec : public TFunctionDecl {
  KX_CLASS(TFD_RXExec, TFunctionDecl)

 public:
  TFD_RXExec() {
    Declare("EXEC",
            "Исполнить регулярное выражение REGEXP над строкой STR. Возвращает логику, true - если выражение "
            "подошло."_cp,
            {"REGEXP", "STR"});
  }
  TValue* Execute(TContext* context, TParams* params) override {
    TValueRef holder;
    TValueRegExp* expression = RegExpParam(params, context, holder);
    // Evaluated before the run starts: even if computing STR runs the same expression, the state
    // left for MATCH is that of the run below.
    const std::string text = GetParamStr(params, context, "STR");
    return new TValueAtom(std::make_unique<TAtomLogic>(expression->Engine().Exec(text)));
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetLogicPhys(phys); }
  void GetParamPhys(int32_t, std::string_view name, TValuePhys& phys) override {
    if (name == "REGEXP") SetRegExpPhys(phys);
    else SetStringPhys(phys);
  }
};

class TFD_RXMatch : public TFunctionDecl {
  KX_CLASS(TFD_RXMatch, TFunctionDecl)

 public:
  TFD_RXMatch() { Declare("MATCH", "Взять NUM-результат выборки из регулярного выражения REGEXP."_cp, {"REGEXP", "NUM"}); }
  TValue* Execute(TContext* context, TParams* params) override {
    TValueRef holder;
    TValueRegExp* expression = RegExpParam(params, context, holder);
    // Rounded, not truncated: 1.5 asks for result 2. A NUM that evaluates to nothing asks for
    // result 0.
    const int32_t number = GetParamInt(params, context, "NUM");
    return new TValueAtom(std::make_unique<TAtomString>(expression->Engine().Match(number)));
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetStringPhys(phys); }
  void GetParamPhys(int32_t, std::string_view name, TValuePhys& phys) override {
    if (name == "REGEXP") SetRegExpPhys(phys);
    else SetFloatPhys(phys);
  }
};

}  // namespace

void TFuncUnitRegExp::RegisterFunctions(TContext* context) { RegisterFunctionsOf<TFD_RXNew, TFD_RXExec, TFD_RXMatch>(context); }

}  // namespace kx
