/*
 * Walks kFullScriptUnitNames in order, makes one unit per name, and passes ownership of the
 * finished list to CreateScriptRootContext together with the name of the system unit. The built-in
 * chain answers first and the factory registry second, so the array alone decides which units
 * exist and in what order.
 */
#include "scenario/full_script_context.h"

#include <functional>
#include <utility>
#include <vector>

#include "script/date_debug_units.h"
#include "script/db_unit.h"
#include "script/external_db_unit.h"
#include "script/file_unit.h"
#include "script/list_unit.h"
#include "script/mail_unit.h"
#include "script/regexp_unit.h"
#include "script/script_root.h"
#include "script/script_system.h"
#include "script/shmem_unit.h"
#include "script/string_unit.h"
#include "script/trash_errors_units.h"

namespace kx {

namespace {

// The script library's own unit of the name, or none for a unit that comes from a factory.
std::unique_ptr<TFuncUnitCustom> MakeScriptLibraryUnit(std::string_view name) {
  // The comparison is exact and case-sensitive, so a name in the array must be spelled as it is
  // here or in the factory registry.
  if (name == "SYSTEM") return std::make_unique<TFuncUnitSystem>();
  if (name == "STR") return std::make_unique<TFuncUnitString>();
  if (name == "DB") return std::make_unique<TFuncUnitDB>();
  if (name == "LIST") return std::make_unique<TFuncUnitList>();
  if (name == "DEBUG") return std::make_unique<TFuncUnitDebug>();
  if (name == "REGEXP") return std::make_unique<TFuncUnitRegExp>();
  if (name == "FILE") return std::make_unique<TFuncUnitFile>();
  if (name == "MAIL") return std::make_unique<TFuncUnitMail>();
  if (name == "SHMEM") return std::make_unique<TFuncUnitShMem>();
  if (name == "DATE") return std::make_unique<TFuncUnitDate>();
  if (name == "EXTERNALDB") return std::make_unique<TFuncUnitExternalDB>();
  if (name == "DBTRASH") return std::make_unique<TFuncUnitDBTrash>();
  if (name == "ERRORS") return std::make_unique<TFuncUnitERRORS>();
  return nullptr;
}

}  // namespace

std::unique_ptr<TContext> CreateFullScriptContext() {
  std::vector<std::unique_ptr<TFuncUnitCustom>> units;
  for (std::string_view name : kFullScriptUnitNames) {
    std::unique_ptr<TFuncUnitCustom> unit = MakeScriptLibraryUnit(name);
    // A factory registered under a name the chain already knows, such as "STR", is not called.
    if (!unit)
      if (TScriptUnitFactory factory = FindScriptUnitFactory(name)) unit = factory();
    // A name with no maker is dropped without an error and later units move up: without DS,
    // DIALOGS takes index 7 instead of 8.
    if (unit) units.push_back(std::move(unit));
  }
  return CreateScriptRootContext(std::move(units), {kSystemUnitName});
}

}  // namespace kx
