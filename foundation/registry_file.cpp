/*
 * Keeps a tree of named entries inside one mapped file: a small header with the root offset, then
 * a heap whose blocks hold key blocks, names and data. TMemMgr hands out heap blocks by offset and
 * raises ERegistryDamaged when an offset or block header does not fit; TRegistryFile builds chains
 * of key blocks on top of it. Open must succeed first: it claims, locks, maps and checks the file,
 * then makes sure a root exists. Allocation may remap the file, so code keeps offsets across it
 * and fetches pointers again afterwards.
 */
#include "foundation/registry_file.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "platform/byte_order.h"
#include "platform/file_io.h"
#include "platform/scope_exit.h"

namespace kx {

namespace {

constexpr uint8_t kMagic[4] = {3, 'R', 'E', 'G'};
constexpr uint32_t kVersion = 1;

// Files open as stores in this process: one file mapped by two stores would have two heap managers
// allocating over each other.
std::mutex gClaimLock;
// Never destroyed: a store left open until the program's exit (a registry held in a static) still
// releases its claim after other statics have gone.
std::set<std::pair<uint64_t, uint64_t>>& Claimed() {
  // The set has no lock of its own; Open and Close hold gClaimLock around each use.
  static auto* claimed = new std::set<std::pair<uint64_t, uint64_t>>;
  return *claimed;
}

std::mutex gFormatHookLock;
TRegistryFormatHook gFormatHook;

// The hook is copied under the lock and called after the lock is released, so a hook may itself
// call SetRegistryFormatHook without deadlock.
void RunRegistryFormatHook() {
  TRegistryFormatHook hook;
  {
    std::lock_guard lock(gFormatHookLock);
    hook = gFormatHook;
  }
  if (hook) hook();
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// TMemMgr

void TMemMgr::Damaged(std::string_view what, uint32_t off) const {
  throw ERegistryDamaged(kx::Format("Куча реестра повреждена: %s (смещение %d)"_cp, {what, off}));
}

uint32_t TMemMgr::Word(uint32_t off) const {
  // The size_ < 4 test keeps size_ - 4 from wrapping. It also makes a closed heap, whose size is
  // 0, raise here instead of reading through a null base.
  if (size_ < 4 || off > size_ - 4) Damaged("смещение вне файла"_cp, off);
  return DecodeFixed32(base_ + off);
}

void TMemMgr::SetWord(uint32_t off, uint32_t value) {
  if (size_ < 4 || off > size_ - 4) Damaged("смещение вне файла"_cp, off);
  EncodeFixed32(base_ + off, value);
}

// The sum is taken in 64 bits so that a huge count cannot wrap past the check. The pointer is good
// only until the heap is remapped or closed, so call this again after an Alloc.
uint8_t* TMemMgr::Bytes(uint32_t off, uint32_t count) const {
  if (static_cast<uint64_t>(off) + count > size_) Damaged("данные вне файла"_cp, off);
  return base_ + off;
}

// Checks that p is the payload of a plausible used block and returns the size once asked for. The
// header is two words just before p: the whole block size, then the requested size.
uint32_t TMemMgr::UsedBlock(uint32_t p) const {
  // The first block starts at 4, after the free list head word, so the lowest payload is 12. p may
  // equal size_: a zero-length block at the very end of the heap has its payload there.
  if (p < 12 || p > size_) Damaged("ссылка на блок вне кучи"_cp, p);
  const uint32_t h = p - 8;
  const uint64_t blockSize = Word(h);
  const uint64_t requested = Word(h + kHeapBlockSizeWord);
  // A block is its 8-byte header, the requested bytes and at most 7 bytes of slack. For a request
  // of 105, block sizes 113 to 120 pass; 121 would mean that a remainder large enough for a free
  // block was not split off.
  if (blockSize < requested + 8 || blockSize - requested - 8 > 7 || h + blockSize > size_)
    Damaged("неверный заголовок блока"_cp, h);
  return static_cast<uint32_t>(requested);
}

uint32_t TMemMgr::GetRequestedSize(uint32_t p) const { return UsedBlock(p); }

// A free block holds the offset of the next free block, then its own size. The next one must lie
// at least 8 bytes past this one's end, because touching free blocks are merged and the smallest
// used block between them takes 8. Links therefore strictly ascend, and a walk that calls this on
// each block cannot loop.
void TMemMgr::CheckFreeBlock(uint32_t f) const {
  if (f < 4 || static_cast<uint64_t>(f) + 8 > size_) Damaged("свободный блок вне кучи"_cp, f);
  const uint64_t size = Word(f + kHeapBlockSizeWord);
  const uint64_t next = Word(f);
  if (size < 8 || f + size > size_) Damaged("неверный размер свободного блока"_cp, f);
  if (next != 0 && (next < f + size + 8 || next + 8 > size_)) Damaged("неверная ссылка свободного блока"_cp, f);
}

// Makes the whole heap one free block at offset 4, right after the head word. With a heap of 1000
// bytes the head is 4, the link 0 and the size 996.
void TMemMgr::Format() {
  SetWord(0, 4);
  SetWord(4, 0);
  SetWord(8, size_ - 4);
}

// First fit: takes the first free block that is large enough, or grows the heap when there is
// none. Returns the payload offset, or 0 when the size limit or growth refuses; 0 is never a
// payload. Payload bytes are not cleared, and any pointer taken earlier from Bytes may be stale on
// return.
uint32_t TMemMgr::Alloc(uint32_t n) {
  const uint64_t b = static_cast<uint64_t>(n) + 8;
  if (b + kRegHeaderSize > static_cast<uint64_t>(kRegMaxFileSize)) return 0;
  // Read phase: find the block (the free list is ascending, so the walk ends).
  uint32_t link = 0;  // offset of the word that points at cur; 0 is the head word
  uint32_t cur = Word(0);
  uint32_t last = 0, lastLink = 0, chosen = 0, chosenLink = 0;
  while (cur != 0) {
    CheckFreeBlock(cur);
    if (Word(cur + kHeapBlockSizeWord) >= b) {
      chosen = cur;
      chosenLink = link;
      break;
    }
    last = cur;
    lastLink = link;
    link = cur;
    cur = Word(cur);
  }
  if (chosen == 0) {
    const uint32_t oldSize = size_;
    // When the last free block reaches the heap's end, growth only has to supply what it lacks.
    // With a heap of 1020, a free tail of 20 and a request of 100, b is 108 and wanted is 1108,
    // not 1128.
    const bool tailIsFree = last != 0 && static_cast<uint64_t>(last) + Word(last + kHeapBlockSizeWord) == oldSize;
    const uint64_t wanted = tailIsFree ? oldSize + b - Word(last + kHeapBlockSizeWord) : oldSize + b;
    if (wanted + kRegHeaderSize > static_cast<uint64_t>(kRegMaxFileSize)) return 0;
    uint8_t* newBase = nullptr;
    uint32_t newSize = 0;
    // Nothing has been written up to here, so a refused growth leaves the heap as it was.
    if (!grow_ || !grow_(static_cast<uint32_t>(wanted), newBase, newSize) || newSize < wanted) return 0;
    base_ = newBase;
    size_ = newSize;
    if (tailIsFree) {
      // The size runs to the real new end, which may lie beyond wanted because growth rounds up;
      // the surplus is split off below.
      SetWord(last + kHeapBlockSizeWord, size_ - last);
      chosen = last;
      chosenLink = lastLink;
    } else {
      SetWord(oldSize, 0);
      SetWord(oldSize + kHeapBlockSizeWord, size_ - oldSize);
      SetWord(last, oldSize);  // the head word when the list was empty (last == 0)
      chosen = oldSize;
      chosenLink = last;
    }
  }
  // Both words are read before any write, since the used header overwrites the free block's link
  // and size in place.
  const uint32_t size = Word(chosen + kHeapBlockSizeWord);
  const uint32_t next = Word(chosen);
  const uint32_t bb = static_cast<uint32_t>(b);
  // A remainder under 8 bytes cannot hold a free block's two words, so it stays in the used block
  // as slack. Taking 113 from a free block of 120 leaves 7: the block is recorded as 120 long.
  // Taking 112 leaves 8, which becomes a free block of its own.
  if (size - bb < 8) {
    SetWord(chosenLink, next);
    SetWord(chosen, size);
  } else {
    const uint32_t rest = chosen + bb;
    SetWord(rest, next);
    SetWord(rest + kHeapBlockSizeWord, size - bb);
    SetWord(chosenLink, rest);
    SetWord(chosen, bb);
  }
  SetWord(chosen + kHeapBlockSizeWord, n);
  return chosen + 8;
}

// Returns a block to the ascending free list and merges it with free neighbours on either side. A
// bad header or a block that overlaps free space gives false with nothing written; a damaged free
// list raises instead.
bool TMemMgr::Free(uint32_t p) {
  try {
    UsedBlock(p);
  } catch (const ERegistryDamaged&) {
    return false;
  }
  const uint32_t h = p - 8;
  const uint32_t bs = Word(h);
  const uint32_t end = h + bs;
  uint32_t left = 0, right = 0, before = 0;
  for (uint32_t cur = Word(0); cur != 0; cur = Word(cur)) {
    CheckFreeBlock(cur);
    const uint32_t csz = Word(cur + kHeapBlockSizeWord);
    // The list ascends, so no later block can touch or overlap this one.
    if (cur > end) break;
    if (cur < end && h < cur + csz) return false;  // the block overlaps a free block: freed already
    if (cur + csz == h) left = cur;
    if (cur == end) {
      right = cur;
      break;
    }
    // Ends as the nearest free block below h, or 0. Since offset 0 is the head word and a free
    // block's link is its first word, SetWord(before, h) serves both cases.
    before = cur;
  }
  // The freed block closes the gap between two free ones: with left at 4 size 20, the block at 24
  // size 16 and right at 40 size 30, left becomes size 66 and takes over right's link.
  if (left != 0 && right != 0) {
    SetWord(left + kHeapBlockSizeWord, Word(left + kHeapBlockSizeWord) + bs + Word(right + kHeapBlockSizeWord));
    SetWord(left, Word(right));
  } else if (left != 0) {
    SetWord(left + kHeapBlockSizeWord, Word(left + kHeapBlockSizeWord) + bs);
  } else if (right != 0) {
    // Read before h gets its free header. The right block is absorbed, so its link moves to h and
    // the preceding link is turned from it to h.
    const uint32_t rightSize = Word(right + kHeapBlockSizeWord);
    SetWord(h, Word(right));
    SetWord(h + kHeapBlockSizeWord, bs + rightSize);
    SetWord(before, h);
  } else {
    // h must take over the old link before the preceding word is pointed at h, or the rest of the
    // list would be lost.
    SetWord(h, Word(before));
    SetWord(h + kHeapBlockSizeWord, bs);
    SetWord(before, h);
  }
  return true;
}

// Frees many blocks with one pass over the free list, where repeated Free calls would walk it once
// per block. The new list is built in memory, so a false result or a raised error leaves the heap
// unwritten.
bool TMemMgr::FreeAll(std::vector<uint32_t> payloads) {
  // Read phase: the blocks to free and the free list, both ascending, checked not to overlap.
  std::sort(payloads.begin(), payloads.end());
  struct TSpan {
    uint32_t Start;
    uint32_t Size;
  };
  std::vector<TSpan> freed;
  freed.reserve(payloads.size());
  try {
    for (uint32_t p : payloads) {
      UsedBlock(p);
      const TSpan span{p - 8, Word(p - 8)};
      if (!freed.empty() && freed.back().Start + freed.back().Size > span.Start) return false;  // named twice
      freed.push_back(span);
    }
  } catch (const ERegistryDamaged&) {
    return false;
  }
  if (freed.empty()) return true;
  std::vector<TSpan> merged;
  merged.reserve(freed.size() + 8);
  size_t k = 0;
  // Adds the next span in ascending order and joins it to the previous one if they touch. Spans
  // 4+20, 24+16 and 40+10 become a single span at 4 of size 46.
  auto take = [&](const TSpan& span) {
    if (!merged.empty() && merged.back().Start + merged.back().Size > span.Start) return false;  // overlap
    if (!merged.empty() && merged.back().Start + merged.back().Size == span.Start)
      merged.back().Size += span.Size;
    else
      merged.push_back(span);
    return true;
  };
  for (uint32_t cur = Word(0); cur != 0; cur = Word(cur)) {
    CheckFreeBlock(cur);
    const TSpan free{cur, Word(cur + kHeapBlockSizeWord)};
    // Merges the two sorted sequences. On equal starts the free block goes in first and the freed
    // one then fails as an overlap, which catches a block that was free already.
    while (k < freed.size() && freed[k].Start < free.Start)
      if (!take(freed[k++])) return false;
    if (!take(free)) return false;
  }
  while (k < freed.size())
    if (!take(freed[k++])) return false;
  // Write phase: the merged free list.
  SetWord(0, merged.front().Start);
  // Only the first two words of each merged span are written; headers swallowed by a span are left
  // behind as plain free bytes.
  for (size_t i = 0; i < merged.size(); ++i) {
    SetWord(merged[i].Start, i + 1 < merged.size() ? merged[i + 1].Start : 0);
    SetWord(merged[i].Start + kHeapBlockSizeWord, merged[i].Size);
  }
  return true;
}

// Steps through the heap block by block from offset 4, while expected holds the offset where the
// free list says the next free block starts. The two must agree: a block at expected is read as
// free, any other as used. Problems come back as text and false rather than as an exception.
// usedPayloads comes out ascending, which CheckTree's binary search relies on.
bool TMemMgr::CheckHeap(const std::function<void(int, int)>& progress, std::string& error,
                        uint32_t& usedBlocks, std::vector<uint32_t>* usedPayloads) const {
  usedBlocks = 0;
  if (usedPayloads) usedPayloads->clear();
  if (size_ < 12) {
    error = "Куча реестра слишком мала"_cp;
    return false;
  }
  uint64_t off = 4;
  uint64_t expected = DecodeFixed32(base_);
  auto bad = [&](std::string_view what) {
    error = kx::Format("Плохой блок кучи реестра по смещению %d: %s"_cp, {static_cast<unsigned long long>(off), what});
    return false;
  };
  for (;;) {
    // Rises to 500 of 1000 at the end of the heap, so this walk accounts for half of the scale.
    if (progress) progress(static_cast<int>((500 * off + size_ / 2) / size_), 1000);
    if (off == size_) break;
    if (off + 8 > size_) return bad("блок выходит за конец кучи"_cp);
    // The walk has passed the offset without landing on it, so the link points into the middle of
    // a block.
    if (expected != 0 && expected < off) return bad("ссылка свободного списка не указывает на начало блока"_cp);
    const uint32_t w0 = DecodeFixed32(base_ + off);
    const uint32_t w1 = DecodeFixed32(base_ + off + kHeapBlockSizeWord);
    if (off == expected) {
      if (w1 < 8) return bad("размер свободного блока меньше 8"_cp);
      if (w0 > size_ - 8) return bad("ссылка свободного блока вне кучи"_cp);
      if (w0 != 0 && w0 < off + w1 + 8) return bad("свободные блоки соприкасаются или идут не по порядку"_cp);
      off += w1;
      expected = w0;
    } else {
      if (w0 < 8 || w0 < static_cast<uint64_t>(w1) + 8 || w0 - w1 - 8 > 7)
        return bad("размер блока не согласуется с запрошенным"_cp);
      if (usedPayloads) usedPayloads->push_back(static_cast<uint32_t>(off + 8));
      off += w0;
      ++usedBlocks;
    }
    if (off > size_) return bad("блок выходит за конец кучи"_cp);
  }
  if (expected != 0) {
    // Moves the reported offset to the dangling link, since bad prints off.
    off = expected;
    return bad("ссылка свободного списка за последним блоком"_cp);
  }
  return true;
}

// Gives the bytes from oldSize to the current heap end to the free list. SetHeap must already have
// set the new size, and the tail must be at least 8 bytes long to hold a free header unless the
// last free block reaches oldSize and can simply be extended.
void TMemMgr::AdoptTail(uint32_t oldSize) {
  uint32_t last = 0;
  for (uint32_t cur = Word(0); cur != 0; cur = Word(cur)) {
    CheckFreeBlock(cur);
    last = cur;
  }
  if (last != 0 && static_cast<uint64_t>(last) + Word(last + kHeapBlockSizeWord) == oldSize) {
    SetWord(last + kHeapBlockSizeWord, size_ - last);
  } else {
    SetWord(oldSize, 0);
    SetWord(oldSize + kHeapBlockSizeWord, size_ - oldSize);
    SetWord(last, oldSize);  // the head word when no block is free
  }
}

// Counts free blocks and bytes. Each block is checked on the way, so Open also uses this as a test
// of the list.
void TMemMgr::FreeSpace(uint32_t& blocks, uint32_t& bytes) const {
  blocks = bytes = 0;
  for (uint32_t cur = Word(0); cur != 0; cur = Word(cur)) {
    CheckFreeBlock(cur);
    ++blocks;
    bytes += Word(cur + kHeapBlockSizeWord);
  }
}

// ---------------------------------------------------------------------------------------------------
// TRegistryFile

TRegistryFile::TRegistryFile(std::string fileName, int32_t growthStep)
    : fileName_(std::move(fileName)),
      growthStep_(growthStep > 0 ? growthStep : kRegDefaultGrowthStep),
      heap_(std::make_unique<TMemMgr>(
          [this](uint32_t wanted, uint8_t*& base, uint32_t& size) { return GrowHeap(wanted, base, size); })) {
  // A new file is mapped at exactly one step, which has to hold the header, the head word and a
  // first free block.
  if (growthStep_ < 64) growthStep_ = 64;
}

// Installs a hook and returns the one it replaces, so that a caller can put it back.
TRegistryFormatHook SetRegistryFormatHook(TRegistryFormatHook hook) {
  std::lock_guard lock(gFormatHookLock);
  std::swap(hook, gFormatHook);
  return hook;
}

TRegistryFile::~TRegistryFile() { Close(); }

// The caller's text, including the system error, is built before Close runs and could disturb that
// error. Close also drops the claim and the turn.
bool TRegistryFile::Fail(std::string text) {
  lastError_ = std::move(text);
  Close();
  return false;
}

// Turns nest: only the outermost takes the file lock and looks for growth by another process. The
// depth rises even when the file is closed or the lock is refused, so each call needs its EndTurn.
// The entry methods below do not take a turn themselves; their caller does.
void TRegistryFile::BeginTurn() {
  if (turnDepth_++ > 0 || !region_.IsFileOpen()) return;
  // Without the lock the operation still runs, as a store of one process would.
  if (!region_.LockFile()) return;
  FollowFileSize();
}

void TRegistryFile::EndTurn() {
  // Depth 0 means that Close already ended the turn, as when Open fails before its scope exit
  // runs; there is nothing left to unlock.
  if (turnDepth_ == 0 || --turnDepth_ > 0) return;
  region_.UnlockFile();
}

// Remaps when the file has become larger than the mapping. Pointers into the old mapping must not
// be used after this; offsets stay good.
void TRegistryFile::FollowFileSize() {
  if (!region_.IsMapped()) return;
  const int64_t fileSize = region_.FileSize();
  // The other process grew the heap and joined the new tail to its free list in the file itself.
  if (fileSize <= region_.Size() || fileSize > kRegMaxFileSize) return;
  if (!region_.Map(fileSize)) return;  // the old mapping stays; every offset is checked against it
  heap_->SetHeap(region_.Data() + kRegHeaderSize, static_cast<uint32_t>(fileSize - kRegHeaderSize));
}

void TRegistryFile::Close() {
  // Reset first, so that an EndTurn still pending does nothing. The claim is dropped last, after
  // the file is closed.
  turnDepth_ = 0;
  region_.Close();
  heap_->SetHeap(nullptr, 0);
  if (claimed_) {
    std::lock_guard lock(gClaimLock);
    Claimed().erase(claimKey_);
    claimed_ = false;
  }
}

// The growth callback of the heap: maps header plus wanted rounded up to whole steps, and reports
// the new base and heap size. With a step of 4096, 5000 bytes in all become 8192. A sizeLimit_ of
// 0 or less sets no limit.
bool TRegistryFile::GrowHeap(uint32_t wanted, uint8_t*& base, uint32_t& size) {
  const uint64_t step = static_cast<uint64_t>(growthStep_);
  const uint64_t mapSize = (kRegHeaderSize + static_cast<uint64_t>(wanted) + step - 1) / step * step;
  if (mapSize > static_cast<uint64_t>(kRegMaxFileSize)) return false;
  if (sizeLimit_ > 0 && mapSize > static_cast<uint64_t>(sizeLimit_)) return false;
  if (!region_.Map(static_cast<int64_t>(mapSize))) return false;
  base = region_.Data() + kRegHeaderSize;
  size = static_cast<uint32_t>(mapSize - kRegHeaderSize);
  return true;
}

uint32_t TRegistryFile::Root() const { return region_.IsMapped() ? DecodeFixed32(region_.Data() + kRegHeaderRoot) : 0; }

// Opens or creates the file and leaves it unlocked. A damaged header, free list or root block
// fails the open; damage found deeper by CheckTree still returns true, with damage_ set to refuse
// writes.
bool TRegistryFile::Open() {
  if (IsOpen()) {
    lastError_ = kx::Format("Файл реестра \"%s\" уже открыт"_cp, {fileName_});
    return false;
  }
  lastError_.clear();
  damage_.clear();
  if (!region_.OpenFile(platform::ToOsPath(fileName_)))
    return Fail(kx::Format("Не удалось открыть файл реестра \"%s\": %s"_cp, {fileName_, platform::LastOsErrorText()}));
  {
    std::lock_guard lock(gClaimLock);
    // The key is the device and inode rather than the name, so two paths to one file count as the
    // same file.
    claimKey_ = {region_.FileDevice(), region_.FileInode()};
    if (!Claimed().insert(claimKey_).second) {
      // claimed_ stays false here, so closing this store later cannot erase the claim of the store
      // that holds the file.
      region_.Close();
      lastError_ = kx::Format("Файл реестра \"%s\" уже открыт другим хранилищем"_cp, {fileName_});
      return false;
    }
    claimed_ = true;
  }
  // Another process may be making or growing the same file: it is formatted, checked and completed in
  // this process's turn, so no process ever reads a half-made header or heap.
  if (!region_.LockFile())
    return Fail(kx::Format("Не удалось открыть файл реестра \"%s\": %s"_cp, {fileName_, platform::LastOsErrorText()}));
  // Set by hand rather than through BeginTurn, because a refused lock must fail the open and there
  // is no mapping yet to bring up to date.
  turnDepth_ = 1;
  auto endTurn = ScopeExit([this] { EndTurn(); });
  const int64_t fileSize = region_.FileSize();
  const uint64_t step = static_cast<uint64_t>(growthStep_);
  if (fileSize < 0)
    return Fail(kx::Format("Не удалось открыть файл реестра \"%s\": %s"_cp, {fileName_, platform::LastOsErrorText()}));
  if (fileSize == 0) {
    if (!region_.Map(static_cast<int64_t>(step)))
      return Fail(kx::Format("Не удалось отобразить файл реестра \"%s\": %s"_cp, {fileName_, platform::LastOsErrorText()}));
    // Runs with the file lock held and the file mapped, before the first header byte is written.
    RunRegistryFormatHook();
    uint8_t* d = region_.Data();
    std::memcpy(d + kRegHeaderMagic, kMagic, 4);
    EncodeFixed32(d + kRegHeaderVersion, kVersion);
    EncodeFixed32(d + kRegHeaderRoot, 0);
    heap_->SetHeap(d + kRegHeaderSize, static_cast<uint32_t>(step - kRegHeaderSize));
    heap_->Format();
  } else {
    // The header is checked straight from the file, so that a foreign or damaged file is not touched.
    uint8_t header[kRegHeaderSize];
    // The 12 bytes beyond the header are the least a heap can be: the 4-byte head word and one
    // 8-byte block.
    if (fileSize < static_cast<int64_t>(kRegHeaderSize) + 12 ||
        region_.ReadAt(0, header, kRegHeaderSize) != kRegHeaderSize || std::memcmp(header, kMagic, 4) != 0)
      return Fail(kx::Format("Файл \"%s\" не является файлом реестра: неверная сигнатура"_cp, {fileName_}));
    if (DecodeFixed32(header + kRegHeaderVersion) != kVersion)
      return Fail(kx::Format("Файл реестра \"%s\" имеет неподдерживаемую версию %d"_cp, {fileName_, DecodeFixed32(header + kRegHeaderVersion)}));
    if (fileSize > kRegMaxFileSize)
      return Fail(kx::Format("Файл реестра \"%s\" слишком велик"_cp, {fileName_}));
    if (!region_.Map(fileSize))
      return Fail(kx::Format("Не удалось отобразить файл реестра \"%s\": %s"_cp, {fileName_, platform::LastOsErrorText()}));
    heap_->SetHeap(region_.Data() + kRegHeaderSize, static_cast<uint32_t>(fileSize - kRegHeaderSize));
    try {
      const uint32_t head = heap_->Word(0);
      if (head != 0) {
        if (head < 4 || static_cast<uint64_t>(head) + 8 > heap_->HeapSize())
          throw ERegistryDamaged(kx::Format("Куча реестра повреждена: начало свободного списка %d вне кучи"_cp, {head}));
      }
      uint32_t freeBlocks = 0, freeBytes = 0;
      heap_->FreeSpace(freeBlocks, freeBytes);  // walks and checks the whole free list
      // A root of 0 is allowed: the root block is made at the end of Open.
      if (Root() != 0) KeyBlock(Root());
    } catch (const ERegistryDamaged& e) {
      return Fail(kx::Format("Файл реестра \"%s\" повреждён. %s"_cp, {fileName_, e.Message}));
    }
    // The whole heap and key tree are checked once here. A damaged file still opens for reading (each
    // read checks what it uses), but every write is refused, so that nothing is built on the damage.
    try {
      CheckTree();  // the heap's blocks first, then the tree
    } catch (const ERegistryDamaged& e) {
      damage_ = e.Message;
      // Leaves before the rounding and the root creation below, as both write to the heap.
      return true;
    }
    // A file written with another growth step is brought to a whole number of steps; the new bytes
    // join the heap as free space (at least 8 of them, so that they can form a block).
    uint64_t rounded = (static_cast<uint64_t>(fileSize) + step - 1) / step * step;
    // With a step of 4096, a file of 8190 bytes rounds to 8192 and gains only 2, so it goes on to
    // 12288. If the result would pass the size limit, the file keeps its length.
    if (rounded != static_cast<uint64_t>(fileSize) && rounded - static_cast<uint64_t>(fileSize) < 8) rounded += step;
    if (rounded != static_cast<uint64_t>(fileSize) && rounded <= static_cast<uint64_t>(kRegMaxFileSize)) {
      if (!region_.Map(static_cast<int64_t>(rounded)))
        return Fail(kx::Format("Не удалось отобразить файл реестра \"%s\": %s"_cp, {fileName_, platform::LastOsErrorText()}));
      heap_->SetHeap(region_.Data() + kRegHeaderSize, static_cast<uint32_t>(rounded - kRegHeaderSize));
      try {
        heap_->AdoptTail(static_cast<uint32_t>(fileSize - kRegHeaderSize));
      } catch (const ERegistryDamaged& e) {
        return Fail(kx::Format("Файл реестра \"%s\" повреждён. %s"_cp, {fileName_, e.Message}));
      }
    }
  }
  if (Root() == 0) {
    uint32_t root = 0;
    try {
      root = NewKeyBlock();
    } catch (const ERegistryDamaged& e) {
      return Fail(kx::Format("Файл реестра \"%s\" повреждён. %s"_cp, {fileName_, e.Message}));
    }
    if (root == 0) return Fail(kx::Format("Нет места для корневого ключа в файле реестра \"%s\""_cp, {fileName_}));
    // Data() is read afresh because the allocation may have moved the mapping. The root is stored
    // only once its block is zeroed, so the header never names an unprepared block.
    EncodeFixed32(region_.Data() + kRegHeaderRoot, root);
  }
  return true;
}

// Checks the heap, then walks the tree from the root and ticks off each used block it reaches.
// Since a block may be claimed once only, a loop or a shared block raises and the walk ends. Used
// blocks that nothing refers to are not reported.
void TRegistryFile::CheckTree() const {
  std::string error;
  uint32_t usedBlocks = 0;
  std::vector<uint32_t> used;
  if (!heap_->CheckHeap(nullptr, error, usedBlocks, &used))
    throw ERegistryDamaged(kx::Format("Куча реестра повреждена: %s"_cp, {error}));
  std::vector<uint8_t> owned(used.size(), 0);
  // Every offset must name the start of a used block that nothing else names yet.
  auto claim = [&](uint32_t p, std::string_view what) {
    const auto it = std::lower_bound(used.begin(), used.end(), p);
    if (it == used.end() || *it != p)
      throw ERegistryDamaged(kx::Format("Куча реестра повреждена: %s %d не является началом блока"_cp, {what, p}));
    uint8_t& mark = owned[static_cast<size_t>(it - used.begin())];
    if (mark != 0)
      throw ERegistryDamaged(
          kx::Format("Куча реестра повреждена: на блок %d ссылаются дважды (дерево ключей зациклено)"_cp, {p}));
    mark = 1;
  };
  const uint32_t root = Root();
  if (root == 0) return;
  std::vector<uint32_t> keys{root};
  while (!keys.empty()) {
    const uint32_t first = keys.back();
    keys.pop_back();
    uint32_t prev = 0;
    for (uint32_t b = first; b != 0; b = heap_->Word(b + kRegKeyNext)) {
      claim(b, "блок ключа"_cp);
      const uint32_t count = KeyBlock(b);
      if (heap_->Word(b + kRegKeyPrev) != prev)
        throw ERegistryDamaged(kx::Format("Куча реестра повреждена: неверная обратная ссылка блока ключа %d"_cp, {b}));
      for (uint32_t i = 0; i < count; ++i) {
        const uint32_t e = EntryOffset(b, i);
        const uint32_t kind = heap_->Word(e + kRegEntryKind);
        const uint32_t name = heap_->Word(e + kRegEntryName);
        const uint32_t data = heap_->Word(e + kRegEntryData);
        claim(name, "имя записи"_cp);
        NameAt(name);
        // Only a kind of exactly rkKey leads to a key block. An entry with the link flag holds
        // text, so its data is claimed like any value.
        if (kind == rkKey)
          keys.push_back(data);  // claimed with its chain
        else
          claim(data, "данные записи"_cp);
      }
      prev = b;
    }
  }
}

// Called ahead of changes to entries; raises the damage text that Open recorded, and passes when
// there is none.
void TRegistryFile::BeforeWrite() const {
  if (!damage_.empty()) throw ERegistryDamaged(damage_);
}

// An upper bound on the length of a chain: each key block takes its payload plus an 8-byte header,
// so more blocks than this cannot fit in the heap and the chain must loop.
uint32_t TRegistryFile::MaxSteps() const { return heap_->HeapSize() / (kRegKeyBlockSize + 8) + 1; }

// Checks that the offset is a used block of key block size with a count in range, and returns the
// count. Loops over entries depend on it to stay inside the block.
uint32_t TRegistryFile::KeyBlock(uint32_t block) const {
  if (heap_->UsedBlock(block) != kRegKeyBlockSize)
    throw ERegistryDamaged(kx::Format("Куча реестра повреждена: блок %d не является блоком ключа"_cp, {block}));
  const uint32_t count = heap_->Word(block + kRegKeyCount);
  if (count > kRegEntriesPerBlock)
    throw ERegistryDamaged(kx::Format("Куча реестра повреждена: в блоке ключа %d записей %d"_cp, {block, count}));
  return count;
}

uint32_t TRegistryFile::NewKeyBlock() {
  const uint32_t p = heap_->Alloc(kRegKeyBlockSize);
  // Reused heap space keeps old bytes; zeros give a count of 0 and no neighbours.
  if (p != 0) std::memset(heap_->Bytes(p, kRegKeyBlockSize), 0, kRegKeyBlockSize);
  return p;
}

// Names are stored with a trailing zero byte that the view leaves out, so an empty name takes a
// block of size 1 and size 0 is damage. The view points into the mapping and must not outlive a
// growth or the freeing of the name.
std::string_view TRegistryFile::NameAt(uint32_t nameOffset) const {
  const uint32_t size = heap_->UsedBlock(nameOffset);
  if (size == 0) throw ERegistryDamaged(kx::Format("Куча реестра повреждена: пустой блок имени %d"_cp, {nameOffset}));
  return {reinterpret_cast<const char*>(heap_->Bytes(nameOffset, size)), size - 1};
}

// Searches the key's whole chain for an exact byte match, so case matters. block and index are set
// only when the result is true.
bool TRegistryFile::FindEntry(uint32_t key, std::string_view name, uint32_t& block, uint32_t& index) const {
  uint32_t steps = 0;
  for (uint32_t b = key; b != 0; b = heap_->Word(b + kRegKeyNext)) {
    if (++steps > MaxSteps()) throw ERegistryDamaged("Куча реестра повреждена: цепочка блоков ключа зациклена"_cp);
    const uint32_t count = KeyBlock(b);
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t nameOffset = heap_->Word(EntryOffset(b, i) + kRegEntryName);
      // Entries below the count always have a name; a hole would hide every entry after it, and an
      // entry added to this key would never be found again.
      if (nameOffset == 0)
        throw ERegistryDamaged(kx::Format("Куча реестра повреждена: запись %d блока ключа %d без имени"_cp, {i, b}));
      if (NameAt(nameOffset) == name) {
        block = b;
        index = i;
        return true;
      }
    }
  }
  return false;
}

// Puts an entry in the first block of the chain with room, or in a new block at its end. It does
// not look for the same name, so callers search first. Both allocations come before any change to
// the chain, and a failed one is undone.
bool TRegistryFile::AddEntry(uint32_t key, std::string_view name, uint32_t kind, uint32_t data) {
  BeforeWrite();
  // Keeps length + 1 well inside 32 bits.
  if (name.size() >= 0x7FFFFFF0u) return false;
  uint32_t target = 0, last = 0, steps = 0;
  for (uint32_t b = key; b != 0; b = heap_->Word(b + kRegKeyNext)) {
    if (++steps > MaxSteps()) throw ERegistryDamaged("Куча реестра повреждена: цепочка блоков ключа зациклена"_cp);
    // Removals leave room in the middle of a chain, so it need not be the last block that takes
    // the entry.
    if (KeyBlock(b) < kRegEntriesPerBlock) {
      target = b;
      break;
    }
    last = b;
  }
  uint32_t newBlock = 0;
  if (target == 0) {
    newBlock = NewKeyBlock();
    if (newBlock == 0) return false;
  }
  const uint32_t length = static_cast<uint32_t>(name.size());
  const uint32_t nameOffset = heap_->Alloc(length + 1);
  if (nameOffset == 0) {
    if (newBlock != 0) heap_->Free(newBlock);
    return false;
  }
  // Fetched after the last Alloc, which may have moved the mapping.
  uint8_t* n = heap_->Bytes(nameOffset, length + 1);
  if (length != 0) std::memcpy(n, name.data(), length);
  n[length] = 0;
  if (newBlock != 0) {
    heap_->SetWord(newBlock + kRegKeyPrev, last);
    // last cannot be 0 here when key is a real block: no block had room, so the loop passed at
    // least one.
    heap_->SetWord(last + kRegKeyNext, newBlock);
    target = newBlock;
  }
  const uint32_t count = heap_->Word(target + kRegKeyCount);
  const uint32_t e = EntryOffset(target, count);
  heap_->SetWord(e + kRegEntryKind, kind);
  heap_->SetWord(e + kRegEntryName, nameOffset);
  heap_->SetWord(e + kRegEntryTag, 0);
  heap_->SetWord(e + kRegEntryData, data);
  // The count goes up last, so the entry comes into view only when its fields are filled in.
  heap_->SetWord(target + kRegKeyCount, count + 1);
  return true;
}

// Removes the entry and its name but not its data block, which remains the caller's to free.
bool TRegistryFile::RemoveEntry(uint32_t key, std::string_view name) {
  BeforeWrite();
  uint32_t b, i;
  if (!FindEntry(key, name, b, i)) return false;
  const uint32_t count = heap_->Word(b + kRegKeyCount);
  const uint32_t nameOffset = heap_->Word(EntryOffset(b, i) + kRegEntryName);
  // The first block stays even when empty, because its offset is the key's identity in the
  // parent's entry or the header. Any other block is unlinked when its last entry goes.
  const bool unlink = count == 1 && b != key;
  uint32_t prev = 0, next = 0;
  if (unlink) {
    prev = heap_->Word(b + kRegKeyPrev);
    next = heap_->Word(b + kRegKeyNext);
    if (prev == 0) throw ERegistryDamaged("Куча реестра повреждена: блок ключа без предыдущего"_cp);
    // Both neighbours are checked before the first write, so a bad link raises with the chain
    // still whole.
    KeyBlock(prev);
    if (next != 0) KeyBlock(next);
  }
  heap_->Free(nameOffset);
  uint8_t* entries = heap_->Bytes(EntryOffset(b, 0), kRegEntriesPerBlock * kRegEntrySize);
  // Closes the gap, as entries must fill the places below the count. With count 5 and i 1, entries
  // 2 to 4 move to 1 to 3 and place 4 is cleared.
  std::memmove(entries + i * kRegEntrySize, entries + (i + 1) * kRegEntrySize, (count - 1 - i) * kRegEntrySize);
  std::memset(entries + (count - 1) * kRegEntrySize, 0, kRegEntrySize);
  heap_->SetWord(b + kRegKeyCount, count - 1);
  if (unlink) {
    heap_->SetWord(prev + kRegKeyNext, next);
    if (next != 0) heap_->SetWord(next + kRegKeyPrev, prev);
    heap_->Free(b);
  }
  return true;
}

// Stores a value by writing a new block and then switching the entry to it, so the old value
// survives a failed allocation. An existing entry must have exactly the same kind, link flag
// included; otherwise nothing changes and the result is false.
bool TRegistryFile::WriteValue(uint32_t key, std::string_view name, uint32_t kind, const void* data,
                               uint32_t length) {
  BeforeWrite();
  if (kind == rkKey) return false;  // a sub-key is made by a path walk; a value never replaces one
  uint32_t b, i, oldData = 0;
  const bool found = FindEntry(key, name, b, i);
  if (found) {
    if (heap_->Word(EntryOffset(b, i) + kRegEntryKind) != kind) return false;
    oldData = heap_->Word(EntryOffset(b, i) + kRegEntryData);
    heap_->UsedBlock(oldData);
  }
  if (static_cast<uint64_t>(length) + 8 + kRegHeaderSize > static_cast<uint64_t>(kRegMaxFileSize)) return false;
  const uint32_t p = heap_->Alloc(length);
  if (p == 0) return false;
  // A zero length skips the copy, as data may then be null, which memcpy does not allow.
  if (length != 0) std::memcpy(heap_->Bytes(p, length), data, length);
  if (found) {
    // b and i are offsets and indexes rather than pointers, so they still hold after the Alloc.
    // The old block is freed only once the entry no longer names it.
    heap_->SetWord(EntryOffset(b, i) + kRegEntryData, p);
    heap_->Free(oldData);
  } else if (!AddEntry(key, name, kind, p)) {
    heap_->Free(p);
    return false;
  }
  return true;
}

bool TRegistryFile::ReadValue(uint32_t key, std::string_view name, uint32_t kind, std::string& out) const {
  uint32_t b, i;
  if (!FindEntry(key, name, b, i)) return false;
  const uint32_t word = heap_->Word(EntryOffset(b, i) + kRegEntryKind);
  // A link entry is returned whatever kind was asked for, and out then receives the link text.
  if ((word & kRegKindMask) != kind && (word & kRegLinkFlag) == 0) return false;
  const uint32_t data = heap_->Word(EntryOffset(b, i) + kRegEntryData);
  const uint32_t size = heap_->UsedBlock(data);
  out.assign(reinterpret_cast<const char*>(heap_->Bytes(data, size)), size);
  return true;
}

// Returns -1 for a missing entry and 0 for an empty value. For a sub-key it is the size of its key
// block.
int32_t TRegistryFile::DataSize(uint32_t key, std::string_view name) const {
  uint32_t b, i;
  if (!FindEntry(key, name, b, i)) return -1;
  return static_cast<int32_t>(heap_->UsedBlock(heap_->Word(EntryOffset(b, i) + kRegEntryData)));
}

bool TRegistryFile::ValueInfo(uint32_t key, std::string_view name, TRegEntryInfo& info) const {
  uint32_t b, i;
  if (!FindEntry(key, name, b, i)) return false;
  const uint32_t e = EntryOffset(b, i);
  info.Kind = heap_->Word(e + kRegEntryKind);
  info.Name = std::string(NameAt(heap_->Word(e + kRegEntryName)).substr(0, 255));
  info.Tag = heap_->Word(e + kRegEntryTag);
  return true;
}

bool TRegistryFile::SetTag(uint32_t key, std::string_view name, uint32_t tag) {
  BeforeWrite();
  uint32_t b, i;
  if (!FindEntry(key, name, b, i)) return false;
  heap_->SetWord(EntryOffset(b, i) + kRegEntryTag, tag);
  return true;
}

bool TRegistryFile::Rename(uint32_t key, std::string_view name, std::string_view newName) {
  BeforeWrite();
  uint32_t b, i, b2, i2;
  if (!FindEntry(key, name, b, i)) return false;
  // Must come before the search for newName, which would otherwise find this same entry and
  // refuse.
  if (name == newName) return true;
  if (FindEntry(key, newName, b2, i2)) return false;
  if (newName.size() >= 0x7FFFFFF0u) return false;
  const uint32_t oldName = heap_->Word(EntryOffset(b, i) + kRegEntryName);
  const uint32_t length = static_cast<uint32_t>(newName.size());
  const uint32_t p = heap_->Alloc(length + 1);
  if (p == 0) return false;
  uint8_t* n = heap_->Bytes(p, length + 1);
  if (length != 0) std::memcpy(n, newName.data(), length);
  n[length] = 0;
  // The new name is complete before the entry points to it, and the old one is freed after, so a
  // failed allocation keeps the old name.
  heap_->SetWord(EntryOffset(b, i) + kRegEntryName, p);
  heap_->Free(oldName);
  return true;
}

// Deletes an entry with everything below it. Link targets are not followed: their texts are
// collected and handed to onLink at the end.
bool TRegistryFile::DeleteEntry(uint32_t key, std::string_view name,
                                const std::function<void(const std::string&)>& onLink) {
  BeforeWrite();
  uint32_t b, i;
  if (!FindEntry(key, name, b, i)) return false;
  const uint32_t word = heap_->Word(EntryOffset(b, i) + kRegEntryKind);
  const uint32_t data = heap_->Word(EntryOffset(b, i) + kRegEntryData);
  const std::string ownName(name);  // the name may live in the mapped heap
  // Read phase: every block the entry owns (key blocks, names, data) and every link text below it.
  // Any damage met here raises before anything is written.
  std::vector<uint32_t> blocks;
  std::vector<std::string> links;
  auto value = [&](uint32_t kind, uint32_t p) {
    const uint32_t size = heap_->UsedBlock(p);
    if ((kind & kRegLinkFlag) != 0) links.emplace_back(reinterpret_cast<const char*>(heap_->Bytes(p, size)), size);
    blocks.push_back(p);
  };
  if (word == rkKey) {
    // No heap block is smaller than 8 bytes, so a list of more blocks than this must contain
    // repeats, which means a loop.
    const size_t limit = heap_->HeapSize() / 8;
    std::vector<uint32_t> keys{data};
    while (!keys.empty()) {
      const uint32_t first = keys.back();
      keys.pop_back();
      for (uint32_t sb = first; sb != 0; sb = heap_->Word(sb + kRegKeyNext)) {
        if (blocks.size() > limit) throw ERegistryDamaged("Куча реестра повреждена: дерево ключей зациклено"_cp);
        const uint32_t count = KeyBlock(sb);
        blocks.push_back(sb);
        for (uint32_t k = 0; k < count; ++k) {
          const uint32_t e = EntryOffset(sb, k);
          const uint32_t kind = heap_->Word(e + kRegEntryKind);
          const uint32_t nameOffset = heap_->Word(e + kRegEntryName);
          NameAt(nameOffset);
          blocks.push_back(nameOffset);
          if (kind == rkKey) {
            keys.push_back(heap_->Word(e + kRegEntryData));
          } else {
            value(kind, heap_->Word(e + kRegEntryData));
          }
        }
      }
    }
  } else {
    value(word, data);
  }
  // Write phase.
  if (!RemoveEntry(key, ownName)) return false;
  // The entry's own name is not in this list, because RemoveEntry has freed it already.
  if (!heap_->FreeAll(std::move(blocks)))
    throw ERegistryDamaged("Куча реестра повреждена: блок записи занят дважды"_cp);
  if (onLink)
    for (const std::string& link : links) onLink(link);
  return true;
}

// Returns one entry per call, with block, index and steps as the caller's cursor; start with the
// key's block and zeros. Removing the entry just returned moves the next one into its place,
// behind index, so the following call would skip it.
bool TRegistryFile::EnumStep(uint32_t& block, uint32_t& index, uint32_t& steps, TRegEntryInfo& info) const {
  while (block != 0) {
    if (steps > MaxSteps()) throw ERegistryDamaged("Куча реестра повреждена: цепочка блоков ключа зациклена"_cp);
    const uint32_t count = KeyBlock(block);
    if (index < count) {
      const uint32_t e = EntryOffset(block, index);
      info.Kind = heap_->Word(e + kRegEntryKind);
      info.Name = std::string(NameAt(heap_->Word(e + kRegEntryName)).substr(0, 255));
      info.Tag = heap_->Word(e + kRegEntryTag);
      ++index;
      return true;
    }
    block = heap_->Word(block + kRegKeyNext);
    index = 0;
    ++steps;
  }
  return false;
}

// Follows a backslash path from key, optionally making missing sub-keys. One leading backslash is
// dropped, a trailing one has no effect, and an empty path gives key itself. Sub-keys made before
// a later failure remain.
TRegPathWalk TRegistryFile::WalkPath(uint32_t key, std::string_view path, bool create) {
  TRegPathWalk walk;
  std::string_view p = path;
  if (!p.empty() && p.front() == '\\') p.remove_prefix(1);
  KeyBlock(key);
  uint32_t cur = key;
  size_t pos = 0;
  while (pos < p.size()) {
    const size_t slash = p.find('\\', pos);
    const size_t end = slash == std::string_view::npos ? p.size() : slash;
    const std::string component(p.substr(pos, end - pos));
    pos = slash == std::string_view::npos ? p.size() : slash + 1;
    uint32_t b, i;
    if (FindEntry(cur, component, b, i)) {
      const uint32_t word = heap_->Word(EntryOffset(b, i) + kRegEntryKind);
      const uint32_t data = heap_->Word(EntryOffset(b, i) + kRegEntryData);
      // A plain value in the path stops the walk, even with create set, rather than being
      // replaced.
      if ((word & kRegKindMask) != rkKey) return walk;
      if ((word & kRegLinkFlag) != 0) {
        const uint32_t size = heap_->UsedBlock(data);
        walk.LinkText.assign(reinterpret_cast<const char*>(heap_->Bytes(data, size)), size);
        // The caller has to resolve the link and go on from there. For A\B\C where B is a link,
        // LinkText is B's text and Rest is C.
        walk.Rest = std::string(p.substr(pos));
        walk.Result = TRegPathWalk::Link;
        return walk;
      }
      KeyBlock(data);
      cur = data;
    } else {
      if (!create) return walk;
      BeforeWrite();
      const uint32_t block = NewKeyBlock();
      if (block == 0) return walk;
      // The block is made before the entry that names it, so on failure nothing refers to it and
      // it can be freed.
      if (!AddEntry(cur, component, rkKey, block)) {
        heap_->Free(block);
        return walk;
      }
      cur = block;
    }
  }
  walk.Result = TRegPathWalk::Key;
  walk.KeyBlock = cur;
  return walk;
}

bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '\\' || c == '/' || c == ':' || c == 0) return false;
  return true;
}

}  // namespace kx
