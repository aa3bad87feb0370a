// The text report plugin's design commands and the mapper that offers them.
#include "reports/rep_text_plugin.h"

#include <memory>
#include <utility>

#include "controls/kx_form.h"
#include "dataparts/dp_calc.h"
#include "dataparts/grid_placing.h"
#include "platform/ui/application.h"
#include "foundation/errors.h"
#include "reports/rep_text.h"
#include "reports/rep_text_containers.h"
#include "reports/rep_text_fields.h"
#include "scenario/client_session.h"
#include "scenario/data_source.h"
#include "scenario/decor_entities.h"
#include "scenario/sc_common.h"
#include "scenario/sc_registries.h"
#include "scenario/std_scenario_actions.h"

namespace kx {

namespace {

// Builds the design actions of text reports, runs them against the current selection, and decides
// which of them the selected entity allows. The plugin's constructor makes the actions,
// SessionStarted hands them to the client session, and a triggered action looks the session up
// again before calling its command. The commands meet in CreateTextEntity, which fixes the order
// of setup, control building, showing and focusing; they differ in the setup they pass. The mapper
// shares only action names with the plugin, and the commands do not repeat its placement checks.
constexpr std::string_view kTextPlaceActionName = "PlaceAction";
constexpr std::string_view kTextShowDSPropsName = "ShowDSProps";

// The local static is created on first use, so the chooser does not depend on the order in which
// globals are initialised. The reference lets SetTextListChooser replace the stored function in
// place.
TTextListChooser& TextListChooser() {
  static TTextListChooser chooser = AskListDataSource;
  return chooser;
}

// Creates an entity of the class under the parent (owner and parent), lets `setup` finish it before
// its control is built, builds and shows it and selects it; a failure frees it.
template <class T>
T* CreateTextEntity(IEntitySession& session, TScenarioEntity& parent, const std::function<void(T&)>& setup,
                    const std::function<void(T&)>& built = nullptr) {
  // Construction stays outside the try: if the constructor throws there is no entity to free yet.
  auto* entity = new T(&parent);
  try {
    entity->SetParentEntity(&parent);
    entity->SetSession(&session);
    // Runs once parent and session are known but before the control exists, so BuildControl
    // already finds the data source, data part or entity index set here.
    if (setup) setup(*entity);
    entity->BuildControl();
    // This hook needs the built control, and runs before showing so that the control appears in
    // its final position.
    if (built) built(*entity);
    entity->ShowControl();
  } catch (...) {
    entity->Free();
    throw;
  }
  // Outside the try as well: an error while focusing passes on but no longer frees the finished
  // entity.
  entity->FocusControl();
  return entity;
}

// A container of the class bound to the data source nearest the selection, with a calculator part of
// the formula.
template <class T>
T* PlaceTextContainer(IEntitySession& session, std::string_view change, std::string_view formula) {
  TScenarioEntity* parent = session.Selection().GetPrimary();
  if (!parent) return nullptr;
  AnnounceTextDesignChange(*parent, change);
  // The lambda captures by reference, which holds because CreateTextEntity calls it before
  // returning and does not keep it.
  return CreateTextEntity<T>(session, *parent, [&](T& container) {
    container.SetDataSource(parent->FindBoundDataSource());
    auto part = std::make_unique<TDPCalc>(nullptr);
    part->SetFormulaText(formula);
    container.SetDataPart(std::move(part));
  });
}

// The control of a text entity as a report item; none.
TKxReportItem* TextItemOf(TCustomScenarioEntity* entity) {
  // A null entity and a control of another class both give null; NewLine relies on this when no
  // line is selected.
  return entity ? dynamic_cast<TKxReportItem*>(entity->GetControl()) : nullptr;
}

// Judges by the first child alone, so it relies on lines and elements not being mixed in one
// container. An empty entity gives false, which is why MapActions tests for zero children
// separately.
bool StartsWithLine(const TCustomScenarioEntity& entity) {
  return entity.GetChildCount() > 0 && dynamic_cast<TRepTextLine*>(entity.GetChild(0)) != nullptr;
}

}  // namespace

// An empty chooser is replaced before the exchange, so the stored one stays callable. Passing the
// returned chooser back restores the earlier state.
TTextListChooser SetTextListChooser(TTextListChooser chooser) {
  if (!chooser) chooser = AskListDataSource;
  return std::exchange(TextListChooser(), std::move(chooser));
}

// ---- TRepTextPlugin ----

TRepTextPlugin::TRepTextPlugin(platform::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = std::string(kRepTextPluginCaption);
  Description = std::string(kRepTextPluginDescription);
  Group = std::string(kRepTextPluginCategory);
  ImageName = std::string(kRepTextPluginImage);
  // The commands are plain function pointers, so the lambdas in this table must not capture
  // anything; plugin and session arrive as arguments.
  struct TActionSpec {
    std::string_view Name, Caption, Hint, Image;
    void (*Run)(TRepTextPlugin&, IEntitySession&);
  } const specs[kRepTextActionCount] = {
      {kNewTextLineAction, "Новая строка"_cp, "", "attr_store_mode::::new",
       [](TRepTextPlugin& p, IEntitySession& s) { p.NewLine(s); }},
      {kNewTextLabelAction, "Текстовая метка"_cp, "Метка в текстовом отчёте"_cp, "caption",
       [](TRepTextPlugin& p, IEntitySession& s) { p.NewLabel(s); }},
      {kNewTextSymbolAction, "Специальный символ"_cp, "", "metric",
       [](TRepTextPlugin& p, IEntitySession& s) { p.NewSpecSymbol(s); }},
      {kPlaceTextListAction, "Список"_cp, "", "scroll", [](TRepTextPlugin& p, IEntitySession& s) { p.PlaceList(s); }},
      {kPlaceTextXMLAction, "XML контейнер"_cp, "", "object::::create_child_class",
       [](TRepTextPlugin& p, IEntitySession& s) { p.PlaceXMLContainer(s); }},
      {kPlaceTextBoolAction, "Логический контейнер"_cp, "", "object::::question2",
       [](TRepTextPlugin& p, IEntitySession& s) { p.PlaceBoolContainer(s); }},
  };
  for (size_t i = 0; i < kRepTextActionCount; ++i) {
    // Copied out because specs is gone when the constructor returns, while the action's lambda
    // runs much later.
    auto run = specs[i].Run;
    actions_[i] = TDesignAction::CreateNamed(
        this, kRepTextActionKinds, specs[i].Name, specs[i].Caption, specs[i].Hint, specs[i].Image,
        [this, run](TObject*) {
          // Looked up at each run, not stored, so the action works on the application's present
          // session and does nothing without a client session.
          auto* session = Application() ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
          if (session) run(*this, *session);
        },
        0);
  }
}

// Adds nothing when the application's session is not a client session.
void TRepTextPlugin::SessionStarted() {
  auto* session = Application() ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
  if (!session) return;
  for (TDesignAction* action : actions_) session->AddAction(action);
}

TRepTextLine* TRepTextPlugin::NewLine(IEntitySession& session) {
  TScenarioEntity* selected = session.Selection().GetPrimary();
  if (!selected) return nullptr;
  AnnounceTextDesignChange(*selected, kNewTextLineChange);
  auto* selectedLine = dynamic_cast<TRepTextLine*>(selected);
  // A selected line makes the new line its sibling; any other selected entity becomes the parent
  // itself.
  TScenarioEntity* parent = selectedLine ? selectedLine->GetParentEntity() : selected;
  if (!parent) return nullptr;
  // Right after the selected line, in the entity order and in the control order, then laid out again.
  const auto after = [&](TRepTextLine& line) {
    // With the selected line at index 2 the new one is given index 3. Without a selected line the
    // index is left as creation set it.
    if (selectedLine) line.SetIndex(selectedLine->GetIndex() + 1);
  };
  const auto placed = [&](TRepTextLine& line) {
    TKxReportItem* control = TextItemOf(&line);
    TKxReportItem* selectedControl = TextItemOf(selectedLine);
    // The position among controls is looked up in its own list, not taken from the entity index,
    // since the two orders are separate. If either control or the list is missing, the control
    // order is left alone.
    TRepItemList* siblings = control ? control->GetSiblingList() : nullptr;
    if (!selectedControl || !siblings) return;
    control->SetIndex(siblings->IndexOf(selectedControl) + 1);
    control->RequestParentAlign();
  };
  return CreateTextEntity<TRepTextLine>(session, *parent, after, placed);
}

// The empty setup is skipped by CreateTextEntity, so the label starts with its class defaults. The
// class of the selected entity is not checked here; the mapper governs that.
TRepTextLabel* TRepTextPlugin::NewLabel(IEntitySession& session) {
  TScenarioEntity* parent = session.Selection().GetPrimary();
  if (!parent) return nullptr;
  AnnounceTextDesignChange(*parent, kNewTextLabelChange);
  return CreateTextEntity<TRepTextLabel>(session, *parent, {});
}

TRepTextSpecSymbol* TRepTextPlugin::NewSpecSymbol(IEntitySession& session) {
  TScenarioEntity* parent = session.Selection().GetPrimary();
  if (!parent) return nullptr;
  AnnounceTextDesignChange(*parent, kNewTextSymbolChange);
  return CreateTextEntity<TRepTextSpecSymbol>(session, *parent, {});
}

TRepTextList* TRepTextPlugin::PlaceList(IEntitySession& session) {
  TScenarioSelection& selection = session.Selection();
  TScenarioEntity* parent = selection.GetPrimary();
  if (!parent) return nullptr;
  AnnounceTextDesignChange(*parent, kPlaceTextListChange);
  // The list lives until the method ends, so both the chooser and the setup of the new entity run
  // while it still exists.
  std::unique_ptr<TDSList> lists = CollectListDataSources(parent);
  TTextListChooser& choose = TextListChooser();
  TCustomDataSource* chosen = choose && lists ? choose(*lists, selection.ScreenPoint) : nullptr;
  if (!chosen) return nullptr;
  return CreateTextEntity<TRepTextList>(session, *parent, [&](TRepTextList& list) { list.SetDataSource(chosen); });
}

// Unlike PlaceList this asks the user nothing: the data source comes from the parent's binding.
TRepTextXMLContainer* TRepTextPlugin::PlaceXMLContainer(IEntitySession& session) {
  return PlaceTextContainer<TRepTextXMLContainer>(session, kPlaceTextXMLChange, kNewXMLContainerFormula);
}

TRepTextBoolContainer* TRepTextPlugin::PlaceBoolContainer(IEntitySession& session) {
  return PlaceTextContainer<TRepTextBoolContainer>(session, kPlaceTextBoolChange, kNewBoolContainerFormula);
}

// ---- TRepTextActionMapper ----

void TRepTextActionMapper::MapActions() {
  // The base mapping runs first, so the permissions and denials below are applied on top of it.
  TCustomActionMapper::MapActions();
  IEntitySession* session = GetSession();
  TScenarioEntity* entity = session ? session->Selection().GetPrimary() : nullptr;
  if (!entity) return;
  const bool line = dynamic_cast<TRepTextLine*>(entity) != nullptr;
  const bool page = dynamic_cast<TRepTextPage*>(entity) != nullptr;
  const bool list = dynamic_cast<TRepTextList*>(entity) != nullptr;
  // An empty container passes both tests below and is offered lines and elements alike. Once its
  // first child is a line only new lines are offered, and once it is something else only elements.
  const bool container = list || dynamic_cast<TRepTextBoolContainer*>(entity) || dynamic_cast<TRepTextXMLContainer*>(entity);
  // Elements go into a line, or into a container that holds no lines.
  if (line || (container && !StartsWithLine(*entity))) {
    for (std::string_view name : {kTextPlaceActionName, kNewTextLabelAction, kNewTextSymbolAction, kPlaceTextListAction,
                                  kPlaceTextXMLAction, kPlaceTextBoolAction})
      AllowAction(name);
  }
  // Lines go after a line, or into a container that is empty or holds lines.
  if (line || (container && (entity->GetChildCount() == 0 || StartsWithLine(*entity)))) AllowAction(kNewTextLineAction);
  if (page) DenyAction(kDeleteActionName);
  // Tested by entity kind, not by class as in the checks above.
  if (GetEntityKind(entity) == kTextReportKind) {
    DenyAction(kVisualPropsActionName);
    DenyAction(kCreatePanelActionName);
  }
  if (page || list || line) AllowAction(kTextShowDSPropsName);
}

// ---- registration ----

void RegisterRepTextPlugin() {
  // The started check comes first so that the plugin registry is not touched too early; the mapper
  // is registered either way. Looking the name up makes a repeated call add nothing.
  if (PluginClassesStarted() && !PluginClasses().FindClassOrNil(TRepTextPlugin::StaticClass().Name()))
    PluginClasses().RegisterClass(TRepTextPlugin::StaticClass());
  TClassList& mappers = ActionMapperClassList();
  if (!mappers.FindClassOrNil(TRepTextActionMapper::StaticClass().Name()))
    mappers.RegisterClass(TRepTextActionMapper::StaticClass());
}

}  // namespace kx
