// The script editing control: its text model (positions and indexes, edits and undo, the highlighter's
// cached ranges, search and replace with the option byte and the prompt) and the control driven by keys,
// mouse and clipboard on the headless screen (typing, selection, paste over a selection, the gutter, the
// caret line and special line colours).
#include "designer/syn_edit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/desktop.h"
#include "controls/tests/panel_fixture.h"
#include "designer/script_highlighter.h"
#include "platform/codepage.h"

namespace kx::testing {
namespace {

// ---- the text model

TEST(SynEditBuffer, TextSplitsAtEveryLineBreakAndComesBackWithCrLf) {
  TSynEditBuffer b;
  b.SetText(std::string("a\r\nb\rc\nd\0e", 10));
  EXPECT_EQ(b.LineCount(), 4);
  EXPECT_EQ(b.Line(3), "d?e");  // a NUL cannot live in a line
  EXPECT_EQ(b.Text(), "a\r\nb\r\nc\r\nd?e");
  b.SetText("");
  EXPECT_EQ(b.LineCount(), 1);
  EXPECT_EQ(b.Text(), "");
}

TEST(SynEditBuffer, IndexesCountLineBreaksAsTwo) {
  TSynEditBuffer b;
  b.SetText("ab\r\n\r\ncde");
  struct Case {
    TSynPos pos;
    int32_t index;
  } cases[] = {{{0, 0}, 0}, {{0, 2}, 2}, {{1, 0}, 4}, {{2, 0}, 6}, {{2, 3}, 9}};
  for (const auto& c : cases) {
    EXPECT_EQ(b.PosToIndex(c.pos), c.index) << c.pos.Line << ":" << c.pos.Char;
    EXPECT_EQ(b.IndexToPos(c.index), c.pos) << c.index;
  }
  // Out of range: clamped to the text.
  EXPECT_EQ(b.IndexToPos(-5), (TSynPos{0, 0}));
  EXPECT_EQ(b.IndexToPos(100), (TSynPos{2, 3}));
  EXPECT_EQ(b.Clamp({7, 9}), (TSynPos{2, 3}));
  // Inside a line break: the line's end.
  EXPECT_EQ(b.IndexToPos(3), (TSynPos{0, 2}));
}

TEST(SynEditBuffer, EditsUndoAndRedoStepByStep) {
  TSynEditBuffer b;
  b.SetText("one\r\ntwo");
  b.SetCaret({0, 3});
  b.InsertText("\r\nmid");
  EXPECT_EQ(b.Text(), "one\r\nmid\r\ntwo");
  EXPECT_EQ(b.Caret(), (TSynPos{1, 3}));
  b.SetSelection({0, 1}, {2, 1});
  b.InsertText("X");  // over a selection running across lines
  EXPECT_EQ(b.Text(), "oXwo");
  b.SetCaret({0, 0});
  b.DeleteLeft();  // nothing before the start
  b.SetCaret({0, 4});
  b.DeleteRight();  // nothing after the end
  EXPECT_EQ(b.Text(), "oXwo");
  b.DeleteLeft();
  EXPECT_EQ(b.Text(), "oXw");
  b.Undo();
  EXPECT_EQ(b.Text(), "oXwo");
  b.Undo();
  EXPECT_EQ(b.Text(), "one\r\nmid\r\ntwo");
  EXPECT_EQ(b.SelText(), "ne\r\nmid\r\nt");  // the selection comes back with the text
  b.Undo();
  EXPECT_EQ(b.Text(), "one\r\ntwo");
  EXPECT_FALSE(b.CanUndo());
  b.Redo();
  b.Redo();
  EXPECT_EQ(b.Text(), "oXwo");
  b.InsertText("!");
  EXPECT_FALSE(b.CanRedo());  // a new edit drops what could be redone
  // Joining lines by Delete at a line end and Backspace at a line start.
  b.SetText("ab\r\ncd\r\nef");
  b.SetCaret({0, 2});
  b.DeleteRight();
  b.SetCaret({1, 0});
  b.DeleteLeft();
  EXPECT_EQ(b.Text(), "abcdef");
  EXPECT_EQ(b.Caret(), (TSynPos{0, 4}));
}

// A comment opened on the first line runs over the next ones; closing it on that line changes the range
// of every line down to the comment's own end, and no further.
TEST(SynEditBuffer, AnEditRescansOnlyWhileStartingRangesChange) {
  InitScriptHighlighterUnit();
  TSynKxLSyn hl;
  TSynEditBuffer b;
  std::string text = "(* a\r\nb\r\nc *)\r\n";
  for (int i = 0; i < 50; ++i) text += "x := 1;\r\n";
  b.SetText(text);
  b.SetHighlighter(&hl);
  EXPECT_EQ(b.LastScanCount(), b.LineCount());
  EXPECT_EQ(b.StartRange(1), kRangeBlockComment);
  EXPECT_EQ(b.StartRange(3), kRangeNone);
  // Typing in the middle of the comment's first line: the range at its end stays, one line scanned.
  b.SetCaret({0, 3});
  b.InsertText("zz");
  EXPECT_EQ(b.LastScanCount(), 1);
  // Closing the comment on its first line: lines 2 and 3 change their starting range, line 4 does not.
  b.SetCaret({0, 6});
  b.InsertText("*)");
  EXPECT_EQ(b.StartRange(1), kRangeNone);
  EXPECT_EQ(b.StartRange(2), kRangeNone);
  EXPECT_EQ(b.LastScanCount(), 3);
  b.Undo();
  EXPECT_EQ(b.StartRange(1), kRangeBlockComment);
  EXPECT_EQ(b.StartRange(2), kRangeBlockComment);
  EXPECT_EQ(b.LastScanCount(), 3);
  // Removing lines keeps the ranges in step with the lines.
  b.SetSelection({0, 0}, {3, 0});
  b.DeleteSelection();
  EXPECT_EQ(b.LineCount(), 51);
  EXPECT_EQ(b.StartRange(1), kRangeNone);
}

TEST(SynEditBuffer, SearchByCaseAndWholeWords) {
  TSynEditBuffer b;
  b.SetText("Sum summary SUM\r\nx_sum sum2 sum");
  struct Case {
    uint8_t options;
    std::vector<TSynPos> finds;  // successive finds from the text start
  } cases[] = {
      {0, {{0, 0}, {0, 4}, {0, 12}, {1, 2}, {1, 6}, {1, 11}}},
      {kSynSearchMatchCase, {{0, 4}, {1, 2}, {1, 6}, {1, 11}}},
      {kSynSearchWholeWord, {{0, 0}, {0, 12}, {1, 11}}},
      {kSynSearchWholeWord | kSynSearchMatchCase, {{1, 11}}},
  };
  for (const auto& c : cases) {
    b.SetCaret({});
    std::vector<TSynPos> finds;
    while (b.SearchReplace("sum", "", c.options) == 1 && finds.size() < 10) {
      finds.push_back(b.SelStart());
      EXPECT_EQ(b.SelEnd(), (TSynPos{b.SelStart().Line, b.SelStart().Char + 3}));
    }
    EXPECT_EQ(finds, c.finds) << int(c.options);
  }
  // Backwards from the end; an empty pattern finds nothing and leaves the caret.
  b.SetCaret({1, 14});
  EXPECT_EQ(b.SearchReplace("sum", "", kSynSearchBackwards | kSynSearchWholeWord), 1);
  EXPECT_EQ(b.SelStart(), (TSynPos{1, 11}));
  b.SetCaret({1, 3});
  EXPECT_EQ(b.SearchReplace("", "x", kSynSearchReplace | kSynSearchReplaceAll | kSynSearchEntireScope), 0);
  EXPECT_EQ(b.Caret(), (TSynPos{1, 3}));
  EXPECT_EQ(b.SearchReplace("a\r\nb", "", 0), 0);
  // Cyrillic letters match without regard to case and count as word characters.
  b.SetText(std::string("Сумма сумма_1 СУММА"_cp));
  EXPECT_EQ(b.SearchReplace("сумма"_cp, "s", kSynSearchReplace | kSynSearchReplaceAll | kSynSearchWholeWord), 2);
  EXPECT_EQ(b.Text(), std::string("s ") + std::string("сумма_1"_cp) + " s");
}

TEST(SynEditBuffer, ReplaceAllWithoutPromptIsOneUndoStep) {
  TSynEditBuffer b;
  const std::string start = "a.b a.b\r\na.b";
  b.SetText(start);
  int asked = 0;
  const TSynReplacePrompt prompt = [&](std::string_view, std::string_view, TSynPos) {
    ++asked;
    return TSynReplaceAction::Skip;
  };
  // The prompt is not asked without the prompt bit; a replacement with a line break shifts the range.
  EXPECT_EQ(b.SearchReplace("a.b", "x\r\ny", kSynSearchReplace | kSynSearchReplaceAll | kSynSearchEntireScope, prompt), 3);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(b.Text(), "x\r\ny x\r\ny\r\nx\r\ny");
  b.Undo();
  EXPECT_EQ(b.Text(), start);
  // Without replace-all only the first match after the caret goes.
  b.SetCaret({0, 1});
  EXPECT_EQ(b.SearchReplace("a.b", "Q", kSynSearchReplace), 1);
  EXPECT_EQ(b.Text(), "a.b Q\r\na.b");
  // Within the selection only.
  b.SetText("ab ab ab ab");
  b.SetSelection({0, 2}, {0, 8});
  EXPECT_EQ(b.SearchReplace("ab", "abc", kSynSearchReplace | kSynSearchReplaceAll | kSynSearchSelectedOnly), 2);
  EXPECT_EQ(b.Text(), "ab abc abc ab");
}

TEST(SynEditBuffer, EachPromptAnswerActsOnTheFoundText) {
  struct Case {
    std::vector<TSynReplaceAction> answers;
    std::string result;
    int32_t count;
    int asked;
  } cases[] = {
      {{TSynReplaceAction::Replace, TSynReplaceAction::Skip, TSynReplaceAction::Replace, TSynReplaceAction::Replace},
       "X w X X", 3, 4},
      {{TSynReplaceAction::Skip, TSynReplaceAction::ReplaceAll}, "w X X X", 3, 2},
      {{TSynReplaceAction::Replace, TSynReplaceAction::Cancel}, "X w w w", 1, 2},
      {{TSynReplaceAction::Cancel}, "w w w w", 0, 1},
  };
  for (const auto& c : cases) {
    TSynEditBuffer b;
    b.SetText("w w w w");
    size_t next = 0;
    std::vector<std::string> selected;
    const TSynReplacePrompt prompt = [&](std::string_view search, std::string_view, TSynPos at) {
      selected.push_back(b.SelText());
      EXPECT_EQ(b.SelStart(), at);
      EXPECT_EQ(search, "w");
      return next < c.answers.size() ? c.answers[next++] : TSynReplaceAction::Cancel;
    };
    const int32_t count = b.SearchReplace(
        "w", "X", kSynSearchReplace | kSynSearchReplaceAll | kSynSearchPrompt | kSynSearchEntireScope, prompt);
    EXPECT_EQ(b.Text(), c.result);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(static_cast<int>(selected.size()), c.asked);
    for (const auto& s : selected) EXPECT_EQ(s, "w");  // the found text is selected while asking
  }
}

// ---- the control

class SynEditTest : public PanelFixture {
 protected:
  void SetUp() override {
    PanelFixture::SetUp();
    InitScriptHighlighterUnit();
    edit = Make<TKxSynEdit>(form, 10, 10, 400, 300);
    edit->SetTabWidth(2);
    edit->SetHighlighter(&hl);
    Run();
    edit->SetFocus();
    Run();
  }
  void Keys(std::initializer_list<uint16_t> keys, TShiftState shift = 0) {
    for (uint16_t k : keys) Key(k, shift);
  }
  TSynKxLSyn hl;
  TKxSynEdit* edit = nullptr;
};

TEST_F(SynEditTest, TypedRussianTextKeepsCaretAndIndexInStep) {
  TypeChars("x := \"Привет\";");
  Key(VK_RETURN);
  Key(VK_TAB);
  TypeChars("мир中");
  EXPECT_EQ(edit->Text(), std::string("x := \"Привет\";\r\n\tмир?"_cp));  // a character cp1251 lacks is "?"
  EXPECT_EQ(edit->Caret(), (TSynPos{1, 5}));
  EXPECT_EQ(edit->CaretIndex(), 16 + 5);
  EXPECT_EQ(edit->DisplayColumn(edit->Caret()), 6);  // the tab is two columns wide
  Keys({VK_HOME});
  EXPECT_EQ(edit->CaretIndex(), 16);
  Key(VK_UP);
  EXPECT_EQ(edit->Caret(), (TSynPos{0, 0}));
  Key(VK_END, ssCtrl);
  EXPECT_EQ(edit->CaretIndex(), static_cast<int32_t>(edit->Text().size()));
  // Tab and Enter take the indent along.
  Key(VK_RETURN);
  TypeChars("y");
  EXPECT_EQ(edit->Buffer().Line(2), "\ty");
}

TEST_F(SynEditTest, ShiftKeysSelectAndUndoRedoRestoreText) {
  edit->SetText("alpha beta\r\ngamma");
  Key(VK_RIGHT, ssCtrl | ssShift);
  EXPECT_EQ(edit->Buffer().SelText(), "alpha ");
  Key(VK_DOWN, ssShift);
  EXPECT_EQ(edit->Buffer().SelText(), "alpha beta\r\ngamma");
  TypeChars("Z");
  EXPECT_EQ(edit->Text(), "Z");
  Key('Z', ssCtrl);
  EXPECT_EQ(edit->Text(), "alpha beta\r\ngamma");
  Key('Z', ssCtrl | ssShift);
  EXPECT_EQ(edit->Text(), "Z");
  Key('Y', ssCtrl);  // nothing left to redo
  EXPECT_EQ(edit->Text(), "Z");
  Key('Z', ssCtrl);
  Key(VK_LEFT);  // a selection collapses to its start
  EXPECT_FALSE(edit->Buffer().SelAvail());
  EXPECT_EQ(edit->Caret(), (TSynPos{0, 0}));
}

TEST_F(SynEditTest, ClipboardCopyCutAndPasteOverSelection) {
  edit->SetText("one two three");
  edit->Buffer().SetSelection({0, 4}, {0, 7});
  Key('C', ssCtrl);
  EXPECT_EQ(GetClipboardText(), "two");
  Key(VK_END);
  Key(VK_LEFT, ssShift);
  Key(VK_LEFT, ssShift);
  Key('V', ssCtrl);
  EXPECT_EQ(edit->Text(), "one two thrtwo");
  CopyTextToClipboard("A\r\nB");
  edit->Buffer().SetSelection({0, 0}, {0, 3});
  Key(VK_INSERT, ssShift);
  EXPECT_EQ(edit->Text(), "A\r\nB two thrtwo");
  EXPECT_EQ(edit->Caret(), (TSynPos{1, 1}));
  edit->Buffer().SetSelection({1, 2}, {1, 5});
  Key('X', ssCtrl);
  EXPECT_EQ(GetClipboardText(), "two");
  EXPECT_EQ(edit->Text(), "A\r\nB  thrtwo");
  Key('Z', ssCtrl);
  Key('Z', ssCtrl);
  EXPECT_EQ(edit->Text(), "one two thrtwo");
}

TEST_F(SynEditTest, GutterWidthFollowsTheDigitsOfTheLineCount) {
  auto lines = [](int n) {
    std::string t;
    for (int i = 1; i < n; ++i) t += "\r\n";
    return t;
  };
  const int32_t w = edit->CharWidth();
  struct Case {
    int lines;
    int digits;
  } cases[] = {{9, 1}, {10, 2}, {100, 3}, {1000, 4}};
  for (const auto& c : cases) {
    edit->SetText(lines(c.lines));
    EXPECT_EQ(edit->Buffer().LineCount(), c.lines);
    EXPECT_EQ(edit->GutterWidth(), kSynGutterLeftOffset + c.digits * w + kSynGutterRightOffset) << c.lines;
  }
  edit->SetGutterVisible(false);
  EXPECT_EQ(edit->GutterWidth(), 0);
}

TEST_F(SynEditTest, TheEditorsFontAndItsLinesGrowWithTheScreensScale) {
  const int32_t charWidth = edit->CharWidth(), lineHeight = edit->LineHeight();
  const int ppi = edit->EditorFont().PixelsPerInch();
  edit->ScaleBy(2, 1);
  EXPECT_EQ(edit->EditorFont().PixelsPerInch(), 2 * ppi);
  EXPECT_EQ(edit->EditorFont().Size(), 10);  // the point size stays
  // Measured again in the grown font (rounding of the face's metrics aside).
  EXPECT_NEAR(edit->CharWidth(), 2 * charWidth, 1);
  EXPECT_NEAR(edit->LineHeight(), 2 * lineHeight, 2);
}

TEST_F(SynEditTest, TheGutterAndTheTextsGapGrowWithTheScale) {
  edit->SetText("one\r\ntwo");
  const TPoint plain = edit->PointOfPos({1, 0});
  const auto gap = [this](TPoint p) { return p.X - edit->ClientPanel().GetContentRect().Left - edit->GutterWidth(); };
  const int32_t plainGap = gap(plain);
  edit->ScaleBy(2, 1);
  const int32_t w = edit->CharWidth();
  EXPECT_EQ(edit->GutterWidth(), 2 * kSynGutterLeftOffset + w + 2 * kSynGutterRightOffset);
  // The first column stands past the gutter by the plain gap, doubled; a click there finds it.
  const TPoint grown = edit->PointOfPos({1, 0});
  EXPECT_EQ(gap(grown), 2 * plainGap);
  EXPECT_EQ(edit->PosAtPoint({grown.X + 1, grown.Y + 1}), (TSynPos{1, 0}));
  EXPECT_EQ(edit->PosAtPoint({edit->PointOfPos({1, 2}).X + 1, grown.Y + 1}), (TSynPos{1, 2}));
}

TEST_F(SynEditTest, MouseSelectsAndScrollingFollowsTheCaret) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += "line " + std::to_string(i) + "\r\n";
  edit->SetText(text);
  Run();
  EXPECT_TRUE(edit->VertScrollBar().Visible());
  const TPoint p = edit->PointOfPos({2, 1});
  const TPoint screen = edit->ClientPanel().ClientToScreen(TPoint{p.X + 1, p.Y + 2});
  backend->Click(screen);
  Run();
  EXPECT_EQ(edit->Caret(), (TSynPos{2, 1}));
  const TPoint q = edit->PointOfPos({3, 4});
  backend->MouseDown(screen);
  backend->MouseMove(edit->ClientPanel().ClientToScreen(TPoint{q.X + 1, q.Y + 2}));
  backend->MouseUp(edit->ClientPanel().ClientToScreen(TPoint{q.X + 1, q.Y + 2}));
  Run();
  EXPECT_EQ(edit->Buffer().SelText(), "ine 2\r\nline");
  Key(VK_END, ssCtrl);
  EXPECT_GT(edit->TopLine(), 0);
  EXPECT_LE(edit->TopLine(), 100);
  EXPECT_GE(100, edit->TopLine() + edit->LinesInWindow() - 1);
  Key(VK_HOME, ssCtrl);
  EXPECT_EQ(edit->TopLine(), 0);
}

TEST_F(SynEditTest, ScrollingBackLeftShowsTheLineStartWhenTheCaretIsNearIt) {
  const std::string wide(300, 'x');
  edit->SetText("ab\r\n" + wide + "\r\n" + wide);
  Run();
  const int32_t cols = edit->ColumnsInWindow();
  ASSERT_LT(cols, 200);
  // The end of the wide line scrolls the view far right.
  edit->SetCaret({1, 300});
  EXPECT_EQ(edit->LeftColumn(), 300 - cols + 1);
  // The caret at the second character of a line: the view goes back to the line's start.
  edit->SetCaret({0, 1});
  EXPECT_EQ(edit->LeftColumn(), 0);
  // Far from the start, a third of the window stays visible left of the caret.
  edit->SetCaret({2, 300});
  edit->SetCaret({2, 200});
  EXPECT_EQ(edit->LeftColumn(), 200 - cols / 3);
  const TPoint at = edit->PointOfPos(edit->Caret());
  EXPECT_GT(at.X, edit->PointOfPos({2, 200 - cols / 3}).X);
  // Moving right within the view scrolls nothing.
  edit->SetCaret({2, 201});
  EXPECT_EQ(edit->LeftColumn(), 200 - cols / 3);
}

TEST_F(SynEditTest, CaretLineAndSpecialLinesAreDrawnInTheirColours) {
  edit->SetText("aaa\r\nbbb\r\nccc");
  edit->ActiveLineColor = platform::BlendColors(platform::clWhite, platform::clBlue, 10);
  edit->OnSpecialLineColors = [](int32_t line, platform::TColor& fg, platform::TColor& bg) {
    if (line != 2) return false;
    fg = platform::clWhite;
    bg = platform::clRed;
    return true;
  };
  edit->InvalidateContent();
  Run();
  // A pixel at the right end of each line's row, past the text.
  auto pixel = [&](int32_t line) {
    const TPoint p = edit->PointOfPos({line, 0});
    const TPoint s = edit->ClientPanel().ClientToScreen(TPoint{p.X + 200, p.Y + edit->LineHeight() / 2});
    const TPoint w = form->ScreenToClient(s);
    return backend->WindowPixel(form, w.X, w.Y) & 0xFFFFFF;
  };
  EXPECT_EQ(pixel(0), platform::BlendColors(platform::clWhite, platform::clBlue, 10) & 0xFFFFFF);
  EXPECT_EQ(pixel(1), platform::clWhite & 0xFFFFFF);
  EXPECT_EQ(pixel(2), platform::clRed & 0xFFFFFF);
}

}  // namespace
}  // namespace kx::testing
