#pragma once
// The text content of a control: the text (Windows-1251; lines end with CR LF, a lone CR or a lone LF),
// its style, an optional own font, inner borders, an input template, its own line layout, drawing with
// a selection highlight, and caret editing driven by the owning control's key and mouse messages.
// Controls hand a rectangle and a canvas to the container; they decide when editing starts.
//
// Line layout: lines are broken once for a width and reused until the text, the font, the style or any
// signalled change drops the layout. Every measuring, drawing and editing step runs inside a drawing
// pass (BeginDraw/EndDraw, nested passes only count): the first selects the own font into the canvas
// and the last puts the canvas font back.
//
// Text container record (keys of the property record):
//   "ModifyFlags"  FLAGS, 1 byte   the modified parts (1 text, 2 style, 4 font, 8 borders); written when not 0
//   "Text"         STR             with part 1
//   "TextStyle"    FLAGS, 2 bytes  with part 2 (the style, low byte first)
//   "Font"         object cell     with part 4 when there is an own font: the font's property record
//   "Borders"      rectangle cell  with part 8 (left, top, right, bottom)
// Parts not marked modified are neither written nor read.
//
// A mask (PasswordChar) hides the text: it is measured, drawn and edited as one mask character per
// character, so the caret and the selection follow the masked text; line breaks and word boundaries are
// masked as well. Copying or cutting a masked text to the clipboard is refused. Text() is still the text.
//
// Editing keeps the caret in view: text wider than its rectangle is laid out from the left and scrolled
// sideways. Besides the keys of the owner's table it knows the usual ones of the desktop: Ctrl+Left /
// Ctrl+Right move by words (Shift selects), Ctrl+X and Shift+Delete cut, Ctrl+Z undoes the last change,
// a double click selects a word and Shift with a click extends the selection.
//
// UI thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/containers.h"
#include "platform/ui/control.h"
#include "platform/ui/graphics.h"
#include "platform/ui/messages.h"

namespace kx {

inline constexpr std::string_view kNeedOwnerPanel = "Для редакции необходима панель-владелец"_cp;

using TTextStyle = uint16_t;
inline constexpr TTextStyle tsVertAlignTop = 1, tsVertAlignCenter = 2, tsVertAlignBottom = 4, tsHorizAlignLeft = 8,
                            tsHorizAlignCenter = 16, tsHorizAlignRight = 32, tsWordWrap = 64, tsEllipsis = 128,
                            tsActive = 256, tsIgnoreSize = 512, tsMultiline = 1024, tsShadow = 2048;

// Modified parts of a text container.
inline constexpr uint8_t tmText = 1, tmStyle = 2, tmFont = 4, tmBorders = 8;

// One display line: start (1-based position in the text), length in characters, width in pixels.
struct TKxLineInfo {
  int32_t Start = 1;
  int32_t Length = 0;
  int32_t Width = 0;
};

struct TKxLinesInfo {
  std::vector<TKxLineInfo> Lines;
  int32_t BrokenWidth = 0;  // the width the lines were broken for
  bool Wrapped = false;     // broken with word wrap
  int32_t MaxWidth = 0;     // the widest line
  int32_t LineHeight = 0;   // the height of "A"
};

// Who edits the text: its canvas, its window (the caret's owner) and, when set, the rectangle the text
// occupies in that window.
struct TTextOwnerInfo {
  platform::TCanvas* Canvas = nullptr;
  platform::TWinControl* Window = nullptr;
  std::function<void(TObject* sender, TRect& rect)> OnGetRect;
};

using TEditEndEvent = std::function<void(TObject* sender, uint32_t& flags)>;

// Flags of FinishEdit: 2 accept; 1 and 4 are the callers' own and reach OnEditEnd as passed.
inline constexpr uint32_t efAccept = 2;

class TKxTextContainer : public TKxCustomContainer {
  KX_CLASS(TKxTextContainer, TKxCustomContainer)

 public:
  // Published: Text, TextStyle (a set of the ts* names), Font.
  static void DefineProperties(TPropertyBuilder<TKxTextContainer>& p);

  TKxTextContainer();
  ~TKxTextContainer() override;

  // ---- container operations
  void DoChange() override;  // drops the line layout, then signals
  void SaveProperties(TComponentSaver& saver) override;
  // A damaged cell raises the cell reader's error; the part it belongs to stays as it was.
  void LoadProperties(TComponentSaver& saver) override;
  void Draw(platform::TCanvas& canvas, const TRect& rect) override;
  void Clear() override { SetText(""); }
  bool IsEmpty() const override { return text_.empty(); }
  // Inside one update: text, a copy of the font, style, borders and modify flags of another text
  // container. "Передан nil" for none.
  void Assign(const TKxCustomContainer* other) override;

  // ---- content
  const std::string& Text() const { return text_; }
  void SetText(std::string_view value);
  TTextStyle TextStyle() const { return style_; }
  void SetTextStyle(TTextStyle value);
  // The borders as set and saved.
  const TRect& Borders() const { return borders_; }
  void SetBorders(const TRect& value);
  // The borders as drawn and measured: with BordersFollowFont, the ones set grown by the screen's scale the
  // own font took (its pixels per inch against the plain 96), so that a scaled control keeps its text as
  // far from its edges as at the plain scale; else the ones set.
  TRect DrawnBorders() const;
  bool BordersFollowFont = false;
  // The own font (none: the canvas font is used). SetFont does not take ownership; SetOwnedFont does.
  platform::TFont* Font() const { return font_; }
  void SetFont(platform::TFont* font);
  void SetOwnedFont(std::unique_ptr<platform::TFont> font);
  bool OwnsFont() const { return ownsFont_; }
  // The text becomes the value shown through the input template; GetValueText reads it back. Template
  // failures raise the template's message and change nothing.
  void SetValueText(std::string_view value);
  std::string GetValueText() const;
  const std::string& InputTemplate() const { return template_; }
  void SetInputTemplate(std::string_view value) { template_.assign(value.empty() ? "*" : value); }
  // The mask character (0: none, the text is shown as it is).
  char PasswordChar() const { return passwordChar_; }
  void SetPasswordChar(char value);
  bool Masked() const { return passwordChar_ != 0; }
  // The text as it is measured and drawn: the text, or as many mask characters as it has characters.
  const std::string& ShownText() const;
  bool Edited() const { return edited_; }
  // Counts the text as not edited by the user (a caller has set it on purpose).
  void ClearEdited() { edited_ = false; }
  uint8_t ModifyFlags = 0;
  // Measured and drawn by the canvas's formatted text drawing in one block instead of the line layout.
  bool PlainDrawing = false;
  // When set, the text is drawn in OverrideColor instead of the font colour.
  bool ColorOverride = false;
  platform::TColor OverrideColor = platform::clBlack;
  // The next character message equal to it is ignored once (0: none).
  char SwallowChar = 0;

  TTextOwnerInfo& GetOwnerInfo();
  bool HasOwnerInfo() const { return ownerInfo_ != nullptr; }

  // ---- layout
  // The size the text asks for in a layout of the rectangle.
  void MeasureFor(platform::TCanvas& canvas, const TRect& rect, TSize& size);
  // The unbroken size: the widest line by lines × line height (width 0 by the height of "A" without text).
  void GetTextSize(platform::TCanvas& canvas, TSize& size);
  bool HitTest(platform::TCanvas& canvas, const TRect& rect, TPoint point);
  // The rectangle the text takes inside the given one (borders off, vertical alignment, tsActive).
  TRect TextRect(platform::TCanvas& canvas, const TRect& rect);
  // The line layout (none until needed) and how many times lines were broken (for tests and measures).
  const TKxLinesInfo* LinesInfo() const { return lines_.get(); }
  int64_t BreakCount() const { return breakCount_; }

  // Drawing pass; the rectangle may be replaced by the owner info's rectangle.
  void BeginDraw(platform::TCanvas& canvas, TRect& rect);
  void EndDraw();

  // ---- editing
  // "Для редакции необходима панель-владелец" without owner info.
  void BeginEdit();
  // False when not editing. An unchanged text clears efAccept; without efAccept the text as it was
  // comes back (OnTextChange fires). OnEditEnd gets the flags.
  bool FinishEdit(uint32_t& flags);
  bool AcceptEdit();
  bool CancelEdit();
  bool IsEditing() const { return edit_ != nullptr; }
  // The owner passes every key and mouse message while editing; a handled one gets Result 1.
  void HandleEditMessage(platform::TMessage& message);
  void SelectAll();
  std::string GetSelectedText() const;
  void InsertText(std::string_view text);
  void DeleteSelection();
  // The selected text to the clipboard, then deleted (nothing without a selection, nothing at all while
  // masked: a hidden text never leaves the control).
  void CutSelection();
  // Brings back the text and selection before the last change; a second Undo redoes it. Changes of one
  // kind in a row (typing, deleting) are one step. False when there is nothing to undo.
  bool Undo();
  bool CanUndo() const;
  // Ends the change step under way: the next change is undone on its own (a paste is one step).
  void EndUndoStep();
  // Pixels the edited text is scrolled left (it scrolls while wider than its rectangle, so that the
  // caret stays in view); 0 when not editing.
  int ScrollOffset() const;
  // Editing state: caret column and line (0-based), the selection's anchor and moving end (1-based).
  int CaretColumn() const;
  int CaretLine() const;
  int CaretPosition() const;
  TPoint Selection() const;  // X anchor, Y moving end

  platform::TNotifyEvent OnTextChange;
  TEditEndEvent OnEditEnd;

 private:
  struct TDrawContext;
  struct TEditContext;

  void ReleaseFont();
  void FireTextChange();
  platform::TCanvas& PassCanvas();
  void BreakLines(int32_t width, TTextStyle style);
  TSize MeasureWidth(int32_t width, TTextStyle style);
  uint32_t PlainFormat(TTextStyle style) const;
  void PaintText(const TRect& textRect);
  void PaintLine(const TKxLineInfo& line, int32_t left, const TRect& lineRect, uint32_t flags);
  // Whether edited text is wider than the text rectangle and so scrolls.
  bool Scrolling(const TRect& textRect) const;
  // Where line `index` starts (aligned, or moved by the scroll), and its rectangle cut to the text's.
  int32_t LineLeft(const TRect& textRect, int index) const;
  TRect LineRect(const TRect& textRect, int index) const;

  // Editing helpers (inside a pass on the owner's canvas).
  TRect EditTextRect();
  void RebreakForEdit();
  void PlaceCaretAtPosition(int position);
  void SetCaret(int column, int line, bool keepX);
  void ShowCaretAt();
  int EditablePosition(int target) const;
  void MoveCaret(int column, int line, bool keepX, bool shift);
  int StepPosition(int position, int direction) const;
  void AfterCaretMove(int oldPosition, bool shift);
  void MarkEdited();
  void ApplyEdit(char key, int count, int position);
  // Keeps the state before a change for Undo, unless the change continues a run of its kind.
  void NoteChange(int kind);
  void RemoveSelection();
  void InsertAtCaret(std::string_view text);
  // The position one word on (direction 1: the start of the next word) or back (-1: the start of this
  // or the previous word).
  int WordStep(int position, int direction) const;
  void SelectWordAt(int position);

  int ColumnAtX(const TKxLineInfo& line, int x);
  void CaretToPoint(TPoint p);
  bool HandleKey(uint16_t key, bool shift, bool ctrl);

  std::string text_;
  TTextStyle style_ = 0;
  platform::TFont* font_ = nullptr;
  bool ownsFont_ = false;
  bool edited_ = false;
  TRect borders_{2, 0, 2, 0};
  std::unique_ptr<TTextOwnerInfo> ownerInfo_;
  std::unique_ptr<TKxLinesInfo> lines_;
  std::unique_ptr<TDrawContext> draw_;
  std::unique_ptr<TEditContext> edit_;
  std::string template_ = "*";
  int64_t breakCount_ = 0;
  char passwordChar_ = 0;
  mutable std::string masked_;  // the mask characters of ShownText, rebuilt when the length differs
};

}  // namespace kx
