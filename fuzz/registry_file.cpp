// A damaged "kx.kxr": the input is the whole file. Besides libFuzzer's byte changes, the mutator knows
// the layout (doc/kxr.md): it rewrites the offsets in entries, key blocks, free blocks and the header to
// point at other block starts, into the middle of values (sometimes over a false block header planted
// there), at the root key block and at their own block.
//
// A file that opens is walked key by key (every enumeration must end, by its last entry or by the
// damaged-file error, within a bound set by the file size), then changed: existing entries overwritten,
// renamed and deleted (sub-keys with all they hold), new values and keys made. After every operation
// that raised, the file must be byte for byte as before; after every one that did not, a file that
// opened whole must still check whole (heap and key tree) and reopen whole, and a damaged one must be
// unchanged (nothing is written into a damaged file).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "foundation/registry_file.h"
#include "fuzz/fuzz_support.h"
#include "platform/byte_order.h"

using namespace kx;

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

// Where the offsets of a store file are, found by a lenient walk of its blocks.
struct TLayout {
  struct TField {
    uint32_t At;     // file offset of the word
    uint32_t Owner;  // payload (or free block start) of the block that holds it
  };
  std::vector<TField> Fields;
  std::vector<uint32_t> Blocks;  // payload offsets of used blocks and starts of free blocks
  std::vector<uint32_t> Middles;  // heap offsets inside values, 8-byte room before them
  uint32_t Root = 0;
};

TLayout Scan(const uint8_t* d, size_t size) {
  TLayout l;
  if (size < 32 || std::memcmp(d, "\x03REG", 4) != 0) return l;
  const uint8_t* heap = d + 12;
  const uint64_t hs = size - 12;
  l.Root = DecodeFixed32(d + 8);
  l.Fields.push_back({8, 0});
  l.Fields.push_back({12, 0});
  uint64_t off = 4;
  uint64_t expected = DecodeFixed32(heap);
  for (int n = 0; n < 4096 && off + 8 <= hs; ++n) {
    const uint32_t w0 = DecodeFixed32(heap + off), w1 = DecodeFixed32(heap + off + 4);
    uint64_t size = 0;
    if (off == expected) {
      l.Fields.push_back({static_cast<uint32_t>(12 + off), static_cast<uint32_t>(off)});
      l.Blocks.push_back(static_cast<uint32_t>(off));
      expected = w0;
      size = w1;
    } else {
      const uint32_t p = static_cast<uint32_t>(off + 8);
      l.Blocks.push_back(p);
      if (w1 >= 16) l.Middles.push_back(p + 8 + (w1 - 16) / 2);
      if (w1 == kRegKeyBlockSize && off + 8 + kRegKeyBlockSize <= hs) {
        l.Fields.push_back({12 + p, p});
        l.Fields.push_back({12 + p + 4, p});
        const uint32_t count = std::min<uint32_t>(DecodeFixed32(heap + p + 8), kRegEntriesPerBlock);
        for (uint32_t e = 0; e < count; ++e) {
          l.Fields.push_back({12 + p + 16 + e * 16 + 4, p});
          l.Fields.push_back({12 + p + 16 + e * 16 + 12, p});
        }
      }
      size = w0;
    }
    if (size < 8) break;
    off += size;
  }
  return l;
}

// Snapshot of what a failed operation must leave alone: the file on disk (the mapping is shared).
std::string FileNow() { return fuzz::GetFile("kx.kxr"); }

bool HeapWhole(TRegistryFile& f) {
  std::string error;
  uint32_t used = 0;
  return f.Heap().CheckHeap(nullptr, error, used);
}

// Every entry of a key, by an enumeration that must end within the bound the file size sets.
std::vector<TRegEntryInfo> Entries(TRegistryFile& f, uint32_t key) {
  std::vector<TRegEntryInfo> entries;
  const uint64_t bound = uint64_t{kRegEntriesPerBlock} * (f.Heap().HeapSize() / (kRegKeyBlockSize + 8) + 2);
  uint32_t block = key, index = 0, steps = 0;
  TRegEntryInfo info;
  try {
    while (f.EnumStep(block, index, steps, info)) {
      KX_FUZZ_CHECK(entries.size() < bound);
      entries.push_back(info);
    }
  } catch (const EKxException&) {
  }
  return entries;
}

struct TRun {
  TRegistryFile& File;
  bool Whole;  // the file opened with a whole heap and key tree

  // Runs one operation and checks what it left.
  template <class F>
  void Op(F&& op) {
    const std::string before = FileNow();
    bool raised = false;
    try {
      op();
    } catch (const EKxException&) {
      raised = true;
    }
    if (raised || !Whole) {
      KX_FUZZ_CHECK(FileNow() == before);
      return;
    }
    KX_FUZZ_CHECK(HeapWhole(File));
    try {
      File.CheckTree();
    } catch (const EKxException& e) {
      std::fprintf(stderr, "%s\n", e.Message.c_str());
      fuzz::Fail("the key tree no longer checks whole");
    }
    File.Close();
    KX_FUZZ_CHECK(File.Open());
    KX_FUZZ_CHECK(File.Damage().empty());
  }
};

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
  std::minstd_rand rng(seed);
  const TLayout l = Scan(data, size);
  if (l.Fields.empty() || rng() % 3 == 0) return LLVMFuzzerMutate(data, size, maxSize);
  const int rounds = 1 + static_cast<int>(rng() % 2);
  for (int r = 0; r < rounds; ++r) {
    const TLayout::TField field = l.Fields[rng() % l.Fields.size()];
    uint32_t value = 0;
    switch (rng() % 6) {
      case 0:
      case 1: value = l.Blocks.empty() ? 0 : l.Blocks[rng() % l.Blocks.size()]; break;
      case 2: value = l.Root; break;
      case 3: value = field.Owner; break;
      case 4:
      case 5: {
        if (l.Middles.empty()) break;
        value = l.Middles[rng() % l.Middles.size()];
        if (rng() % 2 == 0 && 12 + value <= size) {
          // A false header in the value's bytes: a small block or a key block.
          const bool key = rng() % 2 == 0;
          EncodeFixed32(data + 12 + value - 8, key ? kRegKeyBlockSize + 8 : 16);
          EncodeFixed32(data + 12 + value - 4, key ? kRegKeyBlockSize : 8);
        }
        break;
      }
    }
    if (field.At + 4 <= size) EncodeFixed32(data + field.At, value);
  }
  return size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WorkFolder();
  fuzz::PutFile("kx.kxr", fuzz::Bytes(data, size));
  TRegistryFile f("kx.kxr", 0);
  if (!f.Open()) {
    KX_FUZZ_CHECK(!f.LastError().empty());
    KX_FUZZ_CHECK(FileNow() == fuzz::Bytes(data, size));
    return 0;
  }
  TRun run{f, f.Damage().empty()};
  if (run.Whole) KX_FUZZ_CHECK(HeapWhole(f));
  const uint32_t root = f.Root();

  // Reads: every key reached by a path from the root, a bounded number of them.
  std::vector<std::pair<uint32_t, TRegEntryInfo>> seen;
  std::vector<uint32_t> keys{root};
  std::set<uint32_t> visited;
  while (!keys.empty() && visited.size() < 64) {
    const uint32_t key = keys.back();
    keys.pop_back();
    if (!visited.insert(key).second) continue;
    for (const TRegEntryInfo& e : Entries(f, key)) {
      seen.emplace_back(key, e);
      run.Op([&] {
        std::string out;
        f.ReadValue(key, e.Name, e.Kind & kRegKindMask, out);
        f.DataSize(key, e.Name);
        TRegEntryInfo again;
        if (f.ValueInfo(key, e.Name, again)) KX_FUZZ_CHECK(again.Name.size() <= 255);
        if (e.Kind == rkKey) {
          const TRegPathWalk w = f.WalkPath(key, e.Name, false);
          if (w.Result == TRegPathWalk::Key) keys.push_back(w.KeyBlock);
        }
      });
    }
  }

  // Writes on entries that are there: overwrite, tag, rename.
  const std::string value = "fuzz value";
  for (size_t i = 0; i < seen.size() && i < 6; ++i) {
    const uint32_t key = seen[i].first;
    const TRegEntryInfo& e = seen[i].second;
    switch (i % 3) {
      case 0:
        run.Op([&] { f.WriteValue(key, e.Name, e.Kind, value.data(), static_cast<uint32_t>(value.size())); });
        break;
      case 1: run.Op([&] { f.Rename(key, e.Name, "fuzz-renamed"); }); break;
      default: run.Op([&] { f.SetTag(key, e.Name, 5); }); break;
    }
  }
  // New values and keys.
  run.Op([&] {
    if (f.WriteValue(root, "fuzz-name", rkString, value.data(), static_cast<uint32_t>(value.size()))) {
      std::string back;
      KX_FUZZ_CHECK(f.ReadValue(root, "fuzz-name", rkString, back) && back == value);
    }
  });
  run.Op([&] {
    const TRegPathWalk w = f.WalkPath(root, "fuzz\\a\\b", true);
    if (w.Result == TRegPathWalk::Key) {
      const int32_t n = 12345;
      f.WriteValue(w.KeyBlock, "n", rkInteger, &n, 4);
    }
  });
  run.Op([&] { f.DeleteEntry(root, "fuzz", [](const std::string&) {}); });
  // Deletes of the root's own entries last (a sub-key goes with all it holds): the other keys seen
  // may lie inside them.
  for (size_t i = 0; i < seen.size() && i < 4; ++i)
    if (seen[i].first == root)
      run.Op([&] { f.DeleteEntry(root, seen[i].second.Name, [](const std::string&) {}); });
  f.Close();
  return 0;
}
