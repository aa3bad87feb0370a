/*
 * Lets the user arrange an application's toolbars: one tree lists the tools that can be placed,
 * another the links on the toolbar picked in a combo. Tree items carry their tool or link in Data,
 * and the commands read the selection back from there. Edits go straight to the live manager and
 * its toolbars, after which the session is told and the commands are enabled anew. A small modal
 * dialog edits one toolbar's caption and hide flag. The page registers for the manager's removal,
 * because its trees hold pointers that would otherwise outlive it.
 */
#include "designer/toolbar_options.h"

#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/dock_toolbar.h"
#include "controls/form_builder.h"
#include "controls/kx_edit.h"
#include "controls/kx_form.h"
#include "controls/kx_tool_bar.h"
#include "controls/message_box.h"
#include "controls/tree_search.h"
#include "foundation/errors.h"
#include "foundation/string_tools.h"
#include "platform/collation.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "scenario/client_application.h"
#include "scenario/client_session.h"
#include "scenario/main_form.h"
#include "scenario/toolbars.h"
#include "scenario/transport.h"  // completes the application's connection type

namespace kx {
namespace {

// Gives null both without an application and when the session is of another type, so callers need
// a single check.
TClientSession* CurrentClientSession() {
  TClientApplication* app = ClientApplication();
  return app ? dynamic_cast<TClientSession*>(app->GetClientSession()) : nullptr;
}

// The main window's desktop; without an application the main form (a page driven on its own).
platform::TWinControl* DialogParent() {
  TClientApplication* app = ClientApplication();
  if (app && app->GetDesktop()) return app->GetDesktop();
  return platform::Application ? platform::Application->MainForm() : nullptr;
}

std::string ToolCaption(TSCTBTool& tool) {
  std::string text;
  tool.GetCaption(text);
  return text;
}

std::string ToolImage(TSCTBTool& tool) {
  std::string text;
  tool.GetImageName(text);
  return text;
}

TKxImagePanel* MakeCaption(platform::TComponent* owner, platform::TWinControl* parent, std::string_view text) {
  auto* label = new TKxImagePanel(owner);
  label->SetParent(parent);
  label->SetBounds(0, 0, parent->Width(), 20);  // top-aligned controls stack in the order of their tops
  label->SetAlign(platform::TAlign::alTop);
  label->Text().SetText(text);
  return label;
}

}  // namespace

// ---- TToolbarPropDialog ----

TToolbarPropDialog::TToolbarPropDialog(platform::TComponent* owner) : TKxPropDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kToolbarDialogCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr("view");
  SetButtons(dbOk | dbCancel);
  SetEnterRunsOk(true);
  SetWidth(340);
  // The current layout is remembered so that the column opened for these two fields doesn't stay
  // current after them.
  TKxLayout* saved = CurrentLayout();
  NewLayout(ClientPanel(), lmColumn, 10, 6);
  name_ = AddEdit(kToolbarNameCaption, ckLeft);
  autoHide_ = AddCheckBox(kToolbarAutoHideCaption, nullptr);
  SetCurrentLayout(saved);
  AdjustHeight();
  // The name is typed first: a new toolbar's dialog opens to be named.
  AssignActiveControl(name_);
}

TToolbarPropDialog::~TToolbarPropDialog() = default;

// The fields are filled here and not in the constructor because Toolbar is assigned only after
// construction.
void TToolbarPropDialog::FirstShow() {
  TKxPropDialog::FirstShow();
  if (!Toolbar) return;
  name_->SetTextSilently(Toolbar->Caption());
  autoHide_->SetChecked(Toolbar->HideWhenEmpty());
}

// Visibility is worked out last, since it may depend on the flag just written.
void TToolbarPropDialog::Apply() {
  if (!Toolbar) return;
  Toolbar->SetCaption(name_->Text().Text());
  Toolbar->SetHideWhenEmpty(autoHide_->Checked());
  Toolbar->UpdateVisibility();
}

// ---- TToolbarsPropPanel ----

TToolbarsPropPanel::TToolbarsPropPanel(platform::TComponent* owner) : TAppOptPropPanelCustom(owner) {
  Caption = std::string(kToolbarsPageCaption);
  ImageAddr = std::string(kToolbarsPageImage);
  // Runs before the trees and the combo exist, which works because SetManager touches only the
  // pointer and the notification registration.
  if (TClientSession* session = CurrentClientSession()) SetManager(&session->ToolbarManager());

  // The actions come before the controls, which take them by pointer further down.
  place_ = TKxAction::CreateInCategory(this, "", kPlaceToolCaption, kPlaceToolCaption, "right",
                                       [this](TObject*) { PlaceSelectedTool(); });
  unplace_ = TKxAction::CreateInCategory(this, "", kUnplaceToolCaption, kUnplaceToolCaption, "left",
                                         [this](TObject*) { UnplaceSelectedLink(); });
  new_ = TKxAction::CreateInCategory(this, "", kNewToolbarCaption, kNewToolbarCaption, "add",
                                     [this](TObject*) { NewToolbar(); });
  edit_ = TKxAction::CreateInCategory(this, "", kEditToolbarCaption, kEditToolbarCaption, "edit",
                                      [this](TObject*) { EditToolbar(); });
  delete_ = TKxAction::CreateInCategory(this, "", kDeleteToolbarCaption, kDeleteToolbarCaption, "delete",
                                        [this](TObject*) { DeleteToolbar(); });

  SetBounds(0, 0, 560, 360);
  // Left: the available tools under their caption.
  auto* left = new TKxPanel(this);
  left->SetParent(this);
  left->SetAlign(platform::TAlign::alLeft);
  left->SetWidth(240);
  MakeCaption(this, left, kAvailableToolsCaption);
  available_ = new TKxTree(this);
  available_->SetParent(left);
  available_->SetAlign(platform::TAlign::alClient);
  available_->SetHeaderVisible(false);
  // Categories and tools follow the same rule, their text without regard to case; an item of
  // another type counts as empty text.
  available_->SortCompare = [](TKxCustomTreeItem* a, TKxCustomTreeItem* b) {
    auto* x = dynamic_cast<TKxTreeItem*>(a);
    auto* y = dynamic_cast<TKxTreeItem*>(b);
    return platform::CompareNamesNoCase(x ? x->Text() : std::string(), y ? y->Text() : std::string());
  };
  available_->DblClickAction = place_;
  available_->OnChange = [this](TObject*) { UpdateActions(); };

  // Middle: the two placing commands.
  auto* tools = new TKxToolBar(this);
  tools->SetParent(this);
  tools->SetOrientation(kToolBarVertical);
  tools->SetAlign(platform::TAlign::alLeft);
  tools->SetWidth(tools->ButtonSize() + 2 * kToolBarMargin);
  tools->AddActionButton(place_);
  tools->AddActionButton(unplace_);

  // Right: the toolbar combo with its three buttons, then the placements.
  auto* right = new TKxPanel(this);
  right->SetParent(this);
  right->SetAlign(platform::TAlign::alClient);
  MakeCaption(this, right, kToolbarComboCaption);
  auto* row = new TKxPanel(this);
  row->SetParent(right);
  // Top 20 matches the caption's height, so the row stacks below the caption.
  row->SetBounds(0, 20, right->Width(), 29);
  row->SetAlign(platform::TAlign::alTop);
  for (TKxAction* action : {delete_, edit_, new_}) {
    TKxButton* button = MakeToolButton(this, 2);
    button->SetParent(row);
    button->SetAlign(platform::TAlign::alRight);
    button->ImageOnly = true;
    button->SetAction(action);
    button->Text().SetText("");
    // Square again: taking the action sized the button to its caption, which an image-only tool hides.
    button->SetWidth(ToolBarButtonSize(2));
  }
  combo_ = new TKxComboBox(this);
  combo_->SetParent(row);
  combo_->SetAlign(platform::TAlign::alClient);
  // The placements are rebuilt first, because the state of the unplace command depends on the
  // selection in that tree.
  combo_->OnChange = [this](TObject*) {
    FillPlacements();
    UpdateActions();
  };
  placements_ = new TKxTree(this);
  placements_->SetParent(right);
  placements_->SetAlign(platform::TAlign::alClient);
  placements_->SetFlatListLook();
  placements_->SetHeaderVisible(false);
  placements_->DblClickAction = unplace_;
  placements_->OnChange = [this](TObject*) { UpdateActions(); };

  StateControls.push_back(left);
  // The default editor, held in a function object so that it can be replaced. The dialog has no
  // owner and is therefore freed on both the normal and the exception path; anything but mrOk
  // counts as cancelled.
  EditToolbarProc = [](TSCToolbar& toolbar, TKxCustomAction* anchor) {
    auto* dialog = new TToolbarPropDialog(nullptr);
    int32_t result = mrNone;
    try {
      dialog->SetParent(DialogParent());
      if (anchor && anchor->InvokingControl()) dialog->SetPlacementAnchor(anchor->InvokingControl());
      // Must be set before ShowModal, as FirstShow and Apply do nothing without a toolbar.
      dialog->Toolbar = &toolbar;
      result = dialog->ShowModal();
    } catch (...) {
      dialog->Free();
      throw;
    }
    dialog->Free();
    return result == mrOk;
  };
  AskDelete = [](TObject* anchor) {
    return ShowQuestion(kDeleteToolbarQuestionCaption, kDeleteToolbarQuestion, anchor);
  };
  UpdateActions();
}

// The handlers capture this page, so they are detached before its members go; a late change event
// would otherwise call into a half-destroyed object.
TToolbarsPropPanel::~TToolbarsPropPanel() {
  available_->OnChange = nullptr;
  placements_->OnChange = nullptr;
  combo_->OnChange = nullptr;
}

// Swaps the registration along with the pointer, and null simply detaches. The lists are not
// refreshed here; LoadValues does that.
void TToolbarsPropPanel::SetManager(TSCToolbarManager* manager) {
  // The component's notification, not the panel's free notifications (which hide its name here).
  if (manager_) platform::TComponent::RemoveFreeNotification(manager_);
  manager_ = manager;
  if (manager_) FreeNotification(manager_);
}

void TToolbarsPropPanel::Notification(platform::TComponent* component, platform::TOperation operation) {
  TAppOptPropPanelCustom::Notification(component, operation);
  if (operation != platform::TOperation::opRemove || component != manager_) return;
  // Cleared before the lists, so that change events raised while emptying them find no manager and
  // stop early in SelectedToolbar and UpdateActions.
  manager_ = nullptr;
  available_->ClearSelection();
  available_->Items().Clear();
  placements_->ClearSelection();
  placements_->Items().Clear();
  combo_->Clear();
  LoadValues();  // without a manager: everything disabled
}

bool TToolbarsPropPanel::IsAvailable() { return CurrentClientSession() != nullptr; }

// The combo index doubles as the manager's index, because FillCombo adds the toolbars in manager
// order. No selection, or an index past the end, gives null.
TSCToolbar* TToolbarsPropPanel::SelectedToolbar() const {
  if (!manager_) return nullptr;
  const int32_t index = combo_->GetItemIndex();
  return index >= 0 && index < manager_->GetToolbarCount() ? manager_->GetToolbar(index) : nullptr;
}

void TToolbarsPropPanel::LoadValues() {
  if (!manager_) {
    // Disabled here directly, since UpdateActions returns at once without a manager.
    for (TKxAction* action : {place_, unplace_, new_, edit_, delete_}) action->SetEnabled(false);
    available_->SetEnabled(false);
    placements_->SetEnabled(false);
    combo_->SetEnabled(false);
    return;
  }
  FillAvailable();
  // Has to precede FillPlacements, which shows the toolbar selected in the combo.
  FillCombo(0);
  FillPlacements();
  UpdateActions();
}

TKxCustomTreeItem* TToolbarsPropPanel::CategoryItem(const std::string& path) {
  std::string_view rest = path.empty() ? kNoCategoryCaption : std::string_view(path);
  TKxCustomTreeItem* parent = nullptr;
  while (true) {
    const size_t cut = rest.find('\\');
    const std::string segment = Trim(std::string(rest.substr(0, cut)));
    TKxTreeItemList& list = parent ? parent->Items() : available_->Items();
    TKxCustomTreeItem* found = nullptr;
    for (int32_t i = 0; i < list.Count() && !found; ++i) {
      auto* item = dynamic_cast<TKxTreeItem*>(list.GetItem(i));
      // Only items without Data are categories, so a tool with the same caption is never taken for
      // a folder. The text must match exactly, including case.
      if (item && !item->Data && item->Text() == segment) found = item;
    }
    if (!found)
      found = TKxTreeItem::CreateWithText(parent ? static_cast<TObject*>(parent) : available_, kCategoryImage,
                                          segment);
    parent = found;
    if (cut == std::string_view::npos) break;
    rest = rest.substr(cut + 1);
  }
  if (!parent) RaiseKxError(kCategoryMissing);
  return parent;
}

// Appends without sorting, which is left to the callers. Data is what tells a tool item from a
// category.
TKxCustomTreeItem* TToolbarsPropPanel::AddToolItem(TSCTBTool* tool) {
  std::string category;
  tool->GetCategory(category);
  TKxCustomTreeItem* parent = CategoryItem(category);
  TKxTreeItem* item = TKxTreeItem::CreateWithText(parent, ToolImage(*tool), ToolCaption(*tool));
  item->Data = tool;
  return item;
}

// Needs a non-null tool: category items have null Data and would match a null argument.
TKxCustomTreeItem* TToolbarsPropPanel::FindToolItem(const TSCTBTool* tool) const {
  for (TKxCustomTreeItem* item : available_->GetAllItems())
    if (item->Data == tool) return item;
  return nullptr;
}

void TToolbarsPropPanel::FillAvailable() {
  available_->BeginUpdate();
  try {
    available_->ClearSelection();
    available_->Items().Clear();
    if (manager_)
      for (TSCTBTool* tool : manager_->Tools())
        if (tool->MultiPlace() || tool->GetLinkCount() == 0) AddToolItem(tool);
    available_->SortAll();
    available_->ExpandAll();
  } catch (...) {
    available_->EndUpdate();
    throw;
  }
  available_->EndUpdate();
}

void TToolbarsPropPanel::FillCombo(int index) {
  combo_->Clear();
  if (!manager_) return;
  for (int i = 0; i < manager_->GetToolbarCount(); ++i) combo_->AddItem(manager_->GetToolbar(i)->Caption(), "", i);
  if (combo_->GetCount() == 0) return;
  // Clamped into range: asking for index 3 with three toolbars selects 2, and a negative index
  // selects 0. The empty combo has already returned, as its upper bound would be -1.
  combo_->SetItemIndex(std::min(std::max(index, 0), combo_->GetCount() - 1));
}

// A link without a tool still gets an item, with empty image and caption, so it can be selected
// and removed.
TKxCustomTreeItem* TToolbarsPropPanel::AddPlacementItem(TToolLink* link) {
  TSCTBTool* tool = link->Tool();
  TKxTreeItem* item = TKxTreeItem::CreateWithText(placements_, tool ? ToolImage(*tool) : std::string(),
                                                  tool ? ToolCaption(*tool) : std::string());
  item->Data = link;
  return item;
}

void TToolbarsPropPanel::FillPlacements() {
  placements_->BeginUpdate();
  placements_->ClearSelection();
  placements_->Items().Clear();
  // Items follow the toolbar's link order and are not sorted; without a selected toolbar the tree
  // stays empty.
  if (TSCToolbar* toolbar = SelectedToolbar())
    for (int i = 0; i < toolbar->GetLinkCount(); ++i) AddPlacementItem(toolbar->GetLink(i));
  placements_->EndUpdate();
}

void TToolbarsPropPanel::UpdateActions() {
  if (!manager_) return;
  TSCToolbar* toolbar = SelectedToolbar();
  TKxCustomTreeItem* tool = available_->GetSelectedItem();
  new_->SetEnabled(true);
  edit_->SetEnabled(toolbar != nullptr);
  delete_->SetEnabled(toolbar != nullptr);
  // The Data check keeps the command off while a category is selected.
  place_->SetEnabled(toolbar && tool && tool->Data);
  unplace_->SetEnabled(placements_->GetSelectedItem() != nullptr);
}

// The session is told only when this page edits the session's own manager; a page given another
// one through SetManager stays quiet.
void TToolbarsPropPanel::ToolbarsEdited() {
  if (TClientSession* session = CurrentClientSession(); session && &session->ToolbarManager() == manager_)
    session->ToolbarsEdited();
}

void TToolbarsPropPanel::PlaceSelectedTool() {
  TSCToolbar* toolbar = SelectedToolbar();
  TKxCustomTreeItem* item = available_->GetSelectedItem();
  // A category's null Data casts to null, so the command does nothing on it.
  auto* tool = item ? dynamic_cast<TSCTBTool*>(item->Data) : nullptr;
  if (!toolbar || !tool) return;
  TToolLink* link = TToolLink::Create(tool, toolbar);
  // A single-place tool leaves the available tree. Its selection is dropped before the item is
  // deleted, and its category remains even if now empty.
  if (!tool->MultiPlace()) {
    available_->ClearSelection();
    delete item;
  }
  TKxCustomTreeItem* placed = AddPlacementItem(link);
  placements_->SelectItem(placed);
  placed->ExpandParents();
  link->CreateControl();
  // A toolbar made on this page starts hidden; one that now holds a tool shows as its flags want.
  toolbar->UpdateVisibility();
  ToolbarsEdited();
  UpdateActions();
}

void TToolbarsPropPanel::UnplaceSelectedLink() {
  TKxCustomTreeItem* item = placements_->GetSelectedItem();
  auto* link = item ? dynamic_cast<TToolLink*>(item->Data) : nullptr;
  if (!link) return;
  // Both pointers are read now, because the link is freed before they are used.
  TSCTBTool* tool = link->Tool();
  TSCToolbar* toolbar = link->Toolbar();
  placements_->ClearSelection();
  delete item;
  link->Free();
  // Checked after the link is gone, so the count no longer includes it. The search prevents a
  // second entry for a tool that is already listed.
  if (tool && !tool->MultiPlace() && tool->GetLinkCount() == 0 && !FindToolItem(tool)) {
    TKxCustomTreeItem* back = AddToolItem(tool);
    available_->SortAll();
    available_->SelectItem(back);
    back->ExpandParents();
  }
  if (toolbar) toolbar->UpdateVisibility();
  ToolbarsEdited();
  UpdateActions();
}

void TToolbarsPropPanel::NewToolbar() {
  if (!manager_) return;
  // Has no owner until AddToolbar, so cancelling or an exception must delete it here. A missing
  // EditToolbarProc counts as cancelling.
  auto* toolbar = new TSCToolbar(nullptr);
  bool ok = false;
  try {
    ok = EditToolbarProc ? EditToolbarProc(*toolbar, new_) : false;
  } catch (...) {
    delete toolbar;
    throw;
  }
  if (!ok) {
    delete toolbar;
    return;
  }
  manager_->AddToolbar(toolbar);
  toolbar->CreatePanel();
  if (TDockToolbar* panel = toolbar->Panel()) panel->Hide();
  // Selects the new toolbar, counting on AddToolbar having put it last.
  FillCombo(manager_->GetToolbarCount() - 1);
  FillPlacements();
  ToolbarsEdited();
  UpdateActions();
}

void TToolbarsPropPanel::EditToolbar() {
  TSCToolbar* toolbar = SelectedToolbar();
  if (!toolbar || !EditToolbarProc || !EditToolbarProc(*toolbar, edit_)) return;
  // The panel keeps a caption of its own, which the dialog doesn't change.
  if (TDockToolbar* panel = toolbar->Panel()) panel->SetCaption(toolbar->Caption());
  // The index is read before FillCombo clears the combo, so the edited toolbar stays selected
  // under its new caption.
  FillCombo(combo_->GetItemIndex());
  FillPlacements();
  ToolbarsEdited();
  UpdateActions();
}

void TToolbarsPropPanel::DeleteToolbar() {
  TSCToolbar* toolbar = SelectedToolbar();
  if (!toolbar) return;
  TObject* anchor = delete_->InvokingObject();
  if (!AskDelete || !AskDelete(anchor)) return;
  // Kept for reselection: after deleting index 0 the next toolbar moves up to 0, and after
  // deleting the last of three, index 2 is clamped to 1.
  const int index = combo_->GetItemIndex();
  // The items point at links of the toolbar about to go, so they are removed first.
  placements_->ClearSelection();
  placements_->Items().Clear();
  manager_->RemoveToolbar(toolbar);
  FillCombo(index);
  FillPlacements();
  // Single-place tools left without a link by the removal show up as available again.
  FillAvailable();
  ToolbarsEdited();
  UpdateActions();
}

// Can be called repeatedly: an entry for this class ends the search before a second registration.
// Before the registry has started it does nothing.
void RegisterToolbarOptions() {
  if (!AppOptPagesStarted()) return;
  for (const TAppOptPageClass& entry : AppOptPages().Entries())
    if (entry.Class == &TToolbarsPropPanel::StaticClass()) return;
  AppOptPages().Register<TToolbarsPropPanel>();
}

void UnregisterToolbarOptions() {
  // The check avoids touching the registry when it isn't running.
  if (AppOptPagesStarted()) AppOptPages().Unregister(TToolbarsPropPanel::StaticClass());
}

}  // namespace kx
