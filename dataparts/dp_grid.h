#pragma once
// The grid data part: TDGrid shows a list data source as a table, one grid row per row of the
// selection window and one grid column per column entity placed inside it (grid_columns.h). The grid
// never moves through the list by itself: every move of the current row, every page and every scroll
// request becomes a navigate command to the data source (mode 0 rows, 1 windows, 2 to an end, 3 shift
// the window), and the grid redraws from the selection that comes back. Scroll and row moves are
// posted calls, so they run after the event that asked for them; a pending row delta keeps a second
// move from being issued before the first ran.
//
// Besides showing rows it creates, edits and deletes rows, copies and pastes a row as TAB-separated
// text (a TAB and a backslash inside a part travel as "\09" and "\5c"), and offers the selection steps
// of the form's setting. Its visual control is TKxGridCtrl, a cell grid whose last column may fill the
// rest of the width.
//
// Selections come from the server half and are outside input: a window that declares more rows than
// it holds, a scroll map that does not fit the window and a current row outside it are shown as far as
// they are valid and logged once per selection; nothing outside the selection is read.
//
// Saved form: the published properties (CreateMode, ModifyMode, ModifyPath, DeleteDisabled,
// LastColumnAutoSize, DefineSlaveList, with the inherited EditOrder, EditStop, UserHint), then
// "FormOptions", the form load options record, written only when the grid holds non-empty options.
//
// User-interface thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/cell_grid.h"
#include "foundation/text.h"
#include "objmodel/om_addresses.h"
#include "scenario/form_load_options.h"
#include "scenario/scenario_entity.h"

namespace kx {

class TClDataSource;
class TClientSetting;
class TDGridColumn;
class TFormLoadOptions;
class TKxPopupMenu;
class TSCModalFormCaller;
class TSignal;
class TSysLog;

enum TGridModifyMode : uint8_t { gmmNone = 0, gmmInternal = 1, gmmForm = 2 };

inline constexpr std::string_view kGridCreateCaption = "Создать"_cp;
inline constexpr std::string_view kGridSubsetCaption = "Показать подмножество"_cp;
inline constexpr std::string_view kGridSelectCaption = "Выбрать"_cp;
inline constexpr std::string_view kGridEditCaption = "Изменить"_cp;
inline constexpr std::string_view kGridApplyCaption = "Применить редакцию"_cp;
inline constexpr std::string_view kGridCancelCaption = "Отменить редакцию"_cp;
inline constexpr std::string_view kGridDeleteCaption = "Удалить"_cp;
inline constexpr std::string_view kGridBackCaption = "Назад"_cp;
inline constexpr std::string_view kGridUpCaption = "Подняться"_cp;
inline constexpr std::string_view kGridCopyRowCaption = "Скопировать строку от текущей колонки"_cp;
inline constexpr std::string_view kGridPasteRowCaption = "Вставить строку от текущей колонки"_cp;
inline constexpr std::string_view kGridAddFmt = "Добавить \"%s\""_cp;
inline constexpr std::string_view kGridDeleteQuestionCaption = "Удаление"_cp;
inline constexpr std::string_view kGridDeleteQuestion = "Вы уверены ?"_cp;
inline constexpr std::string_view kGridCopiedCaption = "Скопировано в буфер обмена"_cp;
inline constexpr std::string_view kGridStoreName = "DP_Grid";
inline constexpr std::string_view kGridRowHeightKey = "DefaultRowHeight";
inline constexpr std::string_view kGridLogChannel = "TDGrid";

// The highlight of the current row while the data source is modifying.
inline constexpr platform::TColor kGridModifyingRowColor = 0x00FFFF;
// Panel option bits the grid control gets, and the control's state bit while the form loads.
inline constexpr uint32_t kGridCtrlOptions = 0x1828;
inline constexpr uint8_t kGridCtrlLoadingState = 0x80;
inline constexpr uint32_t kGridResizeDelayMs = 200;

// Start-edit reasons of the columns: typed or pasted, moved on after a commit, a new row.
inline constexpr uint8_t kGridEditTyped = 1, kGridEditMovedOn = 2, kGridEditNewRow = 3;

// The own actions, in the order of the own action list (it decides which action a shared shortcut
// runs).
enum TGridActionIndex : int32_t {
  gaCreate, gaSubset, gaSelect, gaEdit, gaApply, gaCancel, gaDelete, gaBack, gaUp, gaCopyRow, gaPasteRow, gaCount
};

// A row part escaped for the clipboard: TAB and backslash become a backslash and two lower-case hex
// digits ("\09", "\5c").
std::string EscapeGridClipText(std::string_view text);
// The reverse: every backslash followed by two hex digits becomes that character; any other backslash
// stays as it was typed.
std::string UnescapeGridClipText(std::string_view text);

// The cell grid of a TDGrid: a last-column fill and a content size of 5 x 5.
class TKxGridCtrl : public TKxCellGrid {
  KX_CLASS(TKxGridCtrl, TKxCellGrid)

 public:
  explicit TKxGridCtrl(platform::TComponent* owner);
  bool AutoSizeLast() const { return autoSizeLast_; }
  // Stores the flag and fits the last column when switched on.
  void SetAutoSizeLast(bool value);
  // With the fill on: the last column's width becomes the client width minus the other columns.
  void FitLastColumn();
  TSize GetContentSize() override { return {5, 5}; }
  // Enter and Esc go to the grid (its actions) instead of the form's default buttons.
  bool KeepsEnterAndEscape = false;
  void WndProc(TMessage& m) override;

 protected:
  void AlignControls(TControl* control, TRect& rect) override;

 private:
  bool autoSizeLast_ = false;
  bool fitting_ = false;
};

class TDGrid : public TScenarioEntity {
  KX_CLASS(TDGrid, TScenarioEntity)

 public:
  static void DefineProperties(TPropertyBuilder<TDGrid>& p);
  explicit TDGrid(platform::TComponent* owner);
  ~TDGrid() override;

  // ---- overrides, in slot order ----
  void CreateControl() override;
  void DestroyControl() override;
  void AfterLoad() override;
  void DataSourceChanged(TCustomDataSource* old) override;
  void SelectionChanged() override;
  void LoadFromMaker(TObjMaker& record) override;
  void SaveToMaker(TObjMaker& record) override;
  bool InEditChain() const override { return true; }
  int32_t IsContainer() const override { return 3; }
  void UpdateHint() override;
  std::unique_ptr<TKxImage> GetImage() const override;
  void GetPropPanelClasses(std::vector<const TClassInfo*>& list) const override;

  // ---- published properties ----
  TGridModifyMode GetCreateMode() const { return createMode_; }
  void SetCreateMode(TGridModifyMode mode) { createMode_ = mode; }
  TGridModifyMode GetModifyMode() const { return modifyMode_; }
  void SetModifyMode(TGridModifyMode mode) { modifyMode_ = mode; }
  TOMAttrAddr* GetModifyPath() const { return modifyPath_.get(); }
  void SetModifyPath(TOMAttrAddr* path) { modifyPath_.reset(path); }  // takes it
  bool GetDeleteDisabled() const { return deleteDisabled_; }
  void SetDeleteDisabled(bool value) { deleteDisabled_ = value; }
  bool GetLastColumnAutoSize() const { return lastColumnAutoSize_; }
  void SetLastColumnAutoSize(bool value) { lastColumnAutoSize_ = value; }
  bool GetDefineSlaveList() const { return defineSlaveList_; }
  void SetDefineSlaveList(bool value) { defineSlaveList_ = value; }

  // ---- for the columns ----
  TKxGridCtrl* Ctrl() const { return ctrl_; }
  TClDataSource* ClDataSource() const;
  void RegisterColumnAction(TKxCustomAction* action);
  void UnregisterColumnAction(TKxCustomAction* action);
  TKxActionList& ColumnActions() const { return *columnActions_; }
  int32_t GetColumnCount() const;
  // The column entity of the control's column at the index; none.
  TDGridColumn* GetColumn(int32_t index) const;
  // The first column at or after `from` that can modify its field; -1 for none.
  int32_t FindEditableColumn(int32_t from) const;
  void MoveToNextEditableColumn();
  TSignal& DefaultActionChangedSignal() const { return *defaultActionChanged_; }
  TSignal& CreateStartedSignal() const { return *createStarted_; }
  TKxCustomAction* GetDefaultAction() const { return defaultAction_; }
  void SetDefaultAction(TKxCustomAction* action) { defaultAction_ = action; }
  TKxAction* OwnAction(TGridActionIndex index) const { return actions_[index]; }
  TKxActionList& OwnActions() const { return *ownActions_; }
  TKxPopupMenu* Popup() const { return popup_; }
  // The form load options (none until made).
  TFormLoadOptions* FormOptions() const { return formOptions_.get(); }
  // The caller of object forms (gmmForm), made on first use with the grid as entity and its data
  // source; focus goes back to the grid when the opened form went.
  TSCModalFormCaller& FormCaller();
  // gmmForm "Изменить": a current object, and the form options (when the grid has any) allow the
  // modification form for its type.
  bool FormAllowedForCurrent();
  void SetFormOptions(std::unique_ptr<TFormLoadOptions> options);

  // ---- operations ----
  void UpdateActions();
  void UpdateDefaultAction();
  void UpdateScrollBar();
  void SyncWindowSize();
  // The rows that fit the control's client height (at least 0).
  int32_t RowsThatFit() const;
  // Runs the own action (only when enabled and visible); answers whether it ran.
  bool RunAction(TGridActionIndex index);
  void CreateRow();
  void EditRow();
  void BeginEditCurrent();
  void ApplyEdit();
  void CancelEdit();
  void DeleteRow();
  void CopyRow();
  void PasteRow();
  void SendSettingStep(uint8_t step);
  void UpdateColumnMenu();
  void RefreshRowButtons(int32_t row);
  // The posted halves of scrolling and row moves.
  void ApplyScroll();
  void ApplyRowMove();
  void RefreshTimer();
  int32_t PendingRowDelta() const { return pendingDelta_; }
  bool SelectionShown() const { return selectionShown_; }
  platform::TTimer* ResizeTimer() const { return timer_; }
  // How the class of a new row is chosen (the data source's class type, or a descendant the user
  // picks); tests replace it. Answers none on cancel.
  std::function<std::unique_ptr<TOMTypeAddr>(TDGrid& grid)> ChooseCreateClass;

  // ---- control events ----
  void GridKeyDown(uint16_t& key, TShiftState shift);
  void GridKeyPress(char& key);
  void CellMouseUp(TMouseButton button, TPoint screenPoint);
  void CellDblClick();
  void GridResized();
  void BeforeCellChange(TPoint& cell);
  void AfterCellChange();
  void ScrollBarScroll(uint8_t code, int32_t& position);
  void ScrollBarStep(int32_t& delta);
  // Run mode with DefineSlaveList: the slave lists follow the grid's rows (DefineSlaveLinks).
  void GridFocused();
  // Every client data source linked to the grid's data source through a back-relation base attribute
  // of the grid's rows takes that link as its list link and is asked for a new selection.
  void DefineSlaveLinks();

 private:
  bool InRun() const;
  void MakeActions();
  void MakePopup();
  void HookScrollBar(bool on);
  void ShowSelection(TClDataSource& ds);
  void SettingDataSourceState(platform::TComponent* sender, void* parameter);
  // Posts the method (runs it at once when no deferred calls exist).
  template <auto M>
  void Post();
  bool IsModifyingNow() const;
  const TSysLog& Log() const;

  TKxGridCtrl* ctrl_ = nullptr;
  TGridModifyMode createMode_ = gmmInternal;
  TGridModifyMode modifyMode_ = gmmInternal;
  std::unique_ptr<TOMAttrAddr> modifyPath_;
  bool deleteDisabled_ = false;
  bool lastColumnAutoSize_ = true;
  bool defineSlaveList_ = false;

  TKxActionList* ownActions_ = nullptr;     // owned component
  TKxActionList* columnActions_ = nullptr;  // owned component
  TKxAction* actions_[gaCount] = {};
  TKxPopupMenu* popup_ = nullptr;           // owned component
  std::vector<std::pair<TKxCustomAction*, platform::TMenuItem*>> columnItems_;
  TKxCustomAction* defaultAction_ = nullptr;
  int32_t pendingDelta_ = 0;
  bool columnChanged_ = false;
  int32_t savedLastWidth_ = -1;
  platform::TTimer* timer_ = nullptr;  // owned component
  bool selectionShown_ = false;
  std::unique_ptr<TFormLoadOptions> formOptions_;
  TSCModalFormCaller* formCaller_ = nullptr;  // owned component, made on first use
  TSignal* defaultActionChanged_ = nullptr;  // owned component
  TSignal* createStarted_ = nullptr;         // owned component
  TClientSetting* connectedSetting_ = nullptr;
  // The last scroll event, applied by ApplyScroll.
  uint8_t scrollCode_ = 0;
  int32_t scrollDelta_ = 0;
  int32_t scrollPosition_ = 0;
  bool scrollHooked_ = false;
};

// The grid and its column kinds in the entity registry, the column kinds in DataFieldClasses.
void RegisterGridClasses();

}  // namespace kx
