#include "dataparts/dp_calc_ext.h"

#include "controls/scroll_box.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/obj_maker.h"
#include "foundation/string_tools.h"
#include "foundation/sys_log.h"
#include "objmodel/om_entities.h"
#include "objmodel/signals.h"
#include "objmodel/value_views.h"
#include "scenario/cl_data_source.h"
#include "scenario/ds_selection.h"
#include "scenario/full_script_context.h"
#include "script_runtime/script_context.h"
#include "script/virtual_fs.h"
#include "values/component_saver.h"
#include "values/typed_values.h"

namespace kx {

// ---- TDPCalcExt ----

TDPCalcExt::TDPCalcExt(platform::TComponent* owner) : TCustomDataPart(owner) {}

TDPCalcExt::~TDPCalcExt() = default;

std::unique_ptr<TAtomVal> TDPCalcExt::CreateValue() { return std::make_unique<TAtomVal>(); }

void TDPCalcExt::GetText(std::string& text) {
  // A value made just now is read at once (GetValue only reads a value that exists).
  EnsureValue();
  const TAtomVal* value = GetValue();
  text = value ? value->GetText() : std::string();
}

void TDPCalcExt::GetSourceCaption(std::string& text) const {
  std::string line;
  line.reserve(script_.size());
  for (size_t i = 0; i < script_.size(); ++i) {
    if (script_[i] == '\r' && i + 1 < script_.size() && script_[i + 1] == '\n') {
      ++i;
      continue;
    }
    line += script_[i];
  }
  text = static_cast<int>(line.size()) > kCalcExtCaptionLength ? AbbreviateText(line, kCalcExtCaptionLength, 2) : line;
}

void TDPCalcExt::GetReceiverText(std::string& text) const { text = kCalcExtKindCaption; }

void TDPCalcExt::KindCaption(std::string& text) const { text = kCalcExtKindCaption; }

void TDPCalcExt::KindDescription(std::string& text) const { text = kCalcExtKindDescription; }

const TClassInfo* TDPCalcExt::PropPanelClass() const { return &TDPCalcExtPropPanel::StaticClass(); }

void TDPCalcExt::SetScript(std::string_view text) {
  if (text == script_) return;
  script_ = text;
  if (context_) context_->SetText(script_);
}

void TDPCalcExt::DataSourceChanged(TClDataSource* old) {
  TCustomDataPart::DataSourceChanged(old);
  // The context always goes with the data source it was registered with: also when that one was freed
  // before (no old data source is then given), so no second context ever carries the script.
  context_.reset();
  const TSignalMethod method = SignalMethod<&TDPCalcExt::SelectionArrived>(this);
  if (HasConnections()) Connections()->DisconnectMethod(method);
  TClDataSource* dataSource = GetDataSource();
  if (!dataSource) return;
  context_ = std::make_unique<TAttrSelectionContext>(&dataSource->Contexts(), nullptr);
  context_->SetText(script_);
  Connections()->Connect(&dataSource->SelectionArrivedSignal(), method);
}

void TDPCalcExt::SelectionArrived(platform::TComponent*, void*) { ValueChanged(); }

void TDPCalcExt::ClearValue() {
  if (TAtomVal* value = CurrentValue()) value->SetValue(nullptr);
}

void TDPCalcExt::ReadValue() {
  TClDataSource* dataSource = GetDataSource();
  if (!CurrentValue()) return;
  if (!dataSource || !context_ || !dataSource->HasRows()) {
    ClearValue();
    return;
  }
  const TCell* cell = FollowCurrentRow() ? dataSource->ReadContextValue(*context_)
                                         : dataSource->ReadContextValueAt(*context_, RowIndex());
  if (!cell) {
    ClearValue();
    return;
  }
  std::unique_ptr<TAtomValue> atom;
  try {
    atom = CreateAtomValueFromRecord(cell);
  } catch (const Exception& error) {
    // A damaged result from the server half reads as no value.
    TSysLog::WriteTo(kCalcExtChannel, error.what());
    atom.reset();
  }
  CurrentValue()->SetValue(std::move(atom));
}

void TDPCalcExt::SaveToMaker(TObjMaker& record) {
  TCustomDataPart::SaveToMaker(record);
  if (!script_.empty()) TComponentSaver::StoreValue(record, kKeyScript, MakeStrCell(script_));
}

void TDPCalcExt::LoadFromMaker(TObjMaker& record) {
  TCustomDataPart::LoadFromMaker(record);
  const TCell* script = TComponentSaver::FindValue(record, kKeyScript);
  if (script && GetCellType(script) != CELL_STR)
    RaiseKxError(Format(kDataPartRecordDamagedFmt, {std::string(kKeyScript)}));
  SetScript(script ? ReadStrCell(script) : std::string());
}

// ---- TDPCalcExtPropPanel ----

TDPCalcExtPropPanel::TDPCalcExtPropPanel(platform::TComponent* owner) : TDataPartPropPanel(owner) {
  SetEditBoxVisible(false);
}

TDPCalcExtPropPanel::~TDPCalcExtPropPanel() { FreeEditor(); }

void TDPCalcExtPropPanel::FreeEditorPanel() {
  if (editor_) {
    TKxPropPanelCustom* panel = &editor_->Panel();
    editor_.reset();
    panel->Free();
  }
}

void TDPCalcExtPropPanel::FreeEditor() {
  FreeEditorPanel();
  scriptContext_.reset();
  root_.reset();
  local_.reset();
}

void TDPCalcExtPropPanel::LoadValues() {
  TDataPartPropPanel::LoadValues();
  auto* part = dynamic_cast<TDPCalcExt*>(GetDataPart());
  if (!part) return;
  FreeEditor();
  editorError_.clear();
  if (errorLabel_) errorLabel_->SetVisible(false);
  local_ = std::make_unique<TVFSLocal>();
  root_ = std::make_unique<TVFSRoot>();
  root_->AddRoot("local", local_.get());
  TCellPtr text(MakeStrCell(part->GetScript()));
  root_->WriteFile(kCalcExtScriptPath, text.get());
  IDesignerTools* tools = DesignerTools();
  if (!tools) return;
  scriptContext_ = CreateFullScriptContext();
  TClDataSource* dataSource = part->GetDataSource();
  TObject* scriptClass = dataSource ? dataSource->GetClassType() : nullptr;
  try {
    editor_ = tools->CreateScriptEditor(this, scriptContext_.get(), scriptClass);
    if (!editor_) return;
    editor_->Panel().SetParent(this);
    // The editor fills the page whatever room the host gives it: at a fixed size it ran past the
    // bottom and right of the entity dialog's page and lost its scroll bars there.
    editor_->Panel().SetAlignClient(true);
    editor_->SetFileSystem(root_.get());
    editor_->OpenFile(kCalcExtScriptPath);
  } catch (const std::exception& error) {
    // The page stays usable without the editor: the script stays in the root as it was, so applying
    // writes it back unchanged.
    FreeEditorPanel();
    ShowEditorError(error.what());
  }
}

void TDPCalcExtPropPanel::ShowEditorError(std::string text) {
  TSysLog::WriteTo(kCalcExtChannel, text);
  editorError_ = std::move(text);
  if (!errorLabel_) {
    errorLabel_ = new TKxLabel(this);
    errorLabel_->SetParent(this);
    errorLabel_->SetBounds(8, 8, 420, 60);
  }
  errorLabel_->Text().SetText(editorError_);
  errorLabel_->SetVisible(true);
}

void TDPCalcExtPropPanel::ApplyChanges() {
  TDataPartPropPanel::ApplyChanges();
  auto* part = dynamic_cast<TDPCalcExt*>(GetDataPart());
  if (!part || !root_) return;
  if (editor_) editor_->ApplyTexts();
  TCellPtr cell(root_->ReadFile(kCalcExtScriptPath));
  std::string text = cell ? ReadStrCell(cell.get()) : std::string();
  // A text cell ends in a zero that is no part of the text.
  if (!text.empty() && text.back() == '\0') text.pop_back();
  part->SetScript(text);
}

}  // namespace kx
