// The application plugins' gallery: their dialogs, drawn on the window layer.
//   kx_plugins_gallery OUT_FOLDER   builds every page headless and writes OUT_FOLDER/<page>.png
//   kx_plugins_gallery --window [--page N] [--shot FILE.png]
//                                   shows page N (default 0) in a real window; with --shot saves what the
//                                   desktop shows of it and ends
//   kx_plugins_gallery --list       prints the page names
// Page "om_analyser": the model analyser's dialog over the small test model (a class with a key
// uniqueness differing from its ancestor's, an equality read from a logic locker), the warning about the
// equality selected with its description and its button "Исправить".
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "controls/custom_panel.h"
#include "controls/kx_tree.h"
#include "functionals/functionals_library.h"
#include "objmodel/func_manager.h"
#include "platform/codepage.h"
#include "platform/tests/temp_folder.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "plugins/om_analyser.h"
#include "plugins/om_analyze_dialog.h"
#include "plugins/tests/om_analyser_world.h"
#include "scenario/transport.h"  // completes the application's connection type
#include "tools/gallery_runner.h"
#include "tools/simple_gallery.h"
#include "values/tests/image_test_support.h"

using namespace kx;
using namespace kx::platform;

namespace {

constexpr int kAnalyserPageW = 820, kAnalyserPageH = 620;

// What the analyser page reads: its folder, the model and the world over it, for the page's life.
struct TAnalyserPageWorld {
  kx::testing::TempFolder folder;
  kx::testing::TTestDeclaration model;
  std::unique_ptr<kx::testing::TAnalysedModel> world;
};

std::shared_ptr<TAnalyserPageWorld>& AnalyserWorld() {
  static std::shared_ptr<TAnalyserPageWorld> world;
  return world;
}

void BuildAnalyserPage(TWinControl* view) {
  TFuncManager& registry = TFuncManager::Instance();
  registry.Clear();
  registry.RegisterStandardClasses();
  BindFunctionalsMembers(registry);
  StartOMAnalyserUnit();
  auto held = std::make_shared<TAnalyserPageWorld>();
  held->model.Person->GetAttr(6)->SetOption(kOptKeyUnique, true);
  kx::testing::AddLockerEquality(held->model);
  held->world = std::make_unique<kx::testing::TAnalysedModel>(*held->model.Decl);
  AnalyserWorld() = held;

  auto* desktop = new TKxCustomPanel(view);
  desktop->SetParent(view);
  desktop->SetAlign(alClient);
  desktop->SetColor(0x808000);
  auto* dialog = new TOMAnalyzeDialog(desktop);
  dialog->SetParent(desktop);
  dialog->SetBounds(10, 10, kOMAnalyzeDialogWidth, kOMAnalyzeDialogHeight);
  dialog->Show();
  // The warning's finding: the only item of the group with the kind "warn".
  for (int32_t g = 0; g < dialog->Tree()->Items().Count(); ++g) {
    auto* group = dynamic_cast<TKxTreeItem*>(dialog->Tree()->Items().GetItem(g));
    if (group && group->GetImageContainer().ImageAddr() == OMSignKindImage(kOMSignKindWarn) &&
        group->Items().Count() > 0)
      dialog->Tree()->SelectItem(group->Items().GetItem(0));
  }
  Application->ProcessMessages();
}

std::vector<gallery::TSimplePage> Pages() {
  return {
      {"om_analyser", kAnalyserPageW, kAnalyserPageH, [](TWinControl* v) { BuildAnalyserPage(v); }},
  };
}

}  // namespace

int main(int argc, char** argv) {
  gallery::TGalleryProgram program;
  program.name = "kx_plugins_gallery";
  program.windowOptions = "[--page N] [--shot FILE.png]";
  program.showsIndent = 42;
  program.sysImages = [](kx::testing::TMemoryImageStore& sys) {
    sys.Images["execution"].reset(kx::testing::MakeSolidImageCell(16, 16, 40, 160, 40));
    sys.Images["list"].reset(kx::testing::MakeSolidImageCell(16, 16, 120, 120, 120));
  };
  program.pageNames = [] { return gallery::PageNames(Pages()); };
  program.write = [](const std::string& folder) { return gallery::WriteSimplePages(Pages(), folder); };
  program.show = [](const gallery::TGalleryArgs& args) {
    const auto pages = Pages();
    return gallery::ShowPageWindow(
        "kx_plugins_gallery", static_cast<int>(pages.size()), args,
        [&] { return gallery::BuildSimplePage(pages[static_cast<std::size_t>(args.page)]); });
  };
  program.done = [] {
    AnalyserWorld().reset();
    EndOMAnalyserUnit();
    TFuncManager::Instance().Clear();
  };
  return gallery::RunGallery(argc, argv, program);
}
