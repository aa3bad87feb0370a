/*
 * Gives a scenario entity its link to a session, its hints and its per-user settings. Much depends
 * on which session applies (GetSession) and whether it is in run mode (InRunMode), where having no
 * session counts as not running. Outside run mode the entity receives a GUID and context clicks
 * open the design menu; in run mode the GUID names the store that settings are read from after
 * load and written to before destruction. The property page base at the end follows one edited
 * entity and drops it when it is freed.
 */
#include "scenario/scenario_entity.h"

#include "controls/custom_panel.h"
#include "controls/kx_object.h"
#include "foundation/cells.h"
#include "foundation/config.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/obj_maker.h"
#include "objmodel/signals.h"
#include "scenario/data_source.h"
#include "scenario/entity_addresses.h"
#include "scenario/entity_session.h"
#include "scenario/sc_selection.h"
#include "values/component_saver.h"
#include "values/kx_image.h"

namespace kx {

void TScenarioEntity::DefineProperties(TPropertyBuilder<TScenarioEntity>& p) {
  // Reads the stored text rather than GetUserHint, so a default hint is not saved as the user's
  // own; writing goes through SetUserHint so that UserHintChanged runs.
  p.String("UserHint", &TScenarioEntity::StoredUserHint,
           [](TScenarioEntity& e, const std::string& v) { e.SetUserHint(v); });
}

TScenarioEntity::TScenarioEntity(platform::TComponent* owner) : TCustomScenarioEntity(owner) {}

TScenarioEntity::~TScenarioEntity() = default;

void TScenarioEntity::BeforeDestruction() {
  // Saved here, while the entity is still whole, before the base starts to take it down.
  if ((GetBehaviorFlags() & kEntityUserSettings) && !IsNullGUID(guid_) && InRunMode()) {
    TConfigStore store(UserSettingsStoreName());
    SaveUserSettings(store);
  }
  TCustomScenarioEntity::BeforeDestruction();
}

bool TScenarioEntity::InRunMode() const {
  IEntitySession* session = GetSession();
  return session && session->IsRunMode();
}

// ---- overrides ----

void TScenarioEntity::CreateControl() {
  TCustomScenarioEntity::CreateControl();
  // The flag is set only when session, signal and connections are all there; otherwise a later
  // CreateControl tries again.
  if (!modeHandlerConnected_)
    if (IEntitySession* session = GetSession())
      if (TSignal* modeChanged = session->ModeChangedSignal())
        if (TSignalConnections* connections = Connections()) {
          const TSignalMethod handler = SignalMethod<&TScenarioEntity::ModeChanged>(this);
          if (!modeChanged->IsConnected(handler)) connections->Connect(modeChanged, handler);
          modeHandlerConnected_ = true;
        }
  if (GetBehaviorFlags() & kEntityUserSettings) EnsureGUID();
}

void TScenarioEntity::DestroyControl() {
  if (modeHandlerConnected_ && HasConnections() && !IsDestroying())
    Connections()->DisconnectMethod(SignalMethod<&TScenarioEntity::ModeChanged>(this));
  // Cleared so that the next CreateControl connects again.
  modeHandlerConnected_ = false;
  TCustomScenarioEntity::DestroyControl();
}

void TScenarioEntity::AfterLoad() {
  TCustomScenarioEntity::AfterLoad();
  UpdateHint();
  if (!(GetBehaviorFlags() & kEntityUserSettings)) return;
  // Has no effect in run mode, so an entity loaded there without a stored GUID keeps a null one
  // and reads no settings.
  EnsureGUID();
  if (InRunMode() && !IsNullGUID(guid_)) {
    TConfigStore store(UserSettingsStoreName());
    LoadUserSettings(store);
  }
}

void TScenarioEntity::ControlAssigned() {
  TCustomScenarioEntity::ControlAssigned();
  if (!Adapter() || !Adapter()->Control()) return;
  if (TSignal* click = Adapter()->GetClickSignal()) {
    const TSignalMethod handler = SignalMethod<&TScenarioEntity::ControlClicked>(this);
    // Keeps a repeated assignment from connecting twice, which would run ControlClicked twice for
    // one click.
    if (!click->IsConnected(handler))
      if (TSignalConnections* connections = Connections()) connections->Connect(click, handler);
  }
}

void TScenarioEntity::DataSourceChanged(TCustomDataSource* old) {
  TCustomScenarioEntity::DataSourceChanged(old);
  UpdateHint();
}

void TScenarioEntity::SelectedChanged() {
  TCustomScenarioEntity::SelectedChanged();
  IEntitySession* session = GetSession();
  if (!session) return;
  if (GetSelected()) session->Selection().Add(this);
  else session->Selection().Remove(this);
}

TCustomDataSource* TScenarioEntity::CreateDataSource() {
  IEntitySession* session = GetSession();
  if (!session) return nullptr;
  TCustomDataSource* ds = session->CreateDataSource(*this);
  if (ds) ds->SetLoadingMark(IsLoading());
  return ds;
}

void TScenarioEntity::LoadFromMaker(TObjMaker& record) {
  TCustomScenarioEntity::LoadFromMaker(record);
  if (!(GetBehaviorFlags() & kEntityUserSettings)) return;
  // A record without the key leaves guid_ as it is; a cell of another type or with fewer than 16
  // bytes raises before guid_ is touched.
  if (const TCell* cell = TComponentSaver::FindValue(record, kKeyEntityGUID)) {
    if (GetCellType(cell) != CELL_GUID || GetCellDataSize(cell) < 16)
      RaiseKxErrorFmt(kEntityRecordDamaged, {std::string(kKeyEntityGUID)});
    ReadGUIDCell(cell, guid_.Bytes);
  }
}

void TScenarioEntity::SaveToMaker(TObjMaker& record) {
  TCustomScenarioEntity::SaveToMaker(record);
  if ((GetBehaviorFlags() & kEntityUserSettings) && !IsNullGUID(guid_))
    TComponentSaver::StoreValue(record, kKeyEntityGUID, MakeGUIDCell(guid_.Bytes));
}

void TScenarioEntity::BuildControl() {
  TCustomScenarioEntity::BuildControl();
  UpdateHint();
}

// ---- new slots ----

void TScenarioEntity::UpdateHint() {
  // Calls come after load, build, data source and mode changes, so the conditions are tested here.
  // On leaving run mode it returns early and the hint stays as it was.
  if (IsDestroying() || !(GetStateFlags() & kEntityControlBuilt) || !InRunMode()) return;
  if (Adapter() && Adapter()->Control()) Adapter()->SetHint("");
}

std::string TScenarioEntity::GetCaptionText() const { return ClassName(); }

std::string TScenarioEntity::GetHintText() const {
  std::string hint = Format(kEntityHintFormat, {GetDisplayName()});
  // With a display name X the hint is « X »; a data source adds its caption after a carriage
  // return.
  if (TCustomDataSource* ds = GetDataSource()) {
    hint += '\r';
    hint += Format(kEntityDataSourceHintFormat, {GetEntityCaption(ds)});
  }
  return hint;
}

std::unique_ptr<TKxImage> TScenarioEntity::GetImage() const { return nullptr; }

void TScenarioEntity::GetPropPanelClasses(std::vector<const TClassInfo*>& /*list*/) const {}

std::string TScenarioEntity::GetDisplayName() const { return ClassName(); }

// ---- interfaces ----

IEntitySession* TScenarioEntity::GetSession() const {
  // A hit is cached and a miss is not, so a call made before a parent has its session can succeed
  // later. A session set on this entity wins over the cached one. Parents are asked for session_
  // alone, not for what they have cached themselves.
  if (session_) return session_;
  if (!cachedSession_)
    for (TCustomScenarioEntity* e = TCustomScenarioEntity::GetParentEntity(); e && !cachedSession_;
         e = e->GetParentEntity())
      if (auto* entity = dynamic_cast<TScenarioEntity*>(e)) cachedSession_ = entity->session_;
  return cachedSession_;
}

TScenarioEntity* TScenarioEntity::GetParentEntity() const {
  // Gives null for a parent of another class too, which is why the upward walks start from the
  // base method.
  return dynamic_cast<TScenarioEntity*>(TCustomScenarioEntity::GetParentEntity());
}

TScenarioEntity* TScenarioEntity::GetChild(int32_t index) const {
  return dynamic_cast<TScenarioEntity*>(TCustomScenarioEntity::GetChild(index));
}

bool TScenarioEntity::IsChildOf(const TCustomScenarioEntity* entity) const {
  if (!entity) return false;
  // Starts at the parent, so an entity is not a child of itself, whereas FindParentOfClass begins
  // with the entity itself.
  for (const TCustomScenarioEntity* e = TCustomScenarioEntity::GetParentEntity(); e; e = e->GetParentEntity())
    if (e == entity) return true;
  return false;
}

TScenarioEntity* TScenarioEntity::FindParentOfClass(const TClassInfo& cls) const {
  for (TCustomScenarioEntity* e = const_cast<TScenarioEntity*>(this); e; e = e->GetParentEntity())
    if (e->InheritsFrom(cls))
      if (auto* entity = dynamic_cast<TScenarioEntity*>(e)) return entity;
  return nullptr;
}

std::string TScenarioEntity::GetUserHint() const { return userHint_.empty() ? GetDefaultHint() : userHint_; }

void TScenarioEntity::SetUserHint(std::string_view text) {
  if (text == userHint_) return;
  userHint_ = text;
  UserHintChanged();
}

void TScenarioEntity::SetImage(std::unique_ptr<TKxImage> image) { image_ = std::move(image); }

void TScenarioEntity::FocusControl() {
  if (!Adapter() || !Adapter()->Control()) return;
  if (dynamic_cast<IKxReportItem*>(Adapter()->Control())) Adapter()->SelectAndFocus();
  else Adapter()->SetFocus();
}

std::vector<const TClassInfo*> TScenarioEntity::GetPropPanelClassList() const {
  std::vector<const TClassInfo*> list;
  GetPropPanelClasses(list);
  return list;
}

void TScenarioEntity::EnsureGUID() {
  // With no session InRunMode is false, so an entity outside any session still gets a GUID.
  if (InRunMode()) return;
  if (IsNullGUID(guid_)) guid_ = NewGUID();
}

std::string TScenarioEntity::UserSettingsStoreName() const {
  // User name user1 gives user1_ and 32 hex digits; without a session the name part is empty.
  // BeforeDestruction and AfterLoad check InRunMode first, so they have a session.
  IEntitySession* session = GetSession();
  return (session ? session->UserName() : std::string()) + "_" + GUIDToHex(guid_);
}

void TScenarioEntity::ModeChanged(TComponent* /*sender*/, void* /*parameter*/) { UpdateHint(); }

void TScenarioEntity::ControlClicked(TComponent* /*sender*/, void* parameter) {
  if (!parameter || !Adapter() || !Adapter()->Control()) return;
  IEntitySession* session = GetSession();
  if (!session || session->IsRunMode()) return;
  // Panels hand on a panel click record, report items their own; both carry the button and both points.
  if (auto* item = dynamic_cast<IKxReportItem*>(Adapter()->Control())) {
    bool context = false;
    TPoint screen, point;
    if (item->ReadItemClick(parameter, context, screen, point) && context)
      session->ShowDesignMenu(*this, screen, point);
  } else {
    // The parameter is an untyped pointer and this cast fits only a panel's record, so the
    // IKxReportItem test must come first.
    const auto* click = static_cast<const TKxClickRecord*>(parameter);
    if (click->Button == platform::mbRight) session->ShowDesignMenu(*this, click->ScreenPoint, click->Point);
  }
}

// ---- TSEPropPanel ----

void TSEPropPanel::SetEntity(TScenarioEntity* entity) {
  if (entity == entity_) return;
  // The old entity is let go before the new one is registered. EntityChanged runs last, when
  // GetEntity already gives the new entity, which may be null.
  if (entity_) RemoveFreeNotification(entity_);
  entity_ = entity;
  if (entity_) FreeNotification(entity_);
  EntityChanged();
}

void TSEPropPanel::Notification(TComponent* component, platform::TOperation operation) {
  TKxPropPanelCustom::Notification(component, operation);
  // Keeps entity_ from dangling when the entity is freed elsewhere. EntityChanged is not called on
  // this path.
  if (operation == platform::opRemove && component == entity_) entity_ = nullptr;
}

}  // namespace kx
