#pragma once
// The parse-time kinds the script units declare for their parameters and results, and the registration
// of a unit's function classes in their order.
#include <string_view>

#include "script_runtime/script_context.h"
#include "script_runtime/script_values.h"
#include "values/atoms.h"

namespace kx {

inline void SetAnyPhys(TValuePhys& phys) { SetValuePhys(phys, vpAny, {}); }
inline void SetAnyAtomPhys(TValuePhys& phys) { SetValuePhys(phys, vpAtom, {}); }
inline void SetAnyListPhys(TValuePhys& phys) { SetValuePhys(phys, vpList, {}); }
inline void SetStringPhys(TValuePhys& phys) { SetValuePhys(phys, vpAtom, TAtomString::StaticClass().Name()); }
inline void SetLogicPhys(TValuePhys& phys) { SetValuePhys(phys, vpAtom, TAtomLogic::StaticClass().Name()); }
inline void SetFloatPhys(TValuePhys& phys) { SetValuePhys(phys, vpAtom, TAtomFloat::StaticClass().Name()); }
inline void SetStringListPhys(TValuePhys& phys) { SetValuePhys(phys, vpList, TAtomString::StaticClass().Name()); }

// Registers one new declaration of each class, in the order given.
template <class... Declarations>
void RegisterFunctionsOf(TContext* context) {
  (TContext::RegisterFunction(context, new Declarations), ...);
}

}  // namespace kx
