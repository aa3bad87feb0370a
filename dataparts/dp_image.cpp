/*
 * Implements the form field whose value is one picture, with the dialogs that fill, view and save
 * it. A picture comes from a chosen file, a camera grab or a new file in a watched folder, and
 * each path ends in StoreImage, which packs it as an image cell into the data part's value.
 * ValueChanged goes the other way, decoding the value into the panel. The camera code shares one
 * capture object, created on demand and detached when the dialog goes. Folder capture has two
 * timer stages: watching for a new name, then waiting until that file can be locked.
 */
#include "dataparts/dp_image.h"

#include <algorithm>
#include <cmath>

#include "controls/button.h"
#include "controls/check_box.h"
#include "controls/file_open_dialog.h"
#include "controls/form_builder.h"
#include "controls/kx_action.h"
#include "controls/kx_menu.h"
#include "controls/notices.h"
#include "controls/spin_edit.h"
#include "foundation/config.h"
#include "foundation/directory.h"
#include "foundation/file_services.h"
#include "foundation/format.h"
#include "foundation/streams.h"
#include "foundation/sys_log.h"
#include "objmodel/types.h"
#include "objmodel/value_views.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/collation.h"
#include "platform/file_io.h"
#include "platform/file_lock.h"
#include "platform/ui/application.h"
#include "scenario/entity_session.h"
#include "scenario/form_plugin.h"
#include "scenario/image_type_plugin.h"
#include "scenario/sc_registries.h"
#include "values/kx_image.h"
#include "values/path_atoms.h"

namespace kx {

namespace {

void ImageFieldLog(std::string_view text) { TSysLog::WriteTo(kImageFieldChannel, text); }

// Design-aware, design-select, full repaint on resize.
constexpr uint32_t kImageFieldControlOptions = 0xA8;
// Image drawing style of the panels: scaled to fit, keeping the proportion, centred.
constexpr TKxImageStyle kImagePanelStyle = 9;
constexpr int32_t kImagePanelBorder = 5;
// A value kind the field shows: a plain single value (the options without their two lowest bits).
constexpr uint32_t kImagePlainValueMask = ~uint32_t{3};

// Searches the type itself, then its ancestors depth first; the ancestor list counts from 1. A
// null entry is simply no match.
bool ImageTypeOrDescendant(const TType* type, int depth) {
  if (!type || depth > 64) return false;  // a damaged model's loop of ancestors ends here
  if (type->GUID == kImageTypeGUID) return true;
  for (int32_t i = 1; i <= type->Ancestors.GetCount(); ++i)
    if (ImageTypeOrDescendant(type->Ancestors.GetItem(i), depth + 1)) return true;
  return false;
}

bool IsCaptureFileName(std::string_view name) {
  const int kind = TKxImageImport::GetImageKind(name);
  const std::string ext = platform::LowerCase1251(ExtractFileExt(name));
  return (kind == kPictureJpeg && ext == ".jpg") || kind == kPicturePng || kind == kPictureBmp;
}

void ListCaptureFilesInto(const std::string& folder, std::vector<std::string>& out, int depth) {
  if (depth > 32) return;  // a loop of links ends here
  TDirectory directory(folder);
  for (const TDirRec& entry : directory.Entries()) {
    const std::string path = JoinPath(folder, entry.Name);
    // Entries of kind 1 are walked as folders, so a picture in a subfolder counts too. Full paths
    // are collected, which keeps equal names in different folders apart.
    if (entry.Kind == 1)
      ListCaptureFilesInto(path, out, depth + 1);
    else if (IsCaptureFileName(entry.Name))
      out.push_back(path);
  }
}

// The file can be opened for reading and writing and nobody holds a lock on it: its writer is done.
bool CapturedFileReady(const std::string& fileName) {
  platform::FileHandle file;
  // A file that cannot be opened for writing counts as not ready, just like a locked one, so the
  // caller goes on polling it until its time limit.
  if (!file.Open(platform::ToOsPath(fileName), platform::FileOpen::ReadWrite)) return false;
  return platform::TryLockFile(file.Fd(), true);
}

TPicture PictureOfFrame(const TCapturedBitmap& frame) {
  TPicture picture;
  picture.Allocate(frame.Width, frame.Height, 24);
  // The frame must hold three bytes a pixel with no row padding, as the loop below walks it in one
  // run: 320 by 240 needs exactly 230400 bytes. Any other size is refused before a byte is read.
  if (frame.Pixels.size() != static_cast<size_t>(frame.Width) * frame.Height * 3)
    throw EPictureError(std::string(kGrabRefusedText));
  // Three source bytes become four, with the first and third swapped; the fourth keeps what
  // Allocate left there. For the second pixel i is 3 and o is 4, so source bytes 5, 4, 3 land in
  // 4, 5, 6.
  for (size_t i = 0, o = 0; i < frame.Pixels.size(); i += 3, o += 4) {
    picture.Pixels[o] = frame.Pixels[i + 2];
    picture.Pixels[o + 1] = frame.Pixels[i + 1];
    picture.Pixels[o + 2] = frame.Pixels[i];
  }
  return picture;
}

// Hands out the holder rather than the object, so cleanup code can see that no capture exists
// without creating one, and can reset it.
std::unique_ptr<TVideoCapture>& VideoCaptureSlot() {
  static std::unique_ptr<TVideoCapture> capture;
  return capture;
}

// The open dialog's settings, shared by every image field of the program (its folder is remembered).
TFileDialogOptions& SharedImageOpenOptions() {
  static TFileDialogOptions options = [] {
    TFileDialogOptions o;
    o.Title = std::string(kImageOpenTitle);
    o.Filter = std::string(kImageOpenFilter);
    o.FileMustExist = true;
    return o;
  }();
  return options;
}

}  // namespace

// ---- TImageCtrl ----

TImageCtrl::TImageCtrl(platform::TComponent* owner) : TKxImagePanel(owner) {
  SetFrame(fsSunken);
  SetFrameWidth(1);
  Image().SetStyle(kImagePanelStyle);
  Image().SetBorder(kImagePanelBorder);
}

void TImageCtrl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  TKxImagePanel::MouseUp(button, shift, x, y);
  // Both reactions come on release, after the base class has handled it. The popup wants screen
  // coordinates, hence the conversion from the panel's own.
  if (button == platform::mbRight && AttachedPopup) {
    const TPoint at = ClientToScreen(TPoint{x, y});
    AttachedPopup->Popup(at.X, at.Y);
  } else if (button == platform::mbLeft && OnLeftClick) {
    OnLeftClick();
  }
}

void TImageCtrl::DblClick(const TKxClickRecord& click) {
  TKxImagePanel::DblClick(click);
  if (OnDoubleClick) OnDoubleClick();
}

// ---- helpers ----

bool IsImageValueType(const TType* type) { return ImageTypeOrDescendant(type, 0); }

// Reverse of the packing in StoreImage. The cell must be an image and fill the buffer exactly, so
// cut-off data or trailing bytes raise EKxImage instead of giving a partial picture.
std::unique_ptr<TKxImage> ImageFromValueBytes(const void* data, int32_t size) {
  if (!data || size <= 0) throw EKxImage(std::string(kNotAnImage));
  TReadOnlyMemoryStream in(data, size);
  TCellPtr cell(ReadCellFromStream(in));
  if (GetCellType(cell.get()) != CELL_IMAGE || GetCellSize(cell.get()) != static_cast<uint32_t>(size))
    throw EKxImage(std::string(kNotAnImage));
  TKxBitmap check(cell.get());  // a damaged description or picture raises here, not when drawn
  return ImageOfCell(cell.get());
}

void SaveImageAs(TKxImage& image, platform::TControl* /*anchor*/) {
  TFileDialogOptions options;
  options.Title = std::string(kImageSaveTitle);
  options.Filter = std::string(kImageSaveFilter);
  options.FilterIndex = 1;  // PNG, as the default extension
  options.DefaultExt = "*.png";
  options.Save = true;
  options.OverwritePrompt = true;
  std::string fileName;
  if (!ExecuteFileDialog(options, fileName)) return;
  TKxImageImport::SaveImageFile(image, fileName, 100);
  ShowPopupNotice(fileName, kImageSavedNotice, "filesave");
}

void ShowImageViewForm(const TKxImage* image, platform::TControl* anchor) {
  if (!image) return;
  auto* form = new TImageViewForm(nullptr);
  // Frees the form on every way out, including an exception from SetImage or ShowModal.
  struct TFreeForm {
    TImageViewForm* form;
    ~TFreeForm() { form->Free(); }
  } freeForm{form};
  form->SetParent(platform::Application ? platform::Application->MainForm() : nullptr);
  form->SetImage(*image);
  if (anchor) {
    form->SetPlacementAnchor(anchor);
    form->SetPlacement(kplAnchor);
  } else {
    form->SetPlacement(kplParentCenter);
  }
  form->ShowModal();
}

// ---- TDImage ----

void TDImage::DefineProperties(TPropertyBuilder<TDImage>& p) {
  p.Boolean("UseCapture", &TDImage::GetUseCapture, &TDImage::SetUseCapture, false);
  p.Integer("MaxWidth", &TDImage::GetMaxWidth, &TDImage::SetMaxWidth);
  p.Integer("MaxHeight", &TDImage::GetMaxHeight, &TDImage::SetMaxHeight);
}

// The actions are made here and not in CreateControl, because UpdateActions uses them without a
// check and can run while there is no panel.
TDImage::TDImage(platform::TComponent* owner) : TEditableDataFieldCustom(owner) {
  loadAction_ = TKxAction::CreateWithShortCut(this, kImageLoadCaption, "fileopen", 0, [this](TObject*) { LoadFromFileAction(); });
  viewAction_ = TKxAction::CreateWithShortCut(this, kImageViewCaption, "view", 0, [this](TObject*) { View(); });
  folderAction_ =
      TKxAction::CreateWithShortCut(this, kImageFolderCaption, kImageFolderImage, 0, [this](TObject*) { ToggleFolderCapture(); });
  folderAction_->SetVisible(false);
  cameraAction_ =
      TKxAction::CreateWithShortCut(this, kImageCameraCaption, "camera_unmount", 0, [this](TObject*) { CaptureFromCamera(); });
  clearAction_ = TKxAction::CreateWithShortCut(this, kImageClearCaption, "eraser", 0, [this](TObject*) { Clear(); });
  saveAction_ = TKxAction::CreateWithShortCut(this, kImageSaveCaption, "filesave", 0, [this](TObject*) { SaveAs(); });
}

// Both timers call back into this object, so they must be gone before it is.
TDImage::~TDImage() {
  StopFolderCapture();
  EndWait();
}

void TDImage::SetUseCapture(bool value) {
  useCapture_ = value;
  // Ends the watching stage; a file already found and being waited for is left to EndWait.
  if (!value) StopFolderCapture();
}

bool TDImage::InRunMode() const { return GetSession() && GetSession()->IsRunMode(); }

void TDImage::CreateControl() {
  TEditableDataFieldCustom::CreateControl();
  panel_ = new TImageCtrl(this);
  panel_->SetVisible(false);
  panel_->SetOptions(panel_->Options() | kImageFieldControlOptions);
  // The default size is for a field that is not being loaded; a loading one keeps the bounds it
  // has.
  if (!IsLoading()) panel_->SetBounds(0, 0, 100, 100);
  if (platform::TWinControl* parent = GetParentClientPanel()) panel_->SetParent(parent);
  menu_ = new TKxPopupMenu(panel_);
  for (TKxAction* action : {cameraAction_, loadAction_}) TKxMenuItem::CreateForAction(menu_, action);
  TKxMenuItem::CreateSeparator(menu_);
  for (TKxAction* action : {viewAction_, clearAction_, saveAction_}) TKxMenuItem::CreateForAction(menu_, action);
  menu_->OnPopup = [this](TObject*) { UpdateCameraAction(); };  // a camera plugged in since
  panel_->OnLeftClick = [this] {
    // A left click starts or stops the folder watch in run mode and does nothing in design.
    if (InRunMode()) ToggleFolderCapture();
  };
  panel_->OnDoubleClick = [this] { View(); };
  SetControl(panel_);
  UpdateView();
}

void TDImage::DestroyControl() {
  StopFolderCapture();
  EndWait();
  TEditableDataFieldCustom::DestroyControl();
  if (panel_) {
    TImageCtrl* panel = panel_;
    // The pointers are cleared before Free, so code that runs during destruction and tests panel_
    // finds none. The menu and the capture label were created with the panel as owner and must not
    // be used after it.
    panel_ = nullptr;
    menu_ = nullptr;
    captureLabel_ = nullptr;
    panel->Free();
  }
}

void TDImage::ConnectDataPart() {
  TEditableDataFieldCustom::ConnectDataPart();
  UpdateActions();
}

// Decodes the part's value and shows it. A value that is not external data, or is empty, clears
// the panel; bytes that fail to decode do the same after a log entry, so one damaged value does
// not stop the form.
void TDImage::ValueChanged() {
  TCustomDataPart* part = GetDataPart();
  if (!part) return;
  std::unique_ptr<TKxImage> image;
  const auto* external = dynamic_cast<const TAtomExternal*>(TAtomVal::GetValue(part->GetValue()));
  if (external && external->GetSize() > 0) {
    try {
      image = ImageFromValueBytes(external->GetData(), external->GetSize());
    } catch (const std::exception& e) {
      ImageFieldLog(Format("%s: %s", {std::string(kImageLoadError), std::string(e.what())}));
      image.reset();
    }
  }
  if (panel_) {
    if (image)
      panel_->Image().SetImage(std::move(image));
    else
      panel_->Image().Clear();
  }
  // Comes after the panel is filled, because the save action's visibility depends on the picture
  // now shown.
  UpdateActions();
}

void TDImage::UpdateActions() {
  TCustomDataPart* part = GetDataPart();
  const bool modify = part && part->CanModify();
  // These three change the value, so they are hidden when there is no part or it refuses changes.
  // Viewing and saving stay apart from that right.
  for (TKxAction* action : {loadAction_, cameraAction_, clearAction_}) action->SetVisible(modify);
  UpdateCameraAction();
  folderAction_->SetVisible(modify && useCapture_);
  viewAction_->SetVisible(true);
  saveAction_->SetVisible(panel_ && panel_->ShownImage() != nullptr);
}

void TDImage::UpdateCameraAction() {
  bool present = false;
  try {
    // A driver that fails while listing its devices is logged and counted as having none, so the
    // action is disabled and its hint says why.
    present = !platform::VideoCaptureDriver().Devices().empty();
  } catch (const std::exception& e) {
    ImageFieldLog(e.what());
  }
  cameraAction_->SetEnabled(present);
  cameraAction_->SetHint(present ? kImageCameraCaption : kNoCameraText);
}

void TDImage::UpdateLook() {
  if (!panel_) return;
  // Design mode shows a stock picture in place of a value and lets the panel take focus; run mode
  // removes both.
  if (InRunMode()) {
    panel_->Image().Clear();  // the next ValueChanged shows the value
    panel_->SetOptions(panel_->Options() & ~kpoFocusable);
  } else {
    panel_->Image().SetImageAddr("image");
    panel_->SetOptions(panel_->Options() | kpoFocusable);
  }
}

void TDImage::UpdateView() {
  TEditableDataFieldCustom::UpdateView();
  UpdateLook();
}

void TDImage::UpdateHint() {
  TEditableDataFieldCustom::UpdateHint();
  if (!panel_) return;
  const bool run = InRunMode();
  // The menu is attached in run mode alone, so a right click in design does not offer to change a
  // value.
  panel_->AttachedPopup = run ? menu_ : nullptr;
  if (!run) StopFolderCapture();
  UpdateActions();
}

void TDImage::GetPropPanelClasses(std::vector<const TClassInfo*>& list) const {
  TEditableDataFieldCustom::GetPropPanelClasses(list);
  list.push_back(&TDImagePropPanel::StaticClass());
}

bool TDImage::AcceptsValue(const TValueDescriptor& descriptor) const {
  // The mask drops the two lowest bits: options 0 to 3 give 0 and pass, while 4 stays 4 and is
  // refused. The type must then be the image type or descend from it.
  return (descriptor.Options & kImagePlainValueMask) == 0 && IsImageValueType(descriptor.Type);
}

bool TDImage::CanPlaceOn(const TCustomScenarioEntity* entity) const {
  if (!entity || GetEntityKind(entity) != 2) return false;
  const int32_t container = entity->IsContainer();
  return container == 1 || container == 2;
}

void TDImage::LoadFromFileAction() {
  std::string fileName;
  if (ExecuteFileDialog(SharedImageOpenOptions(), fileName)) LoadFromFile(fileName);
}

// Shrinking to the field's limits happens before storing, so the value holds the fitted picture
// and not the original file. Errors pass to the caller: PollCapturedFile logs them,
// LoadFromFileAction lets them through.
void TDImage::LoadFromFile(const std::string& fileName) {
  StoreImage(FitPicture(TKxImageImport::LoadPicture(fileName), maxWidth_, maxHeight_));
}

// Common end of the file, camera and folder paths. Without a data part the picture is dropped.
void TDImage::StoreImage(const TPicture& picture) {
  TCustomDataPart* part = GetDataPart();
  if (!part) return;
  TCellPtr cell(TKxImageImport::BitmapToFrames(picture, 1, true)->ToCell());
  auto atom = std::make_unique<TAtomExternal>();
  atom->SetData(cell.get(), static_cast<int32_t>(GetCellSize(cell.get())));  // the whole cell, header too
  // The new value takes ownership of the atom and keeps the part's own type, so a field typed with
  // a descendant of the image type does not fall back to the base type.
  part->SetValue(std::make_unique<TAtomVal>(std::move(atom), const_cast<TType*>(part->ValueType())));
}

void TDImage::CaptureFromCamera() {
  auto* dialog = new TImageCamCaptureDialog(nullptr, maxWidth_, maxHeight_);
  struct TFreeDialog {
    TImageCamCaptureDialog* dialog;
    ~TFreeDialog() { dialog->Free(); }
  } freeDialog{dialog};
  dialog->SetParent(platform::Application ? platform::Application->MainForm() : nullptr);
  if (panel_) {
    dialog->SetPlacementAnchor(panel_);
    dialog->SetPlacement(kplAnchor);
  }
  // OK alone is not enough: the dialog must also hold a frame, otherwise the current value stays.
  if (dialog->ShowModal() == mrOk && dialog->HasBitmap()) StoreImage(dialog->Bitmap());
}

void TDImage::Clear() {
  TCustomDataPart* part = GetDataPart();
  if (!part) return;
  if (AskFormQuestion(kImageClearQuestionCaption, kImageClearQuestion, dbYes | dbNo) != mrYes) return;
  // Clearing stores an external atom with no data set rather than removing the value, so the part
  // keeps a value of its type.
  part->SetValue(std::make_unique<TAtomVal>(std::make_unique<TAtomExternal>(), const_cast<TType*>(part->ValueType())));
}

void TDImage::SaveAs() {
  if (panel_ && panel_->ShownImage()) SaveImageAs(*panel_->ShownImage(), panel_);
}

// With no picture shown a null goes in, and ShowImageViewForm returns without opening a window.
void TDImage::View() { ShowImageViewForm(panel_ ? panel_->ShownImage() : nullptr, panel_); }

std::string TDImage::CaptureFolder() {
  const std::string folder = GetConfigValue("common", "ImageCaptureFolder").GetString("");
  // An empty setting is returned as it is, since StartFolderCapture reads it as folder capture
  // being switched off; expanding it first would lose that sign.
  return folder.empty() ? folder : ExpandFromStartDir(folder);
}

std::vector<std::string> TDImage::ListCaptureFiles(const std::string& folder) {
  std::vector<std::string> files;
  ListCaptureFilesInto(folder, files, 0);
  // CaptureTick runs a binary search over this list, which needs it sorted. The order also decides
  // which of several new files is taken.
  std::sort(files.begin(), files.end());
  return files;
}

void TDImage::ToggleFolderCapture() {
  if (Capturing())
    StopFolderCapture();
  else
    StartFolderCapture();
}

void TDImage::StartFolderCapture() {
  // Refuses to start a second watch, or a new one while a found file is still being waited for, so
  // there is at most one of each timer.
  if (!useCapture_ || !InRunMode() || Capturing() || WaitingForFile()) return;
  const std::string folder = CaptureFolder();
  if (folder.empty()) return;
  if (!DirectoryExists(folder) && !ForceDirectories(folder))
    throw EInOutError(Format("Не удалось создать папку \"%s\""_cp, {folder}));
  // Everything in the folder now counts as old. The snapshot comes before the timer, so the first
  // tick has something to compare with.
  knownFiles_ = ListCaptureFiles(folder);
  captureTimer_ = platform::Application ? platform::Application->AddTimer(kCaptureListInterval, [this] { CaptureTick(); }) : 0;
  if (!captureTimer_) captureTimer_ = UINT32_MAX;  // no application: the test drives the ticks
  if (panel_) {
    // The label is made once and later just shown or hidden. It sits on the panel and takes clicks
    // itself, so it needs its own handler to stop the watch.
    if (!captureLabel_) {
      captureLabel_ = new TKxImagePanel(panel_);
      captureLabel_->SetParent(panel_);
      captureLabel_->Image().SetImageAddr(kImageFolderImage);
      captureLabel_->SetBounds(2, 2, 20, 20);
      captureLabel_->OnClick = [this](TObject*) { ToggleFolderCapture(); };
    }
    captureLabel_->SetVisible(true);
  }
}

void TDImage::StopFolderCapture() {
  // UINT32_MAX marks a watch with no real timer behind it, so there is nothing to remove. Calling
  // this with no watch running does no harm.
  if (captureTimer_ && captureTimer_ != UINT32_MAX && platform::Application) platform::Application->RemoveTimer(captureTimer_);
  captureTimer_ = 0;
  if (captureLabel_) captureLabel_->SetVisible(false);
}

// Takes the first path missing from the snapshot, one file per start. With a.png and c.png known
// and a, b, c, d now present, b.png is taken; d.png will be in the next start's snapshot and count
// as old. A file rewritten under a known name is not noticed.
void TDImage::CaptureTick() {
  if (!Capturing()) return;
  const std::string folder = CaptureFolder();
  for (const std::string& file : ListCaptureFiles(folder)) {
    if (std::binary_search(knownFiles_.begin(), knownFiles_.end(), file)) continue;
    // The watch ends before the wait begins, so no further tick can replace the waited file.
    StopFolderCapture();
    WaitForCapturedFile(file);
    return;
  }
}

void TDImage::WaitForCapturedFile(const std::string& fileName) {
  waitedFile_ = fileName;
  // The start time and the timer are set before the first poll, because that poll may already end
  // the wait; a timer added after it would go on ticking with no file to wait for.
  waitStart_ = platform::Clock().TickMs();
  pollTimer_ = platform::Application ? platform::Application->AddTimer(kCapturedFilePollInterval, [this] { PollCapturedFile(); }) : 0;
  if (!pollTimer_) pollTimer_ = UINT32_MAX;
  PollCapturedFile();  // a file already complete is taken at once
}

void TDImage::EndWait() {
  if (pollTimer_ && pollTimer_ != UINT32_MAX && platform::Application) platform::Application->RemoveTimer(pollTimer_);
  pollTimer_ = 0;
  waitedFile_.clear();
}

// One step of the wait, with four outcomes: a vanished file ends it, a busy one leaves it running
// until the limit, a ready one is loaded, and a poll outside a wait does nothing.
void TDImage::PollCapturedFile() {
  if (!WaitingForFile()) return;
  // A copy is needed, as EndWait clears waitedFile_ before the name is used to load.
  const std::string file = waitedFile_;
  if (!FileExists(file)) {
    ImageFieldLog(Format("Захваченный файл пропал: %s"_cp, {file}));
    EndWait();
    return;
  }
  if (!CapturedFileReady(file)) {
    if (platform::Clock().TickMs() - waitStart_ >= kCapturedFileWaitLimit) {
      ImageFieldLog(Format("Захваченный файл занят дольше 10 с, пропущен: %s"_cp, {file}));
      EndWait();
    }
    return;
  }
  // The wait ends before loading, so a file that fails to load is logged once and not tried again
  // on the next tick.
  EndWait();
  try {
    LoadFromFile(file);
  } catch (const std::exception& e) {
    ImageFieldLog(Format("%s: %s", {std::string(kImageLoadError), std::string(e.what())}));
  }
}

// ---- camera ----

int ChooseCaptureFormat(const std::vector<TVideoFormatRecord>& formats) {
  if (formats.empty()) return -1;
  int bits = 0;
  // The highest colour depth is found first and outranks size. From 1920x1080 at 16 bits, 640x480
  // at 24 and 1280x720 at 24, bits becomes 24 and index 2 is chosen.
  for (const auto& f : formats) bits = std::max(bits, f.BitsPerPixel);
  int chosen = -1, w = 0, h = 0;
  for (size_t i = 0; i < formats.size(); ++i) {
    const auto& f = formats[i];
    // A format must be larger in both directions to replace the chosen one: after 800x600, a
    // 1280x480 is passed over. Equal sizes keep the earlier entry.
    if (f.BitsPerPixel == bits && f.Width > w && f.Height > h) {
      chosen = static_cast<int>(i);
      w = f.Width;
      h = f.Height;
    }
  }
  // When no format at the best depth has a positive width and height, the first in the list is
  // used; -1 is kept for an empty list.
  return chosen < 0 ? 0 : chosen;
}

TVideoCapture& ImageVideoCapture() {
  auto& slot = VideoCaptureSlot();
  // Options are set once, when the object is made; later callers get the same object until
  // FreeImageVideoCapture drops it.
  if (!slot) {
    slot = std::make_unique<TVideoCapture>(nullptr);
    slot->WantPreview = true;
    slot->UseTempFile = false;
    slot->WantCapture = false;
    slot->WantAudio = false;
    slot->WantBitmaps = true;
  }
  return *slot;
}

void FreeImageVideoCapture() { VideoCaptureSlot().reset(); }

TImageCamCaptureDialog::TImageCamCaptureDialog(platform::TComponent* owner, int32_t maxWidth, int32_t maxHeight)
    : TKxPropDialog(owner), maxWidth_(maxWidth), maxHeight_(maxHeight) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kCamDialogCaption);
  GetIcon()->SetImageAddr("camera_unmount");
  settingsAction_ = TKxAction::CreateWithShortCut(this, kCamSettingsCaption, "configure", 0,
                                                  [](TObject*) { ImageVideoCapture().ShowDialog(3); });
  auto* button = new TKxButton(this);
  button->SetParent(ClientPanel());
  button->SetAction(settingsAction_);
  button->SetBounds(4, 4, 180, 24);
  preview_ = new TKxPanel(this);
  preview_->SetParent(ClientPanel());
  preview_->SetFrame(fsSunken);
  preview_->SetFrameWidth(1);
  preview_->SetBounds(4, 32, 320, 240);
  SetButtons(dbOk | dbCancel);

  TVideoCapture& capture = ImageVideoCapture();
  // A capture that fails to start is dropped before throwing, so the next attempt builds a fresh
  // one instead of reusing it.
  if (!capture.Init()) {
    FreeImageVideoCapture();
    throw EKxException(std::string(kNoCameraText));
  }
  // The shared capture is lent to this dialog: its parent and its handler now point into the
  // dialog, and the destructor has to undo both.
  capture.SetParent(preview_);
  capture.SetBounds(0, 0, preview_->Width(), preview_->Height());
  capture.OnBitmapGrabbed = [this](TObject*, const TCapturedBitmap& frame) { FrameArrived(frame); };
}

TImageCamCaptureDialog::~TImageCamCaptureDialog() {
  // Looks at the slot directly, because ImageVideoCapture would create a new capture just to shut
  // it down.
  auto& slot = VideoCaptureSlot();
  if (slot) {
    try {
      slot->StopPreview();
      slot->TearDownGraph();
    } catch (const std::exception& e) {
      ImageFieldLog(e.what());  // the dialog goes whatever the device says
    }
    // Outside the try, so the link to the dying dialog is cut even when stopping the device
    // raised. The capture itself stays for the next dialog.
    slot->OnBitmapGrabbed = nullptr;
    slot->SetParent(nullptr);
  }
}

void TImageCamCaptureDialog::FirstShow() {
  TKxPropDialog::FirstShow();
  TVideoCapture& capture = ImageVideoCapture();
  if (capture.GetVideoDeviceNames(false).empty()) return;
  // The first device is selected before formats are asked for, as the count and the list depend on
  // the device.
  capture.SelectDevices(0, -1, true);
  std::vector<TVideoFormatRecord> formats(static_cast<size_t>(capture.GetFormatCount()));
  for (size_t i = 0; i < formats.size(); ++i) capture.GetFormat(static_cast<int>(i), formats[i]);
  const int chosen = ChooseCaptureFormat(formats);
  if (chosen >= 0) capture.SetFormat(chosen);
  TVideoFormatRecord format;
  if (capture.GetCurrentFormat(format) && format.Width > 0 && format.Height > 0) {
    // Panel and video take the format's own size, so the preview is shown pixel for pixel; without
    // a usable size the initial 320 by 240 stays.
    preview_->SetBounds(preview_->Left(), preview_->Top(), format.Width, format.Height);
    capture.SetBounds(0, 0, format.Width, format.Height);
  }
  capture.StartPreview();
}

// Grabs one frame and waits for it while still handling messages. A refusal or a timeout leaves by
// exception.
void TImageCamCaptureDialog::Apply() {
  TKxPropDialog::Apply();
  TVideoCapture& capture = ImageVideoCapture();
  // An earlier frame is dropped first, so a failed grab cannot leave an old picture to be stored
  // as the new one.
  bitmap_ = {};
  bool arrived = false;
  capture.OnBitmapGrabbed = [this, &arrived](TObject*, const TCapturedBitmap& frame) {
    FrameArrived(frame);
    arrived = true;
  };
  // The temporary handler refers to the local variable arrived, so it must be replaced on every
  // way out, exceptions included. Being declared after that variable, this guard is destroyed
  // before it.
  struct TRestore {
    TImageCamCaptureDialog* self;
    ~TRestore() {
      if (auto& slot = VideoCaptureSlot())
        slot->OnBitmapGrabbed = [d = self](TObject*, const TCapturedBitmap& frame) { d->FrameArrived(frame); };
    }
  } restore{this};
  if (!capture.GrabFrame()) throw EKxException(std::string(kGrabRefusedText));
  const uint64_t start = platform::Clock().TickMs();
  while (true) {
    // The frame is delivered through a handler, so messages must be processed here. The flag is
    // tested before the clock, so a frame that comes just at the limit still counts.
    if (platform::Application) platform::Application->ProcessMessages();
    if (arrived) break;
    if (platform::Clock().TickMs() - start >= kCameraFrameWaitLimit) throw EKxException(std::string(kGrabTimeoutText));
    platform::Clock().Sleep(10);
  }
}

void TImageCamCaptureDialog::FrameArrived(const TCapturedBitmap& frame) {
  // Emptied before converting, so a frame that PictureOfFrame refuses leaves no older picture
  // behind.
  bitmap_ = {};
  bitmap_ = FitPicture(PictureOfFrame(frame), maxWidth_, maxHeight_);
}

// ---- TImageViewForm ----

TImageViewForm::TImageViewForm(platform::TComponent* owner) : TKxStoredForm(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kImageViewFormCaption);
  GetIcon()->SetImageAddr("view");
  SetColor(platform::clWhite);
  SetBounds(Left(), Top(), 480, 360);
  panel_ = new TImageCtrl(this);
  panel_->SetParent(ClientPanel());
  panel_->SetAlign(platform::TAlign::alClient);
  menu_ = new TKxPopupMenu(panel_);
  saveAction_ = TKxAction::CreateWithShortCut(this, kImageSaveToFileCaption, "filesave", 0, [this](TObject*) {
    if (panel_->ShownImage()) SaveImageAs(*panel_->ShownImage(), panel_);
  });
  TKxMenuItem::CreateForAction(menu_, saveAction_);
  panel_->AttachedPopup = menu_;
}

// The form gets its own clone, so it does not depend on the field's picture, which may be replaced
// while the window is open.
void TImageViewForm::SetImage(const TKxImage& image) { panel_->Image().SetImage(image.Clone()); }

// ---- TDImagePropPanel ----

TDImagePropPanel::TDImagePropPanel(platform::TComponent* owner) : TSEPropPanel(owner) {
  Caption = std::string(kImagePropCaption);
  ImageAddr = "image";
  useCapture_ = new TKxCheckBox(this);
  useCapture_->SetParent(this);
  useCapture_->Text().SetText(kImagePropUseCapture);
  useCapture_->SetBounds(8, 8, 400, 20);
  auto* group = new TKxImagePanel(this);
  group->SetParent(this);
  group->Text().SetText(kImagePropSizeGroup);
  group->SetBounds(8, 36, 400, 20);
  // Builds one row, a label and its spin box at the given top, and returns the box. The minimum of
  // 0 stands for no limit.
  const auto spin = [this](std::string_view caption, int top) {
    auto* label = new TKxImagePanel(this);
    label->SetParent(this);
    label->Text().SetText(caption);
    label->SetBounds(16, top, 80, 22);
    auto* edit = new TKxSpinEdit(this);
    edit->SetParent(this);
    edit->SetBounds(100, top, 100, 22);
    edit->MinValue = 0;
    return edit;
  };
  width_ = spin(kImagePropWidth, 60);
  height_ = spin(kImagePropHeight, 88);
}

// Gives null when the edited entity is not an image field; loading and applying then do nothing.
TDImage* TDImagePropPanel::Field() const { return dynamic_cast<TDImage*>(GetEntity()); }

void TDImagePropPanel::LoadValues() {
  TDImage* field = Field();
  if (!field) return;
  useCapture_->SetChecked(field->GetUseCapture());
  width_->SetValueSilently(field->GetMaxWidth());
  height_->SetValueSilently(field->GetMaxHeight());
}

void TDImagePropPanel::ApplyChanges() {
  TDImage* field = Field();
  if (!field) return;
  field->SetUseCapture(useCapture_->Checked());
  // Spin values are rounded to whole pixels; a negative one counts as no limit.
  field->SetMaxWidth(std::max(0, static_cast<int32_t>(std::lround(width_->Value()))));
  // For example, 99.6 is stored as 100 and -3 as 0.
  field->SetMaxHeight(std::max(0, static_cast<int32_t>(std::lround(height_->Value()))));
}

void RegisterImageField() {
  const TClassInfo& cls = TDImage::StaticClass();
  // Each list is checked by name first, so calling this again does not register the class twice.
  if (!EntityClassList().FindClassOrNil(cls.Name())) EntityClassList().RegisterClass(cls);
  if (!DataFieldClasses().FindClassOrNil(cls.Name())) DataFieldClasses().RegisterClass(cls);
}

}  // namespace kx
