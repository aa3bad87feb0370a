#pragma once
// TWavePnt: the point of the modification wave. A functional point (type, attribute, functional kind,
// element) that also knows the object view the wave is working on. The modification records and the
// read records of the wave are built on it. The view is not owned and must outlive the point.
#include <cstdint>

#include "objmodel/func_point.h"

namespace kx {

class TStructVal;

class TWavePnt : public TFuncPnt {
  KX_CLASS(TWavePnt, TFuncPnt)

 public:
  // Looks the attribute up by IDA in the view's type and initialises the functional point with that
  // type, the kind, the element and the attribute (none when the view has no type or the type no such
  // attribute); keeps the view.
  TWavePnt(TStructVal* view, uint8_t funcKind, int32_t element, int32_t ida);

  TStructVal* GetObject() const { return view_; }

 private:
  TStructVal* view_;
};

}  // namespace kx
