#pragma once
// A metadata constructor for tests: holds a test declaration, counts the modification session and sends
// the changed-types signal when a session closes with apply, as metadata construction does. It records
// the calls it gets; CreateTypeWithGUID adds a type to the declaration, CreateStandardDeclaration makes
// a declaration of the standard test types and SetMetaRef keeps the reference it is given. Relations are answered from the
// low four bytes of an attribute's X1 (byte 0 multiplicity, 1 kind, 2 direction, 3 role) and from tables
// the test fills: opposite IDAs, the base and key attributes of sorting attributes, sortings, the far
// ends and the routes of sockets; the outgoing functionals offered for a type come from a table too.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "foundation/errors.h"
#include "foundation/format.h"
#include "objmodel/declaration.h"
#include "objmodel/meta_constructor.h"
#include "objmodel/meta_decl_keeper.h"
#include "objmodel/meta_obj.h"
#include "objmodel/tests/test_declaration.h"

namespace kx::testing {

// The relation word in the low four bytes of X1.
inline uint64_t RelationWord(uint8_t role, uint8_t direction, uint8_t kind, uint8_t multiplicity) {
  return static_cast<uint64_t>(role) << 24 | static_cast<uint64_t>(direction) << 16 |
         static_cast<uint64_t>(kind) << 8 | multiplicity;
}

class TTestConstructor : public TOMMetaConstructor {
 public:
  explicit TTestConstructor(TDeclaration* decl = nullptr) : Decl(decl) {}
  TDeclaration* CurrentDeclaration() override { return Decl; }
  void BeginAlteration() override {
    ++Depth;
    Calls.push_back("begin");
  }
  void EndAlteration(bool apply) override {
    if (Depth == 0) RaiseKxError("Лишнее закрытие сесии модификации метаданных (AlterationDeep = 0)"_cp);
    --Depth;
    Calls.push_back(apply ? "apply" : "discard");
    if (apply && Depth == 0) OnChanged->Emit(nullptr);
  }
  void DeleteType(int32_t idt) override { Calls.push_back("delete type " + std::to_string(idt)); }
  void DeleteAttr(int32_t idt, int32_t ida) override {
    Calls.push_back("delete attr " + std::to_string(idt) + "." + std::to_string(ida));
  }
  void AlterSocket(int32_t idt, int32_t ida, int32_t f1, int32_t f2, int32_t n) override {
    Calls.push_back(Format("hide socket %d.%d %d %d %d", {idt, ida, f1, f2, n}));
  }
  void DeleteSocket(int32_t idt, int32_t ida, int32_t n) override {
    Calls.push_back(Format("delete socket %d.%d.%d", {idt, ida, n}));
  }
  void CalcDeclarationCache(TDeclaration& declaration) override {
    Calls.push_back("prepare " + declaration.MetaUID);
    if (FailPrepare) RaiseKxError("prepare failed");
  }

  void SetKeeper(TCustomMetaDeclKeeper* keeper) override { Keeper = keeper; }
  TCustomMetaDeclKeeper* GetKeeper() override { return Keeper; }
  TMetaObjectRef* GetMetaRef() override { return MetaRef.get(); }
  void SetMetaRef(TMetaObjectRef* reference) override {
    Calls.push_back("set meta ref");
    MetaRef.reset(reference);
  }
  void AttachMetaObj(TMetaObj*, bool owns) override { Calls.push_back(owns ? "attach owned" : "attach"); }
  // Keeps the declaration its keeper loads (none without a keeper).
  void Reload(bool rolledBack) override {
    Calls.push_back(rolledBack ? "reload rolled back" : "reload");
    if (Keeper) MetaRef.reset(TMetaObjectRef::CreateWithDeclaration(Keeper->Load().release(), true, true));
  }
  void WaitSaved() override { Calls.push_back("wait saved"); }
  void RunTypePlugins(bool noCreate) override { Calls.push_back(noCreate ? "plugins" : "plugins create"); }
  void EnsureSystemEntities() override { Calls.push_back("system entities"); }
  void UpgradeMetadata() override { Calls.push_back("upgrade"); }
  void OptimizeSockets() override { Calls.push_back("optimize sockets"); }
  TType* CreateTypeWithGUID(std::string_view name, std::string_view guid, int32_t ancestorIDT,
                            uint8_t kind) override {
    Calls.push_back("create type " + std::string(name));
    if (Depth == 0) RaiseKxError("Сесиия модификации метаданных должна быть открыта (not hvAlteration)"_cp);
    auto* type = new TType(Decl);
    type->name = name;
    type->GUID = guid;
    type->kind = kind;
    type->Ancestors.Add(Decl->GetType(ancestorIDT));
    Decl->Types().Add(type);
    return type;
  }

  std::unique_ptr<TDeclaration> CreateStandardDeclaration() override {
    Calls.push_back("standard declaration");
    auto declaration = std::make_unique<TDeclaration>();
    AddStandardTestTypes(*declaration);
    return declaration;
  }
  void SetOutFuncLinkBits(int32_t idt, const TAttr& attr, TSocket& socket) override {
    Calls.push_back(Format("link bits %d.%d.%d", {idt, attr.IDA, socket.IDS}));
  }
  // From OutFuncs: a number listed for the type itself or for one of its ancestors, with any physics.
  bool IsOutFuncApplicable(uint8_t, const TType& type, int32_t index) override {
    for (const auto& [idt, indexes] : OutFuncs) {
      const TType* listed = Decl ? Decl->GetTypeOrNone(idt) : nullptr;
      if (!listed || !(&type == listed || type.InheritsFrom(listed))) continue;
      for (int32_t offered : indexes)
        if (offered == index) return true;
    }
    return false;
  }

  uint8_t GetRelRole(const TAttr& attr) override { return static_cast<uint8_t>(attr.X1 >> 24); }
  bool IsBackwardAttr(const TAttr& attr) override { return static_cast<uint8_t>(attr.X1 >> 16) != 0; }
  uint8_t GetRelKind(const TAttr& attr) override { return static_cast<uint8_t>(attr.X1 >> 8); }
  uint8_t GetMultiplicity(const TAttr& attr) override { return static_cast<uint8_t>(attr.X1); }
  bool HasRelation(const TAttr& attr) override { return (attr.X1 & 0xFFFFFFFF) != 0; }
  int32_t GetOppositeIDAByIDT(int32_t idt, int32_t ida) override {
    TType* type = Decl ? Decl->GetTypeOrNone(idt) : nullptr;
    TAttr* attr = type ? type->GetAttr(ida) : nullptr;
    if (!attr || !HasRelation(*attr)) RaiseKxError(kNotReferenceAttr);
    auto it = Opposite.find({idt, ida});
    return it == Opposite.end() ? 0 : it->second;
  }

  TAttr* GetSortingBaseAttr(int32_t idt, const TAttr& attr) override {
    auto it = SortingBase.find({idt, attr.IDA});
    return it == SortingBase.end() ? nullptr : AttrOf(idt, it->second);
  }
  TAttr* GetSortingKeyAttr(int32_t idt, const TAttr& attr) override {
    auto it = SortingKey.find({idt, attr.IDA});
    return it == SortingKey.end() ? nullptr : AttrOf(idt, it->second);
  }
  TSocketFarEnd GetSocketFarEnd(int32_t idt, const TAttr& attr, const TSocket& socket) override {
    auto it = FarEnds.find({idt, attr.IDA, socket.IDS});
    return it == FarEnds.end() ? TSocketFarEnd{} : it->second;
  }
  // Sortings by (IDT, list IDA, key IDA, filter IDA), a missing attribute as 0.
  bool FindSorting(int32_t idt, const TAttr& list, const TAttr* key, const TAttr* filter,
                   TSortingInfo& sorting) override {
    if (!key && !filter) RaiseKxError(kNoSortingAttrs);
    auto it = Sortings.find({idt, list.IDA, key ? key->IDA : 0, filter ? filter->IDA : 0});
    if (it == Sortings.end()) return false;
    sorting = it->second;
    return true;
  }
  std::unique_ptr<TMetaRoute> CreateSocketMetaRoute(const TType& owner, const TAttr& attr,
                                                    const TSocket& socket) override {
    auto it = Routes.find({owner.IDT, attr.IDA, socket.IDS});
    if (it == Routes.end()) return nullptr;
    auto route = std::make_unique<TMetaRoute>();
    for (const TRouteStep& step : it->second.Path) route->Path.AddStep(step.IDA, step.Elem, 0, false, 0, 0, false);
    route->Last.IDA = it->second.Last.IDA;
    route->Last.Elem = it->second.Last.Elem;
    return route;
  }

  TAttr* AttrOf(int32_t idt, int32_t ida) const {
    TType* type = Decl ? Decl->GetTypeOrNone(idt) : nullptr;
    return type ? type->GetAttr(ida) : nullptr;
  }

  TDeclaration* Decl;
  TCustomMetaDeclKeeper* Keeper = nullptr;
  std::unique_ptr<TMetaObjectRef> MetaRef;
  int Depth = 0;
  bool FailPrepare = false;
  std::vector<std::string> Calls;
  std::map<std::pair<int32_t, int32_t>, int32_t> Opposite;     // (IDT, IDA) -> opposite IDA
  std::map<std::pair<int32_t, int32_t>, int32_t> SortingBase;  // (IDT, sorting IDA) -> base IDA
  std::map<std::pair<int32_t, int32_t>, int32_t> SortingKey;   // (IDT, sorting IDA) -> key IDA
  std::map<std::tuple<int32_t, int32_t, int32_t>, TSocketFarEnd> FarEnds;  // (IDT, IDA, IDS)
  std::map<std::tuple<int32_t, int32_t, int32_t, int32_t>, TSortingInfo> Sortings;
  std::map<int32_t, std::vector<int32_t>> OutFuncs;  // type IDT -> outgoing functional numbers offered
  // A route as IDA and element pairs: the path steps, then the last unit.
  struct TRouteStep {
    int32_t IDA = 0;
    int32_t Elem = 0;
  };
  struct TRouteRow {
    std::vector<TRouteStep> Path;
    TRouteStep Last;
  };
  std::map<std::tuple<int32_t, int32_t, int32_t>, TRouteRow> Routes;  // (owner IDT, IDA, IDS)
};

}  // namespace kx::testing
