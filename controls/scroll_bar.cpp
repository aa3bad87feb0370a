// The scroll bar: positions and scroll codes, the layout of arrows, track and thumb, repeating, paging
// and the thumb drag.
#include "controls/scroll_bar.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/application.h"

namespace kx {

using namespace platform;

namespace {
// Rounds to the nearest integer, halves away from zero: 16.6 pixels become 17, where a plain cast
// would give 16.
int32_t Nearest(double v) { return static_cast<int32_t>(std::lround(v)); }
constexpr TKxImageStyle kArrowImageStyle = isShrink | isProportional;
}  // namespace

TKxCustomScrollBar::TKxCustomScrollBar(TComponent* owner) : TKxCustomPanel(owner) {
  SetColor(0xA8A8A8);
  // The system's height of a horizontal scroll bar, in pixels, replaces the field's default and is
  // the width of a vertical bar too.
  thickness_ = GetSystemMetrics(SM_CYHSCROLL);
  SetBounds(Left(), Top(), 200, thickness_);
  SetFrameWidth(0);
  SetSkinType(8);
  repeatTimer_ = new TTimer(nullptr);
  repeatTimer_->SetEnabled(false);
  repeatTimer_->OnTimer = [this](TObject*) { RepeatTick(); };
  back_ = MakeArrow(sbLineBack);
  forward_ = MakeArrow(sbLineForward);
  thumb_ = new TKxThumbButton(this);
  thumb_->TrackDown = false;
  thumb_->Image().SetStyle(isAllOrNothing);
  thumb_->Image().SetBorder(0);
  thumb_->SetAlign(alCustom);
  thumb_->SetOptions(thumb_->Options() & ~kpoFocusable);
  thumb_->OnMouseDown = [this](TObject*, TMouseButton b, TShiftState, int, int) {
    if (b == mbLeft) BeginThumbDrag();
  };
  thumb_->OnMoveSizeEnd = [this](TObject*) { EndThumbDrag(); };
  // Only a move by the user may realign the bar. AlignControls also sets the thumb's bounds, and
  // answering those changes would ask for another alignment from inside the first.
  thumb_->OnBoundsChange = [this](TObject*) {
    if (thumb_->Status() & kpsMoveSizing) Realign();
  };
  thumb_->SetParent(this);
  // Uses both arrows and the thumb without a null check, so it has to follow the creation of all
  // three.
  UpdateImages();
}

TKxCustomScrollBar::~TKxCustomScrollBar() {
  // The timer was created without an owner, so it is freed here; its callback holds a pointer to
  // this bar.
  delete repeatTimer_;
  repeatTimer_ = nullptr;
}

TKxButton* TKxCustomScrollBar::MakeArrow(uint8_t code) {
  auto* b = new TKxButton(this);
  b->Image().SetStyle(kArrowImageStyle);
  b->Image().SetBorder(0);
  b->SetAlign(alCustom);
  b->TrackDown = false;
  b->SetOptions(b->Options() & ~kpoFocusable);
  // The code is captured by value, so each arrow keeps its own direction although both are made
  // here.
  b->OnMouseDown = [this, code](TObject*, TMouseButton button, TShiftState, int, int) {
    if (button == mbLeft) StartRepeat(code);
  };
  b->OnMouseUp = [this](TObject*, TMouseButton, TShiftState, int, int) { StopRepeat(); };
  b->SetParent(this);
  return b;
}

void TKxCustomScrollBar::UpdateImages() {
  back_->Image().SetImageAddr(Horizontal() ? "res>ctl_scroll_left" : "res>ctl_scroll_up");
  forward_->Image().SetImageAddr(Horizontal() ? "res>ctl_scroll_right" : "res>ctl_scroll_down");
  thumb_->Image().SetImageAddr(Horizontal() ? "res>ctl_scroll_thumb_horiz" : "res>ctl_scroll_thumb_vert");
}

// ---- positions

void TKxCustomScrollBar::DoScroll(uint8_t code, int32_t& position) {
  if (OnScroll) OnScroll(this, code, position);
}

void TKxCustomScrollBar::ScrollTo(uint8_t code, int32_t value) {
  const int32_t last = std::max(0, range_ - page_);
  value = std::clamp(value, 0, last);
  // An unchanged position raises no event, which also ends the chain when a realignment during a
  // thumb drag calls back into ScrollTo.
  if (value == position_) return;
  // Runs before the position is stored, so a handler that reads Position() still gets the old one;
  // the new one is in its argument.
  DoScroll(code, value);
  position_ = std::clamp(value, 0, last);  // a handler's answer is held to the range as well
  Realign();
}

void TKxCustomScrollBar::Step(uint8_t code) {
  // Computed in 64 bits, so a large step near the ends of the 32-bit range is cut to the limit
  // instead of overflowing.
  int64_t v = position_;
  switch (code) {
    case sbLineBack: v -= lineStep_; break;
    case sbLineForward: v += lineStep_; break;
    case sbPageBack: v -= PageStep(); break;
    case sbPageForward: v += PageStep(); break;
    case sbStart: v = 0; break;
    // Past the last position on purpose: with range 100 and page 10, ScrollTo cuts 100 to 90.
    case sbEnd: v = range_; break;
    default: break;
  }
  ScrollTo(code, static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)));
}

void TKxCustomScrollBar::ScrollBy(int32_t delta) {
  // The handler gets the distance by reference and can change it, or set it to 0 to stop the
  // scroll.
  if (OnWheel) OnWheel(this, delta);
  SetPosition(static_cast<int32_t>(std::clamp<int64_t>(int64_t{position_} + delta, INT32_MIN, INT32_MAX)));
}

void TKxCustomScrollBar::SetPageSize(int32_t value) {
  value = std::clamp(value, 0, std::max(0, range_));
  if (value == page_) return;
  page_ = value;
  // A larger page lowers the last position: with range 100 and position 90, a page growing from 10
  // to 30 pulls the position back to 70.
  SetPosition(position_);
  // Needed even after SetPosition, which returns without realigning when the position still fits,
  // while the thumb's length has changed.
  Realign();
}

void TKxCustomScrollBar::SetMax(int32_t value) {
  if (value == range_) return;
  range_ = value;
  if (range_ < page_) SetPageSize(range_);
  else if (range_ < position_ + page_) SetPosition(range_ - page_);
  // Catches the case where SetPageSize returns early: with page 0 and position 50, a maximum of -5
  // leaves the page at 0, and only this line brings the position to 0.
  if (position_ > std::max(0, range_ - page_)) position_ = std::max(0, range_ - page_);
  Realign();
}

void TKxCustomScrollBar::SetOrientation(uint8_t orientation) {
  if (orientation == orientation_) return;
  orientation_ = orientation;
  UpdateImages();
  // Width and height are not swapped, so a caller that turns the bar has to give it new bounds, as
  // the scroll panel's constructor does.
  SetBounds(Left(), Top(), Width(), Height());
  Realign();
}

void TKxCustomScrollBar::SetThickness(int32_t thickness) {
  if (thickness == thickness_) return;
  thickness_ = thickness;
  if (Horizontal()) SetBounds(Left(), Top(), Width(), thickness);
  else SetBounds(Left(), Top(), thickness, Height());
}

void TKxCustomScrollBar::ChangeScale(int num, int den) {
  thickness_ = std::max(1, ScaleSize(thickness_, num, den));
  minThumb_ = std::max(1, ScaleSize(minThumb_, num, den));
  TKxCustomPanel::ChangeScale(num, den);
}

// Asks for room only across the bar; the 0 leaves its length to the layout.
TSize TKxCustomScrollBar::GetContentSize() { return Horizontal() ? TSize{0, thickness_} : TSize{thickness_, 0}; }

// ---- repeating

void TKxCustomScrollBar::StartRepeat(uint8_t code) {
  repeatCode_ = code;
  Step(code);
  repeatTimer_->SetInterval(kScrollRepeatFirstMs);
  repeatTimer_->SetEnabled(true);
}

void TKxCustomScrollBar::StopRepeat() {
  repeatCode_ = sbEndScroll;
  repeatTimer_->SetEnabled(false);
}

void TKxCustomScrollBar::RepeatTick() {
  Step(repeatCode_);
  repeatTimer_->SetInterval(kScrollRepeatMs);
}

// ---- layout

void TKxCustomScrollBar::ComputeLayout() {
  // With a content area of 200 by 17, range 100, page 10 and position 90, the arrows take 17 each
  // and 166 pixels are free. The thumb is 16.6 rounded to 17 long and starts at 17 + 149 = 166, so
  // it ends at 183, where the forward arrow begins.
  const TRect r = GetContentRect();
  const int along = Horizontal() ? r.Width() : r.Height(), across = Horizontal() ? r.Height() : r.Width();
  int back, forward;
  if (2 * across < along) {
    back = forward = across;
  } else {
    // A bar too short for two square arrows is split between them, the odd pixel going to the
    // forward one: 21 gives 10 and 11, and leaves no track.
    back = along / 2;
    forward = along - back;
  }
  const int free = along - back - forward;
  const double k = range_ > 0 ? double(free) / range_ : 0;
  const int thumb = std::max(minThumb_, Nearest(page_ * k));
  // Positions need a scale of their own, because the thumb takes part of the free length and may
  // have been widened to minThumb_. With this scale the last position puts the thumb's end exactly
  // at the forward arrow.
  const double k2 = range_ - page_ > 0 ? double(free - thumb) / (range_ - page_) : 0;
  const int offset = back + Nearest(position_ * k2);
  auto span = [&](int a, int b) {
    return Horizontal() ? TRect{r.Left + a, r.Top, r.Left + b, r.Bottom} : TRect{r.Left, r.Top + a, r.Right, r.Top + b};
  };
  backRect_ = span(0, back);
  forwardRect_ = span(along - forward, along);
  trackRect_ = span(back, along - forward);
  thumbRect_ = span(offset, offset + thumb);
}

void TKxCustomScrollBar::AlignControls(TControl* control, TRect& rect) {
  TKxCustomPanel::AlignControls(control, rect);
  // Alignment can be asked for while the constructor is still running, before the arrows and the
  // thumb exist.
  if (!HandleAllocated() || !back_ || !thumb_) return;
  ComputeLayout();
  DisableAlign();
  struct TEnable {
    TWinControl* w;
    ~TEnable() { w->EnableAlign(); }
  } enable{this};
  auto place = [](TControl* c, const TRect& r) { c->SetBounds(r.Left, r.Top, r.Width(), r.Height()); };
  place(back_, backRect_);
  place(forward_, forwardRect_);
  const int track = Horizontal() ? trackRect_.Width() : trackRect_.Height();
  // While the thumb is dragged the calculation runs backwards: the thumb stays where it is and the
  // position follows from it. In a track of 166 with a thumb of 17, an offset of 149 gives 149 /
  // (149 / 90) = 90.
  if (thumb_->Status() & kpsMoveSizing) {
    const int t = std::max(0, track);
    const int w = Horizontal() ? thumb_->Width() : thumb_->Height();
    const int o = Horizontal() ? thumb_->Left() - trackRect_.Left : thumb_->Top() - trackRect_.Top;
    // A thumb that fills the track, or a page equal to the range, leaves nothing to scroll and
    // would make the divisor below zero.
    if (w == t || range_ == page_) ScrollTo(sbThumbTrack, 0);
    else ScrollTo(sbThumbTrack, Nearest(o / (double(t - w) / (range_ - page_))));
    Invalidate();
    Update();
    return;
  }
  thumb_->SetVisible(track >= minThumb_);
  place(thumb_, thumbRect_);
  Invalidate();
  Update();
}

// ---- track and thumb

void TKxCustomScrollBar::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TKxCustomPanel::MouseDown(button, shift, x, y);
  if (button != mbLeft) return;
  const bool after = Horizontal() ? x >= thumbRect_.Left : y >= thumbRect_.Top;
  // The direction is fixed at the press, so holding the button pages on to the end of the range
  // and does not stop at the pointer.
  StartRepeat(after ? sbPageForward : sbPageBack);
  Invalidate();
}

void TKxCustomScrollBar::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  TKxCustomPanel::MouseUp(button, shift, x, y);
  StopRepeat();
  Invalidate();
}

void TKxCustomScrollBar::PaintFrame() {
  TKxCustomPanel::PaintFrame();
  // Only a held page step paints anything more: the stretch between the thumb and the end of the
  // bar the paging moves towards.
  if (repeatCode_ != sbPageBack && repeatCode_ != sbPageForward) return;
  const TRect c = GetContentRect();
  TRect part = c;
  if (repeatCode_ == sbPageBack) {
    if (Horizontal()) part.Right = thumbRect_.Left;
    else part.Bottom = thumbRect_.Top;
  } else {
    if (Horizontal()) part.Left = thumbRect_.Right;
    else part.Top = thumbRect_.Bottom;
  }
  if (part.IsEmpty()) return;
  TCanvas& canvas = Canvas();
  canvas.Brush().SetColor(ShiftColor(ColorToRGB(Color()), -10));
  canvas.FillRect(part);
}

void TKxCustomScrollBar::BeginThumbDrag() {
  dragStartPosition_ = position_;
  thumb_->BeginMoveSize(Horizontal() ? kEdgeLeft | kEdgeRight : kEdgeTop | kEdgeBottom, trackRect_);
}

void TKxCustomScrollBar::EndThumbDrag() {
  const int32_t last = std::max(0, range_ - page_);
  uint8_t code = sbEndScroll;
  // A drag that ends where it began reports sbEndScroll, even at an end of the range. After a real
  // move, with range 100 and page 10, position 0 reports sbStart and 90 reports sbEnd.
  if (position_ != dragStartPosition_) code = position_ == 0 ? sbStart : position_ == last ? sbEnd : sbEndScroll;
  int32_t value = position_;
  if (OnScroll) OnScroll(this, code, value);
  position_ = std::clamp(value, 0, last);
  Realign();
}

}  // namespace kx
