#pragma once
// Crash harness for stores: a writer program (tools/) is started, killed (SIGKILL) at a chosen moment,
// and the test then reopens what it wrote and checks that every change the writer reported is there.
//
// Writer protocol: after each change that is complete on disk the writer prints one line "ok <n>" to its
// standard output (flushed), n counting up from 1. The harness takes the highest n read before and after
// the kill: changes up to it must survive; change n + 1 may or may not have (the writer can die between
// finishing it and printing its line).
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/dir.h"
#include "platform/process.h"

namespace kx::testing {

struct TCrashRun {
  int LastReported = 0;  // the highest "ok <n>" seen
  bool Finished = false; // the writer ended by itself before the kill
  int ExitCode = -1;
};

// The path of a tool built beside the test programs: <build>/tools/<name>.
inline std::string ToolPath(const std::string& name) {
  std::string exe = platform::ProgramFilePath();  // <build>/<folder>/<test program>
  for (int up = 0; up < 2; ++up) exe = exe.substr(0, exe.rfind('/'));
  return exe + "/tools/" + name;
}

// Starts the writer, lets it run for `runFor`, kills it and reads every line it printed.
inline TCrashRun RunAndKill(const std::string& program, const std::vector<std::string>& args,
                            std::chrono::microseconds runFor) {
  TCrashRun run;
  platform::ChildProcess child;
  platform::ProcessOptions options;
  options.pipeStdout = true;
  if (!child.Start(program, args, options)) return run;
  std::this_thread::sleep_for(runFor);
  int code = 0;
  if (child.TryWait(code)) {
    run.Finished = true;
    run.ExitCode = code;
  } else {
    child.Kill();
  }
  std::string output;
  char buffer[4096];
  for (int64_t n; (n = child.ReadOutput(buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<size_t>(n));
  for (size_t at = output.find("ok "); at != std::string::npos; at = output.find("ok ", at + 3)) {
    const size_t end = output.find('\n', at);
    if (end == std::string::npos) break;  // a line cut by the kill
    run.LastReported = std::max(run.LastReported, std::atoi(output.c_str() + at + 3));
  }
  return run;
}

}  // namespace kx::testing
