/*
 * Publishes the host's file system in the context chain and lets scripts read from it; LOAD looks
 * the store up on each call, so it works with whichever store is set when the script runs.
 */
#include "script/file_unit.h"

#include "objmodel/shared_obj.h"
#include "script/script_kinds.h"

namespace kx {

TVFSCustom* GetFileStore(TContext* context) {
  auto* reference = dynamic_cast<TRefObj*>(context->FindObject(kFileStoreKey));
  // A missing entry, an entry of another class and a reference that holds no file system all end
  // as null here, so callers get either a non-null store or the EScript.
  auto* fileSystem = reference != nullptr ? dynamic_cast<TVFSCustom*>(reference->Object()) : nullptr;
  if (fileSystem == nullptr) throw EScript(std::string(kNoFileStoreText));
  return fileSystem;
}

void SetFileStore(TContext* context, TVFSCustom* fileSystem) {
  context->SetObject(kFileStoreKey, new TRefObj(fileSystem), true);
}

namespace {

class TFD_Load : public TFunctionDecl {
  KX_CLASS(TFD_Load, TFunctionDecl)

 public:
  TFD_Load() { Declare("LOAD", "Загрузить файл FILENAME в строку. Возвращает полученную строку."_cp, {"FILENAME"}); }
  TValue* Execute(TContext* context, TParams* params) override {
    // Looked up before FILENAME is evaluated, so a missing store is reported first.
    TVFSCustom* store = GetFileStore(context);
    const std::string name = GetParamStr(params, context, "FILENAME");
    TCellPtr cell(store->ReadFile(name));
    return new TValueAtom(std::make_unique<TAtomString>(ReadStrCell(cell.get())));
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetStringPhys(phys); }
  void GetParamPhys(int32_t, std::string_view, TValuePhys& phys) override { SetStringPhys(phys); }
};

}  // namespace

void TFuncUnitFile::RegisterFunctions(TContext* context) { TContext::RegisterFunction(context, new TFD_Load); }

}  // namespace kx
