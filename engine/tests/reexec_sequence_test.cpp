// The journal re-execution over the real services against a damaged or forged journal: a record
// numbered other than the one after the last (99 after 4, past the int32 range, the largest number)
// stops the replay at the last sound record, the rest is set aside and the store starts with what it
// had, works on and starts again; sessions journaled in parts replay whole; a record of the
// re-execution journal cut short or with a forged length is named with its file and place, and the
// start after that one goes on without it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/reexec_transactions.h"
#include "engine/tests/journal_records.h"
#include "engine/tests/view_actions.h"
#include "engine/tests/view_session.h"
#include "foundation/tests/log_capture.h"
#include "objmodel/obj_journal.h"
#include "platform/byte_order.h"
#include "platform/codepage.h"
#include "storage/unitary_files.h"
#include "storage/unitary_journal.h"

namespace kx::testing {
namespace {

namespace fs = std::filesystem;

// The captured log lines are UTF-8.
::testing::AssertionResult HasLineWith(const TLogCapture& log, const std::string& text) {
  std::string all;
  for (const std::string& line : log.Get()) {
    if (line.find(text) != std::string::npos) return ::testing::AssertionSuccess();
    all += line + "\n";
  }
  return ::testing::AssertionFailure() << "no line with \"" << text << "\" in:\n" << all;
}

class ReexecSequence : public ::testing::TestWithParam<TServiceKind> {
 protected:
  TempFolder tmp;
  TViewDeclaration declaration;
  TStartup startup;
  TLogCapture log;

  ReexecSequence() {
    RegisterEngineLibrary(startup);
    view_actions::RegisterViewActions();
  }

  // An engine over the store in the named subfolder (the personal service's is the working folder),
  // with the engine's journal re-execution as its replayer; not started.
  std::unique_ptr<TTransactionEngine> Open(const std::string& name) {
    fs::create_directories(tmp.Path() / name);
    const std::string folder = platform::Utf8ToCp1251((tmp.Path() / name).string());
    platform::SetWorkingFolder(folder);
    auto engine = MakeViewEngine(GetParam(), folder, *declaration.Decl);
    engine->SetJournalReplayer(MakeJournalReplayer());
    return engine;
  }
  std::unique_ptr<TTransactionEngine> StartNew(const std::string& name, uint32_t sessions) {
    auto engine = Open(name);
    EXPECT_TRUE(engine->Start(false, true, true, false));
    for (uint32_t k = 1; k <= sessions; ++k) view_actions::RunCrashSession(*engine, declaration, k);
    return engine;
  }
  // Copies of journal records of the engine's store.
  static TObjectPtr JournalRecord(TTransactionEngine& engine, uint32_t id) {
    std::unique_ptr<TJournalCursor> cursor = engine.ObjService->OpenJournalCursor();
    TObjectPtr owned(cursor->LoadTransaction(id));
    const TCell* record = owned ? owned.get() : cursor->CurrentRecord();
    if (!record) ADD_FAILURE() << "no record " << id;
    return TObjectPtr(record ? CompactObjectCopy(record) : nullptr);
  }
};

TEST_P(ReexecSequence, ARecordOutOfSequenceStopsTheReplayAndTheStoreStartsWithWhatItHad) {
  // The sessions 4 and 5 as a store journals them.
  auto source = StartNew("source", 5);
  const TObjectPtr fourth = JournalRecord(*source, 4), fifth = JournalRecord(*source, 5);
  CloseViewEngine(source);

  // The bank store's journal keeps its numbers in 31 bits (its stamps mark an open bank with -1): there
  // a number past that range is damage its start meets before any replay, so it takes the small one.
  std::vector<uint32_t> forgedIds{99u};
  if (GetParam() == TServiceKind::Personal) forgedIds = {99u, 0x80000002u, 0xFFFFFFFFu};
  for (const uint32_t forged : forgedIds) {
    SCOPED_TRACE(forged);
    const std::string name = "forged" + std::to_string(forged);
    // Three sessions applied; the journal then holds session 4 and session 5 numbered `forged`, which
    // the data has not caught up with: the next start replays them.
    auto engine = StartNew(name, 3);
    WriteJournalRecord(*engine->ObjService, 4, fourth.get());
    WriteJournalRecord(*engine->ObjService, forged, fifth.get());
    CloseViewEngine(engine);

    engine = Open(name);
    ASSERT_TRUE(engine->Start(false, true, true, false)) << "the store starts with what it had";
    EXPECT_EQ(engine->ObjService->GetLastTransactionID(), 4u) << "the sound record before is replayed";
    EXPECT_TRUE(HasLineWith(log, "omReexecTransactions: Запись журнала переисполнения с ID=" + std::to_string(forged) +
                                     " вместо ожидаемой ID=5"));
    // The rest of the source is kept aside, out of the way of later starts.
    if (GetParam() == TServiceKind::Personal)
      EXPECT_TRUE(fs::exists(tmp.Path() / name / "sdb/Reexec/STransactStore.kxt_1"));
    else
      EXPECT_FALSE(fs::is_empty(tmp.Path() / name / "kxs/RollBack.aside"));
    // The store works on from there and starts again with it.
    view_actions::RunCrashSession(*engine, declaration, 5);
    EXPECT_EQ(engine->ObjService->GetLastTransactionID(), 5u);
    CloseViewEngine(engine);
    engine = Open(name);
    ASSERT_TRUE(engine->Start(false, true, true, false));
    EXPECT_EQ(engine->ObjService->GetLastTransactionID(), 5u);
    EXPECT_FALSE(engine->ObjService->IsReexecPending());
    view_actions::RunCrashSession(*engine, declaration, 6);
    EXPECT_EQ(engine->ObjService->GetLastTransactionID(), 6u);
    CloseViewEngine(engine);
  }
}

INSTANTIATE_TEST_SUITE_P(Services, ReexecSequence, ::testing::Values(TServiceKind::Personal, TServiceKind::Enterprise),
                         [](const auto& info) { return std::string(ServiceKindName(info.param)); });

// Sessions journaled in parts replay whole: the journal holds sessions 4 and 5 as chains of parts that
// the data has not caught up with; the start reads each chain to its last part and runs it as one
// session, so the store reaches session 5 with the source's last id and goes on from there.
TEST_P(ReexecSequence, ChainsOfPartsReplayAsOneSessionEach) {
  auto source = Open("source");
  source->JournalPartLimit = 600;  // a few of the model's actions a part
  ASSERT_TRUE(source->Start(false, true, true, false));
  for (uint32_t k = 1; k <= 5; ++k) view_actions::RunCrashSession(*source, declaration, k);
  const int32_t lastId = source->GetLastId();
  std::vector<TObjectPtr> parts;
  for (TObjectPtr& record : ServiceJournalRecords(*source->ObjService)) {
    const uint32_t id = DecodeFixed32(GetObjectHeaderData(record.get()));
    if (id >= 4) parts.push_back(std::move(record));
  }
  CloseViewEngine(source);
  ASSERT_GT(parts.size(), 2u) << "sessions 4 and 5 in parts";

  auto engine = StartNew("store", 3);
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool continued = JournalPartMark(parts[i].get(), GetCellSize(parts[i].get())).Continued();
    WriteJournalRecord(*engine->ObjService, DecodeFixed32(GetObjectHeaderData(parts[i].get())), parts[i].get(),
                       continued ? TJournalFlush::NoFlush : TJournalFlush::Flush);
  }
  CloseViewEngine(engine);

  engine = Open("store");
  ASSERT_TRUE(engine->Start(false, true, true, false));
  EXPECT_FALSE(engine->ObjService->IsReexecPending());
  EXPECT_EQ(engine->ObjService->GetLastTransactionID(), 5u);
  EXPECT_EQ(engine->GetLastId(), lastId);
  view_actions::RunCrashSession(*engine, declaration, 6);
  EXPECT_EQ(engine->ObjService->GetLastTransactionID(), 6u);
  CloseViewEngine(engine);
}

// The personal service's re-execution journal is a file of its own: a record in it cut short or with a
// forged length names the file and the record before it, the replay stops there (the start fails once,
// as at a failed record), and the next start goes on with the records before it applied.
class PersonalReexecDamage : public ReexecSequence {};

TEST_P(PersonalReexecDamage, AnUnreadableRecordIsNamedWithItsFileAndPlace) {
  auto source = StartNew("source", 6);
  std::vector<TObjectPtr> records;
  for (uint32_t id = 4; id <= 6; ++id) records.push_back(JournalRecord(*source, id));
  CloseViewEngine(source);
  auto engine = StartNew("store", 3);
  CloseViewEngine(engine);
  const fs::path reexec = tmp.Path() / "store/sdb/Reexec/STransactStore.kxt";
  {
    TUnitaryTransactStore journal(platform::Utf8ToCp1251(reexec.string()));
    for (uint32_t id = 4; id <= 6; ++id) journal.AppendTransaction(id, records[id - 4].get(), false);
  }
  // Record 5 announces more bytes than the file holds.
  {
    std::fstream f(reexec, std::ios::in | std::ios::out | std::ios::binary);
    unsigned char size[4] = {};
    f.seekg(kUnitaryHeaderSize);
    f.read(reinterpret_cast<char*>(size), 4);
    const int64_t fifthAt = kUnitaryHeaderSize + int64_t(size[0] | size[1] << 8 | size[2] << 16);
    f.seekp(fifthAt);
    const char huge[3] = {char(0xF0), char(0xFF), char(0xFF)};
    f.write(huge, 3);
    ASSERT_TRUE(f.good());
  }
  engine = Open("store");
  EXPECT_FALSE(engine->Start(false, true, true, false)) << "the replay stopped before the source's end";
  EXPECT_TRUE(HasLineWith(log, "STransactStore.kxt: запись после транзакции 4 не читается"));
  EXPECT_FALSE(HasLineWith(log, "omReexecTransactions: Stream read error"));
  CloseViewEngine(engine);
  engine = Open("store");
  ASSERT_TRUE(engine->Start(false, true, true, false));
  EXPECT_EQ(engine->ObjService->GetLastTransactionID(), 4u);
  view_actions::RunCrashSession(*engine, declaration, 5);
  EXPECT_EQ(engine->ObjService->GetLastTransactionID(), 5u);
  CloseViewEngine(engine);
}

INSTANTIATE_TEST_SUITE_P(Services, PersonalReexecDamage, ::testing::Values(TServiceKind::Personal),
                         [](const auto& info) { return std::string(ServiceKindName(info.param)); });

}  // namespace
}  // namespace kx::testing
