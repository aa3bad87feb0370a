/*
 * Lets a designer browse script files in a tree and edit several of them at once. Folders are
 * listed lazily: each row carries a node that remembers whether its entries were fetched, and
 * expanding the row triggers the listing. OpenFile ties a path, a row in the open list and a text
 * panel together in open_, and the selected row of that list decides which page is shown. Edited
 * texts stay in their panels until ApplyChanges, while creating, deleting and pasting change the
 * file system at once and then patch the tree to match.
 */
#include "designer/script_editor.h"

#include <algorithm>

#include "controls/desktop.h"
#include "controls/form_builder.h"
#include "controls/kx_action.h"
#include "controls/kx_menu.h"
#include "controls/kx_spacer.h"
#include "controls/kx_tree.h"
#include "controls/layout.h"
#include "controls/message_box.h"
#include "controls/notices.h"
#include "controls/tab_control.h"
#include "designer/script_text_panel.h"
#include "foundation/cells.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/job_manager.h"
#include "foundation/reg_expr.h"
#include "foundation/string_tools.h"
#include "foundation/sys_log.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_entities.h"
#include "objmodel/types.h"
#include "script/virtual_fs.h"

namespace kx {

using namespace platform;

namespace {

constexpr std::string_view kScriptEditorChannel = "ScriptEditor";
constexpr std::string_view kFolderImage = "res>folder";
constexpr std::string_view kFileImage = "list";
constexpr int32_t kCopiedPathLimit = 100;

// What a file-tree item stands for: a folder or a file, and whether its entries were listed.
class TScriptTreeNode : public TObject {
  KX_CLASS(TScriptTreeNode, TObject)

 public:
  bool Folder = false;
  // Also set for a folder that turned out empty, so it is not listed again on the next expansion.
  bool Filled = false;
};

// Reads back the node that NewTreeItem stored as the data object of the row's first value. A null
// item, or a row without such a node, gives null, which callers treat as "not a folder".
TScriptTreeNode* NodeOf(const TKxCustomTreeItem* item) {
  auto* row = dynamic_cast<const TKxTreeItem*>(item);
  if (!row || row->GetValueCount() == 0) return nullptr;
  auto* value = dynamic_cast<TKxCustomItemValue*>(row->GetValue(0));
  return value ? dynamic_cast<TScriptTreeNode*>(value->DataObject()) : nullptr;
}

// A null cell gives an empty text, and just one closing zero is dropped: the three bytes "ab\0"
// become "ab".
std::string TextOfCell(const TCell* cell) {
  std::string text = cell ? ReadStrCell(cell) : std::string();
  // A text cell ends in a zero that is no part of the text.
  if (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// The adapter the lower layers see.
class TScriptEditorFace : public IScriptEditorFace {
 public:
  // The editor belongs to its owner component, not to this adapter, so the adapter must not be
  // used once the editor is gone.
  explicit TScriptEditorFace(TScriptEditor* editor) : editor_(editor) {}
  TKxPropPanelCustom& Panel() override { return *editor_; }
  void SetFileSystem(TVFSCustom* fileSystem) override {
    editor_->FileSystem = fileSystem;
    // Rebuilds the file tree from the new file system; the files already open stay open.
    editor_->LoadValues();
  }
  void OpenFile(std::string_view path) override { editor_->OpenFile(path); }
  void ApplyTexts() override { editor_->ApplyChanges(); }

 private:
  TScriptEditor* editor_;
};

}  // namespace

// Backslashes at the seam are stripped from both sides before one is put back: "local:\" and
// "\main.kxl" give "local:\main.kxl". Only the views shrink; the caller's strings are not changed.
std::string JoinScriptPath(std::string_view folder, std::string_view name) {
  while (!folder.empty() && folder.back() == '\\') folder.remove_suffix(1);
  while (!name.empty() && name.front() == '\\') name.remove_prefix(1);
  if (folder.empty()) return std::string(name);
  if (name.empty()) return std::string(folder);
  return std::string(folder) + "\\" + std::string(name);
}

// Separators and the colon are refused so that a name typed or pasted cannot lead into another
// folder or root once it is joined to a path: "main.kxl" passes, "lib\main.kxl" does not.
bool IsPlainScriptName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("\\/:") == std::string_view::npos;
}

int32_t ScriptClassIDT(const TObject* scriptClass) {
  // A TOMType answers with the id of the type it wraps, or 0 when it wraps none.
  if (const auto* omType = dynamic_cast<const TOMType*>(scriptClass)) return omType->Type ? omType->Type->IDT : 0;
  if (const auto* type = dynamic_cast<const TType*>(scriptClass)) return type->IDT;
  return 0;
}

std::unique_ptr<IScriptEditorFace> CreateDesignerScriptEditor(TComponent* owner, TObject* context,
                                                              TObject* scriptClass) {
  auto* editor = new TScriptEditor(owner);
  // An object that is not a TContext leaves the editor without a script context.
  editor->ScriptContext = dynamic_cast<TContext*>(context);
  editor->ClassIDT = ScriptClassIDT(scriptClass);
  return std::make_unique<TScriptEditorFace>(editor);
}

// ---- TScriptEditor

TScriptEditor::TScriptEditor(TComponent* owner) : TKxPropPanelCustom(owner) {
  Caption = std::string(kScriptEditorCaption);
  ImageAddr = std::string(kScriptEditorImage);
  // The caption decides which action the dialog is anchored to, so CreateEntry must pass the
  // folder caption constant itself for folders. The actions do not exist yet at this point; the
  // lambda looks them up when it is called.
  AskName = [this](std::string_view caption, std::string& name) {
    TKxAction* anchor = actions_[caption == kNewFolderNameCaption ? eaCreateFolder : eaCreateFile];
    return ShowInputDialog(caption, {}, name, anchor, idoNonEmpty);
  };
  AskDelete = [this](std::string_view question) {
    return ShowQuestion(kScriptDeleteCaption, question, actions_[eaDelete]);
  };
  ShowSaveError = [](std::string_view text) { ShowErrorBox(text, kScriptEditorCaption); };

  struct TDef {
    std::string_view Caption, Image;
    std::function<void()> Run;
  };
  // The rows must stand in the order of TActionIndex, because the loop below stores them by
  // position and the rest of the class picks them by enumerator.
  const TDef defs[eaCount] = {
      {"Открыть файл"_cp, "fileopen", [this] { OpenSelected(); }},
      {"Создать папку"_cp, "res>folder::::add", [this] { CreateEntry(true); }},
      {"Создать файл"_cp, "list:new", [this] { CreateEntry(false); }},
      {"Удалить"_cp, "res>cancel", [this] { DeleteSelected(); }},
      {"Скопировать"_cp, "editcopy", [this] { CopySelected(); }},
      {"Вставить"_cp, "editpaste", [this] { PasteIntoSelected(); }},
  };
  for (int i = 0; i < eaCount; ++i) {
    // Copied into the handler because defs is gone when the constructor returns.
    auto run = defs[i].Run;
    actions_[i] = TKxAction::CreateInCategory(this, {}, defs[i].Caption, defs[i].Caption, defs[i].Image,
                                              [run](TObject*) { run(); });
  }

  // NewLayout changes the layout that the Add calls work on, so the one found here is put back
  // once the controls are built.
  TKxLayout* saved = CurrentLayout();
  NewLayout(this, lmRow, 0, 0);
  tabs_ = AddControl<TKxTabControl>();
  tabs_->SetWidthSizing(kSizingFixed);
  // Narrow enough to leave the text most of a property page.
  tabs_->SetLayoutWidth(160);
  tabs_->SetHeightSizing(kSizingShare);
  TKxTab* openTab = tabs_->AddTab({}, "edit");
  TKxTab* treeTab = tabs_->AddTab({}, kFolderImage);
  auto* openPage = dynamic_cast<TKxCustomPanel*>(openTab->GetPage());
  auto* treePage = dynamic_cast<TKxCustomPanel*>(treeTab->GetPage());
  if (!openPage || !treePage) RaiseAlgorithmError("вкладка без страницы"_cp);
  splitter_ = AddSpacer(kSpacerSplitter);
  StateControls.push_back(splitter_);
  pages_ = AddControl<TKxPageControl>();
  pages_->SetWidthSizing(kSizingShare);
  pages_->SetHeightSizing(kSizingShare);
  NewLayout(openPage, lmColumn, 2, 2);
  openList_ = AddTree(true, {}, ckAbove);
  openList_->SetHeaderVisible(false);
  openList_->SetHeightSizing(kSizingShare);
  NewLayout(treePage, lmColumn, 2, 2);
  fileTree_ = AddTree(false, {}, ckAbove);
  fileTree_->SetHeaderVisible(false);
  fileTree_->SetHeightSizing(kSizingShare);
  SetCurrentLayout(saved);

  // The page shown while no open file is selected; ShowSelectedPage falls back to it.
  noFile_ = new TKxImagePanel(pages_);
  noFile_->Text().SetText(kNoFileSelectedText);
  noFile_->SetParent(pages_);
  pages_->SelectPage(noFile_);

  popup_ = new TKxPopupMenu(this);
  // The -1 stands for a separator. The enumerators are turned into int because a braced list in a
  // range-for needs elements of one type.
  for (int i : {int{eaOpen}, int{eaCreateFolder}, int{eaCreateFile}, int{eaDelete}, -1, int{eaCopy}, int{eaPaste}}) {
    if (i < 0)
      TKxMenuItem::CreateSeparator(popup_);
    else
      TKxMenuItem::CreateForAction(popup_, actions_[i]);
  }
  PopupOnRightClick(fileTree_, popup_);
  fileTree_->DblClickAction = actions_[eaOpen];
  fileTree_->EnterAction = actions_[eaOpen];
  fileTree_->OnExpanding = [this](TKxCustomTreeItem* item, bool& expanded) {
    // Collapsing comes here too and needs no listing; a folder already listed is turned away by
    // FillFolder.
    if (expanded) FillFolder(item);
  };
  fileTree_->OnChange = [this](TObject*) { UpdateActions(); };
  openList_->OnChange = [this](TObject*) {
    ShowSelectedPage();
    UpdateActions();
  };
  // Sets the starting state, as no selection change has been reported yet.
  UpdateActions();
}

TScriptEditor::~TScriptEditor() {
  // The handlers capture this editor. The trees are taken down after this body, and a selection
  // change during that must not call into an object already half destroyed.
  fileTree_->OnExpanding = nullptr;
  fileTree_->OnChange = nullptr;
  openList_->OnChange = nullptr;
}

std::string TScriptEditor::ItemPath(const TKxCustomTreeItem* item) const {
  std::string path;
  // Climbs from the item to its root and puts each caption in front: "main.kxl" first, then
  // "local:" before it, which gives "local:\main.kxl". A null item gives an empty path.
  for (const TKxCustomTreeItem* at = item; at; at = at->GetParentItem()) {
    auto* row = dynamic_cast<const TKxTreeItem*>(at);
    path = JoinScriptPath(row ? row->Text() : std::string(), path);
  }
  return path;
}

bool TScriptEditor::IsFolderItem(const TKxCustomTreeItem* item) const {
  const TScriptTreeNode* node = NodeOf(item);
  return node && node->Folder;
}

TKxTreeItem* TScriptEditor::NewTreeItem(TKxCustomTreeItem* parent, std::string_view name, bool isFolder,
                                        bool hasEntries) {
  // A top-level row has the tree itself as its parent object.
  TKxTreeItem* item = TKxTreeItem::CreateWithText(parent ? static_cast<TObject*>(parent) : fileTree_,
                                                  isFolder ? kFolderImage : kFileImage, name);
  auto node = std::make_unique<TScriptTreeNode>();
  node->Folder = isFolder;
  // The row's value owns the node from here on, so the node goes away with the row.
  item->GetItemValue(0).SetDataObject(std::move(node));
  // Marks the row as expandable before it has child rows; expanding it then makes FillFolder fetch
  // them.
  if (isFolder && hasEntries) item->SetHasChildren(true);
  return item;
}

// A null item means the top level. No node records that level as listed, so a second call would
// add the roots again; LoadValues clears the tree first for that reason.
void TScriptEditor::FillFolder(TKxCustomTreeItem* item) {
  if (!FileSystem) return;
  TScriptTreeNode* node = item ? NodeOf(item) : nullptr;
  if (item && (!node || !node->Folder || node->Filled)) return;
  TLongJob job(kScanFolderJobId, kScanFolderJobCaption, 0, 0, 0);
  const std::string path = item ? ItemPath(item) : std::string();
  std::vector<std::string> names;
  FileSystem->List(path, names);
  // Set after List, so a listing that throws is tried again on the next expansion.
  if (node) node->Filled = true;
  fileTree_->BeginUpdate();
  // Ends the update from a destructor, so the tree is not left locked when the file system throws
  // inside the loop.
  struct TEnd {
    TKxTree* Tree;
    ~TEnd() { Tree->EndUpdate(); }
  } end{fileTree_};
  for (const std::string& name : names) {
    const std::string full = JoinScriptPath(path, name);
    const bool isFolder = FileSystem->IsFolder(full);
    // The look inside is made for folders alone; it decides whether the row can be expanded.
    NewTreeItem(item, name, isFolder, isFolder && FolderHasEntries(*FileSystem, full));
  }
  // The folder was marked as having entries but lists none, so the mark is taken back.
  if (item && names.empty()) item->SetHasChildren(false);
}

void TScriptEditor::LoadValues() {
  TKxPropPanelCustom::LoadValues();
  // Drops the rows together with their nodes, so folders count as unlisted again. The open list
  // and its panels are not touched.
  fileTree_->Items().Clear();
  FillFolder(nullptr);
  ShowSelectedPage();
  UpdateActions();
}

void TScriptEditor::ApplyChanges() {
  TKxPropPanelCustom::ApplyChanges();
  if (!FileSystem) return;
  for (const TOpenFile& file : open_) {
    // Caught file by file, so one failed write does not stop the ones after it. The details go to
    // the log, and the user is told only the path.
    try {
      TCellPtr cell(MakeStrCell(file.Panel->Editor().Text()));
      FileSystem->WriteFile(file.Path, cell.get());
    } catch (const std::exception& e) {
      TSysLog::WriteTo(kScriptEditorChannel, e.what());
      if (ShowSaveError) ShowSaveError(Format(kSaveFailedText, {file.Path}));
    }
  }
}

// The comparison is exact: a path that differs in letter case alone is not found.
TScriptTextPanel* TScriptEditor::PanelOf(std::string_view path) const {
  for (const TOpenFile& file : open_)
    if (file.Path == path) return file.Panel;
  return nullptr;
}

std::vector<std::string> TScriptEditor::OpenPaths() const {
  std::vector<std::string> paths;
  for (const TOpenFile& file : open_) paths.push_back(file.Path);
  return paths;
}

void TScriptEditor::OpenFile(std::string_view path) {
  auto found = std::find_if(open_.begin(), open_.end(), [&](const TOpenFile& f) { return f.Path == path; });
  TKxTreeItem* item = nullptr;
  if (found != open_.end()) {
    // An open file is not read again, so text typed but not yet applied survives a second opening.
    item = found->Item;
  } else {
    if (!FileSystem || !FileSystem->Exists(path)) return;
    TCellPtr cell(FileSystem->ReadFile(path));
    auto* panel = new TScriptTextPanel(pages_);
    try {
      // A class id of 0 gives the panel no start class.
      panel->SetStartClass(ClassIDT != 0 ? std::make_unique<TOMTypeAddr>(ClassIDT) : nullptr);
      panel->ScriptContext = ScriptContext;
      panel->Editor().SetText(TextOfCell(cell.get()));
      panel->SetParent(pages_);
      item = TKxTreeItem::CreateWithText(openList_, kFileImage, path);
    } catch (...) {
      // The panel is not yet in open_, so it has to be freed here or it would stay behind as a
      // page without an entry.
      panel->Free();
      throw;
    }
    // Must come before SelectItem, whose change handler looks for the row in open_ to find the
    // page.
    open_.push_back({std::string(path), item, panel});
  }
  openList_->SelectItem(item);
  // Called directly as well, so the right page is shown even if the selection did not change.
  ShowSelectedPage();
  // Index 0 is the tab of open files, the first one added in the constructor.
  tabs_->SetTabIndex(0);
  // The editor may sit on a page that is not visible, where it cannot take the focus.
  if (TScriptTextPanel* panel = PanelOf(path); panel && panel->Editor().Showing() && panel->Editor().CanFocus())
    panel->Editor().SetFocus();
}

// Matches by row pointer, so the captions play no part. Without a selection no entry matches and
// the placeholder page is shown.
void TScriptEditor::ShowSelectedPage() {
  TKxCustomTreeItem* selected = openList_->GetSelectedItem();
  for (const TOpenFile& file : open_)
    if (file.Item == selected) {
      pages_->SelectPage(file.Panel);
      return;
    }
  pages_->SelectPage(noFile_);
}

void TScriptEditor::UpdateActions() {
  TKxCustomTreeItem* selected = fileTree_->GetSelectedItem();
  // True for rows under a root: "local:\main.kxl" qualifies, "local:" does not, so a root can be
  // neither opened nor deleted.
  const bool belowRoot = selected && selected->GetParentItem();
  actions_[eaOpen]->SetEnabled(belowRoot && !IsFolderItem(selected));
  // Enabled for a selected file too; CreateEntry then tells the user that a folder is needed.
  actions_[eaCreateFolder]->SetEnabled(selected != nullptr);
  actions_[eaCreateFile]->SetEnabled(selected != nullptr);
  actions_[eaDelete]->SetEnabled(belowRoot);
  // Copy and paste do not depend on the selection here; they check it when they run.
  actions_[eaCopy]->SetEnabled(true);
  actions_[eaPaste]->SetEnabled(true);
}

void TScriptEditor::OpenSelected() {
  TKxCustomTreeItem* selected = fileTree_->GetSelectedItem();
  // Repeats the conditions of UpdateActions, because the method is public and can be called
  // without the action.
  if (!selected || !selected->GetParentItem() || IsFolderItem(selected)) return;
  OpenFile(ItemPath(selected));
}

TKxTreeItem* TScriptEditor::ChildAfterChange(TKxCustomTreeItem* folder, std::string_view name, bool isFolder) {
  // Expanding fills a folder never listed before, and the list then already holds the new entry.
  folder->SetExpanded(true);
  // Covers a folder that expanding did not fill, such as one not marked as having entries; for a
  // listed folder it does nothing.
  FillFolder(folder);
  TKxTreeItem* child = nullptr;
  // Looks for an existing row first, so pasting over a file that is already listed does not give
  // it a second row.
  for (int32_t i = 0; i < folder->GetCount() && !child; ++i) {
    auto* row = dynamic_cast<TKxTreeItem*>(folder->Items().GetItem(i));
    if (row && row->Text() == name) child = row;
  }
  if (!child) child = NewTreeItem(folder, name, isFolder, false);
  // A folder that had no rows at the first call has one to show now.
  folder->SetExpanded(true);
  child->ExpandParents();
  fileTree_->SelectItem(child);
  return child;
}

void TScriptEditor::CreateEntry(bool folder) {
  TKxCustomTreeItem* selected = fileTree_->GetSelectedItem();
  if (!selected || !FileSystem) return;
  if (!IsFolderItem(selected)) RaiseKxError(kScriptCreateNeedsFolderText);
  std::string name;
  // A missing AskName counts as Cancel: nothing is created.
  if (!AskName || !AskName(folder ? kNewFolderNameCaption : kNewFileNameCaption, name)) return;
  // Checked before the path is built, so a name cannot lead out of the selected folder.
  if (!IsPlainScriptName(name)) RaiseKxErrorFmt(kScriptBadNameText, {name});
  const std::string path = JoinScriptPath(ItemPath(selected), name);
  if (folder) {
    FileSystem->CreateFolder(path);
  } else {
    TCellPtr empty(MakeStrCell({}));
    FileSystem->WriteFile(path, empty.get());
  }
  ChildAfterChange(selected, name, folder);
}

void TScriptEditor::CloseOpenFile(std::string_view path) {
  // The file of the path, and every open file inside a folder of the path: their entries go with it.
  const std::string inside = std::string(path) + "\\";
  // Runs from the end, so that erasing an entry does not shift the ones still to be looked at.
  for (size_t i = open_.size(); i-- > 0;) {
    // A copy, because the row and panel are still needed after the entry is erased.
    const TOpenFile file = open_[i];
    if (file.Path != path && file.Path.compare(0, inside.size(), inside) != 0) continue;
    // The entry goes before its row and panel: deleting a selected row can run ShowSelectedPage,
    // which must not find a file that is being closed.
    open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(i));
    delete file.Item;
    file.Panel->Free();
  }
  ShowSelectedPage();
}

void TScriptEditor::DeleteSelected() {
  TKxCustomTreeItem* selected = fileTree_->GetSelectedItem();
  if (!selected || !selected->GetParentItem() || !FileSystem) return;
  const std::string path = ItemPath(selected);
  // Without an AskDelete the answer counts as no.
  if (!AskDelete || !AskDelete(Format(kScriptDeleteQuestionText, {path}))) return;
  // Closed before the deletion, so a later ApplyChanges cannot write the file back. Text not yet
  // applied is lost with the panel.
  CloseOpenFile(path);
  FileSystem->Delete(path);
  // Comes after the deletion, so the row stays when the file system throws. Deleting it also
  // removes the rows below it.
  delete selected;
  UpdateActions();
}

void TScriptEditor::CopySelected() {
  TKxCustomTreeItem* selected = fileTree_->GetSelectedItem();
  if (!selected) return;
  // Puts the path on the clipboard, not the contents; PasteIntoSelected reads the file by that
  // path.
  const std::string path = ItemPath(selected);
  CopyTextToClipboard(path);
  // Only the notice is shortened; the clipboard holds the full path.
  ShowInfoNotice(AbbreviateText(path, kCopiedPathLimit, 1), kCopiedNoticeText);
}

void TScriptEditor::PasteIntoSelected() {
  if (!FileSystem) return;
  TLongJob job(kCopyFileJobId, kCopyFileJobCaption, 0, 0, 0);
  const std::string source = GetClipboardText();
  TRegExpr pattern(kClipboardPathPattern);
  // Rejects ordinary clipboard text before the file system is asked: "local:\main.kxl" matches,
  // "main.kxl" has no root and does not.
  if (!pattern.Exec(source)) RaiseKxError(kBadClipboardNameText);
  if (!FileSystem->Exists(source)) RaiseKxErrorFmt(kClipboardFileMissingText, {source});
  if (FileSystem->IsFolder(source)) RaiseKxError(kCannotCopyFolderText);
  TKxCustomTreeItem* selected = fileTree_->GetSelectedItem();
  if (!selected || !IsFolderItem(selected)) RaiseKxError(kPasteNeedsFolderText);
  const size_t slash = source.rfind('\\');
  // Takes what follows the last backslash: "local:\lib\a.kxl" gives "a.kxl". A path ending in a
  // backslash gives an empty name, which the next check refuses.
  const std::string name = source.substr(slash == std::string::npos ? 0 : slash + 1);
  if (!IsPlainScriptName(name)) RaiseKxError(kBadClipboardNameText);
  // Copies what the file system holds; changes in an open panel that were not applied are not
  // included.
  TCellPtr content(FileSystem->ReadFile(source));
  FileSystem->WriteFile(JoinScriptPath(ItemPath(selected), name), content.get());
  ChildAfterChange(selected, name, false);
}

TKxTreeItem* TScriptEditor::FindTreeItem(std::string_view path) {
  TKxCustomTreeItem* at = nullptr;
  std::string_view rest = path;
  // Takes one part a turn: "local:\lib\a.kxl" is looked up as "local:", then "lib", then "a.kxl".
  while (!rest.empty()) {
    const size_t cut = rest.find('\\');
    std::string_view part = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    // Skips the gaps left by doubled or closing backslashes.
    if (part.empty()) continue;
    // Lists the folder if needed, as its rows may not exist yet. The top level is not listed here,
    // so LoadValues must have run before.
    if (at) FillFolder(at);
    TKxTreeItemList& list = at ? at->Items() : fileTree_->Items();
    TKxCustomTreeItem* next = nullptr;
    for (int32_t i = 0; i < list.Count() && !next; ++i) {
      auto* row = dynamic_cast<TKxTreeItem*>(list.GetItem(i));
      if (row && row->Text() == part) next = row;
    }
    if (!next) return nullptr;
    at = next;
  }
  // An empty path never enters the loop body and ends here with null.
  return dynamic_cast<TKxTreeItem*>(at);
}

}  // namespace kx
