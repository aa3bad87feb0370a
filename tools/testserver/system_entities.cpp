// The metadata constructor of the test server's application (see tools/kx_app_builder.h), apart because
// the constructor's header and the users' header both name the users class.
#include <memory>

#include "construction/meta_constructor.h"
#include "objmodel/declaration.h"
#include "objmodel/meta_obj.h"

namespace kx::testserver {

namespace {

// The program's constructor, whose metadata upgrade (a designer start's last step) is not built yet:
// the application the builder makes is of the current version, so there is nothing to upgrade.
class TAppServerConstructor : public TMetaConstructor {
 public:
  TAppServerConstructor() : TMetaConstructor(TMetaConstructorParams::CreateFromConfig()) {}
  void UpgradeMetadata() override {}
};

}  // namespace

std::unique_ptr<TDeclaration> WithSystemEntities(std::unique_ptr<TDeclaration> declaration) {
  TMetaConstructor constructor(TMetaConstructorParams::CreateDefault());
  constructor.SetMetaRef(TMetaObjectRef::CreateWithDeclaration(declaration.release(), true, true));
  constructor.Alteration().InitCIDCounter();
  constructor.EnsureSystemEntities();
  return std::unique_ptr<TDeclaration>(constructor.GetMetaRef()->TakeDeclaration());
}

void UseAppServerConstructor() {
  SetMetaConstructorFactory([]() -> TOMMetaConstructor* { return new TAppServerConstructor(); });
}

}  // namespace kx::testserver
