#pragma once
// The scenario entity base: one node of a form's entity tree (the form entity at the root; panels,
// labels, data fields, buttons, grids and report items below it).
//
// TCustomScenarioEntity keeps
//  - its parent and its children (a list that does not own: children are owned as components by their
//    parent or by the form's owner) with an edit (tab) order among siblings;
//  - one visual control reached through a control adapter (scenario/control_interface.h), built by
//    BuildControl and released by ReleaseControl;
//  - one bound data source of the form (free notification both ways), data sources of its own (owned)
//    and, for form entities, the form's data-source directory;
//  - state bits (kEntityLoading ..) and behaviour bits (kEntityFollowsSelection, kEntityUserSettings);
//  - an entity link (TScenarioEntityLink) through which it follows the moves of a sibling.
// Its own keys in the entity's property record are "OwnDSList", "DSIndex" and "Link", or, in clipboard
// transfer, only "CB_DataSource" {1 Name, 2 class address value, 3 IsList}.
//
// Edit order: an entity placed under a parent takes one more than the highest EditOrder among the
// parent's edit-chain children (1 when there is none); giving an entity the EditOrder of a sibling swaps
// the two, except while loading; removing a child and AfterLoad renumber the children 0..n-1. Children
// of equal EditOrder keep their list order when sorted.
//
// UI thread only.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "foundation/cells.h"
#include "foundation/text.h"
#include "platform/geometry_types.h"
#include "platform/properties.h"
#include "scenario/control_interface.h"
#include "scenario/core_component.h"

namespace kx {

class TObjMaker;
class TConfigStore;
class TCustomDataSource;
class TDSDirectory;
class TDSList;
class TClientSetting;
class TCustomScenarioEntity;
namespace platform {
class TWinControl;
}

inline constexpr std::string_view kComponentAssigned = "Компонент уже назначен"_cp;
inline constexpr std::string_view kEntityRecordDamaged = "Повреждена запись сущности: %s"_cp;

// Keys of the entity's own values in its property record.
inline constexpr std::string_view kKeyOwnDSList = "OwnDSList", kKeyDSIndex = "DSIndex", kKeyLink = "Link",
                                  kKeyClipboardDataSource = "CB_DataSource";

// State bits.
inline constexpr uint8_t kEntityLoading = 1, kEntityClipboard = 2, kEntityControlBuilt = 4,
                         kEntityClipboardForm = 8, kEntityForm = 16;
// Behaviour bits.
inline constexpr uint8_t kEntityFollowsSelection = 2, kEntityUserSettings = 4;

// Kinds of the children-changed signal.
inline constexpr int32_t kChildAdded = 0, kChildRemoved = 1, kChildMoved = 2;

// The parameter of the children-changed signal (the sender is the parent).
struct TEntityChildChange {
  TCustomScenarioEntity* Child = nullptr;
  int32_t Kind = kChildAdded;
};

// The link through which an entity follows a sibling (a caption label follows its data field): the
// master's MasterID is non-zero and unique among its siblings; a follower's SlaveID is that MasterID.
// Owned by its entity. The followers list owns its entities: a follower still listed when the link is
// freed (its master is freed) is freed with it; a follower freed elsewhere leaves the list.
class TScenarioEntityLink : public TCoreComponent {
  KX_CLASS(TScenarioEntityLink, TCoreComponent)

 public:
  static void DefineProperties(TPropertyBuilder<TScenarioEntityLink>& p);

  explicit TScenarioEntityLink(platform::TComponent* owner) : TCoreComponent(owner) {}
  // Frees the followers still listed.
  ~TScenarioEntityLink() override;

  int32_t GetMasterID() const { return masterID_; }
  void SetMasterID(int32_t id) { masterID_ = id; }
  int32_t GetSlaveID() const { return slaveID_; }
  void SetSlaveID(int32_t id) { slaveID_ = id; }

  // The entity that owns the link; none for a link without an entity owner.
  TCustomScenarioEntity* Entity() const;
  bool IsMaster() const { return masterID_ != 0; }
  // When MasterID is 0 it becomes one more than the highest MasterID among the siblings (at least 1).
  void EnsureMasterID();
  // Makes the entity's link a master (EnsureMasterID), takes its MasterID as SlaveID and forgets the
  // resolved master.
  void Follow(TCustomScenarioEntity* entity);
  // Both resolve first.
  int32_t GetFollowerCount();
  TCustomScenarioEntity* GetFollower(int32_t index);
  // The resolved master; none until Resolve found one.
  TCustomScenarioEntity* GetMaster() const { return master_; }
  // Finds the master among the siblings (SlaveID = its MasterID) and, for a master, the siblings that
  // follow it. A sibling that no longer follows leaves the list (and is no longer owned by it).
  void Resolve();
  // Connected to the bounds-changed signal of the entity's control: unless the entity is loading, each
  // follower's control keeps its size and moves with the master's right (bottom) edge when it lies at
  // or beyond the old right (bottom) edge, else with the left (top) edge. The new bounds become the
  // entity's last bounds.
  void MasterMoved(TComponent* sender, void* parameter);

 protected:
  void Notification(TComponent* component, platform::TOperation operation) override;

 private:
  void SetMaster(TCustomScenarioEntity* master);
  void AddFollower(TCustomScenarioEntity* follower);
  void DropFollower(TCustomScenarioEntity* follower);

  int32_t masterID_ = 0;
  int32_t slaveID_ = 0;
  TCustomScenarioEntity* master_ = nullptr;                      // free notification
  std::unique_ptr<std::vector<TCustomScenarioEntity*>> followers_;  // made on first use; owns them
};

class TCustomScenarioEntity : public TCoreComponent {
  KX_CLASS(TCustomScenarioEntity, TCoreComponent)

 public:
  using TVirtualConstructor = TCustomScenarioEntity*(platform::TComponent* owner);
  static void DefineProperties(TPropertyBuilder<TCustomScenarioEntity>& p);

  // Makes the entity link and the children-changed signal; the control is shown after load.
  explicit TCustomScenarioEntity(platform::TComponent* owner);
  // Frees the children it owns first, while the data sources they read still live; leaves the parent;
  // the other children forget it (they go as the components they are); the adapter, own data sources,
  // own directory and a pending clipboard record are freed.
  ~TCustomScenarioEntity() override;

  // ---- virtual operations, in slot order ----
  // Creates the visual control and binds it with SetControl; nothing here.
  virtual void CreateControl() {}
  // Undoes control building; here: frees the own data sources.
  virtual void DestroyControl();
  // After BuildControl; nothing here.
  virtual void ControlCreated() {}
  // Own data sources' after-load step; binding by DSIndex, then by the pending clipboard record;
  // RenumberChildren; ShowControl when the show-after-load flag is set and the control is built.
  virtual void AfterLoad();
  // Connects the link's MasterMoved to the control's bounds-changed signal when it has one; the
  // control's bounds become the last bounds.
  virtual void ControlAssigned();
  // Moves the new-selection subscription from the old data source to the bound one while behaviour bit
  // kEntityFollowsSelection is set; DSIndex follows the binding.
  virtual void DataSourceChanged(TCustomDataSource* old);
  // On each new selection of the bound data source while kEntityFollowsSelection is set; nothing here.
  virtual void SelectionChanged() {}
  // The designer selection changed; nothing here.
  virtual void SelectedChanged() {}
  // Factory of CreateOwnDataSource; none here.
  virtual TCustomDataSource* CreateDataSource() { return nullptr; }
  // Subscribes to or unsubscribes from the bound data source's new selections when bit
  // kEntityFollowsSelection changed.
  virtual void BehaviorFlagsChanged(uint8_t changed);
  // Reads / writes the own keys (record positioned on the entity's property record).
  virtual void LoadFromMaker(TObjMaker& record);
  virtual void SaveToMaker(TObjMaker& record);
  // Takes part in the edit order and the edit chain; false here.
  virtual bool InEditChain() const { return false; }
  // Gives EditOrder to the control as its tab order.
  virtual void EditOrderChanged();
  // Copies the loading bit into the bound data source's loading mark when the loading bit changed.
  virtual void StateFlagsChanged(uint8_t changed);
  // Fires the children-changed signal.
  virtual void ChildrenChanged(TCustomScenarioEntity* child, int32_t kind);
  // Selects the designer's popup menu and design actions; 0 here.
  virtual int32_t EntityKind() const { return 0; }
  // Per-user settings; nothing here.
  virtual void LoadUserSettings(TConfigStore& /*store*/) {}
  virtual void SaveUserSettings(TConfigStore& /*store*/) {}
  // Nothing when the control is built; else makes the adapter, CreateControl, marks the control built,
  // ControlCreated.
  virtual void BuildControl();
  virtual void ShowControl();
  // Frees the entity.
  virtual void Release();
  // Refreshes the control after a property change; nothing here.
  virtual void UpdateView() {}
  // Placing kind: 0 nothing inside, 1 desktop content, 2 form or page content, 3 columns or lines.
  virtual int32_t IsContainer() const { return 0; }

  // ---- published properties ----
  int32_t GetEditOrder() const { return editOrder_; }
  // Nothing when equal; stores it, and unless loading the sibling that had it takes the previous one.
  void SetEditOrder(int32_t value);
  // Stores and runs EditOrderChanged, no swapping.
  void StoreEditOrder(int32_t value);
  bool GetEditStop() const { return editStop_; }
  void SetEditStop(bool value) { editStop_ = value; }

  // ---- structure ----
  TCustomScenarioEntity* GetParentEntity() const { return parent_; }
  // Nothing when unchanged; leaves the old parent (which renumbers), joins the new one at the end with
  // the next edit order.
  void SetParentEntity(TCustomScenarioEntity* parent);
  int32_t GetChildCount() const { return static_cast<int32_t>(children_.size()); }
  // 0-based; raises for an index outside the children.
  TCustomScenarioEntity* GetChild(int32_t index) const;
  // Position among the siblings, -1 without a parent.
  int32_t GetIndex() const;
  // Moves the entity among its siblings (clamped) and runs the parent's ChildrenChanged(self, moved);
  // nothing when unchanged or without a parent.
  void SetIndex(int32_t index);
  void FreeChildren();
  // Children sorted by EditOrder (equal orders in list order), optionally only the edit-chain ones.
  std::vector<TCustomScenarioEntity*> GetSortedChildren(bool onlyEditChain) const;
  // Depth first, children in EditOrder: each edit-chain child is listed, and the walk descends into
  // every child. The entity itself is not listed.
  std::vector<TCustomScenarioEntity*> GetEditChain() const;
  // The first entity of the edit chain with EditStop set; none.
  TCustomScenarioEntity* FirstEditStop() const;
  // Sorts the children by EditOrder and numbers them 0, 1, 2 ...
  void RenumberChildren();
  // One more than the highest EditOrder among the edit-chain children other than `except`; 1 for none.
  int32_t NextEditOrder(const TCustomScenarioEntity* except) const;
  // The nearest parent with state bit kEntityForm.
  TCustomScenarioEntity* FindOwnerForm() const;
  // The entity itself or the nearest parent that owns a directory.
  TCustomScenarioEntity* FindDirectoryOwner() const;
  // The own directory, else that of FindDirectoryOwner (cached); none.
  TDSDirectory* GetDirectory();
  // Takes the directory over, freeing the previous own one.
  void SetDirectory(std::unique_ptr<TDSDirectory> directory);
  // Own client setting, else the nearest parent's (cached); none.
  TClientSetting* GetSetting();
  // The entities below look the setting up again (they may have cached the previous one).
  void SetOwnSetting(TClientSetting* setting) {
    ownSetting_ = setting;
    ForgetCachedLookups();
  }
  TScenarioEntityLink& Link() const { return *link_; }
  TSignal& ChildrenChangedSignal() const { return *childrenChanged_; }

  // ---- control ----
  // FreeChildren, DestroyControl, the adapter freed, the control-built bit cleared.
  void ReleaseControl();
  // The control held by the adapter; none.
  TObject* GetControl() const;
  // Raises "Компонент уже назначен" when a control is held; nothing for none; else the adapter takes it,
  // the control learns its entity, ControlAssigned runs.
  void SetControl(TObject* control);
  // The adapter; none until BuildControl.
  TControlInterface* Adapter() const { return adapter_.get(); }
  // The client panel of the parent's panel control, where this entity's panel goes; none.
  platform::TWinControl* GetParentClientPanel() const;
  const TRect& LastBounds() const { return lastBounds_; }
  void SetLastBounds(const TRect& bounds) { lastBounds_ = bounds; }
  bool ShowAfterLoad() const { return showAfterLoad_; }
  void SetShowAfterLoad(bool value) { showAfterLoad_ = value; }

  // ---- data ----
  TCustomDataSource* GetDataSource() const { return dataSource_; }
  // Nothing when unchanged; moves the free notification; DataSourceChanged(old).
  void SetDataSource(TCustomDataSource* dataSource);
  int32_t GetDSIndex() const { return dsIndex_; }
  // CreateDataSource's data source (none when it makes none), with the next directory index when asked
  // (and a directory exists), registered in the directory, appended to the own data sources. A failure
  // frees it and passes the error on.
  TCustomDataSource* CreateOwnDataSource(bool giveIndex);
  const std::vector<TCustomDataSource*>& OwnDataSources() const { return ownDataSources_; }
  // New list that does not own: with the flag the own data sources of the entity or of the nearest
  // parent with some; without it every data source of the directory in index order.
  std::unique_ptr<TDSList> CollectDataSources(bool ownOnly);
  // The bound data source of the entity or the nearest parent with one.
  TCustomDataSource* FindBoundDataSource() const;
  // The first data source of the directory, by ascending index, with this Name, class address and list
  // mode; none. An invalid address finds none.
  TCustomDataSource* FindDataSourceByName(std::string_view name, const TCell* classAddr, bool isList);
  // The pending "CB_DataSource" record read in clipboard transfer; none.
  const TCell* PendingClipboardRecord() const { return pendingClipboard_.get(); }

  // ---- flags ----
  uint8_t GetStateFlags() const { return stateFlags_; }
  uint8_t GetBehaviorFlags() const { return behaviorFlags_; }
  bool IsLoading() const { return (stateFlags_ & kEntityLoading) != 0; }
  // Store, then StateFlagsChanged / BehaviorFlagsChanged with the changed bits; nothing when equal.
  void SetStateFlags(uint8_t bits);
  void SetBehaviorFlags(uint8_t bits);
  uint8_t GetSelected() const { return selected_; }
  // Stores the designer selection and runs SelectedChanged when it changed.
  void SetSelected(uint8_t value);

 protected:
  // The bound data source going clears the binding (DataSourceChanged with the old one); an own data
  // source going leaves the own list.
  void Notification(TComponent* component, platform::TOperation operation) override;

 private:
  // Drops the cached directory and setting here and below (after a move or a new directory).
  void ForgetCachedLookups();
  void SaveClipboardKey(TObjMaker& record) const;
  void LoadOwnDataSources(const TCell* list);
  void BindByDSIndex();
  void ConsumeClipboardRecord();
  void FreeOwnDataSources();
  void SubscribeSelection(TCustomDataSource* dataSource);
  void UnsubscribeSelection();
  void SelectionArrived(TComponent* sender, void* parameter);

  TCustomScenarioEntity* parent_ = nullptr;
  std::vector<TCustomScenarioEntity*> children_;  // not owned
  TCustomDataSource* dataSource_ = nullptr;        // free notification both ways
  uint8_t selected_ = 0;
  std::unique_ptr<TControlInterface> adapter_;
  std::unique_ptr<TDSDirectory> ownDirectory_;
  std::vector<TCustomDataSource*> ownDataSources_;  // owned; free notification
  TDSDirectory* cachedDirectory_ = nullptr;
  TScenarioEntityLink* link_ = nullptr;  // owned component
  TRect lastBounds_{0, 0, 0, 0};
  uint8_t stateFlags_ = 0;
  TSignal* childrenChanged_ = nullptr;  // owned component
  uint8_t behaviorFlags_ = 0;
  int32_t dsIndex_ = 0;
  TClientSetting* ownSetting_ = nullptr;
  TClientSetting* cachedSetting_ = nullptr;
  bool editStop_ = false;
  int32_t editOrder_ = 0;
  bool showAfterLoad_ = true;
  bool tearingDown_ = false;  // the destructor runs: freed children tell nothing
  TCellPtr pendingClipboard_;
};

// The entity of the nearest parent (or the entity itself) with a non-zero EntityKind; 0 for none.
int32_t GetEntityKind(const TCustomScenarioEntity* entity);
// The entity bound to a control (read through a temporary adapter); none.
TCustomScenarioEntity* EntityOfControl(TObject* control);

}  // namespace kx
