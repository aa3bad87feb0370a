/*
 * Keeps the ownership tree and the free-notification links between components consistent while
 * they are created, moved, renamed and freed. An owner lists its children and each child points
 * back; notification links are likewise held on both sides, so whichever side dies first can
 * remove itself from the other. Destruction cuts the notification links, then frees the children,
 * then leaves the owner.
 */
#include "platform/component.h"

#include <algorithm>
#include <cctype>

#include "platform/codepage.h"

namespace kx::platform {
namespace {
// The cast matters because std::tolower is undefined for negative values other than EOF; folding
// follows the current C locale.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}
}  // namespace

// The owner's Notification gets opInsert while classes derived from this one are not yet
// constructed.
TComponent::TComponent(TComponent* owner) {
  if (owner) owner->InsertComponent(this);
}

TComponent::~TComponent() {
  state_ |= csDestroying;
  // Tell everyone who asked; each side forgets the other.
  while (!freeNotifies_.empty()) {
    TComponent* c = freeNotifies_.back();
    // Unlinking both sides before the call lets a handler call RemoveFreeNotification without
    // upsetting the loop.
    freeNotifies_.pop_back();
    auto& back = c->freeNotifies_;
    back.erase(std::remove(back.begin(), back.end(), this), back.end());
    c->Notification(this, opRemove);
  }
  DestroyComponents();
  if (owner_) owner_->RemoveComponent(this);
}

void TComponent::Free() {
  BeforeDestruction();
  delete this;
}

void TComponent::BeforeDestruction() { state_ |= csDestroying; }

int TComponent::ComponentIndex() const {
  if (!owner_) return -1;
  auto it = std::find(owner_->components_.begin(), owner_->components_.end(), this);
  return it == owner_->components_.end() ? -1 : static_cast<int>(it - owner_->components_.begin());
}

// The name is checked before anything changes, so a clash throws with c still under its old owner.
void TComponent::InsertComponent(TComponent* c) {
  if (!c || c->owner_ == this) return;
  if (!c->name_.empty() && FindComponent(c->name_))
    throw EUiError(Utf8ToCp1251("Компонент с именем ") + c->name_ + Utf8ToCp1251(" уже существует"));
  if (c->owner_) c->owner_->RemoveComponent(c);
  Insert(c);
  Notification(c, opInsert);
}

void TComponent::RemoveComponent(TComponent* c) {
  if (!c || c->owner_ != this) return;
  // Sent before the unlinking, so the handler still finds c in the list with its owner set. The
  // component is only detached, not freed.
  Notification(c, opRemove);
  Remove(c);
}

void TComponent::Insert(TComponent* c) {
  components_.push_back(c);
  c->owner_ = this;
}

void TComponent::Remove(TComponent* c) {
  components_.erase(std::remove(components_.begin(), components_.end(), c), components_.end());
  c->owner_ = nullptr;
}

void TComponent::DestroyComponents() {
  while (!components_.empty()) {
    TComponent* c = components_.back();
    // Detached first, so the child's destructor finds no owner and does not call back into
    // RemoveComponent. The list is read afresh each turn because freeing one child may remove
    // others.
    Remove(c);
    c->Free();
  }
}

TComponent* TComponent::FindComponent(std::string_view name) const {
  // Unnamed components would otherwise match an empty name.
  if (name.empty()) return nullptr;
  for (auto* c : components_)
    if (SameName(c->name_, name)) return c;
  return nullptr;
}

void TComponent::SetName(std::string_view name) {
  if (name == name_) return;
  if (!name.empty() && owner_) {
    TComponent* other = owner_->FindComponent(name);
    // Finding itself is allowed, so a rename may change only the case, as from "edit" to "Edit".
    if (other && other != this)
      throw EUiError(Utf8ToCp1251("Компонент с именем ") + std::string(name) + Utf8ToCp1251(" уже существует"));
  }
  name_.assign(name);
}

void TComponent::FreeNotification(TComponent* c) {
  if (!c || c == this) return;
  if (std::find(freeNotifies_.begin(), freeNotifies_.end(), c) == freeNotifies_.end()) freeNotifies_.push_back(c);
  if (std::find(c->freeNotifies_.begin(), c->freeNotifies_.end(), this) == c->freeNotifies_.end())
    c->freeNotifies_.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* c) {
  if (!c) return;
  freeNotifies_.erase(std::remove(freeNotifies_.begin(), freeNotifies_.end(), c), freeNotifies_.end());
  c->freeNotifies_.erase(std::remove(c->freeNotifies_.begin(), c->freeNotifies_.end(), this), c->freeNotifies_.end());
}

void TComponent::Notification(TComponent*, TOperation) {}

}  // namespace kx::platform
