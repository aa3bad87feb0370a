// The store cache's static region against malloc and free: a working set of 256 blocks of mixed sizes
// (40 to 1000 bytes) where each step frees one block and takes another of a new size.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "storage/store_cache.h"

using namespace kx;

namespace {

std::vector<uint32_t> Sizes() {
  std::minstd_rand rnd(5);
  std::vector<uint32_t> v(4096);
  for (auto& s : v) s = 40 + rnd() % 960;
  return v;
}

void BM_CacheAllocateRelease(benchmark::State& state) {
  TCache cache;
  cache.Init(1 << 20, 4096, nullptr);
  const std::vector<uint32_t> sizes = Sizes();
  std::vector<uint8_t*> held(256);
  size_t k = 0;
  for (auto& p : held) {
    bool s;
    p = cache.AllocateFor(sizes[k++ % sizes.size()], s);
  }
  size_t i = 0;
  for (auto _ : state) {
    bool s;
    cache.Release(held[i % held.size()]);
    held[i % held.size()] = cache.AllocateFor(sizes[k++ % sizes.size()], s);
    ++i;
  }
  state.counters["heap_fallbacks"] = cache.Counters(TCache::cRefused).GetValue();
  for (uint8_t* p : held) cache.Release(p);
}
BENCHMARK(BM_CacheAllocateRelease);

void BM_MallocFree(benchmark::State& state) {
  const std::vector<uint32_t> sizes = Sizes();
  std::vector<void*> held(256);
  size_t k = 0;
  for (auto& p : held) p = std::malloc(sizes[k++ % sizes.size()]);
  size_t i = 0;
  for (auto _ : state) {
    std::free(held[i % held.size()]);
    held[i % held.size()] = std::malloc(sizes[k++ % sizes.size()]);
    benchmark::DoNotOptimize(held[i % held.size()]);
    ++i;
  }
  for (void* p : held) std::free(p);
}
BENCHMARK(BM_MallocFree);

}  // namespace
