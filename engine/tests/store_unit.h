#pragma once
// The store functionals' registry for code that works on object views without the engine's start-up
// (RegisterEngineLibrary starts it too; starts nest).
#include "engine/store_functional.h"

namespace kx::testing {

struct TStoreUnitScope {
  TStoreUnitScope() { InitStoreFunctionalUnit(); }
  ~TStoreUnitScope() { DoneStoreFunctionalUnit(); }
  TStoreUnitScope(const TStoreUnitScope&) = delete;
  TStoreUnitScope& operator=(const TStoreUnitScope&) = delete;
};

}  // namespace kx::testing
