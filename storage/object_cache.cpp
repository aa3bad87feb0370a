/*
 * Hands out objects by identifier, loading one on a miss and keeping it while its use count is
 * above zero. The index owns the records; the displacement list threads raw pointers through those
 * whose UseCount is 0, from Release until Get, Remove or MakeRoom takes them off. The totals
 * memory_ and count_ change with the index, and a record must leave the list before the index
 * frees it.
 */
#include "storage/object_cache.h"

namespace kx {

PObject GetCounted(TDOCacheCustom& cache, uint32_t id) {
  PObject o = cache.Get(id);
  // Counted after Get returns, so a load that throws leaves UseCounter as it was; ReleaseCounted
  // keeps the same order.
  ++cache.UseCounter;
  return o;
}

void ReleaseCounted(TDOCacheCustom& cache, uint32_t id) {
  cache.Release(id);
  --cache.UseCounter;
}

// ---- TDatList ----

namespace {
constexpr int64_t kRootListMemory = 20;
constexpr int64_t kLowerListMemory = 4100;
// Example: 0x40100401 has one bit set in each part, so the four functions all give 1.
inline uint32_t Part0(uint32_t id) { return id >> 30; }
inline uint32_t Part1(uint32_t id) { return (id >> 20) & 0x3FF; }
inline uint32_t Part2(uint32_t id) { return (id >> 10) & 0x3FF; }
inline uint32_t Part3(uint32_t id) { return id & 0x3FF; }

// The entry at `part`, made long enough and filled with a new list when empty.
template <class TList>
TList& EnsureEntry(std::vector<std::unique_ptr<TList>>& items, uint32_t part, int64_t& memory) {
  // Growing the vector moves only the owning pointers; the lists and records they point to stay
  // put, so list links held elsewhere remain valid.
  if (items.size() <= part) items.resize(part + 1);
  if (!items[part]) {
    items[part] = std::make_unique<TList>();
    memory += kLowerListMemory;
  }
  return *items[part];
}
}  // namespace

TAdvCacheRec* TDatList::Find(uint32_t id) const {
  if (!root_ || Part0(id) >= root_->size() || !(*root_)[Part0(id)]) return nullptr;
  const TTopList& top = *(*root_)[Part0(id)];
  if (Part1(id) >= top.Items.size() || !top.Items[Part1(id)]) return nullptr;
  const TMidList& mid = *top.Items[Part1(id)];
  if (Part2(id) >= mid.Items.size() || !mid.Items[Part2(id)]) return nullptr;
  const TLeafList& leaf = *mid.Items[Part2(id)];
  if (Part3(id) >= leaf.Items.size()) return nullptr;
  return leaf.Items[Part3(id)].get();
}

void TDatList::Put(uint32_t id, std::unique_ptr<TAdvCacheRec> rec) {
  // Example: the first Put adds 20 + 3 * 4100 = 12320 to IndexMemory; another identifier in the
  // same block of 1024 adds nothing.
  if (!root_) {
    root_ = std::make_unique<std::vector<std::unique_ptr<TTopList>>>();
    IndexMemory += kRootListMemory;
  }
  TTopList& top = EnsureEntry(*root_, Part0(id), IndexMemory);
  TMidList& mid = EnsureEntry(top.Items, Part1(id), IndexMemory);
  TLeafList& leaf = EnsureEntry(mid.Items, Part2(id), IndexMemory);
  if (leaf.Items.size() <= Part3(id)) leaf.Items.resize(Part3(id) + 1);
  // A null record empties the slot but keeps the lists, so IndexMemory does not go down.
  leaf.Items[Part3(id)] = std::move(rec);
}

// ---- TDATAdvCache ----

// The stores' loaders hand compact copies, whose block is exactly their cells: the block's size is the
// memory an object takes, counted once when it is loaded (no pass over its cells) and taken back the
// same when it goes.
int64_t TDATAdvCache::SizeOf(const TAdvCacheRec* rec) { return rec->Size; }

PObject TDATAdvCache::Get(uint32_t id) {
  TAdvCacheRec* rec = index_.Find(id);
  if (!rec) {
    auto made = std::make_unique<TAdvCacheRec>();
    made->ID = id;
    made->Object = loader_(id);
    made->Size = made->Object ? int64_t(GetCellSize(made->Object.get())) : 0;
    const int64_t size = SizeOf(made.get());
    // Room is made before the record is indexed. Example: with limit_ 100, memory_ 90 and size 30,
    // unused records are dropped until memory_ is at most 70 or the list is empty.
    if (limit_ < size + memory_) MakeRoom(size);
    rec = made.get();
    index_.Put(id, std::move(made));
    memory_ += size;
    ++count_;
  } else if (rec->UseCount == 0) {
    // Off the list before its count rises, otherwise MakeRoom could free an object in use.
    UnlinkDispl(rec);
  }
  ++rec->UseCount;
  return rec->Object.get();
}

void TDATAdvCache::Release(uint32_t id) {
  TAdvCacheRec* rec = index_.Find(id);
  if (!rec) RaiseKxErrorFmt(kCacheObjectNotFound, {id});
  if (rec->UseCount == 0) RaiseKxErrorFmt(kCacheObjectReleased, {id});
  if (--rec->UseCount == 0) AppendDispl(rec);
}

void TDATAdvCache::Remove(uint32_t id) {
  TAdvCacheRec* rec = index_.Find(id);
  if (!rec) return;
  if (rec->UseCount > 0) RaiseKxError(kCacheObjectInUse);
  UnlinkDispl(rec);
  memory_ -= SizeOf(rec);
  --count_;
  index_.Put(id, nullptr);
}

void TDATAdvCache::MakeRoom(int64_t bytes) {
  while (firstDispl_ && limit_ < bytes + memory_) {
    TAdvCacheRec* rec = firstDispl_;
    // Unlinked and subtracted first, because the Put below frees the record.
    UnlinkDispl(rec);
    memory_ -= SizeOf(rec);
    --count_;
    index_.Put(rec->ID, nullptr);
  }
}

void TDATAdvCache::AppendDispl(TAdvCacheRec* rec) {
  if (rec->Prev || rec->Next) RaiseKxError(kCacheRecordLinked);
  if (!lastDispl_) {
    if (firstDispl_) RaiseKxError(kCacheFirstNotEmpty);
    firstDispl_ = lastDispl_ = rec;
    return;
  }
  rec->Prev = lastDispl_;
  lastDispl_->Next = rec;
  lastDispl_ = rec;
}

void TDATAdvCache::UnlinkDispl(TAdvCacheRec* rec) {
  if (rec->Prev) rec->Prev->Next = rec->Next;
  else if (firstDispl_ == rec) firstDispl_ = rec->Next;
  if (rec->Next) rec->Next->Prev = rec->Prev;
  else if (lastDispl_ == rec) lastDispl_ = rec->Prev;
  rec->Prev = rec->Next = nullptr;
}

int32_t TDATAdvCache::UseCountOf(uint32_t id) const {
  const TAdvCacheRec* rec = index_.Find(id);
  return rec ? rec->UseCount : -1;
}

std::vector<uint32_t> TDATAdvCache::DisplacementOrder() const {
  std::vector<uint32_t> ids;
  for (const TAdvCacheRec* r = firstDispl_; r; r = r->Next) ids.push_back(r->ID);
  return ids;
}

}  // namespace kx
