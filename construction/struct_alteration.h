#pragma once
// TMetaStructAlteration: the object through which the declaration is changed structurally. The metadata
// constructor owns exactly one and keeps on it the depth of the modification session, the declaration
// keeper, the metadata reference that leads to the current declaration, and the counters of
// conglomerates (entities made together share one CID, the declared entity's ChangeVersion, and are
// deleted together).
//
// Every operation that changes the declaration calls CheckSession first: outside a session it raises
// and changes nothing. ConglomerateLockDeep, ActivityLockDeep and NewSocketDeep nest independently of
// the session; callers pair each begin with its end in a protected block.
//
// The keeper forwarders below are the plain functions through which the constructor and the data
// starter reach the declaration keeper (objmodel/meta_decl_keeper.h).
//
// The object owns the property reduction catalogue (construction/props_reduction_settings.h): built in
// and read from the settings file of the working folder once, when the object is made. A settings file
// that cannot be read is reported to the log channel "omMetaStructAlteration" and the built-in modes
// stay, so a damaged optional file never keeps the constructor from starting.
// One thread (the user-interface thread) uses the object.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cells.h"
#include "foundation/kx_object.h"
#include "foundation/text.h"
#include "objmodel/meta_addresses.h"

namespace kx {

class TCustomMetaDeclKeeper;
class TDeclaration;
class TDeclEntity;
class TFuncPnt;
class TMetaObjectRef;
class TPropMan;
class TSocket;
class TType;
class TAttr;

inline constexpr std::string_view kMetaStructAlterationLogChannel = "omMetaStructAlteration";
inline constexpr std::string_view kSessionNotOpen = "Сесиия модификации метаданных должна быть открыта (not hvAlteration)"_cp;
inline constexpr std::string_view kNoCID = "Отсутствие CID."_cp;
inline constexpr std::string_view kNoConglomerateOpen = "ConglomerateLockDeep = 0";

class TMetaStructAlteration : public TObject {
  KX_CLASS(TMetaStructAlteration, TObject)
 public:
  // Keeps the keeper (not owned; none allowed); makes the reduction catalogue and reads its settings.
  explicit TMetaStructAlteration(TCustomMetaDeclKeeper* keeper = nullptr);
  // With a keeper, first waits until its background save is idle; then frees the catalogue, the metadata
  // reference and the functional point.
  ~TMetaStructAlteration() override;
  TMetaStructAlteration(const TMetaStructAlteration&) = delete;
  TMetaStructAlteration& operator=(const TMetaStructAlteration&) = delete;

  // Frees the held reference and takes the new one (none allowed).
  void SetMetaRef(TMetaObjectRef* reference);
  TMetaObjectRef* GetMetaRef() const { return MetaRef_.get(); }
  // The declaration behind the reference; none when there is no reference or it leads nowhere.
  TDeclaration* GetDeclaration() const;

  bool IsSessionOpen() const { return AlterationDeep > 0; }
  // Raises "Сесиия модификации метаданных должна быть открыта (not hvAlteration)" outside a session.
  void CheckSession() const;

  // Opens a conglomerate level. At the outermost level CurrentCID becomes the CID given, or for 0
  // LastCID + 1 (which becomes LastCID); when the declaration has types and CurrentCID is then 1,
  // "Отсутствие CID." is raised and the counters stay as they were.
  void BeginConglomerate(int32_t cid);
  // Raises "ConglomerateLockDeep = 0" when none is open; clears CurrentCID at the outermost level.
  void EndConglomerate();
  bool InConglomerate() const { return ConglomerateLockDeep > 0; }
  // The entity's CID: CurrentCID inside a conglomerate, else 0.
  void StampCID(TDeclEntity& entity) const;
  // LastCID becomes the highest CID of the current declaration (0 without one).
  void InitCIDCounter();

  // The reusable functional point for asking functionals about a socket.
  TFuncPnt& FuncPoint() { return *FuncPoint_; }
  // The property reduction catalogue.
  TPropMan& PropMan() { return *PropMan_; }
  const TPropMan& PropMan() const { return *PropMan_; }

  // ---- attribute maps ----
  // Gives the type its own copy of the attribute it inherits at IDA (after CheckSession). A record that
  // is not inherited is left as it is. Otherwise the new state must be amrsBase or amrsRedefined (else
  // "CASE OUT OF RANGE: ANewState"); the inherited attribute is copied (TAttr::CopyAsInherited: UID, CID
  // and identifier cleared, its sockets inherited) into the record, which takes the new state; then
  // every descendant that still inherits the same attribute object at IDA is repointed at the copy,
  // recursively; a descendant with its own copy ends the walk along its line. Answers the type's
  // attribute at IDA. A slot beyond the map raises the list's index error.
  TAttr* MakeOwnAttr(TType& type, int32_t ida, uint8_t newState);

  int32_t AlterationDeep = 0;
  int32_t ActivityLockDeep = 0;
  int32_t NewSocketDeep = 0;
  int32_t ConglomerateLockDeep = 0;
  int32_t LastCID = 0;
  int32_t CurrentCID = 0;
  // Sockets made inside the new-socket scope (not owned).
  std::vector<TSocket*> NewSockets;
  // Sockets whose activity is recomputed when the activity lock ends.
  TAddrList ActivityQueue;
  TCustomMetaDeclKeeper* Keeper = nullptr;
  // New attributes get an order number (IDV).
  bool AssignOrders = false;

 private:
  std::unique_ptr<TMetaObjectRef> MetaRef_;
  std::unique_ptr<TFuncPnt> FuncPoint_;
  std::unique_ptr<TPropMan> PropMan_;
};

// Appends hole records to the type's attribute map until it has n records, then does the same in every
// descendant, recursively (each type once, even in a damaged declaration whose ancestry has a cycle).
void GrowAttrMap(TType& type, int32_t n);

// ---- keeper forwarders ----
// A new declaration read from the keeper (after a running save); the caller owns it.
std::unique_ptr<TDeclaration> LoadDeclaration(TCustomMetaDeclKeeper& keeper);
// Cancels and waits for a pending save, then starts saving the declaration in the background; with
// wait, returns once it is written.
void SaveDeclaration(TCustomMetaDeclKeeper& keeper, const TDeclaration& declaration, bool wait);
// The MetaUID stored by the keeper (after waiting); empty when it keeps nothing.
void ReadSavedMetaUID(TCustomMetaDeclKeeper& keeper, std::string& uid);
// A pending save that has not started writing is abandoned; returns once the saver is idle.
void CancelSave(TCustomMetaDeclKeeper& keeper);
// Returns once the saver is idle.
void WaitSaved(TCustomMetaDeclKeeper& keeper);
// The keeper's raw object container after waiting (the caller owns it); none when it keeps nothing.
PCell ReadRawMetadata(TCustomMetaDeclKeeper& keeper);

// The unit's log channel "omMetaStructAlteration": made by InitMetaStructAlterationUnit, freed by
// DoneMetaStructAlterationUnit; writing does nothing while it is not made.
void InitMetaStructAlterationUnit();
void DoneMetaStructAlterationUnit();
void MetaStructAlterationLog(std::string_view text);

}  // namespace kx
