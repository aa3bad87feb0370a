/*
 * Builds a filtered tree that compares the forms of two configurations, lets the user mark rows
 * and copies the marked ones; a second dialog pairs one form's two histories. BuildList creates a
 * record per listed form, owned by recs_, and each form row points to its record through Data,
 * which is how the commands tell form rows from class rows. A toggle change rebuilds the list,
 * while the mark commands go through SetMark and only refresh rows. Apply reads the marks back
 * from the rows. Both GUIDs must be set before the first show, which starts the reading.
 */
#include "designer/form_sync.h"

#include <algorithm>
#include <cstdio>

#include "controls/kx_menu.h"
#include "controls/kx_tool_bar.h"
#include "controls/kx_tree.h"
#include "foundation/job_manager.h"
#include "objmodel/form_conf.h"
#include "objmodel/om_entities.h"
#include "objmodel/types.h"
#include "platform/date_time_text.h"
#include "scenario/entity_addresses.h"

namespace kx {

std::string FormHistoryEntryText(const std::optional<TFormHistoryRec>& entry) {
  if (!entry) return " ";
  char checksum[16];
  // The cast prints the bit pattern, so a Number of -1 gives FFFFFFFF. Eight digits and the
  // terminator take 9 of the 16 bytes.
  std::snprintf(checksum, sizeof checksum, "%08X", static_cast<uint32_t>(entry->Number));
  return platform::GeneralDateTimeText(entry->Date) + " " + checksum + " " + entry->User;
}

std::string_view FormHistoryRowImage(const TFSHRec& row) {
  if (row.Source && row.Dest) return SameHistoryEntry(*row.Source, *row.Dest) ? "equal" : "res>cancel";
  if (row.Source) return "up2";
  if (row.Dest) return "down2_red";
  return {};
}

// Pairs strictly by position and does not search for matching entries. With 3 source entries and 1
// destination entry there are 3 rows: row 0 holds both, rows 1 and 2 only Source. A null history
// counts as empty. The entries are copied, so the rows do not depend on the histories afterwards.
std::vector<TFSHRec> PairFormHistories(const TFormHistory* source, const TFormHistory* dest) {
  const size_t sourceCount = source ? source->Items.size() : 0;
  const size_t destCount = dest ? dest->Items.size() : 0;
  std::vector<TFSHRec> rows(std::max(sourceCount, destCount));
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i < sourceCount) rows[i].Source = source->Items[i];
    if (i < destCount) rows[i].Dest = dest->Items[i];
  }
  return rows;
}

// =============================================================================================
// TFormSyncDialog

namespace {

// Value positions in a row; they must follow the order of the AddColumn calls in the constructor.
constexpr int32_t kSyncValueSource = 0, kSyncValueResult = 1, kSyncValueMark = 2, kSyncValueDest = 3;

// Shows a form declaration (icon and display name) in a value of the row; nothing without one.
void ShowSyncDecl(TKxTreeItem& item, int32_t value, int32_t IDT, const TFormDecl* decl) {
  TKxItemValue& cell = item.GetItemValue(value);
  cell.Image(0).SetImageAddr(decl ? GetFormIconName(*decl) : std::string());
  cell.Text().SetText(decl ? GetFormCaption(IDT, *decl) : std::string());
}

}  // namespace

TFormSyncDialog::TFormSyncDialog(platform::TComponent* owner) : TKxCustomListDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kFormSyncCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr(kFormSyncImage);
  struct TSpec {
    std::string_view Caption, Image;
    platform::TNotifyEvent Handler;
  };
  // Indexed by TSyncAction, so the entries must stand in the order of that enum.
  const TSpec specs[saCount] = {
      {kFormSyncCompare, "view", [this](TObject*) { CompareSelected(); }},
      {kFormSyncCopy, "right", [this](TObject*) { SwitchSelectedMark(); }},
      {kFormSyncCopyAll, "right::::scroll", [this](TObject*) { MarkAllLikeSelected(true); }},
      {kFormSyncCancelAll, "eraser::::scroll", [this](TObject*) { MarkAllLikeSelected(false); }},
      {kFormSyncShowForm, "form::::view", [this](TObject*) { ShowSelectedForm(); }},
  };
  for (int i = 0; i < saCount; ++i)
    actions_[i] = TKxAction::CreateInCategory(this, "", specs[i].Caption, specs[i].Caption, specs[i].Image,
                                              specs[i].Handler);
  const std::string_view toggleCaptions[4] = {kFormSyncShowEqual, kFormSyncShowNew, kFormSyncShowNewer,
                                              kFormSyncShowOlder};
  // Slot i serves result i + 1, the shift that ResultShown undoes. All four start checked, so the
  // first list leaves nothing out.
  for (int i = 0; i < 4; ++i) {
    // toggles_[i] is still null while its handler is being built, so the handler keeps the index
    // and looks the action up when it runs.
    toggles_[i] = TKxAction::CreateInCategory(this, "", toggleCaptions[i], toggleCaptions[i],
                                              HistoryCompareImage(i + 1),
                                              [this, i](TObject*) { ToggleChanged(toggles_[i]); });
    toggles_[i]->SetChecked(true);
  }

  TKxToolBar* bar = ToolBar();
  bar->AddActionButton(actions_[saCompare]);
  bar->AddSpacer();
  for (int i : {saCopy, saCopyAll, saCancelAll}) bar->AddActionButton(actions_[i]);
  bar->AddSpacer();
  for (TKxAction* toggle : toggles_) bar->AddActionButton(toggle);

  popup_ = new TKxPopupMenu(this);
  TKxMenuItem::CreateForAction(popup_, actions_[saShowForm]);
  TKxMenuItem::CreateForAction(popup_, actions_[saCompare]);
  TKxMenuItem::CreateSeparator(popup_);
  for (int i : {saCopy, saCopyAll, saCancelAll}) TKxMenuItem::CreateForAction(popup_, actions_[i]);

  TKxTree* tree = Tree();
  tree->AddColumn(kFormSyncSourceColumn, "", kFormSyncNameWidth);
  tree->AddColumn(kFormSyncConflictColumn, "", kFormSyncImageWidth);
  tree->AddColumn(kFormSyncActionColumn, "", kFormSyncImageWidth);
  tree->AddColumn(kFormSyncDestColumn, "", kFormSyncNameWidth);
  tree->SetRowSelect(true);
  tree->SetStripedRows(true);
  tree->DblClickAction = actions_[saCopy];
  tree->OnChange = [this](TObject*) { UpdateActions(); };
  PopupOnRightClick(tree, popup_);
  UpdateActions();
}

TFormSyncDialog::~TFormSyncDialog() {
  // The handler captures this dialog, whose own members are destroyed before its base class part;
  // a late selection change must not reach them.
  if (TKxTree* tree = Tree()) tree->OnChange = nullptr;
}

// BuildList gives class rows no Data, so they yield null here; callers use that null as the test
// for a form row.
TFSFormRec* TFormSyncDialog::FormRec(const TKxCustomTreeItem* item) {
  return item ? dynamic_cast<TFSFormRec*>(item->Data) : nullptr;
}

TFSFormRec* TFormSyncDialog::SelectedRec() const { return FormRec(Tree()->GetSelectedItem()); }

bool TFormSyncDialog::ResultShown(int32_t result) const {
  if (result >= 1 && result <= 4) return toggles_[result - 1]->Checked();
  return true;
}

// Needs a form row, as the record is dereferenced unchecked: BuildList sets Data first, and
// SetMark tests the record before calling.
void TFormSyncDialog::ShowFormRow(TKxTreeItem& item) {
  const TFSFormRec& rec = *FormRec(&item);
  item.GetItemValue(kSyncValueResult).Image(0).SetImageAddr(HistoryCompareImage(rec.Result));
  item.GetItemValue(kSyncValueMark).Image(0).SetImageAddr(rec.Marked ? kFormSyncMarkImage : std::string_view());
  item.InvalidateSize();
  if (TKxCustomTree* tree = item.Tree()) tree->InvalidateItem(&item);
}

// Starts from scratch each time, so marks the user changed fall back to the default for each
// result.
void TFormSyncDialog::BuildList() {
  TKxTree* tree = Tree();
  TFRConfManager* manager = GetOMGlobal().RequireFormsConf();
  tree->BeginUpdate();
  try {
    // The rows go before recs_, because their Data points to records that it owns.
    tree->ClearSelection();
    tree->Items().Clear();
    recs_.clear();
    if (manager) {
      manager->FindConfigurationOrRaise(SourceGUID);
      manager->FindConfigurationOrRaise(DestGUID);
      TOMGlobal& om = GetOMGlobal();
      for (TOMType* type = nullptr; om.NextType(type);) {
        if (!type->Type || !type->Type->IsClass()) continue;
        const int32_t IDT = type->Index;
        TFormList list;
        manager->ListForms(fdDecl, IDT, SourceGUID, list);
        TKxTreeItem* classRow = nullptr;
        for (const TFormListItem& listed : list) {
          const TFormKey place{IDT, listed.FormGUID};
          const int32_t result = CompareFormHistories(SourceGUID, DestGUID, place);
          if (!ResultShown(result)) continue;
          // The class row is made for the first form that passes the filter, so a class whose
          // forms are all hidden gets no row.
          if (!classRow) {
            classRow = TKxTreeItem::CreateIn<TKxTreeItem>(tree);
            const TOMTypeAddr classAddr(IDT);
            ShowEntityOnControl(classRow, &classAddr, kShowIcon | kShowCaption);
          }
          auto rec = std::make_unique<TFSFormRec>();
          rec->Result = static_cast<uint8_t>(result);
          rec->Marked = result == hcNew || result == hcNewer;
          rec->Place = place;
          auto* row = TKxTreeItem::CreateIn<TKxTreeItem>(classRow);
          // The row borrows the record and recs_ owns it. Growth of the vector moves the
          // unique_ptr, not the record, so this pointer holds until recs_ is cleared.
          row->Data = rec.get();
          recs_.push_back(std::move(rec));
          std::unique_ptr<TFormDecl> sourceDecl = LoadFormDecl(SourceGUID, place);
          std::unique_ptr<TFormDecl> destDecl = LoadFormDecl(DestGUID, place);
          ShowSyncDecl(*row, kSyncValueSource, IDT, sourceDecl.get());
          ShowSyncDecl(*row, kSyncValueDest, IDT, destDecl.get());
          ShowFormRow(*row);
        }
      }
    }
  } catch (...) {
    // A list cut short would look complete: it goes.
    tree->Items().Clear();
    recs_.clear();
    tree->EndUpdate();
    UpdateActions();
    throw;
  }
  tree->EndUpdate();
  // Apply and MarkAllLikeSelected look at shown rows only, so expanding the tree brings every
  // listed form within their reach.
  tree->ExpandAll();
  UpdateActions();
}

void TFormSyncDialog::FirstShow() {
  TKxCustomListDialog::FirstShow();
  {
    // The inner block ends the long job before the focus moves to the tree.
    TLongJob job(kFormSyncBuildJob, kFormSyncBuildCaption, 2, 0, 0);
    BuildList();
  }
  if (Tree()->CanFocus()) SetActiveControl(Tree());
  UpdateActions();
}

void TFormSyncDialog::ToggleChanged(TKxAction* toggle) {
  // BuildList reads the checked state through ResultShown, so the flip has to come first.
  toggle->SetChecked(!toggle->Checked());
  BuildList();
}

// All the commands need a selected form row, even the two that act on many rows, because they take
// the result to match from the selection.
void TFormSyncDialog::UpdateActions() {
  const bool form = SelectedRec() != nullptr;
  for (TKxAction* action : actions_) action->SetEnabled(form);
}

std::vector<TKxCustomTreeItem*> TFormSyncDialog::FormRows() {
  std::vector<TKxCustomTreeItem*> rows;
  for (TKxCustomTreeItem* item : Tree()->GetAllItems())
    if (FormRec(item)) rows.push_back(item);
  return rows;
}

// Searches row by row; a form hidden by its toggle has no row and gives null.
TKxCustomTreeItem* TFormSyncDialog::FindRow(const TFormKey& place) {
  for (TKxCustomTreeItem* item : FormRows()) {
    const TFSFormRec* rec = FormRec(item);
    if (rec->Place.IDT == place.IDT && rec->Place.FormGUID == place.FormGUID) return item;
  }
  return nullptr;
}

void TFormSyncDialog::SetMark(TKxCustomTreeItem* item, bool mark) {
  TFSFormRec* rec = FormRec(item);
  auto* row = dynamic_cast<TKxTreeItem*>(item);
  // Class rows and marks that would not change are passed over, which also spares a refresh.
  if (!rec || !row || rec->Marked == mark) return;
  rec->Marked = mark;
  ShowFormRow(*row);
}

void TFormSyncDialog::SwitchSelectedMark() {
  if (TFSFormRec* rec = SelectedRec()) SetMark(Tree()->GetSelectedItem(), !rec->Marked);
}

// With a result 2 row selected, only shown result 2 rows change, and those with result 3 keep
// their marks. Selecting a conflict row (5) marks all shown conflicts at once, which BuildList
// does not do by itself.
void TFormSyncDialog::MarkAllLikeSelected(bool mark) {
  const TFSFormRec* selected = SelectedRec();
  if (!selected) return;
  const uint8_t result = selected->Result;
  for (TKxCustomTreeItem* item : Tree()->GetShownItems())
    if (const TFSFormRec* rec = FormRec(item); rec && rec->Result == result) SetMark(item, mark);
}

void TFormSyncDialog::ShowSelectedForm() {
  const TFSFormRec* rec = SelectedRec();
  if (!rec || !OnShowForm) return;
  OnShowForm(TFormConfAddr{rec->Place, SourceGUID});
}

void TFormSyncDialog::CompareSelected() {
  const TFSFormRec* rec = SelectedRec();
  if (!rec) return;
  auto* dialog = new TFormSyncHistoryDialog(this);
  try {
    // The window gets its own copies, so a later rebuild that destroys rec does not affect it.
    // They must be set before Show, since its first show reads the histories.
    dialog->SourceGUID = SourceGUID;
    dialog->DestGUID = DestGUID;
    dialog->Place = rec->Place;
    if (platform::TWinControl* parent = Parent()) dialog->SetParent(parent);
    dialog->SetPlacementAnchor(Tree());
    dialog->Show();
  } catch (...) {
    dialog->Free();
    throw;
  }
}

void TFormSyncDialog::Apply() {
  TKxCustomListDialog::Apply();
  // The keys are gathered first: the job needs their count as its total, and the copying then no
  // longer depends on the rows.
  std::vector<TFormKey> places;
  // The shown rows only: a collapsed class keeps its rows out of the copy.
  for (TKxCustomTreeItem* item : Tree()->GetShownItems())
    if (const TFSFormRec* rec = FormRec(item); rec && rec->Marked) places.push_back(rec->Place);
  TLongJob job(kFormSyncCopyJob, kFormCopyJobCaption, 0, 0, static_cast<int32_t>(places.size()));
  int32_t done = 0;
  for (const TFormKey& place : places) {
    CopyForm(SourceGUID, DestGUID, place);
    job.SetProgress(++done, "");
  }
}

// =============================================================================================
// TFormSyncHistoryDialog

TFormSyncHistoryDialog::TFormSyncHistoryDialog(platform::TComponent* owner) : TKxCustomListDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kFormHistoryCompareCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr(kFormHistoryCompareImage);
  SetWidth(kFormHistoryCompareWidth);
  SetButtons(0);
  if (ToolBar()) ToolBar()->SetVisible(false);
  TKxTree* tree = Tree();
  // Fill addresses these columns as values 0, 1 and 2, in this order.
  tree->AddColumn(kFormSyncSourceColumn, "", kFormHistoryEntryWidth);
  tree->AddColumn(kFormHistoryStateColumn, "", kFormHistoryStateWidth);
  tree->AddColumn(kFormSyncDestColumn, "", kFormHistoryEntryWidth);
  tree->SetFlatListLook();
  tree->SetStripedRows(true);
}

TFormSyncHistoryDialog::~TFormSyncHistoryDialog() = default;

void TFormSyncHistoryDialog::Fill() {
  // Both histories are read before BeginUpdate, so a failed read leaves the current rows in place
  // and no update open.
  std::unique_ptr<TFormHistory> source = LoadFormHistory(SourceGUID, Place);
  std::unique_ptr<TFormHistory> dest = LoadFormHistory(DestGUID, Place);
  TKxTree* tree = Tree();
  tree->BeginUpdate();
  tree->Items().Clear();
  for (const TFSHRec& pair : PairFormHistories(source.get(), dest.get())) {
    auto* row = TKxTreeItem::CreateIn<TKxTreeItem>(tree);
    row->GetItemValue(0).Text().SetText(FormHistoryEntryText(pair.Source));
    row->GetItemValue(1).Image(0).SetImageAddr(FormHistoryRowImage(pair));
    row->GetItemValue(2).Text().SetText(FormHistoryEntryText(pair.Dest));
  }
  tree->EndUpdate();
}

void TFormSyncHistoryDialog::FirstShow() {
  TKxCustomListDialog::FirstShow();
  Fill();
}

}  // namespace kx
