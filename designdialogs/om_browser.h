#pragma once
// TOMBrowserDialog, "Браузер объектной модели": the designer's modeless overview of the object model.
// "Классы" holds the class tree, grouped four ways (0 by inheritance below "Класс", 1 by ownership below
// the superclass, 2 by task in folders, 3 below the external data type; hidden types left out), with the
// selected class's plain attributes, relation ends and forms beside it; "Типы значений" the value types;
// "Глобальные переменные" the session's global variables. Classes are added, deleted (after a question,
// inside one outward update) and edited with the class dialogs.
//
// Stored state, section "TOMBrowserDialog" besides the geometry: "ClassViewMode" (the grouping),
// "Spacer" and "AttrSpacer" (the two spacer positions, in hundredths of a per cent). A value that is not
// an integer, or a grouping outside 0 to 3, loads the defaults with a log line.
//
// User-interface thread only; the outward object model must be open.
#include <cstdint>
#include <memory>
#include <string_view>

#include "controls/stored_form.h"
#include "foundation/text.h"

namespace kx {

class TKxAction;
class TKxComboBox;
class TKxCustomTreeItem;
class TKxPopupMenu;
class TKxSpacer;
class TKxTabControl;
class TKxTree;
class TOMAttrListPanel;
class TOMFormListPanel;
class TOMTypeAddr;
class TOMTypeListPanel;
class TSCVarList;
class TVarListPanel;

inline constexpr std::string_view kOMBrowserCaption = "Браузер объектной модели"_cp;
inline constexpr std::string_view kOMBrowserSection = "TOMBrowserDialog";
inline constexpr std::string_view kClassViewModeKey = "ClassViewMode";
inline constexpr std::string_view kSpacerKey = "Spacer";
inline constexpr std::string_view kAttrSpacerKey = "AttrSpacer";
inline constexpr std::string_view kDeleteClassCaption = "Удаление класса"_cp;
inline constexpr std::string_view kDeleteClassQuestion = "Вы уверены ?"_cp;

// The groupings of the class tree.
inline constexpr uint8_t gmInheritance = 0, gmOwnership = 1, gmTasks = 2, gmExternal = 3;

class TOMBrowserDialog : public TKxStoredForm {
  KX_CLASS(TOMBrowserDialog, TKxStoredForm)

 public:
  enum TClassAction { caAdd, caDelete, caProps, caCount };

  explicit TOMBrowserDialog(platform::TComponent* owner);
  ~TOMBrowserDialog() override;

  // The stored state, then the combo, the tree, the actions and every panel loaded.
  void FirstShow() override;
  void SaveState(TConfigStore& store) override;
  void LoadState(TConfigStore& store) override;

  // Empties the tree and fills it for GroupMode, every item expanded.
  void FillTree();
  // The combo's handler: a different grouping is stored and the tree refilled.
  void GroupingChosen();
  // The selection's effect: the actions, then the attribute and form panels follow the selected class.
  void SelectionChanged();
  void UpdateActions();
  void AddClass();
  void DeleteClass();
  void ShowClassProps();
  // A copy of the selected class item's address; none for a folder or no selection.
  std::unique_ptr<TOMTypeAddr> SelectedAddr() const;

  TKxTabControl* Tabs() const { return tabs_; }
  TKxTree* ClassTree() const { return tree_; }
  TKxComboBox* GroupCombo() const { return combo_; }
  TKxAction* Action(TClassAction which) const { return actions_[which]; }
  TKxPopupMenu* PopupMenu() const { return popup_; }
  TOMAttrListPanel* PlainAttrs() const { return plain_; }
  TOMAttrListPanel* RelationAttrs() const { return relations_; }
  TOMFormListPanel* Forms() const { return forms_; }
  TOMTypeListPanel* Types() const { return types_; }
  TVarListPanel* Vars() const { return vars_; }
  TKxSpacer* Spacer() const { return spacer_; }
  TKxSpacer* AttrSpacer() const { return attrSpacer_; }

  uint8_t GroupMode = gmInheritance;
  // The client session's variables (not owned), set by the opener.
  TSCVarList* VarList = nullptr;

 private:
  // The item bound to the class, anywhere in the tree; none.
  TKxCustomTreeItem* FindClassItem(int32_t idt) const;
  // A new item bound to the class under the parent (the tree's top level without one).
  TKxCustomTreeItem* AddClassItem(TKxCustomTreeItem* parent, int32_t idt);
  void AddDescendants(TKxCustomTreeItem* parent, int32_t idt, bool classesOnly, int32_t depth);
  void AddOwned(TKxCustomTreeItem* parent, int32_t idt, int32_t depth);
  // The first top-level folder of the task (exact text); made at the end when missing.
  TKxCustomTreeItem* TaskFolder(std::string_view task, bool create);

  TKxTabControl* tabs_ = nullptr;
  TKxTree* tree_ = nullptr;
  TKxComboBox* combo_ = nullptr;
  TKxAction* actions_[caCount] = {};
  TKxPopupMenu* popup_ = nullptr;
  TKxSpacer* spacer_ = nullptr;
  TKxSpacer* attrSpacer_ = nullptr;
  TOMAttrListPanel* plain_ = nullptr;
  TOMAttrListPanel* relations_ = nullptr;
  TOMFormListPanel* forms_ = nullptr;
  TOMTypeListPanel* types_ = nullptr;
  TVarListPanel* vars_ = nullptr;
  bool choosing_ = false;
};

}  // namespace kx
