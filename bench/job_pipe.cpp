// A job manager's reply of 800,000 and 8,000,000 bytes (near the 8 MiB maximum) through a real pipe:
// a stand-in "kxjobman" (a shell script in a temporary working folder) writes the reply that cancels
// the announced job; the time runs from announcing the job to seeing it cancelled. Every message is
// far larger than the pipe's 64 KiB buffer, so this measures how the reader takes a message that
// arrives in pieces.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "foundation/cells.h"
#include "foundation/job_manager.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "platform/file_io.h"

namespace {

using namespace kx;

void BM_LargeReplyThroughAPipe(benchmark::State& state) {
  const auto folder = std::filesystem::temp_directory_path() / ("kx_bench_jobpipe_" + std::to_string(state.range(0)));
  std::filesystem::create_directories(folder);
  {
    TObjMaker reply;
    reply.SetInt(1, jcJobState);
    reply.WriteValues(2, {"J1", 2, std::string(static_cast<size_t>(state.range(0)), 'x')});
    TCellPtr block(reply.ExtractObject(true));
    std::ofstream(folder / "reply.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(block.get()), GetCellSize(block.get()));
    std::ofstream script(folder / "kxjobman");
    script << "#!/bin/sh\ncat \"" << (folder / "reply.bin").string() << "\"\nexec cat >/dev/null\n";
  }
  std::filesystem::permissions(folder / "kxjobman", std::filesystem::perms::owner_all);
  const std::string previous = platform::WorkingFolder();
  platform::SetWorkingFolder(folder.string());
  for (auto _ : state) {
    TLongJobMan manager;
    TLongJob job(&manager, "J1", "caption", 1, 0, 10);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!job.Cancelled && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (!job.Cancelled) state.SkipWithError("the reply never arrived");
  }
  platform::SetWorkingFolder(previous);
  std::filesystem::remove_all(folder);
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LargeReplyThroughAPipe)->Arg(800'000)->Arg(8'000'000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
