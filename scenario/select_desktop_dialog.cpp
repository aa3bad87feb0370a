/*
 * Gathers the desktop forms a user may open and offers them in a one-column dialog.
 * OwnDesktopForms does the filtering, FillList turns its result into tree items bound to form
 * addresses, and GetSelected reads the address back from the selected item. The list must be
 * filled before stored settings are applied, because the remembered choice can only be found among
 * existing items. Every selection change goes through UpdateOk, which keeps the OK action in step.
 */
#include "scenario/select_desktop_dialog.h"

#include <algorithm>

#include "controls/kx_tree.h"
#include "foundation/config.h"
#include "foundation/string_tools.h"
#include "foundation/utilities.h"
#include "objmodel/form_decl.h"
#include "objmodel/om_entities.h"
#include "objmodel/om_forms.h"
#include "scenario/entity_addresses.h"
#include "scenario/tree_choice.h"

namespace kx {

namespace {

// Whether the form's GUID is one of the allowed texts (compared as 32 hex digits, either case).
bool DesktopGUIDAllowed(const TOMForm& form, const std::vector<std::string>& allowed) {
  // The form's GUID is converted once, and entries must match it at full length, so a 36-character
  // text with hyphens is not accepted.
  const std::string hex = GUIDToHex(form.FormGUID);
  return std::any_of(allowed.begin(), allowed.end(),
                     [&](const std::string& entry) { return entry.size() == 32 && SameText(entry, hex); });
}

}  // namespace

std::vector<TOMForm*> OwnDesktopForms(const std::vector<std::string>* allowed) {
  std::vector<TOMForm*> forms;
  TOMType* superclass = GetOMGlobal().GetSuperclass();
  if (!superclass) return forms;
  TOMForm* form = nullptr;
  // NextForm moves the cursor on from the form passed in; the null start asks for the first one.
  while (superclass->NextForm(form)) {
    // Inherited forms have no declaration of their own.
    if (form->IsInherited() || form->Decl->Type != ftDesktop) continue;
    if (allowed && !DesktopGUIDAllowed(*form, *allowed)) continue;
    forms.push_back(form);
  }
  return forms;
}

TSelectDesktopDialog::TSelectDesktopDialog(platform::TComponent* owner) : TKxCustomListDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kSelectDesktopCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr(kSelectDesktopImage);
  SetWidth(kSelectDesktopWidth);
  TKxTree* tree = Tree();
  tree->SetFlatListLook();
  tree->DblClickAction = DialogAction(daOk);
  tree->EnterAction = DialogAction(daOk);
  tree->OnChange = [this](TObject*) { UpdateOk(); };
  UpdateOk();
}

TSelectDesktopDialog::~TSelectDesktopDialog() {
  // The handler captures this object, so it is detached before the base class takes the dialog
  // down.
  if (Tree()) Tree()->OnChange = nullptr;
}

void TSelectDesktopDialog::FillList() {
  TKxTree* tree = Tree();
  tree->BeginUpdate();
  // The guard's destructor ends the update even when building an item throws, so the tree is not
  // left locked.
  struct TEndUpdate {
    TKxTree* t;
    ~TEndUpdate() { t->EndUpdate(); }
  } end{tree};
  tree->ClearSelection();
  tree->Items().Clear();
  for (TOMForm* form : OwnDesktopForms(allowed_)) {
    auto* item = TKxTreeItem::CreateIn<TKxTreeItem>(tree);
    ShowEntityOnControl(item, form, kShowIcon | kShowCaption | kShowBind);
  }
}

void TSelectDesktopDialog::FirstShow() {
  FillList();
  TKxCustomListDialog::FirstShow();  // the stored settings, "Selected" among them
  TKxTree* tree = Tree();
  // The first item is only a fallback: a selection restored from the settings is kept, and an
  // empty list leaves OK disabled.
  if (!tree->GetSelectedItem() && tree->Items().Count() > 0) {
    TKxCustomTreeItem* first = tree->Items().GetItem(0);
    tree->SelectItem(first);
    tree->FocusItem(first);
  }
  UpdateOk();
  SetActiveControl(tree);
}

void TSelectDesktopDialog::UpdateOk() {
  if (TKxAction* ok = DialogAction(daOk)) ok->SetEnabled(Tree() && Tree()->GetSelectedItem() != nullptr);
}

void TSelectDesktopDialog::SaveState(TConfigStore& store) {
  TKxCustomListDialog::SaveState(store);
  SaveTreeChoice<TOMFormAddr>(Tree(), store, kSelectDesktopSelectedKey);
}

void TSelectDesktopDialog::LoadState(TConfigStore& store) {
  TKxCustomListDialog::LoadState(store);
  LoadTreeChoice<TOMFormAddr>(Tree(), store, kSelectDesktopSelectedKey);
}

std::unique_ptr<TOMFormAddr> TSelectDesktopDialog::GetSelected() const {
  return SelectedTreeEntity<TOMFormAddr>(Tree());
}

}  // namespace kx
