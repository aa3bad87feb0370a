/*
 * Turns one decoded picture into an animated image cell, and paints the picture with its division
 * lines while the user sets it up. A picture enters through LoadPictureFile, which resizes the
 * preview's content and drops the cached preview image. The frame count and direction live in
 * frameCount_ and horizontal_; RefreshControls writes them back into the controls, and its
 * refreshing_ flag keeps the handlers from answering those writes. The frames are cut only in
 * Apply; until then the preview draws the uncut picture with lines over it.
 */
#include "designdialogs/image_import_dialog.h"

#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/data_edit.h"
#include "controls/file_open_dialog.h"
#include "controls/form_builder.h"
#include "controls/group_box.h"
#include "controls/image_draw.h"
#include "controls/kx_edit.h"
#include "controls/kx_spacer.h"
#include "foundation/conversion.h"
#include "foundation/file_services.h"
#include "values/picture_files.h"

namespace kx {

// =============================================================================================
// TKxImportPreview

TKxImportPreview::TKxImportPreview(platform::TComponent* owner, TKxImageImportDialog* dialog)
    : TKxScrollBox(owner), dialog_(dialog) {
  ClientPanel().SetColor(platform::clWhite);
  Inner().SetColor(platform::clWhite);
  Inner().OwnerPaint = true;
}

// Splits the free space evenly: a picture 200 wide in a content 500 wide starts at x = 150.
// Loading a picture raises the content's minimum size to the picture's, which is meant to keep
// these offsets from going negative.
TRect TKxImportPreview::PictureRect() {
  const auto& picture = dialog_->Picture();
  if (!picture || picture->Empty()) return {};
  const TRect box = Inner().GetClientRect();
  const int32_t x = (box.Width() - picture->Width) / 2, y = (box.Height() - picture->Height) / 2;
  return {x, y, x + picture->Width, y + picture->Height};
}

void TKxImportPreview::PaintBoxBackground(platform::TCanvas& canvas) {
  canvas.Brush().SetColor(platform::clWhite);
  canvas.FillRect(Inner().GetClientRect());
  TKxImage* image = dialog_->PreviewImage();
  const TRect r = PictureRect();
  if (!image || r.IsEmpty()) return;
  DrawImage(*image, canvas, r.TopLeft());
  canvas.Brush().SetStyle(platform::bsClear);
  canvas.Pen().SetColor(platform::clBlack);
  canvas.Pen().SetWidth(1);
  // One pixel outside the picture, so the border covers none of its pixels.
  canvas.Rectangle(r.Inflate(1, 1));
  canvas.Pen().SetColor(platform::clRed);
  // At least 1, because the count starts at 3 and FrameCountChanged turns anything lower into 1;
  // the divisions below rely on it.
  const int32_t n = dialog_->FrameCount();
  for (int32_t i = 0; i <= n; ++i) {
    if (dialog_->Horizontal()) {
      // The step is rounded down before it is multiplied: a width of 100 in 3 frames gives lines
      // at 0, 33, 66 and 99, so the drawn frames are equally wide and the remainder stays at the
      // right.
      const int32_t x = r.Left + i * (r.Width() / n);
      canvas.MoveTo(x, r.Top);
      canvas.LineTo(x, r.Bottom);
    } else {
      const int32_t y = r.Top + i * (r.Height() / n);
      canvas.MoveTo(r.Left, y);
      canvas.LineTo(r.Right, y);
    }
  }
}

// =============================================================================================
// TKxImageImportDialog

TKxImageImportDialog::TKxImageImportDialog(platform::TComponent* owner) : TKxCustomDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kImportDialogCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr("image:::::idea");
  Header()->MaximizeButton()->SetVisible(true);
  SetBounds(Left(), Top(), 640, 420);

  TKxLayout* client = ClientLayout();
  SetCurrentLayout(client);
  TKxLayout* row = NewSubLayout(lmRow, 10, 0);
  row->SetHeightSizing(kSizingShare);
  preview_ = static_cast<TKxImportPreview*>(
      AddControlWith([this](platform::TWinControl* container) { return new TKxImportPreview(container, this); }));
  preview_->SetLayoutWidth(400);
  preview_->SetWidthSizing(kSizingFixed);
  AddSpacer(kSpacerSplitter);
  TKxLayout* column = NewSubLayout(lmColumn, 0, 6);
  column->SetWidth(200);
  column->SetWidthSizing(kSizingFixed);

  // gbKeepPushed leaves the new box's layout current, so the controls that follow land in it until
  // the matching PopLayout.
  AddGroupBox("Изображение"_cp, gbColumn | gbKeepPushed);
  nameEdit_ = AddDataEdit("res>folder", "", 0, [this](TObject*) { ChoosePicture(); });
  PopLayout();
  AddGroupBox("Характеристики"_cp, gbColumn | gbKeepPushed);
  transparency_ = AddCheckBox("прозрачность"_cp, [this](TObject*) { PictureChanged(); });
  PopLayout();
  AddGroupBox("Деление"_cp, gbColumn | gbKeepPushed);
  // A radio button reports both its checking and its clearing: only the checked one speaks.
  horizontalButton_ = AddRadioButton("горизонтально"_cp, [this](TObject*) {
    if (horizontalButton_->Checked()) DivisionClicked(true);
  });
  verticalButton_ = AddRadioButton("вертикально"_cp, [this](TObject*) {
    if (verticalButton_->Checked()) DivisionClicked(false);
  });
  frameCountEdit_ = AddEdit("Кол. кадров"_cp, ckLeft);
  frameCountEdit_->OnChange = [this](TObject*) { FrameCountChanged(); };
  PopLayout();
  AddGroupBox("Анимация"_cp, gbColumn | gbKeepPushed);
  modeCombo_ = AddComboBox("Тип"_cp, ckLeft, nullptr);
  // The number given with each item is what GetSelectedData later hands to Apply as the
  // animation's mode, so it must not change with the caption or the order.
  modeCombo_->AddItem("Нет"_cp, "", 0);
  modeCombo_->AddItem("Прямая"_cp, "", 1);
  modeCombo_->AddItem("Реверсивная"_cp, "", 2);
  modeCombo_->SetItemIndex(0);
  speedEdit_ = AddEdit("FPS", ckLeft);
  // A valid number from the start, since Apply converts this text and a failed conversion ends the
  // OK.
  speedEdit_->SetTextSilently("5");
  PopLayout();

  SetButtons(dbOk | dbCancel);
  // Comes last because it writes to the radio buttons and the count edit, which must exist by now.
  RefreshControls();
}

TKxImageImportDialog::~TKxImageImportDialog() {
  // The handler captures this, so it is detached before the base destructors tear down the
  // controls; a late change must not reach a dialog whose members are gone.
  if (frameCountEdit_) frameCountEdit_->OnChange = nullptr;
}

void TKxImageImportDialog::ChoosePicture() {
  TFileDialogOptions options;
  options.Title = std::string("Импорт изображения"_cp);
  options.Filter = std::string(kImportPictureFilter);
  options.FileMustExist = true;
  std::string path;
  if (!ExecuteFileDialog(options, path)) return;
  LoadPictureFile(path);
}

void TKxImageImportDialog::LoadPictureFile(const std::string& diskPath) {
  nameEdit_->SetTextSilently(ExtractFileNameNoExt(diskPath));
  // Decoded first: a file that fails leaves the picture as it was.
  const int kind = TKxImageImport::GetImageKind(diskPath);
  // The filter also offers all files, so any kind can arrive here. A ".kxi" file is refused too,
  // although its kind is recognised.
  if (kind == kPictureNone || kind == kPictureKxi) RaiseKxError(kPictureFormatUnsupported);
  const std::string bytes = TKxImageImport::ReadPictureFile(diskPath);
  TPicture picture = TKxImageImport::DecodePicture(kind, bytes);
  picture_ = std::move(picture);
  // The content may not become smaller than the picture; a picture larger than the box is
  // therefore scrolled instead of clipped.
  preview_->Inner().Constraints().SetMinWidth(picture_->Width);
  preview_->Inner().Constraints().SetMinHeight(picture_->Height);
  preview_->LayoutInner();
  preview_->RequestScrollBarUpdate();
  transparency_->SetChecked(picture_->BitsPerPixel == 32);
  // Needed even though the check box has PictureChanged as its handler: if the box already had
  // this value, nothing else would drop the cached image of the old picture.
  PictureChanged();
}

// Built on demand and kept until the alpha choice differs or PictureChanged drops it. The dialog
// owns the result, so a caller must not keep the pointer beyond that.
TKxImage* TKxImageImportDialog::PreviewImage() {
  if (!picture_ || picture_->Empty()) return nullptr;
  const bool alpha = transparency_->Checked();
  if (!previewImage_ || previewAlpha_ != alpha) {
    // The whole picture is taken as a single frame, which is why a new frame count or direction
    // needs only a repaint and no new preview image.
    std::unique_ptr<TKxBitmap> frames = TKxImageImport::BitmapToFrames(*picture_, 1, true);
    frames->Flags = alpha ? kImageAlpha : 0;
    TCellPtr cell(frames->ToCell());
    previewImage_ = ImageOfCell(cell.get());
    previewAlpha_ = alpha;
  }
  return previewImage_.get();
}

void TKxImageImportDialog::PictureChanged() {
  previewImage_.reset();
  preview_->InvalidateContent();
  preview_->Inner().Invalidate();
}

// Text that is not a positive number counts as 1: with 3 frames set, typing "0" makes the count 1
// and RefreshControls rewrites the edit to "1". When the resulting count is the current one, the
// text stays as typed.
void TKxImageImportDialog::FrameCountChanged() {
  if (refreshing_) return;
  int32_t count = 0;
  if (!TryStrToInt(frameCountEdit_->Text().Text(), count) || count <= 0) count = 1;
  if (count == frameCount_) return;
  frameCount_ = count;
  preview_->Inner().Invalidate();
  RefreshControls();
}

void TKxImageImportDialog::DivisionClicked(bool horizontal) {
  if (refreshing_ || horizontal == horizontal_) return;
  horizontal_ = horizontal;
  RefreshControls();
  preview_->Inner().Invalidate();
}

// Setting the radio buttons runs their handlers, which end in DivisionClicked; the flag makes that
// call return at once instead of coming back here.
void TKxImageImportDialog::RefreshControls() {
  refreshing_ = true;
  horizontalButton_->SetChecked(horizontal_);
  verticalButton_->SetChecked(!horizontal_);
  frameCountEdit_->SetTextSilently(std::to_string(frameCount_));
  refreshing_ = false;
}

void TKxImageImportDialog::FirstShow() {
  TKxCustomDialog::FirstShow();
  RefreshControls();
  // The picture may have been loaded before the dialog was shown, so its size is applied again;
  // without one the minimum is zero.
  const TSize size = picture_ ? TSize{picture_->Width, picture_->Height} : TSize{};
  preview_->Inner().Constraints().SetMinWidth(size.cx);
  preview_->Inner().Constraints().SetMinHeight(size.cy);
  preview_->LayoutInner();
}

void TKxImageImportDialog::Apply() {
  TKxCustomDialog::Apply();
  if (!picture_) RaiseKxError(kNoPictureChosen);
  // Everything is read before anything is kept: a bad "FPS" leaves the result as it was.
  const int32_t speed = StrToInt(speedEdit_->Text().Text());
  std::unique_ptr<TKxBitmap> frames = TKxImageImport::BitmapToFrames(*picture_, frameCount_, horizontal_);
  // Added to the flags BitmapToFrames has set, where the preview replaces them.
  if (transparency_->Checked()) frames->Flags |= kImageAlpha;
  frames->Speed = speed;
  frames->Mode = static_cast<uint8_t>(modeCombo_->GetSelectedData());
  frames->Changed();
  resultName_ = nameEdit_->Text().Text();
  // Frees the cell of an earlier OK, so a pointer taken from ResultCell before this is no longer
  // valid.
  result_.reset(frames->ToCell());
}

}  // namespace kx
