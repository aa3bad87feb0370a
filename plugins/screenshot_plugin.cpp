/*
 * Turns the front form into a picture and delivers it to the clipboard, to a file or to both, and
 * runs the option page that controls this. Execute wraps TakeShot, which captures the whole
 * top-level window, cuts the form's rectangle out of it, encodes the pixels and hands them on. The
 * page finds the plugin through a module-level pointer and edits the plugin's own Settings object,
 * so applied changes count from the next shot without a reload. The page's load and apply steps do
 * nothing while no plugin exists.
 */
#include "plugins/screenshot_plugin.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

#include "controls/button.h"
#include "controls/check_box.h"
#include "controls/group_box.h"
#include "controls/image_panel.h"
#include "controls/kx_action.h"
#include "controls/kx_edit.h"
#include "controls/kx_form.h"
#include "controls/message_box.h"
#include "controls/notices.h"
#include "controls/spin_edit.h"
#include "foundation/cells.h"
#include "foundation/config.h"
#include "foundation/errors.h"
#include "foundation/file_services.h"
#include "foundation/format.h"
#include "foundation/sys_log.h"
#include "platform/file_io.h"
#include "platform/ui/application.h"
#include "platform/ui/messages.h"
#include "platform/ui/pixel_transfer.h"
#include "plugins/app_options_plugin.h"
#include "scenario/client_session.h"
#include "scenario/main_form.h"
#include "scenario/transport.h"  // completes the application's connection type
#include "values/jpeg_codec.h"

namespace kx {
namespace {

// Set at the end of the plugin's constructor. The destructor clears it only if it still points to
// the object being destroyed, so destroying an older instance does not unregister a newer one.
TScreenShotPlugin* gScreenShotPlugin = nullptr;

// These bounds serve the load check, the spin edit and both clamps. The refusal text in Load
// spells the numbers out separately and must be changed along with them.
constexpr int32_t kMinQuality = 10, kMaxQuality = 100;

void LogBadSetting(std::string_view key, std::string_view reason) {
  TSysLog::WriteFmtTo(kScreenShotChannel, "Настройка \"%s\" не прочитана (%s): взято значение по умолчанию"_cp,
                      {std::string(key), std::string(reason)});
}

// Reads one key: a missing key keeps the value; a failing reader or a refused value is logged and the
// default stays.
template <class F>
void ReadSetting(TConfigStore& store, std::string_view key, F&& read) {
  // The try block covers a single key, so one damaged value does not stop the keys after it from
  // being read.
  try {
    const TCell* cell = store.ReadValue(key);
    if (!cell) return;
    // A reader answers null when it took the value, or the reason for refusing it. It must check
    // before it assigns, because nothing here restores the default afterwards.
    if (const char* refused = read(cell)) LogBadSetting(key, refused);
  } catch (const std::exception& e) {
    LogBadSetting(key, e.what());
  }
}

}  // namespace

// ---- settings

void TScreenShotSettings::Load() {
  // Resetting first means that a second Load does not keep an earlier value whose key has since
  // gone from the store.
  const TScreenShotSettings defaults;
  *this = defaults;
  TConfigStore store{std::string(kScreenShotStore)};
  ReadSetting(store, "StoreDest", [&](const TCell* cell) -> const char* {
    if (GetCellType(cell) != CELL_FLAGS || GetCellDataSize(cell) < 1) return "не FLAGS";
    // The mask drops unknown bits: a stored 7 becomes 3 (both destinations), and a stored 4
    // becomes 0 (neither).
    StoreDest = GetCellData(cell)[0] & (kShotToClipboard | kShotToFile);
    return nullptr;
  });
  ReadSetting(store, "FileDir", [&](const TCell* cell) -> const char* {
    FileDir = ReadStrCell(cell);
    return nullptr;
  });
  ReadSetting(store, "FileShow", [&](const TCell* cell) -> const char* {
    FileShow = ReadBoolCell(cell, defaults.FileShow);
    return nullptr;
  });
  ReadSetting(store, "FileType", [&](const TCell* cell) -> const char* {
    const int32_t type = ReadIntCell(cell);
    // Later code matches the type against three radio buttons, so a stored 3 is refused and BMP
    // stays.
    if (type < kShotBmp || type > kShotPng) return "вне 0..2";
    FileType = type;
    return nullptr;
  });
  ReadSetting(store, "JPEGQuality", [&](const TCell* cell) -> const char* {
    const int32_t quality = ReadIntCell(cell);
    if (quality < kMinQuality || quality > kMaxQuality) return "вне 10..100";
    JPEGQuality = quality;
    return nullptr;
  });
}

void TScreenShotSettings::Save() const {
  TConfigStore store{std::string(kScreenShotStore)};
  const uint8_t dest = StoreDest;
  store.WriteValue("StoreDest", MakeFlagsCell(&dest, 1));
  store.WriteValue("FileDir", MakeStrCell(FileDir));
  store.WriteValue("FileShow", MakeBoolCell(FileShow ? 1 : 0));
  store.WriteValue("FileType", MakeIntCell(FileType));
  store.WriteValue("JPEGQuality", MakeIntCell(JPEGQuality));
}

// ---- helpers

std::string ScreenShotFileName(std::string_view caption) { return ReplaceInvalidFileNameChars(caption, '_'); }

// An unknown type falls back to BMP here and in EncodeScreenShot alike, so extension and contents
// agree. A new type needs a case in both.
std::string_view ScreenShotExtension(int32_t fileType) {
  switch (fileType) {
    case kShotJpeg: return "jpg";
    case kShotPng: return "png";
    default: return "bmp";
  }
}

std::string ScreenShotFolder(std::string_view setting) {
  if (setting.empty()) return platform::WorkingFolder();
  return IsRelativePath(setting) ? JoinPath(platform::WorkingFolder(), setting) : std::string(setting);
}

std::string FreeScreenShotPath(std::string_view folder, std::string_view name, std::string_view extension) {
  const std::string dotExt = "." + std::string(extension);
  const std::string base = JoinPath(folder, name);
  std::string path = base + dotExt;
  // The number is added to the base name, not to the previous attempt: with "Form.png" and
  // "Form_1.png" taken, the answer is "Form_2.png". A directory of that name counts as taken too.
  for (int32_t n = 1; FileExists(path) || DirectoryExists(path); ++n) path = Format("%s_%d%s", {base, n, dotExt});
  return path;
}

TPicture CaptureFormPicture(TKxCustomForm& form) {
  platform::TApplication* app = platform::Application;
  platform::TWinControl* top = form.TopLevel();
  platform::TBitmap window;
  // The order matters: both pointers are tested before the capture uses them, and a capture that
  // succeeds with an empty bitmap still counts as a failure.
  if (!app || !top || !app->Backend().CaptureWindow(top, window) || window.Empty())
    RaiseKxError("Не удалось прочитать окно формы"_cp);
  // The form's top-left corner in the window's image.
  TPoint corner{0, 0};
  if (&form != top) {
    // An embedded form's Left and Top are relative to its parent, so they go through screen
    // coordinates into the top window's. With the parent's client origin at (300, 200) on screen,
    // the form at (10, 20) and the top window's client origin at (250, 150), the form is at (310,
    // 220) on screen and the corner becomes (60, 70).
    const TPoint onScreen = form.Parent() ? form.Parent()->ClientToScreen(TPoint{form.Left(), form.Top()})
                                          : TPoint{form.Left(), form.Top()};
    corner = top->ScreenToClient(onScreen);
  }
  TPicture picture;
  picture.Allocate(form.Width(), form.Height(), 24);
  // The last argument is the row step in bytes at four bytes a pixel, so a form 100 pixels wide
  // uses 400 bytes a row. The loop below sets the fourth byte of each pixel.
  platform::ReadCanvasPixels(window.Canvas(), corner.X, corner.Y, picture.Width, picture.Height,
                             picture.Pixels.data(), picture.Width * 4);
  // Opaque whatever the window's image holds: parts of the form outside the window read as black.
  for (size_t i = 3; i < picture.Pixels.size(); i += 4) picture.Pixels[i] = 255;
  return picture;
}

std::string EncodeScreenShot(const TPicture& picture, int32_t fileType, int32_t jpegQuality) {
  switch (fileType) {
    case kShotJpeg: return EncodeJpeg(picture.Pixels.data(), picture.Width, picture.Height, jpegQuality);
    case kShotPng: return EncodePng(picture);
    default: return EncodeBmp(picture);
  }
}

// ---- TScreenShotPlugin

TScreenShotPlugin* ScreenShotPlugin() { return gScreenShotPlugin; }

TScreenShotPlugin::TScreenShotPlugin(platform::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = std::string(kScreenShotPluginCaption);
  Description = std::string(kScreenShotPluginHint);
  Group = std::string(kPluginsSystemCategory);
  ImageName = std::string(kScreenShotImage);
  // The handler holds a bare pointer to the plugin, so the action must not fire once the plugin is
  // gone.
  action_ = TKxAction::CreateNamedWithShortCut(this, kScreenShotActionCaption, kScreenShotActionName, kScreenShotImage,
                                               platform::ShortCut('P', ssCtrl), [this](TObject*) { Execute(); });
  action_->SetHint(std::string(kScreenShotActionCaption));
  action_->SetCategory(std::string(kPluginsSystemCategory));
  // Both hooks are tested before each call, so a caller may replace them or empty them to switch
  // the step off.
  OpenFile = [](const std::string& path) { platform::ShellOpen(path); };
  ShowError = [](std::string_view text) { ShowErrorBox(text, kScreenShotPluginCaption); };
  Settings.Load();
  // Comes last because a constructor that throws earlier never gets its destructor run, which
  // would leave this pointer dangling.
  gScreenShotPlugin = this;
}

TScreenShotPlugin::~TScreenShotPlugin() {
  if (gScreenShotPlugin == this) gScreenShotPlugin = nullptr;
}

void TScreenShotPlugin::AfterConstruction() {
  TCoreClientPlugin::AfterConstruction();
  if (TClientApplication* app = GetClientApplication(); app && app->GetDesktop()) app->AddActions({action_});
}

void TScreenShotPlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  TClientApplication* app = GetClientApplication();
  // Without an application, or with a session of another class, the cast yields null and no
  // toolbar button is added.
  if (auto* session = app ? dynamic_cast<TClientSession*>(app->GetClientSession()) : nullptr)
    session->ToolbarEmulator().AddButton(action_);
}

void TScreenShotPlugin::Execute() {
  // Keeps standard exceptions from leaving the action handler. Code that needs the error or the
  // saved path calls TakeShot directly.
  try {
    TakeShot();
  } catch (const std::exception& e) {
    if (ShowError) ShowError(e.what());
  }
}

std::string TScreenShotPlugin::TakeShot() {
  TKxFormManager& forms = FormManager();
  TKxCustomForm* form = forms.GetCount() > 0 ? forms.GetForm(0) : nullptr;
  if (!form) RaiseKxError(kNoActiveForm);
  TKxTextContainer* captionText = form->GetCaption();
  const std::string caption = captionText ? captionText->Text() : std::string();
  // Captured once, before either delivery, so clipboard and file receive the same pixels.
  const TPicture picture = CaptureFormPicture(*form);
  if (Settings.StoreDest & kShotToClipboard) {
    // The clipboard gets PNG whatever FileType says; that setting and the quality affect the file
    // alone.
    platform::Clipboard().SetAsPng(EncodePng(picture));
    ShowPopupNotice(caption, kShotToClipboardNotice, kScreenShotImage);
  }
  if (!(Settings.StoreDest & kShotToFile)) return {};
  const std::string folder = ScreenShotFolder(Settings.FileDir);
  if (!DirectoryExists(folder) && !ForceDirectories(folder))
    throw EInOutError(Format("Не удалось создать папку %s"_cp, {folder}));
  const std::string path =
      FreeScreenShotPath(folder, ScreenShotFileName(caption), ScreenShotExtension(Settings.FileType));
  // Settings is public and can be changed without passing Load's range check, so the value is
  // limited again: 120 becomes 100 and 0 becomes 10.
  const int32_t quality = std::clamp(Settings.JPEGQuality, kMinQuality, kMaxQuality);
  // The bytes are fully encoded before the write starts, so an encoder that throws leaves no file
  // behind.
  WriteWholeFile(path, EncodeScreenShot(picture, Settings.FileType, quality));
  ShowPopupNotice(path, kShotToFileNotice, "res>info");
  if (Settings.FileShow && OpenFile) OpenFile(path);
  return path;
}

// ---- TScreenShotPropPanel

namespace {

// A control keeping the room the page gives it: its mark or picture, measured at the screen's scale while
// the page is still at the plain one (a dialog opened after the main window took a larger scale), must not
// grow it over its neighbours before the page takes that scale.
template <class T>
class TFixedRoom : public T {
 public:
  explicit TFixedRoom(platform::TComponent* owner) : T(owner) { this->SetRefitOnContentChange(false); }
};

TKxCheckBox* NewCheckBox(platform::TComponent* owner, platform::TWinControl* parent, std::string_view caption,
                         int32_t top) {
  auto* box = new TFixedRoom<TKxCheckBox>(owner);
  box->SetParent(parent);
  box->Text().SetText(caption);
  box->SetBounds(8, top, 400, 20);
  return box;
}

// The rectangle holds edges, not sizes: {8, 168, 80, 190} gives a label 72 wide and 22 high.
TKxImagePanel* NewLabel(platform::TComponent* owner, platform::TWinControl* parent, std::string_view caption,
                        const TRect& r) {
  auto* label = new TKxImagePanel(owner);
  label->SetParent(parent);
  label->SetOptions(label->Options() | kpoNoFrame);
  label->Text().SetText(caption);
  label->SetBounds(r.Left, r.Top, r.Width(), r.Height());
  return label;
}

}  // namespace

TScreenShotPropPanel::TScreenShotPropPanel(platform::TComponent* owner) : TAppOptPropPanelCustom(owner) {
  Caption = std::string(kScreenShotPageCaption);
  ImageAddr = std::string(kScreenShotImage);
  SetBounds(0, 0, 440, 330);
  clipboard_ = NewCheckBox(this, this, "Сохранять снимок в буфер обмена"_cp, 8);
  file_ = NewCheckBox(this, this, "Сохранять снимок в файл"_cp, 32);
  typeGroup_ = new TKxGroupBox(this);
  typeGroup_->SetParent(this);
  typeGroup_->Caption().SetText("Сохранение в файл"_cp);
  typeGroup_->SetBounds(8, 58, 420, 100);
  const std::string_view typeCaptions[3] = {"BMP (Windows Bitmap)", "JPEG (Joint Picture Expert Group)",
                                            "PNG (Portable Network Graphics)"};
  // The index doubles as the file type value, and LoadValues, ApplyChanges and UpdateEnabled rely
  // on that. Rows start at 22, 46 and 70.
  for (int32_t i = 0; i < 3; ++i) {
    types_[i] = new TFixedRoom<TKxRadioButton>(this);
    types_[i]->SetParent(typeGroup_);
    types_[i]->Text().SetText(typeCaptions[i]);
    types_[i]->SetBounds(8, 22 + i * 24, 400, 20);
    types_[i]->OnChange = [this](TObject*) { UpdateEnabled(); };
  }
  NewLabel(this, this, "Файл"_cp, {8, 168, 80, 190});
  folder_ = new TKxEdit(this);
  folder_->SetParent(this);
  // The folder text cannot be typed; it changes through PickFolder or LoadValues.
  folder_->SetOptions(folder_->Options() | kpoReadOnly);
  folder_->SetBounds(84, 166, 310, 24);
  folderButton_ = new TFixedRoom<TKxButton>(this);
  folderButton_->SetParent(this);
  folderButton_->Image().SetImageAddr("view");
  folderButton_->SetBounds(398, 166, 28, 24);
  folderButton_->OnClick = [this](TObject*) { PickFolder(); };
  NewLabel(this, this, "Качество изображения"_cp, {8, 200, 200, 222});
  quality_ = new TKxSpinEdit(this);
  quality_->SetParent(this);
  quality_->MinValue = kMinQuality;
  quality_->MaxValue = kMaxQuality;
  quality_->SetBounds(208, 198, 80, 24);
  show_ = NewCheckBox(this, this, "Показать файл после сохранения"_cp, 232);
  // Attached after the last control is made, because UpdateEnabled dereferences all the file
  // controls.
  file_->OnChange = [this](TObject*) { UpdateEnabled(); };
  AskFolder = [](std::string_view title, std::string_view start, std::string& folder) {
    return ShowInputDialog(title, start, folder, nullptr, 0);
  };
  UpdateEnabled();
}

TScreenShotPropPanel::~TScreenShotPropPanel() {
  // Detached first, so that a change raised while the controls are torn down cannot call
  // UpdateEnabled on a half-destroyed page.
  file_->OnChange = nullptr;
  for (TKxRadioButton* type : types_) type->OnChange = nullptr;
}

void TScreenShotPropPanel::UpdateEnabled() {
  const bool toFile = file_->Checked();
  typeGroup_->SetEnabled(toFile);
  for (TKxRadioButton* type : types_) type->SetEnabled(toFile);
  folder_->SetEnabled(toFile);
  folderButton_->SetEnabled(toFile);
  show_->SetEnabled(toFile);
  quality_->SetEnabled(toFile && types_[kShotJpeg]->Checked());
}

void TScreenShotPropPanel::LoadValues() {
  TScreenShotPlugin* plugin = ScreenShotPlugin();
  if (!plugin) return;
  const TScreenShotSettings& s = plugin->Settings;
  clipboard_->SetChecked(s.StoreDest & kShotToClipboard);
  file_->SetChecked(s.StoreDest & kShotToFile);
  for (int32_t i = 0; i < 3; ++i) types_[i]->SetChecked(i == s.FileType);
  folder_->Text().SetText(s.FileDir);
  quality_->SetValue(s.JPEGQuality);
  show_->SetChecked(s.FileShow);
  // The setters above may trigger UpdateEnabled on half-loaded values; this final call settles the
  // state.
  UpdateEnabled();
}

void TScreenShotPropPanel::ApplyChanges() {
  TScreenShotPlugin* plugin = ScreenShotPlugin();
  if (!plugin) return;
  TScreenShotSettings& s = plugin->Settings;
  // Both boxes give 1 | 2 = 3. With neither the value is 0, and a shot is then taken but delivered
  // nowhere.
  s.StoreDest = static_cast<uint8_t>((clipboard_->Checked() ? kShotToClipboard : 0) | (file_->Checked() ? kShotToFile : 0));
  // BMP stands if no button is checked; otherwise the first checked one wins. Disabled controls
  // are read as well, so the file settings survive switching the file off.
  s.FileType = kShotBmp;
  for (int32_t i = 0; i < 3; ++i)
    if (types_[i]->Checked()) {
      s.FileType = i;
      break;
    }
  s.FileDir = folder_->Text().Text();
  // Rounds to the nearest whole number before limiting: 74.6 becomes 75, and 7 becomes 10.
  s.JPEGQuality = std::clamp(static_cast<int32_t>(std::lround(quality_->Value())), kMinQuality, kMaxQuality);
  s.FileShow = show_->Checked();
  s.Save();
}

void TScreenShotPropPanel::PickFolder() {
  const std::string current = folder_->Text().Text();
  // A folder that does not exist yet, such as a "temp" no shot has created, gives the dialog an
  // empty start. The choice reaches Settings only through ApplyChanges.
  const std::string start = DirectoryExists(ScreenShotFolder(current)) ? ScreenShotFolder(current) : std::string();
  std::string chosen;
  if (AskFolder && AskFolder(kScreenShotFolderTitle, start, chosen)) folder_->Text().SetText(chosen);
}

}  // namespace kx
