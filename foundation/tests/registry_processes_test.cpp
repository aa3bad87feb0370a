// One registry file between processes: programs started together in one working folder all open
// "kx.kxr" at start, one of them making it, and write their configuration keys into it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "foundation/registry.h"
#include "platform/tests/temp_folder.h"

namespace kx {
namespace {

constexpr int kSharingProcesses = 8;
constexpr int kValuesEach = 120;

std::string SharedValueText(int process, int i) { return std::string(size_t(16 + i % 50), char('a' + process)) + std::to_string(i); }

// A child's work on the shared file; its exit code says what went wrong (0: nothing).
int WorkOnSharedRegistry(int process) {
  try {
    TRegistry store("kx.kxr", "kx.kxr", 0);
    if (!store.Open()) return 10;
    // Every process makes the same key, as the configuration does at start.
    if (store.CreateKey(0, "Config\\Store\\IniFile") < 0) return 11;
    const int32_t own = store.CreateKey(0, "P" + std::to_string(process));
    if (own < 0) return 12;
    for (int i = 0; i < kValuesEach; ++i)
      if (!store.WriteString(own, "v" + std::to_string(i), SharedValueText(process, i))) return 13;
    for (int i = 0; i < kValuesEach; ++i) {
      std::string back;
      if (!store.ReadString(own, "v" + std::to_string(i), back) || back != SharedValueText(process, i)) return 14;
    }
    return 0;
  } catch (...) {
    return 15;
  }
}

std::set<std::string> KeyNames(TRegistry& store, int32_t handle) {
  std::set<std::string> names;
  TRegEnumRecord rec;
  for (bool ok = store.EnumFirst(handle, rec); ok; ok = store.EnumNext(rec)) names.insert(rec.Name);
  return names;
}

// The processes are released together onto a missing file, so that they meet while it is made and while
// it grows (the values need many growth steps); every one finishes, and the file holds all they wrote.
TEST(RegistryBetweenProcesses, ProcessesMakingAndWritingOneFileTogetherLoseNothing) {
  testing::TempFolder tmp;
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  std::vector<pid_t> children;
  for (int p = 0; p < kSharingProcesses; ++p) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(go[1]);
      char none;
      [[maybe_unused]] const ssize_t n = ::read(go[0], &none, 1);  // ends when the parent closes its end
      ::_exit(WorkOnSharedRegistry(p));
    }
    children.push_back(child);
  }
  ::close(go[0]);
  ::close(go[1]);
  for (size_t p = 0; p < children.size(); ++p) {
    int status = 0;
    ::waitpid(children[p], &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << p;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "process " << p;
  }

  TRegistry store("kx.kxr", "kx.kxr", 0);
  ASSERT_TRUE(store.Open()) << store.LastError;
  EXPECT_TRUE(store.LastError.empty()) << store.LastError;
  EXPECT_TRUE(store.Check()) << store.LastError;
  std::set<std::string> expected{"Config"};
  for (int p = 0; p < kSharingProcesses; ++p) expected.insert("P" + std::to_string(p));
  EXPECT_EQ(KeyNames(store, 0), expected) << "one key of each name";
  for (int p = 0; p < kSharingProcesses; ++p) {
    const int32_t own = store.OpenKey(0, "P" + std::to_string(p));
    ASSERT_GT(own, 0);
    for (int i = 0; i < kValuesEach; ++i) {
      std::string back;
      EXPECT_TRUE(store.ReadString(own, "v" + std::to_string(i), back));
      EXPECT_EQ(back, SharedValueText(p, i));
    }
  }
}

}  // namespace
}  // namespace kx
