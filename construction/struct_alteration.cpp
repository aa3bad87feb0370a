/*
 * Runs the modification bookkeeping of the metadata constructor: conglomerate numbering,
 * copy-on-write of inherited attributes, and growth of attribute maps down the type tree.
 * BeginConglomerate picks the CID that StampCID then writes into entities until the outermost
 * EndConglomerate. InitCIDCounter has to run once a declaration is available, because automatic
 * numbers continue from LastCID. Descendants share the attribute object of their ancestor, so
 * giving a type its own copy also means repointing the types below it.
 */
#include "construction/struct_alteration.h"

#include <atomic>
#include <set>

#include "construction/props_reduction_settings.h"

#include "foundation/errors.h"
#include "foundation/sys_log.h"
#include "objmodel/declaration.h"
#include "objmodel/func_point.h"
#include "objmodel/meta_decl_keeper.h"
#include "objmodel/meta_obj.h"

namespace kx {

namespace {

std::atomic<TSysLog*> gAlterationLog{nullptr};

// Repoints the direct descendants of `type` that inherit `from` at IDA to `to`, and theirs in turn.
void RepointInheritedAttr(const TType& type, int32_t ida, const TAttr* from, TAttr* to, std::set<const TType*>& seen) {
  for (TType* child = nullptr; type.NextChildType(child);) {
    // Marking the child before testing it ends cycles and skips types reached by a second line. A
    // child with its own copy stops the walk there, since its descendants follow that copy.
    if (!seen.insert(child).second || !child->HasAttrSlot(ida)) continue;
    TAttrs& map = child->Attrs();
    if (map.GetState(ida) != amrsInherited || map.GetAttr(ida) != from) continue;
    map.SetAttr(ida, to);
    RepointInheritedAttr(*child, ida, from, to, seen);
  }
}

void GrowAttrMapOnce(TType& type, int32_t n, std::set<const TType*>& seen) {
  if (!seen.insert(&type).second) return;
  // With 3 records and n = 5, two holes are added; a longer map is untouched, yet its descendants
  // are still visited.
  while (type.Attrs().GetCount() < n) {
    TAttrRec hole;
    hole.State = amrsHole;
    type.Attrs().Add(hole);
  }
  for (TType* child = nullptr; type.NextChildType(child);) GrowAttrMapOnce(*child, n, seen);
}

}  // namespace

void InitMetaStructAlterationUnit() {
  if (!gAlterationLog.load()) gAlterationLog = new TSysLog(std::string(kMetaStructAlterationLogChannel));
}

// The pointer is cleared before the log is freed, so later writes find null and a repeated call
// deletes nothing.
void DoneMetaStructAlterationUnit() { delete gAlterationLog.exchange(nullptr); }

void MetaStructAlterationLog(std::string_view text) {
  if (TSysLog* log = gAlterationLog.load()) log->Write(text);
}

// ---- TMetaStructAlteration ----

TMetaStructAlteration::TMetaStructAlteration(TCustomMetaDeclKeeper* keeper)
    : Keeper(keeper), FuncPoint_(std::make_unique<TFuncPnt>()), PropMan_(std::make_unique<TPropMan>()) {
  try {
    PropMan_->LoadSettings();
  } catch (const Exception& e) {
    // Reading is all or nothing: the catalogue keeps its built-in modes.
    MetaStructAlterationLog(e.Message);
  }
}

TMetaStructAlteration::~TMetaStructAlteration() {
  if (Keeper) {
    // An exception leaving a destructor would terminate the program, so a failed wait is only
    // logged.
    try {
      WaitSaved(*Keeper);
    } catch (const std::exception& e) {
      MetaStructAlterationLog(e.what());
    }
  }
  NewSockets.clear();
  PropMan_.reset();
  MetaRef_.reset();
  FuncPoint_.reset();
}

void TMetaStructAlteration::SetMetaRef(TMetaObjectRef* reference) {
  // Resetting to the pointer already held would free the object and keep a dangling pointer.
  if (reference == MetaRef_.get()) return;
  MetaRef_.reset(reference);
}

TDeclaration* TMetaStructAlteration::GetDeclaration() const { return MetaRef_ ? MetaRef_->GetDeclaration() : nullptr; }

void TMetaStructAlteration::CheckSession() const {
  if (!IsSessionOpen()) RaiseKxError(kSessionNotOpen);
}

void TMetaStructAlteration::BeginConglomerate(int32_t cid) {
  // A nested level ignores its cid and joins the outer conglomerate.
  if (ConglomerateLockDeep > 0) {
    ++ConglomerateLockDeep;
    return;
  }
  // With LastCID 7, cid 0 gives 8 and advances LastCID; cid 5 gives 5 and leaves LastCID at 7.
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

// Outside a conglomerate an earlier CID is overwritten with 0.
void TMetaStructAlteration::StampCID(TDeclEntity& entity) const { entity.ChangeVersion = InConglomerate() ? CurrentCID : 0; }

void TMetaStructAlteration::InitCIDCounter() {
  const TDeclaration* declaration = GetDeclaration();
  LastCID = declaration ? declaration->GetMaxChangeVersion() : 0;
}

TAttr* TMetaStructAlteration::MakeOwnAttr(TType& type, int32_t ida, uint8_t newState) {
  CheckSession();
  TAttrs& map = type.Attrs();
  if (map.GetState(ida) != amrsInherited) return map.GetAttr(ida);
  if (newState != amrsBase && newState != amrsRedefined) RaiseCaseOutOfRange("ANewState");
  // Kept before the record is overwritten, because descendants are matched by this old pointer.
  TAttr* inherited = map.GetAttr(ida);
  if (!inherited) RaiseAlgorithmError("MakeOwnAttr: унаследованная запись без атрибута"_cp);
  TAttr* own = inherited->CopyAsInherited().release();
  map.SetAttr(ida, own);
  map.SetState(ida, newState);
  std::set<const TType*> seen{&type};
  RepointInheritedAttr(type, ida, inherited, own, seen);
  return own;
}

void GrowAttrMap(TType& type, int32_t n) {
  std::set<const TType*> seen;
  GrowAttrMapOnce(type, n, seen);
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
