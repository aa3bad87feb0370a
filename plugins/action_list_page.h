#pragma once
// The system action list. TActionManPlugin "Список системных событий" only describes itself; what the
// user sees is the options page TActionListPropPanel "Список системных действий", offered only to a
// session of a designer (user kind 2). It lists every action of the desktop's action list, in list
// order, under a top-level row per category (rows matched by their exact caption, an action without a
// category under a row with empty text): the caption and image, the shortcut as text in "Shortcut" and
// the hint in "Описание". "Исполнить" (also a double click or Enter on a row, and the tree's popup menu)
// runs the selected row's action with the row's tree as its invoking control; it is enabled only while
// a row with an action is selected. An action gone from the desktop's list meanwhile is not run.
//
// User-interface thread only.
#include <string_view>

#include "foundation/text.h"
#include "scenario/app_options.h"
#include "scenario/client_application.h"

namespace kx {

class TKxAction;
class TKxCustomTreeItem;
class TKxPopupMenu;
class TKxToolBar;
class TKxTree;

inline constexpr std::string_view kActionManCaption = "Список системных событий"_cp;
inline constexpr std::string_view kActionManHint =
    "Показывает список системных плагинов и действий, предоставляемых ими, позволяет вызвать действие вручную"_cp;
inline constexpr std::string_view kActionListCaption = "Список системных действий"_cp;
inline constexpr std::string_view kActionListImage = "special_field";
inline constexpr std::string_view kActionRunCaption = "Исполнить"_cp;
inline constexpr std::string_view kActionRunHint = "Исполнить действие"_cp;

class TActionManPlugin : public TCoreClientPlugin {
  KX_CLASS(TActionManPlugin, TCoreClientPlugin)

 public:
  explicit TActionManPlugin(platform::TComponent* owner);
};

class TActionListPropPanel : public TAppOptPropPanelCustom {
  KX_CLASS(TActionListPropPanel, TAppOptPropPanelCustom)

 public:
  explicit TActionListPropPanel(platform::TComponent* owner);
  ~TActionListPropPanel() override;

  // Only a designer's session.
  static bool IsAvailable();

  // Fills the tree from the desktop's action list (see the header comment) and expands it.
  void LoadValues() override;
  // Runs the selected row's action.
  void RunSelected();
  void UpdateRunAction();

  TKxTree* Tree() const { return tree_; }
  TKxAction* RunAction() const { return run_; }
  // The row of a category; none when the tree has no such row.
  TKxCustomTreeItem* FindCategoryRow(std::string_view category) const;

 private:
  TKxTree* tree_ = nullptr;
  TKxToolBar* toolBar_ = nullptr;
  TKxAction* run_ = nullptr;
  TKxPopupMenu* popup_ = nullptr;
};

}  // namespace kx
