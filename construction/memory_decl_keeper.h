#pragma once
// TMemoryDeclKeeper: a declaration keeper that keeps one declaration in memory, as the object container
// of the declaration keeper layout (objmodel/decl_keeper.h) that a metadata file holds. Saving writes at
// once, on the calling thread, so there is never a save to wait for. A metadata constructor without a
// keeper uses one to restore the declaration its session started from.
#include <memory>
#include <string>

#include "foundation/cells.h"
#include "objmodel/meta_decl_keeper.h"

namespace kx {

class TMemoryDeclKeeper : public TCustomMetaDeclKeeper {
 public:
  // A new declaration read from the kept container; with none, "Переданы пустые метаданные".
  std::unique_ptr<TDeclaration> Load() override;
  // Writes the declaration into a new container that replaces the kept one.
  void Save(const TDeclaration& declaration) override;
  // Empty when nothing is kept.
  void GetStoredMetaUID(std::string& uid) override;
  void CancelSave() override {}
  bool IsSaving() override { return false; }
  void WaitSaved() override {}
  bool Exists() override { return Container_ != nullptr; }
  void SaveContainer(PCell container) override { Container_.reset(container); }
  // A copy of the kept container; none when nothing is kept.
  PCell LoadContainer() override;

 private:
  TCellPtr Container_;
};

}  // namespace kx
