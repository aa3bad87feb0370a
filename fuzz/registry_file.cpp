// A damaged "kx.kxr": the input is the whole file. A file that opens is walked key by key (every entry
// read by its kind, every sub-key entered), then written to (a value added, read back, renamed and
// deleted, a path of keys made and deleted). When the heap checked whole after opening it must still
// check whole after all that: no operation may damage the file further.
#include <cstdint>
#include <set>
#include <string>

#include "foundation/registry_file.h"
#include "fuzz/fuzz_support.h"

using namespace kx;

namespace {

void Walk(TRegistryFile& f, uint32_t key, int depth, std::set<uint32_t>& visited, int& budget) {
  if (depth > 8 || !visited.insert(key).second) return;
  uint32_t block = key, index = 0;
  TRegEntryInfo info;
  while (budget-- > 0 && f.EnumStep(block, index, info)) {
    std::string out;
    const uint32_t kind = info.Kind & kRegKindMask;
    f.ReadValue(key, info.Name, kind, out);
    f.DataSize(key, info.Name);
    TRegEntryInfo again;
    if (f.ValueInfo(key, info.Name, again)) KX_FUZZ_CHECK(again.Name.size() <= 255);
    if (info.Kind == rkKey) {
      const TRegPathWalk w = f.WalkPath(key, info.Name, false);
      if (w.Result == TRegPathWalk::Key) Walk(f, w.KeyBlock, depth + 1, visited, budget);
    }
  }
}

bool HeapWhole(TRegistryFile& f) {
  std::string error;
  uint32_t used = 0;
  return f.Heap().CheckHeap(nullptr, error, used);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WorkFolder();
  fuzz::PutFile("kx.kxr", fuzz::Bytes(data, size));
  TRegistryFile f("kx.kxr", 0);
  if (!f.Open()) {
    KX_FUZZ_CHECK(!f.LastError().empty());
    return 0;
  }
  const bool whole = HeapWhole(f);
  const uint32_t root = f.Root();
  try {
    std::set<uint32_t> visited;
    int budget = 2000;
    Walk(f, root, 0, visited, budget);
  } catch (const EKxException&) {
  }
  try {
    const std::string value = "fuzz value";
    if (f.WriteValue(root, "fuzz-name", rkString, value.data(), static_cast<uint32_t>(value.size()))) {
      std::string back;
      KX_FUZZ_CHECK(f.ReadValue(root, "fuzz-name", rkString, back) && back == value);
      f.Rename(root, "fuzz-name", "fuzz-other");
      f.DeleteEntry(root, "fuzz-other", [](const std::string&) {});
    }
    const TRegPathWalk w = f.WalkPath(root, "fuzz\\a\\b", true);
    if (w.Result == TRegPathWalk::Key) {
      const int32_t n = 12345;
      f.WriteValue(w.KeyBlock, "n", rkInteger, &n, 4);
      f.DeleteEntry(root, "fuzz", [](const std::string&) {});
    }
  } catch (const EKxException&) {
  }
  if (whole) KX_FUZZ_CHECK(HeapWhole(f));
  uint32_t blocks = 0, bytes = 0;
  try {
    f.Heap().FreeSpace(blocks, bytes);
  } catch (const EKxException&) {
    KX_FUZZ_CHECK(!whole);
  }
  f.Close();
  return 0;
}
