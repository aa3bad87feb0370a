#pragma once
// TIndexList: an owning list addressed by 1-based indices; NO_INDEX (0) stands for "no position".
// Items are objects (freed by the ownership kind, see obj_list.h) or plain 32-bit values (kind 0).
// The 0-based operations of TList are hidden behind 1-based ones of the same names.
// Invalid indices raise "TIndexList.CheckIndex: неверный индекс".
#include <cstdint>

#include "foundation/obj_list.h"

namespace kx {

// Raises the index lists' error "TIndexList.CheckIndex: неверный индекс" (also for other lists that report
// a bad position the same way).
[[noreturn]] void RaiseBadListIndex();

inline constexpr int32_t NO_INDEX = 0;

class TIndexList : public TObjList {
  KX_CLASS(TIndexList, TObjList)
 public:
  TIndexList() = default;
  explicit TIndexList(uint8_t ownership) : TObjList(ownership) {}

  // Appends; returns the new item's index (the count after adding).
  virtual int32_t Add(void* item);
  // Inserts before the item at index (count + 1 appends).
  virtual void Insert(int32_t index, void* item);

  void* GetItem(int32_t index) const;
  template <class T>
  T* GetItemAs(int32_t index) const { return static_cast<T*>(static_cast<TObject*>(GetItem(index))); }
  // Frees the replaced item by the kind (unless it is the same item).
  void SetItem(int32_t index, void* item);
  void* GetItemOrNil(int32_t index) const;
  // Removes the item and frees it by the kind.
  void Delete(int32_t index);
  // Removes the item without freeing it and returns it.
  void* Extract(int32_t index);
  // Removes the last item without freeing it and returns it. On an empty list: nullptr when
  // nilWhenEmpty, else the invalid-index error.
  void* Pop(bool nilWhenEmpty = false);
  // 1-based index of the first equal item, NO_INDEX when absent.
  int32_t IndexOf(const void* item) const;
  void* GetFirst() const { return Count() > 0 ? Get(0) : nullptr; }
  void* GetLast() const { return Count() > 0 ? Get(Count() - 1) : nullptr; }
  int32_t GetLowIndex() const { return 1; }
  int32_t GetHighIndex() const { return Count(); }

  // True when index is 1..count and, when mustBeAssigned, the item is not empty; otherwise false, or
  // the invalid-index error when raise is set.
  bool CheckIndex(int32_t index, bool mustBeAssigned = false, bool raise = false) const;
  // NO_INDEX raises "некорректный индекс (NO_INDEX)"; an index beyond the count raises the count to it.
  void EnsureIndex(int32_t index);

  // Plain 32-bit values in the item slots.
  int32_t AddValue(uint32_t value) { return Add(ValueItem(value)); }
  uint32_t GetValue(int32_t index) const { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(GetItem(index))); }
  void SetValue(int32_t index, uint32_t value) { SetItem(index, ValueItem(value)); }
  int32_t IndexOfValue(uint32_t value) const { return IndexOf(ValueItem(value)); }
  static void* ValueItem(uint32_t value) { return reinterpret_cast<void*>(static_cast<uintptr_t>(value)); }
};

}  // namespace kx
