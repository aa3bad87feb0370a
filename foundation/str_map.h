#pragma once
// TStrMap: a dictionary from names (Windows-1251) to untyped values, kept in ascending order of the
// names by the program's collation (platform/collation.h: case-sensitive, "a" < "A" < "b"), so
// positions 0..count-1 run in name order. The map owns its values by its ownership kind (obj_list.h):
// a value is freed when its entry is deleted or cleared, or when SetValue replaces it with another.
// OnFreeValue hears of each value just before it would be freed and may set it to nullptr to keep it.
// Add with a name already present raises, and the value stays the caller's.
// Lookups are binary searches (O(log n) name comparisons). Adding a name that sorts after the last one
// appends; a name out of order is checked against the sorted entries and the names waiting, and waits
// at the end until the next read, which sorts the waiting names and merges them in once: filling in any
// order costs O(n log n) overall. Not locked: one thread uses a map at a time (a read may do that merge).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "foundation/binary_find.h"
#include "platform/kx_object.h"
#include "foundation/obj_list.h"

namespace kx {

struct TStrMapRec {
  std::string Name;
  void* Value = nullptr;
};

class TStrMap : public TObject {
  KX_CLASS(TStrMap, TObject)
 public:
  TStrMap() = default;
  explicit TStrMap(uint8_t ownership) : ownership_(ownership) {}
  ~TStrMap() override;
  TStrMap(const TStrMap&) = delete;
  TStrMap& operator=(const TStrMap&) = delete;

  uint8_t Ownership() const { return ownership_; }
  void SetOwnership(uint8_t ownership) { ownership_ = ownership; }

  int32_t GetCount() const { return static_cast<int32_t>(entries_.size()); }
  // The entry at position i (0-based, name order); raises for a position outside the map.
  const TStrMapRec& GetItem(int32_t i) const;

  // The entry, or its value; nullptr when the name is absent.
  const TStrMapRec* FindEntry(std::string_view name) const;
  void* Find(std::string_view name) const;
  template <class T>
  T* FindAs(std::string_view name) const { return static_cast<T*>(static_cast<TObject*>(Find(name))); }
  // Position of the name, or -1.
  int32_t IndexOf(std::string_view name) const;

  // Inserts at the name's place; raises "В словаре уже имеется запись с таким именем '%s'".
  void Add(std::string_view name, void* value);
  // Replaces the value of an existing entry (freeing the old one when it differs) or adds the entry.
  void SetValue(std::string_view name, void* value);
  // Removes the entry and frees its value; raises "Запись в словаре не найдена '%s'".
  void Delete(std::string_view name);
  void Clear();

  std::function<void(TStrMap& sender, void*& value)> OnFreeValue;

 private:
  // Found flag; the index as the binary-search mode gives it.
  bool Search(std::string_view name, TBinaryFindMode mode, int32_t& index) const;
  void FreeValue(void* value);
  // Sorts the waiting names and merges them into the sorted entries.
  void MergeWaiting() const;
  const TStrMapRec* Entry(int32_t i) const {
    if (!waiting_.empty()) MergeWaiting();
    return entries_[static_cast<std::size_t>(i)];
  }

  // Owned; raw pointers so that inserting moves them with memmove. Positions [0, sorted_) are in name
  // order; the rest are the waiting names, in the order they were added.
  mutable std::vector<TStrMapRec*> entries_;
  mutable std::size_t sorted_ = 0;
  mutable std::unordered_set<std::string_view> waiting_;  // the names of the waiting entries
  uint8_t ownership_ = okNone;
};

}  // namespace kx
