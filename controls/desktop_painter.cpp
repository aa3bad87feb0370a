/*
 * Paints a desktop background from two colors and an optional picture, and saves and loads these
 * settings as cells. The first Paint renders everything into a screen-sized bitmap, and later ones
 * copy from it. A setter that changes something goes through Changed, which emits the signal and
 * drops the bitmap, so the next Paint renders again.
 */
#include "controls/desktop_painter.h"

#include <algorithm>
#include <cmath>

#include "controls/image_draw.h"
#include "controls/skins.h"
#include "foundation/cells.h"
#include "foundation/obj_maker.h"
#include "platform/ui/application.h"

namespace kx {

using platform::TBitmap;
using platform::TCanvas;
using platform::TColor;
using platform::Rect;

TDesktopPainterCustom::TDesktopPainterCustom() : signal_(std::make_unique<TSignal>(nullptr)) {}

TDesktopPainterCustom::~TDesktopPainterCustom() = default;

void TDesktopPainterCustom::Changed() { signal_->Emit(nullptr); }

void TDesktopPainterCustom::LoadFromCell(const TCell* cell) {
  // A null cell leaves the current settings as they are.
  if (!cell) return;
  TObjMaker maker(const_cast<PCell>(cell), false);
  TComponentSaver saver(&maker);
  LoadProperties(saver);
}

PCell TDesktopPainterCustom::SaveToCell() {
  TObjMaker maker;
  TComponentSaver saver(&maker);
  SaveProperties(saver);
  return maker.ExtractObject(true);
}

TDesktopPainterImage::~TDesktopPainterImage() = default;

void TDesktopPainterImage::Changed() {
  TDesktopPainterCustom::Changed();
  // Rendering is put off until the next Paint, so several setters in a row cost one Prepare.
  bitmap_.reset();
}

void TDesktopPainterImage::SetColor1(TColor c) {
  if (color1_ == c) return;
  color1_ = c;
  Changed();
}

void TDesktopPainterImage::SetColor2(TColor c) {
  if (color2_ == c) return;
  color2_ = c;
  Changed();
}

// Takes ownership; null removes the picture. Unlike the other setters it does not compare, so each
// call counts as a change.
void TDesktopPainterImage::SetImage(std::unique_ptr<TKxImage> image) {
  image_ = std::move(image);
  Changed();
}

void TDesktopPainterImage::SetPictureMode(uint8_t mode) {
  if (mode_ == mode) return;
  mode_ = mode;
  Changed();
}

void TDesktopPainterImage::SaveProperties(TComponentSaver& saver) {
  saver.SetValue("Color1", MakeIntCell(static_cast<int32_t>(color1_)));
  saver.SetValue("Color2", MakeIntCell(static_cast<int32_t>(color2_)));
  if (image_) saver.SetValue("Image", image_->SaveToCell());
}

void TDesktopPainterImage::LoadProperties(TComponentSaver& saver) {
  if (const TCell* c = saver.GetValue("Color1")) color1_ = static_cast<TColor>(ReadIntCell(c));
  if (const TCell* c = saver.GetValue("Color2")) color2_ = static_cast<TColor>(ReadIntCell(c));
  // The fields are set directly here, so the bitmap is dropped by hand. A missing color keeps its
  // present value, but a missing picture clears the old one.
  image_.reset();
  bitmap_.reset();
  if (const TCell* c = saver.GetValue("Image")) {
    auto image = std::make_unique<TKxImage>();
    image->LoadFromCell(c);
    image_ = std::move(image);
  }
}

void TDesktopPainterImage::Assign(const TDesktopPainterCustom* source) {
  auto* other = dynamic_cast<const TDesktopPainterImage*>(source);
  // A null source or another kind of painter changes nothing.
  if (!other) return;
  SetColor1(other->color1_);
  SetColor2(other->color2_);
  std::unique_ptr<TKxImage> copy;
  if (other->image_) {
    copy = std::make_unique<TKxImage>();
    // The picture is copied by saving it to a cell and loading that into a new image, so the two
    // painters share nothing. The temporary cell is freed here.
    PCell cell = other->image_->SaveToCell();
    copy->LoadFromCell(cell);
    FreeCell(cell);
  }
  SetImage(std::move(copy));
}

void TDesktopPainterImage::Prepare() {
  const int w = platform::GetSystemMetrics(platform::SM_CXSCREEN), h = platform::GetSystemMetrics(platform::SM_CYSCREEN);
  bitmap_ = std::make_unique<TBitmap>();
  bitmap_->SetSize(w, h);
  ++prepareCount_;
  TCanvas& c = bitmap_->Canvas();
  const TRect all = Rect(0, 0, w, h);
  // Equal colors need only a plain fill.
  if (color1_ == color2_) {
    c.Brush().SetStyle(platform::bsSolid);
    c.Brush().SetColor(color1_);
    c.FillRect(all);
  } else {
    FillVerticalGradient(c, all, color1_, color2_);
  }
  if (!image_ || image_->IsEmpty()) return;
  if (mode_ == pmStretch) {
    DrawImageInRect(*image_, c, all);
    return;
  }
  // Any other mode shows the background without the picture.
  if (mode_ != pmFit && mode_ != pmCover) return;
  const TSize size = image_->GetSize();
  // Guards the divisions below against a zero size.
  if (size.cx <= 0 || size.cy <= 0) return;
  const double fx = static_cast<double>(w) / size.cx, fy = static_cast<double>(h) / size.cy;
  // The smaller factor keeps the whole picture on screen, the larger leaves no gap. For 800x600 on
  // 1920x1080 the factors are 2.4 and 1.8: pmFit gives 1440x1080, pmCover 1920x1440 with the
  // lowest 360 rows cut off.
  const double f = mode_ == pmFit ? std::min(fx, fy) : std::max(fx, fy);
  const int sw = static_cast<int>(std::lround(size.cx * f)), sh = static_cast<int>(std::lround(size.cy * f));
  DrawImageInRect(*image_, c, Rect(0, 0, sw, sh));
}

void TDesktopPainterImage::Paint(TCanvas& canvas, const TRect& rect) {
  if (!bitmap_) Prepare();
  // Copied unscaled from the bitmap's top left corner. A larger rectangle is painted only as far
  // as the bitmap reaches, and an empty or inverted one not at all.
  const int w = std::max(0, std::min(rect.Width(), bitmap_->Width()));
  const int h = std::max(0, std::min(rect.Height(), bitmap_->Height()));
  if (w == 0 || h == 0) return;
  canvas.CopyRect(Rect(rect.Left, rect.Top, rect.Left + w, rect.Top + h), bitmap_->Canvas(), Rect(0, 0, w, h));
}

}  // namespace kx
