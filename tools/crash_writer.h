#pragma once
// What the writers of the crash tests share (each is started and killed by platform/tests/crash_harness.h):
// the handling of their arguments and failures, the working folder and the lines they print. The writers
// of metadata construction also share their start (tools/constructor_crash_start.h).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <string>

#include "foundation/text.h"
#include "platform/codepage.h"

namespace kx::crash_writer {

// A writer's main: "--help" alone prints the usage to the standard output (0); arguments that do not
// `fit` print it to the standard error (2); otherwise `work` runs and answers the exit code, and an
// exception it raises is printed as "<name>: <message>" in UTF-8 (1).
inline int RunWriter(int argc, char** argv, const char* name, const char* usage, bool fit,
                     const std::function<int()>& work) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(usage, stdout);
    return 0;
  }
  if (!fit) {
    std::fputs(usage, stderr);
    return 2;
  }
  try {
    return work();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", name, ToUtf8(e.what()).c_str());
    return 1;
  }
}

// The folder argument (UTF-8) made the working folder; answers it in Windows-1251.
inline std::string EnterFolder(const char* argument) {
  const std::string folder = platform::Utf8ToCp1251(argument);
  platform::SetWorkingFolder(folder);
  return folder;
}

// Prints one line for the harness (a note, or "ok <n>" for a finished step) and flushes it at once, so a
// kill right after it cannot lose it.
inline void Say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace kx::crash_writer
