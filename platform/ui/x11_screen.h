#pragma once
// What the X display shows, read back from outside any program of ours (the real-window walks take
// their screenshots with it). Only for tools and checks: the program never reads other programs'
// windows.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/geometry_types.h"

namespace kx::platform {

class TBitmap;

// Reads the area of the root window of the display named by $DISPLAY (an empty area: the whole screen,
// an area reaching past the screen is cut to it) into a 24-bit image. False, with the reason, when
// there is no display or the area is empty.
bool CaptureX11Screen(const TRect& area, TBitmap& out, std::string& why);

// The same reading as plain pixels, row after row, each 0x00RRGGBB: quick to compare and count, for a
// caller that reads the screen many times before keeping one picture.
struct TScreenPixels {
  int Width = 0, Height = 0;
  std::vector<uint32_t> Rgb;
};
bool ReadX11Screen(const TRect& area, TScreenPixels& out, std::string& why);
// A reading as a 24-bit image.
void ScreenPixelsToBitmap(const TScreenPixels& pixels, TBitmap& out);

}  // namespace kx::platform
