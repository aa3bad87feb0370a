// The execution info command in a local session: Ctrl+F1 is a main-window action, enabled in the
// sessions of every user (not only of designers).
#include "plugins/exec_info.h"

#include <gtest/gtest.h>

// The test object model comes first: its declarations must not see the window layer's socket type.
#include "scenario/tests/om_fixture.h"

#include "controls/kx_action.h"
#include "platform/ui/actions.h"
#include "scenario/client_session.h"
#include "scenario/tests/session_fixture.h"

namespace kx::testing {
namespace {

class ExecInfoPluginTest : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    PluginClasses().RegisterClasses({&TExecuteInfoPlugin::StaticClass()});
  }
  TExecuteInfoPlugin* Plugin() const {
    return dynamic_cast<TExecuteInfoPlugin*>(app->FindPlugin(TExecuteInfoPlugin::StaticClass()));
  }
};

TEST_F(ExecInfoPluginTest, CtrlF1IsADesktopActionEnabledForDesignersAndOtherUsersAlike) {
  MakeInitializedApp();
  TExecuteInfoPlugin* plugin = Plugin();
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->Caption, std::string(kExecInfoCaption));
  EXPECT_EQ(plugin->ImageName, "res>info");
  TKxAction* action = plugin->InfoAction();
  EXPECT_EQ(action->Caption(), std::string("Информация исполнения"_cp));
  EXPECT_EQ(action->Hint(), std::string("Информация о компоненте на этапе исполнения"_cp));
  EXPECT_EQ(action->ShortCut(), platform::ShortCut(platform::VK_F1, ssCtrl));
  bool listed = false;
  for (int i = 0; i < app->GetActionList().GetCount(); ++i) listed = listed || app->GetActionList().GetAction(i) == action;
  EXPECT_TRUE(listed) << "a main-window action";

  ASSERT_EQ(StartError(Designer()), "");
  EXPECT_TRUE(action->Enabled());
  app->StopSession();
  action->SetEnabled(false);
  ASSERT_EQ(StartError({"user", "", 1}), "");
  ASSERT_NE(ClientSession(), nullptr);
  EXPECT_FALSE(ClientSession()->IsDesignerUser());
  EXPECT_TRUE(action->Enabled()) << "every user may look at a form's entities";
}

}  // namespace
}  // namespace kx::testing
