// The system action list: a designer sees every desktop action under its category row (an action
// without a category under a row with empty text) and runs the selected one; a category row gives
// nothing to run; a user who is no designer gets no page.
#include "controls/kx_action.h"
#include "controls/tree_search.h"
#include "platform/ui/messages.h"
#include "plugins/action_list_page.h"
#include "plugins/app_options_plugin.h"
#include "plugins/tests/plugin_session_fixture.h"
#include "scenario/main_form.h"

namespace kx::testing {
namespace {

class ActionListTest : public PluginSessionFixture {
 protected:
  void SetUp() override {
    PluginSessionFixture::SetUp();
    PluginClasses().RegisterClasses({&TActionManPlugin::StaticClass(), &TAppOptionsPlugin::StaticClass()});
    AppOptPages().Register<TActionListPropPanel>();
  }
  TKxAction* AddAction(std::string_view category, std::string_view caption, std::string_view hint, TShortCut key) {
    auto* action = TKxAction::CreateInCategory(app.get(), category, caption, hint, "new",
                                               [this, caption](TObject* sender) {
                                                 auto* a = dynamic_cast<TKxCustomAction*>(sender);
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
  AddAction("Системные "_cp, "Третье"_cp, "", 0);
  ASSERT_EQ(StartError(Designer()), "");
  ASSERT_TRUE(TActionListPropPanel::IsAvailable());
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
  auto* first = dynamic_cast<TKxTreeItem*>(system->GetChild(1));
  EXPECT_EQ(first->GetItemValue(1).Text().Text(), "Ctrl+Alt+C");
  EXPECT_EQ(first->GetItemValue(2).Text().Text(), std::string("первое действие"_cp));
  EXPECT_NE(page->FindCategoryRow("Системные "_cp), system) << "categories are matched exactly";
  TKxCustomTreeItem* none = page->FindCategoryRow("");
  ASSERT_NE(none, nullptr) << "an action without a category sits under a row with empty text";
  EXPECT_EQ(none->GetCount(), 1);
  EXPECT_TRUE(system->Expanded());

  tree->SelectItem(system);
  EXPECT_FALSE(page->RunAction()->Enabled()) << "a category row has nothing to run";
  tree->SelectItem(first);
  EXPECT_TRUE(page->RunAction()->Enabled());
  page->RunAction()->Execute();
  EXPECT_EQ(runs, std::vector<std::string>{std::string("Первое|control"_cp)});
  page->Free();
}

TEST_F(ActionListTest, AUserWhoIsNoDesignerGetsNoPage) {
  MakeInitializedApp();
  ASSERT_EQ(StartError(Designer()), "");  // the designer's first login makes the users
  app->StopSession();
  ASSERT_EQ(StartError(User()), "");
  EXPECT_FALSE(TActionListPropPanel::IsAvailable());
  Plugin<TAppOptionsPlugin>()->ShowOptions();
  TAppOptionsDialog* dialog = Plugin<TAppOptionsPlugin>()->Dialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->FindPage(TActionListPropPanel::StaticClass()), nullptr);
  dialog->Free();
  app->StopSession();
  EXPECT_FALSE(TActionListPropPanel::IsAvailable()) << "nor without a session";
}

}  // namespace
}  // namespace kx::testing
