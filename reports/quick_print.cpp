// Quick print: the settings record, the safe argument vector of a parameter template, the plugin that
// opens documents, and the settings dialog.
#include "reports/quick_print.h"

#include <algorithm>
#include <array>

#include "controls/kx_action.h"
#include "controls/kx_memo.h"
#include "controls/kx_tool_bar.h"
#include "foundation/cells.h"
#include "foundation/errors.h"
#include "foundation/file_executer.h"
#include "foundation/file_services.h"
#include "platform/collation.h"
#include "platform/ui/form.h"
#include "scenario/main_form.h"

namespace kx {

// Keeps a list of programs and parameter templates by file extension, and opens documents with
// them. The plugin reloads the settings file for each document, looks up the extension while quick
// printing is on, turns the template into an argument vector and runs the program; a few
// extensions fall back to running the document itself. The dialog edits the same file as plain
// text, three lines to an entry, so its saved changes apply from the next document opened. Free
// functions reach the plugin through the client application and do nothing when it isn't there.
std::string QuickPrintSettingsPath() { return JoinPath(GetStartDir(), kQuickPrintSettingsFile); }

// Splits the template into arguments first and substitutes afterwards, so a path with spaces stays
// within one argument: "-f%s" with "C:\a b.doc" gives the single argument "-fC:\a b.doc". "%%"
// gives one "%"; a lone "%" at an argument's end or any other letter after it raises. A template
// without "%s" is accepted, and the document is then not passed.
std::vector<std::string> QuickPrintArguments(std::string_view parameterTemplate, std::string_view document) {
  TFileExecuter splitter;
  splitter.SetParameterText(parameterTemplate);
  std::vector<std::string> out;
  int placeholders = 0;
  const auto refuse = [&] { RaiseKxError(std::string(kQuickPrintBadTemplate) + std::string(parameterTemplate)); };
  for (const std::string& argument : splitter.Parameters) {
    std::string built;
    for (size_t i = 0; i < argument.size(); ++i) {
      if (argument[i] != '%') {
        built += argument[i];
        continue;
      }
      if (i + 1 >= argument.size()) refuse();
      const char next = argument[++i];
      if (next == '%') {
        built += '%';
      } else if (next == 's') {
        // Counted over the whole template, not per argument, so a second "%s" raises even in
        // another argument.
        if (++placeholders > 1) refuse();
        built += document;  // the path itself, never scanned again
      } else {
        refuse();
      }
    }
    out.push_back(std::move(built));
  }
  return out;
}

// ---- TDPQuickPrintSettings ----

TDPQuickPrintSettings::TDPQuickPrintSettings() { Clear(); }

void TDPQuickPrintSettings::Clear() { record_.CreateNewObject(100, true, 0); }

// Entries count from 1 and a new one goes right after the last: with two held, it becomes entry 3.
// Fields 1, 2 and 3 are extension, program and parameters, the order Field's callers rely on.
void TDPQuickPrintSettings::Add(std::string_view extension, std::string_view program, std::string_view parameters) {
  const auto index = static_cast<uint32_t>(GetCount() + 1);
  record_.Enter(index);
  record_.SetStr(1, extension);
  record_.SetStr(2, program);
  record_.SetStr(3, parameters);
  record_.Leave();
}

int32_t TDPQuickPrintSettings::GetCount() const { return static_cast<int32_t>(record_.GetFieldCount(0)); }

// An index out of range, a missing field or one that isn't text reads as an empty string. Enter
// must be matched by Leave, because GetCount and the next Enter work from the record's root.
std::string TDPQuickPrintSettings::Field(int32_t index, uint32_t field) const {
  if (index < 1 || index > GetCount()) return {};
  record_.Enter(static_cast<uint32_t>(index));
  const TCell* cell = record_.GetCell(field);
  std::string text = cell && GetCellType(cell) == CELL_STR ? ReadStrCell(cell) : std::string();
  record_.Leave();
  return text;
}

std::string TDPQuickPrintSettings::GetExtension(int32_t index) const { return Field(index, 1); }
std::string TDPQuickPrintSettings::GetProgram(int32_t index) const { return Field(index, 2); }
std::string TDPQuickPrintSettings::GetParameters(int32_t index) const { return Field(index, 3); }

// Ignores case, and the first match wins when an extension is listed twice. On failure index is
// left untouched. The dot counts: an entry "doc" doesn't match ".doc".
bool TDPQuickPrintSettings::Find(std::string_view extension, int32_t& index) const {
  const std::string wanted = platform::LowerCase1251(extension);
  for (int32_t i = 1; i <= GetCount(); ++i)
    if (platform::LowerCase1251(GetExtension(i)) == wanted) {
      index = i;
      return true;
    }
  return false;
}

void TDPQuickPrintSettings::SetText(std::string_view text) {
  // Lines as a memo gives them: "\r\n", "\n" or "\r" end a line; a final break adds no empty line.
  std::vector<std::string> lines;
  std::string line;
  bool pending = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(std::move(line));
      line.clear();
      pending = false;
      // Steps over the "\n" of a "\r\n" pair, which would otherwise add an empty line and shift
      // every later field by one.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
      pending = true;
    }
  }
  if (pending) lines.push_back(std::move(line));
  Clear();
  for (size_t i = 0; i < lines.size(); i += 3) {
    // Lines missing from the last group read as empty: four lines give two entries, the second
    // with only an extension.
    const auto at = [&](size_t k) { return k < lines.size() ? std::string_view(lines[k]) : std::string_view(); };
    Add(at(i), at(i + 1), at(i + 2));
  }
}

// Writes empty fields as empty lines too, so each entry keeps its three lines and SetText reads
// the same entries back.
std::string TDPQuickPrintSettings::GetText() const {
  std::string out;
  for (int32_t i = 1; i <= GetCount(); ++i)
    for (const std::string& line : {GetExtension(i), GetProgram(i), GetParameters(i)}) out += line + "\r\n";
  return out;
}

// A missing file means no entries, not an error. The file is read into a separate object and
// checked whole, so when a check raises, the entries already held stay as they were.
void TDPQuickPrintSettings::LoadFromFile(const std::string& path) {
  if (!FileExists(path)) {
    Clear();
    return;
  }
  TObjMaker loaded;
  loaded.LoadFromFile(path);
  // Every entry a record whose three fields, where present, are texts.
  const uint32_t count = loaded.GetFieldCount(0);
  for (uint32_t i = 1; i <= count; ++i) {
    const TCell* entry = loaded.GetCell(i);
    bool sound = entry && GetCellType(entry) == CELL_NODE && loaded.GetFieldCount(i) <= 3;
    if (sound) {
      loaded.Enter(i);
      for (uint32_t field = 1; sound && field <= 3; ++field) {
        const TCell* cell = loaded.GetCell(field);
        sound = !cell || GetCellType(cell) == CELL_STR;
      }
      // Left before the raise below, so Enter and Leave stay paired for a damaged entry as well.
      loaded.Leave();
    }
    if (!sound) RaiseKxError(std::string(kQuickPrintSettingsDamaged) + path);
  }
  record_.SetObject(loaded.ExtractObject(false));
  record_.SetOwns(true);
}

void TDPQuickPrintSettings::SaveToFile(const std::string& path) {
  const std::string folder = ExtractFilePath(path);
  // A path without a folder part skips the folder check; otherwise the missing folders are created
  // before writing.
  if (!folder.empty() && !DirectoryExists(folder) && !ForceDirectories(folder)) RaiseLastOSError();
  record_.SaveToFile(path);
}

// ---- TDPQuickPrint ----

TDPQuickPrint::TDPQuickPrint(platform::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = std::string(kQuickPrintCaption);
  Description = std::string(kQuickPrintDescription);
  Group = std::string(kQuickPrintCategory);
  ImageName = std::string(kQuickPrintImage);
  settingsAction_ = TKxAction::CreateInCategory(this, kQuickPrintCategory, kQuickPrintCaption, kQuickPrintDescription,
                                                kQuickPrintImage, [](TObject*) { ShowQuickPrintSettings(); });
}

// Answers false, running nothing, for an empty name or when neither an entry nor the desktop list
// covers the extension. Errors from damaged settings or a bad template are raised, not turned into
// false.
bool TDPQuickPrint::OpenDocument(std::string_view fileName) {
  if (fileName.empty()) return false;
  const std::string document(fileName);
  const std::string extension = ExtractFileExt(document);
  TDPQuickPrintSettings settings;
  settings.LoadFromFile(QuickPrintSettingsPath());

  std::string program;
  std::vector<std::string> parameters;
  int32_t index = 0;
  if (quickPrinting_ && settings.Find(extension, index)) {
    program = settings.GetProgram(index);
    parameters = QuickPrintArguments(settings.GetParameters(index), document);
  }
  // Reached with quick printing off, with no matching entry, or with an entry whose program is
  // empty.
  if (program.empty()) {
    static constexpr std::array<std::string_view, 4> kOpenedByDesktop = {".DOC", ".HTML", ".XLS", ".TXT"};
    // The list is in upper case, so ".txt" is found as ".TXT"; the comparison is exact, so ".docx"
    // isn't covered by ".DOC".
    const std::string upper = platform::UpperCase1251(extension);
    if (std::find(kOpenedByDesktop.begin(), kOpenedByDesktop.end(), upper) == kOpenedByDesktop.end()) return false;
    program = document;
    parameters.clear();
  }
  TFileExecuter executer;
  executer.FileName = program;
  executer.Parameters = std::move(parameters);
  executer.WorkDir = ExtractFilePath(document);
  executer.Run();
  return true;
}

// Saves the current state so that calls can nest. Starting from off, Push(true) then Push(false)
// leaves it off; one Pop brings back on, the next off.
void TDPQuickPrint::Push(bool on) {
  savedStates_.push_back(quickPrinting_);
  quickPrinting_ = on;
}

// A Pop without a matching Push turns quick printing off.
void TDPQuickPrint::Pop() {
  if (savedStates_.empty()) {
    quickPrinting_ = false;
    return;
  }
  quickPrinting_ = savedStates_.back();
  savedStates_.pop_back();
}

TDPQuickPrint* FindQuickPrint() {
  TClientApplication* app = ClientApplication();
  return app ? dynamic_cast<TDPQuickPrint*>(app->FindPlugin(TDPQuickPrint::StaticClass())) : nullptr;
}

bool OpenQuickPrintDocument(std::string_view fileName) {
  TDPQuickPrint* plugin = FindQuickPrint();
  return plugin && plugin->OpenDocument(fileName);
}

void PushQuickPrint(bool on) {
  if (TDPQuickPrint* plugin = FindQuickPrint()) plugin->Push(on);
}

void PopQuickPrint() {
  if (TDPQuickPrint* plugin = FindQuickPrint()) plugin->Pop();
}

// ---- TDPQuickPrintDialog ----

TDPQuickPrintDialog::TDPQuickPrintDialog(platform::TComponent* owner) : TKxCustomDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kQuickPrintDialogCaption);
  SetButtons(dbCancel);
  // OK is hidden and Cancel serves as the close button; saving is done from the tool bar,
  // separately from closing.
  DialogAction(daOk)->SetVisible(false);
  DialogAction(daCancel)->SetCaption(kQuickPrintCloseCaption);
  saveAction_ = TKxAction::CreateInCategory(this, "", kQuickPrintSaveCaption, kQuickPrintSaveCaption,
                                            kQuickPrintSaveImage, [this](TObject*) { Save(); });
  toolBar_ = new TKxToolBar(this);
  toolBar_->SetParent(GetClientContainer());
  toolBar_->AddActionButton(saveAction_);
  ClientLayout()->AddItem(toolBar_);
  memo_ = new TKxMemo(this);
  memo_->SetParent(GetClientContainer());
  ClientLayout()->AddItem(memo_);
  SetBounds(Left(), Top(), 400, 300);
}

void TDPQuickPrintDialog::Fill() {
  TDPQuickPrintSettings settings;
  const std::string path = QuickPrintSettingsPath();
  if (FileExists(path)) {
    settings.LoadFromFile(path);
    memo_->Text().SetText(settings.GetText());
  } else {
    memo_->Text().SetText("");
  }
}

// Rebuilds all entries from the memo and replaces the file's content, so an entry deleted from the
// text is gone from the settings.
void TDPQuickPrintDialog::Save() {
  TDPQuickPrintSettings settings;
  settings.SetText(memo_->Text().Text());
  settings.SaveToFile(QuickPrintSettingsPath());
}

void ShowQuickPrintSettings() {
  auto* dialog = new TDPQuickPrintDialog(nullptr);
  // Frees the dialog on every way out, including when Fill raises on a damaged settings file
  // before the dialog is shown.
  struct TFreeDialog {
    TDPQuickPrintDialog* d;
    ~TFreeDialog() { d->Free(); }
  } freeAtEnd{dialog};
  TClientApplication* app = ClientApplication();
  dialog->SetParent(app ? app->GetDesktop() : nullptr);
  dialog->Fill();
  dialog->ShowModal();
}

// Does nothing until the plugin class registry has started; a repeated call finds the class by
// name and doesn't register it twice.
void RegisterQuickPrintClasses() {
  if (PluginClassesStarted() && !PluginClasses().FindClassOrNil(TDPQuickPrint::StaticClass().Name()))
    PluginClasses().RegisterClass(TDPQuickPrint::StaticClass());
}

}  // namespace kx
