#pragma once
// The client application with the real sessions over the data engine: the data starter runs on a
// temporary store (the personal service in the test's working folder) with the test metadata
// constructor over the test declaration, which holds the users class; forms are answered by a test
// form plugin that builds a plain root entity for every request.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/data_starter.h"
#include "engine/engine_library.h"
#include "engine/data_engine.h"
#include "engine/om_users.h"
#include "engine/tests/engine_equalities.h"
#include "engine/tests/view_actions.h"
#include "engine/transaction.h"
#include "engine/transaction_engine.h"
#include "foundation/config.h"
#include "foundation/startup.h"
#include "objmodel/declaration.h"
#include "objmodel/func_manager.h"
#include "objmodel/meta_files.h"
#include "objmodel/meta_obj.h"
#include "objmodel/om_entities.h"
#include "objmodel/tests/test_constructor.h"
#include "objmodel/tests/test_declaration.h"
#include "scenario/client_session.h"
#include "scenario/core_transport.h"
#include "scenario/server_session.h"
#include "scenario/sc_common.h"
#include "scenario/tests/client_app_fixture.h"

namespace kx::testing {

inline constexpr int32_t kSessUsersNameIda = 5;  // "Имя" of "Персона"

// The declaration the data starter's metadata constructors are made over (the factory takes no state).
inline TDeclaration*& SessTestDeclaration() {
  static TDeclaration* declaration = nullptr;
  return declaration;
}

// A plain root entity, the stand-in for what the form plugins build.
class TSessTestFormEntity : public TCoreComponent {
  KX_CLASS(TSessTestFormEntity, TCoreComponent)
 public:
  using TCoreComponent::TCoreComponent;
};

// Answers every form-load request of the session (unless told to refuse) with a new root entity, or
// with what Build makes when a test installs it.
class TSessTestFormPlugin : public TCoreClientPlugin {
  KX_CLASS(TSessTestFormPlugin, TCoreClientPlugin)
 public:
  using TCoreClientPlugin::TCoreClientPlugin;
  void SessionStarted() override {
    auto* session = dynamic_cast<TClientSession*>(GetClientApplication()->GetClientSession());
    if (session) Connections()->Connect(session->OnLoadForm(), SignalMethod<&TSessTestFormPlugin::Load>(this));
  }
  void Load(platform::TComponent*, void* parameter) {
    auto* request = static_cast<TFormLoadParams*>(parameter);
    ++Requests;
    if (Refuse) return;
    request->ResultEntity = Build ? Build(*request) : new TSessTestFormEntity(nullptr);
  }
  static inline int Requests = 0;
  static inline bool Refuse = false;
  static inline std::function<TCoreComponent*(TFormLoadParams&)> Build;
};

// Starts between the engine and the server session: adds a global variable to the outward model, and
// on a base whose users are not listed yet makes "designer" and "user" with their passwords (listed
// once by the root), as an administrator would have.
class TSessTestServerPlugin : public TServerPlugin {
  KX_CLASS(TSessTestServerPlugin, TServerPlugin)
 public:
  using TServerPlugin::TServerPlugin;
  void Start() override {
    ++Starts;
    GetOMGlobal().AddVar(std::make_unique<TOMGlobalVar>());
    TTransactionEngine& engine = *GetTransactionEngine();
    LinkUsersList(*engine.GetDeclaration());
    engine.BeginRead(0);
    const bool listed = CheckUserLogin("user", "").Found;
    engine.EndRead();
    if (listed) return;
    engine.BeginModify(0);
    try {
      if (!SessionHoldsObject(kRootObjectId)) {
        TActionCreateNewObject root;
        root.IDT = SessionDataEngine().GetDeclaration()->Types().GetSuperclassType()->IDT;
        root.IDO = kRootObjectId;
        ThreadContext->ExecuteAction(root);
      }
      // Creating a user lists it in the root's users list.
      for (const auto& [name, password] : {std::pair<std::string, std::string>{"designer", "830517"}, {"user", ""}})
        CreateUser(name, password);
    } catch (...) {
      engine.EndModify(false);
      throw;
    }
    engine.EndModify(true);
  }
  // The relation between the users' super-object attribute and the root's list is linked when metadata
  // construction loads a declaration; the test constructor does not, so the loaded one is linked here.
  static void LinkUsersList(TDeclaration& declaration) {
    TType* users = declaration.Types().FindByGUID(kUsersTypeGUID);
    TAttr* list = declaration.Types().GetSuperclassType()->GetAttr(UsersListIda);
    TAttr* super = users ? users->GetSuperObjectAttr() : nullptr;
    if (!super || !list) RaiseKxError("the loaded declaration has no users list");
    list->Physic = PhysElementList2Outside;
    super->RelatedAttr = list;
    list->RelatedAttr = super;
  }
  static inline int Starts = 0;
  static inline int32_t UsersListIda = 0;
};

class SessionFixture : public ClientAppFixture {
 protected:
  void SetUp() override {
    ClientAppFixture::SetUp();
    Config("[object_service]\r\nPersonal=1\r\n");
    RegisterEngineLibrary(engineStartup);
    RegisterDataStarter(engineStartup);
    TFuncManager::Instance().RegisterStandardClasses();
    TFuncManager::Instance().BindClass(kFuncKindOutgoing, TOutFunc_AtomEqual::StaticClass());
    TFuncManager::Instance().BindClass(kFuncKindOutgoing, TOutFunc_ListEqual::StaticClass());
    MakeUsersClass();
    RegisterOMAddrClasses();
    SessTestDeclaration() = declaration.Decl.get();
    SetMetaConstructorFactory([]() -> TOMMetaConstructor* { return new TTestConstructor(SessTestDeclaration()); });
    previousTasks = SetDataVersionTasksRunner([this](TTransactionEngine&) { ++engineStarts; });
    PluginClasses().RegisterClasses({&TSessTestFormPlugin::StaticClass()});
    ServerPluginClassList().RegisterClasses({&TSessTestServerPlugin::StaticClass()});
    TSessTestFormPlugin::Requests = 0;
    TSessTestFormPlugin::Refuse = false;
    TSessTestFormPlugin::Build = nullptr;
    TSessTestServerPlugin::Starts = 0;
    WriteLocalMetadata();
  }
  void TearDown() override {
    app.reset();
    TSessTestFormPlugin::Build = nullptr;
    if (DataStarter() && DataStarter()->IsStarted()) DataStarter()->Stop();
    GetOMGlobal().Done();
    SetDataVersionTasksRunner(previousTasks);
    SetMetaConstructorFactory(nullptr);
    SetMetaConstructor(nullptr);
    SessTestDeclaration() = nullptr;
    TFuncManager::Instance().Clear();
    ClientAppFixture::TearDown();
  }

  // "Персона" becomes the users class: its name, password and desktop-list attributes, listed by the
  // root.
  void MakeUsersClass() {
    TDeclaration& d = *declaration.Decl;
    TType& users = *declaration.Person;
    users.GUID = std::string(kUsersTypeGUID);
    users.GetAttr(kSessUsersNameIda)->GUID = std::string(kUserNameAttrGUID);
    TAttr* password = AddTestAttr(users, "Пароль"_cp, d.Types().GetStringType());
    password->GUID = std::string(kUserPasswordAttrGUID);
    AddTestAttr(users, "Рабочие столы"_cp, d.Types().GetStringType())->GUID = std::string(kUserDesktopsAttrGUID);
    usersList = AddTestAttr(*d.Types().GetSuperclassType(), "Пользователи"_cp, &users);
    usersList->Physic = PhysElementList2Outside;
    TAttr* super = users.GetSuperObjectAttr();
    super->RelatedAttr = usersList;
    usersList->RelatedAttr = super;
    TSessTestServerPlugin::UsersListIda = usersList->IDA;
  }
  void WriteLocalMetadata() {
    std::filesystem::create_directories(tmp.Path() / "meta");
    declaration.Decl->MetaUID = "session-test";
    declaration.Decl->TaskUID = "task";
    TFileMetaDeclKeeper::SaveDeclarationToFile(*declaration.Decl, tmp.File("meta/" + std::string(kMetaLocalFile)));
  }

  // Starts the application's main window.
  void MakeInitializedApp() {
    MakeApp();
    app->Initialize();
  }
  TClientSession* ClientSession() const { return dynamic_cast<TClientSession*>(app->GetClientSession()); }
  TServerSession* ServerSession() const { return dynamic_cast<TServerSession*>(app->GetServerSession()); }
  bool Endpoint(std::string_view name) const { return app->GetTransport()->FindHandler(name) != nullptr; }
  std::string StartError(const TUserLoginInfo& login, bool local = true) {
    try {
      app->StartSession(local, login);
    } catch (const std::exception& e) {
      return platform::Cp1251ToUtf8(e.what());
    }
    return "";
  }
  static TUserLoginInfo Designer(std::string password = "830517") { return {"designer", std::move(password), 2}; }

  TStartup engineStartup;
  TTestDeclaration declaration;
  TAttr* usersList = nullptr;
  int engineStarts = 0;
  TDataVersionTasksRunner previousTasks;
  std::optional<TScopedClientSessionFactory> realClient{std::in_place, [](TClientApplication&) -> TCustomSession* {
                                                          return new TClientSession(nullptr);
                                                        }};
  TScopedServerSessionFactory realServer{[](TClientApplication&) -> TCustomSession* { return new TServerSession(nullptr); }};
};

}  // namespace kx::testing
