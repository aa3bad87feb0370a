/*
 * Checks that the fixed-width encoders write little-endian bytes and that the decoders restore the
 * value, at shifting offsets within one buffer.
 */
#include "platform/byte_order.h"

#include <gtest/gtest.h>

namespace kx {
namespace {

TEST(ByteOrder, StoresLeastSignificantByteFirstAndReadsBackAtAnyAlignment) {
  unsigned char buf[11] = {};
  EncodeFixed16(buf + 1, 0x1234);
  EXPECT_EQ(buf[1], 0x34);
  EXPECT_EQ(buf[2], 0x12);
  EXPECT_EQ(DecodeFixed16(buf + 1), 0x1234);

  EncodeFixed32(buf + 3, 0xA1B2C3D4u);
  const unsigned char want32[] = {0xD4, 0xC3, 0xB2, 0xA1};
  EXPECT_EQ(0, std::memcmp(buf + 3, want32, 4));
  EXPECT_EQ(DecodeFixed32(buf + 3), 0xA1B2C3D4u);
  EXPECT_EQ(DecodeFixedSigned32(buf + 3), int32_t(0xA1B2C3D4u));

  EncodeFixed64(buf + 2, 0x0102030405060708ull);
  // The lowest byte, 08, comes first: i = 0 expects 8 and i = 7 expects 1.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(buf[2 + i], 8 - i) << i;
  EXPECT_EQ(DecodeFixed64(buf + 2), 0x0102030405060708ull);
}

}  // namespace
}  // namespace kx
