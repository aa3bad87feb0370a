#pragma once
// Picture files as they come from outside the system: Windows bitmaps (".bmp"), Windows icons (".ico")
// and PNG, decoded into one 32-bit pixel buffer and written back (BMP, PNG). JPEG is values/jpeg_codec.h.
//
// Every reader takes untrusted bytes: sizes, offsets and counts are checked against the data before use,
// a picture whose pixels would pass kMaxPicturePixelBytes, or whose rows the file is too short to hold
// (a bitmap or an icon bitmap), is refused before anything is allocated for it,
// and any damage raises EPictureError with the reader's reason (never a crash, never a partial picture).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors.h"

namespace kx {

class EPictureError : public EKxException {
 public:
  using EKxException::EKxException;
};

// A decoded picture: rows top to bottom, four bytes a pixel (blue, green, red, alpha).
struct TPicture {
  int Width = 0;
  int Height = 0;
  // 32 when the picture carries its own alpha (an icon, a PNG with alpha, a 32-bit bitmap); else 24 and
  // every alpha byte is 255.
  int BitsPerPixel = 24;
  std::vector<uint8_t> Pixels;

  bool Empty() const { return Width <= 0 || Height <= 0; }
  uint8_t* Row(int y) { return Pixels.data() + static_cast<size_t>(y) * Width * 4; }
  const uint8_t* Row(int y) const { return Pixels.data() + static_cast<size_t>(y) * Width * 4; }
  // Sizes the buffer (alpha 255 everywhere); raises EPictureError for a side below 1 or a picture over
  // kMaxPicturePixelBytes.
  void Allocate(int64_t width, int64_t height, int bitsPerPixel);
};

// The largest picture any reader decodes: its 32-bit pixels may take at most 256 MiB (as image cells).
inline constexpr int64_t kMaxPicturePixelBytes = int64_t{256} << 20;

// A Windows bitmap file ("BM", a core, info or V4/V5 header; 1, 4, 8, 16, 24 or 32 bits a pixel;
// uncompressed or with bit-field masks). A 32-bit bitmap whose alpha bytes are all 0 is taken as opaque.
TPicture DecodeBmp(std::string_view bytes);
// A Windows icon file: its largest image (then the one with most bits a pixel), a bitmap with its mask
// or a PNG, always as a 32-bit picture. A colour bitmap without any non-zero alpha byte takes its alpha
// from the mask (a set mask bit is transparent).
TPicture DecodeIco(std::string_view bytes);
// A 32-bit Windows bitmap file (info header, rows bottom to top) of the picture, alpha bytes kept.
std::string EncodeBmp(const TPicture& picture);

// A PNG stream of any colour kind; 32 bits a pixel when it has alpha (or transparency), else 24.
TPicture DecodePng(std::string_view bytes);
// A PNG stream: with alpha when the picture is 32-bit, else RGB.
std::string EncodePng(const TPicture& picture);

}  // namespace kx
