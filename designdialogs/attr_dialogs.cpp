/*
 * Lets a user list, create, inspect, change, merge, raise and delete the attributes of one class
 * of the object model. The list panel holds a class address and rebuilds its rows from the live
 * model; its actions open the creation dialog, the property dialog or the relation panels, and it
 * refills after most changes. Dialogs work with addresses (IDT for the class, IDA for the
 * attribute) and look the entity up again when needed, so a missing class or attribute shows up as
 * null. Changes to the model go through the constructor or the entity inside InOutwardUpdate, with
 * input checks placed before the change they guard. Both attribute dialogs must be given their
 * address before they are shown, because FirstShow fills the controls from it.
 */
#include "designdialogs/attr_dialogs.h"

#include <array>
#include <cstdio>

#include "construction/meta_constructor.h"
#include "construction/source_scaners.h"
#include "construction/virtual_attr.h"
#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/data_edit.h"
#include "controls/form_builder.h"
#include "controls/group_box.h"
#include "controls/image_panel.h"
#include "controls/kx_edit.h"
#include "controls/kx_menu.h"
#include "controls/kx_tool_bar.h"
#include "controls/kx_tree.h"
#include "controls/message_box.h"
#include "controls/tab_control.h"
#include "controls/template_field.h"
#include "designdialogs/action_bar.h"
#include "designdialogs/dialog_helpers.h"
#include "designdialogs/embedding_panel.h"
#include "designdialogs/om_pickers.h"
#include "designdialogs/relation_dialogs.h"
#include "designdialogs/sorting_panels.h"
#include "designdialogs/type_combos.h"
#include "foundation/cells.h"
#include "foundation/config.h"
#include "foundation/conversion.h"
#include "foundation/errors.h"
#include "foundation/sys_log.h"
#include "objmodel/attrs.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_entities.h"
#include "objmodel/types.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "scenario/client_application.h"
#include "scenario/main_form.h"
#include "scenario/transport.h"  // completes the application's connection type
#include "scenario/entity_addresses.h"
#include "values/physics.h"

namespace kx {
namespace {

using design_dialogs::Constructor;
using design_dialogs::TypeOf;
using design_dialogs::SetRowVisible;
using design_dialogs::ItemAddr;
using design_dialogs::SetCaptionColumnWidth;

// The desktop of the client program, else the main form.
platform::TWinControl* DesktopParent() {
  // Null is possible here: with no client desktop and no platform application there is nothing to
  // parent a dialog to.
  TClientApplication* app = ClientApplication();
  if (app && app->GetDesktop()) return app->GetDesktop();
  return platform::Application ? platform::Application->MainForm() : nullptr;
}

// The parent a dialog opened from the control goes to: the control's form's parent, else the desktop.
platform::TWinControl* DialogParentNear(const platform::TControl* near) {
  // The loop does not stop at the first form found, so for nested forms the outermost
  // TKxCustomForm above the control decides. When that form has no parent, the form itself becomes
  // the parent; the desktop remains only if no such form is met.
  platform::TWinControl* parent = DesktopParent();
  for (const platform::TControl* c = near; c; c = c->Parent())
    if (auto* form = dynamic_cast<const TKxCustomForm*>(c)) {
      auto* self = const_cast<TKxCustomForm*>(form);
      parent = self->Parent() ? self->Parent() : self;
    }
  return parent;
}

// Scope guard for a dialog run with Execute: the destructor frees it on each early return and when
// an exception passes through. Whatever the caller reads from the dialog, such as a created
// address, must be used or copied before the guard goes out of scope.
template <class T>
struct TDialogCall {
  T* dialog = new T(nullptr);
  explicit TDialogCall(platform::TWinControl* parent) { dialog->SetParent(parent); }
  ~TDialogCall() { dialog->Free(); }
};

// The flag is added to the options AddEdit has already set, so those stay in force.
TKxEdit* AddReadOnlyEdit(std::string_view caption) {
  TKxEdit* edit = AddEdit(caption, ckLeft);
  edit->SetOptions(edit->Options() | kpoReadOnly);
  return edit;
}

// Indexed by the number of the relation kind, so the order is part of the data: entry 2 must stay
// rkEmbedding, and a new name can only be added at the position equal to its kind.
constexpr std::array<std::string_view, 10> kRelKindNames = {"rkBUNG",      "rkSingle",        "rkEmbedding",
                                                            "rkAccordance", "rkChain",         "rkChaotic",
                                                            "rkEnumeration", "rkInternal",     "rkTransfer",
                                                            "rkSingleInv"};

// The template kind of a value type: 1 string, 2 number, 3 date, time or event; 0 none.
uint8_t TemplateKindOf(const TType* type) {
  // The tests run in order and the first match wins. A type counts as descending when it is the
  // base itself or inherits from it; a base that cannot be found matches nothing.
  if (!type) return 0;
  auto descends = [&](int32_t idt) {
    const TType* base = TypeOf(idt);
    return base && (type == base || type->InheritsFrom(base));
  };
  if (descends(kIdtString)) return tvkString;
  if (descends(kIdtNumericRoot)) return tvkNumber;
  if (descends(kIdtDate) || descends(kIdtTime) || descends(kIdtEvent)) return tvkDate;
  return 0;
}

}  // namespace

// Both attribute dialogs fill their storage list here. The data of an item is the store mode
// itself, which they read back with GetSelectedData, so captions may change freely but the data
// values may not. A null owner gets the list without the user variable entry.
void FillStoreCombo(TKxComboBox& combo, const TType* owner) {
  combo.Clear();
  combo.AddItem("Стандартный"_cp, "", kStoreStandard);
  combo.AddItem("Динамически вычисляемое"_cp, "", kStoreDynamic);
  // Only a user class outside the standard type 31's line can hold user variables.
  const TType* standard = TypeOf(31);
  // For example, class 40 that inherits from 31 does not get the entry, while class 40 outside
  // that line does. If type 31 cannot be found, the number test alone decides.
  if (owner && owner->IDT > 31 && !(standard && (owner == standard || owner->InheritsFrom(standard))))
    combo.AddItem("Разделяется между пользователями"_cp, "", kStoreUserVariable);
  combo.AddItem("Открытый параметр"_cp, "", kStoreParameter);
}

// A kind past the table, such as 10, gives an empty name instead of reading beyond the array.
std::string_view RelKindName(uint8_t kind) { return kind < kRelKindNames.size() ? kRelKindNames[kind] : ""; }

// The format has to take a string and then an int, in that order, to match the arguments. Results
// longer than 127 characters are cut by snprintf, which still ends the buffer with a zero.
std::string RelationInfoText(uint8_t kind, int32_t multiplicity) {
  const std::string format(kRelationInfoFormat);
  const std::string name(RelKindName(kind));
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, format.c_str(), name.c_str(), static_cast<int>(multiplicity));
  return buffer;
}

// ---- TOMAttrCreateDialog ----

TOMAttrCreateDialog::TOMAttrCreateDialog(platform::TComponent* owner) : TKxPropDialog(owner) {
  KeepState = true;
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kAttrCreateCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr("attribute::::new");
  // The layout in use is remembered and put back at the end, because the Add helpers place
  // controls in whichever layout is current.
  TKxLayout* saved = CurrentLayout();
  NewLayout(ClientPanel(), lmColumn, 10, 6);
  type_ = AddCaptionedControl<TOMTypesCombo>("Тип значения"_cp, ckLeft);
  name_ = AddEdit("Имя атрибута"_cp, ckLeft);
  structure_ = AddComboBox("Структура значения"_cp, ckLeft, nullptr);
  // The data values 0, 1 and 2 are the cases ComposePhysics switches on when the extended view is
  // off.
  structure_->AddItem("Одиночное значение"_cp, "attr_store_mode#0", 0);
  structure_->AddItem("Массив"_cp, "attr_store_mode#1", 1);
  structure_->AddItem("Список"_cp, "attr_store_mode#2", 2);
  structure_->SetItemIndex(0);
  store_ = AddComboBox("Метод хранения значения"_cp, ckAbove, nullptr);
  physics_ = AddGroupBox("Физика значения"_cp, gbColumn | gbKeepPushed);
  // The data of these three lists goes unchanged into separate bytes of the value ComposePhysics
  // builds, so each must fit in 8 bits.
  physStructure_ = AddComboBox("Структура"_cp, ckLeft, nullptr);
  physStructure_->AddItem("Одно значение"_cp, "", 0);
  physStructure_->AddItem("Массив значений"_cp, "", 1);
  physElement_ = AddComboBox("Элемент структуры"_cp, ckLeft, nullptr);
  physElement_->AddItem("Унитарное значение"_cp, "", 0);
  physElement_->AddItem("Внутренний список"_cp, "", 1);
  physElement_->AddItem("Внешний список"_cp, "", 2);
  physMethod_ = AddComboBox("Метод хранения элемента"_cp, ckLeft, nullptr);
  physMethod_->AddItem("Значение вложено"_cp, "", 0);
  physMethod_->AddItem("Значение по ссылке"_cp, "", 1);
  interval_ = AddCheckBox("Интервальный элемент"_cp, nullptr);
  PopLayout();
  // Starting from the first items means that an untouched extended view describes a single,
  // unitary, nested value, with all three parts 0.
  for (TKxComboBox* combo : {physStructure_, physElement_, physMethod_}) combo->SetItemIndex(0);
  // The check box belongs beside the dialog's buttons and not in the column, so the current layout
  // is switched just for it.
  SetCurrentLayout(LeadingButtonLayout());
  extended_ = AddCheckBox("Расширенный"_cp, [this](TObject*) { ApplyExtended(); });
  SetCurrentLayout(saved);
  // Run once by hand so that the physics group starts hidden; it needs both extended_ and
  // physics_, hence its place after their creation.
  ApplyExtended();
  AssignActiveControl(name_);
}

TOMAttrCreateDialog::~TOMAttrCreateDialog() = default;

// Takes ownership of the address of the class that will receive the attribute. FirstShow uses it
// for the proposed name and the storage list, and Apply raises an error when it does not lead to a
// class.
void TOMAttrCreateDialog::SetTypeAddr(std::unique_ptr<TOMTypeAddr> address) { owner_ = std::move(address); }

// Exactly one of the two ways to describe the structure is in view, the simple list or the physics
// group. Hidden controls keep their choices, but ComposePhysics reads only the side chosen by the
// check box.
void TOMAttrCreateDialog::ApplyExtended() {
  const bool extended = extended_->Checked();
  physics_->SetVisible(extended);
  SetRowVisible(structure_, !extended);
  AdjustHeight();
}

// Packs the choices one per byte, from the lowest: structure, element, method, interval. An array
// (1) of external lists (2) held by reference (1) with interval elements (1) gives 0x01010201. The
// simple list covers just three of these combinations: 0 for a single value, 1 for an array and
// 0x200 for a list.
uint32_t TOMAttrCreateDialog::ComposePhysics() const {
  if (extended_->Checked()) {
    return static_cast<uint32_t>(physStructure_->GetSelectedData()) |
           static_cast<uint32_t>(physElement_->GetSelectedData()) << 8 |
           static_cast<uint32_t>(physMethod_->GetSelectedData()) << 16 |
           static_cast<uint32_t>(interval_->Checked() ? 1 : 0) << 24;
  }
  switch (structure_->GetSelectedData()) {
    case 1:
      return 1;
    case 2:
      return 2u << 8;  // an external list of one value each
    default:
      return 0;
  }
}

// Keeps the extended flag and the chosen type for the next time the dialog is used. With no type
// chosen the type key is not written at all.
void TOMAttrCreateDialog::SaveState(TConfigStore& store) {
  TKxPropDialog::SaveState(store);
  store.WriteValue(kAttrExtendedKey, MakeBoolCell(extended_->Checked() ? -1 : 0));
  if (const TOMTypeAddr* chosen = type_->SelectedAddr()) store.WriteValue(kAttrTypeKey, MakeIntCell(chosen->IDT));
}

// The type is only remembered in storedType_; FirstShow selects it once the type list has been
// refreshed. Both values get their defaults before the reads, so a failure in the first read
// leaves a plain view and no stored type, while a failure in the second still keeps the extended
// flag.
void TOMAttrCreateDialog::LoadState(TConfigStore& store) {
  TKxPropDialog::LoadState(store);
  bool extended = false;
  storedType_ = 0;
  try {
    extended = ReadBoolCell(store.ReadValue(kAttrExtendedKey), false);
    if (const TCell* cell = store.ReadValue(kAttrTypeKey)) storedType_ = ReadIntCell(cell);
  } catch (const EKxException& e) {
    TSysLog::WriteTo("DD_Attrs", e.what());  // a damaged value: the default
  }
  extended_->SetChecked(extended);
}

void TOMAttrCreateDialog::FirstShow() {
  // The list has to be refreshed before a type is selected in it.
  type_->Refresh();
  TKxPropDialog::FirstShow();
  if (storedType_ != 0) {
    const TOMTypeAddr stored(storedType_);
    type_->SelectAddr(&stored);
  }
  // With no type kept from the last time (or one no longer live) the string is proposed, as for a new
  // class's naming attribute: the dialog never opens with nothing to create.
  const TOMTypeAddr* chosen = type_->SelectedAddr();
  if (!chosen || !TypeOf(chosen->IDT) || TypeOf(chosen->IDT)->Deleted) {
    const TOMTypeAddr text(kIdtString);
    type_->SelectAddr(&text);
  }
  // Brings the visible rows in line with the check box, whose state may have been loaded since the
  // constructor ran.
  ApplyExtended();
  TType* owner = owner_ ? TypeOf(owner_->IDT) : nullptr;
  // The proposed name is one the class does not use yet; without an owner the field is left alone.
  if (owner) name_->Text().SetText(owner->MakeUniqueAttrName(kAttrBaseName, nullptr));
  FillStoreCombo(*store_, owner);
  store_->SelectByData(kStoreStandard);
}

// Missing input is reported before the update begins, so an empty name or a deleted type leaves
// the model untouched. The structure list is checked even in the extended view, where it is hidden
// but keeps its selection.
void TOMAttrCreateDialog::Apply() {
  TKxPropDialog::Apply();
  const std::string name = name_->Text().Text();
  if (name.empty()) RaiseKxError(kNoAttrName);
  const TOMTypeAddr* chosen = type_->SelectedAddr();
  TType* valueType = chosen ? TypeOf(chosen->IDT) : nullptr;
  if (!valueType || valueType->Deleted) RaiseKxError(kNoAttrType);
  if (!structure_->SelectedItem()) RaiseKxError(kNoAttrStructure);
  TType* owner = owner_ ? TypeOf(owner_->IDT) : nullptr;
  if (!owner) RaiseKxError("Алгоритмическая ошибка: класс атрибута не задан"_cp);
  const uint8_t mode = static_cast<uint8_t>(store_->GetSelectedData());
  InOutwardUpdate([&] {
    // The four bytes from ComposePhysics are packed into the single byte in which an attribute
    // keeps its physics.
    const uint8_t physic = PackPhysicsByte(ComposePhysics());
    std::unique_ptr<TVAttr> attr = TVAttr::CreateNewAttr(&Constructor(), false, valueType->Exactness, *valueType,
                                                         physic, name, std::make_unique<TTypeAddr>(owner->IDT));
    // A user variable is not a plain store mode: it is left out here and made by the constructor
    // further down, which needs the IDA that is read only after Apply.
    if (mode == kStoreStandard || mode == kStoreDynamic || mode == kStoreParameter) attr->Props->Store = mode;
    attr->Apply();
    const int32_t ida = attr->AttrAddr ? attr->AttrAddr->IDA : 0;
    if (mode == kStoreUserVariable) Constructor().MakeUserVariable(*owner, ida);
    // The list panel reads this address after Execute to select the new row.
    created_ = std::make_unique<TOMAttrAddr>(owner->IDT, ida, 0);
  });
}

// ---- TOMAttrListPanel ----

TOMAttrListPanel::TOMAttrListPanel(platform::TComponent* owner) : TKxListPropPanel(owner) {
  Caption = std::string(kAttrListCaption);
  ImageAddr = "attribute";
  struct TSpec {
    std::string_view Caption, Hint, Image;
    platform::TNotifyEvent Handler;
  };
  // The position in this table becomes the index into actions_, so the entries must stay in the
  // order of TAttrAction. Swapping two rows would make the tree's double click, the enabling rules
  // and the menu work on the wrong action.
  const TSpec specs[aaCount] = {
      {"Создать атрибут"_cp, "Создать новый атрибут"_cp, "attribute::::add", [this](TObject*) { CreateAttr(); }},
      {"Свойства атрибута"_cp, "Свойства атрибута"_cp, "view", [this](TObject*) { ShowAttrProps(); }},
      {"Создать отношение"_cp, "Создать отношение"_cp, "directref::::add", [this](TObject*) { CreateRelation(); }},
      {"Свойства отношения"_cp, "Свойства отношения"_cp, "directref::::view",
       [this](TObject*) { ShowRelationProps(); }},
      {"Сведение атрибута"_cp, "Сведение атрибута"_cp, "attr-merge", [this](TObject*) { MergeAttr(); }},
      {"Поднятие атрибута"_cp, "Поднятие атрибута"_cp, "attr-raise", [this](TObject*) { RaiseAttr(); }},
      {"Удалить атрибут"_cp, "Удалить атрибут"_cp, "cancel", [this](TObject*) { DeleteAttr(); }},
  };
  for (int i = 0; i < aaCount; ++i)
    actions_[i] = TKxAction::CreateInCategory(this, kAttrListCaption, specs[i].Caption, specs[i].Hint,
                                              specs[i].Image, specs[i].Handler);
  TKxToolBar* bar = ToolBar();
  popup_ = new TKxPopupMenu(this);
  // The entries of -1 name no action; they stand between the groups for creating and viewing,
  // restructuring, and deleting.
  AddActionsToBarAndMenu(bar, popup_, actions_,
                         {aaCreate, aaProps, aaCreateRelation, aaRelationProps, -1, aaMerge, aaRaise, -1, aaDelete});
  TKxTree* tree = Tree();
  tree->SetFlatListLook();
  tree->SetStripedRows(true);
  tree->DblClickAction = actions_[aaProps];
  tree->EnterAction = actions_[aaProps];
  tree->OnChange = [this](TObject*) { UpdateActions(); };
  PopupOnRightClick(tree, popup_);
  UpdateActions();
}

// The handler captures this panel. Clearing it keeps the tree from calling UpdateActions while the
// panel is being torn down.
TOMAttrListPanel::~TOMAttrListPanel() {
  if (Tree()) Tree()->OnChange = nullptr;
}

void TOMAttrListPanel::SetTypeAddr(std::unique_ptr<TOMTypeAddr> address) { type_ = std::move(address); }

// Gives the address bound to the selected row, or null. Code that opens a dialog before using it,
// such as MergeAttr and RaiseAttr, takes a copy first, since rows may go away in the meantime.
const TOMAttrAddr* TOMAttrListPanel::SelectedAddr() const { return ItemAddr(Tree()->GetSelectedItem()); }

// Can be called repeatedly: columns are added only when there are none, and cleared when the
// relation details are not wanted. The columns are set up before Fill, which writes the details
// into the second one.
void TOMAttrListPanel::LoadValues() {
  TKxTree* tree = Tree();
  if (ShowFlags & afRelationInfo) {
    tree->SetHeaderVisible(true);
    if (tree->GetColumnCount() == 0) {
      tree->AddColumn("Атрибут"_cp, "attribute", 150);
      tree->AddColumn("Дополнительная информация"_cp, "res>help", 400);
    }
  } else {
    tree->SetHeaderVisible(false);
    tree->ClearColumns();
  }
  Fill();
  UpdateActions();
}

// Matches the rows against the model instead of clearing the tree. Each listed attribute takes
// over its old row or gets a new one, and rows nobody took over are removed. If the class cannot
// be found the loop does not run, so the list ends up empty.
void TOMAttrListPanel::Fill() {
  TKxTree* tree = Tree();
  tree->BeginUpdate();
  TKxTreeItemList& items = tree->Items();
  // Items of attributes still listed are kept (with their selection); the others are freed.
  std::vector<TKxCustomTreeItem*> old;
  for (int32_t i = 0; i < items.Count(); ++i) old.push_back(items.GetItem(i));
  std::vector<TKxCustomTreeItem*> kept;
  TOMType* type = type_ ? GetOMGlobal().GetTypeByAddr(*type_) : nullptr;
  for (TOMAttr* attr = nullptr; type && type->NextAttr(attr);) {
    if (attr->IsSortingAttr() || attr->IsHidden()) continue;
    const bool relation = attr->IsRelationBase();
    // The two flags add up: with both set, plain attributes and relations are listed together;
    // with neither, nothing is.
    if (!(((ShowFlags & afPlain) && !relation) || ((ShowFlags & afRelations) && relation))) continue;
    const TOMAttrAddr& address = attr->GetAddr();
    TKxCustomTreeItem* item = nullptr;
    for (auto it = old.begin(); it != old.end(); ++it) {
      const TOMAttrAddr* bound = ItemAddr(*it);
      if (bound && bound->IDT == address.IDT && bound->IDA == address.IDA) {
        item = *it;
        // Taking the row out of the old list marks it as still in use; what remains there after
        // the loop is removed. The erase invalidates the iterator, so the search must end right
        // here.
        old.erase(it);
        break;
      }
    }
    if (!item) item = TKxTreeItem::CreateWithText(tree, "", "");
    // Done for kept rows too, so a renamed attribute shows its new caption.
    ShowEntityOnControl(item, attr, kShowIcon | kShowCaption | kShowBind);
    auto* row = dynamic_cast<TKxTreeItem*>(item);
    if (row && (ShowFlags & afRelationInfo) && relation) {
      TKxItemValue& info = row->GetItemValue(1);
      info.Image(0).SetImageAddr(attr->IsBackRelationBase() ? "backref" : "directref");
      info.Text().SetText(RelationInfoText(attr->GetRelationKind(), attr->GetMultiplicity()));
    }
    kept.push_back(item);
  }
  for (TKxCustomTreeItem* item : old) {
    // The selection is dropped first, so that the tree is not left with a removed row as its
    // selected one.
    if (item->Selected()) tree->ClearSelection();
    item->OwnerList()->Remove(item);
  }
  // Listed order: the class's attribute order.
  for (size_t i = 0; i < kept.size(); ++i) kept[i]->SetIndex(static_cast<int32_t>(i));
  tree->EndUpdate();
}

// Enabling follows the model and the selection, while visibility follows ShowFlags. Runs on each
// selection change and after the list is filled. The selected address is looked up in the model,
// so a row whose attribute is gone enables nothing.
void TOMAttrListPanel::UpdateActions() {
  const bool typeValid = type_ && GetOMGlobal().GetTypeByAddr(*type_) != nullptr;
  const TOMAttrAddr* selected = SelectedAddr();
  TOMAttr* attr = selected ? GetOMGlobal().GetAttrByAddr(*selected) : nullptr;
  auto set = [&](TAttrAction which, bool enabled, bool visible) {
    actions_[which]->SetEnabled(enabled);
    actions_[which]->SetVisible(visible);
  };
  set(aaCreate, typeValid, (ShowFlags & afCreate) && (ShowFlags & afPlain));
  set(aaProps, attr != nullptr, (ShowFlags & afChange) != 0);
  set(aaDelete, attr != nullptr, (ShowFlags & afChange) != 0);
  set(aaCreateRelation, typeValid, (ShowFlags & afCreate) && (ShowFlags & afRelations));
  set(aaRelationProps, attr && attr->IsRelationBase(), (ShowFlags & afChange) && (ShowFlags & afRelations));
  set(aaMerge, attr != nullptr, true);
  set(aaRaise, attr != nullptr, true);
}

// An address that is not listed leaves the selection as it is; the actions are updated either way.
void TOMAttrListPanel::SelectAddr(const TOMAttrAddr& address) {
  TKxTreeItemList& items = Tree()->Items();
  for (int32_t i = 0; i < items.Count(); ++i) {
    const TOMAttrAddr* bound = ItemAddr(items.GetItem(i));
    if (bound && bound->IDT == address.IDT && bound->IDA == address.IDA) {
      items.GetItem(i)->ExpandParents();
      Tree()->SelectItem(items.GetItem(i));
      break;
    }
  }
  UpdateActions();
}

platform::TWinControl* TOMAttrListPanel::DialogParent() const { return DialogParentNear(this); }

void TOMAttrListPanel::CreateAttr() {
  if (!type_) return;
  TDialogCall<TOMAttrCreateDialog> call(DialogParent());
  call.dialog->SetPlacement(kplAnchor);
  call.dialog->SetPlacementAnchor(actions_[aaCreate]);
  call.dialog->SetTypeAddr(std::make_unique<TOMTypeAddr>(*type_));
  if (!call.dialog->Execute()) return;
  // The row of the new attribute must exist before it can be selected. The created address still
  // belongs to the dialog, which the guard keeps alive until the end of the method.
  Fill();
  if (const TOMAttrAddr* created = call.dialog->CreatedAddr()) SelectAddr(*created);
}

void TOMAttrListPanel::ShowAttrProps() {
  const TOMAttrAddr* selected = SelectedAddr();
  if (!selected) return;
  // The dialog is shown without waiting for an answer, so this method returns while it is still
  // open and must not free it.
  TOMAttrPropDialog* dialog = OpenAttrPropDialog(*selected, this, DialogParent(), nullptr);
  // The list may change while the dialog is open: it is refilled when the dialog closes.
  dialog->OnCloseQuery = [this](TObject*, bool&) { LoadValues(); };
}

void TOMAttrListPanel::CreateRelation() {
  if (!type_) return;
  TDialogCall<TKxPropHostDialog> call(DialogParent());
  call.dialog->SetName("TOMRelationPropPanel");
  call.dialog->KeepState = true;
  // Given a class address and no attribute address, the panel serves to create a relation;
  // ShowRelationProps hands the same panel an attribute address instead.
  auto* panel = new TOMRelationPropPanel(call.dialog);
  panel->SetTypeAddr(std::make_unique<TOMTypeAddr>(*type_));
  call.dialog->SetPanel(panel);
  if (TKxTextContainer* caption = call.dialog->GetCaption()) caption->SetText("Создание нового отношения"_cp);
  if (TKxImageContainer* icon = call.dialog->GetIcon()) icon->SetImageAddr("scroll::::new");
  const bool done = call.dialog->Execute();
  if (done) LoadValues();
}

void TOMAttrListPanel::ShowRelationProps() {
  const TOMAttrAddr* selected = SelectedAddr();
  if (!selected) return;
  auto* dialog = new TKxPropHostDialog(this);
  // Until Show succeeds nobody else looks after the dialog, so a failure on the way frees it here
  // and passes the exception on. After that it stays open on its own and is not freed by this
  // method.
  try {
    dialog->SetName("TOMRelationPropPanel");
    dialog->KeepState = true;
    dialog->SetParent(DialogParent());
    auto* panel = new TOMRelationPropPanel(dialog);
    panel->SetAttrAddr(std::make_unique<TOMAttrAddr>(*selected));
    dialog->SetPanel(panel);
    dialog->Show();
  } catch (...) {
    dialog->Free();
    throw;
  }
}

// Asks for a second attribute of the same class and merges it with the selected one. All
// attributes the class enumerates are offered, including the hidden and sorting ones that Fill
// leaves out.
void TOMAttrListPanel::MergeAttr() {
  const TOMAttrAddr* selected = SelectedAddr();
  TOMType* type = type_ ? GetOMGlobal().GetTypeByAddr(*type_) : nullptr;
  if (!selected || !type) return;
  const TOMAttrAddr first(*selected);
  // The selection dialog works with bare pointers into these addresses. Each address is allocated
  // separately so that growth of the vector does not move it, and the vector is declared before
  // the dialog guard so that it is destroyed after the dialog.
  std::vector<std::unique_ptr<TOMAttrAddr>> addresses;
  std::vector<const TObject*> entities;
  for (TOMAttr* attr = nullptr; type->NextAttr(attr);) {
    addresses.push_back(std::make_unique<TOMAttrAddr>(attr->GetAddr()));
    entities.push_back(addresses.back().get());
  }
  TDialogCall<TOMSelectDialog> call(DialogParent());
  if (TKxTextContainer* caption = call.dialog->GetCaption()) caption->SetText("Укажите второй атрибут для слияния"_cp);
  call.dialog->SetEntities(std::move(entities));
  if (!call.dialog->Execute()) return;
  const auto* picked = dynamic_cast<const TOMAttrAddr*>(call.dialog->GetSelected());
  if (!picked) return;
  const int32_t p = picked->IDA, idt = first.IDT;
  // The check and the merge share one update and take the same arguments in the same order: the
  // picked attribute, then the one selected in the list. A refusal is raised with the
  // constructor's own message before anything is merged.
  InOutwardUpdate([&] {
    std::string message;
    if (!Constructor().CanMergeAttrs(idt, p, first.IDA, message)) RaiseKxError(message);
    Constructor().MergeAttrs(idt, p, first.IDA);
  });
  LoadValues();
}

// Moves the selected attribute to an ancestor class that the user picks. As with merging, the
// constructor is asked first, and its message becomes the error if the move is not possible.
void TOMAttrListPanel::RaiseAttr() {
  const TOMAttrAddr* selected = SelectedAddr();
  if (!selected || !type_) return;
  const TOMAttrAddr attr(*selected);
  TDialogCall<TOMTypeAncestorSelectDialog> call(DialogParent());
  if (TKxTextContainer* caption = call.dialog->GetCaption())
    caption->SetText("Укажите класс в котороый поднять атрибут"_cp);
  call.dialog->SetTypeAddr(std::make_unique<TOMTypeAddr>(*type_));
  if (!call.dialog->Execute()) return;
  std::unique_ptr<TOMTypeAddr> ancestor = call.dialog->GetSelectedTypeAddr();
  if (!ancestor) return;
  InOutwardUpdate([&] {
    std::string message;
    if (!Constructor().CanLiftAttr(attr.IDT, attr.IDA, ancestor->IDT, message)) RaiseKxError(message);
    Constructor().LiftAttr(attr.IDT, attr.IDA, ancestor->IDT);
  });
}

void TOMAttrListPanel::DeleteAttr() {
  const TOMAttrAddr* selected = SelectedAddr();
  TOMAttr* attr = selected ? GetOMGlobal().GetAttrByAddr(*selected) : nullptr;
  if (!attr) return;
  // Any answer but consent ends the method before the model is touched.
  if (!ShowQuestion("Удаление атрибута"_cp, "Вы уверены ?"_cp, actions_[aaDelete])) return;
  InOutwardUpdate([&] { attr->DeleteEntity(); });
  LoadValues();
}

// ---- TOMAttrPropDialog ----

TOMAttrPropDialog::TOMAttrPropDialog(platform::TComponent* owner) : TKxTreePageDialog(owner) {
  KeepState = true;
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kAttrPropCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr("attribute::::view");
  SetBounds(0, 0, 760, 460);
  TKxTreePageControl* pages = PageControl();
  TKxLayout* saved = CurrentLayout();

  main_ = pages->AddPage("Основные"_cp, "object", nullptr);
  NewLayout(main_, lmColumn, 10, 6);
  name_ = AddEdit("Имя"_cp, ckLeft);
  type_ = AddDataEdit("", "Тип"_cp, ckLeft, nullptr);
  type_->SetOptions(type_->Options() | kpoReadOnly);
  type_->SetButtonShown(false);
  template_ = AddCaptionedControl<TTemplateField>("Шаблон"_cp, ckLeft);
  exactness_ = AddEdit("Точность значения"_cp, ckLeft);
  interface_ = AddCheckBox("Интерфейсный (показывать в диалоге подключения)"_cp, nullptr);
  store_ = AddComboBox("Режим хранения значения"_cp, ckLeft, nullptr);
  SetCaptionColumnWidth({name_, type_, template_, exactness_, store_}, 150);

  physicsPage_ = pages->AddPage("Дополнительные"_cp, "execution", nullptr);
  NewLayout(physicsPage_, lmColumn, 10, 6);
  AddGroupBox("Физика значения"_cp, gbColumn | gbKeepPushed);
  // The order is fixed by FirstShow, which fills these fields by index: 0 to 3 from the unpacked
  // physics, 4 with the UID and 5 with the IDA.
  const std::string_view physicsCaptions[6] = {"Структура"_cp,        "Элемент структуры"_cp,
                                               "Метод хранения элемента"_cp, "Комплекс элемента"_cp,
                                               "UID",                  "IDA"};
  for (int i = 0; i < 6; ++i) physicsEdits_[i] = AddReadOnlyEdit(physicsCaptions[i]);
  PopLayout();
  hierarchy_ = AddCheckBox("Объектно-иерархичное значение."_cp, nullptr);

  funcPage_ = pages->AddPage("Функциональность"_cp, "function", nullptr);
  // The tabs stay empty until FirstShow, because their panels are made for a particular attribute.
  funcTabs_ = new TKxTabControl(this);
  funcTabs_->SetParent(funcPage_);
  funcTabs_->SetAlignClient(true);

  elementsPage_ = pages->AddPage("Элементы"_cp, "attr_store_mode#1", nullptr);
  NewLayout(elementsPage_, lmColumn, 10, 6);
  AddGroupBox("Список элементов"_cp, gbRow | gbKeepPushed);
  // The indexes are used throughout the element methods: 0 adds, 1 deletes, 2 renames.
  elementActions_[0] = TKxAction::CreateInCategory(this, "", "Добавить элемент"_cp, "Добавить элемент"_cp, "add",
                                                   [this](TObject*) { AddElement(); });
  elementActions_[1] = TKxAction::CreateInCategory(this, "", "Удалить элемент"_cp, "Удалить элемент"_cp, "delete",
                                                   [this](TObject*) { DeleteElement(); });
  elementActions_[2] = TKxAction::CreateInCategory(this, "", "Переименовать элемент"_cp, "Переименовать элемент"_cp,
                                                   "edit", [this](TObject*) { RenameElement(); });
  TKxToolBar* bar = AddToolBar(kToolBarVertical, 0, 0);
  elements_ = AddTree(false, "", ckAbove);
  elements_->AddColumn("№", "", 50);
  elements_->AddColumn("Наименование"_cp, "", 200);
  elements_->SetHeaderVisible(true);
  elements_->SetStripedRows(true);
  elements_->DblClickAction = elementActions_[2];
  elements_->OnChange = [this](TObject*) { UpdateElementActions(); };
  auto* popup = new TKxPopupMenu(this);
  for (TKxAction* action : elementActions_) {
    bar->AddActionButton(action);
    TKxMenuItem::CreateForAction(popup, action);
  }
  PopupOnRightClick(elements_, popup);
  PopLayout();
  SetCurrentLayout(saved);

  embed_ = pages->AddPanelPage<TOMEmbedPropPanel>(nullptr);
  relation_ = pages->AddPanelPage<TOMRelationPropPanel>(nullptr);
  redefine_ = pages->AddPanelPage<TOMRedefineRefPanel>(nullptr);
  sortings_ = pages->AddPanelPage<TOMSortingsPanel>(nullptr);
  triggers_ = pages->AddPanelPage<TOMAttrTriggersPanel>(nullptr);
  StateControls.push_back(elements_);
  UpdateElementActions();
}

// The tree's handler captures the dialog, so it is detached before the members go away.
TOMAttrPropDialog::~TOMAttrPropDialog() {
  if (elements_) elements_->OnChange = nullptr;
}

void TOMAttrPropDialog::SetAttrAddr(std::unique_ptr<TOMAttrAddr> address) { attr_ = std::move(address); }

TType* TOMAttrPropDialog::OwnerType() const { return attr_ ? TypeOf(attr_->IDT) : nullptr; }
// Looks the attribute up on each call instead of keeping a pointer, so the answer follows the
// model. A non-null owner implies that attr_ is set, which is why it can be dereferenced without a
// further test.
TAttr* TOMAttrPropDialog::Attr() const {
  TType* owner = OwnerType();
  return owner ? owner->GetAttr(attr_->IDA) : nullptr;
}

// Hides the page's entry in the tree and disables the page as well; PageShown asks for both before
// it reports a page as shown.
void TOMAttrPropDialog::SetPageShown(TKxCustomPanel* page, bool shown) {
  if (TKxTreePageItem* item = PageControl()->ItemOf(page)) item->SetShown(shown);
  PageControl()->SetPageEnabled(page, shown);
}

bool TOMAttrPropDialog::PageShown(TKxCustomPanel* page) const {
  TKxTreePageItem* item = PageControl()->ItemOf(page);
  return item && item->Shown() && PageControl()->IsPageEnabled(page);
}

// The first column holds the number and the second the name. ElementNames and RenameElement rely
// on the name being at index 1.
void TOMAttrPropDialog::AppendElementRow(int32_t number, std::string_view name) {
  TKxTreeItem* row = TKxTreeItem::CreateWithText(elements_, "", std::to_string(number));
  row->GetItemValue(1).Text().SetText(name);
}

// The order of the rows is the order of the elements, and Apply takes the element count from the
// length of this list, so an unnamed row still counts.
std::vector<std::string> TOMAttrPropDialog::ElementNames() const {
  std::vector<std::string> names;
  TKxTreeItemList& items = elements_->Items();
  for (int32_t i = 0; i < items.Count(); ++i)
    if (auto* row = dynamic_cast<TKxTreeItem*>(items.GetItem(i))) names.push_back(row->GetItemValue(1).Text().Text());
  return names;
}

// Values are stored under an element's number, so only the last element may go: deleting a middle one would
// close the names up and show every later number's values under the next name.
bool TOMAttrPropDialog::LastElementSelected() const {
  TKxCustomTreeItem* selected = elements_->GetSelectedItem();
  TKxTreeItemList& items = elements_->Items();
  return selected && items.Count() > 0 && items.GetItem(items.Count() - 1) == selected;
}

void TOMAttrPropDialog::UpdateElementActions() {
  const bool selected = elements_->GetSelectedItem() != nullptr;
  elementActions_[0]->SetEnabled(true);
  elementActions_[1]->SetEnabled(LastElementSelected());
  elementActions_[2]->SetEnabled(selected);
}

// Changes only the rows; the model learns of them in Apply. Since only the last row can be
// deleted, the row count plus one is always the next free number: after 1, 2 and 3 comes 4.
void TOMAttrPropDialog::AddElement() {
  std::string name;
  if (!ShowInputDialog("Имя нового элемента"_cp, "", name, elementActions_[0], 0)) return;
  AppendElementRow(elements_->Items().Count() + 1, name);
  UpdateElementActions();
}

void TOMAttrPropDialog::DeleteElement() {
  TKxCustomTreeItem* selected = elements_->GetSelectedItem();
  if (!selected || !LastElementSelected()) return;
  // The selection goes first so that the tree does not hold on to the row being removed.
  elements_->ClearSelection();
  selected->OwnerList()->Remove(selected);
  UpdateElementActions();
}

void TOMAttrPropDialog::RenameElement() {
  auto* row = dynamic_cast<TKxTreeItem*>(elements_->GetSelectedItem());
  if (!row) return;
  std::string name = row->GetItemValue(1).Text().Text();
  // The current name is both the text offered and the place for the answer; a cancelled dialog
  // leaves the row unchanged.
  if (!ShowInputDialog("Имя элемента"_cp, name, name, elementActions_[2], 0)) return;
  row->GetItemValue(1).Text().SetText(name);
}

// Reads the attribute from the model and fills every page. It also runs again after an apply, so
// each part must replace what an earlier run left behind. With the class or attribute missing,
// only the inherited step is done.
void TOMAttrPropDialog::FirstShow() {
  TMetaConstructor& constructor = Constructor();
  TType* owner = OwnerType();
  TAttr* attr = Attr();
  if (!owner || !attr) {
    TKxTreePageDialog::FirstShow();
    return;
  }
  const bool relationBase = constructor.IsRelationAttr(*attr);
  const bool backward = relationBase && constructor.IsBackwardAttr(*attr);
  const uint8_t kind = relationBase ? constructor.GetRelKind(*attr) : 0;
  // Only the forward end of an embedding relation gets the embedding page; the backward end has
  // the same kind but is excluded.
  const bool embeddingBase = relationBase && kind == rkEmbedding && !backward;

  FillStoreCombo(*store_, owner);
  // Used here only to read the stored properties: nothing is applied, so showing the dialog
  // changes nothing.
  TVAttr vattr(&constructor, true, std::make_unique<TAttrAddr>(attr_->IDT, attr_->IDA));
  const TAttrProps& props = *vattr.Props;
  name_->Text().SetText(props.Name);
  TType* valueType = attr->GetValueType();
  if (valueType) {
    const TOMTypeAddr shown(valueType->IDT);
    ShowEntityOnControl(type_, &shown, kShowIcon | kShowCaption | kShowBind);
  }
  const uint8_t templateKind = TemplateKindOf(valueType);
  // Apply looks at this flag too, and leaves the stored template alone when the value type has no
  // template kind.
  templateKnown_ = templateKind != 0;
  SetRowVisible(template_, templateKnown_);
  if (templateKnown_) {
    template_->SetValueKind(templateKind);
    template_->SetDefaultTemplate(valueType->IOMask);
    template_->SetTemplate(props.IOMask);
  }

  // Undoes the packing described at ComposePhysics: 0x01010201 splits into structure 1, element 2,
  // method 1 and complex 1, shown as an array of external lists by reference with interval
  // elements.
  const uint32_t physics = UnpackPhysicsByte(props.Physic);
  const uint8_t structure = physics & 0xFF, element = physics >> 8 & 0xFF, method = physics >> 16 & 0xFF,
                complex = physics >> 24 & 0xFF;
  physicsEdits_[0]->Text().SetText(structure ? "Массив значений"_cp : "Одно значение"_cp);
  physicsEdits_[1]->Text().SetText(element == 1   ? "Внутренний список"_cp
                                   : element == 2 ? "Внешний список"_cp
                                                  : "Унитарное значение"_cp);
  physicsEdits_[2]->Text().SetText(method ? "Значение по ссылке"_cp : "Значение вложено"_cp);
  physicsEdits_[3]->Text().SetText(complex ? "Интервальный"_cp : "Простой"_cp);

  // Whether the attribute is a user variable is asked of the constructor, and a positive answer
  // takes precedence over the mode in the properties.
  const bool userVariable = constructor.IsUserVariable(*owner, attr->IDA);
  store_->SetItemIndex(-1);
  store_->SelectByData(userVariable ? kStoreUserVariable : props.Store);
  interface_->SetChecked(props.EVisibility == 1);
  exactness_->Text().SetText(std::to_string(props.Exactness));
  physicsEdits_[4]->Text().SetText(std::to_string(attr->UID));
  physicsEdits_[5]->Text().SetText(std::to_string(attr->IDA));
  hierarchy_->SetVisible(constructor.HasObjHierRelation(*owner, nullptr));
  hierarchy_->SetChecked(props.isObjHEntry);

  const bool listEnd = relationBase && attr->IsList();
  SetPageShown(embed_, embeddingBase);
  SetPageShown(relation_, relationBase);
  SetPageShown(triggers_, relationBase);
  // Redefinition makes sense only when the relation's value type has descendants to choose from.
  // The type may be absent from the object model, so it is tested before its children are asked
  // for.
  SetPageShown(redefine_, relationBase && attr->AType &&
                              GetOMGlobal().GetType(attr->AType->IDT) &&
                              GetOMGlobal().GetType(attr->AType->IDT)->HasChildren());
  SetPageShown(sortings_, listEnd);
  SetPageShown(elementsPage_, attr->IsArray());
  elements_->BeginUpdate();
  elements_->ClearSelection();
  elements_->Items().Clear();
  if (attr->IsArray()) {
    std::vector<std::string> names;
    std::string line;
    // Runs one step past the end and treats that step as a line break, so a last name without one
    // is still collected. Both "A\r\nB" and "A\r\nB\r\n" give A and B, because an empty rest at
    // the end is not added. Empty lines in the middle are kept, or later names would move to lower
    // numbers.
    for (size_t i = 0; i <= props.ElementNames.size(); ++i) {
      const char c = i < props.ElementNames.size() ? props.ElementNames[i] : '\n';
      if (c == '\r') continue;
      if (c == '\n') {
        if (i < props.ElementNames.size() || !line.empty()) names.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    // The stored count decides the number of rows, not the names: a count of 3 with two names
    // gives a third row without a name, and surplus names are not shown.
    for (int32_t n = 1; n <= props.ElementCount; ++n)
      AppendElementRow(n, n <= static_cast<int32_t>(names.size()) ? names[n - 1] : std::string());
  }
  elements_->EndUpdate();
  UpdateElementActions();

  // Each relation panel gets its own copy of the address, and only if its page applies. The test
  // for redefine_ reads the page state set above, so it must come after the SetPageShown calls.
  const TOMAttrAddr copy(attr_->IDT, attr_->IDA, 0);
  if (embeddingBase) embed_->SetAttrAddr(std::make_unique<TOMAttrAddr>(copy));
  if (relationBase) {
    relation_->SetAttrAddr(std::make_unique<TOMAttrAddr>(copy));
    triggers_->SetAttrAddr(std::make_unique<TOMAttrAddr>(copy));
  }
  if (listEnd) sortings_->SetAttrAddr(std::make_unique<TOMAttrAddr>(copy));
  if (PageShown(redefine_)) redefine_->SetAttrAddr(std::make_unique<TOMAttrAddr>(copy));
  // The functional panels are made on the first show and reloaded on a later one (after an apply).
  if (!funcPanels_.Calc) {
    // The panels lay themselves out with the form builder; whatever they leave on its stack is dropped
    // and the current layout restored.
    const int depth = LayoutStackDepth();
    TKxLayout* saved = CurrentLayout();
    PushLayout();
    funcPanels_ = FillFunctionalityTabs(*funcTabs_, copy);
    while (LayoutStackDepth() > depth) PopLayout();
    SetCurrentLayout(saved);
  } else {
    for (TKxPropPanelCustom* panel : {static_cast<TKxPropPanelCustom*>(funcPanels_.Calc),
                                      static_cast<TKxPropPanelCustom*>(funcPanels_.Init),
                                      static_cast<TKxPropPanelCustom*>(funcPanels_.Limit),
                                      static_cast<TKxPropPanelCustom*>(funcPanels_.OutSockets),
                                      static_cast<TKxPropPanelCustom*>(funcPanels_.Sequence)})
      if (panel) panel->LoadValues();
  }
  // Called last, when the pages have been shown or hidden and the panels know their attribute.
  TKxTreePageDialog::FirstShow();
}

// Writes the dialog back in one update: the properties first, then a change to or from a user
// variable, then the functional panels and the inherited step. Text that is not a number, or one
// out of range such as 40000, has to be caught before the update starts.
void TOMAttrPropDialog::Apply() {
  TMetaConstructor& constructor = Constructor();
  TType* owner = OwnerType();
  TAttr* attr = Attr();
  if (!owner || !attr) return;
  const int32_t exactness = StrToInt(exactness_->Text().Text());
  // The exactness is kept in 16 bits: a wider number would be stored cut.
  if (exactness < INT16_MIN || exactness > INT16_MAX) RaiseKxError(kBadExactness);
  const int32_t ida = attr->IDA;
  InOutwardUpdate([&] {
    const bool userVariable = constructor.IsUserVariable(*owner, ida);
    // Starts from the properties as they are stored now, so whatever the dialog does not edit
    // keeps its value.
    TVAttr vattr(&constructor, true, std::make_unique<TAttrAddr>(attr_->IDT, ida));
    TAttrProps& props = *vattr.Props;
    props.Name = name_->Text().Text();
    props.Exactness = static_cast<int16_t>(exactness);
    const uint8_t oldMode = userVariable ? kStoreUserVariable : props.Store;
    const uint8_t newMode = static_cast<uint8_t>(store_->GetSelectedData());
    // The mode is written directly only when neither the old nor the new one is a user variable.
    // The other cases need the constructor and are handled after vattr.Apply.
    if (oldMode != kStoreUserVariable &&
        (newMode == kStoreStandard || newMode == kStoreDynamic || newMode == kStoreParameter))
      props.Store = newMode;
    if (templateKnown_) props.IOMask = template_->GetTemplateText();
    // A hidden check box says nothing about the attribute, so it does not overwrite the stored
    // visibility.
    if (interface_->Visible()) props.EVisibility = interface_->Checked() ? 1 : 0;
    // Each name is closed with a line break, the form FirstShow takes apart again: rows A and B
    // are stored as count 2 and "A\r\nB\r\n".
    const std::vector<std::string> names = ElementNames();
    props.ElementCount = static_cast<int32_t>(names.size());
    props.ElementNames.clear();
    for (const std::string& name : names) props.ElementNames += name + "\r\n";
    if (!attr->IsArray() && names.empty()) {
      // A single value keeps what it had: the elements page is not shown for it.
      props.ElementCount = attr->ElementCount;
    }
    props.isObjHEntry = hierarchy_->Checked();
    vattr.Apply();
    // Of the four combinations two need work here. Turning an ordinary attribute into a user
    // variable is one call; the way back also has to set the new store mode, which was held back
    // above.
    if (newMode == kStoreUserVariable && !userVariable) {
      constructor.MakeUserVariable(*owner, ida);
    } else if (oldMode == kStoreUserVariable && newMode != kStoreUserVariable && userVariable) {
      constructor.UnmakeUserVariable(*owner, ida);
      // The properties are read anew because the constructor has just changed the attribute. Going
      // from a user variable to a dynamic value thus takes two applies: one for the other
      // properties and one for the mode.
      TVAttr fresh(&constructor, true, std::make_unique<TAttrAddr>(attr_->IDT, ida));
      fresh.Props->Store = newMode;
      fresh.Apply();
    }
    // These panels hold their own edits and are null until the first show has made them.
    for (TOMInFuncPropPanel* panel : {funcPanels_.Init, funcPanels_.Calc, funcPanels_.Limit})
      if (panel) panel->ApplyChanges();
    TKxTreePageDialog::Apply();
  });
}

// Shows the dialog without waiting and returns it, so the caller can still attach handlers to it.
// Without a parent it goes to the desktop, and without an anchor its placement is left as it is.
// If anything fails before it is shown, the dialog is freed and the exception goes on to the
// caller.
TOMAttrPropDialog* OpenAttrPropDialog(const TOMAttrAddr& address, platform::TComponent* owner,
                                      platform::TWinControl* parent, platform::TControl* anchor) {
  auto* dialog = new TOMAttrPropDialog(owner);
  try {
    dialog->SetParent(parent ? parent : DesktopParent());
    // Has to precede Show, since FirstShow finds the attribute through this address.
    dialog->SetAttrAddr(std::make_unique<TOMAttrAddr>(address.IDT, address.IDA, 0));
    if (anchor) {
      dialog->SetPlacement(kplAnchor);
      dialog->SetPlacementAnchor(anchor);
    }
    dialog->Show();
  } catch (...) {
    dialog->Free();
    throw;
  }
  return dialog;
}

}  // namespace kx
