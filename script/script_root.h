#pragma once
// Root contexts of scripts and the steps every host takes to run a script text.
//
// A root context holds the unit manager ("unitman") with the host's units and has the contexts of the
// chosen units as parents (SYSTEM always, so the language's constructs are visible everywhere); every
// other unit becomes visible through USE. The root owns the manager, the manager the units, and each
// unit its own context, so freeing the root frees all of them.
#include <memory>
#include <string_view>
#include <vector>

#include "script_runtime/script_functions.h"

namespace kx {

// A new root context holding the units (taken over, registered in order) with the contexts of the
// units named in `parents` added as parents in that order (unknown names raise "Неизвестное имя модуля
// %s").
std::unique_ptr<TContext> CreateScriptRootContext(std::vector<std::unique_ptr<TFuncUnitCustom>> units,
                                                  const std::vector<std::string_view>& parents);

// One new unit of each class, in the order given, for CreateScriptRootContext.
template <class... Units>
std::vector<std::unique_ptr<TFuncUnitCustom>> MakeScriptUnits() {
  std::vector<std::unique_ptr<TFuncUnitCustom>> units;
  (units.push_back(std::make_unique<Units>()), ...);
  return units;
}

// Units that a host's root context takes but that the library building that root cannot include (units
// of higher libraries, device units) join through factories registered by name at start-up (registering
// a name again replaces its factory; none removes it). Filled before other threads run scripts, read-only
// afterwards.
using TScriptUnitFactory = std::unique_ptr<TFuncUnitCustom> (*)();
void RegisterScriptUnitFactory(std::string_view name, TScriptUnitFactory factory);
// The factory of the name (exact, upper-case unit names), or none.
TScriptUnitFactory FindScriptUnitFactory(std::string_view name);

// A root with the SYSTEM unit alone as unit and parent.
std::unique_ptr<TContext> CreateSystemRootContext();

// Parses the text in a throw-away child of the root and evaluates it in another child, as the hosts
// do; a new reference to the result. EParse and EScript (logged on "Script" with its place) pass.
TValue* RunScriptText(TContext* root, std::string_view text);

// Start-up of the script library: the control flow of scripts (return, break, continue) is never
// logged by the exception hook, and the attribute functionals' script host (functionals/script_seam.h)
// is installed: their scripts get the standard units with SYSTEM and OMPARAMS as parents.
void InitScriptUnit();

}  // namespace kx
