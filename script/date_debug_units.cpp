/*
 * Script functions that make date, time and event atoms from text, write a line to the system log
 * and hand out numbered values of the functional running the script. The date functions share one
 * base, which declares their parameter a string and names the atom class of the result. A
 * parameter function carries only its number; the record with the values is looked up in the
 * context chain at each call, so registering needs no record and only a call without one raises.
 */
#include "script/date_debug_units.h"

#include "foundation/sys_log.h"
#include "script_runtime/script_param_rec.h"
#include "script/script_kinds.h"
#include "values/date_atoms.h"
#include "values/date_engine.h"

namespace kx {

namespace {

// ---- DATE ----

class TFD_DateFunction : public TFunctionDecl {
  KX_CLASS(TFD_DateFunction, TFunctionDecl)

 public:
  void GetParamPhys(int32_t, std::string_view, TValuePhys& phys) override { SetStringPhys(phys); }

 protected:
  static void SetAtomPhys(TValuePhys& phys, const TClassInfo& atomClass) {
    SetValuePhys(phys, vpAtom, atomClass.Name());
  }
};

class TFD_StrToEvent : public TFD_DateFunction {
  KX_CLASS(TFD_StrToEvent, TFD_DateFunction)

 public:
  TFD_StrToEvent() { Declare("STRTOEVENT", "Преобразование строки STR в событие (дата и время)."_cp, {"STR"}); }
  TValue* Execute(TContext* context, TParams* params) override {
    // The event is built from an unpacked record, while the date and time functions below build
    // their atoms from a packed value.
    return new TValueAtom(TAtomEvent::CreateFromRecord(TextToEvent(GetParamStr(params, context, "STR"))));
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetAtomPhys(phys, TAtomEvent::StaticClass()); }
};

class TFD_StrToDate : public TFD_DateFunction {
  KX_CLASS(TFD_StrToDate, TFD_DateFunction)

 public:
  TFD_StrToDate() { Declare("STRTODATE", "Преобразование строки STR в дату."_cp, {"STR"}); }
  TValue* Execute(TContext* context, TParams* params) override {
    return new TValueAtom(TAtomDate::CreateFromPacked(TextToDate(GetParamStr(params, context, "STR"))));
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetAtomPhys(phys, TAtomDate::StaticClass()); }
};

class TFD_StrToTime : public TFD_DateFunction {
  KX_CLASS(TFD_StrToTime, TFD_DateFunction)

 public:
  TFD_StrToTime() { Declare("STRTOTIME", "Преобразование строки STR во время ."_cp, {"STR"}); }
  TValue* Execute(TContext* context, TParams* params) override {
    return new TValueAtom(TAtomTime::CreateFromPacked(TextToTime(GetParamStr(params, context, "STR"))));
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetAtomPhys(phys, TAtomTime::StaticClass()); }
};

// ---- DEBUG ----

// Declares no result kind, so it stands only where any kind is taken (a block item, a branch of IF, the
// body of FOREACH), never as the body of WHILE.
class TFD_SysLog : public TFunctionDecl {
  KX_CLASS(TFD_SysLog, TFunctionDecl)

 public:
  TFD_SysLog() {
    Declare("SYSLOG",
            "Вывести сообщение MSG в системный лог. Можно указать имя модуля MODULE, породившего это сообщение."_cp,
            {"MSG", "MODULE"});
  }
  TValue* Execute(TContext* context, TParams* params) override {
    std::string message = GetParamStr(params, context, "MSG");
    std::string module = GetParamStr(params, context, "MODULE");
    // An empty text is replaced here, so the log line has both a module and a message: SYSLOG("")
    // is written as "no module" and "no message".
    if (module.empty()) module = "no module";
    if (message.empty()) message = "no message";
    TSysLog::WriteTo(module, message);
    return nullptr;
  }
  // Only MSG is given the string kind; for MODULE the kind is left as the caller passed it.
  void GetParamPhys(int32_t, std::string_view name, TValuePhys& phys) override {
    if (name == "MSG") SetStringPhys(phys);
  }
};

// ---- OMPARAMS ----

class TFD_OMParamsParam : public TFunctionDecl {
  KX_CLASS(TFD_OMParamsParam, TFunctionDecl)

 public:
  // Declares no name and leaves the number 0; the functions the unit registers come from the
  // numbered constructor.
  TFD_OMParamsParam() = default;
  explicit TFD_OMParamsParam(int32_t number) : number_(number) {
    // ParamStr1 .. ParamLogic20, upper-cased as every function name.
    const char* kind = number <= 5 ? "PARAMSTR" : number <= 10 ? "PARAMNUM" : number <= 15 ? "PARAMDATE" : "PARAMLOGIC";
    Declare(std::string(kind) + std::to_string(number), "Параметр, передаваемый функционалу объектной модели."_cp, {});
  }
  TValue* Execute(TContext* context, TParams*) override {
    // The cast gives null both for a missing record and for an object of another class under the
    // key, and both raise the same error.
    auto* record = dynamic_cast<TScriptGetParamRec*>(context->FindObject(kOMGetParamsKey));
    if (record == nullptr) throw Exception(std::string(kNoOMParamsText));
    // Parameter 1 of the functional is the script text; the values follow it.
    std::unique_ptr<TAtomValue> atom = record->ComputeParam(number_ + 1);
    // ParamStr1 therefore computes parameter 2 and ParamLogic20 parameter 21. A parameter without
    // an atom gives the script nil.
    return atom ? new TValueAtom(std::move(atom)) : nullptr;
  }
  // The kind in the function's name is not enforced: the result is declared as any kind.
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetAnyPhys(phys); }

 private:
  int32_t number_ = 0;
};

}  // namespace

void TFuncUnitDate::RegisterFunctions(TContext* context) {
  RegisterFunctionsOf<TFD_StrToEvent, TFD_StrToDate, TFD_StrToTime>(context);
}

void TFuncUnitDebug::RegisterFunctions(TContext* context) { RegisterFunctionsOf<TFD_SysLog>(context); }

void TFuncUnitOMParamsString::RegisterFunctions(TContext* context) {
  // These functions need their number, so they are made one by one here. The bounds must agree
  // with the ranges in the constructor, where any number above 15 is named PARAMLOGIC.
  for (int32_t number = 1; number <= 20; ++number) TContext::RegisterFunction(context, new TFD_OMParamsParam(number));
}

}  // namespace kx
