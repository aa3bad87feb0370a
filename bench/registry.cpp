// The registry store: 10,000 cell values written and read back by path ("key\key\value"), and the
// opening of a store that holds them (the whole heap and key tree are checked then).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "foundation/cells.h"
#include "foundation/registry.h"
#include "platform/tests/temp_folder.h"

namespace {

// Times writing, reading and opening a registry store filled with 100 keys of 100 values. Paths
// and Cells build two lists in the same order, so one index names both a path and the cell stored
// there. Each benchmark opens a store in its own temporary folder, prepares its data outside the
// timed loop, and closes the store before the folder object is destroyed.
constexpr int kKeys = 100;
constexpr int kValuesPerKey = 100;

// Goes key by key, so value v of key k has index k * 100 + v: index 205 is "Bench\Key2\Value5".
std::vector<std::string> Paths() {
  std::vector<std::string> paths;
  paths.reserve(kKeys * kValuesPerKey);
  for (int k = 0; k < kKeys; ++k)
    for (int v = 0; v < kValuesPerKey; ++v)
      paths.push_back("Bench\\Key" + std::to_string(k) + "\\Value" + std::to_string(v));
  return paths;
}

// Even indexes get strings and odd ones integers, so both kinds of cell are measured in equal
// numbers: index 204 holds "value number 204", index 205 the integer 205.
std::vector<kx::TCellPtr> Cells() {
  std::vector<kx::TCellPtr> cells;
  for (int i = 0; i < kKeys * kValuesPerKey; ++i)
    cells.emplace_back(i % 2 ? kx::MakeIntCell(i) : kx::MakeStrCell("value number " + std::to_string(i)));
  return cells;
}

void BM_WriteCellsByPath(benchmark::State& state) {
  kx::testing::TempFolder tmp;
  if (!kx::OpenRegistryStore("kx.kxr", 0)) state.SkipWithError("cannot open the store");
  const auto paths = Paths();
  const auto cells = Cells();
  for (auto _ : state) {
    // The first iteration creates the values; later ones write the same cells over them, so the
    // reported time is mostly that of overwriting when there are many iterations.
    for (size_t i = 0; i < paths.size(); ++i)
      if (!kx::WriteRegistryCellByPath(paths[i], cells[i].get())) state.SkipWithError("write failed");
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(paths.size()));
  kx::TRegStatistics st;
  // Taken while the store is still open, before the close below.
  kx::GetRegistryStatistics(st);
  state.counters["file_bytes"] = static_cast<double>(st.MappedSize);
  kx::CloseRegistryStore();
}
BENCHMARK(BM_WriteCellsByPath)->Unit(benchmark::kMillisecond);

void BM_ReadCellsByPath(benchmark::State& state) {
  kx::testing::TempFolder tmp;
  if (!kx::OpenRegistryStore("kx.kxr", 0)) state.SkipWithError("cannot open the store");
  const auto paths = Paths();
  const auto cells = Cells();
  for (size_t i = 0; i < paths.size(); ++i) kx::WriteRegistryCellByPath(paths[i], cells[i].get());
  for (auto _ : state) {
    for (size_t i = 0; i < paths.size(); ++i) {
      kx::TCellPtr back(kx::ReadRegistryCellByPath(paths[i]));
      // A missing value and a changed one both fail the run, which also covers the unchecked
      // writes of the setup. The comparison is part of the measured time.
      if (!back || !kx::CellsEqual(back.get(), cells[i].get())) state.SkipWithError("read back differs");
      benchmark::DoNotOptimize(back.get());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(paths.size()));
  kx::CloseRegistryStore();
}
BENCHMARK(BM_ReadCellsByPath)->Unit(benchmark::kMillisecond);

// The same reads through one held key handle, without walking the path each time.
void BM_ReadCellsByHandle(benchmark::State& state) {
  kx::testing::TempFolder tmp;
  if (!kx::OpenRegistryStore("kx.kxr", 0)) state.SkipWithError("cannot open the store");
  const auto paths = Paths();
  const auto cells = Cells();
  for (size_t i = 0; i < paths.size(); ++i) kx::WriteRegistryCellByPath(paths[i], cells[i].get());
  std::vector<int32_t> keys;
  // Opened in key order before the loop, so keys[k] belongs to "Key" + k and the path lookup stays
  // out of the time.
  for (int k = 0; k < kKeys; ++k) keys.push_back(kx::OpenExistingRegistryKey(0, "Bench\\Key" + std::to_string(k)));
  std::string bytes;
  for (auto _ : state) {
    for (int k = 0; k < kKeys; ++k)
      for (int v = 0; v < kValuesPerKey; ++v) {
        // Fetches the value's bytes without making or comparing a cell, and builds the value's
        // name inside the timing, so the gap to BM_ReadCellsByPath is not the path walk alone.
        if (!kx::ReadRegistryBuffer(keys[k], "Value" + std::to_string(v), bytes)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(bytes.data());
      }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(paths.size()));
  kx::CloseRegistryStore();
}
BENCHMARK(BM_ReadCellsByHandle)->Unit(benchmark::kMillisecond);

// Fills a store once, then times opening and closing it again as a pair. The setup must close it
// first, so that the first timed open starts from a closed store.
void BM_OpenFullStore(benchmark::State& state) {
  kx::testing::TempFolder tmp;
  if (!kx::OpenRegistryStore("kx.kxr", 0)) state.SkipWithError("cannot open the store");
  const auto paths = Paths();
  const auto cells = Cells();
  for (size_t i = 0; i < paths.size(); ++i)
    if (!kx::WriteRegistryCellByPath(paths[i], cells[i].get())) state.SkipWithError("write failed");
  kx::TRegStatistics st;
  // Kept in st now, because the store is closed by the time the counter is set.
  kx::GetRegistryStatistics(st);
  kx::CloseRegistryStore();
  for (auto _ : state) {
    if (!kx::OpenRegistryStore("kx.kxr", 0)) state.SkipWithError("cannot open the store");
    kx::CloseRegistryStore();
  }
  state.counters["file_bytes"] = static_cast<double>(st.MappedSize);
}
BENCHMARK(BM_OpenFullStore)->Unit(benchmark::kMillisecond);

}  // namespace
