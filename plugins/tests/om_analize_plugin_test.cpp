// The model analyser's plugin in client sessions: its action for designers only, and the dialog it opens
// over the session's metadata.
#include <gtest/gtest.h>

#include <string>

#include "controls/kx_action.h"
#include "controls/kx_tree.h"
#include "platform/codepage.h"
#include "platform/ui/actions.h"
#include "plugins/om_analyser.h"
#include "plugins/om_analyze_dialog.h"
#include "plugins/tests/plugin_session_fixture.h"
#include "scenario/transport.h"  // completes the application's connection type

namespace kx::testing {
namespace {

// Each test makes its own application. The analyser unit is started and the plugin's class
// registered before that, so that Plugin<TOMAnalizePlugin>() can answer once MakeInitializedApp()
// has run.
class OMAnalizePluginTest : public PluginSessionFixture {
 protected:
  void SetUp() override {
    PluginSessionFixture::SetUp();
    StartOMAnalyserUnit();
    PluginClasses().RegisterClasses({&TOMAnalizePlugin::StaticClass()});
  }
  // The base fixture goes first here too, not last, so the analyser unit is still started while
  // the base tears down.
  void TearDown() override {
    PluginSessionFixture::TearDown();
    EndOMAnalyserUnit();
  }
};

TEST_F(OMAnalizePluginTest, TheActionIsADesignersToolWithCtrlAltW) {
  MakeInitializedApp();
  auto* plugin = Plugin<TOMAnalizePlugin>();
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(platform::Cp1251ToUtf8(plugin->Caption), "Анализ модели");
  EXPECT_EQ(platform::Cp1251ToUtf8(plugin->Group), "Системные");
  TKxAction* action = plugin->Action();
  EXPECT_EQ(platform::Cp1251ToUtf8(action->Caption()), "Анализ модели");
  EXPECT_EQ(platform::Cp1251ToUtf8(action->Hint()), "Анализ модели");
  EXPECT_EQ(action->ShortCut(), platform::ShortCut('W', ssCtrl | ssAlt));
  // The action follows the session: disabled before one starts, enabled for the designer, disabled
  // again after StopSession(), and still disabled in the session of a plain user.
  EXPECT_FALSE(action->Enabled());
  ASSERT_EQ(StartError(Designer()), "");
  EXPECT_TRUE(action->Enabled());
  app->StopSession();
  EXPECT_FALSE(action->Enabled());
  ASSERT_EQ(StartError(User()), "");
  EXPECT_FALSE(action->Enabled());
}

TEST_F(OMAnalizePluginTest, TheDialogShowsTheSessionsMetadataAndIsFreedAfterwards) {
  MakeInitializedApp();
  ASSERT_EQ(StartError(Designer()), "");
  auto* plugin = Plugin<TOMAnalizePlugin>();
  ASSERT_NE(plugin, nullptr);
  int shown = 0;
  // The hook gets the dialog while OpenDialog() is running. Its expectations count only if it is
  // called, which is why the calls are counted and checked after OpenDialog().
  plugin->ModalHook = [&](TOMAnalyzeDialog& dialog) {
    ++shown;
    EXPECT_EQ(platform::Cp1251ToUtf8(dialog.GetCaption()->Text()), "Метаданные...");
    dialog.Refill();
    // A failed ASSERT leaves only this lambda; the test itself goes on to the check of the
    // counter.
    ASSERT_GT(dialog.Tree()->Items().Count(), 0);
    auto* first = dynamic_cast<TKxTreeItem*>(dialog.Tree()->Items().GetItem(0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(platform::Cp1251ToUtf8(first->Text()), "Статистика метаданных");
  };
  plugin->OpenDialog();
  EXPECT_EQ(shown, 1);
}

}  // namespace
}  // namespace kx::testing
