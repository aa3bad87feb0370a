#pragma once
// What the unitary store's crash writer (tools/kx_unitary_writer.cpp) writes at each data version, so
// that the test can tell what every object must read after any kill: version n writes two of the
// kObjects objects, each record {id, n ^ id, n} followed by (n % 5) + 1 words of n * 31 + id, and one
// journal record numbered n.
#include <cstdint>
#include <cstring>
#include <map>

#include "foundation/obj_container.h"
#include "platform/byte_order.h"
#include "storage/custom_store.h"

namespace kx::unitary_crash {

inline constexpr uint32_t kObjects = 150;

inline uint32_t FirstObject(uint32_t n) { return n % kObjects + 1; }
inline uint32_t SecondObject(uint32_t n) { return (n * 7 + 3) % kObjects + 1; }

inline TObjectPtr MakeVersionRecord(uint32_t id, uint32_t n) {
  const uint32_t extra = n % 5 + 1;
  TObjectPtr o(CreateObjectCell(12 + 4 * extra));
  uint8_t* h = GetObjectHeaderData(o.get());
  EncodeFixed32(h, id);
  EncodeFixed32(h + 4, n ^ id);
  for (uint32_t i = 0; i < extra; ++i) EncodeFixed32(h + 12 + 4 * i, n * 31 + id);
  return o;
}

inline TObjectPtr MakeJournalRecord(uint32_t n) {
  TObjectPtr o(CreateObjectCell(20 + (n % 3) * 8));
  SetObjectHeaderID(o.get(), n);
  return o;
}

// The version whose record each object must read after version `last`.
inline std::map<uint32_t, uint32_t> ExpectedVersions(uint32_t last) {
  std::map<uint32_t, uint32_t> m;
  for (uint32_t n = 1; n <= last; ++n) {
    m[FirstObject(n)] = n;
    m[SecondObject(n)] = n;
  }
  return m;
}

// True when the record is exactly what version n wrote for the object.
inline bool IsVersionRecord(const TCell* o, uint32_t id, uint32_t n) {
  if (!o) return false;
  TObjectPtr expected = MakeVersionRecord(id, n);
  EncodeFixed32(GetObjectHeaderData(expected.get()) + 8, n);
  const uint64_t size = GetObjectTotalSize(o);
  return size == GetObjectTotalSize(expected.get()) &&
         GetObjectHeaderDataSize(o) == GetObjectHeaderDataSize(expected.get()) &&
         std::memcmp(GetObjectHeaderData(const_cast<PObject>(o)), GetObjectHeaderData(expected.get()),
                     GetObjectHeaderDataSize(o)) == 0;
}

}  // namespace kx::unitary_crash
