#pragma once
// The registry store file "kx.kxr": a 12-byte header and a heap of blocks, mapped whole into memory.
// Keys are chains of key blocks of 15 entries; an entry is a sub-key, a buffer, a string, an integer or
// a link to another store file. Everything in the file refers to everything else by heap offsets, never
// by addresses, because the mapping moves when the file grows. The layout is written down in doc/kxr.md.
//
// TMemMgr is the first-fit heap allocator; TRegistryFile is one open store file with the operations on
// keys (addressed by the payload offset of their first key block). Neither is safe for use by several
// threads at once: foundation/registry.h serialises every access under one lock, and between processes
// each operation runs in its turn on the file (BeginTurn).
//
// Nothing read from the file is trusted: every offset and size is checked against the heap before it is
// used, and a check that fails raises ERegistryDamaged (an EKxException) before anything is written, so a
// damaged file is never damaged further by an operation.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/errors.h"
#include "platform/mapped_region.h"

namespace kx {

// A store file whose heap does not hold together (an offset outside the file, a broken block header).
class ERegistryDamaged : public EKxException {
 public:
  explicit ERegistryDamaged(std::string_view message) : EKxException(std::string(message)) {}
};

// Entry kinds (bits 0-23 of the kind word) and the link flag (bit 24).
inline constexpr uint32_t rkBuffer = 1;
inline constexpr uint32_t rkString = 2;
inline constexpr uint32_t rkInteger = 3;
inline constexpr uint32_t rkKey = 4;
inline constexpr uint32_t kRegLinkFlag = 0x01000000;
inline constexpr uint32_t kRegKindMask = 0x00FFFFFF;
inline constexpr uint32_t kRegLinkKind = kRegLinkFlag | rkKey;

inline constexpr uint32_t kRegHeaderSize = 12;        // magic, version, root
inline constexpr uint32_t kRegKeyBlockSize = 272;     // requested size of a key block
inline constexpr uint32_t kRegEntriesPerBlock = 15;
inline constexpr uint32_t kRegEntrySize = 16;
inline constexpr uint32_t kRegKeyHeaderSize = 16;     // previous, next, count, reserved

// The file header's fields.
inline constexpr uint32_t kRegHeaderMagic = 0;    // 4 bytes: 3 'R' 'E' 'G'
inline constexpr uint32_t kRegHeaderVersion = 4;
inline constexpr uint32_t kRegHeaderRoot = 8;     // heap offset of the root key's first block
// A key block's header fields (in front of its entries).
inline constexpr uint32_t kRegKeyPrev = 0;
inline constexpr uint32_t kRegKeyNext = 4;
inline constexpr uint32_t kRegKeyCount = 8;
// An entry's fields.
inline constexpr uint32_t kRegEntryKind = 0;
inline constexpr uint32_t kRegEntryName = 4;
inline constexpr uint32_t kRegEntryTag = 8;
inline constexpr uint32_t kRegEntryData = 12;
// A heap block's header: a used block holds its block size and requested size, a free block the
// offset of the next free block and its size.
inline constexpr uint32_t kHeapBlockHeaderSize = 8;
inline constexpr uint32_t kHeapBlockFirstWord = 0;    // used: block size; free: next free block
inline constexpr uint32_t kHeapBlockSizeWord = 4;     // used: requested size; free: block size
inline constexpr int32_t kRegDefaultGrowthStep = 10240;
inline constexpr int64_t kRegMaxFileSize = 0x7FFFFFFF;

// The first-fit heap over memory it does not own (the mapped file behind the 12-byte header).
// Offsets count from the heap's start; a used block is named by its payload offset (block start + 8).
class TMemMgr {
 public:
  // Asked for a heap of at least `wanted` bytes: makes room and tells the new base and size, or
  // returns false and changes nothing.
  using TGrowHeap = std::function<bool(uint32_t wanted, uint8_t*& base, uint32_t& size)>;

  explicit TMemMgr(TGrowHeap grow) : grow_(std::move(grow)) {}
  void SetHeap(uint8_t* base, uint32_t size) { base_ = base; size_ = size; }
  uint32_t HeapSize() const { return size_; }

  // Writes an empty heap over the whole region: the head word and one free block.
  void Format();
  // Payload offset of a new used block of n bytes, or 0 when the heap cannot grow.
  uint32_t Alloc(uint32_t n);
  // False (and nothing changed) when p does not name a consistent used block.
  bool Free(uint32_t p);
  // The requested size kept in the header of the used block at p (checked).
  uint32_t GetRequestedSize(uint32_t p) const;

  // Checked access to the heap; an access outside it raises ERegistryDamaged.
  uint32_t Word(uint32_t off) const;
  void SetWord(uint32_t off, uint32_t value);
  uint8_t* Bytes(uint32_t off, uint32_t count) const;
  // Checks that p names a used block whose header holds together; returns its requested size.
  uint32_t UsedBlock(uint32_t p) const;

  // Walks the blocks from the start and verifies each header and the free links; on failure the text
  // says which block is bad. progress gets (position, 1000) before each step. usedPayloads, when given,
  // receives the payload offset of every used block in ascending order.
  bool CheckHeap(const std::function<void(int, int)>& progress, std::string& error, uint32_t& usedBlocks,
                 std::vector<uint32_t>* usedPayloads = nullptr) const;
  // Frees several used blocks in one pass over the free list. Every block is checked first (a used
  // block, named once, overlapping no free block); false and nothing changed when one is not.
  bool FreeAll(std::vector<uint32_t> payloads);
  // After the heap was set to a larger size: the bytes from oldSize to the end join the last free block
  // when it reaches oldSize, or become a new free block (the tail must hold at least 8 bytes).
  void AdoptTail(uint32_t oldSize);
  // Free blocks and their bytes, from the free list.
  void FreeSpace(uint32_t& blocks, uint32_t& bytes) const;

 private:
  void CheckFreeBlock(uint32_t f) const;
  [[noreturn]] void Damaged(std::string_view what, uint32_t off) const;

  TGrowHeap grow_;
  uint8_t* base_ = nullptr;
  uint32_t size_ = 0;
};

// Kind word, name (at most 255 characters) and tag of an entry.
struct TRegEntryInfo {
  uint32_t Kind = 0;
  std::string Name;
  uint32_t Tag = 0;
};

// What a path walk found: the key reached, or a link entry on the way (the rest of the path continues in
// the store the link names), or nothing.
struct TRegPathWalk {
  enum { Failed, Key, Link } Result = Failed;
  uint32_t KeyBlock = 0;
  std::string LinkText;
  std::string Rest;
};

// One open store file.
class TRegistryFile {
 public:
  TRegistryFile(std::string fileName, int32_t growthStep);
  ~TRegistryFile();
  TRegistryFile(const TRegistryFile&) = delete;
  TRegistryFile& operator=(const TRegistryFile&) = delete;

  // Opens (creating and formatting an empty or missing file), checks the header and the heap's anchors,
  // allocates the root key when missing. On failure the file is left as it was and LastError says why.
  bool Open();
  void Close();
  bool IsOpen() const { return region_.IsMapped(); }
  bool Flush() { return region_.Flush(); }
  const std::string& FileName() const { return fileName_; }
  const std::string& LastError() const { return lastError_; }
  // Empty when the heap and the key tree checked whole at opening; otherwise the first fault found.
  // Such a file is open for reading only.
  const std::string& Damage() const { return damage_; }
  uint32_t Root() const;
  int64_t MappedSize() const { return region_.Size(); }
  TMemMgr& Heap() { return *heap_; }
  // Refuses any growth past this file size (0: no limit of our own); for failure tests.
  void SetSizeLimit(int64_t bytes) { sizeLimit_ = bytes; }

  // Entry lookup in a key: block and index of the entry, false when absent.
  bool FindEntry(uint32_t key, std::string_view name, uint32_t& block, uint32_t& index) const;
  // Adds an entry (no entry of that name may exist); false when the heap cannot grow.
  bool AddEntry(uint32_t key, std::string_view name, uint32_t kind, uint32_t data);
  // Removes an entry and its name (not its data); empties and frees a key block other than the first.
  bool RemoveEntry(uint32_t key, std::string_view name);

  // Writes a value of a kind word (not rkKey: sub-keys are made by WalkPath); fails when the name holds
  // another kind or the heap cannot grow.
  bool WriteValue(uint32_t key, std::string_view name, uint32_t kind, const void* data, uint32_t length);
  // Reads a value of a kind (any kind for a link entry) into out.
  bool ReadValue(uint32_t key, std::string_view name, uint32_t kind, std::string& out) const;
  // Requested size of the entry's data block; -1 when absent.
  int32_t DataSize(uint32_t key, std::string_view name) const;
  bool ValueInfo(uint32_t key, std::string_view name, TRegEntryInfo& info) const;
  bool SetTag(uint32_t key, std::string_view name, uint32_t tag);
  bool Rename(uint32_t key, std::string_view name, std::string_view newName);
  // Deletes an entry, a sub-key with everything in it; onLink is told the text of every link entry
  // deleted on the way.
  bool DeleteEntry(uint32_t key, std::string_view name, const std::function<void(const std::string&)>& onLink);

  // Enumeration: a position (block, index, steps) starts at (key, 0, 0); each step yields the entry there
  // and advances, passing over empty blocks. False at the end. steps counts the key blocks passed over
  // the whole enumeration, so a chain that loops ends it with ERegistryDamaged.
  bool EnumStep(uint32_t& block, uint32_t& index, uint32_t& steps, TRegEntryInfo& info) const;

  // Opens a path of keys below a key (see doc/kxr.md for the path rules).
  TRegPathWalk WalkPath(uint32_t key, std::string_view path, bool create);

  // Sets the file's last-write time after a change.
  void Touch() { region_.TouchWriteTime(); }

  // Several processes may map one file (programs started together in one working folder): each works
  // on it only in its turn. BeginTurn waits until no other process has its turn, then maps the file
  // again when another process grew it; EndTurn gives the turn back. Turns nest; Open takes its own.
  void BeginTurn();
  void EndTurn();

  // Checks the whole key tree against the heap: every key block, name and data offset names the start
  // of a used block of the right kind that nothing else names, and every key chain links back and
  // forth; raises ERegistryDamaged naming the first fault. Cost and memory grow with the file size.
  void CheckTree() const;

 private:
  bool GrowHeap(uint32_t wanted, uint8_t*& base, uint32_t& size);
  uint32_t KeyBlock(uint32_t block) const;  // checks a key block; returns its count
  uint32_t NewKeyBlock();
  std::string_view NameAt(uint32_t nameOffset) const;
  uint32_t EntryOffset(uint32_t block, uint32_t index) const {
    return block + kRegKeyHeaderSize + index * kRegEntrySize;
  }
  uint32_t MaxSteps() const;
  // Raises ERegistryDamaged when the checks at opening found damage: the store's own operations keep a
  // whole heap and tree whole, and nothing is written into a damaged one.
  void BeforeWrite() const;
  bool Fail(std::string text);
  // Maps the whole file when another process made it longer than the mapping.
  void FollowFileSize();

  std::string fileName_;
  int32_t growthStep_;
  int64_t sizeLimit_ = 0;
  platform::MappedRegion region_;
  std::unique_ptr<TMemMgr> heap_;
  std::string lastError_;
  bool claimed_ = false;
  std::string damage_;  // why the heap or the tree checked at opening does not hold together
  std::pair<uint64_t, uint64_t> claimKey_{0, 0};
  int turnDepth_ = 0;
};

// A turn on a registry file (none: nothing) for the scope.
class TRegistryTurn {
 public:
  explicit TRegistryTurn(TRegistryFile* file) : file_(file) {
    if (file_) file_->BeginTurn();
  }
  ~TRegistryTurn() {
    if (file_) file_->EndTurn();
  }
  TRegistryTurn(const TRegistryTurn&) = delete;
  TRegistryTurn& operator=(const TRegistryTurn&) = delete;

 private:
  TRegistryFile* file_;
};

// Called while a new store file is made, after the file has its size and before its header is written
// (none: nothing); gives back the hook it replaces. A test seam: it widens the moment in which another
// process opening the same file must wait rather than read a file not yet made.
using TRegistryFormatHook = std::function<void()>;
TRegistryFormatHook SetRegistryFormatHook(TRegistryFormatHook hook);

// True for a plain file name: not empty, no folder separators, no drive, not "." or "..".
bool IsPlainFileName(std::string_view name);

}  // namespace kx
