/*
 * Draws with GDI-like rules on Cairo image surfaces, and supplies the fonts and bitmaps for it. A
 * TBitmap owns its surface and lends it to the canvas it makes on first use, so replacing the
 * surface means binding that canvas again. Fills, wide strokes, text and image copies go through
 * the Cairo context; thin lines, single pixels and inversions are written into the surface memory
 * by PlotRuns. Callers pass coordinates relative to origin_, while clip_ and baseClip_ are in
 * device pixels. Direct memory access needs a flush before it and, after writing, a dirty mark.
 */
#include "platform/ui/graphics.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/codepage.h"
#include "platform/file_io.h"
#include "platform/ui/text_render.h"

namespace kx::platform {

namespace {

cairo_t* ContextOf(void* p) { return static_cast<cairo_t*>(p); }
cairo_surface_t* SurfaceOf(void* p) { return static_cast<cairo_surface_t*>(p); }

// Gives Cairo's 32-bit pixel, with alpha on top and then red, green and blue; TColor keeps red
// lowest. RGB(255, 0, 0) becomes 0xFFFF0000.
uint32_t ToPixel(TColor c) {
  const TColor rgb = ColorToRGB(c);
  return 0xFF000000u | (uint32_t(GetRValue(rgb)) << 16) | (uint32_t(GetGValue(rgb)) << 8) |
         uint32_t(GetBValue(rgb));
}
// Drops the alpha byte. In a pf32bit image Cairo stores colours multiplied by alpha, and they are
// returned that way.
TColor FromPixel(uint32_t p) { return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF); }

void SetSource(cairo_t* cr, TColor c) {
  const TColor rgb = ColorToRGB(c);
  cairo_set_source_rgb(cr, GetRValue(rgb) / 255.0, GetGValue(rgb) / 255.0, GetBValue(rgb) / 255.0);
}

// The shortest "on" run a square-ended dash is given: a dot's run shrinks to nothing once its ends
// are added, and a run of length zero carries no direction, so its square would not be drawn on a
// slanting line; a hundredth of a pixel keeps the direction and changes no pixel.
constexpr double kMinSquareDash = 0.01;

// On/off run lengths of the dashed pen styles (one-pixel pens).
const std::vector<int>* DashPattern(TPenStyle s) {
  static const std::vector<int> dash{18, 6}, dot{3, 3}, dashDot{9, 6, 3, 6},
      dashDotDot{9, 3, 3, 3, 3, 3};
  switch (s) {
    case psDash: return &dash;
    case psDot: return &dot;
    case psDashDot: return &dashDot;
    case psDashDotDot: return &dashDotDot;
    default: return nullptr;
  }
}

}  // namespace

// ---- font ------------------------------------------------------------------------------------

TFont::TFont() = default;
// desc_ and OnChange are left out on purpose: two fonts sharing a description would free it twice,
// and the listener belongs to the original font.
TFont::TFont(const TFont& o)
    : TObject(o), name_(o.name_), size_(o.size_), style_(o.style_), color_(o.color_), charset_(o.charset_),
      ppi_(o.ppi_), orientation_(o.orientation_) {}
TFont& TFont::operator=(const TFont& o) {
  Assign(o);
  return *this;
}
TFont::~TFont() { text_render::FreeDescription(desc_); }

void TFont::Assign(const TFont& o) {
  // Assigning an equal font keeps the cached description and raises no OnChange.
  if (this == &o || *this == o) return;
  name_ = o.name_;
  size_ = o.size_;
  style_ = o.style_;
  color_ = o.color_;
  charset_ = o.charset_;
  ppi_ = o.ppi_;
  orientation_ = o.orientation_;
  Changed();
}
void TFont::SetName(std::string_view n) {
  if (name_ == n) return;
  name_.assign(n);
  Changed();
}
void TFont::SetSize(int points) {
  if (size_ == points) return;
  size_ = points;
  Changed();
}
int TFont::Height() const {
  // Points at the font's pixels per inch, rounded to the nearest pixel; negative: character height.
  return -static_cast<int>((std::abs(int64_t{size_}) * ppi_ + 36) / 72);
}
void TFont::SetHeight(int pixels) {
  // The reverse of Height, ignoring the sign: -13 at 96 gives (936 + 48) / 96 = 10 points.
  SetSize(static_cast<int>((std::abs(int64_t{pixels}) * 72 + ppi_ / 2) / ppi_));
}
void TFont::SetPixelsPerInch(int value) {
  // The lower bound of 1 also protects SetHeight, which divides by ppi_.
  value = std::clamp(value, 1, kMaxFontPixelsPerInch);
  if (ppi_ == value) return;
  ppi_ = value;
  Changed();
}
void TFont::SetOrientation(int tenthsOfDegree) {
  // The remainder keeps its sign: 3600 becomes 0, but -900 stays -900 and is not equal to 2700.
  tenthsOfDegree %= 3600;
  if (orientation_ == tenthsOfDegree) return;
  orientation_ = tenthsOfDegree;
  Changed();
}
void TFont::SetStyle(TFontStyles s) {
  if (style_ == s) return;
  style_ = s;
  Changed();
}
void TFont::SetColor(TColor c) {
  if (color_ == c) return;
  color_ = c;
  Changed();
}
void TFont::Changed() {
  // The old description goes before OnChange is called, so a handler that measures text gets one
  // built from the new values.
  text_render::FreeDescription(desc_);
  desc_ = nullptr;
  if (OnChange) OnChange();
}
void* TFont::NativeDescription() const {
  // Built on first need and owned by the font. The pointer is good only until the next change to
  // the font.
  if (!desc_) desc_ = text_render::CreateDescription(*this);
  return desc_;
}

// ---- bitmap ----------------------------------------------------------------------------------

TBitmap::TBitmap() { Recreate(0, 0, pf24bit, false); }
TBitmap::TBitmap(int width, int height, TPixelFormat format) { Recreate(width, height, format, false); }
TBitmap::TBitmap(const TBitmap& o) {
  Recreate(o.width_, o.height_, o.format_, false);
  // The const_cast is there because Canvas() may have to create the source's canvas; the source's
  // pixels are only read.
  Canvas().CopyRect(Rect(0, 0, width_, height_), const_cast<TBitmap&>(o).Canvas(), Rect(0, 0, width_, height_));
}
TBitmap& TBitmap::operator=(const TBitmap& o) {
  // Without this test, assigning a bitmap to itself would discard its pixels in Recreate before
  // copying them.
  if (this != &o) {
    Recreate(o.width_, o.height_, o.format_, false);
    Canvas().CopyRect(Rect(0, 0, width_, height_), const_cast<TBitmap&>(o).Canvas(), Rect(0, 0, width_, height_));
  }
  return *this;
}
TBitmap::~TBitmap() {
  // The canvas lets go of the surface before the bitmap releases it, so its pointer never outlives
  // the image.
  if (canvas_) canvas_->Unbind();
  if (surface_) cairo_surface_destroy(SurfaceOf(surface_));
}

// The new surface is made and checked before the old one is touched, so a failure throws and
// leaves the bitmap as it was. With keep, the overlapping part of the old image is copied; the
// rest stays zero, which is black or, with alpha, transparent. Negative sizes count as 0.
void TBitmap::Recreate(int w, int h, TPixelFormat f, bool keep) {
  if (w < 0) w = 0;
  if (h < 0) h = 0;
  // Both Cairo formats take four bytes a pixel, which the pixel reads and PlotRuns rely on.
  cairo_surface_t* s = cairo_image_surface_create(f == pf32bit ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, w, h);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    throw EUiError(Utf8ToCp1251("Не удалось создать изображение"));
  }
  if (keep && surface_) {
    cairo_t* cr = cairo_create(s);
    cairo_set_source_surface(cr, SurfaceOf(surface_), 0, 0);
    // SOURCE replaces pixels, alpha included, where the default operator would blend them.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  if (canvas_) canvas_->Unbind();
  if (surface_) cairo_surface_destroy(SurfaceOf(surface_));
  surface_ = s;
  width_ = w;
  height_ = h;
  format_ = f;
  // The same canvas object is bound again, so references to it stay good, but its clip returns to
  // the whole image.
  if (canvas_) canvas_->Bind(surface_, {0, 0}, TRegion(Rect(0, 0, w, h)));
}

void TBitmap::SetPixelFormat(TPixelFormat f) {
  if (f != format_) Recreate(width_, height_, f, true);
}
void TBitmap::SetSize(int width, int height) {
  if (width != width_ || height != height_) Recreate(width, height, format_, true);
}
TCanvas& TBitmap::Canvas() {
  if (!canvas_) {
    canvas_ = std::make_unique<TCanvas>();
    canvas_->Bind(surface_, {0, 0}, TRegion(Rect(0, 0, width_, height_)));
  }
  return *canvas_;
}
TColor TBitmap::GetPixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return clNone;
  // Finishes pending Cairo drawing, so that the memory read below is up to date.
  cairo_surface_flush(SurfaceOf(surface_));
  const auto* row = cairo_image_surface_get_data(SurfaceOf(surface_)) + size_t(y) * cairo_image_surface_get_stride(SurfaceOf(surface_));
  uint32_t p;
  std::memcpy(&p, row + size_t(x) * 4, 4);
  return FromPixel(p);
}
void TBitmap::SetPixel(int x, int y, TColor c) { Canvas().SetPixel(x, y, c); }
void* TBitmap::NativeSurface() const { return surface_; }

namespace {
struct TPngReader {
  const unsigned char* data;
  size_t size, pos;
};
cairo_status_t ReadPng(void* closure, unsigned char* out, unsigned int length) {
  auto* r = static_cast<TPngReader*>(closure);
  // pos never passes size, so the subtraction can't wrap, as pos + length might. Cairo wants
  // exactly length bytes, so a shorter remainder is an error.
  if (length > r->size - r->pos) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(out, r->data + r->pos, length);
  r->pos += length;
  return CAIRO_STATUS_SUCCESS;
}
}  // namespace

void TBitmap::LoadFromPngBytes(const void* data, size_t size) {
  TPngReader reader{static_cast<const unsigned char*>(data), size, 0};
  cairo_surface_t* png = cairo_image_surface_create_from_png_stream(ReadPng, &reader);
  // Decoding is checked before Recreate, so damaged data leaves the present image alone.
  if (cairo_surface_status(png) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(png);
    throw EUiError(Utf8ToCp1251("Изображение PNG повреждено или не читается"));
  }
  // Only an image with alpha becomes pf32bit; other formats are converted to pf24bit by the paint
  // below.
  const bool alpha = cairo_image_surface_get_format(png) == CAIRO_FORMAT_ARGB32;
  const int w = cairo_image_surface_get_width(png), h = cairo_image_surface_get_height(png);
  Recreate(w, h, alpha ? pf32bit : pf24bit, false);
  cairo_t* cr = cairo_create(SurfaceOf(surface_));
  cairo_set_source_surface(cr, png, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(png);
}

void TBitmap::LoadFromFile(std::string_view path) {
  FileHandle f;
  if (!f.Open(ToOsPath(path), FileOpen::Read))
    throw EUiError(Utf8ToCp1251("Не удалось открыть файл ") + std::string(path) + ": " + LastOsErrorText());
  const int64_t size = f.Size();
  // Files above 1 GiB are refused before a buffer is allocated for them.
  if (size < 0 || size > (int64_t(1) << 30)) throw EUiError(Utf8ToCp1251("Недопустимый размер файла изображения"));
  std::string bytes(static_cast<size_t>(size), '\0');
  if (f.Read(bytes.data(), size) != size) throw EUiError(Utf8ToCp1251("Ошибка чтения файла ") + std::string(path));
  LoadFromPngBytes(bytes.data(), bytes.size());
}

void TBitmap::SaveToFile(std::string_view path) const {
  cairo_surface_flush(SurfaceOf(surface_));
  if (width_ == 0 || height_ == 0) throw EUiError(Utf8ToCp1251("Пустое изображение нельзя сохранить"));
  if (cairo_surface_write_to_png(SurfaceOf(surface_), ToOsPath(path).c_str()) != CAIRO_STATUS_SUCCESS)
    throw EUiError(Utf8ToCp1251("Не удалось записать файл ") + std::string(path));
}

// ---- canvas ----------------------------------------------------------------------------------

TCanvas::TCanvas() = default;
TCanvas::~TCanvas() { Unbind(); }

// The surface stays the caller's. origin is where canvas point (0, 0) falls on the image, and
// baseClip, in device pixels, is the limit that later clips can't exceed.
void TCanvas::Bind(void* surface, TPoint origin, const TRegion& baseClip) {
  Unbind();
  surface_ = surface;
  cr_ = cairo_create(SurfaceOf(surface));
  // Shapes get hard pixel edges, to match the lines that PlotRuns writes.
  cairo_set_antialias(ContextOf(cr_), CAIRO_ANTIALIAS_NONE);
  origin_ = origin;
  baseClip_ = baseClip;
  clip_ = baseClip;
  ApplyClip();
}

// May be called repeatedly. Pen, brush and font are kept for the next Bind.
void TCanvas::Unbind() {
  if (cr_) cairo_destroy(ContextOf(cr_));
  cr_ = nullptr;
  surface_ = nullptr;
}

void TCanvas::RequireBound() {
  if (!cr_) throw EUiError(Utf8ToCp1251("Холст не связан с изображением"));
}

void TCanvas::ApplyClip() {
  cairo_t* cr = ContextOf(cr_);
  // cairo_clip can only narrow the clip, so each change starts from none and applies the whole
  // region again.
  cairo_reset_clip(cr);
  // clip_ is in device pixels, so the rectangles are added without the origin's shift, which is
  // put back last.
  cairo_identity_matrix(cr);
  auto rects = clip_.Rects();
  // An empty region becomes a zero-size rectangle, so nothing is drawn.
  if (rects.empty()) cairo_rectangle(cr, 0, 0, 0, 0);
  for (const auto& r : rects) cairo_rectangle(cr, r.Left, r.Top, r.Width(), r.Height());
  cairo_clip(cr);
  cairo_translate(cr, origin_.X, origin_.Y);
}

TRect TCanvas::ClipRect() const { return clip_.Extents().Offset(-origin_.X, -origin_.Y); }
TRegion TCanvas::ClipRegion() const {
  TRegion r = clip_;
  r.Offset(-origin_.X, -origin_.Y);
  return r;
}
void TCanvas::IntersectClipRect(const TRect& r) {
  RequireBound();
  clip_.Intersect(r.Offset(origin_.X, origin_.Y));
  ApplyClip();
}
void TCanvas::ExcludeClipRect(const TRect& r) {
  RequireBound();
  clip_.Subtract(r.Offset(origin_.X, origin_.Y));
  ApplyClip();
}
void TCanvas::SelectClipRegion(const TRegion& r) {
  RequireBound();
  TRegion d = r;
  d.Offset(origin_.X, origin_.Y);
  // Starts from baseClip_, not the current clip, so a selection may widen an earlier one but never
  // goes past the base.
  clip_ = baseClip_;
  clip_.Intersect(d);
  ApplyClip();
}
void TCanvas::ResetClip() {
  RequireBound();
  clip_ = baseClip_;
  ApplyClip();
}

// Writes pixels directly: copy, xor or invert, inside the current clip.
void TCanvas::PlotRuns(const std::vector<TRect>& runs, TColor color, TPenMode mode) {
  if (runs.empty()) return;
  cairo_surface_t* s = SurfaceOf(surface_);
  // Cairo's pending drawing must reach the memory first, or it could later overwrite these pixels.
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  const uint32_t px = ToPixel(color);
  // The clip may reach past the image (a control lying partly outside its window): only the image's own
  // pixels are written.
  const TRegion image(TRect{0, 0, cairo_image_surface_get_width(s), cairo_image_surface_get_height(s)});
  TRect dirty;
  for (const auto& run : runs) {
    // A cheap test that spares runs wholly outside the clip the region work below.
    if (!clip_.Intersects(run)) continue;
    TRegion part(run);
    part.Intersect(clip_);
    part.Intersect(image);
    for (const auto& r : part.Rects()) {
      dirty = UnionRect(dirty, r);
      for (int y = r.Top; y < r.Bottom; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * stride);
        for (int x = r.Left; x < r.Right; ++x) {
          switch (mode) {
            case pmCopy: row[x] = px; break;
            // Only the colour bits change, and plotting the same run twice restores the pixels.
            case pmXor: row[x] ^= (px & 0xFFFFFF); break;
            // The top byte is kept. A black pen inverts the pixel, and a white one leaves it
            // unchanged.
            case pmNotXor: row[x] = (row[x] & 0xFF000000u) | (~(row[x] ^ px) & 0xFFFFFF); break;
            case pmNot: row[x] ^= 0xFFFFFF; break;
          }
        }
      }
    }
  }
  // Tells Cairo once, with one rectangle around all the writes, that its memory was changed from
  // outside.
  if (!dirty.IsEmpty())
    cairo_surface_mark_dirty_rectangle(s, dirty.Left, dirty.Top, dirty.Width(), dirty.Height());
}

void TCanvas::SolidLine(TPoint a, TPoint b, bool includeEnd) {
  // Canvas coordinates to device pixels; the Bresenham walk visits the start and stops before the end.
  const int ox = origin_.X, oy = origin_.Y;
  const auto* pattern = DashPattern(pen_.Style());
  // With a solid brush the gaps of a dashed line take the brush colour; otherwise they show what
  // was there.
  const TColor gapColor = brush_.Style() == bsSolid ? brush_.Color() : clNone;
  std::vector<TRect> on, off;
  auto addRun = [&](std::vector<TRect>& v, int x, int y, int w, int h) { v.push_back(Bounds(x + ox, y + oy, w, h)); };
  // An undashed horizontal or vertical line needs just one run, not one for each pixel.
  if (!pattern && (a.Y == b.Y || a.X == b.X)) {
    if (a.Y == b.Y) {
      int x0 = a.X, x1 = b.X;
      if (x1 >= x0) addRun(on, x0, a.Y, x1 - x0 + (includeEnd ? 1 : 0), 1);
      else addRun(on, x1 + (includeEnd ? 0 : 1), a.Y, x0 - x1 + (includeEnd ? 1 : 0), 1);
    } else {
      int y0 = a.Y, y1 = b.Y;
      if (y1 >= y0) addRun(on, a.X, y0, 1, y1 - y0 + (includeEnd ? 1 : 0));
      else addRun(on, a.X, y1 + (includeEnd ? 0 : 1), 1, y0 - y1 + (includeEnd ? 1 : 0));
    }
  } else {
    // Walk along the major axis; the minor coordinate is rounded with halves going toward the start
    // point (the choice GDI makes for lines like (0,0)-(4,2): pixels (1,0) and (3,1)).
    const int dx = b.X - a.X, dy = b.Y - a.Y;
    const bool xMajor = std::abs(dx) >= std::abs(dy);
    const int dMaj = xMajor ? std::abs(dx) : std::abs(dy), dMin = xMajor ? std::abs(dy) : std::abs(dx);
    const int sMaj = (xMajor ? dx : dy) < 0 ? -1 : 1, sMin = (xMajor ? dy : dx) < 0 ? -1 : 1;
    const int count = dMaj + (includeEnd ? 1 : 0);
    // Dashes are counted in steps along the longer axis and restart with each call, so every side
    // of a polygon begins with a dash.
    int seg = 0, segPos = 0;
    for (int i = 0; i < count; ++i) {
      // For (0,0)-(4,2), i = 1 gives 7 / 8 = 0, i = 2 gives 11 / 8 = 1 and i = 3 gives 15 / 8 = 1.
      // The test for 0 covers a dashed line whose two ends meet.
      const int minor = dMaj == 0 ? 0 : (2 * i * dMin + dMaj - 1) / (2 * dMaj);
      const int x = a.X + (xMajor ? sMaj * i : sMin * minor);
      const int y = a.Y + (xMajor ? sMin * minor : sMaj * i);
      bool visible = true;
      if (pattern) {
        visible = (seg % 2) == 0;
        if (++segPos >= (*pattern)[seg]) {
          segPos = 0;
          seg = (seg + 1) % static_cast<int>(pattern->size());
        }
      }
      addRun(visible ? on : off, x, y, 1, 1);
    }
  }
  PlotRuns(on, pen_.Color(), pen_.Mode());
  // Gaps are painted only in copy mode; the other modes leave them untouched.
  if (gapColor != clNone && pen_.Mode() == pmCopy) PlotRuns(off, gapColor, pmCopy);
}

void TCanvas::LineTo(int x, int y) {
  RequireBound();
  const TPoint from = penPos_;
  // The pen position moves even when the pen is clear and nothing is drawn.
  penPos_ = {x, y};
  if (pen_.Style() == psClear) return;
  // The xor and invert modes exist only in PlotRuns, so a wide pen in such a mode draws one pixel
  // wide.
  if (pen_.Width() <= 1 || pen_.Mode() != pmCopy) {
    // The end pixel is left for the next line to draw. In a chain each joint is then plotted once,
    // and xor does not cancel itself there.
    SolidLine(from, {x, y}, false);
    return;
  }
  StrokeWide({from, {x, y}}, false);
}

void TCanvas::StrokeWide(const std::vector<TPoint>& points, bool closed) {
  if (points.empty()) return;
  cairo_t* cr = ContextOf(cr_);
  // Width, caps, joins, dashes and colour are undone by the restore at the end, so they don't leak
  // into later drawing.
  cairo_save(cr);
  SetSource(cr, pen_.Color());
  const int w = pen_.Width();
  cairo_set_line_width(cr, w);
  cairo_set_line_cap(cr, pen_.EndCap() == pecSquare  ? CAIRO_LINE_CAP_SQUARE
                         : pen_.EndCap() == pecFlat ? CAIRO_LINE_CAP_BUTT
                                                    : CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, pen_.Join() == pjMiter   ? CAIRO_LINE_JOIN_MITER
                          : pen_.Join() == pjBevel ? CAIRO_LINE_JOIN_BEVEL
                                                   : CAIRO_LINE_JOIN_ROUND);
  const auto* pattern = pen_.Geometric() ? DashPattern(pen_.Style()) : nullptr;
  if (pattern) {
    // A wide cosmetic pen draws solid (as the windowing system's); dashes of a geometric one scale with it; the square ends lengthen each dash by the width, so the
    // drawn dash is shortened by as much to keep the gaps open.
    std::vector<double> dashes;
    const bool squareEnds = pen_.EndCap() != pecFlat;
    for (size_t i = 0; i < pattern->size(); ++i) {
      const double len = (*pattern)[i] * w / 3.0;
      // For width 6, a run of 18 scales to 36 and is set as 30, and a gap of 6 scales to 12 and is
      // set as 18; the ends then give 36 drawn and 12 open. Round ends are treated the same way. A
      // dot would come to 0 and gets kMinSquareDash.
      dashes.push_back(squareEnds ? (i % 2 == 0 ? std::max(len - w, kMinSquareDash) : len + w) : len);
    }
    cairo_set_dash(cr, dashes.data(), static_cast<int>(dashes.size()), 0);
  }
  // Odd widths centre on pixel centres, even ones on pixel edges, so a width covers whole pixels.
  const double shift = (w % 2 || !pen_.Geometric()) ? 0.5 : 0.0;
  cairo_move_to(cr, points[0].X + shift, points[0].Y + shift);
  for (size_t i = 1; i < points.size(); ++i) cairo_line_to(cr, points[i].X + shift, points[i].Y + shift);
  if (closed) cairo_close_path(cr);
  cairo_stroke(cr);
  cairo_restore(cr);
}

void TCanvas::Polyline(const std::vector<TPoint>& points) {
  if (points.empty()) return;
  // The pen position is put back afterwards, so unlike LineTo this leaves no trace on it.
  const TPoint saved = penPos_;
  MoveTo(points[0].X, points[0].Y);
  for (size_t i = 1; i < points.size(); ++i) LineTo(points[i].X, points[i].Y);
  penPos_ = saved;
}

void TCanvas::Polygon(const std::vector<TPoint>& points) {
  RequireBound();
  if (points.size() < 2) return;
  cairo_t* cr = ContextOf(cr_);
  // The fill goes first so that the outline lies over its edge. Two points have no area and get
  // only the outline, there and back.
  if (brush_.Style() == bsSolid && points.size() >= 3) {
    cairo_save(cr);
    SetSource(cr, brush_.Color());
    // Where the outline crosses itself, areas enclosed an even number of times stay unfilled.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_move_to(cr, points[0].X, points[0].Y);
    for (size_t i = 1; i < points.size(); ++i) cairo_line_to(cr, points[i].X, points[i].Y);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_restore(cr);
  }
  if (pen_.Style() == psClear) return;
  const TPoint saved = penPos_;
  MoveTo(points[0].X, points[0].Y);
  for (size_t i = 1; i < points.size(); ++i) LineTo(points[i].X, points[i].Y);
  LineTo(points[0].X, points[0].Y);
  penPos_ = saved;
}

void TCanvas::FillDevice(const TRect& d, TColor c) {
  cairo_t* cr = ContextOf(cr_);
  cairo_save(cr);
  // The rectangle is already in device pixels, so the origin must not be added again. The clip
  // stays in force, as Cairo keeps it apart from the matrix.
  cairo_identity_matrix(cr);
  SetSource(cr, c);
  cairo_rectangle(cr, d.Left, d.Top, d.Width(), d.Height());
  cairo_fill(cr);
  cairo_restore(cr);
}

void TCanvas::Rectangle(int l, int t, int r, int b) {
  RequireBound();
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  const bool pen = pen_.Style() != psClear;
  if (brush_.Style() == bsSolid) {
    // For (0, 0, 10, 10) the outline takes pixels 0 and 9, and the fill takes 1 to 8. Without a
    // pen the fill takes 0 to 8, one short at the right and bottom, as GDI does.
    TRect inner = pen ? Rect(l + 1, t + 1, r - 1, b - 1) : Rect(l, t, r - 1, b - 1);
    if (!inner.IsEmpty()) FillDevice(inner.Offset(origin_.X, origin_.Y), brush_.Color());
  }
  if (!pen || r - l < 1 || b - t < 1) return;
  const int w = pen_.Width();
  if (w <= 1 || pen_.Mode() != pmCopy) {
    const TPoint saved = penPos_;
    // One pixel wide or high, the four sides would run over each other, so a single line with its
    // end included is drawn.
    if (r - l == 1 || b - t == 1) {
      SolidLine({l, t}, {r - 1, b - 1}, true);
    } else {
      // Each side stops before its last pixel, where the next begins, so every corner is plotted
      // once.
      SolidLine({l, t}, {r - 1, t}, false);
      SolidLine({r - 1, t}, {r - 1, b - 1}, false);
      SolidLine({r - 1, b - 1}, {l, b - 1}, false);
      SolidLine({l, b - 1}, {l, t}, false);
    }
    penPos_ = saved;
    return;
  }
  if (pen_.Geometric()) {
    // A geometric pen is centred on the outline through the corner pixels (l, t) .. (r-1, b-1).
    StrokeWide({{l, t}, {r - 1, t}, {r - 1, b - 1}, {l, b - 1}}, true);
    return;
  }
  const TColor c = pen_.Color();
  const int ox = origin_.X, oy = origin_.Y;
  // A wide cosmetic pen stays inside the rectangle as four bands; min and max hold each band
  // within it when the pen is wider than the rectangle.
  FillDevice(Rect(l, t, r, std::min(b, t + w)).Offset(ox, oy), c);
  FillDevice(Rect(l, std::max(t, b - w), r, b).Offset(ox, oy), c);
  FillDevice(Rect(l, t, std::min(r, l + w), b).Offset(ox, oy), c);
  FillDevice(Rect(std::max(l, r - w), t, r, b).Offset(ox, oy), c);
}

void TCanvas::Ellipse(int l, int t, int r, int b) {
  RequireBound();
  // Unlike Rectangle, swapped corners are not put in order; they draw nothing.
  if (r - l < 1 || b - t < 1) return;
  cairo_t* cr = ContextOf(cr_);
  cairo_save(cr);
  cairo_translate(cr, (l + r) / 2.0, (t + b) / 2.0);
  cairo_scale(cr, (r - l) / 2.0, (b - t) / 2.0);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  // The matrix is undone but the path stays, since Cairo does not save paths. Stroking under the
  // scaled matrix would distort the pen's width.
  cairo_restore(cr);
  if (brush_.Style() == bsSolid) {
    SetSource(cr, brush_.Color());
    cairo_fill_preserve(cr);
  }
  if (pen_.Style() != psClear) {
    cairo_new_path(cr);
    cairo_save(cr);
    cairo_translate(cr, (l + r) / 2.0, (t + b) / 2.0);
    // The outline is drawn half a pixel in: for (0, 0, 10, 10) the radius is 4.5, so a one-pixel
    // pen reaches out to 5, the edge of the fill.
    cairo_scale(cr, (r - l - 1) / 2.0, (b - t - 1) / 2.0);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr);
    SetSource(cr, pen_.Color());
    cairo_set_line_width(cr, pen_.Width());
    cairo_stroke(cr);
  }
  // cairo_fill_preserve leaves the path behind, and the next drawing call would otherwise include
  // it.
  cairo_new_path(cr);
}

void TCanvas::FillRect(const TRect& r) {
  RequireBound();
  if (brush_.Style() != bsSolid || r.IsEmpty()) return;
  FillDevice(r.Offset(origin_.X, origin_.Y), brush_.Color());
}

void TCanvas::FrameRect(const TRect& r) {
  RequireBound();
  if (r.IsEmpty()) return;
  const TRect d = r.Offset(origin_.X, origin_.Y);
  // The frame takes the brush's colour, not the pen's, whatever the brush style, and lies just
  // inside the rectangle.
  const TColor c = brush_.Color();
  FillDevice(Rect(d.Left, d.Top, d.Right, d.Top + 1), c);
  FillDevice(Rect(d.Left, d.Bottom - 1, d.Right, d.Bottom), c);
  FillDevice(Rect(d.Left, d.Top, d.Left + 1, d.Bottom), c);
  FillDevice(Rect(d.Right - 1, d.Top, d.Right, d.Bottom), c);
}

TColor TCanvas::Pixel(int x, int y) {
  RequireBound();
  const TPoint d{x + origin_.X, y + origin_.Y};
  cairo_surface_t* s = SurfaceOf(surface_);
  // The clip plays no part in reading; only points outside the image give clNone.
  if (d.X < 0 || d.Y < 0 || d.X >= cairo_image_surface_get_width(s) || d.Y >= cairo_image_surface_get_height(s))
    return clNone;
  cairo_surface_flush(s);
  uint32_t p;
  std::memcpy(&p, cairo_image_surface_get_data(s) + size_t(d.Y) * cairo_image_surface_get_stride(s) + size_t(d.X) * 4, 4);
  return FromPixel(p);
}

void TCanvas::SetPixel(int x, int y, TColor c) {
  RequireBound();
  // Going through PlotRuns keeps the pixel inside the clip and the image; outside them nothing is
  // written.
  PlotRuns({Bounds(x + origin_.X, y + origin_.Y, 1, 1)}, c, pmCopy);
}

// pmNot ignores the colour passed. Inverting the same pixels again restores them.
void TCanvas::InvertDevice(const std::vector<TRect>& rects) { PlotRuns(rects, clBlack, pmNot); }

void TCanvas::DrawFocusRect(const TRect& r) {
  RequireBound();
  if (r.IsEmpty()) return;
  const TRect d = r.Offset(origin_.X, origin_.Y);
  // Every other pixel of the outline, on a checkerboard fixed to the image so that two overlapping
  // drawings agree.
  std::vector<TRect> px;
  auto add = [&](int x, int y) {
    if (((x + y) & 1) == 0) px.push_back(Bounds(x, y, 1, 1));
  };
  for (int x = d.Left; x < d.Right; ++x) {
    add(x, d.Top);
    // In a rectangle one pixel high, top and bottom are the same row; adding it twice would invert
    // it twice and show nothing.
    if (d.Bottom - 1 > d.Top) add(x, d.Bottom - 1);
  }
  // The corners belong to the rows above, so the columns leave them out.
  for (int y = d.Top + 1; y < d.Bottom - 1; ++y) {
    add(d.Left, y);
    if (d.Right - 1 > d.Left) add(d.Right - 1, y);
  }
  InvertDevice(px);
}

void TCanvas::InvertRect(const TRect& r) {
  RequireBound();
  if (!r.IsEmpty()) InvertDevice({r.Offset(origin_.X, origin_.Y)});
}

void TCanvas::TextOut(int x, int y, std::string_view text) {
  RequireBound();
  text_render::DrawLine(ContextOf(cr_), font_, x, y, text, brush_.Style() == bsSolid ? brush_.Color() : clNone);
  // The pen moves to the end of the text at the same y, so following text can continue from there.
  penPos_ = {x + text_render::Extent(font_, text).cx, y};
}

void TCanvas::TextRect(const TRect& r, int x, int y, std::string_view text) {
  RequireBound();
  cairo_t* cr = ContextOf(cr_);
  cairo_save(cr);
  cairo_rectangle(cr, r.Left, r.Top, r.Width(), r.Height());
  // This narrower clip lives only in Cairo and ends with the restore; clip_ is not changed.
  cairo_clip(cr);
  if (brush_.Style() == bsSolid) FillRect(r);
  // The whole rectangle has its background already, so the line is drawn without one of its own.
  text_render::DrawLine(cr, font_, x, y, text, clNone);
  cairo_restore(cr);
}

TSize TCanvas::TextExtent(std::string_view text) { return text_render::Extent(font_, text); }
int TCanvas::TextFitCount(std::string_view text, int maxWidth) { return text_render::FitCount(font_, text, maxWidth); }

int TCanvas::DrawText(std::string_view text, TRect& r, uint32_t flags) {
  // Measuring needs no image, so DT_CALCRECT works on a canvas that is not bound.
  if (flags & DT_CALCRECT) return text_render::DrawFormatted(nullptr, font_, text, r, flags, clNone);
  RequireBound();
  return text_render::DrawFormatted(ContextOf(cr_), font_, text, r, flags, brush_.Style() == bsSolid ? brush_.Color() : clNone);
}

void TCanvas::Draw(int x, int y, const TBitmap& bitmap) {
  RequireBound();
  if (bitmap.Empty()) return;
  cairo_t* cr = ContextOf(cr_);
  cairo_save(cr);
  cairo_set_source_surface(cr, SurfaceOf(bitmap.NativeSurface()), x, y);
  // Only pf32bit carries alpha and is blended; a pf24bit image simply replaces what lies under it.
  cairo_set_operator(cr, bitmap.PixelFormat() == pf32bit ? CAIRO_OPERATOR_OVER : CAIRO_OPERATOR_SOURCE);
  cairo_rectangle(cr, x, y, bitmap.Width(), bitmap.Height());
  cairo_fill(cr);
  cairo_restore(cr);
}

namespace {

// Pixels copied at their own size or by whole multiples stay exact (nearest pixel), and so do the
// one-pixel strips of the skins' gradients, whose 40 steps are their look; any other scale goes through
// Cairo's smooth filter, which keeps edges instead of repeating uneven rows and columns.
cairo_filter_t ScaleFilter(int32_t dw, int32_t dh, int32_t sw, int32_t sh) {
  // From 16 to 32 is a whole multiple and stays exact, while 16 to 24 is smoothed. Testing for
  // sizes above 0 first avoids a remainder by zero.
  const bool whole = sw > 0 && sh > 0 && dw % sw == 0 && dh % sh == 0;
  return whole || sw == 1 || sh == 1 ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD;
}

}  // namespace

void TCanvas::StretchDraw(const TRect& dest, const TBitmap& bitmap) {
  RequireBound();
  if (bitmap.Empty() || dest.IsEmpty()) return;
  cairo_t* cr = ContextOf(cr_);
  cairo_save(cr);
  // Cairo fixes path points when they are added, so the rectangle must come before the matrix
  // changes, or it would be scaled too.
  cairo_rectangle(cr, dest.Left, dest.Top, dest.Width(), dest.Height());
  cairo_translate(cr, dest.Left, dest.Top);
  cairo_scale(cr, double(dest.Width()) / bitmap.Width(), double(dest.Height()) / bitmap.Height());
  cairo_set_source_surface(cr, SurfaceOf(bitmap.NativeSurface()), 0, 0);
  // Filter and extend belong to the source pattern, so they can be set only once the source is in
  // place.
  cairo_pattern_set_filter(cairo_get_source(cr), ScaleFilter(dest.Width(), dest.Height(), bitmap.Width(), bitmap.Height()));
  // Repeats the border pixels outwards, so smoothing at the edges does not mix in transparency.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_set_operator(cr, bitmap.PixelFormat() == pf32bit ? CAIRO_OPERATOR_OVER : CAIRO_OPERATOR_SOURCE);
  cairo_fill(cr);
  cairo_restore(cr);
}

void TCanvas::CopyRect(const TRect& dest, TCanvas& source, const TRect& sourceRect) {
  RequireBound();
  source.RequireBound();
  if (dest.IsEmpty() || sourceRect.IsEmpty()) return;
  // The source rectangle is shifted by the source canvas's own origin, which may differ from this
  // one's. The source's clip is not consulted.
  const TRect sd = sourceRect.Offset(source.origin_.X, source.origin_.Y);
  cairo_surface_t* src = SurfaceOf(source.surface_);
  cairo_surface_t* temp = nullptr;
  int sx = sd.Left, sy = sd.Top;
  if (src == SurfaceOf(surface_)) {
    // Copy within one image: go through a copy of the source rectangle.
    temp = cairo_image_surface_create(cairo_image_surface_get_format(src), sd.Width(), sd.Height());
    cairo_t* t = cairo_create(temp);
    cairo_set_source_surface(t, src, -sd.Left, -sd.Top);
    cairo_set_operator(t, CAIRO_OPERATOR_SOURCE);
    cairo_paint(t);
    cairo_destroy(t);
    src = temp;
    // The copy holds just the source rectangle, so reading starts from its corner.
    sx = sy = 0;
  }
  cairo_surface_flush(src);
  cairo_t* cr = ContextOf(cr_);
  cairo_save(cr);
  cairo_rectangle(cr, dest.Left, dest.Top, dest.Width(), dest.Height());
  cairo_translate(cr, dest.Left, dest.Top);
  cairo_scale(cr, double(dest.Width()) / sd.Width(), double(dest.Height()) / sd.Height());
  // Puts the corner of the source rectangle at the destination's corner; the scale above then
  // stretches it to fit.
  cairo_set_source_surface(cr, src, -sx, -sy);
  cairo_pattern_set_filter(cairo_get_source(cr), ScaleFilter(dest.Width(), dest.Height(), sd.Width(), sd.Height()));
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  // Alpha is copied as it is, not blended, which the copying of bitmaps depends on.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_fill(cr);
  cairo_restore(cr);
  if (temp) cairo_surface_destroy(temp);
}

}  // namespace kx::platform
