/*
 * Handles the shared state of declared entities and the non-owning type lists that refer to types.
 * Entities detach from their declaration on destruction, and lists built with the ancestry flag
 * advance one process-wide generation number whenever they report a change. A cache can keep the
 * number it was built under and rebuild once TypeListGeneration answers another.
 */
#include "objmodel/decl_entity.h"

#include <algorithm>
#include <atomic>

#include "foundation/errors.h"
#include "foundation/index_list.h"
#include "objmodel/declaration.h"

namespace kx {

namespace {
}  // namespace

// ForgetEntity must come first, while the UID is still the real one.
TDeclEntity::~TDeclEntity() {
  // An entity that never got a UID was never registered (copies made apart from the declaration).
  if (Declaration_ && UID != 0) Declaration_->ForgetEntity(this);
  Deleted = false;
  isHidden = false;
  // Volatile stores: the object's life ends here, so plain stores are dead to the optimiser and vanish.
  *static_cast<volatile int32_t*>(&UID) = kDestroyedEntityId;
  *static_cast<volatile int32_t*>(&ChangeVersion) = kDestroyedEntityId;
}

void TDeclEntity::Assign(const TDeclEntity& source) {
  // DeclarationChanged runs inside this call, before the fields below are copied, so an override
  // still sees the old UID and flags.
  SetDeclaration(source.Declaration_);
  Deleted = source.Deleted;
  UID = source.UID;
  ChangeVersion = source.ChangeVersion;
  isHidden = source.isHidden;
}

bool TDeclEntity::SameFlags(const TDeclEntity& other) const {
  return Deleted == other.Deleted && isHidden == other.isHidden;
}

void TDeclEntity::SetDeclaration(TDeclaration* declaration) {
  Declaration_ = declaration;
  DeclarationChanged();
}

// ---- TTypeList ----

namespace {
std::atomic<uint64_t> gTypeListGeneration{1};
}  // namespace

uint64_t TypeListGeneration() { return gTypeListGeneration.load(std::memory_order_acquire); }
// Called after a list has changed, so with this ordering a thread that reads the new number also
// sees the change.
void TypeListsChanged() { gTypeListGeneration.fetch_add(1, std::memory_order_acq_rel); }

int32_t TTypeList::Add(TType* type) {
  items_.push_back(type);
  Changed();
  return GetCount();
}

// The generation moves only when the type was really added, so repeated adds do not invalidate
// caches.
void TTypeList::AddUnique(TType* type) {
  if (!Contains(type)) Add(type);
}

void TTypeList::AddAll(const TTypeList& list) {
  for (TType* t : list.items_) AddUnique(t);
}

void TTypeList::Delete(int32_t position) {
  if (position < 1 || position > GetCount()) RaiseBadListIndex();
  items_.erase(items_.begin() + (position - 1));
  Changed();
}

void TTypeList::RemoveAll(const TTypeList& list) {
  for (TType* t : list.items_)
    if (int32_t p = IndexOf(t)) Delete(p);
}

// The iterator offset is raised by one: a match in the first slot gives 1, leaving 0 for absent.
int32_t TTypeList::IndexOf(const TType* type) const {
  auto it = std::find(items_.begin(), items_.end(), type);
  return it == items_.end() ? 0 : static_cast<int32_t>(it - items_.begin()) + 1;
}

bool TTypeList::SameSet(const TTypeList& list) const {
  // Without the count test, a list holding extra types would pass, since only the other list's
  // types are looked up.
  if (GetCount() != list.GetCount()) return false;
  return std::all_of(list.items_.begin(), list.items_.end(), [&](TType* t) { return Contains(t); });
}

// An empty list on either side counts as disjoint.
bool TTypeList::Disjoint(const TTypeList& list) const {
  return std::none_of(items_.begin(), items_.end(), [&](TType* t) { return list.Contains(t); });
}

TType* TTypeList::GetItem(int32_t position) const {
  if (position < 1 || position > GetCount()) RaiseBadListIndex();
  return items_[position - 1];
}

}  // namespace kx
