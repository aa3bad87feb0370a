#pragma once
// Small helpers of the storage tests: containers with a given header ID and payload size.
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/obj_container.h"
#include "storage/bank_file.h"
#include "storage/custom_store.h"

namespace kx::testing {

// A compact container of exactly `size` bytes (at least 32) whose header's first field is `id`.
inline TObjectPtr MakeObject(uint32_t id, uint32_t size = 32) {
  TObjectPtr o(CreateObjectCell(size - kObjectHeaderSize));
  SetObjectHeaderID(o.get(), id);
  return o;
}

// The same with the rest of the header data bytes that do not repeat: the bank store keeps it plain,
// so tests of where records lie count its clusters as written (zipped records have tests of their own).
inline TObjectPtr MakePlainObject(uint32_t id, uint32_t size = 32) {
  TObjectPtr o(CreateObjectCell(size - kObjectHeaderSize));
  SetObjectHeaderID(o.get(), id);
  uint8_t* d = GetObjectHeaderData(o.get());
  uint32_t x = id * 2654435761u + 12345u;
  for (uint32_t i = 4, n = GetObjectHeaderDataSize(o.get()); i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    d[i] = uint8_t(x >> 24);
  }
  return o;
}

// A 60-byte journal record that is part `index` of a record of several parts numbered `id` (a 20-byte
// header, a root NODE of three slots, the first two empty, and the mark at slot 3).
inline TObjectPtr MakeJournalPart(uint32_t id, uint32_t index, bool last) {
  std::string b(60, '\0');
  auto put = [&b](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
  };
  put(0, 60 | (100u << 24));  // the container, type 100
  put(4, 32);                 // root link
  put(8, 24);                 // header cell: 4 + 20
  put(12, id);
  put(32, 16 | (254u << 24));  // root NODE, three slots
  put(44, 48);
  put(48, 12 | (1u << 24));  // the mark, flag byte 1
  put(52, index);
  put(56, last ? 1 : 0);
  return ObjectFromBytes(b);
}

inline std::string ReadAll(const std::string& name) {
  std::ifstream f(platform::ToOsPath(name), std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline void WriteAll(const std::string& name, const std::string& bytes) {
  std::ofstream f(platform::ToOsPath(name), std::ios::binary | std::ios::trunc);
  f << bytes;
}

inline constexpr char kTestGuid[] = "{01234567-89AB-CDEF-0123-456789ABCDEF}";

inline TKxSParams SmallParams() {
  TKxSParams p;
  p.ClusterSize = 64;
  p.ClustersByBank = 64;  // 4 KiB banks: 3 KiB bodies
  return p;
}

}  // namespace kx::testing
