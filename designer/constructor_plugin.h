#pragma once
// The constructor plugin: builds the constructor desktops (form type 4) and constructor forms (type 5)
// and owns the eighteen commands that create classes, attributes and relations from them. Each command
// opens a design dialog at the point where the designer opened the menu; after OK a field entity for the
// new model element is placed there. A field that fails to build is freed; the model change stays.
//
//   TConstructActionMapper  which commands the selection offers (the rules are in MapActions).
//   TPlaceAnalyzer          what of a class is not yet shown under an entity.
//   Class tests             successors, members and internal relations a class may get.
//
// Forms of type 6 (TConstructTask) are made by CreateFormEntity but loaded by no plugin here. UI thread
// only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "designdialogs/om_tree_managers.h"
#include "designer/construct_forms.h"
#include "foundation/text.h"
#include "platform/component.h"
#include "platform/geometry_types.h"
#include "platform/scoped_seam.h"
#include "scenario/form_plugin.h"
#include "scenario/sc_common.h"
#include "scenario/sc_selection.h"

namespace kx {

class TDesignAction;
class TSignal;
class TOMAttrAddr;
class TOMTypeAddr;
class TType;

inline constexpr std::string_view kNotYetImplemented = "Пока не реализовано"_cp;

// The command ids.
inline constexpr std::string_view kCreateAttrAction = "CreateAttr", kCreateAnalyticAction = "CreateAnalytic",
                                  kCreateClassAction = "CreateClass", kCreateClassDefaultsAction = "CreateClassDefaults",
                                  kCreateSuccessorClassAction = "CreateSuccessorClass", kCreateChildAction = "CreateChild",
                                  kCreateChild2Action = "CreateChild2", kCreateSingleRelAction = "CreateSingleRel",
                                  kCreateTransRelAction = "CreateTransRel", kCreateEnumRelAction = "CreateEnumRel",
                                  kCreateEmbeddingRelAction = "CreateEmbeddingRel",
                                  kCreateAccordanceRelAction = "CreateAccordanceRel",
                                  kCreateInternalRelAction = "CreateInternalRel",
                                  kCreateOne2OneRelAction = "CreateOne2OneRel", kCreateChainRelAction = "CreateChainRel",
                                  kClassPropsAction = "ClassProps", kAttrPropsAction = "AttrProps",
                                  kPlaceConstructAction = "PlaceConstruct";

// The rows of the command table, in order.
struct TConstructCommandRow {
  std::string_view Id, Caption, Image;
};
inline constexpr int32_t kConstructCommandCount = 18;
extern const TConstructCommandRow kConstructCommands[kConstructCommandCount];

// ---- class tests of the commands ----
// A successor may be made of the class unless its IDT is 1, 2, 9, 28, 29 or 30.
bool ClassMayHaveSuccessors(int32_t IDT);
// Members may be added to the superclass and to classes the user defined.
bool ClassAllowsMembers(const TType* type);
// The superclass, or a user class without an attribute of an internal relation.
bool ClassAllowsInternalRelation(const TType* type);

// ---- building a new field ----
// The step of a new field's building that can fail: the field, made as a child of its parent entity and
// holding its address, is bound to the parent and its control built. The commands build every new field
// through the builder in use and free a field whose building failed (the model change stays).
class IConstructFieldBuilder {
 public:
  virtual ~IConstructFieldBuilder() = default;
  virtual void Build(TConstructCustomField& field, TCustomScenarioEntity& parent) = 0;
};

// Binds the field to the parent and builds its control.
class TConstructFieldBuilder : public IConstructFieldBuilder {
 public:
  void Build(TConstructCustomField& field, TCustomScenarioEntity& parent) override;
};

// A builder for tests: builds as the real one, then fails with the message, leaving the field built in
// part; it tells whether the last field it built has been freed since.
class TFailingFieldBuilder : public IConstructFieldBuilder, public platform::TComponent {
 public:
  explicit TFailingFieldBuilder(std::string message);
  ~TFailingFieldBuilder() override;
  void Build(TConstructCustomField& field, TCustomScenarioEntity& parent) override;
  int32_t Builds() const { return builds_; }
  bool LastFieldFreed() const { return builds_ > 0 && !field_; }

 protected:
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

 private:
  std::string message_;
  int32_t builds_ = 0;
  TConstructCustomField* field_ = nullptr;  // free notification
};

// The builder in use: the installed one, or the real one.
IConstructFieldBuilder& ConstructFieldBuilder();
// Installs a builder (not owned; it must outlive its use); nullptr returns to the real one. Gives back the
// builder it replaces (nullptr: the real one).
IConstructFieldBuilder* SetConstructFieldBuilder(IConstructFieldBuilder* builder);
using TScopedConstructFieldBuilder = platform::TScopedSeam<IConstructFieldBuilder*, &SetConstructFieldBuilder>;

// A form-load request for a class's constructor form: the class it is opened for.
class TConstructLoadParams : public TFormLoadParams {
 public:
  std::unique_ptr<TOMTypeAddr> ClassAddr;
};

// The class of the entity's place: walking up from the entity, a form entity gives its class address, a
// class panel the value class of its attribute; the first found wins. None.
const TOMTypeAddr* ResolveClassAddr(TCustomScenarioEntity* entity);
// A copy of it (a valid one only); none.
std::unique_ptr<TOMTypeAddr> ResolveClassAddrCopy(TCustomScenarioEntity* entity);

class TPlaceAnalyzer : public TObject {
  KX_CLASS(TPlaceAnalyzer, TObject)

 public:
  // Recomputes when the entity differs from the one analysed last.
  void Analyse(TCustomScenarioEntity* entity);
  // Recomputes always.
  void Reanalyse(TCustomScenarioEntity* entity);
  // The addresses listed (views of the owned copies).
  const TOMAddrList& Placed() const { return view_; }
  bool CanPlace() const { return canPlace_; }
  // The attribute found placeable (IDA); 0 for none.
  int32_t FirstPlaceable() const { return firstPlaceable_; }

 private:
  TCustomScenarioEntity* entity_ = nullptr;  // not owned; only compared
  TOMAddrCopies placed_;
  TOMAddrList view_;
  bool canPlace_ = false;
  int32_t firstPlaceable_ = 0;
};

class TConstructorPlugin : public TCustomFormPlugin, public IConstructorHost {
  KX_CLASS(TConstructorPlugin, TCustomFormPlugin)

 public:
  // The eighteen actions (entity kind 1, no hint, no shortcut); the global reference (also as the
  // constructor forms' host).
  explicit TConstructorPlugin(platform::TComponent* owner);
  ~TConstructorPlugin() override;

  // Base, then the actions join the session.
  void SessionStarted() override;
  // Type 4 a TConstructDesktop, 5 a TConstructForm, 6 a TConstructTask, owned by the request's owner;
  // a request made by OpenConstructForm gives its class address.
  TCustomFormEntity* CreateFormEntity() override;
  // The base work for types 4 and 5 only.
  void LoadForm() override;

  // The open constructor form of the class comes to the front; else the class's first constructor form
  // (one made when it has none) is loaded, anchored at the control. Answers the form entity; none.
  TCoreComponent* OpenConstructForm(const TOMTypeAddr& classAddr, platform::TControl* invokingControl) override;
  // The place button's run: the entity selected at (0, 0), PlaceConstruct enabled and executed.
  void PlaceInto(TScenarioEntity& entity) override;
  bool HasUnplaced(TCustomScenarioEntity& entity) override;
  // Places the entity inside the selected entity at the selection's point.
  void PlaceNewEntity(TCustomScenarioEntity& entity);

  TDesignAction* Action(std::string_view id) const;
  TSignal* PlacedSignal() const override { return placed_; }
  TPlaceAnalyzer& Analyzer() { return analyzer_; }
  TClientSession* Session() const { return GetSession(); }

  // ---- the commands (each on the session's selection) ----
  void CreateAttr(bool analytic);
  void CreateClass(int32_t kind);
  void CreateRelation(uint8_t kind);
  void CreateChainRel();
  void ShowAttrProps();
  void ShowClassProps();
  void PlaceConstruct();

  // The point where the designer opened the menu, in the desktop's client coordinates.
  TPoint MenuPoint() const;

 private:
  TScenarioEntity* Selected() const;
  // Algorithm 1, step 3: a new field of the class under the parent, built, placed at the point, shown
  // and focused; freed on any failure.
  TConstructCustomField* AddField(const TClassInfo& cls, TCustomScenarioEntity& parent, const TOMAttrAddr& address,
                                  TPoint point);
  // Moves the dialog to the menu point (placement 4) in the main window's desktop.
  void PlaceDialog(platform::TWinControl& dialog) const;

  std::vector<TDesignAction*> actions_;  // owned as components
  TSignal* placed_ = nullptr;            // owned as a component
  TPlaceAnalyzer analyzer_;
  TFormLoadParams* constructRequest_ = nullptr;  // the request OpenConstructForm runs; none
};

// The program's constructor plugin; none.
TConstructorPlugin* ConstructorPlugin();

class TConstructActionMapper : public TCustomActionMapper {
  KX_CLASS(TConstructActionMapper, TCustomActionMapper)

 public:
  using TCustomActionMapper::TCustomActionMapper;
  void MapActions() override;
};

void RegisterConstructorClasses();

}  // namespace kx
