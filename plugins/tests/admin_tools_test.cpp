// The administrator's tools in client sessions of the application: the integrity check's dialog and its
// in-process server half, halt, the save indicator and the statistics window.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/custom_panel.h"
#include "controls/image_panel.h"
#include "controls/kx_action.h"
#include "controls/kx_tree.h"
#include "foundation/obj_maker.h"
#include "foundation/sys_log.h"
#include "objmodel/meta_constructor.h"
#include "objmodel/meta_decl_keeper.h"
#include "platform/codepage.h"
#include "platform/ui/actions.h"
#include "platform/ui/application.h"
#include "platform/ui/headless.h"
#include "plugins/calculator.h"
#include "plugins/data_analysis.h"
#include "plugins/halt_save_stat.h"
#include "plugins/tests/plugin_session_fixture.h"
#include "scenario/client_session.h"
#include "scenario/main_form.h"
#include "scenario/toolbars.h"
#include "scenario/tests/test_server.h"
#include "storage/traced_values.h"

namespace kx::testing {
namespace {

// Runs the tools on a headless backend whose clock moves only when a test calls Advance, so timer
// behaviour is checked to the millisecond without waiting. A test registers its plugin classes,
// initializes the application and starts a session, in that order, and then compares what an
// action, dialog or panel shows for a designer, a user or a network client. Several tests swap in
// process-wide pieces, such as the metadata keeper or the step that ends the process, and put the
// former ones back afterwards. Program texts are in code page 1251, so this helper converts them
// to UTF-8 for comparison with plain literals.
std::string U(std::string_view cp) { return platform::Cp1251ToUtf8(cp); }

class AdminToolsTest : public PluginSessionFixture {
 protected:
  void SetUp() override {
    PluginSessionFixture::SetUp();
    // The classes must be registered before a test calls MakeInitializedApp, after which Plugin
    // finds the instances.
    PluginClasses().RegisterClasses({&TAppDataAnalysisPlugin::StaticClass(), &THaltAppPlugin::StaticClass(),
                                     &TSaveIndicatorPlugin::StaticClass(), &TStatistic::StaticClass()});
  }
  // A user's session (the designer's first writes the metadata it needs).
  void StartUserSession() {
    // A failed ASSERT leaves only this helper; the test that called it goes on.
    ASSERT_EQ(StartError(Designer()), "");
    app->StopSession();
    ASSERT_EQ(StartError(User()), "");
  }
  void Pump() { platform::Application->ProcessMessages(); }
};

TEST_F(AdminToolsTest, TheDesignerRunsTheCheckAndEachResultReplacesTheText) {
  MakeInitializedApp();
  auto* plugin = Plugin<TAppDataAnalysisPlugin>();
  ASSERT_NE(plugin, nullptr);
  TKxAction* action = plugin->Action();
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(U(action->Caption()), "Данные");
  EXPECT_EQ(U(action->Category()), "Администратор");
  EXPECT_EQ(action->ImageName(), "object");
  EXPECT_EQ(action->ShortCut(), platform::ShortCut('D', ssCtrl | ssAlt));
  // The server endpoint is there as soon as the application is initialized, while the action waits
  // for a designer's session.
  EXPECT_FALSE(action->Enabled());
  EXPECT_TRUE(Endpoint(kDataAnalysisEndpoint));
  ASSERT_EQ(StartError(Designer()), "");
  EXPECT_TRUE(action->Enabled());

  int shown = 0;
  // The hook receives the dialog in the course of Execute, so the whole conversation with the
  // server half happens before Execute returns. The locals captured by reference are still alive
  // then.
  plugin->ModalHook = [&](TDataAnalysisDialog& dialog) {
    ++shown;
    EXPECT_EQ(plugin->Dialog(), &dialog);
    EXPECT_EQ(dialog.Text(), "................");
    for (int round = 0; round < 2; ++round) {
      // A known text is set in each round, so the second round cannot pass on the result left by
      // the first.
      dialog.SetText("old");
      dialog.RunCheck();  // posts command 1
      Pump();
      // The order matters: the pump hands the posted command to the server half, Join waits for
      // the check to finish, DeliverPending passes on what it left, and the last pump brings that
      // to the dialog.
      plugin->Runner().Join();
      // The start is delivered at once; the result comes with a later pump or the delivery (a pump on a
      // busy machine may already find it), so the text is the old one, the start or a whole result.
      EXPECT_TRUE(dialog.Text() == "old" || dialog.Text() == kIntegrityStarted ||
                  U(dialog.Text()).rfind("начато    : ", 0) == 0)
          << U(dialog.Text());
      plugin->DeliverPending();
      Pump();
      const std::string text = U(dialog.Text());
      // The rfind with position 0 is a "starts with" test. Had the result been appended, the text
      // would begin with "old" or the start message instead.
      EXPECT_EQ(text.rfind("начато    : ", 0), 0u) << text;
      EXPECT_NE(text.find("нарушений : 0\r\n"), std::string::npos) << text;
      EXPECT_NE(text.find("неизв. ош : 0\r\n"), std::string::npos) << text;
    }
    // A status after a result replaces the lines.
    TObjMaker status;
    // Cell 1 of the message carries the text to show.
    status.SetStr(1, "идет проверка"_cp);
    plugin->HandleAnalysisMessage(kDataAnalysisStatus, status, nullptr);
    EXPECT_EQ(U(dialog.Text()), "идет проверка");
  };
  action->Execute();
  // The expectations above sit inside the hook, so this count proves that they were evaluated at
  // all.
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(plugin->Dialog(), nullptr) << "freed after it was shown";
  // Without a dialog a result is ignored.
  TObjMaker result;
  WriteIntegrityResult(TIntegrityResult{}, result);
  // There is nothing to compare here; the call only has to return normally with no dialog present.
  plugin->HandleAnalysisMessage(kDataAnalysisResult, result, nullptr);
}

TEST_F(AdminToolsTest, ForANonDesignerTheActionsAreDisabledAndTheServerHalfRefusesTheCheck) {
  MakeInitializedApp();
  StartUserSession();
  auto* analysis = Plugin<TAppDataAnalysisPlugin>();
  auto* halt = Plugin<THaltAppPlugin>();
  auto* statistic = Plugin<TStatistic>();
  ASSERT_TRUE(analysis && halt && statistic);
  EXPECT_FALSE(analysis->Action()->Enabled());
  EXPECT_FALSE(halt->Action()->Enabled());
  EXPECT_FALSE(statistic->Action()->Enabled());
  // The server half answers whoever posts command 1.
  analysis->ModalHook = [&](TDataAnalysisDialog& dialog) {
    dialog.RunCheck();
    Pump();
    // The refusal comes without a check being started, so there is no Join here, only the delivery
    // of the answer.
    EXPECT_FALSE(analysis->Runner().Running());
    analysis->DeliverPending();
    Pump();
    EXPECT_EQ(dialog.Text(), std::string(kIntegrityNotDesigner));
  };
  // The action is disabled for a user, so the dialog is opened directly to reach the server half.
  analysis->OpenDialog();
}

TEST_F(AdminToolsTest, HaltRunsTheEndWorkAndEndsAtOnce) {
  MakeInitializedApp();
  auto* halt = Plugin<THaltAppPlugin>();
  ASSERT_NE(halt, nullptr);
  EXPECT_EQ(U(halt->Action()->Caption()), "\"Вылет\" из приложения");
  EXPECT_EQ(U(halt->Action()->Hint()),
            "\"Вылет\" из приложения с потерей всего, что можно при этом потерять\r\nПереспрашивающего диалога не будет ");
  EXPECT_EQ(halt->Action()->ImageName(), "res>error");
  ASSERT_EQ(StartError(Designer()), "");
  EXPECT_TRUE(halt->Action()->Enabled());
  static int endWork = 0;
  static bool once = false;
  // The added work stays registered for the rest of the process. The static flag keeps a repeated
  // run of this test from adding it twice, and the count is compared with its value before the
  // halt: a second run starts at 1 and expects 2.
  if (!once) AddHaltEndWork([] { ++endWork; });
  once = true;
  const int before = endWork;
  bool ended = false;
  // The step that would end the process is replaced by one that sets a flag. Control therefore
  // comes back to HaltProgram, which leaves by EAbort, and the former step is restored right
  // after.
  THaltProcessEnd previous = SetHaltProcessEnd([&] { ended = true; });
  EXPECT_THROW(HaltProgram(), EAbort);
  SetHaltProcessEnd(previous);
  EXPECT_TRUE(ended);
  EXPECT_EQ(endWork, before + 1);
  EXPECT_TRUE(app->SessionRunning()) << "nothing was closed";
}

// A keeper whose background save is pending while the test says so.
class TPendingKeeper : public TCustomMetaDeclKeeper {
 public:
  // The keeper acts as an empty store: loading gives null, Exists is false and saving writes
  // nothing.
  std::unique_ptr<TDeclaration> Load() override { return nullptr; }
  void Save(const TDeclaration&) override {}
  void GetStoredMetaUID(std::string& uid) override { uid.clear(); }
  void CancelSave() override {}
  bool IsSaving() override { return Pending; }
  void WaitSaved() override {}
  bool Exists() override { return false; }
  // The container is handed over to the keeper, which has to free it even though it stores
  // nothing.
  void SaveContainer(PCell container) override { FreeCell(container); }
  PCell LoadContainer() override { return nullptr; }
  bool Pending = false;
};

TEST_F(AdminToolsTest, ThePendingSaveShowsTheIconWhileItIsPendingFourTimesASecond) {
  MakeInitializedApp();
  auto* indicator = Plugin<TSaveIndicatorPlugin>();
  ASSERT_NE(indicator, nullptr);
  EXPECT_FALSE(indicator->Timer()->Enabled());
  ASSERT_EQ(StartError(Designer()), "");
  EXPECT_TRUE(indicator->Timer()->Enabled()) << "a local session";
  EXPECT_EQ(indicator->Timer()->Interval(), 250u);
  // The keeper lives on the stack, so the constructor must get its previous keeper back before the
  // test returns.
  TPendingKeeper keeper;
  TOMMetaConstructor* constructor = GetMetaConstructor();
  ASSERT_NE(constructor, nullptr);
  TCustomMetaDeclKeeper* previous = constructor->GetKeeper();
  constructor->SetKeeper(&keeper);
  TKxImagePanel* panel = indicator->Panel();
  ASSERT_NE(panel, nullptr);
  // This tick finds nothing pending and also fixes the phase of the timer: the next one is due at
  // 500 ms, so advancing by 249 stops at 499 and one more millisecond reaches it.
  backend->Advance(250);
  EXPECT_FALSE(panel->Visible());
  keeper.Pending = true;
  backend->Advance(249);
  EXPECT_FALSE(panel->Visible()) << "not before the next tick";
  backend->Advance(1);
  EXPECT_TRUE(panel->Visible());
  EXPECT_EQ(panel->Width(), 20);
  EXPECT_EQ(panel->Height(), 20);
  EXPECT_EQ(panel->Top(), 0);
  // The panel sits in the top right corner: with a parent 800 wide its left edge would be at 780.
  EXPECT_EQ(panel->Left(), panel->Parent()->Width() - 20);
  EXPECT_EQ(panel->Image().ImageAddr(), "filesave");
  // Two more ticks pass with the save still pending, and neither may hide the panel again.
  backend->Advance(500);
  EXPECT_TRUE(panel->Visible());
  keeper.Pending = false;
  backend->Advance(250);
  EXPECT_FALSE(panel->Visible());
  constructor->SetKeeper(previous);
}

TEST_F(AdminToolsTest, TheStatisticsWindowShowsNewValuesAtTheNextTickAndKeepsExpansion) {
  MakeInitializedApp();
  auto* statistic = Plugin<TStatistic>();
  ASSERT_NE(statistic, nullptr);
  EXPECT_EQ(statistic->Action()->ShortCut(), platform::ShortCut('C', ssCtrl | ssAlt));
  ASSERT_EQ(StartError(Designer()), "");
  EXPECT_TRUE(statistic->Action()->Enabled());
  // The global group may already exist in this process. It is created only if missing, and cleanup
  // takes it down only in that case.
  const bool started = GlobalTracedGroup() != nullptr;
  if (!started) InitTracedValuesUnit();
  TTracedValueGroup* global = GlobalTracedGroup();
  ASSERT_NE(global, nullptr);
  auto* group = static_cast<TTracedValueGroup*>(global->Add(new TTracedValueGroup("Проба"_cp)));
  TIntegerTracedValue* count = group->AddInteger("счетчик"_cp, 5);
  auto cleanup = [&] {
    global->Remove(group);
    if (!started) DoneTracedValuesUnit();
  };

  TKxStatisticDialog* window = statistic->OpenWindow();
  ASSERT_NE(window, nullptr);
  TKxTree* tree = window->Tree();
  EXPECT_EQ(tree->GetColumnCount(), 2);
  EXPECT_EQ(U(tree->GetColumn(0)->Caption().Text()), "Параметр");
  EXPECT_EQ(U(tree->GetColumn(1)->Caption().Text()), "Значение");
  auto findRow = [&](std::string_view name) -> TKxCustomTreeItem* {
    // The search covers rows at every depth, compares the text of column 0 and gives null if no
    // row matches.
    for (TKxCustomTreeItem* item : tree->GetAllItems())
      if (auto* row = dynamic_cast<TKxTreeItem*>(item); row && row->GetItemValue(0).Text().Text() == name) return row;
    return nullptr;
  };
  TKxCustomTreeItem* row = findRow("Проба"_cp);
  ASSERT_NE(row, nullptr);
  ASSERT_EQ(row->GetCount(), 1);
  auto* child = dynamic_cast<TKxTreeItem*>(row->GetChild(0));
  ASSERT_NE(child, nullptr);
  // The name stands under «Параметр» (column 0), the value under «Значение» (column 1).
  EXPECT_EQ(child->GetItemValue(0).Text().Text(), "счетчик"_cp);
  EXPECT_EQ(child->GetItemValue(1).Text().Text(), "5");
  // Expansion and selection are set before the tick so that the refresh has something to preserve.
  row->SetExpanded(true);
  tree->SelectItem(row);

  // One value changes and one is added, so the refresh has to show both an update and a new row.
  // Neither is due before 1000 ms after the window was opened.
  count->SetValue(6);
  group->AddInteger("новое"_cp, 1);
  backend->Advance(999);
  EXPECT_EQ(findRow("новое"_cp), nullptr) << "not before the tick";
  backend->Advance(1);
  // The row is looked up again because a refresh may replace the row objects, and the pointer from
  // before the tick must not be relied on.
  row = findRow("Проба"_cp);
  ASSERT_NE(row, nullptr);
  EXPECT_NE(findRow("новое"_cp), nullptr);
  EXPECT_TRUE(row->Expanded()) << "the row at the same position stays expanded";
  EXPECT_TRUE(row->Selected());
  // The new value was added after the counter, so the counter is still child 0, now with 6 in
  // place of 5.
  EXPECT_EQ(dynamic_cast<TKxTreeItem*>(row->GetChild(0))->GetItemValue(1).Text().Text(), "6");
  // The window shows the traced group, so it goes before cleanup removes that group.
  window->Free();
  cleanup();
}

// Ctrl+Alt+C: the calculator's and the statistics' actions both carry it on the desktop's list, where the
// first bound action decides. The calculator, whose unit starts first in the program, keeps the key in
// every session (a user's too, where the statistics is disabled); the statistics is reached by its tool
// on a designer's main toolbar, which a user's session lacks.
class StatisticsWayInTest : public PluginSessionFixture {
 protected:
  void SetUp() override {
    PluginSessionFixture::SetUp();
    // The calculator is registered ahead of the statistics, in keeping with the order in which the
    // two share the key.
    PluginClasses().RegisterClasses({&TCalcPlugin::StaticClass(), &TStatistic::StaticClass()});
  }
  template <class T>
  int Count(platform::TComponent* owner) const {
    // Only direct components of the owner are counted, and a null owner gives 0.
    int n = 0;
    for (int i = 0; owner && i < owner->ComponentCount(); ++i)
      if (dynamic_cast<T*>(owner->Components(i))) ++n;
    return n;
  }
  TActionTool* Tool(TKxCustomAction* action) {
    // Tools are matched by action pointer. Null means that no toolbar of the current session
    // carries the action, which is the expected answer for a user.
    for (TSCTBTool* tool : ClientSession()->ToolbarManager().Tools())
      if (auto* actionTool = dynamic_cast<TActionTool*>(tool); actionTool && actionTool->Action() == action)
        return actionTool;
    return nullptr;
  }
  void PressCtrlAltC() {
    uint16_t key = 'C';
    // The key is passed by reference and set to 0 by whoever takes it, hence the local variable
    // and the check after the call.
    DispatchShortCut(app->GetDesktop(), key, ssCtrl | ssAlt);
    EXPECT_EQ(key, 0) << "the key was taken";
    platform::Application->ProcessMessages();
  }
};

TEST_F(StatisticsWayInTest, CtrlAltCOpensTheCalculatorAndTheDesignersToolTheStatistics) {
  MakeInitializedApp();
  auto* calc = Plugin<TCalcPlugin>();
  auto* statistic = Plugin<TStatistic>();
  ASSERT_NE(calc, nullptr);
  ASSERT_NE(statistic, nullptr);
  const auto key = platform::ShortCut('C', ssCtrl | ssAlt);
  ASSERT_EQ(calc->CalcAction()->ShortCut(), key);
  ASSERT_EQ(statistic->Action()->ShortCut(), key);
  // The designer has to come first, since that login writes the metadata that the user's session
  // needs.
  for (const bool designer : {true, false}) {
    SCOPED_TRACE(designer ? "designer" : "user");
    if (designer) {
      ASSERT_EQ(StartError(Designer()), "");
    } else {
      app->StopSession();
      ASSERT_EQ(StartError(User()), "");
    }
    // Calculators belong to the plugin and statistics windows to the session, so a calculator
    // opened in the first pass may still exist in the second. Each pass therefore compares with
    // its own starting counts.
    const int calculators = Count<TKxCalcDialog>(calc), windows = Count<TKxStatisticDialog>(ClientSession());
    PressCtrlAltC();
    EXPECT_EQ(Count<TKxCalcDialog>(calc), calculators + 1);
    EXPECT_EQ(Count<TKxStatisticDialog>(ClientSession()), windows);
    TActionTool* tool = Tool(statistic->Action());
    EXPECT_EQ(statistic->Action()->Enabled(), designer);
    // The pass for the designer dereferences the tool below, so a mismatch has to stop the test
    // here.
    ASSERT_EQ(tool != nullptr, designer);
    if (!designer) continue;
    EXPECT_EQ(statistic->Action()->ImageName(), "view");
    tool->Action()->Execute();
    EXPECT_EQ(Count<TKxStatisticDialog>(ClientSession()), windows + 1);
  }
}

// The indicator in a session against an application server never shows.
class SaveIndicatorNetworkTest : public ClientAppFixture {
 protected:
  void TearDown() override {
    // The client goes first, so the server is stopped with no application still connected to it.
    // The server is checked for null because a test may end before creating it.
    app.reset();
    if (server && server->Running()) {
      EXPECT_EQ(server->Stop(), 0);
    }
    ClientAppFixture::TearDown();
  }
  std::unique_ptr<test::TTestServer> server;
};

TEST_F(SaveIndicatorNetworkTest, InANetworkSessionTheIndicatorNeverShows) {
  PluginClasses().RegisterClasses({&TSaveIndicatorPlugin::StaticClass()});
  server = std::make_unique<test::TTestServer>("endpoints", std::vector<std::string>{});
  ASSERT_TRUE(server->Started());
  MakeApp();
  // The transport is connected before Initialize, so the application starts up against the server.
  app->GetTransport()->Connect(server->Address());
  app->Initialize();
  app->StartSession(false, TUserLoginInfo{});
  auto* indicator = dynamic_cast<TSaveIndicatorPlugin*>(app->FindPlugin(TSaveIndicatorPlugin::StaticClass()));
  ASSERT_NE(indicator, nullptr);
  EXPECT_FALSE(indicator->Timer()->Enabled());
  // A local session would have had four ticks of 250 ms in this time; here the timer is off and
  // the panel stays hidden.
  backend->Advance(1000);
  EXPECT_FALSE(indicator->Panel()->Visible());
  app->StopSession();
}

}  // namespace
}  // namespace kx::testing
