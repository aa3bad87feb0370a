#pragma once
// TCustomMetaDeclKeeper: what keeps a declaration in a store (the file metadata keeper keeps it in a
// metadata file and saves in the background). The plain helpers combine the abstract operations the
// way their callers need them.
#include <memory>
#include <string>

#include "foundation/cells.h"

namespace kx {

class TDeclaration;

class TCustomMetaDeclKeeper {
 public:
  virtual ~TCustomMetaDeclKeeper() = default;

  // ---- virtual operations, in this order ----
  // A new declaration read from the store; the caller owns it.
  virtual std::unique_ptr<TDeclaration> Load() = 0;
  // Starts saving the declaration (a keeper may finish in the background).
  virtual void Save(const TDeclaration& declaration) = 0;
  virtual void GetStoredMetaUID(std::string& uid) = 0;
  virtual void CancelSave() = 0;
  virtual bool IsSaving() = 0;
  // Returns once no save runs.
  virtual void WaitSaved() = 0;
  virtual bool Exists() = 0;
  // Stores the container (taken over).
  virtual void SaveContainer(PCell container) = 0;
  // The stored container; the caller owns it (none when there is none).
  virtual PCell LoadContainer() = 0;

  // ---- plain operations ----
  std::unique_ptr<TDeclaration> LoadDecl() { return Load(); }
  std::string GetStoredUID() {
    std::string uid;
    GetStoredMetaUID(uid);
    return uid;
  }
  PCell LoadContainerWhenIdle() {
    WaitSaved();
    return LoadContainer();
  }
  void CancelKeeperSave() { CancelSave(); }
  void SaveDecl(const TDeclaration& declaration, bool wait) {
    Save(declaration);
    if (wait) WaitSaved();
  }
  void WaitKeeperSaved() { WaitSaved(); }
};

}  // namespace kx
