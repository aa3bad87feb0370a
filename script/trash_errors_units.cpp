#include "script/trash_errors_units.h"

#include <cmath>
#include <string>

#include "engine/session_context.h"
#include "foundation/sys_log.h"
#include "script/db_unit.h"
#include "script/script_kinds.h"
#include "script/script_system.h"

namespace kx {

namespace {

TSessionContext& TrashSession() {
  if (ThreadContext == nullptr) throw EScript(std::string(kNoDBSessionText));
  return *ThreadContext;
}

TValue* NewFloatValue(long double value) { return new TValueAtom(std::make_unique<TAtomFloat>(value)); }

class TFD_TrashObjCount : public TFunctionDecl {
  KX_CLASS(TFD_TrashObjCount, TFunctionDecl)

 public:
  TFD_TrashObjCount() { Declare("OBJCOUNT", "Количество объектов в корзине"_cp, {}); }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetFloatPhys(phys); }
  TValue* Execute(TContext*, TParams*) override { return NewFloatValue(TrashSession().TrashCount()); }
};

class TFD_TrashRelease : public TFunctionDecl {
  KX_CLASS(TFD_TrashRelease, TFunctionDecl)

 public:
  TFD_TrashRelease() { Declare("RELEASE", "Освободить Count объектов из корзины"_cp, {"COUNT"}); }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetFloatPhys(phys); }
  void GetParamPhys(int32_t, std::string_view, TValuePhys& phys) override { SetFloatPhys(phys); }
  TValue* Execute(TContext* context, TParams* params) override {
    const int32_t count = GetParamInt(params, context, "COUNT");
    if (count == 0) return NewFloatValue(0);
    return NewFloatValue(TrashSession().ReleaseTrash(count));
  }
};

class TFD_SkipWrite : public TFunctionDecl {
  KX_CLASS(TFD_SkipWrite, TFunctionDecl)

 public:
  TFD_SkipWrite() { Declare("SKIP", "Игнорировать ошибке в скриптовом блоке"_cp, {"BODY"}); }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetAnyPhys(phys); }
  void GetParamPhys(int32_t, std::string_view, TValuePhys& phys) override { SetAnyPhys(phys); }
  TValue* Execute(TContext* context, TParams* params) override {
    try {
      return TParams::EvalParam(params, "BODY", context);
    } catch (const EScriptHidden&) {
      throw;
    } catch (const Exception& e) {
      TSysLog::WriteTo(kErrorsChannel, std::string(kSkippedErrorText) + e.Message);
      return nullptr;
    }
  }
};

}  // namespace

void TFuncUnitDBTrash::RegisterFunctions(TContext* context) {
  RegisterFunctionsOf<TFD_TrashObjCount, TFD_TrashRelease>(context);
}

void TFuncUnitERRORS::RegisterFunctions(TContext* context) { TContext::RegisterFunction(context, new TFD_SkipWrite); }

}  // namespace kx
