/*
 * Lets the user pick an attribute path, a class or an output function in a modal dialog and turns
 * the choice into script text. Each constructor builds the controls and ties a tree to its
 * manager; FirstShow then fills them after the base class has done its part. Selection changes
 * drive the OK button. The attribute and function dialogs keep their choice in result_ when Apply
 * runs, while the class dialog reads its tree on demand. InsertText formats the choice and is
 * empty when there is none.
 */
#include "designer/script_insert_dialogs.h"

#include "controls/check_box.h"
#include "controls/form_builder.h"
#include "controls/kx_memo.h"
#include "controls/kx_spacer.h"
#include "controls/kx_tree.h"
#include "controls/layout.h"
#include "designdialogs/om_tree_managers.h"
#include "designdialogs/type_combos.h"
#include "foundation/cells.h"
#include "foundation/config.h"
#include "foundation/format.h"
#include "objmodel/attrs.h"
#include "objmodel/func_decl.h"
#include "objmodel/func_manager.h"
#include "objmodel/meta_constructor.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_entities.h"
#include "objmodel/types.h"
#include "scenario/entity_addresses.h"
#include "values/path_atoms.h"

namespace kx {

namespace {

constexpr std::string_view kStartClassCaption = "Начальный класс пути"_cp;
constexpr std::string_view kPathTreeCaption = "Путь к значению"_cp;
constexpr std::string_view kOutFuncListCaption = "функция выхода"_cp;
constexpr std::string_view kAttrClassCaption = "Класс атрибута"_cp;
constexpr std::string_view kAttrTreeCaption = "Атрибут"_cp;
constexpr std::string_view kFuncMemoCaption = "Описание функции"_cp;

// Indices run from 1 to GetCount(), which leaves 0 free to mean no choice. Null comes back for an
// index outside that range and for a declaration that is no TOutFuncDecl.
const TOutFuncDecl* OutFuncAt(int32_t index) {
  const TFuncDelcList& list = TFuncManager::Instance().GetOutFuncDecls();
  if (index < 1 || index > list.GetCount()) return nullptr;
  return dynamic_cast<const TOutFuncDecl*>(&list.GetDecl(index));
}

}  // namespace

// ---- attribute path

TSelectAttrPathDialog::TSelectAttrPathDialog(platform::TComponent* owner)
    : TKxPropDialog(owner), manager_(new TOMTreeManager(this)) {
  GetCaption()->SetText(kSelectAttrPathCaption);
  GetIcon()->SetImageAddr("view");
  KeepState = true;
  SetButtons(dbOk | dbCancel);
  PushLayout();
  NewLayout(ClientPanel(), lmColumn, 10, 6);
  combo_ = AddCaptionedControl<TKxTypeHierarchyCombo>(kStartClassCaption, ckAbove);
  tree_ = AddTree(false, kPathTreeCaption, ckAbove);
  PopLayout();
  manager_->Flags = kAttrPathTreeFlags;
  manager_->SetTree(tree_);
  manager_->OnSelectionChanged = [this](TOMTreeManager&) { UpdateOk(); };
  // Double click and Enter go through the OK action, the same one that UpdateOk enables and
  // disables.
  tree_->DblClickAction = DialogAction(daOk);
  tree_->EnterAction = DialogAction(daOk);
  StateControls.push_back(tree_);
  AssignActiveControl(tree_);
}

TSelectAttrPathDialog::~TSelectAttrPathDialog() {
  // The handlers capture this and call members of this class, which are gone once the destructor
  // is through, so a late change in the manager or combo must find no handler.
  manager_->OnSelectionChanged = nullptr;
  if (combo_) combo_->OnChange = nullptr;
}

void TSelectAttrPathDialog::SetStartClass(std::unique_ptr<TOMTypeAddr> cls) { startClass_ = std::move(cls); }

void TSelectAttrPathDialog::FirstShow() {
  TKxPropDialog::FirstShow();
  combo_->Refresh();
  if (startClass_ && IsValidOMAddr(startClass_.get())) combo_->SelectAddr(startClass_.get());
  // Connected after the preselection, so choosing the start class does not rebuild the tree; the
  // call below does that once.
  combo_->OnChange = [this](TObject*) { RebuildTree(); };
  RebuildTree();
}

void TSelectAttrPathDialog::RebuildTree() {
  const TOMTypeAddr* cls = combo_->SelectedAddr();
  // The manager takes ownership of its root, so it is given a copy of the combo's address. With no
  // class selected the root is null.
  manager_->SetRootAddr(cls ? std::make_unique<TOMTypeAddr>(*cls) : nullptr);
  manager_->Refresh(nullptr);
  UpdateOk();
}

void TSelectAttrPathDialog::UpdateOk() {
  const TOMAddr* selected = manager_->GetSelectedAddr();
  // Only an attribute can be the result, so a class or any other node in the tree leaves OK
  // disabled.
  DialogAction(daOk)->SetEnabled(selected && selected->InheritsFrom(TOMAttrAddr::StaticClass()));
}

void TSelectAttrPathDialog::Apply() {
  // The choice is copied, so Result and InsertText no longer depend on the tree after OK.
  const auto* selected = dynamic_cast<const TOMAttrAddr*>(manager_->GetSelectedAddr());
  result_ = selected ? std::make_unique<TOMAttrAddr>(*selected) : nullptr;
}

std::string TSelectAttrPathDialog::InsertText() const {
  if (!result_) return {};
  std::unique_ptr<TAtomPath> path = AttrAddrToPath(*result_);
  // The doubled percent sign in the format comes out as one. When no path can be made, the braces
  // stay empty, as in "(*name*)%{}".
  return Format(kAttrInsertFormat, {AttrAddrToText(*result_), path ? path->GetText() : std::string()});
}

// ---- class

TSelectTypeDialog::TSelectTypeDialog(platform::TComponent* owner)
    : TKxPropDialog(owner), manager_(new TOMTypeHierarchyTreeManager(this)) {
  GetCaption()->SetText(kSelectTypeCaption);
  GetIcon()->SetImageAddr("view");
  KeepState = true;
  SetButtons(dbOk | dbCancel);
  PushLayout();
  NewLayout(ClientPanel(), lmColumn, 10, 6);
  tree_ = AddTree(false, {}, ckAbove);
  PopLayout();
  manager_->SetTree(tree_);
  tree_->OnChange = [this](TObject*) { UpdateOk(); };
  tree_->DblClickAction = DialogAction(daOk);
  tree_->EnterAction = DialogAction(daOk);
  StateControls.push_back(tree_);
  AssignActiveControl(tree_);
}

TSelectTypeDialog::~TSelectTypeDialog() { tree_->OnChange = nullptr; }

void TSelectTypeDialog::SetStartClass(std::unique_ptr<TOMTypeAddr> cls) { startClass_ = std::move(cls); }

void TSelectTypeDialog::FirstShow() {
  TKxPropDialog::FirstShow();
  tree_->BeginUpdate();
  manager_->Refresh(nullptr);
  tree_->ExpandAll();
  tree_->EndUpdate();
  UpdateOk();
}

void TSelectTypeDialog::UpdateOk() { DialogAction(daOk)->SetEnabled(manager_->GetSelectedTypeAddr() != nullptr); }

// Reads the current selection each time, so it must be called before the dialog is freed.
std::unique_ptr<TOMTypeAddr> TSelectTypeDialog::Result() const { return manager_->GetSelectedTypeAddr(); }

std::string TSelectTypeDialog::InsertText() const {
  std::unique_ptr<TOMTypeAddr> cls = Result();
  if (!cls) return {};
  TOMType* type = GetOMGlobal().GetTypeByAddr(*cls);
  // Only the number counts for the script; the caption sits in a comment. If the class with IDT 17
  // cannot be found, the text is "(**)17".
  return Format(kNumberInsertFormat, {type ? GetEntityCaption(type) : std::string(), cls->IDT});
}

// ---- output functional

TSelectOutFuncDialog::TSelectOutFuncDialog(platform::TComponent* owner)
    : TKxPropDialog(owner), manager_(new TOMTreeManager(this)) {
  GetCaption()->SetText(kSelectAttrPathCaption);
  GetIcon()->SetImageAddr("view");
  KeepState = true;
  SetButtons(dbOk | dbCancel);
  PushLayout();
  NewLayout(ClientPanel(), lmColumn, 10, 6);
  showAttr_ = AddCheckBox(kShowAttrCaption, [this](TObject*) { UpdateAttrPart(); });
  // The layouts nest: the outer column takes the check box, then a row with the function list, the
  // splitter and the attribute column, then the lower spacer and the memo. Each PushLayout needs
  // its PopLayout, or later controls land in the wrong place.
  PushLayout();
  NewSubLayout(lmRow, 0, 4);
  funcs_ = AddTree(true, kOutFuncListCaption, ckAbove);
  attrSplitter_ = AddSpacer(1);
  PushLayout();
  attrColumn_ = NewSubLayout(lmColumn, 0, 4);
  combo_ = AddCaptionedControl<TKxTypeHierarchyCombo>(kAttrClassCaption, ckLeft);
  attrs_ = AddTree(false, kAttrTreeCaption, ckAbove);
  PopLayout();
  PopLayout();
  TKxSpacer* lower = AddSpacer(1);
  memo_ = AddMemo(false, kFuncMemoCaption, ckAbove);
  PopLayout();
  manager_->Flags = kOutFuncAttrTreeFlags;
  manager_->SetTree(attrs_);
  manager_->OnSelectionChanged = [this](TOMTreeManager&) { FillFunctions(); };
  funcs_->OnChange = [this](TObject*) { ShowDescription(); };
  funcs_->DblClickAction = DialogAction(daOk);
  funcs_->EnterAction = DialogAction(daOk);
  StateControls.push_back(attrSplitter_);
  StateControls.push_back(lower);
  AssignActiveControl(funcs_);
}

TSelectOutFuncDialog::~TSelectOutFuncDialog() {
  manager_->OnSelectionChanged = nullptr;
  funcs_->OnChange = nullptr;
  if (combo_) combo_->OnChange = nullptr;
}

void TSelectOutFuncDialog::SetStartClass(std::unique_ptr<TOMTypeAddr> cls) { startClass_ = std::move(cls); }

bool TSelectOutFuncDialog::AttrPartVisible() const { return attrColumn_->GetVisible() && attrSplitter_->Visible(); }

void TSelectOutFuncDialog::FirstShow() {
  TKxPropDialog::FirstShow();  // "ShowAttr" among the stored state
  combo_->Refresh();
  if (startClass_ && IsValidOMAddr(startClass_.get())) combo_->SelectAddr(startClass_.get());
  combo_->OnChange = [this](TObject*) {
    const TOMTypeAddr* cls = combo_->SelectedAddr();
    manager_->SetRootAddr(cls ? std::make_unique<TOMTypeAddr>(*cls) : nullptr);
    manager_->Refresh(nullptr);
  };
  // The handler was not yet connected while the start class was selected, so the first fill is
  // done here.
  const TOMTypeAddr* cls = combo_->SelectedAddr();
  manager_->SetRootAddr(cls ? std::make_unique<TOMTypeAddr>(*cls) : nullptr);
  manager_->Refresh(nullptr);
  FillFunctions();
  ShowDescription();
  // Brings the splitter and the attribute column in line with the check box, which LoadState may
  // have set.
  UpdateAttrPart();
}

void TSelectOutFuncDialog::UpdateAttrPart() {
  const bool on = showAttr_->Checked();
  attrSplitter_->SetVisible(on);
  attrColumn_->SetVisible(on);
}

void TSelectOutFuncDialog::FillFunctions() {
  std::vector<const TOutFuncDecl*> decls;
  const auto* attrAddr = dynamic_cast<const TOMAttrAddr*>(manager_->GetSelectedAddr());
  // Null here leads to the full list: the box is off, no attribute is selected, or its address
  // does not resolve.
  TOMAttr* attr = showAttr_->Checked() && attrAddr && attrAddr->IsValid() ? GetOMGlobal().GetAttrByAddr(*attrAddr) : nullptr;
  // A resolved attribute without a value type leaves the list empty; it does not fall back to the
  // full list.
  if (attr && attr->Attr) {
    TOMMetaConstructor* constructor = GetMetaConstructor();
    if (constructor && attr->ValueType && attr->ValueType->Type)
      decls = constructor->GetOutFuncsFor(attr->Attr->Physic, *attr->ValueType->Type);
  } else {
    const TFuncDelcList& list = TFuncManager::Instance().GetOutFuncDecls();
    for (int32_t i = 1; i <= list.GetCount(); ++i) decls.push_back(OutFuncAt(i));
  }
  funcs_->BeginUpdate();
  funcs_->ClearSelection();
  funcs_->Items().Clear();
  for (const TOutFuncDecl* decl : decls) {
    if (!decl) continue;
    TKxTreeItem* item = TKxTreeItem::CreateWithText(funcs_, decl->Icon, decl->Caption);
    // The Tag carries the registration index, because a row's place in a filtered list says
    // nothing about it. ShowDescription and Apply read it back.
    item->Tag = decl->Index;
  }
  funcs_->EndUpdate();
  if (!funcs_->GetSelectedItem() && funcs_->Items().Count() > 0) funcs_->SelectItem(funcs_->Items().GetItem(0));
  ShowDescription();
}

void TSelectOutFuncDialog::ShowDescription() {
  TKxCustomTreeItem* item = funcs_->GetSelectedItem();
  const TOutFuncDecl* decl = item ? OutFuncAt(static_cast<int32_t>(item->Tag)) : nullptr;
  DialogAction(daOk)->SetEnabled(decl != nullptr);
  memo_->SetTextSilently(decl ? decl->Caption + ", " + decl->ShortName + "\r\n\r\n" + decl->Description : std::string());
}

void TSelectOutFuncDialog::Apply() {
  TKxCustomTreeItem* item = funcs_->GetSelectedItem();
  result_ = item ? static_cast<int32_t>(item->Tag) : 0;
}

std::string TSelectOutFuncDialog::InsertText() const {
  const TOutFuncDecl* decl = OutFuncAt(result_);
  if (!decl) return {};
  // A functional with index 7 and no short name gives "(*caption*)7". A result_ of 0 has already
  // ended above with empty text.
  return Format(kNumberInsertFormat, {decl->ShortName.empty() ? decl->Caption : decl->ShortName, result_});
}

void TSelectOutFuncDialog::SaveState(TConfigStore& store) {
  TKxPropDialog::SaveState(store);
  store.WriteValue(kShowAttrValue, MakeBoolCell(showAttr_->Checked() ? -1 : 0));
}

void TSelectOutFuncDialog::LoadState(TConfigStore& store) {
  TKxPropDialog::LoadState(store);
  // A missing value, like a damaged one, turns the box off.
  const TCell* cell = store.ReadValue(kShowAttrValue);
  bool on = false;
  if (cell) {
    try {
      on = ReadBoolCell(cell, false);
    } catch (const std::exception&) {
      on = false;  // a damaged value counts as unset
    }
  }
  showAttr_->SetChecked(on);
}

}  // namespace kx
