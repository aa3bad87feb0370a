// Kept in a file of its own: Xlib's header defines macros that must not reach the other files.
#include "platform/ui/x11_screen.h"
#include "platform/ui/desktop_look.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/ui/graphics.h"

namespace kx::platform {
namespace {

// One colour mask of the visual: the 8-bit channel of a pixel under it.
struct TX11Channel {
  unsigned long Mask = 0, Top = 0;
  int Shift = 0;
  // Shift is the mask's lowest set bit and Top the largest value of the field: 0x07E0 gives 5 and
  // 63. A zero mask returns early because the search for a set bit would find none.
  explicit TX11Channel(unsigned long mask) : Mask(mask) {
    if (mask == 0) return;
    while (!((mask >> Shift) & 1)) ++Shift;
    Top = mask >> Shift;
  }
  uint32_t Of(unsigned long pixel) const {
    if (Mask == 0) return 0;
    const unsigned long value = (pixel & Mask) >> Shift;
    // Scales the field to 0..255, rounding down: 32 of 63 gives 8160 / 63 = 129, and 63 gives 255.
    return static_cast<uint32_t>(Top == 255 ? value : value * 255 / Top);
  }
};

}  // namespace

bool ReadX11Screen(const TRect& area, TScreenPixels& out, std::string& why) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    why = "no X display (DISPLAY is not set or does not answer)";
    return false;
  }
  const Window root = DefaultRootWindow(display);
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, root, &attributes);
  // An empty area means the whole root window. The clipping below matters because XGetImage fails
  // when part of the rectangle lies outside the screen: at a width of 1920, 1900 to 2000 becomes
  // 1900 to 1920.
  TRect cut = area.IsEmpty() ? Rect(0, 0, attributes.width, attributes.height) : area;
  cut.Left = std::max(cut.Left, 0);
  cut.Top = std::max(cut.Top, 0);
  cut.Right = std::min(cut.Right, attributes.width);
  cut.Bottom = std::min(cut.Bottom, attributes.height);
  // An area wholly outside ends up with a zero or negative size, which must not reach the unsigned
  // casts below.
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
  const TX11Channel red(image->red_mask), green(image->green_mask), blue(image->blue_mask);
  out.Width = cut.Width();
  out.Height = cut.Height();
  // Rows follow each other from top to bottom without padding, one 0x00RRGGBB word per pixel.
  out.Rgb.resize(size_t(out.Width) * size_t(out.Height));
  uint32_t* to = out.Rgb.data();
  for (int y = 0; y < out.Height; ++y)
    for (int x = 0; x < out.Width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      *to++ = (red.Of(pixel) << 16) | (green.Of(pixel) << 8) | blue.Of(pixel);
    }
  XDestroyImage(image);
  XCloseDisplay(display);
  return true;
}

void ScreenPixelsToBitmap(const TScreenPixels& pixels, TBitmap& out) {
  out.SetPixelFormat(pf24bit);
  out.SetSize(pixels.Width, pixels.Height);
  if (pixels.Width <= 0 || pixels.Height <= 0) return;
  // Written straight into the image's surface: a pixel at a time through the canvas costs a drawing
  // operation each.
  cairo_surface_t* surface = static_cast<cairo_surface_t*>(out.NativeSurface());
  // Cairo must finish pending drawing before the bytes are written directly, and must be told of
  // the change afterwards with mark_dirty.
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const uint32_t* from = pixels.Rgb.data();
  for (int y = 0; y < pixels.Height; ++y) {
    // The stride may exceed four bytes times the width, so each row start is computed from it.
    unsigned char* row = data + size_t(y) * size_t(stride);
    for (int x = 0; x < pixels.Width; ++x) {
      const uint32_t value = 0xFF000000u | *from++;
      std::memcpy(row + size_t(x) * 4, &value, 4);
    }
  }
  cairo_surface_mark_dirty(surface);
}

bool CaptureX11Screen(const TRect& area, TBitmap& out, std::string& why) {
  TScreenPixels pixels;
  // On failure the bitmap is left untouched and why holds the reason.
  if (!ReadX11Screen(area, pixels, why)) return false;
  ScreenPixelsToBitmap(pixels, out);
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
  // The string belongs to the display connection, so it is copied before closing; null means the
  // server holds no resources.
  if (const char* text = XResourceManagerString(display)) out = text;
  XCloseDisplay(display);
  return out;
}

}  // namespace kx::platform
