// The designer's desktop choice in a designer's local session: the action's state with and without a
// session, one desktop list at a time, the chosen desktop shown by the session, and the action back once
// the list is gone.
#include "designer/scenario_control.h"

#include "controls/kx_action.h"
#include "controls/kx_tree.h"
#include "designdialogs/desktop_list.h"
#include "objmodel/om_forms.h"
#include "platform/ui/messages.h"
#include "scenario/entity_addresses.h"
#include "scenario/tests/session_fixture.h"

namespace kx::testing {
namespace {

class ScenarioControlTest : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    PluginClasses().RegisterClasses({&TScenarioControlPlugin::StaticClass()});
  }
  TScenarioControlPlugin* Plugin() const {
    return dynamic_cast<TScenarioControlPlugin*>(app->FindPlugin(TScenarioControlPlugin::StaticClass()));
  }
};

TEST_F(ScenarioControlTest, TheDesktopChoiceOpensOneListAndTheSessionShowsTheChosenDesktop) {
  MakeInitializedApp();
  TScenarioControlPlugin* plugin = Plugin();
  ASSERT_NE(plugin, nullptr);
  TKxAction* action = plugin->DesktopAction();
  EXPECT_EQ(action->Caption(), std::string(kDesktopChoiceCaption));
  EXPECT_EQ(action->ShortCut(), platform::TextToShortCut("Ctrl+D"));
  EXPECT_FALSE(action->Enabled()) << "no session yet";

  ASSERT_EQ(StartError(Designer()), "");
  EXPECT_TRUE(action->Enabled());
  TClientSession* session = ClientSession();
  ASSERT_NE(session, nullptr);
  std::unique_ptr<TOMFormAddr> sales =
      CreateClassForm(*GetOMGlobal().GetType(30), "Продажи"_cp, ftDesktop, fkObject);

  action->Execute();
  TOMDesktopListDialog* list = plugin->DesktopList();
  ASSERT_NE(list, nullptr);
  EXPECT_FALSE(action->Enabled()) << "disabled while the list lives";
  plugin->ShowDesktopList();
  EXPECT_EQ(plugin->DesktopList(), list) << "a second call opens no second list";
  ASSERT_NE(session->DesktopForm(), nullptr);
  ASSERT_NE(list->CurrentDesktop(), nullptr);
  EXPECT_TRUE(list->CurrentDesktop()->IsEqualData(*session->DesktopForm())) << "the session's desktop preselected";

  list->Tree()->SelectItem(FindEntityTreeItem(*list->Tree(), sales.get()));
  list->Action(TOMDesktopListDialog::daSwitch)->Execute();
  ASSERT_NE(session->DesktopForm(), nullptr);
  EXPECT_TRUE(session->DesktopForm()->IsEqualData(*sales));

  list->Free();
  EXPECT_EQ(plugin->DesktopList(), nullptr);
  EXPECT_TRUE(action->Enabled());
}

}  // namespace
}  // namespace kx::testing
