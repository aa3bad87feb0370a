/*
 * Keeps journal records as byte strings in a vector under one mutex and builds a new container for
 * each record it hands out. The cursor stores no position in the vector: it advances by asking for
 * the first record numbered above its current one, so cutting or clearing the journal leaves it no
 * stale index.
 */
#include "objmodel/test_support/fake_obj_journal.h"

#include <algorithm>

#include "foundation/cells.h"
#include "objmodel/test_support/fake_obj_states.h"

namespace kx::testing {

std::vector<TFakeJournalRecords::TJournalEntry> TFakeJournalRecords::Journal() {
  std::lock_guard lock(lock_);
  return entries_;
}

void TFakeJournalRecords::FailWrites(std::string_view text) {
  std::lock_guard lock(lock_);
  failText_ = text;
}

void TFakeJournalRecords::Append(uint32_t id, const TCell* record, TJournalFlush flush) {
  std::lock_guard lock(lock_);
  if (!failText_.empty()) RaiseKxError(failText_);
  entries_.push_back({id, std::string(reinterpret_cast<const char*>(record), GetCellSize(record)), flush});
}

uint32_t TFakeJournalRecords::LastID() {
  std::lock_guard lock(lock_);
  return entries_.empty() ? 0 : entries_.back().Id;
}

void TFakeJournalRecords::CutAfter(uint32_t id) {
  std::lock_guard lock(lock_);
  std::erase_if(entries_, [id](const TJournalEntry& e) { return e.Id > id; });
}

void TFakeJournalRecords::Clear() {
  std::lock_guard lock(lock_);
  entries_.clear();
}

PObject TFakeJournalRecords::CopyAfter(uint32_t id) {
  std::lock_guard lock(lock_);
  // Takes the first match in append order: with entries 3, 5, 5, CopyAfter(3) gives the first 5
  // and CopyAfter(5) gives none, so a walk visits one record of a chain.
  for (const TJournalEntry& e : entries_)
    if (e.Id > id) return ContainerFromBytes(e.Bytes);
  return nullptr;
}

PObject TFakeJournalRecords::CopyOf(uint32_t id) {
  std::lock_guard lock(lock_);
  for (const TJournalEntry& e : entries_)
    if (e.Id == id) return ContainerFromBytes(e.Bytes);
  return nullptr;
}

std::vector<TObjectPtr> TFakeJournalRecords::CopiesOf(uint32_t id) {
  std::lock_guard lock(lock_);
  std::vector<TObjectPtr> copies;
  for (const TJournalEntry& e : entries_)
    if (e.Id == id) copies.emplace_back(ContainerFromBytes(e.Bytes));
  return copies;
}

PObject TFakeJournalRecords::CopyOfLast() {
  std::lock_guard lock(lock_);
  return entries_.empty() ? nullptr : ContainerFromBytes(entries_.back().Bytes);
}

bool TFakeJournalCursor::NextTransaction() {
  PObject next = records_.CopyAfter(GetCurrentTransactionID());
  // The current record stays set at the end, so a later call can pick up a record appended since.
  if (!next) return false;
  SetCurrentRecord(next);
  return true;
}

}  // namespace kx::testing
