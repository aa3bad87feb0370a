/*
 * Shows and edits the data source and the hint of one entity on a property panel. LoadValues
 * gathers the selectable sources into a list the panel owns, lends that list to the combo and
 * selects the entity's source; ApplyChanges carries the selection and the hint text back. The
 * combo holds the list by bare pointer, so the panel must detach or replace it there before the
 * list goes away.
 */
#include "designdialogs/ds_entity_page.h"

#include "controls/form_builder.h"
#include "controls/kx_action.h"
#include "controls/button.h"
#include "controls/kx_edit.h"
#include "designdialogs/ds_dialogs.h"
#include "designdialogs/ds_links.h"
#include "platform/ui/form.h"
#include "scenario/data_source.h"

namespace kx {

TSEDSPropPanel::TSEDSPropPanel(platform::TComponent* owner) : TSEPropPanel(owner) {
  Caption = std::string(kSEDSPropCaption);
  ImageAddr = "view";
  show_ = TKxAction::CreateInCategory(this, "", kShowDSCaption, kShowDSCaption, "view",
                                      [this](TObject*) { ShowDataSource(); });
  TKxLayout* saved = CurrentLayout();
  NewLayout(this, lmColumn, 10, 6);
  combo_ = AddCaptionedControl<TDSSelectCombo>("Источник данных"_cp, ckLeft);
  combo_->SetRightButtonCount(2);
  if (TKxButton* button = combo_->AddButton(kSideRight, 1)) {
    button->SetAction(show_);
    // The side button shows the action's image alone: its caption cannot fit and stays the hint.
    button->Text().SetText("");
  }
  AddGroupBox("Подсказка"_cp, 8);
  hint_ = AddEdit("", ckAbove);
  PopLayout();
  SetCurrentLayout(saved);
}

// list_ is destroyed right after this body, so the combo has to drop its bare pointer first.
TSEDSPropPanel::~TSEDSPropPanel() { combo_->SetDSList(nullptr); }

void TSEDSPropPanel::LoadValues() {
  TScenarioEntity* entity = GetEntity();
  // The old list lives on until the combo has switched. Two lists alive at once cannot share an
  // address, so SetDSList never takes the new one for the list it already holds and skips the
  // refill.
  std::unique_ptr<TDSList> previous = std::move(list_);
  list_ = entity ? entity->CollectDataSources(false) : nullptr;
  combo_->SetDSList(list_.get());
  previous.reset();
  combo_->SelectDataSource(entity ? entity->GetDataSource() : nullptr);
  hint_->Text().SetText(entity ? entity->StoredUserHint() : std::string());
}

void TSEDSPropPanel::ApplyChanges() {
  TScenarioEntity* entity = GetEntity();
  if (!entity) return;
  // No selection clears the entity's data source.
  entity->SetDataSource(combo_->GetSelected());
  entity->SetUserHint(hint_->Text().Text());
}

void TSEDSPropPanel::ShowDataSource() {
  TCustomDataSource* source = combo_->GetSelected();
  if (!source) return;
  platform::TWinControl* parent = nullptr;
  // The walk goes on past the first form it meets, so the outermost TKxCustomForm above the panel
  // decides the parent.
  for (platform::TControl* c = this; c; c = c->Parent())
    if (auto* form = dynamic_cast<TKxCustomForm*>(c)) parent = form->Parent() ? form->Parent() : form;
  auto* dialog = new TDSPropsDialog(parent);
  try {
    dialog->SetParent(parent);
    dialog->Source = source;
    dialog->Show();
  } catch (...) {
    // Show does not wait, so on success the dialog lives on after this method; a failure on the
    // way has to free it here.
    dialog->Free();
    throw;
  }
}

}  // namespace kx
