// A declaration read from a metadata file by the declaration keeper, then upgraded by the metadata
// constructor from its version and its cached properties computed. The input is one selector byte and
// a compact container (a metadata file): bit 0 of the selector is Idvlock, bit 1 IdvSavePosition, and
// the rest (modulo 17) the constructor version the declaration claims (16: as stored). Errors are
// allowed; a crash, a hang or an endless walk is not. An upgrade either succeeds and leaves version 15,
// or fails and rolls the declaration back to the version it had; no session is left open.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

#include "construction/constructor_params.h"
#include "construction/meta_constructor.h"
#include "construction/struct_alteration.h"
#include "foundation/index_keeper.h"
#include "foundation/obj_container.h"
#include "foundation/sys_log.h"
#include "functionals/functionals_library.h"
#include "fuzz/fuzz_support.h"
#include "objmodel/decl_keeper.h"
#include "objmodel/declaration.h"
#include "objmodel/func_manager.h"
#include "objmodel/meta_obj.h"
#include "objmodel/type_plugins.h"
#include "platform/ui_services.h"

using namespace kx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    SetLogSink(nullptr);  // the reader and the constructor log every finding; the fuzzer needs none of it
    TFuncManager& registry = TFuncManager::Instance();
    registry.RegisterStandardClasses();
    BindFunctionalsMembers(registry);
    InitMetaStructAlterationUnit();
    InitMetaConstructorUnit();
    InitTypePluginsUnit();
    return true;
  }();
  (void)ready;
  if (size < 1 || size - 1 > kMaxCellSize) return 0;
  const uint8_t selector = data[0];
  try {
    CheckObjectBlock(data + 1, size - 1);
  } catch (const EKxException&) {
    return 0;
  }
  PCell block = static_cast<PCell>(std::malloc(size - 1));
  std::memcpy(block, data + 1, size - 1);
  TCellPtr container(block);
  std::unique_ptr<TDeclaration> declaration;
  try {
    declaration = TomDeclarationKeeper::ReadFromContainer(container.get());
  } catch (const std::exception&) {
  }
  platform::HeadlessUiServices().ResetScript();
  if (!declaration) return 0;
  const int32_t claimed = (selector >> 2) % 17;
  if (claimed < 16) declaration->ConstructorVersion = claimed;
  const int32_t version = declaration->ConstructorVersion;

  auto params = std::make_unique<TMetaConstructorParams>((selector & 1) != 0, (selector & 2) != 0);
  TMetaConstructor constructor(std::move(params));
  try {
    constructor.SetMetaRef(TMetaObjectRef::CreateWithDeclaration(declaration.release(), true, true));
  } catch (const std::exception&) {
    // The recalculation that follows the hand-over may refuse the declaration; it stays the current one.
  }
  if (!constructor.GetDeclaration()) return 0;
  constructor.Alteration().InitCIDCounter();
  bool upgraded = false;
  try {
    constructor.UpgradeMetadata();
    upgraded = true;
  } catch (const std::exception&) {
  }
  KX_FUZZ_CHECK(constructor.Alteration().AlterationDeep == 0);
  KX_FUZZ_CHECK(constructor.GetDeclaration()->ConstructorVersion == (upgraded ? 15 : version));
  constructor.GetDeclaration()->CacheValid = false;
  try {
    constructor.CalcCachedProps(false);
  } catch (const std::exception&) {
  }
  platform::HeadlessUiServices().ResetScript();
  return 0;
}
