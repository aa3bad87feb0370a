// The image panel: cells, content size, painting, content changes, animation and in-place editing.
#include "controls/image_panel.h"

#include <algorithm>

#include "controls/caption_editor.h"
#include "foundation/errors.h"
#include "foundation/obj_container.h"
#include "objmodel/signals.h"
#include "platform/ui/application.h"
#include "values/component_saver.h"

namespace kx {

using namespace platform;

// While it lives, gives the image the proportional style if the panel has both image and text.
// Measuring and painting both use it, so they agree on the picture's size. Whether it acts is
// decided once, at entry, so the destructor undoes exactly what the constructor did.
struct TKxCustomImagePanel::TProportionalScope {
  TKxImageContainer& image;
  bool active;
  TKxImageStyle style;
  TNotifyEvent onChange;
  explicit TProportionalScope(TKxCustomImagePanel& p)
      : image(*p.image_), active(!p.image_->IsEmpty() && !p.text_->IsEmpty()), style(p.image_->Style()) {
    if (!active) return;
    // The handler is set aside so that the temporary style does not run ContentChanged, which
    // refits and repaints. A moved-from function has an unspecified value, hence the explicit
    // null.
    onChange = std::move(image.OnChange);
    image.OnChange = nullptr;
    image.SetStyle(style | isProportional);
  }
  ~TProportionalScope() {
    if (!active) return;
    // The style saved at entry comes back whole, so look bits that PaintFrame sets meanwhile go
    // with it. The handler returns only afterwards.
    image.SetStyle(style);
    image.OnChange = std::move(onChange);
  }
};

TKxCustomImagePanel::TKxCustomImagePanel(TComponent* owner)
    : TKxCustomPanel(owner),
      image_(std::make_unique<TKxImageContainer>()),
      text_(std::make_unique<TKxTextContainer>()) {
  // The signals are made before the handlers are installed, because ContentChanged and
  // ImageReplaced emit on them without a null check.
  imageChangedSignal_ = new TSignal(this);
  imageReplacedSignal_ = new TSignal(this);
  textChangedSignal_ = new TSignal(this);
  SetRefitOnContentChange(true);
  image_->OnChange = [this](TObject*) { ContentChanged(true); };
  image_->OnImageChange = [this](TObject*) { ImageReplaced(); };
  text_->OnChange = [this](TObject*) { ContentChanged(false); };
  text_->OnTextChange = [this](TObject*) { TextChanged(text_->Edited() ? tcByUser : 0); };
  // The text draws with the panel's font; the panel keeps hearing of the font's changes too.
  TFont& font = Font();
  // Same chaining as any shared font needs: the slot is read on both sides of SetFont, and the
  // text's handler runs before the panel's, which may measure the text.
  auto panelHandler = font.OnChange;
  text_->SetFont(&font);
  auto textHandler = font.OnChange;
  font.OnChange = [panelHandler, textHandler] {
    if (textHandler) textHandler();
    if (panelHandler) panelHandler();
  };
  text_->BeginUpdate();
  text_->SetTextStyle(tsVertAlignCenter | tsHorizAlignCenter);
  text_->SetBorders({4, 0, 4, 0});
  // Scaled, the text keeps its distance from the panel's edges (a caret off the first letter, the last
  // letter off the frame).
  text_->BordersFollowFont = true;
  text_->EndUpdate();
}

TKxCustomImagePanel::~TKxCustomImagePanel() {
  // The timer goes first because its tick reads image_. The containers are then released while the
  // panel is still whole; WndProc and UpdateAnimation test them for null.
  delete animationTimer_;
  animationTimer_ = nullptr;
  text_.reset();
  image_.reset();
}

void TKxCustomImagePanel::TextChanged(uint32_t flags) {
  // Only an edit by the user marks the text as modified here; other text changes leave the flags
  // alone.
  if (flags & tcByUser) text_->ModifyFlags |= tmText;
  if (OnTextChange) OnTextChange(this, flags);
}

void TKxCustomImagePanel::EditStarted() {
  if (OnEditStart) OnEditStart(this);
}

void TKxCustomImagePanel::HandleEditMessage(TMessage& m) { text_->HandleEditMessage(m); }

void TKxCustomImagePanel::SetTextAlign(TIPTextAlign a) {
  if (a == textAlign_) return;
  textAlign_ = a;
  Invalidate();
}

// ---- cells and size

void TKxCustomImagePanel::UpdateCells() {
  const TRect c = GetContentRect();
  // Both parts get the whole content rectangle unless a split follows, so a lone image or text
  // fills the panel. AlwaysSplit keeps the split even when one part is empty.
  imageCell_ = textCell_ = c;
  if (!AlwaysSplit && (image_->IsEmpty() || text_->IsEmpty())) return;
  if (textAlign_ != itaLeft && textAlign_ != itaRight) return;  // top and bottom overlap
  // The image's width follows from the available height.
  int iw = image_->GetSize(0, c.Height()).cx;
  if (!text_->IsEmpty() && IsGroupButton() && !(text_->TextStyle() & (tsWordWrap | tsMultiline))) {
    // A button's one-line caption keeps the width it needs beside the picture, which takes what is left
    // (drawn smaller, or not at all): the caption is what the button says.
    TSize t;
    text_->GetTextSize(Canvas(), t);
    const TRect b = text_->DrawnBorders();
    const int tw = t.cx + b.Left + b.Right;
    // With 100 available, a picture of 40 and a caption needing 70, the picture is cut to 30. A
    // caption needing 120 leaves it 0, and the text cell gets all 100.
    if (c.Width() - iw < tw) iw = std::max(0, c.Width() - tw);
  }
  // The alignment names the side of the text, so itaLeft puts the image on the right. The two
  // cells meet at one edge and together cover the content rectangle.
  if (textAlign_ == itaLeft) {
    imageCell_ = {c.Right - iw, c.Top, c.Right, c.Bottom};
    textCell_ = {c.Left, c.Top, c.Right - iw, c.Bottom};
  } else {
    imageCell_ = {c.Left, c.Top, c.Left + iw, c.Bottom};
    textCell_ = {c.Left + iw, c.Top, c.Right, c.Bottom};
  }
}

TSize TKxCustomImagePanel::GetContentSize() {
  TSize combined;
  {
    // The scope ends before the inherited call below, which therefore sees the image's own style.
    TProportionalScope scope(*this);
    const bool vertical = textAlign_ == itaTop || textAlign_ == itaBottom;
    TSize i;
    if (!image_->IsEmpty()) {
      // At the panel's own scale: in a form not yet grown to the screen's, an icon asks for its plain room.
      if (text_->IsEmpty() || !(image_->Style() & isStretch)) i = image_->GetSize(0, 0, Font().PixelsPerInch());
      else if (vertical) i = {0, image_->GetSize(Width(), 0).cy};
      else i = {image_->GetSize(0, Height()).cx, 0};
    }
    TSize t;
    if (!text_->IsEmpty()) {
      const TRect c = GetContentRect();
      // The text is measured in the width left beside the image, which matters when it wraps.
      text_->MeasureFor(Canvas(), {c.Left + i.cx, c.Top, c.Right, c.Bottom}, t);
      // Text that may not widen the panel still asks for its borders.
      if (!TextWidensPanel()) t.cx = text_->DrawnBorders().Left + text_->DrawnBorders().Right;
    }
    // An image of 16 by 16 with text of 50 by 20 gives 66 by 20 side by side and 50 by 36 stacked.
    combined = vertical ? TSize{std::max(i.cx, t.cx), i.cy + t.cy} : TSize{i.cx + t.cx, std::max(i.cy, t.cy)};
  }
  const TSize base = TKxCustomPanel::GetContentSize();
  return {std::max(combined.cx, base.cx), std::max(combined.cy, base.cy)};
}

// ---- painting

void TKxCustomImagePanel::PaintFrame() {
  TKxCustomPanel::PaintFrame();
  if (IsDestroying()) return;
  // The cells are recomputed at each painting, since the content rectangle can change without a
  // content change. This happens before the scope, with the image's own style.
  UpdateCells();
  TCanvas& canvas = Canvas();
  const TRect clip = canvas.ClipRect();
  TProportionalScope scope(*this);
  const bool disabled = DisableCount() > 0;
  if (!image_->IsEmpty() && !IntersectRect(imageCell_, clip).IsEmpty()) {
    // The look bits are the panel's, not content changes: keep them out of the change event.
    auto onChange = std::move(image_->OnChange);
    image_->OnChange = nullptr;
    TKxImageStyle style = image_->Style();
    style = disabled ? (style | isDisabledLook) : (style & ~isDisabledLook);
    // Only a transparent panel shows status 9 through the image's active look, and it drops the
    // image's border; otherwise the active bit is left as it was.
    if (Transparent()) {
      style = HasStatus(9) ? (style | isActiveLook) : (style & ~isActiveLook);
      image_->SetBorder(0);
    }
    image_->SetStyle(style);
    image_->Draw(canvas, imageCell_);
    image_->OnChange = std::move(onChange);
  }
  if (!text_->IsEmpty() && !IntersectRect(textCell_, clip).IsEmpty()) {
    TFont& font = Font();
    const TColor colour = font.Color();
    // Changing the colour of the shared font would run the chained handlers in the middle of
    // painting, so the handler is held back.
    auto onFontChange = std::move(font.OnChange);
    font.OnChange = nullptr;
    struct TRestore {
      TFont& font;
      TColor colour;
      std::function<void()>& handler;
      // As a destructor this also runs when Draw throws. The colour is restored before the
      // handler, so the restoring is not reported either.
      ~TRestore() {
        font.SetColor(colour);
        font.OnChange = std::move(handler);
      }
    } restore{font, colour, onFontChange};
    if (disabled) font.SetColor(MixColors(ColorToRGB(colour), ColorToRGB(Color()), 128));
    text_->Draw(canvas, textCell_);
  }
}

// ---- content changes and animation

void TKxCustomImagePanel::ContentChanged(bool image) {
  // The size is settled before the cells, which are cut from the content rectangle. A change
  // during construction, with no window yet, updates the cells and emits the signal but repaints
  // nothing.
  ApplyAutoSize();
  if (HandleAllocated() && RefitOnContentChange()) FitSize();
  const TRect oldImage = imageCell_, oldText = textCell_;
  UpdateCells();
  if (HandleAllocated()) {
    // The cells may have moved: repaint what either took before and takes now.
    const TRect& now = image ? imageCell_ : textCell_;
    InvalidateRect(UnionRect(image ? oldImage : oldText, now));
    // A change in one part can move the other. If the image cell grows from 0..16 to 0..32, the
    // text starts at 32 instead of 16, so the text's old and new places need repainting too.
    if (oldImage != imageCell_ || oldText != textCell_) InvalidateRect(UnionRect(oldText, textCell_));
  }
  (image ? imageChangedSignal_ : textChangedSignal_)->Emit(nullptr);
}

void TKxCustomImagePanel::ImageReplaced() {
  UpdateAnimation();
  imageReplacedSignal_->Emit(nullptr);
}

void TKxCustomImagePanel::UpdateAnimation() {
  // A hidden panel starts no animation; ShowingChanged calls this again once it is visible and has
  // no timer.
  if (!image_ || !Visible()) return;
  TKxImage* img = image_->Image();
  if (!img || img->IsEmpty() || !img->IsAnimated()) {
    // A null pointer means that no animation runs, which ShowingChanged relies on, so deleting and
    // clearing go together.
    delete animationTimer_;
    animationTimer_ = nullptr;
    return;
  }
  if (!animationTimer_) {
    // The timer has no owner, so this class must delete it: here when the animation ends, or in
    // the destructor.
    animationTimer_ = new TTimer(nullptr);
    animationTimer_->OnTimer = [this](TObject*) { AnimationTick(); };
  }
  // A rate of 25 ticks a second gives 40 ms; a rate of 0 or below counts as 1 and gives 1000 ms.
  animationTimer_->SetInterval(static_cast<uint32_t>(1000 / std::max(1, img->TickRate())));
  animationTimer_->SetEnabled(true);
}

void TKxCustomImagePanel::AnimationTick() {
  TKxImage* img = image_->Image();
  if (!img || img->IsEmpty()) return;
  img->AnimateStep();
  Invalidate();
}

void TKxCustomImagePanel::ShowingChanged() {
  TKxCustomPanel::ShowingChanged();
  if (Visible() && !animationTimer_) UpdateAnimation();
}

// ---- property record

void TKxCustomImagePanel::SaveProperties(TObjMaker& maker) {
  TKxCustomPanel::SaveProperties(maker);
  // SaveFlags chooses which parts go into the record, and a container that answers null writes no
  // key. LoadProperties tests the same flags, so a part that is not saved is not read either.
  if (SaveFlags & ipSaveText)
    if (PCell cell = text_->SaveToRecord()) TComponentSaver::StoreValue(maker, "Text", cell);
  if (SaveFlags & ipSaveImage)
    if (PCell cell = image_->SaveToRecord()) TComponentSaver::StoreValue(maker, "Image", cell);
}

void TKxCustomImagePanel::LoadProperties(TObjMaker& maker) {
  if (SaveFlags & ipSaveText)
    if (const TCell* cell = FindContainerRecord(maker, "Text")) text_->LoadFromRecord(cell);
  if (SaveFlags & ipSaveImage)
    if (const TCell* cell = FindContainerRecord(maker, "Image")) {
      image_->LoadFromRecord(cell);
      // The loaded picture may be animated or of another size, so the timer and then the layout
      // are brought up to date.
      ImageReplaced();
      ContentChanged(true);
    }
  TKxCustomPanel::LoadProperties(maker);
}

// ---- in-place editing

bool TKxCustomImagePanel::Editing() const { return text_->IsEditing() || CaptionEditorOpen(); }

bool TKxCustomImagePanel::BeginTextEdit(uint8_t mode) {
  if (editGuard_) return false;
  // OnBeforeEdit and the focus change can run code that asks for an edit again; the flag refuses
  // the nested call. The guard clears it on every way out, exceptions included.
  editGuard_ = true;
  struct TGuard {
    bool& flag;
    ~TGuard() { flag = false; }
  } guard{editGuard_};
  if (Editing() || !(Options() & kpoFocusable)) return false;
  if (OnBeforeEdit) OnBeforeEdit(this);
  if (mode == emCaret) {
    // Focus is taken before the edit begins, because FocusChanged accepts a running edit when the
    // panel is not focused.
    if (!Focused() && CanFocus()) SetFocus();
    TTextOwnerInfo& info = text_->GetOwnerInfo();
    info.Canvas = &Canvas();
    info.Window = this;
    // The rectangle is computed when the text asks for it, so it follows the layout during the
    // edit.
    info.OnGetRect = [this](TObject*, TRect& r) {
      UpdateCells();
      r = textCell_;
    };
    text_->BeginEdit();
    if (SelectAllOnEdit) text_->SelectAll();
  } else if (mode == emCaptionEditor) {
    if (!StartCaptionEditor()) return false;
  } else {
    return false;
  }
  // Reached only when an edit has really opened; every refusal returns earlier without this event.
  EditStarted();
  return true;
}

bool TKxCustomImagePanel::StartCaptionEditor() {
  // The qualifier is needed because the method of the same name hides the free function.
  TKxCaptionEditor* editor = kx::StartCaptionEditor(this, nullptr);
  editor->OnChange = [this](TObject*) { TextChanged(0); };
  return true;
}

bool TKxCustomImagePanel::CaptionEditorOpen() const {
  const TKxCaptionEditor* editor = LiveCaptionEditor();
  return editor && editor->Target() == this;
}

void TKxCustomImagePanel::PostCharToCaptionEditor(char ch) {
  // A char can be signed, so a letter such as 0xE0 would become -32 and be sign-extended in the
  // message parameter; the cast keeps it 224.
  if (TKxCaptionEditor* editor = LiveCaptionEditor()) editor->Perform(WM_CHAR, static_cast<unsigned char>(ch));
}

void TKxCustomImagePanel::DblClick(const TKxClickRecord& click) {
  TKxCustomPanel::DblClick(click);
  if (EditAllowed()) BeginTextEdit(EditMode);
}

void TKxCustomImagePanel::KeyPress(char& key) {
  TKxCustomPanel::KeyPress(key);
  // Control characters such as Backspace (8) and Escape (27) do not start an edit. Without the
  // cast, letters from 128 up could be negative and be refused as well.
  if (!EditAllowed() || static_cast<unsigned char>(key) <= 31) return;
  // In caret mode the edit is now running, so the WM_CHAR performed below comes back through
  // WndProc and is handed to the text.
  if (!BeginTextEdit(EditMode)) return;
  // The typed character becomes the first one of the edit. It is handled at once: posted, it would come
  // after the characters typed behind it that are already queued ("xyz" came out as "yzx").
  if (EditMode == emCaret) Perform(WM_CHAR, static_cast<unsigned char>(key));
  else PostCharToCaptionEditor(key);
  key = 0;
}

void TKxCustomImagePanel::KeyDown(uint16_t& key, TShiftState shift) {
  if (key == VK_RETURN && (shift & (ssShift | ssCtrl | ssAlt)) == 0 && EditAllowed() && !Editing()) {
    // The Enter that starts the edit is not typed into it.
    text_->SwallowChar = '\r';
    // The swallow mark is set before the edit opens and removed when it does not, or a later Enter
    // would be lost.
    if (BeginTextEdit(EditMode)) key = 0;
    else text_->SwallowChar = 0;
  }
  TKxCustomPanel::KeyDown(key, shift);
}

void TKxCustomImagePanel::FocusChanged() {
  TKxCustomPanel::FocusChanged();
  // Losing the focus keeps what was typed. A panel being destroyed leaves the edit alone.
  if (!IsDestroying() && text_->IsEditing() && !Focused()) text_->AcceptEdit();
}

void TKxCustomImagePanel::WndProc(TMessage& m) {
  // The null test covers messages that arrive while the destructor is releasing the containers.
  if (text_ && text_->IsEditing()) {
    if (m.Msg == CM_CHILDKEY) {
      // Arrows move the caret instead of the focus.
      const bool multiline = text_->TextStyle() & tsMultiline;
      // Up and Down belong to the caret only in multiline text; in a single line they go on to the
      // inherited handling.
      if (m.WParam == VK_LEFT || m.WParam == VK_RIGHT || (multiline && (m.WParam == VK_UP || m.WParam == VK_DOWN))) {
        m.Result = 0;
        return;
      }
    } else {
      // The result is cleared first so that a nonzero value can only mean that the edit consumed
      // the message; otherwise the panel handles it as usual.
      m.Result = 0;
      HandleEditMessage(m);
      if (m.Result != 0) return;
    }
  }
  TKxCustomPanel::WndProc(m);
}

// ---- TKxImagePanel

void TKxImagePanel::DefineProperties(TPropertyBuilder<TKxImagePanel>& p) {
  using T = TKxImagePanel;
  p.Unsupported("PopupMenu", TPropKind::Class);
  // Stored numbers are limited before the cast, so a value outside the range becomes the nearest
  // valid style instead of an undefined one.
  p.Integer("Frame", &T::Frame, [](T& o, int64_t v) { o.SetFrame(static_cast<TFrameStyle>(std::clamp<int64_t>(v, 0, fsSunken))); });
  p.Integer("FrameColor1", &T::FrameColor1, [](T& o, int64_t v) { o.SetFrameColor1(static_cast<TColor>(v)); });
  p.Integer("FrameColor2", &T::FrameColor2, [](T& o, int64_t v) { o.SetFrameColor2(static_cast<TColor>(v)); });
  p.Integer("FrameWidth", &T::FrameWidth, [](T& o, int64_t v) { o.SetFrameWidth(static_cast<int>(std::clamp<int64_t>(v, 0, 4096))); });
  // Bits outside the four sides are masked off.
  p.Set("Sides", {"fsLeft", "fsTop", "fsRight", "fsBottom"}, &T::Sides,
        [](T& o, int64_t v) { o.SetSides(static_cast<TSkinBoxSides>(v & fsAllSides)); });
  p.Enumeration("TextAlign", {"itaLeft", "itaTop", "itaRight", "itaBottom"}, &T::TextAlign,
                [](T& o, int64_t v) { o.SetTextAlign(static_cast<TIPTextAlign>(std::clamp<int64_t>(v, 0, 3))); },
                int64_t{itaRight});
  // The container is handed out for changes in place, hence the const_cast; there is no setter to
  // replace it.
  p.Object<TKxImageContainer>("Image", [](const T& o) { return const_cast<TKxImageContainer*>(&o.Image()); }, nullptr);
  p.Object<TKxTextContainer>("Text", [](const T& o) { return const_cast<TKxTextContainer*>(&o.Text()); }, nullptr);
  p.Boolean("Transparent", &T::Transparent, [](T& o, bool v) { o.SetTransparent(v); }, false);
  p.Unsupported("OnMouseDown", TPropKind::Method);
  p.Unsupported("OnMouseMove", TPropKind::Method);
  p.Unsupported("OnMouseUp", TPropKind::Method);
  p.Object<TFont>("Font", [](const T& o) { return &const_cast<T&>(o).Font(); }, nullptr);
  p.Integer("Color", &T::Color, [](T& o, int64_t v) { o.SetColor(static_cast<TColor>(v)); });
}

TKxImagePanel* MakeCaptionLabel(platform::TComponent* owner, platform::TWinControl* parent, std::string_view text,
                                int32_t left, int32_t top, int32_t width, int32_t height) {
  auto* label = new TKxImagePanel(owner);
  label->SetParent(parent);
  label->SetOptions(label->Options() | kpoNoFrame);
  label->SetFrameWidth(0);
  label->Text().SetText(text);
  label->Text().SetTextStyle(tsVertAlignCenter | tsHorizAlignLeft);
  // A caption shows the background it stands on, not a white box that reads as a disabled edit.
  label->SetParentColor(true);
  // The bounds come last because setting the text and its style runs ContentChanged, which can
  // refit the panel; this way the caller's numbers are applied after that.
  label->SetBounds(left, top, width, height);
  return label;
}

}  // namespace kx
