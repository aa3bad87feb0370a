/*
 * Serves the session's form load requests, saves forms back, and finds open forms and places new
 * controls. TCustomFormPlugin takes a form's resource from an override or the model, loads it as
 * an entity tree or creates a new form entity, and leaves the result in the request. The entity
 * listens to the session's store signal and writes its resource back to the place it came from.
 * Load errors make closing and saving ask first, and declined_ carries a "no" from closing to the
 * next save. Plugin settings read with the form wait in pluginsRecord_ until AddPlugin hands them
 * out, so LoadFromMaker must run before plugins are attached.
 */
#include "scenario/form_plugin.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "controls/custom_panel.h"
#include "controls/kx_form.h"
#include "controls/message_box.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "foundation/sys_log.h"
#include "foundation/utilities.h"
#include "objmodel/form_conf.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_entities.h"
#include "objmodel/om_forms.h"
#include "platform/scope_exit.h"
#include "scenario/client_session.h"
#include "scenario/form_files.h"
#include "scenario/sc_common.h"
#include "scenario/sc_entity_tree.h"
#include "scenario/transport.h"
#include "values/component_saver.h"

namespace kx {

namespace {

[[noreturn]] void RaiseFormResourceDamaged(std::string_view reason) {
  RaiseKxErrorFmt(kFormResourceDamagedFmt, {std::string(reason)});
}

// None when the request carries another kind of value; LoadForm then finds no model form and
// creates a new entity.
const TOMFormAddr* FormAddrOfRequest(const TFormLoadParams& params) {
  return dynamic_cast<const TOMFormAddr*>(params.Value());
}

// Accepts a null or invalid address, so callers can pass formAddr_ unchecked.
TOMForm* FindModelForm(const TOMFormAddr* address) {
  if (!address || !address->IsValid()) return nullptr;
  return GetOMGlobal().GetFormByAddr(*address);
}

std::string CurrentConfigurationId() {
  TFRConfManager* manager = GetOMGlobal().FormsConf();
  TFRConfiguration* current = manager ? manager->GetCurrentConfiguration() : nullptr;
  return current ? current->GUID : std::string();
}

}  // namespace

TFormQuestionHook& FormQuestionHook() {
  static TFormQuestionHook hook;
  return hook;
}

namespace {
TObject*& AskedQuestionAnchor() {
  static TObject* anchor = nullptr;
  return anchor;
}
}  // namespace

TObject* FormQuestionAnchor() { return AskedQuestionAnchor(); }

int32_t AskFormQuestion(std::string_view caption, std::string_view text, TKxDialogButtons buttons, TObject* anchor) {
  // The message box gets the anchor as an argument. A hook has no such parameter and reads it
  // through FormQuestionAnchor while it runs.
  if (!FormQuestionHook()) return ShowMessageBox(kFormQuestionImage, caption, text, buttons, anchor, 0);
  // A question asked from inside a hook's answer keeps the outer anchor afterwards.
  TObject* outer = std::exchange(AskedQuestionAnchor(), anchor);
  // Restores on scope exit, so the outer anchor also comes back when the hook throws.
  auto restore = ScopeExit([outer] { AskedQuestionAnchor() = outer; });
  return FormQuestionHook()(caption, text, buttons);
}

// Accepts a zipped or a plain object cell. Failures to unpack it, to pass the block check or to
// yield a root are raised as one "resource damaged" error with the reason inside.
TScenarioEntity* LoadFormResourceTree(IEntitySession& session, const TCell* resource, platform::TComponent* owner,
                                      bool noControls, bool& loadErrors) {
  loadErrors = false;
  if (!resource) RaiseFormResourceDamaged(kResourceNotRecord);
  // Declared out here because resource points into it after unpacking and must stay valid until
  // the tree is loaded.
  TCellPtr unzipped;
  if (GetCellType(resource) == CELL_ZIPPED) {
    try {
      unzipped.reset(UnzipCell(resource));
    } catch (const std::exception& e) {
      RaiseFormResourceDamaged(e.what());
    }
    resource = unzipped.get();
  }
  // Placed after the unpacking so that it covers both the plain cell and the unpacked one.
  if (GetCellType(resource) != CELL_OBJECT) RaiseFormResourceDamaged(kResourceNotRecord);
  try {
    CheckObjectBlock(resource, GetCellSize(resource));
  } catch (const EKxException& e) {
    RaiseFormResourceDamaged(e.Message);
  }
  TObjMaker view(const_cast<PCell>(resource), false);
  TScenarioEntity* root =
      LoadEntityTree(session, view, nullptr, noControls ? kEntityTreeNoControls : 0, owner, nullptr, loadErrors);
  if (!root) RaiseFormResourceDamaged(kResourceRootNotLoaded);
  return root;
}

// ---- TCustomFormPlugin ----

TCustomFormPlugin::TCustomFormPlugin(platform::TComponent* owner) : TCoreClientPlugin(owner) {
  // Subscribes in two steps: here to the application's session change, and in SessionAttached to
  // the load signal of the session then current. GetSession gives none for a session of another
  // class, and nothing is connected then.
  if (Application())
    Connections()->Connect(Application()->SessionChangedSignal(),
                           SignalMethod<&TCustomFormPlugin::SessionAttached>(this));
}

TClientSession* TCustomFormPlugin::GetSession() const {
  return Application() ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
}

void TCustomFormPlugin::SessionAttached(platform::TComponent*, void*) {
  if (TClientSession* session = GetSession())
    Connections()->Connect(session->OnLoadForm(), SignalMethod<&TCustomFormPlugin::FormLoadRequested>(this));
}

void TCustomFormPlugin::FormLoadRequested(platform::TComponent*, void*) {
  TClientSession* session = GetSession();
  TFormLoadParams* request = session ? session->CurrentLoadRequest() : nullptr;
  if (!request) return;
  // Loading a form can bring in another load request before this one ends. The outer request is
  // kept and put back by the destructor, also when LoadForm throws.
  TFormLoadParams* previous = params_;
  params_ = request;
  struct TRestoreServed {
    TFormLoadParams*& Served;
    TFormLoadParams* Previous;
    ~TRestoreServed() { Served = Previous; }
  } restore{params_, previous};
  // A result already in the request means it has been answered, so it is not loaded a second time.
  if (!request->ResultEntity) LoadForm();
}

void TCustomFormPlugin::LoadForm() {
  TClientSession* session = GetSession();
  if (!params_ || !session) return;
  TFormLoadParams& params = *params_;
  const TOMFormAddr* address = FormAddrOfRequest(params);
  // 1-2: where the resource comes from.
  TOMForm* form = FindModelForm(address);
  // The current configuration is the default; a resource taken from the model replaces it with the
  // configuration of the declaring form.
  std::string configurationId = CurrentConfigurationId();
  bool fromFile = false;
  TCellPtr resource;
  if (form && FormOverrideExists(form->FormGUID)) {
    const TFormDecl* decl = form->GetFormDecl();
    TSysLog::WriteFmtTo(kFormPluginChannel, kFormResourceFromFileFmt,
                        {decl ? decl->Name : std::string(), GUIDToHex(form->FormGUID)});
    resource = ReadFormOverride(form->FormGUID);
    // Tells SaveResource later whether to write to the override or to the model. It follows what
    // was actually read, not the existence check.
    fromFile = resource != nullptr;
  } else if (form) {
    configurationId = form->GetDeclaringForm()->ConfGUID;
    resource = form->GetFormResource();
  }
  // 3: the owner.
  platform::TComponent* owner = params.Owner;
  // The owner falls back from the request's own to the session's desktop entity and then to the
  // session itself.
  if (!owner) owner = session->DesktopEntity();
  if (!owner) owner = session;
  TCustomFormEntity* entity = nullptr;
  if (resource) {
    bool loadErrors = false;
    TScenarioEntity* root = LoadFormResourceTree(*session, resource.get(), owner,
                                                 (params.Options & kFormLoadNoControls) != 0, loadErrors);
    entity = dynamic_cast<TCustomFormEntity*>(root);
    if (!entity) {
      // The loaded tree already exists at this point, so it is freed before raising; otherwise it
      // would stay behind with no request pointing to it.
      root->Free();
      RaiseFormResourceDamaged(kResourceRootNotForm);
    }
    params.ResultEntity = entity;
    if (loadErrors) entity->SetLoadErrors(true);
  } else {
    entity = CreateFormEntity();
    // The request stays without a result when no entity could be created.
    if (!entity) return;
    try {
      // The session and address are set before the control is built, because CreateControl returns
      // early without a session and would not subscribe to the store signal.
      if (owner && !entity->Owner()) owner->InsertComponent(entity);
      entity->SetFormAddr(address);
      entity->SetParentEntity(nullptr);
      entity->SetSession(session);
      entity->BuildControl();
      entity->ShowControl();
    } catch (...) {
      entity->Free();
      throw;
    }
    // Set after the control is built and shown, so a form that failed and was freed above is not
    // left in the request.
    params.ResultEntity = entity;
  }
  entity->SetConfigurationId(configurationId);
  entity->SetFromFile(fromFile);
  // A form opened for a selection setting is driven by it.
  if (params.Setting) entity->SetOwnSetting(params.Setting);
}

// ---- TFormPlugin ----

TFormPlugin::~TFormPlugin() {
  // Takes the plugin out of the entity's list, which would otherwise keep a dangling pointer. When
  // the entity itself deletes the plugin, entity_ is already null and this is skipped.
  if (entity_) entity_->RemovePlugin(this);
}

// Leaves the changes of entity_ to RemovePlugin and AddPlugin, so the back pointer and the
// entity's list stay in step. Null just detaches the plugin.
void TFormPlugin::SetFormEntity(TCustomFormEntity* entity) {
  if (entity == entity_) return;
  if (entity_) entity_->RemovePlugin(this);
  if (entity) entity->AddPlugin(this);
}

// ---- TCustomFormEntity ----

TCustomFormEntity::TCustomFormEntity(platform::TComponent* owner) : TScenarioEntity(owner) {
  SetStateFlags(GetStateFlags() | kEntityForm);
}

TCustomFormEntity::~TCustomFormEntity() {
  // Each plugin is unlisted and its back pointer cleared before the delete, so its destructor does
  // not call back into this half-destroyed entity. Taking the last element each time holds no
  // iterator across the delete.
  while (!plugins_.empty()) {
    TFormPlugin* plugin = plugins_.back();
    plugins_.pop_back();
    plugin->entity_ = nullptr;
    delete plugin;
  }
}

TClientSession* TCustomFormEntity::GetClientSession() const { return dynamic_cast<TClientSession*>(GetSession()); }

void TCustomFormEntity::BeforeDestruction() {
  try {
    TClientSession* session = GetClientSession();
    // A form is saved on its way out when the session is not in run mode and the control was
    // built. No question is asked here: CanClose has recorded a "no" in declined_. The save comes
    // before the base class's teardown, while the tree is still whole.
    if (session && !session->RunMode() && (GetStateFlags() & kEntityControlBuilt)) SaveResourceUnlessDeclined();
  } catch (const std::exception& e) {
    // The form goes anyway; the failed save is only reported.
    TSysLog::WriteTo(kFormEntityChannel, e.what());
  }
  TScenarioEntity::BeforeDestruction();
}

void TCustomFormEntity::CreateControl() {
  TScenarioEntity::CreateControl();
  SetStateFlags(GetStateFlags() | kEntityClipboardForm);
  TClientSession* session = GetClientSession();
  if (!session) return;
  // Keeps a control that is created again from subscribing twice, which would save the form twice
  // per store signal.
  if (!storeSubscribed_) {
    Connections()->Connect(session->OnStore(), SignalMethod<&TCustomFormEntity::SaveRequested>(this));
    storeSubscribed_ = true;
  }
  // A form built during a load request that has no valid address yet takes the requested one, so
  // it can be found in the model when saving.
  if ((!formAddr_ || !formAddr_->IsValid()) && session->CurrentLoadRequest())
    if (const TOMFormAddr* pending = FormAddrOfRequest(*session->CurrentLoadRequest())) SetFormAddr(pending);
}

void TCustomFormEntity::DestroyControl() {
  if (storeSubscribed_ && HasConnections()) {
    if (TClientSession* session = GetClientSession()) Connections()->Disconnect(session->OnStore());
  }
  // Cleared even when there was no session to disconnect from, so the next CreateControl
  // subscribes again.
  storeSubscribed_ = false;
  TScenarioEntity::DestroyControl();
}

void TCustomFormEntity::LoadFromMaker(TObjMaker& record) {
  TScenarioEntity::LoadFromMaker(record);
  if (const TCell* plugins = TComponentSaver::FindValue(record, kKeyPlugins)) {
    if (GetCellType(plugins) != CELL_OBJECT) RaiseKxErrorFmt(kEntityRecordDamaged, {std::string(kKeyPlugins)});
    CheckObjectBlock(plugins, GetCellSize(plugins));
    // Cloned because the found cell belongs to the record, while the settings are needed later,
    // when plugins are attached.
    pluginsRecord_.reset(CloneCell(plugins));
  }
}

void TCustomFormEntity::SaveToMaker(TObjMaker& record) {
  TScenarioEntity::SaveToMaker(record);
  // A clipboard copy carries no plugin settings.
  if (plugins_.empty() || (GetStateFlags() & kEntityClipboard)) return;
  TObjMaker all;
  bool any = false;
  for (TFormPlugin* plugin : plugins_) {
    TObjMaker settings;
    TComponentSaver saver(&settings);
    plugin->SaveSettings(saver);
    // Field 1 marks the sorted form; entries start at 2.
    if (!settings.Object() || settings.GetFieldCount(0) < 2) continue;
    // The plugin's name is the key LoadPluginSettings searches by, so renaming a plugin cuts it
    // off from settings saved earlier.
    TComponentSaver::StoreValue(all, plugin->Name(), settings.ExtractObject(true));
    any = true;
  }
  if (any) TComponentSaver::StoreValue(record, kKeyPlugins, all.ExtractObject(true));
}

void TCustomFormEntity::SetFormAddr(const TOMFormAddr* value) {
  std::unique_ptr<TOMFormAddr> copy;
  // Copied before formAddr_ is replaced, so value may point to the current address itself.
  if (value) copy = std::make_unique<TOMFormAddr>(value->IDT, value->UIDF);
  formAddr_ = std::move(copy);
  // The class may have been derived from the old form address; GetClassAddr works it out again.
  classAddr_.reset();
}

// Derived from the form address on first use and then kept. A class set through SetClassAddr takes
// precedence until SetFormAddr clears it; without either the result is null.
const TOMTypeAddr* TCustomFormEntity::GetClassAddr() {
  if (!classAddr_ && formAddr_ && formAddr_->IsValid()) classAddr_ = std::make_unique<TOMTypeAddr>(formAddr_->IDT);
  return classAddr_.get();
}

void TCustomFormEntity::SetClassAddr(const TOMTypeAddr* address) {
  classAddr_.reset();
  if (address) {
    classAddr_ = std::make_unique<TOMTypeAddr>();
    classAddr_->Assign(*address);
  }
}

std::string TCustomFormEntity::FormName() const {
  TOMForm* form = FindModelForm(formAddr_.get());
  const TFormDecl* decl = form ? form->GetFormDecl() : nullptr;
  return decl ? decl->Name : std::string();
}

PCell TCustomFormEntity::BuildResource() {
  TClientSession* session = GetClientSession();
  TObjMaker record(TObjMaker::CreateWith, true, kFormResourceRecordType, true);
  if (session)
    session->SaveEntity(record, *this, 0);
  else
    SaveEntityTree(record, *this, 0);
  // Held by a smart pointer because ZipCell returns a separate cell, the one the caller owns.
  // LoadFormResourceTree unpacks that same zipped form.
  TObjectPtr compact(record.ExtractObject(true));
  return ZipCell(compact.get());
}

void TCustomFormEntity::SaveResource() {
  // The form must be in the model even when the override is written, since its GUID names the
  // override.
  TOMForm* form = FindModelForm(formAddr_.get());
  if (!form) RaiseKxError(kNoSuchForm);
  TCellPtr resource(BuildResource());
  if (fromFile_) {
    TSysLog::WriteTo(kFormEntityChannel, kResourceSavedToFile);
    // The override writer is given the cell for good, hence release; the model's save just borrows
    // it.
    WriteFormOverride(form->FormGUID, resource.release());
  } else {
    form->SaveFormResource(resource.get());
  }
  // Reached after a successful write. If saving throws, the flag stays and the next close or save
  // asks again.
  loadErrors_ = false;
}

void TCustomFormEntity::SaveResourceUnlessDeclined() {
  // A refusal covers one save and is then used up; later saves go through.
  if (declined_) {
    declined_ = false;
    return;
  }
  SaveResource();
}

// Yes closes the form and lets BeforeDestruction save it, No closes it and makes that save skip
// itself, and any other answer keeps it open. Without load errors nothing is asked.
bool TCustomFormEntity::CanClose() {
  if (!loadErrors_) return true;
  const int32_t answer = AskFormQuestion(kCloseFormCaption, kCloseFormQuestion, dbCancel | dbYes | dbNo);
  if (answer == mrYes) return true;
  if (answer == mrNo) {
    declined_ = true;
    return true;
  }
  return false;
}

bool TCustomFormEntity::ConfirmSave() {
  if (!loadErrors_) return true;
  // While the application is terminating, a form with load errors is left unsaved and no question
  // is shown.
  if (TClientApplication* application = ClientApplication(); application && application->Terminating()) return false;
  std::string caption = Format(kSaveFormCaptionFmt, {FormName()});
  return AskFormQuestion(caption, kSaveFormQuestion, dbYes | dbNo) == mrYes;
}

void TCustomFormEntity::SaveRequested(platform::TComponent*, void*) {
  if (ConfirmSave()) SaveResourceUnlessDeclined();
}

// Null and a plugin already attached here are ignored. A plugin attached elsewhere is removed
// there first, so two entities do not both list it and delete it.
void TCustomFormEntity::AddPlugin(TFormPlugin* plugin) {
  if (!plugin || std::find(plugins_.begin(), plugins_.end(), plugin) != plugins_.end()) return;
  if (plugin->entity_ && plugin->entity_ != this) plugin->entity_->RemovePlugin(plugin);
  plugins_.push_back(plugin);
  plugin->entity_ = this;
  if (pluginsRecord_) LoadPluginSettings(*plugin);
}

// Detaches without deleting: from here on the plugin is no longer freed by this entity.
void TCustomFormEntity::RemovePlugin(TFormPlugin* plugin) {
  auto it = std::find(plugins_.begin(), plugins_.end(), plugin);
  if (it == plugins_.end()) return;
  plugins_.erase(it);
  plugin->entity_ = nullptr;
}

void TCustomFormEntity::LoadPluginSettings(TFormPlugin& plugin) {
  TObjMaker all(pluginsRecord_.get(), false);
  const TCell* entry = TComponentSaver::FindValue(all, plugin.Name());
  if (!entry || GetCellType(entry) != CELL_OBJECT) return;  // no settings of its own, or none readable
  CheckObjectBlock(entry, GetCellSize(entry));
  TObjMaker settings(const_cast<PCell>(entry), false);
  TComponentSaver saver(&settings);
  plugin.LoadSettings(saver);
}

// ---- open forms ----

TCustomFormEntity* FindOpenForm(const TOMFormAddr& address) {
  TClientApplication* application = ClientApplication();
  auto* session = application ? dynamic_cast<TClientSession*>(application->GetClientSession()) : nullptr;
  if (!session) return nullptr;
  // Compares the address data, not pointers, and the first matching form in the session's order
  // wins.
  for (int32_t i = 0; i < session->GetOpenFormCount(); ++i) {
    auto* form = dynamic_cast<TCustomFormEntity*>(session->GetOpenForm(i));
    if (form && form->GetFormAddr() && form->GetFormAddr()->IsEqualData(address)) return form;
  }
  return nullptr;
}

bool ActivateOpenForm(const TOMFormAddr& address) {
  TCustomFormEntity* form = FindOpenForm(address);
  if (!form) return false;
  // A form without a window of this class is not brought forward, yet the result is still true,
  // because it says that the form is open.
  if (auto* window = dynamic_cast<TKxCustomForm*>(form->GetControl())) {
    window->SetFocus();
    FormManager().BringToFront(window);
  }
  return true;
}

// ---- placing ----

TEntityPlacer::TEntityPlacer(TCustomScenarioEntity* parent, TPoint point, int32_t step)
    : x_(point.X), y_(point.Y), parent_(parent), rowBottom_(0), step_(step <= 0 ? kDesignGridStep : step) {}

// Rounds the position to the grid counted from the client area's corner. With a corner at 0 and
// step 8, x = 12 gives 1.5, rounded to 2, so 16; x = 20 gives 2.5, also rounded to 2, so 16 again.
void TEntityPlacer::Snap(const TRect& client) {
  // Halves go to the even multiple (the default rounding mode of nearbyint).
  x_ = client.Left + static_cast<int32_t>(std::nearbyint(static_cast<double>(x_ - client.Left) / step_)) * step_;
  y_ = client.Top + static_cast<int32_t>(std::nearbyint(static_cast<double>(y_ - client.Top) / step_)) * step_;
}

// Places entities left to right and wraps to a new row. With step 8, a client area from 0 to 100
// and 40 by 20 controls starting at (0, 0), the first goes to x = 0 and the second to x = 48. The
// third would end at 96 + 40 = 136, so it moves to x = 0, y = 20 + 8 = 28, which snaps to 32.
void TEntityPlacer::Place(TCustomScenarioEntity& entity) {
  if (!parent_) RaiseKxError(kNoPlatformEntity);
  TControlInterface parentControl(parent_->GetControl());
  const TRect client = parentControl.GetClientBounds();
  TControlInterface control(entity.GetControl());
  const TRect bounds = control.GetBounds();
  const int32_t w = bounds.Right - bounds.Left;
  const int32_t h = bounds.Bottom - bounds.Top;
  Snap(client);
  rowBottom_ = std::max(rowBottom_, y_);
  // Tested once, so a control wider than the client area is put at the left edge and sticks out.
  if (client.Right < x_ + w) {
    x_ = client.Left;
    y_ = rowBottom_ + step_;
    Snap(client);
  }
  control.SetBounds(TRect{x_, y_, x_ + w, y_ + h});
  x_ += w + step_;
  // Keeps the lowest edge so far, so the next row clears the tallest control and not just the last
  // one.
  rowBottom_ = std::max(rowBottom_, y_ + h);
}

// The placer lasts for one call, so entities placed one by one through here do not line up in a
// row; each starts from its own point.
void PlaceEntityOnGrid(TCustomScenarioEntity& entity, TPoint point, int32_t step) {
  TEntityPlacer placer(entity.GetParentEntity(), point, step == -1 ? kDesignGridStep : step);
  placer.Place(entity);
}

void PlaceNewEntity(TScenarioEntity& entity, TPoint point, const std::function<void()>& bind, bool focus) {
  try {
    // Runs first because placing reads the entity's parent and control, which must exist by then.
    bind();
    PlaceEntityOnGrid(entity, point, -1);
    entity.ShowControl();
  } catch (...) {
    // On failure the entity is freed here, so the caller must not touch it after an exception.
    // Focusing stands outside the try, so an error there leaves the placed entity alive.
    entity.Free();
    throw;
  }
  if (focus) entity.FocusControl();
}

}  // namespace kx
