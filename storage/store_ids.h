#pragma once
// Identifiers of stored objects and lists. Objects and lists share one 32-bit ID space: an object's ID
// is its own 1-based index; a list's ID counts down from 0x7FFFFFFF (index n has ID 0x80000000 - n).
// The kind of an ID: 1 for an object, 0 for a list (the object/list rule of the object service).
#include <cstdint>

#include "objmodel/obj_service.h"

namespace kx {

inline constexpr uint8_t kIdKindList = 0;
inline constexpr uint8_t kIdKindObject = 1;

inline uint8_t IDO2_gType(uint32_t id) { return IsObjectIdent(id) ? kIdKindObject : kIdKindList; }
// Kind 1 gives the index, kind 0 gives 0x80000000 - index (modulo 2^32); any other kind raises the
// case-out-of-range error "AType".
uint32_t MakeID(uint8_t kind, uint32_t index);
// Kind 1 gives the ID, kind 0 gives |ID - 0x7FFFFFFF| + 1; any other kind raises the
// case-out-of-range error "IDO2_gType(AIDO)".
uint32_t IDIndex(uint32_t id, uint8_t kind);
inline uint32_t IDIndexOf(uint32_t id) { return IDIndex(id, IDO2_gType(id)); }
inline uint32_t NextID(uint8_t kind, uint32_t id) { return MakeID(kind, IDIndex(id, kind) + 1); }
inline uint32_t PrevID(uint8_t kind, uint32_t id) { return MakeID(kind, IDIndex(id, kind) - 1); }

}  // namespace kx
