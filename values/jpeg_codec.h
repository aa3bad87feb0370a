#pragma once
// JPEG through libjpeg-turbo for image cells: pictures are 32-bit pixels (blue, green, red, alpha),
// rows top to bottom. Encoding writes a 24-bit JPEG (alpha is dropped); decoding gives alpha 255.
// Grey, colour (YCbCr or RGB) and four-channel (CMYK, YCCK; inverted as Adobe writes them) streams decode.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors.h"

namespace kx {

class EJpegError : public EKxException {
 public:
  using EKxException::EKxException;
};

struct TJpegPicture {
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Pixels;  // Width * Height * 4 bytes, BGRA
};

// The largest picture decoded: its 32-bit pixels may take at most 256 MiB.
inline constexpr int64_t kMaxJpegPixelBytes = int64_t{256} << 20;

// What the stream's own header says, before any pixel is decoded.
struct TJpegHeader {
  int Width = 0;
  int Height = 0;
  int Components = 0;  // 1 grey, 3 colour, 4 CMYK or YCCK
};

// Encodes width x height BGRA pixels; quality 0..100.
std::string EncodeJpeg(const uint8_t* bgra, int width, int height, int quality);

// The kind of stream EncodeJpegRows writes.
struct TJpegLayout {
  int Components = 3;        // 1 grey, 3 RGB, 4 CMYK
  bool Progressive = false;  // a progressive stream instead of a baseline one
  bool AdobeMarker = true;   // four channels only: readers take the samples as inverted CMYK
};
// Encodes rows of samples (width x Components bytes each, in the layout's channel order) that fillRow
// writes for rows 0 to height - 1, top to bottom.
std::string EncodeJpegRows(int width, int height, int quality, const TJpegLayout& layout,
                           const std::function<void(int y, uint8_t* row)>& fillRow);
// Decodes a JPEG stream; a damaged stream raises EJpegError with libjpeg's text, and so does a picture
// over kMaxJpegPixelBytes or of another kind of channels. checkHeader, when given, sees the header
// before any pixel is decoded and may refuse the stream by raising.
TJpegPicture DecodeJpeg(std::string_view jpeg, const std::function<void(const TJpegHeader&)>& checkHeader = {});

}  // namespace kx
