// The property pages and dialogs of data trees.
#include "dataparts/dp_tree_pages.h"

#include <algorithm>

#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/data_edit.h"
#include "controls/image_panel.h"
#include "controls/kx_edit.h"
#include "controls/kx_menu.h"
#include "controls/kx_tool_bar.h"
#include "controls/spin_edit.h"
#include "controls/template_field.h"
#include "controls/text_container.h"
#include "controls/tree_search.h"
#include "dataparts/data_fields.h"
#include "dataparts/dp_attr.h"
#include "dataparts/grid_pages.h"
#include "foundation/format.h"
#include "platform/ui/application.h"
#include "scenario/cl_data_source.h"
#include "scenario/data_source.h"
#include "scenario/design_dialogs.h"
#include "scenario/entity_addresses.h"
#include "scenario/form_load_options.h"
#include "scenario/form_plugin.h"

namespace kx {

using platform::TComponent;
using platform::TWinControl;

namespace {

// The box is owned by the component passed as owner but shown inside parent; on the pages here
// both are the page, so freeing the page frees the box.
TKxCheckBox* TreePageBox(TComponent* owner, TWinControl* parent, std::string_view text, int32_t top) {
  auto* box = new TKxCheckBox(owner);
  box->SetParent(parent);
  box->Text().SetText(text);
  box->SetBounds(8, top, 400, 20);
  return box;
}

TKxImagePanel* TreePageLabel(TComponent* owner, TWinControl* parent, std::string_view text, int32_t left,
                             int32_t top, int32_t width) {
  return MakeCaptionLabel(owner, parent, text, left, top, width, 20);
}

// The label covers x 8 to 238 and the spin control starts at 244, so caption and value share one
// row. Only the spin control is returned; the label stays with its owner and is not needed again.
TKxSpinEdit* TreePageSpin(TComponent* owner, TWinControl* parent, std::string_view text, int32_t top) {
  TreePageLabel(owner, parent, text, 8, top, 230);
  auto* spin = new TKxSpinEdit(owner);
  spin->SetParent(parent);
  spin->SetBounds(244, top, 90, 22);
  return spin;
}

TKxTree* TreePageList(TComponent* owner, TWinControl* parent, int32_t top) {
  auto* list = new TKxTree(owner);
  list->SetParent(parent);
  list->SetBounds(8, top, 400, 240);
  list->SetHeaderVisible(false);
  return list;
}

// The page's commands over its list: a toolbar above it and a popup menu on it (a right click), both in
// the order given; a null entry is a spacer on the toolbar and a separator in the menu.
void AddPageCommands(TKxPropPanelCustom& page, TKxTree& list, const std::vector<TKxAction*>& actions) {
  // The bar takes its left edge and width from the list, so the list must already have its bounds
  // when this runs. Bar, menu and list all belong to the page, which is why none of them is freed
  // here.
  auto* bar = new TKxToolBar(&page);
  bar->SetParent(&page);
  bar->SetBounds(list.Left(), kTreePageBarTop, list.Width(), kTreePageBarHeight);
  auto* menu = new TKxPopupMenu(&page);
  for (TKxAction* action : actions) {
    if (action) {
      bar->AddActionButton(action);
      TKxMenuItem::CreateForAction(menu, action);
    } else {
      bar->AddSpacer();
      TKxMenuItem::CreateSeparator(menu);
    }
  }
  KeepBelow(bar, &list, 4);
  // The handler is stored in the very list it captures by reference, so that reference lasts as
  // long as the handler does. The menu is captured by pointer and is owned by the page.
  list.OnMouseUp = [&list, menu](TObject*, TMouseButton button, TShiftState, int x, int y) {
    if (button != mbRight) return;
    // The mouse position arrives relative to the list, while the menu is placed in screen
    // coordinates; without the conversion it would open at an offset equal to the list's place on
    // the screen.
    const TPoint at = list.ClientToScreen(TPoint{x, y});
    menu->Popup(at.X, at.Y);
  };
}

bool AskDelete() { return AskFormQuestion(kTreeDeleteQuestionCaption, kTreeDeleteAsk, dbYes | dbNo) == mrYes; }

// Takes over a dialog made with new and a null owner, and frees it on the way out, also when the
// runner throws. The result is worked out before the guard runs, so callers get a plain bool and
// must not touch the dialog afterwards.
template <class T>
bool RunOwnedDialog(T* dialog) {
  struct TFree {
    T* d;
    ~TFree() { d->Free(); }
  } freeAtEnd{dialog};
  return TreeDialogRunner()(*dialog);
}

}  // namespace

// Hands out a reference to one static function object, so assigning to it changes how every dialog
// started through RunOwnedDialog is run. The default accepts only TKxCustomDialog descendants and
// returns true only for mrOk; another component gives false, which callers treat as a cancel.
TTreeDialogRunner& TreeDialogRunner() {
  static TTreeDialogRunner runner = [](TComponent& dialog) {
    auto* form = dynamic_cast<TKxCustomDialog*>(&dialog);
    if (!form) return false;
    form->SetParent(platform::Application ? platform::Application->MainForm() : nullptr);
    return form->ShowModal() == mrOk;
  };
  return runner;
}

// ---- visual properties ----

TTreeVisiblePropPanel::TTreeVisiblePropPanel(TComponent* owner) : TSEPropPanel(owner) {
  Caption = std::string(kTreeVisibleCaption);
  ImageAddr = "tree";
  // The array positions are a contract with LoadValues and ApplyChanges, and they do not follow
  // the order on screen for the two kinds together. For example spins_[2] is the indent and
  // boxes_[2] the gray rows, so moving an index here means changing it in both other methods.
  boxes_[0] = TreePageBox(this, this, kTreeShowHeader, 8);
  spins_[0] = TreePageSpin(this, this, kTreeHeaderHeight, 32);
  spins_[1] = TreePageSpin(this, this, kTreeItemHeight, 60);
  boxes_[1] = TreePageBox(this, this, kTreeShowLines, 88);
  boxes_[2] = TreePageBox(this, this, kTreeGrayRows, 112);
  boxes_[3] = TreePageBox(this, this, kTreeSelectLine, 136);
  spins_[2] = TreePageSpin(this, this, kTreeIndent, 160);
  boxes_[4] = TreePageBox(this, this, kTreeCheckChilds, 188);
}

void TTreeVisiblePropPanel::LoadValues() {
  TDPTreeCustom* tree = Tree();
  if (!tree) return;
  boxes_[0]->SetChecked(tree->GetColumnsVisible());
  spins_[0]->SetValue(tree->GetColumnsHeight());
  spins_[1]->SetValue(tree->GetItemHeight());
  boxes_[1]->SetChecked(tree->GetShowLines());
  boxes_[2]->SetChecked(tree->GetShowGrayRows());
  boxes_[3]->SetChecked(tree->GetSelectLine());
  spins_[2]->SetValue(tree->GetIndent());
  boxes_[4]->SetChecked(tree->GetCheckChilds());
}

// Writes all eight values back, changed or not. Without a tree nothing is written and the controls
// keep what they show.
void TTreeVisiblePropPanel::ApplyChanges() {
  TDPTreeCustom* tree = Tree();
  if (!tree) return;
  tree->SetShowGrayRows(boxes_[2]->Checked());
  tree->SetShowLines(boxes_[1]->Checked());
  tree->SetColumnsVisible(boxes_[0]->Checked());
  tree->SetColumnsHeight(static_cast<int32_t>(spins_[0]->Value()));
  tree->SetItemHeight(static_cast<int32_t>(spins_[1]->Value()));
  tree->SetSelectLine(boxes_[3]->Checked());
  tree->SetIndent(static_cast<int32_t>(spins_[2]->Value()));
  tree->SetCheckChilds(boxes_[4]->Checked());
}

// ---- columns ----

TDPColumnPropDialog::TDPColumnPropDialog(TComponent* owner) : TKxPropDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kTreeColumnDialogCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr("view");
  SetBounds(0, 0, 420, 300);
  TreePageLabel(this, ClientPanel(), kTreeColumnWidth, 8, 8, 200);
  width_ = new TKxSpinEdit(this);
  width_->SetParent(ClientPanel());
  width_->SetBounds(212, 8, 90, 22);
  width_->MaxValue = 10000;
  width_->Increment = 10;
  auto* group = new TKxGroupBox(this);
  group->SetParent(ClientPanel());
  group->Caption().SetText(kTreeTextSetup);
  // The preview above the four selectors (font, alignment, margins, text); the group and the dialog grow
  // to hold them.
  editor_ = std::make_unique<TTextOptsEditor>(this, group, group, 50, true);
  editor_->Label()->SetVisible(true);
  editor_->Label()->SetBounds(8, 20, 370, 24);
  // The group is at least 200 high and otherwise ends 8 below the last selector; the dialog then
  // keeps 100 more than the group. With NextTop at 250 the group becomes 258 and the dialog 358;
  // with 150 they stay at 200 and 300.
  const int32_t groupHeight = std::max<int32_t>(200, editor_->NextTop() + 8);
  group->SetBounds(8, 40, 390, groupHeight);
  SetBounds(Left(), Top(), Width(), std::max<int32_t>(Height(), groupHeight + 100));
}

TDPColumnPropDialog::~TDPColumnPropDialog() = default;

// Keeps only a pointer, so the column must outlive the dialog. With null the controls are left
// alone and Apply has nothing to store.
void TDPColumnPropDialog::SetColumn(TDPTreeColumn* column) {
  column_ = column;
  if (!column_) return;
  editor_->Load(column_->Text());
  width_->SetValue(column_->Width);
}

// The width reaches the column only here, so until Apply runs the column still has its old one.
// The text options are stored into the column's own text object rather than replacing it.
void TDPColumnPropDialog::Apply() {
  TKxPropDialog::Apply();
  if (!column_) return;
  column_->Width = static_cast<int32_t>(width_->Value());
  editor_->Store(column_->Text());
}

TTreeColumnsPropPanel::TTreeColumnsPropPanel(TComponent* owner) : TSEPropPanel(owner) {
  Caption = std::string(kTreeColumnsCaption);
  ImageAddr = "grid";
  list_ = TreePageList(this, this, 8);
  add_ = TKxAction::CreateWithShortCut(this, kTreeAddCaption, "add", platform::scNone, [this](TObject*) { AddColumn(); });
  props_ = TKxAction::CreateWithShortCut(this, kTreePropsCaption, "view", platform::scNone, [this](TObject*) { EditColumn(); });
  delete_ = TKxAction::CreateWithShortCut(this, kTreeDeleteCaption, "delete", platform::scNone, [this](TObject*) { DeleteColumn(); });
  AddPageCommands(*this, *list_, {add_, props_, delete_});
  list_->DblClickAction = props_;
  list_->OnChange = [this](TObject*) { UpdateActions(); };
  // No selection change has happened yet, so this first call is what puts the commands into their
  // disabled state.
  UpdateActions();
}

// A column without text is listed by its position counted from one: the column at index 2 shows
// "3". The position is looked up in the tree, so a new column has to be added there before it is
// shown.
void TTreeColumnsPropPanel::ShowColumn(TKxTreeItem* item, TDPTreeColumn* column) {
  std::string text = column->Text().Text();
  if (text.empty() && Tree()) {
    for (int32_t i = 0; i < Tree()->Columns().Count(); ++i)
      if (Tree()->Columns().Get(i) == column) text = std::to_string(i + 1);
  }
  item->SetText(text);
}

void TTreeColumnsPropPanel::LoadValues() {
  list_->Items().Clear();
  if (TDPTreeCustom* tree = Tree())
    for (int32_t i = 0; i < tree->Columns().Count(); ++i) {
      TKxTreeItem* item = TKxTreeItem::CreateWithText(list_, "", "");
      // The row holds a bare pointer to the tree's own column, not a copy. Edits on this page
      // therefore act on the tree directly, and a row must not outlive its column.
      item->Data = tree->Columns().Get(i);
      ShowColumn(item, tree->Columns().Get(i));
    }
  UpdateActions();
}

void TTreeColumnsPropPanel::UpdateActions() {
  const bool selected = list_->GetSelectedItem() != nullptr;
  props_->SetEnabled(selected);
  delete_->SetEnabled(selected);
}

bool TTreeColumnsPropPanel::RunDialog(TDPTreeColumn& column) {
  auto* dialog = new TDPColumnPropDialog(nullptr);
  dialog->SetColumn(&column);
  return RunOwnedDialog(dialog);
}

// The column stays in a unique_ptr until the dialog is accepted, so leaving early frees it and the
// tree never sees it. After the move into Columns only the returned pointer may be used.
void TTreeColumnsPropPanel::AddColumn() {
  TDPTreeCustom* tree = Tree();
  if (!tree) return;
  auto column = std::make_unique<TDPTreeColumn>();
  if (!RunDialog(*column)) return;  // cancelled: the new column goes
  TDPTreeColumn* added = tree->Columns().Add(std::move(column));
  TKxTreeItem* item = TKxTreeItem::CreateWithText(list_, "", "");
  item->Data = added;
  ShowColumn(item, added);
  list_->SelectItem(item);
  tree->Rebuild();
}

// The dialog writes into the column the tree is already using, so an accepted edit needs only the
// row's text refreshed and the tree rebuilt. A cancelled dialog returns before either.
void TTreeColumnsPropPanel::EditColumn() {
  auto* item = dynamic_cast<TKxTreeItem*>(list_->GetSelectedItem());
  auto* column = item ? static_cast<TDPTreeColumn*>(item->Data) : nullptr;
  if (!column || !RunDialog(*column)) return;
  ShowColumn(item, column);
  if (Tree()) Tree()->Rebuild();
}

void TTreeColumnsPropPanel::DeleteColumn() {
  TKxCustomTreeItem* item = list_->GetSelectedItem();
  auto* column = item ? static_cast<TDPTreeColumn*>(item->Data) : nullptr;
  if (!column || !Tree() || !AskDelete()) return;
  // The row goes before the column because its Data points at that column; in the other order a
  // selection change during the removal could meet a row with a dangling pointer. The column
  // pointer was read out beforehand for the same reason.
  delete item;
  Tree()->Columns().Delete(column);
  Tree()->Rebuild();
  UpdateActions();
}

// ---- contents ----

TTreeItemsPropPanelCustom::TTreeItemsPropPanelCustom(TComponent* owner) : TSEPropPanel(owner) {
  Caption = std::string(kTreeContentsCaption);
  ImageAddr = "tree";
  list_ = TreePageList(this, this, 8);
  // This handler is connected before MakeActions has created any command, which is why
  // UpdateActions tests props_ and delete_ for null.
  list_->OnChange = [this](TObject*) { UpdateActions(); };
}

TTreeItemsPropPanelCustom::~TTreeItemsPropPanelCustom() = default;

// Needs Classes to be filled already, so a derived constructor calls it after setting them; the
// base constructor cannot. It is meant to run once per page, since each run adds commands, a
// toolbar and a menu.
void TTreeItemsPropPanelCustom::MakeActions() {
  for (const TClassInfo* cls : Classes) {
    // A throwaway template is made only to ask its class for a caption and a picture; it has no
    // parent and is freed at the end of each turn.
    std::unique_ptr<TDPTreeItemCustom> sample(cls->Create<TDPTreeItemCustom>(nullptr));
    std::string kind, image;
    sample->KindCaption(kind);
    sample->ImageName(image);
    // The lambda keeps the class pointer for as long as the action lives, so Classes must hold
    // pointers to lasting descriptions, such as those StaticClass returns.
    TKxAction* action = TKxAction::CreateWithShortCut(this, Format(kTreeCreateFmt, {kind}), image, platform::scNone,
                                                      [this, cls](TObject*) { CreateTemplate(*cls); });
    creates_.push_back({cls, action});
  }
  props_ = TKxAction::CreateWithShortCut(this, kTreePropsCaption, "view", platform::scNone, [this](TObject*) { EditSelected(); });
  delete_ = TKxAction::CreateWithShortCut(this, kTreeDeleteCaption, "res>cancel", platform::scNone,
                                          [this](TObject*) { DeleteSelected(); });
  std::vector<TKxAction*> commands;
  for (auto& [cls, action] : creates_) commands.push_back(action);
  // The nulls become separators. With two classes the order is create, create, gap, properties,
  // gap, delete.
  commands.insert(commands.end(), {nullptr, props_, nullptr, delete_});
  AddPageCommands(*this, *list_, commands);
  list_->DblClickAction = props_;
  UpdateActions();
}

// Classes are compared by address, so the argument must be the same class object that was listed
// in Classes. A class without a command gives null.
TKxAction* TTreeItemsPropPanelCustom::CreateActionFor(const TClassInfo& cls) const {
  for (auto& [c, action] : creates_)
    if (c == &cls) return action;
  return nullptr;
}

TDPTreeItemCustom* TTreeItemsPropPanelCustom::SelectedTemplate() const {
  TKxCustomTreeItem* item = list_->GetSelectedItem();
  return item ? static_cast<TDPTreeItemCustom*>(item->Data) : nullptr;
}

// A create command is enabled when its kind may stand under the selected template, or under the
// root if nothing is selected. Before the first LoadValues there is no root, so with no selection
// all create commands stay disabled.
void TTreeItemsPropPanelCustom::UpdateActions() {
  TDPTreeItemCustom* selected = SelectedTemplate();
  TDPTreeItemCustom* under = selected ? selected : root_.get();
  for (auto& [cls, action] : creates_) {
    std::unique_ptr<TDPTreeItemCustom> sample(cls->Create<TDPTreeItemCustom>(nullptr));
    action->SetEnabled(under && sample->CanCreateUnder(under));
  }
  if (props_) props_->SetEnabled(selected != nullptr);
  if (delete_) delete_->SetEnabled(selected != nullptr);
}

// Adds a row for t and then, recursively, for its children, so rows appear parent first and in
// child order. The parent is the list itself for top-level templates and a row otherwise. The rows
// only point at templates, which remain owned by their tree of templates.
void TTreeItemsPropPanelCustom::AddItems(TObject* parent, TDPTreeItemCustom* t) {
  std::string image;
  t->ImageName(image);
  TKxTreeItem* item = TKxTreeItem::CreateWithText(parent, image, "");
  item->Data = t;
  t->UpdateItem(item);
  for (int32_t i = 0; i < t->ChildCount(); ++i) AddItems(item, t->Child(i));
}

void TTreeItemsPropPanelCustom::LoadValues() {
  // The rows point into the previous working copy, so they have to go before root_ is replaced and
  // that copy is freed.
  list_->Items().Clear();
  TDPTreeCustom* tree = Tree();
  // The page works on a clone, so creating, editing and deleting leave the tree untouched until
  // ApplyChanges. A tree without templates gets an empty root, to which the first top-level
  // template can be added. The root itself has no row.
  root_ = tree && tree->RootTemplate() ? tree->RootTemplate()->Clone() : std::make_unique<TDPTreeItemRoot>(nullptr);
  for (int32_t i = 0; i < root_->ChildCount(); ++i) AddItems(list_, root_->Child(i));
  list_->ExpandAll();
  UpdateActions();
}

void TTreeItemsPropPanelCustom::ApplyChanges() {
  TDPTreeCustom* tree = Tree();
  if (!tree || !root_) return;
  // A second clone is handed over, so root_ and the pointers in the rows stay valid and the page
  // can go on editing and be applied again. A root without children is stored as null, matching
  // the case LoadValues turns back into an empty root.
  tree->SetRootTemplate(root_->ChildCount() > 0 ? root_->Clone() : nullptr);
}

// Makes a template under the selected one, or under the root when nothing is selected, and returns
// it. Null means there is no working copy yet or the dialog was cancelled; in both cases nothing
// has been added.
TDPTreeItemCustom* TTreeItemsPropPanelCustom::CreateTemplate(const TClassInfo& cls) {
  if (!root_) return nullptr;
  TDPTreeItemCustom* parent = SelectedTemplate();
  if (!parent) parent = root_.get();
  std::unique_ptr<TDPTreeItemCustom> made(cls.Create<TDPTreeItemCustom>(nullptr));
  // The tree must be set before the properties are edited: the object list page fills its choice
  // of data sources from the directory of the list's entity.
  made->SetEntity(Tree());
  if (!made->EditProperties(CreateActionFor(cls))) return nullptr;  // cancelled: freed
  TDPTreeItemCustom* added = parent->AddChild(std::move(made));
  TKxCustomTreeItem* parentItem = list_->GetSelectedItem();
  // The new row hangs under the row of the template that received the child, or directly on the
  // list when that was the root, so rows and templates keep the same shape.
  AddItems(parentItem ? static_cast<TObject*>(parentItem) : list_, added);
  if (parentItem) parentItem->SetExpanded(true);
  return added;
}

void TTreeItemsPropPanelCustom::EditSelected() {
  TKxCustomTreeItem* item = list_->GetSelectedItem();
  TDPTreeItemCustom* t = SelectedTemplate();
  if (t && t->EditProperties(props_)) t->UpdateItem(item);
}

void TTreeItemsPropPanelCustom::DeleteSelected() {
  TKxCustomTreeItem* item = list_->GetSelectedItem();
  TDPTreeItemCustom* t = SelectedTemplate();
  // The parent check guards the removal below, which goes through the parent. The row is deleted
  // first, while the template it points to still exists.
  if (!t || !t->Parent() || !AskDelete()) return;
  delete item;
  t->Parent()->RemoveChild(t);  // freed here
  UpdateActions();
}

TTreePropPanel::TTreePropPanel(TComponent* owner) : TTreeItemsPropPanelCustom(owner) {
  // The order of this list is the order of the create commands, and it has to be set before
  // MakeActions reads it.
  Classes = {&TDPTreeItemLabel::StaticClass(), &TDPTreeItemDSList::StaticClass()};
  MakeActions();
}

// ---- label ----

TDPLabelPropPanel::TDPLabelPropPanel(TComponent* owner) : TKxPropPanelCustom(owner) {
  Caption = std::string(kTreeLabelPropsCaption);
  ImageAddr = "caption";
  TreePageLabel(this, this, kTreeLabelText, 8, 8, 300);
  edit_ = new TKxEdit(this);
  edit_->SetParent(this);
  edit_->SetBounds(8, 30, 300, 22);
}

void TDPLabelPropPanel::LoadValues() {
  if (Label) edit_->Text().SetText(Label->Text);
}

void TDPLabelPropPanel::ApplyChanges() {
  if (Label) Label->Text = edit_->Text().Text();
}

TDPLabelPropDialog::TDPLabelPropDialog(TComponent* owner) : TKxTreePageDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kTreeLabelPropsCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr("view");
  SetBounds(0, 0, 520, 300);
  page_ = PageControl()->AddPanelPage<TDPLabelPropPanel>(nullptr);
}

// The label is only referenced, not owned, and the page neither loads nor stores anything until it
// has one.
void TDPLabelPropDialog::SetLabel(TDPTreeItemLabel* label) { page_->Label = label; }

// ---- object list ----

TDPDSListPropPanel::TDPDSListPropPanel(TComponent* owner) : TKxPropPanelCustom(owner) {
  Caption = std::string(kTreeListPropsCaption);
  ImageAddr = "list";
  TreePageLabel(this, this, kTreeDataSource, 8, 8, 300);
  combo_ = new TKxComboBox(this);
  combo_->SetParent(this);
  combo_->SetBounds(8, 30, 300, 22);
  combo_->OnChange = [this](TObject*) { SourceChosen(); };
  TreePageLabel(this, this, kTreeRecursiveRef, 8, 60, 300);
  refText_ = new TKxData(this);
  refText_->SetParent(this);
  refText_->SetBounds(8, 82, 300, 22);
  refText_->SetOptions(refText_->Options() | kpoReadOnly);
  refText_->SetRightButtonCount(1);
  // One button serves two purposes: with a reference set it clears it, without one it opens the
  // choice. ShowRecursiveRef keeps picture and hint in step, so code that changes ref_ must call
  // it.
  refAction_ = TKxAction::CreateWithShortCut(this, "", "view", platform::scNone, [this](TObject*) {
    if (ref_)
      ClearRecursiveRef();
    else
      ChooseRecursiveRef();
  });
  refText_->AddButton(kSideRight, 0)->SetAction(refAction_);
  refText_->SetButtonShown(true);
  delete_ = TreePageBox(this, this, kTreeAllowDelete, 112);
}

TDPDSListPropPanel::~TDPDSListPropPanel() = default;

void TDPDSListPropPanel::SetList(TDPTreeItemDSListCustom* list) { list_ = list; }

// The row number in the combo is also the index in sources_, so the two must be filled together.
// No selection gives a negative index and therefore null.
TClDataSource* TDPDSListPropPanel::ChosenSource() const {
  const int32_t i = combo_->GetItemIndex();
  return i >= 0 && i < static_cast<int32_t>(sources_.size()) ? sources_[static_cast<size_t>(i)] : nullptr;
}

void TDPDSListPropPanel::LoadValues() {
  if (!list_) return;
  combo_->Clear();
  sources_.clear();
  TDPTreeCustom* entity = list_->Entity();
  if (TDSDirectory* directory = entity ? entity->GetDirectory() : nullptr)
    for (int32_t i = 1; i <= directory->GetCount(); ++i)
      if (auto* ds = dynamic_cast<TClDataSource*>(directory->GetDataSource(i)); ds && ds->GetIsList()) {
        // Only list sources are taken, so combo rows and directory numbers differ. If entry 1 is
        // not a list and entries 2 and 3 are, row 0 is entry 2 and row 1 is entry 3.
        sources_.push_back(ds);
        combo_->AddItem(ds->GetCaption(), "list", i);
      }
  TClDataSource* current = list_->GetDataSource();
  if (!current && !sources_.empty()) current = sources_.front();  // the first list is taken at once
  TFormLoadOptions* options = list_->FormOptions();
  // Options and reference are copied, so changes made on the page reach the list only through
  // ApplyChanges.
  options_ = options ? options->Clone() : nullptr;
  ref_ = list_->RecursiveRef() ? std::make_unique<TOMAttrAddr>(*list_->RecursiveRef()) : nullptr;
  ShowRecursiveRef();
  delete_->SetChecked(list_->DeleteEnabled());
  // Selecting comes after options_ is loaded, so if it leads to SourceChosen, that compares with
  // this list's options and not with those of an earlier load. A current source that is not among
  // the offered ones is not selected.
  for (size_t i = 0; i < sources_.size(); ++i)
    if (sources_[i] == current) combo_->SetItemIndex(static_cast<int32_t>(i));
}

void TDPDSListPropPanel::SourceChosen() {
  TClDataSource* ds = ChosenSource();
  const TOMTypeAddr* cls = ds ? ds->GetClassAddr() : nullptr;
  if (!cls) return;
  const TOMTypeAddr* shown = options_ ? options_->ClassAddr() : nullptr;
  // The options are made anew only when the class changes. Switching between two sources of the
  // same class keeps the options already set up, while a source without a class returns earlier
  // and leaves them alone.
  if (!shown || !TCustomValue::IsEqual(shown, cls)) options_ = TFormLoadOptions::CreateForClass(*cls);
}

void TDPDSListPropPanel::ClearRecursiveRef() {
  ref_.reset();
  ShowRecursiveRef();
}

void TDPDSListPropPanel::ShowRecursiveRef() {
  // Text and picture are emptied first, so nothing of the former reference remains when there is
  // none now or when showing the new one fails halfway.
  refText_->SetTextSilently("");
  refText_->Image().SetImage(nullptr);
  if (ref_) {
    try {
      ShowEntityOnControl(refText_, ref_.get(), kShowIcon | kShowCaption);
    } catch (const EKxException&) {
      refText_->SetTextSilently(ref_->GetText());  // an attribute the model no longer has: its address
    }
  }
  refAction_->SetImageName(ref_ ? "eraser" : "view");
  refAction_->SetHint(ref_ ? kTreeClearHint : kTreeChooseHint);
  // Clearing needs no dialog, so the button stays while a reference is set. Without one it appears
  // only if an address dialog is offered, as a click could do nothing otherwise.
  refAction_->SetVisible(ref_ || DesignDialogOffered(TDesignDialog::SelectAddress));
}

// Collects the relation attributes of the chosen source's class through which one line can refer
// to another. Without a source or class the result is empty. Each address is a copy owned by the
// result.
std::vector<std::unique_ptr<TOMAttrAddr>> TDPDSListPropPanel::RecursiveRefCandidates() const {
  std::vector<std::unique_ptr<TOMAttrAddr>> candidates;
  TClDataSource* ds = ChosenSource();
  TOMType* own = nullptr;
  try {
    own = ds ? ds->GetClassType() : nullptr;
  } catch (const EKxException&) {
    own = nullptr;  // a class the model does not have offers nothing
  }
  if (!own) return candidates;
  // NextAttr advances the attribute passed to it: null starts the walk and a false result ends it.
  for (TOMAttr* attr = nullptr; own->NextAttr(attr);) {
    if (!attr || !attr->Attr || attr->IsDeleted() || !attr->IsDirectRelationBase()) continue;
    const TType* referred = attr->Attr->GetValueType();
    bool toOwnLine = false;
    // The referred type may be the class itself or one of its ancestors. If Department derives
    // from Unit, an attribute of type Unit qualifies for Department, because the climb from
    // Department reaches Unit; one of type Person does not, as the climb ends without a match.
    for (TOMType* t = own; t && referred && !toOwnLine; t = t->GetParentType()) toOwnLine = t->Type == referred;
    if (toOwnLine) candidates.push_back(std::make_unique<TOMAttrAddr>(attr->GetAddr()));
  }
  return candidates;
}

void TDPDSListPropPanel::ChooseRecursiveRef() {
  if (!DesignDialogOffered(TDesignDialog::SelectAddress)) return;
  const std::vector<std::unique_ptr<TOMAttrAddr>> candidates = RecursiveRefCandidates();
  // These are bare pointers into candidates, which therefore has to stay alive until the dialog
  // has returned.
  std::vector<const TOMAddr*> offered;
  for (const auto& candidate : candidates) offered.push_back(candidate.get());
  std::unique_ptr<TOMAddr> chosen = DesignDialogs()->SelectAddress(kTreeChooseRecursiveRef, offered);
  auto* attr = dynamic_cast<TOMAttrAddr*>(chosen.get());
  // A null result, or an address that is not an attribute's, leaves the present reference as it
  // was.
  if (!attr) return;
  ref_ = std::make_unique<TOMAttrAddr>(*attr);
  ShowRecursiveRef();
}

// The list receives clones of the options and the reference, so the page keeps its own and can be
// applied more than once.
void TDPDSListPropPanel::ApplyChanges() {
  if (!list_) return;
  list_->SetDataSource(ChosenSource());
  list_->SetFormOptions(options_ ? options_->Clone() : nullptr);
  list_->SetDeleteEnabled(delete_->Checked());
  list_->SetRecursiveRef(ref_ ? std::make_unique<TOMAttrAddr>(*ref_) : nullptr);
}

// ---- fields ----

TDPFieldsPropPanel::TDPFieldsPropPanel(TComponent* owner) : TKxPropPanelCustom(owner) {
  Caption = std::string(kTreeFieldsCaption);
  ImageAddr = "attribute";
  tree_ = TreePageList(this, this, 8);
  TKxAction* addText = TKxAction::CreateWithShortCut(this, kTreeAddTextField, "caption", platform::scNone,
                                                     [this](TObject*) { AddTextField(); });
  TKxAction* addImage =
      TKxAction::CreateWithShortCut(this, kTreeAddImage, "image", platform::scNone, [this](TObject*) { AddImageField(); });
  props_ = TKxAction::CreateWithShortCut(this, kTreePropsCaption, "view", platform::scNone, [this](TObject*) { EditField(); });
  delete_ = TKxAction::CreateWithShortCut(this, kTreeDeleteCaption, "res>cancel", platform::scNone, [this](TObject*) { DeleteField(); });
  AddPageCommands(*this, *tree_, {addText, addImage, props_, nullptr, delete_});
  tree_->DblClickAction = props_;
  // Properties and deletion need a chosen field.
  tree_->OnChange = [this](TObject*) { UpdateActions(); };
  UpdateActions();
}

void TDPFieldsPropPanel::SetList(TDPTreeItemDSListCustom* list) { list_ = list; }

// Adds a row whose Data points at the field and returns it, so that callers can select it. The
// field stays owned by the list.
TKxCustomTreeItem* TDPFieldsPropPanel::ShowField(TDPItemField* field) {
  std::string caption;
  field->GetCaption(caption);
  TKxTreeItem* item = TKxTreeItem::CreateWithText(tree_, "attribute", caption);
  item->Data = field;
  return item;
}

void TDPFieldsPropPanel::LoadValues() {
  tree_->Items().Clear();
  if (list_)
    for (int32_t i = 0; i < list_->FieldCount(); ++i) ShowField(list_->Field(i));
  UpdateActions();
}

void TDPFieldsPropPanel::UpdateActions() {
  const bool chosen = SelectedField() != nullptr;
  props_->SetEnabled(chosen);
  delete_->SetEnabled(chosen);
}

TDPItemField* TDPFieldsPropPanel::SelectedField() const {
  TKxCustomTreeItem* item = tree_->GetSelectedItem();
  return item ? static_cast<TDPItemField*>(item->Data) : nullptr;
}

void TDPFieldsPropPanel::AddTextField() {
  if (!list_) return;
  auto field = std::make_unique<TDPTextField>(nullptr);
  // Source and data part are set before the dialog gets the field, because SetField reads both to
  // fill its pages. The source is the one the list holds at this moment.
  field->SetDataSource(list_->GetDataSource());
  field->SetDataPart(std::make_unique<TDPAttr>(nullptr));
  auto* dialog = new TDPTextFieldPropDialog(nullptr);
  dialog->SetField(field.get());
  if (!RunOwnedDialog(dialog)) return;  // cancelled: the new field goes
  TDPItemField* added = list_->AddField(std::move(field));
  tree_->SelectItem(ShowField(added));
}

void TDPFieldsPropPanel::AddImageField() {
  if (!list_) return;
  auto field = std::make_unique<TDPImageField>(nullptr);
  field->SetDataSource(list_->GetDataSource());
  // Image fields have no dialog, so the field joins the list at once, with no step at which to
  // cancel.
  tree_->SelectItem(ShowField(list_->AddField(std::move(field))));
}

void TDPFieldsPropPanel::EditField() {
  auto* item = dynamic_cast<TKxTreeItem*>(tree_->GetSelectedItem());
  auto* field = dynamic_cast<TDPTextField*>(SelectedField());
  if (!item || !field) return;  // an image field has no dialog
  auto* dialog = new TDPTextFieldPropDialog(nullptr);
  dialog->SetField(field);
  if (!RunOwnedDialog(dialog)) return;
  std::string caption;
  field->GetCaption(caption);
  item->SetText(caption);
}

void TDPFieldsPropPanel::DeleteField() {
  TKxCustomTreeItem* item = tree_->GetSelectedItem();
  TDPItemField* field = SelectedField();
  if (!field || !list_ || !AskDelete()) return;
  // The field pointer was taken from the row before this, and the row goes first so that it never
  // points at a freed field.
  delete item;
  list_->RemoveField(field);  // freed here
}

TDPDSListPropDialog::TDPDSListPropDialog(TComponent* owner) : TKxTreePageDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kTreeListDialogCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr("view");
  SetBounds(0, 0, 600, 420);
  listPage_ = PageControl()->AddPanelPage<TDPDSListPropPanel>(nullptr);
  fieldsPage_ = PageControl()->AddPanelPage<TDPFieldsPropPanel>(nullptr);
}

// Both pages work on the same list but at different times: the list page stores its values in
// ApplyChanges, while the fields page adds and removes fields as soon as its commands run.
void TDPDSListPropDialog::SetList(TDPTreeItemDSListCustom* list) {
  listPage_->SetList(list);
  fieldsPage_->SetList(list);
}

// ---- text field ----

TDPTextFieldPropDialog::TDPTextFieldPropDialog(TComponent* owner) : TKxTreePageDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kTreeTextFieldDialogCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr("view");
  SetBounds(0, 0, 560, 400);
  partPage_ = PageControl()->AddPanelPage<TSelectDataPartPropPanel>(nullptr);
  TKxPanel* page = PageControl()->AddPage(kTreeDisplayPage, "image", nullptr);
  TreePageLabel(this, page, kTreeTemplateCaption, 8, 8, 380);
  template_ = new TTemplateField(this);
  template_->SetParent(page);
  template_->SetBounds(8, 28, 380, 24);
  hideZero_ = new TKxCheckBox(this);
  hideZero_->SetParent(page);
  hideZero_->Text().SetText(kTreeHideZero);
  hideZero_->SetBounds(8, 60, 380, 20);
  auto* group = new TKxGroupBox(this);
  group->SetParent(page);
  group->Caption().SetText(kTreeVisualGroup);
  editor_ = std::make_unique<TTextOptsEditor>(this, page, group, 20);
  // The group is at least 140 high, or ends 8 below the last selector: NextTop at 120 gives 140,
  // at 150 gives 158.
  group->SetBounds(8, 88, 380, std::max<int32_t>(140, editor_->NextTop() + 8));
}

TDPTextFieldPropDialog::~TDPTextFieldPropDialog() = default;

void TDPTextFieldPropDialog::SetField(TDPTextField* field) {
  field_ = field;
  if (!field_) return;
  TCustomDataPart* part = field_->DataPart();
  partPage_->SetEditedPart(part);
  partPage_->SetDefaultDataSource(field_->GetDataSource());
  std::string defaultTemplate;
  // Without a part the default template stays empty; with one, the part supplies it, so the
  // template control can be given both the default and the field's own template.
  if (part) part->GetTemplate(defaultTemplate);
  template_->SetValueKind(TemplateValueKindOf(part));
  template_->SetDefaultTemplate(defaultTemplate);
  template_->SetTemplate(field_->Template());
  hideZero_->SetChecked(field_->HideZeroValue());
  editor_->Load(field_->TextOptions());
}

void TDPTextFieldPropDialog::Apply() {
  TKxTreePageDialog::Apply();
  if (!field_) return;
  // Ownership passes from the page to the field. When the page hands back nothing, the field keeps
  // the part it has.
  if (std::unique_ptr<TCustomDataPart> part = partPage_->TakeDataPart()) field_->SetDataPart(std::move(part));
  field_->SetTemplate(template_->GetTemplateText());
  field_->SetHideZeroValue(hideZero_->Checked());
  editor_->Store(field_->TextOptions());
}

// Connects the pages and dialogs of this program part to the shared editor table, so it has to run
// before that table is used for editing. It assigns rather than appends, so a second call leaves
// the same entries.
void RegisterTreePages() {
  TTreeTemplateEditors& editors = TreeTemplateEditors();
  editors.BasePages = {&TTreeVisiblePropPanel::StaticClass(), &TTreeColumnsPropPanel::StaticClass()};
  editors.ContentsPages = {&TTreePropPanel::StaticClass()};
  editors.EditLabel = [](TDPTreeItemLabel& label, platform::TBasicAction*) {
    auto* dialog = new TDPLabelPropDialog(nullptr);
    dialog->SetLabel(&label);
    return RunOwnedDialog(dialog);
  };
  editors.EditList = [](TDPTreeItemDSListCustom& list, platform::TBasicAction*) {
    auto* dialog = new TDPDSListPropDialog(nullptr);
    dialog->SetList(&list);
    return RunOwnedDialog(dialog);
  };
  // Unlike the two editors above, this one only builds and fills the dialog. It is neither run nor
  // freed here, and belongs to the given owner.
  editors.TextFieldDialog = [](TDPTextField& field, TComponent* owner) -> TComponent* {
    auto* dialog = new TDPTextFieldPropDialog(owner);
    dialog->SetField(&field);
    return dialog;
  };
}

}  // namespace kx
