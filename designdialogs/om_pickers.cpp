/*
 * Builds the modal pickers in which a designer chooses entities of the object model. Constructors
 * set captions, attach tree managers where needed and route the tree's OnChange to UpdateOk, so
 * the OK action follows the selection. The trees are filled in FirstShow, or earlier by
 * SelectType, so roots, flags, lists and filters have to be set before that. Choices are read back
 * as the model addresses bound to the tree items.
 */
#include "designdialogs/om_pickers.h"

#include "controls/button.h"
#include "controls/combo_box.h"
#include "controls/form_builder.h"
#include "controls/group_box.h"
#include "controls/kx_tool_bar.h"
#include "foundation/cells.h"
#include "foundation/config.h"
#include "foundation/sys_log.h"
#include "scenario/data_source.h"
#include "controls/kx_tree.h"
#include "objmodel/attrs.h"
#include "objmodel/om_entities.h"
#include "scenario/entity_addresses.h"

namespace kx {
namespace {

// Caption, image, OK on double click and Enter, no toolbar: what both list pickers share.
void SetUpListPicker(TKxCustomListDialog& dialog, std::string_view caption) {
  if (TKxTextContainer* text = dialog.GetCaption()) text->SetText(caption);
  if (TKxImageContainer* icon = dialog.GetIcon()) icon->SetImageAddr(kPickerImage);
  dialog.KeepState = true;
  if (TKxToolBar* toolBar = dialog.ToolBar()) toolBar->SetVisible(false);
  TKxTree* tree = dialog.Tree();
  tree->SetSortByText(true);
  tree->DblClickAction = dialog.DialogAction(TKxCustomDialog::daOk);
  tree->EnterAction = dialog.DialogAction(TKxCustomDialog::daOk);
}

// Keeps an existing selection. Otherwise it walks the top-level items only and takes the first
// selectable one: with an unselectable item followed by a selectable one, the second is chosen.
// When none qualifies, nothing is selected and OK stays disabled.
void SelectFirstWhenNone(TKxTree& tree) {
  if (tree.GetSelectedItem() || tree.Items().Count() == 0) return;
  for (TKxCustomTreeItem* item = tree.Items().GetItem(0); item; item = item->GetNextSibling()) {
    if (item->Unselectable()) continue;
    tree.SelectItem(item);
    tree.FocusItem(item);
    return;
  }
}

}  // namespace

// ---- TOMSelectEntityDialog ----

TOMSelectEntityDialog::TOMSelectEntityDialog(platform::TComponent* owner)
    : TKxCustomListDialog(owner), manager_(new TOMTreeManager(this)) {
  SetUpListPicker(*this, kSelectEntityCaption);
  // Only a starting value: the tree is filled in FirstShow, so a caller can still change the flags
  // through Manager() before showing.
  manager_->Flags = kSelectEntityDefaultFlags;
  // Replaces the manager's default rule, which looks in DisabledAddrs. SyncItems calls this
  // handler to decide which items are unselectable.
  manager_->OnItemEnabled = [this](TKxCustomTreeItem* item) { return IsItemEnabled(item); };
  manager_->SetTree(Tree());
  Tree()->OnChange = [this](TObject*) { UpdateOk(); };
  UpdateOk();
}

// The handler captures this dialog, and the tree can outlive this part of the object during
// destruction, so it is detached before a late change can call UpdateOk.
TOMSelectEntityDialog::~TOMSelectEntityDialog() {
  if (Tree()) Tree()->OnChange = nullptr;
}

// An attribute address is decided by the attribute test alone and never reaches the type test
// below. An address that no longer resolves to an attribute is disabled.
bool TOMSelectEntityDialog::IsItemEnabled(TKxCustomTreeItem* item) const {
  const TOMAddr* address = item ? GetControlEntityAddr(item) : nullptr;
  if (!address) return false;
  if (const auto* attrAddr = dynamic_cast<const TOMAttrAddr*>(address)) {
    TOMAttr* attr = GetOMGlobal().GetAttrByAddr(*attrAddr);
    return attr && attr->Attr && !attr->Attr->IsWholeArray(attrAddr->Elem);
  }
  return dynamic_cast<const TOMTypeAddr*>(address) != nullptr;
}

// Replaces the earlier list and skips null entries. Clone returns the base address type, so
// ownership is released, cast down and taken over again at once.
void TOMSelectEntityDialog::SetExtraAddrs(const std::vector<const TOMAttrAddr*>& addresses) {
  extra_.clear();
  for (const TOMAttrAddr* address : addresses)
    if (address) extra_.push_back(std::unique_ptr<TOMAttrAddr>(static_cast<TOMAttrAddr*>(address->Clone().release())));
}

// Has to run after the manager's root refresh: SyncItems deletes top-level items that GetChildren
// did not yield, so a later root refresh removes these entries and they must be added again.
void TOMSelectEntityDialog::AddExtraItems() {
  TKxTree* tree = Tree();
  for (const auto& address : extra_) {
    if (!IsValidEntityAddr(address.get()) || !GetOMGlobal().GetAttrByAddr(*address)) continue;
    bool shown = false;
    // The scan also sees items added earlier in this loop, so an address given twice in extra_
    // gets one item.
    for (int32_t i = 0; i < tree->Items().Count() && !shown; ++i)
      shown = TOMTreeManager::SameAddr(GetControlEntityAddr(tree->Items().GetItem(i)), address.get());
    if (shown) continue;
    auto* item = TKxTreeItem::CreateIn<TKxTreeItem>(tree);
    ShowEntityOnControl(item, address.get(), kShowIcon | kShowCaption | kShowBind);
    // Only marks the item as expandable; the manager's Expanding handler creates the children when
    // it is opened.
    item->SetHasChildren(manager_->GetChildren(address.get(), nullptr));
    // IsItemEnabled reads the address bound to the item, so this must follow ShowEntityOnControl.
    item->SetUnselectable(!IsItemEnabled(item));
  }
}

void TOMSelectEntityDialog::FirstShow() {
  manager_->Refresh(nullptr);
  if (!extra_.empty()) {
    Tree()->BeginUpdate();
    try {
      AddExtraItems();
    } catch (...) {
      Tree()->EndUpdate();
      throw;
    }
    Tree()->EndUpdate();
  }
  TKxCustomListDialog::FirstShow();
  // Runs after the fill and the base call, so a selection that exists by then is kept.
  SelectFirstWhenNone(*Tree());
  UpdateOk();
  SetActiveControl(Tree());
}

// Tests the enabled rule again besides the selection, so a selected item that may not be chosen
// still leaves OK disabled.
void TOMSelectEntityDialog::UpdateOk() {
  TKxCustomTreeItem* item = Tree() ? Tree()->GetSelectedItem() : nullptr;
  if (TKxAction* ok = DialogAction(daOk)) ok->SetEnabled(item && IsItemEnabled(item));
}

// ---- TOMSelectDialog ----

TOMSelectDialog::TOMSelectDialog(platform::TComponent* owner) : TKxCustomListDialog(owner) {
  SetUpListPicker(*this, kSelectCaption);
  SetWidth(kSelectDialogWidth);
  Tree()->SetFlatListLook();
  Tree()->SetSortByText(true);
  Tree()->OnChange = [this](TObject*) { UpdateOk(); };
  UpdateOk();
}

TOMSelectDialog::~TOMSelectDialog() {
  if (Tree()) Tree()->OnChange = nullptr;
}

void TOMSelectDialog::FirstShow() {
  TKxTree* tree = Tree();
  // Every path out of the fill, including an exception, calls EndUpdate once, which keeps the
  // tree's update calls paired.
  tree->BeginUpdate();
  try {
    // Old items are dropped before the refill, so showing again does not double the list.
    tree->ClearSelection();
    tree->Items().Clear();
    for (const TObject* entity : entities_) {
      auto* item = TKxTreeItem::CreateIn<TKxTreeItem>(tree);
      ShowEntityOnControl(item, entity, kShowIcon | kShowCaption | kShowBind);
    }
  } catch (...) {
    tree->EndUpdate();
    throw;
  }
  tree->EndUpdate();
  TKxCustomListDialog::FirstShow();
  SelectFirstWhenNone(*tree);
  UpdateOk();
  SetActiveControl(tree);
}

const TOMAddr* TOMSelectDialog::GetSelected() const {
  TKxCustomTreeItem* item = Tree() ? Tree()->GetSelectedItem() : nullptr;
  return item ? GetControlEntityAddr(item) : nullptr;
}

void TOMSelectDialog::UpdateOk() {
  if (TKxAction* ok = DialogAction(daOk)) ok->SetEnabled(Tree() && Tree()->GetSelectedItem() != nullptr);
}

// ---- TOMPlaceEntityDialog ----

TOMPlaceEntityDialog::TOMPlaceEntityDialog(platform::TComponent* owner)
    : TKxPropDialog(owner), manager_(new TOMTreeManager(this)) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kPlaceEntityCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr("place");
  KeepState = true;
  // The current layout is remembered and put back after PopLayout, so building this panel leaves
  // no trace on where later controls are placed.
  TKxLayout* saved = CurrentLayout();
  NewLayout(ClientPanel(), lmColumn, 10, 6);
  sources_combo_ = AddComboBox("Источник данных"_cp, ckAbove, [this](TObject*) { RefreshTree(); });
  tree_ = AddTree(false, "Элементы для размещения"_cp, ckAbove);
  TKxGroupBox* group = AddGroupBox("Опции размещения"_cp, 2 | 8);
  // The option goes on the group and also on its client container when that is a panel, so the two
  // toggle buttons exclude each other whichever of them acts as the buttons' parent.
  group->SetOptions(group->Options() | kpoExclusiveButtons);
  if (auto* inner = dynamic_cast<TKxCustomPanel*>(group->GetClientContainer()))
    inner->SetOptions(inner->Options() | kpoExclusiveButtons);
  asButton_ = AddButton(1, "Как кнопка"_cp, "classbutton", nullptr, "", 0);
  asPanel_ = AddButton(1, "Как панель"_cp, "classpanel", nullptr, "", 0);
  PopLayout();
  SetCurrentLayout(saved);
  for (TKxButton* b : {asButton_, asPanel_}) b->SetToggle(true);
  asButton_->SetDown(true);
  tree_->MultiSelect = true;
  tree_->SetSortByText(true);
  tree_->DblClickAction = DialogAction(daOk);
  tree_->EnterAction = DialogAction(daOk);
  tree_->OnChange = [this](TObject*) { UpdateOk(); };
  manager_->SetTree(tree_);
  StateControls.push_back(tree_);
  AssignActiveControl(tree_);
  UpdateOk();
}

// Both controls are created in the constructor, so no null test is needed. Both handlers capture
// this dialog and have to be detached.
TOMPlaceEntityDialog::~TOMPlaceEntityDialog() {
  tree_->OnChange = nullptr;
  sources_combo_->OnChange = nullptr;
}

// Changes only the mode; the tree follows at the next RefreshTree. RootAttrsOnly makes the manager
// report no children for attributes and refuse a second selected item with the same address.
void TOMPlaceEntityDialog::SetClassMode(bool on) {
  if (on == classMode_) return;
  classMode_ = on;
  manager_->RootAttrsOnly = on;
}

void TOMPlaceEntityDialog::SaveState(TConfigStore& store) {
  TKxPropDialog::SaveState(store);
  store.WriteValue(kAsButtonKey, MakeBoolCell(asButton_->Down() ? -1 : 0));
}

// Starts from "as button", and an exception while reading leaves that default in place. Both
// buttons are then set from the one flag, so exactly one is requested down.
void TOMPlaceEntityDialog::LoadState(TConfigStore& store) {
  TKxPropDialog::LoadState(store);
  bool asButton = true;
  try {
    asButton = ReadBoolCell(store.ReadValue(kAsButtonKey), true);
  } catch (const EKxException& e) {
    TSysLog::WriteTo("DD_Pickers", e.what());  // a damaged value: the default
  }
  asButton_->SetDown(asButton);
  asPanel_->SetDown(!asButton);
}

void TOMPlaceEntityDialog::FirstShow() {
  TKxPropDialog::FirstShow();
  sources_combo_->SetVisible(!classMode_);
  if (TKxImagePanel* label = GetCaptionLabel(sources_combo_)) label->SetVisible(!classMode_);
  sources_combo_->Clear();
  for (TCustomDataSource* source : sources_) {
    TKxComboItem* item = sources_combo_->AddItem("", "", 0);
    ShowEntityOnControl(item, source, kShowIcon | kShowCaption);
  }
  if (sources_combo_->GetCount() > 0) sources_combo_->SetItemIndex(0);
  // Flags and DisabledAddrs are assigned here, so values set earlier through Manager() are lost;
  // exclusions have to come through SetExcludedAddrs. An excluded attribute without children is
  // left out of the tree, and one with children stays visible but unselectable. In class mode
  // attributes have no children, so excluded ones disappear.
  manager_->Flags = kPlaceEntityFlags;
  manager_->DisabledAddrs = excluded_;
  RefreshTree();
  SelectFirstWhenNone(*tree_);
  UpdateOk();
  SetActiveControl(tree_);
}

// The manager gets a clone, so classAddr_ remains for the next refresh. A null class address gives
// a null root, for which the manager lists the model's types. Outside class mode the root is left
// as the manager has it.
void TOMPlaceEntityDialog::RefreshTree() {
  if (classMode_) manager_->SetRootAddr(classAddr_ ? classAddr_->Clone() : nullptr);
  manager_->Refresh(nullptr);
  UpdateOk();
}

bool TOMPlaceEntityDialog::IsAsButton() const { return asButton_->Down(); }

// The tree allows multiple selection, so the count is tested instead of a single selected item.
void TOMPlaceEntityDialog::UpdateOk() {
  if (TKxAction* ok = DialogAction(daOk)) ok->SetEnabled(tree_ && tree_->GetSelectedCount() > 0);
}

// ---- TKxTypeHierarchySelectDialog ----

TKxTypeHierarchySelectDialog::TKxTypeHierarchySelectDialog(platform::TComponent* owner)
    : TKxCustomListDialog(owner), manager_(new TOMTypeHierarchyTreeManager(this)) {
  SetUpListPicker(*this, kSelectClassCaption);
  manager_->SetTree(Tree());
  Tree()->OnChange = [this](TObject*) { UpdateOk(); };
  UpdateOk();
}

TKxTypeHierarchySelectDialog::~TKxTypeHierarchySelectDialog() {
  if (Tree()) Tree()->OnChange = nullptr;
}

// The tree has to be filled first, because the manager selects by looking for an item that carries
// the address.
void TKxTypeHierarchySelectDialog::SelectType(const TOMTypeAddr& address) {
  if (Tree()->Items().Count() == 0) manager_->Refresh(nullptr);
  manager_->SelectType(address);
  UpdateOk();
}

// Fills only an empty tree, so a class chosen by SelectType before showing stays selected. A root
// or filter changed after the first fill therefore needs an explicit Manager().Refresh.
void TKxTypeHierarchySelectDialog::FirstShow() {
  if (Tree()->Items().Count() == 0) manager_->Refresh(nullptr);
  TKxCustomListDialog::FirstShow();
  UpdateOk();
  SetActiveControl(Tree());
}

void TKxTypeHierarchySelectDialog::UpdateOk() {
  if (TKxAction* ok = DialogAction(daOk)) ok->SetEnabled(Tree() && Tree()->GetSelectedItem() != nullptr);
}

// ---- TOMTypeAncestorSelectDialog ----

TOMTypeAncestorSelectDialog::TOMTypeAncestorSelectDialog(platform::TComponent* owner)
    : TKxCustomListDialog(owner), manager_(new TOMAncestorsTreeManager(this)) {
  KeepState = true;
  if (TKxToolBar* toolBar = ToolBar()) toolBar->SetVisible(false);
  manager_->SetTree(Tree());
  Tree()->OnChange = [this](TObject*) { UpdateOk(); };
  UpdateOk();
}

TOMTypeAncestorSelectDialog::~TOMTypeAncestorSelectDialog() {
  if (Tree()) Tree()->OnChange = nullptr;
}

void TOMTypeAncestorSelectDialog::FirstShow() {
  manager_->Refresh(nullptr);
  // The ancestors manager builds every level during Refresh, so there is a complete tree to
  // expand.
  Tree()->ExpandAll();
  TKxCustomListDialog::FirstShow();
  UpdateOk();
  SetActiveControl(Tree());
}

// Returns a new address built from the IDT, so the result does not depend on the life of the tree
// item.
std::unique_ptr<TOMTypeAddr> TOMTypeAncestorSelectDialog::GetSelectedTypeAddr() const {
  const auto* address = dynamic_cast<const TOMTypeAddr*>(manager_->GetSelectedAddr());
  return address ? std::make_unique<TOMTypeAddr>(address->IDT) : nullptr;
}

void TOMTypeAncestorSelectDialog::UpdateOk() {
  if (TKxAction* ok = DialogAction(daOk)) ok->SetEnabled(Tree() && Tree()->GetSelectedItem() != nullptr);
}

}  // namespace kx
