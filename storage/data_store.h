#pragma once
// The data store of the personal service: stored object containers by 32-bit identifier and a data
// version that rises by one at every commit. Two stores implement it: the unitary store (one append-only
// data file with an index pair, storage/unitary_store.h) and the file store (one file per object,
// storage/file_store.h).
//
// Identifiers: objects count up from 1 (index = identifier), lists down from 0x7FFFFFFF (index n has
// identifier 0x80000000 - n); an identifier below 0x3FFFFFFF is an object's (objmodel/obj_service.h).
// The allocation counters always hold the next free identifier.
//
// A stored record is a compacted container whose header data holds the identifier, a word the store
// does not interpret, and the data version its commit produces (set by WriteObjectVersioned).
//
// No locking inside: the caller serialises every call (the simple data service does). The long operations
// (Clear, CutToVersion, Optimize) report to the caller's progress sink and raise their errors; a store
// never talks to the user (foundation/progress_sink.h).
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/obj_container.h"
#include "foundation/progress_sink.h"
#include "foundation/sys_log.h"
#include "objmodel/obj_service.h"

namespace kx {

inline constexpr std::string_view kDataStoreLogChannel = "DataStore";
inline constexpr uint32_t kFirstFreeIDL = 0x7FFFFFFF;
inline constexpr std::string_view kDataVersionExhausted = "Версия данных достигла предела: запись невозможна"_cp;
inline constexpr uint32_t kFirstFreeIDO = 1;

inline bool IsObjectID(uint32_t id) { return IsObjectIdent(id); }
// The 1-based index of the identifier within its kind.
inline uint32_t IDToIndex(uint32_t id) { return IsObjectID(id) ? id : 0x80000000u - id; }
inline uint32_t IndexToID(bool object, uint32_t index) { return object ? index : 0x80000000u - index; }
// The last allocated identifier for a next free one: object next - 1, list next + 1.
inline uint32_t LastUsedID(bool object, uint32_t next) { return object ? next - 1 : next + 1; }
// True when the index of a is greater than the index of b.
inline bool IDIndexAbove(uint32_t a, uint32_t b) { return IDToIndex(a) > IDToIndex(b); }

// The third header word of a stored record: the data version it was written at.
inline constexpr uint32_t kRecordVersionWord = 2;

class TCustomDataStore {
 public:
  TCustomDataStore() = default;
  virtual ~TCustomDataStore() = default;
  TCustomDataStore(const TCustomDataStore&) = delete;
  TCustomDataStore& operator=(const TCustomDataStore&) = delete;

  int32_t ObjectsWritten = 0;
  int64_t BytesWritten = 0;
  uint32_t NextIDL = kFirstFreeIDL;
  uint32_t NextIDO = kFirstFreeIDO;
  uint32_t DBVersion = 0;

  // ---- virtual operations, in slot order ----
  virtual void SaveState() {}
  // A new container owned by the caller, or none when nothing is stored under the identifier.
  virtual TObjectPtr ReadObject(uint32_t id) = 0;
  // Stores a compacted copy (the caller keeps the container). Base: the statistics.
  virtual void WriteObject(uint32_t id, const TCell* object);
  virtual void DeleteObject(uint32_t id) = 0;
  virtual void BeginWrite() {}
  // Base: DBVersion + 1 through SetDBVersion; a version at 2^32 - 1 raises and changes nothing.
  virtual void Commit();
  // Base: the counters and the version back to those of an empty store.
  virtual void Clear(IProgressSink& progress);
  virtual void CopyTo(const std::string& folder) = 0;
  virtual void CutToVersion(int64_t version, IProgressSink& progress) = 0;
  virtual void Optimize(IProgressSink& progress) = 0;

  // Stores the value and calls SaveState when it changed.
  void SetDBVersion(uint32_t value);

 protected:
  TSysLog log_{std::string(kDataStoreLogChannel)};
};

// Sets the record's version word to DBVersion + 1 and writes it.
void WriteObjectVersioned(TCustomDataStore& store, uint32_t id, PObject object);

}  // namespace kx
