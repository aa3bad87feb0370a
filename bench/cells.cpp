// Cells and object containers against plain references: building and compacting a record of 100,000
// cells (memcpy of the compact block as the floor), walking random routes, and zipping a 1 MiB cell
// (zlib's own compress2/uncompress of the same bytes as the reference).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

#include "bench/sample_records.h"
#include "foundation/cells.h"
#include "foundation/obj_container.h"

namespace kx {
namespace {

// Times the cell container on two inputs, a two-level record and a text cell of 1 MiB, both built
// the same way on each run because the random generators have fixed seeds. Setup stays outside the
// timed loops, except where building the record is itself what is measured. A record is a raw
// PObject that each benchmark releases with FreeObject, while single cells are held in TCellPtr.
// Where a benchmark treats the record as one block, CompactObject has to run before GetCellSize is
// read.
constexpr uint32_t kOuter = bench::kRecordOuter;  // 100,000 leaf cells
constexpr uint32_t kInner = bench::kRecordInner;

PObject BuildRecord() { return bench::BuildRouteRecord(); }

void BM_BuildRecordByRouteAndCompact(benchmark::State& state) {
  for (auto _ : state) {
    PObject obj = BuildRecord();
    CompactObject(obj);
    benchmark::DoNotOptimize(obj);
    // Freeing inside the loop keeps one record alive at a time, so the reported time covers
    // release as well as building and compacting.
    FreeObject(obj);
  }
  state.SetItemsProcessed(state.iterations() * kOuter * kInner);
}
BENCHMARK(BM_BuildRecordByRouteAndCompact)->Unit(benchmark::kMillisecond);

void BM_CompactCopyOfBuiltRecord(benchmark::State& state) {
  PObject obj = BuildRecord();
  for (auto _ : state) {
    TCellPtr copy(CompactObjectCopy(obj));
    benchmark::DoNotOptimize(copy.get());
  }
  // This record was never compacted, so its size is taken as a total over the object and not as
  // the size of one cell.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(GetObjectTotalSize(obj)));
  FreeObject(obj);
}
BENCHMARK(BM_CompactCopyOfBuiltRecord)->Unit(benchmark::kMillisecond);

void BM_Reference_MemcpyOfCompactBlock(benchmark::State& state) {
  PObject obj = BuildRecord();
  CompactObject(obj);
  const uint32_t size = GetCellSize(obj);
  std::vector<char> dst(size);
  for (auto _ : state) {
    std::memcpy(dst.data(), obj, size);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
  FreeObject(obj);
}
BENCHMARK(BM_Reference_MemcpyOfCompactBlock)->Unit(benchmark::kMicrosecond);

void BM_CheckObjectBlockOfCompactRecord(benchmark::State& state) {
  PObject obj = BuildRecord();
  CompactObject(obj);
  for (auto _ : state) CheckObjectBlock(obj, GetCellSize(obj));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(GetCellSize(obj)));
  FreeObject(obj);
}
BENCHMARK(BM_CheckObjectBlockOfCompactRecord)->Unit(benchmark::kMillisecond);

// 1,000,000 random routes (a few of them leading nowhere) over the record, compact or being built.
void WalkRoutes(benchmark::State& state, bool compact) {
  PObject obj = BuildRecord();
  if (compact) CompactObject(obj);
  std::mt19937 rng(1);
  constexpr int kRoutes = 1000000;
  std::vector<TRoute> routes(kRoutes);
  // The first id runs from 1 to kOuter + 2, so only kOuter + 1 and kOuter + 2 fall past the outer
  // range; the second stays within 1 to kInner.
  for (auto& r : routes) r = MakeRoute({static_cast<TRouteId>(rng() % (kOuter + 2) + 1), static_cast<TRouteId>(rng() % kInner + 1)});
  for (auto _ : state) {
    int64_t found = 0;
    // Counting the hits uses every lookup's result, so the compiler cannot drop the walk.
    for (TRoute r : routes) found += GetObjectCell(obj, r) != nullptr;
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * kRoutes);
  // Routes come from MakeRoute and are released once here; the timed loop only borrows them.
  for (auto& r : routes) FreeRoute(r);
  FreeObject(obj);
}
void BM_Walk1MRandomRoutes_Compact(benchmark::State& state) { WalkRoutes(state, true); }
void BM_Walk1MRandomRoutes_CellsApart(benchmark::State& state) { WalkRoutes(state, false); }
BENCHMARK(BM_Walk1MRandomRoutes_Compact)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Walk1MRandomRoutes_CellsApart)->Unit(benchmark::kMillisecond);

// A 1 MiB cell of text-like bytes (roughly 3:1 for deflate).
TCellPtr MegabyteCell() {
  // The count must match the rng() % 8 below: with fewer words the index would run past the array,
  // with more the extra ones would never be picked.
  static const char* const kWords[] = {"invoice ", "goods ", "1234 ", "store ", "Ivanov ", "0,00 ", "total ", "\r\n"};
  std::mt19937 rng(3);
  std::string text;
  while (text.size() < (1u << 20) - 5) text += kWords[rng() % 8];
  // The last word can overshoot, so the text is cut to 1,048,571 bytes; the string cell adds 5
  // bytes of its own, which makes exactly 1 MiB.
  text.resize((1u << 20) - 5);
  return TCellPtr(MakeStrCell(text));
}

void BM_ZipCell1MiB(benchmark::State& state) {
  TCellPtr cell = MegabyteCell();
  uint32_t zipped = 0;
  for (auto _ : state) {
    TCellPtr z(ZipCell(cell.get()));
    // The same cell is zipped on each pass, so the last size serves for the ratio.
    zipped = GetCellSize(z.get());
  }
  state.SetBytesProcessed(state.iterations() * (1 << 20));
  state.counters["ratio"] = static_cast<double>(1 << 20) / zipped;
}
BENCHMARK(BM_ZipCell1MiB)->Unit(benchmark::kMillisecond);

void BM_Reference_ZlibCompress2_1MiB(benchmark::State& state) {
  TCellPtr cell = MegabyteCell();
  std::vector<Bytef> out(compressBound(1 << 20));
  for (auto _ : state) {
    // compress2 takes the buffer's capacity in n and returns the packed size there, so n is set
    // afresh each pass; otherwise the next call would see a smaller buffer.
    uLongf n = out.size();
    compress2(out.data(), &n, reinterpret_cast<const Bytef*>(cell.get()), 1 << 20, Z_DEFAULT_COMPRESSION);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(BM_Reference_ZlibCompress2_1MiB)->Unit(benchmark::kMillisecond);

void BM_UnzipCell1MiB(benchmark::State& state) {
  TCellPtr cell = MegabyteCell();
  TCellPtr z(ZipCell(cell.get()));
  for (auto _ : state) {
    TCellPtr back(UnzipCell(z.get()));
    benchmark::DoNotOptimize(back.get());
  }
  // Throughput counts unpacked bytes, as in the zip benchmarks, so the figures compare directly.
  state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(BM_UnzipCell1MiB)->Unit(benchmark::kMillisecond);

void BM_Reference_ZlibUncompress_1MiB(benchmark::State& state) {
  TCellPtr cell = MegabyteCell();
  TCellPtr z(ZipCell(cell.get()));
  std::vector<Bytef> out(1 << 20);
  for (auto _ : state) {
    uLongf n = out.size();
    // The zipped cell's data goes to zlib without the cell's own header.
    uncompress(out.data(), &n, GetCellData(z.get()), GetCellDataSize(z.get()));
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(BM_Reference_ZlibUncompress_1MiB)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kx
