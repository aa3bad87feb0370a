/*
 * Finds the adapters that serve an object by making one of each class in a shared registry and
 * keeping those that accept it, with small helpers for entries and values.
 */
#include "scenario/com_prop_adapter.h"

#include <algorithm>
#include <limits>

#include "foundation/errors.h"

namespace kx {

std::optional<TComPropCustom> TComPropAdapter::FindEntry(std::string_view id) const {
  // Entries() returns a fresh list by value, so moving an entry out of it is harmless; with
  // duplicate ids the first one wins.
  for (TComPropCustom& entry : Entries())
    if (entry.Id == id) return std::move(entry);
  return std::nullopt;
}

void TComPropAdapter::RaiseUnknownEntry(std::string_view id) {
  RaiseKxError(std::string(kUnknownPropEntry) + std::string(id));
}

TClassList& PropAdapterClasses() {
  static TClassList classes(&TComPropAdapter::StaticClass());
  return classes;
}

std::vector<std::unique_ptr<TComPropAdapter>> AdaptersFor(const TObject& object) {
  std::vector<std::unique_ptr<TComPropAdapter>> adapters;
  TClassList& classes = PropAdapterClasses();
  for (int32_t i = 0; i < classes.GetCount(); ++i) {
    // The cast is unchecked, so registered classes must descend from TComPropAdapter; an adapter
    // that does not serve the object is freed at the end of the pass.
    std::unique_ptr<TComPropAdapter> adapter(static_cast<TComPropAdapter*>(classes.GetItem(i).CreatePlain()));
    if (adapter->Serves(object)) adapters.push_back(std::move(adapter));
  }
  return adapters;
}

TComPropCustom MakeComPropEntry(std::string_view id, std::string_view caption, std::string_view category,
                                std::string_view image, TComPropKind kind) {
  TComPropCustom entry;
  entry.Id = std::string(id);
  entry.Caption = std::string(caption);
  entry.Category = std::string(category);
  entry.Image = std::string(image);
  entry.Kind = kind;
  return entry;
}

int32_t ComPropInt(int64_t value) {
  // 3000000000 becomes 2147483647, where a plain cast would wrap to -1294967296.
  return static_cast<int32_t>(
      std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace kx
