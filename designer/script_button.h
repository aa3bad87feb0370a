#pragma once
// The script button: a button on a form whose click runs a script kept with the button. In run mode a
// click parses and runs "\main.kxl" of the button's own file tree; in design mode it opens the script
// editor on the button's files in a dialog that is not modal. The property dialog has the script page
// (TScriptPropPanel) with the same editor.
//
// Files: the button's tree ("local", kept with the form), the disk ("file", the whole disk by design:
// running scripts is the script language's job) and the working folder ("work"). Saved form: besides the
// action button's values, "Script" holds a compact copy of the local tree's record; a stored value that
// is no sound tree marks the form as loaded with errors and the button starts with an empty main file.
//
// Every run starts from two fresh contexts below the button's script context (made on first use): one
// to parse in, one to run in holding "filestore" (the root) and "datasource" (the button's data source)
// as references. A parse or run error reaches the caller as the same kind of error, its message followed
// by the line and column of its place. UI thread only.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "dataparts/action_buttons.h"
#include "script/virtual_fs.h"
#include "scenario/scenario_entity.h"

namespace kx {

class TContext;
class TKxPropHostDialog;
class TScriptEditor;

inline constexpr std::string_view kScriptButtonMainFile = "\\main.kxl";
inline constexpr std::string_view kScriptButtonMainPath = "local:\\main.kxl";
inline constexpr std::string_view kScriptButtonText = "Скрипт"_cp;
inline constexpr std::string_view kScriptButtonImage = "execution";
inline constexpr std::string_view kScriptButtonValue = "Script";
inline constexpr std::string_view kScriptRunJobId = "15DBA79A-6057-4E2D-85B5-C0F6D73E6F6D";
inline constexpr std::string_view kScriptRunJobCaption = "Выполнение... "_cp;
inline constexpr std::string_view kButtonScriptEditorName = "ButtonScriptEditor";

class TDScriptButton : public TDActionButton {
  KX_CLASS(TDScriptButton, TDActionButton)

 public:
  explicit TDScriptButton(platform::TComponent* owner);
  ~TDScriptButton() override;

  // After the base: the image "execution" and the text "Скрипт"; the main file unless loading.
  void CreateControl() override;
  void AfterLoad() override;
  // The script page first.
  void GetPropPanelClasses(std::vector<const TClassInfo*>& list) const override;
  void LoadFromMaker(TObjMaker& record) override;
  void SaveToMaker(TObjMaker& record) override;
  // Run mode: runs the main file; design mode: opens the editor dialog.
  void Execute() override;

  void RunScript();
  // The editor dialog, shown; owned by the button.
  TKxPropHostDialog* OpenEditor();
  // "\main.kxl" written as an empty text when the local tree has none.
  void EnsureMainFile();
  // Made on first use and kept.
  TContext* ScriptContext();
  // The class id of the data source's class; 0 without a data source.
  int32_t ScriptClassID() const;

  TVFSRoot& Root() { return files_.Root(); }
  TVFSLocal& Local() { return files_.Local(); }

 private:
  TScriptFileStore files_;
  std::unique_ptr<TContext> context_;
};

class TScriptPropPanel : public TSEPropPanel {
  KX_CLASS(TScriptPropPanel, TSEPropPanel)

 public:
  explicit TScriptPropPanel(platform::TComponent* owner);
  // The button's root, context and class to the editor, its LoadValues, then the main file opened.
  void LoadValues() override;
  // The editor's Apply: the open files into the button's tree.
  void ApplyChanges() override;
  TScriptEditor* Editor() const { return editor_; }

 private:
  TScriptEditor* editor_ = nullptr;
};

// Registers TDScriptButton with the form entity classes (once).
void RegisterScriptButton();

}  // namespace kx
