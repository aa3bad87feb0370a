// TStrMap lookups at 100,000 names, against std::map with the same collation and with plain byte order.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "foundation/str_map.h"
#include "foundation/text.h"
#include "platform/collation.h"

using namespace kx::literals;

namespace {

// The build benchmarks multiply their iterations by this count, so their rate is per name added,
// not per map.
constexpr int kNames = 100000;

// Names shaped like the program's: a Russian or Latin word with a number, mixed case.
const std::vector<std::string>& Names() {
  static const std::vector<std::string> names = [] {
    const std::string stems[] = {std::string("Атрибут"_cp), std::string("класс"_cp), "TField", "value",
                                 std::string("Ёлка"_cp), "Object_", std::string("сумма"_cp), "Key"};
    std::vector<std::string> v;
    v.reserve(kNames);
    // 7919 and 1000003 share no factor, so the numbers, and thus the names, are distinct: i = 127
    // gives 1005713 % 1000003 = 5710 and stem 7, "Key5710". The product must fit an int, which
    // holds up to i = 271181.
    for (int i = 0; i < kNames; ++i) v.push_back(stems[i % 8] + std::to_string(i * 7919 % 1000003));
    // The fixed seed repeats the same order on each run with the same standard library, which
    // keeps runs comparable.
    std::mt19937 rng(42);
    std::shuffle(v.begin(), v.end(), rng);
    return v;
  }();
  return names;
}

kx::TStrMap& FilledMap() {
  // Built on the first call and kept until the process ends, so the find benchmarks share one map
  // and its filling stays out of their timed loops.
  static kx::TStrMap* map = [] {
    auto* m = new kx::TStrMap();
    std::vector<std::string> sorted = Names();
    std::sort(sorted.begin(), sorted.end(), kx::platform::TNameLess());
    for (const auto& n : sorted) m->Add(n, const_cast<std::string*>(&n));
    return m;
  }();
  return *map;
}

void BM_StrMapFindHit(benchmark::State& state) {
  auto& map = FilledMap();
  const auto& names = Names();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.Find(names[i]));
    // Wraps round, as the library may run more iterations than there are names.
    if (++i == names.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StrMapFindHit);

void BM_StrMapFindMiss(benchmark::State& state) {
  auto& map = FilledMap();
  const auto& names = Names();
  std::vector<std::string> missing;
  // Each name ends in a digit, so one ending in "x" is surely absent, yet it differs from a stored
  // name only at its end.
  for (int k = 0; k < 1000; ++k) missing.push_back(names[static_cast<std::size_t>(k)] + "x");
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.Find(missing[i]));
    if (++i == missing.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StrMapFindMiss);

template <class Less>
void StdMapFind(benchmark::State& state) {
  std::map<std::string, const void*, Less> map;
  // The map is refilled on each call of the function, before timing starts. The stored pointers
  // stay valid because Names() is static.
  for (const auto& n : Names()) map.emplace(n, &n);
  const auto& names = Names();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.find(names[i]));
    if (++i == names.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
void BM_StdMapCollationFindHit(benchmark::State& state) { StdMapFind<kx::platform::TNameLess>(state); }
BENCHMARK(BM_StdMapCollationFindHit);
void BM_StdMapByteOrderFindHit(benchmark::State& state) { StdMapFind<std::less<>>(state); }
BENCHMARK(BM_StdMapByteOrderFindHit);

// Building the map: names arriving in name order, and in random order.
void BM_StrMapBuildSorted(benchmark::State& state) {
  // A copy, since the shared list must keep its shuffled order for the other benchmarks.
  std::vector<std::string> sorted = Names();
  std::sort(sorted.begin(), sorted.end(), kx::platform::TNameLess());
  for (auto _ : state) {
    // Made inside the loop, so the time includes destroying the filled map.
    kx::TStrMap m;
    for (const auto& n : sorted) m.Add(n, nullptr);
    benchmark::DoNotOptimize(m.GetCount());
  }
  state.SetItemsProcessed(state.iterations() * kNames);
}
BENCHMARK(BM_StrMapBuildSorted)->Unit(benchmark::kMillisecond);

void BM_StrMapBuildRandom(benchmark::State& state) {
  for (auto _ : state) {
    kx::TStrMap m;
    // Same work as the sorted build except for the shuffled arrival order, so the difference
    // between the two is the cost of order.
    for (const auto& n : Names()) m.Add(n, nullptr);
    benchmark::DoNotOptimize(m.GetCount());
  }
  state.SetItemsProcessed(state.iterations() * kNames);
}
BENCHMARK(BM_StrMapBuildRandom)->Unit(benchmark::kMillisecond);

}  // namespace
