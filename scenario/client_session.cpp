/*
 * Runs the client half of a session: it starts the data engine and object model, builds the
 * desktop frame with its dock hosts and toolbars, loads forms and switches between run and design
 * mode. DoOpen prepares the engine, model, frame and transport; AfterOpen then applies the saved
 * settings, places waiting buttons and opens the desktop form. LoadForm passes a request through
 * signals and records the resulting root entity in openForms_, which Notification and
 * FreeRootEntity keep free of dead pointers. Saving must come before teardown, because forms write
 * into the model and settings are read from live controls.
 */
#include "scenario/client_session.h"

#include <algorithm>

#include "controls/custom_panel.h"
#include "controls/desktop_painter.h"
#include "controls/desktop_panel.h"
#include "controls/docking.h"
#include "controls/kx_action.h"
#include "controls/layout.h"
#include "controls/notices.h"
#include "controls/size_editor.h"
#include "controls/skins.h"
#include "engine/data_starter.h"
#include "foundation/config.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "foundation/sys_log.h"
#include "foundation/utilities.h"
#include "objmodel/form_decl.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_entities.h"
#include "objmodel/om_forms.h"
#include "scenario/cl_data_source.h"
#include "scenario/client_application.h"
#include "scenario/data_source.h"
#include "scenario/designer_faces.h"
#include "scenario/selection_setting.h"
#include "scenario/entity_addresses.h"
#include "scenario/loop_back_transport.h"
#include "scenario/main_form.h"
#include "scenario/sc_common.h"
#include "scenario/sc_entity_tree.h"
#include "scenario/scenario_entity.h"
#include "scenario/sc_variables.h"
#include "scenario/server_session.h"
#include "scenario/toolbars.h"
#include "scenario/transport.h"

namespace kx {

namespace {

// The log object is built on first use, so no static initialisation order matters; every message
// of this file goes through it.
const TSysLog& ClientSessionLog() {
  static const TSysLog log{std::string(kClientSessionChannel)};
  return log;
}

void LogSkippedSetting(std::string_view key, const std::exception& error) {
  ClientSessionLog().WriteFmt(kSettingSkipped, {std::string(key), std::string(error.what())});
}

// Runs one setting's work; a failure is logged under the key and the rest goes on.
template <class Work>
void WithSessionSetting(std::string_view key, Work&& work) {
  // EAbort is caught first and passed on, so an abort still ends the whole operation; other
  // standard exceptions cost only the setting under this key.
  try {
    work();
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception& e) {
    LogSkippedSetting(key, e);
  }
}

// Fields of "DockHosts" for the hosts in the session's order (left, top, right, bottom).
constexpr uint32_t kDockHostField[4] = {1, 2, 3, 4};

}  // namespace

// ---- TMainTBEmulator ----

void TMainTBEmulator::AddButton(TKxCustomAction* action) {
  if (!action) return;
  // Registration comes first because AddToolActions gives an unnamed action its name, and the guid
  // below is built from that name. Reversed, such an action would be queued under the bare prefix
  // and its tool not found.
  session_.AddToolActions({action});
  std::string guid = std::string(kActionToolPrefix) + action->Name();
  // Until PlacePending has run, the guid only waits: the saved arrangement is not loaded yet and
  // may already hold a place for this tool.
  if (placing_) Place(guid, true);
  else pending_.push_back(std::move(guid));
}

// Runs after the saved toolbars are loaded and before ShowAll, hence the false passed to Place.
// Once placing_ is set, later buttons are placed and shown at once.
void TMainTBEmulator::PlacePending() {
  std::vector<std::string> pending;
  pending.swap(pending_);
  for (const std::string& guid : pending) Place(guid, false);
  placing_ = true;
}

// The main toolbar is recognised by its caption alone and the first match wins; null tells Place
// to create one.
TSCToolbar* TMainTBEmulator::MainToolbar() const {
  TSCToolbarManager& manager = session_.ToolbarManager();
  for (int i = 0; i < manager.GetToolbarCount(); ++i)
    if (manager.GetToolbar(i)->Caption() == kMainToolbarCaption) return manager.GetToolbar(i);
  return nullptr;
}

void TMainTBEmulator::Place(std::string_view guid, bool show) {
  TSCToolbarManager& manager = session_.ToolbarManager();
  TSCTBTool* tool = TSCTBTool::FindTool(manager.Tools(), guid);
  if (!tool || tool->GetLinkCount() > 0) return;  // gone, or placed by the saved arrangement
  TSCToolbar* toolbar = MainToolbar();
  if (!toolbar) {
    toolbar = new TSCToolbar(nullptr);
    toolbar->SetCaption(kMainToolbarCaption);
    toolbar->SetHostName(kTopDockHostId);
    manager.AddToolbar(toolbar);
  }
  TToolLink* link = TToolLink::Create(tool, toolbar);
  // Before the toolbars are shown, ShowAll makes the panel with every button; after, the new button
  // (or the new toolbar) is shown here.
  if (show) {
    if (toolbar->Panel()) link->CreateControl();
    else toolbar->CreatePanel();
  }
}

// ---- construction ----

TClientSession::TClientSession(platform::TComponent* owner)
    : TCustomSession(owner),
      emulator_(std::make_unique<TMainTBEmulator>(*this)),
      onLoadForm_(new TSignal(this)),
      onFormLoaded_(new TSignal(this)),
      onStore_(new TSignal(this)),
      onModeChanged_(new TSignal(this)),
      designActions_(new TKxActionList(this)),
      selection_(new TScenarioSelection(this)),
      toolbarManager_(new TSCToolbarManager(this)),
      painter_(std::make_unique<TDesktopPainterImage>()) {
  designActions_->UniqueNames = true;
  // GetDSGroup casts the group to TDSClGroup without a check, so the session's group must be of
  // that class.
  SetGroup(new TDSClGroup(nullptr));
  toolbarManager_->RegisterTool(new TSpacerTool(toolbarManager_));
  // The application's painter is the starting look; LoadDesktopSettings later assigns the user's
  // saved one over it if there is one.
  if (TClientApplication* application = ClientApplication())
    if (application->Painter()) painter_->Assign(application->Painter());
  UpdateMode();
}

TClientSession::~TClientSession() {
  // Desktop first: freeing it takes it out of the open forms through the notification.
  if (desktopEntity_) FreeRootEntity(desktopEntity_);
  while (!openForms_.empty()) FreeRootEntity(openForms_.back());
  desktopForm_.reset();
  // The desktop panel holds a raw pointer to painter_, so the frame goes here, while that member
  // still exists; members are destroyed only after this body ends.
  FreeDesktop();
  mappers_.FreeMappers();
  emulator_.reset();
  SetGroup(nullptr);
  // The controls' design mode is the program's, not the session's: a session ended in design mode
  // must not hand it to the next session, which starts in run mode.
  if (!runMode_) kx::SetDesignMode(false);
}

void TClientSession::BeforeDestruction() {
  // The settings are read from the live toolbars and dock hosts, so they are saved before anything
  // is freed. A failure is logged and must not stop the destruction.
  try {
    SaveDesktopSettings();
  } catch (const std::exception& e) {
    ClientSessionLog().Write(std::string("Настройки рабочего стола не сохранены: "_cp) + e.what());
  }
  // The forms go while the model is still open: a design form saves its layout into the model as it
  // goes, and the close below stores the model and then ends it.
  if (desktopEntity_) FreeRootEntity(desktopEntity_);
  while (!openForms_.empty()) FreeRootEntity(openForms_.back());
  TCustomSession::BeforeDestruction();
}

// Forgets the entity everywhere before freeing it, so the free cannot come back through
// Notification. The erase also ends the callers' loops: with A and B open, back() gives B, then A,
// then the list is empty. A desktop entity is normally in both places, since LoadForm lists it
// too.
void TClientSession::FreeRootEntity(TCoreComponent* entity) {
  std::erase(openForms_, entity);
  if (desktopEntity_ == entity) desktopEntity_ = nullptr;
  RemoveFreeNotification(entity);
  entity->Free();
}

// ---- opening and closing ----

void TClientSession::DoOpen() {
  TCustomSession::DoOpen();
  ApplyReportDisplaySize();
  const bool local = Application() && Application()->IsLocal();
  const int32_t submode = UserKindToStartMode(LoginInfo().UserKind);
  TDataStarter* starter = DataStarter();
  if (!starter) RaiseKxError(kNoDataStarter);
  // A local start keeps the starter's own flags and adds bit 2, so flags 5 become 5 | 2 = 7; a
  // client start passes 2 alone.
  if (local)
    starter->Restart(kStarterModeLocal, static_cast<uint8_t>(submode), static_cast<uint8_t>(starter->StartFlags | 2));
  else
    starter->Restart(kStarterModeClient, static_cast<uint8_t>(submode), 2);
  if (IDesignerTools* tools = DesignerTools()) tools->ConvertScenarios(submode == kDesignerSubmode);
  // Init gets 0 only for a local application with a designer user; the other three combinations
  // give 1.
  GetOMGlobal().Init(local && submode == kDesignerSubmode ? 0 : 1);
  BuildDesktop();
  // The session can be closed and opened again, and DoClose leaves these connections in place.
  // Without the flag a second open would connect both handlers twice.
  if (!sizeEditorsConnected_) {
    Connections()->Connect(&SizeEditors().ListSignal(), SignalMethod<&TClientSession::SizeEditorListChanged>(this));
    Connections()->Connect(&SizeEditors().BoundsSignal(), SignalMethod<&TClientSession::SizeEditorBoundsChanged>(this));
    sizeEditorsConnected_ = true;
  }
  // Needs the model started by Init above, because it looks up forms there. If the session does
  // not yet count as opened, OpenDesktop returns at once and AfterOpen calls it again.
  if (IsDesignerUser()) OpenDesignerDesktop();
  TCustomTransport* transport = Application() ? Application()->Transport() : nullptr;
  // Without a transport no connection is made, and CreateSetting then raises kSessionNotConnected.
  if (transport) {
    // The server session's endpoint takes requests; this one answers none.
    connection_ = std::make_unique<TTransportConnection>(transport, std::string(kClientSessionEndpoint),
                                                         std::string(kServerSessionEndpoint),
                                                         [](int32_t, TObjMaker&, TObjMaker*) {});
  }
  TDistributedMaker& variables = Variables().Maker();
  variables.SetRemoteName(kServerGlobalVarsEndpoint);
  variables.SetLocalName(kClientGlobalVarsEndpoint);
  variables.SetTransport(transport);
  CreateActionMappers();
}

void TClientSession::DoClose() {
  TCustomSession::DoClose();
  const bool local = Application() && Application()->IsLocal();
  // Only a local session that is being destroyed takes the transport from the group; an ordinary
  // close leaves it set.
  if (local && Group() && IsDestroying()) Group()->SetTransport(nullptr);
  connection_.reset();
  Variables().Maker().SetTransport(nullptr);
  // The model must be saved before Done ends it. A failed save is only logged, so that Done and
  // the engine stop below still run.
  if (local) {
    try {
      if (GetOMGlobal().Declaration()) GetOMGlobal().SaveModelData();
    } catch (const std::exception& e) {
      ClientSessionLog().Write(std::string("Состояние модели не сохранено: "_cp) + e.what());
    }
  }
  GetOMGlobal().Done();
  // Only a running engine is stopped: a failed open must reach the caller with its own error.
  if (TDataStarter* starter = DataStarter(); starter && starter->IsStarted()) starter->Stop();
}

void TClientSession::AfterOpen() {
  // The order matters: the loaded arrangement links its tools first, PlacePending then adds only
  // tools that still have no link, and ShowAll makes the panels for the finished toolbars. The
  // desktop form opens last, into a frame already arranged.
  LoadDesktopSettings();
  emulator_->PlacePending();
  toolbarManager_->ShowAll();
  TCustomSession::AfterOpen();
  OpenDesktop();
}

// ---- the desktop frame ----

void TClientSession::BuildDesktop() {
  // A frame left from an earlier open is kept. When no frame can be built, hosts_ and
  // desktopPanel_ stay null, which is why the other methods test them before use.
  if (frame_) return;
  TClientApplication* application = ClientApplication();
  TKxCustomPanel* desktop = application ? application->GetDesktop() : nullptr;
  if (!desktop) return;  // no main window (a session without the windowed client)
  TKxLayout* desktopLayout = desktop->OwnLayout();
  if (!desktopLayout) {
    desktopLayout = TKxLayout::CreateIn(desktop, false, lmColumn);
    desktopLayout->SetMargin(0);
    desktopLayout->SetSpacing(0);
  }
  frame_ = new TKxCustomPanel(this);
  frame_->SetParent(desktop);
  frame_->SetFrame(fsSolid);
  frame_->SetSides(0);
  TKxLayout* column = TKxLayout::CreateIn(frame_, true, lmColumn);
  column->SetMargin(0);
  column->SetSpacing(0);
  struct THostShape {
    std::string_view Id;
    uint8_t Orientation;
    TSkinBoxSides Side;
  };
  // The order left, top, right, bottom is shared with hosts_ and kDockHostField, so index 1 is the
  // top host and is stored in field 2. Changing it in one place would load one host's settings
  // into another. Each host draws its border on the side facing the desktop panel.
  const THostShape shapes[4] = {{kLeftDockHostId, 1, fsRight},
                                {kTopDockHostId, 0, fsBottom},
                                {kRightDockHostId, 1, fsLeft},
                                {kBottomDockHostId, 0, fsTop}};
  for (int i = 0; i < 4; ++i) {
    auto* host = new TDockHostPanel(this);
    host->SetParent(frame_);
    host->SetHostName(shapes[i].Id);
    host->SetOrientation(shapes[i].Orientation);
    host->SetFrame(fsRaised);
    host->SetSides(shapes[i].Side);
    // A horizontal host takes the height of its content, a vertical one the width.
    if (shapes[i].Orientation == 0)
      host->SetHeightSizing(kSizingContent);
    else
      host->SetWidthSizing(kSizingContent);
    hosts_[i] = host;
  }
  desktopPanel_ = new TKxDesktopPanel(this);
  desktopPanel_->SetParent(frame_);
  desktopPanel_->SetCaption("");
  // The panel is given the session's painter object itself. Later changes must go through Assign,
  // as in LoadDesktopSettings; replacing the object would leave the panel with a dead pointer.
  TKxDesktopPanel::SetDesktopPainter(desktopPanel_, painter_.get());
  TKxLayout::CreateIn(desktopPanel_, false, lmNone);
  // The column holds the top host, the middle row and the bottom host, so top and bottom span the
  // full width while left and right stand only beside the desktop panel.
  column->AddItem(TopHost());
  // The row lies edge to edge like the column: an empty host takes no more room than its frame.
  TKxLayout* row = column->AddSubLayout();
  row->SetSpacing(0);
  row->AddItem(LeftHost());
  row->AddItem(desktopPanel_);
  row->AddItem(RightHost());
  column->AddItem(BottomHost());
  desktopPanel_->Show();
  desktopLayout->AddItem(frame_);
  TopHost()->BringToFront();
  LeftHost()->BringToFront();
  column->EndUpdate();
}

void TClientSession::FreeDesktop() {
  if (!frame_) return;
  // The members are cleared before the free, so that code running during it, Notification
  // included, finds no pointers to controls that are going away.
  TKxCustomPanel* frame = frame_;
  frame_ = nullptr;
  desktopPanel_ = nullptr;
  std::fill(std::begin(hosts_), std::end(hosts_), nullptr);
  frame->Free();
}

void TClientSession::SizeEditorBoundsChanged(platform::TComponent*, void*) {
  NotifyDesignChange(nullptr, kResizeMoveCaption);
}

// Keeps the selection in step with the size editors: action 0 adds the entity of the editor's
// control, any other action removes it. Controls that belong to no scenario entity are ignored.
void TClientSession::SizeEditorListChanged(platform::TComponent*, void* parameter) {
  const auto* change = static_cast<const TSizeEditorListChange*>(parameter);
  if (!change || !change->Editor) return;
  auto* entity = dynamic_cast<TScenarioEntity*>(EntityOfControl(change->Editor->Control()));
  if (!entity) return;
  if (change->Action == 0)
    selection_->Add(entity);
  else
    selection_->Remove(entity);
  UpdateDesignActions();
}

void TClientSession::NotifyDesignChange(TObject*, std::string_view) {}

// ---- forms ----

TCoreComponent* TClientSession::LoadForm(TFormLoadParams& request) {
  // Loads can nest: while form A loads, a handler may load B. currentLoad_ then goes from A to B
  // and back to A, and the destructor below restores it even when a handler throws.
  TFormLoadParams* previous = currentLoad_;
  currentLoad_ = &request;
  struct TRestoreRequest {
    TFormLoadParams*& Current;
    TFormLoadParams* Previous;
    ~TRestoreRequest() { Current = Previous; }
  } restore{currentLoad_, previous};
  // The handlers of this signal do the actual loading and must leave the root in ResultEntity; if
  // none does, the load fails with kFormNotLoaded.
  onLoadForm_->Emit(&request);
  TCoreComponent* entity = request.ResultEntity;
  if (!entity) RaiseKxError(kFormNotLoaded);
  // A handler may answer with a form that is already open; it is then neither listed nor watched a
  // second time, but onFormLoaded_ still fires.
  if (std::find(openForms_.begin(), openForms_.end(), entity) == openForms_.end()) {
    openForms_.push_back(entity);
    FreeNotification(entity);
  }
  onFormLoaded_->Emit(&request);
  return entity;
}

void TClientSession::Notification(platform::TComponent* component, platform::TOperation operation) {
  TCustomSession::Notification(component, operation);
  if (operation != platform::opRemove) return;
  // A root freed elsewhere: forgotten, never freed again.
  std::erase(openForms_, component);
  if (desktopEntity_ == component) desktopEntity_ = nullptr;
  // The frame sits in the application's desktop panel and may be freed from outside. Clearing the
  // pointers makes a later FreeDesktop do nothing instead of freeing it again.
  if (component == frame_) {
    frame_ = nullptr;
    desktopPanel_ = nullptr;
    std::fill(std::begin(hosts_), std::end(hosts_), nullptr);
  }
}

void TClientSession::SetDesktopEntity(TCoreComponent* entity) {
  // Without this test, setting the current entity again would free the very object that is to be
  // kept.
  if (entity == desktopEntity_) return;
  if (desktopEntity_) FreeRootEntity(desktopEntity_);
  desktopEntity_ = entity;
}

void TClientSession::SetDesktopForm(std::unique_ptr<TOMFormAddr> address) {
  // An equal address leaves the open desktop alone; a different one replaces it and reopens at
  // once if the session is open.
  if (TCustomValue::IsEqual(address.get(), desktopForm_.get())) return;
  desktopForm_ = std::move(address);
  OpenDesktop();
}

void TClientSession::OpenDesktop() {
  if (!Opened() || !desktopForm_) return;
  {
    TKxLayout* layout = desktopPanel_ ? desktopPanel_->OwnLayout() : nullptr;
    // Layout updates are held while the old desktop goes and the new one comes; the destructor of
    // endUpdate releases them even if the load raises.
    if (layout) layout->BeginUpdate();
    struct TEndUpdate {
      TKxLayout* Layout;
      ~TEndUpdate() {
        if (Layout) Layout->EndUpdate();
      }
    } endUpdate{layout};
    // The old desktop is freed before the new one is loaded, so after a failed load the session
    // has no desktop entity.
    SetDesktopEntity(nullptr);
    TFormLoadParams request;
    // The request gets a clone, because desktopForm_ stays with the session and is still needed
    // below.
    request.SetValue(TCustomValue::Clone(desktopForm_.get()));
    request.Owner = this;
    desktopEntity_ = LoadForm(request);
  }
  if (TClientApplication* application = ClientApplication()) {
    TOMForm* form = GetOMGlobal().GetFormByAddr(*desktopForm_);
    const TFormDecl* decl = form ? form->GetFormDecl() : nullptr;
    if (decl) application->SetTitle(decl->Name);
  }
  // Reached only after a successful load, so a form that could not be opened is not remembered as
  // the designer's last desktop.
  if (IsDesignerUser()) {
    TConfigStore store{std::string(kClientSessionStore)};
    store.WriteValue(kLastDesktopKey, TCustomValue::SaveToCell(desktopForm_.get()));
  }
}

void TClientSession::OpenDesignerDesktop() {
  std::unique_ptr<TOMFormAddr> candidate;
  TOMType* superclass = GetOMGlobal().GetSuperclass();
  // The fallback is the superclass's first desktop form, or a newly created one if it has none.
  if (superclass) {
    if (TOMForm* form = FindFirstClassForm(superclass->GetAddr(), ftConstructDesktop, 0))
      candidate.reset(static_cast<TOMFormAddr*>(TCustomValue::Clone(&form->GetAddr()).release()));
    else
      candidate = CreateClassForm(*superclass, kDesignerDesktopCaption, ftConstructDesktop, fkNone);
  }
  // The last desktop used replaces the fallback only if its address is valid and the form still
  // exists in the model. An unreadable record is logged and the fallback stays.
  WithSessionSetting(kLastDesktopKey, [&] {
    TConfigStore store{std::string(kClientSessionStore)};
    const TCell* cell = store.ReadValue(kLastDesktopKey);
    if (!cell) return;
    auto last = TCustomValue::CreateFromCell<TOMFormAddr>(cell);
    if (IsValidOMAddr(last.get()) && GetOMGlobal().GetFormByAddr(*last)) candidate = std::move(last);
  });
  SetDesktopForm(std::move(candidate));
}

// ---- modes ----

bool TClientSession::IsDesignerUser() const {
  return const_cast<TClientSession*>(this)->LoginInfo().UserKind == 2;
}

void TClientSession::SetDesignMode(bool on) {
  if (designMode_ == on) return;
  designMode_ = on;
  UpdateMode();
}

void TClientSession::SetDesignDesktop(bool on) {
  if (designDesktop_ == on) return;
  designDesktop_ = on;
  UpdateMode();
}

void TClientSession::UpdateMode() {
  // Run mode needs both flags off. With both on, switching one off changes nothing here, and
  // ModeChanged runs only when the second goes off too.
  const bool run = !designMode_ && !designDesktop_;
  if (run == runMode_) return;
  runMode_ = run;
  ModeChanged();
}

void TClientSession::ModeChanged() {
  // On return to run mode, listeners store their work first, while the size editors still exist.
  // The program-wide design mode is switched only after onModeChanged_, so its handlers still see
  // the old value there.
  if (runMode_) {
    onStore_->Emit(nullptr);
    SizeEditors().Clear();
  }
  onModeChanged_->Emit(nullptr);
  kx::SetDesignMode(!runMode_);
  UpdateDesignActions();
}

// ---- actions and toolbars ----

void TClientSession::AddAction(TKxCustomAction* action) {
  designActions_->Add(action);
  if (desktopPanel_) desktopPanel_->GetActionList().Add(action);
}

void TClientSession::AddActions(std::initializer_list<TKxCustomAction*> actions) {
  for (TKxCustomAction* action : actions) AddAction(action);
}

void TClientSession::AddToolActions(std::initializer_list<TKxCustomAction*> actions) {
  for (TKxCustomAction* action : actions) {
    if (!action) continue;
    // The name is derived from the caption, so the same caption gives the same name each time and
    // a saved arrangement can find its tool again. The cast makes the number signed: a value of -1
    // gives "A-1".
    if (action->Name().empty())
      action->SetName(Format("A%d", {static_cast<int32_t>(ComputeBufferChecksum(action->Caption()))}));
    auto* tool = new TActionTool(toolbarManager_);
    // If setting the action or registering fails, the tool is freed here and the error goes on;
    // actions handled earlier in the list stay registered.
    try {
      tool->SetAction(action);
      toolbarManager_->RegisterTool(tool);
    } catch (...) {
      tool->Free();
      throw;
    }
  }
}

void TClientSession::CreateActionMappers() { mappers_.CreateActionMappers(*this); }

void TClientSession::UpdateDesignActions() {
  TClientApplication* application = ClientApplication();
  // The mappers get null while the application holds no client session, and otherwise this
  // session.
  mappers_.UpdateDesignActions(application && application->GetClientSession() ? this : nullptr);
}

// ---- design menus ----

void TClientSession::SetDesignMenuConfig(std::unique_ptr<TDesignMenuConfig> config) {
  menus_.SetDesignMenuConfig(std::move(config));
}

void TClientSession::ShowDesignMenu(TScenarioEntity& entity, TPoint screenPoint, TPoint controlPoint) {
  menus_.ShowDesignMenu(*this, mappers_, entity, screenPoint, controlPoint);
}

// ---- entity trees ----

void TClientSession::SaveEntity(TObjMaker& record, TScenarioEntity& entity, uint32_t flags) {
  SaveEntityTree(record, entity, flags);
}

TScenarioEntity* TClientSession::LoadEntity(TObjMaker& record, TScenarioEntity* existingRoot, uint32_t flags,
                                            platform::TComponent* parentComponent, TScenarioEntity* parentEntity,
                                            bool& errorMark) {
  return LoadEntityTree(*this, record, existingRoot, flags, parentComponent, parentEntity, errorMark);
}

// ---- data sources ----

TDSClGroup* TClientSession::GetDSGroup() const { return static_cast<TDSClGroup*>(Group()); }

TClDataSource* TClientSession::CreateClientDataSource() {
  TClDataSource* ds = GetDSGroup()->CreateClientDataSource();
  TClientApplication* application = ClientApplication();
  if (application && application->LoopBack()) ds->SetLoopBack(application->LoopBack());
  return ds;
}

TCustomDataSource* TClientSession::CreateDataSource(TScenarioEntity&) { return CreateClientDataSource(); }

TClientSetting* TClientSession::CreateSetting() {
  if (!connection_) RaiseKxError(kSessionNotConnected);
  // The number identifies the setting to both sides: it goes to the client object and, in the post
  // below, to the server session. It is used up even if the post fails, so a failed number is not
  // given out again.
  const int32_t number = ++settingCounter_;
  // The callback captures this session, so the setting must not call it after the session is gone.
  auto* setting = new TClientSetting(this, number, connection_->Transport(), GetDSGroup(),
                                     [this](TFormLoadParams& request) { return LoadForm(request); });
  try {
    connection_->Post(kSrvSessionCreateSetting, {number});
  } catch (...) {
    delete setting;
    throw;
  }
  return setting;
}

void TClientSession::LinkFormSources(TCustomScenarioEntity& entity, TCustomDataSource* master,
                                     const TOMAttrAddr* attr) {
  if (!master) return;
  std::unique_ptr<TDSList> sources = entity.CollectDataSources(false);
  // The master may itself be among the entity's sources; it is skipped so that it is not linked to
  // itself.
  for (int32_t i = 0; i < TDSList::CountOf(sources.get()); ++i)
    if (TCustomDataSource* ds = sources->GetItem(i); ds && ds != master) ds->AddMasterLink(master, attr, false);
}

TCustomDataSource* TClientSession::GetSelectedDataSource() { return kx::GetSelectedDataSource(*this); }

// ---- the entities' view of the session ----

std::string TClientSession::UserName() const {
  return const_cast<TClientSession*>(this)->LoginInfo().UserName;
}

void TClientSession::ShowErrorNotice(std::string_view text) { kx::ShowErrorNotice(text, ""); }

// ---- settings ----

std::string TClientSession::PainterKey() const {
  // The painter is stored per user, prefix plus user name, whereas menus, toolbars and dock hosts
  // use one key for all users of the store.
  return std::string(kSessionPainterKeyPrefix) + const_cast<TClientSession*>(this)->LoginInfo().UserName;
}

void TClientSession::SaveSettings() {
  // Listeners of the store signal save their own state first, then the desktop settings follow.
  onStore_->Emit(nullptr);
  SaveDesktopSettings();
}

void TClientSession::LoadDesktopSettings() {
  TConfigStore store{std::string(kClientSessionStore)};
  WithSessionSetting(kDesignerMenusKey, [&] {
    if (const TCell* cell = store.ReadValue(kDesignerMenusKey)) {
      CheckObjectBlock(cell, GetCellSize(cell));
      auto config = std::make_unique<TDesignMenuConfig>();
      config->LoadFromCell(cell);
      SetDesignMenuConfig(std::move(config));
    }
  });
  WithSessionSetting(kToolbarsKey, [&] {
    // The store gives back whatever bytes were written: the block is checked before the record is read.
    if (const TCell* cell = store.ReadValue(kToolbarsKey)) {
      // Raised before the read and lowered only after it succeeds. If the check or the load
      // throws, it stays set, and SaveDesktopSettings leaves the stored record untouched instead
      // of overwriting it with a half-loaded arrangement.
      toolbarsUnread_ = true;
      CheckObjectBlock(cell, GetCellSize(cell));
      toolbarManager_->LoadFrom(cell);
      toolbarsUnread_ = false;
    }
  });
  WithSessionSetting(kDockHostsKey, [&] {
    const TCell* cell = store.ReadValue(kDockHostsKey);
    // BuildDesktop fills all four hosts or none, so testing the first is enough.
    if (!cell || !hosts_[0]) return;
    CheckObjectBlock(cell, GetCellSize(cell));
    TObjMaker record(const_cast<PCell>(cell), false);
    for (int i = 0; i < 4; ++i) {
      // Each host's record is checked on its own: a damaged one leaves that host as it is.
      WithSessionSetting(kDockHostsKey, [&] {
        const TCell* host = record.FindCell(kDockHostField[i]);
        if (!host) return;
        CheckObjectBlock(host, GetCellSize(host));
        TObjMaker hostRecord(const_cast<PCell>(host), false);
        hosts_[i]->LoadProperties(hostRecord);
      });
    }
  });
  const std::string painterKey = PainterKey();
  WithSessionSetting(painterKey, [&] {
    if (const TCell* cell = store.ReadValue(painterKey)) {
      CheckObjectBlock(cell, GetCellSize(cell));
      // Read whole before it replaces anything: a record failing half-way keeps the painter as it was.
      TDesktopPainterImage loaded;
      loaded.LoadFromCell(cell);
      painter_->Assign(&loaded);
    }
  });
  // Until this is set, SaveDesktopSettings does nothing, so a session that failed before loading
  // cannot overwrite the stored settings with its initial state.
  settingsLoaded_ = true;
}

void TClientSession::SaveDesktopSettings() {
  if (!settingsLoaded_) return;
  TConfigStore store{std::string(kClientSessionStore)};
  // Menus are written only for a designer user and only when a configuration is present; otherwise
  // the stored record stays as it is.
  if (IsDesignerUser() && menus_.GetConfig()) store.WriteValue(kDesignerMenusKey, menus_.GetConfig()->MakeCell());
  if (!toolbarsUnread_) store.WriteValue(kToolbarsKey, toolbarManager_->SaveTo());
  if (hosts_[0]) {
    TObjMaker record;
    for (int i = 0; i < 4; ++i) {
      TObjMaker hostRecord;
      hosts_[i]->SaveProperties(hostRecord);
      record.SetCell(kDockHostField[i], hostRecord.ExtractObject(true));
    }
    store.WriteValue(kDockHostsKey, record.ExtractObject(true));
  }
  // An unchanged painter is not written, so a user without a record of their own keeps starting
  // from the application's painter.
  if (painterChanged_) store.WriteValue(PainterKey(), painter_->SaveToCell());
}

// ---- factory ----

void RegisterClientSessionFactory() {
  // The session is created without an owner, so whoever calls the factory is responsible for
  // freeing it.
  SetClientSessionFactory([](TClientApplication&) -> TCustomSession* { return new TClientSession(nullptr); });
}

void UnregisterClientSessionFactory() { SetClientSessionFactory(nullptr); }

}  // namespace kx
