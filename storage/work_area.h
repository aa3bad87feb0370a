#pragma once
// The work area: the storage holding the bank store's live data. Every object and list is one record in
// an object bank, found through the DAT table by its global cluster number
//   g = cluster + D x (bank - 1), D = data clusters per bank (0 = no place),
// and the free clusters of each object bank are counted in the map table. Records are rewritten in place
// only in banks already changed since they were opened (or the current bank); everything else is
// appended to the current bank, so few banks change between two archive copies. A moved or freed
// record stays where it was, unmarked: its clusters are counted free and the optimiser knows it as
// stale because the DAT no longer points at it.
//
// The optimiser (TIterateTread "Оптимизатор базы данных") packs banks in the background one step at a
// time: a bank with too much free space is first compacted against itself, then filled from a bank worth
// dissolving; a bank whose used clusters are all free is cut to nothing.
//
// Thread safety: every object operation, MarkModified, LoadTables, CloseArea and each optimiser step take
// the work-area lock, which guards the tables, the current bank, the optimiser's positions and the
// banks of the area (the analysis checks the members named here; the banks live in the base). The
// optimiser's start and stop are called by the store, one at a time.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/mutex.h"
#include "storage/iterate_thread.h"
#include "storage/storages.h"

namespace kx {

inline constexpr std::string_view kOptimizerThreadName = "Оптимизатор базы данных"_cp;
inline constexpr std::string_view kStolenObjectWarning =
    "Внимание! Очень редкая ситуация: поток записи выхватил объект у потока упаковки"_cp;

class TKxsWorkArea : public TKxsStorage {
 public:
  TKxsWorkArea(std::string folder, TKxsCommunicator& comm);
  ~TKxsWorkArea() override;
  std::string Caption() override;

  // ---- objects (under the lock) ----
  // The stored container, nil when the ID has no place. A record whose bytes do not match their
  // checksum or do not form a container raises.
  TObjectPtr AreaObjRead(uint32_t id);
  void AreaObjWrite(uint32_t id, const TCell* object);
  // The writes and frees in order under one hold of the lock, each as AreaObjWrite or AreaObjFree
  // would make it (a free of an ID without a place does nothing). Records appended one after another
  // reach their bank in one write. A failure raises; the writes before it are in the banks.
  void AreaWriteMany(const std::vector<TStoreWrite>& writes);
  bool AreaObjExists(uint32_t id);
  void AreaObjFree(uint32_t id);

  // ---- housekeeping ----
  void LoadTables();
  // Saves the tables that changed, records the bank counts in the map and closes every bank with the
  // store's DBVersion.
  void CloseArea();
  void MarkModified();
  int64_t AreaVersion() { return Map().StorageVersion(); }
  // Under the lock, for the store and its tests: the current bank (0 none), whether a bank should be
  // packed (never the current one) or can be dissolved into others.
  void SetCurrentBank(int32_t n);
  int32_t CurrentBank();
  bool NeedsPacking(int32_t bank);
  bool CanDissolve(int32_t bank);

  // ---- optimiser ----
  void StartOptimizer();
  void StopOptimizer();
  void WakeOptimizer();
  // One step; true when it did something.
  bool OptimizerStep();
  bool OptimizerRunning() const { return thread_ != nullptr; }
  // Waits until the optimiser has nothing left to do (for tests and benchmarks).
  void WaitOptimizerIdle();
  uint32_t StepLimit = 0;  // 0 = none
  uint32_t MoveCount() const { return moves_; }
  // The ID of the object the optimiser is about to move, 0 when none waits.
  uint32_t ReadyObject();

  // ---- places ----
  int64_t D() const { return Comm().DataClusters(); }
  uint32_t Global(int64_t bank, int64_t cluster) const { return uint32_t(cluster + D() * (bank - 1)); }
  int32_t BankOf(uint32_t g) const { return int32_t((int64_t(g) - 1) / D() + 1); }
  int64_t ClusterOf(uint32_t g) const { return (int64_t(g) - 1) % D() + 1; }
  // Clusters 1..D of a run of n clusters from c.
  int64_t Counted(int64_t c, int64_t n) const;
  // A record's length in clusters (a free run counts its own field; at least 1).
  int64_t RecordClusters(const TKxPrefix& p) const;
  // The tables themselves, for a caller that holds AreaLock() or runs alone (tests).
  TKxsDatTable& Dat() { return dat_; }
  TKxsMapTable& MapTable() { return mapTable_; }
  // Held, it keeps the optimiser and every object operation off while the caller reads the area.
  platform::TMutex& AreaLock() RETURN_CAPABILITY(lock_) { return lock_; }
  TKxCustomObjBank& ObjBank(int32_t n) { return static_cast<TKxCustomObjBank&>(Objects().Bank(n)); }

 private:
  struct TPos {
    int32_t bank = 0;
    int64_t cluster = 0;
    bool flag = false;  // pack: a hole was found there; dissolve: a live object waits there
    bool found = false;  // pack: a hole was met since the bank was taken; dissolve: an object was moved
    bool held = false;   // dissolve: counted empty, yet places of objects lie in it
    void Clear() { *this = {}; }
  };
  // False when the bank has no whole prefix at the cluster.
  bool ReadPrefixAt(int32_t bank, int64_t cluster, TKxPrefix& p) REQUIRES(lock_);
  TKxPrefix MustReadPrefix(uint32_t g) REQUIRES(lock_);
  // Whether the place holds the object's own record, whole inside the body (a DAT entry damaged may
  // lead anywhere; a bank cut short may end inside its last record).
  bool OwnRecordAt(uint32_t g, uint32_t id) REQUIRES(lock_);
  // The cluster a record appended to the bank goes to: after the body's last cluster, a partial one
  // too, and after every cluster its records claim (a bank cut short inside its last record, even at a
  // cluster's edge, still has that record claim clusters past its end). The records are walked once a
  // session for each bank; the body's own growth covers what is written since.
  int64_t AppendCluster(int32_t bank) REQUIRES(lock_);
  bool HasRoom(int32_t bank) REQUIRES(lock_);
  // The optimiser leaves a bank alone until the next load of the tables when its free count contradicts
  // its records (a walk met no hole, or moved nothing and left it not empty): stepping on would loop.
  void SetAside(int32_t bank, std::string_view why) REQUIRES(lock_);
  bool IsSetAside(int32_t bank) const REQUIRES(lock_);
  void AddFree(int32_t bank, int64_t clusters) REQUIRES(lock_);
  void WriteRecordAt(uint32_t g, std::string_view bytes, uint32_t expectedCrc, uint32_t id) REQUIRES(lock_);
  void WriteFreeRun(int32_t bank, int64_t cluster, int64_t clusters) REQUIRES(lock_);
  void WriteLocked(uint32_t id, std::string_view bytes) REQUIRES(lock_);
  void FreeLocked(uint32_t id) REQUIRES(lock_);
  // Joins the writes to the bank (if it is one and not joined yet) and counts it in `joined`.
  void JoinWrites(std::vector<int32_t>& joined, int32_t bank) REQUIRES(lock_);
  void EndJoinedWrites(const std::vector<int32_t>& joined) REQUIRES(lock_);
  void MarkBanksModified() REQUIRES(lock_);
  void SetCurrentBankLocked(int32_t n) REQUIRES(lock_);
  void ChooseCurrentBank() REQUIRES(lock_);
  bool NeedsPackingLocked(int32_t bank) REQUIRES(lock_);
  bool CanDissolveLocked(int32_t bank) REQUIRES(lock_);
  bool BankEmpty(int32_t bank) REQUIRES(lock_);
  void DropBank(int32_t bank) REQUIRES(lock_);
  // Cuts the bank being dissolved when its free count says nothing lives there and no object's place
  // lies in it (then true, the position cleared); a count saying empty while places lie there is not
  // trusted for the rest of the walk, so live records are never cut.
  bool DropDissolveIfEmpty() REQUIRES(lock_);
  bool ChoosePackBank() REQUIRES(lock_);
  bool FindNextHole() REQUIRES(lock_);
  bool ChooseDissolveBank() REQUIRES(lock_);
  void MoveReadyObject() REQUIRES(lock_);
  void FindNextLive() REQUIRES(lock_);
  void OptimizerCallback();

  platform::TMutex lock_;
  TKxsDatTable dat_ GUARDED_BY(lock_);
  TKxsMapTable mapTable_ GUARDED_BY(lock_);
  std::unique_ptr<TIterateTread> thread_;
  std::atomic<bool> enabled_{false};
  int32_t current_ GUARDED_BY(lock_) = 0;
  std::vector<int64_t> tailEnd_ GUARDED_BY(lock_);  // per bank: the walk's end (AppendCluster), -1 not yet
  std::vector<int32_t> setAside_ GUARDED_BY(lock_);
  TPos dissolve_ GUARDED_BY(lock_), pack_ GUARDED_BY(lock_);
  std::atomic<uint32_t> moves_{0};
};

}  // namespace kx
