// The split button: the main part's content rectangle and the place of the second button.
#include "controls/splitted_button.h"

namespace kx {

using namespace platform;

TKxSplittedButton::TKxSplittedButton(TComponent* owner) : TKxButton(owner) {
  second_ = new TKxButton(this);
  second_->SetOptions((second_->Options() & ~kpoFocusable) | kpoNotInContentSize);
  second_->Image().SetStyle(isStretch | isProportional);
  second_->Image().SetBorder(0);
  second_->SetSides(fsLeft);
  second_->SetParent(this);
}

TRect TKxSplittedButton::GetContentRect() {
  TRect r = TKxButton::GetContentRect();
  // The strip given up is as wide as the whole control is high, which is at least the square's
  // side as long as the content rectangle is no higher than the control.
  if (second_ && second_->Visible()) r.Right -= Height();
  return r;
}

void TKxSplittedButton::AlignControls(TControl* control, TRect& rect) {
  TKxButton::AlignControls(control, rect);
  if (!second_ || !second_->Visible()) return;
  // The base rectangle is asked for here, because the override already leaves the strip out and
  // would put the button to the left of it.
  const TRect content = TKxButton::GetContentRect();
  const int side = content.Height();
  second_->SetBounds(content.Right - side, content.Top, side, side);
}

}  // namespace kx
