/*
 * Save serialises a declaration into an object container that this object owns; Load, the UID
 * query and the container copy all work from it.
 */
#include "construction/memory_decl_keeper.h"

#include "foundation/errors.h"
#include "foundation/index_keeper.h"
#include "foundation/obj_maker.h"
#include "objmodel/decl_keeper.h"
#include "objmodel/declaration.h"

namespace kx {

std::unique_ptr<TDeclaration> TMemoryDeclKeeper::Load() {
  if (!Container_) RaiseKxError(kEmptyMetadata);
  return TomDeclarationKeeper::ReadFromContainer(Container_.get());
}

void TMemoryDeclKeeper::Save(const TDeclaration& declaration) {
  auto keeper = TContainerIndexKeeper::CreateNew();
  TomDeclarationKeeper writer;
  writer.Write(declaration, *keeper);
  // The previous container is dropped only after the whole write has succeeded, so a write that
  // raises leaves the earlier copy usable.
  Container_.reset(keeper->ExtractObject());
}

void TMemoryDeclKeeper::GetStoredMetaUID(std::string& uid) {
  uid.clear();
  if (!Container_) return;
  TContainerIndexKeeper keeper(std::make_unique<TObjMaker>(Container_.get(), false));
  uid = TomDeclarationKeeper::ReadMetaUID(keeper);
}

PCell TMemoryDeclKeeper::LoadContainer() { return Container_ ? CloneCell(Container_.get()) : nullptr; }

}  // namespace kx
