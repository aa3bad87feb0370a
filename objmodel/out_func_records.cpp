/*
 * Swaps an iteration record's point, freeing the old one only when it is owned and different;
 * destruction passes null.
 */
#include "objmodel/out_func_records.h"

namespace kx {

TMemIterateParams::~TMemIterateParams() { SetPoint(nullptr, false); }

void TMemIterateParams::SetPoint(TFuncPnt* point, bool owns) {
  if (OwnsPoint && Point != point) delete Point;
  Point = point;
  OwnsPoint = owns ? 1 : 0;
}

}  // namespace kx
