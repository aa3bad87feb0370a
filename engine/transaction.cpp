/*
 * Writes the actions of a transaction into a journal record, splits a record that grows too large
 * into a chain of parts, and reads and checks stored records. The action registry must be filled
 * first, because entries store a class as its position there. AddAction checks the whole action
 * tree, writes the entry into the current part and measures it; when the part is full, SealPart
 * moves it to Parts and starts a new one with new list views. FinishParts then marks the last
 * part, and ForEachPart walks the chain. For reading, CheckJournalRecord and CheckJournalChain
 * validate the bytes, and GetAction turns an entry back into an action.
 */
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
  // Ids are positions, so registration has to start from an empty registry: TActionSetAtomValue,
  // fifth in the array, must get id 5 on a repeated call too.
  registry.ClearActionClasses();
  try {
    for (std::string_view name : kTransactionActionClassNames) {
      const TClassInfo& info = classes.FindClass(name);
      if (!info.InheritsFrom(TOMDataAction::StaticClass()))
        RaiseKxErrorFmt("Класс \"%s\" не является действием"_cp, {std::string(name)});
      registry.RegisterActionClass(info);
    }
  } catch (...) {
    // A partly filled registry would know some classes and not others, so a failure empties it
    // before the exception goes on.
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

// The new entry goes right after the last one: with 4 entries present it is written at index 5.
// Only the class cell is written here; the fields and nested actions are added by AddEntry.
int32_t TActionList::Add(int32_t classId, int32_t previousStamp) {
  const int32_t index = Count() + 1;
  uint8_t head[kEntryHeadSize];
  EncodeFixed32(head, static_cast<uint32_t>(classId));
  EncodeFixed32(head + 4, static_cast<uint32_t>(previousStamp));
  Point->WriteDataKind(head, sizeof head, kFlagPresent, index, kEntryHeadStep);  // the entry's class cell
  return index;
}

TActionEntry TActionList::GetEntry(int32_t i) {
  uint32_t size = 0;
  const uint8_t* head = Point->GetData(size, i, kEntryHeadStep);
  // The size is tested before decoding, since the two reads below take 8 bytes.
  if (!head || size != kEntryHeadSize) RaiseDamaged("journal entry without its class cell");
  return {static_cast<int32_t>(DecodeFixed32(head)), static_cast<int32_t>(DecodeFixed32(head + 4))};
}

std::unique_ptr<THDSPoint> TActionList::FieldPoint(int32_t i) { return Point->CreateChild(i, kEntryFieldsStep); }

// Creates the object from the entry's class id and lets it load its fields from R/i/2. Nested
// actions at R/i/3 are not read here; a caller reaches them through HasNested and Nested.
std::unique_ptr<TOMDataAction> TActionList::GetAction(int32_t i) {
  const TActionEntry entry = GetEntry(i);
  const TClassInfo* info = ActionClasses().GetActionClass(entry.ClassId);
  if (!info || !info->CanCreatePlain()) RaiseKxErrorFmt("Неизвестный класс действия %d"_cp, {entry.ClassId});
  std::unique_ptr<TObject> made(info->CreatePlain());
  auto* action = dynamic_cast<TOMDataAction*>(made.get());
  if (!action) RaiseKxErrorFmt("Неизвестный класс действия %d"_cp, {entry.ClassId});
  // Ownership moves from made to result only after the cast has succeeded, so a failed cast still
  // frees the object and a good one is freed once.
  made.release();
  std::unique_ptr<TOMDataAction> result(action);
  std::unique_ptr<THDSPoint> fields = FieldPoint(i);
  result->LoadFromPoint(*fields);
  return result;
}

bool TActionList::HasNested(int32_t i) { return Point->GetChildCount(i, kEntryNestedStep) > 0; }

std::unique_ptr<TActionList> TActionList::Nested(int32_t i) {
  std::unique_ptr<THDSPoint> p = Point->CreateChild(i, kEntryNestedStep);
  // p keeps ownership until the list exists, so the point is freed if the allocation throws.
  auto list = std::make_unique<TActionList>(p.get(), true);
  p.release();
  return list;
}

// ---- TTransaction ----

TTransaction::~TTransaction() {
  // The lists hold points created as children of Point, so they go before it.
  List1.reset();
  List2.reset();
  Point.reset();
}

// Has to follow every replacement of Point, because the lists refer to the record they were made
// from. A list node need not exist yet; its list then counts 0 entries.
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
  // StateVersion and the user stay 0 after this; only FirstId and the time are filled in below.
  std::memset(header, 0, kJournalHeaderSize);
  EncodeFixed32(header + kJournalFirstIdOffset, static_cast<uint32_t>(firstId));
  EncodeFixed64(header + kJournalTimeOffset, std::bit_cast<uint64_t>(time));
  t->MakeLists();
  return t;
}

std::unique_ptr<TTransaction> TTransaction::CreateFromRecord(PObject container, bool owned) {
  // The getters read header bytes up to offset 19, so a shorter header is refused even though
  // nothing else is checked here.
  if (!container || GetObjectHeaderDataSize(container) < kJournalHeaderSize)
    RaiseDamaged("journal record without its 20-byte header");
  std::unique_ptr<TTransaction> t(new TTransaction());
  t->Point = HDSPPtr::CreateOver(container, owned);
  t->MakeLists();
  return t;
}

std::unique_ptr<TTransaction> TTransaction::CreateFromParts(std::vector<TObjectPtr> parts) {
  std::vector<const TCell*> cells;
  for (const TObjectPtr& part : parts) cells.push_back(part.get());
  // Must run before parts.back(): it refuses an empty vector and null parts. No registry is
  // passed, so an unknown class id is not noticed here but raises in GetAction.
  CheckJournalChain(cells, nullptr);
  // The last part becomes the current one and the earlier ones go to Parts, the same layout as
  // after writing, so GetLastId and ForEachPart work alike on both.
  TObjectPtr last = std::move(parts.back());
  parts.pop_back();
  std::unique_ptr<TTransaction> t = CreateFromRecord(last.release(), true);
  t->Parts = std::move(parts);
  return t;
}

std::array<uint8_t, kJournalHeaderSize> TTransaction::GetHeader() {
  // A copy rather than a pointer into the record: SealPart still needs these bytes after it has
  // replaced Point.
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
  // The top action has depth 0, so 64 levels of nesting pass and the 65th raises. CheckList
  // applies the same limit, so a tree accepted here is not refused for its depth when read back.
  if (depth > kMaxNestedDepth) RaiseAlgorithmError("journal lists nested too deep");
  if (ActionClasses().IndexOfActionClass(action.ClassType()) == 0)
    RaiseAlgorithmError(std::string(kUnregisteredActionClass) + std::string(action.ClassName()));
  if (action.GetNestedCount() == 0) return;
  TOMDataActionList& nested = const_cast<TOMDataAction&>(action).GetNestedList();
  for (int32_t i = 1; i <= nested.GetActionCount(); ++i) RequireRegistered(*nested.GetAction(i), depth + 1);
}

}  // namespace

// Writes the class cell, then the fields, then the nested actions by recursion. If a nested action
// fails, the inner call removes its own entry and rethrows, and each outer call removes the entry
// it added, so the list ends as it began.
int32_t TTransaction::AddEntry(TActionList& list, TOMDataAction& action, int32_t previousStamp) {
  const int32_t id = ActionClasses().IndexOfActionClass(action.ClassType());
  const int32_t index = list.Add(id, previousStamp);
  try {
    {
      std::unique_ptr<THDSPoint> fields = list.FieldPoint(index);
      action.SaveToPoint(*fields);
    }
    if (action.GetNestedCount() > 0) {
      std::unique_ptr<TActionList> nested = list.Nested(index);
      const TOMDataActionList& actions = action.GetNestedList();
      for (int32_t i = 1; i <= actions.GetActionCount(); ++i) AddEntry(*nested, *actions.GetAction(i), 0);
    }
  } catch (...) {
    list.Point->DeleteAt(index);
    throw;
  }
  return index;
}

// Writes first and measures afterwards, since the size of an entry is known only once the action
// has saved itself. With a PartLimit of 1000 and 32 bytes kept for the mark, a container of 968
// bytes stays and one of 969 has the entry taken out again. The list is given by number because
// SealPart replaces the list objects.
bool TTransaction::AddWithinPart(int32_t listNumber, TOMDataAction& action, int32_t previousStamp) {
  TActionList& list = listNumber == kJournalList1 ? *List1 : *List2;
  const int32_t index = AddEntry(list, action, previousStamp);
  // The running size of a container being built costs nothing to ask.
  if (GetObjectTotalSize(Container()) + kJournalPartMarkRoom <= PartLimit) return true;
  list.Point->DeleteAt(index);
  return false;
}

void TTransaction::AddAction(TActionList& list, TOMDataAction& action, int32_t previousStamp) {
  // Comes before any write, so an unregistered class deep in the tree leaves the record untouched.
  RequireRegistered(action, 0);
  const int32_t listNumber = &list == List1.get() ? kJournalList1 : &list == List2.get() ? kJournalList2 : 0;
  if (listNumber == 0) {
    AddEntry(list, action, previousStamp);  // a nested list: its top entry's part holds it
    return;
  }
  if (AddWithinPart(listNumber, action, previousStamp)) return;
  // The part is full: the entry opens the next one, unless the part is empty and it never fits.
  if (List1->Count() > 0 || List2->Count() > 0) {
    // Destroys List1 and List2, so the reference list may no longer be used below; the retry finds
    // its list by listNumber.
    SealPart();
    if (AddWithinPart(listNumber, action, previousStamp)) return;
  }
  RaiseKxErrorFmt(kSessionTooLarge, {int64_t(List1->Count()), int64_t(PartLimit)});
}

// If an action raises, the ones before it stay in the record and the rest are not added.
void TTransaction::AddActions(const TOMDataActionList& actions, TActionList& list) {
  // The list is found again for each action: a part closed on the way replaces the current lists.
  const int32_t listNumber = &list == List1.get() ? kJournalList1 : &list == List2.get() ? kJournalList2 : 0;
  for (int32_t i = 1; i <= actions.GetActionCount(); ++i) {
    TActionList& target = listNumber == kJournalList1 ? *List1 : listNumber == kJournalList2 ? *List2 : list;
    AddAction(target, *actions.GetAction(i), 0);
  }
}

// The mark is two 4-byte numbers, the part number counted from 1 and the flags. AddWithinPart
// keeps room for it, so writing it does not need a new size check.
void TTransaction::MarkPart(uint32_t index, bool last) {
  uint8_t mark[kJournalPartCellSize];
  EncodeFixed32(mark, index);
  EncodeFixed32(mark + 4, last ? kJournalPartLastFlag : 0);
  Point->WriteDataKind(mark, sizeof mark, kFlagPresent, kJournalPartSlot);
}

void TTransaction::SealPart() {
  // Read before Point is replaced. A part with FirstId 100 and 3 entries in list 1 gives 103 to
  // the next part; entries of list 2 take no ids, so a part holding only those passes its FirstId
  // on unchanged.
  const int64_t nextFirst = int64_t(GetFirstId()) + List1->Count();
  const std::array<uint8_t, kJournalHeaderSize> header = GetHeader();
  // Marked before the compact copy is taken, so that the stored part carries its mark.
  MarkPart(static_cast<uint32_t>(Parts.size() + 1), false);
  TObjectPtr sealed(CompactObjectCopy(Container()));
  List1.reset();
  List2.reset();
  Point = HDSPPtr::CreateRecord(true);
  uint8_t* next = Point->GetRecordHeader();
  // The user and time go into each part because CheckJournalChain compares them; only FirstId is
  // then replaced.
  std::memcpy(next, header.data(), kJournalHeaderSize);
  EncodeFixed32(next + kJournalFirstIdOffset, static_cast<uint32_t>(nextFirst));
  MakeLists();
  Parts.push_back(std::move(sealed));
}

void TTransaction::FinishParts() {
  // With two closed parts the current one is marked as part 3 and last. Closed parts already carry
  // their marks from SealPart.
  if (!Parts.empty()) MarkPart(static_cast<uint32_t>(Parts.size() + 1), true);
}

void TTransaction::ForEachPart(const std::function<void(TTransaction& part)>& visit) {
  for (TObjectPtr& part : Parts) {
    // The view does not own the container, which stays with Parts, and it is gone after the visit;
    // a visitor must not keep a reference to it.
    std::unique_ptr<TTransaction> view = CreateFromRecord(part.get(), false);
    visit(*view);
  }
  visit(*this);
}

// Only the current part is handed over; closed parts remain in Parts. Container gives null
// afterwards, and the lists are gone.
std::unique_ptr<HDSPPtr> TTransaction::TakePoint() {
  List1.reset();
  List2.reset();
  return std::move(Point);
}

// ---- checking a record from outside ----

namespace {

// Checks the entries of one list and goes down into their nested lists. The shape of an entry is
// tested before its class cell is decoded, and the cell's size before its id is read.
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
    // The class cell has to be a leaf of exactly 8 bytes, the form that Add writes and GetEntry
    // expects.
    if (!head || size != kEntryHeadSize || list.GetChildCount(e, kEntryHeadStep) != 0)
      RaiseDamaged("journal entry without its class cell");
    // Class id 0 is the stored form of an action whose class was not registered when it was written:
    // the record is sound and its other entries read; that entry alone cannot be read back (GetAction).
    const auto classId = static_cast<int32_t>(DecodeFixed32(head));
    // Without a registry the ids are not judged.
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
  // Has to be first: the reads that follow rely on the block being a sound container of the given
  // size.
  CheckObjectBlock(block, size);
  auto* container = static_cast<PObject>(const_cast<void*>(block));
  if (GetCellType(container) != kJournalRecordCellType) RaiseDamaged("not a journal record");
  // Stricter than CreateFromRecord, which also accepts a longer header.
  if (GetObjectHeaderDataSize(container) != kJournalHeaderSize) RaiseDamaged("journal header of a wrong size");
  HDSPPtr root(container, false);
  if (root.GetChildCount() > 3) RaiseDamaged("journal record with more than two lists");
  if (root.GetChildCount() == 3) {
    // Slot 3 is a part's mark: an 8-byte leaf, a part number from 1 and no flag but the last one's.
    const PCell mark = root.GetCell(kJournalPartSlot);
    uint32_t markSize = 0;
    const uint8_t* data = root.GetData(markSize, kJournalPartSlot, 0);
    if (!mark || GetCellType(mark) == CELL_NODE || !data || markSize != kJournalPartCellSize)
      RaiseDamaged("journal record with more than two lists");
    // Masking out the last-part flag leaves the other bits, and one set bit among them is refused.
    // Part number 0 is refused because SealPart counts from 1.
    if (DecodeFixed32(data) == 0 || (DecodeFixed32(data + 4) & ~kJournalPartLastFlag) != 0)
      RaiseDamaged("journal part of a wrong mark");
  }
  for (int32_t l = kJournalList1; l <= kJournalList2; ++l) {
    // A root with one child has only list 1, and one without children has no lists; both are
    // valid.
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
  // Computed in 64 bits so that the sum cannot wrap: FirstId 2147483647 with one entry passes,
  // with two it is refused.
  if (first < 0 || first + count - 1 > INT32_MAX) RaiseDamaged("action ids beyond their range");
}

void CheckJournalChain(const std::vector<const TCell*>& parts, const TTransactionActionList* classes) {
  if (parts.empty()) RaiseDamaged("journal chain without parts");
  for (const TCell* part : parts) {
    if (!part) RaiseDamaged("journal chain with a missing part");
    // Each part is checked by itself first, because the comparisons below read its header and mark
    // directly.
    CheckJournalRecord(part, GetCellSize(part), classes);
  }
  const auto mark = [](const TCell* part) { return JournalPartMark(part, GetCellSize(part)); };
  if (parts.size() == 1) {
    // A lone record must carry no mark; a marked one belongs to a longer chain and would give only
    // a piece of the transaction.
    if (mark(parts[0]).Index != 0) RaiseDamaged("journal chain of one part");
    return;
  }
  const uint8_t* head = GetObjectHeaderData(const_cast<PCell>(parts[0]));
  int64_t nextFirst = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    const TJournalPartMark m = mark(parts[i]);
    const bool last = i + 1 == parts.size();
    // Part numbers must run 1, 2, 3 in vector order, with the last flag on the final part and
    // nowhere else, so a lost, repeated or swapped part is noticed.
    if (m.Index != i + 1 || m.Last != last) RaiseDamaged("journal chain with a part missing or out of order");
    // Bytes 0 to 3 and 8 to 19 must equal those of the first part; bytes 4 to 7 hold FirstId,
    // which differs between parts and is checked separately.
    const uint8_t* h = GetObjectHeaderData(const_cast<PCell>(parts[i]));
    // The number, the user and the time are the transaction's; FirstId follows the part before.
    if (std::memcmp(h, head, 4) != 0 || std::memcmp(h + kJournalUserOffset, head + kJournalUserOffset, 12) != 0)
      RaiseDamaged("journal chain of parts of different transactions");
    const int64_t first = static_cast<int32_t>(DecodeFixed32(h + kJournalFirstIdOffset));
    if (i > 0 && first != nextFirst) RaiseDamaged("journal chain whose action ids do not follow");
    HDSPPtr root(const_cast<PCell>(parts[i]), false);
    // The same sum as in SealPart: a part starting at 100 with 3 entries in list 1 requires 103
    // from the next, and one without list 1 entries requires the same FirstId again.
    nextFirst = first + (root.GetChildCount() >= kJournalList1 ? root.CreateChild(kJournalList1, 0)->GetChildCount() : 0);
  }
}

}  // namespace kx
