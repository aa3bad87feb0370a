/*
 * Places new grids on a design form and moves grid columns left and right. When a session starts,
 * the plugin adds its three actions to it; the mapper allows them by the kind of entity selected.
 * Placing gathers the list data sources around the selection, asks for one in a modal dialog and
 * builds the grid only when one was chosen. Moving changes the column's index and its header's
 * together. Registration makes the plugin and the mapper known by class.
 */
#include "dataparts/grid_placing.h"

#include "dataparts/dp_grid.h"
#include "dataparts/grid_columns.h"
#include "foundation/errors.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/messages.h"
#include "scenario/client_session.h"
#include "scenario/data_source.h"
#include "scenario/decor_entities.h"
#include "scenario/design_dialogs.h"
#include "scenario/designer_faces.h"
#include "scenario/entity_session.h"
#include "scenario/form_plugin.h"
#include "scenario/sc_base.h"
#include "scenario/sc_common.h"
#include "scenario/sc_registries.h"
#include "scenario/std_scenario_actions.h"

namespace kx {

namespace {
constexpr std::string_view kGridPlaceImage = "grid";
constexpr std::string_view kGridPlacePageImage = "ds";
}  // namespace

// The nearest entity upward with any data sources of its own decides, even if none of them is a
// list. A panel without sources inside a form with list A and plain B gives A; had the panel only
// B, the result would be empty and the form would not be asked.
std::unique_ptr<TDSList> CollectListDataSources(TScenarioEntity* entity) {
  auto list = std::make_unique<TDSList>(false);
  for (TCustomScenarioEntity* e = entity; e; e = e->GetParentEntity()) {
    if (e->OwnDataSources().empty()) continue;
    for (TCustomDataSource* ds : e->OwnDataSources())
      if (ds && ds->GetIsList()) list->Add(ds);
    break;
  }
  return list;
}

// ---- TGridPlaceDialog ----

TGridPlaceDialog::TGridPlaceDialog(platform::TComponent* owner) : TKxMasterDialog(owner) {
  IDesignDialogs* dialogs = DesignDialogs();
  if (!dialogs) RaiseKxError(kGridNoDesignDialogs);
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kGridPlaceDialogCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr(kGridPlaceImage);
  page_ = AddPage(kGridPlacePageCaption, kGridPlacePageImage);
  tree_ = dialogs->CreateDSListTree(page_);
  if (!tree_) RaiseKxError(kGridNoDesignDialogs);
  tree_->Control().SetParent(page_);
  tree_->Control().SetAlign(platform::TAlign::alClient);
  tree_->OnDefaultAction = [this] { DialogAction(daOk)->Execute(); };
  tree_->OnSelectionChange = [this] { UpdateFinish(); };
}

TGridPlaceDialog::~TGridPlaceDialog() {
  // The tree's control belongs to the page; the face goes before the components are freed.
  if (tree_) {
    // Both handlers capture this dialog, so they are detached before the tree is torn down and
    // could call back.
    tree_->OnDefaultAction = nullptr;
    tree_->OnSelectionChange = nullptr;
  }
  tree_.reset();
}

// The sequence has one page: with no current page yet the answer is page_, and from there null
// ends it.
TKxMasterPage* TGridPlaceDialog::GetNextPage() { return CurrentPage() ? nullptr : page_; }

void TGridPlaceDialog::PageChanged() {
  TKxMasterDialog::PageChanged();
  if (CurrentPage() == page_) EnterSourcePage();
  UpdateFinish();
}

void TGridPlaceDialog::EnterSourcePage() {
  tree_->SetDSList(list_);
  if (!tree_->GetSelected() && TDSList::CountOf(list_) > 0) tree_->SelectDataSource(list_->GetItem(0));
}

void TGridPlaceDialog::UpdateFinish() { DialogAction(daOk)->SetEnabled(tree_ && tree_->GetSelected() != nullptr); }

void TGridPlaceDialog::Apply() {
  // Finish is disabled without a choice; one that still reaches here answers none and places nothing.
  result_ = tree_->GetSelected();
}

// ---- TGridPlugin ----

TGridPlugin::TGridPlugin(platform::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = std::string(kGridPluginName);
  Description = std::string(kGridPluginDescription);
  Group = std::string(kGridPluginGroup);
  ImageName = std::string(kGridPluginImage);
  // The session is looked up when the action runs, not when the plugin is made. Without an
  // application or a client session the action does nothing.
  const auto withSession = [this](auto run) {
    return [this, run](TObject*) {
      auto* session = Application() ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
      if (session) run(*session);
    };
  };
  place_ = TDesignAction::CreateNamed(this, kGridDesignActionKinds, kPlaceGridActionName, kPlaceGridCaption, "",
                                      kGridPlaceImage, withSession([this](IEntitySession& s) { PlaceGrid(s); }), 0);
  moveLeft_ = TDesignAction::CreateNamed(this, kGridDesignActionKinds, kColumnMoveLeftName, kColumnMoveLeftCaption, "",
                                         "left", withSession([this](IEntitySession& s) { MoveColumn(s, -1); }),
                                         platform::scCtrl | platform::VK_LEFT);
  moveRight_ = TDesignAction::CreateNamed(this, kGridDesignActionKinds, kColumnMoveRightName, kColumnMoveRightCaption,
                                          "", "right", withSession([this](IEntitySession& s) { MoveColumn(s, 1); }),
                                          platform::scCtrl | platform::VK_RIGHT);
}

void TGridPlugin::SessionStarted() {
  auto* session = Application() ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
  if (session) session->AddActions({place_, moveLeft_, moveRight_});
}

TCustomDataSource* AskListDataSource(TDSList& list, TPoint screenPoint) {
  auto* dialog = new TGridPlaceDialog(nullptr);
  struct TFreeDialog {
    TGridPlaceDialog* d;
    // Frees the dialog on each way out, exceptions included. The result is read before that and
    // points to a data source, not into the dialog.
    ~TFreeDialog() { d->Free(); }
  } freeAtEnd{dialog};
  platform::TWinControl* desktop = platform::Application ? platform::Application->MainForm() : nullptr;
  dialog->SetParent(desktop);
  if (desktop) {
    // The dialog is a child of the main form, so its place is in client coordinates: with the
    // client area starting at screen 100, 50, the point 300, 250 becomes 200, 200.
    const TPoint at = desktop->ScreenToClient(screenPoint);
    dialog->SetBounds(at.X, at.Y, dialog->Width(), dialog->Height());
  }
  dialog->SetPlacement(kplCurrent);
  dialog->SetDSList(&list);
  if (dialog->ShowModal() != mrOk) return nullptr;
  return dialog->Result();
}

TCustomDataSource* TGridPlugin::AskDataSource(TDSList& list, TPoint screenPoint) {
  return AskListDataSource(list, screenPoint);
}

TDGrid* TGridPlugin::PlaceGrid(IEntitySession& session) {
  TScenarioSelection& selection = session.Selection();
  TScenarioEntity* parent = selection.GetPrimary();
  if (!parent) return nullptr;
  std::unique_ptr<TDSList> list = CollectListDataSources(parent);
  TCustomDataSource* source = AskDataSource(*list, selection.ScreenPoint);
  if (!source) return nullptr;
  auto* grid = new TDGrid(parent);
  // The step captures locals by reference and so must run before this method returns. Parent and
  // session are set before the control is built, the source last.
  PlaceNewEntity(*grid, selection.ControlPoint, [&] {
    grid->SetParentEntity(parent);
    grid->SetSession(&session);
    grid->BuildControl();  // the grid sizes its window to its data source once it has a control
    grid->SetDataSource(source);
  });
  return grid;
}

void TGridPlugin::MoveColumn(IEntitySession& session, int32_t delta) {
  if (session.IsRunMode()) return;
  auto* column = dynamic_cast<TDGridColumn*>(session.Selection().GetPrimary());
  TDGrid* grid = column ? column->Grid() : nullptr;
  if (!grid) return;
  const int32_t index = column->GetIndex();
  // Only the sign of delta counts, and the ends hold: of 4 columns, index 3 moved right and index
  // 0 moved left stay, while index 1 moved left becomes 0.
  int32_t target = index;
  if (delta < 0 && index > 0) target = index - 1;
  if (delta > 0 && index < grid->GetColumnCount() - 1) target = index + 1;
  if (target == index) return;
  column->SetIndex(target);
  if (TGridColumn* header = column->Header()) header->SetIndex(target);
}

// ---- TGridActionMapper ----

void TGridActionMapper::MapActions() {
  IEntitySession* session = GetSession();
  TScenarioEntity* entity = session ? session->Selection().GetPrimary() : nullptr;
  if (!entity) return;
  IDesignerTools* tools = DesignerTools();
  if ((tools && tools->IsDesignForm(*entity)) || dynamic_cast<TDecorPanel*>(entity))
    AllowAction(kPlaceGridActionName);
  if (dynamic_cast<TDGridColumn*>(entity)) {
    AllowAction(kColumnMoveLeftName);
    AllowAction(kColumnMoveRightName);
    AllowAction(kEditTextActionName);
  }
  if (dynamic_cast<TDGrid*>(entity)) AllowAction(kCreateLabelActionName);
}

void RegisterGridPlacing() {
  // Each class is looked up by name first, so a second call registers nothing twice. The plugin is
  // skipped while the plugin classes have not started; the mapper does not depend on that.
  if (PluginClassesStarted() && !PluginClasses().FindClassOrNil(TGridPlugin::StaticClass().Name()))
    PluginClasses().RegisterClass(TGridPlugin::StaticClass());
  TClassList& mappers = ActionMapperClassList();
  if (!mappers.FindClassOrNil(TGridActionMapper::StaticClass().Name()))
    mappers.RegisterClass(TGridActionMapper::StaticClass());
}

}  // namespace kx
