#pragma once
// The data engine over a real object service (personal or enterprise) in a folder, for the tests of
// value views, the engine's crash writer and the view benchmarks: the transaction engine with the base
// data engine, the view declaration as its metadata and the engine's
// start-up units (view services, CreateAttrEmptyValue).
#include <functional>
#include <memory>
#include <string>

#include "engine/data_engine.h"
#include "engine/engine_library.h"
#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "engine/tests/registry_actions.h"
#include "engine/tests/store_unit.h"
#include "engine/tests/view_declaration.h"
#include "engine/transaction_engine.h"
#include "foundation/startup.h"
#include "objmodel/data_actions.h"
#include "objmodel/meta_obj.h"
#include "platform/tests/temp_folder.h"
#include "storage/enterprise_service.h"
#include "storage/personal_service.h"
#include "storage/service_factory.h"
#include "values/atoms.h"

namespace kx::testing {

enum class TServiceKind { Personal, Enterprise };

inline const char* ServiceKindName(TServiceKind kind) { return kind == TServiceKind::Personal ? "personal" : "enterprise"; }

// The enterprise service's parameters for tests: files under <folder>/kxs, small tables, no rollback points.
inline std::unique_ptr<TObjServParams> EnterpriseTestParams(const std::string& folder) {
  auto params = CreateObjServParams();
  params->WorkPath = folder + "/kxs/WorkArea";
  params->RollbackPath = folder + "/kxs/RollBack";
  params->CellTableSize = 20000;
  params->StateCount = 20;
  params->StateOpenWait = 2000;
  params->RollbackPointFrequency = 0;
  return params;
}

// The personal service keeps its files under the working folder ("sdb"); the enterprise service under
// <folder>/kxs.
inline std::unique_ptr<TCustomObjService> MakeObjService(TServiceKind kind, const std::string& folder) {
  if (kind == TServiceKind::Personal) return std::make_unique<TPersonalObjectService>(CreateObjServParams());
  return std::make_unique<TEnterpriseObjectService>(EnterpriseTestParams(folder));
}

// A data engine over a new enterprise service made by the service factory under <folder>/kxs, its
// metadata still to be set: the service the end-to-end and model-change checks run on.
inline std::unique_ptr<TTransactionEngine> MakeEnterpriseDataEngine(const std::string& folder) {
  return std::make_unique<TTransactionEngine>(std::make_unique<TDataEngine>(), nullptr, 0, nullptr, nullptr,
                                              CreateObjService(kEnterpriseServiceKind, EnterpriseTestParams(folder)));
}

// A transaction engine over a new service of the kind, with the declaration as its metadata (not owned).
inline std::unique_ptr<TTransactionEngine> MakeViewEngine(TServiceKind kind, const std::string& folder,
                                                          TDeclaration& declaration) {
  auto engine = std::make_unique<TTransactionEngine>(std::make_unique<TDataEngine>(), nullptr, 0, nullptr, nullptr,
                                                     MakeObjService(kind, folder));
  engine->SetMeta(new TMetaObj(&declaration, false), true);
  return engine;
}

// A started engine in a temporary folder of its own, for one test.
// An action that runs a test's work: data changes only through actions, and a session that journaled
// none is not applied.
class TWorkAction : public TCustomTransactionAction {
  KX_CLASS(TWorkAction, TCustomTransactionAction)

 public:
  TWorkAction() = default;
  explicit TWorkAction(std::function<void()> work) : work_(std::move(work)) {}
  void Execute() override { work_(); }
  void GetCaption(std::string& text) override { text = "work"; }
  void GetKindName(std::string& text) override { text = "work"; }
  bool RefersToObject() override { return false; }

 private:
  std::function<void()> work_;
};

// Runs the work as an action of a modify session of the engine that it commits (rolled back when the
// work raises).
inline void ModifyIn(TTransactionEngine& engine, const std::function<void()>& work, int32_t user = 7) {
  RegisterTestActionClasses({&TWorkAction::StaticClass()});
  engine.BeginModify(user);
  try {
    TWorkAction action(work);
    ThreadContext->ExecuteAction(action);
  } catch (...) {
    engine.EndModify(false);
    throw;
  }
  engine.EndModify(true);
}

// Runs the work inside a read session of the engine.
inline void ReadIn(TTransactionEngine& engine, const std::function<void()>& work, int32_t user = 0) {
  engine.BeginRead(user);
  try {
    work();
  } catch (...) {
    engine.EndRead();
    throw;
  }
  engine.EndRead();
}

// Ends a test engine: its open sessions dropped, its service stopped, the engine freed; nothing
// without one.
inline void CloseViewEngine(std::unique_ptr<TTransactionEngine>& engine) {
  if (!engine) return;
  engine->EmergencyClose();
  engine->ObjService->Stop(TServiceStop::Plain);
  engine.reset();
}

// Writes the atom as the view's value of the attribute (at the array element).
inline void WriteAtom(TStructValEx& view, int32_t ida, std::unique_ptr<TAtomValue> atom, int32_t element = 0) {
  TAtomVal value(std::move(atom), nullptr);
  view.WriteValue(ida, element, &value);
}
// A view of a new object of the type with its type value written, stored when its session commits.
inline std::unique_ptr<TStructValEx> NewObjectOfType(TType* type, uint32_t ido) {
  std::unique_ptr<TStructValEx> view = TStructValEx::CreateNewObject(type, ido);
  WriteAtom(*view, kIdaType, std::make_unique<TAtomFloat>(type->IDT));
  return view;
}

struct TViewSession {
  TempFolder tmp;
  TViewDeclaration declaration;
  TStartup startup;
  std::unique_ptr<TTransactionEngine> engine;

  explicit TViewSession(TServiceKind kind = TServiceKind::Personal) {
    RegisterEngineLibrary(startup);
    RegisterTestActionClasses({&TWorkAction::StaticClass()});
    engine = MakeViewEngine(kind, platform::Utf8ToCp1251(tmp.Path().string()), *declaration.Decl);
    engine->Start(false, false, true, false);
  }
  ~TViewSession() {
    CloseViewEngine(engine);
  }
  TViewSession(const TViewSession&) = delete;
  TViewSession& operator=(const TViewSession&) = delete;

  // Runs the work as an action of a modify session that it commits (rolled back when the work raises).
  void Modify(const std::function<void()>& work, int32_t user = 7) { ModifyIn(*engine, work, user); }
  // Runs the work inside a read session.
  void Read(const std::function<void()>& work, int32_t user = 0) { ReadIn(*engine, work, user); }
};

}  // namespace kx::testing
