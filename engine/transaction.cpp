#include "engine/transaction.h"

#include <bit>
#include <climits>
#include <cstring>
#include <string>

#include "foundation/errors.h"
#include "foundation/sys_log.h"
#include "platform/byte_order.h"

namespace kx {

namespace {

[[noreturn]] void RaiseDamaged(std::string_view why) {
  RaiseKxError(std::string(kObjectDamaged) + ": " + std::string(why));
}

// Nested lists deeper than this are taken for damage (they would only exhaust the stack).
constexpr int kMaxNestedDepth = 64;

}  // namespace

// ---- registry ----

void RegisterTransactionActions(const TClassList& classes) {
  TTransactionActionList& registry = ActionClasses();
  registry.ClearActionClasses();
  try {
    for (std::string_view name : kTransactionActionClassNames) {
      const TClassInfo& info = classes.FindClass(name);
      if (!info.InheritsFrom(TOMDataAction::StaticClass()))
        RaiseKxErrorFmt("Класс \"%s\" не является действием"_cp, {std::string(name)});
      registry.RegisterActionClass(info);
    }
  } catch (...) {
    registry.ClearActionClasses();
    TSysLog::WriteTo(kTransactionActionsLogChannel, "RegisterTransactionActions: registry left empty");
    throw;
  }
}

// ---- TActionList ----

TActionList::~TActionList() {
  if (OwnsPoint) delete Point;
}

int32_t TActionList::Count() { return static_cast<int32_t>(Point->GetChildCount()); }

int32_t TActionList::Add(int32_t classId, int32_t previousStamp) {
  const int32_t index = Count() + 1;
  uint8_t head[kEntryHeadSize];
  EncodeFixed32(head, static_cast<uint32_t>(classId));
  EncodeFixed32(head + 4, static_cast<uint32_t>(previousStamp));
  std::unique_ptr<THDSPoint> entry = Point->CreateChild(index, 0);
  entry->WriteDataKind(head, sizeof head, kFlagPresent, kEntryHeadStep);
  return index;
}

TActionEntry TActionList::GetEntry(int32_t i) {
  uint32_t size = 0;
  const uint8_t* head = Point->GetData(size, i, kEntryHeadStep);
  if (!head || size != kEntryHeadSize) RaiseDamaged("journal entry without its class cell");
  return {static_cast<int32_t>(DecodeFixed32(head)), static_cast<int32_t>(DecodeFixed32(head + 4))};
}

std::unique_ptr<THDSPoint> TActionList::FieldPoint(int32_t i) { return Point->CreateChild(i, kEntryFieldsStep); }

std::unique_ptr<TOMDataAction> TActionList::GetAction(int32_t i) {
  const TActionEntry entry = GetEntry(i);
  const TClassInfo* info = ActionClasses().GetActionClass(entry.ClassId);
  if (!info || !info->CanCreatePlain()) RaiseKxErrorFmt("Неизвестный класс действия %d"_cp, {entry.ClassId});
  std::unique_ptr<TObject> made(info->CreatePlain());
  auto* action = dynamic_cast<TOMDataAction*>(made.get());
  if (!action) RaiseKxErrorFmt("Неизвестный класс действия %d"_cp, {entry.ClassId});
  made.release();
  std::unique_ptr<TOMDataAction> result(action);
  std::unique_ptr<THDSPoint> fields = FieldPoint(i);
  result->LoadFromPoint(*fields);
  return result;
}

bool TActionList::HasNested(int32_t i) { return Point->GetChildCount(i, kEntryNestedStep) > 0; }

std::unique_ptr<TActionList> TActionList::Nested(int32_t i) {
  std::unique_ptr<THDSPoint> p = Point->CreateChild(i, kEntryNestedStep);
  auto list = std::make_unique<TActionList>(p.get(), true);
  p.release();
  return list;
}

// ---- TTransaction ----

TTransaction::~TTransaction() {
  List1.reset();
  List2.reset();
  Point.reset();
}

void TTransaction::MakeLists() {
  std::unique_ptr<THDSPoint> p1 = Point->CreateChild(kJournalList1, 0);
  std::unique_ptr<THDSPoint> p2 = Point->CreateChild(kJournalList2, 0);
  List1 = std::make_unique<TActionList>(p1.release(), true);
  List2 = std::make_unique<TActionList>(p2.release(), true);
}

std::unique_ptr<TTransaction> TTransaction::CreateNew(int32_t firstId, double time) {
  std::unique_ptr<TTransaction> t(new TTransaction());
  t->Point = HDSPPtr::CreateRecord(true);
  uint8_t* header = t->Point->GetRecordHeader();
  std::memset(header, 0, kJournalHeaderSize);
  EncodeFixed32(header + kJournalFirstIdOffset, static_cast<uint32_t>(firstId));
  EncodeFixed64(header + kJournalTimeOffset, std::bit_cast<uint64_t>(time));
  t->MakeLists();
  return t;
}

std::unique_ptr<TTransaction> TTransaction::CreateFromRecord(PObject container, bool owned) {
  if (!container || GetObjectHeaderDataSize(container) < kJournalHeaderSize)
    RaiseDamaged("journal record without its 20-byte header");
  std::unique_ptr<TTransaction> t(new TTransaction());
  t->Point = HDSPPtr::CreateOver(container, owned);
  t->MakeLists();
  return t;
}

std::array<uint8_t, kJournalHeaderSize> TTransaction::GetHeader() {
  std::array<uint8_t, kJournalHeaderSize> out{};
  std::memcpy(out.data(), Point->GetRecordHeader(), kJournalHeaderSize);
  return out;
}

int32_t TTransaction::GetStateVersion() {
  return static_cast<int32_t>(DecodeFixed32(Point->GetRecordHeader() + kJournalStateVersionOffset));
}
int32_t TTransaction::GetFirstId() {
  return static_cast<int32_t>(DecodeFixed32(Point->GetRecordHeader() + kJournalFirstIdOffset));
}
int32_t TTransaction::GetUser() {
  return static_cast<int32_t>(DecodeFixed32(Point->GetRecordHeader() + kJournalUserOffset));
}
double TTransaction::GetTime() {
  return std::bit_cast<double>(DecodeFixed64(Point->GetRecordHeader() + kJournalTimeOffset));
}
void TTransaction::SetUser(int32_t ido) {
  EncodeFixed32(Point->GetRecordHeader() + kJournalUserOffset, static_cast<uint32_t>(ido));
}

namespace {

// An action of a class the registry does not know would be written with id 0, a record no reader can
// take back: the whole tree is refused before anything is written.
void RequireRegistered(const TOMDataAction& action, int depth) {
  if (depth > kMaxNestedDepth) RaiseAlgorithmError("journal lists nested too deep");
  if (ActionClasses().IndexOfActionClass(action.ClassType()) == 0)
    RaiseAlgorithmError(std::string(kUnregisteredActionClass) + std::string(action.ClassName()));
  if (action.GetNestedCount() == 0) return;
  TOMDataActionList& nested = const_cast<TOMDataAction&>(action).GetNestedList();
  for (int32_t i = 1; i <= nested.GetActionCount(); ++i) RequireRegistered(*nested.GetAction(i), depth + 1);
}

}  // namespace

void TTransaction::AddAction(TActionList& list, TOMDataAction& action, int32_t previousStamp) {
  RequireRegistered(action, 0);
  const int32_t id = ActionClasses().IndexOfActionClass(action.ClassType());
  const int32_t index = list.Add(id, previousStamp);
  try {
    {
      std::unique_ptr<THDSPoint> fields = list.FieldPoint(index);
      action.SaveToPoint(*fields);
    }
    if (action.GetNestedCount() > 0) {
      std::unique_ptr<TActionList> nested = list.Nested(index);
      AddActions(action.GetNestedList(), *nested);
    }
    // The running size of a container being built costs nothing to ask.
    if (GetObjectTotalSize(Container()) > RecordLimit)
      RaiseKxErrorFmt(kSessionTooLarge, {int64_t(List1->Count()), int64_t(RecordLimit)});
  } catch (...) {
    list.Point->DeleteAt(index);
    throw;
  }
}

void TTransaction::AddActions(const TOMDataActionList& actions, TActionList& list) {
  for (int32_t i = 1; i <= actions.GetActionCount(); ++i) AddAction(list, *actions.GetAction(i), 0);
}

std::unique_ptr<HDSPPtr> TTransaction::TakePoint() {
  List1.reset();
  List2.reset();
  return std::move(Point);
}

// ---- checking a record from outside ----

namespace {

void CheckList(THDSPoint& list, const TTransactionActionList* classes, int depth) {
  if (depth > kMaxNestedDepth) RaiseDamaged("journal lists nested too deep");
  const uint32_t n = list.GetChildCount();
  for (uint32_t i = 1; i <= n; ++i) {
    const auto e = static_cast<int32_t>(i);
    const uint32_t children = list.GetChildCount(e, 0);
    const PCell entry = list.GetCell(e);
    if (!entry || GetCellType(entry) != CELL_NODE || children > 3) RaiseDamaged("journal entry of a wrong shape");
    uint32_t size = 0;
    const uint8_t* head = list.GetData(size, e, kEntryHeadStep);
    if (!head || size != kEntryHeadSize || list.GetChildCount(e, kEntryHeadStep) != 0)
      RaiseDamaged("journal entry without its class cell");
    // Class id 0 is the stored form of an action whose class was not registered when it was written:
    // the record is sound and its other entries read; that entry alone cannot be read back (GetAction).
    const auto classId = static_cast<int32_t>(DecodeFixed32(head));
    if (classes && classId != 0 && !classes->GetActionClass(classId))
      RaiseDamaged("journal entry of an unknown action class");
    if (children == 3 && list.GetChildCount(e, kEntryNestedStep) > 0) {
      std::unique_ptr<THDSPoint> nested = list.CreateChild(e, kEntryNestedStep);
      CheckList(*nested, classes, depth + 1);
    }
  }
}

}  // namespace

void CheckJournalRecord(const void* block, size_t size, const TTransactionActionList* classes) {
  CheckObjectBlock(block, size);
  auto* container = static_cast<PObject>(const_cast<void*>(block));
  if (GetCellType(container) != kJournalRecordCellType) RaiseDamaged("not a journal record");
  if (GetObjectHeaderDataSize(container) != kJournalHeaderSize) RaiseDamaged("journal header of a wrong size");
  HDSPPtr root(container, false);
  if (root.GetChildCount() > 2) RaiseDamaged("journal record with more than two lists");
  for (int32_t l = kJournalList1; l <= kJournalList2; ++l) {
    if (root.GetChildCount() < static_cast<uint32_t>(l)) break;
    std::unique_ptr<THDSPoint> list = root.CreateChild(l, 0);
    // A list that is a leaf instead of a node is damage, an absent one is an empty list.
    const PCell node = root.GetCell(l);
    if (node && GetCellType(node) != CELL_NODE) RaiseDamaged("journal list is not a node");
    CheckList(*list, classes, 0);
  }
  // The ids of list 1 run from FirstId to FirstId + count - 1: none is negative or beyond 2^31 - 1.
  const int64_t first = static_cast<int32_t>(DecodeFixed32(GetObjectHeaderData(container) + kJournalFirstIdOffset));
  const int64_t count = root.GetChildCount() >= kJournalList1 ? root.CreateChild(kJournalList1, 0)->GetChildCount() : 0;
  if (first < 0 || first + count - 1 > INT32_MAX) RaiseDamaged("action ids beyond their range");
}

}  // namespace kx
