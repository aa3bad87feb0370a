#include "foundation/obj_container.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "foundation/file_executer.h"
#include "foundation/file_services.h"

namespace kx {

namespace {

// ---- the handle table of cells apart ----
// Entry k holds the address of one cell apart; links name it as -(k + 1). Chunks are never moved or
// freed, so reading an entry needs no lock; taking and giving back entries does.

constexpr uint32_t kChunkBits = 16;
constexpr uint32_t kChunkSize = 1u << kChunkBits;
constexpr uint32_t kMaxChunks = 1u << 15;  // 2^31 entries: every negative i32

std::atomic<PCell*> gChunks[kMaxChunks];
std::mutex gHandleMutex;
std::vector<uint32_t> gFreeHandles;
uint32_t gNextHandle = 0;

int32_t NewApartLink(PCell cell) {
  uint32_t k;
  {
    std::lock_guard<std::mutex> lock(gHandleMutex);
    if (!gFreeHandles.empty()) {
      k = gFreeHandles.back();
      gFreeHandles.pop_back();
    } else {
      if (gNextHandle == kMaxChunks * kChunkSize) throw std::bad_alloc();
      k = gNextHandle;
      const uint32_t chunk = k >> kChunkBits;
      if (!gChunks[chunk].load(std::memory_order_relaxed)) {
        auto* entries = new PCell[kChunkSize]();
        gChunks[chunk].store(entries, std::memory_order_release);
      }
      ++gNextHandle;
    }
  }
  gChunks[k >> kChunkBits].load(std::memory_order_acquire)[k & (kChunkSize - 1)] = cell;
  return -static_cast<int32_t>(k) - 1;
}

inline uint32_t HandleIndex(int32_t link) { return static_cast<uint32_t>(-(static_cast<int64_t>(link) + 1)); }

inline PCell& ApartEntry(int32_t link) {
  const uint32_t k = HandleIndex(link);
  return gChunks[k >> kChunkBits].load(std::memory_order_acquire)[k & (kChunkSize - 1)];
}

void ReleaseApartLink(int32_t link) {
  ApartEntry(link) = nullptr;
  std::lock_guard<std::mutex> lock(gHandleMutex);
  gFreeHandles.push_back(HandleIndex(link));
}

// Gives the handles back under one lock (their entries are already cleared).
void ReleaseHandles(const std::vector<uint32_t>& handles) {
  if (handles.empty()) return;
  std::lock_guard<std::mutex> lock(gHandleMutex);
  gFreeHandles.insert(gFreeHandles.end(), handles.begin(), handles.end());
}

// ---- raw access ----

inline uint8_t* B(PCell c) { return reinterpret_cast<uint8_t*>(c); }
inline const uint8_t* B(const TCell* c) { return reinterpret_cast<const uint8_t*>(c); }

inline int32_t ReadLink(const uint8_t* at) {
  int32_t v;
  std::memcpy(&v, at, 4);
  return v;
}
inline void WriteLink(uint8_t* at, int32_t v) { std::memcpy(at, &v, 4); }

inline uint32_t SizeOf(const uint8_t* cell) { return CellSizeOfHeader(ReadCellHeader(cell)); }
inline uint8_t TypeOf(const uint8_t* cell) { return CellTypeOfHeader(ReadCellHeader(cell)); }
inline bool IsNode(const uint8_t* cell) { return cell && TypeOf(cell) == CELL_NODE; }
inline uint32_t Slots(const uint8_t* node) { return (SizeOf(node) - 4) / 4; }
inline uint8_t* SlotAt(uint8_t* node, uint32_t id) { return node + 4 * id; }  // 1-based
inline const uint8_t* SlotAt(const uint8_t* node, uint32_t id) { return node + 4 * id; }

inline uint8_t* Target(const TCell* obj, int32_t link) {
  if (link > 0) return const_cast<uint8_t*>(B(obj)) + link;
  if (link < 0) return B(ApartEntry(link));
  return nullptr;
}

inline uint8_t* RootLinkAt(PObject obj) { return B(obj) + 4; }
inline uint32_t HeaderCellSize(const TCell* obj) { return SizeOf(B(obj) + 8); }

void RaiseMsg(std::string_view m) { RaiseKxError(m); }

void CheckWritable(PObject obj) {
  if (!obj) RaiseMsg(kNullPointer);
  if (IsObjectProtected(obj)) RaiseMsg(kObjectProtected);
}

PCell NewNode(uint32_t slots) {
  if (static_cast<uint64_t>(slots) * 4 + 4 > kMaxCellSize) RaiseMsg(kCellTooLarge);
  return CreateCell(CELL_NODE, nullptr, static_cast<size_t>(slots) * 4);
}

// Links a new cell apart at the place; frees the cell if no handle can be had.
void LinkApart(uint8_t* at, PCell cell) {
  try {
    WriteLink(at, NewApartLink(cell));
  } catch (...) {
    FreeCell(cell);
    throw;
  }
}

// Frees the cells apart of the sub-tree behind a link (in-block cells are only unlinked by the caller).
void FreeSubtree(PObject obj, int32_t link) {
  if (!link) return;
  if (!IsNode(Target(obj, link))) {  // a single leaf: no walk needed
    if (link < 0) {
      PCell c = ApartEntry(link);
      ReleaseApartLink(link);
      FreeCell(c);
    }
    return;
  }
  std::vector<int32_t> stack{link};
  std::vector<uint32_t> handles;
  while (!stack.empty()) {
    const int32_t l = stack.back();
    stack.pop_back();
    const uint8_t* cell = Target(obj, l);
    if (IsNode(cell)) {
      const uint32_t n = Slots(cell);
      for (uint32_t i = 1; i <= n; ++i) {
        const int32_t s = ReadLink(SlotAt(cell, i));
        if (s < 0 || (s > 0 && IsNode(B(obj) + s))) stack.push_back(s);  // leaves in the block stay
      }
    }
    if (l < 0) {  // freed while its bytes are still in the cache
      PCell& entry = ApartEntry(l);
      PCell c = entry;
      entry = nullptr;
      FreeCell(c);
      handles.push_back(HandleIndex(l));
    }
  }
  ReleaseHandles(handles);
}

// Gives the NODE linked at `at` exactly `slots` slots and returns it. A NODE apart is reallocated
// (its handle entry follows it); one inside the block shrinks in place or, to grow, is copied out into a
// new cell apart and the link at `at` is updated. New slots are empty; dropped slots must be freed first.
uint8_t* ReshapeNode(PObject obj, uint8_t* at, uint32_t slots) {
  const int32_t link = ReadLink(at);
  uint8_t* node = Target(obj, link);
  const uint32_t old = Slots(node);
  if (slots == old) return node;
  if (static_cast<uint64_t>(slots) * 4 + 4 > kMaxCellSize) RaiseMsg(kCellTooLarge);
  if (link < 0) {
    PCell& entry = ApartEntry(link);
    ResizeCell(entry, static_cast<size_t>(slots) * 4);
    return B(entry);
  }
  if (slots < old) {
    InitCellHeader(node, CELL_NODE, 4 + 4 * slots);
    return node;
  }
  PCell copy = NewNode(slots);
  std::memcpy(B(copy) + 4, node + 4, 4 * static_cast<size_t>(old));
  LinkApart(at, copy);
  return B(copy);
}

// Where a route leads: the link location of its last step and the NODE (or the container) holding it.
struct TPlace {
  uint8_t* at = nullptr;           // the link; nullptr when the route leads nowhere
  uint8_t* parentAt = nullptr;     // the parent NODE's own link (nullptr for the root place)
  uint32_t id = 0;                 // the last id (0 for the root place)
  enum { Ok, NoParent, BadRoute } status = Ok;
};

uint8_t* WalkTo(PObject obj, TConstRoute route, uint32_t steps, uint8_t** linkAt) {
  uint8_t* at = RootLinkAt(obj);
  uint8_t* cur = Target(obj, ReadLink(at));
  for (uint32_t i = 0; i < steps; ++i) {
    const TRouteId id = route[i];
    if (!IsNode(cur) || id == 0 || id > Slots(cur)) {
      if (linkAt) *linkAt = nullptr;
      return nullptr;
    }
    at = SlotAt(cur, id);
    cur = Target(obj, ReadLink(at));
  }
  if (linkAt) *linkAt = at;
  return cur;
}

TPlace FindPlace(PObject obj, TConstRoute route) {
  TPlace p;
  const uint32_t n = GetRouteLength(route);
  if (n == 0) {
    p.at = RootLinkAt(obj);
    return p;
  }
  uint8_t* parentAt = nullptr;
  uint8_t* parent = WalkTo(obj, route, n - 1, &parentAt);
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

uint64_t ReachableSize(const TCell* obj) {
  uint64_t total = 0;
  const int32_t root = ReadLink(B(obj) + 4);
  if (!root) return 0;
  std::vector<int32_t> stack{root};
  while (!stack.empty()) {
    const uint8_t* cell = Target(obj, stack.back());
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

[[noreturn]] void Damaged(std::string_view why) {
  RaiseKxError(std::string(kObjectDamaged) + ": " + std::string(why));
}

}  // namespace

// ---- creation and release ----

PObject CreateObject(uint8_t type, uint32_t headerSize) {
  if (static_cast<uint64_t>(headerSize) + kObjectHeaderSize > kMaxCellSize) RaiseMsg(kCellTooLarge);
  PCell c = CreateCell(type, nullptr, 8 + static_cast<size_t>(headerSize));
  InitCellHeader(B(c) + 8, 0, 4 + headerSize);
  return c;
}

PObject CreateObjectCell(uint32_t headerSize) { return CreateObject(CELL_OBJECT, headerSize); }

PCell CreateNodeCell(uint32_t slots) { return NewNode(slots); }

void FreeObject(PObject& container) {
  if (!container) return;
  FreeSubtree(container, ReadLink(RootLinkAt(container)));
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
  uint8_t* flags = B(container) + 11;
  *flags = static_cast<uint8_t>(flag ? (*flags | 1) : (*flags & ~1));
}

bool IsObjectProtected(const TCell* container) { return container && (B(container)[11] & 1); }

// ---- reading ----

PCell GetObjectCell(PObject container, TConstRoute route) {
  if (!container) return nullptr;
  return reinterpret_cast<PCell>(WalkTo(container, route, GetRouteLength(route), nullptr));
}

const TCell* GetObjectCell(const TCell* container, TConstRoute route) {
  return GetObjectCell(const_cast<PObject>(container), route);
}

uint32_t GetNodeCountAt(PObject container, TConstRoute route) { return GetNodeSlotCount(GetObjectCell(container, route)); }

const TCell* GetNodeSlotCell(const TCell* container, const TCell* node, uint32_t id) {
  const uint8_t* n = B(node);
  if (container == nullptr || !IsNode(n) || id == 0 || id > Slots(n)) return nullptr;
  return reinterpret_cast<const TCell*>(Target(container, ReadLink(SlotAt(n, id))));
}

uint64_t GetObjectTotalSize(const TCell* container) {
  if (!container) return 0;
  return 8 + HeaderCellSize(container) + ReachableSize(container);
}

bool IsObjectCompact(const TCell* container) {
  if (!container) return true;
  const uint32_t size = GetCellSize(container);
  const int32_t root = ReadLink(B(container) + 4);
  if (!root) return true;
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
  const uint32_t n = GetRouteLength(route);
  uint8_t* at = RootLinkAt(container);
  for (uint32_t i = 0; i < n; ++i) {
    const TRouteId id = route[i];
    if (id == 0) RaiseMsg(kBadRoute);
    const int32_t link = ReadLink(at);
    uint8_t* cur = Target(container, link);
    if (!IsNode(cur)) {
      PCell node = NewNode(id);
      FreeSubtree(container, link);  // a leaf on the way is replaced by a NODE
      WriteLink(at, 0);
      LinkApart(at, node);
      cur = B(node);
    } else if (Slots(cur) < id) {
      cur = ReshapeNode(container, at, id);
    }
    at = SlotAt(cur, id);
  }
  FreeSubtree(container, ReadLink(at));
  WriteLink(at, 0);
  if (owned) LinkApart(at, owned.release());
}

void ClearObjectCell(PObject container, TConstRoute route) {
  CheckWritable(container);
  TPlace p = FindPlace(container, route);
  if (!p.at) return;
  FreeSubtree(container, ReadLink(p.at));
  WriteLink(p.at, 0);
}

void DeleteObjectCell(PObject container, TConstRoute route) {
  CheckWritable(container);
  TPlace p = FindPlace(container, route);
  if (!p.at) return;
  FreeSubtree(container, ReadLink(p.at));
  WriteLink(p.at, 0);
  if (!p.parentAt) return;  // the root: cleared
  uint8_t* parent = Target(container, ReadLink(p.parentAt));
  const uint32_t slots = Slots(parent);
  std::memmove(SlotAt(parent, p.id), SlotAt(parent, p.id + 1), 4 * static_cast<size_t>(slots - p.id));
  ReshapeNode(container, p.parentAt, slots - 1);
}

void CreateNodeAt(PObject container, TConstRoute route, uint32_t slots) {
  CheckWritable(container);
  TPlace p = FindPlace(container, route);
  if (p.status == TPlace::NoParent) RaiseMsg(kNoParentContainer);
  if (p.status == TPlace::BadRoute) RaiseMsg(kBadRouteToCell);
  PCell node = NewNode(slots);
  FreeSubtree(container, ReadLink(p.at));
  WriteLink(p.at, 0);
  LinkApart(p.at, node);
}

void ResizeNodeAt(PObject container, TConstRoute route, uint32_t slots) {
  CheckWritable(container);
  TPlace p = FindPlace(container, route);
  if (!p.at) RaiseMsg(kBadRoute);
  uint8_t* node = Target(container, ReadLink(p.at));
  if (!node) RaiseMsg(kNodeNotCreated);
  if (!IsNode(node)) RaiseMsg(kNotANode);
  if (static_cast<uint64_t>(slots) * 4 + 4 > kMaxCellSize) RaiseMsg(kCellTooLarge);
  for (uint32_t i = slots + 1; i <= Slots(node); ++i) {
    FreeSubtree(container, ReadLink(SlotAt(node, i)));
    WriteLink(SlotAt(node, i), 0);
  }
  ReshapeNode(container, p.at, slots);
}

void InsertNodeSlotAt(PObject container, TConstRoute route, uint32_t pos) {
  if (!container || !route) RaiseMsg(kNullPointer);
  CheckWritable(container);
  TPlace p = FindPlace(container, route);
  if (p.status == TPlace::NoParent) RaiseMsg(kNoParent);
  if (!p.at) RaiseMsg(kBadRoute);
  uint8_t* node = Target(container, ReadLink(p.at));
  if (!node) RaiseMsg(kBadRoute);
  if (!IsNode(node)) RaiseMsg(kNotForThisContainer);
  const uint32_t count = Slots(node);
  if (pos > count + 1) RaiseMsg(kPosTooLarge);
  if (pos == 0) pos = count + 1;
  node = ReshapeNode(container, p.at, count + 1);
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

// True when the block is already the compact form: no cell apart, and the reachable cells lie one after
// another in pre-order from the end of the header up to the end of the block. Such a block is its own
// compact copy. Only the slots of NODEs are walked; leaves are passed over by their sizes.
bool IsExactCompactForm(const TCell* container) {
  const uint8_t* b = B(container);
  const uint32_t size = GetCellSize(container);
  uint32_t pos = 8 + HeaderCellSize(container);
  const int32_t root = ReadLink(b + 4);
  if (!root) return pos == size;
  struct TFrame {
    const uint8_t* node;
    uint32_t next, count;
  };
  std::vector<TFrame> stack;
  auto take = [&](int32_t link) {
    if (link != static_cast<int32_t>(pos) || static_cast<uint64_t>(pos) + 4 > size) return false;
    const uint8_t* cell = b + pos;
    const uint32_t cs = SizeOf(cell);
    if (cs < 4 || static_cast<uint64_t>(pos) + cs > size) return false;
    pos += cs;
    if (TypeOf(cell) == CELL_NODE) stack.push_back({cell, 1, Slots(cell)});
    return true;
  };
  if (!take(root)) return false;
  while (!stack.empty()) {
    TFrame& f = stack.back();
    if (f.next > f.count) {
      stack.pop_back();
      continue;
    }
    const int32_t link = ReadLink(SlotAt(f.node, f.next++));
    if (link && !take(link)) return false;
  }
  return pos == size;
}

}  // namespace

PObject CompactObjectCopy(const TCell* container) {
  if (!container) return nullptr;
  if (IsExactCompactForm(container)) {
    const uint32_t size = GetCellSize(container);
    uint8_t* out = static_cast<uint8_t*>(std::malloc(size));
    if (!out) throw std::bad_alloc();
    std::memcpy(out, container, size);
    out[11] &= static_cast<uint8_t>(~1);
    return reinterpret_cast<PCell>(out);
  }
  const uint64_t total = GetObjectTotalSize(container);
  if (total > kMaxCellSize) RaiseMsg(kCopyTooLarge);
  const uint32_t head = 8 + HeaderCellSize(container);
  uint8_t* out = static_cast<uint8_t*>(std::malloc(total));
  if (!out) throw std::bad_alloc();
  TCellPtr copy(reinterpret_cast<PCell>(out));
  std::memcpy(out + 4, B(container) + 4, head - 4);
  out[11] &= static_cast<uint8_t>(~1);
  InitCellHeader(out, GetCellType(container), static_cast<uint32_t>(total));
  const int32_t root = ReadLink(B(container) + 4);
  if (!root) return copy.release();
  // Pre-order: a cell, then the sub-trees of its non-empty slots in slot order. Each stack entry is a
  // source link and the place in the copy where the offset of its copy is to be written.
  std::vector<std::pair<int32_t, uint32_t>> stack{{root, 4}};
  uint32_t pos = head;
  while (!stack.empty()) {
    const auto [link, linkPos] = stack.back();
    stack.pop_back();
    const uint8_t* cell = Target(container, link);
    const uint32_t size = SizeOf(cell);
    WriteLink(out + linkPos, static_cast<int32_t>(pos));
    CopyCellBytes(out + pos, cell, size);
    if (IsNode(cell)) {
      for (uint32_t i = Slots(cell); i >= 1; --i)
        if (int32_t s = ReadLink(SlotAt(cell, i))) stack.emplace_back(s, pos + 4 * i);
    }
    pos += size;
  }
  return copy.release();
}

bool CompactObject(PObject& container) {
  if (!container) return true;
  if (IsObjectProtected(container)) RaiseMsg(kObjectProtected);
  if (IsObjectCompact(container)) return true;
  PObject copy = CompactObjectCopy(container);
  FreeObject(container);
  container = copy;
  return false;
}

// ---- bytes from outside ----

void CheckObjectBlock(const void* block, size_t size) {
  const uint8_t* b = static_cast<const uint8_t*>(block);
  if (size < kObjectHeaderSize) Damaged("блок короче заголовка"_cp);
  if (size > kMaxCellSize) RaiseMsg(kCellTooLarge);
  if (SizeOf(b) != size) Damaged("размер в заголовке не совпадает с размером блока"_cp);
  const uint32_t headerCell = SizeOf(b + 8);
  if (headerCell < 4 || 8 + static_cast<uint64_t>(headerCell) > size) Damaged("неверный размер заголовка"_cp);
  const uint32_t first = 8 + headerCell;  // where cells may begin
  const int32_t root = ReadLink(b + 4);
  if (!root) return;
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
