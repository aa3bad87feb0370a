#pragma once
// The form screenshot. TScreenShotPlugin offers "Снимок активной формы" (Ctrl+P, image "photo",
// category "Системные"): the picture of the active form (the front form of the form manager) is taken
// from the program's own drawing of its window (the back end's window capture), so it works under any
// window manager and headless, and goes to the clipboard, to a file, or both, as set:
//
//   configuration store "TScreenShotPlugin"
//   "StoreDest"    FLAGS, one byte   bit 0 clipboard, bit 1 file          default 1
//   "FileDir"      STR               the folder; empty: the working folder default "temp" (under the
//                                    working folder, as a relative folder always is)
//   "FileShow"     BOOL              open the file after saving            default true
//   "FileType"     INT               0 BMP, 1 JPEG, 2 PNG                  default 0
//   "JPEGQuality"  INT               10 to 100                             default 75
//
// The settings are read when the plugin is made (a missing key keeps the default; a value of the wrong
// cell type or out of range is named in a log line of "DP_ScreenShot" and the default applies) and
// written whole when the option page is applied.
//
// The clipboard comes first: the picture as PNG ("image/png") and the notice "Сделан снимок формы в
// буфер обмена". Then the file: the form's caption with each of " * / : < > ? \ | made "_", the
// extension of the type, in the folder (made with its parents); an existing name gets "_1", "_2" ...
// before the extension. The file is written whole or not at all; the notice "Снимок формы сохранен в
// файл" names it, and with FileShow the desktop's handler opens it (no waiting, no check). No active
// form raises "Нет активной формы"; the action shows errors as message boxes (a clipboard step already
// done stays done).
//
// TScreenShotPropPanel "Снимок текущей формы" is its option page.
//
// User-interface thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "foundation/text.h"
#include "scenario/app_options.h"
#include "scenario/client_application.h"
#include "values/picture_codecs.h"

namespace kx {

class TKxAction;
class TKxButton;
class TKxCheckBox;
class TKxCustomForm;
class TKxEdit;
class TKxGroupBox;
class TKxRadioButton;
class TKxSpinEdit;

inline constexpr std::string_view kScreenShotChannel = "DP_ScreenShot";
inline constexpr std::string_view kScreenShotStore = "TScreenShotPlugin";
inline constexpr std::string_view kScreenShotPluginCaption = "Снимок формы"_cp;
inline constexpr std::string_view kScreenShotPluginHint = "Делает снимок активной формы по горячей клавише."_cp;
inline constexpr std::string_view kScreenShotActionName = "A0D9D910E51384D8EAEB331DB41510AC3";
inline constexpr std::string_view kScreenShotActionCaption = "Снимок активной формы"_cp;
inline constexpr std::string_view kScreenShotImage = "photo";
inline constexpr std::string_view kNoActiveForm = "Нет активной формы"_cp;
inline constexpr std::string_view kShotToClipboardNotice = "Сделан снимок формы в буфер обмена"_cp;
inline constexpr std::string_view kShotToFileNotice = "Снимок формы сохранен в файл"_cp;
inline constexpr std::string_view kScreenShotPageCaption = "Снимок текущей формы"_cp;
inline constexpr std::string_view kScreenShotFolderTitle = "Укажите папку для сохранения снимков"_cp;
inline constexpr std::string_view kScreenShotDefaultFolder = "temp";

inline constexpr uint8_t kShotToClipboard = 1, kShotToFile = 2;
inline constexpr int32_t kShotBmp = 0, kShotJpeg = 1, kShotPng = 2;

struct TScreenShotSettings {
  uint8_t StoreDest = kShotToClipboard;
  std::string FileDir = std::string(kScreenShotDefaultFolder);
  bool FileShow = true;
  int32_t FileType = kShotBmp;
  int32_t JPEGQuality = 75;

  // Reads the store (see the header comment); never raises for a stored value.
  void Load();
  // Writes every setting.
  void Save() const;
};

// The file's name for a caption: each of " * / : < > ? \ | becomes "_".
std::string ScreenShotFileName(std::string_view caption);
// "bmp", "jpg" or "png".
std::string_view ScreenShotExtension(int32_t fileType);
// The folder of a setting: empty the working folder, a relative one under the working folder.
std::string ScreenShotFolder(std::string_view setting);
// The first free path "<folder>/<name>.<ext>", else "<folder>/<name>_<n>.<ext>" from n = 1.
std::string FreeScreenShotPath(std::string_view folder, std::string_view name, std::string_view extension);
// The picture of the form as its window shows it (24-bit, the form's size). Raises EKxException when
// the window cannot be read.
TPicture CaptureFormPicture(TKxCustomForm& form);
// The file bytes of the picture in the type.
std::string EncodeScreenShot(const TPicture& picture, int32_t fileType, int32_t jpegQuality);

class TScreenShotPlugin : public TCoreClientPlugin {
  KX_CLASS(TScreenShotPlugin, TCoreClientPlugin)

 public:
  explicit TScreenShotPlugin(platform::TComponent* owner);
  ~TScreenShotPlugin() override;

  void AfterConstruction() override;
  void SessionStarted() override;

  // The action's command: TakeShot, its errors as message boxes.
  void Execute();
  // See the header comment; answers the file written (empty without one).
  std::string TakeShot();

  TScreenShotSettings Settings;
  TKxAction* ShotAction() const { return action_; }

  // Seams: opening the saved file (the desktop's handler) and the error message box.
  std::function<void(const std::string& path)> OpenFile;
  std::function<void(std::string_view text)> ShowError;

 private:
  TKxAction* action_ = nullptr;
};

// The one plugin while it lives, else none.
TScreenShotPlugin* ScreenShotPlugin();

class TScreenShotPropPanel : public TAppOptPropPanelCustom {
  KX_CLASS(TScreenShotPropPanel, TAppOptPropPanelCustom)

 public:
  explicit TScreenShotPropPanel(platform::TComponent* owner);
  ~TScreenShotPropPanel() override;

  // Offered while the plugin lives.
  static bool IsAvailable() { return ScreenShotPlugin() != nullptr; }

  void LoadValues() override;
  void ApplyChanges() override;
  // Enables the file controls while saving to a file is on, the quality while JPEG is chosen too.
  void UpdateEnabled();
  void PickFolder();

  TKxCheckBox* ClipboardBox() const { return clipboard_; }
  TKxCheckBox* FileBox() const { return file_; }
  TKxGroupBox* TypeGroup() const { return typeGroup_; }
  TKxRadioButton* TypeButton(int32_t type) const { return types_[type]; }
  TKxEdit* FolderEdit() const { return folder_; }
  TKxButton* FolderButton() const { return folderButton_; }
  TKxSpinEdit* QualityEdit() const { return quality_; }
  TKxCheckBox* ShowBox() const { return show_; }

  // The folder picker (title, start folder, answer): true when chosen.
  std::function<bool(std::string_view title, std::string_view start, std::string& folder)> AskFolder;

 private:
  TKxCheckBox* clipboard_ = nullptr;
  TKxCheckBox* file_ = nullptr;
  TKxGroupBox* typeGroup_ = nullptr;
  TKxRadioButton* types_[3] = {};
  TKxEdit* folder_ = nullptr;
  TKxButton* folderButton_ = nullptr;
  TKxSpinEdit* quality_ = nullptr;
  TKxCheckBox* show_ = nullptr;
};

}  // namespace kx
