// The conditional and XML containers of text reports and the XML container's property page.
#include "reports/rep_text_containers.h"

#include "controls/check_box.h"
#include "controls/form_builder.h"
#include "controls/kx_edit.h"
#include "dataparts/data_fields.h"
#include "dataparts/dp_calc.h"
#include "foundation/cells.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/string_tools.h"
#include "objmodel/value_views.h"
#include "reports/rep_text_fields.h"
#include "reports/rep_text_controls.h"
#include "reports/rep_text_design.h"
#include "scenario/sc_registries.h"
#include "values/atoms.h"
#include "values/component_saver.h"
#include "values/date_atoms.h"
#include "values/typed_values.h"

namespace kx {

namespace {

// A stored flag: the default when absent or of another cell type.
bool XMLStoredFlag(TObjMaker& record, std::string_view key, bool fallback) {
  const TCell* cell = TComponentSaver::FindValue(record, key);
  if (!cell || GetCellType(cell) != CELL_BOOL) return fallback;
  return ReadBoolCell(cell, fallback);
}

}  // namespace

// Cuts the header at its first space and leaves that space at the front of the attributes, so
// Print can join the parts without adding one. The header item id="1" gives the tag item and the
// attributes id="1" with a leading space. Only a space separates; a tab would stay in the tag.
void SplitXMLHeader(std::string_view header, std::string& tag, std::string& attributes) {
  const size_t blank = header.find(' ');
  if (blank == std::string_view::npos) {
    tag.assign(header);
    // The caller's string may hold an earlier value, so it is emptied rather than left alone.
    attributes.clear();
    return;
  }
  tag.assign(header.substr(0, blank));
  attributes.assign(header.substr(blank));
}

// Breaks at CR LF, a lone CR or a lone LF. A break ends a line and does not start another, so
// "a\r\n" gives one line and an empty text gives none, while empty lines in the middle are kept.
std::vector<std::string> SplitTextLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    // CR LF is stepped over as one break. In "a\r\n\r\nb" the start moves from 0 to 3 and then to
    // 5, giving "a", an empty line and "b"; single steps would add two more empty lines.
    start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  return lines;
}

// Turns the header into a quoted string literal for a calculated data part. HeaderText and ReadTag
// undo the escaping, so the three have to change together.
std::string XMLHeaderFormula(std::string_view header) { return "\"" + EscapeText(header) + "\""; }

// ---- TRepTextContainerCustom ----

TRepTextContainerCustom::~TRepTextContainerCustom() {
  // Holds back the control's updates while the children leave one after another.
  if (TRepTextContainerCtl* control = ContainerControl()) control->BeginUpdate();
  FreeChildren();
}

bool TRepTextContainerCustom::CanPlaceOn(const TCustomScenarioEntity* entity) const {
  return TextFieldPlacedOn(entity);
}

TRepTextContainerCtl* TRepTextContainerCustom::ContainerControl() const {
  return dynamic_cast<TRepTextContainerCtl*>(GetControl());
}

void TRepTextContainerCustom::DestroyControl() {
  TEditableDataFieldCustom::DestroyControl();
  slot_.Free();
}

void TRepTextContainerCustom::UpdateHeader() {
  TRepTextContainerCtl* control = ContainerControl();
  // Safe to call from every event below: without a control or during loading it does nothing, and
  // AfterLoad or ControlCreated calls it again later.
  if (!control || IsLoading()) return;
  control->Caption = GetDisplayName();
  control->HeaderLabel().SetText(HeaderText());
  control->Realign();
}

void TRepTextContainerCustom::AfterLoad() {
  TEditableDataFieldCustom::AfterLoad();
  UpdateHeader();
}

void TRepTextContainerCustom::ControlCreated() {
  TEditableDataFieldCustom::ControlCreated();
  UpdateHeader();
}

void TRepTextContainerCustom::ConnectDataPart() {
  TEditableDataFieldCustom::ConnectDataPart();
  UpdateHeader();
}

void TRepTextContainerCustom::DataPartChanged() {
  TEditableDataFieldCustom::DataPartChanged();
  UpdateHeader();
}

void TRepTextContainerCustom::DataSourceChanged(TCustomDataSource* old) {
  TEditableDataFieldCustom::DataSourceChanged(old);
  UpdateHeader();
}

// ---- TRepTextBoolContainer ----

bool TRepTextBoolContainer::AcceptsValue(const TValueDescriptor& descriptor) const {
  return DataFieldAcceptsAtomClasses(descriptor, {&TAtomLogic::Class});
}

void TRepTextBoolContainer::CreateControl() {
  auto* control = new TRepTextContainerCtl();
  control->SetColor(0xFFDCFF);
  control->SetFrameColor(0x9B789B);
  slot_.Attach(*this, control, kMoverAcross);
  TEditableDataFieldCustom::CreateControl();
}

std::string TRepTextBoolContainer::HeaderText() const {
  TCustomDataPart* part = GetDataPart();
  if (!part) return std::string(kBoolContainerNoPartHeader);
  std::string text;
  part->GetSourceCaption(text);
  return text;
}

bool TRepTextBoolContainer::ConditionHolds() {
  TCustomDataPart* part = GetDataPart();
  // A container with no data part counts as true, so its content is printed unconditionally.
  if (!part) return true;
  TAtomVal* value = part->GetValue();
  // A missing value and a missing atom both end as null here and raise the error below with "nil";
  // an absent value is never taken as false.
  TAtomValue* atom = value ? value->GetValue() : nullptr;
  const auto* logic = dynamic_cast<const TAtomLogic*>(atom);
  if (!logic) {
    // Said plainly rather than as an invalid cast: which container, and what it got instead.
    const std::string name = Name().empty() ? GetDisplayName() : Name();
    RaiseKxErrorFmt(kBoolContainerNotLogic, {name, std::string(atom ? atom->ClassName() : "nil")});
  }
  return logic->GetValue();
}

void TRepTextBoolContainer::Print(TRTPrintContextCustom& context) {
  // The condition first: a value of the wrong kind stops before any child runs.
  const bool holds = ConditionHolds();
  TTempContext collected;
  // The children run even when the condition is false, so a list inside still steps through its
  // report rows; only the collected text is dropped.
  PrintTextChildren(*this, collected);
  if (holds) context.WriteText(collected.Text);
}

// ---- TRepTextXMLContainer ----

TRepTextXMLContainer::TRepTextXMLContainer(platform::TComponent* owner)
    : TRepTextContainerCustom(owner), indent_(kXMLDefaultIndent) {}

bool TRepTextXMLContainer::AcceptsValue(const TValueDescriptor& descriptor) const {
  return DataFieldAcceptsAtomClasses(descriptor, {&TAtomString::Class, &TAtomTime::Class, &TAtomDate::Class,
                                                  &TAtomLogic::Class, &TAtomFloat::Class, &TAtomEvent::Class});
}

void TRepTextXMLContainer::GetPropPanelClasses(std::vector<const TClassInfo*>& list) const {
  TRepTextContainerCustom::GetPropPanelClasses(list);
  // Added after the base panels, so the XML page follows them in the list.
  list.push_back(&TRepTextXMLContainerPropPanel::StaticClass());
}

void TRepTextXMLContainer::LoadFromMaker(TObjMaker& record) {
  TRepTextContainerCustom::LoadFromMaker(record);
  // An indent that is missing or not a string leaves the default set by the constructor; unlike a
  // label's text, it does not stop the load.
  if (const TCell* ident = TComponentSaver::FindValue(record, kKeyXMLIdent); ident && GetCellType(ident) == CELL_STR)
    indent_ = ReadStrCell(ident);
  // The current value of each flag is passed as the fallback, so a record without the key changes
  // nothing.
  firstTag_ = XMLStoredFlag(record, kKeyXMLFirstTag, firstTag_);
  lastTag_ = XMLStoredFlag(record, kKeyXMLLastTag, lastTag_);
  multiline_ = XMLStoredFlag(record, kKeyXMLMultiline, multiline_);
  skipEmpty_ = XMLStoredFlag(record, kKeyXMLSkipEmpty, skipEmpty_);
}

void TRepTextXMLContainer::SaveToMaker(TObjMaker& record) {
  TRepTextContainerCustom::SaveToMaker(record);
  // Only departures are stored: the two tag flags when off, the other two when on. A missing key
  // leaves the field's starting value on loading, so changing a starting value would change what
  // existing records mean.
  if (indent_ != kXMLDefaultIndent) TComponentSaver::StoreValue(record, kKeyXMLIdent, MakeStrCell(indent_));
  if (!firstTag_) TComponentSaver::StoreValue(record, kKeyXMLFirstTag, MakeBoolCell(0));
  if (!lastTag_) TComponentSaver::StoreValue(record, kKeyXMLLastTag, MakeBoolCell(0));
  if (multiline_) TComponentSaver::StoreValue(record, kKeyXMLMultiline, MakeBoolCell(1));
  if (skipEmpty_) TComponentSaver::StoreValue(record, kKeyXMLSkipEmpty, MakeBoolCell(1));
}

TRepTextXMLContCtl* TRepTextXMLContainer::XMLControl() const { return dynamic_cast<TRepTextXMLContCtl*>(GetControl()); }

void TRepTextXMLContainer::CreateControl() {
  auto* control = new TRepTextXMLContCtl();
  control->SetColor(0xFFFFC8);
  control->SetFrameColor(0x9B9B64);
  // Set before OnMultilineChanged is assigned, so this first value cannot come back through the
  // handler.
  control->SetMultiline(multiline_);
  control->OnHeaderChanged = [this](TRepTextXMLContCtl*, std::string_view header) { HeaderEdited(header); };
  control->OnMultilineChanged = [this](TRepTextXMLContCtl*, bool value) { SetMultiline(value); };
  slot_.Attach(*this, control, kMoverAcross);
  TRepTextContainerCustom::CreateControl();
}

void TRepTextXMLContainer::AfterLoad() {
  TRepTextContainerCustom::AfterLoad();
  if (TRepTextXMLContCtl* control = XMLControl()) control->SetMultiline(multiline_);
}

void TRepTextXMLContainer::SetMultiline(bool value) {
  // Also ends the round trip with the control: the field is assigned before the control is told,
  // so a handler call with the same value returns here.
  if (multiline_ == value) return;
  multiline_ = value;
  if (TRepTextXMLContCtl* control = XMLControl()) control->SetMultiline(value);
}

std::string TRepTextXMLContainer::HeaderText() const {
  TCustomDataPart* part = GetDataPart();
  if (!part) return std::string(kXMLNoPartHeader);
  std::string text;
  part->GetSourceCaption(text);
  if (dynamic_cast<TDPCalc*>(part)) {
    // The caption of a calculated part is treated as a string literal: a header item, stored as a
    // quoted formula, is shown as item again. At most one quote is removed at each end, and a
    // caption without quotes is only unescaped.
    if (!text.empty() && text.front() == '"') text.erase(0, 1);
    if (!text.empty() && text.back() == '"') text.pop_back();
    text = UnescapeText(text, '\\');
  }
  return text;
}

void TRepTextXMLContainer::UpdateHeader() {
  TRepTextXMLContCtl* control = XMLControl();
  // Loading is left to AfterLoad, as in the base class, but here the header also goes to the
  // control's own header text, next to the formatted label.
  if (!control || IsLoading()) return;
  const std::string header = HeaderText();
  control->Caption = GetDisplayName();
  control->SetHeaderText(header);
  control->HeaderLabel().SetText(Format(kXMLHeaderLabelFormat, {header}));
  control->Realign();
}

// Stores a header typed into the control. An existing calculated part gets the new formula in
// place; any other part, or none, is replaced by a new calculated one, so a container bound to a
// data field loses that binding.
void TRepTextXMLContainer::HeaderEdited(std::string_view header) {
  AnnounceTextDesignChange(*this, kXMLHeaderEditedCaption);
  auto* calc = dynamic_cast<TDPCalc*>(GetDataPart());
  std::unique_ptr<TDPCalc> fresh;
  if (!calc) {
    fresh = std::make_unique<TDPCalc>(nullptr);
    // The raw pointer serves both cases; fresh stays null when the part already belongs to the
    // container, and that is what the test below relies on.
    calc = fresh.get();
  }
  // The formula is set before a new part is handed over, so SetDataPart receives it complete.
  calc->SetFormulaText(XMLHeaderFormula(header));
  if (fresh) SetDataPart(std::move(fresh));
  UpdateHeader();
}

// Needs a data part, which Print checks first. It reads the part's text, not the caption
// HeaderText uses, so the tag and attributes can come from data; no quotes are stripped here.
void TRepTextXMLContainer::ReadTag(std::string& tag, std::string& attributes) {
  TCustomDataPart* part = GetDataPart();
  std::string header;
  part->GetText(header);
  if (dynamic_cast<TDPCalc*>(part)) header = UnescapeText(header, '\\');
  SplitXMLHeader(header, tag, attributes);
}

void TRepTextXMLContainer::Print(TRTPrintContextCustom& context) {
  if (!GetDataPart()) return;
  std::string tag, attributes;
  // The tag is read before the children run, so it reflects the data as it stood when the
  // container began.
  ReadTag(tag, attributes);
  TTempContext collected;
  PrintTextChildren(*this, collected);
  // Only a wholly empty text is skipped. One empty line with its line feed on gives "\r\n", which
  // counts as content, so the tags are still printed.
  if (skipEmpty_ && collected.Text.empty()) return;
  const std::vector<std::string> lines = SplitTextLines(collected.Text);
  if (firstTag_) context.WriteText("<" + tag + attributes + (multiline_ ? ">\r\n" : ">"));
  // With a two-space indent, "a\r\nb" becomes two indented lines in multiline mode. Otherwise the
  // pieces are written one after another as "ab", because the breaks were removed by the split.
  for (const std::string& line : lines) context.WriteText(multiline_ ? indent_ + line + "\r\n" : line);
  // The closing tag ends the line in both modes and carries no attributes. With it switched off,
  // single-line output has no break at its end.
  if (lastTag_) context.WriteText("</" + tag + ">\r\n");
}

// ---- TRepTextXMLContainerPropPanel ----

TRepTextXMLContainerPropPanel::TRepTextXMLContainerPropPanel(platform::TComponent* owner) : TSEPropPanel(owner) {
  Caption = std::string(kXMLContainerCaption);
  ImageAddr = "object::::create_child_class";
  // Paired with PopLayout below: the check boxes and the edit go into the column made between the
  // two calls, and the earlier layout is then restored.
  PushLayout();
  NewLayout(this, lmColumn, 4, 4);
  firstTag_ = AddCheckBox("Показывать первый тэг <TAG>"_cp, nullptr);
  lastTag_ = AddCheckBox("Показывать последний тэг </TAG>"_cp, nullptr);
  skipEmpty_ = AddCheckBox("Не выводить, если содержимое отсутствует"_cp, nullptr);
  multiline_ = AddCheckBox("Многострочный XML-тэг с отступом"_cp, nullptr);
  indent_ = AddEdit("Отступ"_cp, 1);
  PopLayout();
}

void TRepTextXMLContainerPropPanel::LoadValues() {
  auto* container = dynamic_cast<TRepTextXMLContainer*>(GetEntity());
  // For an entity of another class the controls keep what they show, and ApplyChanges likewise
  // writes nothing.
  if (!container) return;
  firstTag_->SetChecked(container->GetFirstTagEnabled());
  lastTag_->SetChecked(container->GetLastTagEnabled());
  skipEmpty_->SetChecked(container->GetSkipEmpty());
  multiline_->SetChecked(container->GetMultiline());
  indent_->Text().SetText(container->GetIndent());
}

void TRepTextXMLContainerPropPanel::ApplyChanges() {
  auto* container = dynamic_cast<TRepTextXMLContainer*>(GetEntity());
  if (!container) return;
  container->SetFirstTagEnabled(firstTag_->Checked());
  container->SetLastTagEnabled(lastTag_->Checked());
  container->SetSkipEmpty(skipEmpty_->Checked());
  // This setter also updates the container's control, so the design view follows the check box.
  container->SetMultiline(multiline_->Checked());
  container->SetIndent(indent_->Text().Text());
}

// ---- registration ----

void RegisterRepTextContainerClasses() {
  TClassList& entities = EntityClassList();
  TClassList& fields = DataFieldClasses();
  for (const TClassInfo* cls : {&TRepTextBoolContainer::StaticClass(), &TRepTextXMLContainer::StaticClass()}) {
    // A container is both an entity and a data field, so it goes into both lists. Each list is
    // checked by itself, which makes a second call harmless and completes a class found in only
    // one of them.
    if (!entities.FindClassOrNil(cls->Name())) entities.RegisterClass(*cls);
    if (!fields.FindClassOrNil(cls->Name())) fields.RegisterClass(*cls);
  }
}

}  // namespace kx
