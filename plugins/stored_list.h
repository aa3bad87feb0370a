#pragma once
// A small persistent list: items that write themselves into a numbered-field record and read themselves
// back. The list's record holds item i (0-based) as the nested record of field i + 1; the list hands the
// whole record out as one compacted cell and reads it back from a cell the caller keeps.
//
// Stored lists come from saved forms, which are outside input: a cell that is not a record, or an entry
// that is not a nested record, raises kStoredListDamaged and leaves the list as it was.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "foundation/cells.h"
#include "foundation/class_registry.h"
#include "foundation/text.h"

namespace kx {

class TObjMaker;

inline constexpr std::string_view kStoredListDamaged = "Повреждена запись списка"_cp;

class TStoredListItem : public TObject {
  KX_CLASS(TStoredListItem, TObject)

 public:
  TStoredListItem() = default;
  // ---- virtual operations, in slot order; nothing in the base ----
  // The record is positioned on the item's own nested record.
  virtual void SaveTo(TObjMaker& /*record*/) const {}
  virtual void LoadFrom(TObjMaker& /*record*/) {}
  virtual void Assign(const TStoredListItem& /*source*/) {}
  // A new item of the same class that received Assign from this one.
  virtual std::unique_ptr<TStoredListItem> Clone() const = 0;
};

class TStoredList : public TObject {
  KX_CLASS(TStoredList, TObject)

 public:
  TStoredList() = default;
  // ---- virtual operations, in slot order ----
  // A new empty item of the list's item class.
  virtual std::unique_ptr<TStoredListItem> CreateItem() const = 0;
  // Empties the list, then appends a clone of every item of the source in order.
  virtual void Assign(const TStoredList& source);
  // A new empty list of the same class.
  virtual std::unique_ptr<TStoredList> CreateEmpty() const = 0;

  void Add(std::unique_ptr<TStoredListItem> item) { items_.push_back(std::move(item)); }
  // Frees the item; nothing for an item that is not in the list.
  void Remove(const TStoredListItem* item);
  void Clear() { items_.clear(); }
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // 0-based; raises for an index outside the list.
  TStoredListItem* Item(int32_t index) const;
  // A new list of the same class with clones of the items; none for none.
  static std::unique_ptr<TStoredList> CloneList(const TStoredList* list);

  // Field i + 1 a nested record per item.
  void SaveTo(TObjMaker& record) const;
  // Empties the list, then one item per entry 1..n; a damaged record raises with the list unchanged.
  void LoadFrom(TObjMaker& record);
  // A new compacted record cell (the caller owns it).
  PCell SaveToCell() const;
  // LoadFrom on a read-only view of the cell (the cell stays the caller's); a cell that is not a
  // record raises kStoredListDamaged.
  void LoadFromCell(const TCell* cell);

 private:
  std::vector<std::unique_ptr<TStoredListItem>> items_;
};

}  // namespace kx
