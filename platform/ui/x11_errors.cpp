// Kept in a file of its own: Xlib's header defines macros (None, Status, Bool, Success...) that must not
// reach the other files of the window layer.
#include "platform/ui/x11_errors.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace kx::platform {

namespace {

XErrorHandler gX11PreviousHandler = nullptr;

int X11ErrorFilter(Display* display, XErrorEvent* error) {
  if (error->request_code == X_SendEvent && error->error_code == BadWindow) return 0;
  return gX11PreviousHandler ? gX11PreviousHandler(display, error) : 0;
}

}  // namespace

void FilterStaleWakeupErrors() {
  const XErrorHandler previous = XSetErrorHandler(X11ErrorFilter);
  if (previous != X11ErrorFilter) gX11PreviousHandler = previous;
}

}  // namespace kx::platform
