#pragma once
// The process-local object table: a live object of the running program gets a 32-bit handle, so that
// fields that hold an object in 32 bits (the object-reference atom's raw data) keep their width on a
// 64-bit build. The same object always gets the same handle while it is in the table; handles are not
// reused, so a handle whose object was forgotten reads back as null instead of a dangling pointer.
// The table does not own the objects. All functions may be called from any thread.
#include <cstdint>

namespace kx {

// 0 for null; otherwise the object's handle, entering it into the table on first use. Raises
// EKxException when the 32-bit handle space is used up.
uint32_t ObjectHandleOf(void* object);
// The object of a handle; null for 0, an unknown handle or one whose object was forgotten.
void* ObjectOfHandle(uint32_t handle);
// Drops the object from the table (called by an owner that frees the object); later lookups of its
// handle give null. Nothing for an object not in the table.
void ForgetObjectHandle(void* object);

}  // namespace kx
