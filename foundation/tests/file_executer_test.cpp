/*
 * Starts real system programs and judges them by the files they create, their exit codes and their
 * piped output. The first tests go through TFileExecuter, which can wait for the program or leave
 * it running; the later ones drive platform::ChildProcess directly, where pipes, waiting and
 * killing are separate steps. Relative names land in a temporary folder, so each test can look
 * there for traces.
 */
#include "foundation/file_executer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include "foundation/file_services.h"
#include "platform/process.h"
#include "platform/tests/temp_folder.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

TEST(FileExecuter, ParametersReachTheProgramAsTheyAreWithoutAShell) {
  testing::TempFolder tmp;
  TFileExecuter e;
  e.FileName = "touch";
  e.Parameters = {"a; touch b", "$(touch c)", "d e"};
  e.Options = TFileExecuter::feWait;
  // With a shell in between, the semicolon and the substitution would run and create b and c;
  // instead touch receives three literal names.
  EXPECT_EQ(e.Run(), 0);
  EXPECT_TRUE(fs::exists(tmp.Path() / "a; touch b"));
  EXPECT_TRUE(fs::exists(tmp.Path() / "$(touch c)"));
  EXPECT_TRUE(fs::exists(tmp.Path() / "d e"));
  EXPECT_FALSE(fs::exists(tmp.Path() / "b"));
  EXPECT_FALSE(fs::exists(tmp.Path() / "c"));
}

TEST(FileExecuter, WaitsForTheExitCodeAndRunCheckedRaisesOnFailure) {
  testing::TempFolder tmp;
  fs::create_directories(tmp.Path() / "work");
  TFileExecuter e;
  e.FileName = "sh";
  e.WorkDir = "work";
  // The quoted part stays together, so sh gets two parameters: -c and the whole script.
  e.SetParameterText("-c \"touch here; exit 3\"");
  ASSERT_EQ(e.Parameters.size(), 2u);
  e.Options = TFileExecuter::feWait | TFileExecuter::feHidden;
  EXPECT_EQ(e.Run(), 3);
  EXPECT_TRUE(fs::exists(tmp.Path() / "work" / "here"));
  try {
    e.RunChecked();
    ADD_FAILURE();
  } catch (const EKxException& ex) {
    EXPECT_EQ(ex.Message, "Приложение \"sh\" вернуло ошибку 3"_cp);
  }
  // A program that can't be started raises from Run itself, unlike a program that starts and then
  // returns a non-zero code.
  e.FileName = "no-such-program-here";
  EXPECT_THROW(e.Run(), EOSError);
}

TEST(FileExecuter, WithoutWaitReturnsAtOnceAndLeavesNoChildBehind) {
  testing::TempFolder tmp;
  TFileExecuter e;
  e.FileName = "touch";
  e.Parameters = {"started"};
  EXPECT_EQ(e.Run(), 0);
  // The detached child is not ours to wait for.
  int status = 0;
  // With no child left to wait for, waitpid returns -1; a running or uncollected child would give
  // 0 or its pid.
  EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
  // Nothing signals that the program is done, so poll for up to 500 * 10 ms = 5 seconds.
  for (int i = 0; i < 500 && !fs::exists(tmp.Path() / "started"); ++i) usleep(10000);
  EXPECT_TRUE(fs::exists(tmp.Path() / "started"));
}

TEST(FileExecuter, SetParameterTextSplitsOnBlanksAndQuotes) {
  TFileExecuter e;
  // A doubled quote inside quotes yields one literal quote, and quotes in mid-word only protect
  // the blank: x"y z" becomes xy z.
  e.SetParameterText("  one \"two three\" \"say \"\"hi\"\"\" x\"y z\"  ");
  EXPECT_EQ(e.Parameters, (std::vector<std::string>{"one", "two three", "say \"hi\"", "xy z"}));
  // An empty quoted pair still counts as one parameter, an empty one.
  e.SetParameterText("\"\"");
  EXPECT_EQ(e.Parameters, (std::vector<std::string>{""}));
}

TEST(ChildProcess, TwoPipesCarryDataBothWays) {
  platform::ChildProcess child;
  platform::ProcessOptions o;
  o.pipeStdin = o.pipeStdout = true;
  ASSERT_TRUE(child.Start("cat", {}, o));
  const std::string msg(100000, 'q');  // more than a pipe buffer: written while cat reads
  std::string got;
  // The output must be drained while the input is written. Otherwise cat would block on its full
  // output pipe, stop reading, and leave WriteInput blocked too.
  std::thread reader([&] {
    char buf[4096];
    int64_t n;
    while ((n = child.ReadOutput(buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  });
  EXPECT_EQ(child.WriteInput(msg.data(), static_cast<int64_t>(msg.size())), static_cast<int64_t>(msg.size()));
  // cat ends only at end of input, so without this the reader would never see the end of output
  // and join would hang.
  child.CloseInput();
  reader.join();
  EXPECT_EQ(got, msg);
  EXPECT_EQ(child.Wait(), 0);
}

TEST(ChildProcess, WritingToAChildThatClosedItsInputFailsWithoutSigpipe) {
  platform::ChildProcess child;
  platform::ProcessOptions o;
  o.pipeStdin = true;
  ASSERT_TRUE(child.Start("true", {}, o));
  // Waiting first makes sure the read end is closed before the write, so the result doesn't depend
  // on timing.
  EXPECT_EQ(child.Wait(), 0);
  const char b = 'x';
  EXPECT_EQ(child.WriteInput(&b, 1), -1);
  EXPECT_EQ(errno, EPIPE);
  int code = -1;
  // The exit code can still be asked for after Wait has collected it.
  EXPECT_TRUE(child.TryWait(code));
  EXPECT_EQ(code, 0);
}

TEST(ChildProcess, OutputAvailableAndKill) {
  platform::ChildProcess child;
  platform::ProcessOptions o;
  o.pipeStdout = true;
  // exec replaces the shell with sleep, so Kill hits the sleeping process itself and not just its
  // parent shell.
  ASSERT_TRUE(child.Start("sh", {"-c", "printf abc; exec sleep 60"}, o));
  for (int i = 0; i < 500 && child.OutputAvailable() < 3; ++i) usleep(10000);
  EXPECT_EQ(child.OutputAvailable(), 3);
  int code = 0;
  EXPECT_FALSE(child.TryWait(code));
  child.Kill();
  // Death by a signal is reported as 128 plus its number, here 128 + 9 = 137.
  EXPECT_EQ(child.Wait(), 128 + SIGKILL);
  platform::ChildProcess bad;
  // A missing program makes Start itself fail and leaves the reason in errno.
  EXPECT_FALSE(bad.Start("/nonexistent/prog", {}, {}));
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
}  // namespace kx
