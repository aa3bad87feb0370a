// Each model change applied in a session of the constructor over a metadata file: the file written at
// the applied end holds the changed declaration.
#include <gtest/gtest.h>

#include "construction/tests/constructor_test_support.h"
#include "construction/tests/model_changes.h"
#include "functionals/functionals_library.h"
#include "objmodel/func_manager.h"

namespace kx::testing {
namespace {

// The functionals are there: some changes build value sources.
class ModelChangeFile : public ConstructorBench {
 protected:
  ModelChangeFile() {
    TFuncManager::Instance().RegisterStandardClasses();
    BindFunctionalsMembers(TFuncManager::Instance());
  }
  ~ModelChangeFile() override { TFuncManager::Instance().Clear(); }
};

TEST_F(ModelChangeFile, EveryChangeIsKeptByTheMetadataFile) {
  for (const TModelChange& change : ModelChanges()) {
    SCOPED_TRACE(change.Name);
    Load(kModelChangeBase);
    constructor->Alteration().AssignOrders = true;  // as with the configuration's default (no Idvlock)
    constructor->Alter([&] { change.Apply(*constructor); });
    change.Check(Decl());
    std::unique_ptr<TDeclaration> saved = Saved();
    change.Check(*saved);
    int32_t count = 0;
    EXPECT_EQ(saved->Check(false, count), 0);
  }
}

}  // namespace
}  // namespace kx::testing
