// The readers of the older form stores and of the conversion map (designer/old_form_store.h,
// designer/scenario_convert.h) over outside bytes: the bytes are stored as a form resource and as a
// configuration record, both in a container file of the older layout and in the registry store, and read
// as the conversion map. A reader either refuses them with the system's error or gives back exactly the
// bytes as one whole cell; a map that loads saves and loads again to the same records.
#include <cstdint>
#include <string>

#include "designer/old_form_store.h"
#include "designer/scenario_convert.h"
#include "foundation/obj_container.h"
#include "foundation/registry.h"
#include "fuzz/fuzz_support.h"
#include "objmodel/form_conf.h"

using namespace kx;

namespace {

void CheckWhole(const TCellPtr& cell, std::string_view bytes) {
  KX_FUZZ_CHECK(cell != nullptr);
  KX_FUZZ_CHECK(fuzz::CellBytes(cell.get()) == bytes);
}

template <class F>
void Refused(F&& f) {
  try {
    f();
  } catch (const EKxException&) {
  } catch (const ERegistry&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    fuzz::WorkFolder();
    return OpenRegistryStore("kx.kxr", 0);
  }();
  KX_FUZZ_CHECK(ready);
  const std::string bytes(fuzz::Bytes(data, size));

  // The container of the older layout.
  {
    std::filesystem::remove(fuzz::WorkFolder() / "old.stg");
    {
      platform::TStructuredStorage s;
      s.Initialize("old.stg", platform::TStorageMode::Create);
      s.WriteFile("\\A\\32\\1_res.kxo", bytes);
      s.WriteFile("\\X_conf.kxo", bytes);
    }
    TFROldStoreGPSS store("old.stg");
    Refused([&] { CheckWhole(store.LoadResource(32, 1, "A"), bytes); });
    Refused([&] { store.LoadConfiguration("X"); });
    std::vector<std::string> list;
    store.ListConfigurations(list);
    KX_FUZZ_CHECK(list.size() == 1 && list[0] == "X");
  }
  // The registry store.
  {
    TFROldStoreReg store("Scenario");
    {
      TKxRegistry key("Scenario\\A\\32");
      KX_FUZZ_CHECK(WriteRegistryBuffer(key.Handle(), "1", bytes.data(), static_cast<int32_t>(bytes.size())));
      TKxRegistry root("Scenario");
      KX_FUZZ_CHECK(WriteRegistryBuffer(root.Handle(), "X_conf", bytes.data(), static_cast<int32_t>(bytes.size())));
    }
    Refused([&] { CheckWhole(store.LoadResource(32, 1, "A"), bytes); });
    Refused([&] { store.LoadConfiguration("X"); });
  }
  // The conversion map.
  Refused([&] {
    TCellPtr cell = CellFromEntryBytes(bytes, "\\conv_map");
    if (!cell || GetCellType(cell.get()) != CELL_OBJECT) return;
    TObjMaker record(cell.release(), true);
    TConvertMap map;
    map.LoadFromRecord(record);
    TObjMaker again;
    map.SaveToRecord(again);
    TConvertMap back;
    back.LoadFromRecord(again);
    KX_FUZZ_CHECK(back.Count() == map.Count());
    for (size_t i = 0; i < map.Count(); ++i) {
      KX_FUZZ_CHECK(back.Items[i]->GUID == map.Items[i]->GUID);
      KX_FUZZ_CHECK(back.Items[i]->UID == map.Items[i]->UID);
    }
  });
  return 0;
}
