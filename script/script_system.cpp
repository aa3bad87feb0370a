#include "script/script_system.h"

#include "platform/codepage.h"
#include "platform/collation.h"
#include "script/script_kinds.h"
#include "script/system_operators.h"

namespace kx {

// ---- variables ----

void TVarValueHolder::SetValue(TValue* value) {
  TValue* old = value_;
  value_ = value;
  TValue::Release(old);
}

namespace {
std::string VarKey(std::string_view name) {
  std::string key(kVarsPrefix);
  key += name;
  return key;
}

// Stores a new reference to the value in the holder found, or in a new holder in `context`. Holders
// are updated in place, so a holder found once stays valid while its context lives.
void StoreVar(TContext* context, std::string_view name, TValue* value, bool local) {
  const std::string key = VarKey(name);
  TObject* found = local ? context->FindOwnObject(key) : context->FindObject(key);
  if (found != nullptr && &found->ClassType() == &TVarValueHolder::StaticClass()) {
    static_cast<TVarValueHolder*>(found)->SetValue(TValue::AddRef(value));
    return;
  }
  context->SetObject(key, new TVarValueHolder(TValue::AddRef(value)), local || found == nullptr);
}
}  // namespace

TValue* GetScriptVar(TContext* context, std::string_view name) {
  TObject* found = context->FindObject(VarKey(name));
  return found != nullptr && &found->ClassType() == &TVarValueHolder::StaticClass()
             ? static_cast<TVarValueHolder*>(found)->Value()
             : nullptr;
}

void SetScriptVar(TContext* context, std::string_view name, TValue* value, bool local) {
  StoreVar(context, name, value, local);
}

TValueListCustom* AsScriptList(TValue* value) {
  if (value == nullptr || !value->InheritsFrom(TValueListCustom::StaticClass()))
    throw Exception(std::string(kNotAListText));
  return static_cast<TValueListCustom*>(value);
}

bool ScriptTruth(const TValue* value) {
  if (value == nullptr) return false;
  const TAtomValue* atom = AtomOfValue(value);
  if (atom == nullptr || &atom->AtomClass() != &TAtomLogic::Class) throw EInvalidCast(std::string(kInvalidCastText));
  return static_cast<const TAtomLogic*>(atom)->GetValue();
}

namespace {

inline constexpr std::string_view kNoUnitManText = "В контексте не найден менеджер модулей"_cp;
inline constexpr std::string_view kNoLoopBodyText = "Не задано тело цикла (параметр FUNC)"_cp;

TValueListCustom* AsList(TValue* value) { return AsScriptList(value); }

// A context made for one run of a construct, freed when the run ends.
using TScopedContext = std::unique_ptr<TContext>;

// ---- unit import ----

// Adds the context of each unit named in the list as a parent of the context. The names are the
// parser's name atoms and are read as they are, not evaluated.
void UseUnits(TContext* context, TValue* names) {
  TValueListCustom* list = AsList(names);
  TFuncUnitMan* manager = TContext::GetUnitMan(context);
  if (manager == nullptr) throw Exception(std::string(kNoUnitManText));
  for (int32_t i = 0; i < list->GetCount(); ++i) {
    TValueRef item(list->GetItem(i));
    TContext* unitContext = manager->GetUnit(AtomText(item.get()))->GetContext();
    // Adding the parent that was added last changes no lookup; a USE run again in the same context (a
    // loop body) so does not pile up parents.
    if (!context->Parents().empty() && context->Parents().back() == unitContext) continue;
    context->AddParent(unitContext);
  }
}

class TFD_Use : public TFunctionDecl {
  KX_CLASS(TFD_Use, TFunctionDecl)

 public:
  TFD_Use() { Declare("__USE", "Использование списка LIST программных модулей."_cp, {"LIST"}); }
  TValue* Execute(TContext* context, TParams* params) override {
    TValueRef names(TParams::EvalParam(params, "LIST", context));
    UseUnits(context, names.get());
    return nullptr;
  }
  void GetParamPhys(int32_t, std::string_view, TValuePhys& phys) override { SetStringPhys(phys); }
  // The same import in the parse context, so that the rest of the text sees the units.
  void OnCallParsed(TContext* context, TParams* params) override { UseUnits(context, params->FindParam("LIST")); }
};

// ---- variables ----

// NAME evaluated, as text upper-cased (GetParamStr without its dynamic_cast: VAR runs for every "$x").
std::string UpperName(TParams* params, TContext* context) {
  TValueRef name(TParams::EvalParam(params, "NAME", context));
  if (!name) return {};
  if (AsAtomValue(name.get()) == nullptr) throw EInvalidCast(std::string(kInvalidCastText));
  const TAtomValue* atom = AtomOfValue(name.get());
  return atom ? platform::UpperCase1251(atom->GetText()) : std::string();
}

class TFD_NewVar : public TFunctionDecl {
  KX_CLASS(TFD_NewVar, TFunctionDecl)

 public:
  TFD_NewVar() {
    Declare("NEWVAR",
            "Объявление новой переменной в своем логическом блоке, переменной присваивается значение VALUE. "
            "Функция возвращает переданное значение VALUE."_cp,
            {"NAME", "VALUE"});
  }
  TValue* Execute(TContext* context, TParams* params) override {
    const std::string name = UpperName(params, context);
    TValueRef value(TParams::EvalParam(params, "VALUE", context));
    StoreVar(context, name, value.get(), true);
    return value.release();
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetAnyPhys(phys); }
  void GetParamPhys(int32_t, std::string_view name, TValuePhys& phys) override {
    if (name == "NAME") SetStringPhys(phys);
    else SetAnyPhys(phys);
  }
};

class TFD_Var : public TFunctionDecl {
  KX_CLASS(TFD_Var, TFunctionDecl)

 public:
  TFD_Var() { Declare("VAR", "Взять значение переменной."_cp, {"NAME"}); }
  TValue* Execute(TContext* context, TParams* params) override {
    TValue* value = GetScriptVar(context, UpperName(params, context));
    return value ? value->Evaluate(context) : nullptr;
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetAnyPhys(phys); }
  void GetParamPhys(int32_t, std::string_view, TValuePhys& phys) override { SetStringPhys(phys); }
};

// $t := $t + x on a text that only the variable holds: x is added to the text in place, with the result
// ADD would give (the text, then the text form of x), instead of copying the whole text each time.
// Nil when the assignment is not of that form; nothing is evaluated then.
TValue* AppendInPlace(TContext* context, TParams* params, std::string_view name);

class TFD_VarSet : public TFunctionDecl {
  KX_CLASS(TFD_VarSet, TFunctionDecl)

 public:
  TFD_VarSet() { Declare("VARSET", "Установить значение переменной."_cp, {"NAME", "VALUE"}); }
  TValue* Execute(TContext* context, TParams* params) override {
    const std::string name = UpperName(params, context);
    if (TValue* appended = AppendInPlace(context, params, name)) return appended;
    TValueRef value(TParams::EvalParam(params, "VALUE", context));
    StoreVar(context, name, value.get(), false);
    return value.release();
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetAnyPhys(phys); }
  void GetParamPhys(int32_t, std::string_view name, TValuePhys& phys) override {
    if (name == "NAME") SetStringPhys(phys);
    else SetAnyPhys(phys);
  }
};

bool IsCallOf(const TValue* value, std::string_view name) {
  return value != nullptr && &value->ClassType() == &TValueFunction::StaticClass() &&
         static_cast<const TValueFunction*>(value)->Name() == name;
}

// The variable's holder when it holds a text atom that nothing else holds.
TVarValueHolder* SoleTextHolder(TContext* context, std::string_view name) {
  TObject* found = context->FindObject(VarKey(name));
  if (found == nullptr || &found->ClassType() != &TVarValueHolder::StaticClass()) return nullptr;
  auto* holder = static_cast<TVarValueHolder*>(found);
  TValue* value = holder->Value();
  if (value == nullptr || value->RefCount() != 1 || value->Constant ||
      &value->ClassType() != &TValueAtom::StaticClass())
    return nullptr;
  const TAtomValue* atom = static_cast<TValueAtom*>(value)->GetAtom();
  return atom != nullptr && &atom->AtomClass() == &TAtomString::Class ? holder : nullptr;
}

TValue* AppendInPlace(TContext* context, TParams* params, std::string_view name) {
  TValue* value = params->FindParam("VALUE");
  if (!IsCallOf(value, "SYSTEM::ADD")) return nullptr;
  auto* sum = static_cast<TValueFunction*>(value);
  TValue* variable = sum->Params().FindParam("A");
  if (!IsCallOf(variable, "SYSTEM::VAR")) return nullptr;
  TValue* leftName = static_cast<TValueFunction*>(variable)->Params().FindParam("NAME");
  if (leftName == nullptr || &leftName->ClassType() != &TValueAtom::StaticClass() ||
      platform::UpperCase1251(AtomText(leftName)) != name)
    return nullptr;
  TVarValueHolder* holder = SoleTextHolder(context, name);
  if (holder == nullptr) return nullptr;
  const TFunctionDecl* var = static_cast<TValueFunction*>(variable)->FindDecl(context);
  if (!IsSystemAdd(sum->FindDecl(context)) || &var->ClassType() != &TFD_Var::StaticClass()) return nullptr;
  // From here on this is the ADD call: A is the text held now, B is evaluated once, and failures are
  // placed at the end of ADD as a failing call of ADD would place them.
  TValueRef left(TValue::AddRef(holder->Value()));
  TValueRef right;
  try {
    right.reset(TParams::EvalParam(&sum->Params(), "B", context));
    if (right && AsAtomValue(right.get()) == nullptr)
      throw Exception(std::string("В операцию переданы неподдерживаемые операнды"_cp));
  } catch (const EScriptHidden&) {
    throw;
  } catch (const EScript& e) {
    if (e.Position != 0) throw;
    throw EScript(e.Message, sum->EndPos);
  } catch (const Exception&) {
    throw EScript(std::string("Внутренняя ошибка скрипта"_cp), sum->EndPos);
  }
  const TAtomValue* tail = AtomOfValue(right.get());
  // B may have changed the variable: then the sum is a new text and the variable is set as usual.
  TObject* now = context->FindObject(VarKey(name));
  if (now != holder || holder->Value() != left.get() || left->RefCount() != 2) {
    std::string text = AtomText(left.get()) + (tail ? tail->GetText() : std::string());
    TValueRef result(new TValueAtom(std::make_unique<TAtomString>(text)));
    StoreVar(context, name, result.get(), false);
    return result.release();
  }
  if (tail != nullptr) static_cast<TAtomString*>(static_cast<TValueAtom*>(left.get())->Atom())->AppendValue(tail->GetText());
  return left.release();
}

// ---- blocks and loops ----

class TFD_Block : public TFunctionDecl {
  KX_CLASS(TFD_Block, TFunctionDecl)

 public:
  TFD_Block() {
    Declare("BLOCK",
            "Исполняет последовательно каждый элемент списка list, возвращает значение последнего элемента."_cp,
            {"LIST"});
  }
  TValue* Execute(TContext* context, TParams* params) override {
    TValueRef items(TParams::EvalParam(params, "LIST", context));
    if (!items) return nullptr;
    TValueListCustom* list = AsList(items.get());
    TScopedContext scope = std::make_unique<TContext>(context);
    TValueRef last;
    for (int32_t i = 0; i < list->GetCount(); ++i) {
      TValueRef item(list->GetItem(i));
      if (item) last.reset(item->Evaluate(scope.get()));
    }
    return last.release();
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetAnyPhys(phys); }
  void GetParamPhys(int32_t, std::string_view, TValuePhys& phys) override { SetAnyListPhys(phys); }
};

// The loop's own context with RESULT = nil in it; the holder of RESULT.
TVarValueHolder* StartLoopScope(TContext* scope) {
  auto* result = new TVarValueHolder();
  scope->SetObject(VarKey("RESULT"), result, true);
  return result;
}

// Runs the loop body once; false when it broke the loop.
bool RunLoopBody(TValue* body, TContext* scope) {
  try {
    TValueRef dropped(body->Evaluate(scope));
  } catch (const EScriptContinue&) {
  } catch (const EScriptBreak&) {
    return false;
  }
  return true;
}

class TFD_Foreach : public TFunctionDecl {
  KX_CLASS(TFD_Foreach, TFunctionDecl)

 public:
  TFD_Foreach() {
    Declare("__FOREACH",
            "Исполнить функцию func для каждого элемента списка list. В переменной $CUR находится значение "
            "текущего элемента. Возвращает значение переменной $RESULT. Функция Break прерывает исполнение "
            "цикла."_cp,
            {"LIST", "FUNC"});
  }
  TValue* Execute(TContext* context, TParams* params) override {
    TValue* body = params->FindParam("FUNC");
    if (body == nullptr) throw EScript(std::string(kNoLoopBodyText));
    TValueRef keepBody(TValue::AddRef(body));
    TScopedContext scope = std::make_unique<TContext>(context);
    TVarValueHolder* result = StartLoopScope(scope.get());
    TValueRef items(TParams::EvalParam(params, "LIST", scope.get()));
    if (items) {
      TValueListCustom* list = AsList(items.get());
      auto* current = new TVarValueHolder();
      scope->SetObject(VarKey("CUR"), current, true);
      for (int32_t i = 0; i < list->GetCount(); ++i) {
        TValueRef item(list->GetItem(i));
        current->SetValue(item ? item->Evaluate(scope.get()) : nullptr);
        if (!RunLoopBody(body, scope.get())) break;
      }
    }
    return TValue::AddRef(result->Value());
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetAnyPhys(phys); }
  void GetParamPhys(int32_t, std::string_view name, TValuePhys& phys) override {
    if (name == "LIST") SetAnyListPhys(phys);
    else SetPhysUnknown(phys);
  }
};

class TFD_While : public TFunctionDecl {
  KX_CLASS(TFD_While, TFunctionDecl)

 public:
  TFD_While() {
    Declare("__WHILE",
            "Цикл While. Исполняется, пока условние верно. Возвращает значение переменной $RESULT. Функция "
            "Break прерывает исполнение цикла."_cp,
            {"COND", "FUNC"});
  }
  TValue* Execute(TContext* context, TParams* params) override {
    TValue* body = params->FindParam("FUNC");
    if (body == nullptr) throw EScript(std::string(kNoLoopBodyText));
    TValueRef keepBody(TValue::AddRef(body));
    TValueRef condition(TValue::AddRef(params->FindParam("COND")));
    TScopedContext scope = std::make_unique<TContext>(context);
    TVarValueHolder* result = StartLoopScope(scope.get());
    while (condition) {
      TValueRef truth(condition->Evaluate(context));
      if (!ScriptTruth(truth.get())) break;
      if (!RunLoopBody(body, scope.get())) break;
    }
    return TValue::AddRef(result->Value());
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetAnyPhys(phys); }
  void GetParamPhys(int32_t, std::string_view name, TValuePhys& phys) override {
    if (name == "COND") SetLogicPhys(phys);
    else SetAnyPhys(phys);
  }
};

// ---- control flow ----

class TFD_Break : public TFunctionDecl {
  KX_CLASS(TFD_Break, TFunctionDecl)

 public:
  TFD_Break() { Declare("BREAK", "Прервать исполнение текущего блока."_cp, {}); }
  TValue* Execute(TContext*, TParams*) override { throw EScriptBreak(); }
};

class TFD_Continue : public TFunctionDecl {
  KX_CLASS(TFD_Continue, TFunctionDecl)

 public:
  TFD_Continue() { Declare("CONTINUE", "Переход на следующую итерацию цикла."_cp, {}); }
  TValue* Execute(TContext*, TParams*) override { throw EScriptContinue(); }
};

class TFD_Return : public TFunctionDecl {
  KX_CLASS(TFD_Return, TFunctionDecl)

 public:
  TFD_Return() { Declare("RETURN", "Выход из функции, или из программы с возвратом значения VAL."_cp, {"VAL"}); }
  TValue* Execute(TContext* context, TParams* params) override {
    throw EScriptReturn(TParams::EvalParam(params, "VAL", context));
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetAnyPhys(phys); }
  void GetParamPhys(int32_t, std::string_view, TValuePhys& phys) override { SetAnyPhys(phys); }
};

class TFD_Error : public TFunctionDecl {
  KX_CLASS(TFD_Error, TFunctionDecl)

 public:
  TFD_Error() { Declare("ERROR", "Генерация ошибки исполнения скрипта."_cp, {"MSG"}); }
  TValue* Execute(TContext* context, TParams* params) override {
    throw EScript(GetParamStr(params, context, "MSG"));
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetAnyPhys(phys); }
  void GetParamPhys(int32_t, std::string_view, TValuePhys& phys) override { SetStringPhys(phys); }
};

class TFD_If : public TFunctionDecl {
  KX_CLASS(TFD_If, TFunctionDecl)

 public:
  TFD_If() {
    Declare("__IF",
            "Выполнение по условию, если Logic - true возвращается ветка true, иначе возвращаяется ветка "
            "false."_cp,
            {"LOGIC", "TRUE", "FALSE"});
  }
  TValue* Execute(TContext* context, TParams* params) override {
    TValueRef logic(TParams::EvalParam(params, "LOGIC", context));
    return TParams::EvalParam(params, ScriptTruth(logic.get()) ? "TRUE" : "FALSE", context);
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetAnyPhys(phys); }
  void GetParamPhys(int32_t, std::string_view name, TValuePhys& phys) override {
    if (name == "LOGIC") SetLogicPhys(phys);
    else SetAnyPhys(phys);
  }
};

// ---- script-defined functions ----

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

class TFD_NewFunc : public TFunctionDecl {
  KX_CLASS(TFD_NewFunc, TFunctionDecl)

 public:
  TFD_NewFunc() { Declare("NEWFUNC", "Определение новой функции"_cp, {"NAME", "PARAMLIST", "FUNCLIST"}); }
  TValue* Execute(TContext* context, TParams* params) override {
    DeclareFunction(context, params, false);
    return nullptr;
  }
  void GetParamPhys(int32_t, std::string_view name, TValuePhys& phys) override {
    if (name == "NAME") SetStringPhys(phys);
    else if (name == "PARAMLIST") SetStringListPhys(phys);
    else if (name == "FUNCLIST") SetAnyListPhys(phys);
    else SetPhysUnknown(phys);
  }
  TContext* GetArgumentContext(TContext* context) override { return new TContext(context); }
  // Once the parameter names are known, the function (still without body) and its parameters are
  // declared in the argument context, so that the body may call both.
  void OnParamParsed(TContext* context, TParams* params, std::string_view name) override {
    if (name == "PARAMLIST") DeclareFunction(context, params, true);
  }
  void OnCallParsed(TContext* context, TParams* params) override { DeclareFunction(context, params, false); }

 private:
  static void DeclareFunction(TContext* context, TParams* params, bool withParamFunctions) {
    auto declaration = std::make_unique<TFunctionMacroDecl>(TValue::AddRef(params->FindParam("FUNCLIST")));
    declaration->Declare(AsciiUpper(GetParamStr(params, context, "NAME")), {}, {});
    TValueRef names(TParams::EvalParam(params, "PARAMLIST", context));
    if (names) {
      TValueListCustom* list = AsList(names.get());
      for (int32_t i = 0; i < list->GetCount(); ++i) {
        TValueRef item(list->GetItem(i));
        if (!item) continue;
        TValueRef name(item->Evaluate(context));
        const std::string paramName = AsciiUpper(AtomText(name.get()));
        declaration->AddParamName(paramName);
        if (withParamFunctions) TContext::RegisterFunction(context, new TFunctionParam(paramName, nullptr, context));
      }
    }
    TContext::RegisterFunction(context, declaration.release());
  }
};

}  // namespace

TFunctionMacroDecl::TFunctionMacroDecl(TValue* body) : body_(body) {}
TFunctionMacroDecl::~TFunctionMacroDecl() { TValue::Release(body_); }

TValue* TFunctionMacroDecl::Execute(TContext* context, TParams* params) {
  // The body may run the definition again and so free this declaration: what the run needs is taken
  // first, and nothing of the declaration is touched once the body runs.
  TValueRef body(TValue::AddRef(body_));
  TScopedContext scope = std::make_unique<TContext>(BoundContext());
  for (const std::string& name : ParamNames())
    TContext::RegisterFunction(scope.get(), new TFunctionParam(name, params ? params->FindParam(name) : nullptr, context));
  if (!body) return nullptr;
  TValueListCustom* items = AsList(body.get());
  TValueRef last;
  try {
    for (int32_t i = 0; i < items->GetCount(); ++i) {
      TValueRef item(items->GetItem(i));
      if (item) last.reset(item->Evaluate(scope.get()));
    }
  } catch (const EScriptReturn& e) {
    return TValue::AddRef(e.ReturnValue());
  } catch (const EScriptBreak&) {
    return nullptr;
  } catch (const EScriptContinue&) {
    return nullptr;
  }
  return last.release();
}

void TFunctionMacroDecl::GetResultPhys(TContext*, TParams*, TValuePhys& phys) { SetAnyPhys(phys); }
void TFunctionMacroDecl::GetParamPhys(int32_t, std::string_view, TValuePhys& phys) { SetAnyPhys(phys); }

TFunctionParam::TFunctionParam(std::string_view name, TValue* argument, TContext* callerContext)
    : argument_(TValue::AddRef(argument)), callerContext_(callerContext) {
  Declare(name, {}, {});
}

TFunctionParam::~TFunctionParam() { TValue::Release(argument_); }

TValue* TFunctionParam::Execute(TContext*, TParams*) {
  if (argument_ == nullptr) return nullptr;
  TValueRef argument(TValue::AddRef(argument_));  // kept while it runs, whatever happens to this parameter
  return argument->Evaluate(callerContext_);
}

void TFunctionParam::GetResultPhys(TContext* context, TParams*, TValuePhys& phys) {
  if (argument_ == nullptr) SetAnyPhys(phys);
  else argument_->GetPhys(callerContext_ ? callerContext_ : context, phys);
}

void TFuncUnitSystem::RegisterFunctions(TContext* context) {
  for (TFunctionDecl* declaration :
       std::initializer_list<TFunctionDecl*>{new TFD_Use, new TFD_NewVar, new TFD_Var, new TFD_VarSet, new TFD_Block,
                                             new TFD_Foreach, new TFD_While, new TFD_Break, new TFD_Continue,
                                             new TFD_Return, new TFD_Error, new TFD_If, new TFD_NewFunc})
    TContext::RegisterFunction(context, declaration);
  RegisterSystemOperators(context);
}

}  // namespace kx
