/*
 * Measures and draws Windows-1251 text on a cairo surface through Pango, and maps Windows font
 * names to installed families. One set of Pango objects serves the whole program: Ctx() builds it
 * on first use and hands it to everything else here. A call converts its text to UTF-8, has
 * PrepareLayout load the shared layout, then adjusts, measures or shows that layout. The next call
 * overwrites the layout, so results must be read before another measuring or drawing function
 * runs. Font descriptions are made separately by CreateDescription, which gets its family from
 * ResolveFamily and its cached answers.
 */
#include "platform/ui/text_render.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "platform/codepage.h"
#include "platform/ui/desktop_look.h"
#include "platform/ui/screen_fonts.h"

namespace kx::platform::text_render {
namespace {

struct TTextContext {
  PangoFontMap* map = nullptr;
  PangoContext* context = nullptr;
  PangoLayout* layout = nullptr;
  uint64_t applied = 0;  // the rendering settings' generation last taken up
  std::set<std::string> families;  // lower-case names of installed families
  std::vector<std::string> names;  // the installed families as Pango names them (UTF-8)
  // Answers of ResolveFamily, keyed by the Windows-1251 name exactly as asked, so two spellings in
  // different case are resolved and kept separately. Fallback answers are kept too.
  std::map<std::string, std::string> resolved;

  TTextContext() {
    map = pango_cairo_font_map_new();
    context = pango_font_map_create_context(map);
    pango_cairo_context_set_resolution(context, 96);
    // The layout does not exist yet at this point; the null test at the end of ApplyRendering is
    // there for this first call.
    ApplyRendering();
    layout = pango_layout_new(context);
    PangoFontFamily** list = nullptr;
    int n = 0;
    pango_font_map_list_families(map, &list, &n);
    for (int i = 0; i < n; ++i) {
      std::string name = pango_font_family_get_name(list[i]);
      names.push_back(name);
      // Lowered byte by byte just as LowerFontName does it, so that lookups with its result find
      // these keys.
      for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      families.insert(name);
    }
    // Only the array is freed; the families in it belong to the font map.
    g_free(list);
  }

  // The font options of the desktop's settings (grey smoothing and slight hinting where it sets none).
  void ApplyRendering() {
    // Recording the generation here is what stops Ctx() from applying the same settings again on
    // each call.
    applied = TextRenderingGeneration();
    const TTextRendering& r = TextRendering();
    cairo_font_options_t* opts = cairo_font_options_create();
    cairo_antialias_t aa = CAIRO_ANTIALIAS_GRAY;
    if (r.antialias == TTextAntialias::Off) aa = CAIRO_ANTIALIAS_NONE;
    else if (r.antialias == TTextAntialias::Subpixel) aa = CAIRO_ANTIALIAS_SUBPIXEL;
    cairo_font_options_set_antialias(opts, aa);
    cairo_subpixel_order_t order = CAIRO_SUBPIXEL_ORDER_DEFAULT;
    switch (r.subpixel) {
      case TSubpixelOrder::Rgb: order = CAIRO_SUBPIXEL_ORDER_RGB; break;
      case TSubpixelOrder::Bgr: order = CAIRO_SUBPIXEL_ORDER_BGR; break;
      case TSubpixelOrder::VRgb: order = CAIRO_SUBPIXEL_ORDER_VRGB; break;
      case TSubpixelOrder::VBgr: order = CAIRO_SUBPIXEL_ORDER_VBGR; break;
      default: break;
    }
    cairo_font_options_set_subpixel_order(opts, order);
    cairo_hint_style_t hint = CAIRO_HINT_STYLE_SLIGHT;
    switch (r.hinting) {
      case TTextHinting::Off: hint = CAIRO_HINT_STYLE_NONE; break;
      case TTextHinting::Medium: hint = CAIRO_HINT_STYLE_MEDIUM; break;
      case TTextHinting::Full: hint = CAIRO_HINT_STYLE_FULL; break;
      default: break;
    }
    cairo_font_options_set_hint_style(opts, hint);
    // With metric hinting on, cairo rounds glyph advances to whole pixels, which affects measured
    // widths as well as the drawing.
    cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_ON);
    // Pango copies the options, so they can be destroyed right after.
    pango_cairo_context_set_font_options(context, opts);
    cairo_font_options_destroy(opts);
    // A layout caches its computed lines and does not notice a changed context by itself; without
    // this call it could go on using results from the old options.
    if (layout) pango_layout_context_changed(layout);
  }
};

// Takes up changed rendering settings on the next use.
TTextContext& Ctx() {
  static TTextContext* ctx = new TTextContext();  // lives for the program: fonts stay cached
  if (ctx->applied != TextRenderingGeneration()) ctx->ApplyRendering();
  return *ctx;
}

std::string LowerFontName(std::string s) {
  for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

// The kind of face a Windows font name stands for: the name fontconfig knows a metric-compatible twin
// of (Liberation, Arimo, Nimbus and the like keep the widths forms were laid out with), and the generic
// family the last resort comes from.
struct TFontKind {
  const char* twin;
  const char* generic;
  const char* lastResort;
};
inline constexpr TFontKind kSansKind{"Arial", "sans-serif", "DejaVu Sans"};
inline constexpr TFontKind kSerifKind{"Times New Roman", "serif", "DejaVu Serif"};
inline constexpr TFontKind kMonoKind{"Courier New", "monospace", "DejaVu Sans Mono"};

// Expects a name already in lower case. Any name in neither list, such as "tahoma" or an empty
// one, counts as sans-serif.
const TFontKind& KindFor(const std::string& lower) {
  static const char* const kSerif[] = {"times new roman", "times", "georgia", "ms serif",
                                       "bookman old style", "garamond"};
  static const char* const kMono[] = {"courier new", "courier", "lucida console", "consolas",
                                      "fixedsys", "terminal"};
  for (auto* s : kSerif)
    if (lower == s) return kSerifKind;
  for (auto* s : kMono)
    if (lower == s) return kMonoKind;
  return kSansKind;
}

// Families made to stand in for the Windows core fonts at the same widths: taken even where the
// desktop's generic family happens to be one of them.
bool IsMetricTwin(const std::string& lower) {
  static const char* const kTwins[] = {"liberation sans", "liberation serif", "liberation mono", "arimo",
                                       "tinos", "cousine", "nimbus sans", "nimbus roman", "nimbus mono ps",
                                       "tex gyre heros", "tex gyre termes", "tex gyre cursor"};
  for (auto* t : kTwins)
    if (lower == t) return true;
  return false;
}

// Text with its UTF-8 form and the UTF-8 offset of every Windows-1251 character.
struct TUtf8Text {
  // For the two characters "Aя" the UTF-8 text takes 1 + 2 bytes and the offsets are 0, 1, 3:
  // character i covers the bytes from offsets[i] up to offsets[i + 1]. The closing entry makes
  // this hold for the last character too.
  std::string utf8;
  std::vector<int> offsets;  // size = characters + 1
  explicit TUtf8Text(std::string_view cp) {
    offsets.reserve(cp.size() + 1);
    for (unsigned char ch : cp) {
      offsets.push_back(static_cast<int>(utf8.size()));
      char32_t code = Cp1251ToCodePoint(ch);
      // A code of 0 becomes the replacement character, so each input byte still yields one
      // character and no zero byte lands in the text given to Pango.
      AppendUtf8(utf8, code == 0 ? char32_t(0xFFFD) : code);
    }
    offsets.push_back(static_cast<int>(utf8.size()));
  }
};

// Resets every layout setting that a caller in this code may have changed, so nothing leaks from
// one call into the next. The returned layout is the shared one and must not be freed.
// Single-paragraph mode is off on return; callers that want one line switch it on afterwards.
PangoLayout* PrepareLayout(const TFont& font, const std::string& utf8, PangoAttrList* extra = nullptr) {
  PangoLayout* layout = Ctx().layout;
  pango_layout_set_font_description(layout, static_cast<PangoFontDescription*>(font.NativeDescription()));
  pango_layout_set_width(layout, -1);
  pango_layout_set_height(layout, -1);
  pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_NONE);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
  pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT);
  pango_layout_set_single_paragraph_mode(layout, FALSE);
  // The extra reference balances the unref below, so a caller's list stays its own to release.
  // Font-wide underline and strike-out go into that same list and, having no range set, cover the
  // whole text.
  PangoAttrList* attrs = extra ? pango_attr_list_ref(extra) : pango_attr_list_new();
  if (font.Style() & fsUnderline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
  if (font.Style() & fsStrikeOut) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
  pango_layout_set_attributes(layout, attrs);
  pango_attr_list_unref(attrs);
  pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
  return layout;
}

void SetColor(cairo_t* cr, TColor c) {
  const TColor rgb = ColorToRGB(c);
  cairo_set_source_rgb(cr, GetRValue(rgb) / 255.0, GetGValue(rgb) / 255.0, GetBValue(rgb) / 255.0);
}

void FillBox(cairo_t* cr, int x, int y, int w, int h, TColor c) {
  // clNone means no background, which lets callers pass their background colour on unchecked.
  if (c == clNone || w <= 0 || h <= 0) return;
  cairo_save(cr);
  // Without smoothing, box edges stay hard instead of blending with their surroundings; the save
  // and restore keep this setting away from the text drawn next.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  SetColor(cr, c);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
  cairo_restore(cr);
}

}  // namespace

}  // namespace kx::platform::text_render

namespace kx::platform {

std::vector<std::string> ScreenFonts() {
  using text_render::Ctx;
  std::vector<std::string> out;
  for (const std::string& name : Ctx().names) out.push_back(Utf8ToCp1251(name));
  std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
  });
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace kx::platform

namespace kx::platform::text_render {

namespace {

// The family fontconfig picks for a name, through its aliases (empty when it picks none).
std::string MatchFamily(TTextContext& ctx, const std::string& utf8) {
  // Loads a font for the requested name and reads back the family it really has. The size plays no
  // part in the result. The family string belongs to the description, so it is copied before that
  // is freed.
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, utf8.c_str());
  pango_font_description_set_absolute_size(d, 12 * PANGO_SCALE);
  std::string out;
  if (PangoFont* font = pango_font_map_load_font(ctx.map, ctx.context, d)) {
    PangoFontDescription* got = pango_font_describe(font);
    if (const char* family = pango_font_description_get_family(got)) out = family;
    pango_font_description_free(got);
    g_object_unref(font);
  }
  pango_font_description_free(d);
  return out;
}

}  // namespace

// Returns a UTF-8 family name and is never empty-handed: "Sans" is the final answer when nothing
// else is found.
std::string ResolveFamily(std::string_view cp1251Name) {
  auto& ctx = Ctx();
  std::string key(cp1251Name);
  auto it = ctx.resolved.find(key);
  if (it != ctx.resolved.end()) return it->second;
  const std::string utf8 = Cp1251ToUtf8(cp1251Name);
  const std::string lower = LowerFontName(utf8);
  std::string result;
  // The comparison ignores case, but the result keeps the caller's spelling rather than the
  // installed one.
  if (!utf8.empty() && ctx.families.count(lower)) {
    result = utf8;  // installed under its own name
  } else {
    // The name itself, then the core font of its kind, through fontconfig: a match other than the
    // desktop's generic face is a substitute fontconfig was told of (a metric twin). DejaVu, then the
    // generic face, only when neither has one.
    const TFontKind& kind = KindFor(lower);
    const std::string generic = LowerFontName(MatchFamily(ctx, kind.generic));
    for (const std::string& candidate : {utf8, std::string(kind.twin)}) {
      if (candidate.empty()) continue;
      const std::string match = MatchFamily(ctx, candidate);
      const std::string low = LowerFontName(match);
      // Suppose the monospace face is DejaVu Sans Mono. If "Courier New" matches Liberation Mono,
      // the names differ and the match is taken; if it matches DejaVu Sans Mono, that only shows
      // fontconfig fell back, so the search goes on. A known twin is accepted even when it equals
      // the generic face.
      if (!match.empty() && ctx.families.count(low) && (low != generic || IsMetricTwin(low))) {
        result = match;
        break;
      }
    }
    if (result.empty()) {
      if (ctx.families.count(LowerFontName(kind.lastResort))) result = kind.lastResort;
      else if (ctx.families.count("dejavu sans")) result = "DejaVu Sans";
      else if (!generic.empty()) result = MatchFamily(ctx, kind.generic);
      else result = "Sans";
    }
  }
  ctx.resolved.emplace(key, result);
  return result;
}

// The caller owns the result and releases it with FreeDescription. A font height of -11 gives 11
// pixels, stored as 11 * PANGO_SCALE; a height of zero or above gives 1 pixel, so the size stays
// positive.
void* CreateDescription(const TFont& font) {
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, ResolveFamily(font.Name()).c_str());
  int px = -font.Height();
  if (px <= 0) px = 1;
  pango_font_description_set_absolute_size(d, px * PANGO_SCALE);
  pango_font_description_set_weight(d, (font.Style() & fsBold) ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(d, (font.Style() & fsItalic) ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  return d;
}

void FreeDescription(void* desc) {
  if (desc) pango_font_description_free(static_cast<PangoFontDescription*>(desc));
}

// Line breaks do not start a new line here. Empty text has width 0 but still reports the height of
// a line.
TSize Extent(const TFont& font, std::string_view text) {
  TUtf8Text t(text);
  PangoLayout* layout = PrepareLayout(font, t.utf8);
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  return {text.empty() ? 0 : logical.width, logical.height};
}

// Counts the leading characters whose right edge lies within maxWidth, stopping at the first that
// does not fit. Edges are rounded up: one at 100.2 pixels counts as 101 and does not fit into 100.
int FitCount(const TFont& font, std::string_view text, int maxWidth) {
  if (text.empty() || maxWidth <= 0) return 0;
  TUtf8Text t(text);
  PangoLayout* layout = PrepareLayout(font, t.utf8);
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
  int count = 0;
  for (size_t i = 1; i < t.offsets.size(); ++i) {
    int x = 0;
    pango_layout_line_index_to_x(line, t.offsets[i - 1], TRUE, &x);  // trailing edge of character i-1
    if (PANGO_PIXELS_CEIL(x) > maxWidth) break;
    count = static_cast<int>(i);
  }
  return count;
}

void DrawLine(cairo_t* cr, const TFont& font, int x, int y, std::string_view text, TColor background) {
  TUtf8Text t(text);
  PangoLayout* layout = PrepareLayout(font, t.utf8);
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  cairo_save(cr);
  // Moving the origin first makes the rotation below turn around (x, y). Orientation is in tenths
  // of a degree, and cairo's positive angles run clockwise on the screen, hence the minus: 900
  // gives -π/2, text running upward.
  cairo_translate(cr, x, y);
  // A turned font turns the line around its start point (counter-clockwise on the screen).
  if (font.Orientation() != 0) cairo_rotate(cr, -font.Orientation() * G_PI / 1800.0);
  // Filled after the rotation so the box turns with the text, and before the glyphs so it does not
  // cover them.
  FillBox(cr, 0, 0, logical.width, logical.height, background);
  SetColor(cr, font.Color());
  cairo_move_to(cr, 0, 0);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
}

// Lays out text in r by the DT_ flags and returns its height. With DT_CALCRECT it only resizes r
// and draws nothing; otherwise r is left unchanged. A null cr skips the drawing but still gives
// the height.
int DrawFormatted(cairo_t* cr, const TFont& font, std::string_view text, TRect& r, uint32_t flags,
                  TColor background) {
  // Prefix characters: "&x" underlines x, "&&" is one "&".
  std::string plain;
  // First an index into plain, corrected below to one into lines; -1 means no underlined
  // character.
  int underlineAt = -1;
  if (flags & DT_NOPREFIX) {
    plain.assign(text);
  } else {
    for (size_t i = 0; i < text.size(); ++i) {
      // Only the first marked character is underlined, and a lone "&" at the very end is dropped.
      // "&File" gives "File" with underlineAt 0.
      if (text[i] == '&') {
        if (i + 1 < text.size()) {
          ++i;
          if (text[i] != '&' && underlineAt < 0) underlineAt = static_cast<int>(plain.size());
          plain += text[i];
        }
        continue;
      }
      plain += text[i];
    }
  }
  const bool single = flags & DT_SINGLELINE;
  std::string lines;
  lines.reserve(plain.size());
  for (size_t i = 0; i < plain.size(); ++i) {
    char ch = plain[i];
    if (ch == '\r') {
      if (i + 1 < plain.size() && plain[i + 1] == '\n') {
        // Dropping a carriage return moves later characters back by one, and the mark with them.
        // In "a\r\n&b" the mark starts at 3; at the "\r" lines holds 1 character, so it becomes 2,
        // the place of "b" in "a\nb".
        if (underlineAt > static_cast<int>(lines.size())) --underlineAt;
        continue;
      }
      ch = '\n';
    }
    if (ch == '\n' && single) ch = ' ';
    lines += ch;
  }
  TUtf8Text t(lines);
  PangoAttrList* attrs = pango_attr_list_new();
  if (underlineAt >= 0 && underlineAt < static_cast<int>(lines.size())) {
    PangoAttribute* a = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
    // Pango counts attribute ranges in UTF-8 bytes, so the character index goes through the
    // offsets.
    a->start_index = t.offsets[underlineAt];
    a->end_index = t.offsets[underlineAt + 1];
    pango_attr_list_insert(attrs, a);
  }
  PangoLayout* layout = PrepareLayout(font, t.utf8, attrs);
  pango_attr_list_unref(attrs);
  if (single) pango_layout_set_single_paragraph_mode(layout, TRUE);
  // Kept at zero or above because Pango reads a width of -1 as no limit.
  const int width = std::max(0, r.Width());
  const bool wrap = (flags & DT_WORDBREAK) && !single;
  const bool ellipsis = flags & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS);
  if (wrap) {
    pango_layout_set_width(layout, width * PANGO_SCALE);
    // DT_EDITCONTROL allows a break inside a word too long for the line; otherwise such a word
    // runs past the width.
    pango_layout_set_wrap(layout, (flags & DT_EDITCONTROL) ? PANGO_WRAP_WORD_CHAR : PANGO_WRAP_WORD);
  }
  // Skipped when calculating, so that DT_CALCRECT reports the size of the full text, not the
  // shortened one.
  if (ellipsis && !(flags & DT_CALCRECT)) {
    pango_layout_set_width(layout, width * PANGO_SCALE);
    pango_layout_set_ellipsize(layout, (flags & DT_PATH_ELLIPSIS) ? PANGO_ELLIPSIZE_MIDDLE : PANGO_ELLIPSIZE_END);
    // A positive height limits the wrapped block as a whole, with the ellipsis on the last line
    // that fits. Zero or a negative value would mean a line count to Pango, hence the minimum of
    // 1; -1 shortens each paragraph to one line.
    if (wrap) pango_layout_set_height(layout, std::max(1, r.Height()) * PANGO_SCALE);
    else if (!single) pango_layout_set_height(layout, -1);
  }
  const bool sized = wrap || (ellipsis && !(flags & DT_CALCRECT));
  if (flags & DT_CENTER) pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
  else if (flags & DT_RIGHT) pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT);
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  const int textW = lines.empty() ? 0 : logical.x + logical.width;
  const int textH = logical.height;
  // Wrapped text keeps the rectangle's width even if its lines are shorter, so a width of 120
  // stays 120; unwrapped text sets the width to its own.
  if (flags & DT_CALCRECT) {
    if (!wrap) r.Right = r.Left + textW;
    else r.Right = r.Left + std::max(width, 0);
    r.Bottom = r.Top + textH;
    return textH;
  }
  // Block position: a sized layout spans the rectangle's width; an unsized one is placed by the flags.
  int x = r.Left;
  // Pango has already aligned a sized layout within its width; shifting it here would align it
  // twice. For an unsized one, a width of 200 and text 30 wide give a left edge 85 pixels in.
  // Subtracting logical.x cancels the block's own offset inside the layout.
  if (!sized) {
    if (flags & DT_CENTER) x = r.Left + (width - logical.width) / 2 - logical.x;
    else if (flags & DT_RIGHT) x = r.Right - logical.width - logical.x;
  }
  int y = r.Top;
  // Vertical placement applies to single-line text only; DT_VCENTER wins if DT_BOTTOM is set as
  // well.
  if (single) {
    if (flags & DT_VCENTER) y = r.Top + (r.Height() - textH) / 2;
    else if (flags & DT_BOTTOM) y = r.Bottom - textH;
  }
  if (cr) {
    cairo_save(cr);
    if (!(flags & DT_NOCLIP)) {
      cairo_rectangle(cr, r.Left, r.Top, r.Width(), r.Height());
      cairo_clip(cr);
    }
    // Fills behind each line's own extent, not the whole rectangle, so the space beside short
    // lines keeps what was there. All boxes are filled before any text is shown, so none can cover
    // a neighbouring line's glyphs.
    if (background != clNone) {
      PangoLayoutIter* it = pango_layout_get_iter(layout);
      do {
        PangoRectangle line;
        pango_layout_iter_get_line_extents(it, nullptr, &line);
        pango_extents_to_pixels(&line, nullptr);
        FillBox(cr, x + line.x, y + line.y, line.width, line.height, background);
      } while (pango_layout_iter_next_line(it));
      pango_layout_iter_free(it);
    }
    SetColor(cr, font.Color());
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
  }
  // For shifted text the result runs from the top of r to the bottom of the text: with a rectangle
  // 40 high and text 14 high, DT_VCENTER puts y 13 below the top and returns 27.
  if (single && (flags & (DT_VCENTER | DT_BOTTOM))) return y - r.Top + textH;
  return textH;
}

}  // namespace kx::platform::text_render
