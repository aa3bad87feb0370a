#pragma once
// Drawing: fonts, pens, brushes, bitmaps and the canvas. A canvas draws on an image (a bitmap or a
// window's back buffer) with the pixel rules of the Windows GDI, so that drawing code written for it
// gives the same pixels here:
//   - coordinates are whole pixels; (x, y) names the pixel whose top-left corner is at x, y;
//   - a 1-pixel line covers its start pixel and stops before its end pixel;
//   - a filled rectangle covers Left..Right-1 and Top..Bottom-1 (right and bottom edges excluded);
//   - nothing is smoothed: shapes and lines are crisp, only text is anti-aliased.
// Text is Windows-1251 everywhere; fonts are named as forms store them ("Tahoma") and mapped to an
// installed font. Sizes are points at 96 pixels per inch. Everything here is for the UI thread only.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kx_object.h"
#include "platform/ui/region.h"
#include "platform/ui/ui_types.h"

namespace kx::platform {

using TFontStyles = uint8_t;
inline constexpr TFontStyles fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8;

// A font. Its stored properties (the table the component saver reads): Charset, Color, Height (the
// size, as a negative character height in pixels), Name and Style (a set of fsBold, fsItalic,
// fsUnderline, fsStrikeOut).
//
// Pixels per inch (default 96) turn the point size into pixels: a report at a zoom draws its text with
// a font of the same points at more or fewer pixels per inch. The orientation, in tenths of a degree
// counter-clockwise (900: text running upward), turns drawn lines of text around their start point;
// measuring answers the unturned size.
class TFont : public TObject {
  KX_CLASS(TFont, TObject)

 public:
  static void DefineProperties(TPropertyBuilder<TFont>& p) {
    p.Integer("Charset", &TFont::Charset, &TFont::SetCharset, 1);
    p.Integer("Color", &TFont::Color, &TFont::SetColor, clWindowText);
    p.Integer("Height", &TFont::Height, &TFont::SetHeight);
    p.String("Name", &TFont::Name, &TFont::SetName);
    p.Set("Style", {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"}, &TFont::Style, &TFont::SetStyle);
  }

  TFont();
  TFont(const TFont& o);
  TFont& operator=(const TFont& o);  // same as Assign; the change hook is kept
  ~TFont() override;

  void Assign(const TFont& o);
  const std::string& Name() const { return name_; }
  void SetName(std::string_view cp1251Name);
  int Size() const { return size_; }  // points
  void SetSize(int points);
  // Height in pixels; negative values give the character height (the usual stored form), positive
  // values the cell height, taken here as the same.
  int Height() const;
  void SetHeight(int pixels);
  TFontStyles Style() const { return style_; }
  void SetStyle(TFontStyles s);
  TColor Color() const { return color_; }
  void SetColor(TColor c);
  uint8_t Charset() const { return charset_; }
  void SetCharset(uint8_t c) { charset_ = c; }
  int PixelsPerInch() const { return ppi_; }
  // Limited to 1 .. kMaxFontPixelsPerInch; the point size stays, the pixel height follows.
  void SetPixelsPerInch(int value);
  int Orientation() const { return orientation_; }
  void SetOrientation(int tenthsOfDegree);
  bool operator==(const TFont& o) const {
    return name_ == o.name_ && size_ == o.size_ && style_ == o.style_ && color_ == o.color_ && ppi_ == o.ppi_ &&
           orientation_ == o.orientation_;
  }

  std::function<void()> OnChange;

  // The font description the text code uses (built on demand, dropped on any change).
  void* NativeDescription() const;

 private:
  void Changed();
  std::string name_ = "Tahoma";
  int size_ = 8;
  TFontStyles style_ = 0;
  TColor color_ = clWindowText;
  uint8_t charset_ = 1;
  int ppi_ = 96;
  int orientation_ = 0;
  mutable void* desc_ = nullptr;
};

// The most pixels per inch a font takes (a page zoomed far in): keeps pixel heights far from overflow.
inline constexpr int kMaxFontPixelsPerInch = 20000;

enum class TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
using enum TPenStyle;
enum class TPenMode { pmCopy, pmXor, pmNotXor, pmNot };
using enum TPenMode;
// Ends and corners of wide pens. The default (round ends, round joins) is the cosmetic pen's; a
// geometric pen with square ends and mitred joins draws a frame whose corners are sharp and whose
// lines reach half the width past their end points. Dashes of a wide pen grow with its width.
enum class TPenEndCap { pecRound, pecSquare, pecFlat };
using enum TPenEndCap;
enum class TPenJoin { pjRound, pjBevel, pjMiter };
using enum TPenJoin;

class TPen {
 public:
  TColor Color() const { return color_; }
  void SetColor(TColor c) { color_ = c; }
  int Width() const { return width_; }
  void SetWidth(int w) { width_ = w < 1 ? 1 : w; }
  TPenStyle Style() const { return style_; }
  void SetStyle(TPenStyle s) { style_ = s; }
  TPenMode Mode() const { return mode_; }
  void SetMode(TPenMode m) { mode_ = m; }
  TPenEndCap EndCap() const { return endCap_; }
  void SetEndCap(TPenEndCap c) { endCap_ = c; }
  TPenJoin Join() const { return join_; }
  void SetJoin(TPenJoin j) { join_ = j; }
  // A geometric pen: square ends and mitred joins (what report frames use).
  bool Geometric() const { return endCap_ == pecSquare && join_ == pjMiter; }
  void Assign(const TPen& o) { *this = o; }

 private:
  TColor color_ = clBlack;
  int width_ = 1;
  TPenStyle style_ = psSolid;
  TPenMode mode_ = pmCopy;
  TPenEndCap endCap_ = pecRound;
  TPenJoin join_ = pjRound;
};

enum class TBrushStyle { bsSolid, bsClear };
using enum TBrushStyle;

class TBrush {
 public:
  TColor Color() const { return color_; }
  // Setting a colour makes a clear brush solid again, as callers expect.
  void SetColor(TColor c) {
    color_ = c;
    if (style_ == bsClear) style_ = bsSolid;
  }
  TBrushStyle Style() const { return style_; }
  void SetStyle(TBrushStyle s) { style_ = s; }
  void Assign(const TBrush& o) { *this = o; }

 private:
  TColor color_ = clWhite;
  TBrushStyle style_ = bsSolid;
};

// DrawText flags (Windows values).
inline constexpr uint32_t DT_TOP = 0x0, DT_LEFT = 0x0, DT_CENTER = 0x1, DT_RIGHT = 0x2,
                          DT_VCENTER = 0x4, DT_BOTTOM = 0x8, DT_WORDBREAK = 0x10,
                          DT_SINGLELINE = 0x20, DT_EXPANDTABS = 0x40, DT_NOCLIP = 0x100,
                          DT_CALCRECT = 0x400, DT_NOPREFIX = 0x800, DT_EDITCONTROL = 0x2000,
                          DT_PATH_ELLIPSIS = 0x4000, DT_END_ELLIPSIS = 0x8000,
                          DT_WORD_ELLIPSIS = 0x40000;

class TCanvas;

enum class TPixelFormat { pf24bit, pf32bit };
using enum TPixelFormat;

// An image in memory. pf24bit images are opaque; pf32bit images carry alpha and are blended when drawn
// (a freshly sized pf32bit image is transparent black until drawn on).
class TBitmap {
 public:
  TBitmap();
  TBitmap(int width, int height, TPixelFormat format = pf24bit);
  TBitmap(const TBitmap& o);
  TBitmap& operator=(const TBitmap& o);
  ~TBitmap();

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }
  TPixelFormat PixelFormat() const { return format_; }
  void SetPixelFormat(TPixelFormat f);
  void SetSize(int width, int height);  // keeps what fits of the old pixels
  void SetWidth(int w) { SetSize(w, height_); }
  void SetHeight(int h) { SetSize(width_, h); }
  TCanvas& Canvas();
  // Raw colour of a pixel (0x00BBGGRR) and its alpha; out-of-range pixels answer clNone.
  TColor GetPixel(int x, int y) const;
  void SetPixel(int x, int y, TColor c);

  // PNG files and bytes; a damaged or unreadable image raises EUiError and leaves the bitmap as it was.
  void LoadFromPngBytes(const void* data, size_t size);
  void LoadFromFile(std::string_view cp1251Path);
  void SaveToFile(std::string_view cp1251Path) const;

  void* NativeSurface() const;  // the image surface, for the drawing code of this layer

 private:
  void Recreate(int w, int h, TPixelFormat f, bool keep);
  int width_ = 0, height_ = 0;
  TPixelFormat format_ = pf24bit;
  void* surface_ = nullptr;
  std::unique_ptr<TCanvas> canvas_;
};

class TCanvas {
 public:
  TCanvas();
  virtual ~TCanvas();
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  TFont& Font() { return font_; }
  TPen& Pen() { return pen_; }
  TBrush& Brush() { return brush_; }
  void SetFont(const TFont& f) { font_.Assign(f); }

  // Lines and shapes.
  TPoint PenPos() const { return penPos_; }
  void MoveTo(int x, int y) { penPos_ = {x, y}; }
  void LineTo(int x, int y);
  void Polyline(const std::vector<TPoint>& points);
  void Polygon(const std::vector<TPoint>& points);
  void Rectangle(int l, int t, int r, int b);
  void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
  void Ellipse(int l, int t, int r, int b);
  void FillRect(const TRect& r);
  void FrameRect(const TRect& r);
  TColor Pixel(int x, int y);  // clNone outside the image
  void SetPixel(int x, int y, TColor c);
  // Inverts a dotted outline (every other pixel) of the rectangle; drawing it again restores the
  // pixels. The usual focus and rubber-band overlay.
  void DrawFocusRect(const TRect& r);
  // Inverts every pixel of the rectangle (a caret, a selection mark); twice restores.
  void InvertRect(const TRect& r);

  // Text, in the canvas font. An opaque brush fills the text's cells first; a clear brush leaves the
  // background.
  void TextOut(int x, int y, std::string_view text);
  void TextRect(const TRect& r, int x, int y, std::string_view text);  // clipped to r
  TSize TextExtent(std::string_view text);
  int TextWidth(std::string_view text) { return TextExtent(text).cx; }
  int TextHeight(std::string_view text) { return TextExtent(text).cy; }
  // How many leading characters fit into maxWidth pixels.
  int TextFitCount(std::string_view text, int maxWidth);
  // Formatted text in a rectangle (DT_* flags). Answers the height of the text; with DT_CALCRECT
  // nothing is drawn and r receives the text's bounds (width kept with DT_WORDBREAK).
  int DrawText(std::string_view text, TRect& r, uint32_t flags);

  // Images.
  void Draw(int x, int y, const TBitmap& bitmap);
  void StretchDraw(const TRect& dest, const TBitmap& bitmap);
  // Copies (stretching when the sizes differ) a rectangle of another canvas, pixels as they are.
  void CopyRect(const TRect& dest, TCanvas& source, const TRect& sourceRect);

  // Clipping. The base clip (the update region of a paint, or the whole image) always applies;
  // IntersectClipRect and ExcludeClipRect narrow the current clip, ResetClip returns to the base.
  TRect ClipRect() const;            // bounding box of the current clip, in canvas coordinates
  TRegion ClipRegion() const;        // the current clip, in canvas coordinates
  void IntersectClipRect(const TRect& r);
  void ExcludeClipRect(const TRect& r);
  void SelectClipRegion(const TRegion& r);  // current clip := base ∩ r
  void ResetClip();
  bool HandleAllocated() const { return cr_ != nullptr; }

  // Binding (used by bitmaps and the window layer): the canvas draws on an image surface with its
  // coordinate origin at `origin` of the surface and everything clipped to `baseClip` (surface
  // coordinates).
  void Bind(void* surface, TPoint origin, const TRegion& baseClip);
  void Unbind();
  TPoint Origin() const { return origin_; }
  void* NativeSurface() const { return surface_; }
  void* NativeContext() const { return cr_; }

 protected:
  // Makes sure the canvas has an image to draw on (window canvases bind on demand); EUiError when none.
  virtual void RequireBound();

 private:
  void ApplyClip();
  void PlotRuns(const std::vector<TRect>& deviceRuns, TColor color, TPenMode mode);
  void SolidLine(TPoint a, TPoint b, bool includeEnd);
  // Strokes a path with the wide pen: its ends, joins and (width-scaled) dashes.
  void StrokeWide(const std::vector<TPoint>& points, bool closed);
  void InvertDevice(const std::vector<TRect>& deviceRects);
  void FillDevice(const TRect& deviceRect, TColor c);

  TFont font_;
  TPen pen_;
  TBrush brush_;
  TPoint penPos_;
  void* surface_ = nullptr;
  void* cr_ = nullptr;
  TPoint origin_;
  TRegion baseClip_;
  TRegion clip_;  // device coordinates, always inside baseClip_
};

}  // namespace kx::platform
