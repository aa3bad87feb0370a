// The group box (caption room, width for the caption, frame and caption painting) and the caption panel.
#include "controls/group_box.h"

#include <algorithm>

#include "controls/kx_form.h"
#include "controls/layout.h"
#include "controls/scroll_panel.h"

namespace kx {

using namespace platform;

// =============================================================================================
// TKxGroupBox

TKxGroupBox::TKxGroupBox(TComponent* owner) : TKxCustomPanel(owner), caption_(std::make_unique<TKxTextContainer>()) {
  caption_->SetBorders({4, 0, 4, 0});
  // The caption draws with the box's font; the box keeps hearing of the font's changes too.
  TFont& font = Font();
  // The font has a single OnChange slot, so it is read before and after SetFont and both handlers
  // are chained. The caption's runs first, so the box's handler finds the caption already told of
  // the change.
  auto boxHandler = font.OnChange;
  caption_->SetFont(&font);
  auto captionHandler = font.OnChange;
  font.OnChange = [boxHandler, captionHandler] {
    if (captionHandler) captionHandler();
    if (boxHandler) boxHandler();
  };
  // Realign is needed besides the repaint because the content rectangle depends on the caption's
  // size.
  caption_->OnChange = [this](TObject*) {
    Realign();
    Invalidate();
  };
  SetSkinType(kGroupBoxSkin);
  SetFrameColor1(0x808080);
  DoubleBuffered = true;
  SetHeightSizing(kSizingContent);
}

// The caption is destroyed after this body, so its handler is cut first and cannot call into a box
// that is going away.
TKxGroupBox::~TKxGroupBox() { caption_->OnChange = nullptr; }

void TKxGroupBox::SetLightLook(bool light) { SetSkinType(light ? kLightGroupBoxSkin : kGroupBoxSkin); }

TSize TKxGroupBox::CaptionSize() {
  // Measuring needs a canvas, so before the window handle exists a non-empty caption also counts
  // as 0 by 0.
  if (caption_->IsEmpty() || !HandleAllocated()) return {};
  TSize size;
  caption_->MeasureFor(Canvas(), GetClientRect(), size);
  return size;
}

// Writes the caption size into the skin on every call, so callers run it just before they ask the
// skin for geometry or painting. The answer is null when the current skin is not a group box skin.
TCustomGroupBoxSkin* TKxGroupBox::PreparedSkin() {
  auto* skin = dynamic_cast<TCustomGroupBoxSkin*>(&GetSkin());
  if (skin) {
    const TSize caption = CaptionSize();
    skin->CaptionWidth = caption.cx;
    skin->CaptionHeight = caption.cy;
  }
  return skin;
}

TRect TKxGroupBox::GetContentRect() {
  // Called for its effect on the skin alone; the inherited calculation then sees the current
  // caption size.
  PreparedSkin();
  return TKxCustomPanel::GetContentRect();
}

TSize TKxGroupBox::GetContentSize() {
  TSize size = TKxCustomPanel::GetContentSize();
  if (caption_->IsEmpty()) return size;
  TCustomGroupBoxSkin* skin = PreparedSkin();
  const int indent = skin ? skin->CaptionOffset : 0;
  // The caption needs its indent on both sides, measured over the whole box, while this size
  // excludes the frame. With a caption of 60, an indent of 8 and a frame extent of 4 the content
  // is at least 60 + 16 - 4 = 72 wide.
  size.cx = std::max<int>(size.cx, CaptionSize().cx + 2 * indent - GetFrameExtent().cx);
  return size;
}

void TKxGroupBox::PaintFrame() {
  // Must come before the inherited painting, which needs the caption size to leave the gap.
  TCustomGroupBoxSkin* skin = PreparedSkin();
  TKxCustomPanel::PaintFrame();  // the frame in the first frame colour, broken for the caption
  if (!skin || caption_->IsEmpty() || Transparent() || (Options() & kpoNoFrame)) return;
  TRect captionRect;
  skin->GetCaptionRect(GetClientRect(), captionRect);
  caption_->Draw(Canvas(), captionRect);
}

// =============================================================================================
// TKxCaptionPanel

TKxCaptionPanel::TKxCaptionPanel(TComponent* owner) : TKxCustomPanel(owner) {
  // Made while the panel is still its own client container, so the column belongs to the panel.
  TKxLayout* column = TKxLayout::CreateIn(this, true, lmColumn);
  column->SetMargin(0);
  column->SetSpacing(0);
  header_ = new TKxFormHeader(this);
  header_->MovesParent = false;
  header_->CloseButton()->Hide();
  TKxHeaderTextContainer* line = header_->AddCaptionLine();
  line->Font()->SetStyle(fsBold);
  line->SetTextStyle(tsVertAlignCenter | tsEllipsis);
  header_->SetHeightSizing(kSizingContent);
  header_->SetParent(this);
  column->AddItem(header_);
  client_ = new TKxClientPanel(this);
  client_->SetFrameWidth(0);
  client_->SetParent(this);
  column->AddItem(client_);
  column->EndUpdate(1);
}

TKxTextContainer* TKxCaptionPanel::GetCaption() {
  return header_->GetCaptionLineCount() > 0 ? header_->GetCaptionLine(0) : nullptr;
}

// Until the constructor has made client_, children go to the panel itself; that is how the header
// gets its place.
TWinControl* TKxCaptionPanel::GetClientContainer() { return client_ ? static_cast<TWinControl*>(client_) : this; }

void TKxCaptionPanel::StateChanged(uint8_t changed) {
  TKxCustomPanel::StateChanged(changed);
  // Only the ssActive bit is copied; the header's other state bits stay its own.
  if ((changed & ssActive) && header_)
    header_->SetState((State() & ssActive) ? header_->State() | ssActive : header_->State() & ~ssActive);
}

}  // namespace kx
