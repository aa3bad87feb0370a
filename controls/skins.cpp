/*
 * Paints the backgrounds and frames of controls, tells how much room a frame leaves for content,
 * and keeps a table with one skin object per kind. InitSkins fills the table; a user fetches a
 * skin with GetSkin, sets its colour and caption fields, and draws between BeginPaint and
 * EndPaint, outside which Cv throws. Descendants override the background, frame and content
 * rectangle separately, so the pixels a frame covers and the room GetContentRect subtracts must be
 * kept in step. As a skin object is shared by all users of its kind, its fields, canvas and cached
 * bitmaps carry over from one use to the next.
 */
#include "controls/skins.h"

#include <algorithm>
#include <cmath>

#include "platform/kx_exception.h"
#include "platform/ui/desktop_look.h"

namespace kx {
namespace {

// Eight-pixel dash patterns of the dashed styles, bit i set = frame colour at i mod 8.
bool PatternBit(TFrameStyle style, int i) {
  static constexpr uint8_t kPatterns[5][8] = {{1, 1, 1, 1, 1, 1, 1, 1},
                                              {1, 0, 1, 0, 1, 0, 1, 0},
                                              {1, 1, 1, 1, 0, 0, 0, 0},
                                              {1, 1, 1, 1, 1, 1, 0, 0},
                                              {1, 1, 1, 1, 0, 1, 1, 0}};
  // The style's value picks the row, so only styles up to fsDashDot, the bound DrawBaseFrame
  // checks, may arrive here.
  return kPatterns[style][i % 8] != 0;
}

std::unique_ptr<TSkins> skins;

}  // namespace

// The steps build on one another, with disabled last so that it greys the hot or active result.
// Frames pass weight 1, which mixes in the accent with 200; backgrounds pass 0, so the active
// state brings no accent into them.
TColor StateColour(TColor colour, TSkinState state, double weight) {
  TColor c = colour;
  if (state & ssHot) c = ShiftColor(c, 20);
  if (state & ssActive) c = MixColors(c, kSkinAccent, static_cast<int>(std::lround(weight * 200)));
  if (state & ssDisabled) c = MixColors(c, 0xC0C0C0, 100);
  return c;
}

namespace {
// Step i of n. As i stays below n, the last step stops just short of the bottom colour: from 0 to
// 100 in 4 steps gives 0, 25, 50, 75.
TColor Interpolate(TColor top, TColor bottom, int i, int n) {
  auto at = [&](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * double(i) / n)); };
  return platform::RGB(at(platform::GetRValue(top), platform::GetRValue(bottom)),
                       at(platform::GetGValue(top), platform::GetGValue(bottom)),
                       at(platform::GetBValue(top), platform::GetBValue(bottom)));
}
}  // namespace

void FillVerticalGradient(TCanvas& canvas, const TRect& rect, TColor top, TColor bottom) {
  const int h = rect.Height();
  if (h <= 0 || rect.Width() <= 0) return;
  // At most 256 bands, however tall the rectangle; a lower one gets a band per pixel row.
  const int n = std::min(h, 256);
  for (int i = 0; i < n; ++i) {
    // The end of a band is computed just as the start of the next, so rounding leaves neither gap
    // nor overlap: at height 600 the first bands are 0 to 2 and 2 to 5.
    const int y0 = rect.Top + static_cast<int>(std::lround(double(i) * h / n));
    const int y1 = rect.Top + static_cast<int>(std::lround(double(i + 1) * h / n));
    canvas.Brush().SetColor(Interpolate(top, bottom, i, n));
    canvas.FillRect({rect.Left, y0, rect.Right, y1});
  }
}

void MakeGradientBitmap(TColor top, TColor bottom, TBitmap& bitmap) {
  // A bitmap already one pixel wide keeps its height, so callers can choose the number of steps;
  // otherwise it becomes 1 x 40. One column is enough because it is stretched over the target.
  if (bitmap.Width() != 1 || bitmap.Height() < 1) bitmap.SetSize(1, 40);
  const int h = bitmap.Height();
  for (int y = 0; y < h; ++y) bitmap.SetPixel(0, y, Interpolate(top, bottom, y, h));
}

// ---- TCustomSkin ----

TCustomSkin::TCustomSkin() = default;
TCustomSkin::~TCustomSkin() = default;

void TCustomSkin::BeginPaint(TCanvas& canvas) {
  // A skin serves one canvas at a time, so painting with the same skin cannot be nested. After a
  // failed drawing call EndPaint is still due, or the next BeginPaint throws.
  if (canvas_) throw EKxException(std::string(kSkinDoubleBeginPaint));
  canvas_ = &canvas;
}

void TCustomSkin::EndPaint() {
  if (!canvas_) throw EKxException(std::string(kSkinRepeatedCall));
  canvas_ = nullptr;
}

// Drawing code reaches the canvas through here, so a call outside BeginPaint and EndPaint raises
// an error instead of using a null pointer.
TCanvas& TCustomSkin::Cv() {
  if (!canvas_) throw EKxException(std::string(kSkinRepeatedCall));
  return *canvas_;
}

void TCustomSkin::Fill(const TRect& r, TColor c) {
  Cv().Brush().SetColor(c);
  Cv().FillRect(r);
}

void TCustomSkin::PenLine(TColor c, std::initializer_list<TPoint> points) {
  auto& cv = Cv();
  cv.Pen().SetColor(c);
  // Width and style are set each time because the pen belongs to the canvas and may have been left
  // dashed or wide.
  cv.Pen().SetWidth(1);
  cv.Pen().SetStyle(platform::psSolid);
  cv.Polyline(std::vector<TPoint>(points));
}

// Solid lines are drawn directly. Dashed ones are tiled from a small pattern bitmap, first
// stretched if the line is thicker than one pixel. The colours follow frameState_, which DrawFrame
// sets for the duration of its call.
void TCustomSkin::DrawLine(int x, int y, int length, int t, bool vertical, TFrameStyle style) {
  if (t < 1 || length <= 0) return;
  const TColor c1 = StateColour(FrameColor, frameState_, 1);
  const TColor c0 = StateColour(GapColor, frameState_, 1);
  auto& cv = Cv();
  if (style == fsSolid) {
    if (t == 1) {
      PenLine(c1, {{x, y}, vertical ? TPoint{x, y + length} : TPoint{x + length, y}});
    } else {
      Fill(vertical ? TRect{x, y, x + t, y + length} : TRect{x, y, x + length, y + t}, c1);
    }
    return;
  }
  TBitmap& pattern = vertical ? vertPattern_ : horzPattern_;
  // The remembered style, direction and colours describe only the pattern built last, so a change
  // of direction also rebuilds; otherwise the other bitmap could be used with outdated colours.
  if (pattern.Empty() || patternStyle_ != style || patternVertical_ != vertical || patternC1_ != c1 ||
      patternC0_ != c0) {
    // 32 pixels hold four whole periods of the 8-pixel pattern, so tiles join without a break.
    pattern.SetSize(vertical ? 1 : 32, vertical ? 32 : 1);
    for (int i = 0; i < 32; ++i) {
      const TColor c = PatternBit(style, i) ? c1 : c0;
      if (vertical) pattern.SetPixel(0, i, c); else pattern.SetPixel(i, 0, c);
    }
    patternStyle_ = style;
    patternVertical_ = vertical;
    patternC1_ = c1;
    patternC0_ = c0;
    // Thickness 0 matches no real request, so the stretched copy is made again from the new
    // pattern.
    scaledThickness_ = 0;
  }
  TBitmap* source = &pattern;
  if (t >= 2) {
    // The pattern stretched t times; only as much of it as the line is long is kept, so a thick frame
    // never needs a bitmap longer than its line.
    const int span = std::min(32 * t, length);
    // With t 3, a line of 50 needs a strip of only 50, while a line of 200 gets the full 96 and is
    // tiled as 96, 96 and 8.
    if (scaledThickness_ != t || scaledVertical_ != vertical || scaledSpan_ != span) {
      try {
        scaledPattern_.SetSize(vertical ? t : span, vertical ? span : t);
        // The target is the full 32 * t even when the bitmap is shorter. The excess is clipped,
        // which keeps the scale at exactly t; stretching to span would squeeze the dashes.
        scaledPattern_.Canvas().StretchDraw({0, 0, vertical ? t : 32 * t, vertical ? 32 * t : t}, pattern);
      } catch (const Exception&) {
        throw EKxException(std::string(vertical ? kSkinVertPatternFailed : kSkinHorzPatternFailed));
      }
      scaledThickness_ = t;
      scaledVertical_ = vertical;
      scaledSpan_ = span;
    }
    source = &scaledPattern_;
  }
  const int step = vertical ? source->Height() : source->Width();
  try {
    for (int done = 0; done < length; done += step) {
      // The last tile is cut to what is left of the line.
      const int n = std::min(step, length - done);
      if (vertical)
        cv.CopyRect({x, y + done, x + t, y + done + n}, source->Canvas(), {0, 0, t, n});
      else
        cv.CopyRect({x + done, y, x + done + n, y + t}, source->Canvas(), {0, 0, n, t});
    }
  } catch (const Exception&) {
    throw EKxException(std::string(vertical ? kSkinVertLineFailed : kSkinHorzLineFailed));
  }
}

void TCustomSkin::DrawBaseFrame(const TRect& r, TFrameStyle style, int t, TSkinBoxSides sides) {
  // Other styles draw nothing here; descendants that know them paint them themselves.
  if (style > fsDashDot || t < 1) return;
  // A frame thicker than the rectangle draws the same inside it (a pattern step scaled past the line's
  // length is one colour either way); the bound keeps the scaled pattern's bitmap to the rectangle's size.
  t = std::min(t, std::max({r.Width(), r.Height(), 1}));
  // Each line runs the full length of its side, so corners are covered twice and the side drawn
  // later shows there.
  if (sides & fsLeft) DrawLine(r.Left, r.Top, r.Height(), t, true, style);
  if (sides & fsTop) DrawLine(r.Left, r.Top, r.Width(), t, false, style);
  if (sides & fsRight) DrawLine(r.Right - t, r.Top, r.Height(), t, true, style);
  if (sides & fsBottom) DrawLine(r.Left, r.Bottom - t, r.Width(), t, false, style);
}

void TCustomSkin::DrawFrame(const TRect& rect, TFrameStyle style, int frameWidth, TSkinBoxSides sides,
                            TSkinState state) {
  // DrawBaseFrame and DrawLine have no state parameter, so the state travels in this field. It is
  // reset even when drawing throws; otherwise the next direct call of either would use stale
  // colours.
  frameState_ = state;
  try {
    DrawBaseFrame(rect, style, frameWidth, sides);
  } catch (...) {
    frameState_ = 0;
    throw;
  }
  frameState_ = 0;
}

// Moves in only the sides that are set: 0, 0, 100, 40 with width 2 and the left and top sides
// gives 2, 2, 100, 40.
TRect TCustomSkin::Shrink(const TRect& rect, int w, TSkinBoxSides sides) {
  TRect r = rect;
  if (sides & fsLeft) r.Left += w;
  if (sides & fsTop) r.Top += w;
  if (sides & fsRight) r.Right -= w;
  if (sides & fsBottom) r.Bottom -= w;
  return r;
}

void TCustomSkin::GetContentRect(const TRect& rect, TFrameStyle, TRect& out, int frameWidth,
                                 TSkinBoxSides sides) {
  out = Shrink(rect, frameWidth, sides);
}

void TCustomSkin::DrawBackground(const TRect& rect, TSkinState state) {
  Fill(rect, StateColour(BackgroundColor, state, 0));
}

// ---- TNewPanelSkin ----

void TNewPanelSkin::DrawFrame(const TRect& r, TFrameStyle style, int frameWidth, TSkinBoxSides sides,
                              TSkinState state) {
  if (style != fsRaised && style != fsSunken) {
    TCustomSkin::DrawFrame(r, style, frameWidth, sides, state);
    return;
  }
  TColor light = StateColour(0xF0F0F0, state, 1), dark = StateColour(0x808080, state, 1);
  // Sunken is raised with the light coming from the other side, so swapping the two colours is
  // enough. These edges are one pixel wide whatever frameWidth says.
  if (style == fsSunken) std::swap(light, dark);
  if (sides & fsLeft) PenLine(light, {{r.Left, r.Top}, {r.Left, r.Bottom}});
  if (sides & fsTop) PenLine(light, {{r.Left, r.Top}, {r.Right, r.Top}});
  if (sides & fsRight) PenLine(dark, {{r.Right - 1, r.Top}, {r.Right - 1, r.Bottom}});
  if (sides & fsBottom) PenLine(dark, {{r.Left, r.Bottom - 1}, {r.Right, r.Bottom - 1}});
}

void TNewPanelSkin::GetContentRect(const TRect& rect, TFrameStyle style, TRect& out, int frameWidth,
                                   TSkinBoxSides sides) {
  TCustomSkin::GetContentRect(rect, style, out, frameWidth, sides);
  // The bevel takes one more pixel on each set side: frameWidth 2 leaves 3 free for a raised frame
  // and 2 for a solid one.
  if (style == fsRaised || style == fsSunken) out = Shrink(out, 1, sides);
}

// ---- TButtonSkin ----

TButtonSkin::TButtonSkin() { RebuildGradients(gradientColor_); }

void TButtonSkin::RebuildGradients(TColor c) {
  gradientColor_ = c;
  // Hot is the normal gradient tinted with the accent: it shows the mouse without turning paler (a
  // paler button reads as a disabled one). Pressed, and a toggle held down, is darker than normal.
  auto tint = [](TColor x) { return MixColors(x, kSkinAccent, kButtonHotTint); };
  MakeGradientBitmap(ShiftColor(c, 20), ShiftColor(c, -5), normal_);
  MakeGradientBitmap(tint(ShiftColor(c, 20)), tint(ShiftColor(c, -5)), hot_);
  // The light variant is the normal gradient upside down (-5 at the top, 20 at the bottom); the
  // other starts at -30 and so is darker at the top.
  const TColor top = ShiftColor(c, lightPressed_ ? -5 : -30), bottom = ShiftColor(c, lightPressed_ ? 20 : -5);
  MakeGradientBitmap(top, bottom, pressed_);
  MakeGradientBitmap(tint(top), tint(bottom), pressedHot_);
}

void TButtonSkin::SetLightPressed(bool light) {
  if (light == lightPressed_) return;
  lightPressed_ = light;
  RebuildGradients(gradientColor_);
}

void TButtonSkin::DrawBackground(const TRect& rect, TSkinState state) {
  // BackgroundColor is a plain field that can change without notice, so the gradients are checked
  // against it at each drawing.
  if (BackgroundColor != gradientColor_) RebuildGradients(BackgroundColor);
  // Disabled comes before the choice of gradient, so a button that is both disabled and pressed is
  // still filled flat.
  if (state & ssDisabled) {
    Fill(rect, StateColour(BackgroundColor, state, 0));
    return;
  }
  const TBitmap* b = &normal_;
  // The combined state is tested first; otherwise a pressed button would not react to the mouse.
  if ((state & ssPressed) && (state & ssHot)) b = &pressedHot_;
  else if (state & ssPressed) b = &pressed_;
  else if (state & ssHot) b = &hot_;
  Cv().StretchDraw(rect, *b);
}

void TButtonSkin::DrawFrame(const TRect& r, TFrameStyle, int, TSkinBoxSides sides, TSkinState state) {
  const TColor outer = StateColour(0x808080, state, 1);
  TColor lt, rb;
  if (state & ssPressed) {
    // Pressed, all four inner edges get the same colour, so the raised look disappears.
    lt = rb = StateColour(0xE0E0E0, state, 1);
  } else {
    lt = StateColour(0xF0F0F0, state, 1);
    rb = StateColour(0xA8A8A8, state, 1);
  }
  auto sideLines = [&](const TRect& q, TColor l, TColor t, TColor rr, TColor b) {
    if (sides & fsLeft) PenLine(l, {{q.Left, q.Top}, {q.Left, q.Bottom}});
    if (sides & fsTop) PenLine(t, {{q.Left, q.Top}, {q.Right, q.Top}});
    if (sides & fsRight) PenLine(rr, {{q.Right - 1, q.Top}, {q.Right - 1, q.Bottom}});
    if (sides & fsBottom) PenLine(b, {{q.Left, q.Bottom - 1}, {q.Right, q.Bottom - 1}});
  };
  sideLines(r, outer, outer, outer, outer);
  // The inner lines move in only at set sides. At an unset side they run to the rectangle's edge,
  // so adjoining buttons look continuous.
  sideLines(Shrink(r, 1, sides), lt, lt, rb, rb);
}

void TButtonSkin::GetContentRect(const TRect& rect, TFrameStyle style, TRect& out, int, TSkinBoxSides sides) {
  // The width passed in is ignored: outline and inner line always take 2 pixels. Raised and sunken
  // styles add the base's extra pixel, which makes 3.
  TNewPanelSkin::GetContentRect(rect, style, out, 2, sides);
}

namespace {
// Corners whose two sides are set: the corner pixel in the parent colour, the one diagonally inside
// in the outline colour.
void RoundCorners(TCanvas& cv, const TRect& r, TSkinBoxSides sides, TColor parent, TColor outline) {
  // A corner pixel and the step of one pixel from it towards the inside.
  struct TCorner {
    TSkinBoxSides need;
    int x, y, dx, dy;
  };
  const TCorner corners[4] = {{fsLeft | fsTop, r.Left, r.Top, 1, 1},
                              {fsTop | fsRight, r.Right - 1, r.Top, -1, 1},
                              {fsRight | fsBottom, r.Right - 1, r.Bottom - 1, -1, -1},
                              {fsBottom | fsLeft, r.Left, r.Bottom - 1, 1, -1}};
  for (const auto& c : corners) {
    // Both sides must be present; a corner where only one side is drawn stays square.
    if ((sides & c.need) != c.need) continue;
    cv.SetPixel(c.x, c.y, parent);
    cv.SetPixel(c.x + c.dx, c.y + c.dy, outline);
  }
}
}  // namespace

void TRoundedButtonSkin::DrawFrame(const TRect& rect, TFrameStyle style, int frameWidth, TSkinBoxSides sides,
                                   TSkinState state) {
  TButtonSkin::DrawFrame(rect, style, frameWidth, sides, state);
  // Must follow the frame, since it overwrites pixels of it. ParentColor has to match the
  // surroundings, or the corners show as dots.
  RoundCorners(Cv(), rect, sides, ParentColor, StateColour(0x808080, state, 1));
}

// ---- TGridHeaderSkin ----

void TGridHeaderSkin::DrawFrame(const TRect& r, TFrameStyle, int frameWidth, TSkinBoxSides sides,
                                TSkinState state) {
  // At least 2, the same rule as in GetContentRect; the two must change together or cells would
  // overlap the separators.
  const int w = std::max(frameWidth, 2);
  int topInset = 0, bottomInset = 0;
  if (sides & fsTop) {
    PenLine(StateColour(0xF0F0F0, state, 1), {{r.Left, r.Top}, {r.Right, r.Top}});
    PenLine(StateColour(0xE0E0E0, state, 1), {{r.Left, r.Top + 1}, {r.Right, r.Top + 1}});
    topInset = 2;
  }
  if (sides & fsBottom) {
    PenLine(StateColour(0xA8A8A8, state, 1), {{r.Left, r.Bottom - 2}, {r.Right, r.Bottom - 2}});
    PenLine(StateColour(0x808080, state, 1), {{r.Left, r.Bottom - 1}, {r.Right, r.Bottom - 1}});
    bottomInset = 2;
  }
  auto separator = [&](const TRect& cell) {
    // Clears the strip, then draws one line at its right edge, shortened by 2 at both ends. With w
    // 4 and a right edge of 100 the strip is 96 to 100 and the line stands at 99. The insets keep
    // the strip off the horizontal lines drawn before.
    DrawBackground(cell, state);
    PenLine(StateColour(0x808080, state, 1), {{cell.Right - 1, cell.Top + 2}, {cell.Right - 1, cell.Bottom - 2}});
  };
  if (sides & fsLeft) separator({r.Left, r.Top + topInset, r.Left + w, r.Bottom - bottomInset});
  if (sides & fsRight) separator({r.Right - w, r.Top + topInset, r.Right, r.Bottom - bottomInset});
}

void TGridHeaderSkin::GetContentRect(const TRect& rect, TFrameStyle, TRect& out, int frameWidth,
                                     TSkinBoxSides sides) {
  const int w = std::max(frameWidth, 2);
  out = rect;
  if (sides & fsLeft) out.Left += w;
  if (sides & fsRight) out.Right -= w;
  if (sides & fsTop) out.Top += 2;
  if (sides & fsBottom) out.Bottom -= 2;
}

// ---- TSpacerSkin ----

void TSpacerSkin::DrawBackground(const TRect& r, TSkinState state) {
  TNewPanelSkin::DrawBackground(r, state);
  // The grip runs along the longer side.
  const bool horizontal = r.Width() >= r.Height();
  const int len = horizontal ? r.Width() : r.Height();
  // The grip's dots grow by the screen's whole factor, as icons do.
  const int k = platform::ScreenIconFactor();
  // The dots stand 8 * k apart and fill about two thirds of the length: 200 pixels at factor 1
  // give 198 / 8 / 1.5, so 16 dots. Below 14 pixels there is none.
  const int n = static_cast<int>((len - 2) / (8.0 * k) / 1.5);
  if (n <= 0) return;
  const int cx = r.Left + r.Width() / 2, cy = r.Top + r.Height() / 2;
  // Centres the row. For 16 dots at factor 1 this is -61; the last dot starts at 59 and, counted
  // as 2 wide, ends at 61.
  const int first = -((8 * k * n - 6 * k) >> 1);
  const TColor dark = ShiftColor(BackgroundColor, -80), light = ShiftColor(BackgroundColor, 40);
  for (int i = 0; i < n; ++i) {
    const int x = horizontal ? cx + first + 8 * k * i : cx - k;
    const int y = horizontal ? cy - k : cy + first + 8 * k * i;
    if (k == 1) {
      Cv().SetPixel(x, y, dark);
      PenLine(light, {{x, y + 2}, {x + 2, y + 2}, {x + 2, y}});
    } else {
      // The fills build the same dot from squares of k pixels: a dark one with a light edge below
      // and to the right.
      Fill({x, y, x + k, y + k}, dark);
      Fill({x, y + 2 * k, x + 3 * k, y + 3 * k}, light);
      Fill({x + 2 * k, y + k, x + 3 * k, y + 2 * k}, light);
    }
  }
}

// ---- TEditSkin ----

void TEditSkin::DrawBackground(const TRect& r, TSkinState state) {
  TCustomSkin::DrawBackground(r, state);
  // The background colour takes no accent from the active state, so a small accent triangle in the
  // lower right corner shows it.
  if (state & ssActive) {
    auto& cv = Cv();
    cv.Pen().SetColor(kSkinAccent);
    cv.Brush().SetColor(kSkinAccent);
    cv.Polygon({{r.Right - 5, r.Bottom - 1}, {r.Right - 1, r.Bottom - 5}, {r.Right - 1, r.Bottom - 1}});
  }
}

void TEditSkin::DrawFrame(const TRect& r, TFrameStyle style, int frameWidth, TSkinBoxSides sides,
                          TSkinState state) {
  TCustomSkin::DrawFrame(r, style, frameWidth, sides, state);
  if (style != fsRaised && style != fsSunken) return;
  // Like StateColour for frames but without the disabled step, so this border keeps its colours
  // when the control is disabled.
  auto tone = [state](TColor c) {
    if (state & ssHot) c = ShiftColor(c, 20);
    if (state & ssActive) c = MixColors(c, kSkinAccent, 200);
    return c;
  };
  // The outline is closed and disregards sides; the lighter second line runs only inside the left
  // and top.
  PenLine(tone(0x808080), {{r.Left, r.Top}, {r.Right - 1, r.Top}, {r.Right - 1, r.Bottom - 1}, {r.Left, r.Bottom - 1},
                          {r.Left, r.Top}});
  PenLine(tone(0xC8C8C8), {{r.Left + 1, r.Bottom - 2}, {r.Left + 1, r.Top + 1}, {r.Right - 1, r.Top + 1}});
}

void TEditSkin::GetContentRect(const TRect& rect, TFrameStyle style, TRect& out, int frameWidth,
                               TSkinBoxSides sides) {
  TCustomSkin::GetContentRect(rect, style, out, frameWidth, sides);
  if (style == fsRaised || style == fsSunken) {
    // The border is 2 pixels at the left and top and 1 at the right and bottom, with the first
    // pixel of frameWidth already counted in it. Width 1 thus gives insets of 2 and 1, width 3
    // gives 4 and 3.
    const int w = frameWidth > 0 ? frameWidth - 1 : 0;
    out = {rect.Left + w + 2, rect.Top + w + 2, rect.Right - w - 1, rect.Bottom - w - 1};
  }
}

void TRoundedEditSkin::DrawFrame(const TRect& rect, TFrameStyle style, int frameWidth, TSkinBoxSides sides,
                                 TSkinState state) {
  TEditSkin::DrawFrame(rect, style, frameWidth, sides, state);
  RoundCorners(Cv(), rect, sides, ParentColor, StateColour(0x808080, state, 1));
}

// ---- TPanelSkin ----

void TPanelSkin::DrawBackground(const TRect& r, TSkinState) { Fill(r, 0xC0C0C0); }

void TPanelSkin::DrawFrame(const TRect& r, TFrameStyle style, int frameWidth, TSkinBoxSides sides,
                           TSkinState state) {
  if (style != fsRaised && style != fsSunken) {
    TCustomSkin::DrawFrame(r, style, frameWidth, sides, state);
    return;
  }
  const bool raised = style == fsRaised;
  // Two nested one-pixel bevels. In each pair the bottom-right line is drawn second and so owns
  // the corners they share.
  const TColor outerTL = raised ? 0xC0C0C0 : 0x808080, outerBR = raised ? 0x000000 : 0xF0F0F0;
  const TColor innerTL = raised ? 0xF0F0F0 : 0x000000, innerBR = raised ? 0x808080 : 0xC0C0C0;
  PenLine(outerTL, {{r.Left, r.Bottom - 1}, {r.Left, r.Top}, {r.Right - 1, r.Top}});
  PenLine(outerBR, {{r.Right - 1, r.Top}, {r.Right - 1, r.Bottom - 1}, {r.Left, r.Bottom - 1}});
  PenLine(innerTL, {{r.Left + 1, r.Bottom - 2}, {r.Left + 1, r.Top + 1}, {r.Right - 2, r.Top + 1}});
  PenLine(innerBR, {{r.Right - 2, r.Top + 1}, {r.Right - 2, r.Bottom - 2}, {r.Left + 1, r.Bottom - 2}});
  auto& cv = Cv();
  cv.Brush().SetColor(0xC0C0C0);
  // The frame width is filled in the face colour as rings inside the bevel, which accounts for the
  // frameWidth + 2 in GetContentRect: width 1 means 3 pixels on every side.
  for (int i = 0; i < frameWidth; ++i)
    cv.FrameRect({r.Left + 2 + i, r.Top + 2 + i, r.Right - 2 - i, r.Bottom - 2 - i});
}

void TPanelSkin::GetContentRect(const TRect& rect, TFrameStyle style, TRect& out, int frameWidth,
                                TSkinBoxSides sides) {
  if (style == fsRaised || style == fsSunken)
    out = rect.Inflate(-(frameWidth + 2), -(frameWidth + 2));
  else
    TCustomSkin::GetContentRect(rect, style, out, frameWidth, sides);
}

// ---- TFormCaptionSkin ----

void TFormCaptionSkin::DrawBackground(const TRect& rect, TSkinState) {
  // Rebuilt only when the colour changes. The state is ignored, so a caption that should look
  // different must be given another BackgroundColor.
  if (gradient_.Empty() || gradientFor_ != BackgroundColor) {
    gradient_.SetSize(1, 40);
    MakeGradientBitmap(ShiftColor(BackgroundColor, 20), ShiftColor(BackgroundColor, -50), gradient_);
    gradientFor_ = BackgroundColor;
  }
  Cv().StretchDraw(rect, gradient_);
}

// ---- TItemSkin ----

TItemSkin::TItemSkin() {
  FrameColor = kSkinAccent;
  // This gradient has fixed colours and is built once; the active one depends on the item's colour
  // and is built when drawing.
  pressed_.SetSize(1, 40);
  MakeGradientBitmap(0xB4B4B4, ShiftColor(0xB4B4B4, 40), pressed_);
}

void TItemSkin::DrawBackground(const TRect& rect, TSkinState state) {
  // BackgroundColor decides: whatever ItemColor held before is replaced at each drawing.
  ItemColor = BackgroundColor;
  if (active_.Empty() || activeFor_ != ItemColor) {
    active_.SetSize(1, 40);
    MakeGradientBitmap(ItemColor, ShiftColor(ItemColor, 40), active_);
    activeFor_ = ItemColor;
  }
  // Active wins over pressed. With neither, nothing is painted and what lies beneath stays
  // visible.
  if (state & ssActive) Cv().StretchDraw(rect, active_);
  else if (state & ssPressed) Cv().StretchDraw(rect, pressed_);
}

void TItemSkin::DrawFrame(const TRect& r, TFrameStyle, int, TSkinBoxSides, TSkinState state) {
  // An item in its normal state has no frame.
  if (state == 0) return;
  const TColor b = (state & ssActive) ? ItemFrameColor : 0x808080;
  Cv().Brush().SetColor(b);
  Cv().FrameRect(r);
  PenLine(ShiftColor(b, -50), {{r.Right - 2, r.Top + 1}, {r.Right - 2, r.Bottom - 2}, {r.Left - 1, r.Bottom - 2}});
  PenLine(ShiftColor(b, 100), {{r.Left + 1, r.Bottom - 2}, {r.Left + 1, r.Top + 1}, {r.Right - 1, r.Top + 1}});
}

void TItemSkin::GetContentRect(const TRect& rect, TFrameStyle style, TRect& out, int, TSkinBoxSides sides) {
  // Two pixels are kept free in every state, so the content does not shift when an item gains its
  // frame.
  TCustomSkin::GetContentRect(rect, style, out, 2, sides);
}

// ---- group boxes ----

void TCustomGroupBoxSkin::GetCaptionRect(const TRect& r, TRect& out) {
  // 1 is centred, 2 right and anything else left; CaptionWidth and CaptionHeight must be set
  // beforehand. Centred in a box 100 wide, a caption of 40 runs from 30 to 70.
  switch (CaptionAlignment) {
    case 1: {
      const int x = r.Left + r.Width() / 2 - CaptionWidth / 2;
      out = {x, r.Top, x + CaptionWidth, r.Top + CaptionHeight};
      break;
    }
    case 2:
      out = {r.Right - CaptionOffset - CaptionWidth, r.Top, r.Right - CaptionOffset, r.Top + CaptionHeight};
      break;
    default:
      out = {r.Left + CaptionOffset, r.Top, r.Left + CaptionOffset + CaptionWidth, r.Top + CaptionHeight};
  }
}

void TGroupBoxSkin::DrawFrame(const TRect& r, TFrameStyle, int, TSkinBoxSides, TSkinState) {
  TRect c;
  GetCaptionRect(r, c);
  const int m = std::max(c.Top + c.Height() / 2, 2);
  // Only the caption band and a 2-pixel rim are cleared, so the inside of the box is left as it
  // was.
  Fill({r.Left, r.Top, r.Right, std::max(c.Bottom, 2)}, BackgroundColor);
  Fill({r.Left, r.Top, r.Left + 2, r.Bottom}, BackgroundColor);
  Fill({r.Left, r.Bottom - 2, r.Right, r.Bottom}, BackgroundColor);
  Fill({r.Right - 2, r.Top, r.Right, r.Bottom}, BackgroundColor);
  // One line runs from the caption's left end around the box to its right end, leaving the gap for
  // the text open and cutting each corner diagonally by 2 pixels.
  PenLine(FrameColor, {{c.Left, m}, {r.Left + 2, m}, {r.Left, m + 2}, {r.Left, r.Bottom - 3}, {r.Left + 2, r.Bottom - 1},
                       {r.Right - 3, r.Bottom - 1}, {r.Right - 1, r.Bottom - 3}, {r.Right - 1, m + 2}, {r.Right - 3, m},
                       {c.Right, m}});
}

void TGroupBoxSkin::GetContentRect(const TRect& rect, TFrameStyle style, TRect& out, int, TSkinBoxSides sides) {
  TCustomSkin::GetContentRect(rect, style, out, 2, sides);
  // The caption usually needs more than the 2-pixel frame: with a CaptionHeight of 16 the content
  // starts 16 below the top.
  out.Top = std::max(out.Top, rect.Top + CaptionHeight);
}

void TLiteGroupBoxSkin::DrawFrame(const TRect& r, TFrameStyle, int, TSkinBoxSides, TSkinState) {
  TRect c;
  GetCaptionRect(r, c);
  int m = c.Top + c.Height() / 2;
  if (m < 2) m = 1;
  Fill({r.Left, r.Top, r.Right, std::max(c.Bottom, 1) + 4}, BackgroundColor);
  Fill({r.Left, r.Top, r.Left + CaptionOffset, r.Bottom}, BackgroundColor);
  // This style has just one horizontal line, at half the caption's height and interrupted by the
  // text, instead of a box.
  PenLine(FrameColor, {{r.Left, m}, {c.Left, m}});
  PenLine(FrameColor, {{c.Right, m}, {r.Right, m}});
}

void TLiteGroupBoxSkin::GetContentRect(const TRect& rect, TFrameStyle, TRect& out, int, TSkinBoxSides) {
  TRect c;
  GetCaptionRect(rect, c);
  out = rect;
  out.Top = rect.Top + std::max(c.Bottom, 1) + 4;
  out.Left = rect.Left + CaptionOffset;
}

// ---- registry ----

void TSkins::RegisterSkin(int kind, TSkinClass skinClass) {
  if (kind < 0) throw EKxException(std::string(kSkinUnknownKind));
  // Growing may leave empty entries for kinds not yet registered, which GetSkin rejects.
  // Registering a kind again replaces its object, so a reference from GetSkin must not be kept
  // across this call.
  if (static_cast<int>(skins_.size()) < kind + 1) skins_.resize(kind + 1);
  skins_[kind] = skinClass();
}

TCustomSkin& TSkins::GetSkin(int kind) {
  if (kind < 0 || kind >= static_cast<int>(skins_.size()) || !skins_[kind])
    throw EKxException(std::string(kSkinNotRegistered));
  return *skins_[kind];
}

const TSkinDecl& TSkins::GetSkinDecl(int kind) {
  // The order must match the class table in InitSkins, as both are indexed by kind: 5 is the tab
  // here and the light-pressed button skin there.
  static const std::string_view kCaptions[13] = {
      "Панель"_cp, "Редактор"_cp, "Кнопка"_cp, "Форма"_cp, "Заголовок формы"_cp, "Закладка"_cp, "Страница"_cp,
      "Элемент"_cp, "Полоса прокрутки"_cp, "Заголовок сетки"_cp, "Панель группировки"_cp,
      "Панель группировки (легкий стиль)"_cp, "Разделитель"_cp};
  if (kind < 0 || kind > 12) throw EKxException(std::string(kSkinUnknownKind));
  if (decls_.size() < 13) decls_.resize(13);
  // Made at the first request and kept, so the returned reference stays valid for repeated calls.
  // It does not matter whether a skin is registered for the kind.
  if (!decls_[kind]) decls_[kind] = std::make_unique<TSkinDecl>(TSkinDecl{std::string(kCaptions[kind]),
                                                                         static_cast<uint8_t>(kind)});
  return *decls_[kind];
}

TSkins& Skins() {
  // Fails before InitSkins and after DoneSkins instead of creating an empty table that would lack
  // every skin.
  if (!skins) throw EKxException(std::string(kSkinNotRegistered));
  return *skins;
}

void InitSkins() {
  // A second call changes nothing, so skins registered in the meantime survive.
  if (skins) return;
  skins = std::make_unique<TSkins>();
  // The index is the kind. Kinds 2 and 5 share a class but get separate objects, so the light
  // pressed look set below affects only 5; entry 5 must remain a descendant of TButtonSkin for
  // that cast.
  const TSkinClass classes[13] = {MakeSkin<TNewPanelSkin>, MakeSkin<TRoundedEditSkin>, MakeSkin<TRoundedButtonSkin>,
                                  MakeSkin<TPanelSkin>,    MakeSkin<TFormCaptionSkin>, MakeSkin<TRoundedButtonSkin>,
                                  MakeSkin<TCustomSkin>,   MakeSkin<TItemSkin>,        MakeSkin<TScrollBarSkin>,
                                  MakeSkin<TGridHeaderSkin>, MakeSkin<TGroupBoxSkin>,  MakeSkin<TLiteGroupBoxSkin>,
                                  MakeSkin<TSpacerSkin>};
  for (int k = 0; k < 13; ++k) skins->RegisterSkin(k, classes[k]);
  // A selected tab is drawn pressed and stays light, joining the page under it.
  static_cast<TButtonSkin&>(skins->GetSkin(5)).SetLightPressed(true);
}

void DoneSkins() { skins.reset(); }

}  // namespace kx
