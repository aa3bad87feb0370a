/*
 * Checks small independent helpers: checksum, colour arithmetic, divisors, buffer comparison, GUID
 * texts, tick differences, process priority, text masks, a lock counter and a growing buffer. Most
 * tests compare exact results, many from tables that include empty input and rounding or
 * wrap-around limits. The priority test works in a forked child, because a lowered priority would
 * stay with the test process. GUID tests convert in both directions and reject malformed texts.
 */
#include "foundation/utilities.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

#include "foundation/errors.h"
#include "platform/system_info.h"

namespace kx {
namespace {

std::vector<uint8_t> Bytes(std::initializer_list<int> v) { return std::vector<uint8_t>(v.begin(), v.end()); }

TEST(Utilities, ChecksumRotatesAndIsNeverZero) {
  std::vector<uint8_t> wraps = {0x80};
  wraps.resize(26, 0);  // the set bit travels round through bit 31 into bit 1
  // Each byte is XORed into the sum, which then rotates left by one; a final 0 becomes 1. For
  // 0x80, 0x01: 0x80 rotates to 0x100, XOR 1 gives 0x101, which rotates to 0x202. For 1, 2: the
  // sum 2 XOR 2 is 0, hence 1.
  struct Case {
    std::vector<uint8_t> bytes;
    uint32_t sum;
  } cases[] = {
      {{}, 1}, {Bytes({1}), 2}, {Bytes({0x80, 0x01}), 0x202}, {Bytes({0}), 1}, {Bytes({1, 2}), 1}, {wraps, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(ComputeBufferChecksum(c.bytes), c.sum);
  EXPECT_EQ(ComputeBufferChecksum(std::string_view("\x01", 1)), 2u);
}

TEST(Utilities, ColourArithmetic) {
  EXPECT_EQ(ClampByte(-3), 0);
  EXPECT_EQ(ClampByte(300), 255);
  EXPECT_EQ(ClampByte(77), 77);
  // Red is the low byte: 10 becomes 20, green 250 is capped at 255, blue 0 becomes 10, and the top
  // byte is dropped.
  EXPECT_EQ(ShiftColor(static_cast<TColor>(0xFF00FA0Au), 10), RGB(20, 255, 10));
  EXPECT_EQ(ShiftColor(RGB(5, 100, 200), -10), RGB(0, 90, 190));
  EXPECT_EQ(GetColorBrightness(RGB(255, 255, 255)), 255);
  EXPECT_EQ(GetColorBrightness(RGB(0, 1, 0)), 0);   // 0.5: halves go to even
  EXPECT_EQ(GetColorBrightness(RGB(0, 3, 0)), 2);   // 1.5
  EXPECT_EQ(GetColorBrightness(RGB(10, 0, 0)), 3);
  EXPECT_EQ(BlendColors(RGB(10, 20, 30), RGB(200, 200, 200), 0), RGB(10, 20, 30));
  EXPECT_EQ(BlendColors(RGB(10, 20, 30), RGB(200, 100, 0), 256), RGB(200, 100, 0));
  // The weight runs from 0 for the first colour to 256 for the second; 128 gives 127.5 for both
  // channels, rounded down.
  EXPECT_EQ(BlendColors(RGB(0, 255, 0), RGB(255, 0, 0), 128), RGB(127, 127, 0));
  EXPECT_EQ(ColorToRGB24(static_cast<TColor>(0xFF123456u)), 0x123456u);
  const TRGBTriple t = MakeRGBTriple(1, 2, 3);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(&t)[0], 1);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(&t)[2], 3);
}

TEST(Utilities, HlsToRgb) {
  // With saturation 0 the hue has no effect and each channel equals the lightness.
  EXPECT_EQ(HLSToRGB(123, 77, 0), (TRGBBytes{77, 77, 77}));
  // Hue 85 is a third of 255; at full saturation the strongest channel is twice the lightness,
  // 254.
  EXPECT_EQ(HLSToRGB(85, 127, 255), (TRGBBytes{0, 254, 0}));    // pure green
  EXPECT_EQ(HLSToRGB(170, 127, 255), (TRGBBytes{0, 0, 254}));   // pure blue
}

TEST(Utilities, DivisorsAndMultiples) {
  EXPECT_EQ(GreatestCommonDivisor(12, 18), 6);
  EXPECT_EQ(GreatestCommonDivisor(-12, 18), 6);
  EXPECT_EQ(GreatestCommonDivisor(0, -5), 5);
  EXPECT_EQ(GreatestCommonDivisor(0, 0), 0);
  EXPECT_EQ(GreatestCommonDivisor(1, 2147483647), 1);
  EXPECT_EQ(LeastCommonMultiple(4, 6), 12);
  EXPECT_EQ(LeastCommonMultiple(0, 6), 0);
  // Neighbouring integers share no divisor, so the result is their full product, which needs 64
  // bits.
  EXPECT_EQ(LeastCommonMultiple(2147483647, 2147483646), int64_t{2147483647} * 2147483646);
}

TEST(Utilities, CompareBuffersAndAllBytesEqual) {
  // The first differing bytes decide, subtracted as unsigned values: 1 - 255 = -254. If one buffer
  // is a prefix of the other, the shorter sorts first.
  struct Case {
    std::string_view a, b;
    int result;
  } cases[] = {
      {"abc", "abc", 0}, {"abd", "abc", 1}, {"a\x01", "a\xFF", 1 - 255}, {"abcd", "abc", 1},
      {"ab", "abc", -1}, {"", "", 0},       {"", "x", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(CompareBuffers(c.a, c.b), c.result) << c.a << "|" << c.b;
  EXPECT_TRUE(AllBytesEqual(Bytes({7, 7, 7}), 7));
  EXPECT_FALSE(AllBytesEqual(Bytes({7, 7, 8}), 7));
  // An empty buffer has no byte that differs, so the answer is true.
  EXPECT_TRUE(AllBytesEqual({}, 7));
}

TEST(Utilities, GuidTextsRoundTrip) {
  TGUID g;
  for (int i = 0; i < 16; ++i) g.Bytes[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(GUIDToHex(g), "000102030405060708090A0B0C0D0E0F");
  // The first three groups are stored low byte first, so they print reversed; the last eight bytes
  // print in storage order. The plain hex form above keeps storage order throughout.
  EXPECT_EQ(GUIDToString(g), "{03020100-0504-0706-0809-0A0B0C0D0E0F}");
  EXPECT_EQ(HexToGUID("000102030405060708090a0b0c0d0e0f"), g);
  EXPECT_EQ(StringToGUID("{03020100-0504-0706-0809-0A0B0C0D0E0F}"), g);
  EXPECT_EQ(StringToGUID("{14607EB0-65A1-4E5A-9ACA-43CE87F92C14}").Bytes[0], 0xB0);

  // One digit short, a character that is not hex, and two digits too many.
  for (const char* bad : {"", "000102030405060708090A0B0C0D0E0", "000102030405060708090A0B0C0D0E0G",
                          "000102030405060708090A0B0C0D0E0F00"})
    EXPECT_THROW(HexToGUID(bad), EKxException) << bad;
  for (const char* bad : {"03020100-0504-0706-0809-0A0B0C0D0E0F", "{03020100-0504-0706-0809-0A0B0C0D0E0F",
                          "{03020100_0504-0706-0809-0A0B0C0D0E0F}", "{0302010X-0504-0706-0809-0A0B0C0D0E0F}"})
    EXPECT_THROW(StringToGUID(bad), EKxException) << bad;

  TGUID a = NewGUID(), b = NewGUID();
  EXPECT_FALSE(IsNullGUID(a));
  EXPECT_FALSE(GUIDsEqual(a, b));
  // The version digit leads the third group, whose high byte is stored at index 7; 4 marks a
  // random GUID.
  EXPECT_EQ(a.Bytes[7] >> 4, 4);
  EXPECT_EQ(StringToGUID(GUIDToString(a)), a);
  ClearGUID(a);
  EXPECT_TRUE(IsNullGUID(a));
  EXPECT_EQ(NewGUIDHex().size(), 32u);
  // 32 digits, four dashes and two braces.
  EXPECT_EQ(NewGUIDString().size(), 38u);
}

TEST(Utilities, TickDiffAcrossTheWrap) {
  EXPECT_EQ(TickDiff(10, 15), 5u);
  // Unsigned subtraction wraps modulo 2^32: 0x10 left to the wrap plus 0x10 after it makes 0x20.
  EXPECT_EQ(TickDiff(0xFFFFFFF0u, 0x10u), 0x20u);
  EXPECT_EQ(TickDiff(0xFFFFFFFFu, 0u), 1u);
}

TEST(Utilities, ProcessPriorityLevels) {
  try {
    SetProcessPriority(4);
    FAIL() << "nothing raised";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()), "Неверный приоритет"_cp);
  }
  EXPECT_THROW(SetProcessPriority(-3), std::invalid_argument);
  // Lowering the priority needs no privilege; do it in a child so this process keeps its own.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A failed check in the child would not reach the parent's results, so the exit code carries
    // the outcome: 2 and 3 are wrong nice values for levels -1 and -2, 4 an exception.
    int code = 1;
    try {
      SetProcessPriority(-1);
      code = platform::CurrentNiceValue() == 5 ? 0 : 2;
      // The levels are tried in falling order, since going back up could need a privilege.
      SetProcessPriority(-2);
      if (code == 0 && platform::CurrentNiceValue() != 19) code = 3;
    } catch (...) {
      code = 4;
    }
    // Leaves at once, without the exit handlers and remaining tests inherited from the parent.
    _exit(code);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(GetWindowsMajorVersion(), 6);
}

TEST(Utilities, LastErrorTextAndUserName) {
  // The text is taken from errno, so it is set directly before each call.
  errno = 0;
  EXPECT_EQ(GetLastErrorText(), "");
  errno = ENOENT;
  EXPECT_EQ(GetLastErrorText(), "Win32: No such file or directory");
  EXPECT_LE(GetCurrentUserName().size(), 99u);
}

TEST(Utilities, TextMaskMatchesPartsInAnyOrderIgnoringCase) {
  // The mask is split at "*" and each part must occur somewhere in the text. A mask with no parts,
  // such as "*", matches anything.
  struct Case {
    const char* mask;
    std::string text;
    bool matches;
  } cases[] = {
      {"foo*bar", "BAR and FOO", true},  {"foo*bar", "foo only", false}, {"*", "anything", true},
      {"", "anything", true},            {"**a**", "xAx", true},         {"abc", "xxABCxx", true},
      {"ab*bc", "abc", true},  // parts may overlap
      {"abc", "ab", false},
  };
  for (const auto& c : cases) EXPECT_EQ(TTextMaskMatch(c.mask).Matches(c.text), c.matches) << c.mask;
  TTextMaskMatch m(std::string("Отчёт*год"_cp));
  EXPECT_TRUE(m.Matches(std::string("ГОД: ОТЧЁТ"_cp)));
  m.SetMask("zz");
  EXPECT_FALSE(m.Matches(std::string("ГОД: ОТЧЁТ"_cp)));
  // SetMask replaces the old parts; if they remained, this text could not match.
  EXPECT_TRUE(m.Matches("azzb"));
}

TEST(Utilities, WildcardToRegExpr) {
  EXPECT_EQ(WildcardToRegExpr("*.txt"), "(?i)^.*\\.txt");
  // Only "*" is a wildcard here: "?" is escaped and stands for itself. The pattern is anchored at
  // the start but not at the end.
  EXPECT_EQ(WildcardToRegExpr("a?B9"), "(?i)^a\\?B9");
  EXPECT_EQ(WildcardToRegExpr(""), "(?i)^");
  EXPECT_EQ(WildcardToRegExpr("я"_cp), std::string("(?i)^\\") + std::string("я"_cp));
}

TEST(Utilities, LockerAndAutoBuffer) {
  TLocker l;
  EXPECT_FALSE(l.IsLocked());
  l.Lock();
  l.Lock();
  l.Unlock();
  // Locks are counted, so the first Unlock of two leaves it locked.
  EXPECT_TRUE(l.IsLocked());
  l.Unlock();
  EXPECT_FALSE(l.IsLocked());

  TAutoBuffer b;
  b.SetSize(16);
  ASSERT_NE(b.Memory(), nullptr);
  EXPECT_TRUE(AllBytesEqual(std::span(b.Memory(), 16), 0));
  b.Memory()[15] = 9;
  b.EnsureSize(8);
  // EnsureSize only grows the buffer; SetSize sets the exact size, and 0 gives the memory back.
  EXPECT_EQ(b.Size(), 16);
  b.EnsureSize(32);
  EXPECT_EQ(b.Size(), 32);
  EXPECT_EQ(b.Memory()[15], 9);
  b.SetSize(0);
  EXPECT_EQ(b.Memory(), nullptr);
  EXPECT_THROW(b.SetSize(-1), EKxException);
}

}  // namespace
}  // namespace kx
