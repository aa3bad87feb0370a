#include "foundation/obj_container.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "foundation/compact_marks.h"
#include "foundation/file_executer.h"
#include "foundation/file_services.h"
#include "platform/byte_order.h"
#include "platform/scope_exit.h"

namespace kx {

namespace {

// ---- the process-wide table of pools ----
// A container with cells apart owns one pool (TApartPool below). Its block's root-link word then holds
// -(g + 1), naming entry g of this table, which holds the pool's address; the real root link lives in
// the pool. Entries are taken when a container gets its pool and given back when the pool goes, so the
// lock is taken once per container, never per cell. Chunks of entries are never moved or freed, so
// reading an entry needs no lock.

struct TApartPool;

constexpr uint32_t kChunkBits = 16;
constexpr uint32_t kChunkSize = 1u << kChunkBits;
constexpr uint32_t kMaxChunks = 1u << 15;  // 2^31 entries: every negative i32

std::atomic<TApartPool**> gChunks[kMaxChunks];
std::mutex gPoolMutex;
std::vector<uint32_t> gFreeEntries;
uint32_t gNextEntry = 0;

inline uint32_t HandleIndex(int32_t link) { return static_cast<uint32_t>(-(static_cast<int64_t>(link) + 1)); }
inline int32_t HandleLink(uint32_t k) { return -static_cast<int32_t>(k) - 1; }

inline TApartPool*& PoolEntry(int32_t link) {
  const uint32_t k = HandleIndex(link);
  return gChunks[k >> kChunkBits].load(std::memory_order_acquire)[k & (kChunkSize - 1)];
}

int32_t NewPoolLink(TApartPool* pool) {
  uint32_t k;
  {
    std::lock_guard<std::mutex> lock(gPoolMutex);
    if (!gFreeEntries.empty()) {
      k = gFreeEntries.back();
      gFreeEntries.pop_back();
    } else {
      if (gNextEntry == kMaxChunks * kChunkSize) throw std::bad_alloc();
      k = gNextEntry;
      const uint32_t chunk = k >> kChunkBits;
      if (!gChunks[chunk].load(std::memory_order_relaxed)) {
        auto* entries = new TApartPool*[kChunkSize]();
        gChunks[chunk].store(entries, std::memory_order_release);
      }
      ++gNextEntry;
    }
  }
  const int32_t link = HandleLink(k);
  PoolEntry(link) = pool;
  return link;
}

void ReleasePoolLink(int32_t link) {
  PoolEntry(link) = nullptr;
  std::lock_guard<std::mutex> lock(gPoolMutex);
  gFreeEntries.push_back(HandleIndex(link));
}

// ---- raw access ----

inline uint8_t* B(PCell c) { return reinterpret_cast<uint8_t*>(c); }
inline const uint8_t* B(const TCell* c) { return reinterpret_cast<const uint8_t*>(c); }

inline int32_t ReadLink(const uint8_t* at) { return DecodeFixedSigned32(at); }
inline void WriteLink(uint8_t* at, int32_t v) { EncodeFixed32(at, static_cast<uint32_t>(v)); }

inline uint32_t SizeOf(const uint8_t* cell) { return CellSizeOfHeader(ReadCellHeader(cell)); }
inline uint8_t TypeOf(const uint8_t* cell) { return CellTypeOfHeader(ReadCellHeader(cell)); }
inline bool IsNode(const uint8_t* cell) { return cell && TypeOf(cell) == CELL_NODE; }
inline uint32_t Slots(const uint8_t* node) { return (SizeOf(node) - 4) / 4; }
inline uint8_t* SlotAt(uint8_t* node, uint32_t id) { return node + 4 * id; }  // 1-based
inline const uint8_t* SlotAt(const uint8_t* node, uint32_t id) { return node + 4 * id; }
inline uint32_t HeaderCellSize(const TCell* obj) { return SizeOf(B(obj) + kObjectHeaderCellOffset); }

void RaiseMsg(std::string_view m) { RaiseKxError(m); }

// ---- a container's pool of cells apart ----
// The bytes of the cells apart lie in large chunks the pool owns (cells up to kSmallCell bytes, in 8-byte
// size classes with a free list each) or, for larger cells, in heap blocks of their own. A link -(j + 1)
// in a NODE of the container names entry j of the pool's handle table; the entry holds the cell's
// address, its low bit set for a block of its own. The pool also keeps the container's root link and the
// total size of the reachable cells, so the compact form's size is known without a walk, and freeing
// the container or compacting it gives back a few chunks instead of every cell.

constexpr uint32_t kSmallCell = 512;
// Chunks and compact copies have this many bytes past their end, so that a cell of up to that size in a
// chunk is copied as one fixed move of that many bytes (the bytes past the cell are overwritten by the
// cells that follow it, or lie past the copy's end).
constexpr uint32_t kCopySlack = 16;
constexpr uint32_t kSizeClasses = kSmallCell / 8 + 1;
constexpr size_t kFirstChunk = 4096;
// Below the heap's mmap threshold, so that freed chunks stay mapped for the next blocks.
constexpr size_t kLargestChunk = size_t{1} << 16;

// Full-size chunks given back by pools are kept for the thread's next pools (up to kSpareChunks), so
// that building and compacting containers one after another reuses memory that is already mapped
// instead of handing it to the system and faulting it in again.
constexpr size_t kSpareChunks = 64;
struct TSpareChunks {
  std::vector<uint8_t*> chunks;
  ~TSpareChunks() {
    for (uint8_t* c : chunks) std::free(c);
  }
  uint8_t* Take() {
    if (chunks.empty()) return nullptr;
    uint8_t* c = chunks.back();
    chunks.pop_back();
    return c;
  }
  void Give(uint8_t* c) {
    if (chunks.size() < kSpareChunks) {
      try {
        chunks.push_back(c);
        return;
      } catch (const std::bad_alloc&) {
        // no room to keep it: freed below
      }
    }
    std::free(c);
  }
};
thread_local TSpareChunks tSpareChunks;

struct TApartPool {
  int32_t rootLink = 0;
  uint64_t reachable = 0;  // sum of the sizes of the cells reachable from rootLink
  std::vector<uintptr_t> entries;
  std::vector<uint32_t> freeHandles;
  std::vector<uint8_t*> chunks;
  std::vector<size_t> chunkSizes;
  uint8_t* bump = nullptr;
  size_t left = 0;
  size_t nextChunk = kFirstChunk;
  uint32_t ownBlocks = 0;  // live cells in blocks of their own
  // The bytes of the block of a NODE that grew into a block of its own, by handle (0: the block is
  // exactly its cell). Such a NODE keeps room past its end, so a record written field by field, its
  // NODE widened one slot at a time, grows in place most times instead of being copied for each slot.
  std::vector<uint32_t> room;
  uint8_t* freeLists[kSizeClasses] = {};

  TApartPool() = default;
  TApartPool(const TApartPool&) = delete;
  TApartPool& operator=(const TApartPool&) = delete;
  ~TApartPool() {
    // The walk over the table ends at the last cell in a block of its own.
    uint32_t left = ownBlocks;
    for (size_t j = 0; left > 0 && j < entries.size(); ++j)
      if (entries[j] & 1) {
        FreeOwnBlock(entries[j]);
        --left;
      }
    for (size_t i = 0; i < chunks.size(); ++i) {
      if (chunkSizes[i] == kLargestChunk) tSpareChunks.Give(chunks[i]);
      else std::free(chunks[i]);
    }
  }

  // A cell in a block of its own may be a compact container stored as a leaf: its mark goes with it.
  static void FreeOwnBlock(uintptr_t tagged) {
    PCell cell = reinterpret_cast<PCell>(tagged & ~uintptr_t{1});
    FreeCell(cell);
  }

  uint8_t* Cell(int32_t link) const {
    const uint32_t j = HandleIndex(link);
    return j < entries.size() ? reinterpret_cast<uint8_t*>(entries[j] & ~uintptr_t{1}) : nullptr;
  }

  // Room for a small cell of `size` bytes (not written).
  uint8_t* TakeSmall(uint32_t size) {
    const uint32_t c = (size + 7) / 8;
    if (uint8_t* p = freeLists[c]) {
      std::memcpy(&freeLists[c], p, sizeof(uint8_t*));
      return p;
    }
    const size_t need = size_t{c} * 8;
    if (left < need) {
      size_t n = nextChunk;
      uint8_t* chunk = tSpareChunks.Take();
      if (chunk) n = kLargestChunk;
      else chunk = static_cast<uint8_t*>(std::malloc(n + kCopySlack));
      if (!chunk) throw std::bad_alloc();
      auto dropChunk = ScopeExit([&] {
        if (chunks.size() > chunkSizes.size()) chunks.pop_back();
        std::free(chunk);
      });
      chunks.push_back(chunk);
      chunkSizes.push_back(n);
      dropChunk.Dismiss();
      nextChunk = std::min(nextChunk * 2, kLargestChunk);
      bump = chunk;
      left = n;
    }
    uint8_t* p = bump;
    bump += need;
    left -= need;
    return p;
  }

  // A handle for the address (tagged when the cell is a block of its own).
  int32_t NewHandle(uintptr_t tagged) {
    uint32_t j;
    if (!freeHandles.empty()) {
      j = freeHandles.back();
      freeHandles.pop_back();
      entries[j] = tagged;
    } else {
      if (entries.size() >= 0x7FFFFFFFu) throw std::bad_alloc();
      j = static_cast<uint32_t>(entries.size());
      entries.push_back(tagged);
    }
    if (tagged & 1) ++ownBlocks;
    return HandleLink(j);
  }

  // A new cell apart of `size` bytes with its header written and its payload zeroed.
  int32_t NewCell(uint8_t type, uint32_t size) {
    uint8_t* p;
    uintptr_t tagged;
    if (size <= kSmallCell) {
      p = TakeSmall(size);
      tagged = reinterpret_cast<uintptr_t>(p);
    } else {
      p = static_cast<uint8_t*>(std::malloc(size));
      if (!p) throw std::bad_alloc();
      tagged = reinterpret_cast<uintptr_t>(p) | 1;
    }
    try {
      const int32_t link = NewHandle(tagged);
      InitCellHeader(p, type, size);
      std::memset(p + 4, 0, size - 4);
      return link;
    } catch (...) {
      if (tagged & 1) std::free(p);
      else GiveBack(p, size);
      throw;
    }
  }

  // Takes a cell over: a small one is copied into a chunk and its block freed; a large one keeps its
  // block. The cell is freed on failure too.
  int32_t Adopt(PCell cell) {
    const uint32_t size = GetCellSize(cell);
    auto freeCell = ScopeExit([&] { FreeCell(cell); });
    if (size > kSmallCell) {
      const int32_t link = NewHandle(reinterpret_cast<uintptr_t>(cell) | 1);
      freeCell.Dismiss();  // the block is the cell's own from now on
      return link;
    }
    uint8_t* p = TakeSmall(size);
    auto giveBack = ScopeExit([&] { GiveBack(p, size); });
    const int32_t link = NewHandle(reinterpret_cast<uintptr_t>(p));
    giveBack.Dismiss();
    std::memcpy(p, cell, size);  // the copy is kept; the block goes either way
    return link;
  }

  void GiveBack(uint8_t* p, uint32_t size) {
    const uint32_t c = (size + 7) / 8;
    std::memcpy(p, &freeLists[c], sizeof(uint8_t*));
    freeLists[c] = p;
  }

  // Frees the cell behind the handle and gives the handle back.
  void Release(int32_t link) {
    const uint32_t j = HandleIndex(link);
    const uintptr_t e = entries[j];
    uint8_t* p = reinterpret_cast<uint8_t*>(e & ~uintptr_t{1});
    if (e & 1) {
      FreeOwnBlock(e);
      --ownBlocks;
    } else {
      GiveBack(p, SizeOf(p));
    }
    entries[j] = 0;
    if (j < room.size()) room[j] = 0;
    freeHandles.push_back(j);
  }

  // Gives the NODE apart behind the link exactly `slots` slots (kept slots copied, new ones empty).
  // Only whole slots are kept: a NODE made by hand may have 1-3 bytes past its last slot, which must
  // not turn into a link.
  uint8_t* ResizeNode(int32_t link, uint32_t slots) {
    const uint32_t j = HandleIndex(link);
    uint8_t* old = Cell(link);
    const uint32_t oldSize = SizeOf(old);
    const uint32_t size = 4 + 4 * slots;
    const uint32_t keep = 4 + 4 * std::min(Slots(old), slots);
    uint8_t* p;
    uintptr_t tagged;
    if (size <= kSmallCell) {
      if ((oldSize + 7) / 8 == (size + 7) / 8 && !(entries[j] & 1)) {  // the same size class: in place
        if (size > keep) std::memset(old + keep, 0, size - keep);
        InitCellHeader(old, CELL_NODE, size);
        return old;
      }
      p = TakeSmall(size);
      tagged = reinterpret_cast<uintptr_t>(p);
    } else {
      if (room.size() < entries.size()) room.resize(entries.size());  // before any block changes
      const uint32_t bytes = std::max(room[j], oldSize);
      if ((entries[j] & 1) && size <= bytes) {  // within its own block: in place
        if (size > keep) std::memset(old + keep, 0, size - keep);
        InitCellHeader(old, CELL_NODE, size);
        return old;
      }
      const uint32_t grown = size + size / 2;  // room for half as many slots again
      if (entries[j] & 1) {
        p = static_cast<uint8_t*>(std::realloc(old, grown));
        if (!p) throw std::bad_alloc();
        if (size > keep) std::memset(p + keep, 0, size - keep);
        InitCellHeader(p, CELL_NODE, size);
        entries[j] = reinterpret_cast<uintptr_t>(p) | 1;
        room[j] = grown;
        return p;
      }
      p = static_cast<uint8_t*>(std::malloc(grown));
      if (!p) throw std::bad_alloc();
      tagged = reinterpret_cast<uintptr_t>(p) | 1;
      room[j] = grown;
    }
    std::memcpy(p, old, keep);
    if (size > keep) std::memset(p + keep, 0, size - keep);
    InitCellHeader(p, CELL_NODE, size);
    if (entries[j] & 1) {
      std::free(old);
      --ownBlocks;
      if (j < room.size()) room[j] = 0;  // a block of its own shrunk into a chunk
    } else {
      GiveBack(old, oldSize);
    }
    entries[j] = tagged;
    if (tagged & 1) ++ownBlocks;
    return p;
  }
};

// A container as the operations see it: its block and its pool (none while every cell is in the block).
struct TView {
  uint8_t* block;
  TApartPool* pool;

  uint8_t* Target(int32_t link) const {
    if (link > 0) return block + link;
    if (link < 0 && pool) return pool->Cell(link);
    return nullptr;
  }
  uint8_t* RootLinkAt() const {
    return pool ? reinterpret_cast<uint8_t*>(&pool->rootLink) : block + kObjectRootLinkOffset;
  }
  int32_t RootLink() const { return ReadLink(RootLinkAt()); }
  void Count(int64_t delta) const {
    if (pool) pool->reachable += static_cast<uint64_t>(delta);
  }
};

inline TView ViewOf(const TCell* obj) {
  uint8_t* b = const_cast<uint8_t*>(B(obj));
  const int32_t root = ReadLink(b + kObjectRootLinkOffset);
  return {b, root < 0 ? PoolEntry(root) : nullptr};
}

// Sum of the sizes of the cells reachable from the link.
uint64_t SubtreeSize(const TView& v, int32_t link) {
  if (!link) return 0;
  uint64_t total = 0;
  std::vector<int32_t> stack{link};
  while (!stack.empty()) {
    const uint8_t* cell = v.Target(stack.back());
    stack.pop_back();
    total += SizeOf(cell);
    if (IsNode(cell)) {
      const uint32_t n = Slots(cell);
      for (uint32_t i = n; i >= 1; --i)
        if (int32_t s = ReadLink(SlotAt(cell, i))) stack.push_back(s);
    }
  }
  return total;
}

// Gives the container its pool (unless it has one): the root link moves into the pool and the block's
// root-link word names the pool instead. Called before any walk of an operation that may link a cell
// apart, because the place of the root link changes.
TView WithPool(PObject obj) {
  TView v = ViewOf(obj);
  if (v.pool) return v;
  UnmarkCompactBlock(obj);
  auto pool = std::make_unique<TApartPool>();
  pool->rootLink = v.RootLink();
  pool->reachable = SubtreeSize(v, pool->rootLink);
  const int32_t link = NewPoolLink(pool.get());
  WriteLink(v.block + kObjectRootLinkOffset, link);
  v.pool = pool.release();
  return v;
}

// Ends the pool (every cell apart and every chunk freed) and gives its entry back; the block's
// root-link word is left to the caller.
void DropPool(PObject obj) {
  const int32_t link = ReadLink(B(obj) + kObjectRootLinkOffset);
  if (link >= 0) return;
  delete PoolEntry(link);
  ReleasePoolLink(link);
}

void CheckWritable(PObject obj) {
  if (!obj) RaiseMsg(kNullPointer);
  if (IsObjectProtected(obj)) RaiseMsg(kObjectProtected);
}

void CheckNodeSlots(uint32_t slots) {
  if (static_cast<uint64_t>(slots) * 4 + 4 > kMaxCellSize) RaiseMsg(kCellTooLarge);
}

PCell NewNode(uint32_t slots) {
  CheckNodeSlots(slots);
  return CreateCell(CELL_NODE, nullptr, static_cast<size_t>(slots) * 4);
}

// Our own: a NODE's links name cells of the container it was read from, never of the one it is stored in.
constexpr std::string_view kNodeWithLinks = "Ячейку NODE со ссылками нельзя записать в контейнер"_cp;

// A NODE handed over must have only empty slots: a link in it names a cell of the container it came
// from (a NODE cloned out of a record read elsewhere), which in this one is any bytes at all, and
// compaction and every walk would follow it outside the block.
void RefuseNodeWithLinks(const TCell* cell) {
  const uint8_t* c = B(cell);
  if (!IsNode(c)) return;
  const uint32_t n = Slots(c);
  for (uint32_t i = 1; i <= n; ++i)
    if (ReadLink(SlotAt(c, i)) != 0) RaiseMsg(kNodeWithLinks);
}

// Links a cell (taken over) apart at the place, which must be empty; frees the cell on failure.
void LinkApart(const TView& v, uint8_t* at, PCell cell) {
  const uint32_t size = GetCellSize(cell);
  WriteLink(at, v.pool->Adopt(cell));
  v.Count(size);
}

// Links a new NODE of empty slots apart at the place, which must be empty, and returns it.
uint8_t* LinkNewNode(const TView& v, uint8_t* at, uint32_t slots) {
  CheckNodeSlots(slots);
  const uint32_t size = 4 + 4 * slots;
  const int32_t link = v.pool->NewCell(CELL_NODE, size);
  WriteLink(at, link);
  v.Count(size);
  return v.pool->Cell(link);
}

// Unlinks the sub-tree behind the link at the place (the place is left 0): the cells apart are freed,
// cells inside the block merely become unreachable bytes.
void FreeSubtree(const TView& v, uint8_t* at) {
  const int32_t link = ReadLink(at);
  WriteLink(at, 0);
  if (!link || !v.pool) return;  // without a pool every cell is in the block
  TApartPool& pool = *v.pool;
  uint64_t freed = 0;
  std::vector<int32_t> stack{link};
  while (!stack.empty()) {
    const int32_t l = stack.back();
    stack.pop_back();
    const uint8_t* cell = v.Target(l);
    freed += SizeOf(cell);
    if (IsNode(cell)) {
      const uint32_t n = Slots(cell);
      for (uint32_t i = 1; i <= n; ++i)
        if (int32_t s = ReadLink(SlotAt(cell, i))) stack.push_back(s);
    }
    if (l < 0) pool.Release(l);
  }
  pool.reachable -= freed;
}

// Gives the NODE linked at `at` exactly `slots` slots and returns it. A NODE apart is resized in its
// pool (its handle follows it); one inside the block shrinks in place or, to grow, is copied out into
// a new cell apart (the container must have its pool then) and the link at `at` is updated. New slots
// are empty; dropped slots must be freed first. The NODE's size becomes 4 + 4 * slots even when it had
// bytes past its last slot, so the running size changes by the sizes, not by the slot counts.
uint8_t* ReshapeNode(const TView& v, uint8_t* at, uint32_t slots) {
  const int32_t link = ReadLink(at);
  uint8_t* node = v.Target(link);
  const uint32_t old = Slots(node);
  const uint32_t oldSize = SizeOf(node);
  if (slots == old) return node;
  CheckNodeSlots(slots);
  uint8_t* result;
  if (link < 0) {
    result = v.pool->ResizeNode(link, slots);
  } else if (slots < old) {
    InitCellHeader(node, CELL_NODE, 4 + 4 * slots);
    result = node;
  } else {
    const int32_t copy = v.pool->NewCell(CELL_NODE, 4 + 4 * slots);
    result = v.pool->Cell(copy);
    std::memcpy(result + 4, node + 4, 4 * static_cast<size_t>(old));
    WriteLink(at, copy);
  }
  v.Count(4 + 4 * static_cast<int64_t>(slots) - oldSize);
  return result;
}

// Where a route leads: the link location of its last step and the NODE (or the container) holding it.
struct TPlace {
  uint8_t* at = nullptr;           // the link; nullptr when the route leads nowhere
  uint8_t* parentAt = nullptr;     // the parent NODE's own link (nullptr for the root place)
  uint32_t id = 0;                 // the last id (0 for the root place)
  enum { Ok, NoParent, BadRoute } status = Ok;
};

uint8_t* WalkTo(const TView& v, TConstRoute route, uint32_t steps, uint8_t** linkAt) {
  uint8_t* at = v.RootLinkAt();
  uint8_t* cur = v.Target(ReadLink(at));
  for (uint32_t i = 0; i < steps; ++i) {
    const TRouteId id = route[i];
    if (!IsNode(cur) || id == 0 || id > Slots(cur)) {
      if (linkAt) *linkAt = nullptr;
      return nullptr;
    }
    at = SlotAt(cur, id);
    cur = v.Target(ReadLink(at));
  }
  if (linkAt) *linkAt = at;
  return cur;
}

TPlace FindPlace(const TView& v, TConstRoute route) {
  TPlace p;
  const uint32_t n = GetRouteLength(route);
  if (n == 0) {
    p.at = v.RootLinkAt();
    return p;
  }
  uint8_t* parentAt = nullptr;
  uint8_t* parent = WalkTo(v, route, n - 1, &parentAt);
  if (!parent) {
    p.status = TPlace::NoParent;
    return p;
  }
  const TRouteId id = route[n - 1];
  if (!IsNode(parent) || id == 0 || id > Slots(parent)) {
    p.status = TPlace::BadRoute;
    return p;
  }
  p.parentAt = parentAt;
  p.id = id;
  p.at = SlotAt(parent, id);
  return p;
}

// Walks the ids from the link location `at`, making or widening the NODEs on the way to the ids used (a
// leaf on the way is replaced by a NODE), and returns the link location the last id names. The
// container must have its pool.
uint8_t* WalkMaking(const TView& v, uint8_t* at, const TRouteId* ids, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    const TRouteId id = ids[i];
    if (id == 0) RaiseMsg(kBadRoute);
    uint8_t* cur = v.Target(ReadLink(at));
    if (!IsNode(cur)) {
      FreeSubtree(v, at);
      cur = LinkNewNode(v, at, id);
    } else if (Slots(cur) < id) {
      cur = ReshapeNode(v, at, id);
    }
    at = SlotAt(cur, id);
  }
  return at;
}

[[noreturn]] void Damaged(std::string_view why) {
  RaiseKxError(std::string(kObjectDamaged) + ": " + std::string(why));
}

}  // namespace

// ---- creation and release ----

PObject CreateObject(uint8_t type, uint32_t headerSize) {
  if (static_cast<uint64_t>(headerSize) + kObjectHeaderSize > kMaxCellSize) RaiseMsg(kCellTooLarge);
  PCell c = CreateCell(type, nullptr, 8 + static_cast<size_t>(headerSize));
  InitCellHeader(B(c) + kObjectHeaderCellOffset, 0, 4 + headerSize);
  return c;
}

PObject CreateObjectCell(uint32_t headerSize) { return CreateObject(CELL_OBJECT, headerSize); }

PCell CreateNodeCell(uint32_t slots) { return NewNode(slots); }

void FreeObject(PObject& container) {
  if (!container) return;
  DropPool(container);  // every cell apart goes with its pool
  FreeCell(container);
}

uint8_t* GetObjectHeaderData(PObject container) {
  return GetObjectHeaderDataSize(container) ? B(container) + kObjectHeaderSize : nullptr;
}

uint32_t GetObjectHeaderDataSize(const TCell* container) {
  return container ? HeaderCellSize(container) - 4 : 0;
}

uint32_t GetNodeSlotCount(const TCell* node) { return IsNode(B(node)) ? Slots(B(node)) : 0; }

void SetObjectProtected(PObject container, bool flag) {
  if (!container) RaiseMsg(kNullPointer);
  uint8_t* flags = B(container) + kObjectFlagsOffset;
  *flags = static_cast<uint8_t>(flag ? (*flags | kObjectProtectedFlag) : (*flags & ~kObjectProtectedFlag));
}

bool IsObjectProtected(const TCell* container) {
  return container && (B(container)[kObjectFlagsOffset] & kObjectProtectedFlag);
}

// ---- reading ----

PCell GetObjectCell(PObject container, TConstRoute route) {
  if (!container) return nullptr;
  return reinterpret_cast<PCell>(WalkTo(ViewOf(container), route, GetRouteLength(route), nullptr));
}

const TCell* GetObjectCell(const TCell* container, TConstRoute route) {
  return GetObjectCell(const_cast<PObject>(container), route);
}

uint32_t GetNodeCountAt(PObject container, TConstRoute route) { return GetNodeSlotCount(GetObjectCell(container, route)); }

const TCell* GetNodeSlotCell(const TCell* container, const TCell* node, uint32_t id) {
  const uint8_t* n = B(node);
  if (container == nullptr || !IsNode(n) || id == 0 || id > Slots(n)) return nullptr;
  return reinterpret_cast<const TCell*>(ViewOf(container).Target(ReadLink(SlotAt(n, id))));
}

PCell GetObjectCellBelow(PObject container, TConstRoute route, uint32_t a, uint32_t b) {
  if (!container) return nullptr;
  const TView v = ViewOf(container);
  uint8_t* cur = WalkTo(v, route, GetRouteLength(route), nullptr);
  for (const uint32_t id : {a, b}) {
    if (id == 0 || !cur) continue;
    if (!IsNode(cur) || id > Slots(cur)) return nullptr;
    cur = v.Target(ReadLink(SlotAt(cur, id)));
  }
  return reinterpret_cast<PCell>(cur);
}

uint64_t GetObjectTotalSize(const TCell* container) {
  if (!container) return 0;
  const TView v = ViewOf(container);
  const uint64_t cells = v.pool ? v.pool->reachable : SubtreeSize(v, v.RootLink());
  return 8 + HeaderCellSize(container) + cells;
}

uint64_t WalkObjectTotalSize(const TCell* container) {
  if (!container) return 0;
  const TView v = ViewOf(container);
  return 8 + HeaderCellSize(container) + SubtreeSize(v, v.RootLink());
}

bool IsObjectCompact(const TCell* container) {
  if (!container) return true;
  if (IsMarkedCompact(container)) return true;
  const uint32_t size = GetCellSize(container);
  const int32_t root = ReadLink(B(container) + kObjectRootLinkOffset);
  if (!root) return true;
  if (root < 0) return false;  // a pool: the block's root word names it
  std::vector<int32_t> stack{root};
  while (!stack.empty()) {
    const int32_t l = stack.back();
    stack.pop_back();
    if (l < 0) return false;
    const uint8_t* cell = B(container) + l;
    if (static_cast<uint64_t>(l) + SizeOf(cell) > size) return false;
    if (IsNode(cell)) {
      const uint32_t n = Slots(cell);
      for (uint32_t i = 1; i <= n; ++i)
        if (int32_t s = ReadLink(SlotAt(cell, i))) stack.push_back(s);
    }
  }
  return true;
}

// ---- writing ----

void SetObjectCell(PObject container, TConstRoute route, PCell cell) {
  TCellPtr owned(cell);
  CheckWritable(container);
  RefuseNodeWithLinks(cell);
  const TView v = WithPool(container);
  uint8_t* at = WalkMaking(v, v.RootLinkAt(), route, GetRouteLength(route));
  FreeSubtree(v, at);
  if (owned) LinkApart(v, at, owned.release());
}

void SetObjectCellsBelow(PObject container, TConstRoute base, const TRouteId* ids, PCell* cells, size_t count) {
  size_t done = 0;
  auto freeRest = ScopeExit([&] {  // the cells not stored are freed whatever happens
    for (size_t k = done; k < count; ++k)
      if (cells[k]) FreeCell(cells[k]);
  });
  CheckWritable(container);
  if (count == 0) return;
  for (size_t k = 0; k < count; ++k) RefuseNodeWithLinks(cells[k]);
  const TView v = WithPool(container);
  // The base place's link lies in the parent NODE (or the pool's root word), which no write below the
  // base moves or frees.
  uint8_t* const baseAt = WalkMaking(v, v.RootLinkAt(), base, GetRouteLength(base));
  const TRouteId* relative = ids;
  for (; done < count; ++done) {
    uint32_t length = 0;
    while (relative[length] != 0) ++length;
    uint8_t* at = WalkMaking(v, baseAt, relative, length);
    FreeSubtree(v, at);
    PCell c = cells[done];
    cells[done] = nullptr;
    if (c) LinkApart(v, at, c);
    relative += length + 1;
  }
}

void ClearObjectCell(PObject container, TConstRoute route) {
  CheckWritable(container);
  UnmarkCompactBlock(container);
  const TView v = ViewOf(container);
  TPlace p = FindPlace(v, route);
  if (!p.at) return;
  FreeSubtree(v, p.at);
}

void DeleteObjectCell(PObject container, TConstRoute route) {
  CheckWritable(container);
  UnmarkCompactBlock(container);
  const TView v = ViewOf(container);
  TPlace p = FindPlace(v, route);
  if (!p.at) return;
  FreeSubtree(v, p.at);
  if (!p.parentAt) return;  // the root: cleared
  uint8_t* parent = v.Target(ReadLink(p.parentAt));
  const uint32_t slots = Slots(parent);
  std::memmove(SlotAt(parent, p.id), SlotAt(parent, p.id + 1), 4 * static_cast<size_t>(slots - p.id));
  ReshapeNode(v, p.parentAt, slots - 1);
}

void CreateNodeAt(PObject container, TConstRoute route, uint32_t slots) {
  CheckWritable(container);
  const TView v = WithPool(container);
  TPlace p = FindPlace(v, route);
  if (p.status == TPlace::NoParent) RaiseMsg(kNoParentContainer);
  if (p.status == TPlace::BadRoute) RaiseMsg(kBadRouteToCell);
  CheckNodeSlots(slots);
  FreeSubtree(v, p.at);
  LinkNewNode(v, p.at, slots);
}

void ResizeNodeAt(PObject container, TConstRoute route, uint32_t slots) {
  CheckWritable(container);
  UnmarkCompactBlock(container);
  TView v = ViewOf(container);
  TPlace p = FindPlace(v, route);
  if (!p.at) RaiseMsg(kBadRoute);
  uint8_t* node = v.Target(ReadLink(p.at));
  if (!node) RaiseMsg(kNodeNotCreated);
  if (!IsNode(node)) RaiseMsg(kNotANode);
  CheckNodeSlots(slots);
  if (slots > Slots(node) && !v.pool) {  // growing may copy the NODE out: the pool comes first
    v = WithPool(container);
    p = FindPlace(v, route);
    node = v.Target(ReadLink(p.at));
  }
  for (uint32_t i = slots + 1; i <= Slots(node); ++i) FreeSubtree(v, SlotAt(node, i));
  ReshapeNode(v, p.at, slots);
}

void InsertNodeSlotAt(PObject container, TConstRoute route, uint32_t pos) {
  if (!container || !route) RaiseMsg(kNullPointer);
  CheckWritable(container);
  const TView v = WithPool(container);
  TPlace p = FindPlace(v, route);
  if (p.status == TPlace::NoParent) RaiseMsg(kNoParent);
  if (!p.at) RaiseMsg(kBadRoute);
  uint8_t* node = v.Target(ReadLink(p.at));
  if (!node) RaiseMsg(kBadRoute);
  if (!IsNode(node)) RaiseMsg(kNotForThisContainer);
  const uint32_t count = Slots(node);
  if (pos > count + 1) RaiseMsg(kPosTooLarge);
  if (pos == 0) pos = count + 1;
  node = ReshapeNode(v, p.at, count + 1);
  std::memmove(SlotAt(node, pos + 1), SlotAt(node, pos), 4 * static_cast<size_t>(count + 1 - pos));
  WriteLink(SlotAt(node, pos), 0);
}

// ---- compaction ----

namespace {

// Copies one cell; cells are mostly a few words long, so the short sizes are two overlapping fixed
// moves instead of a library call.
inline void CopyCellBytes(uint8_t* to, const uint8_t* from, uint32_t n) {
  if (n <= 16) {
    if (n >= 8) {
      std::memcpy(to, from, 8);
      std::memcpy(to + n - 8, from + n - 8, 8);
    } else {
      std::memcpy(to, from, 4);  // every cell has at least its 4-byte header
      std::memcpy(to + n - 4, from + n - 4, 4);
    }
  } else if (n <= 32) {
    std::memcpy(to, from, 16);
    std::memcpy(to + n - 16, from + n - 16, 16);
  } else {
    std::memcpy(to, from, n);
  }
}

// One pre-order pass over the cells of a block of `size` bytes whose cells may begin at `first`: true
// when the root sits at `first` and each reachable cell follows the one before it with no gap, the last
// ending at `size`. Such a block is sound: every cell lies whole inside it, none is reached twice and
// none overlaps another. The walk keeps its NODEs on a small stack of its own, a heap one only beyond it.
bool IsExactCompactAt(const uint8_t* b, uint32_t size, uint32_t first) {
  uint32_t pos = first;
  const int32_t root = ReadLink(b + kObjectRootLinkOffset);
  if (!root) return pos == size;
  if (root != static_cast<int32_t>(pos)) return false;
  // The NODE being walked stays in locals; the NODEs above it with slots still to look at wait on a
  // stack, a small one of its own first, a heap one only beyond it.
  struct TFrame {
    const uint8_t* slot;  // the next slot to look at
    const uint8_t* end;   // past the NODE's last slot
  };
  constexpr size_t kLocalFrames = 32;
  TFrame local[kLocalFrames];
  std::vector<TFrame> deeper;  // the frames beyond the local ones
  size_t depth = 0;
  const uint8_t* slot = nullptr;
  const uint8_t* end = nullptr;
  for (;;) {
    // The cell at pos is the next in pre-order.
    if (static_cast<uint64_t>(pos) + 4 > size) return false;
    const uint32_t header = ReadCellHeader(b + pos);
    const uint32_t cs = CellSizeOfHeader(header);
    if (cs < 4 || cs > size - pos) return false;
    if (CellTypeOfHeader(header) == CELL_NODE && cs >= 8) {
      if (slot != end) {
        if (depth < kLocalFrames)
          local[depth] = {slot, end};
        else
          deeper.push_back({slot, end});
        ++depth;
      }
      slot = b + pos + 4;
      end = slot + (cs - 4) / 4 * 4;
    }
    pos += cs;
    // The next non-empty slot in pre-order must link the cell that follows.
    int32_t link = 0;
    for (;;) {
      while (slot != end && (link = ReadLink(slot)) == 0) slot += 4;
      if (slot != end) {
        slot += 4;
        break;
      }
      if (depth == 0) break;
      --depth;
      const TFrame f = depth < kLocalFrames ? local[depth] : deeper.back();
      if (depth >= kLocalFrames) deeper.pop_back();
      slot = f.slot;
      end = f.end;
    }
    if (!link) return pos == size;
    if (link != static_cast<int32_t>(pos)) return false;
  }
}

// True when the block is already the compact form: no cell apart, and the reachable cells lie one after
// another in pre-order from the end of the header up to the end of the block. Such a block is its own
// compact copy. The cells are passed over in the block's order; each non-empty slot met in pre-order
// must link the next one.
bool IsExactCompactForm(const TCell* container) {
  return IsExactCompactAt(B(container), GetCellSize(container), 8 + HeaderCellSize(container));
}

// A new block of `size` bytes for a compact copy.
uint8_t* NewCompactBlock(uint32_t size) {
  uint8_t* out = static_cast<uint8_t*>(std::malloc(size + size_t{kCopySlack}));
  if (!out) throw std::bad_alloc();
  return out;
}

// Places the cells reachable from the slots [slot, end) one after another in the copy from `pos` on,
// writing each one's offset into the copy's slot at `to` onwards; returns where the copy ends. A NODE
// is copied whole and its non-empty slots overwritten as its cells are placed. The NODE being walked
// stays in locals; it is pushed only to descend into a NODE met. kPool: links may be handles into the
// pool's table `entries` of `handles` entries; without a pool a handle is damage.
template <bool kPool>
uint32_t PlaceCells(uint8_t* const out, uint32_t pos, const uint32_t total, const uint8_t* const block,
                    const uintptr_t* const entries, const size_t handles, const uint8_t* slot,
                    const uint8_t* end, uint8_t* to) {
  struct TFrame {
    const uint8_t* slot;
    const uint8_t* end;
    uint8_t* to;
  };
  std::vector<TFrame> stack(64);
  size_t depth = 0;
  for (;;) {
    while (slot != end) {
      const int32_t link = ReadLink(slot);
      slot += 4;
      to += 4;
      if (!link) continue;
      const uint8_t* cell;
      bool inChunk = false;  // a cell in one of the pool's chunks, with kCopySlack bytes after it
      if (link < 0) {
        if (!kPool) Damaged("ссылка за пределами блока"_cp);
        const uint32_t j = HandleIndex(link);
        if (j >= handles) Damaged("ссылка за пределами блока"_cp);
        const uintptr_t e = entries[j];
        cell = reinterpret_cast<const uint8_t*>(e & ~uintptr_t{1});
        inChunk = !(e & 1);
      } else {
        cell = block + link;
      }
      const uint32_t header = ReadCellHeader(cell);
      const uint32_t cs = CellSizeOfHeader(header);
      if (cs > total - pos || cs < 4) Damaged("ячейка выходит за пределы блока"_cp);
      WriteLink(to - 4, static_cast<int32_t>(pos));
      uint8_t* const at = out + pos;
      if (inChunk && cs <= kCopySlack) std::memcpy(at, cell, kCopySlack);
      else CopyCellBytes(at, cell, cs);
      pos += cs;
      // A NODE with at least one slot: its type byte is 0xFE and its size at least 8.
      static_assert(CELL_NODE == 0xFE);
      if (header - 0xFE000008u < 0x00FFFFF8u) {
        if (depth == stack.size()) stack.resize(2 * depth);
        stack[depth++] = {slot, end, to};
        slot = cell + 4;
        end = slot + (cs - 4) / 4 * 4;
        to = at + 4;
      }
    }
    if (depth == 0) return pos;
    const TFrame& f = stack[--depth];
    slot = f.slot;
    end = f.end;
    to = f.to;
  }
}

// The compact form in one walk into a block of the size worked out beforehand (`total`, checked
// against kMaxCellSize by the caller). A cell that would run past it, or a handle the pool does not
// hold, raises: the running size kept by the pool disagrees with the tree, or the block is damaged.
PObject CopyCompact(const TView& v, const TCell* container, uint32_t total) {
  const uint32_t head = 8 + HeaderCellSize(container);
  uint8_t* const out = NewCompactBlock(total);
  TCellPtr copy(reinterpret_cast<PCell>(out));
  std::memcpy(out + kObjectHeaderCellOffset, v.block + kObjectHeaderCellOffset, head - kObjectHeaderCellOffset);
  out[kObjectFlagsOffset] &= static_cast<uint8_t>(~kObjectProtectedFlag);
  InitCellHeader(out, GetCellType(container), total);
  WriteLink(out + kObjectRootLinkOffset, 0);
  // The root link is walked as the only slot of a NODE whose copy is the root-link word.
  uint8_t rootWord[4];
  WriteLink(rootWord, v.RootLink());
  const uint32_t end =
      v.pool ? PlaceCells<true>(out, head, total, v.block, v.pool->entries.data(), v.pool->entries.size(), rootWord,
                                rootWord + 4, out + kObjectRootLinkOffset)
             : PlaceCells<false>(out, head, total, v.block, nullptr, 0, rootWord, rootWord + 4,
                                 out + kObjectRootLinkOffset);
  if (end != total) Damaged("размер не совпадает с суммой ячеек"_cp);
  return copy.release();
}

}  // namespace

PObject CompactObjectCopy(const TCell* container) {
  if (!container) return nullptr;
  const TView v = ViewOf(container);
  PObject copy;
  if (!v.pool && (IsMarkedCompact(container) || IsExactCompactForm(container))) {
    // Already the compact form: one block copy.
    const uint32_t size = GetCellSize(container);
    uint8_t* out = NewCompactBlock(size);
    std::memcpy(out, container, size);
    out[kObjectFlagsOffset] &= static_cast<uint8_t>(~kObjectProtectedFlag);
    copy = reinterpret_cast<PCell>(out);
  } else {
    // With a pool, the running size: no walk before the copy. The copy checks it (a disagreement raises
    // rather than writing past the block); debug builds also compare it with a walk.
    const uint64_t total = GetObjectTotalSize(container);
    assert(total == WalkObjectTotalSize(container));
    if (total > kMaxCellSize) RaiseMsg(kCopyTooLarge);
    copy = CopyCompact(v, container, static_cast<uint32_t>(total));
  }
  MarkCompactBlock(copy);
  return copy;
}

bool CompactObject(PObject& container) {
  if (!container) return true;
  if (IsObjectProtected(container)) RaiseMsg(kObjectProtected);
  if (IsObjectCompact(container)) return true;
  PObject copy = CompactObjectCopy(container);
  FreeObject(container);  // the pool goes whole: its chunks, not cell by cell
  container = copy;
  return false;
}

// ---- bytes from outside ----

PObject CopyCheckedCompactBlock(const void* block, size_t size) {
  uint8_t* out = NewCompactBlock(static_cast<uint32_t>(size));
  std::memcpy(out, block, size);
  out[kObjectFlagsOffset] &= static_cast<uint8_t>(~kObjectProtectedFlag);
  PObject copy = reinterpret_cast<PCell>(out);
  MarkCompactBlock(copy);
  return copy;
}

bool CheckObjectBlock(const void* block, size_t size) {
  const uint8_t* b = static_cast<const uint8_t*>(block);
  if (size < kObjectHeaderSize) Damaged("блок короче заголовка"_cp);
  if (size > kMaxCellSize) RaiseMsg(kCellTooLarge);
  if (SizeOf(b) != size) Damaged("размер в заголовке не совпадает с размером блока"_cp);
  const uint32_t headerCell = SizeOf(b + kObjectHeaderCellOffset);
  if (headerCell < 4 || 8 + static_cast<uint64_t>(headerCell) > size) Damaged("неверный размер заголовка"_cp);
  const uint32_t first = 8 + headerCell;  // where cells may begin
  const int32_t root = ReadLink(b + kObjectRootLinkOffset);
  if (!root) return first == size;
  // The usual block, as compaction writes it, is confirmed by one pass without a map of its bytes;
  // any other goes through the full walk below, which names what is wrong.
  if (IsExactCompactAt(b, static_cast<uint32_t>(size), first)) return true;
  // Every byte a reachable cell covers is marked; a cell whose bytes are already marked is linked twice
  // or overlaps another. So each cell is visited once, and the links pushed are bounded by size / 4.
  std::vector<uint64_t> covered((size + 63) / 64);
  auto claim = [&](uint32_t from, uint32_t to) {
    if (covered[from / 64] >> (from % 64) & 1) Damaged("повторная ссылка на ячейку"_cp);
    for (uint32_t i = from; i < to;) {
      const uint32_t bit = i % 64;
      const uint32_t take = std::min<uint32_t>(64 - bit, to - i);
      const uint64_t mask = (take == 64 ? ~0ull : ((1ull << take) - 1)) << bit;
      if (covered[i / 64] & mask) Damaged("ячейки пересекаются"_cp);
      covered[i / 64] |= mask;
      i += take;
    }
  };
  std::vector<int32_t> stack{root};
  while (!stack.empty()) {
    const int32_t l = stack.back();
    stack.pop_back();
    if (l < static_cast<int64_t>(first) || static_cast<uint64_t>(l) + 4 > size) Damaged("ссылка за пределами блока"_cp);
    const uint8_t* cell = b + l;
    const uint32_t cs = SizeOf(cell);
    if (cs < 4 || static_cast<uint64_t>(l) + cs > size) Damaged("ячейка выходит за пределы блока"_cp);
    claim(static_cast<uint32_t>(l), static_cast<uint32_t>(l) + cs);
    if (IsNode(cell)) {
      const uint32_t n = Slots(cell);
      for (uint32_t i = 1; i <= n; ++i)
        if (int32_t s = ReadLink(SlotAt(cell, i))) stack.push_back(s);
    }
  }
  return false;
}

PObject RewriteContainerCells(const TCell* container, const TContainerCellVisitor& visit, uint32_t maxNesting,
                              std::string_view tooDeep) {
  // Containers come from files: the block is checked before any link in it is followed.
  CheckObjectBlock(container, GetCellSize(container));
  const TCell* root = GetObjectCell(container, EmptyRoute());
  if (!root || GetCellType(root) != CELL_NODE) return nullptr;
  struct TRewriteChange {
    std::vector<TRouteId> Route;
    TCellPtr Cell;
  };
  struct TRewriteLevel {
    std::vector<TRouteId> Route;
    const TCell* Node;
  };
  std::vector<TRewriteChange> changes;
  std::vector<TRewriteLevel> stack{{{}, root}};
  while (!stack.empty()) {
    TRewriteLevel level = std::move(stack.back());
    stack.pop_back();
    const uint32_t slots = GetNodeSlotCount(level.Node);
    for (uint32_t i = 1; i <= slots; ++i) {
      const TCell* cell = GetNodeSlotCell(container, level.Node, i);
      if (!cell) continue;
      std::vector<TRouteId> route = level.Route;
      route.push_back(i);
      const uint8_t type = GetCellType(cell);
      if (type == CELL_NODE) {
        if (route.size() > maxNesting) RaiseKxError(tooDeep);
        stack.push_back({std::move(route), cell});
      } else if (type == CELL_ROUTE || type == CELL_OBJECT) {
        TCellChange change = visit(cell);
        if (change.Cell || change.Remove) changes.push_back({std::move(route), std::move(change.Cell)});
      }
    }
  }
  if (changes.empty()) return nullptr;
  TObjectPtr result(CompactObjectCopy(container));
  for (TRewriteChange& change : changes) {
    TRoutePtr route(MakeRoute(std::span<const TRouteId>(change.Route)));
    SetObjectCell(result.get(), route.get(), change.Cell.release());
  }
  PObject compacted = result.release();
  CompactObject(compacted);
  return compacted;
}

PObject ReadObjectFromStream(TStream& stream) {
  TCellPtr c(ReadCellFromStream(stream));
  CheckObjectBlock(c.get(), GetCellSize(c.get()));
  return c.release();
}

// ---- files and viewing ----

void SaveObjectToFile(const TCell* container, const std::string& fileName) {
  const std::string name = fileName.empty() ? std::string("noname.kxo") : fileName;
  TCellPtr compact(CompactObjectCopy(container));
  const std::string folder = ExtractFilePath(name);
  if (!folder.empty()) ForceDirectories(folder);
  // Through memory, so the file is replaced whole or not at all (a crash never leaves half an object).
  TMemoryStream bytes;
  WriteCellToStream(compact.get(), bytes);
  bytes.SaveToFile(name);
}

PObject LoadObjectFromFile(const std::string& fileName) {
  TFileStream f(fileName, fmOpenRead);
  const int64_t size = f.GetSize();
  if (size > kMaxCellSize) RaiseMsg(kLoadTooLarge);
  if (size < kObjectHeaderSize) Damaged("блок короче заголовка"_cp);
  TCellPtr c(static_cast<PCell>(std::malloc(static_cast<size_t>(size))));
  if (!c) throw std::bad_alloc();
  f.ReadBuffer(c.get(), size);
  CheckObjectBlock(c.get(), static_cast<size_t>(size));
  return c.release();
}

void ShowObject(const TCell* container, bool wait) {
  try {
    if (!container) RaiseMsg("Объект не передан"_cp);
    const auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    const std::string name = Format("%s%d.kxo", {GetTempDir(), static_cast<long long>(ticks)});
    SaveObjectToFile(container, name);
    TFileExecuter viewer;
    viewer.FileName = name;
    viewer.Options = TFileExecuter::feHidden | (wait ? TFileExecuter::feWait : 0);
    viewer.Run();
    if (wait) DeleteFile(name);
  } catch (const std::exception&) {
    // Viewing is a developer's aid: a missing viewer or a failed write must not disturb the caller.
  }
}

}  // namespace kx
