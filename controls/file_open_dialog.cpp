/*
 * Runs a file dialog made of a folder tree, the open folder's entries and a name edit. OpenFolder
 * is the centre: it walks the tree down to the folder, selects it there and has ListFolder rebuild
 * entries_ and the list row for row, so a row's index also finds its entry. Choosing rows writes
 * names into the edit, and the answer is read from the edit, not from the list. OK passes the
 * checks in ActionExecuted first, and Apply then stores the paths. ExecuteFileDialog sets a dialog
 * up, or hands the request to an installed hook.
 */
#include "controls/file_open_dialog.h"

#include <algorithm>

#include "controls/form_builder.h"
#include "controls/message_box.h"
#include "foundation/format.h"
#include "foundation/directory.h"
#include "foundation/file_services.h"
#include "platform/collation.h"
#include "platform/dir.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"

namespace kx {

using namespace platform;

namespace {

constexpr std::string_view kOpenDialogFolderImage = "res>folder";
constexpr std::string_view kOpenDialogFileImage = "new";

// A whole path with "/" separators, "." and ".." resolved and no trailing separator (except "/").
std::string NormalOpenDialogPath(std::string_view path) {
  std::string whole = ExpandFromStartDir(path);
  std::replace(whole.begin(), whole.end(), '\\', '/');
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= whole.size()) {
    size_t end = whole.find('/', at);
    if (end == std::string::npos) end = whole.size();
    const std::string part = whole.substr(at, end - at);
    // A ".." takes off the folder before it and is dropped at the root, so "/a/./b//../c/" becomes
    // "/a/c".
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

bool IsOpenDialogFolder(const std::string& path) { return DirectoryExists(path); }

std::string ItemText(TKxCustomTreeItem* item) {
  auto* textItem = dynamic_cast<TKxTreeItem*>(item);
  return textItem ? textItem->Text() : std::string();
}

}  // namespace

TKxFileOpenDialog::TKxFileOpenDialog(TComponent* owner) : TKxCustomDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kFileOpenCaption);
  GetIcon()->SetImageAddr(kOpenDialogFolderImage);
  Header()->MaximizeButton()->SetVisible(true);

  TKxLayout* client = ClientLayout();
  client->SetMargin(10);
  client->SetSpacing(6);
  SetCurrentLayout(client);
  TKxLayout* lists = NewSubLayout(lmRow, 0, 6);
  lists->SetHeightSizing(kSizingShare);
  folderTree_ = AddTree(false, "", 0);
  folderTree_->SetHeaderVisible(false);
  folderTree_->SetLayoutWidth(40);
  fileList_ = AddCaptionedControl<TKxFileEntryList>("", 0);
  fileList_->SetFlatListLook();
  fileList_->SetHeaderVisible(false);
  fileList_->SetLayoutWidth(60);
  SetCurrentLayout(client);
  edit_ = AddEdit(kFileNameCaption, ckLeft);
  SetButtons(dbOk | dbCancel);
  SetEnterRunsOk(true);  // Enter in the name answers, as in any file dialog

  chooseAction_ = new TKxAction(this);
  chooseAction_->OnExecute = [this](TObject*) { EntryChosen(); };
  fileList_->DblClickAction = chooseAction_;
  fileList_->EnterAction = chooseAction_;
  fileList_->OnChange = [this](TObject*) { EntrySelected(); };
  folderTree_->OnExpanding = [this](TKxCustomTreeItem* item, bool& expanded) {
    if (expanded) FillSubfolders(item);
  };
  folderTree_->OnChange = [this](TObject*) { FolderSelected(); };
  edit_->OnChange = [this](TObject*) { UpdateOk(); };

  // The top item must exist before OpenFolder, which starts its walk at item 0; the edit and the
  // buttons must too, as each listing ends in UpdateOk.
  MakeTopItem();
  AssignActiveControl(fileList_);
  OpenFolder(GetStartDir());
}

TKxFileOpenDialog::~TKxFileOpenDialog() = default;

// ---- TKxFileEntryList

void TKxFileEntryList::SelectRun(TKxCustomTreeItem* item) {
  const auto& shown = GetShownItems();
  auto at = [&](TKxCustomTreeItem* x) { return std::find(shown.begin(), shown.end(), x) - shown.begin(); };
  // An anchor no longer among the shown items gives way to the clicked one, and the run is then
  // that single item.
  if (!anchor_ || at(anchor_) == static_cast<ptrdiff_t>(shown.size())) anchor_ = item;
  ptrdiff_t from = at(anchor_), to = at(item);
  // The run may go either way from the anchor: with the anchor on row 5, row 2 selects 2 to 5. The
  // anchor stays, so row 7 next selects 5 to 7.
  if (from > to) std::swap(from, to);
  BeginSelectionUpdate();
  ClearSelection();
  for (ptrdiff_t i = from; i <= to && i < static_cast<ptrdiff_t>(shown.size()); ++i) shown[static_cast<size_t>(i)]->SetSelected(true);
  FocusItem(item);
  EndSelectionUpdate();
}

void TKxFileEntryList::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (!Multiple || button != mbLeft) {
    // refilled_ is cleared before the press and read after it. When it comes back set, the press
    // has opened a folder by double click, and in FoldersOnly the selection is dropped so that no
    // subfolder counts as picked in the folder just opened.
    refilled_ = false;
    TKxTree::MouseDown(button, shift, x, y);
    if (refilled_ && FoldersOnly) {
      ClearSelection();
      FocusItem(nullptr);
    }
    return;
  }
  // The panel first, as the tree does: a second press may run the double click there, which opens a
  // folder and refills the list, so the row under the mouse is looked up only afterwards.
  TKxCustomScrollPanel::MouseDown(button, shift, x, y);
  const TPoint p = ToClientPanel({x, y});
  TKxCustomTreeItem* item = RowsArea().Contains(p) ? ItemAt(p) : nullptr;
  if (!item) return;
  // Shift wins over Ctrl when both are held. A Shift press keeps the anchor for the next run; the
  // other two presses move it to the clicked row.
  if (shift & ssShift) {
    SelectRun(item);
  } else if (shift & ssCtrl) {
    BeginSelectionUpdate();
    FocusItem(item);
    item->SetSelected(!item->Selected());
    EndSelectionUpdate();
    anchor_ = item;
  } else {
    BeginSelectionUpdate();
    ClearSelection();
    FocusItem(item);
    item->SetSelected(true);
    EndSelectionUpdate();
    anchor_ = item;
  }
}

void TKxFileEntryList::KeyDown(uint16_t& key, TShiftState shift) {
  if (Multiple && (shift & ssShift) && (key == VK_UP || key == VK_DOWN)) {
    const auto& shown = GetShownItems();
    if (!shown.empty()) {
      auto it = std::find(shown.begin(), shown.end(), FocusedItem());
      TKxCustomTreeItem* target = shown.front();
      if (it != shown.end()) {
        if (key == VK_UP && it != shown.begin()) --it;
        if (key == VK_DOWN && it + 1 != shown.end()) ++it;
        target = *it;
      }
      // Set before SelectRun, which would otherwise anchor the run at the target: Shift+Down from
      // row 3 must take in row 3 as well as row 4.
      if (!anchor_) anchor_ = FocusedItem() ? FocusedItem() : target;
      SelectRun(target);
      ScrollToItem(target);
    }
    key = 0;
    return;
  }
  TKxTree::KeyDown(key, shift);
  // A plain move selects one entry: it becomes the anchor of the next Shift run.
  if (Multiple && key == 0 && !(shift & (ssShift | ssCtrl))) anchor_ = FocusedItem();
}

// Takes save_ and folderMode_ as they are at the call, so the save mode has to be set first.
// SetFolderMode switches Multiple off by itself.
void TKxFileOpenDialog::SetMultipleSelection(bool multiple) { fileList_->Multiple = multiple && !save_ && !folderMode_; }

void TKxFileOpenDialog::MakeTopItem() {
  // Selection and focus refer to items, so they are dropped before Clear removes those.
  folderTree_->ClearSelection();
  folderTree_->FocusItem(nullptr);
  folderTree_->Items().Clear();
  const std::string text = topFolder_ == "/" ? topFolder_ : topFolder_.substr(topFolder_.rfind('/') + 1);
  TKxTreeItem::CreateWithText(folderTree_, kOpenDialogFolderImage, text)->SetHasChildren(true);
}

void TKxFileOpenDialog::SetTopFolder(std::string_view folder) {
  topFolder_ = NormalOpenDialogPath(folder);
  MakeTopItem();
  OpenFolder(topFolder_);
}

std::string TKxFileOpenDialog::ItemPath(TKxCustomTreeItem* item) const {
  std::vector<std::string> names;
  // The walk stops before the top item, as topFolder_ stands for it. Under "/home" the item a
  // inside docs collects a, then docs, and is joined backwards to "/home/docs/a".
  for (; item && item->GetParentItem(); item = item->GetParentItem()) names.push_back(ItemText(item));
  std::string path = topFolder_ == "/" ? std::string() : topFolder_;
  for (auto it = names.rbegin(); it != names.rend(); ++it) path += "/" + *it;
  return path.empty() ? "/" : path;
}

void TKxFileOpenDialog::FillSubfolders(TKxCustomTreeItem* item) {
  // A folder is read once: one that has children or was found to have none is left as it is, so
  // later changes on the disk do not show in its item.
  if (item->GetCount() > 0 || !item->HasChildrenFlag()) return;
  TDirectory directory(ItemPath(item));
  std::vector<std::string> names;
  for (const TDirRec& entry : directory.Entries())
    if (entry.Kind == 1) names.push_back(entry.Name);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return CompareNames(a, b) < 0; });
  folderTree_->BeginUpdate();
  for (const std::string& name : names) TKxTreeItem::CreateWithText(item, kOpenDialogFolderImage, name)->SetHasChildren(true);
  folderTree_->EndUpdate();
  if (names.empty()) item->SetHasChildren(false);
}

void TKxFileOpenDialog::OpenFolder(std::string_view folder) {
  std::string path = NormalOpenDialogPath(folder);
  // The added "/" keeps "/home2" from passing as a folder inside "/home". A folder outside the top
  // one opens the top folder instead.
  const bool inside = topFolder_ == "/" || path == topFolder_ || path.starts_with(topFolder_ + "/");
  if (!inside) path = topFolder_;
  TKxCustomTreeItem* item = folderTree_->Items().GetItem(0);
  // The index of the first name below the top folder: for "/home" it is 5 + 1 = 6, where "docs"
  // starts in "/home/docs". When the path is the top folder itself, the loop does not run.
  size_t at = topFolder_ == "/" ? 1 : topFolder_.size() + 1;
  while (at < path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    const std::string name = path.substr(at, end - at);
    FillSubfolders(item);
    TKxCustomTreeItem* child = nullptr;
    for (int32_t i = 0; i < item->GetCount() && !child; ++i)
      if (ItemText(item->GetChild(i)) == name) child = item->GetChild(i);
    // A folder its parent's listing did not show (a parent that cannot be read) still gets its item.
    if (!child) {
      child = TKxTreeItem::CreateWithText(item, kOpenDialogFolderImage, name);
      child->SetHasChildren(true);
    }
    item = child;
    at = end + 1;
  }
  // Selecting the item runs the tree's OnChange, and FolderSelected would open the folder again
  // from there; the flag stops it.
  opening_ = true;
  item->ExpandParents();
  FillSubfolders(item);
  item->SetExpanded(true);  // the open folder shows its subfolders
  folderTree_->SelectItem(item);
  folderTree_->ScrollToItemWhenShown(item);  // a dialog not yet shown cannot scroll its tree
  opening_ = false;
  folder_ = path;
  ListFolder();
}

void TKxFileOpenDialog::ListFolder() {
  TDirectory directory(folder_);
  entries_.clear();
  // Folders are listed whatever the filter says, so one can still walk through them; files are
  // listed outside folder mode when they pass.
  for (const TDirRec& entry : directory.Entries())
    if (entry.Kind == 1 || (!folderMode_ && PassesFilter(entry.Name))) entries_.push_back({entry.Name, entry.Kind == 1});
  std::sort(entries_.begin(), entries_.end(), [](const TListedEntry& a, const TListedEntry& b) {
    if (a.Folder != b.Folder) return a.Folder;
    return CompareNames(a.Name, b.Name) < 0;
  });
  fileList_->BeginUpdate();
  fileList_->ForgetAnchor();
  fileList_->ClearSelection();
  fileList_->FocusItem(nullptr);
  fileList_->Items().Clear();
  // The items are made in the order of entries_; EntrySelected and EntryChosen rely on it when
  // they use GetIndex as an index into entries_.
  for (const TListedEntry& entry : entries_)
    TKxTreeItem::CreateWithText(fileList_, entry.Folder ? kOpenDialogFolderImage : kOpenDialogFileImage, entry.Name);
  fileList_->EndUpdate();
  UpdateOk();
}

void TKxFileOpenDialog::FolderSelected() {
  if (opening_) return;
  if (TKxCustomTreeItem* item = folderTree_->GetSelectedItem()) OpenFolder(ItemPath(item));
}

void TKxFileOpenDialog::EntrySelected() {
  if (fileList_->Multiple && fileList_->GetSelectedCount() > 1) {
    // Several chosen: their names in the list's order, each in double quotes; folders take no part.
    std::vector<int32_t> files;
    for (int32_t i = 0; i < fileList_->GetSelectedCount(); ++i) {
      const int32_t index = fileList_->GetSelectedAt(i)->GetIndex();
      if (index >= 0 && index < static_cast<int32_t>(entries_.size()) && !entries_[index].Folder) files.push_back(index);
    }
    // The selection need not come in list order, so the rows are sorted: "a.txt" "b.txt" reads the
    // same whichever was clicked first.
    std::sort(files.begin(), files.end());
    std::string text;
    for (int32_t index : files) text += (text.empty() ? "\"" : " \"") + entries_[index].Name + "\"";
    if (files.size() == 1) text = entries_[files.front()].Name;
    if (!files.empty()) edit_->Text().SetText(text);
    UpdateOk();
    return;
  }
  TKxCustomTreeItem* item = fileList_->GetSelectedItem();
  if (!item) {
    if (folderMode_) edit_->Text().SetText("");  // no folder picked: OK answers the open one
    return;
  }
  const int32_t index = item->GetIndex();
  // Outside folder mode a click on a folder leaves the edit alone, so a name typed for saving
  // survives browsing.
  if (index < 0 || index >= static_cast<int32_t>(entries_.size()) || entries_[index].Folder != folderMode_) return;
  edit_->Text().SetText(entries_[index].Name);
  UpdateOk();
}

void TKxFileOpenDialog::EntryChosen() {
  // Several files chosen: the edit already names them all, and Enter answers every one.
  if (fileList_->Multiple && fileList_->GetSelectedCount() > 1) {
    UpdateOk();
    DialogAction(daOk)->Execute();
    return;
  }
  TKxCustomTreeItem* item = fileList_->GetSelectedItem();
  if (!item) return;
  const int32_t index = item->GetIndex();
  if (index < 0 || index >= static_cast<int32_t>(entries_.size())) return;
  const TListedEntry entry = entries_[index];  // opening a folder replaces the list
  if (entry.Folder) {
    OpenFolder(JoinPath(folder_, entry.Name));
    // An empty edit stands for the open folder in Apply; a name left from the listing before would
    // be looked for inside the new folder.
    if (folderMode_) edit_->Text().SetText("");
    UpdateOk();
    return;
  }
  edit_->Text().SetText(entry.Name);
  UpdateOk();
  DialogAction(daOk)->Execute();
}

void TKxFileOpenDialog::SetTitle(std::string_view title) {
  // titled_ marks a title given by the caller. Without one the caption follows the mode, and the
  // mode setters pass an empty title to refresh it; folder mode goes before save.
  titled_ = !title.empty();
  if (TKxTextContainer* caption = GetCaption())
    caption->SetText(titled_ ? title : folderMode_ ? kFolderChoiceCaption : save_ ? kFileSaveCaption : kFileOpenCaption);
}

void TKxFileOpenDialog::SetFolderMode(bool folders) {
  folderMode_ = folders;
  fileList_->FoldersOnly = folders;
  if (TKxImagePanel* label = GetCaptionLabel(edit_)) label->Text().SetText(folders ? kFolderEditCaption : kFileNameCaption);
  // Choosing folders excludes saving and choosing several. Switching the mode off again does not
  // bring either back.
  if (folders) {
    save_ = false;
    fileList_->Multiple = false;
  }
  if (!titled_) SetTitle("");
  ListFolder();
}

void TKxFileOpenDialog::SetSaveMode(bool save) {
  save_ = save;
  if (!titled_) SetTitle("");
}

void TKxFileOpenDialog::SetFilter(std::string_view filter) {
  filters_.clear();
  std::vector<std::string> fields;
  size_t at = 0;
  while (at <= filter.size() && !filter.empty()) {
    size_t end = filter.find('|', at);
    if (end == std::string_view::npos) end = filter.size();
    fields.emplace_back(filter.substr(at, end - at));
    at = end + 1;
  }
  // Fields go in pairs of caption and masks: "Text|*.txt;*.log|All|*.*" gives two filters. A last
  // caption with no field after it is dropped.
  for (size_t i = 0; i + 1 < fields.size(); i += 2) {
    TFilterPair pair{fields[i], {}};
    const std::string masks = LowerCase1251(fields[i + 1]);
    size_t m = 0;
    while (m <= masks.size()) {
      size_t end = masks.find(';', m);
      if (end == std::string::npos) end = masks.size();
      std::string mask = masks.substr(m, end - m);
      mask.erase(0, mask.find_first_not_of(' '));
      while (!mask.empty() && mask.back() == ' ') mask.pop_back();
      if (!mask.empty()) pair.Masks.push_back(mask);
      m = end + 1;
    }
    filters_.push_back(std::move(pair));
  }
  if (!filterCombo_ && !filters_.empty()) {  // the row is made with the first filter
    PushLayout();
    SetCurrentLayout(ClientLayout());
    struct TPopLayout {
      ~TPopLayout() { PopLayout(); }
    } pop;
    filterCombo_ = AddComboBox(kFileTypeCaption, ckLeft, [this](TObject*) {
      const int index = filterCombo_->GetItemIndex();
      // SetFilterIndex stores filterIndex_ before it moves the combo, so its own change arrives
      // here with an equal index and does not list the folder a second time. A negative index, no
      // choice, is ignored.
      if (index >= 0 && index != filterIndex_) {
        filterIndex_ = index;
        ListFolder();
      }
    });
  }
  if (filterCombo_) {
    filterCombo_->GetItems().Clear();
    for (const TFilterPair& pair : filters_) filterCombo_->AddItem(pair.Caption, "", 0);
    filterCombo_->SetVisible(!filters_.empty());
  }
  SetFilterIndex(0);
}

void TKxFileOpenDialog::SetFilterIndex(int index) {
  // Held to the filters present: 7 with three filters becomes 2. PassesFilter and FilterMasks
  // index filters_ with it unchecked.
  filterIndex_ = filters_.empty() ? 0 : std::clamp(index, 0, static_cast<int>(filters_.size()) - 1);
  if (filterCombo_ && !filters_.empty() && filterCombo_->GetItemIndex() != filterIndex_) filterCombo_->SetItemIndex(filterIndex_);
  ListFolder();
}

std::vector<std::string> TKxFileOpenDialog::FilterMasks() const {
  return filters_.empty() ? std::vector<std::string>{} : filters_[filterIndex_].Masks;
}

bool TKxFileOpenDialog::PassesFilter(std::string_view name) const {
  // Without filters each file passes; a filter whose mask list is empty passes none.
  if (filters_.empty()) return true;
  const std::string plain(name);
  for (const std::string& mask : filters_[filterIndex_].Masks)
    if (platform::MatchFileMask(plain, mask)) return true;
  return false;
}

std::string TKxFileOpenDialog::ChosenPath() const {
  std::string path = TypedPath();
  if (path.empty() || !save_ || !ExtractFileExt(ExtractFileName(path)).empty()) return path;
  std::string ext = DefaultExt;
  // "*.txt" is cut to ".txt", and "txt" gets its dot below, so both turn "notes" into "notes.txt".
  // "*.*" leaves ".*", which still has a wildcard, and nothing is added.
  if (ext.starts_with("*")) ext.erase(0, 1);
  if (!ext.empty() && ext.find_first_of("*?") == std::string::npos) path += ext.starts_with(".") ? ext : "." + ext;
  return path;
}

std::vector<std::string> TKxFileOpenDialog::TypedNames() const {
  const std::string& text = edit_->Text().Text();
  std::vector<std::string> names;
  // With quotes, only the quoted parts count: "a.txt" "b c.txt" gives two names. An empty pair is
  // skipped and an unclosed quote ends the search. Without quotes the whole text is one name,
  // blanks included.
  if (fileList_->Multiple && text.find('"') != std::string::npos) {
    size_t at = 0;
    while ((at = text.find('"', at)) != std::string::npos) {
      const size_t end = text.find('"', at + 1);
      if (end == std::string::npos) break;
      if (end > at + 1) names.push_back(text.substr(at + 1, end - at - 1));
      at = end + 1;
    }
    return names;
  }
  if (!text.empty()) names.push_back(text);
  return names;
}

std::string TKxFileOpenDialog::TypedPath() const {
  const std::string& name = edit_->Text().Text();
  if (name.empty()) return {};
  return IsRelativePath(name) ? JoinPath(folder_, name) : name;
}

// In folder mode an empty edit is a valid answer, the open folder, so OK stays enabled.
void TKxFileOpenDialog::UpdateOk() { DialogAction(daOk)->SetEnabled(folderMode_ || !edit_->Text().Text().empty()); }

// A check that fails returns before the base class is called, so the answer is not taken and the
// name can be corrected. Actions other than OK go straight to the base class.
void TKxFileOpenDialog::ActionExecuted(TKxCustomAction* action) {
  if (action == DialogAction(daOk) && folderMode_) {
    const std::string typed = TypedPath();
    if (!typed.empty() && !IsOpenDialogFolder(typed)) {
      ShowErrorBox(Format(kFolderNotFound, {edit_->Text().Text()}), GetCaption() ? GetCaption()->Text() : std::string());
      return;
    }
  } else if (action == DialogAction(daOk) && TypedNames().size() > 1) {
    for (const std::string& name : TypedNames()) {
      const std::string path = NormalOpenDialogPath(IsRelativePath(name) ? JoinPath(folder_, name) : name);
      if (FileMustExist && !FileExists(path)) {
        ShowErrorBox(Format(kFileNotFound, {ExtractFileName(path)}), GetCaption() ? GetCaption()->Text() : std::string());
        return;
      }
    }
  } else if (action == DialogAction(daOk)) {
    const std::string typed = TypedPath();
    if (typed.empty()) return;
    // OK on a folder's name opens it, as a double click would, and the dialog goes on.
    if (IsOpenDialogFolder(typed)) {
      OpenFolder(typed);
      edit_->Text().SetText("");
      UpdateOk();
      return;
    }
    // The checks use ChosenPath, the same path Apply stores: when saving with DefaultExt "txt",
    // typing "notes" asks about "notes.txt".
    const std::string chosen = NormalOpenDialogPath(ChosenPath());
    const std::string shown = ExtractFileName(chosen);
    if (FileMustExist && !FileExists(chosen)) {
      ShowErrorBox(Format(kFileNotFound, {shown}), GetCaption() ? GetCaption()->Text() : std::string());
      return;
    }
    if (save_ && OverwritePrompt && FileExists(chosen) &&
        !ShowQuestion(GetCaption() ? GetCaption()->Text() : std::string(), Format(kFileOverwriteQuestion, {shown}), this))
      return;
  }
  TKxCustomDialog::ActionExecuted(action);
}

void TKxFileOpenDialog::Apply() {
  TKxCustomDialog::Apply();
  fileNames_.clear();
  if (folderMode_) {
    const std::string typed = TypedPath();
    fileName_ = typed.empty() ? folder_ : NormalOpenDialogPath(typed);
    fileNames_.push_back(fileName_);
    return;
  }
  const std::vector<std::string> names = TypedNames();
  if (names.size() > 1) {
    for (const std::string& name : names)
      fileNames_.push_back(NormalOpenDialogPath(IsRelativePath(name) ? JoinPath(folder_, name) : name));
    fileName_ = fileNames_.front();
    return;
  }
  const std::string chosen = ChosenPath();
  if (!chosen.empty()) fileName_ = NormalOpenDialogPath(chosen);
  if (!fileName_.empty()) fileNames_.push_back(fileName_);
}

bool ExecuteFileOpenDialog(std::string& diskPath) {
  TFileDialogOptions options;
  return ExecuteFileDialog(options, diskPath);
}

TFileDialogHook& FileDialogHook() {
  static TFileDialogHook hook;
  return hook;
}

bool ExecuteFileDialog(TFileDialogOptions& options, std::string& diskPath) {
  std::vector<std::string> paths;
  if (!ExecuteFileDialog(options, paths) || paths.empty()) return false;
  diskPath = paths.front();
  return true;
}

TFileListDialogHook& FileListDialogHook() {
  static TFileListDialogHook hook;
  return hook;
}

bool ExecuteFileDialog(TFileDialogOptions& options, std::vector<std::string>& diskPaths) {
  // The list hook goes before the single one. An accepted but empty list counts as cancelled.
  if (FileListDialogHook()) return FileListDialogHook()(options, diskPaths) && !diskPaths.empty();
  if (FileDialogHook()) {
    std::string path;
    if (!FileDialogHook()(options, path)) return false;
    diskPaths = {path};
    return true;
  }
  auto* dialog = new TKxFileOpenDialog(nullptr);
  // The dialog has no owner, so this frees it on each way out, the early returns and exceptions
  // included.
  struct TFreeDialog {
    TKxFileOpenDialog* dialog;
    ~TFreeDialog() { dialog->Free(); }
  } freeDialog{dialog};
  dialog->SetParent(Application ? Application->MainForm() : nullptr);
  dialog->SetPlacement(kplParentCenter);
  dialog->SetBounds(dialog->Left(), dialog->Top(), 560, 400);
  // SetSaveMode goes first because SetMultipleSelection reads the save mode, and SetFolderMode
  // below then switches both off.
  dialog->SetSaveMode(options.Save);
  dialog->SetTitle(options.Title);
  dialog->FileMustExist = options.FileMustExist;
  dialog->OverwritePrompt = options.OverwritePrompt;
  dialog->DefaultExt = options.DefaultExt;
  if (!options.Filter.empty()) {
    dialog->SetFilter(options.Filter);
    dialog->SetFilterIndex(options.FilterIndex);
  }
  dialog->SetMultipleSelection(options.MultipleSelection);
  if (options.SelectFolder) dialog->SetFolderMode(true);
  if (!options.InitialFolder.empty()) dialog->OpenFolder(options.InitialFolder);
  if (dialog->ShowModal() != mrOk || dialog->FileNames().empty()) return false;
  // Copied out before the dialog is freed. Folder and filter go back into options on OK alone, so
  // the next call with the same options starts where this one ended.
  diskPaths = dialog->FileNames();
  options.InitialFolder = dialog->Folder();
  options.FilterIndex = dialog->FilterIndex();
  return true;
}

}  // namespace kx
