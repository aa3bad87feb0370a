#include "foundation/str_map.h"

#include "foundation/errors.h"
#include "platform/collation.h"

namespace kx {

TStrMap::~TStrMap() { Clear(); }

bool TStrMap::Search(std::string_view name, TBinaryFindMode mode, int32_t& index) const {
  return BinaryFind(GetCount(), mode, index,
                    [&](int32_t i) { return platform::CompareNames(name, entries_[static_cast<std::size_t>(i)]->Name); });
}

const TStrMapRec& TStrMap::GetItem(int32_t i) const {
  if (i < 0 || i >= GetCount()) RaiseKxErrorFmt("Индекс выходит за пределы словаря (%d)"_cp, {i});
  return *entries_[static_cast<std::size_t>(i)];
}

int32_t TStrMap::IndexOf(std::string_view name) const {
  int32_t i = 0;
  return Search(name, TBinaryFindMode::Any, i) ? i : -1;
}

const TStrMapRec* TStrMap::FindEntry(std::string_view name) const {
  const int32_t i = IndexOf(name);
  return i < 0 ? nullptr : entries_[static_cast<std::size_t>(i)];
}

void* TStrMap::Find(std::string_view name) const {
  const TStrMapRec* e = FindEntry(name);
  return e ? e->Value : nullptr;
}

void TStrMap::Add(std::string_view name, void* value) {
  int32_t i = 0;
  if (Search(name, TBinaryFindMode::First, i))
    RaiseKxErrorFmt("В словаре уже имеется запись с таким именем '%s'"_cp, {name});
  auto rec = std::make_unique<TStrMapRec>();
  rec->Name = name;
  rec->Value = value;
  entries_.insert(entries_.begin() + i, rec.get());
  rec.release();
}

void TStrMap::SetValue(std::string_view name, void* value) {
  const int32_t i = IndexOf(name);
  if (i < 0) {
    Add(name, value);
    return;
  }
  TStrMapRec& e = *entries_[static_cast<std::size_t>(i)];
  void* old = e.Value;
  e.Value = value;
  if (old != value) FreeValue(old);
}

void TStrMap::Delete(std::string_view name) {
  const int32_t i = IndexOf(name);
  if (i < 0) RaiseKxErrorFmt("Запись в словаре не найдена '%s'"_cp, {name});
  std::unique_ptr<TStrMapRec> rec(entries_[static_cast<std::size_t>(i)]);
  entries_.erase(entries_.begin() + i);
  FreeValue(rec->Value);
}

void TStrMap::Clear() {
  std::vector<std::unique_ptr<TStrMapRec>> gone;
  gone.reserve(entries_.size());
  for (TStrMapRec* rec : entries_) gone.emplace_back(rec);
  entries_.clear();
  for (auto& rec : gone) FreeValue(rec->Value);
}

void TStrMap::FreeValue(void* value) {
  if (!IsFreeableItem(value)) return;
  if (OnFreeValue) OnFreeValue(*this, value);
  FreeOwnedItem(ownership_, value);
}

}  // namespace kx
