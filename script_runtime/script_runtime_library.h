#pragma once
// The script runtime's registration function: starts its unit on the program's start-up.
namespace kx {

class TStartup;

// Unit "ScriptRuntime": the control-flow exceptions as ignored by the exception hook.
void RegisterScriptRuntimeLibrary(TStartup& startup);

}  // namespace kx
