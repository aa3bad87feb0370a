/*
 * Stores name-value records in one vector whose front part is sorted and whose tail waits to be
 * sorted. Add puts a record in either part; Search and Entry first call MergeWaiting, so a lookup
 * sees one sorted array. Delete and SetValue find their record through IndexOf and can then index
 * the vector directly. Values leave through FreeValue, called once the map is consistent again,
 * because it may run the OnFreeValue handler.
 */
#include "foundation/str_map.h"

#include <algorithm>

#include "foundation/errors.h"
#include "platform/collation.h"
#include "platform/scope_exit.h"

namespace kx {

TStrMap::~TStrMap() { Clear(); }

bool TStrMap::Search(std::string_view name, TBinaryFindMode mode, int32_t& index) const {
  if (!waiting_.empty()) MergeWaiting();
  return BinaryFind(GetCount(), mode, index,
                    [&](int32_t i) { return platform::CompareNames(name, entries_[static_cast<std::size_t>(i)]->Name); });
}

// The reference points at a separately allocated record, so later additions and merges leave it
// valid until that entry is deleted or the map cleared.
const TStrMapRec& TStrMap::GetItem(int32_t i) const {
  if (i < 0 || i >= GetCount()) RaiseKxErrorFmt("Индекс выходит за пределы словаря (%d)"_cp, {i});
  return *Entry(i);
}

int32_t TStrMap::IndexOf(std::string_view name) const {
  int32_t i = 0;
  return Search(name, TBinaryFindMode::Any, i) ? i : -1;
}

const TStrMapRec* TStrMap::FindEntry(std::string_view name) const {
  const int32_t i = IndexOf(name);
  return i < 0 ? nullptr : Entry(i);
}

// An entry holding a null value looks the same as an absent name here; FindEntry tells them apart.
void* TStrMap::Find(std::string_view name) const {
  const TStrMapRec* e = FindEntry(name);
  return e ? e->Value : nullptr;
}

void TStrMap::Add(std::string_view name, void* value) {
  auto rec = std::make_unique<TStrMapRec>();
  rec->Name = name;
  rec->Value = value;
  const auto duplicate = [&] { RaiseKxErrorFmt("В словаре уже имеется запись с таким именем '%s'"_cp, {name}); };
  // In order: after the last sorted name with nothing waiting, the entry is simply appended.
  if (waiting_.empty() && (sorted_ == 0 || platform::CompareNames(name, entries_[sorted_ - 1]->Name) > 0)) {
    // After "a" and "c" are appended, "b" has to wait, and then "d" waits too although it sorts
    // last, since the tail is no longer empty.
    entries_.push_back(rec.get());
    sorted_ = entries_.size();
    rec.release();
    return;
  }
  // Out of order: checked against the sorted entries and the waiting names, then it waits.
  int32_t i = 0;
  if (BinaryFind(static_cast<int32_t>(sorted_), TBinaryFindMode::Any, i,
                 [&](int32_t j) { return platform::CompareNames(name, entries_[static_cast<std::size_t>(j)]->Name); }))
    duplicate();
  if (waiting_.count(name)) duplicate();  // only byte-identical names compare equal
  entries_.push_back(rec.get());
  auto dropEntry = ScopeExit([&] { entries_.pop_back(); });  // not added; the error goes on to the caller
  // The set keeps a view, so it must refer to the record's own Name, which stays put on the heap,
  // and not to the caller's argument.
  waiting_.insert(rec->Name);
  dropEntry.Dismiss();
  rec.release();
}

void TStrMap::MergeWaiting() const {
  const auto less = [](const TStrMapRec* a, const TStrMapRec* b) { return platform::CompareNames(a->Name, b->Name) < 0; };
  const auto middle = entries_.begin() + static_cast<std::ptrdiff_t>(sorted_);
  std::sort(middle, entries_.end(), less);
  std::inplace_merge(entries_.begin(), middle, entries_.end(), less);
  sorted_ = entries_.size();
  waiting_.clear();
}

void TStrMap::SetValue(std::string_view name, void* value) {
  const int32_t i = IndexOf(name);
  if (i < 0) {
    Add(name, value);
    return;
  }
  TStrMapRec& e = *entries_[static_cast<std::size_t>(i)];  // IndexOf has merged the waiting names
  void* old = e.Value;
  e.Value = value;
  // The new value is already in place, so a handler that looks the name up does not meet the one
  // being freed.
  if (old != value) FreeValue(old);
}

void TStrMap::Delete(std::string_view name) {
  const int32_t i = IndexOf(name);
  if (i < 0) RaiseKxErrorFmt("Запись в словаре не найдена '%s'"_cp, {name});
  std::unique_ptr<TStrMapRec> rec(entries_[static_cast<std::size_t>(i)]);
  entries_.erase(entries_.begin() + i);
  // IndexOf left the whole vector sorted, so the sorted part shrinks with it.
  --sorted_;
  FreeValue(rec->Value);
}

void TStrMap::Clear() {
  std::vector<std::unique_ptr<TStrMapRec>> gone;
  // Reserving first means that handing the records over cannot fail halfway with some of them
  // owned twice.
  gone.reserve(entries_.size());
  for (TStrMapRec* rec : entries_) gone.emplace_back(rec);
  entries_.clear();
  sorted_ = 0;
  waiting_.clear();
  for (auto& rec : gone) FreeValue(rec->Value);
}

void TStrMap::FreeValue(void* value) {
  if (!IsFreeableItem(value)) return;
  // The handler is called whatever the ownership kind, and gets the pointer by reference, so what
  // it leaves there is what FreeOwnedItem receives.
  if (OnFreeValue) OnFreeValue(*this, value);
  FreeOwnedItem(ownership_, value);
}

}  // namespace kx
