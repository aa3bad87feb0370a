#pragma once
// The full script context: the root context of the scripts a server data source runs (computed columns,
// the client's script command), and of script buttons and report calculation panels. Its unit manager
// holds, in this order, SYSTEM, STR, DB, LIST, DEBUG, REGEXP, FILE, DS, DIALOGS, FR, SHTRIHMFRK, MAIL,
// SHMEM, DATE, EXTERNALDB, DBTRASH, ERRORS; the SYSTEM unit's context is its parent, so SYSTEM's
// functions resolve without a prefix. OMPARAMS is not part of it.
//
// The units of the script library are made here; DS, DIALOGS, FR and SHTRIHMFRK come from the factories
// their libraries register by name at start-up (script/script_root.h) and are left out while none is
// registered.
#include <array>
#include <memory>
#include <string_view>

#include "script_runtime/script_context.h"

namespace kx {

inline constexpr std::array<std::string_view, 17> kFullScriptUnitNames = {
    "SYSTEM", "STR", "DB",   "LIST",  "DEBUG", "REGEXP",     "FILE",    "DS",     "DIALOGS",
    "FR",     "SHTRIHMFRK", "MAIL", "SHMEM", "DATE", "EXTERNALDB", "DBTRASH", "ERRORS"};

// A new root context (no parent) owning its unit manager and units; the caller owns it.
std::unique_ptr<TContext> CreateFullScriptContext();

}  // namespace kx
