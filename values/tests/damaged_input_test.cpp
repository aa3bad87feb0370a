// Damaged inputs that fuzzing found in the value readers; the inputs are also kept in
// fuzz/corpus/<target>/regress-*.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/md5.h"
#include "values/kx_bitmap.h"
#include "values/templates.h"

namespace kx {
namespace {

// An image cell with the description's sides and frame count as given, no data, and a right MD5.
TCellPtr ImageCellOf(int32_t width, int32_t height, int32_t frames) {
  std::string payload(kImageHeaderSize, '\0');
  std::memcpy(payload.data(), "kxi", 4);
  const int32_t version = kImageVersion;
  std::memcpy(payload.data() + 4, &version, 4);
  std::memcpy(payload.data() + 8, &width, 4);
  std::memcpy(payload.data() + 12, &height, 4);
  std::memcpy(payload.data() + 25, &frames, 4);
  const TMD5Digest md5 = MD5OfBuffer(payload.data() + kImageHeaderSize, 0);
  std::memcpy(payload.data() + 34, md5.data(), 16);
  return TCellPtr(CreateCell(CELL_IMAGE, payload.data(), payload.size()));
}

// Sides whose product passes 64 bits used to wrap: a negative size made the pixel buffer throw
// std::length_error out of the reader, a wrapped small one let a huge description through.
TEST(DamagedInput, ImageDescriptionWhosePixelCountPasses64BitsIsRefused) {
  const struct {
    int32_t w, h, frames;
  } cases[] = {
      {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},  // wraps negative
      {1 << 30, 1 << 30, 4},                 // wraps to exactly 0
      {1 << 30, 1 << 30, 5},                 // wraps to a small positive count
      {65536, 65536, 1},                     // plainly above the limit
  };
  for (const auto& c : cases) {
    TCellPtr cell = ImageCellOf(c.w, c.h, c.frames);
    TKxBitmap b;
    try {
      b.LoadFromCell(cell.get());
      ADD_FAILURE() << c.w << " x " << c.h << " x " << c.frames << " was accepted";
    } catch (const EKxImage& e) {
      EXPECT_EQ(e.Message, kImageDescriptionInvalid);
    }
    EXPECT_FALSE(b.HasPixels());
  }
}

// A string template with an empty body keeps nothing of the value; formatting used to read the last
// entry of an empty relation (a crash).
TEST(DamagedInput, StringTemplateWithAnEmptyBodyFormatsToItsFrame) {
  EXPECT_EQ(FormatValueByMask("abc", "|s||"), "");
  EXPECT_EQ(FormatValueByMask("abc", "<|s||>"), "<>");
}

}  // namespace
}  // namespace kx
