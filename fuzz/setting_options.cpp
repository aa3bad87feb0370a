// A saved selection setting (one object cell) given to TSettingOptions::LoadFromCell. Loading either
// raises and appends nothing, or appends options whose record reads again to the same options: the
// options written, read into a second list and written again give the same bytes, and a deep copy too.
// The steps built from them find their neighbours, and the call path is made or refused by its rule.
#include <cstdint>
#include <string>

#include "foundation/obj_container.h"
#include "fuzz/fuzz_support.h"
#include "scenario/setting_structs.h"

using namespace kx;

namespace {

std::string SavedOptions(const TSettingOptions& options) {
  TCellPtr cell(options.MakeCell());
  CheckObjectBlock(cell.get(), GetCellSize(cell.get()));
  return std::string(fuzz::CellBytes(cell.get()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = [] {
    RegisterOMAddrClasses();
    return true;
  }();
  (void)registered;
  const TCellPtr cell = fuzz::CellFromInput(data, size);
  if (!cell) return 0;
  TSettingOptions options;
  try {
    options.LoadFromCell(cell.get());
  } catch (const EKxException&) {
    KX_FUZZ_CHECK(options.GetCount() == 0);  // a refused record appends nothing
    return 0;
  }
  const std::string first = SavedOptions(options);
  TSettingOptions second;
  {
    TCellPtr saved(options.MakeCell());
    second.LoadFromCell(saved.get());
  }
  KX_FUZZ_CHECK(second.GetCount() == options.GetCount());
  KX_FUZZ_CHECK(SavedOptions(second) == first);
  KX_FUZZ_CHECK(SavedOptions(*TSettingOptions::Clone(&options)) == first);
  TSettingExecRecs steps;
  steps.Build(options);
  KX_FUZZ_CHECK(steps.GetCount() == options.GetCount());
  for (int32_t i = 0; i < steps.GetCount(); ++i) {
    TSettingExecRec* step = steps.GetItem(i);
    KX_FUZZ_CHECK(step->Index() == i && step->Owner() == &steps);
    KX_FUZZ_CHECK((step->Next() == nullptr) == (i + 1 == steps.GetCount()));
  }
  bool pathAllowed = true;
  for (int32_t i = 1; i < options.GetCount(); ++i) {
    const TOMAttrAddr* a = options.GetItem(i).Attribute();
    pathAllowed = pathAllowed && a != nullptr && a->GetStepCount() == 0;
  }
  try {
    auto path = steps.MakeCallPath();
    KX_FUZZ_CHECK(pathAllowed);
    KX_FUZZ_CHECK(path->GetCount() == (options.GetCount() > 0 ? options.GetCount() - 1 : 0));
  } catch (const EKxException&) {
    KX_FUZZ_CHECK(!pathAllowed);
  }
  return 0;
}
