#pragma once
// The bounds of the calling thread's stack, so that deep recursion can stop while stack is left
// instead of overflowing it, whatever the thread (the main thread or a worker with a small stack) and
// whatever the frames the build makes.
#include <cstddef>
#include <cstdint>

namespace kx::platform {

// The lowest address of the calling thread's stack (the stack grows down towards it) and its size.
// False when the system does not tell; `low` and `size` are then 0.
bool CurrentThreadStack(uintptr_t& low, size_t& size);

}  // namespace kx::platform
