// A list kept inside an object, from outside (doc/list_values.md): the input is one object container
// whose slot 1 holds the list, then steering bytes. The first steering byte chooses the list's form
// (bit 0 keyed, bit 1 string keys instead of numbers, bit 2 number data instead of strings, bit 3 unique
// keys); every further byte one list-view operation: positions and moves, reads of the current
// element, searches in every mode (also outside 0-3), inserts, deletes, the position stack, the text
// forms and copies. Checks: every refusal is an error of the system (no crash, no hang); a refused
// insert or delete leaves the container's bytes as they were; an insert that succeeds adds one
// element and a delete that succeeds takes one away.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/engine_library.h"
#include "engine/tests/view_declaration.h"
#include "foundation/obj_container.h"
#include "foundation/startup.h"
#include "foundation/streams.h"
#include "fuzz/fuzz_support.h"
#include "objmodel/hds_point.h"
#include "objmodel/value_views.h"

using namespace kx;

namespace {

struct TListFuzzFixture {
  testing::TViewDeclaration declaration;
  TStartup startup;
  TListFuzzFixture() { RegisterEngineLibrary(startup); }
};

std::string ContainerImage(PObject container) {
  TObjectPtr copy(CompactObjectCopy(container));
  return std::string(reinterpret_cast<const char*>(copy.get()), GetCellSize(copy.get()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TListFuzzFixture fixture;
  TMemoryStream stream;
  stream.WriteBuffer(data, size);
  stream.SetPosition(0);
  PObject container = nullptr;
  try {
    container = ReadObjectFromStream(stream);
  } catch (const std::exception&) {
    return 0;
  }
  HDSPPtr root(container, true);
  std::string steer(static_cast<size_t>(stream.GetSize() - stream.GetPosition()), '\0');
  if (!steer.empty()) stream.ReadBuffer(steer.data(), static_cast<int64_t>(steer.size()));
  if (steer.empty()) return 0;

  TTypes& types = fixture.declaration.Types();
  const auto form = static_cast<uint8_t>(steer[0]);
  std::unique_ptr<THDSPoint> at = root.CreateChild(1, 0);
  std::unique_ptr<TInnerListVal> list = TInnerListVal::CreateOnPoint(at, true);
  list->Type = form & 4 ? types.GetNumberType() : types.GetStringType();
  if (form & 1) list->KeyType = form & 2 ? types.GetStringType() : types.GetNumberType();
  list->KeyUnique = form & 8 ? 1 : 0;

  auto keyAtom = [&](uint8_t b) -> std::unique_ptr<TAtomValue> {
    if (!list->HasKey()) return nullptr;
    if (form & 2) return std::make_unique<TAtomString>(std::string(1, static_cast<char>('a' + b % 8)));
    return std::make_unique<TAtomFloat>(b % 8);
  };
  auto dataAtom = [&](uint8_t b) -> std::unique_ptr<TAtomValue> {
    if (form & 4) return std::make_unique<TAtomFloat>(b % 5);
    return std::make_unique<TAtomString>(std::string(1, static_cast<char>('p' + b % 5)));
  };

  for (size_t i = 1; i < steer.size() && i < 48; ++i) {
    const auto b = static_cast<uint8_t>(steer[i]);
    const std::string before = ContainerImage(root.GetContainer());
    int32_t count = -1;
    bool changing = false;
    try {
      count = list->Count();
      switch (b & 15) {
        case 0: list->SetPosition(static_cast<int8_t>(b) >> 4); break;
        case 1: list->MoveBy(static_cast<int8_t>(b) >> 4); break;
        case 2: list->GetData(); list->GetKey(); break;
        case 3: list->First(); break;
        case 4: list->Last(); break;
        case 5: {
          auto key = keyAtom(b >> 4);
          list->Find((b >> 4) % 6 - 1, key.get(), nullptr);  // modes -1 .. 4
          break;
        }
        case 6: {
          auto key = keyAtom(b >> 4);
          auto value = dataAtom(b >> 4);
          list->Find(0, key.get(), value.get());
          break;
        }
        case 7:
        case 8: {
          changing = true;
          auto key = keyAtom(b >> 4);
          auto value = dataAtom(b >> 5);
          list->Insert(key.get(), *value);
          KX_FUZZ_CHECK(list->Count() == count + 1);
          break;
        }
        case 9:
          changing = true;
          list->DeleteCurrent();
          KX_FUZZ_CHECK(list->Count() == count - 1);
          break;
        case 10: {
          changing = true;
          auto key = keyAtom(b >> 4);
          auto value = dataAtom(b >> 4);
          list->DeleteByKeyData(key.get(), *value, b & 16);
          break;
        }
        case 11: list->PushPosition(); break;
        case 12: list->PopPosition(); break;
        case 13: (void)list->GetText(); break;
        case 14: {
          std::unique_ptr<TCustomVal> copy = list->Clone(true);
          KX_FUZZ_CHECK(dynamic_cast<TListVal&>(*copy).Count() == count);
          break;
        }
        default:
          changing = true;
          list->SetText(b & 16 ? "x\t1\r\ny" : "1\t2");
          break;
      }
    } catch (const std::exception&) {
      if (changing && count >= 0 && (b & 15) != 15)
        KX_FUZZ_CHECK(ContainerImage(root.GetContainer()) == before);
    }
  }
  return 0;
}
