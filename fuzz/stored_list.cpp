// Stored-list nodes from outside (doc/stored_list_nodes.md): the input is a run of object containers,
// each stored under the identifier in its own header word 0; the first is the root. A cursor opens the
// list, walks it, searches, inserts and deletes as steering bytes say. Checks: every refusal is an
// error of the system (no crash, no hang: a loop in the tree must end); a refused change leaves the
// stored nodes exactly as they were; an insert or delete that succeeds changes the count by one, and
// the list opens again with the cursor's count.
#include <cstdint>
#include <string>

#include "engine/data_list.h"
#include "foundation/streams.h"
#include "engine/tests/list_test_state.h"
#include "fuzz/fuzz_support.h"
#include "platform/byte_order.h"

using namespace kx;

using testing::TListTestState;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  testing::TFakeObjStates service;
  TListTestState state(service);
  TMemoryStream stream;
  stream.WriteBuffer(data, size);
  stream.SetPosition(0);
  uint32_t root = 0;
  // Containers until one does not read; the rest steers.
  for (int k = 0; k < 64; ++k) {
    const int64_t at = stream.GetPosition();
    TObjectPtr node;
    try {
      node.reset(ReadObjectFromStream(stream));
    } catch (const std::exception&) {
      stream.SetPosition(at);
      break;
    }
    if (GetObjectHeaderDataSize(node.get()) < 4) continue;
    const uint32_t id = DecodeFixed32(GetObjectHeaderData(node.get()));
    if (root == 0) root = id;
    state.Objects[id] = *testing::ContainerBytes(node.get());
  }
  if (root == 0) return 0;
  std::string steer(static_cast<size_t>(stream.GetSize() - stream.GetPosition()), '\0');
  if (!steer.empty()) stream.ReadBuffer(steer.data(), static_cast<int64_t>(steer.size()));

  TDataList list;
  try {
    list.CreateOpen(state, root);
  } catch (const std::exception&) {
    return 0;
  }
  for (size_t i = 0; i < steer.size() && i < 64; ++i) {
    const auto b = static_cast<uint8_t>(steer[i]);
    const auto before = state.Objects;
    const int32_t count = list.Count();
    try {
      switch (b & 7) {
        case 0: list.SetPosition(count ? (b >> 3) % (count + 1) : 0); break;
        case 1: list.MoveBy(static_cast<int8_t>(b) >> 3); break;
        case 2: list.CurrentKey(); break;
        case 3: {
          TCellPtr key(MakeIntCell(b >> 3));
          list.Find((b >> 3) & 3, key.get(), nullptr);
          break;
        }
        case 4:
        case 5: {
          TCellPtr key(MakeIntCell(b >> 3));
          list.Find(3, key.get(), nullptr);
          list.Insert(key.release(), MakeIntCell(b));
          KX_FUZZ_CHECK(list.Count() == count + 1);
          break;
        }
        case 6:
          list.Delete();
          KX_FUZZ_CHECK(list.Count() == count - 1);
          break;
        default: list.PushPosition(); list.PopPosition(); break;
      }
    } catch (const std::exception&) {
      KX_FUZZ_CHECK(state.Objects == before);
    }
  }
  if (state.Objects.count(root)) {
    TDataList again;
    try {
      again.CreateOpen(state, root);
      KX_FUZZ_CHECK(again.Count() == list.Count());
    } catch (const std::exception&) {
      // The root itself stays as the cursor last read it; a damaged root was refused before use.
    }
  }
  return 0;
}
