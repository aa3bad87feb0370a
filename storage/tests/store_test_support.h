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
