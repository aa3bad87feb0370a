#pragma once
// Packed little-endian fields of the object model's stored blocks (declaration keeper blocks, address
// value data): a writer that appends and a reader that refuses to run past its end, over the byte order
// helpers of platform/byte_order.h.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "foundation/errors.h"
#include "platform/byte_order.h"

namespace kx {

class TLeWriter {
 public:
  void U8(uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void U16(uint16_t v) {
    char b[2];
    EncodeFixed16(b, v);
    out_.append(b, 2);
  }
  void U32(uint32_t v) {
    char b[4];
    EncodeFixed32(b, v);
    out_.append(b, 4);
  }
  void I16(int16_t v) { U16(static_cast<uint16_t>(v)); }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void Bytes(std::string_view b) { out_.append(b); }
  const std::string& Data() const { return out_; }
  std::string& Data() { return out_; }

 private:
  std::string out_;
};

// Reads from a block it does not own. Reading past the end raises EKxException with `what` in the text.
class TLeReader {
 public:
  TLeReader(const void* data, size_t size, std::string_view what)
      : p_(static_cast<const uint8_t*>(data)), size_(size), what_(what) {}
  uint8_t U8() { return *At(1); }
  uint16_t U16() { return DecodeFixed16(At(2)); }
  uint32_t U32() { return DecodeFixed32(At(4)); }
  int16_t I16() { return static_cast<int16_t>(U16()); }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  std::string_view Bytes(size_t n) {
    Need(n);
    std::string_view r(reinterpret_cast<const char*>(p_ + pos_), n);
    pos_ += n;
    return r;
  }
  size_t Left() const { return size_ - pos_; }
  size_t Position() const { return pos_; }

 private:
  void Need(size_t n) {
    if (n > size_ - pos_) RaiseKxErrorFmt("Блок данных короче ожидаемого: %s"_cp, {what_});
  }
  const uint8_t* At(size_t n) {
    Need(n);
    const uint8_t* p = p_ + pos_;
    pos_ += n;
    return p;
  }
  const uint8_t* p_;
  size_t size_;
  size_t pos_ = 0;
  std::string_view what_;
};

}  // namespace kx
