// A stored list of 100,000 INT keys (INT data) in the personal service's write state: inserting them in
// random order (each a key search for the place after the equal keys, then the insert with its splits),
// finding every key, and deleting every element by key. The yardstick is std::multimap doing the same
// in plain memory; the cursor pays for the object service (a node read is a copy out of the state, a
// changed node a copy back in) and for checking every node it reads.
//
// The same stored lists through list views on each object service (personal: arg 0, enterprise: arg 1),
// against SQLite (WAL, synchronous=FULL) in the same run holding the same elements as (list id, key,
// data) rows under an index on (list id, key):
//   - on lists of 10^3, 10^5 and 10^6 elements (number keys, number data), inside one write state on
//     our side and one transaction on SQLite's: an insert at a random key, a find by key, setting a
//     random position (SQLite: ORDER BY key LIMIT 1 OFFSET n) and a delete of a random element; every
//     insert is undone and every delete redone with the timer stopped, so the size stays. The counter
//     node_reads is the list nodes read from the state per operation (it follows the tree's depth,
//     reported as depth);
//   - one insert per durable commit: a modify session whose one journaled action inserts through the
//     list view, committed, against an autocommit INSERT.
// The lists are laid down node by node (leaves of 24 elements), the shape inserts leave behind, so that
// the run does not spend its time building them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/sqlite_bench.h"
#include "engine/data_list.h"
#include "engine/list_nodes.h"
#include "engine/outer_list_val.h"
#include "engine/session_context.h"
#include "engine/tests/view_actions.h"
#include "engine/tests/view_session.h"
#include "platform/byte_order.h"
#include "platform/tests/temp_folder.h"
#include "storage/personal_service.h"

using namespace kx;

namespace {

constexpr int32_t kKeys = 100000;

std::vector<int32_t> ShuffledKeys() {
  std::vector<int32_t> keys(kKeys);
  std::iota(keys.begin(), keys.end(), 0);
  std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
  return keys;
}

struct TListBench {
  testing::TempFolder tmp;
  std::unique_ptr<TPersonalObjectService> service;
  std::unique_ptr<TWriteState2> state;
  TDataList list;

  TListBench() {
    service = std::make_unique<TPersonalObjectService>(CreateObjServParams());
    service->Start();
    state = service->OpenWriteState();
    list.CreateNew(*state);
  }
  ~TListBench() {
    if (list.IsOpen()) list.Close();
    state->Rollback();
    state.reset();
    service->Stop(TServiceStop::Plain);
  }
  void InsertAll(const std::vector<int32_t>& keys) {
    for (int32_t k : keys) {
      TCellPtr key(MakeIntCell(k));
      list.Find(3, key.get(), nullptr);
      list.Insert(key.release(), MakeIntCell(k));
    }
  }
};

void BM_StoredListInsert(benchmark::State& st) {
  const std::vector<int32_t> keys = ShuffledKeys();
  for (auto _ : st) {
    st.PauseTiming();
    auto bench = std::make_unique<TListBench>();
    st.ResumeTiming();
    bench->InsertAll(keys);
    benchmark::DoNotOptimize(bench->list.Count());
    st.PauseTiming();
    bench.reset();
    st.ResumeTiming();
  }
  st.SetItemsProcessed(st.iterations() * kKeys);
}
BENCHMARK(BM_StoredListInsert)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StoredListFind(benchmark::State& st) {
  const std::vector<int32_t> keys = ShuffledKeys();
  TListBench bench;
  bench.InsertAll(keys);
  for (auto _ : st) {
    for (int32_t k : keys) {
      TCellPtr key(MakeIntCell(k));
      if (!bench.list.Find(0, key.get(), nullptr)) st.SkipWithError("key not found");
    }
  }
  st.SetItemsProcessed(st.iterations() * kKeys);
}
BENCHMARK(BM_StoredListFind)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StoredListDelete(benchmark::State& st) {
  const std::vector<int32_t> keys = ShuffledKeys();
  for (auto _ : st) {
    st.PauseTiming();
    auto bench = std::make_unique<TListBench>();
    bench->InsertAll(keys);
    st.ResumeTiming();
    for (int32_t k : keys) {
      TCellPtr key(MakeIntCell(k));
      bench->list.Find(0, key.get(), nullptr);
      bench->list.Delete();
    }
    if (bench->list.Count() != 0) st.SkipWithError("list not emptied");
    st.PauseTiming();
    bench.reset();
    st.ResumeTiming();
  }
  st.SetItemsProcessed(st.iterations() * kKeys);
}
BENCHMARK(BM_StoredListDelete)->Unit(benchmark::kMillisecond)->Iterations(3);

// The yardstick: the same three passes on a std::multimap.
void BM_MultimapInsertFindDelete(benchmark::State& st) {
  const std::vector<int32_t> keys = ShuffledKeys();
  for (auto _ : st) {
    std::multimap<int32_t, int32_t> m;
    for (int32_t k : keys) m.emplace(k, k);
    for (int32_t k : keys) benchmark::DoNotOptimize(m.find(k));
    for (int32_t k : keys) m.erase(m.find(k));
  }
  st.SetItemsProcessed(st.iterations() * kKeys * 3);
}
BENCHMARK(BM_MultimapInsertFindDelete)->Unit(benchmark::kMillisecond);

}  // namespace


namespace {

constexpr int32_t kLeafFill = 24;

// A number cell as the list views store it.
PCell NumberCell(long double v) {
  TAtomFloat atom(v);
  return CreateCell(kFlagPresent, TAtomValue::GetDataPtr(&atom), static_cast<size_t>(TAtomValue::GetDataSize(&atom)));
}

// Lays down a list of n elements (keys 0, 2, 4, ... with data equal to the key) in the write state:
// full leaves, then inner levels until one node is left, which is the root. Answers its identifier.
uint32_t BuildList(TCustomWriteState2& state, int32_t n, int32_t& depth) {
  struct TNodeRef {
    uint32_t Id;
    long double LastKey;
    int32_t Total;
  };
  std::vector<TNodeRef> level;
  for (int32_t first = 0; first < n || level.empty(); first += kLeafFill) {
    const uint32_t id = state.NewID(TIdKind::List);
    TObjectPtr node(CreateListNode(id, true));
    const int32_t count = std::min(kLeafFill, n - first);
    for (int32_t i = 0; i < count; ++i) {
      TListEntry e{NumberCell(2.0L * (first + i)), NumberCell(2.0L * (first + i)), i + 1};
      InsertEntry(node.get(), i, kEntryKey | kEntryData | kEntryCount, false, e);
    }
    level.push_back({id, 2.0L * (first + count - 1), count});
    state.ObjPut(id, node.release());
  }
  depth = 1;
  while (level.size() > 1) {
    std::vector<TNodeRef> upper;
    for (size_t first = 0; first < level.size(); first += kLeafFill) {
      const uint32_t id = state.NewID(TIdKind::List);
      TObjectPtr node(CreateListNode(id, false));
      int32_t total = 0;
      const size_t end = std::min(level.size(), first + kLeafFill);
      for (size_t i = first; i < end; ++i) {
        total += level[i].Total;
        TListEntry e{NumberCell(level[i].LastKey), MakeCardinalCell(level[i].Id), total};
        InsertEntry(node.get(), static_cast<int32_t>(i - first), kEntryKey | kEntryData | kEntryCount, false, e);
      }
      upper.push_back({id, level[end - 1].LastKey, total});
      state.ObjPut(id, node.release());
    }
    level = std::move(upper);
    ++depth;
  }
  return level[0].Id;
}

// A service of the kind with one write state pushed as the only block of a session context of this
// thread, and a list view over a list of n elements in it.
struct TListFixture {
  testing::TempFolder tmp;
  std::unique_ptr<TCustomObjService> service;
  std::unique_ptr<TSessionContext> context;
  std::unique_ptr<TDataListVal> list;
  int32_t depth = 0;

  TListFixture(int64_t kind, int32_t n, TTypes& types) {
    const std::string folder = platform::Utf8ToCp1251(tmp.Path().string());
    platform::SetWorkingFolder(folder);
    service = testing::MakeObjService(kind == 0 ? testing::TServiceKind::Personal : testing::TServiceKind::Enterprise, folder);
    if (kind != 0) service->Params().CellTableSize = 400000;  // the large lists' nodes in one state
    service->Start();
    context = std::make_unique<TSessionContext>(0, false);
    context->ObjService = service.get();
    std::unique_ptr<TWriteState2> state = service->OpenWriteState();
    const uint32_t id = BuildList(*state, n, depth);
    context->PushBlock(std::move(state));
    ThreadContext = context.get();
    list = std::make_unique<TDataListVal>(id);
    list->Type = types.GetNumberType();
    list->KeyType = types.GetNumberType();
    if (list->Count() != n) throw std::runtime_error("the list was not laid down whole");
  }
  ~TListFixture() {
    ThreadContext = context.get();
    list.reset();
    context->CloseBlock(false);
    ThreadContext = nullptr;
    context.reset();
    service->Stop(TServiceStop::Plain);
  }
};

struct TTypesHolder {
  testing::TViewDeclaration declaration;
  TStartup startup;
  TTypesHolder() { RegisterEngineLibrary(startup); }
};

TTypesHolder& Types() {
  static TTypesHolder holder;
  return holder;
}

// One fixture at a time: the benchmarks of one (service, size) run one after another.
TListFixture& Fixture(int64_t kind, int64_t n) {
  static std::unique_ptr<TListFixture> current;
  static int64_t currentKind = -1, currentSize = -1;
  if (!current || currentKind != kind || currentSize != n) {
    current.reset();
    current = std::make_unique<TListFixture>(kind, static_cast<int32_t>(n), Types().declaration.Types());
    currentKind = kind;
    currentSize = n;
  }
  ThreadContext = current->context.get();
  return *current;
}

void Report(benchmark::State& state, int64_t reads, int32_t depth) {
  state.counters["node_reads"] = benchmark::Counter(static_cast<double>(reads) / static_cast<double>(state.iterations()));
  state.counters["depth"] = depth;
  state.SetItemsProcessed(int64_t(state.iterations()));
}

// ---- list views ----

void BM_ListViewInsert(benchmark::State& state) {
  TListFixture& f = Fixture(state.range(0), state.range(1));
  std::mt19937 rng(1);
  int64_t reads = 0;
  for (auto _ : state) {
    const TAtomFloat key(2.0L * (rng() % static_cast<uint32_t>(state.range(1))) + 1);  // between two keys
    const int64_t before = ListNodeReadCount();
    f.list->Insert(&key, key);
    reads += ListNodeReadCount() - before;
    state.PauseTiming();
    f.list->DeleteCurrent();
    state.ResumeTiming();
  }
  Report(state, reads, f.depth);
}

void BM_ListViewFind(benchmark::State& state) {
  TListFixture& f = Fixture(state.range(0), state.range(1));
  std::mt19937 rng(2);
  int64_t reads = 0;
  for (auto _ : state) {
    const TAtomFloat key(2.0L * (rng() % static_cast<uint32_t>(state.range(1))));
    const int64_t before = ListNodeReadCount();
    if (!f.list->Find(0, &key, nullptr)) state.SkipWithError("key not found");
    benchmark::DoNotOptimize(f.list->GetData());
    reads += ListNodeReadCount() - before;
  }
  Report(state, reads, f.depth);
}

void BM_ListViewSetPosition(benchmark::State& state) {
  TListFixture& f = Fixture(state.range(0), state.range(1));
  std::mt19937 rng(3);
  int64_t reads = 0;
  for (auto _ : state) {
    const auto p = static_cast<int32_t>(rng() % static_cast<uint32_t>(state.range(1)));
    const int64_t before = ListNodeReadCount();
    f.list->SetPosition(p);
    benchmark::DoNotOptimize(f.list->GetKey());
    reads += ListNodeReadCount() - before;
  }
  Report(state, reads, f.depth);
}

void BM_ListViewDelete(benchmark::State& state) {
  TListFixture& f = Fixture(state.range(0), state.range(1));
  std::mt19937 rng(4);
  int64_t reads = 0;
  for (auto _ : state) {
    const TAtomFloat key(2.0L * (rng() % static_cast<uint32_t>(state.range(1))));
    const int64_t before = ListNodeReadCount();
    f.list->DeleteByKeyData(&key, key, true);
    reads += ListNodeReadCount() - before;
    state.PauseTiming();
    f.list->Insert(&key, key);
    state.ResumeTiming();
  }
  Report(state, reads, f.depth);
}

// Registered per (service, size) so that one fixture serves the four in a row.
const bool kListViewBenchmarks = [] {
  for (int64_t kind : {0, 1})
    for (int64_t n : {1000, 100000, 1000000}) {
      const std::vector<int64_t> args{kind, n};
      benchmark::RegisterBenchmark("BM_ListViewInsert", BM_ListViewInsert)->Args(args)->Iterations(3000);
      benchmark::RegisterBenchmark("BM_ListViewFind", BM_ListViewFind)->Args(args)->Iterations(3000);
      benchmark::RegisterBenchmark("BM_ListViewSetPosition", BM_ListViewSetPosition)->Args(args)->Iterations(3000);
      benchmark::RegisterBenchmark("BM_ListViewDelete", BM_ListViewDelete)->Args(args)->Iterations(3000);
    }
  return true;
}();

// ---- SQLite ----

struct TSqliteList {
  testing::TempFolder tmp;
  std::unique_ptr<bench::TSqlite> s;
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* find = nullptr;
  sqlite3_stmt* position = nullptr;
  sqlite3_stmt* remove = nullptr;

  explicit TSqliteList(int64_t n) {
    s = std::make_unique<bench::TSqlite>((tmp.Path() / "list.db").string());
    sqlite3_exec(s->db, "CREATE TABLE l(list INTEGER, key REAL, data REAL); CREATE INDEX li ON l(list, key);",
                 nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(s->db, "INSERT INTO l(list, key, data) VALUES(1, ?, ?)", -1, &insert, nullptr);
    sqlite3_prepare_v2(s->db, "SELECT data FROM l WHERE list = 1 AND key = ? LIMIT 1", -1, &find, nullptr);
    sqlite3_prepare_v2(s->db, "SELECT key FROM l WHERE list = 1 ORDER BY key LIMIT 1 OFFSET ?", -1, &position, nullptr);
    sqlite3_prepare_v2(s->db, "DELETE FROM l WHERE rowid = (SELECT rowid FROM l WHERE list = 1 AND key = ? LIMIT 1)",
                       -1, &remove, nullptr);
    sqlite3_exec(s->db, "BEGIN", nullptr, nullptr, nullptr);
    for (int64_t i = 0; i < n; ++i) Insert(2.0 * static_cast<double>(i));
    sqlite3_exec(s->db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_exec(s->db, "BEGIN", nullptr, nullptr, nullptr);  // the benchmarks run inside one transaction
  }
  ~TSqliteList() {
    sqlite3_exec(s->db, "ROLLBACK", nullptr, nullptr, nullptr);
    for (sqlite3_stmt* st : {insert, find, position, remove}) sqlite3_finalize(st);
  }
  bool Step(sqlite3_stmt* st) {
    const int rc = sqlite3_step(st);
    sqlite3_reset(st);
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
  }
  bool Insert(double key) {
    sqlite3_bind_double(insert, 1, key);
    sqlite3_bind_double(insert, 2, key);
    return Step(insert);
  }
  bool Find(double key) {
    sqlite3_bind_double(find, 1, key);
    const bool row = sqlite3_step(find) == SQLITE_ROW;
    if (row) benchmark::DoNotOptimize(sqlite3_column_double(find, 0));
    sqlite3_reset(find);
    return row;
  }
  bool Position(int64_t p) {
    sqlite3_bind_int64(position, 1, p);
    const bool row = sqlite3_step(position) == SQLITE_ROW;
    if (row) benchmark::DoNotOptimize(sqlite3_column_double(position, 0));
    sqlite3_reset(position);
    return row;
  }
  bool Remove(double key) {
    sqlite3_bind_double(remove, 1, key);
    return Step(remove) && sqlite3_changes(s->db) == 1;
  }
};

TSqliteList& SqliteFixture(int64_t n) {
  static std::unique_ptr<TSqliteList> current;
  static int64_t currentSize = -1;
  if (!current || currentSize != n) {
    current.reset();
    current = std::make_unique<TSqliteList>(n);
    currentSize = n;
  }
  return *current;
}

void BM_SqliteListInsert(benchmark::State& state) {
  TSqliteList& f = SqliteFixture(state.range(0));
  std::mt19937 rng(1);
  for (auto _ : state) {
    const double key = 2.0 * static_cast<double>(rng() % static_cast<uint32_t>(state.range(0))) + 1;
    if (!f.Insert(key)) state.SkipWithError("insert failed");
    state.PauseTiming();
    f.Remove(key);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_SqliteListFind(benchmark::State& state) {
  TSqliteList& f = SqliteFixture(state.range(0));
  std::mt19937 rng(2);
  for (auto _ : state)
    if (!f.Find(2.0 * static_cast<double>(rng() % static_cast<uint32_t>(state.range(0))))) state.SkipWithError("key not found");
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_SqliteListSetPosition(benchmark::State& state) {
  TSqliteList& f = SqliteFixture(state.range(0));
  std::mt19937 rng(3);
  for (auto _ : state)
    if (!f.Position(rng() % static_cast<uint32_t>(state.range(0)))) state.SkipWithError("no row");
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_SqliteListDelete(benchmark::State& state) {
  TSqliteList& f = SqliteFixture(state.range(0));
  std::mt19937 rng(4);
  for (auto _ : state) {
    const double key = 2.0 * static_cast<double>(rng() % static_cast<uint32_t>(state.range(0)));
    if (!f.Remove(key)) state.SkipWithError("delete failed");
    state.PauseTiming();
    f.Insert(key);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

const bool kSqliteBenchmarks = [] {
  for (int64_t n : {1000, 100000, 1000000}) {
    benchmark::RegisterBenchmark("BM_SqliteListInsert", BM_SqliteListInsert)->Arg(n)->Iterations(3000);
    benchmark::RegisterBenchmark("BM_SqliteListFind", BM_SqliteListFind)->Arg(n)->Iterations(3000);
    // OFFSET walks the index: far fewer iterations at the large sizes.
    benchmark::RegisterBenchmark("BM_SqliteListSetPosition", BM_SqliteListSetPosition)->Arg(n)->Iterations(n > 100000 ? 30 : 300);
    benchmark::RegisterBenchmark("BM_SqliteListDelete", BM_SqliteListDelete)->Arg(n)->Iterations(3000);
  }
  return true;
}();

// ---- one insert per durable commit ----

void BM_ListViewInsertPerCommit(benchmark::State& state) {
  testing::TViewSession session(state.range(0) == 0 ? testing::TServiceKind::Personal : testing::TServiceKind::Enterprise);
  view_actions::RegisterViewActions();
  TTransactionEngine& engine = *session.engine;
  engine.BeginModify(0);
  ThreadContext->ExecuteAction(*view_actions::CreateAction(*session.declaration.Register, view_actions::kListRegister));
  engine.EndModify(true);
  std::mt19937 rng(5);
  for (auto _ : state) {
    const TAtomFloat key(rng() % 100000);
    engine.BeginModify(0);
    view_actions::ExecuteListActions<view_actions::TActionListInsert>(view_actions::kListRegister, testing::kRegisterRates,
                                                                      &key, key);
    engine.EndModify(true);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ListViewInsertPerCommit)->Arg(0)->Arg(1)->UseRealTime()->Iterations(300);

void BM_SqliteListInsertPerCommit(benchmark::State& state) {
  testing::TempFolder tmp;
  bench::TSqlite s((tmp.Path() / "commit.db").string());
  sqlite3_exec(s.db, "CREATE TABLE l(list INTEGER, key REAL, data REAL); CREATE INDEX li ON l(list, key);", nullptr,
               nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(s.db, "INSERT INTO l(list, key, data) VALUES(1, ?, ?)", -1, &insert, nullptr);
  std::mt19937 rng(5);
  for (auto _ : state) {
    const double key = rng() % 100000;
    sqlite3_bind_double(insert, 1, key);
    sqlite3_bind_double(insert, 2, key);
    if (sqlite3_step(insert) != SQLITE_DONE) state.SkipWithError("insert failed");
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_SqliteListInsertPerCommit)->UseRealTime()->Iterations(300);

}  // namespace
