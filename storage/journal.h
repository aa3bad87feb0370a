#pragma once
// The transaction journal: banks of records {prefix, packed transaction} written only at their end,
// in strict number order (doc/journal_bank.md). Header field (90,8) holds the body position of the
// last record written and trails the data until the next flush, which writes it and syncs once; after a
// crash Repair cuts the body back to the end of that record, and in a bank left open checks every
// record up to it (the field may have reached the disk before them). Where (90,8) itself is torn (its record does not fit the body),
// Repair keeps every sound record before that position (prefix within the body, checksum matching)
// and cuts after the last of them, logging the cut, instead of emptying the bank. A cut beneath the
// archive's version is met at the store's start by the archive's last record (storages.h,
// kLastRecordFile): the archive is kept and the next identifiers follow that record.
//
// A bank is written in the plain layout: its file ends with its last record, each append growing it.
// Banks written before in layout 2 (header field (100,8) = 2) may run on in allocated zero bytes while
// left open; they are read with their records ending at the record (90,8) names (checked as above, and
// its own checksum too), zero bytes never a record, and their first append cuts the allocation and
// blanks the field, returning them to the plain layout.
//
// A transaction is an object container whose header's first 32-bit field is its number. A transaction
// journaled in parts (storage/journal_parts.h) is several records of one number, appended in order into
// one bank: the number index finds the first, a truncation keeps or cuts them together, and the repair
// of a bank left open cuts parts whose last part is missing. A record's bytes are the container or, from
// 1 KiB on where that is shorter, its zipped cell (storage/record_zip.h); every read hands out the
// container, and a zipped record's number is read from its prefix.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "storage/bank_blocks.h"
#include "storage/journal_parts.h"

namespace kx {

// Journal banks: the layout field (blank in the plain layout) and its value in banks written before in
// the layout whose file may hold an allocated zero tail.
inline constexpr TBankField kfJournalLayout{100, 8};
inline constexpr int64_t kJournalLayoutAllocated = 2;

inline constexpr std::string_view kJournalPartOutOfOrder = "Часть записи журнала не следует за предыдущей частью"_cp;

class TKxTransactBank : public TKxCustomObjBank {
 public:
  TKxTransactBank(std::string fileName, TKxsCommunicator& comm);
  std::string_view KindText() const override { return "Transact Bank"; }
  uint32_t ClusterSize() const override { return 1; }
  void CopyHeaderExtra(TKxStoreBank& source) override;
  void CheckHeader() override;
  void Repair() override;
  // A changed bank records its last position before it closes (records appended without a flush are
  // otherwise cut by the next open) and gives back the allocation its records do not use.
  void BeforeClose(bool modified) override;
  // The body up to the end of the last whole record (layout 2); the file's body (plain layout).
  int64_t DataSize() override;
  bool Allocated();

  // Writes the record at the end; with flush, SaveLastPos.
  void Append(uint32_t id, const TCell* transaction, bool flush);
  void AppendBytes(uint32_t id, std::string_view packed, bool flush);
  // For a changed bank: record the last position in (90,8) and sync the bank once.
  void SaveLastPos();
  void ResetIter() { iterPos_ = 1; }
  bool Next();
  uint32_t CurrentID() const;
  const std::string& CurrentBytes() const { return current_; }
  uint32_t FirstID();
  uint32_t LastID();
  TObjectPtr Last();
  // The transaction by number through the lazily built number index; nil when the bank lacks it.
  TObjectPtr ReadTrans(uint32_t id);
  // The transaction's record and, while a part is marked continued, the records of the same number
  // after it (a chain cut short ends early: the caller's chain check finds it); empty when the bank
  // lacks the number.
  std::vector<TObjectPtr> ReadTransParts(uint32_t id);
  void TruncateAfter(uint32_t id);
  // True when every record is sound; each fault is logged.
  bool Analyse(bool stopAtFirstError);
  int64_t LastPos() { return ReadNumField(kfLastPos); }
  // The mark of the last record (a whole record's when there is none).
  TJournalPartMark LastMark();
  // A bank ending in a part marked continued goes back to the record before that chain's first part
  // (logged); answers whether it cut.
  bool CutUnendedChain();

 protected:
  void FileOpened() override {
    layout_ = -1;
    end_ = -1;
    foundLast_ = -1;
  }

 private:
  // Where the records end, decided from (90,8) and the records themselves (doc/journal_bank.md): Whole
  // when the record (90,8) names ends them; otherwise End follows the last sound record before it.
  struct TRecordsEnd {
    int64_t End = 0;
    int64_t LastStart = 0;
    uint32_t LastId = 0;
    bool Whole = false;
  };
  // `stamp` -1: the bank was left open, so every record up to the named one must be sound.
  TRecordsEnd FindEnd(int64_t stamp);
  // The start of the last record: (90,8), unless the records end before it in a bank not yet repaired.
  int64_t LastStart();
  // File body bytes at a 1-based position, bounded by the file (not by the records' end).
  void ReadFileBody(int64_t pos, void* buf, int64_t n);
  TKxPrefix PrefixInFile(int64_t pos);
  // A layout 2 bank back to the plain layout: the allocation cut, then the field blanked.
  void LeaveAllocation();
  // Cuts the file right after `end` body bytes.
  void CutAt(int64_t end);

  // The number in a record's bytes (first header field of the container), 0 when too short.
  static uint32_t RecordNumber(std::string_view bytes);
  // The number in the record at a body position, reading only its head.
  uint32_t NumberAt(int64_t pos);
  // The end (1-based position after it) of the last sound record that starts before `limit`.
  int64_t SoundPrefixEnd(int64_t limit, int64_t& lastStart, uint32_t& lastId);
  void BuildIndex();

  std::string current_;
  std::unordered_map<uint32_t, int64_t> index_;
  bool indexed_ = false;
  uint32_t indexFirst_ = 0, indexLast_ = 0;
  int64_t iterPos_ = 1;
  int64_t lastWritten_ = 0;
  int layout_ = -1;        // 1 (plain) or 2 once read from the header, -1 before
  int64_t end_ = -1;       // layout 2: the records' end, -1 until found
  int64_t foundLast_ = -1; // layout 2, records ending before (90,8): the last sound record's start
};

class TKxsTransactBlock : public TKxSBlock {
 public:
  TKxsTransactBlock(std::string folder, TKxsCommunicator& comm) : TKxSBlock(std::move(folder), comm) { Load(); }
  std::string_view FilePrefix() const override { return "Trans_"; }
  std::string_view FileExt() const override { return "kxj"; }
  std::unique_ptr<TKxStoreBank> NewBank(const std::string& path) override {
    return std::make_unique<TKxTransactBank>(path, Comm());
  }
  void AfterLoad() override;
  void RepairBanks() override;

  TKxTransactBank& TBank(int32_t n) const { return static_cast<TKxTransactBank&>(Bank(n)); }
  bool IsJournalEmpty() const;
  uint32_t FirstID() const { return IsEmpty() ? 0 : TBank(1).FirstID(); }
  uint32_t LastID() const { return IsEmpty() ? 0 : TBank(BankCount()).LastID(); }
  // In order: appended (a gap only logged); not above the last: ignored when lenient, else raises.
  void Append(uint32_t id, const TCell* transaction, bool flush, bool lenient);
  // The count of transactions removed.
  uint32_t TruncateAfter(uint32_t id);
  TObjectPtr ReadTrans(uint32_t id);
  std::vector<TObjectPtr> ReadTransParts(uint32_t id);
  const TCell* GetLast();
  void FlushJournal();
  TKxTransactBank& CreateBankNumbered(uint32_t n) {
    return static_cast<TKxTransactBank&>(CreateBank(BankFileName(n)));
  }
  void EnumReset();
  bool EnumNext();
  void EnumSeek(uint32_t id);
  TObjectPtr EnumCurrent() const;
  uint32_t EnumCurrentID() const { return EnumBank == 0 ? 0 : TBank(EnumBank).CurrentID(); }
  bool AnalyseJournal(bool stopAtFirstBad);

  int32_t EnumBank = 0;

 private:
  TObjectPtr last_;
};

}  // namespace kx
