// The bank store's readable report: an indented description of its folders, geometry, next IDs and of
// every block and bank of the work area, the archive and the checkpoints. Nothing reads it back.
#include <cstdio>
#include <functional>

#include "foundation/format.h"
#include "platform/byte_order.h"
#include "storage/standart_store.h"

namespace kx {

namespace {

constexpr std::string_view kBroken = " [ЗАВАЛЕНО]"_cp;
constexpr std::string_view kModified = " m*";

void Add(std::vector<std::string>& lines, int indent, std::string text) {
  lines.push_back(std::string(size_t(indent), ' ') + std::move(text));
}

// The captions of a storage's four blocks, passed in so that the work area, the archive and the
// checkpoints can share ReportStorage.
struct TBlockCaptions {
  std::string_view Lists, ObjDat, Map, Objects;
};
constexpr TBlockCaptions kAreaCaptions{"DAT списки"_cp, "DAT объекты"_cp, "Карта"_cp, "Объекты"_cp};
// The checkpoint's object block caption is written "Оъекты" in the report, as it always was.
constexpr TBlockCaptions kPointCaptions{"DAT списки"_cp, "DAT объекты"_cp, "Карта"_cp, "Оъекты"_cp};

// "%2d  %5d/%d  %8.2f ": position, stamp, change count, file size in MB.
std::string BankHead(int32_t position, TKxStoreBank& bank) {
  // The header is added because the size shown is that of the whole bank, not of its data alone.
  const double mb = double(bank.DataSize() + kBankHeaderSize) / 1048576.0;
  return Format("%2d  %5d/%d  %8.2f ", {position, (long long)bank.Stamp(), (long long)bank.ChangeCount(), mb});
}

// The block's line and its banks' lines; nothing for a block without banks. `bankTail` adds what a
// kind of bank shows after the common head.
template <class TTail>
void ReportBlock(std::vector<std::string>& lines, int indent, TKxSBlock& block, std::string_view caption,
                 std::string extra, TTail&& bankTail) {
  if (block.IsEmpty()) return;
  std::string s = Format("%4d ", {block.Version()}) + std::string(caption);
  if (!block.Intact()) s += kBroken;
  if (block.AnyModified()) s += kModified;
  Add(lines, indent, s + extra);
  // Banks are numbered from 1, and the same number is printed as the position.
  for (int32_t n = 1; n <= block.BankCount(); ++n) {
    TKxStoreBank& bank = block.Bank(n);
    // The tail function receives the finished head and returns the whole line, so it may add to it
    // or rebuild it; the modified mark is added afterwards and always ends the line.
    std::string line = bankTail(n, bank, BankHead(n, bank));
    if (bank.IsModified()) line += kModified;
    Add(lines, indent + 4, std::move(line));
  }
}

// Only the object banks go through `objectTail`; the other three blocks show the common head
// alone.
void ReportStorage(std::vector<std::string>& lines, int indent, TKxsStorage& storage, const TBlockCaptions& captions,
                   const std::function<std::string(int32_t, TKxStoreBank&, std::string)>& objectTail) {
  auto plain = [](int32_t, TKxStoreBank&, std::string head) { return head; };
  ReportBlock(lines, indent, storage.Lists(), captions.Lists, "", plain);
  ReportBlock(lines, indent, storage.ObjDat(), captions.ObjDat, "", plain);
  ReportBlock(lines, indent, storage.Map(), captions.Map, "", plain);
  ReportBlock(lines, indent, storage.Objects(), captions.Objects, "", objectTail);
}

// The ID range and the enumeration state are added to the block's line only when they are set, so
// an idle, empty journal shows just its caption and marks.
void ReportJournal(std::vector<std::string>& lines, int indent, TKxsTransactBlock& journal) {
  std::string extra;
  if (!journal.IsJournalEmpty()) extra += Format(" %d > %d", {journal.FirstID(), journal.LastID()});
  if (journal.EnumBank != 0) extra += Format(" EnumBank=%d", {journal.EnumBank});
  if (journal.EnumCurrentID() != 0) extra += Format(" EnumTrID=%d", {journal.EnumCurrentID()});
  ReportBlock(lines, indent, journal, "Транзакции"_cp, extra, [](int32_t, TKxStoreBank& bank, std::string head) {
    // The cast is unchecked: it relies on a journal block holding no other kind of bank than
    // TKxTransactBank.
    auto& t = static_cast<TKxTransactBank&>(bank);
    return head + Format(" %7d > %7d %s", {t.FirstID(), t.LastID(), t.FileName()});
  });
}

}  // namespace

// In the working and re-execution states the number comes from the map table in memory. In other
// states it is read from the map block, which holds 4 bytes per bank: bank 3 is at offset 8 and
// needs a map of at least 12 bytes. A bank below 1 or past the end of the map gives 0.
uint32_t TStandartKxStore::BankFree(int32_t bank) {
  if (bank < 1) return 0;
  if (State() == kssWorking || State() == kssReexec) return workArea_->MapTable().GetFree(uint32_t(bank));
  TKxsMapBlock& map = workArea_->Map();
  const int64_t at = int64_t(bank - 1) * 4;
  if (map.TotalSize() < at + 4) return 0;
  uint8_t bytes[4];
  map.ReadBytes(bytes, 4, at);
  return DecodeFixed32(bytes);
}

// Goes from the highest index down to 0 and prints each point's number as index + 1. An area
// without points adds just the closing blank line.
void TStandartKxStore::ReportPoints(std::vector<std::string>& lines, TKxSRollBack& area) {
  for (int32_t i = area.Count() - 1; i >= 0; --i) {
    TKxSSafePoint& p = area.Point(i);
    Add(lines, 0, "");
    std::string s = Format("%d [%2d]", {p.Version(), i + 1});
    if (!p.Intact()) s += kBroken;
    Add(lines, 4, s);
    auto plain = [](int32_t, TKxStoreBank&, std::string head) { return head; };
    ReportStorage(lines, 8, p, kPointCaptions, plain);
    ReportJournal(lines, 8, p.Journal());
  }
  Add(lines, 0, "");
}

// Appends to `lines` without clearing it. The paths, geometry and next IDs come first because they
// are printed for a closed store too; the areas follow only when their objects exist.
void TStandartKxStore::GetInfo(std::vector<std::string>& lines) {
  Add(lines, 0, "");
  Add(lines, 0, std::string("Размещение рабочей области: "_cp) + workPath_);
  Add(lines, 0, std::string("Размещение области отката: "_cp) + rollBackPath_);
  Add(lines, 0, std::string("Размещение резервного хранилища: "_cp) + fullJournalPath_);
  Add(lines, 0, Format("Размер кластера - %d байт"_cp, {unsigned(comm_.ClusterSize)}));
  Add(lines, 0, Format("Размер банка - %f Мбайт"_cp, {double(comm_.BankSize()) / 1048576.0}));
  Add(lines, 0, Format("Размер заголовка банка - %d байт"_cp, {(long long)kBankHeaderSize}));
  Add(lines, 0, Format("Кластеров в банке - %d байт"_cp, {comm_.ClustersPerBank}));
  Add(lines, 0, Format("Кластеров данных в банке - %d штук"_cp, {comm_.DataClusters()}));
  Add(lines, 0, Format("Колич. модифицируемых хвостовых банков данных- %d штук"_cp, {3}));
  // The second word begins with a Latin "c", as the report always had it.
  Add(lines, 0, Format("Следующий IDO=%d, cледующий IDL=%d : "_cp, {NextIDO(), NextIDL()}));
  Add(lines, 0, std::string(OptimizerRequested() ? "Оптимизация включена"_cp : "Оптимизация отключена"_cp));
  Add(lines, 0, "");
  // The reserve is not tested here, since a store may run without one; it has its own branch
  // below.
  if (!workArea_ || !archive_ || !rollBack_) return;  // closed: the parts are not made

  {
    // Held for this scope only, so that the work area's blocks, and the free counts BankFree reads
    // for them, are not changed meanwhile by a holder of the same lock. The archive and the
    // checkpoints are reported after it is let go.
    platform::TMutexLock areaLock(workArea_->AreaLock());
    std::string s = Format("%s версия=%d"_cp, {"Рабочая область"_cp, (long long)workArea_->AreaVersion()});
    if (!workArea_->Intact()) s += kBroken;
    Add(lines, 0, s);
    ReportStorage(lines, 4, *workArea_, kAreaCaptions, [this](int32_t n, TKxStoreBank& bank, std::string head) {
      const uint32_t free = BankFree(n);
      const int64_t used = bank.UsedClusters();
      // Free clusters as a percentage of the used ones: 250 free and 1000 used give 25. A bank
      // with no used clusters is shown as 100%, which also avoids dividing by zero. The percent
      // sign is appended separately, so it never enters the format string.
      const std::string share =
          used == 0 ? std::string("100%") : Format("%f", {double(free) / double(used) * 100.0}) + "%";
      return Format("%s %6s(%d) ", {head, share, free});
    });
    Add(lines, 0, "");
  }

  std::string s = Format("%s версия=%d"_cp, {"Архив рабочей области"_cp, (long long)archive_->ArchiveVersion()});
  if (!archive_->Intact()) s += kBroken;
  Add(lines, 0, s);
  // The archive has the same four blocks as the work area and uses the same captions, but its
  // object banks show no free share, as BankFree reads the work area's map.
  ReportStorage(lines, 4, *archive_, kAreaCaptions, [](int32_t, TKxStoreBank&, std::string head) { return head; });
  Add(lines, 0, "");

  Add(lines, 0, std::string("Контрольные точки"_cp));
  ReportPoints(lines, *rollBack_);
  if (reserve_) {
    Add(lines, 0, "");
    Add(lines, 0, std::string("Резервные контрольные точки"_cp));
    ReportPoints(lines, *reserve_);
  } else {
    Add(lines, 0, std::string("Резервные контрольные точки не заданы."_cp));
  }
  for (int i = 0; i < 3; ++i) Add(lines, 0, "");
  // Explains the mark that ReportBlock puts on modified blocks and banks.
  Add(lines, 0, std::string("m* - наличие модификаций"_cp));
  Add(lines, 0, "");
}

}  // namespace kx
