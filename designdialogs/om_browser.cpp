/*
 * Builds a window that pairs a class tree with panels for the selected class and runs the add,
 * delete and properties commands on it. Tree and model are linked by the address bound to an item:
 * ItemAddr reads it back, and an item without one is a task folder. GroupMode decides how the tree
 * is filled and which parent a new class is offered. A refill drops the selection, so FillTree is
 * followed by SelectionChanged, which reloads the panels and the command states; adding a class
 * places one item without a refill.
 */
#include "designdialogs/om_browser.h"

#include <string>

#include "construction/meta_constructor.h"
#include "controls/combo_box.h"
#include "controls/form_builder.h"
#include "controls/kx_action.h"
#include "controls/kx_menu.h"
#include "controls/kx_panel.h"
#include "controls/kx_spacer.h"
#include "controls/kx_tool_bar.h"
#include "controls/kx_tree.h"
#include "controls/message_box.h"
#include "controls/tab_control.h"
#include "designdialogs/action_bar.h"
#include "designdialogs/attr_dialogs.h"
#include "designdialogs/class_dialogs.h"
#include "designdialogs/class_forms.h"
#include "designdialogs/modal_near.h"
#include "designdialogs/model_lookup.h"
#include "designdialogs/variable_dialogs.h"
#include "foundation/cells.h"
#include "foundation/config.h"
#include "foundation/errors.h"
#include "foundation/sys_log.h"
#include "objmodel/attrs.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_entities.h"
#include "objmodel/types.h"
#include "scenario/entity_addresses.h"

namespace kx {
namespace {

constexpr std::string_view kLogChannel = "DD_OMBrowser";
// Deeper chains than this are damaged models (a cycle of owners or ancestors): the tree stops there.
constexpr int32_t kMaxTreeDepth = 256;
constexpr uint8_t kClassKind = tkClass;

// The live type of the number that the tree may show; none for a hidden, deleted or missing one.
TOMType* ShownType(int32_t idt) {
  // The wrapper and the type behind it are tested separately, so callers may use Type without
  // another check.
  TOMType* type = GetOMGlobal().GetType(idt);
  if (!type || !type->Type || type->IsDeleted() || type->IsHidden()) return nullptr;
  return type;
}

// Looks at the immediate ancestors only, by object identity; a grandparent does not count, which
// is what puts a type directly below its parent in the tree.
bool HasDirectAncestor(const TType& type, const TType& parent) {
  const TTypeList& ancestors = type.Ancestors;
  for (int32_t a = 1; a <= ancestors.GetCount(); ++a)
    if (ancestors.GetItem(a) == &parent) return true;
  return false;
}

// The type the class's super-object attribute refers to; none.
const TType* SuperObjectTypeOf(const TType& type) {
  const TAttr* attr = type.GetSuperObjectAttr();
  return attr ? attr->GetValueType() : nullptr;
}

int32_t TypeCount() { return GetOMGlobal().GetTypeCount(); }

const TOMTypeAddr* ItemAddr(const TKxCustomTreeItem* item) {
  // A missing item, an item with no address and an item bound to another kind of entity all give
  // none.
  return item ? dynamic_cast<const TOMTypeAddr*>(GetControlEntityAddr(const_cast<TKxCustomTreeItem*>(item))) : nullptr;
}

std::string ItemText(TKxCustomTreeItem* item) {
  auto* plain = dynamic_cast<TKxTreeItem*>(item);
  return plain ? plain->Text() : std::string();
}

}  // namespace

// Creates the controls and wires them, but loads no model data; the tree and the panels stay empty
// until FirstShow.
TOMBrowserDialog::TOMBrowserDialog(platform::TComponent* owner) : TKxStoredForm(owner) {
  KeepState = true;
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kOMBrowserCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr("classes::::edit");
  SetOptions(Options() | kpoUserMoveSize);
  Header()->MaximizeButton()->SetVisible(true);
  struct TSpec {
    std::string_view Caption, Hint, Image;
    platform::TNotifyEvent Handler;
  };
  // The order must follow TClassAction, since the loop below stores entry i as actions_[i].
  const TSpec specs[caCount] = {
      {"Добавить класс"_cp, "Новый класс"_cp, "classes:::::add", [this](TObject*) { AddClass(); }},
      {"Удалить класс"_cp, "Удалить класс"_cp, "classes:::::delete", [this](TObject*) { DeleteClass(); }},
      {"Свойства класса"_cp, "Свойства класса"_cp, "view", [this](TObject*) { ShowClassProps(); }},
  };
  for (int i = 0; i < caCount; ++i)
    actions_[i] = TKxAction::CreateInCategory(this, "Классы"_cp, specs[i].Caption, specs[i].Hint, specs[i].Image,
                                              specs[i].Handler);

  // NewLayout redirects where AddControl puts things, so the layout current on entry is kept and
  // restored once the pages are built.
  TKxLayout* saved = CurrentLayout();
  NewLayout(ClientPanel(), lmColumn, 5, -1);
  tabs_ = AddControl<TKxTabControl>();
  auto page = [this](std::string_view caption, std::string_view image) {
    TKxTab* tab = tabs_->AddTab(caption, image);
    auto* panel = dynamic_cast<TKxCustomPanel*>(tab->GetPage());
    if (!panel) RaiseAlgorithmError("вкладка без страницы"_cp);
    panel->SetColor(platform::clSilver);
    return panel;
  };

  // "Классы": toolbar with the grouping, the tree, a spacer, then the attribute and form tabs.
  TKxCustomPanel* classes = page("Классы"_cp, "classes");
  NewLayout(classes, lmColumn, 5, 4);
  TKxToolBar* bar = AddToolBar(kToolBarHorizontal, 0, 0);
  popup_ = new TKxPopupMenu(this);
  AddActionsToBarAndMenu(bar, popup_, actions_, {caAdd, caDelete, caProps});
  bar->AddSpacer();
  combo_ = new TKxComboBox(bar);
  combo_->SetBounds(0, 0, 160, 22);
  combo_->SetHint("Группировка"_cp);
  // Each entry carries its grouping as the item's integer. GroupingChosen and FirstShow go by that
  // integer, not by the position in the list.
  combo_->AddItem("Наследование"_cp, "", gmInheritance);
  combo_->AddItem("Владение"_cp, "", gmOwnership);
  combo_->AddItem("Задачи"_cp, "", gmTasks);
  combo_->AddItem("Внешние типы"_cp, "", gmExternal);
  bar->AddControl(combo_);
  // Set after the entries are added, so filling the combo cannot reach GroupingChosen.
  combo_->OnChange = [this](TObject*) { GroupingChosen(); };
  tree_ = AddTree(false, "", ckAbove);
  tree_->SetSortByText(true);
  tree_->DblClickAction = actions_[caProps];
  // SelectionChanged uses the attribute and form panels, which are created further down, so
  // nothing may change the tree's selection before the constructor has made them.
  tree_->OnChange = [this](TObject*) { SelectionChanged(); };
  TKxMenuItem::CreateSeparator(popup_);
  if (tree_->QuickSearchAction) TKxMenuItem::CreateForAction(popup_, tree_->QuickSearchAction);
  if (tree_->FindNextAction) TKxMenuItem::CreateForAction(popup_, tree_->FindNextAction);
  PopupOnRightClick(tree_, popup_);
  spacer_ = AddSpacer(kSpacerSplitter);
  auto* details = AddControl<TKxTabControl>();
  TKxTab* attrTab = details->AddTab("Атрибуты"_cp, "attribute");
  auto* attrPage = dynamic_cast<TKxCustomPanel*>(attrTab->GetPage());
  TKxTab* formTab = details->AddTab("Формы"_cp, "forms");
  auto* formPage = dynamic_cast<TKxCustomPanel*>(formTab->GetPage());
  if (!attrPage || !formPage) RaiseAlgorithmError("вкладка без страницы"_cp);
  NewLayout(attrPage, lmColumn, 4, 4);
  // The boxes share the page's height, so the spacer between them moves their boundary.
  AddGroupBox("Обычные"_cp, gbColumn | gbKeepPushed)->SetHeightSizing(kSizingShare);
  plain_ = AddControl<TOMAttrListPanel>();
  PopLayout();
  attrSpacer_ = AddSpacer(kSpacerSplitter);
  AddGroupBox("Отношения"_cp, gbColumn | gbKeepPushed)->SetHeightSizing(kSizingShare);
  relations_ = AddControl<TOMAttrListPanel>();
  PopLayout();
  // The two panels show the same class and differ only in these flags: one lists plain attributes,
  // the other relations.
  plain_->ShowFlags = afCreate | afChange | afPlain;
  relations_->ShowFlags = afCreate | afChange | afRelations | afRelationInfo;
  for (TOMAttrListPanel* panel : {plain_, relations_}) panel->SetArrangement(2);
  NewLayout(formPage, lmColumn, 4, 4);
  forms_ = AddControl<TOMFormListPanel>();

  // "Типы значений" and "Глобальные переменные".
  NewLayout(page("Типы значений"_cp, "unit"), lmColumn, 4, 4);
  types_ = AddControl<TOMTypeListPanel>();
  NewLayout(page("Глобальные переменные"_cp, "globalvar"), lmColumn, 4, 4);
  vars_ = AddControl<TVarListPanel>();
  vars_->Mode = vmGlobal;
  SetCurrentLayout(saved);
  // The window keeps the size it is given; the pages share it.
  SetWidthSizing(kSizingFixed);
  SetHeightSizing(kSizingFixed);
  for (TKxCustomPanel* part : {static_cast<TKxCustomPanel*>(tabs_), static_cast<TKxCustomPanel*>(tree_),
                               static_cast<TKxCustomPanel*>(details)})
    part->SetHeightSizing(kSizingShare);
  SetBounds(Left(), Top(), 700, 500);
  // With no class selected yet, this leaves only the add command enabled.
  UpdateActions();
}

TOMBrowserDialog::~TOMBrowserDialog() {
  // The handlers capture this dialog, and the controls are not freed here. Clearing them keeps a
  // change raised during later teardown from calling into an object that is already partly
  // destroyed.
  combo_->OnChange = nullptr;
  tree_->OnChange = nullptr;
}

void TOMBrowserDialog::SaveState(TConfigStore& store) {
  TKxStoredForm::SaveState(store);
  store.WriteValue(kClassViewModeKey, MakeIntCell(GroupMode));
  store.WriteValue(kSpacerKey, MakeIntCell(spacer_->GetStoredPosition()));
  store.WriteValue(kAttrSpacerKey, MakeIntCell(attrSpacer_->GetStoredPosition()));
}

void TOMBrowserDialog::LoadState(TConfigStore& store) {
  TKxStoredForm::LoadState(store);
  // All three are checked before any is used: one bad value loads the defaults.
  int32_t mode = GroupMode;
  // -1 stands for a position that was not stored; such a spacer is left where it is.
  int32_t positions[2] = {-1, -1};
  try {
    if (const TCell* cell = store.ReadValue(kClassViewModeKey)) {
      mode = ReadIntCell(cell);
      // A stored 4, for instance, raises here; the handler below logs it and returns before
      // GroupMode or either spacer has been touched, even if the positions are sound.
      if (mode < gmInheritance || mode > gmExternal)
        RaiseKxError("ClassViewMode вне 0..3: " + std::to_string(mode));
    }
    if (const TCell* cell = store.ReadValue(kSpacerKey)) positions[0] = ReadIntCell(cell);
    if (const TCell* cell = store.ReadValue(kAttrSpacerKey)) positions[1] = ReadIntCell(cell);
  } catch (const std::exception& e) {
    TSysLog::WriteTo(kLogChannel, std::string("состояние браузера не прочитано, взяты умолчания: "_cp) + e.what());
    return;
  }
  GroupMode = static_cast<uint8_t>(mode);
  if (positions[0] >= 0) spacer_->SetStoredPosition(positions[0]);
  if (positions[1] >= 0) attrSpacer_->SetStoredPosition(positions[1]);
}

void TOMBrowserDialog::FirstShow() {
  // The initial size once the window is placed (the kept geometry, read next, replaces it).
  SetBounds(Left(), Top(), 700, 500);
  TKxStoredForm::FirstShow();
  // Selecting the entry may raise the combo's change event; while the flag is set GroupingChosen
  // returns at once, so the tree is filled once, below.
  choosing_ = true;
  for (int32_t i = 0; i < combo_->GetCount(); ++i)
    if (combo_->GetItem(i)->IntData == GroupMode) combo_->SetItemIndex(i);
  choosing_ = false;
  FillTree();
  SelectionChanged();
  types_->LoadValues();
  // The list is handed over here, so the opener has to set VarList before the window is first
  // shown.
  vars_->List = VarList;
  vars_->LoadValues();
}

// ---- the tree ----

TKxCustomTreeItem* TOMBrowserDialog::AddClassItem(TKxCustomTreeItem* parent, int32_t idt) {
  TKxTreeItem* item = parent ? TKxTreeItem::CreateIn<TKxTreeItem>(parent) : TKxTreeItem::CreateIn<TKxTreeItem>(tree_);
  const TOMTypeAddr address(idt);
  // Binding the address makes this a class item: ItemAddr, and through it the selection and
  // FindClassItem, depend on it.
  ShowEntityOnControl(item, &address, kShowIcon | kShowCaption | kShowBind);
  return item;
}

// Scans all types for those directly below idt, adds an item for each and recurses into it. A type
// with two ancestors in the tree therefore appears under both. A hidden type is skipped with its
// whole branch, unless its descendants are also reached another way. The starting type itself is
// not tested for being hidden.
void TOMBrowserDialog::AddDescendants(TKxCustomTreeItem* parent, int32_t idt, bool classesOnly, int32_t depth) {
  if (depth > kMaxTreeDepth) return;
  TOMType* base = GetOMGlobal().GetType(idt);
  if (!base || !base->Type) return;
  for (int32_t i = 1; i <= TypeCount(); ++i) {
    TOMType* type = ShownType(i);
    // The test against idt keeps a type that lists itself as an ancestor from being added below
    // itself.
    if (!type || i == idt || !HasDirectAncestor(*type->Type, *base->Type)) continue;
    if (classesOnly && type->Type->kind != kClassKind) continue;
    // The new item is created first and becomes the parent for the next level; a null parent puts
    // it at the top.
    AddDescendants(AddClassItem(parent, i), i, classesOnly, depth + 1);
  }
}

// Works like AddDescendants, but the link followed is the super-object attribute, and only classes
// are taken.
void TOMBrowserDialog::AddOwned(TKxCustomTreeItem* parent, int32_t idt, int32_t depth) {
  if (depth > kMaxTreeDepth) return;
  TOMType* owner = GetOMGlobal().GetType(idt);
  if (!owner || !owner->Type) return;
  for (int32_t i = 1; i <= TypeCount(); ++i) {
    TOMType* type = ShownType(i);
    if (!type || i == idt || type->Type->kind != kClassKind) continue;
    // A class without a super-object attribute gives none here and never matches, because the
    // owner's type was checked above.
    if (SuperObjectTypeOf(*type->Type) != owner->Type) continue;
    AddOwned(AddClassItem(parent, i), i, depth + 1);
  }
}

TKxCustomTreeItem* TOMBrowserDialog::TaskFolder(std::string_view task, bool create) {
  TKxTreeItemList& top = tree_->Items();
  for (int32_t k = 0; k < top.Count(); ++k) {
    TKxCustomTreeItem* item = top.GetItem(k);
    // The address test comes first so that a class item whose caption happens to equal the task
    // name is not taken for its folder.
    if (!ItemAddr(item) && ItemText(item) == task) return item;
  }
  if (!create) return nullptr;
  auto* folder = TKxTreeItem::CreateIn<TKxTreeItem>(tree_);
  folder->SetText(task);
  folder->GetImageContainer().SetImageAddr("folder");
  return folder;
}

void TOMBrowserDialog::FillTree() {
  tree_->BeginUpdate();
  // The selection is dropped before the items it refers to are removed.
  tree_->ClearSelection();
  tree_->Items().Clear();
  switch (GroupMode) {
    case gmInheritance:
      // The root gets no item of its own; its direct descendants form the top level.
      AddDescendants(nullptr, kIdtClassRoot, false, 0);
      break;
    case gmOwnership:
      // Unlike the inheritance view, the starting class is itself the single top item; if it is
      // hidden or deleted the tree stays empty.
      if (ShownType(kIdtSuperclass)) AddOwned(AddClassItem(nullptr, kIdtSuperclass), kIdtSuperclass, 0);
      break;
    case gmTasks:
      for (int32_t i = 1; i <= TypeCount(); ++i) {
        TOMType* type = ShownType(i);
        if (!type || type->Type->kind != kClassKind) continue;
        // The folder is made when its first class turns up, so tasks without a shown class get
        // none. Classes with an empty task share a folder with an empty caption.
        AddClassItem(TaskFolder(type->Type->Task, true), i);
      }
      break;
    case gmExternal:
      if (const TType* external = DesignModel().GetTypes().ExternalDataType)
        AddDescendants(nullptr, external->IDT, false, 0);
      break;
    default:
      break;
  }
  tree_->ExpandAll();
  tree_->EndUpdate();
}

TKxCustomTreeItem* TOMBrowserDialog::FindClassItem(int32_t idt) const {
  // Returns the first match, which matters in a view where one class can have several items.
  for (TKxCustomTreeItem* item : tree_->GetAllItems())
    if (const TOMTypeAddr* address = ItemAddr(item); address && address->IDT == idt) return item;
  return nullptr;
}

std::unique_ptr<TOMTypeAddr> TOMBrowserDialog::SelectedAddr() const {
  const TOMTypeAddr* address = ItemAddr(tree_->GetSelectedItem());
  // The caller gets its own copy, so the number stays usable after the tree is refilled and the
  // item is gone.
  return address ? std::make_unique<TOMTypeAddr>(address->IDT) : nullptr;
}

void TOMBrowserDialog::GroupingChosen() {
  if (choosing_) return;
  const int32_t index = combo_->GetItemIndex();
  if (index < 0) return;
  const auto mode = static_cast<uint8_t>(combo_->GetItem(index)->IntData);
  // Choosing the current grouping again keeps the tree and its selection.
  if (mode == GroupMode) return;
  GroupMode = mode;
  FillTree();
  SelectionChanged();
}

void TOMBrowserDialog::UpdateActions() {
  const bool bound = SelectedAddr() != nullptr;
  // Adding needs no selection, because AddClass falls back to a root class as the parent.
  actions_[caAdd]->SetEnabled(true);
  actions_[caDelete]->SetEnabled(bound);
  actions_[caProps]->SetEnabled(bound);
}

void TOMBrowserDialog::SelectionChanged() {
  UpdateActions();
  // The panels take ownership of the address, so a fresh copy is made for each; with no class
  // selected they receive none and are reloaded all the same.
  plain_->SetTypeAddr(SelectedAddr());
  plain_->LoadValues();
  relations_->SetTypeAddr(SelectedAddr());
  relations_->LoadValues();
  forms_->SetClassAddr(SelectedAddr());
  forms_->LoadValues();
}

// ---- the commands ----

void TOMBrowserDialog::AddClass() {
  // The selection is read before the dialog opens, and the code after the dialog relies on these
  // same values.
  std::unique_ptr<TOMTypeAddr> selected = SelectedAddr();
  TKxCustomTreeItem* selectedItem = tree_->GetSelectedItem();
  TModalNear<TOMClassCreateDialog> call(this);
  TOMClassCreateDialog& dialog = *call.Dialog;
  if (selected)
    if (TOMType* type = GetOMGlobal().GetTypeByAddr(*selected); type && type->Type) dialog.PresetTask = type->Type->Task;
  switch (GroupMode) {
    case gmInheritance:
      dialog.Kind = ckHeir;
      // Without a selected class the parent offered is the inheritance root, whose heirs stand at
      // the top level of this view.
      dialog.SetParentAddr(selected ? std::make_unique<TOMTypeAddr>(selected->IDT)
                                    : std::make_unique<TOMTypeAddr>(kIdtClassRoot));
      break;
    case gmOwnership:
      dialog.Kind = ckClass;
      dialog.SetParentAddr(selected ? std::make_unique<TOMTypeAddr>(selected->IDT)
                                    : std::make_unique<TOMTypeAddr>(kIdtSuperclass));
      break;
    case gmTasks:
      dialog.Kind = ckClass;
      dialog.SetParentAddr(std::make_unique<TOMTypeAddr>(kIdtSuperclass));
      // With a folder selected its caption is the task name, so the new class starts with that
      // task; a selected class has already supplied its own task above.
      if (!selected && selectedItem && !selectedItem->GetParentItem()) dialog.PresetTask = ItemText(selectedItem);
      break;
    default:
      break;
  }
  if (dialog.ShowModal() != mrOk || !dialog.CreatedAddr()) return;
  const int32_t made = dialog.CreatedAddr()->IDT;
  TKxCustomTreeItem* parent = nullptr;
  switch (GroupMode) {
    case gmInheritance:
      // No selected class means the root was offered as parent; the root has no item, so the new
      // class goes to the top level.
      parent = selectedItem && selected ? selectedItem : nullptr;
      break;
    case gmOwnership: {
      const TType* type = DesignTypeOf(made);
      const TType* owner = type ? SuperObjectTypeOf(*type) : nullptr;
      // The owner is read from the created class, not from the selection. If it has no item in the
      // tree, the new class goes to the top level.
      parent = owner ? FindClassItem(owner->IDT) : nullptr;
      break;
    }
    case gmTasks: {
      const TType* type = DesignTypeOf(made);
      // Creates the folder if this is the first class of its task.
      parent = TaskFolder(type ? type->Task : std::string(), true);
      break;
    }
    default:
      // No parent is known for a class created under the external types: it goes to the top level.
      break;
  }
  TKxCustomTreeItem* item = AddClassItem(parent, made);
  item->ExpandParents();
  tree_->SelectItem(item);
  SelectionChanged();
}

void TOMBrowserDialog::DeleteClass() {
  std::unique_ptr<TOMTypeAddr> selected = SelectedAddr();
  if (!selected) return;
  if (!ShowQuestion(kDeleteClassCaption, kDeleteClassQuestion, actions_[caDelete]->InvokingControl())) return;
  InOutwardUpdate([&] {
    // The class is looked up again by address once the question is answered, and a missing one
    // raises instead of being skipped.
    TOMType* type = GetOMGlobal().GetTypeByAddr(*selected);
    if (!type || !type->Type) RaiseKxError("Класс не найден"_cp);
    type->DeleteEntity();
  });
  // The whole tree is rebuilt, since the class may have had several items and others below it.
  // Nothing is selected afterwards, so the panels are emptied.
  FillTree();
  SelectionChanged();
}

void TOMBrowserDialog::ShowClassProps() {
  std::unique_ptr<TOMTypeAddr> selected = SelectedAddr();
  TKxCustomTreeItem* item = tree_->GetSelectedItem();
  if (!selected || !item) return;
  // A separate copy is needed because the selected address is moved into the dialog below, while
  // the item is rebound after it closes.
  const TOMTypeAddr shown(selected->IDT);
  TModalNear<TOMClassPropsDialog> call(this);
  call.Dialog->SetTypeAddr(std::move(selected));
  if (TControl* anchor = actions_[caProps]->InvokingControl()) call.Dialog->SetPlacementAnchor(anchor);
  if (call.Dialog->ShowModal() != mrOk) return;
  // Only this item's icon, caption and binding are renewed; the tree is not regrouped, so the item
  // keeps its place and the selection survives.
  ShowEntityOnControl(item, &shown, kShowIcon | kShowCaption | kShowBind);
  SelectionChanged();
}

}  // namespace kx
