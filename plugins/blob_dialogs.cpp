/*
 * Builds three modal dialogs over the document store, together with the plugin methods that open
 * them. A dialog caches only the ids behind its rows or the id of its one document. An operation
 * goes through the plugin, and Refresh then reads the state back and rebuilds rows, status and
 * enabled actions. The plugin pointer has to be set before ShowModal, because FirstShow runs the
 * first Refresh. The catalogue and the list of one user open the card through ShowDocument and
 * reload after it closes, since the card can change a document's name, holder and versions.
 */
#include "plugins/blob_dialogs.h"

#include <memory>
#include <string>

#include "controls/form_builder.h"
#include "controls/kx_action.h"
#include "controls/kx_menu.h"
#include "controls/kx_tree.h"
#include "controls/message_box.h"
#include "designdialogs/modal_near.h"
#include "foundation/format.h"
#include "platform/color.h"
#include "platform/date_time_text.h"
#include "plugins/blob_store_plugin.h"
#include "plugins/users_plugin.h"

namespace kx {
namespace {

// Appends a row and fills its cells from the left, so the values must come in the order of the
// AddColumn calls of that tree.
TKxTreeItem* BlobAddRow(TKxTree* tree, const std::vector<std::string>& columns) {
  auto* row = TKxTreeItem::CreateIn<TKxTreeItem>(tree);
  for (size_t i = 0; i < columns.size(); ++i) row->GetItemValue(static_cast<int32_t>(i)).Text().SetText(columns[i]);
  return row;
}

// Time 0 stands for "no time" and gives an empty cell instead of a formatted zero date.
std::string BlobDateTimeText(double time) { return time == 0 ? std::string() : platform::GeneralDateTimeText(time); }

// The position of the selected row from 0, or -1.
int32_t BlobSelectedRow(TKxTree* tree) {
  TKxCustomTreeItem* item = tree->GetSelectedItem();
  return item ? item->GetIndex() : -1;
}

}  // namespace

// The static inside the function is created on first use, so the hook does not depend on the
// initialisation order of other units. The reference lets a caller assign a hook; assigning an
// empty function brings ShowQuestion back.
TBlobQuestion& BlobQuestionHook() {
  static TBlobQuestion hook;
  return hook;
}

bool BlobAsk(std::string_view caption, std::string_view text, TObject* anchor) {
  if (BlobQuestionHook()) return BlobQuestionHook()(caption, text);
  return ShowQuestion(caption, text, anchor);
}

// ---- the catalogue ----

TBlobListDialog::TBlobListDialog(platform::TComponent* owner) : TKxCustomDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kBlobListCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr("scroll::::view");
  SetBounds(0, 0, 500, 500);
  // The toolbar, the popup menu and, for viewing, the double click share these action objects, so
  // one SetEnabled in UpdateActions governs them together.
  addAction_ = TKxAction::CreateInCategory(this, "", "Добавить документ"_cp, "Добавить документ"_cp, "add",
                                           [this](TObject*) { AddDocument(); });
  viewAction_ = TKxAction::CreateInCategory(this, "", "Просмотр"_cp, "Просмотр"_cp, "view",
                                            [this](TObject*) { ViewSelected(); });
  SetCurrentLayout(ClientLayout());
  TKxToolBar* bar = AddToolBar(kToolBarHorizontal, 0, -1);
  bar->AddActionButton(addAction_);
  bar->AddActionButton(viewAction_);
  tree_ = AddTree(false, "", 0);
  tree_->SetRowSelect(true);
  tree_->AddColumn("№"_cp, "", 50);
  tree_->AddColumn("Документ"_cp, "", 170);
  tree_->AddColumn("Последняя версия"_cp, "", 140);
  tree_->AddColumn("Модифицируется"_cp, "", 140);
  tree_->SetHeaderVisible(true);
  tree_->DblClickAction = viewAction_;
  tree_->OnChange = [this](TObject*) { UpdateActions(); };
  auto* popup = new TKxPopupMenu(this);
  TKxMenuItem::CreateForAction(popup, addAction_);
  TKxMenuItem::CreateForAction(popup, viewAction_);
  PopupOnRightClick(tree_, popup);
  // The group box stays the current layout until PopLayout, which puts the check box and the user
  // edit inside it.
  AddGroupBox("Фильтр"_cp, gbColumn | gbKeepPushed);
  heldOnly_ = AddCheckBox("Показать только модифицируемые"_cp, [this](TObject*) { Refresh(); });
  userEdit_ = AddDataEdit("view", "Пользователем"_cp, ckLeft, [this](TObject*) { ChooseFilterUser(); });
  PopLayout();
  StateControls.push_back(tree_);
  AssignActiveControl(tree_);
  SetButtons(dbOk);
  DialogAction(daOk)->SetCaption(std::string("Закрыть"_cp));
  // There are no rows yet, so SelectedId gives 0 and viewing starts disabled.
  UpdateActions();
}

// The handler captures this. Detaching it keeps a selection change raised during the teardown of
// the controls from reaching UpdateActions after ids_ has been destroyed.
TBlobListDialog::~TBlobListDialog() { tree_->OnChange = nullptr; }

// In choose mode a double click and Enter both run OK, so picking a row ends the dialog with the
// result SelectDocument waits for. In browse mode the double click opens the card and OK merely
// closes.
void TBlobListDialog::SetChooseMode(bool choose) {
  choose_ = choose;
  if (choose) {
    if (TKxTextContainer* caption = GetCaption()) caption->SetText(kBlobChooseCaption);
    SetButtons(dbOk | dbCancel);
    DialogAction(daOk)->SetCaption(std::string("Выбрать"_cp));
    tree_->DblClickAction = DialogAction(daOk);
    SetEnterRunsOk(true);
  } else {
    SetButtons(dbOk);
    DialogAction(daOk)->SetCaption(std::string("Закрыть"_cp));
    tree_->DblClickAction = viewAction_;
    SetEnterRunsOk(false);
  }
}

// Rows are loaded here and not in the constructor because the plugin is handed over only after
// construction.
void TBlobListDialog::FirstShow() {
  TKxCustomDialog::FirstShow();
  Refresh();
}

// Rebuilds the rows and keeps the selection by document id, not by position, since filtering moves
// rows. If id 7 was in row 3 and the filter leaves ids 2 and 7, row 2 gets selected; if id 7 is
// gone, nothing is.
void TBlobListDialog::Refresh() {
  const uint32_t selected = SelectedId();
  const bool held = heldOnly_->Checked();
  // The user filter counts only together with the check box. Without it ListAll runs, and
  // filterUser_ is kept for the next time the box is checked.
  userEdit_->SetEnabled(held);
  // Emptied before the tree: a change event raised while the old rows go away then finds no id for
  // its row, and SelectedId answers 0.
  ids_.clear();
  tree_->BeginUpdate();
  try {
    tree_->ClearSelection();
    tree_->Items().Clear();
    if (plugin_) {
      // A filterUser_ of 0 asks for the documents held by anybody.
      const std::vector<uint32_t> ids = held ? plugin_->ListHeld(filterUser_) : plugin_->ListAll();
      for (uint32_t id : ids) {
        TBlobInfo info;
        // An id the store lists without a document (a folder left by a failed creation) gets no row.
        if (!plugin_->GetInfo(id, info, false)) continue;
        // The id at position i belongs to row i. Pushing it before the row is made also lets the
        // size serve as the row's number, counted from 1.
        ids_.push_back(id);
        std::string last = info.LastUserName + " " + BlobShortDate(info.LastTime);
        std::string holder = info.HolderId != 0 ? info.HolderName + " " + BlobShortDate(info.CheckOutTime) : "";
        TKxTreeItem* row = BlobAddRow(tree_, {std::to_string(ids_.size()), info.Name, last, holder});
        if (id == selected) tree_->SelectItem(row);
      }
    }
  } catch (...) {
    // EndUpdate has to pair with BeginUpdate on this path too. Rows read before the failure stay
    // usable because ids_ was filled along with them; the error goes on to the application.
    tree_->EndUpdate();
    UpdateActions();
    throw;
  }
  tree_->EndUpdate();
  UpdateActions();
}

// Answers 0 for "nothing selected", which cannot clash with a document because the server accepts
// only ids above 0. The upper bound check covers the moments when tree and ids_ are out of step
// during a rebuild.
uint32_t TBlobListDialog::SelectedId() const {
  const int32_t row = BlobSelectedRow(tree_);
  return row >= 0 && static_cast<size_t>(row) < ids_.size() ? ids_[static_cast<size_t>(row)] : 0;
}

void TBlobListDialog::UpdateActions() { viewAction_->SetEnabled(SelectedId() != 0); }

void TBlobListDialog::AddDocument() {
  if (!plugin_) return;
  // The new id is not needed here, as the reload finds the document. The reload also runs after a
  // cancelled file dialog.
  plugin_->AddFromFile(nullptr);
  Refresh();
}

void TBlobListDialog::ViewSelected() {
  // The id is taken before the modal card opens, and the reload after it closes uses the selection
  // to find the same document again.
  const uint32_t id = SelectedId();
  if (!plugin_ || id == 0) return;
  plugin_->ShowDocument(id);
  Refresh();
}

void TBlobListDialog::SetFilterUser(int32_t user, std::string_view name) {
  // Stored before Refresh, which reads it for the query. With user 0 the edit is emptied whatever
  // name was passed.
  filterUser_ = user;
  // The edit shows its text container, not the control's own text.
  userEdit_->SetTextSilently(user != 0 ? name : std::string_view());
  Refresh();
}

void TBlobListDialog::ChooseFilterUser() {
  // The user list of the current-users plugin; Cancel (0) clears the filter's user.
  TDPUsers* users = FindUsersPlugin();
  if (!users) return;
  const int32_t user = users->SelectUser(true, nullptr, userEdit_);
  // Cancelling goes the same way with user 0, so the list is reloaded without a user, and
  // GetUserInfo is not asked about 0.
  SetFilterUser(user, user != 0 ? users->GetUserInfo(user).Name : std::string());
}

// ---- the card ----

TBlobInfoDialog::TBlobInfoDialog(platform::TComponent* owner) : TKxCustomDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kBlobInfoCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr("res>info");
  KeepState = true;
  SetBounds(0, 0, 450, 500);
  SetCurrentLayout(ClientLayout());
  nameEdit_ = AddDataEdit("res>apply", "Имя файла"_cp, ckLeft, [this](TObject*) { ApplyName(); });
  if (TKxButton* button = nameEdit_->GetButton()) button->SetHint(std::string("Применить новое имя документа."_cp));
  status_ = AddLabel("", "", tsVertAlignCenter | tsHorizAlignLeft | tsWordWrap);
  // The label's own font (not a copy held by its text): it takes the screen's scale with the label.
  platform::TFont& statusFont = status_->Font();
  // Assign copies the whole font of the dialog and would overwrite the style, size and colour, so
  // it has to come first.
  statusFont.Assign(Font());
  statusFont.SetStyle(platform::fsBold);
  statusFont.SetSize(12);
  statusFont.SetColor(platform::clGreen);
  status_->SetParentFont(false);
  status_->SetWidth(std::max<int32_t>(status_->Width(), 250));
  // Three lines of the bold status at most: the history below takes the free height.
  status_->SetHeightSizing(kSizingFixed);
  status_->SetHeight(64);
  // The order of this table is fixed by the accessors ViewAction to TakeAction, which read
  // actions_[0] to actions_[4]. The test for index 4 and the hint below it also rely on taking
  // over being last.
  struct TButtonDef {
    const char* Caption;
    const char* Image;
    void (TBlobInfoDialog::*Run)();
  } defs[] = {{"Просмотр", "view", &TBlobInfoDialog::View},
              {"Модифицировать", "edit", &TBlobInfoDialog::Modify},
              {"Применить", "res>ok", &TBlobInfoDialog::ApplyChanges},
              {"Отменить", "res>cancel", &TBlobInfoDialog::Cancel},
              {"Забрать", "res>error", &TBlobInfoDialog::Take}};
  TKxToolBar* row = AddToolBar(kToolBarHorizontal, 1, -1);
  for (size_t i = 0; i < 5; ++i) {
    const std::string caption = platform::Utf8ToCp1251(defs[i].Caption);
    // Copied out of the table so that the lambda holds the member pointer by value; defs is gone
    // once the constructor returns, while the action runs later.
    auto run = defs[i].Run;
    actions_[i] = TKxAction::CreateInCategory(this, "", caption, caption, defs[i].Image, [this, run](TObject*) { (this->*run)(); });
    TKxButton* button = row->AddActionButton(actions_[i]);
    if (i == 4) takeButton_ = button;
  }
  actions_[4]->SetHint(std::string("Забрать документ у пользователя, который его редактирует."_cp));
  // The history takes the height the rows above leave.
  AddGroupBox("История документа"_cp, gbColumn | gbKeepPushed)->SetHeightSizing(kSizingShare);
  versionView_ = TKxAction::CreateInCategory(this, "", "Просмотр"_cp, "Просмотр"_cp, "view",
                                             [this](TObject*) { ViewVersion(); });
  rollback_ = TKxAction::CreateInCategory(this, "", "Откат"_cp, "Откат"_cp, "arrows\\reference",
                                          [this](TObject*) { RollbackToSelected(); });
  TKxToolBar* bar = AddToolBar(kToolBarHorizontal, 0, -1);
  bar->AddActionButton(versionView_);
  bar->AddActionButton(rollback_);
  history_ = AddTree(false, "", 0);
  history_->SetRowSelect(true);
  history_->AddColumn("№"_cp, "", 50);  // room for the row's line and its number
  history_->AddColumn("Пользователь"_cp, "", 150);
  history_->AddColumn("Время"_cp, "", 140);
  history_->SetHeaderVisible(true);
  history_->OnChange = [this](TObject*) { UpdateHistoryActions(); };
  auto* popup = new TKxPopupMenu(this);
  TKxMenuItem::CreateForAction(popup, versionView_);
  TKxMenuItem::CreateForAction(popup, rollback_);
  PopupOnRightClick(history_, popup);
  PopLayout();
  StateControls.push_back(history_);
  SetButtons(dbOk);
  DialogAction(daOk)->SetCaption(std::string("Закрыть"_cp));
  UpdateHistoryActions();
}

// Detaches the handler, as its call of UpdateHistoryActions would run on a dialog that is already
// being destroyed.
TBlobInfoDialog::~TBlobInfoDialog() { history_->OnChange = nullptr; }

TKxEdit* TBlobInfoDialog::NameEdit() const { return nameEdit_; }

std::string TBlobInfoDialog::StatusText() const { return status_->Text().Text(); }

void TBlobInfoDialog::FirstShow() {
  TKxCustomDialog::FirstShow();
  Refresh();
}

// Turns the holder into a status and a set of actions. All actions start as "found", and the cases
// then only switch off. Held by the current user: view, modify, apply and cancel stay on. Held by
// another: view stays and taking over appears. Free: view and modify stay. No document: everything
// is off and the history is empty.
void TBlobInfoDialog::Refresh() {
  TBlobInfo info;
  const bool found = plugin_ && plugin_->GetInfo(id_, info, false);
  // The position is enough to keep the selection here: row 0 is version 1, so the same row means
  // the same version number after the rebuild.
  const int32_t keep = BlobSelectedRow(history_);
  takeShown_ = false;
  for (TKxAction* action : actions_) action->SetEnabled(found);
  if (!found) {
    nameEdit_->SetTextSilently("");
    status_->Text().SetText(kBlobStatusNone);
  } else {
    nameEdit_->SetTextSilently(info.Name);
    // Asked only once a document was found, which also proves plugin_ is set.
    const int32_t me = plugin_->GetCurrentUser();
    if (info.HolderId != 0 && info.HolderId == me) {
      status_->Text().SetText(Format(kBlobStatusMine, {BlobDateTimeText(info.CheckOutTime)}));
    } else if (info.HolderId != 0) {
      status_->Text().SetText(Format(kBlobStatusOther, {info.HolderName, BlobDateTimeText(info.CheckOutTime)}));
      ModifyAction()->SetEnabled(false);
      ApplyAction()->SetEnabled(false);
      CancelAction()->SetEnabled(false);
      takeShown_ = true;
    } else {
      status_->Text().SetText(kBlobStatusFree);
      ApplyAction()->SetEnabled(false);
      CancelAction()->SetEnabled(false);
    }
  }
  // Taking over stays enabled for a found document but is hidden unless somebody else holds it.
  // The button is hidden separately from its action.
  TakeAction()->SetVisible(takeShown_);
  if (takeButton_) takeButton_->SetVisible(takeShown_);
  history_->BeginUpdate();
  history_->ClearSelection();
  history_->Items().Clear();
  try {
    // Version numbers start at 1 and each row costs its own request: 12 versions mean 12 calls
    // after the one in GetInfo. Testing found first keeps plugin_ from being used when it is null.
    for (int32_t n = 1; found && n <= info.VersionCount; ++n) {
      TBlobVersionInfo version;
      plugin_->GetVersionInfo(id_, n, version);
      BlobAddRow(history_, {std::to_string(n), version.UserName, BlobDateTimeText(version.Time)});
    }
  } catch (...) {
    history_->EndUpdate();
    UpdateHistoryActions();
    throw;
  }
  if (keep >= 0 && keep < history_->Items().Count()) history_->SelectItem(history_->Items().GetItem(keep));
  history_->EndUpdate();
  UpdateHistoryActions();
}

void TBlobInfoDialog::UpdateHistoryActions() {
  const bool selected = history_->GetSelectedItem() != nullptr;
  versionView_->SetEnabled(selected);
  rollback_->SetEnabled(selected);
}

void TBlobInfoDialog::ApplyName() {
  // The name read back can differ from the typed one: blanks at the ends and a leading path are
  // dropped, so "docs/a.txt" comes back as "a.txt". If the rename raises, Refresh is skipped and
  // the typed text stays in the edit.
  plugin_->Rename(id_, nameEdit_->Text().Text());
  Refresh();
}

// Version 0 asks for the latest one. Viewing changes nothing on the server, so the card needs no
// reload.
void TBlobInfoDialog::View() { plugin_->OpenDocument(id_, kBlobModeView, 0); }

void TBlobInfoDialog::Modify() {
  // Modify mode checks a free document out for the current user; the reload then moves the status
  // from free to held by them.
  plugin_->OpenDocument(id_, kBlobModeModify, 0);
  Refresh();
}

void TBlobInfoDialog::ApplyChanges() {
  try {
    plugin_->StoreLocalCopy(id_);
  } catch (...) {
    // Reloads after a failure as well, because the refusal may come from a changed holder, for
    // instance after a take-over by another user. The error is still passed on.
    Refresh();
    throw;
  }
  Refresh();
}

// Gives up the check-out on the server without sending the edits; the local file is not touched
// here.
void TBlobInfoDialog::Cancel() {
  plugin_->Release(id_);
  Refresh();
}

void TBlobInfoDialog::Take() {
  if (!BlobAsk(kBlobTakeQuestionCaption, kBlobTakeQuestion, TakeAction())) return;
  // This only cancels the other user's check-out. The current user does not become the holder and
  // still has to run Modify.
  plugin_->TakeOver(id_);
  Refresh();
}

void TBlobInfoDialog::ViewVersion() {
  const int32_t row = BlobSelectedRow(history_);
  if (row < 0) return;
  // Rows count from 0 and versions from 1, so row 2 opens version 3. It is opened for viewing, as
  // the server refuses to modify a version that is not the last.
  plugin_->OpenDocument(id_, kBlobModeView, row + 1);
}

void TBlobInfoDialog::RollbackToSelected() {
  // Read before the question and the reload, so the version asked about, the one rolled back to
  // and the row selected again stay the same.
  const int32_t row = BlobSelectedRow(history_);
  if (row < 0) return;
  if (!BlobAsk(kBlobRollbackCaption, kBlobRollbackQuestion, rollback_)) return;
  plugin_->Rollback(id_, row + 1);
  Refresh();
  if (row < history_->Items().Count()) history_->SelectItem(history_->Items().GetItem(row));
}

// ---- the documents of one user ----

TUserBlobsObjectDialog::TUserBlobsObjectDialog(platform::TComponent* owner) : TKxCustomDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kBlobUserCaption);
  SetBounds(0, 0, 400, 400);
  SetCurrentLayout(ClientLayout());
  tree_ = AddTree(false, "", 0);
  tree_->SetRowSelect(true);
  tree_->AddColumn("№"_cp, "", 50);  // room for the row's line and its number
  tree_->AddColumn("Документ"_cp, "", 170);
  tree_->AddColumn("Когда забран"_cp, "", 140);
  tree_->SetHeaderVisible(true);
  // The action stays enabled without a selection, so OpenSelected checks the row itself.
  open_ = TKxAction::CreateInCategory(this, "", "Открыть"_cp, "Открыть"_cp, "view", [this](TObject*) { OpenSelected(); });
  auto* popup = new TKxPopupMenu(this);
  TKxMenuItem::CreateForAction(popup, open_);
  PopupOnRightClick(tree_, popup);
  StateControls.push_back(tree_);
  AssignActiveControl(tree_);
  SetButtons(dbOk);
  DialogAction(daOk)->SetCaption(std::string("Закрыть"_cp));
}

TUserBlobsObjectDialog::~TUserBlobsObjectDialog() = default;

std::string TUserBlobsObjectDialog::CaptionText() { return GetCaption() ? GetCaption()->Text() : std::string(); }

void TUserBlobsObjectDialog::FirstShow() {
  TKxCustomDialog::FirstShow();
  Refresh();
}

void TUserBlobsObjectDialog::Refresh() {
  if (!plugin_) return;
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(std::string(kBlobUserCaptionFmt) + userName_);
  ids_.clear();
  tree_->BeginUpdate();
  tree_->ClearSelection();
  tree_->Items().Clear();
  try {
    for (uint32_t id : plugin_->ListHeld(user_)) {
      TBlobInfo info;
      // Unlike the catalogue, this list does not skip a listed id without a document: it raises,
      // and the rows added before it stay.
      plugin_->GetInfo(id, info, true);
      ids_.push_back(id);
      BlobAddRow(tree_, {std::to_string(ids_.size()), info.Name, BlobDateTimeText(info.CheckOutTime)});
    }
  } catch (...) {
    tree_->EndUpdate();
    throw;
  }
  tree_->EndUpdate();
}

void TUserBlobsObjectDialog::OpenSelected() {
  const int32_t row = BlobSelectedRow(tree_);
  if (!plugin_ || row < 0 || static_cast<size_t>(row) >= ids_.size()) return;
  plugin_->ShowDocument(ids_[static_cast<size_t>(row)]);
  // A document released in the card drops out of the list here.
  Refresh();
}

// ---- the plugin's dialogs ----

void TBlobStorePlugin::ShowCatalogue() {
  TModalNear<TBlobListDialog> near(nullptr);
  near.Dialog->SetPlugin(this);
  near.Dialog->SetChooseMode(false);
  near.Dialog->ShowModal();
}

bool TBlobStorePlugin::SelectDocument(uint32_t& id) {
  TModalNear<TBlobListDialog> near(nullptr);
  near.Dialog->SetPlugin(this);
  near.Dialog->SetChooseMode(true);
  // The id is written in all cases. OK without a selected row gives 0 and false, just like Cancel.
  // The dialog is read after it has closed but while near still keeps it alive.
  id = near.Dialog->ShowModal() == mrOk ? near.Dialog->SelectedId() : 0;
  return id != 0;
}

void TBlobStorePlugin::ShowDocument(uint32_t id) {
  TModalNear<TBlobInfoDialog> near(nullptr);
  near.Dialog->SetDocument(this, id);
  near.Dialog->ShowModal();
}

void TBlobStorePlugin::ShowUser(int32_t user) {
  TModalNear<TUserBlobsObjectDialog> near(nullptr);
  std::string name;
  // The name comes from the first held document that can be read, so the loop stops there. For a
  // user who holds nothing it stays empty, and the caption ends after its colon.
  for (uint32_t id : ListHeld(user)) {
    TBlobInfo info;
    if (GetInfo(id, info, false)) {
      name = info.HolderName;
      break;
    }
  }
  near.Dialog->SetUser(this, user, name);
  near.Dialog->ShowModal();
}

}  // namespace kx
