/*
 * Groups traced values in a list that can be refreshed, searched by name and printed as text, and
 * holds one global group that exists only between InitTracedValuesUnit and DoneTracedValuesUnit.
 */
#include "storage/traced_values.h"

#include <memory>

namespace kx {

// Name and value text are joined with nothing between them: "a" and "1" give "a1" and a line end,
// which the last line gets too.
void TTracedValueGroup::GetValueText(std::string& text) {
  text.clear();
  std::string part;
  for (int32_t i = 1; i <= Count(); ++i) {
    TTracedValue* v = Item(i);
    v->GetName(part);
    text += part;
    v->GetValueText(part);
    text += part;
    text += "\r\n";
  }
}

void TTracedValueGroup::Refresh() {
  for (int32_t i = 1; i <= Count(); ++i) Item(i)->Refresh();
}

TTracedValue* TTracedValueGroup::Add(TTracedValue* value) {
  items_.Add(static_cast<TObject*>(value));
  return value;
}

TIntegerTracedValue* TTracedValueGroup::AddInteger(std::string_view name, int32_t value) {
  // Held here until Add returns, so an exception there does not leak the value.
  auto v = std::make_unique<TIntegerTracedValue>(name, value);
  Add(v.get());
  return v.release();
}

// Null or a value not in the group is ignored.
void TTracedValueGroup::Remove(TTracedValue* value) {
  if (!value) return;
  const int32_t index = items_.IndexOf(static_cast<TObject*>(value));
  if (index != NO_INDEX) items_.Delete(index);
}

// With duplicate names the earliest in the list wins.
TTracedValue* TTracedValueGroup::Find(std::string_view name) const {
  std::string n;
  for (int32_t i = 1; i <= Count(); ++i) {
    Item(i)->GetName(n);
    if (n == name) return Item(i);
  }
  return nullptr;
}

namespace {
std::unique_ptr<TTracedValueGroup> gGlobalGroup;
}

// Null before the init and after the done call.
TTracedValueGroup* GlobalTracedGroup() { return gGlobalGroup.get(); }

void InitTracedValuesUnit() { gGlobalGroup = std::make_unique<TTracedValueGroup>(kGlobalTracedGroupName); }

void DoneTracedValuesUnit() { gGlobalGroup.reset(); }

}  // namespace kx
