#include "objmodel/engine_services.h"

#include "values/date_atoms.h"
#include "values/physics.h"

namespace kx {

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

}  // namespace kx
