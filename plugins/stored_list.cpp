/*
 * Copies, saves and loads a list that owns its items, leaving the making of items and empty lists
 * to virtual-style hooks such as CreateItem and CreateEmpty. The cell methods wrap SaveTo and
 * LoadFrom, which keep each item in its own numbered node. Assign and LoadFrom build a new vector
 * first and swap it in at the end, so a failure midway leaves the old items intact.
 */
#include "plugins/stored_list.h"

#include "foundation/errors.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"

namespace kx {

void TStoredList::Assign(const TStoredList& source) {
  if (&source == this) return;
  std::vector<std::unique_ptr<TStoredListItem>> copies;
  copies.reserve(source.items_.size());
  for (const auto& item : source.items_) copies.push_back(item->Clone());
  items_ = std::move(copies);
}

void TStoredList::Remove(const TStoredListItem* item) {
  for (auto it = items_.begin(); it != items_.end(); ++it)
    if (it->get() == item) {
      // Destroys the item, so the caller's pointer is dead afterwards. An unknown pointer changes
      // nothing.
      items_.erase(it);
      return;
    }
}

TStoredListItem* TStoredList::Item(int32_t index) const {
  if (index < 0 || index >= Count()) RaiseKxError(kStoredListDamaged);
  return items_[static_cast<size_t>(index)].get();
}

std::unique_ptr<TStoredList> TStoredList::CloneList(const TStoredList* list) {
  if (!list) return nullptr;
  std::unique_ptr<TStoredList> copy = list->CreateEmpty();
  copy->Assign(*list);
  return copy;
}

void TStoredList::SaveTo(TObjMaker& record) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    // Fields count from 1: item 0 goes to field 1.
    record.Enter(static_cast<uint32_t>(i + 1));
    items_[i]->SaveTo(record);
    record.Leave();
  }
}

void TStoredList::LoadFrom(TObjMaker& record) {
  const uint32_t count = record.GetFieldCount(0);
  std::vector<std::unique_ptr<TStoredListItem>> fresh;
  for (uint32_t j = 1; j <= count; ++j) {
    const TCell* entry = record.FindCell(j);
    if (!entry || GetCellType(entry) != CELL_NODE) RaiseKxError(kStoredListDamaged);
    std::unique_ptr<TStoredListItem> item = CreateItem();
    record.Enter(j);
    try {
      item->LoadFrom(record);
    } catch (...) {
      // Restores the caller's position in the record before the error travels on.
      record.Leave();
      throw;
    }
    record.Leave();
    fresh.push_back(std::move(item));
  }
  items_ = std::move(fresh);
}

PCell TStoredList::SaveToCell() const {
  TObjMaker record;
  SaveTo(record);
  return record.ExtractObject(true);
}

void TStoredList::LoadFromCell(const TCell* cell) {
  if (!cell || GetCellType(cell) != CELL_OBJECT) RaiseKxError(kStoredListDamaged);
  // Checks the block against its size before any field is read.
  CheckObjectBlock(cell, GetCellSize(cell));
  TObjMaker record(const_cast<PCell>(cell), false);  // read only; not taken over
  LoadFrom(record);
}

}  // namespace kx
