#pragma once
// TKxSplittedButton: a button with a second, square button part at its right end (the usual place of
// a drop-down arrow). The second button is not focusable, does not count in the content size and
// leaves the main part's content rectangle narrower while it is visible. UI thread only.
#include "controls/button.h"

namespace kx {

class TKxSplittedButton : public TKxButton {
  KX_CLASS(TKxSplittedButton, TKxButton)

 public:
  explicit TKxSplittedButton(platform::TComponent* owner);

  TKxButton* SecondButton() const { return second_; }
  TRect GetContentRect() override;

 protected:
  void AlignControls(TControl* control, TRect& rect) override;

 private:
  TKxButton* second_ = nullptr;
};

}  // namespace kx
