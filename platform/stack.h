#pragma once
// Call stacks of the running thread and the text of code addresses. Captured stacks live on the C
// heap (malloc), not in containers, so capturing works even while other allocation paths are in
// trouble. All functions may be called from any thread.
#include <cstddef>
#include <cstdint>
#include <string>

namespace kx::platform {

// Return addresses of the calling thread's stack, innermost first, at most 100, ended by a 0 entry;
// the first `skip` kept entries are dropped (the capturing function itself is never included). Without
// includeAll, frames inside system libraries (the C and C++ run-time and other libraries under /lib
// and /usr/lib) are passed over. nullptr when no memory was left. Free with FreeStack.
uintptr_t* CaptureStack(bool includeAll, int skip);
// Frees a captured stack and clears the variable.
void FreeStack(uintptr_t*& stack);

// "symbol+0x1f (module)" for a code address, with C++ names demangled; "$<hex> (module)" when no
// symbol is known, "$<hex>" outside any module. Only exported symbols are named.
std::string DescribeAddress(uintptr_t address);

// The kernel's id of the calling thread.
int CurrentThreadId();

// Blocks of the C heap (the process heap of this platform).
void* HeapAllocProcess(std::size_t size);
void HeapFreeProcess(void* block);

}  // namespace kx::platform
