/*
 * Builds a property dialog from the page classes an entity lists, and implements the page that
 * picks and configures a field's data part. SetEntity creates the pages and hands each the entity;
 * the data-part page then loads in the order class list, current class, part panel, actions.
 * Choosing another class replaces the part in the field at once and rebuilds what depended on the
 * old one, while the part panel's own settings wait for ApplyChanges. The selecting_ flag
 * separates selections made by code from those made by the user.
 */
#include "designdialogs/entity_prop_dialog.h"

#include <algorithm>

#include "controls/combo_box.h"
#include "controls/form_builder.h"
#include "controls/kx_action.h"
#include "controls/kx_menu.h"
#include "controls/kx_panel.h"
#include "controls/kx_tree.h"
#include "controls/message_box.h"
#include "controls/tab_control.h"
#include "controls/tree_search.h"
#include "dataparts/editable_data_field.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "scenario/data_part.h"
#include "scenario/form_plugin.h"

namespace kx {

// ---- TSEPropDialog ----

TSEPropDialog::TSEPropDialog(platform::TComponent* owner) : TKxTreePageDialog(owner) {
  KeepState = true;
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kSEPropDialogCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr("field_props");
  Header()->MaximizeButton()->SetVisible(true);
  // The page tree keeps its width; the pages take the rest.
  PageControl()->Tree()->SetLayoutWidth(170);
  PageControl()->Tree()->SetWidthSizing(kSizingFixed);
  SetBounds(0, 0, 640, 440);
}

void TSEPropDialog::Notification(platform::TComponent* component, platform::TOperation operation) {
  TKxTreePageDialog::Notification(component, operation);
  // The entity is not owned and can be destroyed while the dialog exists; the free notification
  // requested in SetEntity brings that here, so no dangling pointer is kept.
  if (operation == platform::opRemove && component == entity_) entity_ = nullptr;
}

void TSEPropDialog::SetEntity(TScenarioEntity* entity) {
  // Returning for the held entity also prevents its pages from being added a second time.
  if (entity == entity_) return;
  // The notification is withdrawn from the old entity before the pointer is replaced, since
  // afterwards there would be no way to reach it.
  if (entity_) entity_->RemoveFreeNotification(this);
  entity_ = entity;
  if (!entity_) return;
  entity_->FreeNotification(this);
  // The state is kept per entity class.
  SetName(Format(kSEPropDialogNameFmt, {entity_->ClassName()}));
  std::vector<const TClassInfo*> classes;
  entity_->GetPropPanelClasses(classes);
  TKxTreePageControl* pages = PageControl();
  for (const TClassInfo* cls : classes) {
    // This test is what makes the static_cast below valid: a class outside the TSEPropPanel family
    // is passed over before a page is created.
    if (!cls || !cls->InheritsFrom(TSEPropPanel::StaticClass())) continue;
    auto* page = static_cast<TSEPropPanel*>(pages->AddPanelPage(
        [cls](platform::TComponent* owner) -> TKxPropPanelCustom* { return cls->Create<TSEPropPanel>(owner); },
        nullptr, {}));
    page->SetEntity(entity_);
  }
}

std::vector<TSEPropPanel*> TSEPropDialog::Pages() const {
  std::vector<TSEPropPanel*> pages;
  // The page control keeps each page in its tree item's Data, so the pages are collected through
  // the tree. Items whose Data is something else are left out.
  for (TKxCustomTreeItem* item : PageControl()->Tree()->GetAllItems())
    if (auto* page = dynamic_cast<TSEPropPanel*>(item->Data)) pages.push_back(page);
  return pages;
}

void TSEPropDialog::ModalResultChanging(int32_t& newResult) {
  // Apply is dealt with here and does not reach the base method; other results, such as OK or
  // cancel, go on to it.
  if (newResult == mrApply) {
    // The pages keep what they show: the data-part page stays empty until the dialog opens again.
    DoApply(false);
    return;
  }
  TKxTreePageDialog::ModalResultChanging(newResult);
}

void TSEPropDialog::FirstShow() {
  TKxTreePageDialog::FirstShow();
  platform::TWinControl* parent = Parent();
  // Without a control to stand over, or without a parent, the placement made by the base class
  // remains.
  if (!placeOver_ || !parent) return;
  platform::TWinControl* host = placeOver_->Parent();
  // BoundsRect is relative to the control's parent, so it is converted through that parent to
  // screen coordinates and then into those of the dialog's parent. A control with no parent
  // already has screen bounds.
  const TRect over = host ? host->ClientToScreen(placeOver_->BoundsRect()) : placeOver_->BoundsRect();
  const TPoint origin = parent->ScreenToClient(TPoint{over.Left, over.Top});
  const TSize pref = GetPreferredSize();
  // The dialog may grow to its preferred size but does not shrink below its present one. Centring
  // example: over a control 1000 wide at x 100, a 640 wide dialog starts at 100 + (1000 - 640) / 2
  // = 280; over one 400 wide it would start at -20.
  const int32_t w = std::max(Width(), pref.cx), h = std::max(Height(), pref.cy);
  // The current-place mode keeps the point and only pulls the dialog inside its parent.
  SetBounds(origin.X + (over.Right - over.Left - w) / 2, origin.Y + (over.Bottom - over.Top - h) / 2, w, h);
  SetPlacement(kplCurrent);
}

// ---- TSEDataPartPropPanel ----

TSEDataPartPropPanel::TSEDataPartPropPanel(platform::TComponent* owner) : TSEPropPanel(owner) {
  Caption = std::string(kSEDataPartCaption);
  ImageAddr = std::string(kReceiverImage);
  toggle_ = TKxAction::CreateInCategory(this, "", kToggleActionCaption, kToggleActionCaption, "checkbox#1",
                                        [this](TObject*) { ToggleAction(); });
  TKxLayout* saved = CurrentLayout();
  NewLayout(this, lmColumn, 10, 6);
  combo_ = AddComboBox(kReceiverKindCaption, ckLeft, nullptr);
  combo_->OnChange = [this](TObject*) { ClassChosen(); };
  tabs_ = AddControl<TKxTabControl>();
  tabs_->SetHeightSizing(kSizingShare);
  TKxTab* propsTab = tabs_->AddTab("Свойства"_cp, "");
  propsPage_ = dynamic_cast<TKxPanel*>(propsTab->GetPage());
  // The builder needs a TKxPanel to lay controls on, so a tab with any other kind of page is
  // reported as an internal error at once.
  if (!propsPage_) RaiseAlgorithmError("вкладка без страницы"_cp);
  // Kept in a field because the part's panel is created later, and repeatedly, by
  // RebuildPropsPage, which has to make this layout current again.
  propsLayout_ = NewLayout(propsPage_, lmColumn, 0, 0);
  TKxTab* actionsTab = tabs_->AddTab("Действия"_cp, "");
  auto* actionsPage = dynamic_cast<TKxPanel*>(actionsTab->GetPage());
  if (!actionsPage) RaiseAlgorithmError("вкладка без страницы"_cp);
  NewLayout(actionsPage, lmColumn, 0, 0);
  actionTree_ = AddTree(false, "", ckAbove);
  actionTree_->AddColumn("Включено"_cp, "", 60);
  actionTree_->AddColumn("Действие"_cp, "", 400);
  actionTree_->SetHeaderVisible(true);
  actionTree_->DblClickAction = toggle_;
  actionTree_->OnChange = [this](TObject*) { UpdateActions(); };
  popup_ = new TKxPopupMenu(this);
  // The menu item and the tree's double click share one action, so enabling or disabling toggle_
  // in UpdateActions covers both.
  TKxMenuItem::CreateForAction(popup_, toggle_);
  PopupOnRightClick(actionTree_, popup_);
  SetCurrentLayout(saved);
  UpdateActions();
}

TSEDataPartPropPanel::~TSEDataPartPropPanel() {
  // The handlers capture this and are detached before the controls are destroyed, so no late
  // change event runs on a partly destroyed page.
  combo_->OnChange = nullptr;
  actionTree_->OnChange = nullptr;
}

TEditableDataFieldCustom* TSEDataPartPropPanel::Field() const {
  // Gives null for an entity of another type and for no entity; the methods here test for it and
  // then show an empty page or do nothing.
  return dynamic_cast<TEditableDataFieldCustom*>(GetEntity());
}

void TSEDataPartPropPanel::UpdateActions() { toggle_->SetEnabled(actionTree_->GetSelectedItem() != nullptr); }

void TSEDataPartPropPanel::FillClasses() {
  TClassList& classes = DataPartClasses();
  // Equal counts are taken to mean the list is current, which avoids creating a sample of every
  // class at each load.
  if (combo_->GetCount() == classes.GetCount()) return;
  selecting_ = true;
  // The destructor resets the flag even when creating a sample throws; a flag left set would make
  // ClassChosen ignore the user.
  struct TDone {
    bool& flag;
    ~TDone() { flag = false; }
  } done{selecting_};
  combo_->Clear();
  for (int32_t i = 0; i < classes.GetCount(); ++i) {
    // KindCaption is called on an object, so a short-lived part without an owner is made for each
    // class and destroyed at the end of the pass.
    std::unique_ptr<TCustomDataPart> sample(classes.GetItem(i).Create<TCustomDataPart>(nullptr));
    std::string caption;
    sample->KindCaption(caption);
    // The item stores the registry index, so lookups go by this number and do not depend on the
    // item's position in the combo.
    combo_->AddItem(caption, "", i);
  }
}

// Works in two steps: the part's class is found in the registry, then the combo item holding that
// index. If the class has index 2 and the item with data 2 stands at position 0, position 0 is
// selected. A missing field, part or class leaves -1, which means no selection.
void TSEDataPartPropPanel::SelectCurrentClass() {
  int32_t index = -1;
  if (TEditableDataFieldCustom* field = Field())
    if (TCustomDataPart* part = field->GetDataPart()) {
      TClassList& classes = DataPartClasses();
      for (int32_t i = 0; i < classes.GetCount() && index < 0; ++i)
        if (&classes.GetItem(i) == &part->ClassType()) index = i;
    }
  selecting_ = true;
  struct TDone {
    bool& flag;
    ~TDone() { flag = false; }
  } done{selecting_};
  int32_t position = -1;
  for (int32_t k = 0; k < combo_->GetCount() && index >= 0 && position < 0; ++k)
    if (combo_->GetItem(k)->IntData == index) position = k;
  combo_->SetItemIndex(position);
}

void TSEDataPartPropPanel::FreePartPanel() {
  if (!partPanel_) return;
  TDataPartPropPanel* panel = partPanel_;
  // The field is cleared before the panel is freed, so code reached during its destruction does
  // not find a pointer to it.
  partPanel_ = nullptr;
  panel->Free();
}

void TSEDataPartPropPanel::RebuildPropsPage() {
  // The old panel goes first, so that every early return below leaves the page empty rather than
  // showing settings of an earlier part.
  FreePartPanel();
  TEditableDataFieldCustom* field = Field();
  TCustomDataPart* part = field ? field->GetDataPart() : nullptr;
  // A part whose class left the registry shows no settings: the page stays empty.
  if (!part || !DataPartClasses().FindClassOrNil(part->ClassName())) return;
  const TClassInfo* panelClass = part->PropPanelClass();
  if (!panelClass || !panelClass->InheritsFrom(TDataPartPropPanel::StaticClass())) return;
  TKxLayout* saved = CurrentLayout();
  SetCurrentLayout(propsLayout_);
  // Restores the caller's layout even if creating the panel or giving it the part throws.
  struct TRestore {
    TKxLayout* layout;
    ~TRestore() { SetCurrentLayout(layout); }
  } restore{saved};
  auto* panel = static_cast<TDataPartPropPanel*>(AddControlWith(
      [panelClass](platform::TWinControl* container) -> TKxCustomPanel* {
        return panelClass->Create<TDataPartPropPanel>(container);
      }));
  // Recorded before SetDataPart is called, so that a panel whose loading fails can still be found
  // and freed by FreePartPanel.
  partPanel_ = panel;
  panel->SetDataPart(part);
}

void TSEDataPartPropPanel::ShowActionItem(TKxCustomTreeItem& shown) {
  auto* action = dynamic_cast<TKxCustomAction*>(shown.Data);
  auto* itemPtr = dynamic_cast<TKxTreeItem*>(&shown);
  if (!action || !itemPtr) return;
  TKxTreeItem& item = *itemPtr;
  const auto* dpAction = dynamic_cast<TDPAction*>(action);
  // An action that is not a TDPAction has no Selected state and is shown unchecked; ToggleAction
  // ignores such rows.
  item.GetItemValue(0).Image(0).SetImageAddr(dpAction && dpAction->Selected ? "checkbox#1" : "checkbox#0");
  item.GetItemValue(1).Text().SetText(action->Caption());
  item.GetItemValue(1).Image(0).SetImageAddr(action->ImageName());
}

void TSEDataPartPropPanel::FillActions() {
  actionTree_->BeginUpdate();
  actionTree_->ClearSelection();
  actionTree_->Items().Clear();
  TEditableDataFieldCustom* field = Field();
  if (TCustomDataPart* part = field ? field->GetDataPart() : nullptr) {
    TKxActionList& actions = part->Actions();
    for (int i = 0; i < actions.GetCount(); ++i) {
      auto* item = TKxTreeItem::CreateIn<TKxTreeItem>(actionTree_);
      // The row points to an action belonging to the data part and does not own it, which is why
      // the list is filled anew whenever the part is replaced.
      item->Data = actions.GetAction(i);
      ShowActionItem(*item);
    }
  }
  actionTree_->EndUpdate();
  UpdateActions();
}

void TSEDataPartPropPanel::LoadValues() {
  UpdateActions();
  // The combo must be filled before the current class is selected, because the selection searches
  // its items.
  FillClasses();
  SelectCurrentClass();
  RebuildPropsPage();
  FillActions();
}

void TSEDataPartPropPanel::ApplyChanges() {
  TSEPropPanel::ApplyChanges();
  if (!partPanel_) return;
  // If applying throws, the line that frees the panel is not reached, so the user's settings
  // remain on the page.
  partPanel_->ApplyAction()->Execute();
  FreePartPanel();
}

void TSEDataPartPropPanel::ClassChosen() {
  if (selecting_) return;
  TEditableDataFieldCustom* field = Field();
  const int32_t position = combo_->GetItemIndex();
  TClassList& classes = DataPartClasses();
  // With nothing selected the position is -1, and so is the index, which the range check below
  // turns away.
  const intptr_t index = position >= 0 ? combo_->GetItem(position)->IntData : -1;
  if (!field || index < 0 || index >= classes.GetCount()) return;
  const TClassInfo& chosen = classes.GetItem(static_cast<int32_t>(index));
  TCustomDataPart* current = field->GetDataPart();
  // Picking the class already in use neither asks nor replaces the part, so its settings are kept.
  if (current && &current->ClassType() == &chosen) return;
  if (AskFormQuestion(kReceiverChangeCaption, kReceiverChangeQuestion, dbYes | dbNo, combo_) != mrYes) {
    // The combo already shows the refused class and is set back to the one the field really has.
    SelectCurrentClass();
    return;
  }
  // The panel was given the old part, so it is freed before SetDataPart replaces that part.
  FreePartPanel();
  std::unique_ptr<TCustomDataPart> fresh(chosen.Create<TCustomDataPart>(nullptr));
  field->SetDataPart(std::move(fresh));
  RebuildPropsPage();
  FillActions();
}

void TSEDataPartPropPanel::ToggleAction() {
  TKxCustomTreeItem* item = actionTree_->GetSelectedItem();
  auto* action = item ? dynamic_cast<TDPAction*>(item->Data) : nullptr;
  if (!action) return;
  action->Selected = !action->Selected;
  ShowActionItem(*item);
}

}  // namespace kx
