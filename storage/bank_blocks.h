#pragma once
// Blocks: the numbered bank files of one kind in one folder, seen as one unit (doc/bank_tables.md).
// File names are the bank number in five digits, a point and the kind's extension (00001.kxo); files
// of the older naming ("Data_00007.tmp") are recognised by their prefix. A block is intact when every
// bank opened and passed its header check, none shows the open stamp -1, the numbers have no gap
// (and, for journals, the journal's own rules hold); Rescan recomputes it.
//
// A bank file that fails to open or to pass its header check while the store opens is moved into the
// subfolder "damaged" (with the time in its name) and logged, never deleted: a file held a moment by
// another program keeps its data. The block is then not intact.
//
// Byte blocks join their banks' bodies into one stream; the DAT blocks (one uint32 cluster number per
// object or list index) and the map block (free clusters per object bank) are byte blocks.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/bank_file.h"

namespace kx {

inline constexpr uint32_t kMaxBankNumber = 99999;

// Moves a damaged file or folder into the subfolder "damaged" of `parent` as "<name>.<YYYYMMDD_HHMMSS>"
// and logs `why` with both paths (or with the failure). Never deletes anything.
void SetAsideDamaged(const std::string& parent, const std::string& path, std::string_view why,
                     platform::IClock& clock);

class TKxSBlock {
 public:
  TKxSBlock(std::string folder, TKxsCommunicator& comm) : folder_(std::move(folder)), comm_(comm) {}
  virtual ~TKxSBlock() = default;
  TKxSBlock(const TKxSBlock&) = delete;
  TKxSBlock& operator=(const TKxSBlock&) = delete;

  // ---- virtual operations ----
  virtual void AfterLoad() {}
  virtual void RepairBanks() {}
  virtual void AfterBankCreated(TKxStoreBank& bank) { (void)bank; }
  virtual void AfterBankOpened(TKxStoreBank& bank) { (void)bank; }
  virtual std::string_view FilePrefix() const = 0;
  virtual std::string_view FileExt() const = 0;
  virtual std::unique_ptr<TKxStoreBank> NewBank(const std::string& path) = 0;

  void Rescan();
  TKxStoreBank& AddBank();
  TKxStoreBank& CreateBank(const std::string& name);
  TKxStoreBank* FindBank(const std::string& name);
  // Modes 0 copy, 1 compress, 2 decompress. With newerOnly a bank of the same name whose change count
  // is not below the source's is left alone.
  void CopyBankFrom(int mode, TKxStoreBank& source, bool newerOnly);
  // Flags: 1 clear the target first, 2 newer banks only, 4 drop target banks left open (-1),
  // 8 drop target banks this block does not have.
  void CopyTo(int mode, TKxSBlock& target, int flags);
  void CloseAll(int64_t stamp);
  void Clear();
  bool DeleteFiles();
  void MarkLastModified();
  bool AnyModified() const;
  bool IsEmpty() const { return banks_.empty(); }
  int32_t BankCount() const { return int32_t(banks_.size()); }
  TKxStoreBank& Bank(int32_t n) const { return *banks_.at(size_t(n - 1)).bank; }
  uint32_t BankNumber(int32_t n) const { return banks_.at(size_t(n - 1)).number; }
  TKxStoreBank& LastBank() const { return *banks_.back().bank; }
  std::string BlockGuid();
  // The first non-empty database identifier among this kind's bank files in a folder.
  std::string FindGuid(const std::string& folder);

  bool Intact() const { return intact_; }
  void SetIntact(bool v) { intact_ = v; }
  // A bank file of the block went to "damaged" since it was last cleared: what it held is not counted.
  bool HasSetAside() const { return setAside_; }
  uint32_t Version() const { return version_; }
  const std::string& Folder() const { return folder_; }
  TKxsCommunicator& Comm() const { return comm_; }
  std::string BankFileName(uint32_t number) const;
  // The bank number a file of this block carries, 0 when the name is not one of the block's.
  uint32_t FileBankNumber(const std::string& name) const;

 protected:
  // Rescan, and once more after RepairBanks when the block is not intact. Concrete blocks call it last
  // in their constructors.
  void Load();
  void DeleteBankAt(size_t i);
  void SetVersion(uint32_t v) { version_ = v; }

 private:
  struct TEntry {
    uint32_t number;
    std::unique_ptr<TKxStoreBank> bank;
  };
  std::vector<std::string> BlockFiles(const std::string& folder) const;

  std::vector<TEntry> banks_;
  uint32_t version_ = 0;
  std::string folder_;
  TKxsCommunicator& comm_;
  bool intact_ = false;
  bool setAside_ = false;  // a bank file went to "damaged": not intact until cleared
};

class TKxsBytesBlock : public TKxSBlock {
 public:
  using TKxSBlock::TKxSBlock;
  void AfterLoad() override;
  int64_t TotalSize() const { return totalSize_; }
  // Finds the bank and body offset of a stream offset (see doc/bank_tables.md); with create, banks are
  // added up to it. False past the end without create; with must, raises instead.
  bool SeekTo(bool create, bool must, int64_t offset);
  void ReadBytes(void* buf, int64_t length, int64_t offset);
  void WriteBytes(const void* buf, int64_t length, int64_t offset);

 private:
  int64_t totalSize_ = 0;
  int32_t seekBank_ = 0;
  int64_t seekPos_ = 0;
};

class TKxsDatBlock : public TKxsBytesBlock {
 public:
  using TKxsBytesBlock::TKxsBytesBlock;
  int64_t EntryCount() const { return TotalSize() / 4; }
  std::unique_ptr<TKxStoreBank> NewBank(const std::string& path) override {
    return std::make_unique<TKxDATBank>(path, Comm());
  }
};

class TKxsListDatBlock : public TKxsDatBlock {
 public:
  TKxsListDatBlock(std::string folder, TKxsCommunicator& comm) : TKxsDatBlock(std::move(folder), comm) { Load(); }
  std::string_view FilePrefix() const override { return "Lists_"; }
  std::string_view FileExt() const override { return "kxl"; }
};

class TKxsObjDatBlock : public TKxsDatBlock {
 public:
  TKxsObjDatBlock(std::string folder, TKxsCommunicator& comm) : TKxsDatBlock(std::move(folder), comm) { Load(); }
  std::string_view FilePrefix() const override { return "Objs_"; }
  std::string_view FileExt() const override { return "kxa"; }
};

class TKxsObjectsBlock : public TKxSBlock {
 public:
  TKxsObjectsBlock(std::string folder, TKxsCommunicator& comm) : TKxSBlock(std::move(folder), comm) { Load(); }
  std::string_view FilePrefix() const override { return "Data_"; }
  std::string_view FileExt() const override { return "kxo"; }
  std::unique_ptr<TKxStoreBank> NewBank(const std::string& path) override {
    return std::make_unique<TKxObjBank>(path, Comm());
  }
  int64_t RecordsWritten = 0;
  int64_t PrefixesWritten = 0;
};

class TKxsMapBlock : public TKxsBytesBlock {
 public:
  TKxsMapBlock(std::string folder, TKxsCommunicator& comm) : TKxsBytesBlock(std::move(folder), comm) { Load(); }
  std::string_view FilePrefix() const override { return "Bnks_"; }
  std::string_view FileExt() const override { return "kxc"; }
  std::unique_ptr<TKxStoreBank> NewBank(const std::string& path) override {
    return std::make_unique<TKxMapBank>(path, Comm());
  }
  void AfterBankCreated(TKxStoreBank& bank) override;

  int64_t StorageVersion();
  int64_t MapClusterSize();
  int64_t MapClustersPerBank();
  int64_t ObjectBankCount() { return FirstField(kfObjectBanks); }
  int64_t ObjDatBankCount() { return FirstField(kfObjDatBanks); }
  int64_t ListDatBankCount() { return FirstField(kfListDatBanks); }
  void SetObjectBankCount(int64_t v) { SetFirstField(kfObjectBanks, v); }
  void SetObjDatBankCount(int64_t v) { SetFirstField(kfObjDatBanks, v); }
  void SetListDatBankCount(int64_t v) { SetFirstField(kfListDatBanks, v); }
  void EnsureMapBank() {
    if (IsEmpty()) AddBank();
  }

 private:
  int64_t FirstField(TBankField f) { return IsEmpty() ? 0 : Bank(1).ReadNumField(f); }
  void SetFirstField(TBankField f, int64_t v);
};

// Where each object and list is stored: global cluster numbers by index, 0 for none.
class TKxsDatTable {
 public:
  explicit TKxsDatTable(TKxsCommunicator& comm) : comm_(comm) {}
  void Load(TKxsObjDatBlock& objects, TKxsListDatBlock& lists);
  void Save(TKxsObjDatBlock& objects, TKxsListDatBlock& lists);
  uint32_t Get(uint32_t id) const;
  // Grows the array to cover any index (in steps of 100000 entries).
  void Set(uint32_t id, uint32_t cluster);
  uint32_t ObjectCount() const { return objCount_; }
  uint32_t ListCount() const { return listCount_; }
  // Whether an object or a list has its place among the clusters first..last (a walk of both tables).
  bool AnyPlaceIn(uint32_t first, uint32_t last) const;
  bool ListsChanged = false;
  bool ObjectsChanged = false;

 private:
  TKxsCommunicator& comm_;
  std::vector<uint32_t> lists_, objects_;
  uint32_t objCount_ = 0, listCount_ = 0;
};

// Free clusters by object bank number (from 1).
class TKxsMapTable {
 public:
  void Load(TKxsMapBlock& map);
  void Save(TKxsMapBlock& map);
  uint32_t GetFree(uint32_t bank) const { return bank >= 1 && bank <= free_.size() ? free_[bank - 1] : 0; }
  void SetFree(uint32_t bank, uint32_t count);
  size_t Count() const { return free_.size(); }
  bool Changed = false;

 private:
  std::vector<uint32_t> free_;
};

}  // namespace kx
