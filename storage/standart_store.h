#pragma once
// TStandartKxStore: the bank store. Live data in the work area (WorkPath), a compressed copy of it in
// the archive (WorkPath\arc), checkpoints with the journal of later transactions in the rollback area
// (RollBackPath) and, when FullJournalPath is set, in a reserve rollback area kept in step.
//
// Start decides from the integrity and versions of these parts whether the data can be used as it is,
// must come back from the archive or the hot point, or needs the journal re-executed (state 3, from
// GetReexecFirstID to GetReexecLastID); each situation is logged with its text, and those that cannot
// be solved raise. A damaged hot point stops the start only while it may hold transactions nothing else
// holds: when the archive is intact, holds every one it names and the work area is no newer, a new point
// is made from the archive and the damaged one stays as an older point. A hot point whose journal lost
// records the archive holds (its repair cut them) is met the same way when the archive's last record
// (the journal record of its version, kept at every archiving) came from that journal; otherwise the
// data comes from the hot point (situation 9). Stop saves and closes the work area cleanly and
// refreshes the archive with its last record.
//
// Transactions reach the journal (with a sync when asked) before the work area is changed, and every
// change marks the work area's last banks as open (-1), so a crash is seen at the next start.
//
// Thread safety: object reads, writes and frees may come from several threads (the work-area lock
// serialises them with the optimiser); journal appends, checkpoints, archiving and the state changes
// are made by one caller at a time.
//
// One store per folder: Open takes the store's folders (storage/store_folder_lock.h) and Close gives
// them back; a folder another store holds, in this process or another, refuses the open.
#include <memory>
#include <string>
#include <vector>

#include "storage/store_folder_lock.h"
#include "storage/work_area.h"

namespace kx {

inline constexpr std::string_view kSnapshotText = "Cнимок данных: "_cp;  // the first letter is a Latin C
inline constexpr std::string_view kFirstPointName = "Первая точка"_cp;

class TStandartKxStore : public TCustomKxStore {
 public:
  explicit TStandartKxStore(const TKxSParams& params, platform::IClock* clock = nullptr);
  ~TStandartKxStore() override;

  TObjectPtr DoObjRead(uint32_t id) override;
  void DoObjWrite(uint32_t id, const TCell* object) override;
  void DoTransWrite(uint32_t aid, const TCell* transaction, bool flush) override;
  const TCell* DoGetLastTrans() override;
  uint32_t DoGetLastTransID() override;
  bool DoNextTrans() override;
  void DoOpen() override;
  uint8_t DoStart() override;
  void DoStop() override;
  void DoDeleteFiles() override;
  void DoClose() override;
  void DoMakeCheckpoint(const std::string& name, int32_t frequency) override;
  const TCell* DoGetCurrentTrans() override;
  uint32_t GetReexecLastID() override { return reexecLast_; }
  uint32_t GetReexecFirstID() override { return reexecFirst_; }
  TObjectPtr DoReadTrans(uint32_t id) override;
  std::vector<TObjectPtr> DoReadTransParts(uint32_t id) override;
  const TCell* DoGetCachedLastTrans() override;
  bool DoEnumNext() override;
  void DoEnumReset() override;
  bool DoObjExists(uint32_t id) override;
  void DoStartOptimizer() override;
  void DoStopOptimizer() override;
  void DoTruncateJournal(uint32_t id) override;
  void DoDeleteWorkArea() override;
  void DoFlushJournal() override;
  void DoObjFree(uint32_t id) override;
  void DoObjWriteMany(const std::vector<TStoreWrite>& writes) override;
  // The store's readable report (storage/store_report.cpp): its folders, geometry and next IDs, then
  // every block and bank of the work area, the archive, the checkpoints (newest first, numbered from 1
  // the oldest) and the reserve checkpoints. Banks are numbered from 1 as their files are.
  void GetInfo(std::vector<std::string>& lines) override;

  // Sets the next identifiers and makes the work area's identifier tables reach the identifiers given
  // out before them (entries of no place), so that the next start, which derives the next identifiers
  // from the tables' lengths, gives them back even when the last identifiers given out hold nothing.
  void CarryNextIDs(uint32_t nextIDO, uint32_t nextIDL);

  void Archive(const std::string& reason);
  void RestoreFromArchive(const std::string& reason);
  void RestoreFromHotPoint();
  void FillArchiveFromHotPoint();
  void MakeFirstCheckpoint();
  void MakeCheckpointIfDue(std::string name, int32_t frequency);
  void CreateCheckpoint(const std::string& name);
  void Recover();
  void LogSnapshot(const std::string& text);
  // The snapshot line that LogSnapshot writes after its text.
  std::string Snapshot();

  // Ends a replay stopped at a record out of sequence after `lastSound`: the hot point's files are
  // copied whole into a folder of their own beside the rollback folder ("<RollBack>.aside/<point>_<n>")
  // and its journal (and the reserve's) is cut after that record, so the next start begins there.
  // Answers the copy's folder; empty when there is no hot point or the journal does not reach the
  // record (nothing is then cut).
  std::string SetJournalTailAside(uint32_t lastSound);

  TKxsCommunicator& Comm() { return comm_; }
  TKxsWorkArea* WorkArea() { return workArea_.get(); }
  TWorkAreaArchive* ArchiveArea() { return archive_.get(); }
  TKxSRollBack* RollBack() { return rollBack_.get(); }
  TKxSRollBack* Reserve() { return reserve_.get(); }

 private:
  TKxSSafePoint* Hot() const { return rollBack_ ? rollBack_->HotPoint() : nullptr; }
  // Makes the work area (its broken bank files set aside), the archive and the rollback areas.
  void MakeParts();
  // Copies the four blocks of one storage into another's.
  static void CopyStorage(TKxsStorage& from, TKxsStorage& to, int mode, int flags);
  // The work area is older than the archive (-1), the same (0) or newer (1).
  int CompareWithArchive();
  // The free clusters of an object bank: the map table while the store works, the map block's body
  // otherwise (0 past its end).
  uint32_t BankFree(int32_t bank);
  void ReportPoints(std::vector<std::string>& lines, TKxSRollBack& area);
  // The store's identifier: the first bank file found in the work area, the checkpoints, the archive.
  std::string FindStoreGuid();
  // Takes the cluster size and clusters per bank the work area's map records (when it records any that
  // a bank could have): the geometry the banks were written with.
  void TakeGeometry();
  // Refuses the start when most of a sample of stored objects cannot be read under the map's geometry.
  void CheckGeometry();
  // Before any repair: refuses the start when no intact archive or hot point records a map geometry and
  // an object bank of the intact work area is a size no write leaves under the work area's.
  void CheckUnwitnessedGeometry();
  // Whether the files are what a first start cut short left: no checkpoint was ever made (the first
  // commit makes one before its journal record), none set aside, a work area and an archive that are
  // both damaged and hold no version. Such a store has never committed anything.
  bool LeftByFirstStart();
  // Starts such a store as new: the files left are moved aside whole ("<WorkPath>.aside/first_start_<n>")
  // and the parts are made afresh.
  void StartAsNew();
  // After the archive is made: keeps the journal record of its version in it (or drops the copy).
  void KeepLastRecord();
  // A hot point whose journal lost records the archive holds: true when the archive's last record came
  // from that journal, the archive then kept and a new point made from it; false (logged) otherwise.
  bool CutJournalKeepsArchive();
  // Takes the work, rollback and reserve folders for this store from Open to Close (a second store
  // over any of them is refused before anything is read).
  void LockFolders();

  std::string workPath_, rollBackPath_, fullJournalPath_;
  TKxsCommunicator comm_;
  TStoreFolderLock folderLocks_[3];  // given back after the parts below are closed
  std::unique_ptr<TKxSRollBack> rollBack_;
  std::unique_ptr<TKxsWorkArea> workArea_;
  std::unique_ptr<TWorkAreaArchive> archive_;
  std::unique_ptr<TKxSRollBack> reserve_;
  uint32_t reexecLast_ = 0, reexecFirst_ = 0;
  TObjectPtr current_;       // the transaction the re-execution enumerator stands on
  bool partsStale_ = false;  // stopped: the next start reads the parts again
};

}  // namespace kx
