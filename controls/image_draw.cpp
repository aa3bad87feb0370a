#include "controls/image_draw.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "foundation/sys_log.h"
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

  // What goes where: each part's bitmap at its pixel rectangle's top left.
  struct TPlaced {
    const TKxBitmap* Bitmap;
    int32_t X, Y;
  };
  std::vector<TPlaced> placed;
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
      placed.push_back({part.GetBitmap(), r.Left, r.Top});
    }
  } else {
    main.Params[kSizeItem] = {0, 0};
    placed.push_back({main.GetBitmap(), 0, 0});
  }
  // A single opaque part that leaves some of the area uncovered (no bitmap below 2 x 2, a rectangle
  // short of the whole area) takes the canvas's pixels there, not what an earlier image left in the
  // shared scratch bitmap.
  if (!background) {
    const TPlaced& p = placed.front();
    const TKxBitmap* b = p.Bitmap;
    const bool covers = b && b->HasPixels() && b->CurrentFrame >= 0 && b->CurrentFrame < b->FrameCount &&
                        p.X <= 0 && p.Y <= 0 && int64_t{p.X} + b->Width >= w && int64_t{p.Y} + b->Height >= h;
    background = !covers;
  }

  TScratchBitmap& scratch = ImageMan().GetScratchBitmap(w, h);
  if (background) platform::ReadCanvasPixels(canvas, at.X, at.Y, w, h, scratch.Pixels.data(), scratch.Stride());
  for (const TPlaced& p : placed)
    image.BlendInto(p.Bitmap, scratch.Pixels.data(), scratch.Stride(), w, h, p.X, p.Y);
  platform::WriteCanvasPixels(canvas, at.X, at.Y, w, h, scratch.Pixels.data(), scratch.Stride());
}

void LogDrawError(const char* what) { TSysLog::WriteFmtTo("ImageMan", "Draw: %s", {what}); }

}  // namespace

void DrawImage(TKxImage& image, platform::TCanvas& canvas, TPoint point) {
  if (image.IsEmpty()) return;
  try {
    const TSize size = image.GetSize();
    DrawThroughScratch(image, canvas, point, size.cx, size.cy, false);
  } catch (const std::exception& e) {
    LogDrawError(e.what());  // drawing never raises: the image is left undrawn
  }
}

void DrawImageInRect(TKxImage& image, platform::TCanvas& canvas, const TRect& rect) {
  if (image.IsEmpty()) return;
  try {
    DrawThroughScratch(image, canvas, rect.TopLeft(), rect.Width(), rect.Height(), true);
  } catch (const std::exception& e) {
    LogDrawError(e.what());
  }
}

}  // namespace kx
