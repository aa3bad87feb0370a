/*
 * Keeps a tree of scenario entities and ties each one to a control adapter, to data sources and to
 * the siblings that follow it. LoadFromMaker reads a stored record, and AfterLoad then binds what
 * needs the finished tree, by directory index or by clipboard description. BuildControl and
 * ReleaseControl begin and end the control's life; the control's bounds signal reaches MasterMoved
 * on the link, which shifts the followers. Directory and setting lookups are cached per entity, so
 * a change of parent or directory must clear the caches of the whole subtree. Raw pointers to
 * other components rely on free notifications.
 */
#include "scenario/sc_entity.h"

#include <algorithm>
#include <string>

#include "controls/custom_panel.h"
#include "foundation/errors.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "objmodel/om_addresses.h"
#include "objmodel/signals.h"
#include "scenario/client_ds_face.h"
#include "scenario/data_source.h"
#include "values/atoms.h"
#include "values/component_saver.h"

namespace kx {

namespace {

// The data sources' stored records as one list record, as an entity stores its own (none without sources).
TObjectPtr OwnDataSourcesRecord(const std::vector<TCustomDataSource*>& sources) {
  // LoadOwnDataSources compares this result with the record it is given, so the layout here must
  // stay the one that SaveToMaker stores. Nodes are numbered from 1: the source at position 0 goes
  // into node 1.
  if (sources.empty()) return nullptr;
  TObjMaker list;
  for (size_t i = 0; i < sources.size(); ++i) {
    list.Enter(static_cast<uint32_t>(i + 1));
    sources[i]->SaveStored(list);
    list.Leave();
  }
  return TObjectPtr(list.ExtractObject(true));
}

inline constexpr std::string_view kEntityNestedInItself = "Сущность не может быть вложена в саму себя"_cp;
inline constexpr std::string_view kEntityChildOutOfRange = "Индекс дочерней сущности %d вне пределов 0..%d"_cp;

[[noreturn]] void RaiseEntityKeyDamaged(std::string_view key) {
  RaiseKxErrorFmt(kEntityRecordDamaged, {std::string(key)});
}

// The value stored under the key, checked to be of the type; none when absent.
const TCell* EntityKeyOfType(TObjMaker& record, std::string_view key, uint8_t type) {
  // A missing key is not an error: the caller gets null and treats the value as optional. Only a
  // present value of the wrong type raises.
  const TCell* cell = TComponentSaver::FindValue(record, key);
  if (cell && GetCellType(cell) != type) RaiseEntityKeyDamaged(key);
  return cell;
}

// A view of a stored record cell (an object container); the cell stays with its holder. A nested
// container comes with the record from outside: its block is checked before any link in it is followed.
TObjMaker EntityRecordView(const TCell* cell) {
  CheckObjectBlock(cell, GetCellSize(cell));
  return TObjMaker(const_cast<PCell>(cell), false);
}

// The walk starts at the entity itself, so an entity counts as being within itself.
// SetParentEntity relies on that to refuse an entity as its own parent.
bool EntityIsWithin(const TCustomScenarioEntity* entity, const TCustomScenarioEntity* ancestor) {
  for (const TCustomScenarioEntity* e = entity; e; e = e->GetParentEntity())
    if (e == ancestor) return true;
  return false;
}

// Walks depth first, siblings by edit order, each child before its descendants. A child outside
// the chain is still descended into: if A is outside but holds A1, and B follows A, the result is
// A1, B.
void AppendEntityEditChain(const TCustomScenarioEntity& entity, std::vector<TCustomScenarioEntity*>& chain) {
  for (TCustomScenarioEntity* child : entity.GetSortedChildren(false)) {
    if (child->InEditChain()) chain.push_back(child);
    AppendEntityEditChain(*child, chain);
  }
}

}  // namespace

// ---- TScenarioEntityLink ----

void TScenarioEntityLink::DefineProperties(TPropertyBuilder<TScenarioEntityLink>& p) {
  // The link is stored as two numbers, where 0 means none. The pointers are not stored; Resolve
  // finds them again by matching one sibling's SlaveID with another's MasterID.
  p.Integer("MasterID", &TScenarioEntityLink::GetMasterID, &TScenarioEntityLink::SetMasterID, 0);
  p.Integer("SlaveID", &TScenarioEntityLink::GetSlaveID, &TScenarioEntityLink::SetSlaveID, 0);
}

TScenarioEntityLink::~TScenarioEntityLink() {
  // The list is null until Resolve or AddFollower creates it, so a link that never had followers
  // has nothing to free here.
  if (!followers_) return;
  std::vector<TCustomScenarioEntity*> followers;
  followers.swap(*followers_);
  followers_.reset();
  // Each freed follower leaves the list above by free notification; the list is already empty.
  for (TCustomScenarioEntity* follower : followers) {
    RemoveFreeNotification(follower);
    follower->Free();
  }
}

TCustomScenarioEntity* TScenarioEntityLink::Entity() const {
  return dynamic_cast<TCustomScenarioEntity*>(Owner());
}

// Gives the entity a number its siblings do not use yet, once; a number already set is kept
// because followers refer to it. With siblings holding 0, 2 and 5 the result is 6, and with no
// numbered sibling it is 1.
void TScenarioEntityLink::EnsureMasterID() {
  if (masterID_ != 0) return;
  int32_t highest = 0;
  TCustomScenarioEntity* self = Entity();
  if (TCustomScenarioEntity* parent = self ? self->GetParentEntity() : nullptr)
    for (int32_t i = 0; i < parent->GetChildCount(); ++i) {
      TCustomScenarioEntity* sibling = parent->GetChild(i);
      if (sibling != self) highest = std::max(highest, sibling->Link().masterID_);
    }
  masterID_ = std::max(highest + 1, 1);
}

// Records only the master's number and drops the old pointer. The new master pointer and the entry
// in the master's list appear at the next Resolve on either side. A null entity leaves the link as
// it was.
void TScenarioEntityLink::Follow(TCustomScenarioEntity* entity) {
  if (!entity) return;
  TScenarioEntityLink& other = entity->Link();
  other.EnsureMasterID();
  slaveID_ = other.masterID_;
  SetMaster(nullptr);
}

// Resolves first, so the count reflects siblings added, moved or renumbered since the last call.
int32_t TScenarioEntityLink::GetFollowerCount() {
  Resolve();
  return followers_ ? static_cast<int32_t>(followers_->size()) : 0;
}

// Resolves again, so the list can differ from the one an earlier count described; an index outside
// the fresh list raises.
TCustomScenarioEntity* TScenarioEntityLink::GetFollower(int32_t index) {
  Resolve();
  if (!followers_ || index < 0 || index >= static_cast<int32_t>(followers_->size()))
    RaiseKxErrorFmt(kEntityChildOutOfRange, {index, GetFollowerCount() - 1});
  return (*followers_)[static_cast<size_t>(index)];
}

void TScenarioEntityLink::SetMaster(TCustomScenarioEntity* master) {
  if (master == master_) return;
  // One free notification serves both roles. If the old master is also in the follower list,
  // removing the notification would leave that list with a dangling pointer once the entity is
  // freed.
  const bool alsoFollower = followers_ && std::find(followers_->begin(), followers_->end(), master_) != followers_->end();
  if (master_ && !alsoFollower) RemoveFreeNotification(master_);
  master_ = master;
  if (master_) FreeNotification(master_);
}

void TScenarioEntityLink::AddFollower(TCustomScenarioEntity* follower) {
  if (!followers_) followers_ = std::make_unique<std::vector<TCustomScenarioEntity*>>();
  // A follower already listed is ignored; Resolve adds the same sibling again on each call and
  // depends on this.
  if (std::find(followers_->begin(), followers_->end(), follower) != followers_->end()) return;
  followers_->push_back(follower);
  FreeNotification(follower);
}

// Needs an existing list, which Resolve checks before calling. The notification stays if the
// entity is also this link's master.
void TScenarioEntityLink::DropFollower(TCustomScenarioEntity* follower) {
  followers_->erase(std::remove(followers_->begin(), followers_->end(), follower), followers_->end());
  if (follower != master_) RemoveFreeNotification(follower);
}

// Brings pointers in line with the stored numbers in three steps: find this entity's master, drop
// followers that no longer match, then collect the matching siblings. If A has MasterID 1 and B
// has SlaveID 1, resolving either one sets B's master to A and puts B in A's list.
void TScenarioEntityLink::Resolve() {
  TCustomScenarioEntity* self = Entity();
  if (!self) return;
  TCustomScenarioEntity* parent = self->GetParentEntity();
  if (!master_ && slaveID_ != 0 && parent)
    for (int32_t i = 0; i < parent->GetChildCount(); ++i) {
      TCustomScenarioEntity* sibling = parent->GetChild(i);
      // The first sibling with the wanted number becomes the master; the search stops there.
      if (sibling == self || sibling->Link().masterID_ != slaveID_) continue;
      SetMaster(sibling);
      sibling->Link().AddFollower(self);
      break;
    }
  // A follower that moved elsewhere or follows another master no longer belongs to this one.
  if (followers_) {
    // Works on a copy, because DropFollower erases from the live list during the loop.
    const std::vector<TCustomScenarioEntity*> listed = *followers_;
    for (TCustomScenarioEntity* follower : listed)
      if (masterID_ == 0 || follower->GetParentEntity() != parent || follower->Link().slaveID_ != masterID_) {
        DropFollower(follower);
        // Cleared only while it still points here; the follower may already have been given
        // another master.
        if (follower->Link().master_ == self) follower->Link().SetMaster(nullptr);
      }
  }
  // Without a master number nobody can follow this entity, and the step above has already emptied
  // the list in that case.
  if (masterID_ == 0) return;
  if (!followers_) followers_ = std::make_unique<std::vector<TCustomScenarioEntity*>>();
  if (!parent) return;
  for (int32_t i = 0; i < parent->GetChildCount(); ++i) {
    TCustomScenarioEntity* sibling = parent->GetChild(i);
    if (sibling == self || sibling->Link().slaveID_ != masterID_) continue;
    // Both ends are set together, so the follower need not resolve its own link to know its
    // master.
    sibling->Link().SetMaster(self);
    AddFollower(sibling);
  }
}

// Runs on the control's bounds signal, which ControlAssigned connects. The shift is the difference
// between the new bounds and those remembered from the previous call.
void TScenarioEntityLink::MasterMoved(TComponent* /*sender*/, void* /*parameter*/) {
  TCustomScenarioEntity* self = Entity();
  if (!self || !self->Adapter()) return;
  const TRect now = self->Adapter()->GetBounds();
  const TRect before = self->LastBounds();
  // A parent laying out all its children at once (scaling them, aligning them) places the followers
  // too: moved again with their master they would drift from it.
  const auto* control = dynamic_cast<const platform::TControl*>(self->GetControl());
  const platform::TWinControl* parent = control ? control->Parent() : nullptr;
  const bool parentPlacesAll = parent && (parent->AlignDisabled() || parent->Aligning());
  if (!self->IsLoading() && !parentPlacesAll) {
    const int32_t count = GetFollowerCount();
    // Gathered before the first move, because moving a follower can send its own bounds signal and
    // resolve links again while this list is being read.
    std::vector<TCustomScenarioEntity*> followers;
    for (int32_t i = 0; i < count; ++i) followers.push_back(GetFollower(i));
    for (TCustomScenarioEntity* follower : followers) {
      if (!follower->GetControl()) continue;
      const TRect b = follower->Adapter()->GetBounds();
      // A follower lying wholly to the right of the master's old right edge follows that edge;
      // others follow the left edge. If the master widens from 10..110 to 10..130, a follower at
      // 120 moves by 20 and one at 10 stays. The vertical rule is the same with the bottom and top
      // edges.
      const int32_t dx = b.Left >= before.Right ? now.Right - before.Right : now.Left - before.Left;
      const int32_t dy = b.Top >= before.Bottom ? now.Bottom - before.Bottom : now.Top - before.Top;
      if (dx != 0 || dy != 0) follower->Adapter()->SetBounds(TRect{b.Left + dx, b.Top + dy, b.Right + dx, b.Bottom + dy});
    }
  }
  // Remembered even when no follower was moved, as during loading or a parent's layout; otherwise
  // the next move would add the skipped distance to its own.
  self->SetLastBounds(now);
}

void TScenarioEntityLink::Notification(TComponent* component, platform::TOperation operation) {
  TCoreComponent::Notification(component, operation);
  if (operation != platform::opRemove) return;
  // Only the pointer goes; slaveID_ stays, so a later Resolve can attach to a sibling that carries
  // the same number. The same component may also be in the follower list, so both places are
  // cleaned.
  if (component == master_) master_ = nullptr;
  if (followers_)
    followers_->erase(std::remove(followers_->begin(), followers_->end(), component), followers_->end());
}

// ---- TCustomScenarioEntity ----

void TCustomScenarioEntity::DefineProperties(TPropertyBuilder<TCustomScenarioEntity>& p) {
  p.String("Name", &TCustomScenarioEntity::Name,
           [](TCustomScenarioEntity& e, const std::string& v) { e.SetName(v); });
  p.Integer("Tag", [](const TCustomScenarioEntity& e) { return static_cast<int64_t>(e.Tag); },
            [](TCustomScenarioEntity& e, int64_t v) { e.Tag = static_cast<intptr_t>(v); }, 0);
  // While the entity is loading, SetEditOrder does not swap numbers with siblings, so stored
  // orders can arrive one entity at a time without disturbing those already read.
  p.Integer("EditOrder", &TCustomScenarioEntity::GetEditOrder, &TCustomScenarioEntity::SetEditOrder, 0);
  p.Boolean("EditStop", &TCustomScenarioEntity::GetEditStop, &TCustomScenarioEntity::SetEditStop, false);
}

// The link reaches its entity through Owner(), so it has to be created with this entity as its
// owner.
TCustomScenarioEntity::TCustomScenarioEntity(platform::TComponent* owner)
    : TCoreComponent(owner),
      link_(new TScenarioEntityLink(this)),
      childrenChanged_(new TSignal(this)) {}

TCustomScenarioEntity::~TCustomScenarioEntity() {
  // The children this entity owns (fields and their data parts and controls) go first, while the data
  // sources they read still live: a control hidden on the way moves the focus into a sibling field,
  // which reads its value.
  tearingDown_ = true;
  // The search starts over after each Free: the freed child leaves children_, and it may take its
  // followers with it, so no iterator or index into the list could be kept.
  for (auto owned = [this] {
         for (TCustomScenarioEntity* child : children_)
           if (child->Owner() == this) return child;
         return static_cast<TCustomScenarioEntity*>(nullptr);
       };
       TCustomScenarioEntity* child = owned();)
    child->Free();
  // Other children go as components of their owner; they must not reach back to this entity.
  for (TCustomScenarioEntity* child : children_) child->parent_ = nullptr;
  children_.clear();
  if (TCustomScenarioEntity* parent = parent_) {
    // Cleared before the parent is told, so handlers of the removal already see this entity
    // without a parent.
    parent_ = nullptr;
    parent->children_.erase(std::remove(parent->children_.begin(), parent->children_.end(), this),
                            parent->children_.end());
    if (!parent->IsDestroying() && !parent->tearingDown_) {
      parent->ChildrenChanged(this, kChildRemoved);
      parent->RenumberChildren();
    }
  }
  adapter_.reset();
  // Own sources may be registered in this entity's directory, so they are freed before the
  // directory is.
  FreeOwnDataSources();
  ownDirectory_.reset();
  pendingClipboard_.reset();
}

// ---- virtual operations ----

void TCustomScenarioEntity::DestroyControl() { FreeOwnDataSources(); }

// The steps depend on their order: own sources finish loading before binding, and the clipboard
// record is used only if the index bound nothing. The list of sources is copied so that a source's
// AfterLoad may change it.
void TCustomScenarioEntity::AfterLoad() {
  const std::vector<TCustomDataSource*> own = ownDataSources_;
  for (TCustomDataSource* ds : own) ds->AfterLoad();
  if (!dataSource_) BindByDSIndex();
  ConsumeClipboardRecord();
  RenumberChildren();
  if (showAfterLoad_ && (stateFlags_ & kEntityControlBuilt)) ShowControl();
}

void TCustomScenarioEntity::ControlAssigned() {
  if (!adapter_) return;
  if (TSignal* bounds = adapter_->GetBoundsSignal()) {
    const TSignalMethod moved = SignalMethod<&TScenarioEntityLink::MasterMoved>(link_);
    // Guards against a second connection when the entity is given a control again; with two,
    // MasterMoved would run twice for each move.
    if (!bounds->IsConnected(moved))
      if (TSignalConnections* connections = link_->Connections()) connections->Connect(bounds, moved);
  }
  // Gives MasterMoved its starting point; without it the first move would be measured from stale
  // bounds.
  lastBounds_ = adapter_->GetBounds();
}

void TCustomScenarioEntity::DataSourceChanged(TCustomDataSource* /*old*/) {
  // The old data source may be on its way out: it is not touched, its signal left the connections.
  if (behaviorFlags_ & kEntityFollowsSelection) {
    // Drops the subscription by method, not by source, which is why the old source need not be
    // touched.
    UnsubscribeSelection();
    SubscribeSelection(dataSource_);
  }
  // Keeps the number that SaveToMaker writes in step with the pointer; 0 stands for no source or
  // one outside a directory.
  dsIndex_ = dataSource_ ? dataSource_->GetDirectoryIndex() : 0;
}

void TCustomScenarioEntity::BehaviorFlagsChanged(uint8_t changed) {
  if (!(changed & kEntityFollowsSelection) || !dataSource_) return;
  // SetBehaviorFlags has stored the new bits before calling this, so the flag read here is the new
  // state, not the previous one.
  if (behaviorFlags_ & kEntityFollowsSelection) SubscribeSelection(dataSource_);
  else UnsubscribeSelection();
}

void TCustomScenarioEntity::LoadFromMaker(TObjMaker& record) {
  if (stateFlags_ & kEntityClipboard) {
    if (const TCell* clip = EntityKeyOfType(record, kKeyClipboardDataSource, CELL_OBJECT)) {
      EntityRecordView(clip);  // a damaged record fails the load here, not in AfterLoad
      // Cloned because the record stays with the caller, while this piece must last until
      // AfterLoad, when the directory can be searched.
      pendingClipboard_.reset(CloneCell(clip));
    }
    return;
  }
  // Every value is checked before anything changes.
  const TCell* own = EntityKeyOfType(record, kKeyOwnDSList, CELL_OBJECT);
  const TCell* index = TComponentSaver::FindValue(record, kKeyDSIndex);
  // Without the key the present index is kept. It is read here, before the own sources are
  // replaced, since replacing them can clear dsIndex_.
  const int32_t dsIndex = index ? ReadIntCell(index) : dsIndex_;  // another cell type raises
  const TCell* link = EntityKeyOfType(record, kKeyLink, CELL_OBJECT);
  if (own) {
    TObjMaker list = EntityRecordView(own);
    for (uint32_t i = 1, n = list.GetFieldCount(0); i <= n; ++i)
      if (!list.IsNode(i)) RaiseEntityKeyDamaged(kKeyOwnDSList);
  }
  // With unchanged sources this does nothing, so restoring a snapshot keeps the live ones.
  if (own) LoadOwnDataSources(own);
  // Must come after the own sources are loaded: freeing the old ones sets dsIndex_ to 0 if the
  // entity was bound to one of them, which would wipe out a value stored earlier.
  dsIndex_ = dsIndex;
  if (link) {
    TObjMaker view = EntityRecordView(link);
    TComponentSaver::ReadComponent(*link_, view);
  }
}

// A clipboard entity writes just a description of its source, because indexes and own sources mean
// nothing in another form's directory. Otherwise empty lists and a zero index are left out, and
// the loading side treats them as optional.
void TCustomScenarioEntity::SaveToMaker(TObjMaker& record) {
  if (stateFlags_ & kEntityClipboard) {
    SaveClipboardKey(record);
    return;
  }
  if (TObjectPtr list = OwnDataSourcesRecord(ownDataSources_)) TComponentSaver::StoreValue(record, kKeyOwnDSList, list.release());
  if (dsIndex_ != 0) TComponentSaver::StoreValue(record, kKeyDSIndex, MakeIntCell(dsIndex_));
  TObjMaker link;
  TComponentSaver::WriteComponent(*link_, link);
  TComponentSaver::StoreValue(record, kKeyLink, link.ExtractObject(true));
}

void TCustomScenarioEntity::EditOrderChanged() {
  if (adapter_ && adapter_->Control()) adapter_->SetTabOrder(editOrder_);
}

void TCustomScenarioEntity::StateFlagsChanged(uint8_t changed) {
  // Passes the new loading state to the bound source; an entity bound later, while already
  // loading, does not pass it from here.
  if ((changed & kEntityLoading) && dataSource_) dataSource_->SetLoadingMark(IsLoading());
}

void TCustomScenarioEntity::ChildrenChanged(TCustomScenarioEntity* child, int32_t kind) {
  // The change record lives on the stack, so a handler must copy what it needs and not keep the
  // pointer.
  TEntityChildChange change{child, kind};
  childrenChanged_->Send(this, nullptr, &change);
}

// Does nothing once the control is built. The built flag is set only after CreateControl succeeds,
// and a failure drops the adapter, so a later call can start from the beginning.
void TCustomScenarioEntity::BuildControl() {
  if (stateFlags_ & kEntityControlBuilt) return;
  adapter_ = std::make_unique<TControlInterface>();
  try {
    CreateControl();
  } catch (...) {
    adapter_.reset();
    throw;
  }
  SetStateFlags(stateFlags_ | kEntityControlBuilt);
  ControlCreated();
}

void TCustomScenarioEntity::ShowControl() {
  if (adapter_ && adapter_->Control()) adapter_->SetVisible(true);
}

void TCustomScenarioEntity::Release() { Free(); }

// ---- edit order and structure ----

void TCustomScenarioEntity::SetEditOrder(int32_t value) {
  if (value == editOrder_) return;
  const int32_t previous = editOrder_;
  StoreEditOrder(value);
  if (IsLoading() || !parent_) return;
  for (TCustomScenarioEntity* sibling : parent_->children_)
    if (sibling != this && sibling->editOrder_ == value) sibling->StoreEditOrder(previous);
}

void TCustomScenarioEntity::StoreEditOrder(int32_t value) {
  editOrder_ = value;
  EditOrderChanged();
}

void TCustomScenarioEntity::SetParentEntity(TCustomScenarioEntity* parent) {
  if (parent == parent_) return;
  // Checked before anything changes, so a refused move leaves the tree as it was. Without it a
  // cycle would make the walks up and down the tree endless.
  if (parent && EntityIsWithin(parent, this)) RaiseKxError(kEntityNestedInItself);
  if (TCustomScenarioEntity* old = parent_) {
    old->children_.erase(std::remove(old->children_.begin(), old->children_.end(), this), old->children_.end());
    parent_ = nullptr;
    old->ChildrenChanged(this, kChildRemoved);
    old->RenumberChildren();
  }
  parent_ = parent;
  // The cached directory and setting came from the old ancestors, for this entity and for those
  // below it.
  ForgetCachedLookups();
  if (!parent) return;
  parent->children_.push_back(this);
  parent->ChildrenChanged(this, kChildAdded);
  // The entity is excluded from the maximum, so its number from the old parent does not count. It
  // lands after the siblings in the edit chain.
  SetEditOrder(parent->NextEditOrder(this));
}

TCustomScenarioEntity* TCustomScenarioEntity::GetChild(int32_t index) const {
  if (index < 0 || index >= GetChildCount()) RaiseKxErrorFmt(kEntityChildOutOfRange, {index, GetChildCount() - 1});
  return children_[static_cast<size_t>(index)];
}

int32_t TCustomScenarioEntity::GetIndex() const {
  if (!parent_) return -1;
  const auto& siblings = parent_->children_;
  auto it = std::find(siblings.begin(), siblings.end(), this);
  return it == siblings.end() ? -1 : static_cast<int32_t>(it - siblings.begin());
}

// Moves the entity within the children list; the edit order is untouched. The index is clamped, so
// with four children 9 means 3. It names the place after the move: moving A to 2 in A, B, C, D
// gives B, C, A, D.
void TCustomScenarioEntity::SetIndex(int32_t index) {
  if (!parent_) return;
  const int32_t current = GetIndex();
  const int32_t target = std::clamp(index, 0, parent_->GetChildCount() - 1);
  if (current < 0 || target == current) return;
  auto& siblings = parent_->children_;
  siblings.erase(siblings.begin() + current);
  siblings.insert(siblings.begin() + target, this);
  parent_->ChildrenChanged(this, kChildMoved);
}

void TCustomScenarioEntity::FreeChildren() {
  // A freed child leaves the list; a master takes its followers with it, so the list is read anew.
  while (!children_.empty()) children_.back()->Free();
}

std::vector<TCustomScenarioEntity*> TCustomScenarioEntity::GetSortedChildren(bool onlyEditChain) const {
  std::vector<TCustomScenarioEntity*> sorted;
  for (TCustomScenarioEntity* child : children_)
    if (!onlyEditChain || child->InEditChain()) sorted.push_back(child);
  // Stable, so children with equal edit orders keep their order in the children list and
  // renumbering gives a repeatable result.
  std::stable_sort(sorted.begin(), sorted.end(), [](const TCustomScenarioEntity* a, const TCustomScenarioEntity* b) {
    return a->editOrder_ < b->editOrder_;
  });
  return sorted;
}

std::vector<TCustomScenarioEntity*> TCustomScenarioEntity::GetEditChain() const {
  std::vector<TCustomScenarioEntity*> chain;
  AppendEntityEditChain(*this, chain);
  return chain;
}

// Searches the whole subtree in chain order, not just the direct children; null means that no
// entity in the chain is an edit stop.
TCustomScenarioEntity* TCustomScenarioEntity::FirstEditStop() const {
  for (TCustomScenarioEntity* entity : GetEditChain())
    if (entity->editStop_) return entity;
  return nullptr;
}

// Closes gaps and duplicates while keeping the order: 2, 5, 9 become 0, 1, 2. Children outside the
// edit chain are numbered too. StoreEditOrder is used because SetEditOrder would swap numbers
// midway.
void TCustomScenarioEntity::RenumberChildren() {
  const std::vector<TCustomScenarioEntity*> sorted = GetSortedChildren(false);
  for (size_t i = 0; i < sorted.size(); ++i) sorted[i]->StoreEditOrder(static_cast<int32_t>(i));
}

// Looks only at children in the edit chain: orders 0 and 3 give 4, and no such child gives 1. The
// flag lets the first child set the maximum, so negative orders are handled too.
int32_t TCustomScenarioEntity::NextEditOrder(const TCustomScenarioEntity* except) const {
  int32_t highest = 0;
  bool any = false;
  for (const TCustomScenarioEntity* child : children_) {
    if (child == except || !child->InEditChain()) continue;
    highest = any ? std::max(highest, child->editOrder_) : child->editOrder_;
    any = true;
  }
  return any ? highest + 1 : 1;
}

// Starts at the parent, so a form gets the form around it and not itself; null when there is none.
TCustomScenarioEntity* TCustomScenarioEntity::FindOwnerForm() const {
  for (TCustomScenarioEntity* e = parent_; e; e = e->parent_)
    if (e->stateFlags_ & kEntityForm) return e;
  return nullptr;
}

TCustomScenarioEntity* TCustomScenarioEntity::FindDirectoryOwner() const {
  for (const TCustomScenarioEntity* e = this; e; e = e->parent_)
    if (e->ownDirectory_) return const_cast<TCustomScenarioEntity*>(e);
  return nullptr;
}

// The entity's own directory wins over an inherited one. The cache borrows the pointer from the
// nearest ancestor that has one, so it must be forgotten when the ancestor or its directory
// changes. A failed search is not remembered and is repeated on the next call.
TDSDirectory* TCustomScenarioEntity::GetDirectory() {
  if (ownDirectory_) return ownDirectory_.get();
  if (!cachedDirectory_)
    if (TCustomScenarioEntity* owner = FindDirectoryOwner()) cachedDirectory_ = owner->ownDirectory_.get();
  return cachedDirectory_;
}

void TCustomScenarioEntity::SetDirectory(std::unique_ptr<TDSDirectory> directory) {
  ownDirectory_ = std::move(directory);
  ForgetCachedLookups();  // the entities below may have cached the freed one
}

// Looks up like GetDirectory: own setting first, then the nearest ancestor's, cached. Whoever
// changes ownSetting_ must call ForgetCachedLookups, or the entities below may keep the previous
// one.
TClientSetting* TCustomScenarioEntity::GetSetting() {
  if (ownSetting_) return ownSetting_;
  if (!cachedSetting_)
    for (TCustomScenarioEntity* e = parent_; e && !cachedSetting_; e = e->parent_) cachedSetting_ = e->ownSetting_;
  return cachedSetting_;
}

void TCustomScenarioEntity::ForgetCachedLookups() {
  cachedDirectory_ = nullptr;
  cachedSetting_ = nullptr;
  for (TCustomScenarioEntity* child : children_) child->ForgetCachedLookups();
}

// ---- control ----

void TCustomScenarioEntity::ReleaseControl() {
  // Children go first, while the control that holds theirs still exists. The bounds signal is
  // disconnected before the adapter goes, and clearing the built flag at the end lets BuildControl
  // run again.
  FreeChildren();
  DestroyControl();
  if (TSignalConnections* connections = link_->HasConnections() ? link_->Connections() : nullptr)
    connections->DisconnectMethod(SignalMethod<&TScenarioEntityLink::MasterMoved>(link_));
  adapter_.reset();
  SetStateFlags(stateFlags_ & ~kEntityControlBuilt);
}

TObject* TCustomScenarioEntity::GetControl() const { return adapter_ ? adapter_->Control() : nullptr; }

void TCustomScenarioEntity::SetControl(TObject* control) {
  // A control is never replaced in place: ReleaseControl has to drop the adapter first. Even null
  // raises here while a control is attached, and without one null does nothing.
  if (adapter_ && adapter_->Control()) RaiseKxError(kComponentAssigned);
  if (!control) return;
  if (!adapter_) adapter_ = std::make_unique<TControlInterface>();
  adapter_->SetControl(control);
  adapter_->SetEntity(this);
  ControlAssigned();
}

// Null when there is no parent, or when the parent's control is not a TKxCustomPanel or does not
// exist yet.
platform::TWinControl* TCustomScenarioEntity::GetParentClientPanel() const {
  auto* panel = parent_ ? dynamic_cast<TKxCustomPanel*>(parent_->GetControl()) : nullptr;
  return panel ? panel->GetClientContainer() : nullptr;
}

// ---- data ----

void TCustomScenarioEntity::SetDataSource(TCustomDataSource* dataSource) {
  if (dataSource == dataSource_) return;
  TCustomDataSource* old = dataSource_;
  // An own source keeps its free notification when it is unbound, because ownDataSources_ still
  // points to it and must be cleaned if it is freed.
  const bool oldIsOwn = std::find(ownDataSources_.begin(), ownDataSources_.end(), old) != ownDataSources_.end();
  if (old && !oldIsOwn) RemoveFreeNotification(old);
  dataSource_ = dataSource;
  if (dataSource_) FreeNotification(dataSource_);
  DataSourceChanged(old);
}

// Returns null if the entity type makes no sources. With giveIndex the source takes the next
// directory place, so 4 in a directory of three; a source whose index stays 0 is not put into the
// directory.
TCustomDataSource* TCustomScenarioEntity::CreateOwnDataSource(bool giveIndex) {
  TCustomDataSource* ds = CreateDataSource();
  if (!ds) return nullptr;
  try {
    if (TDSDirectory* directory = GetDirectory()) {
      if (giveIndex) ds->SetDirectoryIndex(directory->GetCount() + 1);
      if (ds->GetDirectoryIndex() != 0) ds->SetDirectory(directory);
    }
    ownDataSources_.push_back(ds);
    FreeNotification(ds);
  } catch (...) {
    // The failure may have come before or after the source was listed; removing it covers both,
    // and no freed pointer stays in the list.
    ownDataSources_.erase(std::remove(ownDataSources_.begin(), ownDataSources_.end(), ds), ownDataSources_.end());
    ds->Free();
    throw;
  }
  return ds;
}

std::unique_ptr<TDSList> TCustomScenarioEntity::CollectDataSources(bool ownOnly) {
  auto list = std::make_unique<TDSList>(false);
  // Takes the sources of the nearest entity, from this one upwards, that has its own; sources
  // further up are not added. If none has them, the list is empty, not null.
  if (ownOnly) {
    const TCustomScenarioEntity* e = this;
    while (e && e->ownDataSources_.empty()) e = e->parent_;
    if (e)
      for (TCustomDataSource* ds : e->ownDataSources_) list->Add(ds);
    return list;
  }
  if (TDSDirectory* directory = GetDirectory()) return TDSList::CreateFromArray(*directory);
  return list;
}

// The nearest binding wins, starting with the entity itself, so an entity without a source uses
// the one its ancestors are bound to.
TCustomDataSource* TCustomScenarioEntity::FindBoundDataSource() const {
  for (const TCustomScenarioEntity* e = this; e; e = e->parent_)
    if (e->dataSource_) return e->dataSource_;
  return nullptr;
}

TCustomDataSource* TCustomScenarioEntity::FindDataSourceByName(std::string_view name, const TCell* classAddr,
                                                             bool isList) {
  TDSDirectory* directory = GetDirectory();
  if (!directory || !classAddr) return nullptr;
  std::unique_ptr<TOMTypeAddr> wanted;
  try {
    wanted = TCustomValue::CreateFromCell<TOMTypeAddr>(classAddr);
  } catch (const EKxException&) {
    return nullptr;  // not a class address: nothing can match it
  }
  if (!IsValidOMAddr(wanted.get())) return nullptr;
  // Directory places count from 1 and may be empty. Name, class address and list flag must all
  // match, because a name alone could pick a source of another type.
  for (int32_t i = 1; i <= directory->GetCount(); ++i) {
    TCustomDataSource* ds = directory->GetDataSource(i);
    if (ds && ds->GetName() == name && TCustomValue::IsEqual(ds->GetClassAddr(), wanted.get()) &&
        ds->GetIsList() == isList)
      return ds;
  }
  return nullptr;
}

// Fields 1, 2 and 3 are the name, the class address and the list flag, the same places
// ConsumeClipboardRecord reads. Without a bound source no key is written.
void TCustomScenarioEntity::SaveClipboardKey(TObjMaker& record) const {
  if (!dataSource_) return;
  TObjMaker clip;
  clip.SetStr(1, dataSource_->GetName());
  if (PCell address = TCustomValue::SaveToCell(dataSource_->GetClassAddr())) clip.SetCell(2, address);
  clip.SetBool(3, dataSource_->GetIsList());
  TComponentSaver::StoreValue(record, kKeyClipboardDataSource, clip.ExtractObject(true));
}

void TCustomScenarioEntity::LoadOwnDataSources(const TCell* list) {
  // Sources whose list is the same as the one read stay as they are, with their selections, modifications
  // and links: a form's snapshot restored into it (undo, redo) changes nothing of its data.
  if (!ownDataSources_.empty() && CellsEqual(OwnDataSourcesRecord(ownDataSources_).get(), list)) return;
  FreeOwnDataSources();
  TObjMaker view = EntityRecordView(list);
  for (uint32_t i = 1, n = view.GetFieldCount(0); i <= n; ++i) {
    // No index is given here because LoadStored brings the stored one; only after that can the
    // source be put into the directory, below.
    TCustomDataSource* ds = CreateOwnDataSource(false);
    if (!ds) return;  // the entity makes no data sources of its own
    view.Enter(i);
    try {
      ds->LoadStored(view);
      TDSDirectory* directory = GetDirectory();
      if (directory && ds->GetDirectoryIndex() != 0) ds->SetDirectory(directory);
    } catch (...) {
      // Leaves the node and removes the failed source before passing the error on. Sources read
      // before it stay in the list.
      view.Leave();
      RemoveFreeNotification(ds);
      ownDataSources_.erase(std::remove(ownDataSources_.begin(), ownDataSources_.end(), ds), ownDataSources_.end());
      ds->Free();
      throw;
    }
    view.Leave();
  }
}

void TCustomScenarioEntity::BindByDSIndex() {
  if (dsIndex_ == 0) return;
  TDSDirectory* directory = GetDirectory();
  TCustomDataSource* ds = directory ? directory->GetDataSource(dsIndex_) : nullptr;
  // An index the directory cannot serve leaves the entity unbound but keeps dsIndex_, so a later
  // save still writes it.
  if (!ds) return;
  if (!dynamic_cast<IClientDataSource*>(ds)) throw EInvalidCast(std::string(kInvalidCastText));
  SetDataSource(ds);
}

void TCustomScenarioEntity::ConsumeClipboardRecord() {
  if (!pendingClipboard_) return;
  // Moved out first, so the record is used at most once, whether or not a source is found.
  const TCellPtr clip = std::move(pendingClipboard_);
  if (dataSource_ || GetCellType(clip.get()) != CELL_OBJECT) return;
  TObjMaker view = EntityRecordView(clip.get());
  const TCell* name = view.GetCell(1);
  const TCell* isList = view.GetCell(3);
  // A damaged record finds nothing, as a record of a data source the target does not have.
  if ((name && GetCellType(name) != CELL_STR) || (isList && GetCellType(isList) != CELL_BOOL)) return;
  if (TCustomDataSource* ds = FindDataSourceByName(ReadStrCell(name), view.GetCell(2), ReadBoolCell(isList, false)))
    SetDataSource(ds);
}

void TCustomScenarioEntity::FreeOwnDataSources() {
  std::vector<TCustomDataSource*> own;
  // Swapped out before freeing, so notifications that arrive meanwhile find an empty list and
  // cannot disturb the loop.
  own.swap(ownDataSources_);
  for (TCustomDataSource* ds : own) {
    if (ds == dataSource_) {
      // The binding is cleared directly, not through SetDataSource, so DataSourceChanged does not
      // run for a source that is about to be freed.
      UnsubscribeSelection();
      dataSource_ = nullptr;
      dsIndex_ = 0;
    }
    RemoveFreeNotification(ds);
    ds->Free();
  }
}

void TCustomScenarioEntity::SubscribeSelection(TCustomDataSource* dataSource) {
  // A source that is not a client one has no selection signal, so the entity simply does not
  // follow it.
  auto* client = dynamic_cast<IClientDataSource*>(dataSource);
  TSignalConnections* connections = client ? Connections() : nullptr;
  if (!connections) return;
  const TSignalMethod arrived = SignalMethod<&TCustomScenarioEntity::SelectionArrived>(this);
  // Without this check a repeated subscription would deliver one selection change twice.
  if (!client->SelectionArrivedSignal().IsConnected(arrived))
    connections->Connect(&client->SelectionArrivedSignal(), arrived);
}

void TCustomScenarioEntity::UnsubscribeSelection() {
  if (HasConnections() && !IsDestroying())
    Connections()->DisconnectMethod(SignalMethod<&TCustomScenarioEntity::SelectionArrived>(this));
}

void TCustomScenarioEntity::SelectionArrived(TComponent* /*sender*/, void* /*parameter*/) { SelectionChanged(); }

// ---- flags ----

void TCustomScenarioEntity::SetStateFlags(uint8_t bits) {
  if (bits == stateFlags_) return;
  // The exclusive or marks the bits that differ: going from 0101 to 0110 gives 0011. The new bits
  // are stored before the hook runs, so it can read the current state, and setting equal bits
  // calls no hook.
  const uint8_t changed = bits ^ stateFlags_;
  stateFlags_ = bits;
  StateFlagsChanged(changed);
}

void TCustomScenarioEntity::SetBehaviorFlags(uint8_t bits) {
  if (bits == behaviorFlags_) return;
  const uint8_t changed = bits ^ behaviorFlags_;
  behaviorFlags_ = bits;
  BehaviorFlagsChanged(changed);
}

void TCustomScenarioEntity::SetSelected(uint8_t value) {
  if (value == selected_) return;
  selected_ = value;
  SelectedChanged();
}

void TCustomScenarioEntity::Notification(TComponent* component, platform::TOperation operation) {
  TCoreComponent::Notification(component, operation);
  if (operation != platform::opRemove) return;
  ownDataSources_.erase(std::remove(ownDataSources_.begin(), ownDataSources_.end(), component), ownDataSources_.end());
  // The pointer is cleared before the hook runs, so code called from there finds no source instead
  // of one being destroyed. DataSourceChanged also resets the saved index.
  if (component == dataSource_) {
    TCustomDataSource* old = dataSource_;
    dataSource_ = nullptr;
    DataSourceChanged(old);
  }
}

// ---- free functions ----

int32_t GetEntityKind(const TCustomScenarioEntity* entity) {
  for (const TCustomScenarioEntity* e = entity; e; e = e->GetParentEntity())
    if (const int32_t kind = e->EntityKind()) return kind;
  return 0;
}

TCustomScenarioEntity* EntityOfControl(TObject* control) {
  if (!control) return nullptr;
  // A temporary adapter reads back the entity that SetControl recorded on the control; a control
  // without one gives null.
  return dynamic_cast<TCustomScenarioEntity*>(TControlInterface(control).GetEntity());
}

}  // namespace kx
