// The transaction browser's list over a journal of 10,000 transactions (each makes a stored supplier
// current and writes its name): every transaction rendered with detailed lines by the server half and
// turned into filtered list rows (mask "*alpha*"), against reading the same records with LoadTransaction
// alone in the same run. Compare the two times within one run (the ratio is the rendering's cost).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/reg_expr.h"
#include "objmodel/obj_journal.h"
#include "objmodel/obj_service.h"
#include "plugins/tests/import_world.h"
#include "plugins/transact_browser.h"
#include "plugins/transact_browser_srv.h"

namespace kx {
namespace {

inline constexpr uint32_t kTransactions = 10000;

struct TJournalWorld {
  import_tests::TImportWorld w;
  uint32_t first = 0, last = 0;
  TJournalWorld() {
    const std::vector<uint32_t> suppliers = w.Store(*w.Supplier, *w.SupplierName, {"Alpha", "Beta", "Gamma"});
    first = w.engine->ObjService->GetLastTransactionID() + 1;
    for (uint32_t i = 0; i < kTransactions; ++i) {
      std::unique_ptr<TTransaction> record = TTransaction::CreateNew(0, 46000.5 + i / 86400.0);
      record->SetUser(static_cast<int32_t>(import_tests::kDesignerIDO));
      TActionDObjSetCurrent current;
      current.Object = TAtomDataAddr::CreateForObject(suppliers[i % suppliers.size()]);
      record->AddAction(*record->List1, current, 0);
      TActionSetAtomValue set;
      set.SetPath(w.SupplierName->IDA, 0);
      TAtomString name("name " + std::to_string(i));
      set.SetBytes(TAtomValue::GetDataPtr(&name), TAtomValue::GetDataSize(&name));
      record->AddAction(*record->List1, set, 0);
      WriteJournalRecord(*w.engine->ObjService, first + i, record->Container(), TJournalFlush::NoFlush);
    }
    last = first + kTransactions - 1;
  }
};

TJournalWorld& World() {
  static auto* world = new TJournalWorld();  // one journal for both measures
  return *world;
}

void BM_LoadTransactionsAlone(benchmark::State& state) {
  TJournalWorld& j = World();
  int64_t bytes = 0;
  for (auto _ : state) {
    std::unique_ptr<TJournalCursor> cursor = j.w.engine->ObjService->OpenJournalCursor();
    for (uint32_t n = j.first; n <= j.last; ++n) {
      TObjectPtr owned(cursor->LoadTransaction(n));
      const TCell* record = owned ? owned.get() : cursor->CurrentRecord();
      if (!record) state.SkipWithError("record missing");
      bytes += record ? GetCellSize(record) : 0;
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kTransactions);
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_LoadTransactionsAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FillAndFilterList(benchmark::State& state) {
  TJournalWorld& j = World();
  size_t kept = 0;
  for (auto _ : state) {
    TTransactionRenderer renderer(*j.w.engine, import_tests::kDesignerIDO);
    std::unique_ptr<TRegExpr> filter = TBFilterExpression("*alpha*", false);
    std::vector<TTBRow> rows;
    for (uint32_t n = j.first; n <= j.last; ++n) {
      TCellPtr record(renderer.RenderTransaction(n, true));
      AddTBRows(n, record.get(), filter.get(), rows);
    }
    kept = rows.size();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kTransactions);
  state.counters["rows_kept"] = double(kept);
}
BENCHMARK(BM_FillAndFilterList)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kx
