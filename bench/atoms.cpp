// Atoms in their two travelling forms: atom cells written and read back, and texts read and written.
// Reference: a plain memcpy of the same bytes into a malloc'd block.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "values/path_atoms.h"
#include "values/typed_values.h"

namespace {

void Register() {
  static std::once_flag once;
  std::call_once(once, [] { kx::RegisterAtomCellClasses(); });
}

void BM_AtomCellRoundTripFloat(benchmark::State& state) {
  Register();
  kx::TAtomFloat f(1234.5L);
  for (auto _ : state) {
    kx::TCellPtr cell(kx::WriteAtomValueToRecord(&f));
    auto back = kx::CreateAtomValueFromRecord(cell.get());
    benchmark::DoNotOptimize(back);
  }
}
BENCHMARK(BM_AtomCellRoundTripFloat);

void BM_AtomCellRoundTripDataAddr(benchmark::State& state) {
  Register();
  auto addr = kx::TAtomDataAddr::CreateForObject(100);
  for (uint32_t i = 0; i < 8; ++i) addr->Add(i + 1, i);
  for (auto _ : state) {
    kx::TCellPtr cell(kx::WriteAtomValueToRecord(addr.get()));
    auto back = kx::CreateAtomValueFromRecord(cell.get());
    benchmark::DoNotOptimize(back);
  }
}
BENCHMARK(BM_AtomCellRoundTripDataAddr);

// The reference for the two above: copy 18 bytes into a new heap block and back into another.
void BM_MemcpyReference(benchmark::State& state) {
  char src[18] = {};
  for (auto _ : state) {
    char* a = static_cast<char*>(std::malloc(sizeof src));
    std::memcpy(a, src, sizeof src);
    char* b = static_cast<char*>(std::malloc(sizeof src));
    std::memcpy(b, a, sizeof src);
    benchmark::DoNotOptimize(b);
    std::free(a);
    std::free(b);
  }
}
BENCHMARK(BM_MemcpyReference);

void BM_FloatText(benchmark::State& state) {
  kx::TAtomFloat f;
  for (auto _ : state) {
    f.SetText("12345.678");
    benchmark::DoNotOptimize(f.GetText());
  }
}
BENCHMARK(BM_FloatText);

void BM_PathText(benchmark::State& state) {
  kx::TAtomPath p;
  for (auto _ : state) {
    p.SetText("12.3/45/7.1/900.12");
    benchmark::DoNotOptimize(p.GetText());
  }
}
BENCHMARK(BM_PathText);

}  // namespace
