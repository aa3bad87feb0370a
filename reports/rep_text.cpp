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
#include "reports/rep_text_containers.h"
#include "reports/rep_text_controls.h"
#include "reports/rep_text_plugin.h"
#include "reports/report_form.h"
#include "scenario/entity_addresses.h"
#include "reports/rep_text_fields.h"
#include "reports/report_generate.h"
#include "scenario/app_signals.h"
#include "scenario/data_source.h"
#include "scenario/sc_registries.h"

namespace kx {

// Prints a text report page by walking its entities depth first, and keeps the page's design
// controls in step with those entities. PrintTextPage makes a file context and starts the walk;
// lines and lists come back here for their own children, labels end a branch, and text goes
// through WriteText, which converts it before Write puts it into the file. One context serves the
// walk, so a file name or encoding set on it holds for what is printed next. Finish has to come
// last, once the walk has succeeded. While an entity loads its control's alignment is suspended,
// and AfterLoad catches up.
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
  // Both names start equal, but OpenFile later replaces fileName_ with the expanded and possibly
  // numbered path. requestedName_ keeps the name as it was asked for, which is what the next
  // comparison needs.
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
      // The empty write is not without effect: TRTPrintContext::Write opens the file before it
      // looks at the length, so the file is created even though no text goes in.
      Write("");
      break;
  }
}

// ---- TRTPrintContext ----

TRTPrintContext::~TRTPrintContext() {
  // After a normal Finish the file is already closed and file_ is null, so the rest runs only when
  // printing was cut short.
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
  // The notice comes first because it needs the file still open, and it shows openPath_ since
  // fileName_ already holds the next name. The old file is closed before the new one is opened, as
  // OpenFile overwrites file_.
  ShowUnloadedNotice();
  CloseFile();
  OpenFile();
}

void TRTPrintContext::Write(std::string_view text) {
  if (!file_) OpenFile();
  if (text.empty()) return;
  // A short write counts as a failure, so a full disk stops the printing instead of leaving a gap
  // in the text.
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) RaiseLastOSError();
}

// Callers make sure that no file is open, either by testing file_ or by calling CloseFile.
// openPath_ is set only after a successful open, so a notice cannot name a file that was never
// opened.
void TRTPrintContext::OpenFile() {
  if (fileName_.empty()) RaiseKxError(kTextReportNoFileName);
  // Checked before the name is used as a path: c_str() below would end at an embedded NUL and open
  // a different, shorter name.
  CheckTextReportFileName(fileName_);
  std::string name = ExpandFromStartDir(fileName_);
  const std::string folder = ExtractFilePath(name);
  if (!folder.empty() && !DirectoryExists(folder) && !ForceDirectories(folder)) RaiseLastOSError();
  // A file another program holds is left alone: the output goes to the first free numbered name.
  name = MakeUniqueFileName(name, true);
  fileName_ = name;
  // Binary mode keeps the "\r\n" of the lines as written; text mode on Windows would turn it into
  // "\r\r\n". An existing file of that name is emptied.
  file_ = std::fopen(platform::ToOsPath(name).c_str(), "wb");
  if (!file_) RaiseLastOSError();
  openPath_ = name;
}

void TRTPrintContext::CloseFile() {
  if (!file_) return;
  std::FILE* file = file_;
  // Cleared before the close, because fclose ends the stream even when it fails. If the error
  // below is raised, the destructor then finds null and does not close the same stream twice.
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
  // Closing flushes the buffered text, so quick print gets a complete file. By then fileName_ is
  // the path OpenFile really used.
  CloseFile();
  OpenQuickPrintDocument(fileName_);
}

// ---- TRepTextPage ----

TRepTextPage::TRepTextPage(platform::TComponent* owner) : TScenarioEntity(owner) {
  SetStateFlags(GetStateFlags() | kReportPageStateBits);
}

TRepTextPage::~TRepTextPage() {
  // Set before the children go: each removal can reach ChildrenChanged, which must not post new
  // work for a page that is being destroyed.
  destroying_ = true;
  // Drops an EnsureTrailingLine call still waiting in the queue, which would otherwise run on a
  // freed page.
  if (TAppSignals* signals = AppSignals()) signals->Cancel(this);
  FreeChildren();
  ReleasePageControl();
}

void TRepTextPage::CreateControl() {
  pageControl_ = new TRepTextPageCtl(this);
  // The page asks to be told when the control is freed from elsewhere; Notification then clears
  // the pointer.
  FreeNotification(pageControl_);
  pageControl_->SetAlignSuspended(IsLoading());
  pageControl_->SetBounds(-10000, -10000, pageControl_->Width(), pageControl_->Height());
  if (platform::TWinControl* parent = GetParentClientPanel()) pageControl_->SetParent(parent);
  pageControl_->OnSelect = [](TKxReportPageCustom*, TKxReportItem* item, bool selected) {
    if (TCustomScenarioEntity* entity = item ? EntityOfControl(item) : nullptr) entity->SetSelected(selected ? 1 : 0);
  };
  SetControl(pageControl_);
  TScenarioEntity::CreateControl();
  // A loading page may not have all its lines yet, so a count made now could add a line too many.
  // AfterLoad applies the rule instead.
  if (!IsLoading()) EnsureTrailingLine();
}

void TRepTextPage::ReleasePageControl() {
  if (TRepTextPageCtl* control = pageControl_) {
    // The pointer is cleared and the notification withdrawn before the release, so Notification
    // does not answer the page's own freeing. A second call, from the destructor after
    // DestroyControl, finds null and does nothing.
    pageControl_ = nullptr;
    RemoveFreeNotification(control);
    ReleaseWindowControl(control);
  }
}

void TRepTextPage::DestroyControl() {
  ReleasePageControl();
  TScenarioEntity::DestroyControl();
}

void TRepTextPage::Notification(platform::TComponent* component, platform::TOperation operation) {
  TScenarioEntity::Notification(component, operation);
  if (operation == platform::opRemove && component == pageControl_) {
    pageControl_ = nullptr;
    // The adapter has its own reference to the control and must let go of it too.
    if (Adapter()) Adapter()->SetControl(nullptr);
  }
}

void TRepTextPage::AfterLoad() {
  TScenarioEntity::AfterLoad();
  EnsureTrailingLine();
  if (pageControl_) {
    pageControl_->SetAlignSuspended(false);
    pageControl_->RealignAll();
  }
}

void TRepTextPage::StateFlagsChanged(uint8_t changed) {
  TScenarioEntity::StateFlagsChanged(changed);
  if (pageControl_ && (changed & kEntityLoading)) pageControl_->SetAlignSuspended(IsLoading());
}

void TRepTextPage::ChildrenChanged(TCustomScenarioEntity* child, int32_t kind) {
  TScenarioEntity::ChildrenChanged(child, kind);
  if (destroying_) return;
  if (auto* line = dynamic_cast<TRepTextLine*>(child)) {
    // Built once for both branches, since Disconnect has to name the same object and method that
    // Connect was given.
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
  // updating_ stops the rule from posting itself again through the children it adds or frees.
  if (IsLoading() || updating_ || destroying_) return;
  // Posted rather than called, because the change is reported from inside an add or removal, where
  // freeing or creating further children would disturb the operation under way.
  if (TAppSignals* signals = AppSignals()) signals->PostCall(DeferredMethod<&TRepTextPage::EnsureTrailingLine>(this));
}

void TRepTextPage::EnsureTrailingLine() {
  if (updating_) return;
  updating_ = true;
  // Resets the flag on each return below and also when building a line raises; a flag left set
  // would switch the rule off for good.
  struct TClearUpdating {
    bool& flag;
    ~TClearUpdating() { flag = false; }
  } clear{updating_};
  int32_t empty = 0;
  // Counts childless children from the end and stops at the first with content. Child counts 2, 0,
  // 0 give 2, so one is freed; 2, 1 give 0, so a line is added; 0, 2, 0 give 1, and the empty line
  // at the top stays.
  for (int32_t i = GetChildCount() - 1; i >= 0 && GetChild(i)->GetChildCount() == 0; --i) ++empty;
  if (empty == 1) return;
  if (empty > 1) {
    // The last index is read afresh each time, since freeing a child shortens the list.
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

void TRepTextLine::CreateControl() {
  auto* control = new TRepTextLineCtl();
  control->SetAlignSuspended(IsLoading());
  control->LineFeedButton().OnClick = [this](TRepButton*) { ToggleLineFeed(); };
  slot_.Attach(*this, control, kMoverDown);
  ShowLineFeed();
}

void TRepTextLine::DestroyControl() {
  TReportItem::DestroyControl();
  slot_.Free();
}

void TRepTextLine::AfterLoad() {
  TReportItem::AfterLoad();
  if (TRepTextLineCtl* control = LineControl()) {
    control->SetAlignSuspended(false);
    ShowLineFeed();
    control->Realign();
  }
}

void TRepTextLine::ShowLineFeed() {
  if (TRepTextLineCtl* control = LineControl())
    control->LineFeedButton().ImageContainer().SetImageAddr(lineFeed_ ? kImageNewline : kImageNewlineOff);
}

void TRepTextLine::Print(TRTPrintContextCustom& context) {
  PrintTextChildren(*this, context);
  if (lineFeed_) context.WriteText("\r\n");
}

void TRepTextLine::SetLineFeed(bool value) {
  if (lineFeed_ == value) return;
  lineFeed_ = value;
  // During loading the button is left alone; AfterLoad shows the final state.
  if (!IsLoading()) ShowLineFeed();
}

// ---- TRepTextLineElement ----

void TRepTextLineElement::DestroyControl() {
  TScenarioEntity::DestroyControl();
  slot_.Free();
}

TRepTextElemCtl* TRepTextLineElement::AttachElemControl(std::string_view text) {
  auto* control = new TRepTextElemCtl();
  control->SetText(text);
  slot_.Attach(*this, control, kMoverAcross);
  control->FitToContent();
  return control;
}

// ---- TRepTextLabel ----

TRepTextLabel::TRepTextLabel(platform::TComponent* owner) : TRepTextLineElement(owner) {}

void TRepTextLabel::CreateControl() {
  // A label the designer creates starts with a text of its own.
  if (!IsLoading() && text_.empty()) text_ = std::string(kTextLabelDefault);
  AttachElemControl(text_);
  TRepTextLineElement::CreateControl();
}

void TRepTextLabel::DestroyControl() {
  // The text stays with the entity when its control goes.
  text_ = GetText();
  TRepTextLineElement::DestroyControl();
}

void TRepTextLabel::AfterLoad() {
  TRepTextLineElement::AfterLoad();
  if (auto* control = dynamic_cast<TRepTextElemCtl*>(slot_.Item())) {
    control->SetAlignSuspended(false);
    control->SetText(text_);
    control->FitToContent();
  }
}

std::string TRepTextLabel::GetText() const {
  // The control's text wins while it exists, because it can differ from text_, which is brought up
  // to date in SetText and DestroyControl.
  if (auto* control = dynamic_cast<TRepTextElemCtl*>(slot_.Item())) return control->Text();
  return text_;
}

void TRepTextLabel::SetText(std::string_view text) {
  text_.assign(text);
  if (auto* control = dynamic_cast<TRepTextElemCtl*>(slot_.Item())) control->SetText(text);
}

void TRepTextLabel::LoadFromMaker(TObjMaker& record) {
  TRepTextLineElement::LoadFromMaker(record);
  if (const TCell* text = TComponentSaver::FindValue(record, kKeyTextLabelText)) {
    // A missing key leaves the text as it is, but a value of another type means a damaged record
    // and stops the load.
    if (GetCellType(text) != CELL_STR) RaiseKxErrorFmt(kEntityRecordDamaged, {std::string(kKeyTextLabelText)});
    text_ = ReadStrCell(text);
  }
}

void TRepTextLabel::SaveToMaker(TObjMaker& record) {
  TRepTextLineElement::SaveToMaker(record);
  const std::string text = GetText();
  // An empty text is not stored. On loading, the missing key leaves text_ empty, and CreateControl
  // adds no default text to a loading label, so the label stays empty.
  if (!text.empty()) TComponentSaver::StoreValue(record, kKeyTextLabelText, MakeStrCell(text));
}

void TRepTextLabel::Print(TRTPrintContextCustom& context) { context.WriteText(GetText()); }

// ---- TRepTextListCustom / TRepTextList ----

void TRepTextListCustom::Print(TRTPrintContextCustom& context) {
  TCustomDataSource* data = GetDataSource();
  if (!data) return;
  // With 3 rows and 2 children the loop below makes 6 prints, row by row.
  if (data->IsRoot()) StartReportRows(data);
  while (NextReportRow(data)) PrintTextChildren(*this, context);
}

void TRepTextList::CreateControl() {
  auto* control = new TRepTextListCtl();
  control->SetAlignSuspended(IsLoading());
  slot_.Attach(*this, control, kMoverAcross);
  TRepTextListCustom::CreateControl();
}

void TRepTextList::ControlCreated() {
  TRepTextListCustom::ControlCreated();
  UpdateCaption();
}

void TRepTextList::AfterLoad() {
  TRepTextListCustom::AfterLoad();
  if (TKxReportItem* control = slot_.Item()) control->SetAlignSuspended(false);
  UpdateCaption();
}

void TRepTextList::DataSourceChanged(TCustomDataSource* old) {
  TRepTextListCustom::DataSourceChanged(old);
  UpdateCaption();
}

void TRepTextList::UpdateCaption() {
  auto* control = dynamic_cast<TRepTextListCtl*>(slot_.Item());
  // Several events call this, some before the control exists or during loading; ControlCreated and
  // AfterLoad repeat it once it can work.
  if (!control || IsLoading()) return;
  TKxReportLabel& header = control->HeaderLabel();
  header.SetText(ListCaption());
  header.SetImagePosition(ripLeft);
  // The icon can be null even with a data source, and then the "list" image is used as well.
  std::unique_ptr<TKxImage> icon = GetDataSource() ? GetEntityIcon(GetDataSource()) : nullptr;
  if (icon)
    header.ImageContainer().SetImage(std::move(icon));
  else
    header.ImageContainer().SetImageAddr("list");
  control->Realign();
}

std::string TRepTextList::ListCaption() const {
  TCustomDataSource* data = GetDataSource();
  if (!data) return std::string(kTextListName);
  return Format(kTextListCaptionFormat, {data->GetCaption()});
}

// ---- printing a page ----

void PrintTextPage(TRepTextPage& page) {
  // The context starts with no file name and encoding 0, so an element that writes before a name
  // is set makes OpenFile raise kTextReportNoFileName.
  TRTPrintContext context;
  PrintTextChildren(page, context);
  context.Finish();
}

void StartRepTextUnit() {
  RegisterRepTextClasses();
  RegisterRepTextFieldClasses();
  RegisterRepTextContainerClasses();
  RegisterRepTextPlugin();
  RegisterQuickPrintClasses();
}

void RegisterRepTextClasses() {
  TClassList& entities = EntityClassList();
  for (const TClassInfo* cls : {&TRepTextPage::StaticClass(), &TRepTextLine::StaticClass(),
                                &TRepTextLabel::StaticClass(), &TRepTextList::StaticClass()})
    if (!entities.FindClassOrNil(cls->Name())) entities.RegisterClass(*cls);
  // The hooks let report generation recognise, print and create text pages without knowing their
  // class; a page of another type is passed over.
  SetIsTextPageHook([](const TCustomScenarioEntity* entity) { return dynamic_cast<const TRepTextPage*>(entity) != nullptr; });
  SetPrintTextPageHook([](TCustomScenarioEntity* page) {
    if (auto* textPage = dynamic_cast<TRepTextPage*>(page)) PrintTextPage(*textPage);
  });
  NewTextPageHook() = [](TReportForm& form) -> TScenarioEntity* {
    auto* page = new TRepTextPage(&form);
    try {
      page->SetParentEntity(&form);
      page->BuildControl();
    } catch (...) {
      // The form already owns the page, so a half-built one would stay in it if it were not freed
      // before the error goes on.
      page->Free();
      throw;
    }
    return page;
  };
}

void UnregisterRepTextHooks() {
  // Only the hooks are taken out; the classes stay registered, and RegisterRepTextClasses skips
  // those it finds by name.
  SetIsTextPageHook(nullptr);
  SetPrintTextPageHook(nullptr);
  NewTextPageHook() = nullptr;
}

}  // namespace kx
