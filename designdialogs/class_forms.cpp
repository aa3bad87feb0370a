/*
 * Lists the forms of one class in a tree grouped by form type, and lets the user create, rename,
 * delete, edit, export, import, override and mark them as defaults. The panel owns the class
 * address and lends the tree manager a raw pointer to it; the manager turns the model's forms into
 * tree items. Each command resolves the selected item's address against the global object model
 * anew, acts, and rebuilds or refreshes the tree, after which the actions are matched to the
 * selection. The dialogs take a class or a form address before Execute and do their work in Apply.
 */
#include "designdialogs/class_forms.h"

#include <algorithm>
#include <filesystem>

#include "controls/combo_box.h"
#include "controls/data_edit.h"
#include "controls/file_open_dialog.h"
#include "controls/form_builder.h"
#include "controls/kx_edit.h"
#include "controls/kx_menu.h"
#include "controls/kx_tree.h"
#include "controls/message_box.h"
#include "controls/notices.h"
#include "foundation/cells.h"
#include "foundation/config.h"
#include "foundation/errors.h"
#include "foundation/file_services.h"
#include "foundation/sys_log.h"
#include "foundation/utilities.h"
#include "objmodel/om_entities.h"
#include "objmodel/om_forms.h"
#include "scenario/client_application.h"
#include "scenario/client_session.h"
#include "scenario/entity_addresses.h"
#include "scenario/form_files.h"
#include "scenario/main_form.h"
#include "scenario/sc_common.h"
#include "scenario/transport.h"  // completes the application's connection type

namespace kx {
namespace {

constexpr std::string_view kClassFormsChannel = "DD_ClassForms";
// The stored names of the two combo positions; SaveState and LoadState must use the same ones, or
// a remembered choice is not found again.
constexpr std::string_view kTypeKey = "Type";
constexpr std::string_view kKindKey = "Kind";

// One row for each form type code, with the code as the index. The tree takes Caption and Image
// for its groups, and the create action takes CreateCaption. The three lookup functions below
// compare with 6, the last index, so a new row needs that bound raised as well.
struct TFormGroup {
  std::string_view Caption, Image, CreateCaption;
};

// By form type code 0..6.
const TFormGroup kGroups[] = {
    {"", "", "Создать форму"_cp},
    {"Формы данных"_cp, "edit", "Создать дизайнерскую форму"_cp},
    {"Отчетные"_cp, "printer", "Создать отчетную форму"_cp},
    {"Рабочие столы"_cp, "desktop", "Создать рабочий стол"_cp},
    {"Конструкторские рабочие столы"_cp, "desktop:classes", "Создать форму"_cp},
    {"Конструкторские"_cp, "classes", "Создать конструкторскую форму"_cp},
    {"", "", "Создать папку"_cp},
};

// Caption, Hint and Image describe the action that sets a default; Mark is the small image shown
// in the form's row of the tree. The row index is the purpose, the same number that DefaultOf, the
// tree columns (purpose + 1) and the Forms array of the type declaration use, so the order must
// stay the same in all of them.
struct TDefaultSpec {
  std::string_view Caption, Hint, Image, Mark;
};

// By purpose: create, modify, list, select.
const TDefaultSpec kDefaults[] = {
    {"Создание объекта"_cp, "Форма по умолчанию для создания объекта"_cp, "form:new", "new"},
    {"Модификация объекта"_cp, "Форма по умолчанию для модификации объекта"_cp, "form:edit", "edit"},
    {"Список объектов"_cp, "Форма по умолчанию для показа списка объектов"_cp, "form:scroll", "scroll"},
    {"Выбор объекта"_cp, "Форма по умолчанию для выбора объекта из списка"_cp, "form:view", "view"},
};

// None for no item and for a group item, since a group carries no form address. Callers use this
// to tell groups from forms.
const TOMFormAddr* FormAddrOf(TKxCustomTreeItem* item) {
  return item ? dynamic_cast<const TOMFormAddr*>(GetControlEntityAddr(item)) : nullptr;
}

TOMForm* DefaultOf(TOMType& type, int purpose) {
  switch (purpose) {
    case 0: return type.DefaultCreateForm();
    case 1: return type.DefaultEditForm();
    case 2: return type.DefaultListForm();
    default: return type.DefaultChoiceForm();
  }
}

// The client session when one runs; none otherwise.
TClientSession* CurrentClientSession() {
  TClientApplication* app = ClientApplication();
  return app ? dynamic_cast<TClientSession*>(app->GetClientSession()) : nullptr;
}

// The parent a dialog opened from the control gets: the form that holds it, else the desktop.
platform::TWinControl* DialogParentOf(platform::TControl* control) {
  // Climbs from the control itself to the nearest enclosing form. The dialog becomes a sibling of
  // that form when it has a parent, and a child of it otherwise. The result may be none when there
  // is neither a form nor an application.
  for (platform::TControl* c = control; c; c = c->Parent())
    if (auto* form = dynamic_cast<TKxCustomForm*>(c)) return form->Parent() ? form->Parent() : form;
  TClientApplication* app = ClientApplication();
  return app ? app->GetDesktop() : nullptr;
}

// Column 0 holds the form's name, so callers pass 1 to 4 for the default marks.
TKxImageContainer& ColumnImage(TKxTreeItem& item, int32_t column) { return item.GetItemValue(column).Image(0); }

}  // namespace

std::string_view FormGroupCaption(uint8_t formType) { return formType <= 6 ? kGroups[formType].Caption : ""; }
std::string_view FormGroupImage(uint8_t formType) { return formType <= 6 ? kGroups[formType].Image : ""; }
// A code above 6 falls back to the general caption of row 0, while the two functions above return
// empty text. For example, 3 gives "Создать рабочий стол" and 9 gives "Создать форму".
std::string_view CreateFormCaption(uint8_t formType) {
  return formType <= 6 ? kGroups[formType].CreateCaption : kGroups[0].CreateCaption;
}

std::string FormExportFileName(std::string_view caption) {
  std::string name(caption);
  // Replaces the characters Windows forbids in file names, path separators included, so a caption
  // cannot turn into a folder path. For example, "A/B: C" becomes "A_B_ C.kxf".
  for (char& c : name)
    if (std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos) c = '_';
  return Format("%s.kxf", {name});
}

// ---- TOMFormTreeManager ----

TOMFormTreeManager::TOMFormTreeManager(platform::TComponent* owner) : TCustomTreeManager(owner) {}

// Brings the tree in line with the class without clearing it: known forms keep their items and are
// redrawn, new ones are added under the group of their type, and items of deleted forms are
// removed at the end. The item argument is not used; the whole tree is filled each time.
void TOMFormTreeManager::Fill(TKxCustomTreeItem*) {
  TKxCustomTree* tree = Tree();
  if (!tree) RaiseKxError(kNoTreeGiven);
  TOMGlobal& om = GetOMGlobal();
  // A class address that is absent, invalid or no longer resolves empties the tree instead of
  // raising an error.
  TOMType* type = ClassAddr && ClassAddr->IsValid() ? om.GetTypeByAddr(*ClassAddr) : nullptr;
  if (!type) {
    tree->Items().Clear();
    return;
  }
  TOMForm* form = nullptr;
  // NextForm starts from none and moves the form variable on with each call, so the body must not
  // change it.
  while (type->NextForm(form)) {
    const TOMFormAddr& address = form->GetAddr();
    const TFormDecl* decl = form->GetFormDecl();
    // A form without a declaration goes to group 0, which has neither caption nor image.
    const uint8_t formType = decl ? static_cast<uint8_t>(decl->Type) : 0;
    auto* item = dynamic_cast<TKxTreeItem*>(FindEntityTreeItem(*tree, &address));
    if (!item) {
      TKxCustomTreeItem* group = nullptr;
      for (int32_t i = 0; i < tree->Items().Count() && !group; ++i) {
        TKxCustomTreeItem* top = tree->Items().GetItem(i);
        // The type code is stored in the Data pointer itself, not behind it, so Data of a group
        // must never be dereferenced. The address test comes first to keep an item that shows a
        // form from being taken for a group.
        if (!FormAddrOf(top) && reinterpret_cast<intptr_t>(top->Data) == formType) group = top;
      }
      if (!group) {
        group = TKxTreeItem::CreateWithText(tree, FormGroupImage(formType), FormGroupCaption(formType));
        group->Data = reinterpret_cast<TObject*>(static_cast<intptr_t>(formType));
      }
      item = TKxTreeItem::CreateIn<TKxTreeItem>(group);
    }
    // The caption is written first because the suffix below is appended to the text it leaves. An
    // overridden form is tested before an inherited one, so an item gets one suffix at most.
    ShowEntityOnControl(item, form, kShowIcon | kShowCaption | kShowBind);
    if (form->IsOverridden())
      item->SetText(item->Text() + std::string(kOverriddenSuffix));
    else if (form->IsInherited())
      item->SetText(item->Text() + std::string(kInheritedSuffix));
    // A form can hold several marks at once. The empty address clears a mark left from an earlier
    // fill when the default has moved to another form. For example, the default list form has
    // purpose 2 and shows "scroll" in column 3.
    for (int purpose = 0; purpose < 4; ++purpose)
      ColumnImage(*item, purpose + 1).SetImageAddr(DefaultOf(*type, purpose) == form ? kDefaults[purpose].Mark : "");
  }
  // Items of forms that are gone, and groups left empty by them.
  for (int32_t g = tree->Items().Count() - 1; g >= 0; --g) {
    TKxCustomTreeItem* group = tree->Items().GetItem(g);
    // Both loops run backwards because deleting an item shifts the ones after it. The children go
    // first, so that the count tested below already shows whether the group has become empty.
    for (int32_t i = group->GetCount() - 1; i >= 0; --i) {
      const TOMFormAddr* address = FormAddrOf(group->GetChild(i));
      TOMForm* live = address ? om.GetFormByAddr(*address) : nullptr;
      if (address && (!live || live->IsDeleted())) delete group->GetChild(i);
    }
    if (group->GetCount() == 0) delete group;
  }
}

// Returns a copy, so the address stays usable after the tree is cleared and its items are gone.
// None when nothing or a group is selected.
std::unique_ptr<TOMFormAddr> TOMFormTreeManager::GetSelectedFormAddr() const {
  const TOMFormAddr* address = Tree() ? FormAddrOf(Tree()->GetSelectedItem()) : nullptr;
  return address ? std::make_unique<TOMFormAddr>(*address) : nullptr;
}

// Works for a group and for a form in it, because it climbs to the top item, whose Data holds the
// type code. The result 0 means either no selection or the group of code 0; callers treat both as
// no particular type.
uint8_t TOMFormTreeManager::GetSelectedGroupType() const {
  TKxCustomTreeItem* item = Tree() ? Tree()->GetSelectedItem() : nullptr;
  if (!item) return 0;
  while (item->GetParentItem()) item = item->GetParentItem();
  return static_cast<uint8_t>(reinterpret_cast<intptr_t>(item->Data));
}

// ---- TFormCreateDialog ----

TFormCreateDialog::TFormCreateDialog(platform::TComponent* owner) : TKxPropDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kFormCreateCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr("form::::new");
  KeepState = true;
  // The new layout takes the fields added next; the former one is put back afterwards so that
  // later additions do not land in this column.
  TKxLayout* saved = CurrentLayout();
  NewLayout(ClientPanel(), lmColumn, 10, 6);
  name_ = AddEdit("Название"_cp, ckAbove);
  type_ = AddComboBox("Тип"_cp, ckAbove, nullptr);
  // The last argument is the code that Apply reads back through GetSelectedData, whereas the
  // stored state keeps the item's position. Reordering the items therefore changes what an already
  // stored position selects.
  type_->AddItem("Форма данных"_cp, "edit", ftClass);
  type_->AddItem("Конструкторская"_cp, "classes", ftConstruct);
  type_->AddItem("Отчетная"_cp, "printer", ftReport);
  type_->AddItem("Рабочий стол"_cp, "desktop", ftDesktop);
  type_->AddItem("Конструкторский рабочий стол"_cp, "desktop", ftConstructDesktop);
  kind_ = AddComboBox("Вид формы"_cp, ckAbove, nullptr);
  kind_->AddItem("Объектная"_cp, "form:object", fkObject);
  kind_->AddItem("Списковая"_cp, "form:scroll", fkList);
  type_->SelectFirst();
  kind_->SelectFirst();
  SetCurrentLayout(saved);
  AdjustHeight();
  AssignActiveControl(name_);
}

TFormCreateDialog::~TFormCreateDialog() = default;

void TFormCreateDialog::SaveState(TConfigStore& store) {
  TKxPropDialog::SaveState(store);
  store.WriteValue(kTypeKey, MakeIntCell(type_->GetItemIndex()));
  store.WriteValue(kKindKey, MakeIntCell(kind_->GetItemIndex()));
}

void TFormCreateDialog::LoadState(TConfigStore& store) {
  TKxPropDialog::LoadState(store);
  for (auto [key, combo] : {std::pair{kTypeKey, type_}, std::pair{kKindKey, kind_}}) {
    int32_t index = 0;
    // Each combo is read on its own, so a damaged value for one does not lose the other. An error
    // leaves index at 0.
    try {
      index = ReadIntCell(store.ReadValue(key));
    } catch (const EKxException& e) {
      TSysLog::WriteTo(kClassFormsChannel, e.what());  // a damaged value: the first item
    }
    // A stored position may not fit the present list, for example -1 for no selection or 5 in a
    // list of five items; both select the first item.
    combo->SetItemIndex(index >= 0 && index < combo->GetCount() ? index : 0);
  }
}

void TFormCreateDialog::FirstShow() {
  TKxPropDialog::FirstShow();
  // A preset of 0 means none and leaves the selection as it is. The presets are applied after the
  // base class's FirstShow, so that they replace whatever is selected by then.
  if (PresetType != 0) type_->SelectByData(PresetType);
  if (PresetKind != 0) kind_->SelectByData(PresetKind);
  // Hiding the button alone would not be enough to fix the choice, so the list is disabled too.
  type_->RightButton().SetVisible(TypeChangeable);
  type_->SetListEnabled(TypeChangeable);
  kind_->RightButton().SetVisible(KindChangeable);
  kind_->SetListEnabled(KindChangeable);
}

void TFormCreateDialog::Apply() {
  TKxPropDialog::Apply();
  // Drops the result of an earlier Apply first, so that an error below cannot leave the address of
  // a previous form behind as if it were new.
  created_.reset();
  if (!FormClassType) RaiseKxError(kBadEntity);
  created_ = CreateClassForm(*FormClassType, name_->Text().Text(), static_cast<TFormType>(type_->GetSelectedData()),
                             static_cast<TFormKind>(kind_->GetSelectedData()));
}

// ---- TOMFormPropsDialog ----

TOMFormPropsDialog::TOMFormPropsDialog(platform::TComponent* owner) : TKxPropDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kFormPropsCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr("form::::view");
  TKxLayout* saved = CurrentLayout();
  NewLayout(ClientPanel(), lmColumn, 10, 6);
  name_ = AddEdit("Имя"_cp, ckAbove);
  uid_ = AddEdit("UID", ckAbove);
  // Adds the read-only bit and keeps the edit's other options; the UID is there only to be seen
  // and copied.
  uid_->SetOptions(uid_->Options() | kpoReadOnly);
  SetCurrentLayout(saved);
  AdjustHeight();
  AssignActiveControl(name_);
}

TOMFormPropsDialog::~TOMFormPropsDialog() = default;

void TOMFormPropsDialog::SetFormAddr(std::unique_ptr<TOMFormAddr> address) { form_ = std::move(address); }

void TOMFormPropsDialog::FirstShow() {
  TKxPropDialog::FirstShow();
  // An address that no longer names a form shows two empty fields here; Apply refuses it with an
  // error.
  TOMForm* form = form_ ? GetOMGlobal().GetFormByAddr(*form_) : nullptr;
  const TFormDecl* decl = form ? form->GetFormDecl() : nullptr;
  name_->Text().SetText(decl ? decl->Name : std::string());
  uid_->Text().SetText(decl ? GUIDToHex(decl->FormGUID) : std::string());
}

void TOMFormPropsDialog::ModalResultChanging(int32_t& newResult) {
  // A declined override ends the apply without a message, and the dialog stays open.
  if (newResult == mrOk || newResult == mrApply) {
    TOMForm* form = form_ ? GetOMGlobal().GetFormByAddr(*form_) : nullptr;
    // The question is asked only for an inherited form. Answering No sets mrNone and returns
    // before the base class sees the result. Apply itself asks nothing, so code that calls it
    // directly overrides an inherited form without a question.
    if (form && form->IsInherited() && !ShowQuestion(kApplyChangesCaption, kOverrideQuestion, this)) {
      newResult = mrNone;
      return;
    }
  }
  TKxPropDialog::ModalResultChanging(newResult);
}

void TOMFormPropsDialog::Apply() {
  TOMForm* form = form_ ? GetOMGlobal().GetFormByAddr(*form_) : nullptr;
  if (!form) RaiseKxError(kBadEntity);
  const bool inherited = form->IsInherited();
  TKxPropDialog::Apply();
  // The override comes before the modifier is created, so the modifier starts from the form in its
  // overridden state and the new name is saved there.
  if (inherited) form->SetOverridden(true);
  std::unique_ptr<TFormModifier> modifier = TFormModifier::CreateForForm(*form_);
  modifier->Decl.Name = name_->Text().Text();
  modifier->SaveForm();
}

// ---- TFormExportDialog ----

TFormExportDialog::TFormExportDialog(platform::TComponent* owner) : TKxPropDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kFormExportCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr("form::::arrows\\place");
  KeepState = true;
  TKxLayout* saved = CurrentLayout();
  NewLayout(ClientPanel(), lmColumn, 10, 6);
  form_ = AddEdit("Форма"_cp, ckAbove);
  form_->SetOptions(form_->Options() | kpoReadOnly);
  file_ = AddDataEdit("view", "Имя файла формы"_cp, ckAbove, [this](TObject*) { ChooseFile(); });
  SetCurrentLayout(saved);
  AdjustHeight();
  AssignActiveControl(file_);
}

TFormExportDialog::~TFormExportDialog() = default;

void TFormExportDialog::SetFormAddr(std::unique_ptr<TOMFormAddr> address) { formAddr_ = std::move(address); }

void TFormExportDialog::FirstShow() {
  TKxPropDialog::FirstShow();
  // The file name is proposed from the form's caption and has no folder; Apply completes it from
  // the start directory.
  const std::string caption = formAddr_ ? GetEntityCaption(formAddr_.get()) : std::string();
  form_->Text().SetText(caption);
  file_->Text().SetText(FormExportFileName(caption));
}

void TFormExportDialog::ChooseFile() {
  TFileDialogOptions options;
  options.Title = std::string("Укажите файл или папку для экспорта формы"_cp);
  options.Filter = std::string(kFormFileFilter);
  // The path goes in as the dialog's starting value and comes back as the choice; a cancelled
  // dialog leaves the field unchanged.
  std::string path = file_->Text().Text();
  if (ExecuteFileDialog(options, path)) file_->Text().SetText(path);
}

void TFormExportDialog::Apply() {
  TKxPropDialog::Apply();
  if (!formAddr_) RaiseKxError(kBadEntity);
  std::string name = file_->Text().Text();
  // Adds the extension only when the name has none: "Order" becomes "Order.kxf", while "Order.v2"
  // counts as having one and stays as typed. The notice below shows the full expanded name, so the
  // user learns where the file went.
  if (std::filesystem::path(name).extension().empty()) name += ".kxf";
  name = ExpandFromStartDir(name);
  kx::ExportForm(*formAddr_, name);
  ShowInfoNotice(name, kFormExportedCaption);
}

// ---- TOMFormListPanel ----

TOMFormListPanel::TOMFormListPanel(platform::TComponent* owner)
    : TKxListPropPanel(owner), manager_(new TOMFormTreeManager(this)) {
  Caption = std::string(kFormListCaption);
  ImageAddr = std::string(kFormListImage);
  struct TSpec {
    std::string_view Caption, Hint, Image;
    platform::TNotifyEvent Handler;
  };
  // The rows are indexed by the action constants, so their order must follow the enumeration. A
  // missing row would still compile and leave the last action with no caption and no handler.
  const TSpec specs[faCount] = {
      {"Создать новую форму"_cp, "", "add", [this](TObject*) { CreateFormAction(); }},
      {"Удалить форму"_cp, "", "delete", [this](TObject*) { DeleteForm(); }},
      {"Свойства формы"_cp, "", "view", [this](TObject*) { ShowProps(); }},
      {"Редакция формы"_cp, "", "edit", [this](TObject*) { EditForm(); }},
      {"Экспорт формы"_cp, "", "form::::arrows\\place", [this](TObject*) { ExportForm(); }},
      {"Импорт формы"_cp, "", "form::::arrows\\reference", [this](TObject*) { ImportForm(); }},
      {kDefaults[0].Caption, kDefaults[0].Hint, kDefaults[0].Image, [this](TObject*) { SetDefault(0); }},
      {kDefaults[1].Caption, kDefaults[1].Hint, kDefaults[1].Image, [this](TObject*) { SetDefault(1); }},
      {kDefaults[2].Caption, kDefaults[2].Hint, kDefaults[2].Image, [this](TObject*) { SetDefault(2); }},
      {kDefaults[3].Caption, kDefaults[3].Hint, kDefaults[3].Image, [this](TObject*) { SetDefault(3); }},
      {"Переопределить форму"_cp, "", "form:update", [this](TObject*) { SetOverridden(true); }},
      {"Отменить переопределение формы"_cp, "", "form:arrows\\reference", [this](TObject*) { SetOverridden(false); }},
  };
  for (int i = 0; i < faCount; ++i)
    actions_[i] = TKxAction::CreateInCategory(this, kFormListCaption, specs[i].Caption,
                                              specs[i].Hint.empty() ? specs[i].Caption : specs[i].Hint,
                                              specs[i].Image, specs[i].Handler);
  TKxToolBar* bar = ToolBar();
  for (int i : {faCreate, faProps, faEdit}) bar->AddActionButton(actions_[i]);
  bar->AddSpacer();
  for (int i : {faDefaultCreate, faDefaultModify, faDefaultList, faDefaultSelect}) bar->AddActionButton(actions_[i]);
  bar->AddSpacer();
  bar->AddActionButton(actions_[faDelete]);

  popup_ = new TKxPopupMenu(this);
  for (int i : {faCreate, faProps, faEdit, faOverride, faCancelOverride}) TKxMenuItem::CreateForAction(popup_, actions_[i]);
  TKxMenuItem::CreateSeparator(popup_);
  TKxMenuItem* defaults = TKxMenuItem::CreateWithImageName(popup_, nullptr, "Формы по умолчанию"_cp, "forms");
  for (int i : {faDefaultCreate, faDefaultModify, faDefaultList, faDefaultSelect})
    TKxMenuItem::CreateForAction(defaults, actions_[i]);
  TKxMenuItem::CreateSeparator(popup_);
  TKxMenuItem::CreateForAction(popup_, actions_[faExport]);
  TKxMenuItem::CreateForAction(popup_, actions_[faImport]);
  TKxMenuItem::CreateSeparator(popup_);
  TKxMenuItem::CreateForAction(popup_, actions_[faDelete]);

  TKxTree* tree = Tree();
  // One column for the name and four narrow ones for the default marks, in the order of kDefaults.
  tree->SetColumnCount(5);
  tree->GetColumn(0)->SetWidth(260);
  for (int32_t i = 1; i < 5; ++i) tree->GetColumn(i)->SetWidth(24);
  tree->SetHeaderVisible(false);
  tree->DblClickAction = actions_[faEdit];
  tree->OnChange = [this](TObject*) { UpdateActions(); };
  PopupOnRightClick(tree, popup_);
  manager_->SetTree(tree);
  UpdateActions();
}

// The handlers refer to this panel, and the tree outlives this destructor's body. They are cleared
// so that a change raised while the tree is being torn down does not call into a partly destroyed
// panel.
TOMFormListPanel::~TOMFormListPanel() {
  if (Tree()) {
    Tree()->OnChange = nullptr;
    Tree()->OnMouseUp = nullptr;
  }
}

void TOMFormListPanel::SetClassAddr(std::unique_ptr<TOMTypeAddr> address) {
  // Two owning pointers are equal here only when both are empty. Any other address, even one
  // naming the same class, is taken over. The manager's raw pointer must be renewed at once, since
  // the old address has just been freed. The tree is not refilled here; that is left to LoadValues
  // or RefreshList.
  if (address.get() == classAddr_.get()) return;
  classAddr_ = std::move(address);
  manager_->ClassAddr = classAddr_.get();
}

void TOMFormListPanel::LoadValues() {
  RefreshList();
  UpdateActions();
}

void TOMFormListPanel::RefreshList() {
  TKxTree* tree = Tree();
  // Starts from an empty tree, so the selection is lost and the actions are updated for no
  // selected form. SetDefault refreshes without this step.
  tree->Items().Clear();
  manager_->ClassAddr = classAddr_.get();
  manager_->Refresh(nullptr);
  tree->ExpandAll();
  UpdateActions();
}

TOMForm* TOMFormListPanel::SelectedForm() const {
  std::unique_ptr<TOMFormAddr> address = manager_->GetSelectedFormAddr();
  return address ? GetOMGlobal().GetFormByAddr(*address) : nullptr;
}

// Sets visibility and captions from the class and the selected form. It must cope with no class
// and no selection, because the constructor calls it before either exists.
void TOMFormListPanel::UpdateActions() {
  TKxLayout* layout = ToolBar()->Layout();
  if (layout) layout->BeginUpdate();
  const bool classValid = classAddr_ && classAddr_->IsValid();
  TOMForm* form = SelectedForm();
  const TFormDecl* decl = form ? form->GetFormDecl() : nullptr;
  actions_[faCreate]->SetVisible(classValid);
  // The caption follows the group the selection lies in: group 2 or a form in it gives "Создать
  // отчетную форму", no selection gives "Создать форму".
  actions_[faCreate]->SetCaption(CreateFormCaption(manager_->GetSelectedGroupType()));
  for (int i : {faDelete, faProps, faEdit, faExport}) actions_[i]->SetVisible(form != nullptr);
  actions_[faImport]->SetCaption(form ? "Импорт ресурса в указанную форму"_cp : "Импорт формы"_cp);
  // Only data forms can be defaults: an object form for creating and modifying, a list form for
  // listing and selecting. SetDefault does not check this again and relies on the other actions
  // being hidden.
  const bool dataForm = decl && decl->Type == ftClass;
  actions_[faDefaultCreate]->SetVisible(dataForm && decl->Kind == fkObject);
  actions_[faDefaultModify]->SetVisible(dataForm && decl->Kind == fkObject);
  actions_[faDefaultList]->SetVisible(dataForm && decl->Kind == fkList);
  actions_[faDefaultSelect]->SetVisible(dataForm && decl->Kind == fkList);
  actions_[faOverride]->SetVisible(form && form->IsInherited());
  actions_[faCancelOverride]->SetVisible(form && form->IsOverridden());
  if (layout) layout->EndUpdate();
}

void TOMFormListPanel::CreateFormAction() {
  TOMType* type = classAddr_ ? GetOMGlobal().GetTypeByAddr(*classAddr_) : nullptr;
  if (!type) return;
  auto* dialog = new TFormCreateDialog(nullptr);
  // The dialog has no owner, so this guard frees it on every way out, including an exception from
  // Execute.
  struct TFree {
    TFormCreateDialog* d;
    ~TFree() { d->Free(); }
  } freeDialog{dialog};
  dialog->SetParent(DialogParentOf(this));
  dialog->SetPlacementAnchor(actions_[faCreate]);
  dialog->FormClassType = type;
  // With nothing selected this is 0, and the dialog keeps its own choice of type.
  dialog->PresetType = manager_->GetSelectedGroupType();
  if (dialog->Execute()) RefreshList();
}

void TOMFormListPanel::DeleteForm() {
  TOMForm* form = SelectedForm();
  if (!form) return;
  // The form pointer must not be used after this call; the rebuilt tree resolves the forms afresh.
  form->DeleteEntity();
  RefreshList();
}

void TOMFormListPanel::ShowProps() {
  std::unique_ptr<TOMFormAddr> address = manager_->GetSelectedFormAddr();
  if (!address) return;
  auto* dialog = new TOMFormPropsDialog(nullptr);
  struct TFree {
    TOMFormPropsDialog* d;
    ~TFree() { d->Free(); }
  } freeDialog{dialog};
  dialog->SetParent(DialogParentOf(this));
  dialog->SetPlacementAnchor(actions_[faProps]);
  dialog->SetFormAddr(std::move(address));
  if (dialog->Execute()) RefreshList();
}

void TOMFormListPanel::EditForm() {
  std::unique_ptr<TOMFormAddr> address = manager_->GetSelectedFormAddr();
  if (!address) return;
  TClientSession* session = CurrentClientSession();
  if (!session) return;
  // Editing is refused with an error in run mode, whereas a missing selection or client session
  // just ends the command quietly.
  if (session->RunMode()) RaiseKxError(kEditFormInRunMode);
  TFormLoadParams params;
  params.SetValue(std::move(address));
  params.InvokingAction = actions_[faEdit];
  session->LoadForm(params);
}

void TOMFormListPanel::ExportForm() {
  std::unique_ptr<TOMFormAddr> address = manager_->GetSelectedFormAddr();
  if (!address) return;
  auto* dialog = new TFormExportDialog(nullptr);
  struct TFree {
    TFormExportDialog* d;
    ~TFree() { d->Free(); }
  } freeDialog{dialog};
  dialog->SetParent(DialogParentOf(this));
  dialog->SetPlacementAnchor(actions_[faExport]);
  dialog->SetFormAddr(std::move(address));
  dialog->Execute();
}

void TOMFormListPanel::ImportForm() {
  if (!classAddr_) return;
  // The selection decides what the import does: with a form selected the file's resource goes into
  // that form, otherwise the form is imported into the class.
  std::unique_ptr<TOMFormAddr> target = manager_->GetSelectedFormAddr();
  TFileDialogOptions options;
  options.Title = std::string(target ? "Укажите файл формы для импорта ресурса"_cp : "Укажите файл формы для импорта"_cp);
  options.Filter = std::string(kFormFileFilter);
  options.FileMustExist = true;
  std::string path;
  if (!ExecuteFileDialog(options, path)) return;
  try {
    // The qualifier is needed because the panel's own ImportForm, which takes no arguments, hides
    // the function of the namespace. Errors other than EAbort pass on to the caller.
    kx::ImportForm(*classAddr_, path, target.get());
  } catch (const EAbort&) {
    return;  // the user declined to replace a form of another type or kind
  }
  RefreshList();
}

void TOMFormListPanel::SetDefault(int purpose) {
  TOMForm* form = SelectedForm();
  if (!form || !classAddr_) return;
  std::unique_ptr<TTypeModifier> modifier = TTypeModifier::CreateForType(*classAddr_);
  // Writes the form's GUID into the slot of the purpose in the class's declaration, replacing the
  // former default. The list of forms stays the same, so the tree is refreshed in place and only
  // the marks move.
  modifier->Decl.Forms[purpose] = form->FormGUID;
  modifier->SaveTypeDecl();
  manager_->Refresh(nullptr);
  UpdateActions();
}

void TOMFormListPanel::SetOverridden(bool on) {
  TOMForm* form = SelectedForm();
  if (!form) return;
  form->SetOverridden(on);
  // The form may have been replaced or changed by the switch, so the whole list is rebuilt and the
  // old pointer is dropped.
  RefreshList();
}

}  // namespace kx
