#pragma once
// The metadata constructor of the design dialogs' test models and gallery pages: the units the constructor,
// the type plugins and the route scanner need, the standard functionals, the standard declaration, and
// `build` run in the constructor's first alteration (`constructor` is set before it runs, so `build` may
// use it). The caller then publishes the constructor and opens the outward model over it.
#include <functional>
#include <memory>

#include "construction/meta_constructor.h"
#include "construction/route_scanner.h"
#include "construction/source_scaners.h"
#include "construction/struct_alteration.h"
#include "functionals/functionals_library.h"
#include "objmodel/declaration.h"
#include "objmodel/func_manager.h"
#include "objmodel/meta_obj.h"
#include "objmodel/om_addresses.h"
#include "objmodel/type_plugins.h"

namespace kx {

inline void StartDesignModel(std::unique_ptr<TMetaConstructor>& constructor, const std::function<void()>& build) {
  InitMetaStructAlterationUnit();
  InitMetaConstructorUnit();
  InitTypePluginsUnit();
  InitRouteScanerUnit();
  InitSourceManagerUnit();
  TFuncManager& registry = TFuncManager::Instance();
  registry.Clear();
  registry.RegisterStandardClasses();
  BindFunctionalsMembers(registry);
  constructor = std::make_unique<TMetaConstructor>(TMetaConstructorParams::CreateDefault());
  std::unique_ptr<TDeclaration> standard = constructor->CreateStandardDeclaration();
  constructor->SetMetaRef(TMetaObjectRef::CreateWithDeclaration(standard.release(), true, true));
  constructor->Alteration().InitCIDCounter();
  constructor->Alter(build);
  RegisterOMAddrClasses();
}

}  // namespace kx
