/*
 * Lets a designer user rearrange, rename and re-icon the design menus, one tab for each of the
 * kinds 1 to 4. Data goes round in copies: the page clones the session's configuration, each panel
 * turns its menu into tree nodes, the commands change only those nodes, and applying rebuilds the
 * menus from the trees and hands the session a fresh clone. A node's Data holds its design action,
 * or null for a submenu or line. Loading must come before applying, since applying takes whatever
 * the trees hold. Moves, deletions and insertions end in SelectionChanged, which brings the side
 * controls and enabled states into line.
 */
#include "designer/design_menu_editor.h"

#include "controls/form_builder.h"
#include "controls/kx_edit.h"
#include "controls/kx_menu.h"
#include "controls/kx_tool_bar.h"
#include "controls/tab_control.h"
#include "controls/tree_search.h"
#include "designdialogs/image_selector.h"
#include "platform/ui/messages.h"
#include "scenario/client_application.h"
#include "scenario/client_session.h"
#include "scenario/main_form.h"
#include "scenario/sc_common.h"
#include "scenario/transport.h"  // completes the application's connection type

namespace kx {
namespace {

// Null without an application, without a session, or when the session is of another class; callers
// have to test for it.
TClientSession* CurrentClientSession() {
  TClientApplication* app = ClientApplication();
  return app ? dynamic_cast<TClientSession*>(app->GetClientSession()) : nullptr;
}

std::string ItemText(const TKxCustomTreeItem* item) {
  auto* node = dynamic_cast<const TKxTreeItem*>(item);
  return node ? node->Text() : std::string();
}

std::string ItemImage(TKxCustomTreeItem* item) {
  auto* node = dynamic_cast<TKxTreeItem*>(item);
  return node ? node->GetImageContainer().ImageAddr() : std::string();
}

// The list an item stands in (the tree's top level or a parent's children).
TKxTreeItemList& ListOf(TKxCustomTreeItem* item) { return *item->OwnerList(); }

// An item at index 2 of a list of 3 is the last, since 2 == 3 - 1.
bool IsLastOfList(TKxCustomTreeItem* item) { return item->GetIndex() == ListOf(item).Count() - 1; }

}  // namespace

// Kinds outside 1 to 4 give an empty caption. The page builds its tabs by counting through the
// same four numbers, so a new kind needs a case here as well as a wider loop there.
std::string_view DesignMenuKindCaption(int32_t kind) {
  switch (kind) {
    case 1: return "Конструктор"_cp;
    case 2: return "Исполнение"_cp;
    case 3: return "Отчёт"_cp;
    case 4: return "Текстовый отчёт"_cp;
    default: return {};
  }
}

// ---- TDesignMenuEditPanel ----

TDesignMenuEditPanel::TDesignMenuEditPanel(platform::TComponent* owner, uint8_t kind)
    : TKxPropPanelCustom(owner), kind_(kind), kindCaption_(DesignMenuKindCaption(kind)) {
  Caption = kindCaption_;
  SetBounds(0, 0, 480, kDesignMenuPanelHeight);
  // Ties a caption, image and key to one of the panel's parameterless methods and puts the action
  // in the panel's action list. The handler captures the panel itself, so an action must not run
  // once the panel is gone.
  const auto make = [this](std::string_view group, std::string_view caption, std::string_view hint,
                           std::string_view image, TShortCut key, void (TDesignMenuEditPanel::*run)()) {
    TKxAction* action = TKxAction::CreateInCategory(this, group, caption, hint, image, [this, run](TObject*) {
      (this->*run)();
    });
    action->SetShortCut(key);
    GetActionList().Add(action);
    return action;
  };
  up_ = make("1", "Вверх"_cp, "Переместить вверх"_cp, "up", platform::ShortCut(platform::VK_UP, ssCtrl),
             &TDesignMenuEditPanel::MoveUp);
  down_ = make("1", "Вниз"_cp, "Переместить вниз"_cp, "down", platform::ShortCut(platform::VK_DOWN, ssCtrl),
               &TDesignMenuEditPanel::MoveDown);
  into_ = make("1", "Вложить"_cp, "Переместить в подменю"_cp, "move_right",
               platform::ShortCut(platform::VK_RIGHT, ssCtrl), &TDesignMenuEditPanel::MoveIntoSubmenu);
  delete_ = make("1", "Удалить"_cp, "Удалить текущий элемент"_cp, "cancel", platform::ShortCut(platform::VK_DELETE, 0),
                 &TDesignMenuEditPanel::DeleteItem);
  line_ = make("2", "Линия"_cp, "Вставить линию разрыва"_cp, "line_styles::::new#5", 0,
               &TDesignMenuEditPanel::InsertLine);
  default_ = make("3", "По умолчанию"_cp, "Восстановить умолчательную подпись"_cp, "arrows\\reference", 0,
                  &TDesignMenuEditPanel::RestoreDefault);

  auto* tools = new TKxToolBar(this);
  tools->SetParent(this);
  tools->SetOrientation(kToolBarVertical);
  tools->SetAlign(platform::TAlign::alLeft);
  tools->SetWidth(tools->ButtonSize() + 2 * kToolBarMargin);
  for (TKxAction* action : {up_, down_, into_, delete_, default_, line_}) tools->AddActionButton(action);

  // The selected item's icon and text, on the right.
  auto* side = new TKxPanel(this);
  side->SetParent(this);
  side->SetAlign(platform::TAlign::alRight);
  side->SetWidth(180);
  auto* iconLabel = new TKxImagePanel(this);
  iconLabel->SetParent(side);
  iconLabel->SetBounds(0, 0, 180, 20);  // top-aligned controls stack in the order of their tops
  iconLabel->SetAlign(platform::TAlign::alTop);
  iconLabel->Text().SetText(kDesignMenuIconCaption);
  image_ = new TKxImageSelector(this);
  image_->SetParent(side);
  image_->SetSingle(true);
  image_->SetBounds(0, 20, 180, 64 + 2 * image_->Margin());
  image_->SetAlign(platform::TAlign::alTop);
  // SelectionChanged also sets this control's image; showing_ keeps that from being written back
  // to the node as if the user had chosen it. An empty choice is stored as an empty address.
  image_->OnChange = [this](TObject*) {
    if (showing_) return;
    std::unique_ptr<TKxImage> chosen = image_->GetImage();
    SetSelectedImage(chosen && !chosen->IsEmpty() ? ComposeImageText(*chosen) : std::string());
  };
  auto* textLabel = new TKxImagePanel(this);
  textLabel->SetParent(side);
  textLabel->SetBounds(0, 200, 180, 20);
  textLabel->SetAlign(platform::TAlign::alTop);
  textLabel->Text().SetText(kDesignMenuTextCaption);
  text_ = new TKxEdit(this);
  text_->SetParent(side);
  text_->SetBounds(0, 220, 180, 24);
  text_->SetAlign(platform::TAlign::alTop);
  // Typing goes straight into the selected node, with no separate confirmation; the menu itself
  // changes only in ApplyChanges.
  text_->OnChange = [this](TObject*) {
    if (!showing_) SetSelectedText(text_->Text().Text());
  };

  tree_ = new TKxTree(this);
  tree_->SetParent(this);
  tree_->SetAlign(platform::TAlign::alClient);
  tree_->SetHeaderVisible(false);
  tree_->OnChange = [this](TObject*) { SelectionChanged(); };
  // The tree takes Ctrl with the arrows for its own moves before its parents see them: the commands'
  // shortcuts are its own too, so they work where the designer works.
  tree_->GetActionList().AddActions({up_, down_, into_, delete_});
  popup_ = new TKxPopupMenu(this);
  for (TKxAction* action : {up_, down_, into_, delete_, default_}) TKxMenuItem::CreateForAction(popup_, action);
  TKxMenuItem::CreateSeparator(popup_);
  TKxMenuItem::CreateForAction(popup_, line_);
  PopupOnRightClick(tree_, popup_);
  // Run last because it uses the tree, both side controls and the actions; with nothing selected
  // yet it leaves the editors empty and disabled.
  SelectionChanged();
}

// The handlers capture this panel, so they are detached before its controls go: a late change
// event would otherwise call into a panel already being destroyed.
TDesignMenuEditPanel::~TDesignMenuEditPanel() {
  tree_->OnChange = nullptr;
  tree_->OnMouseUp = nullptr;
  image_->OnChange = nullptr;
  text_->OnChange = nullptr;
}

// Data is only compared as an address with the actions now in the list and is not dereferenced
// here. A pointer to an action that has left the list therefore gives null instead of being used,
// and so does a node without an action.
TDesignAction* TDesignMenuEditPanel::LinkedAction(const TKxCustomTreeItem* item) const {
  if (!item || !item->Data || !Actions) return nullptr;
  for (int i = 0; i < Actions->GetCount(); ++i)
    if (static_cast<TObject*>(Actions->GetAction(i)) == item->Data) return dynamic_cast<TDesignAction*>(Actions->GetAction(i));
  return nullptr;
}

// Finds the first action with this name that is also shown for the panel's kind. An action that
// still exists but is no longer shown for the kind counts as missing.
TDesignAction* TDesignMenuEditPanel::FindOffered(std::string_view name) const {
  if (!Actions || name.empty()) return nullptr;
  for (int i = 0; i < Actions->GetCount(); ++i) {
    auto* action = dynamic_cast<TDesignAction*>(Actions->GetAction(i));
    if (action && action->Name() == name && action->IsShownForKind(kind_)) return action;
  }
  return nullptr;
}

TKxTreeItem* TDesignMenuEditPanel::AddNode(TObject* parent, std::string_view imageAddr, std::string_view text,
                                           TDesignAction* action) {
  TKxTreeItem* node = TKxTreeItem::CreateWithText(parent, imageAddr, text);
  node->Data = action;
  return node;
}

// Builds the nodes of one menu level and calls itself for the children. Each action it places is
// struck from candidates, so what remains afterwards is what the menu doesn't mention. Actions
// inside a skipped submenu are not visited, so they stay candidates unless placed elsewhere.
void TDesignMenuEditPanel::LoadLevel(const TDesignMenuItem& level, TObject* parent,
                                     std::vector<TDesignAction*>& candidates) {
  for (int32_t i = 0; i < level.GetCount(); ++i) {
    const TDesignMenuItem& item = level.GetItem(i);
    TKxTreeItem* node = nullptr;
    if (!item.ActionName.empty()) {
      TDesignAction* action = FindOffered(item.ActionName);
      if (!action) continue;  // a vanished action goes with its whole submenu
      std::erase(candidates, action);
      // An empty icon or caption in the menu stands for the action's own, the counterpart of
      // ApplyLevel storing only differences.
      node = AddNode(parent, item.Icon.empty() ? action->ImageName() : item.Icon,
                     item.Caption.empty() ? action->Caption() : item.Caption, action);
    } else {
      node = AddNode(parent, item.Icon, item.Caption, nullptr);
    }
    LoadLevel(item, node, candidates);
  }
}

void TDesignMenuEditPanel::LoadValues() {
  tree_->BeginUpdate();
  try {
    tree_->ClearSelection();
    tree_->Items().Clear();
    // Starts as every action shown for this kind; LoadLevel then removes those the menu places.
    std::vector<TDesignAction*> candidates;
    if (Actions)
      for (int i = 0; i < Actions->GetCount(); ++i)
        if (auto* action = dynamic_cast<TDesignAction*>(Actions->GetAction(i)); action && action->IsShownForKind(kind_))
          candidates.push_back(action);
    if (menu_) LoadLevel(*menu_, tree_, candidates);
    // Actions the menu doesn't place go to the end of the top level, so newly added ones still
    // appear. With A, B and C offered and a menu holding only B, the tree reads B, A, C.
    for (TDesignAction* action : candidates) AddNode(tree_, action->ImageName(), action->Caption(), action);
    tree_->ExpandAll();
  } catch (...) {
    tree_->EndUpdate();
    throw;
  }
  tree_->EndUpdate();
  if (tree_->Items().Count() > 0) tree_->SelectItem(tree_->Items().GetItem(0));
  // Called explicitly so that an empty tree, where nothing gets selected, also resets the editors
  // and actions.
  SelectionChanged();
}

// The reverse of LoadLevel: writes one list of nodes into a menu level, then recurses into the
// children. A node skipped because its action is gone takes its whole subtree with it.
void TDesignMenuEditPanel::ApplyLevel(TKxTreeItemList& list, TDesignMenuItem& level) const {
  for (int32_t i = 0; i < list.Count(); ++i) {
    TKxCustomTreeItem* node = list.GetItem(i);
    TDesignAction* action = LinkedAction(node);
    if (node->Data && !action) continue;  // its action left since loading: dropped as loading would
    // The reference stays in use through the recursion below, which adds only to this item's own
    // children and not to level.
    TDesignMenuItem& item = level.AddItem();
    const std::string text = ItemText(node), image = ItemImage(node);
    if (action) {
      item.ActionName = action->Name();
      // Only a caption or icon that differs from the action's is stored, so an untouched entry
      // keeps following the action if its caption changes later.
      if (text != action->Caption()) item.Caption = text;
      if (image != action->ImageName()) item.Icon = image;
    } else {
      // Submenus and lines have no action to fall back on, so their text and icon are stored as
      // they are, even when empty.
      item.Caption = text;
      item.Icon = image;
    }
    if (node->GetCount() > 0) ApplyLevel(node->Items(), item);
  }
}

// The new menu is built aside and swapped in at the end, so an exception on the way leaves the
// previous one in place.
void TDesignMenuEditPanel::ApplyChanges() {
  auto menu = std::make_unique<TDesignMenuItem>();
  ApplyLevel(tree_->Items(), *menu);
  menu_ = std::move(menu);
}

// Moves one visible step up, entering and leaving submenus on the way. From A, B(x, y), C, moving
// C gives B(x, y, C), then B(x, C, y), then B(C, x, y), and then A, C, B(x, y). The first item of
// the top level stays put.
void TDesignMenuEditPanel::MoveUp() {
  TKxCustomTreeItem* item = tree_->GetSelectedItem();
  if (!item) return;
  tree_->BeginUpdate();
  if (TKxCustomTreeItem* previous = item->GetPrevSibling()) {
    if (previous->GetCount() > 0) {
      // The position equals the child count, so the item becomes the last child, the place nearest
      // to where it stood.
      item->MoveTo(&previous->Items(), previous->GetCount());
      previous->SetExpanded(true);
    } else {
      item->SetIndex(item->GetIndex() - 1);
    }
  } else if (TKxCustomTreeItem* parent = item->GetParentItem()) {
    // Inserting at the parent's own index puts the item just before the parent.
    item->MoveTo(&ListOf(parent), parent->GetIndex());
  }
  tree_->EndUpdate();
  tree_->SelectItem(item);
  SelectionChanged();
}

// Moves the item down: into a following sibling that has children, past one that has none, or out
// of its list when it is the last.
void TDesignMenuEditPanel::MoveDown() {
  TKxCustomTreeItem* item = tree_->GetSelectedItem();
  if (!item) return;
  tree_->BeginUpdate();
  if (TKxCustomTreeItem* next = item->GetNextSibling()) {
    if (next->GetCount() > 0) {
      // Entering from above, the item becomes the first child.
      item->MoveTo(&next->Items(), 0);
      next->SetExpanded(true);
    } else {
      // The index names the place before removal: past the next sibling.
      item->MoveTo(&ListOf(item), item->GetIndex() + 2);
    }
  } else {
    // The last of its list: out to just after the nearest ancestor that is not the last of its own.
    TKxCustomTreeItem* ancestor = item->GetParentItem();
    while (ancestor && IsLastOfList(ancestor)) ancestor = ancestor->GetParentItem();
    // In A(B(x)), C, item x skips B, the last child of A, and lands after A. If every ancestor is
    // the last of its list there is no such place and the item stays.
    if (ancestor) item->MoveTo(&ListOf(ancestor), ancestor->GetIndex() + 1);
  }
  tree_->EndUpdate();
  tree_->SelectItem(item);
  SelectionChanged();
}

// Wraps the selected item in a new submenu that takes its place. In A, B, C with B selected, the
// submenu S is put at index 1, giving A, S, B, C, and B then moves inside: A, S(B), C.
void TDesignMenuEditPanel::MoveIntoSubmenu() {
  TKxCustomTreeItem* item = tree_->GetSelectedItem();
  if (!item) return;
  tree_->BeginUpdate();
  try {
    TKxTreeItemList& list = ListOf(item);
    // Read before the submenu is inserted, because the insertion pushes the item one place further
    // down.
    const int32_t index = item->GetIndex();
    // A top-level item has no parent item, so the tree itself serves as the parent of the new
    // node.
    TObject* parent = item->GetParentItem() ? static_cast<TObject*>(item->GetParentItem()) : tree_;
    TKxTreeItem* submenu = AddNode(parent, kDesignMenuSubmenuImage, kDesignMenuSubmenuCaption, nullptr);
    submenu->MoveTo(&list, index);
    item->MoveTo(&submenu->Items(), 0);
    item->ExpandParents();
  } catch (...) {
    tree_->EndUpdate();
    throw;
  }
  tree_->EndUpdate();
  tree_->SelectItem(item);
  SelectionChanged();
}

void TDesignMenuEditPanel::DeleteItem() {
  TKxCustomTreeItem* item = tree_->GetSelectedItem();
  // Nodes of live actions can't be deleted, only moved; LoadValues would add a missing action back
  // anyway. Submenus and lines can go.
  if (!item || LinkedAction(item)) return;
  tree_->BeginUpdate();
  TKxTreeItemList& list = ListOf(item);
  const int32_t index = item->GetIndex();
  TKxCustomTreeItem* first = item->GetCount() > 0 ? item->GetChild(0) : nullptr;
  // Children are kept and take the deleted item's place. Going from last to first while inserting
  // at the same index preserves their order: for x, y, first y goes after the item, then x goes
  // between them. It also keeps the remaining child indexes valid.
  for (int32_t i = item->GetCount() - 1; i >= 0; --i) item->GetChild(i)->MoveTo(&list, index + 1);
  // The selection is dropped before the node is freed, so the tree isn't left with a deleted item
  // selected.
  tree_->ClearSelection();
  delete item;
  tree_->EndUpdate();
  // The first child took the item's place; without children, whatever stands there now, else before it.
  TKxCustomTreeItem* next = first;
  // The index is clamped to the new end: deleting index 2 of 3 leaves 2 items, and min(2, 1)
  // selects index 1. Removing the only child of a submenu leaves its list empty and nothing
  // selected.
  if (!next && list.Count() > 0) next = list.GetItem(std::min(index, list.Count() - 1));
  if (next) tree_->SelectItem(next);
  SelectionChanged();
}

// The line is an ordinary node without action or icon, told apart by its caption alone. It goes
// just before the selected item in the same list, or stays at the top level when nothing is
// selected.
void TDesignMenuEditPanel::InsertLine() {
  TKxCustomTreeItem* selected = tree_->GetSelectedItem();
  tree_->BeginUpdate();
  TKxTreeItem* line = AddNode(tree_, "", kDesignMenuLineCaption, nullptr);
  if (selected) line->MoveTo(&ListOf(selected), selected->GetIndex());
  tree_->EndUpdate();
  tree_->SelectItem(line);
  SelectionChanged();
}

// Puts back both the caption and the icon of the action, so ApplyLevel finds no difference and
// stores neither. Without a selection LinkedAction gets null and returns null, which ends the call
// here.
void TDesignMenuEditPanel::RestoreDefault() {
  TKxCustomTreeItem* item = tree_->GetSelectedItem();
  TDesignAction* action = LinkedAction(item);
  if (!action) return;
  // The cast holds because nodes with Data are made by AddNode, which creates this class.
  auto* node = static_cast<TKxTreeItem*>(item);
  node->SetText(action->Caption());
  node->GetImageContainer().SetImageAddr(action->ImageName());
  SelectionChanged();
}

void TDesignMenuEditPanel::SetSelectedImage(std::string_view imageAddr) {
  if (auto* node = dynamic_cast<TKxTreeItem*>(tree_->GetSelectedItem())) node->GetImageContainer().SetImageAddr(imageAddr);
}

void TDesignMenuEditPanel::SetSelectedText(std::string_view text) {
  if (auto* node = dynamic_cast<TKxTreeItem*>(tree_->GetSelectedItem())) node->SetText(text);
}

// Shows the selected node in the side editors and refreshes the actions. Call it after any change
// to the tree or the selection, including one that leaves nothing selected.
void TDesignMenuEditPanel::SelectionChanged() {
  TKxCustomTreeItem* item = tree_->GetSelectedItem();
  showing_ = true;
  if (item) {
    std::unique_ptr<TKxImage> image = LoadKxImageByName(ItemImage(item));
    image_->SetImage(image.get());
    text_->SetTextSilently(ItemText(item));
  } else {
    image_->SetImage(nullptr);
    text_->SetTextSilently("");
  }
  showing_ = false;
  image_->SetEnabled(item != nullptr);
  text_->SetEnabled(item != nullptr);
  UpdateActions();
}

// Delete and restore exclude each other: the first needs a node without a live action, the second
// a node with one. Inserting a line needs no selection, so it stays enabled.
void TDesignMenuEditPanel::UpdateActions() {
  TKxCustomTreeItem* item = tree_->GetSelectedItem();
  const bool linked = LinkedAction(item) != nullptr;
  for (TKxAction* action : {up_, down_, into_}) action->SetEnabled(item != nullptr);
  delete_->SetEnabled(item && !linked);
  line_->SetEnabled(true);
  default_->SetEnabled(linked);
}

// ---- TDesignMenuEditPropPanel ----

TDesignMenuEditPropPanel::TDesignMenuEditPropPanel(platform::TComponent* owner) : TAppOptPropPanelCustom(owner) {
  Caption = std::string(kDesignMenuPageCaption);
  ImageAddr = std::string(kDesignMenuPageImage);
  TClientSession* session = CurrentClientSession();
  // The page works on its own clone, so the session's menus don't change until ApplyChanges. With
  // no session or no configuration it starts from an empty one.
  config_ = TDesignMenuConfig::Clone(session ? session->GetDesignMenuConfig() : nullptr);
  if (!config_) config_ = std::make_unique<TDesignMenuConfig>();
  if (session) {
    actions_ = &session->DesignActions();
    // Asks to be told when the action list is destroyed; Notification relies on it to drop the
    // pointer in time.
    FreeNotification(actions_);
  }
  tabs_ = new TKxTabControl(this);
  tabs_->SetParent(this);
  tabs_->SetAlign(platform::TAlign::alClient);
  // Kind n is kept at panels_[n - 1], the mapping Panel uses as well. The panels stay empty until
  // LoadValues gives them their actions and menus.
  for (uint8_t kind = 1; kind <= 4; ++kind) {
    TKxTab* tab = tabs_->AddTab(DesignMenuKindCaption(kind), "");
    auto* panel = new TDesignMenuEditPanel(this, kind);
    panel->SetParent(static_cast<platform::TWinControl*>(tab->GetPage()));
    panel->SetAlign(platform::TAlign::alClient);
    panels_[kind - 1] = panel;
  }
  tabs_->SetTabIndex(0);
}

TDesignMenuEditPropPanel::~TDesignMenuEditPropPanel() {
  // Already null if the list went first, since Notification clears it.
  if (actions_) actions_->RemoveFreeNotification(this);
}

void TDesignMenuEditPropPanel::Notification(platform::TComponent* component, platform::TOperation operation) {
  TAppOptPropPanelCustom::Notification(component, operation);
  if (operation != platform::TOperation::opRemove || component != actions_) return;
  // The session's actions are going away while the nodes still point to them, so every panel loses
  // its list and its nodes. Clearing this pointer also makes a later ApplyChanges return at once,
  // so the emptied trees don't overwrite the session's menus.
  actions_ = nullptr;
  for (TDesignMenuEditPanel* panel : panels_) {
    panel->Actions = nullptr;
    panel->Tree()->ClearSelection();
    panel->Tree()->Items().Clear();
    panel->SelectionChanged();
  }
}

// The page is offered only in a session whose user is a designer.
bool TDesignMenuEditPropPanel::IsAvailable() {
  TClientSession* session = CurrentClientSession();
  return session && session->IsDesignerUser();
}

TDesignMenuEditPanel* TDesignMenuEditPropPanel::Panel(int32_t kind) const {
  return kind >= 1 && kind <= 4 ? panels_[kind - 1] : nullptr;
}

// Fills the panels from the page's configuration; edits not yet applied are lost. The actions must
// be set before the panel loads, because it looks up the menu's names among them.
void TDesignMenuEditPropPanel::LoadValues() {
  for (TDesignMenuEditPanel* panel : panels_) {
    panel->Actions = actions_;
    panel->SetMenu(CloneDesignMenuItem(config_->GetMenu(panel->Kind())));
    panel->LoadValues();
  }
}

void TDesignMenuEditPropPanel::ApplyChanges() {
  if (!actions_) return;  // no session's actions: nothing was loaded to apply
  for (TDesignMenuEditPanel* panel : panels_) {
    panel->ApplyChanges();
    // The panel keeps its own menu and the configuration gets a copy, so neither changes through
    // the other.
    config_->SetMenu(panel->Kind(), CloneDesignMenuItem(panel->Menu()));
  }
  // The session is given the configuration once, after all four menus are in it, and as a clone,
  // so the page can go on editing and apply again.
  if (TClientSession* session = CurrentClientSession()) session->SetDesignMenuConfig(TDesignMenuConfig::Clone(config_.get()));
}

// Does nothing before the page registry has started or when the page is already in it, so repeated
// calls don't add a second entry.
void RegisterDesignMenuEditor() {
  if (!AppOptPagesStarted()) return;
  for (const TAppOptPageClass& entry : AppOptPages().Entries())
    if (entry.Class == &TDesignMenuEditPropPanel::StaticClass()) return;
  AppOptPages().Register<TDesignMenuEditPropPanel>();
}

// Checks that the registry has started first, so it can be called even if registration did
// nothing.
void UnregisterDesignMenuEditor() {
  if (AppOptPagesStarted()) AppOptPages().Unregister(TDesignMenuEditPropPanel::StaticClass());
}

}  // namespace kx
