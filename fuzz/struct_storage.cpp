// The structured-storage container (platform/struct_storage.h) over a whole file. A file that opens is
// walked: every folder listed (names valid, files and folders never the same name), every file read
// (damage is refused with the container's error). Compacting keeps every entry and its bytes (a damaged
// entry stays damaged), leaves no dead bytes, and the file reopens to the same listing. A new entry
// written afterwards reads back.
//
// The mutator knows the header slots: it sets a slot's sequence near its limits (2^64 - 1, 2^63, 0,
// either parity) with the slot's checksum made anew, so the damage passes the checksum.
#include <cstdint>
#include <random>
#include <map>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/byte_order.h"
#include "platform/struct_storage.h"

using namespace kx;
using platform::TStructuredStorage;

namespace {

struct TListing {
  std::map<std::string, std::string> files;  // path -> content, 0x01 and "damaged" when refused
  std::vector<std::string> folders;
};

void Walk(TStructuredStorage& s, const std::string& folder, TListing& out, int& budget) {
  if (--budget < 0) return;
  std::vector<std::string> files, folders;
  s.FileNames(folder, files);
  s.FolderNames(folder, folders);
  for (const std::string& f : files) {
    KX_FUZZ_CHECK(!f.empty() && f.find('\\') == std::string::npos);
    const std::string path = folder.empty() ? f : folder + "\\" + f;
    KX_FUZZ_CHECK(s.FileExists(path) && !s.FolderExists(path));
    std::string content;
    try {
      KX_FUZZ_CHECK(s.ReadFile(path, content));
    } catch (const platform::EStructStorageError&) {
      content = "\x01" "damaged";
    }
    out.files[path] = content;
  }
  for (const std::string& f : folders) {
    const std::string path = folder.empty() ? f : folder + "\\" + f;
    KX_FUZZ_CHECK(s.FolderExists(path) && !s.FileExists(path));
    out.folders.push_back(path);
    Walk(s, path, out, budget);
  }
}

TListing ListAll(TStructuredStorage& s) {
  TListing l;
  int budget = 4000;
  Walk(s, "", l, budget);
  return l;
}

uint32_t SlotCrc(const uint8_t* p, size_t n) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

}  // namespace

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
  std::minstd_rand r(seed);
  if (size < 96 || r() % 3 == 0) return LLVMFuzzerMutate(data, size, maxSize);
  static const uint64_t values[] = {~uint64_t(0), ~uint64_t(0) - 1, uint64_t(1) << 63, (uint64_t(1) << 63) + 1,
                                    (uint64_t(1) << 63) - 1, 0, 1, 2};
  const size_t slots = 1 + r() % 2;
  for (size_t n = 0; n < slots; ++n) {
    const size_t slot = r() % 2;
    uint8_t* b = data + 48 * slot;
    uint64_t v = values[r() % (sizeof values / sizeof values[0])];
    if (r() % 4 != 0) v = (v & ~uint64_t(1)) | slot;  // mostly in the slot's own parity
    if (n == 1) v = DecodeFixed64(data + 48 * (1 - slot) + 8) - 1;  // the other one just before
    EncodeFixed64(b + 8, v);
    EncodeFixed32(b + 44, SlotCrc(b, 44));
  }
  return size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name = (fuzz::WorkFolder() / "input.stg").string();
  fuzz::PutFile("input.stg", fuzz::Bytes(data, size));
  const bool looksLikeOne = TStructuredStorage::IsStructuredStorage(name);
  TStructuredStorage s;
  try {
    s.Initialize(name, platform::TStorageMode::ReadWrite);
  } catch (const platform::EStructStorageError&) {
    return 0;
  }
  KX_FUZZ_CHECK(looksLikeOne);
  const TListing before = ListAll(s);
  s.Compact();
  KX_FUZZ_CHECK(s.DeadBytes() == 0);
  const TListing compacted = ListAll(s);
  KX_FUZZ_CHECK(compacted.files == before.files);
  KX_FUZZ_CHECK(compacted.folders == before.folders);
  s.WriteFile("\\fuzz\\new entry", "written after compacting");
  s.Close();
  TStructuredStorage again;
  again.Initialize(name, platform::TStorageMode::ReadWrite);
  std::string content;
  KX_FUZZ_CHECK(again.ReadFile("fuzz/new entry", content) && content == "written after compacting");
  again.Delete("\\fuzz\\new entry");
  const TListing reopened = ListAll(again);
  for (const auto& [path, bytes] : before.files)
    if (path.rfind("fuzz\\", 0) != 0) KX_FUZZ_CHECK(reopened.files.count(path) && reopened.files.at(path) == bytes);
  return 0;
}
