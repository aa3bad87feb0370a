#pragma once
// Window-layer controls are touched on the window thread only: the thread that made the application.
// Every build but Release (KX_WINDOW_THREAD_CHECKS, platform/ui/CMakeLists.txt) checks it where the
// changes of a control pass (its creation and end, its parent, its bounds, its messages, its
// invalidation): a touch from another thread stops the program at once, naming the operation, as a
// failed assertion does. Without an application there is no window thread and nothing is checked.
#include <thread>

namespace kx::platform {

// The window thread from now on (the application at its start); a default id: none (at its end).
void SetWindowThread(std::thread::id id);
// Stops the program when there is a window thread and the caller is not on it (checking builds).
void CheckWindowThread(const char* operation);
// Whether this build checks (the tests of the check itself ask).
bool WindowThreadChecked();

}  // namespace kx::platform
