/*
 * Supplies a cursor's default ways to identify and collect records, and stamps the transaction id
 * into a record's copy before it is written.
 */
#include "objmodel/obj_journal.h"

#include <cstring>

#include "objmodel/service_roles.h"

namespace kx {

uint32_t TJournalCursor::GetCurrentTransactionID() { return RecordTransactionID(current_.get()); }

std::vector<TObjectPtr> TJournalCursor::LoadTransactionParts(uint32_t transactionId) {
  std::vector<TObjectPtr> records;
  TObjectPtr owned(LoadTransaction(transactionId));
  // Null may mean that LoadTransaction made the record current; the cursor still owns that one, so
  // a copy is handed out.
  if (!owned && CurrentRecord()) owned.reset(CompactObjectCopy(CurrentRecord()));
  if (owned) records.push_back(std::move(owned));
  return records;
}

int32_t WriteJournalRecord(TObjJournal& journal, uint32_t transactionId, const TCell* record, TJournalFlush flush) {
  TObjectPtr copy(CompactObjectCopy(record));
  if (!copy || GetObjectHeaderDataSize(copy.get()) < 4) RaiseKxError(kRecordWithoutIdent);
  std::memcpy(GetObjectHeaderData(copy.get()), &transactionId, 4);
  return journal.WriteTransaction(transactionId, copy.get(), flush);
}

}  // namespace kx
