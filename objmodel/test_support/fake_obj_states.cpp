/*
 * Holds objects as immutable compact byte strings behind shared pointers, so the committed map, a
 * snapshot and the change sets of open states can refer to the same bytes. A lookup climbs from a
 * state's own changes through its parents to the committed map, and applying moves changes one
 * level the other way. Each access rebuilds a container of its own from the bytes. One mutex
 * guards the map and version, another the turn of the top-level writer.
 */
#include "objmodel/test_support/fake_obj_states.h"

#include <cstdlib>
#include <cstring>

#include "foundation/cells.h"

namespace kx::testing {

std::shared_ptr<const std::string> ContainerBytes(const TCell* container) {
  TObjectPtr compact(CompactObjectCopy(container));
  return std::make_shared<const std::string>(reinterpret_cast<const char*>(compact.get()), GetCellSize(compact.get()));
}

PObject ContainerFromBytes(const std::string& bytes) {
  auto* cell = static_cast<PCell>(std::malloc(bytes.size()));
  std::memcpy(cell, bytes.data(), bytes.size());
  return cell;
}

// ---- The store ----

uint32_t TFakeObjectStore::Version() {
  std::lock_guard lock(lock_);
  return version_;
}

void TFakeObjectStore::SetVersion(uint32_t version) {
  std::lock_guard lock(lock_);
  version_ = version;
}

TObjectPtr TFakeObjectStore::Committed(uint32_t id) {
  std::shared_ptr<const std::string> bytes = FindCommitted(id);
  return TObjectPtr(bytes ? ContainerFromBytes(*bytes) : nullptr);
}

void TFakeObjectStore::PutCommitted(uint32_t id, const TCell* container) {
  std::lock_guard lock(lock_);
  objects_[id] = ContainerBytes(container);
}

// Map and version are copied under one lock, so they belong together. A later commit replaces
// pointers rather than bytes, so the snapshot stays as it was.
TFakeObjectStore::TSnapshot TFakeObjectStore::Snapshot() {
  std::lock_guard lock(lock_);
  return {objects_, version_};
}

std::shared_ptr<const std::string> TFakeObjectStore::FindCommitted(uint32_t id) {
  std::lock_guard lock(lock_);
  auto it = objects_.find(id);
  return it == objects_.end() ? nullptr : it->second;
}

uint32_t TFakeObjectStore::Commit(const TObjectMap& changes) {
  // The flag is cleared as it is read, so one commit fails and the next goes through. Raising
  // before any change leaves objects and version as they were.
  if (failApply_.exchange(false)) RaiseKxError("fake object store: apply refused");
  std::lock_guard lock(lock_);
  for (const auto& [id, bytes] : changes) {
    if (bytes)
      objects_[id] = bytes;
    else
      objects_.erase(id);
  }
  return ++version_;
}

uint32_t TFakeObjectStore::NewID(TIdKind kind) {
  // lastList_ starts at 0x80000000 and is decremented first, so the first list gets 0x7FFFFFFF.
  // List requests are not counted in newIdCalls_.
  if (kind == TIdKind::List) return --lastList_;
  ++newIdCalls_;
  if (frozen_) return lastObject_;
  return ++lastObject_;
}

std::unique_ptr<TObjAccess2> TFakeObjectStore::MakeAccess(uint32_t id, const std::shared_ptr<const std::string>& bytes) {
  return std::make_unique<TFakeAccess>(id, bytes ? ContainerFromBytes(*bytes) : nullptr, &releases_);
}

void TFakeObjectStore::TakeWriter() {
  std::unique_lock lock(writerLock_);
  writerFree_.wait(lock, [this] { return !writerBusy_; });
  writerBusy_ = true;
}

void TFakeObjectStore::GiveWriter() {
  {
    std::lock_guard lock(writerLock_);
    writerBusy_ = false;
  }
  writerFree_.notify_one();
}

// ---- Read states ----

TFakeReadState::TFakeReadState(TObjStates& service, TFakeObjectStore& store)
    : TReadState2(service), store_(store), seen_(store.Snapshot()) {}

std::unique_ptr<TObjAccess2> TFakeReadState::ObjGet(uint32_t id) {
  auto it = seen_.Objects.find(id);
  return store_.MakeAccess(id, it == seen_.Objects.end() ? nullptr : it->second);
}

// ---- Changes of write and temporary states ----

uint32_t TFakeChanges::StateNumber() {
  if (parent_) return parent_->StateNumber();
  return version_ ? version_ : store_.Version();
}

std::shared_ptr<const std::string> TFakeChanges::Find(uint32_t id) {
  for (TFakeChanges* c = this; c; c = c->parent_) {
    auto it = c->changes_.find(id);
    // An entry with null bytes ends the search too, so a deletion here hides the object a parent
    // or the store still holds.
    if (it != c->changes_.end()) return it->second;
  }
  return store_.FindCommitted(id);
}

void TFakeChanges::Put(uint32_t id, PObject object) {
  TObjectPtr owned(object);  // taken over, as the interface has it
  changes_[id] = ContainerBytes(object);
}

uint32_t TFakeChanges::ApplyUp() {
  if (parent_) {
    for (auto& [id, bytes] : changes_) parent_->changes_[id] = bytes;
    changes_.clear();
    return parent_->StateNumber();
  }
  // The changes are cleared only after the commit returns, so a refused apply keeps them for
  // another try.
  const uint32_t version = store_.Commit(changes_);
  changes_.clear();
  version_ = 0;
  return version;
}

// ---- Write states ----

TFakeWriteState::TFakeWriteState(TObjStates& service, TFakeObjectStore& store)
    : TWriteState2(service), store_(store), changes_(store, nullptr), writer_(store.OneWriter()) {
  // This may wait until another top-level write state is destroyed. writer_ keeps the choice made
  // at opening, so the destructor stays paired with it even if SetOneWriter is called in between.
  if (writer_) store_.TakeWriter();
}

// The cast selects the base constructor for a parent state instead of the copy constructor. Taking
// the writer here would wait for the one its own top-level ancestor may hold.
TFakeWriteState::TFakeWriteState(TFakeWriteState& parent, TFakeObjectStore& store)
    : TWriteState2(static_cast<TState2&>(parent)), store_(store), changes_(store, &parent.changes_), writer_(false) {}

TFakeWriteState::~TFakeWriteState() {
  if (writer_) store_.GiveWriter();
}

// ---- Temporary states ----

TFakeTempState::TFakeTempState(TObjStates& service, TFakeObjectStore& store)
    : TTempState2(service), store_(store), changes_(store, nullptr), parent_(nullptr) {}

TFakeTempState::TFakeTempState(TFakeTempState& parent, TFakeObjectStore& store)
    : TTempState2(static_cast<TState2&>(parent)), store_(store), changes_(store, &parent.changes_), parent_(&parent) {}

// Locks are counted in the outermost state, so a lock taken through a nested state shows in the
// whole chain and may be released through another of its states.
TFakeTempState& TFakeTempState::Top() {
  TFakeTempState* s = this;
  while (s->parent_) s = s->parent_;
  return *s;
}

uint32_t TFakeTempState::Apply() {
  if (!parent_) RaiseKxError("fake temporary state: a top-level temporary state is never applied");
  return changes_.ApplyUp();
}

void TFakeTempState::CloseIfNot(TTempStateEnd end) {
  if (end != TTempStateEnd::Reset) return;
  changes_.Clear();
  open_ = false;
}

void TFakeTempState::Unlock() {
  TFakeTempState& top = Top();
  if (top.locks_ == 0) RaiseKxError("fake temporary state: unlocked more often than locked");
  --top.locks_;
}

}  // namespace kx::testing
