#pragma once
// The designer menu editor: the options page "Настройка меню конструктора" with one tab per entity kind
// (1 "Конструктор", 2 "Исполнение", 3 "Отчёт", 4 "Текстовый отчёт"), each a tree editor of that kind's
// design popup menu (scenario/design_menu.h).
//
// TDesignMenuEditPanel edits one kind's menu tree. Loading shows the stored items whose actions exist
// and are offered for the kind (a stored item naming a vanished action goes with its whole submenu),
// then appends every offered action the tree does not name at the end of the top level. Items linked to
// an action keep it: they leave a menu only by not being offered any more, so "Удалить" works on
// submenus and lines only. Applying builds a new tree in display order; a linked item stores its
// caption and icon only where they differ from the action's.
//
// TDesignMenuEditPropPanel works on a copy of the session's configuration: nothing reaches the session
// until the options dialog applies the page, which hands the session a copy of the whole configuration
// (kind 0 kept as it was). The page is offered only while a designer's session (user kind 2) is open.
//
// User-interface thread only.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "controls/prop_panel.h"
#include "foundation/text.h"
#include "scenario/app_options.h"
#include "scenario/design_menu.h"

namespace kx {

class TDesignAction;
class TKxActionList;
class TKxCustomTreeItem;
class TKxEdit;
class TKxImageSelector;
class TKxPopupMenu;
class TKxTabControl;
class TKxTree;
class TKxTreeItem;

inline constexpr std::string_view kDesignMenuPageCaption = "Настройка меню конструктора"_cp;
inline constexpr std::string_view kDesignMenuPageImage = "list2::::edit";
inline constexpr std::string_view kDesignMenuSubmenuCaption = "Подменю"_cp;
inline constexpr std::string_view kDesignMenuSubmenuImage = "list2";
inline constexpr std::string_view kDesignMenuLineCaption = "-";
inline constexpr std::string_view kDesignMenuIconCaption = "Икона"_cp;
inline constexpr std::string_view kDesignMenuTextCaption = "Текст"_cp;
inline constexpr int32_t kDesignMenuPanelHeight = 400;

// The caption of an entity kind's tab; empty outside 1..4.
std::string_view DesignMenuKindCaption(int32_t kind);

class TDesignMenuEditPanel : public TKxPropPanelCustom {
  KX_CLASS(TDesignMenuEditPanel, TKxPropPanelCustom)

 public:
  TDesignMenuEditPanel(platform::TComponent* owner, uint8_t kind);
  ~TDesignMenuEditPanel() override;

  // Rebuilds the item tree from the menu tree and the offered actions; selects the first item.
  void LoadValues() override;
  // Replaces the menu tree by the one the item tree shows.
  void ApplyChanges() override;

  // The six commands on the selected item.
  void MoveUp();
  void MoveDown();
  void MoveIntoSubmenu();
  void DeleteItem();
  void InsertLine();
  void RestoreDefault();
  // Shows the selected item in the image selector and the text field and recomputes the actions.
  void SelectionChanged();
  // What the image selector and the text field set on the selected item.
  void SetSelectedImage(std::string_view imageAddr);
  void SetSelectedText(std::string_view text);

  uint8_t Kind() const { return kind_; }
  const std::string& KindCaption() const { return kindCaption_; }
  // The menu tree being edited (owned); none before one is given.
  TDesignMenuItem* Menu() const { return menu_.get(); }
  void SetMenu(std::unique_ptr<TDesignMenuItem> menu) { menu_ = std::move(menu); }
  // The actions offered (not owned).
  TKxActionList* Actions = nullptr;

  TKxTree* Tree() const { return tree_; }
  TKxImageSelector* ImageSelector() const { return image_; }
  TKxEdit* TextEdit() const { return text_; }
  TKxAction* UpAction() const { return up_; }
  TKxAction* DownAction() const { return down_; }
  TKxAction* IntoAction() const { return into_; }
  TKxAction* DeleteAction() const { return delete_; }
  TKxAction* LineAction() const { return line_; }
  TKxAction* DefaultAction() const { return default_; }
  TKxPopupMenu* PopupMenu() const { return popup_; }
  // The design action an item is linked to; none for a submenu or a line, and none when the action has
  // left the offered list since (the item's reference is compared, never followed, until found there).
  TDesignAction* LinkedAction(const TKxCustomTreeItem* item) const;

 private:
  TDesignAction* FindOffered(std::string_view name) const;
  void LoadLevel(const TDesignMenuItem& level, TObject* parent, std::vector<TDesignAction*>& candidates);
  void ApplyLevel(TKxTreeItemList& list, TDesignMenuItem& level) const;
  TKxTreeItem* AddNode(TObject* parent, std::string_view imageAddr, std::string_view text, TDesignAction* action);
  void UpdateActions();

  uint8_t kind_;
  std::string kindCaption_;
  std::unique_ptr<TDesignMenuItem> menu_;
  TKxTree* tree_ = nullptr;
  TKxImageSelector* image_ = nullptr;
  TKxEdit* text_ = nullptr;
  TKxPopupMenu* popup_ = nullptr;
  TKxAction* up_ = nullptr;
  TKxAction* down_ = nullptr;
  TKxAction* into_ = nullptr;
  TKxAction* delete_ = nullptr;
  TKxAction* line_ = nullptr;
  TKxAction* default_ = nullptr;
  bool showing_ = false;  // the selection is being shown: the controls' change events set nothing
};

class TDesignMenuEditPropPanel : public TAppOptPropPanelCustom {
  KX_CLASS(TDesignMenuEditPropPanel, TAppOptPropPanelCustom)

 public:
  // Takes a copy of the session's configuration (an empty one without).
  explicit TDesignMenuEditPropPanel(platform::TComponent* owner);
  ~TDesignMenuEditPropPanel() override;

  // A designer's session is open.
  static bool IsAvailable();

  // Each panel gets the session's design actions and a copy of its kind's root, then loads.
  void LoadValues() override;
  // Each panel applies; its tree becomes its kind's root in the page's copy; the session gets a copy of
  // the whole configuration.
  void ApplyChanges() override;

  // The panel of kind 1..4; none otherwise.
  TDesignMenuEditPanel* Panel(int32_t kind) const;
  TKxTabControl* Tabs() const { return tabs_; }
  const TDesignMenuConfig& Config() const { return *config_; }

 protected:
  // The session's action list going (the session ends while the page is open) empties the panels.
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

 private:
  TKxTabControl* tabs_ = nullptr;
  std::array<TDesignMenuEditPanel*, 4> panels_{};
  std::unique_ptr<TDesignMenuConfig> config_;
  TKxActionList* actions_ = nullptr;
};

// The page into the option-page registry (when it runs), once.
void RegisterDesignMenuEditor();
void UnregisterDesignMenuEditor();

}  // namespace kx
