// A text table of 100 000 rows (code, name, group, price): opening it (header and row positions), reading
// every row whole, and indexing it by a column (all rows and unique keys), against the insertion build
// that searches the index for every row and reads the compared rows again.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/cells.h"
#include "platform/codepage.h"
#include "plugins/table_drivers.h"

namespace {

constexpr int kRows = 100000;

const std::string& SampleTable() {
  static const std::string path = [] {
    kx::InitTableDriverUnit();
    const auto p = std::filesystem::temp_directory_path() / "kx_bench_table_index.txt";
    std::ofstream out(p, std::ios::binary);
    out << "code\tname\tgroup\tprice\r\n";
    uint32_t x = 12345;
    for (int i = 0; i < kRows; ++i) {
      x = x * 1103515245u + 12345u;
      out << "C" << (x >> 8) % 1000000 << "\tgoods item " << i << "\tgroup " << (x >> 4) % 97 << "\t" << i % 1000
          << ".50\r\n";
    }
    return kx::platform::Utf8ToCp1251(p.string());
  }();
  return path;
}

std::unique_ptr<kx::TTextTableDriver> Open() {
  auto d = std::make_unique<kx::TTextTableDriver>();
  d->SetMode(kx::kTableModeRead);
  d->SetFileName(SampleTable());
  return d;
}

void BM_OpenTextTable(benchmark::State& state) {
  SampleTable();
  for (auto _ : state) {
    auto d = Open();
    benchmark::DoNotOptimize(d->RowCount());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_OpenTextTable)->Unit(benchmark::kMillisecond);

void BM_ReadAllRows(benchmark::State& state) {
  auto d = Open();
  for (auto _ : state) {
    int64_t bytes = 0;
    for (int32_t r = 0; r < d->RowCount(); ++r) {
      d->GoToRow(r);
      bytes += kx::GetCellSize(d->GetCell(1));
    }
    d->ForgetCurrentRow();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ReadAllRows)->Unit(benchmark::kMillisecond);

// Arg: the column (0 codes, nearly all different; 2 groups, 97 values); arg 2: unique.
void BM_IndexByColumn(benchmark::State& state) {
  const int32_t column = static_cast<int32_t>(state.range(0));
  const bool unique = state.range(1) != 0;
  auto d = Open();
  for (auto _ : state) {
    kx::TDriverIndexList* index = kx::GetColumnIndex(*d, column, unique);
    benchmark::DoNotOptimize(index->Items.size());
    kx::ReleaseIndexList(index);  // the next call builds again
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_IndexByColumn)->Args({0, 0})->Args({2, 0})->Args({2, 1})->Unit(benchmark::kMillisecond);

// The reference: every row inserted after the equal keys found by a binary search over the index, which
// reads each compared row from the table again.
void BM_IndexByInsertion(benchmark::State& state) {
  const int32_t column = static_cast<int32_t>(state.range(0));
  auto d = Open();
  for (auto _ : state) {
    kx::TDriverIndexList list;
    list.Driver = d.get();
    list.ColumnNumber = column;
    d->SingleColumn = column;
    for (int32_t i = 0; i < d->RowCount(); ++i) {
      kx::TCellPtr key(kx::CloneCell(list.KeyOf(i)));
      int32_t at = 0;
      list.Find(key.get(), kx::TBinaryFindMode::AfterLast, at);
      list.Items.insert(list.Items.begin() + at, i);
    }
    d->SingleColumn = -1;
    d->ForgetCurrentRow();
    benchmark::DoNotOptimize(list.Items.size());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_IndexByInsertion)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
