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
//   (3)     in a record of several parts only: the part's mark (storage/journal_parts.h)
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
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "foundation/class_registry.h"
#include "foundation/obj_container.h"
#include "objmodel/data_actions.h"
#include "objmodel/hds_point.h"
#include "storage/journal_parts.h"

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

// A record is stored in containers of at most a cell's maximum. A session whose record would pass it is
// journaled as a chain of parts (storage/journal_parts.h): the entries go into the current part until
// the next one would take it past PartLimit; the part is then closed and the entry opens the next one,
// whose FirstId follows the last id of the part before. List 2 follows list 1 the same way. Only an
// action that alone takes an empty part past the limit is refused: AddAction then writes nothing and
// raises kSessionTooLarge, and the session's block is refused at the commit.
inline constexpr std::string_view kSessionTooLarge =
    "Сеанс изменения не помещается в запись журнала транзакций: действий %d, размер записи больше %d байт; "
    "изменения сеанса не будут сохранены, разделите работу на несколько сеансов"_cp;
// Room kept in a part for its mark (root slot 3 and its 12-byte cell).
inline constexpr uint32_t kJournalPartMarkRoom = 32;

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
  // A record of several parts read back, taking them over (checked by CheckJournalChain first: a broken
  // chain raises "Объект поврежден: ..."). One whole record gives the plain view.
  static std::unique_ptr<TTransaction> CreateFromParts(std::vector<TObjectPtr> parts);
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
  // The id of the last entry of list 1 (FirstId + count - 1) of the current (last) part, so the last id
  // of the whole record. Computed wide: a record CheckJournalRecord did not see may hold any FirstId.
  int32_t GetLastId() { return static_cast<int32_t>(int64_t(GetFirstId()) + List1->Count() - 1); }

  // Appends the action (and its nested actions, stamp 0) to the list: List1 or List2 of the current
  // part, or a nested list. An action of a class the registry does not know, or with such a nested
  // action, raises kUnregisteredActionClass and writes nothing. An entry of List1 or List2 that would
  // take the part past PartLimit opens the next part (the reference to the list is spent then); one
  // that does not fit an empty part raises kSessionTooLarge and writes nothing.
  void AddAction(TActionList& list, TOMDataAction& action, int32_t previousStamp);
  // Appends every action of the action list with stamp 0.
  void AddActions(const TOMDataActionList& actions, TActionList& list);
  // True when no part holds an entry.
  bool IsEmpty() { return Parts.empty() && List1->Count() == 0 && List2->Count() == 0; }
  // Marks the current part the last of the chain when there are parts before it (the commit calls it
  // once, before the parts are written); a record of one part stays unmarked.
  void FinishParts();
  // Visits a view of each closed part in order, then the current part: the whole record.
  void ForEachPart(const std::function<void(TTransaction& part)>& visit);

  // Frees the list views and hands the point (and its container) over; the record is spent then.
  std::unique_ptr<HDSPPtr> TakePoint();
  PObject Container() { return Point ? Point->GetContainer() : nullptr; }

  std::unique_ptr<HDSPPtr> Point;
  // The size of the compact form a part is kept within.
  uint32_t PartLimit = kMaxCellSize;
  // The parts closed before the current one, in order: compact, marked, not yet written.
  std::vector<TObjectPtr> Parts;
  std::unique_ptr<TActionList> List1;
  std::unique_ptr<TActionList> List2;

 private:
  TTransaction() = default;
  void MakeLists();
  // Writes the entry (with its nested actions); on failure the entry is taken out again.
  int32_t AddEntry(TActionList& list, TOMDataAction& action, int32_t previousStamp);
  // Adds the entry to list 1 or 2 of the current part unless it takes the part past PartLimit.
  bool AddWithinPart(int32_t listNumber, TOMDataAction& action, int32_t previousStamp);
  void MarkPart(uint32_t index, bool last);
  // Closes the current part (marked, compacted into Parts) and opens the next.
  void SealPart();
};

// Checks a journal record read from outside: the block is a sound container (CheckObjectBlock), of
// type 100 with 20 bytes of header data; the root has at most the two lists; every entry of every
// list (nested lists too, to a bounded depth) is a node with its 8-byte entry cell and no child beyond
// 3, and, when classes are given, a class id registered there or 0 (an entry of a class that was not
// registered, which records written elsewhere may hold: GetAction refuses that entry alone). Raises "Объект поврежден: ..." naming
// the fault. Each cell is visited once, so the cost is bounded by the block size.
void CheckJournalRecord(const void* block, size_t size, const TTransactionActionList* classes);
// Checks records read back as one transaction: each as CheckJournalRecord; one record must be whole;
// several must be parts 1..n in order, all but the last marked continued, of one transaction number,
// user and time, each part's FirstId following the last id of the part before. A broken chain raises
// "Объект поврежден: ..." naming the fault; the cost is bounded by the records' size.
void CheckJournalChain(const std::vector<const TCell*>& parts, const TTransactionActionList* classes);

}  // namespace kx
