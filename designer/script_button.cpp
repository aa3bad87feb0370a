/*
 * Keeps a script inside a form button and gives three ways to reach it: a click in run mode parses
 * and evaluates it, a click in design mode opens an editor dialog, and a property page embeds the
 * same editor. All three work on the one file store and the one root context that the button
 * holds, so what an editor applies is what the next run reads. The main file is ensured when a
 * fresh control is created or after a load, and the whole tree travels with the saved form as one
 * value.
 */
#include "designer/script_button.h"

#include "controls/button.h"
#include "controls/dialogs.h"
#include "controls/kx_form.h"
#include "designer/script_editor.h"
#include "designer/script_text_panel.h"
#include "foundation/cells.h"
#include "foundation/class_registry.h"
#include "foundation/format.h"
#include "foundation/job_manager.h"
#include "foundation/sys_log.h"
#include "objmodel/om_entities.h"
#include "scenario/client_application.h"
#include "scenario/data_source.h"
#include "scenario/full_script_context.h"
#include "scenario/main_form.h"
#include "scenario/sc_registries.h"
#include "script/ds_unit.h"
#include "script/file_unit.h"
#include "script/function_parser.h"
#include "script_runtime/script_context.h"
#include "script_runtime/script_errors.h"
#include "script_runtime/script_functions.h"
#include "script_runtime/script_values.h"
#include "values/component_saver.h"

namespace kx {

using namespace platform;

// ---- TDScriptButton

TDScriptButton::TDScriptButton(TComponent* owner) : TDActionButton(owner) {}

TDScriptButton::~TDScriptButton() = default;

void TDScriptButton::CreateControl() {
  TDActionButton::CreateControl();
  if (TKxButton* button = Button()) {
    button->Image().SetImageAddr(kScriptButtonImage);
    button->Text().SetText(kScriptButtonText);
  }
  // While loading, the check is left to AfterLoad, so no empty file is made before the stored tree
  // is read.
  if (!IsLoading()) EnsureMainFile();
}

void TDScriptButton::AfterLoad() {
  TDActionButton::AfterLoad();
  EnsureMainFile();
}

void TDScriptButton::EnsureMainFile() {
  // An existing file is left as it is, so repeated calls cannot wipe a script.
  if (Local().Exists(kScriptButtonMainFile)) return;
  TCellPtr empty(MakeStrCell({}));
  Local().WriteFile(kScriptButtonMainFile, empty.get());
}

void TDScriptButton::GetPropPanelClasses(std::vector<const TClassInfo*>& list) const {
  TDActionButton::GetPropPanelClasses(list);
  // The insertion comes after the base has filled the list; the other way round, base pages could
  // not be placed behind this one by position.
  list.insert(list.begin(), &TScriptPropPanel::StaticClass());
}

void TDScriptButton::LoadFromMaker(TObjMaker& record) {
  TDActionButton::LoadFromMaker(record);
  // A record without the value leaves the tree untouched and marks no error.
  if (const TCell* cell = TComponentSaver::FindValue(record, kScriptButtonValue)) {
    try {
      Local().SetRecord(cell);
    } catch (const std::exception& e) {
      // The button starts from an empty tree; AfterLoad gives it its main file.
      MarkLoadError(e.what());
      Local().SetRecord(nullptr);
    }
  }
}

void TDScriptButton::SaveToMaker(TObjMaker& record) {
  TDActionButton::SaveToMaker(record);
  TComponentSaver::StoreValue(record, kScriptButtonValue, Local().GetRecord());
}

void TDScriptButton::Execute() {
  TDActionButton::Execute();
  if (InRunModeNow())
    RunScript();
  else
    OpenEditor();
}

TContext* TDScriptButton::ScriptContext() {
  // The editors and the contexts of a run hold this object by plain pointer, so it must not be
  // replaced while one of them is in use.
  if (!context_) context_ = CreateFullScriptContext();
  return context_.get();
}

int32_t TDScriptButton::ScriptClassID() const {
  TCustomDataSource* dataSource = GetDataSource();
  return dataSource ? ScriptClassIDT(dataSource->GetClassType()) : 0;
}

void TDScriptButton::RunScript() {
  TCellPtr cell(Local().ReadFile(kScriptButtonMainFile));
  std::string text = cell ? ReadStrCell(cell.get()) : std::string();
  // A text cell ends in a zero that is no part of the text.
  if (!text.empty() && text.back() == '\0') text.pop_back();
  // The job object lives until the method is left, by return or by exception.
  TLongJob job(kScriptRunJobId, std::string(kScriptRunJobCaption) + GetUserHint(), 0, 0, 0);
  TContext* root = ScriptContext();
  // Declared outside the inner block because the parsed tree must outlive the parse context.
  TValueRef tree;
  try {
    {
      // This context ends with the block, so what parsing leaves in it is not there when the
      // script runs.
      TContext parseContext(root);
      TFunctionParser parser;
      tree.reset(parser.Parse(&parseContext, text));
    }
    TContext runContext(root);
    SetFileStore(&runContext, &Root());
    if (TCustomDataSource* dataSource = GetDataSource()) SetScriptDataSource(&runContext, dataSource);
    // The value of the script is held only to be released; a click has no use for it.
    TValueRef result(EvalScriptValue(&runContext, tree.get(), text));
  } catch (const EParse& e) {
    // The type and position stay as they were, so a caller can still catch by kind. The place is
    // computed from the same trimmed text the parser was given.
    throw EParse(ScriptMessageWithPlace(e.Message, text, e.Position), e.Position, e.Text);
  } catch (const EScript& e) {
    throw EScript(ScriptMessageWithPlace(e.Message, text, e.Position), e.Position);
  }
}

TKxPropHostDialog* TDScriptButton::OpenEditor() {
  // One editor a button: a click while it is open brings it forward. A closed one may still wait for
  // its deferred release: it gives up the name and stays the button's until then.
  if (auto* open = dynamic_cast<TKxPropHostDialog*>(FindComponent(kButtonScriptEditorName))) {
    if (open->Visible()) {
      open->BringToFront();
      return open;
    }
    // Frees the name for the dialog made below, which the next click must find by it.
    open->SetName("");
  }
  auto* dialog = new TKxPropHostDialog(this);
  try {
    dialog->SetName(kButtonScriptEditorName);
    dialog->KeepState = true;
    TWinControl* parent = nullptr;
    if (TClientApplication* app = ClientApplication()) parent = app->GetDesktop();
    if (!parent && Button()) {
      TKxCustomPanel* form = FindParentForm(Button());
      // Without a desktop, the dialog goes beside the form, in the form's parent, or on the form
      // itself when it has none.
      parent = form && form->Parent() ? form->Parent() : form;
    }
    dialog->SetParent(parent);
    auto* editor = new TScriptEditor(dialog);
    editor->SetBounds(0, 0, 640, 420);
    // These three come before OpenFile, which does nothing without a file system and passes the
    // context and class to each text panel as it creates it.
    editor->FileSystem = &Root();
    editor->ScriptContext = ScriptContext();
    editor->ClassIDT = ScriptClassID();
    dialog->SetPanel(editor);
    // The path goes through the root, hence the "local:" prefix; RunScript reads the same file
    // from the local tree without it.
    editor->OpenFile(kScriptButtonMainPath);
    dialog->Show();
  } catch (...) {
    // A half-built dialog must not stay among the button's components.
    dialog->Free();
    throw;
  }
  return dialog;
}

// ---- TScriptPropPanel

TScriptPropPanel::TScriptPropPanel(TComponent* owner) : TSEPropPanel(owner) {
  Caption = std::string(kScriptButtonText);
  ImageAddr = std::string(kScriptEditorImage);
  editor_ = new TScriptEditor(this);
  editor_->SetParent(this);
  editor_->SetAlignClient(true);
}

void TScriptPropPanel::LoadValues() {
  TSEPropPanel::LoadValues();
  auto* button = dynamic_cast<TDScriptButton*>(GetEntity());
  // For another kind of entity the editor gets no file system and opens nothing.
  if (!button) return;
  editor_->FileSystem = &button->Root();
  editor_->ScriptContext = button->ScriptContext();
  editor_->ClassIDT = button->ScriptClassID();
  editor_->LoadValues();
  // On a repeated load the file is already open, so it is only selected again and the text in its
  // panel is not read anew.
  editor_->OpenFile(kScriptButtonMainPath);
}

void TScriptPropPanel::ApplyChanges() {
  TSEPropPanel::ApplyChanges();
  ExecutePanelApply(editor_);
}

void RegisterScriptButton() {
  TClassList& entities = EntityClassList();
  // The lookup by class name makes a second call do nothing.
  if (!entities.FindClassOrNil(TDScriptButton::StaticClass().Name()))
    entities.RegisterClass(TDScriptButton::StaticClass());
}

}  // namespace kx
