#pragma once
// TClientSession: the session of a logged-in user on the client. The client application makes and
// opens it after a login and frees it when the session stops. It owns the desktop frame (four dock
// hosts around the desktop panel), every form loaded through it, the design switches and run mode, the
// design actions, the toolbars and the per-user desktop settings.
//
// Opening (DoOpen), in order:
//   1. the data-source group (when there is one) is attached to the core transport;
//   2. the report controls' reference display size: ten times `common` `DisplaySize`;
//   3. user kind to the data starter's sub-mode (UserKindToStartMode; another kind raises "AUSerKind");
//   4. the data starter runs: local mode 2 with the sub-mode and its current flags plus bit 1, network
//      mode 1 with flags 2 (it restarts only when mode or flags differ);
//   5. the scenario conversion of the designer tools (when installed), "designer" = sub-mode 2;
//   6. the outward object model opens its form configurations in design form mode (0) for a local
//      designer, else in run form mode (1);
//   7. the desktop frame on the main window's client panel;
//   8. the size editors' list signal selects (an editor added) or deselects (taken out) the control's
//      entity, then UpdateDesignActions; their bounds signal reports a resize or move to
//      NotifyDesignChange;
//   9. a designer (kind 2) gets the designer desktop (OpenDesignerDesktop);
//  10. the connection "ClSession" -> "SrvSession" and the variables' record "ClGlobalVars" ->
//      "SrvGlobalVars" on the core transport;
//  11. CreateActionMappers.
// AfterOpen (run by the application once the server side runs) loads the desktop settings, places the
// buttons plugins asked for on the main toolbar (TMainTBEmulator), builds the toolbars and opens the
// desktop form.
//
// Closing (DoClose) frees the connection, unbinds the variables, stores the outward model's state (local
// mode; a failure is logged), releases the outward model and stops the data engine when it runs, so that
// the error of a failed open is the one that reaches the caller.
//
// Settings, configuration store "TClientSession" (written back only after AfterOpen read them):
//   "DesignerMenus"       the design menu configuration (a designer with a configuration only)
//   "Toolbars"            the toolbar layout record (one that did not read stays stored, and the default
//                         toolbars are not written over it, until the user edits the toolbars)
//   "DockHosts"           record: 1 left, 2 top, 3 right, 4 bottom host, each its property record cell
//   "Painter." + user     the desktop painter (only when the user changed it)
//   "LastDesktop"         the designer's last desktop form address (a value cell)
// A damaged value is skipped with a log line and the rest loads. The login's password is never written
// into settings, logs or errors.
//
// Forms: LoadForm fires OnLoadForm with the request; a form plugin puts the root entity it built into the
// request. No entity raises "Форма не загружена" and adds nothing. Loaded roots belong to the session;
// a root freed elsewhere leaves the open forms (and the desktop entity) without being freed again.
//
// Run mode is on while neither design switch is set. When it changes: entering run mode fires OnStore;
// in run mode the size editors are closed; OnModeChanged fires; the controls' global design flag follows.
//
// User-interface thread only.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text.h"
#include "platform/geometry_types.h"
#include "scenario/design_menu.h"
#include "scenario/entity_session.h"
#include "scenario/sc_base.h"
#include "scenario/sc_selection.h"

namespace kx {

class TClDataSource;
class TClientSession;
class TClientSetting;
class TCustomScenarioEntity;
class TDSClGroup;
class TDesktopPainterImage;
class TOMAttrAddr;
class TObjMaker;
class TDockHostPanel;
class TFormLoadParams;
class TKxActionList;
class TKxCustomAction;
class TKxCustomPanel;
class TKxDesktopPanel;
class TKxLayout;
class TOMFormAddr;
class TSCToolbar;
class TSCToolbarManager;
class TSignal;
class TTransportConnection;

inline constexpr std::string_view kClientSessionChannel = "SC_ClientSession";
inline constexpr std::string_view kClientSessionStore = "TClientSession";
inline constexpr std::string_view kToolbarsKey = "Toolbars";
inline constexpr std::string_view kDockHostsKey = "DockHosts";
inline constexpr std::string_view kSessionPainterKeyPrefix = "Painter.";
inline constexpr std::string_view kLastDesktopKey = "LastDesktop";
inline constexpr std::string_view kDesignerMenusKey = "DesignerMenus";
inline constexpr std::string_view kFormNotLoaded = "Форма не загружена"_cp;
inline constexpr std::string_view kDesignerDesktopCaption = "Рабочий стол конструктора"_cp;
inline constexpr std::string_view kResizeMoveCaption = "Изменение размера/перемещение"_cp;
// The data starter's unit has not run (a program assembled without it).
inline constexpr std::string_view kNoDataStarter = "Модуль запуска данных не создан"_cp;
inline constexpr std::string_view kSessionNotConnected = "Сессия не подключена к серверу"_cp;
inline constexpr std::string_view kSettingSkipped = "Настройка \"%s\" пропущена: %s"_cp;

// Ids of the dock hosts (they key the dock layout).
inline constexpr std::string_view kTopDockHostId = "A1DB03A104724A399C6AD6ACFD0A5257";
inline constexpr std::string_view kLeftDockHostId = "4495EB45C90A43EBB03EF219661C0B03";
inline constexpr std::string_view kRightDockHostId = "F5604AEE472143808C3AF334BCC9B195";
inline constexpr std::string_view kBottomDockHostId = "0602B88699CB4E4A980C990BE135641C";

// The session's main toolbar, docked in the top dock host of the main window.
inline constexpr std::string_view kMainToolbarCaption = "Главная панель"_cp;

// Lets plugins add an action as a button of the session's main toolbar (the toolbar captioned
// kMainToolbarCaption, docked in the top host; made when the session has none).
//
// The action becomes a tool of the catalogue at once. Its button is placed when the session's toolbar
// settings are known (PlacePending, run by AfterOpen after they loaded), so that a toolbar arrangement
// the user saved wins: a tool that a loaded toolbar already places gets no second button. A button
// added after that is placed at once.
class TMainTBEmulator {
 public:
  explicit TMainTBEmulator(TClientSession& session) : session_(session) {}
  void AddButton(TKxCustomAction* action);
  // Places the tools added before the settings loaded, in the order they came.
  void PlacePending();
  // The main toolbar, or null while the session has none.
  TSCToolbar* MainToolbar() const;

 private:
  // Puts the tool on the main toolbar unless a toolbar places it; show: make its button now.
  void Place(std::string_view guid, bool show);

  TClientSession& session_;
  std::vector<std::string> pending_;  // GUIDs of the tools waiting for PlacePending
  bool placing_ = false;              // PlacePending ran: buttons go on the toolbar at once
};

class TClientSession : public TCustomSession, public IEntitySession {
  KX_CLASS(TClientSession, TCustomSession)

 public:
  // Makes the signals, the selection, the client data-source group, the design action list, the toolbar manager with one spacer tool, the painter
  // (a copy of the application's when there is one) and the toolbar emulator; computes run mode once.
  explicit TClientSession(platform::TComponent* owner);
  ~TClientSession() override;
  // Writes the desktop settings (a failure is logged), then the base closes an open session.
  void BeforeDestruction() override;

  void DoOpen() override;
  void DoClose() override;
  void AfterOpen() override;

  // ---- forms ----
  // See the header comment. The request is the current one while it runs (the previous one is restored
  // afterwards, also on failure). Answers the root entity.
  TCoreComponent* LoadForm(TFormLoadParams& request);
  TFormLoadParams* CurrentLoadRequest() const { return currentLoad_; }
  int32_t GetOpenFormCount() const { return static_cast<int32_t>(openForms_.size()); }
  TCoreComponent* GetOpenForm(int32_t index) const { return openForms_.at(static_cast<size_t>(index)); }
  // Takes the address over; when it differs from the current one, opens it (OpenDesktop).
  void SetDesktopForm(std::unique_ptr<TOMFormAddr> address);
  const TOMFormAddr* DesktopForm() const { return desktopForm_.get(); }
  // Only while open with a desktop form: loads it as the desktop entity (the previous one is freed), sets
  // the title to the form's name and, for a designer, writes "LastDesktop".
  void OpenDesktop();
  // Frees the previous desktop entity; the new one is owned.
  void SetDesktopEntity(TCoreComponent* entity);
  TCoreComponent* DesktopEntity() const { return desktopEntity_; }
  // The desktop form of kind 4 (designer desktop) of the superclass, made as "Рабочий стол конструктора"
  // when it has none; a stored "LastDesktop" naming an existing form wins.
  void OpenDesignerDesktop();

  // ---- modes ----
  void SetDesignMode(bool on);
  void SetDesignDesktop(bool on);
  bool RunMode() const { return runMode_; }
  bool DesignModeSwitch() const { return designMode_; }
  bool DesignDesktopSwitch() const { return designDesktop_; }
  bool IsDesignerUser() const;
  // The design-change hook: a control was resized or moved in the designer. Nothing here.
  virtual void NotifyDesignChange(TObject* entity, std::string_view caption);

  // ---- actions and toolbars ----
  // Design actions: into the session's list (unique names) and the desktop panel's actions.
  void AddAction(TKxCustomAction* action);
  void AddActions(std::initializer_list<TKxCustomAction*> actions);
  TKxActionList& DesignActions() const { return *designActions_; }
  TKxActionList& DesignActions() override { return *designActions_; }
  // One mapper per registered mapper class (see TDesignActionMappers); run at the end of DoOpen.
  void CreateActionMappers();
  // Shows exactly the design actions the mappers allow for the current selection; nothing while the
  // application has no session.
  void UpdateDesignActions();
  TDesignActionMappers& ActionMappers() { return mappers_; }
  // Each action becomes a toolbar tool; an action without a name is named "A%d" from the signed 32-bit
  // checksum of its caption first. A tool whose name another tool has raises "Повторный GUID" and is
  // not added.
  void AddToolActions(std::initializer_list<TKxCustomAction*> actions);
  TMainTBEmulator& ToolbarEmulator() { return *emulator_; }
  TSCToolbarManager& ToolbarManager() const { return *toolbarManager_; }
  // The user changed the toolbars (the toolbar options): a stored layout that did not read at the start
  // may be written over from now on.
  void ToolbarsEdited() { toolbarsUnread_ = false; }
  // The stored toolbar layout did not read and the user has not changed the toolbars since.
  bool ToolbarsUnread() const { return toolbarsUnread_; }

  // ---- design menus ----
  // Replaces the configuration (none clears it); the menus are rebuilt on their next use.
  void SetDesignMenuConfig(std::unique_ptr<TDesignMenuConfig> config);
  const TDesignMenuConfig* GetDesignMenuConfig() const { return menus_.GetConfig(); }
  TDesignMenus& DesignMenus() { return menus_; }
  void ShowDesignMenu(TScenarioEntity& entity, TPoint screenPoint, TPoint controlPoint) override;

  // ---- entity trees ----
  // The tree format of sc_entity_tree.h with this session as the entities' session.
  void SaveEntity(TObjMaker& record, TScenarioEntity& entity, uint32_t flags);
  TScenarioEntity* LoadEntity(TObjMaker& record, TScenarioEntity* existingRoot, uint32_t flags,
                              platform::TComponent* parentComponent, TScenarioEntity* parentEntity,
                              bool& errorMark);

  // ---- data sources ----
  TDSClGroup* GetDSGroup() const;
  // A new client data source of the group (its server half made by the group's twin) with its own
  // loop-back endpoint on the application's loop-back transport. Raises when the group has no twin.
  TClDataSource* CreateClientDataSource();
  TCustomDataSource* CreateDataSource(TScenarioEntity& entity) override;
  // Every data source of the entity's form directory becomes a slave of the master through the
  // attribute (by class without one); the master itself is skipped. Nothing without a master.
  void LinkFormSources(TCustomScenarioEntity& entity, TCustomDataSource* master, const TOMAttrAddr* attr);
  // The data source the designer works with (sc_selection.h).
  TCustomDataSource* GetSelectedDataSource();
  // A new selection setting owned by the session under the next number, with the session's form loading
  // and data-source group; its server half is made by "SrvSession" command 3. Raises
  // kSessionNotConnected before the session opened its connection.
  TClientSetting* CreateSetting();

  // ---- the entities' view of the session ----
  platform::TComponent* SessionComponent() override { return this; }
  bool IsRunMode() const override { return runMode_; }
  std::string UserName() const override;
  TSignal* ModeChangedSignal() override { return onModeChanged_; }
  TScenarioSelection& Selection() override { return *selection_; }
  void ShowErrorNotice(std::string_view text) override;

  // ---- settings ----
  // Fires OnStore, then SaveDesktopSettings.
  void SaveSettings();
  void LoadDesktopSettings();
  // Only after the settings were loaded.
  void SaveDesktopSettings();
  bool SettingsLoaded() const { return settingsLoaded_; }
  void SetPainterChanged() { painterChanged_ = true; }
  TDesktopPainterImage& Painter() const { return *painter_; }

  // ---- desktop ----
  TKxCustomPanel* DesktopFrame() const { return frame_; }
  TKxDesktopPanel* DesktopPanel() const { return desktopPanel_; }
  TDockHostPanel* LeftHost() const { return hosts_[0]; }
  TDockHostPanel* TopHost() const { return hosts_[1]; }
  TDockHostPanel* RightHost() const { return hosts_[2]; }
  TDockHostPanel* BottomHost() const { return hosts_[3]; }
  TTransportConnection* SessionConnection() const { return connection_.get(); }

  TSignal* OnLoadForm() const { return onLoadForm_; }
  TSignal* OnFormLoaded() const { return onFormLoaded_; }
  TSignal* OnStore() const { return onStore_; }
  TSignal* OnModeChanged() const { return onModeChanged_; }

 protected:
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

 private:
  void UpdateMode();
  void ModeChanged();
  void BuildDesktop();
  void FreeDesktop();
  void SizeEditorBoundsChanged(platform::TComponent* sender, void* parameter);
  void SizeEditorListChanged(platform::TComponent* sender, void* parameter);
  std::string PainterKey() const;
  // Frees an owned root entity without the notification handling it twice.
  void FreeRootEntity(TCoreComponent* entity);

  std::unique_ptr<TMainTBEmulator> emulator_;
  TSignal* onLoadForm_;     // owned as components
  TSignal* onFormLoaded_;
  TSignal* onStore_;
  TSignal* onModeChanged_;
  std::unique_ptr<TOMFormAddr> desktopForm_;
  TCoreComponent* desktopEntity_ = nullptr;  // owned
  std::vector<TCoreComponent*> openForms_;   // owned
  bool runMode_ = false;
  bool designMode_ = false;
  bool designDesktop_ = false;
  TKxActionList* designActions_;              // owned as a component
  TScenarioSelection* selection_;             // owned as a component
  TDesignActionMappers mappers_;
  TDesignMenus menus_;
  TFormLoadParams* currentLoad_ = nullptr;
  bool settingsLoaded_ = false;
  std::unique_ptr<TTransportConnection> connection_;
  int32_t settingCounter_ = 0;
  TSCToolbarManager* toolbarManager_;         // owned as a component
  TKxCustomPanel* frame_ = nullptr;           // owned as a component, on the main window's desktop
  TKxDesktopPanel* desktopPanel_ = nullptr;
  TDockHostPanel* hosts_[4] = {};             // left, top, right, bottom
  std::unique_ptr<TDesktopPainterImage> painter_;
  bool painterChanged_ = false;
  bool toolbarsUnread_ = false;  // the stored layout stays as it is until the user edits
  bool sizeEditorsConnected_ = false;
};

// Installs the factory of the client application that makes a TClientSession.
void RegisterClientSessionFactory();
void UnregisterClientSessionFactory();

}  // namespace kx
