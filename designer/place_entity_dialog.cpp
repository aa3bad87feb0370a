/*
 * Builds the placing wizard and keeps its lists consistent with each other. A change runs
 * downwards: the data source fills the attribute tree, the selected attribute fills the function
 * list, and the function decides which views the type list offers. Rows of the function and type
 * lists are matched by position to offeredFuncs_ and offeredViews_, so list and vector are filled
 * together. The class page is filled on entry and remembers the class it was filled for, which the
 * Finish test compares with the current choice. Apply copies the choices out for the caller.
 */
#include "designer/place_entity_dialog.h"

#include <exception>
#include <utility>

#include "controls/check_box.h"
#include "controls/form_builder.h"
#include "controls/kx_tree.h"
#include "designdialogs/ds_links.h"
#include "foundation/errors.h"
#include "foundation/sys_log.h"
#include "objmodel/attrs.h"
#include "objmodel/func_decl.h"
#include "objmodel/meta_constructor.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_entities.h"
#include "objmodel/types.h"
#include "scenario/control_interface.h"
#include "scenario/data_source.h"
#include "scenario/entity_addresses.h"
#include "values/path_atoms.h"

namespace kx {

namespace {

constexpr std::string_view kFirstPageImage = "view", kClassPageImage = "create_child_class";

// A user class other than the given one derives from it.
bool HasDescendants(int32_t idt) {
  TOMGlobal& om = GetOMGlobal();
  TOMType* root = om.GetType(idt);
  if (!root || !root->Type) return false;
  // Type numbers run from 1 to the count inclusive. Deleted types are passed over, so a class
  // whose descendants are all deleted gets no second page.
  for (int32_t i = 1; i <= om.GetTypeCount(); ++i) {
    TOMType* type = om.GetType(i);
    if (i == idt || !type || !type->Type || type->IsDeleted()) continue;
    if (type->Type->InheritsFrom(root->Type)) return true;
  }
  return false;
}

// Errors met while offering choices go to the log instead of the user, so a failing attribute just
// offers fewer choices.
void LogPlaceError(const std::exception& error) { TSysLog::WriteTo(kPlaceLogChannel, error.what()); }

}  // namespace

TOMDesignPlaceEntityDialog::TOMDesignPlaceEntityDialog(platform::TComponent* owner) : TKxMasterDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kPlaceWizardCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr("place");
  entityManager_ = new TOMTreeManager(this);
  classManager_ = new TOMTypeHierarchyTreeManager(this);
  // New controls go into the current layout, which is switched several times below and put back at
  // the end.
  TKxLayout* saved = CurrentLayout();

  first_ = AddPage(kPlaceFirstPageCaption, kFirstPageImage);
  NewLayout(first_, lmColumn, 10, 6);
  sourceCombo_ = AddCaptionedControl<TDSSelectCombo>(kPlaceSourceCaption, ckAbove);
  entityTree_ = AddTree(false, kPlaceTreeCaption, ckAbove);
  funcList_ = AddTree(true, kPlaceOutFuncCaption, ckAbove);
  typeList_ = AddTree(true, kPlaceFieldTypeCaption, ckAbove);

  classPage_ = AddPage(kPlaceClassPageCaption, kClassPageImage);
  NewLayout(classPage_, lmColumn, 10, 6);
  classTree_ = AddTree(false, "", ckAbove);

  SetCurrentLayout(LeadingButtonLayout());
  advanced_ = AddCheckBox(kPlaceAdvancedCaption, [this](TObject*) { AdvancedToggled(); });
  SetCurrentLayout(saved);

  entityTree_->MultiSelect = true;
  entityTree_->SetSortByText(true);
  entityManager_->SetTree(entityTree_);
  entityManager_->OnItemEnabled = [this](TKxCustomTreeItem* item) {
    if (!entityManager_->IsItemEnabled(item)) return false;
    // An array is chosen by its elements.
    const auto* address = dynamic_cast<const TOMAttrAddr*>(GetControlEntityAddr(item));
    // Elem 0 means the attribute as a whole, so an address with Elem 2 passes without a look at
    // the attribute. An attribute that cannot be resolved stays enabled too.
    if (!address || address->Elem != 0) return true;
    TOMAttr* attr = PlacedAttr(address);
    return !attr || !attr->Attr->IsArray();
  };
  entityManager_->OnSelectionChanged = [this](TOMTreeManager&) { EntitySelectionChanged(); };
  sourceCombo_->OnChange = [this](TObject*) { SourceChosen(); };
  funcList_->OnChange = [this](TObject*) { FuncChosen(); };
  typeList_->OnChange = [this](TObject*) { UpdateFinish(); };
  classTree_->OnChange = [this](TObject*) { UpdateFinish(); };
  // With the root shown, the attribute's own class can be chosen on the second page, not just its
  // descendants.
  classManager_->ShowRoot = true;
  classManager_->SetTree(classTree_);
  for (TKxTree* list : {entityTree_, funcList_, typeList_, classTree_}) {
    list->DblClickAction = FurtherAction();
    list->EnterAction = FurtherAction();
  }
  // The function list starts hidden to match the unchecked box, but it is still filled and
  // selected, because FillTypeList needs a selected function row.
  funcList_->SetVisible(false);
  if (TKxImagePanel* label = GetCaptionLabel(funcList_)) label->SetVisible(false);
  AssignActiveControl(entityTree_);
  // Room for the entity tree and the lists under it (the default size left the tree two rows high).
  SetBounds(Left(), Top(), 480, 560);
}

TOMDesignPlaceEntityDialog::~TOMDesignPlaceEntityDialog() {
  // The handlers capture this and use members that are destroyed before the base class part, so a
  // change raised during the base's teardown must not reach them.
  for (TKxTree* list : {entityTree_, funcList_, typeList_, classTree_})
    if (list) list->OnChange = nullptr;
  if (sourceCombo_) sourceCombo_->OnChange = nullptr;
  if (advanced_) advanced_->OnChange = nullptr;
  if (entityManager_) entityManager_->OnSelectionChanged = nullptr;
}

void TOMDesignPlaceEntityDialog::SetDataSources(std::unique_ptr<TDSList> list) {
  sources_ = std::move(list);
  // The combo gets a bare pointer; sources_ keeps the list alive for it.
  sourceCombo_->SetDSList(sources_.get());
}

void TOMDesignPlaceEntityDialog::SetDataSource(TCustomDataSource* source) {
  // Set before the combo is touched: if the selection raises a change, SourceChosen finds both
  // equal and returns without loading the tree.
  source_ = source;
  sourceCombo_->SelectDataSource(source);
}

// Null means that no page follows. The answer after the first page depends on the current
// selection, so it is worked out anew at each call.
TKxMasterPage* TOMDesignPlaceEntityDialog::GetNextPage() {
  if (!CurrentPage()) return first_;
  if (CurrentPage() == first_ && NeedsClassPage()) return classPage_;
  return nullptr;
}

void TOMDesignPlaceEntityDialog::FirstShow() {
  if (sourceCombo_->GetSelected() != source_) sourceCombo_->SelectDataSource(source_);
  // SetDataSource does not load the tree, so the first load happens here, with the views and
  // parent already in place.
  ReloadEntityTree();
  TKxMasterDialog::FirstShow();
  SetActiveControl(entityTree_);
}

void TOMDesignPlaceEntityDialog::PageChanged() {
  TKxMasterDialog::PageChanged();
  // The class page is filled before UpdateFinish, since the Finish test reads both the remembered
  // class and the selection there.
  if (CurrentPage() == classPage_) EnterClassPage();
  UpdateFinish();
}

void TOMDesignPlaceEntityDialog::SourceChosen() {
  TCustomDataSource* chosen = sourceCombo_->GetSelected();
  // Choosing the same source again keeps the tree and its selection.
  if (chosen == source_) return;
  source_ = chosen;
  ReloadEntityTree();
}

void TOMDesignPlaceEntityDialog::ReloadEntityTree() {
  listLinkAttrs_.clear();
  listLinkView_.clear();
  entityTree_->Items().Clear();
  const TOMTypeAddr* classAddr = source_ ? source_->GetClassAddr() : nullptr;
  if (classAddr && !classAddr->IsText && classAddr->IsValid()) {
    listLinkAttrs_ = source_->CollectListLinkAttrs();
    // The tree manager wants bare pointers. They point into listLinkAttrs_, so both vectors are
    // cleared and filled together.
    for (const auto& address : listLinkAttrs_) listLinkView_.push_back(address.get());
    entityManager_->ReversedElemAttrs = &listLinkView_;
    // With the box checked the flags are 0x85F0 | 0x8 = 0x85F8.
    entityManager_->Flags = kPlaceTreeFlags | (advanced_->Checked() ? kPlaceTreeAdvancedFlags : 0);
    entityManager_->SetRootAddr(std::make_unique<TOMTypeAddr>(*classAddr));
    entityManager_->Refresh(nullptr);
  } else {
    // No class: an empty tree (a missing root would list every type).
    entityManager_->SetRootAddr(nullptr);
  }
  // Called in both cases, so the lists below and the Finish button also follow a tree that became
  // empty.
  EntitySelectionChanged();
}

const TOMAddrCopies& TOMDesignPlaceEntityDialog::ChosenAddrs() { return entityManager_->GetSelectedAddrs(); }

const TOMAttrAddr* TOMDesignPlaceEntityDialog::SingleChosen() {
  const TOMAddrCopies& chosen = ChosenAddrs();
  return chosen.size() == 1 ? dynamic_cast<const TOMAttrAddr*>(chosen.front().get()) : nullptr;
}

void TOMDesignPlaceEntityDialog::EntitySelectionChanged() {
  // FillFuncList ends in FuncChosen, which refills the type list, so the whole chain below the
  // tree is renewed from here.
  FillFuncList();
  UpdateButtons();
  UpdateFinish();
}

void TOMDesignPlaceEntityDialog::FuncChosen() {
  const int32_t row = SelectedRow(funcList_);
  // The row is an index into offeredFuncs_: row 0 gives 0, row 2 the Index of the second function
  // offered. No selected row (-1) gives 0 as well.
  outFunc_ = row >= 0 && row < static_cast<int32_t>(offeredFuncs_.size()) ? offeredFuncs_[static_cast<size_t>(row)] : 0;
  FillTypeList();
  UpdateButtons();
  UpdateFinish();
}

void TOMDesignPlaceEntityDialog::AdvancedToggled() {
  const bool on = advanced_->Checked();
  funcList_->SetVisible(on);
  if (TKxImagePanel* label = GetCaptionLabel(funcList_)) label->SetVisible(on);
  // The tree's flags depend on the box. The reload also selects the first function row again, so
  // unchecking the box leaves no hidden function in force.
  ReloadEntityTree();
}

void TOMDesignPlaceEntityDialog::FillFuncList() {
  funcList_->BeginUpdate();
  funcList_->Items().Clear();
  offeredFuncs_.clear();
  if (const TOMAttrAddr* single = SingleChosen()) {
    TKxTreeItem::CreateWithText(funcList_, "", kPlaceNoFunction);
    // Pushed in step with the row above it; a row without its id would shift the functions after
    // it.
    offeredFuncs_.push_back(0);
    TOMAttr* attr = PlacedAttr(single);
    const TType* type = attr ? attr->Attr->GetValueType() : nullptr;
    if (TOMMetaConstructor* constructor = GetMetaConstructor(); constructor && type) {
      try {
        for (const TOutFuncDecl* decl : constructor->GetOutFuncsFor(attr->Attr->Physic, *type)) {
          TKxTreeItem::CreateWithText(funcList_, decl->Icon, decl->Caption);
          offeredFuncs_.push_back(decl->Index);
        }
      } catch (const EKxException& error) {
        // Rows added before the error stay, at least the one for no function, so the attribute can
        // still be placed directly.
        LogPlaceError(error);
      }
    }
  }
  funcList_->EndUpdate();
  if (funcList_->Items().Count() > 0) funcList_->SelectItem(funcList_->Items().GetItem(0));
  // Called directly so that an empty list, where nothing gets selected, also resets outFunc_ to 0
  // and clears the type list.
  FuncChosen();
}

void TOMDesignPlaceEntityDialog::FillTypeList() {
  typeList_->BeginUpdate();
  typeList_->Items().Clear();
  offeredViews_.clear();
  const TOMAddrCopies& chosen = ChosenAddrs();
  const TOMAttrAddr* single = SingleChosen();
  // With several attributes chosen the list stays empty, and PlaceAttrEntities picks a view for
  // each of them later.
  if (chosen.size() <= 1 && SelectedRow(funcList_) >= 0 && single) {
    try {
      offeredViews_ = FindViewsForAttr(views_, *single, single->Elem, parent_, outFunc_);
    } catch (const EKxException& error) {
      LogPlaceError(error);
    }
    // One row per view in the same order, because Apply uses the selected row as an index into
    // offeredViews_.
    for (TPlaceAttrView* view : offeredViews_) {
      std::string caption, image;
      view->GetCaption(caption);
      view->GetImage(image);
      TKxTreeItem::CreateWithText(typeList_, image, caption);
    }
  }
  typeList_->EndUpdate();
  if (typeList_->Items().Count() > 0) typeList_->SelectItem(typeList_->Items().GetItem(0));
}

int32_t TOMDesignPlaceEntityDialog::SelectedRow(const TKxTree* list) const {
  TKxCustomTreeItem* item = list ? list->GetSelectedItem() : nullptr;
  return item ? item->GetIndex() : -1;
}

int32_t TOMDesignPlaceEntityDialog::RefinableClass() {
  const TOMAttrAddr* single = SingleChosen();
  if (!single) return 0;
  try {
    TPlaceValueDescriptor descriptor;
    if (!BuildPlaceDescriptor(*single, outFunc_, descriptor)) return 0;
    // The output function is part of the descriptor, so choosing one can change the value class
    // and with it the need for the second page. Values that are not object data of a user class
    // answer 0.
    if (descriptor.ValueClass != &TAtomDataAddr::Class || !descriptor.ValueType) return 0;
    if (!descriptor.ValueType->IsUserClass()) return 0;
    return HasDescendants(descriptor.ValueType->IDT) ? descriptor.ValueType->IDT : 0;
  } catch (const EKxException& error) {
    LogPlaceError(error);
    return 0;
  }
}

bool TOMDesignPlaceEntityDialog::NeedsClassPage() { return RefinableClass() != 0; }

void TOMDesignPlaceEntityDialog::EnterClassPage() {
  const int32_t root = RefinableClass();
  // Going back and forth with the same class keeps the selection made on the page.
  if (root == classPageRoot_ && classTree_->Items().Count() > 0) return;
  classPageRoot_ = root;
  classTree_->Items().Clear();
  if (!root) return;
  classManager_->SetRootAddr(std::make_unique<TOMTypeAddr>(root));
  classManager_->Refresh(nullptr);
  classTree_->ExpandAll();
  // Selecting the first row lets Finish be enabled without a further click.
  if (classTree_->Items().Count() > 0) classTree_->SelectItem(classTree_->Items().GetItem(0));
}

bool TOMDesignPlaceEntityDialog::FinishEnabled() const {
  // The getters used here are not const, though the test itself changes none of the choices.
  auto* self = const_cast<TOMDesignPlaceEntityDialog*>(this);
  const size_t count = self->ChosenAddrs().size();
  if (count == 0) return false;
  // One attribute without a selected view is refused, while three attributes pass, since their
  // type list is empty by design.
  if (SelectedRow(typeList_) < 0 && count <= 1) return false;
  const int32_t refinable = self->RefinableClass();
  if (refinable == 0) return true;
  // Guards against a stale page: if it was filled for class 5 and the attribute chosen now has
  // class 7, Finish stays disabled until the page is entered again.
  return classPageRoot_ == refinable && classManager_->GetSelectedTypeAddr() != nullptr;
}

void TOMDesignPlaceEntityDialog::UpdateFinish() {
  if (TKxAction* ok = DialogAction(daOk)) ok->SetEnabled(FinishEnabled());
}

void TOMDesignPlaceEntityDialog::Apply() {
  // Checked again because Apply can be reached without the button's state; a refused call leaves
  // the earlier results untouched.
  if (!FinishEnabled()) RaiseKxError(kNotSupported);
  const int32_t row = SelectedRow(typeList_);
  // Null when several attributes are chosen, as the type list then has no row.
  chosenView_ = row >= 0 && row < static_cast<int32_t>(offeredViews_.size()) ? offeredViews_[static_cast<size_t>(row)]
                                                                            : nullptr;
  // Cleared first, so a class from an earlier Apply does not remain when no refinement is needed
  // now.
  refined_.reset();
  if (RefinableClass() != 0) refined_ = classManager_->GetSelectedTypeAddr();
  result_.clear();
  for (const std::unique_ptr<TOMAddr>& address : ChosenAddrs())
    if (address) result_.push_back(address->Clone());
}

}  // namespace kx
