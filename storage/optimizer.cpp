// The bank optimiser of the work area: its thread control and its one-step packing.
//
// The pack position walks the pack bank looking for holes (free runs and stale records); the dissolve
// position walks the bank that supplies live objects. A pack bank is first compacted against itself
// (the dissolve scan starts at the pack position, so nothing live lies between the two); once that
// scan reaches the end of its body, another bank worth emptying supplies objects for the tail, where
// only free runs and stale records remain.
#include <algorithm>
#include <chrono>
#include <thread>

#include "foundation/errors.h"
#include "foundation/sys_log.h"
#include "storage/work_area.h"

namespace kx {

namespace {
using TOptimizerHold = platform::TMutexLock;
void OptimizerLog(std::string_view text) { TSysLog::WriteTo(kStoreLogChannel, text); }
}  // namespace

void TKxsWorkArea::StartOptimizer() {
  if (!thread_) {
    thread_ = std::make_unique<TIterateTread>(std::string(kOptimizerThreadName), [this] { OptimizerCallback(); });
    thread_->SetPriority(platform::TThreadPriority::Idle);
    thread_->StartThread();
    thread_->SetPriority(platform::TThreadPriority::Lower);
  }
  StepLimit = 0;
  moves_ = 0;
  thread_->Wake();
}

void TKxsWorkArea::StopOptimizer() {
  if (!thread_) return;
  thread_->WaitIdle();
  thread_->StopThread();
  thread_.reset();
}

void TKxsWorkArea::WakeOptimizer() {
  if (thread_) thread_->Wake();
}

void TKxsWorkArea::WaitOptimizerIdle() {
  // A step that did something wakes the thread again: idle means every wake answered.
  while (thread_ && !thread_->Finished() && !thread_->Idle()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TKxsWorkArea::OptimizerCallback() {
  if (enabled_ && OptimizerStep() && (StepLimit == 0 || moves_ < StepLimit)) thread_->Wake();
}

bool TKxsWorkArea::OptimizerStep() {
  TOptimizerHold guard(lock_);
  if (!enabled_ || D() <= 0) return false;
  if (pack_.bank == 0) return ChoosePackBank();
  if (!pack_.flag) return FindNextHole();
  if (dissolve_.bank == 0) return ChooseDissolveBank();
  if (dissolve_.flag) {
    MoveReadyObject();
    return true;
  }
  FindNextLive();
  return true;
}

uint32_t TKxsWorkArea::ReadyObject() {
  TOptimizerHold guard(lock_);
  TKxPrefix p;
  if (!dissolve_.flag || !ReadPrefixAt(dissolve_.bank, dissolve_.cluster, p)) return 0;
  return p.ObjID;
}

bool TKxsWorkArea::ChoosePackBank() {
  dissolve_.Clear();
  pack_.Clear();
  for (int32_t i = 1; i <= Objects().BankCount(); ++i) {
    if (IsSetAside(i) || !NeedsPackingLocked(i)) continue;
    pack_ = {i, 0, false, false};
    dissolve_ = {i, 0, false, false};
    OptimizerLog(std::string("Упаковка банка -> "_cp) + std::to_string(i));
    return true;
  }
  return false;
}

bool TKxsWorkArea::FindNextHole() {
  if (pack_.cluster == 0) pack_.cluster = 1;
  if (pack_.cluster > D()) {
    // Live records all the way: the free count that chose the bank does not hold, and taking it again
    // would walk it again.
    if (!pack_.found) SetAside(pack_.bank, "записи до конца живые, а счет свободных кластеров велик"_cp);
    pack_.Clear();
    return true;
  }
  TKxPrefix p;
  if (!ReadPrefixAt(pack_.bank, pack_.cluster, p)) {
    if (pack_.cluster >= 1 && pack_.cluster <= D())
      pack_.flag = pack_.found = true;
    else
      pack_.Clear();
    return true;
  }
  if (!p.IsFreeRun() && dat_.Get(p.ObjID) == Global(pack_.bank, pack_.cluster))
    pack_.cluster += RecordClusters(p);  // live
  else
    pack_.flag = pack_.found = true;  // a free run or a stale record
  return true;
}

bool TKxsWorkArea::ChooseDissolveBank() {
  dissolve_.flag = false;
  for (int32_t i = 1; i <= Objects().BankCount(); ++i) {
    if (i == pack_.bank || IsSetAside(i) || !CanDissolveLocked(i)) continue;
    dissolve_ = {i, 0, false, false};
    OptimizerLog(std::string("Расформирование банка -> "_cp) + std::to_string(i));
    return true;
  }
  return false;
}

bool TKxsWorkArea::DropDissolveIfEmpty() {
  const int32_t bank = dissolve_.bank;
  if (dissolve_.held || !BankEmpty(bank)) return false;
  if (dat_.AnyPlaceIn(Global(bank, 1), Global(bank, D()))) {
    dissolve_.held = true;
    TSysLog::WriteFmtTo(kStoreLogChannel, "Банк объектов %d по счету свободных кластеров пуст, но в нем есть места объектов: банк не обрезан"_cp,
                        {bank});
    return false;
  }
  DropBank(bank);
  dissolve_.Clear();
  return true;
}

void TKxsWorkArea::FindNextLive() {
  if (DropDissolveIfEmpty()) return;
  if (dissolve_.cluster == 0) dissolve_.cluster = 1;
  if (dissolve_.bank == pack_.bank && pack_.cluster > dissolve_.cluster) {
    dissolve_.cluster = pack_.cluster;
    dissolve_.flag = false;
  }
  TKxPrefix p;
  if (!ReadPrefixAt(dissolve_.bank, dissolve_.cluster, p)) {
    if (DropDissolveIfEmpty()) return;
    if (dissolve_.bank != pack_.bank && !dissolve_.found)
      // A whole walk moved nothing, yet the count says something lives there (a record that cannot be
      // read, or a count that does not hold): the next choice would take the bank again.
      SetAside(dissolve_.bank, "в нем нечего переместить, а счет свободных кластеров говорит, что он не пуст"_cp);
    dissolve_.Clear();
    return;
  }
  if (!p.IsFreeRun() && dat_.Get(p.ObjID) == Global(dissolve_.bank, dissolve_.cluster))
    dissolve_.flag = true;
  else
    dissolve_.cluster += RecordClusters(p);
}

void TKxsWorkArea::MoveReadyObject() {
  TKxPrefix p;
  if (!ReadPrefixAt(dissolve_.bank, dissolve_.cluster, p))
    RaiseKxError("Не удалось прочесть заголовок объекта"_cp);
  const uint32_t from = Global(dissolve_.bank, dissolve_.cluster);
  if (p.IsFreeRun() || dat_.Get(p.ObjID) != from) {
    OptimizerLog(kStolenObjectWarning);
    dissolve_.cluster += RecordClusters(p);
    dissolve_.flag = false;
    return;
  }
  TKxCustomObjBank& packBank = ObjBank(pack_.bank);
  const bool atEnd = pack_.cluster > packBank.ClusterCount();
  const int64_t n = RecordClusters(p);
  std::string bytes;
  try {
    bytes = ObjBank(dissolve_.bank).ReadObject(dissolve_.cluster);
  } catch (const EKxException& e) {
    // A record that cannot be read (one the body's end cuts short) stays where it is, and the walk goes
    // on behind it.
    TSysLog::WriteFmtTo(kStoreLogChannel, "Объект ID=%d не перемещен оптимизатором: "_cp, {p.ObjID});
    OptimizerLog(e.what());
    dissolve_.cluster += n;
    dissolve_.flag = false;
    return;
  }
  // The hole: the records from the pack position on until they cover the object. At the end of the body
  // nothing is summed; a hole reaching past the end is taken as far as the body goes.
  int64_t sum = 0;
  if (!atEnd) {
    for (int64_t c = pack_.cluster; sum < n;) {
      TKxPrefix r;
      if (!ReadPrefixAt(pack_.bank, c, r)) break;
      const uint32_t at = Global(pack_.bank, c);
      if (!r.IsFreeRun() && at != from && dat_.Get(r.ObjID) == at) {
        // A live record closes the hole before the object fits (a write came in between): the hole is
        // left as it is and the scan goes on behind that record.
        pack_.cluster = c;
        pack_.flag = false;
        return;
      }
      const int64_t len = RecordClusters(r);
      sum += len;
      c += len;
    }
  }
  const int64_t surplus = sum > n ? sum - n : 0;
  const int64_t usedBefore = packBank.UsedClusters();
  const uint32_t to = Global(pack_.bank, pack_.cluster);
  WriteRecordAt(to, bytes, p.Crc, p.ObjID);
  // A record whose bytes no longer match their checksum keeps that checksum at its new place: moving it
  // must not make damaged bytes read as a sound object.
  if (KxCrc(bytes.data(), bytes.size()) != p.Crc) ObjBank(pack_.bank).WritePrefix(pack_.cluster, p);
  dat_.Set(p.ObjID, to);
  const int64_t grown = packBank.UsedClusters() - usedBefore;
  AddFree(dissolve_.bank, Counted(dissolve_.cluster, n));
  if (!atEnd) {
    const int64_t lose = Counted(pack_.cluster, n) - grown;
    if (lose != 0) {
      const int64_t now = int64_t(mapTable_.GetFree(uint32_t(pack_.bank))) - lose;
      mapTable_.SetFree(uint32_t(pack_.bank), uint32_t(std::max<int64_t>(0, now)));
    }
  }
  pack_.cluster += n;
  pack_.flag = false;
  if (surplus > 0) WriteFreeRun(pack_.bank, pack_.cluster, surplus);
  dissolve_.cluster += n;
  dissolve_.flag = false;
  dissolve_.found = true;
  const uint32_t moved = ++moves_;
  MarkBanksModified();
  if (moved % 1000 == 0) TSysLog::WriteFmtTo(kStoreLogChannel, "Перемещений объектов %d раз"_cp, {moved});
}

}  // namespace kx
