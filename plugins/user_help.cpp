/*
 * Turns a help reference (file name, anchor, browser mode) into a command line for the desktop's
 * own program and starts it, and supplies the user interface that stores, edits and fires such
 * references. A reference passes from ResolveHelpFile through ExpandHelpFile and HelpTarget to
 * BuildHelpCommand, and OpenHelp hands the result to the command runner. The help button and the
 * form plugin each keep their own three values and open them through OpenHelpShowingErrors. Both
 * are edited with TUserHelpPropPanel: its host copies the values in before LoadValues and copies
 * them back after ApplyChanges. TUserHelpPlugin ties this to a session by placing buttons,
 * attaching a form plugin to loaded forms and refreshing visibility when the run mode changes.
 */
#include "plugins/user_help.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "controls/button.h"
#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/dialogs.h"
#include "controls/file_open_dialog.h"
#include "controls/form_builder.h"
#include "controls/kx_action.h"
#include "controls/kx_edit.h"
#include "controls/kx_menu.h"
#include "controls/message_box.h"
#include "foundation/config.h"
#include "foundation/errors.h"
#include "foundation/file_services.h"
#include "foundation/format.h"
#include "foundation/string_tools.h"
#include "foundation/sys_log.h"
#include "platform/codepage.h"
#include "platform/desktop_entry.h"
#include "platform/file_io.h"
#include "platform/process.h"
#include "platform/ui/application.h"
#include "platform/ui/messages.h"
#include "scenario/client_session.h"
#include "scenario/entity_session.h"
#include "scenario/sc_common.h"
#include "scenario/sc_registries.h"
#include "values/component_saver.h"

namespace kx {

namespace {

// Entity kinds of the place action: execution (2) only.
constexpr uint8_t kHelpActionKinds = 1 << 2;
constexpr std::string_view kHelpHeaderImage = "whatsthis";
constexpr std::string_view kHelpConfigureImage = "configure";
constexpr std::string_view kHelpViewImage = "view";

// The argument as "Строка запуска" shows it: in double quotes when it holds a blank or is empty.
std::string ShownArgument(const std::string& utf8) {
  // Arguments are held in UTF-8 while the displayed text is Windows-1251, so the conversion comes
  // before the test for blanks.
  const std::string text = platform::Utf8ToCp1251(utf8);
  return text.empty() || text.find_first_of(" \t") != std::string::npos ? "\"" + text + "\"" : text;
}

void ShowHelpError(const std::exception& e) { ShowErrorBox(e.what(), kHelpPluginCaption); }

}  // namespace

// The finder is a local static returned by reference: it is created on the first call, and
// assigning to the result replaces it for later callers. An empty function may be assigned too;
// BuildHelpCommand then finds no command.
THelpOpenExecFinder& HelpOpenExecFinder() {
  static THelpOpenExecFinder finder = [](const std::string& osPath) { return platform::DefaultOpenExec(osPath); };
  return finder;
}

THelpCommandRunner& HelpCommandRunner() {
  static THelpCommandRunner runner = [](const std::vector<std::string>& args) {
    // An empty vector has no program name, so args[0] and begin() + 1 below would be undefined.
    if (args.empty()) return false;
    platform::ChildProcess child;
    platform::ProcessOptions options;
    // The ChildProcess object is destroyed as soon as the lambda returns, so the program is
    // started detached from it.
    options.detached = true;
    options.quiet = true;
    return child.Start(args[0], std::vector<std::string>(args.begin() + 1, args.end()), options);
  };
  return runner;
}

// The digits are kept as text and never converted to a number, so they cannot overflow and leading
// zeros count: "#7" reads the key "helpfile7", "#07" reads "helpfile07".
std::string ResolveHelpFile(std::string_view text) {
  if (text.size() < 2 || text[0] != '#') return std::string(text);
  const std::string_view digits = text.substr(1);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::string(text);
  return GetConfigValue("common", Format("helpfile%s", {std::string(digits)})).GetString("");
}

// With the working folder /work, "docs\a.htm" becomes /work/docs/a.htm, while a name starting with
// a slash of either kind keeps its place. Callers test for an empty name first, because here it
// would expand to the working folder itself.
std::string ExpandHelpFile(std::string_view fileName) {
  std::string path(fileName);
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path.empty() || path[0] != '/') path = JoinPath(platform::WorkingFolder(), path);
  return path;
}

std::string HelpTarget(std::string_view fileName, std::string_view anchor, bool browserMode) {
  std::string target = ExpandHelpFile(fileName);
  if (!anchor.empty()) target = Format("%s#%s", {target, std::string(anchor)});
  if (browserMode) target = "file://" + target;
  // The target is always an absolute path or a URL; should it ever start with "-" it is made a path
  // of the working folder, so no program reads it as an option.
  if (!target.empty() && target[0] == '-') target = "./" + target;
  return target;
}

// Expects a name that ResolveHelpFile has already handled; "#1" passed here would be taken as a
// file of that name. An empty result means there is nothing to start, and it is not an error.
THelpCommand BuildHelpCommand(std::string_view fileName, std::string_view anchor, bool browserMode) {
  THelpCommand command;
  if (fileName.empty()) return command;
  const std::string exec = HelpOpenExecFinder() ? HelpOpenExecFinder()(platform::ToOsPath(ExpandHelpFile(fileName)))
                                                : std::string();
  if (exec.empty()) return command;
  command.Args = platform::BuildDesktopCommand(exec, platform::Cp1251ToUtf8(HelpTarget(fileName, anchor, browserMode)));
  // Text is built for display from the finished arguments and is not parsed back. The arguments
  // "viewer" and "/work/my help.htm" show as viewer "/work/my help.htm".
  for (const std::string& arg : command.Args) {
    if (!command.Text.empty()) command.Text += ' ';
    command.Text += ShownArgument(arg);
  }
  return command;
}

void OpenHelp(std::string_view fileReference, std::string_view anchor, bool browserMode) {
  const std::string fileName = ResolveHelpFile(fileReference);
  if (fileName.empty()) return;
  // The test uses the expanded path without the anchor, since "a.htm#ch2" is no file on disk. The
  // message carries the resolved name, so for a "#N" reference it shows the configured value and
  // not the number.
  if (!FileExists(ExpandHelpFile(fileName))) RaiseKxErrorFmt(kHelpFileNotFound, {fileName});
  const THelpCommand command = BuildHelpCommand(fileName, anchor, browserMode);
  if (command.Empty()) return;
  // A failed start is only written to the log; unlike a missing file it raises nothing, so the
  // user sees no message box.
  if (!HelpCommandRunner() || !HelpCommandRunner()(command.Args))
    TSysLog::WriteTo(kHelpChannel, Format("Не удалось запустить %s"_cp, {command.Text}));
}

// Used by click and menu handlers, so that an error such as a missing file ends in a message box
// and does not leave the handler as an exception.
void OpenHelpShowingErrors(std::string_view fileReference, std::string_view anchor, bool browserMode) {
  try {
    OpenHelp(fileReference, anchor, browserMode);
  } catch (const std::exception& e) {
    ShowHelpError(e);
  }
}

// ---- the help button

TUserHelpButton::TUserHelpButton(platform::TComponent* owner) : TDActionButton(owner) {}
TUserHelpButton::~TUserHelpButton() = default;

void TUserHelpButton::GetPropPanelClasses(std::vector<const TClassInfo*>& list) const {
  // The base's classes are collected in a list of their own so that the help page can go ahead of
  // them. Entries the caller already has in the list stay in front of both.
  std::vector<const TClassInfo*> base;
  TDActionButton::GetPropPanelClasses(base);
  list.push_back(&TUserHelpButtonPropPanel::StaticClass());
  list.insert(list.end(), base.begin(), base.end());
}

void TUserHelpButton::Execute() {
  TDActionButton::Execute();
  OpenHelpShowingErrors(FileName, Anchor, BrowserMode);
}

void TUserHelpButton::CreateControl() {
  TDActionButton::CreateControl();
  // Without a control the image and size are skipped. SetBounds passes the current left and top
  // back, so the button keeps its position and only its size changes.
  if (TKxButton* control = Button()) {
    control->Image().SetImageAddr(kHelpImage);
    control->SetBounds(control->Left(), control->Top(), kHelpButtonSide, kHelpButtonSide);
  }
}

// A key missing from the record leaves the field as it is. On a new button that means empty
// strings and browser mode on, which is why SaveToMaker can leave empty strings out.
void TUserHelpButton::LoadFromMaker(TObjMaker& record) {
  TDActionButton::LoadFromMaker(record);
  if (const TCell* cell = TComponentSaver::FindValue(record, kKeyHelpFileName)) FileName = ReadStrCell(cell);
  if (const TCell* cell = TComponentSaver::FindValue(record, kKeyHelpAnchor)) Anchor = ReadStrCell(cell);
  if (const TCell* cell = TComponentSaver::FindValue(record, kKeyHelpBrowserMode))
    BrowserMode = ReadBoolCell(cell, true);
}

void TUserHelpButton::SaveToMaker(TObjMaker& record) {
  TDActionButton::SaveToMaker(record);
  if (!FileName.empty()) TComponentSaver::StoreValue(record, kKeyHelpFileName, MakeStrCell(FileName));
  if (!Anchor.empty()) TComponentSaver::StoreValue(record, kKeyHelpAnchor, MakeStrCell(Anchor));
  // Stored for both values, because a missing key would load as the default true and a
  // switched-off mode would be lost.
  TComponentSaver::StoreValue(record, kKeyHelpBrowserMode, MakeBoolCell(BrowserMode ? 1 : 0));
}

std::string TUserHelpButton::GetCaptionText() const { return std::string(kHelpButtonKind); }

// ---- the property panels

TUserHelpPropPanel::TUserHelpPropPanel(platform::TComponent* owner) : TKxPropPanelCustom(owner) {
  Caption = std::string(kHelpPanelCaption);
  ImageAddr = std::string(kHelpImage);
  // The current layout is put back at the end of the control list, so controls added afterwards do
  // not land in this panel's column.
  TKxLayout* saved = CurrentLayout();
  NewLayout(this, lmColumn, 10, -1);
  file_ = AddComboBox(kHelpFileCaption, ckAbove, nullptr);
  file_->SetEditable(true);
  if (TKxImagePanel* caption = GetCaptionLabel(file_))
    caption->Text().SetTextStyle(tsWordWrap | tsHorizAlignLeft | tsVertAlignCenter);
  if (TKxButton* choose = file_->AddButton(kSideRight, 0)) {
    choose->Image().SetImageAddr(kHelpViewImage);
    choose->SetHint(std::string(kHelpChooseFileHint));
    choose->OnClick = [this](TObject*) { ChooseFile(); };
  }
  static_cast<TKxEdit*>(file_)->OnChange = [this](TObject*) {
    // loading_ is set while code changes the controls. Without this test, selecting an item in
    // RememberFileName could fire the handler and enter RememberFileName again.
    if (loading_) return;
    RememberFileName();
    UpdateCommand();
  };
  anchor_ = AddEdit(kHelpAnchorCaption, ckLeft);
  anchor_->OnChange = [this](TObject*) {
    if (!loading_) UpdateCommand();
  };
  browser_ = AddCheckBox(kHelpBrowserModeCaption, [this](TObject*) {
    if (!loading_) UpdateCommand();
  });
  command_ = AddEdit(kHelpCommandCaption, ckLeft);
  command_->SetOptions(command_->Options() | kpoReadOnly);
  check_ = AddButton(1, kHelpCheckCaption, kHelpViewImage, [this](TObject*) { CheckFile(); }, "", 0);
  SetCurrentLayout(saved);
  AskFile = [](const std::string& folder, const std::string&, std::string& chosen) {
    TFileDialogOptions options;
    options.Filter = std::string(kHelpAllFilesFilter);
    options.InitialFolder = folder;
    return ExecuteFileDialog(options, chosen);
  };
}

TUserHelpPropPanel::~TUserHelpPropPanel() = default;

// Reads the public fields, so the host must fill FileName, Anchor and BrowserMode before the call.
void TUserHelpPropPanel::LoadValues() {
  loading_ = true;
  try {
    // The store is named after the class, so the panel of a help button and the panel of a form
    // share one history of file names. ApplyChanges writes under the same name and key.
    TConfigStore store{std::string(ClassName())};
    const TCell* history = store.ReadValue(kKeyHelpFileCombo);
    file_->Clear();
    if (history) {
      TStringVector lines;
      // The history is one string with a file name per line. Blank pieces, such as the one after a
      // trailing line break, and names already in the list are dropped.
      SplitString(ReadStrCell(history), lines, "\r\n");
      for (const std::string& line : lines)
        if (!line.empty() && !file_->FindByText(line)) file_->AddItem(line, "", 0);
    }
  } catch (const std::exception& e) {
    // A damaged history costs its suggestions only.
    TSysLog::WriteTo(kHelpChannel, e.what());
  }
  // The values are set outside the try block, so they reach the controls even when the history
  // cannot be read.
  file_->SetTextSilently(FileName);
  anchor_->SetTextSilently(Anchor);
  // There is no silent call here as for the two texts; loading_ keeps the check box handler from
  // recomputing the command. It is computed once below, when all three controls are filled.
  browser_->SetChecked(BrowserMode);
  loading_ = false;
  UpdateCommand();
}

void TUserHelpPropPanel::ApplyChanges() {
  FileName = Trim(file_->GetText());
  Anchor = Trim(anchor_->Text().Text());
  BrowserMode = browser_->Checked();
  // The three values are taken before the history is written, so a store that fails costs only the
  // suggestions and not the user's edit.
  try {
    TConfigStore store{std::string(ClassName())};
    const TStringVector history = file_->GetStrings();
    store.WriteValue(kKeyHelpFileCombo, MakeStrCell(JoinStringList(&history, "\r\n", true)));
  } catch (const std::exception& e) {
    TSysLog::WriteTo(kHelpChannel, e.what());
  }
}

// Runs on each edit, so an error goes to the log and leaves the command line blank instead of
// interrupting the typing with a message box. It does not test whether the file exists; CheckFile
// does that through OpenHelp.
void TUserHelpPropPanel::UpdateCommand() {
  std::string text;
  try {
    text = BuildHelpCommand(ResolveHelpFile(Trim(file_->GetText())), Trim(anchor_->Text().Text()), browser_->Checked())
               .Text;
  } catch (const std::exception& e) {
    TSysLog::WriteTo(kHelpChannel, e.what());
  }
  command_->SetTextSilently(text);
}

// Changes only the combo's list in memory; the history reaches the configuration store in
// ApplyChanges, so cancelling the dialog does not save it.
void TUserHelpPropPanel::RememberFileName() {
  const std::string text = file_->GetText();
  if (text.empty()) return;
  TKxComboItem* item = file_->FindByText(text);
  if (!item) item = file_->AddItem(text, "", 0);
  loading_ = true;
  file_->SetSelectedItem(item);
  loading_ = false;
}

void TUserHelpPropPanel::ChooseFile() {
  // The dialog starts in the folder of the current file. If "#2" is configured as "docs\a.htm" and
  // the working folder is /work, the start folder is /work/docs; with no file it is empty.
  const std::string current = ResolveHelpFile(Trim(file_->GetText()));
  const std::string expanded = current.empty() ? std::string() : ExpandHelpFile(current);
  const std::size_t slash = expanded.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : expanded.substr(0, slash);
  std::string chosen;
  if (!AskFile || !AskFile(folder, expanded, chosen)) return;
  // The dialog answers in UTF-8 and the combo holds Windows-1251. The text is set silently, so the
  // two steps of the OnChange handler are called by hand below. A chosen file replaces a "#N"
  // reference with a literal name.
  file_->SetTextSilently(platform::Utf8ToCp1251(chosen));
  RememberFileName();
  UpdateCommand();
}

// Tries the values now in the controls, before they are applied. The text is passed unresolved
// because OpenHelp resolves "#N" itself.
void TUserHelpPropPanel::CheckFile() {
  OpenHelpShowingErrors(Trim(file_->GetText()), Trim(anchor_->Text().Text()), browser_->Checked());
}

TUserHelpButtonPropPanel::TUserHelpButtonPropPanel(platform::TComponent* owner) : TSEPropPanel(owner) {
  help_ = new TUserHelpPropPanel(this);
  help_->SetParent(this);
  help_->SetAlign(platform::TAlign::alClient);
  // Caption and image are set in the inner panel's constructor, so they can be copied as soon as
  // it exists.
  Caption = help_->Caption;
  ImageAddr = help_->ImageAddr;
}

TUserHelpButtonPropPanel::~TUserHelpButtonPropPanel() = default;

// The values must be copied in before the inner LoadValues, which moves them from the fields to
// the controls. Without a button the inner panel loads what its fields already hold.
void TUserHelpButtonPropPanel::LoadValues() {
  if (TUserHelpButton* button = Button()) {
    help_->FileName = button->FileName;
    help_->Anchor = button->Anchor;
    help_->BrowserMode = button->BrowserMode;
  }
  help_->LoadValues();
}

void TUserHelpButtonPropPanel::ApplyChanges() {
  // Comes first because it moves the controls into help_'s fields; copying earlier would give the
  // button the old values.
  help_->ApplyChanges();
  if (TUserHelpButton* button = Button()) {
    button->FileName = help_->FileName;
    button->Anchor = help_->Anchor;
    button->BrowserMode = help_->BrowserMode;
  }
}

// ---- the form plugin

TUserHelpFormPlugin::TUserHelpFormPlugin() : TFormPlugin(std::string(kHelpFormPluginName)) {
  holder_ = new platform::TComponent(nullptr);
  header_ = TKxAction::CreateWithShortCut(holder_, "", kHelpHeaderImage, 0, [this](TObject*) { HeaderClicked(); });
  header_->SetHint(std::string(kHelpInstruction));
  help_ = TKxAction::CreateWithShortCut(holder_, kHelpInstruction, kHelpImage, platform::ShortCut(platform::VK_F1, 0),
                                        [this](TObject*) { ShowHelp(); });
  help_->SetHint(std::string(kHelpInstruction));
  configure_ = TKxAction::CreateWithShortCut(holder_, kHelpConfigure, kHelpConfigureImage, 0,
                                             [this](TObject*) { Configure(); });
  menu_ = new TKxPopupMenu(holder_);
  TKxMenuItem::CreateForAction(menu_, help_);
  TKxMenuItem::CreateForAction(menu_, configure_);
  PopupMenu = [](TKxPopupMenu& menu) {
    const TPoint at = platform::GetCursorPos();
    menu.Popup(at.X, at.Y);
  };
  // No form is set yet, so InRunMode answers true and the file name is empty: all three actions
  // start hidden. AttachTo repeats the call once the form is known.
  UpdateVisibility();
}

// The actions and the menu belong to the holder and go with it; their handlers capture this, so
// they must not outlive the plugin.
TUserHelpFormPlugin::~TUserHelpFormPlugin() { delete holder_; }

bool TUserHelpFormPlugin::InRunMode() const {
  TCustomFormEntity* form = FormEntity();
  TClientSession* session = form ? form->GetClientSession() : nullptr;
  // Without a form or a session the answer is run mode, which keeps the configure action hidden.
  return session ? session->RunMode() : true;
}

void TUserHelpFormPlugin::LoadSettings(TComponentSaver& saver) {
  if (const TCell* cell = saver.ReadValue(kKeyHelpFileName)) FileName = ReadStrCell(cell);
  if (const TCell* cell = saver.ReadValue(kKeyHelpAnchor)) Anchor = ReadStrCell(cell);
  if (const TCell* cell = saver.ReadValue(kKeyHelpBrowserMode)) BrowserMode = ReadBoolCell(cell, true);
  // The file name decides whether the F1 and header actions show, so visibility must follow each
  // change to it.
  UpdateVisibility();
}

void TUserHelpFormPlugin::SaveSettings(TComponentSaver& saver) {
  // The file name is the condition for the whole record: an anchor or a browser mode without a
  // file is not stored.
  if (FileName.empty()) return;
  saver.WriteValue(kKeyHelpFileName, MakeStrCell(FileName));
  if (!Anchor.empty()) saver.WriteValue(kKeyHelpAnchor, MakeStrCell(Anchor));
  saver.WriteValue(kKeyHelpBrowserMode, MakeBoolCell(BrowserMode ? 1 : 0));
}

// With no file, design mode shows the header and configure actions, so that a file can be set, and
// run mode shows none. With a file, run mode shows the header and F1 actions and design mode shows
// all three.
void TUserHelpFormPlugin::UpdateVisibility() {
  const bool design = !InRunMode();
  help_->SetVisible(!FileName.empty());
  configure_->SetVisible(design);
  header_->SetVisible(design || !FileName.empty());
}

void TUserHelpFormPlugin::HeaderClicked() {
  if (InRunMode()) {
    help_->Execute();
  } else if (PopupMenu) {
    PopupMenu(*menu_);
  }
}

void TUserHelpFormPlugin::ShowHelp() { OpenHelpShowingErrors(FileName, Anchor, BrowserMode); }

void TUserHelpFormPlugin::Configure() {
  // The panel belongs to the dialog when there is one, else to this call.
  TKxPropHostDialog* dialog = RunConfigureDialog ? nullptr : new TKxPropHostDialog(nullptr);
  auto* panel = new TUserHelpPropPanel(dialog);
  // Releases the right object on every way out, including an exception. The dialog owns the panel
  // when there is one, so the panel is deleted directly only when no dialog exists.
  struct TFree {
    TKxPropHostDialog* Dialog;
    TUserHelpPropPanel* Panel;
    ~TFree() {
      if (Dialog)
        Dialog->Free();
      else
        delete Panel;
    }
  } freeLater{dialog, panel};
  // The panel edits copies, so the plugin's own values stay unchanged until the user confirms.
  panel->FileName = FileName;
  panel->Anchor = Anchor;
  panel->BrowserMode = BrowserMode;
  bool ok = false;
  if (dialog) {
    dialog->SetParent(platform::Application ? platform::Application->MainForm() : nullptr);
    dialog->SetPanel(panel);
    panel->LoadValues();
    ok = dialog->ShowModal() == mrOk;
  } else {
    panel->LoadValues();
    ok = RunConfigureDialog(*panel);
  }
  // Leaving here also skips ApplyChanges, so a cancelled dialog does not write the file name
  // history either.
  if (!ok) return;
  panel->ApplyChanges();
  FileName = panel->FileName;
  Anchor = panel->Anchor;
  BrowserMode = panel->BrowserMode;
  UpdateVisibility();
}

// Answers the first match in the form's plugin order. AttachTo relies on it to keep a form from
// getting a second help plugin.
TUserHelpFormPlugin* FindUserHelp(const TCustomFormEntity& form) {
  for (int32_t i = 0; i < form.GetPluginCount(); ++i)
    if (auto* help = dynamic_cast<TUserHelpFormPlugin*>(form.GetPlugin(i))) return help;
  return nullptr;
}

// ---- the plugin

TUserHelpPlugin::TUserHelpPlugin(platform::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = std::string(kHelpPluginCaption);
  Description = std::string(kHelpPluginHint);
  Group = std::string(kHelpPluginCategory);
  ImageName = std::string(kHelpImage);
  place_ = TDesignAction::CreateNamed(
      this, kHelpActionKinds, kPlaceHelpActionName, kPlaceHelpActionCaption, std::string_view(), "button:res>help",
      [this](TObject*) {
        // The session is looked up at the moment of the click, because the action is created in
        // the constructor, before SessionStarted. Without a client session the click does nothing.
        auto* session = Application() ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
        if (session) PlaceButton(*session);
      },
      0);
}

TUserHelpPlugin::~TUserHelpPlugin() = default;

void TUserHelpPlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  auto* session = Application() ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
  // The action and both signals need a TClientSession; with another kind of session, or none, the
  // plugin stays idle.
  if (!session) return;
  session->AddAction(place_);
  Connections()->Connect(session->OnFormLoaded(), SignalMethod<&TUserHelpPlugin::FormLoaded>(this));
  Connections()->Connect(session->OnModeChanged(), SignalMethod<&TUserHelpPlugin::ModeChanged>(this));
}

// Visibility depends on the run mode but is computed only on request, so each open form with a
// help plugin is told to refresh. Forms without one are skipped.
void TUserHelpPlugin::ModeChanged(platform::TComponent*, void*) {
  auto* session = Application() ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
  if (!session) return;
  for (int32_t i = 0; i < session->GetOpenFormCount(); ++i)
    if (auto* form = dynamic_cast<TCustomFormEntity*>(session->GetOpenForm(i)))
      if (TUserHelpFormPlugin* help = FindUserHelp(*form)) help->UpdateVisibility();
}

TUserHelpButton* TUserHelpPlugin::PlaceButton(IEntitySession& session) {
  TScenarioSelection& selection = session.Selection();
  TScenarioEntity* parent = selection.GetPrimary();
  if (!parent) return nullptr;
  // The selected entity becomes both the owner and the parent entity of the button.
  auto* button = new TUserHelpButton(parent);
  PlaceNewEntity(
      *button, selection.ControlPoint,
      [&] {
        button->SetParentEntity(parent);
        button->SetSession(&session);
        button->BuildControl();
      },
      false);
  return button;
}

TUserHelpFormPlugin* TUserHelpPlugin::AttachTo(TCustomFormEntity& form) {
  if (TUserHelpFormPlugin* existing = FindUserHelp(form)) return existing;
  auto* help = new TUserHelpFormPlugin();
  help->SetFormEntity(&form);
  // Must follow SetFormEntity, because the run mode is read through the form's session; before
  // that a form in design mode would count as running.
  help->UpdateVisibility();
  // Only the header and F1 actions join the form; the configure action is reached through the
  // header's popup menu in design mode.
  form.AddFormAction(help->HeaderAction(), 1);
  form.AddFormAction(help->HelpAction(), 0);
  return help;
}

void TUserHelpPlugin::FormLoaded(platform::TComponent*, void* parameter) {
  // The signal passes an untyped pointer, so this handler may only be connected to one that sends
  // TFormLoadParams. A null pointer, a result that is no form, or a form without a control is
  // ignored.
  auto* request = static_cast<TFormLoadParams*>(parameter);
  auto* form = request ? dynamic_cast<TCustomFormEntity*>(request->ResultEntity) : nullptr;
  if (!form || !form->GetControl()) return;
  AttachTo(*form);
}

void TUserHelpActionMapper::MapActions() {
  IEntitySession* session = GetSession();
  TScenarioEntity* entity = session ? session->Selection().GetPrimary() : nullptr;
  // IsContainer answers a number and not a yes or no: only 1 and 2 are accepted, so another
  // non-zero value denies the action. Kind 2 is the same kind whose bit is set in
  // kHelpActionKinds.
  const int32_t container = entity ? entity->IsContainer() : 0;
  if (entity && GetEntityKind(entity) == 2 && (container == 1 || container == 2))
    AllowAction(kPlaceHelpActionName);
  else
    DenyAction(kPlaceHelpActionName);
}

// Each class is looked up by name before it is registered, so the function can be called again.
// The plugin class is skipped until PluginClassesStarted answers true; a later call then adds it
// and leaves the other two as they are.
void RegisterUserHelp() {
  TClassList& entities = EntityClassList();
  if (!entities.FindClassOrNil(TUserHelpButton::StaticClass().Name()))
    entities.RegisterClass(TUserHelpButton::StaticClass());
  if (PluginClassesStarted() && !PluginClasses().FindClassOrNil(TUserHelpPlugin::StaticClass().Name()))
    PluginClasses().RegisterClass(TUserHelpPlugin::StaticClass());
  TClassList& mappers = ActionMapperClassList();
  if (!mappers.FindClassOrNil(TUserHelpActionMapper::StaticClass().Name()))
    mappers.RegisterClass(TUserHelpActionMapper::StaticClass());
}

}  // namespace kx
