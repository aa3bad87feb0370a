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
// answer, joined to the open folder unless it is a whole path.
//
// Options: multiple selection (Ctrl and Shift clicks, Shift with the arrows; the edit then shows the chosen
// names in double quotes, and OK answers every chosen file in the list's order); a title in place of the caption; a filter of caption and mask pairs ("Изображения|*.jpg;*.png|
// Все файлы (*.*)|*.*") chosen in a combo box below the edit, the list then showing the folders and the
// files matching the chosen masks ("*" and "?", case ignored); a file that must exist (OK on a missing one
// shows an error and keeps the dialog open); and a save mode (caption "Сохранение файла"), in which a name
// without an extension gets the default extension and an existing file is replaced only when the user
// says so (the overwrite question); and a folder mode (caption "Выбор папки"), in which the list shows
// only folders and OK answers a folder: the one the edit names, else the open folder.
//
// User-interface thread only.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "controls/combo_box.h"
#include "controls/dialogs.h"
#include "controls/kx_edit.h"
#include "controls/tree_search.h"

namespace kx {

inline constexpr std::string_view kFileOpenCaption = "Открытие файла"_cp;
inline constexpr std::string_view kFileNameCaption = "Имя файла:"_cp;
inline constexpr std::string_view kFileSaveCaption = "Сохранение файла"_cp;
inline constexpr std::string_view kFileTypeCaption = "Тип файлов:"_cp;
inline constexpr std::string_view kFileNotFound = "Файл \"%s\" не найден."_cp;
inline constexpr std::string_view kFolderChoiceCaption = "Выбор папки"_cp;
inline constexpr std::string_view kFolderEditCaption = "Папка:"_cp;
inline constexpr std::string_view kFolderNotFound = "Папка \"%s\" не найдена."_cp;
inline constexpr std::string_view kFileOverwriteQuestion = "Файл \"%s\" уже существует.\rЗаменить его?"_cp;

// How a file dialog is set up (ExecuteFileDialog).
struct TFileDialogOptions {
  std::string Title;          // empty: "Открытие файла" or, saving, "Сохранение файла"
  std::string Filter;         // caption|masks pairs; empty: every file
  int FilterIndex = 0;        // the pair chosen first, from 0
  bool FileMustExist = false;
  bool Save = false;
  std::string DefaultExt;     // "png", ".png" or "*.png"; saving, added to a name without an extension
  bool OverwritePrompt = false;
  std::string InitialFolder;  // empty: the working folder
  bool MultipleSelection = false;  // opening: several files may be chosen at once
  bool SelectFolder = false;       // a folder is chosen, not a file (the answer has no trailing separator)
};

// The list of the open folder's entries. With multiple selection it takes the usual keys: a click
// selects one entry, Ctrl with a click adds or removes one, Shift with a click or with the up and down
// arrows selects the run from the last plain or Ctrl click (the anchor) to the entry reached.
class TKxFileEntryList : public TKxTree {
  KX_CLASS(TKxFileEntryList, TKxTree)

 public:
  using TKxTree::TKxTree;
  bool Multiple = false;
  // Folders only: a press whose double click opened a folder picks nothing in the new listing.
  bool FoldersOnly = false;
  // The list is about to be refilled: the anchor goes with its item.
  void ForgetAnchor() {
    anchor_ = nullptr;
    refilled_ = true;
  }

 protected:
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void KeyDown(uint16_t& key, TShiftState shift) override;

 private:
  // Selects exactly the shown entries from the anchor to the item and focuses the item.
  void SelectRun(TKxCustomTreeItem* item);
  TKxCustomTreeItem* anchor_ = nullptr;
  bool refilled_ = false;
};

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
  // The chosen file's disk path once OK ran; empty before. With several chosen, the first of them.
  const std::string& FileName() const { return fileName_; }
  // Every chosen file's disk path once OK ran, in the list's order.
  const std::vector<std::string>& FileNames() const { return fileNames_; }
  // Opening: several files may be selected; the edit then shows their names, each in double quotes.
  void SetMultipleSelection(bool multiple);
  bool MultipleSelection() const { return fileList_->Multiple; }

  void SetTitle(std::string_view title);
  // Caption and mask pairs separated by "|"; masks within a pair by ";". Relists the folder.
  void SetFilter(std::string_view filter);
  void SetFilterIndex(int index);
  int FilterIndex() const { return filterIndex_; }
  // The chosen pair's masks; empty without a filter.
  std::vector<std::string> FilterMasks() const;
  // Saving: the caption becomes "Сохранение файла" unless a title was set.
  void SetSaveMode(bool save);
  bool SaveMode() const { return save_; }
  // Choosing a folder: only folders are listed and OK answers one (the caption "Выбор папки" unless a
  // title was set).
  void SetFolderMode(bool folders);
  bool FolderMode() const { return folderMode_; }
  bool FileMustExist = false;
  bool OverwritePrompt = false;
  std::string DefaultExt;
  TKxComboBox* FilterCombo() const { return filterCombo_; }
  // The path OK would answer: the typed name joined to the open folder and, saving, given the default
  // extension when it has none; empty without a name.
  std::string ChosenPath() const;

  TKxTree* FolderTree() const { return folderTree_; }
  TKxFileEntryList* FileList() const { return fileList_; }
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
  // The names the edit holds: several in double quotes, else the one typed.
  std::vector<std::string> TypedNames() const;
  void UpdateOk();

  TKxTree* folderTree_ = nullptr;
  TKxFileEntryList* fileList_ = nullptr;
  TKxEdit* edit_ = nullptr;
  TKxComboBox* filterCombo_ = nullptr;
  TKxAction* chooseAction_ = nullptr;
  struct TFilterPair {
    std::string Caption;
    std::vector<std::string> Masks;  // lower case
  };
  std::vector<TFilterPair> filters_;
  int filterIndex_ = 0;
  bool save_ = false;
  bool folderMode_ = false;
  bool titled_ = false;
  // Whether a file's name passes the chosen masks.
  bool PassesFilter(std::string_view name) const;
  std::string topFolder_ = "/";
  std::string folder_;
  std::string fileName_;
  std::vector<std::string> fileNames_;
  std::vector<TListedEntry> entries_;
  bool opening_ = false;  // OpenFolder selects in the tree; its selection event must not open again
};

// Shows the dialog modally in the main form; true with the chosen disk path, false when cancelled.
bool ExecuteFileOpenDialog(std::string& diskPath);
// The same with options; on OK the options' folder becomes the folder the dialog ended in, so a caller
// that keeps its options starts the next run there.
bool ExecuteFileDialog(TFileDialogOptions& options, std::string& diskPath);
// The same answering every chosen file (with MultipleSelection, possibly several) in the list's order.
bool ExecuteFileDialog(TFileDialogOptions& options, std::vector<std::string>& diskPaths);
// Answers ExecuteFileDialog in the dialog's place when set (tests): true with the path, false as cancelled.
using TFileDialogHook = std::function<bool(TFileDialogOptions& options, std::string& diskPath)>;
TFileDialogHook& FileDialogHook();
// The same for the calls answering every chosen file; when set it is asked before FileDialogHook.
using TFileListDialogHook = std::function<bool(TFileDialogOptions& options, std::vector<std::string>& diskPaths)>;
TFileListDialogHook& FileListDialogHook();

}  // namespace kx
