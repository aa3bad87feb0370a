// The class browser's command in a local session: Ctrl+B is on the main toolbar and enabled for a
// designer only; it opens the object-model browser without waiting, owned by the session (gone with it),
// on the session's variables.
#include "designer/class_browser_plugin.h"

#include "controls/kx_action.h"
#include "controls/tree_search.h"
#include "scenario/main_form.h"
#include "designdialogs/om_browser.h"
#include "platform/ui/actions.h"
#include "scenario/client_session.h"
#include "scenario/tests/session_fixture.h"

namespace kx::testing {
namespace {

class ClassBrowserPluginTest : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    PluginClasses().RegisterClasses({&TClassBrowserPlugin::StaticClass()});
  }
  TClassBrowserPlugin* Plugin() const {
    return dynamic_cast<TClassBrowserPlugin*>(app->FindPlugin(TClassBrowserPlugin::StaticClass()));
  }
  static TUserLoginInfo User() { return {"user", "", 1}; }
  // The browsers the session owns.
  static std::vector<TOMBrowserDialog*> Browsers(TClientSession& session) {
    std::vector<TOMBrowserDialog*> found;
    for (int i = 0; i < session.ComponentCount(); ++i)
      if (auto* b = dynamic_cast<TOMBrowserDialog*>(session.Components(i))) found.push_back(b);
    return found;
  }
};

TEST_F(ClassBrowserPluginTest, CtrlBOpensTheBrowserForADesignerOwnedByTheSession) {
  MakeInitializedApp();
  TClassBrowserPlugin* plugin = Plugin();
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->Caption, std::string(kClassBrowserCaption));
  EXPECT_EQ(plugin->Group, std::string("Системные"_cp));
  EXPECT_EQ(plugin->ImageName, "classes::::view");
  TKxAction* action = plugin->BrowserAction();
  EXPECT_EQ(action->Caption(), std::string("Список классов"_cp));
  EXPECT_EQ(action->ShortCut(), platform::ShortCut('B', ssCtrl));
  EXPECT_EQ(action->ImageName(), "classes::::view");
  EXPECT_FALSE(action->Enabled()) << "no session yet";
  bool listed = false;
  for (int i = 0; i < app->GetActionList().GetCount(); ++i) listed = listed || app->GetActionList().GetAction(i) == action;
  EXPECT_TRUE(listed) << "a main-window action";

  ASSERT_EQ(StartError(Designer()), "");
  EXPECT_TRUE(action->Enabled());
  TClientSession* session = ClientSession();
  ASSERT_NE(session, nullptr);
  action->Execute();
  std::vector<TOMBrowserDialog*> browsers = Browsers(*session);
  ASSERT_EQ(browsers.size(), 1u);
  TOMBrowserDialog* browser = browsers[0];
  EXPECT_TRUE(browser->Visible());
  EXPECT_EQ(browser->Parent(), static_cast<platform::TWinControl*>(app->GetDesktop()));
  EXPECT_EQ(browser->VarList, &session->Variables());
  EXPECT_GT(browser->ClassTree()->Items().Count(), 0);

  app->StopSession();
  EXPECT_FALSE(action->Enabled());
}

TEST_F(ClassBrowserPluginTest, ForAUserWhoIsNoDesignerTheCommandIsDisabled) {
  MakeInitializedApp();
  TClassBrowserPlugin* plugin = Plugin();
  ASSERT_NE(plugin, nullptr);
  // A designer's session first writes the metadata a user's session needs.
  ASSERT_EQ(StartError(Designer()), "");
  app->StopSession();
  ASSERT_EQ(StartError(User()), "");
  TKxAction* action = plugin->BrowserAction();
  EXPECT_FALSE(action->Enabled());
  TClientSession* session = ClientSession();
  ASSERT_NE(session, nullptr);
  action->Execute();  // what Ctrl+B runs: a disabled action does nothing
  EXPECT_TRUE(Browsers(*session).empty());
}

}  // namespace
}  // namespace kx::testing
