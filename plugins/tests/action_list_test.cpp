// The system action list: a designer sees every desktop action under its category row (an action
// without a category under a row with empty text) and runs the selected one; a category row gives
// nothing to run; a user who is no designer gets no page.
#include "controls/kx_action.h"
#include "controls/tree_search.h"
#include "platform/ui/messages.h"
#include "plugins/action_list_page.h"
#include "plugins/app_options_plugin.h"
#include "plugins/calculator.h"
#include "plugins/tests/plugin_session_fixture.h"
#include "scenario/main_form.h"

namespace kx::testing {
namespace {

// Drives the list page in two ways: built on its own over actions that a test adds to the desktop,
// and opened inside the options dialog by focus and key presses. SetUp registers the plugin
// classes and the page first; a test then calls MakeInitializedApp, logs in through StartError and
// only after that loads or looks up the page. Actions made by AddAction append an entry to runs
// when they execute, so a test can tell which action ran and how often. The user's test goes
// through the same dialog and expects the page to be missing from it.
class ActionListTest : public PluginSessionFixture {
 protected:
  void SetUp() override {
    PluginSessionFixture::SetUp();
    PluginClasses().RegisterClasses({&TActionManPlugin::StaticClass(), &TAppOptionsPlugin::StaticClass()});
    // The page is registered for the user's test too, so its absence there has to come from
    // IsAvailable and not from a missing registration.
    AppOptPages().Register<TActionListPropPanel>();
  }
  TKxAction* AddAction(std::string_view category, std::string_view caption, std::string_view hint, TShortCut key) {
    // The handler captures caption as a view and copies no characters, so the text behind it must
    // outlive the last run of the action.
    auto* action = TKxAction::CreateInCategory(app.get(), category, caption, hint, "new",
                                               [this, caption](TObject* sender) {
                                                 auto* a = dynamic_cast<TKxCustomAction*>(sender);
                                                 // The suffix tells whether the action knew its
                                                 // invoking control during the run: "Первое|control"
                                                 // if it did, "Первое|none" if it did not or if the
                                                 // sender is no TKxCustomAction.
                                                 runs.push_back(std::string(caption) + "|" +
                                                                (a && a->InvokingControl() ? "control" : "none"));
                                               });
    action->SetShortCut(key);
    app->AddActions({action});
    return action;
  }
  std::vector<std::string> runs;
};

TEST_F(ActionListTest, ADesignerSeesTheActionsByCategoryAndRunsTheSelectedOne) {
  MakeInitializedApp();
  AddAction("Системные"_cp, "Первое"_cp, "первое действие"_cp, platform::ShortCut('C', ssCtrl | ssAlt));
  AddAction("", "Без группы"_cp, "", 0);
  AddAction("Системные"_cp, "Второе"_cp, "", platform::ShortCut('C', ssCtrl | ssAlt));
  // This category differs from the one above only by a trailing space, which is what the exact
  // match below is checked with.
  AddAction("Системные "_cp, "Третье"_cp, "", 0);
  ASSERT_EQ(StartError(Designer()), "");
  ASSERT_TRUE(TActionListPropPanel::IsAvailable());
  // The page gets no owner, so the test frees it itself at the end.
  auto* page = new TActionListPropPanel(nullptr);
  page->LoadValues();
  TKxTree* tree = page->Tree();
  ASSERT_EQ(tree->GetColumnCount(), 3);
  EXPECT_EQ(tree->GetColumn(0)->Caption().Text(), std::string("Наименование"_cp));
  EXPECT_EQ(tree->GetColumn(1)->Caption().Text(), "Shortcut");
  EXPECT_EQ(tree->GetColumn(2)->Caption().Text(), std::string("Описание"_cp));

  auto* system = dynamic_cast<TKxTreeItem*>(page->FindCategoryRow("Системные"_cp));
  ASSERT_NE(system, nullptr);
  // The options action of the plugin came first; then ours in list order, both carrying Ctrl+Alt+C.
  std::vector<std::string> captions;
  for (int32_t i = 0; i < system->GetCount(); ++i)
    captions.push_back(dynamic_cast<TKxTreeItem*>(system->GetChild(i))->Text());
  EXPECT_EQ(captions, (std::vector<std::string>{std::string("Настройка приложения"_cp), std::string("Первое"_cp),
                                                std::string("Второе"_cp)}));
  // Index 0 holds the plugin's own options action, so the first action added by the test is at 1.
  auto* first = dynamic_cast<TKxTreeItem*>(system->GetChild(1));
  EXPECT_EQ(first->GetItemValue(1).Text().Text(), "Ctrl+Alt+C");
  EXPECT_EQ(first->GetItemValue(2).Text().Text(), std::string("первое действие"_cp));
  EXPECT_NE(page->FindCategoryRow("Системные "_cp), system) << "categories are matched exactly";
  TKxCustomTreeItem* none = page->FindCategoryRow("");
  ASSERT_NE(none, nullptr) << "an action without a category sits under a row with empty text";
  EXPECT_EQ(none->GetCount(), 1);
  EXPECT_TRUE(system->Expanded());

  // No messages are pumped between a selection and the check after it, so Enabled must already
  // answer for the newly selected row.
  tree->SelectItem(system);
  EXPECT_FALSE(page->RunAction()->Enabled()) << "a category row has nothing to run";
  tree->SelectItem(first);
  EXPECT_TRUE(page->RunAction()->Enabled());
  page->RunAction()->Execute();
  // Comparing the whole vector also shows that the handler ran exactly once.
  EXPECT_EQ(runs, std::vector<std::string>{std::string("Первое|control"_cp)});
  page->Free();
}

// The calculator run from the list inside the options dialog opens in the desktop, over the dialog;
// Escape closes it, and the keys reach the options dialog again: a second Escape closes that too.
TEST_F(ActionListTest, TheCalculatorRunFromTheListClosesWithEscapeAndTheOptionsTakeTheKeysAgain) {
  PluginClasses().RegisterClasses({&TCalcPlugin::StaticClass()});
  MakeInitializedApp();
  ASSERT_EQ(StartError(Designer()), "");
  // The rest of the test works by focus and key presses, which need a visible main window.
  if (platform::TCustomForm* main = app->MainForm(); main && !main->Visible()) main->Show();
  auto* options = Plugin<TAppOptionsPlugin>();
  options->ShowOptions();
  Run();
  TAppOptionsDialog* dialog = options->Dialog();
  ASSERT_NE(dialog, nullptr);
  auto* page = dynamic_cast<TActionListPropPanel*>(dialog->FindPage(TActionListPropPanel::StaticClass()));
  ASSERT_NE(page, nullptr);
  // The page has to be the current one in the dialog before its list can take the focus.
  dialog->PageControl()->Tree()->SelectItem(dialog->PageControl()->ItemOf(page));
  Run();
  TKxCustomTreeItem* system = page->FindCategoryRow(kPluginsSystemCategory);
  ASSERT_NE(system, nullptr);
  TKxCustomTreeItem* calcRow = nullptr;
  // The row is recognised by the action pointer kept in its Data, so neither its caption nor its
  // position matters.
  for (int32_t i = 0; i < system->GetCount() && !calcRow; ++i)
    if (system->GetChild(i)->Data == Plugin<TCalcPlugin>()->CalcAction()) calcRow = system->GetChild(i);
  ASSERT_NE(calcRow, nullptr);
  page->Tree()->SelectItem(calcRow);
  // Selecting a row does not by itself direct the keys to the list; the Return below needs the
  // focus here.
  page->Tree()->SetFocus();
  Run();

  backend->PressKey(platform::VK_RETURN);
  Run();
  TKxCalcDialog* calc = nullptr;
  // The focus may be on a control inside the calculator, so the search climbs the parents until it
  // meets the dialog or runs out of them.
  for (platform::TControl* c = platform::Application->FocusedControl(); c && !calc; c = c->Parent())
    calc = dynamic_cast<TKxCalcDialog*>(c);
  ASSERT_NE(calc, nullptr) << "the calculator holds the focus";
  EXPECT_EQ(calc->Parent(), app->GetDesktop()) << "it opens in the main window, as the options dialog does";
  // The plugin owns each calculator it opened.
  auto calculators = [this] {
    // Counted afresh at each call: going from 1 to 0 shows that the closed calculator left its
    // owner and was not merely hidden.
    int count = 0;
    for (int i = 0; i < Plugin<TCalcPlugin>()->ComponentCount(); ++i)
      count += dynamic_cast<TKxCalcDialog*>(Plugin<TCalcPlugin>()->Components(i)) != nullptr;
    return count;
  };
  EXPECT_EQ(calculators(), 1);

  backend->PressKey(platform::VK_ESCAPE);
  Run();
  EXPECT_EQ(calculators(), 0) << "Escape closed the calculator";
  // The second Escape depends on this: it reaches the options dialog only from a control inside
  // it.
  EXPECT_EQ(platform::Application->FocusedControl(), page->Tree()) << "the list has the focus again";
  backend->PressKey(platform::VK_ESCAPE);
  Run();
  EXPECT_EQ(options->Dialog(), nullptr) << "Escape reaches the options dialog and closes it";
}

TEST_F(ActionListTest, AUserWhoIsNoDesignerGetsNoPage) {
  MakeInitializedApp();
  ASSERT_EQ(StartError(Designer()), "");  // the designer's first login makes the users
  // Only the session ends; the user logs in to the same application object.
  app->StopSession();
  ASSERT_EQ(StartError(User()), "");
  EXPECT_FALSE(TActionListPropPanel::IsAvailable());
  Plugin<TAppOptionsPlugin>()->ShowOptions();
  TAppOptionsDialog* dialog = Plugin<TAppOptionsPlugin>()->Dialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->FindPage(TActionListPropPanel::StaticClass()), nullptr);
  // The dialog is freed before the session that it was opened in stops.
  dialog->Free();
  app->StopSession();
  EXPECT_FALSE(TActionListPropPanel::IsAvailable()) << "nor without a session";
}

}  // namespace
}  // namespace kx::testing
