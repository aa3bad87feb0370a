#include "engine/engine_library.h"

#include "engine/struct_val.h"
#include "engine/value_engine.h"
#include "foundation/errors.h"
#include "foundation/startup.h"

namespace kx {

namespace {

// What the object-model core opens through the engine.
class TEngineViewServices : public TValueViewServices {
 public:
  std::unique_ptr<TStructVal> CreateStructById(uint32_t ido) override { return TStructValEx::CreateById(ido); }
  std::unique_ptr<TStructVal> CreateStructByAddr(const TAtomDataAddr& address) override {
    return TStructValEx::CreateByAddr(address);
  }
  std::unique_ptr<TInnerListVal> CreateInnerList() override { RaiseKxError(kListViewsNotInstalled); }
};

TEngineViewServices gViewServices;

}  // namespace

void RegisterEngineLibrary(TStartup& startup) {
  startup.Start(
      std::string(kValueEngineLogChannel),
      [] {
        InitValueEngineUnit();
        SetValueViewServices(&gViewServices);
      },
      [] {
        SetValueViewServices(nullptr);
        DoneValueEngineUnit();
      });
}

}  // namespace kx
