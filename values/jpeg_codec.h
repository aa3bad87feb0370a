#pragma once
// JPEG through libjpeg-turbo for image cells: pictures are 32-bit pixels (blue, green, red, alpha),
// rows top to bottom. Encoding writes a 24-bit JPEG (alpha is dropped); decoding gives alpha 255.
#include <cstdint>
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

// Encodes width x height BGRA pixels; quality 0..100.
std::string EncodeJpeg(const uint8_t* bgra, int width, int height, int quality);
// Decodes a JPEG stream; a damaged stream raises EJpegError with libjpeg's text.
TJpegPicture DecodeJpeg(std::string_view jpeg);

}  // namespace kx
