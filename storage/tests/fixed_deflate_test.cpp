#include "storage/fixed_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace kx {
namespace {

// zlib's own inflater reads the stream back; an error or a different result fails.
std::string Inflated(const std::string& stream, size_t size) {
  std::string plain(size + 1, '\0');
  uLongf got = uLongf(plain.size());
  const int rc = uncompress(reinterpret_cast<Bytef*>(plain.data()), &got,
                            reinterpret_cast<const Bytef*>(stream.data()), uLong(stream.size()));
  EXPECT_EQ(rc, Z_OK);
  plain.resize(got);
  return plain;
}

size_t ZlibFastestSize(const std::string& plain) {
  uLongf size = compressBound(uLong(plain.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(plain.data()),
            uLong(plain.size()), 1);
  return size;
}

// A container-like buffer: zeros with a few numbers and a name here and there.
std::string Sparse(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i += 37) s[i] = char(i & 0x7F);
  if (n > 64) s.replace(40, 10, "Price 12.5");
  return s;
}

// Random literals and copies of earlier bytes of random lengths (past 258) and distances (1 up to the
// whole buffer): every length and distance code comes up.
std::string Copies(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) {
    if (s.size() < 4 || rng() % 3 == 0) {
      for (int k = 1 + int(rng() % 8); k > 0 && s.size() < n; --k) s.push_back(char(rng()));
      continue;
    }
    const size_t distance = 1 + rng() % s.size();
    const size_t length = std::min<size_t>(3 + rng() % 300, n - s.size());
    for (size_t k = 0; k < length; ++k) s.push_back(s[s.size() - distance]);
  }
  return s;
}

TEST(FixedDeflateTest, StreamsInflateToTheirBytesAndShrinkAsZlibsFastest) {
  std::mt19937 rng(7);
  std::string random(kFixedDeflateMax, '\0');
  for (char& c : random) c = char(rng());
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"one byte", "x"},
      {"three equal bytes", "aaa"},
      {"a container of 140 bytes", Sparse(140)},
      {"a container of 1000 bytes", Sparse(1000)},
      {"zeros at the size limit", std::string(kFixedDeflateMax, '\0')},
      {"random bytes at the size limit", random},
      {"copies 1", Copies(600, 1)},
      {"copies 2", Copies(kFixedDeflateMax, 2)},
      {"copies 3", Copies(3000, 3)},
  };
  for (const auto& [name, plain] : cases) {
    SCOPED_TRACE(name);
    std::string out = "head";
    ASSERT_TRUE(FixedDeflate(plain.data(), plain.size(), SIZE_MAX, out));
    ASSERT_EQ(out.substr(0, 4), "head") << "the stream is appended";
    const std::string stream = out.substr(4);
    EXPECT_EQ(uint8_t(stream[0]), 0x78);
    EXPECT_EQ(Inflated(stream, plain.size()), plain);
    // Random bytes take 8 or 9 bits each with the fixed codes, where zlib stores them.
    if (plain != random) {
      EXPECT_LE(stream.size(), ZlibFastestSize(plain) + ZlibFastestSize(plain) / 8 + 4);
    }
  }
}

TEST(FixedDeflateTest, AStreamReachingTheLimitOrTooLargeAnInputIsRefusedAndOutLeftAsItWas) {
  const std::string plain = Sparse(300);
  std::string whole;
  ASSERT_TRUE(FixedDeflate(plain.data(), plain.size(), SIZE_MAX, whole));
  std::string out = "ab";
  EXPECT_FALSE(FixedDeflate(plain.data(), plain.size(), 2 + whole.size(), out));
  EXPECT_EQ(out, "ab");
  EXPECT_FALSE(FixedDeflate(plain.data(), plain.size(), 10, out)) << "refused midway";
  EXPECT_EQ(out, "ab");
  EXPECT_TRUE(FixedDeflate(plain.data(), plain.size(), 2 + whole.size() + 1, out));
  EXPECT_EQ(out, "ab" + whole);
  const std::string large(kFixedDeflateMax + 1, '\0');
  out = "ab";
  EXPECT_FALSE(FixedDeflate(large.data(), large.size(), SIZE_MAX, out));
  EXPECT_EQ(out, "ab");
}

}  // namespace
}  // namespace kx
