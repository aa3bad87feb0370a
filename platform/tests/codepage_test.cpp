/*
 * Checks the conversion between UTF-8 and Windows-1251 in both directions, including input that
 * has no Windows-1251 counterpart.
 */
#include "platform/codepage.h"

#include <gtest/gtest.h>

namespace kx::platform {
namespace {

TEST(CodePage, RussianAlphabetMapsToItsWindows1251Bytes) {
  const std::string utf8 = "АЯаяЁё№";
  const std::string expected = "\xC0\xDF\xE0\xFF\xA8\xB8\xB9";
  EXPECT_EQ(Utf8ToCp1251(utf8), expected);
  EXPECT_EQ(Cp1251ToUtf8(expected), utf8);
}

TEST(CodePage, EveryAssignedByteRoundTripsThroughUtf8) {
  for (int b = 1; b < 256; ++b) {
    // Windows-1251 assigns no character to 0x98, so there is nothing to round-trip.
    if (b == 0x98) continue;
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(Utf8ToCp1251(Cp1251ToUtf8(one)), one) << b;
  }
}

TEST(CodePage, CharactersOutsideTheCodePageAreDroppedOrReplaced) {
  EXPECT_EQ(Utf8ToCp1251("a\xE4\xB8\xADz"), "az");         // a CJK character
  // The three UTF-8 bytes form one character, so a single '?' replaces them.
  EXPECT_EQ(Utf8ToCp1251("a\xE4\xB8\xADz", '?'), "a?z");
  EXPECT_EQ(Utf8ToCp1251("a\xC3"), "a");                    // truncated sequence
}

}  // namespace
}  // namespace kx::platform
