/*
 * Evaluates a typed expression in a non-modal dialog and delivers the result to the text field
 * that had the focus beforehand. The plugin finds that field and hands it to the dialog; Apply
 * puts the result on the clipboard and hands the field back as the pending target. The dialog's
 * removal notification then posts the paste, so it runs after the dialog is gone. Dialog and
 * plugin each hold the field as a raw pointer, which free notifications reset to null if the field
 * is destroyed at any stage in between.
 */
#include "plugins/calculator.h"

#include "controls/form_builder.h"
#include "controls/kx_action.h"
#include "controls/kx_edit.h"
#include "controls/kx_form.h"
#include "foundation/format.h"
#include "platform/ui/application.h"
#include "platform/ui/messages.h"
#include "plugins/app_options_plugin.h"
#include "scenario/app_signals.h"
#include "scenario/client_session.h"
#include "scenario/dialog_parent.h"
#include "scenario/main_form.h"

namespace kx {

std::string CalcResultText(double value, char decimalSeparator) {
  // Format writes the system's "," as the decimal separator.
  std::string text = Format("%g", {value});
  // With '.' as the separator, 2.5 is formatted as "2,5" and becomes "2.5" here; with ',' the text
  // is already right.
  if (decimalSeparator != ',')
    for (char& c : text)
      if (c == ',') c = decimalSeparator;
  return text;
}

TKxEdit* FocusedTextField() {
  if (!platform::Application) return nullptr;
  // The walk starts at the focused control itself, so focus on a child inside an edit still finds
  // that edit. With no focus the loop is skipped and the answer is null.
  for (platform::TControl* c = platform::Application->FocusedControl(); c; c = c->Parent())
    if (auto* edit = dynamic_cast<TKxEdit*>(c)) return edit;
  return nullptr;
}

// ---- the dialog

TKxCalcDialog::TKxCalcDialog(platform::TComponent* owner)
    : TKxPropDialog(owner), formula_(std::make_unique<TFloatFormula>()) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kCalcCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr(kCalcImage);

  // The layout current on entry is put back after the rows are added, so the column layout does
  // not stay current for later code.
  TKxLayout* saved = CurrentLayout();
  NewLayout(ClientPanel(), lmColumn, 10, -1);
  expression_ = AddEdit(kCalcExpressionCaption, ckLeft);
  // result_ is still null at this point, and ExpressionChanged dereferences it, so the expression
  // must not change until the next statement has run.
  expression_->OnChange = [this](TObject*) { ExpressionChanged(); };
  result_ = AddCaptionedControl<TKxImagePanel>(kCalcResultCaption, ckLeft);
  result_->SetTransparent(true);
  TKxImagePanel* operationsTitle =
      AddLabel(kCalcOperationsCaption, "res>help", tsVertAlignCenter | tsHorizAlignLeft);
  // Sets a minimum height: 18 would become 24, while 30 stays 30.
  operationsTitle->SetHeight(std::max(operationsTitle->Height(), 24));
  TKxImagePanel* operations = AddLabel(kCalcOperations, "", tsVertAlignCenter | tsHorizAlignLeft);
  auto bold = std::make_unique<platform::TFont>();
  bold->SetStyle(platform::fsBold);
  operations->Text().SetOwnedFont(std::move(bold));
  SetCurrentLayout(saved);

  SetButtons(dbOk);
  if (TKxAction* ok = DialogAction(daOk)) {
    ok->SetCaption(kCalcPasteCaption);
    ok->SetImageName(kCalcPasteImage);
  }
  SetPlacement(kplParentCenter);
  AdjustHeight();
  AssignActiveControl(expression_);
}

TKxCalcDialog::~TKxCalcDialog() {
  // Withdraws the free notification, so the field does not keep a reference to a destroyed dialog.
  SetPasteTarget(nullptr);
  // The edit outlives this part of the dialog (the form frees its controls later) and may still change.
  expression_->OnChange = nullptr;
}

const std::string& TKxCalcDialog::ResultText() const { return result_->Text().Text(); }

void TKxCalcDialog::ExpressionChanged() {
  double value = 0;
  const bool ok = formula_->Calculate(expression_->Text().Text(), value);
  // The formula's own separator is used for display, so the result follows the same setting as the
  // evaluator.
  result_->Text().SetText(ok ? CalcResultText(value, formula_->DecimalSeparator) : std::string());
}

void TKxCalcDialog::Apply() {
  TKxPropDialog::Apply();
  platform::Clipboard().SetAsText(ResultText());
  // The target is null here if the field was freed while the dialog was open; the callback still
  // runs.
  if (OnPasted) OnPasted(pasteTarget_);
}

void TKxCalcDialog::SetPasteTarget(TKxEdit* edit) {
  if (edit == pasteTarget_) return;
  // The old field is unsubscribed before the pointer is overwritten, since afterwards it could no
  // longer be reached.
  if (pasteTarget_) pasteTarget_->platform::TComponent::RemoveFreeNotification(this);
  pasteTarget_ = edit;
  if (pasteTarget_) pasteTarget_->FreeNotification(this);
}

void TKxCalcDialog::Notification(platform::TComponent* component, platform::TOperation operation) {
  TKxPropDialog::Notification(component, operation);
  if (operation == platform::opRemove && component == pasteTarget_) pasteTarget_ = nullptr;
}

// ---- the plugin

TCalcPlugin::TCalcPlugin(platform::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = std::string(kCalcCaption);
  Description = std::string(kCalcCaption);
  Group = std::string(kPluginsSystemCategory);
  ImageName = std::string(kCalcImage);
  action_ = TKxAction::CreateNamedWithShortCut(this, kCalcCaption, kCalcActionName, kCalcImage,
                                               platform::ShortCut('C', ssCtrl | ssAlt),
                                               [this](TObject*) { OpenCalculator(); });
  action_->SetHint(std::string(kCalcCaption));
  action_->SetCategory(std::string(kPluginsSystemCategory));
}

TCalcPlugin::~TCalcPlugin() { SetPending(nullptr); }

void TCalcPlugin::AfterConstruction() {
  TCoreClientPlugin::AfterConstruction();
  if (TClientApplication* app = GetClientApplication(); app && app->GetDesktop()) app->AddActions({action_});
}

void TCalcPlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  TClientApplication* app = GetClientApplication();
  if (auto* session = app ? dynamic_cast<TClientSession*>(app->GetClientSession()) : nullptr)
    session->ToolbarEmulator().AddButton(action_);
}

TKxCalcDialog* TCalcPlugin::OpenCalculator() {
  // Must be read before the dialog is shown, because showing it can move the focus away from the
  // field.
  TKxEdit* target = FocusedTextField();
  auto* dialog = new TKxCalcDialog(this);
  dialog->SetPasteTarget(target);
  // The paste waits for the dialog's end (Notification): while the dialog lives, the focus it holds
  // would be taken back from the field when it goes, and the field's form would not take it again.
  dialog->OnPasted = [this, dialog](TKxEdit* edit) {
    SetPending(edit);
    appliedDialog_ = dialog;
  };
  PlaceActionDialog(dialog, GetClientApplication(), *action_);
  dialog->Show();
  return dialog;
}

void TCalcPlugin::PastePending() {
  TKxEdit* target = pending_;
  // Cleared before the focus and paste calls, so code they trigger that re-enters this method
  // finds nothing pending and cannot paste twice.
  SetPending(nullptr);
  if (!target) return;
  // A field that cannot take the focus still receives the paste.
  if (target->CanFocus()) target->SetFocus();
  target->PasteText();
}

void TCalcPlugin::SetPending(TKxEdit* edit) {
  if (edit == pending_) return;
  if (pending_) pending_->platform::TComponent::RemoveFreeNotification(this);
  pending_ = edit;
  if (pending_) pending_->FreeNotification(this);
}

void TCalcPlugin::Notification(platform::TComponent* component, platform::TOperation operation) {
  TCoreClientPlugin::Notification(component, operation);
  if (operation != platform::opRemove) return;
  if (component == pending_) pending_ = nullptr;
  // A dialog closed without Apply does not match, so nothing is pasted. The pointer serves purely
  // for comparison, as the dialog is already being destroyed.
  if (component == appliedDialog_) {
    appliedDialog_ = nullptr;
    if (TClientApplication* app = GetClientApplication())
      app->PostCall(DeferredMethod<&TCalcPlugin::PastePending>(this));
    else
      PastePending();
  }
}

}  // namespace kx
