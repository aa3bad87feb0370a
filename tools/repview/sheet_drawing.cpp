#include "tools/repview/sheet_drawing.h"

#include <algorithm>
#include <cmath>

#include "controls/containers.h"
#include "controls/text_container.h"
#include "foundation/cells.h"
#include "values/kx_bitmap.h"
#include "values/image_stores.h"
#include "values/kx_image.h"

namespace kx {
namespace {

// An image's pixels are made at the page image's resolution; larger than this it cannot be on a sheet.
constexpr int kMaxSheetImagePixels = 5000;
// The picture an image is drawn into has at most four times the pixels of the image's own pictures (two
// a side), or this many: the page canvas enlarges it over the rectangle, so a small picture stretched
// over a whole sheet costs what it holds, not what the sheet holds.
constexpr int64_t kMinSheetImageArea = 65536;

// The resolution the image is drawn at, in pixels an inch (the page image's 96 at most), and whether
// its pictures are all icons (enlarged keeping their edges, so enlarged further as blocks).
struct TImageResolution {
  int Ppi = platform::TPageCanvas::kPixelsPerInch;
  bool Icons = true;
};

TImageResolution ImageResolution(const TKxImageResource& resource, TSize px) {
  TImageResolution result;
  int64_t own = 0;
  for (const auto& part : resource.Parts) {
    TKxImageDescription d;
    if (!part.Image || !PeekImageDescription(part.Image.get(), d) || d.Pixels() == 0) continue;
    own += int64_t{d.Width} * d.Height;  // one frame is drawn; the reader bounded the sum
    result.Icons = result.Icons && d.Width <= kIconSideMax && d.Height <= kIconSideMax;
  }
  const double area = double(px.cx) * px.cy, budget = double(std::max(kMinSheetImageArea, 4 * own));
  if (area > budget)
    result.Ppi = std::max(1, static_cast<int>(platform::TPageCanvas::kPixelsPerInch * std::sqrt(budget / area)));
  return result;
}

void DrawListingImage(const TListingItem& item, platform::TPageCanvas& canvas) {
  if (item.Rect.IsEmpty()) return;
  const TSize px = platform::TPageCanvas::PixelSize(item.Rect);
  if (px.cx > kMaxSheetImagePixels || px.cy > kMaxSheetImagePixels)
    throw EListingError("line " + std::to_string(item.Line) + ": image: the rectangle is larger than any sheet");
  const auto* cell = reinterpret_cast<const TCell*>(item.ImageCell.data());
  std::unique_ptr<TKxImage> image;
  TImageResolution resolution;
  try {
    // Every part's picture is decoded once here, so a damaged one is reported instead of left undrawn.
    const TKxImageResource resource = ReadImageResourceCell(cell);
    for (const auto& part : resource.Parts)
      if (part.Image) TKxBitmap probe(part.Image.get());
    resolution = ImageResolution(resource, px);
    image = TKxImage::CreateFromCell(cell);
  } catch (const Exception& e) {
    throw EListingError("line " + std::to_string(item.Line) + ": image: " + e.Message);
  }
  if (image->IsEmpty()) return;
  const bool reduced = resolution.Ppi < platform::TPageCanvas::kPixelsPerInch;
  const auto scaled = [&](int side) {
    return std::max(1, static_cast<int>(std::lround(double(side) * resolution.Ppi / platform::TPageCanvas::kPixelsPerInch)));
  };
  const TSize size = reduced ? TSize{scaled(px.cx), scaled(px.cy)} : px;
  platform::TBitmap picture(size.cx, size.cy, platform::pf32bit);
  TKxImageContainer container;
  container.SetImage(std::move(image));
  container.SetStyle(item.ImageStyle);
  // Natural sizes shrink with the resolution, so that they come out the same on the sheet.
  container.SetPixelsPerInch(resolution.Ppi);
  container.Draw(picture.Canvas(), {0, 0, size.cx, size.cy});
  canvas.DrawBitmap(item.Rect, picture, !(reduced && resolution.Icons));
}

}  // namespace

uint32_t ListingTextFlags(uint16_t style) {
  uint32_t flags = 0;
  if (style & tsHorizAlignCenter) flags |= platform::DT_CENTER;
  else if (style & tsHorizAlignRight) flags |= platform::DT_RIGHT;
  if (style & tsVertAlignCenter) flags |= platform::DT_VCENTER;
  else if (style & tsVertAlignBottom) flags |= platform::DT_BOTTOM;
  if (style & tsWordWrap) flags |= platform::DT_WORDBREAK;
  if (style & tsEllipsis) flags |= platform::DT_END_ELLIPSIS;
  return flags;
}

void DrawListingSheet(const TListingSheet& sheet, const std::string& reportDate, platform::TPageCanvas& canvas) {
  for (const TListingItem& item : sheet.Items) {
    if (item.HasBackground) canvas.FillRect(item.Rect, item.Background);
    if (item.HasImage) DrawListingImage(item, canvas);
    if (item.HasText && !item.Text.empty()) {
      const TRect& b = item.TextBorders;
      const TRect inner{item.Rect.Left + b.Left, item.Rect.Top + b.Top, item.Rect.Right - b.Right,
                        item.Rect.Bottom - b.Bottom};
      platform::TPageFont font;
      font.Name = item.FontName;
      font.Points = item.FontPoints;
      font.Style = item.FontStyle;
      font.Color = item.FontColor;
      canvas.DrawText(inner, item.Text, font, ListingTextFlags(item.TextStyle));
    }
    if (item.HasFrame && item.FrameWidth >= 1)
      canvas.FrameRect(item.Rect, 2 * item.FrameWidth, item.FrameStyle, item.FrameSides, item.FrameColor);
  }
  if (sheet.PrintDate && !reportDate.empty() && sheet.PrintRect.Top > 0) {
    platform::TPageFont font;
    font.Points = 8;
    const TRect margin{sheet.PrintRect.Left, 0, sheet.PrintRect.Right, sheet.PrintRect.Top};
    canvas.DrawText(margin, reportDate, font, platform::DT_RIGHT | platform::DT_VCENTER);
  }
}

}  // namespace kx
