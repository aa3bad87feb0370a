#include "storage/personal_service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "foundation/tests/log_capture.h"
#include "platform/tests/temp_folder.h"
#include "storage/tests/child_process.h"
#include "storage/tests/unitary_test_support.h"
#include "storage/unitary_files.h"
#include "values/date_engine.h"

namespace kx {
namespace {

using namespace kx::testing;
namespace fs = std::filesystem;

// The clock of these tests: Saturday 12.12.2026 at 10:00:00, moved by the tests.
TEventRec gNow{{20, 26, 12, 12}, {10, 0, 0}};
TEventRec FixedNow() { return gNow; }

struct PersonalFixture : ::testing::Test {
  TempFolder tmp;
  std::unique_ptr<TPersonalObjectService> svc;

  TScopedNowSource now{FixedNow};

  PersonalFixture() { gNow = {{20, 26, 12, 12}, {10, 0, 0}}; }
  ~PersonalFixture() override { svc.reset(); }
  void Start(int32_t archiveDepth = 5) {
    svc.reset();
    auto params = CreateObjServParams();
    params->ArchiveDepth = archiveDepth;
    svc = std::make_unique<TPersonalObjectService>(std::move(params));
    svc->Start();
  }
  void Restart(int32_t archiveDepth = 5) {
    svc->Stop(TServiceStop::Plain);
    Start(archiveDepth);
  }
  // A commit as the engine makes it: a write state, puts, Close, then the journal record.
  void Commit(std::initializer_list<std::pair<uint32_t, uint8_t>> items) {
    std::unique_ptr<TWriteState2> w = svc->OpenWriteState();
    const uint32_t version = w->GetStateNumber();
    for (auto [id, fill] : items) w->ObjPut(id, MakeRecord(id, 32, 0, fill).release());
    CloseState(std::move(w));
    WriteJournalRecord(*svc, version, MakeRecord(version, 40).get());
  }
  int Fill(uint32_t id) {
    std::unique_ptr<TReadState2> r = svc->OpenReadState();
    std::unique_ptr<TObjAccess2> a = svc->ObjGet(*r, id);
    const int fill = RecordFill(a->GetObject());
    TObjAccess2::Release(a);
    return fill;
  }
  std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(tmp.Path() / folder)) names.insert(e.path().filename().string());
    return names;
  }
};

TEST_F(PersonalFixture, FirstStartMakesTheFoldersBackupsAndReadme) {
  Start();
  for (const char* f : {"sdb/SDataStore.kxb", "sdb/Objs.dat", "sdb/Lists.dat", "sdb/STransactStore.kxt", "sdb/Reexec"})
    EXPECT_TRUE(fs::exists(tmp.Path() / f)) << f;
  EXPECT_EQ(Names("sdb/BackUp/1_by_weeks"), std::set<std::string>{"2026_12_06"});  // the Sunday before
  EXPECT_EQ(Names("sdb/BackUp/2_by_days"), std::set<std::string>{"2026_12_12"});
  EXPECT_EQ(Names("sdb/BackUp/3_by_start"), std::set<std::string>{"2026_12_12__10_00_00"});
  EXPECT_EQ(Names("sdb/BackUp/2_by_days/2026_12_12"), (std::set<std::string>{"SDataStore.kxb", "STransactStore.kxt"}));
  const std::string readme = ToUtf8(ReadAll(tmp.File("sdb/Readme.txt")));
  const std::string reexec = ToUtf8(svc->Simple().ReexecPath);
  EXPECT_EQ(readme, "Описание каталогов файлов.\r\n"
                    "- [ ] - В текщей директории хранятся текущие файл данных и транзакций\r\n"
                    "- [BackUp] - данные для отката\r\n"
                    "- [" + reexec + "] - журнал транзакций для переисполнения. Если он есть, то переисполнение "
                    "начинается автоматически.\r\n");
  EXPECT_EQ(ToUtf8(svc->Name()), ToUtf8(tmp.File("sdb")) + "/BackUp/BeforReexec");
}

TEST_F(PersonalFixture, StartsOfADayAddOnlyStartBackupsAndKeepSeven) {
  Start();
  Commit({{1, 1}});
  for (int start = 2; start <= 8; ++start) {
    gNow.Time.Minute = uint8_t(start);
    Restart();
  }
  std::set<std::string> starts = Names("sdb/BackUp/3_by_start");
  EXPECT_EQ(starts.size(), 7u);
  EXPECT_FALSE(starts.count("2026_12_12__10_00_00"));  // the oldest went
  EXPECT_TRUE(starts.count("2026_12_12__10_08_00"));
  EXPECT_EQ(Names("sdb/BackUp/2_by_days").size(), 1u);
  EXPECT_EQ(Names("sdb/BackUp/1_by_weeks").size(), 1u);
  // The daily backup was made at the first start; a later start leaves it as it was.
  EXPECT_EQ(ReadAll(tmp.File("sdb/BackUp/2_by_days/2026_12_12/SDataStore.kxb")).size(), 205u);
}

// A backup links the files that did not change since the backup before instead of copying them: the
// week's, the day's and the start's backups of one start share one copy, a start after a commit copies
// the changed data file, and a start with nothing changed adds no bytes. Every backup still reads as
// the store's files did when it was made.
TEST_F(PersonalFixture, BackupsShareTheFilesThatDidNotChangeSinceTheBackupBefore) {
  auto file = [&](const std::string& backup, const char* name) { return tmp.Path() / ("sdb/BackUp/" + backup) / name; };
  Start();
  const std::string first = "3_by_start/2026_12_12__10_00_00";
  for (const char* name : {"SDataStore.kxb", "STransactStore.kxt"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(fs::equivalent(file("1_by_weeks/2026_12_06", name), file("2_by_days/2026_12_12", name)));
    EXPECT_TRUE(fs::equivalent(file("2_by_days/2026_12_12", name), file(first, name)));
    EXPECT_EQ(fs::hard_link_count(file(first, name)), 3u);
  }
  const std::string firstData = ReadAll(tmp.File("sdb/BackUp/" + first + "/SDataStore.kxb"));

  Commit({{1, 1}, {2, 2}});
  gNow.Time.Minute = 1;
  Restart();
  const std::string second = "3_by_start/2026_12_12__10_01_00";
  EXPECT_FALSE(fs::equivalent(file(first, "SDataStore.kxb"), file(second, "SDataStore.kxb")));
  EXPECT_FALSE(fs::equivalent(file(first, "STransactStore.kxt"), file(second, "STransactStore.kxt")));
  EXPECT_EQ(ReadAll(tmp.File("sdb/BackUp/" + second + "/SDataStore.kxb")), ReadAll(tmp.File("sdb/SDataStore.kxb")));
  // The earlier backups keep what they held.
  EXPECT_EQ(ReadAll(tmp.File("sdb/BackUp/" + first + "/SDataStore.kxb")), firstData);

  gNow.Time.Minute = 2;
  Restart();
  const std::string third = "3_by_start/2026_12_12__10_02_00";
  for (const char* name : {"SDataStore.kxb", "STransactStore.kxt"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(fs::equivalent(file(second, name), file(third, name)));
  }
  EXPECT_EQ(Fill(1), 1);
  EXPECT_EQ(Fill(2), 2);
}

// A store past the size backed up in pieces: a backup after commits links the pieces of the backup
// before that hold the bytes it already had and copies only what the commits added (a small last piece
// again with them, so the pieces do not multiply); a start with nothing changed links every piece. Each
// backup joins back to the store's data file as it was, also after the backup it shared with is gone.
TEST_F(PersonalFixture, ABackupOfAGrownStoreCopiesOnlyWhatTheCommitsAdded) {
  const fs::path backups = tmp.Path() / "sdb/BackUp/3_by_start";
  auto piece = [&](const std::string& backup, int n) {
    char name[32];
    std::snprintf(name, sizeof name, "SDataStore.kxb.%04d", n);
    return backups / backup / name;
  };
  auto pieces = [&](const std::string& backup) {
    int n = 0;
    while (fs::exists(piece(backup, n))) ++n;
    return n;
  };
  auto restored = [&](const std::string& backup) {
    const std::string to = tmp.File("restored.kxb");
    RestoreBackupFile(tmp.File("sdb/BackUp/3_by_start/" + backup), "SDataStore.kxb", to);
    return ReadAll(to);
  };
  auto minute = [&](int m) {
    gNow.Time.Minute = uint8_t(m);
    Restart();
    char name[32];
    std::snprintf(name, sizeof name, "2026_12_12__10_%02d_00", m);
    return std::string(name);
  };
  Start();
  {
    std::unique_ptr<TWriteState2> w = svc->OpenWriteState();
    const uint32_t version = w->GetStateNumber();
    for (uint32_t id = 1; id <= 300; ++id) w->ObjPut(id, MakeRecord(id, 32 * 1024, 0, uint8_t(id)).release());
    CloseState(std::move(w));
    WriteJournalRecord(*svc, version, MakeRecord(version, 40).get());
  }
  const std::string first = minute(1);
  const std::string firstData = ReadAll(tmp.File("sdb/SDataStore.kxb"));
  ASSERT_GT(firstData.size(), size_t(kBackupPieceMerge));
  EXPECT_FALSE(fs::exists(backups / first / "SDataStore.kxb"));
  EXPECT_EQ(pieces(first), 2);
  EXPECT_EQ(fs::file_size(piece(first, 0)), 205u);
  EXPECT_EQ(restored(first), firstData);
  // The small journal is still copied whole.
  EXPECT_EQ(ReadAll(tmp.File("sdb/BackUp/3_by_start/" + first + "/STransactStore.kxt")),
            ReadAll(tmp.File("sdb/STransactStore.kxt")));

  Commit({{1, 7}, {301, 8}});
  const std::string second = minute(2);
  const std::string secondData = ReadAll(tmp.File("sdb/SDataStore.kxb"));
  EXPECT_EQ(pieces(second), 3);
  EXPECT_TRUE(fs::equivalent(piece(first, 1), piece(second, 1)));
  EXPECT_EQ(fs::file_size(piece(second, 2)), secondData.size() - firstData.size());
  EXPECT_EQ(restored(second), secondData);
  EXPECT_EQ(restored(first), firstData);

  Commit({{302, 9}});
  const std::string third = minute(3);
  const std::string thirdData = ReadAll(tmp.File("sdb/SDataStore.kxb"));
  EXPECT_EQ(pieces(third), 3);
  EXPECT_TRUE(fs::equivalent(piece(first, 1), piece(third, 1)));
  EXPECT_FALSE(fs::equivalent(piece(second, 2), piece(third, 2)));
  EXPECT_EQ(fs::file_size(piece(third, 2)), thirdData.size() - firstData.size());
  EXPECT_EQ(restored(third), thirdData);

  const std::string fourth = minute(4);
  EXPECT_EQ(pieces(fourth), 3);
  for (int n : {1, 2}) EXPECT_TRUE(fs::equivalent(piece(third, n), piece(fourth, n)));

  fs::remove_all(backups / first);
  fs::remove_all(backups / second);
  fs::remove_all(backups / third);
  EXPECT_EQ(restored(fourth), thirdData);
  EXPECT_EQ(Fill(302), 9);
}

TEST_F(PersonalFixture, DailyPruningKeepsForeignFoldersAndCountsThem) {
  fs::create_directories(tmp.Path() / "sdb/BackUp/2_by_days/old");
  for (int d = 1; d <= 6; ++d) fs::create_directories(tmp.Path() / ("sdb/BackUp/2_by_days/2026_12_0" + std::to_string(d)));
  fs::create_directories(tmp.Path() / "sdb/BackUp/3_by_start/2026_12_12__09_00_00.part");  // a crashed copy
  Start();
  EXPECT_EQ(Names("sdb/BackUp/2_by_days"),
            (std::set<std::string>{"old", "2026_12_02", "2026_12_03", "2026_12_04", "2026_12_05", "2026_12_06",
                                   "2026_12_12"}));
  EXPECT_EQ(Names("sdb/BackUp/3_by_start"), std::set<std::string>{"2026_12_12__10_00_00"});
}

TEST_F(PersonalFixture, ArchiveDepthZeroMakesNoBackups) {
  Start(0);
  EXPECT_FALSE(fs::exists(tmp.Path() / "sdb/BackUp"));
  EXPECT_TRUE(fs::exists(tmp.Path() / "sdb/Readme.txt"));
}

TEST_F(PersonalFixture, WeekFolderIsNamedAfterTheSundayOfTheWeek) {
  const std::pair<TPackedDate, const char*> cases[] = {
      {{20, 26, 12, 13}, "2026_12_13"},  // a Sunday names itself
      {{20, 26, 12, 19}, "2026_12_13"},
      {{20, 27, 1, 1}, "2026_12_27"},
  };
  for (const auto& [date, expected] : cases) {
    SCOPED_TRACE(expected);
    fs::remove_all(tmp.Path() / "sdb");
    gNow.Date = date;
    Start();
    EXPECT_EQ(Names("sdb/BackUp/1_by_weeks"), std::set<std::string>{expected});
    svc->Stop(TServiceStop::Plain);
  }
}

TEST_F(PersonalFixture, StatesThroughTheAdapters) {
  Start(0);
  Commit({{1, 1}, {2, 2}});
  EXPECT_EQ(Fill(1), 1);
  EXPECT_EQ(svc->GetLastTransactionID(), 1u);
  {
    std::unique_ptr<TWriteState2> w = svc->OpenWriteState();
    EXPECT_EQ(w->GetLastObjectID(), 2u);
    EXPECT_EQ(w->GetLastListID(), 0x7FFFFFFFu + 1);  // none allocated yet
    EXPECT_EQ(w->NewID(TIdKind::Object), 3u);
    EXPECT_FALSE(w->IsModified());
    std::unique_ptr<TWriteState2> nested = svc->OpenNestedWriteState(*w);
    nested->ObjDelete(2);
    nested->ObjPut(3, MakeRecord(3, 32, 0, 3).release());
    CloseState(std::move(nested));
    EXPECT_NE(ErrorText([&] { svc->OpenNestedTempState(*w); }), "");
    CloseState(std::move(w));
  }
  EXPECT_EQ(Fill(3), 3);
  // A stored object whose header carries another identifier: the store refuses to hand it out.
  {
    std::unique_ptr<TWriteState2> w = svc->OpenWriteState();
    w->ObjPut(4, MakeRecord(9).release());
    CloseState(std::move(w));
  }
  EXPECT_EQ(ErrorText([&] { Fill(4); }), "Объект поврежден: 4");
  std::unique_ptr<TState2> r = svc->OpenState(TStateKind::Read);
  EXPECT_TRUE(r->Is<TReadState2>());
  EXPECT_EQ(ErrorText([&] { r->ObjExists(1); }), "Не реализовано");
  EXPECT_EQ(ErrorText([&] { svc->ObjExists(*r, 1); }), "Не реализовано");
}

TEST_F(PersonalFixture, TopLevelTemporaryAdapterRefusesCloseAndDropsItsChangesWhenFreed) {
  Start(0);
  Commit({{1, 1}});
  {
    std::unique_ptr<TTempState2> t = svc->OpenTempState();
    t->ObjPut(1, MakeRecord(1, 32, 0, 5).release());
    std::unique_ptr<TTempState2> nested = svc->OpenNestedTempState(*t);
    EXPECT_TRUE(nested->IsOpen());
    CloseState(std::move(nested));
    EXPECT_EQ(ErrorText([&] { t->Close(); }), "Для временного самого нижнего уровня недопустимо применение");
    t->Lock();
    EXPECT_TRUE(t->IsLocked());
    t->Unlock();
    t->CloseIfNot(TTempStateEnd::Reset);
    EXPECT_FALSE(t->IsOpen());
  }
  EXPECT_EQ(Fill(1), 1);
  EXPECT_EQ(svc->Simple().OpenStates(), 0);
}

// A test replayer in the engine's place: each re-execution record names the transaction; the replay
// writes object 1 with the transaction's number as its fill and journals the record again.
TEST_F(PersonalFixture, ReexecutionEndToEnd) {
  Start(0);
  Commit({{1, 1}});
  for (uint32_t id = 2; id <= 3; ++id) WriteJournalRecord(*svc, id, MakeRecord(id, 40).get());  // data behind
  Restart(0);
  ASSERT_TRUE(svc->IsReexecPending());
  EXPECT_EQ(svc->GetReexecFirstID(), 2u);
  EXPECT_EQ(svc->GetReexecLastID(), 3u);
  EXPECT_EQ(svc->GetLastTransactionID(), 1u);
  std::vector<uint32_t> replayed;
  svc->ClearCurrentRecord();
  while (svc->NextReexecRecord()) {
    const uint32_t id = svc->GetReexecRecordID();
    ASSERT_EQ(ObjectHeaderID(svc->GetReexecRecord()), id);
    replayed.push_back(id);
    std::unique_ptr<TWriteState2> w = svc->OpenWriteState();
    w->ObjPut(1, MakeRecord(1, 32, 0, uint8_t(id)).release());
    CloseState(std::move(w));
    WriteJournalRecord(*svc, id, svc->GetReexecRecord());
  }
  EXPECT_EQ(replayed, (std::vector<uint32_t>{2, 3}));
  svc->ClearCurrentRecord();
  svc->EndReexec();
  EXPECT_TRUE(fs::exists(tmp.Path() / "sdb/Reexec/STransactStore.kxt_"));
  Restart(0);
  EXPECT_FALSE(svc->IsReexecPending());
  EXPECT_EQ(svc->GetReexecFirstID(), 0u);
  EXPECT_EQ(Fill(1), 3);
  EXPECT_EQ(svc->GetLastTransactionID(), 3u);
  // Journal reading: LoadTransaction returns the record and leaves the current one alone.
  std::unique_ptr<TJournalCursor> cursor = svc->OpenJournalCursor();
  TObjectPtr t2(cursor->LoadTransaction(2));
  EXPECT_EQ(ObjectHeaderID(t2.get()), 2u);
  EXPECT_EQ(cursor->CurrentRecord(), nullptr);
  cursor->LoadLastTransaction();
  EXPECT_EQ(cursor->GetCurrentTransactionID(), 3u);
  cursor->ClearCurrentRecord();
  EXPECT_TRUE(cursor->NextTransaction());
  EXPECT_EQ(cursor->GetCurrentTransactionID(), 1u);
  svc->Transact_TructFrom(2);
  EXPECT_EQ(svc->GetLastTransactionID(), 2u);
}

// Each journal cursor keeps its own current record (the walk itself is the journal's one walk), and
// none of them touches the re-execution walk's record.
TEST_F(PersonalFixture, JournalCursorsKeepTheirOwnRecords) {
  Start(0);
  for (uint32_t id = 1; id <= 3; ++id) WriteJournalRecord(*svc, id, MakeRecord(id, 40).get());
  std::unique_ptr<TJournalCursor> a = svc->OpenJournalCursor(), b = svc->OpenJournalCursor();
  EXPECT_EQ(a->GetCurrentTransactionID(), 0u);
  ASSERT_TRUE(a->NextTransaction());
  ASSERT_TRUE(a->NextTransaction());
  ASSERT_TRUE(b->NextTransaction());  // from no record: the walk restarts
  EXPECT_EQ(a->GetCurrentTransactionID(), 2u);
  EXPECT_EQ(b->GetCurrentTransactionID(), 1u);
  b->LoadLastTransaction();
  EXPECT_EQ(b->GetCurrentTransactionID(), 3u);
  EXPECT_EQ(ObjectHeaderID(a->CurrentRecord()), 2u);
  EXPECT_EQ(svc->GetReexecRecord(), nullptr);
}

// A replay cut short by a crash goes on where it stopped: journalled records are passed over, and a
// transaction journalled but not yet in the data joins the rest of the re-execution journal.
TEST_F(PersonalFixture, ReexecutionCutShortByACrashResumes) {
  Start(0);
  Commit({{1, 1}});
  for (uint32_t id = 2; id <= 5; ++id) WriteJournalRecord(*svc, id, MakeRecord(id, 40).get());
  Restart(0);
  auto replayOne = [&](bool withData) {
    ASSERT_TRUE(svc->NextReexecRecord());
    const uint32_t id = svc->GetReexecRecordID();
    if (withData) {
      std::unique_ptr<TWriteState2> w = svc->OpenWriteState();
      w->ObjPut(1, MakeRecord(1, 32, 0, uint8_t(id)).release());
      CloseState(std::move(w));
    }
    WriteJournalRecord(*svc, id, svc->GetReexecRecord());
  };
  svc->ClearCurrentRecord();
  replayOne(true);   // 2
  replayOne(false);  // 3: journalled, its data lost with the crash
  Restart(0);        // no EndReexec: the crash
  EXPECT_EQ(svc->GetLastTransactionID(), 2u);
  std::vector<uint32_t> ids;
  svc->ClearCurrentRecord();
  while (svc->NextReexecRecord()) ids.push_back(svc->GetReexecRecordID());
  EXPECT_EQ(ids, (std::vector<uint32_t>{3, 4, 5}));
  svc->ClearCurrentRecord();
  replayOne(true);  // 3
  Restart(0);       // crashed again after one more
  ids.clear();
  svc->ClearCurrentRecord();
  while (svc->NextReexecRecord()) ids.push_back(svc->GetReexecRecordID());
  EXPECT_EQ(ids, (std::vector<uint32_t>{4, 5}));
  EXPECT_EQ(Fill(1), 3);
}

// One service per store folder: a second one, in another process or in this one, is refused at its
// start with the folder named, and nothing of the first is lost; a holder that dies blocks nobody.
TEST_F(PersonalFixture, ASecondServiceOnTheFolderIsRefusedAndTheFirstKeepsEveryCommit) {
  const std::string sdb = ToUtf8(tmp.File("sdb"));
  {
    ChildProcess child;
    ASSERT_TRUE(child.Fork([&](ChildProcess& c) {
      Start();
      Commit({{1, 11}, {2, 12}});
      c.Tell('r');
      if (c.Await() != 'g') return 3;
      Commit({{3, 13}});
      svc->Stop(TServiceStop::Plain);
      return 0;
    }));
    ASSERT_EQ(child.Hear(), 'r');
    const std::string refused = ErrorText([&] { Start(); });
    EXPECT_NE(refused.find("Папка хранилища уже занята другим сервисом: " + sdb), std::string::npos) << refused;
    svc.reset();
    child.Say('g');
    ASSERT_EQ(child.Wait(), 0);
  }
  Start();
  EXPECT_EQ(Fill(1), 11);
  EXPECT_EQ(Fill(2), 12);
  EXPECT_EQ(Fill(3), 13);
  TPersonalObjectService second(CreateObjServParams());
  EXPECT_NE(ErrorText([&] { second.Start(); }).find("уже занята"), std::string::npos);
  Commit({{4, 14}});
  EXPECT_EQ(Fill(4), 14);
  svc.reset();

  ChildProcess crashing;
  ASSERT_TRUE(crashing.Fork([&](ChildProcess& c) {
    Start();
    Commit({{5, 15}});
    c.Tell('r');
    c.Await();  // killed here, nothing closed
    return 0;
  }));
  ASSERT_EQ(crashing.Hear(), 'r');
  crashing.Kill();
  EXPECT_EQ(crashing.Wait(), 128 + SIGKILL);
  Start();
  for (uint32_t id = 1; id <= 5; ++id) EXPECT_EQ(Fill(id), int(10 + id)) << id;
}

// A folder the service cannot write is refused at its start with the folder named; the store in it
// is left as it was. Root writes anywhere, so the start runs in a child as an unprivileged user.
TEST_F(PersonalFixture, AReadOnlyFolderIsRefusedAtStartNamingTheFolder) {
  Start();
  Commit({{1, 7}});
  svc.reset();
  const std::string data = ReadAll(tmp.File("sdb/SDataStore.kxb"));
  const fs::path sub = tmp.Path() / "empty";
  fs::create_directories(sub);
  const auto readOnly = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                        fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(tmp.Path() / "sdb", readOnly);
  fs::permissions(sub, readOnly);
  auto startIn = [&](const std::string& folder, const std::string& expected) {
    ChildProcess child;
    if (!child.Fork([&](ChildProcess&) {
          if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 4;
          platform::SetWorkingFolder(folder);
          const std::string text = ErrorText([&] { Start(); });
          if (text.find(expected) != std::string::npos) return 0;
          std::fprintf(stderr, "refusal: \"%s\"\n", text.c_str());
          return 5;
        }))
      return -1;
    return child.Wait();
  };
  EXPECT_EQ(startIn(platform::Utf8ToCp1251(tmp.Path().string()), "Папка хранилища доступна только для чтения: " + ToUtf8(tmp.File("sdb"))), 0);
  EXPECT_EQ(startIn(tmp.File("empty"), "Не удалось создать папку хранилища " + ToUtf8(tmp.File("empty/sdb"))), 0);
  fs::permissions(tmp.Path() / "sdb", fs::perms::owner_all, fs::perm_options::add);
  fs::permissions(sub, fs::perms::owner_all, fs::perm_options::add);
  EXPECT_EQ(ReadAll(tmp.File("sdb/SDataStore.kxb")), data);
  Start();
  EXPECT_EQ(Fill(1), 7);
}

}  // namespace
}  // namespace kx
