/*
 * Keeps an entity's properties, each with an optional data part that reads its value, and shows
 * them to the designer. A property passes its part's change event to the list, which passes it on
 * to the entity; the list's data source flows down to the parts through Bind. Binding needs both a
 * part and a list, so it is tried whenever either one arrives. Records are written by position but
 * read back by property id. The panel edits the same live properties and rebuilds its tree after a
 * change.
 */
#include "scenario/dp_prop_list.h"

#include "controls/dialogs.h"
#include "controls/kx_action.h"
#include "controls/kx_form.h"
#include "controls/kx_tool_bar.h"
#include "controls/kx_tree.h"
#include "foundation/errors.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "platform/ui/messages.h"
#include "objmodel/value_views.h"
#include "scenario/cl_data_source.h"
#include "scenario/data_part.h"
#include "values/component_saver.h"

namespace kx {

namespace {

[[noreturn]] void RaiseDPPropListDamaged(std::string_view key) {
  RaiseKxErrorFmt(kDPPropListDamagedFmt, {std::string(key)});
}

}  // namespace

// ---- TDPProp ----

TDPProp::TDPProp(std::string_view id, std::string_view image, std::string_view caption)
    : caption_(caption), image_(image), id_(id) {}

std::unique_ptr<TDPProp> TDPProp::Visibility() {
  return std::make_unique<TDPProp>(kVisibilityPropId, kVisibilityPropImage, kVisibilityPropCaption);
}
std::unique_ptr<TDPProp> TDPProp::Caption() {
  return std::make_unique<TDPProp>(kCaptionPropId, kCaptionPropImage, kCaptionPropCaption);
}
std::unique_ptr<TDPProp> TDPProp::Unlocked() {
  return std::make_unique<TDPProp>(kUnlockedPropId, kUnlockedPropImage, kUnlockedPropCaption);
}
std::unique_ptr<TDPProp> TDPProp::Editable() {
  return std::make_unique<TDPProp>(kEditablePropId, kEditablePropImage, kEditablePropCaption);
}

// Defined here because the header only forward-declares TCustomDataPart, and unique_ptr needs the
// complete class to delete it.
TDPProp::~TDPProp() { part_.reset(); }

void TDPProp::SetDataPart(std::unique_ptr<TCustomDataPart> part) {
  part_ = std::move(part);
  if (!part_) return;
  // The event is wired before Bind, so a change reported while the part receives its data source
  // already reaches the list. The captured pointer stays valid because the property owns the part.
  part_->OnValueChanged = [this](TCustomDataPart&) {
    if (list_) list_->PropChanged(*this);
  };
  Bind();
}

void TDPProp::SetList(TDPPropList* list) {
  list_ = list;
  Bind();
}

void TDPProp::Bind() {
  // A list without a data source hands null to the part, which takes the previous source away from
  // it.
  if (part_ && list_) part_->SetDataSource(list_->GetDataSource());
}

std::string TDPProp::GetText() {
  if (!part_) return {};
  // Read errors pass through to the caller here, unlike in GetBool.
  const TAtomVal* value = part_->GetValue();
  return value ? value->GetText() : std::string();
}

bool TDPProp::GetBool() {
  if (!part_) return false;
  try {
    const TAtomVal* value = part_->GetValue();
    // Two steps can give null, a missing value and a value of another kind; both end as false.
    const auto* logic = value ? dynamic_cast<const TAtomLogic*>(value->GetValue()) : nullptr;
    return logic && logic->GetValue();
  } catch (const EKxException&) {
    return false;  // a value that cannot be read shows as false
  }
}

void TDPProp::SaveToMaker(TObjMaker& record) const {
  if (!part_) return;
  TComponentSaver::StoreValue(record, kKeyDataPartClass, MakeStrCell(part_->ClassName()));
  TComponentSaver::StoreValue(record, kKeyDataPart, part_->SaveToRecord());
}

void TDPProp::LoadFromMaker(TObjMaker& record) {
  const TCell* className = TComponentSaver::FindValue(record, kKeyDataPartClass);
  if (!className) return;
  if (GetCellType(className) != CELL_STR) RaiseDPPropListDamaged(kKeyDataPartClass);
  const TCell* stored = TComponentSaver::FindValue(record, kKeyDataPart);
  if (stored && GetCellType(stored) != CELL_OBJECT) RaiseDPPropListDamaged(kKeyDataPart);
  // The new part is built and read completely before it replaces the old one, so an error up to
  // here leaves the property with the part it had.
  std::unique_ptr<TCustomDataPart> part = CreateDataPart(ReadStrCell(className));
  part->SetLoading(true);
  if (stored) part->LoadFromRecord(stored);
  part->SetLoading(false);
  // The plain pointer is kept because the move below empties the unique_ptr. AfterLoad comes last,
  // when the part is already wired and bound to the list's data source.
  TCustomDataPart* loaded = part.get();
  SetDataPart(std::move(part));
  loaded->AfterLoad();
}

// ---- TDPPropList ----

TDPPropList::TDPPropList(platform::TComponent* owner) : TCoreComponent(owner) {}

TDPPropList::~TDPPropList() { props_.clear(); }

void TDPPropList::AddProps(std::vector<std::unique_ptr<TDPProp>> props) {
  for (auto& prop : props) {
    // The pointer is taken before the move, which leaves prop empty. SetList then binds a property
    // that already has its place in the list.
    TDPProp* added = prop.get();
    props_.push_back(std::move(prop));
    added->SetList(this);
  }
}

TDPProp* TDPPropList::FindProp(std::string_view id) const {
  for (const auto& prop : props_)
    if (prop->Id() == id) return prop.get();
  return nullptr;
}

void TDPPropList::SetDataSource(TClDataSource* dataSource) {
  // The free notification is moved only when the pointer really changes, but the parts are bound
  // again even for the same source.
  if (dataSource_ != dataSource) {
    if (dataSource_) RemoveFreeNotification(dataSource_);
    dataSource_ = dataSource;
    if (dataSource_) FreeNotification(dataSource_);
  }
  BindAll();
}

void TDPPropList::Notification(platform::TComponent* component, platform::TOperation operation) {
  TCoreComponent::Notification(component, operation);
  // Forgets a data source that is being destroyed, so a later Bind does not hand out a dangling
  // pointer.
  if (operation == platform::opRemove && component == dataSource_) dataSource_ = nullptr;
}

void TDPPropList::BindAll() {
  for (const auto& prop : props_) prop->Bind();
}

void TDPPropList::ActivateAll() {
  for (const auto& prop : props_)
    if (TCustomDataPart* part = prop->GetDataPart()) part->Activate();
}

void TDPPropList::LoadedAll() {
  for (const auto& prop : props_)
    if (TCustomDataPart* part = prop->GetDataPart()) {
      // Covers all bound parts, including those that did not come from LoadFromRecord.
      part->SetLoading(false);
      part->AfterLoad();
    }
}

PCell TDPPropList::SaveToRecord() const {
  TObjMaker record;
  bool any = false;
  for (size_t i = 0; i < props_.size(); ++i) {
    const TDPProp& prop = *props_[i];
    if (!prop.IsAssigned()) continue;
    // Field numbers start at 1 and keep the property's position. With three properties of which
    // only the second is bound, i is 1 and the record holds just field 2, with the id in its field
    // 1 and the property record in its field 2.
    const auto field = static_cast<uint32_t>(i + 1);
    record.Enter(field);
    record.SetStr(1, prop.Id());
    record.Enter(2);
    prop.SaveToMaker(record);
    // Leaves the property record and the entry together, back to the top level for the next
    // property.
    record.LeaveLevels(2);
    any = true;
  }
  // Null tells the entity to write no key at all.
  return any ? record.ExtractObject(true) : nullptr;
}

void TDPPropList::LoadFromRecord(const TCell* cell) {
  if (!cell || GetCellType(cell) != CELL_OBJECT) RaiseDPPropListDamaged("DPPropList");
  // The block is checked as a whole before the loop walks into its nested fields.
  CheckObjectBlock(cell, GetCellSize(cell));
  TObjMaker view(const_cast<PCell>(cell), false);
  for (uint32_t i = 1, n = view.GetFieldCount(0); i <= n; ++i) {
    if (!view.IsNode(i)) continue;  // an unbound property, or no entry
    view.Enter(i);
    const TCell* id = view.FindCell(1);
    // The id decides, not the position: an entry saved as field 2 still finds its property when
    // that now stands fifth. Properties without an entry keep the part they have.
    TDPProp* prop = id && GetCellType(id) == CELL_STR ? FindProp(ReadStrCell(id)) : nullptr;
    if (prop && view.IsNode(2)) {
      view.Enter(2);
      try {
        prop->LoadFromMaker(view);
      } catch (...) {
        // Puts the view back at the top level before the error travels on.
        view.LeaveLevels(2);
        throw;
      }
      view.Leave();
    }
    view.Leave();
  }
}

void TDPPropList::PropChanged(TDPProp& property) {
  if (OnPropChanged) OnPropChanged(property);
}

// ---- TDPListPropPanel ----

TDPListPropPanel::TDPListPropPanel(platform::TComponent* owner) : TSEPropPanel(owner) {
  Caption = std::string(kDPListPanelCaption);
  ImageAddr = std::string(kDPListPanelImage);
  tree_ = new TKxTree(this);
  tree_->SetParent(this);
  tree_->SetBounds(0, 0, 300, 200);
  tree_->AddColumn(kDPPropColumnCaption, "", 100);
  tree_->AddColumn(kDPReceiverColumnCaption, "", 200);
  tree_->OnChange = [this](TObject*) { UpdateActions(); };
  // Double click and Enter edit the selected property.
  tree_->OnDblClick = [this](TObject*) { EditSelected(); };
  tree_->OnKeyDown = [this](TObject*, uint16_t& key, TShiftState) {
    if (key == platform::VK_RETURN) EditSelected();
  };
  editAction_ = TKxAction::CreateNamedInCategory(this, "EditDPProp", "", kDPPropEditCaption, kDPPropEditCaption,
                                                 "edit", [this](TObject*) { EditSelected(); });
  clearAction_ = TKxAction::CreateNamedInCategory(this, "ClearDPProp", "", kDPPropClearCaption,
                                                  kDPPropClearCaption, "eraser", [this](TObject*) { ClearSelected(); });
  // The actions on a toolbar below the tree.
  toolBar_ = new TKxToolBar(this);
  toolBar_->SetParent(this);
  // Starts at y 200, exactly where the tree of height 200 ends.
  toolBar_->SetBounds(0, 200, 300, 24);
  toolBar_->AddActionButton(editAction_);
  toolBar_->AddActionButton(clearAction_);
  // Has to come after both actions are created, because it sets their enabled state.
  UpdateActions();
}

TDPPropList* TDPListPropPanel::PropList() const {
  // A cross-cast from the entity to the interface; no entity, or one without a property list,
  // gives null, and the callers check for that.
  auto* holder = dynamic_cast<IDPPropListHolder*>(GetEntity());
  return holder ? holder->GetPropList() : nullptr;
}

void TDPListPropPanel::ShowProp(int32_t index) {
  TDPPropList* list = PropList();
  // Tree items and properties share their index, so this works only while LoadValues adds the
  // items in list order.
  auto* item = dynamic_cast<TKxTreeItem*>(tree_->Items().Count() > index ? tree_->Items().GetItem(index) : nullptr);
  if (!list || !item) return;
  TDPProp& prop = *list->GetProp(index);
  std::string receiver;
  if (TCustomDataPart* part = prop.GetDataPart()) {
    part->GetSourceCaption(receiver);
    if (receiver.empty()) receiver = std::string(kDPPropAssigned);
  }
  // Value 1 is the second column, the receiver; an unbound property clears its text.
  item->GetItemValue(1).Text().SetText(receiver);
}

void TDPListPropPanel::LoadValues() {
  tree_->Items().Clear();
  if (TDPPropList* list = PropList())
    for (int32_t i = 0; i < list->GetCount(); ++i) {
      TDPProp& prop = *list->GetProp(i);
      TKxTreeItem::CreateWithText(tree_, prop.Image(), prop.CaptionText());
      ShowProp(i);
    }
  // Needed after the rebuild, since the item selected before no longer exists.
  UpdateActions();
}

TDPProp* TDPListPropPanel::SelectedProp() const {
  TDPPropList* list = PropList();
  TKxCustomTreeItem* item = tree_->GetSelectedItem();
  if (!list || !item) return nullptr;
  // Finds the item by its position and stops at the shorter of the two counts, so a tree that is
  // out of step with the list cannot index past its end.
  for (int32_t i = 0; i < tree_->Items().Count() && i < list->GetCount(); ++i)
    if (tree_->Items().GetItem(i) == item) return list->GetProp(i);
  return nullptr;
}

void TDPListPropPanel::UpdateActions() {
  TDPProp* prop = SelectedProp();
  editAction_->SetEnabled(prop != nullptr);
  clearAction_->SetEnabled(prop && prop->IsAssigned());
}

void TDPListPropPanel::ClearSelected() {
  TDPProp* prop = SelectedProp();
  if (!prop) return;
  prop->SetDataPart(nullptr);
  // Empties the receiver column and, through UpdateActions, refreshes the clear action.
  LoadValues();
}

void TDPListPropPanel::EditSelected() {
  TDPProp* prop = SelectedProp();
  TDPPropList* list = PropList();
  if (!prop || !list) return;
  TKxPropHostDialog* dialog = new TKxPropHostDialog(nullptr);
  // The dialog has no owner, so this guard frees it on each way out: cancel, OK or an exception.
  struct TFreeDialog {
    TKxPropHostDialog* Dialog;
    ~TFreeDialog() { Dialog->Free(); }
  } freeDialog{dialog};
  dialog->SetName(kDPPropEditDialogName);
  auto* page = new TSelectDataPartPropPanel(dialog);
  page->SetEditedPart(prop->GetDataPart());
  page->SetDefaultDataSource(list->GetDataSource());
  page->SetEditBoxVisible(false);
  dialog->SetPanel(page);
  page->LoadValues();
  if (dialog->ShowModal() != mrOk) return;
  // When the page gives no part, the property keeps its present one; unbinding goes through
  // ClearSelected.
  if (std::unique_ptr<TCustomDataPart> part = page->TakeDataPart()) prop->SetDataPart(std::move(part));
  LoadValues();
}

}  // namespace kx
