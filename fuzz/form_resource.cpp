// Form resources as the form plugins read them: one cell, a record container or one zipped as a
// type-17 cell, read whole into an entity tree over the test entity classes, without and with
// controls. A resource either gives a root or raises the system's error (never a crash); a root saves
// as a resource that loads again into a tree saving the same bytes.
#include <cstdint>

#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "foundation/streams.h"
#include "fuzz/fuzz_support.h"
#include "scenario/form_plugin.h"
#include "scenario/sc_entity_tree.h"
#include "scenario/tests/entity_tree_world.h"

using namespace kx;

namespace {

test::TTestEntitySession& FuzzResourceSession() {
  static test::TTestEntitySession* session = [] {
    test::RegisterTreeTestClasses();
    return new test::TTestEntitySession();
  }();
  return *session;
}

// The tree saved as the form plugins store it: the compact record zipped.
TCellPtr ZippedResourceOf(TScenarioEntity& root) {
  TObjMaker record(TObjMaker::CreateWith, true, kFormResourceRecordType, true);
  SaveEntityTree(record, root, 0);
  TObjectPtr compact(record.ExtractObject(true));
  return TCellPtr(ZipCell(compact.get()));
}

TScenarioEntity* LoadFuzzedResource(const TCell* resource, bool noControls) {
  bool errors = false;
  try {
    return LoadFormResourceTree(FuzzResourceSession(), resource, nullptr, noControls, errors);
  } catch (const EKxException&) {
    return nullptr;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TReadOnlyMemoryStream in(data, static_cast<int64_t>(size));
  TCellPtr resource;
  try {
    resource.reset(ReadCellFromStream(in));
  } catch (const EKxException&) {
    return 0;
  }
  for (bool noControls : {true, false}) {
    TScenarioEntity* root = LoadFuzzedResource(resource.get(), noControls);
    FuzzResourceSession().Notices.clear();
    if (!root) continue;
    const TCellPtr saved = ZippedResourceOf(*root);
    root->Free();
    TScenarioEntity* reloaded = LoadFuzzedResource(saved.get(), noControls);
    KX_FUZZ_CHECK(reloaded != nullptr);
    const TCellPtr again = ZippedResourceOf(*reloaded);
    TCellPtr savedRecord(UnzipCell(saved.get())), againRecord(UnzipCell(again.get()));
    KX_FUZZ_CHECK(fuzz::CellBytes(savedRecord.get()) == fuzz::CellBytes(againRecord.get()));
    reloaded->Free();
    FuzzResourceSession().Notices.clear();
  }
  return 0;
}
