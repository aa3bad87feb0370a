// The reports plugin: report forms, the placing actions and their mapper.
#include "reports/reports_plugin.h"

#include <memory>
#include <utility>

#include "controls/dialogs.h"
#include "controls/notices.h"
#include "foundation/errors.h"
#include "objmodel/form_decl.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_forms.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "reports/rep_text.h"
#include "reports/report_button.h"
#include "reports/report_dialogs.h"
#include "reports/report_label.h"
#include "reports/report_model.h"
#include "reports/report_page.h"
#include "scenario/client_session.h"
#include "scenario/data_source.h"
#include "scenario/decor_entities.h"
#include "scenario/sc_common.h"
#include "scenario/sc_registries.h"
#include "scenario/std_scenario_actions.h"

namespace kx {

namespace {

constexpr std::string_view kReportPlaceActionName = "PlaceAction";
constexpr std::string_view kReportShowDSPropsName = "ShowDSProps";
// Visibility bits of the design actions: bit k for entity kind k.
constexpr uint8_t kDataFormKinds = 1 << 2, kPageReportKinds = 1 << 3;

// Null when there is no application, no session, or a session of another class; callers then do
// nothing.
TClientSession* CurrentClientSession() {
  TClientApplication* application = ClientApplication();
  return application ? dynamic_cast<TClientSession*>(application->Session()) : nullptr;
}

// Sessions other than a client session are passed over silently. The placing methods call this
// before they create the entity, so the notice comes ahead of the change.
void AnnounceChange(IEntitySession& session, TScenarioEntity& entity, std::string_view caption) {
  if (auto* client = dynamic_cast<TClientSession*>(&session)) client->NotifyDesignChange(&entity, caption);
}

// The target as the class the action needs; another class raises kReportTargetClassFmt.
template <class T>
T& TargetAs(TScenarioEntity& entity) {
  if (auto* target = dynamic_cast<T*>(&entity)) return *target;
  // The first name is the class found, the second the class needed, matching the order of the two
  // places in the format.
  RaiseKxErrorFmt(kReportTargetClassFmt, {std::string(entity.ClassName()), std::string(T::StaticClass().Name())});
}

// The grid step of the report page the entity stands on; the default step outside a page.
int32_t ReportGridStep(TCustomScenarioEntity* entity) {
  // The search starts at the entity itself and climbs through its parents, so the nearest page
  // decides. A page whose control is not built yet also gives -1.
  for (TCustomScenarioEntity* e = entity; e; e = e->GetParentEntity())
    if (auto* page = dynamic_cast<TReportPage*>(e)) return page->PageControl() ? page->PageControl()->GridStep() : -1;
  return -1;
}

// A new entity under the parent, finished by `setup` before its control is built, then built (and, by
// `built`, placed); a failure frees it.
template <class T>
T* NewReportEntity(IEntitySession& session, TScenarioEntity& parent, const std::function<void(T&)>& setup,
                   const std::function<void(T&)>& built) {
  // The order is fixed: parent and session first, then `setup` for properties that must be known
  // when the control is built, then BuildControl, then `built` for work that needs the control,
  // such as sizing and showing. Either callback may be empty. On success the caller gets a
  // complete entity; on failure it gets only the exception.
  auto* entity = new T(&parent);
  try {
    entity->SetParentEntity(&parent);
    entity->SetSession(&session);
    if (setup) setup(*entity);
    entity->BuildControl();
    if (built) built(*entity);
  } catch (...) {
    entity->Free();
    throw;
  }
  return entity;
}

void PlaceOnPageGrid(TScenarioEntity& entity, IEntitySession& session) {
  // The step is looked up through the parents, so the entity must already have its parent; calling
  // this from `built` guarantees that.
  PlaceEntityOnGrid(entity, session.Selection().ControlPoint, ReportGridStep(&entity));
}

void SetItemHeight(TReportItem& item, int32_t height) {
  // Without a control there is nothing to resize, so the height has to be set after BuildControl.
  // The top edge stays: top 20 with height 50 gives bottom 70.
  if (TKxReportItem* control = item.Item()) {
    const TRect r = control->BoundsRect();
    control->SetBoundsRect({r.Left, r.Top, r.Right, r.Top + height});
  }
}

// A wizard on the main window at the screen point.
void PlaceWizard(TKxMasterDialog& wizard, TPoint screenPoint) {
  // Without an application or main form the wizard gets no parent and its bounds are left alone.
  platform::TWinControl* desktop = platform::Application ? platform::Application->MainForm() : nullptr;
  wizard.SetParent(desktop);
  if (desktop) {
    // The wizard becomes a child of the main form, so the screen point has to be converted to that
    // form's client coordinates.
    const TPoint at = desktop->ScreenToClient(screenPoint);
    wizard.SetBounds(at.X, at.Y, wizard.Width(), wizard.Height());
  }
  wizard.SetPlacement(kplCurrent);
}

// Frees the wizard on every way out of the scope, exceptions included. Anything read from the
// wizard through a pointer must be used or copied before that.
struct TFreeWizard {
  TKxMasterDialog* wizard;
  ~TFreeWizard() { wizard->Free(); }
};

}  // namespace

// ---- TReportsPlugin ----

TReportsPlugin::TReportsPlugin(platform::TComponent* owner) : TCustomFormPlugin(owner) {
  Caption = std::string(kReportsPluginCaption);
  Description = std::string(kReportsPluginDescription);
  Group = std::string(kReportsPluginGroup);
  ImageName = std::string(kReportsPluginImage);
  // One row per action, and the row order is the index order of Action(): 0 is the report button,
  // 4 the table. The lambdas capture nothing, which lets them convert to plain function pointers.
  struct TActionSpec {
    uint8_t Kinds;
    std::string_view Name, Caption, Image;
    void (*Run)(TReportsPlugin&, IEntitySession&);
  } const specs[kReportsActionCount] = {
      {kDataFormKinds, kPlaceReportButtonAction, "Кнопка отчета"_cp, "button:printer",
       [](TReportsPlugin& p, IEntitySession& s) { p.PlaceReportButton(s); }},
      {kPageReportKinds, kPlaceReportMainPanelAction, "Основная панель отчета"_cp, "print_panels#2",
       [](TReportsPlugin& p, IEntitySession& s) { p.PlaceMainPanel(s); }},
      {kPageReportKinds, kPlaceReportLabelAction, "Метка"_cp, "caption",
       [](TReportsPlugin& p, IEntitySession& s) { p.PlaceDecor(s, true); }},
      {kPageReportKinds, kPlaceReportPanelAction, "Панель"_cp, "panel",
       [](TReportsPlugin& p, IEntitySession& s) { p.PlaceDecor(s, false); }},
      {kPageReportKinds, kPlaceReportTableAction, "Разместить отчетную таблицу"_cp, "grid",
       [](TReportsPlugin& p, IEntitySession& s) { p.PlaceTable(s); }},
  };
  for (size_t i = 0; i < kReportsActionCount; ++i) {
    // Copied out of the row because the table is gone when the constructor ends, while the action
    // keeps its handler.
    auto run = specs[i].Run;
    actions_[i] = TDesignAction::CreateNamed(
        this, specs[i].Kinds, specs[i].Name, specs[i].Caption, "", specs[i].Image,
        [this, run](TObject*) {
          // The session is looked up each time the action runs, so the handler holds no pointer to
          // an old one; without a session the action does nothing.
          if (TClientSession* session = CurrentClientSession()) run(*this, *session);
        },
        0);
  }
}

TCustomFormEntity* TReportsPlugin::CreateFormEntity() {
  TFormLoadParams* request = ServedParams();
  // Outside a served request the form is created without an owner.
  return new TReportForm(request ? request->Owner : nullptr);
}

void TReportsPlugin::LoadForm() {
  // Each step yields null if the one before it failed: no request, an address of another kind, an
  // invalid address, an unknown form or a missing declaration all end in a quiet return without
  // loading.
  const auto* address = ServedParams() ? dynamic_cast<const TOMFormAddr*>(ServedParams()->Value()) : nullptr;
  TOMForm* form = address && address->IsValid() ? GetOMGlobal().GetFormByAddr(*address) : nullptr;
  const TFormDecl* decl = form ? form->GetFormDecl() : nullptr;
  if (decl && decl->Type == ftReport) TCustomFormPlugin::LoadForm();
}

void TReportsPlugin::SessionStarted() {
  TCustomFormPlugin::SessionStarted();
  TClientSession* session = CurrentClientSession();
  if (!session) return;
  for (TDesignAction* action : actions_) session->AddAction(action);
}

TDReportButton* TReportsPlugin::PlaceReportButton(IEntitySession& session) {
  TScenarioSelection& selection = session.Selection();
  TScenarioEntity* target = selection.GetPrimary();
  if (!target) return nullptr;
  // The list is declared before the wizard's guard, so it is destroyed after the wizard, which was
  // given only a plain pointer to it.
  std::unique_ptr<TDSList> candidates = target->CollectDataSources(false);
  if (TDSList::CountOf(candidates.get()) == 0) {
    // Page 2 needs a data source to take the class from: the wizard would have nothing to offer.
    ShowInfoNotice(kReportButtonNoSources, kReportButtonChange);
    return nullptr;
  }
  auto* wizard = new TPlaceReportMaster(nullptr);
  TFreeWizard freeAtEnd{wizard};
  PlaceWizard(*wizard, selection.ScreenPoint);
  wizard->SetCandidates(candidates.get());
  // Leaving here, before the announcement, means a cancelled wizard reports no design change and
  // creates no entity.
  if (RunReportWizard(*wizard) != mrOk || !wizard->Result()) return nullptr;

  AnnounceChange(session, *target, kReportButtonChange);
  TCustomDataSource* source = wizard->ChosenSource();
  const TOMAttrAddr* attr = wizard->ChosenAttr();
  const TOMFormAddr* form = wizard->Result();
  auto* button = NewReportEntity<TDReportButton>(
      session, *target,
      [&](TDReportButton& b) {
        // These are set before the control is built. The button receives its own copies of the
        // attribute and form addresses, since the wizard is freed when this method returns; the
        // attribute may be absent and is then set to null.
        b.SetDataSource(source);
        b.SetAttrAddr(attr ? new TOMAttrAddr(*attr) : nullptr);
        b.SetFormAddr(new TOMFormAddr(*form));
      },
      [&](TDReportButton& b) {
        PlaceEntityOnGrid(b, selection.ControlPoint, -1);
        b.ShowControl();
      });
  button->FocusControl();
  return button;
}

TReportPanel* TReportsPlugin::PlaceMainPanel(IEntitySession& session) {
  TScenarioEntity* target = session.Selection().GetPrimary();
  if (!target) return nullptr;
  TReportPage& page = TargetAs<TReportPage>(*target);
  AnnounceChange(session, page, kReportMainPanelChange);
  // The panel type is set before BuildControl, so the control is built for a main band.
  auto* panel = NewReportEntity<TReportPanel>(
      session, page, [](TReportPanel& p) { p.SetPanelType(rptMain); }, [](TReportPanel& p) { p.ShowControl(); });
  panel->FocusControl();
  return panel;
}

TReportDecor* TReportsPlugin::PlaceDecor(IEntitySession& session, bool label) {
  TScenarioEntity* target = session.Selection().GetPrimary();
  if (!target) return nullptr;
  TReportItem& item = TargetAs<TReportItem>(*target);
  AnnounceChange(session, item, kReportLabelChange);
  auto* decor = NewReportEntity<TReportDecor>(
      session, item, [label](TReportDecor& d) { d.SetDecorType(label ? dtText : dtFrame); },
      [&](TReportDecor& d) {
        PlaceOnPageGrid(d, session);
        d.ShowControl();
      });
  decor->FocusControl();
  return decor;
}

TReportTable* TReportsPlugin::PlaceTable(IEntitySession& session) {
  TScenarioSelection& selection = session.Selection();
  TScenarioEntity* target = selection.GetPrimary();
  if (!target) return nullptr;
  TReportItem& item = TargetAs<TReportItem>(*target);
  AnnounceChange(session, item, kReportTableChange);
  // The table is created before its dialog opens, because the dialog works on the live table. From
  // here on, every path that does not end in OK has to free it.
  auto* table = NewReportEntity<TReportTable>(session, item, {}, [&](TReportTable& t) {
    // The single data line gives the starting height of one band, set before placing so that the
    // grid works with the final size of this stage.
    SetItemHeight(t, kReportTableBandHeight);
    t.SetBandPresent(rptLine, true);
    PlaceOnPageGrid(t, session);
    t.ShowControl();
  });
  int32_t result = mrCancel;
  try {
    auto* wizard = new TReportPlaceTableDialog(nullptr);
    // The guard lives inside the try block, so the wizard is gone before the table is freed, both
    // after a cancel and when an exception reaches the handler.
    TFreeWizard freeAtEnd{wizard};
    PlaceWizard(*wizard, selection.ScreenPoint);
    wizard->SetTable(table);
    result = RunReportWizard(*wizard);
  } catch (...) {
    table->Free();
    throw;
  }
  if (result != mrOk) {
    table->Free();  // with its data line
    return nullptr;
  }
  // The dialog may have changed the number of bands, so the height is worked out again: three
  // bands give 150.
  SetItemHeight(*table, table->GetChildCount() * kReportTableBandHeight);
  table->FocusControl();
  return table;
}

// ---- TRepActionMapper ----

void TRepActionMapper::MapActions() {
  // The base rules run first, and the report rules are then applied on top of them.
  TCustomActionMapper::MapActions();
  IEntitySession* session = GetSession();
  TScenarioEntity* entity = session ? session->Selection().GetPrimary() : nullptr;
  if (!entity) return;
  const int32_t kind = GetEntityKind(entity);
  const int32_t container = entity->IsContainer();
  const bool page = dynamic_cast<TReportPage*>(entity) != nullptr;
  const bool table = dynamic_cast<TReportTable*>(entity) != nullptr;
  auto* band = dynamic_cast<TReportPanel*>(entity);
  const bool decor = dynamic_cast<TReportDecor*>(entity) != nullptr;
  // For anything but a band this is rptNone, though the tests below still check `band` before they
  // compare the type.
  const TReportPanelType bandType = band ? band->GetPanelType() : rptNone;

  if (kind == 2 && (container == 1 || container == 2)) AllowAction(kPlaceReportButtonAction);
  if (page) AllowAction(kPlaceReportMainPanelAction);
  if (band || decor)
    for (std::string_view name : {kPlaceReportLabelAction, kPlaceReportPanelAction, kPlaceReportTableAction})
      AllowAction(name);
  if ((band && bandType == rptLine) || page) DenyAction(kDeleteActionName);
  if (kind == kTextReportKind) {
    DenyAction(kVisualPropsActionName);
    DenyAction(kCreatePanelActionName);
  }
  if (page || table ||
      (band && (bandType == rptTopRunTitle || bandType == rptBottomRunTitle || bandType == rptMain ||
                bandType == rptFooter)))
    AllowAction(kReportShowDSPropsName);
  if (band || decor) AllowAction(kReportPlaceActionName);
  // This call comes after the allowance above, so the denial is the last word given for a table.
  if (table) DenyAction(kReportPlaceActionName);
}

// ---- registration ----

void RegisterReportsPlugin() {
  RegisterReportButton();
  // Looking the name up first makes repeated calls harmless. The plugin class is registered only
  // once its registry has started; the mapper list has no such condition.
  if (PluginClassesStarted() && !PluginClasses().FindClassOrNil(TReportsPlugin::StaticClass().Name()))
    PluginClasses().RegisterClass(TReportsPlugin::StaticClass());
  TClassList& mappers = ActionMapperClassList();
  if (!mappers.FindClassOrNil(TRepActionMapper::StaticClass().Name()))
    mappers.RegisterClass(TRepActionMapper::StaticClass());
}

}  // namespace kx
