#pragma once
// The client half of a form's data source (TClDataSource) and the client data-source group
// (TDSClGroup). The client half holds the last selection its server twin sent, reads values out of it
// locally and turns every user action into a command to the twin (scenario/ds_commands.h). Before a
// command it applies the open modifications of the data sources that depend on it; after most it asks its
// group for a new selection. Its pending local state (variables, options, sorting, selection contexts)
// goes to the twin in one batch of the state record before a modification opens and before a refresh.
//
// The group fetches the selections of several data sources in one call (102), masters first, under the
// long job "Формирование выборки", then tells each data source, in answer order, that its selection
// arrived (one freed by an earlier one's reaction is skipped).
//
// Messages from the twin: 3 a selection, 14 an error of a post (shown as an error notice "Сервер :"),
// 16 the deferred refresh (on the data source's own loop-back connection), 21 a report answer.
//
// Ownership: the group owns its data sources; a data source owns its selection, report answers, dynamic
// filters, sorting properties, value reader and loop-back connection; its selection-context list does not
// own the contexts (their data parts do). User-interface thread only; waiting for a report answer runs
// the message loop.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cells.h"
#include "foundation/text.h"
#include "scenario/client_ds_face.h"
#include "scenario/data_source.h"
#include "scenario/ds_selection_stream.h"
#include "script/ds_unit.h"

namespace kx {

class TCortegeReader;
class TCustomVal;
class TDSFilter;
class TDSClGroup;
class TOMType;
class TSignal;
class TStrTreeRead;
class TValue;

inline constexpr std::string_view kClientDSChannel = "SC_ClientDS";
inline constexpr std::string_view kSelectionOrderBroken = "Внимание! Нарушение чередования выборок."_cp;
inline constexpr std::string_view kServerErrorCaption = "Сервер :"_cp;
inline constexpr std::string_view kFinishBeforeRecalc = "Завершите модификацию перед пересчетом"_cp;
inline constexpr std::string_view kModifyAlreadyOn = "Модификации уже идет"_cp;
inline constexpr std::string_view kNoObjectToModify = "Нет объекта для модификации"_cp;
inline constexpr std::string_view kNoModification = "Модификации не было"_cp;
inline constexpr std::string_view kRequiredFieldEmpty = "Применение невозможно:\rПоле \"%s\" не заполнено"_cp;
inline constexpr std::string_view kLinkNotOfThisSource = "Связь не относится к этому источнику"_cp;
inline constexpr std::string_view kReportWaitExpired = "Время ожидания отчетного ответа истекло"_cp;
inline constexpr std::string_view kRefreshJobCaption = "Формирование выборки"_cp;
inline constexpr std::string_view kRefreshJobID = "8A991882-4678-43E1-8581-9303BBA5008E";
inline constexpr std::string_view kRefreshStreamDamaged = "Повреждена выборка: поток обновления"_cp;

enum TAutoApplyMode : uint8_t { aamOff = 0, aamApply = 1, aamApplyAndClose = 2 };

// Report state bits.
inline constexpr uint8_t kReportTook = 1, kReportEmpty = 2, kReportKeep = 4;

class TClDataSource : public TCustomDataSource, public IClientDataSource, public IScriptDataSource {
  KX_CLASS(TClDataSource, TCustomDataSource)
 public:
  explicit TClDataSource(platform::TComponent* owner);
  // Sends the before-destruction signal, closes the loop-back connection; then the before-free signal.
  ~TClDataSource() override;

  // ---- overrides ----
  // The class registered as "TSrvDataSource".
  const TClassInfo* GetPeerClass() const override;
  // Messages 3, 14, 16 and 21 (see the header).
  void HandleMessage(int32_t command, TObjMaker& request, TObjMaker* reply) override;
  // Posts 5, then the base makes the local link.
  TDSLink* CreateLink() override;
  // Also the class-changed signal; UpdateStructure unless made while its entity was loading.
  void ClassChanged() override;
  // Also rebinds the user filter (field 8 written back only when it changed) and the sorting properties.
  void UpdateStructure() override;
  void AfterLoad() override;
  void SaveToMaker(TObjMaker& record) override;
  void LoadFromMaker(TObjMaker& record) override;
  // One batch: the base's, AutoApplyMode, DefInvertList, field 8 and the sorting properties.
  void Assign(const TCustomDataSource& other) override;
  TSignal& SelectionArrivedSignal() override { return *selectionArrived_; }
  // What scripts of the DS unit do with it: EvaluateScript, RequestRefresh, the before-destruction
  // signal (the data source stays) and CloseModification(1).
  TValue* EvaluateServerScript(std::string_view text, TValue* param) override { return EvaluateScript(text, param); }
  void RefreshSelection() override { RequestRefresh(); }
  void SignalBeforeDestruction() override;
  void ApplyModification() override { CloseModification(1); }

  // ---- named properties ----
  TAutoApplyMode GetAutoApplyMode() const { return autoApplyMode_; }
  void SetAutoApplyMode(TAutoApplyMode mode) { autoApplyMode_ = mode; }
  bool GetDefInvertList() const { return defInvertList_; }
  void SetDefInvertList(bool value) { defInvertList_ = value; }
  const std::string& GetObjCreateString() const { return objCreateString_; }
  void SetObjCreateString(std::string_view text) { objCreateString_ = text; }
  bool GetCreateAutoApply() const { return createAutoApply_; }
  void SetCreateAutoApply(bool value) { createAutoApply_ = value; }
  // The sorting properties; a change marked on them goes out with the next FlushState.
  TDSSortingProps& SortingProps() { return sortingProps_; }

  // ---- commands to the twin (R: ends with a refresh request) ----
  // 4: flushes the contexts first; sets the modified mark. `value` is the raw cell (copied).
  void SetValueAt(const TAttrSelectionContext& context, const TCell* value, bool directEdit, bool whole);
  // 6: the local link is removed and freed first; no slaves applied.
  void RemoveLink(TDSLink* link);
  // 7 R: code 0 rows, 1 pages, 2 to an end; an open modification is applied first (keep rows false).
  void Navigate(int32_t code, int32_t distance);
  // 8 R: mode 1 edit, 2 create; `type` the type to create or none.
  void BeginModify(int32_t mode, const TOMTypeAddr* type, bool noMasterFill);
  // 9: checks the required fields when applying (17), signals, calls, clears the mode.
  void FinishModify(bool apply, bool keep);
  // FinishModify, then a refresh unless it applied in mode aamApplyAndClose.
  void EndModify(bool apply, bool keep);
  void Apply() { EndModify(true, false); }
  // Modes 0 and 2 set the close mark; 0 and 1 apply, 2 and 3 cancel; then the closing signal.
  void CloseModification(int32_t mode);
  // 10 R (sent only for a valid address).
  void GoToObject(const TOMDObjAddr* address);
  // 11 R.
  void DeleteCurrent();
  // 13 R: whether the text was found.
  bool CheckText(const TOMAttrAddr& attribute, std::string_view text);
  // 15: `value` a value record (copied); a false flag sets the modified mark.
  void SetAttrValue(const TOMAttrAddr& attribute, const TCell* value, bool flag, int32_t number);
  // 17: the first empty required attribute, or none.
  std::unique_ptr<TOMAttrAddr> CheckRequired();
  // 18: flushes the contexts first; sets the modified mark.
  void ClearValue(const TOMAttrAddr& attribute);
  // 19: "Завершите модификацию перед пересчетом" while a modification is open; no slaves applied.
  void Recalculate(int32_t mode, const TOMAttrAddr& attribute);
  // 20: flushes its state and that of its dependents first. An error the twin posts back (message 14)
  // while this post or WaitReportAnswer runs is kept for WaitReportAnswer instead of being shown.
  void StartReport();
  // 22: the inner value of the object-model value answered, none when absent.
  std::unique_ptr<TCustomVal> ComputeValue(const TOMAttrAddr& attribute, int32_t number, const TOMDObjAddr* object);
  // 23: a copy of the string-tree cell (the caller owns it), none when the answer has none.
  PCell GetDebugTree();
  // 24: "Связь не относится к этому источнику" for a link in neither of its lists.
  void SetLinkMaster(TDSLink* link, const TOMDObjAddr* object);
  // 25.
  bool AskPending();
  // 26: the result read back (one reference the caller owns; nil for nothing).
  TValue* EvaluateScript(std::string_view text, TValue* value);
  // 27 R (sent only for a valid address).
  void SetObjectAddr(const TOMDObjAddr* address);
  // 28: no slaves applied; the reply record.
  TObjMaker& SetObjectAttr(const TOMDObjAddr& object, const TOMAttrAddr& attribute, const TCell* value,
                           int32_t number);

  // ---- state pushed to the twin ----
  // One batch of the state record: variables (global first), the initial invert, options, contexts,
  // sorting properties, the default sorting attribute.
  void FlushState();
  // FlushState here and, recursively, in every dependent data source.
  void FlushStateDeep();
  // 2 when any context changed.
  void FlushContexts();
  // Every unblocked slave link's data source applies its open modification (keep false), then its own.
  void ApplySlaves();
  // Masters with a modification open apply it with keep true.
  void ApplyMasters();

  // ---- refreshing ----
  void RequestRefresh(bool withDependents = false);
  // Posts 16 to itself (once while one is pending); without a loop-back connection it refreshes now.
  void RequestDeferredRefresh();
  bool DeferredRefreshPending() const { return deferredPending_; }
  void SuspendRefresh() { ++refreshSuspend_; }
  void ResumeRefresh() {
    if (refreshSuspend_ > 0) --refreshSuspend_;
  }
  bool IsRefreshSuspended() const { return refreshSuspend_ > 0; }
  // Clears the pending mark, takes the mode from the selection, counts, signals.
  void SelectionArrived();
  // Replaces the loop-back connection (none: no deferred refresh).
  void SetLoopBack(TCustomTransport* transport);
  bool InitialInvertPending() const { return initialInvert_; }
  void ClearInitialInvert() { initialInvert_ = false; }

  // ---- local reading ----
  TDSSelection& Selection() { return selection_; }
  bool HasRows() const { return selection_.GetRowCount() > 0; }
  // The current row's object address, or none.
  const TOMDObjAddr* GetCurrentObject() const;
  // From the current row / row `row`: the context's attribute from the main object, or from the extra
  // object of the context's object address; cleared without rows.
  void ReadValue(TAttrSelectionContext& context, TCustomVal& value);
  void ReadValueAt(TAttrSelectionContext& context, int32_t row, TCustomVal& value);
  // The value cell the row holds for the context (none without one).
  const TCell* ReadContextValue(const TAttrSelectionContext& context) const;
  const TCell* ReadContextValueAt(const TAttrSelectionContext& context, int32_t row) const;
  bool CanCreate() const { return selection_.Rights & kSelCanCreate; }
  bool CanModify() const { return selection_.Rights & kSelCanModify; }
  bool CanDelete() const { return selection_.Rights & kSelCanDelete; }
  TDSLink* GetActiveLink() const;
  bool IsModifying() const { return modifyMode_ != 0; }
  int32_t GetModifyMode() const { return modifyMode_; }
  bool IsModified() const { return modified_; }
  int32_t SelectionsReceived() const { return selectionsReceived_; }
  bool CloseRequested() const { return closeRequested_; }
  // The type the address's path leads to in the object (asked through ComputeValue), or none.
  TOMType* ComputeTypeOf(const TOMAttrAddr& address, const TOMDObjAddr* object);
  TDSClGroup* ClGroup() const;

  // ---- filters ----
  std::string GetUserFilterText();
  void SetUserFilterText(std::string_view text);
  // The user filter's record for a text under a class (none: no class), parsed against the source's
  // variables; raises when the text does not parse. Writes nothing, so a dialog can check first.
  PCell ParseUserFilter(std::string_view text, const TOMTypeAddr* classAddr);
  void SetUserFilterRecord(PCell record);
  // The list does not own the filters; slot position + 1 is the sub-field of field 13.
  void AddFilter(TDSFilter* filter);
  void UpdateFilter(TDSFilter* filter);
  void RemoveFilter(TDSFilter* filter);

  // ---- reports ----
  // Rows queued before a posted error are taken first; then the error ends the wait at once: it is
  // raised (EKxException with the server's text) rather than waited out.
  bool WaitReportAnswer();
  void DropReportAnswer();
  void ReportStep();
  void KeepReportAnswer() { reportState_ |= kReportKeep; }
  uint8_t ReportState() const { return reportState_; }
  int32_t QueuedReportAnswers() const { return static_cast<int32_t>(reportAnswers_.size()); }
  // Milliseconds; taken on first use from the common key NetworkTimeout.
  void SetReportWaitTime(uint32_t ms) { reportWaitMs_ = ms; }

  // ---- signals (sender: the data source) ----
  TSignal& BeforeFinishSignal() { return *beforeFinish_; }      // parameter: bool* apply
  TSignal& BeforeNavigateSignal() { return *beforeNavigate_; }  // no parameter
  TSignal& ClosingSignal() { return *closing_; }                // parameter: int32_t* mode
  TSignal& BeforeDestructionSignal() { return *beforeDestruction_; }
  TSignal& RequiredFieldSignal() { return *requiredField_; }    // parameter: TOMAttrAddr*
  TSignal& CloseAfterApplySignal() { return *closeAfterApply_; }  // parameter: bool* (listeners may set)
  TSignal& ClassChangedSignal() { return *classChanged_; }
  TSignal& BeforeFreeSignal() { return *beforeFree_; }

  // The last sequence number any client data source received (process-wide).
  static int32_t& LastSequenceNumber();

 private:
  friend class TDSClGroup;
  TObjMaker& CallTwin(int32_t command, const TTransportArgs& args);
  void PostTwin(int32_t command, const TTransportArgs& args);
  void ReadSelection(TCellReadStream& stream, bool report);
  void EnsureReader();
  void WriteFilterSlot(size_t slot, TDSFilter* filter);
  void RebindUserFilter();

  TAutoApplyMode autoApplyMode_ = aamOff;
  bool defInvertList_ = false;
  std::string objCreateString_;
  bool createAutoApply_ = false;

  bool initialInvert_ = true;
  TSignal* selectionArrived_;
  TSignal* beforeFinish_;
  TSignal* beforeNavigate_;
  TSignal* closing_;
  TSignal* beforeDestruction_;
  TSignal* requiredField_;
  TSignal* closeAfterApply_;
  TSignal* classChanged_;
  TSignal* beforeFree_;
  bool deferredPending_ = false;
  int32_t refreshSuspend_ = 0;
  std::unique_ptr<TCortegeReader> reader_;
  bool readerStale_ = true;
  int32_t selectionsReceived_ = 0;
  std::vector<TDSFilter*> filters_;
  std::unique_ptr<TTransportConnection> loopBack_;
  int32_t modifyMode_ = 0;
  TDSSelection selection_;
  std::deque<TCellPtr> reportAnswers_;
  TDSSortingProps sortingProps_;
  bool modified_ = false;
  uint8_t reportState_ = 0;
  uint32_t reportWaitMs_ = 0;
  // Set while StartReport posts and while WaitReportAnswer waits: a posted error then waits in
  // reportError_ for the wait to raise it.
  bool reportListening_ = false;
  std::optional<std::string> reportError_;
  bool closeRequested_ = false;
};

class TDSClGroup : public TDSGroup {
  KX_CLASS(TDSClGroup, TDSGroup)
 public:
  explicit TDSClGroup(platform::TComponent* owner);
  ~TDSClGroup() override;

  // "ClDSGroup" -> "SrvDSGroup"; the group's own handler ignores everything.
  void ConnectTransport() override;
  // After the base, 101 with the number (errors ignored); taken out of the arrival list.
  void RemoveDataSource(TCustomDataSource* dataSource) override;

  // A client data source under the first free number, its twin made by 100; freed when that fails.
  TClDataSource* CreateClientDataSource();
  // See the header; the list is not changed.
  void RefreshSelections(const std::vector<TClDataSource*>& list, bool withDependents, bool secondFlag);
  void RefreshAll();
  // 104, then RefreshAll.
  void ResetAll();
  bool AnyModifying() const;
  // Reads a refresh stream: (number, selection) pairs until its end, each into its data source (a number
  // naming none into a scratch selection, dropped); answers the data sources read, in order. A damaged
  // stream raises after the selections read before stay; `read` has them.
  void ReadRefreshStream(const TCell* stream, std::vector<TClDataSource*>& read);
  // Tells each data source of the list that its selection arrived (those freed meanwhile are skipped).
  void NotifyArrived(const std::vector<TClDataSource*>& list);
  TTransportConnection* GroupConnection() const { return connection_.get(); }

 private:
  std::vector<std::vector<TClDataSource*>*> notifying_;  // the arrival lists being told, innermost last
  bool noFreeCall_ = false;
};

// How an error of a post that the twin sends back (message 14) is shown: the error notice by default;
// tests install their own. Gives back the one it replaces (an empty function restores the default).
using TServerErrorShow = std::function<void(std::string_view text, std::string_view caption)>;
TServerErrorShow SetServerErrorShow(TServerErrorShow show);

// The client and server data-source classes under their names in DataSourceClassList and in the global
// class list (each when started).
void RegisterDataSourceClasses();

}  // namespace kx
