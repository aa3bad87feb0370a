#pragma once
// The object cache of the personal service: objects read from its data store, kept by identifier with a
// use count each and a memory limit. Objects in use stay; unused ones wait in the displacement list,
// oldest first, and are dropped when a newly read object needs room. When nothing more can go, the cache
// grows beyond its limit rather than refuse.
//
// The index from identifier to record is a four-level radix table (2, 10, 10 and 10 bits of the
// identifier): lookups cost no search, and memory is spent only on the ranges of identifiers in use
// (IndexMemory counts it: 20 bytes for the root, 4100 for each lower list made).
//
// The cache has no lock of its own; its owner serialises every call.
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "foundation/errors.h"
#include "foundation/obj_container.h"

namespace kx {

inline constexpr std::string_view kCacheObjectNotFound = "Объект IDO=%d в КЭШ не найден"_cp;
inline constexpr std::string_view kCacheObjectReleased = "Объект IDO=%d уже освобожден"_cp;
inline constexpr std::string_view kCacheObjectInUse = "Объект используется"_cp;
inline constexpr std::string_view kCacheRecordLinked = "(CR.Prev <> nil) or (CR.Next <> nil)";
inline constexpr std::string_view kCacheFirstNotEmpty = "FFirstDispl <> nil";
inline constexpr int32_t kDefaultCacheLimit = 33554432;  // 32 MiB

// Reads the object under the identifier for the cache; an empty pointer caches the identifier with no
// object.
using TCacheLoader = std::function<TObjectPtr(uint32_t id)>;

class TDOCacheCustom {
 public:
  explicit TDOCacheCustom(TCacheLoader loader) : loader_(std::move(loader)) {}
  virtual ~TDOCacheCustom() = default;
  TDOCacheCustom(const TDOCacheCustom&) = delete;
  TDOCacheCustom& operator=(const TDOCacheCustom&) = delete;

  // The object (owned by the cache), read through the loader when not cached; it stays cached until
  // released as often as it was got.
  virtual PObject Get(uint32_t id) = 0;
  // Gives one use back.
  virtual void Release(uint32_t id) = 0;
  // Drops an unused object.
  virtual void Remove(uint32_t id) = 0;
  virtual int64_t MemorySize() const { return 0; }
  virtual int32_t Count() const { return 0; }

  int32_t UseCounter = 0;

 protected:
  TCacheLoader loader_;
};

// Get and Release that keep the cache's UseCounter.
PObject GetCounted(TDOCacheCustom& cache, uint32_t id);
void ReleaseCounted(TDOCacheCustom& cache, uint32_t id);

// One cached object.
struct TAdvCacheRec {
  TObjectPtr Object;
  int64_t Size = 0;  // the memory counted for it (its block's bytes), fixed when it is loaded
  int32_t UseCount = 0;
  uint32_t ID = 0;
  TAdvCacheRec* Prev = nullptr;  // the displacement list
  TAdvCacheRec* Next = nullptr;
};

// The radix index: identifier -> record (owned).
class TDatList {
 public:
  TAdvCacheRec* Find(uint32_t id) const;
  // Stores the record (or none) at the identifier; a record that was there is freed.
  void Put(uint32_t id, std::unique_ptr<TAdvCacheRec> rec);
  int64_t IndexMemory = 0;

 private:
  struct TLeafList {
    std::vector<std::unique_ptr<TAdvCacheRec>> Items;
  };
  struct TMidList {
    std::vector<std::unique_ptr<TLeafList>> Items;
  };
  struct TTopList {
    std::vector<std::unique_ptr<TMidList>> Items;
  };
  std::unique_ptr<std::vector<std::unique_ptr<TTopList>>> root_;
};

class TDATAdvCache : public TDOCacheCustom {
 public:
  explicit TDATAdvCache(TCacheLoader loader, int64_t limit = kDefaultCacheLimit)
      : TDOCacheCustom(std::move(loader)), limit_(limit) {}

  PObject Get(uint32_t id) override;
  // "Объект IDO=%d в КЭШ не найден" for an identifier not cached, "Объект IDO=%d уже освобожден" when its
  // use count is 0 already; the cache is then unchanged.
  void Release(uint32_t id) override;
  // Nothing when not cached; "Объект используется" for an object in use.
  void Remove(uint32_t id) override;
  int64_t MemorySize() const override { return memory_; }
  int32_t Count() const override { return count_; }

  int64_t IndexMemory() const { return index_.IndexMemory; }
  int64_t Limit() const { return limit_; }
  // The use count of a cached identifier, -1 when it is not cached (for statistics and tests).
  int32_t UseCountOf(uint32_t id) const;
  // The identifiers of the displacement list, oldest first.
  std::vector<uint32_t> DisplacementOrder() const;

 private:
  void MakeRoom(int64_t bytes);
  void AppendDispl(TAdvCacheRec* rec);
  void UnlinkDispl(TAdvCacheRec* rec);
  static int64_t SizeOf(const TAdvCacheRec* rec);

  TDatList index_;
  int64_t limit_;
  int64_t memory_ = 0;
  TAdvCacheRec* firstDispl_ = nullptr;
  TAdvCacheRec* lastDispl_ = nullptr;
  int32_t count_ = 0;
};

}  // namespace kx
