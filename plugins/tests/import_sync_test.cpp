// Synchronising and importing tasks into a data engine on a temporary store, the server half called
// in-process.
#include <gtest/gtest.h>

#include "plugins/tests/import_world.h"

namespace kx::import_tests {
namespace {

TEST(ImportProbe, StoredObjectsAreListedByTheRoot) {
  TImportWorld w;
  const auto ids = w.Store(*w.Supplier, *w.SupplierName, {"A", "B"});
  EXPECT_EQ(w.Listed(*w.Supplier), ids);
  EXPECT_EQ(w.Text(ids[1], *w.SupplierName), "B");
  EXPECT_EQ(w.Writer(ids[0]), kDesignerIDO);
  EXPECT_EQ(w.importer->FindByKey(w.Supplier->IDT, w.SupplierName->IDA, 0, "B"), ids[1]);
}

}  // namespace
}  // namespace kx::import_tests
