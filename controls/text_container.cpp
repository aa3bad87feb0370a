#include "controls/text_container.h"

#include <algorithm>

#include "controls/desktop.h"
#include "controls/template_text.h"
#include "foundation/utilities.h"
#include "foundation/cells.h"
#include "platform/ui/application.h"
#include "platform/ui/control.h"
#include "platform/ui/desktop_look.h"
#include "values/template_editing.h"

namespace kx {

using platform::TCanvas;
using platform::TFont;

struct TKxTextContainer::TDrawContext {
  TCanvas* Canvas = nullptr;
  int Nesting = 0;
  TRect Rect;
  bool FontSelected = false;
  TFont SavedFont;  // the canvas font (and text colour) before the own font was selected
};

struct TKxTextContainer::TEditContext {
  int Column = 0, Line = 0;
  int X = 0;  // remembered caret x within the line, for vertical moves
  int Anchor = 1, End = 1;
  bool MouseHeld = false;
  std::string SavedText;
  TTextStyle SavedStyle = 0;
  // Pixels the lines are moved left while the text is wider than its rectangle (the caret stays in view).
  int ScrollX = 0;
  // The state before the last change, which Undo brings back. Changes of one kind in a row (typing,
  // deleting) make one step; a caret move or another kind of change starts a new one.
  bool HasUndo = false;
  std::string UndoText;
  int UndoAnchor = 1, UndoEnd = 1;
  int RunKind = 0;  // the kind of the change run under way (kRun*), 0 none
};

namespace {

// Ends a drawing pass however the scope is left.
class TPassGuard {
 public:
  explicit TPassGuard(TKxTextContainer& c) : c_(c) {}
  ~TPassGuard() { c_.EndDraw(); }
  TPassGuard(const TPassGuard&) = delete;
  TPassGuard& operator=(const TPassGuard&) = delete;

 private:
  TKxTextContainer& c_;
};

// Puts the canvas brush and text colour back however the scope is left.
class TCanvasColours {
 public:
  explicit TCanvasColours(TCanvas& c) : c_(c), brush_(c.Brush()), color_(c.Font().Color()) {}
  ~TCanvasColours() {
    c_.Brush().Assign(brush_);
    c_.Font().SetColor(color_);
  }
  TCanvasColours(const TCanvasColours&) = delete;
  TCanvasColours& operator=(const TCanvasColours&) = delete;
  platform::TColor Color() const { return color_; }

 private:
  TCanvas& c_;
  platform::TBrush brush_;
  platform::TColor color_;
};

bool KeyDown(uint16_t vk) { return platform::Application && platform::Application->GetKeyState(vk) < 0; }

// Kinds of change runs for undo.
constexpr int kRunTyping = 1, kRunDeleting = 2, kRunOther = 3;

// Letters (Latin and Cyrillic of Windows-1251), digits and the underscore make words.
bool IsWordChar(char ch) {
  const auto u = static_cast<unsigned char>(ch);
  return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || u >= 0xC0 ||
         u == 0xA8 || u == 0xB8;
}

}  // namespace

void TKxTextContainer::DefineProperties(TPropertyBuilder<TKxTextContainer>& p) {
  using T = TKxTextContainer;
  p.String("Text", [](const T& c) { return c.Text(); }, [](T& c, const std::string& v) { c.SetText(v); });
  p.Set("TextStyle",
        {"tsVertAlignTop", "tsVertAlignCenter", "tsVertAlignBottom", "tsHorizAlignLeft", "tsHorizAlignCenter",
         "tsHorizAlignRight", "tsWordWrap", "tsEllipsis", "tsActive", "tsIgnoreSize", "tsMultiline", "tsShadow"},
        [](const T& c) { return static_cast<int64_t>(c.TextStyle()); },
        [](T& c, int64_t v) { c.SetTextStyle(static_cast<TTextStyle>(v)); });
  p.Object<TFont>("Font", &T::Font, &T::SetFont);
}

TKxTextContainer::TKxTextContainer() = default;

TKxTextContainer::~TKxTextContainer() {
  OnTextChange = nullptr;
  OnEditEnd = nullptr;
  OnChange = nullptr;
  if (edit_ && ownerInfo_ && ownerInfo_->Window && platform::Application) platform::Application->DestroyCaret();
  ReleaseFont();
}

// ---- content

void TKxTextContainer::DoChange() {
  lines_.reset();
  TKxCustomContainer::DoChange();
}

void TKxTextContainer::FireTextChange() {
  if (UpdateCount() == 0 && OnTextChange) OnTextChange(this);
}

namespace {

// A drawing pass on the owner's canvas over the owner's rectangle, for the editing steps.
class TEditPass {
 public:
  explicit TEditPass(TKxTextContainer& c) : c_(c) {
    TTextOwnerInfo& info = c.GetOwnerInfo();
    TRect r;
    if (info.Window) r = info.Window->ClientRect();
    c.BeginDraw(*info.Canvas, r);
  }
  ~TEditPass() { c_.EndDraw(); }
  TEditPass(const TEditPass&) = delete;
  TEditPass& operator=(const TEditPass&) = delete;

 private:
  TKxTextContainer& c_;
};

}  // namespace

void TKxTextContainer::SetText(std::string_view value) {
  if (value == text_) return;
  const int oldEnd = static_cast<int>(text_.size()) + 1;
  text_.assign(value);
  edited_ = false;
  lines_.reset();
  if (edit_) {
    // A text set while it is edited (a value chosen from a list or a calendar): a selection of the whole
    // old text becomes one of the whole new text; otherwise the selection stays within the new text.
    const int newEnd = static_cast<int>(text_.size()) + 1;
    const bool whole = std::min(edit_->Anchor, edit_->End) == 1 && std::max(edit_->Anchor, edit_->End) == oldEnd;
    edit_->RunKind = 0;
    edit_->HasUndo = false;
    edit_->Anchor = whole ? 1 : std::min(edit_->Anchor, newEnd);
    edit_->End = whole ? newEnd : std::min(edit_->End, newEnd);
    TEditPass pass(*this);
    PlaceCaretAtPosition(edit_->End);
  }
  FireTextChange();
  Changed();
}

const std::string& TKxTextContainer::ShownText() const {
  if (!passwordChar_) return text_;
  // Every mask character is the same, so only the length can be stale.
  if (masked_.size() != text_.size() || (!masked_.empty() && masked_[0] != passwordChar_))
    masked_.assign(text_.size(), passwordChar_);
  return masked_;
}

void TKxTextContainer::SetTextStyle(TTextStyle value) {
  if (value == style_) return;
  style_ = value;
  lines_.reset();
  Changed();
}

TRect TKxTextContainer::DrawnBorders() const {
  const int ppi = font_ ? font_->PixelsPerInch() : platform::kDefaultPixelsPerInch;
  if (!BordersFollowFont || ppi == platform::kDefaultPixelsPerInch) return borders_;
  const auto grow = [ppi](int32_t v) { return platform::ScaleSize(v, ppi, platform::kDefaultPixelsPerInch); };
  return {grow(borders_.Left), grow(borders_.Top), grow(borders_.Right), grow(borders_.Bottom)};
}

void TKxTextContainer::SetBorders(const TRect& value) {
  if (value == borders_) return;
  borders_ = value;
  Changed();
}

void TKxTextContainer::ReleaseFont() {
  if (!font_) return;
  font_->OnChange = nullptr;
  if (ownsFont_) delete font_;
  font_ = nullptr;
  ownsFont_ = false;
}

void TKxTextContainer::SetFont(TFont* font) {
  if (font == font_) return;
  ReleaseFont();
  font_ = font;
  if (font_)
    font_->OnChange = [this] {
      lines_.reset();
      Changed();
    };
  lines_.reset();
  Changed();
}

void TKxTextContainer::SetOwnedFont(std::unique_ptr<TFont> font) {
  SetFont(font.get());
  ownsFont_ = font_ != nullptr;
  font.release();
}

void TKxTextContainer::SetValueText(std::string_view value) {
  std::string shown;
  ValueToTemplateText(value, template_, shown);
  SetText(shown);
}

std::string TKxTextContainer::GetValueText() const {
  std::string value;
  TemplateTextToValue(text_, template_, value);
  return value;
}

void TKxTextContainer::Assign(const TKxCustomContainer* other) {
  if (!other) throw EKxException(std::string(kNilPassed));
  BeginUpdate();
  try {
    TKxCustomContainer::Assign(other);
    if (const auto* o = dynamic_cast<const TKxTextContainer*>(other)) {
      SetText(o->text_);
      if (o->passwordChar_) SetPasswordChar(o->passwordChar_);  // a hidden text stays hidden in a copy
      if (o->font_) {
        if (font_) font_->Assign(*o->font_);
        else SetOwnedFont(std::make_unique<TFont>(*o->font_));
      }
      SetTextStyle(o->style_);
      SetBorders(o->borders_);
      ModifyFlags = o->ModifyFlags;
    }
  } catch (...) {
    EndUpdate(true);
    throw;
  }
  EndUpdate(true);
}

TTextOwnerInfo& TKxTextContainer::GetOwnerInfo() {
  if (!ownerInfo_) ownerInfo_ = std::make_unique<TTextOwnerInfo>();
  return *ownerInfo_;
}

// ---- persistence

void TKxTextContainer::SaveProperties(TComponentSaver& saver) {
  if (ModifyFlags == 0) return;
  saver.SetValue("ModifyFlags", MakeFlagsCell(&ModifyFlags, 1));
  if (ModifyFlags & tmText) saver.SetValue("Text", MakeStrCell(text_));
  if (ModifyFlags & tmStyle) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(style_), static_cast<uint8_t>(style_ >> 8)};
    saver.SetValue("TextStyle", MakeFlagsCell(bytes, 2));
  }
  if ((ModifyFlags & tmFont) && font_) saver.SetValue("Font", TComponentSaver::WriteFont(*font_));
  if (ModifyFlags & tmBorders) saver.SetValue("Borders", MakeRectCell(borders_));
}

void TKxTextContainer::LoadProperties(TComponentSaver& saver) {
  // Every cell is read before anything is set, so a damaged one leaves the container as it was.
  uint8_t flags = ModifyFlags;
  if (const TCell* c = saver.GetValue("ModifyFlags")) ReadCellInto(c, &flags, 1);
  const TCell* textCell = (flags & tmText) ? saver.GetValue("Text") : nullptr;
  const TCell* styleCell = (flags & tmStyle) ? saver.GetValue("TextStyle") : nullptr;
  const TCell* fontCell = (flags & tmFont) ? saver.GetValue("Font") : nullptr;
  const TCell* bordersCell = (flags & tmBorders) ? saver.GetValue("Borders") : nullptr;
  std::string text = textCell ? ReadStrCell(textCell) : std::string();
  uint8_t style[2] = {0, 0};
  if (styleCell) ReadCellInto(styleCell, style, 2);
  std::unique_ptr<TFont> font;
  if (fontCell) {
    font = font_ ? std::make_unique<TFont>(*font_) : std::make_unique<TFont>();
    TComponentSaver::ReadFont(*font, fontCell);
    font->SetCharset(1);
  }
  const TRect borders = bordersCell ? ReadRectCell(bordersCell) : borders_;

  ModifyFlags = flags;
  if (textCell) SetText(text);
  if (styleCell) SetTextStyle(static_cast<TTextStyle>(style[0] | (style[1] << 8)));
  if (font) {
    if (font_) font_->Assign(*font);
    else SetOwnedFont(std::move(font));
  }
  if (bordersCell) SetBorders(borders);
}

// ---- drawing passes and layout

void TKxTextContainer::BeginDraw(TCanvas& canvas, TRect& rect) {
  if (draw_) {
    ++draw_->Nesting;
    return;
  }
  draw_ = std::make_unique<TDrawContext>();
  draw_->Canvas = &canvas;
  draw_->Nesting = 1;
  if (font_) {
    draw_->SavedFont.Assign(canvas.Font());
    draw_->FontSelected = true;
    canvas.SetFont(*font_);
  }
  if (ownerInfo_ && ownerInfo_->OnGetRect) ownerInfo_->OnGetRect(this, rect);
  draw_->Rect = rect;
}

void TKxTextContainer::EndDraw() {
  if (!draw_ || --draw_->Nesting > 0) return;
  if (draw_->FontSelected) draw_->Canvas->SetFont(draw_->SavedFont);
  draw_.reset();
}

TCanvas& TKxTextContainer::PassCanvas() { return *draw_->Canvas; }

namespace {

// The height of "A" in the canvas font. The last font asked for is remembered: the lines' check below
// asks at every pass, nearly always for the font of the pass before.
int32_t LineHeightOf(TCanvas& canvas) {
  struct TLast {
    std::string name;
    int size = 0, ppi = 0, height = -1;
    platform::TFontStyles style = 0;
  };
  static TLast last;  // user-interface thread only
  const TFont& f = canvas.Font();
  if (last.height < 0 || f.Name() != last.name || f.Size() != last.size || f.PixelsPerInch() != last.ppi ||
      f.Style() != last.style)
    last = {f.Name(), f.Size(), f.PixelsPerInch(), canvas.TextExtent("A").cy, f.Style()};
  return last.height;
}

}  // namespace

void TKxTextContainer::BreakLines(int32_t width, TTextStyle style) {
  const bool wrap = style & tsWordWrap;
  TCanvas& canvas = PassCanvas();
  // Lines broken in a font of another height (the owner's font grew with the screen's scale, or took
  // another size) are broken again: the widths they hold were measured in that font.
  const int32_t lineHeight = LineHeightOf(canvas);
  if (lines_ && lines_->LineHeight == lineHeight &&
      (wrap ? lines_->Wrapped && lines_->BrokenWidth == width : !lines_->Wrapped))
    return;
  if (!lines_) lines_ = std::make_unique<TKxLinesInfo>();
  ++breakCount_;
  TKxLinesInfo& info = *lines_;
  info.Lines.clear();
  info.LineHeight = lineHeight;
  info.BrokenWidth = width;
  info.Wrapped = wrap;
  info.MaxWidth = 0;
  const std::string_view text = ShownText();
  const size_t n = text.size();

  // How many characters from p (at most `remaining`) fit in the width. The canvas lays out all it is
  // given, so it gets a piece somewhat longer than the last line (twice as long, and more), grown only
  // when all of it fits: the work stays in proportion to the text.
  size_t lastLength = 32;
  auto fitFrom = [&](size_t p, size_t remaining) {
    size_t piece = std::min(remaining, 2 * lastLength + 16);
    for (;;) {
      const auto fit = static_cast<size_t>(canvas.TextFitCount(text.substr(p, piece), width));
      if (fit < piece || piece == remaining) return fit;
      piece = std::min(remaining, piece * 2);
    }
  };
  // `shown` leaves out the blanks a wrap keeps at the line's end: they break the line, and counted they
  // would push a right-aligned or centred line past its rectangle's left edge.
  auto addLine = [&](size_t start, size_t length, size_t shown) {
    const int32_t w = shown ? canvas.TextExtent(text.substr(start, shown)).cx : 0;
    info.Lines.push_back({static_cast<int32_t>(start + 1), static_cast<int32_t>(length), w});
    info.MaxWidth = std::max(info.MaxWidth, length == shown ? w : canvas.TextExtent(text.substr(start, length)).cx);
  };
  auto breakSourceLine = [&](size_t b, size_t e) {
    if (b == e) {
      addLine(b, 0, 0);
      return;
    }
    for (size_t p = b; p < e;) {
      const size_t remaining = e - p;
      size_t length = remaining;
      bool broken = false;
      if (wrap) {
        const size_t fit = fitFrom(p, remaining);
        if (fit < remaining) {
          if (text[p + fit] == ' ') {
            // The spaces stay at the end of this line.
            length = fit;
            while (p + length < e && text[p + length] == ' ') ++length;
          } else {
            size_t k = fit;
            while (k > 0 && text[p + k - 1] != ' ') --k;
            if (k > 0) {
              length = k;
            } else {
              // No space to break at: the word overflows up to the next space (included).
              size_t q = p + fit;
              while (q < e && text[q] != ' ') ++q;
              if (q < e) ++q;
              length = q - p;
            }
          }
          length = std::max<size_t>(length, 1);
          broken = true;
        }
      }
      size_t shown = length;
      if (broken)
        while (shown > 1 && text[p + shown - 1] == ' ') --shown;
      addLine(p, length, shown);
      lastLength = length;
      p += length;
    }
  };

  for (size_t i = 0; i < n;) {
    size_t e = i;
    while (e < n && text[e] != '\r' && text[e] != '\n') ++e;
    breakSourceLine(i, e);
    if (e >= n) break;
    i = e + 1;
    if (text[e] == '\r' && i < n && text[i] == '\n') ++i;
    if (i == n) addLine(n, 0, 0);  // a text ending with a line break has a last, empty line
  }
}

uint32_t TKxTextContainer::PlainFormat(TTextStyle style) const {
  uint32_t f = platform::DT_NOPREFIX;
  if (style & tsHorizAlignCenter) f |= platform::DT_CENTER;
  else if (style & tsHorizAlignRight) f |= platform::DT_RIGHT;
  if (style & tsWordWrap) f |= platform::DT_WORDBREAK;
  if (style & tsEllipsis) f |= platform::DT_WORD_ELLIPSIS;
  return f;
}

TSize TKxTextContainer::MeasureWidth(int32_t width, TTextStyle style) {
  if (PlainDrawing) {
    TRect r{0, 0, width, 0};
    PassCanvas().DrawText(ShownText(), r, PlainFormat(style) | platform::DT_CALCRECT);
    return {r.Width(), r.Height()};
  }
  BreakLines(width, style);
  return {lines_->MaxWidth, std::max<int32_t>(1, static_cast<int32_t>(lines_->Lines.size())) * lines_->LineHeight};
}

TRect TKxTextContainer::TextRect(TCanvas& canvas, const TRect& rect) {
  TRect r = rect;
  BeginDraw(canvas, r);
  TPassGuard pass(*this);
  const TRect b = DrawnBorders();
  TRect t{r.Left + b.Left, r.Top + b.Top, r.Right - b.Right, r.Bottom - b.Bottom};
  const int32_t h = MeasureWidth(t.Width(), style_).cy;
  const int32_t available = std::max(0, t.Height());
  if (style_ & tsVertAlignCenter) {
    t.Top += (available - h) / 2;
    t.Bottom = t.Top + h;
  } else if (style_ & tsVertAlignBottom) {
    const int32_t top = t.Top;
    t.Top = top + available - h;
    t.Bottom = top + available;
  }
  if (style_ & tsActive) t = t.Offset(1, 1);
  return t;
}

bool TKxTextContainer::Scrolling(const TRect& textRect) const {
  // One pixel more for the caret after the last character.
  return edit_ && lines_ && lines_->MaxWidth + 1 > textRect.Width();
}

int32_t TKxTextContainer::LineLeft(const TRect& textRect, int index) const {
  // Edited text wider than its rectangle lies from the left, moved by the scroll.
  if (Scrolling(textRect)) return textRect.Left - edit_->ScrollX;
  const TKxLineInfo& line = lines_->Lines[static_cast<size_t>(index)];
  if (style_ & tsHorizAlignCenter) return textRect.Left + (textRect.Width() - line.Width) / 2;
  if (style_ & tsHorizAlignRight) return textRect.Right - line.Width;
  return textRect.Left;
}

TRect TKxTextContainer::LineRect(const TRect& textRect, int index) const {
  const TKxLineInfo& line = lines_->Lines[static_cast<size_t>(index)];
  const int32_t x = LineLeft(textRect, index);
  const int32_t y = textRect.Top + index * lines_->LineHeight;
  return {std::max(x, textRect.Left), y, std::min(x + line.Width, textRect.Right), y + lines_->LineHeight};
}

void TKxTextContainer::PaintLine(const TKxLineInfo& line, int32_t left, const TRect& lineRect, uint32_t flags) {
  TCanvas& canvas = PassCanvas();
  const std::string_view text = std::string_view(ShownText()).substr(static_cast<size_t>(line.Start - 1),
                                                               static_cast<size_t>(line.Length));
  int selFrom = 0, selTo = 0;  // selected characters of the line, 0-based
  if (edit_ && edit_->Anchor != edit_->End) {
    const int s = std::min(edit_->Anchor, edit_->End), e = std::max(edit_->Anchor, edit_->End);
    selFrom = std::clamp(s - line.Start, 0, line.Length);
    selTo = std::clamp(e - line.Start, 0, line.Length);
  }
  canvas.Brush().SetStyle(platform::bsClear);
  if (selFrom >= selTo) {
    TRect r = lineRect;
    if (left == lineRect.Left) canvas.DrawText(text, r, flags);
    else canvas.TextRect(r, left, r.Top, text);  // a line that starts left of its rectangle
    return;
  }
  auto piece = [&](int from, int to, bool selected) {
    if (from >= to) return;
    const int x0 = left + (from ? canvas.TextExtent(text.substr(0, from)).cx : 0);
    const int x1 = left + canvas.TextExtent(text.substr(0, to)).cx;
    const TRect r{std::max(x0, lineRect.Left), lineRect.Top, std::min(x1, lineRect.Right), lineRect.Bottom};
    if (r.IsEmpty()) return;
    TCanvasColours keep(canvas);
    if (selected) {
      canvas.Brush().SetColor(platform::clHighlight);
      canvas.Font().SetColor(platform::clHighlightText);
    }
    canvas.TextRect(r, x0, lineRect.Top, text.substr(from, to - from));
  };
  piece(0, selFrom, false);
  piece(selFrom, selTo, true);
  piece(selTo, line.Length, false);
}

void TKxTextContainer::PaintText(const TRect& textRect) {
  TCanvas& canvas = PassCanvas();
  TCanvasColours keep(canvas);
  if (PlainDrawing) {
    canvas.Brush().SetStyle(platform::bsClear);
    TRect r = textRect;
    canvas.DrawText(ShownText(), r, PlainFormat(style_));
    return;
  }
  BreakLines(textRect.Width(), style_);
  const int32_t lh = lines_->LineHeight;
  const auto count = static_cast<int32_t>(lines_->Lines.size());
  if (lh <= 0 || count == 0) return;
  const TRect clip = canvas.ClipRect();
  const uint32_t flags = platform::DT_NOPREFIX | platform::DT_SINGLELINE |
                         ((style_ & tsEllipsis) ? platform::DT_END_ELLIPSIS : 0);
  // Lines above the clip rectangle are skipped without being looked at.
  int32_t first = clip.Top > textRect.Top ? (clip.Top - textRect.Top) / lh : 0;
  for (int32_t i = std::max(0, first); i < count; ++i) {
    const TRect r = LineRect(textRect, i);
    if (r.Top >= clip.Bottom) break;
    if (r.Bottom <= clip.Top || r.Right <= clip.Left || r.Left >= clip.Right) continue;
    PaintLine(lines_->Lines[static_cast<size_t>(i)], LineLeft(textRect, i), r, flags);
  }
}

void TKxTextContainer::Draw(TCanvas& canvas, const TRect& rect) {
  TRect r = rect;
  BeginDraw(canvas, r);
  TPassGuard pass(*this);
  const TRect t = TextRect(canvas, r);
  TCanvasColours keep(canvas);
  if (style_ & tsShadow) {
    canvas.Font().SetColor(platform::clBlack);
    PaintText(t.Offset(1, 1));
  }
  canvas.Font().SetColor(ColorOverride ? OverrideColor : keep.Color());
  PaintText(t);
}

void TKxTextContainer::MeasureFor(TCanvas& canvas, const TRect& rect, TSize& size) {
  if (style_ & tsIgnoreSize) {
    size = {0, 0};
    return;
  }
  TRect r = rect;
  BeginDraw(canvas, r);
  TPassGuard pass(*this);
  const TRect b = DrawnBorders();
  const int32_t hb = b.Left + b.Right, vb = b.Top + b.Bottom;
  const TTextStyle unbroken = style_ & ~tsWordWrap;
  if (style_ & tsWordWrap) {
    const int32_t widest = MeasureWidth(1, style_).cx;
    size = {widest + hb, MeasureWidth(r.Width() - hb, style_).cy + vb};
  } else if (style_ & tsEllipsis) {
    size = {hb, MeasureWidth(0, unbroken).cy + vb};
  } else {
    const TSize s = MeasureWidth(0, unbroken);
    size = {s.cx + hb, s.cy + vb};
  }
}

void TKxTextContainer::GetTextSize(TCanvas& canvas, TSize& size) {
  TRect r;
  BeginDraw(canvas, r);
  TPassGuard pass(*this);
  size = MeasureWidth(0, style_ & ~tsWordWrap);
}

bool TKxTextContainer::HitTest(TCanvas& canvas, const TRect& rect, TPoint point) {
  return TextRect(canvas, rect).Contains(point);
}


// ---- caret editing

TRect TKxTextContainer::EditTextRect() {
  const TRect t = TextRect(PassCanvas(), draw_->Rect);
  BreakLines(t.Width(), style_);
  return t;
}

void TKxTextContainer::RebreakForEdit() { EditTextRect(); }

void TKxTextContainer::SetPasswordChar(char value) {
  if (value == passwordChar_) return;
  passwordChar_ = value;
  masked_.clear();
  lines_.reset();
  Changed();
  if (edit_ && ownerInfo_ && ownerInfo_->Canvas) {
    // The caret keeps its position in the text, now measured in the other characters.
    TEditPass pass(*this);
    PlaceCaretAtPosition(CaretPosition());
  }
}

void TKxTextContainer::BeginEdit() {
  if (!ownerInfo_ || !ownerInfo_->Canvas) throw EKxException(std::string(kNeedOwnerPanel));
  if (edit_) return;
  edited_ = false;
  TEditPass pass(*this);
  edit_ = std::make_unique<TEditContext>();
  edit_->SavedText = text_;
  edit_->SavedStyle = style_;
  style_ &= static_cast<TTextStyle>(~tsEllipsis);
  lines_.reset();
  RebreakForEdit();
  if (ownerInfo_->Window && platform::Application) {
    platform::Application->CreateCaret(ownerInfo_->Window, 1, lines_->LineHeight);
    platform::Application->ShowCaret(true);
  }
  PlaceCaretAtPosition(1);
}

bool TKxTextContainer::FinishEdit(uint32_t& flags) {
  if (!edit_) return false;
  if (text_ == edit_->SavedText) flags &= ~efAccept;
  if (!(flags & efAccept)) {
    BeginUpdate();
    text_ = edit_->SavedText;
    lines_.reset();
    EndUpdate();
    edited_ = false;
    FireTextChange();
  }
  if (ownerInfo_ && ownerInfo_->Window && platform::Application) platform::Application->DestroyCaret();
  style_ = edit_->SavedStyle;
  edit_.reset();
  Changed();
  if (OnEditEnd) OnEditEnd(this, flags);
  return true;
}

bool TKxTextContainer::AcceptEdit() {
  uint32_t flags = 3;
  return FinishEdit(flags);
}

bool TKxTextContainer::CancelEdit() {
  uint32_t flags = 0;
  return FinishEdit(flags);
}

int TKxTextContainer::CaretColumn() const { return edit_ ? edit_->Column : 0; }
int TKxTextContainer::CaretLine() const { return edit_ ? edit_->Line : 0; }
TPoint TKxTextContainer::Selection() const { return edit_ ? TPoint{edit_->Anchor, edit_->End} : TPoint{1, 1}; }

int TKxTextContainer::CaretPosition() const {
  if (!edit_ || !lines_ || lines_->Lines.empty()) return 1;
  return lines_->Lines[static_cast<size_t>(edit_->Line)].Start + edit_->Column;
}

void TKxTextContainer::ShowCaretAt() {
  const TRect t = EditTextRect();
  if (lines_->Lines.empty()) {
    edit_->ScrollX = 0;
    if (ownerInfo_->Window && platform::Application) platform::Application->SetCaretPos(t.Left, t.Top);
    return;
  }
  const TKxLineInfo& line = lines_->Lines[static_cast<size_t>(edit_->Line)];
  const int x = edit_->Column ? PassCanvas().TextExtent(std::string_view(ShownText()).substr(line.Start - 1, edit_->Column)).cx : 0;
  // The text scrolls so that the caret stays inside the rectangle, and never further than its end.
  const int old = edit_->ScrollX;
  if (Scrolling(t)) {
    int scroll = edit_->ScrollX;
    if (x - scroll < 0) scroll = x;
    if (x - scroll > t.Width() - 1) scroll = x - (t.Width() - 1);
    edit_->ScrollX = std::clamp(scroll, 0, lines_->MaxWidth + 1 - t.Width());
  } else {
    edit_->ScrollX = 0;
  }
  if (edit_->ScrollX != old && ownerInfo_->Window) ownerInfo_->Window->Invalidate();
  if (ownerInfo_->Window && platform::Application)
    platform::Application->SetCaretPos(LineLeft(t, edit_->Line) + x, t.Top + edit_->Line * lines_->LineHeight);
}

int TKxTextContainer::ScrollOffset() const { return edit_ ? edit_->ScrollX : 0; }

void TKxTextContainer::SetCaret(int column, int line, bool keepX) {
  RebreakForEdit();
  const auto& lines = lines_->Lines;
  if (lines.empty()) {
    edit_->Column = edit_->Line = edit_->X = 0;
    ShowCaretAt();
    return;
  }
  line = std::clamp(line, 0, static_cast<int>(lines.size()) - 1);
  const TKxLineInfo& info = lines[static_cast<size_t>(line)];
  const std::string_view text = std::string_view(ShownText()).substr(info.Start - 1, info.Length);
  if (keepX) {
    column = ColumnAtX(info, edit_->X);
  } else {
    column = std::clamp(column, 0, info.Length);
    edit_->X = column ? PassCanvas().TextExtent(text.substr(0, column)).cx : 0;
  }
  edit_->Line = line;
  edit_->Column = column;
  ShowCaretAt();
}

int TKxTextContainer::ColumnAtX(const TKxLineInfo& line, int x) {
  TCanvas& canvas = PassCanvas();
  const std::string_view text = std::string_view(ShownText()).substr(line.Start - 1, line.Length);
  const int k = canvas.TextFitCount(text, x);
  if (k >= line.Length) return line.Length;
  if (k == line.Length - 1) return k;  // inside the last character: the boundary before it
  const int before = k ? canvas.TextExtent(text.substr(0, k)).cx : 0;
  const int after = canvas.TextExtent(text.substr(0, k + 1)).cx;
  return x - before < after - x ? k : k + 1;  // a tie goes to the later boundary
}

void TKxTextContainer::PlaceCaretAtPosition(int position) {
  RebreakForEdit();
  const auto& lines = lines_->Lines;
  if (lines.empty()) {
    SetCaret(0, 0, false);
    return;
  }
  // The first line whose end reaches the position; past the last line, its end.
  const auto it = std::lower_bound(lines.begin(), lines.end(), position,
                                   [](const TKxLineInfo& l, int p) { return l.Start + l.Length < p; });
  if (it == lines.end()) {
    SetCaret(lines.back().Length, static_cast<int>(lines.size()) - 1, false);
    return;
  }
  SetCaret(std::max(0, position - it->Start), static_cast<int>(it - lines.begin()), false);
}

int TKxTextContainer::EditablePosition(int target) const {
  const int last = static_cast<int>(text_.size()) + 1;
  if (target >= 1 && target <= last && IsTemplatePosEditable(template_, text_, target)) return target;
  for (int d = 1; target - d >= 1 || target + d <= last; ++d) {
    if (target - d >= 1 && target - d <= last && IsTemplatePosEditable(template_, text_, target - d))
      return target - d;
    if (target + d <= last && target + d >= 1 && IsTemplatePosEditable(template_, text_, target + d))
      return target + d;
  }
  return -1;
}

void TKxTextContainer::NoteChange(int kind) {
  if (kind == edit_->RunKind && kind != kRunOther) return;  // the step under way goes on
  edit_->UndoText = text_;
  edit_->UndoAnchor = edit_->Anchor;
  edit_->UndoEnd = edit_->End;
  edit_->HasUndo = true;
  edit_->RunKind = kind;
}

bool TKxTextContainer::Undo() {
  if (!edit_ || !edit_->HasUndo) return false;
  TEditPass pass(*this);
  // The state undone becomes the one a second Undo brings back.
  std::swap(text_, edit_->UndoText);
  std::swap(edit_->Anchor, edit_->UndoAnchor);
  std::swap(edit_->End, edit_->UndoEnd);
  edit_->RunKind = 0;
  const int anchor = edit_->Anchor, end = edit_->End;
  MarkEdited();
  PlaceCaretAtPosition(end);
  edit_->Anchor = anchor;
  edit_->End = CaretPosition();
  return true;
}

bool TKxTextContainer::CanUndo() const { return edit_ && edit_->HasUndo; }

void TKxTextContainer::EndUndoStep() {
  if (edit_) edit_->RunKind = 0;
}

void TKxTextContainer::CutSelection() {
  if (!edit_ || edit_->Anchor == edit_->End || Masked()) return;
  CopyTextToClipboard(GetSelectedText());
  DeleteSelection();
}

void TKxTextContainer::AfterCaretMove(int oldPosition, bool shift) {
  edit_->RunKind = 0;
  const int n = CaretPosition();
  if (shift) {
    if (oldPosition != edit_->End) edit_->Anchor = oldPosition;
    edit_->End = n;
  } else {
    edit_->Anchor = edit_->End = n;
  }
  Changed();
}

void TKxTextContainer::MoveCaret(int column, int line, bool keepX, bool shift) {
  const int old = CaretPosition();
  const int savedX = edit_->X;
  SetCaret(column, line, keepX);
  const int target = CaretPosition();
  const int allowed = EditablePosition(target);
  if (allowed < 0) {
    PlaceCaretAtPosition(old);
    edit_->X = savedX;
    return;
  }
  if (allowed != target) {
    PlaceCaretAtPosition(allowed);
    if (keepX) edit_->X = savedX;
  }
  AfterCaretMove(old, shift);
}

void TKxTextContainer::MarkEdited() {
  ModifyFlags |= tmText;
  edited_ = true;
  lines_.reset();
  FireTextChange();
  Changed();
}

void TKxTextContainer::ApplyEdit(char key, int count, int position) {
  EditTemplateText(template_, text_, key, count, position);
  MarkEdited();
  PlaceCaretAtPosition(position);
  edit_->Anchor = edit_->End = CaretPosition();
}

void TKxTextContainer::DeleteSelection() {
  if (!edit_ || edit_->Anchor == edit_->End) return;
  NoteChange(kRunOther);
  RemoveSelection();
}

namespace {

// A number template (a broken template is none).
bool TextIsNumberTemplate(std::string_view templateText) {
  if (templateText == kNoTemplate) return false;
  try {
    return GetMaskKind(templateText) == mkNumber;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

void TKxTextContainer::RemoveSelection() {
  if (edit_->Anchor == edit_->End) return;
  TEditPass pass(*this);
  const int from = std::min(edit_->Anchor, edit_->End), to = std::max(edit_->Anchor, edit_->End);
  // A number template's step cannot empty its text (it keeps "1 234,50" as it was, and the next key went
  // in front of it): the whole text selected goes as a whole, and the keys typed next start a new value.
  if (from == 1 && to == static_cast<int>(text_.size()) + 1 && TextIsNumberTemplate(template_)) {
    text_.clear();
    MarkEdited();
    PlaceCaretAtPosition(1);
    edit_->Anchor = edit_->End = CaretPosition();
    return;
  }
  ApplyEdit(kMaskKeyBackspace, to - from, from);
}

void TKxTextContainer::InsertText(std::string_view text) {
  if (!edit_) return;
  NoteChange(kRunOther);
  InsertAtCaret(text);
}

void TKxTextContainer::InsertAtCaret(std::string_view text) {
  TEditPass pass(*this);
  RemoveSelection();
  int position = CaretPosition();
  if (template_ == kNoTemplate) {
    // The same as feeding the characters one by one, in one step.
    std::string kept;
    kept.reserve(text.size());
    for (char ch : text)
      if (const auto u = static_cast<unsigned char>(ch); u == 10 || u == 13 || u >= 32) kept += ch;
    position = std::clamp(position, 1, static_cast<int>(text_.size()) + 1);
    text_.insert(static_cast<size_t>(position - 1), kept);
    position += static_cast<int>(kept.size());
  } else {
    for (char ch : text) EditTemplateText(template_, text_, ch, 0, position);
  }
  MarkEdited();
  PlaceCaretAtPosition(position);
  edit_->Anchor = edit_->End = CaretPosition();
}

void TKxTextContainer::SelectAll() {
  if (!edit_) return;
  TEditPass pass(*this);
  edit_->RunKind = 0;
  edit_->Anchor = 1;
  edit_->End = static_cast<int>(text_.size()) + 1;
  Changed();
  PlaceCaretAtPosition(edit_->End);
}

std::string TKxTextContainer::GetSelectedText() const {
  if (!edit_) return {};
  const int from = std::min(edit_->Anchor, edit_->End), to = std::max(edit_->Anchor, edit_->End);
  return text_.substr(static_cast<size_t>(from - 1), static_cast<size_t>(to - from));
}

void TKxTextContainer::CaretToPoint(TPoint p) {
  const TRect t = EditTextRect();
  const auto& lines = lines_->Lines;
  if (lines.empty() || lines_->LineHeight <= 0) return;
  const int line = std::clamp((p.Y - t.Top) / lines_->LineHeight, 0, static_cast<int>(lines.size()) - 1);
  const TKxLineInfo& info = lines[static_cast<size_t>(line)];
  const int column = PassCanvas().TextFitCount(std::string_view(ShownText()).substr(info.Start - 1, info.Length),
                                               p.X - LineLeft(t, line));
  const int allowed = EditablePosition(info.Start + column);
  if (allowed >= 0) PlaceCaretAtPosition(allowed);
}

int TKxTextContainer::StepPosition(int position, int direction) const {
  const std::string& shown = ShownText();  // a masked text has no line breaks to step over
  const int last = static_cast<int>(shown.size()) + 1;
  int q = position;
  do {
    if (direction < 0)
      q -= (q >= 3 && shown[q - 2] == '\n' && shown[q - 3] == '\r') ? 2 : 1;
    else
      q += (q + 1 <= last - 1 && shown[q - 1] == '\r' && shown[q] == '\n') ? 2 : 1;
    if (q < 1 || q > last) return position;
  } while (!IsTemplatePosEditable(template_, text_, q));
  return q;
}

int TKxTextContainer::WordStep(int position, int direction) const {
  // Words of the shown text: a masked one is a single run, so its word boundaries stay hidden.
  const std::string& shown = ShownText();
  const int last = static_cast<int>(shown.size()) + 1;
  auto word = [&](int p) { return p >= 1 && p < last && IsWordChar(shown[static_cast<size_t>(p - 1)]); };
  int q = position;
  if (direction > 0) {
    // Over the rest of this word, then over what separates it from the next one.
    while (q < last && word(q)) ++q;
    while (q < last && !word(q)) ++q;
  } else {
    // Back over what separates, then to the start of the word before.
    while (q > 1 && !word(q - 1)) --q;
    while (q > 1 && word(q - 1)) --q;
  }
  return EditablePosition(q) > 0 ? EditablePosition(q) : position;
}

void TKxTextContainer::SelectWordAt(int position) {
  const std::string& shown = ShownText();
  const int last = static_cast<int>(shown.size()) + 1;
  // 0 a line break, 1 a word character, 2 anything else.
  auto kind = [&](int p) {
    const char ch = shown[static_cast<size_t>(p - 1)];
    return ch == '\r' || ch == '\n' ? 0 : IsWordChar(ch) ? 1 : 2;
  };
  // The run of one kind the position stands in; at a line's end, the one before it.
  int p = std::clamp(position, 1, last);
  if ((p == last || kind(p) == 0) && p > 1) --p;
  if (p >= last || kind(p) == 0) return;
  const int k = kind(p);
  int from = p, to = p + 1;
  while (from > 1 && kind(from - 1) == k) --from;
  while (to < last && kind(to) == k) ++to;
  edit_->RunKind = 0;
  PlaceCaretAtPosition(to);
  edit_->Anchor = from;
  edit_->End = CaretPosition();
  Changed();
}

bool TKxTextContainer::HandleKey(uint16_t key, bool shift, bool ctrl) {
  using namespace platform;
  const int lineCount = static_cast<int>(lines_->Lines.size());
  switch (key) {
    case VK_BACK:
      NoteChange(kRunDeleting);
      if (edit_->Anchor != edit_->End) RemoveSelection();
      else if (CaretPosition() > 1) ApplyEdit(kMaskKeyBackspace, 0, CaretPosition());
      return true;
    case VK_DELETE:
      if (shift && !ctrl) {  // Shift+Delete cuts
        CutSelection();
        return true;
      }
      NoteChange(kRunDeleting);
      if (edit_->Anchor != edit_->End) RemoveSelection();
      else if (CaretPosition() <= static_cast<int>(text_.size())) ApplyEdit(kMaskKeyDelete, 0, CaretPosition());
      return true;
    case 'X':
      if (!ctrl || shift) return false;
      CutSelection();
      return true;
    case 'Z':
      if (!ctrl || shift) return false;
      Undo();
      return true;
    case VK_RETURN:
      if (style_ & tsMultiline) {
        if (!ctrl) return false;  // a plain Enter types its line break as a character
        InsertText("\r\n");
        return true;
      }
      {
        uint32_t flags = 7;
        FinishEdit(flags);
      }
      return !ctrl;
    case VK_ESCAPE:
      CancelEdit();
      return false;
    case VK_HOME:
      MoveCaret(0, edit_->Line, false, shift);
      return true;
    case VK_END:
      MoveCaret(lineCount ? lines_->Lines[static_cast<size_t>(edit_->Line)].Length : 0, edit_->Line, false, shift);
      return true;
    case VK_UP:
      MoveCaret(0, std::max(0, edit_->Line - 1), true, shift);
      return true;
    case VK_DOWN:
      MoveCaret(0, std::min(std::max(lineCount - 1, 0), edit_->Line + 1), true, shift);
      return true;
    case VK_LEFT:
    case VK_RIGHT: {
      const int old = CaretPosition();
      const int direction = key == VK_LEFT ? -1 : 1;
      const int q = ctrl ? WordStep(old, direction) : StepPosition(old, direction);
      if (q != old) PlaceCaretAtPosition(q);
      AfterCaretMove(old, shift);
      return true;
    }
    case 'A':
      if (ctrl) SelectAll();
      return false;
    default:
      return false;
  }
}

void TKxTextContainer::HandleEditMessage(platform::TMessage& message) {
  using namespace platform;
  if (!edit_) return;
  TEditPass pass(*this);
  RebreakForEdit();
  bool handled = false;
  switch (message.Msg) {
    case WM_KEYDOWN:
      handled = HandleKey(static_cast<uint16_t>(message.WParam), KeyDown(VK_SHIFT), KeyDown(VK_CONTROL));
      break;
    case WM_CHAR: {
      const char ch = static_cast<char>(message.WParam);
      handled = true;
      if (SwallowChar && ch == SwallowChar) {
        SwallowChar = 0;
        break;
      }
      // A CR typed with Ctrl held is the line feed of Ctrl+Enter, which that key already inserted.
      if (ch == '\r') {
        if ((style_ & tsMultiline) && !KeyDown(VK_CONTROL)) InsertText("\r\n");
      } else if (static_cast<unsigned char>(ch) >= 32) {
        NoteChange(kRunTyping);
        InsertAtCaret(std::string_view(&ch, 1));
      }
      break;
    }
    case WM_LBUTTONDOWN: {
      // Shift extends the selection from its anchor to the point.
      const bool extend = (message.WParam & MK_SHIFT) != 0;
      const int anchor = edit_->Anchor;
      edit_->MouseHeld = true;
      edit_->RunKind = 0;
      // The owner keeps the mouse while the button is held, so a drag past its edge goes on selecting.
      if (ownerInfo_->Window) ownerInfo_->Window->SetMouseCapture(true);
      CaretToPoint(LParamPoint(message.LParam));
      edit_->End = CaretPosition();
      edit_->Anchor = extend ? anchor : edit_->End;
      Changed();
      handled = true;
      break;
    }
    case WM_LBUTTONDBLCLK:
      // A double click selects the word under the mouse.
      edit_->MouseHeld = false;
      CaretToPoint(LParamPoint(message.LParam));
      SelectWordAt(CaretPosition());
      handled = true;
      break;
    case WM_MOUSEMOVE:
      if (edit_->MouseHeld) {
        CaretToPoint(LParamPoint(message.LParam));
        edit_->End = CaretPosition();
        Changed();
        handled = true;
      }
      break;
    case WM_LBUTTONUP:
      if (edit_->MouseHeld && ownerInfo_->Window) ownerInfo_->Window->SetMouseCapture(false);
      edit_->MouseHeld = false;
      break;
    case WM_CAPTURECHANGED:
      edit_->MouseHeld = false;  // the mouse went elsewhere: no release will come
      break;
    default:
      break;
  }
  if (handled) message.Result = 1;
}

}  // namespace kx
