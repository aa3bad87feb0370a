#pragma once
// What the steps of the upgrade of older declarations share when they walk the declaration.
#include <cstdint>

#include "objmodel/attrs.h"
#include "objmodel/types.h"

namespace kx {

// The attribute's record in the type is base or redefined (looked up by slot, so that an attribute
// whose number was damaged is still judged by its record).
inline bool IsUpgradeOwnAttr(const TType& type, const TAttr& attr) {
  const int32_t slot = type.Attrs().SlotOf(&attr, attr.IDA);
  if (!type.Attrs().HasSlot(slot)) return false;
  const uint8_t state = type.Attrs().GetState(slot);
  return state == amrsBase || state == amrsRedefined;
}

// The socket (IDT, IDA, IDS) when every number is within its map, no slot on the way is a hole and the
// socket is not deleted; none otherwise (a source rebuilt before may have taken it away).
inline TSocket* LiveUpgradeSocket(const TTypes& types, int32_t IDT, int32_t IDA, int32_t IDS) {
  if (IDT < 1 || IDT > types.GetCount()) return nullptr;
  const TType* type = types.GetType(IDT);
  if (!type || !type->Attrs().HasSlot(IDA) || type->Attrs().IsHole(IDA)) return nullptr;
  const TAttr* attr = type->Attrs().GetAttr(IDA);
  if (!attr || !attr->Sockets().HasSlot(IDS) || attr->Sockets().GetState(IDS) == srsHole) return nullptr;
  TSocket* socket = attr->Sockets().GetSocket(IDS);
  return socket && !socket->Deleted ? socket : nullptr;
}

}  // namespace kx
