/*
 * Builds the functional point of a wave from an object view; without a view, type and attribute
 * stay none.
 */
#include "engine/wave_point.h"

#include "objmodel/types.h"
#include "objmodel/value_views.h"

namespace kx {

TWavePnt::TWavePnt(TStructVal* view, uint8_t funcKind, int32_t element, int32_t ida) : view_(view) {
  TType* type = view ? view->Type : nullptr;
  Init(type, type ? type->GetAttr(ida) : nullptr, funcKind, element);
}

}  // namespace kx
