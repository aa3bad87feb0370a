// The text report's output, file and image fields, the special symbol with its table, and their
// property pages.
#include "reports/rep_text_fields.h"

#include <algorithm>
#include <cstring>

#include "controls/combo_box.h"
#include "controls/data_edit.h"
#include "controls/form_builder.h"
#include "controls/check_box.h"
#include "controls/kx_edit.h"
#include "controls/kx_tree.h"
#include "controls/message_box.h"
#include "controls/spin_edit.h"
#include "controls/template_field.h"
#include "dataparts/data_fields.h"
#include "foundation/cells.h"
#include "foundation/errors.h"
#include "foundation/file_services.h"
#include "foundation/format.h"
#include "foundation/sys_log.h"
#include "objmodel/declaration.h"
#include "objmodel/types.h"
#include "objmodel/value_views.h"
#include "reports/report_scale.h"
#include "scenario/sc_registries.h"
#include "values/atoms.h"
#include "values/component_saver.h"
#include "values/date_atoms.h"
#include "values/kx_bitmap.h"
#include "values/kx_image.h"
#include "values/path_atoms.h"
#include "values/picture_files.h"
#include "values/templates.h"
#include "values/typed_values.h"

namespace kx {

// ---- the special symbols ----

TSpecSymbols::TSpecSymbols() {
  // The fields are display text, image name, symbol and caption. The position matters as well: the
  // symbol property page lists the entries in this order and turns the chosen row back into an
  // index here.
  items_.push_back({"<TAB>", "", "\t", std::string("Табуляция"_cp)});
  items_.push_back({"<CR/LF>", "", "\r\n", std::string("Перевод строки"_cp)});
}

// Compares whole strings, so "\r\n" is found as one symbol while a lone "\n" gives null. The
// pointer leads into items_ and lasts as long as the table does.
const TSpecSymbol* TSpecSymbols::FindBySymbol(std::string_view symbol) const {
  for (const TSpecSymbol& item : items_)
    if (item.Symbol == symbol) return &item;
  return nullptr;
}

std::string TSpecSymbols::DisplayTextOf(std::string_view symbol) const {
  const TSpecSymbol* item = FindBySymbol(symbol);
  return item ? item->DisplayText : std::string(kUnknownSpecSymbol);
}

const TSpecSymbols& SpecSymbols() {
  static const TSpecSymbols table;
  return table;
}

// ---- common to the fields ----

bool TextFieldPlacedOn(const TCustomScenarioEntity* entity) {
  // IsContainer is asked only of a text report entity, because its answer is a code and not a
  // flag: only the line and list codes are accepted below.
  if (!entity || entity->EntityKind() != kTextReportKind) return false;
  const int32_t container = entity->IsContainer();
  return container == kTextLineContainer || container == kTextListContainer;
}

std::string TextFieldDisplayText(const TEditableDataFieldCustom& field) {
  std::string text;
  if (TCustomDataPart* part = field.GetDataPart()) part->GetSourceCaption(text);
  // Reached both without a data part and with one whose source caption is empty, so the control
  // still has a caption to show.
  if (text.empty()) field.KindCaption(text);
  return text;
}

// From Attach on the slot owns the control: it first frees the item it held before, and frees the
// new one if attaching fails, so nothing is deleted here.
void AttachTextFieldControl(TEditableDataFieldCustom& field, TRepTextItemSlot& slot) {
  auto* control = new TRepTextElemCtl();
  control->SetText(TextFieldDisplayText(field));
  slot.Attach(field, control, kMoverAcross);
  // Fitted after Attach, when the control already stands under its parent's control.
  control->FitToContent();
}

void ShowTextFieldText(const TEditableDataFieldCustom& field, TRepTextItemSlot& slot) {
  // Without a control the slot's item is null, the cast gives null and nothing happens, so this
  // may be called at any time, whether or not the design view exists.
  if (auto* control = dynamic_cast<TRepTextElemCtl*>(slot.Item())) control->SetText(TextFieldDisplayText(field));
}

namespace {

// Shared by the output field and the file field, so a class added to this list is accepted by
// both.
bool TextFieldAcceptsText(const TValueDescriptor& descriptor) {
  return DataFieldAcceptsAtomClasses(descriptor, {&TAtomString::Class, &TAtomTime::Class, &TAtomDate::Class,
                                                  &TAtomLogic::Class, &TAtomFloat::Class, &TAtomEvent::Class});
}

// The caller must have checked that there is a data part, as it is used here without a test; both
// Print methods return early without one.
std::string TextFieldValueText(TEditableDataFieldCustom& field) {
  std::string text;
  field.GetDataPart()->GetText(text);
  return text;
}

// An empty function means the default: Print of the file field tests each hook on its own, so one
// can be replaced without the other.
struct TTextDriveHooks {
  TTextDriveReadyCheck ready;
  TTextDriveQuestion question;
};

TTextDriveHooks& TextDriveHooks() {
  static TTextDriveHooks hooks;
  return hooks;
}

}  // namespace

// Hands back the check that was in force, so a caller can put it back afterwards; an empty one
// restores the default.
TTextDriveReadyCheck SetTextDriveReadyCheck(TTextDriveReadyCheck check) {
  return std::exchange(TextDriveHooks().ready, std::move(check));
}

TTextDriveQuestion SetTextDriveQuestion(TTextDriveQuestion question) {
  return std::exchange(TextDriveHooks().question, std::move(question));
}

// ---- TRepTextField ----

void TRepTextField::DestroyControl() {
  TEditableDataFieldCustom::DestroyControl();
  // Frees the mover and the item. The slot clears the item's OnFree before deleting it, so it is
  // not called back about its own deletion, and a slot with no item is left as it is.
  slot_.Free();
}

void TRepTextField::DataPartChanged() {
  TEditableDataFieldCustom::DataPartChanged();
  ShowTextFieldText(*this, slot_);
}

void TRepTextField::DefineProperties(TPropertyBuilder<TRepTextField>& p) {
  p.String("Template", &TRepTextField::GetTemplate, &TRepTextField::SetTemplate);
  p.Boolean("HideZeroValue", &TRepTextField::GetHideZeroValue, &TRepTextField::SetHideZeroValue, false);
}

bool TRepTextField::AcceptsValue(const TValueDescriptor& descriptor) const { return TextFieldAcceptsText(descriptor); }

void TRepTextField::GetPropPanelClasses(std::vector<const TClassInfo*>& list) const {
  TEditableDataFieldCustom::GetPropPanelClasses(list);
  list.push_back(&TRepTextFieldPropPanel::StaticClass());
}

void TRepTextField::Print(TRTPrintContextCustom& context) {
  // With no part nothing is written, not even the template's fixed text.
  if (!GetDataPart()) return;
  context.WriteText(FormatValueByMask(TextFieldValueText(*this), template_));
}

// ---- TRepTextFileField ----

void TRepTextFileField::DestroyControl() {
  TEditableDataFieldCustom::DestroyControl();
  slot_.Free();
}

void TRepTextFileField::DataPartChanged() {
  TEditableDataFieldCustom::DataPartChanged();
  ShowTextFieldText(*this, slot_);
}

bool TRepTextFileField::AcceptsValue(const TValueDescriptor& descriptor) const {
  return TextFieldAcceptsText(descriptor);
}

void TRepTextFileField::GetPropPanelClasses(std::vector<const TClassInfo*>& list) const {
  TEditableDataFieldCustom::GetPropPanelClasses(list);
  list.push_back(&TRepTextFileFieldPropPanel::StaticClass());
}

void TRepTextFileField::LoadFromMaker(TObjMaker& record) {
  TEditableDataFieldCustom::LoadFromMaker(record);
  // A record without the key leaves encoding_ alone, which is 0 in a new field; this matches
  // SaveToMaker, which leaves a 0 out.
  if (const TCell* encoding = TComponentSaver::FindValue(record, kKeyTextFileEncoding)) {
    if (GetCellType(encoding) != CELL_INT)
      RaiseKxErrorFmt(kEntityRecordDamaged, {std::string(kKeyTextFileEncoding)});
    encoding_ = static_cast<uint8_t>(ReadIntCell(encoding));
  }
}

void TRepTextFileField::SaveToMaker(TObjMaker& record) {
  TEditableDataFieldCustom::SaveToMaker(record);
  // Only a value other than 0 is stored. If the member's initial value changed, records without
  // the key would read back as a different encoding.
  if (encoding_ != 0) TComponentSaver::StoreValue(record, kKeyTextFileEncoding, MakeIntCell(encoding_));
}

void TRepTextFileField::Print(TRTPrintContextCustom& context) {
  if (!GetDataPart()) return;
  std::string name = TextFieldValueText(*this);
  // Separators are unified before the extension and the folder are looked for: "out/day" becomes
  // "out\day" and then "out\day.txt", while "out/day.csv" keeps its extension.
  std::replace(name.begin(), name.end(), '/', '\\');
  if (ExtractFileExt(name).empty()) name += ".txt";
  // The finished name is checked, before the drive, the folder or the context gets to see it.
  CheckTextReportFileName(name);
  // The drive is asked about before the context opens the file: afterwards the question would come
  // too late to matter. A drive exists only in the name as the data gives it.
  TTextDriveHooks& hooks = TextDriveHooks();
  const std::string full = ExpandFromStartDir(name);
  // The readiness is tested again after each Yes, so the loop ends only when the drive is ready or
  // by Abort.
  while (!(hooks.ready ? hooks.ready(name) : IsDriveReady(name))) {
    const std::string text = Format(kTextDriveQuestionFormat, {name.substr(0, 2), full});
    const int32_t answer = hooks.question ? hooks.question(kTextDriveQuestionCaption, text)
                                          : ShowMessageBox("res>help", kTextDriveQuestionCaption, text,
                                                           dbYes | dbCancel, nullptr, 0);
    // Any answer but Yes counts as a refusal. Abort leaves Print, so the context's file name and
    // encoding stay untouched.
    if (answer != mrYes) Abort();
  }
  context.SetFileName(full);
  context.SetEncoding(encoding_);
  const std::string folder = ExtractFilePath(full);
  // A name without a folder part skips this. ForceDirectories also makes missing parent folders,
  // and a failure is raised as the system's error.
  if (!folder.empty() && !DirectoryExists(folder) && !ForceDirectories(folder)) RaiseLastOSError();
}

// ---- TRepTextImageField ----

void TRepTextImageField::DestroyControl() {
  TEditableDataFieldCustom::DestroyControl();
  slot_.Free();
}

void TRepTextImageField::DataPartChanged() {
  TEditableDataFieldCustom::DataPartChanged();
  ShowTextFieldText(*this, slot_);
}

void TRepTextImageField::DefineProperties(TPropertyBuilder<TRepTextImageField>& p) {
  p.String("FileName", &TRepTextImageField::GetFileName, &TRepTextImageField::SetFileName);
  // 640 and 480 repeat the initial values of width_ and height_ in the class; change them
  // together.
  p.Integer("Width", &TRepTextImageField::GetWidth, &TRepTextImageField::SetWidth, 640);
  p.Integer("Height", &TRepTextImageField::GetHeight, &TRepTextImageField::SetHeight, 480);
}

TRepTextImageField::TRepTextImageField(platform::TComponent* owner)
    : TEditableDataFieldCustom(owner), fileName_(kTextImageDefaultFile) {}

bool TRepTextImageField::AcceptsValue(const TValueDescriptor& descriptor) const {
  // A single value, plain or an object reference, of the model's image type or a descendant.
  if ((descriptor.Options & ~uint32_t{3}) != 0 || !descriptor.Type) return false;
  // The image type is taken from the declaration the value's own type belongs to. A type without a
  // declaration, or a declaration without an image type, is refused.
  const TDeclaration* declaration = descriptor.Type->GetDeclaration();
  const TType* image = declaration ? declaration->Types().ImageType : nullptr;
  return image && (descriptor.Type == image || descriptor.Type->InheritsFrom(image));
}

void TRepTextImageField::GetPropPanelClasses(std::vector<const TClassInfo*>& list) const {
  TEditableDataFieldCustom::GetPropPanelClasses(list);
  list.push_back(&TRepTextImageFieldPropPanel::StaticClass());
}

TSize FitTextImageSize(int32_t w, int32_t h, int32_t width, int32_t height) {
  // A picture of 1000 x 500 in a box of 640 x 480 gives 0.64 and 0.96; the smaller one wins and
  // the result is 640 x 320. Small pictures grow: 100 x 100 gives 6.4 and 4.8, so 480 x 480. A
  // side of 0 gives the factor 0 instead of a division by zero, and so the size 0 x 0.
  const double byWidth = w > 0 ? static_cast<double>(width) / w : 0.0;
  const double byHeight = h > 0 ? static_cast<double>(height) / h : 0.0;
  // A box with a side below 0 gives nothing rather than a bitmap of negative size.
  const double factor = std::max(0.0, std::min(byWidth, byHeight));
  return {RoundHalfEven(w * factor), RoundHalfEven(h * factor)};
}

void TRepTextImageField::Print(TRTPrintContextCustom& /*context*/) {
  TCustomDataPart* part = GetDataPart();
  if (!part) return;
  // Checked before the name is used for anything, the deletion below included. Unlike the file
  // field's name, this one gets no change of slashes and no added extension.
  CheckTextReportFileName(fileName_);
  const std::string full = ExpandFromStartDir(fileName_);
  TAtomVal* value = part->GetValue();
  TAtomValue* atom = value ? value->GetValue() : nullptr;
  const auto* external = dynamic_cast<const TAtomExternal*>(atom);
  // Must come before the test for emptiness: an atom of another class also leaves external null
  // and would otherwise be taken for an empty value, deleting the file.
  if (atom && !external) RaiseKxError(std::string(kTextImageNotExternal) + atom->ClassName());
  // No value, no atom or no bytes all count as empty. The file goes, so that a picture from an
  // earlier run is not taken for the current one.
  if (!external || external->GetSize() == 0) {
    if (FileExists(full) && !DeleteFile(full)) RaiseLastOSError();
    return;
  }
  // The block must be one whole image cell before anything reads it as a cell.
  const auto size = static_cast<uint32_t>(external->GetSize());
  std::vector<uint8_t> block(size);
  std::memcpy(block.data(), external->GetData(), size);
  const auto* cell = reinterpret_cast<const TCell*>(block.data());
  // The length is tested first, so the cell's size is not read from fewer than 4 bytes. A cell
  // claiming 100 bytes in a block of 80 is refused; one claiming 80 in a block of 100 passes.
  if (size < 4 || GetCellSize(cell) < 4 || GetCellSize(cell) > size) RaiseKxError(kTextImageNoPicture);
  // Nothing reads decoded later: constructing it is the check, so it must stay although it looks
  // unused.
  TKxBitmap decoded(cell);  // raises the bitmap's error for bytes that are no readable picture
  std::unique_ptr<TKxImage> image = ImageOfCell(cell);
  image->SetSize(width_, height_);
  // The size is read back instead of being taken as the one asked for, and the fit works from that
  // answer.
  const TSize drawn = image->GetSize();
  const TSize out = FitTextImageSize(drawn.cx, drawn.cy, width_, height_);
  // The folder is made only now, so a refused value leaves no new folder behind.
  const std::string folder = ExtractFilePath(full);
  if (!folder.empty() && !DirectoryExists(folder) && !ForceDirectories(folder)) RaiseLastOSError();
  TKxImageImport::SaveBitmapFile(*image, full, out.cx, out.cy);
}

// ---- TRepTextSpecSymbol ----

void TRepTextSpecSymbol::DefineProperties(TPropertyBuilder<TRepTextSpecSymbol>& p) {
  p.String("Symbol", &TRepTextSpecSymbol::GetSymbol, &TRepTextSpecSymbol::SetSymbol);
}

TRepTextSpecSymbol::TRepTextSpecSymbol(platform::TComponent* owner) : TRepTextLineElement(owner), symbol_("\t") {}

void TRepTextSpecSymbol::SetSymbol(const std::string& text) {
  // Stored before the control is updated, because GetDisplayText reads symbol_. A text outside the
  // table is kept and printed as it is; only the display falls back to "<?>".
  symbol_ = text;
  if (auto* control = dynamic_cast<TRepTextElemCtl*>(slot_.Item())) control->SetText(GetDisplayText());
}

void TRepTextSpecSymbol::GetPropPanelClasses(std::vector<const TClassInfo*>& list) const {
  TRepTextLineElement::GetPropPanelClasses(list);
  list.push_back(&TRepTextSpecSymbolPropPanel::StaticClass());
}

// ---- property pages ----

TRepTextFieldPropPanel::TRepTextFieldPropPanel(platform::TComponent* owner) : TSEPropPanel(owner) {
  Caption = std::string("Текстовое поле"_cp);
  ImageAddr = "attribute";
  template_ = new TTemplateField(this);
  template_->SetParent(this);
  template_->SetHint("Шаблон"_cp);
  template_->SetBounds(8, 8, 400, 24);
  hideZero_ = new TKxCheckBox(this);
  hideZero_->SetParent(this);
  hideZero_->Text().SetText("Скрыть нулевые значения"_cp);
  hideZero_->SetBounds(8, 40, 400, 20);
}

void TRepTextFieldPropPanel::LoadValues() {
  auto* field = dynamic_cast<TRepTextField*>(GetEntity());
  if (!field) return;
  TCustomDataPart* part = field->GetDataPart();
  template_->SetValueKind(TemplateValueKindOf(part));
  // Stays empty without a data part, which clears the default template left from an entity shown
  // before.
  std::string base;
  if (part) part->GetTemplate(base);
  template_->SetDefaultTemplate(base);
  template_->SetTemplate(field->GetTemplate());
  hideZero_->SetChecked(field->GetHideZeroValue());
}

void TRepTextFieldPropPanel::ApplyChanges() {
  auto* field = dynamic_cast<TRepTextField*>(GetEntity());
  if (!field) return;
  field->SetTemplate(template_->GetTemplateText());
  field->SetHideZeroValue(hideZero_->Checked());
}

TRepTextFileFieldPropPanel::TRepTextFileFieldPropPanel(platform::TComponent* owner) : TSEPropPanel(owner) {
  Caption = std::string(kTextFileFieldCaption);
  ImageAddr = "filesave";
  encoding_ = new TKxComboBox(this);
  encoding_->SetParent(this);
  encoding_->SetHint("Кодировка файла"_cp);
  encoding_->SetBounds(8, 8, 300, 24);
  // The last argument is the encoding number the field keeps and saves. The box is read and set by
  // this number and not by row, so rows may be reordered, but renumbering them would change the
  // meaning of saved reports.
  encoding_->AddItem("Windows (CP1251)", "", 0);
  encoding_->AddItem("DOS (CP866)", "", 1);
}

void TRepTextFileFieldPropPanel::LoadValues() {
  auto* field = dynamic_cast<TRepTextFileField*>(GetEntity());
  if (!field) return;
  encoding_->SelectByData(field->GetEncoding());
}

void TRepTextFileFieldPropPanel::ApplyChanges() {
  auto* field = dynamic_cast<TRepTextFileField*>(GetEntity());
  // With no row chosen the field keeps the encoding it had.
  if (!field || encoding_->GetItemIndex() < 0) return;
  field->SetEncoding(static_cast<uint8_t>(encoding_->GetSelectedData()));
}

TRepTextImageFieldPropPanel::TRepTextImageFieldPropPanel(platform::TComponent* owner) : TSEPropPanel(owner) {
  Caption = std::string("Текстовое поле"_cp);
  ImageAddr = "attribute";
  PushLayout();
  NewLayout(this, lmColumn, 4, 4);
  fileName_ = AddDataEdit("view", "Имя файла изображения"_cp, 1, nullptr);
  width_ = AddSpinEdit("Ширина"_cp, 1);
  height_ = AddSpinEdit("Высота"_cp, 1);
  PopLayout();
}

void TRepTextImageFieldPropPanel::LoadValues() {
  auto* field = dynamic_cast<TRepTextImageField*>(GetEntity());
  if (!field) return;
  fileName_->Text().SetText(field->GetFileName());
  width_->SetValue(field->GetWidth());
  height_->SetValue(field->GetHeight());
}

void TRepTextImageFieldPropPanel::ApplyChanges() {
  auto* field = dynamic_cast<TRepTextImageField*>(GetEntity());
  if (!field) return;
  field->SetFileName(fileName_->Text().Text());
  // The editors' values are rounded to whole numbers, halves to even: 100.5 gives 100 and 101.5
  // gives 102.
  field->SetWidth(RoundHalfEven(width_->Value()));
  field->SetHeight(RoundHalfEven(height_->Value()));
}

TRepTextSpecSymbolPropPanel::TRepTextSpecSymbolPropPanel(platform::TComponent* owner) : TSEPropPanel(owner) {
  Caption = std::string(kTextSpecSymbolName);
  ImageAddr = "metric";
  PushLayout();
  NewLayout(this, lmColumn, 4, 4);
  list_ = AddTree(true, "Выбор специального символа"_cp, 1);
  PopLayout();
  // A double click on a row does the same as the OK button.
  list_->DblClickAction = OkAction();
}

void TRepTextSpecSymbolPropPanel::LoadValues() {
  auto* symbol = dynamic_cast<TRepTextSpecSymbol*>(GetEntity());
  // The selection is dropped before the rows, so it does not refer to a row being removed.
  list_->ClearSelection();
  list_->Items().Clear();
  const TSpecSymbols& table = SpecSymbols();
  // One row per entry in table order. ApplyChanges relies on this: sorting the rows or adding
  // others would make it pick the wrong symbol.
  for (int32_t i = 0; i < table.GetCount(); ++i) {
    const TSpecSymbol& entry = table.GetItem(i);
    TKxTreeItem* item = TKxTreeItem::CreateWithText(list_, entry.ImageName, entry.Caption + " " + entry.DisplayText);
    // A symbol outside the table selects no row, and ApplyChanges then raises until the user picks
    // one.
    if (symbol && entry.Symbol == symbol->GetSymbol()) list_->SelectItem(item);
  }
}

void TRepTextSpecSymbolPropPanel::ApplyChanges() {
  TKxCustomTreeItem* chosen = list_->GetSelectedItem();
  // Stays -1 when nothing is chosen, since the loop then does not run, or when the chosen item is
  // not among the top rows; both end in the error below.
  int32_t index = -1;
  for (int32_t i = 0; chosen && i < list_->Items().Count(); ++i)
    if (list_->Items().GetItem(i) == chosen) index = i;
  if (index < 0 || index >= SpecSymbols().GetCount()) RaiseKxError(kNoSpecSymbolChosen);
  if (auto* symbol = dynamic_cast<TRepTextSpecSymbol*>(GetEntity())) symbol->SetSymbol(SpecSymbols().GetItem(index).Symbol);
}

// ---- registration ----

void RegisterRepTextFieldClasses() {
  TClassList& entities = EntityClassList();
  TClassList& fields = DataFieldClasses();
  for (const TClassInfo* cls :
       {&TRepTextField::StaticClass(), &TRepTextFileField::StaticClass(), &TRepTextImageField::StaticClass()}) {
    // Each list is looked up by name first, so calling this again registers nothing twice, and a
    // class present in one list is still added to the other.
    if (!entities.FindClassOrNil(cls->Name())) entities.RegisterClass(*cls);
    if (!fields.FindClassOrNil(cls->Name())) fields.RegisterClass(*cls);
  }
  // Goes into the entity list alone: it is a line element with a fixed text and has no data part.
  if (!entities.FindClassOrNil(TRepTextSpecSymbol::StaticClass().Name()))
    entities.RegisterClass(TRepTextSpecSymbol::StaticClass());
}

}  // namespace kx
