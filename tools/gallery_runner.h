#pragma once
// The page-runner of the gallery programs: the order every gallery follows (--help; the image unit and
// the controls; the program's own "sys" pictures; the default system pictures; then --list, --window or
// the folder; an exception's message with code 2; the units' end), and the showing of one page in a real
// window. A program states its name, its window options, its pages and what it does beyond that.
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "controls/controls_init.h"
#include "platform/ui/application.h"
#include "platform/ui/desktop_look.h"
#include "platform/ui/form.h"
#include "platform/ui/sdl_backend.h"
#include "tools/gallery_driven.h"
#include "tools/simple_gallery.h"
#include "tools/window_shot.h"
#include "values/image_stores.h"
#include "values/kx_image.h"
#include "values/tests/image_test_support.h"

namespace kx::gallery {

struct TGalleryProgram {
  std::string name;           // "kx_gallery": the usage lines and the messages name it
  std::string windowOptions;  // what follows --window in the usage lines
  int showsIndent = 0;        // the column of the help's "shows page N" line
  // Puts the program's own pictures into the "sys" store (may be empty).
  std::function<void(kx::testing::TMemoryImageStore&)> sysImages;
  // What the program holds while it shows or writes its pages: made after the pictures, inside the error
  // guard (may be empty).
  std::function<std::shared_ptr<void>()> hold;
  std::function<std::vector<std::string>()> pageNames;
  std::function<int(const std::string& folder)> write;
  std::function<int(const TGalleryArgs& args)> show;
  // Before the controls and the image unit end (may be empty).
  std::function<void()> done;
};

inline int RunGallery(int argc, char** argv, const TGalleryProgram& program) {
  const std::string& name = program.name;
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::printf("usage: %s [--scale F] OUT_FOLDER  writes every page headless as OUT_FOLDER/<page>.png\n"
                "                       (at F times the plain size: 1.5, 2)\n"
                "       %s [--scale F] --check   checks the layout of every page (texts cut, controls\n"
                "                       overlapping or outside their parent); 1 when it finds faults\n"
                "       %s --window %s\n"
                "%s shows page N in a real window\n"
                "       %s --list              prints the page names\n",
                name.c_str(), name.c_str(), name.c_str(), program.windowOptions.c_str(),
                std::string(static_cast<std::size_t>(program.showsIndent - 1), ' ').c_str(), name.c_str());
    return 0;
  }
  InitImageUnit();
  RegisterControls();
  auto sys = std::make_unique<kx::testing::TMemoryImageStore>("System", "sys");
  if (program.sysImages) program.sysImages(*sys);
  ImageMan().RegisterStore(std::move(sys), 2);
  InstallDefaultSysImages();
  const TGalleryArgs args = ParseGalleryArgs(argc, argv);
  int rc = 1;
  try {
    if (args.scale != 0) {
      const double ppi = args.scale * platform::kDefaultPixelsPerInch;
      if (!(ppi >= platform::kMinScreenPixelsPerInch && ppi <= platform::kMaxScreenPixelsPerInch))
        throw std::runtime_error("--scale takes a factor from 0.5 to 4");
      platform::SetScreenPixelsPerInch(static_cast<int>(ppi + 0.5));
    }
    const std::shared_ptr<void> held = program.hold && !args.list ? program.hold() : nullptr;
    if (args.check) {
      // The layout check: every page built as for the folder, checked instead of written.
      LayoutCheck().on = true;
      rc = program.write("");
      if (rc == 0 && LayoutCheck().faults > 0) {
        std::fprintf(stderr, "%s: %d layout faults on %d pages\n", name.c_str(), LayoutCheck().faults,
                     LayoutCheck().pages);
        rc = 1;
      } else if (rc == 0) {
        std::printf("%s: %d pages laid out soundly\n", name.c_str(), LayoutCheck().pages);
      }
    } else if (args.list) {
      for (const std::string& page : program.pageNames()) std::printf("%s\n", page.c_str());
      rc = 0;
    } else if (args.window) {
      rc = program.show(args);
    } else if (!args.folder.empty()) {
      rc = program.write(args.folder);
    } else {
      std::fprintf(stderr, "usage: %s OUT_FOLDER | --window %s | --list\n", name.c_str(),
                   program.windowOptions.c_str());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), e.what());
    rc = 2;
  }
  if (program.done) program.done();
  DoneControls();
  DoneImageUnit();
  return rc;
}

// The names of simple pages, for --list.
inline std::vector<std::string> PageNames(const std::vector<TSimplePage>& pages) {
  std::vector<std::string> names;
  for (const TSimplePage& page : pages) names.push_back(page.name);
  return names;
}

// Shows page args.page of `count` in a real window: the form `build` makes is the main form and shows
// (`shown` then runs, when given); with --until the driven run (its state from `state`, when given),
// otherwise run until closed or shot; `finish`, when given, frees what the page holds before the
// application goes.
inline int ShowPageWindow(const std::string& name, int count, const TGalleryArgs& args,
                          const std::function<platform::TForm*()>& build,
                          const std::function<void(platform::TForm*)>& shown = {},
                          const std::function<std::function<std::string()>(platform::TForm*)>& state = {},
                          const std::function<void(platform::TForm*)>& finish = {}) {
  if (args.page < 0 || args.page >= count) {
    std::fprintf(stderr, "%s: no page %d\n", name.c_str(), args.page);
    return 1;
  }
  platform::TSdlBackend* backend = platform::InitSdlApplication();
  platform::TForm* form = build();
  platform::Application->SetMainForm(form);
  form->Show();
  if (shown) shown(form);
  int rc = 0;
  if (!args.until.empty())
    rc = RunDriven(backend, form, args.snaps, args.until, args.shot, state ? state(form) : nullptr);
  else
    rc = kx::tools::RunOrShoot(backend, form, args.shot, name.c_str());
  if (finish) finish(form);
  platform::DestroyApplication();
  return rc;
}

}  // namespace kx::gallery
