#pragma once
// TSplashWindow: the picture shown while an automatic login runs. A form without header or frame,
// centred on the screen, holding one picture panel in a column layout. ShowSplash shows it and counts
// down 20 ticks of 100 ms; on every tick before the last it is raised above the other forms again
// without being activated, moved or sized, and at the last it hides, so it stays at most about two
// seconds. A mouse press on the picture hides it at once, and so does the activation of any other form.
//
// User-interface thread only. The timer is stopped when the window hides or ends.
#include <cstdint>
#include <string_view>

#include "controls/image_panel.h"
#include "controls/kx_form.h"

namespace kx {

inline constexpr int32_t kSplashTicks = 20;
inline constexpr uint32_t kSplashTickMs = 100;

class TSplashWindow : public TKxForm {
  KX_CLASS(TSplashWindow, TKxForm)

 public:
  explicit TSplashWindow(platform::TComponent* owner);
  ~TSplashWindow() override;

  // The picture's image (an image address such as "ext\splash").
  void SetImage(std::string_view imageName);
  // Shows the window, starts the countdown and lets the message loop run once.
  void ShowSplash();
  // Stops the countdown and hides the window; nothing when it is hidden already.
  void HideSplash();

  TKxImagePanel* Picture() const { return picture_; }
  // Ticks left before the window hides (20 when shown).
  int32_t TicksLeft() const { return ticks_; }
  bool CountingDown() const { return timer_ != 0; }

 private:
  void Tick();
  void StopTimer();
  void FormsChanged(platform::TComponent* sender, void* parameter);

  TKxImagePanel* picture_ = nullptr;
  uint32_t timer_ = 0;
  int32_t ticks_ = kSplashTicks;
};

}  // namespace kx
