// The program's main window alone in a real window, to try it as a user does: full screen over the work
// area, or an ordinary window whose bounds and maximised state are kept between runs. The configuration
// ("config.ini", section common, key FullScreen) and the registry store ("kx.kxr") are those of the
// working folder, so a restart in the same folder finds what the last run saved.
//   kx_main_window [--until FILE] [--report FILE] [--shot FILE.png]
// --until: the window closes (saving its bounds) once FILE exists; without it, when the user closes it.
// --report: after every change, once the program is idle, FILE is replaced by lines
//   bounds=L,T,W,H  maximized=0|1  fullscreen=0|1  workarea=L,T,W,H
// --shot: what the desktop shows of the window is written there just before it closes.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "controls/desktop_painter.h"
#include "controls/size_editor.h"
#include "controls/skins.h"
#include "foundation/registry.h"
#include "platform/ui/application.h"
#include "platform/ui/sdl_backend.h"
#include "scenario/main_form.h"

using namespace kx;
using namespace kx::platform;

namespace {

std::string Rect(const TRect& r) {
  return std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Width()) + "," +
         std::to_string(r.Height());
}

std::string Describe(TKxMainForm& main) {
  return "bounds=" + Rect(main.BoundsRect()) + "\nmaximized=" + (main.WindowState() == wsMaximized ? "1" : "0") +
         "\nfullscreen=" + (main.FullScreen() ? "1" : "0") + "\nworkarea=" + Rect(Screen().WorkAreaRect()) + "\n";
}

// Replaced whole, so a reader never sees half a report.
void WriteReport(const std::string& file, const std::string& text) {
  const std::string part = file + ".part";
  std::ofstream(part, std::ios::binary | std::ios::trunc) << text;
  std::filesystem::rename(part, file);
}

}  // namespace

int main(int argc, char** argv) {
  std::string until, report, shot;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::printf("usage: kx_main_window [--until FILE] [--report FILE] [--shot FILE.png]\n"
                  "Shows the main window with the configuration and registry store of the working folder.\n");
      return 0;
    }
    if (a == "--until" && i + 1 < argc) until = argv[++i];
    else if (a == "--report" && i + 1 < argc) report = argv[++i];
    else if (a == "--shot" && i + 1 < argc) shot = argv[++i];
  }
  int rc = 0;
  try {
    if (!OpenRegistryStore("kx.kxr", 0)) throw EKxException("kx.kxr cannot be opened");
    InitSkins();
    TSdlBackend* backend = InitSdlApplication();
    auto* main = new TKxMainForm(Application);
    main->SetCaption("Kestrovane");
    TDesktopPainterImage painter;  // the desktop's default background, as the application gives it
    main->SetPainter(&painter);
    Application->SetMainForm(main);
    main->Show();
    std::string last;
    // Also ends when asked to (SIGTERM arrives as a quit request), so a stopped run does not linger.
    while (!Application->Terminated() && (until.empty() || !std::filesystem::exists(until))) {
      Application->ProcessMessages();
      if (!report.empty()) {
        const std::string now = Describe(*main);
        if (now != last) WriteReport(report, last = now);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (TBitmap image; !shot.empty() && backend->CaptureWindow(main, image)) image.SaveToFile(shot);
    delete main;  // saves the bounds
    DoneSizeEditors();
    DestroyApplication();
    DoneSkins();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kx_main_window: %s\n", e.what());
    rc = 2;
  }
  CloseRegistryStore();
  return rc;
}
