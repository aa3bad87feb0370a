// The data-part gallery: pages of the form data parts' controls, drawn on the window layer.
//   kx_dataparts_gallery OUT_FOLDER     builds every page headless and writes OUT_FOLDER/<page>.png
//   kx_dataparts_gallery --window [--page N] [--shot FILE.png] [--until FILE]
//                                       shows page N (default 0) in a real window; with --shot saves
//                                       what the desktop shows of it and ends; with --until it first
//                                       runs until FILE exists (at most 30 s), so that a test can drive
//                                       the window
//   kx_dataparts_gallery --list         prints the page names
// Pages: the Gantt chart pages of dataparts/tests/gantt_gallery_pages.h and the calendar pages of
// dataparts/tests/calendar_gallery_pages.h (with a fixed now, 14.12.2026 15:30), the grid page of
// dataparts/tests/grid_gallery_pages.h, the object form, list form and delete question pages of
// dataparts/tests/button_gallery_pages.h, the image field's pages of dataparts/tests/image_gallery_pages.h and
// the reference button, icon and field action button pages of dataparts/tests/ref_gallery_pages.h.
// The headless PNGs are exact on
// one machine: text goes through the installed fonts, so a machine with other fonts needs new references.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// The reference pages bring the test object model, which must come before the window layer.
#include "dataparts/tests/ref_gallery_pages.h"

#include "controls/controls_init.h"
#include "controls/custom_panel.h"
#include "dataparts/tests/button_gallery_pages.h"
#include "dataparts/tests/calendar_gallery_pages.h"
#include "dataparts/tests/gantt_gallery_pages.h"
#include "dataparts/tests/grid_gallery_pages.h"
#include "dataparts/tests/image_gallery_pages.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/headless.h"
#include "platform/ui/sdl_backend.h"
#include "tools/simple_gallery.h"
#include "tools/window_shot.h"
#include "values/image_stores.h"
#include "values/kx_image.h"
#include "values/tests/image_test_support.h"

using namespace kx;
using namespace kx::platform;

namespace {

std::vector<gallery::TSimplePage> Pages() {
  return {
      {"gantt_days", gallery::kGanttPageW, gallery::kGanttPageH,
       [](TWinControl* v) { gallery::BuildGanttPage(v, tsDays); }},
      {"gantt_quarters", gallery::kGanttPageW, gallery::kGanttPageH,
       [](TWinControl* v) { gallery::BuildGanttPage(v, tsMonthsQuart); }},
      {"gantt_live", gallery::kGanttLivePageW, gallery::kGanttLivePageH,
       [](TWinControl* v) { gallery::BuildGanttLivePage(v); }},
      {"calendar", gallery::kCalendarPageW, gallery::kCalendarPageH,
       [](TWinControl* v) { gallery::BuildCalendarPage(v); }},
      {"calendar_form", gallery::kCalendarFormPageW, gallery::kCalendarFormPageH,
       [](TWinControl* v) { gallery::BuildCalendarFormPage(v); }},
      {"calendar_live", gallery::kCalendarLivePageW, gallery::kCalendarLivePageH,
       [](TWinControl* v) { gallery::BuildCalendarLivePage(v); }},
      {"grid", gallery::kGridPageW, gallery::kGridPageH, [](TWinControl* v) { gallery::BuildGridPage(v); }},
      {"object_form", gallery::kObjectFormPageW, gallery::kObjectFormPageH,
       [](TWinControl* v) { gallery::BuildObjectFormPage(v); }},
      {"list_form", gallery::kListFormPageW, gallery::kListFormPageH,
       [](TWinControl* v) { gallery::BuildListFormPage(v); }},
      {"delete_question", gallery::kDeleteQuestionPageW, gallery::kDeleteQuestionPageH,
       [](TWinControl* v) { gallery::BuildDeleteQuestionPage(v); }},
      {"image_field", gallery::kImageFieldPageW, gallery::kImageFieldPageH,
       [](TWinControl* v) { gallery::BuildImageFieldPage(v); }},
      {"image_view_form", gallery::kImageViewPageW, gallery::kImageViewPageH,
       [](TWinControl* v) { gallery::BuildImageViewFormPage(v); }},
      {"image_open_dialog", gallery::kImageDialogPageW, gallery::kImageDialogPageH,
       [](TWinControl* v) { gallery::BuildImageOpenDialogPage(v); }},
      {"image_save_dialog", gallery::kImageDialogPageW, gallery::kImageDialogPageH,
       [](TWinControl* v) { gallery::BuildImageSaveDialogPage(v); }},
      {"ref_button", gallery::kRefButtonPageW, gallery::kRefButtonPageH,
       [](TWinControl* v) { gallery::BuildRefButtonPage(v); }},
      {"ref_icon", gallery::kRefIconPageW, gallery::kRefIconPageH, [](TWinControl* v) { gallery::BuildRefIconPage(v); }},
      {"field_action_button", gallery::kFieldActionPageW, gallery::kFieldActionPageH,
       [](TWinControl* v) { gallery::BuildFieldActionButtonPage(v); }},
  };
}

int ShowWindow(int index, const std::string& shot, const std::string& until) {
  const auto pages = Pages();
  if (index < 0 || index >= static_cast<int>(pages.size())) {
    std::fprintf(stderr, "kx_dataparts_gallery: no page %d\n", index);
    return 1;
  }
  TSdlBackend* backend = InitSdlApplication();
  TForm* form = gallery::BuildSimplePage(pages[static_cast<std::size_t>(index)]);
  Application->SetMainForm(form);
  form->Show();
  int rc = 0;
  if (!until.empty() && !shot.empty()) {
    // A timer looks for the flag from inside any loop and shoots once the window has settled.
    TTimer timer(nullptr);
    timer.SetInterval(20);
    int ticks = 0, settled = -1;
    timer.OnTimer = [&](TObject*) {
      ++ticks;
      if (settled < 0 && (std::filesystem::exists(until) || ticks >= 1500)) settled = ticks + 30;
      if (settled < 0 || ticks < settled) return;
      timer.SetEnabled(false);
      TBitmap image;
      if (backend->CaptureWindow(form, image)) image.SaveToFile(shot);
      else rc = 3;
      Application->Terminate();
    };
    timer.SetEnabled(true);
    Application->Run();
    if (rc) std::fprintf(stderr, "kx_dataparts_gallery: the window could not be read back\n");
  } else {
    rc = kx::tools::RunOrShoot(backend, form, shot, "kx_dataparts_gallery");
  }
  DestroyApplication();
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::printf("usage: kx_dataparts_gallery OUT_FOLDER          writes every page headless as OUT_FOLDER/<page>.png\n"
                "       kx_dataparts_gallery --window [--page N] [--shot FILE.png] [--until FILE]\n"
                "                                                shows page N in a real window\n"
                "       kx_dataparts_gallery --list              prints the page names\n");
    return 0;
  }
  InitImageUnit();
  RegisterControls();
  TScopedNowSource now(&gallery::CalendarGalleryNow);
  // The "sys" images (tree buttons and the like) from a memory store holding the defaults.
  ImageMan().RegisterStore(std::make_unique<kx::testing::TMemoryImageStore>("System", "sys"), 2);
  InstallDefaultSysImages();
  const gallery::TGalleryArgs args = gallery::ParseGalleryArgs(argc, argv);
  int rc = 1;
  try {
    if (args.list) {
      for (const auto& p : Pages()) std::printf("%s\n", p.name.c_str());
      rc = 0;
    } else if (args.window) {
      rc = ShowWindow(args.page, args.shot, args.until);
    } else if (!args.folder.empty()) {
      rc = gallery::WriteSimplePages(Pages(), args.folder);
    } else {
      std::fprintf(stderr,
                   "usage: kx_dataparts_gallery OUT_FOLDER | --window [--page N] [--shot FILE.png] [--until FILE] | "
                   "--list\n");
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kx_dataparts_gallery: %s\n", e.what());
    rc = 2;
  }
  DoneControls();
  DoneImageUnit();
  return rc;
}
