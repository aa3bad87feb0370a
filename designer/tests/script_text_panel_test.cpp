// The script text panel: the syntax check marking the error line, the keys that clear the mark, search
// and replace through the dialog and the prompt, the search dialog's stored options per mode, the word
// taken for the function help and the help panel's tree.
#include "designer/script_text_panel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/controls_init.h"
#include "controls/desktop.h"
#include "controls/kx_memo.h"
#include "controls/kx_menu.h"
#include "controls/kx_tree.h"
#include "controls/message_box.h"
#include "controls/notices.h"
#include "controls/tests/image_panel_fixture.h"
#include "foundation/registry.h"
#include "platform/tests/temp_folder.h"
#include "script/tests/script_test_support.h"

namespace kx::testing {
namespace {

// The caret counts characters before it. In "x := STR::FORMAT" the name fills indexes 5 to 15, so
// caret 16 stands right after it and caret 8 follows the R. The dollar sign is not part of a word,
// and a caret past the end, such as 99, counts as the end.
TEST(ScriptWordAt, TakesDigitsColonsAndLettersAroundTheCharacterBeforeTheCaret) {
  struct Case {
    std::string text;
    int32_t caret;
    std::string word;
  } cases[] = {
      {"x := STR::FORMAT", 16, "STR::FORMAT"},
      {"x := STR::FORMAT(1)", 16, "STR::FORMAT"},
      {"x := STR::FORMAT(1)", 8, "STR::FORMAT"},  // inside the name: the whole name
      {"a + b2_c", 8, "b2_c"},
      {"a + ", 4, ""},  // a blank before the caret
      {"", 0, ""},
      {"abc", 0, ""},   // nothing before the caret
      {"abc", 99, "abc"},
      {std::string("$Сумма;"_cp), 6, std::string("Сумма"_cp)},
  };
  for (const auto& c : cases) EXPECT_EQ(ScriptWordAt(c.text, c.caret), c.word) << c.text << " @" << c.caret;
}

// The fixture puts a script text panel on a form, gives it the test script context and moves the
// focus into its editor, so the Key calls in the tests reach it.
class ScriptTextPanelTest : public ImagePanelFixture {
 protected:
  void SetUp() override {
    ImagePanelFixture::SetUp();
    RegisterControls();
    // The store must be open before any search dialog appears, because the dialogs load and save
    // their options there. A failure here ends SetUp, and the test body is not run.
    ASSERT_TRUE(OpenRegistryStore("kx.kxr", 0));
    root = TestRoot();
    panel = Make<TScriptTextPanel>(form, 10, 10, 500, 300);
    panel->ScriptContext = root.get();
    Run();
    // Without the focus the simulated keys would not arrive at the editor, and the shortcut tests
    // would check nothing.
    panel->Editor().SetFocus();
    Run();
  }
  void TearDown() override {
    // The panel goes first, while the form and the script context it points to still exist. The
    // store is closed last, after the windows that may save into it.
    delete panel;
    panel = nullptr;
    // The notice window outlives a test unless freed.
    if (TKxPopupWindow* w = CurrentNoticeWindow()) w->Free();
    Run();
    ImagePanelFixture::TearDown();
    CloseRegistryStore();
  }
  // The dialog seam: fills the dialog as a user would and presses OK.
  void AnswerDialog(std::string search, std::string replace, std::vector<TKxCheckBox* (TSearchReplaceDialog::*)() const> checks) {
    // The strings and the list of boxes are captured by value, because the callback runs long
    // after AnswerDialog has returned.
    panel->RunSearchDialog = [=, this](TSearchReplaceDialog& d) {
      // FirstShow brings in the stored options, so it must come before the boxes are set, or it
      // would overwrite them.
      d.FirstShow();
      // The entry gets "+replace" when the replace combo is visible, so a test can tell the two
      // modes apart from the list alone.
      dialogs.push_back(std::string(d.Name()) + (d.ReplaceCombo()->Visible() ? "+replace" : ""));
      d.SearchCombo()->Text().SetText(search);
      d.ReplaceCombo()->Text().SetText(replace);
      // All five boxes are cleared first, so the resulting options depend on the boxes named in
      // checks and not on an earlier run.
      for (TKxCheckBox* box : {d.MatchCaseBox(), d.WholeWordBox(), d.SelectedOnlyBox(), d.ReplaceAllBox(), d.PromptBox()})
        box->SetChecked(false);
      for (auto check : checks) (d.*check)()->SetChecked(true);
      d.DoApply(false);
      return true;
    };
  }
  TempFolder tmp;
  std::unique_ptr<TContext> root;
  TScriptTextPanel* panel = nullptr;
  std::vector<std::string> dialogs;
};

TEST_F(ScriptTextPanelTest, ActionsCarryTheirShortcutsAndThePopupItsOrder) {
  // The shortcuts stand in the order of TActionIndex, and the array needs one entry for each index
  // below aiCount.
  const TShortCut keys[] = {ShortCut('A', ssCtrl | ssAlt), ShortCut('F', ssCtrl | ssAlt), ShortCut('T', ssCtrl | ssAlt),
                            ShortCut(VK_F9, 0), ShortCut(VK_F1, 0), ShortCut('S', ssCtrl), ShortCut('R', ssCtrl),
                            ShortCut(VK_F3, 0)};
  for (int i = 0; i < TScriptTextPanel::aiCount; ++i)
    EXPECT_EQ(panel->Action(static_cast<TScriptTextPanel::TActionIndex>(i))->ShortCut(), keys[i]) << i;
  std::vector<std::string> items;
  for (int i = 0; i < panel->PopupMenu()->Items().Count(); ++i) {
    // Separators show as "-", so the grouping of the menu is checked along with the order, which
    // differs from the action order: function help comes last here.
    auto* item = static_cast<TKxMenuItem*>(panel->PopupMenu()->Items().Items(i));
    items.push_back(item->IsSeparator() ? "-" : item->CaptionContainer().Text());
  }
  const std::vector<std::string> expected = {
      std::string(kInsertAttrCaption), std::string(kInsertOutFuncCaption), std::string(kInsertClassCaption),
      std::string(kCheckSyntaxCaption), "-", std::string(kSearchCaption), std::string(kReplaceCaption),
      std::string(kSearchAgainCaption), "-", std::string(kFuncHelpCaption)};
  EXPECT_EQ(items, expected);
  EXPECT_EQ(panel->Editor().TabWidth(), 2);
  EXPECT_EQ(panel->Editor().ActiveLineColor, platform::BlendColors(platform::clWhite, platform::clBlue, 10));
  EXPECT_EQ(panel->Editor().EditorFont().Name(), "Courier New");
  EXPECT_EQ(panel->Editor().EditorFont().Size(), 10);
}

TEST_F(ScriptTextPanelTest, SyntaxErrorMarksItsLineWhiteOnRedUntilTheNextKeyOrClick) {
  TKxSynEdit& ed = panel->Editor();
  // The first two lines take 10 characters each with their line ends, so the third begins at index
  // 20 and a position above 20 lies in it.
  ed.SetText("$a := 1;\r\n$b := 2;\r\n$c := (1 + ;");
  const std::string text = ed.Text();
  int32_t position = 0;
  std::string message;
  // The error is caught by hand instead of with EXPECT_THROW, because its position and message are
  // needed below.
  try {
    panel->CheckSyntax();
    ADD_FAILURE() << "no parse error";
  } catch (const EParse& e) {
    position = e.Position;
    message = e.Message;
  }
  ASSERT_GT(position, 20);
  EXPECT_EQ(panel->ErrorLine(), 3);
  // The parser counts positions from 1 and the buffer from 0, hence the minus one.
  EXPECT_EQ(ed.Caret(), ed.Buffer().IndexToPos(position - 1));
  EXPECT_EQ(ed.Caret().Line, 2);
  // The message says where: the marked line and the caret's column, both from 1.
  const size_t place = message.rfind("\r\n");
  ASSERT_NE(place, std::string::npos) << message;
  EXPECT_GT(place, 0u) << "the parser's own message comes first";
  EXPECT_EQ(message.substr(place + 2), std::string("Строка 3, столбец "_cp) + std::to_string(ed.Caret().Char + 1));
  platform::TColor fg = 0, bg = 0;
  // This callback takes lines from 0 while ErrorLine counts from 1, with 0 for no mark. Index 2 is
  // therefore the line that ErrorLine calls 3.
  EXPECT_TRUE(ed.OnSpecialLineColors(2, fg, bg));
  EXPECT_EQ(fg, platform::clWhite);
  // Red sits in the lowest byte of a colour value, so 0x0000FF is pure red.
  EXPECT_EQ(bg, platform::TColor(0x0000FF));
  EXPECT_FALSE(ed.OnSpecialLineColors(1, fg, bg));
  Key(VK_LEFT);
  EXPECT_EQ(panel->ErrorLine(), 0);
  EXPECT_FALSE(ed.OnSpecialLineColors(2, fg, bg));
  // A click clears it too; the text is never changed by the check.
  EXPECT_THROW(panel->CheckSyntax(), EParse);
  EXPECT_EQ(panel->ErrorLine(), 3);
  const TPoint p = ed.PointOfPos({0, 1});
  backend->Click(ed.ClientPanel().ClientToScreen(TPoint{p.X + 1, p.Y + 2}));
  Run();
  EXPECT_EQ(panel->ErrorLine(), 0);
  EXPECT_EQ(ed.Text(), text);
  // A correct text leaves no mark.
  ed.SetText("$a := 1;");
  // The failed checks above opened no notice, so the one expected below comes from the successful
  // check.
  EXPECT_EQ(CurrentNoticeWindow(), nullptr);
  EXPECT_NO_THROW(panel->CheckSyntax());
  EXPECT_EQ(panel->ErrorLine(), 0);
  EXPECT_NE(CurrentNoticeWindow(), nullptr) << "the check tells that the syntax is correct";
}

TEST_F(ScriptTextPanelTest, TheSearchDialogOpensWithTheTypedTextGoingToTheSearchCombo) {
  panel->Editor().SetText(Cp("$a := \"мир\";\r\nмир"));
  // Both modes are tried, since the replace dialog has a second combo that could take the focus
  // instead.
  for (bool replace : {false, true}) {
    std::string typed;
    panel->RunSearchDialog = [&](TSearchReplaceDialog& d) {
      // The dialog is really shown here, unlike in AnswerDialog, because the typed characters go
      // to whichever control has the focus.
      d.Show();
      Run();
      TypeChars("мир");
      Run();
      typed = d.SearchCombo()->GetText();
      d.DoApply(false);
      d.Hide();
      return true;
    };
    panel->OpenSearch(replace);
    EXPECT_EQ(typed, Cp("мир")) << "replace mode " << replace;
  }
  EXPECT_EQ(panel->SearchText, Cp("мир"));
}

TEST_F(ScriptTextPanelTest, EnterInTheSearchTextAnswersOk) {
  panel->Editor().SetText(Cp("$a := 1;\r\nмир"));
  panel->RunSearchDialog = nullptr;  // the dialog runs modally, as in the program
  backend->SetAutoAdvance(true);
  // One step runs at each timer tick: type, Enter, then Escape several times. The Escapes end the
  // modal loop if Enter fails to close the dialog, so the test fails instead of hanging.
  auto steps = std::make_shared<std::vector<std::function<void()>>>(std::vector<std::function<void()>>{
      [&] { TypeChars("мир"); }, [&] { Key(VK_RETURN); }, [&] { Key(VK_ESCAPE); }, [&] { Key(VK_ESCAPE); }, [&] { Key(VK_ESCAPE); }, [&] { Key(VK_ESCAPE); }});
  auto next = std::make_shared<size_t>(0);
  const uint32_t timer = Application->AddTimer(10, [steps, next] {
    // Once the steps are used up, further ticks do nothing.
    if (*next < steps->size()) (*steps)[(*next)++]();
  });
  // The call returns when the modal dialog has closed, so the checks after it see the finished
  // search.
  panel->OpenSearch(false);
  Application->RemoveTimer(timer);
  EXPECT_EQ(panel->SearchText, Cp("мир")) << "Enter took the typed text as OK does";
  EXPECT_EQ(panel->Editor().Buffer().SelText(), Cp("мир")) << "and the search ran";
}

TEST_F(ScriptTextPanelTest, F3BeforeAnySearchDoesNothingAndCtrlSSearches) {
  TKxSynEdit& ed = panel->Editor();
  ed.SetText("sum summary sum");
  // No search text has been set yet, so F3 must neither select anything nor open the dialog.
  Key(VK_F3);
  EXPECT_FALSE(ed.Buffer().SelAvail());
  EXPECT_EQ(ed.Caret(), (TSynPos{0, 0}));
  EXPECT_TRUE(dialogs.empty());
  AnswerDialog("sum", "", {&TSearchReplaceDialog::WholeWordBox});
  Key('S', ssCtrl);
  ASSERT_EQ(dialogs, std::vector<std::string>{"ScriptSearchDialog"});
  EXPECT_EQ(panel->SearchOptions, kSynSearchWholeWord);
  EXPECT_EQ(ed.Buffer().SelStart(), (TSynPos{0, 0}));
  Key(VK_F3);
  // The words start at 0, 4 and 12. The whole-word option passes over "summary" at 4, so the
  // second hit is at 12.
  EXPECT_EQ(ed.Buffer().SelStart(), (TSynPos{0, 12}));
  EXPECT_EQ(ed.Text(), "sum summary sum");  // searching never saves or changes the text
}

TEST_F(ScriptTextPanelTest, ReplaceAllWithoutConfirmationAsksNothing) {
  TKxSynEdit& ed = panel->Editor();
  ed.SetText("a b a\r\na");
  int asked = 0;
  // The callback counts prompts. It would answer Replace, so the resulting text alone could not
  // show that nothing was asked.
  panel->RunPromptBox = [&](TKxMessageBox&) {
    ++asked;
    return mrOk;
  };
  AnswerDialog("a", "x", {&TSearchReplaceDialog::ReplaceAllBox});
  Key('R', ssCtrl);
  ASSERT_EQ(dialogs, std::vector<std::string>{"ScriptReplaceDialog+replace"});
  EXPECT_EQ(ed.Text(), "x b x\r\nx");
  EXPECT_EQ(asked, 0);
  // The exact value matters: the prompt bit must be absent, as the box was cleared.
  EXPECT_EQ(panel->SearchOptions, kSynSearchReplace | kSynSearchReplaceAll);
}

TEST_F(ScriptTextPanelTest, ThePromptAsksWhatToDoWithItsFourAnswers) {
  TKxSynEdit& ed = panel->Editor();
  ed.SetText("w w w w w");
  // Five matches need four answers: the first is replaced, the second skipped, the third replaced,
  // and mrYes at the fourth also takes the fifth without asking.
  std::vector<int32_t> answers = {mrOk, mrNo, 0 /* closed otherwise: replace */, mrYes};
  std::vector<std::string> captions;
  panel->RunPromptBox = [&](TKxMessageBox& box) {
    // The captions are read at the first prompt only, which keeps the list at its six expected
    // entries.
    if (captions.empty()) {
      captions.push_back(box.GetCaption()->Text());
      captions.push_back(box.TextPanel()->Text().Text());
      for (auto a : {TKxCustomDialog::daOk, TKxCustomDialog::daYes, TKxCustomDialog::daNo, TKxCustomDialog::daCancel})
        captions.push_back(box.DialogAction(a)->Caption());
    }
    // The answers are used from the front, one for each prompt, so the list must hold as many as
    // the test expects to be asked.
    const int32_t answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  };
  AnswerDialog("w", "X", {&TSearchReplaceDialog::ReplaceAllBox, &TSearchReplaceDialog::PromptBox});
  Key('R', ssCtrl);
  EXPECT_EQ(ed.Text(), "X w X X X");  // replace, skip, replace, then all the rest
  EXPECT_TRUE(answers.empty());
  const std::vector<std::string> expected = {std::string(kReplacePromptCaption), std::string(kReplacePromptText),
                                             std::string(kReplacePromptReplace), std::string(kReplacePromptReplaceAll),
                                             std::string(kReplacePromptSkip), std::string(kReplacePromptCancel)};
  EXPECT_EQ(captions, expected);
  // Cancel stops at once.
  ed.SetText("w w");
  answers = {mrCancel};
  // F3 repeats the last search with its options, replacing and prompting included, so it asks
  // again without opening the dialog.
  Key(VK_F3);
  EXPECT_EQ(ed.Text(), "w w");
  EXPECT_TRUE(answers.empty());
}

TEST_F(ScriptTextPanelTest, InsertsGoThroughTheClipboardOverTheSelectionAndCancelInsertsNothing) {
  TKxSynEdit& ed = panel->Editor();
  ed.SetText("$x := OLD;");
  std::string answer(("(*Товар*)42"_cp));
  int asked = 0;
  panel->ChooseClass = [&](TScriptTextPanel&) {
    ++asked;
    return answer;
  };
  // The selection covers OLD, characters 6 to 8, as the end position 9 is not included.
  ed.Buffer().SetSelection({0, 6}, {0, 9});
  Key('T', ssCtrl | ssAlt);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(ed.Text(), std::string("$x := (*Товар*)42;"_cp));
  EXPECT_EQ(GetClipboardText(), answer);
  // The callback holds answer by reference, so clearing it makes the next call return an empty
  // text.
  answer.clear();  // Cancel
  Key('T', ssCtrl | ssAlt);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(ed.Text(), std::string("$x := (*Товар*)42;"_cp));
  // A single undo restores OLD, so the removal of the selection and the insertion form one step,
  // and the cancelled insert added none.
  Key('Z', ssCtrl);
  EXPECT_EQ(ed.Text(), "$x := OLD;");
}

TEST_F(ScriptTextPanelTest, TheOptionsSurvivePerModeThroughOpts) {
  // A new dialog is opened without an owner and read right after FirstShow, before anything is
  // applied. The text lists match case, whole word and prompt, so "101" means the first and the
  // last are on.
  auto reopen = [&](bool replace) {
    std::unique_ptr<TSearchReplaceDialog> d(new TSearchReplaceDialog(nullptr));
    d->SetReplaceMode(replace);
    d->FirstShow();
    const uint8_t options = d->Options;
    const bool shown[] = {d->MatchCaseBox()->Checked(), d->WholeWordBox()->Checked(), d->PromptBox()->Checked()};
    std::string boxes;
    for (bool b : shown) boxes += b ? "1" : "0";
    return std::pair{options, boxes};
  };
  {
    auto* d = new TSearchReplaceDialog(form);
    d->SetReplaceMode(true);
    d->FirstShow();
    d->SearchCombo()->Text().SetText("needle");
    d->MatchCaseBox()->SetChecked(true);
    d->PromptBox()->SetChecked(true);
    d->DoApply(false);
    EXPECT_EQ(d->Options, kSynSearchMatchCase | kSynSearchReplace | kSynSearchPrompt);
    d->Free();  // the state is saved as the dialog goes
  }
  {
    // The second dialog runs in search mode with another option, so mixing up the two modes'
    // stored states would show in the checks below.
    auto* d = new TSearchReplaceDialog(form);
    d->FirstShow();
    d->WholeWordBox()->SetChecked(true);
    d->DoApply(false);
    d->Free();
  }
  EXPECT_EQ(reopen(true), (std::pair<uint8_t, std::string>{kSynSearchMatchCase | kSynSearchReplace | kSynSearchPrompt, "101"}));
  EXPECT_EQ(reopen(false), (std::pair<uint8_t, std::string>{kSynSearchWholeWord, "010"}));
  // The search text was remembered in the combo's history.
  std::unique_ptr<TSearchReplaceDialog> d(new TSearchReplaceDialog(nullptr));
  d->SetReplaceMode(true);
  d->FirstShow();
  EXPECT_NE(d->SearchCombo()->FindByText("needle"), nullptr);
}

TEST_F(ScriptTextPanelTest, F1SearchesTheWholeQualifiedNameInTheHelpTree) {
  TKxSynEdit& ed = panel->Editor();
  ed.SetText("$n := STR::LEN");
  // Caret 14 is the end of the text, right after STR::LEN.
  ed.SetCaret({0, 14});
  Key(VK_F1);
  TFuncHelpPanel* help = panel->HelpPanel();
  ASSERT_NE(help, nullptr);
  auto* selected = static_cast<TKxTreeItem*>(help->Tree()->GetSelectedItem());
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(selected->Text(), "LEN");
  // The tree shows the bare name under its unit, while the item's value 1 holds the full call with
  // the unit name and parameters.
  EXPECT_EQ(selected->GetItemValue(1).Text().Text(), "STR::LEN( S )");
  EXPECT_EQ(help->Memo()->Text().Text(), "STR::LEN( S )\r\n\r\ntest");
  // A second F1 reuses the open panel; closing it makes the panel forget it.
  ed.SetCaret({0, 3});
  Key(VK_F1);
  EXPECT_EQ(panel->HelpPanel(), help);
  // Deleting the form takes the help panel with it, and the script panel must then give null and
  // not the old pointer.
  delete FindParentForm(help);
  Run();
  EXPECT_EQ(panel->HelpPanel(), nullptr);
}

TEST_F(ScriptTextPanelTest, HelpTreeListsUnitsAndIsEmptyWithoutARegistry) {
  auto* help = new TFuncHelpPanel(form);
  help->ScriptContext = root.get();
  help->LoadValues();
  std::vector<std::string> units;
  for (int i = 0; i < help->Tree()->Items().Count(); ++i) units.push_back(static_cast<TKxTreeItem*>(help->Tree()->Items().GetItem(i))->Text());
  EXPECT_EQ(units, (std::vector<std::string>{"STR", "SYSTEM"}));
  // An unknown name leaves no selection and an empty memo, and raises nothing.
  help->ShowFunction("no such function");
  EXPECT_EQ(help->Tree()->GetSelectedItem(), nullptr);
  EXPECT_EQ(help->Memo()->Text().Text(), "");
  // The bare context is local to the test, so the panel that points to it is deleted before the
  // test ends.
  TContext bare;
  help->ScriptContext = &bare;
  // Loading again replaces the old items, so the units of the first context do not stay in the
  // tree.
  help->LoadValues();
  EXPECT_EQ(help->Tree()->Items().Count(), 0);
  delete help;
}

}  // namespace
}  // namespace kx::testing
