#include "platform/ui/page_canvas.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "platform/codepage.h"
#include "platform/color.h"
#include "platform/file_io.h"
#include "platform/ui/text_render.h"
#include "platform/ui_error.h"

namespace kx::platform {
namespace {

constexpr double kTenthsPerInch = 254.0;
constexpr double kPdfPointsPerTenth = 72.0 / kTenthsPerInch;
constexpr double kPixelsPerTenth = TPageCanvas::kPixelsPerInch / kTenthsPerInch;
// The first head of a text laid out to see whether it reaches below its rectangle (bytes of UTF-8).
constexpr size_t kFirstTextHead = 4096;

void PageSourceColor(cairo_t* cr, TColor c) {
  const TColor rgb = ColorToRGB(c);
  cairo_set_source_rgb(cr, GetRValue(rgb) / 255.0, GetGValue(rgb) / 255.0, GetBValue(rgb) / 255.0);
}

// Text is laid out without hinting and with unrounded glyph positions, so that lines break and glyphs
// stand at the same places at every resolution (the PDF and the 96 dpi image).
void PreparePageTextContext(cairo_t* cr, PangoContext* context) {
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  pango_context_set_round_glyph_positions(context, FALSE);
  pango_cairo_update_context(cr, context);
}

// Dash patterns in pen widths: dots, dashes, dash-dot-dot, dash-dot.
// `phase`: how far into the pattern the next subpath starts.
void SetPageFrameDashes(cairo_t* cr, int style, double pen, double phase = 0) {
  const double dot = pen, gap = pen, dash = 3 * pen;
  switch (style) {
    case 1: {
      const double d[] = {dot, gap};
      cairo_set_dash(cr, d, 2, std::fmod(phase, dot + gap));
      break;
    }
    case 2: {
      const double d[] = {dash, gap};
      cairo_set_dash(cr, d, 2, std::fmod(phase, dash + gap));
      break;
    }
    case 3: {
      const double d[] = {dash, gap, dot, gap, dot, gap};
      cairo_set_dash(cr, d, 6, std::fmod(phase, dash + 2 * dot + 3 * gap));
      break;
    }
    case 4: {
      const double d[] = {dash, gap, dot, gap};
      cairo_set_dash(cr, d, 4, std::fmod(phase, dash + dot + 2 * gap));
      break;
    }
    default: cairo_set_dash(cr, nullptr, 0, 0); break;
  }
  // Square ends would close the gaps of a broken line; they stay for solid lines only.
  cairo_set_line_cap(cr, style >= 1 && style <= 4 ? CAIRO_LINE_CAP_BUTT : CAIRO_LINE_CAP_SQUARE);
}

// One side of a frame: from (X0, Y0) to (X1, Y1), `Phase` along the dash pattern at its start, and
// whether it goes on from the side before it (a corner joins them).
struct TFrameSide {
  double X0, Y0, X1, Y1;
  double Phase;
  bool Continues;
};

// The part of the side inside the box, as fractions of it (Liang and Barsky); false when none.
bool ClipFrameSide(const TFrameSide& s, double left, double top, double right, double bottom, double& u0, double& u1) {
  u0 = 0;
  u1 = 1;
  const double dx = s.X1 - s.X0, dy = s.Y1 - s.Y0;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {s.X0 - left, right - s.X0, s.Y0 - top, bottom - s.Y0};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double u = q[i] / p[i];
    if (p[i] < 0) u0 = std::max(u0, u);
    else u1 = std::min(u1, u);
  }
  return u0 < u1;
}

// Strokes the sides' parts inside the box, each run of joined parts as one subpath that starts where
// the whole side's dash pattern would be there: what shows on the page is what the whole frame draws,
// and the dashes counted are those of the box, not of the frame.
void StrokeClippedFrame(cairo_t* cr, const TFrameSide* sides, int count, int style, double pen, double left,
                        double top, double right, double bottom) {
  bool open = false;
  for (int i = 0; i < count; ++i) {
    const TFrameSide& s = sides[i];
    double u0, u1;
    if (!ClipFrameSide(s, left, top, right, bottom, u0, u1)) {
      if (open) cairo_stroke(cr);
      open = false;
      continue;
    }
    const double dx = s.X1 - s.X0, dy = s.Y1 - s.Y0;
    if (!(open && s.Continues && u0 == 0)) {
      if (open) cairo_stroke(cr);
      SetPageFrameDashes(cr, style, pen, s.Phase + u0 * std::hypot(dx, dy));
      cairo_move_to(cr, s.X0 + u0 * dx, s.Y0 + u0 * dy);
      open = true;
    }
    cairo_line_to(cr, s.X0 + u1 * dx, s.Y0 + u1 * dy);
    if (u1 < 1) {
      cairo_stroke(cr);
      open = false;
    }
  }
  if (open) cairo_stroke(cr);
}

}  // namespace

TPageCanvas::TPageCanvas(TKind kind, std::string osPath) : kind_(kind), osPath_(std::move(osPath)) {}

std::unique_ptr<TPageCanvas> TPageCanvas::CreatePdf(std::string_view cp1251Path) {
  return std::unique_ptr<TPageCanvas>(new TPageCanvas(TKind::Pdf, ToOsPath(cp1251Path)));
}

std::unique_ptr<TPageCanvas> TPageCanvas::CreateImage() {
  return std::unique_ptr<TPageCanvas>(new TPageCanvas(TKind::Image, {}));
}

void TPageCanvas::DropTextContext() {
  if (textContext_) g_object_unref(static_cast<PangoContext*>(textContext_));
  textContext_ = nullptr;
}

TPageCanvas::~TPageCanvas() {
  DropTextContext();
  if (cr_) cairo_destroy(cr_);
  if (surface_) {
    if (kind_ == TKind::Pdf && !finished_) cairo_surface_finish(surface_);
    cairo_surface_destroy(surface_);
  }
}

void TPageCanvas::BeginPage(int width, int height) {
  if (inPage_) throw EUiError("a page is already being drawn");
  if (finished_) throw EUiError("the page file is already closed");
  if (width < 1 || height < 1) throw EUiError("page size must be at least 1 x 1");
  if (cr_) {
    cairo_destroy(cr_);
    cr_ = nullptr;
  }
  double scale;
  if (kind_ == TKind::Pdf) {
    const double w = width * kPdfPointsPerTenth, h = height * kPdfPointsPerTenth;
    if (!surface_) {
      surface_ = cairo_pdf_surface_create(osPath_.c_str(), w, h);
      if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
        const std::string why = cairo_status_to_string(cairo_surface_status(surface_));
        cairo_surface_destroy(surface_);
        surface_ = nullptr;
        throw EUiError("cannot write \"" + Utf8ToCp1251(osPath_, '?') + "\": " + why);
      }
      cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATOR, "kxrepview");
    } else {
      cairo_pdf_surface_set_size(surface_, w, h);
    }
    scale = kPdfPointsPerTenth;
  } else {
    if (surface_) cairo_surface_destroy(surface_);
    const TSize px = PixelSize({0, 0, width, height});
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, px.cx, px.cy);
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(surface_);
      surface_ = nullptr;
      throw EUiError("cannot make a page image of that size");
    }
    scale = kPixelsPerTenth;
  }
  cr_ = cairo_create(surface_);
  if (kind_ == TKind::Image) {
    cairo_set_source_rgb(cr_, 1, 1, 1);
    cairo_paint(cr_);
  }
  cairo_scale(cr_, scale, scale);
  cairo_set_line_join(cr_, CAIRO_LINE_JOIN_MITER);
  pageWidth_ = width;
  pageHeight_ = height;
  // One text context a page: the page's transformation never changes while it is drawn.
  DropTextContext();
  textContext_ = pango_cairo_create_context(cr_);
  PreparePageTextContext(cr_, static_cast<PangoContext*>(textContext_));
  inPage_ = true;
}

void TPageCanvas::EndPage() {
  cairo_t* cr = Page();
  if (kind_ == TKind::Pdf) cairo_show_page(cr);
  cairo_surface_flush(surface_);
  const cairo_status_t status = cairo_status(cr);
  DropTextContext();
  inPage_ = false;
  ++pages_;
  if (status != CAIRO_STATUS_SUCCESS) throw EUiError(std::string("page drawing failed: ") + cairo_status_to_string(status));
}

void TPageCanvas::SavePageToPng(std::string_view cp1251Path) const {
  if (kind_ != TKind::Image || !surface_ || inPage_) throw EUiError("no finished page image to save");
  if (cairo_surface_write_to_png(surface_, ToOsPath(cp1251Path).c_str()) != CAIRO_STATUS_SUCCESS)
    throw EUiError("cannot write \"" + std::string(cp1251Path) + "\"");
}

void TPageCanvas::Finish() {
  if (finished_) return;
  if (inPage_) EndPage();
  finished_ = true;
  if (cr_) {
    cairo_destroy(cr_);
    cr_ = nullptr;
  }
  if (kind_ != TKind::Pdf || !surface_) return;
  cairo_surface_finish(surface_);
  const cairo_status_t status = cairo_surface_status(surface_);
  if (status != CAIRO_STATUS_SUCCESS)
    throw EUiError("cannot write \"" + Utf8ToCp1251(osPath_, '?') + "\": " + cairo_status_to_string(status));
}

cairo_t* TPageCanvas::Page() const {
  if (!inPage_ || !cr_) throw EUiError("drawing outside a page");
  return cr_;
}

TSize TPageCanvas::PixelSize(const TRect& r) {
  const auto px = [](int32_t tenths) {
    return std::max(1, static_cast<int>(std::lround(std::max(tenths, 0) * kPixelsPerTenth)));
  };
  return {px(r.Width()), px(r.Height())};
}

void TPageCanvas::FillRect(const TRect& r, TColor color) {
  cairo_t* cr = Page();
  if (r.IsEmpty()) return;
  PageSourceColor(cr, color);
  cairo_rectangle(cr, r.Left, r.Top, r.Width(), r.Height());
  cairo_fill(cr);
}

void TPageCanvas::FrameRect(const TRect& r, int penWidth, int style, uint8_t sides, TColor color) {
  cairo_t* cr = Page();
  sides &= kPageAllSides;
  if (penWidth < 1 || sides == 0) return;
  cairo_save(cr);
  PageSourceColor(cr, color);
  cairo_set_line_width(cr, penWidth);
  SetPageFrameDashes(cr, style, penWidth);
  const double l = r.Left, t = r.Top, rt = r.Right, b = r.Bottom;
  // A frame reaching far beyond the page is stroked only where it can show: its dashes would otherwise
  // be made along all of its length.
  const double margin = 2.0 * penWidth + 10;
  const double boxLeft = -margin, boxTop = -margin, boxRight = pageWidth_ + margin, boxBottom = pageHeight_ + margin;
  if (std::min(l, rt) < boxLeft || std::max(l, rt) > boxRight || std::min(t, b) < boxTop || std::max(t, b) > boxBottom) {
    const double w = std::fabs(rt - l), h = std::fabs(b - t);
    TFrameSide all[4];
    int n = 0;
    if (sides == kPageAllSides) {
      // The rectangle's path from its top left corner round, started at a corner outside the box so
      // that the parts inside join as they do in the whole path.
      const TFrameSide loop[4] = {{l, t, rt, t, 0, true},
                                  {rt, t, rt, b, w, true},
                                  {rt, b, l, b, w + h, true},
                                  {l, b, l, t, 2 * w + h, true}};
      int first = 0;
      for (int i = 0; i < 4; ++i)
        if (loop[i].X0 < boxLeft || loop[i].X0 > boxRight || loop[i].Y0 < boxTop || loop[i].Y0 > boxBottom) {
          first = i;
          break;
        }
      for (int i = 0; i < 4; ++i) all[n++] = loop[(first + i) % 4];
    } else {
      if (sides & kPageSideLeft) all[n++] = {l, b, l, t, 0, false};
      if (sides & kPageSideTop) all[n++] = {l, t, rt, t, 0, false};
      if (sides & kPageSideRight) all[n++] = {rt, t, rt, b, 0, false};
      if (sides & kPageSideBottom) all[n++] = {rt, b, l, b, 0, false};
    }
    StrokeClippedFrame(cr, all, n, style, penWidth, boxLeft, boxTop, boxRight, boxBottom);
    cairo_restore(cr);
    return;
  }
  if (sides == kPageAllSides) {
    cairo_rectangle(cr, l, t, rt - l, b - t);
  } else {
    // Left from bottom to top, top from left to right, right from top to bottom, bottom from right to left.
    if (sides & kPageSideLeft) {
      cairo_move_to(cr, l, b);
      cairo_line_to(cr, l, t);
    }
    if (sides & kPageSideTop) {
      cairo_move_to(cr, l, t);
      cairo_line_to(cr, rt, t);
    }
    if (sides & kPageSideRight) {
      cairo_move_to(cr, rt, t);
      cairo_line_to(cr, rt, b);
    }
    if (sides & kPageSideBottom) {
      cairo_move_to(cr, rt, b);
      cairo_line_to(cr, l, b);
    }
  }
  cairo_stroke(cr);
  cairo_restore(cr);
}

void TPageCanvas::DrawText(const TRect& r, std::string_view text, const TPageFont& font, uint32_t flags) {
  cairo_t* cr = Page();
  if (text.empty() || r.IsEmpty() || font.Points <= 0) return;
  PangoLayout* layout = pango_layout_new(static_cast<PangoContext*>(textContext_));
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, text_render::ResolveFamily(font.Name).c_str());
  pango_font_description_set_absolute_size(desc, font.Points * kTenthsPerInch / 72.0 * PANGO_SCALE);
  pango_font_description_set_weight(desc, (font.Style & fsBold) ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(desc, (font.Style & fsItalic) ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);
  PangoAttrList* attrs = pango_attr_list_new();
  if (font.Style & fsUnderline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
  if (font.Style & fsStrikeOut) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
  pango_layout_set_attributes(layout, attrs);
  pango_attr_list_unref(attrs);
  std::string utf8 = Cp1251ToUtf8(text);
  // CR LF and a lone CR end a line as LF does.
  for (size_t i = 0; i < utf8.size(); ++i)
    if (utf8[i] == '\r') utf8[i] = (i + 1 < utf8.size() && utf8[i + 1] == '\n') ? ' ' : '\n';

  const PangoAlignment align = (flags & DT_CENTER) ? PANGO_ALIGN_CENTER
                               : (flags & DT_RIGHT) ? PANGO_ALIGN_RIGHT
                                                    : PANGO_ALIGN_LEFT;
  pango_layout_set_alignment(layout, align);
  const bool wrap = (flags & DT_WORDBREAK) != 0;
  const bool ellipsis = (flags & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS)) != 0;
  if (wrap || ellipsis) {
    // Pango's widths are ints of 1/1024 units: a rectangle wider than 100 m is taken as 100 m wide.
    pango_layout_set_width(layout, std::min(r.Width(), 1000000) * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    if (ellipsis && !wrap) pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  }
  // Only the lines that reach into the rectangle are laid out: a head of the text that doubles until
  // one of its lines, not its last, starts below the rectangle (lines are broken from the start, so
  // every line before the head's last one is the whole text's). Then the text is overflowing and
  // is cut where that line starts; the work follows what the rectangle can show, not the text's size.
  // Lines below the page are as unseen as those below the rectangle: the rectangle counts as far as
  // the page's bottom.
  const int seenHeight = std::clamp(std::min(r.Bottom, pageHeight_) - r.Top, 0, 1000000) * PANGO_SCALE;
  bool overflowing = false;
  size_t take = std::min<size_t>(utf8.size(), kFirstTextHead);
  for (;;) {
    while (take < utf8.size() && (static_cast<uint8_t>(utf8[take]) & 0xC0) == 0x80) ++take;
    pango_layout_set_text(layout, utf8.data(), static_cast<int>(take));
    int cutAt = -1;
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    do {
      PangoRectangle line;
      pango_layout_iter_get_line_extents(it, nullptr, &line);
      if (line.y >= seenHeight) {
        // Not the head's last line, unless the head is the whole text.
        if (take == utf8.size() || !pango_layout_iter_at_last_line(it))
          cutAt = pango_layout_iter_get_index(it);
        break;
      }
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    if (cutAt >= 0) {
      overflowing = true;
      pango_layout_set_text(layout, utf8.data(), cutAt);
      break;
    }
    if (take == utf8.size()) break;
    take = std::min(utf8.size(), 2 * take);
  }

  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  const double textWidth = double(logical.width) / PANGO_SCALE, textHeight = double(logical.height) / PANGO_SCALE;
  double x = r.Left, y = r.Top;
  if (!wrap && !ellipsis) {
    // Without a width the layout is as wide as its longest line: place that box by the alignment.
    if (align == PANGO_ALIGN_CENTER) x += (r.Width() - textWidth) / 2;
    else if (align == PANGO_ALIGN_RIGHT) x += r.Width() - textWidth;
  }
  // A text with a line that starts below the rectangle stands at its top whatever the vertical alignment.
  if (!overflowing) {
    if (flags & DT_VCENTER) y += (r.Height() - textHeight) / 2;
    else if (flags & DT_BOTTOM) y += r.Height() - textHeight;
  }

  cairo_save(cr);
  cairo_rectangle(cr, r.Left, r.Top, r.Width(), r.Height());
  cairo_clip(cr);
  PageSourceColor(cr, font.Color);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
  g_object_unref(layout);
}

void TPageCanvas::DrawBitmap(const TRect& r, const TBitmap& bitmap, bool smooth) {
  cairo_t* cr = Page();
  if (r.IsEmpty() || bitmap.Empty() || !bitmap.NativeSurface()) return;
  cairo_save(cr);
  cairo_rectangle(cr, r.Left, r.Top, r.Width(), r.Height());
  cairo_clip(cr);
  cairo_translate(cr, r.Left, r.Top);
  cairo_scale(cr, double(r.Width()) / bitmap.Width(), double(r.Height()) / bitmap.Height());
  cairo_set_source_surface(cr, static_cast<cairo_surface_t*>(bitmap.NativeSurface()), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), smooth ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_restore(cr);
}

}  // namespace kx::platform
