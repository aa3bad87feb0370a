// The schemes dialog and its command: the caption timer on the headless clock, the settings kept in the
// configuration store of a temporary folder, the previous scheme reopened or logged.
#include "designdialogs/schemes_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "controls/combo_box.h"
#include "controls/file_open_dialog.h"
#include "controls/kx_action.h"
#include "controls/tests/dialog_fixture.h"
#include "designdialogs/scheme_actions.h"
#include "designdialogs/scheme_canvas.h"
#include "foundation/config.h"
#include "foundation/tests/log_capture.h"
#include "platform/codepage.h"

namespace kx::test {
namespace {

// Opens schemes dialogs on the fixture's form and desktop and checks what they show and remember.
// Tests act on a dialog's editor, then read the caption, the history, the log or the store folder.
// Close followed by a second Open shows what passes from one dialog to the next through the saved
// settings. File questions are answered from the queue in fileAnswers, so a test fills it before
// it asks for a save. The actions and the file dialog hook are shared beyond one test, so SetUp
// installs them and TearDown removes them.
class SchemesDialogTest : public kx::testing::DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    RegisterSchemeActions();
    // Each call uses up the front answer; with an empty queue it returns false and leaves the path
    // as it was.
    FileDialogHook() = [this](TFileDialogOptions&, std::string& path) {
      if (fileAnswers.empty()) return false;
      path = fileAnswers.front();
      fileAnswers.erase(fileAnswers.begin());
      return true;
    };
  }
  // The dialog goes first, while the fixture beneath it still stands. The hook captures this test
  // object, so it must be cleared before the object is destroyed.
  void TearDown() override {
    if (dialog) dialog->Free();
    FileDialogHook() = nullptr;
    TKxschemeManager::ClearActions();
    DialogFixture::TearDown();
  }
  // The pointer is overwritten without freeing the old dialog, so a test calls Close before it
  // opens again.
  TOMSchemesDialog* Open() {
    dialog = new TOMSchemesDialog(form);
    dialog->SetParent(desktop);
    dialog->Show();
    Run();
    return dialog;
  }
  void Close() {
    dialog->Free();
    // The reset keeps TearDown from freeing the same dialog a second time.
    dialog = nullptr;
    Run();
  }
  // The caption once the timer has ticked.
  std::string CaptionAfterASecond() {
    // Moves the headless clock by 1000 ms without waiting; Run then handles what has become due.
    backend->Advance(1000);
    Run();
    return dialog->GetCaption()->Text();
  }
  bool Logged(const kx::testing::TLogCapture& log) {
    const std::string line = "DP_OMSchemes: Не удалось загрузить предыдущую схему.";
    const std::vector<std::string> lines = log.Get();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  TOMSchemesDialog* dialog = nullptr;
  std::vector<std::string> fileAnswers;
};

TEST_F(SchemesDialogTest, TheCaptionFollowsTheSchemesNameWithinASecond) {
  Open();
  EXPECT_EQ(CaptionAfterASecond(), "Метасхема: Новая схема"_cp);
  // The answer has no extension, while the caption expected next ends in .kxs: saving adds it.
  fileAnswers = {tmp.File(std::string("Заказы"_cp))};
  dialog->Editor().SaveSchemeAs();
  EXPECT_EQ(CaptionAfterASecond(), "Метасхема: Заказы.kxs"_cp);
  // The name is cleared straight in the model, with no editor call, so only the timer can bring
  // the change into the caption.
  dialog->Editor().Root().Name.clear();
  EXPECT_EQ(CaptionAfterASecond(), "Метасхема:  Имя не задано"_cp);
}

TEST_F(SchemesDialogTest, ClosingAndOpeningShowsTheSameSchemeFromTheSameFolderAtTheSamePlace) {
  Open();
  TKxschemeC2dEditor& editor = dialog->Editor();
  auto cls = editor.Manager().NewElement(skClass);
  cls->Name = "Клиент"_cp;
  editor.Manager().PlaceElement(editor.Root(), std::move(cls), nullptr);
  // The class was placed through the manager, not by an editor command, hence the explicit
  // rebuild.
  editor.Rebuild();
  const std::filesystem::path folder = tmp.Path() / "schemes";
  std::filesystem::create_directories(folder);
  fileAnswers = {platform::Utf8ToCp1251((folder / "Заказы").string())};
  editor.SaveSchemeAs();
  dialog->SetBounds(20, 15, 420, 300);
  Close();

  Open();
  EXPECT_EQ(dialog->Editor().GetSchemeName(), "Заказы.kxs"_cp);
  EXPECT_EQ(dialog->Editor().Store()->GetFolder(), platform::Utf8ToCp1251(folder.string()));
  ASSERT_EQ(dialog->Editor().Root().ChildCount(), 1);
  EXPECT_EQ(dialog->Editor().Root().GetChild(1)->Name, "Клиент"_cp);
  EXPECT_EQ(dialog->Editor().Page()->GetItemCount(), 1);
  // The history names the scheme shown, not the new one the editor started with.
  EXPECT_EQ(dialog->Editor().HistoryCombo()->GetText(), "Заказы.kxs"_cp);
  // SetBounds took left, top, width and height, while the rectangle holds edges: 20 + 420 = 440
  // and 15 + 300 = 315.
  EXPECT_EQ(dialog->BoundsRect(), (TRect{20, 15, 440, 315}));
}

TEST_F(SchemesDialogTest, ARememberedSchemeThatCannotBeReopenedIsLoggedAndTheDialogShowsANewScheme) {
  Open();
  fileAnswers = {tmp.File(std::string("Заказы"_cp))};
  dialog->Editor().SaveSchemeAs();
  // Read before Close, which frees the dialog and its store.
  const std::string folder = dialog->Editor().Store()->GetFolder();
  Close();
  // The file is removed only after the dialog has closed, so the settings still name a scheme that
  // is gone. The folder is in code page 1251 and has to become UTF-8 for u8path.
  std::filesystem::remove(std::filesystem::u8path(platform::Cp1251ToUtf8(folder) + "/Заказы.kxs"));

  // Capturing starts before Open, because the attempt to reopen happens while the dialog opens.
  kx::testing::TLogCapture log;
  Open();
  EXPECT_EQ(dialog->Editor().GetSchemeName(), "Новая схема"_cp);
  EXPECT_EQ(dialog->Editor().Page()->GetItemCount(), 0);
  EXPECT_EQ(dialog->Editor().HistoryCombo()->GetText(), "Новая схема"_cp);
  EXPECT_TRUE(Logged(log));
}

// What the settings file says is checked before it is used.
TEST_F(SchemesDialogTest, ARememberedNameWithAFolderOrAStoreThatIsNoFolderIsNotFollowed) {
  const std::string outside = tmp.File("outside.kxs");
  struct Case {
    std::string url, store;
    bool logged;
  };
  // The first two names lead out of the store's folder, by a parent step and by a full path, and
  // are logged as failed. The last two have no name, so there is no scheme to reopen and nothing
  // to log; only the folder is turned down.
  const Case cases[] = {
      {"../outside.kxs", "", true},
      {outside, "", true},
      {"", tmp.File("no-such-folder"), false},
      {"", outside, false},  // a file, not a folder
  };
  for (const Case& c : cases) {
    {
      TConfigStore store{"TOMSchemesDialog"};
      // Both values are written in every round, so nothing from the round before reaches the next
      // dialog.
      store.WriteValue("url", MakeStrCell(c.url));
      store.WriteValue("store", MakeStrCell(c.store));
    }
    kx::testing::TLogCapture log;
    Open();
    SCOPED_TRACE(c.url + " | " + c.store);
    EXPECT_EQ(dialog->Editor().GetSchemeName(), "Новая схема"_cp);
    EXPECT_EQ(dialog->RememberedScheme(), "");
    // A newly made store gives the default folder to compare with.
    EXPECT_EQ(dialog->Editor().Store()->GetFolder(), TKxschemeStdStore().GetFolder());
    EXPECT_EQ(Logged(log), c.logged);
    Close();
  }
}

TEST_F(SchemesDialogTest, TheCommandIsCtrlAltSAndStaysDisabledOutsideADesignersSession) {
  auto* plugin = new TOMSchemesPlugin(form);
  TKxAction* action = plugin->SchemesAction();
  EXPECT_EQ(action->ShortCut(), platform::ShortCut('S', ssCtrl | ssAlt));
  EXPECT_EQ(action->Caption(), "Метасхемы"_cp);
  EXPECT_EQ(action->Hint(), "Метасхемы"_cp);
  EXPECT_EQ(action->ImageName(), "colors");
  EXPECT_EQ(action->Category(), "Системные"_cp);
  EXPECT_EQ(plugin->Group, "Системные"_cp);
  EXPECT_FALSE(action->Enabled());
  plugin->SessionStarted();  // no client session: nobody is a designer
  EXPECT_FALSE(action->Enabled());
  // Every use opens another dialog with its own editor.
  TOMSchemesDialog* first = plugin->ShowSchemesDialog();
  TOMSchemesDialog* second = plugin->ShowSchemesDialog();
  Run();
  EXPECT_NE(first, second);
  EXPECT_NE(&first->Editor(), &second->Editor());
  EXPECT_TRUE(first->Visible());
  delete plugin;
}

}  // namespace
}  // namespace kx::test
