/*
 * Builds empty attribute values, a single atom or a range depending on the physics byte, and holds
 * the one engine pointer that all threads share, which must be set before DataEngineServices is
 * called.
 */
#include "objmodel/engine_services.h"

#include "foundation/errors.h"
#include "values/date_atoms.h"
#include "values/physics.h"

namespace kx {

namespace {

TDataEngineServices* gEngine = nullptr;

}  // namespace

std::unique_ptr<TAtomValue> CreateEmptyValueOfPhysics(const TAtomClass& valueClass, uint8_t physics) {
  switch (Phys_Get_Complex(physics)) {
    case vcSimple:
      return valueClass.Create();
    case vcInterval:
      return TAtomRange::CreateForClass(valueClass);
    default:
      RaiseCaseOutOfRange("AComplex");
  }
}

TDataEngineServices* SetDataEngineServices(TDataEngineServices* services) {
  // The old pointer is handed back so that a caller can reinstall it afterwards.
  TDataEngineServices* previous = gEngine;
  gEngine = services;
  return previous;
}

TDataEngineServices& DataEngineServices() {
  if (!gEngine) RaiseKxError("TDataEngineServices: не установлены"_cp);
  return *gEngine;
}

}  // namespace kx
