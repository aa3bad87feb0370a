// The designer's property templates from the configuration store ("TPropTemplatePlugin"/"Templates"):
// one cell given to TTemplateList::ReadFromCell (doc/prop_templates.md). Reading either raises the
// system's error, leaving the list saving the same bytes, or replaces it; a list that reads saves to a
// record that a second list reads and saves to the same bytes.
#include <cstdint>
#include <memory>

#include "designer/prop_templates.h"
#include "foundation/cells.h"
#include "foundation/streams.h"
#include "fuzz/fuzz_support.h"
#include "scenario/transport.h"  // completes the application's connection type

using namespace kx;

namespace {

props::TTemplateList& FuzzList() {
  static props::TTemplateList* list = [] {
    auto* made = new props::TTemplateList();
    auto kept = std::make_unique<props::TComValues>();
    kept->Name = "Kept";
    kept->Add(std::make_unique<props::TPropValue>("98E993575A8542CC8E87D90B6BF3CAAF", MakeIntCell(1), true));
    made->Add(std::move(kept));
    return made;
  }();
  return *list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TReadOnlyMemoryStream in(data, static_cast<int64_t>(size));
  TCellPtr cell;
  try {
    cell.reset(ReadCellFromStream(in));
  } catch (const EKxException&) {
    return 0;
  }
  props::TTemplateList& list = FuzzList();
  const TCellPtr before(list.MakeCell());
  try {
    list.ReadFromCell(cell.get());
  } catch (const EKxException&) {
    const TCellPtr after(list.MakeCell());
    KX_FUZZ_CHECK(fuzz::CellBytes(after.get()) == fuzz::CellBytes(before.get()));
    return 0;
  }
  const TCellPtr first(list.MakeCell());
  props::TTemplateList second;
  second.ReadFromCell(first.get());
  const TCellPtr again(second.MakeCell());
  KX_FUZZ_CHECK(fuzz::CellBytes(again.get()) == fuzz::CellBytes(first.get()));
  return 0;
}
