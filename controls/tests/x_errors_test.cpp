// The window layer's X error filter on the virtual X server: a message sent to a window that is gone
// (what SDL's wake-up meets when a popup closes on a loaded machine) leaves the program running, and
// every other error still reaches the handler installed before. Kept in a file of its own: Xlib's
// header defines macros (None, Status, Bool, Success...) that must not reach other files.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <vector>

#include "controls/tests/x_session.h"
#include "platform/ui/sdl_backend.h"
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

// Sends a wake-up as SDL sends it (a client message through a second connection) to a window destroyed
// just before, then asks the gone window's attributes: answers the requests of the errors that reached
// the handler in front.
std::vector<unsigned char> StaleWakeupThenAnotherError() {
  gXErrorsSeen = 0;
  std::vector<unsigned char> seen;
  Display* main = XOpenDisplay(nullptr);
  Display* second = XOpenDisplay(nullptr);
  if (!main || !second) {
    ADD_FAILURE() << "no X connection";
    return seen;
  }
  const Window window = XCreateSimpleWindow(main, DefaultRootWindow(main), 0, 0, 10, 10, 0, 0, 0);
  XSync(main, False);
  XDestroyWindow(main, window);
  XSync(main, False);
  XEvent wake{};
  wake.xclient.type = ClientMessage;
  wake.xclient.window = window;
  wake.xclient.format = 32;
  XSendEvent(second, window, False, NoEventMask, &wake);
  XSync(second, False);
  if (gXErrorsSeen > 0) seen.push_back(gXLastRequest);
  XWindowAttributes attributes;
  XGetWindowAttributes(second, window, &attributes);
  XSync(second, False);
  if (gXErrorsSeen > static_cast<int>(seen.size())) seen.push_back(gXLastRequest);
  XCloseDisplay(second);
  XCloseDisplay(main);
  return seen;
}

TEST(RealWindow, AMessageToAWindowThatIsGoneLeavesTheProgramRunning) {
  KX_NEED_X_SESSION();
  // Stands for the handler SDL leaves in place (Xlib's default one ends the program).
  const XErrorHandler before = XSetErrorHandler(CountXError);
  platform::FilterStaleWakeupErrors();
  platform::FilterStaleWakeupErrors();  // a second call keeps one filter, in front of the same handler
  // The failed wake-up is let pass; any other error goes on as before.
  EXPECT_EQ(StaleWakeupThenAnotherError(), std::vector<unsigned char>{X_GetWindowAttributes});
  XSetErrorHandler(before);
}

// SDL hands the handler it found back before it closes its connections, and a wake-up's error sent
// late through its second connection is read only then: the filter must still be there.
TEST(RealWindow, TheFilterOutlastsTheWindowBackEnd) {
  KX_NEED_X_SESSION();
  // Stands for Xlib's default handler, which would end the program.
  const XErrorHandler before = XSetErrorHandler(CountXError);
  {
    platform::TSdlBackend backend;
    EXPECT_EQ(StaleWakeupThenAnotherError(), std::vector<unsigned char>{X_GetWindowAttributes});
  }
  EXPECT_EQ(StaleWakeupThenAnotherError(), std::vector<unsigned char>{X_GetWindowAttributes})
      << "after the back end ended, the failed wake-up still passes";
  XSetErrorHandler(before);
}

}  // namespace
}  // namespace kx::testing
