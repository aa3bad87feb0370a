// The application object: hints (the tooltip shown when the mouse rests over a control).
#include "platform/ui/application.h"

#include "platform/ui/hint_window.h"
#include "platform/ui/native_window.h"
#include "platform/ui/application_detail.h"

namespace kx::platform {

using namespace app_detail;

// ---- hints

bool TApplication::HintShowing() const { return hintWindow_ && hintWindow_->Visible(); }

bool TApplication::IsHintWindow(const TNativeWindow* w) const {
  return hintWindow_ && w && w->control == hintWindow_;
}

// Stops both timers before dropping the control, so neither callback can fire for a control the
// mouse has left. The window is hidden, not destroyed, and ActivateHint uses it again.
void TApplication::CancelHint() {
  if (hintTimer_) RemoveTimer(hintTimer_);
  if (hintHideTimer_) RemoveTimer(hintHideTimer_);
  hintTimer_ = hintHideTimer_ = 0;
  hintControl_ = nullptr;
  if (hintWindow_ && hintWindow_->Visible()) hintWindow_->Hide();
}

void TApplication::StartHintTimer() {
  if (!ShowHint || !hover_ || !hover_->ShowHint() || GetShortHint(hover_->Hint()).empty()) return;
  hintControl_ = hover_;
  hintTimer_ = AddTimer(HintPause, [this] {
    // The timer removes itself first, so the pause runs once per hover.
    RemoveTimer(hintTimer_);
    hintTimer_ = 0;
    // The mouse may have moved on during the pause, so the hint appears only if the control is
    // still the hovered one.
    if (hintControl_ && hintControl_ == hover_) ShowHintFor(hintControl_);
  });
}

void TApplication::ShowHintFor(TControl* control) {
  THintInfo info;
  info.HintControl = control;
  info.HintStr = GetShortHint(control->Hint());
  info.HintPos = {cursorPos_.X, cursorPos_.Y + 20};
  info.HideTimeout = static_cast<int>(HintHidePause);
  // The control may edit info through the pointer or refuse with a nonzero result. Text, position
  // and timeout are therefore read only after this call.
  if (control->Perform(CM_HINTSHOW, 0, reinterpret_cast<intptr_t>(&info)) != 0 || info.HintStr.empty()) return;
  ActivateHint(info.HintPos, info.HintStr);
  if (hintHideTimer_) RemoveTimer(hintHideTimer_);
  // A timeout of zero or less, as a handler may set, is raised to 1.
  hintHideTimer_ = AddTimer(static_cast<uint32_t>(std::max(1, info.HideTimeout)), [this] {
    RemoveTimer(hintHideTimer_);
    hintHideTimer_ = 0;
    if (hintWindow_) hintWindow_->Hide();
  });
}

void TApplication::ActivateHint(TPoint screen, const std::string& text) {
  if (text.empty()) {
    if (hintWindow_) hintWindow_->Hide();
    return;
  }
  if (!hintWindow_) hintWindow_ = new THintWindow(this);
  const TRect r = hintWindow_->CalcHintRect(300, text);
  hintWindow_->ActivateHint(r.Offset(screen.X, screen.Y), text);
}

}  // namespace kx::platform
