// The client session and the in-process server session through the client application, over the data
// engine on a temporary store: opening and closing, the login check, the desktop, the settings, the
// design switches and form loading.
#include <algorithm>
#include <thread>

#include "controls/custom_panel.h"
#include "controls/desktop_panel.h"
#include "controls/docking.h"
#include "controls/kx_action.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "foundation/tests/log_capture.h"
#include "foundation/utilities.h"
#include "objmodel/form_decl.h"
#include "objmodel/om_forms.h"
#include "platform/scope_exit.h"
#include "scenario/cl_data_source.h"
#include "scenario/control_interface.h"
#include "scenario/core_transport.h"
#include "scenario/designer_faces.h"
#include "scenario/srv_data_source.h"
#include "scenario/entity_addresses.h"
#include "scenario/main_form.h"
#include "scenario/sc_variables.h"
#include "scenario/sc_entity_tree.h"
#include "scenario/sc_registries.h"
#include "scenario/tests/entity_tree_world.h"
#include "scenario/tests/session_fixture.h"
#include "scenario/toolbars.h"

namespace kx::testing {
namespace {

// Opens the store anew on each call, so a value the session has just written is read back. The
// static keeps the store alive after the return, and the next call replaces it; finish with one
// result before asking for another key.
const TCell* SessionStoreValue(std::string_view key) {
  static std::unique_ptr<TConfigStore> store;
  store = std::make_unique<TConfigStore>(std::string(kClientSessionStore));
  return store->ReadValue(key);
}

using EngineSessionTest = SessionFixture;

// Runs two designer sessions in one application. The first starts on a base without users and
// without a designer desktop and gets both made; the second must find what the first left, which
// is why the engine's store and the fixture's counters carry over between the two starts.
TEST_F(EngineSessionTest, ADesignerSessionOpensAndClosesThroughTheApplication) {
  // A stored dock layout: the top host hides itself.
  {
    // The inner block ends the life of the probe panel and of the store object before the
    // application starts, so the session creates its own hosts and opens the store itself.
    TObjMaker hosts;
    TObjMaker topRecord;
    TDockHostPanel probe(nullptr);
    probe.SetAutoHide(true);
    probe.SaveProperties(topRecord);
    // Slot 2 of the hosts record belongs to the top host; the other slots stay empty, so the
    // remaining hosts come up with their defaults.
    hosts.SetCell(2, topRecord.ExtractObject(true));
    TConfigStore store{std::string(kClientSessionStore)};
    store.WriteValue(kDockHostsKey, hosts.ExtractObject(true));
  }
  MakeInitializedApp();
  // StartError returns the text of the exception, so a failed start prints its reason here instead
  // of just a mismatch.
  ASSERT_EQ(StartError(Designer()), "");
  // The count comes from the data version tasks runner the fixture installs, which the engine
  // start calls once. It is not reset between the two logins, hence 2 after the second.
  EXPECT_EQ(engineStarts, 1);
  EXPECT_TRUE(DataStarter()->IsStarted());
  EXPECT_EQ(DataStarter()->Mode, kStarterModeLocal);
  EXPECT_EQ(DataStarter()->Submode, kDesignerSubmode);
  EXPECT_EQ(TSessTestServerPlugin::Starts, 1);
  TClientSession* client = ClientSession();
  TServerSession* server = ServerSession();
  ASSERT_NE(client, nullptr);
  ASSERT_NE(server, nullptr);
  EXPECT_TRUE(client->Opened());
  EXPECT_TRUE(server->Opened());
  // A nonzero object number means the login was matched to a user object, the "designer" that the
  // server plugin created during this same start.
  EXPECT_NE(server->GetUserIDO(), 0u);
  EXPECT_EQ(GetCurrentServerSession(), server);
  for (std::string_view name : {kClientSessionEndpoint, kServerSessionEndpoint, kClientGlobalVarsEndpoint,
                                kServerGlobalVarsEndpoint})
    EXPECT_TRUE(Endpoint(name)) << name;
  // The global variable a server plugin added went to the client twin in the server's first batch
  // (the in-process transport delivers from the message loop).
  Run();
  EXPECT_EQ(server->Variables().GetCount(), 1);
  EXPECT_EQ(client->Variables().GetCount(), 1);
  // The settings were read, and the desktop stands with its four hosts around the desktop panel.
  EXPECT_TRUE(client->SettingsLoaded());
  const std::pair<TDockHostPanel*, std::string_view> hosts[] = {{client->TopHost(), kTopDockHostId},
                                                                {client->LeftHost(), kLeftDockHostId},
                                                                {client->RightHost(), kRightDockHostId},
                                                                {client->BottomHost(), kBottomDockHostId}};
  for (const auto& [host, id] : hosts) {
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->HostName(), id);
    EXPECT_EQ(host->Parent(), client->DesktopFrame());
    EXPECT_EQ(DockMan().FindHostByName(id), host);
  }
  EXPECT_EQ(client->TopHost()->Orientation(), 0);
  EXPECT_EQ(client->LeftHost()->Orientation(), 1);
  EXPECT_EQ(client->RightHost()->Orientation(), 1);
  EXPECT_EQ(client->BottomHost()->Orientation(), 0);
  // The record stored above reached its host. Nothing was stored for the left host, so its false
  // is the default and shows that the top host's record was not applied to its neighbour.
  EXPECT_TRUE(client->TopHost()->AutoHide());
  EXPECT_FALSE(client->LeftHost()->AutoHide());
  ASSERT_NE(client->DesktopPanel(), nullptr);
  EXPECT_EQ(client->DesktopPanel()->DesktopPainter(), &client->Painter());
  EXPECT_EQ(client->DesktopFrame()->Parent(), static_cast<platform::TWinControl*>(app->GetDesktop()));
  // A designer without a designer desktop gets a new one, opened as the desktop form.
  ASSERT_NE(client->DesktopForm(), nullptr);
  TOMForm* desktop = GetOMGlobal().GetFormByAddr(*client->DesktopForm());
  ASSERT_NE(desktop, nullptr);
  EXPECT_EQ(desktop->GetFormDecl()->Name, kDesignerDesktopCaption);
  EXPECT_EQ(desktop->GetFormDecl()->Type, ftConstructDesktop);
  EXPECT_EQ(app->Title(), kDesignerDesktopCaption);
  EXPECT_EQ(client->GetOpenFormCount(), 1);
  // The desktop is an ordinary open form as well: with a count of 1, the form at index 0 and the
  // desktop entity must be the same object.
  EXPECT_EQ(client->DesktopEntity(), client->GetOpenForm(0));
  // The desktop key is in the store while the session is still running, so it does not depend on a
  // regular stop.
  ASSERT_NE(SessionStoreValue(kLastDesktopKey), nullptr);
  // Kept as a cell because the session that holds the address is gone after StopSession; a saved
  // pointer to DesktopForm() could not be compared with the next session's one.
  const TCellPtr desktopAddress(TCustomValue::SaveToCell(client->DesktopForm()));

  app->StopSession();
  EXPECT_FALSE(DataStarter()->IsStarted());
  EXPECT_EQ(app->GetClientSession(), nullptr);
  EXPECT_EQ(app->GetServerSession(), nullptr);
  EXPECT_EQ(GetCurrentServerSession(), nullptr);
  for (std::string_view name : {kClientSessionEndpoint, kServerSessionEndpoint, kClientGlobalVarsEndpoint,
                                kServerGlobalVarsEndpoint})
    EXPECT_FALSE(Endpoint(name)) << name;
  // The docking manager outlives the session, so the host names must leave it; the second login
  // below registers hosts under the same names.
  EXPECT_EQ(DockMan().FindHostByName(kTopDockHostId), nullptr);
  // The settings went back to the store.
  EXPECT_NE(SessionStoreValue(kToolbarsKey), nullptr);
  EXPECT_NE(SessionStoreValue(kDockHostsKey), nullptr);

  // The second login finds the designer desktop made by the first.
  ASSERT_EQ(StartError(Designer()), "");
  EXPECT_EQ(engineStarts, 2);
  const TCellPtr again(TCustomValue::SaveToCell(ClientSession()->DesktopForm()));
  // The two sessions hold different address objects, so they are compared by saved content. Equal
  // cells mean that no second designer desktop was created.
  EXPECT_TRUE(CellsEqual(again.get(), desktopAddress.get()));
}

// Follows a login that gets past the client half and the engine start and is refused by the server
// half, so the application has to take down a session that is already partly open.
TEST_F(EngineSessionTest, AWrongPasswordFailsWhenTheServerSessionOpensAndLeavesNoSession) {
  MakeInitializedApp();
  // Capture begins after the main window is up and before the login, so the search for the
  // password at the end covers the failed start and the teardown after it.
  TLogCapture log;
  // The expected text is a plain UTF-8 literal because StartError converts the exception's text
  // from code page 1251; captions elsewhere are compared in that code page and carry the _cp
  // suffix.
  EXPECT_EQ(StartError(Designer("wrong")), "Ошибка авторизации. Проверьте имя и пароль.");
  // The client session had opened and started the engine; everything is down again.
  EXPECT_EQ(engineStarts, 1);
  // The plugin start makes the users, so by the time the password was compared there was a real
  // "designer" entry; the refusal is about the password and not about an unknown name.
  EXPECT_EQ(TSessTestServerPlugin::Starts, 1);
  EXPECT_FALSE(DataStarter()->IsStarted());
  EXPECT_EQ(app->GetClientSession(), nullptr);
  EXPECT_EQ(app->GetServerSession(), nullptr);
  EXPECT_FALSE(app->SessionRunning());
  EXPECT_FALSE(Endpoint(kServerSessionEndpoint));
  EXPECT_FALSE(Endpoint(kServerGlobalVarsEndpoint));
  // "SrvSession" no longer answers: a message to it reaches no handler.
  app->GetTransport()->Post(kServerSessionEndpoint, kSrvSessionCreateSetting, {1});
  // Post only queues the message, so the loop has to run once for the delivery to be tried. The
  // check is that this goes by without an exception.
  Run();
  // A session that failed before its settings were read writes none; the password went nowhere.
  EXPECT_EQ(SessionStoreValue(kToolbarsKey), nullptr);
  EXPECT_EQ(SessionStoreValue(kDockHostsKey), nullptr);
  for (const std::string& line : log.Get()) EXPECT_EQ(line.find("wrong"), std::string::npos) << line;
}

TEST_F(EngineSessionTest, AnOpenThatFailsBeforeTheEngineStartedKeepsItsOwnError) {
  MakeInitializedApp();
  // Name and password are the ones Designer() uses; only the user kind differs, 7 where the other
  // tests pass 2 for a designer and 3 for a plain user. The error must stay the one about the
  // kind, although closing a session whose engine never started follows it.
  EXPECT_EQ(StartError({"designer", "830517", 7}), "CASE OUT OF RANGE: AUSerKind");
  EXPECT_EQ(engineStarts, 0);
  EXPECT_EQ(app->GetClientSession(), nullptr);
  EXPECT_FALSE(DataStarter()->IsStarted());
}

TEST_F(EngineSessionTest, ANonDesignerNeverWritesTheDesignerKeys) {
  // The base gets its metadata from a designer start first.
  DataStarter()->Start(kStarterModeLocal, kDesignerSubmode, 0);
  // Stopped again so that the session below starts the engine itself, with the submode of a plain
  // user instead of the designer one used here.
  DataStarter()->Stop();
  engineStarts = 0;
  MakeInitializedApp();
  ASSERT_EQ(StartError({"user", "", 3}), "");
  // User kind 3 leads to submode 1, in a local session as well as in a network one.
  EXPECT_EQ(DataStarter()->Submode, 1);
  TClientSession* client = ClientSession();
  EXPECT_EQ(client->DesktopForm(), nullptr);  // only a designer gets a desktop on his own
  // The session is given a desktop here, and menus below, so that there is something to write for
  // both designer keys. Their absence after the stop then comes from the kind of user and not from
  // a lack of changes.
  std::unique_ptr<TOMFormAddr> form = CreateClassForm(*GetOMGlobal().GetSuperclass(), "Стол"_cp, ftDesktop, fkNone);
  client->SetDesktopForm(std::move(form));
  EXPECT_EQ(client->GetOpenFormCount(), 1);
  EXPECT_EQ(app->Title(), "Стол"_cp);
  auto menus = std::make_unique<TDesignMenuConfig>();
  menus->SetMenu(0, std::make_unique<TDesignMenuItem>());
  client->SetDesignMenuConfig(std::move(menus));
  app->StopSession();
  EXPECT_EQ(SessionStoreValue(kLastDesktopKey), nullptr);
  EXPECT_EQ(SessionStoreValue(kDesignerMenusKey), nullptr);
  // Shows that the settings were written at the stop, so the two missing keys above were left out
  // on purpose and not because writing was skipped as a whole.
  EXPECT_NE(SessionStoreValue(kToolbarsKey), nullptr);
}

TEST_F(EngineSessionTest, DamagedSettingsAreSkippedWithALogLineAndTheRestLoads) {
  {
    TConfigStore store{std::string(kClientSessionStore)};
    // Twelve characters and the terminating zero, so the cells made with sizeof hold 13 bytes that
    // cannot be read as a record.
    const char garbage[] = "not a record";
    // Here the whole value is damaged, while the hosts value below is a readable record with one
    // bad slot. The two cases fail at different depths and both must leave the rest of the
    // settings loading.
    store.WriteValue(kToolbarsKey, CreateCell(CELL_NONE, garbage, sizeof garbage));
    TObjMaker hosts;
    hosts.SetCell(1, CreateCell(CELL_NONE, garbage, sizeof garbage));  // left: damaged
    TObjMaker bottom;
    TDockHostPanel probe(nullptr);
    probe.SetAutoHide(true);
    probe.SaveProperties(bottom);
    // Slot 4 is the bottom host. It comes after the damaged slot 1, so its hidden state arrives
    // only if reading goes on past the bad one.
    hosts.SetCell(4, bottom.ExtractObject(true));
    store.WriteValue(kDockHostsKey, hosts.ExtractObject(true));
    TDesktopPainterImage painter;
    painter.SetColor1(0x123456);
    // The key ends in the login name, here the one Designer() signs in with.
    store.WriteValue("Painter.designer", painter.SaveToCell());
  }
  MakeInitializedApp();
  TLogCapture log;
  ASSERT_EQ(StartError(Designer()), "");
  TClientSession* client = ClientSession();
  EXPECT_TRUE(client->SettingsLoaded());
  EXPECT_TRUE(client->BottomHost()->AutoHide());
  EXPECT_EQ(client->Painter().Color1(), platform::TColor(0x123456));
  const std::vector<std::string> lines = log.Get();
  // Counts the log lines that report the given key as skipped. The key is matched together with
  // its quotes, so a longer key that merely contains it is not counted.
  auto skipped = [&](const std::string& key) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.find("Настройка \"" + key + "\" пропущена") != std::string::npos;
    });
  };
  EXPECT_EQ(skipped("Toolbars"), 1);
  // One bad slot gives one line under the name of the whole hosts key, even though the bottom host
  // in the same value was loaded.
  EXPECT_EQ(skipped("DockHosts"), 1);
}

TEST_F(EngineSessionTest, ANetworkSessionStartsTheEngineAsAClientWithoutAServerHalf) {
  // The fixture saves the declaration only under the local file's name. This start runs in client
  // mode, so the declaration is saved under the client file's name too.
  TFileMetaDeclKeeper::SaveDeclarationToFile(*declaration.Decl, tmp.File("meta/" + std::string(kMetaClientFile)));
  MakeInitializedApp();
  ASSERT_EQ(StartError({"user", "", 3}, false), "");
  EXPECT_EQ(DataStarter()->Mode, kStarterModeClient);
  EXPECT_EQ(DataStarter()->Submode, 1);
  EXPECT_EQ(DataStarter()->StartFlags, 2);
  EXPECT_EQ(app->GetServerSession(), nullptr);
  // Without a server half no server plugin starts, so nobody created "user" in this base; the
  // login still succeeds because there is no server session in the process to check it.
  EXPECT_EQ(TSessTestServerPlugin::Starts, 0);
  EXPECT_TRUE(Endpoint(kClientSessionEndpoint));
  EXPECT_FALSE(Endpoint(kServerSessionEndpoint));
  app->StopSession();
  EXPECT_FALSE(DataStarter()->IsStarted());
}

// Allows "SessShown" while an entity is selected, and nothing else.
struct TSessTestMapper : public TCustomActionMapper {
  KX_CLASS(TSessTestMapper, TCustomActionMapper)
 public:
  explicit TSessTestMapper(platform::TComponent* owner) : TCustomActionMapper(owner) {}
  // Allowing is the only thing a mapper does; actions it does not name end up hidden. With no
  // primary entity nothing is allowed, and "SessHidden" stays hidden in either case.
  void MapActions() override {
    if (GetSession()->Selection().GetPrimary()) AllowAction("SessShown");
  }
};

// Designer tools that only tell whether the scenario conversion ran and for whom.
class TSessTestDesignerTools : public IDesignerTools {
 public:
  // This and the other overrides give null, false or no effect; the test reads nothing but
  // Conversions.
  TKxPropPanelCustom* CreatePropEditorPanel(platform::TComponent*, const TClassInfo&, TObject*) override {
    return nullptr;
  }
  bool IsDesignForm(const TScenarioEntity&) const override { return false; }
  TSignal* DesignFormClosedSignal(TScenarioEntity&) override { return nullptr; }
  void RefreshDesignForm(TScenarioEntity&) override {}
  void PlaceAtDesignerPoint(TScenarioEntity&) override {}
  std::unique_ptr<TCustomValue> GetPlaceClassAddr(const TScenarioEntity&) override { return nullptr; }
  TScenarioEntity* CreateScriptButton(platform::TComponent*) override { return nullptr; }
  std::unique_ptr<IScriptEditorFace> CreateScriptEditor(platform::TComponent*, TObject*, TObject*) override {
    return nullptr;
  }
  // Appends instead of setting a flag, so comparing the vector checks both how often the
  // conversion ran and with which argument.
  void ConvertScenarios(bool designer) override { Conversions.push_back(designer); }
  std::vector<bool> Conversions;
};

// Takes one designer session through its design-time parts in turn: stored menus, action mapping,
// the design popup, data sources, and finally the menus written back at the stop. Classes, stored
// menus and tools are put in place before the start because the session picks them up while
// opening.
TEST_F(EngineSessionTest, ADesignerSessionConvertsMapsActionsKeepsItsMenusAndMakesDataSources) {
  test::RegisterTreeTestClasses();
  // Registered before the session starts, which makes one mapper for each registered class; the
  // count of 1 below is this one.
  ActionMapperClassList().RegisterClasses({&TSessTestMapper::StaticClass()});
  {
    TDesignMenuConfig stored;
    auto root = std::make_unique<TDesignMenuItem>();
    root->AddItem().ActionName = "SessShown";
    stored.SetMenu(1, std::move(root));
    TConfigStore store{std::string(kClientSessionStore)};
    store.WriteValue(kDesignerMenusKey, stored.MakeCell());
  }
  TSessTestDesignerTools tools;
  InstallDesignerTools(&tools);
  // The installed pointer refers to a local object. The guard is declared after it and so runs
  // before it is destroyed, also when an ASSERT leaves the test early.
  const auto uninstall = ScopeExit([] { InstallDesignerTools(nullptr); });
  MakeInitializedApp();
  ASSERT_EQ(StartError(Designer()), "");
  EXPECT_EQ(tools.Conversions, std::vector<bool>{true});
  TClientSession* client = ClientSession();
  TServerSession* server = ServerSession();
  EXPECT_EQ(client->ActionMappers().GetCount(), 1);
  // The stored menus were read.
  ASSERT_NE(client->GetDesignMenuConfig(), nullptr);
  TDesignMenuItem* kindOne = client->GetDesignMenuConfig()->GetMenu(1);
  ASSERT_NE(kindOne, nullptr);
  ASSERT_EQ(kindOne->GetCount(), 1);
  EXPECT_EQ(kindOne->GetItem(0).ActionName, "SessShown");

  // A mode change and a size editor's selection show exactly what the mappers allow.
  for (const char* name : {"SessShown", "SessHidden"})
    client->AddAction(TDesignAction::CreateNamed(client, 1, name, name, "", "", {}, 0));
  // Looks the action up by name at each call and dereferences the result, so it may be used only
  // for the two actions added just above.
  auto visible = [client](std::string_view name) { return client->DesignActions().FindByName(name)->Visible(); };
  client->SetDesignMode(true);
  EXPECT_FALSE(visible("SessShown"));
  auto* placed = new test::TTreeTestEntity(client);
  // The entity owns the panel, so freeing the entity after the popup checks takes the panel with
  // it.
  auto* panel = new TKxCustomPanel(placed);
  panel->SetOptions(panel->Options() | kpoDesignSelect);
  panel->SetParent(client->DesktopPanel());
  // Ties the control to its entity; through this link selecting the panel puts the entity into the
  // session's selection.
  TControlInterface(panel).SetEntity(placed);
  TControlInterface(panel).SetSelected(true);
  EXPECT_TRUE(client->Selection().Contains(placed));
  EXPECT_TRUE(visible("SessShown"));
  EXPECT_FALSE(visible("SessHidden"));
  TControlInterface(panel).SetSelected(false);
  EXPECT_FALSE(client->Selection().Contains(placed));
  EXPECT_FALSE(visible("SessShown"));
  // The design popup makes the entity primary, keeps both points, maps the actions and pops the menu
  // of the entity's kind up.
  TKxPopupMenu* shown = nullptr;
  // Replaces the call that would show the menu, so no real popup opens and waits for input; the
  // test just keeps the menu it was handed.
  client->DesignMenus().PopupProc = [&shown](TKxPopupMenu& menu, TPoint) { shown = &menu; };
  // The first point is kept as the screen point and the second as the control point. All four
  // coordinates differ, so an exchange of points or axes would show: X of the first must be 50, Y
  // of the second 6.
  client->ShowDesignMenu(*placed, TPoint{50, 60}, TPoint{5, 6});
  EXPECT_EQ(client->Selection().GetPrimary(), placed);
  EXPECT_EQ(client->Selection().ScreenPoint.X, 50);
  EXPECT_EQ(client->Selection().ControlPoint.Y, 6);
  EXPECT_TRUE(visible("SessShown"));
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown, client->DesignMenus().GetBuiltMenu(placed->Kind));
  placed->Free();

  // Entities get client data sources whose server halves the server group holds; a form's data sources
  // are linked to a master once each.
  auto* form = new test::TTreeTestEntity(client);
  // The form gets its session before its first data source, since the session is what makes the
  // source; the casts below check that client sources came out.
  form->SetSession(client);
  form->SetDirectory(std::make_unique<TDSDirectory>());
  TCustomDataSource* first = form->CreateOwnDataSource(true);
  TCustomDataSource* second = form->CreateOwnDataSource(true);
  ASSERT_NE(dynamic_cast<TClDataSource*>(first), nullptr);
  ASSERT_NE(dynamic_cast<TClDataSource*>(second), nullptr);
  EXPECT_EQ(client->GetDSGroup()->GetDataSource(first->GetNumber()), first);
  // Both halves go by the same number, each in its own group. The server half is there without
  // running the message loop, so it is made within the call that creates the client source.
  EXPECT_NE(server->GetDSGroup()->GetDataSource(first->GetNumber()), nullptr);
  EXPECT_NE(server->GetDSGroup()->GetDataSource(second->GetNumber()), nullptr);
  // Made directly by the session and not through the form, so it is no source of the form's own
  // and is freed separately at the end.
  TClDataSource* master = client->CreateClientDataSource();
  // Of one class, so that a link by class holds.
  for (TCustomDataSource* ds : {first, second, static_cast<TCustomDataSource*>(master)})
    ds->SetClassAddr(std::unique_ptr<TOMTypeAddr>(
        static_cast<TOMTypeAddr*>(TCustomValue::Clone(&GetOMGlobal().GetSuperclass()->GetAddr()).release())));
  client->LinkFormSources(*form, master, nullptr);
  for (TCustomDataSource* ds : {first, second}) {
    ASSERT_EQ(ds->MasterLinks().GetCount(), 1);
    EXPECT_EQ(ds->MasterLinks().Get(0)->GetMaster(), master);
  }
  // Linking gives the master no link of its own, in particular none to itself.
  EXPECT_EQ(master->MasterLinks().GetCount(), 0);
  // The selected data source is the primary entity's own one.
  client->Selection().SetPrimary(form);
  // The form has two sources of its own; the one created first is the answer.
  EXPECT_EQ(client->GetSelectedDataSource(), first);
  client->Selection().Remove(form);
  form->Free();
  master->Free();

  // A changed configuration is what the session writes back.
  auto changed = std::make_unique<TDesignMenuConfig>();
  changed->SetMenu(3, std::make_unique<TDesignMenuItem>());
  client->SetDesignMenuConfig(std::move(changed));
  app->StopSession();
  TDesignMenuConfig written;
  written.LoadFromCell(SessionStoreValue(kDesignerMenusKey));
  // The stored menu of kind 1 was not part of the new configuration. Its absence shows that the
  // new one replaces the old as a whole and is not merged into it.
  EXPECT_EQ(written.GetMenu(1), nullptr);
  EXPECT_NE(written.GetMenu(3), nullptr);
}

TEST_F(EngineSessionTest, SrvSessionCommandThreeMakesTheServerTwinOfASetting) {
  // Holds the arguments and the result of one factory call, so they can be checked after the
  // command has returned.
  struct TMade {
    TServerSession* Session;
    int32_t Number;
    TCustomTransport* Transport;
    platform::TComponent* Twin;
  };
  std::vector<TMade> made;
  // The lambda writes into the vector declared above it, so the vector must stay the earlier of
  // the two: it is then destroyed after the factory is taken out.
  TScopedServerSettingFactory factory{[&made](TServerSession& session, int32_t number, TCustomTransport* transport) {
    // The session becomes the owner of the twin, so the test does not free it.
    auto* twin = new TSessTestFormEntity(&session);
    made.push_back({&session, number, transport, twin});
    return twin;
  }};
  MakeInitializedApp();
  ASSERT_EQ(StartError(Designer()), "");
  TTransportConnection* connection = ClientSession()->SessionConnection();
  ASSERT_NE(connection, nullptr);
  EXPECT_EQ(connection->RemoteName(), kServerSessionEndpoint);
  // Call runs the handler before it returns, unlike Post, so the result can be checked without the
  // message loop, and an exception from the handler reaches the caller, as the last check relies
  // on.
  connection->Call(kSrvSessionCreateSetting, {7});
  connection->Call(99, {8});  // other commands are ignored
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].Session, ServerSession());
  EXPECT_EQ(made[0].Number, 7);
  EXPECT_EQ(made[0].Transport, app->GetTransport());
  EXPECT_EQ(made[0].Twin->Owner(), ServerSession());
  // A request without its number is refused back to the caller.
  EXPECT_THROW(connection->Call(kSrvSessionCreateSetting, {}), EKxException);
  EXPECT_EQ(made.size(), 1u);
}

TEST_F(EngineSessionTest, TheCurrentServerSessionBelongsToTheThreadThatMadeIt) {
  MakeInitializedApp();
  ASSERT_EQ(StartError(Designer()), "");
  EXPECT_EQ(GetCurrentServerSession(), ServerSession());
  // Starts as the real session, so a null afterwards can only be the other thread's answer. The
  // join comes before the check, so the variable is not read while it is being written.
  TServerSession* seen = ServerSession();
  std::thread([&seen] { seen = GetCurrentServerSession(); }).join();
  EXPECT_EQ(seen, nullptr);
}

// ---- the client session on its own ----

// Listens to a session's signals: what fired, in order, and form-load answers.
class TSessTestListener : public TCoreComponent {
  KX_CLASS(TSessTestListener, TCoreComponent)
 public:
  // Has no owner, so whoever creates it must free it. The session pointer is only borrowed, and
  // the mode handler reads through it.
  TSessTestListener(TClientSession* session) : TCoreComponent(nullptr), session_(session) {
    Connections()->Connect(session->OnStore(), SignalMethod<&TSessTestListener::Stored>(this));
    Connections()->Connect(session->OnModeChanged(), SignalMethod<&TSessTestListener::ModeChanged>(this));
    Connections()->Connect(session->OnLoadForm(), SignalMethod<&TSessTestListener::Answer>(this));
    Connections()->Connect(session->OnFormLoaded(), SignalMethod<&TSessTestListener::Loaded>(this));
  }
  void Stored(platform::TComponent*, void*) { Trace.push_back("store"); }
  // Asks the session for its mode while the signal is being sent, so the trace also proves that
  // the new mode is already in force when listeners hear of it.
  void ModeChanged(platform::TComponent*, void*) { Trace.push_back(session_->RunMode() ? "run" : "design"); }
  // With answers switched off the request keeps no entity, which LoadForm reports as an error. The
  // entity is made without an owner; the session takes it among its open forms.
  void Answer(platform::TComponent*, void* parameter) {
    if (AnswerForms) static_cast<TFormLoadParams*>(parameter)->ResultEntity = new TSessTestFormEntity(nullptr);
  }
  void Loaded(platform::TComponent*, void*) { Trace.push_back("loaded"); }

  std::vector<std::string> Trace;
  bool AnswerForms = true;

 private:
  TClientSession* session_;
};

// The session is made by hand and attached to the application without StartSession, so there is no
// engine, login or server half behind it. Tests of this class cover what the client session does
// by itself.
class ClientSessionTest : public ClientAppFixture {
 protected:
  void SetUp() override {
    ClientAppFixture::SetUp();
    MakeApp();
    app->Initialize();
    session = new TClientSession(nullptr);
    session->SetApplication(app.get());
    listener = new TSessTestListener(session);
  }
  void TearDown() override {
    // The session goes first, while the application it is attached to still exists and the
    // listener can still receive a signal sent during the closing.
    session->Free();
    listener->Free();
    ClientAppFixture::TearDown();
  }

  TClientSession* session = nullptr;
  TSessTestListener* listener = nullptr;
};

TEST_F(ClientSessionTest, TurningBothDesignSwitchesOffStoresOnceThenChangesTheMode) {
  EXPECT_TRUE(session->RunMode());
  session->SetDesignMode(true);
  EXPECT_FALSE(session->RunMode());
  EXPECT_TRUE(DesignMode());
  session->SetDesignDesktop(true);
  // One of the two switches is still on, so the session stays out of run mode; turning off the
  // last one is what leaves design.
  session->SetDesignMode(false);
  EXPECT_FALSE(session->RunMode());
  // Drops what the earlier switching recorded, so the comparison at the end sees the last step
  // alone: store first, while still in design, then the change to run mode.
  listener->Trace.clear();
  session->SetDesignDesktop(false);
  EXPECT_TRUE(session->RunMode());
  EXPECT_FALSE(DesignMode());
  EXPECT_EQ(listener->Trace, (std::vector<std::string>{"store", "run"}));
}

TEST_F(ClientSessionTest, ASessionEndedInDesignModeLeavesTheNextOneInRunMode) {
  auto* ended = new TClientSession(nullptr);
  ended->SetApplication(app.get());
  ended->SetDesignMode(true);
  ASSERT_TRUE(DesignMode());
  ended->Free();
  // DesignMode() is a global state and not the session's own, so a session that ends in design
  // mode has to reset it; otherwise the fixture's other session would find it on.
  EXPECT_FALSE(DesignMode());
  EXPECT_TRUE(session->RunMode());
}

TEST_F(ClientSessionTest, FormLoadingKeepsRootsAndForgetsOnesFreedElsewhere) {
  listener->AnswerForms = false;
  TFormLoadParams refused;
  // Caught by hand and not with EXPECT_THROW because the text of the error is checked too.
  try {
    session->LoadForm(refused);
    ADD_FAILURE() << "no error";
  } catch (const EKxException& e) {
    EXPECT_EQ(std::string(e.what()), kFormNotLoaded);
  }
  EXPECT_EQ(session->GetOpenFormCount(), 0);
  // The current request is cleared on the failing path as well; the parameters are a local of the
  // caller, so a pointer left behind would soon dangle.
  EXPECT_EQ(session->CurrentLoadRequest(), nullptr);
  EXPECT_TRUE(listener->Trace.empty());

  listener->AnswerForms = true;
  TFormLoadParams first, second;
  TCoreComponent* a = session->LoadForm(first);
  TCoreComponent* b = session->LoadForm(second);
  EXPECT_EQ(listener->Trace, (std::vector<std::string>{"loaded", "loaded"}));
  // Makes one root both an open form and the desktop entity, so that a single Free has to clear
  // two places.
  session->SetDesktopEntity(b);
  ASSERT_EQ(session->GetOpenFormCount(), 2);
  // Roots freed by someone else leave the open forms and the desktop entity, and are not freed twice.
  b->Free();
  EXPECT_EQ(session->GetOpenFormCount(), 1);
  EXPECT_EQ(session->DesktopEntity(), nullptr);
  EXPECT_EQ(session->GetOpenForm(0), a);
  a->Free();
  EXPECT_EQ(session->GetOpenFormCount(), 0);
}

TEST_F(ClientSessionTest, ToolActionsAreNamedFromTheirCaptionAndBecomeTools) {
  auto* named = new TKxAction(session);
  named->SetName("Save");
  auto* unnamed = new TKxAction(session);
  unnamed->SetCaption("Печать"_cp);
  session->AddToolActions({named, unnamed});
  // A button added to the emulator turns into a tool like the others, though it was never passed
  // to AddToolActions.
  session->ToolbarEmulator().AddButton(new TKxAction(session));
  // Repeats how the session forms a missing name: "A" and the caption's checksum as a signed
  // number. A checksum with its top bit set therefore gives a minus sign; 0xFFFFFFFF would become
  // "A-1".
  const std::string expected = "A" + std::to_string(static_cast<int32_t>(ComputeBufferChecksum("Печать"_cp)));
  EXPECT_EQ(unnamed->Name(), expected);
  TSCToolbarManager& tools = session->ToolbarManager();
  // The spacer, the two actions added together and the emulator's button: 1 + 2 + 1 = 4.
  ASSERT_EQ(tools.GetToolCount(), 4);  // the spacer first
  EXPECT_NE(TSCTBTool::FindTool(tools.Tools(), std::string(kActionToolPrefix) + "Save"), nullptr);
  EXPECT_NE(TSCTBTool::FindTool(tools.Tools(), std::string(kActionToolPrefix) + expected), nullptr);
  // A second tool of the same name is refused and not left behind.
  auto* twin = new TKxAction(session);
  // The same caption gives the same checksum and so the same name, which is already taken.
  twin->SetCaption("Печать"_cp);
  EXPECT_THROW(session->AddToolActions({twin}), EKxException);
  EXPECT_EQ(tools.GetToolCount(), 4);
}

TEST_F(ClientSessionTest, EntityTreesRoundTripThroughTheSessionAndADataSourceNeedsItsTwin) {
  test::RegisterTreeTestClasses();
  auto* root = new test::TTreeTestEntity(session);
  root->SetName("Root");
  auto* child = new test::TTreeTestEntity(root);
  child->SetName("Child");
  // Ownership and the entity tree are separate relations: the constructor argument sets the owner,
  // and this call makes the child part of the tree that is saved.
  child->SetParentEntity(root);
  TObjMaker record;
  session->SaveEntity(record, *root, 0);
  TObjMaker reading(record.ExtractObject(true), true);
  // Without a connected group no data source is made and none is left behind.
  EXPECT_THROW(session->CreateDataSource(*root), EKxException);
  EXPECT_EQ(session->GetDSGroup()->GetDataSource(1), nullptr);
  root->Free();  // its names are free again
  // Starts as true so that the false expected later shows that LoadEntity really set it.
  bool errorMark = true;
  TScenarioEntity* copy = session->LoadEntity(reading, nullptr, kEntityTreeNoControls, nullptr, nullptr, errorMark);
  ASSERT_NE(copy, nullptr);
  EXPECT_FALSE(errorMark);
  // No owner was passed with the record, so the session itself owns the loaded root.
  EXPECT_EQ(copy->Owner(), session);
  EXPECT_EQ(copy->GetSession(), static_cast<IEntitySession*>(session));
  ASSERT_EQ(copy->GetChildCount(), 1);
  EXPECT_EQ(copy->GetChild(0)->Name(), "Child");
  // The flag passed to LoadEntity asks for the tree without controls, so the entity was read but
  // its build step did not run.
  EXPECT_EQ(dynamic_cast<test::TTreeTestEntity*>(copy)->Builds, 0);
  copy->Free();
}

}  // namespace
}  // namespace kx::testing
