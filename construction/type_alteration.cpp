// Structure alteration of types and resource maps: creating types, carrying changed type properties to
// descendant types, and keeping one IDR the same resource along every line of inheritance.
#include <memory>
#include <set>

#include "construction/decl_props.h"
#include "construction/prop_reduction.h"
#include "construction/struct_alteration.h"
#include "foundation/errors.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/types.h"

namespace kx {

namespace {

using TVisitedTypes = std::set<const TType*>;

// Pads the map with holes up to n records and then does the same for the descendants, even where
// this map was long enough already. With 3 records and n = 5, holes appear at 4 and 5; a longer
// map is never cut. The visited set stops a type reached along two lines of inheritance from being
// walked twice.
void GrowResMapOnce(TType& type, int32_t n, TVisitedTypes& seen) {
  if (!seen.insert(&type).second) return;
  while (type.Resources().GetCount() < n) {
    TResourceRec hole;
    hole.State = rrsHole;
    type.Resources().Add(hole);
  }
  for (TType* child = nullptr; type.NextChildType(child);) GrowResMapOnce(*child, n, seen);
}

// Walks down from the type and swaps the borrowed pointer in inherited records. The walk stops at
// a child that holds its own record or borrows from elsewhere, since what lies below that child
// takes its resource from there.
void RepointInheritedResource(const TType& type, int32_t idr, const TResource* from, TResource* to,
                              TVisitedTypes& seen) {
  for (TType* child = nullptr; type.NextChildType(child);) {
    if (!seen.insert(child).second || !child->HasResourceSlot(idr)) continue;
    TResources& map = child->Resources();
    // The comparison with the old pointer matters when a child has several ancestors: its
    // inherited record may come through another line and must then stay as it is.
    if (map.GetState(idr) != rrsInherited || map.GetResource(idr) != from) continue;
    map.SetResource(idr, to);
    RepointInheritedResource(*child, idr, from, to, seen);
  }
}

// No type keeps a default form that is about to be freed.
void ForgetFormsOf(const TDeclaration* declaration, const TResource* resource) {
  if (!declaration || !resource) return;
  const TTypes& types = declaration->Types();
  for (int32_t idt = 1; idt <= types.GetCount(); ++idt) {
    TType& type = *types.GetType(idt);
    // Form fields are raw pointers into resources, and a descendant's form may point at an
    // ancestor's resource, so the whole type list is searched and not just the owner.
    for (TResource** form : {&type.FormCreate, &type.FormModify, &type.FormList, &type.FormSelect})
      if (*form == resource) *form = nullptr;
  }
}

// The record becomes a hole; a resource the record owned is freed.
void EmptyResourceRecord(TType& type, int32_t idr) {
  // MakeHole hands back the former record, the last place where the pointer and its state can
  // still be read. An inherited record merely borrows its resource, so freeing it here would leave
  // the owner with a dangling pointer.
  const TResourceRec old = type.Resources().MakeHole(idr);
  if (old.Resource && old.State != rrsInherited) {
    ForgetFormsOf(type.GetDeclaration(), old.Resource);
    delete old.Resource;
  }
}

// The type is emptied before its descendants, so an inherited record below may briefly point at a
// freed resource. That is harmless because EmptyResourceRecord checks the state and drops such a
// pointer without reading through it.
void EmptyResourceDownOnce(TType& type, int32_t idr, TVisitedTypes& seen) {
  if (!seen.insert(&type).second) return;
  if (type.HasResourceSlot(idr)) EmptyResourceRecord(type, idr);
  for (TType* child = nullptr; type.NextChildType(child);) EmptyResourceDownOnce(*child, idr, seen);
}

bool HoldsResource(const TType& type, int32_t idr) {
  return type.HasResourceSlot(idr) && type.Resources().GetState(idr) != rrsHole;
}

}  // namespace

// ---- types ----

TType* TMetaStructAlteration::CreateType(const TTypeProps& props, std::unique_ptr<TTypeAddr>* address) {
  CheckSession();
  TDeclaration& declaration = *GetDeclaration();
  // The smart pointer keeps the new type until its properties are stored, so a failure in StoreTo
  // frees it. It is released just before the declaration's list receives it.
  auto made = std::make_unique<TType>(&declaration);
  props.StoreTo(declaration, *made);
  TType* type = made.release();
  declaration.Types().Add(type);
  StampCID(*type);
  if (address) *address = std::make_unique<TTypeAddr>(type->IDT);
  return type;
}

std::unique_ptr<TTypeAddr> TMetaStructAlteration::CreateTypeAddr(const TTypeProps& props) {
  std::unique_ptr<TTypeAddr> address;
  CreateType(props, &address);
  return address;
}

void TMetaStructAlteration::SetTypeProps(int32_t idt, const TTypeProps& props) {
  CheckSession();
  TDeclaration& declaration = *GetDeclaration();
  TType& type = *declaration.GetType(idt);
  if (!props.DiffersFromEntity(type)) return;
  // The old values have to be copied before StoreTo overwrites them: the reduction of each child
  // is given both the type's new state and what it was before.
  TTypeProps previous;
  previous.LoadFrom(type);
  props.StoreTo(declaration, type);
  PropagateTypeProps(type, previous);
}

// Takes the change one generation down and recurses only into a child whose own properties were
// altered by the reduction. The child's state is saved beforehand, because it serves as the
// "previous" state for the grandchildren.
void TMetaStructAlteration::PropagateTypeProps(TType& type, const TTypeProps& previous) {
  for (TType* child = nullptr; type.NextChildType(child);) {
    if (child == &type) continue;
    TTypeProps saved;
    saved.LoadFrom(*child);
    if (ReduceTypeProps(*this, type, *child, TypeReductionModeIndex(*child, type), previous))
      PropagateTypeProps(*child, saved);
  }
}

// Brings one type in line with an ancestor that has not itself changed, so the ancestor's present
// properties are passed as its previous ones. The mode is fixed at 1 here, not worked out from the
// pair of types as in PropagateTypeProps.
void TMetaStructAlteration::InheritTypeProps(int32_t idt, int32_t ancestorIDT) {
  TTypes& types = GetTypes();
  TType& type = *types.GetType(idt);
  TType& ancestor = *types.GetType(ancestorIDT);
  TTypeProps ancestorNow;
  ancestorNow.LoadFrom(ancestor);
  TTypeProps saved;
  saved.LoadFrom(type);
  if (ReduceTypeProps(*this, ancestor, type, 1, ancestorNow)) PropagateTypeProps(type, saved);
}

TTypes& TMetaStructAlteration::GetTypes() const {
  TDeclaration* declaration = GetDeclaration();
  if (!declaration) RaiseAlgorithmError("нет текущей декларации"_cp);
  return declaration->Types();
}

// ---- resources ----

void GrowResMap(TType& type, int32_t n) {
  TVisitedTypes seen;
  GrowResMapOnce(type, n, seen);
}

// Turns an inherited record into a redefined copy owned by the type. A record in another state is
// returned untouched, so repeated calls do not copy again. The slot must already exist.
TResource* TMetaStructAlteration::MakeOwnResource(TType& type, int32_t idr) {
  CheckSession();
  TResources& map = type.Resources();
  if (map.GetState(idr) != rrsInherited) return map.GetResource(idr);
  TResource* inherited = map.GetResource(idr);
  if (!inherited) RaiseAlgorithmError("MakeOwnResource: унаследованная запись без ресурса"_cp);
  auto copy = std::make_unique<TResource>(inherited->GetDeclaration());
  copy->Assign(*inherited);
  // The copy is a separate resource, so it does not keep the identity and change version that
  // Assign may have brought from the source.
  copy->UID = 0;
  copy->ChangeVersion = 0;
  TResource* own = copy.release();
  map.SetResource(idr, own);
  map.SetState(idr, rrsRedefined);
  TVisitedTypes seen{&type};
  // Descendants that borrowed the ancestor's resource through this type must now borrow the copy.
  // The old pointer was saved before the record changed, because it is what identifies them.
  RepointInheritedResource(type, idr, inherited, own, seen);
  return own;
}

void InheritResource(TType& ancestor, TType& descendant, bool& changed, int32_t idr) {
  changed = false;
  TResource* resource = ancestor.HasResourceSlot(idr) ? ancestor.Resources().GetResource(idr) : nullptr;
  TResources& map = descendant.Resources();
  if (!map.HasSlot(idr)) {
    // Growing to idr - 1 makes the following Add land exactly on idr: for idr 7 and a map of 4,
    // holes fill 5 and 6 and the record becomes number 7.
    GrowResMap(descendant, idr - 1);
    TResourceRec record;
    record.State = rrsInherited;
    record.Resource = resource;
    map.Add(record);
    changed = true;
    return;
  }
  const uint8_t state = map.GetState(idr);
  if (state == rrsBase || state == rrsHole) return;
  // With several ancestors only the one that supplies the record may change it; a call for another
  // ancestor leaves it alone.
  if (descendant.GetResourceSource(idr) != &ancestor) return;
  TResource* current = map.GetResource(idr);
  if (current == resource) return;
  if (state == rrsInherited) {
    map.SetResource(idr, resource);
    changed = true;
    return;
  }
  // A redefined copy: only the base marks are compared.
  if (!current || !resource) return;
  if (current->Deleted != resource->Deleted || current->isHidden != resource->isHidden) return;
  TResourceProps marks;
  marks.LoadBase(*resource);
  marks.StoreBase(*current);
  changed = true;
}

// Applies InheritResource along the descendants. An inherited record with two or more sources
// first becomes the type's own copy, so that it no longer follows just one of them.
void TMetaStructAlteration::InheritResourceDown(int32_t idr, TType& ancestor, TType& descendant) {
  if (!HoldsResource(ancestor, idr)) return;
  TResources& map = descendant.Resources();
  if (map.HasSlot(idr) && map.GetState(idr) == rrsInherited && descendant.CountResourceSources(idr) >= 2)
    MakeOwnResource(descendant, idr);
  bool changed = false;
  InheritResource(ancestor, descendant, changed, idr);
  // A base record here means that two unrelated resources meet at one number, which should have
  // been separated by MoveResource beforehand.
  if (map.GetState(idr) == rrsBase) RaiseKxError(kBadResourceState);
  // An unchanged redefined copy shields what is below it. An unchanged inherited record does not
  // stop the walk, as a deeper type may still lack the resource.
  if (!changed && map.GetState(idr) == rrsRedefined) return;
  for (TType* child = nullptr; descendant.NextChildType(child);)
    if (child != &descendant) InheritResourceDown(idr, descendant, *child);
}

void TMetaStructAlteration::MoveResource(TType& type, int32_t fromIDR, int32_t toIDR) {
  CheckSession();
  TResources& map = type.Resources();
  const uint8_t state = map.HasSlot(fromIDR) ? map.GetState(fromIDR) : static_cast<uint8_t>(rrsHole);
  if (state == rrsHole || state == rrsInherited) {
    // Nothing of the type's own to move: the descendants that declare one move theirs.
    for (TType* child = nullptr; type.NextChildType(child);)
      if (child != &type) MoveResource(*child, fromIDR, toIDR);
    return;
  }
  // Descendants grow as well, so each of them has at least toIDR - 1 records and can receive the
  // inherited record at the same number.
  GrowResMap(type, toIDR - 1);
  if (map.HasSlot(toIDR)) {
    // A record inherited by an ancestor's move of the same resource gives way to the type's own.
    if (map.GetState(toIDR) != rrsInherited) RaiseKxError(kBadResourceState);
    map.MakeHole(toIDR);
    // MakeHole does not free the resource: the returned record carries it, with its state, to the
    // new number.
    const TResourceRec moving = map.MakeHole(fromIDR);
    map.SetResource(toIDR, moving.Resource);
    map.SetState(toIDR, moving.State);
  } else {
    const TResourceRec moving = map.MakeHole(fromIDR);
    if (map.Add(moving) != toIDR) RaiseKxError(kAlgorithmFault2);
  }
  // Children first inherit the new number, and then those with a redefinition move it over that
  // inherited record. Moving from 3 to 9, a child that merely inherited ends with an inherited
  // record at 9 and a hole at 3.
  for (TType* child = nullptr; type.NextChildType(child);)
    if (child != &type) InheritResourceDown(toIDR, type, *child);
  for (TType* child = nullptr; type.NextChildType(child);) {
    if (child == &type) continue;
    MoveResource(*child, fromIDR, toIDR);
    // Clearing comes last because it frees whatever the subtree still owns at the old number;
    // redefinitions have to be moved away before it.
    EmptyResourceDown(*child, fromIDR);
  }
}

void TMetaStructAlteration::EmptyResourceDown(TType& type, int32_t idr) {
  TVisitedTypes seen;
  EmptyResourceDownOnce(type, idr, seen);
}

}  // namespace kx
