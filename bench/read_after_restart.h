#pragma once
// The loaded-read measure both stores' benchmarks share: a service started afresh reads each of the
// identifiers once (each read checked), is stopped, then SQLite opened afresh reads the same rows by
// primary key. Reports read_us and sqlite_read_us (a read's time) and ratio (SQLite's over ours).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench/sqlite_bench.h"
#include "objmodel/obj_states.h"
#include "objmodel/service_roles.h"
#include "storage/custom_store.h"

namespace kx::bench {

// `start` answers a started service (a unique pointer); `objects` is the store's number of objects.
template <class TStart>
void ReadAfterRestart(benchmark::State& state, const std::string& db, uint32_t objects, TStart start) {
  constexpr uint32_t kReads = 10000;
  double ours = 0, sqlite = 0;
  uint32_t seed = 0;
  for (auto _ : state) {
    const std::vector<uint32_t> ids = DistinctIds(objects, kReads, ++seed);
    auto s = start();
    std::unique_ptr<TReadState2> r = s->OpenReadState();
    const auto begin = std::chrono::steady_clock::now();
    uint32_t wrong = 0;
    for (uint32_t id : ids) {
      std::unique_ptr<TObjAccess2> a = s->ObjGet(*r, id);
      const TCell* o = a->GetObject();
      if (!o || ObjectHeaderID(o) != id) ++wrong;
      TObjAccess2::Release(a);
    }
    if (wrong) state.SkipWithError("an object read back wrong");
    ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    r.reset();
    s->Stop(TServiceStop::Plain);
    s.reset();
    sqlite += FreshSelects(db, ids);
  }
  const double reads = double(state.iterations()) * kReads;
  state.counters["read_us"] = ours / reads * 1e6;
  state.counters["sqlite_read_us"] = sqlite / reads * 1e6;
  state.counters["ratio"] = ours > 0 ? sqlite / ours : 0;
}

}  // namespace kx::bench
