/*
 * Lets the user click an element of a form and shows what is known about it, with a way to run its
 * actions. Pick runs an invisible modal window that captures the mouse; the click closes it, finds
 * the scenario entity under the point and opens an information dialog on it. The dialog first
 * collects plain rows in memory and then turns them into tree items, so the collecting part needs
 * no controls. Action rows come from a shared list of entity interfaces, which
 * StartExecuteInfoUnit has to fill beforehand. A replaceable hook receives the notices.
 */
#include "plugins/exec_info.h"

#include <utility>

#include "controls/custom_panel.h"
#include "controls/kx_action.h"
#include "controls/kx_cursor.h"
#include "controls/kx_menu.h"
#include "controls/kx_tree.h"
#include "controls/notices.h"
#include "dataparts/editable_data_field.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "objmodel/om_addresses.h"
#include "platform/ui/actions.h"
#include "platform/ui/application.h"
#include "platform/ui/graphics.h"
#include "platform/ui/messages.h"
#include "scenario/cl_data_source.h"
#include "scenario/client_session.h"
#include "scenario/data_part.h"
#include "scenario/data_source.h"
#include "scenario/ds_links.h"
#include "scenario/form_plugin.h"
#include "scenario/main_form.h"
#include "scenario/scenario_entity.h"
#include "scenario/str_tree.h"
#include "scenario/transport.h"  // completes the application's connection type

namespace kx {
namespace {

TInfoRow ValueRow(std::string_view name, std::string value) {
  TInfoRow row;
  row.Name = std::string(name);
  row.Value = std::move(value);
  return row;
}

// The Group flag decides the drawing in AddRows: a group puts its name in the first column, a
// value row uses the second and third.
TInfoRow GroupRow(std::string_view name, std::string_view image = {}) {
  TInfoRow row;
  row.Group = true;
  row.Name = std::string(name);
  row.ImageAddr = std::string(image);
  return row;
}

std::string AddrText(const TOMAttrAddr* address) {
  return address ? address->GetText() : std::string("none");
}

// A source with caption Orders and number 3 reads "Orders #3"; no source reads "none".
std::string DSRef(const TCustomDataSource* dataSource) {
  return dataSource ? Format("%s #%d", {dataSource->GetCaption(), dataSource->GetNumber()}) : std::string("none");
}

// The slave side of a link is the data source that owns it, so its row is filled from GetOwnerDS.
void AddLinkRows(const TDSLink& link, std::vector<TInfoRow>& rows) {
  rows.push_back(ValueRow("Static", link.IsStatic() ? "true" : "false"));
  rows.push_back(ValueRow("MasterDS", DSRef(link.GetMaster())));
  rows.push_back(ValueRow("MasterRef", AddrText(link.GetMasterRefAddr())));
  rows.push_back(ValueRow("SlaveDS", DSRef(link.GetOwnerDS())));
  rows.push_back(ValueRow("SlaveRef", AddrText(link.GetSlaveRefAddr())));
  rows.push_back(ValueRow("DynamicLevel", std::to_string(link.GetLevel())));
}

template <class TList>
void AddLinkGroup(std::string_view caption, const TList& links, std::vector<TInfoRow>& rows) {
  // A source without links of this kind gets no group row at all.
  if (links.GetCount() == 0) return;
  rows.push_back(GroupRow(caption));
  for (int32_t i = 0; i < links.GetCount(); ++i) {
    // The group row is added first and then filled: a vector's rows stay where they are while the
    // rows of a nested level grow.
    rows.back().Children.push_back(GroupRow(std::to_string(i)));
    // The reference to the nested rows stays valid during the call, since AddLinkRows adds to that
    // innermost vector alone.
    AddLinkRows(*links.Get(i), rows.back().Children.back().Children);
  }
}

// Adds to the rows it is given, so the same code serves the bound source and each owned one. An
// empty debugTree function leaves out the description part.
void AddDataSourceRows(TCustomDataSource& dataSource, std::vector<TInfoRow>& rows,
                       const TInfoDebugTreeSource& debugTree) {
  rows.push_back(ValueRow("ID", std::to_string(dataSource.GetNumber())));
  // The quotes make an empty name or outer spaces visible.
  rows.push_back(ValueRow("Name", "\"" + dataSource.GetName() + "\""));
  const TOMTypeAddr* cls = dataSource.GetClassAddr();
  rows.push_back(ValueRow("ClassAddr", cls ? cls->GetText() : std::string()));
  AddLinkGroup("MasterLinks", dataSource.MasterLinks(), rows);
  AddLinkGroup("SlaveLinks", dataSource.SlaveLinks(), rows);
  if (!debugTree) return;
  // The function hands over ownership of the cell, and the smart pointer frees it also when
  // ReadDescriptionTree raises. A null cell means there is no description.
  TCellPtr cell(debugTree(dataSource));
  if (cell) ReadDescriptionTree(cell.get(), rows);
}

}  // namespace

// ---- entity interfaces ----

TKxCustomAction* TDataFieldIface::GetAction(int32_t index) const {
  // The cast is unchecked and relies on Supports having accepted the entity, which BuildEntityInfo
  // tests before it creates the interface.
  auto& field = static_cast<TEditableDataFieldCustom&>(Entity());
  TCustomDataPart* part = field.GetDataPart();
  // A field without a data part and an index out of range both give null, and the caller skips
  // such an entry.
  if (!part || index < 0 || index >= part->Actions().GetCount()) return nullptr;
  return part->Actions().GetAction(index);
}

int32_t TDataFieldIface::GetActionCount() const {
  auto& field = static_cast<TEditableDataFieldCustom&>(Entity());
  TCustomDataPart* part = field.GetDataPart();
  return part ? part->Actions().GetCount() : 0;
}

bool TDataFieldIface::Supports(const TCustomScenarioEntity& entity) {
  return dynamic_cast<const TEditableDataFieldCustom*>(&entity) != nullptr;
}

const TEntityIfaceClass& TDataFieldIface::Class() {
  // The static object lives until the program ends, so the registry can keep a plain pointer to
  // it.
  static const TEntityIfaceClass cls{"TDataFieldIface", &TDataFieldIface::Supports,
                                     [](TCustomScenarioEntity& entity) -> std::unique_ptr<TEntityIface> {
                                       return std::make_unique<TDataFieldIface>(entity);
                                     }};
  return cls;
}

std::vector<const TEntityIfaceClass*>& EntityIfaceClasses() {
  static std::vector<const TEntityIfaceClass*> classes;
  return classes;
}

void StartExecuteInfoUnit() {
  auto& classes = EntityIfaceClasses();
  // Adding to an empty list only means that a second call does not list each field action twice.
  if (classes.empty()) classes.push_back(&TDataFieldIface::Class());
}

void EndExecuteInfoUnit() { EntityIfaceClasses().clear(); }

// ---- the rows ----

PCell InfoDebugTree(TCustomDataSource& dataSource) {
  // Only a client data source has a debug tree; for any other kind the null result makes
  // AddDataSourceRows stop after the links.
  auto* client = dynamic_cast<TClDataSource*>(&dataSource);
  return client ? client->GetDebugTree() : nullptr;
}

// Rebuilds the nesting from a flat stream of node, down and up marks. The stream "node A, down,
// node B, up, node C" gives A with the child B, followed by C beside A. Rows read before an error
// stay in the vector.
void ReadDescriptionTree(const TCell* cell, std::vector<TInfoRow>& rows) {
  TStrTreeRead reader;
  // The reader works on a clone, so the cell passed in remains the caller's.
  reader.SetCell(CloneCell(cell));
  // The stack holds the open levels, the innermost last. The pointers stay valid because only the
  // innermost vector grows while deeper levels are open; a parent grows again after its child
  // level has been popped.
  std::vector<std::vector<TInfoRow>*> levels{&rows};
  for (;;) {
    const int32_t item = reader.Next();
    if (item == stiEnd) return;
    std::vector<TInfoRow>& level = *levels.back();
    if (item == stiNode) {
      // A node without a value is shown as a group, even if no children follow.
      if (reader.Value().empty())
        level.push_back(GroupRow(reader.Name()));
      else
        level.push_back(ValueRow(reader.Name(), reader.Value()));
    } else if (item == stiDown) {
      if (level.empty()) RaiseKxError(kStrTreeStreamError);  // children of no row
      levels.push_back(&level.back().Children);
    } else if (item == stiUp) {
      if (levels.size() == 1) return;  // the end of the top level ends the description
      levels.pop_back();
    } else {
      RaiseKxError(kStrTreeStreamError);
    }
  }
}

// Rows are appended directly to the caller's vector, so those finished before an exception
// survive, and Fill shows them. The class row has to stay first, because Fill puts the entity's
// picture on the first item.
void BuildEntityInfo(TScenarioEntity& entity, std::vector<TInfoRow>& rows, const TInfoDebugTreeSource& debugTree) {
  TInfoRow cls = ValueRow("Entity class", std::string(entity.ClassName()));
  rows.push_back(std::move(cls));
  rows.push_back(ValueRow("Label", entity.GetCaptionText()));
  rows.push_back(ValueRow("Hint", entity.GetUserHint()));

  // The action group is gathered aside and added at the end, so an entity without actions shows no
  // empty group.
  TInfoRow actions = GroupRow(kInfoActionsGroup, "execution");
  for (const TEntityIfaceClass* ifaceClass : EntityIfaceClasses()) {
    if (!ifaceClass->Supports(entity)) continue;
    std::unique_ptr<TEntityIface> iface = ifaceClass->Create(entity);
    for (int32_t i = 0; i < iface->GetActionCount(); ++i) {
      TKxCustomAction* action = iface->GetAction(i);
      if (!action) continue;
      TInfoRow row = ValueRow(action->Caption(), std::string());
      row.ImageAddr = action->ImageName();
      // The row keeps a plain pointer to the action, which the dialog later runs; the row does not
      // own it.
      row.Action = action;
      actions.Children.push_back(std::move(row));
    }
  }
  if (!actions.Children.empty()) rows.push_back(std::move(actions));

  if (TCustomDataSource* bound = entity.GetDataSource()) {
    rows.push_back(GroupRow("Data source"));
    AddDataSourceRows(*bound, rows.back().Children, debugTree);
  }
  const std::vector<TCustomDataSource*>& owned = entity.OwnDataSources();
  if (!owned.empty()) {
    rows.push_back(GroupRow("Owned DS"));
    for (size_t i = 0; i < owned.size(); ++i) {
      // Owned sources are numbered from 1, unlike links, which are numbered from 0.
      rows.back().Children.push_back(GroupRow(std::to_string(i + 1)));
      AddDataSourceRows(*owned[i], rows.back().Children.back().Children, debugTree);
    }
  }
}

TInfoNotice& InfoNoticeHook() {
  static TInfoNotice hook;
  return hook;
}

namespace {

// A hook that is set replaces both notice windows and receives the error flag with the text.
void InfoNotice(bool error, std::string_view text) {
  if (InfoNoticeHook()) {
    InfoNoticeHook()(error, text);
  } else if (error) {
    ShowErrorNotice(text, kExecInfoCaption);
  } else {
    ShowInfoNotice(text, kExecInfoCaption);
  }
}

}  // namespace

// ---- THelpWindow ----

THelpWindow::THelpWindow(platform::TComponent* owner) : TKxCustomForm(owner) { SetBounds(0, 0, 0, 0); }

THelpWindow::~THelpWindow() {
  // Capture must not stay with a window being destroyed; capture held by another control is left
  // alone.
  if (platform::Application && platform::Application->CaptureControl() == this) platform::Application->ReleaseCapture();
}

void THelpWindow::ActiveChanged() {
  TKxCustomForm::ActiveChanged();
  if (!platform::Application) return;
  // Capture follows activation: it is taken when the window becomes active and given up when it
  // stops being so, unless another control holds it by then.
  if (Active()) {
    SetCursor(KxCursorShape(0, "help"));
    platform::Application->SetCapture(this);
  } else if (platform::Application->CaptureControl() == this) {
    platform::Application->ReleaseCapture();
  }
}

void THelpWindow::WndProc(TMessage& m) {
  TKxCustomForm::WndProc(m);
  // Without capture the window could no longer receive the click, so losing it ends the modal run.
  if (m.Msg == platform::WM_CAPTURECHANGED) Close();
}

void THelpWindow::MouseDown(platform::TMouseButton button, TShiftState shift, int x, int y) {
  TKxCustomForm::MouseDown(button, shift, x, y);
  // The point is converted to screen coordinates before Close, while the window is still in place.
  const TPoint screen = ClientToScreen(TPoint{x, y});
  // The pick ends the modal run; the window it opens outlives it.
  Close();
  if (Root) PickAt(*Root, screen);
}

// Returns the deepest windowed control under the point. A hidden control, or a point outside the
// client area or window region, rules out the whole branch. Children are tried from the last to
// the first: of three overlapping ones, index 2 wins over 1 and 0. Children that are no
// TWinControl are passed over, so their parent is returned.
platform::TControl* THelpWindow::FindControlAt(platform::TWinControl& root, TPoint screenPoint) {
  if (!root.Visible()) return nullptr;
  const TPoint local = root.ScreenToClient(screenPoint);
  if (!root.ClientRect().Contains(local) || !root.InWindowRegion(local)) return nullptr;
  for (int i = root.ControlCount() - 1; i >= 0; --i) {
    auto* child = dynamic_cast<platform::TWinControl*>(root.Controls(i));
    if (!child) continue;
    if (platform::TControl* hit = FindControlAt(*child, screenPoint)) return hit;
  }
  return &root;
}

// Turns a screen point into an open dialog. A point on no control, or on one that is no panel,
// gives null silently; a panel without a scenario entity gives null with an error notice. The
// dialog belongs to the panel, so it does not outlive the control it describes, while the picking
// window can go at once.
TInfoDialog* THelpWindow::PickAt(platform::TWinControl& root, TPoint screenPoint) {
  platform::TControl* hit = FindControlAt(root, screenPoint);
  if (!hit) return nullptr;
  // The client area of a panel stands for its panel.
  if (auto* parent = dynamic_cast<TKxCustomPanel*>(hit->Parent()); parent && parent->GetClientContainer() == hit)
    hit = parent;
  auto* panel = dynamic_cast<TKxCustomPanel*>(hit);
  if (!panel) return nullptr;
  auto* entity = dynamic_cast<TScenarioEntity*>(EntityOfControl(panel));
  if (!entity) {
    InfoNotice(true, kInfoNoEntity);
    return nullptr;
  }
  auto* dialog = new TInfoDialog(panel);
  try {
    TClientApplication* app = ClientApplication();
    dialog->SetParent(app && app->GetDesktop() ? app->GetDesktop() : &root);
    dialog->SetPlacementAnchor(panel);
    auto* session = dynamic_cast<TClientSession*>(entity->GetSession());
    // Only a designer's session may run actions that are disabled or hidden.
    dialog->SetForceAllowed(session && session->IsDesignerUser());
    // The entity has to be set before the window is shown, because FirstShow fills the tree from
    // it.
    dialog->SetEntity(entity);
    dialog->Show();
    dialog->BringToFront();
  } catch (...) {
    // A dialog that could not be set up completely is freed here instead of staying with the
    // panel.
    dialog->Free();
    throw;
  }
  return dialog;
}

// ---- TInfoDialog ----

TInfoDialog::TInfoDialog(platform::TComponent* owner) : TKxStoredForm(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kInfoDialogCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr(kExecInfoImage);
  SetBounds(0, 0, 460, 380);
  nameFont_ = std::make_unique<platform::TFont>();
  nameFont_->SetName(kInfoFontName);
  valueFont_ = std::make_unique<platform::TFont>();
  valueFont_->SetName(kInfoFontName);
  valueFont_->SetStyle(platform::fsBold);
  groupFont_ = std::make_unique<platform::TFont>();
  groupFont_->SetName(kInfoFontName);
  groupFont_->SetStyle(platform::fsUnderline);
  tree_ = new TKxTree(this);
  tree_->SetParent(GetClientContainer());
  tree_->SetAlign(platform::alClient);
  tree_->SetHeaderVisible(false);
  // The first column carries icons and group names, the other two the name and value; together 160
  // + 140 + 140 = 440 of the form's width of 460.
  tree_->AddColumn("", "", 160);
  tree_->AddColumn("", "", 140);
  tree_->AddColumn("", "", 140);
  StateControls.push_back(tree_);
  // One action serves both the double click and the popup menu, so enabling or disabling it in
  // UpdateRunAction governs both.
  run_ = TKxAction::CreateWithShortCut(this, kInfoRunCaption, "execution", platform::scNone, [this](TObject*) { RunSelected(); });
  tree_->DblClickAction = run_;
  auto* menu = new TKxPopupMenu(this);
  TKxMenuItem::CreateForAction(menu, run_);
  tree_->OnMouseUp = [this, menu](TObject*, platform::TMouseButton button, TShiftState, int x, int y) {
    if (button != platform::mbRight) return;
    const TPoint at = tree_->ClientToScreen(TPoint{x, y});
    menu->Popup(at.X, at.Y);
  };
  tree_->OnChange = [this](TObject*) { UpdateRunAction(); };
  UpdateRunAction();
}

// The tree's rows draw with the dialog's fonts: they go before the fonts do.
TInfoDialog::~TInfoDialog() {
  if (tree_) tree_->Items().Clear();
}

void TInfoDialog::SetEntity(TScenarioEntity* entity) { entity_ = entity; }

void TInfoDialog::FirstShow() {
  TKxStoredForm::FirstShow();
  Fill();
}

// Rebuilds the rows and the tree from scratch, so it can be called again. An EKxException while
// collecting does not empty the dialog: the rows gathered so far are shown, and the message
// follows once the tree is complete. Other exceptions pass through.
void TInfoDialog::Fill() {
  rows_.clear();
  std::string error;
  if (entity_) {
    try {
      BuildEntityInfo(*entity_, rows_, DebugTree);
    } catch (const EKxException& e) {
      error = e.what();  // the rows built so far stay
    }
  }
  tree_->BeginUpdate();
  tree_->Items().Clear();
  AddRows(tree_, rows_);
  if (!rows_.empty()) {
    // The first item is the "Entity class" row, which takes the entity's own picture if it has
    // one.
    if (auto* first = dynamic_cast<TKxTreeItem*>(tree_->Items().GetItem(0)))
      if (entity_)
        if (std::unique_ptr<TKxImage> image = entity_->GetImage()) first->GetImageContainer().SetImage(std::move(image));
  }
  tree_->EndUpdate();
  UpdateRunAction();
  if (!error.empty()) InfoNotice(true, error);
}

// The parent is the tree for the top level and an item for the nested ones, which is why it is
// passed as a plain TObject.
void TInfoDialog::AddRows(TObject* parent, const std::vector<TInfoRow>& rows) {
  for (const TInfoRow& row : rows) {
    auto* item = TKxTreeItem::CreateIn<TKxTreeItem>(parent);
    if (row.Group) {
      item->SetText(row.Name);
      item->GetTextContainer().SetFont(groupFont_.get());
      if (!row.ImageAddr.empty()) item->GetImageContainer().SetImageAddr(row.ImageAddr);
    } else {
      if (!row.ImageAddr.empty()) item->GetImageContainer().SetImageAddr(row.ImageAddr);
      item->GetItemValue(1).Text().SetText(row.Name);
      item->GetItemValue(1).Text().SetFont(nameFont_.get());
      item->GetItemValue(2).Text().SetText(row.Value);
      item->GetItemValue(2).Text().SetFont(valueFont_.get());
    }
    // The selected item leads back to its action through this pointer; rows without an action
    // store null, and SelectedAction then returns null.
    item->Data = row.Action;
    if (!row.Children.empty()) {
      AddRows(item, row.Children);
      item->SetExpanded(true);
    }
  }
}

TKxCustomAction* TInfoDialog::SelectedAction() const {
  TKxCustomTreeItem* item = tree_->GetSelectedItem();
  return item ? dynamic_cast<TKxCustomAction*>(item->Data) : nullptr;
}

// Without force, the action must be both enabled and visible; with force, any selected action row
// is enough.
void TInfoDialog::UpdateRunAction() {
  TKxCustomAction* action = SelectedAction();
  const bool runnable = action && (forceAllowed_ || (action->Enabled() && action->Visible()));
  run_->SetEnabled(runnable);
}

void TInfoDialog::RunSelected() {
  TKxCustomAction* action = SelectedAction();
  if (!action) return;
  // The state is tested again, as the action may have changed since the row was selected. A
  // disabled or hidden action needs the force right and a confirmed question.
  if (!action->Enabled() || !action->Visible()) {
    if (!forceAllowed_) return;
    if (AskFormQuestion(kInfoRunCaption, kInfoForceQuestion, dbYes | dbNo, this) != mrYes) return;
  }
  // The handler is called directly, so the action's own Enabled state does not stand in the way of
  // a confirmed forced run.
  if (action->OnExecute) action->OnExecute(action);
  InfoNotice(false, kInfoActionDone);
}

// ---- the plugin ----

TExecuteInfoPlugin::TExecuteInfoPlugin(platform::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = std::string(kExecInfoCaption);
  Description = std::string(kExecInfoDescription);
  ImageName = std::string(kExecInfoImage);
  action_ = TKxAction::CreateWithShortCut(this, kExecInfoCaption, kExecInfoImage, platform::ShortCut(platform::VK_F1, ssCtrl),
                                          [this](TObject*) { Pick(); });
  action_->SetHint(kExecInfoDescription);
}

void TExecuteInfoPlugin::AfterConstruction() {
  TCoreClientPlugin::AfterConstruction();
  // Without a desktop there is nothing to pick from, so the action is not added to the
  // application.
  if (TClientApplication* app = GetClientApplication(); app && app->GetDesktop()) app->AddActions({action_});
}

void TExecuteInfoPlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  TClientApplication* app = GetClientApplication();
  auto* session = app ? dynamic_cast<TClientSession*>(app->GetClientSession()) : nullptr;
  // Designers alone get the toolbar button, but the action is enabled for each session, so Ctrl+F1
  // works for other users too.
  if (session && session->IsDesignerUser()) session->ToolbarEmulator().AddButton(action_);
  action_->SetEnabled(true);
}

void TExecuteInfoPlugin::Pick() {
  TClientApplication* app = GetClientApplication();
  if (!app || !app->GetDesktop()) return;
  auto* window = new THelpWindow(app->GetDesktop());
  // The local guard frees the picking window when Pick ends, also when the modal run throws.
  struct TFree {
    THelpWindow* w;
    ~TFree() { w->Free(); }
  } freeAtEnd{window};
  // The search starts at the desktop, so controls outside it cannot be picked.
  window->Root = app->GetDesktop();
  window->SetParent(app->GetDesktop());
  window->ShowModal();
}

void RegisterExecuteInfo() {
  // Does nothing before the plugin registry has started or when the class is already registered,
  // so repeated calls are harmless.
  if (PluginClassesStarted() && !PluginClasses().FindClassOrNil(TExecuteInfoPlugin::StaticClass().Name()))
    PluginClasses().RegisterClass(TExecuteInfoPlugin::StaticClass());
}

}  // namespace kx
