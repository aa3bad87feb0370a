// The designer tools' gallery: the font combo box and the icon grid, drawn on the window layer.
//   kx_designer_gallery OUT_FOLDER   builds every page headless and writes OUT_FOLDER/<page>.png
//   kx_designer_gallery --window [--page N] [--shot FILE.png] [--until FILE] [--snaps DIR]
//                                     shows page N (default 0) in a real window; with --shot saves what
//                                     the desktop shows of it and ends; with --until it runs until FILE
//                                     exists, taking the snapshots asked for in DIR (tools/gallery_driven.h;
//                                     the state gives the combo's text "combo", its list's highlighted
//                                     item "hot" and the recent fonts "recent", joined by "|")
//   kx_designer_gallery --list       prints the page names
// Page "font_combo": a font combo box in recent mode (four recent fonts in a configuration store of a
// temporary folder; a fixed list of installed fonts, Windows names among them, whose faces come from the
// fonts standing for them) with the focus, and a 3 by 3 icon grid of the nine text alignments with the
// centre current; the headless page shows the combo's list dropped down.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "controls/controls_init.h"
#include "designer/font_combo.h"
#include "designer/icon_grid.h"
#include "foundation/cells.h"
#include "foundation/config.h"
#include "foundation/registry.h"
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
#include "values/tests/image_test_support.h"

using namespace kx;
using namespace kx::platform;

namespace {

constexpr int kPageW = 420, kPageH = 300;

std::vector<std::string> GalleryFonts() {
  return {"Arial", "Courier New", "DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif", "Times New Roman", "Verdana"};
}

// The nine alignments, row by row: top, centre, bottom; left, centre, right.
const char* const kAlignImages[] = {"format-up-left",   "format-up-center",   "format-up-right",
                                    "format-left",      "format-center",      "format-right",
                                    "format-down-left", "format-down-center", "format-down-right"};

void BuildFontComboPage(TWinControl* view) {
  auto* combo = new TFontCombobox(view);
  combo->SetBounds(16, 16, 220, 24);
  combo->SetParent(view);
  auto* grid = new TKxSimpleGrid(view);
  grid->SetBounds(260, 16, 144, 144);
  grid->SetParent(view);
  grid->SetColumnCount(3);
  grid->SetRowCount(3);
  grid->SetRowHeight(46);
  grid->SetDrawLines(false);
  for (int i = 0; i < 9; ++i) grid->SetCell(i % 3, i / 3, new TIconCell(kAlignImages[i], i));
  grid->SetCurrentCell({1, 1});
}

TFontCombobox* ComboOf(TWinControl* root) {
  std::vector<TControl*> stack{root};
  while (!stack.empty()) {
    TControl* c = stack.back();
    stack.pop_back();
    if (auto* combo = dynamic_cast<TFontCombobox*>(c)) return combo;
    if (auto* w = dynamic_cast<TWinControl*>(c))
      for (int i = 0; i < w->ControlCount(); ++i) stack.push_back(w->Controls(i));
  }
  return nullptr;
}

std::vector<gallery::TSimplePage> Pages() {
  return {{"font_combo", kPageW, kPageH, [](TWinControl* v) { BuildFontComboPage(v); }}};
}

std::string PageState(TForm* form) {
  std::string out;
  if (TFontCombobox* combo = ComboOf(form)) {
    out += "combo=" + Cp1251ToUtf8(combo->GetText()) + "\n";
    if (auto* hot = dynamic_cast<TKxTreeItem*>(combo->List().FocusedItem()))
      out += "hot=" + Cp1251ToUtf8(hot->Text()) + "\n";
    std::string recent;
    for (const std::string& name : combo->RecentFonts()) recent += (recent.empty() ? "" : "|") + Cp1251ToUtf8(name);
    out += "recent=" + recent + "\n";
  }
  return out;
}

int WritePages(const std::string& folder) {
  THeadlessBackend* backend = InitHeadlessApplication();
  for (const auto& page : Pages()) {
    TForm* form = gallery::BuildSimplePage(page);
    form->Show();
    backend->RunUntilIdle();
    if (TFontCombobox* combo = ComboOf(form)) {
      combo->DropDown();
      backend->RunUntilIdle();
    }
    backend->SaveWindowPng(form, folder + "/" + page.name + ".png");
    delete form;
  }
  DestroyApplication();
  return 0;
}

// A registry store of its own in a temporary folder, holding the recent fonts the page starts with.
class TGalleryStore {
 public:
  TGalleryStore() {
    char pattern[] = "/tmp/kx_designer_gallery.XXXXXX";
    if (mkdtemp(pattern)) folder_ = pattern;
    if (folder_.empty() || !OpenRegistryStore(folder_ + "/kx.kxr", 0)) {
      std::fprintf(stderr, "kx_designer_gallery: no registry store\n");
      return;
    }
    open_ = true;
    TConfigStore(std::string(kFontComboStore))
        .WriteValue(kFontComboRecentKey, MakeStrCell("Times New Roman\r\nDejaVu Sans Mono\r\nArial\r\nDejaVu Serif"));
  }
  ~TGalleryStore() {
    if (open_) CloseRegistryStore();
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
  }

 private:
  std::string folder_;
  bool open_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  gallery::TGalleryProgram program;
  program.name = "kx_designer_gallery";
  program.windowOptions = "[--page N] [--shot FILE.png]";
  program.showsIndent = 43;
  // The alignment pictures: squares of nine shades from blue to cyan, from the top-left to the bottom-right.
  program.sysImages = [](kx::testing::TMemoryImageStore& sys) {
    for (int i = 0; i < 9; ++i) {
      const uint8_t shade = static_cast<uint8_t>(90 + 15 * i);
      sys.Images[kAlignImages[i]].reset(kx::testing::MakeSolidImageCell(16, 16, 200, shade, 40));
    }
  };
  program.hold = [] {
    struct THeld {
      TScopedInstalledFonts fonts{&GalleryFonts};
      TGalleryStore store;
    };
    return std::make_shared<THeld>();
  };
  program.pageNames = [] { return gallery::PageNames(Pages()); };
  program.write = [](const std::string& folder) { return WritePages(folder); };
  program.show = [](const gallery::TGalleryArgs& args) {
    const auto pages = Pages();
    return gallery::ShowPageWindow(
        "kx_designer_gallery", static_cast<int>(pages.size()), args,
        [&] { return gallery::BuildSimplePage(pages[static_cast<std::size_t>(args.page)]); },
        [](TForm* form) {
          if (TFontCombobox* combo = ComboOf(form)) combo->SetFocus();
        },
        [](TForm* form) { return [form] { return PageState(form); }; });
  };
  return gallery::RunGallery(argc, argv, program);
}
