/*
 * Keeps untyped pointers in a vector and reports changes of content through the virtual Notify.
 * The vector is changed before Notify runs, so a handler sees the list in its new state. Shrinking
 * and Remove go through Delete, which keeps the deletion notice in one place. Exchange, Move, Sort
 * and Pack only rearrange or drop empty slots and announce nothing.
 */
#include "foundation/pointer_list.h"

#include <algorithm>

#include "foundation/errors.h"

namespace kx {

void TList::CheckListIndex(int32_t index) const {
  if (index < 0 || index >= Count()) RaiseKxErrorFmt("Индекс списка вне границ (%d)"_cp, {index});
}

void TList::SetCount(int32_t count) {
  if (count < 0) RaiseKxErrorFmt("Недопустимое количество элементов списка (%d)"_cp, {count});
  if (count > Count()) {
    items_.resize(static_cast<std::size_t>(count), nullptr);
    return;
  }
  // Going from the end means each Delete removes the last slot, so nothing shifts and the
  // remaining indices stay valid.
  for (int32_t i = Count() - 1; i >= count; --i) Delete(i);
}

// A smaller capacity that is not zero leaves the storage alone. Zero passes the check only on an
// empty list, and the swap with a fresh vector then gives up the storage.
void TList::SetCapacity(int32_t capacity) {
  if (capacity < Count()) RaiseKxErrorFmt("Недопустимая вместимость списка (%d)"_cp, {capacity});
  if (capacity > Capacity())
    items_.reserve(static_cast<std::size_t>(capacity));
  else if (capacity == 0)
    std::vector<void*>().swap(items_);
}

int32_t TList::Add(void* item) {
  items_.push_back(item);
  if (item != nullptr) Notify(item, TListNotification::Added);
  return Count() - 1;
}

void TList::Insert(int32_t index, void* item) {
  // An index equal to Count() is allowed and appends.
  if (index < 0 || index > Count()) RaiseKxErrorFmt("Индекс списка вне границ (%d)"_cp, {index});
  items_.insert(items_.begin() + index, item);
  if (item != nullptr) Notify(item, TListNotification::Added);
}

void* TList::Get(int32_t index) const {
  CheckListIndex(index);
  return items_[static_cast<std::size_t>(index)];
}

void TList::Put(int32_t index, void* item) {
  CheckListIndex(index);
  void* old = items_[static_cast<std::size_t>(index)];
  // Without this return, storing the same pointer again would announce as deleted an item that is
  // still in the list.
  if (old == item) return;
  items_[static_cast<std::size_t>(index)] = item;
  if (old != nullptr) Notify(old, TListNotification::Deleted);
  if (item != nullptr) Notify(item, TListNotification::Added);
}

void TList::Delete(int32_t index) {
  CheckListIndex(index);
  void* old = items_[static_cast<std::size_t>(index)];
  items_.erase(items_.begin() + index);
  if (old != nullptr) Notify(old, TListNotification::Deleted);
}

void* TList::Extract(void* item) {
  const int32_t i = IndexOf(item);
  if (i < 0) return nullptr;
  items_.erase(items_.begin() + i);
  Notify(item, TListNotification::Extracted);
  return item;
}

int32_t TList::Remove(void* item) {
  const int32_t i = IndexOf(item);
  if (i >= 0) Delete(i);
  return i;
}

int32_t TList::IndexOf(const void* item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<int32_t>(it - items_.begin());
}

void TList::Exchange(int32_t a, int32_t b) {
  CheckListIndex(a);
  CheckListIndex(b);
  std::swap(items_[static_cast<std::size_t>(a)], items_[static_cast<std::size_t>(b)]);
}

void TList::Move(int32_t from, int32_t to) {
  if (from == to) return;
  CheckListIndex(from);
  CheckListIndex(to);
  // The target is the index after the move: Move(0, 2) on A B C D first leaves B C D, then gives B
  // C A D.
  void* item = items_[static_cast<std::size_t>(from)];
  items_.erase(items_.begin() + from);
  items_.insert(items_.begin() + to, item);
}

void TList::Pack() { items_.erase(std::remove(items_.begin(), items_.end(), nullptr), items_.end()); }

void TList::Sort(const std::function<int(const void*, const void*)>& compare) {
  // The sort is stable, so items that compare as equal keep their order.
  std::stable_sort(items_.begin(), items_.end(), [&](void* a, void* b) { return compare(a, b) < 0; });
}

void TList::Clear() {
  // The items must go first, because SetCapacity refuses a value below the count.
  SetCount(0);
  SetCapacity(0);
}

}  // namespace kx
