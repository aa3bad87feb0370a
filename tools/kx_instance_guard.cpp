// A stand-in program for the single-instance guard's tests: starts the foundation in a working folder
// (whose "config.ini" may set `appname`) and takes the guard as the program does.
//   kx_instance_guard <working folder>
// Prints "running" when it holds the guard and then "activated" for each activation request, until its
// standard input closes (exit code 0). Prints "other" and ends with exit code 3 when another instance of
// the name runs; exit code 1 when the start fails.
// KX_REGISTRY_FORMAT_PAUSE_MS=<n> pauses n ms while the program makes a new "kx.kxr", after the file
// has its size and before its header is written, so that instances started together meet there.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>

#include "foundation/registry_file.h"
#include "foundation/startup.h"
#include "platform/codepage.h"
#include "platform/file_io.h"

namespace {

std::mutex gOutLock;

void Say(const char* line) {
  std::lock_guard lock(gOutLock);
  std::fputs(line, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kx_instance_guard <working folder>\n");
    return 2;
  }
  kx::platform::SetWorkingFolder(kx::platform::Utf8ToCp1251(argv[1]));
  if (const char* pause = std::getenv("KX_REGISTRY_FORMAT_PAUSE_MS"); pause != nullptr && std::atoi(pause) > 0) {
    const int ms = std::atoi(pause);
    kx::SetRegistryFormatHook([ms] { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
  }
  try {
    kx::TStartup startup;
    kx::StartFoundation(startup);
    if (!kx::TakeSingleInstanceGuard()) {
      Say("other");
      return 3;
    }
    // "running" comes first: requests that came before the handler is set are handed to it at once.
    Say("running");
    if (kx::platform::TProcessSingleton* guard = kx::SingleInstanceGuard()) guard->SetActivationHandler([] { Say("activated"); });
    char buf[64];
    while (::read(0, buf, sizeof buf) > 0) {
    }
    kx::ReleaseSingleInstanceGuard();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", kx::platform::Cp1251ToUtf8(e.what()).c_str());
    return 1;
  }
  return 0;
}
