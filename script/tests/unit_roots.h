#pragma once
// Roots of the units' tests: the data-source kind (SYSTEM as parent, the other units through USE) and
// the attribute-functional kind (SYSTEM, then OMPARAMS as parents).
#include <memory>
#include <vector>

#include "script/date_debug_units.h"
#include "script/file_unit.h"
#include "script/list_unit.h"
#include "script/regexp_unit.h"
#include "script/script_root.h"
#include "script/script_system.h"
#include "script/string_unit.h"

namespace kx::testing {

inline std::unique_ptr<TContext> UnitsRoot(bool functionalKind = false) {
  auto units = MakeScriptUnits<TFuncUnitSystem, TFuncUnitString, TFuncUnitList, TFuncUnitDebug, TFuncUnitRegExp,
                               TFuncUnitFile, TFuncUnitDate, TFuncUnitOMParamsString>();
  if (functionalKind) return CreateScriptRootContext(std::move(units), {kSystemUnitName, kOMParamsUnitName});
  return CreateScriptRootContext(std::move(units), {kSystemUnitName});
}

}  // namespace kx::testing
