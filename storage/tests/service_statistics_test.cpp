// Traced values, the object service factory and the statistics of the running service: group texts,
// the enterprise group built from a copied state table (the SID ring read from Base to Last), the
// personal group built from the simple service, and refreshes while service threads work.
#include "storage/service_statistics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "foundation/file_services.h"
#include "platform/tests/temp_folder.h"
#include "storage/enterprise_service.h"
#include "storage/personal_service.h"
#include "storage/service_factory.h"
#include "storage/tests/service_fixture.h"

namespace kx {
namespace {

using testing::Mark;
using testing::MarkedObject;

// A value that counts its refreshes into a shared log.
class TLoggingValue : public TNamedTracedValue {
 public:
  // Keeps a reference to the log, so the log must outlive the value. In the test it is declared
  // before the group that holds the values.
  TLoggingValue(std::string_view name, std::vector<std::string>& log) : TNamedTracedValue(name), log_(log) {}
  void GetValueText(std::string& text) override { text = "<v>"; }
  void Refresh() override { log_.push_back(Name()); }

 private:
  std::vector<std::string>& log_;
};

// The member of the path of names ("Cache/Закешировано объектов"); none when absent.
TTracedValue* Member(TTracedValueGroup& root, std::initializer_list<std::string_view> path) {
  // Goes down one group per name. A name that is not found, or a step below a value that is no
  // group, gives null; an empty path gives the root itself.
  TTracedValue* v = &root;
  for (std::string_view name : path) {
    auto* g = dynamic_cast<TTracedValueGroup*>(v);
    v = g ? g->Find(name) : nullptr;
    if (!v) return nullptr;
  }
  return v;
}
int32_t IntOf(TTracedValueGroup& root, std::initializer_list<std::string_view> path) {
  // A missing path and a value of another type both end as null here. The failure is recorded and
  // -1 returned, so the test goes on and reports its other values too.
  auto* v = dynamic_cast<TIntegerTracedValue*>(Member(root, path));
  EXPECT_NE(v, nullptr);
  return v ? v->Value() : -1;
}
std::vector<std::string> Strs(std::initializer_list<std::string_view> items) { return {items.begin(), items.end()}; }
std::vector<std::string> Names(TTracedValueGroup& g) {
  std::vector<std::string> n;
  // Items are numbered from 1, so the loop runs up to and including Count.
  for (int32_t i = 1; i <= g.Count(); ++i) n.push_back(g.Item(i)->Name());
  return n;
}
TTracedValueGroup& Group(TTracedValue* v) {
  // The cast passes null through, so a path Member did not find ends in the same throw as a value
  // that is no group.
  auto* g = dynamic_cast<TTracedValueGroup*>(v);
  if (!g) throw std::runtime_error("not a group");
  return *g;
}

TEST(TracedValueGroup, ValueTextIsEachNameDirectlyFollowedByItsValueAndCrLf) {
  TTracedValueGroup root("root");
  root.AddInteger("a", 5);
  root.AddInteger("Всего"_cp, -12);
  auto* inner = static_cast<TTracedValueGroup*>(root.Add(new TTracedValueGroup("in")));
  inner->AddInteger("x", 0);
  // The inner group is written like any other value: its name "in", its own text "x0" with a line
  // end, then the line end that closes the member. That is why two line ends stand at the end.
  EXPECT_EQ(root.ValueText(), "a5\r\n" + std::string("Всего-12"_cp) + "\r\nin" + "x0\r\n" + "\r\n");
  EXPECT_EQ(inner->ValueText(), "x0\r\n");
  EXPECT_EQ(TTracedValueGroup("empty").ValueText(), "");
}

TEST(TracedValueGroup, RefreshRunsMembersInOrderAndRemoveFreesOnlyMembers) {
  std::vector<std::string> log;
  TTracedValueGroup root("root");
  root.Add(new TLoggingValue("one", log));
  auto* two = root.Add(new TLoggingValue("two", log));
  auto* inner = static_cast<TTracedValueGroup*>(root.Add(new TTracedValueGroup("in")));
  inner->Add(new TLoggingValue("three", log));
  root.Refresh();
  // The inner group adds no entry of its own but passes the refresh on, so its member comes third.
  EXPECT_EQ(log, Strs({"one", "two", "three"}));

  TLoggingValue stranger("stranger", log);
  // The stranger lives on the stack, so a Remove that freed whatever it was given would break
  // here. The same call with a real member frees it, and `two` must not be used after that.
  root.Remove(&stranger);  // no member: nothing happens
  root.Remove(nullptr);
  EXPECT_EQ(root.Count(), 3);
  root.Remove(two);
  EXPECT_EQ(Names(root), Strs({"one", "in"}));
}

// The factory's kinds; another kind raises before any service exists.
TEST(ServiceFactory, KindsMakeTheirServiceNamedAfterTheBackupFolderAndOthersRaise) {
  testing::TempFolder tmp;
  auto personal = CreateObjService(kPersonalServiceKind, CreateObjServParams());
  EXPECT_NE(dynamic_cast<TPersonalObjectService*>(personal.get()), nullptr);
  EXPECT_EQ(personal->Name(), JoinPath(GetStartDir(), "BackUp"));
  auto params = CreateObjServParams();
  params->WorkPath = tmp.File("kxs/WorkArea");
  // The parameters are moved into the factory, so their address is kept to check that the service
  // took over this very object and not a copy.
  TObjServParams* given = params.get();
  auto enterprise = CreateObjService(kEnterpriseServiceKind, std::move(params));
  EXPECT_NE(dynamic_cast<TEnterpriseObjectService*>(enterprise.get()), nullptr);
  EXPECT_EQ(&enterprise->Params(), given);
  EXPECT_EQ(enterprise->Name(), JoinPath(GetStartDir(), "BackUp"));
  for (int32_t kind : {2, -1, 100}) {
    try {
      CreateObjService(kind, CreateObjServParams());
      ADD_FAILURE() << kind;
    } catch (const EKxException& e) {
      EXPECT_STREQ(e.what(), "CASE OUT OF RANGE: AServiceKind");
    }
  }
}

TEST(ServiceStatistics, RegisteredIntoTheGlobalGroupWithSixZeroCountersAndNoServiceGroup) {
  EXPECT_THROW(RegisterServiceStatistics(), EKxException);  // the storage library is not started
  InitTracedValuesUnit();
  ASSERT_NE(GlobalTracedGroup(), nullptr);
  EXPECT_EQ(GlobalTracedGroup()->Name(), "Глобальная группа"_cp);
  TServiceTracedValues* stats = RegisterServiceStatistics();
  EXPECT_EQ(GlobalTracedGroup()->Find("Сервис данных"_cp), stats);
  stats->Refresh();
  // Six counters and no seventh member: a group for the service itself is added only when one is
  // running.
  EXPECT_EQ(Names(*stats), Strs({"Всего открытых состояний"_cp, "Состояний чтения"_cp,
                                                     "Состояний записи"_cp, "Состояний временных"_cp,
                                                     "Ячеек доступа актуальных"_cp, "Обращений к ячейкам"_cp}));
  for (int32_t i = 1; i <= stats->Count(); ++i) EXPECT_EQ(stats->Item(i)->ValueText(), "0");
  DoneTracedValuesUnit();
  EXPECT_EQ(GlobalTracedGroup(), nullptr);
}

// Runs one thread committing through `commit`(n) and `readers` threads reading object 1 through fresh
// read states, while `refresh` runs at least 200 times and until 50 commits were made (or a fatal
// failure); the threads are stopped and joined whatever happens. Returns the number of commits.
int RefreshWhileServiceWorks(TCustomObjService& service, int readers, const std::function<void(uint32_t)>& commit,
                             const std::function<void()>& refresh) {
  std::atomic<bool> stop{false};
  std::atomic<int> commits{0};
  std::vector<std::thread> threads;
  // The writer counts a commit after it is complete. If one throws, it sets the stop flag, or the
  // loop below would wait for 50 commits that no longer come.
  threads.emplace_back([&] {
    try {
      for (uint32_t n = 1; !stop.load(); ++n) {
        commit(n);
        ++commits;
      }
    } catch (const std::exception& e) {
      ADD_FAILURE() << "writer: " << e.what();
      stop = true;
    }
  });
  for (int r = 0; r < readers; ++r)
    threads.emplace_back([&] {
      try {
        while (!stop.load()) {
          // Each round opens a new state, so the readers keep taking and giving back SIDs while
          // the statistics are copied. The object is released before its state goes out of scope.
          std::unique_ptr<TReadState2> s = service.OpenReadState();
          std::unique_ptr<TObjAccess2> a = service.ObjGet(*s, 1);
          TObjAccess2::Release(a);
        }
      } catch (const std::exception& e) {
        ADD_FAILURE() << "reader: " << e.what();
      }
    });
  // Both limits must be met: 200 refreshes could pass before the writer has done much, and 50
  // commits could pass with few refreshes between them.
  for (int refreshes = 0; (refreshes < 200 || commits.load() < 50) && !stop.load(); ++refreshes) {
    refresh();
    // A failed ASSERT inside the callback returns from the callback alone, so the loop has to ask
    // for it.
    if (::testing::Test::HasFatalFailure()) break;
  }
  stop = true;
  // The threads use locals of this function by reference and must end before it returns. Reading
  // the count after the joins includes a commit that finished after the stop flag was set.
  for (auto& t : threads) t.join();
  return commits.load();
}

std::unique_ptr<TObjServParams> StatisticsEnterpriseParams(const testing::TempFolder& tmp, int32_t states) {
  auto p = CreateObjServParams();
  p->WorkPath = tmp.File("kxs/WorkArea");
  p->RollbackPath = tmp.File("kxs/RollBack");
  p->CellTableSize = 256;
  // Two MiB and 4096 bytes more. The statistics show whole MiB, so the group test expects 2.
  p->CacheSize = 2 * 1048576 + 4096;
  p->LargestCachedObject = 8 * 1024;
  p->StateCount = states;
  p->ObjectLoadWait = 1;
  p->StateOpenWait = 10000;  // busy readers may hold the ring full for a moment
  p->TempStateCloseWait = 30;
  p->ClusterSize = 64;
  p->ClustersPerBank = 256;
  p->RollbackPointFrequency = 0;
  return p;
}

struct ServiceStatisticsEnterprise : ::testing::Test {
  // Declared before the service, so the folder is removed after the service that keeps its files
  // there is gone.
  testing::TempFolder tmp;
  std::unique_ptr<TEnterpriseObjectService> service;
  // Starts from the test body and not from the constructor, because the tests need rings of
  // different sizes: 10 to watch the wrap, 8 under load.
  void Start(int32_t states) {
    service = std::make_unique<TEnterpriseObjectService>(StatisticsEnterpriseParams(tmp, states));
    service->Start();
  }
  void Commit(uint32_t id, uint32_t mark) {
    std::unique_ptr<TWriteState2> w = service->OpenWriteState();
    // An ID above the last one given out has to be reserved before an object can be put under it.
    // Commits to known objects skip this.
    if (id > w->GetLastObjectID()) ReserveObjectIDs(*w, id);
    // release() hands the object over to the state, so nothing here may free it.
    w->ObjPut(id, MarkedObject(id, mark).release());
    CloseState(std::move(w));
  }
  ~ServiceStatisticsEnterprise() override {
    if (service && service->Started()) service->Stop(TServiceStop::Plain);
  }
};

// With N = 10, a reader holding SID 9 and three later commits, the ring in use runs 9, 10, 1, 2.
TEST_F(ServiceStatisticsEnterprise, GroupListsTheSidsFromBaseToLastAlongTheRing) {
  Start(10);
  // The ring starts at SID 1 and each commit takes the next, so eight lead to 9. With no state
  // open the base follows, and both stand at 9.
  for (uint32_t n = 1; n <= 8; ++n) Commit(1, n);
  ASSERT_EQ(service->Control().States().Statistic().Last, 9);
  ASSERT_EQ(service->Control().States().Statistic().Base, 9);
  std::unique_ptr<TReadState2> reader = service->OpenReadState();
  // The three commits take SIDs 10, 1 and 2 and change objects 3, 2 and 3. The reader holds the
  // base at 9, so none of them can be absorbed and the ring in use wraps round.
  for (uint32_t n = 9; n <= 11; ++n) Commit(2 + n % 2, n);
  ASSERT_EQ(service->Control().States().Statistic().Last, 2);

  TServiceTracedValues stats("s", [&] { return service.get(); });
  stats.Refresh();
  EXPECT_EQ(IntOf(stats, {"Состояний чтения"_cp}), 1);
  EXPECT_EQ(IntOf(stats, {"Всего открытых состояний"_cp}), 1);
  EXPECT_EQ(IntOf(stats, {"Состояний записи"_cp}), 0);
  TTracedValueGroup& g = Group(Member(stats, {"Enterprise Service"}));
  // Nine fixed members come first, then one per SID in use. Walking from the lower to the higher
  // number would give a wrong list here, as Last is 2 and Base is 9.
  EXPECT_EQ(Names(g), Strs({"Count", "Base", "Last", "Transact", "TransactWaitedCnt",
                                                "AbsorpWaited", "Cache", "Write Manager", "Таблица ячеек"_cp,
                                                "State 9", "State 10", "State 1", "State 2"}));
  EXPECT_EQ(IntOf(g, {"Count"}), 4);
  EXPECT_EQ(IntOf(g, {"Base"}), 9);
  EXPECT_EQ(IntOf(g, {"Last"}), 2);
  EXPECT_EQ(IntOf(g, {"Transact"}), 0);
  EXPECT_EQ(IntOf(g, {"State 9", "StCount"}), 1);  // the reader
  // Each commit raises the version by one, so neighbours along the ring differ by one. State 2
  // knows 3 as its last ID, from the commits to object 3.
  EXPECT_EQ(IntOf(g, {"State 2", "DBVer"}), IntOf(g, {"State 1", "DBVer"}) + 1);
  EXPECT_EQ(IntOf(g, {"State 2", "LastObjIDO"}), 3);
  EXPECT_EQ(Names(Group(Member(g, {"State 10"}))),
            Strs({"DBVer", "First", "StCount", "LastObjIDO", "LastListIDO"}));
  EXPECT_EQ(Group(Member(g, {"Write Manager"})).Count(), 0);
  EXPECT_EQ(IntOf(g, {"Cache", "Всего выделено памяти (Мб)"_cp}), 2);  // whole MiB of the region
  EXPECT_EQ(Names(Group(Member(g, {"Таблица ячеек"_cp}))),
            Strs({"Общее количество"_cp, "Статические Ячейки.Свободные"_cp,
                                      "Статические Ячейки.Объекты на вытеснение"_cp,
                                      "Статические Ячейки.Ячейки на вытеснение"_cp}));

  // With the reader gone nothing holds SID 9. The next commit takes SID 3 and the older ones are
  // absorbed, so one state is left.
  reader.reset();
  Commit(1, 99);
  stats.Refresh();  // the previous member group is replaced, not added to
  // Six counters and one service group. A second refresh that added its group instead of replacing
  // the old one would give 8.
  EXPECT_EQ(stats.Count(), 7);
  EXPECT_EQ(Names(Group(stats.Item(7))).back(), "State 3");
  EXPECT_EQ(IntOf(stats, {"Enterprise Service", "Count"}), 1);
}

// Refreshes while writer and reader threads work: every refresh shows one consistent copy of the table
// (Count SIDs from Base, ending at Last).
TEST_F(ServiceStatisticsEnterprise, RefreshWhileServiceThreadsWork) {
  Start(8);
  for (uint32_t id = 1; id <= 5; ++id) Commit(id, id);
  TServiceTracedValues stats("s", [&] { return service.get(); });
  // The IDs go round 1 to 5, which exist already, so the load changes editions and reserves no
  // IDs.
  RefreshWhileServiceWorks(*service, 2, [&](uint32_t n) { Commit(1 + n % 5, n); }, [&] {
    stats.Refresh();
    TTracedValueGroup& g = Group(Member(stats, {"Enterprise Service"}));
    const int32_t base = IntOf(g, {"Base"}), last = IntOf(g, {"Last"}), count = IntOf(g, {"Count"});
    // The group has nine fixed members and then Count states. If the states and Count came from
    // different moments, this sum would not hold.
    ASSERT_EQ(g.Count(), 9 + count);
    EXPECT_EQ(g.Item(10)->Name(), "State " + std::to_string(base));
    // The ring ends at Last, or one past it while a write state has applied and not yet closed (Last
    // moves at its close).
    const std::string end = g.Item(9 + count)->Name();
    if (end != "State " + std::to_string(last)) {
      // The SID after Last in a ring of 8: from 3 it is 4, and from 8 it is 1. Seeing it needs an
      // open write state, so Transact cannot be 0 then.
      EXPECT_EQ(end, "State " + std::to_string(last % 8 + 1));
      EXPECT_NE(IntOf(g, {"Transact"}), 0);
    }
    // A cell that is in use has been asked for at least once, so the uses cannot be fewer than the
    // cells.
    EXPECT_GE(IntOf(stats, {"Обращений к ячейкам"_cp}), IntOf(stats, {"Ячеек доступа актуальных"_cp}));
  });
}

struct ServiceStatisticsPersonal : ::testing::Test {
  testing::TempFolder tmp;
  std::unique_ptr<TPersonalObjectService> service;
  ServiceStatisticsPersonal() {
    auto params = CreateObjServParams();
    params->ArchiveDepth = 0;
    service = std::make_unique<TPersonalObjectService>(std::move(params));
    service->Start();
  }
  ~ServiceStatisticsPersonal() override {
    if (service->Started()) service->Stop(TServiceStop::Plain);
  }
  void Commit(uint32_t id, uint32_t mark) {
    std::unique_ptr<TWriteState2> w = service->OpenWriteState();
    // Read before the close, which consumes the state. The journal record written afterwards needs
    // the same version number.
    const uint32_t version = w->GetStateNumber();
    if (id > w->GetLastObjectID()) ReserveObjectIDs(*w, id);
    w->ObjPut(id, MarkedObject(id, mark).release());
    CloseState(std::move(w));
    // The record follows the commit it belongs to, so for a moment the store can be one version
    // ahead of the journal.
    WriteJournalRecord(*service, version, testing::MakeObject(version, 40).get());
  }
};

TEST_F(ServiceStatisticsPersonal, GroupShowsCacheStoreJournalAndEveryState) {
  for (uint32_t n = 1; n <= 3; ++n) Commit(n, n);
  std::unique_ptr<TReadState2> reader = service->OpenReadState();
  // This read brings one object into the cache, which is the 1 expected below. It is held until
  // the statistics have been checked.
  std::unique_ptr<TObjAccess2> a = service->ObjGet(*reader, 2);
  EXPECT_EQ(Mark(a->GetObject()), 2u);
  std::unique_ptr<TWriteState2> writer = service->OpenWriteState();
  // The commits used IDs 1 to 3, so this takes 4. The writer's next ID becomes 5, while the reader
  // and the store stay at 4.
  writer->NewID(TIdKind::Object);

  TServiceTracedValues stats("s", [&] { return service.get(); });
  stats.Refresh();
  EXPECT_EQ(IntOf(stats, {"Состояний чтения"_cp}), 1);
  EXPECT_EQ(IntOf(stats, {"Состояний записи"_cp}), 1);
  EXPECT_EQ(IntOf(stats, {"Всего открытых состояний"_cp}), 2);
  EXPECT_GE(IntOf(stats, {"Ячеек доступа актуальных"_cp}), 1);
  TTracedValueGroup& g = Group(Member(stats, {"Personal Service"}));
  // Three fixed groups come first, then one for each open state, named by its type and its place
  // in the list counted from 0.
  EXPECT_EQ(Names(g), Strs({"Cache", "Хранилище данных"_cp, "Транзакции"_cp, "TReadState0",
                                                "TWriteState1"}));
  EXPECT_EQ(IntOf(g, {"Cache", "Закешировано объектов"_cp}), 1);
  EXPECT_EQ(Names(Group(Member(g, {"Cache"}))), Strs({"Количество использований"_cp, "Закешировано объектов"_cp,
                                                     "Память под объекты (Кб)"_cp, "Память под DAT (Кб)"_cp}));
  EXPECT_EQ(IntOf(g, {"Хранилище данных"_cp, "Записано объектов"_cp}), 3);
  EXPECT_EQ(IntOf(g, {"Хранилище данных"_cp, "NextObjIDO"}), 4);
  EXPECT_EQ(IntOf(g, {"Хранилище данных"_cp, "NextListIDO"}), 0x7FFFFFFF);
  EXPECT_EQ(IntOf(g, {"Хранилище данных"_cp, "DBState"}), 3);
  EXPECT_EQ(IntOf(g, {"Транзакции"_cp, "Записано штук"_cp}), 3);
  EXPECT_EQ(IntOf(g, {"Транзакции"_cp, "ID последней записи"_cp}), 3);
  EXPECT_EQ(IntOf(g, {"TReadState0", "NextObjIDO"}), 4);
  EXPECT_EQ(IntOf(g, {"TWriteState1", "NextObjIDO"}), 5);  // its own NewID
  EXPECT_EQ(IntOf(g, {"TReadState0", "State.DBVersion"}), 3);
  EXPECT_EQ(IntOf(g, {"TWriteState1", "State.DBVersion"}), 4);  // the version its commit makes
  EXPECT_EQ(Names(Group(Member(g, {"TReadState0"}))),
            Strs({"NextObjIDO", "State.NextListIDO", "State.DBVersion", "UseCount"}));
  // The object is given back before the states are closed, and both states are gone before the
  // fixture stops the service.
  TObjAccess2::Release(a);
  writer.reset();
  reader.reset();
}

TEST_F(ServiceStatisticsPersonal, RefreshWhileServiceThreadsWork) {
  for (uint32_t id = 1; id <= 5; ++id) Commit(id, id);
  TServiceTracedValues stats("s", [&] { return service.get(); });
  // Lives outside the callback so that each refresh can be compared with the one before it.
  int32_t lastVersion = 0;
  const int commits = RefreshWhileServiceWorks(*service, 1, [&](uint32_t n) { Commit(1 + n % 5, n); }, [&] {
    stats.Refresh();
    TTracedValueGroup& g = Group(Member(stats, {"Personal Service"}));
    const int32_t version = IntOf(g, {"Хранилище данных"_cp, "DBState"});
    EXPECT_GE(version, lastVersion);  // the store's version never goes back
    lastVersion = version;
    // The journal may lag behind the store while a commit is under way, so the check leaves room:
    // at version 20 it accepts 14 records or more. The exact count is checked after the threads
    // have ended.
    EXPECT_GE(IntOf(g, {"Транзакции"_cp, "Записано штук"_cp}), version - 5 - 1);
  });
  // Idle again: every commit reached the store and the journal, and no state is left in the list.
  stats.Refresh();
  TTracedValueGroup& g = Group(Member(stats, {"Personal Service"}));
  // The five commits made before the threads started count as well, so 60 commits under load would
  // give version 65 and 65 records.
  EXPECT_EQ(IntOf(g, {"Хранилище данных"_cp, "DBState"}), commits + 5);
  EXPECT_EQ(IntOf(g, {"Транзакции"_cp, "Записано штук"_cp}), commits + 5);
  // Just the three fixed groups are left. A fourth member would be a state that was closed but
  // stayed in the list.
  EXPECT_EQ(g.Count(), 3);
  EXPECT_EQ(IntOf(stats, {"Всего открытых состояний"_cp}), 0);
}

}  // namespace
}  // namespace kx
