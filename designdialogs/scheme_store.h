#pragma once
// The store of scheme files: finds, reads and writes schemes by name.
//
// TKxschemeStore is the interface the editor and the actions use; TKxschemeStdStore keeps each scheme
// as a file (".kxs", doc/scheme-file.md) in a folder, by default "KxSсhema" under the start folder (the
// fourth letter is the Cyrillic "с"). A relative name is taken inside the folder, an absolute one
// (from the root, "\\server", or a drive letter and a colon) as it stands.
//
// NewKeeper and Load hand a new keeper to the caller. Load of a name without a file gives an empty
// record (which reading rejects as a record without a kind); a file that is not a sound container
// raises and nothing changes. Save replaces the whole file so that a crash leaves the old one or the
// new one.
#include <memory>
#include <string>
#include <string_view>

#include "foundation/index_keeper.h"
#include "platform/kx_object.h"

namespace kx {

inline constexpr std::string_view kSchemeFolderName = "KxSсhema"_cp;
inline constexpr std::string_view kSchemeFileExt = "kxs";

class TKxschemeStore : public TObject {
  KX_CLASS(TKxschemeStore, TObject)
 public:
  bool Exists(const std::string& name) { return DoExists(name); }
  std::unique_ptr<TCustomIndexKeeper> NewKeeper() { return DoNewKeeper(); }
  std::unique_ptr<TCustomIndexKeeper> Load(const std::string& name) { return DoLoad(name); }
  // Whether the scheme of that name is closed to writing; no store closes any.
  virtual bool IsReadOnly(const std::string& name);
  void Save(const std::string& name, TCustomIndexKeeper& keeper) { DoSave(name, keeper); }
  virtual std::string GetFolder();
  void SetFolder(std::string_view folder) { folder_ = folder; }

 protected:
  virtual bool DoExists(const std::string& name) = 0;
  virtual std::unique_ptr<TCustomIndexKeeper> DoNewKeeper() = 0;
  virtual std::unique_ptr<TCustomIndexKeeper> DoLoad(const std::string& name) = 0;
  virtual void DoSave(const std::string& name, TCustomIndexKeeper& keeper) = 0;

  std::string folder_;  // empty: the default folder
};

class TKxschemeStdStore : public TKxschemeStore {
  KX_CLASS(TKxschemeStdStore, TKxschemeStore)
 public:
  // The folder, or "KxSсhema" under the start folder when none is set.
  std::string GetFolder() override;
  // A relative name inside the folder; an absolute one unchanged.
  std::string ResolvePath(const std::string& name);

 protected:
  bool DoExists(const std::string& name) override;
  std::unique_ptr<TCustomIndexKeeper> DoNewKeeper() override;
  std::unique_ptr<TCustomIndexKeeper> DoLoad(const std::string& name) override;
  // Makes the folder when it is missing.
  void DoSave(const std::string& name, TCustomIndexKeeper& keeper) override;
};

}  // namespace kx
