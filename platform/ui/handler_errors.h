#pragma once
// Exceptions of handlers that run where nothing may be thrown: a focus change (it also happens inside
// destructors and at the end of a modal run) and the end of a modal run itself. The window layer keeps
// them from leaving such places: HandOverHandlerError passes one to the application's OnException from
// the loop, after the current message. Without an application or an OnException it is thrown again
// at once (there is no one else to tell).
#include <exception>

namespace kx::platform {

void HandOverHandlerError(std::exception_ptr error);

}  // namespace kx::platform
