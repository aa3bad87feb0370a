/*
 * Tests for an empty list before positioning it, and looks up the element type's name.
 */
#include "engine/list_om_view.h"

#include "objmodel/types.h"

namespace kx {

bool TListValOMView::MoveFirst() {
  if (list_->Count() == 0) return false;
  list_->First();
  return true;
}

std::string TListValOMView::ElementClassName() const { return GetTypeName(list_->Type); }

}  // namespace kx
