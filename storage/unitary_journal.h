#pragma once
// The unitary transaction journal: one record per committed transaction, appended to one file behind a
// 205-byte header whose head holds the position of the last record (doc/unitary_journal.md). A record
// counts only once the head points at it: at open, bytes after the record the head names are cut, but
// for the zero bytes the file is grown with in steps (appends land inside them; a clean close cuts
// them). An append writes the record and the head, then syncs once; the head's CRC of the record finds an append
// whose sync was cut short, and the journal then ends at the record before it.
// The journal is rewritten whole (CompactJournal) through the names with "tmp" and "new" appended; an
// interrupted replacement is completed by the next open.
//
// A record is a compacted container whose header data starts with the transaction's identifier; the
// caller numbers the records (rising by one). A transaction journaled in parts (storage/journal_parts.h)
// is several records of one identifier in order: a lookup finds the first, a truncation keeps or cuts
// them together, the compaction keeps all of the last, and an open cuts parts the last of which is
// missing. Not thread-safe: the caller serialises every call.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/obj_container.h"
#include "foundation/progress_sink.h"
#include "foundation/streams.h"
#include "foundation/sys_log.h"

namespace kx {

inline constexpr std::string_view kJournalFileText = "Kestro Vane Unitary Transact Store";
inline constexpr std::string_view kTransactionNotInJournal = "В журнале транзакций нет транзакции %d"_cp;

// The 205 header bytes of a new journal.
std::string FreshJournalHeader();

class TCustomTransactionStore {
 public:
  TCustomTransactionStore() = default;
  virtual ~TCustomTransactionStore() = default;
  TCustomTransactionStore(const TCustomTransactionStore&) = delete;
  TCustomTransactionStore& operator=(const TCustomTransactionStore&) = delete;

  // ---- virtual operations, in slot order ----
  // The identifier of the last record, 0 when there is none.
  virtual uint32_t LastID() = 0;
  // Restarts the walk: the identifier of the first record (now current), 0 when there is none.
  virtual uint32_t FirstID() = 0;
  // id 0 restarts the walk. Makes a copy of the next record current and gives its identifier; false at
  // the end. A record with identifier 0 raises "Журнальная запись без заголовка идентификатора".
  virtual bool NextRecord(uint32_t& id) = 0;
  // A new copy of the record with the identifier (owned by the caller); none for an empty journal. An
  // identifier that a non-empty journal lacks raises "В журнале транзакций нет транзакции %d".
  virtual TObjectPtr FindTransaction(uint32_t id) = 0;
  virtual TObjectPtr LastTransaction() = 0;
  // Base: the counters. The record must be compacted.
  virtual void AppendTransaction(uint32_t id, const TCell* record, bool noFlush);
  // Removes every record after the one with the identifier (0: all); an identifier not in the journal
  // raises and changes nothing.
  virtual void TruncateAfter(uint32_t id) = 0;
  // Removes every record. Cancelled before it starts, it changes nothing (EAbort).
  virtual void ClearJournal(IProgressSink& progress) = 0;
  virtual void CopyTo(const std::string& folder) = 0;
  // Keeps only the last record. Cancelled before it starts, it changes nothing (EAbort).
  virtual void CompactJournal(IProgressSink& progress) = 0;

  // The record the walk stands on (owned by the journal), none before the first NextRecord.
  PObject CurrentRecord() const { return current_.get(); }
  int32_t RecordsAppended = 0;
  int64_t BytesAppended = 0;
  uint32_t LastAppendedID = 0;

 protected:
  TObjectPtr current_;
};

class TUnitaryTransactStore : public TCustomTransactionStore {
 public:
  // Opens (and repairs) the journal file, creating it when missing.
  explicit TUnitaryTransactStore(std::string fileName);
  // A clean close cuts the allocated zeros after the last record.
  ~TUnitaryTransactStore() override;

  uint32_t LastID() override;
  uint32_t FirstID() override;
  bool NextRecord(uint32_t& id) override;
  TObjectPtr FindTransaction(uint32_t id) override;
  // The record with the identifier and, when it is a part another must follow, the parts after it of
  // the same identifier, in order (a chain cut short ends early: the caller's chain check finds it).
  // Empty for an empty journal; an identifier a non-empty journal lacks raises as FindTransaction.
  std::vector<TObjectPtr> FindTransactionParts(uint32_t id);
  TObjectPtr LastTransaction() override;
  void AppendTransaction(uint32_t id, const TCell* record, bool noFlush) override;
  void TruncateAfter(uint32_t id) override;
  void ClearJournal(IProgressSink& progress) override;
  void CopyTo(const std::string& folder) override;
  void CompactJournal(IProgressSink& progress) override;

  const std::string& FileName() const { return fileName_; }
  // The head's last-record position (0: no record).
  int64_t LastRecordPosition();
  // Syncs the records appended without a flush.
  void FlushLast();

 private:
  void Open(bool constructing, bool checks);
  void ConvertOldHeader();
  void CheckTail();
  // Cuts the parts of a record of several parts whose last part the journal lacks (`last`: the last
  // record's position, a part marked continued).
  void CutUnendedChain(int64_t last);
  // The record the head names lies wholly in the file and matches the head's CRC.
  bool LastRecordChecks(int64_t p, int64_t size);
  // Writes the last-record position without the append's check fields.
  void WriteLastPosition(int64_t pos);
  // Reads the record at pos, which must end within the records (end_).
  uint32_t ReadRecordAt(int64_t pos);
  // Grows the file with written zeros in steps until it holds need bytes.
  void Reserve(int64_t need);
  void CutUnusedTail();
  // The start of the record with the identifier, -1 when none. Records already met are found through
  // their remembered position; the others by walking on from where the last walk ended.
  int64_t FindPosition(uint32_t id, uint32_t& size);
  // Forgets every remembered position (anything that removes or rewrites records calls it).
  void ForgetPositions();

  std::string fileName_;
  std::unique_ptr<TFileStream> file_;
  std::vector<uint8_t> buffer_;
  int64_t walk_ = 0;
  int64_t end_ = 0;        // the end of the last record
  int64_t allocated_ = 0;  // the file's size: zeros from end_ on
  // The position of each record from the first up to walked_ (the first of equal identifiers), so that
  // looking records up one after another reads each once rather than walking from the start each time.
  std::unordered_map<uint32_t, int64_t> positions_;
  int64_t walked_ = 0;
  TSysLog log_{"DataStore"};
};

}  // namespace kx
