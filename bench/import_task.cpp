// An import task's table over 100 000 rows of five columns, as ".txt" and as ".tbl": the table added to a
// task (driver opened, columns written) and every cell of every row walked through the task; the same
// through the driver alone; the table shown by its unique list (the list built, the distinct rows walked);
// against reading the same file's rows with plain buffered reads (std::ifstream), splitting the text
// lines at TABs and stepping the ".tbl" records by their size words.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/cells.h"
#include "platform/codepage.h"
#include "plugins/import_task.h"
#include "plugins/table_drivers.h"

namespace {

constexpr int kRows = 100000;
constexpr int kColumns = 5;

struct TSample {
  std::filesystem::path folder;
  std::string txt, tbl;  // Windows-1251 names for the drivers
};

// Writes both files once: code (unique), name, group (97 values), price, unit.
const TSample& Sample() {
  static const TSample sample = [] {
    kx::InitTableDriverUnit();
    kx::RegisterOMAddrClasses();
    TSample s;
    s.folder = std::filesystem::temp_directory_path() / "kx_bench_import_task";
    std::filesystem::create_directories(s.folder);
    s.txt = kx::platform::Utf8ToCp1251((s.folder / "goods.txt").string());
    s.tbl = kx::platform::Utf8ToCp1251((s.folder / "goods.tbl").string());
    kx::TTextTableDriver txt;
    kx::TBaseTableDriver tbl;
    txt.SetFileName(s.txt);
    tbl.SetFileName(s.tbl);
    for (const char* name : {"code", "name", "group", "price", "unit"}) {
      txt.AddColumn().Name = name;
      tbl.AddColumn().Name = name;
    }
    uint32_t x = 12345;
    for (int i = 0; i < kRows; ++i) {
      x = x * 1103515245u + 12345u;
      const std::string values[kColumns] = {"C" + std::to_string(i), "goods item " + std::to_string(i),
                                            "group " + std::to_string((x >> 4) % 97),
                                            std::to_string(i % 1000) + ".50", i % 3 ? "kg" : "pcs"};
      for (int k = 0; k < kColumns; ++k) {
        txt.SetCell(k, kx::MakeStrCell(values[k]));
        tbl.SetCell(k, kx::MakeStrCell(values[k]));
      }
      txt.PostRow();
      tbl.PostRow();
    }
    return s;
  }();
  return sample;
}

const std::string& FileOf(bool structured) { return structured ? Sample().tbl : Sample().txt; }

// Plain buffered reads: every line split at its TABs, or every record stepped by its size word and read.
void BM_PlainRead(benchmark::State& state) {
  const bool structured = state.range(0) == 1;
  const std::filesystem::path path = Sample().folder / (structured ? "goods.tbl" : "goods.txt");
  for (auto _ : state) {
    std::ifstream in(path, std::ios::binary);
    int64_t bytes = 0, rows = 0;
    if (structured) {
      std::vector<char> record;
      char word[4];
      while (in.read(word, 4)) {
        const uint32_t size = (static_cast<uint8_t>(word[0]) | static_cast<uint8_t>(word[1]) << 8 |
                               static_cast<uint32_t>(static_cast<uint8_t>(word[2])) << 16);
        record.resize(size);
        if (size < 4 || !in.read(record.data(), size - 4)) break;
        bytes += size;
        ++rows;
      }
    } else {
      std::string line;
      std::getline(in, line);  // the header
      while (std::getline(in, line)) {
        size_t start = 0;
        for (int k = 0; k < kColumns; ++k) {
          const size_t tab = line.find('\t', start);
          bytes += static_cast<int64_t>((tab == std::string::npos ? line.size() : tab) - start);
          if (tab == std::string::npos) break;
          start = tab + 1;
        }
        ++rows;
      }
    }
    benchmark::DoNotOptimize(bytes);
    if (rows != kRows + (structured ? 1 : 0)) state.SkipWithError("row count");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_PlainRead)->Arg(0)->Arg(1)->ArgName("tbl")->Unit(benchmark::kMillisecond);

// The driver alone: opened, every row read, every cell touched.
void BM_DriverWalk(benchmark::State& state) {
  const bool structured = state.range(0) == 1;
  for (auto _ : state) {
    std::unique_ptr<kx::TCustomTableDriver> d;
    if (structured) d = std::make_unique<kx::TBaseTableDriver>();
    else d = std::make_unique<kx::TTextTableDriver>();
    d->SetMode(kx::kTableModeRead);
    d->SetFileName(FileOf(structured));
    int64_t bytes = 0;
    for (int32_t r = 0; r < d->RowCount(); ++r) {
      d->GoToRow(r);
      for (int32_t k = 0; k < kColumns; ++k) bytes += kx::GetCellSize(d->GetCell(k));
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_DriverWalk)->Arg(0)->Arg(1)->ArgName("tbl")->Unit(benchmark::kMillisecond);

// The task: the table added from the file (driver opened, columns written), every cell of every row
// through the table's row numbering.
void BM_TaskTableWalk(benchmark::State& state) {
  const bool structured = state.range(0) == 1;
  for (auto _ : state) {
    kx::TImportDataScheme task;
    kx::TIDSTable* table = task.Table(task.AddTableFromFile(FileOf(structured)));
    int64_t bytes = 0;
    const int32_t rows = table->RowCount();
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t k = 0; k < kColumns; ++k) bytes += kx::GetCellSize(table->Cell(k, r));
    benchmark::DoNotOptimize(bytes);
    if (rows != kRows) state.SkipWithError("row count");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_TaskTableWalk)->Arg(0)->Arg(1)->ArgName("tbl")->Unit(benchmark::kMillisecond);

// The task's table shown by its unique list: the list built over the column (range 1: 0 the unique code,
// 2 the group of 97 values), then every cell of the rows it shows.
void BM_TaskTableByUniqueList(benchmark::State& state) {
  const bool structured = state.range(0) == 1;
  const int32_t column = static_cast<int32_t>(state.range(1));
  int32_t shown = 0;
  for (auto _ : state) {
    kx::TImportDataScheme task;
    kx::TIDSTable* table = task.Table(task.AddTableFromFile(FileOf(structured)));
    table->Column(column + 1)->SetBool(6, true);
    table->MakeUniqueList();
    table->SetShowByUniqueList(true);
    int64_t bytes = 0;
    shown = table->RowCount();
    for (int32_t r = 0; r < shown; ++r)
      for (int32_t k = 0; k < kColumns; ++k) bytes += kx::GetCellSize(table->Cell(k, r));
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["rows shown"] = shown;
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_TaskTableByUniqueList)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 2})
    ->Args({1, 2})
    ->ArgNames({"tbl", "column"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
