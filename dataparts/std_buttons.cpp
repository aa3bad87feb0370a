/*
 * Implements the standard create, modify, delete, OK, apply and cancel buttons, and the designer
 * commands that place them. The buttons rest on two bases, one for plain actions and one for modal
 * forms, so their common behaviour sits in free functions that both bases forward to, with the
 * button passed once as control and once as kind. In run mode a button is available only if its
 * data source agrees, which each kind answers in DataSourceAllows. At design time the mapper
 * decides which place commands are offered, and the plugin creates the chosen button under the
 * selected entity and binds it to a data source. RegisterActionButtons makes the classes known to
 * the registries.
 */
#include "dataparts/std_buttons.h"

#include <utility>

#include "controls/button.h"
#include "controls/containers.h"
#include "dataparts/modal_form_caller.h"
#include "foundation/class_registry.h"
#include "foundation/errors.h"
#include "foundation/sys_log.h"
#include "objmodel/om_entities.h"
#include "objmodel/types.h"
#include "scenario/cl_data_source.h"
#include "scenario/client_application.h"
#include "scenario/client_session.h"
#include "scenario/data_source.h"
#include "scenario/designer_faces.h"
#include "scenario/entity_session.h"
#include "scenario/form_plugin.h"
#include "scenario/sc_common.h"
#include "scenario/decor_entities.h"
#include "scenario/sc_registries.h"
#include "scenario/std_scenario_actions.h"
#include "objmodel/value_views.h"
#include "values/component_saver.h"

namespace kx {
namespace {

constexpr std::string_view kStdButtonsChannel = "DP_StdButtons";
// Entity kinds whose design menu offers the place commands.
constexpr uint8_t kPlaceButtonKinds = 4;
// Behaviour bit 2 of a button that follows its data source's selections.
constexpr uint8_t kStdButtonFollows = kEntityFollowsSelection;

// An entity without a session counts as not running, so it gets the design-time treatment below.
bool StdButtonInRunMode(const TScenarioEntity& entity) {
  IEntitySession* session = entity.GetSession();
  return session && session->IsRunMode();
}

void StdButtonCreateControl(TDActionButton& button, IStdButtonKind& kind) {
  // There may be no control yet; the behaviour flag further down is set regardless.
  if (TKxButton* control = button.Button()) {
    control->Image().SetImageAddr(kind.ButtonImage());
    control->Text().SetText(kind.ButtonText());
  }
  // Added with "or", so the button's other behaviour bits survive.
  if (kind.FollowsSelections()) button.SetBehaviorFlags(button.GetBehaviorFlags() | kStdButtonFollows);
}

// The base answer, and in run mode the data source's condition.
bool StdButtonCanExecute(TDActionButton& button, IStdButtonKind& kind) {
  if (!button.Unlocked()) return false;
  // While designing, the base answer is enough, since there is no running data to ask about. In
  // run mode a missing data source, or one of another class, means no.
  if (!StdButtonInRunMode(button)) return true;
  auto* dataSource = dynamic_cast<TClDataSource*>(button.GetDataSource());
  return dataSource && kind.DataSourceAllows(*dataSource);
}

void StdButtonUpdate(TDActionButton& button, IStdButtonKind& kind) {
  if (!button.Button()) return;
  // In run mode a button that does not follow selections is not re-evaluated here; at design time
  // the state is refreshed for both sorts.
  if (kind.FollowsSelections() || !StdButtonInRunMode(button)) button.UpdateEnabled();
}

}  // namespace

// The result never exceeds limit. With limit 10 and the 26 letters a to z, keep is 7, head 4 and
// tail 3, which gives "abcd...xyz". A limit of 3 or less has no room for text beside the dots, so
// the text is simply cut.
std::string ShortenInMiddle(std::string_view text, size_t limit) {
  if (text.size() <= limit) return std::string(text);
  if (limit <= 3) return std::string(text.substr(0, limit));
  const size_t keep = limit - 3;
  const size_t head = (keep + 1) / 2, tail = keep - head;
  return std::string(text.substr(0, head)) + "..." + std::string(text.substr(text.size() - tail));
}

// Computes the value of the type's presentation attribute for the current object and shortens it.
// Each missing link (data source, class, object, type, attribute) gives an empty string, so
// callers assign the result without checking.
std::string CurrentObjectCaption(TClDataSource* dataSource) {
  if (!dataSource) return {};
  const TOMTypeAddr* cls = dataSource->GetClassAddr();
  const TOMDObjAddr* current = dataSource->GetCurrentObject();
  if (!cls || !current) return {};
  TOMType* type = GetOMGlobal().GetType(cls->IDT);
  TAttr* attr = type && type->Type ? type->Type->GetPresentationAttr() : nullptr;
  if (!attr) return {};
  std::unique_ptr<TCustomVal> value = dataSource->ComputeValue(TOMAttrAddr(cls->IDT, attr->IDA, 0), 0, current);
  return ShortenInMiddle(TCustomVal::GetText(value.get()), kObjectCaptionLimit);
}

// ---- the two bases ----

void TDStdActionButton::CreateControl() {
  // The base goes first, because the shared step puts image and text on the control made there.
  TDActionButton::CreateControl();
  StdButtonCreateControl(*this, *this);
}
bool TDStdActionButton::CanExecute() { return StdButtonCanExecute(*this, *this); }
void TDStdActionButton::SelectionChanged() {
  TDActionButton::SelectionChanged();
  StdButtonUpdate(*this, *this);
}
void TDStdActionButton::UpdateHint() {
  TDActionButton::UpdateHint();
  StdButtonUpdate(*this, *this);
}
void TDStdActionButton::FinishDataSource(int32_t mode) {
  // Another kind of data source, or none, is passed over without an error.
  if (auto* dataSource = dynamic_cast<TClDataSource*>(GetDataSource())) dataSource->CloseModification(mode);
}

void TDStdFormButton::CreateControl() {
  TDModalFormButton::CreateControl();
  StdButtonCreateControl(*this, *this);
}
bool TDStdFormButton::CanExecute() { return StdButtonCanExecute(*this, *this); }
void TDStdFormButton::SelectionChanged() {
  TDModalFormButton::SelectionChanged();
  StdButtonUpdate(*this, *this);
}
void TDStdFormButton::UpdateHint() {
  TDModalFormButton::UpdateHint();
  StdButtonUpdate(*this, *this);
}

// ---- the six ----

TDCreateButton::TDCreateButton(platform::TComponent* owner) : TDStdFormButton(owner) { Caller().Mode = kCallerCreate; }
std::string_view TDCreateButton::ButtonText() const { return "Создать"_cp; }
bool TDCreateButton::DataSourceAllows(TClDataSource& dataSource) { return dataSource.CanCreate(); }

TDModifyButton::TDModifyButton(platform::TComponent* owner) : TDStdFormButton(owner) { Caller().Mode = kCallerModify; }
std::string_view TDModifyButton::ButtonText() const { return "Изменить"_cp; }
// Needs a current object and, when form options exist, a form kind allowed for that object's own
// type.
bool TDModifyButton::DataSourceAllows(TClDataSource& dataSource) {
  const TOMDObjAddr* current = dataSource.GetCurrentObject();
  if (!current) return false;
  TFormLoadOptions* options = FormOptions();
  // Without form options there is no restriction by type, so a current object suffices.
  if (!options) return true;
  const TOMTypeAddr* cls = dataSource.GetClassAddr();
  TOMAttrAddr typeOf;
  typeOf.IDT = cls ? cls->IDT : 0;
  TOMType* type = nullptr;
  // A failed computation is logged and leaves type null, so the button is disabled and the
  // exception does not reach the code asking about its state.
  try {
    type = dataSource.ComputeTypeOf(typeOf, current);
  } catch (const EKxException& e) {
    TSysLog::WriteTo(kStdButtonsChannel, e.what());
  }
  return type && options->IsFormKindAllowed(TOMTypeAddr(type->Index), 1);
}
void TDModifyButton::BindNotifier() {
  TDStdFormButton::BindNotifier();
  // The caption is a copy taken at binding time; it has to be bound again after the current object
  // changes.
  Notifier().ContextText = CurrentObjectCaption(dynamic_cast<TClDataSource*>(GetDataSource()));
}

std::string_view TDDeleteButton::ButtonText() const { return "Удалить"_cp; }
bool TDDeleteButton::DataSourceAllows(TClDataSource& dataSource) { return dataSource.CanDelete(); }

void TDDeleteButton::CreateControl() {
  TDStdActionButton::CreateControl();
  TSNMessage& before = Notifier().Before;
  // The default question fills in only a wholly empty message. One with kind 0 but a caption or
  // text counts as configured and is kept.
  if (before.IsEmpty()) before = {kDeleteQuestionKind, std::string(kDeleteButtonQuestionCaption), std::string(kDeleteButtonQuestionText)};
}

void TDDeleteButton::BindNotifier() {
  TDStdActionButton::BindNotifier();
  Notifier().ContextText = CurrentObjectCaption(dynamic_cast<TClDataSource*>(GetDataSource()));
}

void TDDeleteButton::Execute() {
  TDStdActionButton::Execute();
  auto* dataSource = dynamic_cast<TClDataSource*>(GetDataSource());
  // Stops here at design time, so trying the button in the designer deletes nothing.
  if (!dataSource || !StdButtonInRunMode(*this)) return;
  // An open modification is ended before the object it belongs to is deleted.
  if (dataSource->IsModifying()) dataSource->EndModify(true, false);
  dataSource->DeleteCurrent();
  TCustomScenarioEntity* form = FindOwnerForm();
  // Closes the modification only when the owner form itself works on this data source and it is
  // not a list: its single object is then gone. A form over a list goes on with the remaining
  // objects.
  if (form && form->GetDataSource() == dataSource && !dataSource->GetIsList()) dataSource->CloseModification(0);
}

// The default question is saved as an empty message, and CreateControl puts it back later. A
// question that differs in kind, caption or text is saved in full. The base reads the notifier
// itself, so Before is swapped for the duration of the call.
void TDDeleteButton::SaveToMaker(TObjMaker& record) {
  const TSNMessage kept = Notifier().Before;
  const TSNMessage question{kDeleteQuestionKind, std::string(kDeleteButtonQuestionCaption), std::string(kDeleteButtonQuestionText)};
  if (kept == question) Notifier().Before = TSNMessage{};
  try {
    TDStdActionButton::SaveToMaker(record);
  } catch (...) {
    // The live message is restored on failure as well; otherwise a failed save would leave the
    // button without its question.
    Notifier().Before = kept;
    throw;
  }
  Notifier().Before = kept;
}

std::string_view TDOkButton::ButtonText() const { return "Ок"_cp; }
std::string_view TDApplyButton::ButtonText() const { return "Применить"_cp; }
bool TDApplyButton::DataSourceAllows(TClDataSource& dataSource) { return dataSource.IsModifying(); }
std::string_view TDCancelButton::ButtonText() const { return "Отмена"_cp; }

// ---- the plugin ----

const std::array<std::string_view, kPlaceButtonActionCount> kPlaceButtonActionNames = {
    "PlaceOkButtonAction",     "PlaceCancelButtonAction", "PlaceApplyButtonAction", "PlaceCreateButtonAction",
    "PlaceModifyButtonAction", "PlaceDeleteButtonAction", "PlaceScriptButtonAction"};

namespace {

struct TPlaceButtonShape {
  std::string_view Image;
  std::string_view Caption;
  const TClassInfo* Class;  // none: the script button of the designer
};

// The position links this table with kPlaceButtonActionNames and the plugin's actions_. Reordering
// one of them alone would make a command place a different button.
std::array<TPlaceButtonShape, kPlaceButtonActionCount> PlaceButtonShapes() {
  return {{{"button:ok", "Кнопка \"Ок\""_cp, &TDOkButton::StaticClass()},
           {"button:cancel", "Кнопка \"Отмена\""_cp, &TDCancelButton::StaticClass()},
           {"button:apply", "Кнопка \"Применить\""_cp, &TDApplyButton::StaticClass()},
           {"button:new", "Кнопка \"Создать\""_cp, &TDCreateButton::StaticClass()},
           {"button:view", "Кнопка \"Изменить\""_cp, &TDModifyButton::StaticClass()},
           {"button:cancel", "Кнопка \"Удалить\""_cp, &TDDeleteButton::StaticClass()},
           {"button:execution", "Кнопка \"Скрипт\""_cp, nullptr}}};
}

}  // namespace

TActionButtonsPlugin::TActionButtonsPlugin(platform::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = std::string(kActionButtonsPluginName);
  Description = std::string(kActionButtonsPluginDescription);
  Group = std::string(kActionButtonsPluginGroup);
  ImageName = std::string(kActionButtonsPluginImage);
  const auto shapes = PlaceButtonShapes();
  for (size_t i = 0; i < kPlaceButtonActionCount; ++i) {
    actions_[i] = TDesignAction::CreateNamed(this, kPlaceButtonKinds, kPlaceButtonActionNames[i], shapes[i].Caption,
                                             std::string_view(), shapes[i].Image, nullptr, 0);
    TDesignAction* action = actions_[i];
    // The pointer is captured by value, and PlaceButton later finds the button's shape by looking
    // it up in actions_.
    action->OnExecute = [this, action](TObject*) { PlaceButton(action); };
  }
}

void TActionButtonsPlugin::SessionStarted() {
  auto* session = Application() ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
  // Only a client session takes the actions; with any other, or none, the commands are simply not
  // added.
  if (!session) return;
  for (TDesignAction* action : actions_) session->AddAction(action);
}

// Returns the new button, or null when there is no client session, no action, no primary
// selection, an action that is not one of this plugin's, or a script button without a designer.
TScenarioEntity* TActionButtonsPlugin::PlaceButton(TDesignAction* action) {
  auto* session = Application() ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
  if (!session || !action) return nullptr;
  TScenarioSelection& selection = session->Selection();
  TScenarioEntity* parent = selection.GetPrimary();
  if (!parent) return nullptr;
  size_t index = 0;
  while (index < kPlaceButtonActionCount && actions_[index] != action) ++index;
  if (index == kPlaceButtonActionCount) return nullptr;
  const TClassInfo* cls = PlaceButtonShapes()[index].Class;
  TScenarioEntity* button = nullptr;
  if (cls) {
    // The selected entity is passed in as the owner. If the created object is not a scenario
    // entity, the cast gives null and the check below raises.
    button = dynamic_cast<TScenarioEntity*>(cls->Create<TCustomScenarioEntity>(parent));
  } else if (IDesignerTools* tools = DesignerTools()) {
    button = tools->CreateScriptButton(parent);
  } else {
    TSysLog::WriteTo(kStdButtonsChannel, kNoScriptButtonWithoutDesigner);
    return nullptr;
  }
  if (!button) RaiseKxError(kNotSupported);
  PlaceNewEntity(
      *button, selection.ControlPoint,
      [&] {
        // Parent, session and data source are set before BuildControl, so the control is built by
        // a button that already knows its surroundings.
        button->SetParentEntity(parent);
        button->SetSession(session);
        // The parent's own binding wins. Failing that, the search climbs from the parent upwards
        // and takes the first source of the nearest entity that owns any; the result may still be
        // none.
        TCustomDataSource* dataSource = parent->GetDataSource();
        if (!dataSource)
          for (TCustomScenarioEntity* e = parent; e && !dataSource; e = e->GetParentEntity())
            if (!e->OwnDataSources().empty()) dataSource = e->OwnDataSources().front();
        button->SetDataSource(dataSource);
        button->BuildControl();
      },
      false);
  return button;
}

// ---- the mapper ----

void TActionButtonsMapper::MapActions() {
  IEntitySession* session = GetSession();
  TScenarioEntity* entity = session ? session->Selection().GetPrimary() : nullptr;
  const int32_t container = entity ? entity->IsContainer() : 0;
  // Without a selected entity this is false, and the loop below then denies every place command.
  const bool place = entity && GetEntityKind(entity) == 2 && (container == 1 || container == 2);
  const bool designer = DesignerTools() != nullptr;
  const auto shapes = PlaceButtonShapes();
  for (size_t i = 0; i < kPlaceButtonActionCount; ++i) {
    const std::string_view name = kPlaceButtonActionNames[i];
    // The script button is the designer's; without it that command is not offered.
    if (place && (shapes[i].Class || designer))
      AllowAction(name);
    else
      DenyAction(name);
  }
  // Independent of placing: a selected action button gets the text and label commands even where
  // no new button may go. Otherwise these two are left undecided here, not denied.
  if (dynamic_cast<TDActionButton*>(entity)) {
    AllowAction(kEditTextActionName);
    AllowAction(kCreateLabelActionName);
  }
}

// May be called repeatedly: each class is looked up by name first and registered only if absent.
void RegisterActionButtons() {
  TClassList& entities = EntityClassList();
  for (const TClassInfo* cls : {&TDCreateButton::StaticClass(), &TDModifyButton::StaticClass(),
                                &TDDeleteButton::StaticClass(), &TDOkButton::StaticClass(),
                                &TDApplyButton::StaticClass(), &TDCancelButton::StaticClass()})
    if (!entities.FindClassOrNil(cls->Name())) entities.RegisterClass(*cls);
  // The plugin is registered only once the plugin classes have started; an earlier call skips it,
  // and a later call makes up for that.
  if (PluginClassesStarted() && !PluginClasses().FindClassOrNil(TActionButtonsPlugin::StaticClass().Name()))
    PluginClasses().RegisterClass(TActionButtonsPlugin::StaticClass());
  TClassList& mappers = ActionMapperClassList();
  if (!mappers.FindClassOrNil(TActionButtonsMapper::StaticClass().Name()))
    mappers.RegisterClass(TActionButtonsMapper::StaticClass());
}

}  // namespace kx
