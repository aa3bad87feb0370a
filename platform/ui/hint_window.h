#pragma once
// The hint window: a small topmost popup with a shadow that shows a control's hint near the mouse.
// The application shows it when the mouse rests on a control whose ShowHint is on (HintPause), hides it
// after HintHidePause, on the next press or key, and when the mouse goes to another control.
#include <string>

#include "platform/ui/control.h"

namespace kx::platform {

// What CM_HINTSHOW carries in lParam; a control may change the text or position, or answer non-zero
// to show no hint.
struct THintInfo {
  TControl* HintControl = nullptr;
  TPoint HintPos;        // screen position of the hint's top-left corner
  std::string HintStr;   // Windows-1251
  int HideTimeout = 0;   // milliseconds
};

class THintWindow : public TCustomControl {
  KX_CLASS(THintWindow, TCustomControl)

 public:
  explicit THintWindow(TComponent* owner);
  // The size the text needs (at most maxWidth wide, wrapped), at (0, 0).
  TRect CalcHintRect(int maxWidth, const std::string& text);
  // Shows the text in the screen rectangle.
  void ActivateHint(const TRect& screenRect, const std::string& text);
  void ReleaseHandle() { Hide(); }

 protected:
  void CreateParams(TCreateParams& params) override;
  void Paint() override;
};

// The part of a hint before "|" (the part after it is the long hint).
std::string GetShortHint(const std::string& hint);
std::string GetLongHint(const std::string& hint);

}  // namespace kx::platform
