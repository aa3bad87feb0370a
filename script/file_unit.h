#pragma once
// The FILE unit: LOAD reads a whole file of the script's file store into a string. The file store is
// the file system (script/virtual_fs.h) that the host puts into the context chain under "filestore"
// as a reference (TRefObj); the host owns it.
#include <string_view>

#include "script_runtime/script_functions.h"
#include "script/virtual_fs.h"

namespace kx {

inline constexpr std::string_view kFileUnitName = "FILE";
inline constexpr std::string_view kFileStoreKey = "filestore";
inline constexpr std::string_view kNoFileStoreText = "Не удалось получить хранилище файлов"_cp;

// The file system under "filestore" in the chain; none raises EScript kNoFileStoreText.
TVFSCustom* GetFileStore(TContext* context);
// Stores a reference to the file system (not owned) under "filestore" in the context itself.
void SetFileStore(TContext* context, TVFSCustom* fileSystem);

class TFuncUnitFile : public TFuncUnitCustom {
  KX_CLASS(TFuncUnitFile, TFuncUnitCustom)

 public:
  TFuncUnitFile() : TFuncUnitCustom(kFileUnitName) {}

 protected:
  void RegisterFunctions(TContext* context) override;
};

}  // namespace kx
