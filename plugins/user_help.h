#pragma once
// User help: help buttons on forms and a per-form instruction (F1, or the form header's button). Both
// name a help file with an anchor and a browser mode, and open it with the program the desktop opens
// that file's type with.
//
// A help file is written literally (relative to the working folder) or as "#N": the value of the key
// "helpfile<N>" of the configuration section "common" (empty when missing: nothing opens), so an
// installation moves its help files without editing forms. "#x" or "#" are literal names.
//
// The command: the Exec line of the desktop entry the desktop names for the file's type
// (platform/desktop_entry.h), with the target as one argument: the expanded file name, or in browser mode
// "file://" + the path + "#" + the anchor. It is started as an argument vector, never through a shell, so
// a name with quotes, blanks, "%" or "$" reaches the program unchanged; "Строка запуска" only shows it. A
// missing file raises "Файл \"%s\" не найден" with the name as written; no open command: nothing happens.
//
//   TUserHelpButton      "Кнопка помощи", 40 x 40, image "res>help"; FileName, Anchor, BrowserMode (true)
//                        under those keys in its property record.
//   TUserHelpFormPlugin  "UserHelp": one form's reference in the form's plugin record ("FileName" STR,
//                        "Anchor" STR when not empty, "BrowserMode" BOOL; nothing without a file name);
//                        the header action ("whatsthis", "Инструкция"), the F1 action and the configure
//                        action ("Настройка инструкции"), shown as the run mode and the file name ask.
//   TUserHelpPlugin      the design action "PlaceHelpButtonAction"; adds the form plugin to every loaded
//                        form. TUserHelpActionMapper offers the action on a desktop or a data form.
//   TUserHelpPropPanel   "Настройка файла помощи"; TUserHelpButtonPropPanel hosts it for a help button.
// UI thread only.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "controls/prop_panel.h"
#include "dataparts/action_buttons.h"
#include "foundation/text.h"
#include "scenario/client_application.h"
#include "scenario/form_plugin.h"
#include "scenario/sc_selection.h"

namespace kx {

class TDesignAction;
class TKxAction;
class TKxButton;
class TKxCheckBox;
class TKxComboBox;
class TKxEdit;
class TKxImagePanel;
class TKxPopupMenu;

inline constexpr std::string_view kHelpChannel = "DP_UserHelp";
inline constexpr std::string_view kHelpImage = "res>help";
inline constexpr std::string_view kHelpFileNotFound = "Файл \"%s\" не найден"_cp;
inline constexpr std::string_view kHelpButtonKind = "Кнопка помощи"_cp;
inline constexpr std::string_view kHelpFormPluginName = "UserHelp";
inline constexpr std::string_view kKeyHelpFileName = "FileName";
inline constexpr std::string_view kKeyHelpAnchor = "Anchor";
inline constexpr std::string_view kKeyHelpBrowserMode = "BrowserMode";
inline constexpr std::string_view kHelpInstruction = "Инструкция"_cp;
inline constexpr std::string_view kHelpConfigure = "Настройка инструкции"_cp;
inline constexpr std::string_view kHelpPluginCaption = "Помощь пользователя"_cp;
inline constexpr std::string_view kHelpPluginHint = "Предоставляет функциональность помощи по программе"_cp;
inline constexpr std::string_view kHelpPluginCategory = "Дизайн"_cp;
inline constexpr std::string_view kPlaceHelpActionName = "PlaceHelpButtonAction";
inline constexpr std::string_view kPlaceHelpActionCaption = "Кнопка \"Помощь\""_cp;
inline constexpr std::string_view kHelpPanelCaption = "Настройка файла помощи"_cp;
inline constexpr std::string_view kHelpFileCaption =
    "Файл помощи (используйте \"#1\"-\"#n\" для файлов, заданных по умолчанию в ini-файле)"_cp;
inline constexpr std::string_view kHelpChooseFileHint = "Выбрать файл"_cp;
inline constexpr std::string_view kHelpAnchorCaption = "Закладка (якорь)"_cp;
inline constexpr std::string_view kHelpBrowserModeCaption = "Режим браузера"_cp;
inline constexpr std::string_view kHelpCommandCaption = "Строка запуска"_cp;
inline constexpr std::string_view kHelpCheckCaption = "Проверка загрузки файла"_cp;
inline constexpr std::string_view kHelpAllFilesFilter = "Все файлы (*.*)|*.*"_cp;
inline constexpr std::string_view kKeyHelpFileCombo = "FileCombo";
inline constexpr int32_t kHelpButtonSide = 40;

// The command that opens a help file: the argument vector (UTF-8, the program first) and its text for
// "Строка запуска" (Windows-1251, each argument with a blank in double quotes). Empty when none.
struct THelpCommand {
  std::vector<std::string> Args;
  std::string Text;
  bool Empty() const { return Args.empty(); }
};

// The Exec line of the program the desktop opens the file (an OS path) with; empty when none. Tests
// install their own; the default asks xdg-mime.
using THelpOpenExecFinder = std::function<std::string(const std::string& osPath)>;
THelpOpenExecFinder& HelpOpenExecFinder();
// Starts the command without waiting; false when it cannot be started. Tests install their own.
using THelpCommandRunner = std::function<bool(const std::vector<std::string>& args)>;
THelpCommandRunner& HelpCommandRunner();

// "#N" (digits only) gives the value of "helpfile<N>" of section "common" (empty when missing); any other
// text is the name itself.
std::string ResolveHelpFile(std::string_view text);
// The file name (resolved) expanded against the working folder, Windows-1251 with "/".
std::string ExpandHelpFile(std::string_view fileName);
// The target the program gets: the expanded path, "#anchor" after it when there is one; in browser mode
// "file://" in front. Windows-1251.
std::string HelpTarget(std::string_view fileName, std::string_view anchor, bool browserMode);
// The command for a resolved file name; empty without an open command for its type.
THelpCommand BuildHelpCommand(std::string_view fileName, std::string_view anchor, bool browserMode);
// Resolves; nothing for an empty result; raises kHelpFileNotFound with the name as written when the file
// does not exist; otherwise builds the command and starts it (nothing without one).
void OpenHelp(std::string_view fileReference, std::string_view anchor, bool browserMode);
// OpenHelp with its error shown in a message box.
void OpenHelpShowingErrors(std::string_view fileReference, std::string_view anchor, bool browserMode);

class TUserHelpButton : public TDActionButton {
  KX_CLASS(TUserHelpButton, TDActionButton)

 public:
  explicit TUserHelpButton(platform::TComponent* owner);
  ~TUserHelpButton() override;

  // TUserHelpButtonPropPanel first, then the base's pages.
  void GetPropPanelClasses(std::vector<const TClassInfo*>& list) const override;
  // The base, then OpenHelp with the three (errors in a message box).
  void Execute() override;
  // The base, then image "res>help" and 40 x 40.
  void CreateControl() override;
  void LoadFromMaker(TObjMaker& record) override;
  void SaveToMaker(TObjMaker& record) override;
  std::string GetCaptionText() const override;

  std::string FileName;
  std::string Anchor;
  bool BrowserMode = true;
};

// The three values of a help reference while they are edited.
class TUserHelpPropPanel : public TKxPropPanelCustom {
  KX_CLASS(TUserHelpPropPanel, TKxPropPanelCustom)

 public:
  explicit TUserHelpPropPanel(platform::TComponent* owner);
  ~TUserHelpPropPanel() override;

  // The values into the controls, the combo's history from the configuration store.
  void LoadValues() override;
  // The controls into the values (texts trimmed); the history saved.
  void ApplyChanges() override;
  // Recomputes "Строка запуска" from the controls.
  void UpdateCommand();
  // Adds the combo's text to its history unless there.
  void RememberFileName();
  // The file-open dialog; the chosen file becomes the combo's text.
  void ChooseFile();
  // OpenHelp with the controls' values (errors in a message box).
  void CheckFile();

  std::string FileName;
  std::string Anchor;
  bool BrowserMode = true;

  TKxComboBox* FileCombo() const { return file_; }
  TKxEdit* AnchorEdit() const { return anchor_; }
  TKxCheckBox* BrowserBox() const { return browser_; }
  TKxEdit* CommandText() const { return command_; }
  TKxButton* CheckButton() const { return check_; }

  // The file chooser (start folder, start name, answer); true when chosen. Tests install their own.
  std::function<bool(const std::string& folder, const std::string& name, std::string& chosen)> AskFile;

 private:
  TKxComboBox* file_ = nullptr;
  TKxEdit* anchor_ = nullptr;
  TKxCheckBox* browser_ = nullptr;
  TKxEdit* command_ = nullptr;
  TKxButton* check_ = nullptr;
  bool loading_ = false;
};

// The help page of a help button: hosts one TUserHelpPropPanel and copies the three values.
class TUserHelpButtonPropPanel : public TSEPropPanel {
  KX_CLASS(TUserHelpButtonPropPanel, TSEPropPanel)

 public:
  explicit TUserHelpButtonPropPanel(platform::TComponent* owner);
  ~TUserHelpButtonPropPanel() override;
  void LoadValues() override;
  void ApplyChanges() override;
  TUserHelpPropPanel* HelpPanel() const { return help_; }

 private:
  TUserHelpButton* Button() const { return dynamic_cast<TUserHelpButton*>(GetEntity()); }
  TUserHelpPropPanel* help_ = nullptr;
};

class TUserHelpFormPlugin : public TFormPlugin {
  KX_CLASS(TUserHelpFormPlugin, TFormPlugin)

 public:
  TUserHelpFormPlugin();
  ~TUserHelpFormPlugin() override;

  void LoadSettings(TComponentSaver& saver) override;
  void SaveSettings(TComponentSaver& saver) override;

  // F1 when there is a file; configure in design mode; the header when either.
  void UpdateVisibility();
  // Run mode: the F1 action; design mode: the popup menu at the mouse.
  void HeaderClicked();
  // OpenHelp with the form's reference (errors in a message box).
  void ShowHelp();
  // The property-host dialog with a TUserHelpPropPanel; OK takes the values back.
  void Configure();

  std::string FileName;
  std::string Anchor;
  bool BrowserMode = true;

  TKxAction* HeaderAction() const { return header_; }
  TKxAction* HelpAction() const { return help_; }
  TKxAction* ConfigureAction() const { return configure_; }
  TKxPopupMenu* Menu() const { return menu_; }

  // Stands for the configure dialog over the loaded panel when set (tests); true as OK.
  std::function<bool(TUserHelpPropPanel& panel)> RunConfigureDialog;
  // Pops the menu up at a screen point. Tests install their own.
  std::function<void(TKxPopupMenu& menu)> PopupMenu;

 private:
  bool InRunMode() const;
  // The actions and the menu belong to a component of the plugin's own (a form plugin is no component).
  platform::TComponent* holder_ = nullptr;
  TKxAction* header_ = nullptr;
  TKxAction* help_ = nullptr;
  TKxAction* configure_ = nullptr;
  TKxPopupMenu* menu_ = nullptr;
};

class TUserHelpPlugin : public TCoreClientPlugin {
  KX_CLASS(TUserHelpPlugin, TCoreClientPlugin)

 public:
  explicit TUserHelpPlugin(platform::TComponent* owner);
  ~TUserHelpPlugin() override;
  // The design action joins the session; the form-loaded signal is heard.
  void SessionStarted() override;
  // A help button under the selection's container at the selection point; none without a selection.
  static TUserHelpButton* PlaceButton(IEntitySession& session);
  // The signal handler: a loaded form entity with its visual part gets the help form plugin.
  void FormLoaded(platform::TComponent* sender, void* parameter);
  // The session's run mode changed: every open form's help actions follow.
  void ModeChanged(platform::TComponent* sender, void* parameter);
  // Attaches a help plugin to the form entity (none when it has one already); answers it.
  static TUserHelpFormPlugin* AttachTo(TCustomFormEntity& form);

  TDesignAction* PlaceAction() const { return place_; }

 private:
  TDesignAction* place_ = nullptr;
};

class TUserHelpActionMapper : public TCustomActionMapper {
  KX_CLASS(TUserHelpActionMapper, TCustomActionMapper)

 public:
  using TCustomActionMapper::TCustomActionMapper;
  // "PlaceHelpButtonAction" on an execution entity (kind 2) that is a desktop or a data form.
  void MapActions() override;
};

// The form's help plugin, or none.
TUserHelpFormPlugin* FindUserHelp(const TCustomFormEntity& form);

// Registers the plugin, the mapper and the button (once each).
void RegisterUserHelp();

}  // namespace kx
