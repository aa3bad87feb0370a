#pragma once
// Fakes of the smaller roles of an object service (objmodel/service_roles.h), to add to a base in the
// way of fake_obj_states.h:
//   TFakeReexecRole    a re-execution journal that tests fill with AddReexecRecord; EndReexec retires it
//   TFakeControlRole   counts starts, stops and clearings and keeps the archive folders asked for; on a
//                      whole service it also keeps the started flag
// The optimiser and the reserved operations need no fake: their bases do nothing.
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "objmodel/obj_service.h"
#include "objmodel/service_roles.h"

namespace kx::testing {

template <class Base>
class TFakeReexecRole : public Base {
 public:
  using Base::Base;

  // A copy of the record joins the journal; its transaction number is in its header.
  void AddReexecRecord(const TCell* record) { pending_.push_back(TObjectPtr(CompactObjectCopy(record))); }
  bool ReexecEnded() const { return ended_; }

  bool IsReexecPending() override { return !ended_ && !pending_.empty(); }
  uint32_t GetReexecLastID() override { return pending_.empty() ? 0 : RecordTransactionID(pending_.back().get()); }
  uint32_t GetReexecFirstID() override {
    return pending_.empty() ? 0 : RecordTransactionID(pending_.front().get());
  }
  bool NextReexecRecord() override {
    if (ended_) return false;
    const uint32_t current = GetReexecRecordID();
    for (const TObjectPtr& r : pending_)
      if (RecordTransactionID(r.get()) > current) {
        this->SetReexecRecord(CompactObjectCopy(r.get()));
        return true;
      }
    return false;
  }
  PObject GetReexecRecord() override { return this->ReexecRecord(); }
  uint32_t GetReexecRecordID() override { return RecordTransactionID(this->ReexecRecord()); }
  void ClearCurrentRecord() override { this->SetReexecRecord(nullptr); }
  void EndReexec() override { ended_ = true; }

 private:
  std::vector<TObjectPtr> pending_;
  bool ended_ = false;
};

template <class Base>
class TFakeControlRole : public Base {
 public:
  using Base::Base;

  int StartCount() const { return starts_; }
  int StopCount() const { return stops_; }
  TServiceStop LastStop() const { return lastStop_; }
  int ClearDataCount() const { return clears_; }
  const std::vector<std::string>& Archives() const { return archives_; }

  void Start() override {
    ++starts_;
    if constexpr (std::is_base_of_v<TCustomObjService, Base>) this->SetStarted(true);
  }
  void Stop(TServiceStop why) override {
    ++stops_;
    lastStop_ = why;
    if constexpr (std::is_base_of_v<TCustomObjService, Base>) this->SetStarted(false);
  }
  void ClearData() override { ++clears_; }
  void MakeArchive(std::string_view folder, std::string_view) override { archives_.emplace_back(folder); }

 private:
  int starts_ = 0, stops_ = 0, clears_ = 0;
  TServiceStop lastStop_ = TServiceStop::Plain;
  std::vector<std::string> archives_;
};

using TFakeReexecSource = TFakeReexecRole<TReexecSource>;
using TFakeServiceControl = TFakeControlRole<TObjServiceControl>;

}  // namespace kx::testing
