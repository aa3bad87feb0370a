#pragma once
// Crash harness for stores: a writer program (tools/) is started, killed (SIGKILL) at a chosen moment,
// and the test then reopens what it wrote and checks that every change the writer reported is there.
// Every store's crash test uses it.
//
// Writer protocol: after each change that is complete on disk the writer prints one line "ok <n>" to its
// standard output (flushed). The harness collects every n it read before and after the kill: changes up
// to the highest must survive; the change after it may or may not have (the writer can die between
// finishing it and printing its line).
//
// Any other line is a note (say, the phase the writer enters) and is kept in Notes. The kill comes
// after a time (KillAfterTime), once a number of changes were reported (KillAfterLines), or as soon as
// the lines read so far satisfy a test's condition (KillWhen, e.g. the third note "in archive"); in each
// the writer may end by itself first.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/dir.h"
#include "platform/process.h"

namespace kx::testing {

struct TCrashRun {
  std::vector<uint32_t> Reported;  // every "ok <n>" read, in order
  std::vector<std::string> Notes;  // every other line, in order
  uint32_t LastReported = 0;       // the highest of them
  bool Started = false;
  bool Finished = false;           // the writer ended by itself before the kill
  int ExitCode = -1;
};

// The path of a tool built beside the test programs: <build>/tools/<name>.
inline std::string ToolPath(const std::string& name) {
  std::string exe = platform::ProgramFilePath();  // <build>/<folder>/<test program>
  for (int up = 0; up < 2; ++up) exe = exe.substr(0, exe.rfind('/'));
  return exe + "/tools/" + name;
}

// The rounds a crash test runs: KX_CRASH_ROUNDS when set (a long run sets more), else `usual`.
inline int CrashRounds(int usual) {
  const char* text = std::getenv("KX_CRASH_ROUNDS");
  return text ? std::atoi(text) : usual;
}

namespace crash_detail {

// Takes every whole "ok <n>" line out of `pending`; a line cut by the kill stays behind.
inline void TakeLines(std::string& pending, TCrashRun& run) {
  size_t eol;
  while ((eol = pending.find('\n')) != std::string::npos) {
    if (pending.compare(0, 3, "ok ") == 0) {
      const uint32_t n = uint32_t(std::strtoul(pending.c_str() + 3, nullptr, 10));
      run.Reported.push_back(n);
      run.LastReported = std::max(run.LastReported, n);
    } else {
      run.Notes.push_back(pending.substr(0, eol));
    }
    pending.erase(0, eol + 1);
  }
}

inline void ReadRest(platform::ChildProcess& child, std::string& pending, TCrashRun& run) {
  char buffer[4096];
  for (int64_t n; (n = child.ReadOutput(buffer, sizeof buffer)) > 0;) pending.append(buffer, size_t(n));
  TakeLines(pending, run);
}

inline bool Start(platform::ChildProcess& child, const std::string& program, const std::vector<std::string>& args) {
  platform::ProcessOptions options;
  options.pipeStdout = true;
  return child.Start(program, args, options);
}

}  // namespace crash_detail

// Starts the writer, lets it run for `runFor`, kills it and reads every line it printed.
inline TCrashRun KillAfterTime(const std::string& program, const std::vector<std::string>& args,
                               std::chrono::microseconds runFor) {
  TCrashRun run;
  platform::ChildProcess child;
  if (!(run.Started = crash_detail::Start(child, program, args))) return run;
  std::this_thread::sleep_for(runFor);
  int code = 0;
  if (child.TryWait(code)) {
    run.Finished = true;
    run.ExitCode = code;
  } else {
    child.Kill();
  }
  std::string pending;
  crash_detail::ReadRest(child, pending, run);
  return run;
}

// Starts the writer, reads its lines until `done` holds for what was read (or its output ended: it
// finished), then kills it and takes whatever else it printed.
inline TCrashRun KillWhen(const std::string& program, const std::vector<std::string>& args,
                          const std::function<bool(const TCrashRun&)>& done) {
  TCrashRun run;
  platform::ChildProcess child;
  if (!(run.Started = crash_detail::Start(child, program, args))) return run;
  std::string pending;
  char buffer[256];
  while (!done(run)) {
    const int64_t n = child.ReadOutput(buffer, sizeof buffer);
    if (n <= 0) {
      run.Finished = true;
      break;
    }
    pending.append(buffer, size_t(n));
    crash_detail::TakeLines(pending, run);
  }
  if (run.Finished)
    run.ExitCode = child.Wait();
  else
    child.Kill();
  crash_detail::ReadRest(child, pending, run);
  return run;
}

inline TCrashRun KillAfterLines(const std::string& program, const std::vector<std::string>& args, uint32_t lines) {
  return KillWhen(program, args, [lines](const TCrashRun& r) { return r.Reported.size() >= lines; });
}

}  // namespace kx::testing
