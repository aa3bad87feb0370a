/*
 * Builds the constructor's parameters with both flags set, or with the flags as the global
 * settings hold them at the moment of the call.
 */
#include "construction/constructor_params.h"

#include "foundation/global_settings.h"

namespace kx {

std::unique_ptr<TMetaConstructorParams> TMetaConstructorParams::CreateDefault() {
  return std::make_unique<TMetaConstructorParams>(true, true);
}

std::unique_ptr<TMetaConstructorParams> TMetaConstructorParams::CreateFromConfig() {
  const TKxGlobalInfo& info = GetGlobalInfo();
  return std::make_unique<TMetaConstructorParams>(info.Idvlock(), info.IdvSavePosition());
}

}  // namespace kx
