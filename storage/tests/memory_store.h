#pragma once
// A store kept in memory, for the tests of what runs over a store (the enterprise service's cells and
// states) without files: objects and transactions are compact copies in maps. It honours the base
// class's state machine and version checks, and serialises its callers (session threads read while
// the write thread writes). Usable beside the bank store: both are TCustomKxStore.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "foundation/errors.h"
#include "foundation/obj_container.h"
#include "storage/custom_store.h"

namespace kx::testing {

class TMemoryKxStore : public TCustomKxStore {
 public:
  TMemoryKxStore() : TCustomKxStore(TKxSParams{}) {}
  explicit TMemoryKxStore(const TKxSParams& params) : TCustomKxStore(params) {}

  // Opens and starts it (state 2).
  void OpenAndStart() {
    Open();
    Start();
  }
  size_t ObjectCount() {
    std::lock_guard lock(lock_);
    return objects_.size();
  }
  int WriteCount() const { return writes_; }
  // The stored bytes of an object (empty when there is none).
  std::string Bytes(uint32_t id) {
    std::lock_guard lock(lock_);
    auto it = objects_.find(id);
    return it == objects_.end() ? std::string() : it->second;
  }
  // Fails every read from now on (a store that cannot be read).
  void FailReads(bool fail) { failReads_ = fail; }

  TObjectPtr DoObjRead(uint32_t id) override {
    if (failReads_) RaiseKxError("memory store: read refused");
    std::lock_guard lock(lock_);
    auto it = objects_.find(id);
    return it == objects_.end() ? nullptr : FromBytes(it->second);
  }
  void DoObjWrite(uint32_t id, const TCell* object) override {
    std::string bytes = ToBytes(object);
    std::lock_guard lock(lock_);
    objects_[id] = std::move(bytes);
    ++writes_;
  }
  void DoTransWrite(uint32_t aid, const TCell* transaction, bool) override {
    std::string bytes = ToBytes(transaction);
    std::lock_guard lock(lock_);
    trans_[aid] = std::move(bytes);
    SetLastTransIDRaw(aid);
  }
  const TCell* DoGetLastTrans() override { return nullptr; }
  uint32_t DoGetLastTransID() override { return LastTransID(); }
  bool DoNextTrans() override { return false; }
  void DoOpen() override {}
  uint8_t DoStart() override { return kssWorking; }
  void DoStop() override {}
  void DoDeleteFiles() override {
    std::lock_guard lock(lock_);
    objects_.clear();
    trans_.clear();
  }
  void DoClose() override {}
  const TCell* DoGetCurrentTrans() override { return nullptr; }
  TObjectPtr DoReadTrans(uint32_t id) override {
    std::lock_guard lock(lock_);
    auto it = trans_.find(id);
    return it == trans_.end() ? nullptr : FromBytes(it->second);
  }
  const TCell* DoGetCachedLastTrans() override { return nullptr; }
  bool DoEnumNext() override { return false; }
  void DoEnumReset() override {}
  bool DoObjExists(uint32_t id) override {
    std::lock_guard lock(lock_);
    return objects_.count(id) != 0;
  }
  void DoTruncateJournal(uint32_t) override {}
  void DoDeleteWorkArea() override {}
  void DoFlushJournal() override {}
  void DoObjFree(uint32_t id) override {
    std::lock_guard lock(lock_);
    objects_.erase(id);
  }

 private:
  static std::string ToBytes(const TCell* object) {
    TObjectPtr compact(CompactObjectCopy(object));
    return std::string(reinterpret_cast<const char*>(compact.get()), GetObjectTotalSize(compact.get()));
  }
  static TObjectPtr FromBytes(const std::string& bytes) {
    auto* p = static_cast<uint8_t*>(std::malloc(bytes.size()));
    std::memcpy(p, bytes.data(), bytes.size());
    return TObjectPtr(reinterpret_cast<PObject>(p));
  }

  std::mutex lock_;
  std::map<uint32_t, std::string> objects_;
  std::map<uint32_t, std::string> trans_;
  std::atomic<int> writes_{0};
  std::atomic<bool> failReads_{false};
};

}  // namespace kx::testing
