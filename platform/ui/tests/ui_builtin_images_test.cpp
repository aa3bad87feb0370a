// Images compiled into the program and looked up by name.
#include <gtest/gtest.h>

#include "platform/ui/builtin_images.h"

KX_EMBED_FILE(kx_test_embedded_png, "platform/ui/tests/data/ui_embedded.png");

namespace kx::testing {
namespace {

using namespace kx;
using namespace kx::platform;

TEST(UiBuiltinImages, EmbeddedPngIsFoundByNameAndDecoded) {
  RegisterBuiltinImage("ctl_Check", kx_test_embedded_png_begin, kx_test_embedded_png_end);
  const auto bytes = FindBuiltinImage("CTL_CHECK");
  ASSERT_EQ(bytes.size(), 79u);  // the file's size
  EXPECT_EQ(bytes[1], 'P');
  TBitmap b;
  ASSERT_TRUE(LoadBuiltinImage("ctl_check", b));
  EXPECT_EQ(b.Width(), 4);
  EXPECT_EQ(b.Height(), 3);
  EXPECT_EQ(b.GetPixel(1, 1), clRed);
  EXPECT_EQ(b.GetPixel(2, 1), RGB(0, 128, 0));
  EXPECT_FALSE(LoadBuiltinImage("missing", b));
  EXPECT_EQ(b.Width(), 4);
  // Bytes that are not a PNG are refused when decoded.
  static const unsigned char junk[] = {1, 2, 3, 4, 5};
  RegisterBuiltinImage("junk", junk, junk + sizeof junk);
  EXPECT_THROW(LoadBuiltinImage("junk", b), EUiError);
  EXPECT_EQ(BuiltinImageNames(), (std::vector<std::string>{"ctl_Check", "junk"}));
  UnregisterBuiltinImage("JUNK");
  UnregisterBuiltinImage("ctl_check");
  EXPECT_TRUE(BuiltinImageNames().empty());
}

}  // namespace
}  // namespace kx::testing
