// PNG streams. A picture that decodes is of a size within the limit and writes back to a PNG that
// decodes to the same pixels.
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "values/picture_codecs.h"

using namespace kx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TPicture picture;
  try {
    picture = DecodePng(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const EPictureError&) {
    return 0;
  }
  KX_FUZZ_CHECK(!picture.Empty());
  KX_FUZZ_CHECK(int64_t{picture.Width} * picture.Height * 4 <= kMaxPicturePixelBytes);
  if (picture.Pixels.size() <= (size_t{1} << 20)) {
    const TPicture back = DecodePng(EncodePng(picture));
    KX_FUZZ_CHECK(back.BitsPerPixel == picture.BitsPerPixel);
    // Only 32-bit pixels keep their alpha byte; opaque ones always read back 255.
    KX_FUZZ_CHECK(back.Pixels == picture.Pixels);
  }
  return 0;
}
