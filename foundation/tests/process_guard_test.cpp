// The single-instance guard between real processes: kx_instance_guard starts the foundation in a
// working folder and takes the guard as the program does.
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/tests/crash_harness.h"
#include "platform/tests/runtime_folder.h"
#include "platform/tests/temp_folder.h"

namespace kx {
namespace {

class TGuardProcess {
 public:
  bool Start(const std::string& program, const std::string& folder) {
    platform::ProcessOptions o;
    o.pipeStdin = true;
    o.pipeStdout = true;
    return child_.Start(program, {folder}, o);
  }
  // The next line of output, empty when none came within the time or the output ended. The time is
  // generous: eight instances start at once on a loaded machine (and under the sanitizers).
  std::string ReadLine(int timeoutMs = 30000) {
    for (;;) {
      if (const size_t eol = pending_.find('\n'); eol != std::string::npos) {
        std::string line = pending_.substr(0, eol);
        pending_.erase(0, eol + 1);
        return line;
      }
      pollfd p{child_.OutputEnd(), POLLIN, 0};
      if (::poll(&p, 1, timeoutMs) <= 0) return {};
      char buf[256];
      const int64_t n = child_.ReadOutput(buf, sizeof buf);
      if (n <= 0) return {};
      pending_.append(buf, size_t(n));
    }
  }
  // Closes its input, which ends a running instance; its exit code.
  int Finish() {
    child_.CloseInput();
    return child_.Wait();
  }
  void Kill() { child_.Kill(); }

 private:
  platform::ChildProcess child_;
  std::string pending_;
};

class ProcessGuard : public ::testing::Test {
 public:
  void SetUp() override {
    program_ = testing::ToolPath("kx_instance_guard");
    if (!std::filesystem::exists(program_)) GTEST_SKIP() << "kx_instance_guard is not built";
  }
  // A working folder whose configuration names the application (no config.ini: the default name).
  std::string Folder(const std::string& name, const char* appname) {
    const auto dir = tmp_.Path() / name;
    std::filesystem::create_directory(dir);
    if (appname != nullptr) std::ofstream(dir / "config.ini") << "[common]\r\nappname=" << appname << "\r\n";
    return dir.string();
  }

  std::string program_;

 protected:
  kx::testing::TempFolder tmp_;
  kx::testing::TRuntimeFolder run_{tmp_.Path() / "run"};  // the children inherit it
  const std::filesystem::path& runtime_ = run_.Path();
};

TEST_F(ProcessGuard, SecondInstanceEndsAndTheFirstIsActivated) {
  const std::string a = Folder("a", "shop"), b = Folder("b", "shop");
  TGuardProcess first, second;
  ASSERT_TRUE(first.Start(program_, a));
  ASSERT_EQ(first.ReadLine(), "running");
  ASSERT_TRUE(second.Start(program_, b));
  EXPECT_EQ(second.ReadLine(), "other");
  EXPECT_EQ(second.Finish(), 3);
  EXPECT_EQ(first.ReadLine(), "activated");
  EXPECT_EQ(first.Finish(), 0);
}

TEST_F(ProcessGuard, DifferentNamesRunSideBySideAndAnEmptyNameHasNoGuard) {
  TGuardProcess shop, store, noGuard1, noGuard2, byDefault;
  ASSERT_TRUE(shop.Start(program_, Folder("a", "shop")));
  ASSERT_TRUE(store.Start(program_, Folder("b", "store")));
  ASSERT_TRUE(noGuard1.Start(program_, Folder("c", "")));
  ASSERT_TRUE(noGuard2.Start(program_, Folder("d", "")));
  ASSERT_TRUE(byDefault.Start(program_, Folder("e", nullptr)));
  for (TGuardProcess* p : {&shop, &store, &noGuard1, &noGuard2, &byDefault}) EXPECT_EQ(p->ReadLine(), "running");
  EXPECT_TRUE(std::filesystem::exists(runtime_ / "pskestrovane"));  // the default name
  for (TGuardProcess* p : {&shop, &store, &noGuard1, &noGuard2, &byDefault}) EXPECT_EQ(p->Finish(), 0);
}

TEST_F(ProcessGuard, KilledInstanceDoesNotBlockTheNext) {
  const std::string a = Folder("a", "shop");
  TGuardProcess first;
  ASSERT_TRUE(first.Start(program_, a));
  ASSERT_EQ(first.ReadLine(), "running");
  first.Kill();  // leaves its lock file and socket behind
  TGuardProcess next;
  ASSERT_TRUE(next.Start(program_, a));
  EXPECT_EQ(next.ReadLine(), "running");
  TGuardProcess third;
  ASSERT_TRUE(third.Start(program_, a));
  EXPECT_EQ(third.ReadLine(), "other");
  EXPECT_EQ(third.Finish(), 3);
  EXPECT_EQ(next.ReadLine(), "activated");
  EXPECT_EQ(next.Finish(), 0);
}

// Instances started at the same moment in one working folder: exactly one runs, every other one hands
// over to it and ends; none fails its start. Each round is a fresh folder, so the instances also meet
// while the first of them makes the folder's registry file, which the others must wait for; `formatPause`
// (ms) holds the maker there, as a loaded machine may.
void CrowdRounds(ProcessGuard& fixture, const std::string& program, int instances, int rounds) {
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    const std::string folder = fixture.Folder("r" + std::to_string(round), "crowd");
    std::vector<std::unique_ptr<TGuardProcess>> all;
    for (int i = 0; i < instances; ++i) {
      all.push_back(std::make_unique<TGuardProcess>());
      ASSERT_TRUE(all.back()->Start(program, folder));
    }
    int running = 0, others = 0;
    TGuardProcess* winner = nullptr;
    for (auto& p : all) {
      const std::string line = p->ReadLine();
      if (line == "running") {
        ++running;
        winner = p.get();
      } else if (line == "other") {
        ++others;
      }
    }
    EXPECT_EQ(running, 1);
    EXPECT_EQ(others, instances - 1);
    for (auto& p : all) {
      if (p.get() != winner) {
        EXPECT_EQ(p->Finish(), 3) << "an instance that failed its start ends with 1";
      }
    }
    if (winner != nullptr) {
      // Every one that ended asked the winner to come to the front.
      for (int i = 0; i < others; ++i) EXPECT_EQ(winner->ReadLine(), "activated");
      EXPECT_EQ(winner->Finish(), 0);
    }
  }
}

TEST_F(ProcessGuard, InstancesStartedTogetherLeaveExactlyOneRunning) { CrowdRounds(*this, program_, 12, 3); }

TEST_F(ProcessGuard, InstancesStartedWhileTheFirstMakesTheRegistryWaitForIt) {
  struct TPauseForChildren {  // the children inherit it
    TPauseForChildren() { ::setenv("KX_REGISTRY_FORMAT_PAUSE_MS", "400", 1); }
    ~TPauseForChildren() { ::unsetenv("KX_REGISTRY_FORMAT_PAUSE_MS"); }
  } pause;
  CrowdRounds(*this, program_, 8, 2);
}

}  // namespace
}  // namespace kx
