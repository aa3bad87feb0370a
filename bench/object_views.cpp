// Object views of the engine on each object service (personal: arg 0, enterprise: arg 1) against SQLite
// (WAL, synchronous=FULL) in the same run, over 10,000 stored documents of the engine tests'
// declaration (engine/tests/view_declaration.h, values through the tests' standard store):
//   - one attribute read through an object view opened by identifier, inside one read session, against
//     a primary-key SELECT among 10,000 rows; also with a read session of its own per read;
//   - where the read's time goes: the service's own ObjGet in a read state, and opening the view (the
//     object loaded and its type resolved from the type value) without reading the attribute;
//   - a modify session whose one action writes one attribute through a view, committed durably,
//     against a one-row UPDATE transaction;
//   - a dynamic attribute ("Проведен" computed as "Сумма" > 0 on every read): a hit of the read
//     session's computed-value cache, and a miss (inside a modify session, where the cache never
//     answers, so every read computes).
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>

#include "bench/sqlite_bench.h"
#include "engine/incoming_funcs.h"
#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "engine/tests/view_actions.h"
#include "engine/tests/view_session.h"

using namespace kx;

namespace {

constexpr uint32_t kDocuments = 10000;
constexpr uint32_t kPerSession = 1000;

// The dynamic attribute's calculating function: "Сумма" above 0.
class TBenchSumPositive : public TAtomIncomingFunc {
  KX_CLASS(TBenchSumPositive, TAtomIncomingFunc)

 public:
  void Calc_Again(TInExec& rec) override {
    std::unique_ptr<TCustomVal> sum = rec.GetExecStruct()->GetAttrVal(testing::kDocSum, 0);
    rec.GetSingleModifier()->SetNewValue(
        std::make_unique<TAtomVal>(TAtomLogic::CreateValue(GetValFloat(sum.get(), 0) > 0), nullptr));
  }
};

// An engine over a service of the kind with kDocuments documents 1001.., made once per kind for the
// whole run (Google Benchmark calls a benchmark function several times).
struct TViewBench {
  testing::TViewSession session;
  explicit TViewBench(testing::TServiceKind kind) : session(kind) {
    view_actions::RegisterViewActions();
    TAttr* posted = session.declaration.Doc->GetAttr(testing::kDocPosted);
    posted->Store = 1;
    posted->SetCalcFunc(new TBenchSumPositive);
    TTransactionEngine& engine = *session.engine;
    for (uint32_t first = 1; first <= kDocuments; first += kPerSession) {
      engine.BeginModify(0);
      for (uint32_t k = first; k < first + kPerSession; ++k) {
        ThreadContext->ExecuteAction(*view_actions::CreateAction(*session.declaration.Doc, view_actions::CrashObject(k)));
        TAtomString number("N" + std::to_string(k));
        ThreadContext->ExecuteAction(*view_actions::SetAction(view_actions::CrashObject(k), testing::kDocNumber, &number));
        TAtomFloat sum(k);
        ThreadContext->ExecuteAction(*view_actions::SetAction(view_actions::CrashObject(k), testing::kDocSum, &sum));
      }
      engine.EndModify(true);
    }
  }
};

TViewBench& Bench(int64_t kind) {
  static std::unique_ptr<TViewBench> benches[2];
  std::unique_ptr<TViewBench>& b = benches[kind != 0];
  if (!b) b = std::make_unique<TViewBench>(kind == 0 ? testing::TServiceKind::Personal : testing::TServiceKind::Enterprise);
  return *b;
}

uint32_t RandomDocument(std::mt19937& rng) { return view_actions::CrashObject(1 + rng() % kDocuments); }

void BM_ServiceObjGet(benchmark::State& state) {
  TViewBench& b = Bench(state.range(0));
  TTransactionEngine& engine = *b.session.engine;
  engine.BeginRead(0);
  std::mt19937 rng(1);
  for (auto _ : state) {
    std::unique_ptr<TObjAccess2> access = engine.ObjService->ObjGet(*ThreadContext->GetState(), RandomDocument(rng));
    benchmark::DoNotOptimize(access->GetObject());
    TObjAccess2::Release(access);
  }
  engine.EndRead();
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ServiceObjGet)->Arg(0)->Arg(1);

void BM_ViewOpenById(benchmark::State& state) {
  TViewBench& b = Bench(state.range(0));
  b.session.engine->BeginRead(0);
  std::mt19937 rng(1);
  for (auto _ : state) benchmark::DoNotOptimize(TStructValEx::CreateById(RandomDocument(rng))->Type);
  b.session.engine->EndRead();
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ViewOpenById)->Arg(0)->Arg(1);

void BM_ViewAttributeRead(benchmark::State& state) {
  TViewBench& b = Bench(state.range(0));
  b.session.engine->BeginRead(0);
  std::mt19937 rng(1);
  for (auto _ : state) {
    std::unique_ptr<TCustomVal> sum = TStructValEx::CreateById(RandomDocument(rng))->GetAttrVal(testing::kDocSum, 0);
    benchmark::DoNotOptimize(GetValFloat(sum.get(), 0));
  }
  b.session.engine->EndRead();
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ViewAttributeRead)->Arg(0)->Arg(1);

void BM_ViewAttributeReadOwnSession(benchmark::State& state) {
  TViewBench& b = Bench(state.range(0));
  std::mt19937 rng(1);
  for (auto _ : state) {
    b.session.engine->BeginRead(0);
    std::unique_ptr<TCustomVal> sum = TStructValEx::CreateById(RandomDocument(rng))->GetAttrVal(testing::kDocSum, 0);
    benchmark::DoNotOptimize(GetValFloat(sum.get(), 0));
    b.session.engine->EndRead();
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ViewAttributeReadOwnSession)->Arg(0)->Arg(1);

// Arg 0/1 the service; the cache hit reads one document's dynamic attribute again and again.
void BM_DynamicAttributeCacheHit(benchmark::State& state) {
  TViewBench& b = Bench(state.range(0));
  b.session.engine->BeginRead(0);
  {  // the view lives inside the session
    std::unique_ptr<TStructValEx> doc = TStructValEx::CreateById(view_actions::CrashObject(1));
    for (auto _ : state) benchmark::DoNotOptimize(doc->GetAttrVal(testing::kDocPosted, 0));
  }
  b.session.engine->EndRead();
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_DynamicAttributeCacheHit)->Arg(0)->Arg(1);

void BM_DynamicAttributeCacheMiss(benchmark::State& state) {
  TViewBench& b = Bench(state.range(0));
  b.session.engine->BeginModify(0);
  {  // the view lives inside the session
    std::unique_ptr<TStructValEx> doc = TStructValEx::CreateById(view_actions::CrashObject(1));
    for (auto _ : state) benchmark::DoNotOptimize(doc->GetAttrVal(testing::kDocPosted, 0));
  }
  b.session.engine->EndModify(false);
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_DynamicAttributeCacheMiss)->Arg(0)->Arg(1);

void BM_SqliteSelectByKey(benchmark::State& state) { bench::SqliteSelectRandom(state, kDocuments, 60); }
BENCHMARK(BM_SqliteSelectByKey);

void BM_SessionWritesOneAttribute(benchmark::State& state) {
  TViewBench& b = Bench(state.range(0));
  TTransactionEngine& engine = *b.session.engine;
  std::mt19937 rng(2);
  for (auto _ : state) {
    const uint32_t ido = RandomDocument(rng);
    TAtomFloat sum(static_cast<long double>(rng() % 1000));
    engine.BeginModify(0);
    ThreadContext->ExecuteAction(*view_actions::SetAction(ido, testing::kDocSum, &sum));
    engine.EndModify(true);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_SessionWritesOneAttribute)->Arg(0)->Arg(1)->UseRealTime();

void BM_SqliteOneRowUpdate(benchmark::State& state) {
  testing::TempFolder tmp;
  bench::TSqlite s((tmp.Path() / "t.db").string());
  bench::OneRowUpdates(state, s, kDocuments, 60);
}
BENCHMARK(BM_SqliteOneRowUpdate)->UseRealTime();

}  // namespace
