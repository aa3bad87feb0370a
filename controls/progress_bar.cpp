// The progress bar: the text of each mode, the filled rectangle or swinging segment, painting the
// fill and the text over it, and turning the bar.
#include "controls/progress_bar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "controls/layout.h"
#include "foundation/errors.h"

namespace kx {

using namespace platform;

namespace {

// Pairs BeginPaint with EndPaint even when drawing throws.
struct TBarSkinPaint {
  TCustomSkin& skin;
  TBarSkinPaint(TCustomSkin& s, TCanvas& c) : skin(s) { skin.BeginPaint(c); }
  ~TBarSkinPaint() { skin.EndPaint(); }
};

constexpr int kItemSkin = 7;

}  // namespace

TKxProgressBar::TKxProgressBar(TComponent* owner) : TKxCustomImagePanel(owner) {
  SetSkinType(1);
  SetFrame(fsSunken);
  SetColor(clWhite);
  SetOptions(Options() | kpoFullRepaintOnResize);
  Font().SetStyle(fsBold);
  // The text is painted twice, with the fill between; buffering keeps these steps off the screen.
  DoubleBuffered = true;
  SetBounds(Left(), Top(), Width(), 23);
  SetHeightSizing(kSizingFixed);
  UpdateBar();
}

std::string TKxProgressBar::TextFor(uint8_t mode) const {
  char buf[32];
  switch (mode) {
    case pbBar:
    case pbSwing: return {};
    // Rounded but not limited: 1 of 3 gives "33 %", and 12 of 10 gives "120 %" although the fill
    // stops at full.
    case pbPercent: std::snprintf(buf, sizeof buf, "%lld %%", std::llround(Fraction() * 100)); return buf;
    case pbCount: std::snprintf(buf, sizeof buf, "%d", position_); return buf;
    default: RaiseKxError(kProgressBadMode);
  }
}

void TKxProgressBar::UpdateBar() {
  const std::string text = TextFor(mode_);
  if (HandleAllocated()) {
    // 3 of 10 in a content width of 200 gives 60. It is measured only once the window exists.
    const int32_t fill = static_cast<int32_t>(std::lround(GetContentRect().Width() * std::clamp(Fraction(), 0.0, 1.0)));
    if (fill != fillWidth_) {
      fillWidth_ = fill;
      Invalidate();
    }
  }
  Text().SetText(text);
  // Needed even when the fill width is the same, since the text or the swinging segment may have
  // changed.
  Invalidate();
  // Paints at once, so progress shows while the caller is busy and not handling messages.
  if (HandleAllocated()) Update();
}

void TKxProgressBar::SetPosition(int32_t position) {
  if (position == position_) return;
  position_ = position;
  UpdateBar();
}

void TKxProgressBar::SetMax(int32_t max) {
  if (max == max_) return;
  max_ = max;
  UpdateBar();
}

void TKxProgressBar::SetDisplayMode(uint8_t mode) {
  if (mode == mode_) return;
  TextFor(mode);  // an unknown mode raises before anything changes
  mode_ = mode;
  UpdateBar();
}

void TKxProgressBar::SetBarColor(TColor c) {
  if (c == barColor_) return;
  barColor_ = c;
  Invalidate();
}

void TKxProgressBar::SetOrientation(uint8_t orientation) {
  if (orientation == orientation_) return;
  orientation_ = orientation;
  TKxLayout* layout = Layout();
  if (layout) layout->BeginUpdate();
  // Ends the update on every way out, exceptions included, so the layout is not left locked.
  struct TEnd {
    TKxLayout* l;
    ~TEnd() {
      if (l) l->EndUpdate();
    }
  } end{layout};
  // Saved because the next line overwrites it.
  const uint8_t widthSizing = WidthSizing();
  SetWidthSizing(HeightSizing());
  SetHeightSizing(widthSizing);
  if (layout) {
    const TSize item = GetLayoutSize();
    SetLayoutSize({item.cy, item.cx});
  }
  // Height and Width are passed in swapped order: 200 by 23 becomes 23 by 200.
  SetBounds(Left(), Top(), Height(), Width());
  UpdateBar();
}

TRect TKxProgressBar::FillRect() {
  const TRect c = GetContentRect();
  if (mode_ == pbSwing) {
    if (orientation_ != pbHorizontal) return {};
    // The segment is a fifth of the width and eases between the ends, one full swing taking about
    // 31 positions. With width 100 the segment is 20 and has 80 to travel; position 8 puts it 41
    // from the left.
    const int s = static_cast<int>(c.Width() * 0.2);
    const int left = c.Left + static_cast<int>((1 - std::cos(position_ / 5.0)) / 2 * (c.Width() - s));
    return {left, c.Top, left + s, c.Bottom};
  }
  if (max_ <= 0 || position_ <= 0) return {};
  // Beyond the maximum the bar is full; clamping first keeps the pixel arithmetic in range.
  const double f = std::min(1.0, static_cast<double>(position_) / max_);
  if (orientation_ == pbHorizontal) {
    const int right = c.Left + static_cast<int>(std::lround(f * c.Width()));
    return {c.Left, c.Top, std::min(right, c.Right), c.Bottom};
  }
  // Measured up from the bottom: 3 of 10 in a height of 100 starts 30 above it.
  const int top = c.Bottom - static_cast<int>(std::lround(f * c.Height()));
  return {c.Left, std::max(top, c.Top), c.Right, c.Bottom};
}

void TKxProgressBar::PaintFrame() {
  // The base paints first; the fill then covers whatever lies beneath it, which is why the text is
  // drawn again below.
  TKxCustomImagePanel::PaintFrame();
  const TRect fill = FillRect();
  if (fill.IsEmpty()) return;
  TCanvas& canvas = Canvas();
  {
    // The block ends the skin's painting before the text is drawn on the same canvas.
    TBarSkinPaint p(Skins().GetSkin(kItemSkin), canvas);
    p.skin.BackgroundColor = ColorToRGB(barColor_);
    if (auto* item = dynamic_cast<TItemSkin*>(&p.skin)) item->ItemFrameColor = ColorToRGB(barColor_);
    p.skin.DrawBackground(fill, ssActive);
    p.skin.DrawFrame(fill, fsSolid, 0, fsAllSides, ssActive);
  }
  if (Text().IsEmpty()) return;
  // The text again in white, only inside the fill.
  const TRegion saved = canvas.ClipRegion();
  canvas.IntersectClipRect(fill);
  Text().ColorOverride = true;
  Text().OverrideColor = clWhite;
  Text().Draw(canvas, TextCell());
  // Switched off again so that the next base paint uses the normal text colour.
  Text().ColorOverride = false;
  canvas.SelectClipRegion(saved);
}

}  // namespace kx
