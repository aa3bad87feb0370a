// Deleting types, attributes and sockets, alone or by conglomerate. Deletion only sets the deleted
// mark: the entities stay in their maps, keep their numbers and UIDs, and are skipped by iteration.
#include "construction/struct_alteration.h"
#include "foundation/errors.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/types.h"

namespace kx {

namespace {

// The direct ancestors that provide attribute IDA with an attribute that is not deleted.
int32_t LiveProvidersOf(const TType& type, int32_t ida) {
  // Counts ancestors whose attribute is still live, so that a redefinition with another source
  // survives the loss of one of them.
  int32_t n = 0;
  for (TType* ancestor = nullptr; type.NextAncestorWith(ancestor, ida);) {
    const TAttr* attr = ancestor->GetAttr(ida);
    if (attr && !attr->Deleted) ++n;
  }
  return n;
}

}  // namespace

// Marks the attribute where it is based or redefined, then goes down to the child types. The
// parent is marked before its children are visited, so they no longer count it as a provider.
void TMetaStructAlteration::DeleteAttr(TType& type, int32_t ida) {
  CheckSession();
  TAttrs& map = type.Attrs();
  if (!map.HasSlot(ida) || map.IsHole(ida)) return;
  const uint8_t state = map.GetState(ida);
  // Example: a type redefines attribute 5 that ancestors A and B provide. After deletion in A the
  // count is 1, so the attribute stays and only its own sockets go; after deletion in B too it is
  // 0 and the attribute is marked.
  const int32_t providers = state == amrsRedefined ? LiveProvidersOf(type, ida) : 0;
  if (type.IsStandardAttrIDA(ida) && !type.Deleted) RaiseKxError(kStandardAttrDelete);
  if (state == amrsBase || state == amrsRedefined) {
    TAttr* attr = map.GetAttr(ida);
    if (!attr || attr->Deleted) return;
    if (providers == 0) MarkDeleted(attr);
    TSockets& sockets = attr->Sockets();
    for (int32_t ids = 1; ids <= sockets.GetCount(); ++ids) {
      const TSocket* socket = sockets.GetSocket(ids);
      if (socket && !socket->Deleted && !socket->Excluded && sockets.GetState(ids) == srsBase)
        DeleteSocket(type, ida, ids, false);
    }
    if (providers == 0) DeleteByCID(attr->ChangeVersion);
  }
  for (TType* child = nullptr; type.NextChildType(child);) DeleteAttr(*child, ida);
}

// Only a socket based in this very attribute can be deleted; for an inherited one the call does
// nothing.
void TMetaStructAlteration::DeleteSocket(TType& type, int32_t ida, int32_t ids, bool skipCID) {
  CheckSession();
  TAttr* attr = type.GetAttr(ida);
  if (!attr || !attr->Sockets().HasSlot(ids)) return;
  TSocket* socket = attr->Sockets().GetSocket(ids);
  if (!socket || socket->Deleted || attr->Sockets().GetState(ids) != srsBase) return;
  // Marked before the conglomerate is swept, so the sweep passes over this socket instead of
  // coming back to it.
  MarkDeleted(socket);
  if (!skipCID) DeleteByCID(socket->ChangeVersion);
}

void TMetaStructAlteration::DeleteType(TType& type) {
  CheckSession();
  if (type.IsStandardType()) RaiseKxError(kStandardTypeDelete);
  if (type.Deleted) return;
  // The mark must come first: DeleteAttr refuses standard attributes while their type is live, and
  // the sweep by conglomerate may reach this type again.
  MarkDeleted(&type);
  for (TType* child = nullptr; type.NextChildType(child);) DeleteType(*child);
  const TAttrs& map = type.Attrs();
  for (int32_t ida = 1; ida <= map.GetCount(); ++ida) {
    const uint8_t state = map.GetState(ida);
    const TAttr* attr = map.GetAttr(ida);
    if ((state == amrsBase || state == amrsRedefined) && attr && !attr->Deleted) DeleteAttr(type, ida);
  }
  DeleteByCID(type.ChangeVersion);
}

void TMetaStructAlteration::DeleteByCID(int32_t cid) {
  CheckSession();
  // Zero means no conglomerate; without this return every entity carrying 0 would be deleted.
  if (cid == 0) return;
  TDeclaration* declaration = GetDeclaration();
  if (!declaration) return;
  for (TType* type = nullptr; declaration->NextType(type);) {
    if (type->ChangeVersion == cid) {
      DeleteType(*type);
      continue;
    }
    TAttrs& map = type->Attrs();
    for (int32_t ida = 1; ida <= map.GetCount(); ++ida) {
      TAttr* attr = map.GetAttr(ida);
      if (map.IsHole(ida) || !attr || attr->Deleted) continue;
      if (attr->ChangeVersion == cid) DeleteAttr(*type, ida);
      // DeleteAttr may leave a redefined attribute live, and then its sockets still have to be
      // checked one by one.
      if (attr->Deleted) continue;
      TSockets& sockets = attr->Sockets();
      for (int32_t ids = 1; ids <= sockets.GetCount(); ++ids) {
        const TSocket* socket = sockets.GetSocket(ids);
        // The sweep for this number is already running, so the socket must not start another.
        if (socket && !socket->Deleted && !socket->Excluded && socket->ChangeVersion == cid)
          DeleteSocket(*type, ida, ids, true);
      }
    }
  }
}

}  // namespace kx
