#pragma once
// TScenarioEntity: the client scenario entity from which every placeable entity derives. Over the
// entity base (scenario/sc_entity.h) it
//  - finds its client session (set for every loaded entity, else found through the parents and cached);
//  - keeps a user hint (published "UserHint"), a design hint ("« %s »" with the display name, and the
//    bound data source's caption after "Источник данных: "), and an owned image;
//  - keeps a GUID under which per-user settings live (behaviour bit kEntityUserSettings): the GUID is
//    given only outside run mode, stored under the key "GUID" only when not null, and the settings are
//    read after load and written before destruction only in run mode with a GUID, in the configuration
//    store "<user>_<GUID as 32 hex digits>";
//  - joins the designer selection when selected and opens the design menu on a context click outside
//    run mode.
// TSEPropPanel is the base of the property pages of entities.
// UI thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/prop_panel.h"
#include "foundation/text.h"
#include "foundation/utilities.h"
#include "scenario/sc_entity.h"

namespace kx {

class IEntitySession;
class TKxImage;

inline constexpr std::string_view kEntityHintFormat = "« %s »"_cp;
inline constexpr std::string_view kEntityDataSourceHintFormat = "Источник данных: %s"_cp;
inline constexpr std::string_view kKeyEntityGUID = "GUID";

class TScenarioEntity : public TCustomScenarioEntity {
  KX_CLASS(TScenarioEntity, TCustomScenarioEntity)

 public:
  static void DefineProperties(TPropertyBuilder<TScenarioEntity>& p);

  explicit TScenarioEntity(platform::TComponent* owner);
  ~TScenarioEntity() override;
  // With per-user settings, a GUID and run mode: SaveUserSettings into the entity's store first.
  void BeforeDestruction() override;

  // ---- overrides of the base slots ----
  // Connects UpdateHint to the session's mode changes (once); with per-user settings EnsureGUID.
  void CreateControl() override;
  // Disconnects the mode handler, then the base work.
  void DestroyControl() override;
  // Base; UpdateHint; with per-user settings EnsureGUID and, in run mode with a GUID, LoadUserSettings.
  void AfterLoad() override;
  // Base; a context click of the control outside run mode opens the design menu of the entity.
  void ControlAssigned() override;
  void DataSourceChanged(TCustomDataSource* old) override;
  // Joins or leaves the session's selection.
  void SelectedChanged() override;
  // The session's new client data source; its loading mark follows the entity's loading bit.
  TCustomDataSource* CreateDataSource() override;
  // Base, then the key "GUID" with per-user settings.
  void LoadFromMaker(TObjMaker& record) override;
  void SaveToMaker(TObjMaker& record) override;
  // Base; then UpdateHint.
  void BuildControl() override;

  // ---- new slots, in order ----
  // In run mode, once the control is built and while the entity lives: the control shows hints and its
  // hint text is cleared (subclasses show their own).
  virtual void UpdateHint();
  virtual std::string GetCaptionText() const;
  // The design hint.
  virtual std::string GetHintText() const;
  // None here.
  virtual std::unique_ptr<TKxImage> GetImage() const;
  // Adds the property page classes of the entity; none here.
  virtual void GetPropPanelClasses(std::vector<const TClassInfo*>& list) const;
  virtual void UserHintChanged() {}
  virtual std::string GetDefaultHint() const { return {}; }
  virtual std::string GetDisplayName() const;

  // ---- interfaces ----
  // The session set for the entity, else that of the nearest parent that has one (cached); none.
  IEntitySession* GetSession() const;
  void SetSession(IEntitySession* session) { session_ = session; }
  TScenarioEntity* GetParentEntity() const;
  TScenarioEntity* GetChild(int32_t index) const;
  // True when the entity is one of this entity's parents.
  bool IsChildOf(const TCustomScenarioEntity* entity) const;
  // The entity itself or its nearest parent of the class; none.
  TScenarioEntity* FindParentOfClass(const TClassInfo& cls) const;
  // UserHint, or GetDefaultHint when it is empty.
  std::string GetUserHint() const;
  const std::string& StoredUserHint() const { return userHint_; }
  // Stores and runs UserHintChanged when different.
  void SetUserHint(std::string_view text);
  TKxImage* Image() const { return image_.get(); }
  // Replaces the image, freeing the old one.
  void SetImage(std::unique_ptr<TKxImage> image);
  // Focuses the panel, or makes the report item's page current and selects the item.
  void FocusControl();
  std::vector<const TClassInfo*> GetPropPanelClassList() const;

  const TGUID& GUID() const { return guid_; }
  void SetGUID(const TGUID& guid) { guid_ = guid; }
  // Outside run mode a null GUID becomes a new one; in run mode nothing changes.
  void EnsureGUID();
  // The name of the entity's per-user settings store: "<user>_<GUID as 32 hex digits>".
  std::string UserSettingsStoreName() const;

 private:
  bool InRunMode() const;
  void ModeChanged(TComponent* sender, void* parameter);
  void ControlClicked(TComponent* sender, void* parameter);

  IEntitySession* session_ = nullptr;
  mutable IEntitySession* cachedSession_ = nullptr;
  std::unique_ptr<TKxImage> image_;
  std::string userHint_;
  TGUID guid_;
  bool modeHandlerConnected_ = false;
};

// The base of the property pages of entities: the edited entity, and EntityChanged when it changes.
class TSEPropPanel : public TKxPropPanelCustom {
  KX_CLASS(TSEPropPanel, TKxPropPanelCustom)

 public:
  using TVirtualConstructor = TSEPropPanel*(platform::TComponent* owner);
  explicit TSEPropPanel(platform::TComponent* owner) : TKxPropPanelCustom(owner) {}

  TScenarioEntity* GetEntity() const { return entity_; }
  // Stores the entity (free-notified) and runs EntityChanged when it differs.
  void SetEntity(TScenarioEntity* entity);
  // Nothing here.
  virtual void EntityChanged() {}

 protected:
  void Notification(TComponent* component, platform::TOperation operation) override;

 private:
  TScenarioEntity* entity_ = nullptr;
};

}  // namespace kx
