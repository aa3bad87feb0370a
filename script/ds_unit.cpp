/*
 * Lets a script act on the data source it runs for, which the host first has to store in the
 * context with SetScriptDataSource. Each function finds it again through GetScriptDataSource and
 * forwards to one operation of IScriptDataSource. Only SCRIPTEXEC takes parameters and hands back
 * a value; the others answer nil.
 */
#include "script/ds_unit.h"

#include <string>

#include "objmodel/shared_obj.h"
#include "script/script_kinds.h"

namespace kx {

// Takes a plain TObject and does not test for IScriptDataSource, so an unsuitable object is
// noticed only when a function looks it up.
void SetScriptDataSource(TContext* context, TObject* dataSource) {
  context->SetObject(kDataSourceKey, new TRefObj(dataSource), true);
}

// An absent entry, an entry that is not a TRefObj, an empty reference and an object without the
// interface each end as a null pointer, hence the single check.
IScriptDataSource& GetScriptDataSource(TContext* context) {
  auto* reference = dynamic_cast<TRefObj*>(context->FindObject(kDataSourceKey));
  auto* dataSource = reference != nullptr ? dynamic_cast<IScriptDataSource*>(reference->Object()) : nullptr;
  if (dataSource == nullptr) throw EInvalidCast(std::string(kInvalidCastText));
  return *dataSource;
}

namespace {

class TFD_ScriptExec : public TFunctionDecl {
  KX_CLASS(TFD_ScriptExec, TFunctionDecl)

 public:
  TFD_ScriptExec() {
    Declare("SCRIPTEXEC",
            "Исполнить скрипт SCRIPT на сервере. Параметр PARAM на сервере доступен в переменной $PARAM. "
            "Возвращает результат исполнения скрипта."_cp,
            {"SCRIPT", "PARAM"});
  }
  TValue* Execute(TContext* context, TParams* params) override {
    IScriptDataSource& dataSource = GetScriptDataSource(context);
    // PARAM is evaluated before SCRIPT, and the reference keeps its value alive while the data
    // source works with the bare pointer.
    TValueRef param(TParams::EvalParam(params, "PARAM", context));  // released after the call
    const std::string script = GetParamStr(params, context, "SCRIPT");
    try {
      return dataSource.EvaluateServerScript(script, param.get());
    } catch (EScript& e) {
      // An error of the server script carries a place in the server's text (when both halves run in
      // this process); the calling script's error is at this call instead.
      e.Position = 0;
      // Rethrows the same exception object, so its class and text survive and only the position
      // changes.
      throw;
    }
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetAnyPhys(phys); }
  void GetParamPhys(int32_t, std::string_view name, TValuePhys& phys) override {
    if (name == "SCRIPT")
      SetStringPhys(phys);
    else
      SetAnyPhys(phys);
  }
};

// The three functions without parameters or result: each calls one operation of the data source.
class TFD_Update : public TFunctionDecl {
  KX_CLASS(TFD_Update, TFunctionDecl)

 public:
  TFD_Update() { Declare("UPDATE", "Обновить данные источника данных. Ничего не возвращает."_cp, {}); }
  TValue* Execute(TContext* context, TParams*) override {
    GetScriptDataSource(context).RefreshSelection();
    return nullptr;
  }
};

class TFD_Close : public TFunctionDecl {
  KX_CLASS(TFD_Close, TFunctionDecl)

 public:
  TFD_Close() { Declare("CLOSE", "Закрывает DS вместе с формой."_cp, {}); }
  TValue* Execute(TContext* context, TParams*) override {
    // Nothing touches the data source after the signal, so its receivers may do what they need
    // with the form.
    GetScriptDataSource(context).SignalBeforeDestruction();
    return nullptr;
  }
};

class TFD_Apply : public TFunctionDecl {
  KX_CLASS(TFD_Apply, TFunctionDecl)

 public:
  TFD_Apply() { Declare("APPLY", "Применить. Ничего не возвращает."_cp, {}); }
  TValue* Execute(TContext* context, TParams*) override {
    GetScriptDataSource(context).ApplyModification();
    return nullptr;
  }
};

}  // namespace

void TFuncUnitDS::RegisterFunctions(TContext* context) {
  RegisterFunctionsOf<TFD_ScriptExec, TFD_Update, TFD_Close, TFD_Apply>(context);
}

}  // namespace kx
