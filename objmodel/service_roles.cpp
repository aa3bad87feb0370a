/*
 * Reads a record's transaction number and supplies the raising default of a reserved operation.
 */
#include "objmodel/service_roles.h"

#include <cstring>

namespace kx {

uint32_t RecordTransactionID(const TCell* record) {
  if (!record || GetObjectHeaderDataSize(record) < 4) return 0;
  uint32_t id;
  // memcpy asks no alignment of the header data.
  std::memcpy(&id, GetObjectHeaderData(const_cast<PObject>(record)), 4);
  return id;
}

void TReservedOperations::ReservedWithArgument(int32_t) { RaiseKxError(kNotImplementedLower); }

}  // namespace kx
