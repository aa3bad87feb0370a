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
  std::vector<std::unique_ptr<TFuncUnitCustom>> units;
  units.push_back(std::make_unique<TFuncUnitSystem>());
  units.push_back(std::make_unique<TFuncUnitString>());
  units.push_back(std::make_unique<TFuncUnitList>());
  units.push_back(std::make_unique<TFuncUnitDebug>());
  units.push_back(std::make_unique<TFuncUnitRegExp>());
  units.push_back(std::make_unique<TFuncUnitFile>());
  units.push_back(std::make_unique<TFuncUnitDate>());
  units.push_back(std::make_unique<TFuncUnitOMParamsString>());
  if (functionalKind) return CreateScriptRootContext(std::move(units), {kSystemUnitName, kOMParamsUnitName});
  return CreateScriptRootContext(std::move(units), {kSystemUnitName});
}

}  // namespace kx::testing
