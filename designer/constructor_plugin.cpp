/*
 * Runs the class constructor's commands: it opens class forms, lets dialogs change the object
 * model, and puts a field for the result on the form, panel or desktop being edited. A command
 * reads the session's selection for its target and point, resolves the class from the nearest
 * enclosing class panel or form, runs a modal dialog, and builds a field unless its place has gone
 * meanwhile. TPlaceAnalyzer compares the class's attributes with the fields already shown; the
 * placement command, the place button and the action mapper all rely on it. The mapper decides on
 * each mapping which commands suit the selected entity. The first plugin created serves as the
 * global instance and as the host that forms and fields call.
 */
#include "designer/constructor_plugin.h"

#include <utility>

#include "controls/custom_panel.h"
#include "controls/dialogs.h"
#include "controls/kx_form.h"
#include "designdialogs/analytic_create.h"
#include "designdialogs/attr_dialogs.h"
#include "designdialogs/class_dialogs.h"
#include "designdialogs/om_pickers.h"
#include "designdialogs/relation_dialogs.h"
#include "designer/construct_desktop.h"
#include "foundation/errors.h"
#include "objmodel/form_decl.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_entities.h"
#include "objmodel/om_forms.h"
#include "objmodel/signals.h"
#include "objmodel/types.h"
#include "scenario/client_application.h"
#include "scenario/client_session.h"
#include "scenario/main_form.h"
#include "scenario/control_interface.h"
#include "scenario/decor_entities.h"
#include "scenario/entity_addresses.h"
#include "scenario/sc_registries.h"
#include "scenario/std_scenario_actions.h"

namespace kx {

// One row per command: id, caption, image. The plugin's constructor makes its actions in this
// order and picks the handler by id, so a new row also needs a test there. The array size is fixed
// by kConstructCommandCount: too many rows do not compile, while too few leave empty rows at the
// end that would still become actions.
const TConstructCommandRow kConstructCommands[kConstructCommandCount] = {
    {kCreateAttrAction, "Создать атрибут"_cp, "attribute"},
    {kCreateAnalyticAction, "Создать аналитику"_cp, "func_analytic_equal"},
    {kCreateClassAction, "Создать класс"_cp, "create_class"},
    {kCreateClassDefaultsAction, "Создать настройку"_cp, "create_class::::configure"},
    {kCreateSuccessorClassAction, "Создать наследника"_cp, "create_child_class"},
    {kCreateChildAction, "Создать дочерний класс"_cp, "create_slave_class"},
    {kCreateChild2Action, "Создать дочерний класс с передаточным отношением"_cp, "create_2parent"},
    {kCreateSingleRelAction, "Создание унитарного отношения"_cp, "create_ref1"},
    {kCreateTransRelAction, "Создание передаточного отношения"_cp, "create_ref2"},
    {kCreateEnumRelAction, "Создание перечислимого отношения"_cp, "create_ref3"},
    {kCreateEmbeddingRelAction, "Создание вложения"_cp, "connect_interface"},
    {kCreateAccordanceRelAction, "Создание отношения соответствия"_cp, "create_peer_to_peer"},
    {kCreateInternalRelAction, "Создание внутреннего отношения"_cp, "internal_ref"},
    {kCreateOne2OneRelAction, "Создание отношения один к одному"_cp, "create_peer_to_peer"},
    {kCreateChainRelAction, "Создание цепочечного отношения"_cp, "create_peer_to_peer"},
    {kClassPropsAction, "Свойства класса"_cp, "::create_class::view"},
    {kAttrPropsAction, "Свойства атрибута"_cp, "::attribute::view"},
    {kPlaceConstructAction, "Разместить..."_cp, "place"},
};

namespace {

// The design actions of the constructor show for entity kind 1 only.
constexpr uint8_t kConstructActionKinds = 1 << kConstructorEntityKind;
// Where a successor lands relative to the reference it was made from.
constexpr int32_t kSuccessorOffsetX = 20, kSuccessorOffsetY = 60;
// Relation kinds of the relation commands.
constexpr uint8_t kRelSingle = 1, kRelEmbedding = 2, kRelAccordance = 3, kRelOne2One = 4, kRelEnum = 6,
                  kRelInternal = 7, kRelTransfer = 8;

// The plugin the mapper takes its commands from. Set by the first instance created and cleared by
// that same instance's destructor.
TConstructorPlugin* gConstructorPlugin = nullptr;

// Frees a dialog when its scope ends, whether by cancel, early return or exception. Whatever the
// dialog produced must therefore be copied out before the closing brace.
struct TConstructDialogFree {
  TKxCustomForm* Dialog;
  ~TConstructDialogFree() { Dialog->Free(); }
};

// The entity a command runs on, told when it is freed while the command's dialog is open (its form
// closed meanwhile): the dialog's model change stays, and the new field has nowhere to go.
class TCommandPlaceWatch : public platform::TComponent {
 public:
  // A null entity is allowed and is simply not watched.
  explicit TCommandPlaceWatch(TScenarioEntity* entity) : platform::TComponent(nullptr), entity_(entity) {
    if (entity_) FreeNotification(entity_);
  }
  // Once the entity has been freed entity_ is null, so there is nothing left to unsubscribe from.
  ~TCommandPlaceWatch() override {
    if (entity_) RemoveFreeNotification(entity_);
  }
  // None once the watched entity has been freed; commands test this after their dialog and before
  // they touch the selection pointer taken earlier.
  TScenarioEntity* Entity() const { return entity_; }
  // Called for the removal of other components too, hence the comparison with entity_.
  void Notification(platform::TComponent* component, platform::TOperation operation) override {
    platform::TComponent::Notification(component, operation);
    if (operation == platform::opRemove && component == entity_) entity_ = nullptr;
  }

 private:
  TScenarioEntity* entity_;
};

// The type for a number, or none for 0, an unknown number, a type without its Type object or a
// deleted one. Callers keep the number across a dialog and look the type up again afterwards.
TOMType* LiveType(int32_t IDT) {
  TOMType* type = IDT ? GetOMGlobal().GetType(IDT) : nullptr;
  return type && type->Type && !type->IsDeleted() ? type : nullptr;
}

// The declaration of the form a load request names. None when there is no request, its value is
// not a form address, the address is invalid or the model has no such form; callers take that as
// "not ours to serve".
const TFormDecl* RequestedFormDecl(const TFormLoadParams* request) {
  const auto* address = request ? dynamic_cast<const TOMFormAddr*>(request->Value()) : nullptr;
  if (!address || !address->IsValid()) return nullptr;
  TOMForm* form = GetOMGlobal().GetFormByAddr(*address);
  return form ? form->GetFormDecl() : nullptr;
}

}  // namespace

// ---- building a new field ----

namespace {
// The builder put in place of the real one; null means the real one is used.
IConstructFieldBuilder* gFieldBuilder = nullptr;
}  // namespace

// The parent is set first, so the control is built with the entity already in its place in the
// tree.
void TConstructFieldBuilder::Build(TConstructCustomField& field, TCustomScenarioEntity& parent) {
  field.SetParentEntity(&parent);
  field.BuildControl();
}

// A builder that does the real work and then raises the given message, so the caller's clean-up
// after a failed build can be observed.
TFailingFieldBuilder::TFailingFieldBuilder(std::string message)
    : platform::TComponent(nullptr), message_(std::move(message)) {}

// A field that is still alive must not be left holding a notification to a freed builder.
TFailingFieldBuilder::~TFailingFieldBuilder() {
  if (field_) RemoveFreeNotification(field_);
}

// Only the latest field is watched: the subscription to the previous one is dropped before field_
// changes. The error is raised after the control exists, so the caller has a fully built field to
// dispose of.
void TFailingFieldBuilder::Build(TConstructCustomField& field, TCustomScenarioEntity& parent) {
  if (field_) RemoveFreeNotification(field_);
  field_ = &field;
  FreeNotification(field_);
  ++builds_;
  TConstructFieldBuilder().Build(field, parent);
  RaiseKxError(message_);
}

// A null field_ after a failed build shows that the caller freed the field.
void TFailingFieldBuilder::Notification(platform::TComponent* component, platform::TOperation operation) {
  platform::TComponent::Notification(component, operation);
  if (operation == platform::opRemove && component == field_) field_ = nullptr;
}

// The real builder is a function-local static, made on first use. The replacement is looked up on
// each call, so a change takes effect from the next field on.
IConstructFieldBuilder& ConstructFieldBuilder() {
  static TConstructFieldBuilder real;
  return gFieldBuilder ? *gFieldBuilder : real;
}

// Returns the builder installed before, so a caller can put it back; null returns to the real one.
IConstructFieldBuilder* SetConstructFieldBuilder(IConstructFieldBuilder* builder) {
  return std::exchange(gFieldBuilder, builder);
}

// ---- class tests ----

bool ClassMayHaveSuccessors(int32_t IDT) {
  // The listed type numbers are refused and every other number is accepted, including one the
  // model does not know. Callers therefore check that the class is live themselves.
  switch (IDT) {
    case 0:
    case 1:
    case 2:
    case 9:
    case 28:
    case 29:
    case kIdtSuperclass:
      return false;
    default:
      return true;
  }
}

// The superclass or a user class; a null type is refused, so callers may pass the result of a
// failed lookup.
bool ClassAllowsMembers(const TType* type) { return type && (type->IsSuperclassType() || type->IsUserClass()); }

// The superclass is accepted without looking at its attributes. A user class is accepted only
// while it is live and has no undeleted relation of the internal kind, so it can get one such
// relation and a second is refused.
bool ClassAllowsInternalRelation(const TType* type) {
  if (!type) return false;
  if (type->IsSuperclassType()) return true;
  if (!type->IsUserClass()) return false;
  TOMType* outward = LiveType(type->IDT);
  if (!outward) return false;
  // NextAttr starts from null and moves attr forward, returning false at the end.
  for (TOMAttr* attr = nullptr; outward->NextAttr(attr);)
    if (!attr->IsDeleted() && attr->IsRelationBase() && attr->GetRelationKind() == kRelInternal) return false;
  return true;
}

// ---- class of a place ----

const TOMTypeAddr* ResolveClassAddr(TCustomScenarioEntity* entity) {
  // Walks from the entity itself up through its parents, and the nearest class wins: a field
  // inside a class panel belongs to the panel's class, not the form's. A panel whose value class
  // is gone is passed over and the search goes on above it. The returned address still belongs to
  // the type or form.
  for (TCustomScenarioEntity* e = entity; e; e = e->GetParentEntity()) {
    if (auto* panel = dynamic_cast<TConstructClassPanel*>(e)) {
      if (TOMType* type = panel->ValueClass()) return &type->GetAddr();
    } else if (auto* form = dynamic_cast<TCustomFormEntity*>(e)) {
      if (const TOMTypeAddr* address = form->GetClassAddr()) return address;
    }
  }
  return nullptr;
}

// A copy the caller owns, fit to hand to a dialog and to outlive the entity. A textual or invalid
// address gives none, just as no class at all does.
std::unique_ptr<TOMTypeAddr> ResolveClassAddrCopy(TCustomScenarioEntity* entity) {
  const TOMTypeAddr* address = ResolveClassAddr(entity);
  if (!address || address->IsText || !address->IsValid()) return nullptr;
  auto copy = std::make_unique<TOMTypeAddr>();
  copy->Assign(*address);
  return copy;
}

// ---- TPlaceAnalyzer ----

namespace {

// Gathers the addresses of all constructor fields below the entity, at any depth, so a field
// inside a decor panel counts too. The entity's own address is not taken. The addresses are
// cloned, so the list does not depend on the fields staying alive.
void CollectPlaced(TCustomScenarioEntity& entity, TOMAddrCopies& list) {
  for (int32_t i = 0; i < entity.GetChildCount(); ++i) {
    TCustomScenarioEntity* child = entity.GetChild(i);
    if (auto* field = AsConstructField(child)) {
      if (const TOMAttrAddr* address = field->GetAttrAddr()) list.push_back(address->Clone());
      // The panel's own address counts for the class outside, but the fields within it show
      // attributes of the panel's class and would be wrongly taken as placed here. When the panel
      // itself is analysed it is the root, and its children are read.
      if (dynamic_cast<TConstructClassPanel*>(child)) continue;
    }
    CollectPlaced(*child, list);
  }
}

// Some non-textual address of the list names the attribute (the same IDA on the class or an ancestor).
bool IsShown(const TOMAddrCopies& list, const TOMAttr& attr) {
  // An inherited attribute may be reached through different classes. Say B inherits from A and the
  // form holds a field for attribute 7 of A: attribute 7 of B then counts as shown. The reverse
  // does not hold, since A does not inherit from B. Textual, invalid and unresolved addresses are
  // passed over.
  for (const std::unique_ptr<TOMAddr>& item : list) {
    const auto* address = dynamic_cast<const TOMAttrAddr*>(item.get());
    if (!address || address->IsText || !address->IsValid()) continue;
    TOMAttr* shown = GetOMGlobal().GetAttrByAddr(*address);
    if (!shown) continue;
    if (shown == &attr) return true;
    if (shown->Index == attr.Index && shown->Owner && shown->Owner->Type && attr.Owner && attr.Owner->Type &&
        attr.Owner->Type->InheritsFrom(shown->Owner->Type))
      return true;
  }
  return false;
}

}  // namespace

// Keeps the earlier result while the same entity is asked about, comparing the pointer only.
// Changes in the form or the model go unnoticed here; callers that need the present state use
// Reanalyse.
void TPlaceAnalyzer::Analyse(TCustomScenarioEntity* entity) {
  if (entity && entity == entity_) return;
  Reanalyse(entity);
}

// Starts from an empty result, so each early return leaves "nothing to place". The placed list is
// filled before the class is resolved and is valid even when no class is found.
void TPlaceAnalyzer::Reanalyse(TCustomScenarioEntity* entity) {
  entity_ = entity;
  placed_.clear();
  view_.clear();
  canPlace_ = false;
  firstPlaceable_ = 0;
  if (!entity) return;
  CollectPlaced(*entity, placed_);
  // view_ holds plain pointers to the addresses owned by placed_, so the two lists must be cleared
  // and filled together.
  for (const std::unique_ptr<TOMAddr>& item : placed_) view_.push_back(item.get());
  const TOMTypeAddr* address = ResolveClassAddr(entity);
  TOMType* type = address && !address->IsText && address->IsValid() ? GetOMGlobal().GetTypeByAddr(*address) : nullptr;
  if (!type || type->IsDeleted()) return;
  for (TOMAttr* attr = nullptr; type->NextAttr(attr);) {
    // Attributes numbered 3 or less, sorting attributes and deleted ones are never offered. With
    // attributes 2, 5 and 9 and a field for 5 on the form, 2 is skipped here, 5 is found shown,
    // and 9 becomes firstPlaceable_.
    if (attr->IsDeleted() || attr->Index <= 3 || attr->IsSortingAttr()) continue;
    // A relation that leads to the superclass is not offered either.
    if (attr->IsRelationBase() && attr->ValueType && attr->ValueType->Index == kIdtSuperclass) continue;
    if (IsShown(placed_, *attr)) continue;
    canPlace_ = true;
    firstPlaceable_ = attr->Index;
    // One attribute is enough for the answer, so the walk stops at the first.
    return;
  }
}

// ---- TConstructorPlugin ----

TConstructorPlugin* ConstructorPlugin() { return gConstructorPlugin; }

TConstructorPlugin::TConstructorPlugin(platform::TComponent* owner) : TCustomFormPlugin(owner) {
  placed_ = new TSignal(this);
  using TRun = void (TConstructorPlugin::*)();
  // Turns a command id into its handler. The lambdas capture this, so the actions must not run
  // after the plugin is gone.
  auto handler = [this](std::string_view id) -> TNotifyEvent {
    if (id == kCreateAttrAction) return [this](TObject*) { CreateAttr(false); };
    if (id == kCreateAnalyticAction) return [this](TObject*) { CreateAttr(true); };
    if (id == kCreateClassAction) return [this](TObject*) { CreateClass(ckClass); };
    if (id == kCreateClassDefaultsAction) return [this](TObject*) { CreateClass(ckSetting); };
    if (id == kCreateSuccessorClassAction) return [this](TObject*) { CreateClass(ckHeir); };
    if (id == kCreateChildAction) return [this](TObject*) { CreateClass(ckUnitary); };
    if (id == kCreateChild2Action) return [this](TObject*) { CreateClass(ckTransfer); };
    if (id == kCreateSingleRelAction) return [this](TObject*) { CreateRelation(kRelSingle); };
    if (id == kCreateTransRelAction) return [this](TObject*) { CreateRelation(kRelTransfer); };
    if (id == kCreateEnumRelAction) return [this](TObject*) { CreateRelation(kRelEnum); };
    if (id == kCreateEmbeddingRelAction) return [this](TObject*) { CreateRelation(kRelEmbedding); };
    if (id == kCreateAccordanceRelAction) return [this](TObject*) { CreateRelation(kRelAccordance); };
    if (id == kCreateInternalRelAction) return [this](TObject*) { CreateRelation(kRelInternal); };
    if (id == kCreateOne2OneRelAction) return [this](TObject*) { CreateRelation(kRelOne2One); };
    // The default when none of the ids below matches; the chain relation command is reached this
    // way.
    TRun run = &TConstructorPlugin::CreateChainRel;
    if (id == kClassPropsAction) run = &TConstructorPlugin::ShowClassProps;
    if (id == kAttrPropsAction) run = &TConstructorPlugin::ShowAttrProps;
    if (id == kPlaceConstructAction) run = &TConstructorPlugin::PlaceConstruct;
    return [this, run](TObject*) { (this->*run)(); };
  };
  // The id becomes the action's name, which Action() searches by.
  for (const TConstructCommandRow& row : kConstructCommands)
    actions_.push_back(TDesignAction::CreateNamed(this, kConstructActionKinds, row.Id, row.Caption, "", row.Image,
                                                  handler(row.Id), 0));
  // A later instance gets its own actions but does not take over the global pointer or the host
  // role.
  if (!gConstructorPlugin) {
    gConstructorPlugin = this;
    SetConstructorHost(this);
  }
}

// Only the global instance clears anything, and the host slot only if it still holds this plugin,
// so a host installed since then stays.
TConstructorPlugin::~TConstructorPlugin() {
  if (gConstructorPlugin != this) return;
  gConstructorPlugin = nullptr;
  if (ConstructorHost() == this) SetConstructorHost(nullptr);
}

// PlaceConstruct takes its target and point from the selection, so both are set before it runs.
// Without a session nothing happens.
void TConstructorPlugin::PlaceInto(TScenarioEntity& entity) {
  TClientSession* session = GetSession();
  if (!session) return;
  session->Selection().SetPrimary(&entity);
  session->Selection().ControlPoint = TPoint{0, 0};
  Action(kPlaceConstructAction)->SetVisible(true);
  PlaceConstruct();
}

// A new analyser on each call, so a field just added or removed is taken into account; the cost is
// a walk over the entity's children and the class's attributes.
bool TConstructorPlugin::HasUnplaced(TCustomScenarioEntity& entity) {
  TPlaceAnalyzer analyzer;
  analyzer.Reanalyse(&entity);
  return analyzer.CanPlace();
}

// The actions exist from construction on but reach the session only here, after the base has
// started.
void TConstructorPlugin::SessionStarted() {
  TCustomFormPlugin::SessionStarted();
  if (TClientSession* session = GetSession())
    for (TDesignAction* action : actions_) session->AddAction(action);
}

// None for an id outside the command table.
TDesignAction* TConstructorPlugin::Action(std::string_view id) const {
  for (TDesignAction* action : actions_)
    if (action->Name() == id) return action;
  return nullptr;
}

// Makes the entity for the form type the request names. Returning none means the request names no
// form or one of a type the constructor does not serve.
TCustomFormEntity* TConstructorPlugin::CreateFormEntity() {
  TFormLoadParams* request = ServedParams();
  const TFormDecl* decl = RequestedFormDecl(request);
  if (!decl) return nullptr;
  TCustomFormEntity* entity = nullptr;
  switch (decl->Type) {
    case ftConstructDesktop: entity = new TConstructDesktop(request->Owner); break;
    case ftConstruct: entity = new TConstructForm(request->Owner); break;
    case ftFolder: entity = new TConstructTask(request->Owner); break;
    default: return nullptr;
  }
  // Only OpenConstructForm sets constructRequest_, and always to a TConstructLoadParams, so the
  // pointer match is what makes the static cast valid. The class travels beside the form address
  // because the form found may carry another class's number; this makes the entity show the class
  // that was asked for.
  if (request == constructRequest_)
    if (const auto* construct = static_cast<const TConstructLoadParams*>(request); construct->ClassAddr)
      entity->SetClassAddr(construct->ClassAddr.get());
  return entity;
}

// Only desktop and class forms go on to the base loading. A ftFolder form gets its entity above
// but loads nothing here.
void TConstructorPlugin::LoadForm() {
  const TFormDecl* decl = RequestedFormDecl(ServedParams());
  if (!decl || (decl->Type != ftConstructDesktop && decl->Type != ftConstruct)) return;
  TCustomFormPlugin::LoadForm();
}

// At most one form per class is opened this way: an open one is reused, and only otherwise is a
// form loaded. Textual, invalid and deleted classes give none.
TCoreComponent* TConstructorPlugin::OpenConstructForm(const TOMTypeAddr& classAddr, platform::TControl* invokingControl) {
  TClientSession* session = GetSession();
  if (!session || classAddr.IsText || !classAddr.IsValid()) return nullptr;
  TOMType* type = GetOMGlobal().GetTypeByAddr(classAddr);
  if (!type || type->IsDeleted()) return nullptr;
  for (int32_t i = 0; i < session->GetOpenFormCount(); ++i)
    if (auto* form = dynamic_cast<TConstructCustomForm*>(session->GetOpenForm(i))) {
      const TOMTypeAddr* shown = form->GetClassAddr();
      // Compared by type number, so two address objects naming the same class match.
      if (shown && shown->IDT == type->Index) {
        if (TKxForm* control = form->Form()) {
          control->BringToFront();
          // Focus is given only to a visible control; a form still hidden is just brought to the
          // front.
          if (control->Visible()) control->SetFocus();
        }
        return form;
      }
    }
  // The class's first constructor form is used when one is found; otherwise one is created in the
  // model, so merely opening a class can change the model.
  std::unique_ptr<TOMFormAddr> address;
  if (TOMForm* form = FindFirstClassForm(type->GetAddr(), ftConstruct, fkObject))
    address = std::make_unique<TOMFormAddr>(form->GetAddr().IDT, form->GetAddr().UIDF);
  else
    address = CreateClassForm(*type, "", ftConstruct, fkObject);
  TConstructLoadParams request;
  request.ClassAddr = std::make_unique<TOMTypeAddr>(type->Index);
  request.SetValue(std::move(address));
  request.Owner = session->DesktopEntity();
  request.InvokingControl = invokingControl;
  // CreateFormEntity recognises this request through constructRequest_ during the load. The
  // request lives on the stack, and restore, declared after it, is destroyed first, so the slot
  // never points at a dead request even when loading throws. Putting back the previous value, not
  // null, lets one open run inside another.
  TFormLoadParams* previous = std::exchange(constructRequest_, &request);
  struct TRestore {
    TFormLoadParams*& Slot;
    TFormLoadParams* Value;
    ~TRestore() { Slot = Value; }
  } restore{constructRequest_, previous};
  return session->LoadForm(request);
}

// Places an entity at the selection's control point, relative to the primary entity and on the
// design grid. Having no session is an error here, not a silent return.
void TConstructorPlugin::PlaceNewEntity(TCustomScenarioEntity& entity) {
  TClientSession* session = GetSession();
  if (!session) RaiseKxError(kNoPlatformEntity);
  TEntityPlacer placer(session->Selection().GetPrimary(), session->Selection().ControlPoint, kDesignGridStep);
  placer.Place(entity);
}

// None without a session or without a selection; commands treat both alike.
TScenarioEntity* TConstructorPlugin::Selected() const {
  TClientSession* session = GetSession();
  return session ? session->Selection().GetPrimary() : nullptr;
}

// The selection's screen point turned into the desktop's client coordinates, which is what a
// dialog parented to the desktop needs. Without a desktop it stays in screen coordinates.
TPoint TConstructorPlugin::MenuPoint() const {
  TClientSession* session = GetSession();
  TPoint point = session ? session->Selection().ScreenPoint : TPoint{0, 0};
  if (TClientApplication* app = ClientApplication())
    if (platform::TWinControl* desktop = app->GetDesktop()) point = desktop->ScreenToClient(point);
  return point;
}

// The parent comes first because the point is relative to the desktop. The dialog keeps its own
// size; only its position is set.
void TConstructorPlugin::PlaceDialog(platform::TWinControl& dialog) const {
  if (TClientApplication* app = ClientApplication())
    if (platform::TWinControl* desktop = app->GetDesktop()) dialog.SetParent(desktop);
  const TPoint at = MenuPoint();
  dialog.SetBounds(at.X, at.Y, dialog.Width(), dialog.Height());
  if (auto* form = dynamic_cast<TKxCustomForm*>(&dialog)) form->SetPlacement(kplCurrent);
}

// Creates a field of the given class, gives it its own copy of the address, then places and builds
// it. The raised error covers a class that is not a constructor field.
TConstructCustomField* TConstructorPlugin::AddField(const TClassInfo& cls, TCustomScenarioEntity& parent,
                                                    const TOMAttrAddr& address, TPoint point) {
  auto* field = dynamic_cast<TConstructCustomField*>(cls.Create<TCustomScenarioEntity>(&parent));
  if (!field) RaiseKxError(kNotSupported);
  try {
    field->SetAttrAddr(new TOMAttrAddr(address));
  } catch (...) {
    // The field does not yet stand in its place, so it is freed here before the error goes on.
    field->Free();
    throw;
  }
  // The qualifier selects the free function; inside the class the plain name would find the member
  // PlaceNewEntity. Building goes through ConstructFieldBuilder(), so a replaced builder is
  // honoured.
  kx::PlaceNewEntity(*field, point, [&] { ConstructFieldBuilder().Build(*field, parent); });
  return field;
}

// Both kinds of attribute end as a TConstructAttr field; only the dialog differs. Cancelling, or a
// dialog that made nothing, leaves the form as it was.
void TConstructorPlugin::CreateAttr(bool analytic) {
  TScenarioEntity* selected = Selected();
  if (!selected) return;
  TCommandPlaceWatch place(selected);
  // Taken before the dialog opens, so a selection changed meanwhile does not move the new field.
  const TPoint point = GetSession()->Selection().ControlPoint;
  std::unique_ptr<TOMAttrAddr> created;
  if (analytic) {
    auto* dialog = new TOMAnalyticCreate(nullptr);
    TConstructDialogFree scope{dialog};
    PlaceDialog(*dialog);
    dialog->SetTypeAddr(ResolveClassAddrCopy(selected));
    if (!dialog->Execute() || !dialog->CreatedAddr()) return;
    created = std::make_unique<TOMAttrAddr>(*dialog->CreatedAddr());
  } else {
    auto* dialog = new TOMAttrCreateDialog(nullptr);
    TConstructDialogFree scope{dialog};
    PlaceDialog(*dialog);
    dialog->SetTypeAddr(ResolveClassAddrCopy(selected));
    if (!dialog->Execute() || !dialog->CreatedAddr()) return;
    created = std::make_unique<TOMAttrAddr>(*dialog->CreatedAddr());
  }
  // From here on the selected pointer is used again, which is allowed only while the watch still
  // holds it.
  if (!place.Entity()) return;
  AddField(TConstructAttr::StaticClass(), *selected, *created, point);
}

// Creates a class and then a field for the attribute that leads to it. For ckHeir the base is the
// class the selected field refers to, and the new field becomes its sibling; for the other kinds
// the base is the class of the place, and the field goes into the selected entity.
void TConstructorPlugin::CreateClass(int32_t kind) {
  TScenarioEntity* selected = Selected();
  if (!selected) return;
  TClientSession* session = GetSession();
  TCustomScenarioEntity* parent = selected;
  TPoint point = session->Selection().ControlPoint;
  std::unique_ptr<TOMTypeAddr> base;
  if (kind == ckHeir) {
    TConstructCustomField* from = AsConstructField(selected);
    TOMType* value = from ? from->ValueClass() : nullptr;
    parent = selected->TCustomScenarioEntity::GetParentEntity();
    if (!value || !parent) return;
    base = std::make_unique<TOMTypeAddr>(value->Index);
    const TRect bounds = TControlInterface(from->GetControl()).GetBounds();
    // A reference at (100, 50) puts its heir's field at (120, 110).
    point = TPoint{bounds.Left + kSuccessorOffsetX, bounds.Top + kSuccessorOffsetY};
  } else {
    base = ResolveClassAddrCopy(selected);
  }
  if (!base) return;
  // Kept as a number because the address itself is moved into the dialog below.
  const int32_t baseIDT = base->IDT;
  int32_t madeIDT = 0;
  TCommandPlaceWatch place(selected);
  {
    auto* dialog = new TOMClassCreateDialog(nullptr);
    TConstructDialogFree scope{dialog};
    PlaceDialog(*dialog);
    dialog->Kind = kind;
    dialog->SetParentAddr(std::move(base));
    if (!dialog->Execute() || !dialog->CreatedAddr()) return;
    madeIDT = dialog->CreatedAddr()->IDT;
  }
  if (!place.Entity()) return;  // the place went with its form: the class stays, no field
  // Both classes are looked up anew, since the model has changed while the dialog was open.
  TOMType* made = LiveType(madeIDT);
  TOMType* baseType = LiveType(baseIDT);
  if (!made || !baseType) return;
  // The field must show the attribute on the base's side. The new class's relation to its base is
  // looked for first and its opposite end taken; if that gives nothing, the opposite end of its
  // super object attribute is tried.
  TOMAttr* lead = nullptr;
  if (TOMAttr* toBase = made->FindRelationAttrTo(baseType)) lead = toBase->GetOppositeAttr();
  if (!lead)
    if (TOMAttr* superObject = made->GetSuperObjectAttr()) lead = superObject->GetOppositeAttr();
  if (!lead) return;  // nothing leads to the new class: the model change stays, no field
  // On the desktop a class shows as an icon; on a form or panel it shows as a reference button.
  const bool onDesktop = dynamic_cast<TConstructDesktop*>(parent) != nullptr;
  const TClassInfo& cls = onDesktop ? TConstructClass::StaticClass() : TConstructRef::StaticClass();
  // The heir's field goes into the reference's parent, so the parent becomes the primary entity
  // before the field is added.
  if (kind == ckHeir)
    if (auto* parentEntity = dynamic_cast<TScenarioEntity*>(parent)) session->Selection().SetPrimary(parentEntity);
  AddField(cls, *parent, lead->GetAddr(), point);
}

// Serves all relation commands that have a kind number; the kind is set before the dialog runs.
// The result is shown as a reference button whatever the kind.
void TConstructorPlugin::CreateRelation(uint8_t kind) {
  TScenarioEntity* selected = Selected();
  if (!selected) return;
  TCommandPlaceWatch place(selected);
  const TPoint point = GetSession()->Selection().ControlPoint;
  std::unique_ptr<TOMAttrAddr> created;
  {
    auto* dialog = new TOMRelationCreateDialog(nullptr);
    TConstructDialogFree scope{dialog};
    PlaceDialog(*dialog);
    dialog->RelKind = kind;
    dialog->SetTypeAddr(ResolveClassAddrCopy(selected));
    if (!dialog->Execute() || !dialog->CreatedAddr()) return;
    created = std::make_unique<TOMAttrAddr>(*dialog->CreatedAddr());
  }
  if (!place.Entity()) return;
  AddField(TConstructRef::StaticClass(), *selected, *created, point);
}

void TConstructorPlugin::CreateChainRel() { RaiseKxError(kNotYetImplemented); }

// The dialog opens even when the selection is not a constructor field, then without an address.
// The field is refreshed only after OK, so a new name or colour shows at once.
void TConstructorPlugin::ShowAttrProps() {
  TScenarioEntity* selected = Selected();
  TConstructCustomField* field = AsConstructField(selected);
  auto* dialog = new TOMAttrPropDialog(nullptr);
  TConstructDialogFree scope{dialog};
  if (TClientApplication* app = ClientApplication()) dialog->SetParent(app->GetDesktop());
  dialog->SetAttrAddr(field && field->GetAttrAddr() ? std::make_unique<TOMAttrAddr>(*field->GetAttrAddr()) : nullptr);
  if (selected && selected->GetControl()) {
    dialog->SetPlacementAnchor(selected->GetControl());
    dialog->SetPlacement(kplAnchor);
  }
  if (dialog->Execute() && field) field->RefreshView();
}

// For a field the class is the one its relation leads to, so a plain attribute has none and the
// command does nothing. For a form it is the form's own class. After OK the field is refreshed or
// the class form's caption updated.
void TConstructorPlugin::ShowClassProps() {
  TScenarioEntity* selected = Selected();
  if (!selected) return;
  std::unique_ptr<TOMTypeAddr> cls;
  TConstructCustomField* field = AsConstructField(selected);
  if (field) {
    TOMAttr* attr = field->Attr();
    if (attr && attr->IsRelationBase())
      if (TOMType* value = field->ValueClass()) cls = std::make_unique<TOMTypeAddr>(value->Index);
  } else if (auto* form = dynamic_cast<TCustomFormEntity*>(selected)) {
    if (const TOMTypeAddr* address = form->GetClassAddr(); address && address->IsValid())
      cls = std::make_unique<TOMTypeAddr>(address->IDT);
  }
  if (!cls) return;
  auto* dialog = new TOMClassPropsDialog(nullptr);
  TConstructDialogFree scope{dialog};
  if (TClientApplication* app = ClientApplication()) dialog->SetParent(app->GetDesktop());
  dialog->SetTypeAddr(std::move(cls));
  if (selected->GetControl()) {
    dialog->SetPlacementAnchor(selected->GetControl());
    dialog->SetPlacement(kplAnchor);
  }
  if (!dialog->Execute()) return;
  if (field) field->RefreshView();
  else if (auto* form = dynamic_cast<TConstructForm*>(selected)) form->UpdateCaption();
}

// Lets the user choose attributes not shown yet and adds a field for each. It runs from the menu
// and from the place button through PlaceInto, and in both cases works on the selected entity.
void TConstructorPlugin::PlaceConstruct() {
  TScenarioEntity* selected = Selected();
  if (!selected) return;
  TClientSession* session = GetSession();
  TPlaceAnalyzer analyzer;
  analyzer.Reanalyse(selected);
  std::unique_ptr<TOMTypeAddr> cls = ResolveClassAddrCopy(selected);
  if (!cls) return;
  // Read now, because cls is moved into the dialog below.
  const bool superclass = cls->IDT == kIdtSuperclass;
  TCommandPlaceWatch place(selected);
  TOMAddrCopies chosen;
  bool asButton = true;
  {
    auto* dialog = new TOMPlaceEntityDialog(nullptr);
    TConstructDialogFree scope{dialog};
    PlaceDialog(*dialog);
    dialog->SetClassAddr(std::move(cls));
    dialog->SetClassMode(true);
    // The dialog gets a pointer to the analyser's list, not a copy made here, so the analyser is
    // declared outside the dialog's scope and outlives it.
    dialog->SetExcludedAddrs(&analyzer.Placed());
    if (!dialog->Execute()) return;
    asButton = dialog->IsAsButton();
    // Cloned because the dialog and its selection are freed at the end of this block.
    for (const std::unique_ptr<TOMAddr>& address : dialog->GetSelectedAddrs())
      if (address) chosen.push_back(address->Clone());
  }
  if (!place.Entity()) return;
  TEntityPlacer placer(selected, session->Selection().ControlPoint, kDesignGridStep);
  TConstructCustomField* last = nullptr;
  for (const std::unique_ptr<TOMAddr>& item : chosen) {
    const auto* address = dynamic_cast<const TOMAttrAddr*>(item.get());
    if (!address) continue;
    // A textual or unresolved address leaves attr null and falls to a plain attribute field. A
    // relation becomes an icon when the class is the superclass, otherwise a reference button or
    // an inline class panel as the dialog's choice says.
    TOMAttr* attr = address->IsValid() && !address->IsText ? GetOMGlobal().GetAttrByAddr(*address) : nullptr;
    const TClassInfo* cls = &TConstructAttr::StaticClass();
    if (attr && attr->IsRelationBase())
      cls = superclass ? &TConstructClass::StaticClass()
                       : asButton ? &TConstructRef::StaticClass() : &TConstructClassPanel::StaticClass();
    auto* field = dynamic_cast<TConstructCustomField*>(cls->Create<TCustomScenarioEntity>(selected));
    if (!field) RaiseKxError(kNotSupported);
    // The address is set before building so the control is created for a known attribute, and the
    // control exists before it is placed and shown. On an error the unfinished field is freed and
    // the error passed on.
    try {
      field->SetAttrAddr(new TOMAttrAddr(*address));
      ConstructFieldBuilder().Build(*field, *selected);
      placer.Place(*field);
      field->ShowControl();
    } catch (...) {
      field->Free();
      throw;
    }
    last = field;
  }
  // After several fields the focus goes to the last one made.
  if (last) last->FocusControl();
  // Sent once for the whole batch, after the fields exist, so a receiver that analyses the form
  // again sees them all. Cancelling does not get this far.
  placed_->Emit(nullptr);
}

// ---- TConstructActionMapper ----

void TConstructActionMapper::MapActions() {
  // The base mapping runs first; what follows only adds allowed actions to it. With no session or
  // no primary entity nothing is added.
  TCustomActionMapper::MapActions();
  IEntitySession* session = GetSession();
  if (!session) return;
  TScenarioSelection& selection = session->Selection();
  TScenarioEntity* e = selection.GetPrimary();
  if (!e) return;
  // The constructor's own commands by their objects (another plugin may use a name alike).
  TConstructorPlugin* plugin = ConstructorPlugin();
  // Without a plugin the constructor's own commands are left out, while the shared ones are still
  // allowed.
  auto allow = [&](std::string_view id) {
    if (plugin) AllowAction(plugin->Action(id));
  };
  AllowAction(kVisualPropsActionName);
  // Delete needs every selected item to be a constructor field or a decor entity; a single form in
  // a multiple selection withholds it.
  bool deletable = true;
  for (int32_t i = 0; i < selection.GetCount(); ++i) {
    TScenarioEntity* item = selection.GetItem(i);
    if (!AsConstructField(item) && !dynamic_cast<TDecorEntity*>(item)) deletable = false;
  }
  if (deletable) AllowAction(kDeleteActionName);

  const bool form = dynamic_cast<TConstructCustomForm*>(e) != nullptr;
  const bool classForm = dynamic_cast<TConstructForm*>(e) != nullptr;
  const bool desktop = dynamic_cast<TConstructDesktop*>(e) != nullptr;
  const bool decorPanel = dynamic_cast<TDecorPanel*>(e) != nullptr;
  const bool classPanel = dynamic_cast<TConstructClassPanel*>(e) != nullptr;
  TConstructCustomField* field = AsConstructField(e);

  if (form || decorPanel || classPanel) AllowAction(kCreatePanelActionName);
  if (form || desktop || decorPanel || classPanel) {
    // Recomputed on every mapping: the model or the form may have changed since the last one.
    TPlaceAnalyzer analyzer;
    analyzer.Reanalyse(e);
    if (analyzer.CanPlace()) allow(kPlaceConstructAction);
  }
  // Only a relation to a live class whose number allows successors can get an heir, matching what
  // CreateClass(ckHeir) needs from the selection.
  if (field) {
    TOMAttr* attr = field->Attr();
    TOMType* value = field->ValueClass();
    if (attr && attr->IsRelationBase() && value && ClassMayHaveSuccessors(value->Index))
      allow(kCreateSuccessorClassAction);
  }
  // The class is resolved from the enclosing panel or form, so for a plain field it is the class
  // the field stands in. A deleted or unresolved class gives a null type, which the tests below
  // refuse.
  const TOMTypeAddr* resolved = ResolveClassAddr(e);
  TOMType* outward = resolved && !resolved->IsText && resolved->IsValid() ? GetOMGlobal().GetTypeByAddr(*resolved)
                                                                          : nullptr;
  const TType* type = outward && !outward->IsDeleted() ? outward->Type : nullptr;
  if (classForm || classPanel) {
    if (ClassAllowsMembers(type))
      for (std::string_view id : {kCreateAttrAction, kCreateAnalyticAction, kCreateChildAction, kCreateChild2Action,
                                  kCreateSingleRelAction, kCreateTransRelAction, kCreateEnumRelAction,
                                  kCreateEmbeddingRelAction, kCreateAccordanceRelAction})
        allow(id);
    if (ClassAllowsInternalRelation(type)) allow(kCreateInternalRelAction);
    // Narrower than the tests above: the superclass may get members and an internal relation but
    // neither of these two.
    if (type && type->IsUserClass()) {
      allow(kCreateOne2OneRelAction);
      allow(kCreateChainRelAction);
    }
  }
  if (desktop) allow(kCreateClassAction);
  if (field) allow(kAttrPropsAction);
  if (desktop || classForm || classPanel || dynamic_cast<TConstructRef*>(e) || dynamic_cast<TConstructClass*>(e))
    allow(kClassPropsAction);
  // Depends on the resolved class alone, not on the kind of entity selected.
  if (type && type->IsSuperclassType()) allow(kCreateClassDefaultsAction);
}

// ---- registration ----

void RegisterConstructorClasses() {
  // Each class is looked up by name before it is registered, so calling this again adds nothing
  // twice. The entity names must be known before a stored form that uses them can be loaded.
  TClassList& entities = EntityClassList();
  for (const TClassInfo* cls : {&TConstructDesktop::StaticClass(), &TConstructForm::StaticClass(),
                                &TConstructClass::StaticClass(), &TConstructAttr::StaticClass(),
                                &TConstructRef::StaticClass(), &TConstructTask::StaticClass(),
                                &TConstructClassPanel::StaticClass()})
    if (!entities.FindClassOrNil(cls->Name())) entities.RegisterClass(*cls);
  // The plugin class is added only once the plugin registry has started; called earlier, this step
  // is passed over and the other registrations still take place.
  if (PluginClassesStarted() && !PluginClasses().FindClassOrNil(TConstructorPlugin::StaticClass().Name()))
    PluginClasses().RegisterClass(TConstructorPlugin::StaticClass());
  TClassList& mappers = ActionMapperClassList();
  if (!mappers.FindClassOrNil(TConstructActionMapper::StaticClass().Name()))
    mappers.RegisterClass(TConstructActionMapper::StaticClass());
}

}  // namespace kx
