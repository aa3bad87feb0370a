/*
 * Shows and edits the text held in buffer_, turning keys, mouse events and commands into buffer
 * calls and painting the result. Caret, selection and undo state live in the buffer; the editor
 * itself keeps only the view: topLine_ and leftColumn_, the measured cell size and wantedColumn_.
 * A text change comes back through buffer_.OnChange to TextChanged, which decides how much to
 * repaint and asks for new scroll bar ranges. Caret moves go through SetCaret, or through
 * CaretMoved when the buffer has already moved the caret, and both end in EnsureCaretVisible.
 * Painting runs from PaintContent, which draws the gutter and walks the rows in view, to PaintLine
 * for the text.
 */
#include "designer/syn_edit.h"

#include <algorithm>
#include <string>

#include "controls/desktop.h"
#include "designer/syn_highlighter.h"
#include "platform/color.h"
#include "platform/ui/messages.h"

namespace kx {

using namespace platform;

namespace {

// Counts decimal digits by repeated division: 9 gives 1, 10 gives 2, 120 gives 3. Anything below
// 10 gives 1, so the gutter keeps room for at least one digit.
int32_t DigitCount(int32_t n) {
  int32_t digits = 1;
  for (; n >= 10; n /= 10) ++digits;
  return digits;
}

}  // namespace

TKxSynEdit::TKxSynEdit(TComponent* owner) : TKxCustomScrollPanel(owner) {
  font_.SetName("Courier New");
  font_.SetSize(10);
  MeasureFont();
  // The callback captures this, so it must not outlive the editor; the destructor takes it off
  // again.
  buffer_.OnChange = [this](int32_t first, int32_t last) { TextChanged(first, last); };
  for (TKxPanelScroll* bar : {&HorzScrollBar(), &VertScrollBar()}) {
    bar->SetLineStep(1);
    bar->SetPageOverlap(1);
  }
  SetCursorName("IBEAM");
  SetOptions(Options() | kpoFocusable);
}

// The destructor's body runs before the members are destroyed, so a notification raised while
// buffer_ is torn down cannot reach a half-destroyed editor.
TKxSynEdit::~TKxSynEdit() { buffer_.OnChange = nullptr; }

// Takes the cell from the extent of "W" on a throwaway bitmap, so no window is needed. Every byte
// is then laid out at that width, which relies on a fixed-pitch font. Both sizes are kept at 1 or
// more because the geometry methods divide by them.
void TKxSynEdit::MeasureFont() {
  TBitmap probe(1, 1);
  probe.Canvas().SetFont(font_);
  const TSize cell = probe.Canvas().TextExtent("W");
  charWidth_ = std::max(1, cell.cx);
  lineHeight_ = std::max(1, cell.cy);
}

void TKxSynEdit::ChangeScale(int num, int den) {
  TKxCustomScrollPanel::ChangeScale(num, den);
  // The editor's own font is no control font: it takes the scale here, and the lines are measured anew.
  font_.SetPixelsPerInch(ScaleSize(font_.PixelsPerInch(), num, den));
  for (int32_t* length : {&gutterLeft_, &gutterRight_, &textGap_, &caretWidth_})
    *length = std::max(1, ScaleSize(*length, num, den));
  MeasureFont();
  RequestScrollBarUpdate();
  InvalidateContent();
}

void TKxSynEdit::SetEditorFont(const TFont& font) {
  font_.Assign(font);
  MeasureFont();
  RequestScrollBarUpdate();
  InvalidateContent();
}

// Returns the view to the top left corner. The bars are moved only once there is a window handle;
// topLine_ and leftColumn_ hold the position in any case.
void TKxSynEdit::SetText(std::string_view text) {
  buffer_.SetText(text);
  topLine_ = leftColumn_ = 0;
  wantedColumn_ = -1;
  if (HandleAllocated()) {
    HorzScrollBar().SetPosition(0);
    VertScrollBar().SetPosition(0);
  }
  InvalidateContent();
}

void TKxSynEdit::SetHighlighter(TSynCustomHighlighter* highlighter) {
  buffer_.SetHighlighter(highlighter);
  InvalidateContent();
}

void TKxSynEdit::SetTabWidth(int32_t width) {
  // The lower bound matters: DisplayColumn, PosAtDisplayColumn and PaintLine divide by tabWidth_,
  // so 0 must not get in.
  tabWidth_ = std::clamp(width, 1, 64);
  InvalidateContent();
}

void TKxSynEdit::SetGutterVisible(bool visible) {
  gutterVisible_ = visible;
  InvalidateContent();
}

int32_t TKxSynEdit::GutterWidth() const {
  if (!gutterVisible_) return 0;
  // With the unscaled offsets, 120 lines and 8-pixel characters this is 16 + 3 * 8 + 2 = 42. The
  // width grows when the line count gains a digit, which shifts all the text; TextChanged watches
  // for that.
  return gutterLeft_ + DigitCount(buffer_.LineCount()) * charWidth_ + gutterRight_;
}

// ---- geometry

int32_t TKxSynEdit::LinesInWindow() const {
  auto& client = const_cast<TKxSynEdit*>(this)->ClientPanel();
  // Only whole lines count: 100 pixels at 16 per line give 6. The minimum of 1 keeps paging and
  // scrolling moving in a window lower than one line.
  return std::max(1, client.GetContentRect().Height() / lineHeight_);
}

int32_t TKxSynEdit::ColumnsInWindow() const {
  auto& client = const_cast<TKxSynEdit*>(this)->ClientPanel();
  return std::max(1, (client.GetContentRect().Width() - GutterWidth() - textGap_) / charWidth_);
}

// Walks the line's bytes up to p, a tab jumping to the next multiple of tabWidth_ and any other
// byte taking one column. In "ab<tab>c" at width 8, byte 2 is column 2, byte 3 is column 8 and
// byte 4 is column 9.
int32_t TKxSynEdit::DisplayColumn(TSynPos p) const {
  p = buffer_.Clamp(p);
  const std::string& line = buffer_.Line(p.Line);
  int32_t col = 0;
  for (int32_t i = 0; i < p.Char; ++i)
    col = line[static_cast<size_t>(i)] == '\t' ? (col / tabWidth_ + 1) * tabWidth_ : col + 1;
  return col;
}

// The inverse of DisplayColumn, with the line clamped into the text and columns past the end
// giving the line's end. A column inside a tab goes to the nearer side, a tie to the left: for a
// tab spanning columns 2 to 8, column 5 gives the byte before it and column 6 the byte after it.
TSynPos TKxSynEdit::PosAtDisplayColumn(int32_t line, int32_t column) const {
  line = std::clamp(line, 0, buffer_.LineCount() - 1);
  const std::string& text = buffer_.Line(line);
  int32_t col = 0;
  for (int32_t i = 0; i < static_cast<int32_t>(text.size()); ++i) {
    const int32_t next = text[static_cast<size_t>(i)] == '\t' ? (col / tabWidth_ + 1) * tabWidth_ : col + 1;
    // The nearer side of the character.
    if (column < next) return {line, column - col <= next - column ? i : i + 1};
    col = next;
  }
  return {line, static_cast<int32_t>(text.size())};
}

TSynPos TKxSynEdit::PosAtPoint(TPoint p) const {
  auto& client = const_cast<TKxSynEdit*>(this)->ClientPanel();
  const TRect area = client.GetContentRect();
  // Division rounds toward zero, so a point slightly above the area would give row 0. The explicit
  // -1 selects the line before the top one, which lets a drag above the window scroll upward.
  const int32_t row = (p.Y - area.Top) < 0 ? -1 : (p.Y - area.Top) / lineHeight_;
  const int32_t x = p.X - area.Left - GutterWidth() - textGap_;
  // Adding half a cell rounds to the nearer character edge: at width 8, x = 3 gives column 0 and x
  // = 4 gives column 1.
  const int32_t column = leftColumn_ + (x < 0 ? 0 : (x + charWidth_ / 2) / charWidth_);
  return PosAtDisplayColumn(topLine_ + row, column);
}

// The result takes both scroll offsets into account, so it lies outside the panel for a position
// scrolled out of view.
TPoint TKxSynEdit::PointOfPos(TSynPos p) const {
  auto& client = const_cast<TKxSynEdit*>(this)->ClientPanel();
  const TRect area = client.GetContentRect();
  return {area.Left + GutterWidth() + textGap_ + (DisplayColumn(p) - leftColumn_) * charWidth_,
          area.Top + (p.Line - topLine_) * lineHeight_};
}

void TKxSynEdit::SetTopLine(int32_t line) {
  // Even the last line may become the top one, leaving blank rows below it.
  line = std::clamp(line, 0, std::max(0, buffer_.LineCount() - 1));
  if (line == topLine_) return;
  if (HandleAllocated() && VertScrollBar().Max() > 0) VertScrollBar().SetPosition(line);
  // Assigned after the bar has moved, so the requested line stands whatever Scrolled may have
  // stored meanwhile, and also when there is no bar to move.
  topLine_ = line;
  InvalidateContent();
}

void TKxSynEdit::EnsureCaretVisible() {
  // Before it is shown the editor has no window size to scroll within.
  if (!Showing()) return;
  const TSynPos c = buffer_.Caret();
  const int32_t lines = LinesInWindow();
  if (c.Line < topLine_) SetTopLine(c.Line);
  else if (c.Line >= topLine_ + lines) SetTopLine(c.Line - lines + 1);
  // With 60 columns in the window and left column 100, a caret at column 90 scrolls to 70, one at
  // column 40 scrolls to 0, and one at column 165 scrolls to 106.
  const int32_t col = DisplayColumn(c), cols = ColumnsInWindow();
  int32_t left = leftColumn_;
  // Scrolling back left shows the caret a third of the window in from the edge, and the line's start
  // whenever the caret stands within the first window's width: a caret put at the second character of
  // a line must not leave its first character hidden.
  if (col < left) left = col < cols ? 0 : col - cols / 3;
  else if (col >= left + cols) left = col - cols + 1;
  if (left != leftColumn_) {
    if (HandleAllocated() && HorzScrollBar().Max() > 0) HorzScrollBar().SetPosition(left);
    leftColumn_ = left;
    InvalidateContent();
  }
}

void TKxSynEdit::GetScrolledContentSize(TSize& size) {
  // The least the client panel needs: the text scrolls inside it, so its size never follows the text's.
  size = {GutterWidth() + charWidth_, lineHeight_};
}

// The bars count lines and columns, not pixels, so Scrolled can store their positions directly.
// Page sizes depend on the panel's size and the gutter's width, which is why resizing, font
// changes and text changes all request an update.
void TKxSynEdit::UpdateScrollBars() {
  TKxPanelScroll& vert = VertScrollBar();
  const int32_t lines = LinesInWindow();
  vert.SetMax(buffer_.LineCount());
  vert.SetPageSize(lines);
  vert.SetVisible(buffer_.LineCount() > lines);
  TKxPanelScroll& horz = HorzScrollBar();
  // Tabs may widen a line past its byte count: a line of tabs counts at the tab width.
  const int32_t widest = buffer_.LongestLine() + 1;
  const int32_t cols = ColumnsInWindow();
  horz.SetMax(widest);
  horz.SetPageSize(cols);
  horz.SetVisible(widest > cols);
}

void TKxSynEdit::Scrolled(TKxCustomScrollBar* bar, int32_t& position) {
  // A bar other than the vertical one is taken as the horizontal one.
  if (bar == &VertScrollBar()) topLine_ = std::max(0, position);
  else leftColumn_ = std::max(0, position);
  InvalidateContent();
}

void TKxSynEdit::ClientResized() { RequestScrollBarUpdate(); }

void TKxSynEdit::FocusChanged() {
  TKxCustomScrollPanel::FocusChanged();
  // PaintLine draws the caret only while the editor is focused, so its line is the only one whose
  // look changes.
  InvalidateLines(buffer_.Caret().Line, buffer_.Caret().Line);
}

void TKxSynEdit::InvalidateLines(int32_t first, int32_t last) {
  // The comparison lets the row just below the last whole line through, since part of it may be
  // visible.
  if (last < topLine_ || first > topLine_ + LinesInWindow()) return;
  const TRect area = ClientPanel().GetContentRect();
  const int32_t top = area.Top + (std::max(first, topLine_) - topLine_) * lineHeight_;
  const int32_t bottom = std::min<int64_t>(area.Bottom, area.Top + static_cast<int64_t>(last - topLine_ + 1) * lineHeight_);
  if (bottom > top) InvalidateContentRect({area.Left, top, area.Right, bottom});
}

void TKxSynEdit::TextChanged(int32_t firstLine, int32_t lastLine) {
  // The ranges of the lines after the change may have moved on: repaint what the scan went through,
  // everything below when lines came or went.
  const int32_t scanned = buffer_.Highlighter() ? firstLine + buffer_.LastScanCount() - 1 : lastLine;
  const int32_t digits = DigitCount(buffer_.LineCount());
  if (digits != gutterDigits_ || firstLine != lastLine || buffer_.LineCount() != lastLineCount_) {
    gutterDigits_ = digits;
    InvalidateContent();
  } else {
    InvalidateLines(firstLine, std::max(scanned, lastLine));
  }
  // Stored only after the comparison above, so that the next change is measured against this
  // count.
  lastLineCount_ = buffer_.LineCount();
  RequestScrollBarUpdate();
}

// ---- caret

void TKxSynEdit::SetCaret(TSynPos p, bool keepAnchor) {
  // Both must be read before the buffer moves them: the repainted span has to cover the old
  // selection, which may disappear, as well as the new one.
  const TSynPos before = buffer_.Caret(), anchor = buffer_.Anchor();
  buffer_.SetCaret(p, keepAnchor);
  wantedColumn_ = -1;
  InvalidateLines(std::min({before.Line, anchor.Line, buffer_.Caret().Line}),
                  std::max({before.Line, anchor.Line, buffer_.Caret().Line}));
  EnsureCaretVisible();
}

// For commands after which the buffer has already placed the caret. The former caret and selection
// lines are no longer known here, so everything is repainted. wantedColumn_ is left as it is.
void TKxSynEdit::CaretMoved() {
  InvalidateContent();
  EnsureCaretVisible();
}

// SetCaret forgets the wanted column, so it is saved around the call. Moving down from column 40
// through a 10-character line puts the caret at 10 there and back at 40 on the next long line.
void TKxSynEdit::MoveCaret(TSynPos p, TShiftState shift) {
  const int32_t wanted = wantedColumn_;
  SetCaret(p, shift & ssShift);
  wantedColumn_ = wanted;
}

// Skips non-word characters and then the word before them: in "foo, bar" byte 5 leads to 0. From a
// line's start it goes to the end of the line above, and on the first line it stays put.
TSynPos TKxSynEdit::WordLeft(TSynPos p) const {
  if (p.Char == 0) return p.Line > 0 ? TSynPos{p.Line - 1, static_cast<int32_t>(buffer_.Line(p.Line - 1).size())} : p;
  const std::string& l = buffer_.Line(p.Line);
  int32_t i = p.Char;
  while (i > 0 && !IsSynWordChar(l[static_cast<size_t>(i - 1)])) --i;
  while (i > 0 && IsSynWordChar(l[static_cast<size_t>(i - 1)])) --i;
  return {p.Line, i};
}

// Skips the rest of the word and then what separates it from the next: in "foo, bar" byte 0 leads
// to 5. From a line's end it goes to the start of the next line, and at the end of the text it
// stays put.
TSynPos TKxSynEdit::WordRight(TSynPos p) const {
  const std::string& l = buffer_.Line(p.Line);
  const auto len = static_cast<int32_t>(l.size());
  if (p.Char >= len) return p.Line + 1 < buffer_.LineCount() ? TSynPos{p.Line + 1, 0} : p;
  int32_t i = p.Char;
  while (i < len && IsSynWordChar(l[static_cast<size_t>(i)])) ++i;
  while (i < len && !IsSynWordChar(l[static_cast<size_t>(i)])) ++i;
  return {p.Line, i};
}

// ---- commands

void TKxSynEdit::CopyToClipboard() {
  if (buffer_.SelAvail()) CopyTextToClipboard(buffer_.SelText());
}

void TKxSynEdit::CutToClipboard() {
  // Without a selection the clipboard keeps what it holds.
  if (!buffer_.SelAvail()) return;
  CopyTextToClipboard(buffer_.SelText());
  buffer_.DeleteSelection();
  CaretMoved();
}

void TKxSynEdit::PasteFromClipboard() {
  const std::string text = GetClipboardText();
  // Leaving early here also keeps the selection, which InsertText would otherwise replace.
  if (text.empty()) return;
  buffer_.InsertText(text);
  wantedColumn_ = -1;
  CaretMoved();
}

void TKxSynEdit::Undo() {
  buffer_.Undo();
  wantedColumn_ = -1;
  CaretMoved();
}

void TKxSynEdit::Redo() {
  buffer_.Redo();
  wantedColumn_ = -1;
  CaretMoved();
}

void TKxSynEdit::SelectAll() {
  buffer_.SelectAll();
  CaretMoved();
}

int32_t TKxSynEdit::SearchReplace(std::string_view search, std::string_view replace, uint8_t options) {
  // Stays empty without an OnReplaceText handler, and the buffer is then given no prompt to call.
  TSynReplacePrompt prompt;
  if (OnReplaceText)
    prompt = [this](std::string_view s, std::string_view r, TSynPos at) {
      // The found text is selected and in view while the user decides.
      CaretMoved();
      return OnReplaceText(s, r, at);
    };
  const int32_t count = buffer_.SearchReplace(search, replace, options, prompt);
  wantedColumn_ = -1;
  CaretMoved();
  return count;
}

// ---- keys

void TKxSynEdit::KeyDown(uint16_t& key, TShiftState shift) {
  if (OnKeyDownFirst) {
    // The handler gets the key by reference, so it may also substitute another key for the code
    // below to handle.
    OnKeyDownFirst(key, shift);
    if (!key) return;
  }
  const bool ctrl = shift & ssCtrl, sh = shift & ssShift, alt = shift & ssAlt;
  // A copy of the caret as it was before the key; the cases below compute their targets from it
  // even after the view has scrolled.
  const TSynPos c = buffer_.Caret();
  // Fixes the wanted column at the first vertical step and aims at it on later ones.
  // PosAtDisplayColumn clamps the line, so steps beyond either end of the text stop at the first
  // or last line.
  auto vertical = [&](int32_t lines) {
    if (wantedColumn_ < 0) wantedColumn_ = DisplayColumn(c);
    MoveCaret(PosAtDisplayColumn(c.Line + lines, wantedColumn_), shift);
  };
  bool handled = true;
  switch (key) {
    case VK_LEFT:
      // A selection collapses to its near edge instead of moving one character on from the caret,
      // and this comes before the Ctrl word jump.
      if (!sh && buffer_.SelAvail()) SetCaret(buffer_.SelStart());
      else if (ctrl) SetCaret(WordLeft(c), sh);
      else if (c.Char > 0) SetCaret({c.Line, c.Char - 1}, sh);
      else if (c.Line > 0) SetCaret({c.Line - 1, static_cast<int32_t>(buffer_.Line(c.Line - 1).size())}, sh);
      break;
    case VK_RIGHT:
      if (!sh && buffer_.SelAvail()) SetCaret(buffer_.SelEnd());
      else if (ctrl) SetCaret(WordRight(c), sh);
      else if (c.Char < static_cast<int32_t>(buffer_.Line(c.Line).size())) SetCaret({c.Line, c.Char + 1}, sh);
      else if (c.Line + 1 < buffer_.LineCount()) SetCaret({c.Line + 1, 0}, sh);
      break;
    case VK_UP:
      // Scrolls the view alone; the caret stays where it is and may leave the window.
      if (ctrl) SetTopLine(topLine_ - 1);
      else vertical(-1);
      break;
    case VK_DOWN:
      if (ctrl) SetTopLine(topLine_ + 1);
      else vertical(1);
      break;
    case VK_PRIOR:
      // View and caret move by the same number of lines, so the caret keeps its row in the window
      // unless one of them is stopped at an end of the text. Scrolling first keeps
      // EnsureCaretVisible from choosing a different top line.
      SetTopLine(topLine_ - LinesInWindow());
      vertical(-LinesInWindow());
      break;
    case VK_NEXT:
      SetTopLine(topLine_ + LinesInWindow());
      vertical(LinesInWindow());
      break;
    case VK_HOME:
      SetCaret(ctrl ? TSynPos{} : TSynPos{c.Line, 0}, sh);
      break;
    case VK_END:
      if (ctrl) {
        const int32_t last = buffer_.LineCount() - 1;
        SetCaret({last, static_cast<int32_t>(buffer_.Line(last).size())}, sh);
      } else {
        SetCaret({c.Line, static_cast<int32_t>(buffer_.Line(c.Line).size())}, sh);
      }
      break;
    case VK_BACK:
      if (alt && !ctrl) Undo();
      else {
        buffer_.DeleteLeft();
        CaretMoved();
      }
      break;
    case VK_DELETE:
      if (sh) CutToClipboard();
      else {
        buffer_.DeleteRight();
        CaretMoved();
      }
      break;
    case VK_INSERT:
      if (ctrl) CopyToClipboard();
      else if (sh) PasteFromClipboard();
      else handled = false;
      break;
    case VK_RETURN: {
      if (ctrl || alt) {
        handled = false;
        break;
      }
      // The new line starts with the blanks and tabs the caret's line starts with.
      const std::string& line = buffer_.Line(c.Line);
      size_t indent = 0;
      // Copying stops at the insertion point: Enter at byte 2 of a line indented by four blanks
      // carries over two, so the blanks left behind the caret are not doubled.
      while (indent < line.size() && indent < static_cast<size_t>(buffer_.SelStart().Char) &&
             (line[indent] == ' ' || line[indent] == '\t'))
        ++indent;
      buffer_.InsertText("\n" + line.substr(0, indent));
      CaretMoved();
      break;
    }
    case VK_TAB:
      if (ctrl || alt) {
        handled = false;
        break;
      }
      buffer_.InsertText("\t");
      CaretMoved();
      break;
    default:
      handled = false;
      // Ctrl with Alt is left out because AltGr arrives as that pair on Windows, and keyboards use
      // it to type characters.
      if (ctrl && !alt) {
        handled = true;
        switch (key) {
          case 'Z': sh ? Redo() : Undo(); break;
          case 'Y': Redo(); break;
          case 'A': SelectAll(); break;
          case 'C': CopyToClipboard(); break;
          case 'X': CutToClipboard(); break;
          case 'V': PasteFromClipboard(); break;
          default: handled = false; break;
        }
      }
      break;
  }
  // Unhandled keys keep the wanted column as well: pressing Shift itself arrives here as a key,
  // and must not lose the column between two vertical steps.
  if (key != VK_UP && key != VK_DOWN && key != VK_PRIOR && key != VK_NEXT && handled) wantedColumn_ = -1;
  if (handled) {
    // A zeroed key counts as taken, and the inherited handling is skipped.
    key = 0;
    return;
  }
  TKxCustomScrollPanel::KeyDown(key, shift);
}

void TKxSynEdit::KeyPress(char& key) {
  TKxCustomScrollPanel::KeyPress(key);
  // Control characters come with keys handled in KeyDown (Enter, Tab, Backspace, Ctrl+letters).
  const auto u = static_cast<unsigned char>(key);
  // The unsigned copy matters: where char is signed, bytes from 128 up would be negative and be
  // dropped here. A key the inherited method has zeroed also ends here.
  if (u < 32 || u == 127) return;
  buffer_.InsertText(std::string_view(&key, 1));
  wantedColumn_ = -1;
  CaretMoved();
  key = 0;
}

void TKxSynEdit::WndProc(TMessage& m) {
  switch (m.Msg) {
    // Tells a dialog's keyboard handling to deliver arrows, Tab, Enter and characters here instead
    // of using them for navigation.
    case WM_GETDLGCODE: m.Result = DLGC_WANTARROWS | DLGC_WANTTAB | DLGC_WANTALLKEYS | DLGC_WANTCHARS; return;
    case CM_CHILDKEY: {
      // Tab and the arrows stay with the editor; they never move the focus.
      const auto key = static_cast<uint16_t>(m.WParam);
      // The four arrow codes are consecutive (left, up, right, down), so one range test covers
      // them.
      if (key == VK_TAB || (key >= VK_LEFT && key <= VK_DOWN)) {
        m.Result = 0;
        return;
      }
      break;
    }
    default: break;
  }
  TKxCustomScrollPanel::WndProc(m);
}

// ---- mouse

void TKxSynEdit::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TKxCustomScrollPanel::MouseDown(button, shift, x, y);
  const TPoint p = ToClientPanel({x, y});
  if (OnTextMouseDown) OnTextMouseDown(button, shift, p);
  if (button != mbLeft) return;
  // Without Shift the anchor moves along with the caret, and a drag then extends the selection
  // from this point.
  SetCaret(PosAtPoint(p), shift & ssShift);
  selecting_ = true;
}

void TKxSynEdit::MouseMove(TShiftState shift, int x, int y) {
  TKxCustomScrollPanel::MouseMove(shift, x, y);
  // The button state is tested too, so a release that never reached the editor does not leave it
  // selecting.
  if (!selecting_ || !(shift & ssLeft)) return;
  const TSynPos p = PosAtPoint(ToClientPanel({x, y}));
  // Mouse moves within the same character cause no repaint.
  if (p != buffer_.Caret()) SetCaret(p, true);
}

void TKxSynEdit::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  TKxCustomScrollPanel::MouseUp(button, shift, x, y);
  if (button == mbLeft) selecting_ = false;
  if (OnTextMouseUp) OnTextMouseUp(button, shift, ToClientPanel({x, y}));
}

void TKxSynEdit::DblClick() {
  TKxCustomScrollPanel::DblClick();
  // Grows outward from the caret in both directions, so a caret at either edge of a word selects
  // it too: in "x = foo;" bytes 4 to 7 all give the span 4 to 7. With no word character on either
  // side nothing changes.
  const TSynPos c = buffer_.Caret();
  const std::string& l = buffer_.Line(c.Line);
  int32_t a = c.Char, b = c.Char;
  while (a > 0 && IsSynWordChar(l[static_cast<size_t>(a - 1)])) --a;
  while (b < static_cast<int32_t>(l.size()) && IsSynWordChar(l[static_cast<size_t>(b)])) ++b;
  if (a == b) return;
  buffer_.SetSelection({c.Line, a}, {c.Line, b});
  // Otherwise a slight move with the button still down would pull the caret along and spoil the
  // word selection.
  selecting_ = false;
  CaretMoved();
}

// ---- painting

void TKxSynEdit::PaintContent(TCanvas& canvas) {
  const TRect area = ClientPanel().GetContentRect();
  canvas.SetFont(font_);
  const int32_t gutter = GutterWidth();
  // The gutter: a gradient from left to right under right-aligned line numbers.
  if (gutter > 0) {
    const TColor c1 = ColorToRGB(GutterColor1), c2 = ColorToRGB(GutterColor2);
    for (int32_t x = 0; x < gutter; ++x) {
      // The weight runs from 0 at the left edge to 256 at the right one; a gutter one pixel wide
      // would divide by zero, hence the test.
      canvas.Brush().SetColor(BlendColors(c1, c2, gutter > 1 ? x * 256 / (gutter - 1) : 0));
      canvas.FillRect({area.Left + x, area.Top, area.Left + x + 1, area.Bottom});
    }
  }
  const TRect clip = canvas.ClipRect();
  // One row more than fits whole, for the line cut off at the bottom.
  const int32_t rows = area.Height() / lineHeight_ + 1;
  for (int32_t row = 0; row < rows; ++row) {
    const int32_t line = topLine_ + row;
    const TRect rect{area.Left, area.Top + row * lineHeight_, area.Right, area.Top + (row + 1) * lineHeight_};
    if (rect.Bottom <= clip.Top || rect.Top >= clip.Bottom) continue;
    if (line >= buffer_.LineCount()) {
      canvas.Brush().SetColor(clWhite);
      // Starts to the right of the gutter, whose gradient already covers the full height.
      canvas.FillRect({area.Left + gutter, rect.Top, area.Right, rect.Bottom});
      continue;
    }
    if (gutter > 0) {
      const std::string number = std::to_string(line + 1);
      // A clear brush lets the gradient show behind the digits; the solid style must come back
      // before the next fill.
      canvas.Brush().SetStyle(bsClear);
      canvas.Font().SetColor(clGray);
      // Right-aligned by digit count: in a 42-pixel gutter with a right offset of 2 and 8-pixel
      // digits, "7" starts at 32 and "120" at 16.
      canvas.TextOut(area.Left + gutter - gutterRight_ - static_cast<int32_t>(number.size()) * charWidth_,
                     rect.Top, number);
      canvas.Brush().SetStyle(bsSolid);
    }
    PaintLine(canvas, line, {area.Left + gutter, rect.Top, area.Right, rect.Bottom});
  }
}

// Paints in layers: the line's background, then differing character backgrounds and the text, then
// the cell for a selected line break, and the caret on top. A special line overrides the active
// line colour and the token backgrounds; its foreground replaces token colours only when it is not
// clNone. Selection colours win over all of these.
void TKxSynEdit::PaintLine(TCanvas& canvas, int32_t line, const TRect& rect) {
  TColor lineFg = clNone, lineBg = clWhite;
  bool special = false;
  if (OnSpecialLineColors) {
    TColor fg = clNone, bg = clNone;
    if (OnSpecialLineColors(line, fg, bg)) {
      special = true;
      lineFg = fg;
      if (bg != clNone) lineBg = bg;
    }
  }
  if (!special && line == buffer_.Caret().Line && ActiveLineColor != clNone) lineBg = ActiveLineColor;
  canvas.Brush().SetColor(lineBg);
  canvas.FillRect(rect);
  // Lies left of rect when the view is scrolled sideways; the loop below skips what falls outside,
  // so nothing is drawn over the gutter.
  const int32_t textLeft = rect.Left + textGap_ - leftColumn_ * charWidth_;
  const std::string& text = buffer_.Line(line);
  // The selected span of this line (bytes), the line break counting as one past the end.
  int32_t selFrom = -1, selTo = -1;
  if (buffer_.SelAvail()) {
    const TSynPos a = buffer_.SelStart(), b = buffer_.SelEnd();
    if (line >= a.Line && line <= b.Line) {
      selFrom = line == a.Line ? a.Char : 0;
      selTo = line == b.Line ? b.Char : static_cast<int32_t>(text.size()) + 1;
    }
  }
  // Token runs: the highlighter's tokens, else the whole line as one.
  struct TRun {
    int32_t From, To;
    TColor Fg, Bg;
    uint8_t Style;
  };
  std::vector<TRun> runs;
  if (TSynCustomHighlighter* h = buffer_.Highlighter(); h && !text.empty()) {
    // The highlighter carries state from one line to the next, so the state at this line's start
    // must be set before the line is handed over. The first line has no predecessor and starts
    // from the reset state.
    if (line == 0) h->ResetRange();
    else h->SetRange(buffer_.StartRange(line));
    h->SetLine(text, line);
    while (!h->GetEol()) {
      const auto* attr = h->GetTokenAttribute();
      const int32_t pos = h->GetTokenPos();
      runs.push_back({pos, pos + static_cast<int32_t>(h->GetToken().size()), attr ? attr->Foreground : clNone,
                      attr ? attr->Background : clNone, attr ? attr->Style : uint8_t{0}});
      h->Next();
    }
  } else if (!text.empty()) {
    runs.push_back({0, static_cast<int32_t>(text.size()), clNone, clNone, 0});
  }
  // Characters of the same colours and style are drawn as one piece; a tab is only its background.
  int32_t column = 0;
  int32_t index = 0;
  std::string piece;
  int32_t pieceX = 0;
  TColor pieceFg = clNone;
  uint8_t pieceStyle = 0;
  // Draws the collected piece with a clear brush, because the backgrounds beneath it have already
  // been filled. It must run before a new colour, style or start position is recorded.
  auto flush = [&] {
    if (piece.empty()) return;
    canvas.Font().SetColor(pieceFg);
    canvas.Font().SetStyle(static_cast<TFontStyles>(pieceStyle & (fsBold | fsItalic | fsUnderline)));
    canvas.Brush().SetStyle(bsClear);
    canvas.TextOut(pieceX, rect.Top, piece);
    canvas.Brush().SetStyle(bsSolid);
    piece.clear();
  };
  for (const TRun& run : runs) {
    // Starting at index keeps a character from being drawn twice should two runs overlap.
    for (int32_t i = std::max(run.From, index); i < run.To && i < static_cast<int32_t>(text.size()); ++i) {
      const char ch = text[static_cast<size_t>(i)];
      // A tab at column 2 with tab width 8 takes 6 cells.
      const int32_t width = ch == '\t' ? (column / tabWidth_ + 1) * tabWidth_ - column : 1;
      const bool selected = i >= selFrom && i < selTo;
      TColor fg = selected ? clHighlightText : (special && lineFg != clNone ? lineFg : run.Fg);
      if (fg == clNone) fg = clBlack;
      const TColor bg = selected ? clHighlight : (special ? lineBg : (run.Bg != clNone ? run.Bg : lineBg));
      const int32_t x = textLeft + column * charWidth_;
      column += width;
      index = i + 1;
      // Column and index have already advanced at this point, so characters hidden on the left
      // still count towards the position of those that follow.
      if (x + width * charWidth_ <= rect.Left) continue;
      if (x >= rect.Right) break;
      if (bg != lineBg) {
        canvas.Brush().SetColor(bg);
        canvas.FillRect({std::max(x, rect.Left), rect.Top, x + width * charWidth_, rect.Bottom});
      }
      // A background change needs no flush: each fill happens when its character is reached,
      // before the transparent text of the piece is drawn over it.
      if (ch == '\t' || x < rect.Left || fg != pieceFg || run.Style != pieceStyle) flush();
      // A character cut by the left edge gets its background only, since its glyph would run into
      // the gutter.
      if (ch == '\t' || x < rect.Left) continue;
      if (piece.empty()) {
        pieceX = x;
        pieceFg = fg;
        pieceStyle = run.Style;
      }
      piece += ch;
    }
  }
  flush();
  // A selection running on past the line's end marks one cell for the line break.
  if (selTo > static_cast<int32_t>(text.size()) && selFrom <= static_cast<int32_t>(text.size())) {
    const int32_t x = textLeft + column * charWidth_;
    canvas.Brush().SetColor(clHighlight);
    canvas.FillRect({std::max(x, rect.Left), rect.Top, x + charWidth_, rect.Bottom});
  }
  // PaintContent draws the next line number with the same canvas font and sets only its colour, so
  // a bold or italic last token would otherwise carry over.
  canvas.Font().SetStyle(0);
  // The caret: a bar two pixels wide while the editor has the focus.
  if (line == buffer_.Caret().Line && Focused()) {
    const int32_t x = textLeft + DisplayColumn(buffer_.Caret()) * charWidth_;
    // A caret scrolled out to the left would otherwise be drawn over the gutter.
    if (x >= rect.Left) {
      canvas.Brush().SetColor(clBlack);
      canvas.FillRect({x, rect.Top, x + caretWidth_, rect.Bottom});
    }
  }
}

}  // namespace kx
