// Kept in a file of its own: Xlib's header defines macros that must not reach the other files.
#include "platform/ui/x11_screen.h"
#include "platform/ui/desktop_look.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>

#include "platform/ui/graphics.h"

namespace kx::platform {
namespace {

// The 8-bit channel of a pixel under a colour mask of the visual.
unsigned long X11ScreenChannel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  const unsigned long value = (pixel & mask) >> shift, top = mask >> shift;
  return top == 255 ? value : value * 255 / top;
}

}  // namespace

bool CaptureX11Screen(const TRect& area, TBitmap& out, std::string& why) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    why = "no X display (DISPLAY is not set or does not answer)";
    return false;
  }
  const Window root = DefaultRootWindow(display);
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, root, &attributes);
  TRect cut = area.IsEmpty() ? Rect(0, 0, attributes.width, attributes.height) : area;
  cut.Left = std::max(cut.Left, 0);
  cut.Top = std::max(cut.Top, 0);
  cut.Right = std::min(cut.Right, attributes.width);
  cut.Bottom = std::min(cut.Bottom, attributes.height);
  if (cut.Width() <= 0 || cut.Height() <= 0) {
    XCloseDisplay(display);
    why = "the area lies outside the screen";
    return false;
  }
  XImage* image = XGetImage(display, root, cut.Left, cut.Top, static_cast<unsigned>(cut.Width()),
                            static_cast<unsigned>(cut.Height()), AllPlanes, ZPixmap);
  if (!image) {
    XCloseDisplay(display);
    why = "the screen could not be read";
    return false;
  }
  out.SetPixelFormat(pf24bit);
  out.SetSize(cut.Width(), cut.Height());
  for (int y = 0; y < cut.Height(); ++y)
    for (int x = 0; x < cut.Width(); ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      const unsigned long r = X11ScreenChannel(pixel, image->red_mask),
                          g = X11ScreenChannel(pixel, image->green_mask),
                          b = X11ScreenChannel(pixel, image->blue_mask);
      // TColor is 0x00BBGGRR.
      out.SetPixel(x, y, static_cast<TColor>(r | (g << 8) | (b << 16)));
    }
  XDestroyImage(image);
  XCloseDisplay(display);
  return true;
}

}  // namespace kx::platform

namespace kx::platform {

// Declared in desktop_look.h: kept here, away from the files Xlib's macros must not reach.
std::string ReadX11Resources() {
  if (!std::getenv("DISPLAY")) return {};
  Display* display = XOpenDisplay(nullptr);
  if (!display) return {};
  std::string out;
  if (const char* text = XResourceManagerString(display)) out = text;
  XCloseDisplay(display);
  return out;
}

}  // namespace kx::platform
