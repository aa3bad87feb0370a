// The data starter over the real personal service (and once the enterprise service) in a temporary
// working folder, with the test metadata constructor: ranged configuration keys, restart rules, the
// metadata of each mode and the auto-apply file, the designer's file, garbage cleaning, and the
// starter left stopped and restored after every failed start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/data_starter.h"
#include "engine/engine_actions.h"
#include "engine/engine_library.h"
#include "engine/tests/engine_equalities.h"
#include "engine/tests/test_actions.h"
#include "engine/transaction.h"
#include "foundation/config.h"
#include "foundation/file_services.h"
#include "foundation/obj_container.h"
#include "foundation/startup.h"
#include "foundation/sys_log.h"
#include "foundation/tests/log_capture.h"
#include "foundation/text.h"
#include "objmodel/decl_keeper.h"
#include "objmodel/declaration.h"
#include "objmodel/func_manager.h"
#include "objmodel/meta_files.h"
#include "objmodel/meta_obj.h"
#include "objmodel/tests/test_constructor.h"
#include "objmodel/tests/test_declaration.h"
#include "platform/byte_order.h"
#include "platform/codepage.h"
#include "platform/scope_exit.h"
#include "platform/tests/temp_folder.h"
#include "storage/enterprise_service.h"
#include "storage/unitary_journal.h"

namespace kx::testing {
namespace {

namespace fs = std::filesystem;

// Gives null when the starter has no constructor or one of another class, so a test that may meet
// that case asserts the pointer before using it.
TTestConstructor* MadeConstructor(TDataStarter& starter) { return dynamic_cast<TTestConstructor*>(starter.Constructor()); }

bool Called(TTestConstructor* constructor, const std::string& call) {
  return std::find(constructor->Calls.begin(), constructor->Calls.end(), call) != constructor->Calls.end();
}

// An empty result means the start succeeded. The message is converted to UTF-8 because the Russian
// texts it is compared with are UTF-8 literals in this source.
std::string ErrorOfStart(TDataStarter& starter, uint8_t mode, uint8_t submode, uint8_t flags) {
  try {
    starter.Start(mode, submode, flags);
  } catch (const std::exception& e) {
    return ToUtf8(e.what());
  }
  return "";
}

// Members are destroyed in reverse order, so the starter goes first and the temporary folder last,
// after everything that may hold files in it. The function manager and the constructor factory
// outlive a single test, so the constructor sets them up and the destructor clears them, after
// stopping a starter still running on them.
struct StarterFixture : ::testing::Test {
  TempFolder tmp;
  TStartup startup;
  TLogCapture log;
  std::unique_ptr<TScopedConfig> config;
  TDataStarter starter;

  StarterFixture() {
    RegisterEngineLibrary(startup);
    TFuncManager::Instance().RegisterStandardClasses();
    TFuncManager::Instance().BindClass(kFuncKindOutgoing, TOutFunc_AtomEqual::StaticClass());
    TFuncManager::Instance().BindClass(kFuncKindOutgoing, TOutFunc_ListEqual::StaticClass());
    SetMetaConstructorFactory([]() -> TOMMetaConstructor* { return new TTestConstructor(); });
    Configure("");
  }
  ~StarterFixture() override {
    if (starter.IsStarted()) starter.Stop();
    SetMetaConstructorFactory(nullptr);
    TFuncManager::Instance().Clear();
  }

  // The configuration: the personal service unless the text says otherwise, then the text.
  void Configure(const std::string& text, bool personal = true) {
    // The old configuration is released before the new one is made; with the assignment alone,
    // make_unique would build the new object while the old one still existed. The stream is a
    // temporary that closes at the end of its statement, so the file is complete when the
    // configuration is created.
    config.reset();
    std::ofstream(tmp.Path() / "config.ini", std::ios::binary)
        << (personal ? "[object_service]\r\nPersonal=1\r\n" : "[SESSION]\r\nSES_CATABLESIZE=20000\r\n") << text;
    config = std::make_unique<TScopedConfig>();
  }
  std::string MetaFile(std::string_view name) const { return tmp.File("meta/" + std::string(name)); }
  // A metadata file holding the test declaration under the UID.
  void WriteMetaFile(std::string_view name, const std::string& uid) {
    fs::create_directories(tmp.Path() / "meta");
    TTestDeclaration td;
    td.Decl->MetaUID = uid;
    td.Decl->TaskUID = "task";
    TFileMetaDeclKeeper::SaveDeclarationToFile(*td.Decl, MetaFile(name));
  }
  // A base holding the metadata UID: a designer start applies the local file to the new base.
  void SeedBase(const std::string& uid) {
    // Leaves the starter stopped but remembering local mode, designer submode and flags 3, which a
    // later test checks after a failed start. The base is made by whichever service the current
    // configuration selects, so Configure has to come first. This start also adds its own lines to
    // the log.
    WriteMetaFile(kMetaLocalFile, uid);
    starter.Start(kStarterModeLocal, kDesignerSubmode, 3);
    ASSERT_EQ(GetTransactionEngine()->GetMetaVersion(), uid);
    starter.Stop();
  }
  // Needs a running starter: the engine pointer is null once the starter has stopped.
  uint32_t LastTransaction() { return GetTransactionEngine()->ObjService->GetLastTransactionID(); }
  // The log is not cleared between starts, so the expected numbers are totals for the whole test,
  // the seeding start included.
  int Lines(const std::string& text) { return CountLines(log.Get(), text); }
};

// Both bounds belong to the range: for SES_SESSIONCOUNT 5 and 200 pass, 4 and 201 fail. The other
// rows go one step outside a bound, such as 1073741824 + 1 for CH_SIZE. No service is started;
// building the parameters is enough to check the keys.
TEST_F(StarterFixture, RangedKeysRefuseValuesOutsideTheirRange) {
  struct TCase {
    std::string Text;
    std::string Error;  // empty: accepted
  } cases[] = {
      {"[SESSION]\r\nSES_SESSIONCOUNT=4\r\n", "Error SES_SESSIONCOUNT. Value must be  5..200"},
      {"[SESSION]\r\nSES_SESSIONCOUNT=5\r\n", ""},
      {"[SESSION]\r\nSES_SESSIONCOUNT=200\r\n", ""},
      {"[SESSION]\r\nSES_SESSIONCOUNT=201\r\n", "Error SES_SESSIONCOUNT. Value must be  5..200"},
      {"[SESSION]\r\nWAIT_GETOBJECT=99\r\n", "Error WAIT_GETOBJECT. Value must be  100..100000"},
      {"[SESSION]\r\nWAIT_CLOSETS=0\r\n", "Error WAIT_CLOSETS. Value must be  1..600000"},
      {"[CACHE]\r\nCH_SIZE=1073741825\r\n", "Error CH_SIZE. Value must be  1..1073741824"},
      {"[CACHE]\r\nCH_STATICOBJMAXSIZE=10485761\r\n", "Error CH_STATICOBJMAXSIZE. Value must be  1..10485760"},
      {"[SESSION]\r\nSES_CATABLESIZE=1048576\r\n", "Error SES_CATABLESIZE. Value must be  1..1048575"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    Configure(c.Text);
    std::string error;
    try {
      TDataStarter::MakeServiceParams();
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.Error);
  }
}

TEST_F(StarterFixture, ServiceParametersComeFromTheConfigurationInOrder) {
  Configure("[SESSION]\r\nSES_SESSIONCOUNT=5\r\nWAIT_OPENSESSION=150\r\n[standart_store]\r\npointslimit=7\r\n"
            "rollback2path=R2\r\nnotarc=yes\r\n[object_service]\r\nCellTryPause=55\r\nCanMultiCut=1\r\n");
  // The configuration names seven of the fields checked here; the others must come out as
  // defaults, such as 1000 for the object load wait. The rollback path is compared by its last
  // part only, so its folder is left open.
  const std::unique_ptr<TObjServParams> p = TDataStarter::MakeServiceParams();
  EXPECT_EQ(p->StateCount, 5);
  EXPECT_EQ(p->StateOpenWait, 150);
  EXPECT_EQ(p->ObjectLoadWait, 1000);
  EXPECT_EQ(p->TempStateCloseWait, 10000);
  EXPECT_EQ(p->CacheSize, 52428800);
  EXPECT_EQ(p->LargestCachedObject, 32768);
  EXPECT_EQ(p->CellTableSize, 1048575);
  EXPECT_EQ(p->PointsLimit, 7);
  EXPECT_EQ(p->SecondPointsLimit, 100);
  EXPECT_EQ(ExtractFileName(p->SecondRollbackPath), "R2");
  EXPECT_EQ(p->NoArchiving, 1);
  EXPECT_EQ(p->ReadOnly, 0);
  EXPECT_EQ(p->ObjectRetryPause, 55);
  EXPECT_EQ(p->ObjectRetryCount, 3);
  EXPECT_EQ(p->StateOpenTries, 3);
  EXPECT_EQ(p->MultiCutAllowed, 1);
  EXPECT_EQ(p->ClearTransactions, 0);
}

// Start has to undo its own changes when it fails: mode, submode and flags return to those of the
// last start, and neither an engine nor a constructor stays reachable through the global getters.
TEST_F(StarterFixture, AnOutOfRangeKeyLeavesTheStarterStoppedWithItsModeRestored) {
  SeedBase("{M1}");  // the last start was mode 2
  Configure("[SESSION]\r\nSES_SESSIONCOUNT=4\r\n");
  EXPECT_EQ(ErrorOfStart(starter, kStarterModeServer, 0, 0), "Error SES_SESSIONCOUNT. Value must be  5..200");
  EXPECT_FALSE(starter.IsStarted());
  EXPECT_EQ(starter.Mode, kStarterModeLocal);
  EXPECT_EQ(starter.Submode, kDesignerSubmode);
  EXPECT_EQ(starter.StartFlags, 3);
  EXPECT_EQ(GetTransactionEngine(), nullptr);
  EXPECT_EQ(GetMetaConstructor(), nullptr);
}

// The configuration must be checked before the first folder is made. Otherwise a refused start
// would leave an empty base or metadata folder behind, and the next start would no longer find a
// fresh one.
TEST_F(StarterFixture, NothingIsWrittenWhenTheConfigurationIsRefused) {
  Configure("[CACHE]\r\nCH_SIZE=0\r\n");
  EXPECT_EQ(ErrorOfStart(starter, kStarterModeLocal, kDesignerSubmode, 3), "Error CH_SIZE. Value must be  1..1073741824");
  EXPECT_FALSE(fs::exists(tmp.Path() / "sdb"));
  EXPECT_FALSE(fs::exists(tmp.Path() / "kxs"));
  EXPECT_FALSE(fs::exists(tmp.Path() / "meta"));
}

// Restart compares the mode and the flags with those of the running start and ignores the submode.
// The engine's identity serves as the witness: it stays the same while the engine is kept and
// differs after a real restart.
TEST_F(StarterFixture, RestartStartsAgainOnlyForAnotherModeOrOtherFlags) {
  SeedBase("{M1}");
  starter.Restart(kStarterModeLocal, 3, 2);
  const std::string first = GetTransactionEngine()->Identity;
  starter.Restart(kStarterModeLocal, 3, 2);
  EXPECT_EQ(GetTransactionEngine()->Identity, first) << "the same mode and flags start once";
  starter.Restart(kStarterModeLocal, 1, 2);
  EXPECT_EQ(GetTransactionEngine()->Identity, first) << "a new submode alone does not restart";
  starter.Restart(kStarterModeLocal, 3, 3);
  EXPECT_NE(GetTransactionEngine()->Identity, first) << "other flags restart";
  EXPECT_TRUE(starter.IsStarted());
  EXPECT_EQ(starter.StartedParts, kStartedService | kStartedMetadata);
}

// The refusal has to come before the starter touches its fields or the engine: the mode stays
// local although server was asked for, and the same engine object still serves a read.
TEST_F(StarterFixture, AStartOnAStartedStarterIsRefusedAndTheRunningOneKept) {
  SeedBase("{M1}");
  starter.Start(kStarterModeLocal, 3, 2);
  TTransactionEngine* engine = GetTransactionEngine();
  const std::string identity = engine->Identity;
  EXPECT_EQ(ErrorOfStart(starter, kStarterModeServer, 0, 0), "попытка повторного старта");
  ASSERT_EQ(GetTransactionEngine(), engine);
  EXPECT_EQ(engine->Identity, identity);
  EXPECT_TRUE(starter.IsStarted());
  EXPECT_EQ(starter.Mode, kStarterModeLocal);
  EXPECT_TRUE(engine->ObjService->Started());
  engine->BeginRead(0);  // still usable
  engine->EndRead();
}

TEST_F(StarterFixture, StopWhenStoppedIsRefused) {
  try {
    starter.Stop();
    // Reached only if Stop returns normally, so a missing exception fails the test as well.
    ADD_FAILURE() << "stopped twice";
  } catch (const EKxException& e) {
    EXPECT_EQ(std::string(e.what()), "not isStarted");
  }
}

// A missing and a damaged client file give the same error, and neither failure prevents a later
// start once a good file is there. A client gets a constructor and an engine, but the engine's
// object service stays stopped, so only the metadata part counts as started and no base folder
// appears.
TEST_F(StarterFixture, AClientNeedsItsMetadataFile) {
  EXPECT_EQ(ErrorOfStart(starter, kStarterModeClient, 0, 2), "клиент не получил метаданных");
  EXPECT_FALSE(starter.IsStarted());
  EXPECT_EQ(GetTransactionEngine(), nullptr);

  fs::create_directories(tmp.Path() / "meta");
  std::ofstream(tmp.Path() / "meta" / "MetaClient.xml", std::ios::binary) << "damaged";
  EXPECT_EQ(ErrorOfStart(starter, kStarterModeClient, 0, 2), "клиент не получил метаданных");
  EXPECT_FALSE(starter.IsStarted());

  WriteMetaFile(kMetaClientFile, "{C1}");
  EXPECT_EQ(starter.GetClientMetaVersion(), "{C1}");
  starter.Start(kStarterModeClient, 0, 2);
  TTestConstructor* constructor = MadeConstructor(starter);
  ASSERT_NE(constructor, nullptr);
  ASSERT_NE(constructor->GetMetaRef(), nullptr);
  EXPECT_EQ(constructor->GetMetaRef()->GetDeclaration()->MetaUID, "{C1}");
  ASSERT_NE(GetTransactionEngine(), nullptr);
  EXPECT_FALSE(GetTransactionEngine()->ObjService->Started()) << "a client keeps no data";
  EXPECT_EQ(starter.StartedParts, kStartedMetadata);
  EXPECT_FALSE(fs::exists(tmp.Path() / "sdb"));
}

TEST_F(StarterFixture, AfterAClientStartALocalRestartHasAnEngine) {
  WriteMetaFile(kMetaClientFile, "{C1}");
  WriteMetaFile(kMetaLocalFile, "{L1}");
  // The client start leaves an engine whose service never ran. The restart must replace it with
  // one that keeps data, and must take the metadata from the local file instead of the client's.
  starter.Start(kStarterModeClient, 0, 2);
  starter.Restart(kStarterModeLocal, kDesignerSubmode, 3);
  ASSERT_NE(GetTransactionEngine(), nullptr);
  EXPECT_TRUE(GetTransactionEngine()->ObjService->Started());
  EXPECT_EQ(GetTransactionEngine()->GetMetaVersion(), "{L1}");
}

// A server takes its metadata from the base, so it cannot start on an empty one; the designer
// start in SeedBase supplies it. Starting then also writes the client's copy into the update
// folder, under the same UID as the base.
TEST_F(StarterFixture, AServerNeedsStoredMetadataAndWritesTheClientFile) {
  EXPECT_EQ(ErrorOfStart(starter, kStarterModeServer, 0, 0), "В базе данных отсутствую метаданные");
  EXPECT_FALSE(starter.IsStarted());
  EXPECT_EQ(GetTransactionEngine(), nullptr);

  SeedBase("{M1}");
  starter.Start(kStarterModeServer, 0, 0);
  EXPECT_EQ(GetTransactionEngine()->GetMetaVersion(), "{M1}");
  const std::string clientFile = tmp.File("Client/Update/meta/MetaClient.xml");
  // Paths built by the program are in code page 1251, while the file system call is given UTF-8,
  // hence the conversion.
  ASSERT_TRUE(fs::exists(platform::Cp1251ToUtf8(clientFile)));
  EXPECT_EQ(TFileMetaDeclKeeper(clientFile).GetStoredUID(), "{M1}");
  EXPECT_TRUE(Called(MadeConstructor(starter), "attach"));
  EXPECT_TRUE(Called(MadeConstructor(starter), "plugins create"));
}

// The UID alone decides whether the file is applied. With {M1} in both places it is skipped; {M2}
// adds exactly one transaction; the third start finds {M2} in the base and skips it again, which
// makes two skip lines in all.
TEST_F(StarterFixture, TheAutoApplyFileIsSkippedForTheSameVersionAndAppliedOnceForAnother) {
  SeedBase("{M1}");
  WriteMetaFile(kMetaAutoFile, "{M1}");
  starter.Start(kStarterModeServer, 0, 0);
  EXPECT_EQ(Lines("DataStarter: Файл автоприменения содержит ту же версию метаданных... пропускается"), 1);
  const uint32_t before = LastTransaction();
  starter.Stop();

  WriteMetaFile(kMetaAutoFile, "{M2}");
  starter.Start(kStarterModeServer, 0, 0);
  EXPECT_EQ(GetTransactionEngine()->GetMetaVersion(), "{M2}");
  EXPECT_EQ(LastTransaction(), before + 1) << "one journaled transaction";
  EXPECT_EQ(Lines("DataStarter: Метаданные загружены из файла \"" + ToUtf8(AutoMetaFile()) + "\""), 1);
  starter.Stop();

  starter.Start(kStarterModeServer, 0, 0);  // now the base has it: skipped
  EXPECT_EQ(LastTransaction(), before + 1);
  EXPECT_EQ(Lines("DataStarter: Файл автоприменения содержит ту же версию метаданных... пропускается"), 2);
}

// This file is optional, so damage in it costs a log line and not the start; the base keeps its
// own version. The line is matched by its beginning because the rest of it may vary.
TEST_F(StarterFixture, ADamagedAutoApplyFileIsNotAppliedAndTheStartGoesOn) {
  SeedBase("{M1}");
  std::ofstream(tmp.Path() / "meta" / "MetaAuto.xml", std::ios::binary) << "not a metadata container";
  starter.Start(kStarterModeServer, 0, 0);
  EXPECT_TRUE(starter.IsStarted());
  EXPECT_EQ(GetTransactionEngine()->GetMetaVersion(), "{M1}");
  int damaged = 0;
  for (const std::string& line : log.Get()) damaged += line.rfind("DataStarter: Файл автоприменения не загружен", 0) == 0;
  EXPECT_EQ(damaged, 1);
}

// With neither a file nor a base to read, the designer builds a standard declaration, saves it as
// the local file and applies it to the base. Engine and constructor must then point to the same
// declaration object, not to equal copies, so that both see the same changes.
TEST_F(StarterFixture, TheDesignerMakesANewDeclarationForAFreshFolder) {
  starter.Start(kStarterModeLocal, kDesignerSubmode, 3);
  EXPECT_TRUE(Called(MadeConstructor(starter), "standard declaration"));
  EXPECT_TRUE(Called(MadeConstructor(starter), "system entities"));
  EXPECT_TRUE(fs::exists(platform::Cp1251ToUtf8(MetaFile(kMetaLocalFile))));
  EXPECT_TRUE(GetTransactionEngine()->HasMetadata()) << "applied to the new base";
  EXPECT_EQ(GetTransactionEngine()->Flags, kFlagCheckMetaVersion);
  EXPECT_EQ(GetTransactionEngine()->GetDeclaration(), MadeConstructor(starter)->GetMetaRef()->GetDeclaration())
      << "the engine works on the constructor's metadata";
}

// A designer start without its metadata file (a first start, or a client folder of network mode) says so
// in one line: no exception is raised for it, so the log gets no exception report with its stack.
TEST_F(StarterFixture, AMissingDesignerFileIsOneLineAndNoExceptionReport) {
  InitExceptionHook();
  // Removes the hook however the test is left, so that later tests do not run with it.
  auto done = ScopeExit([] { DoneExceptionHook(); });
  starter.Start(kStarterModeLocal, kDesignerSubmode, 3);
  EXPECT_EQ(Lines("DataStarter: " + ToUtf8(kEmptyMetadata)), 1);
  EXPECT_EQ(Lines("Debug: \"" + ToUtf8(kEmptyMetadata) + "\""), 0);
  EXPECT_TRUE(fs::exists(platform::Cp1251ToUtf8(MetaFile(kMetaLocalFile)))) << "the file is made";
}

// With its file lost, the designer rebuilds it from the base instead of inventing a new
// declaration. The transaction number is read after that start, so the last comparison shows that
// one more start, now with file and base agreeing, adds nothing.
TEST_F(StarterFixture, TheDesignerMakesItsLostFileFromTheBaseAndAppliesNothingTwice) {
  SeedBase("{M7}");
  fs::remove(platform::Cp1251ToUtf8(MetaFile(kMetaLocalFile)));
  starter.Start(kStarterModeLocal, kDesignerSubmode, 3);
  const uint32_t applied = LastTransaction();
  EXPECT_EQ(TFileMetaDeclKeeper(MetaFile(kMetaLocalFile)).GetStoredUID(), "{M7}");
  EXPECT_EQ(GetTransactionEngine()->GetMetaVersion(), "{M7}");
  EXPECT_FALSE(Called(MadeConstructor(starter), "standard declaration"));
  EXPECT_EQ(Lines("DataStarter: Метаданные: модификация-0 изменены-"), 2) << "a line at each designer start";
  starter.Stop();
  starter.Start(kStarterModeLocal, kDesignerSubmode, 3);
  EXPECT_EQ(LastTransaction(), applied) << "the same metadata is not applied again";
}

TEST_F(StarterFixture, ADamagedDesignerFileIsMadeAgainFromTheBase) {
  SeedBase("{M7}");
  // The number can be read only while an engine runs, so a short start without the designer
  // submode fetches it before the file is damaged. The same number after the designer start shows
  // that the file was rebuilt from the base and not applied back to it.
  const uint32_t before = [&] {
    starter.Start(kStarterModeLocal, 3, 2);
    const uint32_t last = LastTransaction();
    starter.Stop();
    return last;
  }();
  std::ofstream(tmp.Path() / "meta" / "MetaLocal.xml", std::ios::binary | std::ios::trunc) << "damaged";
  starter.Start(kStarterModeLocal, kDesignerSubmode, 3);
  EXPECT_EQ(TFileMetaDeclKeeper(MetaFile(kMetaLocalFile)).GetStoredUID(), "{M7}");
  EXPECT_EQ(GetTransactionEngine()->GetMetaVersion(), "{M7}");
  EXPECT_EQ(LastTransaction(), before) << "nothing applied to the base";
}

// Journal records as the engine writes them: one per entry, numbered from `first` (the transaction after
// the journal's last), each creating an object of the type under the identifier, its action ids following
// `firstActionId`; each with its transaction number.
std::vector<std::pair<uint32_t, TObjectPtr>> StarterReplayRecords(uint32_t first, int32_t firstActionId,
                                                                 const std::vector<std::pair<int32_t, uint32_t>>& creations) {
  // Both numberings run without gaps, as a replay expects. With first 11 and firstActionId 51,
  // three creations give transactions 11, 12 and 13 with action ids 51, 52 and 53.
  std::vector<std::pair<uint32_t, TObjectPtr>> records;
  uint32_t id = first;
  int32_t actionId = firstActionId;
  for (const auto& [idt, ido] : creations) {
    auto record = TTransaction::CreateNew(actionId++, 45000.0);
    TActionCreateNewObject create;
    create.IDT = idt;
    create.IDO = ido;
    record->AddAction(*record->List1, create, 0);
    // The transaction number goes into the record's own header and must be there before the
    // compact copy is taken, since the copy is what gets stored.
    EncodeFixed32(record->Point->GetRecordHeader() + kJournalStateVersionOffset, id);
    records.emplace_back(id++, TObjectPtr(CompactObjectCopy(record->Container())));  // a journal keeps records as one block
  }
  return records;
}

// A replay source of the personal service as its recovery leaves one ("sdb\Reexec") with those records.
void WriteStarterReplaySource(const TempFolder& folder, uint32_t first, int32_t firstActionId,
                              const std::vector<std::pair<int32_t, uint32_t>>& creations) {
  // The store object is local, so it is gone when the function returns, before a start opens the
  // same file.
  fs::create_directories(folder.Path() / "sdb" / "Reexec");
  TUnitaryTransactStore source(folder.File("sdb/Reexec/STransactStore.kxt"));
  for (const auto& [id, block] : StarterReplayRecords(first, firstActionId, creations))
    source.AppendTransaction(id, block.get(), false);
}

// The replay stops at the first record that fails and keeps what it applied before. If the last
// transaction is 5, record 6 is applied, 7 fails on its unknown type and 8 is never tried. Start
// reports only a general error; the numbers are found in the log alone. The transaction and action
// numbers must be read before Stop, while the engine exists.
TEST_F(StarterFixture, AReplayFailingOnARecordFailsTheStartNamingTheRecordAndKeepsItPending) {
  SeedBase("{M7}");
  starter.Start(kStarterModeLocal, kDesignerSubmode, 3);
  const uint32_t last = LastTransaction();
  const int32_t lastId = GetTransactionEngine()->GetLastId();
  const int32_t person = TTestDeclaration().Person->IDT;
  starter.Stop();
  // The middle record creates an object of a type the metadata does not have.
  WriteStarterReplaySource(tmp, last + 1, lastId + 1, {{person, 7001}, {9999, 7002}, {person, 7003}});
  const std::string stopped = "omReexecTransactions: Переисполнение остановлено на транзакции ID=" +
                              std::to_string(last + 2) + ", последняя транзакция источника ID=";
  EXPECT_EQ(ErrorOfStart(starter, kStarterModeLocal, kDesignerSubmode, 3), "не удалось запустить сервис... вылет");
  EXPECT_FALSE(starter.IsStarted());
  EXPECT_EQ(GetTransactionEngine(), nullptr);
  EXPECT_EQ(Lines("omReexecTransactions: Ошибка на транзакции ID=" + std::to_string(last + 1)), 1)
      << "the failure names the last record replayed";
  EXPECT_EQ(Lines(stopped + std::to_string(last + 3)), 1) << "and the record the replay stopped on";
  // The failed record is neither applied nor dropped: the next start replays it again and fails the same way.
  EXPECT_EQ(ErrorOfStart(starter, kStarterModeLocal, kDesignerSubmode, 3), "не удалось запустить сервис... вылет");
  EXPECT_FALSE(starter.IsStarted());
  // Here the text ends before the number of the source's last record, so both failed starts are
  // counted, whatever number follows.
  EXPECT_EQ(Lines(stopped), 2);
  EXPECT_EQ(Lines("omtStarterManager: Переисполнение с " + std::to_string(last + 2)), 1)
      << "the record applied before the failure is not replayed again";
}

// The records of a journal file by transaction id, as bytes; empty when the file is missing.
std::map<uint32_t, std::string> JournalRecords(const std::string& file) {
  // NextRecord moves to the following record and puts its number into id, which then serves as the
  // map key. The bytes are copied because the current record belongs to the journal, which is gone
  // when the function returns.
  std::map<uint32_t, std::string> records;
  if (!fs::exists(platform::Cp1251ToUtf8(file))) return records;
  TUnitaryTransactStore journal(file);
  for (uint32_t id = 0; journal.NextRecord(id);) {
    const PObject record = journal.CurrentRecord();
    records[id].assign(reinterpret_cast<const char*>(record), GetObjectTotalSize(record));
  }
  return records;
}

// A source that stopped is renamed with a number, so a second failure cannot overwrite the first.
// The file ending in _1 keeps all four records, even the one that was applied. The second start
// has just the failed record pending, so _2 holds that one alone, and the two records after it are
// still found in _1.
TEST_F(StarterFixture, TwoStoppedReplaysInARowKeepBothRetiredSourcesWhole) {
  SeedBase("{M7}");
  starter.Start(kStarterModeLocal, kDesignerSubmode, 3);
  const uint32_t last = LastTransaction();
  const int32_t lastId = GetTransactionEngine()->GetLastId();
  const int32_t person = TTestDeclaration().Person->IDT;
  starter.Stop();
  WriteStarterReplaySource(tmp, last + 1, lastId + 1, {{person, 7001}, {9999, 7002}, {person, 7003}, {person, 7004}});
  const std::string source = tmp.File("sdb/Reexec/STransactStore.kxt");
  const std::map<uint32_t, std::string> written = JournalRecords(source);
  ASSERT_EQ(written.size(), 4u);

  EXPECT_EQ(ErrorOfStart(starter, kStarterModeLocal, kDesignerSubmode, 3), "не удалось запустить сервис... вылет");
  const std::string first = source + "_1";
  EXPECT_EQ(JournalRecords(first), written) << "the stopped source is kept whole under a name of its own";
  EXPECT_EQ(Lines("omReexecTransactions: Источник переисполнения выведен из работы: " + ToUtf8(first)), 1);

  // The failed record is pending again; its replay fails the same way and is set aside beside the first.
  EXPECT_EQ(ErrorOfStart(starter, kStarterModeLocal, kDesignerSubmode, 3), "не удалось запустить сервис... вылет");
  const std::string second = source + "_2";
  const std::map<uint32_t, std::string> again = JournalRecords(second);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again.begin()->first, last + 2);
  EXPECT_EQ(Lines("omReexecTransactions: Источник переисполнения выведен из работы: " + ToUtf8(second)), 1);
  EXPECT_EQ(JournalRecords(first), written) << "the later retirement leaves the earlier one alone";
  EXPECT_FALSE(fs::exists(platform::Cp1251ToUtf8(source + "_"))) << "no replay finished";
  EXPECT_FALSE(starter.IsStarted());
}

// The enterprise store keeps a stopped replay's source in its hot point, pending: the work area stays at the
// last record applied, so the next start replays from the failed record, and no record is lost or run twice.
TEST_F(StarterFixture, AStoppedEnterpriseReplayKeepsItsSourcePendingInTheHotPoint) {
  Configure("", false);
  SeedBase("{E1}");
  starter.Start(kStarterModeLocal, kDesignerSubmode, 3);
  const uint32_t last = LastTransaction();
  const int32_t lastId = GetTransactionEngine()->GetLastId();
  const int32_t person = TTestDeclaration().Person->IDT;
  starter.Stop();
  // Journaled, not yet applied to the work area: what a crash after the journal's sync leaves.
  std::map<uint32_t, std::string> written;
  {
    // A separate service on the same configuration writes the journal behind the starter's back:
    // the records are journaled but not applied. It must be stopped and gone before the starter
    // opens the same base. The bytes are kept for comparison with what is pending at the end.
    TEnterpriseObjectService service(TDataStarter::MakeServiceParams());
    service.Start();
    for (const auto& [id, record] : StarterReplayRecords(last + 1, lastId + 1, {{person, 7001}, {9999, 7002}, {person, 7003}})) {
      WriteJournalRecord(service, id, record.get(), TJournalFlush::Flush);
      written[id].assign(reinterpret_cast<const char*>(record.get()), GetObjectTotalSize(record.get()));
    }
    service.Stop(TServiceStop::Plain);
  }
  const std::string kept = "omReexecTransactions: Источник переисполнения остаётся в работе, следующий запуск продолжит с ошибочной транзакции: ";
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    EXPECT_EQ(ErrorOfStart(starter, kStarterModeLocal, kDesignerSubmode, 3), "не удалось запустить сервис... вылет");
    EXPECT_FALSE(starter.IsStarted());
  }
  EXPECT_EQ(Lines("omtStarterManager: Переисполнение с " + std::to_string(last + 1)), 1);
  EXPECT_EQ(Lines("omtStarterManager: Переисполнение с " + std::to_string(last + 2)), 1)
      << "the second start begins at the failed record";
  // The folder's name is not known beforehand, so it is taken from the end of the log line.
  // Counting the full line twice then shows that both starts left the source in the same folder.
  std::string hotFolder;
  for (const std::string& line : log.Get())
    if (line.rfind(kept, 0) == 0) hotFolder = line.substr(kept.size());
  EXPECT_EQ(Lines(kept + hotFolder), 2);
  EXPECT_TRUE(fs::exists(fs::path(hotFolder) / "Info.ini")) << "the line names the hot point's folder";
  EXPECT_EQ(fs::path(hotFolder).parent_path(), tmp.Path() / "kxs" / "RollBack");

  // The source is whole: the failed record and every one after it are still pending, byte for byte.
  TEnterpriseObjectService service(TDataStarter::MakeServiceParams());
  service.Start();
  ASSERT_TRUE(service.IsReexecPending());
  EXPECT_EQ(service.GetReexecFirstID(), last + 2);
  EXPECT_EQ(service.GetReexecLastID(), last + 3);
  std::map<uint32_t, std::string> pending;
  while (service.NextReexecRecord()) {
    const PObject record = service.GetReexecRecord();
    pending[service.GetReexecRecordID()].assign(reinterpret_cast<const char*>(record), GetObjectTotalSize(record));
  }
  // The first record was applied by the first start and is no longer pending; the other two must
  // match byte for byte.
  written.erase(last + 1);
  EXPECT_EQ(pending, written);
  service.Stop(TServiceStop::Plain);
}

// No limit for reports is configured here, so the default of 200 applies. Of 203 reports the three
// lowest names go, and with the note, which does not count as a report, 201 files remain. The
// report in the inner folder is not counted against the outer folder's limit, or one more would
// have gone.
TEST_F(StarterFixture, CleaningKeepsTheNewestErrorReportsAndTrimsBigLogs) {
  Configure("[clearing]\r\nlogfilessizemax=100\r\nlogfilessizetrunc=40\r\n");
  fs::create_directories(tmp.Path() / "Errors" / "Старые");
  for (int i = 0; i < 203; ++i) {
    char name[32];
    // The zero padding makes the order by name equal to the order by number, which decides what is
    // deleted first.
    std::snprintf(name, sizeof name, "%03d ", i);
    std::ofstream(tmp.Path() / "Errors" / (std::string(name) + "ошибка.txt")) << i;
  }
  std::ofstream(tmp.Path() / "Errors" / "заметка.txt") << "kept: not a report";
  std::ofstream(tmp.Path() / "Errors" / "Старые" / "b ошибка.txt") << "b";
  std::string big(150, 'x');
  // The last 40 bytes differ from the rest, so the test can tell that trimming a 150-byte log
  // keeps its end, from byte 110 on, and not its beginning.
  for (int i = 0; i < 40; ++i) big[110 + i] = static_cast<char>('a' + i % 26);
  std::ofstream(tmp.Path() / "big.log", std::ios::binary) << big;
  std::ofstream(tmp.Path() / "small.log", std::ios::binary) << std::string(99, 's');

  starter.CleanGarbage(0);
  std::vector<std::string> reports;
  for (const auto& entry : fs::directory_iterator(tmp.Path() / "Errors"))
    if (entry.is_regular_file()) reports.push_back(entry.path().filename().string());
  // A directory is listed in no fixed order. After sorting, the Cyrillic name comes last, behind
  // the names that begin with digits.
  std::sort(reports.begin(), reports.end());
  ASSERT_EQ(reports.size(), 201u);
  EXPECT_EQ(reports.front(), "003 ошибка.txt") << "the first three by name went";
  EXPECT_EQ(reports.back(), "заметка.txt");
  EXPECT_TRUE(fs::exists(tmp.Path() / "Errors" / "Старые" / "b ошибка.txt"));
  EXPECT_EQ(fs::file_size(tmp.Path() / "big.log"), 40u);
  std::ifstream in(tmp.Path() / "big.log", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), big.substr(110));
  EXPECT_EQ(fs::file_size(tmp.Path() / "small.log"), 99u);

  // Configure writes the whole file anew, so the log limits set above no longer apply.
  Configure("[clearing]\r\nerrorsfileslimit=0\r\n");  // every report goes, also in the folders inside
  starter.CleanGarbage(0);
  EXPECT_FALSE(fs::exists(tmp.Path() / "Errors" / "Старые" / "b ошибка.txt"));
  EXPECT_TRUE(fs::exists(tmp.Path() / "Errors" / "заметка.txt"));
}

// The limit is not a number, so cleaning fails when it reads it. Cleaning is a side task of the
// start: its failure must end in one log line and not in a stopped starter.
TEST_F(StarterFixture, AFailureWhileCleaningIsLoggedAndTheStartGoesOn) {
  Configure("[clearing]\r\nerrorsfileslimit=many\r\n");
  starter.Start(kStarterModeLocal, kDesignerSubmode, 3);
  EXPECT_TRUE(starter.IsStarted());
  EXPECT_EQ(Lines("DataStarter: Ошибка при зачистке мусора."), 1);
}

// The runner is shared by all starters and this one refers to the test's local counter, so the
// previous runner is put back before the test ends. One run is expected from two starts: the local
// one keeps data, the client one does not.
TEST_F(StarterFixture, DataVersionTasksRunInTheModesThatKeepData) {
  int runs = 0;
  TDataVersionTasksRunner previous = SetDataVersionTasksRunner([&](TTransactionEngine& engine) {
    EXPECT_EQ(&engine, GetTransactionEngine());
    ++runs;
  });
  starter.Start(kStarterModeLocal, kDesignerSubmode, 3);
  starter.Stop();
  WriteMetaFile(kMetaClientFile, "{C1}");
  starter.Start(kStarterModeClient, 0, 2);
  SetDataVersionTasksRunner(previous);
  EXPECT_EQ(runs, 1);
}

TEST_F(StarterFixture, MetadataFilesByMode) {
  EXPECT_EQ(ExtractFileName(MetaFileOfMode(0)), "MetaServer.xml");
  EXPECT_EQ(ExtractFileName(MetaFileOfMode(1)), "MetaClient.xml");
  EXPECT_EQ(ExtractFileName(MetaFileOfMode(2)), "MetaLocal.xml");
  // Only the folders are compared. The file name "x" is a filler that lets ExtractFilePath return
  // the expected folder in the same form as the real one.
  EXPECT_EQ(ExtractFilePath(MetaFileOfMode(2)), ExtractFilePath(JoinPath(ExpandFromStartDir("meta"), "x")));
  EXPECT_THROW(MetaFileOfMode(3), EKxException);
  EXPECT_EQ(ErrorOfStart(starter, 3, 0, 0), "CASE OUT OF RANGE: Mode");
  EXPECT_FALSE(starter.IsStarted());
}

// Without the personal service in the configuration the starter picks the enterprise one, which
// keeps its base under "kxs". Seeding and the server start both run on it, so the metadata must
// survive a stop there as well.
TEST_F(StarterFixture, TheEnterpriseServiceStartsAndStopsThroughTheStarter) {
  Configure("", false);
  SeedBase("{E1}");
  starter.Start(kStarterModeServer, 0, 0);
  EXPECT_EQ(GetTransactionEngine()->GetMetaVersion(), "{E1}");
  EXPECT_TRUE(fs::exists(tmp.Path() / "kxs"));
  starter.Stop();
  EXPECT_EQ(GetTransactionEngine(), nullptr);
}

}  // namespace
}  // namespace kx::testing
