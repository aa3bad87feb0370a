/*
 * Scrolls a single inner panel by moving it within the client panel, at minus the two stored
 * offsets. Each alignment of the client panel requests a scroll bar update; that update compares
 * sizes, sets the bars and places the inner panel again. A scroll takes the shorter path: Scrolled
 * stores the new offsets and calls LayoutInner directly.
 */
#include "controls/scroll_box.h"

#include <algorithm>

#include "controls/layout.h"

namespace kx {

using namespace platform;

TKxScrollBoxPanel::TKxScrollBoxPanel(TComponent* owner, TKxScrollBox* box) : TKxCustomPanel(owner), box_(box) {
  SetFrameWidth(0);
}

void TKxScrollBoxPanel::PaintBackground() {
  if (OwnerPaint && box_) box_->PaintBoxBackground(Canvas());
  else TKxCustomPanel::PaintBackground();
}

void TKxScrollBoxPanel::PaintFrame() {
  if (OwnerPaint && box_) box_->PaintBoxFrame(Canvas());
  else TKxCustomPanel::PaintFrame();
}

TKxScrollBox::TKxScrollBox(TComponent* owner) : TKxCustomScrollPanel(owner) {
  SetSkinType(1);
  SetParentColor(true);
  inner_ = new TKxScrollBoxPanel(this, this);
  inner_->SetWidthSizing(kSizingFixed);
  inner_->SetHeightSizing(kSizingFixed);
  inner_->SetParent(&ClientPanel());
  HorzScrollBar().SetVisible(false);
  VertScrollBar().SetVisible(false);
  SetLineSteps(kReadableLineStep);  // it holds panels, not lines
}

void TKxScrollBox::ClientAligned(TControl* control) {
  TKxCustomScrollPanel::ClientAligned(control);
  RequestScrollBarUpdate();
}

void TKxScrollBox::Scrolled(TKxCustomScrollBar* bar, int32_t& position) {
  TKxCustomScrollPanel::Scrolled(bar, position);
  if (bar == &VertScrollBar()) {
    hOffset_ = HorzScrollBar().Position();
    // The moving bar still holds its old position here, so the new one is taken from the argument
    // and only the other bar is asked.
    vOffset_ = position;
  } else {
    hOffset_ = position;
    vOffset_ = VertScrollBar().Position();
  }
  LayoutInner();
}

TSize TKxScrollBox::InnerSize() {
  const TRect client = ClientPanel().GetClientRect();
  const TSize pref = inner_->GetPreferredSize();
  // With a preferred width of 300 and a client width of 400, kSizingShare gives 400 and
  // kSizingContent 300.
  auto pick = [](uint8_t sizing, int preferred, int area, int current) {
    switch (sizing) {
      case kSizingShare: return std::max(preferred, area);
      case kSizingContent: return preferred;
      default: return current;
    }
  };
  return {pick(inner_->WidthSizing(), pref.cx, client.Width(), inner_->Width()),
          pick(inner_->HeightSizing(), pref.cy, client.Height(), inner_->Height())};
}

void TKxScrollBox::UpdateScrollBars() {
  TKxCustomScrollPanel::UpdateScrollBars();
  TSize content = inner_->GetPreferredSize();
  // A shared dimension is judged by its preferred size: its current size was stretched to an
  // earlier client area, and would call for a bar as soon as the client shrinks.
  if (inner_->WidthSizing() != kSizingShare) content.cx = inner_->Width();
  if (inner_->HeightSizing() != kSizingShare) content.cy = inner_->Height();
  const TRect client = ClientPanel().GetClientRect();
  auto update = [](TKxPanelScroll& bar, int area, int size) {
    const bool show = area < size;
    if (show) {
      // The range goes first because SetPageSize cuts the page to it. A size of 500 in an area of
      // 200 gives positions 0 to 300.
      bar.SetMax(size);
      bar.SetPageSize(area);
    } else {
      bar.SetPosition(0);
    }
    if (bar.Visible() != show) bar.SetVisible(show);
  };
  update(HorzScrollBar(), client.Width(), content.cx);
  update(VertScrollBar(), client.Height(), content.cy);
  if (!HorzScrollBar().Visible()) hOffset_ = 0;
  if (!VertScrollBar().Visible()) vOffset_ = 0;
  LayoutInner();
}

void TKxScrollBox::LayoutInner() {
  TKxScrollClientPanel& client = ClientPanel();
  // Holds back the client's alignment while the inner panel's bounds change.
  client.DisableAlign();
  struct TEnable {
    TWinControl& w;
    ~TEnable() { w.EnableAlign(); }
  } enable{client};
  const TSize s = InnerSize();
  inner_->SetBounds(-hOffset_, -vOffset_, s.cx, s.cy);
}

}  // namespace kx
