// The data engine on both object services (Arg 0 personal, 1 enterprise):
//   - creating objects of a type with 30 stored number attributes (100 creations a committed session),
//     also with the engine's statistics off and on;
//   - set-value waves on an attribute without sockets inside one modify session (committed every 1000);
//   - one set-value action per durable commit, against SQLite's one-row UPDATE transaction (WAL,
//     synchronous=FULL).
// Run on two quiet cores (taskset -c 0-1) with repetitions and compare medians within one run.
#include <benchmark/benchmark.h>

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

void BM_SqliteOneRowUpdate(benchmark::State& state) {
  testing::TempFolder tmp;
  bench::TSqlite s((tmp.Path() / "t.db").string());
  bench::OneRowUpdates(state, s, kSetTargets, 60);
}
BENCHMARK(BM_SqliteOneRowUpdate)->UseRealTime();

}  // namespace
}  // namespace kx
