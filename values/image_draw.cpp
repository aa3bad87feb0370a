// Drawing images onto a canvas of the window layer (the only part of the value model that needs it).
#include <algorithm>
#include <exception>

#include "foundation/sys_log.h"
#include "platform/ui/graphics.h"
#include "platform/ui/pixel_transfer.h"
#include "values/kx_image.h"

namespace kx {

namespace {

// Draws the image's parts into the scratch bitmap (W x H at its top left) and the scratch onto the
// canvas at `at`. `scaleAll` scales even a single part into its rectangle.
void DrawThroughScratch(TKxImage& image, platform::TCanvas& canvas, TPoint at, int32_t w, int32_t h, bool scaleAll) {
  if (w <= 0 || h <= 0) return;
  // A size no picture has (a damaged resource cell) is not drawn rather than given gigabytes.
  if (int64_t{w} * h * 4 > kMaxImagePixelBytes) {
    TSysLog::WriteFmtTo("ImageMan", "Draw: %dx%d", {w, h});
    return;
  }
  TImagePart& main = image.GetMainPart();
  const TKxBitmap* mainBitmap = main.SourceBitmap();
  const bool mainAlpha = mainBitmap && (mainBitmap->Flags & kImageAlpha) != 0;
  const bool fade = image.Adjustments()[kFadeItem].Value != 0;
  bool background = image.IsMulti() || mainAlpha || fade;
  if (scaleAll) background = background || main.IsEmpty();

  TScratchBitmap& scratch = ImageMan().GetScratchBitmap(w, h);
  if (background) platform::ReadCanvasPixels(canvas, at.X, at.Y, w, h, scratch.Pixels.data(), scratch.Stride());

  if (image.IsMulti() || scaleAll) {
    for (int32_t i = 0; i < image.GetPartCount(); ++i) {
      TImagePart& part = image.GetPart(i);
      if (part.IsEmpty()) continue;
      // Pixel rectangle from thousandths, each side truncated towards zero (formed wide: the
      // thousandths of a damaged cell can be anything).
      const auto scale = [](int32_t t, int32_t size) { return static_cast<int32_t>(int64_t{t} * size / 1000); };
      const TRect r{scale(part.Rect.Left, w), scale(part.Rect.Top, h), scale(part.Rect.Right, w),
                    scale(part.Rect.Bottom, h)};
      part.Params[kSizeItem] = {std::max(0, r.Width()), std::max(0, r.Height())};
      image.BlendInto(part.GetBitmap(), scratch.Pixels.data(), scratch.Stride(), w, h, r.Left, r.Top);
    }
  } else {
    main.Params[kSizeItem] = {0, 0};
    image.BlendInto(main.GetBitmap(), scratch.Pixels.data(), scratch.Stride(), w, h, 0, 0);
  }
  platform::WriteCanvasPixels(canvas, at.X, at.Y, w, h, scratch.Pixels.data(), scratch.Stride());
}

void LogDrawError(const char* what) { TSysLog::WriteFmtTo("ImageMan", "Draw: %s", {what}); }

}  // namespace

void TKxImage::Draw(platform::TCanvas& canvas, TPoint point) {
  if (IsEmpty()) return;
  try {
    const TSize size = GetSize();
    DrawThroughScratch(*this, canvas, point, size.cx, size.cy, false);
  } catch (const std::exception& e) {
    LogDrawError(e.what());  // drawing never raises: the image is left undrawn
  }
}

void TKxImage::DrawInRect(platform::TCanvas& canvas, const TRect& rect) {
  if (IsEmpty()) return;
  try {
    DrawThroughScratch(*this, canvas, rect.TopLeft(), rect.Width(), rect.Height(), true);
  } catch (const std::exception& e) {
    LogDrawError(e.what());
  }
}

}  // namespace kx
