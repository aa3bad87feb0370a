#pragma once
// Grid columns: editable data fields placed inside a TDGrid (dp_grid.h). A column owns one data part
// bound to the grid's data source and shows one value per row: for each cell the grid asks the column
// to point its part at the cell's row and fill the cell.
//   TDGridColumn  the base: the header (sort marks "res>ctl_scroll_down" ascending and
//                 "res>ctl_scroll_up" descending, never on two columns at once; a click sorts), the
//                 caption property "Заголовок", cell copy and paste, and the registration of its
//                 actions with the grid so they work by shortcut anywhere in the grid.
//   TDGridEdit    a text: the value through the column's template, "###" on a reddish cell when it
//                 cannot be shown; the in-place editor and the search editor (TKxCaptionEditor).
//   TDGridCheck   a logic value as a check image; Enter arms the cell, the next Enter moves on.
// Saved keys: the data field's, then for TDGridEdit "TextOpts", the text options' record of modified
// parts only. The editors exist only while open. User-interface thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "controls/caption_editor.h"
#include "controls/cell_grid.h"
#include "dataparts/editable_data_field.h"

namespace kx {

class TDGrid;
class TDPProp;

inline constexpr std::string_view kGridColumnCopyCaption = "Скопировать"_cp;
inline constexpr std::string_view kGridColumnPasteCaption = "Вставить"_cp;
inline constexpr std::string_view kGridSortAscendingImage = "res>ctl_scroll_down";
inline constexpr std::string_view kGridSortDescendingImage = "res>ctl_scroll_up";
inline constexpr std::string_view kGridNoDataToCopy = "Нет данных для копирование в буфер обмена"_cp;
inline constexpr std::string_view kGridSearchCaption = "Поиск значения"_cp;
inline constexpr std::string_view kGridSearchNoticeCaption = "Поиск"_cp;
inline constexpr std::string_view kGridNothingFound = "Ничего не найдено"_cp;
inline constexpr std::string_view kGridToggleCaption = "Изменить значение"_cp;
inline constexpr std::string_view kGridTextKindCaption = "Текстовое поле"_cp;
inline constexpr std::string_view kGridCheckKindCaption = "Логическое поле"_cp;
inline constexpr std::string_view kGridUnshownText = "###";
inline constexpr std::string_view kKeyTextOpts = "TextOpts";
// Header option bits: added at creation, and the design look.
inline constexpr uint32_t kGridHeaderOptions = 0x28, kGridHeaderDesignOption = 0x800;
// The weight of red in the colour of a cell whose value could not be shown, of 256.
inline constexpr int32_t kGridUnshownRedWeight = 40;

// The colour `base` blended towards red ($0000FF) at `weight` of 256.
platform::TColor BlendTowardsRed(platform::TColor base, int32_t weight);

// Shows the part's value in the text container as a text column does: empty for a missing or zero value
// with hideZero, else through the template (asked only for a non-empty text); the options' style (else
// floats right, others left), borders and font. A value the template cannot show gives "###" and false.
bool ShowGridValueText(TKxTextContainer& text, TCustomDataPart& part, bool hideZero, const TKxTextContainer& options,
                       const std::function<std::string()>& effectiveTemplate);
// The reddish colour of a cell whose value could not be shown.
void MarkGridCellUnshown(TGridCell& cell, TDGrid* grid);

class TDGridColumn : public TEditableDataFieldCustom {
  KX_CLASS(TDGridColumn, TEditableDataFieldCustom)

 public:
  static void DefineProperties(TPropertyBuilder<TDGridColumn>& p);
  explicit TDGridColumn(platform::TComponent* owner);
  ~TDGridColumn() override;

  // ---- overrides ----
  void CreateControl() override;
  void DestroyControl() override;
  void UpdateView() override;
  void UpdateHint() override;
  void GetPropPanelClasses(std::vector<const TClassInfo*>& list) const override;
  void DPPropChanged(TDPProp& property) override;
  void DisconnectDataPart() override;
  void ConnectDataPart() override;
  void ValueChanged() override;
  // Class functions: the parent is a grid (kind 2 container answering 3).
  bool CanPlaceOn(const TCustomScenarioEntity* entity) const override;

  // ---- own operations, in slot order ----
  virtual TGridCell* CreateGridCell() { return new TGridCell(); }
  virtual void FillCell(TGridCell& cell, int32_t row) = 0;
  virtual void UpdateCellButtons(TGridCell& /*cell*/, int32_t /*row*/) {}
  virtual void UpdateColumnActions();
  // Asked for a typed character when no edit is open; true when the character should go on to an
  // editor the column opened.
  virtual bool StartTyping() { return false; }
  virtual std::string GetCopyText() { return {}; }
  virtual void PasteText(std::string_view /*text*/) {}
  // The characters typed again into the editor the column has open; nothing without one.
  virtual void ReceiveTypedText(std::string_view /*text*/) {}

  // ---- interfaces ----
  const std::string& GetTemplate() const { return template_; }
  void SetTemplate(std::string_view text) { template_ = text; }
  // Template, else the data part's default template.
  std::string EffectiveTemplate() const;
  TDGrid* Grid() const;
  TGridColumn* Header() const { return header_; }
  // The column's position in the grid control, -1 outside.
  int32_t ColumnIndex() const;
  bool IsCurrentColumn() const;
  uint8_t SortMark() const { return sortMark_; }
  void SetSortMark(uint8_t mark);
  void HeaderClick();
  void CopyCell();
  void PasteCell();
  TKxAction* CopyAction() const { return copyAction_; }
  TKxAction* PasteAction() const { return pasteAction_; }
  // The kind's own action (search, toggle); none in the base.
  virtual TKxAction* KindAction() const { return nullptr; }

 protected:
  // Registers or unregisters the part's selected actions, copy, paste and the kind's action.
  void RegisterActions(bool on);
  // Points the part at the row (following the current row only when asked).
  void PointPartAt(int32_t row, bool followCurrent);
  bool InRun() const;

 private:
  void HeaderKeyDown(uint16_t& key, TShiftState shift);
  void GridDefaultActionChanged(platform::TComponent* sender, void* parameter);

  std::string template_;
  TGridColumn* header_ = nullptr;
  TKxAction* copyAction_ = nullptr;
  TKxAction* pasteAction_ = nullptr;
  TDPProp* captionProp_ = nullptr;
  std::string designText_;
  uint8_t sortMark_ = 0;
  TDGrid* connectedGrid_ = nullptr;
};

// The in-place and search editor: a caption editor that tells whether it was committed and whether
// Enter closed it.
class TDGridCellEditor : public TKxCaptionEditor {
  KX_CLASS(TDGridCellEditor, TKxCaptionEditor)

 public:
  using TKxCaptionEditor::TKxCaptionEditor;
  bool Escaped = false;
  bool EnterPressed = false;
  // Shows the image beside the text as the editor's button; a click on it commits, as Enter does.
  void SetButtonImage(std::string_view image);
  bool HasButton() const { return hasButton_; }
  void Click(const TKxClickRecord& click) override;

 protected:
  void KeyDown(uint16_t& key, TShiftState shift) override;

 private:
  bool hasButton_ = false;
};

inline constexpr std::string_view kGridSearchButtonImage = "view";

class TDGridEdit : public TDGridColumn {
  KX_CLASS(TDGridEdit, TDGridColumn)

 public:
  static void DefineProperties(TPropertyBuilder<TDGridEdit>& p);
  explicit TDGridEdit(platform::TComponent* owner);
  ~TDGridEdit() override;

  bool AcceptsValue(const TValueDescriptor& descriptor) const override;
  void KindCaption(std::string& text) const override { text = kGridTextKindCaption; }
  void KindImage(std::string& text) const override { text = "attribute"; }
  void StartEditing() override;
  void LoadFromMaker(TObjMaker& record) override;
  void SaveToMaker(TObjMaker& record) override;
  void DataSourceChanged(TCustomDataSource* old) override;
  void CreateControl() override;

  void FillCell(TGridCell& cell, int32_t row) override;
  void UpdateCellButtons(TGridCell& cell, int32_t row) override;
  void UpdateColumnActions() override;
  bool StartTyping() override;
  std::string GetCopyText() override;
  void PasteText(std::string_view text) override;
  void ReceiveTypedText(std::string_view text) override;
  TKxAction* KindAction() const override { return searchAction_; }

  bool GetHideZeroValue() const { return hideZero_; }
  void SetHideZeroValue(bool value) { hideZero_ = value; }
  bool GetDenyAutoSelect() const { return denyAutoSelect_; }
  void SetDenyAutoSelect(bool value) { denyAutoSelect_ = value; }
  TKxTextContainer& TextOpts() { return *textOpts_; }
  TDGridCellEditor* Editor() const { return editor_; }
  bool EditorIsSearch() const { return editorIsSearch_; }
  const std::string& LastSearchText() const { return lastSearch_; }
  bool FailedToShow() const { return failedToShow_; }

  void OpenSearchEditor();
  // The editor's end: a committed in-place edit goes to the part, a committed search filters.
  void EditorClosed(TDGridCellEditor& editor);
  // The part's action events: an action that asks for it (FocusAfter) disables the form while it runs,
  // then enables it and gives the grid the focus back; the part's main action that succeeded moves on to
  // the next editable column.
  void PartActionStarting(TDPAction& action);
  void PartActionExecuted(TDPAction& action, bool success);
  void ConnectDataPart() override;
  // Forgets the editor when it is freed elsewhere (its window goes with the grid's control tree).
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

 private:
  TDGridCellEditor* OpenEditor(const TRect& clientRect, std::string_view inputTemplate, std::string_view valueText);
  void ModificationFinished(platform::TComponent* sender, void* parameter);
  void BeforeNavigate(platform::TComponent* sender, void* parameter);
  void CreateStarted(platform::TComponent* sender, void* parameter);
  void CommitEditor();

  bool hideZero_ = false;
  bool denyAutoSelect_ = false;
  TKxAction* searchAction_ = nullptr;
  std::unique_ptr<TKxTextContainer> textOpts_;
  TDGridCellEditor* editor_ = nullptr;  // owned by the column as a component; cleared when it closes
  bool editorIsSearch_ = false;
  std::string lastSearch_;
  bool failedToShow_ = false;
  TCustomDataSource* hookedSource_ = nullptr;
  // The hooked source's signals, kept so that unhooking never reads a source that is being freed (a
  // freed signal leaves the connections' list by itself).
  TSignal* hookedClosing_ = nullptr;
  TSignal* hookedNavigate_ = nullptr;
  TDGrid* hookedGrid_ = nullptr;
};

class TDGridCheck : public TDGridColumn {
  KX_CLASS(TDGridCheck, TDGridColumn)

 public:
  explicit TDGridCheck(platform::TComponent* owner);
  bool AcceptsValue(const TValueDescriptor& descriptor) const override;
  void KindCaption(std::string& text) const override { text = kGridCheckKindCaption; }
  void KindImage(std::string& text) const override { text = "checkbox#1"; }
  void StartEditing() override;
  void FillCell(TGridCell& cell, int32_t row) override;
  void UpdateColumnActions() override;
  TKxAction* KindAction() const override { return toggleAction_; }
  void ToggleValue();
  bool Armed() const { return armed_; }

 private:
  TKxAction* toggleAction_ = nullptr;
  bool armed_ = false;
};

}  // namespace kx
