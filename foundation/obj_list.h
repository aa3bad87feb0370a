#pragma once
// Owning lists. An ownership kind (one byte, shared by TObjList, TStrMap and TObjMatrix) says what
// happens to an item that leaves its container by deletion, replacement or clearing:
//
//   0 okNone           left alone
//   1 okObjects        deleted as a TObject (the item is the address of a TObject descendant; with
//                      single inheritance that is the object's own address)
//   2 okCells          freed as a cell (FreeCell)
//   3 okObjContainers  freed as an object container (FreeObject)
//   4 okRawMemory      freed as raw memory (std::free: allocate such items with std::malloc)
//
// Items taken out with TakeAt, ExtractAt or Extract are never freed: the caller owns them then. The empty
// item (nullptr) and the all-ones item (-1) are never freed.
//
// TObjList (0-based) is a TList that frees its deleted items by its kind. OnFreeItem hears of every item
// just before it would be freed and may set the reference to nullptr to keep it.
#include <cstdint>
#include <functional>

#include "foundation/pointer_list.h"

namespace kx {

enum TOwnership : uint8_t { okNone = 0, okObjects = 1, okCells = 2, okObjContainers = 3, okRawMemory = 4 };

// Frees one item by the kind (nothing for nullptr and -1); an unknown kind raises CASE OUT OF RANGE.
void FreeOwnedItem(uint8_t kind, void* item);
inline bool IsFreeableItem(const void* item) {
  return item != nullptr && item != reinterpret_cast<const void*>(~uintptr_t{0});
}

class TObjList : public TList {
  KX_CLASS(TObjList, TList)
 public:
  TObjList() = default;
  explicit TObjList(uint8_t ownership) : ownership_(ownership) {}
  static TObjList* CreateOwning(uint8_t ownership) { return new TObjList(ownership); }
  ~TObjList() override;

  uint8_t Ownership() const { return ownership_; }
  void SetOwnership(uint8_t ownership) { ownership_ = ownership; }

  // The item when index < count, else nullptr.
  void* GetOrNil(int32_t index) const { return index >= 0 && index < Count() ? Get(index) : nullptr; }
  template <class T>
  T* GetAs(int32_t index) const { return static_cast<T*>(static_cast<TObject*>(GetOrNil(index))); }
  // Raises the count to n with empty items; never lowers it.
  void EnsureCount(int32_t n) {
    if (n > Count()) SetCount(n);
  }
  // Raises the count to index + 1 when needed, then puts the item; the replaced item is freed.
  void PutAt(int32_t index, void* item);
  // Returns the item and leaves an empty place, without freeing it.
  void* TakeAt(int32_t index);
  // Removes the item from the list without freeing it and returns it.
  void* ExtractAt(int32_t index);

  std::function<void(TObjList& sender, void*& item)> OnFreeItem;

 protected:
  virtual void FreeItem(void* item);
  void Notify(void* item, TListNotification action) override;

 private:
  uint8_t ownership_ = okNone;
};

}  // namespace kx
