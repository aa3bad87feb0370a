// Foundation operations each timed beside a plain reference in the same run, so a busy machine slows
// both alike: every benchmark times the reference and the operation in each iteration and prints
// ref_ms (the reference per iteration) and x_ref (operation time / reference time) next to its own time.
//   compaction of a freshly built 100,000-cell record (a copy, and in place) and a copy of an already
//   compact one, against memcpy of the compact block it gives; TObjMaker::Compact of a 10,000-field
//   record against memcpy of its result; a TStrMap filled with 100,000 names in random order against a
//   std::map with the same collation; 1,000,000 numbers rounded through a number template against
//   snprintf("%.2f"); a scan of a 26 MB file through TReadFileStream's windows against read() of 64 KiB blocks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/sample_records.h"
#include "foundation/cells.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "foundation/read_file_stream.h"
#include "foundation/str_map.h"
#include "foundation/streams.h"
#include "platform/codepage.h"
#include "platform/collation.h"
#include "values/templates.h"

namespace {

using namespace kx;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Per iteration: prepare() untimed, ref() timed as the reference, op() timed as the figure,
// after() untimed. The benchmark's own time is that of op() alone.
template <class Prepare, class Ref, class Op, class After>
void Paired(benchmark::State& state, Prepare prepare, Ref ref, Op op, After after) {
  double refTotal = 0, opTotal = 0;
  for (auto _ : state) {
    prepare();
    const auto t0 = Clock::now();
    ref();
    const auto t1 = Clock::now();
    op();
    const auto t2 = Clock::now();
    after();
    refTotal += Seconds(t0, t1);
    opTotal += Seconds(t1, t2);
    state.SetIterationTime(Seconds(t1, t2));
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ref_ms"] = refTotal / n * 1e3;
  state.counters["x_ref"] = refTotal > 0 ? opTotal / refTotal : 0;
}
void Nothing() {}

// ---- compaction ----

using bench::BuildMakerRecord;
PObject BuildRecord() { return bench::BuildRouteRecord(); }

// The memcpy of the compact block as the reference.
struct TMemcpyOfCompact {
  std::vector<char> from, to;
  explicit TMemcpyOfCompact(const TCell* obj) {
    TCellPtr c(CompactObjectCopy(obj));
    from.assign(reinterpret_cast<const char*>(c.get()), reinterpret_cast<const char*>(c.get()) + GetCellSize(c.get()));
    to.resize(from.size());
  }
  void operator()() {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::ClobberMemory();
  }
};

void CompactCopy(benchmark::State& state, bool compactSource) {
  TObjectPtr obj(BuildRecord());
  if (compactSource) {
    PObject o = obj.release();
    CompactObject(o);
    obj.reset(o);
  }
  TMemcpyOfCompact ref(obj.get());
  PCell copy = nullptr;
  Paired(
      state, Nothing, ref,
      [&] {
        copy = CompactObjectCopy(obj.get());
        benchmark::DoNotOptimize(copy);
      },
      [&] { FreeCell(copy); });
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(ref.from.size()));
}
void BM_CompactCopy_FreshRecord100k(benchmark::State& state) { CompactCopy(state, false); }
void BM_CompactCopy_CompactRecord100k(benchmark::State& state) { CompactCopy(state, true); }
BENCHMARK(BM_CompactCopy_FreshRecord100k)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompactCopy_CompactRecord100k)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_CompactInPlace_FreshRecord100k(benchmark::State& state) {
  TObjectPtr sample(BuildRecord());
  TMemcpyOfCompact ref(sample.get());
  PObject obj = nullptr;
  Paired(
      state, [&] { obj = BuildRecord(); }, ref,
      [&] {
        CompactObject(obj);
        benchmark::DoNotOptimize(obj);
      },
      [&] { FreeObject(obj); });
}
BENCHMARK(BM_CompactInPlace_FreshRecord100k)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_ObjMakerCompact_Record10k(benchmark::State& state) {
  TObjMaker sample;
  BuildMakerRecord(sample);
  TMemcpyOfCompact ref(sample.Object());
  std::unique_ptr<TObjMaker> m;
  Paired(
      state,
      [&] {
        m = std::make_unique<TObjMaker>();
        BuildMakerRecord(*m);
      },
      ref,
      [&] {
        m->Compact();
        benchmark::DoNotOptimize(m->Object());
      },
      [&] { m.reset(); });
}
BENCHMARK(BM_ObjMakerCompact_Record10k)->UseManualTime()->Unit(benchmark::kMicrosecond);

// ---- TStrMap filled in random order ----

void BM_StrMapRandomFill100k(benchmark::State& state) {
  std::vector<std::string> names;
  std::mt19937 rng(11);
  for (int i = 0; i < 100000; ++i) names.push_back("Field" + std::to_string(rng() % 100000000) + "_" + std::to_string(i));
  std::shuffle(names.begin(), names.end(), rng);
  std::unique_ptr<TStrMap> map;
  std::unique_ptr<std::map<std::string, void*, platform::TNameLess>> refMap;
  Paired(
      state,
      [&] {
        map = std::make_unique<TStrMap>();
        refMap = std::make_unique<std::map<std::string, void*, platform::TNameLess>>();
      },
      [&] {
        for (const std::string& n : names) refMap->emplace(n, nullptr);
        benchmark::DoNotOptimize(refMap->begin()->first);
      },
      [&] {
        for (const std::string& n : names) map->Add(n, nullptr);
        benchmark::DoNotOptimize(map->GetItem(0).Name);  // the first read sees the whole order
      },
      [&] {
        map.reset();
        refMap.reset();
      });
}
BENCHMARK(BM_StrMapRandomFill100k)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- template rounding ----

void BM_TemplateRoundingMillion(benchmark::State& state) {
  constexpr int kBatch = 1'000'000;
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> whole(0, 99'999'999);
  std::uniform_int_distribution<int> thousandths(0, 999);
  std::vector<std::string> texts;
  std::vector<double> numbers;
  texts.reserve(kBatch);
  numbers.reserve(kBatch);
  for (int i = 0; i < kBatch; ++i) {
    const int w = whole(rng), t = thousandths(rng);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d,%03d", w, t);
    texts.emplace_back(buf);
    numbers.push_back(w + t / 1000.0);
  }
  std::string out;
  Paired(
      state, Nothing,
      [&] {
        char buf[64];
        for (double x : numbers) {
          std::snprintf(buf, sizeof buf, "%.2f", x);
          benchmark::DoNotOptimize(buf);
        }
      },
      [&] {
        for (const std::string& v : texts) {
          FormatValueByMask(v, "|n|999 999 990.00|", out);
          benchmark::DoNotOptimize(out);
        }
      },
      Nothing);
}
BENCHMARK(BM_TemplateRoundingMillion)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- mapped scan ----

const std::string& SampleFile() {
  static const std::string path = [] {
    const auto p = std::filesystem::temp_directory_path() / "kx_bench_foundation_ratios.txt";
    std::ofstream out(p, std::ios::binary);
    for (int i = 0; i < 400000; ++i) out << "line " << i << " of the sample text, some words to read\r\n";
    return platform::Utf8ToCp1251(p.string());
  }();
  return path;
}

void BM_MappedScan26MB(benchmark::State& state) {
  const std::string& file = SampleFile();
  auto buf = std::make_unique<char[]>(65536);
  int64_t size = 0;
  Paired(
      state, Nothing,
      [&] {
        TFileStream s(file, fmOpenRead);  // read() of 64 KiB blocks
        int64_t lines = 0, got;
        while ((got = s.Read(buf.get(), 65536)) > 0) lines += std::count(buf.get(), buf.get() + got, '\n');
        benchmark::DoNotOptimize(lines);
      },
      [&] {
        TReadFileStream s(file);
        int64_t lines = 0;
        for (std::string_view v = s.WindowView(); !v.empty(); v = s.WindowView()) {
          lines += std::count(v.begin(), v.end(), '\n');
          s.Seek(static_cast<int64_t>(v.size()), soCurrent);
        }
        size = s.GetSize();
        benchmark::DoNotOptimize(lines);
      },
      Nothing);
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_MappedScan26MB)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
