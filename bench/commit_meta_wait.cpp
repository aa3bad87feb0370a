// The commit that follows a metadata session: it waits, through the engine's commit hook, for the keeper
// to write the declaration that holds the new attribute. Measured against a commit with nothing to wait
// for, in the same run, over the same engine started by the data starter in local designer mode (the
// standard declaration and one class, the personal service, the real constructor). The session itself
// (adding an attribute) is outside the timing; what the first commit after it costs beyond a plain commit
// is the rest of the background save.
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
#include "objmodel/declaration.h"

namespace {

using namespace kx;

struct TCommitWorld {
  bench::TDesignerStartWorld world;
  TMetaConstructor* constructor = nullptr;
  int32_t classIDT = 0;
  int32_t attrCount = 0;
  uint32_t commits = 0;

  TCommitWorld() {
    constructor = &world.Constructor();
    constructor->Alter([&] {
      classIDT = constructor->CreateTypeWithGUID("Документ"_cp, "{6C1E5F0B-0000-4000-8000-00000000BE0C}", 31, tkClass)->IDT;
    });
  }
  // A new attribute in an applied session; its save runs in the background.
  int32_t AddAttribute() {
    const std::string name = std::string("Поле "_cp) + std::to_string(++attrCount);
    constructor->Alter([&] { constructor->CreateSimpleAttr(classIDT, name, 0, 0, *constructor->GetTypes().GetStringType()); });
    return constructor->GetTypes().GetType(classIDT)->FindAttrByName(name)->IDA;
  }
  // The object the commits write into, made once.
  uint32_t MakeObject() {
    TTransactionEngine& engine = *GetTransactionEngine();
    engine.BeginModify(1);
    auto create = std::make_unique<TActionCreateNewObject>();
    create->IDT = classIDT;
    ThreadContext->ExecuteAction(*create);
    engine.EndModify(true);
    return create->IDO;
  }
  // A value written into the object's attribute, committed.
  void CommitValue(uint32_t ido, int32_t ida) {
    TTransactionEngine& engine = *GetTransactionEngine();
    engine.BeginModify(1);
    TAtomString atom(std::string("значение"_cp) + std::to_string(++commits));
    ThreadContext->ExecuteAction(*view_actions::SetAction(ido, ida, &atom));
    engine.EndModify(true);
  }
};

// The first commit after a session: waits for the save of the declaration with the new attribute.
void BM_FirstCommitAfterSession(benchmark::State& state) {
  TCommitWorld world;
  const uint32_t ido = world.MakeObject();
  for (auto _ : state) {
    state.PauseTiming();
    const int32_t ida = world.AddAttribute();
    state.ResumeTiming();
    world.CommitValue(ido, ida);
  }
  state.counters["attrs"] = world.attrCount;
}
BENCHMARK(BM_FirstCommitAfterSession)->Iterations(60)->Unit(benchmark::kMicrosecond);

// The same commit with the declaration saved long ago: the hook finds nothing to wait for.
void BM_CommitNothingPending(benchmark::State& state) {
  TCommitWorld world;
  const uint32_t ido = world.MakeObject();
  const int32_t ida = world.AddAttribute();
  world.constructor->WaitSaved();
  for (auto _ : state) world.CommitValue(ido, ida);
}
BENCHMARK(BM_CommitNothingPending)->Iterations(60)->Unit(benchmark::kMicrosecond);

}  // namespace
