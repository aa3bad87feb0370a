// The report gallery: pages of the report controls, drawn on the window layer.
//   kx_reports_gallery OUT_FOLDER     builds every page headless and writes OUT_FOLDER/<page>.png
//   kx_reports_gallery --window [--page N] [--shot FILE.png] [--until FILE] [--snaps DIR]
//                                       shows page N (default 0) in a real window; with --shot saves
//                                       what the desktop shows of it and ends; with --until it runs
//                                       until FILE exists, taking the snapshots asked for in DIR
//                                       (tools/gallery_driven.h; the state adds the report page's
//                                       selection, hint, status text and move)
//   kx_reports_gallery --list         prints the page names
// Pages: those of reports/tests/report_gallery_pages.h and the object map's (reports/tests/dmap_gallery_pages.h:
// a locked map with each view kind and a hot element, the layout-editing state with its grid, the element-kind
// dialog); in a preview form the state adds its zoom box,
// current tab, status line, the current page's zoom, sheet size and orientation and where its
// "Свойства страницы" button is; while the page properties dialog is shown, where its orientation
// buttons, paper box and OK button are and what they hold. The headless PNGs are exact on
// one machine: text goes through the installed fonts, so a machine with other fonts needs new references.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "controls/controls_init.h"
#include "controls/button.h"
#include "controls/combo_box.h"
#include "controls/dialogs.h"
#include "controls/check_box.h"
#include "controls/custom_panel.h"
#include "controls/tab_control.h"
#include "reports/tests/dmap_gallery_pages.h"
#include "reports/tests/rep_text_gallery_page.h"
#include "reports/tests/report_gallery_pages.h"
#include "platform/codepage.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/headless.h"
#include "platform/ui/sdl_backend.h"
#include "tools/gallery_driven.h"
#include "tools/gallery_runner.h"
#include "tools/simple_gallery.h"
#include "tools/window_shot.h"
#include "values/image_stores.h"
#include "values/kx_image.h"
#include "values/tests/image_test_support.h"

using namespace kx;
using namespace kx::platform;

namespace {

std::vector<gallery::TSimplePage> Pages() {
  const int w = gallery::kReportPageW, h = gallery::kReportPageH;
  return {
      {"report_new_page", w, h, [](TWinControl* v) { gallery::BuildNewReportPage(v); }},
      {"report_bands", w, h, [](TWinControl* v) { gallery::BuildReportBandsPage(v); }},
      {"report_zoomed", w, h, [](TWinControl* v) { gallery::BuildZoomedReportPage(v); }},
      {"report_preview", w, h, [](TWinControl* v) { gallery::BuildReportPreviewPage(v); }},
      {"report_page_props", w, h, [](TWinControl* v) { gallery::BuildReportPagePropsPage(v); }},
      {"report_gantt_preview", w, h, [](TWinControl* v) { gallery::BuildReportGanttPreviewPage(v); }},
      {"report_preview_large", gallery::kLargeReportPageW, gallery::kLargeReportPageH,
       [](TWinControl* v) { gallery::BuildReportPreviewPage(v, gallery::kLargeReportPageW, gallery::kLargeReportPageH); }},
      {"text_report_page", w, h,
       [](TWinControl* v) { gallery::BuildTextReportPage(v, gallery::kReportPageW, gallery::kReportPageH); }},
      {"map_locked", w, h, [](TWinControl* v) { gallery::BuildMapLockedPage(v); }},
      {"map_layout", w, h, [](TWinControl* v) { gallery::BuildMapLayoutPage(v); }},
      {"map_kind_dialog", w, h, [](TWinControl* v) { gallery::BuildMapKindDialogPage(v); }},
  };
}

// The middle of a control in the form's client coordinates, "X,Y".
std::string MiddleInForm(TForm* form, TControl* control) {
  const TPoint p = form->ScreenToClient(control->ClientToScreen(TPoint{control->Width() / 2, control->Height() / 2}));
  return std::to_string(p.X) + "," + std::to_string(p.Y);
}

// The page properties dialog while it is shown over the form: where its orientation buttons, paper box
// and OK button are, and what they hold.
std::string PagePropsState(TForm* form) {
  std::vector<TControl*> stack{form};
  while (!stack.empty()) {
    TControl* c = stack.back();
    stack.pop_back();
    if (auto* dialog = dynamic_cast<TKxPropHostDialog*>(c); dialog && dialog->Visible()) {
      auto* props = dynamic_cast<TReportPagePropPanel*>(dialog->Panel());
      if (!props) continue;
      std::string out = "props=1\n";
      out += "portraitat=" + MiddleInForm(form, props->PortraitButton()) + "\n";
      out += "landscapeat=" + MiddleInForm(form, props->LandscapeButton()) + "\n";
      out += "paperat=" + MiddleInForm(form, props->PaperBox()) + "\n";
      if (TKxButton* ok = dialog->DialogButton(TKxCustomDialog::daOk)) out += "okat=" + MiddleInForm(form, ok) + "\n";
      auto* paper = props->PaperBox()->SelectedItem();
      out += "paper=" + Cp1251ToUtf8(paper ? paper->Text() : std::string()) + "\n";
      out += std::string("landscape=") + (props->LandscapeButton()->Checked() ? "1" : "0") + "\n";
      const TSize sample = props->SamplePage()->PageSize();
      out += "samplesheet=" + std::to_string(sample.cx) + "x" + std::to_string(sample.cy) + "\n";
      return out;
    }
    if (auto* w = dynamic_cast<TWinControl*>(c))
      for (int i = 0; i < w->ControlCount(); ++i) stack.push_back(w->Controls(i));
  }
  return "props=0\n";
}

// A text page's state: the texts of the element controls of each line in layout order ("lineN=A|B")
// and each header container's expanded flag ("expandedN=1").
std::string TextPageState(TKxReportPageCustom* page) {
  if (!dynamic_cast<TRepTextPageCtl*>(page)) return {};
  std::string out;
  int lines = 0, headers = 0;
  std::vector<TKxReportItem*> stack;
  for (int i = page->GetItemCount() - 1; i >= 0; --i) stack.push_back(page->GetItem(i));
  while (!stack.empty()) {
    TKxReportItem* item = stack.back();
    stack.pop_back();
    auto* container = dynamic_cast<TRepTextContainerCtlCustom*>(item);
    if (!container) continue;
    if (auto* header = dynamic_cast<TRepTextContainerCtl*>(container))
      out += "expanded" + std::to_string(++headers) + "=" + (header->Expanded() ? "1" : "0") + "\n";
    std::string texts;
    for (TKxReportItem* child : container->ContentItems())
      if (auto* element = dynamic_cast<TRepTextElemCtl*>(child)) texts += (texts.empty() ? "" : "|") + element->Text();
    if (dynamic_cast<TRepTextLineCtl*>(container)) out += "line" + std::to_string(++lines) + "=" + texts + "\n";
    const std::vector<TKxReportItem*> content = container->ContentItems();
    for (auto it = content.rbegin(); it != content.rend(); ++it) stack.push_back(*it);
  }
  return out;
}

// The report page's state for a driven run: the selection with each item's bounds, the hint, the
// status text and whether a move is under way.
std::string ReportPageState(TForm* form) {
  std::string out;
  std::vector<TControl*> stack{form};
  TKxReportPageCustom* page = nullptr;
  while (!stack.empty() && !page) {
    TControl* c = stack.back();
    stack.pop_back();
    page = dynamic_cast<TKxReportPageCustom*>(c);
    if (auto* w = dynamic_cast<TWinControl*>(c))
      for (int i = 0; i < w->ControlCount(); ++i) stack.push_back(w->Controls(i));
  }
  // In a preview form: its current page, the zoom box, the current tab and the sheet.
  stack = {form};
  while (!stack.empty()) {
    TControl* c = stack.back();
    stack.pop_back();
    if (auto* preview = dynamic_cast<TKxReportForm*>(c)) {
      page = preview->CurrentPage();
      auto* zoom = preview->ZoomBox()->SelectedItem();
      out += "zoom=" + (zoom ? zoom->Text() : std::string()) + "\n";
      out += "tab=" + std::to_string(preview->Tabs()->TabIndex()) + "\n";
      out += "formstatus=" + preview->StatusText() + "\n";
      if (page) {
        out += "pagezoom=" + std::to_string(static_cast<int>(page->Zoom() * 100)) + "\n";
        out += "sheet=" + std::to_string(page->PageSize().cx) + "x" + std::to_string(page->PageSize().cy) + "\n";
        out += "orientation=" + std::to_string(page->Orientation()) + "\n";
      }
      // Where the driver clicks "Свойства страницы".
      for (int i = 0; i < preview->ToolBar()->ControlCount(); ++i)
        if (TControl* button = preview->ToolBar()->Controls(i); button->Action() == preview->PropertiesAction())
          out += "propsat=" + MiddleInForm(form, button) + "\n";
      break;
    }
    if (auto* w = dynamic_cast<TWinControl*>(c))
      for (int i = 0; i < w->ControlCount(); ++i) stack.push_back(w->Controls(i));
  }
  out += PagePropsState(form);
  if (!page) return out;
  out += TextPageState(page);
  out += "selected=" + std::to_string(page->GetSelectedCount()) + "\n";
  for (int i = 0; i < page->GetSelectedCount(); ++i) {
    const TRect r = page->GetSelected(i)->BoundsRect();
    out += "item" + std::to_string(i + 1) + "=" + std::to_string(r.Left) + "," + std::to_string(r.Top) + "," +
           std::to_string(r.Right) + "," + std::to_string(r.Bottom) + "\n";
  }
  std::string hint = page->HintText();
  std::replace(hint.begin(), hint.end(), '\n', '|');
  out += "hint=" + hint + "\n";
  out += "status=" + page->StatusText() + "\n";
  out += std::string("moving=") + (page->Mover() ? "1" : "0") + "\n";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  gallery::TGalleryProgram program;
  program.name = "kx_reports_gallery";
  program.windowOptions = "[--page N] [--shot FILE.png] [--until FILE] [--snaps DIR]";
  program.showsIndent = 48;
  // The labels' picture "wide" (40 x 20, blue) beside the default "sys" images.
  program.sysImages = [](kx::testing::TMemoryImageStore& sys) {
    sys.Images["wide"].reset(kx::testing::MakeSolidImageCell(40, 20, 255, 0, 0));
  };
  program.pageNames = [] { return gallery::PageNames(Pages()); };
  program.write = [](const std::string& folder) { return gallery::WriteSimplePages(Pages(), folder); };
  program.show = [](const gallery::TGalleryArgs& args) {
    const auto pages = Pages();
    return gallery::ShowPageWindow(
        "kx_reports_gallery", static_cast<int>(pages.size()), args,
        [&] { return gallery::BuildSimplePage(pages[static_cast<std::size_t>(args.page)]); }, {},
        [](TForm* form) { return [form] { return ReportPageState(form); }; });
  };
  return gallery::RunGallery(argc, argv, program);
}
