// The start of a stored base whose metadata file an older constructor (version 14) wrote: the data
// starter in local designer mode with the real constructor, which upgrades the declaration, then the stop
// that waits for the upgraded file's save. Measured with 1,000 and 100,000 objects in the store, against,
// in the same iteration over the same base, the start and stop of the current declaration (nothing to
// upgrade) and a plain copy of the store's files. The upgrade walks no data: the upgrading start's lead
// over the current one must not grow with the objects, while the copy does.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/designer_start_world.h"
#include "construction/meta_constructor.h"
#include "construction/tests/old_declaration.h"
#include "engine/engine_actions.h"
#include "engine/session_context.h"
#include "engine/tests/view_actions.h"
#include "engine/transaction_engine.h"
#include "foundation/text.h"
#include "objmodel/declaration.h"

namespace {

using namespace kx;
using TUpgradeClock = std::chrono::steady_clock;

double UpgradeBenchMillis(TUpgradeClock::time_point from) {
  return std::chrono::duration<double, std::milli>(TUpgradeClock::now() - from).count();
}

struct TUpgradeStartWorld {
  bench::TDesignerStartWorld world;
  int32_t classIDT = 0;
  int32_t fieldIDA = 0;

  // A class with one attribute and `count` objects of it, each with a value, committed 1,000 a
  // transaction; then the starter stops.
  explicit TUpgradeStartWorld(int64_t count) {
    TMetaConstructor& constructor = world.Constructor();
    constructor.Alter([&] {
      classIDT = constructor.CreateTypeWithGUID("Документ"_cp, "{6C1E5F0B-0000-4000-8000-00000000BE2C}", 31, tkClass)->IDT;
      fieldIDA = constructor.CreateSimpleAttr(classIDT, "Поле"_cp, 0, 0, *constructor.GetTypes().GetStringType())->IDA;
    });
    bench::StoreNumberedObjects(classIDT, fieldIDA, count);
    world.Stop();
  }
  // A start and its stop; answers whether the constructor upgraded the declaration.
  bool StartAndStop() {
    world.Start();
    const bool upgraded = world.Constructor().Upgrades > 0;
    world.Stop();
    return upgraded;
  }
  // Copies every file of the base (the store and the metadata) into a folder beside it.
  void CopyStoreFiles() {
    const std::filesystem::path copy = world.tmp.Path().parent_path() / (world.tmp.Path().filename().string() + "-copy");
    std::filesystem::remove_all(copy);
    std::filesystem::copy(world.tmp.Path(), copy, std::filesystem::copy_options::recursive);
    std::filesystem::remove_all(copy);
  }
};

void BM_UpgradingStart(benchmark::State& state) {
  TUpgradeStartWorld base(state.range(0));
  const std::string file = MetaFileOfMode(kStarterModeLocal);
  double currentMillis = 0, copyMillis = 0;
  for (auto _ : state) {
    testing::TurnFileBack(file, 14);
    auto from = TUpgradeClock::now();
    const bool upgraded = base.StartAndStop();
    state.SetIterationTime(UpgradeBenchMillis(from) / 1000.0);
    if (!upgraded) {
      state.SkipWithError("the start did not upgrade the declaration");
      break;
    }
    from = TUpgradeClock::now();
    if (base.StartAndStop()) {
      state.SkipWithError("the current declaration was upgraded again");
      break;
    }
    currentMillis += UpgradeBenchMillis(from);
    from = TUpgradeClock::now();
    base.CopyStoreFiles();
    copyMillis += UpgradeBenchMillis(from);
  }
  state.counters["objects"] = static_cast<double>(state.range(0));
  state.counters["current_start_ms"] = benchmark::Counter(currentMillis, benchmark::Counter::kAvgIterations);
  state.counters["plain_copy_ms"] = benchmark::Counter(copyMillis, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_UpgradingStart)->Arg(1000)->Arg(100000)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
