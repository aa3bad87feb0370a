// One renumbering session over a running engine: a class gains an ancestor whose attribute sits at the
// number of the class's own one, so that attribute moves above every map keeping its IDV. Measured with
// no stored objects and with 100,000 objects of the class in the store: metadata construction walks no
// data, so the two times must match. The engine runs under the data starter in local designer mode on
// the personal service with the real constructor; each iteration's session is rolled back outside the
// timing.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/designer_start_world.h"
#include "construction/meta_constructor.h"
#include "engine/engine_actions.h"
#include "engine/session_context.h"
#include "engine/tests/view_actions.h"
#include "engine/transaction_engine.h"
#include "foundation/text.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/types.h"

namespace {

using namespace kx;

struct TRenumberWorld {
  bench::TDesignerStartWorld world;
  TMetaConstructor* constructor = nullptr;
  int32_t classIDT = 0;
  int32_t ancestorIDT = 0;
  int32_t fieldIDA = 0;

  TRenumberWorld() {
    constructor = &world.Constructor();
    constructor->Alter([&] {
      classIDT = constructor->CreateTypeWithGUID("Документ"_cp, "{6C1E5F0B-0000-4000-8000-00000000BE1C}", 31, tkClass)->IDT;
      ancestorIDT = constructor->CreateTypeWithGUID("Предок"_cp, "{6C1E5F0B-0000-4000-8000-00000000BE1D}", 31, tkClass)->IDT;
      fieldIDA = constructor->CreateSimpleAttr(classIDT, "Поле"_cp, 0, 0, *constructor->GetTypes().GetStringType())->IDA;
      constructor->CreateSimpleAttr(ancestorIDT, "Метка"_cp, 0, 0, *constructor->GetTypes().GetStringType());
    });
    constructor->WaitSaved();
  }
  // `count` objects of the class, each with a value in its own attribute, committed 1,000 a transaction.
  void StoreObjects(int64_t count) { bench::StoreNumberedObjects(classIDT, fieldIDA, count); }
};

void BM_RenumberingSession(benchmark::State& state) {
  TRenumberWorld world;
  world.StoreObjects(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    world.constructor->BeginAlteration();
    state.ResumeTiming();
    world.constructor->AddAncestor(world.classIDT, world.ancestorIDT);
    state.PauseTiming();
    const TAttr* moved = world.constructor->GetTypes().GetType(world.classIDT)->FindAttrByName("Поле"_cp);
    const bool renumbered = moved && moved->IDA != world.fieldIDA;
    world.constructor->EndAlteration(false);
    if (!renumbered) {
      state.SkipWithError("the class's attribute did not move");
      break;
    }
    state.ResumeTiming();
  }
  state.counters["objects"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_RenumberingSession)->Arg(0)->Arg(100000)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
