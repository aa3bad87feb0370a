/*
 * Keeps a declaration in a file and saves it on a background thread. The calling thread hands over
 * a declaration and a file name, marks the save busy and wakes the thread, which writes the
 * declaration into an in-memory container and then stores that in the file. The idle event joins
 * the two sides: loading, saving and cancelling wait for it, because both threads share one
 * declaration reader and writer. Cancelling is cooperative and always ends with an idle thread.
 */
#include "objmodel/meta_files.h"

#include "foundation/errors.h"
#include "foundation/file_services.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "foundation/sys_log.h"
#include "objmodel/declaration.h"

namespace kx {

const TSysLog& MetaFilesLog() {
  static const TSysLog log{std::string(kMetaFilesLogChannel)};
  return log;
}

namespace {

// The declaration read from a container (not owned) with the keeper's params.
std::unique_ptr<TDeclaration> ReadContainer(TomDeclarationKeeper& reader, PCell container) {
  TContainerIndexKeeper keeper(std::make_unique<TObjMaker>(container, false));
  return reader.Read(keeper);
}

}  // namespace

// ---- TMetaSaveThread ----

TMetaSaveThread::TMetaSaveThread() : platform::TNamedThread("MetaSave") {
  SetPriority(platform::TThreadPriority::Lower);
  Start();
}

TMetaSaveThread::~TMetaSaveThread() {
  // An exception leaving a destructor would end the program, so a failed wait is logged. Terminate
  // and the second wake-up then end the loop even if StopThread did not get as far as setting
  // Stop.
  try {
    StopThread();
  } catch (const std::exception& e) {
    MetaFilesLog().Write(e.what());
  }
  Terminate();
  WorkEvent_.SetEvent();
  WaitFor();
}

void TMetaSaveThread::WaitIdle() {
  // The wait must leave the signal set: Save waits twice in a row, once while cancelling and once
  // in StartSave.
  if (!IdleEvent_.WaitFor(platform::TEvent::kInfinite)) RaiseCaseOutOfRange(kIdleWaitCaseText);
}

void TMetaSaveThread::StartSave(const TDeclaration& declaration, const std::string& fileName) {
  // CancelThreadSave leaves the flag set; without this reset the new save would give up before
  // reaching the file.
  Keeper_.Cancel = false;
  WaitIdle();
  {
    std::lock_guard lock(handOver_);
    Declaration_ = &declaration;
    FileName_ = fileName;
  }
  // Busy and the reset come before the thread is woken: a save that ends at once must not find its
  // idle signal undone afterwards (a following WaitSaved would then wait for ever).
  Busy = true;
  IdleEvent_.ResetEvent();
  WorkEvent_.SetEvent();
}

void TMetaSaveThread::StopThread() {
  WaitIdle();
  // Set before the wake-up, so that the thread sees it on waking and leaves the loop instead of
  // saving again.
  Stop = true;
  WorkEvent_.SetEvent();
}

void TMetaSaveThread::CancelThreadSave() {
  Keeper_.Cancel = true;
  WaitIdle();
}

void TMetaSaveThread::Execute() {
  for (;;) {
    if (!WorkEvent_.WaitFor(platform::TEvent::kInfinite)) RaiseCaseOutOfRange(kWorkWaitCaseText);
    WorkEvent_.ResetEvent();
    if (Terminated() || Stop) break;
    try {
      SaveOnce();
    } catch (const std::exception& e) {
      MetaFilesLog().WriteFmt("Ошибка сохранения метаданных в %s: %s"_cp, {FileName_, e.what()});
    }
    // Busy is cleared before idle is signalled. In the opposite order a waiting StartSave could
    // set Busy for the next save and have it cleared here.
    Busy = false;
    IdleEvent_.SetEvent();
  }
  // Leaves the idle signal set after the loop ends, so that a later WaitIdle does not block on a
  // finished thread.
  Busy = false;
  IdleEvent_.SetEvent();
}

bool TMetaSaveThread::ReadStoredUID(const std::string& fileName, std::string& uid) {
  if (!FileExists(fileName)) return false;
  try {
    TCellPtr container(LoadObjectFromFile(fileName));
    TContainerIndexKeeper keeper(std::make_unique<TObjMaker>(container.get(), false));
    uid = TomDeclarationKeeper::ReadMetaUID(keeper);
    return true;
  } catch (const std::exception& e) {
    MetaFilesLog().WriteFmt("Файл метаданных %s не читается (%s); он будет заменен"_cp, {fileName, e.what()});
    return false;
  }
}

void TMetaSaveThread::SaveOnce() {
  const TDeclaration* declaration = nullptr;
  std::string fileName;
  {
    std::lock_guard lock(handOver_);
    declaration = Declaration_;
    fileName = FileName_;
  }
  if (!declaration) return;
  auto keeper = TContainerIndexKeeper::CreateNew();
  // A file that holds this state already is left alone. A missing or unreadable file is replaced.
  std::string stored;
  if (ReadStoredUID(fileName, stored)) {
    // The lock covers just the comparison here and the in-memory write below; the file itself is
    // read and written outside it.
    std::lock_guard lock(GlobalMetadataLock());
    if (stored == declaration->MetaUID) return;
  }
  {
    std::lock_guard lock(GlobalMetadataLock());
    Keeper_.Write(*declaration, *keeper);
  }
  // Last point at which a cancel takes effect. The file is still untouched here; once storing
  // begins, the canceller waits for it to finish.
  if (Keeper_.Cancel) return;
  TCellPtr container(keeper->ExtractObject());
  SaveObjectToFile(container.get(), fileName);
  ++FilesWritten_;
}

// ---- TFileMetaDeclKeeper ----

TFileMetaDeclKeeper::TFileMetaDeclKeeper(std::string fileName)
    : FileName_(std::move(fileName)), Thread_(std::make_unique<TMetaSaveThread>()) {}

// Destroying the keeper does not cancel: a running save is allowed to end before the thread is
// joined.
TFileMetaDeclKeeper::~TFileMetaDeclKeeper() { Thread_.reset(); }

std::unique_ptr<TDeclaration> TFileMetaDeclKeeper::Load() {
  // Besides the file, the wait protects the thread's declaration keeper, which is used for reading
  // below and for writing during a save.
  Thread_->WaitIdle();
  TCellPtr container(FileExists(FileName_) ? LoadObjectFromFile(FileName_) : nullptr);
  return ReadContainer(Thread_->Keeper(), container.get());
}

void TFileMetaDeclKeeper::Save(const TDeclaration& declaration) {
  CancelSave();
  Thread_->StartSave(declaration, FileName_);
}

void TFileMetaDeclKeeper::GetStoredMetaUID(std::string& uid) {
  Thread_->WaitIdle();
  uid.clear();
  if (!FileExists(FileName_)) return;
  // Unlike the check before a save, an exception while reading the file goes on to the caller.
  TCellPtr container(LoadObjectFromFile(FileName_));
  TContainerIndexKeeper keeper(std::make_unique<TObjMaker>(container.get(), false));
  uid = TomDeclarationKeeper::ReadMetaUID(keeper);
}

void TFileMetaDeclKeeper::CancelSave() { Thread_->CancelThreadSave(); }

bool TFileMetaDeclKeeper::IsSaving() { return Thread_->IsSavePending(); }

void TFileMetaDeclKeeper::WaitSaved() { Thread_->WaitIdle(); }

bool TFileMetaDeclKeeper::Exists() { return FileExists(FileName_); }

void TFileMetaDeclKeeper::SaveContainer(PCell container) {
  // Taken over first, so the container is freed even when cancelling or writing raises.
  TCellPtr owned(container);
  CancelSave();
  SaveObjectToFile(owned.get(), FileName_);  // compacts a copy; replaces the file whole
}

PCell TFileMetaDeclKeeper::LoadContainer() {
  Thread_->WaitIdle();
  return FileExists(FileName_) ? LoadObjectFromFile(FileName_) : nullptr;
}

PCell TFileMetaDeclKeeper::LoadContainerFromFile(const std::string& fileName) {
  TFileMetaDeclKeeper keeper(fileName);
  keeper.WaitSaved();
  return keeper.LoadContainer();
}

void TFileMetaDeclKeeper::SaveDeclarationToFile(const TDeclaration& declaration, const std::string& fileName) {
  TFileMetaDeclKeeper keeper(fileName);
  keeper.Save(declaration);
  // A save that fails on the thread is logged there, so a normal return does not prove that the
  // file was written.
  keeper.WaitSaved();
}

}  // namespace kx
