#pragma once
// TOMRouteTreeDialog, "Выбор источника": the designer picks a route through the object model that ends
// in an attribute read through an output function (a sorting's key or filter, a value source, a
// parameter route). The caller hands over either a ready route tree or a route scanner that builds the
// tree on the first show, and the class the routes start from (RootIDT, which the caller must set).
//
// The left tree shows the routes as attributes, grouped by arrays ("{A}: ", "{H}{A}: " with one
// "{HAE}<n>" item per element) and by class hierarchies ("{H}: "); the group actions choose which
// top-level routes show (own attributes, through single references, through lists, all), the string
// and type filters thin the leaves, and mode A (two levels, simple functions only) or B (one level at a
// time, a "nil" child marks a branch to scan on expansion) says how deep the scanner goes. The right
// list offers the output functions of the selected attribute. After OK, SelectedRoute is the route tree
// node of the chosen function (not owned; GetRouteOfNode turns it into a route).
//
// The six settings live in the configuration store "TOMRouteTreeDialog", written on every change and
// read on the first show. The dialog never changes the model. User-interface thread only; the global
// metadata constructor must be published and the outward object model open.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "controls/dialogs.h"
#include "controls/kx_tree.h"
#include "foundation/text.h"

namespace kx {

class TKxButton;
class TKxComboBox;
class TKxData;
class TKxMemo;
class TMetaRouteTree;
class TRouteScaner;

inline constexpr std::string_view kRouteTreeDialogCaption = "Выбор источника"_cp;
inline constexpr std::string_view kRouteTreeDialogStore = "TOMRouteTreeDialog";
inline constexpr std::string_view kRouteScanJobID = "37A8ACA7-F39A-47CF-A228-C88E200A7911";
inline constexpr std::string_view kRouteScanJobCaption = "Сканирование источников"_cp;
inline constexpr std::string_view kRouteViewJobID = "DFFE6BFF-7E59-49D5-8074-FB644A7D8183";
inline constexpr std::string_view kRouteViewJobCaption = "Изменение отображения функционалов"_cp;
inline constexpr std::string_view kRouteNilItem = "nil";
inline constexpr std::string_view kRouteWholeArrayCaption = "пакетный доступ"_cp;

// A row of the route tree: the route node it stands for (not owned; none for "nil"), the class its
// attribute belongs to, and whether it only groups other rows.
class TRouteTreeItem : public TKxTreeItem {
  KX_CLASS(TRouteTreeItem, TKxTreeItem)
 public:
  TMetaRouteTree* Node = nullptr;
  int32_t ClassIDT = 0;
  bool Grouping = false;
};

class TOMRouteTreeDialog : public TKxPropDialog {
  KX_CLASS(TOMRouteTreeDialog, TKxPropDialog)

 public:
  // The four group actions, one choice among them.
  enum TRouteGroup { rgOwn, rgSingleRefs, rgListRefs, rgAll, rgCount };
  // "Выбрать тип": 0 all, 1 the scanner's target, 2 strings, 3 numbers, 4 logic, 5 dates, 6 times.
  static constexpr int kTypeFilterCount = 7;

  explicit TOMRouteTreeDialog(platform::TComponent* owner);
  ~TOMRouteTreeDialog() override;

  // Both take the object over and free the one held before.
  void SetRouteTree(std::unique_ptr<TMetaRouteTree> tree);
  void SetScaner(std::unique_ptr<TRouteScaner> scaner);
  TMetaRouteTree* GetRouteTree() const { return tree_.get(); }
  TRouteScaner* GetScaner() const { return scaner_.get(); }

  int32_t RootIDT = 0;
  // Shows every route and lists every function of it whatever "Все функции" and mode A would keep to
  // the plain ones: for a caller whose scan already restricts the functions to the ones it can use (not
  // kept with the settings).
  bool ListAllFunctions = false;
  // The node of the chosen function after OK; none before.
  TMetaRouteTree* SelectedRoute = nullptr;

  // Restores the state and settings, scans (with a scanner), builds the view and the function list.
  void FirstShow() override;
  // SelectedRoute becomes the node of the selected function.
  void Apply() override;

  // Checks the group and unchecks the other three, then as any other setting change.
  void ChooseGroup(TRouteGroup group);
  // A setting changed: saves the settings, rebuilds the view, refills the functions, keeps a selection.
  void SettingsChanged();
  // "Все функции" toggled: saves the settings and refills the functions.
  void AllFunctionsChanged();
  // Mode B: an item whose only child is "nil" is scanned one step further from the class it reaches.
  void ExpandItem(TKxCustomTreeItem* item);
  // The functions of the selected route item, the first selected; the description follows.
  void FillFunctions();

  bool ModeA() const;
  TKxAction* GroupAction(TRouteGroup group) const { return groups_[group]; }
  TKxAction* AllFunctionsAction() const { return allFuncs_; }
  TKxTree* RouteTree() const { return routes_; }
  TKxTree* FunctionList() const { return funcs_; }
  TKxData* FilterEdit() const { return filter_; }
  TKxComboBox* ModeCombo() const { return mode_; }
  TKxComboBox* TypeCombo() const { return typeFilter_; }
  TKxMemo* DescriptionMemo() const { return description_; }

 private:
  bool GroupChecked(TRouteGroup group) const;
  void LoadSettings();
  void SaveSettings();
  void RebuildView();
  void BuildUnder(TKxCustomTreeItem* item, TMetaRouteTree& node, int32_t classIDT);
  bool Shown(const TMetaRouteTree& node) const;
  TKxCustomTreeItem* GroupParent(TKxCustomTreeItem* item, TMetaRouteTree& node, int32_t classIDT);
  TKxCustomTreeItem* FindGroup(TKxCustomTreeItem* parent, std::string_view text, TMetaRouteTree& node,
                               int32_t valueIDT);
  void ApplyFilters(TKxCustomTreeItem* item);
  void RemoveEmptyBranches(TKxCustomTreeItem* item);
  int32_t TypeFilterIDT() const;
  void UpdateFunctionsAndDescription();
  void KeepToolButtonsImageOnly();

  std::unique_ptr<TMetaRouteTree> tree_;
  std::unique_ptr<TRouteScaner> scaner_;
  TKxAction* groups_[rgCount] = {};
  TKxAction* allFuncs_ = nullptr;
  TKxButton* groupButtons_[rgCount] = {};
  TKxButton* allFuncsButton_ = nullptr;
  TKxTree* routes_ = nullptr;
  TKxTree* funcs_ = nullptr;
  TKxData* filter_ = nullptr;
  TKxComboBox* mode_ = nullptr;
  TKxComboBox* typeFilter_ = nullptr;
  TKxMemo* description_ = nullptr;
  bool suppressed_ = true;  // until the constructor has made the controls
};

}  // namespace kx
