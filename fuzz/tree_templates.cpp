// A data tree's stored template tree (the "Options" container, doc/data_tree_records.md) given to
// TDPTreeItemCustom::LoadFromCell with the tree's template and field classes and a text data part
// registered. Loading either raises the system's error or gives a tree that saves to a cell which
// loads to a tree saving the same bytes, whose deep copy saves them too; nesting beyond the limit is
// refused instead of recursing.
#include <cstdint>
#include <string>

#include "dataparts/dp_attr.h"
#include "dataparts/dp_tree.h"
#include "foundation/class_registry.h"
#include "foundation/obj_container.h"
#include "fuzz/fuzz_support.h"
#include "objmodel/om_addresses.h"
#include "scenario/data_part.h"
#include "scenario/form_load_options.h"

using namespace kx;

namespace {

bool Started() {
  static const bool started = [] {
    fuzz::WorkFolder();
    RegisterAtomCellClasses();
    RegisterOMAddrClasses();
    StartFormLoadOptionsUnit();
    if (!GlobalClassListStarted()) StartGlobalClassList();
    RegisterTreeTemplateClasses();
    if (!DataPartClasses().FindClassOrNil(TDPAttr::StaticClass().Name()))
      DataPartClasses().RegisterClass(TDPAttr::StaticClass());
    return true;
  }();
  return started;
}

std::string Saved(TDPTreeItemCustom& tree) {
  TCellPtr cell(tree.SaveToCell());
  CheckObjectBlock(cell.get(), GetCellSize(cell.get()));
  return std::string(fuzz::CellBytes(cell.get()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Started();
  const TCellPtr cell = fuzz::CellFromInput(data, size);
  if (!cell) return 0;
  std::unique_ptr<TDPTreeItemCustom> tree;
  try {
    tree = TDPTreeItemCustom::LoadFromCell(cell.get());
  } catch (const EKxException&) {
    return 0;
  }
  KX_FUZZ_CHECK(tree != nullptr);
  const std::string first = Saved(*tree);
  TCellPtr saved(tree->SaveToCell());
  std::unique_ptr<TDPTreeItemCustom> second = TDPTreeItemCustom::LoadFromCell(saved.get());
  KX_FUZZ_CHECK(Saved(*second) == first);
  KX_FUZZ_CHECK(Saved(*tree->Clone()) == first);
  return 0;
}
