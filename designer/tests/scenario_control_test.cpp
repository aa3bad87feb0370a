// The designer's desktop choice in a designer's local session: the action's state with and without a
// session, one desktop list at a time, the chosen desktop shown by the session, and the action back once
// the list is gone.
#include "designer/scenario_control.h"

#include "controls/kx_action.h"
#include "controls/kx_tree.h"
#include "controls/notices.h"
#include "designdialogs/desktop_list.h"
#include "objmodel/om_forms.h"
#include "platform/ui/messages.h"
#include "scenario/cl_data_source.h"
#include "scenario/entity_addresses.h"
#include "scenario/tests/session_fixture.h"

namespace kx::testing {
namespace {

// Checks the plugin's two actions, the desktop choice and the editing mode switch, as sessions
// start and stop for a designer and for an ordinary user. Each test makes the application itself,
// after SetUp has registered the plugin class, and starts a session with StartError, which gives
// an empty string on success. The actions are run directly, by shortcut or through the plugin's
// methods, and the tests compare the action's state with the session's.
class ScenarioControlTest : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    PluginClasses().RegisterClasses({&TScenarioControlPlugin::StaticClass()});
  }
  // Works only once the test has made the application; gives null if the application has no such
  // plugin.
  TScenarioControlPlugin* Plugin() const {
    return dynamic_cast<TScenarioControlPlugin*>(app->FindPlugin(TScenarioControlPlugin::StaticClass()));
  }
};

// The plugin holds at most one list and keeps its action disabled while the list exists. Choosing
// a desktop there goes through to the session, and freeing the list makes the action available
// again.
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
  // Created before the list is opened, so the list has a desktop to switch to besides the
  // session's own.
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
  // The list and the session may hold separate address objects, so they are compared by content.
  EXPECT_TRUE(list->CurrentDesktop()->IsEqualData(*session->DesktopForm())) << "the session's desktop preselected";

  // The switch action works on the selected row, so the selection has to come first.
  list->Tree()->SelectItem(FindEntityTreeItem(*list->Tree(), sales.get()));
  list->Action(TOMDesktopListDialog::daSwitch)->Execute();
  ASSERT_NE(session->DesktopForm(), nullptr);
  EXPECT_TRUE(session->DesktopForm()->IsEqualData(*sales));

  list->Free();
  EXPECT_EQ(plugin->DesktopList(), nullptr);
  EXPECT_TRUE(action->Enabled());
}

// The expected look of the mode action. The views borrow their text, which suits the string
// constants used below.
struct ModeState {
  bool enabled;
  std::string_view caption;
  std::string_view image;
};

// The trace puts the stage's name into a failure message, since the same checks run at many points
// of one test.
void ExpectMode(const TKxAction& action, const ModeState& want, const char* when) {
  SCOPED_TRACE(when);
  EXPECT_EQ(action.Enabled(), want.enabled);
  EXPECT_EQ(action.Caption(), std::string(want.caption));
  EXPECT_EQ(action.Hint(), std::string(want.caption)) << "the hint is the caption";
  EXPECT_EQ(action.ImageName(), std::string(want.image));
}

// The look follows the session: the run look in run mode, the edit look in editing mode. A
// constructor desktop forces the edit look and disables the action without touching the switch, so
// the run look returns when that desktop goes.
TEST_F(ScenarioControlTest, F5TogglesEditingModeAndIsDisabledWhileAConstructorDesktopShows) {
  MakeInitializedApp();
  TKxAction* mode = Plugin()->ModeAction();
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(mode->ShortCut(), platform::TextToShortCut("F5"));
  ExpectMode(*mode, {false, kNoSessionModeCaption, kEditModeImage}, "no session");

  ASSERT_EQ(StartError(Designer()), "");
  TClientSession* session = ClientSession();
  ExpectMode(*mode, {true, kRunModeCaption, kRunModeImage}, "a designer in run mode");

  // The first toggle goes through the application's action list, which proves that the shortcut
  // reaches the action; the second executes the action directly.
  EXPECT_TRUE(app->GetActionList().ExecuteShortCut(platform::TextToShortCut("F5"), nullptr));
  EXPECT_FALSE(session->RunMode());
  ExpectMode(*mode, {true, kEditModeCaption, kEditModeImage}, "after the first F5");
  mode->Execute();
  EXPECT_TRUE(session->RunMode());
  ExpectMode(*mode, {true, kRunModeCaption, kRunModeImage}, "after the second F5");

  session->SetDesignDesktop(true);
  ExpectMode(*mode, {false, kEditModeCaption, kEditModeImage}, "a constructor desktop shows");
  // Executing a disabled action reports false and must leave the session as it is.
  EXPECT_FALSE(mode->Execute());
  EXPECT_FALSE(session->DesignModeSwitch()) << "the switch stays";
  session->SetDesignDesktop(false);
  ExpectMode(*mode, {true, kRunModeCaption, kRunModeImage}, "the constructor desktop gone");
}

// The refusal comes from executing the action, not from disabling it: the mode stays as it was and
// a notice window gives the reason.
TEST_F(ScenarioControlTest, AnOpenModificationRefusesTheSwitch) {
  MakeInitializedApp();
  ASSERT_EQ(StartError(Designer()), "");
  TClientSession* session = ClientSession();
  TClDataSource* ds = session->CreateClientDataSource();
  ds->SetClassAddr(std::make_unique<TOMTypeAddr>(declaration.Person->IDT));
  ds->BeginModify(2, nullptr, false);
  // Without a modification really open, the refusal below would prove nothing.
  ASSERT_TRUE(ds->IsModifying());

  Plugin()->ModeAction()->Execute();
  EXPECT_TRUE(session->RunMode()) << "nothing changes";
  EXPECT_FALSE(session->DesignModeSwitch());
  ASSERT_NE(CurrentNoticeWindow(), nullptr);
  EXPECT_EQ(CurrentNoticeWindow()->TextLabel()->Text().Text(), std::string(kFinishModification));
  EXPECT_EQ(CurrentNoticeWindow()->CaptionLabel()->Text().Text(), std::string(kModeSwitchRefused));
  // The notice window is freed here so that it does not outlive the test.
  CurrentNoticeWindow()->Free();
}

// Neither action is ever enabled for a user who is not a designer: not at the session's start, not after
// a run-mode change made elsewhere, not after a session change.
TEST_F(ScenarioControlTest, AnOrdinaryUserNeverGetsTheModeOrTheDesktopChoice) {
  // The user's session comes after a designer's one, so an enabled state left over from the
  // earlier session would show as well.
  MakeInitializedApp();
  TScenarioControlPlugin* plugin = Plugin();
  // The designer's first session puts the metadata into the base.
  ASSERT_EQ(StartError(Designer()), "");
  app->StopSession();
  ASSERT_EQ(StartError({"user", "", 1}), "");
  TClientSession* session = ClientSession();
  ASSERT_FALSE(session->IsDesignerUser());
  EXPECT_FALSE(plugin->ModeAction()->Enabled());
  EXPECT_FALSE(plugin->DesktopAction()->Enabled());

  // Switched on and off again, this ends where it began but makes the plugin work out its actions'
  // states twice.
  session->SetDesignDesktop(true);
  session->SetDesignDesktop(false);
  EXPECT_FALSE(plugin->ModeAction()->Enabled()) << "after a run-mode change";
  EXPECT_FALSE(plugin->DesktopAction()->Enabled()) << "after a run-mode change";
  // Called on the plugin itself, past the disabled action, so the method has to check the user on
  // its own.
  plugin->ToggleMode();
  EXPECT_FALSE(session->DesignModeSwitch()) << "a direct call is refused too";
  plugin->ShowDesktopList();
  EXPECT_EQ(plugin->DesktopList(), nullptr);

  // The sessions then alternate, none, designer, user, to show that the state is worked out anew
  // at each change and not only at the first.
  app->StopSession();
  EXPECT_FALSE(plugin->ModeAction()->Enabled());
  ASSERT_EQ(StartError(Designer()), "");
  EXPECT_TRUE(plugin->ModeAction()->Enabled()) << "a designer's session after it";
  app->StopSession();
  ASSERT_EQ(StartError({"user", "", 1}), "");
  EXPECT_FALSE(plugin->ModeAction()->Enabled()) << "and a user's session after that";
  EXPECT_FALSE(plugin->DesktopAction()->Enabled());
}

}  // namespace
}  // namespace kx::testing
