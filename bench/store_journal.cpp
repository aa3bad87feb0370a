// The bank store's files against SQLite (WAL, synchronous=FULL) in the same folder and run: a journal
// append with flush (one sync: the record and the last-record field written, then fdatasync) against a one-row insert per
// transaction; a transaction read by number and an object read at a known cluster against a
// primary-key SELECT; compressed and decompressed copies of a 16 MiB bank against zlib alone.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstring>
#include <random>
#include <string>

#include "foundation/zstream.h"
#include "bench/sqlite_bench.h"
#include "platform/tests/temp_folder.h"
#include "storage/journal.h"

using namespace kx;

namespace {

// The size counts the header, so it must be at least kObjectHeaderSize; only the header ID is set
// here, the body is left as CreateObjectCell made it.
TObjectPtr Transaction(uint32_t size, uint32_t id) {
  TObjectPtr t(CreateObjectCell(size - kObjectHeaderSize));
  SetObjectHeaderID(t.get(), id);
  return t;
}

void BM_JournalAppendFlush(benchmark::State& state) {
  // Declaration order matters: locals are destroyed in reverse, so the journal goes first, then
  // the communicator it was built with, and the folder holding its files last.
  testing::TempFolder tmp;
  TKxsCommunicator comm{TKxSParams{}};
  TKxsTransactBlock j(tmp.File("j"), comm);
  TObjectPtr t = Transaction(uint32_t(state.range(0)), 1);
  uint32_t id = 0;
  for (auto _ : state) {
    ++id;
    // One cell is reused for the whole run, so its header ID is restamped to agree with the number
    // passed to Append; numbers rise by one from 1.
    SetObjectHeaderID(t.get(), id);
    j.Append(id, t.get(), true, false);
  }
  j.CloseAll(id);
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
  // A constant stated for the report, not a measured count.
  state.counters["syncs_per_append"] = 1;
}
BENCHMARK(BM_JournalAppendFlush)->Arg(200)->Arg(4096)->UseRealTime();


void BM_SqliteInsert(benchmark::State& state) { bench::SqliteOneRowTransactions(state); }
BENCHMARK(BM_SqliteInsert)->Arg(200)->Arg(4096)->UseRealTime();

constexpr uint32_t kRecords = 10000;

void BM_JournalReadTrans(benchmark::State& state) {
  testing::TempFolder tmp;
  TKxsCommunicator comm{TKxSParams{}};
  TKxsTransactBlock j(tmp.File("j"), comm);
  // Filling appends without a flush and syncs once after the loop, so the setup does not pay for
  // 10,000 syncs.
  for (uint32_t id = 1; id <= kRecords; ++id) j.Append(id, Transaction(200, id).get(), false, false);
  j.FlushJournal();
  std::mt19937 rng(1);
  for (auto _ : state) {
    // The remainder is 0..9999, so adding 1 gives exactly the numbers appended above.
    TObjectPtr t = j.ReadTrans(1 + rng() % kRecords);
    benchmark::DoNotOptimize(t.get());
  }
  j.CloseAll(kRecords);
}
BENCHMARK(BM_JournalReadTrans);

void BM_ObjectReadAtCluster(benchmark::State& state) {
  testing::TempFolder tmp;
  TKxsCommunicator comm{TKxSParams{}};
  TKxObjBank bank(tmp.File("00001.kxo"), comm);
  TObjectPtr o = Transaction(200, 1);
  // Rounds 200 + 12 bytes up to whole 64-byte clusters: 275 / 64 = 4. Records therefore start at
  // clusters 1, 5, 9 and so on up to 39997, and the read loop must use the same step to land on a
  // record's start.
  const int64_t perRecord = (200 + 12 + 63) / 64;
  for (uint32_t i = 0; i < kRecords; ++i) bank.WriteObject(o.get(), 1 + i * perRecord, 0, i + 1);
  bank.Flush();
  std::mt19937 rng(1);
  for (auto _ : state) {
    std::string bytes = bank.ReadObject(1 + (rng() % kRecords) * perRecord);
    benchmark::DoNotOptimize(bytes.data());
  }
  bank.Close(1);
}
BENCHMARK(BM_ObjectReadAtCluster);

void BM_SqliteSelectPk(benchmark::State& state) { bench::SqliteSelectRandom(state, kRecords, 200); }
BENCHMARK(BM_SqliteSelectPk);

// A 16 MiB DAT bank of mixed, partly compressible bytes.
std::string BankBody() {
  // The length is a multiple of 4, so the last 4-byte copy ends exactly at the end of the string.
  std::string body(16 * 1024 * 1024 - 1024, '\0');
  std::mt19937 rng(7);
  for (size_t i = 0; i < body.size(); i += 4) {
    // Every third word is random and the other two hold their own index; the fixed seed gives
    // BM_BankCopy and BM_ZlibAlone identical bytes.
    const uint32_t v = (i / 4) % 3 == 0 ? rng() : uint32_t(i / 4);
    std::memcpy(&body[i], &v, 4);
  }
  return body;
}

void BM_BankCopy(benchmark::State& state) {
  testing::TempFolder tmp;
  TKxsCommunicator comm{TKxSParams{}};
  const std::string body = BankBody();
  TKxDATBank src(tmp.File("src.kxa"), comm);
  src.WriteBodyAt(0, body.data(), int64_t(body.size()));
  src.Close(1);
  TKxDATBank packed(tmp.File("packed.kxa"), comm);
  // Prepared outside the timing as the source for mode 2; mode 1 copies from the plain bank.
  packed.CopyFrom(src, 1);
  const int mode = int(state.range(0));
  int n = 0;
  for (auto _ : state) {
    // Names alternate between t0.kxa and t1.kxa, so disk use stays at two targets however many
    // iterations run.
    TKxDATBank target(tmp.File("t" + std::to_string(n++ % 2) + ".kxa"), comm);
    target.CopyFrom(mode == 1 ? src : packed, mode);
  }
  // Both modes count the uncompressed size, which keeps their rates comparable with BM_ZlibAlone.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
}
BENCHMARK(BM_BankCopy)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ZlibAlone(benchmark::State& state) {
  const std::string body = BankBody();
  const TZBuffer packed = ZCompressBuffer(body.data(), body.size(), 2);
  for (auto _ : state) {
    // The argument matches BM_BankCopy's modes: 1 compresses, 2 decompresses the buffer packed
    // before the loop.
    if (state.range(0) == 1) {
      TZBuffer z = ZCompressBuffer(body.data(), body.size(), 2);
      benchmark::DoNotOptimize(z.data());
    } else {
      TZBuffer z = ZDecompressBuffer(packed.data(), packed.size(), body.size());
      benchmark::DoNotOptimize(z.data());
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
}
BENCHMARK(BM_ZlibAlone)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
