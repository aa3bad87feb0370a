// The main window in a real window on a virtual X server with a window manager (controls/tests/
// x_session.h), tried as a user does over several starts of the program in one working folder: full
// screen over the work area without a frame, then with FullScreen false an ordinary window the user
// sizes and moves, which the next start opens exactly there, and maximised over the work area when
// that was stored.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "controls/tests/x_session.h"
#include "foundation/config.h"
#include "foundation/registry.h"
#include "platform/tests/temp_folder.h"
#include "scenario/main_form.h"

namespace kx {
namespace {

std::filesystem::path MainWindowProgram() {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return self.parent_path().parent_path() / "tools" / "kx_main_window";
}

// What one start of the program showed: its last report (key=value lines) and the frame the window
// manager gave the window (_NET_FRAME_EXTENTS: left, right, top, bottom).
struct TMainWindowRun {
  std::map<std::string, std::string> Report;
  std::string Frame;
  std::string Log;
};

std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Starts the program in the folder, waits until its window shows and its report settles, runs the
// xdotool steps ($wid is the window) each followed by the same wait, then closes it (it saves its bounds).
TMainWindowRun RunMainWindow(const std::filesystem::path& folder, const std::vector<std::string>& steps) {
  const std::string dir = folder.string();
  const auto script = folder / "run.sh";
  {
    std::ofstream out(script);
    out << "cd '" << dir << "' || exit 3\nrm -f stop report final frame\n"
        << "'" << MainWindowProgram().string() << "' --until '" << dir << "/stop' --report '" << dir
        << "/report' & pid=$!\n"
        // Settled: the report exists and has not changed for 0.3 s (at most 20 s).
        << "settle() {\n  last=; same=0; n=0\n"
        << "  while [ $same -lt 15 ] && [ $n -lt 1000 ] && kill -0 $pid 2>/dev/null; do\n"
        << "    now=$(cat report 2>/dev/null); if [ -n \"$now\" ] && [ \"$now\" = \"$last\" ]; then same=$((same + 1));"
        << " else same=0; fi\n    last=$now; n=$((n + 1)); sleep 0.02\n  done\n}\n"
        // A run that failed ends its program for certain (the toolkit turns SIGTERM into a quit request the
        // program sees only once it runs its loop), so a late window cannot stand in for the next run's.
        << "stop_now() {\n  touch stop; kill $pid 2>/dev/null; n=0\n"
        << "  while kill -0 $pid 2>/dev/null && [ $n -lt 250 ]; do n=$((n + 1)); sleep 0.02; done\n"
        << "  kill -9 $pid 2>/dev/null; wait $pid\n}\n"
        // The window: at most 90 s by the clock (a loaded machine starts the program and xdotool slowly).
        << "wid=; end=$(($(date +%s) + 90))\nwhile [ -z \"$wid\" ] && [ $(date +%s) -lt $end ] && kill -0 $pid 2>/dev/null; do\n"
        << "  wid=$(xdotool search --onlyvisible --name '^Kestrovane$' 2>/dev/null | head -1); sleep 0.02\n"
        << "done\n[ -n \"$wid\" ] || { echo 'no window'; stop_now; exit 2; }\nsettle\n";
    for (const auto& s : steps) out << "xdotool " << s << "\nsettle\n";
    out << "xprop -id $wid _NET_FRAME_EXTENTS > frame\ncp report final\ntouch stop\nwait $pid\n";
  }
  TMainWindowRun run;
  const int rc = std::system(("sh '" + script.string() + "' > '" + dir + "/log' 2>&1").c_str());
  run.Log = ReadText(folder / "log");
  EXPECT_EQ(rc, 0) << run.Log;
  std::istringstream report(ReadText(folder / "final"));
  for (std::string line; std::getline(report, line);)
    if (auto eq = line.find('='); eq != std::string::npos) run.Report[line.substr(0, eq)] = line.substr(eq + 1);
  const std::string frame = ReadText(folder / "frame");
  if (auto eq = frame.find("= "); eq != std::string::npos) run.Frame = frame.substr(eq + 2, frame.find('\n') - eq - 2);
  return run;
}

TEST(MainWindowRealWindow, FullScreenThenRememberedBoundsThenMaximisedOverRestarts) {
  KX_NEED_X_SESSION();
  testing::TempFolder tmp;

  // No FullScreen key: the work area, without a frame.
  TMainWindowRun full = RunMainWindow(tmp.Path(), {});
  EXPECT_EQ(full.Report["fullscreen"], "1") << full.Log;
  EXPECT_EQ(full.Report["bounds"], full.Report["workarea"]);
  EXPECT_EQ(full.Frame, "0, 0, 0, 0");

  // An ordinary window: the user makes it smaller and moves it.
  std::ofstream(tmp.Path() / "config.ini", std::ios::binary) << "[common]\r\nFullScreen=false\r\n";
  TMainWindowRun moved = RunMainWindow(tmp.Path(), {"windowsize $wid 600 400", "windowmove $wid 150 100"});
  EXPECT_EQ(moved.Report["fullscreen"], "0") << moved.Log;
  EXPECT_NE(moved.Frame, "0, 0, 0, 0");  // the window manager's frame
  const std::string left = moved.Report["bounds"];
  EXPECT_NE(left.find(",600,400"), std::string::npos) << left;

  // Each restart opens it where the user left it (twice: the place must not creep by the frame).
  for (int restart = 1; restart <= 2; ++restart) {
    TMainWindowRun again = RunMainWindow(tmp.Path(), {});
    EXPECT_EQ(again.Report["bounds"], left) << restart << "\n" << again.Log;
    EXPECT_EQ(again.Report["maximized"], "0");
  }

  // Stored maximised: it opens over the work area, and closing keeps the remembered bounds.
  ASSERT_TRUE(OpenRegistryStore("kx.kxr", 0));
  TConfigStore{std::string(kMainFormStore)}.WriteValue(kMainFormMaximizedKey, MakeBoolCell(-1));
  CloseRegistryStore();
  TMainWindowRun maximised = RunMainWindow(tmp.Path(), {});
  EXPECT_EQ(maximised.Report["maximized"], "1") << maximised.Log;
  EXPECT_EQ(maximised.Report["bounds"], maximised.Report["workarea"]);
  ASSERT_TRUE(OpenRegistryStore("kx.kxr", 0));
  TConfigStore store{std::string(kMainFormStore)};
  EXPECT_TRUE(ReadBoolCell(store.ReadValue(kMainFormMaximizedKey), false));
  const TRect stored = ReadRectCell(store.ReadValue(kMainFormBoundsKey));
  EXPECT_EQ(std::to_string(stored.Left) + "," + std::to_string(stored.Top) + "," + std::to_string(stored.Width()) + "," +
                std::to_string(stored.Height()),
            left);
  CloseRegistryStore();
}

}  // namespace
}  // namespace kx
