#pragma once
// The action that stores new metadata in a store: the test declaration (objmodel/tests) with the given
// metadata GUID, written as the metadata container. Executed in a modify session of a new store, it
// makes the store's metadata and root object.
#include <memory>
#include <string>

#include "foundation/index_keeper.h"
#include "foundation/obj_container.h"
#include "objmodel/decl_keeper.h"
#include "objmodel/meta_actions.h"
#include "objmodel/tests/test_declaration.h"

namespace kx::testing {

inline std::unique_ptr<TActionNewMeta> NewMetaAction(const std::string& metaUID) {
  TTestDeclaration td;
  td.Decl->MetaUID = metaUID;
  td.Decl->TaskUID = "task";
  auto keeper = TContainerIndexKeeper::CreateNew();
  TomDeclarationKeeper().Write(*td.Decl, *keeper);
  TCellPtr raw(keeper->ExtractObject());
  TCellPtr container(CompactObjectCopy(raw.get()));
  auto action = std::make_unique<TActionNewMeta>();
  action->SetFromContainer(container.get());
  return action;
}

}  // namespace kx::testing
