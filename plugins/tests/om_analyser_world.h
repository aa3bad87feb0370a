#pragma once
// A model for the model analyser's tests and gallery page: a declaration with its engine (the personal
// service in the working folder) and metadata construction's constructor over it, both published to the
// analyser while the world lives; and the equality with a logic locker that the analyser warns about.
#include <memory>

#include "construction/constructor_params.h"
#include "construction/meta_constructor.h"
#include "engine/engine_library.h"
#include "engine/tests/view_session.h"
#include "engine/transaction_engine.h"
#include "foundation/startup.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/func_manager.h"
#include "objmodel/meta_obj.h"
#include "objmodel/tests/test_declaration.h"
#include "platform/file_io.h"
#include "plugins/om_analyser.h"

namespace kx::testing {

struct TAnalysedModel {
  TStartup startup;
  std::unique_ptr<TTransactionEngine> engine;
  std::unique_ptr<TMetaConstructor> constructor;
  TOMMetaConstructor* previousConstructor = nullptr;
  TTransactionEngine* previousEngine = nullptr;

  // With an engine given, that one (which stays the caller's) is published instead of a new one.
  explicit TAnalysedModel(TDeclaration& declaration, TTransactionEngine* given = nullptr) {
    TTransactionEngine* published = given;
    if (!given) {
      RegisterEngineLibrary(startup);
      RegisterTestActionClasses({&TWorkAction::StaticClass()});
      engine = MakeViewEngine(TServiceKind::Personal, platform::WorkingFolder(), declaration);
      engine->Start(false, false, true, false);
      published = engine.get();
    }
    constructor = std::make_unique<TMetaConstructor>(TMetaConstructorParams::CreateDefault());
    constructor->SetMetaRef(TMetaObjectRef::CreateWithDeclaration(&declaration, false, true));
    constructor->Alteration().InitCIDCounter();
    previousConstructor = SetMetaConstructor(constructor.get());
    previousEngine = SetOMAnalyserEngine(published);
  }
  ~TAnalysedModel() {
    SetOMAnalyserEngine(previousEngine);
    SetMetaConstructor(previousConstructor);
    constructor.reset();
    CloseViewEngine(engine);
  }
  TAnalysedModel(const TAnalysedModel&) = delete;
  TAnalysedModel& operator=(const TAnalysedModel&) = delete;
  // The analyser's current declaration (a rolled-back session replaces it).
  static TDeclaration& Decl() { return *OMAnalyserDeclaration(); }
};

// "Сотрудник.Должность" computes its value with the plain equality without unset through a new main
// incoming socket linked straight to socket 1 of "Персона.Имя", which carries the equality with a logic
// locker. The registry must hold the standard functionals. Answers the new socket.
inline kx::TSocket* AddLockerEquality(TTestDeclaration& td) {
  TFuncManager& registry = TFuncManager::Instance();
  TAttr* target = td.Employee->GetAttr(7);
  target->SetCalcFunc(registry.CreateFuncByName(kFuncKindIncoming, "TInFunc_AnySimpleEqualWithoutUnset").release());
  kx::TSocket* source = td.Person->GetAttr(5)->Sockets().GetSocket(1);
  source->SetOutFunc(registry.CreateFuncByName(kFuncKindOutgoing, "TOutFunc_EqualWithLogicLocker").release());
  kx::TSocket* socket = AddTestSocket(*target);
  socket->IDS = target->Sockets().GetCount();
  socket->Kind = skMain;
  socket->Vector = svIn;
  socket->GetS = source;
  return socket;
}

}  // namespace kx::testing
