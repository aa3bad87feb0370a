// Windows bitmap files. A picture that decodes has the size its header claims, within the limit, and
// writes back to a bitmap that decodes to the same pixels.
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "values/picture_codecs.h"

using namespace kx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TPicture picture;
  try {
    picture = DecodeBmp(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const EPictureError&) {
    return 0;
  }
  KX_FUZZ_CHECK(!picture.Empty());
  KX_FUZZ_CHECK(int64_t{picture.Width} * picture.Height * 4 <= kMaxPicturePixelBytes);
  KX_FUZZ_CHECK(picture.Pixels.size() == static_cast<size_t>(picture.Width) * picture.Height * 4);
  if (picture.Pixels.size() <= (size_t{1} << 20)) KX_FUZZ_CHECK(DecodeBmp(EncodeBmp(picture)).Pixels == picture.Pixels);
  return 0;
}
