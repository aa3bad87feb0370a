/*
 * Draws report labels and bands at the page's zoom and saves and loads what they add to the item's
 * record. A label keeps borders in 0.1 mm and its font size in points; Paint and GetContentSize
 * convert them to pixels between BeginZoomedText and EndZoomedText, and the size measured is
 * converted back to 0.1 mm. While adjusting_ is set, change notices from the text and image
 * containers are ignored, so this temporary scaling does not count as an edit. A band draws only
 * its design caption and dotted lines over the base item.
 */
#include "reports/report_label.h"

#include <algorithm>

#include "controls/caption_editor.h"
#include "foundation/errors.h"
#include "platform/ui/desktop_look.h"
#include "platform/ui/messages.h"
#include "reports/report_page.h"
#include "reports/report_scale.h"
#include "values/component_saver.h"

namespace kx {

using namespace platform;

namespace {

// The label's font: Arial 10 black.
std::unique_ptr<TFont> MakeReportLabelFont() {
  auto font = std::make_unique<TFont>();
  font->SetName("Arial");
  font->SetSize(10);
  font->SetColor(clBlack);
  return font;
}

}  // namespace

// ---- TKxCustomReportLabel

TKxCustomReportLabel::TKxCustomReportLabel()
    : image_(std::make_unique<TKxImageContainer>()), text_(std::make_unique<TKxTextContainer>()) {
  image_->SetStyle(isStretch | isProportional);
  text_->SetOwnedFont(MakeReportLabelFont());
  text_->SetTextStyle(tsVertAlignCenter | tsHorizAlignCenter);
  text_->SetBorders({10, 0, 10, 0});
  // Cleared after the defaults are applied, so a label whose text is empty and untouched writes no
  // "Text" key.
  text_->ModifyFlags = 0;
  fontSize_ = text_->Font()->Size();
  // Attached after the defaults are set, so construction triggers neither ContainerChanged nor a
  // repaint.
  text_->OnChange = [this](TObject*) { ContainerChanged(); };
  image_->OnChange = [this](TObject*) {
    if (!adjusting_) Invalidate();
  };
  SetDefaultBounds({0, 0, 250, 50});
  SetDefaultFrameWidth(0);
  SetDefaultTransparent(true);
}

TKxCustomReportLabel::~TKxCustomReportLabel() {
  // The handlers capture this, and the containers are destroyed only after this body; detaching
  // them keeps a late notice from reaching a partly destroyed label.
  text_->OnChange = nullptr;
  image_->OnChange = nullptr;
}

void TKxCustomReportLabel::ContainerChanged() {
  if (adjusting_) return;
  if (text_->Font()) fontSize_ = text_->Font()->Size();
  TextChanged();
  Invalidate();
}

void TKxCustomReportLabel::SetImagePosition(uint8_t position) {
  if (imagePosition_ == position) return;
  imagePosition_ = position;
  Invalidate();
}

void TKxCustomReportLabel::SaveProperties(TObjMaker& maker) {
  TKxReportItem::SaveProperties(maker);
  TComponentSaver saver(&maker);
  if (!text_->IsEmpty() || text_->ModifyFlags != 0)
    if (PCell cell = text_->SaveToRecord()) saver.SetValue("Text", cell);
  if (!image_->IsEmpty() && image_->ModifiedParts != 0)
    if (PCell cell = image_->SaveToRecord()) saver.SetValue("Image", cell);
}

void TKxCustomReportLabel::LoadProperties(TObjMaker& maker) {
  // A missing key leaves its container unchanged. The item's keys come last, so a bad value among
  // them raises when the containers are already loaded.
  if (const TCell* c = FindContainerRecord(maker, "Text")) text_->LoadFromRecord(c);
  if (const TCell* c = FindContainerRecord(maker, "Image")) image_->LoadFromRecord(c);
  TKxReportItem::LoadProperties(maker);
}

int32_t TKxCustomReportLabel::FontPixelsPerInch() {
  // With a base scale of 0.378 pixels per 0.1 mm, zoom 1 gives 0.378 x 254.04157 = 96 and zoom 2
  // gives 192. The lower bound of 1 keeps a tiny zoom from rounding to 0.
  return std::clamp(RoundHalfEven(ZoomFactor() * BaseScaleY() * kReportFontInchFactor), 1, kMaxFontPixelsPerInch);
}

void TKxCustomReportLabel::BeginZoomedText() {
  // Must precede the font and border changes: otherwise ContainerChanged would run for them,
  // calling TextChanged and invalidating in the middle of a paint.
  adjusting_ = true;
  if (TFont* font = text_->Font()) {
    font->SetPixelsPerInch(FontPixelsPerInch());
    font->SetSize(fontSize_);
  }
  savedBorders_ = text_->Borders();
  // The X scale serves all four borders, top and bottom included. At 0.4 pixels per unit, a border
  // of 10 becomes 4.
  const double k = BaseScaleX() * ZoomFactor();
  const TRect& b = savedBorders_;
  text_->SetBorders({RoundHalfEven(k * b.Left), RoundHalfEven(k * b.Top), RoundHalfEven(k * b.Right),
                     RoundHalfEven(k * b.Bottom)});
}

void TKxCustomReportLabel::EndZoomedText() {
  // Only the borders go back; the font keeps the zoomed pixels per inch until the next
  // BeginZoomedText. The flag is dropped last so that this restore is ignored too.
  text_->SetBorders(savedBorders_);
  adjusting_ = false;
}

void TKxCustomReportLabel::SplitRect(const TRect& r, TRect& imageRect, TRect& textRect) {
  imageRect = textRect = r;
  // With only one of the two present, it gets the whole rectangle.
  if (image_->IsEmpty() || text_->IsEmpty()) return;
  if (imagePosition_ != ripLeft && imagePosition_ != ripRight) return;
  // The image is never wider than the rectangle, and the inner max keeps the clamp's upper limit
  // from falling below 0. For a rectangle from 0 to 200 and w = 50, left gives image 0..50 and
  // text 50..200; right gives text 0..150 and image 150..200.
  const int32_t w = std::clamp(image_->GetSize(0, r.Height()).cx, 0, std::max(r.Width(), 0));
  if (imagePosition_ == ripLeft) {
    imageRect.Right = r.Left + w;
    textRect.Left = r.Left + w;
  } else {
    imageRect.Left = r.Right - w;
    textRect.Right = r.Right - w;
  }
}

void TKxCustomReportLabel::Paint(TCanvas& canvas) {
  TKxReportItem::Paint(canvas);
  TRect imageRect, textRect;
  SplitRect(ClientRect(), imageRect, textRect);
  if (!text_->IsEmpty()) {
    BeginZoomedText();
    try {
      // A clear brush lets the background painted by the base show behind the text. The image is
      // drawn later, so in a shared rectangle it lies over the text.
      canvas.Brush().SetStyle(bsClear);
      text_->Draw(canvas, textRect);
      canvas.Brush().SetStyle(bsSolid);
    } catch (...) {
      // Without this, a failed draw would leave pixel values in the borders and adjusting_ set,
      // and later edits would go unnoticed.
      EndZoomedText();
      throw;
    }
    EndZoomedText();
  }
  if (!image_->IsEmpty()) {
    adjusting_ = true;
    const int32_t border = image_->Border(), ppi = image_->PixelsPerInch();
    image_->SetBorder(RoundHalfEven(BaseScaleX() * border * ZoomFactor()));
    image_->SetPixelsPerInch(FontPixelsPerInch());
    image_->Draw(canvas, imageRect);
    image_->SetBorder(border);
    image_->SetPixelsPerInch(ppi);
    image_->ModifiedParts &= static_cast<uint8_t>(~mpBorder);
    adjusting_ = false;
  }
}

TSize TKxCustomReportLabel::GetContentSize() {
  const TSize base = TKxReportItem::GetContentSize();
  TSize textSize{0, 0}, imageSize{0, 0};
  TKxReportPageCustom* page = GetPage();
  // Without a page the text is not measured and adds nothing to the size.
  if (!text_->IsEmpty() && page) {
    const double sx = ZoomFactor() * BaseScaleX(), sy = ZoomFactor() * BaseScaleY();
    const TRect bounds = BoundsRect();
    const TRect pixels{0, 0, RoundHalfEven(bounds.Width() * sx), RoundHalfEven(bounds.Height() * sy)};
    BeginZoomedText();
    TSize measured{0, 0};
    try {
      // Supplies a canvas to measure on, so no paint has to be in progress.
      TBitmap scratch(1, 1);
      text_->MeasureFor(scratch.Canvas(), pixels, measured);
    } catch (...) {
      EndZoomedText();
      throw;
    }
    EndZoomedText();
    // Back to 0.1 mm: 60 pixels at 0.4 pixels per unit become 150.
    textSize = {RoundHalfEven(measured.cx / sx), RoundHalfEven(measured.cy / sy)};
  }
  if (!image_->IsEmpty()) {
    if (imagePosition_ == ripShared) imageSize = {Width(), Height()};
    else if (imagePosition_ == ripLeft || imagePosition_ == ripRight)
      imageSize = {image_->GetSize(0, Height()).cx, Height()};
  }
  // Side by side, widths add and the greatest height wins: text 180 x 40 beside an image 60 x 50
  // gives 240 x 50 when the base height is smaller.
  switch (imagePosition_) {
    case ripLeft:
    case ripRight:
      return {std::max(base.cx, textSize.cx + imageSize.cx), std::max({base.cy, textSize.cy, imageSize.cy})};
    case ripAbove:
    case ripBelow:
      return {std::max({base.cx, textSize.cx, imageSize.cx}), std::max(base.cy, textSize.cy + imageSize.cy)};
    default:
      return {std::max({base.cx, textSize.cx, imageSize.cx}), std::max({base.cy, textSize.cy, imageSize.cy})};
  }
}

void TKxCustomReportLabel::EditCaption() {
  TKxReportPageCustom* page = GetPage();
  // The editor is placed in screen coordinates derived from the page's client panel, so the page
  // needs a window.
  if (!page || !page->HandleAllocated()) return;
  TKxCustomPanel& client = page->ClientPanel();
  TKxCaptionEditor* editor = StartCaptionEditor(&client, text_.get());
  editor->SetFrameWidth(1);
  editor->SetBoundsRect(client.ClientToScreen(ClientRect()));
}

// ---- TKxReportLabel

TKxReportLabel::TKxReportLabel() {
  SetText(kReportLabelCaption);
  TextContainer().ModifyFlags = 0;
}

void TKxReportLabel::KeyDown(uint16_t& key, TShiftState shift) {
  TKxCustomReportLabel::KeyDown(key, shift);
  // Tested after the base has handled the key, which it may change through the reference.
  if (key != VK_RETURN || !EditOnEnter) return;
  EditCaption();
  // The Enter that starts the edit is not typed into it.
  if (TKxCaptionEditor* editor = LiveCaptionEditor()) editor->Text().SwallowChar = '\r';
  key = 0;
}

// ---- TKxReportPanel

TKxReportPanel::TKxReportPanel() {
  SetDefaultFrameWidth(0);
  SetDefaultTransparent(true);
}

void TKxReportPanel::SetPanelType(uint8_t type) {
  if (type > rptFirstFooter) RaiseKxError(std::string(kPanelBadPropertyValue) + "PanelType");
  if (panelType_ == type) return;
  panelType_ = type;
  RequestParentAlign();
  Invalidate();
}

void TKxReportPanel::SaveProperties(TObjMaker& maker) {
  TKxReportItem::SaveProperties(maker);
  TComponentSaver saver(&maker);
  if (HideFirstHeader) saver.SetValue("HideFirstHeader", MakeBoolCell(-1));
  if (HideLastFooter) saver.SetValue("HideLastFooter", MakeBoolCell(-1));
  saver.SetValue("PanelType", MakeIntCell(panelType_));
}

void TKxReportPanel::LoadProperties(TObjMaker& maker) {
  TKxReportItem::LoadProperties(maker);
  TComponentSaver saver(&maker);
  // The flags are written only when set, so an absent key keeps the band's current value instead
  // of clearing it.
  if (const TCell* c = saver.GetValue("HideFirstHeader")) HideFirstHeader = ReadBoolCell(c, false);
  if (const TCell* c = saver.GetValue("HideLastFooter")) HideLastFooter = ReadBoolCell(c, false);
  if (const TCell* c = saver.GetValue("PanelType")) {
    const int32_t v = ReadIntCell(c);
    // Checked before narrowing to a byte: 260 would otherwise become 4 and pass as rptMain.
    if (v < rptNone || v > rptFirstFooter) RaiseKxError(std::string(kPanelBadPropertyValue) + "PanelType");
    SetPanelType(static_cast<uint8_t>(v));
  }
}

void TKxReportPanel::Paint(TCanvas& canvas) {
  TKxReportItem::Paint(canvas);
  const TRect& r = ClientRect();
  if (ZoomFactor() >= 1.0 && !DesignCaption.empty()) {
    TFont font;
    font.SetName("Small Fonts");
    font.SetSize(7);
    // On a screen at twice the scale the band's name grows with the other texts of the screen.
    font.SetPixelsPerInch(ScreenPixelsPerInch());
    font.SetColor(clGray);
    canvas.SetFont(font);
    canvas.Brush().SetStyle(bsClear);
    const int32_t th = canvas.TextHeight(DesignCaption);
    // Centred vertically but at most 10 pixels down: with 12-pixel text, a 20-pixel band gives an
    // offset of 4 and a 100-pixel band gives 10.
    canvas.TextOut(r.Left + 10, r.Top + std::min((r.Height() - th) / 2, 10), DesignCaption);
    canvas.Brush().SetStyle(bsSolid);
  }
  if (DesignLines == 0) return;
  TPen& pen = canvas.Pen();
  // The canvas is shared with later drawing, so the pen is copied here and put back after the
  // lines.
  const TPen saved = pen;
  pen.SetColor(clBlack);
  pen.SetWidth(1);
  pen.SetStyle(psDot);
  pen.SetMode(pmCopy);
  auto line = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    canvas.MoveTo(x0, y0);
    canvas.LineTo(x1, y1);
  };
  if (DesignLines & fsLeft) line(r.Left, r.Top, r.Left, r.Bottom);
  if (DesignLines & fsTop) line(r.Left, r.Top, r.Right, r.Top);
  // Right and bottom lie just outside the rectangle, hence the -1: a band ending at 200 gets its
  // line at 199.
  if (DesignLines & fsRight) line(r.Right - 1, r.Top, r.Right - 1, r.Bottom);
  if (DesignLines & fsBottom) line(r.Left, r.Bottom - 1, r.Right, r.Bottom - 1);
  pen = saved;
}

}  // namespace kx
