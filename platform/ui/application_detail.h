#pragma once
// Small helpers shared by the parts of the application object (application*.cpp). Internal to the
// window layer.
#include <cairo.h>

#include <memory>

#include "platform/ui_services.h"
#include "platform/ui/control.h"

namespace kx::platform::app_detail {

// True when x is c or lies inside it.
inline bool Inside(const TControl* x, const TControl* c) {
  for (; x; x = x->Parent())
    if (x == c) return true;
  return false;
}

inline HWND HandleOf(const TControl* c) {
  auto* w = dynamic_cast<const TWinControl*>(c);
  return w ? w->HandleIfAllocated() : 0;
}

inline cairo_surface_t* S(void* p) { return static_cast<cairo_surface_t*>(p); }

}  // namespace kx::platform::app_detail

namespace kx::platform {
class TApplication;
// The desktop services of an application (application_screen.cpp).
std::unique_ptr<IUiServices> MakeApplicationUiServices(TApplication& app);
}  // namespace kx::platform

namespace kx::platform::app_detail {

}  // namespace kx::platform::app_detail
