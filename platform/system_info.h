#pragma once
// Questions about the process and its machine: priority classes, the logged-on user, random bytes for
// identifiers, and the version of the platform the program stands on.
#include <cstddef>
#include <string>

namespace kx::platform {

enum class TPriorityClass { Idle, BelowNormal, Normal, AboveNormal, High, Realtime };

// Sets the scheduling priority of every thread of the process (threads started later inherit it from
// their creator). Idle, below normal, normal, above normal, high and realtime map to the nice values
// 19, 5, 0, -5, -10 and -20. Returns 0, or the errno of the refusal (raising the priority needs the
// privilege to).
int SetProcessPriorityClass(TPriorityClass priority);
// The nice value of the calling thread.
int CurrentNiceValue();

// The Windows major version the platform layer stands for. The layer offers all of Windows NT 6
// (above and below normal priority classes, wallpaper query), so it answers 6.
int WindowsMajorVersion();

// The logged-on user's name in Windows-1251 (from the password database, else $USER; empty when
// neither is known).
std::string CurrentUserName();

// Fills the buffer with cryptographically random bytes; false when the system cannot give them.
bool RandomBytes(void* buffer, std::size_t size);

}  // namespace kx::platform
