/*
 * Objects move through this code as byte strings: a container is compacted into an immutable
 * shared string when it is put, and a read copies that string into a new cell. A read state copies
 * the object map when it opens, while a write state looks through its own changes, then its
 * parents', then the committed map. Applying a nested state merges into its parent; applying the
 * top one updates map and version together under lock_. A separate flag under writerLock_ keeps
 * top-level writers apart. The engine at the end stamps objects through the same get, copy and put
 * path.
 */
#pragma once
// An object service kept in memory, for the tests of sessions: committed objects in a map, a version
// number that every applied write state advances, and the journal records it was handed, in order.
// As the enterprise service, it allows one top-level write state at a time (a second one waits until
// the first is freed); read states see the committed objects. Nested write states keep their changes
// until they are applied into their parent. Safe for session threads.
//
// TTestDataEngine is a data engine for the same tests: actions run on the block's action stack (the
// base), and an object is stamped by rewriting its header in the session's write state.
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/data_engine.h"
#include "engine/session_context.h"
#include "foundation/cells.h"
#include "foundation/obj_container.h"
#include "objmodel/obj_headers.h"
#include "objmodel/obj_service.h"
#include "objmodel/tests/test_views.h"
#include "platform/byte_order.h"

namespace kx::testing {

class TMemoryObjService;

using TObjectMap = std::map<uint32_t, std::shared_ptr<const std::string>>;  // id -> compact container bytes

// The bytes come from a compact copy because GetCellSize bytes from its start must hold the whole
// object. The temporary copy goes away on return, and the caller keeps its container.
inline std::shared_ptr<const std::string> ContainerBytes(const TCell* container) {
  TObjectPtr compact(CompactObjectCopy(container));
  return std::make_shared<const std::string>(reinterpret_cast<const char*>(compact.get()), GetCellSize(compact.get()));
}
// Each call mallocs a new block that the receiver must take over, so edits to it do not reach the
// stored string.
inline PObject ContainerFromBytes(const std::string& bytes) {
  auto* cell = static_cast<PCell>(std::malloc(bytes.size()));
  std::memcpy(cell, bytes.data(), bytes.size());
  return cell;
}

// Owns the copy it is given. The pointer from GetObject stays valid while the access lives and is
// null for an absent id. BeginModify has nothing to prepare: a change counts once ObjPut hands a
// container to a write state.
class TMemoryAccess : public TObjAccess2 {
 public:
  TMemoryAccess(uint32_t id, PObject object) : id_(id), object_(object) {}
  PObject GetObject() override { return object_.get(); }
  uint32_t GetID() override { return id_; }
  void BeginModify() override {}

 private:
  uint32_t id_;
  TObjectPtr object_;
};

class TMemoryObjService : public TCustomObjService {
 public:
  TMemoryObjService() : TCustomObjService(nullptr) {}

  // ---- what tests look at ----
  struct TJournalEntry {
    uint32_t Id;
    std::string Bytes;
  };
  // Returned by value, so a test can walk the entries while sessions append more.
  std::vector<TJournalEntry> Journal() {
    std::lock_guard lock(lock_);
    return journal_;
  }
  uint32_t Version() {
    std::lock_guard lock(lock_);
    return version_;
  }
  void SetVersion(uint32_t v) {
    std::lock_guard lock(lock_);
    version_ = v;
  }
  // A committed object's container (a copy; none when absent).
  TObjectPtr Committed(uint32_t id) {
    std::lock_guard lock(lock_);
    auto it = objects_.find(id);
    return TObjectPtr(it == objects_.end() ? nullptr : ContainerFromBytes(*it->second));
  }
  // Goes straight into the committed map: it neither waits for the writer nor advances version_,
  // and read states already open keep the bytes they had.
  void PutCommitted(uint32_t id, const TCell* container) {
    std::lock_guard lock(lock_);
    objects_[id] = ContainerBytes(container);
  }
  std::atomic<bool> failApply{false};  // the next top-level Apply raises

  // ---- states ----
  class TRead : public TReadState2 {
   public:
    // Map and version are copied under one lock so that they belong to the same commit. The copy
    // duplicates pointers, not objects; as applies replace pointers and leave the strings alone, a
    // state opened at version 5 still shows version 5 after a writer makes version 6.
    explicit TRead(TMemoryObjService& s) : TReadState2(s) {
      std::lock_guard lock(s.lock_);
      seen_ = s.objects_;
      version_ = s.version_;
    }
    uint32_t GetLastListID() override { return 0; }
    // The map is ordered by id, so its last key is the highest: ids 3 and 101 give 101.
    uint32_t GetLastObjectID() override { return seen_.empty() ? 0 : seen_.rbegin()->first; }
    uint32_t GetStateNumber() override { return version_; }
    std::unique_ptr<TObjAccess2> ObjGet(uint32_t id) override {
      auto it = seen_.find(id);
      return std::make_unique<TMemoryAccess>(id, it == seen_.end() ? nullptr : ContainerFromBytes(*it->second));
    }
    bool ObjExists(uint32_t id) override { return seen_.count(id) != 0; }

   private:
    TObjectMap seen_;
    uint32_t version_;
  };

  // A write state (top-level or nested); a top-level one holds the writer lock while it lives.
  class TWriteTop : public TWriteState2 {
   public:
    // A nested state links its inner_ to the parent's, so the parent must outlive it. It skips
    // TakeWriter because the top of its chain already holds the writer; waiting here would block
    // forever. For the same reason a thread must free its top-level state before it opens another.
    TWriteTop(TMemoryObjService& s, TWriteTop* parent)
        : TWriteState2(s), inner_(s, parent ? &parent->inner_ : nullptr), s_(s), top_(parent == nullptr) {
      if (top_) s_.TakeWriter();
    }
    // Frees the writer without applying: changes still pending here are dropped with inner_. Call
    // Apply or Close first to keep them.
    ~TWriteTop() override {
      if (top_) s_.GiveWriter();
    }
    uint32_t GetLastListID() override { return 0; }
    uint32_t GetLastObjectID() override { return 0; }
    uint32_t GetStateNumber() override { return inner_.GetStateNumber(); }
    void ExternalDBVersionset(uint32_t number) override { inner_.ExternalDBVersionset(number); }
    std::unique_ptr<TObjAccess2> ObjGet(uint32_t id) override { return inner_.ObjGet(id); }
    bool ObjExists(uint32_t id) override { return inner_.ObjExists(id); }
    bool IsModified() override { return inner_.IsModified(); }
    void ObjPut(uint32_t id, PObject object) override { inner_.ObjPut(id, object); }
    void ObjDelete(uint32_t id) override { inner_.ObjDelete(id); }
    uint32_t NewID(uint8_t kind) override { return inner_.NewID(kind); }
    void Rollback() override { inner_.Rollback(); }
    void Close() override { inner_.Close(); }
    uint32_t Apply() override { return inner_.Apply(); }

   private:
    // The shared store logic, over a plain write-state base that counts nothing.
    class TInner : public TCustomWriteState2 {
     public:
      TInner(TMemoryObjService& s, TInner* parent) : TCustomWriteState2(s), s_(s), parent_(parent) {}
      uint32_t GetLastListID() override { return 0; }
      uint32_t GetLastObjectID() override { return 0; }
      // A nested state asks up the chain, so the top one decides. There a number set through
      // ExternalDBVersionset wins until Apply resets it to 0, which stands for "use the committed
      // version".
      uint32_t GetStateNumber() override {
        if (parent_) return parent_->GetStateNumber();
        std::lock_guard lock(s_.lock_);
        return version_ ? version_ : s_.version_;
      }
      void ExternalDBVersionset(uint32_t number) override { version_ = number; }
      std::unique_ptr<TObjAccess2> ObjGet(uint32_t id) override {
        auto bytes = Find(id);
        return std::make_unique<TMemoryAccess>(id, bytes ? ContainerFromBytes(*bytes) : nullptr);
      }
      bool ObjExists(uint32_t id) override { return Find(id) != nullptr; }
      bool IsModified() override { return !changes_.empty(); }
      // Takes ownership of the object: the wrapper frees it on return, even if making the bytes
      // raises, so the caller must not touch it afterwards.
      void ObjPut(uint32_t id, PObject object) override {
        TObjectPtr owned(object);
        changes_[id] = ContainerBytes(object);
      }
      // Stores a null marker instead of removing the entry; without it Find would go on to the
      // parent or the committed map and bring the object back.
      void ObjDelete(uint32_t id) override { changes_[id] = nullptr; }
      // The counter is shared by all write states and does not go back on Rollback, so an id is
      // not handed out twice. The first one is 101.
      uint32_t NewID(uint8_t) override { return ++s_.nextId_; }
      void Rollback() override { changes_.clear(); }
      void Close() override { Apply(); }
      // Null markers are merged like any other change: if the parent put object 7 and the nested
      // state deleted it, the parent then holds the marker, and the top-level Apply erases 7. A
      // nested Apply returns the current number without advancing it; a top-level one advances it
      // even with no changes.
      uint32_t Apply() override {
        if (parent_) {
          for (auto& [id, bytes] : changes_) parent_->changes_[id] = bytes;
          changes_.clear();
          return parent_->GetStateNumber();
        }
        // Tested before anything is touched, so a refused Apply leaves the changes, the committed
        // map and the version as they were. The flag is cleared first, which lets a second Apply
        // succeed.
        if (s_.failApply) {
          s_.failApply = false;
          RaiseKxError("memory service: apply refused");
        }
        std::lock_guard lock(s_.lock_);
        for (auto& [id, bytes] : changes_) {
          if (bytes)
            s_.objects_[id] = bytes;
          else
            s_.objects_.erase(id);
        }
        changes_.clear();
        version_ = 0;
        return ++s_.version_;
      }
      // The nearest level with an entry wins, even when that entry is a deletion; null therefore
      // means either deleted or absent. The returned pointer keeps the bytes alive after lock_ is
      // released, so callers copy them outside the lock.
      std::shared_ptr<const std::string> Find(uint32_t id) {
        for (TInner* w = this; w; w = w->parent_) {
          auto it = w->changes_.find(id);
          if (it != w->changes_.end()) return it->second;
        }
        std::lock_guard lock(s_.lock_);
        auto it = s_.objects_.find(id);
        return it == s_.objects_.end() ? nullptr : it->second;
      }

     private:
      TMemoryObjService& s_;
      TInner* parent_;
      // Not covered by lock_, so a write state and its nested states must be used by one thread at
      // a time.
      std::map<uint32_t, std::shared_ptr<const std::string>> changes_;  // null: deleted
      uint32_t version_ = 0;
    };

    TInner inner_;
    TMemoryObjService& s_;
    bool top_;
  };

  // ---- the service's operations ----
  int32_t WriteTransaction(uint32_t transactionId, PObject record, uint8_t) override {
    // The record is copied as it stands and is not freed here. Ids are not checked for order, so
    // GetLastTransactionID reports the latest record handed in, not the highest id.
    std::lock_guard lock(lock_);
    journal_.push_back({transactionId, std::string(reinterpret_cast<const char*>(record), GetCellSize(record))});
    return 0;
  }
  uint32_t GetLastTransactionID() override {
    std::lock_guard lock(lock_);
    return journal_.empty() ? 0 : journal_.back().Id;
  }
  int32_t Transact_TructFrom(uint32_t) override { return 0; }
  void MakeArchive(std::string_view, std::string_view) override {}
  void Start() override { SetStarted(true); }
  void Stop(uint8_t) override { SetStarted(false); }
  void ClearData() override {}
  void ClearJournal() override {}
  std::unique_ptr<TReadState2> OpenReadState() override { return std::make_unique<TRead>(*this); }
  std::unique_ptr<TWriteState2> OpenWriteState() override { return std::make_unique<TWriteTop>(*this, nullptr); }
  std::unique_ptr<TTempState2> OpenTempState() override { RaiseNotImplemented(); }
  std::unique_ptr<TWriteState2> OpenNestedWriteState(TState2& parent) override {
    // The reference cast throws std::bad_cast when the parent is not a write state of this
    // service, such as a read state.
    return std::make_unique<TWriteTop>(*this, &dynamic_cast<TWriteTop&>(parent));
  }
  std::unique_ptr<TTempState2> OpenNestedTempState(TState2&) override { RaiseNotImplemented(); }
  // These calls report nothing to re-execute, whatever the journal holds.
  uint32_t GetReexecLastID() override { return 0; }
  uint32_t GetReexecFirstID() override { return 0; }
  bool NextReexecRecord() override { return false; }
  PObject GetReexecRecord() override { return nullptr; }
  uint32_t GetReexecRecordID() override { return 0; }
  PObject LoadTransaction(uint32_t) override { return nullptr; }
  void ClearCurrentRecord() override { SetCurrentRecord(nullptr); }
  bool NextTransaction() override { return false; }
  void LoadLastTransaction() override {
    std::lock_guard lock(lock_);
    SetCurrentRecord(journal_.empty() ? nullptr : ContainerFromBytes(journal_.back().Bytes));
  }
  std::unique_ptr<TObjAccess2> ObjGet(TState2& state, uint32_t id) override { return state.ObjGet(id); }
  std::unique_ptr<TState2> OpenState(bool read) override {
    if (read) return OpenReadState();
    return OpenWriteState();
  }
  bool ObjExists(TState2& state, uint32_t id) override { return state.ObjExists(id); }

 private:
  // A flag is used rather than a mutex held for the state's lifetime, because a mutex must be
  // unlocked by the thread that locked it, while a state may be freed on another. The predicate
  // covers spurious wakeups and a writer that is already free.
  void TakeWriter() {
    std::unique_lock lock(writerLock_);
    writerFree_.wait(lock, [this] { return !writerBusy_; });
    writerBusy_ = true;
  }
  void GiveWriter() {
    {
      std::lock_guard lock(writerLock_);
      writerBusy_ = false;
    }
    writerFree_.notify_one();
  }

  std::mutex lock_;
  TObjectMap objects_;
  uint32_t version_ = 0;
  std::atomic<uint32_t> nextId_{100};
  std::vector<TJournalEntry> journal_;
  // Kept apart from lock_ so that a waiting writer does not hold up readers or the current
  // writer's Apply.
  std::mutex writerLock_;
  std::condition_variable writerFree_;
  bool writerBusy_ = false;
};

// A data engine for the session tests: the base runs actions; a stamp rewrites the object's header in
// the session's write state (a missing object is made with an empty header first).
class TTestDataEngine : public TDataEngine {
 public:
  int32_t ExchangeObjectStamp(TStructVal& object, int32_t actionId, double time, int32_t user) override {
    const uint32_t id = dynamic_cast<test::TTestStructVal&>(object).Id();
    auto* state = dynamic_cast<TCustomWriteState2*>(ThreadContext->GetState());
    if (!state) RaiseKxError("stamp outside a write state");
    std::unique_ptr<TObjAccess2> access = state->ObjGet(id);
    // Works on a copy because the access still owns its object, while ObjPut takes over the
    // container it receives.
    PObject container = access->GetObject() ? CompactObjectCopy(access->GetObject()) : CreateObjectWithHeader(nullptr);
    uint8_t* header = GetObjHeader(container);
    EncodeFixed32(header, id);
    // Read before the field is overwritten, since the caller gets the earlier action id: an object
    // stamped by action 4 and now by 9 returns 4. The fields written are id at 0, user at 12,
    // action at 16 and the eight bytes of time at 20.
    const auto previous = static_cast<int32_t>(DecodeFixed32(header + 16));
    EncodeFixed32(header + 16, static_cast<uint32_t>(actionId));
    uint64_t bits = 0;
    std::memcpy(&bits, &time, 8);
    EncodeFixed64(header + 20, bits);
    EncodeFixed32(header + 12, static_cast<uint32_t>(user));
    state->ObjPut(id, container);
    return previous;
  }
};

}  // namespace kx::testing
