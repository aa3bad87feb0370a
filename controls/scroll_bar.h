#pragma once
// TKxCustomScrollBar: the library's own scroll bar, two arrow buttons and a thumb inside a panel,
// drawn with built-in images. It keeps a range (default 100), a page (10, never above the range), a
// position (0..range − page) and a line step (1), reports every change with the Windows scroll codes
// through DoScroll/OnScroll (0 line back, 1 line forward, 2 page back, 3 page forward, 4 position set,
// 5 thumb tracking, 6 to the start, 7 to the end, 8 end of scrolling), repeats line and page steps
// while a button or the track is held (first after 400 ms, then every 50 ms) and lets the thumb be
// dragged within the track. TKxPanelScroll also tells the scroll panel it sits in.
//
// TKxThumbButton is the thumb: a button whose content size is 0 x 0. UI thread only.
#include <algorithm>
#include <cstdint>
#include <functional>

#include "controls/button.h"

namespace kx {

inline constexpr uint8_t sbLineBack = 0, sbLineForward = 1, sbPageBack = 2, sbPageForward = 3, sbPosition = 4,
                         sbThumbTrack = 5, sbStart = 6, sbEnd = 7, sbEndScroll = 8;
inline constexpr uint8_t sbVertical = 0, sbHorizontal = 1;
inline constexpr uint32_t kScrollRepeatFirstMs = 400, kScrollRepeatMs = 50;

using TKxScrollEvent = std::function<void(TObject* sender, uint8_t code, int32_t& position)>;
using TKxWheelEvent = std::function<void(TObject* sender, int32_t& delta)>;

class TKxThumbButton : public TKxButton {
  KX_CLASS(TKxThumbButton, TKxButton)

 public:
  explicit TKxThumbButton(platform::TComponent* owner) : TKxButton(owner) {}
  TSize GetContentSize() override { return {0, 0}; }
};

class TKxCustomScrollBar : public TKxCustomPanel {
  KX_CLASS(TKxCustomScrollBar, TKxCustomPanel)

 public:
  explicit TKxCustomScrollBar(platform::TComponent* owner);
  ~TKxCustomScrollBar() override;

  // Fires OnScroll, which may change the new position.
  virtual void DoScroll(uint8_t code, int32_t& position);

  // The value limited to 0..range − page; nothing when it is the position; DoScroll; stored; realigned.
  void ScrollTo(uint8_t code, int32_t value);
  // The new position for a code (line, page, start, end), then ScrollTo.
  void Step(uint8_t code);
  void ScrollBy(int32_t delta);
  void StartRepeat(uint8_t code);
  void StopRepeat();

  int32_t Position() const { return position_; }
  void SetPosition(int32_t value) { ScrollTo(sbPosition, value); }
  int32_t PageSize() const { return page_; }
  void SetPageSize(int32_t value);
  int32_t Max() const { return range_; }
  void SetMax(int32_t value);
  int32_t LineStep() const { return lineStep_; }
  void SetLineStep(int32_t value) { lineStep_ = value; }
  // What a page step keeps in view of the page it leaves (0 by default: a page step is the page). A
  // panel that scrolls by pixels keeps one line, so the reader finds his place again.
  int32_t PageOverlap() const { return pageOverlap_; }
  void SetPageOverlap(int32_t value) { pageOverlap_ = std::max(0, value); }
  // The distance of one page step: the page less the overlap, at least one line step.
  int32_t PageStep() const { return std::max(std::min(lineStep_, page_), page_ - pageOverlap_); }
  uint8_t Orientation() const { return orientation_; }
  void SetOrientation(uint8_t orientation);
  int32_t Thickness() const { return thickness_; }
  void SetThickness(int32_t thickness);
  uint8_t RepeatCode() const { return repeatCode_; }

  TKxButton& BackButton() { return *back_; }
  TKxButton& ForwardButton() { return *forward_; }
  TKxThumbButton& Thumb() { return *thumb_; }
  const TRect& BackRect() const { return backRect_; }
  const TRect& ForwardRect() const { return forwardRect_; }
  const TRect& ThumbRect() const { return thumbRect_; }
  const TRect& TrackRect() const { return trackRect_; }

  TSize GetContentSize() override;
  void PaintFrame() override;
  // The thickness and the thumb's least length take the scale with the bounds (arrows and thumb images
  // grow with the buttons that hold them).
  void ChangeScale(int num, int den) override;

  TKxScrollEvent OnScroll;
  TKxWheelEvent OnWheel;

 protected:
  void AlignControls(TControl* control, TRect& rect) override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

 private:
  void ComputeLayout();
  void RepeatTick();
  void BeginThumbDrag();
  void EndThumbDrag();
  void UpdateImages();
  TKxButton* MakeArrow(uint8_t backCode);
  bool Horizontal() const { return orientation_ == sbHorizontal; }

  int32_t page_ = 10;
  int32_t position_ = 0;
  int32_t dragStartPosition_ = 0;
  int32_t range_ = 100;
  uint8_t orientation_ = sbHorizontal;
  TKxButton* back_ = nullptr;
  TKxButton* forward_ = nullptr;
  TKxThumbButton* thumb_ = nullptr;
  TRect backRect_, forwardRect_, thumbRect_, trackRect_;
  int32_t lineStep_ = 1;
  int32_t pageOverlap_ = 0;
  platform::TTimer* repeatTimer_ = nullptr;  // owned
  uint8_t repeatCode_ = sbEndScroll;
  int32_t thickness_ = 17;
  int32_t minThumb_ = 10;  // the thumb's least length along the track
};

// The scroll bar of a scroll panel: a scroll also reaches the panel's Scrolled, before the bar stores
// the new position.
class TKxPanelScroll : public TKxCustomScrollBar {
  KX_CLASS(TKxPanelScroll, TKxCustomScrollBar)

 public:
  explicit TKxPanelScroll(platform::TComponent* owner) : TKxCustomScrollBar(owner) {}
  void DoScroll(uint8_t code, int32_t& position) override;
};

}  // namespace kx
