// The level panel of the report page: one bar per level of the single selected item's chain, the
// outermost on the left, each as high as its item on the page, with the item's caption written upward.
#include <algorithm>

#include "controls/layout.h"
#include "reports/report_page.h"

namespace kx {

using namespace platform;

TKxLevelPanel::TKxLevelPanel(TComponent* owner, TKxReportPageCustom* page) : TKxCustomPanel(owner), page_(page) {
  SetColor(0xA8A8A8);
  SetSides(fsRight);
  SetFrameWidth(1);
  DoubleBuffered = true;
  // The minimum width starts at 40 pixels, and Refresh raises it as soon as a deep chain needs
  // more room.
  Constraints().SetMinWidth(40);
  Font().SetSize(8);
  SetWidthSizing(kSizingContent);
}

TKxLevelPanel::~TKxLevelPanel() = default;

// Measures on a scratch 1x1 bitmap, so the width is known without the panel's own canvas. Paint
// computes the same text height plus one, and the two must stay equal or the bars no longer match
// the content size.
int32_t TKxLevelPanel::BarWidth() {
  TBitmap scratch(1, 1);
  scratch.Canvas().SetFont(Font());
  return scratch.Canvas().TextHeight("A") + 1;
}

TSize TKxLevelPanel::GetContentSize() {
  // The 8 is a margin of 4 pixels on each side; Paint starts at the left one. With a text height
  // of 13, three levels need 14 * 3 + 8 = 50.
  return {BarWidth() * static_cast<int32_t>(levels_.size()) + 8, 0};
}

void TKxLevelPanel::Refresh() {
  if (page_->Destroying()) return;
  const size_t before = levels_.size();
  levels_.clear();
  if (page_->GetSelectedCount() == 1)
    for (TKxReportItem* item = page_->GetSelected(0); item; item = item->GetParentItem()) levels_.push_back({item, {}});
  // At an unchanged depth the width still suits, so a repaint is enough. New levels hold an empty
  // Bar until Paint fills it.
  if (levels_.size() != before) {
    // Wider content widens the panel through the layout.
    const int32_t wanted = std::max(Width(), GetContentSize().cx);
    if (wanted > Constraints().MinWidth()) Constraints().SetMinWidth(wanted);
    RelayoutTree(page_);
  }
  Invalidate();
}

void TKxLevelPanel::Paint() {
  TKxCustomPanel::Paint();
  TCanvas& c = Canvas();
  c.SetFont(Font());
  const int32_t th = c.TextHeight("A");
  const int32_t barWidth = th + 1;
  const TRect content = GetContentRect();
  // Vertical positions of the items come from the page's client panel.
  const int32_t dy = page_->ClientPanel().ClientToScreen(TPoint{0, 0}).Y - ClientToScreen(TPoint{0, 0}).Y;
  // Built at the first paint and reused afterwards. The orientation counts tenths of a degree, so
  // 900 turns the text to run upward.
  if (!verticalFont_) {
    verticalFont_ = std::make_unique<TFont>(Font());
    verticalFont_->SetStyle(0);
    verticalFont_->SetOrientation(900);
  }
  int32_t x = content.Left + 4;
  // The chain is stored from the selected item outward, so walking it backward puts the outermost
  // on the left. Testing before decrementing lets the unsigned index end at 0 and skips an empty
  // chain.
  for (size_t n = levels_.size(); n-- > 0;) {
    TLevel& level = levels_[n];
    const TRect& ir = level.Item->ClientRect();
    level.Bar = {x, ir.Top + dy, x + barWidth, ir.Bottom + dy};
    const bool own = n == 0;
    // The selected item's bar is drawn one pixel larger under its thicker pen; level.Bar keeps the
    // plain size for the hit test in MouseDown.
    TRect bar = level.Bar;
    if (own) {
      bar.Right += 1;
      bar.Bottom += 1;
    }
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetColor(level.Item->Color());
    c.Pen().SetColor(clBlack);
    c.Pen().SetStyle(psSolid);
    c.Pen().SetWidth(own ? 2 : 1);
    c.Rectangle(bar);
    c.Pen().SetWidth(1);
    if (!level.Item->Caption.empty()) {
      c.SetFont(*verticalFont_);
      const int32_t tw = c.TextWidth(level.Item->Caption);
      const bool fits = tw <= bar.Height();
      c.Font().SetColor(fits ? clBlack : clWhite);
      c.Brush().SetStyle(bsClear);
      // Upward text starts at its lower end. In a bar 100 high, a caption 60 long starts 20 above
      // the bottom and is centred; one that is too long starts 2 above it and is clipped at the
      // top.
      const int32_t y = fits ? bar.Bottom - (bar.Height() - tw) / 2 : bar.Bottom - 2;
      c.IntersectClipRect(bar);
      c.TextOut(bar.Left + (barWidth - th) / 2, y, level.Item->Caption);
      c.ResetClip();
      c.Brush().SetStyle(bsSolid);
      c.SetFont(Font());
    }
    x += barWidth;
  }
}

void TKxLevelPanel::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TKxCustomPanel::MouseDown(button, shift, x, y);
  for (const TLevel& level : levels_)
    if (level.Bar.Contains({x, y})) {
      // The item is copied out and the loop is left at once, because a Refresh caused by the
      // selection change would empty levels_.
      TKxReportItem* item = level.Item;
      page_->ClearSelection();
      item->SetSelected(true);
      return;
    }
}

}  // namespace kx
