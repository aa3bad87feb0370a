// Caret editing of a text container through keys and clicks injected into the headless back end, with
// a small control as the owner that passes its key and mouse messages to the container while editing.
#include <gtest/gtest.h>

#include "controls/text_container.h"
#include "platform/codepage.h"
#include "platform/tests/error_text.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/headless.h"

namespace kx {
namespace {

using kx::testing::MessageOf;
using namespace kx::platform;

// Stands in for a real owner. While editing, key and mouse messages go to the container first, and
// a message it marks as handled stops there; the rest is recorded and passed on. The two records
// let a test tell a key used up by the text from one that also reached the control.
class TEditHost : public TCustomControl {
 public:
  explicit TEditHost(TComponent* owner) : TCustomControl(owner) {
    // Canvas and window have to be known before editing begins; a container without them refuses
    // to start.
    text.GetOwnerInfo().Canvas = &Canvas();
    text.GetOwnerInfo().Window = this;
    // The container does not repaint by itself here; its change signal asks the control for a new
    // paint.
    text.OnChange = [this](TObject*) { Invalidate(); };
  }
  TKxTextContainer text;
  std::vector<uint16_t> keys;  // key presses that reached the control
  std::string chars;           // characters that reached the control

 protected:
  void WndProc(TMessage& m) override {
    const bool input = (m.Msg >= WM_KEYFIRST && m.Msg <= WM_KEYLAST) || (m.Msg >= WM_MOUSEFIRST && m.Msg <= WM_MOUSELAST);
    if (input && text.IsEditing()) {
      text.HandleEditMessage(m);
      // A result of 1 means handled. Escape and Ctrl+A act on the text but leave another result,
      // so they go on to the records below.
      if (m.Result == 1) return;
    }
    if (m.Msg == WM_GETDLGCODE) {
      // Claims arrows, Enter, Tab and characters for the control; a form would otherwise take some
      // of them for moving between controls.
      m.Result = DLGC_WANTALLKEYS | DLGC_WANTARROWS | DLGC_WANTCHARS;
      return;
    }
    if (m.Msg == WM_KEYDOWN) keys.push_back(static_cast<uint16_t>(m.WParam));
    if (m.Msg == WM_CHAR) chars += static_cast<char>(m.WParam);
    TCustomControl::WndProc(m);
  }
  void Paint() override {
    // The background is filled before the text, since the tests count highlight pixels and expect
    // white where nothing is painted.
    Canvas().Brush().SetColor(clWhite);
    Canvas().FillRect(ClientRect());
    text.Draw(Canvas(), ClientRect());
  }
};

class TextEditing : public ::testing::Test {
 protected:
  // The order matters: the back end must exist before the form, and the form has to be shown
  // before the control takes the focus, without which the injected keys would not reach it. The
  // form is given Application as its owner and the host is given the form, so the fixture deletes
  // neither itself.
  void SetUp() override {
    backend_ = InitHeadlessApplication(800, 600);
    form_ = new TForm(Application);
    form_->SetBounds(50, 50, 320, 200);
    host_ = new TEditHost(form_);
    host_->SetParent(form_);
    host_->SetBounds(10, 10, 300, 150);
    form_->Show();
    host_->SetFocus();
    backend_->RunUntilIdle();
  }
  void TearDown() override { DestroyApplication(); }

  TKxTextContainer& Text() { return host_->text; }
  // Text and style are set before editing begins, so they are what a cancelled edit goes back to.
  // The caret starts at position 1, not at the end of the text.
  void Start(const char* text, TTextStyle style = 0) {
    Text().SetText(text);
    Text().SetTextStyle(style);
    Text().BeginEdit();
    backend_->RunUntilIdle();
  }
  // Injected input only waits in the queue; running until idle delivers it, so a check right after
  // this call sees its effect.
  void Press(uint16_t vk, TShiftState shift = 0) {
    backend_->PressKey(vk, shift);
    backend_->RunUntilIdle();
  }
  // Takes UTF-8, while the container holds Windows-1251; expected values with Russian letters need
  // converting.
  void Type(const std::string& utf8) {
    backend_->TypeText(utf8);
    backend_->RunUntilIdle();
  }
  // Puts the caret by keys: the start of the first line, then Down and Right as needed.
  void Caret(int column, int line) {
    // Up on the first line does nothing, so four presses are enough for texts of up to five lines.
    for (int i = 0; i < 4; ++i) Press(VK_UP);
    Press(VK_HOME);
    for (int i = 0; i < line; ++i) Press(VK_DOWN);
    Press(VK_HOME);
    // Right steps over a line break, so a column beyond the line's end would land in the next
    // line.
    for (int i = 0; i < column; ++i) Press(VK_RIGHT);
  }
  // The mouse is injected in screen coordinates, while the tests reckon from the control's own
  // corner.
  TPoint Screen(int x, int y) { return host_->ClientToScreen(TPoint{x, y}); }
  int Extent(const char* s) { return host_->Canvas().TextExtent(s).cx; }
  int LineHeight() { return host_->Canvas().TextExtent("A").cy; }

  THeadlessBackend* backend_ = nullptr;
  TForm* form_ = nullptr;
  TEditHost* host_ = nullptr;
};

// This container was given neither canvas nor window, so editing must be refused with a message
// and leave no half-started state.
TEST_F(TextEditing, NeedsAnOwner) {
  TKxTextContainer t;
  EXPECT_EQ(MessageOf([&] { t.BeginEdit(); }), "Для редакции необходима панель-владелец"_cp);
  EXPECT_FALSE(t.IsEditing());
}

TEST_F(TextEditing, BackspaceAndLeftAcrossALineBreak) {
  Start("ab\r\ncd", tsMultiline);
  EXPECT_TRUE(Application->CaretVisible());
  Caret(0, 1);
  // In "ab\r\ncd" the CR is at 3 and the LF at 4, so "c" sits at 5. Positions 3 and 5 are
  // neighbours for the caret; 4, between CR and LF, is stepped over.
  EXPECT_EQ(Text().CaretPosition(), 5);
  Press(VK_LEFT);
  EXPECT_EQ(Text().Text(), "ab\r\ncd");
  EXPECT_EQ(Text().CaretPosition(), 3) << "Left steps over CR LF";
  EXPECT_EQ(Text().CaretLine(), 0);
  EXPECT_EQ(Text().CaretColumn(), 2);
  Press(VK_RIGHT);
  EXPECT_EQ(Text().CaretPosition(), 5);
  Press(VK_BACK);
  EXPECT_EQ(Text().Text(), "abcd");
  EXPECT_EQ(Text().CaretPosition(), 3) << "after b";
  EXPECT_TRUE(Text().Edited());
  // Typing raises the flag that makes the text part of a saved record, unlike setting the text
  // from code.
  EXPECT_EQ(Text().ModifyFlags & tmText, tmText);
  // The caret sits after "b" on the screen.
  EXPECT_EQ(Application->CaretPos(), (TPoint{2 + Extent("ab"), 0}));
}

// The caret stands at 3, before the CR, and one Delete has to take the LF with it. The text keeps
// its two lines even without the multiline style, which governs what Enter does.
TEST_F(TextEditing, DeleteBeforeALineBreakRemovesBoth) {
  Start("ab\r\ncd");
  Caret(2, 0);
  Press(VK_DELETE);
  EXPECT_EQ(Text().Text(), "abcd");
  EXPECT_EQ(Text().CaretPosition(), 3);
  Press(VK_END);
  Press(VK_DELETE);  // at the end: nothing
  EXPECT_EQ(Text().Text(), "abcd");
}

TEST_F(TextEditing, VerticalMovesKeepTheRememberedX) {
  Start("abcdef\r\nab\r\nabcdef");
  // Moving sideways sets the x that Down and Up aim at. The short line "ab" can only offer its
  // end, column 2, but must not overwrite the remembered x.
  Caret(5, 0);
  Press(VK_DOWN);
  EXPECT_EQ(Text().CaretLine(), 1);
  EXPECT_EQ(Text().CaretColumn(), 2) << "the short line's end";
  Press(VK_DOWN);
  EXPECT_EQ(Text().CaretColumn(), 5) << "back at the remembered x";
  Press(VK_UP);
  Press(VK_UP);
  EXPECT_EQ(Text().CaretLine(), 0);
  EXPECT_EQ(Text().CaretColumn(), 5);
  Press(VK_UP);
  EXPECT_EQ(Text().CaretLine(), 0) << "not above the first line";
  Press(VK_HOME);
  Press(VK_DOWN);
  Press(VK_DOWN);
  EXPECT_EQ(Text().CaretColumn(), 0) << "Home remembers x 0";
  Press(VK_END);
  EXPECT_EQ(Text().CaretColumn(), 6);
  Press(VK_DOWN);
  EXPECT_EQ(Text().CaretLine(), 2) << "not below the last line";
  // Two lines up from the end of the last line, past the short one, so column 6 can only come from
  // the remembered x.
  Press(VK_UP);
  Press(VK_UP);
  EXPECT_EQ(Text().CaretColumn(), 6) << "End remembers its x";
}

TEST_F(TextEditing, ShiftSelectsAndPlainMovesEmptyTheSelection) {
  Start("abcdef");
  Caret(1, 0);
  Press(VK_RIGHT, ssShift);
  Press(VK_RIGHT, ssShift);
  // The selection runs from the anchor at 2 up to, but not including, 4, which covers the
  // characters 2 and 3.
  EXPECT_EQ(Text().Selection(), (TPoint{2, 4}));
  EXPECT_EQ(Text().GetSelectedText(), "bc");
  // The anchor stays at 2 and only the caret end moves back.
  Press(VK_LEFT, ssShift);
  EXPECT_EQ(Text().GetSelectedText(), "b");
  Press(VK_END, ssShift);
  EXPECT_EQ(Text().GetSelectedText(), "bcdef");
  // The caret goes from the end, 7, to 6, in front of "f". Shift+Home then selects "abcde", which
  // is why typing X leaves "Xf".
  Press(VK_LEFT);
  EXPECT_EQ(Text().GetSelectedText(), "");
  Press(VK_HOME, ssShift);
  Type("X");
  EXPECT_EQ(Text().Text(), "Xf") << "typing replaces the selection";
  Press('A', ssCtrl);
  EXPECT_EQ(Text().GetSelectedText(), "Xf");
  EXPECT_EQ(host_->keys.back(), 'A') << "Ctrl+A still reaches the control";
  Press(VK_DELETE);
  EXPECT_EQ(Text().Text(), "");
}

TEST_F(TextEditing, AMouseDragSelects) {
  Start("abcdef\r\nghijkl");
  const int h = LineHeight();
  // One pixel past the end of "a" is nearest to the gap after it, position 2. The added 2 is the
  // left border.
  backend_->MouseDown(Screen(2 + Extent("a") + 1, 1));
  backend_->RunUntilIdle();
  EXPECT_EQ(Text().CaretPosition(), 2);
  EXPECT_EQ(Text().GetSelectedText(), "");
  backend_->MouseMove(Screen(2 + Extent("ghi") + 1, h + 1));
  backend_->RunUntilIdle();
  backend_->MouseUp(Screen(2 + Extent("ghi") + 1, h + 1));
  backend_->RunUntilIdle();
  // The drag crosses the line break, so its CR and LF are part of the selected text.
  EXPECT_EQ(Text().GetSelectedText(), "bcdef\r\nghi");
  backend_->MouseMove(Screen(2, h + 1));  // the button is up: nothing follows
  backend_->RunUntilIdle();
  EXPECT_EQ(Text().GetSelectedText(), "bcdef\r\nghi");
  // The selection is painted in the highlight colours.
  const TColor highlight = ColorToRGB(clHighlight);
  const TBitmap shot = backend_->Snapshot(form_);
  int highlighted = 0;
  for (int y = 0; y < shot.Height(); ++y)
    for (int x = 0; x < shot.Width(); ++x) highlighted += shot.GetPixel(x, y) == highlight;
  EXPECT_GT(highlighted, 0);
}

TEST_F(TextEditing, EscapeRestoresAndReachesTheControl) {
  Start("abc");
  int textChanges = 0, ends = 0;
  // 99 is a value the end of an edit does not give here, so a callback that was not called shows
  // up in the check.
  uint32_t endFlags = 99;
  Text().OnTextChange = [&](TObject*) { ++textChanges; };
  Text().OnEditEnd = [&](TObject*, uint32_t& f) { ++ends, endFlags = f; };
  Type("xyz");
  EXPECT_EQ(Text().Text(), "xyzabc");
  // Reset so that only the notice from restoring the text is counted, not those from typing.
  textChanges = 0;
  Press(VK_ESCAPE);
  EXPECT_FALSE(Text().IsEditing());
  EXPECT_EQ(Text().Text(), "abc");
  EXPECT_FALSE(Text().Edited());
  EXPECT_EQ(textChanges, 1);
  EXPECT_EQ(ends, 1);
  // A cancelled edit reports no flags at all; an accepted one reports 7, as the Enter test shows.
  EXPECT_EQ(endFlags, 0u);
  EXPECT_EQ(host_->keys.back(), VK_ESCAPE);
  EXPECT_FALSE(Application->CaretVisible());
}

// Without the multiline style Enter ends the edit and keeps the text. A plain Enter stays with the
// container, while Ctrl+Enter also goes on to the control.
TEST_F(TextEditing, EnterAcceptsWithoutMultiline) {
  uint32_t endFlags = 99;
  Text().OnEditEnd = [&](TObject*, uint32_t& f) { endFlags = f; };
  Start("abc");
  Press(VK_END);
  Type("d");
  Press(VK_RETURN);
  EXPECT_FALSE(Text().IsEditing());
  EXPECT_EQ(Text().Text(), "abcd");
  EXPECT_EQ(endFlags, 7u);
  EXPECT_TRUE(host_->keys.empty() || host_->keys.back() != VK_RETURN) << "a plain Enter is handled";

  Start("abc");
  Type("x");
  Press(VK_RETURN, ssCtrl);
  EXPECT_FALSE(Text().IsEditing());
  EXPECT_EQ(Text().Text(), "xabc");
  EXPECT_EQ(host_->keys.back(), VK_RETURN) << "Ctrl+Enter reaches the control";

  // An unchanged text clears the accept flag.
  Start("abc");
  Press(VK_RETURN);
  // 7 without the bit 2 is 5: the edit has ended, but there was no change to accept.
  EXPECT_EQ(endFlags, 5u);
}

TEST_F(TextEditing, MultilineInsertsLineBreaks) {
  Start("ab", tsMultiline);
  Caret(1, 0);
  // With the multiline style Ctrl+Enter breaks the line as a plain Enter does, where it would
  // otherwise end the edit.
  Press(VK_RETURN, ssCtrl);
  EXPECT_EQ(Text().Text(), "a\r\nb");
  EXPECT_TRUE(Text().IsEditing());
  EXPECT_EQ(Text().CaretLine(), 1);
  EXPECT_EQ(Text().CaretColumn(), 0);
  Press(VK_RETURN);
  EXPECT_EQ(Text().Text(), "a\r\n\r\nb");
  EXPECT_EQ(Text().CaretLine(), 2);
  EXPECT_TRUE(Text().IsEditing());
  // The swallow character eats one CR.
  Text().SwallowChar = '\r';
  Press(VK_RETURN);
  EXPECT_EQ(Text().Text(), "a\r\n\r\nb");
  EXPECT_EQ(Text().SwallowChar, 0);
  Press(VK_RETURN);
  EXPECT_EQ(Text().Text(), "a\r\n\r\n\r\nb");
}

TEST_F(TextEditing, RussianLettersArriveInWindows1251) {
  Start("");
  // Sent as UTF-8, where each letter takes two bytes, and stored with one byte per letter, so
  // caret positions count letters.
  Type("Жёлудь");
  EXPECT_EQ(Text().Text(), "Жёлудь"_cp);
  Text().AcceptEdit();
  Start("");
  Type("\t");
  EXPECT_EQ(Text().Text(), "") << "control characters are dropped";
}

TEST_F(TextEditing, TemplatesGuideTheCaretAndTheKeys) {
  // The angle brackets are fixed text around three places to fill. In "<xyz>" the caret may stand
  // from 2 to 5; 1 and 6 lie outside the brackets.
  Text().SetInputTemplate("<|s|AAA|>");
  Start("<xyz>");
  EXPECT_EQ(Text().CaretPosition(), 1) << "placed before editing checks";
  Press(VK_HOME);
  EXPECT_EQ(Text().CaretPosition(), 2) << "the prefix is skipped";
  Press(VK_END);
  EXPECT_EQ(Text().CaretPosition(), 5) << "the suffix is skipped";
  Press(VK_RIGHT);
  EXPECT_EQ(Text().CaretPosition(), 5) << "no editable position to the right";
  Text().CancelEdit();

  Text().SetInputTemplate("|n|999 990.00|");
  Start("1 234,50");
  // Six steps from position 1 lead to 7, in front of the decimal 5.
  for (int i = 0; i < 6; ++i) Press(VK_RIGHT);
  // A digit typed here replaces the one after the caret instead of pushing it on, so the template
  // keeps its two decimals.
  Type("7");
  EXPECT_EQ(Text().Text(), "1 234,70");
  EXPECT_EQ(Text().CaretPosition(), 8);
  EXPECT_EQ(Text().GetValueText(), "1234,7");
}

TEST_F(TextEditing, CancelAndAcceptFromCode) {
  int textChanges = 0;
  Text().OnTextChange = [&](TObject*) { ++textChanges; };
  // The flags are passed by reference, so a variable is needed even for a call that is refused.
  uint32_t flags = 2;
  EXPECT_FALSE(Text().FinishEdit(flags)) << "not editing";
  Start("abc", tsEllipsis);
  // A shortened text could not be edited, so the style bit is away during the edit and comes back
  // when it ends.
  EXPECT_EQ(Text().TextStyle(), 0) << "no ellipsis while editing";
  textChanges = 0;
  Text().InsertText("12");
  // Two characters put in by one call give one notice.
  EXPECT_EQ(textChanges, 1);
  EXPECT_EQ(Text().Text(), "12abc");
  Text().SelectAll();
  EXPECT_EQ(Text().GetSelectedText(), "12abc");
  EXPECT_TRUE(Text().AcceptEdit());
  EXPECT_EQ(Text().Text(), "12abc");
  EXPECT_EQ(Text().TextStyle(), tsEllipsis);
  EXPECT_EQ(Text().GetSelectedText(), "") << "empty when not editing";
  Start("abc");
  textChanges = 0;
  EXPECT_TRUE(Text().CancelEdit());
  // The text did not change, yet the notice comes, so a listener cannot take it as proof of a new
  // text.
  EXPECT_EQ(textChanges, 1) << "a cancelled edit fires the text notice";
}

// A text set while it is edited (a date picked in a calendar): a selection of the whole old text covers
// the whole new one, also when the new text is longer; a part stays within the new text.
TEST_F(TextEditing, ATextSetWhileEditingKeepsTheSelectionWhole) {
  // The old text has 9 characters and the first new one 10. Merely keeping the old ends of the
  // selection would leave out the last digit, and typing would then not replace it.
  Start("9.12.2026");
  Text().SelectAll();
  Text().SetText("10.12.2026");
  EXPECT_EQ(Text().GetSelectedText(), "10.12.2026");
  Text().SetText("1.1.2027");
  EXPECT_EQ(Text().GetSelectedText(), "1.1.2027");
  Type("5");
  EXPECT_EQ(Text().Text(), "5") << "typing replaces the whole text";
  // A part: the caret at the end of "abcdef" with "def" selected, then a shorter text.
  ASSERT_TRUE(Text().AcceptEdit());
  Start("abcdef");
  Press(VK_END);
  // Selects backwards from the end, so the caret is at 4 and the anchor at 7.
  for (int i = 0; i < 3; ++i) Press(VK_LEFT, ssShift);
  ASSERT_EQ(Text().GetSelectedText(), "def");
  Text().SetText("abcd");
  // The selection from 4 to 7 is cut to the end of "abcd", 5, which leaves the one character "d".
  EXPECT_EQ(Text().GetSelectedText(), "d");
  Type("x");
  EXPECT_EQ(Text().Text(), "abcx") << "typing replaces what stays selected";
}

// ---- the desktop's usual editing

TEST_F(TextEditing, CtrlArrowsMoveByWordsAndShiftSelects) {
  // The words start at 1, 7 and 12 and the text ends at 15. Ctrl+Right goes to the next start,
  // taking comma and blanks with the word before; Ctrl+Left goes back by the same places.
  Start(Utf8ToCp1251("один, два  три").c_str());
  Press(VK_HOME);
  Press(VK_RIGHT, ssCtrl);
  EXPECT_EQ(Text().CaretPosition(), 7) << "past the word and what separates it from the next";
  Press(VK_RIGHT, ssCtrl | ssShift);
  EXPECT_EQ(Text().GetSelectedText(), Utf8ToCp1251("два  "));
  Press(VK_RIGHT, ssCtrl);
  EXPECT_EQ(Text().CaretPosition(), 15) << "the last word ends at the text's end";
  Press(VK_LEFT, ssCtrl);
  EXPECT_EQ(Text().CaretPosition(), 12);
  Press(VK_LEFT, ssCtrl | ssShift);
  Press(VK_LEFT, ssCtrl | ssShift);
  // The two steps went from 12 over 7 to 1, with the anchor left at 12.
  EXPECT_EQ(Text().GetSelectedText(), Utf8ToCp1251("один, два  "));
  Press(VK_LEFT, ssCtrl);
  EXPECT_EQ(Text().CaretPosition(), 1);
}

TEST_F(TextEditing, CutTakesTheSelectionToTheClipboard) {
  Start("abc def");
  Caret(3, 0);
  // The caret is at 4, before the blank, so the blank is cut along with the word.
  Press(VK_END, ssShift);
  Press('X', ssCtrl);
  EXPECT_EQ(Text().Text(), "abc");
  EXPECT_EQ(Clipboard().AsText(), " def");
  EXPECT_TRUE(host_->keys.empty() || host_->keys.back() != 'X') << "the cut key stays with the text";
  Press(VK_HOME, ssShift);
  // Shift+Delete is the other key for cutting and must fill the clipboard too, not just delete.
  Press(VK_DELETE, ssShift);
  EXPECT_EQ(Text().Text(), "");
  EXPECT_EQ(Clipboard().AsText(), "abc");
  // An empty selection must not wipe what the clipboard holds.
  Press('X', ssCtrl);  // nothing selected: nothing changes
  EXPECT_EQ(Clipboard().AsText(), "abc");
}

TEST_F(TextEditing, UndoBringsBackTheLastChangeAndRedoesIt) {
  Start("abc");
  Press(VK_END);
  Type("xyz");  // one typing run, one step
  EXPECT_EQ(Text().Text(), "abcxyz");
  Press('Z', ssCtrl);
  EXPECT_EQ(Text().Text(), "abc");
  EXPECT_EQ(Text().CaretPosition(), 4);
  // Undo swaps the text with the state before the last step, so pressing it twice returns to where
  // it began.
  Press('Z', ssCtrl);
  EXPECT_EQ(Text().Text(), "abcxyz") << "a second undo redoes";
  Press(VK_BACK);
  Press(VK_BACK);
  // Without the move in between, the two deletions and the typing might count as one step; after
  // it, undo takes back only the "-".
  Press(VK_HOME);  // the run ends with the move
  Type("-");
  EXPECT_EQ(Text().Text(), "-abcx");
  Press('Z', ssCtrl);
  EXPECT_EQ(Text().Text(), "abcx");
  Press(VK_END, ssShift);
  Press(VK_DELETE);
  Press('Z', ssCtrl);
  EXPECT_EQ(Text().Text(), "abcx");
  EXPECT_EQ(Text().GetSelectedText(), "abcx") << "the selection comes back with the text";
}

TEST_F(TextEditing, DoubleClickSelectsAWordAndShiftClickExtends) {
  Start("alpha beta, gamma");
  // A point in the middle of the word, so the selection has to grow both ways; it stops at the
  // blank and at the comma.
  const TPoint inBeta = Screen(2 + Extent("alpha be"), 1);
  backend_->DoubleClick(inBeta);
  backend_->RunUntilIdle();
  EXPECT_EQ(Text().GetSelectedText(), "beta");
  // A click puts the caret at the point; Shift with a click stretches the selection from it.
  backend_->Click(Screen(2 + Extent("al") + 1, 1));
  backend_->RunUntilIdle();
  EXPECT_EQ(Text().CaretPosition(), 3);
  // Shift is pressed and held through the click, because the click looks at the key's state at
  // that moment.
  backend_->KeyDown(VK_SHIFT);
  backend_->Click(Screen(2 + Extent("alpha beta, g") + 1, 1));
  backend_->KeyUp(VK_SHIFT);
  backend_->RunUntilIdle();
  // The selection runs from 3, where the plain click left the caret, to 14, after the "g".
  EXPECT_EQ(Text().GetSelectedText(), "pha beta, g");
}

// A one-line text wider than its rectangle scrolls so that the caret stays inside it.
TEST_F(TextEditing, TextWiderThanItsPlaceScrollsWithTheCaret) {
  // Makes the control 80 pixels wide, far too narrow for the sentence typed below.
  host_->SetBounds(10, 10, 80, 30);
  backend_->RunUntilIdle();
  Start("");
  const std::string text = Utf8ToCp1251("Съешь же ещё этих мягких французских булок");
  Type("Съешь же ещё этих мягких французских булок");
  ASSERT_EQ(Text().Text(), text);
  const int inside = 80 - 4;  // the borders 2, 0, 2, 0
  const int width = Extent(text.c_str());
  auto caretInside = [&] {
    const int x = Application->CaretPos().X;
    // The 76 pixels of room start at x 2, so the last place for the caret is 77.
    return x >= 2 && x <= 2 + inside - 1;
  };
  EXPECT_TRUE(caretInside()) << Application->CaretPos().X;
  // One pixel more than the text needs, to give the caret room after the last letter. For a width
  // of 250 the offset is 175, and the caret stands at 2 + 250 - 175 = 77, the last pixel inside.
  EXPECT_EQ(Text().ScrollOffset(), width + 1 - inside) << "the end of the text at the right edge";
  Press(VK_HOME);
  EXPECT_EQ(Text().ScrollOffset(), 0);
  EXPECT_EQ(Application->CaretPos().X, 2);
  Press(VK_END, ssShift);
  EXPECT_TRUE(caretInside());
  EXPECT_GT(Text().ScrollOffset(), 0);
  // A click near the left edge lands on the character shown there, not on the text's start.
  backend_->Click(Screen(3, 1));
  backend_->RunUntilIdle();
  EXPECT_GT(Text().CaretPosition(), 10);
  EXPECT_TRUE(caretInside());
  // Deleting the text brings the scroll back: no empty room is left at the right.
  Press('A', ssCtrl);
  Press(VK_DELETE);
  // The caret could stay visible with an old offset as well, so it is the offset itself that is
  // checked to be 0.
  Type("abc");
  EXPECT_EQ(Text().ScrollOffset(), 0);
  // The shown part is the one around the caret: the text's pixels are cut to the rectangle.
  Press(VK_HOME);
  Text().SelectAll();
  backend_->RunUntilIdle();
  // Column 89 of the form is column 79 of the control, its last one, which belongs to the right
  // border and has to stay white.
  EXPECT_EQ(backend_->WindowPixel(form_, 10 + 80 - 1, 10 + 5), clWhite) << "nothing painted outside";
}

}  // namespace
}  // namespace kx
