/*
 * Keeps packed object records in banks divided into clusters, finding each through a table that
 * maps an identifier to one number holding both bank and cluster. A read follows the table, checks
 * the record's prefix and decodes the bytes; a write prepares its bytes outside the lock, then
 * reuses the old place or appends to the current bank and updates the table. Per-bank free counts
 * grow as records shrink, move or are freed, and they decide whether a write wakes the optimizer.
 * This state is shared under lock_, which callers of the Locked methods already hold. LoadTables
 * fills the tables before use and CloseArea saves them.
 */
#include "storage/work_area.h"

#include <algorithm>
#include <exception>
#include <string>

#include "foundation/errors.h"
#include "foundation/sys_log.h"
#include "platform/byte_order.h"
#include "storage/record_zip.h"

namespace kx {

namespace {
void AreaLog(std::string_view text) { TSysLog::WriteTo(kStoreLogChannel, text); }
using TAreaHold = platform::TMutexLock;
}  // namespace

TKxsWorkArea::TKxsWorkArea(std::string folder, TKxsCommunicator& comm)
    : TKxsStorage(std::move(folder), comm), dat_(comm) {
  Check();
}

TKxsWorkArea::~TKxsWorkArea() {
  // An exception must not leave a destructor, so a failed stop is only logged.
  try {
    StopOptimizer();
  } catch (const std::exception& e) {
    AreaLog(std::string("TKxsWorkArea: ") + e.what());
  }
}

std::string TKxsWorkArea::Caption() { return std::string("Рабочая область"_cp); }

// The part of a run of n clusters from c that lies within the D() data clusters, since free counts
// cover only those. With D() = 100, a run of 5 from 98 would end at 102 and counts as 3; a run
// from 101 counts as 0.
int64_t TKxsWorkArea::Counted(int64_t c, int64_t n) const {
  const int64_t d = D();
  if (c > d) return 0;
  if (c + n - 1 > d) return d - c + 1;
  return n;
}

// A free run's Size is already in clusters, while a record's is in bytes without the prefix and is
// rounded up: 513 bytes with the prefix take 2 clusters of 512. The result is at least 1 for a
// free run of size 0 too, so a walk from prefix to prefix cannot stand still.
int64_t TKxsWorkArea::RecordClusters(const TKxPrefix& p) const {
  if (p.IsFreeRun()) return std::max<int64_t>(1, p.Size);
  const int64_t c = Comm().ClusterSize;
  return (int64_t(p.Size) + kPrefixSize + c - 1) / c;
}

// Answers false, leaving p untouched, when the bank, the cluster or a whole prefix is not there.
// This lets callers probe a table entry that may lead nowhere; MustReadPrefix raises instead.
bool TKxsWorkArea::ReadPrefixAt(int32_t bank, int64_t cluster, TKxPrefix& p) {
  if (bank < 1 || bank > Objects().BankCount()) return false;
  TKxCustomObjBank& b = ObjBank(bank);
  if (!b.HasCluster(cluster) || b.DataSize() - b.Seek(cluster, 0) < kPrefixSize) return false;
  p = b.ReadPrefix(cluster);
  return true;
}

TKxPrefix TKxsWorkArea::MustReadPrefix(uint32_t g) {
  TKxPrefix p;
  if (!ReadPrefixAt(BankOf(g), ClusterOf(g), p)) RaiseKxError("Заголовок объекта не прочитан"_cp);
  return p;
}

bool TKxsWorkArea::OwnRecordAt(uint32_t g, uint32_t id) {
  TKxPrefix p;
  if (!ReadPrefixAt(BankOf(g), ClusterOf(g), p) || p.IsFreeRun() || p.ObjID != id) return false;
  // A record the body's end cuts short is neither rewritten nor freed in place: what it claims past
  // the end is no cluster of the body, and the free count would take it for one.
  TKxCustomObjBank& b = ObjBank(BankOf(g));
  return int64_t(p.Size) <= b.DataSize() - b.Seek(ClusterOf(g), 0) - kPrefixSize;
}

// The cluster where the bank's next record starts, counted from 1. It is normally the one after
// the body: 1300 bytes in clusters of 512 make 3, so the answer is 4. If the last record starts at
// cluster 2 and claims 5, the answer is 7, so that the new record does not land inside the claimed
// range.
int64_t TKxsWorkArea::AppendCluster(int32_t bank) {
  TKxCustomObjBank& b = ObjBank(bank);
  const int64_t cs = b.ClusterSize();
  const int64_t size = b.DataSize();
  const int64_t body = (size + cs - 1) / cs;  // a partial last cluster counted whole
  const size_t slot = size_t(bank) - 1;
  if (tailEnd_.size() <= slot) tailEnd_.resize(slot + 1, -1);
  // A negative entry means the bank has not been walked yet. The walk runs once and its end is
  // kept; later appends lengthen the body, and the maximum at the end then follows body + 1.
  if (tailEnd_[slot] < 0) {
    // Each step goes at least one cluster on, so the walk costs no more than the body's clusters; the
    // body is read in chunks. A prefix whole in the partial last cluster counts: its record claims on.
    constexpr int64_t kWalkChunk = 1 << 20;
    std::string chunk;
    int64_t chunkAt = 0;
    int64_t c = 1;
    while (c <= body) {
      const int64_t at = b.Seek(c, 0);
      if (size - at < kPrefixSize) break;
      // Refill when the prefix is not wholly inside the chunk. The new chunk starts at the prefix
      // itself, so one lying across the old chunk's end is read in one piece.
      if (chunk.empty() || at < chunkAt || at + kPrefixSize > chunkAt + int64_t(chunk.size())) {
        chunk.assign(size_t(std::min(kWalkChunk, size - at)), '\0');
        b.ReadBodyAt(at, chunk.data(), int64_t(chunk.size()));
        chunkAt = at;
      }
      const char* q = chunk.data() + (at - chunkAt);
      const TKxPrefix p{DecodeFixed32(q), DecodeFixed32(q + 4), DecodeFixed32(q + 8)};
      c += RecordClusters(p);
    }
    tailEnd_[slot] = c;
    // A sound bank ends at exactly body + 1; going further means the last record claims clusters
    // the body does not have.
    if (c > body + 1)
      TSysLog::WriteFmtTo(kStoreLogChannel, "Банк объектов %d обрезан внутри своей последней записи: новые записи идут за ней"_cp,
                          {bank});
  }
  return std::max(body + 1, tailEnd_[slot]);
}

void TKxsWorkArea::SetAside(int32_t bank, std::string_view why) {
  if (IsSetAside(bank)) return;
  setAside_.push_back(bank);
  TSysLog::WriteTo(kStoreLogChannel, std::string("Оптимизатор оставляет банк "_cp) + std::to_string(bank) +
                                         std::string(" до перезапуска: "_cp) + std::string(why));
}

bool TKxsWorkArea::IsSetAside(int32_t bank) const {
  return std::find(setAside_.begin(), setAside_.end(), bank) != setAside_.end();
}

// The sum is made in 64 bits and stops at UINT32_MAX instead of wrapping to a small count. Zero is
// ignored because Counted gives it for runs beyond the data clusters.
void TKxsWorkArea::AddFree(int32_t bank, int64_t clusters) {
  if (clusters <= 0) return;
  mapTable_.SetFree(uint32_t(bank), uint32_t(std::min<int64_t>(int64_t(mapTable_.GetFree(uint32_t(bank))) + clusters,
                                                                 UINT32_MAX)));
}

void TKxsWorkArea::WriteRecordAt(uint32_t g, std::string_view bytes, uint32_t expectedCrc, uint32_t id) {
  ObjBank(BankOf(g)).WriteRecord(bytes, ClusterOf(g), expectedCrc, id);
  TKxsObjectsBlock& block = Objects();
  if (++block.RecordsWritten % 1000 == 0)
    TSysLog::WriteFmtTo(kStoreLogChannel, "итераций записи=%d"_cp, {block.RecordsWritten});
}

// Only the prefix at the run's first cluster is written, with the length in clusters, as
// RecordClusters expects for a free run.
void TKxsWorkArea::WriteFreeRun(int32_t bank, int64_t cluster, int64_t clusters) {
  ObjBank(bank).WritePrefix(cluster, {uint32_t(clusters), kFreeRunCrc, kFreeRunId});
  ++Objects().PrefixesWritten;
}

// ---- objects ----

TObjectPtr TKxsWorkArea::AreaObjRead(uint32_t id) {
  std::string bytes;
  {
    TAreaHold guard(lock_);
    const uint32_t g = dat_.Get(id);
    if (g == 0) return nullptr;
    const int32_t bank = BankOf(g);
    if (bank > Objects().BankCount())
      RaiseKxErrorFmt("Место объекта ID=%d вне банков рабочей области"_cp, {id});
    TKxPrefix p;
    bytes = ObjBank(bank).ReadObject(ClusterOf(g), &p);
    // The CRC covers the stored bytes, so damage is found before they are decoded. The identifier
    // check catches a table entry that leads to another object's sound record.
    if (p.Crc != KxCrc(bytes.data(), bytes.size()) || p.ObjID != id)
      RaiseKxErrorFmt("Объект ID=%d поврежден в рабочей области"_cp, {id});
  }
  // The bytes are a local copy by now, so decoding does not hold the lock.
  return ObjectFromRecordBytes(bytes);
}

void TKxsWorkArea::AreaObjWrite(uint32_t id, const TCell* object) {
  if (!object || !IsObjectCompact(object)) RaiseKxError("not ObjPAcked");
  std::string zipped;
  const std::string_view bytes = StoredRecordBytes(object, Comm().ClusterSize, zipped);
  TAreaHold guard(lock_);
  WriteLocked(id, bytes);
}

void TKxsWorkArea::AreaWriteMany(const std::vector<TStoreWrite>& writes) {
  // Every object is checked before the first write, so an unpacked one rejects the whole batch
  // with nothing changed. A null object is allowed: it asks for the identifier to be freed.
  for (const TStoreWrite& w : writes)
    if (w.Object && !IsObjectCompact(w.Object)) RaiseKxError("not ObjPAcked");
  // The records are zipped before the lock is taken.
  std::vector<std::string> zipped(writes.size());
  std::vector<std::string_view> bytes(writes.size());
  for (size_t i = 0; i < writes.size(); ++i)
    if (writes[i].Object) bytes[i] = StoredRecordBytes(writes[i].Object, Comm().ClusterSize, zipped[i]);
  TAreaHold guard(lock_);
  // The banks written join the writes that follow one another (the current bank takes the appended
  // records, an object's own bank its rewrites in place); they are let go, their joined bytes written,
  // before the lock is, whatever happens.
  std::vector<int32_t> joined;
  try {
    for (size_t i = 0; i < writes.size(); ++i) {
      const uint32_t id = writes[i].Id;
      if (!writes[i].Object) {
        // Identifiers without a place are skipped here, since FreeLocked would log a warning for
        // each.
        if (dat_.Get(id) != 0) FreeLocked(id);
        continue;
      }
      // Repeated for each write because WriteLocked may switch the current bank; the next pass
      // then joins the new one.
      JoinWrites(joined, current_);
      if (const uint32_t g = dat_.Get(id)) JoinWrites(joined, BankOf(g));
      WriteLocked(id, bytes[i]);
    }
  } catch (...) {
    // A second failure while letting the banks go is only logged, so that the caller gets the one
    // that stopped the batch.
    try {
      EndJoinedWrites(joined);
    } catch (const std::exception& e) {
      AreaLog(e.what());
    }
    throw;
  }
  EndJoinedWrites(joined);
}

// Bank 0, meaning no current bank yet, is passed over. A bank already in the list is not begun
// again, so each begin is matched by one end.
void TKxsWorkArea::JoinWrites(std::vector<int32_t>& joined, int32_t bank) {
  if (bank < 1 || bank > Objects().BankCount()) return;
  if (std::find(joined.begin(), joined.end(), bank) != joined.end()) return;
  ObjBank(bank).BeginJoinedWrites();
  joined.push_back(bank);
}

void TKxsWorkArea::EndJoinedWrites(const std::vector<int32_t>& joined) {
  // Every bank is let go even when one's write fails; the first failure raises.
  std::exception_ptr failure;
  for (int32_t bank : joined) {
    if (bank > Objects().BankCount()) continue;
    try {
      ObjBank(bank).EndJoinedWrites();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

// Stores the bytes at the old place when they fit there and the bank is already changing,
// otherwise at the end of the current bank. The old clusters given up are added to the free count
// in both the shrinking and the moving case.
void TKxsWorkArea::WriteLocked(uint32_t id, std::string_view bytes) {
  uint32_t g = dat_.Get(id);
  const int64_t newLen = (int64_t(bytes.size()) + kPrefixSize + Comm().ClusterSize - 1) / Comm().ClusterSize;
  int32_t released = 0;  // the bank that gained free clusters
  int64_t runAt = 0, runLen = 0;
  if (g != 0 && !OwnRecordAt(g, id)) {
    // The entry leads into another record, a free run, past the body or to a record the body's end cuts
    // short: that place is neither rewritten nor freed, so whatever lies there stays whole, and the
    // object goes to a new place.
    TSysLog::WriteFmtTo(kStoreLogChannel, "Место объекта ID=%d в таблице не ведет к его записи: объект записан на новое место"_cp, {id});
    g = 0;
  }
  if (g != 0) {
    const TKxPrefix old = MustReadPrefix(g);
    const int64_t oldLen = RecordClusters(old);
    const int32_t b = BankOf(g);
    const int64_t c = ClusterOf(g);
    // Only a bank already modified or the current one is rewritten in place. A record in another
    // bank moves even if its length is unchanged.
    const bool changing = ObjBank(b).IsModified() || b == current_;
    if (changing && newLen == oldLen) {
      // rewritten in place
    } else if (changing && newLen < oldLen) {
      // The record keeps its first clusters and the rest becomes a free run: 5 clusters at 10
      // shrinking to 3 leave a run of 2 at 13.
      runAt = c + newLen;
      runLen = oldLen - newLen;
      AddFree(b, Counted(runAt, runLen));
      released = b;
    } else {
      AddFree(b, Counted(c, oldLen));
      released = b;
      g = 0;
    }
  }
  if (g == 0) {
    ChooseCurrentBank();
    g = Global(current_, AppendCluster(current_));
  }
  // The record is written before the table points to it, so a failed write leaves the entry as it
  // was.
  WriteRecordAt(g, bytes, 0, id);
  dat_.Set(id, g);
  // Without this prefix, a walk stepping over the shortened record would take leftover bytes of
  // the old one for a prefix. A moved record has runLen 0, so g still names the bank of the run
  // here.
  if (runLen > 0) WriteFreeRun(BankOf(g), runAt, runLen);
  if (released && NeedsPackingLocked(released)) WakeOptimizer();
  MarkBanksModified();
}

// Looks only at the table; the record itself is not read or checked.
bool TKxsWorkArea::AreaObjExists(uint32_t id) {
  TAreaHold guard(lock_);
  return dat_.Get(id) != 0;
}

void TKxsWorkArea::AreaObjFree(uint32_t id) {
  TAreaHold guard(lock_);
  FreeLocked(id);
}

// Clears the entry and raises the free count; the record's bytes and prefix stay in the bank,
// where walks still step over them.
void TKxsWorkArea::FreeLocked(uint32_t id) {
  const uint32_t g = dat_.Get(id);
  if (g == 0) {
    TSysLog::WriteFmtTo(kStoreLogChannel, "Warning. Освобождение дескриптора %d. Размещение объекта уже = 0."_cp, {id});
    return;
  }
  dat_.Set(id, 0);
  if (!OwnRecordAt(g, id)) {
    TSysLog::WriteFmtTo(kStoreLogChannel, "Место объекта ID=%d в таблице не ведет к его записи: освобождена только ссылка"_cp, {id});
    return;  // the clusters there are another record's, or already free
  }
  const TKxPrefix p = MustReadPrefix(g);
  AddFree(BankOf(g), Counted(ClusterOf(g), RecordClusters(p)));
}

// ---- housekeeping ----

void TKxsWorkArea::LoadTables() {
  TAreaHold guard(lock_);
  // D() is also the divisor in NeedsPackingLocked, so it has to be positive before the area is
  // enabled.
  if (D() <= 0) RaiseKxError("Неверная геометрия банков: нет кластеров данных"_cp);
  dat_.Load(ObjDat(), Lists());
  mapTable_.Load(Map());
  // The kept bank ends and the set-aside list belong to the previous session; the ends are found
  // again by the next append to each bank.
  tailEnd_.clear();
  setAside_.clear();
  enabled_ = true;
}

void TKxsWorkArea::CloseArea() {
  TAreaHold guard(lock_);
  enabled_ = false;
  current_ = 0;
  if (Comm().IsWritable()) {
    if (dat_.ListsChanged || dat_.ObjectsChanged) dat_.Save(ObjDat(), Lists());
    if (mapTable_.Changed) mapTable_.Save(Map());
    // A store without objects writes nothing, so that it stays empty; one with objects keeps a bank in
    // every block, so the blocks' versions can be compared.
    if (!Objects().IsEmpty()) {
      // Banks are added before the counts below are recorded, so the map's counts include them.
      if (Lists().IsEmpty()) Lists().AddBank();
      if (ObjDat().IsEmpty()) ObjDat().AddBank();
      Map().EnsureMapBank();
      Map().SetObjectBankCount(Objects().BankCount());
      Map().SetObjDatBankCount(ObjDat().BankCount());
      Map().SetListDatBankCount(Lists().BankCount());
    }
  }
  // All four blocks are closed with the same version, which is what makes a later comparison
  // between them meaningful.
  const uint32_t v = Comm().DBVersion();
  Lists().CloseAll(v);
  ObjDat().CloseAll(v);
  Objects().CloseAll(v);
  Map().CloseAll(v);
  Lists().Rescan();
  ObjDat().Rescan();
  Objects().Rescan();
  Map().Rescan();
}

void TKxsWorkArea::MarkModified() {
  TAreaHold guard(lock_);
  MarkBanksModified();
}

void TKxsWorkArea::MarkBanksModified() {
  Map().MarkLastModified();
  Lists().MarkLastModified();
  Objects().MarkLastModified();
}

void TKxsWorkArea::SetCurrentBank(int32_t n) {
  TAreaHold guard(lock_);
  SetCurrentBankLocked(n);
}

int32_t TKxsWorkArea::CurrentBank() {
  TAreaHold guard(lock_);
  return current_;
}

void TKxsWorkArea::SetCurrentBankLocked(int32_t n) {
  if (n == current_) return;
  current_ = n;
  // The bank that was current until now was exempt from packing and may qualify from this moment.
  WakeOptimizer();
  TSysLog::WriteTo(kStoreLogChannel, std::string("Кипящий банк теперь -> "_cp) + std::to_string(n));
}

// Both limits matter: a bank cut inside its last record can be short in bytes while its next
// record would start past D(). Only the start is tested, so a record may run beyond D(), which is
// why free counts go through Counted.
bool TKxsWorkArea::HasRoom(int32_t bank) {
  // Room while the next record starts within the data clusters.
  return ObjBank(bank).DataSize() < Comm().Capacity() && AppendCluster(bank) <= D();
}

// Stays with the current bank while it has room, then takes the lowest-numbered bank that has
// some, and adds a bank only when none does. The bank named by pack_ is passed over in that
// search.
void TKxsWorkArea::ChooseCurrentBank() {
  if (current_ != 0 && current_ <= Objects().BankCount() && HasRoom(current_)) return;
  for (int32_t i = 1; i <= Objects().BankCount(); ++i) {
    if (i == pack_.bank) continue;
    if (HasRoom(i)) {
      SetCurrentBankLocked(i);
      return;
    }
  }
  Objects().AddBank();
  SetCurrentBankLocked(Objects().BankCount());
}

bool TKxsWorkArea::NeedsPacking(int32_t bank) {
  TAreaHold guard(lock_);
  return NeedsPackingLocked(bank);
}

// The free share a bank may reach grows with its number, so low banks are packed sooner. With 10
// banks and D() = 1000, bank 1 qualifies above 50 free clusters (0.05) and bank 10 above 275 (9 *
// 0.025 + 0.05). The current bank never qualifies.
bool TKxsWorkArea::NeedsPackingLocked(int32_t bank) {
  if (bank == current_) return false;
  const int32_t banks = std::max(1, Objects().BankCount());
  const double share = double(mapTable_.GetFree(uint32_t(bank))) / double(D());
  return share > double(bank - 1) * (0.25 / banks) + 0.05;
}

// A bank whose used clusters are all counted free is empty even though its body still has bytes,
// so this depends on the free count being exact.
bool TKxsWorkArea::BankEmpty(int32_t bank) {
  TKxCustomObjBank& b = ObjBank(bank);
  return b.DataSize() == 0 || int64_t(mapTable_.GetFree(uint32_t(bank))) == b.UsedClusters();
}

bool TKxsWorkArea::CanDissolve(int32_t bank) {
  TAreaHold guard(lock_);
  return CanDissolveLocked(bank);
}

// Only a bank that still holds live records qualifies; an empty one has nothing to move out.
bool TKxsWorkArea::CanDissolveLocked(int32_t bank) {
  if (bank == current_) return false;
  return ObjBank(bank).DataSize() != 0 && !BankEmpty(bank) && NeedsPackingLocked(bank);
}

// Size, free count and kept end are reset together. A stale end of 40, for example, would make
// AppendCluster start the emptied bank at cluster 40 instead of 1.
void TKxsWorkArea::DropBank(int32_t bank) {
  ObjBank(bank).SetDataSize(0);
  mapTable_.SetFree(uint32_t(bank), 0);
  if (tailEnd_.size() >= size_t(bank)) tailEnd_[size_t(bank) - 1] = 1;
}

}  // namespace kx
