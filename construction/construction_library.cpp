/*
 * Hooks metadata construction into the program's start-up and keeps commits from running ahead of
 * the metadata file. A commit passes through the installed hook, which waits for a running save,
 * compares the MetaUID in the file with that of the current declaration, and saves once more if
 * they differ. The last keeper and MetaUID found to agree are remembered under a mutex, so the
 * file is read again only after one of them changes.
 */
#include "construction/construction_library.h"

#include <memory>
#include <mutex>
#include <string>

#include "construction/constructor_params.h"
#include "construction/meta_constructor.h"
#include "construction/route_scanner.h"
#include "construction/source_scaners.h"
#include "construction/struct_alteration.h"
#include "engine/data_starter.h"
#include "engine/transaction_engine.h"
#include "foundation/errors.h"
#include "foundation/startup.h"
#include "foundation/sys_log.h"
#include "objmodel/declaration.h"
#include "objmodel/meta_decl_keeper.h"

namespace kx {

namespace {

// The keeper and the MetaUID last found in its file: later commits under the same declaration read
// nothing.
std::mutex gConfirmedSaveMutex;
const TCustomMetaDeclKeeper* gConfirmedKeeper = nullptr;
std::string gConfirmedUID;

std::string StoredUIDOf(TCustomMetaDeclKeeper& keeper) {
  std::string uid;
  keeper.GetStoredMetaUID(uid);
  return uid;
}

// The remembered keeper is a bare pointer used only for comparison, so it must not outlive its
// keeper: a later one could get the same address.
void ForgetConfirmedSave() {
  std::lock_guard lock(gConfirmedSaveMutex);
  gConfirmedKeeper = nullptr;
  gConfirmedUID.clear();
}

}  // namespace

void WaitForPendingMetadataSave() {
  TOMMetaConstructor* constructor = GetMetaConstructor();
  TCustomMetaDeclKeeper* keeper = constructor ? constructor->GetKeeper() : nullptr;
  if (!keeper) return;
  // The keeper marks itself saving before the session's end returns, so a commit that follows an
  // applied session always finds the save it must wait for.
  if (keeper->IsSaving()) keeper->WaitSaved();
  auto* own = dynamic_cast<TMetaConstructor*>(constructor);
  // The declaration is still being altered, so its MetaUID cannot be compared with the file yet.
  if (own && own->Alteration().IsSessionOpen()) return;
  const TDeclaration* declaration = constructor->CurrentDeclaration();
  if (!declaration) return;
  // Held during the retry as well, so commits arriving together cause one save and the others then
  // find the result remembered.
  std::lock_guard lock(gConfirmedSaveMutex);
  if (gConfirmedKeeper == keeper && gConfirmedUID == declaration->MetaUID) return;
  std::string stored = StoredUIDOf(*keeper);
  if (stored != declaration->MetaUID) {
    TSysLog::WriteFmtTo(kMetaConstructorLogChannel, kMetadataSaveRetried, {declaration->MetaUID, stored});
    keeper->Save(*declaration);
    keeper->WaitSaved();
    stored = StoredUIDOf(*keeper);
    // Raising here leaves the remembered pair as it was, so the next commit checks the file again.
    if (stored != declaration->MetaUID) RaiseKxErrorFmt(kMetadataNotSavedForCommit, {declaration->MetaUID, stored});
  }
  gConfirmedKeeper = keeper;
  gConfirmedUID = declaration->MetaUID;
}

namespace {

TOMMetaConstructor* MakeStarterConstructor(const TMetaConstructorStartParams& params) {
  return new TMetaConstructor(std::make_unique<TMetaConstructorParams>(params.Idvlock, params.IdvSavePosition));
}

void InstallStarterSeams() {
  SetMetaConstructorMaker(MakeStarterConstructor);
  SetCommitHook(WaitForPendingMetadataSave);
}

// The hook goes first, so that no new commit enters it and fills the remembered pair again after
// it is cleared.
void RemoveStarterSeams() {
  SetCommitHook(nullptr);
  ForgetConfirmedSave();
  SetMetaConstructorMaker(nullptr);
}

}  // namespace

void RegisterConstructionLibrary(TStartup& startup) {
  startup.Start("MetaStructAlteration", InitMetaStructAlterationUnit, DoneMetaStructAlterationUnit);
  startup.Start("MetaConstructor", InitMetaConstructorUnit, DoneMetaConstructorUnit);
  startup.Start("RouteScaner", InitRouteScanerUnit, DoneRouteScanerUnit);
  startup.Start("SourceManager", InitSourceManagerUnit, DoneSourceManagerUnit);
  startup.Start("MetaConstructorStarter", InstallStarterSeams, RemoveStarterSeams);
}

}  // namespace kx
