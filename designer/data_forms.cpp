/*
 * Shows a data form as a captioned window inside the session's desktop and carries it from
 * creation through loading, switches between run and design mode, and closing. CreateControl
 * builds the window once and wires its header, close query and selection setting; AfterLoad, or
 * CreateControl itself for a form that is not loading, then starts listening to the client data
 * sources. Closing requests from the window and from the data sources meet in CloseForm, whose
 * virtual DoClose either releases the form or hands the decision to its setting. UpdateHint
 * compares the current mode with the last one seen, and so decides when the remembered size is
 * written or read. The list form adds a grid on top of this when it is made new.
 */
#include "designer/data_forms.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

#include "controls/dialogs.h"
#include "controls/kx_action.h"
#include "controls/kx_form.h"
#include "controls/button.h"
#include "controls/kx_menu.h"
#include "designdialogs/class_forms.h"
#include "objmodel/form_conf.h"
#include "dataparts/dp_grid.h"
#include "foundation/config.h"
#include "foundation/errors.h"
#include "foundation/sys_log.h"
#include "controls/desktop_panel.h"
#include "foundation/utilities.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_entities.h"
#include "objmodel/om_forms.h"
#include "objmodel/signals.h"
#include "platform/ui/messages.h"
#include "scenario/app_signals.h"
#include "scenario/cl_data_source.h"
#include "scenario/client_application.h"
#include "scenario/client_session.h"
#include "scenario/data_source.h"
#include "scenario/entity_addresses.h"
#include "scenario/form_plugin.h"
#include "scenario/main_form.h"
#include "scenario/sc_common.h"
#include "scenario/selection_setting.h"

namespace kx {
namespace {

// Client panel options of a data form: design aware, design grid, rubber band.

// Every client data source of the form's directory.
std::vector<TClDataSource*> DataFormClientSources(TCustomScenarioEntity& form) {
  // Directory positions count from 1. Sources of another class are left out, and a form without a
  // directory gives an empty list, so callers can loop without a check.
  std::vector<TClDataSource*> list;
  if (TDSDirectory* directory = form.GetDirectory())
    for (int32_t i = 1; i <= directory->GetCount(); ++i)
      if (auto* dataSource = dynamic_cast<TClDataSource*>(directory->GetDataSource(i))) list.push_back(dataSource);
  return list;
}

}  // namespace

void TDesignForm::DefineProperties(TPropertyBuilder<TDesignForm>& p) {
  // Always stored: no default.
  p.Boolean("CanResize", [](const TDesignForm& e) { return e.GetCanResize(); },
            [](TDesignForm& e, bool v) { e.SetCanResize(v); });
}

// The action is made hidden because the mode is not settled yet; UpdateCaption shows it once the
// form is in design mode.
TDesignForm::TDesignForm(platform::TComponent* owner) : TDesignCustomForm(owner) {
  constructorAction_ = TKxAction::CreateWithShortCut(this, kConstructorFormCaption, kConstructorFormImage, 0,
                                                     [this](TObject*) { OpenConstructorForm(); });
  constructorAction_->SetVisible(false);
}

// The search walks the forms of the class from position 1 and stops at the first usable one, so
// when several constructor forms exist the lowest position wins.
void TDesignForm::OpenConstructorForm() {
  if (SessionInRunMode()) return;
  const TOMFormAddr* address = GetFormAddr();
  TOMType* type = address && address->IsValid() ? GetOMGlobal().GetType(address->IDT) : nullptr;
  TOMForm* found = nullptr;
  for (int32_t i = 1; type && !found && i <= type->GetFormCount(); ++i) {
    TOMForm* form = type->GetForm(i);
    const TFormDecl* decl = form ? form->GetFormDecl() : nullptr;
    if (decl && !form->IsDeleted() && decl->Type == ftConstruct) found = form;
  }
  // An invalid address or an unknown class skips the loop, so both end in this same error.
  if (!found) RaiseKxError(kNoConstructorForm);
  // The target is built from the found form's own address, not from this form's: the search went
  // by class, so the two name different forms of it.
  const TOMFormAddr target(found->GetAddr().IDT, found->GetAddr().UIDF);
  if (ActivateOpenForm(target)) return;
  TClientSession* session = GetClientSession();
  if (!session) return;
  // The action travels with the request so that MakeEntityFormWindow can use it as the placement
  // anchor of the new window.
  TFormLoadParams request;
  request.SetValue(std::make_unique<TOMFormAddr>(target.IDT, target.UIDF));
  request.InvokingAction = constructorAction_;
  session->LoadForm(request);
}

TDesignForm::~TDesignForm() {
  // The directory outlives this part of the object: its change must not call back into it.
  if (TDSDirectory* directory = GetDirectory()) directory->OnChange = nullptr;
  // form_ is still set only when DestroyControl has not run, so the size is not written twice. An
  // error in the store is logged here, because an exception leaving a destructor would end the
  // program.
  if (form_ && SessionInRunMode()) {
    try {
      RememberSize();
    } catch (const EKxException& e) {
      TSysLog::WriteTo(kFormEntityChannel, e.what());
    }
  }
}

// Null is a valid result: MakeEntityFormWindow then leaves the window without a parent, and
// MoveToLoadPosition does nothing.
platform::TWinControl* TDesignForm::FormParentPanel() const {
  if (TClientSession* session = GetClientSession())
    if (session->DesktopPanel()) return session->DesktopPanel();
  if (TClientApplication* application = ClientApplication())
    if (application->GetDesktop()) return application->GetDesktop();
  return nullptr;
}

// May run more than once for one entity. The window, its handlers and the signal connections are
// made only while form_ is null; the actions and the caption are gone through on each run.
void TDesignForm::CreateControl() {
  TDesignCustomForm::CreateControl();
  if (!form_) {
    TClientSession* session = GetClientSession();
    TFormLoadParams* request = session ? session->CurrentLoadRequest() : nullptr;
    // The request is the session's current one, so the asked position is copied now for AfterLoad,
    // which runs later and does not look at the request.
    if (request) loadPosition_ = request->Position;
    form_ = MakeEntityFormWindow(this, FormParentPanel(), request, [this] { CloseQuery(); });
    if (TKxFormHeader* header = form_->Header()) {
      header->IconButton()->OnClick = [this](TObject*) { HeaderIconClick(); };
      Connections()->Connect(&header->ClickSignal(), SignalMethod<&TDesignForm::HeaderClickSignal>(this));
      // The marker starts hidden; UpdateCaption decides about it after looking at the form's
      // class.
      marker_ = header->AddButton(kInheritedMarkerImage, kInheritedMarkerHint);
      marker_->SetVisible(false);
      marker_->OnClick = [this](TObject*) { OverrideForm(); };
    }
    SetControl(form_);
    // Only a form opened for a selection setting gets this connection. From then on the setting
    // shows, disables, hides and closes the form through SettingFormState.
    if (TClientSetting* setting = request ? request->Setting : nullptr) {
      SetOwnSetting(setting);
      Connections()->Connect(setting->OnFormState(), SignalMethod<&TDesignForm::SettingFormState>(this));
    }
  }
  // Places value 2 has bit 0 clear and bit 1 set, so both actions go to the popup menu and get no
  // header button.
  AddFormAction(constructorAction_, 2);
  AddFormAction(RefreshAction(), 2);
  UpdateCaption();
  // A form with nothing stored yet gets no after-load step: it starts listening to its data sources here,
  // so that its «Ок» and «Отмена» close it like a stored form's.
  if (!IsLoading()) StartListening();
}

// The size has to be taken first, while form_ still points to a living window.
void TDesignForm::DestroyControl() {
  if (form_ && SessionInRunMode()) RememberSize();
  TDesignCustomForm::DestroyControl();
  // The marker belongs to the header and goes with the window, so its pointer is cleared before
  // the window is freed. form_ is emptied before Free for the same reason: a method called back
  // during the freeing finds null and returns.
  marker_ = nullptr;
  if (TKxForm* form = std::exchange(form_, nullptr)) form->Free();
  // With the list emptied, the next StartListening treats each data source as new.
  listened_.clear();
}

// Does nothing before the window exists, so an action offered earlier than CreateControl is not
// kept for later.
void TDesignForm::AddFormAction(TKxCustomAction* action, uint32_t places) {
  if (!form_ || !action) return;
  if (TKxActionList* list = form_->FormActions())
    for (int i = 0; i < list->GetCount(); ++i)
      if (list->GetAction(i) == action) return;  // CreateControl runs again after a rebuild
  if ((places & 1) && form_->Header()) {
    TKxButton* button = form_->Header()->AddButton(action->ImageName(), action->Caption());
    button->SetAction(action);
  }
  if (places & 2) {
    if (!popup_) popup_ = new TKxPopupMenu(this);
    TKxMenuItem::CreateForAction(popup_, action);
  }
  // This entry in the window's action list is what the search above looks for. It is made whatever
  // the places are, so an action given with 0 is also recognised the second time.
  form_->AddActions({action});
}

void TDesignForm::HeaderIconClick() {
  if (!popup_) return;
  // Example: with just the two actions CreateControl adds, design mode hides refresh and shows the
  // constructor action. If the items follow their actions, the count is 1 and the click runs the
  // constructor action without opening a menu. In run mode the menu opens even for a single item.
  if (!SessionInRunMode()) {
    platform::TMenuItem* only = nullptr;
    int visible = 0;
    for (int i = 0; i < popup_->Items().Count(); ++i)
      if (platform::TMenuItem* item = popup_->Items().Items(i); item->Visible()) {
        ++visible;
        only = item;
      }
    if (visible == 1) {
      only->Click();
      return;
    }
  }
  const TPoint at = platform::GetCursorPos();
  popup_->Popup(at.X, at.Y);
}

// Unpacks the signal's untyped parameter; a signal without a click record is ignored.
void TDesignForm::HeaderClickSignal(platform::TComponent*, void* parameter) {
  if (const auto* click = static_cast<const TKxClickRecord*>(parameter)) HeaderClick(*click);
}

void TDesignForm::HeaderClick(const TKxClickRecord& click) {
  if (SessionInRunMode() || click.Button != platform::mbRight) return;
  if (click.Shift & (ssShift | ssCtrl | ssAlt)) return;
  const TOMFormAddr* address = GetFormAddr();
  if (!address || !address->IsValid() || !form_) return;
  // The dialog has no owner, so the scope object below frees it on each way out: cancel, OK or an
  // exception.
  auto* dialog = new TOMFormPropsDialog(nullptr);
  struct TFree {
    TOMFormPropsDialog* Dialog;
    ~TFree() { Dialog->Free(); }
  } scope{dialog};
  if (form_->Parent()) dialog->SetParent(form_->Parent());
  // The dialog receives its own copy of the address and owns it; the form's address stays with the
  // form.
  dialog->SetFormAddr(std::make_unique<TOMFormAddr>(address->IDT, address->UIDF));
  if (!dialog->Execute()) return;
  ShowConfigurationHint();
  UpdateCaption();
  UpdateActions();
}

// The marker is not hidden here directly. UpdateCaption asks ShowsInheritedForm again, so the
// marker goes only if the class now really has its own declaration.
void TDesignForm::OverrideForm() {
  const TOMFormAddr* address = GetFormAddr();
  if (!address || !address->IsValid()) return;
  if (AskFormQuestion(kOverrideFormCaption, kOverrideFormQuestion, dbYes | dbNo) != mrYes) return;
  std::unique_ptr<TFormModifier> modifier = TFormModifier::CreateForForm(*address);
  modifier->OverrideForm();
  UpdateCaption();
}

// Also runs as a deferred call posted by AfterLoad, so the window and the session are checked at
// the time of the call and not when it was posted.
void TDesignForm::ShowConfigurationHint() {
  TClientSession* session = GetClientSession();
  if (!form_ || !session || !session->IsDesignerUser()) return;
  TFRConfManager* manager = GetOMGlobal().FormsConf();
  if (!manager) return;
  // A failed lookup is logged and leaves conf null, so the header keeps the hint it had.
  TFRConfiguration* conf = nullptr;
  try {
    conf = manager->FindConfiguration(ConfigurationId());
  } catch (const EKxException& e) {
    TSysLog::WriteTo(kFormEntityChannel, e.what());
  }
  if (!conf) return;
  std::string hint(kConfigurationHintFormat);
  // The format must contain "%s": without it find returns npos and replace throws
  // std::out_of_range.
  hint.replace(hint.find("%s"), 2, conf->Name);
  form_->Header()->SetHint(hint);
  form_->Header()->SetShowHint(true);
}

// Whether the form has no declaration of its own on its class (it shows an ancestor's).
bool TDesignForm::ShowsInheritedForm() const {
  // An invalid address or an unknown class or form counts as not inherited, so the marker stays
  // hidden in those cases.
  const TOMFormAddr* address = GetFormAddr();
  if (!address || !address->IsValid()) return false;
  TOMType* type = GetOMGlobal().GetType(address->IDT);
  TOMForm* form = type ? type->FindForm(address->UIDF) : nullptr;
  return form && form->IsInherited();
}

// The action's visibility is set before the window is checked, so it follows the mode even while
// there is no control.
void TDesignForm::UpdateCaption() {
  const bool design = !SessionInRunMode();
  constructorAction_->SetVisible(design);
  if (!form_) return;
  const TOMFormAddr* address = GetFormAddr();
  // Hidden first and shown again only after a successful check, so neither an invalid address nor
  // a failed lookup leaves a marker from an earlier state.
  if (marker_) marker_->SetVisible(false);
  if (!address || !address->IsValid()) return;
  try {
    if (marker_) marker_->SetVisible(design && ShowsInheritedForm());
    TKxImageContainer* container = form_->GetIcon();
    // An image set by the designer is flagged in ModifiedParts and kept; otherwise the icon of the
    // class is used when there is one.
    if (container && !(container->ModifiedParts & mpImage))
      if (const TOMTypeAddr* cls = GetClassAddr())
        if (std::unique_ptr<TKxImage> icon = GetEntityIcon(cls)) container->SetImage(std::move(icon));
    form_->GetCaption()->SetText(GetEntityCaption(address));
  } catch (const EKxException& e) {
    TSysLog::WriteTo(kFormEntityChannel, e.what());
  }
}

// The state record names the form it is meant for, and a state sent for another form is ignored.
// An unknown state changes nothing.
void TDesignForm::SettingFormState(platform::TComponent*, void* parameter) {
  const auto* state = static_cast<const TSettingFormState*>(parameter);
  if (!state || state->Form != this || !form_) return;
  switch (state->State) {
    case kSettingFormCurrent:
      form_->Show();
      form_->SetEnabled(true);
      break;
    case kSettingFormShown:
      form_->Show();
      form_->SetEnabled(false);
      break;
    case kSettingFormHidden:
      form_->Hide();
      break;
    // The form is being told to go from inside a signal it is handling, so the release is handed
    // to the application where there is one; Release is the fallback.
    case kSettingFormClose:
      if (TClientApplication* application = ClientApplication())
        application->ReleaseLater(this);
      else
        Release();
      break;
    default:
      break;
  }
}

// With a setting the form only asks to be closed, and the setting answers later through
// SettingFormState. Returning false makes CloseForm clear its closing flag, so that a form the
// setting keeps open can be closed again.
bool TDesignForm::DoClose() {
  if (TClientSetting* setting = GetSetting()) {
    setting->SendStep(2);
    return false;
  }
  // Hidden at once because the release itself comes later; otherwise the window would stay on
  // screen until then.
  if (form_) form_->Hide();
  return TDesignCustomForm::DoClose();
}

// Ends in CloseForm unless the user cancels, applying fails, or a form with load errors refuses to
// close in design mode.
void TDesignForm::CloseQuery() {
  if (!SessionInRunMode() && LoadErrors() && !CanClose()) return;
  std::vector<TClDataSource*> sources = DataFormClientSources(*this);
  // A source counts as changed only when it is both being modified and really modified. When none
  // is, or none of them reports something pending, the form closes without a question.
  const bool changed = std::any_of(sources.begin(), sources.end(),
                                   [](TClDataSource* ds) { return ds->IsModifying() && ds->IsModified(); });
  if (changed) {
    bool pending = false;
    for (TClDataSource* ds : sources)
      if (ds->AskPending()) {
        pending = true;
        break;
      }
    if (pending) {
      const int32_t answer = AskFormQuestion(kCloseCreatedCaption, kCloseCreatedQuestion, dbYes | dbNo | dbCancel);
      if (answer != mrYes && answer != mrNo) return;  // Cancel keeps the form open
      // The answer goes to each source still being modified, not only to the one that caused the
      // question. The close mark is set before EndModify so that it is in place while the change
      // is being finished.
      for (TClDataSource* ds : sources) {
        if (!ds->IsModifying()) continue;
        ds->SetCloseMark(true);
        try {
          ds->EndModify(answer == mrYes, false);
        } catch (...) {
          // The form stays open with the data source as it was; the error reaches the user.
          ds->SetCloseMark(false);
          throw;
        }
      }
    }
  }
  // Finishing a source can already have led here through DataSourceFinished. CloseForm ignores the
  // repeat while a close is under way.
  CloseForm();
}

void TDesignForm::MoveToLoadPosition() {
  if (!form_ || loadPosition_ == kDefaultFormPosition) return;
  platform::TWinControl* parent = form_->Parent();
  if (!parent) return;
  const TPoint point = parent->ScreenToClient(loadPosition_);
  // Example: in a parent 800 wide, a form 300 wide asked for at 700 goes to min(700, 500) = 500,
  // so its right edge touches the parent's. A form 900 wide gets min(700, -100) = -100.
  int32_t left = std::max(point.X, 0);
  left = std::min(left, parent->ClientWidth() - form_->Width());
  int32_t top = std::max(point.Y, 0);
  top = std::min(top, parent->ClientHeight() - form_->Height());
  form_->SetBounds(left, top, form_->Width(), form_->Height());
}

// Runs again whenever the directory changes, so listened_ is needed to keep a source from being
// connected twice, which would call the handlers twice. Its pointers are only compared, never
// followed.
void TDesignForm::ListenToDataSources() {
  for (TClDataSource* ds : DataFormClientSources(*this)) {
    if (std::find(listened_.begin(), listened_.end(), ds) != listened_.end()) continue;
    listened_.push_back(ds);
    Connections()->Connect(&ds->ClosingSignal(), SignalMethod<&TDesignForm::DataSourceFinished>(this));
    Connections()->Connect(&ds->CloseAfterApplySignal(), SignalMethod<&TDesignForm::DataSourceCloseAfterApply>(this));
  }
}

void TDesignForm::DataSourceFinished(platform::TComponent*, void* parameter) {
  const auto* mode = static_cast<const int32_t*>(parameter);
  // Modes other than 0 and 2, or a missing mode, leave the form open.
  if (mode && (*mode == 0 || *mode == 2)) CloseForm();
}

void TDesignForm::DataSourceCloseAfterApply(platform::TComponent*, void* parameter) {
  CloseForm();
  // The flag tells the sender that a form has taken over the closing.
  if (auto* handled = static_cast<bool*>(parameter)) *handled = true;
}

// Sources already present are connected first, then the change handler covers later ones. Changes
// during loading are skipped, since AfterLoad calls this method and picks up what was added
// meanwhile. The handler holds this form's pointer, which is why the destructor removes it.
void TDesignForm::StartListening() {
  ListenToDataSources();
  if (TDSDirectory* directory = GetDirectory())
    directory->OnChange = [this] {
      if (!IsLoading()) ListenToDataSources();
    };
}

void TDesignForm::AfterLoad() {
  TDesignCustomForm::AfterLoad();
  // The window is moved while still hidden, so it appears in its final place and does not jump.
  MoveToLoadPosition();
  StartListening();
  if (form_) {
    if (!SessionInRunMode())
      if (TCustomScenarioEntity* first = FirstEditStop())
        if (auto* control = dynamic_cast<platform::TWinControl*>(first->GetControl())) form_->AssignActiveControl(control);
    form_->Show();
  }
  TClientSession* session = GetClientSession();
  // Posted and not called directly, so that the hint is looked up after the load has finished.
  if (session && session->IsDesignerUser())
    if (TClientApplication* application = ClientApplication())
      application->PostCall(DeferredMethod<&TDesignForm::ShowConfigurationHint>(this));
}

// Several selection changes can post several calls before the first one runs. The first call that
// succeeds clears firstSelection_, and the rest return at once.
void TDesignForm::SelectionChanged() {
  TDesignCustomForm::SelectionChanged();
  if (!firstSelection_) return;
  if (TClientApplication* application = ClientApplication())
    application->PostCall(DeferredMethod<&TDesignForm::FocusFirstEditStop>(this));
}

void TDesignForm::FocusFirstEditStop() {
  if (!firstSelection_ || !form_) return;
  TCustomScenarioEntity* first = FirstEditStop();
  auto* control = first ? dynamic_cast<platform::TWinControl*>(first->GetControl()) : nullptr;
  // The flag stays set here, so a later selection change tries again once the entity has a window
  // control.
  if (!control) return;
  // The form panel that holds the control forgets its active control, so the focus lands there.
  for (platform::TWinControl* p = control->Parent(); p; p = p->Parent())
    if (auto* holder = dynamic_cast<TKxCustomForm*>(p)) {
      holder->AssignActiveControl(nullptr);
      break;
    }
  if (control->CanFocus()) control->SetFocus();
  firstSelection_ = false;
}

// The mode-dependent part runs on the first call and then only when the mode has changed;
// runModeKnown_ separates that first call from a real switch. The caption is refreshed on each
// call.
void TDesignForm::UpdateHint() {
  TDesignCustomForm::UpdateHint();
  const bool runMode = SessionInRunMode();
  if (form_ && (!runModeKnown_ || runMode != wasRunMode_)) {
    TKxButton* maximize = form_->Header() ? form_->Header()->MaximizeButton() : nullptr;
    if (runMode) {
      // The size is restored before the resize option is narrowed. A form that may not be resized
      // keeps its designed size, because RestoreSize returns early for it.
      RestoreSize();
      if (maximize) maximize->SetVisible(canResize_);
      form_->SetOptions(canResize_ ? form_->Options() | kpoUserMoveSize : form_->Options() & ~kpoUserMoveSize);
    } else {
      // On the first call there is no run-mode size to save. On a real switch the saving must come
      // before Restore, or the maximised state would be lost.
      if (runModeKnown_) RememberSize();
      if (form_->Maximized()) form_->Restore();
      if (maximize) maximize->SetVisible(false);
      form_->SetOptions(form_->Options() | kpoUserMoveSize);
    }
    runModeKnown_ = true;
    wasRunMode_ = runMode;
  }
  UpdateCaption();
}

std::string TDesignForm::SizeStoreName() const {
  const TOMFormAddr* address = GetFormAddr();
  if (!address || !address->IsValid()) return {};
  return std::string(kUserFormStorePrefix) + GUIDToHex(address->UIDF);
}

// The normal bounds and the maximised flag are kept apart, so a form closed while maximised still
// has an ordinary size to return to.
void TDesignForm::RememberSize() {
  if (!canResize_ || !form_) return;
  const std::string name = SizeStoreName();
  if (name.empty()) return;
  TRect bounds;
  form_->GetNormalBounds(bounds);
  TConfigStore store(name);
  store.WriteValue(kUserFormWidthKey, MakeIntCell(std::max(bounds.Width(), 0)));
  store.WriteValue(kUserFormHeightKey, MakeIntCell(std::max(bounds.Height(), 0)));
  store.WriteValue(kUserFormMaximizedKey, MakeBoolCell(form_->Maximized() ? 1 : 0));
}

void TDesignForm::RestoreSize() {
  if (!canResize_ || !form_) return;
  const std::string name = SizeStoreName();
  if (name.empty()) return;
  TConfigStore store(name);
  // The current size is the starting value, so a missing cell leaves that side alone. Example: a
  // window of 640 by 480 with only a stored width of 900 becomes 900 by 480.
  int32_t width = form_->Width(), height = form_->Height();
  // A stored cell of another kind is skipped with a log line: the size stays as it is.
  const auto readSide = [&](std::string_view key, int32_t& side) {
    const TCell* cell = store.ReadValue(key);
    if (!cell) return;
    if (GetCellType(cell) == CELL_INT) {
      side = ReadIntCell(cell);
      return;
    }
    TSysLog::WriteTo(kFormEntityChannel, name + ": " + std::string(key) + " - " + std::string(kRememberedSizeWrongType));
  };
  try {
    readSide(kUserFormWidthKey, width);
    readSide(kUserFormHeightKey, height);
    form_->SetBounds(form_->Left(), form_->Top(), width, height);
    // Maximising comes last, so that the size set just before becomes the one the window returns
    // to.
    if (const TCell* cell = store.ReadValue(kUserFormMaximizedKey); cell && ReadBoolCell(cell, false)) form_->Maximize();
  } catch (const EKxException& e) {
    TSysLog::WriteTo(kFormEntityChannel, e.what());
  }
}

// ---- TDesignListForm ----

void TDesignListForm::CreateControl() {
  TDesignForm::CreateControl();
  // The base call has already made the window and the form's own data source. A form being loaded
  // stops here, because its grid comes from the stored record.
  if (IsLoading() || !Form()) return;
  auto* grid = new TDGrid(this);
  // The grid is told its parent entity and session before its control is built, and the data
  // source is bound afterwards. A form without a source of its own shows an unbound grid.
  grid->SetParentEntity(this);
  grid->SetSession(GetSession());
  grid->BuildControl();
  const std::vector<TCustomDataSource*>& own = OwnDataSources();
  if (!own.empty()) grid->SetDataSource(own.front());
  if (auto* control = dynamic_cast<platform::TControl*>(grid->GetControl())) {
    // Example: a client area of 400 by 300 gives a grid of 380 by 280. In an area 15 wide the
    // result would be -5, so the width is limited to 0.
    TRect area = Form()->ClientPanel()->GetClientRect();
    control->SetBounds(area.Left + kListFormGridMargin, area.Top + kListFormGridMargin,
                       std::max(area.Width() - 2 * kListFormGridMargin, 0),
                       std::max(area.Height() - 2 * kListFormGridMargin, 0));
    control->Show();
  }
}

}  // namespace kx
