#pragma once
// Helpers of the unitary store and journal tests: records with a recognisable payload, raw file edits.
#include <cstdint>
#include <functional>
#include <string>

#include "foundation/obj_container.h"
#include "foundation/text.h"
#include "platform/byte_order.h"
#include "storage/custom_store.h"
#include "storage/tests/store_test_support.h"

namespace kx::testing {

// A record of `size` bytes (at least 24): header data {id, 0, version} and then `fill` repeated.
inline TObjectPtr MakeRecord(uint32_t id, uint32_t size = 32, uint32_t version = 0, uint8_t fill = 0) {
  TObjectPtr o = MakeObject(id, size);
  uint8_t* h = GetObjectHeaderData(o.get());
  EncodeFixed32(h + 8, version);
  for (uint32_t i = 12; i < size - 12; ++i) h[i] = fill;
  return o;
}

// The byte at the given place of a record's header data (for checking fills), or -1.
inline int RecordFill(const TCell* o) {
  if (!o || GetObjectHeaderDataSize(o) <= 12) return -1;
  return GetObjectHeaderData(const_cast<PObject>(o))[12];
}
inline uint32_t RecordVersion(const TCell* o) {
  return DecodeFixed32(GetObjectHeaderData(const_cast<PObject>(o)) + 8);
}

inline void FlipByte(const std::string& name, size_t offset, uint8_t mask) {
  std::string b = ReadAll(name);
  b[offset] = char(uint8_t(b[offset]) ^ mask);
  WriteAll(name, b);
}

// The message of the error the call raises, in UTF-8; empty when it raises none.
inline std::string ErrorText(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return ToUtf8(e.Message);
  }
  return "";
}

inline bool HasLine(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& l : lines)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

}  // namespace kx::testing
