#pragma once
// TKxScrollBox: a scroll panel that scrolls one inner panel placed on its client panel. The inner
// panel's sizing decides its size (0: at least the client area, 1: its preferred size, 2: as set);
// a dimension larger than the client area shows that scroll bar, whose range is the inner panel's size
// and page the client's. Scrolling moves the inner panel by the bars' positions (LayoutInner).
//
// TKxLabel: an image panel whose text is multi-line. UI thread only.
#include "controls/image_panel.h"
#include "controls/scroll_panel.h"

namespace kx {

class TKxScrollBox;

class TKxScrollBoxPanel : public TKxCustomPanel {
  KX_CLASS(TKxScrollBoxPanel, TKxCustomPanel)

 public:
  TKxScrollBoxPanel(platform::TComponent* owner, TKxScrollBox* box);
  // With it set the scroll box paints this panel's background and frame.
  bool OwnerPaint = false;
  void PaintBackground() override;
  void PaintFrame() override;

 private:
  TKxScrollBox* box_;
};

class TKxScrollBox : public TKxCustomScrollPanel {
  KX_CLASS(TKxScrollBox, TKxCustomScrollPanel)

 public:
  explicit TKxScrollBox(platform::TComponent* owner);

  // ---- virtual operations added, in slot order (the base does nothing)
  virtual void PaintBoxBackground(platform::TCanvas& canvas) { (void)canvas; }
  virtual void PaintBoxFrame(platform::TCanvas& canvas) { (void)canvas; }

  TKxScrollBoxPanel& Inner() { return *inner_; }
  TPoint Offset() const { return {hOffset_, vOffset_}; }
  // Places the inner panel at minus the offsets with the size its sizing gives.
  void LayoutInner();

  void ClientAligned(TControl* control) override;
  void Scrolled(TKxCustomScrollBar* bar, int32_t& position) override;
  void UpdateScrollBars() override;

 private:
  TSize InnerSize();

  TKxScrollBoxPanel* inner_ = nullptr;
  int32_t hOffset_ = 0, vOffset_ = 0;
};

class TKxLabel : public TKxImagePanel {
  KX_CLASS(TKxLabel, TKxImagePanel)

 public:
  explicit TKxLabel(platform::TComponent* owner) : TKxImagePanel(owner) {
    Text().SetTextStyle(Text().TextStyle() | tsMultiline);
  }
};

}  // namespace kx
