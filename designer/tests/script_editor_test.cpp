// The script editor over a file system of a local tree ("local") and a folder on disk ("work"): the
// open-files list, the actions' enabled states, writing every open file with a failing one reported,
// deleting an open file, the paste checks, copy and paste between roots, and creating entries.
#include "designer/script_editor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "controls/controls_init.h"
#include "controls/desktop.h"
#include "controls/kx_action.h"
#include "controls/kx_tree.h"
#include "controls/notices.h"
#include "controls/tab_control.h"
#include "controls/tests/dialog_fixture.h"
#include "designer/script_text_panel.h"
#include "foundation/cells.h"
#include "foundation/format.h"
#include "script/virtual_fs.h"

namespace kx::testing {
namespace {

// The message of the error the call raises; empty when it raises none.
template <class F>
std::string EditorErrorOf(F&& call) {
  // Only exceptions derived from std::exception are turned into text. Anything else passes through
  // and fails the test.
  try {
    call();
  } catch (const std::exception& e) {
    // The text is copied into the returned string, because e and its buffer end with the handler.
    return e.what();
  }
  return {};
}

// The fixture builds a small fixed tree: local holds main.kxl and the empty folder lib, work holds
// a.txt. The editor's questions are answered from nameAnswer and deleteAnswer instead of dialogs,
// and what it asks or reports is collected in asked and saveErrors.
class ScriptEditorTest : public DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    RegisterControls();
    // The folder is made before TVFSFile is given its path, so the writes below have a place on
    // disk.
    std::filesystem::create_directories(tmp.Path() / "work");
    work = std::make_unique<TVFSFile>(tmp.File("work"));
    // Both roots are passed as plain pointers, and the fixture's members keep the objects.
    root.AddRoot("local", &local);
    root.AddRoot("work", work.get());
    // The entries are written before LoadValues runs, so the file tree is filled from a complete
    // file system.
    Write("local:\\main.kxl", "main text");
    root.CreateFolder("local:\\lib");
    Write("work:\\a.txt", "work text");
    editor = new TScriptEditor(desktop);
    editor->SetParent(desktop);
    editor->SetBounds(0, 0, 600, 400);
    editor->FileSystem = &root;
    // The caption is recorded before the answer is looked at, so a cancelled question is in asked
    // too. An empty nameAnswer plays Cancel and leaves name untouched.
    editor->AskName = [this](std::string_view caption, std::string& name) {
      asked.emplace_back(caption);
      if (!nameAnswer) return false;
      name = *nameAnswer;
      return true;
    };
    editor->AskDelete = [this](std::string_view question) {
      asked.emplace_back(question);
      return deleteAnswer;
    };
    editor->ShowSaveError = [this](std::string_view text) { saveErrors.emplace_back(text); };
    editor->Show();
    // LoadValues comes after FileSystem and the three callbacks are set, so the editor first reads
    // its data with everything in place.
    editor->LoadValues();
    Run();
  }
  void TearDown() override {
    // The editor is deleted by hand while the desktop and the file system it points to still
    // exist. The base TearDown comes last.
    delete editor;
    // Copying a path leaves a notice window open, which would otherwise still be there for the
    // next test.
    if (TKxPopupWindow* w = CurrentNoticeWindow()) w->Free();
    Run();
    DialogFixture::TearDown();
  }
  void Write(std::string_view path, std::string_view text) {
    // The cell pointer keeps ownership, and WriteFile gets a plain pointer for the length of the
    // call.
    TCellPtr cell(MakeStrCell(text));
    root.WriteFile(path, cell.get());
  }
  std::string Read(std::string_view path) {
    TCellPtr cell(root.ReadFile(path));
    std::string text = cell ? ReadStrCell(cell.get()) : std::string("<none>");
    // One closing zero character is dropped, so the result compares equal to a plain literal.
    if (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
  }
  std::vector<std::string> Listed(std::string_view path) {
    std::vector<std::string> names;
    root.List(path, names);
    return names;
  }
  // The child texts of a file-tree item (the top level for none).
  std::vector<std::string> Children(TKxCustomTreeItem* item) {
    std::vector<std::string> texts;
    TKxTreeItemList& list = item ? item->Items() : editor->FileTree()->Items();
    // The cast relies on the file tree holding TKxTreeItem entries. Texts come in display order,
    // so comparisons also check where a new item lands.
    for (int32_t i = 0; i < list.Count(); ++i) texts.push_back(static_cast<TKxTreeItem*>(list.GetItem(i))->Text());
    return texts;
  }
  void Select(std::string_view path) {
    // An empty path means no selection, which lets the case tables below cover that state as well.
    if (path.empty()) {
      editor->FileTree()->ClearSelection();
      return;
    }
    TKxTreeItem* item = editor->FindTreeItem(path);
    // A failed ASSERT leaves just this helper. The test itself goes on with the earlier selection,
    // so look at this failure first.
    ASSERT_NE(item, nullptr) << path;
    editor->FileTree()->SelectItem(item);
  }

  // Members are destroyed in reverse order, so root goes before work and local, whose addresses it
  // was given. Keep root declared after them.
  TVFSLocal local;
  std::unique_ptr<TVFSFile> work;
  TVFSRoot root;
  TScriptEditor* editor = nullptr;
  std::vector<std::string> asked, saveErrors;
  std::optional<std::string> nameAnswer;
  bool deleteAnswer = true;
};

TEST_F(ScriptEditorTest, AFileOpenedTwiceShowsOneItemAndMissingOrRootlessPathsAreHandled) {
  EXPECT_EQ(editor->Caption, kScriptEditorCaption);
  EXPECT_EQ(Children(nullptr), (std::vector<std::string>{"local:", "work:"}));
  EXPECT_EQ(editor->Pages()->GetSelectedPage(), editor->NoFileLabel()) << "no file selected yet";
  // Another tab is chosen first, so the later check for tab 0 proves that OpenFile switched to it.
  editor->Tabs()->SetTabIndex(1);
  editor->OpenFile("local:\\main.kxl");
  editor->OpenFile("local:\\main.kxl");
  EXPECT_EQ(editor->OpenPaths(), (std::vector<std::string>{"local:\\main.kxl"}));
  EXPECT_EQ(editor->OpenList()->Items().Count(), 1);
  TScriptTextPanel* panel = editor->PanelOf("local:\\main.kxl");
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->Editor().Text(), "main text");
  EXPECT_EQ(editor->Pages()->GetSelectedPage(), panel);
  EXPECT_EQ(editor->Tabs()->TabIndex(), 0) << "the open-files tab is shown";

  editor->OpenFile("local:\\none.kxl");
  EXPECT_EQ(editor->OpenPaths().size(), 1u) << "a missing file opens nothing";
  // A path with no root name before the colon raises an error, unlike a missing file under a known
  // root, which is passed over quietly.
  EXPECT_EQ(EditorErrorOf([&] { editor->OpenFile("\\main.kxl"); }), kVfsBadPathText);
  EXPECT_EQ(editor->OpenPaths().size(), 1u);
}

// Each row gives a selection and the expected states. A root such as local: accepts new entries
// but cannot be deleted, and a file leaves the create actions enabled although CreateEntry then
// refuses it.
TEST_F(ScriptEditorTest, TheActionsFollowTheFileTreeSelection) {
  struct TCase {
    std::string_view Selected;
    bool Open, CreateFolder, CreateFile, Delete;
  } cases[] = {
      {"", false, false, false, false},
      {"local:", false, true, true, false},
      {"local:\\lib", false, true, true, true},
      {"local:\\main.kxl", true, true, true, true},
  };
  for (const TCase& c : cases) {
    Select(c.Selected);
    EXPECT_EQ(editor->Action(TScriptEditor::eaOpen)->Enabled(), c.Open) << c.Selected;
    EXPECT_EQ(editor->Action(TScriptEditor::eaCreateFolder)->Enabled(), c.CreateFolder) << c.Selected;
    EXPECT_EQ(editor->Action(TScriptEditor::eaCreateFile)->Enabled(), c.CreateFile) << c.Selected;
    EXPECT_EQ(editor->Action(TScriptEditor::eaDelete)->Enabled(), c.Delete) << c.Selected;
    // Copy and paste stay enabled even with nothing selected. Their checks happen when they run:
    // an empty copy does nothing and a bad paste raises an error.
    EXPECT_TRUE(editor->Action(TScriptEditor::eaCopy)->Enabled()) << c.Selected;
    EXPECT_TRUE(editor->Action(TScriptEditor::eaPaste)->Enabled()) << c.Selected;
  }
  // The tree's default action opens the selected file.
  Select("local:\\main.kxl");
  editor->FileTree()->DblClickAction->Execute();
  EXPECT_EQ(editor->OpenPaths(), (std::vector<std::string>{"local:\\main.kxl"}));
}

TEST_F(ScriptEditorTest, ApplyWritesEveryOpenFileAndReportsTheOneThatCannotBeWritten) {
  // The file that will fail is opened first, so the later check on main.kxl shows that the loop
  // went on past the failure.
  editor->OpenFile("work:\\a.txt");
  editor->OpenFile("local:\\main.kxl");
  editor->PanelOf("work:\\a.txt")->Editor().SetText("changed work");
  editor->PanelOf("local:\\main.kxl")->Editor().SetText("changed main");
  // The disk file becomes a folder: writing it fails.
  std::filesystem::remove(tmp.Path() / "work" / "a.txt");
  // A folder of the same name now stands where the file was, so the path exists but cannot be
  // opened for writing.
  std::filesystem::create_directories(tmp.Path() / "work" / "a.txt");
  editor->ApplyChanges();
  // Comparing the whole list also proves that the good file was not reported.
  EXPECT_EQ(saveErrors, (std::vector<std::string>{Format(kSaveFailedText, {std::string("work:\\a.txt")})}));
  EXPECT_EQ(Read("local:\\main.kxl"), "changed main") << "the file after the failed one is still written";
}

TEST_F(ScriptEditorTest, DeletingAnOpenFileClosesItsPanelWithoutSavingIt) {
  editor->OpenFile("local:\\main.kxl");
  editor->PanelOf("local:\\main.kxl")->Editor().SetText("unsaved");
  Select("local:\\main.kxl");
  deleteAnswer = false;
  editor->DeleteSelected();
  EXPECT_EQ(editor->OpenPaths().size(), 1u) << "No keeps everything";
  // The stored text is still the old one, so neither editing the panel nor the refused deletion
  // wrote anything.
  EXPECT_EQ(Read("local:\\main.kxl"), "main text");

  deleteAnswer = true;
  // The refused attempt has already recorded its question, so the list is emptied to check the
  // second one alone.
  asked.clear();
  editor->DeleteSelected();
  EXPECT_EQ(asked, (std::vector<std::string>{Format(kScriptDeleteQuestionText, {std::string("local:\\main.kxl")})}));
  EXPECT_FALSE(root.Exists("local:\\main.kxl"));
  EXPECT_TRUE(editor->OpenPaths().empty());
  EXPECT_EQ(editor->OpenList()->Items().Count(), 0);
  EXPECT_EQ(editor->Pages()->GetSelectedPage(), editor->NoFileLabel());
  EXPECT_EQ(editor->FindTreeItem("local:\\main.kxl"), nullptr);
  // If the panel were still counted as open, this call would write "unsaved" and bring the deleted
  // file back.
  editor->ApplyChanges();
  EXPECT_FALSE(root.Exists("local:\\main.kxl")) << "the closed file is not written back";
}

// The rows go from a malformed path (no root, or a slash instead of a backslash) through a missing
// file and a folder to a bad target. The last row has an unknown root, whose error text is the
// file system's own.
TEST_F(ScriptEditorTest, PasteChecksTheClipboardAndTheSelectionAndCopiesNothingOnFailure) {
  struct TCase {
    std::string Clipboard;
    std::string_view Selected;
    std::string Error;
  } cases[] = {
      {"main.kxl", "local:", std::string(kBadClipboardNameText)},
      {"local:/main.kxl", "local:", std::string(kBadClipboardNameText)},
      {"local:\\none.kxl", "local:", Format(kClipboardFileMissingText, {std::string("local:\\none.kxl")})},
      {"local:\\lib", "local:", std::string(kCannotCopyFolderText)},
      {"work:\\a.txt", "local:\\main.kxl", std::string(kPasteNeedsFolderText)},
      {"work:\\a.txt", "", std::string(kPasteNeedsFolderText)},
      {"zzz:\\a.txt", "local:", Format(kVfsUnknownRootText, {std::string("zzz")})},
  };
  // The listing is taken once and compared after each row, so an entry left by one failed paste
  // shows up at that row.
  const std::vector<std::string> before = Listed("local:");
  for (const TCase& c : cases) {
    CopyTextToClipboard(c.Clipboard);
    Select(c.Selected);
    EXPECT_EQ(EditorErrorOf([&] { editor->PasteIntoSelected(); }), c.Error) << c.Clipboard;
    EXPECT_EQ(Listed("local:"), before) << c.Clipboard;
  }
}

TEST_F(ScriptEditorTest, CopyOnAWorkFileAndPasteOnLocalGivesTheSameFileUnderLocal) {
  // A known text is put on the clipboard first, so an unchanged clipboard can be told from an
  // emptied one.
  CopyTextToClipboard("before");
  Select("");
  editor->CopySelected();
  EXPECT_EQ(GetClipboardText(), "before") << "nothing selected copies nothing";
  EXPECT_EQ(CurrentNoticeWindow(), nullptr);

  Select("work:\\a.txt");
  editor->CopySelected();
  EXPECT_EQ(GetClipboardText(), "work:\\a.txt");
  EXPECT_NE(CurrentNoticeWindow(), nullptr);
  Select("local:");
  editor->PasteIntoSelected();
  EXPECT_EQ(Read("local:\\a.txt"), "work text");
  TKxTreeItem* localItem = editor->FindTreeItem("local:");
  // The copy is appended after the existing items, so the order here is not alphabetical.
  EXPECT_EQ(Children(localItem), (std::vector<std::string>{"main.kxl", "lib", "a.txt"})) << "one item for the copy";
  EXPECT_EQ(editor->FileTree()->GetSelectedItem(), editor->FindTreeItem("local:\\a.txt"));
  // Pasting again rewrites the file and adds no second item.
  Select("local:");
  // The clipboard still holds work:\a.txt, since pasting does not use it up.
  editor->PasteIntoSelected();
  EXPECT_EQ(Children(localItem), (std::vector<std::string>{"main.kxl", "lib", "a.txt"}));
}

TEST_F(ScriptEditorTest, CreatingAddsOneEntryToTheSelectedFolderAndRefusesFilesAndBadNames) {
  Select("local:");
  nameAnswer = "new.kxl";
  editor->CreateEntry(false);
  EXPECT_EQ(asked, (std::vector<std::string>{std::string(kNewFileNameCaption)}));
  EXPECT_EQ(Read("local:\\new.kxl"), "");
  TKxTreeItem* localItem = editor->FindTreeItem("local:");
  EXPECT_EQ(Children(localItem), (std::vector<std::string>{"main.kxl", "lib", "new.kxl"}));
  EXPECT_EQ(editor->FileTree()->GetSelectedItem(), editor->FindTreeItem("local:\\new.kxl"));

  Select("local:\\lib");
  nameAnswer = "sub";
  // True asks for a folder, false for a file.
  editor->CreateEntry(true);
  EXPECT_TRUE(root.IsFolder("local:\\lib\\sub"));
  EXPECT_EQ(Children(editor->FindTreeItem("local:\\lib")), (std::vector<std::string>{"sub"}));

  // The listing is taken after the successful creations, so it already has new.kxl in it.
  const std::vector<std::string> before = Listed("local:");
  // The names cover both separators, the two dot names and a colon, each of which would change the
  // meaning of the joined path.
  for (std::string bad : {"a\\b", "..", ".", "x/y", "c:"}) {
    Select("local:");
    nameAnswer = bad;
    EXPECT_EQ(EditorErrorOf([&] { editor->CreateEntry(false); }), Format(kScriptBadNameText, {bad})) << bad;
  }
  Select("local:\\main.kxl");
  asked.clear();
  EXPECT_EQ(EditorErrorOf([&] { editor->CreateEntry(false); }), kScriptCreateNeedsFolderText);
  EXPECT_TRUE(asked.empty()) << "refused before asking";
  Select("local:");
  // Without a value the name question is answered with Cancel.
  nameAnswer.reset();
  editor->CreateEntry(true);
  EXPECT_EQ(Listed("local:"), before) << "neither a bad name nor Cancel creates anything";
}

}  // namespace
}  // namespace kx::testing
