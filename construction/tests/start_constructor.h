#pragma once
// The constructor the data starter makes in the tests and benchmarks that start the engine: metadata
// construction's own, made with the flags the starter gives.
#include <exception>
#include <memory>
#include <string_view>

#include "construction/constructor_params.h"
#include "construction/meta_constructor.h"
#include "engine/data_starter.h"
#include "foundation/errors.h"
#include "objmodel/declaration.h"

namespace kx::testing {

inline bool IsNotBuiltError(const std::exception& e) {
  return std::string_view(e.what()).substr(0, kNotImplementedText.size()) == kNotImplementedText;
}

// The library's constructor, counting the upgrades the start asks of it (UpgradeCalls) and those that
// found a declaration older than the current version (Upgrades).
class TStartConstructor : public TMetaConstructor {
 public:
  using TMetaConstructor::TMetaConstructor;
  void UpgradeMetadata() override {
    const TDeclaration* declaration = GetDeclaration();
    const bool old = declaration && declaration->ConstructorVersion < kConstructorVersion;
    TMetaConstructor::UpgradeMetadata();
    ++UpgradeCalls;
    if (old) ++Upgrades;
  }
  int UpgradeCalls = 0;
  int Upgrades = 0;
};

// The maker that makes it (in place of the library's one, which SetMetaConstructorMaker gives back).
inline TOMMetaConstructor* MakeStartConstructor(const TMetaConstructorStartParams& params) {
  return new TStartConstructor(std::make_unique<TMetaConstructorParams>(params.Idvlock, params.IdvSavePosition));
}

}  // namespace kx::testing
