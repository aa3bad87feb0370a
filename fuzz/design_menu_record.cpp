// The design menu configuration from the session's settings store ("DesignerMenus"): one container
// cell given to TDesignMenuConfig::LoadFromCell. Loading either raises the system's error, leaving the
// configuration as it was, or replaces it; a configuration that loads saves to a record that a second
// configuration loads to the same bytes.
#include <cstdint>
#include <memory>

#include "foundation/obj_container.h"
#include "foundation/streams.h"
#include "fuzz/fuzz_support.h"
#include "scenario/design_menu.h"

using namespace kx;

namespace {

TDesignMenuConfig& FuzzMenuConfig() {
  static TDesignMenuConfig* config = [] {
    auto* made = new TDesignMenuConfig();
    auto root = std::make_unique<TDesignMenuItem>();
    root->AddItem().ActionName = "Kept";
    made->SetMenu(1, std::move(root));
    return made;
  }();
  return *config;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TReadOnlyMemoryStream in(data, static_cast<int64_t>(size));
  TObjectPtr record;
  try {
    record.reset(ReadObjectFromStream(in));
  } catch (const EKxException&) {
    return 0;
  }
  TDesignMenuConfig& config = FuzzMenuConfig();
  const TCellPtr before(config.MakeCell());
  try {
    config.LoadFromCell(record.get());
  } catch (const EKxException&) {
    const TCellPtr after(config.MakeCell());
    KX_FUZZ_CHECK(fuzz::CellBytes(after.get()) == fuzz::CellBytes(before.get()));
    return 0;
  }
  const TCellPtr first(config.MakeCell());
  TDesignMenuConfig second;
  second.LoadFromCell(first.get());
  const TCellPtr again(second.MakeCell());
  KX_FUZZ_CHECK(fuzz::CellBytes(again.get()) == fuzz::CellBytes(first.get()));
  return 0;
}
