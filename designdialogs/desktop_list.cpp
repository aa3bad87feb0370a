/*
 * Shows the model's desktop forms as radio items and turns commands into changes of an item or of
 * the model. The constructor makes the actions and shares them between tool bar, popup menu and
 * tree; FirstShow then fills the tree. A switch sets an item's check, whose OnChange enters
 * DesktopChecked: it unchecks the other items, copies the bound address and emits the signal. The
 * address bound to an item is its link to the form, so commands start from the selected item.
 * Handlers capture the dialog and are detached before their item or the dialog goes.
 */
#include "designdialogs/desktop_list.h"

#include "controls/kx_menu.h"
#include "controls/kx_tool_bar.h"
#include "controls/kx_tree.h"
#include "controls/message_box.h"
#include "controls/tree_search.h"
#include "foundation/errors.h"
#include "objmodel/om_entities.h"
#include "objmodel/om_forms.h"
#include "objmodel/signals.h"
#include "scenario/entity_addresses.h"

namespace kx {
namespace {

// FillTree lists the forms of this type and AddDesktop creates on it; the two must agree, or a new
// desktop would be gone at the next fill.
constexpr int32_t kSuperclassIDT = 30;

}  // namespace

TOMDesktopListDialog::TOMDesktopListDialog(platform::TComponent* owner)
    : TKxCustomListDialog(owner), desktopChanged_(new TSignal(this)) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kDesktopListCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr(kDesktopListImage);
  SetWidth(kDesktopListWidth);
  KeepState = true;
  struct TSpec {
    std::string_view Caption, Category, Image;
    platform::TNotifyEvent Handler;
  };
  // Row order must follow TDesktopAction, because the loop stores row i in actions_[i]: the third
  // row lands at index 2, daDelete.
  const TSpec specs[daDesktopCount] = {
      {"Добавить рабочий стол конструктора"_cp, "1", "configure:::::new",
       [this](TObject*) { AddDesktop(kDesignerDesktopKind); }},
      {"Добавить рабочий стол пользователя"_cp, "1", "special_field:::::new",
       [this](TObject*) { AddDesktop(kUserDesktopKind); }},
      {"Удалить рабочий стол"_cp, "1", "cancel", [this](TObject*) { DeleteDesktop(); }},
      {"Переключиться на рабочий стол"_cp, "2", "ok", [this](TObject*) { SwitchDesktop(); }},
  };
  for (int i = 0; i < daDesktopCount; ++i)
    actions_[i] = TKxAction::CreateInCategory(this, specs[i].Category, specs[i].Caption, specs[i].Caption,
                                              specs[i].Image, specs[i].Handler);
  TKxToolBar* bar = ToolBar();
  popup_ = new TKxPopupMenu(this);
  for (TKxAction* action : actions_) {
    bar->AddActionButton(action);
    TKxMenuItem::CreateForAction(popup_, action);
  }
  TKxTree* tree = Tree();
  tree->SetRowSelect(true);
  tree->SetShowLines(false);
  tree->SetShowButtons(false);
  tree->SetIndent(kDesktopTreeIndent);
  tree->DblClickAction = actions_[daSwitch];
  tree->EnterAction = actions_[daSwitch];
  tree->OnChange = [this](TObject*) { UpdateActions(); };
  PopupOnRightClick(tree, popup_);
  UpdateActions();
}

// The tree can still change while the base class is torn down, when the members UpdateActions
// reads are already destroyed, so its handlers go first.
TOMDesktopListDialog::~TOMDesktopListDialog() {
  if (TKxTree* tree = Tree()) {
    tree->OnChange = nullptr;
    tree->OnMouseUp = nullptr;
    // The items' check handlers point at this dialog.
    for (TKxCustomTreeItem* item : tree->GetAllItems())
      if (auto* radio = dynamic_cast<TKxRadioItem*>(item)) radio->OnChange = nullptr;
  }
}

void TOMDesktopListDialog::SetCurrentDesktop(std::unique_ptr<TOMFormAddr> address) { current_ = std::move(address); }

// Searches the top level alone and matches the Tag written by EnsureGroup, 3 or 4.
TKxCustomTreeItem* TOMDesktopListDialog::GroupNode(uint8_t kind) const {
  TKxTreeItemList& top = Tree()->Items();
  for (int32_t i = 0; i < top.Count(); ++i)
    if (TKxCustomTreeItem* node = top.GetItem(i); node->Tag == kind) return node;
  return nullptr;
}

TKxCustomTreeItem* TOMDesktopListDialog::EnsureGroup(uint8_t kind) {
  if (TKxCustomTreeItem* node = GroupNode(kind)) return node;
  const bool user = kind == kUserDesktopKind;
  TKxTreeItem* node = TKxTreeItem::CreateWithText(Tree(), user ? "special_field" : "configure",
                                                  user ? kUserDesktopsGroup : kDesignerDesktopsGroup);
  node->Tag = kind;
  return node;
}

// The bound address is what SelectedDesktop and DesktopChecked read back later; an item without it
// could be neither deleted nor applied.
TKxRadioItem* TOMDesktopListDialog::AddDesktopItem(uint8_t kind, const TOMFormAddr& address, bool checked) {
  auto* item = TKxTreeItem::CreateIn<TKxRadioItem>(EnsureGroup(kind));
  item->SetChecked(checked);
  ShowEntityOnControl(item, &address, kShowCaption | kShowBind);
  // After the check state, so that filling announces nothing.
  item->OnChange = [this, item](TObject*) { DesktopChecked(item); };
  return item;
}

void TOMDesktopListDialog::FillTree() {
  TKxTree* tree = Tree();
  // The catch block pairs this call with EndUpdate before passing the error on, so a failed fill
  // does not leave the tree locked.
  tree->BeginUpdate();
  try {
    tree->ClearSelection();
    tree->Items().Clear();
    TOMType* superclass = GetOMGlobal().GetType(kSuperclassIDT);
    // Without a valid current desktop no item starts checked.
    const bool haveCurrent = current_ && current_->IsValid();
    for (TOMForm* form = nullptr; superclass && superclass->NextForm(form);) {
      const TFormDecl* decl = form->GetFormDecl();
      if (!decl || (decl->Type != kUserDesktopKind && decl->Type != kDesignerDesktopKind)) continue;
      const TOMFormAddr& address = form->GetAddr();
      AddDesktopItem(static_cast<uint8_t>(decl->Type), address, haveCurrent && address.IsEqualData(*current_));
    }
  } catch (...) {
    tree->EndUpdate();
    throw;
  }
  tree->EndUpdate();
}

void TOMDesktopListDialog::FirstShow() {
  TKxCustomListDialog::FirstShow();
  FillTree();
  TKxTree* tree = Tree();
  tree->ExpandAll();
  // The first top-level node is a group, so this start selection names no desktop yet.
  if (!tree->GetSelectedItem() && tree->Items().Count() > 0) {
    tree->SelectItem(tree->Items().GetItem(0));
    tree->FocusItem(tree->Items().GetItem(0));
  }
  SetButtons(0);
  UpdateActions();
  SetActiveControl(tree);
}

// A group node counts as a selection here. The commands sort that out themselves: DeleteDesktop
// returns, SwitchDesktop finds no radio item and Apply raises kDesktopRequired.
void TOMDesktopListDialog::UpdateActions() {
  const bool selected = Tree() && Tree()->GetSelectedItem();
  actions_[daDelete]->SetEnabled(selected);
  actions_[daSwitch]->SetEnabled(selected);
  if (TKxAction* ok = DialogAction(daOk)) ok->SetEnabled(selected);
}

const TOMFormAddr* TOMDesktopListDialog::SelectedDesktop() const {
  TKxCustomTreeItem* item = Tree() ? Tree()->GetSelectedItem() : nullptr;
  return item ? dynamic_cast<const TOMFormAddr*>(GetControlEntityAddr(item)) : nullptr;
}

void TOMDesktopListDialog::DesktopChecked(TKxRadioItem* item) {
  // Unchecking also arrives here and stops at once, which ends the recursion from the loop below.
  // With A checked and B clicked, B's call unchecks A, A's call returns, and one signal goes out
  // for B.
  if (!item->Checked()) return;
  for (TKxCustomTreeItem* other : Tree()->GetShownItems())
    if (auto* radio = dynamic_cast<TKxRadioItem*>(other); radio && radio != item) radio->SetChecked(false);
  const auto* address = dynamic_cast<const TOMFormAddr*>(GetControlEntityAddr(item));
  // Replaced before the signal, so a receiver that asks for CurrentDesktop already sees the new
  // value.
  current_ = address ? std::make_unique<TOMFormAddr>(address->IDT, address->UIDF) : nullptr;
  desktopChanged_->Emit(current_.get());
  // Receivers have run by now and may have moved the focus; it returns to a dialog that is visible
  // and can take it.
  if (Showing() && CanFocus()) SetFocus();
}

void TOMDesktopListDialog::SwitchDesktop() {
  if (auto* item = dynamic_cast<TKxRadioItem*>(Tree()->GetSelectedItem())) item->SetChecked(true);
}

void TOMDesktopListDialog::AddDesktop(uint8_t kind) {
  const bool user = kind == kUserDesktopKind;
  std::string name;
  if (!ShowInputDialog(user ? kNewUserDesktopCaption : kNewDesignerDesktopCaption, "", name,
                       actions_[user ? daAddUser : daAddDesigner], 0))
    return;
  TOMType* superclass = GetOMGlobal().GetType(kSuperclassIDT);
  if (!superclass) RaiseKxError(kBadEntity);
  // No form made means no item, and the tree stays unchanged.
  std::unique_ptr<TOMFormAddr> made = CreateClassForm(*superclass, name, static_cast<TFormType>(kind), fkObject);
  if (!made) return;
  // Unchecked, since adding a desktop does not switch to it; the group is then expanded so that
  // the selected item can be seen.
  TKxRadioItem* item = AddDesktopItem(kind, *made, false);
  item->ExpandParents();
  Tree()->SelectItem(item);
  Tree()->FocusItem(item);
}

void TOMDesktopListDialog::DeleteDesktop() {
  TKxCustomTreeItem* item = Tree()->GetSelectedItem();
  const TOMFormAddr* address = SelectedDesktop();
  if (!item || !address) return;  // a group node has no form of its own
  InOutwardUpdate([&] {
    TOMForm* form = GetOMGlobal().GetFormByAddr(*address);
    if (!form) RaiseKxError(kBadEntity);
    form->DeleteEntity();
  });
  // Detached first, so that destroying a checked item cannot call DesktopChecked with it.
  if (auto* radio = dynamic_cast<TKxRadioItem*>(item)) radio->OnChange = nullptr;
  delete item;
  UpdateActions();
}

void TOMDesktopListDialog::Apply() {
  TKxCustomListDialog::Apply();
  const TOMFormAddr* address = SelectedDesktop();
  // Raised before current_ is assigned, so a refused OK keeps the previous desktop.
  if (!address) RaiseKxError(kDesktopRequired);
  current_ = std::make_unique<TOMFormAddr>(address->IDT, address->UIDF);
}

}  // namespace kx
