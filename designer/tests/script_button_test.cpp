// The script button: a new button's empty main file, its files kept through a saved form, a damaged
// stored tree, the editor a click opens in design mode and the script page, and runs in run mode: the
// working folder and the disk through "work:" and "file:", fresh contexts for each run, and errors
// with their place.
#include "designer/script_button.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "controls/button.h"
#include "controls/controls_init.h"
#include "controls/dialogs.h"
#include "controls/tests/dialog_fixture.h"
#include "designer/script_editor.h"
#include "designer/script_text_panel.h"
#include "foundation/cells.h"
#include "foundation/file_services.h"
#include "foundation/obj_maker.h"
#include "scenario/form_plugin.h"
#include "scenario/tests/entity_tree_world.h"
#include "script/function_parser.h"
#include "script_runtime/script_errors.h"
#include "values/component_saver.h"
#include "values/typed_values.h"

namespace kx::testing {
namespace {

// A form entity: the root a button finds as its form.
class TScriptButtonTestForm : public TCustomFormEntity {
  KX_CLASS(TScriptButtonTestForm, TCustomFormEntity)
 public:
  // The flag is what makes this entity count as a form, so that a button below it has something to
  // mark when loading fails.
  explicit TScriptButtonTestForm(platform::TComponent* owner) : TCustomFormEntity(owner) { SetStateFlags(kEntityForm); }
};

class ScriptButtonTest : public DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    RegisterControls();
    RegisterAtomCellClasses();
  }
  // The buttons go first, while the desktop and the entity session they use still exist. Run then
  // handles what their removal left pending, before the base takes the dialog world down.
  void TearDown() override {
    for (TCustomScenarioEntity* e : made) e->Free();
    made.clear();
    Run();
    DialogFixture::TearDown();
  }
  // The button has no owner, so it goes into made and TearDown frees it; a test must not free it
  // as well. The session is set before the control is built, and the control is shown on the
  // desktop so that clicks can reach it.
  TDScriptButton* Make() {
    auto* button = new TDScriptButton(nullptr);
    button->SetSession(&entities);
    button->BuildControl();
    button->Button()->SetParent(desktop);
    button->Button()->Show();
    made.push_back(button);
    return button;
  }
  // Files of these trees hold cells, so the text is wrapped in a string cell, which TCellPtr
  // releases after the write.
  static void Write(TVFSCustom& fs, std::string_view path, std::string_view text) {
    TCellPtr cell(MakeStrCell(text));
    fs.WriteFile(path, cell.get());
  }
  static std::string Read(TVFSCustom& fs, std::string_view path) {
    TCellPtr cell(fs.ReadFile(path));
    std::string text = cell ? ReadStrCell(cell.get()) : std::string("<none>");
    if (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
  }
  // Runs the main text in run mode; the error's message, empty without one.
  std::string RunText(TDScriptButton& button, std::string_view text) {
    Write(button.Local(), kScriptButtonMainFile, text);
    // Run mode stays on after the call; a test that needs editing mode afterwards has to set it
    // back.
    entities.SetRunMode(true);
    try {
      button.Execute();
    } catch (const std::exception& e) {
      // Script and syntax errors both end here as plain text. A test that cares about the
      // exception's type calls Execute itself.
      return e.what();
    }
    return {};
  }
  // The editor's dialog is a component of its button, so it is found by walking the button's
  // components. Gives the first one, or null when no editor is open.
  TKxPropHostDialog* EditorDialog(TDScriptButton& button) {
    for (int i = 0; i < button.ComponentCount(); ++i)
      if (auto* dialog = dynamic_cast<TKxPropHostDialog*>(button.Components(i))) return dialog;
    return nullptr;
  }

  // The buttons keep a pointer to this session, so they have to be freed before it, as TearDown
  // does.
  test::TTestEntitySession entities;
  std::vector<TCustomScenarioEntity*> made;
};

TEST_F(ScriptButtonTest, ANewButtonHasAnEmptyMainFileAndAClickInRunModeDoesNothingVisible) {
  TDScriptButton* button = Make();
  EXPECT_EQ(button->Button()->Image().ImageAddr(), kScriptButtonImage);
  EXPECT_EQ(button->Button()->Text().Text(), kScriptButtonText);
  EXPECT_EQ(Read(button->Local(), kScriptButtonMainFile), "");
  std::vector<std::string> roots;
  button->Root().List({}, roots);
  EXPECT_EQ(roots, (std::vector<std::string>{"file:", "local:", "work:"}));
  std::vector<const TClassInfo*> pages;
  button->GetPropPanelClasses(pages);
  ASSERT_FALSE(pages.empty());
  EXPECT_EQ(pages.front(), &TScriptPropPanel::StaticClass());

  entities.SetRunMode(true);
  TKxClickRecord click;
  click.Button = platform::mbLeft;
  EXPECT_NO_THROW(button->Click(click));
  Run();
  // In run mode the click must not lead to the editor, and with an empty main file there is no
  // error to show either.
  EXPECT_EQ(EditorDialog(*button), nullptr);
  EXPECT_TRUE(shownErrors.empty());
}

TEST_F(ScriptButtonTest, ASavedFormKeepsEveryFileAndFolderOfTheButton) {
  TDScriptButton* button = Make();
  Write(button->Local(), kScriptButtonMainFile, "$x := 1");
  button->Local().CreateFolder("\\lib");
  Write(button->Local(), "\\lib\\util.kxl", "$y := 2");
  // An empty folder has no file whose path would imply it, so it shows that folders are saved in
  // their own right.
  button->Local().CreateFolder("\\lib\\empty");
  TObjMaker record;
  button->SaveToMaker(record);

  auto* loaded = new TDScriptButton(nullptr);
  made.push_back(loaded);
  // Loading is done in two steps, LoadFromMaker and then AfterLoad. The new button has neither
  // session nor control, so its files come back without them.
  loaded->LoadFromMaker(record);
  loaded->AfterLoad();
  EXPECT_EQ(Read(loaded->Local(), kScriptButtonMainFile), "$x := 1");
  EXPECT_EQ(Read(loaded->Local(), "\\lib\\util.kxl"), "$y := 2");
  EXPECT_TRUE(loaded->Local().IsFolder("\\lib\\empty"));
}

TEST_F(ScriptButtonTest, ADamagedStoredTreeMarksTheFormAndTheButtonStartsWithAnEmptyMainFile) {
  // Two kinds of damage: a string cell whose text is no stored tree, and a cell of another type
  // altogether.
  for (bool wholeCell : {false, true}) {
    auto* form = new TScriptButtonTestForm(nullptr);
    auto* button = new TDScriptButton(form);
    // The form is reached through the parent entity, and the load error is recorded on it rather
    // than thrown.
    button->SetParentEntity(form);
    TObjMaker record;
    TComponentSaver::StoreValue(record, kScriptButtonValue, wholeCell ? MakeIntCell(7) : MakeStrCell("не дерево"_cp));
    EXPECT_NO_THROW(button->LoadFromMaker(record));
    button->AfterLoad();
    EXPECT_TRUE(form->LoadErrors()) << wholeCell;
    EXPECT_EQ(Read(button->Local(), kScriptButtonMainFile), "") << wholeCell;
    std::vector<std::string> names;
    button->Local().List({}, names);
    // Nothing of the damaged value is left behind: the tree holds the one main file and no more.
    EXPECT_EQ(names, (std::vector<std::string>{"main.kxl"})) << wholeCell;
    // The button belongs to the form and goes with it, which is why neither was put into made.
    form->Free();
  }
}

TEST_F(ScriptButtonTest, InEditingModeAClickOpensTheEditorOnTheMainFileAndThePageEditsTheSameFiles) {
  TDScriptButton* button = Make();
  Write(button->Local(), kScriptButtonMainFile, "$x := 1");
  entities.SetRunMode(false);
  TKxClickRecord click;
  click.Button = platform::mbLeft;
  button->Click(click);
  Run();
  TKxPropHostDialog* dialog = EditorDialog(*button);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->Name(), kButtonScriptEditorName);
  EXPECT_TRUE(dialog->Visible());
  auto* editor = dynamic_cast<TScriptEditor*>(dialog->Panel());
  ASSERT_NE(editor, nullptr);
  // The editor names the file by its full path with the root, while Local() takes the path inside
  // that root; the two constants stand for the same file.
  EXPECT_EQ(editor->OpenPaths(), (std::vector<std::string>{std::string(kScriptButtonMainPath)}));
  EXPECT_EQ(editor->PanelOf(kScriptButtonMainPath)->Editor().Text(), "$x := 1");
  // Its OK writes the edited text into the button's tree.
  editor->PanelOf(kScriptButtonMainPath)->Editor().SetText("$x := 2");
  editor->OkAction()->Execute();
  EXPECT_EQ(Read(button->Local(), kScriptButtonMainFile), "$x := 2");
  // The first editor is removed before the page opens the same file, so what the page shows and
  // writes is its own.
  dialog->Free();

  auto* page = new TScriptPropPanel(desktop);
  page->SetParent(desktop);
  page->SetBounds(0, 0, 600, 400);
  page->SetEntity(button);
  // The entity has to be set first, as the values are loaded from it.
  page->LoadValues();
  EXPECT_EQ(page->Editor()->OpenPaths(), (std::vector<std::string>{std::string(kScriptButtonMainPath)}));
  EXPECT_EQ(page->Caption, kScriptButtonText);
  page->Editor()->PanelOf(kScriptButtonMainPath)->Editor().SetText("$x := 3");
  // The page has no OK of its own here: ApplyChanges carries the typed text into the button's
  // tree.
  page->ApplyChanges();
  EXPECT_EQ(Read(button->Local(), kScriptButtonMainFile), "$x := 3");
  // The page goes before the button it edits, which lives until TearDown.
  delete page;
}

// In editing mode the designer's first click selects the button; a click on the selected button opens
// its editor, and a further click brings that one editor forward rather than failing on its name.
TEST_F(ScriptButtonTest, InEditingModeAClickOnTheSelectedButtonOpensItsOneEditor) {
  TDScriptButton* button = Make();
  // A known size, 90 by 30, so that the point 20, 10 used by the clicks lies inside the button.
  button->Button()->SetBounds(40, 40, 90, 30);
  entities.SetRunMode(false);
  SetDesignMode(true);
  Run();
  backend->Click(At(button->Button(), 20, 10));
  Run();
  EXPECT_EQ(EditorDialog(*button), nullptr) << "the first click selects";
  ASSERT_NE(button->Button()->SizeEditor(), nullptr);
  // The clock moves on between clicks at the same point, so that they stay separate in time.
  backend->Advance(1000);
  backend->Click(At(button->Button(), 20, 10));
  Run();
  TKxPropHostDialog* dialog = EditorDialog(*button);
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->Visible());
  backend->Advance(1000);
  backend->Click(At(button->Button(), 20, 10));
  Run();
  int dialogs = 0;
  // Counts the dialogs itself, because EditorDialog stops at the first and would hide a second
  // one.
  for (int i = 0; i < button->ComponentCount(); ++i) dialogs += dynamic_cast<TKxPropHostDialog*>(button->Components(i)) != nullptr;
  EXPECT_EQ(dialogs, 1);
  // Closed, its successor opens under the same name.
  dialog->Close();
  Run();
  backend->Advance(1000);
  backend->Click(At(button->Button(), 20, 10));
  Run();
  // Looked up afresh: the old pointer is not used after Close, and the new dialog can take the
  // name only because the closed one has given it up.
  ASSERT_NE(EditorDialog(*button), nullptr);
  EXPECT_TRUE(EditorDialog(*button)->Visible());
  EXPECT_EQ(EditorDialog(*button)->Name(), kButtonScriptEditorName);
  SetDesignMode(false);
}

TEST_F(ScriptButtonTest, AScriptReadsTheWorkingFolderThroughWorkAndTheDiskThroughFile) {
  TDScriptButton* button = Make();
  // This file goes into the start folder and not a temporary one, so the process id keeps runs at
  // the same time from sharing it.
  const std::string workName = "kx_script_button_" + std::to_string(::getpid()) + ".txt";
  const std::string workFile = JoinPath(GetStartDir(), workName);
  const std::string diskFile = tmp.File("disk.txt");
  {
    std::ofstream(workFile, std::ios::binary) << "from work";
    std::ofstream(diskFile, std::ios::binary) << "from disk";
  }
  const std::string diskPath = DiskPathToVfs(diskFile);
  // Makes a script string literal: backslashes are doubled, so work:\a.txt is written as
  // "work:\\a.txt" with its quotes.
  auto quoted = [](const std::string& path) {
    std::string out;
    for (char c : path) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return "\"" + out + "\"";
  };
  // The script has no way to hand back a value but an error: it raises the two texts it read.
  const std::string message = RunText(
      *button, "USE FILE; ERROR(LOAD(" + quoted("work:\\" + workName) + ") + \"|\" + LOAD(" + quoted(diskPath) + "))");
  // Removed before the check, so a failed expectation does not leave the file in the start folder.
  std::filesystem::remove(workFile);
  // The error's place follows the raised text after a line break, so the comparison stops at the
  // first '\r'. Without one, find gives npos and the whole message is compared.
  EXPECT_EQ(message.substr(0, message.find('\r')), "from work|from disk") << message;
}

TEST_F(ScriptButtonTest, EachRunStartsFromFreshContexts) {
  TDScriptButton* button = Make();
  // A unit taken in by USE belongs to the run's own contexts.
  EXPECT_EQ(RunText(*button, "USE STR; LEN(\"ab\")"), "");
  // The same call without USE must fail. If contexts were carried over, the unit from the run
  // before would still be known and this would pass silently.
  EXPECT_NE(RunText(*button, "LEN(\"ab\")"), "") << "the unit of the first run is unknown in the next";
  EXPECT_EQ(RunText(*button, "USE STR; LEN(\"ab\")"), "") << "and known again where the run names it";
}

TEST_F(ScriptButtonTest, SyntaxAndRunErrorsReachTheCallerWithTheirMessageAndPlace) {
  TDScriptButton* button = Make();
  Write(button->Local(), kScriptButtonMainFile, "$a := 1;\r\nERROR(\"boom\")");
  entities.SetRunMode(true);
  try {
    // Called directly rather than through RunText, so that the catch below can check the
    // exception's type as well as its text.
    button->Execute();
    ADD_FAILURE() << "no error";
  } catch (const EScript& e) {
    EXPECT_EQ(std::string(e.what()).substr(0, 4), "boom");
    EXPECT_NE(std::string(e.what()).find("Строка 2"_cp), std::string::npos) << e.what();
  }
  // The bracket is not closed, so this fails in parsing, with EParse instead of EScript and with a
  // position inside the text.
  Write(button->Local(), kScriptButtonMainFile, "$a := (1;");
  try {
    button->Execute();
    ADD_FAILURE() << "no error";
  } catch (const EParse& e) {
    EXPECT_NE(std::string(e.what()).find("Строка 1"_cp), std::string::npos) << e.what();
    EXPECT_GT(e.Position, 0);
  }
}

}  // namespace
}  // namespace kx::testing
