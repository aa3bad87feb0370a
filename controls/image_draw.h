#pragma once
// Drawing a value-model image onto a canvas of the window layer. The image's parts are blended into the
// shared scratch bitmap (with the canvas's pixels below where the image lets them show through, through
// its colour table), then the scratch goes back to the canvas. Nothing is drawn for an empty image;
// drawing never raises: an error is logged on "ImageMan" and the image is left undrawn. Window thread.
#include "platform/geometry_types.h"
#include "platform/ui/graphics.h"
#include "values/kx_image.h"

namespace kx {

// The image at its size with its top left at the point.
void DrawImage(TKxImage& image, platform::TCanvas& canvas, TPoint point);
// Every part of the image scaled into the rectangle.
void DrawImageInRect(TKxImage& image, platform::TCanvas& canvas, const TRect& rect);

}  // namespace kx
