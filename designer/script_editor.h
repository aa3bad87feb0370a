#pragma once
// The script editor: the property panel in which a designer edits the script files of a form entity. A
// file tree over a script file system (script/virtual_fs.h) with its file operations, the list of the
// open files, and one script text panel per open file in a page control.
//
// The owner gives it the file system (not owned), the class the scripts work on and the script context
// (not owned), runs LoadValues and opens the main file. Nothing is written before ApplyChanges (the
// host's OK and Apply), which writes every open file; the file operations act at once.
//
// Paths: a tree item's path is its caption joined with its ancestors' by exactly one backslash
// ("local:" and "main.kxl" give "local:\main.kxl").
//
// Our choices where the behaviour is open: "Создать файл" and "Создать папку" refuse a selected file
// (kScriptCreateNeedsFolderText) and a name with a folder part, "." or ".." (kScriptBadNameText); an item
// is added after a creation or a paste only when the folder does not list it yet; "Вставить" with a root
// that is not mounted raises the file system's error for it; deleting a folder also closes the open
// files inside it (their entries go with it). UI thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/prop_panel.h"
#include "platform/codepage.h"
#include "scenario/designer_faces.h"

namespace kx {

class TContext;
class TKxAction;
class TKxCustomTreeItem;
class TKxImagePanel;
class TKxPageControl;
class TKxPopupMenu;
class TKxSpacer;
class TKxTabControl;
class TKxTree;
class TKxTreeItem;
class TScriptTextPanel;
class TVFSCustom;

inline constexpr std::string_view kScriptEditorCaption = "Редактор скрипта"_cp;
inline constexpr std::string_view kScriptEditorImage = "execution";
inline constexpr std::string_view kNoFileSelectedText = "Файл не выбран"_cp;
inline constexpr std::string_view kScanFolderJobId = "C9FA9D209FCE453EAB262CB191DEFA53";
inline constexpr std::string_view kScanFolderJobCaption = "Сканирование каталога"_cp;
inline constexpr std::string_view kCopyFileJobId = "40D9FA377ACF4AEAA64008B08D4339BC";
inline constexpr std::string_view kCopyFileJobCaption = "Копирование файла"_cp;
inline constexpr std::string_view kSaveFailedText = "Не удалось сохранить \"%s\""_cp;
inline constexpr std::string_view kNewFileNameCaption = "Укажите имя нового файла"_cp;
inline constexpr std::string_view kNewFolderNameCaption = "Укажите имя новой папки"_cp;
inline constexpr std::string_view kScriptDeleteQuestionText = "Удалить файл \"%s\" ?"_cp;
inline constexpr std::string_view kScriptDeleteCaption = "Удаление"_cp;
inline constexpr std::string_view kCopiedNoticeText = "Скопировано в буфер обмена"_cp;
inline constexpr std::string_view kBadClipboardNameText = "В буфере обмена некорректное имя файла"_cp;
inline constexpr std::string_view kClipboardFileMissingText = "Файл не найден \"%s\""_cp;
inline constexpr std::string_view kCannotCopyFolderText = "Каталоги копировать не умею. Проси аффтара."_cp;
inline constexpr std::string_view kPasteNeedsFolderText = "Для вставки щелкните по папке."_cp;
inline constexpr std::string_view kScriptCreateNeedsFolderText = "Новый файл или папку можно создать только в папке: щелкните по папке."_cp;
inline constexpr std::string_view kScriptBadNameText = "Недопустимое имя \"%s\": укажите одно имя, без папок"_cp;
// The clipboard path must start with a root name, a colon and a backslash.
inline constexpr std::string_view kClipboardPathPattern = "(?i)^\\w+:\\\\";

// Joins a folder path and a name with exactly one backslash; either alone when the other is empty.
std::string JoinScriptPath(std::string_view folder, std::string_view name);
// True for a plain entry name: not empty, not "." or "..", without "\", "/" or ":".
bool IsPlainScriptName(std::string_view name);

class TScriptEditor : public TKxPropPanelCustom {
  KX_CLASS(TScriptEditor, TKxPropPanelCustom)

 public:
  enum TActionIndex { eaOpen, eaCreateFolder, eaCreateFile, eaDelete, eaCopy, eaPaste, eaCount };

  explicit TScriptEditor(platform::TComponent* owner);
  ~TScriptEditor() override;

  // After the base: the top level of the file tree from the roots, and the selected open file's page.
  void LoadValues() override;
  // After the base: every open file written in list order; a failure is reported (ShowSaveError) and the
  // others are still written.
  void ApplyChanges() override;
  // Selects the open file of exactly this path, or opens it when the file system has it (nothing when it
  // has not); then the open-files tab is shown and the text panel takes the focus when it can.
  void OpenFile(std::string_view path);

  // Not owned; set by the owner before LoadValues.
  TVFSCustom* FileSystem = nullptr;
  TContext* ScriptContext = nullptr;
  // The class the scripts work on (0: none); each new text panel starts from it.
  int32_t ClassIDT = 0;

  // ---- the file operations on the file tree's selection
  void OpenSelected();
  void CreateEntry(bool folder);
  void DeleteSelected();
  void CopySelected();
  void PasteIntoSelected();
  void UpdateActions();

  // ---- what the editor shows
  TKxAction* Action(TActionIndex index) const { return actions_[index]; }
  TKxPopupMenu* PopupMenu() const { return popup_; }
  TKxTabControl* Tabs() const { return tabs_; }
  TKxTree* OpenList() const { return openList_; }
  TKxTree* FileTree() const { return fileTree_; }
  TKxPageControl* Pages() const { return pages_; }
  TKxImagePanel* NoFileLabel() const { return noFile_; }
  TKxSpacer* Splitter() const { return splitter_; }
  // The text panel of the open file with exactly this path; none.
  TScriptTextPanel* PanelOf(std::string_view path) const;
  std::vector<std::string> OpenPaths() const;
  // The full path of a file-tree item.
  std::string ItemPath(const TKxCustomTreeItem* item) const;
  // The file-tree item of the path (expanding and filling folders on the way); none.
  TKxTreeItem* FindTreeItem(std::string_view path);

  // Seams: how the editor asks and reports (tests replace them). AskName answers false for Cancel.
  std::function<bool(std::string_view caption, std::string& name)> AskName;
  std::function<bool(std::string_view question)> AskDelete;
  std::function<void(std::string_view text)> ShowSaveError;

 private:
  struct TOpenFile {
    std::string Path;
    TKxTreeItem* Item;
    TScriptTextPanel* Panel;
  };
  void FillFolder(TKxCustomTreeItem* item);
  bool IsFolderItem(const TKxCustomTreeItem* item) const;
  void CloseOpenFile(std::string_view path);
  void ShowSelectedPage();
  // Expands and fills the folder item and answers its child of the name, added when not listed yet.
  TKxTreeItem* ChildAfterChange(TKxCustomTreeItem* folder, std::string_view name, bool isFolder);
  TKxTreeItem* NewTreeItem(TKxCustomTreeItem* parent, std::string_view name, bool isFolder, bool hasEntries);

  TKxAction* actions_[eaCount] = {};
  TKxPopupMenu* popup_ = nullptr;
  TKxTabControl* tabs_ = nullptr;
  TKxTree* openList_ = nullptr;
  TKxTree* fileTree_ = nullptr;
  TKxSpacer* splitter_ = nullptr;
  TKxPageControl* pages_ = nullptr;
  TKxImagePanel* noFile_ = nullptr;
  std::vector<TOpenFile> open_;
  bool filling_ = false;
};

// The designer's answer to IScriptEditorFace: the editor over a file system, context and class (a
// TOMType or a TType; any other object or none gives no start class).
std::unique_ptr<IScriptEditorFace> CreateDesignerScriptEditor(platform::TComponent* owner, TObject* context,
                                                              TObject* scriptClass);
// The class id of a TOMType or TType; 0 for anything else.
int32_t ScriptClassIDT(const TObject* scriptClass);

}  // namespace kx
