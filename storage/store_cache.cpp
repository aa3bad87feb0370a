/*
 * Serves memory blocks from one region and falls back to the heap. A request is rounded up, looked
 * up in the range table and cut from the block found; Release merges a block with its free
 * neighbours and chains the result again. A block's size is not stored but computed from its next
 * field, so a free block must be unlinked before its header changes and inserted only after its
 * new header is complete. The range table names blocks by payload offset, the cache by header
 * offset, which is 9 less.
 */
#include "storage/store_cache.h"

#include <cstdlib>
#include <cstring>

#include "foundation/errors.h"
#include "platform/byte_order.h"

namespace kx {

namespace {

// The order must match enum Counter and the start values in Init, which pairs names and values by
// index.
constexpr std::string_view kCounterNames[8] = {
    "Всего выделено памяти"_cp,
    "Свободная статическая память"_cp,
    "Занятая статическая память"_cp,
    "Занятая динамическая память"_cp,
    "Количество отказов запросов стат памяти "_cp,
    "Количество блоков свободной памяти"_cp,
    "Количество блоков занятой памяти"_cp,
    "Общее количество блоков"_cp,
};

}  // namespace

// ---- range table ----

TRangeTable::TRangeTable(TCache& cache) : cache_(cache) { Create(); }

// The loop adds one class per doubling: 1024 gets 65, 16383 gets 68. Sizes below 32 share class 69
// with those from 16384 up.
int TRangeTable::SizeClass(uint32_t size) {
  if (size >= 32 && size <= 511) return static_cast<int>(size / 8 - 1);
  if (size >= 512 && size < 16384) {
    int c = 64;
    for (uint32_t top = 1024; size >= top; top *= 2) ++c;
    return c;
  }
  return 69;
}

// A link of 0 can mean "none" because the first payload starts at offset 9.
int32_t TRangeTable::GetNext(int32_t item) {
  return static_cast<int32_t>(DecodeFixed32(cache_.region_ + item));
}
void TRangeTable::SetNext(int32_t item, int32_t next) {
  EncodeFixed32(cache_.region_ + item, static_cast<uint32_t>(next));
}
int32_t TRangeTable::GetPrev(int32_t item) {
  return static_cast<int32_t>(DecodeFixed32(cache_.region_ + item + 4));
}
void TRangeTable::SetPrev(int32_t item, int32_t prev) {
  EncodeFixed32(cache_.region_ + item + 4, static_cast<uint32_t>(prev));
}

// The block goes before the head of its class, or of the nearest larger class that has one, which
// keeps the chain ordered by class; it then becomes the head itself. Blocks within a class are not
// sorted by size.
void TRangeTable::Insert(int32_t payload, uint32_t size) {
  if (size <= kCacheSmallestChained) return;
  std::memset(cache_.region_ + payload, 0, 8);
  const int c = SizeClass(size);
  int32_t before = heads_[static_cast<size_t>(c)];
  for (int k = c + 1; before == 0 && k < kCacheBucketCount; ++k) before = heads_[static_cast<size_t>(k)];
  InsertBefore(payload, before);
  heads_[static_cast<size_t>(c)] = payload;
}

// The size comes from the block's header, so this must run while the header still gives the size
// used at insertion; otherwise the head of the wrong class would be checked.
void TRangeTable::Unlink(int32_t payload) {
  const uint32_t size = cache_.PayloadSizeAt(static_cast<uint32_t>(payload) - kCacheBlockHeaderSize);
  if (size <= kCacheSmallestChained) return;
  const size_t c = static_cast<size_t>(SizeClass(size));
  if (heads_[c] == payload) {
    const int32_t next = GetNext(payload);
    // The chain runs on into larger classes, so the next block becomes head only if it belongs to
    // this class.
    const bool sameClass =
        next != 0 &&
        static_cast<size_t>(SizeClass(cache_.PayloadSizeAt(static_cast<uint32_t>(next) - kCacheBlockHeaderSize))) == c;
    heads_[c] = sameClass ? next : 0;
  }
  Remove(payload);
}

// The starting class may hold blocks that are too small: for n = 1000 its head may have only 600
// bytes. The walk then follows the chain, into larger classes if need be, to the first block that
// fits.
int32_t TRangeTable::FindFit(uint32_t n) {
  int32_t item = 0;
  for (int c = SizeClass(n); c < kCacheBucketCount && item == 0; ++c) item = heads_[static_cast<size_t>(c)];
  while (item != 0) {
    if (cache_.PayloadSizeAt(static_cast<uint32_t>(item) - kCacheBlockHeaderSize) >= n) {
      Unlink(item);
      return item;
    }
    item = GetNext(item);
  }
  return 0;
}

// ---- cache ----

uint32_t TCache::Next(uint32_t block) const { return DecodeFixed32(region_ + block); }
uint32_t TCache::Prev(uint32_t block) const { return DecodeFixed32(region_ + block + 4); }
void TCache::SetNextOf(uint32_t block, uint32_t next) { EncodeFixed32(region_ + block, next); }
void TCache::SetPrevOf(uint32_t block, uint32_t prev) { EncodeFixed32(region_ + block + 4, prev); }

void TCache::Init(uint32_t size, uint32_t staticLimit, TCacheEviction eviction) {
  Done();
  // The range table keeps offsets as int32_t, so the rounded size must stay below 2^31.
  if (size > 0x7FFFFFF0u) RaiseKxError("TCache.Init: size");
  regionSize_ = (size + 7) / 8 * 8;
  staticLimit_ = staticLimit;
  eviction_ = std::move(eviction);
  ranges_ = std::make_unique<TRangeTable>(*this);
  if (regionSize_ >= 2 * kCacheBlockHeaderSize + 8) {
    region_ = static_cast<uint8_t*>(std::calloc(regionSize_, 1));
    if (!region_) throw std::bad_alloc();
    end_ = regionSize_ - kCacheBlockHeaderSize;
    // The links must be set before Insert, as the payload size is computed from them. For size 100
    // the region has 104 bytes, the end block lies at 95 and the first payload gets 95 - 9 = 86
    // bytes.
    SetNextOf(0, end_);
    SetPrevOf(end_, 0);
    ranges_->Insert(static_cast<int32_t>(kCacheBlockHeaderSize), PayloadSizeAt(0));
  } else {
    regionSize_ = 0;
    end_ = 0;
  }
  const std::string section(kCacheCounterSection);
  const int32_t start[8] = {static_cast<int32_t>(regionSize_), static_cast<int32_t>(regionSize_), 0, 0, 0, 1, 0, 1};
  for (size_t i = 0; i < 8; ++i) counters_[i] = NewCounter(std::string(kCounterNames[i]), section, start[i]);
  inited_ = true;
}

// Pointers into the region are invalid after this; blocks handed out from the heap are left alone.
void TCache::Done() {
  std::free(region_);
  region_ = nullptr;
  regionSize_ = 0;
  end_ = 0;
  ranges_.reset();
  for (auto& c : counters_) c.reset();
  eviction_ = nullptr;
  inited_ = false;
}

bool TCache::IsStatic(const void* p) const {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return region_ && b >= region_ && b < region_ + end_;
}

uint32_t TCache::PayloadSize(const void* payload) const {
  return PayloadSizeAt(static_cast<uint32_t>(static_cast<const uint8_t*>(payload) - region_) - kCacheBlockHeaderSize);
}

uint8_t* TCache::Allocate(uint32_t size, bool& staticWanted) {
  // A plain heap request changes no counter. Size 0 becomes 1 so that a null from malloc can only
  // mean failure.
  if (!staticWanted) {
    uint8_t* p = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (!p) throw std::bad_alloc();
    return p;
  }
  // Rounds strictly upward: 20 becomes 24, and 24 becomes 32.
  const uint32_t n = size + 8 - size % 8;
  int32_t payload = region_ ? ranges_->FindFit(n) : 0;
  if (payload == 0 && region_ && eviction_) {
    bool freedStatic = false;
    // Evicting heap images does not help the region, so the loop goes on until one static image is
    // freed or nothing more can be. The search is then repeated just once; if the freed space is
    // still too small, the request goes to the heap.
    while (!freedStatic) {
      bool wasStatic = false;
      const uint32_t freed = eviction_(wasStatic);
      if (wasStatic && freed != 0) freedStatic = true;
      if (freed == 0) break;
    }
    if (freedStatic) payload = ranges_->FindFit(n);
  }
  if (payload == 0) {
    staticWanted = false;
    Add(cRefused, 1);
    Add(cDynamicUsed, n);
    Add(cTotal, n);
    uint8_t* p = static_cast<uint8_t*>(std::malloc(n));
    if (!p) throw std::bad_alloc();
    return p;
  }
  const uint32_t block = static_cast<uint32_t>(payload) - kCacheBlockHeaderSize;
  uint32_t taken = PayloadSizeAt(block);
  // The remainder must hold a 9-byte header and a payload. With 86 bytes found and n = 48, 38 are
  // left, giving a free block of 29 bytes; with 16 or fewer left the caller gets the whole block.
  const bool split = taken - n > kCacheMinRemainder;
  if (split) {
    const uint32_t rest = static_cast<uint32_t>(payload) + n;
    const uint32_t next = Next(block);
    SetNextOf(rest, next);
    SetPrevOf(rest, block);
    SetUsed(rest, false);
    SetPrevOf(next, rest);
    SetNextOf(block, rest);
    ranges_->Insert(static_cast<int32_t>(rest + kCacheBlockHeaderSize), PayloadSizeAt(rest));
    taken = n;
  }
  SetUsed(block, true);
  Add(cStaticUsed, taken);
  Add(cStaticFree, -int64_t(taken));
  Add(cTotal, taken);
  Add(cUsedBlocks, 1);
  // After a split the remainder replaces the taken block among the free ones, so the free count
  // stays the same.
  if (split) Add(cAllBlocks, 1);
  else Add(cFreeBlocks, -1);
  return region_ + payload;
}

uint8_t* TCache::AllocateFor(uint32_t size, bool& isStatic) {
  isStatic = size <= staticLimit_;
  return Allocate(size, isStatic);
}

// `size` must be the size of the compact form, since that many bytes are copied from it. The
// temporary compact copy is freed on return.
PObject TCache::AllocCopy(bool staticWanted, const TCell* object, uint32_t size) {
  TObjectPtr compact;
  const TCell* source = object;
  if (!IsObjectCompact(object)) {
    compact.reset(CompactObjectCopy(object));
    source = compact.get();
  }
  uint8_t* p = Allocate(size, staticWanted);
  std::memcpy(p, source, size);
  return reinterpret_cast<PObject>(p);
}

PObject TCache::CopyIn(PObject object, uint64_t* copySize) {
  if (copySize) *copySize = 0;
  if (!object) return nullptr;
  // Owns the source from here on, so it is freed even when the size check raises an error.
  TObjectPtr source(object);
  const uint64_t size = GetObjectTotalSize(object);
  if (size > 0xFFFFFFu) RaiseKxError(kCopyTooLarge);
  if (copySize) *copySize = size;  // the compact copy is exactly the total size
  bool isStatic = static_cast<uint32_t>(size) <= staticLimit_;
  return AllocCopy(isStatic, object, static_cast<uint32_t>(size));
}

void TCache::Release(void* reference, bool& wasStatic) {
  wasStatic = false;
  if (!reference) return;
  if (!IsStatic(reference)) {
    PObject c = static_cast<PObject>(reference);
    FreeObject(c);
    return;
  }
  wasStatic = true;
  uint32_t block = static_cast<uint32_t>(static_cast<uint8_t*>(reference) - region_) - kCacheBlockHeaderSize;
  const uint32_t size = PayloadSizeAt(block);
  // Counted before merging, while the header still gives the size of the released block alone.
  Add(cStaticUsed, -int64_t(size));
  Add(cStaticFree, size);
  Add(cTotal, -int64_t(size));
  Add(cUsedBlocks, -1);
  Add(cFreeBlocks, 1);
  const uint32_t next = Next(block);
  // The end block's used flag is 0 as well, so it must be excluded by offset or it would be merged
  // as a free block.
  if (next != end_ && !Used(next)) {
    ranges_->Unlink(static_cast<int32_t>(next + kCacheBlockHeaderSize));
    const uint32_t after = Next(next);
    SetNextOf(block, after);
    SetPrevOf(after, block);
    Add(cAllBlocks, -1);
    Add(cFreeBlocks, -1);
  }
  // Each merge also regains a header: payloads of 48 and 29 bytes become 48 + 9 + 29 = 86. The
  // block at offset 0 has no predecessor to look at.
  if (block != 0) {
    const uint32_t prev = Prev(block);
    if (!Used(prev)) {
      ranges_->Unlink(static_cast<int32_t>(prev + kCacheBlockHeaderSize));
      const uint32_t after = Next(block);
      SetNextOf(prev, after);
      SetPrevOf(after, prev);
      Add(cAllBlocks, -1);
      Add(cFreeBlocks, -1);
      block = prev;
    }
  }
  SetUsed(block, false);
  ranges_->Insert(static_cast<int32_t>(block + kCacheBlockHeaderSize), PayloadSizeAt(block));
}

}  // namespace kx
