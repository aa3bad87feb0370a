/*
 * Computes MD5 digests of memory, text, streams and files, and converts digests to and from hex.
 * Update cuts the input into 64-byte blocks, keeps an incomplete one in buffer_ and runs Transform
 * on full ones, so the digest does not depend on how the data was split between calls. Final pads
 * through Update and thereby changes the context, so it is called once, after the last data; each
 * helper uses a context of its own.
 */
#include "foundation/md5.h"

#include <cstring>
#include <vector>

#include "platform/byte_order.h"

namespace kx {

namespace {

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// n must lie between 1 and 31, since a shift by 32 is undefined; the values in kShift run from 4
// to 23.
inline uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

}  // namespace

TMD5Context::TMD5Context() : state_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476}, buffer_{} {}

void TMD5Context::Transform(const uint8_t* block) {
  uint32_t m[16];
  for (int i = 0; i < 16; ++i)
    m[i] = DecodeFixed32(block + i * 4);
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      // Each round visits all sixteen words once in its own order; here steps 16, 17 and 18 take
      // words 1, 6 and 11.
      g = (5 * i + 1) & 15;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) & 15;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) & 15;
    }
    const uint32_t next = b + RotateLeft(a + f + kSine[i] + m[g], kShift[i]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  // The block's result is added to the state it started from, which chains each block to those
  // before it.
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

void TMD5Context::Update(const void* data, std::size_t length) {
  const auto* p = static_cast<const uint8_t*>(data);
  bitCount_ += uint64_t(length) * 8;
  if (buffered_ > 0) {
    // Tops up the unfinished block first. With 60 bytes waiting and 10 arriving, 4 complete the
    // block and the other 6 are copied to the start of the buffer below.
    const std::size_t take = std::min(length, 64 - buffered_);
    std::memcpy(buffer_ + buffered_, p, take);
    buffered_ += take;
    p += take;
    length -= take;
    if (buffered_ < 64) return;
    Transform(buffer_);
    buffered_ = 0;
  }
  // Full blocks are hashed directly from the caller's memory without passing through the buffer.
  for (; length >= 64; p += 64, length -= 64) Transform(p);
  if (length > 0) std::memcpy(buffer_, p, length);
  buffered_ = length;
}

TMD5Digest TMD5Context::Final() {
  // Taken before padding, because Update below also counts the padding bytes.
  const uint64_t bits = bitCount_;
  uint8_t pad[72] = {0x80};
  // Leaves exactly 8 bytes for the length at the end of a block. With 3 bytes buffered, 53 of
  // padding reach 56; with 60 buffered there is no room, so 60 of padding run into a further
  // block. The longest case, 56 buffered, needs 64 + 8 bytes, the size of pad.
  const std::size_t padLength = buffered_ < 56 ? 56 - buffered_ : 120 - buffered_;
  // The bit count goes in lowest byte first, as do the state words below.
  for (int i = 0; i < 8; ++i) pad[padLength + i] = uint8_t(bits >> (8 * i));
  Update(pad, padLength + 8);
  TMD5Digest digest;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) digest[i * 4 + j] = uint8_t(state_[i] >> (8 * j));
  return digest;
}

TMD5Digest MD5OfBuffer(const void* data, std::size_t length) {
  TMD5Context ctx;
  ctx.Update(data, length);
  return ctx.Final();
}

TMD5Digest MD5OfText(std::string_view text) { return MD5OfBuffer(text.data(), text.size()); }

TMD5Digest MD5OfStream(TStream& stream, int64_t length) {
  TMD5Context ctx;
  std::vector<uint8_t> chunk(64 * 1024);
  // Reads in pieces of at most 64 KB, so memory use does not grow with length. A zero or negative
  // length reads nothing and gives the digest of empty input.
  while (length > 0) {
    const int64_t n = std::min<int64_t>(length, int64_t(chunk.size()));
    stream.ReadBuffer(chunk.data(), n);
    ctx.Update(chunk.data(), std::size_t(n));
    length -= n;
  }
  return ctx.Final();
}

TMD5Digest MD5OfFile(const std::string& fileName) {
  TFileStream file(fileName, fmOpenRead);
  TMD5Context ctx;
  std::vector<uint8_t> chunk(64 * 1024);
  for (;;) {
    const int64_t n = file.Read(chunk.data(), int64_t(chunk.size()));
    if (n < 0) throw EReadError("Stream read error");  // a failed read is no end of file
    if (n == 0) break;
    ctx.Update(chunk.data(), std::size_t(n));
  }
  return ctx.Final();
}

std::string DigestToHex(const TMD5Digest& digest) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string s(32, '0');
  for (int i = 0; i < 16; ++i) {
    s[i * 2] = kHex[digest[i] >> 4];
    s[i * 2 + 1] = kHex[digest[i] & 15];
  }
  return s;
}

namespace {
int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
}  // namespace

// Reads two digits per byte, high half first, in either letter case: "3a" becomes 3 << 4 | 10,
// which is 58. The length is checked first, so the indexing below stays inside the text.
TMD5Digest HexToDigest(std::string_view text) {
  if (text.size() != 32) RaiseKxError("Неверная длина входной строки"_cp);
  TMD5Digest digest;
  for (int i = 0; i < 16; ++i) {
    const int hi = HexDigitValue(text[i * 2]), lo = HexDigitValue(text[i * 2 + 1]);
    if (hi < 0 || lo < 0) RaiseKxError("Неверные символы во входной строке"_cp);
    digest[i] = uint8_t(hi << 4 | lo);
  }
  return digest;
}

bool IsNullDigest(const TMD5Digest& digest) {
  for (uint8_t b : digest)
    if (b != 0) return false;
  return true;
}

}  // namespace kx
