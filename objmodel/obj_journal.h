#pragma once
// The journal of an object service: the transaction records the engine appends after each commit, and
// cursors that read them back.
//
// A journal record is an object container whose header data starts with its transaction number (the
// data version the transaction produced). A cursor holds one reader's current record, replaced only
// through SetCurrentRecord, so no reader's record is another's. NextTransaction continues the journal's
// own walk, of which a store keeps one (a cursor without a current record restarts it): two cursors
// that walk at the same time take turns along that one walk.
//
// Threads: WriteTransaction may be called from any session thread (the engine serialises commits); a
// cursor belongs to the thread that opened it.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "foundation/errors.h"
#include "foundation/obj_container.h"

namespace kx {

inline constexpr std::string_view kRecordWithoutIdent = "Журнальная запись без заголовка идентификатора"_cp;

// Whether an appended record is flushed to disk before WriteTransaction returns.
enum class TJournalFlush : uint8_t { Flush = 0, NoFlush = 1 };

// One reader's place in the journal.
class TJournalCursor {
 public:
  TJournalCursor() = default;
  TJournalCursor(const TJournalCursor&) = delete;
  TJournalCursor& operator=(const TJournalCursor&) = delete;
  virtual ~TJournalCursor() = default;

  // The first 32-bit field of the current record's header data; 0 without a current record.
  virtual uint32_t GetCurrentTransactionID();
  // Finds the journal record of the transaction: a journal either makes it the current record and
  // returns null, or returns it to the caller, who then owns it.
  virtual PObject LoadTransaction(uint32_t transactionId) = 0;
  // Every record of the transaction in journal order: its one record, or each part of a transaction
  // journaled as a chain of parts; empty when there is none. The base gives LoadTransaction's record
  // alone; journals that keep chains give the whole chain. The records are the caller's.
  virtual std::vector<TObjectPtr> LoadTransactionParts(uint32_t transactionId);
  virtual void ClearCurrentRecord() = 0;
  // Moves past the current record (to the first when there is none) and makes a copy of it current;
  // false at the end.
  virtual bool NextTransaction() = 0;
  // Makes a copy of the last journal record current (none when the journal is empty).
  virtual void LoadLastTransaction() = 0;

  // Takes the record over and frees the previous one (null drops it).
  void SetCurrentRecord(PObject record) { current_.reset(record); }
  PObject CurrentRecord() const { return current_.get(); }

 private:
  TObjectPtr current_;
};

class TObjJournal {
 public:
  TObjJournal() = default;
  TObjJournal(const TObjJournal&) = delete;
  TObjJournal& operator=(const TObjJournal&) = delete;
  virtual ~TObjJournal() = default;

  // Appends one transaction record (the record stays the caller's).
  virtual int32_t WriteTransaction(uint32_t transactionId, PObject record, TJournalFlush flush) = 0;
  virtual uint32_t GetLastTransactionID() = 0;
  // Cuts the journal back so that the transaction is the last (0 empties it).
  virtual int32_t Transact_TructFrom(uint32_t transactionId) = 0;
  virtual void ClearJournal() = 0;
  // A new cursor without a current record.
  virtual std::unique_ptr<TJournalCursor> OpenJournalCursor() = 0;
};

// Writes a compact copy of the record, with the transaction id in the first 32-bit field of its
// header data, through WriteTransaction; the copy is freed whatever happens and the caller's record
// is left unchanged. A record whose header data is shorter than 4 bytes raises.
int32_t WriteJournalRecord(TObjJournal& journal, uint32_t transactionId, const TCell* record,
                           TJournalFlush flush = TJournalFlush::Flush);

}  // namespace kx
