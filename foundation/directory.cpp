/*
 * Takes a snapshot of one folder through the platform listing and answers counts, lookups and
 * totals from it. Later changes on disk stay unseen until Refresh, which runs at construction and
 * after DeleteEntry. The path is kept as given and made absolute at each listing.
 */
#include "foundation/directory.h"

#include "foundation/errors.h"
#include "foundation/file_services.h"
#include "platform/dir.h"
#include "platform/file_io.h"

namespace kx {

TDirectory::TDirectory(std::string_view path) : path_(path) { Refresh(); }

void TDirectory::Refresh() {
  entries_.clear();
  std::vector<platform::DirEntry> list;
  if (!platform::ListFolder(platform::ToOsPath(ExpandFromStartDir(path_)), list)) return;
  entries_.reserve(list.size());
  for (auto& e : list) {
    TDirRec r;
    r.Name = std::move(e.name);
    r.Kind = e.isFolder ? 1 : 0;
    r.Attr = e.attributes;
    // Keeps the low 32 bits as a signed number: a file of 3221225472 bytes is stored as
    // -1073741824. GetStats casts back to unsigned before adding, so sizes below 4 GiB are
    // totalled correctly.
    r.Size = static_cast<int32_t>(static_cast<uint32_t>(e.size & 0xFFFFFFFF));
    r.Time = e.packedTime;
    entries_.push_back(std::move(r));
  }
}

TDirRec& TDirectory::Item(int index) {
  if (index < 1 || index > Count()) RaiseKxErrorFmt("List index out of bounds (%d)", {index});
  return entries_[static_cast<std::size_t>(index - 1)];
}

int TDirectory::FileCount() const {
  int n = 0;
  for (const auto& e : entries_) n += e.Kind == 0;
  return n;
}

int TDirectory::FolderCount() const {
  int n = 0;
  for (const auto& e : entries_) n += e.Kind == 1;
  return n;
}

TDirRec* TDirectory::GetFile(int n) {
  if (n < 1) return nullptr;
  // The short circuit lowers n at files only, so n = 2 in the order folder, file, file stops at
  // the third entry.
  for (auto& e : entries_)
    if (e.Kind == 0 && --n == 0) return &e;
  return nullptr;
}

TDirRec* TDirectory::LastFolder() {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
    if (it->Kind == 1) return &*it;
  return nullptr;
}

void TDirectory::DeleteEntry(int index) {
  // The path is built first because Refresh clears the entries, which also ends every reference
  // got from Item, GetFile or LastFolder.
  const std::string path = JoinPath(path_, Item(index).Name);
  RemoveFileOrDir(path);
  Refresh();
}

std::unique_ptr<TDirectory> TDirectory::SubDirectory(std::string_view name, bool create) {
  const std::string path = JoinPath(path_, name);
  if (create && !ForceDirectories(path)) RaiseKxError("not ForceDirectories");
  return std::make_unique<TDirectory>(path);
}

TFolderStats TDirectory::GetStats() const {
  TFolderStats s;
  for (const auto& e : entries_) {
    switch (e.Kind) {
      case 0:
        ++s.FileCount;
        s.FilesSize += static_cast<uint32_t>(e.Size);
        break;
      case 1:
        ++s.FolderCount;
        s.FoldersSize += static_cast<uint32_t>(e.Size);
        break;
      default: RaiseCaseOutOfRange("Rec[i].Kind");
    }
  }
  return s;
}

TFolderStats GetFolderStats(std::string_view folder) { return TDirectory(folder).GetStats(); }

}  // namespace kx
