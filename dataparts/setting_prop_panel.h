#pragma once
// TSettingPropPanel: the page on which a designer configures how the object of a reference attribute is
// chosen: which route of reference attributes leads to the candidates and which form shows each step
// (the selection setting options, scenario/setting_structs.h). The attribute data part's Configure
// hosts it in the dialog "TSettingDialog"; the caller gives it the attribute and the current options,
// shows it, and after apply takes the new options back.
//
// The steps tree holds one item per reachable type, each with an option (owned by the item): the
// attribute's own branch and one per alternative path of the attribute, each down to "Глубина обхода"
// levels (3 at first, at most 10) through the forward relation ends of each type (not internal
// relations, not to the superclass). An item is on the route when its option's first flag is set
// (image "checkbox#1", else "res>ctl_checkbox#0"); "Выбор маршрута" marks the path from the root down
// to the selected item. The form combo shows the forms of the selected item's type and sets the form of
// the option's first setting form, making one (of the option's type) when the option has none.
// A right click in the tree opens its popup menu: "Выбор маршрута", then the form combo's own
// "Просмотреть форму" when the combo offers it; both act on the selected item.
//
// Applying collects, from each root in order, the items on the route, each before its children; an item
// off the route ends its branch. Reopening with those options marks the same route and forms again as
// long as the types at each step are unchanged.
//
// The form combo comes from the design dialogs; without them the page has none. UI thread only.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "controls/prop_panel.h"
#include "foundation/text.h"

namespace kx {

class IFormSelectCombo;
class TKxAction;
class TKxButton;
class TKxCustomTreeItem;
class TKxImagePanel;
class TKxPopupMenu;
class TKxSpinEdit;
class TKxTree;
class TOMAttrAddr;
class TSettingOption;
class TSettingOptions;
class TType;

inline constexpr std::string_view kSettingPageCaption = "Сценарий выбора ссылки"_cp;
inline constexpr std::string_view kSettingPageImage = "ref16::::configure";
inline constexpr std::string_view kSettingRouteCaption = "Выбор маршрута"_cp;
inline constexpr std::string_view kSettingRouteImage = "checkbox#1";
inline constexpr std::string_view kSettingOnRouteImage = "checkbox#1";
inline constexpr std::string_view kSettingOffRouteImage = "res>ctl_checkbox#0";
inline constexpr std::string_view kSettingStepsCaption = "Шаги выбора ссылки"_cp;
inline constexpr std::string_view kSettingDepthCaption = "Глубина обхода"_cp;
inline constexpr std::string_view kSettingFormCaption = "Форма"_cp;
inline constexpr std::string_view kSettingDialogName = "TSettingDialog";
inline constexpr int32_t kSettingDefaultDepth = 3, kSettingMaxDepth = 10;

class TSettingPropPanel : public TKxPropPanelCustom {
  KX_CLASS(TSettingPropPanel, TKxPropPanelCustom)

 public:
  explicit TSettingPropPanel(platform::TComponent* owner);
  ~TSettingPropPanel() override;

  // Takes the address over.
  void SetAttribute(std::unique_ptr<TOMAttrAddr> address);
  // Takes the options over (the previous ones go).
  void SetOptions(std::unique_ptr<TSettingOptions> options);
  // The options after apply (none before anything was set).
  const TSettingOptions* Options() const { return options_.get(); }
  std::unique_ptr<TSettingOptions> TakeOptions();

  // Builds the tree.
  void LoadValues() override;
  // The route's options, roots first, replace the panel's options.
  void ApplyChanges() override;

  // Rebuilds the tree for the depth shown.
  void BuildTree();
  // Marks the selected item and its parents as the route (every other item off it).
  void MarkRoute();
  // The combo's change: its form into the selected item's option.
  void FormChosen();
  // The option an item holds; none for none.
  static TSettingOption* OptionOf(TKxCustomTreeItem* item);
  // The check image an item shows.
  static std::string RouteImageOf(TKxCustomTreeItem* item);

  TKxTree* Steps() const { return tree_; }
  TKxSpinEdit* Depth() const { return depth_; }
  TKxAction* RouteAction() const { return route_; }
  IFormSelectCombo* FormCombo() const { return forms_.get(); }
  // The tree's popup menu (owned as a component).
  TKxPopupMenu* StepsPopup() const { return popup_; }

 protected:
  // The attribute addresses of the alternative paths to the attribute that the reference value
  // selector knows; none when it cannot be asked here (logged).
  virtual std::vector<std::unique_ptr<TOMAttrAddr>> AlternativePaths(const TOMAttrAddr& attribute);

 private:
  void AddBranch(TObject* parent, const TType* type, const TOMAttrAddr& attribute, int32_t level, int32_t step);
  void SelectionChanged();
  void UpdateFormCombo();

  std::unique_ptr<TSettingOptions> options_;
  std::unique_ptr<TOMAttrAddr> attribute_;
  TKxAction* route_ = nullptr;
  TKxTree* tree_ = nullptr;
  TKxSpinEdit* depth_ = nullptr;
  std::unique_ptr<IFormSelectCombo> forms_;
  TKxButton* routeButton_ = nullptr;
  TKxPopupMenu* popup_ = nullptr;
  TKxCustomTreeItem* routeItem_ = nullptr;  // the route item found last while building
  bool updatingForms_ = false;
};

}  // namespace kx
