/*
 * Moves blocks of pixels between a canvas's cairo image and caller-owned rows. Both directions
 * first go through BoundSurface, which throws when there is no image. Reading then works on the
 * image's bytes directly, while writing paints through the canvas's cairo context.
 */
#include "platform/ui/pixel_transfer.h"

#include <cairo.h>

#include <cstring>

#include "platform/codepage.h"

namespace kx::platform {

namespace {

cairo_surface_t* BoundSurface(TCanvas& canvas) {
  if (!canvas.HandleAllocated() || !canvas.NativeSurface())
    throw EUiError(Utf8ToCp1251("Холст не связан с изображением"));
  return static_cast<cairo_surface_t*>(canvas.NativeSurface());
}

}  // namespace

void ReadCanvasPixels(TCanvas& canvas, int x, int y, int w, int h, uint8_t* out, int stride) {
  cairo_surface_t* s = BoundSurface(canvas);
  if (w <= 0 || h <= 0) return;
  // Drawing still pending in cairo must land in the image before its bytes are read directly.
  cairo_surface_flush(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  const int sstride = cairo_image_surface_get_stride(s);
  const int sw = cairo_image_surface_get_width(s), sh = cairo_image_surface_get_height(s);
  const bool alpha = cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32;
  const TPoint origin = canvas.Origin();
  for (int r = 0; r < h; ++r) {
    uint8_t* d = out + static_cast<size_t>(r) * stride;
    // Clearing the row first lets the skips below leave zeros for pixels outside the image.
    std::memset(d, 0, static_cast<size_t>(w) * 4);
    const int sy = y + r + origin.Y;
    if (sy < 0 || sy >= sh || !data) continue;
    for (int c = 0; c < w; ++c) {
      const int sx = x + c + origin.X;
      if (sx < 0 || sx >= sw) continue;
      uint32_t p;
      std::memcpy(&p, data + static_cast<size_t>(sy) * sstride + static_cast<size_t>(sx) * 4, 4);
      uint32_t b = p & 0xFF, g = (p >> 8) & 0xFF, rr = (p >> 16) & 0xFF, a = alpha ? p >> 24 : 255;
      // Cairo stores ARGB32 colours multiplied by alpha. A stored blue of 64 at alpha 128 becomes
      // 64 * 255 / 128 = 127. Alpha 0 is left out to avoid dividing by zero.
      if (alpha && a != 0 && a != 255) {
        b = b * 255 / a;
        g = g * 255 / a;
        rr = rr * 255 / a;
      }
      uint8_t* px = d + static_cast<size_t>(c) * 4;
      px[0] = static_cast<uint8_t>(b);
      px[1] = static_cast<uint8_t>(g);
      px[2] = static_cast<uint8_t>(rr);
      px[3] = static_cast<uint8_t>(a);
    }
  }
}

void WriteCanvasPixels(TCanvas& canvas, int x, int y, int w, int h, const uint8_t* in, int stride) {
  // Called only for its check, so a canvas without an image throws even when the block is empty.
  BoundSurface(canvas);
  if (w <= 0 || h <= 0) return;
  if (stride < cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, w) || stride % 4 != 0)
    throw EUiError(Utf8ToCp1251("Неверная длина строки пикселей"));
  // Cairo wraps the caller's rows without copying, so they must stay valid until the surface is
  // destroyed below.
  cairo_surface_t* src = cairo_image_surface_create_for_data(const_cast<uint8_t*>(in), CAIRO_FORMAT_RGB24, w, h, stride);
  cairo_t* cr = static_cast<cairo_t*>(canvas.NativeContext());
  cairo_save(cr);
  cairo_set_source_surface(cr, src, x, y);
  // SOURCE replaces what is there instead of blending; the save and restore keep this operator and
  // source from leaking into later drawing.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
  cairo_restore(cr);
  cairo_surface_destroy(src);
}

}  // namespace kx::platform
