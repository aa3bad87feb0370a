// The open command of a desktop entry: the Exec line split by the desktop-entry rules, the target as one
// argument in place of the first %f/%F/%u/%U (or appended without one), and the entry found in the
// applications folders.
#include "platform/desktop_entry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/tests/temp_folder.h"

namespace kx::platform {
namespace {

using Args = std::vector<std::string>;

TEST(DesktopEntryTest, TheTargetTakesThePlaceOfTheFirstTargetCodeOrIsAppended) {
  // Spaces, quotes, percent, dollar and semicolon mean something to an Exec line or a shell; the
  // target must still arrive as one unchanged argument.
  const std::string target = "/tmp/a b/\"q\" 100% $HOME;rm -x.htm#part3";
  struct Case {
    std::string_view exec;
    Args expected;
  } cases[] = {
      {"firefox %u", {"firefox", target}},
      {"firefox %U", {"firefox", target}},
      {"viewer %f %F", {"viewer", target}},
      {"viewer --file=%f", {"viewer", "--file=" + target}},
      {"\"/opt/my app/run\" --new %u", {"/opt/my app/run", "--new", target}},
      {"sh -c \"echo \\\"\\$x\\\" \\\\\"", {"sh", "-c", "echo \"$x\" \\", target}},
      {"app --ratio=50%%", {"app", "--ratio=50%", target}},
      {"app %i %c %k %u", {"app", target}},
      {"app   \t  %u  ", {"app", target}},
      {"plain-viewer", {"plain-viewer", target}},
      {"", {}},
      {"app \"unclosed %u", {}},
      {"%i", {}},
  };
  // A code inside an argument is replaced in place, a second target code vanishes without leaving
  // an empty argument, and %i, %c and %k add nothing. An unclosed quote, or a line that leaves no
  // program, gives an empty command.
  for (const Case& c : cases) EXPECT_EQ(BuildDesktopCommand(c.exec, target), c.expected) << c.exec;
}

TEST(DesktopEntryTest, TheExecOfTheDesktopEntryGroupIsReadAndTheEntryFoundInTheDataFolders) {
  testing::TempFolder tmp;
  const std::filesystem::path home = tmp.Path() / "home";
  std::filesystem::create_directories(home / "applications");
  // The stream is a temporary, so the file is flushed and closed when this statement ends. The
  // wrong Exec comes first to show that the group matters, and the CR endings must not reach the
  // result.
  std::ofstream(home / "applications" / "view.desktop")
      << "[Desktop Action new]\nExec=wrong %u\n\n[Desktop Entry]\r\nName=View\r\nExec=view --tab %u\r\n";
  const char* previousHome = std::getenv("XDG_DATA_HOME");
  // Copied before setenv, which may invalidate the pointer from getenv. Afterwards the pointer is
  // only tested for null, to tell unset from empty.
  const std::string saved = previousHome ? previousHome : "";
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  const std::string found = FindDesktopEntry("view.desktop");
  EXPECT_EQ(found, (home / "applications" / "view.desktop").string());
  EXPECT_EQ(ReadDesktopExec(found), "view --tab %u");
  EXPECT_EQ(FindDesktopEntry("none.desktop"), "");
  // This path would lead to the existing file, so the empty result shows a refusal, not a failed
  // search.
  EXPECT_EQ(FindDesktopEntry("../applications/view.desktop"), "") << "an id is no path";
  EXPECT_EQ(ReadDesktopExec((home / "missing.desktop").string()), "");
  if (previousHome)
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace kx::platform
