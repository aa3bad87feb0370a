// Writes the seed inputs of the panel property record fuzz target (fuzz/panel_record.cpp) with the
// panel's own writer, on the headless back end:
//   panel_record_seeds <corpus folder>      (scripts/make_fuzz_corpus.sh runs it into fuzz/corpus)
// A program of its own because the control library's colour type cannot share a translation unit with
// the foundation's, which fuzz_seeds includes.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "controls/cell_grid.h"
#include "controls/controls_init.h"
#include "controls/image_panel.h"
#include "controls/skins.h"
#include "foundation/obj_maker.h"
#include "platform/ui/form.h"
#include "platform/ui/headless.h"
#include "values/kx_image.h"

using namespace kx;
using namespace kx::platform;
namespace fs = std::filesystem;

namespace {

template <class F, class T = TKxImagePanel>
void Record(const fs::path& folder, TForm* form, const std::string& name, F setUp) {
  auto* p = new T(form);
  p->SetBounds(30, 40, 100, 50);
  p->SetParent(form);
  setUp(*p);
  TObjMaker maker;
  p->SaveProperties(maker);
  TCellPtr cell(maker.ExtractObject(true));
  std::ofstream out(folder / ("seed-" + name), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(cell.get()), GetCellSize(cell.get()));
  delete p;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::printf("usage: panel_record_seeds <corpus folder>\n");
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: panel_record_seeds <corpus folder>\n");
    return 2;
  }
  const fs::path folder = fs::absolute(argv[1]) / "panel_record";
  fs::create_directories(folder);
  InitImageUnit();
  RegisterControls();
  InitHeadlessApplication();
  auto* form = new TForm(Application);
  Record(folder, form, "plain", [](TKxImagePanel&) {});
  Record(folder, form, "changed", [](TKxImagePanel& p) {
    p.SetColor(0x123456);
    p.SetFrame(fsDashDot);
    p.SetFrameColor1(0x0000FF);
    p.SetFrameColor2(0x00FF00);
    p.SetFrameWidth(3);
    p.SetSides(fsLeft | fsBottom);
    p.SetCursorName("hand");
    p.SetTransparent(true);
    p.SetAnchors(akLeft | akRight);
    p.SetSkinTypeStored(true);
    p.SetSkinType(10);
    p.SetAlignClient(true);
  });
  Record(folder, form, "relative", [](TKxImagePanel& p) { p.SetOptions(kpoRelativeBounds); });
  // The image panel's nested records: a modified text and image.
  Record(folder, form, "image", [](TKxImagePanel& p) {
    p.Text().SetText("OK");
    p.Text().ModifyFlags = tmText;
    p.Image().SetImageAddr("res>ok");
    p.Image().ModifiedParts = mpImage;
  });
  // A grid's record with every grid key changed, and a header column's with its nested records.
  Record<void (*)(TKxCellGrid&), TKxCellGrid>(folder, form, "grid", [](TKxCellGrid& g) {
    g.SetDrawLines(false);
    g.SetHeaderVisible(false);
    g.SetHeaderHeight(24);
    g.SetFixedColumnCount(2);
    g.SetRowHeight(18);
  });
  Record<void (*)(TGridColumn&), TGridColumn>(folder, form, "grid_column", [](TGridColumn& c) {
    c.Caption().SetText("Сумма"_cp);
    c.Caption().ModifyFlags = tmText;
    c.LeftIcons().AddIcon()->SetImageAddr("res>ok");
    c.LeftIcons().Icon(0)->ModifiedParts = mpImage;
  });
  delete form;
  DestroyApplication();
  DoneControls();
  DoneImageUnit();
  return 0;
}
