// A saved form-load options tree (one object cell) given to TFormLoadOptions::LoadFromCell over the
// small object model of objmodel's tests. Loading either raises the system's error and leaves the tree
// saving the same bytes, or replaces it; an accepted tree answers its questions for every class of the
// model and kind, saves to a cell a second tree loads and saves to the same bytes, and its clone too.
#include <cstdint>
#include <string>

#include "foundation/obj_container.h"
#include "foundation/startup.h"
#include "fuzz/fuzz_support.h"
#include "objmodel/om_entities.h"
#include "objmodel/tests/test_constructor.h"
#include "objmodel/tests/test_declaration.h"
#include "platform/clock.h"
#include "scenario/form_load_options.h"

using namespace kx;

namespace {

struct TWorld {
  TStartup Startup;
  testing::TTestDeclaration Model;
  testing::TTestConstructor Constructor{Model.Decl.get()};
  platform::TFixedClock Clock{{2026, 12, 12, 10, 0, 0}};
  TFormLoadOptionsPtr Tree;
  TFormLoadOptionsPtr Second;
};

TWorld& World() {
  static TWorld* world = [] {
    fuzz::WorkFolder();
    auto* w = new TWorld;
    RegisterOMAddrClasses();
    RegisterFormLoadOptionsUnit(w->Startup);
    SetMetaConstructor(&w->Constructor);
    platform::SetClock(&w->Clock);
    GetOMGlobal().Init(1);
    w->Tree = TFormLoadOptions::CreateForClass(TOMTypeAddr(32));
    w->Tree->Forms().SetAllowed(2, false);
    w->Second = std::make_unique<TFormLoadOptions>();
    return w;
  }();
  return *world;
}

std::string Saved(const TFormLoadOptions& tree) {
  TCellPtr cell(tree.SaveToCell());
  CheckObjectBlock(cell.get(), GetCellSize(cell.get()));
  return std::string(fuzz::CellBytes(cell.get()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TWorld& world = World();
  const TCellPtr cell = fuzz::CellFromInput(data, size);
  if (!cell) return 0;
  const std::string before = Saved(*world.Tree);
  try {
    world.Tree->LoadFromCell(cell.get());
  } catch (const EKxException&) {
    KX_FUZZ_CHECK(Saved(*world.Tree) == before);  // a refused cell changes nothing
    return 0;
  }
  for (int32_t idt = 1; idt <= GetOMGlobal().GetTypeCount() + 1; ++idt)
    for (int32_t kind = 0; kind < kFormKindCount; ++kind) {
      const TOMTypeAddr addr(idt);
      const bool allowed = world.Tree->IsFormKindAllowed(addr, kind);
      TFormLoadOptions* node = world.Tree->Find(addr);
      KX_FUZZ_CHECK(allowed == (node == nullptr || node->Forms().IsAllowed(kind)));
      if (const TOMFormAddr* form = world.Tree->FindForm(addr, kind)) KX_FUZZ_CHECK(!IsNoFormMarker(form));
    }
  for (int32_t kind = 0; kind < kFormKindCount; ++kind)
    for (const auto& forbidden : world.Tree->ListForbiddenClasses(kind))
      KX_FUZZ_CHECK(world.Tree->Find(*forbidden) != nullptr);
  const std::string first = Saved(*world.Tree);
  {
    TCellPtr saved(world.Tree->SaveToCell());
    world.Second->LoadFromCell(saved.get());
  }
  KX_FUZZ_CHECK(Saved(*world.Second) == first);
  KX_FUZZ_CHECK(Saved(*world.Tree->Clone()) == first);
  KX_FUZZ_CHECK(world.Tree->IsEmpty() == world.Second->IsEmpty());
  return 0;
}
