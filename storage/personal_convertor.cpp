/*
 * Copies the old journal's records, then the objects and lists of the old data file, into an
 * emptied bank store, closes it and, on request, deletes the sources. ConvertPersonalToKxS drives
 * the run: the checks that can end it early come before the bank folders are emptied, the helpers
 * do the copying, and a failure while filling the store removes that store again.
 */
#include "storage/personal_convertor.h"

#include <memory>

#include "foundation/errors.h"
#include "foundation/file_services.h"
#include "foundation/format.h"
#include "foundation/sys_log.h"
#include "storage/personal_service.h"
#include "storage/standart_store.h"
#include "storage/unitary_journal.h"
#include "storage/unitary_store.h"

namespace kx {

namespace {

void ConvertorLog(std::string_view text) { TSysLog::WriteTo(kConvertorLogChannel, text); }
void ConvertorLogFmt(std::string_view fmt, std::initializer_list<TFormatArg> args) {
  TSysLog::WriteFmtTo(kConvertorLogChannel, fmt, args);
}

std::string KxsFolder() { return JoinPath(GetStartDir(), "kxs"); }

// A file already gone counts as deleted, so FinishDeletion can be repeated after being cut short;
// an old file that cannot be deleted raises before the mark is reached, which leaves it for the
// next run.
void DeleteOldFile(const std::string& name) {
  if (FileExists(name) && !DeleteFile(name)) RaiseKxErrorFmt("Не удалось удалить файл %s"_cp, {name});
}

// Deletes the old files, then the completion mark that allowed it.
void FinishDeletion(const std::string& journalName, const std::string& dataName, const std::string& mark) {
  DeleteOldFile(journalName);
  DeleteOldFile(dataName);
  DeleteOldFile(mark);
}

TKxSParams BankParams(const TObjServParams& params) {
  TKxSParams p;
  p.WorkPath = params.WorkPath;
  p.RollBackPath = params.RollbackPath;
  p.FullJournalPath = params.SecondRollbackPath;
  p.PointsLimit = params.PointsLimit;
  p.PointsLimit2 = params.SecondPointsLimit;
  p.ClusterSize = params.ClusterSize;
  p.ClustersByBank = params.ClustersPerBank;
  p.RollBackPointFrequency = params.RollbackPointFrequency;
  // These three paths replace the ones copied above, so the store that is emptied and the one that
  // is filled both lie under the kxs folder whatever the parameters say.
  const std::string kxs = KxsFolder();
  p.WorkPath = JoinPath(kxs, "WorkArea");
  p.RollBackPath = JoinPath(kxs, "RollBack");
  p.FullJournalPath = JoinPath(kxs, "RollBack2");
  return p;
}

void CopyTransactions(TUnitaryTransactStore& journal, TStandartKxStore& store) {
  uint32_t id = 0;
  // NextRecord moves id on to the record it found, starting from 0, so gaps in the numbering need
  // no handling here.
  while (journal.NextRecord(id)) {
    store.TransWrite(id, journal.CurrentRecord(), false);
    if (id % 1000 == 0) ConvertorLogFmt("%s: %d", {"транзакции"_cp, id});
  }
}

// Copies every identifier of one kind, from the first to the one before `next`.
void CopyKind(TUnitaryStore& data, TStandartKxStore& store, bool objects, uint32_t next) {
  // Example: if the index of `next` is 4, the indexes 1 to 3 are copied; if it is 1, nothing is.
  const uint32_t count = IDToIndex(next) - 1;
  for (uint32_t index = 1; index <= count; ++index) {
    const uint32_t id = IndexToID(objects, index);
    TObjectPtr o = data.ReadObject(id);
    if (!o) {
      ConvertorLogFmt(objects ? "Внимание объект с IDO=%d отсутствует в базе! Пропущен."_cp
                     : "Внимание список с IDL=%d отсутствует в базе! Пропущен."_cp,
             {id});
      continue;
    }
    store.ObjWrite(id, o.get());
    if (id % 1000 == 0) ConvertorLogFmt("%s: %d", {objects ? "объекты"_cp : "списки"_cp, id});
  }
}

}  // namespace

// Must name the same file as DataPath in TPersonalObjectService::Start, and
// PersonalJournalFileName the same as JournalPath, or the conversion would miss the store the
// service was using.
std::string PersonalDataFileName() { return JoinPath(TPersonalObjectService::SdbFolder(), "SDataStore") + ".kxb"; }

std::string PersonalJournalFileName(const TObjServParams& params) {
  return params.TransactionsFile.empty() ? JoinPath(TPersonalObjectService::SdbFolder(), "STransactStore") + ".kxt"
                                         : ExpandFromStartDir(params.TransactionsFile);
}

void ConvertPersonalToKxS(const TObjServParams& params, uint32_t flags, platform::IClock* clock) {
  platform::IClock& c = clock ? *clock : platform::Clock();
  const uint64_t started = c.TickMs();
  const std::string journalName = PersonalJournalFileName(params), dataName = PersonalDataFileName();
  const std::string mark = ConversionMarkFileName();
  if (FileExists(mark)) {
    // An earlier conversion completed the bank store and was deleting the old files when it ended: what
    // is left of them may be a part (the data without its journal) and must not be converted again.
    ConvertorLog("Перенос данных был завершен ранее: удаляются оставшиеся старые файлы"_cp);
    FinishDeletion(journalName, dataName, mark);
    return;
  }
  const bool hasJournal = FileExists(journalName), hasData = FileExists(dataName);
  // Leaving here, before DeleteFiles, keeps an already converted bank store intact when the
  // conversion is run again after its old files were deleted.
  if (!hasJournal && !hasData) return;

  std::unique_ptr<TUnitaryTransactStore> journal;
  std::unique_ptr<TUnitaryStore> data;
  // Opened before the bank folders are emptied: an exception from opening an old file leaves those
  // folders as they were.
  if (hasJournal) journal = std::make_unique<TUnitaryTransactStore>(journalName);
  if (hasData) data = std::make_unique<TUnitaryStore>(dataName);

  const TKxSParams bankParams = BankParams(params);
  {
    // In a block of its own, so this instance is gone before the store to be filled is created on
    // the same folders.
    TStandartKxStore old(bankParams, clock);
    old.DeleteFiles();
  }
  auto store = std::make_unique<TStandartKxStore>(bankParams, clock);
  try {
    store->Open();
    store->Start();
    if (journal) {
      if (flags & kConvertSkipTransactions) {
        ConvertorLog("Перенос транзакций пропускается (так задано параметрически)"_cp);
      } else {
        ConvertorLog("ТРАНЗАКЦИИ..."_cp);
        const uint64_t t = c.TickMs();
        CopyTransactions(*journal, *store);
        ConvertorLogFmt("Перенос транзакций занял %d мсек"_cp, {(unsigned long long)(c.TickMs() - t)});
      }
    }
    if (data) {
      ConvertorLog("ДАННЫХ..."_cp);
      const uint64_t t = c.TickMs();
      CopyKind(*data, *store, true, data->NextIDO);
      CopyKind(*data, *store, false, data->NextIDL);
      store->SetDBVersion(data->DBVersion);
      store->CarryNextIDs(data->NextIDO, data->NextIDL);
      ConvertorLogFmt("Перенос данных занял %d мсек"_cp, {(unsigned long long)(c.TickMs() - t)});
      ConvertorLogFmt("Общее время переноса %d мсек"_cp, {(unsigned long long)(c.TickMs() - started)});
    }
    ConvertorLog("ОК..."_cp);
    // Inside the try, so a store that fails to stop or close is treated as half-made and removed,
    // and the old files stay.
    store->Stop();
    store->Close();
  } catch (const std::exception& e) {
    ConvertorLog(std::string("Перенос данных прерван: "_cp) + e.what());
    // A half-made bank store must not be started by the service: its folders go.
    try {
      // The failed store is let go before its folders are deleted. The inner catch keeps a cleanup
      // error from replacing the first one, which the throw below passes on.
      store.reset();
      TStandartKxStore(bankParams, clock).DeleteFiles();
    } catch (const std::exception& cleanup) {
      ConvertorLog(std::string("Не удалось удалить незавершенное хранилище: "_cp) + cleanup.what());
    }
    throw;
  }
  store.reset();
  journal.reset();
  data.reset();
  if (flags & kConvertDeleteOldFiles) {
    // The mark goes down before the first old file goes, so a run cut short between the two deletions
    // is finished by the next one instead of converting what is left.
    WriteWholeFile(mark, "");
    FinishDeletion(journalName, dataName, mark);
  }
}

std::string ConversionMarkFileName() { return JoinPath(KxsFolder(), "Converted.mrk"); }

}  // namespace kx
