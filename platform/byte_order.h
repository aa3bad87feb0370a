#pragma once
// Little-endian loads and stores of 16, 32 and 64 bits: the one place where the byte order of stored
// and sent layouts (cells, object containers, the registry file, image cells, the job pipe) is decided.
// The pointers may be unaligned. On a little-endian machine each call compiles to one move.
#include <bit>
#include <cstdint>
#include <cstring>

namespace kx {

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big,
              "mixed-endian machines are not supported");

namespace byte_order_detail {
template <typename T>
inline T FromLittle(T v) {
  if constexpr (std::endian::native == std::endian::little) {
    return v;
  } else {
    T r = 0;
    for (size_t i = 0; i < sizeof(T); ++i) r = T((r << 8) | ((v >> (8 * i)) & 0xFF));
    return r;
  }
}
}  // namespace byte_order_detail

inline uint16_t DecodeFixed16(const void* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return byte_order_detail::FromLittle(v);
}
inline uint32_t DecodeFixed32(const void* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return byte_order_detail::FromLittle(v);
}
inline uint64_t DecodeFixed64(const void* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return byte_order_detail::FromLittle(v);
}
inline int32_t DecodeFixedSigned32(const void* p) { return int32_t(DecodeFixed32(p)); }

inline void EncodeFixed16(void* p, uint16_t v) {
  v = byte_order_detail::FromLittle(v);
  std::memcpy(p, &v, 2);
}
inline void EncodeFixed32(void* p, uint32_t v) {
  v = byte_order_detail::FromLittle(v);
  std::memcpy(p, &v, 4);
}
inline void EncodeFixed64(void* p, uint64_t v) {
  v = byte_order_detail::FromLittle(v);
  std::memcpy(p, &v, 8);
}

}  // namespace kx
