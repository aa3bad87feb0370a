#pragma once
// TKxImageImportDialog, the advanced import: the designer chooses one picture file and cuts it into the
// frames of an animation (a frame count, side by side or one above the other), says whether its alpha
// is used, and gives the animation's mode and speed. The preview shows the picture at its own size with
// red lines where the frames divide it. OK makes the result: an image cell of the frames
// (TKxImageImport::BitmapToFrames) and the name from the edit, which the caller writes into a store.
//
// The picture is read by its file's kind (values/picture_files.h); a file that does not decode leaves the
// picture that was there and reaches the user as its decoder's error. Applying before a picture was
// chosen is refused with kNoPictureChosen.
//
// Ownership: the dialog owns its picture and its result cell; the caller copies the cell before it frees
// the dialog. User-interface thread only.
#include <memory>
#include <optional>
#include <string>

#include "controls/dialogs.h"
#include "controls/scroll_box.h"
#include "foundation/cells.h"
#include "values/kx_image.h"
#include "values/picture_codecs.h"

namespace kx {

class TKxCheckBox;
class TKxComboBox;
class TKxData;
class TKxEdit;
class TKxRadioButton;

inline constexpr std::string_view kImportDialogCaption = "Расширенный импорт изображения"_cp;
inline constexpr std::string_view kImportPictureFilter =
    "Все изображения (*.ico;*.bmp; *.jpg; *.png)|*.ICO;*.BMP;*.JPG;*.JPEG;*.PNG|Все файлы (*.*)|*.*"_cp;
inline constexpr std::string_view kNoPictureChosen = "Изображение не выбрано"_cp;

class TKxImageImportDialog;

// The preview box: the picture centred in the scroll box's content, its frame and the division lines.
class TKxImportPreview : public TKxScrollBox {
  KX_CLASS(TKxImportPreview, TKxScrollBox)

 public:
  TKxImportPreview(platform::TComponent* owner, TKxImageImportDialog* dialog);
  void PaintBoxBackground(platform::TCanvas& canvas) override;
  // The picture's rectangle in the content's coordinates (empty without a picture).
  TRect PictureRect();

 private:
  TKxImageImportDialog* dialog_;
};

class TKxImageImportDialog : public TKxCustomDialog {
  KX_CLASS(TKxImageImportDialog, TKxCustomDialog)

 public:
  explicit TKxImageImportDialog(platform::TComponent* owner);
  ~TKxImageImportDialog() override;

  // Asks for the picture file (the program's file dialog) and loads it.
  void ChoosePicture();
  // Loads the picture of a file: the edit shows the file's name without folder and extension; the
  // picture replaces the old one only when it decodes; "прозрачность" follows whether it is 32-bit.
  void LoadPictureFile(const std::string& diskPath);

  const std::optional<TPicture>& Picture() const { return picture_; }
  int32_t FrameCount() const { return frameCount_; }
  bool Horizontal() const { return horizontal_; }
  // The result after a successful OK (owned by the dialog) and its name.
  const TCell* ResultCell() const { return result_.get(); }
  const std::string& ResultName() const { return resultName_; }

  TKxData* NameEdit() const { return nameEdit_; }
  TKxCheckBox* TransparencyBox() const { return transparency_; }
  TKxRadioButton* HorizontalButton() const { return horizontalButton_; }
  TKxRadioButton* VerticalButton() const { return verticalButton_; }
  TKxEdit* FrameCountEdit() const { return frameCountEdit_; }
  TKxComboBox* ModeCombo() const { return modeCombo_; }
  TKxEdit* SpeedEdit() const { return speedEdit_; }
  TKxImportPreview* PreviewBox() const { return preview_; }
  // The picture as the preview draws it (its alpha used only with "прозрачность"); none without one.
  TKxImage* PreviewImage();

  void FirstShow() override;
  void Apply() override;

 private:
  void FrameCountChanged();
  void DivisionClicked(bool horizontal);
  void RefreshControls();
  void PictureChanged();

  std::optional<TPicture> picture_;
  int32_t frameCount_ = 3;
  bool horizontal_ = true;
  TCellPtr result_;
  std::string resultName_;
  std::unique_ptr<TKxImage> previewImage_;
  bool previewAlpha_ = false;

  TKxImportPreview* preview_ = nullptr;
  TKxData* nameEdit_ = nullptr;
  TKxCheckBox* transparency_ = nullptr;
  TKxRadioButton* horizontalButton_ = nullptr;
  TKxRadioButton* verticalButton_ = nullptr;
  TKxEdit* frameCountEdit_ = nullptr;
  TKxComboBox* modeCombo_ = nullptr;
  TKxEdit* speedEdit_ = nullptr;
  bool refreshing_ = false;
};

}  // namespace kx
