#pragma once
// The test peer in a second process: tools/kxtestserver started as a child. Its standard input is a
// pipe held here (it ends when the test process goes, whatever happens to the test) and its standard
// output gives its address on the first line ("listening on 127.0.0.1:PORT"). Stop asks it to end with
// SIGTERM and answers its exit code: 0 means it closed its connections and joined its threads.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/dir.h"
#include "platform/process.h"

namespace kx::test {

// The path of a program of tools/ built beside the test and benchmark programs.
inline std::string TestToolPath(const std::string& name) {
  std::string exe = platform::ProgramFilePath();  // <build>/<folder>/<program>
  for (int up = 0; up < 2; ++up) exe = exe.substr(0, exe.rfind('/'));
  return exe + "/tools/" + name;
}

class TTestServer {
 public:
  // extra: further arguments of the peer (the SrvApp options).
  explicit TTestServer(const std::string& mode = "endpoints", const std::vector<std::string>& extra = {}) {
    platform::ProcessOptions options;
    options.pipeStdin = true;
    options.pipeStdout = true;
    std::vector<std::string> arguments{"--mode", mode, "--end-with-input"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    if (!child_.Start(TestToolPath("kxtestserver"), arguments, options)) return;
    running_ = true;
    std::string line;
    char c;
    while (line.size() < 64 && child_.ReadOutput(&c, 1) == 1 && c != '\n') line += c;
    // "listening on 127.0.0.1:PORT"
    const size_t colon = line.rfind(':');
    if (line.starts_with("listening on ") && colon != std::string::npos)
      port_ = static_cast<uint16_t>(std::strtoul(line.c_str() + colon + 1, nullptr, 10));
  }
  ~TTestServer() {
    if (running_) Stop();
  }
  TTestServer(const TTestServer&) = delete;
  TTestServer& operator=(const TTestServer&) = delete;

  // True when it runs and told its port.
  bool Started() const { return running_ && port_ != 0; }
  // Neither stopped nor killed yet.
  bool Running() const { return running_; }
  uint16_t Port() const { return port_; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

  // Asks it to end (SIGTERM) and waits: its exit code.
  int Stop() {
    if (!running_) return -1;
    running_ = false;
    child_.RequestEnd();
    return child_.Wait();
  }
  // Ends it at once, as a crash would.
  void Kill() {
    if (!running_) return;
    running_ = false;
    child_.Kill();
  }

 private:
  platform::ChildProcess child_;
  bool running_ = false;
  uint16_t port_ = 0;
};

// A folder with the application `kxtestserver --init` builds, named by `prefix` and a random number under
// KX_TEST_TMP (else the temporary folder); empty when the application could not be built.
inline std::string BuildTestApplication(const std::string& prefix) {
  std::random_device random;
  const char* base = std::getenv("KX_TEST_TMP");
  const std::filesystem::path folder =
      std::filesystem::path(base ? base : std::filesystem::temp_directory_path()) / (prefix + std::to_string(random()));
  TTestServer builder("endpoints", {"--dir", folder.string(), "--init"});
  if (!builder.Started() || builder.Stop() != 0) return {};
  return folder.string();
}

}  // namespace kx::test
