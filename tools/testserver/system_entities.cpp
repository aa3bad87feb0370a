// The system entities of the test server's application (see tools/kx_app_builder.h), apart because the
// constructor's header and the users' header both name the users class.
#include <memory>

#include "construction/meta_constructor.h"
#include "objmodel/declaration.h"
#include "objmodel/meta_obj.h"

namespace kx::testserver {

std::unique_ptr<TDeclaration> WithSystemEntities(std::unique_ptr<TDeclaration> declaration) {
  TMetaConstructor constructor(TMetaConstructorParams::CreateDefault());
  constructor.SetMetaRef(TMetaObjectRef::CreateWithDeclaration(declaration.release(), true, true));
  constructor.Alteration().InitCIDCounter();
  constructor.EnsureSystemEntities();
  return std::unique_ptr<TDeclaration>(constructor.GetMetaRef()->TakeDeclaration());
}

}  // namespace kx::testserver
