// Entity tree records as form resources, override files and the clipboard bring them: one container
// cell read by the entity tree reader over a few registered test entity classes and the page-report
// model's classes (report form, pages, bands, decorations, tables; their controls on the headless
// back end), with and without controls. Reading never raises (a damaged part is lost and marked); a tree that loads saves to a
// record that loads to a tree saving the same bytes again.
#include <cstdint>

#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "controls/controls_init.h"
#include "foundation/streams.h"
#include "fuzz/fuzz_support.h"
#include "platform/ui/headless.h"
#include "reports/report_model.h"
#include "scenario/sc_entity_tree.h"
#include "scenario/tests/entity_tree_world.h"
#include "values/kx_image.h"

using namespace kx;

namespace {

test::TTestEntitySession& FuzzTreeSession() {
  static test::TTestEntitySession* session = [] {
    test::RegisterTreeTestClasses();
    InitImageUnit();
    RegisterControls();
    platform::InitHeadlessApplication(800, 600);
    RegisterReportModelClasses();
    return new test::TTestEntitySession();
  }();
  return *session;
}

TCellPtr SavedTree(TScenarioEntity& root) {
  TObjMaker record;
  SaveEntityTree(record, root, 0);
  return TCellPtr(record.ExtractObject(true));
}

// Loads the record; none when the root failed. Never raises.
TScenarioEntity* LoadFuzzedTree(const TCell* container, uint32_t flags) {
  TObjMaker view(const_cast<PCell>(container), false);
  bool mark = false;
  TScenarioEntity* root = nullptr;
  try {
    root = LoadEntityTree(FuzzTreeSession(), view, nullptr, flags, nullptr, nullptr, mark);
  } catch (const EKxException&) {
    // AfterLoad may refuse a binding (a DSIndex naming no client data source): the tree is freed.
    return nullptr;
  }
  KX_FUZZ_CHECK(root || mark);
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzTreeSession().Notices.clear();
  TReadOnlyMemoryStream in(data, static_cast<int64_t>(size));
  TObjectPtr record;
  try {
    record.reset(ReadObjectFromStream(in));
  } catch (const EKxException&) {
    return 0;
  }
  for (uint32_t flags : {kEntityTreeNoControls, 0u}) {
    TScenarioEntity* root = LoadFuzzedTree(record.get(), flags);
    KX_FUZZ_CHECK(FuzzTreeSession().Notices.size() <= 1);
    FuzzTreeSession().Notices.clear();
    if (!root) continue;
    const TCellPtr saved = SavedTree(*root);
    root->Free();
    TScenarioEntity* reloaded = LoadFuzzedTree(saved.get(), flags);
    KX_FUZZ_CHECK(reloaded != nullptr);
    const TCellPtr again = SavedTree(*reloaded);
    KX_FUZZ_CHECK(fuzz::CellBytes(again.get()) == fuzz::CellBytes(saved.get()));
    reloaded->Free();
    FuzzTreeSession().Notices.clear();
  }
  return 0;
}
