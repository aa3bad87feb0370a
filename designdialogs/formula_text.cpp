/*
 * Turns a picked attribute or variable into reference text and appends it to a formula editor.
 * Both insert commands run a modal dialog, take an address from it, have the formula writer render
 * it and add the result to the text. In the attribute dialog, a new selection in the model tree
 * refills the function list beside it, so a function number has meaning only together with the
 * node selected at that moment. The root class must be set before the dialog is executed, and the
 * choice must be read before the modal wrapper frees the dialog.
 */
#include "designdialogs/formula_text.h"

#include "controls/form_builder.h"
#include "controls/kx_memo.h"
#include "controls/kx_tool_bar.h"
#include "controls/kx_tree.h"
#include "designdialogs/om_pickers.h"
#include "designdialogs/variable_dialogs.h"
#include "foundation/errors.h"
#include "objmodel/attrs.h"
#include "objmodel/func_decl.h"
#include "objmodel/meta_constructor.h"
#include "objmodel/om_entities.h"
#include "objmodel/types.h"
#include "scenario/client_application.h"
#include "scenario/data_source.h"
#include "scenario/data_value_formula.h"
#include "scenario/main_form.h"
#include "scenario/sc_variables.h"
#include "scenario/transport.h"  // completes the application's connection type

namespace kx {
namespace {

// Builds a one-operand item and lets an empty formula render it, so no braces or escapes are put
// together here. The item takes over the address, which is why both callers pass a copy of theirs.
std::string ReferenceText(std::unique_ptr<TOMAddr> address, int32_t function) {
  TDataValueFormula formula;
  TDataFormulaItem item;
  item.SetRef(std::move(address));
  item.OutFunc = function;
  std::string text;
  formula.GetOperandText(item, text);
  return text;
}

// The desktop comes first, then the main form; during startup or shutdown both can be missing, and
// the dialog then gets a null parent.
platform::TWinControl* FormulaDialogsParent() {
  TClientApplication* app = ClientApplication();
  if (app && app->GetDesktop()) return app->GetDesktop();
  return platform::Application ? platform::Application->MainForm() : nullptr;
}

// Frees a modal dialog when the call ends, also when showing it raises.
template <class T>
struct TModalDialog {
  // Created without an owner, so the destructor below is what releases it.
  T* dialog = new T(nullptr);
  TModalDialog() { dialog->SetParent(FormulaDialogsParent()); }
  ~TModalDialog() { dialog->Free(); }
};

}  // namespace

std::string AttrReferenceText(const TOMAttrAddr& attr, int32_t function) {
  return ReferenceText(std::make_unique<TOMAttrAddr>(attr), function);
}

std::string VarReferenceText(const TOMVarAddr& var) { return ReferenceText(var.Clone(), 0); }

// ---- TSelectAttrAndFuncDialog ----

TSelectAttrAndFuncDialog::TSelectAttrAndFuncDialog(platform::TComponent* owner)
    : TKxCustomDialog(owner), manager_(new TOMTreeManager(this)) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kSelectAttrCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr("view");
  KeepState = true;
  // The current layout is remembered and put back after the row is built, so that controls added
  // later do not land beside the two trees.
  TKxLayout* saved = CurrentLayout();
  NewLayout(ClientLayout(), lmRow, 10, 10);
  attrs_ = AddTree(false, "Атрибут"_cp, ckAbove);
  funcs_ = AddTree(true, "Функция"_cp, ckAbove);
  SetCurrentLayout(saved);
  attrs_->SetSortByText(true);
  manager_->Flags = kSelectAttrFlags;
  manager_->SetTree(attrs_);
  manager_->OnSelectionChanged = [this](TOMTreeManager&) { FillFunctions(); };
  StateControls.push_back(attrs_);
  AssignActiveControl(attrs_);
}

// The manager is owned by the dialog as a component and can outlive this body; without the reset,
// a late selection change would call FillFunctions on members already destroyed.
TSelectAttrAndFuncDialog::~TSelectAttrAndFuncDialog() { manager_->OnSelectionChanged = nullptr; }

void TSelectAttrAndFuncDialog::SetCurrent(const TOMAttrAddr* attr, int32_t function) {
  currentAttr_ = attr ? std::make_unique<TOMAttrAddr>(*attr) : nullptr;
  currentFunc_ = function;
}

// The order matters: the tree is filled first, the current attribute is selected after the base
// class has done its part, and the function comes last because FillFunctions puts the selection
// back on the first item. The explicit FillFunctions call also covers the case without a current
// attribute.
void TSelectAttrAndFuncDialog::FirstShow() {
  manager_->Refresh(nullptr);
  TKxCustomDialog::FirstShow();
  if (currentAttr_) manager_->SelectAddr(currentAttr_.get());
  FillFunctions();
  // With currentFunc_ 7 the item whose Tag is 7 is selected; if the attribute offers no such
  // function, the first item stays selected. For 0 the loop does not start, as that item is
  // already the right one.
  for (int32_t i = 0; currentFunc_ != 0 && i < funcs_->Items().Count(); ++i)
    if (funcs_->Items().GetItem(i)->Tag == currentFunc_) funcs_->SelectItem(funcs_->Items().GetItem(i));
}

std::unique_ptr<TOMAttrAddr> TSelectAttrAndFuncDialog::GetSelectedAttr() const {
  const auto* address = dynamic_cast<const TOMAttrAddr*>(manager_->GetSelectedAddr());
  return address ? std::unique_ptr<TOMAttrAddr>(static_cast<TOMAttrAddr*>(NormalisedElemCopy(*address).release()))
                 : nullptr;
}

int32_t TSelectAttrAndFuncDialog::GetSelectedFunc() const {
  TKxCustomTreeItem* item = funcs_->GetSelectedItem();
  return item ? static_cast<int32_t>(item->Tag) : 0;
}

// Runs on each selection change and discards the earlier function choice. An address that is
// invalid or resolves to no attribute leaves the list empty.
void TSelectAttrAndFuncDialog::FillFunctions() {
  funcs_->BeginUpdate();
  funcs_->ClearSelection();
  funcs_->Items().Clear();
  std::unique_ptr<TOMAttrAddr> address = GetSelectedAttr();
  TOMAttr* attr = address && address->IsValid() ? GetOMGlobal().GetAttrByAddr(*address) : nullptr;
  if (attr && attr->Attr) {
    TKxTreeItem::CreateWithText(funcs_, "", kNoFunctionItem);
    TOMMetaConstructor* constructor = GetMetaConstructor();
    // The lookup dereferences the value type, so an attribute without one gets just the "no
    // function" item.
    if (constructor && attr->ValueType && attr->ValueType->Type)
      for (const TOutFuncDecl* decl : constructor->GetOutFuncsFor(attr->Attr->Physic, *attr->ValueType->Type)) {
        if (!decl) continue;
        TKxTreeItem* item = TKxTreeItem::CreateWithText(funcs_, decl->Icon, decl->Caption);
        item->Tag = decl->Index;
      }
  }
  funcs_->EndUpdate();
  if (funcs_->Items().Count() > 0) funcs_->SelectItem(funcs_->Items().GetItem(0));
}

// ---- TFormulaTextPanel ----

TFormulaTextPanel::TFormulaTextPanel(platform::TComponent* owner) : TKxPropPanelCustom(owner) {
  Caption.clear();
  insertAttr_ = TKxAction::CreateInCategory(this, "", "Вставить атрибут"_cp, "Вставить атрибут"_cp,
                                            "attribute::::add", [this](TObject*) { InsertAttribute(); });
  insertVar_ = TKxAction::CreateInCategory(this, "", "Вставить переменную"_cp, "Вставить переменную"_cp,
                                           "localvar::::add", [this](TObject*) { InsertVariable(); });
  TKxLayout* saved = CurrentLayout();
  NewLayout(this, lmRow, 0, 4);
  editor_ = AddMemo(true, "", ckAbove);
  TKxToolBar* bar = AddToolBar(kToolBarVertical, 0, 0);
  bar->AddActionButton(insertAttr_);
  bar->AddActionButton(insertVar_);
  SetCurrentLayout(saved);
}

TFormulaTextPanel::~TFormulaTextPanel() = default;

std::string TFormulaTextPanel::GetText() const { return editor_->Text().Text(); }

void TFormulaTextPanel::SetText(std::string_view text) { editor_->Text().SetText(text); }

void TFormulaTextPanel::AppendReference(std::string_view reference) {
  // The whole text is replaced, whatever the caret position: "a = " with "${x}" becomes "a =
  // ${x}".
  editor_->Text().SetText(GetText() + std::string(reference));
}

void TFormulaTextPanel::InsertAttribute() {
  // Checked before the dialog exists, because the class becomes the root of its tree. A missing
  // Source raises the same error as a source without a class.
  const TOMTypeAddr* cls = Source ? Source->GetClassAddr() : nullptr;
  if (!cls || !cls->IsValid()) RaiseKxError(kNoClassInSource);
  TModalDialog<TSelectAttrAndFuncDialog> call;
  call.dialog->SetPlacementAnchor(insertAttr_);
  call.dialog->Manager().SetRootAddr(std::make_unique<TOMTypeAddr>(*cls));
  if (!call.dialog->Execute()) return;
  std::unique_ptr<TOMAttrAddr> attr = call.dialog->GetSelectedAttr();
  if (attr) AppendReference(AttrReferenceText(*attr, call.dialog->GetSelectedFunc()));
}

void TFormulaTextPanel::InsertVariable() {
  if (!Source) return;
  // The dialog is given raw pointers into these copies, so they are declared before it: locals are
  // destroyed in reverse order, and the dialog is gone before the addresses it refers to.
  std::vector<std::unique_ptr<TOMVarAddr>> copies = Source->Vars().GetAddresses();
  TModalDialog<TOMSelectDialog> call;
  call.dialog->SetPlacementAnchor(insertVar_);
  if (TKxTextContainer* caption = call.dialog->GetCaption()) caption->SetText(kSelectVarCaption);
  std::vector<const TObject*> entities;
  for (const auto& copy : copies) entities.push_back(copy.get());
  call.dialog->SetEntities(std::move(entities));
  if (!call.dialog->Execute()) return;
  if (const auto* var = dynamic_cast<const TOMVarAddr*>(call.dialog->GetSelected())) AppendReference(VarReferenceText(*var));
}

}  // namespace kx
