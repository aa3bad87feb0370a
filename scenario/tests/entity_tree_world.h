#pragma once
// A small world for entity trees, the designer selection and design menus without a client session:
// a session double, a control double (a report item with published properties) and a few entity
// classes registered in EntityClassList. Shared by the tests, the fuzz target, its seeds and the
// benchmark.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/kx_action.h"
#include "foundation/config.h"
#include "foundation/errors.h"
#include "objmodel/signals.h"
#include "platform/properties.h"
#include "scenario/control_interface.h"
#include "scenario/core_component.h"
#include "scenario/data_source.h"
#include "scenario/entity_session.h"
#include "scenario/sc_registries.h"
#include "scenario/sc_selection.h"
#include "scenario/scenario_entity.h"

namespace kx::test {

// What the control double's click signal hands on.
struct TTreeTestClick {
  bool Right = false;
  TPoint Screen, Point;
};

// A report item with published properties: "Caption", "Color" and "Tag" (the tag holds the entity and
// must never be stored).
class TTreeTestControl : public TObject, public IKxReportItem {
  KX_CLASS(TTreeTestControl, TObject)
 public:
  static void DefineProperties(TPropertyBuilder<TTreeTestControl>& p) {
    p.String("Caption", [](const TTreeTestControl& c) { return c.Caption; },
             [](TTreeTestControl& c, const std::string& v) { c.Caption = v; });
    p.Integer("Color", [](const TTreeTestControl& c) { return static_cast<int64_t>(c.Color); },
              [](TTreeTestControl& c, int64_t v) { c.Color = static_cast<int32_t>(v); }, 0);
    p.Integer("Tag", [](const TTreeTestControl& c) { return static_cast<int64_t>(c.tag); },
              [](TTreeTestControl& c, int64_t v) { c.tag = static_cast<intptr_t>(v); }, 0);
  }
  TRect GetItemBounds() const override { return Bounds; }
  void SetItemBoundsRect(const TRect& rect) override { Bounds = rect; }
  bool IsItemSelected() const override { return Selected; }
  void SetItemSelected(bool selected) override { Selected = selected; }
  TSignal& ItemBoundsSignal() override { return boundsSignal; }
  TSignal& ItemClickSignal() override { return clickSignal; }
  void ClearPageSelection() override {}
  intptr_t GetItemTag() const override { return tag; }
  void SetItemTag(intptr_t value) override { tag = value; }
  bool ReadItemClick(const void* parameter, bool& contextButton, TPoint& screenPoint,
                     TPoint& itemPoint) const override {
    const auto* click = static_cast<const TTreeTestClick*>(parameter);
    contextButton = click->Right;
    screenPoint = click->Screen;
    itemPoint = click->Point;
    return true;
  }
  void Click(const TTreeTestClick& click) {
    TTreeTestClick copy = click;
    clickSignal.Emit(&copy);
  }

  std::string Caption;
  int32_t Color = 0;
  TRect Bounds{0, 0, 10, 10};
  bool Selected = false;

 private:
  intptr_t tag = 0;
  TSignal boundsSignal{nullptr}, clickSignal{nullptr};
};

// A test entity: builds a control double, has a settable entity kind, and tells what it was asked.
class TTreeTestEntity : public TScenarioEntity {
  KX_CLASS(TTreeTestEntity, TScenarioEntity)
 public:
  explicit TTreeTestEntity(platform::TComponent* owner) : TScenarioEntity(owner) {}
  void CreateControl() override {
    ++Builds;
    control = std::make_unique<TTreeTestControl>();
    SetControl(control.get());
    TScenarioEntity::CreateControl();
  }
  void DestroyControl() override {
    TScenarioEntity::DestroyControl();
    control.reset();
  }
  void AfterLoad() override {
    TScenarioEntity::AfterLoad();
    if (AfterLoads) AfterLoads->push_back(Name());
  }
  void SaveToMaker(TObjMaker& record) override {
    if (FailSave) throw EKxException("save failed");
    TScenarioEntity::SaveToMaker(record);
  }
  int32_t EntityKind() const override { return Kind; }
  void LoadUserSettings(TConfigStore& store) override { SettingsRead.push_back(store.Name); }
  void SaveUserSettings(TConfigStore& store) override {
    if (SettingsWritten) SettingsWritten->push_back(store.Name);
  }
  TTreeTestControl* Control() const { return control.get(); }

  int Builds = 0;
  int32_t Kind = 0;
  bool FailSave = false;
  std::vector<std::string> SettingsRead;
  std::vector<std::string>* SettingsWritten = nullptr;
  static inline std::vector<std::string>* AfterLoads = nullptr;

 private:
  std::unique_ptr<TTreeTestControl> control;
};

// Keeps per-user settings.
class TTreeTestSettingsEntity : public TTreeTestEntity {
  KX_CLASS(TTreeTestSettingsEntity, TTreeTestEntity)
 public:
  explicit TTreeTestSettingsEntity(platform::TComponent* owner) : TTreeTestEntity(owner) {
    SetBehaviorFlags(kEntityUserSettings);
  }
};

// Another class of the same make.
class TTreeTestOtherEntity : public TTreeTestEntity {
  KX_CLASS(TTreeTestOtherEntity, TTreeTestEntity)
 public:
  explicit TTreeTestOtherEntity(platform::TComponent* owner) : TTreeTestEntity(owner) {}
};

// Builds no control.
class TTreeTestBareEntity : public TScenarioEntity {
  KX_CLASS(TTreeTestBareEntity, TScenarioEntity)
 public:
  explicit TTreeTestBareEntity(platform::TComponent* owner) : TScenarioEntity(owner) {}
};

// A form entity: marks itself as the owner form of the entities below it.
class TTreeTestFormEntity : public TTreeTestEntity {
  KX_CLASS(TTreeTestFormEntity, TTreeTestEntity)
 public:
  explicit TTreeTestFormEntity(platform::TComponent* owner) : TTreeTestEntity(owner) {
    SetStateFlags(GetStateFlags() | kEntityForm);
  }
};

// The session as the entities see it.
class TTestEntitySession : public IEntitySession {
 public:
  TTestEntitySession()
      : component(new TCoreComponent(nullptr)),
        selection(new TScenarioSelection(component)),
        actions(new TKxActionList(component)),
        modeChanged(new TSignal(component)) {}
  // Frees the entities it owns with it.
  ~TTestEntitySession() override { component->Free(); }
  TTestEntitySession(const TTestEntitySession&) = delete;
  TTestEntitySession& operator=(const TTestEntitySession&) = delete;

  platform::TComponent* SessionComponent() override { return component; }
  bool IsRunMode() const override { return RunMode; }
  std::string UserName() const override { return User; }
  TSignal* ModeChangedSignal() override { return modeChanged; }
  TScenarioSelection& Selection() override { return *selection; }
  TKxActionList& DesignActions() override { return *actions; }
  TCustomDataSource* CreateDataSource(TScenarioEntity& /*entity*/) override {
    return new TCustomDataSource(nullptr);
  }
  void ShowDesignMenu(TScenarioEntity& entity, TPoint screenPoint, TPoint controlPoint) override {
    MenuRequests.push_back({&entity, screenPoint, controlPoint});
  }
  void ShowErrorNotice(std::string_view text) override { Notices.emplace_back(text); }

  // Switches the mode and tells the listeners.
  void SetRunMode(bool runMode) {
    RunMode = runMode;
    modeChanged->Emit(nullptr);
  }

  struct TMenuRequest {
    TScenarioEntity* Entity;
    TPoint Screen, Control;
  };
  bool RunMode = false;
  std::string User = "user";
  std::vector<std::string> Notices;
  std::vector<TMenuRequest> MenuRequests;

 private:
  TCoreComponent* component;
  TScenarioSelection* selection;
  TKxActionList* actions;
  TSignal* modeChanged;
};

// Starts the client class lists when needed and registers the test entity classes once.
inline void RegisterTreeTestClasses() {
  StartClientClassLists();
  TClassList& classes = EntityClassList();
  for (const TClassInfo* cls : {&TTreeTestEntity::StaticClass(), &TTreeTestSettingsEntity::StaticClass(),
                                &TTreeTestOtherEntity::StaticClass(), &TTreeTestBareEntity::StaticClass(),
                                &TTreeTestFormEntity::StaticClass()})
    if (!classes.FindClassOrNil(cls->Name())) classes.RegisterClass(*cls);
}

}  // namespace kx::test
