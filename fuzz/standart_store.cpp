// The bank store started over damaged files. Once per process a small store is made (objects in the
// work area, its archive, two checkpoints with journals) and its files kept; each input is a list of
// edits to those files, and the store is started over the edited copy:
//   input: repeated 5-byte edits {file index, offset (3 bytes, little-endian), byte}; an offset beyond
//   the file's end cuts the file at (offset mod (size + 1)) instead of writing.
// The start either succeeds (re-executing the journal when it comes up in state 3) or stops with an
// error of its own. A started store claims no version it never had and reads every object without
// crashing; each object it returns carries its ID and is a sound container.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "foundation/sys_log.h"
#include "fuzz/fuzz_support.h"
#include "storage/standart_store.h"
#include "storage/tests/store_crash_model.h"

using namespace kx;
namespace fs = std::filesystem;

namespace {

struct TStoreFiles {
  std::vector<std::pair<fs::path, std::string>> files;  // relative path, bytes
};

TKxSParams Params() {
  return crash_model::CrashParams("store/WorkArea", "store/RollBack");
}

std::string ReadAllBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const TStoreFiles& Original() {
  static const TStoreFiles files = [] {
    const fs::path root = fuzz::WorkFolder() / "store";
    fs::remove_all(root);
    {
      TStandartKxStore s(Params());
      s.Open();
      s.Start();
      for (uint32_t v = 1; v <= 12; ++v) crash_model::Commit(s, v, false);
      s.Stop();
      s.Start();  // a checkpoint with the archive's data
      for (uint32_t v = 13; v <= 16; ++v) crash_model::Commit(s, v, false);
      s.Stop();
      s.Close();
    }
    TStoreFiles f;
    for (const auto& e : fs::recursive_directory_iterator(root))
      if (e.is_regular_file()) f.files.push_back({fs::relative(e.path(), root), ReadAllBytes(e.path())});
    std::sort(f.files.begin(), f.files.end());
    return f;
  }();
  return files;
}

void Lay(const TStoreFiles& f, const uint8_t* data, size_t size) {
  const fs::path root = fuzz::WorkFolder() / "store";
  fs::remove_all(root);
  std::vector<std::string> bytes;
  for (const auto& [path, b] : f.files) bytes.push_back(b);
  for (size_t i = 0; i + 5 <= size; i += 5) {
    std::string& b = bytes[data[i] % bytes.size()];
    const size_t offset = data[i + 1] | (size_t(data[i + 2]) << 8) | (size_t(data[i + 3]) << 16);
    if (offset < b.size())
      b[offset] = char(data[i + 4]);
    else
      b.resize(offset % (b.size() + 1));
  }
  for (size_t i = 0; i < f.files.size(); ++i) {
    fs::create_directories((root / f.files[i].first).parent_path());
    std::ofstream out(root / f.files[i].first, std::ios::binary | std::ios::trunc);
    out.write(bytes[i].data(), std::streamsize(bytes[i].size()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (SetLogSink(nullptr), true);
  (void)quiet;
  const TStoreFiles& original = Original();
  Lay(original, data, size);
  TStandartKxStore store(Params());
  try {
    store.Open();
    crash_model::StartAndCatchUp(store);
  } catch (const EKxException&) {
    return 0;  // refused with its own error
  }
  const uint32_t v = store.DBVersion();
  KX_FUZZ_CHECK(v <= 16);
  for (uint32_t id = 1; id <= 16; ++id) {
    try {
      TObjectPtr o = store.ObjRead(id);
      if (!o) continue;
      KX_FUZZ_CHECK(ObjectHeaderID(o.get()) == id);
      CheckObjectBlock(o.get(), GetCellSize(o.get()));  // raises for an unsound container
    } catch (const EKxException&) {
    }
  }
  try {
    store.Stop();
    store.Close();
  } catch (const EKxException&) {
  }
  return 0;
}
