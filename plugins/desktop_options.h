#pragma once
// Desktop background options.
//
// TDesktopOptions "Настройка рабочего стола" edits one desktop painter (two gradient colours and a
// picture): group "Цвет подложки" with the colour buttons "Цвет 1" and "Цвет 2" (each opens the colour
// dialog on its colour), group "Изображение" with the picture and the buttons "Загрузить" (a picture
// file), "Взять с рабочего стола" (the desktop environment's wallpaper, platform/wallpaper.h; nothing is
// loaded where there is none) and "Очистить". Loading copies the painter into the controls; applying
// copies colour 1, colour 2 and the picture back. A path that does not exist loads nothing; a file that
// is no picture leaves the picture as it was and says so in a message.
//
// TDesktopAppOptPanel "Настройка рабочих столов" is an options page with the tabs "Пользовательский"
// (the session's painter) and "Системный" (the application's painter). Without a session only the
// system tab is loaded and applied. Applying saves the application's painter under "Painter" and marks
// the session's painter for saving (the session keeps it per user).
//
// TDesktopUserOptPlugin listens, at each session start, to the session's form-loaded signal and to the
// mouse of every desktop panel of the loaded forms (and of the session's own desktop panel; a handler the
// panel had keeps running before ours): a release
// of the right button without modifier keys, in run mode, pops up the menu with "Настройка", which
// opens the property-host dialog "DesktopPropDialog" on the session's painter; OK marks it for saving.
//
// User-interface thread only.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "controls/prop_panel.h"
#include "foundation/text.h"
#include "platform/ui/graphics.h"
#include "scenario/app_options.h"
#include "scenario/client_application.h"

namespace kx {

class TDesktopPainterImage;
class TKxAction;
class TKxButton;
class TKxDesktopPanel;
class TKxImage;
class TKxImagePanel;
class TKxTabControl;
class TKxPopupMenu;
class TKxPropHostDialog;
class TClientSession;

inline constexpr std::string_view kDesktopOptionsChannel = "DP_DesktopOptions";
inline constexpr std::string_view kDesktopOptionsCaption = "Настройка рабочего стола"_cp;
inline constexpr std::string_view kDesktopOptionsImage = "desktop";
inline constexpr std::string_view kDesktopColorGroup = "Цвет подложки"_cp;
inline constexpr std::string_view kDesktopColor1 = "Цвет 1"_cp;
inline constexpr std::string_view kDesktopColor2 = "Цвет 2"_cp;
inline constexpr std::string_view kDesktopImageGroup = "Изображение"_cp;
inline constexpr std::string_view kDesktopLoadCaption = "Загрузить"_cp;
inline constexpr std::string_view kDesktopWallpaperCaption = "Взять с рабочего стола"_cp;
inline constexpr std::string_view kDesktopClearCaption = "Очистить"_cp;
inline constexpr std::string_view kDesktopPictureTitle = "Укажите картинку рабочего стола"_cp;
inline constexpr std::string_view kDesktopPictureFilter =
    "Изображения (bmp, jpg, png, ico)|*.bmp;*.jpg;*.png;*.ico|Все файлы (*.*)|*.*"_cp;
inline constexpr std::string_view kDesktopNotAPicture = "Файл \"%s\" не удалось прочитать как изображение: %s"_cp;
inline constexpr std::string_view kDesktopAppOptCaption = "Настройка рабочих столов"_cp;
inline constexpr std::string_view kDesktopUserTab = "Пользовательский"_cp;
inline constexpr std::string_view kDesktopSystemTab = "Системный"_cp;
inline constexpr std::string_view kDesktopUserOptCaption = "Настройка"_cp;
inline constexpr std::string_view kDesktopPropDialogName = "DesktopPropDialog";
inline constexpr uint32_t kDesktopImageBackground = 0xA8A8A8;

class TDesktopOptions : public TKxPropPanelCustom {
  KX_CLASS(TDesktopOptions, TKxPropPanelCustom)

 public:
  explicit TDesktopOptions(platform::TComponent* owner);
  ~TDesktopOptions() override;

  // The painter edited (not owned); none loads and applies nothing.
  void SetPainter(TDesktopPainterImage* painter) { painter_ = painter; }
  TDesktopPainterImage* Painter() const { return painter_; }

  void LoadValues() override;
  void ApplyChanges() override;

  platform::TColor Color1() const { return color1_; }
  platform::TColor Color2() const { return color2_; }
  void SetColor1(platform::TColor c);
  void SetColor2(platform::TColor c);
  // The picture shown; none after "Очистить".
  TKxImage* Picture() const { return picture_.get(); }
  // Reads the picture file: a path that does not exist loads nothing; a file that is no picture keeps
  // the picture and reports through ShowError. True when the picture was replaced.
  bool LoadPictureFile(const std::string& path);
  void ClearPicture();
  // The buttons' commands.
  void PickColor(int which);
  void LoadFromFile();
  void LoadWallpaper();

  TKxButton* Color1Button() const { return color1Button_; }
  TKxButton* Color2Button() const { return color2Button_; }
  TKxButton* LoadButton() const { return loadButton_; }
  TKxButton* WallpaperButton() const { return wallpaperButton_; }
  TKxButton* ClearButton() const { return clearButton_; }
  TKxImagePanel* ImagePanel() const { return imagePanel_; }

  // Seams: the colour dialog, the file dialog, the wallpaper's path and the error message.
  std::function<bool(platform::TControl* anchor, platform::TColor& color)> AskColor;
  std::function<bool(std::string& path)> AskPictureFile;
  std::function<std::string()> WallpaperPath;
  std::function<void(std::string_view text)> ShowError;

 private:
  void ShowPicture();
  void ShowColors();

  TDesktopPainterImage* painter_ = nullptr;
  platform::TColor color1_ = 0, color2_ = 0;
  std::unique_ptr<TKxImage> picture_;
  TKxButton* color1Button_ = nullptr;
  TKxButton* color2Button_ = nullptr;
  TKxImagePanel* swatch1_ = nullptr;
  TKxImagePanel* swatch2_ = nullptr;
  TKxImagePanel* imagePanel_ = nullptr;
  TKxButton* loadButton_ = nullptr;
  TKxButton* wallpaperButton_ = nullptr;
  TKxButton* clearButton_ = nullptr;
};

class TDesktopAppOptPanel : public TAppOptPropPanelCustom {
  KX_CLASS(TDesktopAppOptPanel, TAppOptPropPanelCustom)

 public:
  explicit TDesktopAppOptPanel(platform::TComponent* owner);
  ~TDesktopAppOptPanel() override;

  void LoadValues() override;
  void ApplyChanges() override;

  TKxTabControl* Tabs() const { return tabs_; }
  TDesktopOptions* UserPage() const { return user_; }
  TDesktopOptions* SystemPage() const { return system_; }

 private:
  TKxTabControl* tabs_ = nullptr;
  TDesktopOptions* user_ = nullptr;
  TDesktopOptions* system_ = nullptr;
};

class TDesktopUserOptPlugin : public TCoreClientPlugin {
  KX_CLASS(TDesktopUserOptPlugin, TCoreClientPlugin)

 public:
  explicit TDesktopUserOptPlugin(platform::TComponent* owner);
  ~TDesktopUserOptPlugin() override;

  void SessionStarted() override;
  void SessionStopped() override;

  // A mouse release on a desktop panel: the menu for the right button without modifiers in run mode.
  void DesktopMouseUp(TKxDesktopPanel* panel, platform::TMouseButton button, TShiftState shift, int x, int y);
  // "Настройка": the dialog on the session's painter (modal); OK marks the painter for saving.
  void ShowDesktopOptions();

  TKxAction* OptionsAction() const { return action_; }
  // The menu; none until first used.
  TKxPopupMenu* Menu() const { return menu_; }
  // How the menu is shown (tests answer it): the default pops it up at the screen point.
  std::function<void(TKxPopupMenu* menu, TPoint screenPoint)> PopupAt;
  // The dialog's run (tests answer it): the default runs it modally; true for OK.
  std::function<bool(TKxPropHostDialog* dialog)> RunDialog;

 protected:
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

 private:
  TClientSession* Session() const;
  void FormLoaded(platform::TComponent* sender, void* parameter);
  void Watch(TKxDesktopPanel* panel);

  TKxAction* action_ = nullptr;
  TKxPopupMenu* menu_ = nullptr;
  std::vector<TKxDesktopPanel*> watched_;
  std::map<TKxDesktopPanel*, platform::TMouseEvent> previous_;
};

}  // namespace kx
