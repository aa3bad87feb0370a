/*
 * Registers InitScriptRuntimeUnit with the start-up object under the unit name ScriptRuntime.
 */
#include "script_runtime/script_runtime_library.h"

#include "foundation/startup.h"
#include "script_runtime/script_errors.h"

namespace kx {

void RegisterScriptRuntimeLibrary(TStartup& startup) {
  startup.Start("ScriptRuntime", InitScriptRuntimeUnit, nullptr);
}

}  // namespace kx
