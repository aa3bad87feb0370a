#pragma once
// TList: the plain list of untyped items (pointers, or 32-bit values kept in pointer slots) that the
// owning lists build on. 0-based. Every addition, extraction and deletion of a non-empty item is
// announced to the virtual Notify, which descendants use to free what they own: Delete, Clear, Remove,
// SetCount (shrinking) and Put (replacing) announce "deleted"; Extract announces "extracted"; Add,
// Insert and Put announce "added". The item has already left the list when Notify hears of it.
//
// A descendant whose Notify frees items must call Clear in its own destructor: the TList destructor no
// longer reaches the descendant's Notify.
// Bad indices raise EKxException. Not locked: one thread uses a list at a time.
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/kx_object.h"

namespace kx {

enum class TListNotification : uint8_t { Added, Extracted, Deleted };

class TList : public TObject {
  KX_CLASS(TList, TObject)
 public:
  TList() = default;
  ~TList() override = default;
  TList(const TList&) = delete;
  TList& operator=(const TList&) = delete;

  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // Lowering the count deletes the items from the last down; raising it adds empty items.
  void SetCount(int32_t count);
  int32_t Capacity() const { return static_cast<int32_t>(items_.capacity()); }
  void SetCapacity(int32_t capacity);

  // Appends; returns the new item's index.
  int32_t Add(void* item);
  void Insert(int32_t index, void* item);
  void* Get(int32_t index) const;
  // Replaces the item; the old one is announced as deleted when it is a different item.
  void Put(int32_t index, void* item);
  void Delete(int32_t index);
  // Removes the first occurrence without deleting it; returns it, or nullptr when absent.
  void* Extract(void* item);
  // Deletes the first occurrence; returns its former index or -1.
  int32_t Remove(void* item);
  int32_t IndexOf(const void* item) const;
  void Exchange(int32_t a, int32_t b);
  void Move(int32_t from, int32_t to);
  // Drops the empty items (nothing is announced).
  void Pack();
  void Sort(const std::function<int(const void*, const void*)>& compare);
  virtual void Clear();

  void* First() const { return Get(0); }
  void* Last() const { return Get(Count() - 1); }
  void* const* Data() const { return items_.data(); }

 protected:
  virtual void Notify(void* /*item*/, TListNotification /*action*/) {}
  // Sets a slot without any announcement (for TakeAt-style operations of descendants).
  void SetRaw(int32_t index, void* item) { items_[static_cast<std::size_t>(index)] = item; }
  void CheckListIndex(int32_t index) const;

 private:
  std::vector<void*> items_;
};

}  // namespace kx
