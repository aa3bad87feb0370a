// The upgrade of declarations written by older constructors (versions 0 to 14) to version 15: the
// table of steps with their version gates, and the steps that renumber conglomerates, repair the type
// tree, reset attribute properties, give the system entities their GUIDs and issue value slots (IDV).
// The steps over connections and groupings are in upgrade_connections.cpp.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "construction/meta_constructor.h"
#include "construction/upgrade_walk.h"
#include "construction/virtual_attr.h"
#include "engine/dobj_trash.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/meta_addresses.h"
#include "objmodel/types.h"

namespace kx {

namespace {

constexpr int32_t kUpgradeSuperclassIDT = 30;
constexpr int32_t kUpgradeNumberIDT = 15;
constexpr int32_t kUpgradeEventDiscreteIDT = 20;
// CIDs are compacted only once the counter has come this far.
constexpr int32_t kCompactCIDsFrom = 0x1000000;

// One step of the upgrade: it runs when the declaration's version is at most MaxVersion (the gate
// "equal to 0" is MaxVersion 0, negative versions being refused; "below 2" is MaxVersion 1).
struct TUpgradeStep {
  int32_t MaxVersion;
  void (TMetaConstructor::*Run)();
};

void LogVeryOldMetadata(TMetaConstructor&) { MetaConstructorLog(kMetadataVeryOld); }

}  // namespace

// ---- the whole upgrade ----

void TMetaConstructor::UpgradeMetadata() {
  const int32_t version = SessionDeclaration().ConstructorVersion;
  if (version == kConstructorVersion) return;
  if (version > kConstructorVersion) RaiseKxError(kConstructorOlderThanMetadata);
  // A negative version is no constructor's: damaged data is not passed through every step.
  if (version < 0) RaiseKxErrorFmt(kBadConstructorVersion, {version});
  static constexpr TUpgradeStep kUpgradeSteps[] = {
      {0, &TMetaConstructor::CompactCIDs},
      {0, &TMetaConstructor::FixEventDiscreteAncestor},
      {0, &TMetaConstructor::ConvertOldGroupings},
      {1, &TMetaConstructor::RenewSharedCIDs},
      {1, &TMetaConstructor::CorrectConnections},
      {2, &TMetaConstructor::ClearRelationAttrNames},
      {3, &TMetaConstructor::FixCurrentUserStore},
      {4, &TMetaConstructor::ClearPhysicLowBits},
      {5, &TMetaConstructor::NarrowAllObjectAttrs},
      {6, &TMetaConstructor::SpreadAllValueTypes},
      {7, &TMetaConstructor::SetChainParamIndex},
      {7, &TMetaConstructor::HideTrashAttr},
      {8, &TMetaConstructor::ResetRestoreTriggers},
      {9, &TMetaConstructor::MakeDynamicConnectionsPassive},
      {10, &TMetaConstructor::FixAdditiveAnalyticOutFuncs},
      {11, &TMetaConstructor::FixAllLockerSources},
      {12, &TMetaConstructor::SetSystemGUIDs},
      {13, &TMetaConstructor::CorrectConnections},
      {14, &TMetaConstructor::ConvertIDV},
  };
  Alter([&] {
    if (version == 0) LogVeryOldMetadata(*this);
    for (const TUpgradeStep& step : kUpgradeSteps)
      if (version <= step.MaxVersion) (this->*step.Run)();
    SessionDeclaration().ConstructorVersion = kConstructorVersion;
  });
}

// ---- conglomerate numbers ----

namespace {

// Every entity that carries a CID: each type of the list (deleted ones included), the attributes of its
// attribute slots, their sockets, and its resources.
template <class F>
void ForEachCIDCarrier(const TDeclaration& declaration, F&& visit) {
  const TTypes& types = declaration.Types();
  for (int32_t idt = 1; idt <= types.GetCount(); ++idt) {
    TType* type = types.GetType(idt);
    if (!type) continue;
    visit(*type);
    const TAttrs& attrs = type->Attrs();
    for (int32_t ida = 1; ida <= attrs.GetCount(); ++ida) {
      const TAttrRec& record = attrs.GetRecord(ida);
      if (record.State == amrsHole || !record.Attr) continue;
      visit(*record.Attr);
      const TSockets& sockets = record.Attr->Sockets();
      for (int32_t ids = 1; ids <= sockets.GetCount(); ++ids) {
        const TSocketRec& socketRecord = sockets.GetRecord(ids);
        if (socketRecord.State != srsHole && socketRecord.Socket) visit(*socketRecord.Socket);
      }
    }
    const TResources& resources = type->Resources();
    for (int32_t idf = 1; idf <= resources.GetCount(); ++idf)
      if (TResource* resource = resources.GetEntity(idf)) visit(*resource);
  }
}

}  // namespace

void TMetaConstructor::CompactCIDs() {
  if (Alteration().LastCID < kCompactCIDsFrom) return;
  TDeclaration& declaration = SessionDeclaration();
  // The CIDs in use, in order: CID number k of them becomes k. One pass collects, one renumbers (the
  // same result as moving the smallest CID above n down to n for n = 1, 2, ...).
  std::vector<int32_t> inUse;
  ForEachCIDCarrier(declaration, [&](TDeclEntity& entity) {
    if (entity.ChangeVersion > 0) inUse.push_back(entity.ChangeVersion);
  });
  std::sort(inUse.begin(), inUse.end());
  inUse.erase(std::unique(inUse.begin(), inUse.end()), inUse.end());
  ForEachCIDCarrier(declaration, [&](TDeclEntity& entity) {
    if (entity.ChangeVersion <= 0) return;
    const auto at = std::lower_bound(inUse.begin(), inUse.end(), entity.ChangeVersion);
    entity.ChangeVersion = static_cast<int32_t>(at - inUse.begin()) + 1;
  });
}

namespace {

// A member of a shared conglomerate: an attribute (IDS 0) or a socket, addressed by position.
struct TSharedCIDMember {
  int32_t IDT, IDA, IDS;
};

struct TSharedCIDGroup {
  int32_t CID;
  std::vector<TSharedCIDMember> Members;
};

// The entity the member names, when every number is within its map and no slot on the way is a hole;
// none otherwise.
TDeclEntity* SharedCIDMemberEntity(const TDeclaration& declaration, const TSharedCIDMember& member) {
  const TTypes& types = declaration.Types();
  if (member.IDT < 1 || member.IDT > types.GetCount()) return nullptr;
  const TType* type = types.GetType(member.IDT);
  if (!type || !type->Attrs().HasSlot(member.IDA) || type->Attrs().IsHole(member.IDA)) return nullptr;
  TAttr* attr = type->Attrs().GetAttr(member.IDA);
  if (!attr || member.IDS == 0) return attr;
  const TSockets& sockets = attr->Sockets();
  if (!sockets.HasSlot(member.IDS) || sockets.GetState(member.IDS) == srsHole) return nullptr;
  return sockets.GetSocket(member.IDS);
}

}  // namespace

void TMetaConstructor::RenewSharedCIDs() {
  static const TSharedCIDGroup kSharedCIDGroups[] = {
      {261, {{50, 6, 3}, {50, 16, 7}, {76, 5, 1}, {76, 6, 8}}},
      {262, {{58, 49, 0}, {58, 23, 6}, {58, 49, 1}, {76, 3, 6}, {76, 5, 2}, {76, 7, 6}}},
      {589, {{50, 16, 6}, {50, 17, 5}, {76, 6, 7}, {76, 9, 5}, {76, 10, 6}}},
  };
  const TDeclaration& declaration = SessionDeclaration();
  for (const TSharedCIDGroup& group : kSharedCIDGroups) {
    std::vector<TDeclEntity*> members;
    for (const TSharedCIDMember& member : group.Members) {
      TDeclEntity* entity = SharedCIDMemberEntity(declaration, member);
      if (!entity || entity->ChangeVersion != group.CID) break;
      members.push_back(entity);
    }
    if (members.size() != group.Members.size()) continue;
    TMetaStructAlteration& alteration = Alteration();
    alteration.BeginConglomerate(0);
    try {
      for (TDeclEntity* entity : members) alteration.StampCID(*entity);
    } catch (...) {
      alteration.EndConglomerate();
      throw;
    }
    alteration.EndConglomerate();
  }
}

// ---- the type tree and attribute properties ----

void TMetaConstructor::FixEventDiscreteAncestor() {
  TTypes& types = GetTypes();
  if (types.GetCount() < kUpgradeEventDiscreteIDT) RaiseKxError(kEventDiscreteNotNumber);
  TType* discrete = types.GetType(kUpgradeEventDiscreteIDT);
  TType* number = types.GetType(kUpgradeNumberIDT);
  if (discrete->InheritsFrom(number)) return;
  // "Число" below "Временные дискреты" would close a circle of ancestors: the repair cannot take.
  if (number->InheritsFrom(discrete)) RaiseKxError(kEventDiscreteNotNumber);
  discrete->Ancestors.Clear();
  discrete->Ancestors.Add(number);
  if (!discrete->InheritsFrom(number)) RaiseKxError(kEventDiscreteNotNumber);
}

namespace {

// The live attribute of the superclass with the GUID; none when there is none.
TAttr* SuperclassAttrByGUID(TTypes& types, std::string_view guid) {
  const TType* superclass = types.GetStandardType(kUpgradeSuperclassIDT);
  return superclass ? superclass->FindAttrByGUID(guid) : nullptr;
}

}  // namespace

void TMetaConstructor::ClearRelationAttrNames() {
  std::vector<std::pair<int32_t, int32_t>> named;
  for (TType* type = nullptr; SessionDeclaration().NextType(type);)
    for (TAttr* attr = nullptr; type->NextAttr(attr);)
      if (IsUpgradeOwnAttr(*type, *attr) && IsRelationAttr(*attr)) named.emplace_back(type->IDT, attr->IDA);
  for (const auto& [IDT, IDA] : named) SetAttrName(IDT, IDA, "");
}

void TMetaConstructor::FixCurrentUserStore() {
  const TAttr* currentUser = SuperclassAttrByGUID(GetTypes(), kCurrentUserAttrGUID);
  if (currentUser && currentUser->Store != 2) SetStore(kUpgradeSuperclassIDT, currentUser->IDA, 2);
}

void TMetaConstructor::ClearPhysicLowBits() {
  for (TType* type = nullptr; SessionDeclaration().NextType(type);) {
    const TAttrs& attrs = type->Attrs();
    for (int32_t ida = 1; ida <= attrs.GetCount(); ++ida) {
      const TAttrRec& record = attrs.GetRecord(ida);
      if (record.State != amrsHole && record.Attr) record.Attr->Physic &= 0xFC;
    }
  }
}

// The steps that change entities through virtual objects pass deleted types by: a virtual object refuses
// a type that is no longer in the declaration, and such a refusal would roll back the upgrade of every
// declaration that holds a deleted class.
void TMetaConstructor::NarrowAllObjectAttrs() {
  for (int32_t idt = 1; idt <= GetTypes().GetCount(); ++idt)
    if (TType& type = *GetTypes().GetType(idt); !type.Deleted) NarrowObjectAttr(type);
}

void TMetaConstructor::HideTrashAttr() {
  if (const TAttr* trash = SuperclassAttrByGUID(GetTypes(), kDObjTrashAttrGUID))
    HideAttr(kUpgradeSuperclassIDT, trash->IDA);
}

void TMetaConstructor::ResetRestoreTriggers() {
  std::vector<std::pair<int32_t, int32_t>> marked;
  for (int32_t idt = 1; idt <= GetTypes().GetCount(); ++idt) {
    const TType& type = *GetTypes().GetType(idt);
    if (type.Deleted) continue;
    for (TAttr* attr = nullptr; type.NextAttr(attr);)
      if (IsUpgradeOwnAttr(type, *attr) && (attr->RstrDelTrgr == 1 || attr->RstrLackTrgr == 1))
        marked.emplace_back(idt, attr->IDA);
  }
  for (const auto& [IDT, IDA] : marked) {
    TVAttr bound(this, true, std::make_unique<TAttrAddr>(IDT, IDA));
    bound.Props->RstrDelTrgr = GetRstrDelTrgrDefault(bound.GetRelKind(), bound.GetDirection());
    bound.Props->RstrLackTrgr = GetRstrLackTrgrDefault(bound.GetRelKind(), bound.GetDirection());
    bound.Apply();
  }
}

// ---- system GUIDs ----

void TMetaConstructor::SetSystemGUIDsByName() {
  SetTypeGUIDByName("_____user", kUsersTypeGUID);
  SetAttrGUIDByNames("_____user", "_____name", kUserNameAttrGUID);
  SetAttrGUIDByNames("_____user", "_____password", kUserPasswordAttrGUID);
  SetAttrGUIDByNames("_____user", "_____localvars", kUserLocalVarsAttrGUID);
  SetTypeGUIDByName("Локальные переменные"_cp, kLocalVarsTypeGUID);
  SetAttrGUIDByName(kUpgradeSuperclassIDT, "_____dobjtrash", kDObjTrashAttrGUID);
  SetAttrGUIDByName(kUpgradeSuperclassIDT, "текущий пользователь"_cp, kCurrentUserAttrGUID);
}

void TMetaConstructor::SetSystemGUIDs() {
  Alter([&] { SetSystemGUIDsByName(); });
}

// ---- value slots ----

void TMetaConstructor::ConvertIDV() {
  if (Params_->Idvlock) {
    MetaConstructorLog(kIdvConversionLocked);
    return;
  }
  TDeclaration& declaration = SessionDeclaration();
  if (declaration.TaskUID == kNoIDVTask) {
    MetaConstructorLog(kIdvConversionNoIDVTask);
    return;
  }
  constexpr int32_t kMaxIDV = std::numeric_limits<int16_t>::max();
  TTypes& types = declaration.Types();
  for (int32_t idt = 1; idt <= types.GetCount(); ++idt) {
    TType& type = *types.GetType(idt);
    TAttrs& attrs = type.Attrs();
    int32_t running = 0;
    for (int32_t ida = 1; ida <= attrs.GetCount(); ++ida) {
      if (attrs.GetState(ida) == amrsHole) continue;
      int32_t idv = 0;
      if (Params_->IdvSavePosition) {
        idv = ida;
      } else {
        const TAttr* attr = attrs.GetAttr(ida);
        if (!attr || attr->Store != 0) continue;
        idv = ++running;
      }
      // The value slot is a 16-bit number in the stored map.
      if (idv > kMaxIDV) RaiseKxErrorFmt(kIdvOutOfRange, {type.name, idt, ida});
      attrs.SetOrder(ida, static_cast<int16_t>(idv));
    }
  }
}

}  // namespace kx
