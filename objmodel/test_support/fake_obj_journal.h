#pragma once
// The journal role of an object service kept in memory: the records it was handed, in order, with a
// cursor that reads them back by transaction number (LoadTransaction hands the record to the caller).
// A test can make the writes fail with a text of its choice. Safe for session threads.
//
// TFakeJournalRole<Base> adds the role to any base that derives from TObjJournal (see fake_obj_states.h).
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "objmodel/obj_journal.h"

namespace kx::testing {

class TFakeJournalRecords {
 public:
  struct TJournalEntry {
    uint32_t Id;
    std::string Bytes;  // the record as it was handed over
    TJournalFlush Flush;
  };
  std::vector<TJournalEntry> Journal();
  // Every later write raises the text (none: writes succeed again).
  void FailWrites(std::string_view text);

  // ---- what the role uses ----
  void Append(uint32_t id, const TCell* record, TJournalFlush flush);
  uint32_t LastID();
  // Keeps the records up to the transaction.
  void CutAfter(uint32_t id);
  void Clear();
  // A copy of the first record after the transaction (0: the first), of the transaction, or of the last
  // one; none when there is no such record.
  PObject CopyAfter(uint32_t id);
  PObject CopyOf(uint32_t id);
  // Copies of every record of the transaction (the parts of a chain), in order.
  std::vector<TObjectPtr> CopiesOf(uint32_t id);
  PObject CopyOfLast();

 private:
  std::mutex lock_;
  std::vector<TJournalEntry> entries_;
  std::string failText_;
};

class TFakeJournalCursor : public TJournalCursor {
 public:
  explicit TFakeJournalCursor(TFakeJournalRecords& records) : records_(records) {}
  PObject LoadTransaction(uint32_t transactionId) override { return records_.CopyOf(transactionId); }
  std::vector<TObjectPtr> LoadTransactionParts(uint32_t transactionId) override { return records_.CopiesOf(transactionId); }
  void ClearCurrentRecord() override { SetCurrentRecord(nullptr); }
  bool NextTransaction() override;
  void LoadLastTransaction() override { SetCurrentRecord(records_.CopyOfLast()); }

 private:
  TFakeJournalRecords& records_;
};

template <class Base>
class TFakeJournalRole : public Base, public TFakeJournalRecords {
 public:
  using Base::Base;

  int32_t WriteTransaction(uint32_t transactionId, PObject record, TJournalFlush flush) override {
    Append(transactionId, record, flush);
    return 0;
  }
  uint32_t GetLastTransactionID() override { return LastID(); }
  int32_t Transact_TructFrom(uint32_t transactionId) override {
    CutAfter(transactionId);
    return 0;
  }
  void ClearJournal() override { Clear(); }
  std::unique_ptr<TJournalCursor> OpenJournalCursor() override { return std::make_unique<TFakeJournalCursor>(*this); }
};

using TFakeObjJournal = TFakeJournalRole<TObjJournal>;

}  // namespace kx::testing
