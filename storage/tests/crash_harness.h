#pragma once
// Crash-test harness for store writers: starts a writer program that prints one number per line once
// the write behind it is durable, reads a random number of lines, kills the program (SIGKILL) and
// hands back the numbers it reported. Repeated by the caller, with a check of the reopened store after
// every kill.
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/process.h"

namespace kx::testing {

// A program built into build/tools, found beside the test program's folder; empty when missing.
inline std::string ToolProgram(const std::string& name) {
  const auto p = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "tools" / name;
  return std::filesystem::exists(p) ? p.string() : std::string();
}

struct TKillRound {
  std::vector<uint32_t> reported;  // numbers the writer printed before the kill
  bool ended = false;              // the writer ended on its own before the kill
};

// Runs the writer, reads lines until `linesBeforeKill` numbers came (or the output ended), then kills.
inline TKillRound RunAndKill(const std::string& program, const std::vector<std::string>& args,
                             uint32_t linesBeforeKill) {
  TKillRound r;
  platform::ChildProcess child;
  platform::ProcessOptions o;
  o.pipeStdout = true;
  if (!child.Start(program, args, o)) return r;
  std::string pending;
  char buf[256];
  while (r.reported.size() < linesBeforeKill) {
    const int64_t n = child.ReadOutput(buf, sizeof buf);
    if (n <= 0) {
      r.ended = true;
      break;
    }
    pending.append(buf, size_t(n));
    size_t eol;
    while ((eol = pending.find('\n')) != std::string::npos) {
      r.reported.push_back(uint32_t(std::stoul(pending.substr(0, eol))));
      pending.erase(0, eol + 1);
    }
  }
  child.Kill();
  return r;
}

}  // namespace kx::testing
