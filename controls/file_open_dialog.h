#pragma once
// The program's own file-open dialog (the platform offers none): a dialog (controls/dialogs.h) titled
// "Открытие файла" with the folder tree on the left, the entries of the open folder on the right (its
// folders first, then its files, each group in the collation's name order), the file-name edit below
// and OK and Cancel. It starts in the working folder.
//
// Folders are listed through foundation/directory.h, so names are Windows-1251 (file names on disk are
// UTF-8; a character outside Windows-1251 shows as "?"). The tree fills a folder's subfolders when it is
// first expanded.
//
// Choosing: a click on a file puts its name into the edit; a double click or Enter on a folder of the list
// opens it, on a file runs OK. OK is enabled while the edit holds a name; a name naming a folder (relative
// to the open folder, or a whole path) opens that folder and keeps the dialog open; any other name is the
// answer, joined to the open folder unless it is a whole path. The dialog does not check that the file
// exists.
//
// User-interface thread only.
#include <string>
#include <string_view>
#include <vector>

#include "controls/dialogs.h"
#include "controls/kx_edit.h"
#include "controls/tree_search.h"

namespace kx {

inline constexpr std::string_view kFileOpenCaption = "Открытие файла"_cp;
inline constexpr std::string_view kFileNameCaption = "Имя файла:"_cp;

class TKxFileOpenDialog : public TKxCustomDialog {
  KX_CLASS(TKxFileOpenDialog, TKxCustomDialog)

 public:
  struct TListedEntry {
    std::string Name;
    bool Folder = false;
  };

  explicit TKxFileOpenDialog(platform::TComponent* owner);
  ~TKxFileOpenDialog() override;

  // Opens the folder (a whole path, or one relative to the working folder): selects and expands it in
  // the tree, expanding the way to it, and lists it. A folder that cannot be read lists nothing; a folder outside
  // the top folder opens the top folder.
  void OpenFolder(std::string_view folder);
  // The folder the tree starts at ("/" unless set), shown by its own name; setting it opens it.
  void SetTopFolder(std::string_view folder);
  const std::string& TopFolder() const { return topFolder_; }
  // The open folder's whole path ("/" separated, no trailing separator except for "/").
  const std::string& Folder() const { return folder_; }
  // The open folder's entries in the list's order.
  const std::vector<TListedEntry>& Entries() const { return entries_; }
  // The chosen file's disk path once OK ran; empty before.
  const std::string& FileName() const { return fileName_; }

  TKxTree* FolderTree() const { return folderTree_; }
  TKxTree* FileList() const { return fileList_; }
  TKxEdit* FileNameEdit() const { return edit_; }

  void Apply() override;
  // OK with a folder's name opens the folder instead of closing.
  void ActionExecuted(TKxCustomAction* action) override;

 private:
  // Replaces the tree by the top folder's item.
  void MakeTopItem();
  // The whole path of a folder tree item (the top folder and the item texts below it).
  std::string ItemPath(TKxCustomTreeItem* item) const;
  // Adds the item's subfolders once; an item without any loses its expand button.
  void FillSubfolders(TKxCustomTreeItem* item);
  void ListFolder();
  void FolderSelected();
  void EntrySelected();
  // Double click or Enter on the list: a folder opens, a file runs OK.
  void EntryChosen();
  // The whole path the edit's name stands for; empty without a name.
  std::string TypedPath() const;
  void UpdateOk();

  TKxTree* folderTree_ = nullptr;
  TKxTree* fileList_ = nullptr;
  TKxEdit* edit_ = nullptr;
  TKxAction* chooseAction_ = nullptr;
  std::string topFolder_ = "/";
  std::string folder_;
  std::string fileName_;
  std::vector<TListedEntry> entries_;
  bool opening_ = false;  // OpenFolder selects in the tree; its selection event must not open again
};

// Shows the dialog modally in the main form; true with the chosen disk path, false when cancelled.
bool ExecuteFileOpenDialog(std::string& diskPath);

}  // namespace kx
