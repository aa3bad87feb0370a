// Whole-file writes: a writer stopped and killed between any two of its steps leaves the old file or
// the new one whole.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/file_io.h"
#include "platform/tests/temp_folder.h"

namespace kx::testing {
namespace {

using platform::TWholeFileStep;

std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TWholeFileStep gStopAt;

void StopHere(TWholeFileStep step) {
  if (step == gStopAt) raise(SIGSTOP);
}

TEST(WholeFile, WriterKilledBetweenStepsLeavesOldOrNewWhole) {
  TempFolder tmp;
  const auto target = tmp.Path() / "data.bin";
  const std::string oldBytes(100000, 'o');
  const std::string newBytes = std::string(150000, 'n') + "end";
  struct Case {
    TWholeFileStep step;
    bool newExpected;
  } cases[] = {
      {TWholeFileStep::TempCreated, false},
      {TWholeFileStep::DataWritten, false},
      {TWholeFileStep::DataFlushed, false},
      {TWholeFileStep::Renamed, true},
      {TWholeFileStep::FolderFlushed, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.step));
    ASSERT_EQ(platform::WriteWholeFileAtomic(target.string(), oldBytes), 0);
    gStopAt = c.step;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      platform::SetWholeFileStepHook(StopHere);
      _exit(platform::WriteWholeFileAtomic(target.string(), newBytes) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(status)) << "the writer should stop at its step";
    // While the writer stands still, and after it is killed there, the file is one of the two.
    EXPECT_EQ(ReadAll(target), c.newExpected ? newBytes : oldBytes);
    kill(pid, SIGKILL);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ReadAll(target), c.newExpected ? newBytes : oldBytes);
    // What a killed writer leaves besides is only its own temporary file, never under the target's name.
    for (const auto& e : std::filesystem::directory_iterator(tmp.Path())) {
      if (e.path() == target) continue;
      EXPECT_EQ(e.path().filename().string().rfind(".data.bin.~tmp", 0), 0u) << e.path();
      std::filesystem::remove(e.path());
    }
  }
}

TEST(WholeFile, ReplacesKeepsModeAndFailsCleanly) {
  TempFolder tmp;
  const auto target = tmp.Path() / "conf.ini";
  ASSERT_EQ(platform::WriteWholeFileAtomic(target.string(), "first"), 0);
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  ASSERT_EQ(platform::WriteWholeFileAtomic(target.string(), "second"), 0);
  EXPECT_EQ(ReadAll(target), "second");
  struct stat st{};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(platform::WriteWholeFileAtomic(target.string(), ""), 0);
  EXPECT_EQ(ReadAll(target), "");

  // A folder that does not exist: an error, and nothing is left anywhere.
  EXPECT_EQ(platform::WriteWholeFileAtomic((tmp.Path() / "none" / "x.txt").string(), "x"), ENOENT);
  // A target that is a folder: the rename fails, the folder stays, no temporary file is left.
  std::filesystem::create_directory(tmp.Path() / "dir");
  EXPECT_NE(platform::WriteWholeFileAtomic((tmp.Path() / "dir").string(), "x"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(tmp.Path() / "dir"));
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(tmp.Path())) ++entries;
  EXPECT_EQ(entries, 2);  // conf.ini and dir
}

}  // namespace
}  // namespace kx::testing
