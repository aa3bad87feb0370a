#pragma once
// The journal record of one transaction, its action lists, and the registry of action classes.
//
// A record is an object container (type 100) with 20 bytes of header data and two action lists as the
// root's children 1 and 2 (doc/journal_record.md):
//   header  0 int32 StateVersion (written by the journal writer; 0 while the record is built)
//           4 int32 FirstId (the action id of the first entry of list 1)
//           8 int32 UserIDO (0 = system)
//          12 float64 Time (days since 30.12.1899, the time of day as the fraction)
//   (1)     list 1: the actions the session executed and journaled, in order
//   (2)     list 2: the actions the data engine recorded by itself
// An action list at route R holds entry i at R/i: R/i/1 an 8-byte cell (int32 class id, int32 previous
// stamp id), R/i/2 the action's own fields (its SaveToPoint), R/i/3 the list of its nested actions.
//
// The class id is the class's 1-based position in the action-class registry, so the order of
// RegisterTransactionActions is part of the stored format and never changes.
//
// Records read back from a journal are outside bytes: CheckJournalRecord checks the block and every
// entry cell before anything is read from it, and a damaged record raises "Объект поврежден".
// A record and its lists are used by one thread at a time.
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "foundation/class_registry.h"
#include "foundation/obj_container.h"
#include "objmodel/data_actions.h"
#include "objmodel/hds_point.h"

namespace kx {

inline constexpr uint8_t kJournalRecordCellType = 100;
inline constexpr uint32_t kJournalHeaderSize = 20;
inline constexpr uint32_t kJournalStateVersionOffset = 0;
inline constexpr uint32_t kJournalFirstIdOffset = 4;
inline constexpr uint32_t kJournalUserOffset = 8;
inline constexpr uint32_t kJournalTimeOffset = 12;
inline constexpr int32_t kJournalList1 = 1;
inline constexpr int32_t kJournalList2 = 2;
// Children of an entry.
inline constexpr int32_t kEntryHeadStep = 1;
inline constexpr int32_t kEntryFieldsStep = 2;
inline constexpr int32_t kEntryNestedStep = 3;
inline constexpr uint32_t kEntryHeadSize = 8;

inline constexpr std::string_view kTransactionActionsLogChannel = "omTransactionActions";
// AddAction of an action whose class is not registered raises the algorithm error with this text and
// the class name, and writes nothing.
inline constexpr std::string_view kUnregisteredActionClass = "действие незарегистрированного класса: "_cp;

// A record is stored as one container, so it can never pass a cell's maximum. List 1 grows while the
// session runs and stops at this size: the room left is for list 2, which the data engine adds at the
// commit. AddAction of the action that would pass it writes nothing and raises kSessionTooLarge, and the
// session's block is then refused at the commit, so the work stops when the size is passed rather than
// failing after all of it, and the store keeps what it held before the session.
inline constexpr uint32_t kJournalList2Reserve = 256 * 1024;
inline constexpr uint32_t kJournalRecordLimit = kMaxCellSize - kJournalList2Reserve;
inline constexpr std::string_view kSessionTooLarge =
    "Сеанс изменения не помещается в запись журнала транзакций: действий %d, размер записи больше %d байт; "
    "изменения сеанса не будут сохранены, разделите работу на несколько сеансов"_cp;

// The action classes in registration order: the id of a class is its position here plus one.
inline constexpr std::array<std::string_view, 23> kTransactionActionClassNames = {
    "TActionDObjSetCurrent",  "TActionDObjDelete",         "TActionDObjRestore",  "TActionDObjDestroy",
    "TActionSetAtomValue",    "TActionListInsert",         "TActionListDelete",   "TActionRecalc",
    "TActionPeriodClosing",   "TActionCreateNewObject",    "TActionNewMeta",      "TActionNewScenario",
    "TActionFillEmpty",       "TActionClear",              "TActionBlinkValue",   "TActionRecalc2",
    "TActionRecalcPath",      "TActionMetaOnNewMetaAfter", "TActionSetAtomValue2", "TActionScenarioClear",
    "TActionObjReLateFill",   "TDisappearObj",             "TActionClearPath"};

// Clears the global registry (ActionClasses(), objmodel/data_actions.h) and registers the 23 action
// classes in the fixed order, each looked up by name in `classes` (the unit that defines the actions
// registers them there first). A name that is missing, or a class that is not an action, raises and
// leaves the registry empty.
void RegisterTransactionActions(const TClassList& classes);

// One entry of an action list.
struct TActionEntry {
  int32_t ClassId = 0;
  int32_t PreviousStamp = 0;
};

// A view of an action list node of a record.
class TActionList : public TObject {
  KX_CLASS(TActionList, TObject)

 public:
  // Over the point; with owned the list frees the point.
  TActionList(THDSPoint* point, bool owned) : Point(point), OwnsPoint(owned ? 1 : 0) {}
  ~TActionList() override;
  TActionList(const TActionList&) = delete;
  TActionList& operator=(const TActionList&) = delete;

  // Child slots of the list node; 0 when the node does not exist.
  int32_t Count();
  // Writes the entry cell of a new last entry; returns its index.
  int32_t Add(int32_t classId, int32_t previousStamp);
  // The entry cell of entry i; a missing or malformed cell raises "Объект поврежден".
  TActionEntry GetEntry(int32_t i);
  // A new point at R/i/2 (the caller frees it).
  std::unique_ptr<THDSPoint> FieldPoint(int32_t i);
  // A new action of the entry's registered class that has read its fields; an unknown class id (0
  // among them) raises "Неизвестный класс действия %d".
  std::unique_ptr<TOMDataAction> GetAction(int32_t i);
  bool HasNested(int32_t i);
  // A new owning list over R/i/3.
  std::unique_ptr<TActionList> Nested(int32_t i);

  THDSPoint* Point;
  uint8_t OwnsPoint;
};

// The journal record of one transaction.
class TTransaction : public TObject {
  KX_CLASS(TTransaction, TObject)

 public:
  // A new owned record: header zeroed, then FirstId and Time set.
  static std::unique_ptr<TTransaction> CreateNew(int32_t firstId, double time);
  // Views over a stored record (not checked: see CheckJournalRecord); owned frees the container.
  static std::unique_ptr<TTransaction> CreateFromRecord(PObject container, bool owned);
  ~TTransaction() override;
  TTransaction(const TTransaction&) = delete;
  TTransaction& operator=(const TTransaction&) = delete;

  // The 20 header bytes as stored.
  std::array<uint8_t, kJournalHeaderSize> GetHeader();
  int32_t GetStateVersion();
  int32_t GetFirstId();
  int32_t GetUser();
  double GetTime();
  void SetUser(int32_t ido);
  // The id of the last entry of list 1 (FirstId + count - 1).
  // Computed wide: a record CheckJournalRecord did not see may hold any FirstId.
  int32_t GetLastId() { return static_cast<int32_t>(int64_t(GetFirstId()) + List1->Count() - 1); }

  // Appends the action (and its nested actions, stamp 0) to the list. An action of a class the registry
  // does not know, or with such a nested action, raises kUnregisteredActionClass and writes nothing; an
  // action that takes the record past RecordLimit raises kSessionTooLarge and writes nothing.
  void AddAction(TActionList& list, TOMDataAction& action, int32_t previousStamp);
  // Appends every action of the action list with stamp 0.
  void AddActions(const TOMDataActionList& actions, TActionList& list);
  // True when both lists are empty.
  bool IsEmpty() { return List1->Count() == 0 && List2->Count() == 0; }

  // Frees the list views and hands the point (and its container) over; the record is spent then.
  std::unique_ptr<HDSPPtr> TakePoint();
  PObject Container() { return Point ? Point->GetContainer() : nullptr; }

  std::unique_ptr<HDSPPtr> Point;
  // The size AddAction keeps the record within: kJournalRecordLimit while the session runs; the commit
  // raises it to the cell's maximum for list 2, which the reserve below it was kept for.
  uint32_t RecordLimit = kJournalRecordLimit;
  std::unique_ptr<TActionList> List1;
  std::unique_ptr<TActionList> List2;

 private:
  TTransaction() = default;
  void MakeLists();
};

// Checks a journal record read from outside: the block is a sound container (CheckObjectBlock), of
// type 100 with 20 bytes of header data; the root has at most the two lists; every entry of every
// list (nested lists too, to a bounded depth) is a node with its 8-byte entry cell and no child beyond
// 3, and, when classes are given, a class id registered there or 0 (an entry of a class that was not
// registered, which records written elsewhere may hold: GetAction refuses that entry alone). Raises "Объект поврежден: ..." naming
// the fault. Each cell is visited once, so the cost is bounded by the block size.
void CheckJournalRecord(const void* block, size_t size, const TTransactionActionList* classes);

}  // namespace kx
