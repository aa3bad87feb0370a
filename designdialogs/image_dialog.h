#pragma once
// The designer's window onto the image stores of the image manager (values/kx_image.h):
//
//   TKxImageDialog      a tree of stores and their folders, a grid of thumbnails of the images in the
//                       selected folder, a preview of the selected image that plays its animation, and the
//                       commands that import picture files, make and delete folders, delete and copy images,
//                       export a folder's images as ".kxi" files and open the cache statistics. Shown
//                       modally (Execute) it is a picker: OK ends it with the selected thumbnail, whose
//                       image GetSelectedImage answers. Shown without waiting it is a browser: OK is hidden
//                       and Cancel reads "Закрыть".
//   TKxImageList        the thumbnail grid: 40 x 40 cells in as many columns as the width takes (at least
//                       one), arrows to move, a press to select.
//   TKxImageStateDialog the statistics window of the source and modification caches, refreshed every second.
//
// The dialog keeps its geometry, splitters and the selected store, folder and thumbnail in the
// configuration section "TKxImageDialog_" followed by its store indices joined by "_", so each set of
// stores keeps its own. Store errors end the command that met them and reach the user as its message;
// simple import skips files that fail. Deleting a store's root folder (the empty path) is refused: it
// would clear the whole store.
//
// Ownership: the list owns its items, an item its image and info; the dialog owns its preview image.
// GetSelectedImage answers the list's image (valid while the dialog lives). User-interface thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/dialogs.h"
#include "controls/group_box.h"
#include "controls/scroll_panel.h"
#include "values/kx_image.h"

namespace kx {

class TKxEdit;
class TKxPopupMenu;
class TKxMenuItem;
class TKxTree;
class TKxCustomTreeItem;
class TKxToolBar;

inline constexpr std::string_view kImageDialogCaption = "Изображения"_cp;
inline constexpr std::string_view kImageDialogClose = "Закрыть"_cp;
inline constexpr std::string_view kSimpleImportCaption = "Простой импорт"_cp;
inline constexpr std::string_view kAdvancedImportCaption = "Импорт"_cp;
inline constexpr std::string_view kExportCaption = "Экспорт"_cp;
inline constexpr std::string_view kCreateFolderCaption = "Создать папку"_cp;
inline constexpr std::string_view kDeleteFolderCaption = "Удалить папку"_cp;
inline constexpr std::string_view kDeleteImageCaption = "Удалить изображение"_cp;
inline constexpr std::string_view kStatisticsCaption = "Показать статистику"_cp;
inline constexpr std::string_view kStatisticsHint = "Статистика"_cp;
inline constexpr std::string_view kFolderMenuHeader = "Папка"_cp;
inline constexpr std::string_view kImageMenuHeader = "Изображение"_cp;
inline constexpr std::string_view kCopyMenuCaption = "Скопировать"_cp;
inline constexpr std::string_view kCopyHereCaption = "Копировать сюда"_cp;
inline constexpr std::string_view kImportPictureTitle = "Импорт изображения"_cp;
inline constexpr std::string_view kSimpleImportFilter =
    "Все изображения (*.ico; *.bmp; *.jpg; *.png; *.kxi)|*.ICO;*.BMP;*.JPG;*.JPEG;*.PNG;*.KxI|Все файлы (*.*)|*.*"_cp;
inline constexpr std::string_view kWaitCaption = "Подождите..."_cp;
inline constexpr std::string_view kImportSkippedFiles = "Не импортированы файлы:"_cp;
inline constexpr std::string_view kExportFolderTitle = "Укажите папку для выгрузки икон"_cp;
inline constexpr std::string_view kFolderNameCaption = "Введите название папки"_cp;
inline constexpr std::string_view kStatusFormat = "%s>%s, %dx%d";
inline constexpr std::string_view kStoreRootNotDeleted = "Корневую папку хранилища удалить нельзя"_cp;
inline constexpr std::string_view kCompositeNoAddress = "Составное изображение не хранится по адресу"_cp;
inline constexpr std::string_view kImageStateCaption = "Статистика изображений"_cp;
inline constexpr std::string_view kSourceCacheCaption = "КЭШ источников"_cp;
inline constexpr std::string_view kModifyCacheCaption = "КЭШ модификаций"_cp;
inline constexpr std::string_view kOpenNowCaption = "Открыто в данный момент"_cp;
inline constexpr std::string_view kCacheObjectsCaption = "Объекты"_cp;
inline constexpr std::string_view kCacheOpenCaption = "Открыто"_cp;
inline constexpr std::string_view kCacheMemoryCaption = "Память (байт)"_cp;

inline constexpr int32_t kImageCellSide = 40;

// The name of a thumbnail's image within its folder and its store.
class TIconInfo : public TObject {
 public:
  TIconInfo(std::string name, int32_t storeIndex) : Name(std::move(name)), StoreIndex(storeIndex) {}
  std::string Name;
  int32_t StoreIndex = 0;
};

class TKxImageList;

class TKxImageListItem {
 public:
  TKxImageListItem(TKxImageList* list, std::unique_ptr<TKxImage> image, std::unique_ptr<TIconInfo> info)
      : List(list), Image(std::move(image)), Info(std::move(info)) {}
  TKxImageList* List;
  std::unique_ptr<TKxImage> Image;
  std::unique_ptr<TIconInfo> Info;
};

class TKxImageList : public TKxCustomScrollPanel {
  KX_CLASS(TKxImageList, TKxCustomScrollPanel)

 public:
  explicit TKxImageList(platform::TComponent* owner);
  ~TKxImageList() override;

  TKxImageListItem& Add(std::unique_ptr<TKxImage> image, std::unique_ptr<TIconInfo> info);
  // Clears the selection, then frees every item.
  void Clear();
  // Clears the selection, frees the item, then selects min(old index, count - 1).
  void RemoveItem(int32_t index);
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  TKxImageListItem& Item(int32_t index) { return *items_.at(index); }
  int32_t Selected() const { return selected_; }
  TKxImageListItem* SelectedItem() { return selected_ >= 0 ? items_[selected_].get() : nullptr; }
  // Nothing when equal; otherwise repaints the old and new cells, scrolls the new one into view and fires
  // OnSelectionChange. An index outside the items selects nothing.
  void SetSelected(int32_t index);

  // Client width divided by the cell width, at least 1.
  int32_t Columns();
  // The side of a cell: kImageCellSide at the plain scale, grown with the screen's.
  int32_t CellSide() const { return cellSide_; }
  // The cell of an item in client-panel coordinates (scroll position applied).
  TRect CellRect(int32_t index);
  // The item under a client-panel point; -1 for none.
  int32_t ItemAt(TPoint clientPanelPoint);
  int32_t ScrollPosition() { return VertScrollBar().Position(); }

  // While locked scroll-bar updates and repaints are skipped; the last unlock does both.
  void BeginUpdate() { ++lock_; }
  void EndUpdate();

  std::function<void(TObject* sender)> OnSelectionChange;
  // A double click or a typed character: what the host takes as "choose".
  std::function<void()> OnChoose;
  // The Delete key.
  std::function<void()> OnDeleteKey;

  void PaintContent(platform::TCanvas& canvas) override;
  void UpdateScrollBars() override;
  void Scrolled(TKxCustomScrollBar* bar, int32_t& position) override;
  void ClientResized() override;
  void FocusChanged() override;
  void DblClick(const TKxClickRecord& click) override;
  void WndProc(TMessage& m) override;

 protected:
  void ChangeScale(int num, int den) override;
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void KeyPress(char& key) override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;

 private:
  void InvalidateCell(int32_t index);
  void ScrollIntoView(int32_t index);

  std::vector<std::unique_ptr<TKxImageListItem>> items_;
  int32_t selected_ = -1;
  int32_t lock_ = 0;
  int32_t lastColumns_ = 0;
  int32_t cellSide_ = kImageCellSide;
};

// The preview: a white panel with a sunken frame, the image scaled to fit (small images enlarged) and
// the current frame number at its top left.
class TKxImagePreview : public TKxCustomPanel {
  KX_CLASS(TKxImagePreview, TKxCustomPanel)

 public:
  explicit TKxImagePreview(platform::TComponent* owner);
  TKxImage* Image = nullptr;  // not owned
  int32_t FrameIndex = 0;
  // The rectangle the image is drawn into for the image's size (empty when nothing is drawn).
  TRect ImageRect(TSize imageSize);
  void PaintBackground() override;
};

// Answers the files to import (disk paths) for the simple import; false when cancelled. Tests set it;
// by default the program's file dialog is shown, taking several files at once.
using TPictureFilesHook = std::function<bool(std::vector<std::string>& diskPaths)>;
TPictureFilesHook& PictureFilesHook();
// Answers the folder (a disk path) to export into; false when cancelled. Tests set it; by default a
// folder is chosen in the program's file dialog.
using TExportFolderHook = std::function<bool(std::string& diskFolder)>;
TExportFolderHook& ExportFolderHook();

class TKxImageDialog : public TKxCustomDialog {
  KX_CLASS(TKxImageDialog, TKxCustomDialog)

 public:
  enum TImageAction { iaSimpleImport, iaImport, iaExport, iaCreateFolder, iaDeleteFolder, iaDeleteImage,
                      iaStatistics, iaCount };

  explicit TKxImageDialog(platform::TComponent* owner);
  ~TKxImageDialog() override;

  // Adds a store to those shown (calls keep their order); without any every registered store is shown.
  void AddStore(int32_t storeIndex);
  // The image of the selected thumbnail, owned by the list; none when nothing is selected.
  TKxImage* GetSelectedImage();

  // The store of the selected node's root (0 without a selection) and the selected node's path.
  int32_t CurrentStore();
  std::string CurrentPath();
  // A node's store index and path (folder texts below the store node joined by "\").
  int32_t NodeStore(TKxCustomTreeItem* node);
  std::string NodePath(TKxCustomTreeItem* node);
  // The node of a store and path; none.
  TKxCustomTreeItem* FindNode(int32_t store, std::string_view path);

  void RebuildTree();
  void FillList();

  // The commands; the error of a store passes on (the action shows it).
  void SimpleImport();
  void AdvancedImport();
  void Export();
  void CreateFolder();
  void DeleteFolder();
  void DeleteImage();
  void ShowStatistics();
  // Copies the selected thumbnail's image into the store and folder of the node.
  void CopyImageTo(TKxCustomTreeItem* node);
  // Moves the preview one animation step.
  void AnimationTick();
  // Rebuilds the "Скопировать" submenu (disabled without a selected thumbnail).
  void ImageMenuPopup();

  TKxTree* Tree() const { return tree_; }
  TKxImageList* List() const { return list_; }
  TKxImagePreview* Preview() const { return preview_; }
  TKxEdit* Status() const { return status_; }
  TKxAction* ImageAction(TImageAction which) const { return actions_[which]; }
  TKxPopupMenu* FolderMenu() const { return folderMenu_; }
  TKxPopupMenu* ImageMenu() const { return imageMenu_; }
  TKxMenuItem* CopyMenu() const { return copyMenu_; }
  TKxImage* PreviewImage() const { return previewImage_.get(); }
  int32_t FrameIndex() const { return frameIndex_; }
  int32_t FrameStep() const { return frameStep_; }
  // The running animation's interval in ms; 0 when stopped.
  uint32_t AnimationInterval() const { return timerInterval_; }

  void FirstShow() override;
  void SaveState(TConfigStore& store) override;
  void LoadState(TConfigStore& store) override;
  void ShowingChanged() override;

 private:
  void AddFolders(TKxCustomTreeItem* node, int32_t store, const std::string& path);
  void SelectionChanged();
  void UpdateActions();
  void StartAnimation(uint32_t intervalMs);
  void StopAnimation();
  // The store address of a thumbnail's image (its first part); raises for a composite thumbnail.
  TKxImageAddress AddressOf(TKxImageListItem& item);
  void AddCopyTargets(TKxMenuItem* menu, TKxCustomTreeItem* node);
  void Choose();

  std::optional<std::vector<int32_t>> stores_;
  TKxTree* tree_ = nullptr;
  TKxImageList* list_ = nullptr;
  TKxImagePreview* preview_ = nullptr;
  TKxEdit* status_ = nullptr;
  TKxToolBar* toolBar_ = nullptr;
  TKxAction* actions_[iaCount] = {};
  TKxPopupMenu* folderMenu_ = nullptr;
  TKxPopupMenu* imageMenu_ = nullptr;
  TKxMenuItem* copyMenu_ = nullptr;
  std::unique_ptr<TKxImage> previewImage_;
  int32_t frameIndex_ = 0;
  int32_t frameStep_ = 1;
  uint32_t timer_ = 0;
  uint32_t timerInterval_ = 0;
};

// One cache's figures in a group box.
class TCacheInfoPanel : public TKxGroupBox {
  KX_CLASS(TCacheInfoPanel, TKxGroupBox)

 public:
  // The cache is read through the three figures it answers.
  struct TFigures {
    std::function<int64_t()> Objects, Open, Memory;
  };
  TCacheInfoPanel(platform::TComponent* owner, std::string_view caption, TFigures figures);
  void Refresh();
  TKxEdit* ObjectsField() const { return objects_; }
  TKxEdit* OpenField() const { return open_; }
  TKxEdit* MemoryField() const { return memory_; }

 private:
  TFigures figures_;
  TKxEdit* objects_ = nullptr;
  TKxEdit* open_ = nullptr;
  TKxEdit* memory_ = nullptr;
};

class TKxImageStateDialog : public TKxForm {
  KX_CLASS(TKxImageStateDialog, TKxForm)

 public:
  explicit TKxImageStateDialog(platform::TComponent* owner);
  ~TKxImageStateDialog() override;
  void Refresh();
  TCacheInfoPanel* SourcePanel() const { return source_; }
  TCacheInfoPanel* ModifyPanel() const { return modify_; }
  TKxEdit* OpenNowField() const { return openNow_; }

 private:
  TCacheInfoPanel* source_ = nullptr;
  TCacheInfoPanel* modify_ = nullptr;
  TKxEdit* openNow_ = nullptr;
  uint32_t timer_ = 0;
};

}  // namespace kx
