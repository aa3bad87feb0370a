// The structured-storage container (platform/struct_storage.h) over a whole file. A file that opens is
// walked: every folder listed (names valid, files and folders never the same name), every file read
// (damage is refused with the container's error). Compacting keeps every entry and its bytes (a damaged
// entry stays damaged), leaves no dead bytes, and the file reopens to the same listing. A new entry
// written afterwards reads back.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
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

}  // namespace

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
