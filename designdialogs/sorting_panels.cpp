/*
 * Lists the sortings of one list attribute and edits a single sorting in a modal host dialog. The
 * list panel resolves its attribute address through the metadata constructor, fills the tree with
 * entity-bound rows, and reads the address back from the selected row to delete or change it. The
 * property panel works on one cached sorting object: the addresses handed over decide how it is
 * made, loading shows it, the pickers replace its routes, and applying writes the edits to the
 * model. Addresses therefore have to be set before the first load or pick.
 */
#include "designdialogs/sorting_panels.h"

#include "construction/meta_constructor.h"
#include "construction/sorting.h"
#include "construction/source_scaners.h"
#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/data_edit.h"
#include "controls/dialogs.h"
#include "controls/form_builder.h"
#include "controls/kx_edit.h"
#include "controls/kx_tool_bar.h"
#include "controls/kx_tree.h"
#include "designdialogs/dialog_helpers.h"
#include "designdialogs/route_picker.h"
#include "foundation/errors.h"
#include "objmodel/attrs.h"
#include "objmodel/meta_routes.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_entities.h"
#include "objmodel/types.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "scenario/entity_addresses.h"

namespace kx {
namespace {

using design_dialogs::Constructor;
using design_dialogs::CopyOf;

// The host dialog of a sorting panel, freed when the call ends (also when showing raises).
struct TSortingHost {
  TKxPropHostDialog* Dialog = new TKxPropHostDialog(nullptr);
  // Walks the whole parent chain without stopping at the first form, so the outermost form
  // decides. A form that itself sits in a control gives that control as the parent; a top-level
  // form gives itself. The main form is used only when no TKxCustomForm is found on the way up.
  explicit TSortingHost(platform::TControl* near) {
    platform::TWinControl* parent = platform::Application ? platform::Application->MainForm() : nullptr;
    for (platform::TControl* c = near; c; c = c->Parent())
      if (auto* form = dynamic_cast<TKxCustomForm*>(c)) parent = form->Parent() ? form->Parent() : form;
    Dialog->SetParent(parent);
  }
  ~TSortingHost() { Dialog->Free(); }
};

}  // namespace

// ---- TOMSortingsPanel ----

TOMSortingsPanel::TOMSortingsPanel(platform::TComponent* owner) : TKxListPropPanel(owner) {
  Caption = std::string(kSortingsCaption);
  ImageAddr = "::scroll::scroll";
  actions_[saAdd] = TKxAction::CreateInCategory(this, "", "Добавить сортировку"_cp, "Добавить сортировку"_cp, "add",
                                                [this](TObject*) { AddSorting(); });
  actions_[saDelete] = TKxAction::CreateInCategory(this, "", "Удалить сортировку"_cp, "Удалить сортировку"_cp,
                                                   "delete", [this](TObject*) { DeleteSorting(); });
  actions_[saChange] = TKxAction::CreateInCategory(this, "", "Изменить сортировку"_cp, "Изменить сортировку"_cp,
                                                   "view", [this](TObject*) { ChangeSorting(); });
  // Buttons appear in enum order: add, delete, change. The loop takes every slot, so a new
  // TSortingAction value needs its action created above.
  for (TKxAction* action : actions_) ToolBar()->AddActionButton(action);
  Tree()->SetFlatListLook();
  Tree()->DblClickAction = actions_[saChange];
  Tree()->EnterAction = actions_[saChange];
  Tree()->OnChange = [this](TObject*) { UpdateActions(); };
}

// The handler captures this and the tree outlives this class's part of the object, so it is
// detached before a late selection change could reach UpdateActions.
TOMSortingsPanel::~TOMSortingsPanel() { Tree()->OnChange = nullptr; }

// Only stores the address; the rows change at the next LoadValues or Fill.
void TOMSortingsPanel::SetAttrAddr(std::unique_ptr<TOMAttrAddr> address) { attr_ = std::move(address); }

void TOMSortingsPanel::LoadValues() {
  Fill();
  UpdateActions();
}

// Rebuilds the rows from the model. With no address, or one whose type or attribute is not found,
// list stays null, the loop never runs and the tree ends up empty.
void TOMSortingsPanel::Fill() {
  TKxTree* tree = Tree();
  tree->BeginUpdate();
  tree->ClearSelection();
  tree->Items().Clear();
  TMetaConstructor& constructor = Constructor();
  TType* owner = attr_ ? RouteTypeOf(constructor.GetDeclaration(), attr_->IDT) : nullptr;
  TAttr* list = owner ? RouteAttrOf(owner, attr_->IDA) : nullptr;
  for (TAttr* attr = nullptr; list && owner->NextAttr(attr);) {
    // The class holds sortings of all its lists among its ordinary attributes, so each must be a
    // sorting attribute and also have this very list as its base.
    if (!constructor.IsSortingAttr(*attr) || constructor.GetSortingBaseAttr(owner->IDT, *attr) != list) continue;
    TOMAttr* outward = GetOMGlobal().GetAttrByAddr(TOMAttrAddr(owner->IDT, attr->IDA, 0));
    if (!outward) continue;
    TKxTreeItem* item = TKxTreeItem::CreateWithText(tree, "scroll", "");
    // The item is created without text; this call gives it the caption and the binding from which
    // DeleteSorting and ChangeSorting get the address.
    ShowEntityOnControl(item, outward, kShowCaption | kShowBind);
  }
  tree->EndUpdate();
}

void TOMSortingsPanel::UpdateActions() {
  const bool selected = Tree()->GetSelectedItem() != nullptr;
  actions_[saDelete]->SetEnabled(selected);
  actions_[saChange]->SetEnabled(selected);
}

void TOMSortingsPanel::AddSorting() {
  TSortingHost host(this);
  auto* panel = new TOMSortingPropPanel(host.Dialog);
  panel->Caption = std::string(kSortingCreateCaption);
  panel->ImageAddr = "scroll::::new";
  panel->SetBaseAttrAddr(CopyOf(attr_.get()));
  host.Dialog->SetPanel(panel);
  // Anything but OK leaves before the refill, so the rows and the selection stay as they were. The
  // host is freed on either path.
  if (host.Dialog->ShowModal() != mrOk) return;
  Fill();
  UpdateActions();
}

void TOMSortingsPanel::DeleteSorting() {
  TKxCustomTreeItem* item = Tree()->GetSelectedItem();
  const auto* address = item ? dynamic_cast<const TOMAttrAddr*>(GetControlEntityAddr(item)) : nullptr;
  if (!address) return;
  // The attribute is looked up again by address; if it is already gone, nothing is deleted in the
  // model but the row is still removed.
  InOutwardUpdate([&] {
    if (TOMAttr* attr = GetOMGlobal().GetAttrByAddr(*address)) attr->DeleteEntity();
  });
  // The row goes last: address was obtained from it and is used inside the update. An error in the
  // update leaves the method before this line, so the row stays.
  delete item;
  UpdateActions();
}

void TOMSortingsPanel::ChangeSorting() {
  TKxCustomTreeItem* item = Tree()->GetSelectedItem();
  const auto* address = item ? dynamic_cast<const TOMAttrAddr*>(GetControlEntityAddr(item)) : nullptr;
  if (!address) return;
  TSortingHost host(this);
  auto* panel = new TOMSortingPropPanel(host.Dialog);
  panel->SetSortingAddr(CopyOf(address));
  host.Dialog->SetPanel(panel);
  host.Dialog->ShowModal();
}

// ---- TOMSortingPropPanel ----

TOMSortingPropPanel::TOMSortingPropPanel(platform::TComponent* owner) : TKxPropPanelCustom(owner) {
  Caption = std::string(kSortingCaption);
  ImageAddr = "scroll::::view";
  // The current layout is saved and put back at the end, so that controls added later do not land
  // in this column.
  TKxLayout* saved = CurrentLayout();
  NewLayout(this, lmColumn, 10, 6);
  name_ = AddEdit("Имя"_cp, ckLeft);
  base_ = AddDataEdit("", "Базовый атрибут"_cp, ckLeft, nullptr);
  base_->SetOptions(base_->Options() | kpoReadOnly);
  base_->SetButtonShown(false);
  key_ = AddDataEdit("view", "Ключ"_cp, ckLeft, [this](TObject*) { PickKey(); });
  filter_ = AddDataEdit("view", "Фильтр"_cp, ckLeft, [this](TObject*) { PickFilter(); });
  // Key and filter keep their buttons but take no typing: their text is only a rendering of the
  // route, written by ShowRoutes.
  for (TKxData* edit : {key_, filter_}) edit->SetOptions(edit->Options() | kpoReadOnly);
  unique_ = AddCheckBox("Уникальность ключа"_cp, nullptr);
  relationFilter_ = AddComboBox("Фильтр по реляции"_cp, ckLeft, nullptr);
  SetCurrentLayout(saved);
}

// Defined here because the header only forward-declares TSorting and TOMAttrAddr, and unique_ptr
// needs complete types to delete them.
TOMSortingPropPanel::~TOMSortingPropPanel() = default;

void TOMSortingPropPanel::SetSortingAddr(std::unique_ptr<TOMAttrAddr> address) { sortingAddr_ = std::move(address); }
void TOMSortingPropPanel::SetBaseAttrAddr(std::unique_ptr<TOMAttrAddr> address) { baseAddr_ = std::move(address); }
void TOMSortingPropPanel::SetKeyDefault(std::unique_ptr<TOMAttrAddr> address) { keyDefault_ = std::move(address); }
void TOMSortingPropPanel::SetFilterDefault(std::unique_ptr<TOMAttrAddr> address) {
  filterDefault_ = std::move(address);
}

// A valid sorting address wins over the base address; an invalid one falls back to a new sorting
// over the base, which may be null. The result is cached, so addresses set after the first call no
// longer affect it.
TSorting& TOMSortingPropPanel::EnsureSorting() {
  if (sorting_) return *sorting_;
  if (sortingAddr_ && sortingAddr_->IsValid())
    sorting_ = TSorting::Create(&Constructor(), true, std::make_unique<TAttrAddr>(sortingAddr_->IDT, sortingAddr_->IDA));
  else
    sorting_ = TSorting::CreateForBase(
        &Constructor(), baseAddr_ ? std::make_unique<TAttrAddr>(baseAddr_->IDT, baseAddr_->IDA) : nullptr);
  return *sorting_;
}

int32_t TOMSortingPropPanel::ElementClassIDT() {
  TType* type = EnsureSorting().GetElementClass();
  return type ? type->IDT : 0;
}

// Turns an attribute address into a route by searching the top level of a tree of depth 1, whose
// items count from 1. The first item matching both IDA and Elem wins. With no match the route
// stays null and is still set, which clears the sorting's previous key or filter. The step check
// comes first, so a refused address changes nothing.
void TOMSortingPropPanel::RouteFromDefault(const TOMAttrAddr& address, bool key) {
  if (address.GetStepCount() > 0) RaiseKxError(kOwnClassAttrsOnly);
  TSorting& sorting = EnsureSorting();
  std::unique_ptr<TMetaRouteTree> tree =
      key ? BuildSortKeyRouteTree(sorting, 1) : BuildSortFilterRouteTree(sorting, 1);
  std::unique_ptr<TMetaRoute> route;
  for (int32_t i = 1; tree && !route && i <= tree->GetCount(); ++i) {
    const auto* last = dynamic_cast<const TLastMetaRouteUnit*>(tree->GetItem(i).GetUnit());
    if (last && last->IDA == address.IDA && last->Elem == address.Elem) route = GetRouteOfNode(tree->GetItem(i));
  }
  if (key)
    sorting.SetKeyRoute(std::move(route));
  else
    sorting.SetFilterRoute(std::move(route));
}

bool TOMSortingPropPanel::RelationFilterShown() const { return relationFilter_->Visible(); }

void TOMSortingPropPanel::ShowRoutes() {
  TSorting& sorting = EnsureSorting();
  TType* start = sorting.GetElementClass();
  key_->Text().SetText(start && sorting.KeyRoute ? GetMetaRouteText(start, sorting.KeyRoute.get()) : std::string());
  filter_->Text().SetText(start && sorting.FilterRoute ? GetMetaRouteText(start, sorting.FilterRoute.get())
                                                       : std::string());
}

void TOMSortingPropPanel::LoadValues() {
  TSorting& sorting = EnsureSorting();
  // Defaults go in before ShowRoutes so that the fields display them. They are kept, so another
  // load applies them again over routes picked meanwhile.
  if (keyDefault_ && keyDefault_->IsValid()) RouteFromDefault(*keyDefault_, true);
  if (filterDefault_ && filterDefault_->IsValid()) RouteFromDefault(*filterDefault_, false);
  name_->SetTextSilently(sorting.SortName);
  TAttr* base = sorting.GetBaseAttr();
  const TAttrAddr* baseAddr = sorting.BaseAttrAddr.get();
  TOMAttr* outwardBase = base && baseAddr ? GetOMGlobal().GetAttrByAddr(TOMAttrAddr(baseAddr->IDT, baseAddr->IDA, 0))
                                          : nullptr;
  if (outwardBase)
    ShowEntityOnControl(base_, outwardBase, kShowIcon | kShowCaption | kShowBind);
  else
    base_->Text().SetText("");
  ShowRoutes();
  unique_->SetChecked(sorting.Unique);

  TMetaConstructor& constructor = Constructor();
  // No base attribute counts as multiplicity 0, which hides the relation filter just as a
  // single-element relation does.
  const int32_t multiplicity = base ? constructor.GetMultiplicity(*base) : 0;
  const bool shown = multiplicity > 1;
  relationFilter_->SetVisible(shown);
  if (TKxImagePanel* caption = GetCaptionLabel(relationFilter_)) caption->SetVisible(shown);
  relationFilter_->Clear();
  if (shown) {
    // Item data is the element number, with 0 for no filtering. A multiplicity of 3 gives four
    // items with data 0, 1, 2 and 3, so SetElem can be selected by data directly and read back the
    // same way in ApplyChanges.
    relationFilter_->AddItem(kNoRelationFilter, "", 0);
    TAttr* opposite = constructor.GetOppositeAttr(baseAddr->IDT, *base);
    for (int32_t i = 1; i <= multiplicity; ++i)
      relationFilter_->AddItem(opposite ? opposite->GetElementName(i) : base->GetElementName(i), "", i);
    relationFilter_->SelectByData(sorting.SetElem);
  }
}

void TOMSortingPropPanel::ApplyChanges() {
  InOutwardUpdate([&] {
    TSorting& sorting = EnsureSorting();
    sorting.SortName = name_->Text().Text();
    sorting.Unique = unique_->Checked();
    // A hidden combo was left empty by LoadValues, so its data is not read and the sorting keeps
    // its SetElem.
    if (RelationFilterShown()) sorting.SetElem = static_cast<int32_t>(relationFilter_->GetSelectedData());
    sorting.Apply();
  });
  // Reached only when the update succeeded. A newly created sorting now has an attribute of its
  // own, and its address is remembered; an address given from outside is not replaced.
  if (sorting_ && sorting_->SortAttrAddr && !sortingAddr_)
    sortingAddr_ = std::make_unique<TOMAttrAddr>(sorting_->SortAttrAddr->IDT, sorting_->SortAttrAddr->IDA, 0);
}

void TOMSortingPropPanel::PickKey() { PickRoute(true, key_); }
void TOMSortingPropPanel::PickFilter() { PickRoute(false, filter_); }

void TOMSortingPropPanel::PickRoute(bool key, TKxData* anchor) {
  TSorting& sorting = EnsureSorting();
  auto* dialog = new TOMRouteTreeDialog(nullptr);
  // Frees the dialog on every way out, including the early return and an exception from building
  // the tree or showing.
  struct TFree {
    TOMRouteTreeDialog* Dialog;
    ~TFree() { Dialog->Free(); }
  } freeDialog{dialog};
  platform::TWinControl* parent = platform::Application ? platform::Application->MainForm() : nullptr;
  for (platform::TControl* c = this; c; c = c->Parent())
    if (auto* form = dynamic_cast<TKxCustomForm*>(c)) parent = form->Parent() ? form->Parent() : form;
  dialog->SetParent(parent);
  dialog->SetPlacement(kplAnchor);
  dialog->SetPlacementAnchor(anchor);
  dialog->RootIDT = ElementClassIDT();
  // The picker gets a tree of kSortingRouteDepth levels, 2, while RouteFromDefault needs just 1
  // because it accepts only attributes without path steps.
  dialog->SetRouteTree(key ? BuildSortKeyRouteTree(sorting, kSortingRouteDepth)
                           : BuildSortFilterRouteTree(sorting, kSortingRouteDepth));
  // Cancelling, or OK with nothing selected, leaves the current route untouched.
  if (dialog->ShowModal() != mrOk || !dialog->SelectedRoute) return;
  // SelectedRoute points at a node of the tree handed to the dialog, so the route is built from it
  // while the dialog still exists; freeDialog releases it only when the method ends.
  std::unique_ptr<TMetaRoute> route = GetRouteOfNode(*dialog->SelectedRoute);
  if (key)
    sorting.SetKeyRoute(std::move(route));
  else
    sorting.SetFilterRoute(std::move(route));
  ShowRoutes();
}

}  // namespace kx
