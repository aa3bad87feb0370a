/*
 * Lists scenario variables in a tree, and creates, edits, deletes and picks them through dialogs.
 * The panel turns the addresses of a TSCVarList into tree items that carry a bound address, and
 * its change and delete commands start from the address bound to the selected item. Dialogs run
 * inside TOwnedDialog and write to the object model in Apply, within InOutwardUpdate; the panel
 * then brings its list and tree into line and publishes. Fields that stand for a value or an
 * entity keep it as a bound object beside the shown text, and Apply reads the binding, not the
 * text. List, Mode and Globals must be set before LoadValues, and Kind or the variable's address
 * before a dialog is executed.
 */
#include "designdialogs/variable_dialogs.h"

#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/data_edit.h"
#include "controls/form_builder.h"
#include "controls/kx_edit.h"
#include "controls/kx_memo.h"
#include "controls/kx_menu.h"
#include "controls/kx_tool_bar.h"
#include "controls/kx_tree.h"
#include "designdialogs/dialog_helpers.h"
#include "designdialogs/om_pickers.h"
#include "designdialogs/type_combos.h"
#include "foundation/errors.h"
#include "foundation/utilities.h"
#include "objmodel/om_entities.h"
#include "objmodel/value_views.h"
#include "scenario/client_application.h"
#include "scenario/entity_addresses.h"
#include "scenario/main_form.h"
#include "scenario/sc_base.h"
#include "scenario/sc_variables.h"
#include "scenario/transport.h"  // completes the application's connection type

namespace kx {
namespace {

using design_dialogs::SetRowVisible;

// Where the dialogs go: the client application's desktop, else the main window.
platform::TWinControl* DesktopParent() {
  TClientApplication* app = ClientApplication();
  if (app && app->GetDesktop()) return app->GetDesktop();
  // Null when there is no platform application either; the dialog is then given no parent.
  return platform::Application ? platform::Application->MainForm() : nullptr;
}

// The client session's variables; none without a session.
TSCVarList* SessionVarList() {
  // A missing application and a missing session both end in null, which SelectVarFrom answers with
  // no choice and no dialog.
  TClientApplication* app = ClientApplication();
  TCustomSession* session = app ? app->GetClientSession() : nullptr;
  return session ? &session->Variables() : nullptr;
}

// Frees a dialog when the call ends, also when showing it raises.
template <class T>
struct TOwnedDialog {
  // Created without an owner component, so the destructor's Free is what releases it. Results must
  // be copied out of the dialog before this object leaves its scope.
  T* dialog = new T(nullptr);
  TOwnedDialog() { dialog->SetParent(DesktopParent()); }
  ~TOwnedDialog() { dialog->Free(); }
};

// The value bound to an edit (not owned); none.
const TCustomValue* BoundValue(TKxCustomPanel* control) {
  // Null as well when the bound object is something other than a value.
  return dynamic_cast<const TCustomValue*>(control->OwnedObject());
}

// A variable gets its own object through this, because the one bound to a field belongs to the
// field and goes with it.
std::unique_ptr<TCustomValue> CopyOf(const TCustomValue* value) {
  return TCustomValue::Clone(value);
}

// The value shown on an edit: an entity address with its icon and caption, another value as its text;
// either way a copy is bound to the edit. None clears the edit.
void ShowValueOnEdit(TKxCustomPanel* edit, const TCustomValue* value) {
  // Icon and text are reached through this class. For an edit of another class the cast gives
  // null, and the clearing and the text fallback then change only the binding.
  auto* panel = dynamic_cast<TKxCustomImagePanel*>(edit);
  if (!value) {
    edit->SetOwnedObject(nullptr);
    if (panel) {
      panel->Image().Clear();
      panel->Text().SetText("");
    }
    return;
  }
  // The cast is tested first, so IsValidEntityAddr is asked only about real addresses. An address
  // that fails the test goes on to the text form like an ordinary value.
  if (const auto* address = dynamic_cast<const TOMAddr*>(value); address && IsValidEntityAddr(address)) {
    try {
      ShowEntityOnControl(edit, address, kShowIcon | kShowCaption | kShowBind);
      return;
    } catch (const EKxException&) {
      // An address of nothing the model knows: shown by its text below.
    }
  }
  if (panel) {
    panel->Image().Clear();
    panel->Text().SetText(value->GetText());
  }
  // release() hands the clone over to the edit; without it the unique_ptr would destroy an object
  // the edit still refers to.
  edit->SetOwnedObject(TCustomValue::Clone(value).release());
}

// The init-mode combo's two items, the first chosen.
void FillInitModes(TKxComboBox* combo) {
  // The last argument is the data that Apply reads back with GetSelectedData and stores as
  // InitMode. The numbers 0 and 1 must stay tied to these two captions even if the items are
  // reordered.
  combo->AddItem(kInitModeDirect, "", 0);
  combo->AddItem(kInitModeSearch, "", 1);
  combo->SelectFirst();
}

TKxMemo* AddVarMemo(std::string_view caption) {
  TKxMemo* memo = AddMemo(true, caption, ckAbove);
  // Keeps the memo from being squeezed flat when the rows of the column compete for space.
  memo->Constraints().SetMinHeight(kVarMemoMinHeight);
  return memo;
}

// Builds a fresh address from VarID alone, so the result does not depend on the dialog or the
// candidate list it came from. Null, or an address of something other than a variable, gives null.
std::unique_ptr<TOMVarAddr> VarAddrCopy(const TOMAddr* address) {
  const auto* var = dynamic_cast<const TOMVarAddr*>(address);
  return var ? std::make_unique<TOMVarAddr>(var->VarID) : nullptr;
}

}  // namespace

// Offers the list's non-empty addresses in a pick dialog and returns a copy of the choice. The
// dialog gets raw pointers into addresses, which is declared before call and is therefore
// destroyed after it. A list without entries still opens the dialog; only a missing list skips it.
std::unique_ptr<TOMVarAddr> SelectVarFrom(TSCVarList* list, TObject* anchor, std::string_view caption) {
  if (!list) return nullptr;
  std::vector<std::unique_ptr<TOMVarAddr>> addresses = list->GetAddresses();
  std::vector<const TObject*> offered;
  for (const auto& address : addresses)
    if (address && !address->IsEmpty()) offered.push_back(address.get());
  TOwnedDialog<TOMSelectDialog> call;
  if (!caption.empty())
    if (TKxTextContainer* text = call.dialog->GetCaption()) text->SetText(caption);
  if (anchor) call.dialog->SetPlacementAnchor(anchor);
  call.dialog->SetEntities(offered);
  if (!call.dialog->Execute()) return nullptr;
  // The copy is made before call and addresses are destroyed on return, so the caller never holds
  // a pointer into either.
  return VarAddrCopy(call.dialog->GetSelected());
}

std::unique_ptr<TOMVarAddr> SelectGlobalVar(TObject* anchor, TSCVarList* list) {
  return SelectVarFrom(list ? list : SessionVarList(), anchor, kSelectVarCaption);
}

// ---- TVarListPanel ----

TVarListPanel::TVarListPanel(platform::TComponent* owner) : TKxListPropPanel(owner) {
  // Builds one action per TVarAction and shares it between the tool bar and the popup menu, with
  // the change action also serving the double click. UpdateActions therefore has a single object
  // per command to show, hide or enable.
  Caption = std::string(kVarListCaption);
  ImageAddr = std::string(kVarListImage);
  struct TSpec {
    std::string_view Caption, Image;
    platform::TNotifyEvent Handler;
  };
  // Indexed by TVarAction, so the rows must follow the order of the enum. With the last two
  // swapped, for example, actions_[vaChange] would run DeleteVar.
  const TSpec specs[vaCount] = {
      {"Создать глобальную переменную"_cp, "globalvar::::new", [this](TObject*) { CreateVar(vkGlobal); }},
      {"Создать локальную переменную"_cp, "localvar::::new", [this](TObject*) { CreateVar(vkLocal); }},
      {"Добавить существующую глобальную переменную"_cp, "globalvar::::add", [this](TObject*) { AddExistingGlobal(); }},
      {"Добавить ссылку на глобальную переменную"_cp, "globalvar::::ref16", [this](TObject*) { CreateVar(vkReference); }},
      {"Изменить переменную"_cp, "view", [this](TObject*) { ChangeVar(); }},
      {"Удалить переменную"_cp, "cancel", [this](TObject*) { DeleteVar(); }},
  };
  for (int i = 0; i < vaCount; ++i)
    actions_[i] = TKxAction::CreateInCategory(this, kVarListCaption, specs[i].Caption, specs[i].Caption,
                                              specs[i].Image, specs[i].Handler);
  TKxToolBar* bar = ToolBar();
  for (int i : {vaCreateGlobal, vaCreateLocal, vaAddGlobal, vaAddReference}) bar->AddActionButton(actions_[i]);
  bar->AddSpacer();
  bar->AddActionButton(actions_[vaChange]);
  bar->AddActionButton(actions_[vaDelete]);

  // The panel is passed as owner of the popup and the actions; its destructor does not free them
  // itself.
  popup_ = new TKxPopupMenu(this);
  for (int i : {vaCreateGlobal, vaCreateLocal, vaAddGlobal, vaAddReference}) TKxMenuItem::CreateForAction(popup_, actions_[i]);
  TKxMenuItem::CreateSeparator(popup_);
  TKxMenuItem::CreateForAction(popup_, actions_[vaChange]);
  TKxMenuItem::CreateForAction(popup_, actions_[vaDelete]);

  TKxTree* tree = Tree();
  tree->SetFlatListLook();
  tree->SetStripedRows(true);
  tree->AddColumn("Имя"_cp, "font", 200);
  tree->AddColumn("Тип"_cp, "unit", 200);
  tree->AddColumn("Описание"_cp, "res>info", 400);
  tree->DblClickAction = actions_[vaChange];
  // The handler captures this, which is why the destructor detaches it.
  tree->OnChange = [this](TObject*) { UpdateActions(); };
  PopupOnRightClick(tree, popup_);
  // Mode is still 0 and nothing is selected, so this hides the four creating and adding commands
  // and disables change and delete. LoadValues sets the real state later.
  UpdateActions();
}

// Detaches the tree's handlers first. The tree is still alive here and may raise events while the
// base classes tear it down, and those would call into a panel that is already gone.
TVarListPanel::~TVarListPanel() {
  if (Tree()) {
    Tree()->OnChange = nullptr;
    Tree()->OnMouseUp = nullptr;
  }
}

namespace {

// The variable's name with its icon, its type's caption and icon, its description.
void ShowVarItem(TKxTreeItem& item, const TOMVarAddr& address) {
  // The binding made here is what SelectedAddr reads back later; without it the change and delete
  // commands would find no variable behind the item.
  ShowEntityOnControl(&item, &address, kShowIcon | kShowCaption | kShowBind);
  // Null when the model does not know the address; the type and description columns are then left
  // blank.
  TOMCustomVar* var = GetOMGlobal().GetVarByAddr(address);
  TKxItemValue& typeValue = item.GetItemValue(1);
  TKxItemValue& aboutValue = item.GetItemValue(2);
  TOMType* type = var ? var->GetVarType() : nullptr;
  if (type) {
    typeValue.Image(0).SetImage(GetEntityIcon(type));
    typeValue.Text().SetText(GetEntityCaption(type));
  } else {
    // Has to clear rather than skip, because ChangeVar calls this again for an item that already
    // has contents.
    typeValue.Image(0).Clear();
    typeValue.Text().SetText("");
  }
  aboutValue.Text().SetText(var ? var->GetAbout() : std::string());
}

}  // namespace

// Rebuilds the tree from List between BeginUpdate and EndUpdate. An error also passes through
// EndUpdate before it goes on, so the tree is not left in its updating state. Data-source mode
// wins when both bits are set: with Mode 3 the check for global variables is skipped and each
// non-empty entry appears.
void TVarListPanel::Fill() {
  TKxTree* tree = Tree();
  tree->BeginUpdate();
  try {
    // The selection is dropped before the items it refers to are removed.
    tree->ClearSelection();
    tree->Items().Clear();
    for (int32_t i = 0; List && i < List->GetCount(); ++i) {
      const TOMVarAddr* address = List->GetAddr(i);
      if (!address || address->IsEmpty()) continue;
      if (!(Mode & vmDataSource)) {
        // With neither mode bit set nothing is listed, so a panel whose Mode was left at 0 stays
        // empty.
        if (!(Mode & vmGlobal)) continue;
        // The cast also drops addresses the model cannot resolve. Data-source mode still lists
        // those, with blank type and description, so they can be selected and deleted.
        if (!dynamic_cast<TOMGlobalVar*>(GetOMGlobal().GetVarByAddr(*address))) continue;
      }
      auto* item = TKxTreeItem::CreateIn<TKxTreeItem>(tree);
      ShowVarItem(*item, *address);
    }
  } catch (...) {
    tree->EndUpdate();
    throw;
  }
  tree->EndUpdate();
}

void TVarListPanel::UpdateActions() {
  const bool global = Mode & vmGlobal, dataSource = Mode & vmDataSource;
  // Indexed by TVarAction. Mode 1 offers only creating a global variable, Mode 2 offers the local,
  // add and reference commands, and Mode 3 offers all four. Change and delete stay visible in
  // every mode and follow the selection below.
  const bool byMode[vaCount] = {global, dataSource, dataSource, dataSource, true, true};
  for (int i = vaCreateGlobal; i <= vaAddReference; ++i) {
    actions_[i]->SetVisible(byMode[i]);
    actions_[i]->SetEnabled(byMode[i]);
  }
  const bool selected = SelectedAddr() != nullptr;
  actions_[vaChange]->SetEnabled(selected);
  actions_[vaDelete]->SetEnabled(selected);
}

// Fill empties the selection, so the actions are updated after it; in the other order change and
// delete could keep the state of the former selection.
void TVarListPanel::LoadValues() {
  Fill();
  UpdateActions();
}

// The address belongs to the item's binding and is lost when the item is deleted or bound again,
// so callers copy VarID before doing either. A bound address of another kind counts as no
// selection.
const TOMVarAddr* TVarListPanel::SelectedAddr() const {
  TKxCustomTreeItem* item = Tree() ? Tree()->GetSelectedItem() : nullptr;
  return item ? dynamic_cast<const TOMVarAddr*>(GetControlEntityAddr(item)) : nullptr;
}

// The item is filled before it is selected, because selecting can trigger UpdateActions, which
// looks for the bound address. Fill's mode filter is not applied here; the commands visible in
// each mode add only variables which that mode lists.
void TVarListPanel::AppendItem(const TOMVarAddr& address) {
  auto* item = TKxTreeItem::CreateIn<TKxTreeItem>(Tree());
  ShowVarItem(*item, address);
  item->ExpandParents();
  Tree()->SelectItem(item);
  Tree()->FocusItem(item);
  UpdateActions();
}

void TVarListPanel::CreateVar(uint8_t kind) {
  if (!List) return;
  TOwnedDialog<TVarCreateDialog> call;
  call.dialog->Kind = kind;
  call.dialog->Globals = Globals;
  // CreatedVar is set only by the dialog's Apply, once the variable is registered with the model.
  // From here on only the list and the tree have to catch up.
  if (!call.dialog->Execute() || !call.dialog->CreatedVar()) return;
  const TOMVarAddr address(call.dialog->CreatedVar()->VarID);
  // The list takes over the address object it is given, so it gets one of its own.
  List->Add(std::make_unique<TOMVarAddr>(address.VarID));
  AppendItem(address);
  // Comes last, so that the published list already holds the new entry.
  List->Flush();
}

void TVarListPanel::AddExistingGlobal() {
  if (!List) return;
  std::unique_ptr<TOMVarAddr> chosen = SelectGlobalVar(actions_[vaAddGlobal], Globals);
  if (!chosen) return;
  // Copied before chosen is moved into the list; after the move the pointer is empty and could not
  // serve AppendItem.
  const TOMVarAddr address(chosen->VarID);
  List->Add(std::move(chosen));
  AppendItem(address);
}

void TVarListPanel::ChangeVar() {
  const TOMVarAddr* selected = SelectedAddr();
  if (!selected) return;
  TOwnedDialog<TVarPropsDialog> call;
  // The dialog owns its copy, independent of the tree item it was read from.
  call.dialog->SetVarAddr(std::make_unique<TOMVarAddr>(selected->VarID));
  call.dialog->List = List;
  call.dialog->Globals = Globals;
  if (!call.dialog->Execute()) return;
  // ShowVarItem binds the item anew, which can destroy the address that selected points to. The
  // dialog's own copy is passed for that reason, and the item is fetched again after the dialog
  // has closed.
  if (auto* item = dynamic_cast<TKxTreeItem*>(Tree()->GetSelectedItem())) ShowVarItem(*item, *call.dialog->VarAddr());
  if (List) List->Flush();
}

void TVarListPanel::DeleteVar() {
  TKxCustomTreeItem* item = Tree()->GetSelectedItem();
  const TOMVarAddr* selected = SelectedAddr();
  if (!item || !selected) return;
  // Copied first, since the address bound to the item disappears with the item, while the steps
  // below still need it.
  const TOMVarAddr address(selected->VarID);
  // The address leaves the list before the variable is deleted, so the list does not go on naming
  // something the model has dropped.
  if (List && List->Contains(address)) List->Remove(address);
  // With Mode 2 a local variable or a reference is deleted from the model and a global one is
  // kept; with Mode 1 or 3 a global one is deleted too. When the model has no such variable, only
  // the list entry and the tree item go.
  TOMCustomVar* var = GetOMGlobal().GetVarByAddr(address);
  // In data-source mode a global variable only leaves the source's list: it stays defined.
  if (var && ((Mode & vmGlobal) || !dynamic_cast<TOMGlobalVar*>(var)))
    InOutwardUpdate([&] { var->DeleteEntity(); });
  // Invalidates selected, which must not be used after this.
  delete item;
  UpdateActions();
  if (List) List->Flush();
}

// ---- TVarCreateDialog ----

TVarCreateDialog::TVarCreateDialog(platform::TComponent* owner) : TKxPropDialog(owner) {
  // Builds the rows of all three kinds at once, because Kind is set only after construction;
  // FirstShow hides those that do not apply.
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kVarCreateCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr("new");
  // The form builder adds controls to a shared current layout. It is put back at the end,
  // otherwise controls that the caller builds next would land in this dialog.
  TKxLayout* saved = CurrentLayout();
  NewLayout(ClientPanel(), lmColumn, 10, 6);
  name_ = AddEdit("Имя"_cp, ckLeft);
  type_ = AddCaptionedControl<TKxTypeHierarchyCombo>("Тип значения"_cp, ckLeft);
  // Sets the root of the offered types; it has to be in place before FirstShow refreshes the
  // combo.
  type_->Manager().SetRootAddr(std::make_unique<TOMTypeAddr>(kAtomicRootIDT));
  // The initial value is only read from the field: its button has no action of its own.
  init_ = AddDataEdit("view", "Инициализация"_cp, ckLeft, nullptr);
  global_ = AddDataEdit("view", "Глобальная переменная"_cp, ckLeft, [this](TObject*) { ChooseGlobalVar(); });
  saveValue_ = AddCheckBox(kSaveValueCaption, nullptr);
  initMode_ = AddComboBox("Режим инициализации"_cp, ckLeft, nullptr);
  FillInitModes(initMode_);
  about_ = AddVarMemo("Описание"_cp);
  SetCurrentLayout(saved);
  AdjustHeight();
  AssignActiveControl(name_);
}

TVarCreateDialog::~TVarCreateDialog() = default;

void TVarCreateDialog::FirstShow() {
  TKxPropDialog::FirstShow();
  // The local variable is the default: any Kind other than 1 or 2 keeps this caption and image.
  std::string_view caption = kVarCreateLocalCaption;
  std::string_view image = "localvar::::new";
  if (Kind == vkGlobal) {
    caption = kVarCreateGlobalCaption;
    image = "globalvar::::new";
  } else if (Kind == vkReference) {
    caption = kVarCreateRefCaption;
    image = "globalvar::::new";
  }
  if (TKxTextContainer* text = GetCaption()) text->SetText(caption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr(image);
  const bool reference = Kind == vkReference;
  SetRowVisible(initMode_, reference);
  SetRowVisible(global_, reference);
  // The check box carries its own caption, so it is hidden directly and not through SetRowVisible
  // like the captioned fields.
  saveValue_->SetVisible(Kind == vkGlobal);
  SetRowVisible(init_, !reference);
  SetRowVisible(about_, !reference);
  SetRowVisible(name_, !reference);
  SetRowVisible(type_, !reference);
  if (!reference) type_->Refresh();
  // Done after the rows are shown or hidden, so the height fits those that remain. The focus then
  // goes to a row visible for this kind: a reference has no name row.
  AdjustHeight();
  AssignActiveControl(reference ? static_cast<TKxCustomPanel*>(global_) : name_);
}

void TVarCreateDialog::ChooseGlobalVar() {
  std::unique_ptr<TOMVarAddr> chosen =
      SelectVarFrom(Globals ? Globals : SessionVarList(), global_, "");
  // kShowBind puts the address on the field, where Apply reads it back. A cancelled pick leaves
  // the former choice in place.
  if (chosen) ShowEntityOnControl(global_, chosen.get(), kShowIcon | kShowCaption | kShowBind);
}

void TVarCreateDialog::Apply() {
  TKxPropDialog::Apply();
  TOMGlobal& om = GetOMGlobal();
  TOMType* type = nullptr;
  if (Kind != vkReference) {
    // Checked before the update begins, so a missing type, or one the model cannot resolve, raises
    // the error with the model still unchanged.
    std::unique_ptr<TOMTypeAddr> chosen = TypeComboGetSelected(*type_);
    type = chosen ? om.GetTypeByAddr(*chosen) : nullptr;
    if (!type) RaiseKxError(kVarTypeRequired);
  }
  const TGUID guid = NewGUID();
  InOutwardUpdate([&] {
    std::unique_ptr<TOMCustomVar> var;
    if (Kind == vkReference) {
      auto ref = std::make_unique<TOMRefVar>();
      const auto* bound = dynamic_cast<const TOMVarAddr*>(GetControlEntityAddr(global_));
      // An empty field, or an address that does not lead to a global variable, gives a null
      // GlobalVar.
      ref->GlobalVar = bound ? dynamic_cast<TOMGlobalVar*>(om.GetVarByAddr(*bound)) : nullptr;
      ref->InitMode = static_cast<int32_t>(initMode_->GetSelectedData());
      var = std::move(ref);
    } else {
      // Held by the common base so that name, type, description and initial value are written once
      // for both classes. SaveValue exists only on the global class and is set before the move.
      std::unique_ptr<TOMStoredVar> stored;
      if (Kind == vkGlobal) {
        auto global = std::make_unique<TOMGlobalVar>();
        global->SaveValue = saveValue_->Checked();
        stored = std::move(global);
      } else {
        stored = std::make_unique<TOMLocalVar>();
      }
      stored->SetName(name_->Text().Text());
      stored->SetVarType(type);
      stored->SetAbout(about_->Text().Text());
      stored->InitValue = CopyOf(BoundValue(init_));
      var = std::move(stored);
    }
    // Set before AddVar, so the variable enters the model with its identifier in place.
    var->GUID = guid;
    // AddVar takes the variable over and var is empty afterwards, so the address is read from the
    // returned pointer.
    TOMCustomVar* added = om.AddVar(std::move(var));
    created_ = std::make_unique<TOMVarAddr>(added->GetAddr().VarID);
  });
}

// ---- TVarPropsDialog ----

TVarPropsDialog::TVarPropsDialog(platform::TComponent* owner) : TKxPropDialog(owner) {
  // Builds the rows for every class of variable; FirstShow picks the ones to show once the address
  // is known.
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kVarPropsCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr("globalvar::::view");
  TKxLayout* saved = CurrentLayout();
  NewLayout(ClientPanel(), lmColumn, 10, 6);
  name_ = AddEdit("Имя"_cp, ckLeft);
  type_ = AddDataEdit("", "Тип значения"_cp, ckLeft, nullptr);
  // The type is only displayed, and Apply does not write it. The bit is added with OR to keep the
  // options the edit already has.
  type_->SetOptions(type_->Options() | kpoReadOnly);
  init_ = AddDataEdit("view", "Инициализация"_cp, ckLeft, nullptr);
  global_ = AddDataEdit("view", "Глобальная переменная"_cp, ckLeft, [this](TObject*) { ChooseGlobalVar(); });
  saveValue_ = AddCheckBox(kSaveValueCaption, nullptr);
  initMode_ = AddComboBox("Режим инициализации"_cp, ckLeft, nullptr);
  FillInitModes(initMode_);
  about_ = AddVarMemo("Описание"_cp);
  value_ = AddVarMemo("Значение"_cp);
  SetCurrentLayout(saved);
  AdjustHeight();
  AssignActiveControl(name_);
}

TVarPropsDialog::~TVarPropsDialog() = default;

// Looked up on each call, so no pointer into the model is held between FirstShow and Apply while
// the dialog is open.
TOMCustomVar* TVarPropsDialog::Var() const {
  return varAddr_ ? GetOMGlobal().GetVarByAddr(*varAddr_) : nullptr;
}

void TVarPropsDialog::ChooseGlobalVar() {
  std::unique_ptr<TOMVarAddr> chosen =
      SelectVarFrom(Globals ? Globals : SessionVarList(), global_, "");
  if (chosen) ShowEntityOnControl(global_, chosen.get(), kShowIcon | kShowCaption | kShowBind);
}

void TVarPropsDialog::FirstShow() {
  TKxPropDialog::FirstShow();
  TOMCustomVar* var = Var();
  // A global variable matches both global and stored, as its class derives from the stored one; a
  // local variable matches stored but not global. Without a variable all three are null and the
  // fields are left empty.
  auto* ref = dynamic_cast<TOMRefVar*>(var);
  auto* global = dynamic_cast<TOMGlobalVar*>(var);
  auto* stored = dynamic_cast<TOMStoredVar*>(var);
  SetRowVisible(global_, ref != nullptr);
  SetRowVisible(initMode_, ref != nullptr);
  saveValue_->SetVisible(global != nullptr);
  SetRowVisible(init_, ref == nullptr);
  // Name and description are locked for a reference, and the reference branch of Apply leaves them
  // alone. The bit is cleared for other variables, with the remaining options kept.
  for (TKxCustomPanel* edit : {static_cast<TKxCustomPanel*>(name_), static_cast<TKxCustomPanel*>(about_)})
    edit->SetOptions(ref ? edit->Options() | kpoReadOnly : edit->Options() & ~kpoReadOnly);
  if (ref) {
    ShowValueOnEdit(global_, ref->GlobalVar ? &ref->GlobalVar->GetAddr() : nullptr);
    initMode_->SelectByData(ref->InitMode);
  }
  if (global) saveValue_->SetChecked(global->SaveValue);
  if (stored) ShowValueOnEdit(init_, stored->InitValue.get());
  name_->Text().SetText(var ? var->GetName() : std::string());
  TOMType* type = var ? var->GetVarType() : nullptr;
  ShowValueOnEdit(type_, type ? &type->GetAddr() : nullptr);
  about_->Text().SetText(var ? var->GetAbout() : std::string());
  // Reset before the read and set only after it has succeeded. If the read is skipped or raises,
  // the empty memo cannot overwrite the real value in Apply.
  valueShown_ = false;
  std::string valueText;
  // A variable without a type has no value: asking the list for one would leave it a value that can
  // never be made, and the list's next publish would fail on it.
  if (List && varAddr_ && List->Contains(*varAddr_) && type) {
    try {
      valueText = List->GetValue(*varAddr_).GetValue().GetText();
      valueShown_ = true;
    } catch (const EKxException&) {
      // A variable without a usable type has no value to show.
    }
  }
  value_->Text().SetText(valueText);
  AdjustHeight();
}

void TVarPropsDialog::Apply() {
  TKxPropDialog::Apply();
  // The variable may have left the model since the dialog was shown; then there is nothing to
  // write.
  TOMCustomVar* var = Var();
  if (!var) return;
  InOutwardUpdate([&] {
    if (auto* stored = dynamic_cast<TOMStoredVar*>(var)) {
      stored->InitValue = CopyOf(BoundValue(init_));
      if (auto* global = dynamic_cast<TOMGlobalVar*>(var)) global->SaveValue = saveValue_->Checked();
      stored->SetName(name_->Text().Text());
      stored->SetAbout(about_->Text().Text());
    } else if (auto* ref = dynamic_cast<TOMRefVar*>(var)) {
      ref->InitMode = static_cast<int32_t>(initMode_->GetSelectedData());
    }
    // The entry may have left the list since FirstShow, so it is looked for again. varAddr_ is not
    // null here, because Var() found the variable through it.
    if (valueShown_ && List && List->Contains(*varAddr_)) {
      List->GetValue(*varAddr_).GetValue().SetText(value_->Text().Text());
      // The text is changed directly on the value, so the list is told which entry is affected;
      // ChangeVar publishes it after the dialog closes.
      List->MarkChanged(List->IndexOf(*varAddr_));
    }
  });
}

}  // namespace kx
