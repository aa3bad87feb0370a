/*
 * Stores each object in a file of its own, at a path computed from the object's identifier, so no
 * index has to be kept. Opening a store reads the data version from the state file and takes the
 * next free identifiers from the highest file numbers on disk. Writes reach the object files at
 * once, while the data version reaches the disk when Commit calls SaveState.
 */
#include "storage/file_store.h"

#include <filesystem>

#include "foundation/file_services.h"
#include "foundation/format.h"
#include "platform/byte_order.h"
#include "platform/file_io.h"

namespace kx {

namespace {
std::string KindFolder(bool object) { return object ? "Objects" : "Lists"; }

// The highest index of the ".kxo" files under the folder (0 for none): the largest number among the
// names of nine or more digits.
uint32_t HighestIndexUnder(const std::string& folder) {
  std::error_code ec;
  const std::filesystem::path root(platform::ToOsPath(folder));
  if (!std::filesystem::is_directory(root, ec)) return 0;
  uint64_t best = 0;
  // The error-code overloads do not throw: a folder that cannot be listed ends the walk, and the
  // best number found so far is returned.
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec) || it->path().extension() != ".kxo") continue;
    const std::string stem = it->path().stem().string();
    // At most ten digits, so stoull can neither throw nor overflow before the clamp below.
    if (stem.empty() || stem.size() > 10 || stem.find_first_not_of("0123456789") != std::string::npos) continue;
    best = std::max<uint64_t>(best, std::stoull(stem));
  }
  return uint32_t(std::min<uint64_t>(best, 0xFFFFFFFF));
}
}  // namespace

TFileStore::TFileStore(std::string root) : root_(std::move(root)) {
  if (root_.empty() || (root_.back() != '\\' && root_.back() != '/')) root_ += '\\';
  if (!DirectoryExists(root_) && !ForceDirectories(root_))
    throw EInOutError(Format("Cannot create folder \"%s\"", {root_}));
  stateFile_ = root_ + "dbstate";
  if (FileExists(stateFile_)) {
    TFileStream f(stateFile_, fmOpenRead);
    DBVersion = f.ReadValue<uint32_t>();
  }
  RestoreCounters();
}

void TFileStore::RestoreCounters() {
  // With 41 the highest index found the next is 42; an empty or absent folder gives 1.
  NextIDO = HighestIndexUnder(root_ + KindFolder(true)) + 1;
  NextIDL = IndexToID(false, HighestIndexUnder(root_ + KindFolder(false)) + 1);
}

std::string TFileStore::ObjectFileName(uint32_t id) const {
  const uint32_t n = IDToIndex(id);
  // Index 70000 of an object gives Objects\000\001\273\000070000.kxo under the root.
  return Format("%s\\%.3d\\%.3d\\%.3d\\%.9d.kxo", {root_ + KindFolder(IsObjectID(id)), n >> 24, n >> 16, n >> 8, n});
}

void TFileStore::SaveState() {
  uint8_t b[4];
  EncodeFixed32(b, DBVersion);
  WriteWholeFile(stateFile_, std::string_view(reinterpret_cast<const char*>(b), 4));
}

TObjectPtr TFileStore::ReadObject(uint32_t id) {
  const std::string name = ObjectFileName(id);
  if (!FileExists(name)) throw EInOutError(Format("File not found: \"%s\"", {name}));
  return TObjectPtr(LoadObjectFromFile(name));
}

void TFileStore::WriteObject(uint32_t id, const TCell* object) {
  TCustomDataStore::WriteObject(id, object);
  SaveObjectToFile(object, ObjectFileName(id));
}

void TFileStore::DeleteObject(uint32_t id) { DeleteFile(ObjectFileName(id)); }

void TFileStore::Commit() {
  // If the base commit throws, the state file keeps the old version.
  TCustomDataStore::Commit();
  SaveState();
}

void TFileStore::Clear(IProgressSink& progress) {
  CheckCancelled(progress);
  TCustomDataStore::Clear(progress);
  if (DirectoryExists(root_)) RemoveDirEx(root_);
  progress.Step();
}

void TFileStore::CopyTo(const std::string&) { RaiseKxError(kNotImplementedLower); }
void TFileStore::CutToVersion(int64_t, IProgressSink&) { RaiseKxError(kNotImplementedLower); }

}  // namespace kx
