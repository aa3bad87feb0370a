#include "storage/fixed_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace kx {

namespace {

// The fixed codes (RFC 1951, 3.2.6) of the literal/length symbols, bit-reversed for an LSB-first
// writer: 0-143 take 8 bits from 0x30, 144-255 9 bits from 0x190, 256-279 7 bits from 0, 280-287
// 8 bits from 0xC0.
struct TFixedCode {
  uint16_t bits = 0;
  uint8_t length = 0;
};

constexpr uint16_t Reversed(uint32_t code, int length) {
  uint32_t r = 0;
  for (int i = 0; i < length; ++i) r |= ((code >> i) & 1u) << (length - 1 - i);
  return uint16_t(r);
}

constexpr std::array<TFixedCode, 288> MakeLiteralCodes() {
  std::array<TFixedCode, 288> t{};
  for (uint32_t s = 0; s < 288; ++s) {
    uint32_t code;
    int length;
    if (s < 144) code = 0x30 + s, length = 8;
    else if (s < 256) code = 0x190 + (s - 144), length = 9;
    else if (s < 280) code = s - 256, length = 7;
    else code = 0xC0 + (s - 280), length = 8;
    t[s] = {Reversed(code, length), uint8_t(length)};
  }
  return t;
}
constexpr std::array<TFixedCode, 288> kLiteralCodes = MakeLiteralCodes();

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The length code (0-28, symbol 257 + code) of each match length 3..258.
constexpr std::array<uint8_t, 259> MakeLengthCodes() {
  std::array<uint8_t, 259> t{};
  for (int code = 0; code < 29; ++code) {
    const int last = code == 28 ? 258 : (code == 27 ? 257 : kLengthBase[code + 1] - 1);
    for (int len = kLengthBase[code]; len <= last; ++len) t[size_t(len)] = uint8_t(code);
  }
  return t;
}
constexpr std::array<uint8_t, 259> kLengthCodes = MakeLengthCodes();

// The distance code of distances 1..256 at [d - 1], of the larger ones at [256 + (d - 1) / 128] (the
// codes past 256 each span a multiple of 128).
constexpr std::array<uint8_t, 512> MakeDistanceCodeTable() {
  std::array<uint8_t, 512> t{};
  for (uint8_t code = 0; code < 30; ++code) {
    const uint32_t last = code == 29 ? 32768 : kDistBase[code + 1] - 1u;
    for (uint32_t d = kDistBase[code]; d <= last; ++d) {
      if (d <= 256) t[d - 1] = code;
      else t[256 + ((d - 1) >> 7)] = code;
    }
  }
  return t;
}
constexpr std::array<uint8_t, 512> kDistanceCodeTable = MakeDistanceCodeTable();
inline uint8_t DistanceCode(size_t d) { return d <= 256 ? kDistanceCodeTable[d - 1] : kDistanceCodeTable[256 + ((d - 1) >> 7)]; }

// The 5-bit fixed codes of the distance codes, bit-reversed.
constexpr std::array<uint16_t, 30> MakeDistanceCodes() {
  std::array<uint16_t, 30> t{};
  for (uint32_t c = 0; c < 30; ++c) t[c] = Reversed(c, 5);
  return t;
}
constexpr std::array<uint16_t, 30> kDistanceCodes = MakeDistanceCodes();

constexpr size_t kMaxMatch = 258;
constexpr int kHashBits = 11;
constexpr int kChainTries = 8;
constexpr size_t kNiceMatch = 32;
constexpr size_t kInsertWithin = 16;

class TBitWriter {
 public:
  explicit TBitWriter(std::string& out) : out_(out) {}
  void Put(uint32_t value, int count) {
    acc_ |= uint64_t(value) << bits_;
    bits_ += count;
    while (bits_ >= 8) {
      out_.push_back(char(acc_ & 0xFF));
      acc_ >>= 8;
      bits_ -= 8;
    }
  }
  void Symbol(uint32_t s) { Put(kLiteralCodes[s].bits, kLiteralCodes[s].length); }
  void Match(size_t length, size_t distance) {
    const uint8_t lc = kLengthCodes[length];
    Symbol(257u + lc);
    if (kLengthExtra[lc]) Put(uint32_t(length - kLengthBase[lc]), kLengthExtra[lc]);
    const uint8_t dc = DistanceCode(distance);
    Put(kDistanceCodes[dc], 5);
    if (kDistExtra[dc]) Put(uint32_t(distance - kDistBase[dc]), kDistExtra[dc]);
  }
  // The last partial byte, zero-padded.
  void Finish() {
    if (bits_ > 0) out_.push_back(char(acc_ & 0xFF));
    acc_ = 0;
    bits_ = 0;
  }

 private:
  std::string& out_;
  uint64_t acc_ = 0;
  int bits_ = 0;
};

inline uint32_t Hash3(const uint8_t* p) {
  const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
  return (v * 2654435761u) >> (32 - kHashBits);
}

}  // namespace

bool FixedDeflate(const void* data, size_t n, size_t limit, std::string& out) {
  if (n > kFixedDeflateMax) return false;
  const size_t start = out.size();
  // 9 bits a literal at worst, the 2-byte header, the block's 10 bits and the 4-byte Adler-32.
  out.reserve(start + n + n / 8 + 8);
  out.push_back(char(0x78));  // deflate, 32 KiB window
  out.push_back(char(0x01));  // fastest; (0x78 * 256 + 0x01) % 31 == 0
  const auto* p = static_cast<const uint8_t*>(data);
  TBitWriter bits(out);
  bits.Put(1 | (1 << 1), 3);  // the last block, fixed codes
  int16_t head[1 << kHashBits];
  std::memset(head, 0xFF, sizeof head);  // -1: no position yet
  int16_t previous[kFixedDeflateMax];    // set for each position as it enters the table
  size_t i = 0;
  while (i < n) {
    if (out.size() >= limit) {
      out.resize(start);
      return false;
    }
    size_t length = 0, distance = 0;
    if (i + 3 <= n) {
      // The earlier places of the same hash, newest first: the longest match of a few wins.
      const uint32_t h = Hash3(p + i);
      int candidate = head[h];
      previous[i] = int16_t(candidate);
      head[h] = int16_t(i);
      const size_t most = std::min(kMaxMatch, n - i);
      for (int tries = kChainTries; candidate >= 0 && tries > 0; --tries, candidate = previous[candidate]) {
        if (length >= most) break;
        const uint8_t* q = p + candidate;
        if (q[length] != p[i + length] || std::memcmp(q, p + i, 3) != 0) continue;
        size_t l = 3;
        while (l < most && q[l] == p[i + l]) ++l;
        if (l > length) {
          length = l;
          distance = i - size_t(candidate);
          if (l >= kNiceMatch) break;
        }
      }
    }
    if (length == 0) {
      bits.Symbol(p[i]);
      ++i;
      continue;
    }
    bits.Match(length, distance);
    // The positions inside a short match go into the table too; those of a long one (mostly a run of
    // zeros in a container) are left out, as zlib's fastest level does: the run's start serves as well.
    if (length <= kInsertWithin) {
      for (size_t k = i + 1; k < i + length && k + 3 <= n; ++k) {
        const uint32_t h = Hash3(p + k);
        previous[k] = head[h];
        head[h] = int16_t(k);
      }
    }
    i += length;
  }
  bits.Symbol(256);  // end of block
  bits.Finish();
  const uint32_t adler = uint32_t(adler32(adler32(0L, Z_NULL, 0), p, uInt(n)));
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char((adler >> shift) & 0xFF));
  if (out.size() >= limit) {
    out.resize(start);
    return false;
  }
  return true;
}

}  // namespace kx
