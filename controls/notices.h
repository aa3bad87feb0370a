#pragma once
// Passing notices: a small topmost window at the bottom left of the screen's work area that shows an
// image, a caption and a text for about two seconds (20 ticks of 100 ms, not counted while the mouse
// rests on it) without taking the focus. A click on it hides it at once; the control that had the focus
// keeps it.
//
// One notice window exists at a time: a new notice while one shows replaces its texts and image and
// starts the countdown again. A hidden window is released (freed from the message loop); a notice asked
// for before that happens gets a new window, never the doomed one.
//
// RegisterDialogs installs ShowInfoNotice as the control library's notice hook (copying in an edit
// shows "Скопировано в буфер обмена" through it). User-interface thread only.
#include <cstdint>
#include <string>
#include <string_view>

#include "controls/custom_panel.h"
#include "controls/image_panel.h"
#include "controls/progress_bar.h"

namespace kx {

namespace platform {
class TTimer;
}

class TKxPopupWindow : public TKxCustomPanel {
  KX_CLASS(TKxPopupWindow, TKxCustomPanel)

 public:
  explicit TKxPopupWindow(platform::TComponent* owner);
  ~TKxPopupWindow() override;

  void SetCaption(std::string_view caption);
  void SetText(std::string_view text);
  TKxImageContainer& GetImage() { return imageLabel_->Image(); }
  void ShowNotice();
  // Stops the countdown, hides and releases the window, and gives the focus back to the window that had
  // it at the last tick when it has moved since.
  void HideNotice();
  // Display time over the timer interval: 20.
  int32_t GetTickCount() const { return DisplayTime / 100; }
  void TimerTick();

  int32_t DisplayTime = 2000;
  int32_t TickCount() const { return tickCount_; }
  TKxProgressBar* CountdownStrip() const { return strip_; }
  TKxImagePanel* ImageLabel() const { return imageLabel_; }
  TKxImagePanel* CaptionLabel() const { return captionLabel_; }
  TKxImagePanel* TextLabel() const { return textLabel_; }
  platform::TTimer* Timer() const { return timer_; }

 protected:
  void CreateParams(platform::TCreateParams& params) override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;

 private:
  platform::TTimer* timer_ = nullptr;
  int32_t tickCount_ = 0;
  TKxProgressBar* strip_ = nullptr;
  TKxImagePanel* imageLabel_ = nullptr;
  TKxImagePanel* captionLabel_ = nullptr;
  TKxImagePanel* textLabel_ = nullptr;
  platform::HWND focusWindow_ = 0;
};

// The notice window now showing or about to show (none before the first notice and after a hide).
TKxPopupWindow* CurrentNoticeWindow();

void ShowPopupNotice(std::string_view text, std::string_view caption, std::string_view imageAddr);
void ShowErrorNotice(std::string_view text, std::string_view caption);
void ShowWarningNotice(std::string_view text, std::string_view caption);
void ShowInfoNotice(std::string_view text, std::string_view caption);

// Start-up of the dialogs: installs ShowInfoNotice into the notice hook.
void RegisterDialogs();

}  // namespace kx
