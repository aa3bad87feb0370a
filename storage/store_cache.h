#pragma once
// TCache: the memory that holds the images (compact object containers) of the enterprise service's
// cells. It takes one static region at Init and serves requests up to the static limit from it, split
// into blocks; larger requests, and requests the region cannot serve even after the eviction callback
// has released unused images, come from the heap (malloc, so a heap image is freed like any container).
//
// Region layout: blocks one after another, each a 9-byte header {next block (u32), previous block
// (u32), used flag (u8)} followed by its payload; addresses are 32-bit offsets from the region's start
// and the payload size is the next block's offset minus the payload's. The first block starts at
// offset 0 (its previous field is unused); the last 9 bytes hold the end block (no payload). Free
// blocks whose payload exceeds 32 bytes are chained in the range table (links in the payload's first 8
// bytes) sorted by 70 size classes; smaller free blocks wait for a neighbour's release to merge them.
// Payloads follow 9-byte headers, so images in the region are not 8-byte aligned (x86-64 reads them).
//
// Not locked: its callers serialise it (the cell table's lock). The counters may be read from any thread.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "foundation/obj_container.h"
#include "foundation/text.h"
#include "storage/chains.h"
#include "storage/counters.h"

namespace kx {

inline constexpr std::string_view kCacheCounterSection = "Кэш"_cp;
inline constexpr uint32_t kCacheBlockHeaderSize = 9;
inline constexpr uint32_t kCacheMinRemainder = 16;
inline constexpr uint32_t kCacheSmallestChained = 32;  // free payloads up to this size are not chained
inline constexpr int kCacheBucketCount = 70;

class TCache;

// The free blocks of the region, chained by payload offset, grouped by size class.
class TRangeTable : public TCustomTwoChainEx {
 public:
  explicit TRangeTable(TCache& cache);
  // 32..511: size div 8 - 1 (3..62); 512..1023: 64; ...; 8192..16383: 68; every other size: 69.
  static int SizeClass(uint32_t size);

  void Insert(int32_t payload, uint32_t size);
  void Unlink(int32_t payload);
  // The first chained block of at least n bytes from class(n) upward, unlinked; 0 when none.
  int32_t FindFit(uint32_t n);
  int32_t BucketHead(int bucket) const { return heads_[static_cast<size_t>(bucket)]; }

  int32_t GetNext(int32_t item) override;
  void SetNext(int32_t item, int32_t next) override;
  int32_t GetPrev(int32_t item) override;
  void SetPrev(int32_t item, int32_t prev) override;

 private:
  TCache& cache_;
  std::array<int32_t, kCacheBucketCount> heads_{};
};

// The eviction callback: releases one unused image, returns the bytes freed (0: nothing more can be
// freed) and tells whether they were in the static region.
using TCacheEviction = std::function<uint32_t(bool& wasStatic)>;

class TCache {
 public:
  TCache() = default;
  ~TCache() { Done(); }
  TCache(const TCache&) = delete;
  TCache& operator=(const TCache&) = delete;

  // The region is `size` rounded up to a multiple of 8 (a region too small for one block of 8 bytes
  // serves nothing: every request goes to the heap).
  void Init(uint32_t size, uint32_t staticLimit, TCacheEviction eviction);
  void Done();
  bool Inited() const { return inited_; }

  // A block of at least `size` bytes. Static wanted: from the region (the size rounded to the next
  // multiple of 8 above it), evicting unused images when nothing fits; staticWanted turns false when
  // the block came from the heap after all.
  uint8_t* Allocate(uint32_t size, bool& staticWanted);
  // Allocate with static wanted when the size is within the static limit.
  uint8_t* AllocateFor(uint32_t size, bool& isStatic);
  // Moves the container into cache memory (its compact form) and frees the source. `size`, when given,
  // gets the copy's total size (0 for no container), so that the caller need not walk it again.
  PObject CopyIn(PObject object, uint64_t* size = nullptr);
  // A compact copy of the container of `size` bytes (its total size) in cache memory.
  PObject AllocCopy(bool staticWanted, const TCell* object, uint32_t size);
  // Frees a block or an image: a region block returns to the free blocks (merged with free
  // neighbours); anything else is a container freed on the heap. Nothing for nullptr.
  void Release(void* reference, bool& wasStatic);
  void Release(void* reference) { bool s; Release(reference, s); }

  bool IsStatic(const void* p) const;
  uint32_t RegionSize() const { return regionSize_; }
  uint32_t StaticLimit() const { return staticLimit_; }
  // The payload size of a region block given by its payload address.
  uint32_t PayloadSize(const void* payload) const;
  const TRangeTable* Ranges() const { return ranges_.get(); }

  // The counters of the section "Кэш", in order.
  enum Counter { cTotal, cStaticFree, cStaticUsed, cDynamicUsed, cRefused, cFreeBlocks, cUsedBlocks, cAllBlocks };
  const TCounter& Counters(Counter c) const { return *counters_[c]; }

 private:
  friend class TRangeTable;
  uint32_t Next(uint32_t block) const;
  uint32_t Prev(uint32_t block) const;
  bool Used(uint32_t block) const { return region_[block + 8] != 0; }
  void SetNextOf(uint32_t block, uint32_t next);
  void SetPrevOf(uint32_t block, uint32_t prev);
  void SetUsed(uint32_t block, bool used) { region_[block + 8] = used ? 1 : 0; }
  uint32_t PayloadSizeAt(uint32_t block) const { return Next(block) - block - kCacheBlockHeaderSize; }
  void Add(Counter c, int64_t n) { counters_[c]->AddValue(static_cast<int32_t>(n)); }

  bool inited_ = false;
  uint8_t* region_ = nullptr;
  uint32_t regionSize_ = 0;
  uint32_t end_ = 0;  // the end block's offset; 0 when there is no region
  uint32_t staticLimit_ = 0;
  TCacheEviction eviction_;
  std::unique_ptr<TRangeTable> ranges_;
  std::array<std::unique_ptr<TCounter>, 8> counters_;
};

}  // namespace kx
