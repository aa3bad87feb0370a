#pragma once
// The server half of a form's data source (TSrvDataSource) and the server data-source group
// (TDSSrvGroup). The server half keeps the cursor over the stored list, the current object, the filters,
// the recalculation queue and the script context, and answers its client twin by reading stored data
// through the transaction engine. Every reading operation runs inside a read session of the group's
// seance (scenario/sc_seance.h), entered for its duration.
//
// The list: ResolveList chooses the master link that yields the list (the active master link over a
// back relation, else the first master link over a list attribute, else a link made for the relation to
// the superclass object) and, with a sorting attribute, the sorting list of the master that orders by it.
// OpenList opens the owner object's view and the list cursor, which live in the seance's read state: the
// seance is held open from then on, and CloseList's last close drops them and lets the seance go. ResetList
// forgets the resolution.
//
// Filters, tested in this order by PassesFilters, the first failure ending the test (filter flag bits):
//   5 position range (from the user filter's comparisons of the sort key, see ComputePositionRange)
//   3 class restriction   4 element restriction   0 user filter   1 dynamic filters   2 external signal
//
// Global variables: the group's owner hands the session's global variables to the group
// (TDSSrvGroup::SetGlobalVars); every data source of the group reads them from there.
//
// Ownership: the group owns its data sources, the data source its filters, cursor, views, queue and script
// contexts; the seance, the transport and the global variables belong to the group's owner, who keeps the
// seance alive until the group's data sources are freed (an open list closes its hold on it then).
// User-interface thread only.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/text.h"
#include "scenario/data_source.h"
#include "scenario/data_value_formula.h"
#include "scenario/ds_selection_stream.h"

namespace kx {

class TOMAttr;
class TContext;
class TListVal;
class TSCSeance;
class TSignal;
class TStream;
class TStrTreeWrite;
class TStructValEx;
class TTransactionEngine;
class TValue;
class TAtomPath;
class TCortegeReader;
class TOMDataAction;
class TStream;
class TStructVal;

inline constexpr std::string_view kSrvDSNotList = "DS должен быть списковым"_cp;
inline constexpr std::string_view kSrvDSListOpen = "Список уже открыт!"_cp;
inline constexpr std::string_view kSrvDSOwnerHeld = "FObjListPnt <> nil";
inline constexpr std::string_view kSrvDSListNotOpen = "Список не был открыт"_cp;
inline constexpr std::string_view kSrvDSNoList = "Не удалось получить список объектов"_cp;
inline constexpr std::string_view kSrvDSNoSortedList = "Не удалось получить список с заданным фильтром по \"%s\""_cp;
inline constexpr std::string_view kSrvDSSearchNotList = "Источник данных не списковый. Поиск не возможен."_cp;
inline constexpr std::string_view kSrvDSNoSearchList = "Не доступен список для поиска"_cp;
inline constexpr std::string_view kSrvDSMasterNotBack = "Ссылка мастера должна быть обратной"_cp;
inline constexpr std::string_view kSrvDSRecalcFailed = "Список не удалось построить"_cp;
inline constexpr std::string_view kSrvDSExtraCall = "Лишний вызов"_cp;
inline constexpr std::string_view kSrvDSNoSeance = "Группа источников данных без сеанса"_cp;
inline constexpr std::string_view kSrvDSComputeError = "### ошибка вычисления"_cp;
inline constexpr std::string_view kSrvDSMoveInModify = "Перемещение при модификации недопустимо"_cp;
inline constexpr std::string_view kSrvDSCannotPosition = "Не удалось спозиционироваться на объекте"_cp;
inline constexpr std::string_view kSrvDSModifyOpen = "Модификация уже идет"_cp;
inline constexpr std::string_view kSrvDSNoModify = "Модификации не было"_cp;
inline constexpr std::string_view kSrvDSFieldEmpty = "Применение невозможно:\rПоле \"%s\" не заполнено"_cp;
inline constexpr std::string_view kSrvDSRefConflict = "Невозможно создать объект из-за ссылочного конфликта"_cp;
inline constexpr std::string_view kSrvDSCannotDelete = "Объект не может быть удален"_cp;
inline constexpr std::string_view kSrvDSModifyInactive = "Не активен режим модификации"_cp;
inline constexpr std::string_view kSrvDSNoCurrent = "Текущий объект не определен"_cp;
inline constexpr std::string_view kSrvDSCalculated = "Значение вычисляется и не может быть изменено: "_cp;
inline constexpr std::string_view kSrvDSExecInModify = "При модификации недопустимо исполнение"_cp;
inline constexpr std::string_view kSrvDSBadRecalcKind = "Неподдерживаемый тип пересчета"_cp;
inline constexpr std::string_view kSrvDSTransactFailed = "Транзакция не исполнена"_cp;
inline constexpr std::string_view kSrvDSTransactLog = "SC_ServerDS: транзакционная ошибка: "_cp;
// The message that carries one report row (or, without a cell, ends a report).
inline constexpr int32_t kSrvDSReportRowMessage = 21;
// A window size that asks for every row.
inline constexpr uint32_t kSrvDSAllRows = 2147483647;

// The modification modes of data sources.
enum TDSModifyType : uint8_t { dmtNone = 0, dmtEdit = 1, dmtNew = 2 };
// "dmtNone", "dmtEdit", "dmtNew".
std::string_view DSModifyTypeName(TDSModifyType type);

// Filter flag bits.
inline constexpr uint8_t kDSFilterUser = 1, kDSFilterDynamic = 2, kDSFilterExternal = 4, kDSFilterClass = 8,
                         kDSFilterElement = 16, kDSFilterRange = 32;

// What the external filter signal is sent with: the object under test and the answer, true until a
// listener clears it.
struct TDSExternalFilterParams {
  TStructValEx* Object = nullptr;
  bool Result = true;
};

class TDSSrvGroup;

// One record per row of the current window, in row order: the row's object and the database version
// the object had when it was read (0 for a row kept from the previous window without reading).
class TSelectionList {
 public:
  struct TRecord {
    std::unique_ptr<TOMDObjAddr> Object;
    uint32_t Version = 0;
  };
  int32_t GetCount() const { return static_cast<int32_t>(records_.size()); }
  TRecord& Get(int32_t i) { return records_.at(static_cast<size_t>(i)); }
  const TRecord& Get(int32_t i) const { return records_.at(static_cast<size_t>(i)); }
  void Clear() { records_.clear(); }
  void SetCount(int32_t n) { records_.resize(static_cast<size_t>(std::max(n, 0))); }

 private:
  std::vector<TRecord> records_;
};

// The outward attribute an address names, or nullptr when it names none (a stale address reads as none).
TOMAttr* SrvOutwardAttr(const TOMAttrAddr* address);

class TSrvDataSource : public TCustomDataSource {
  KX_CLASS(TSrvDataSource, TCustomDataSource)
 public:
  explicit TSrvDataSource(platform::TComponent* owner);
  // Ends an open modification without applying it and frees everything held.
  ~TSrvDataSource() override;

  // ---- overrides of the base ----
  // The class registered as "TClDataSource"; none while it is not registered.
  const TClassInfo* GetPeerClass() const override;
  // See the header: 8 drops the user filter; 13.n creates, replaces or removes dynamic filter n; 8, 9, 13
  // make the filter flags be computed again; 16 reloads the sorting properties and resets a list; 12 and
  // 14 reset the list; 17 sets the direction.
  void FieldChanged(TConstRoute route) override;
  // Ignored for a blocked link; the list link resets the list; then, when the master is producing a
  // report, this data source reports its rows too, otherwise it is marked for refresh in its group.
  void MasterChanged(TDSLink* link) override;
  // A list data source resets its list.
  void LinkChanged(TDSLink* link) override;
  // The object under modification while one is open, else the base's current object.
  const TOMDObjAddr* GetCurrentAddr() const override;

  // ---- the list ----
  // Opens the list (list data sources only): resolves it when needed, opens the owner's view and the
  // cursor, and computes the position range. `position` positions the cursor on the current object at
  // the first opening (errors there are ignored).
  void OpenList(bool position);
  // "Список не был открыт" at 0; at 0 the cursor and owner view are released.
  void CloseList();
  // Forgets owner, list and sort key, clears the count and version and marks the queries stale.
  void ResetList();
  // Chooses the list link and the list and sort key attributes (see the header).
  void ResolveList();

  int32_t ListOpenCount() const { return listOpenCount_; }
  TListVal* ListCursor() const { return cursor_; }
  TDSLink* ListLink() const { return listLink_; }
  const TOMDObjAddr* ListOwner() const { return listOwner_.get(); }
  // The master's list attribute: steps from the master and the list's IDA; none before resolving.
  const TOMAttrAddr* ListAttr() const { return listAttr_.get(); }
  const TOMAttrAddr* SortKeyAttr() const { return sortKey_.get(); }
  bool QueriesStale() const { return queriesStale_; }

  // ---- filters ----
  // The filter flags (computed on first need after a change); 0 for a data source that is no list.
  uint8_t GetFilterFlags();
  void ComputeFilterFlags();
  // Whether the object at the cursor passes every filter in use (see the header).
  bool PassesFilters(TStructValEx& object);
  // Walks the user filter for comparisons of the sort key with a constant or a variable joined only by
  // "and": each becomes a bound located in the sorted list, and its node is marked handled. With at least
  // one, bit 5 is set with [from, to + 1) and the cursor moved into it; otherwise the marks are cleared
  // and bit 5 reset. Needs an open list.
  void ComputePositionRange();
  std::pair<int32_t, int32_t> PositionRange() const { return {rangeFrom_, rangeTo_}; }
  // The user filter (built on first use from field 8; none when the field is empty).
  TDSFilter* UserFilter();
  // Dynamic filter n (field 13.n); none when absent.
  TDSFilter* DynamicFilter(uint32_t n) const;
  // Sent with a TDSExternalFilterParams.
  TSignal& ExternalFilterSignal() { return *externalFilter_; }
  // Sent with a std::vector<std::string>* that listeners append their filter texts to.
  TSignal& ExternalFilterTextSignal() { return *externalFilterText_; }
  // The value getter of the filters: attribute addresses from the object under test, variable addresses
  // from the data source's variables.
  std::unique_ptr<TAtomValue> FilterValue(const TOMAddr& address, int32_t outFunc);

  // ---- single objects and values ----
  // The object a non-list data source shows (rules 1 to 4); none when there is none.
  std::unique_ptr<TOMDObjAddr> FindSingleObject(bool rederive);
  // The attribute's value in the object (or GetCurrentAddr) as an object-model value; none without one.
  std::unique_ptr<TOMValue> ComputeValue(const TOMAttrAddr& address, const TOMDObjAddr* object);
  // Parses the text in a child of the current object's context, stores the parameter as "PARAM" and
  // evaluates it; a new reference to the result.
  TValue* EvaluateScript(std::string_view text, TValue* parameter);
  // The object context of an object: a new context under the full script context with the database
  // access record, "__CUROBJECT" and the refresh context as SHMEM's shared context. The caller owns it.
  std::unique_ptr<TContext> CreateObjectContext(const TOMDObjAddr* object);
  // The value of selection context `number` (1-based) with the script for the object: the script is
  // parsed again only when its text's digest changed; an atom result as it is, an evaluation error as
  // "### ошибка вычисления", another result as none.
  std::unique_ptr<TAtomValue> ComputeContextScript(int32_t number, std::string_view script, const TOMDObjAddr* object);
  // The shared context of one refresh (SHMEM values pass from row to row within it); none outside one.
  void BeginRefresh();
  void EndRefresh();
  // This data source's own refresh context, else the one the thread's engine session keeps (a report's,
  // shared with the slaves it drives); none.
  TContext* ActiveRefreshContext() const;
  int32_t ParseCount() const { return parseCount_; }

  // ---- navigation, search, checks ----
  // Ignored for an invalid address; otherwise the object becomes current, navigation flags get bits 0
  // and 1 and lose their known marks, and the position has changed.
  void GoToObject(const TOMDObjAddr* address);
  // Finds the first object of the list whose attribute has the text's value (passing the filters in use)
  // and makes it current; true.
  bool Search(const TOMAttrAddr& attribute, std::string_view text);
  uint8_t NavigationFlags() const { return navFlags_; }
  uint8_t NavigationKnown() const { return navKnown_; }
  bool PositionChanged() const { return positionChanged_; }
  // Reference variables take the values of their global variables (mode 0) or of the first master's
  // reference variable bound to the same global variable (mode 1, depth first); once in a life.
  void RefreshVariables();
  // Marks the data source for refresh when its data may have changed: filters in use, another element
  // count of the list's owner, or another stored version of an object of the window; nothing during a
  // modification.
  void CheckChanged();
  // CheckChanged on every other data source of the group.
  void MarkChangedInGroup();
  // The debug tree (string tree stream) of the data source.
  void DebugTree(TStrTreeWrite& tree);

  // ---- recalculation queue ----
  void QueueRecalc(std::unique_ptr<TOMDObjAddr> object, std::unique_ptr<TAtomPath> path);
  int32_t RecalcQueueCount() const { return static_cast<int32_t>(recalcQueue_.size()); }
  // Executes the queued pairs, front first, as TActionRecalc2 in one modify session; a refused action
  // raises "Список не удалось построить" (the pairs not yet run stay queued).
  void RunRecalcQueue();

  // ---- suspension ----
  // Also for every slave data source, recursively.
  void Suspend();
  // "Лишний вызов" below 0, the count staying 0.
  void Resume();
  int32_t SuspendCount() const { return suspendCount_; }

  // ---- modification state (the modification actions themselves come with the modification commands) ----
  TDSModifyType GetModifyType() const { return modifyType_; }
  // Sets the mode and the object under modification (none for dmtNone).
  void SetModifyState(TDSModifyType type, std::unique_ptr<TOMDObjAddr> object);
  bool SingleJustCreated() const { return singleJustCreated_; }
  void SetSingleJustCreated(bool value) { singleJustCreated_ = value; }
  int32_t Direction() const { return direction_; }
  const TDSSortingProps& SortingProps() const { return sortingProps_; }

  // ---- the selection window, navigation and report rows ----
  // Builds the selection (window, current row, navigation, rights, value flags, rows) and writes it into
  // the group's refresh stream when one is set; false when nothing is built (suspended, no valid class).
  // A selection larger than one cell raises the cell-size error; the read session is closed then.
  bool BuildSelection(bool rederive, bool slaveQuiet);
  // Kind 0 rows, 1 pages, 2 to an end (forward when the amount is positive), 3 scroll. Refused while a
  // modification is open.
  void Navigate(int32_t kind, int32_t amount, bool keepRows);
  void MoveBy(int32_t n, bool keepRows);
  void GoToEnd(bool forward);
  void Scroll(int32_t n);
  // Posts one message 21 per object of the list (or the single object), then an ending 21 without cell.
  void Report();
  bool ReportInProgress() const { return reporting_; }
  // Bits: 0 create, 1 edit, 2 delete.
  uint8_t AllowedOperations(bool hasCurrent);
  // Records for each selection context with a mark attribute whether a value can be chosen for the
  // object (the selection's marks record).
  void ValueFlags(const TOMDObjAddr* object);
  // Moves the cursor to the object; false (cursor at 0) when it is not in the list.
  bool PositionOn(const TOMDObjAddr& object);
  // The current object, else the window's rows around the current row, nearest first.
  void PositionOnCurrent();
  TDSSelection& Selection() { return selection_; }
  const TSelectionList& GetSelectionList() const { return selectionList_; }
  // The object the next selection shows in the current row (command 27).
  void SetInsertedObject(std::unique_ptr<TOMDObjAddr> object) { insertedObject_ = std::move(object); }
  // The process-wide number of the last selection built.
  static int32_t LastSequenceNumber();

  // ---- modification and value actions ----
  // Runs the set-current action for the object (GetCurrentAddr when none) and then the action, in one
  // modify session, applied when both ran. A transaction error is logged, cancels the session and goes
  // on; false when the engine refused an action (the session cancelled).
  bool ExecuteAction(TOMDataAction& action, const TOMDObjAddr* object = nullptr);
  void BeginModify(TDSModifyType mode, const TOMTypeAddr* type, bool noMasterFill);
  void EndModify(bool apply, bool keep);
  // The first required attribute used by a context or link whose value is empty in the current object.
  const TOMAttrAddr* FindEmptyRequired();
  void SetValueAt(int32_t context, const TCell* value, bool outsideModify, bool wholeAttr);
  void SetAttrValue(const TOMAttrAddr& attr, const TAtomValue* value, bool uncounted, int32_t element);
  // A value the engine calculates is not the user's to write: the engine's change check that marks its
  // field read-only (ValueFlags) refuses it here too, with kSrvDSCalculated and the attribute's caption.
  void RefuseCalculated(const TOMAttrAddr& attr, int32_t element);
  void SetObjectAttrValue(const TOMDObjAddr& object, const TOMAttrAddr& attr, const TAtomValue* value,
                          int32_t element);
  void ClearAttr(const TOMAttrAddr& attr);
  void DeleteCurrent(bool refresh);
  // Kind 0 blink, 1 recalculate, 2 recalculate along the list path.
  void Recalculate(int32_t kind, const TOMAttrAddr& attr);
  const TOMDObjAddr* ModifyObject() const { return modifyObject_.get(); }
  const TOMDObjAddr* UnconfirmedNew() const { return unconfirmedNew_.get(); }
  int32_t ValuesSetCount() const { return valuesSetCount_; }
  // The values set in the open edit of a stored object and not yet applied, oldest first.
  size_t HeldWriteCount() const { return held_.size(); }

  TDSSrvGroup* SrvGroup() const;
  // The object's stored version: the id of the last action that changed it, which the data engine
  // stamps into the object header (word at 16); 0 without a header.
  static uint32_t StoredVersion(TStructValEx& object);

  // ---- the command protocol (scenario/ds_commands.cpp) ----
  // The command dispatcher: see scenario/ds_commands.h.
  void HandleMessage(int32_t command, TObjMaker& request, TObjMaker* reply) override;
  // An object this data source created and that is not confirmed yet is remembered.
  bool HasUnconfirmedNew() const { return unconfirmedNew_ != nullptr; }
  // Opens a read session of the group's seance and enters it for the scope (the
  // operations below and the command dispatcher read through it).
  class TReadSession {
   public:
    explicit TReadSession(const TSrvDataSource& ds);
    ~TReadSession();
    TReadSession(const TReadSession&) = delete;
    TReadSession& operator=(const TReadSession&) = delete;

   private:
    TSCSeance* seance_ = nullptr;
  };
  // The object the next selection shows in its current row (SetInsertedObject above).
  const TOMDObjAddr* InsertedObject() const { return insertedObject_.get(); }
  void MarkQueriesStale() { queriesStale_ = true; }

 private:
  struct TScriptRecord;  // a selection context's parsed script and the digest of its text

  void ReleaseList();
  // ---- window building ----
  struct TWindow;
  void BuildWindow(TWindow& window);
  void FillWindow(TWindow& window);
  void ProbeEdge(int32_t step);
  void ScrollWindow(TWindow& window);
  bool CursorObjectPasses(std::unique_ptr<TOMDObjAddr>& object);
  std::unique_ptr<TOMDObjAddr> CursorObject();
  void RebuildQueries();
  void ReadRow(TDSSelectionRow& row, TSelectionList::TRecord& record, const TOMDObjAddr& object, bool current);
  void WriteSelection(TDSSelection& selection, TStream* stream);
  int32_t StepPassing(int32_t step, int32_t count, std::unique_ptr<TOMDObjAddr>* last);
  void CreateObject(const TOMTypeAddr* type, bool noMasterFill);
  void RunInModifySession(TOMDataAction& action, std::string_view refusal);
  bool AttrValueEmpty(const TOMDObjAddr& object, const TOMAttrAddr& attr);
  void ResetFilterFlags();
  TDSFilter* MakeFilter(const TCell* record);
  void LoadDynamicFilter(uint32_t n);
  bool RangeNode(TDataFormulaItem& node);
  uint32_t StoredListVersion();
  void MarkForRefresh();
  bool MasterUsable(TCustomDataSource* master, int depth) const;
  TOMValue* FindMasterRefVarValue(TCustomDataSource& ds, const TOMVarAddr& global, int depth);

  int32_t listOpenCount_ = 0;
  std::unique_ptr<TOMDObjAddr> listOwner_;
  std::unique_ptr<TOMAttrAddr> listAttr_;
  std::unique_ptr<TOMAttrAddr> sortKey_;
  TDSLink* listLink_ = nullptr;
  std::unique_ptr<TStructValEx> ownerView_;
  std::unique_ptr<TCustomVal> listValue_;
  TListVal* cursor_ = nullptr;
  TSCSeance* listSeance_ = nullptr;  // held open while the cursor lives
  int32_t elementCount_ = 0;
  uint32_t listVersion_ = 0;
  bool queriesStale_ = false;
  // Where the cursor last met each object (by object number), so that positioning on a row of the
  // window is one check instead of a search from the list's start. A hint only: checked before use.
  std::unordered_map<uint32_t, int32_t> metPositions_;
  static constexpr size_t kMetPositionsMax = 4096;
  void RememberCursorPosition(uint32_t objectId);
  // Moves the cursor to where it last met the object when the object is still there.
  bool PositionOnMet(const TOMDObjAddr& object);

  int32_t suspendCount_ = 0;

  TDSModifyType modifyType_ = dmtNone;
  std::unique_ptr<TOMDObjAddr> modifyObject_;
  int32_t valuesSetCount_ = 0;
  std::unique_ptr<TOMDObjAddr> unconfirmedNew_;
  bool singleJustCreated_ = false;
  // An edit of a stored object holds its values here instead of writing them: each is checked when it
  // is set by running every held write and it in a modify session that is then discarded; reads of the
  // data source run the held writes first in a trial session of the seance (TReadSession), so the form
  // reads back what was set together with what the engine computes from it, while other sessions and
  // the store see nothing. An apply writes them all in one modify session; a discard (EndModify without
  // apply, the data source freed with the session) forgets them. A creation, or an edit of the object
  // this data source created and not yet confirmed, writes at once: the object is dropped whole when
  // discarded.
  struct THeldWrite {
    std::unique_ptr<TOMDObjAddr> Object;  // the object current when it was set
    std::unique_ptr<TOMAttrAddr> Attr;    // with the written element
    std::vector<uint8_t> Bytes;           // the value's data; empty: an empty value
    bool Clear = false;                   // the scenario's clear action instead of a value
    // The actions that write it: its object made current (when it has one), then the value.
    std::vector<std::unique_ptr<TOMDataAction>> Actions() const;
  };
  std::vector<THeldWrite> held_;
  bool HoldsWrites() const;
  // Runs the held writes (and `extra` after them) in the thread's current modify context; a refused one
  // raises kSrvDSTransactFailed.
  void RunHeldWrites(const THeldWrite* extra) const;
  // Holds a write of the open edit after a trial run of it after the others.
  void HoldWrite(THeldWrite write);

  std::unique_ptr<TDSFilter> userFilter_;
  std::map<uint32_t, std::unique_ptr<TDSFilter>> dynamicFilters_;
  std::unique_ptr<TSignal> externalFilter_;
  std::unique_ptr<TSignal> externalFilterText_;
  uint8_t filterFlags_ = 0;
  bool filterFlagsKnown_ = false;
  int32_t rangeFrom_ = 0;
  int32_t rangeTo_ = 0;
  TOMType* restrictClass_ = nullptr;
  TStructValEx* filterObject_ = nullptr;  // the object under test while the filters run

  TDSSortingProps sortingProps_;
  uint8_t navFlags_ = 15;
  uint8_t navKnown_ = 0;
  int32_t direction_ = 1;
  bool positionChanged_ = false;

  std::vector<std::pair<std::unique_ptr<TOMDObjAddr>, std::unique_ptr<TAtomPath>>> recalcQueue_;

  std::unique_ptr<TContext> fullContext_;
  std::map<int32_t, std::unique_ptr<TScriptRecord>> scripts_;
  std::unique_ptr<TContext> refreshContext_;
  int32_t parseCount_ = 0;
  bool variablesRefreshed_ = false;

  std::unique_ptr<TOMDObjAddr> insertedObject_;
  TDSSelection selection_;
  TSelectionList selectionList_;
  std::unique_ptr<TCortegeReader> currentReader_;
  std::unique_ptr<TCortegeReader> otherReader_;
  bool reporting_ = false;
};

class TDSSrvGroup : public TDSGroup {
  KX_CLASS(TDSSrvGroup, TDSGroup)
 public:
  explicit TDSSrvGroup(platform::TComponent* owner);
  ~TDSSrvGroup() override;

  // The seance the data sources read through (not owned); reading without one raises.
  void SetSeance(TSCSeance* seance) { seance_ = seance; }
  TSCSeance* Seance() const { return seance_; }
  // The session's global variables (not owned); handed to every data source, now and when made later.
  void SetGlobalVars(TSCVarList* globals);
  TSCVarList* GlobalVars() const { return globals_; }
  // A new server data source under the number (0: the first free one).
  TSrvDataSource* CreateServerDataSource(int32_t number);

  // The data sources marked for refresh, by number, in the order marked.
  void MarkForRefresh(TCustomDataSource* dataSource);
  bool IsMarkedForRefresh(const TCustomDataSource* dataSource) const;
  std::vector<int32_t> TakeRefreshList();
  // The stream the selections are written into while the group answers a refresh (not owned); none.
  void SetRefreshStream(TStream* stream) { refreshStream_ = stream; }
  TStream* RefreshStream() const { return refreshStream_; }

  // ---- the command protocol (scenario/ds_commands.cpp) ----
  // Opens the connection "SrvDSGroup" -> "ClDSGroup" with the group command handler.
  void ConnectTransport() override;
  // Group commands 100, 101, 102 and 104 (see scenario/ds_commands.h).
  void HandleGroupCommand(int32_t command, TObjMaker& request, TObjMaker* reply);

 private:
  TStream* refreshStream_ = nullptr;
  TSCSeance* seance_ = nullptr;
  TSCVarList* globals_ = nullptr;
  std::vector<int32_t> refresh_;
};

}  // namespace kx
