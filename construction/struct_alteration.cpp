#include "construction/struct_alteration.h"

#include <atomic>

#include "foundation/errors.h"
#include "foundation/sys_log.h"
#include "objmodel/declaration.h"
#include "objmodel/func_point.h"
#include "objmodel/meta_decl_keeper.h"
#include "objmodel/meta_obj.h"

namespace kx {

namespace {

std::atomic<TSysLog*> gAlterationLog{nullptr};

}  // namespace

void InitMetaStructAlterationUnit() {
  if (!gAlterationLog.load()) gAlterationLog = new TSysLog(std::string(kMetaStructAlterationLogChannel));
}

void DoneMetaStructAlterationUnit() { delete gAlterationLog.exchange(nullptr); }

void MetaStructAlterationLog(std::string_view text) {
  if (TSysLog* log = gAlterationLog.load()) log->Write(text);
}

// ---- TMetaStructAlteration ----

TMetaStructAlteration::TMetaStructAlteration(TCustomMetaDeclKeeper* keeper)
    : Keeper(keeper), FuncPoint_(std::make_unique<TFuncPnt>()) {}

TMetaStructAlteration::~TMetaStructAlteration() {
  if (Keeper) {
    try {
      WaitSaved(*Keeper);
    } catch (const std::exception& e) {
      MetaStructAlterationLog(e.what());
    }
  }
  NewSockets.clear();
  MetaRef_.reset();
  FuncPoint_.reset();
}

void TMetaStructAlteration::SetMetaRef(TMetaObjectRef* reference) {
  if (reference == MetaRef_.get()) return;
  MetaRef_.reset(reference);
}

TDeclaration* TMetaStructAlteration::GetDeclaration() const { return MetaRef_ ? MetaRef_->GetDeclaration() : nullptr; }

void TMetaStructAlteration::CheckSession() const {
  if (!IsSessionOpen()) RaiseKxError(kSessionNotOpen);
}

void TMetaStructAlteration::BeginConglomerate(int32_t cid) {
  if (ConglomerateLockDeep > 0) {
    ++ConglomerateLockDeep;
    return;
  }
  const int32_t current = cid != 0 ? cid : LastCID + 1;
  const TDeclaration* declaration = GetDeclaration();
  if (declaration && declaration->Types().GetCount() > 0 && current == 1) RaiseKxError(kNoCID);
  ConglomerateLockDeep = 1;
  CurrentCID = current;
  if (cid == 0) LastCID = current;
}

void TMetaStructAlteration::EndConglomerate() {
  if (ConglomerateLockDeep == 0) RaiseKxError(kNoConglomerateOpen);
  if (--ConglomerateLockDeep == 0) CurrentCID = 0;
}

void TMetaStructAlteration::StampCID(TDeclEntity& entity) const { entity.ChangeVersion = InConglomerate() ? CurrentCID : 0; }

void TMetaStructAlteration::InitCIDCounter() {
  const TDeclaration* declaration = GetDeclaration();
  LastCID = declaration ? declaration->GetMaxChangeVersion() : 0;
}

// ---- keeper forwarders ----

std::unique_ptr<TDeclaration> LoadDeclaration(TCustomMetaDeclKeeper& keeper) { return keeper.LoadDecl(); }

void SaveDeclaration(TCustomMetaDeclKeeper& keeper, const TDeclaration& declaration, bool wait) {
  keeper.SaveDecl(declaration, wait);
}

void ReadSavedMetaUID(TCustomMetaDeclKeeper& keeper, std::string& uid) { uid = keeper.GetStoredUID(); }

void CancelSave(TCustomMetaDeclKeeper& keeper) { keeper.CancelKeeperSave(); }

void WaitSaved(TCustomMetaDeclKeeper& keeper) { keeper.WaitKeeperSaved(); }

PCell ReadRawMetadata(TCustomMetaDeclKeeper& keeper) { return keeper.LoadContainerWhenIdle(); }

}  // namespace kx
