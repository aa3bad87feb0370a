#pragma once
// Where a control lies in the image of its top-level window (a form without parent, or a popup).
// Internal to the window layer.
#include "platform/ui/control.h"

namespace kx::platform {

inline bool IsTopLevelControl(const TControl* c) {
  if (!c->Parent()) return true;
  auto* w = dynamic_cast<const TWinControl*>(c);
  return w && w->IsPopup();
}

// Offset of a control's top-left corner in its top-level window's image.
inline TPoint WindowOffset(const TControl* c) {
  TPoint p;
  while (c && !IsTopLevelControl(c)) {
    p.X += c->Left();
    p.Y += c->Top();
    c = c->Parent();
  }
  return p;
}

}  // namespace kx::platform
