// Writing and reading a declaration of 500 classes x 30 attributes x 5 sockets with the declaration
// keeper, with children compressed (the stored form) and kept plain, against zlib's deflate and inflate
// of the same uncompressed container bytes. Counters give the container sizes.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "foundation/index_keeper.h"
#include "foundation/obj_container.h"
#include "foundation/sys_log.h"
#include "objmodel/decl_keeper.h"
#include "objmodel/declaration.h"
#include "objmodel/tests/test_declaration.h"

namespace {

using namespace kx;

constexpr int kClasses = 500;
constexpr int kAttrs = 30;
constexpr int kSockets = 5;

// A keeper that keeps children plain whatever the writer or reader asks for.
class TPlainKeeper : public TContainerIndexKeeper {
 public:
  using TContainerIndexKeeper::TContainerIndexKeeper;
  // The requested mode is dropped and 0 passed on, so the same writer and reader code runs with
  // children left plain.
  void SetChildMode(uint8_t) override { TContainerIndexKeeper::SetChildMode(0); }
};

// Built once, on the first call, and then shared by the write and zlib benchmarks. The owning
// object is never deleted, so the returned reference stays valid until the process ends.
const TDeclaration& BigDeclaration() {
  static const auto* d = [] {
    SetLogSink(nullptr);
    auto* t = new testing::TTestDeclaration;
    TDeclaration& decl = *t->Decl;
    decl.MetaUID = "bench";
    TType* stdClass = decl.Types().GetStandardClassRoot();
    for (int c = 0; c < kClasses; ++c) {
      TType* type = testing::AddTestType(decl, "Класс " + std::to_string(c), tkClass, stdClass);
      testing::InheritAttrs(*type, *stdClass);
      for (int a = 0; a < kAttrs; ++a) {
        // Odd attribute numbers get the string type and even ones the number type, 15 of each per
        // class.
        TAttr* attr = testing::AddTestAttr(*type, "Атрибут " + std::to_string(a),
                                           a % 2 ? decl.Types().GetStringType() : decl.Types().GetNumberType());
        // Gives every attribute made here its own version: class 2, attribute 5 gets 2 * 30 + 5 =
        // 65, and the last one gets 14999.
        attr->ChangeVersion = c * kAttrs + a;
        for (int s = 0; s < kSockets; ++s) testing::AddTestSocket(*attr)->Elem = s;
      }
    }
    return t;
  }();
  return *d->Decl;
}

// Takes the same steps as WriteOnce with TPlainKeeper, then copies the bytes by cell size, so zero
// bytes inside the container are kept.
std::string Uncompressed() {
  TPlainKeeper keeper(std::make_unique<TObjMaker>(CreateObject(CELL_OBJECT, 0), true));
  TomDeclarationKeeper().Write(BigDeclaration(), keeper);
  TCellPtr raw(keeper.ExtractObject());
  TCellPtr compact(CompactObjectCopy(raw.get()));
  return std::string(reinterpret_cast<const char*>(compact.get()), GetCellSize(compact.get()));
}

template <class Keeper>
TCellPtr WriteOnce() {
  Keeper keeper(std::make_unique<TObjMaker>(CreateObject(CELL_OBJECT, 0), true));
  TomDeclarationKeeper().Write(BigDeclaration(), keeper);
  TCellPtr raw(keeper.ExtractObject());
  return TCellPtr(CompactObjectCopy(raw.get()));
}

template <class Keeper>
void BM_Write(benchmark::State& state) {
  // Builds the shared declaration before timing starts; otherwise the first iteration would pay
  // for it.
  BigDeclaration();
  uint32_t size = 0;
  for (auto _ : state) {
    // The timed work covers the keeper's set-up, the writing and the compact copy, not the writing
    // alone.
    TCellPtr c = WriteOnce<Keeper>();
    size = GetCellSize(c.get());
    benchmark::DoNotOptimize(c.get());
  }
  state.counters["container_bytes"] = size;
}

template <class Keeper>
void BM_Read(benchmark::State& state) {
  TCellPtr c = WriteOnce<Keeper>();
  for (auto _ : state) {
    // c keeps the container, which every iteration reads again through a new keeper; hence false
    // here, where the writers pass true with a newly created object.
    Keeper keeper(std::make_unique<TObjMaker>(c.get(), false));
    std::unique_ptr<TDeclaration> d = TomDeclarationKeeper().Read(keeper);
    benchmark::DoNotOptimize(d.get());
  }
  state.counters["container_bytes"] = GetCellSize(c.get());
}

void BM_ZlibDeflate(benchmark::State& state) {
  const std::string raw = Uncompressed();
  // compressBound gives the worst-case output size, so compress2 has room even if the data does
  // not shrink.
  std::vector<Bytef> out(compressBound(raw.size()));
  uLongf n = 0;
  for (auto _ : state) {
    // compress2 takes the buffer's capacity in n and leaves the compressed length there, so n must
    // be set again before each call.
    n = out.size();
    compress2(out.data(), &n, reinterpret_cast<const Bytef*>(raw.data()), raw.size(), Z_BEST_COMPRESSION);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["input_bytes"] = raw.size();
  state.counters["output_bytes"] = n;
}

void BM_ZlibInflate(benchmark::State& state) {
  const std::string raw = Uncompressed();
  std::vector<Bytef> packed(compressBound(raw.size()));
  uLongf n = packed.size();
  // Packed once, outside the timing; n then holds the compressed length that each uncompress call
  // takes as its input size.
  compress2(packed.data(), &n, reinterpret_cast<const Bytef*>(raw.data()), raw.size(), Z_BEST_COMPRESSION);
  // The zlib stream does not tell uncompress the original size, so the buffer is sized from raw.
  std::vector<Bytef> out(raw.size());
  for (auto _ : state) {
    uLongf m = out.size();
    uncompress(out.data(), &m, packed.data(), n);
    benchmark::DoNotOptimize(out.data());
  }
  // Here the input is the compressed data, so this counter matches output_bytes of BM_ZlibDeflate,
  // not its input_bytes.
  state.counters["input_bytes"] = n;
}

BENCHMARK(BM_Write<TContainerIndexKeeper>)->Name("Write/compressed")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write<TPlainKeeper>)->Name("Write/plain")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read<TContainerIndexKeeper>)->Name("Read/compressed")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read<TPlainKeeper>)->Name("Read/plain")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibDeflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond);

}  // namespace
