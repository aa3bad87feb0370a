// The single-instance guard inside one process: two guards of one name hold separate lock handles, so
// the second sees the first exactly as another program would.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/kx_exception.h"
#include "platform/process_singleton.h"
#include "platform/tests/runtime_folder.h"
#include "platform/tests/temp_folder.h"

namespace kx::platform {
namespace {

// The guard's runtime folder is a private temporary one for the test.
class RuntimeFolderFixture : public ::testing::Test {
 protected:
  static bool WaitFor(const std::atomic<int>& counter, int value) {
    for (int i = 0; i < 200 && counter.load() < value; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return counter.load() >= value;
  }
  kx::testing::TempFolder tmp_;
  kx::testing::TRuntimeFolder run_{tmp_.Path() / "run"};
  const std::filesystem::path& runtime_ = run_.Path();
};

// The program sets its handler some time after the guard starts listening: requests that came in between
// reach the handler when it is set, and none twice.
TEST_F(RuntimeFolderFixture, RequestsBeforeTheHandlerIsSetReachIt) {
  TProcessSingleton first("early");
  ASSERT_TRUE(first.Holds());
  for (int i = 0; i < 3; ++i) {
    TProcessSingleton later("early");
    EXPECT_TRUE(later.ActivateOtherInstance());
  }
  // The listener has served the three connections by now (with no handler to give them to).
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::atomic<int> early{0};
  first.SetActivationHandler([&] { ++early; });
  EXPECT_TRUE(WaitFor(early, 3));
  std::atomic<int> afterwards{0};
  first.SetActivationHandler([&] { ++afterwards; });
  {
    TProcessSingleton again("early");
    EXPECT_TRUE(again.ActivateOtherInstance());
  }
  EXPECT_TRUE(WaitFor(afterwards, 1));
  EXPECT_EQ(early.load(), 3);
}

TEST_F(RuntimeFolderFixture, SecondGuardOfOneNameActivatesTheFirst) {
  std::atomic<int> activations{0};
  TProcessSingleton first("demo");
  first.SetActivationHandler([&] { ++activations; });
  EXPECT_FALSE(first.ActivateOtherInstance());
  EXPECT_TRUE(first.Holds());
  {
    TProcessSingleton second("demo");
    EXPECT_FALSE(second.Holds());
    EXPECT_TRUE(second.ActivateOtherInstance());
  }
  EXPECT_TRUE(WaitFor(activations, 1));
  // Another name runs beside it; an empty name is no guard at all.
  TProcessSingleton other("other app");
  EXPECT_FALSE(other.ActivateOtherInstance());
  TProcessSingleton none("");
  EXPECT_FALSE(none.ActivateOtherInstance());
  EXPECT_FALSE(none.Holds());
  EXPECT_TRUE(std::filesystem::exists(runtime_ / "psdemo"));
  EXPECT_TRUE(std::filesystem::exists(runtime_ / "psother%20app"));
}

TEST_F(RuntimeFolderFixture, GuardEndedLetsTheNextOneHold) {
  { TProcessSingleton first("demo"); EXPECT_FALSE(first.ActivateOtherInstance()); }
  TProcessSingleton next("demo");
  EXPECT_FALSE(next.ActivateOtherInstance());
  EXPECT_TRUE(next.Holds());
}

TEST_F(RuntimeFolderFixture, NamesNeverLeaveTheRuntimeFolder) {
  TProcessSingleton g("../../escape/x");
  EXPECT_FALSE(g.ActivateOtherInstance());
  EXPECT_TRUE(std::filesystem::exists(runtime_ / "ps..%2F..%2Fescape%2Fx"));
  EXPECT_FALSE(std::filesystem::exists(tmp_.Path() / "escape"));
  // A very long name still gets a socket path the platform takes.
  TProcessSingleton longName(std::string(150, 'n'));
  EXPECT_FALSE(longName.ActivateOtherInstance());
}

TEST_F(RuntimeFolderFixture, OnlyTheActivationMessageActivates) {
  // The message on the wire: 20 bytes, no terminator.
  EXPECT_EQ(kActivationMessage, std::string_view("kestrovane:activate\n"));
  EXPECT_EQ(kActivationMessage.size(), 20u);
  std::atomic<int> activations{0};
  TProcessSingleton first("demo");
  first.SetActivationHandler([&] { ++activations; });
  ASSERT_TRUE(first.Holds());
  auto send = [&](const std::string& bytes) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = (runtime_ / "psdemo.sock").string();
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    ::close(fd);
  };
  send("kestrovane:activate");                    // cut short
  send(std::string(kActivationMessage) + "rm");   // more than the message
  send("GET / HTTP/1.0\r\n\r\n");
  send(std::string(kActivationMessage));
  EXPECT_TRUE(WaitFor(activations, 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(activations.load(), 1);
}

TEST_F(RuntimeFolderFixture, RuntimeFolderOpenToOthersIsRefused) {
  ::chmod(runtime_.c_str(), 0777);
  EXPECT_THROW(TProcessSingleton("demo"), kx::EKxException);
  ::chmod(runtime_.c_str(), 0700);
}

}  // namespace
}  // namespace kx::platform
