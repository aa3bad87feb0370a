// The enterprise service's states driven by operation sequences taken from the bytes: open and close
// read, write, temporary and nested states, get, put, delete, new identifiers, apply, reset, lock,
// write passes, and nested states freed without closing. Every refusal must be a service error with a
// known code; after each sequence (its states closed from the innermost out) the cell test finds
// nothing, every cell is back in the table's chains, no dynamic cell is left, and stopping reports no
// cell in use.
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/sys_log.h"
#include "fuzz/fuzz_support.h"
#include "platform/byte_order.h"
#include "storage/service_control.h"
#include "storage/service_states.h"
#include "storage/tests/memory_store.h"

using namespace kx;
using namespace kx::control_access;

namespace {

// Writes queued cells on the calling thread: Stop drains whatever is still queued through the same
// WriteQueuedCells call that operation 13 and the final checks make directly.
class TPassWriteManager : public TWriteManagerCustom {
 public:
  using TWriteManagerCustom::TWriteManagerCustom;
  void Stop() override { control_.WriteQueuedCells(); }
};

bool KnownCode(int32_t code) {
  for (int32_t c : {1, 9, 10, 70, 90, 91, 92, 93, 110})
    if (code == c) return true;
  return false;
}

// Builds an object whose header carries the identifier and whose header data holds the mark at
// bytes 12 to 15, so two puts of one identifier can differ in content.
TObjectPtr Object(uint32_t id, uint32_t mark) {
  TObjectPtr o(CreateObjectCell(20));
  SetObjectHeaderID(o.get(), id);
  EncodeFixed32(GetObjectHeaderData(o.get()) + 12, mark);
  return o;
}

// One open state and its kind. Both flags false means a read state; the static casts below rely on
// these flags, so they must match the type stored.
struct TEntry {
  std::unique_ptr<TState> state;
  bool temp = false;
  bool write = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (SetLogSink(nullptr), true);
  (void)quiet;
  testing::TMemoryKxStore store;
  store.OpenAndStart();
  // Objects 1 to 6 exist and 7 is the next identifier, while operations address 1 to 12, so about
  // half of them name an object that is not there at the start.
  for (uint32_t id = 1; id <= 6; ++id) store.ObjWrite(id, Object(id, id).get());
  store.SetNextIDs(7, 0x7FFFFFFF);
  TServiceParams params;
  params.CellCount = 24;
  params.CacheSize = 512;
  params.CacheObjMaxSize = 256;
  params.StateCount = 4;
  // One thread drives all the states, so none of them would be closed while a call waited for it.
  params.StateWaitTimeout = 0;
  params.TempStateWaitTimeout = 0;
  params.ObjectWaitPause = 0;
  auto control = std::make_unique<TServiceControl>();
  int reports = 0;
  control->ReportErrorHook = [&](TObjAccess&, std::string_view) { ++reports; };
  control->SetWriteManager(std::make_unique<TPassWriteManager>(*control));
  control->StartCore(store, params);

  std::vector<TEntry> stack;
  auto top = [&]() -> TEntry* { return stack.empty() ? nullptr : &stack.back(); };
  // Gives the innermost state if it can take changes, or null for an empty stack or a read state,
  // which turns the operation into a no-op.
  auto writable = [&]() -> TCustomWriteState* {
    TEntry* e = top();
    return e && (e->write || e->temp) ? static_cast<TCustomWriteState*>(e->state.get()) : nullptr;
  };
  // If Close throws, the entry stays on the stack; the closing loop at the end depends on this.
  auto closeTop = [&] {
    TEntry& e = stack.back();
    e.state->Close();
    stack.pop_back();
  };
  // Two bytes make one operation, at most 200 in all; an odd last byte is ignored.
  for (size_t i = 0; i + 1 < size && i < 400; i += 2) {
    const uint8_t op = data[i] % 15;
    const uint8_t arg = data[i + 1];
    const uint32_t id = 1 + arg % 12;
    try {
      switch (op) {
        case 0: {
          auto r = std::make_unique<TReadState>(control.get());
          // Opened before it is pushed, so a refused state is freed here and never reaches the
          // stack.
          r->Open();
          stack.push_back({std::move(r), false, false});
          break;
        }
        case 1: stack.push_back({std::make_unique<TWriteState>(control.get()), false, true}); break;
        case 2: {
          auto t = std::make_unique<TTempState>(control.get());
          t->Open();
          stack.push_back({std::move(t), true, false});
          break;
        }
        case 3:
        case 4:
          // The parent pointer refers to the heap state, not to the stack entry, so the push below
          // may reallocate the vector.
          if (TCustomWriteState* parent = writable()) {
            std::unique_ptr<TCustomWriteState> n;
            if (op == 3) n = std::make_unique<TWriteState>(control.get(), TWriteState::NestedTag{});
            else n = std::make_unique<TTempState>(control.get());
            n->InitNested(*parent);
            stack.push_back({std::move(n), op == 4, op == 3});
          }
          break;
        case 5:
          if (!stack.empty()) closeTop();
          break;
        case 6:
          if (TEntry* e = top()) {
            if (TObjAccess* a = e->state->GetObjAccess(id)) {
              // The access must be released on both paths; the refusal is then passed on to the
              // outer handler.
              try {
                {
                  TCellLockGuard lock(control->Cells());
                  KX_FUZZ_CHECK(a->GetIDO() == id);
                  if (!a->IsDeleted()) {
                    const TCell* image = a->GetObject();
                    KX_FUZZ_CHECK(!image || ObjectHeaderID(image) == id);
                  }
                }
                // The cell lock has ended by now. Example: arg 0x85 is 133, giving id 2 with the
                // top bit set, so object 2 is also modified; arg 1 only reads it.
                if ((arg & 0x80) && writable()) a->BeginModify();
              } catch (...) {
                a->Release();
                throw;
              }
              a->Release();
            }
          }
          break;
        case 7:
          // The mark is the whole arg: 0 and 12 both write object 1, with different contents.
          if (TCustomWriteState* w = writable()) w->ObjPut(id, Object(id, arg).get(), true);
          break;
        case 8:
          if (TCustomWriteState* w = writable()) w->ObjDelete(id);
          break;
        case 9:
          if (TCustomWriteState* w = writable()) w->NewID(arg & 1);
          break;
        case 10:
          if (TCustomWriteState* w = writable()) w->Apply();
          break;
        case 11:
          if (TCustomWriteState* w = writable()) w->ResetModifications();
          break;
        case 12:
          if (TEntry* e = top(); e && e->temp) {
            auto* t = static_cast<TTempState*>(e->state.get());
            if (arg & 1) t->Unlock();
            else t->Lock();
          }
          break;
        case 13: control->WriteQueuedCells(); break;
        case 14:
          // A nested state freed without closing.
          if (TEntry* e = top(); e && e->state->Level > 0) stack.pop_back();
          break;
      }
    } catch (const EKxService& e) {
      KX_FUZZ_CHECK(KnownCode(e.Code()));
    }
  }
  // Unlock every temporary state, then close from the innermost out.
  for (TEntry& e : stack)
    if (e.temp)
      while (static_cast<TTempState*>(e.state.get())->IsLocked()) static_cast<TTempState*>(e.state.get())->Unlock();
  while (!stack.empty()) {
    try {
      closeTop();
    } catch (const EKxService& e) {
      KX_FUZZ_CHECK(KnownCode(e.Code()));
      // closeTop threw before its own pop, so the entry is dropped here; otherwise the loop would
      // never end.
      stack.pop_back();
    }
  }
  // Drained first, because the counts below expect no cell still waiting to be written.
  control->WriteQueuedCells();
  control->__CellTest();
  KX_FUZZ_CHECK(!control->CellTestFailed());
  TControlAccessTable& cells = control->Cells();
  // The three counts leave out exactly one cell: for a table of 24 they must add up to 23.
  KX_FUZZ_CHECK(cells.FreeCount() + cells.UnusedCleanCount() + cells.UnusedObjectCount() + 1 == cells.Size());
  KX_FUZZ_CHECK(cells.DynamicCount() == 0);
  // The stack is empty by now, so the one state still counted is not one opened by the operations.
  KX_FUZZ_CHECK(control->States().Statistic().Count == 1);
  control->StopCore();
  // Checked after StopCore so that reports raised while stopping count too.
  KX_FUZZ_CHECK(reports == 0);
  return 0;
}
