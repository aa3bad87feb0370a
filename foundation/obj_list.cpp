/*
 * Releases items that leave an owning list: Notify passes each deleted, freeable item to FreeItem,
 * which lets OnFreeItem clear the reference before FreeOwnedItem picks the release by ownership
 * kind.
 */
#include "foundation/obj_list.h"

#include <cstdlib>

#include "foundation/cells.h"
#include "foundation/errors.h"
#include "foundation/obj_container.h"

namespace kx {

namespace {
void FreeCellItem(void* item) {
  PCell cell = static_cast<PCell>(item);
  FreeCell(cell);
}
void FreeObjectItem(void* item) {
  PObject container = static_cast<PObject>(item);
  FreeObject(container);
}
}  // namespace

void FreeOwnedItem(uint8_t kind, void* item) {
  if (!IsFreeableItem(item)) return;
  switch (kind) {
    case okNone: break;
    case okObjects: delete static_cast<TObject*>(item); break;
    case okCells: FreeCellItem(item); break;
    case okObjContainers: FreeObjectItem(item); break;
    case okRawMemory: std::free(item); break;
    default: RaiseCaseOutOfRange("Ownership");
  }
}

// The list is emptied here because, once this destructor ends, virtual calls no longer reach this
// class's Notify and the remaining items would not be freed by kind.
TObjList::~TObjList() { Clear(); }

void TObjList::PutAt(int32_t index, void* item) {
  if (index < 0) CheckListIndex(index);
  EnsureCount(index + 1);
  Put(index, item);
}

void* TObjList::TakeAt(int32_t index) {
  void* item = Get(index);
  // Put would free the item as a replaced one; SetRaw empties the place without that.
  SetRaw(index, nullptr);
  return item;
}

void* TObjList::ExtractAt(int32_t index) {
  void* item = Get(index);
  TakeAt(index);
  Delete(index);  // the place is empty now: nothing is freed
  if (item != nullptr) Notify(item, TListNotification::Extracted);
  return item;
}

void TObjList::FreeItem(void* item) {
  if (OnFreeItem) OnFreeItem(*this, item);
  FreeOwnedItem(ownership_, item);
}

void TObjList::Notify(void* item, TListNotification action) {
  if (action == TListNotification::Deleted && IsFreeableItem(item)) FreeItem(item);
}

}  // namespace kx
