#pragma once
// The states role of an object service kept in memory: committed objects in a map, a version number
// that every applied top-level write state advances, and object and list identifiers handed out as the
// services do (objects upward, lists downward from 0x7FFFFFFF).
//
// As the enterprise service, it allows one top-level write state at a time (a second one waits until
// the first is freed); read states see the objects committed when they opened. Nested write and
// temporary states keep their changes until they are applied into their parent; a top-level temporary
// state is never committed. Safe for session threads.
//
// TFakeStatesRole<Base> adds the role to any base that derives from TObjStates, so that the same fake
// serves alone (TFakeObjStates) and inside a whole fake service (fake_obj_service.h).
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "objmodel/obj_states.h"

namespace kx::testing {

using TObjectMap = std::map<uint32_t, std::shared_ptr<const std::string>>;  // id -> compact container bytes

// The bytes of a compact copy of the container, and a container made from such bytes (owned by the
// caller).
std::shared_ptr<const std::string> ContainerBytes(const TCell* container);
PObject ContainerFromBytes(const std::string& bytes);

// An access to a copy of an object (none when absent). Release counts itself in the counter given.
class TFakeAccess : public TObjAccess2 {
 public:
  TFakeAccess(uint32_t id, PObject object, std::atomic<int>* releases = nullptr)
      : id_(id), object_(object), releases_(releases) {}
  PObject GetObject() override { return object_.get(); }
  uint32_t GetID() override { return id_; }
  void BeginModify() override {}
  void Release() override {
    if (releases_) ++*releases_;
  }

 private:
  uint32_t id_;
  TObjectPtr object_;
  std::atomic<int>* releases_;
};

// The objects, the version and the identifiers behind the fake states.
class TFakeObjectStore {
 public:
  // ---- what tests set and look at ----
  uint32_t Version();
  void SetVersion(uint32_t version);
  // A committed object's container (a copy; none when absent).
  TObjectPtr Committed(uint32_t id);
  void PutCommitted(uint32_t id, const TCell* container);
  // The next top-level Apply raises.
  void FailNextApply() { failApply_ = true; }
  // The object identifier NewID(Object) counts up from (100 to begin with).
  void SetLastObjectID(uint32_t id) { lastObject_ = id; }
  // While frozen, NewID(Object) answers the last identifier again without advancing (a faulty service).
  void FreezeObjectIDs(bool frozen) { frozen_ = frozen; }
  int NewIDCalls() const { return newIdCalls_; }
  int ReleasedAccesses() const { return releases_; }
  // With false, top-level write states open side by side instead of waiting for each other.
  void SetOneWriter(bool one) { oneWriter_ = one; }

  // ---- what the states use ----
  struct TSnapshot {
    TObjectMap Objects;
    uint32_t Version;
  };
  TSnapshot Snapshot();
  std::shared_ptr<const std::string> FindCommitted(uint32_t id);
  // Commits the changes (null bytes: deleted) and returns the new version; raises once after
  // FailNextApply.
  uint32_t Commit(const TObjectMap& changes);
  uint32_t NewID(TIdKind kind);
  uint32_t LastObjectID() const { return lastObject_; }
  uint32_t LastListID() const { return lastList_; }
  std::unique_ptr<TObjAccess2> MakeAccess(uint32_t id, const std::shared_ptr<const std::string>& bytes);
  bool OneWriter() const { return oneWriter_; }
  void TakeWriter();
  void GiveWriter();

 private:
  std::mutex lock_;
  TObjectMap objects_;
  uint32_t version_ = 0;
  std::atomic<bool> failApply_{false};
  std::atomic<uint32_t> lastObject_{100};
  std::atomic<uint32_t> lastList_{0x80000000};
  std::atomic<bool> frozen_{false};
  std::atomic<int> newIdCalls_{0};
  std::atomic<int> releases_{0};
  std::atomic<bool> oneWriter_{true};
  std::mutex writerLock_;
  std::condition_variable writerFree_;
  bool writerBusy_ = false;
};

class TFakeReadState : public TReadState2 {
 public:
  TFakeReadState(TObjStates& service, TFakeObjectStore& store);
  uint32_t GetLastListID() override { return 0; }
  uint32_t GetLastObjectID() override { return seen_.Objects.empty() ? 0 : seen_.Objects.rbegin()->first; }
  uint32_t GetStateNumber() override { return seen_.Version; }
  std::unique_ptr<TObjAccess2> ObjGet(uint32_t id) override;
  bool ObjExists(uint32_t id) override { return seen_.Objects.count(id) != 0; }

 private:
  TFakeObjectStore& store_;
  TFakeObjectStore::TSnapshot seen_;
};

// The changes of one write or temporary state, over its parent's changes or the committed objects.
class TFakeChanges {
 public:
  TFakeChanges(TFakeObjectStore& store, TFakeChanges* parent) : store_(store), parent_(parent) {}
  TFakeChanges* Parent() const { return parent_; }
  uint32_t StateNumber();
  void SetStateNumber(uint32_t number) { version_ = number; }
  std::shared_ptr<const std::string> Find(uint32_t id);
  bool Empty() const { return changes_.empty(); }
  void Put(uint32_t id, PObject object);
  void Delete(uint32_t id) { changes_[id] = nullptr; }
  void Clear() { changes_.clear(); }
  // Into the parent, or committed to the store at the top.
  uint32_t ApplyUp();

 private:
  TFakeObjectStore& store_;
  TFakeChanges* parent_;
  TObjectMap changes_;  // null bytes: deleted
  uint32_t version_ = 0;
};

// A write state; a top-level one holds the store's one writer while it lives (see SetOneWriter).
class TFakeWriteState : public TWriteState2 {
 public:
  TFakeWriteState(TObjStates& service, TFakeObjectStore& store);
  TFakeWriteState(TFakeWriteState& parent, TFakeObjectStore& store);
  ~TFakeWriteState() override;
  uint32_t GetLastListID() override { return store_.LastListID(); }
  uint32_t GetLastObjectID() override { return store_.LastObjectID(); }
  uint32_t GetStateNumber() override { return changes_.StateNumber(); }
  void ExternalDBVersionset(uint32_t number) override { changes_.SetStateNumber(number); }
  std::unique_ptr<TObjAccess2> ObjGet(uint32_t id) override { return store_.MakeAccess(id, changes_.Find(id)); }
  bool ObjExists(uint32_t id) override { return changes_.Find(id) != nullptr; }
  bool IsModified() override { return !changes_.Empty(); }
  void ObjPut(uint32_t id, PObject object) override { changes_.Put(id, object); }
  void ObjDelete(uint32_t id) override { changes_.Delete(id); }
  uint32_t NewID(TIdKind kind) override { return store_.NewID(kind); }
  void Rollback() override { changes_.Clear(); }
  void Close() override { Apply(); }
  uint32_t Apply() override { return changes_.ApplyUp(); }

 private:
  TFakeObjectStore& store_;
  TFakeChanges changes_;
  bool writer_;  // holds the store's one writer
};

// A temporary state: its changes reach its parent when a nested one is applied; a top-level one
// refuses to apply.
class TFakeTempState : public TTempState2 {
 public:
  TFakeTempState(TObjStates& service, TFakeObjectStore& store);
  TFakeTempState(TFakeTempState& parent, TFakeObjectStore& store);
  uint32_t GetLastListID() override { return store_.LastListID(); }
  uint32_t GetLastObjectID() override { return store_.LastObjectID(); }
  uint32_t GetStateNumber() override { return changes_.StateNumber(); }
  std::unique_ptr<TObjAccess2> ObjGet(uint32_t id) override { return store_.MakeAccess(id, changes_.Find(id)); }
  bool ObjExists(uint32_t id) override { return changes_.Find(id) != nullptr; }
  bool IsModified() override { return !changes_.Empty(); }
  void ObjPut(uint32_t id, PObject object) override { changes_.Put(id, object); }
  void ObjDelete(uint32_t id) override { changes_.Delete(id); }
  uint32_t NewID(TIdKind kind) override { return store_.NewID(kind); }
  void Rollback() override { changes_.Clear(); }
  void Close() override { Apply(); }
  uint32_t Apply() override;
  bool IsOpen() override { return open_; }
  void CloseIfNot(TTempStateEnd end) override;
  bool IsLocked() override { return Top().locks_ != 0; }
  void Lock() override { ++Top().locks_; }
  void Unlock() override;

 private:
  TFakeTempState& Top();
  TFakeObjectStore& store_;
  TFakeChanges changes_;
  TFakeTempState* parent_;
  bool open_ = true;
  int locks_ = 0;
};

template <class Base>
class TFakeStatesRole : public Base, public TFakeObjectStore {
 public:
  using Base::Base;

  std::unique_ptr<TReadState2> OpenReadState() override { return std::make_unique<TFakeReadState>(*this, *this); }
  std::unique_ptr<TWriteState2> OpenWriteState() override {
    return std::make_unique<TFakeWriteState>(*this, *this);
  }
  std::unique_ptr<TTempState2> OpenTempState() override { return std::make_unique<TFakeTempState>(*this, *this); }
  std::unique_ptr<TWriteState2> OpenNestedWriteState(TState2& parent) override {
    auto* carrier = dynamic_cast<TFakeWriteState*>(&parent);
    if (!carrier) RaiseKxError(kNestedParentText);
    return std::make_unique<TFakeWriteState>(*carrier, *this);
  }
  std::unique_ptr<TTempState2> OpenNestedTempState(TState2& parent) override {
    auto* carrier = dynamic_cast<TFakeTempState*>(&parent);
    if (!carrier) RaiseKxError(kNestedParentText);
    return std::make_unique<TFakeTempState>(*carrier, *this);
  }
  std::unique_ptr<TState2> OpenState(TStateKind kind) override {
    if (kind == TStateKind::Read) return OpenReadState();
    return OpenWriteState();
  }
  std::unique_ptr<TObjAccess2> ObjGet(TState2& state, uint32_t id) override { return state.ObjGet(id); }
  bool ObjExists(TState2& state, uint32_t id) override { return state.ObjExists(id); }
};

using TFakeObjStates = TFakeStatesRole<TObjStates>;

}  // namespace kx::testing
