/*
 * Shows the children of a form entity as a tree where the user reorders them and switches their
 * edit stops. The design action finds the form through the primary selected entity and runs the
 * dialog modally; the first show builds the tree, drops branches with nothing in the editing chain
 * and sorts each level by EditOrder. Moves and toggles write straight to the live entity and then
 * redraw nodes from it, so a node carries only an entity pointer in Data. FormEntity must be set
 * before the first show, because the dialog fills its tree by itself only once.
 */
#include "designer/edit_order.h"

#include <algorithm>
#include <vector>

#include "controls/kx_menu.h"
#include "controls/tree_search.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/messages.h"
#include "scenario/client_session.h"
#include "scenario/entity_session.h"
#include "scenario/main_form.h"
#include "scenario/sc_common.h"
#include "scenario/sc_registries.h"
#include "scenario/scenario_entity.h"
#include "scenario/transport.h"  // completes the application's connection type
#include "scenario/dialog_parent.h"

namespace kx {
namespace {

// Entity kind 2 only (bit k: shown in the design menu of entity kind k).
constexpr uint8_t kEditOrderKinds = 1 << 2;

// The list that holds the node together with its siblings. The node must already be in a list,
// since the result is a reference.
TKxTreeItemList& LevelOf(TKxCustomTreeItem* node) { return *node->OwnerList(); }

}  // namespace

// ---- TEditOrderDialog ----

TEditOrderDialog::TEditOrderDialog(platform::TComponent* owner) : TKxCustomListDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kEditOrderCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr(kEditOrderImage);
  SetButtons(dbOk);
  SetBounds(0, 0, 540, 420);
  ToolBar()->SetVisible(false);
  up_ = TKxAction::CreateInCategory(this, "", kEditOrderUpCaption, kEditOrderUpCaption, "up",
                                    [this](TObject*) { MoveUp(); });
  up_->SetShortCut(platform::ShortCut(platform::VK_UP, ssCtrl));
  down_ = TKxAction::CreateInCategory(this, "", kEditOrderDownCaption, kEditOrderDownCaption, "down",
                                      [this](TObject*) { MoveDown(); });
  down_->SetShortCut(platform::ShortCut(platform::VK_DOWN, ssCtrl));
  toggle_ = TKxAction::CreateInCategory(this, "", kEditOrderToggleCaption, kEditOrderToggleCaption, kEditStopOnImage,
                                        [this](TObject*) { ToggleEditStop(); });
  toggle_->SetShortCut(platform::ShortCut(platform::VK_SPACE, 0));
  AddActions({up_, down_, toggle_});
  TKxTree* tree = Tree();
  tree->AddColumn(kEditOrderComponentColumn, "", 300);
  tree->AddColumn(kEditOrderStopColumn, "", 200);
  tree->SetHeaderVisible(true);
  tree->SetRowSelect(true);
  tree->DblClickAction = toggle_;
  // The tree takes Ctrl with the arrows and Space for its own moves before the dialog sees them: the
  // three shortcuts are the tree's own too.
  tree->GetActionList().AddActions({up_, down_, toggle_});
  tree->OnChange = [this](TObject*) { UpdateActions(); };
  popup_ = new TKxPopupMenu(this);
  for (TKxAction* action : {up_, down_, toggle_}) TKxMenuItem::CreateForAction(popup_, action);
  PopupOnRightClick(tree, popup_);
  // Nothing is selected in the empty tree yet, so this starts the three actions disabled.
  UpdateActions();
}

TEditOrderDialog::~TEditOrderDialog() {
  // The handler captures this dialog, so it is detached before the tree goes: a late change event
  // would otherwise run UpdateActions on a dialog being destroyed.
  Tree()->OnChange = nullptr;
  Tree()->OnMouseUp = nullptr;
}

void TEditOrderDialog::FirstShow() {
  TKxCustomListDialog::FirstShow();
  if (!filled_) FillTree();
}

// Accepts a null node and gives null for Data of another class, so callers can pass the tree's
// selected item without checking it first.
TCustomScenarioEntity* TEditOrderDialog::NodeEntity(const TKxCustomTreeItem* node) {
  return node ? dynamic_cast<TCustomScenarioEntity*>(node->Data) : nullptr;
}

TKxCustomTreeItem* TEditOrderDialog::FindNode(const TCustomScenarioEntity* entity) {
  for (TKxCustomTreeItem* node : Tree()->GetAllItems())
    if (node->Data == entity) return node;
  return nullptr;
}

void TEditOrderDialog::ShowNode(TKxTreeItem& node) {
  TCustomScenarioEntity* entity = NodeEntity(&node);
  if (!entity) return;
  if (auto* scenarioEntity = dynamic_cast<TScenarioEntity*>(entity)) {
    node.SetText(scenarioEntity->GetHintText());
    std::unique_ptr<TKxImage> image = scenarioEntity->GetImage();
    // An entity may give no image of its own through GetImage. The fallback is cloned because
    // SetImage takes ownership of what it receives, while Image() stays with the entity.
    if (!image && scenarioEntity->Image()) image = scenarioEntity->Image()->Clone();
    if (image) node.GetImageContainer().SetImage(std::move(image));
  } else {
    node.SetText(entity->ClassName());
  }
  // Item value 1 is the second column, the one for the edit stop.
  node.GetItemValue(1).Image(0).SetImageAddr(entity->GetEditStop() ? kEditStopOnImage : kEditStopOffImage);
}

bool TEditOrderDialog::AddChildren(TCustomScenarioEntity& entity, TObject* parent) {
  bool kept = false;
  for (int32_t i = 0; i < entity.GetChildCount(); ++i) {
    TCustomScenarioEntity* child = entity.GetChild(i);
    // The node is made before it is known whether it stays, because the recursion needs it as the
    // parent for deeper nodes.
    auto* node = TKxTreeItem::CreateWithText(parent, "", "");
    node->Data = child;
    // The recursive call must stand first: with the operands swapped, a child that is itself in
    // the chain would short-circuit it and its descendants would get no nodes. A panel outside the
    // chain with one chain field on it is kept, because the call for the panel returns true.
    const bool keep = AddChildren(*child, node) || child->InEditChain();
    if (!keep) {
      // Nothing below is lost here: the recursion returned false, so it has already deleted each
      // node it made under this one.
      delete node;
      continue;
    }
    ShowNode(*node);
    kept = true;
  }
  return kept;
}

// Any node of a level stands for the whole level; null means the top level.
void TEditOrderDialog::SortLevel(TKxCustomTreeItem* node) {
  TKxTreeItemList& level = node ? LevelOf(node) : Tree()->Items();
  // The pointers are copied out first, because SetIndex rearranges the list they are read from.
  std::vector<TKxCustomTreeItem*> nodes;
  for (int32_t i = 0; i < level.Count(); ++i) nodes.push_back(level.GetItem(i));
  // The stable sort leaves entities with equal EditOrder in their present order.
  std::stable_sort(nodes.begin(), nodes.end(), [](TKxCustomTreeItem* a, TKxCustomTreeItem* b) {
    TCustomScenarioEntity* x = NodeEntity(a);
    TCustomScenarioEntity* y = NodeEntity(b);
    return (x ? x->GetEditOrder() : 0) < (y ? y->GetEditOrder() : 0);
  });
  // Works from the front, so positions 0 to i are final after step i. With A, B, C numbered 2, 0,
  // 1 the sorted row is B, C, A: moving B to 0 gives B, A, C, then C to 1 gives B, C, A.
  for (int32_t i = 0; i < static_cast<int32_t>(nodes.size()); ++i) nodes[i]->SetIndex(i);
}

void TEditOrderDialog::FillTree() {
  TKxTree* tree = Tree();
  tree->BeginUpdate();
  try {
    tree->ClearSelection();
    tree->Items().Clear();
    if (FormEntity) AddChildren(*FormEntity, tree);
    // Every level by EditOrder: the top level, then the children of each node.
    SortLevel(nullptr);
    // A snapshot of the nodes, since sorting moves them about while the loop runs.
    const std::vector<TKxCustomTreeItem*> nodes = tree->GetAllItems();
    for (TKxCustomTreeItem* node : nodes)
      if (node->GetCount() > 0) SortLevel(node->GetChild(0));
    tree->ExpandAll();
  } catch (...) {
    // BeginUpdate needs its EndUpdate on the failure path too, or the tree would stay in its
    // update state.
    tree->EndUpdate();
    throw;
  }
  tree->EndUpdate();
  // Set only after a complete build, so a fill that throws is tried again by a later FirstShow.
  filled_ = true;
  if (tree->Items().Count() > 0) tree->SelectItem(tree->Items().GetItem(0));
  UpdateActions();
}

void TEditOrderDialog::ChangeOrder(int32_t delta) {
  TKxCustomTreeItem* node = Tree()->GetSelectedItem();
  TCustomScenarioEntity* entity = NodeEntity(node);
  if (!entity) return;
  TCustomScenarioEntity* parent = entity->GetParentEntity();
  // Counts all child entities of the parent, including those the tree leaves out. An entity
  // without a parent counts as its own single sibling, so only order 0 is valid and it cannot
  // move.
  const int32_t siblings = parent ? parent->GetChildCount() : 1;
  const int32_t order = entity->GetEditOrder() + delta;
  // With three siblings the valid orders are 0 to 2: moving up from 0 gives -1 and moving down
  // from 2 gives 3, and both return with nothing changed.
  if (order < 0 || order > siblings - 1) return;
  // The setter gives the sibling that had the number the old one.
  entity->SetEditOrder(order);
  Tree()->BeginUpdate();
  SortLevel(node);
  TKxTreeItemList& level = LevelOf(node);
  // The whole level is redrawn, not just the moved node, because the setter also changes a
  // sibling.
  for (int32_t i = 0; i < level.Count(); ++i)
    if (auto* shown = dynamic_cast<TKxTreeItem*>(level.GetItem(i))) ShowNode(*shown);
  Tree()->EndUpdate();
  // Keeps the moved node selected, so pressing the shortcut again moves the same entity further.
  Tree()->SelectItem(node);
  UpdateActions();
}

void TEditOrderDialog::MoveUp() { ChangeOrder(-1); }
void TEditOrderDialog::MoveDown() { ChangeOrder(1); }

void TEditOrderDialog::ToggleEditStop() {
  auto* node = dynamic_cast<TKxTreeItem*>(Tree()->GetSelectedItem());
  TCustomScenarioEntity* entity = NodeEntity(node);
  // Also covers a null node, for which NodeEntity gives null, so the node can be dereferenced
  // below.
  if (!entity) return;
  entity->SetEditStop(!entity->GetEditStop());
  ShowNode(*node);
  Tree()->InvalidateItem(node);
}

void TEditOrderDialog::UpdateActions() {
  // Only the selection counts here; the move actions stay enabled at the ends of a level, where
  // ChangeOrder does nothing.
  const bool selected = Tree()->GetSelectedItem() != nullptr;
  for (TKxAction* action : {up_, down_, toggle_}) action->SetEnabled(selected);
}

// ---- TEditOrderPlugin ----

TEditOrderPlugin::TEditOrderPlugin(platform::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = std::string(kEditOrderCaption);
  Description = std::string(kEditOrderDescription);
  Group = std::string(kEditOrderGroup);
  ImageName = std::string(kEditOrderImage);
  action_ = TDesignAction::CreateNamed(
      this, kEditOrderKinds, kEditOrderActionName, kEditOrderActionCaption, "", kEditOrderImage,
      [this](TObject*) {
        TClientApplication* app = GetClientApplication();
        if (auto* session = app ? dynamic_cast<TClientSession*>(app->GetClientSession()) : nullptr)
          ShowEditOrder(*session);
      },
      0);
}

void TEditOrderPlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  TClientApplication* app = GetClientApplication();
  if (auto* session = app ? dynamic_cast<TClientSession*>(app->GetClientSession()) : nullptr)
    session->AddActions({action_});
}

void TEditOrderPlugin::ShowEditOrder(IEntitySession& session) {
  TScenarioEntity* entity = session.Selection().GetPrimary();
  TCustomScenarioEntity* form = entity ? entity->FindDirectoryOwner() : nullptr;
  if (!form) return;
  // Created without an owner, so this method must free it on both the normal and the exception
  // path.
  auto* dialog = new TEditOrderDialog(nullptr);
  try {
    if (platform::TWinControl* parent = DesktopDialogParent(GetClientApplication())) dialog->SetParent(parent);
    if (action_->InvokingControl()) dialog->SetPlacementAnchor(action_->InvokingControl());
    dialog->FormEntity = form;
    dialog_ = dialog;
    dialog->ShowModal();
  } catch (...) {
    dialog_ = nullptr;
    dialog->Free();
    throw;
  }
  // Cleared before the dialog is freed, so Dialog() does not hand out a dangling pointer.
  dialog_ = nullptr;
  dialog->Free();
}

void TEditOrderActionMapper::MapActions() {
  IEntitySession* session = GetSession();
  TScenarioEntity* entity = session ? session->Selection().GetPrimary() : nullptr;
  // Makes the same directory owner test as ShowEditOrder, so the action is not offered where it
  // would find no form.
  if (entity && entity->FindDirectoryOwner() && GetEntityKind(entity) == 2) AllowAction(kEditOrderActionName);
}

void RegisterEditOrderPlugin() {
  // The lookup by class name makes repeated calls harmless. The plugin is skipped while the plugin
  // classes are not started; the mapper is registered either way.
  if (PluginClassesStarted() && !PluginClasses().FindClassOrNil(TEditOrderPlugin::StaticClass().Name()))
    PluginClasses().RegisterClass(TEditOrderPlugin::StaticClass());
  TClassList& mappers = ActionMapperClassList();
  if (!mappers.FindClassOrNil(TEditOrderActionMapper::StaticClass().Name()))
    mappers.RegisterClass(TEditOrderActionMapper::StaticClass());
}

}  // namespace kx
