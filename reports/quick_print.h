#pragma once
// Quick print: opens a document that a report has just written. With quick printing on (a report
// button that asks for it pushes the flag around its generation), the program and parameter template
// configured for the document's extension start; otherwise, and when nothing is configured, the desktop's
// opener gets the document, but only for ".DOC", ".HTML", ".XLS" and ".TXT".
//
// The settings live in "QuickPrintSettings.kxo" in the working folder, a numbered-field record whose
// top-level fields 1..n are the entries {1 extension with its dot, 2 program, 3 parameter template}
// (doc/quick_print.md). They are read anew for every document and every opening of the dialog.
//
// The parameter template is user text. It is never given to a shell: it is split into arguments as
// TFileExecuter::SetParameterText splits (blanks separate, double quotes group), and then, inside each
// argument, "%s" becomes the document's full path and "%%" a single "%". The path lands in its argument
// whole, whatever it holds (blanks, quotes, ";", "$(...)"), and is never read again. At most one "%s";
// any other "%" sequence is refused with kQuickPrintBadTemplate before anything starts.
//
// UI thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/dialogs.h"
#include "foundation/obj_maker.h"
#include "foundation/text.h"
#include "scenario/client_application.h"
#include "scenario/transport.h"

namespace kx {

class TKxAction;
class TKxMemo;
class TKxToolBar;

inline constexpr std::string_view kQuickPrintSettingsFile = "QuickPrintSettings.kxo";
inline constexpr std::string_view kQuickPrintCaption = "Быстрая печать"_cp;
inline constexpr std::string_view kQuickPrintDescription = "Настройка быстрой печати"_cp;
inline constexpr std::string_view kQuickPrintCategory = "Системные"_cp;
inline constexpr std::string_view kQuickPrintImage = "printer";
inline constexpr std::string_view kQuickPrintDialogCaption = "Настройки быстрой печати"_cp;
inline constexpr std::string_view kQuickPrintSaveCaption = "Сохранить"_cp;
inline constexpr std::string_view kQuickPrintSaveImage = "res>apply";
inline constexpr std::string_view kQuickPrintCloseCaption = "Закрыть"_cp;
// A parameter template with a "%" sequence other than "%s" and "%%", or more than one "%s" (followed by
// the template).
inline constexpr std::string_view kQuickPrintBadTemplate = "Недопустимый шаблон параметров быстрой печати: "_cp;
// A settings file whose record does not hold entries of three texts (followed by the file's path).
inline constexpr std::string_view kQuickPrintSettingsDamaged = "Повреждён файл настроек быстрой печати: "_cp;

// The full path of the settings file: kQuickPrintSettingsFile in the working folder.
std::string QuickPrintSettingsPath();

// The argument vector of a parameter template for a document (see the header's comment); raises
// kQuickPrintBadTemplate + the template for a "%" sequence other than "%s" and "%%" or a second "%s".
std::vector<std::string> QuickPrintArguments(std::string_view parameterTemplate, std::string_view document);

// The per-extension settings: one owned record, entries 1-based.
class TDPQuickPrintSettings {
 public:
  TDPQuickPrintSettings();

  void Clear();
  // Appends entry n + 1 with its three fields.
  void Add(std::string_view extension, std::string_view program, std::string_view parameters);
  int32_t GetCount() const;
  // Fields of a 1-based entry; empty outside 1..count.
  std::string GetExtension(int32_t index) const;
  std::string GetProgram(int32_t index) const;
  std::string GetParameters(int32_t index) const;
  // The first entry whose extension equals the given one ignoring letter case: true and its index.
  bool Find(std::string_view extension, int32_t& index) const;
  // Clears, then one entry for every three lines (a short last entry gets empty texts).
  void SetText(std::string_view text);
  // Extension, program and parameters of each entry, one a line, each line ended by "\r\n".
  std::string GetText() const;
  // A missing file clears the settings. A file that is no record file raises the container's error; one
  // whose entries are not records of texts raises kQuickPrintSettingsDamaged + the path. Either way
  // the settings are left as they were.
  void LoadFromFile(const std::string& path);
  // Creates the folder and its parents, then writes the record.
  void SaveToFile(const std::string& path);

  const TObjMaker& Record() const { return record_; }

 private:
  std::string Field(int32_t index, uint32_t field) const;
  mutable TObjMaker record_;  // moved into an entry and back by the readers
};

// The quick-print plugin: the settings action, the quick-printing flag and its saved states.
class TDPQuickPrint : public TCoreClientPlugin {
  KX_CLASS(TDPQuickPrint, TCoreClientPlugin)

 public:
  explicit TDPQuickPrint(platform::TComponent* owner);

  // Starts the program for the document (see the header's comment); true when one was started. An
  // empty name opens nothing. A failing start raises the system's error.
  bool OpenDocument(std::string_view fileName);

  bool QuickPrinting() const { return quickPrinting_; }
  void SetQuickPrinting(bool on) { quickPrinting_ = on; }
  // Saves the flag and sets it; Pop gives back the last saved value (false when none is saved).
  void Push(bool on);
  void Pop();
  size_t SavedStateCount() const { return savedStates_.size(); }

  TKxAction* SettingsAction() const { return settingsAction_; }

 private:
  TKxAction* settingsAction_ = nullptr;  // owned as a component
  bool quickPrinting_ = false;
  std::vector<bool> savedStates_;
};

// The application's quick-print plugin; none without an application or the plugin.
TDPQuickPrint* FindQuickPrint();
// OpenDocument of the application's plugin; false without one.
bool OpenQuickPrintDocument(std::string_view fileName);
// Push / Pop of the application's plugin; nothing without one.
void PushQuickPrint(bool on);
void PopQuickPrint();

// The settings dialog: a memo with the text form of the settings, "Сохранить" on a toolbar (the
// dialog stays open), "Закрыть" to close without saving.
class TDPQuickPrintDialog : public TKxCustomDialog {
  KX_CLASS(TDPQuickPrintDialog, TKxCustomDialog)

 public:
  explicit TDPQuickPrintDialog(platform::TComponent* owner);
  // The memo shows the settings file's text form; empty when there is no file.
  void Fill();
  // Parses the memo and writes the settings file.
  void Save();

  TKxMemo* Memo() const { return memo_; }
  TKxAction* SaveAction() const { return saveAction_; }
  TKxToolBar* ToolBar() const { return toolBar_; }

 private:
  TKxMemo* memo_ = nullptr;
  TKxToolBar* toolBar_ = nullptr;
  TKxAction* saveAction_ = nullptr;
};

// The settings action's handler: the dialog over the desktop, filled and shown modally.
void ShowQuickPrintSettings();

// The plugin into PluginClasses (once, when the registry is started).
void RegisterQuickPrintClasses();

}  // namespace kx
