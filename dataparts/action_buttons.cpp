/*
 * Implements buttons that live on a form as entities, together with the property pages that edit
 * them. Property changes reach the screen control through DPPropChanged, and a click comes back
 * through ButtonClicked to Click, which in run mode puts notifications around Execute. The
 * modal-form button's Execute hands its current settings to a caller object, which is then run.
 * The control exists only between CreateControl and DestroyControl, so methods that touch it check
 * for null first. The pages copy settings from the entity in LoadValues and write them back in
 * ApplyChanges.
 */
#include "dataparts/action_buttons.h"

#include <utility>

#include "controls/button.h"
#include "controls/check_box.h"
#include "controls/containers.h"
#include "controls/custom_panel.h"
#include "dataparts/modal_form_caller.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/sys_log.h"
#include "objmodel/signals.h"
#include "scenario/cl_data_source.h"
#include "scenario/data_source.h"
#include "scenario/design_dialogs.h"
#include "scenario/dp_prop_list.h"
#include "scenario/entity_session.h"
#include "scenario/form_plugin.h"
#include "values/component_saver.h"

namespace kx {
namespace {

constexpr std::string_view kActionButtonChannel = "DP_ActionButton";
constexpr uint32_t kActionButtonOptions = kpoDesignSelect | kpoDesignAware | kpoFullRepaintOnResize;

}  // namespace

// ---- TDActionButton ----

TDActionButton::TDActionButton(platform::TComponent* owner) : TDPListEntity(owner) {
  std::vector<std::unique_ptr<TDPProp>> props;
  props.push_back(TDPProp::Caption());
  props.push_back(TDPProp::Visibility());
  props.push_back(TDPProp::Unlocked());
  // The plain pointers are taken before ownership moves to the property list. Moving the vector
  // leaves the objects where they are, so the pointers stay valid and DPPropChanged can tell
  // properties apart by address.
  captionProp_ = props[0].get();
  visibilityProp_ = props[1].get();
  unlockedProp_ = props[2].get();
  GetPropList()->AddProps(std::move(props));
}

TDActionButton::~TDActionButton() = default;

// A button without a session counts as being in design mode.
bool TDActionButton::InRunModeNow() const {
  IEntitySession* session = GetSession();
  return session && session->IsRunMode();
}

bool TDActionButton::CanExecute() { return unlocked_; }

// The anchor is set just before each notified click, since the control may have been destroyed and
// created again since the last one.
void TDActionButton::BindNotifier() { notifier_.Anchor = button_; }

void TDActionButton::CreateControl() {
  TDPListEntity::CreateControl();
  button_ = new TKxButton(this);
  // Starts hidden; the visibility property or UpdateHint in design mode shows it.
  button_->SetVisible(false);
  button_->SetOptions(button_->Options() | kActionButtonOptions);
  // The default size is only for a button created outside loading; during loading the bounds are
  // left alone here.
  if (!IsLoading()) button_->SetBounds(0, 0, kActionButtonWidth, kActionButtonHeight);
  if (platform::TWinControl* parent = GetParentClientPanel()) button_->SetParent(parent);
  button_->ClickSignal().Connect(SignalMethod<&TDActionButton::ButtonClicked>(this));
  SetControl(button_);
}

void TDActionButton::DestroyControl() {
  TDPListEntity::DestroyControl();
  // The member is cleared before the control is freed, so anything called back meanwhile finds no
  // button. The signal is disconnected first, and the notifier's anchor is reset so that it does
  // not point at a freed control.
  if (TKxButton* button = std::exchange(button_, nullptr)) {
    button->ClickSignal().DisconnectObject(this);
    button->Free();
  }
  notifier_.Anchor = nullptr;
}

// UserHintChanged leaves the control alone while loading, so the loaded hint is put on the button
// here.
void TDActionButton::AfterLoad() {
  TDPListEntity::AfterLoad();
  UserHintChanged();
}

void TDActionButton::UserHintChanged() {
  TDPListEntity::UserHintChanged();
  if (IsLoading() || !button_) return;
  const std::string hint = GetUserHint();
  button_->SetHint(hint);
  button_->SetShowHint(!hint.empty());
}

void TDActionButton::UpdateEnabled() {
  if (button_) button_->SetEnabled(CanExecute());
}

void TDActionButton::DPPropChanged(TDPProp& property) {
  if (!button_) return;
  if (&property == captionProp_) {
    button_->Text().SetText(property.GetText());
  } else if (&property == visibilityProp_) {
    button_->SetVisible(property.GetBool());
  } else if (&property == unlockedProp_) {
    unlocked_ = property.GetBool();
    // Goes through CanExecute instead of setting the control directly, so enabling is decided in
    // one place.
    UpdateEnabled();
  }
}

// In design mode the button is shown and enabled whatever its properties say, so that it can be
// worked with, and a caption driven by a property gives way to the remembered one. In run mode the
// text on the button at this moment is remembered, so the call has to come before the property
// replaces it.
void TDActionButton::UpdateHint() {
  TDPListEntity::UpdateHint();
  if (!button_) return;
  if (!InRunModeNow()) {
    if (captionProp_->IsAssigned()) button_->Text().SetText(designCaption_);
    button_->SetVisible(true);
    button_->SetEnabled(true);
  } else if (captionProp_->IsAssigned()) {
    designCaption_ = button_->Text().Text();
  }
}

std::string TDActionButton::GetHintText() const {
  return Format(kActionButtonHintFmt, {TDPListEntity::GetHintText(), button_ ? button_->Text().Text() : std::string()});
}

// The caller owns the returned copy; null means that the button has no image.
std::unique_ptr<TKxImage> TDActionButton::GetImage() const {
  if (!button_ || !button_->Image().Image()) return nullptr;
  return button_->Image().Image()->Clone();
}

void TDActionButton::GetPropPanelClasses(std::vector<const TClassInfo*>& list) const {
  TDPListEntity::GetPropPanelClasses(list);
  // The designer's data-source page comes first once the design-dialog library installs it: there a
  // placed button is tied to the data source it acts on.
  if (const TClassInfo* page = SEDSPropPanelClass()) list.insert(list.begin(), page);
  list.push_back(&TABNotifyPropPanel::StaticClass());
}

// Logs the problem and flags the owner form, then lets loading continue. When the owner is not a
// TCustomFormEntity, the log entry is the only trace.
void TDActionButton::MarkLoadError(std::string_view what) {
  TSysLog::WriteTo(kActionButtonChannel, what);
  if (auto* form = dynamic_cast<TCustomFormEntity*>(FindOwnerForm())) form->SetLoadErrors(true);
}

void TDActionButton::LoadFromMaker(TObjMaker& record) {
  TDPListEntity::LoadFromMaker(record);
  // A record without this value leaves the notifier as it was. SaveToMaker writes nothing for an
  // empty notifier, so that is an ordinary case.
  if (const TCell* cell = TComponentSaver::FindValue(record, kKeyValueChangeNotifier)) {
    try {
      notifier_.LoadFromRecord(cell);
    } catch (const EKxException& e) {
      MarkLoadError(e.what());  // the messages keep their defaults
    }
  }
}

void TDActionButton::SaveToMaker(TObjMaker& record) {
  TDPListEntity::SaveToMaker(record);
  if (!notifier_.IsEmpty()) TComponentSaver::StoreValue(record, kKeyValueChangeNotifier, notifier_.SaveToRecord());
}

// The signal passes an untyped pointer, which has to be a TKxClickRecord; a null one is ignored.
void TDActionButton::ButtonClicked(platform::TComponent*, void* parameter) {
  if (const auto* click = static_cast<const TKxClickRecord*>(parameter)) Click(*click);
}

// The mode is read once, so the notifications before and after stay paired even if Execute changes
// it. A refusal from NotifyBefore stops both Execute and NotifyAfter. Notifications go out for any
// mouse button, but only the left one executes. In run mode this entity must outlive Execute,
// because the notifier is used afterwards.
void TDActionButton::Click(const TKxClickRecord& click) {
  const bool runMode = InRunModeNow();
  if (runMode) {
    BindNotifier();
    if (!notifier_.NotifyBefore()) return;
  }
  if (click.Button == platform::mbLeft) Execute();
  if (runMode) notifier_.NotifyAfter();
}

// ---- TDModalFormButton ----

void TDModalFormButton::DefineProperties(TPropertyBuilder<TDModalFormButton>& p) {
  p.Boolean("Modal", &TDModalFormButton::GetModal, &TDModalFormButton::SetModal, true);
  p.Boolean("UpdateAfterClose", &TDModalFormButton::GetUpdateAfterClose, &TDModalFormButton::SetUpdateAfterClose, false);
}

TDModalFormButton::TDModalFormButton(platform::TComponent* owner) : TDActionButton(owner) {
  caller_ = new TSCModalFormCaller(this);
  caller_->Entity = this;
  // Gives the focus back to the button however the form was closed. By then the control may be
  // gone or unable to take the focus, hence both checks.
  caller_->OnClosed = [this](TSCModalFormCaller&, bool) {
    if (Button() && Button()->CanFocus()) Button()->SetFocus();
  };
}

TDModalFormButton::~TDModalFormButton() = default;

void TDModalFormButton::SetFormOptions(std::unique_ptr<TFormLoadOptions> options) { formOptions_ = std::move(options); }

void TDModalFormButton::Execute() {
  TDActionButton::Execute();
  // Everything is handed over again on each run because the settings may have changed since the
  // last. The options are only lent: formOptions_ keeps ownership, so they must not be replaced
  // while the caller is using them. A data source of another kind is passed as null.
  caller_->DataSource = dynamic_cast<TClDataSource*>(GetDataSource());
  caller_->FormOptions = formOptions_.get();
  caller_->Modal = modal_;
  caller_->UpdateAfterClose = updateAfterClose_;
  caller_->Run();
}

void TDModalFormButton::DataSourceChanged(TCustomDataSource* old) {
  TDActionButton::DataSourceChanged(old);
  caller_->DataSource = dynamic_cast<TClDataSource*>(GetDataSource());
  // Options belong to one class. They survive a switch to another source of the same class, and
  // are dropped when the classes differ or either side has none.
  if (!formOptions_) return;
  const TOMTypeAddr* cls = GetDataSource() ? GetDataSource()->GetClassAddr() : nullptr;
  const TOMTypeAddr* made = formOptions_->ClassAddr();
  if (!cls || !made || !made->IsEqualData(*cls)) formOptions_.reset();
}

// Creates options only when there are none, tied to the data source's class if it has one and
// blank otherwise. Existing options are never overwritten.
void TDModalFormButton::EnsureFormOptions() {
  if (formOptions_) return;
  const TOMTypeAddr* cls = GetDataSource() ? GetDataSource()->GetClassAddr() : nullptr;
  formOptions_ = cls ? TFormLoadOptions::CreateForClass(*cls) : std::make_unique<TFormLoadOptions>();
}

void TDModalFormButton::GetPropPanelClasses(std::vector<const TClassInfo*>& list) const {
  TDActionButton::GetPropPanelClasses(list);
  // Inserted after the base class has built its list, so this page stands ahead of the data-source
  // page as well.
  list.insert(list.begin(), &TButtonsFormPanel::StaticClass());
}

void TDModalFormButton::LoadFromMaker(TObjMaker& record) {
  TDActionButton::LoadFromMaker(record);
  if (const TCell* cell = TComponentSaver::FindValue(record, kKeyFormOptions)) {
    // Loading goes into a separate object that replaces formOptions_ only on success, so a failure
    // half way leaves no partly read options behind.
    auto options = std::make_unique<TFormLoadOptions>();
    try {
      options->LoadFromCell(cell);
      formOptions_ = std::move(options);
    } catch (const EKxException& e) {
      MarkLoadError(e.what());  // the button opens the class's own forms
    }
  }
}

void TDModalFormButton::SaveToMaker(TObjMaker& record) {
  TDActionButton::SaveToMaker(record);
  if (formOptions_ && !formOptions_->IsEmpty())
    TComponentSaver::StoreValue(record, kKeyFormOptions, formOptions_->SaveToCell());
}

// ---- property pages ----

TButtonsFormPanel::TButtonsFormPanel(platform::TComponent* owner) : TSEPropPanel(owner) {
  Caption = std::string(kButtonsFormPanelCaption);
  ImageAddr = std::string(kButtonsFormPanelImage);
  int32_t top = 8;
  // With no design dialogs, or no panel from them, options_ stays null and the check boxes move up
  // to 8 and 32. With the panel, which takes 8 to 208, they stand at 216 and 240.
  if (IDesignDialogs* dialogs = DesignDialogs()) options_ = dialogs->CreateFormLoadOptPanel(this);
  if (options_) {
    options_->Panel().SetParent(this);
    options_->Panel().SetBounds(8, 8, 400, 200);
    top = 216;
  }
  modal_ = new TKxCheckBox(this);
  modal_->SetParent(this);
  modal_->Text().SetText(kShowFormModalCaption);
  modal_->SetBounds(8, top, 300, 20);
  update_ = new TKxCheckBox(this);
  update_->SetParent(this);
  update_->Text().SetText(kUpdateAfterCloseCaption);
  update_->SetBounds(8, top + 24, 300, 20);
}

TButtonsFormPanel::~TButtonsFormPanel() = default;

TDModalFormButton* TButtonsFormPanel::Button() const { return dynamic_cast<TDModalFormButton*>(GetEntity()); }

void TButtonsFormPanel::LoadValues() {
  TDModalFormButton* button = Button();
  if (!button) return;
  button->EnsureFormOptions();
  // The page edits a copy, so the button's options stay as they are until ApplyChanges. The
  // options panel is given a plain pointer to that copy and needs SetOptions again whenever
  // edited_ is replaced.
  edited_ = button->FormOptions() ? button->FormOptions()->Clone() : nullptr;
  if (options_) {
    options_->SetOptions(edited_.get(), static_cast<uint8_t>(button->OptionsKind()));
    options_->ReloadPanelValues();
  }
  modal_->SetChecked(button->GetModal());
  update_->SetChecked(button->GetUpdateAfterClose());
}

void TButtonsFormPanel::ApplyChanges() {
  TDModalFormButton* button = Button();
  if (!button) return;
  button->SetModal(modal_->Checked());
  button->SetUpdateAfterClose(update_->Checked());
  if (!edited_) return;
  // Choices made for another class than the data source's are not kept.
  const TOMTypeAddr* cls = button->GetDataSource() ? button->GetDataSource()->GetClassAddr() : nullptr;
  const TOMTypeAddr* made = edited_->ClassAddr();
  // Another copy is handed over, so the page can go on editing its own after applying. If either
  // class is missing, the button keeps the options it had, though the two check boxes have already
  // been applied.
  if (cls && made && made->IsEqualData(*cls)) button->SetFormOptions(edited_->Clone());
}

TABNotifyPropPanel::TABNotifyPropPanel(platform::TComponent* owner) : TSEPropPanel(owner) {
  panel_ = new TScenarioNotifierPropPanel(this);
  panel_->SetParent(this);
  // The inner panel does the work; its caption and image are taken over so that this page appears
  // under them.
  Caption = panel_->Caption;
  ImageAddr = panel_->ImageAddr;
}

void TABNotifyPropPanel::LoadValues() {
  auto* button = dynamic_cast<TDActionButton*>(GetEntity());
  // The inner panel works on the button's own notifier, not a copy, and must receive it before
  // loading its values. An entity of another kind gives it null.
  panel_->SetNotifier(button ? &button->Notifier() : nullptr);
  panel_->LoadValues();
}

void TABNotifyPropPanel::ApplyChanges() { panel_->ApplyChanges(); }

}  // namespace kx
