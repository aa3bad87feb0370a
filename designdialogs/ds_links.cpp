/*
 * Decides which attributes of one data source's class can link it to another's, and builds the
 * designer's pickers and link dialogs on that rule. CollectDSLinkAttrs yields the addresses;
 * CollectCandidateMasters filters a directory with it, and the create and property dialogs offer
 * its results for choice. The tree and the combo borrow a TDSList and read a source back from an
 * item only while that list holds it. The sorting-conflict dialog works apart from this: it
 * compares the allowed sorting keys with the sortings the object model holds and refills its tree
 * after an edit.
 */
#include "designdialogs/ds_links.h"

#include "controls/data_edit.h"
#include "controls/form_builder.h"
#include "controls/kx_action.h"
#include "controls/kx_menu.h"
#include "controls/kx_tool_bar.h"
#include "controls/prop_panel.h"
#include "designdialogs/dialog_helpers.h"
#include "designdialogs/modal_near.h"
#include "designdialogs/om_pickers.h"
#include "designdialogs/sorting_panels.h"
#include "foundation/errors.h"
#include "objmodel/attrs.h"
#include "objmodel/meta_constructor.h"
#include "objmodel/om_entities.h"
#include "objmodel/types.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "scenario/data_source.h"
#include "scenario/ds_links.h"
#include "scenario/ds_selection.h"
#include "scenario/entity_addresses.h"

namespace kx {
namespace {

using design_dialogs::CopyOf;
using design_dialogs::ShowInColumn;

bool SameAttrAddr(const TOMAttrAddr& a, const TOMAttrAddr& b) {
  return a.IDT == b.IDT && a.IDA == b.IDA && a.Elem == b.Elem;
}

// The data source an item or combo entry carries, while the list still holds it.
TCustomDataSource* CarriedSource(const TKxCustomTreeItem* item, const TDSList* list) {
  if (!item || !list) return nullptr;
  auto* source = dynamic_cast<TCustomDataSource*>(item->Data);
  return source && list->IndexOf(source) >= 0 ? source : nullptr;
}

void ShowSourceItem(TKxTreeItem* item, TCustomDataSource* source) {
  ShowEntityOnControl(item, source, kShowIcon | kShowCaption | kShowBind);
  // CarriedSource reads the source back from Data; without this line the item would show a source
  // but count as no selection.
  item->Data = source;
}

// "Укажите ссылку для связи" over the link attributes: a copy of the chosen one; none when cancelled.
std::unique_ptr<TOMAttrAddr> PickLinkAttrFrom(const std::vector<std::unique_ptr<TOMAttrAddr>>& attrs,
                                              platform::TControl* near) {
  TModalNear<TOMSelectDialog> call(near);
  call.Dialog->SetName(kDSLinkAttrDialogName);
  call.Dialog->KeepState = true;
  if (TKxTextContainer* caption = call.Dialog->GetCaption()) caption->SetText(kDSLinkAttrCaption);
  std::vector<const TObject*> entities;
  // The dialog gets bare pointers into attrs, so the caller's vector has to stay alive for the
  // whole modal call.
  for (const auto& attr : attrs) entities.push_back(attr.get());
  call.Dialog->SetEntities(std::move(entities));
  if (call.Dialog->ShowModal() != mrOk) return nullptr;
  const auto* chosen = dynamic_cast<const TOMAttrAddr*>(call.Dialog->GetSelected());
  // The chosen address belongs to attrs, which the callers pass as a temporary, so the result has
  // to be a copy.
  return CopyOf(chosen);
}

void ShowAttrOn(TKxData* edit, const TOMAttrAddr* address) {
  if (address) {
    ShowEntityOnControl(edit, address, kShowIcon | kShowCaption | kShowBind);
  } else {
    edit->Image().Clear();
    edit->Text().SetText("");
    edit->SetOwnedObject(nullptr);
  }
}

}  // namespace

// ---- the link-attribute rule ----

std::vector<std::unique_ptr<TOMAttrAddr>> CollectDSLinkAttrs(TOMType* master, TOMType* slave, bool slaveIsList) {
  std::vector<std::unique_ptr<TOMAttrAddr>> attrs;
  if (!master || !slave || !master->Type || !slave->Type) return attrs;
  // Two addresses are equal when type, attribute and element all agree. Elements 1 and 2 of one
  // attribute are therefore separate links, while a repeated address is dropped and the first
  // keeps its place.
  auto add = [&attrs](std::unique_ptr<TOMAttrAddr> address) {
    for (const auto& held : attrs)
      if (SameAttrAddr(*held, *address)) return;
    attrs.push_back(std::move(address));
  };
  for (TOMAttr* attr = nullptr; master->NextAttr(attr);) {
    // The standard attributes (type, deleted mark, the object itself) lead to no other object.
    if (!attr->Attr || !attr->IsUserAttr() || attr->IsSortingAttr()) continue;
    const TType* valueType = attr->Attr->GetValueType();
    // The slave's class must be the attribute's value class or descend from it. With D derived
    // from B, an attribute of type B can lead to a slave of class D, but an attribute of type D
    // cannot lead to a slave of class B.
    if (!valueType || !valueType->IsClass() || !slave->Type->InheritsFrom(valueType)) continue;
    if (slaveIsList ? !attr->IsBackRelationBase() : !attr->IsObjectRef()) continue;
    const TOMAttrAddr& own = attr->GetAddr();
    const int32_t multiplicity = attr->GetMultiplicity();
    // Multiplicity 3 gives the elements 1, 2 and 3. An embedding of multiplicity 1 also takes this
    // branch and gives element 1, whereas a plain single attribute keeps its own address
    // unchanged.
    if (multiplicity > 1 || attr->GetRelationKind() == rkEmbedding) {
      for (int32_t elem = 1; elem <= multiplicity; ++elem)
        add(std::make_unique<TOMAttrAddr>(own.IDT, own.IDA, elem));
    } else {
      add(std::make_unique<TOMAttrAddr>(own));
    }
  }
  return attrs;
}

// A model type without its Type counts as no class, so a non-null result can have Type used
// without another check.
TOMType* DSClassType(const TCustomDataSource& source) {
  const TOMTypeAddr* address = source.GetClassAddr();
  if (!address || !address->IsValid()) return nullptr;
  TOMType* type = GetOMGlobal().GetTypeByAddr(*address);
  return type && type->Type ? type : nullptr;
}

std::vector<std::unique_ptr<TOMAttrAddr>> CollectDSLinkAttrs(const TCustomDataSource& master,
                                                             const TCustomDataSource& slave) {
  return CollectDSLinkAttrs(DSClassType(master), DSClassType(slave), slave.GetIsList());
}

// The test is symmetric, but two classes that merely share a base are not related, since neither
// inherits from the other.
bool ClassesRelated(const TOMType& a, const TOMType& b) {
  return a.Type && b.Type && (a.Type->InheritsFrom(b.Type) || b.Type->InheritsFrom(a.Type));
}

std::vector<TCustomDataSource*> CollectCandidateMasters(TCustomDataSource& source) {
  std::vector<TCustomDataSource*> masters;
  TDSDirectory* directory = source.GetDirectory();
  TOMType* own = DSClassType(source);
  if (!directory) return masters;
  // The directory counts from 1 to GetCount() inclusive, unlike TDSList, which the controls below
  // read from 0.
  for (int32_t i = 1; i <= directory->GetCount(); ++i) {
    TCustomDataSource* other = directory->GetDataSource(i);
    if (!other || other == &source) continue;
    TOMType* type = DSClassType(*other);
    if (!type) continue;
    // A source without a class gets no masters: the first test is skipped, and the link rule
    // returns nothing for a null slave. A master accepted for its related class alone may have no
    // link attribute at all.
    if ((own && ClassesRelated(*type, *own)) || !CollectDSLinkAttrs(type, own, source.GetIsList()).empty())
      masters.push_back(other);
  }
  return masters;
}

// ---- TDSListTree ----

TDSListTree::TDSListTree(platform::TComponent* owner) : TKxTree(owner) { SetFlatListLook(); }

void TDSListTree::SetDSList(TDSList* list) {
  // The pointer is compared, not the contents. After sources are added to or removed from the held
  // list, Refill has to be called directly.
  if (list == list_) return;
  list_ = list;
  Refill();
}

void TDSListTree::Refill() {
  BeginUpdate();
  try {
    ClearSelection();
    Items().Clear();
    for (int32_t i = 0; i < TDSList::CountOf(list_); ++i)
      ShowSourceItem(TKxTreeItem::CreateIn<TKxTreeItem>(this), list_->GetItem(i));
  } catch (...) {
    // The update has to be closed on failure too, or the tree would be left inside BeginUpdate.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

TCustomDataSource* TDSListTree::GetSelected() const { return CarriedSource(GetSelectedItem(), list_); }

void TDSListTree::SelectDataSource(TCustomDataSource* source) {
  if (!source) {
    ClearSelection();
    return;
  }
  if (GetSelected() == source) return;
  // A source that is not in the list leaves the present selection alone; the combo's method of the
  // same name clears it instead.
  for (int32_t i = 0; i < Items().Count(); ++i)
    if (CarriedSource(Items().GetItem(i), list_) == source) {
      SelectItem(Items().GetItem(i));
      return;
    }
}

// ---- TDSSelectCombo ----

TDSSelectCombo::TDSSelectCombo(platform::TComponent* owner) : TKxComboBox(owner) {}

void TDSSelectCombo::SetDSList(TDSList* list) {
  if (list == list_) return;
  list_ = list;
  Refill();
}

void TDSSelectCombo::Refill() {
  Clear();
  for (int32_t i = 0; i < TDSList::CountOf(list_); ++i) {
    TCustomDataSource* source = list_->GetItem(i);
    ShowSourceItem(AddItem("", "", i), source);
  }
}

TCustomDataSource* TDSSelectCombo::GetSelected() const { return CarriedSource(SelectedItem(), list_); }

void TDSSelectCombo::SelectDataSource(TCustomDataSource* source) {
  // The null test on source matters: an item whose source has left the list also reads as null,
  // and a null source would otherwise select that item instead of clearing the selection.
  for (int32_t i = 0; i < GetCount(); ++i)
    if (source && CarriedSource(GetItem(i), list_) == source) {
      SetSelectedItem(GetItem(i));
      return;
    }
  SetSelectedItem(nullptr);
}

// ---- TDSSelectDialog ----

TDSSelectDialog::TDSSelectDialog(platform::TComponent* owner) : TKxCustomDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kDSSelectCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr("ds::::view");
  SetWidth(200);
  SetHeight(200);
  tree_ = AddCaptionedControl<TDSListTree>("", ckAbove);
  tree_->DblClickAction = DialogAction(daOk);
  tree_->EnterAction = DialogAction(daOk);
  tree_->OnChange = [this](TObject*) { UpdateOk(); };
  AssignActiveControl(tree_);
  UpdateOk();
}

// The handler captures this, so it is removed before the dialog's parts are torn down and a late
// selection change could reach them.
TDSSelectDialog::~TDSSelectDialog() { tree_->OnChange = nullptr; }

void TDSSelectDialog::FirstShow() {
  // The selection is read before SetDSList, because a change of list refills the tree and clears
  // it. It is restored if the new list still holds the source; otherwise the first item is
  // selected.
  TCustomDataSource* before = tree_->GetSelected();
  tree_->SetDSList(List);
  if (before) tree_->SelectDataSource(before);
  if (!tree_->GetSelectedItem() && tree_->Items().Count() > 0) tree_->SelectItem(tree_->Items().GetItem(0));
  TKxCustomDialog::FirstShow();
  UpdateOk();
  SetActiveControl(tree_);
}

// OK follows the source, not the row: a selected item whose source has left the list disables it.
void TDSSelectDialog::UpdateOk() {
  if (TKxAction* ok = DialogAction(daOk)) ok->SetEnabled(tree_ && tree_->GetSelected() != nullptr);
}

// ---- TDSLinkCreateDialog ----

TDSLinkCreateDialog::TDSLinkCreateDialog(platform::TComponent* owner) : TKxPropDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kDSLinkCreateCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr("ref16:::::new");
  SetWidth(300);
  TKxLayout* saved = CurrentLayout();
  NewLayout(ClientPanel(), lmColumn, 10, 6);
  masterEdit_ = AddDataEdit("view", "Источник данных"_cp, ckLeft, [this](TObject*) { PickMaster(); });
  linkEdit_ = AddDataEdit("view", "Ссылка"_cp, ckLeft, [this](TObject*) { PickLinkAttr(); });
  SetCurrentLayout(saved);
  AdjustHeight();
}

TDSLinkCreateDialog::~TDSLinkCreateDialog() = default;

void TDSLinkCreateDialog::FirstShow() {
  TKxPropDialog::FirstShow();
  master_ = nullptr;
  linkAttr_.reset();
  std::vector<TCustomDataSource*> masters;
  if (Source) masters = CollectCandidateMasters(*Source);
  // The first candidate is chosen in advance together with its first link attribute, so the dialog
  // can often be confirmed at once. Without candidates Master() and LinkAttr() both stay null.
  if (!masters.empty()) {
    ChooseMaster(masters.front());
  } else {
    masterEdit_->Image().Clear();
    masterEdit_->Text().SetText("");
    ShowLinkAttr();
  }
  linkEdit_->SetEnabled(master_ != nullptr);
}

void TDSLinkCreateDialog::ChooseMaster(TCustomDataSource* master) {
  master_ = master;
  // The held attribute belongs to the previous master's class, so it goes before a new one is
  // looked up. It stays empty when the new master has no attribute leading to Source.
  linkAttr_.reset();
  if (master) {
    ShowEntityOnControl(masterEdit_, master, kShowIcon | kShowCaption | kShowBind);
    if (Source) {
      std::vector<std::unique_ptr<TOMAttrAddr>> attrs = CollectDSLinkAttrs(*master, *Source);
      if (!attrs.empty()) linkAttr_ = std::move(attrs.front());
    }
  }
  ShowLinkAttr();
  linkEdit_->SetEnabled(master_ != nullptr);
}

void TDSLinkCreateDialog::PickMaster() {
  if (!Source) return;
  // Declared before call, so the list is destroyed after the dialog that borrows it by pointer.
  TDSList candidates(false);
  for (TCustomDataSource* master : CollectCandidateMasters(*Source)) candidates.Add(master);
  TModalNear<TDSSelectDialog> call(this);
  call.Dialog->SetWidth(200);
  call.Dialog->SetHeight(200);
  call.Dialog->List = &candidates;
  if (call.Dialog->ShowModal() != mrOk) return;
  if (TCustomDataSource* chosen = call.Dialog->GetSelected()) ChooseMaster(chosen);
}

void TDSLinkCreateDialog::PickLinkAttr() {
  if (!master_ || !Source || !DSClassType(*master_)) return;
  std::unique_ptr<TOMAttrAddr> chosen = PickLinkAttrFrom(CollectDSLinkAttrs(*master_, *Source), this);
  if (!chosen) return;
  // Reached only with a real choice; cancelling the picker keeps the attribute held so far.
  linkAttr_ = std::move(chosen);
  ShowLinkAttr();
}

void TDSLinkCreateDialog::ShowLinkAttr() { ShowAttrOn(linkEdit_, linkAttr_.get()); }

// ---- TDSLinkPropDialog ----

TDSLinkPropDialog::TDSLinkPropDialog(platform::TComponent* owner) : TKxPropDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kDSLinkPropCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr("ref16:::::view");
  SetWidth(300);
  TKxLayout* saved = CurrentLayout();
  NewLayout(ClientPanel(), lmColumn, 10, 6);
  linkEdit_ = AddDataEdit("view", "Ссылка"_cp, ckLeft, [this](TObject*) { PickLinkAttr(); });
  SetCurrentLayout(saved);
  AdjustHeight();
}

TDSLinkPropDialog::~TDSLinkPropDialog() = default;

// Changes the dialog's own address and its edit; the link itself is not touched until Apply.
void TDSLinkPropDialog::SetLinkAttr(std::unique_ptr<TOMAttrAddr> address) {
  linkAttr_ = std::move(address);
  ShowLinkAttr();
}

void TDSLinkPropDialog::FirstShow() {
  TKxPropDialog::FirstShow();
  // The dialog works on a copy, so closing it without Apply leaves the link as it was.
  SetLinkAttr(Link ? CopyOf(Link->GetMasterRefAddr()) : nullptr);
}

void TDSLinkPropDialog::PickLinkAttr() {
  if (!Link || !Link->GetMaster() || !Link->GetOwnerDS()) return;
  // The link's owner data source takes the slave's place here: the rule looks for attributes of
  // the master's class that lead to the owner's class.
  std::unique_ptr<TOMAttrAddr> chosen =
      PickLinkAttrFrom(CollectDSLinkAttrs(*Link->GetMaster(), *Link->GetOwnerDS()), this);
  if (chosen) SetLinkAttr(std::move(chosen));
}

void TDSLinkPropDialog::Apply() {
  TKxPropDialog::Apply();
  if (!Link) return;
  // The slave side is the other end of the chosen attribute's relation, at the same element; an
  // attribute that ends no relation leaves no slave reference, so the link never keeps one that
  // belonged to the attribute chosen before.
  std::unique_ptr<TOMAttrAddr> slave;
  if (linkAttr_) {
    TOMAttr* attr = GetOMGlobal().GetAttrByAddr(*linkAttr_);
    if (TOMAttr* opposite = attr ? attr->GetOppositeAttr() : nullptr) {
      const TOMAttrAddr& end = opposite->GetAddr();
      slave = std::make_unique<TOMAttrAddr>(end.IDT, end.IDA, linkAttr_->Elem);
    }
  }
  // The link gets a copy because the dialog goes on showing linkAttr_ and may apply it again. Both
  // references are written together, so they describe the same relation.
  Link->SetMasterRefAddr(CopyOf(linkAttr_.get()));
  Link->SetSlaveRefAddr(std::move(slave));
}

void TDSLinkPropDialog::ShowLinkAttr() { ShowAttrOn(linkEdit_, linkAttr_.get()); }

// ---- TDSSortConflictDialog ----

TDSSortConflictDialog::TDSSortConflictDialog(platform::TComponent* owner) : TKxPropDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kDSSortConflictCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr("res>warning");
  KeepState = true;
  actions_[caEditSortings] =
      TKxAction::CreateInCategory(this, "", "Редакция сортировок ссылки"_cp, "Редакция сортировок ссылки"_cp,
                                  "scroll::::view", [this](TObject*) { EditSortings(); });
  actions_[caCreateSorting] =
      TKxAction::CreateInCategory(this, "", "Создать требуемую сортировку"_cp, "Создать требуемую сортировку"_cp,
                                  "new", [this](TObject*) { CreateSorting(); });
  TKxLayout* saved = CurrentLayout();
  NewLayout(ClientPanel(), lmRow, 10, 4);
  tree_ = AddTree(false, "", ckAbove);
  tree_->SetStripedRows(true);
  tree_->SetRowSelect(true);
  tree_->AddColumn("Список"_cp, "list", 200);
  tree_->AddColumn("Ключ сортировки"_cp, "scroll", 200);
  tree_->AddColumn("Ключ фильтрации"_cp, "filter", 200);
  tree_->SetHeaderVisible(true);
  TKxToolBar* bar = AddToolBar(kToolBarVertical, 0, 0);
  // The toolbar buttons, the menu items and the double click share the same action objects, so
  // enabling or disabling an action in UpdateActions reaches all of them.
  for (TKxAction* action : actions_) bar->AddActionButton(action);
  SetCurrentLayout(saved);
  popup_ = new TKxPopupMenu(this);
  for (TKxAction* action : actions_) TKxMenuItem::CreateForAction(popup_, action);
  tree_->DblClickAction = actions_[caEditSortings];
  tree_->OnChange = [this](TObject*) { UpdateActions(); };
  PopupOnRightClick(tree_, popup_);
  StateControls.push_back(tree_);
  AssignActiveControl(tree_);
  // Needs the tree and both actions to exist already, so it comes last.
  UpdateActions();
}

TDSSortConflictDialog::~TDSSortConflictDialog() {
  // OnChange captures this and uses the actions, so the tree has to lose its handlers while the
  // dialog is still whole.
  tree_->OnChange = nullptr;
  tree_->OnMouseUp = nullptr;
}

void TDSSortConflictDialog::FirstShow() {
  TKxPropDialog::FirstShow();
  Fill();
}

// Makes a top item for each visible direct relation of the class and, under it, a row for each key
// allowed in Props for which no sorting is found. Without a valid class address the tree stays
// empty; without Props the lists appear with no rows.
void TDSSortConflictDialog::Fill() {
  tree_->BeginUpdate();
  try {
    tree_->ClearSelection();
    tree_->Items().Clear();
    TOMGlobal& om = GetOMGlobal();
    TOMType* type = classAddr_ && classAddr_->IsValid() ? om.GetTypeByAddr(*classAddr_) : nullptr;
    const TOMAttrAddr* filterKey = Props ? Props->GetSecondAttr() : nullptr;
    // One filter applies to all rows. When it resolves to an attribute, the search below asks for
    // a sorting with that key and that filter together, so a sorting by the key alone need not
    // settle the conflict.
    TOMAttr* filter = filterKey && filterKey->IsValid() ? om.GetAttrByAddr(*filterKey) : nullptr;
    TOMMetaConstructor* constructor = GetMetaConstructor();
    for (TOMAttr* list = nullptr; type && type->NextAttr(list);) {
      if (!list->IsDirectRelationBase() || list->IsHidden()) continue;
      auto* top = TKxTreeItem::CreateIn<TKxTreeItem>(tree_);
      ShowEntityOnControl(top, list, kShowIcon | kShowCaption | kShowBind);
      // The sortings of R's list live in R's value type, over the other end of the relation.
      TOMAttr* opposite = list->GetOppositeAttr();
      const TType* listType = list->Attr ? list->Attr->GetValueType() : nullptr;
      for (TOMAttr* key = nullptr; Props && type->NextAttr(key);) {
        if (key->IsRelationBase() || key->IsHidden() || key->IsSystemAttr()) continue;
        if (!Props->GetProp(key->GetAddr()).GetFlag()) continue;
        TSortingInfo sorting;
        // A missing constructor, opposite end or value type counts as not found, so the allowed
        // keys of such a list are all shown as conflicts.
        const bool found = constructor && opposite && opposite->Attr && listType &&
                           constructor->FindSorting(listType->IDT, *opposite->Attr, key->Attr,
                                                    filter ? filter->Attr : nullptr, sorting);
        if (found) continue;
        auto* row = TKxTreeItem::CreateIn<TKxTreeItem>(top);
        // The key is bound to the row just so that ItemAttr can find it again. The row's own icon
        // and text tell the kind of conflict, and the key is displayed in column 1.
        ShowEntityOnControl(row, key, kShowBind);
        // A row is dynamic only when the flag of Props is set and no filter applies. Flag set with
        // a filter gives missing, and flag clear gives missing with or without a filter.
        const bool missing = filter || !Props->GetFlag();
        row->GetImageContainer().SetImageAddr(missing ? "res>error" : "special_field");
        row->SetText(missing ? kDSConflictMissing : kDSConflictDynamic);
        ShowInColumn(*row, 1, key);
        if (filterKey) ShowInColumn(*row, 2, filterKey);
      }
    }
    // The refill dropped the old selection, so the first list is selected again and the actions
    // have an item to act on.
    if (!tree_->GetSelectedItem() && tree_->Items().Count() > 0) tree_->SelectItem(tree_->Items().GetItem(0));
    tree_->ExpandAll();
  } catch (...) {
    tree_->EndUpdate();
    throw;
  }
  tree_->EndUpdate();
  UpdateActions();
}

// Items carry an address, not the attribute, so the attribute is looked up in the model afresh at
// each call. A null item gives none, which lets callers pass a selection or a parent item without
// checking it.
TOMAttr* TDSSortConflictDialog::ItemAttr(TKxCustomTreeItem* item) const {
  const auto* address = item ? dynamic_cast<const TOMAttrAddr*>(GetControlEntityAddr(item)) : nullptr;
  return address ? GetOMGlobal().GetAttrByAddr(*address) : nullptr;
}

void TDSSortConflictDialog::UpdateActions() {
  TOMAttr* attr = ItemAttr(tree_->GetSelectedItem());
  // Fill puts direct relations on the top level and skips relation ends among the keys, so the
  // attribute's kind tells the level: a list allows editing its sortings, a key row allows
  // creating the missing one.
  actions_[caEditSortings]->SetEnabled(attr && attr->IsDirectRelationBase());
  actions_[caCreateSorting]->SetEnabled(attr && !attr->IsRelationBase());
}

void TDSSortConflictDialog::EditSortings() {
  TOMAttr* list = ItemAttr(tree_->GetSelectedItem());
  TOMAttr* opposite = list && list->IsDirectRelationBase() ? list->GetOppositeAttr() : nullptr;
  if (!opposite) return;
  TModalNear<TKxPropHostDialog> host(this);
  host.Dialog->SetName("TOMSortingsPanel");
  host.Dialog->KeepState = true;
  auto* panel = new TOMSortingsPanel(host.Dialog);
  // The panel gets the opposite end of the relation, the same attribute over which Fill searches
  // for sortings.
  panel->SetAttrAddr(std::make_unique<TOMAttrAddr>(opposite->GetAddr()));
  host.Dialog->SetPanel(panel);
  try {
    host.Dialog->ShowModal();
  } catch (...) {
    // The panel may have changed sortings before the failure, so the tree is refilled on this path
    // as well. The normal path refills whatever the modal result is.
    Fill();
    throw;
  }
  Fill();
}

void TDSSortConflictDialog::CreateSorting() {
  TKxCustomTreeItem* row = tree_->GetSelectedItem();
  TOMAttr* key = ItemAttr(row);
  // The list is the parent of the key row. A top item has no list above it and is itself a
  // relation end, so the check below turns it away.
  TOMAttr* list = row ? ItemAttr(row->GetParentItem()) : nullptr;
  TOMAttr* opposite = list ? list->GetOppositeAttr() : nullptr;
  if (!key || key->IsRelationBase() || !opposite) return;
  TModalNear<TKxPropHostDialog> host(this);
  auto* panel = new TOMSortingPropPanel(host.Dialog);
  // Base, key and filter are preset to what Fill searched for, so a sorting accepted with these
  // values answers that search and its row can disappear on the refill.
  panel->SetBaseAttrAddr(std::make_unique<TOMAttrAddr>(opposite->GetAddr()));
  panel->SetKeyDefault(std::make_unique<TOMAttrAddr>(key->GetAddr()));
  panel->SetFilterDefault(CopyOf(Props ? Props->GetSecondAttr() : nullptr));
  host.Dialog->SetPanel(panel);
  // Unlike EditSortings, a cancelled dialog does not refill, so the selected row stays selected.
  if (host.Dialog->ShowModal() == mrOk) Fill();
}

}  // namespace kx
