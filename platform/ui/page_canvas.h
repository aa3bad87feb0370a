#pragma once
// A page canvas: printed sheets drawn in tenths of a millimetre, either as the pages of a PDF file or as
// images at 96 pixels per inch. Both kinds run the same drawing code over Cairo with the same unhinted
// text layout, so a page drawn twice gives one picture in the PDF and in the image (up to the smoothing
// of edges). Coordinates are tenths of a millimetre from the top-left corner of the sheet; shapes and
// text are smoothed (this is paper, not a window).
//
// A canvas draws one page at a time: BeginPage, the drawing calls, EndPage. Drawing outside a page
// raises EUiError. A PDF canvas writes its file as pages end and closes it in Finish (or on
// destruction, where a failure can no longer be reported). UI thread only, like the rest of the layer.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/graphics.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace kx::platform {

// A font as a sheet names it: a Windows font name (mapped to an installed family as the window layer
// maps fonts), its size in points, a set of fsBold .. fsStrikeOut and its colour.
struct TPageFont {
  std::string Name = "Arial";
  int Points = 10;
  TFontStyles Style = 0;
  TColor Color = clBlack;
};

// Frame line styles: 0 solid, 1 dots, 2 dashes, 3 dash-dot-dot, 4 dash-dot; any other value is solid.
// Frame sides: 1 left, 2 top, 4 right, 8 bottom.
inline constexpr uint8_t kPageSideLeft = 1, kPageSideTop = 2, kPageSideRight = 4, kPageSideBottom = 8,
                         kPageAllSides = 15;

class TPageCanvas {
 public:
  static constexpr int kPixelsPerInch = 96;

  // A PDF file (created or truncated at the first page). Raises EUiError when it cannot be written.
  static std::unique_ptr<TPageCanvas> CreatePdf(std::string_view cp1251Path);
  // Pages as images at 96 pixels per inch, white where nothing is drawn.
  static std::unique_ptr<TPageCanvas> CreateImage();
  ~TPageCanvas();
  TPageCanvas(const TPageCanvas&) = delete;
  TPageCanvas& operator=(const TPageCanvas&) = delete;

  // Starts a page of width x height tenths of a millimetre (both at least 1, else EUiError).
  void BeginPage(int width, int height);
  // Ends the page: a PDF canvas writes it out; an image canvas keeps it for SavePageToPng.
  void EndPage();
  // The last ended page of an image canvas as a PNG file; raises EUiError when there is none or when
  // the file cannot be written.
  void SavePageToPng(std::string_view cp1251Path) const;
  // Closes the PDF file; raises EUiError when Cairo reports a failure. Idempotent.
  void Finish();
  int PageCount() const { return pages_; }

  // The size in pixels at 96 per inch that a rectangle covers (at least 1 x 1), for pictures that a
  // caller renders before placing them with DrawBitmap.
  static TSize PixelSize(const TRect& r);

  void FillRect(const TRect& r, TColor color);
  // A frame of the given pen width (tenths of a millimetre) along the sides of the rectangle, the pen
  // centred on the edges, with square ends and mitred corners: all four sides as one rectangle, fewer
  // as separate lines from corner to corner.
  void FrameRect(const TRect& r, int penWidth, int style, uint8_t sides, TColor color);
  // Text (Windows-1251) inside the rectangle, clipped to it. Flags: DT_CENTER / DT_RIGHT (left
  // otherwise), DT_VCENTER / DT_BOTTOM (top otherwise), DT_WORDBREAK (wrap at words, breaking a word
  // that is wider than the rectangle), DT_END_ELLIPSIS or DT_WORD_ELLIPSIS (a line cut at the right
  // edge ends with an ellipsis). Line breaks in the text start new lines. Only the lines that reach into
  // the rectangle are laid out, so a long text in a small rectangle costs what the rectangle shows; a
  // text with a line that would start below the rectangle stands at its top, whatever the vertical flags.
  void DrawText(const TRect& r, std::string_view text, const TPageFont& font, uint32_t flags);
  // The bitmap stretched over the rectangle, smoothly or (`smooth` false) each pixel as a block.
  void DrawBitmap(const TRect& r, const TBitmap& bitmap, bool smooth = true);

 private:
  enum class TKind { Pdf, Image };
  TPageCanvas(TKind kind, std::string osPath);
  cairo_t* Page() const;
  void DropTextContext();

  TKind kind_;
  std::string osPath_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  void* textContext_ = nullptr;  // the page's Pango context
  bool inPage_ = false;
  bool finished_ = false;
  int pages_ = 0;
  int pageWidth_ = 0, pageHeight_ = 0;  // the open page's size in tenths of a millimetre
};

}  // namespace kx::platform
