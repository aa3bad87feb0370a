// Building and reading back a record of 10,000 fields with nested levels, against memcpy of the same
// compact bytes (the floor for moving a record) and the compaction step alone.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/sample_records.h"
#include "foundation/cells.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"

namespace {

using namespace kx;

constexpr int kGroups = bench::kMakerGroups;  // nested records at the top level
constexpr int kPerGroup = bench::kMakerPerGroup;  // fields in each: 10,000 fields in all

void Build(TObjMaker& m) { bench::BuildMakerRecord(m); }

int64_t ReadBack(const TObjMaker& cm) {
  auto& m = const_cast<TObjMaker&>(cm);
  int64_t sum = 0;
  for (int g = 1; g <= kGroups; ++g) {
    m.Enter(g);
    for (int f = 1; f <= kPerGroup; ++f) {
      switch (f % 3) {
        case 0: sum += m.GetInt(f); break;
        case 1: sum += static_cast<int64_t>(m.GetStr(f).size()); break;
        default:
          m.Enter(f);
          sum += m.GetInt(1) + (m.GetBool(2) ? 1 : 0);
          m.Leave();
      }
    }
    m.Leave();
  }
  return sum;
}

void BM_BuildRecord(benchmark::State& state) {
  for (auto _ : state) {
    TObjMaker m;
    Build(m);
    benchmark::DoNotOptimize(m.Object());
  }
  state.SetItemsProcessed(state.iterations() * kGroups * kPerGroup);
}
BENCHMARK(BM_BuildRecord)->Unit(benchmark::kMicrosecond);

void BM_BuildAndCompactRecord(benchmark::State& state) {
  for (auto _ : state) {
    TObjMaker m;
    Build(m);
    m.Compact();
    benchmark::DoNotOptimize(m.Object());
  }
  state.SetItemsProcessed(state.iterations() * kGroups * kPerGroup);
}
BENCHMARK(BM_BuildAndCompactRecord)->Unit(benchmark::kMicrosecond);

void BM_ReadBackCompactRecord(benchmark::State& state) {
  TObjMaker m;
  Build(m);
  m.Compact();
  for (auto _ : state) benchmark::DoNotOptimize(ReadBack(m));
  state.SetItemsProcessed(state.iterations() * kGroups * kPerGroup);
  state.counters["bytes"] = static_cast<double>(GetCellSize(m.Object()));
}
BENCHMARK(BM_ReadBackCompactRecord)->Unit(benchmark::kMicrosecond);

void BM_ReadBackUncompactedRecord(benchmark::State& state) {
  TObjMaker m;
  Build(m);
  for (auto _ : state) benchmark::DoNotOptimize(ReadBack(m));
  state.SetItemsProcessed(state.iterations() * kGroups * kPerGroup);
}
BENCHMARK(BM_ReadBackUncompactedRecord)->Unit(benchmark::kMicrosecond);

// Reference: copying the compact bytes of the same record.
void BM_MemcpyCompactRecord(benchmark::State& state) {
  TObjMaker m;
  Build(m);
  m.Compact();
  const uint32_t size = GetCellSize(m.Object());
  std::vector<char> dst(size);
  for (auto _ : state) {
    std::memcpy(dst.data(), m.Object(), size);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_MemcpyCompactRecord);

}  // namespace
