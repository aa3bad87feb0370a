// Formatting numbers through a value template: a batch of 1,000,000 number texts through
// '|n|999 999 990.00|' (each call takes the engine's lock, finds the template already parsed, rounds
// and places every digit), with and without values that need the float rounding, and reading the texts
// back; plain fixed-point text of a million numbers is the reference.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "foundation/format.h"
#include "values/templates.h"

namespace {

constexpr int kBatch = 1'000'000;

const std::vector<std::string>& Values() {
  static const std::vector<std::string> values = [] {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> whole(0, 99'999'999);
    std::uniform_int_distribution<int> cents(0, 99);
    std::vector<std::string> v;
    v.reserve(kBatch);
    for (int i = 0; i < kBatch; ++i) v.push_back(std::to_string(whole(rng)) + "," + std::to_string(cents(rng)));
    return v;
  }();
  return values;
}

void BM_FormatMillionNumbersByTemplate(benchmark::State& state) {
  const auto& values = Values();
  std::string out;
  for (auto _ : state) {
    for (const std::string& v : values) {
      kx::FormatValueByMask(v, "|n|999 999 990.00|", out);
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_FormatMillionNumbersByTemplate)->Unit(benchmark::kMillisecond)->Iterations(3);

// Values with three decimals for a two-decimal body: every value takes the float round trip.
void BM_FormatMillionNumbersNeedingRounding(benchmark::State& state) {
  std::vector<std::string> values;
  values.reserve(kBatch);
  for (const std::string& v : Values()) values.push_back(v + "5");
  std::string out;
  for (auto _ : state) {
    for (const std::string& v : values) {
      kx::FormatValueByMask(v, "|n|999 999 990.00|", out);
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_FormatMillionNumbersNeedingRounding)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReadMillionNumbersBack(benchmark::State& state) {
  std::vector<std::string> templated;
  templated.reserve(kBatch);
  for (const std::string& v : Values()) templated.push_back(kx::FormatValueByMask(v, "|n|999 999 990.00|"));
  std::string out;
  for (auto _ : state) {
    for (const std::string& t : templated) {
      kx::ParseValueByMask(t, "|n|999 999 990.00|", out);
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_ReadMillionNumbersBack)->Unit(benchmark::kMillisecond)->Iterations(3);

// Reference: the same count of numbers as fixed-point text without a template.
void BM_ReferenceFloatToFixedMillion(benchmark::State& state) {
  std::vector<long double> numbers;
  numbers.reserve(kBatch);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> d(0, 99'999'999.99);
  for (int i = 0; i < kBatch; ++i) numbers.push_back(d(rng));
  for (auto _ : state) {
    for (long double x : numbers) {
      std::string s = kx::FloatToFixed(x, 2);
      benchmark::DoNotOptimize(s);
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_ReferenceFloatToFixedMillion)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
