#pragma once
// The image field: TDImage shows an image attribute (an external value holding one image cell, whole)
// in an image panel and lets the user load it from a picture file, take it from a camera or from a
// watched folder, view it enlarged, save it to a file or clear it. A new picture is cut to the
// proportion MaxWidth : MaxHeight and scaled down to that size before it is stored (FitPicture,
// values/picture_files.h); with exactly one limit 0 there is no proportion and only that limit bounds it.
//
// Folder capture (UseCapture, run mode): the folder named by common\ImageCaptureFolder and its
// subfolders are listed every 500 ms; the first new "*.jpg", "*.bmp" or "*.png" stops the capture and
// is loaded once its writer is done with it. The field polls the file every 100 ms from a timer (the
// window stays responsive) for at most 10 s on the clock interface; a file still locked then is logged
// and skipped, and so is one that vanishes.
//
// The unit also holds the camera dialog TImageCamCaptureDialog (one video capture control for the whole
// program, devices/video_capture_control.h), the view form TImageViewForm and the property page
// TDImagePropPanel. Saved keys: the editable field's, with the published UseCapture, MaxWidth and
// MaxHeight. User-interface thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/dialogs.h"
#include "controls/image_panel.h"
#include "controls/stored_form.h"
#include "dataparts/editable_data_field.h"
#include "devices/video_capture_control.h"
#include "values/picture_files.h"

namespace kx {

class TKxAction;
class TKxCheckBox;
class TKxPopupMenu;
class TKxSpinEdit;

inline constexpr std::string_view kImageFieldChannel = "DP_Image";
inline constexpr std::string_view kImageLoadError = "Ошибка при загрузке изображения"_cp;
inline constexpr std::string_view kImageKindCaption = "Изображение"_cp;
inline constexpr std::string_view kImageLoadCaption = "Загрузить из файла"_cp;
inline constexpr std::string_view kImageViewCaption = "Просмотр"_cp;
inline constexpr std::string_view kImageFolderCaption = "Захват из папки"_cp;
inline constexpr std::string_view kImageCameraCaption = "Захват с камеры"_cp;
inline constexpr std::string_view kImageClearCaption = "Очистить"_cp;
inline constexpr std::string_view kImageSaveCaption = "Сохранить как ..."_cp;
inline constexpr std::string_view kImageFolderImage = "folder::::types\\clock";
inline constexpr std::string_view kImageClearQuestionCaption = "Очистка изображения"_cp;
inline constexpr std::string_view kImageClearQuestion = "Вы уверены ?"_cp;
inline constexpr std::string_view kImageOpenTitle = "Загрузка изображения из файла"_cp;
inline constexpr std::string_view kImageOpenFilter =
    "Изображения (jpg, png, bmp, ico)|*.jpg;*.png;*.bmp;*.ico|Все файлы (*.*)|*.*"_cp;
inline constexpr std::string_view kImageSaveTitle = "Сохранение изображения"_cp;
inline constexpr std::string_view kImageSaveFilter = "BMP|*.bmp|PNG|*.png|JPG|*.jpg";
inline constexpr std::string_view kImageSavedNotice = "Файл сохранен"_cp;
inline constexpr std::string_view kNoCameraText =
    "Камера не подключена!\r Установите драйвера и подключите камеру."_cp;
inline constexpr std::string_view kGrabRefusedText = "Не удалось захватить изображение"_cp;
inline constexpr std::string_view kGrabTimeoutText = "Не удалось захватить изображение (2)"_cp;
inline constexpr std::string_view kCamDialogCaption = "Захват с камеры"_cp;
inline constexpr std::string_view kCamSettingsCaption = "Настройка изображения"_cp;
inline constexpr std::string_view kImageViewFormCaption = "Просмотр изображения"_cp;
inline constexpr std::string_view kImageSaveToFileCaption = "Сохранить в файл"_cp;
inline constexpr std::string_view kImagePropCaption = "Изображение"_cp;
inline constexpr std::string_view kImagePropUseCapture = "Использовать захват изображения из папки"_cp;
inline constexpr std::string_view kImagePropSizeGroup = "Максимальный размер изображения и пропорция"_cp;
inline constexpr std::string_view kImagePropWidth = "Ширина"_cp;
inline constexpr std::string_view kImagePropHeight = "Высота"_cp;

// Folder capture timings (milliseconds).
inline constexpr uint32_t kCaptureListInterval = 500;
inline constexpr uint32_t kCapturedFilePollInterval = 100;
inline constexpr uint64_t kCapturedFileWaitLimit = 10000;
inline constexpr uint64_t kCameraFrameWaitLimit = 3000;

// The image panel of the field and the view form: a sunken frame of width 1; a left click, a double
// click and the right button's popup menu go to the handlers its owner sets.
class TImageCtrl : public TKxImagePanel {
  KX_CLASS(TImageCtrl, TKxImagePanel)

 public:
  explicit TImageCtrl(platform::TComponent* owner);
  TKxPopupMenu* AttachedPopup = nullptr;
  std::function<void()> OnLeftClick;
  std::function<void()> OnDoubleClick;
  // The shown image; none.
  TKxImage* ShownImage() const { return Image().Image(); }

 protected:
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  void DblClick(const TKxClickRecord& click) override;
};

// The type is the model's image type (by its GUID) or descends from it.
bool IsImageValueType(const TType* type);
// Decodes an image value's bytes (one whole image cell); raises for anything else, a damaged cell
// included, so the caller can log it.
std::unique_ptr<TKxImage> ImageFromValueBytes(const void* data, int32_t size);
// Saves the image through the save dialog ("Сохранение изображения", PNG by default, asking before
// replacing) in the format of the chosen extension (JPEG at quality 100); then the notice "Файл сохранен"
// with the file's name. Nothing when cancelled.
void SaveImageAs(TKxImage& image, platform::TControl* anchor);
// Shows the image in a modal view form; nothing for none.
void ShowImageViewForm(const TKxImage* image, platform::TControl* anchor);

class TDImage : public TEditableDataFieldCustom {
  KX_CLASS(TDImage, TEditableDataFieldCustom)

 public:
  static void DefineProperties(TPropertyBuilder<TDImage>& p);
  explicit TDImage(platform::TComponent* owner);
  ~TDImage() override;

  // ---- field operations ----
  void CreateControl() override;
  void DestroyControl() override;
  void ConnectDataPart() override;
  void ValueChanged() override;
  void UpdateHint() override;
  void UpdateView() override;
  void GetPropPanelClasses(std::vector<const TClassInfo*>& list) const override;
  bool AcceptsValue(const TValueDescriptor& descriptor) const override;
  bool CanPlaceOn(const TCustomScenarioEntity* entity) const override;
  void KindCaption(std::string& text) const override { text = kImageKindCaption; }
  void KindImage(std::string& text) const override { text = "image"; }
  int32_t PlacingOrder() const override { return 0; }

  // ---- properties ----
  bool GetUseCapture() const { return useCapture_; }
  void SetUseCapture(bool value);
  int32_t GetMaxWidth() const { return maxWidth_; }
  void SetMaxWidth(int32_t value) { maxWidth_ = value; }
  int32_t GetMaxHeight() const { return maxHeight_; }
  void SetMaxHeight(int32_t value) { maxHeight_ = value; }

  // ---- state ----
  TImageCtrl* Panel() const { return panel_; }
  TKxPopupMenu* PopupMenu() const { return menu_; }
  TKxAction* LoadAction() const { return loadAction_; }
  TKxAction* ViewAction() const { return viewAction_; }
  TKxAction* FolderAction() const { return folderAction_; }
  TKxAction* CameraAction() const { return cameraAction_; }
  TKxAction* ClearAction() const { return clearAction_; }
  TKxAction* SaveAction() const { return saveAction_; }
  bool Capturing() const { return captureTimer_ != 0; }
  bool WaitingForFile() const { return pollTimer_ != 0; }
  const std::vector<std::string>& KnownFiles() const { return knownFiles_; }
  TKxImagePanel* CaptureLabel() const { return captureLabel_; }

  // ---- operations ----
  void UpdateActions();
  // Capturing is offered only while a capture device is present; the hint says why it is not.
  void UpdateCameraAction();
  // Run mode: the panel clears its image and leaves the focus chain; design: the image "image", focusable.
  void UpdateLook();
  void LoadFromFileAction();
  // Reads, cuts and scales the picture file, then StoreImage; a file that cannot be read raises.
  void LoadFromFile(const std::string& fileName);
  // The picture becomes an image cell whose bytes, whole, are the part's new value.
  void StoreImage(const TPicture& picture);
  void CaptureFromCamera();
  void Clear();
  void SaveAs();
  void View();
  void ToggleFolderCapture();
  // Raises the system's file error when the folder cannot be made.
  void StartFolderCapture();
  void StopFolderCapture();
  // One listing step of the capture (the 500 ms timer's; tests call it).
  void CaptureTick();
  // One poll of the captured file (the 100 ms timer's; tests call it).
  void PollCapturedFile();
  // The capture folder (common\ImageCaptureFolder against the working folder); empty when not set.
  static std::string CaptureFolder();

 private:
  // Every "*.jpg", "*.bmp", "*.png" of the folder and its subfolders, whole paths, sorted.
  static std::vector<std::string> ListCaptureFiles(const std::string& folder);
  void WaitForCapturedFile(const std::string& fileName);
  void EndWait();
  bool InRunMode() const;

  bool useCapture_ = false;
  int32_t maxWidth_ = 0;
  int32_t maxHeight_ = 0;
  TImageCtrl* panel_ = nullptr;
  TKxPopupMenu* menu_ = nullptr;
  TKxAction* loadAction_ = nullptr;
  TKxAction* viewAction_ = nullptr;
  TKxAction* folderAction_ = nullptr;
  TKxAction* cameraAction_ = nullptr;
  TKxAction* clearAction_ = nullptr;
  TKxAction* saveAction_ = nullptr;
  std::vector<std::string> knownFiles_;
  uint32_t captureTimer_ = 0;
  TKxImagePanel* captureLabel_ = nullptr;
  uint32_t pollTimer_ = 0;
  std::string waitedFile_;
  uint64_t waitStart_ = 0;
};

// The video format the camera dialog chooses: among the formats of the highest bit depth, scanned in
// list order, one whose width and height both exceed the current choice's (from 0 x 0) becomes the
// choice; the first format of the list when none qualifies; -1 for no formats.
int ChooseCaptureFormat(const std::vector<TVideoFormatRecord>& formats);

// The program's one video capture control (made on first use); FreeImageVideoCapture frees it (program end).
TVideoCapture& ImageVideoCapture();
void FreeImageVideoCapture();

class TImageCamCaptureDialog : public TKxPropDialog {
  KX_CLASS(TImageCamCaptureDialog, TKxPropDialog)

 public:
  // Raises kNoCameraText (the capture control freed) when no capture device is present.
  TImageCamCaptureDialog(platform::TComponent* owner, int32_t maxWidth, int32_t maxHeight);
  ~TImageCamCaptureDialog() override;

  void FirstShow() override;
  // Grabs a frame and waits for it (at most 3000 ms, messages processed meanwhile).
  void Apply() override;
  // A frame arrived: cut and scaled to the limits, it becomes the dialog's bitmap.
  void FrameArrived(const TCapturedBitmap& frame);

  const TPicture& Bitmap() const { return bitmap_; }
  bool HasBitmap() const { return !bitmap_.Empty(); }
  TKxPanel* PreviewPanel() const { return preview_; }
  TKxAction* SettingsAction() const { return settingsAction_; }

 private:
  int32_t maxWidth_, maxHeight_;
  TKxPanel* preview_ = nullptr;
  TKxAction* settingsAction_ = nullptr;
  TPicture bitmap_;
};

class TImageViewForm : public TKxStoredForm {
  KX_CLASS(TImageViewForm, TKxStoredForm)

 public:
  explicit TImageViewForm(platform::TComponent* owner);
  // Shows a copy of the image.
  void SetImage(const TKxImage& image);
  TImageCtrl* Panel() const { return panel_; }
  TKxPopupMenu* PopupMenu() const { return menu_; }
  TKxAction* SaveAction() const { return saveAction_; }

 private:
  TImageCtrl* panel_ = nullptr;
  TKxPopupMenu* menu_ = nullptr;
  TKxAction* saveAction_ = nullptr;
};

class TDImagePropPanel : public TSEPropPanel {
  KX_CLASS(TDImagePropPanel, TSEPropPanel)

 public:
  explicit TDImagePropPanel(platform::TComponent* owner);
  void LoadValues() override;
  void ApplyChanges() override;
  TKxCheckBox* UseCaptureBox() const { return useCapture_; }
  TKxSpinEdit* WidthEdit() const { return width_; }
  TKxSpinEdit* HeightEdit() const { return height_; }

 private:
  TDImage* Field() const;
  TKxCheckBox* useCapture_ = nullptr;
  TKxSpinEdit* width_ = nullptr;
  TKxSpinEdit* height_ = nullptr;
};

// TDImage into the entity class registry and DataFieldClasses (once).
void RegisterImageField();

}  // namespace kx
