/*
 * Reads go through a fresh view of the object or through the root's list; the value is owned
 * locally while helpers narrow it by dynamic_cast to a list, atom or address. Only plain ids and
 * strings leave. A missing object, a missing attribute and a value of the wrong kind give the same
 * empty result or 0, so callers cannot tell them apart.
 */
#include "engine/single_reads.h"

#include <memory>

#include "engine/data_engine.h"
#include "engine/quick_actions.h"
#include "engine/struct_val.h"
#include "objmodel/value_views.h"
#include "values/atoms.h"
#include "values/path_atoms.h"

namespace kx {

namespace {

// The value of the object's attribute element; none when the object or the attribute is missing.
std::unique_ptr<TCustomVal> SlotValue(uint32_t ido, int32_t ida, int32_t element) {
  std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(ido);
  // Tested first, so GetAttrVal is not reached for an attribute the object lacks.
  if (!object || !object->GetAttr(ida)) return nullptr;
  return object->GetAttrVal(ida, element);
}

std::vector<uint32_t> ObjectsOfList(TCustomVal* value) {
  std::vector<uint32_t> out;
  auto* list = dynamic_cast<TListVal*>(value);
  // The loop below reads an element before it tests for a next one, so an empty list must leave
  // here.
  if (!list || list->Count() == 0) return out;
  list->First();
  do {
    if (const auto* address = dynamic_cast<const TAtomDataAddr*>(list->GetData()))
      if (address->GetObjectID() != 0) out.push_back(address->GetObjectID());
  } while (MoveListValNext(*list, true));
  return out;
}

// The atom is borrowed from the view: callers keep the value alive while they use it.
const TAtomValue* AtomOf(const TCustomVal* value) {
  const auto* atom = dynamic_cast<const TAtomVal*>(value);
  return atom ? atom->GetValue() : nullptr;
}

}  // namespace

std::vector<uint32_t> ObjectsOfClass(const TType& type) {
  std::unique_ptr<TCustomVal> value = RootListValue(type);
  return ObjectsOfList(value.get());
}

std::vector<uint32_t> ListedObjects(uint32_t ido, int32_t ida, int32_t element) {
  std::unique_ptr<TCustomVal> value = SlotValue(ido, ida, element);
  return ObjectsOfList(value.get());
}

uint32_t FindObjectByNumber(std::span<const uint32_t> objects, int32_t ida, long double number) {
  for (uint32_t ido : objects) {
    std::unique_ptr<TCustomVal> value = SlotValue(ido, ida, 0);
    const TAtomValue* atom = AtomOf(value.get());
    // Without the IsEmpty test an empty atom might match a search for 0; the comparison is exact,
    // with no tolerance.
    if (atom && !atom->IsEmpty() && atom->AsFloat() == number) return ido;
  }
  return 0;
}

std::string AttrText(uint32_t ido, int32_t ida, int32_t element) {
  std::unique_ptr<TCustomVal> value = SlotValue(ido, ida, element);
  if (!value || value->IsEmpty()) return std::string();
  return value->GetText();
}

uint32_t ReferencedObject(uint32_t ido, int32_t ida, int32_t element) {
  std::unique_ptr<TCustomVal> value = SlotValue(ido, ida, element);
  const auto* address = dynamic_cast<const TAtomDataAddr*>(AtomOf(value.get()));
  // A null address, from an empty slot or a non-address atom, also takes the 0 branch.
  return address && !address->IsEmpty() ? address->GetObjectID() : 0;
}

}  // namespace kx
