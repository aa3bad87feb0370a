/*
 * Maps 1-based positions onto a 0-based list by checking the index and then shifting it by one.
 * Most operations share CheckIndex, which either reports or raises.
 */
#include "foundation/index_list.h"

#include "foundation/errors.h"

namespace kx {

void RaiseBadListIndex() { RaiseKxError("TIndexList.CheckIndex: неверный индекс"_cp); }

namespace {
}  // namespace

int32_t TIndexList::Add(void* item) { return TObjList::Add(item) + 1; }

void TIndexList::Insert(int32_t index, void* item) {
  // Has its own check because one past the end is valid here: with 3 items, 4 appends and 5
  // raises.
  if (index < 1 || index > Count() + 1) RaiseBadListIndex();
  TObjList::Insert(index - 1, item);
}

void* TIndexList::GetItem(int32_t index) const {
  CheckIndex(index, false, true);
  return Get(index - 1);
}

void TIndexList::SetItem(int32_t index, void* item) {
  CheckIndex(index, false, true);
  Put(index - 1, item);
}

void* TIndexList::GetItemOrNil(int32_t index) const { return CheckIndex(index) ? Get(index - 1) : nullptr; }

void TIndexList::Delete(int32_t index) {
  CheckIndex(index, false, true);
  TObjList::Delete(index - 1);
}

void* TIndexList::Extract(int32_t index) {
  CheckIndex(index, false, true);
  return ExtractAt(index - 1);
}

void* TIndexList::Pop(bool nilWhenEmpty) {
  if (Count() == 0) {
    if (nilWhenEmpty) return nullptr;
    RaiseBadListIndex();
  }
  return ExtractAt(Count() - 1);
}

// The base list's "not found", -1, becomes 0, which is NO_INDEX.
int32_t TIndexList::IndexOf(const void* item) const { return TObjList::IndexOf(item) + 1; }

bool TIndexList::CheckIndex(int32_t index, bool mustBeAssigned, bool raise) const {
  // The range is tested first, so Get is not reached with a bad position.
  const bool ok = index != NO_INDEX && index >= 1 && index <= Count() &&
                  (!mustBeAssigned || Get(index - 1) != nullptr);
  if (!ok && raise) RaiseBadListIndex();
  return ok;
}

void TIndexList::EnsureIndex(int32_t index) {
  // Tested apart from negative numbers to give its own message.
  if (index == NO_INDEX) RaiseKxError("некорректный индекс (NO_INDEX)"_cp);
  if (index < 0) RaiseBadListIndex();
  EnsureCount(index);
}

}  // namespace kx
