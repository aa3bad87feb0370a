/*
 * Gives scripts a GET and a SET over variables kept in a second context that the host attaches to
 * the script's own. Both functions first resolve that context through the caller's chain and raise
 * an error when it cannot be reached, so SetShMemContext has to run before either is called.
 * Values are stored in the same holders as script variables, and reference counts keep them alive
 * between scripts.
 */
#include "script/shmem_unit.h"

#include <string>

#include "objmodel/shared_obj.h"
#include "script/script_kinds.h"
#include "script/script_system.h"

namespace kx {

void SetShMemContext(TContext* ctx, TContext* shared) { ctx->SetObject(kShMemContextKey, new TRefObj(shared), true); }

namespace {

// Raises the same error whether the entry is absent, is not a TRefObj, or refers to something
// other than a context. The result is borrowed from the host, so callers must not free it.
TContext& SharedMemoryOf(TContext* context) {
  auto* reference = dynamic_cast<TRefObj*>(context->FindObject(kShMemContextKey));
  auto* shared = reference != nullptr ? dynamic_cast<TContext*>(reference->Object()) : nullptr;
  if (shared == nullptr) throw EScript(std::string(kNoShMemText));
  return *shared;
}

// A name such as TOTAL becomes the script-variable key "vars/TOTAL", so GET also sees variables
// the shared context holds already.
std::string ShMemVariableKey(std::string_view name) { return std::string(kVarsPrefix) + std::string(name); }

class TFD_Get : public TFunctionDecl {
  KX_CLASS(TFD_Get, TFunctionDecl)

 public:
  TFD_Get() { Declare("GET", "Получение значения по имени NAME из общей памяти."_cp, {"NAME"}); }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetAnyPhys(phys); }
  void GetParamPhys(int32_t, std::string_view, TValuePhys& phys) override { SetStringPhys(phys); }
  TValue* Execute(TContext* context, TParams* params) override {
    TContext& shared = SharedMemoryOf(context);
    const std::string name = GetParamStr(params, context, "NAME");
    auto* holder = dynamic_cast<TVarValueHolder*>(shared.FindObject(ShMemVariableKey(name)));
    // The holder keeps its own reference, so the caller needs a new one; an unknown name reads as
    // nil, not as an error.
    return holder != nullptr ? TValue::AddRef(holder->Value()) : nullptr;
  }
};

class TFD_Set : public TFunctionDecl {
  KX_CLASS(TFD_Set, TFunctionDecl)

 public:
  TFD_Set() { Declare("SET", "Размещение значения c именем NAME в общей памяти."_cp, {"NAME", "VALUE"}); }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetAnyPhys(phys); }
  void GetParamPhys(int32_t, std::string_view name, TValuePhys& phys) override {
    if (name == "NAME") SetStringPhys(phys);
    else SetAnyPhys(phys);
  }
  TValue* Execute(TContext* context, TParams* params) override {
    TContext& shared = SharedMemoryOf(context);
    // VALUE is evaluated before NAME; the TValueRef releases it if evaluating the name throws.
    TValueRef value(TParams::EvalParam(params, "VALUE", context));
    const std::string key = ShMemVariableKey(GetParamStr(params, context, "NAME"));
    // Where the name is already defined in the shared context's chain, else in the shared context.
    if (auto* holder = dynamic_cast<TVarValueHolder*>(shared.FindObject(key)))
      holder->SetValue(TValue::AddRef(value.get()));
    else
      shared.SetObject(key, new TVarValueHolder(TValue::AddRef(value.get())), true);
    // The holder took a reference of its own above, so the one from evaluation passes to the
    // caller and SET yields the stored value.
    return value.release();
  }
};

}  // namespace

void TFuncUnitShMem::RegisterFunctions(TContext* context) { RegisterFunctionsOf<TFD_Get, TFD_Set>(context); }

}  // namespace kx
