#include "designdialogs/om_pickers.h"

#include "controls/kx_tool_bar.h"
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
  manager_->Flags = kSelectEntityDefaultFlags;
  manager_->OnItemEnabled = [this](TKxCustomTreeItem* item) { return IsItemEnabled(item); };
  manager_->SetTree(Tree());
  Tree()->OnChange = [this](TObject*) { UpdateOk(); };
  UpdateOk();
}

TOMSelectEntityDialog::~TOMSelectEntityDialog() {
  if (Tree()) Tree()->OnChange = nullptr;
}

bool TOMSelectEntityDialog::IsItemEnabled(TKxCustomTreeItem* item) const {
  const TOMAddr* address = item ? GetControlEntityAddr(item) : nullptr;
  if (!address) return false;
  if (const auto* attrAddr = dynamic_cast<const TOMAttrAddr*>(address)) {
    TOMAttr* attr = GetOMGlobal().GetAttrByAddr(*attrAddr);
    return attr && attr->Attr && !attr->Attr->IsWholeArray(attrAddr->Elem);
  }
  return dynamic_cast<const TOMTypeAddr*>(address) != nullptr;
}

void TOMSelectEntityDialog::FirstShow() {
  manager_->Refresh(nullptr);
  TKxCustomListDialog::FirstShow();
  SelectFirstWhenNone(*Tree());
  UpdateOk();
  SetActiveControl(Tree());
}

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
  tree->BeginUpdate();
  try {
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

void TKxTypeHierarchySelectDialog::SelectType(const TOMTypeAddr& address) {
  if (Tree()->Items().Count() == 0) manager_->Refresh(nullptr);
  manager_->SelectType(address);
  UpdateOk();
}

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
  Tree()->ExpandAll();
  TKxCustomListDialog::FirstShow();
  UpdateOk();
  SetActiveControl(Tree());
}

std::unique_ptr<TOMTypeAddr> TOMTypeAncestorSelectDialog::GetSelectedTypeAddr() const {
  const auto* address = dynamic_cast<const TOMTypeAddr*>(manager_->GetSelectedAddr());
  return address ? std::make_unique<TOMTypeAddr>(address->IDT) : nullptr;
}

void TOMTypeAncestorSelectDialog::UpdateOk() {
  if (TKxAction* ok = DialogAction(daOk)) ok->SetEnabled(Tree() && Tree()->GetSelectedItem() != nullptr);
}

}  // namespace kx
