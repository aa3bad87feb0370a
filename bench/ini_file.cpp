// Loading ini texts of 15,000 and 150,000 sections (one key each): the ini reader alone, and the
// configuration loader reading the same text from a file. Both should grow linearly with the text.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "foundation/config.h"
#include "foundation/ini_file.h"

namespace {

using namespace kx;

std::string IniText(int sections) {
  std::string text;
  for (int i = 0; i < sections; ++i)
    text += "[Section" + std::to_string(i) + "]\r\nKey=" + std::to_string(i) + "\r\n";
  return text;
}

void BM_IniSetText(benchmark::State& state) {
  const std::string text = IniText(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    TIniFile ini;
    ini.SetText(text);
    if (ini.ReadString("Section7", "key", "") != "7") state.SkipWithError("wrong value");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_IniSetText)->Arg(15'000)->Arg(150'000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ConfigLoadIniFile(benchmark::State& state) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("kx_bench_config_" + std::to_string(state.range(0)) + ".ini");
  std::ofstream(path, std::ios::binary) << IniText(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    TAppConfig config;
    config.AddSource(std::make_unique<TACSourceIniFile>(2, path.string()));
    config.Reload();
    if (config.GetValue("section7\\KEY").Value != "7") state.SkipWithError("wrong value");
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_ConfigLoadIniFile)->Arg(15'000)->Arg(150'000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
