#include "tools/repview/sheet_drawing.h"

#include <algorithm>

#include "controls/containers.h"
#include "controls/text_container.h"
#include "foundation/cells.h"
#include "values/kx_bitmap.h"
#include "values/kx_image.h"

namespace kx {
namespace {

// An image's pixels are made at the page image's resolution; larger than this it cannot be on a sheet.
constexpr int kMaxSheetImagePixels = 5000;

void DrawListingImage(const TListingItem& item, platform::TPageCanvas& canvas) {
  if (item.Rect.IsEmpty()) return;
  const TSize px = platform::TPageCanvas::PixelSize(item.Rect);
  if (px.cx > kMaxSheetImagePixels || px.cy > kMaxSheetImagePixels)
    throw EListingError("line " + std::to_string(item.Line) + ": image: the rectangle is larger than any sheet");
  const auto* cell = reinterpret_cast<const TCell*>(item.ImageCell.data());
  std::unique_ptr<TKxImage> image;
  try {
    // Every part's picture is decoded once here, so a damaged one is reported instead of left undrawn.
    for (const auto& part : ReadImageResourceCell(cell).Parts)
      if (part.Image) TKxBitmap probe(part.Image.get());
    image = TKxImage::CreateFromCell(cell);
  } catch (const Exception& e) {
    throw EListingError("line " + std::to_string(item.Line) + ": image: " + e.Message);
  }
  if (image->IsEmpty()) return;
  platform::TBitmap picture(px.cx, px.cy, platform::pf32bit);
  TKxImageContainer container;
  container.SetImage(std::move(image));
  container.SetStyle(item.ImageStyle);
  container.Draw(picture.Canvas(), {0, 0, px.cx, px.cy});
  canvas.DrawBitmap(item.Rect, picture);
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
