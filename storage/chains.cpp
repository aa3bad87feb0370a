/*
 * Links and unlinks integer-named items in chains through the descendant's accessors, and searches
 * a pointer list by value. Pushes and pops judge emptiness by count_, not by the head. Membership
 * is not tested, so callers must push only unlinked items and remove only items of the same chain.
 */
#include "storage/chains.h"

#include <algorithm>

#include "foundation/errors.h"

namespace kx {

int32_t TCustomOneChain::Pop() {
  if (count_ <= 0) return GetNil();
  const int32_t item = head_;
  --count_;
  // The successor must be read before the item's link is cleared below.
  head_ = GetNext(item);
  SetNext(item, GetNil());
  return item;
}

void TCustomOneChain::Push(int32_t item) {
  SetNext(item, count_ > 0 ? head_ : GetNil());
  head_ = item;
  ++count_;
}

void TCustomTwoChain::PushFirst(int32_t item) {
  SetNext(item, count_ > 0 ? head_ : GetNil());
  SetPrev(item, GetNil());
  if (count_ > 0) SetPrev(head_, item);
  else tail_ = item;
  head_ = item;
  ++count_;
}

void TCustomTwoChain::PushLast(int32_t item) {
  SetNext(item, GetNil());
  SetPrev(item, count_ > 0 ? tail_ : GetNil());
  if (count_ > 0) SetNext(tail_, item);
  else head_ = item;
  tail_ = item;
  ++count_;
}

int32_t TCustomTwoChain::PopFirst() { return count_ > 0 ? Remove(head_) : GetNil(); }
int32_t TCustomTwoChain::PopLast() { return count_ > 0 ? Remove(tail_) : GetNil(); }

int32_t TCustomTwoChain::Remove(int32_t item) {
  const int32_t nil = GetNil();
  // Tested before the count, so the nil item raises nothing even on an empty chain.
  if (item == nil) return item;
  if (count_ <= 0) RaiseKxError(kEmptyChainRemove);
  const int32_t next = GetNext(item);
  const int32_t prev = GetPrev(item);
  // A nil neighbour marks an end. In 5, 7, 9, removing 7 joins 5 and 9; removing 5 makes 7 the
  // head.
  if (prev == nil) head_ = next;
  else SetNext(prev, next);
  if (next == nil) tail_ = prev;
  else SetPrev(next, prev);
  --count_;
  SetNext(item, nil);
  SetPrev(item, nil);
  return item;
}

void TCustomTwoChainEx::InsertBefore(int32_t item, int32_t before) {
  const int32_t nil = GetNil();
  // With no items, `before` is ignored.
  if (count_ == 0) {
    SetNext(item, nil);
    SetPrev(item, nil);
    head_ = tail_ = item;
    count_ = 1;
    return;
  }
  if (before == nil) {
    PushLast(item);
    return;
  }
  const int32_t prev = GetPrev(before);
  SetPrev(item, prev);
  SetNext(item, before);
  SetPrev(before, item);
  if (prev == nil) head_ = item;
  else SetNext(prev, item);
  ++count_;
}

void TSignalList::Remove(void* item) {
  auto it = std::find(items_.begin(), items_.end(), item);
  // Erases only the first match; later items move down one index.
  if (it != items_.end()) items_.erase(it);
}

bool TSignalList::Contains(void* item) const {
  return std::find(items_.begin(), items_.end(), item) != items_.end();
}

}  // namespace kx
