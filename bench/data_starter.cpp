// The engine as the data starter starts it (local designer start: the service started, the journal
// replay checked, the metadata of "MetaLocal.xml" applied), on both object services (Arg 0 personal, 1
// enterprise), against SQLite (WAL, synchronous=FULL) in the same run:
//   - a durable commit of one set-value action (a modify session of its own) against SQLite's one-row
//     UPDATE transaction;
//   - one number attribute of a stored object read in a read session of its own, and inside one open
//     read session, against SQLite's primary-key SELECT.
// Run on two quiet cores (taskset -c 0-1) with repetitions and compare medians within one run.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/sqlite_bench.h"
#include "engine/data_starter.h"
#include "engine/engine_library.h"
#include "engine/session_context.h"
#include "engine/tests/engine_equalities.h"
#include "engine/struct_val.h"
#include "engine/tests/view_actions.h"
#include "foundation/config.h"
#include "foundation/startup.h"
#include "objmodel/func_manager.h"
#include "objmodel/meta_files.h"
#include "objmodel/tests/test_constructor.h"
#include "objmodel/tests/test_declaration.h"
#include "values/atoms.h"

namespace kx {
namespace {

inline constexpr uint32_t kStarterBenchObjects = 1000;

struct TStartedEngine {
  testing::TempFolder tmp;
  TStartup startup;
  TScopedConfig config;
  TDataStarter starter;
  testing::TTestDeclaration declaration;  // the types "MetaLocal.xml" holds, for their numbers
  int32_t ageIDA = 0;
  std::vector<uint32_t> objects;

  explicit TStartedEngine(int64_t kind) {
    std::ofstream(tmp.Path() / "config.ini", std::ios::binary)
        << (kind == 0 ? "[object_service]\r\nPersonal=1\r\n" : "[SESSION]\r\nSES_CATABLESIZE=100000\r\n");
    RegisterEngineLibrary(startup);
    TFuncManager::Instance().RegisterStandardClasses();
    view_actions::RegisterViewActions();  // the journal's action classes and the standard equalities
    SetMetaConstructorFactory([]() -> TOMMetaConstructor* { return new testing::TTestConstructor(); });
    std::filesystem::create_directories(tmp.Path() / "meta");
    declaration.Decl->MetaUID = "{BENCH}";
    declaration.Decl->TaskUID = "bench";
    TFileMetaDeclKeeper::SaveDeclarationToFile(*declaration.Decl, MetaFileOfMode(kStarterModeLocal));
    starter.Start(kStarterModeLocal, kDesignerSubmode, 3);
    ageIDA = declaration.Person->FindAttrByName("Возраст"_cp)->IDA;
    TTransactionEngine& engine = *GetTransactionEngine();
    engine.BeginModify(0);
    for (uint32_t k = 0; k < kStarterBenchObjects; ++k) {
      auto create = std::make_unique<TActionCreateNewObject>();
      create->IDT = declaration.Person->IDT;
      ThreadContext->ExecuteAction(*create);
      objects.push_back(create->IDO);
    }
    engine.EndModify(true);
    // Every object gets a stored value to read.
    engine.BeginModify(0);
    for (uint32_t k = 0; k < kStarterBenchObjects; ++k) {
      TAtomFloat age(k);
      ThreadContext->ExecuteAction(*view_actions::SetAction(objects[k], ageIDA, &age));
    }
    engine.EndModify(true);
  }
  ~TStartedEngine() {
    starter.Stop();
    SetMetaConstructorFactory(nullptr);
  }
};

TStartedEngine& Started(int64_t kind) {
  static std::unique_ptr<TStartedEngine> engines[2];
  std::unique_ptr<TStartedEngine>& e = engines[kind != 0];
  if (!e) {
    engines[0].reset();  // one started engine at a time: the starter publishes one
    engines[1].reset();
    e = std::make_unique<TStartedEngine>(kind);
  }
  return *e;
}

void BM_StartedSetValueCommit(benchmark::State& state) {
  TStartedEngine& s = Started(state.range(0));
  TTransactionEngine& engine = *GetTransactionEngine();
  std::mt19937 rng(2);
  long double value = 0;
  for (auto _ : state) {
    TAtomFloat age(++value);
    engine.BeginModify(0);
    ThreadContext->ExecuteAction(*view_actions::SetAction(s.objects[rng() % kStarterBenchObjects], s.ageIDA, &age));
    engine.EndModify(true);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_StartedSetValueCommit)->Arg(0)->Arg(1)->UseRealTime();

long double ReadAge(TStartedEngine& s, uint32_t ido) {
  std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(ido);
  std::unique_ptr<TCustomVal> value = object->GetAttrVal(s.ageIDA, 0);
  return GetValFloat(value.get(), -1);
}

void BM_StartedPointReadOwnSession(benchmark::State& state) {
  TStartedEngine& s = Started(state.range(0));
  TTransactionEngine& engine = *GetTransactionEngine();
  std::mt19937 rng(1);
  for (auto _ : state) {
    engine.BeginRead(0);
    benchmark::DoNotOptimize(ReadAge(s, s.objects[rng() % kStarterBenchObjects]));
    engine.EndRead();
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_StartedPointReadOwnSession)->Arg(0)->Arg(1);

void BM_StartedPointReadInSession(benchmark::State& state) {
  TStartedEngine& s = Started(state.range(0));
  TTransactionEngine& engine = *GetTransactionEngine();
  std::mt19937 rng(1);
  engine.BeginRead(0);
  for (auto _ : state) benchmark::DoNotOptimize(ReadAge(s, s.objects[rng() % kStarterBenchObjects]));
  engine.EndRead();
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_StartedPointReadInSession)->Arg(0)->Arg(1);

void BM_SqliteOneRowUpdateTransaction(benchmark::State& state) {
  testing::TempFolder tmp;
  bench::TSqlite s((tmp.Path() / "t.db").string());
  bench::OneRowUpdates(state, s, kStarterBenchObjects, 60);
}
BENCHMARK(BM_SqliteOneRowUpdateTransaction)->UseRealTime();

void BM_SqliteSelectByPrimaryKey(benchmark::State& state) {
  testing::TempFolder tmp;
  bench::TSqlite s((tmp.Path() / "t.db").string());
  bench::SelectByPrimaryKey(state, s, kStarterBenchObjects, 16);
}
BENCHMARK(BM_SqliteSelectByPrimaryKey);

}  // namespace
}  // namespace kx
