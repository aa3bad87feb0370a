// Additive analytics over an analytic list of 100,000 keys kept in list storage (a modify session of the
// engine over the personal service): one contribution at an existing key at the start, the middle and
// the end of the list, and a full recalculation of the list from one source of 100,000 contributions.
// A contribution rewrites the totals after its key (each a delete and an insert, with the element wave
// of each), so its cost follows the length of that tail: the end is one element, the start the whole
// list. Every contribution is undone with the timer stopped, so the list stays as it was.
//
// The element wave is a no-op here: the figures are the functional's own work and the list storage's.
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

#include "engine/outer_list_val.h"
#include "engine/session_context.h"
#include "engine/tests/view_session.h"
#include "foundation/text.h"
#include "functionals/additive_analytic.h"
#include "functionals/tests/in_service_fixture.h"

using namespace kx;

namespace {

constexpr int32_t kAnalyticKeys = 100000;

void NoElementWave(TInExec&) {}

class TAnalyticExec : public TInExec {
 public:
  TAnalyticExec(TType* type, TAttr* attr, TListModifier* list) : TInExec(type, attr, kCalcFunc, 0), list_(list) {}
  TStructVal* GetExecStruct() override { return nullptr; }
  TAttr* GetExecAttr() override { return GetAttr(); }
  int32_t GetElemNum() override { return 0; }
  bool GetExecFlag() override { return false; }
  TListModifier* GetListModifier() override { return list_; }
  TSingleModifier* GetSingleModifier() override { return nullptr; }
  TModifier* GetExecModifier() override { return list_; }
  int32_t GetParamIndex() override { return 1; }
  TIncomingImpulse* GetInImpulse() override { return Impulse.Data ? &Impulse : nullptr; }
  TIncomingImpulse Impulse;

 private:
  TListModifier* list_;
};

// The analytic list of keys 0 .. 99,999, each contribution 1 (totals 1 .. 100,000), in list storage.
struct TAnalyticBench {
  testing::TViewSession session;
  testing::TServiceParams params;
  TScopedParamSourceWalker walker{&params};
  TScopedListElementWave wave{&NoElementWave};
  TAttr* attr = testing::AddTestAttr(*session.declaration.Person, "Остаток"_cp, session.declaration.Types().GetNumberType());
  std::unique_ptr<TListModifier> result;
  std::unique_ptr<TAnalyticExec> rec;
  TInFunc_AdditiveAnalytic analytic;

  TAnalyticBench() {
    session.engine->BeginModify(0);
    std::unique_ptr<TListVal> source = NewResult();
    for (int32_t k = 0; k < kAnalyticKeys; ++k) {
      TAtomFloat key(k);
      source->Insert(&key, TAtomFloat(1));
    }
    params.Views[1].push_back(std::move(source));
    result = std::make_unique<TListModifier>(NewResult());
    rec = std::make_unique<TAnalyticExec>(session.declaration.Person, attr, result.get());
    analytic.CalcResult(*rec, kCalcFull);
    if (result->GetList()->Count() != kAnalyticKeys) throw std::runtime_error("analytic list not built");
  }
  ~TAnalyticBench() {
    result.reset();
    if (ThreadContext) session.engine->EndModify(false);
  }
  std::unique_ptr<TListVal> NewResult() {
    std::unique_ptr<TListVal> list = TOuterListVal::Create(0);
    list->Type = session.declaration.Types().GetNumberType();
    list->KeyType = list->Type;
    return list;
  }
  void Contribute(int32_t key, long double amount) {
    TAtomFloat k(key), value(amount);
    TListInsertIID insert;
    insert.SetKey(&k);
    insert.SetValue(&value);
    rec->Impulse.SetImpulseData(&insert);
    analytic.CalcResult(*rec, kCalcByImpulse);
    rec->Impulse.SetImpulseData(nullptr);
  }
};

TAnalyticBench& Bench() {
  static TAnalyticBench bench;
  return bench;
}

// Arg: the key the contribution goes to (0 the start, 50,000 the middle, 99,999 the end).
void BM_AnalyticContribution(benchmark::State& state) {
  TAnalyticBench& bench = Bench();
  const auto key = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    bench.Contribute(key, 2);
    state.PauseTiming();
    bench.Contribute(key, -2);
    state.ResumeTiming();
  }
  state.counters["tail"] = kAnalyticKeys - key;
}
BENCHMARK(BM_AnalyticContribution)->Arg(0)->Arg(kAnalyticKeys / 2)->Arg(kAnalyticKeys - 1)->Unit(benchmark::kMillisecond);

void BM_AnalyticFullRecalculation(benchmark::State& state) {
  TAnalyticBench& bench = Bench();
  for (auto _ : state) bench.analytic.CalcResult(*bench.rec, kCalcFull);
  state.counters["elements"] = bench.result->GetList()->Count();
}
BENCHMARK(BM_AnalyticFullRecalculation)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
