/*
 * Supplies the shared part of a data store: write statistics, the version step at commit and the
 * version stamp in records. WriteObjectVersioned stamps the version that the next Commit will
 * produce.
 */
#include "storage/data_store.h"

#include <climits>
#include <cstdint>

#include "foundation/errors.h"
#include "platform/byte_order.h"

namespace kx {

void TCustomDataStore::WriteObject(uint32_t, const TCell* object) {
  ++ObjectsWritten;
  BytesWritten += int64_t(GetObjectTotalSize(object));
}

void TCustomDataStore::Commit() {
  // A version at its limit (only damaged bytes give one) would wrap to 0, the version of no data.
  if (DBVersion == UINT32_MAX) RaiseKxError(kDataVersionExhausted);
  SetDBVersion(DBVersion + 1);
}

void TCustomDataStore::Clear(IProgressSink&) {
  // The fields are set directly, so SaveState is not called from here.
  NextIDL = kFirstFreeIDL;
  NextIDO = kFirstFreeIDO;
  DBVersion = 0;
}

void TCustomDataStore::SetDBVersion(uint32_t value) {
  if (value == DBVersion) return;
  // Assigned first, so that SaveState sees the new value.
  DBVersion = value;
  SaveState();
}

void WriteObjectVersioned(TCustomDataStore& store, uint32_t id, PObject object) {
  // Three words are 12 bytes; the version occupies bytes 8 to 11.
  if (GetObjectHeaderDataSize(object) < 4 * (kRecordVersionWord + 1))
    RaiseKxError("Заголовок объекта короче трех слов"_cp);
  if (store.DBVersion == UINT32_MAX) RaiseKxError(kDataVersionExhausted);
  // At DBVersion 41 the record gets 42, the value Commit then moves to.
  EncodeFixed32(GetObjectHeaderData(object) + 4 * kRecordVersionWord, store.DBVersion + 1);
  store.WriteObject(id, object);
}

}  // namespace kx
