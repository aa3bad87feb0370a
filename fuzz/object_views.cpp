// Stored objects from outside read through object views: the input is a run of object containers, each
// committed in an in-memory object service under the identifier in its own header word 0 (the first is
// the object the views open); the rest steers reads of attribute elements (atoms, arrays, embedded
// structures, references) through the attributes' store functionals with their fill states, steps and
// their tests, texts, captions, deep copies and opening by address,
// over the view declaration of the engine tests. Checks: every refusal is an error of the system (no
// crash, no hang: reference cycles and deep nesting end), and a step that fails leaves the view where
// it was.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/array_val.h"
#include "engine/data_engine.h"
#include "engine/engine_library.h"
#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "objmodel/test_support/fake_obj_service.h"
#include "engine/tests/store_unit.h"
#include "engine/tests/view_declaration.h"
#include "foundation/startup.h"
#include "foundation/streams.h"
#include "fuzz/fuzz_support.h"
#include "objmodel/meta_obj.h"
#include "platform/byte_order.h"

using namespace kx;

namespace {

struct TFixture {
  testing::TViewDeclaration declaration;
  TStartup startup;
  TDataEngine engine;
  TFixture() {
    RegisterEngineLibrary(startup);
    engine.SetMeta(new TMetaObj(declaration.Decl.get(), false), true);
  }
};

TFixture& Fixture() {
  static TFixture* fixture = new TFixture();
  return *fixture;
}

void UseView(TCustomVal* view, uint8_t how) {
  if (!view) return;
  (void)view->GetText();
  (void)view->IsEmpty();
  if (auto* array = dynamic_cast<TArrayVal*>(view)) {
    const int32_t count = array->Count();
    if (count > 0) UseView(array->GetElementVal(1 + how % count).get(), how / 2);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFixture& fixture = Fixture();
  testing::TFakeObjService service;
  TMemoryStream stream;
  stream.WriteBuffer(data, size);
  stream.SetPosition(0);
  uint32_t first = 0;
  for (int k = 0; k < 16; ++k) {
    const int64_t at = stream.GetPosition();
    TObjectPtr object;
    try {
      object.reset(ReadObjectFromStream(stream));
    } catch (const std::exception&) {
      stream.SetPosition(at);
      break;
    }
    if (GetObjectHeaderDataSize(object.get()) < 4) continue;
    const uint32_t id = DecodeFixed32(GetObjectHeaderData(object.get()));
    if (first == 0) first = id;
    service.PutCommitted(id, object.get());
  }
  if (first == 0) return 0;
  std::string steer(static_cast<size_t>(stream.GetSize() - stream.GetPosition()), '\0');
  if (!steer.empty()) stream.ReadBuffer(steer.data(), static_cast<int64_t>(steer.size()));

  TSessionContext context(0, false);
  context.ObjService = &service;
  context.DataEngine = &fixture.engine;
  context.OpenBlock(true);
  ThreadContext = &context;
  struct TLeave {
    ~TLeave() { ThreadContext = nullptr; }
  } leave;

  std::unique_ptr<TStructValEx> view;
  try {
    view = TStructValEx::CreateById(first);
  } catch (const std::exception&) {
    return 0;
  }
  for (size_t i = 0; i + 2 < steer.size() && i < 96; i += 3) {
    const auto op = static_cast<uint8_t>(steer[i]);
    const int32_t ida = static_cast<uint8_t>(steer[i + 1]) % 16;
    const int32_t element = static_cast<uint8_t>(steer[i + 2]) % 4;
    const std::string before = view->GetAddrText();
    try {
      switch (op % 8) {
        case 0: UseView(view->GetAttrVal(ida, element).get(), op >> 3); break;
        case 1: {
          std::unique_ptr<TStructValEx> copy = view->StepCopy(ida, element);
          (void)copy->GetText();
          break;
        }
        case 2: (void)view->CanStep(ida, element); break;
        case 3: {
          (void)view->GetText();
          // The store functional's state queries; a parked cell from outside names no live modifier.
          const uint8_t fill = view->GetState(ida, element);
          (void)view->GetDataState(ida, element);
          (void)view->GetRecalcNeeded(ida, element);
          (void)view->IsAttrValEmpty(ida, element);
          if (fill == 3) (void)view->GetModifier(ida, element);
          break;
        }
        case 4:
          (void)view->GetCaption();
          (void)view->IsDeleted();
          (void)view->IsHierarchyRoot();
          (void)view->IsHierarchyLeaf();
          break;
        case 5: {
          std::unique_ptr<TCustomVal> deep = view->Clone(true);
          std::unique_ptr<TStructValEx> target = TStructValEx::CreateDetached(nullptr, view->Type);
          view->SaveTo(*target->GetPoint());
          (void)deep->GetText();
          break;
        }
        case 6: {
          std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CreateForObject(first);
          address->Add(static_cast<uint32_t>(ida), static_cast<uint32_t>(element));
          std::unique_ptr<TStructValEx> found;
          if (TryCreateViewByAddr(*address, found)) (void)found->GetCaption();
          break;
        }
        default:
          try {
            view->StepInto(ida, element);
          } catch (const std::exception&) {
            KX_FUZZ_CHECK(view->GetAddrText() == before);
            throw;
          }
          break;
      }
    } catch (const std::exception&) {
      // a clear error of the system
    }
  }
  return 0;
}
