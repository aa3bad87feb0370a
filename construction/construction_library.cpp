#include "construction/construction_library.h"

#include <memory>

#include "construction/constructor_params.h"
#include "construction/meta_constructor.h"
#include "construction/route_scanner.h"
#include "construction/source_scaners.h"
#include "construction/struct_alteration.h"
#include "engine/data_starter.h"
#include "engine/transaction_engine.h"
#include "foundation/startup.h"
#include "objmodel/meta_decl_keeper.h"

namespace kx {

void WaitForPendingMetadataSave() {
  TOMMetaConstructor* constructor = GetMetaConstructor();
  TCustomMetaDeclKeeper* keeper = constructor ? constructor->GetKeeper() : nullptr;
  // The keeper marks itself saving before the session's end returns, so a commit that follows an
  // applied session always finds the save it must wait for.
  if (keeper && keeper->IsSaving()) keeper->WaitSaved();
}

namespace {

TOMMetaConstructor* MakeStarterConstructor(const TMetaConstructorStartParams& params) {
  return new TMetaConstructor(std::make_unique<TMetaConstructorParams>(params.Idvlock, params.IdvSavePosition));
}

void InstallStarterSeams() {
  SetMetaConstructorMaker(MakeStarterConstructor);
  SetCommitHook(WaitForPendingMetadataSave);
}

void RemoveStarterSeams() {
  SetCommitHook(nullptr);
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
