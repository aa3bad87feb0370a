// Text reports: the print contexts, the page with its trailing-line rule, lines, labels, lists and the
// printing of a page.
#include "reports/rep_text.h"

#include <cerrno>

#include "controls/kx_edit.h"
#include "controls/notices.h"
#include "foundation/errors.h"
#include "foundation/file_services.h"
#include "foundation/format.h"
#include "foundation/obj_maker.h"
#include "foundation/sys_log.h"
#include "values/component_saver.h"
#include "platform/char_tables.h"
#include "platform/file_io.h"
#include "reports/quick_print.h"
#include "reports/rep_text_fields.h"
#include "reports/report_generate.h"
#include "scenario/app_signals.h"
#include "scenario/data_source.h"
#include "scenario/sc_registries.h"

namespace kx {

void PrintTextChildren(TCustomScenarioEntity& entity, TRTPrintContextCustom& context) {
  for (int32_t i = 0; i < entity.GetChildCount(); ++i)
    if (auto* printable = dynamic_cast<IRepTextPrint*>(entity.GetChild(i))) printable->Print(context);
}

void CheckTextReportFileName(std::string_view name) {
  bool bad = false;
  std::string shown(name);
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      c = '?';
      bad = true;
    }
  if (bad) RaiseKxError(std::string(kTextReportBadFileName) + shown);
}

// ---- TRTPrintContextCustom ----

void TRTPrintContextCustom::SetFileName(std::string_view name) {
  // Compared with the name last asked for: a file context may have chosen another path for it (a busy
  // file), and asking for the same name again must go on in that file, not open a new one over it.
  if (name == requestedName_) return;
  requestedName_.assign(name);
  fileName_.assign(name);
  FileNameChanged();
}

void TRTPrintContextCustom::WriteText(std::string_view text) {
  switch (encoding_) {
    case 0:
      Write(text);
      break;
    case 1:
      Write(platform::Cp1251ToOem(text));
      break;
    case 2:
    case 3:
      Write("???");
      break;
    default:
      Write("");
      break;
  }
}

// ---- TRTPrintContext ----

TRTPrintContext::~TRTPrintContext() {
  if (!file_) return;
  // An element failed while the file was open: the user still learns where the partial output went.
  // Neither the notice nor the closing may raise here, over the error that is already under way.
  try {
    ShowUnloadedNotice();
  } catch (const std::exception& e) {
    TSysLog::WriteTo(kRepTextChannel, e.what());
  }
  if (std::fclose(file_) != 0) TSysLog::WriteTo(kRepTextChannel, "fclose failed: " + openPath_);
  file_ = nullptr;
}

void TRTPrintContext::FileNameChanged() {
  ShowUnloadedNotice();
  CloseFile();
  OpenFile();
}

void TRTPrintContext::Write(std::string_view text) {
  if (!file_) OpenFile();
  if (text.empty()) return;
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) RaiseLastOSError();
}

void TRTPrintContext::OpenFile() {
  if (fileName_.empty()) RaiseKxError(kTextReportNoFileName);
  CheckTextReportFileName(fileName_);
  std::string name = ExpandFromStartDir(fileName_);
  const std::string folder = ExtractFilePath(name);
  if (!folder.empty() && !DirectoryExists(folder) && !ForceDirectories(folder)) RaiseLastOSError();
  // A file another program holds is left alone: the output goes to the first free numbered name.
  name = MakeUniqueFileName(name, true);
  fileName_ = name;
  file_ = std::fopen(platform::ToOsPath(name).c_str(), "wb");
  if (!file_) RaiseLastOSError();
  openPath_ = name;
}

void TRTPrintContext::CloseFile() {
  if (!file_) return;
  std::FILE* file = file_;
  file_ = nullptr;
  if (std::fclose(file) != 0) RaiseLastOSError();
}

void TRTPrintContext::ShowUnloadedNotice() {
  if (!file_) return;
  // Through the notice hook the dialogs install (ShowInfoNotice), so tests can follow every notice.
  if (NoticeHook)
    NoticeHook(openPath_, kTextReportFileUnloaded);
  else
    ShowInfoNotice(openPath_, kTextReportFileUnloaded);
}

void TRTPrintContext::Finish() {
  ShowUnloadedNotice();
  CloseFile();
  OpenQuickPrintDocument(fileName_);
}

// ---- TRepTextPage ----

TRepTextPage::TRepTextPage(platform::TComponent* owner) : TScenarioEntity(owner) {
  SetStateFlags(GetStateFlags() | kReportPageStateBits);
}

TRepTextPage::~TRepTextPage() {
  destroying_ = true;
  if (TAppSignals* signals = AppSignals()) signals->Cancel(this);
}

void TRepTextPage::CreateControl() {
  TScenarioEntity::CreateControl();
  if (!IsLoading()) EnsureTrailingLine();
}

void TRepTextPage::DestroyControl() { TScenarioEntity::DestroyControl(); }

void TRepTextPage::AfterLoad() {
  TScenarioEntity::AfterLoad();
  EnsureTrailingLine();
}

void TRepTextPage::StateFlagsChanged(uint8_t changed) { TScenarioEntity::StateFlagsChanged(changed); }

void TRepTextPage::ChildrenChanged(TCustomScenarioEntity* child, int32_t kind) {
  TScenarioEntity::ChildrenChanged(child, kind);
  if (destroying_) return;
  if (auto* line = dynamic_cast<TRepTextLine*>(child)) {
    const TSignalMethod method = SignalMethod<&TRepTextPage::LineChildrenChanged>(this);
    if (kind == kChildAdded)
      Connections()->Connect(&line->ChildrenChangedSignal(), method);
    else if (kind == kChildRemoved)
      line->ChildrenChangedSignal().Disconnect(method);
  }
  if (kind != kChildMoved) PostTrailingLine();
}

void TRepTextPage::LineChildrenChanged(platform::TComponent* /*sender*/, void* parameter) {
  const auto* change = static_cast<const TEntityChildChange*>(parameter);
  if (change && change->Kind == kChildMoved) return;
  PostTrailingLine();
}

void TRepTextPage::PostTrailingLine() {
  if (IsLoading() || updating_ || destroying_) return;
  if (TAppSignals* signals = AppSignals()) signals->PostCall(DeferredMethod<&TRepTextPage::EnsureTrailingLine>(this));
}

void TRepTextPage::EnsureTrailingLine() {
  if (updating_) return;
  updating_ = true;
  struct TClearUpdating {
    bool& flag;
    ~TClearUpdating() { flag = false; }
  } clear{updating_};
  int32_t empty = 0;
  for (int32_t i = GetChildCount() - 1; i >= 0 && GetChild(i)->GetChildCount() == 0; --i) ++empty;
  if (empty == 1) return;
  if (empty > 1) {
    for (; empty > 1; --empty) GetChild(GetChildCount() - 1)->Free();
    return;
  }
  auto* line = new TRepTextLine(this);
  line->SetParentEntity(this);
  line->BuildControl();
}

// ---- TRepTextLine ----

void TRepTextLine::DefineProperties(TPropertyBuilder<TRepTextLine>& p) {
  p.Boolean("LineFeed", &TRepTextLine::GetLineFeed, &TRepTextLine::SetLineFeed, true);
}

TRepTextLine::TRepTextLine(platform::TComponent* owner) : TReportItem(owner) {}

void TRepTextLine::DestroyControl() { TReportItem::DestroyControl(); }

void TRepTextLine::AfterLoad() { TReportItem::AfterLoad(); }

void TRepTextLine::Print(TRTPrintContextCustom& context) {
  PrintTextChildren(*this, context);
  if (lineFeed_) context.WriteText("\r\n");
}

void TRepTextLine::SetLineFeed(bool value) { lineFeed_ = value; }

// ---- TRepTextLabel ----

TRepTextLabel::TRepTextLabel(platform::TComponent* owner) : TRepTextLineElement(owner) {}

void TRepTextLabel::CreateControl() {
  TRepTextLineElement::CreateControl();
  // A label the designer creates starts with a text of its own.
  if (!IsLoading() && text_.empty()) text_ = std::string(kTextLabelDefault);
}

void TRepTextLabel::DestroyControl() { TRepTextLineElement::DestroyControl(); }

void TRepTextLabel::AfterLoad() { TRepTextLineElement::AfterLoad(); }

void TRepTextLabel::LoadFromMaker(TObjMaker& record) {
  TRepTextLineElement::LoadFromMaker(record);
  if (const TCell* text = TComponentSaver::FindValue(record, kKeyTextLabelText)) {
    if (GetCellType(text) != CELL_STR) RaiseKxErrorFmt(kEntityRecordDamaged, {std::string(kKeyTextLabelText)});
    text_ = ReadStrCell(text);
  }
}

void TRepTextLabel::SaveToMaker(TObjMaker& record) {
  TRepTextLineElement::SaveToMaker(record);
  if (!text_.empty()) TComponentSaver::StoreValue(record, kKeyTextLabelText, MakeStrCell(text_));
}

void TRepTextLabel::Print(TRTPrintContextCustom& context) { context.WriteText(text_); }

// ---- TRepTextListCustom / TRepTextList ----

void TRepTextListCustom::Print(TRTPrintContextCustom& context) {
  TCustomDataSource* data = GetDataSource();
  if (!data) return;
  if (data->IsRoot()) StartReportRows(data);
  while (NextReportRow(data)) PrintTextChildren(*this, context);
}

void TRepTextList::DestroyControl() { TRepTextListCustom::DestroyControl(); }

void TRepTextList::AfterLoad() { TRepTextListCustom::AfterLoad(); }

void TRepTextList::DataSourceChanged(TCustomDataSource* old) { TRepTextListCustom::DataSourceChanged(old); }

std::string TRepTextList::ListCaption() const {
  TCustomDataSource* data = GetDataSource();
  if (!data) return std::string(kTextListName);
  return Format(kTextListCaptionFormat, {data->GetCaption()});
}

// ---- printing a page ----

void PrintTextPage(TRepTextPage& page) {
  TRTPrintContext context;
  PrintTextChildren(page, context);
  context.Finish();
}

void StartRepTextUnit() {
  RegisterRepTextClasses();
  RegisterRepTextFieldClasses();
  RegisterQuickPrintClasses();
}

void RegisterRepTextClasses() {
  TClassList& entities = EntityClassList();
  for (const TClassInfo* cls : {&TRepTextPage::StaticClass(), &TRepTextLine::StaticClass(),
                                &TRepTextLabel::StaticClass(), &TRepTextList::StaticClass()})
    if (!entities.FindClassOrNil(cls->Name())) entities.RegisterClass(*cls);
  SetIsTextPageHook([](const TCustomScenarioEntity* entity) { return dynamic_cast<const TRepTextPage*>(entity) != nullptr; });
  SetPrintTextPageHook([](TCustomScenarioEntity* page) {
    if (auto* textPage = dynamic_cast<TRepTextPage*>(page)) PrintTextPage(*textPage);
  });
}

void UnregisterRepTextHooks() {
  SetIsTextPageHook(nullptr);
  SetPrintTextPageHook(nullptr);
}

}  // namespace kx
