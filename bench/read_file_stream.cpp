// Reading a file through the memory-mapped TReadFileStream against the plain file stream and
// std::ifstream: lines with ReadLine / std::getline, and blocks of 64 KiB.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "foundation/read_file_stream.h"
#include "foundation/streams.h"
#include "platform/codepage.h"

namespace {

// Times several ways of reading one generated text file: by line, by block, and by counting
// newlines either in the mapped window or in a copied block. SampleFile writes the file on its
// first call and answers the same path afterwards, so all the benchmarks read identical bytes.
// Each iteration opens its stream anew, which puts the opening in the time. The totals go through
// DoNotOptimize so that the reading loops can't be dropped.
const std::string& SampleFile() {
  // The stream is local to the lambda, so it is flushed and closed before the path is set and a
  // reader can open the file.
  static const std::string path = [] {
    const auto p = std::filesystem::temp_directory_path() / "kx_bench_read_file_stream.txt";
    std::ofstream out(p, std::ios::binary);
    std::string line;
    for (int i = 0; i < 400000; ++i) {
      line = "line " + std::to_string(i) + " of the sample text, some words to read\r\n";
      out << line;
    }
    return kx::platform::Utf8ToCp1251(p.string());
  }();
  return path;
}

void BM_MappedReadLine(benchmark::State& state) {
  const std::string& file = SampleFile();
  for (auto _ : state) {
    kx::TReadFileStream s(file);
    std::string line;
    int64_t n = 0;
    while (s.ReadLine(line)) n += static_cast<int64_t>(line.size());
    benchmark::DoNotOptimize(n);
    // SetBytesProcessed replaces the total, so the earlier iterations' bytes are added back in.
    state.SetBytesProcessed(state.bytes_processed() + s.GetSize());
  }
}
BENCHMARK(BM_MappedReadLine)->Unit(benchmark::kMillisecond);

void BM_IfstreamGetline(benchmark::State& state) {
  // The shared path is in code page 1251 for the kx streams; the standard library gets it turned
  // back to UTF-8, once and outside the timing.
  const std::string os = kx::platform::Cp1251ToUtf8(SampleFile());
  for (auto _ : state) {
    std::ifstream in(os, std::ios::binary);
    std::string line;
    int64_t n = 0;
    while (std::getline(in, line)) n += static_cast<int64_t>(line.size());
    benchmark::DoNotOptimize(n);
    state.SetBytesProcessed(state.bytes_processed() + static_cast<int64_t>(std::filesystem::file_size(os)));
  }
}
BENCHMARK(BM_IfstreamGetline)->Unit(benchmark::kMillisecond);

template <class Stream>
void ReadBlocks(benchmark::State& state, Stream& s) {
  // Allocated and zeroed on each call, so this cost is inside every timed iteration, alike for
  // both stream types.
  auto buf = std::make_unique<char[]>(65536);
  int64_t total = 0, got;
  while ((got = s.Read(buf.get(), 65536)) > 0) total += got;
  benchmark::DoNotOptimize(total);
  state.SetBytesProcessed(state.bytes_processed() + total);
}

void BM_MappedReadBlocks(benchmark::State& state) {
  for (auto _ : state) {
    kx::TReadFileStream s(SampleFile());
    ReadBlocks(state, s);
  }
}
BENCHMARK(BM_MappedReadBlocks)->Unit(benchmark::kMillisecond);

void BM_FileStreamReadBlocks(benchmark::State& state) {
  for (auto _ : state) {
    kx::TFileStream s(SampleFile(), kx::fmOpenRead);
    ReadBlocks(state, s);
  }
}
BENCHMARK(BM_FileStreamReadBlocks)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// Zero-copy: the mapped window is scanned in place.
void BM_MappedWindowScan(benchmark::State& state) {
  for (auto _ : state) {
    kx::TReadFileStream s(SampleFile());
    int64_t lines = 0;
    // The view starts at the stream's position and doesn't advance it: without the seek past its
    // whole length the same bytes would come again. An empty view ends the scan.
    for (std::string_view v = s.WindowView(); !v.empty(); v = s.WindowView()) {
      lines += std::count(v.begin(), v.end(), '\n');
      s.Seek(static_cast<int64_t>(v.size()), kx::soCurrent);
    }
    benchmark::DoNotOptimize(lines);
    state.SetBytesProcessed(state.bytes_processed() + s.GetSize());
  }
}
BENCHMARK(BM_MappedWindowScan)->Unit(benchmark::kMillisecond);

void BM_FileStreamBlockScan(benchmark::State& state) {
  auto buf = std::make_unique<char[]>(65536);
  for (auto _ : state) {
    kx::TFileStream s(SampleFile(), kx::fmOpenRead);
    int64_t lines = 0, got, total = 0;
    while ((got = s.Read(buf.get(), 65536)) > 0) {
      // Counts only the bytes just read, as a short last block leaves older data in the rest of
      // the buffer.
      lines += std::count(buf.get(), buf.get() + got, '\n');
      total += got;
    }
    benchmark::DoNotOptimize(lines);
    state.SetBytesProcessed(state.bytes_processed() + total);
  }
}
BENCHMARK(BM_FileStreamBlockScan)->Unit(benchmark::kMillisecond);

}  // namespace
