// The data engine on both object services (Arg 0 personal, 1 enterprise):
//   - creating objects of a type with 30 stored number attributes (100 creations a committed session),
//     also with the engine's statistics off and on;
//   - set-value waves on an attribute without sockets inside one modify session (committed every 1000);
//   - one set-value action per durable commit, against SQLite's one-row UPDATE transaction (WAL,
//     synchronous=FULL);
//   - a bulk load of small objects in sessions of 1,000 and the stop after it, against SQLite's inserts
//     1,000 a transaction.
// Run on two quiet cores (taskset -c 0-1) with repetitions and compare medians within one run.
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "bench/sqlite_bench.h"
#include "engine/data_engine.h"
#include "engine/engine_actions.h"
#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "engine/tests/view_actions.h"
#include "engine/tests/view_session.h"
#include "engine/transaction_engine.h"
#include "objmodel/tests/test_declaration.h"

namespace kx {
namespace {

inline constexpr int32_t kWideAttrs = 30;
inline constexpr uint32_t kSetTargets = 1000;

struct TEngineBench {
  testing::TViewSession session;
  TType* Wide = nullptr;
  explicit TEngineBench(testing::TServiceKind kind) : session(kind) {
    view_actions::RegisterViewActions();
    TDeclaration& d = *session.declaration.Decl;
    Wide = testing::AddTestType(d, "Широкий"_cp, tkClass, d.Types().GetStandardClassRoot());
    testing::InheritAttrs(*Wide, *d.Types().GetStandardClassRoot());
    for (int32_t i = 1; i <= kWideAttrs; ++i)
      testing::AddTestAttr(*Wide, "П" + std::to_string(i), d.Types().GetNumberType());
    TTransactionEngine& engine = *session.engine;
    engine.BeginModify(0);
    for (uint32_t k = 1; k <= kSetTargets; ++k)
      ThreadContext->ExecuteAction(*view_actions::CreateAction(*session.declaration.Doc, view_actions::CrashObject(k)));
    engine.EndModify(true);
  }
};

TEngineBench& Bench(int64_t kind) {
  static std::unique_ptr<TEngineBench> benches[2];
  std::unique_ptr<TEngineBench>& b = benches[kind != 0];
  if (!b) b = std::make_unique<TEngineBench>(kind == 0 ? testing::TServiceKind::Personal : testing::TServiceKind::Enterprise);
  return *b;
}

// Creates a wide object an iteration on the service of the kind, committing every 100.
void CreateWideObjects(benchmark::State& state, int32_t kind) {
  TEngineBench& b = Bench(kind);
  TTransactionEngine& engine = *b.session.engine;
  int32_t inSession = 0;
  engine.BeginModify(0);
  for (auto _ : state) {
    TActionCreateNewObject create;
    create.IDT = b.Wide->IDT;
    ThreadContext->ExecuteAction(create);
    if (++inSession == 100) {
      engine.EndModify(true);
      engine.BeginModify(0);
      inSession = 0;
    }
  }
  engine.EndModify(true);
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_CreateWideObject(benchmark::State& state) { CreateWideObjects(state, static_cast<int32_t>(state.range(0))); }
BENCHMARK(BM_CreateWideObject)->Arg(0)->Arg(1)->UseRealTime();

// The same creations and commits on the personal service with the engine's statistics off (Arg 0) and
// on (Arg 1): the counters of objects, actions and attribute modifications should cost nothing visible.
void BM_CommitStatistics(benchmark::State& state) {
  TDataEngine::SetStatisticsOn(state.range(0) != 0);
  CreateWideObjects(state, 0);
  TDataEngine::SetStatisticsOn(true);
}
BENCHMARK(BM_CommitStatistics)->ArgName("statistics")->Arg(0)->Arg(1)->UseRealTime();

void BM_SetValueWave(benchmark::State& state) {
  TEngineBench& b = Bench(state.range(0));
  TTransactionEngine& engine = *b.session.engine;
  TDataEngine& data = *engine.DataEngine;
  std::mt19937 rng(3);
  int32_t inSession = 0;
  engine.BeginModify(0);
  long double value = 0;
  for (auto _ : state) {
    std::unique_ptr<TStructValEx> doc = TStructValEx::CreateById(view_actions::CrashObject(1 + rng() % kSetTargets));
    TAtomFloat sum(++value);
    bool done = false;
    data.AssignRaw(*doc, *doc->GetAttr(testing::kDocSum), 0, TAtomValue::GetDataPtr(&sum), TAtomValue::GetDataSize(&sum),
                   0, &done);
    if (!done) state.SkipWithError("the wave changed nothing");
    doc.reset();
    if (++inSession == 1000) {
      engine.EndModify(false);
      engine.BeginModify(0);
      inSession = 0;
    }
  }
  engine.EndModify(false);
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_SetValueWave)->Arg(0)->Arg(1);

void BM_SetValuePerCommit(benchmark::State& state) {
  TEngineBench& b = Bench(state.range(0));
  TTransactionEngine& engine = *b.session.engine;
  std::mt19937 rng(2);
  long double value = 0;
  for (auto _ : state) {
    TAtomFloat sum(++value);
    engine.BeginModify(0);
    ThreadContext->ExecuteAction(
        *view_actions::SetAction(view_actions::CrashObject(1 + rng() % kSetTargets), testing::kDocSum, &sum));
    engine.EndModify(true);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_SetValuePerCommit)->Arg(0)->Arg(1)->UseRealTime();

// A bulk load through the engine on the service of the kind (Arg 0 personal, 1 enterprise): Arg 2
// objects of a type with two stored numbers created in committed sessions of 1,000, then the service
// stopped. load_s is the load, stop_s the stop; sqlite_load_s the same count of 40-byte rows inserted
// 1,000 a transaction. The *_cpu_s counters are the process's CPU time in the same phases (all threads):
// on a loaded machine the wall times swing with the share of the cores the run gets, the CPU times less.
double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void BM_EngineBulkLoadThenStop(benchmark::State& state) {
  const int64_t kind = state.range(0);
  const int64_t count = state.range(1);
  double loadCpu = 0, stopCpu = 0, sqliteCpu = 0;
  double load = 0, stop = 0, sqlite = 0, data = 0, journal = 0, other = 0, backups = 0, sqliteBytes = 0;
  double archive = 0, objects = 0;
  for (auto _ : state) {
    view_actions::RegisterViewActions();
    auto session = std::make_unique<testing::TViewSession>(kind == 0 ? testing::TServiceKind::Personal
                                                                     : testing::TServiceKind::Enterprise);
    TDeclaration& d = *session->declaration.Decl;
    TType* small = testing::AddTestType(d, "Малый"_cp, tkClass, d.Types().GetStandardClassRoot());
    testing::InheritAttrs(*small, *d.Types().GetStandardClassRoot());
    testing::AddTestAttr(*small, "Цена"_cp, d.Types().GetNumberType());
    testing::AddTestAttr(*small, "Остаток"_cp, d.Types().GetNumberType());
    TTransactionEngine& engine = *session->engine;
    const auto start = std::chrono::steady_clock::now();
    const double startCpu = ProcessCpuSeconds();
    for (int64_t done = 0; done < count;) {
      engine.BeginModify(0);
      for (int n = 0; n < 1000 && done < count; ++n, ++done) {
        TActionCreateNewObject create;
        create.IDT = small->IDT;
        ThreadContext->ExecuteAction(create);
      }
      engine.EndModify(true);
    }
    const auto loaded = std::chrono::steady_clock::now();
    const double loadedCpu = ProcessCpuSeconds();
    engine.ObjService->Stop(TServiceStop::Plain);
    const auto stopped = std::chrono::steady_clock::now();
    loadCpu += loadedCpu - startCpu;
    stopCpu += ProcessCpuSeconds() - loadedCpu;
    load += std::chrono::duration<double>(loaded - start).count();
    stop += std::chrono::duration<double>(stopped - loaded).count();
    // The store's files on disk after the stop, by kind (the personal store's backups apart); of the
    // data, the enterprise store's archive and the object banks of its work area apart.
    for (const auto& e : std::filesystem::recursive_directory_iterator(session->tmp.Path())) {
      if (!e.is_regular_file()) continue;
      const std::string path = e.path().string();
      const double bytes = double(e.file_size());
      const std::string name = e.path().filename().string();
      if (path.find("/BackUp/") != std::string::npos) backups += bytes;
      else if (name == "SDataStore.kxb" || e.path().extension() == ".kxo" || e.path().extension() == ".kxa") {
        data += bytes;
        if (path.find("/arc/") != std::string::npos) archive += bytes;
        else if (e.path().extension() == ".kxo") objects += bytes;
      }
      else if (name == "STransactStore.kxt" || e.path().extension() == ".kxj") journal += bytes;
      else other += bytes;
    }
    testing::TempFolder tmp;
    {
      bench::TSqlite db((tmp.Path() / "b.db").string());
      const double sqliteStartCpu = ProcessCpuSeconds();
      sqlite += bench::BulkInsert(db, 1, uint32_t(count), 1000, 40);
      sqliteCpu += ProcessCpuSeconds() - sqliteStartCpu;
      sqlite3_exec(db.db, "PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr);
    }
    sqliteBytes += double(std::filesystem::file_size(tmp.Path() / "b.db"));
  }
  state.counters["data_bytes"] = data / double(state.iterations());
  state.counters["archive_bytes"] = archive / double(state.iterations());
  state.counters["objects_bytes"] = objects / double(state.iterations());
  state.counters["journal_bytes"] = journal / double(state.iterations());
  state.counters["other_bytes"] = other / double(state.iterations());
  state.counters["backup_bytes"] = backups / double(state.iterations());
  state.counters["sqlite_bytes"] = sqliteBytes / double(state.iterations());
  const double n = double(state.iterations());
  state.counters["load_s"] = load / n;
  state.counters["stop_s"] = stop / n;
  state.counters["sqlite_load_s"] = sqlite / n;
  state.counters["load_cpu_s"] = loadCpu / n;
  state.counters["stop_cpu_s"] = stopCpu / n;
  state.counters["sqlite_cpu_s"] = sqliteCpu / n;
}
// The 10,000-object loads are short enough to run under a profiler.
BENCHMARK(BM_EngineBulkLoadThenStop)
    ->Args({0, 10000})->Args({1, 10000})->Args({0, 100000})->Args({1, 100000})->Args({0, 1000000})->Args({1, 1000000})
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_SqliteOneRowUpdate(benchmark::State& state) {
  testing::TempFolder tmp;
  bench::TSqlite s((tmp.Path() / "t.db").string());
  bench::OneRowUpdates(state, s, kSetTargets, 60);
}
BENCHMARK(BM_SqliteOneRowUpdate)->UseRealTime();

}  // namespace
}  // namespace kx
