// Day number <-> packed date conversions of the date engine, against std::chrono civil dates.
#include <benchmark/benchmark.h>

#include <chrono>

#include "values/date_engine.h"

namespace {

using namespace std::chrono;

void BM_DayNumberToPackedDate(benchmark::State& state) {
  int32_t n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kx::DayNumberToPackedDate(n));
    // Each step jumps more than 21 years ahead until the remainder wraps n, which keeps it within
    // 0 to DayLimit - 1 while year, month and day all vary.
    n = (n + 7919) % kx::DayLimit;
  }
}
BENCHMARK(BM_DayNumberToPackedDate);

void BM_PackedDateToDayNumber(benchmark::State& state) {
  kx::TPackedDate dates[1024];
  // The packed dates are made before the loop, so only the reverse conversion is timed.
  for (int i = 0; i < 1024; ++i) dates[i] = kx::DayNumberToPackedDate(int64_t(i) * 9131 % kx::DayLimit);
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kx::PackedDateToDayNumber(dates[i]));
    // The mask acts as a remainder because 1024 is a power of two: 1023 + 1 becomes 0.
    i = (i + 1) & 1023;
  }
}
BENCHMARK(BM_PackedDateToDayNumber);

// Reference: the standard library's civil calendar in both directions.
void BM_ChronoDaysToCivil(benchmark::State& state) {
  const sys_days zero = year_month_day{year{1}, January, day{1}};
  int32_t n = 0;
  for (auto _ : state) {
    // The civil date is computed in this conversion; n takes the same values as in
    // BM_DayNumberToPackedDate.
    benchmark::DoNotOptimize(year_month_day{zero + days{n}});
    n = (n + 7919) % kx::DayLimit;
  }
}
BENCHMARK(BM_ChronoDaysToCivil);

void BM_ChronoCivilToDays(benchmark::State& state) {
  year_month_day dates[1024];
  const sys_days zero = year_month_day{year{1}, January, day{1}};
  for (int i = 0; i < 1024; ++i) dates[i] = year_month_day{zero + days{int64_t(i) * 9131 % kx::DayLimit}};
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(sys_days{dates[i]});
    i = (i + 1) & 1023;
  }
}
BENCHMARK(BM_ChronoCivilToDays);

void BM_DateTextRoundTrip(benchmark::State& state) {
  int32_t n = 0;
  for (auto _ : state) {
    // Each pass also pays for DayNumberToPackedDate, so subtract BM_DayNumberToPackedDate to see
    // the text steps alone.
    benchmark::DoNotOptimize(kx::TextToDate(kx::DateToText(kx::DayNumberToPackedDate(n))));
    n = (n + 7919) % kx::DayLimit;
  }
}
BENCHMARK(BM_DateTextRoundTrip);

}  // namespace
