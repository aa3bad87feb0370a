// A form override file read by ReadFormOverride, its resource converted by ConvertResource over the
// small object model of objmodel's tests. A refused file raises the system's error; an accepted one is
// the file's bytes, holds a container (zipped or not), and converts in every mode into a well-formed
// compact container; going to UID form twice changes nothing more.
#include <cstdint>
#include <string>

#include "foundation/obj_container.h"
#include "fuzz/fuzz_support.h"
#include "objmodel/om_entities.h"
#include "objmodel/tests/test_constructor.h"
#include "objmodel/tests/test_declaration.h"
#include "platform/clock.h"
#include "scenario/form_files.h"

using namespace kx;

namespace {

struct TOverrideWorld {
  testing::TTestDeclaration Model;
  testing::TTestConstructor Constructor{Model.Decl.get()};
  platform::TFixedClock Clock{{2026, 12, 12, 10, 0, 0}};
  TGUID Form;
};

TOverrideWorld& World() {
  static TOverrideWorld* world = [] {
    fuzz::WorkFolder();
    auto* w = new TOverrideWorld;
    RegisterOMAddrClasses();
    SetMetaConstructor(&w->Constructor);
    platform::SetClock(&w->Clock);
    GetOMGlobal().Init(1);
    for (int i = 0; i < 16; ++i) w->Form.Bytes[i] = static_cast<uint8_t>(i * 17);
    std::filesystem::create_directories(fuzz::WorkFolder() / "Forms");
    return w;
  }();
  return *world;
}

void CheckConverted(const TCell* cell) {
  KX_FUZZ_CHECK(GetCellType(cell) == CELL_OBJECT);
  KX_FUZZ_CHECK(IsObjectCompact(cell));
  CheckObjectBlock(cell, GetCellSize(cell));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TOverrideWorld& world = World();
  const std::string name = platform::Cp1251ToUtf8(FormOverrideFileName(world.Form));
  {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  TCellPtr cell;
  try {
    cell = ReadFormOverride(world.Form);
  } catch (const EKxException&) {
    return 0;
  }
  KX_FUZZ_CHECK(cell != nullptr);
  KX_FUZZ_CHECK(fuzz::CellBytes(cell.get()) == fuzz::Bytes(data, size));
  TCellPtr resource(GetCellType(cell.get()) == CELL_ZIPPED ? UnzipCell(cell.get()) : CloneCell(cell.get()));
  TObjectPtr uid = ConvertResource(resource.get(), rcToUIDForm);
  CheckConverted(uid.get());
  TObjectPtr again = ConvertResource(uid.get(), rcToUIDForm);
  KX_FUZZ_CHECK(fuzz::CellBytes(again.get()) == fuzz::CellBytes(uid.get()));
  CheckConverted(ConvertResource(uid.get(), rcFromUIDForm).get());
  CheckConverted(ConvertResource(resource.get(), rcUnchanged).get());
  return 0;
}
