// The script button's placing command on the starter's desktop: in editing mode it places a script
// button with its empty main file; the button's click opens the editor on it, and in run
// mode the click runs the edited script.
#include <gtest/gtest.h>

#include <string>

#include "app/tests/starter_session.h"
#include "controls/button.h"
#include "controls/dialogs.h"
#include "dataparts/std_buttons.h"
#include "designer/script_button.h"
#include "designer/script_editor.h"
#include "designer/script_text_panel.h"
#include "foundation/cells.h"
#include "script/function_parser.h"

namespace kx::testing {
namespace {

class ScriptButtonPlaceTest : public StarterSessionTest {
 protected:
  void SetUp() override {
    MakeStarter();
    OpenDesktop();
    ShowMainForm();
  }
};

TEST_F(ScriptButtonPlaceTest, ThePlacingCommandPlacesAScriptButtonThatEditsAndRunsItsScript) {
  session_->SetDesignMode(true);
  backend_->RunUntilIdle();
  session_->Selection().SetPrimary(desktop_);
  session_->Selection().ControlPoint = {40, 40};
  session_->Selection().ScreenPoint = {40, 40};
  session_->UpdateDesignActions();
  TKxCustomAction* place = session_->DesignActions().FindByName(kPlaceButtonActionNames[6]);
  ASSERT_NE(place, nullptr);
  ASSERT_TRUE(place->Visible());
  place->Execute();
  backend_->RunUntilIdle();
  auto* button = DesktopChild<TDScriptButton>();
  ASSERT_NE(button, nullptr) << "a script button is placed";
  ASSERT_NE(button->Button(), nullptr);
  EXPECT_EQ(button->Button()->Text().Text(), kScriptButtonText);
  EXPECT_TRUE(button->Local().Exists(kScriptButtonMainFile));

  // Editing mode: the button's click opens the editor on the desktop; its OK keeps the typed script in
  // the button.
  TKxClickRecord click;
  click.Button = platform::mbLeft;
  button->Click(click);
  backend_->RunUntilIdle();
  TKxPropHostDialog* dialog = nullptr;
  for (int i = 0; i < button->ComponentCount() && !dialog; ++i)
    dialog = dynamic_cast<TKxPropHostDialog*>(button->Components(i));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->Parent(), app_->GetDesktop());
  EXPECT_TRUE(dialog->Visible());
  auto* editor = dynamic_cast<TScriptEditor*>(dialog->Panel());
  ASSERT_NE(editor, nullptr);
  ASSERT_NE(editor->PanelOf(kScriptButtonMainPath), nullptr);
  editor->PanelOf(kScriptButtonMainPath)->Editor().SetText("$a := (");
  dialog->DialogAction(TKxCustomDialog::daOk)->Execute();
  backend_->RunUntilIdle();

  EXPECT_NE(dialog->Visible(), true) << "OK closes the editor";

  // Run mode: the click runs it, and its syntax error reaches the caller.
  session_->SetDesignMode(false);
  backend_->RunUntilIdle();
  ASSERT_TRUE(session_->IsRunMode());
  EXPECT_THROW(button->Click(click), EParse);
}

}  // namespace
}  // namespace kx::testing
