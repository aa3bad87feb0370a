// The helper programs in tools/ answer --help and refuse what they do not understand with a usage line
// and a non-zero exit, before doing anything else.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/tests/temp_folder.h"

namespace kx::testing {
namespace {

std::filesystem::path Tool(const char* name) {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().parent_path() / "tools" / name;
}

std::string ReadOutput(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct ToolCase {
  const char* tool;
  const char* args;  // shell words; no display is set
  int exitCode;
  const char* output;  // expected within standard output and error together
};

TEST(ToolArguments, HelpAnswersAndBadArgumentsAreRefused) {
  const ToolCase cases[] = {
      {"kxjobman", "--help", 0, "usage: kxjobman <request read handle> <reply write handle> <process id>"},
      {"kxjobman", "--bogus", 2, "unknown option \"--bogus\"\nusage: kxjobman"},
      {"kxjobman", "0 1", 2, "too few arguments\nusage: kxjobman"},
      {"kxjobman", "0 1 2 3", 2, "too many arguments\nusage: kxjobman"},
      {"kxjobman", "x 1 5", 2, "request read handle is not the number of an open handle\nusage: kxjobman"},
      {"kxjobman", "0 97 5", 2, "reply write handle is not the number of an open handle\nusage: kxjobman"},
      {"kxjobman", "0 1 0", 2, "process id is not a positive number\nusage: kxjobman"},
      {"kxjobman", "0 1 99999999999", 2, "process id is not a positive number\nusage: kxjobman"},
      {"ui_demo", "--help", 0, "usage: ui_demo [--shot FILE.png]"},
      {"ui_demo", "--bogus", 1, "unknown argument \"--bogus\"\nusage: ui_demo"},
      {"ui_demo", "--shot", 1, "--shot needs one file name\nusage: ui_demo"},
      {"ui_demo", "--shot a.png --shot b.png", 1, "--shot needs one file name\nusage: ui_demo"},
      {"ui_demo", "", 1, "no display"},
      {"kxtestserver", "--help", 0, "usage: kxtestserver [--port N]"},
      {"kxtestserver", "--bogus", 2, "unknown argument \"--bogus\"\nusage: kxtestserver"},
      {"kxtestserver", "--port 70000", 2, "--port needs a number from 0 to 65535\nusage: kxtestserver"},
      {"kxtestserver", "--port", 2, "unknown argument \"--port\"\nusage: kxtestserver"},
      {"kxtestserver", "--mode echo", 2, "unknown mode \"echo\"\nusage: kxtestserver"},
  };
  TempFolder tmp;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.args);
    const auto program = Tool(c.tool);
    if (!std::filesystem::exists(program)) GTEST_SKIP() << c.tool << " is not built: " << program;
    const auto out = tmp.Path() / "out.txt";
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY '" + program.string() + "' " + c.args +
                                " </dev/null >'" + out.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
    EXPECT_NE(ReadOutput(out).find(c.output), std::string::npos) << ReadOutput(out);
  }
}

// Without a display a --shot run draws off screen and says nothing on the terminal.
TEST(ToolArguments, HeadlessShotPrintsNothing) {
  const auto program = Tool("ui_demo");
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "ui_demo is not built: " << program;
  TempFolder tmp;
  const auto out = tmp.Path() / "out.txt";
  const auto shot = tmp.Path() / "shot.png";
  // As in the real-window test, a sanitizer build's leak check is off for the demo (SDL unloads the
  // libraries it opened before the check runs).
  const std::string command = "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" "
                              "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER '" + program.string() +
                              "' --shot '" + shot.string() + "' </dev/null >'" + out.string() + "' 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadOutput(out), "");
  EXPECT_GT(std::filesystem::file_size(shot), 0u);
}

}  // namespace
}  // namespace kx::testing
