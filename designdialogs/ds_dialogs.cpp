/*
 * Lets the user list, create and configure the data sources of a scenario entity in three modal
 * dialogs. The list runs the creation dialog and builds a source from its results, or opens the
 * property dialog on the selected source. The creation dialog derives link and kind from the
 * chosen class and publishes its results in Apply. The property dialog edits clones of the
 * sortings and attribute options and writes them back in Apply, whereas links are added to and
 * removed from the source at once. Rows keep plain pointers in Data, so a row and its object must
 * go together.
 */
#include "designdialogs/ds_dialogs.h"

#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/data_edit.h"
#include "controls/form_builder.h"
#include "controls/kx_action.h"
#include "controls/layout.h"
#include "controls/kx_edit.h"
#include "controls/kx_menu.h"
#include "controls/kx_panel.h"
#include "controls/kx_tool_bar.h"
#include "controls/kx_tree.h"
#include "controls/message_box.h"
#include "designdialogs/dialog_helpers.h"
#include "designdialogs/ds_links.h"
#include "designdialogs/designdialogs_library.h"
#include "designdialogs/modal_near.h"
#include "designdialogs/om_pickers.h"
#include "designdialogs/type_combos.h"
#include "designdialogs/variable_dialogs.h"
#include "engine/value_engine.h"
#include "foundation/errors.h"
#include "objmodel/attrs.h"
#include "objmodel/om_entities.h"
#include "objmodel/types.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "scenario/cl_data_source.h"
#include "scenario/data_source.h"
#include "scenario/ds_links.h"
#include "scenario/ds_selection.h"
#include "scenario/entity_addresses.h"
#include "scenario/sc_entity.h"
#include "scenario/design_dialogs.h"
#include "values/atoms.h"

namespace kx {
namespace {

using design_dialogs::SetRowVisible;
using design_dialogs::CopyOf;
using design_dialogs::ShowInColumn;
using design_dialogs::SetCaptionColumnWidth;

// Splits the attributes between two controls: those of this type or a descendant are offered as
// filter keys, the others as sortings.
constexpr int32_t kLogicalIDT = 4;

const TOMAttrAddr* BoundAttr(TObject* control) {
  return dynamic_cast<const TOMAttrAddr*>(GetControlEntityAddr(control));
}

// Gives none for an attribute address, even where it could also be read as a type address, so a
// link is not taken for a class.
const TOMTypeAddr* BoundType(TObject* control) {
  const TOMAddr* bound = GetControlEntityAddr(control);
  if (!bound || dynamic_cast<const TOMAttrAddr*>(bound)) return nullptr;
  return dynamic_cast<const TOMTypeAddr*>(bound);
}

// Picture, text and owned object are cleared together; ChooseClass relies on this to drop a link
// that was picked for the previous class.
void ClearShown(TKxData* edit) {
  edit->Image().Clear();
  edit->Text().SetText("");
  edit->SetOwnedObject(nullptr);
}

// The type itself counts as its own descendant. A null type, or a base the model cannot resolve,
// gives false.
bool TypeDescendsFrom(const TType* type, int32_t IDT) {
  if (!type) return false;
  if (type->IDT == IDT) return true;
  TOMType* base = GetOMGlobal().GetType(IDT);
  return base && base->Type && type->InheritsFrom(base->Type);
}

// The attributes a data source's settings are kept for: live, not relation ends nor sortings, not the
// standard attributes or the superclass reference, not hidden.
std::vector<TOMAttr*> EligibleAttrs(TOMType* type) {
  // A null type ends the loop before its first turn, so callers may pass the class of an
  // unconfigured source and get an empty list.
  std::vector<TOMAttr*> attrs;
  for (TOMAttr* attr = nullptr; type && type->NextAttr(attr);)
    if (!attr->IsRelationBase() && !attr->IsSortingAttr() && !attr->IsSystemAttr() && !attr->IsHidden())
      attrs.push_back(attr);
  return attrs;
}

// All three parts must match. Null equals nothing, not even another null, so with no default
// sorting set no row is marked as the default.
bool SameAttr(const TOMAttrAddr* a, const TOMAttrAddr* b) {
  return a && b && a->IDT == b->IDT && a->IDA == b->IDA && a->Elem == b->Elem;
}

// A null entry stands for a separator: {add, delete, nullptr, props} gives three commands with a
// line before the last. FillBar reads its list the same way and puts a spacer there.
void FillMenu(TKxPopupMenu* menu, std::initializer_list<TKxAction*> actions) {
  for (TKxAction* action : actions) {
    if (action)
      TKxMenuItem::CreateForAction(menu, action);
    else
      TKxMenuItem::CreateSeparator(menu);
  }
}

void FillBar(TKxToolBar* bar, std::initializer_list<TKxAction*> actions) {
  for (TKxAction* action : actions) {
    if (action)
      bar->AddActionButton(action);
    else
      bar->AddSpacer();
  }
}

}  // namespace

// ---- TDSListDialog ----

TDSListDialog::TDSListDialog(platform::TComponent* owner) : TKxCustomListDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kDSListCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr("ds");
  SetWidth(500);
  KeepState = true;
  actions_[laAdd] = TKxAction::CreateInCategory(this, "1", "Добавить"_cp, "Добавить новый источник данных"_cp, "add",
                                                [this](TObject*) { AddSource(); });
  actions_[laDelete] = TKxAction::CreateInCategory(this, "1", "Удалить"_cp, "Удалить источник данных"_cp, "delete",
                                                   [this](TObject*) { DeleteSource(); });
  actions_[laProps] = TKxAction::CreateInCategory(this, "2", "Свойства"_cp, "Свойства источника данных"_cp, "view",
                                                  [this](TObject*) { ShowProps(); });
  // Tool bar, popup menu and double click share the same action objects, so one SetEnabled in
  // UpdateActions reaches each of them.
  FillBar(ToolBar(), {actions_[laAdd], actions_[laDelete], actions_[laProps]});
  popup_ = new TKxPopupMenu(this);
  FillMenu(popup_, {actions_[laAdd], actions_[laDelete], nullptr, actions_[laProps]});
  TKxTree* tree = Tree();
  tree->SetFlatListLook();
  tree->AddColumn("Имя"_cp, "", 100);
  tree->AddColumn("Класс"_cp, "", 100);
  tree->AddColumn("Зависимости"_cp, "", 400);
  tree->SetHeaderVisible(true);
  tree->DblClickAction = actions_[laProps];
  tree->OnChange = [this](TObject*) { UpdateActions(); };
  PopupOnRightClick(tree, popup_);
  UpdateActions();
}

// Both handlers lead back into this dialog, so they are removed before the base class takes the
// tree down.
TDSListDialog::~TDSListDialog() {
  Tree()->OnChange = nullptr;
  Tree()->OnMouseUp = nullptr;
}

// Entity must be set before the dialog is shown, because Fill reads it here.
void TDSListDialog::FirstShow() {
  Fill();
  TKxCustomListDialog::FirstShow();
  UpdateActions();
}

void TDSListDialog::Fill() {
  TKxTree* tree = Tree();
  // Updates are closed on the error path too, before the error is passed on; otherwise the tree
  // would stay locked.
  tree->BeginUpdate();
  try {
    tree->ClearSelection();
    tree->Items().Clear();
    // The collected list lives only for this block, while the rows keep pointers to the sources
    // themselves.
    std::unique_ptr<TDSList> list = Entity ? Entity->CollectDataSources(false) : nullptr;
    for (int32_t i = 0; i < TDSList::CountOf(list.get()); ++i)
      ShowItem(*TKxTreeItem::CreateIn<TKxTreeItem>(tree), *list->GetItem(i));
  } catch (...) {
    tree->EndUpdate();
    throw;
  }
  tree->EndUpdate();
}

// Serves new rows and rows shown again after an edit, so it sets each of the three columns anew.
void TDSListDialog::ShowItem(TKxTreeItem& item, TCustomDataSource& source) {
  item.Data = &source;
  item.SetText(source.GetCaption());
  item.GetImageContainer().SetImageAddr(source.GetIsList() ? "scroll" : "object");
  TOMType* type = DSClassType(source);
  ShowInColumn(item, 1, type);
  // Names follow the order of the links. For two links of which the second has no master, the cell
  // reads the first master's caption, a comma and kDSNoMaster.
  std::string masters;
  for (TDSLink* link : source.MasterLinks().Items()) {
    if (!masters.empty()) masters += ", ";
    masters += link->GetMaster() ? link->GetMaster()->GetCaption() : std::string(kDSNoMaster);
  }
  item.GetItemValue(2).Text().SetText(masters);
}

// A source is returned only while the entity's directory lists it; for anything else the result is
// none, and Delete and Properties are disabled.
TCustomDataSource* TDSListDialog::GetSelected() const {
  TKxCustomTreeItem* item = Tree()->GetSelectedItem();
  auto* source = item ? dynamic_cast<TCustomDataSource*>(item->Data) : nullptr;
  TDSDirectory* directory = Entity ? Entity->GetDirectory() : nullptr;
  if (!source || !directory) return nullptr;
  // Directory positions start at 1, so the last one is GetCount() itself.
  for (int32_t i = 1; i <= directory->GetCount(); ++i)
    if (directory->GetDataSource(i) == source) return source;
  return nullptr;
}

void TDSListDialog::UpdateActions() {
  TCustomDataSource* selected = GetSelected();
  actions_[laAdd]->SetEnabled(true);
  // The caption tells which source the new one would depend on: with A selected it is
  // kDSAddRelative followed by A in quotes, with no selection the plain word.
  actions_[laAdd]->SetCaption(selected ? std::string(kDSAddRelative) + "\"" + selected->GetCaption() + "\""
                                       : std::string("Добавить"_cp));
  actions_[laDelete]->SetEnabled(selected != nullptr);
  actions_[laProps]->SetEnabled(selected != nullptr);
}

void TDSListDialog::AddSource() {
  if (!Entity) return;
  // Read once before the dialog opens, so the source shown there and the master linked below are
  // the same.
  TCustomDataSource* relative = GetSelected();
  TModalNear<TDSCreateDialog> call(this);
  call.Dialog->RelativeSource = relative;
  if (call.Dialog->ShowModal() != mrOk) return;
  // Nothing is created until OK, so cancelling leaves the entity untouched.
  TCustomDataSource* made = Entity->CreateOwnDataSource(true);
  if (!made) return;
  try {
    // Class, name and kind are set inside one update, and the inner catch closes it before the
    // outer one deletes the source. The master link follows after the update has ended.
    made->State().BeginUpdate();
    try {
      const TOMTypeAddr* classAddr = call.Dialog->GetClassAddr();
      if (classAddr) made->SetClassAddr(std::make_unique<TOMTypeAddr>(*classAddr));
      made->SetName(call.Dialog->ResultName);
      made->SetIsList(call.Dialog->ResultIsList);
    } catch (...) {
      made->State().EndUpdate();
      throw;
    }
    made->State().EndUpdate();
    const TOMAttrAddr* link = call.Dialog->GetLinkAttr();
    // A link needs both a relative source and a valid attribute; without either the new source
    // stands alone.
    if (relative && link && link->IsValid()) made->AddMasterLink(relative, link, true);
  } catch (...) {
    // A source that could not be set up completely is removed again, so the entity keeps no
    // half-configured one.
    delete made;
    throw;
  }
  auto* item = TKxTreeItem::CreateIn<TKxTreeItem>(Tree());
  ShowItem(*item, *made);
  UpdateActions();
}

void TDSListDialog::DeleteSource() {
  TCustomDataSource* selected = GetSelected();
  if (!selected) return;
  if (!ShowQuestion(kDSDeleteCaption, kDSDeleteQuestion, this)) return;
  // The row goes along with the source: left behind, its Data would point at a destroyed object.
  TKxCustomTreeItem* item = Tree()->GetSelectedItem();
  delete selected;
  delete item;
  UpdateActions();
}

void TDSListDialog::ShowProps() {
  TCustomDataSource* selected = GetSelected();
  if (!selected) return;
  TModalNear<TDSPropsDialog> call(this);
  call.Dialog->Source = selected;
  if (call.Dialog->ShowModal() != mrOk) return;
  // The source is the same object as before, so its row is refilled in place and keeps position
  // and selection.
  if (auto* item = dynamic_cast<TKxTreeItem*>(Tree()->GetSelectedItem())) ShowItem(*item, *selected);
  UpdateActions();
}

// ---- TDSCreateDialog ----

TDSCreateDialog::TDSCreateDialog(platform::TComponent* owner) : TKxPropDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kDSCreateCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr("ds::::new");
  SetWidth(300);
  KeepState = true;
  // NewLayout redirects the Add calls that follow into its column; the saved layout is put back
  // once the controls are made.
  TKxLayout* saved = CurrentLayout();
  NewLayout(ClientPanel(), lmColumn, 10, 6);
  relative_ = AddDataEdit("", "Относительно источника"_cp, ckAbove, nullptr);
  relative_->SetOptions(relative_->Options() | kpoReadOnly);
  name_ = AddEdit("Имя"_cp, ckAbove);
  class_ = AddDataEdit("view", "Класс"_cp, ckAbove, [this](TObject*) { PickClass(); });
  link_ = AddDataEdit("view", "Связь через ссылку"_cp, ckAbove, [this](TObject*) { PickLink(); });
  kind_ = AddComboBox("Тип"_cp, ckAbove, nullptr);
  // Position and data value are deliberately equal, 0 for object and 1 for list: Recompute works
  // with positions while Apply reads the data.
  kind_->AddItem("Объектный"_cp, "object", 0);
  kind_->AddItem("Списковый"_cp, "scroll", 1);
  SetCurrentLayout(saved);
  AdjustHeight();
  AssignActiveControl(name_);
}

TDSCreateDialog::~TDSCreateDialog() = default;

// RelativeSource must be set before showing. Without it the source and link rows are hidden, and
// the height is adjusted again afterwards to close the gap.
void TDSCreateDialog::FirstShow() {
  TKxPropDialog::FirstShow();
  if (RelativeSource) ShowEntityOnControl(relative_, RelativeSource, kShowIcon | kShowCaption);
  SetRowVisible(relative_, RelativeSource != nullptr);
  SetRowVisible(link_, RelativeSource != nullptr);
  Recompute();
  AdjustHeight();
}

// The old link belonged to the previous class, so it is cleared before Recompute, which can then
// propose one that fits the new class.
void TDSCreateDialog::ChooseClass(const TOMTypeAddr& address) {
  ShowEntityOnControl(class_, &address, kShowIcon | kShowCaption | kShowBind);
  ClearShown(link_);
  Recompute();
}

// Recompute has to follow, because a valid link fixes the kind.
void TDSCreateDialog::ChooseLink(const TOMAttrAddr& address) {
  ShowEntityOnControl(link_, &address, kShowIcon | kShowCaption | kShowBind);
  Recompute();
}

void TDSCreateDialog::PickClass() {
  TOMGlobal& om = GetOMGlobal();
  TOMType* relativeClass = RelativeSource ? DSClassType(*RelativeSource) : nullptr;
  std::vector<const TObject*> candidates;
  // Type identifiers run from 1 to GetTypeCount() inclusive; gaps and deleted types are skipped.
  for (int32_t idt = 1; idt <= om.GetTypeCount(); ++idt) {
    TOMType* type = om.GetType(idt);
    if (!type || !type->Type || type->IsDeleted()) continue;
    // Beside a relative source, a class fits if it has a relation attribute to that source's
    // class, and a relative without a class leaves no candidates. Alone, any descendant of the
    // root class fits, but not the root itself.
    const bool fits = RelativeSource ? relativeClass && type->FindRelationAttrTo(relativeClass) != nullptr
                                     : TypeDescendsFrom(type->Type, kClassRootIDT) && idt != kClassRootIDT;
    if (fits) candidates.push_back(&type->GetAddr());
  }
  TModalNear<TOMSelectDialog> call(this);
  call.Dialog->SetName(kDSSelectClassName);
  if (TKxTextContainer* caption = call.Dialog->GetCaption()) caption->SetText(kDSSelectClassCaption);
  call.Dialog->SetEntities(std::move(candidates));
  if (call.Dialog->ShowModal() != mrOk) return;
  if (const auto* chosen = dynamic_cast<const TOMTypeAddr*>(call.Dialog->GetSelected())) {
    // Copied first, so that ChooseClass does not depend on what the picker holds as its selection.
    const TOMTypeAddr copy(*chosen);
    ChooseClass(copy);
  }
}

void TDSCreateDialog::PickLink() {
  TOMType* relativeClass = RelativeSource ? DSClassType(*RelativeSource) : nullptr;
  const TOMTypeAddr* chosenClass = BoundType(class_);
  TOMType* type = chosenClass ? GetOMGlobal().GetTypeByAddr(*chosenClass) : nullptr;
  if (!relativeClass || !type) return;
  // Links found with the flag false come first, followed by those found with true; Recompute tries
  // the two in the same order.
  std::vector<std::unique_ptr<TOMAttrAddr>> attrs = CollectDSLinkAttrs(relativeClass, type, false);
  for (auto& attr : CollectDSLinkAttrs(relativeClass, type, true)) attrs.push_back(std::move(attr));
  // Declared after attrs and therefore destroyed before it: the picker holds plain pointers to
  // addresses that attrs owns.
  TModalNear<TOMSelectDialog> call(this);
  call.Dialog->SetName(kDSLinkAttrDialogName);
  call.Dialog->KeepState = true;
  if (TKxTextContainer* caption = call.Dialog->GetCaption()) caption->SetText(kDSLinkAttrCaption);
  std::vector<const TObject*> entities;
  for (const auto& attr : attrs) entities.push_back(attr.get());
  call.Dialog->SetEntities(std::move(entities));
  if (call.Dialog->ShowModal() != mrOk) return;
  if (const auto* chosen = dynamic_cast<const TOMAttrAddr*>(call.Dialog->GetSelected())) {
    const TOMAttrAddr copy(*chosen);
    ChooseLink(copy);
  }
}

// Brings link and kind in line with the chosen class; runs at first show and after each choice.
// Kind is a position in the combo box: -1 none, 0 object, 1 list.
void TDSCreateDialog::Recompute() {
  TOMGlobal& om = GetOMGlobal();
  const TOMTypeAddr* classAddr = BoundType(class_);
  TOMType* type = classAddr && classAddr->IsValid() ? om.GetTypeByAddr(*classAddr) : nullptr;
  if (type && !type->Type) type = nullptr;
  int32_t kind = kind_->GetItemIndex();
  bool listRelation = false;
  if (type) {
    for (TOMAttr* attr = nullptr; type->NextAttr(attr);) {
      TOMAttr* opposite = attr->IsDirectRelationBase() ? attr->GetOppositeAttr() : nullptr;
      // One direct relation whose opposite end is not an object reference is enough to make a list
      // possible.
      if (opposite && !opposite->IsObjectRef()) listRelation = true;
    }
    // A first choice of class proposes a list, which the next line takes back if the class has no
    // list relation: -1 becomes 1, then 0. A kind already chosen is kept where it is still
    // possible.
    if (kind == -1) kind = 1;
    if (!listRelation && kind == 1) kind = 0;
  } else {
    kind = -1;
  }
  const TOMAttrAddr* link = BoundAttr(link_);
  TOMType* relativeClass = RelativeSource ? DSClassType(*RelativeSource) : nullptr;
  // Proposes the first link found only while none is valid, so a link the user picked survives.
  // The second direction is tried when the first gives nothing.
  if (RelativeSource && type && !(link && link->IsValid())) {
    std::vector<std::unique_ptr<TOMAttrAddr>> attrs = CollectDSLinkAttrs(relativeClass, type, false);
    if (attrs.empty()) attrs = CollectDSLinkAttrs(relativeClass, type, true);
    if (!attrs.empty()) {
      ShowEntityOnControl(link_, attrs.front().get(), kShowIcon | kShowCaption | kShowBind);
      // Read again, because the pointer taken above dates from before the new binding.
      link = BoundAttr(link_);
    }
  }
  const bool linkValid = link && link->IsValid();
  // A valid link overrides the kind worked out so far: an object reference gives 0, another
  // attribute 1, and one the model cannot find gives 0.
  if (linkValid) {
    TOMAttr* attr = om.GetAttrByAddr(*link);
    kind = attr && !attr->IsObjectRef() ? 1 : 0;
  }
  link_->SetEnabled(type != nullptr);
  kind_->SetItemIndex(kind);
  // The user may change the kind only where a real choice is left: the class allows lists and no
  // link has decided.
  kind_->SetButtonShown(type && listRelation && !linkValid);
}

// The results are the dialog's own copies. A caller reads them after ShowModal returns mrOk, while
// the dialog still exists.
void TDSCreateDialog::Apply() {
  TKxPropDialog::Apply();
  ResultName = name_->Text().Text();
  const TOMTypeAddr* classAddr = BoundType(class_);
  resultClass_ = classAddr ? std::make_unique<TOMTypeAddr>(*classAddr) : nullptr;
  resultLink_ = CopyOf(BoundAttr(link_));
  ResultIsList = kind_->GetSelectedData() == 1;
}

// ---- TDSPropsDialog ----

TDSPropsDialog::TDSPropsDialog(platform::TComponent* owner) : TKxTreePageDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kDSPropsCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr("ds");
  SetWidth(500);
  KeepState = true;
  // Each action is stored under its own enum value, so the order of the calls below does not
  // matter.
  auto action = [this](TPropsAction which, std::string_view caption, std::string_view image, auto handler) {
    actions_[which] = TKxAction::CreateInCategory(this, "", caption, caption, image, [handler](TObject*) { handler(); });
  };
  action(paAddLink, "Добавить зависимость"_cp, "add", [this] { AddLink(); });
  action(paDeleteLink, "Удалить зависимость"_cp, "delete", [this] { DeleteLink(); });
  action(paLinkProps, "Свойства зависимость"_cp, "view", [this] { ShowLinkProps(); });
  action(paAddOption, "Добавить настройку для атрибута"_cp, "add", [this] { AddOption(); });
  action(paDeleteOption, "Удалить настройку для атрибута"_cp, "delete", [this] { DeleteOption(); });
  action(paSetDefault, "Задать сортировку по умолчанию"_cp, "res>ok", [this] { SetDefaultSorting(); });
  action(paResetDefault, "Сбросить сортировку по умолчанию"_cp, "res>cancel", [this] { ResetDefaultSorting(); });
  action(paToggleUse, "Изменить флаг использования"_cp, "checkbox#1", [this] { ToggleUse(); });
  action(paConflicts, "Конфликты (отсутствующие сортировки, фильтры)"_cp, "res>warning", [this] { ShowConflicts(); });

  TKxTreePageControl* pages = PageControl();
  // The page tree keeps its width; the pages take the rest.
  pages->Tree()->SetLayoutWidth(170);
  pages->Tree()->SetWidthSizing(kSizingFixed);
  TKxLayout* saved = CurrentLayout();

  // Each page gets a layout of its own, and the Add calls go to the layout made last; a control
  // moved past the next NewLayout would land on another page.
  TKxPanel* page = pages->AddPage("Основные"_cp, "object", nullptr);
  NewLayout(page, lmColumn, 10, 6);
  name_ = AddEdit("Имя"_cp, ckAbove);
  class_ = AddDataEdit("view", "Класс"_cp, ckAbove, [this](TObject*) { PickClass(); });
  isList_ = AddCheckBox("Списковый"_cp, nullptr);
  createString_ = AddEdit("Строка, отображаемая в меню для создания нового объекта"_cp, ckLeft);
  SetCaptionColumnWidth({createString_}, 130);

  page = pages->AddPage("Дополнительные"_cp, "execution", nullptr);
  NewLayout(page, lmColumn, 10, 6);
  dependModify_ = AddCheckBox("Модификация в контексте модификации мастера"_cp, nullptr);
  forceMaster_ = AddCheckBox("Применять модификацию в управляющих источниках\rпри начале собственной модификации"_cp,
                             nullptr);
  autoApply_ = AddComboBox("Автоприменение"_cp, ckLeft, nullptr);
  autoApply_->AddItem("Выключено"_cp, "", aamOff);
  autoApply_->AddItem("Применение"_cp, "", aamApply);
  autoApply_->AddItem("Применение и закрытие"_cp, "", aamApplyAndClose);
  createAutoApply_ = AddCheckBox("Автоприменение после создания"_cp, nullptr);

  listPage_ = pages->AddPage("Список объектов"_cp, "list", nullptr);
  TKxLayout* listLayout = NewLayout(listPage_, lmColumn, 10, 6);
  AddGroupBox("Сортировки"_cp, 8);
  // The row puts the tree and the vertical tool bar side by side inside the group box. Returning
  // to listLayout afterwards places the check boxes below the box instead of in it.
  NewSubLayout(lmRow, 0, 4);
  sortings_ = AddTree(false, "", ckAbove);
  sortings_->SetStripedRows(true);
  sortings_->AddColumn("По умолчанию"_cp, "", 100);
  sortings_->AddColumn("Атрибут"_cp, "", 200);
  sortings_->AddColumn("Разрешить"_cp, "", 100);
  sortings_->SetHeaderVisible(true);
  FillBar(AddToolBar(kToolBarVertical, 0, 0), {actions_[paSetDefault], actions_[paResetDefault], nullptr,
                                               actions_[paToggleUse], nullptr, actions_[paConflicts]});
  PopLayout();
  SetCurrentLayout(listLayout);
  dynamic_ = AddCheckBox("Разрешить динамическую сортировку"_cp, nullptr);
  invert_ = AddCheckBox("Обратно сортированный список по умолчанию"_cp, nullptr);
  filterKey_ = AddComboBox("Ключ фильтрации"_cp, ckLeft, nullptr);
  sortingMenu_ = new TKxPopupMenu(this);
  FillMenu(sortingMenu_, {actions_[paSetDefault], actions_[paResetDefault], nullptr, actions_[paToggleUse]});
  sortings_->DblClickAction = actions_[paToggleUse];
  sortings_->OnChange = [this](TObject*) { UpdateActions(); };
  PopupOnRightClick(sortings_, sortingMenu_);

  page = pages->AddPage("Доп. настройка атрибутов"_cp, "attribute", nullptr);
  NewLayout(page, lmColumn, 10, 6);
  FillBar(AddToolBar(kToolBarHorizontal, 0, 0), {actions_[paAddOption], actions_[paDeleteOption]});
  options_ = AddTree(true, "Атрибуты"_cp, ckAbove);
  optionMenu_ = new TKxPopupMenu(this);
  FillMenu(optionMenu_, {actions_[paAddOption], actions_[paDeleteOption]});
  PopupOnRightClick(options_, optionMenu_);
  // Each change of the selected attribute reloads the three editors below, which always show the
  // option of the selected row.
  options_->OnChange = [this](TObject*) {
    LoadOptionEditors();
    UpdateActions();
  };
  StateControls.push_back(AddSpacer(0));
  defaultValue_ = AddEdit("Значение по умолчанию"_cp, ckAbove);
  defaultValue_->OnChange = [this](TObject*) { DefaultValueEdited(); };
  mustInit_ = AddCheckBox("Значение должно быть\rинициализировано"_cp, [this](TObject*) {
    // Filling the editors can raise this event too; loadingOption_ keeps that from being written
    // back as an edit. Without a selected option there is nothing to write.
    if (TDSAttrOption* option = SelectedOption(); option && !loadingOption_) option->SetFirstFlag(mustInit_->Checked());
  });
  noLinkInit_ = AddCheckBox("Запретить инициализацию по связи источников"_cp, [this](TObject*) {
    if (TDSAttrOption* option = SelectedOption(); option && !loadingOption_)
      option->SetSecondFlag(noLinkInit_->Checked());
  });

  page = pages->AddPage("Зависимости"_cp, "ref16", nullptr);
  NewLayout(page, lmColumn, 10, 6);
  FillBar(AddToolBar(kToolBarHorizontal, 0, 0),
          {actions_[paAddLink], actions_[paDeleteLink], nullptr, actions_[paLinkProps]});
  links_ = AddTree(false, "", ckAbove);
  links_->AddColumn("Источник данных"_cp, "ds", 150);
  links_->AddColumn("Ссылка"_cp, "ref16", 150);
  links_->AddColumn("Информация"_cp, "res>info", 400);
  links_->SetHeaderVisible(true);
  links_->DblClickAction = actions_[paLinkProps];
  links_->OnChange = [this](TObject*) { UpdateActions(); };
  linkMenu_ = new TKxPopupMenu(this);
  FillMenu(linkMenu_, {actions_[paAddLink], actions_[paDeleteLink], nullptr, actions_[paLinkProps]});
  PopupOnRightClick(links_, linkMenu_);

  vars_ = pages->AddPanelPage<TVarListPanel>(nullptr);
  vars_->Mode = vmDataSource;

  page = pages->AddPage("Фильтр"_cp, "filter", nullptr);
  NewLayout(page, lmColumn, 10, 6);
  filterUsed_ = AddCheckBox("Использовать фильтр"_cp, nullptr);
  filter_ = DesignDialogsOfLibrary().CreateFormulaTextPanel(page);
  // The formula panel already exists, so the factory just hands it over and the builder adds
  // caption and placement.
  AddCaptionedControlWith([this](platform::TWinControl*) -> TKxCustomPanel* { return &filter_->Panel(); },
                          "Значение фильтра"_cp, ckAbove);

  SetCurrentLayout(saved);
  StateControls.push_back(sortings_);
  StateControls.push_back(links_);
  StateControls.push_back(vars_);
  UpdateActions();
}

// These handlers use the working copies and other controls, which are on their way out once this
// body ends, so they are detached here.
TDSPropsDialog::~TDSPropsDialog() {
  for (TKxTree* tree : {sortings_, options_, links_}) {
    tree->OnChange = nullptr;
    tree->OnMouseUp = nullptr;
  }
  defaultValue_->OnChange = nullptr;
  filterKey_->OnChange = nullptr;
  dynamic_->OnClick = nullptr;
}

// Source must be set before this runs. The working copies come first because the fill methods
// below read them. Handlers that write to sortingCopy_ are attached near the end, so loading the
// stored values does not count as an edit.
void TDSPropsDialog::FirstShow() {
  // None for a source of another class. The settings that only a client source has then keep their
  // initial look, and Apply skips them as well.
  auto* client = dynamic_cast<TClDataSource*>(Source);
  sortingCopy_ = client ? client->SortingProps().Clone() : std::make_unique<TDSSortingProps>();
  const bool list = Source && Source->GetIsList();
  PageControl()->SetPageEnabled(listPage_, list);
  // The sortings page is shown for a list source only, as the source stands when the dialog opens.
  if (TKxTreePageItem* item = PageControl()->ItemOf(listPage_)) item->SetShown(list);
  if (Source) {
    name_->Text().SetText(Source->GetName());
    if (const TOMTypeAddr* classAddr = Source->GetClassAddr())
      ShowEntityOnControl(class_, classAddr, kShowIcon | kShowCaption | kShowBind);
    dependModify_->SetChecked(Source->GetDependModify());
    forceMaster_->SetChecked(Source->GetForceMasterModifyApply());
    isList_->SetChecked(Source->GetIsList());
    optionsCopy_ = Source->AttrOptions().Clone();
  } else {
    optionsCopy_ = std::make_unique<TDSAttrOptions>();
  }
  if (client) {
    autoApply_->SelectByData(client->GetAutoApplyMode());
    createAutoApply_->SetChecked(client->GetCreateAutoApply());
    createString_->Text().SetText(client->GetObjCreateString());
  }
  FillLinks();
  FillFilterKeys();
  FillOptions();
  FillSortings();
  LoadOptionEditors();
  const TOMAttrAddr* filterKey = sortingCopy_->GetSecondAttr();
  // Position 0 is the unset choice and stays selected unless a stored key matches, so the search
  // starts at 1.
  filterKey_->SetItemIndex(0);
  if (filterKey && filterKey->IsValid())
    for (int32_t i = 1; i < filterKey_->GetCount(); ++i)
      if (SameAttr(BoundAttr(filterKey_->GetItem(i)), filterKey)) filterKey_->SetItemIndex(i);
  if (Source) {
    vars_->List = &Source->Vars();
    vars_->Globals = Source->GetGlobalVars();
  }
  filter_->SetDataSource(Source);
  if (client) filter_->SetText(client->GetUserFilterText());
  if (Source) filterUsed_->SetChecked(Source->GetUserFilterUsed());
  dynamic_->SetChecked(sortingCopy_->GetFlag());
  if (client) invert_->SetChecked(client->GetDefInvertList());
  filterKey_->OnChange = [this](TObject*) {
    // The unset item carries no address, so choosing it stores none and thereby removes the key.
    if (sortingCopy_) sortingCopy_->SetSecondAttr(CopyOf(BoundAttr(filterKey_->SelectedItem())));
  };
  dynamic_->OnClick = [this](TObject*) {
    if (sortingCopy_) sortingCopy_->SetFlag(dynamic_->Checked());
  };
  TKxTreePageDialog::FirstShow();
  UpdateActions();
}

void TDSPropsDialog::FillLinks() {
  links_->BeginUpdate();
  links_->ClearSelection();
  links_->Items().Clear();
  // The rows point at the source's live links, not at copies.
  if (Source)
    for (TDSLink* link : Source->MasterLinks().Items()) ShowLinkItem(*TKxTreeItem::CreateIn<TKxTreeItem>(links_), *link);
  links_->EndUpdate();
}

// Also refreshes a row after its link was edited, so the information cell is rebuilt from nothing.
void TDSPropsDialog::ShowLinkItem(TKxTreeItem& item, TDSLink& link) {
  item.Data = &link;
  if (link.GetMaster()) {
    ShowEntityOnControl(&item, link.GetMaster(), kShowIcon | kShowCaption);
  } else {
    item.SetText(kDSNoMaster);
  }
  ShowInColumn(item, 1, link.GetMasterRefAddr());
  std::string info;
  auto add = [&info](std::string_view word) {
    if (!info.empty()) info += ", ";
    info += word;
  };
  // The words are independent of one another: a static link without owner that is not blocked
  // reads "активная", while a dynamic, owned and blocked one reads "динамическая, владеющая".
  if (!link.IsStatic()) add("динамическая"_cp);
  if (link.GetOwner()) add("владеющая"_cp);
  if (!link.GetBlocked()) add("активная"_cp);
  item.GetItemValue(2).Text().SetText(info);
}

void TDSPropsDialog::FillFilterKeys() {
  filterKey_->Clear();
  // Must stay the first item: FirstShow takes position 0 as unset.
  filterKey_->AddItem(kDSNotSet, "", 0);
  TOMType* type = Source ? DSClassType(*Source) : nullptr;
  for (TOMAttr* attr : EligibleAttrs(type)) {
    if (!TypeDescendsFrom(attr->Attr->GetValueType(), kLogicalIDT)) continue;
    TKxComboItem* item = filterKey_->AddItem("", "", 0);
    ShowEntityOnControl(item, attr, kShowIcon | kShowCaption | kShowBind);
  }
}

void TDSPropsDialog::FillSortings() {
  sortings_->BeginUpdate();
  sortings_->ClearSelection();
  sortings_->Items().Clear();
  TOMType* type = Source ? DSClassType(*Source) : nullptr;
  for (TOMAttr* attr : EligibleAttrs(type)) {
    // Logical attributes are left out here because they are offered as filter keys instead.
    if (TypeDescendsFrom(attr->Attr->GetValueType(), kLogicalIDT)) continue;
    // The row keeps a pointer into the working copy, so sortingCopy_ must not be replaced while
    // these rows exist.
    TDSAttrProp& entry = sortingCopy_->GetProp(attr->GetAddr());
    auto* item = TKxTreeItem::CreateIn<TKxTreeItem>(sortings_);
    item->Data = &entry;
    ShowSortingItem(*item);
  }
  sortings_->EndUpdate();
}

// Run again on existing rows whenever the default or the flag changes; that is why the mark is
// also cleared and not just set.
void TDSPropsDialog::ShowSortingItem(TKxTreeItem& item) {
  auto* entry = dynamic_cast<TDSAttrProp*>(item.Data);
  if (!entry) return;
  const bool isDefault = SameAttr(entry->GetAttr(), sortingCopy_->GetDefaultAttr());
  if (isDefault)
    item.GetImageContainer().SetImageAddr("res>ok");
  else
    item.GetImageContainer().Clear();
  ShowInColumn(item, 1, entry->GetAttr());
  item.GetItemValue(2).Image(0).SetImageAddr(entry->GetFlag() ? "checkbox#1" : "checkbox#0");
}

void TDSPropsDialog::FillOptions() {
  options_->BeginUpdate();
  options_->ClearSelection();
  options_->Items().Clear();
  // The source's own options name the items; the working copy holds what they edit.
  if (Source)
    for (int32_t i = 0; i < Source->AttrOptions().GetCount(); ++i) {
      const TOMAttrAddr* attr = Source->AttrOptions().GetItem(i).GetAttr();
      // An option without an attribute has nothing to show or to be found by, so it gets no row.
      if (!attr) continue;
      auto* item = TKxTreeItem::CreateIn<TKxTreeItem>(options_);
      ShowEntityOnControl(item, attr, kShowIcon | kShowCaption | kShowBind);
    }
  options_->EndUpdate();
  if (options_->Items().Count() > 0) options_->SelectItem(options_->Items().GetItem(0));
}

// Matches by address and not by pointer: the rows are built from the source's options, while the
// edits go to their clone. No row, no address or no clone gives none.
TDSAttrOption* TDSPropsDialog::SelectedOption() const {
  const TOMAttrAddr* attr = BoundAttr(options_->GetSelectedItem());
  if (!attr || !optionsCopy_) return nullptr;
  for (int32_t i = 0; i < optionsCopy_->GetCount(); ++i)
    if (SameAttr(optionsCopy_->GetItem(i).GetAttr(), attr)) return &optionsCopy_->GetItem(i);
  return nullptr;
}

// With no option selected the editors are emptied and disabled, which also covers a source without
// options. The flag stays up throughout, so the change handlers ignore the values being set.
void TDSPropsDialog::LoadOptionEditors() {
  loadingOption_ = true;
  TDSAttrOption* option = SelectedOption();
  for (TKxCustomPanel* control : std::initializer_list<TKxCustomPanel*>{defaultValue_, mustInit_, noLinkInit_})
    control->SetEnabled(option != nullptr);
  const TAtomValue* value = option ? option->GetValue() : nullptr;
  // An empty and a zero value both show as blank text, so a stored 0 appears as an empty box.
  defaultValue_->Text().SetText(value && !value->IsEmpty() && !value->IsZero() ? value->GetText() : std::string());
  mustInit_->SetChecked(option && option->GetFirstFlag());
  noLinkInit_->SetChecked(option && option->GetSecondFlag());
  loadingOption_ = false;
}

// Each edit builds a fresh value of the attribute's own type from the text and replaces the old
// one in the working copy. If the attribute or its type cannot be found, the option stays as it
// was.
void TDSPropsDialog::DefaultValueEdited() {
  TDSAttrOption* option = SelectedOption();
  if (loadingOption_ || !option || !option->GetAttr()) return;
  TOMAttr* attr = GetOMGlobal().GetAttrByAddr(*option->GetAttr());
  const TType* valueType = attr && attr->Attr ? attr->Attr->GetValueType() : nullptr;
  if (!valueType) return;
  std::unique_ptr<TAtomValue> value = CreateTypeAtom(*valueType, 0, nullptr, 0);
  value->SetText(defaultValue_->Text().Text());
  option->SetValue(std::move(value));
}

TDSLink* TDSPropsDialog::SelectedLink() const {
  TKxCustomTreeItem* item = links_->GetSelectedItem();
  auto* link = item ? dynamic_cast<TDSLink*>(item->Data) : nullptr;
  // A link counts as selected only while the source still lists it among its master links.
  return link && Source && Source->MasterLinks().IndexOf(link) >= 0 ? link : nullptr;
}

// Only static links may be deleted or edited, and both commands repeat that test. Resetting the
// default sorting depends on one being set, not on the selected row.
void TDSPropsDialog::UpdateActions() {
  TDSLink* link = SelectedLink();
  actions_[paAddLink]->SetEnabled(Source != nullptr);
  actions_[paDeleteLink]->SetEnabled(link && link->IsStatic());
  actions_[paLinkProps]->SetEnabled(link && link->IsStatic());
  actions_[paAddOption]->SetEnabled(Source && DSClassType(*Source));
  actions_[paDeleteOption]->SetEnabled(options_->GetSelectedItem() != nullptr);
  const bool entry = sortings_->GetSelectedItem() != nullptr;
  actions_[paSetDefault]->SetEnabled(entry);
  actions_[paResetDefault]->SetEnabled(sortingCopy_ && sortingCopy_->GetDefaultAttr());
  actions_[paToggleUse]->SetEnabled(entry);
  actions_[paConflicts]->SetEnabled(Source && DSClassType(*Source));
}

void TDSPropsDialog::AddLink() {
  if (!Source) return;
  TModalNear<TDSLinkCreateDialog> call(this);
  call.Dialog->Source = Source;
  if (call.Dialog->ShowModal() != mrOk) return;
  // Goes to the source immediately, unlike options and sortings, which wait for Apply. The
  // dialog's answers are read while it still exists.
  TDSLink* link = Source->AddMasterLink(call.Dialog->Master(), call.Dialog->LinkAttr(), true);
  if (link) ShowLinkItem(*TKxTreeItem::CreateIn<TKxTreeItem>(links_), *link);
  UpdateActions();
}

void TDSPropsDialog::DeleteLink() {
  TDSLink* link = SelectedLink();
  if (!link || !link->IsStatic()) return;
  TKxCustomTreeItem* item = links_->GetSelectedItem();
  // A client source removes links through its own method; for other sources the link leaves the
  // list directly.
  if (auto* client = dynamic_cast<TClDataSource*>(Source))
    client->RemoveLink(link);
  else
    Source->MasterLinks().Remove(link);
  delete item;
  UpdateActions();
}

void TDSPropsDialog::ShowLinkProps() {
  TDSLink* link = SelectedLink();
  if (!link || !link->IsStatic()) return;
  TModalNear<TDSLinkPropDialog> call(this);
  call.Dialog->Link = link;
  call.Dialog->ShowModal();
  // The row is refilled whatever the dialog returned, as it edits the live link.
  if (auto* item = dynamic_cast<TKxTreeItem*>(links_->GetSelectedItem())) ShowLinkItem(*item, *link);
}

void TDSPropsDialog::AddOption() {
  const TOMTypeAddr* classAddr = Source ? Source->GetClassAddr() : nullptr;
  if (!classAddr || !optionsCopy_) return;
  TModalNear<TOMSelectEntityDialog> call(this);
  // The picker starts at the source's class and offers what kDSAttrOptionFlags admits.
  call.Dialog->Manager().Flags = kDSAttrOptionFlags;
  call.Dialog->Manager().SetRootAddr(std::make_unique<TOMTypeAddr>(*classAddr));
  if (call.Dialog->ShowModal() != mrOk) return;
  const auto* chosen = dynamic_cast<const TOMAttrAddr*>(call.Dialog->GetSelectedAddr());
  if (!chosen) return;
  // One option per attribute: a second pick of the same one changes nothing and adds no row.
  for (int32_t i = 0; i < optionsCopy_->GetCount(); ++i)
    if (SameAttr(optionsCopy_->GetItem(i).GetAttr(), chosen)) return;
  // Added to the working copy before its row is selected, because loading the editors looks the
  // option up there.
  optionsCopy_->Add(std::make_unique<TDSAttrOption>(std::make_unique<TOMAttrAddr>(*chosen)));
  auto* item = TKxTreeItem::CreateIn<TKxTreeItem>(options_);
  ShowEntityOnControl(item, chosen, kShowIcon | kShowCaption | kShowBind);
  options_->SelectItem(item);
}

void TDSPropsDialog::DeleteOption() {
  TKxCustomTreeItem* item = options_->GetSelectedItem();
  if (!item) return;
  // The option is found through the selected row, so it has to be removed before the row is
  // deleted.
  if (TDSAttrOption* option = SelectedOption()) optionsCopy_->Remove(option);
  delete item;
  LoadOptionEditors();
  UpdateActions();
}

void TDSPropsDialog::SetDefaultSorting() {
  TKxCustomTreeItem* item = sortings_->GetSelectedItem();
  auto* entry = item ? dynamic_cast<TDSAttrProp*>(item->Data) : nullptr;
  if (!entry) return;
  sortingCopy_->SetDefaultAttr(CopyOf(entry->GetAttr()));
  // All rows are redrawn, since the former default must lose its mark as the new one gains it.
  for (int32_t i = 0; i < sortings_->Items().Count(); ++i)
    if (auto* shown = dynamic_cast<TKxTreeItem*>(sortings_->Items().GetItem(i))) ShowSortingItem(*shown);
  UpdateActions();
}

void TDSPropsDialog::ResetDefaultSorting() {
  // With no default address the comparison fails for each row, and the redraw clears the mark.
  sortingCopy_->SetDefaultAttr(nullptr);
  for (int32_t i = 0; i < sortings_->Items().Count(); ++i)
    if (auto* shown = dynamic_cast<TKxTreeItem*>(sortings_->Items().GetItem(i))) ShowSortingItem(*shown);
  UpdateActions();
}

void TDSPropsDialog::ToggleUse() {
  auto* item = dynamic_cast<TKxTreeItem*>(sortings_->GetSelectedItem());
  auto* entry = item ? dynamic_cast<TDSAttrProp*>(item->Data) : nullptr;
  if (!entry) return;
  // Changes the working copy alone; no other row depends on this flag, so one redraw is enough.
  entry->SetFlag(!entry->GetFlag());
  ShowSortingItem(*item);
}

void TDSPropsDialog::ShowConflicts() {
  const TOMTypeAddr* classAddr = Source ? Source->GetClassAddr() : nullptr;
  if (!classAddr) return;
  TModalNear<TDSSortConflictDialog> call(this);
  call.Dialog->SetClassAddr(std::make_unique<TOMTypeAddr>(*classAddr));
  // The conflicts are examined on the unsaved sortings. The pointer is borrowed, and the working
  // copy outlives the modal call.
  call.Dialog->Props = sortingCopy_.get();
  call.Dialog->ShowModal();
}

void TDSPropsDialog::PickClass() {
  TModalNear<TKxTypeHierarchySelectDialog> call(this);
  // Opens at the class now shown, so the user starts from the present choice.
  if (const TOMTypeAddr* shown = BoundType(class_)) call.Dialog->SelectType(*shown);
  if (call.Dialog->ShowModal() != mrOk) return;
  if (std::unique_ptr<TOMTypeAddr> chosen = call.Dialog->GetSelectedTypeAddr())
    ShowEntityOnControl(class_, chosen.get(), kShowIcon | kShowCaption | kShowBind);
}

void TDSPropsDialog::Apply() {
  // What can refuse is checked before anything is written, so a refused apply leaves the source whole:
  // the class first, then the filter text parsed under that class.
  const TOMTypeAddr* classAddr = Source ? BoundType(class_) : nullptr;
  if (Source && !classAddr) RaiseKxError(kDSClassNotSet);
  auto* client = dynamic_cast<TClDataSource*>(Source);
  // The parsed record is held here and handed over further down, once nothing is left to refuse. A
  // source that is not a client one gets an empty cell, which is then not used.
  PCell filterRecord = client ? client->ParseUserFilter(filter_->GetText(), classAddr) : PCell();
  TKxTreePageDialog::Apply();
  if (!Source) return;
  Source->SetName(name_->Text().Text());
  Source->SetClassAddr(std::make_unique<TOMTypeAddr>(*classAddr));
  Source->SetDependModify(dependModify_->Checked());
  Source->SetForceMasterModifyApply(forceMaster_->Checked());
  Source->SetIsList(isList_->Checked());
  if (client) client->SetUserFilterRecord(std::move(filterRecord));
  Source->SetUserFilterUsed(filterUsed_->Checked());
  if (client) {
    client->SetAutoApplyMode(static_cast<TAutoApplyMode>(autoApply_->GetSelectedData()));
    client->SetCreateAutoApply(createAutoApply_->Checked());
  }
  // The source gets a clone of its own, so the dialog's copy stays valid for the rows and for
  // another Apply.
  Source->SetAttrOptions(optionsCopy_->Clone());
  if (client) {
    client->SetObjCreateString(createString_->Text().Text());
    client->SortingProps().Assign(*sortingCopy_);
    // Set after the assignment, so that copying the sortings cannot overwrite the mark.
    client->SortingProps().SetChanged(true);
    client->SetDefInvertList(invert_->Checked());
  }
}

// ---- plain entry points ----

bool ShowDSProps(TCustomDataSource& source, platform::TControl* near) {
  // The source is only borrowed and must live until the dialog closes; true means that OK was
  // accepted.
  TModalNear<TDSPropsDialog> call(near);
  call.Dialog->Source = &source;
  return call.Dialog->ShowModal() == mrOk;
}

// Returns nothing, because the list creates and deletes sources in the entity while it is open.
void ShowDSList(TCustomScenarioEntity& entity, platform::TControl* near) {
  TModalNear<TDSListDialog> call(near);
  call.Dialog->Entity = &entity;
  call.Dialog->ShowModal();
}

}  // namespace kx
