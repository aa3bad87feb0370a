// The design-dialog gallery: the object-model dialogs and panels, drawn on the window layer.
//   kx_designdialogs_gallery OUT_FOLDER   builds every page headless and writes OUT_FOLDER/<page>.png
//   kx_designdialogs_gallery --window [--page N] [--shot FILE.png] [--until FILE] [--snaps DIR]
//                                          shows page N (default 0) in a real window; with --shot saves
//                                          what the desktop shows of it and ends; with --until it runs
//                                          until FILE exists, taking the snapshots asked for in DIR
//                                          (tools/gallery_driven.h; the state gives the creation dialog's
//                                          "name", the selected tree item's text "selected", the text
//                                          of the visual property editor's control "label" and the
//                                          attribute properties dialog's name "attrname"; the class,
//                                          type and analytic dialogs' names "classname", "typename",
//                                          "analyticname")
//   kx_designdialogs_gallery --list       prints the page names
// Pages: those of designdialogs/tests/designdialogs_gallery_pages.h, image_gallery_pages.h and the others included below. The headless PNGs are exact on one
// machine: text goes through the installed fonts, so a machine with other fonts needs new references.
#include "designdialogs/tests/designdialogs_gallery_pages.h"
#include "designdialogs/tests/ds_gallery_pages.h"
#include "designdialogs/tests/image_gallery_pages.h"
#include "designdialogs/tests/attr_gallery_pages.h"
#include "designdialogs/tests/class_gallery_pages.h"
#include "designdialogs/tests/entity_gallery_pages.h"
#include "designdialogs/tests/scheme_gallery_pages.h"

#include <cstdio>
#include <string>
#include <vector>

#include "controls/controls_init.h"
#include "controls/message_box.h"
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
  const int w = gallery::kDesignDialogPageW, h = gallery::kDesignDialogPageH;
  return {
      {"form_list", w, h, [](TWinControl* v) { gallery::BuildFormListPage(v); }},
      {"form_create", w, h, [](TWinControl* v) { gallery::BuildFormCreatePage(v); }},
      {"select_entity", w, h, [](TWinControl* v) { gallery::BuildSelectEntityPage(v); }},
      {"form_load_options", w, h, [](TWinControl* v) { gallery::BuildFormLoadOptionsPage(v); }},
      {"var_list", w, h, [](TWinControl* v) { gallery::BuildVarListPage(v); }},
      {"var_create", w, h, [](TWinControl* v) { gallery::BuildVarCreatePage(v); }},
      {"var_props", w, gallery::kVarPropsPageH, [](TWinControl* v) { gallery::BuildVarPropsPage(v); }},
      {"var_place", w, h, [](TWinControl* v) { gallery::BuildVarPlacePage(v); }},
      {"desktop_list", w, h, [](TWinControl* v) { gallery::BuildDesktopListPage(v); }},
      {"route_picker", w, h, [](TWinControl* v) { gallery::BuildRoutePickerPage(v); }},
      {"image_selector", 380, 200, [](TWinControl* v) { gallery::BuildImageSelectorPage(v); }},
      {"image_dialog", gallery::kImagePageW, gallery::kImagePageH,
       [](TWinControl* v) { gallery::BuildImageDialogPage(v); }},
      {"visual_editor", w, h, [](TWinControl* v) { gallery::BuildVisualEditorPage(v); }},
      {"ds_props", w, gallery::kVarPropsPageH, [](TWinControl* v) { gallery::BuildDSPropsPage(v); }},
      {"ds_link_create", w, h, [](TWinControl* v) { gallery::BuildDSLinkCreatePage(v); }},
      {"scheme_canvas_75", gallery::kSchemePageW, gallery::kSchemePageH,
       [](TWinControl* v) { gallery::BuildSchemeCanvasPage(v, 1); }},
      {"scheme_canvas_200", gallery::kSchemePageW, gallery::kSchemePageH,
       [](TWinControl* v) { gallery::BuildSchemeCanvasPage(v, 3); }},
      {"schemes_dialog", gallery::kSchemePageW, gallery::kSchemePageH,
       [](TWinControl* v) { gallery::BuildSchemesDialogPage(v); }},
      // These take the outward model over, so they come last.
      {"attr_props_relation", gallery::kAttrPropsPageW, gallery::kAttrPropsPageH,
       [](TWinControl* v) { gallery::BuildAttrPropsRelationPage(v); }},
      {"relation_create", gallery::kRelationCreatePageW, gallery::kRelationCreatePageH,
       [](TWinControl* v) { gallery::BuildRelationCreatePage(v); }},
      {"class_create", gallery::kClassCreatePageW, gallery::kClassCreatePageH,
       [](TWinControl* v) { gallery::BuildClassCreatePage(v); }},
      {"class_props", gallery::kClassPropsPageW, gallery::kClassPropsPageH,
       [](TWinControl* v) { gallery::BuildClassPropsPage(v); }},
      {"type_create", gallery::kTypeCreatePageW, gallery::kTypeCreatePageH,
       [](TWinControl* v) { gallery::BuildTypeCreatePage(v); }},
      {"analytic_create", gallery::kAnalyticPageW, gallery::kAnalyticPageH,
       [](TWinControl* v) { gallery::BuildAnalyticCreatePage(v); }},
      {"entity_props", gallery::kEntityPropsPageW, gallery::kEntityPropsPageH,
       [](TWinControl* v) { gallery::BuildEntityPropsPage(v); }},
      {"om_browser", gallery::kOMBrowserPageW, gallery::kOMBrowserPageH,
       [](TWinControl* v) { gallery::BuildOMBrowserPage(v); }},
  };
}

// The page's state for a driven run: the creation dialog's name, the first selected tree item's text and
// the text of the control the visual property editor edits.
std::string PageState(TForm* form) {
  std::string out;
  std::vector<TControl*> stack{form};
  while (!stack.empty()) {
    TControl* c = stack.back();
    stack.pop_back();
    if (auto* dialog = dynamic_cast<TFormCreateDialog*>(c))
      out += "name=" + Cp1251ToUtf8(dialog->NameEdit()->Text().Text()) + "\n";
    if (auto* dialog = dynamic_cast<TDSPropsDialog*>(c))
      out += "dsname=" + Cp1251ToUtf8(dialog->NameEdit()->Text().Text()) + "\n";
    if (auto* props = dynamic_cast<TOMAttrPropDialog*>(c))
      out += "attrname=" + Cp1251ToUtf8(props->NameEdit()->Text().Text()) + "\n";
    if (auto* dialog = dynamic_cast<TOMClassCreateDialog*>(c))
      out += "classname=" + Cp1251ToUtf8(dialog->NameEdit()->Text().Text()) + "\n";
    if (auto* dialog = dynamic_cast<TOMTypeDialog*>(c))
      out += "typename=" + Cp1251ToUtf8(dialog->NameEdit()->Text().Text()) + "\n";
    if (auto* dialog = dynamic_cast<TOMAnalyticCreate*>(c))
      out += "analyticname=" + Cp1251ToUtf8(dialog->NameEdit()->Text().Text()) + "\n";
    if (auto* editor = dynamic_cast<TKxVisualEditor*>(c); editor && !editor->ControlList().Items.empty())
      if (TKxTextContainer* text = VisualTextOf(editor->ControlList().Items.front()))
        out += "label=" + Cp1251ToUtf8(text->Text()) + "\n";
    if (auto* tree = dynamic_cast<TKxCustomTree*>(c); tree && tree->GetSelectedItem())
      if (auto* item = dynamic_cast<TKxTreeItem*>(tree->GetSelectedItem()))
        out += "selected=" + Cp1251ToUtf8(item->Text()) + "\n";
    if (auto* w = dynamic_cast<TWinControl*>(c))
      for (int i = 0; i < w->ControlCount(); ++i) stack.push_back(w->Controls(i));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  gallery::TGalleryProgram program;
  program.name = "kx_designdialogs_gallery";
  program.windowOptions = "[--page N] [--shot FILE.png]";
  program.showsIndent = 48;
  // Plain squares for the form and printer pictures the program's own image store would give, and
  // likewise for the variable and desktop pictures; the default pictures fill the rest.
  program.sysImages = [](kx::testing::TMemoryImageStore& sys) {
    sys.Images["form"].reset(kx::testing::MakeSolidImageCell(16, 16, 40, 90, 200));
    sys.Images["printer"].reset(kx::testing::MakeSolidImageCell(16, 16, 120, 120, 120));
    const struct {
      const char* Name;
      uint8_t R, G, B;
    } squares[] = {{"globalvar", 30, 150, 60},  {"localvar", 60, 120, 220}, {"refvar", 150, 80, 190},
                   {"configure", 120, 90, 40},
                   {"special_field", 230, 160, 30}, {"desktops", 40, 90, 200}};
    for (const auto& sq : squares) sys.Images[sq.Name].reset(kx::testing::MakeSolidImageCell(16, 16, sq.B, sq.G, sq.R));
  };
  program.pageNames = [] { return gallery::PageNames(Pages()); };
  program.write = [](const std::string& folder) { return gallery::WriteSimplePages(Pages(), folder); };
  program.show = [](const gallery::TGalleryArgs& args) {
    const auto pages = Pages();
    return gallery::ShowPageWindow(
        "kx_designdialogs_gallery", static_cast<int>(pages.size()), args,
        [&] {
          // A refusal of the model shows as the program shows it, in an error box, and the page goes on.
          Application->OnException = [](const std::exception& e) { ShowErrorBox(e.what(), "Ошибка"_cp); };
          return gallery::BuildSimplePage(pages[static_cast<std::size_t>(args.page)]);
        },
        {},
        [](TForm* form) { return [form] { return PageState(form); }; });
  };
  return gallery::RunGallery(argc, argv, program);
}
