// Sessions of the transaction engine over the fake object service of the test-support library: an empty
// read session, an empty modify session (applied as a discard: nothing to journal), and a modify
// session that journals 100 small actions (8 bytes of fields each) and hands its record to the
// journal writer. The service's journal only counts the bytes it is given, so the figures are the
// engine's own cost: contexts, blocks, the apply lock, the record and its compact copy. Each also runs
// from 4 threads on one engine: read sessions run side by side, modify sessions take the service's one
// write state in turn (and the apply lock), so their rate shows what the shared parts cost.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "engine/tests/test_data_engine.h"
#include "engine/transaction_engine.h"
#include "platform/byte_order.h"

using namespace kx;

namespace {

class TCountingService : public testing::TFakeObjService {
 public:
  int32_t WriteTransaction(uint32_t, PObject record, TJournalFlush) override {
    bytes += GetCellSize(record);
    return 0;
  }
  uint64_t bytes = 0;
};

// A small journaled action that changes no object.
class TBenchAction : public TCustomTransactionAction {
  KX_CLASS(TBenchAction, TCustomTransactionAction)

 public:
  void Execute() override {}
  void GetCaption(std::string& text) override { text = "bench"; }
  void GetKindName(std::string& text) override { text = "bench"; }
  void SaveToPoint(THDSPoint& point) override {
    uint8_t b[8];
    EncodeFixed32(b, 3);
    EncodeFixed32(b + 4, number);
    point.WriteDataKind(b, sizeof b, kFlagPresent, 1);
  }
  bool RefersToObject() override { return false; }
  uint32_t number = 0;
};

struct TBenchEngine {
  TCountingService* service;
  std::unique_ptr<TTransactionEngine> engine;
  TBenchEngine() {
    auto s = std::make_unique<TCountingService>();
    service = s.get();
    engine = std::make_unique<TTransactionEngine>(std::make_unique<testing::TTestDataEngine>(), nullptr, 0, nullptr,
                                                  nullptr, std::move(s));
    ActionClasses().ClearActionClasses();
    ActionClasses().RegisterActionClass(TBenchAction::StaticClass());
  }
};

// One engine for all threads of a run: made by thread 0 before the loop and freed by it after (the
// loop's start and end wait for every thread, so the others use it only inside the loop).
struct TSharedEngine {
  benchmark::State& state;
  static std::unique_ptr<TBenchEngine>& Slot() {
    static std::unique_ptr<TBenchEngine> shared;
    return shared;
  }
  explicit TSharedEngine(benchmark::State& s) : state(s) {
    if (state.thread_index() == 0) Slot() = std::make_unique<TBenchEngine>();
  }
  ~TSharedEngine() {
    if (state.thread_index() == 0) Slot().reset();
  }
  TBenchEngine& operator*() const { return *Slot(); }
};

void BM_EmptyReadSession(benchmark::State& state) {
  TSharedEngine shared(state);
  for (auto _ : state) {
    (*shared).engine->BeginRead(0);
    (*shared).engine->EndRead();
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_EmptyReadSession)->Threads(1)->Threads(4)->UseRealTime();

void BM_EmptyModifySession(benchmark::State& state) {
  TSharedEngine shared(state);
  for (auto _ : state) {
    (*shared).engine->BeginModify(0);
    (*shared).engine->EndModify(true);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_EmptyModifySession)->Threads(1)->Threads(4)->UseRealTime();

void BM_ModifySession100Actions(benchmark::State& state) {
  TSharedEngine shared(state);
  TBenchAction action;
  for (auto _ : state) {
    (*shared).engine->BeginModify(0);
    for (uint32_t i = 0; i < 100; ++i) {
      action.number = i;
      ThreadContext->ExecuteAction(action);
    }
    (*shared).engine->EndModify(true);
  }
  state.SetItemsProcessed(state.iterations() * 100);
  if (state.thread_index() == 0)
    state.counters["journal_bytes_per_session"] = benchmark::Counter(
        static_cast<double>((*shared).service->bytes) / static_cast<double>(state.iterations() * state.threads()));
}
BENCHMARK(BM_ModifySession100Actions)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace
