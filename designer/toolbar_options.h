#pragma once
// The toolbar options page of the options dialog and the toolbar properties dialog.
//
// TToolbarsPropPanel "Панели инструментов" edits the session's toolbars in place: the tools of the
// session's toolbar manager that may still be placed (a tool allowed once leaves the list while it is
// placed; the spacer may be placed any number of times) grouped under their category path split at "\"
// ("[Без категории]" for none) and sorted by text ignoring case; the combo of toolbars; the placements
// of the selected toolbar in their order. "Добавить на панель" / "Убрать с панели" place and take off a
// tool; new, edit and delete work on whole toolbars (delete asks "Продолжить?" under "Удаление панели").
// Every change acts at once on the live toolbars; there is nothing to apply. Each change tells the session
// that the user edited the toolbars, so a stored layout that did not read may be written over now.
// The page is offered while a client session exists; without a toolbar manager all its controls are
// disabled. The manager owns the toolbars, placements and tools; the page only refers to them and
// refills its lists after every change that may free one.
//
// TToolbarPropDialog "Свойства тулбара" edits the name (an empty one is accepted) and the auto-hide flag
// of one toolbar the caller gives.
//
// User-interface thread only.
#include <functional>
#include <string_view>

#include "controls/dialogs.h"
#include "foundation/text.h"
#include "scenario/app_options.h"

namespace kx {

class TKxCheckBox;
class TKxComboBox;
class TKxCustomTreeItem;
class TKxEdit;
class TKxTree;
class TSCTBTool;
class TSCToolbar;
class TSCToolbarManager;
class TToolLink;

inline constexpr std::string_view kToolbarsPageCaption = "Панели инструментов"_cp;
inline constexpr std::string_view kToolbarsPageImage = "ksirtet";
inline constexpr std::string_view kAvailableToolsCaption = "Доступные инструменты"_cp;
inline constexpr std::string_view kToolbarComboCaption = "Панель инструментов"_cp;
inline constexpr std::string_view kNoCategoryCaption = "[Без категории]"_cp;
inline constexpr std::string_view kCategoryImage = "res>folder";
inline constexpr std::string_view kCategoryMissing = "CTI = nil";
inline constexpr std::string_view kPlaceToolCaption = "Добавить на панель"_cp;
inline constexpr std::string_view kUnplaceToolCaption = "Убрать с панели"_cp;
inline constexpr std::string_view kNewToolbarCaption = "Добавить панель инструментов"_cp;
inline constexpr std::string_view kEditToolbarCaption = "Редактировать панель инструментов"_cp;
inline constexpr std::string_view kDeleteToolbarCaption = "Удалить панель инструментов"_cp;
inline constexpr std::string_view kDeleteToolbarQuestionCaption = "Удаление панели"_cp;
inline constexpr std::string_view kDeleteToolbarQuestion = "Продолжить?"_cp;
inline constexpr std::string_view kToolbarDialogCaption = "Свойства тулбара"_cp;
inline constexpr std::string_view kToolbarNameCaption = "Название"_cp;
inline constexpr std::string_view kToolbarAutoHideCaption = "Автоскрытие если инструменты не доступны"_cp;

class TToolbarPropDialog : public TKxPropDialog {
  KX_CLASS(TToolbarPropDialog, TKxPropDialog)

 public:
  explicit TToolbarPropDialog(platform::TComponent* owner);
  ~TToolbarPropDialog() override;

  // The toolbar edited, set by the caller before the dialog shows (not owned).
  TSCToolbar* Toolbar = nullptr;
  // The name and the auto-hide flag into the controls.
  void FirstShow() override;
  // Both back into the toolbar.
  void Apply() override;

  TKxEdit* NameEdit() const { return name_; }
  TKxCheckBox* AutoHideBox() const { return autoHide_; }

 private:
  TKxEdit* name_ = nullptr;
  TKxCheckBox* autoHide_ = nullptr;
};

class TToolbarsPropPanel : public TAppOptPropPanelCustom {
  KX_CLASS(TToolbarsPropPanel, TAppOptPropPanelCustom)

 public:
  // Takes the session's toolbar manager (none without a session).
  explicit TToolbarsPropPanel(platform::TComponent* owner);
  ~TToolbarsPropPanel() override;

  // Exactly while a client session exists.
  static bool IsAvailable();

  // Fills the available tools, the combo (the first toolbar selected) and the placements; without a
  // manager disables every control.
  void LoadValues() override;

  // The five commands (also reachable through their actions).
  void PlaceSelectedTool();
  void UnplaceSelectedLink();
  void NewToolbar();
  void EditToolbar();
  void DeleteToolbar();
  void UpdateActions();

  // Opens the properties dialog on the toolbar; true after OK. A test replaces the modal run.
  std::function<bool(TSCToolbar& toolbar, TKxCustomAction* anchor)> EditToolbarProc;
  // Asks before a toolbar is deleted; true for Yes. A test replaces the question.
  std::function<bool(TObject* anchor)> AskDelete;

  TSCToolbarManager* Manager() const { return manager_; }
  // Works on another manager (a page shown without a session); LoadValues shows it.
  void SetManager(TSCToolbarManager* manager);
  TKxTree* AvailableTree() const { return available_; }
  TKxTree* PlacementList() const { return placements_; }
  TKxComboBox* ToolbarCombo() const { return combo_; }
  TKxAction* PlaceAction() const { return place_; }
  TKxAction* UnplaceAction() const { return unplace_; }
  TKxAction* NewAction() const { return new_; }
  TKxAction* EditAction() const { return edit_; }
  TKxAction* DeleteAction() const { return delete_; }
  // The toolbar selected in the combo; none.
  TSCToolbar* SelectedToolbar() const;
  // The available tree's item of the tool; none when it is not listed.
  TKxCustomTreeItem* FindToolItem(const TSCTBTool* tool) const;

 protected:
  // The manager going (its session ends while the page is open) empties and disables the page.
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

 private:
  void FillAvailable();
  void FillCombo(int index);
  void FillPlacements();
  // The category item of the path, made where missing ("CTI = nil" when none results).
  TKxCustomTreeItem* CategoryItem(const std::string& path);
  TKxCustomTreeItem* AddToolItem(TSCTBTool* tool);
  TKxCustomTreeItem* AddPlacementItem(TToolLink* link);
  void ToolbarsEdited();

  TSCToolbarManager* manager_ = nullptr;
  TKxTree* available_ = nullptr;
  TKxTree* placements_ = nullptr;
  TKxComboBox* combo_ = nullptr;
  TKxAction* place_ = nullptr;
  TKxAction* unplace_ = nullptr;
  TKxAction* new_ = nullptr;
  TKxAction* edit_ = nullptr;
  TKxAction* delete_ = nullptr;
};

// The unit "DP_ToolBars": the page into the option-page registry (when it runs), once.
void RegisterToolbarOptions();
void UnregisterToolbarOptions();

}  // namespace kx
