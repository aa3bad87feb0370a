/*
 * Turns scheme names into file paths and moves index keepers between memory and those files.
 * Existence checks, loads and saves share one path rule, so a given name means the same file in
 * all three while the folder stays unchanged.
 */
#include "designdialogs/scheme_store.h"

#include "foundation/file_services.h"

namespace kx {

namespace {

// "c:..." names a drive on the system the schemes were made on: such a name is kept as it stands.
bool HasDriveLetter(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'));
}

}  // namespace

bool TKxschemeStore::IsReadOnly(const std::string&) { return false; }

std::string TKxschemeStore::GetFolder() { return folder_; }

// The default is worked out on each call and not written to folder_, so a later SetFolder takes
// effect with the next name resolved.
std::string TKxschemeStdStore::GetFolder() {
  if (!folder_.empty()) return folder_;
  return JoinPath(GetStartDir(), kSchemeFolderName);
}

std::string TKxschemeStdStore::ResolvePath(const std::string& name) {
  if (IsRelativePath(name) && !HasDriveLetter(name)) return JoinPath(GetFolder(), name);
  return name;
}

bool TKxschemeStdStore::DoExists(const std::string& name) { return FileExists(ResolvePath(name)); }

std::unique_ptr<TCustomIndexKeeper> TKxschemeStdStore::DoNewKeeper() { return TContainerIndexKeeper::CreateNew(); }

// If reading raises, the half-filled keeper is freed here and the caller receives none.
std::unique_ptr<TCustomIndexKeeper> TKxschemeStdStore::DoLoad(const std::string& name) {
  auto keeper = TContainerIndexKeeper::CreateNew();
  keeper->LoadFromFile(ResolvePath(name));
  return keeper;
}

void TKxschemeStdStore::DoSave(const std::string& name, TCustomIndexKeeper& keeper) {
  const std::string path = ResolvePath(name);
  // The folder comes from the resolved path, so a name with a subfolder gets that subfolder made
  // too.
  const std::string folder = ExtractFilePath(path);
  if (!folder.empty() && !DirectoryExists(folder)) ForceDirectories(folder);
  keeper.SaveToFile(path);
}

}  // namespace kx
