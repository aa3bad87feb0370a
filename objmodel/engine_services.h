#pragma once
// What the object-model core needs of the data engine, as far as it does not depend on the engine's
// inner working.
//
// The engine's CreateAttrEmptyValue (a new empty atom for an attribute's value) reaches the value
// model through the seam SetCreateAttrEmptyValue of values/typed_values.h, which the engine installs
// at start-up. The engine finds the atom class of the attribute's value type in its declaration and
// then builds the value with CreateEmptyValueOfPhysics below.
#include <cstdint>
#include <memory>

#include "values/atoms.h"

namespace kx {

// A new empty value for an attribute whose value type has the given atom class: an atom of the class
// when the value physics byte has vcSimple, a range of that element class with both bounds empty when
// it has vcInterval. The caller owns the result.
std::unique_ptr<TAtomValue> CreateEmptyValueOfPhysics(const TAtomClass& valueClass, uint8_t physics);

}  // namespace kx
