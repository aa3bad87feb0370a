// Windows icon files (bitmaps with masks, or PNG inside). A picture that decodes is 32-bit, of a size
// within the limit, with a buffer of exactly its size.
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "values/picture_codecs.h"

using namespace kx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TPicture picture;
  try {
    picture = DecodeIco(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const EPictureError&) {
    return 0;
  }
  KX_FUZZ_CHECK(!picture.Empty() && picture.BitsPerPixel == 32);
  KX_FUZZ_CHECK(int64_t{picture.Width} * picture.Height * 4 <= kMaxPicturePixelBytes);
  KX_FUZZ_CHECK(picture.Pixels.size() == static_cast<size_t>(picture.Width) * picture.Height * 4);
  return 0;
}
