// The selection stream's speed: writing and reading a selection of 50 rows with 20 values a row (each
// row with its object's data cell and address), against a memcpy of the same stream bytes in the same
// run (BM_SelectionMemcpy): the difference is the cost of the layout's items, cells and checks.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/cell_streams.h"
#include "objmodel/om_addresses.h"
#include "scenario/ds_selection_stream.h"
#include "values/typed_values.h"

using namespace kx;

namespace {

constexpr int32_t kBenchRows = 50;
constexpr int32_t kBenchValues = 20;

void FillBenchSelection(TDSSelection& selection) {
  RegisterAtomCellClasses();
  RegisterOMAddrClasses();
  selection.SequenceNumber = 1;
  selection.SetRowCount(kBenchRows);
  selection.ListLength = 1000;
  for (int32_t r = 0; r < kBenchRows; ++r) {
    TDSSelectionRow& row = selection.GetRow(r);
    row.Main().SetData(MakeStrCell("object data " + std::to_string(r)));
    row.Main().SetAddr(TOMDObjAddr::Create(static_cast<uint32_t>(100 + r)));
    for (int32_t v = 1; v <= kBenchValues; ++v)
      row.SetValue(v, v % 2 ? MakeIntCell(r * v) : MakeStrCell("value " + std::to_string(v)));
  }
}

TCellPtr WriteBenchSelection(const TDSSelection& selection) {
  TCellWriteStream stream;
  selection.WriteTo(stream);
  return TCellPtr(stream.ExtractCell());
}

void BM_SelectionWrite(benchmark::State& state) {
  TDSSelection selection;
  FillBenchSelection(selection);
  int64_t bytes = 0;
  for (auto _ : state) {
    TCellPtr cell = WriteBenchSelection(selection);
    bytes = GetCellDataSize(cell.get());
    benchmark::DoNotOptimize(cell.get());
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SelectionWrite);

void BM_SelectionRead(benchmark::State& state) {
  TDSSelection source;
  FillBenchSelection(source);
  TCellPtr cell = WriteBenchSelection(source);
  TDSSelection target;
  for (auto _ : state) {
    TCellReadStream stream(cell.get());
    target.ReadFrom(stream);
    benchmark::DoNotOptimize(target.GetHeldRowCount());
  }
  state.SetBytesProcessed(state.iterations() * GetCellDataSize(cell.get()));
}
BENCHMARK(BM_SelectionRead);

void BM_SelectionMemcpy(benchmark::State& state) {
  TDSSelection source;
  FillBenchSelection(source);
  TCellPtr cell = WriteBenchSelection(source);
  const size_t size = GetCellDataSize(cell.get());
  std::vector<uint8_t> target(size);
  for (auto _ : state) {
    std::memcpy(target.data(), GetCellData(cell.get()), size);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}
BENCHMARK(BM_SelectionMemcpy);

}  // namespace
