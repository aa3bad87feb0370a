/*
 * Opens an input form to create, modify or view an object and reacts when that form is finished.
 * Run picks the class, finds a form for it, loads it through the client session and links it to
 * the caller's data source. In run mode the caller then listens to the form's main source:
 * finishing records whether changes were applied, and the source's destruction remembers its
 * object and posts a message to this component through the loop-back transport. That message leads
 * to FormClosed, which tells the subscriber and may move the list to the object. Modality is made
 * by disabling the owner form, so Run itself returns while the form is still open.
 */
#include "dataparts/modal_form_caller.h"

#include <utility>

#include "controls/notices.h"
#include "dataparts/successor_dialog.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/job_manager.h"
#include "foundation/obj_maker.h"
#include "foundation/sys_log.h"
#include "objmodel/om_entities.h"
#include "objmodel/om_forms.h"
#include "objmodel/attrs.h"
#include "objmodel/types.h"
#include "scenario/ds_links.h"
#include "objmodel/signals.h"
#include "platform/ui/control.h"
#include "scenario/app_signals.h"
#include "scenario/cl_data_source.h"
#include "scenario/client_application.h"
#include "scenario/client_session.h"
#include "scenario/data_source.h"
#include "scenario/designer_faces.h"
#include "scenario/entity_addresses.h"
#include "scenario/form_load_options.h"
#include "scenario/form_plugin.h"
#include "scenario/loop_back_transport.h"
#include "scenario/sc_common.h"
#include "scenario/scenario_entity.h"

namespace kx {
namespace {

constexpr std::string_view kCallerChannel = "SC_ModalFormCaller";
// Form kinds of the form options and the class's default forms by mode.
constexpr int32_t kViewFormKind = 4;

// Any mode other than create and modify is treated as viewing.
int32_t CallerFormKind(uint8_t mode) { return mode == kCallerCreate ? 0 : mode == kCallerModify ? 1 : kViewFormKind; }

// The type is the class of the index or one of its descendants.
bool CallerTypeIsOrDescends(TOMType* type, int32_t classIndex) {
  // The type itself counts as a match. The limit of 256 steps ends the walk even if the parent
  // chain loops; a null type answers false.
  for (int32_t guard = 0; type && guard < 256; ++guard, type = type->GetParentType())
    if (type->Index == classIndex) return true;
  return false;
}

}  // namespace

// The handler captures this component, so the endpoint must not outlive it; the destructor removes
// it. Without an application or a loop-back transport the pointer stays null, and MainSourceGone
// then posts no message.
TSCModalFormCaller::TSCModalFormCaller(platform::TComponent* owner) : TCoreComponent(owner) {
  if (TClientApplication* application = ClientApplication())
    if (TLoobBackTransport* loopBack = application->LoopBack()) {
      loopBack->RegisterEndpoint(this, [this](int32_t command, TObjMaker& request, TObjMaker*) {
        LoopBackReceived(command, request);
      });
      loopBack_ = loopBack;
      // Asks to be told when the transport is destroyed, so that Notification clears the pointer
      // and the destructor does not touch a dead transport.
      loopBack->FreeNotification(this);
    }
}

TSCModalFormCaller::~TSCModalFormCaller() {
  // The endpoint goes with the transport it was registered on (a transport gone first took it along).
  if (TLoobBackTransport* loopBack = std::exchange(loopBack_, nullptr)) {
    loopBack->RemoveFreeNotification(this);
    // Failures are logged here because an exception that left a destructor would end the program.
    try {
      loopBack->UnregisterEndpoint(this);
    } catch (const EKxException& e) {
      TSysLog::WriteTo(kCallerChannel, e.what());
    }
  }
}

// Drops the pointers to the form, its main source and the transport as each is removed. Run asks
// for these notices for the form and the source, and the constructor for the transport.
void TSCModalFormCaller::Notification(platform::TComponent* component, platform::TOperation operation) {
  TCoreComponent::Notification(component, operation);
  if (operation != platform::opRemove) return;
  if (component == openedForm_) openedForm_ = nullptr;
  if (component == mainSource_) mainSource_ = nullptr;
  if (component == loopBack_) loopBack_ = nullptr;
}

// Takes over the value cell. The values stay in the list after Run, so a caller that runs again in
// create mode sets them on each new object, in the order they were added.
void TSCModalFormCaller::AddInitialValue(std::unique_ptr<TOMAttrAddr> attribute, PCell value) {
  initialValues_.push_back({std::move(attribute), TCellPtr(value)});
}

// The entity's own session wins. The application's session is used when there is no entity, or
// when the entity's session is not a client session.
TClientSession* TSCModalFormCaller::Session() const {
  if (Entity)
    if (auto* session = dynamic_cast<TClientSession*>(Entity->GetSession())) return session;
  TClientApplication* application = ClientApplication();
  return application ? dynamic_cast<TClientSession*>(application->GetClientSession()) : nullptr;
}

// With no session at all the answer is run mode, so design-time behaviour such as making a missing
// form needs a session that says so.
bool TSCModalFormCaller::InRunMode() const {
  if (Entity)
    if (IEntitySession* session = Entity->GetSession()) return session->IsRunMode();
  TClientSession* session = Session();
  return !session || session->RunMode();
}

// Resolves the type against the source's current object, so it can be narrower than the declared
// class. With a path it is the type at the path's end; without one the address carries only the
// source's class. A null answer makes Run return without opening anything.
std::unique_ptr<TOMTypeAddr> TSCModalFormCaller::TypeAtPath() {
  if (!DataSource) return nullptr;
  const TOMTypeAddr* cls = DataSource->GetClassAddr();
  TOMAttrAddr address;
  if (path_)
    address = *path_;
  else if (cls)
    address.IDT = cls->IDT;
  TOMType* type = DataSource->ComputeTypeOf(address, DataSource->GetCurrentObject());
  return type ? std::make_unique<TOMTypeAddr>(type->Index) : nullptr;
}

// Narrows the class by the attribute of the master through which the source is linked. Needs a
// data source, which ChooseClass has checked. The first link whose master has a current object
// decides; links before it are skipped, and those after it are not looked at.
int32_t TSCModalFormCaller::NarrowByMaster(int32_t classIndex) {
  TOMType* own = GetOMGlobal().GetType(classIndex);
  if (!own || !own->Type) return classIndex;
  for (TDSLink* link : DataSource->MasterLinks().Items()) {
    auto* master = dynamic_cast<TClDataSource*>(link->GetMaster());
    const TOMAttrAddr* reference = link->GetMasterRefAddr();
    const TOMDObjAddr* current = master ? master->GetCurrentObject() : nullptr;
    if (!current) continue;
    if (!reference || reference->IDA == 0) return classIndex;
    // With only the class set and no attribute, the address asks for the type of the master's
    // current object itself.
    TOMAttrAddr typeOf;
    typeOf.IDT = master->GetClassAddr() ? master->GetClassAddr()->IDT : reference->IDT;
    TOMType* masterType = nullptr;
    try {
      masterType = master->ComputeTypeOf(typeOf, current);
    } catch (const EKxException& e) {
      TSysLog::WriteTo(kCallerChannel, e.what());
    }
    TAttr* attr = masterType && masterType->Type ? masterType->Type->GetAttr(reference->IDA) : nullptr;
    TType* valueType = attr ? attr->GetValueType() : nullptr;
    // On one line of inheritance the narrower of the two is taken.
    if (valueType && valueType->InheritsFrom(own->Type)) return valueType->IDT;
    return classIndex;
  }
  return classIndex;
}

// Null means there is nothing to open: no valid source class, a cancelled choice or a type that
// could not be resolved.
std::unique_ptr<TOMTypeAddr> TSCModalFormCaller::ChooseClass() {
  const TOMTypeAddr* dsClass = DataSource ? DataSource->GetClassAddr() : nullptr;
  if (!dsClass || !dsClass->IsValid()) return nullptr;
  auto cls = std::make_unique<TOMTypeAddr>(NarrowByMaster(dsClass->IDT));
  TOMType* type = GetOMGlobal().GetType(cls->IDT);
  const bool hasDescendants = type && !CollectDescendants(*type).empty();
  if (Mode == kCallerCreate) {
    // Run has already refused a valid path in create mode, so from there this catches a path that
    // is set but not valid.
    if (path_) RaiseKxError(kCreateWithPath);
    // With no descendants there is nothing to choose, and the dialog is skipped.
    if (!hasDescendants) return cls;
    TTypeAddrList exclusions;
    if (FormOptions) exclusions = FormOptions->ListForbiddenClasses(0);
    TObject* anchor = Entity ? Entity->GetControl() : nullptr;
    return ChooseSuccessor(anchor, *cls, nullptr, &exclusions);
  }
  // The object being modified may belong to a descendant, so in run mode its actual type picks the
  // form. Viewing, and modifying outside run mode, keep the declared class.
  if (Mode == kCallerModify && InRunMode() && (path_ || hasDescendants)) return TypeAtPath();
  return cls;
}

// Tries the form options first, then the forms of the class. Outside run mode a missing form is
// created on the spot; in run mode, or if the class is unknown, the lack of one raises.
std::unique_ptr<TOMFormAddr> TSCModalFormCaller::FindFormAddr(const TOMTypeAddr& cls) {
  const int32_t kind = CallerFormKind(Mode);
  if (FormOptions)
    if (const TOMFormAddr* form = FormOptions->FindForm(cls, kind == 1 ? 1 : kind)) return std::make_unique<TOMFormAddr>(*form);
  TOMForm* form = kind == kViewFormKind ? FindFirstClassForm(cls, ftClass, fkObject) : FindClassForm(cls, kind);
  if (form) return std::make_unique<TOMFormAddr>(form->GetAddr());
  if (!InRunMode())
    if (TOMType* type = GetOMGlobal().GetType(cls.IDT))
      return CreateClassForm(*type, GetEntityCaption(&cls), ftClass, fkObject);
  RaiseKxError(kNoFormForClass);
}

// The entity itself when it is flagged as a form, otherwise the form that owns it. Null if there
// is none, so callers must test the result.
platform::TControl* TSCModalFormCaller::OwnerFormControl() const {
  if (!Entity) return nullptr;
  TCustomScenarioEntity* form = (Entity->GetStateFlags() & kEntityForm) ? Entity : Entity->FindOwnerForm();
  return form ? dynamic_cast<platform::TControl*>(form->GetControl()) : nullptr;
}

void TSCModalFormCaller::Run() {
  if (Mode == kCallerCreate && path_ && path_->IsValid()) RaiseKxError(kCreateByPath);
  std::unique_ptr<TOMTypeAddr> cls = ChooseClass();
  if (!cls) return;  // a cancelled choice, or a class that could not be told
  std::unique_ptr<TOMFormAddr> formAddr = FindFormAddr(*cls);
  formAddr->IDT = cls->IDT;  // an inherited form opens for the descendant
  if (!GetOMGlobal().GetFormByAddr(*formAddr)) RaiseKxError(kNoInputForm);
  const bool runMode = InRunMode();
  // Outside run mode a form that is already open is brought up again instead of being loaded a
  // second time.
  if (!runMode && ActivateOpenForm(*formAddr)) return;
  TClientSession* session = Session();
  if (!session) RaiseKxError(kNoInputForm);

  // Lives until Run returns, so it also covers linking the sources and the first refresh.
  TLongJob job(kOpenFormJobID, kOpenFormJobCaption, 0, 0, 0);
  TFormLoadParams params;
  params.Owner = this;
  params.SetValue(std::make_unique<TOMFormAddr>(*formAddr));
  params.InvokingControl = AnchorControl ? AnchorControl
                                         : (Entity ? dynamic_cast<platform::TControl*>(Entity->GetControl()) : nullptr);
  auto* form = dynamic_cast<TCustomFormEntity*>(session->LoadForm(params));
  if (!form) RaiseKxError(kNoInputForm);
  openedForm_ = form;
  form->FreeNotification(this);
  auto* formControl = dynamic_cast<platform::TControl*>(form->GetControl());
  // Kept disabled while its sources are linked and prepared; enabled again once that is done.
  if (formControl) formControl->SetEnabled(false);

  session->LinkFormSources(*form, DataSource, path_.get());
  if (runMode) {
    if (Modal || Mode == kCallerCreate) {
      TDSDirectory* directory = form->GetDirectory();
      const TOMTypeAddr* formClass = form->GetClassAddr();
      auto* main = directory && formClass ? dynamic_cast<TClDataSource*>(directory->FindByClass(*formClass, false)) : nullptr;
      if (main) {
        mainSource_ = main;
        main->FreeNotification(this);
        if (Mode == kCallerCreate) {
          main->BeginModify(2, nullptr, BeginModifyFlag);
          // Set after BeginModify, so that they go into the modification just begun. Entries
          // without an attribute are skipped.
          for (const TChangeValueRec& value : initialValues_)
            if (value.Attribute) main->SetAttrValue(*value.Attribute, value.Value.get(), false, 0);
          // Holds refreshes back over the form refresh further down; ResumeRefresh releases them
          // before the object is applied or reread.
          main->SuspendRefresh();
        }
        Connections()->Connect(&main->BeforeFinishSignal(), SignalMethod<&TSCModalFormCaller::MainSourceFinishing>(this));
        Connections()->Connect(&main->BeforeDestructionSignal(), SignalMethod<&TSCModalFormCaller::MainSourceGone>(this));
        for (TDSLink* link : main->MasterLinks().Items()) link->SetBlocked(true);
      } else {
        // The form stays open, but without a main source nothing is connected here that would
        // later lead to FormClosed.
        ShowWarningNotice(Format(kNoCompatibleSourceFmt, {formClass ? GetEntityCaption(formClass) : std::string()}),
                          std::string_view());
      }
    }
    IDesignerTools* tools = DesignerTools();
    if (tools && tools->IsDesignForm(*form)) {
      if (TSignal* closed = tools->DesignFormClosedSignal(*form))
        Connections()->Connect(closed, SignalMethod<&TSCModalFormCaller::FormHidden>(this));
      tools->RefreshDesignForm(*form);
    }
    if (mainSource_ && Mode == kCallerCreate) {
      mainSource_->ResumeRefresh();
      if (mainSource_->GetCreateAutoApply())
        mainSource_->Apply();
      else
        // The form's refresh left the new object out: its fields read it now, initial values included.
        mainSource_->RequestRefresh();
    }
  }
  if (formControl) formControl->SetEnabled(true);
  if (Modal && runMode) {
    if (platform::TControl* owner = OwnerFormControl()) {
      owner->SetEnabled(false);
      // Tells SessionModeChanged that this caller disabled the owner form, so that a mode change
      // does not touch an owner it has not locked.
      ownerDisabled_ = true;
      // Listened to from the first run on (a caller runs again for every form it opens).
      if (!listensToMode_ && Entity && Entity->GetSession())
        if (TSignal* modeChanged = Entity->GetSession()->ModeChangedSignal()) {
          Connections()->Connect(modeChanged, SignalMethod<&TSCModalFormCaller::SessionModeChanged>(this));
          listensToMode_ = true;
        }
    }
    // Done after the opened form has been enabled again, and only if the control can take the
    // focus.
    if (TCustomScenarioEntity* first = form->FirstEditStop())
      if (auto* control = dynamic_cast<platform::TWinControl*>(first->GetControl()))
        if (control->CanFocus()) control->SetFocus();
  }
}

// The parameter points to a flag saying whether changes were applied. A null or false one leaves
// an earlier true in place, so one applied finish counts until the source goes.
void TSCModalFormCaller::MainSourceFinishing(platform::TComponent*, void* parameter) {
  if (const auto* apply = static_cast<const bool*>(parameter); apply && *apply) applied_ = true;
}

// Runs while the source is being destroyed, so the address of its current object is copied rather
// than pointed to. With no current object the remembered one is cleared, and FormClosed will then
// not move the list.
void TSCModalFormCaller::MainSourceGone(platform::TComponent* sender, void*) {
  auto* source = dynamic_cast<TClDataSource*>(sender);
  if (!source || !InRunMode()) return;
  const TOMDObjAddr* current = source->GetCurrentObject();
  remembered_.reset();
  if (current) {
    remembered_ = std::make_unique<TOMDObjAddr>();
    remembered_->Assign(*current);
  }
  if (loopBack_) loopBack_->PostTo(this, kCallerFormClosedMessage, {applied_});
  // Reset only after the flag has gone into the message, so the next form starts as not applied.
  applied_ = false;
  mainSource_ = nullptr;
}

void TSCModalFormCaller::FormHidden(platform::TComponent*, void*) {
  if (Modal)
    if (platform::TControl* owner = OwnerFormControl()) owner->SetEnabled(true);
  ownerDisabled_ = false;
  if (UpdateAfterClose)
    if (TClientApplication* application = ClientApplication())
      application->PostCall(DeferredMethod<&TSCModalFormCaller::RefreshOwnerForm>(this));
}

// While the opened form holds the owner locked, leaving run mode enables the owner and returning
// to run mode disables it again.
void TSCModalFormCaller::SessionModeChanged(platform::TComponent*, void*) {
  if (!ownerDisabled_ || !openedForm_) return;
  if (platform::TControl* owner = OwnerFormControl()) owner->SetEnabled(!InRunMode());
}

void TSCModalFormCaller::RefreshOwnerForm() {
  // Tested again because this runs as a deferred call, after FormHidden has returned.
  if (!Entity) return;
  TCustomScenarioEntity* form = (Entity->GetStateFlags() & kEntityForm) ? Entity : Entity->FindOwnerForm();
  auto* scenarioForm = dynamic_cast<TScenarioEntity*>(form);
  IDesignerTools* tools = DesignerTools();
  if (scenarioForm && tools && tools->IsDesignForm(*scenarioForm)) tools->RefreshDesignForm(*scenarioForm);
}

void TSCModalFormCaller::LoopBackReceived(int32_t command, TObjMaker& request) {
  if (command != kCallerFormClosedMessage) return;
  // Field 1 is the applied flag that MainSourceGone put into the message.
  FormClosed(request.GetBool(1));
}

// The subscriber is told about every closing, applied or not. The list moves only when changes
// were applied, the source is a list and an object was remembered.
void TSCModalFormCaller::FormClosed(bool applied) {
  if (OnClosed) OnClosed(*this, applied);
  if (!applied || !DataSource || !DataSource->GetIsList() || !remembered_) return;
  const TOMTypeAddr* cls = DataSource->GetClassAddr();
  if (!cls) return;
  TOMAttrAddr typeOf;
  typeOf.IDT = cls->IDT;
  TOMType* type = nullptr;
  try {
    type = DataSource->ComputeTypeOf(typeOf, remembered_.get());
  } catch (const EKxException& e) {
    TSysLog::WriteTo(kCallerChannel, e.what());
  }
  // The new object may be of another class than the list shows: a list of class 10 goes to an
  // object of 10 or of its descendants and ignores others. If the type could not be computed it is
  // null, and the list stays where it is.
  if (CallerTypeIsOrDescends(type, cls->IDT)) DataSource->GoToObject(remembered_.get());
}

}  // namespace kx
