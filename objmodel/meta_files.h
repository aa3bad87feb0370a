#pragma once
// TFileMetaDeclKeeper: keeps a declaration in a metadata file ("MetaServer.xml", "MetaClient.xml",
// "MetaLocal.xml", "MetaAuto.xml" in the metadata folder): the compact object container of the
// declaration keeper layout (objmodel/decl_keeper.h), whatever the extension says. Saving runs on the
// keeper's background thread, TMetaSaveThread, which writes the declaration under the global metadata
// lock and then replaces the file whole (foundation/file_services.h: a crash leaves the old file or
// the new one, never a mix). A new modification session cancels a running save.
//
// Concurrency: callers use the keeper from one thread (the user-interface thread). IdleEvent is the
// handshake with the save thread: every operation that touches the file waits for it first. The save
// thread only reads the declaration, and only while it holds the global metadata lock; the caller must
// keep the declaration alive until the save has ended (WaitSaved, or the next operation).
//
// Failures: a failed background save is logged; the file is left as it was and the thread serves later
// saves. A stored file whose MetaUID cannot be read counts as different, so a save replaces it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "objmodel/decl_keeper.h"
#include "objmodel/meta_decl_keeper.h"
#include "platform/event.h"
#include "platform/named_thread.h"

namespace kx {

inline constexpr std::string_view kMetaFilesLogChannel = "omMetaFiles";
inline constexpr std::string_view kIdleWaitCaseText = "NoWorkState.WaitFor(INFINITE)";
inline constexpr std::string_view kWorkWaitCaseText = "MSA.MetaSaveEvent.WaitFor(INFINITE)";

class TMetaSaveThread : public platform::TNamedThread {
 public:
  // Starts at once, one step below normal priority.
  TMetaSaveThread();
  // Stops the thread (after a running save) and joins it.
  ~TMetaSaveThread() override;

  // Hands the declaration (not owned) and the file name over and starts a save; returns at once.
  void StartSave(const TDeclaration& declaration, const std::string& fileName);
  // Waits until idle, then lets the loop end.
  void StopThread();
  // Asks a running save to stop and waits until idle.
  void CancelThreadSave();
  // Waits until no save runs; a failed wait raises CaseOutOfRange "NoWorkState.WaitFor(INFINITE)".
  void WaitIdle();

  bool IsBusy() const { return Busy.load(); }
  // A save is handed over and not yet ended: set by StartSave, cleared by the thread; read from any
  // thread (the save indicator reads it on the user-interface thread).
  bool IsSavePending() const { return Busy.load(std::memory_order_acquire); }
  TomDeclarationKeeper& Keeper() { return Keeper_; }
  // Saves that reached the file (for tests and diagnostics).
  int32_t FilesWritten() const { return FilesWritten_.load(); }

  std::atomic<bool> Stop{false};
  std::atomic<bool> Busy{false};

 protected:
  void Execute() override;

 private:
  void SaveOnce();
  // The MetaUID stored in the file, or false when there is no file or it cannot be read.
  bool ReadStoredUID(const std::string& fileName, std::string& uid);

  TomDeclarationKeeper Keeper_;
  const TDeclaration* Declaration_ = nullptr;
  std::string FileName_;
  std::mutex handOver_;  // guards Declaration_ and FileName_ while they are handed over
  platform::TEvent IdleEvent_{true, true};
  platform::TEvent WorkEvent_{false, false};
  std::atomic<int32_t> FilesWritten_{0};
};

class TFileMetaDeclKeeper : public TCustomMetaDeclKeeper {
 public:
  explicit TFileMetaDeclKeeper(std::string fileName = {});
  ~TFileMetaDeclKeeper() override;

  // A new declaration from the file (after a running save); a missing file raises
  // "Переданы пустые метаданные".
  std::unique_ptr<TDeclaration> Load() override;
  // Cancels a running save, waits, and starts saving the declaration; returns at once.
  void Save(const TDeclaration& declaration) override;
  // Empty when there is no file.
  void GetStoredMetaUID(std::string& uid) override;
  void CancelSave() override;
  bool IsSaving() override;
  void WaitSaved() override;
  bool Exists() override;
  // Writes a compact copy of the container (taken over) at once, on the calling thread.
  void SaveContainer(PCell container) override;
  PCell LoadContainer() override;

  void SetFileName(const std::string& fileName) { FileName_ = fileName; }
  const std::string& GetFileName() const { return FileName_; }
  TMetaSaveThread& Thread() { return *Thread_; }

  // The container of the file (none when there is none), read through a temporary keeper.
  static PCell LoadContainerFromFile(const std::string& fileName);
  // Saves through a temporary keeper and waits until the save has ended.
  static void SaveDeclarationToFile(const TDeclaration& declaration, const std::string& fileName);

 private:
  std::string FileName_;
  std::unique_ptr<TMetaSaveThread> Thread_;
};

const class TSysLog& MetaFilesLog();

}  // namespace kx
