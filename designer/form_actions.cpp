/*
 * Offers properties, export and import for the form that holds the primary selected entity, and
 * the property page of forms. The plugin creates the actions once and adds them to the session
 * when it starts; each handler finds the form again when it runs and stops unless its address is
 * valid. TFormPropPanel moves settings from the form to its controls in LoadValues and back in
 * ApplyChanges. The mapper decides by action name what the current selection allows.
 */
#include "designer/form_actions.h"

#include <algorithm>
#include <cmath>

#include "controls/check_box.h"
#include "controls/file_open_dialog.h"
#include "controls/image_panel.h"
#include "controls/notices.h"
#include "controls/spin_edit.h"
#include "designdialogs/class_forms.h"
#include "designer/data_forms.h"
#include "foundation/errors.h"
#include "foundation/sys_log.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_entities.h"
#include "objmodel/om_forms.h"
#include "scenario/client_session.h"
#include "scenario/main_form.h"
#include "scenario/form_files.h"
#include "scenario/sc_common.h"
#include "scenario/std_scenario_actions.h"

namespace kx {

// Null is accepted and returned, so callers can pass the primary selection without testing it.
TDesignCustomForm* DesignFormOf(const TScenarioEntity* entity) {
  return entity ? dynamic_cast<TDesignCustomForm*>(entity->FindParentOfClass(TDesignCustomForm::StaticClass()))
                : nullptr;
}

// ---- the form plugin's design actions ----

namespace {

// Entity kinds 2, 3 and 4.
constexpr uint8_t kFormActionKinds = (1 << 2) | (1 << 3) | (1 << 4);

// Frees the dialog when the scope ends.
template <class D>
struct TDialogScope {
  D* Dialog;
  // Freeing in a destructor also covers a dialog that raises while it is being set up or executed.
  ~TDialogScope() { Dialog->Free(); }
};

}  // namespace

// The kinds form a bit set, one bit for each kind: 4 + 8 + 16 = 28, which leaves kind 1 out.
TDesignFormPlugin::TDesignFormPlugin(platform::TComponent* owner) : TCustomFormPlugin(owner) {
  formProp_ = TDesignAction::CreateNamed(this, kFormActionKinds, kFormPropActionName, kFormPropCaption, "",
                                         kFormPropImage, [this](TObject*) { ShowFormProps(); }, 0);
  formExport_ = TDesignAction::CreateNamed(this, kFormActionKinds, kFormExportActionName, kFormExportActionCaption, "",
                                           kFormExportImage, [this](TObject*) { ExportSelectedForm(); }, 0);
  formImport_ = TDesignAction::CreateNamed(this, kFormActionKinds, kFormImportActionName, kFormImportActionCaption, "",
                                           kFormImportImage, [this](TObject*) { ImportSelectedForm(); }, 0);
}

void TDesignFormPlugin::SessionStarted() {
  TCustomFormPlugin::SessionStarted();
  // The actions exist from the constructor on but join here, because only now can there be a
  // session to take them.
  if (TClientSession* session = GetSession()) session->AddActions({formProp_, formExport_, formImport_});
}

TDesignCustomForm* TDesignFormPlugin::SelectedForm() const {
  TClientSession* session = GetSession();
  return session ? DesignFormOf(session->Selection().GetPrimary()) : nullptr;
}

void TDesignFormPlugin::ShowFormProps() {
  TDesignCustomForm* form = SelectedForm();
  const TOMFormAddr* address = form ? form->GetFormAddr() : nullptr;
  // A missing session, selection, form or address all arrive here as a null address, so one test
  // covers them.
  if (!address || !address->IsValid()) return;
  // The dialog is created without an owner, so the scope object below is what frees it.
  auto* dialog = new TOMFormPropsDialog(nullptr);
  TDialogScope<TOMFormPropsDialog> scope{dialog};
  if (TClientApplication* app = GetClientApplication()) dialog->SetParent(app->GetDesktop());
  dialog->SetPlacementAnchor(formProp_);
  // The dialog takes ownership of a fresh address; the one in the form stays the form's own.
  dialog->SetFormAddr(std::make_unique<TOMFormAddr>(address->IDT, address->UIDF));
  dialog->Execute();
}

void TDesignFormPlugin::ExportSelectedForm() {
  TDesignCustomForm* form = SelectedForm();
  const TOMFormAddr* address = form ? form->GetFormAddr() : nullptr;
  // ConfirmSave comes last in the condition, so it is called only for a form that can be exported.
  // A refusal ends the export before the dialog appears.
  if (!address || !address->IsValid() || !form->ConfirmSave()) return;
  // The dialog receives only the address, not the open form, so the current tree has to be in the
  // resource before the export starts.
  form->SaveResource();
  auto* dialog = new TFormExportDialog(nullptr);
  TDialogScope<TFormExportDialog> scope{dialog};
  if (TClientApplication* app = GetClientApplication()) dialog->SetParent(app->GetDesktop());
  dialog->SetPlacementAnchor(formExport_);
  dialog->SetFormAddr(std::make_unique<TOMFormAddr>(address->IDT, address->UIDF));
  dialog->Execute();
}

void TDesignFormPlugin::ImportSelectedForm() {
  TDesignCustomForm* form = SelectedForm();
  TClientSession* session = GetSession();
  const TOMFormAddr* current = form ? form->GetFormAddr() : nullptr;
  if (!session || !current || !current->IsValid()) return;
  // Copied by value because current points to data of the form, which is given up below while the
  // address is still needed for reloading.
  const TOMFormAddr address(current->IDT, current->UIDF);
  TFileDialogOptions options;
  options.Title = std::string(kFormImportTitle);
  options.Filter = std::string(kFormImportFilter);
  options.FileMustExist = true;
  std::string path;
  // Cancelling the file dialog leaves the form and its resource untouched.
  if (!ExecuteFileDialog(options, path)) return;
  try {
    // A damaged file raises here, before anything of the open form changes.
    ImportForm(TOMTypeAddr(address.IDT), path, &address);
  } catch (const EAbort&) {
    return;  // the user declined to replace the form with one of another type or kind
  }
  // The open form goes without writing its old tree over the imported resource.
  form->DeclineSave();
  // The desktop is reopened through the session's own call. Any other form is handed over for
  // release and loaded anew from its address, so that the imported tree replaces the one on
  // screen.
  if (session->DesktopEntity() == form) {
    session->OpenDesktop();
  } else {
    if (TClientApplication* app = GetClientApplication()) app->ReleaseLater(form);
    TFormLoadParams request;
    request.SetValue(std::make_unique<TOMFormAddr>(address.IDT, address.UIDF));
    session->LoadForm(request);
  }
  // Reached only when import and reopening raised nothing; a declined replacement has already
  // returned.
  ShowInfoNotice(kFormImportedNotice, kFormImportActionCaption);
}

// ---- the page of the forms ----
// Defined here, beside the page, so that the form units need not know it.

void TDesignForm::GetPropPanelClasses(std::vector<const TClassInfo*>& list) const {
  // The inherited pages are collected first, so the form page follows them in the list.
  TDesignCustomForm::GetPropPanelClasses(list);
  list.push_back(&TFormPropPanel::StaticClass());
}

void TDesignDesktop::GetPropPanelClasses(std::vector<const TClassInfo*>& list) const {
  TDesignCustomForm::GetPropPanelClasses(list);
  // The desktop shares the page with ordinary forms, so TFormPropPanel has to cope with an entity
  // that has no resize setting.
  list.push_back(&TFormPropPanel::StaticClass());
}

// ---- TFormPropPanel ----

TFormPropPanel::TFormPropPanel(platform::TComponent* owner) : TSEPropPanel(owner) {
  Caption = std::string(kFormPropCaption);
  resize_ = new TKxCheckBox(this);
  resize_->SetParent(this);
  resize_->Text().SetText(kFormCanResizeCaption);
  resize_->SetBounds(0, 0, 320, 20);
  auto* label = new TKxImagePanel(this);
  label->SetParent(this);
  label->SetOptions(label->Options() | kpoNoFrame);
  label->Text().SetText(kFormIntervalCaption);
  label->SetBounds(0, 24, 320, 20);
  interval_ = new TKxSpinEdit(this);
  interval_->SetParent(this);
  interval_->MinValue = 0;
  // The upper bound is the largest int32_t, the type ApplyChanges converts the value to.
  interval_->MaxValue = 2147483647.0;
  interval_->Increment = 1;
  interval_->SetBounds(0, 46, 120, 22);
}

void TFormPropPanel::LoadValues() {
  auto* form = dynamic_cast<TDesignCustomForm*>(GetEntity());
  if (!form) return;
  // Set silently, so that filling the page does not pass for an edit by the user.
  interval_->SetValueSilently(form->AutoUpdateInterval());
  auto* dataForm = dynamic_cast<TDesignForm*>(form);
  // Only a TDesignForm has the resize setting; for the desktop the box is hidden and its state not
  // loaded.
  resize_->SetVisible(dataForm != nullptr);
  if (dataForm) resize_->SetChecked(dataForm->GetCanResize());
}

void TFormPropPanel::ApplyChanges() {
  auto* form = dynamic_cast<TDesignCustomForm*>(GetEntity());
  if (!form) return;
  // The spin edit keeps its value inside 0..2147483647; the clamp guards the conversion all the same.
  const double value = std::trunc(std::clamp(interval_->Value(), 0.0, 2147483647.0));
  // The fraction is dropped, not rounded: 90.7 is stored as 90.
  form->SetAutoUpdateInterval(static_cast<int32_t>(value));
  // The cast is repeated here so that the hidden box is never applied to a desktop.
  if (auto* dataForm = dynamic_cast<TDesignForm*>(form)) dataForm->SetCanResize(resize_->Checked());
}

// ---- TDesignFormActionMapper ----

void TDesignFormActionMapper::MapActions() {
  TCustomActionMapper::MapActions();
  IEntitySession* session = GetSession();
  if (!session) return;
  auto* clientSession = dynamic_cast<TClientSession*>(session);
  // While the desktop switch is on, none of the actions below is allowed. A session of another
  // class skips this test and goes on.
  if (clientSession && clientSession->DesignDesktopSwitch()) return;
  TScenarioSelection& selection = session->Selection();
  TScenarioEntity* primary = selection.GetPrimary();
  if (!primary) return;
  AllowAction(kVisualPropsActionName);
  bool formSelected = dynamic_cast<TDesignCustomForm*>(primary) != nullptr;
  // One form anywhere in the selection withholds Delete for the whole selection. With a label as
  // primary and a form selected beside it, the visual properties stay allowed but Delete does not.
  for (int32_t i = 0; i < selection.GetCount(); ++i)
    if (dynamic_cast<TDesignCustomForm*>(selection.GetItem(i))) formSelected = true;
  if (!formSelected) AllowAction(kDeleteActionName);
  // This is the lookup SelectedForm uses, so the three actions are allowed only where their
  // handlers will find a form. Other selected entities play no part.
  if (DesignFormOf(primary)) {
    AllowAction(kFormPropActionName);
    AllowAction(kFormExportActionName);
    AllowAction(kFormImportActionName);
  }
}

}  // namespace kx
