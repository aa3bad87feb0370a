#pragma once
// Storages: one folder with the four blocks (DAT lists, DAT objects, objects, map). The archive of the
// work area and checkpoints are storages; a checkpoint adds its journal and an "Info.ini" (section
// "main": "name", "time" as "dd.mm.yyyy hh:nn:ss"). A rollback area is the ordered list of checkpoint
// folders ("YYYY-MM-DD_NNNNNN", older "pointNNNNNN Y_M_D") under one folder; its newest checkpoint,
// the hot point, receives the journal. Check never raises: problems show in Intact and Status.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ini_file.h"
#include "storage/journal.h"

namespace kx {

inline constexpr std::string_view kTempPointName = "temppoint";

// The last record: the archive keeps a copy of the journal record of the transaction its version names,
// and a checkpoint made from the archive keeps the archive's. The engine takes its next action
// identifiers from the last journal record, so where a journal lost records the archive kept, the copy
// still names the last identifiers given out (doc/bank_store.md, "The last record"). The file's layout:
//   0   8  "KxLastTr"
//   8   4  N, the length of the origin (uint32 LE, at most 255)
//   12  N  the origin: the folder name of the hot point whose journal held the record (may be empty)
//   12+N   the record as a journal bank holds it: Size, CRC, number (uint32 LE each), then Size bytes
inline constexpr std::string_view kLastRecordFile = "LastTrans.kxr";
inline constexpr std::string_view kLastRecordMagic = "KxLastTr";
inline constexpr size_t kLastRecordOriginMax = 255;

struct TLastRecord {
  uint32_t Number = 0;
  std::string Origin;
  TObjectPtr Record;
};
std::string EncodeLastRecord(std::string_view origin, uint32_t number, std::string_view packed);
// False for bytes that are not exactly one record of that layout: the magic, the origin within its
// bound, Size above 0 and ending the bytes, the checksum matching, the number in the prefix and in the
// container alike, and a sound container.
bool DecodeLastRecord(std::string_view bytes, TLastRecord& out);

class TKxsStorage {
 public:
  TKxsStorage(std::string folder, TKxsCommunicator& comm);
  virtual ~TKxsStorage() = default;
  TKxsStorage(const TKxsStorage&) = delete;
  TKxsStorage& operator=(const TKxsStorage&) = delete;

  virtual void AfterClear() {}
  virtual bool CorrectVersion() { return false; }
  virtual void Check(bool* empty = nullptr);
  virtual void AfterCheck() {}
  virtual uint32_t Version() { return lists_->Version(); }
  virtual std::string StorageGuid() { return lists_->BlockGuid(); }
  virtual std::string Caption() = 0;
  virtual bool HasObjects() { return !objDat_->IsEmpty(); }
  virtual bool HasData();

  void Clear(const std::string& reason);
  bool Intact() const { return intact_; }
  const std::string& Status() const { return status_; }
  const std::string& Folder() const { return folder_; }
  TKxsListDatBlock& Lists() { return *lists_; }
  TKxsMapBlock& Map() { return *map_; }
  TKxsObjDatBlock& ObjDat() { return *objDat_; }
  TKxsObjectsBlock& Objects() { return *objects_; }
  TKxsCommunicator& Comm() const { return comm_; }

  // ---- the last record (see kLastRecordFile) ----
  std::string LastRecordPath() const;
  // The kept record when its file is whole and its number is `version` (a damaged file is logged);
  // nil otherwise. Cached until this storage writes, drops or clears it.
  const TLastRecord* LastRecord(uint32_t version);
  void WriteLastRecord(std::string_view origin, uint32_t number, std::string_view packed);
  void DropLastRecord();
  // The target gets this storage's file byte for byte, or loses its own when this one has none.
  void CopyLastRecordTo(TKxsStorage& target);

 protected:
  // Version, identifier and count rules shared by both checks; false when one fails.
  bool DataBlocksConsistent(const std::string& guid, uint32_t& cur);
  void SetStatus(std::string s) { status_ = std::move(s); }
  bool intact_ = false;

 private:
  std::unique_ptr<TKxsListDatBlock> lists_;
  std::unique_ptr<TKxsMapBlock> map_;
  std::unique_ptr<TKxsObjDatBlock> objDat_;
  std::unique_ptr<TKxsObjectsBlock> objects_;
  TKxsCommunicator& comm_;
  std::string status_;
  std::string folder_;
  TLastRecord last_;
  int lastState_ = 0;  // 0 not read, 1 read and whole, -1 read and absent or damaged
};

class TWorkAreaArchive : public TKxsStorage {
 public:
  TWorkAreaArchive(std::string folder, TKxsCommunicator& comm) : TKxsStorage(std::move(folder), comm) { Check(); }
  std::string Caption() override;
  int64_t ArchiveVersion() { return Map().StorageVersion(); }
};

class TKxSSafePoint : public TKxsStorage {
 public:
  TKxSSafePoint(std::string folder, TKxsCommunicator& comm);
  void AfterClear() override;
  bool CorrectVersion() override;
  void Check(bool* empty = nullptr) override;
  uint32_t Version() override;
  std::string StorageGuid() override { return journal_->BlockGuid(); }
  std::string Caption() override;
  bool HasObjects() override { return TKxsStorage::HasObjects() || !journal_->IsEmpty(); }
  bool HasData() override { return HasObjects(); }

  std::string Name() const { return ini_.ReadString("main", "name", ""); }
  void SetName(const std::string& name);
  void SetTime(const platform::LocalDateTime& t);
  std::string TimeText() const { return ini_.ReadString("main", "time", ""); }
  bool IsTemporary() const {
    const std::string n = Name();
    return n.empty() || n == kTempPointName;
  }
  // The name cannot be read although the point was begun: its "Info.ini" exists, or it holds data
  // ("Info.ini" is written, as "temppoint", before anything else and removed after everything else).
  bool InfoDamaged();
  uint32_t TruncateJournal(uint32_t id) { return journal_->TruncateAfter(id); }
  void CloseAll();
  uint32_t LastTransID() const { return journal_->LastID(); }
  TKxsTransactBlock& Journal() { return *journal_; }
  // The sequence number of a checkpoint folder name, 0 when the name is not one.
  static uint32_t FolderNumber(const std::string& name);

 private:
  TIniFile ini_;
  std::unique_ptr<TKxsTransactBlock> journal_;
};

class TKxSRollBack {
 public:
  TKxSRollBack(int32_t limit, TKxsCommunicator& comm, std::string folder);
  // The checkpoint folders under a folder with their numbers, oldest first.
  static std::vector<std::pair<uint32_t, std::string>> PointFolders(const std::string& folder);
  void Load();
  int32_t Count() const { return int32_t(points_.size()); }
  TKxSSafePoint& Point(int32_t i) const { return *points_.at(size_t(i)); }
  TKxSSafePoint* HotPoint() const { return points_.empty() ? nullptr : points_.back().get(); }
  TKxSSafePoint& NewPoint();
  void EnforceLimit();
  void CloseHot() {
    if (TKxSSafePoint* p = HotPoint()) p->CloseAll();
  }
  TObjectPtr ReadTrans(uint32_t id);
  std::vector<TObjectPtr> ReadTransParts(uint32_t id);
  const TCell* GetLastTrans();
  uint32_t GetLastTransID() { return ObjectHeaderID(GetLastTrans()); }
  void AppendTrans(uint32_t id, const TCell* transaction, bool lenient, bool flush);
  // Whether this object's loads set the point of that folder name aside as damaged (its Info.ini
  // unreadable): a point gone by damage, not by a return to an older one.
  bool WasSetAside(const std::string& name) const;

 private:
  std::string folder_;
  TKxsCommunicator& comm_;
  int32_t limit_;
  std::vector<std::string> setAside_;
  std::vector<std::unique_ptr<TKxSSafePoint>> points_;
  std::vector<uint32_t> numbers_;
};

}  // namespace kx
