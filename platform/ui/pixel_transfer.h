#pragma once
// Whole blocks of canvas pixels as plain 32-bit bytes (blue, green, red, alpha), for code that blends
// pixels itself (the image manager's scratch bitmap) instead of drawing through the canvas.
// UI thread only, like the canvas.
#include <cstdint>

#include "platform/ui/graphics.h"

namespace kx::platform {

// Reads w x h pixels of the canvas from (x, y) (canvas coordinates) into rows of `stride` bytes.
// Colours come un-premultiplied; the fourth byte is the pixel's alpha (255 for opaque images). Pixels
// outside the canvas's image read as 0. EUiError when the canvas has no image.
void ReadCanvasPixels(TCanvas& canvas, int x, int y, int w, int h, uint8_t* out, int stride);
// Writes w x h pixels from rows of `stride` bytes to (x, y) as opaque colours (the fourth byte is not
// used), inside the canvas's current clip. EUiError when the canvas has no image.
void WriteCanvasPixels(TCanvas& canvas, int x, int y, int w, int h, const uint8_t* in, int stride);

}  // namespace kx::platform
