#pragma once
// MD5 digests (RFC 1321) of buffers, texts, streams and files, and their text form. A digest is the
// 16 bytes in the order the standard defines; 16 zero bytes stand for "no digest". Files and images
// are identified by digest (the client file update, the image stores).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/streams.h"

namespace kx {

using TMD5Digest = std::array<uint8_t, 16>;

// Incremental digest: Update any number of times, then Final once.
class TMD5Context {
 public:
  TMD5Context();
  void Update(const void* data, std::size_t length);
  TMD5Digest Final();

 private:
  void Transform(const uint8_t* block);
  uint32_t state_[4];
  uint64_t bitCount_ = 0;
  uint8_t buffer_[64];
  std::size_t buffered_ = 0;
};

TMD5Digest MD5OfBuffer(const void* data, std::size_t length);
// The digest of the text's bytes (Windows-1251, no terminator).
TMD5Digest MD5OfText(std::string_view text);
// The digest of the next `length` bytes of the stream; a stream that ends first raises its read
// error (EReadError).
TMD5Digest MD5OfStream(TStream& stream, int64_t length);
// The digest of a whole file (Windows-1251 name); opening errors pass on (EFOpenError).
TMD5Digest MD5OfFile(const std::string& fileName);

// 32 upper-case hexadecimal digits, first byte first.
std::string DigestToHex(const TMD5Digest& digest);
// The digest back from its text (either case). A text not exactly 32 characters long raises
// "Неверная длина входной строки"; a character that is not a hexadecimal digit raises
// "Неверные символы во входной строке".
TMD5Digest HexToDigest(std::string_view text);
inline bool SameDigest(const TMD5Digest& a, const TMD5Digest& b) { return a == b; }
bool IsNullDigest(const TMD5Digest& digest);

}  // namespace kx
