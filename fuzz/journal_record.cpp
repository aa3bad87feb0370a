// A journal record from outside bytes (doc/journal_record.md): the input is one record container.
// CheckJournalRecord must accept or refuse it with an error of its own. An accepted record is read
// entry by entry (every list, every nested list, every action re-made by its class id) and written
// again into a new record, which must check, hold as many entries with the same class ids and stamps,
// answer the same last id, and compact to the same bytes when written a third time.
//
// The same input is also read as the fields of one registered action class: byte 0 picks the class
// (modulo the 23 of the journal's registry, in registration order), then records of a child number
// (0..5, 0 the point's own cell), a length byte and that many bytes each fill a field point. The class
// must load it or refuse it with an error of its own; what it loads it saves with every field it read
// present byte for byte as given, and the saved fields load and save again to the same bytes.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine_actions.h"
#include "engine/transaction.h"
#include "foundation/cells.h"
#include "foundation/obj_container.h"
#include "fuzz/fuzz_support.h"
#include "objmodel/data_actions.h"
#include "objmodel/hds_point.h"

using namespace kx;

namespace {

// An action that keeps the bytes of its field cell at child 1 (none when absent).
class TFuzzAction : public TCustomTransactionAction {
  KX_CLASS(TFuzzAction, TCustomTransactionAction)

 public:
  void Execute() override {}
  void GetCaption(std::string& text) override { text = "fuzz"; }
  void GetKindName(std::string& text) override { text = "fuzz"; }
  void SaveToPoint(THDSPoint& point) override {
    if (present) point.WriteDataKind(bytes.data(), static_cast<uint32_t>(bytes.size()), kFlagPresent, 1);
  }
  void LoadFromPoint(THDSPoint& point) override {
    uint32_t size = 0;
    const uint8_t* data = point.GetData(size, 1);
    present = data != nullptr;
    if (data) bytes.assign(reinterpret_cast<const char*>(data), size);
  }
  bool present = false;
  std::string bytes;
};

// One class per registry position, so that a class id survives a rewrite.
template <int N>
class TFuzzActionOf : public TFuzzAction {
  KX_CLASS(TFuzzActionOf, TFuzzAction)
};

template <int... N>
void RegisterAll(std::integer_sequence<int, N...>) {
  (ActionClasses().RegisterActionClass(TFuzzActionOf<N>::StaticClass()), ...);
}

void RegisterOnce() {
  static bool done = [] {
    RegisterAll(std::make_integer_sequence<int, 23>());
    return true;
  }();
  (void)done;
}

struct TEntryFacts {
  int32_t ClassId;
  int32_t Stamp;
  int depth;
};

// Reads the list into an action list (nested actions under their action) and notes every entry. An
// entry of class id 0 (an action whose class was not registered when it was written) passes the record
// check and is refused alone, as a clear error; `unregistered` is then set and the entry skipped.
std::unique_ptr<TOMDataActionList> ReadList(TActionList& list, std::vector<TEntryFacts>& facts, int depth,
                                            bool& unregistered) {
  auto actions = std::make_unique<TOMDataActionList>();
  for (int32_t i = 1; i <= list.Count(); ++i) {
    const TActionEntry entry = list.GetEntry(i);
    facts.push_back({entry.ClassId, entry.PreviousStamp, depth});
    if (entry.ClassId == 0) {
      bool refused = false;
      try {
        list.GetAction(i);
      } catch (const EKxException&) {
        refused = true;
      }
      KX_FUZZ_CHECK(refused);
      unregistered = true;
      continue;
    }
    std::unique_ptr<TOMDataAction> action = list.GetAction(i);
    if (list.HasNested(i)) {
      std::unique_ptr<TActionList> nested = list.Nested(i);
      std::unique_ptr<TOMDataActionList> inner = ReadList(*nested, facts, depth + 1, unregistered);
      if (inner->GetActionCount() > 0) action->SetNestedList(std::move(inner));
    }
    actions->AddAction(std::move(action));
  }
  return actions;
}

// Writes list 1 again with the stamps read (nested entries get 0, as the engine writes them).
void WriteList(TTransaction& record, TActionList& target, TOMDataActionList& actions, const std::vector<TEntryFacts>& facts) {
  size_t f = 0;
  for (int32_t i = 1; i <= actions.GetActionCount(); ++i) {
    while (f < facts.size() && facts[f].depth != 0) ++f;
    const int32_t stamp = f < facts.size() ? facts[f++].Stamp : 0;
    record.AddAction(target, *actions.GetAction(i), stamp);
  }
}

// The cells at the point's own place (when it is a leaf, not the node of the children) and its children
// 1..5, as bytes (absent: none).
std::vector<std::pair<int32_t, std::string>> FieldCells(THDSPoint& point) {
  std::vector<std::pair<int32_t, std::string>> cells;
  for (int32_t k = 0; k <= 5; ++k) {
    if (k == 0 && (!point.GetCell() || GetCellType(point.GetCell()) == CELL_NODE)) continue;
    uint32_t size = 0;
    const uint8_t* data = k == 0 ? point.GetData(size) : point.GetData(size, k);
    if (data) cells.emplace_back(k, std::string(reinterpret_cast<const char*>(data), size));
  }
  return cells;
}

std::unique_ptr<TOMDataAction> MakeRegistered(uint8_t pick) {
  const std::string_view name = kTransactionActionClassNames[pick % kTransactionActionClassNames.size()];
  std::unique_ptr<TObject> made(EngineActionClassList().FindClass(name).CreatePlain());
  auto* action = dynamic_cast<TOMDataAction*>(made.get());
  if (!action) return nullptr;
  made.release();
  return std::unique_ptr<TOMDataAction>(action);
}

void LoadOneClass(const uint8_t* data, size_t size) {
  if (size < 1) return;
  std::unique_ptr<TOMDataAction> action = MakeRegistered(data[0]);
  KX_FUZZ_CHECK(action != nullptr);
  HDSPPtr given(true);
  for (size_t at = 1; at + 2 <= size;) {
    const int32_t child = data[at] % 6;
    const size_t length = data[at + 1];
    at += 2;
    if (at + length > size) break;
    if (child == 0)
      given.WriteDataKind(data + at, static_cast<uint32_t>(length), kFlagPresent);
    else
      given.WriteDataKind(data + at, static_cast<uint32_t>(length), kFlagPresent, child);
    at += length;
  }
  try {
    action->LoadFromPoint(given);
  } catch (const EKxException&) {
    return;
  }
  HDSPPtr saved(true);
  action->SaveToPoint(saved);
  const auto givenCells = FieldCells(given);
  const auto savedCells = FieldCells(saved);
  // Every field the class wrote that the input held comes back as it was given.
  for (const auto& [child, bytes] : savedCells)
    for (const auto& [inChild, inBytes] : givenCells)
      if (inChild == child) KX_FUZZ_CHECK(inBytes == bytes);
  std::unique_ptr<TOMDataAction> again = MakeRegistered(data[0]);
  again->LoadFromPoint(saved);  // raises when what was saved cannot be read
  HDSPPtr savedAgain(true);
  again->SaveToPoint(savedAgain);
  KX_FUZZ_CHECK(FieldCells(savedAgain) == savedCells);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RegisterOnce();
  LoadOneClass(data, size);
  if (size < 4) return 0;
  std::string block(reinterpret_cast<const char*>(data), size);
  try {
    CheckJournalRecord(block.data(), block.size(), &ActionClasses());
  } catch (const EKxException&) {
    return 0;
  }
  auto* container = reinterpret_cast<PObject>(block.data());
  std::unique_ptr<TTransaction> view = TTransaction::CreateFromRecord(container, false);

  std::vector<TEntryFacts> facts1, facts2;
  bool unregistered = false;
  std::unique_ptr<TOMDataActionList> list1 = ReadList(*view->List1, facts1, 0, unregistered);
  std::unique_ptr<TOMDataActionList> list2 = ReadList(*view->List2, facts2, 0, unregistered);
  // A record with an unregistered action reads entry by entry but cannot be written again whole.
  if (unregistered) return 0;
  KX_FUZZ_CHECK(list1->GetActionCount() == view->List1->Count());

  auto copy = TTransaction::CreateNew(view->GetFirstId(), view->GetTime());
  copy->SetUser(view->GetUser());
  WriteList(*copy, *copy->List1, *list1, facts1);
  copy->AddActions(*list2, *copy->List2);
  KX_FUZZ_CHECK(copy->GetLastId() == view->GetLastId());
  KX_FUZZ_CHECK(copy->GetUser() == view->GetUser());

  TCellPtr written(CompactObjectCopy(copy->Container()));
  CheckJournalRecord(written.get(), GetCellSize(written.get()), &ActionClasses());  // raises when broken

  // Reading the copy finds the same entries (class ids, list 1's top-level stamps, nesting).
  auto back = TTransaction::CreateFromRecord(written.get(), false);
  std::vector<TEntryFacts> again1, again2;
  bool unregisteredAgain = false;
  std::unique_ptr<TOMDataActionList> back1 = ReadList(*back->List1, again1, 0, unregisteredAgain);
  std::unique_ptr<TOMDataActionList> back2 = ReadList(*back->List2, again2, 0, unregisteredAgain);
  KX_FUZZ_CHECK(!unregisteredAgain);
  KX_FUZZ_CHECK(again1.size() == facts1.size() && again2.size() == facts2.size());
  for (size_t i = 0; i < facts1.size(); ++i) {
    KX_FUZZ_CHECK(again1[i].ClassId == facts1[i].ClassId && again1[i].depth == facts1[i].depth);
    KX_FUZZ_CHECK(again1[i].Stamp == (facts1[i].depth == 0 ? facts1[i].Stamp : 0));
  }
  for (size_t i = 0; i < facts2.size(); ++i) KX_FUZZ_CHECK(again2[i].ClassId == facts2[i].ClassId && again2[i].Stamp == 0);

  // A third writing gives the same bytes as the second.
  auto third = TTransaction::CreateNew(back->GetFirstId(), back->GetTime());
  third->SetUser(back->GetUser());
  WriteList(*third, *third->List1, *back1, again1);
  third->AddActions(*back2, *third->List2);
  TCellPtr thirdBytes(CompactObjectCopy(third->Container()));
  KX_FUZZ_CHECK(fuzz::CellBytes(thirdBytes.get()) == fuzz::CellBytes(written.get()));
  return 0;
}
