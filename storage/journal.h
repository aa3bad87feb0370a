#pragma once
// The transaction journal: banks of records {prefix, packed transaction} written only at their end,
// in strict number order (doc/journal_bank.md). Header field (90,8) holds the body position of the
// last record written and trails the data until the next flush, which writes it and syncs once; after a
// crash Repair cuts the body back to the end of that record, and in a bank left open checks every
// record up to it (the field may have reached the disk before them). Where (90,8) itself is torn (its record does not fit the body),
// Repair keeps every sound record before that position (prefix within the body, checksum matching)
// and cuts after the last of them, logging the cut, instead of emptying the bank.
//
// A transaction is an object container whose header's first 32-bit field is its number.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "storage/bank_blocks.h"

namespace kx {

class TKxTransactBank : public TKxCustomObjBank {
 public:
  TKxTransactBank(std::string fileName, TKxsCommunicator& comm);
  std::string_view KindText() const override { return "Transact Bank"; }
  uint32_t ClusterSize() const override { return 1; }
  void CopyHeaderExtra(TKxStoreBank& source) override { WriteNumField(kfLastPos, source.ReadNumField(kfLastPos)); }
  void CheckHeader() override;
  void Repair() override;
  // A changed bank records its last position before it closes: records appended without a flush are
  // otherwise cut by the next open.
  void BeforeClose(bool modified) override {
    if (modified) SaveLastPos();
  }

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
  void TruncateAfter(uint32_t id);
  // True when every record is sound; each fault is logged.
  bool Analyse(bool stopAtFirstError);
  int64_t LastPos() { return ReadNumField(kfLastPos); }

 private:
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
