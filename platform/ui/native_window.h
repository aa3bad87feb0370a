#pragma once
// The image and repaint bookkeeping of one top-level window (internal to the window layer and its back
// ends).
#include "platform/ui/region.h"
#include "platform/ui/ui_types.h"

namespace kx::platform {

class TWinControl;

// What WM_PAINT carries in wParam: the window image, the control's client origin in it, the clip (image
// coordinates) and the update region (client coordinates).
struct TPaintInfo {
  void* surface = nullptr;
  TPoint origin;
  TRegion clip;
  TRegion clientRegion;
};

struct TNativeWindow {
  TWinControl* control = nullptr;
  void* surface = nullptr;  // image of the window (cairo RGB24), control's size
  int width = 0, height = 0;
  TRegion invalid;          // window coordinates
  // What changed in the image since the windows were last shown on the desktop (window coordinates):
  // a back end copies only these parts.
  TRegion damaged;
  bool shown = false;
  bool popup = false, topmost = false, shadow = false;
  // A popup that takes no input (the hint window): shown by a back end as a tooltip.
  bool tooltip = false;
  // Minimised by the program (TCustomForm::SetWindowState); a back end keeps it as its desktop does.
  bool minimized = false;
  void* backendData = nullptr;

  ~TNativeWindow();
  // Makes the image match the control's size; a new image is all invalid and all damaged. Answers whether it changed.
  bool EnsureSurface();
  TRect ScreenBounds() const;
};

}  // namespace kx::platform
