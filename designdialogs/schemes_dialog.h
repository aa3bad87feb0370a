#pragma once
// The schemes dialog and the command that opens it.
//
// TOMSchemesPlugin adds the command "Метасхемы" (Ctrl+Alt+S, group "Системные", image "colors") to the
// client application's actions and, at each session start of a designer, a tool on the session's
// toolbar. The command is enabled for designers only: the scheme actions create classes and
// attributes, which is a designer's work. Every use opens another dialog.
//
// TOMSchemesDialog is a modeless window hosting one canvas scheme editor with its own store, manager and
// history. A one-second timer keeps the caption "Метасхема: " + the scheme's name (" Имя не задано" for
// an empty one). The configuration store "TOMSchemesDialog" keeps "X", "Y", "W", "H", "url" (the name
// of the scheme shown when the dialog closed) and "store" (the scheme folder); the first show reopens
// that scheme from that folder. What the settings file says is checked before use: a "url" that is not
// a bare file name is ignored and logged, a "store" that is not an existing folder leaves the default
// folder, a width or height not above 0 keeps the dialog's size. A previous scheme that cannot be
// reopened is logged on "DP_OMSchemes" with "Не удалось загрузить предыдущую схему." and the dialog
// shows "Новая схема".
//
// UI thread only.
#include <memory>
#include <string>
#include <string_view>

#include "controls/dialogs.h"
#include "scenario/client_application.h"
#include "scenario/transport.h"  // completes the application's connection type

namespace kx {

namespace platform {
class TTimer;
}
class TKxAction;
class TKxschemeC2dEditor;

inline constexpr std::string_view kSchemesCommandCaption = "Метасхемы"_cp;
inline constexpr std::string_view kSchemesCommandGroup = "Системные"_cp;
inline constexpr std::string_view kSchemesCommandImage = "colors";
inline constexpr std::string_view kSchemesDialogCaptionPrefix = "Метасхема: "_cp;
inline constexpr std::string_view kSchemesDialogNoName = " Имя не задано"_cp;
inline constexpr std::string_view kSchemesPreviousFailed = "Не удалось загрузить предыдущую схему."_cp;
inline constexpr std::string_view kSchemesChannel = "DP_OMSchemes";
inline constexpr std::string_view kSchemesSettingsStore = "TOMSchemesDialog";

class TOMSchemesDialog : public TKxPropDialog {
  KX_CLASS(TOMSchemesDialog, TKxPropDialog)
 public:
  explicit TOMSchemesDialog(platform::TComponent* owner);
  ~TOMSchemesDialog() override;

  // The stored form's first show, the settings, then the remembered scheme (once).
  void FirstShow() override;
  void LoadSettings();
  void SaveSettings();
  // The timer's work: the caption from the scheme's name.
  void RefreshCaption();

  TKxschemeC2dEditor& Editor() const { return *editor_; }
  platform::TTimer* Timer() const { return timer_; }
  // The scheme name read from the settings (after LoadSettings).
  const std::string& RememberedScheme() const { return remembered_; }

  void BeforeDestruction() override;

 private:
  std::unique_ptr<TKxschemeC2dEditor> editor_;
  platform::TTimer* timer_ = nullptr;
  std::string remembered_;
  bool loaded_ = false;
  bool settingsSaved_ = false;
};

class TOMSchemesPlugin : public TCoreClientPlugin {
  KX_CLASS(TOMSchemesPlugin, TCoreClientPlugin)
 public:
  explicit TOMSchemesPlugin(platform::TComponent* owner);
  // Designers get the tool on the session's toolbar and the command enabled.
  void SessionStarted() override;
  void SessionStopped() override;
  // A new dialog owned by the plugin, anchored at the control that ran the command, shown modelessly.
  TOMSchemesDialog* ShowSchemesDialog();
  TKxAction* SchemesAction() const { return action_; }

 private:
  void AddToApplication();
  TKxAction* action_ = nullptr;
  bool added_ = false;
};

// Registers the plugin class (once) with the client plugins.
void RegisterSchemesPlugin();

}  // namespace kx
