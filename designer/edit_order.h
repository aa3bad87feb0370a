#pragma once
// The editing chain of a data form: the order in which the input focus moves from field to field.
//
// TEditOrderPlugin "Цепочка редакции" offers the design action "EditOrder" ("Изменить цепочку
// редакции", kind 2 only); TEditOrderActionMapper allows it for an entity that lies in a form (it or an
// ancestor owns a data-source directory) and whose entity kind is 2. The action opens
// TEditOrderDialog modally on the desktop for that form.
//
// The dialog shows the form's entities as a tree: an entity that can take part in the chain, or one that
// holds such entities (a panel of fields), is a node; others are not shown. Each level is ordered by
// EditOrder. "Переместить вверх" / "Переместить вниз" change the selected entity's EditOrder by one
// within 0 .. siblings − 1 (the sibling that had the number takes the old one); "Использовать в цепочке
// редакции" (Space, double click) inverts EditStop. Changes act on the live entities; the form stores them
// with its resource when it next saves. The nodes refer to the entities without owning them; the dialog
// lives only while it is shown modally, during which the form stays open.
//
// User-interface thread only.
#include <string_view>

#include "controls/dialogs.h"
#include "foundation/text.h"
#include "scenario/client_application.h"
#include "scenario/sc_selection.h"

namespace kx {

class IEntitySession;
class TCustomScenarioEntity;
class TDesignAction;
class TKxCustomTreeItem;
class TKxPopupMenu;
class TKxTreeItem;
class TScenarioEntity;

inline constexpr std::string_view kEditOrderCaption = "Цепочка редакции"_cp;
inline constexpr std::string_view kEditOrderDescription = "Позволяет менять цепочку редакции получателей"_cp;
inline constexpr std::string_view kEditOrderGroup = "Дизайн"_cp;
inline constexpr std::string_view kEditOrderImage = "internal_ref";
inline constexpr std::string_view kEditOrderActionName = "EditOrder";
inline constexpr std::string_view kEditOrderActionCaption = "Изменить цепочку редакции"_cp;
inline constexpr std::string_view kEditOrderComponentColumn = "Компонент"_cp;
inline constexpr std::string_view kEditOrderStopColumn = "Участвует в цепочке редакции"_cp;
inline constexpr std::string_view kEditOrderUpCaption = "Переместить вверх"_cp;
inline constexpr std::string_view kEditOrderDownCaption = "Переместить вниз"_cp;
inline constexpr std::string_view kEditOrderToggleCaption = "Использовать в цепочке редакции"_cp;
inline constexpr std::string_view kEditStopOnImage = "checkbox#1";
inline constexpr std::string_view kEditStopOffImage = "res>ctl_checkbox#0";

class TEditOrderDialog : public TKxCustomListDialog {
  KX_CLASS(TEditOrderDialog, TKxCustomListDialog)

 public:
  explicit TEditOrderDialog(platform::TComponent* owner);
  ~TEditOrderDialog() override;

  // The form entity whose chain is shown (not owned), set before the dialog shows.
  TCustomScenarioEntity* FormEntity = nullptr;
  // Fills the tree on the first show.
  void FirstShow() override;
  // Builds the tree from the form entity's children (see the header comment).
  void FillTree();

  void MoveUp();
  void MoveDown();
  void ToggleEditStop();

  TKxAction* UpAction() const { return up_; }
  TKxAction* DownAction() const { return down_; }
  TKxAction* ToggleAction() const { return toggle_; }
  // The entity a node shows; none.
  static TCustomScenarioEntity* NodeEntity(const TKxCustomTreeItem* node);
  // The node of the entity; none when it is not shown.
  TKxCustomTreeItem* FindNode(const TCustomScenarioEntity* entity);

 private:
  // Makes the nodes of the entity's children under the parent; answers whether one was kept.
  bool AddChildren(TCustomScenarioEntity& entity, TObject* parent);
  void ShowNode(TKxTreeItem& node);
  void SortLevel(TKxCustomTreeItem* node);
  void ChangeOrder(int32_t delta);
  void UpdateActions();

  TKxAction* up_ = nullptr;
  TKxAction* down_ = nullptr;
  TKxAction* toggle_ = nullptr;
  TKxPopupMenu* popup_ = nullptr;
  bool filled_ = false;
};

class TEditOrderPlugin : public TCoreClientPlugin {
  KX_CLASS(TEditOrderPlugin, TCoreClientPlugin)

 public:
  explicit TEditOrderPlugin(platform::TComponent* owner);
  // The action joins the session's design actions.
  void SessionStarted() override;
  // Opens the dialog modally for the form that owns the selected entity's directory; nothing without
  // one.
  void ShowEditOrder(IEntitySession& session);

  TDesignAction* EditOrderAction() const { return action_; }
  // The dialog while it shows; none.
  TEditOrderDialog* Dialog() const { return dialog_; }

 private:
  TDesignAction* action_ = nullptr;
  TEditOrderDialog* dialog_ = nullptr;
};

// Allows "EditOrder" for an entity of kind 2 inside a form.
class TEditOrderActionMapper : public TCustomActionMapper {
  KX_CLASS(TEditOrderActionMapper, TCustomActionMapper)

 public:
  using TCustomActionMapper::TCustomActionMapper;
  void MapActions() override;
};

// The plugin into PluginClasses (when started) and the mapper into ActionMapperClassList, once.
void RegisterEditOrderPlugin();

}  // namespace kx
