/*
 * Copies a set of forms into another configuration, with the wizard that lets the user choose
 * them. Each form row of the tree carries its address and mark in a TGroupCopyRow; marks are set
 * by hand, by the dependency walk or by the form-opened signal, all through SetMark. Apply turns
 * the marked rows that are shown into keys and configuration GUIDs and gives them to
 * CopyFormsWithQuestions, which compares histories before each copy. Marks in collapsed rows count
 * neither for the status line, nor for the closing question, nor for the copy. Ask serves both the
 * overwrite questions and the closing question.
 */
#include "designer/form_group_copy.h"

#include <algorithm>

#include "controls/image_panel.h"
#include "controls/kx_menu.h"
#include "controls/kx_tool_bar.h"
#include "controls/kx_tree.h"
#include "controls/message_box.h"
#include "controls/notices.h"
#include "designdialogs/form_pickers.h"
#include "foundation/format.h"
#include "foundation/job_manager.h"
#include "objmodel/form_conf.h"
#include "objmodel/om_entities.h"
#include "objmodel/types.h"
#include "objmodel/om_forms.h"
#include "objmodel/signals.h"
#include "scenario/entity_addresses.h"
#include "scenario/sc_common.h"

namespace kx {

// =============================================================================================
// Copying with questions

int32_t CopyFormsWithQuestions(const std::vector<TFormConfAddr>& forms, std::string_view destGUID,
                               const TFormCopyAsk& ask) {
  // The job's total is the number of forms given, not the number that will be copied: equal and
  // refused forms are passed over without a progress step.
  TLongJob job(kGroupCopyJob, kGroupCopyJobCaption, 0, 0, static_cast<int32_t>(forms.size()));
  int32_t copied = 0;
  for (size_t i = 0; i < forms.size(); ++i) {
    const TFormConfAddr& form = forms[i];
    const int32_t result = CompareFormHistories(form.ConfGUID, destGUID, form.Place);
    if (result == hcEqual) continue;
    // The form being copied is the first one compared, so hcOlder means the destination's history
    // goes further than the source's. New, newer and history-less forms are copied without a
    // question.
    if (result == hcOlder || result == hcConflict) {
      const std::string text = Format(result == hcOlder ? kGroupCopyOlderQuestion : kGroupCopyConflictQuestion,
                                      {GetFormCaption(form.ConfGUID, form.Place)});
      // An empty handler counts as "no": without anyone to ask, nothing older or conflicting is
      // overwritten.
      if (!ask || !ask(kGroupCopyQuestionCaption, text)) continue;
    }
    CopyForm(form.ConfGUID, destGUID, form.Place);
    job.SetProgress(static_cast<int32_t>(i), "");
    ++copied;
  }
  return copied;
}

// =============================================================================================
// Dependencies

namespace {

// Compares class and form GUID together, because a form redefined in a descendant class keeps the
// GUID and differs only by IDT.
bool ListHolds(const std::vector<TOMFormAddr>& list, const TOMFormAddr& address) {
  return std::any_of(list.begin(), list.end(), [&](const TOMFormAddr& held) {
    return held.IDT == address.IDT && held.UIDF == address.UIDF;
  });
}

// The forms that the valid form addresses anywhere in the form's resource name.
std::vector<TOMForm*> ReferencedForms(TOMForm& form) {
  // The result may name one form several times; AddFormWithDependencies drops the repeats.
  // Addresses that are invalid or lead to no form in the model are passed over, and a form without
  // a resource gives an empty list.
  std::vector<TOMForm*> found;
  TCellPtr resource = form.GetFormResource();
  if (!resource) return found;
  ProcessValueCells(resource.get(), nullptr, [&](TCustomValue& value, TObject*, std::unique_ptr<TCustomValue>&) {
    const auto* address = dynamic_cast<const TOMFormAddr*>(&value);
    if (!address || !IsValidOMAddr(address)) return;
    if (TOMForm* target = GetOMGlobal().GetFormByAddr(*address)) found.push_back(target);
  });
  return found;
}

}  // namespace

void AddFormWithDependencies(TOMForm* form, std::vector<TOMFormAddr>& list) {
  // A work list in place of recursion: long chains of references cost no stack, and each address is
  // taken once, so the walk ends after at most as many steps as there are forms.
  std::vector<TOMForm*> pending{form};
  while (!pending.empty()) {
    TOMForm* next = pending.back();
    pending.pop_back();
    if (!next) continue;
    // Inherited forms are replaced by the form that declares them, so the list holds declaring
    // addresses only and one form reached through several descendants is taken once.
    next = next->GetDeclaringForm();
    if (!next) continue;
    const TOMFormAddr& address = next->GetAddr();
    // The list is also the record of visited forms. If A and B refer to each other, A brings in B,
    // B brings in A again, and the walk stops here. An address the caller put in beforehand is
    // likewise taken as done, and its dependencies are not followed.
    if (ListHolds(list, address)) continue;
    list.emplace_back(address.IDT, address.UIDF);
    // Pushed in reverse so that they are taken in the order: ancestor, descendants, references.
    std::vector<TOMForm*> deps;
    if (TOMForm* ancestor = next->FindAncestorForm()) deps.push_back(ancestor);
    if (TOMType* owner = next->Owner)
      for (TOMType* child = nullptr; owner->NextChild(child);)
        if (TOMForm* redefined = child->FindForm(next->FormGUID)) deps.push_back(redefined);
    for (TOMForm* referenced : ReferencedForms(*next)) deps.push_back(referenced);
    // The last element is taken first. With deps of ancestor P, descendant D and reference R, the
    // push order is R, D, P, so P and everything P leads to is handled before D.
    pending.insert(pending.end(), deps.rbegin(), deps.rend());
  }
}

// One list is passed through all the calls, so forms shared by several default slots are walked
// once. A slot without a form, or no selected form, adds nothing.
std::vector<TOMFormAddr> CollectFormDependencies(TOMForm* selected) {
  std::vector<TOMFormAddr> list;
  TOMGlobal& om = GetOMGlobal();
  for (TOMType* type = nullptr; om.NextType(type);) {
    if (!type->Type || !type->Type->IsClass()) continue;
    const TOMTypeAddr classAddr(type->Index);
    for (int32_t slot = 0; slot < 4; ++slot) AddFormWithDependencies(FindClassForm(classAddr, slot), list);
  }
  AddFormWithDependencies(selected, list);
  return list;
}

// =============================================================================================
// TFormSelectionDialog

namespace {

// The data of a form row, owned by the row's first value.
class TGroupCopyRow : public TObject {
  // The row's Data is a plain pointer to this object, while the row's first value keeps it alive.
  // Replacing that value's data object would leave Data dangling.
  KX_CLASS(TGroupCopyRow, TObject)

 public:
  TOMFormAddr Addr;
  bool Marked = false;
};

// None for class rows, which get no such data in FillTree. Callers rely on this to tell form rows
// from class rows.
TGroupCopyRow* GroupRow(const TKxCustomTreeItem* item) {
  return item ? dynamic_cast<TGroupCopyRow*>(item->Data) : nullptr;
}

}  // namespace

// The actions are created before the tool bar, the double click and the popup menu that refer to
// them, and the status line and tree before the closing UpdateStatus and UpdateActions, which read
// them.
TFormSelectionDialog::TFormSelectionDialog(platform::TComponent* owner) : TKxMasterDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kGroupCopyCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr(kGroupCopyImage);
  SetBounds(Left(), Top(), kGroupCopyWidth, kGroupCopyHeight);
  Ask = [this](std::string_view caption, std::string_view text) { return ShowQuestion(caption, text, this); };

  formsPage_ = AddPage(kGroupCopyFormsPage, kGroupCopyFormsPageImage);
  destPage_ = new TConfSelectMasterPage(this);
  destPage_->ImageAddr = std::string(kGroupCopyDestPageImage);
  destPage_->SetOptions(destPage_->Options() | kpoNoFrame);
  destPage_->SetFrameWidth(0);
  destPage_->NextAction = NextAction();
  destPage_->SetParent(Pages());
  destPage_->Tree()->OnChange = [this](TObject*) { UpdateActions(); };

  struct TSpec {
    std::string_view Caption, Image;
    platform::TNotifyEvent Handler;
  };
  // The entries must stand in the order of TSelectAction, because the loop below stores specs[i]
  // in actions_[i] and the rest of the class looks actions up by enum value.
  const TSpec specs[gaCount] = {
      {kGroupCopyMark, "res>ok", [this](TObject*) { MarkSelected(true); }},
      {kGroupCopyUnmark, "res>cancel", [this](TObject*) { MarkSelected(false); }},
      {kGroupCopyDepends, "form::::res>ok", [this](TObject*) { MarkDependencies(); }},
      {kGroupCopyRecord, "execution",
       [this](TObject*) { actions_[gaRecord]->SetChecked(!actions_[gaRecord]->Checked()); }},
  };
  for (int i = 0; i < gaCount; ++i)
    actions_[i] = TKxAction::CreateInCategory(this, "", specs[i].Caption, specs[i].Caption, specs[i].Image,
                                              specs[i].Handler);

  auto* bar = new TKxToolBar(formsPage_);
  bar->SetParent(formsPage_);
  bar->SetAlign(platform::TAlign::alTop);
  for (TKxAction* action : actions_) bar->AddActionButton(action);
  status_ = new TKxImagePanel(formsPage_);
  status_->SetParent(formsPage_);
  status_->SetAlign(platform::TAlign::alBottom);
  status_->SetHeight(22);
  tree_ = new TKxTree(formsPage_);
  tree_->SetParent(formsPage_);
  tree_->SetAlign(platform::TAlign::alClient);
  tree_->AddColumn(kGroupCopyFormColumn, "form", kGroupCopyFormWidth);
  tree_->AddColumn(kGroupCopyMarkColumn, "editcopy", kGroupCopyMarkWidth);
  tree_->SetRowSelect(true);
  tree_->SetStripedRows(true);
  tree_->MultiSelect = true;
  // MarkSelected flips the mark when one row is selected, so a double click marks a form and the
  // next one takes the mark off.
  tree_->DblClickAction = actions_[gaMark];
  tree_->OnChange = [this](TObject*) { UpdateActions(); };
  popup_ = new TKxPopupMenu(this);
  for (int i : {gaMark, gaUnmark, gaDepends}) TKxMenuItem::CreateForAction(popup_, actions_[i]);
  PopupOnRightClick(tree_, popup_);
  connections_ = new TSignalConnections(this);
  UpdateStatus();
  UpdateActions();
}

// The handlers capture this, and the trees are not destroyed in this body. Clearing them keeps a
// late selection change from calling UpdateActions on a dialog that is partly gone.
TFormSelectionDialog::~TFormSelectionDialog() {
  if (tree_) tree_->OnChange = nullptr;
  if (destPage_ && destPage_->Tree()) destPage_->Tree()->OnChange = nullptr;
}

TKxMasterPage* TFormSelectionDialog::GetNextPage() {
  if (!CurrentPage()) return formsPage_;
  if (CurrentPage() == formsPage_) return destPage_;
  return nullptr;
}

void TFormSelectionDialog::PageChanged() {
  TKxMasterDialog::PageChanged();
  UpdateActions();
}

void TFormSelectionDialog::FirstShow() {
  {
    // The inner block ends the long job before the base class shows the first page.
    TLongJob job(kGroupCopyFillJob, kGroupCopyFillCaption, 1, 0, 0);
    FillTree();
  }
  TKxMasterDialog::FirstShow();
  UpdateActions();
}

const TOMFormAddr* TFormSelectionDialog::RowAddr(const TKxCustomTreeItem* item) {
  const TGroupCopyRow* row = GroupRow(item);
  return row ? &row->Addr : nullptr;
}

bool TFormSelectionDialog::RowMarked(const TKxCustomTreeItem* item) {
  const TGroupCopyRow* row = GroupRow(item);
  return row && row->Marked;
}

// Builds the tree anew, so all earlier marks are lost. Both ways out call EndUpdate once, which
// keeps it paired with BeginUpdate even when reading a form raises.
void TFormSelectionDialog::FillTree() {
  tree_->BeginUpdate();
  try {
    tree_->ClearSelection();
    tree_->Items().Clear();
    TOMGlobal& om = GetOMGlobal();
    for (TOMType* type = nullptr; om.NextType(type);) {
      if (!type->Type || !type->Type->IsClass()) continue;
      TKxTreeItem* classRow = nullptr;
      for (TOMForm* form = nullptr; type->NextForm(form);) {
        const TFormDecl* decl = form->GetFormDecl();
        if (!decl) continue;  // a form whose declaration cannot be read shows nowhere
        // The class row is made at the first form with a readable declaration, so a class without
        // one doesn't appear.
        if (!classRow) {
          classRow = TKxTreeItem::CreateIn<TKxTreeItem>(tree_);
          const TOMTypeAddr classAddr(type->Index);
          ShowEntityOnControl(classRow, &classAddr, kShowIcon | kShowCaption);
        }
        auto* item = TKxTreeItem::CreateIn<TKxTreeItem>(classRow);
        auto data = std::make_unique<TGroupCopyRow>();
        data->Addr = TOMFormAddr(type->Index, form->FormGUID);
        // The plain pointer is taken before the move below, which leaves data empty.
        item->Data = data.get();
        TKxItemValue& first = item->GetItemValue(0);
        first.SetDataObject(std::move(data));
        std::string caption = GetFormCaption(type->Index, *decl);
        if (form->IsInherited()) caption += kGroupCopyInherited;
        else if (form->IsOverridden()) caption += kGroupCopyOverridden;
        first.Image(0).SetImageAddr(GetFormIconName(*decl));
        first.Text().SetText(caption);
        item->GetItemValue(1);
      }
    }
  } catch (...) {
    tree_->EndUpdate();
    throw;
  }
  tree_->EndUpdate();
  // Only shown rows are counted and copied, so the tree starts fully open and every form row can
  // take part until the user collapses its class.
  tree_->ExpandAll();
  UpdateStatus();
}

// Searches collapsed rows too; callers that need a visible row must check that themselves, as
// FormOpened does.
TKxCustomTreeItem* TFormSelectionDialog::FindRow(const TOMFormAddr& address) {
  for (TKxCustomTreeItem* item : tree_->GetAllItems())
    if (const TOMFormAddr* held = RowAddr(item); held && held->IDT == address.IDT && held->UIDF == address.UIDF)
      return item;
  return nullptr;
}

// Does nothing for a class row or for a row that already has the mark, so callers may pass any
// selected row. The status line isn't refreshed here: callers do it once after their whole batch.
void TFormSelectionDialog::SetMark(TKxCustomTreeItem* item, bool mark) {
  TGroupCopyRow* row = GroupRow(item);
  auto* treeItem = dynamic_cast<TKxTreeItem*>(item);
  if (!row || !treeItem || row->Marked == mark) return;
  row->Marked = mark;
  treeItem->GetItemValue(1).Image(0).SetImageAddr(mark ? kGroupCopyMarkImage : std::string_view());
  treeItem->InvalidateSize();
  tree_->InvalidateItem(treeItem);
}

void TFormSelectionDialog::MarkSelected(bool mark) {
  const int32_t count = tree_->GetSelectedCount();
  // With exactly one row selected the argument plays no part and the mark is flipped. With
  // several, all get the same state: marking three rows of which one is marked leaves three
  // marked.
  if (count == 1) {
    TKxCustomTreeItem* item = tree_->GetSelectedItem();
    SetMark(item, !RowMarked(item));
  } else {
    for (int32_t i = 0; i < count; ++i) SetMark(tree_->GetSelectedAt(i), mark);
  }
  UpdateStatus();
}

void TFormSelectionDialog::MarkDependencies() {
  const TOMFormAddr* selected = RowAddr(tree_->GetSelectedItem());
  if (!selected) return;
  std::vector<TOMFormAddr> list;
  {
    TLongJob job(kGroupCopyDependsJob, kGroupCopyDependsCaption, 1, 0, 0);
    // If the address no longer leads to a form, only the default forms of the classes and their
    // dependencies are collected.
    list = CollectFormDependencies(GetOMGlobal().GetFormByAddr(*selected));
  }
  // The list holds declaring addresses, so a form declared in class 10 and inherited by class 12
  // is marked in the row under 10, not under 12. Marks are only added; earlier ones stay.
  for (TKxCustomTreeItem* item : tree_->GetShownItems())
    if (const TOMFormAddr* address = RowAddr(item); address && ListHolds(list, *address)) SetMark(item, true);
  UpdateStatus();
}

int32_t TFormSelectionDialog::MarkedShownCount() {
  int32_t count = 0;
  for (TKxCustomTreeItem* item : tree_->GetShownItems())
    if (RowMarked(item)) ++count;
  return count;
}

void TFormSelectionDialog::UpdateStatus() {
  const int32_t count = MarkedShownCount();
  status_->Text().SetText(count ? Format(kGroupCopyStatusFmt, {count}) : std::string(kGroupCopyStatusNone));
}

void TFormSelectionDialog::UpdateActions() {
  actions_[gaDepends]->SetEnabled(RowAddr(tree_->GetSelectedItem()) != nullptr);
  // Finish needs both the destination page and a chosen configuration there, so this must run
  // again after a page change and after a change in either tree.
  if (TKxAction* finish = DialogAction(daOk))
    finish->SetEnabled(CurrentPage() == destPage_ && destPage_->GetSelectedConf() != nullptr);
}

// Earlier connections are dropped first, so at most one signal is listened to and a repeated call
// doesn't make FormOpened run twice.
void TFormSelectionDialog::ListenToFormsOpened(TSignal* signal) {
  // The connections forget a signal freed before the wizard, so no pointer of ours can go stale.
  connections_->DisconnectAll();
  if (signal) connections_->Connect(signal, SignalMethod<&TFormSelectionDialog::FormOpened>(this));
}

void TFormSelectionDialog::FormOpened(platform::TComponent*, void* parameter) {
  if (!actions_[gaRecord]->Checked() || !parameter) return;
  // The cast from void* is unchecked, so the signal must pass a TFormLoadParams*. The dynamic cast
  // after it filters out forms opened for a value that isn't a form address.
  const auto* address = dynamic_cast<const TOMFormAddr*>(static_cast<TFormLoadParams*>(parameter)->Value());
  if (!address || !address->IsValid()) return;
  TOMForm* form = GetOMGlobal().GetFormByAddr(*address);
  // Opening an inherited form records the form that declares it, as the dependency analysis does.
  TOMForm* defining = form ? form->GetDeclaringForm() : nullptr;
  if (!defining) return;
  TKxCustomTreeItem* item = FindRow(defining->GetAddr());
  // A row out of sight is left unmarked, since Finish would not copy it.
  if (!item || !item->IsOnShownPath() || !item->Shown()) return;
  SetMark(item, true);
  tree_->SelectItem(item);
  tree_->FocusItem(item);
  UpdateStatus();
}

// Copies nothing and leaves finished_ unset when no destination is chosen, so closing still asks.
void TFormSelectionDialog::Apply() {
  TKxMasterDialog::Apply();
  TFRConfiguration* dest = destPage_->GetSelectedConf();
  if (!dest) return;
  std::vector<TFormConfAddr> forms;
  for (TKxCustomTreeItem* item : tree_->GetShownItems()) {
    if (!RowMarked(item)) continue;
    // RowMarked is true only for a row with form data, so RowAddr can't be none here.
    const TOMFormAddr& address = *RowAddr(item);
    TOMForm* form = GetOMGlobal().GetFormByAddr(address);
    if (!form) continue;
    // The list takes plain keys and GUIDs before any copying starts. Each CopyForm makes the class
    // and its descendants read their forms again, so form pointers should not be carried into that
    // loop.
    forms.push_back(TFormConfAddr{TFormKey{address.IDT, address.UIDF}, form->ConfGUID});
  }
  // Set before the copying, so the wizard can be closed without the question even if a copy raises
  // halfway. LastCopied then keeps its former value.
  finished_ = true;
  LastCopied = CopyFormsWithQuestions(forms, dest->GUID, Ask);
  ShowInfoNotice(Format(kGroupCopyNotice, {LastCopied, dest->Name}), kGroupCopyJobCaption);
}

bool TFormSelectionDialog::ConfirmClose() {
  if (finished_ || closeConfirmed_ || MarkedShownCount() == 0) return true;
  // A "yes" is remembered, so Cancel followed by the close query asks once; a "no" is not, and the
  // next attempt asks again. With no handler in Ask, the wizard stays open while marked rows are
  // shown.
  closeConfirmed_ = Ask && Ask(kGroupCopyCloseCaption, kGroupCopyCloseQuestion);
  return closeConfirmed_;
}

void TFormSelectionDialog::CloseQuery(bool& canClose) {
  TKxMasterDialog::CloseQuery(canClose);
  // The question is asked only when the base class agrees to close, so the user isn't asked about
  // a close that is refused anyway.
  if (canClose) canClose = ConfirmClose();
}

void TFormSelectionDialog::ModalResultChanging(int32_t& newResult) {
  // Cancel of a wizard shown without a modal loop closes it too: one question covers both.
  if (newResult == mrCancel && !ConfirmClose()) {
    // A refused Cancel puts the result back to 0 and skips the base class, so the wizard goes on.
    // Results other than mrCancel pass without a question.
    newResult = 0;
    return;
  }
  TKxMasterDialog::ModalResultChanging(newResult);
}

}  // namespace kx
