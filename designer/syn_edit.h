#pragma once
// TKxSynEdit: the script editing control. It shows a TSynEditBuffer in a monospaced font ("Courier New"
// 10 through the screen's monospace match) with a gutter of line numbers on a gradient, the caret line
// on its own background, special colours per line (OnSpecialLineColors), the highlighter's token
// colours and the selection; it scrolls by lines and by characters with the library's scroll bars.
//
// Keys: the arrows, Home, End, Page Up and Down (with Ctrl: words, text start and end; with Shift: the
// selection grows), Backspace, Delete, Enter (a line break carrying the line's indent), Tab (a tab byte,
// shown at TabWidth), Ctrl+Z undo, Ctrl+Shift+Z and Ctrl+Y redo, Ctrl+A select all, Ctrl+C and
// Ctrl+Insert copy, Ctrl+X and Shift+Delete cut, Ctrl+V and Shift+Insert paste (over the selection).
// Typed bytes from 32 up go in place of the selection. OnKeyDownFirst sees every key first and may take
// it (zero). Mouse: a press puts the caret (Shift extends the selection), dragging selects, a double click
// selects the word. UI thread only.
#include <cstdint>
#include <functional>
#include <memory>

#include "controls/scroll_panel.h"
#include "designer/syn_edit_buffer.h"
#include "platform/ui/graphics.h"

namespace kx {

class TSynCustomHighlighter;

inline constexpr int32_t kSynGutterLeftOffset = 16;
inline constexpr int32_t kSynGutterRightOffset = 2;

class TKxSynEdit : public TKxCustomScrollPanel {
  KX_CLASS(TKxSynEdit, TKxCustomScrollPanel)

 public:
  explicit TKxSynEdit(platform::TComponent* owner);
  ~TKxSynEdit() override;

  TSynEditBuffer& Buffer() { return buffer_; }
  std::string Text() const { return buffer_.Text(); }
  void SetText(std::string_view text);

  // ---- settings
  void SetHighlighter(TSynCustomHighlighter* highlighter);  // not owned
  TSynCustomHighlighter* Highlighter() const { return buffer_.Highlighter(); }
  platform::TFont& EditorFont() { return font_; }
  // Takes the font (measuring its character cell again).
  void SetEditorFont(const platform::TFont& font);
  int32_t TabWidth() const { return tabWidth_; }
  void SetTabWidth(int32_t width);
  bool GutterVisible() const { return gutterVisible_; }
  void SetGutterVisible(bool visible);
  // The gutter's width: the offsets around the digits of the line count (none while hidden).
  int32_t GutterWidth() const;
  platform::TColor GutterColor1 = platform::clWhite;  // the gradient's left end
  platform::TColor GutterColor2 = 0xE3DFDD;           // its right end
  platform::TColor ActiveLineColor = platform::clNone;  // clNone: the caret line has no background of its own
  // Special colours of a line (0-based): true when it has them.
  std::function<bool(int32_t line, platform::TColor& foreground, platform::TColor& background)> OnSpecialLineColors;
  // Runs before the control's own handling of a key; a zeroed key is taken.
  std::function<void(uint16_t& key, TShiftState shift)> OnKeyDownFirst;
  // A press of a mouse button in the text (before the caret moves).
  std::function<void(TMouseButton button, TShiftState shift, TPoint point)> OnTextMouseDown;
  // A release of a mouse button over the text.
  std::function<void(TMouseButton button, TShiftState shift, TPoint point)> OnTextMouseUp;
  // Asked by SearchReplace for each found text while prompting.
  TSynReplacePrompt OnReplaceText;

  // ---- caret and view
  TSynPos Caret() const { return buffer_.Caret(); }
  void SetCaret(TSynPos p, bool keepAnchor = false);
  int32_t CaretIndex() const { return buffer_.CaretIndex(); }
  int32_t TopLine() const { return topLine_; }
  void SetTopLine(int32_t line);
  int32_t LeftColumn() const { return leftColumn_; }
  int32_t LinesInWindow() const;
  int32_t ColumnsInWindow() const;
  int32_t CharWidth() const { return charWidth_; }
  int32_t LineHeight() const { return lineHeight_; }
  // The display column of a position (tabs expanded) and back.
  int32_t DisplayColumn(TSynPos p) const;
  TSynPos PosAtDisplayColumn(int32_t line, int32_t column) const;
  // The text position at a point of the client panel, and a position's point there (top left of its cell).
  TSynPos PosAtPoint(TPoint clientPanelPoint) const;
  TPoint PointOfPos(TSynPos p) const;
  void EnsureCaretVisible();

  // ---- commands
  void CopyToClipboard();
  void CutToClipboard();
  // The clipboard's text in place of the selection.
  void PasteFromClipboard();
  void Undo();
  void Redo();
  void SelectAll();
  int32_t SearchReplace(std::string_view search, std::string_view replace, uint8_t options);
  // Repaints the lines between first and last (0-based) when they are in view.
  void InvalidateLines(int32_t first, int32_t last);

  void PaintContent(platform::TCanvas& canvas) override;
  void GetScrolledContentSize(TSize& size) override;
  void UpdateScrollBars() override;
  void Scrolled(TKxCustomScrollBar* bar, int32_t& position) override;
  void ClientResized() override;
  void FocusChanged() override;
  void WndProc(TMessage& m) override;

 protected:
  void ChangeScale(int num, int den) override;
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void KeyPress(char& key) override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  void DblClick() override;

 private:
  void MeasureFont();
  void TextChanged(int32_t firstLine, int32_t lastLine);
  void CaretMoved();
  void MoveCaret(TSynPos p, TShiftState shift);
  TSynPos WordLeft(TSynPos p) const;
  TSynPos WordRight(TSynPos p) const;
  void PaintLine(platform::TCanvas& canvas, int32_t line, const TRect& rect);

  TSynEditBuffer buffer_;
  platform::TFont font_;
  int32_t tabWidth_ = 8;
  bool gutterVisible_ = true;
  int32_t charWidth_ = 8, lineHeight_ = 16;
  int32_t topLine_ = 0, leftColumn_ = 0;
  int32_t wantedColumn_ = -1;  // the display column up and down keep; -1: the caret's own
  int32_t lastLineCount_ = 0;
  int32_t gutterDigits_ = 1;
  // The gutter's offsets, the gap before the text and the caret's width: plain lengths grown with the
  // editor's scale.
  int32_t gutterLeft_ = kSynGutterLeftOffset, gutterRight_ = kSynGutterRightOffset;
  int32_t textGap_ = 2, caretWidth_ = 2;
  bool selecting_ = false;
};

}  // namespace kx
