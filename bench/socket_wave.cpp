// Propagation of changes through sockets on the personal service (engine/tests/wave_model.h):
//   - one change of "Сумма" fanned out to 10,000 dependant objects through their list "Зависимые";
//   - a chain of 150 dependants, each object's "Копия" feeding the next object's (the loop trap refuses a
//     depth of 201 by design);
//   - one object with 50 sockets on one attribute, all feeding "Итог" of the same object.
// Each iteration is one change in a modify session that is rolled back (the wave, not the commit, is
// measured); the counter "impulses" is the number of impulses the dependants received per change.
// The program has its own main: the last model is freed before the static objects it refers to.
// Run on two quiet cores (taskset -c 0-1) with repetitions and compare medians within one run.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/session_context.h"
#include "engine/socket_wave.h"
#include "engine/struct_val.h"
#include "engine/tests/wave_model.h"
#include "engine/transaction_engine.h"

namespace kx {
namespace {

using testing::kWaveCopy;
using testing::kWaveSum;
using testing::kWaveTotal;

bool BenchNeverApplicable(TDataEngine&, TStructValEx*, TAttr&, uint8_t, int32_t) { return false; }

enum class TWaveShape { FanOut, Chain, ManySockets };

struct TWaveBench {
  testing::TWaveSession session;
  uint32_t Source = 1;
  explicit TWaveBench(TWaveShape shape, uint32_t count) {
    SetInFuncApplicable(&BenchNeverApplicable);
    testing::TWaveDeclaration& d = session.declaration;
    switch (shape) {
      case TWaveShape::FanOut: d.FeedOthers(kWaveSum, kWaveCopy); break;
      case TWaveShape::Chain:
        d.FeedOthers(kWaveSum, kWaveCopy);
        d.FeedOthers(kWaveCopy, kWaveCopy);
        break;
      case TWaveShape::ManySockets:
        for (uint32_t i = 0; i < count; ++i) d.Feed(kWaveSum, kWaveTotal);
        break;
    }
    d.Sort();
    session.Start();
    TTransactionEngine& engine = *session.engine;
    engine.BeginModify(0);
    {
      testing::TWorkAction create([&] {
        const uint32_t objects = shape == TWaveShape::ManySockets ? 1 : count + 1;
        for (uint32_t k = 1; k <= objects; ++k) session.Data().CreateDataObjectOfType(d.Calc->IDT, k);
      });
      ThreadContext->ExecuteAction(create);
    }
    engine.EndModify(true);
    if (shape == TWaveShape::FanOut) {
      std::vector<uint32_t> all;
      for (uint32_t k = 2; k <= count + 1; ++k) all.push_back(k);
      session.AddDependants(Source, all);
    } else if (shape == TWaveShape::Chain) {
      for (uint32_t k = 1; k <= count; ++k) session.AddDependants(k, {k + 1});
    }
  }
};

void RunWave(benchmark::State& state, TWaveBench& b) {
  TTransactionEngine& engine = *b.session.engine;
  long double value = 1;
  uint64_t impulses = 0;
  for (auto _ : state) {
    const uint64_t before = ImpulseCounter();
    engine.BeginModify(0);
    testing::TWorkAction change([&] { b.session.SetNumberHere(b.Source, kWaveSum, value); });
    ThreadContext->ExecuteAction(change);
    engine.EndModify(false);
    impulses = ImpulseCounter() - before;
    testing::WaveNotes().clear();
    value += 1;
  }
  state.counters["impulses"] = static_cast<double>(impulses);
}

// One model at a time: each has its own folder and start-up units. The last one is freed before the
// program's static objects go (main below), since it refers to them.
std::unique_ptr<TWaveBench> current;

TWaveBench& BenchOf(TWaveShape shape, uint32_t count) {
  static TWaveShape currentShape = TWaveShape::FanOut;
  if (!current || currentShape != shape) {
    current.reset();
    current = std::make_unique<TWaveBench>(shape, count);
    currentShape = shape;
  }
  return *current;
}

void BM_FanOutTo10000Dependants(benchmark::State& state) { RunWave(state, BenchOf(TWaveShape::FanOut, 10000)); }
BENCHMARK(BM_FanOutTo10000Dependants)->Unit(benchmark::kMillisecond);

void BM_ChainOf150Dependants(benchmark::State& state) { RunWave(state, BenchOf(TWaveShape::Chain, 150)); }
BENCHMARK(BM_ChainOf150Dependants)->Unit(benchmark::kMillisecond);

void BM_FiftySocketsOnOneAttribute(benchmark::State& state) {
  RunWave(state, BenchOf(TWaveShape::ManySockets, 50));
}
BENCHMARK(BM_FiftySocketsOnOneAttribute)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kx

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  kx::current.reset();
  benchmark::Shutdown();
  return 0;
}
