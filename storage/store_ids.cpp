/*
 * Converts between an index and an ID, by kind.
 */
#include "storage/store_ids.h"

#include "foundation/errors.h"

namespace kx {

uint32_t MakeID(uint8_t kind, uint32_t index) {
  switch (kind) {
    case kIdKindObject: return index;
    case kIdKindList: return 0x80000000u - index;
    default: RaiseCaseOutOfRange("AType");
  }
}

uint32_t IDIndex(uint32_t id, uint8_t kind) {
  switch (kind) {
    case kIdKindObject: return id;
    case kIdKindList: {
      // Signed 64-bit, so IDs above 0x7FFFFFFF do not wrap. ID 0x7FFFFFFE gives d = -1 and index
      // 2.
      const int64_t d = int64_t(id) - 0x7FFFFFFF;
      return uint32_t((d < 0 ? -d : d) + 1);
    }
    default: RaiseCaseOutOfRange("IDO2_gType(AIDO)");
  }
}

}  // namespace kx
