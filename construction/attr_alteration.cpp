// Structure alteration of attribute maps: creating, changing, inheriting, moving attributes, and
// moving references from one attribute to another. Every walk down the inheritance visits each type
// once, so a damaged declaration whose ancestry has a cycle ends the walk instead of looping.
#include <algorithm>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "construction/decl_props.h"
#include "construction/func_props.h"
#include "construction/prop_reduction.h"
#include "construction/struct_alteration.h"
#include "foundation/errors.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/types.h"

namespace kx {

namespace {

using TTypeSet = std::set<const TType*>;

// Calls `visit` on the type and on every type below it, depth first in IDT order, each once.
template <class F>
void ForTypeAndBelow(TType& type, F&& visit, TTypeSet& seen) {
  if (!seen.insert(&type).second) return;
  visit(type);
  for (TType* child = nullptr; type.NextChildType(child);) ForTypeAndBelow(*child, visit, seen);
}

template <class F>
void ForTypeAndBelow(TType& type, F&& visit) {
  TTypeSet seen;
  ForTypeAndBelow(type, visit, seen);
}

bool OwnsAttrRecord(uint8_t state) { return state == amrsBase || state == amrsRedefined; }

// The record holds a socket that begins a data source (an incoming main or constant socket).
bool BeginsDataSource(const TSocket* socket) {
  return socket && (socket->Kind == skMain || socket->Kind == skConstant) && socket->Vector == svIn;
}

// Deactivates the data source beginning at socket IDS of attribute IDA, quietly, in the type and below
// (each type's own copy of the attribute first; descendants that inherit share the record).
void DeactivateSourceDown(TMetaStructAlteration& alteration, TType& type, int32_t ida, int32_t ids) {
  ForTypeAndBelow(type, [&](TType& t) {
    const TAttr* attr = t.GetAttr(ida);
    if (!attr || !attr->Sockets().HasSlot(ids) || attr->Sockets().GetFlags(ids) == 1) return;
    alteration.MakeOwnAttr(t, ida, amrsRedefined)->Sockets().SetFlags(ids, 1);
  });
}

// The functional of that kind keeps its class line: both present and one class descends from the other.
bool FuncClassLineKept(const TFunctional* current, const TFuncProps* wanted) {
  if (!current || !wanted || wanted->FuncIndex == 0) return false;
  const TClassInfo* newClass = wanted->GetFuncClass();
  const TClassInfo& oldClass = current->ClassType();
  return newClass && (newClass->InheritsFrom(oldClass) || oldClass.InheritsFrom(*newClass));
}

template <class T>
void RepointLink(T*& link, const TDeclEntity* from, T* to) {
  if (link == from) link = to;
}

}  // namespace

TAttr* TMetaStructAlteration::CreateAttr(int32_t idt, const TAttrProps& props, int32_t wantedIDA,
                                         std::unique_ptr<TAttrAddr>* address) {
  CheckSession();
  TDeclaration& declaration = *GetDeclaration();
  TType& type = *declaration.GetType(idt);
  if (wantedIDA > 1) GrowAttrMap(type, wantedIDA - 1);
  auto made = std::make_unique<TAttr>(&declaration);
  props.StoreTo(declaration, *made);
  TAttrs& map = type.Attrs();
  int32_t ida = 0;
  if (wantedIDA > 0 && map.HasSlot(wantedIDA)) {
    if (map.GetState(wantedIDA) != amrsHole) RaiseKxError(kAlgorithmFault);
    ida = wantedIDA;
    map.SetAttr(ida, made.get());
    map.SetState(ida, amrsBase);
    made.release();
  } else {
    if (wantedIDA > 0 && map.GetCount() + 1 != wantedIDA) RaiseKxError(kAlgorithmFault);
    TAttrRec record;
    record.State = amrsBase;
    record.Attr = made.release();
    ida = map.Add(record);
  }
  TAttr* attr = map.GetAttr(ida);
  StampCID(*attr);
  AssignOrder(type, ida);
  for (TType* child = nullptr; type.NextChildType(child);) InheritAttr(ida, type, false, nullptr, *child);
  if (address) *address = std::make_unique<TAttrAddr>(idt, ida);
  return attr;
}

void TMetaStructAlteration::AssignOrder(TType& type, int32_t ida) {
  if (!AssignOrders) return;
  TAttrs& map = type.Attrs();
  const TAttr* attr = map.GetAttr(ida);
  if (map.GetOrder(ida) != 0 || !attr || attr->Store != 0) return;
  int16_t highest = 0;
  for (int32_t i = 1; i <= map.GetCount(); ++i) highest = std::max(highest, map.GetOrder(i));
  map.SetOrder(ida, static_cast<int16_t>(highest + 1));
}

void TMetaStructAlteration::CopyOrder(TType& type, int32_t fromIDA, int32_t toIDA) {
  ForTypeAndBelow(type, [&](TType& t) {
    TAttrs& map = t.Attrs();
    if (!map.HasSlot(fromIDA) || map.IsHole(fromIDA) || !map.HasSlot(toIDA)) return;
    map.SetOrder(toIDA, map.GetOrder(fromIDA));
  });
}

void TMetaStructAlteration::SetAttrProps(int32_t idt, int32_t ida, const TAttrProps& props) {
  CheckSession();
  TDeclaration& declaration = *GetDeclaration();
  TType& type = *declaration.GetType(idt);
  const TAttr* current = type.GetAttr(ida);
  if (!current || type.Attrs().IsHole(ida)) RaiseKxError(kNoAttrToMove);
  if (!props.DiffersFromEntity(*current)) return;
  TAttr& attr = *MakeOwnAttr(type, ida, amrsRedefined);

  for (uint8_t kind = 0; kind <= 4; ++kind) {
    const TFunctional* func = attr.GetInFunc(kind);
    if (FuncRegistrationIndex(func) == props.GetFuncIndex(kind)) continue;
    if (FuncClassLineKept(func, props.GetFunc(kind))) continue;
    for (int32_t ids = 1; ids <= attr.Sockets().GetCount(); ++ids) {
      const TSocket* socket = attr.Sockets().GetSocket(ids);
      if (attr.Sockets().GetState(ids) != srsHole && BeginsDataSource(socket) && socket->FuncKind == kind)
        DeactivateSourceDown(*this, type, ida, ids);
    }
  }

  TAttrProps previous;
  previous.LoadFrom(attr);
  props.StoreTo(declaration, attr);
  AssignOrder(type, ida);
  for (TType* child = nullptr; type.NextChildType(child);) InheritAttr(ida, type, false, &previous, *child);
}

bool TMetaStructAlteration::AttrMatchesAncestor(const TAttr& descendant, const TAttr& ancestor) {
  TAttrProps props;
  props.LoadFrom(descendant);
  if (props.DiffersFromEntity(ancestor)) return false;
  const TSockets& mine = descendant.Sockets();
  const TSockets& theirs = ancestor.Sockets();
  if (mine.GetCount() != theirs.GetCount()) return false;
  for (int32_t ids = 1; ids <= theirs.GetCount(); ++ids) {
    switch (theirs.GetState(ids)) {
      case srsBase:
      case srsInherited:
        if (mine.GetState(ids) != srsInherited) return false;
        break;
      case srsHole:
        if (mine.GetState(ids) != srsHole) return false;
        break;
      default:
        RaiseCaseOutOfRange(kSocketStateOfAncestor);
    }
  }
  return true;
}

void TMetaStructAlteration::InheritAttr(int32_t ida, TType& ancestor, bool newAncestor, const TAttrProps* previous,
                                        TType& descendant) {
  if (!ancestor.HasAttrSlot(ida) || ancestor.Attrs().IsHole(ida)) return;
  TAttr* ancestorAttr = ancestor.GetAttr(ida);
  if (!ancestorAttr) return;
  TAttrs& map = descendant.Attrs();

  std::unique_ptr<TAttrProps> kept;
  if (map.HasSlot(ida) && !map.IsHole(ida) && map.GetAttr(ida)) {
    kept = std::make_unique<TAttrProps>();
    kept->LoadFrom(*map.GetAttr(ida));
  }
  if (map.HasSlot(ida) && map.GetState(ida) == amrsInherited &&
      descendant.CountAncestorsWith(ida) + (newAncestor ? 1 : 0) >= 2)
    MakeOwnAttr(descendant, ida, amrsRedefined);

  TAttrProps current;
  if (!previous) {
    current.LoadFrom(*ancestorAttr);
    previous = &current;
  }
  const int modeIndex = AttrReductionModeIndex(descendant, ida, ancestor);
  const bool changed = ReduceAttrProps(*this, ancestor, descendant, modeIndex, *previous, ida, ida);

  if (map.GetState(ida) == amrsBase) {
    TAttr* own = map.GetAttr(ida);
    if (own && AttrMatchesAncestor(*own, *ancestorAttr)) {
      const int16_t order = map.GetOrder(ida);
      map.MakeHole(ida);
      std::unique_ptr<TAttr> freed(own);
      ReplaceEntity(own, ancestorAttr);
      freed.reset();
      map.SetAttr(ida, ancestorAttr);
      map.SetState(ida, amrsInherited);
      map.SetSourceIDT(ida, ancestor.IDT);
      map.SetOrder(ida, order);
    } else {
      map.SetState(ida, amrsRedefined);
    }
  }
  AssignOrder(descendant, ida);
  if (changed || map.GetState(ida) != amrsRedefined)
    for (TType* child = nullptr; descendant.NextChildType(child);) InheritAttr(ida, descendant, false, kept.get(), *child);
}

void TMetaStructAlteration::MoveAttr(TType& type, int32_t fromIDA, int32_t toIDA) {
  TAttrs& map = type.Attrs();
  if (!map.HasSlot(fromIDA)) RaiseKxError(kNoAttrToMove);
  if (map.GetState(fromIDA) == amrsHole) RaiseKxError(kUnexpectedHole);
  if (map.GetState(fromIDA) != amrsBase) RaiseKxError(kOnlyBaseAttrMoves);
  if (map.HasSlot(toIDA) || toIDA < 1) RaiseKxError(kAlgorithmFault2);
  TAttr* moved = map.GetAttr(fromIDA);
  if (!moved) RaiseKxError(kNoAttrToMove);

  // The copy keeps the conglomerate and identifier; its UID is the moved one's from step 5 on.
  GrowAttrMap(type, toIDA - 1);
  if (map.GetCount() + 1 != toIDA) RaiseKxError(kAlgorithmFault2);
  auto copy = std::make_unique<TAttr>(moved->GetDeclaration());
  copy->Assign(*moved);
  copy->UID = 0;
  TAttrRec record;
  record.State = amrsBase;
  record.Attr = copy.release();
  record.SourceIDT = map.GetSourceIDT(fromIDA);
  record.Order = map.GetOrder(fromIDA);
  map.Add(record);
  TAttr* target = map.GetAttr(toIDA);

  TAttrProps props;
  props.LoadFrom(*target);
  for (TType* child = nullptr; type.NextChildType(child);) InheritAttr(toIDA, type, false, &props, *child);
  // The sockets follow before the old attributes are freed with their socket maps.
  MoveAttrSockets(type, fromIDA, toIDA);
  CopyOrder(type, fromIDA, toIDA);

  // The UIDs move with the attributes. A descendant that had its own attribute at fromIDA gets its own
  // copy at toIDA carrying that attribute's properties and UID, so its redefinition is kept and no two
  // records ever share a UID.
  TDeclaration* declaration = GetDeclaration();
  ForTypeAndBelow(type, [&](TType& t) {
    TAttrs& m = t.Attrs();
    if (!m.HasSlot(fromIDA) || !OwnsAttrRecord(m.GetState(fromIDA)) || !m.HasSlot(toIDA)) return;
    TAttr* old = m.GetAttr(fromIDA);
    if (!old) return;
    TAttr* fresh = MakeOwnAttr(t, toIDA, amrsRedefined);
    if (!fresh || fresh == old) return;
    if (&t != &type) {
      if (declaration) declaration->ForgetEntity(fresh);
      fresh->Assign(*old);
      fresh->UID = 0;
      if (declaration) declaration->RegisterEntity(fresh, 0);
    }
    if (old->UID == 0) return;
    const int32_t uid = old->UID;
    if (declaration) declaration->RegisterEntity(fresh, uid);
    else fresh->UID = uid;
    old->UID = 0;
  });

  // The old records become holes everywhere first; then a descendant's own attribute there hands its
  // references to its own attribute at the new number and is freed (no record refers to it any more, so
  // no record is repointed across numbers).
  map.MakeHole(fromIDA);
  std::vector<std::pair<TType*, TAttr*>> released;
  TTypeSet seen{&type};
  for (TType* child = nullptr; type.NextChildType(child);)
    ForTypeAndBelow(*child, [&](TType& t) {
      TAttrs& m = t.Attrs();
      if (!m.HasSlot(fromIDA)) return;
      const TAttrRec old = m.MakeHole(fromIDA);
      if (OwnsAttrRecord(old.State) && old.Attr) released.emplace_back(&t, old.Attr);
    }, seen);
  for (auto& [t, old] : released) {
    std::unique_ptr<TAttr> freed(old);
    ReplaceEntity(old, t->HasAttrSlot(toIDA) ? t->GetAttr(toIDA) : nullptr);
  }

  std::unique_ptr<TAttr> freed(moved);
  ReplaceEntity(moved, target);
}

void TMetaStructAlteration::ReplaceEntity(TDeclEntity* from, TDeclEntity* to) {
  if (!from) {
    MetaStructAlterationLog(kNoEntityToReplace);
    return;
  }
  TDeclaration* declaration = GetDeclaration();
  if (!declaration) return;
  TTypes& types = declaration->Types();
  TAttr* toAttr = dynamic_cast<TAttr*>(to);

  // Records first: a record that owns the entity is refused before anything changes.
  for (int32_t idt = 1; idt <= types.GetCount(); ++idt) {
    const TAttrs& map = types.GetType(idt)->Attrs();
    for (int32_t ida = 1; ida <= map.GetCount(); ++ida)
      if (map.GetAttr(ida) == from && map.GetState(ida) != amrsInherited) RaiseKxError(kInheritedAttrExpected);
  }

  for (int32_t idt = 1; idt <= types.GetCount(); ++idt) {
    TType& type = *types.GetType(idt);
    RepointLink(type.NameAttr, from, toAttr);
    RepointLink(type.PrimaryAttr, from, toAttr);
    RepointLink(type.InternalRelAttr, from, toAttr);
    TAttrs& map = type.Attrs();
    for (int32_t ida = 1; ida <= map.GetCount(); ++ida) {
      if (map.GetAttr(ida) == from) {
        map.SetAttr(ida, toAttr);
        continue;
      }
      if (!OwnsAttrRecord(map.GetState(ida))) continue;
      TAttr* attr = map.GetAttr(ida);
      if (!attr) continue;
      RepointLink(attr->RelatedAttr, from, toAttr);
      TSockets& sockets = attr->Sockets();
      for (int32_t ids = 1; ids <= sockets.GetCount(); ++ids) {
        TSocket* socket = sockets.GetSocket(ids);
        if (!socket || sockets.GetState(ids) != srsBase) continue;
        RepointLink(socket->GetA, from, toAttr);
        RepointLink(socket->SetA, from, toAttr);
        RepointLink(socket->GetCtxA, from, toAttr);
        RepointLink(socket->GetCtxA2, from, toAttr);
      }
    }
  }

  if (to) {
    if (from->UID != 0 && to->UID != from->UID) declaration->RegisterEntity(to, from->UID);
  } else if (from->UID != 0) {
    declaration->ForgetEntity(from);
  }
}

int32_t TMetaStructAlteration::MaxSocketCount(const TType& type, int32_t ida) const {
  int32_t highest = 0;
  ForTypeAndBelow(const_cast<TType&>(type), [&](TType& t) {
    if (const TAttr* attr = t.GetAttr(ida)) highest = std::max(highest, attr->Sockets().GetCount());
  });
  return highest;
}

void MarkDeleted(TDeclEntity* entity) {
  if (entity) entity->Deleted = true;
}

}  // namespace kx
