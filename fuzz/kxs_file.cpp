// A ".kxs" map file as a user hands it over: LayoutCellFromBytes refuses a header whose size disagrees
// with the file's, a file above 8 MiB and a damaged record; an accepted cell is a sound record that a
// map page reads (elements without templates are skipped) and writes back as a sound record.
#include <cstdint>
#include <string>

#include "controls/controls_init.h"
#include "foundation/obj_container.h"
#include "fuzz/fuzz_support.h"
#include "platform/ui/headless.h"
#include "reports/dmap_layout.h"
#include "values/kx_image.h"
#include "values/typed_values.h"

using namespace kx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TMapCtrl* page = [] {
    RegisterAtomCellClasses();
    RegisterOMAddrClasses();
    InitImageUnit();
    RegisterControls();
    platform::InitHeadlessApplication(300, 200);
    return new TMapCtrl(nullptr);
  }();
  TCellPtr cell;
  try {
    cell.reset(LayoutCellFromBytes(data, size));
  } catch (const EKxException&) {
    return 0;
  }
  KX_FUZZ_CHECK(GetCellType(cell.get()) == CELL_OBJECT);
  KX_FUZZ_CHECK(GetCellSize(cell.get()) == size);
  CheckObjectBlock(cell.get(), GetCellSize(cell.get()));
  // Every element finds a data-bound template, so its object slot and label record are read too.
  static TDataValueDMapAttr* element = new TDataValueDMapAttr(nullptr);
  LoadLayoutCell(*page, cell.get(), [](const std::string& guid) -> TCustomDMapAttr* { return guid.empty() ? nullptr : element; },
                 nullptr);
  TCellPtr again(BuildLayoutCell(*page));
  CheckObjectBlock(again.get(), GetCellSize(again.get()));
  return 0;
}
