// The successor choice: collecting descendants, answering without a question where the answer is
// certain, and the dialog that asks.
#include "dataparts/successor_dialog.h"

#include <algorithm>
#include <cmath>

#include "controls/kx_menu.h"
#include "controls/kx_tree.h"
#include "foundation/config.h"
#include "objmodel/om_entities.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "scenario/entity_addresses.h"
#include "scenario/tree_choice.h"
#include "values/kx_image.h"

namespace kx {

using namespace platform;

namespace {

// Walks the tree in pre-order, with `child` as the cursor that NextChild advances from null. A
// deleted class is skipped before the recursion, so its whole subtree is left out too. For a root
// with children B and C, where B has the child D, the result is B, D, C.
void CollectDescendantsInto(TOMType& type, std::vector<TOMType*>& out) {
  TOMType* child = nullptr;
  while (type.NextChild(child)) {
    if (!child || child->IsDeleted()) continue;
    out.push_back(child);
    CollectDescendantsInto(*child, out);
  }
}

// Compares addresses by their data, not by pointer, so a separately built copy of an address
// matches. A missing list excludes nothing, and null entries in it match nothing.
bool SuccessorAddrListed(const TTypeAddrList* list, const TOMTypeAddr& address) {
  if (!list) return false;
  return std::any_of(list->begin(), list->end(), [&](const std::unique_ptr<TOMTypeAddr>& entry) {
    return entry && entry->IsEqualData(address);
  });
}

}  // namespace

std::vector<TOMType*> CollectDescendants(TOMType& type) {
  std::vector<TOMType*> out;
  CollectDescendantsInto(type, out);
  return out;
}

// The count covers every descendant that is not excluded, intermediate classes as well as leaves,
// and does not look at `choice`. A chain root, A, B without exclusions therefore counts 2 and
// opens the dialog; with A excluded it counts 1 and B is returned at once.
std::unique_ptr<TOMTypeAddr> ChooseSuccessor(TObject* anchor, const TOMTypeAddr& cls, const TSuccessorChoice* choice,
                                             const TTypeAddrList* exclusions) {
  TOMType* type = GetOMGlobal().GetTypeByAddr(cls);
  if (!type) return nullptr;
  const std::vector<TOMType*> descendants = CollectDescendants(*type);
  if (descendants.empty()) return std::make_unique<TOMTypeAddr>(cls);
  int32_t remaining = 0;
  TOMType* last = nullptr;
  for (TOMType* descendant : descendants)
    if (!SuccessorAddrListed(exclusions, descendant->GetAddr())) {
      ++remaining;
      last = descendant;
    }
  if (remaining == 0) return std::make_unique<TOMTypeAddr>(cls);
  if (remaining == 1) return std::make_unique<TOMTypeAddr>(last->GetAddr());
  // The dialog has no owner, so the guard below frees it on every way out, a cancel or an
  // exception included. The result of GetSelected is built before the guard runs.
  auto* dialog = new TQuerySuccessorDialog(nullptr);
  struct TFree {
    TQuerySuccessorDialog* d;
    ~TFree() { d->Free(); }
  } freeAtEnd{dialog};
  dialog->SetParent(Application ? Application->MainForm() : nullptr);
  if (anchor) dialog->SetPlacementAnchor(anchor);
  // Must come before ShowModal, because FirstShow reads the root, the choice and the exclusions.
  // The last two are only borrowed and have to stay alive until the dialog is freed.
  dialog->Setup(cls, choice, exclusions);
  if (dialog->ShowModal() != mrOk) return nullptr;
  return dialog->GetSelected();
}

// ---- TQuerySuccessorDialog ----

TQuerySuccessorDialog::TQuerySuccessorDialog(TComponent* owner) : TKxCustomListDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText("");
  ToolBar()->SetVisible(false);
  SetButtons(dbOk | dbCancel);
  // One action serves the dialog button, the double click, Enter and the popup item, so disabling
  // it in UpdateChoose switches off all four together.
  TKxAction* choose = DialogAction(daOk);
  choose->SetCaption(kSuccessorChooseCaption);
  choose->SetShortCut(ShortCut(VK_RETURN, 0));
  TKxTree* tree = Tree();
  tree->SetFlatListLook();
  tree->DblClickAction = choose;
  tree->EnterAction = choose;
  tree->OnChange = [this](TObject*) { UpdateChoose(); };
  treePopup_ = new TKxPopupMenu(this);
  TKxMenuItem::CreateForAction(treePopup_, choose);
  tree->OnMouseUp = [this, tree](TObject*, TMouseButton button, TShiftState, int x, int y) {
    if (button != mbRight) return;
    // The mouse position arrives relative to the tree, whereas the popup is placed in screen
    // coordinates.
    const TPoint at = tree->ClientToScreen(TPoint{x, y});
    treePopup_->PopupComponent = tree;
    treePopup_->Popup(at.X, at.Y);
  };
  SetBounds(Left(), Top(), kSuccessorDialogWidth, kSuccessorDialogHeight);
  UpdateChoose();
}

// Both handlers capture `this`. The base class is destroyed after this body, so a tree event
// raised during that time must no longer reach the dialog.
TQuerySuccessorDialog::~TQuerySuccessorDialog() {
  if (Tree()) {
    Tree()->OnChange = nullptr;
    Tree()->OnMouseUp = nullptr;
  }
}

void TQuerySuccessorDialog::Setup(const TOMTypeAddr& root, const TSuccessorChoice* choice,
                                  const TTypeAddrList* exclusions) {
  root_ = std::make_unique<TOMTypeAddr>(root);
  choice_ = choice;
  exclusions_ = exclusions;
}

bool TQuerySuccessorDialog::Excluded(const TOMTypeAddr& address) const {
  return SuccessorAddrListed(exclusions_, address);
}

void TQuerySuccessorDialog::FillList() {
  TKxTree* tree = Tree();
  tree->BeginUpdate();
  struct TEndUpdate {
    TKxTree* t;
    ~TEndUpdate() { t->EndUpdate(); }
  } end{tree};
  tree->ClearSelection();
  tree->Items().Clear();
  std::vector<const TObject*> listed;
  std::vector<std::unique_ptr<TOMTypeAddr>> kept;
  // Exclusion is tested on each listed class alone: excluding an intermediate class does not hide
  // the leaves below it. In the other branch an address the model cannot resolve is left out of
  // the list.
  if (!choice_ || choice_->AllLeaves) {
    TOMType* root = root_ ? GetOMGlobal().GetTypeByAddr(*root_) : nullptr;
    if (root)
      for (TOMType* type : CollectDescendants(*root))
        if (!type->HasChildren() && !Excluded(type->GetAddr())) listed.push_back(type);
  } else {
    for (const auto& address : choice_->Classes)
      if (address && !Excluded(*address))
        if (TOMType* type = GetOMGlobal().GetTypeByAddr(*address)) listed.push_back(type);
  }
  for (const TObject* entity : listed) {
    auto* item = TKxTreeItem::CreateIn<TKxTreeItem>(tree);
    ShowEntityOnControl(item, entity, kShowIcon | kShowCaption | kShowBind);
  }
}

void TQuerySuccessorDialog::FirstShow() {
  if (TKxTextContainer* caption = GetCaption()) {
    std::string text;
    if (choice_) text = choice_->Caption;
    else if (root_) text = GetEntityCaption(root_.get());
    caption->SetText(text);
  }
  if (TKxImageContainer* icon = GetIcon(); icon && root_)
    if (std::unique_ptr<TKxImage> image = GetEntityIcon(root_.get())) {
      TImagePart& part = image->AddPart();
      part.SetAddress(TKxImageAddress{kEntityIconStore, "new"});
      part.Rect = {400, 400, 1000, 1000};
      icon->SetImage(std::move(image));
    }
  // The items must exist before the base call restores the stored selection, and UpdateChoose
  // follows to match the action to what was restored.
  FillList();
  TKxCustomListDialog::FirstShow();  // the stored settings, "ClassAddr" among them
  TKxTree* tree = Tree();
  UpdateChoose();
  // The list's own height, the rest of the dialog and 3 pixels; at most 80 % of the work area.
  const int32_t items = static_cast<int32_t>(tree->GetAllItems().size());
  // Everything in the dialog but the tree keeps its height. With a 200 pixel dialog, a 150 pixel
  // tree and 10 items of 20 pixels, `other` is 50 and `wanted` 253. On a 1000 pixel work area 50
  // such items would want 1053 and are held to 800.
  const int32_t other = Height() - tree->Height();
  const int32_t wanted = items * tree->ItemHeight() + other + 3;
  const int32_t limit = static_cast<int32_t>(std::lround(Screen().WorkAreaRect().Height() * 0.8));
  SetBounds(Left(), Top(), Width(), std::min(wanted, limit));
  SetActiveControl(tree);
}

void TQuerySuccessorDialog::UpdateChoose() {
  if (TKxAction* choose = DialogAction(daOk)) choose->SetEnabled(Tree() && Tree()->GetSelectedItem() != nullptr);
}

void TQuerySuccessorDialog::SaveState(TConfigStore& store) {
  TKxCustomListDialog::SaveState(store);
  SaveTreeChoice<TOMTypeAddr>(Tree(), store, kSuccessorClassKey);
}

// Reads the key that SaveState writes. The tree has to be filled by then, since only a listed
// class can be selected again.
void TQuerySuccessorDialog::LoadState(TConfigStore& store) {
  TKxCustomListDialog::LoadState(store);
  LoadTreeChoice<TOMTypeAddr>(Tree(), store, kSuccessorClassKey);
}

std::unique_ptr<TOMTypeAddr> TQuerySuccessorDialog::GetSelected() const {
  return SelectedTreeEntity<TOMTypeAddr>(Tree());
}

}  // namespace kx
