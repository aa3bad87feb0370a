#pragma once
// Drives a gallery page in a real window on the shared virtual X server (x_session.h): xdotool steps
// typed and clicked as a user would, snapshots of the window (its popups included) with a description
// of the focused control's state (tools/gallery_driven.h), and the headless reference of a page.
//
// After the window shows, and after every step, the driver waits until the program has handled what it
// was sent: a round trip to the X server (so the step's events are queued for the program), then until
// the program sleeps and has used no CPU for 0.1 s (at most 5 s). A step whose effect comes later (a
// hint after its pause, a notice that passes, a long loop, a window the window manager moves) is
// followed by a wait for what it shows: a pixel's colour or a state line, answered by the program once
// it has handled everything and the condition holds, at most 30 s. A snapshot is taken by the program
// itself once it has been idle a moment. A loaded machine so only makes a run longer, never a shot early.
//
// A "click" step is sent while the program is held (SIGSTOP, then SIGCONT once the X server has queued
// it): the program reads the press and the release in one go, as a quick click on an idle machine,
// never a press that a busy machine stretched past a repeat delay.
//
// Two clicks on one spot within the double-click time are a double click, as for a user: a step that
// means a second single click lands a few pixels aside (a drive is quick).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "controls/tests/x_session.h"
#include "platform/tests/temp_folder.h"
#include "platform/ui/graphics.h"

namespace kx::testing {

using platform::TBitmap;

inline std::filesystem::path GalleryProgram() {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return self.parent_path().parent_path() / "tools" / "kx_gallery";
}

// The index of a gallery page by name (-1 when there is none); another gallery program may be named.
inline int GalleryPageIndex(const std::string& name, const std::filesystem::path& program = GalleryProgram()) {
  TempFolder tmp;
  const auto list = tmp.Path() / "pages.txt";
  if (std::system(("'" + program.string() + "' --list > '" + list.string() + "'").c_str()) != 0) return -1;
  std::ifstream in(list);
  int i = 0;
  for (std::string line; std::getline(in, line); ++i)
    if (line == name) return i;
  return -1;
}

// One snapshot: the window's picture and the state lines ("key=value") of that moment.
struct TSnapshot {
  TBitmap image;
  std::map<std::string, std::string> state;
  std::string State(const std::string& key) const {
    auto it = state.find(key);
    return it == state.end() ? std::string() : it->second;
  }
};

// Steps of a drive: an xdotool command ("key ctrl+Cyrillic_es", "mousemove --window $wid 10 20",
// "click 1"; $wid is the page's window; "windowmove" returns once the window has moved), "snap" (a
// snapshot), "wait " and a condition of tools/gallery_driven.h ("wait pixel 16 207 00FF00",
// "wait state popup1!="), or "sh:" and a shell command (for example
// "sh:printf 'текст' | xclip -selection clipboard"). A wait that runs out fails the test.
class TDrive {
 public:
  // The page of kx_gallery, or of another gallery program with the same driven mode.
  explicit TDrive(std::string page, std::filesystem::path program = GalleryProgram())
      : page_(std::move(page)), program_(std::move(program)) {}
  TDrive& Step(const std::string& s) {
    steps_.push_back(s);
    return *this;
  }
  TDrive& Steps(std::initializer_list<std::string> list) {
    for (const auto& s : list) steps_.push_back(s);
    return *this;
  }
  TDrive& Snap() { return Step("snap"); }
  // A folder of the drive's own, for files its shell steps write.
  const std::filesystem::path& Folder() const { return tmp_.Path(); }

  // Runs the page with the steps; the snapshots in order (an empty image where one failed). Failures
  // of the run are reported as test failures.
  std::vector<TSnapshot> Run() {
    std::vector<TSnapshot> shots;
    TXSession* x = TXSession::Get();
    if (!x) {
      ADD_FAILURE() << "no virtual X server: " << TXSession::Why();
      return shots;
    }
    const int index = GalleryPageIndex(page_, program_);
    EXPECT_GE(index, 0) << page_;
    const auto dir = tmp_.Path() / "snaps", flag = tmp_.Path() / "done";
    std::filesystem::create_directories(dir);
    const auto script = tmp_.Path() / "drive.sh", log = tmp_.Path() / "drive.log";
    int snaps = 0, waits = 0;
    {
      std::ofstream out(script);
      // Keys and buttons an earlier drive left down on the shared server are let go first.
      out << "xdotool keyup Shift_L Shift_R Control_L Control_R Alt_L Alt_R mouseup 1 mouseup 2 mouseup 3 "
             ">/dev/null 2>&1\n";
      out << "'" << program_.string() << "' --window --page " << index << " --until '" << flag.string()
          << "' --snaps '" << dir.string() << "' & pid=$!\n"
          << "settle() {\n"
          << "  xdotool getmouselocation >/dev/null 2>&1; last=; n=0\n"
          << "  while [ $n -lt 50 ]; do\n"
          << "    read -r st < /proc/$pid/stat 2>/dev/null || return 0\n"
          << "    set -- ${st##*) }\n"  // after the name: $1 the state, $12 and $13 the user and system time
          << "    now=\"$1 $(($12 + $13))\"\n"
          << "    [ \"$1\" = Z ] && return 0\n"
          << "    [ \"$1\" = S ] && [ \"$now\" = \"$last\" ] && return 0\n"
          << "    last=$now; n=$((n + 1)); sleep 0.1\n"
          << "  done\n"
          << "}\n"
          // A wait's condition is written beforehand and moved into place whole; at most 30 s.
          << "waitfor() {\n"
          << "  mv '" << tmp_.Path().string() << "'/condition-$1 '" << dir.string() << "'/wait-$1; n=0\n"
          << "  while [ -e '" << dir.string() << "'/wait-$1 ] && kill -0 $pid 2>/dev/null; do\n"
          << "    n=$((n + 1)); sleep 0.02\n"
          << "    if [ $n -gt 1500 ]; then\n"
          << "      echo \"waited 30 s in vain for: $(cat '" << dir.string() << "'/wait-$1)\"; failed=1\n"
          << "      rm -f '" << dir.string() << "'/wait-$1; return\n"
          << "    fi\n"
          << "  done\n"
          << "}\n"
          // A window the window manager moves: until its place on the screen has changed (at most 5 s).
          << "place() { xdotool getwindowgeometry $wid 2>/dev/null | grep Position; }\n"
          << "moved() {\n"
          << "  n=0; while [ \"$(place)\" = \"$1\" ] && [ $n -lt 250 ]; do n=$((n + 1)); sleep 0.02; done\n"
          << "}\n"
          << "snap() {\n"
          << "  touch '" << dir.string() << "'/take-$1\n"
          << "  while [ -e '" << dir.string() << "'/take-$1 ] && kill -0 $pid 2>/dev/null; do sleep 0.02; done\n"
          << "}\n"
          // The window is there once it is mapped; it is ready once the window manager made it active.
          << "wid=\n"
          << "while [ -z \"$wid\" ] && kill -0 $pid 2>/dev/null; do\n"
          << "  wid=$(xdotool search --onlyvisible --name '^" << page_ << "$' 2>/dev/null | head -1); sleep 0.02\n"
          << "done\n"
          << "[ -n \"$wid\" ] || exit 2\n"
          << "xdotool windowactivate --sync $wid >/dev/null 2>&1; settle\n";
      for (const auto& s : steps_) {
        if (s == "snap") {
          out << "snap " << ++snaps << "\n";
        } else if (s.rfind("wait ", 0) == 0) {
          std::ofstream(tmp_.Path() / ("condition-" + std::to_string(++waits))) << s.substr(5) << "\n";
          out << "waitfor " << waits << "\n";
        } else if (s.rfind("sh:", 0) == 0) {
          out << s.substr(3) << "\nsettle\n";
        } else if (s.rfind("click ", 0) == 0) {
          // A click reaches the program whole: held meanwhile, it reads the press and the release together,
          // so a loaded machine cannot stretch the press into a held button (which repeats).
          out << "kill -STOP $pid\nxdotool " << s << "\nxdotool getmouselocation >/dev/null 2>&1\n"
              << "kill -CONT $pid\nsettle\n";
        } else if (s.rfind("windowmove ", 0) == 0) {
          out << "before=$(place)\nxdotool " << s << "\nmoved \"$before\"\nsettle\n";
        } else {
          out << "xdotool " << s << "\nsettle\n";
        }
      }
      out << "touch '" << flag.string() << "'\nwait $pid\nrc=$?\n[ -z \"$failed\" ] || exit 7\nexit $rc\n";
    }
    const std::string cmd = "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" sh '" + script.string() +
                            "' > '" + log.string() + "' 2>&1";
    const int rc = std::system(cmd.c_str());
    if (rc != 0) {
      // The folder goes with the test: the run's log goes into the failure message.
      std::ifstream in(log);
      std::stringstream text;
      text << in.rdbuf();
      ADD_FAILURE() << "the driven run of " << page_ << " ended with " << rc << "; its log:\n" << text.str();
    }
    for (int i = 1; i <= snaps; ++i) {
      TSnapshot s;
      const auto png = dir / ("shot-" + std::to_string(i) + ".png");
      if (std::filesystem::exists(png)) s.image.LoadFromFile(png.string());
      else ADD_FAILURE() << "snapshot " << i << " of " << page_ << " is missing; see " << log;
      std::ifstream in(dir / ("state-" + std::to_string(i) + ".txt"));
      for (std::string line; std::getline(in, line);)
        if (auto eq = line.find('='); eq != std::string::npos) s.state[line.substr(0, eq)] = line.substr(eq + 1);
      shots.push_back(std::move(s));
    }
    return shots;
  }

 private:
  std::string page_;
  std::filesystem::path program_;
  std::vector<std::string> steps_;
  TempFolder tmp_;
};

// The gallery's pages written headless into a folder (once per test program), for references that
// follow the code rather than a stored file.
inline const std::filesystem::path& HeadlessPages() {
  static TempFolder* folder = nullptr;
  if (!folder) {
    folder = new TempFolder;  // kept for the program's life
    const std::string cmd = "'" + GalleryProgram().string() + "' '" + folder->Path().string() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
  return folder->Path();
}

// Pixels that differ between two pictures inside a rectangle (all of it when the sizes differ).
inline int DifferentPixels(const TBitmap& a, const TBitmap& b, const TRect& r) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return r.Width() * r.Height() + 1;
  int n = 0;
  for (int y = r.Top; y < r.Bottom; ++y)
    for (int x = r.Left; x < r.Right; ++x) n += a.GetPixel(x, y) != b.GetPixel(x, y);
  return n;
}

// Runs a gallery program into a scratch folder and compares every page it shot (<page>.png) pixel for
// pixel with the reference of that name in `references`; a shot without a reference fails. The number of
// pages shot, which the caller checks so that a page writing no shot does not go unnoticed; -1 when the
// program is missing or fails.
inline int CheckGalleryPages(const std::filesystem::path& program, const std::filesystem::path& references) {
  if (!std::filesystem::exists(program)) {
    ADD_FAILURE() << "no gallery program " << program;
    return -1;
  }
  TempFolder tmp;
  if (std::system(("'" + program.string() + "' '" + tmp.Path().string() + "'").c_str()) != 0) {
    ADD_FAILURE() << program << " failed";
    return -1;
  }
  int pages = 0;
  for (const auto& e : std::filesystem::directory_iterator(tmp.Path())) {
    if (e.path().extension() != ".png") continue;
    const auto ref = references / e.path().filename();
    if (!std::filesystem::exists(ref)) {
      ADD_FAILURE() << "no reference for " << e.path().filename();
      continue;
    }
    TBitmap shot, reference;
    shot.LoadFromFile(e.path().string());
    reference.LoadFromFile(ref.string());
    EXPECT_EQ(DifferentPixels(shot, reference, {0, 0, shot.Width(), shot.Height()}), 0) << e.path().filename();
    ++pages;
  }
  return pages;
}

}  // namespace kx::testing
