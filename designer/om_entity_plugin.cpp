/*
 * Runs the two design commands on the entity selected in the session, placing attribute entities
 * and editing properties, and decides when they are offered. The plugin adds its actions to the
 * session at start, and the action mapper finds the plugin through the global pointer to allow
 * them. Placing runs a wizard first, then turns the addresses it returns into entities through one
 * shared placer. The wizard's views and refined class are borrowed during that step, so the dialog
 * has to live until placing ends.
 */
#include "designer/om_entity_plugin.h"

#include <memory>
#include <utility>
#include <vector>

#include "controls/custom_panel.h"
#include "controls/kx_form.h"
#include "designdialogs/entity_prop_dialog.h"
#include "designer/place_entity_dialog.h"
#include "foundation/errors.h"
#include "objmodel/om_addresses.h"
#include "platform/ui/application.h"
#include "scenario/client_session.h"
#include "scenario/data_source.h"
#include "scenario/decor_entities.h"
#include "scenario/form_plugin.h"
#include "scenario/main_form.h"
#include "scenario/sc_common.h"
#include "scenario/sc_registries.h"
#include "scenario/scenario_entity.h"

namespace kx {

namespace {

TDesignOMEntityPlugin* gOMEntityPlugin = nullptr;

// Frees a dialog through Free() when the scope ends, whether by an early return, an exception or
// the normal end. Object must not be null.
template <class T>
struct TFreeAtEnd {
  T* Object;
  ~TFreeAtEnd() { Object->Free(); }
};

}  // namespace

TCustomDataSource* PlacingDataSource(TScenarioEntity& entity) {
  if (TCustomDataSource* bound = entity.FindBoundDataSource()) return bound;
  // The list dies at return but does not own the sources, so the pointer answered stays usable.
  std::unique_ptr<TDSList> own = entity.CollectDataSources(true);
  return TDSList::CountOf(own.get()) > 0 ? own->GetItem(0) : nullptr;
}

TScenarioEntity* PlaceAttrEntities(const TPlaceViewList& views, TPlaceAttrView* chosen, const TOMAddrCopies& addresses,
                                   const TPlacement& base, TEntityPlacer& placer) {
  TScenarioEntity* last = nullptr;
  for (const std::unique_ptr<TOMAddr>& item : addresses) {
    const auto* address = dynamic_cast<const TOMAttrAddr*>(item.get());
    // A skipped address still counts in addresses.size(), so one attribute beside one other
    // address takes the search path below, not the chosen view.
    if (!address) continue;
    TPlaceAttrView* view = chosen;
    // With one address the user's view is used as it is. With three, the chosen view is ignored
    // and the first fitting view is searched for separately per attribute, with function 0.
    if (addresses.size() != 1) {
      TPlaceViewRefs fitting = FindViewsForAttr(views, *address, address->Elem, base.Parent, 0);
      view = fitting.empty() ? nullptr : fitting.front();
    }
    if (!view) RaiseKxError(kNoFittingView);
    // A fresh copy of the base per address. Address is borrowed from the list, which has to stay
    // unchanged during the loop.
    TPlacement placement = base;
    placement.Address = address;
    TScenarioEntity* entity = view->CreateEntity(placement);
    try {
      placer.Place(*entity);
      entity->ShowControl();
    } catch (...) {
      // Until placed and shown, the entity is this function's to free; entities from earlier
      // rounds are left alone.
      entity->Free();
      throw;
    }
    last = entity;
  }
  return last;
}

TDesignOMEntityPlugin* DesignOMEntityPlugin() { return gOMEntityPlugin; }

TDesignOMEntityPlugin::TDesignOMEntityPlugin(platform::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = std::string(kOMEntityPluginCaption);
  Description = std::string(kOMEntityPluginDescription);
  Group = std::string(kOMEntityPluginGroup);
  ImageName = std::string(kOMEntityPluginImage);
  place_ = TDesignAction::CreateNamed(this, kOMEntityActionKinds, kPlaceEntityActionName, kPlaceEntityActionCaption,
                                      kPlaceEntityActionCaption, "place", [this](TObject*) { PlaceEntity(); }, 0);
  props_ = TDesignAction::CreateNamed(this, kOMEntityActionKinds, kSEPropsActionName, kSEPropsActionCaption,
                                      kSEPropsActionCaption, "field_props", [this](TObject*) { ShowEntityProps(); },
                                      0);
  // The first instance becomes the program's plugin; a later one does not replace it, and the
  // destructor clears the pointer only for the instance that holds it.
  if (!gOMEntityPlugin) gOMEntityPlugin = this;
}

TDesignOMEntityPlugin::~TDesignOMEntityPlugin() {
  if (gOMEntityPlugin == this) gOMEntityPlugin = nullptr;
}

void TDesignOMEntityPlugin::SessionStarted() {
  if (TClientSession* session = Session()) session->AddActions({place_, props_});
}

TClientSession* TDesignOMEntityPlugin::Session() const {
  // Null without an application or when its session is of another kind; the callers then do
  // nothing.
  return Application() ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
}

bool TDesignOMEntityPlugin::RunWizard(TOMDesignPlaceEntityDialog& dialog) { return dialog.ShowModal() == mrOk; }

void TDesignOMEntityPlugin::PlaceEntity() {
  TClientSession* session = Session();
  TScenarioEntity* selected = session ? session->Selection().GetPrimary() : nullptr;
  if (!selected) return;
  session->NotifyDesignChange(selected, kPlaceEntityActionCaption);
  TCustomDataSource* source = PlacingDataSource(*selected);
  if (!source) RaiseKxError(kNoDataSourceToPlace);

  auto* dialog = new TOMDesignPlaceEntityDialog(nullptr);
  // The dialog must outlive PlaceAttrEntities below: Views(), ChosenView(), Result() and
  // RefinedClass() all refer to objects it owns.
  TFreeAtEnd<TOMDesignPlaceEntityDialog> freeDialog{dialog};
  TClientApplication* app = GetClientApplication();
  if (platform::TWinControl* desktop = app ? app->GetDesktop() : nullptr) {
    dialog->SetParent(desktop);
    // The selection keeps a screen point, while the bounds of a child of the desktop are in the
    // desktop's client coordinates.
    const TPoint at = desktop->ScreenToClient(session->Selection().ScreenPoint);
    dialog->SetBounds(at.X, at.Y, dialog->Width(), dialog->Height());
  }
  dialog->SetPlacement(kplCurrent);
  // The offered list goes in before the chosen source, because the combo selects from that list.
  // Parent and views must be set before showing, when the type list is first filled.
  dialog->SetDataSources(selected->CollectDataSources(false));
  dialog->SetDataSource(source);
  dialog->SetParentEntity(selected);
  dialog->SetViews(MakePlaceViews());
  // Cancelling ends here, before the placing notification and before any entity is made.
  if (!RunWizard(*dialog)) return;

  session->NotifyDesignChange(selected, kPlacingChangeCaption);
  TPlacement base;
  base.DataSource = dialog->DataSource();
  base.Parent = selected;
  base.RefinedClass = dialog->RefinedClass();
  base.OutFunc = dialog->OutFunc();
  // One placer serves the whole batch, starting at the menu point, so it can carry the position
  // from one entity to the next.
  TEntityPlacer placer(selected, session->Selection().ControlPoint, kDesignGridStep);
  TScenarioEntity* last = PlaceAttrEntities(dialog->Views(), dialog->ChosenView(), dialog->Result(), base, placer);
  if (last) last->FocusControl();
}

void TDesignOMEntityPlugin::ShowEntityProps() {
  TClientSession* session = Session();
  TScenarioEntity* selected = session ? session->Selection().GetPrimary() : nullptr;
  if (!selected) return;
  session->NotifyDesignChange(selected, kSEPropsActionCaption);
  auto* dialog = new TSEPropDialog(nullptr);
  TFreeAtEnd<TSEPropDialog> freeDialog{dialog};
  if (TClientApplication* app = GetClientApplication()) dialog->SetParent(app->GetDesktop());
  dialog->SetEntity(selected);
  if (TObject* control = selected->GetControl()) {
    // A form's dialog opens over the form; any other entity's at its control.
    auto* formControl = dynamic_cast<platform::TControl*>(control);
    if (formControl && dynamic_cast<TCustomFormEntity*>(selected)) {
      dialog->SetPlaceOver(formControl);
    } else {
      dialog->SetPlacementAnchor(control);
      dialog->SetPlacement(kplAnchor);
    }
  }
  // The entity is asked of the dialog again after OK, and a dialog that no longer has one
  // refreshes nothing.
  if (dialog->Execute() && dialog->Entity()) dialog->Entity()->UpdateView();
}

// ---- TDOMEActionMapper ----

void TDOMEActionMapper::MapActions() {
  TCustomActionMapper::MapActions();
  IEntitySession* session = GetSession();
  TScenarioEntity* e = session ? session->Selection().GetPrimary() : nullptr;
  if (!e) return;
  // The commands serve data forms, desktops, reports and text reports (entity kinds 2, 3, 4); the
  // constructor's entities have their own.
  const int32_t kind = GetEntityKind(e);
  // The same range as kOMEntityActionKinds, whose bits 2, 3 and 4 give 4 + 8 + 16 = 28.
  if (kind < 2 || kind > 4) return;
  TDesignOMEntityPlugin* plugin = DesignOMEntityPlugin();
  const int32_t container = e->IsContainer();
  if (plugin && container != 0) {
    // The same collection that PlaceEntity offers in the wizard, so the command is not allowed
    // with an empty source list.
    std::unique_ptr<TDSList> sources = e->CollectDataSources(false);
    if (TDSList::CountOf(sources.get()) > 0) AllowAction(plugin->PlaceAction());
  }
  if (plugin) {
    // An entity without property panel classes would give the property dialog no pages, so the
    // command is not allowed for it.
    std::vector<const TClassInfo*> pages;
    e->GetPropPanelClasses(pages);
    if (!pages.empty()) AllowAction(plugin->SEPropsAction());
  }
  // Narrower than the placing test, which takes any non-zero value. The decoration commands also
  // do not depend on the plugin's existence.
  if (container == 1 || container == 2) {
    AllowAction(kCreatePanelActionName);
    AllowAction(kCreateImageActionName);
    AllowAction(kCreateLabelActionName);
  }
}

void RegisterOMEntityPlacing() {
  // The lookups by name make repeated calls harmless. Before the plugin registry has started, only
  // the mapper is registered, and a later call can still add the plugin.
  if (PluginClassesStarted() && !PluginClasses().FindClassOrNil(TDesignOMEntityPlugin::StaticClass().Name()))
    PluginClasses().RegisterClass(TDesignOMEntityPlugin::StaticClass());
  TClassList& mappers = ActionMapperClassList();
  if (!mappers.FindClassOrNil(TDOMEActionMapper::StaticClass().Name()))
    mappers.RegisterClass(TDOMEActionMapper::StaticClass());
}

}  // namespace kx
