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
// dataparts/tests/button_gallery_pages.h, the image field's pages of dataparts/tests/image_gallery_pages.h,
// the camera's preview and grabbed frame of dataparts/tests/camera_gallery_pages.h,
// the grid's editor pages and the successor page of dataparts/tests/successor_gallery_pages.h, the design
// pages of dataparts/tests/design_gallery_pages.h and the text, check and combo fields' pages of
// dataparts/tests/field_gallery_pages.h (the drop-down menu's page last: it is shot while its menu runs), and
// the reference button, icon and field action button pages of dataparts/tests/ref_gallery_pages.h, and the
// attribute part's page and the selection scenario page of dataparts/tests/attr_gallery_pages.h, and the
// data tree's run, design and contents pages of dataparts/tests/tree_gallery_pages.h, and the Gantt tree, its
// bands page and its band dialog of dataparts/tests/gantt_tree_gallery_pages.h, then the selection scenario
// page as its real-window walk leaves it; last the band dialog with the designer's services, its
// "Визуальные свойства" page showing the band's entries in the designer's property grid ("gantt_band_grid";
// its state gives the band's colour, label place and shown flag, the preview's colour, whether the dialog is shown and the label
// group expanded, and the centres of the grid's colour and label place editors, of the label group's
// header and of the dialog's OK button).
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
#include "dataparts/tests/attr_gallery_pages.h"

#include "controls/controls_init.h"
#include "controls/button.h"
#include "controls/dialogs.h"
#include "controls/kx_tree.h"
#include "controls/custom_panel.h"
#include "controls/kx_menu.h"
#include "dataparts/tests/button_gallery_pages.h"
#include "dataparts/tests/calendar_gallery_pages.h"
#include "dataparts/tests/camera_gallery_pages.h"
#include "dataparts/tests/design_gallery_pages.h"
#include "dataparts/tests/field_gallery_pages.h"
#include "dataparts/tests/gantt_gallery_pages.h"
#include "dataparts/tests/gantt_tree_gallery_pages.h"
#include "dataparts/tests/grid_gallery_pages.h"
#include "dataparts/tests/image_gallery_pages.h"
#include "dataparts/tests/successor_gallery_pages.h"
#include "dataparts/tests/tree_gallery_pages.h"
#include "designdialogs/designdialogs_library.h"
#include "designer/designer_library.h"
#include "designer/kx_prop_editor.h"
#include "foundation/format.h"
#include "platform/codepage.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/headless.h"
#include "platform/ui/sdl_backend.h"
#include "tools/gallery_driven.h"
#include "tools/gallery_runner.h"
#include "tools/simple_gallery.h"
#include "tools/window_shot.h"
#include "scenario/designer_faces.h"
#include "values/image_stores.h"
#include "values/kx_image.h"
#include "values/tests/image_test_support.h"

using namespace kx;
using namespace kx::platform;

namespace {

// ---- the band dialog with the designer's services

// Installs the designer's faces while the page lives: the component goes with the page and puts back
// what was installed before.
class TDesignerToolsHold : public TComponent {
 public:
  explicit TDesignerToolsHold(TComponent* owner) : TComponent(owner), previous_(DesignerTools()) {
    InstallDesignerTools(&DesignerLibraryTools());
  }
  ~TDesignerToolsHold() override { InstallDesignerTools(previous_); }

 private:
  IDesignerTools* previous_;
};

// The band dialog with the designer's services keeps its own page size (its visual page shows the grid).
constexpr int kBandGridPageW = 640, kBandGridPageH = gallery::kGanttBandDialogPageH;

// The page's band (a Gantt list of the gallery's two bands, its first shown) and the dialog over it.
struct TBandGridPage {
  std::unique_ptr<TDPTreeItemGantt> list;
  TDPGanttBandPropDialog* dialog = nullptr;
};
TBandGridPage gBandGrid;

void BuildGanttBandGridPage(TWinControl* view) {
  gallery::StartGanttGallery();
  RegisterGanttTreeAdapters();
  new TDesignerToolsHold(view);
  gBandGrid.list = gallery::MakeGalleryGanttList();
  auto* dialog = new TDPGanttBandPropDialog(view);
  dialog->SetParent(view);
  dialog->SetBounds(0, 0, kBandGridPageW, kBandGridPageH);
  dialog->SetBand(gBandGrid.list->Band(0), nullptr);
  dialog->Show();
  Application->ProcessMessages();
  TKxTreePageControl* pages = dialog->PageControl();
  if (TKxTreePageItem* item = pages->ItemOf(dialog->VisualPage())) pages->Tree()->SelectItem(item);
  Application->ProcessMessages();
  gBandGrid.dialog = dialog;
}

std::string CentreIn(TForm* form, TControl* c) {
  const TPoint p = form->ScreenToClient(c->ClientToScreen(TPoint{c->Width() / 2, c->Height() / 2}));
  return std::to_string(p.X) + " " + std::to_string(p.Y);
}

std::string BandGridState(TForm* form) {
  if (!gBandGrid.dialog) return "";
  const TGanttBand& band = *gBandGrid.list->Band(0);
  std::string out = Format("bandcolor=%.6x\n", {static_cast<int64_t>(static_cast<uint32_t>(band.Color))});
  out += "labelplace=" + std::to_string(band.LabelPlace) + "\n";
  out += Format("previewcolor=%.6x\n",
                {static_cast<int64_t>(static_cast<uint32_t>(gBandGrid.dialog->VisualPage()->Preview()->Color()))});
  out += std::string("bandshow=") + (band.ShowBand ? "1" : "0") + "\n";
  out += std::string("shown=") + (gBandGrid.dialog->Visible() ? "1" : "0") + "\n";
  if (!gBandGrid.dialog->Visible()) return out;
  if (auto* grid = dynamic_cast<props::TPropEditorPanelCustom*>(gBandGrid.dialog->VisualPage()->PropEditor())) {
    const auto at = [&](const char* key, std::string_view id) {
      if (props::TPropRecord* row = grid->FindRow(id); row && row->EditorCell->Visible())
        out += std::string(key) + "=" + CentreIn(form, row->EditorCell) + "\n";
    };
    at("colorat", kGanttBandColorId);
    at("placeat", kGanttLabelPlaceId);
    if (props::TCategoryCtl* group = grid->FindCategory(true, "Подпись"_cp)) {
      out += std::string("labelgroup=") + (group->GetExpanded() ? "1" : "0") + "\n";
      out += "labelgroupat=" + CentreIn(form, group->Header()) + "\n";
    }
  }
  if (TControl* ok = gBandGrid.dialog->DialogButton(TKxCustomDialog::daOk); ok && ok->Visible())
    out += "okat=" + CentreIn(form, ok) + "\n";
  return out;
}

void DoneBandGridPage() {
  gBandGrid.dialog = nullptr;
  gBandGrid.list.reset();
}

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
      {"grid_place_wizard", gallery::kDesignPageW, gallery::kDesignPageH,
       [](TWinControl* v) { gallery::BuildGridPlaceWizardPage(v); }},
      {"grid_props_page", gallery::kDesignPageW, gallery::kDesignPageH,
       [](TWinControl* v) { gallery::BuildGridPropsGalleryPage(v); }},
      {"grid_forms_page", gallery::kDesignPageW, gallery::kDesignPageH + 60,
       [](TWinControl* v) { gallery::BuildGridFormsGalleryPage(v); }},
      {"grid_column_page", gallery::kDesignPageW, gallery::kDesignPageH,
       [](TWinControl* v) { gallery::BuildGridColumnGalleryPage(v); }},
      {"multi_field_grid", gallery::kDesignPageW, gallery::kDesignPageH,
       [](TWinControl* v) { gallery::BuildMultiFieldGridPage(v); }},
      {"sub_cells_page", gallery::kDesignPageW, gallery::kDesignPageH,
       [](TWinControl* v) { gallery::BuildSubCellsGalleryPage(v); }},
      {"sub_cell_dialog", gallery::kDesignPageW, gallery::kSubCellDialogPageH,
       [](TWinControl* v) {
         // The cell's visual selectors come from the design dialogs, as in the program; only this page
         // has them, the pages after it keep the dialogs they had.
         IDesignDialogs* before = DesignDialogs();
         StartDesignDialogs();
         gallery::BuildSubCellDialogGalleryPage(v);
         EndDesignDialogs();
         InstallDesignDialogs(before);
       }},
      {"grid_editor", gallery::kGridPageW, gallery::kGridPageH, [](TWinControl* v) { gallery::BuildGridEditorPage(v); }},
      {"grid_search", gallery::kGridPageW, gallery::kGridPageH, [](TWinControl* v) { gallery::BuildGridSearchPage(v); }},
      {"successor", gallery::kSuccessorPageW, gallery::kSuccessorPageH,
       [](TWinControl* v) { gallery::BuildSuccessorPage(v); }},
      {"fields_run", gallery::kFieldsPageW, gallery::kFieldsPageH, [](TWinControl* v) { gallery::BuildFieldsRunPage(v); }},
      {"fields_design", gallery::kFieldsPageW, gallery::kFieldsPageH,
       [](TWinControl* v) { gallery::BuildFieldsDesignPage(v); }},
      {"value_fields", gallery::kValueFieldsPageW, gallery::kValueFieldsPageH,
       [](TWinControl* v) {
         // One object model at a time holds the scenario store: the successor page's model goes first.
         gallery::SuccessorGalleryModel().reset();
         gallery::BuildValueFieldsPage(v);
       }},
      {"ref_button", gallery::kRefButtonPageW, gallery::kRefButtonPageH,
       [](TWinControl* v) { gallery::BuildRefButtonPage(v); }},
      {"ref_icon", gallery::kRefIconPageW, gallery::kRefIconPageH, [](TWinControl* v) { gallery::BuildRefIconPage(v); }},
      {"field_action_button", gallery::kFieldActionPageW, gallery::kFieldActionPageH,
       [](TWinControl* v) { gallery::BuildFieldActionButtonPage(v); }},
      {"attr_page", gallery::kAttrPagesW, gallery::kAttrPagesH,
       [](TWinControl* v) { gallery::BuildAttrPageGalleryPage(v); }},
      {"setting_page", gallery::kAttrPagesW, gallery::kAttrPagesH,
       [](TWinControl* v) { gallery::BuildSettingPageGalleryPage(v); }},
      {"tree_run", gallery::kTreePageW, gallery::kTreePageH, [](TWinControl* v) { gallery::BuildTreeRunPage(v); }},
      {"tree_design", gallery::kTreePageW, gallery::kTreePageH,
       [](TWinControl* v) { gallery::BuildTreeDesignPage(v); }},
      {"tree_contents", gallery::kDesignPageW, gallery::kDesignPageH,
       [](TWinControl* v) { gallery::BuildTreeContentsPage(v); }},
      {"gantt_tree", gallery::kGanttTreePageW, gallery::kGanttTreePageH,
       [](TWinControl* v) { gallery::BuildGanttTreePage(v); }},
      {"gantt_bands_page", gallery::kGanttBandsPageW, gallery::kGanttBandsPageH,
       [](TWinControl* v) { gallery::BuildGanttBandsPage(v); }},
      {"gantt_band_dialog", gallery::kGanttBandDialogPageW, gallery::kGanttBandDialogPageH,
       [](TWinControl* v) { gallery::BuildGanttBandDialogPage(v); }},
      {"setting_route_page", gallery::kAttrPagesW, gallery::kAttrPagesH,
       [](TWinControl* v) { gallery::BuildSettingRouteGalleryPage(v); }},
      // Added after the pages the real-window tests open by number.
      {"camera_preview", gallery::kCameraPageW, gallery::kCameraPageH,
       [](TWinControl* v) { gallery::BuildCameraPreviewPage(v); }},
      {"camera_grabbed", gallery::kCameraGrabbedPageW, gallery::kCameraGrabbedPageH,
       [](TWinControl* v) { gallery::BuildCameraGrabbedPage(v); }},
      {"gantt_band_grid", kBandGridPageW, kBandGridPageH, [](TWinControl* v) { BuildGanttBandGridPage(v); }},
  };
}

// The page whose shot is taken while a menu runs: not one of the plain pages.
const gallery::TSimplePage kFieldMenuPage{"field_menu", gallery::kFieldMenuPageW, gallery::kFieldMenuPageH,
                                          [](TWinControl* v) { gallery::BuildFieldMenuPage(v); }};

// Opens the field's drop-down menu and, once it is painted, saves the page with the menu over it.
int WriteFieldMenuPage(const std::string& folder) {
  THeadlessBackend* backend = InitHeadlessApplication();
  TForm* form = gallery::BuildSimplePage(kFieldMenuPage);
  form->Show();
  backend->RunUntilIdle();
  TDEditField* field = gallery::FieldMenuPageField();
  int rc = 2;
  if (field && field->FillActionMenu()) {
    TKxPopupMenu* menu = field->PopupMenu();
    menu->OnWindowShown = [&, menu](int level) {
      if (level != 0) return;
      // Shown, not yet painted: the windows paint once the queue is empty.
      Application->QueueCall([&, menu] {
        Application->ProcessMessages();
        if (gallery::LayoutCheck().on) {
          gallery::CheckPage(form, kFieldMenuPage.name);
        } else {
          TBitmap screen, cut;
          Application->ComposeScreen(screen);
          const TRect r = gallery::PageAndPopups(form);
          cut.SetSize(r.Width(), r.Height());
          cut.Canvas().CopyRect({0, 0, r.Width(), r.Height()}, screen.Canvas(), r);
          cut.SaveToFile(folder + "/" + kFieldMenuPage.name + ".png");
        }
        rc = 0;
        menu->CloseMenu();
      });
    };
    field->ShowActionMenu();
    menu->OnWindowShown = nullptr;
  }
  delete form;
  DestroyApplication();
  return rc;
}

// The window of page args.page; with both --until and --shot, a timer looks for the flag from inside
// any loop and shoots once the window has settled.
int ShowWindow(const gallery::TGalleryArgs& args) {
  auto pages = Pages();
  pages.push_back(kFieldMenuPage);
  if (!args.snaps.empty()) {
    // Driven with snapshots (tools/gallery_driven.h): the page's state with each.
    return gallery::ShowPageWindow(
        "kx_dataparts_gallery", static_cast<int>(pages.size()), args,
        [&] { return gallery::BuildSimplePage(pages[static_cast<std::size_t>(args.page)]); }, {},
        [](TForm* form) { return [form] { return BandGridState(form); }; },
        [](TForm* form) {
          delete form;
          DoneBandGridPage();
        });
  }
  if (args.until.empty() || args.shot.empty()) {
    gallery::TGalleryArgs run = args;
    run.until.clear();  // without a shot the flag is not waited for
    return gallery::ShowPageWindow("kx_dataparts_gallery", static_cast<int>(pages.size()), run,
                                   [&] { return gallery::BuildSimplePage(pages[static_cast<std::size_t>(args.page)]); });
  }
  if (args.page < 0 || args.page >= static_cast<int>(pages.size())) {
    std::fprintf(stderr, "kx_dataparts_gallery: no page %d\n", args.page);
    return 1;
  }
  TSdlBackend* backend = InitSdlApplication();
  TForm* form = gallery::BuildSimplePage(pages[static_cast<std::size_t>(args.page)]);
  Application->SetMainForm(form);
  form->Show();
  int rc = 0;
  TTimer timer(nullptr);
  timer.SetInterval(20);
  int ticks = 0, settled = -1;
  timer.OnTimer = [&](TObject*) {
    ++ticks;
    if (settled < 0 && (std::filesystem::exists(args.until) || ticks >= 1500)) settled = ticks + 30;
    if (settled < 0 || ticks < settled) return;
    timer.SetEnabled(false);
    TBitmap image;
    if (backend->CaptureWindow(form, image)) image.SaveToFile(args.shot);
    else rc = 3;
    Application->Terminate();
  };
  timer.SetEnabled(true);
  Application->Run();
  if (rc) std::fprintf(stderr, "kx_dataparts_gallery: the window could not be read back\n");
  DestroyApplication();
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  gallery::TGalleryProgram program;
  program.name = "kx_dataparts_gallery";
  program.windowOptions = "[--page N] [--shot FILE.png] [--until FILE]";
  program.showsIndent = 48;
  program.hold = [] { return std::make_shared<TScopedNowSource>(&gallery::CalendarGalleryNow); };
  program.pageNames = [] {
    std::vector<std::string> names = gallery::PageNames(Pages());
    names.push_back(kFieldMenuPage.name);
    return names;
  };
  program.write = [](const std::string& folder) {
    const int rc = gallery::WriteSimplePages(Pages(), folder);
    return rc == 0 ? WriteFieldMenuPage(folder) : rc;
  };
  program.show = [](const gallery::TGalleryArgs& args) { return ShowWindow(args); };
  program.done = [] {
    DoneBandGridPage();
    gallery::DoneSuccessorPage();
    gallery::DoneValueFieldsPage();
  };
  return gallery::RunGallery(argc, argv, program);
}
