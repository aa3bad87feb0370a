// The window layer's X error filter on the virtual X server: a message sent to a window that is gone
// (what SDL's wake-up meets when a popup closes on a loaded machine) leaves the program running, and
// every other error still reaches the handler installed before. Kept in a file of its own: Xlib's
// header defines macros (None, Status, Bool, Success...) that must not reach other files.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include "controls/tests/x_session.h"
#include "platform/ui/x11_errors.h"

namespace kx::testing {
namespace {

int gXErrorsSeen = 0;
unsigned char gXLastRequest = 0;

int CountXError(Display*, XErrorEvent* error) {
  ++gXErrorsSeen;
  gXLastRequest = error->request_code;
  return 0;
}

TEST(RealWindow, AMessageToAWindowThatIsGoneLeavesTheProgramRunning) {
  KX_NEED_X_SESSION();
  // Stands for the handler SDL leaves in place (Xlib's default one ends the program).
  const XErrorHandler before = XSetErrorHandler(CountXError);
  platform::FilterStaleWakeupErrors();
  platform::FilterStaleWakeupErrors();  // a second call keeps one filter, in front of the same handler
  Display* main = XOpenDisplay(nullptr);
  Display* second = XOpenDisplay(nullptr);
  ASSERT_NE(main, nullptr);
  ASSERT_NE(second, nullptr);
  const Window window = XCreateSimpleWindow(main, DefaultRootWindow(main), 0, 0, 10, 10, 0, 0, 0);
  XSync(main, False);
  XDestroyWindow(main, window);
  XSync(main, False);
  // The wake-up as SDL sends it: a client message through the second connection.
  XEvent wake{};
  wake.xclient.type = ClientMessage;
  wake.xclient.window = window;
  wake.xclient.format = 32;
  XSendEvent(second, window, False, NoEventMask, &wake);
  XSync(second, False);
  EXPECT_EQ(gXErrorsSeen, 0) << "the failed wake-up is let pass";
  // Any other error goes on as before.
  XWindowAttributes attributes;
  XGetWindowAttributes(second, window, &attributes);
  XSync(second, False);
  EXPECT_EQ(gXErrorsSeen, 1);
  EXPECT_EQ(gXLastRequest, X_GetWindowAttributes);
  XCloseDisplay(second);
  XCloseDisplay(main);
  XSetErrorHandler(before);
}

}  // namespace
}  // namespace kx::testing
