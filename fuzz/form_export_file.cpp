// A form export file (".kxf") read by ReadFormExport, its resource converted back by ConvertResource over
// the small object model of objmodel's tests. A refused file raises the system's error; an accepted one
// has its type and kind in range and a well-formed compact resource that converts in every mode into
// one as well.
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

struct TExportWorld {
  testing::TTestDeclaration Model;
  testing::TTestConstructor Constructor{Model.Decl.get()};
  platform::TFixedClock Clock{{2026, 12, 12, 10, 0, 0}};
};

TExportWorld& World() {
  static TExportWorld* world = [] {
    fuzz::WorkFolder();
    auto* w = new TExportWorld;
    RegisterOMAddrClasses();
    SetMetaConstructor(&w->Constructor);
    platform::SetClock(&w->Clock);
    GetOMGlobal().Init(1);
    return w;
  }();
  return *world;
}

void CheckResource(const TCell* cell) {
  KX_FUZZ_CHECK(GetCellType(cell) == CELL_OBJECT);
  KX_FUZZ_CHECK(IsObjectCompact(cell));
  CheckObjectBlock(cell, GetCellSize(cell));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  World();
  fuzz::PutFile("form.kxf", fuzz::Bytes(data, size));
  const std::string name = platform::Utf8ToCp1251((fuzz::WorkFolder() / "form.kxf").string());
  TFormExport file;
  try {
    file = ReadFormExport(name);
  } catch (const EKxException&) {
    return 0;
  }
  KX_FUZZ_CHECK(file.Type <= ftFolder);
  KX_FUZZ_CHECK(file.Kind <= fkList);
  CheckResource(file.Resource.get());
  for (int32_t mode : {rcFromUIDForm, rcToUIDForm, rcUnchanged}) CheckResource(ConvertResource(file.Resource.get(), mode).get());
  return 0;
}
