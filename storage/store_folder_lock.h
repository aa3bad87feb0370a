#pragma once
// One service per store folder: the service that opens a store holds an exclusive flock on the file
// "Store.lock" in the store's folder from its start to its stop. The lock belongs to the open handle,
// so a second opener is refused whether it runs in this process or another, and the kernel drops it
// when the process dies: a crash never leaves the folder locked. A read-only opener takes a shared
// lock, so it may sit beside other readers but never beside a writer.
//
// The folder is checked before anything of the store is read or written: a folder that cannot be
// created, a read-only folder (for a writer) and a folder held by another service are refused with
// an error naming the folder.
#include <string>
#include <string_view>

#include "platform/codepage.h"

namespace kx {

inline constexpr std::string_view kStoreLockFileName = "Store.lock";
inline constexpr std::string_view kStoreFolderBusy = "Папка хранилища уже занята другим сервисом: %s"_cp;
inline constexpr std::string_view kStoreFolderReadOnly = "Папка хранилища доступна только для чтения: %s"_cp;
inline constexpr std::string_view kStoreFolderNotCreated = "Не удалось создать папку хранилища %s: %s"_cp;

class TStoreFolderLock {
 public:
  TStoreFolderLock() = default;
  ~TStoreFolderLock() { Release(); }
  TStoreFolderLock(const TStoreFolderLock&) = delete;
  TStoreFolderLock& operator=(const TStoreFolderLock&) = delete;

  // Takes the folder (a held one is released first). A writer creates the folder when missing and
  // needs it writable; a reader of a folder it cannot write goes unlocked when no lock file is there.
  void Acquire(const std::string& folder, bool writable);
  void Release();
  bool Held() const { return fd_ >= 0; }
  const std::string& Folder() const { return folder_; }

 private:
  int fd_ = -1;
  std::string folder_;
};

}  // namespace kx
