// The simple data service driven by operation sequences from the bytes: read, write, temporary and
// nested states; get, put, delete, new identifier, apply, rollback, lock. Every refusal must be one of
// the service's errors, and every object read must match a model of the applied changes: a state sees
// the changes applied before it was opened, plus its own (a nested state: its carrier's current view).
// An applied deletion leaves the object unknown: the unitary store keeps deleted objects readable.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "foundation/sys_log.h"
#include "fuzz/fuzz_support.h"
#include "platform/byte_order.h"
#include "storage/simple_service.h"

using namespace kx;
using namespace kx::simple_service;

namespace {

using TView = std::map<uint32_t, int>;  // identifier -> fill; -1 none or deleted in the state
constexpr int kUnknown = -2;             // deleted by an applied state: gone, or the last stored

struct TSlot {
  std::unique_ptr<TState> state;
  TView snapshot;             // the applied changes when the state was opened
  TView own;                  // the state's changes
  int carrier = -1;           // slot of the carrier
  bool modelled = true;       // an invalidated temporary state is no longer modelled
  bool temp = false;
};

TObjectPtr Record(uint32_t id, uint8_t fill) {
  TObjectPtr o(CreateObjectCell(16));
  uint8_t* h = GetObjectHeaderData(o.get());
  EncodeFixed32(h, id);
  h[12] = fill;
  return o;
}

int Fill(PObject o) { return o ? GetObjectHeaderData(o)[12] : -1; }

const std::set<std::string>& KnownRefusals() {
  static const std::set<std::string> known{
      std::string(kObjectDeletedInState),  std::string(kObjectStillInUse),   std::string(kObjectAlreadyClosed),
      std::string(kIdentifiersExhausted),  std::string(kNotAllObjectsReleased), std::string(kReadStateNotModifiable),
      std::string(kTopTempApply),          std::string(kStateNotLocked),      std::string(kCarrierClassMismatch)};
  return known;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (SetLogSink(nullptr), true);
  (void)quiet;
  const std::filesystem::path dir = fuzz::WorkFolder() / "simple";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "Reexec");
  TSimpleService svc({});
  svc.DataPath = "simple/SDataStore.kxb";
  svc.JournalPath = "simple/STransactStore.kxt";
  svc.ReexecPath = "simple/Reexec/STransactStore.kxt";
  svc.Start();
  TView applied;
  TSlot slots[4];
  auto view = [&](int s, uint32_t id) {
    for (;;) {
      if (auto it = slots[s].own.find(id); it != slots[s].own.end()) return it->second;
      if (slots[s].carrier < 0) break;
      s = slots[s].carrier;
    }
    auto it = slots[s].snapshot.find(id);
    return it == slots[s].snapshot.end() ? -1 : it->second;
  };
  auto freeSlot = [&](int s) {
    for (TSlot& other : slots)
      if (other.carrier == s) return false;  // nested states go first
    slots[s] = TSlot();
    return true;
  };
  for (size_t i = 0; i + 2 < size && i < 600; i += 3) {
    const int s = data[i + 1] & 3;
    const uint32_t id = data[i + 2] % 6 + 1;
    const uint8_t fill = uint8_t(data[i + 2] / 6);
    TSlot& slot = slots[s];
    auto* write = dynamic_cast<TCustomWriteState*>(slot.state.get());
    try {
      switch (data[i] % 10) {
        case 0:  // open a read, write or temporary state in a free slot
          if (slot.state) break;
          if (fill % 3 == 0) {
            slot.state = std::make_unique<TReadState>(svc);
          } else if (fill % 3 == 1) {
            // One top-level write state at a time, as the writer lock keeps it across threads.
            bool writing = false;
            for (TSlot& other : slots)
              writing |= other.carrier < 0 && dynamic_cast<TWriteState*>(other.state.get()) != nullptr;
            if (writing) break;
            slot.state = std::make_unique<TWriteState>(svc);
          }
          else slot.state = std::make_unique<TTempState>(svc), slot.temp = true;
          slot.snapshot = applied;
          break;
        case 1: {  // a nested state in the slot's state, into slot (s + 1) & 3
          TSlot& n = slots[(s + 1) & 3];
          if (!write || n.state || write->Pending()) break;
          if (auto* w = dynamic_cast<TWriteState*>(write)) n.state = std::make_unique<TWriteState>(*w);
          else if (auto* t = dynamic_cast<TTempState*>(write)) n.state = std::make_unique<TTempState>(*t), n.temp = true;
          n.carrier = s;
          n.modelled = slot.modelled;
          break;
        }
        case 2:
        case 3: {  // read an object
          if (!slot.state) break;
          TObjAccess* a = slot.state->GetObj(id);
          const int got = Fill(a->GetObject());
          a->Close();
          const int want = view(s, id);
          if (slot.modelled && want != kUnknown) KX_FUZZ_CHECK(got == want);
          break;
        }
        case 4:
          if (!write) break;
          write->PutObj(id, Record(id, fill).get());
          slot.own[id] = fill;
          break;
        case 5:
          if (!write) break;
          write->DeleteObj(id);
          slot.own[id] = -1;
          break;
        case 6:
          if (write) write->NewID(fill & 1);
          break;
        case 7: {  // apply and free (a state with nested states open stays as it is)
          if (!write) break;
          bool hasNested = false;
          for (TSlot& other : slots) hasNested |= other.carrier == s;
          if (hasNested) break;
          const bool topTemp = slot.temp && slot.carrier < 0;
          try {
            write->Apply();
          } catch (const Exception&) {
            // A refused apply may have passed part of a nested state's changes to its carrier.
            slot.modelled = false;
            if (slot.carrier >= 0) slots[slot.carrier].modelled = false;
            throw;
          }
          KX_FUZZ_CHECK(!topTemp);
          if (slot.carrier >= 0) {
            for (auto [k, v] : slot.own) slots[slot.carrier].own[k] = v;
          } else {
            // The unitary store keeps a deleted object readable once the delete reaches it: unknown.
            for (auto [k, v] : slot.own) applied[k] = v == -1 ? kUnknown : v;
            // Unlocked temporary states are rolled back and no longer modelled.
            for (TSlot& other : slots) {
              auto* t = dynamic_cast<TTempState*>(other.state.get());
              if (t && !t->Valid()) other.modelled = false, other.own.clear();
            }
          }
          slot.own.clear();
          freeSlot(s);
          break;
        }
        case 8:
          if (!write) break;
          write->Rollback();
          slot.own.clear();
          break;
        case 9: {  // free without applying, or lock and unlock a temporary state
          if (auto* t = dynamic_cast<TTempState*>(slot.state.get()); t && (fill & 1)) {
            if (fill & 2) t->Lock();
            else t->Unlock();
            break;
          }
          if (slot.state) freeSlot(s);
          break;
        }
      }
    } catch (const Exception& e) {
      if (!KnownRefusals().count(e.Message)) {
        std::fprintf(stderr, "unexpected refusal: %s\n", ToUtf8(e.Message).c_str());
        KX_FUZZ_CHECK(false);
      }
    }
  }
  // Free nested states before their carriers.
  for (int round = 0; round < 4; ++round)
    for (int s = 0; s < 4; ++s)
      if (slots[s].state) freeSlot(s);
  svc.Shutdown();
  return 0;
}
