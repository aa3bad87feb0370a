/*
 * Shows data values on report pages as formatted text, as one character per cell, or as an image.
 * Each field entity builds a label, hands it to AttachLabel, which places it in the parent's
 * control, and then fills it from its data part: captions while designing, values in run mode.
 * Text passes through an input template on its way to the label. The digit label splits its text
 * with the same function for painting and for the print stream, so both show the same characters.
 * A label may be freed by its parent control before its field, and the OnFree handler keeps the
 * two in step.
 */
#include "reports/report_fields.h"

#include <algorithm>
#include <cmath>

#include "controls/check_box.h"
#include "controls/data_edit.h"
#include "controls/spin_edit.h"
#include "controls/template_field.h"
#include "dataparts/data_fields.h"
#include "dataparts/dp_image.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/obj_maker.h"
#include "foundation/sys_log.h"
#include "reports/print_parts.h"
#include "reports/report_scale.h"
#include "reports/report_stream.h"
#include "scenario/client_session.h"
#include "scenario/data_source.h"
#include "scenario/sc_registries.h"
#include "values/atoms.h"
#include "values/component_saver.h"
#include "values/date_atoms.h"
#include "values/kx_image.h"
#include "values/path_atoms.h"

namespace kx {

namespace {

void ReportFieldsLog(std::string_view text) { TSysLog::WriteTo(kReportFieldsChannel, text); }

// All the horizontal bits together, so that DigitCellStyle clears whichever one was set before it
// adds the centre bit.
constexpr TTextStyle kDigitHorizontalBits = tsHorizAlignLeft | tsHorizAlignCenter | tsHorizAlignRight;

// The count is 64 bits wide so that a large stored number is refused as it stands, before it is
// narrowed to 32 bits.
bool DigitCountInRange(int64_t count) { return count >= 1 && count <= kMaxDigitCount; }

// The session's user is a designer (user kind 2).
bool ReportFieldForDesigner(const TScenarioEntity& field) {
  // A missing session, or one of another class, counts as no designer.
  auto* session = dynamic_cast<TClientSession*>(field.GetSession());
  return session && session->IsDesignerUser();
}

}  // namespace

// "123" in 5 cells, right-justified: cell 2 maps to 2 + 3 - 5 = 0 and shows "1", while cells 0 and
// 1 map below zero and show the fill. Left-justified, cells 3 and 4 lie past the end and show the
// fill. Text that is too long loses its start when right-justified: with "1234567" in 5 cells,
// cell 0 maps to 2 and shows "3". A cell holds one byte of the text.
std::string DigitCellText(std::string_view text, int32_t cell, int32_t count, std::string_view fill, bool right) {
  const int64_t length = static_cast<int64_t>(text.size());
  const int64_t position = right ? int64_t{cell} + length - count : cell;
  if (cell < 0 || position < 0 || position >= length) return std::string(fill);
  return std::string(1, text[static_cast<size_t>(position)]);
}

TTextStyle DigitCellStyle(TTextStyle style) {
  return static_cast<TTextStyle>((style & ~kDigitHorizontalBits) | tsHorizAlignCenter);
}

// ---- TKxRepDigitLabel

void TKxRepDigitLabel::SetDigitCount(int32_t count) {
  if (count == digitCount_) return;
  // The check comes before any change, so a refused count leaves the label as it was.
  if (!DigitCountInRange(count)) RaiseKxError(std::string(kBadDigitCount) + std::to_string(count));
  digitCount_ = count;
  if (!Loading()) {
    const TRect& r = BoundsRect();
    // The width follows the count so that the cells become square: 10 cells on a label 20 high
    // make it 200 wide, with the left edge kept. While loading the bounds are left alone, as the
    // stored size need not have square cells.
    SetBoundsRect({r.Left, r.Top, r.Left + count * r.Height(), r.Bottom});
  }
  Invalidate();
}

void TKxRepDigitLabel::SetFillChar(std::string_view text) {
  if (text == fillChar_) return;
  fillChar_.assign(text);
  Invalidate();
}

std::string TKxRepDigitLabel::CellText(int32_t cell) const {
  return DigitCellText(const_cast<TKxRepDigitLabel*>(this)->Text(), cell, digitCount_, fillChar_, RightJustified());
}

void TKxRepDigitLabel::SaveProperties(TObjMaker& maker) {
  TKxCustomReportLabel::SaveProperties(maker);
  TComponentSaver saver(&maker);
  saver.SetValue("DigitCount", MakeIntCell(digitCount_));
  saver.SetValue("FillChar", MakeStrCell(fillChar_));
}

void TKxRepDigitLabel::LoadProperties(TObjMaker& maker) {
  TComponentSaver saver(&maker);
  // A stored form is outside input: a count that would divide by zero or make a cell of no width, or a
  // key of another shape, keeps the default.
  if (const TCell* c = saver.GetValue("DigitCount")) {
    // Type and size are checked before the cell is read as a number. A cell of another shape is
    // logged as "?", a number out of range with its value, and in both cases the count stays as it
    // is.
    const bool shaped = GetCellType(c) == CELL_INT && GetCellDataSize(c) >= 4;
    const int64_t count = shaped ? ReadIntCell(c) : 0;
    if (shaped && DigitCountInRange(count))
      SetDigitCount(static_cast<int32_t>(count));
    else
      ReportFieldsLog(std::string(kBadDigitCount) + (shaped ? std::to_string(count) : std::string("?")));
  }
  if (const TCell* c = saver.GetValue("FillChar")) {
    if (GetCellType(c) == CELL_STR)
      SetFillChar(ReadStrCell(c));
    else
      ReportFieldsLog("bad key FillChar");
  }
  // The base is loaded last, so a stored place and size win over a width that SetDigitCount may
  // have set above.
  TKxCustomReportLabel::LoadProperties(maker);
}

// Draws by lending the label's own text container to each cell in turn: it gets the cell's
// character and a centred style, is drawn, and receives the full text and style back at the end.
// The background comes from TKxReportItem directly, so the whole text is not drawn as one piece
// underneath.
void TKxRepDigitLabel::Paint(platform::TCanvas& canvas) {
  using namespace platform;
  TKxReportItem::Paint(canvas);  // background and frame
  const TRect& r = ClientRect();
  // At least one cell, so the division below can't be by zero.
  const int32_t count = std::max(digitCount_, 1);
  const double cellWidth = static_cast<double>(std::max(r.Width(), 0)) / count;
  TKxTextContainer& text = TextContainer();
  // A copy, since the loop overwrites the container's text with single characters and still needs
  // the whole value for the next cell.
  const std::string value = text.Text();
  const TTextStyle style = text.TextStyle();
  const bool right = DigitRightJustified(style);
  BeginZoomedText();  // also keeps the label deaf to the container's changes below
  try {
    text.SetTextStyle(DigitCellStyle(style));
    for (int32_t i = 0; i < count; ++i) {
      // Both edges are rounded from the exact width and not added up, so neighbours share an edge
      // and the last cell ends at the right side. A width of 100 with 3 cells gives the edges 0,
      // 33, 67 and 100.
      const int32_t left = r.Left + RoundHalfEven(i * cellWidth);
      const int32_t cellRight = r.Left + RoundHalfEven((i + 1) * cellWidth);
      const TRect cell{left, r.Top, cellRight, r.Bottom};
      // Lines are drawn between cells and not after the last one, whose right side belongs to the
      // frame. A label without a frame gets no lines.
      if (i + 1 < count && FrameWidth() > 0) {
        TPen& pen = canvas.Pen();
        const TPen saved = pen;
        pen.SetColor(FrameColor());
        pen.SetWidth(GetFrameWidthPixels());
        pen.SetStyle(ReportFramePenStyle(FrameStyle()));
        pen.SetMode(pmCopy);
        canvas.MoveTo(cellRight, r.Top);
        canvas.LineTo(cellRight, r.Bottom - 1);
        pen = saved;
      }
      text.SetText(DigitCellText(value, i, count, fillChar_, right));
      if (!text.IsEmpty()) {
        // A clear brush keeps the text from painting over the background already drawn.
        canvas.Brush().SetStyle(bsClear);
        text.Draw(canvas, cell);
        canvas.Brush().SetStyle(bsSolid);
      }
    }
  } catch (...) {
    // A failed draw has to put the value back too, or the label would keep a single cell's
    // character as its text. The restoring comes before EndZoomedText, while the label still
    // ignores changes of its container.
    text.SetText(value);
    text.SetTextStyle(style);
    EndZoomedText();
    throw;
  }
  text.SetText(value);
  text.SetTextStyle(style);
  EndZoomedText();
}

// ---- TReportDigitFieldPrint

TRepStreamRect* TReportDigitFieldPrint::CreateStreamRect(const TRect& rect) {
  if (!Label) return nullptr;
  auto node = std::make_unique<TRepStreamRect>();  // frees what was built when a step fails
  node->SourceItem = Label;
  node->Rect = rect;
  const int32_t count = std::max(Label->DigitCount(), 1);
  // 64 bits keep the product of cell index and width from overflowing.
  const int64_t width = std::max(rect.Width(), 0);
  const TTextStyle style = DigitCellStyle(Label->TextContainer().TextStyle());
  for (int32_t i = 0; i < count; ++i) {
    auto cell = std::make_unique<TRepStreamRect>();
    cell->SourceItem = Label;
    // Cell places are relative to the parent node, so they start at 0 and not at `rect.Left`. The
    // division truncates: a width of 100 with 3 cells gives the edges 0, 33, 66 and 100.
    cell->Rect = {static_cast<int32_t>(i * width / count), 0, static_cast<int32_t>((i + 1) * width / count),
                  rect.Height()};
    cell->FrameSides = Label->FrameSides();
    cell->TextStyle = style;
    cell->Text = Label->CellText(i);
    cell->CaptureSourceLook();
    // The cell is released just after SetChild has returned, so a failure in it still frees the
    // cell.
    node->SetChild(i, cell.get());
    cell.release();  // the node owns it now
  }
  return node.release();
}

// ---- TReportFieldCustom

TReportFieldCustom::TReportFieldCustom(platform::TComponent* owner) : TEditableDataFieldCustom(owner) {}

TReportFieldCustom::~TReportFieldCustom() {
  // The children go first, because their controls may sit inside this field's label and should not
  // lose it while they still exist.
  FreeChildren();
  if (TKxCustomReportLabel* label = label_) {
    label_ = nullptr;
    // The handler is taken off before the delete; otherwise freeing the label would call back into
    // a field that is being destroyed.
    if (label->Properties()) label->Properties()->OnFree = nullptr;
    delete label;
  }
  printPart_.reset();
  panelPart_.reset();
}

void TReportFieldCustom::DestroyControl() {
  TEditableDataFieldCustom::DestroyControl();
  // The base may have freed the label by now. OnFree has then set `label_` to null, and nothing is
  // deleted twice.
  if (TKxCustomReportLabel* label = label_) {
    label_ = nullptr;
    if (label->Properties()) label->Properties()->OnFree = nullptr;
    delete label;
  }
}

// Takes the label over from the moment of the call: on failure it is deleted here, so callers pass
// a fresh label and must not free it themselves.
void TReportFieldCustom::AttachLabel(TKxCustomReportLabel* label) {
  try {
    TObject* parent = GetParentEntity() ? GetParentEntity()->GetControl() : nullptr;
    // Just a report item or a report page can hold the label; with any other parent control it is
    // left without one.
    if (dynamic_cast<TKxReportItem*>(parent) || dynamic_cast<TKxReportPageCustom*>(parent))
      label->SetParentObject(parent);
    label_ = label;
    // The label may go with its parent control: the field then forgets it rather than freeing it again.
    if (label->Properties())
      label->Properties()->OnFree = [this](TObject*) {
        label_ = nullptr;
        // The adapter must drop its pointer as well, or it would go on using a deleted control.
        if (Adapter()) Adapter()->SetControl(nullptr);
      };
    SetControl(label);
  } catch (...) {
    label_ = nullptr;
    if (label->Properties()) label->Properties()->OnFree = nullptr;
    delete label;
    throw;
  }
}

void TReportFieldCustom::ShowDesignCaptions() {
  if (!label_) return;
  // Without a data part the receiver text is empty, which also wipes one left from an earlier
  // part.
  TCustomDataPart* part = GetDataPart();
  std::string receiver;
  if (part) part->GetReceiverText(receiver);
  label_->Caption = receiver;
  label_->SetText(GetCaptionText());
}

bool TReportFieldCustom::InRunMode() const { return GetSession() && GetSession()->IsRunMode(); }

bool TReportFieldCustom::CanPlaceOn(const TCustomScenarioEntity* entity) const {
  // Both tests must hold: the entity is of the report page kind, and its container type is a page
  // or a data line.
  if (!entity || GetEntityKind(entity) != kReportPageKind) return false;
  const int32_t container = entity->IsContainer();
  return container == kPageContainer || container == kDataLineContainer;
}

// ---- TReportTextFieldCustom

void TReportTextFieldCustom::DefineProperties(TPropertyBuilder<TReportTextFieldCustom>& p) {
  p.Boolean("HideZeroValue", &TReportTextFieldCustom::GetHideZeroValue, &TReportTextFieldCustom::SetHideZeroValue);
  p.String("Template", &TReportTextFieldCustom::GetTemplate,
           [](TReportTextFieldCustom& f, std::string_view v) { f.SetTemplate(v); });
}

void TReportTextFieldCustom::SetTemplate(std::string_view text) {
  if (text == template_) return;
  template_.assign(text);
  TemplateChanged();
}

void TReportTextFieldCustom::ApplyTemplate() {
  TKxCustomReportLabel* label = FieldLabel();
  if (!label) return;
  std::string text = template_;
  // The field's own template wins, and an empty one gives way to that of the data part. If both
  // are empty, the empty text is still set and so removes a template applied earlier.
  if (text.empty())
    if (TCustomDataPart* part = GetDataPart()) part->GetTemplate(text);
  label->TextContainer().SetInputTemplate(text);
}

void TReportTextFieldCustom::AfterLoad() {
  TReportFieldCustom::AfterLoad();
  // CreateControl leaves the template out while loading, so it is applied here, once the stored
  // properties are in place.
  ApplyTemplate();
}

void TReportTextFieldCustom::ConnectDataPart() {
  TReportFieldCustom::ConnectDataPart();
  if (!GetDataPart()) return;
  ApplyTemplate();
  ShowDesignCaptions();
}

void TReportTextFieldCustom::DataPartChanged() {
  TReportFieldCustom::DataPartChanged();
  ApplyTemplate();
  ShowDesignCaptions();
}

void TReportTextFieldCustom::ValueChanged() {
  if (!InRunMode()) return;  // design mode keeps the captions
  TCustomDataPart* part = GetDataPart();
  if (!part) return;
  TAtomVal* value = part->GetValue();
  // With the flag set, an empty or zero value blanks the label, so a 0 does not appear as "0".
  if (hideZeroValue_ && TAtomValue::IsEmptyOrZero(TAtomVal::GetValue(value))) {
    ShowValueText("");
    return;
  }
  std::string text;
  part->GetText(text);
  ShowValueText(text);
}

bool TReportTextFieldCustom::AcceptsValue(const TValueDescriptor& descriptor) const {
  return DataFieldAcceptsAtomClasses(descriptor, {&TAtomString::Class, &TAtomTime::Class, &TAtomDate::Class,
                                                  &TAtomLogic::Class, &TAtomFloat::Class, &TAtomEvent::Class});
}

// Answers false in one case: the label exists but its template could not take the text. Callers
// may therefore use Label() without a null check after a false answer and choose what to show
// instead.
bool TReportTextFieldCustom::ShowFormatted(std::string_view text) {
  TKxCustomReportLabel* label = FieldLabel();
  if (!label) return true;
  // Empty text goes round the template, so the label becomes blank and shows no empty mask.
  if (text.empty()) {
    label->SetText("");
    return true;
  }
  try {
    label->TextContainer().SetValueText(text);
    return true;
  } catch (const std::exception& error) {
    ReportFieldsLog(error.what());
    return false;
  }
}

// ---- TReportField

// The label of a text or image field: its item record (place, size, look) is the stored control record,
// as for the model's own labels; without it a stored field came back at the default place and size.
class TReportFieldLabel : public TKxReportLabel, public IEntityControlRecord {
  KX_CLASS(TReportFieldLabel, TKxReportLabel)

 public:
  TReportFieldLabel() = default;
  void SaveControlRecord(TObjMaker& record) override { SaveProperties(record); }
  void LoadControlRecord(TObjMaker& record) override { LoadProperties(record); }
};

TReportField::TReportField(platform::TComponent* owner) : TReportTextFieldCustom(owner) {
  SetPanelPart(std::make_unique<TRPPPanel>(this));
}

void TReportField::CreateControl() {
  TReportTextFieldCustom::CreateControl();
  auto* label = new TReportFieldLabel();
  label->SetBoundsRect({0, 0, kReportFieldWidth, kReportFieldHeight});
  label->EditOnEnter = false;
  label->SetFrameWidth(1);
  AttachLabel(label);
  ShowDesignCaptions();
  // While loading, the template and the grid check wait for AfterLoad, since the stored properties
  // they depend on may not be there yet.
  if (!IsLoading()) {
    ApplyTemplate();
    CheckGrid();
  }
}

void TReportField::AfterLoad() {
  TReportTextFieldCustom::AfterLoad();
  CheckGrid();
}

void TReportField::ShowValueText(std::string_view text) {
  if (ShowFormatted(text)) return;
  // When formatting fails, a designer sees the error text, and other users see the value
  // unformatted.
  Label()->SetText(ReportFieldForDesigner(*this) ? kReportFieldErrorText : text);
}

// Answers true, and logs the field, when it shows a list data source outside the line of a table
// bound to that source. A field in a line panel of such a table passes; one in the header panel of
// the same table is reported, because no line panel was met on the way up.
bool TReportField::CheckGrid() {
  TCustomDataSource* data = GetDataSource();
  if (!data || !data->GetIsList()) return false;
  bool inLine = false;
  for (TCustomScenarioEntity* parent = GetParentEntity(); parent; parent = parent->GetParentEntity()) {
    // The class objects are compared by address, so a class derived from TReportPanel does not
    // count, and the static_cast below is sure of its type.
    if (&parent->ClassType() == &TReportPanel::StaticClass() &&
        static_cast<TReportPanel*>(parent)->GetPanelType() == rptLine)
      inLine = true;
    // A table without a data source (index 0) is passed over and the walk goes on outwards. The
    // first bound table ends it, whether it matches or not.
    if (&parent->ClassType() == &TReportTable::StaticClass() && parent->GetDSIndex() != 0) {
      TDSDirectory* directory = parent->GetDirectory();
      TCustomDataSource* tableData = directory ? directory->GetDataSource(parent->GetDSIndex()) : nullptr;
      if (tableData == data && inLine) return false;
      break;
    }
  }
  ReportFieldsLog(Format(kReportFieldOffGridFmt, {GetCaptionText()}));
  return true;
}

void TReportField::GetPropPanelClasses(std::vector<const TClassInfo*>& list) const {
  TReportTextFieldCustom::GetPropPanelClasses(list);
  list.push_back(&TRepFieldPropPanel::StaticClass());
}

// ---- TReportDigitField

TReportDigitField::TReportDigitField(platform::TComponent* owner) : TReportTextFieldCustom(owner) {
  SetPrintPart(std::make_unique<TReportDigitFieldPrint>());
}

void TReportDigitField::CreateControl() {
  TReportTextFieldCustom::CreateControl();
  auto* label = new TKxRepDigitLabel();
  // The starting width is the count times the height, the same square cells that SetDigitCount
  // makes.
  label->SetBoundsRect({0, 0, label->DigitCount() * kReportFieldHeight, kReportFieldHeight});
  label->SetFrameWidth(1);
  AttachLabel(label);
  // The print part borrows the label and needs it to build the stream; DestroyControl takes the
  // pointer away again.
  static_cast<TReportDigitFieldPrint*>(GetPrintPart())->Label = label;
  ShowDesignCaptions();
  if (!IsLoading()) ApplyTemplate();
}

void TReportDigitField::DestroyControl() {
  // Cleared before the base deletes the label, so that CreateStreamRect answers null and does not
  // read freed memory.
  if (auto* print = static_cast<TReportDigitFieldPrint*>(GetPrintPart())) print->Label = nullptr;
  TReportTextFieldCustom::DestroyControl();
}

void TReportDigitField::ShowValueText(std::string_view text) {
  // Here the error text is shown to every user, unlike in TReportField, and it is split over the
  // cells like any other text.
  if (!ShowFormatted(text)) Label()->SetText(kReportFieldErrorText);
}

void TReportDigitField::GetPropPanelClasses(std::vector<const TClassInfo*>& list) const {
  TReportTextFieldCustom::GetPropPanelClasses(list);
  list.push_back(&TRepDigitFieldPropPanel::StaticClass());
}

// ---- TReportImageField

void TReportImageField::CreateControl() {
  TReportFieldCustom::CreateControl();
  auto* label = new TReportFieldLabel();
  label->SetBoundsRect({0, 0, kReportImageFieldSize, kReportImageFieldSize});
  label->EditOnEnter = false;
  label->SetFrameWidth(1);
  AttachLabel(label);
  if (InRunMode()) {
    // In run mode the label starts blank, so no design caption stands beside the image or in place
    // of a missing one.
    label->Caption.clear();
    label->SetText("");
  } else {
    ShowDesignCaptions();
  }
}

void TReportImageField::ConnectDataPart() {
  TReportFieldCustom::ConnectDataPart();
  if (GetDataPart() && !InRunMode()) ShowDesignCaptions();
}

void TReportImageField::ValueChanged() {
  TKxReportLabel* label = Label();
  TCustomDataPart* part = GetDataPart();
  if (!label || !part) return;
  // A null value or one of another class gives null here and ends in clearing the image, as an
  // external value of size 0 does.
  const auto* external = dynamic_cast<const TAtomExternal*>(TAtomVal::GetValue(part->GetValue()));
  std::unique_ptr<TKxImage> image;
  if (external && external->GetSize() > 0) {
    try {
      image = ImageFromValueBytes(external->GetData(), external->GetSize());
    } catch (const std::exception& error) {
      ReportFieldsLog(error.what());  // bytes that are no image show no image
    }
  }
  // Without a usable image the old one is cleared, so the picture of the previous object does not
  // stay on the page.
  if (image)
    label->ImageContainer().SetImage(std::move(image));
  else
    label->ImageContainer().Clear();
}

bool TReportImageField::AcceptsValue(const TValueDescriptor& descriptor) const {
  // The two lowest option bits are tolerated and a higher one refuses the value: options 2 pass,
  // options 4 do not.
  return (descriptor.Options & ~uint32_t{3}) == 0 && IsImageValueType(descriptor.Type);
}

// ---- property pages

TReportFieldPropPanelCustom::TReportFieldPropPanelCustom(platform::TComponent* owner) : TSEPropPanel(owner) {
  Caption = std::string(kRepTextFieldPageCaption);
  ImageAddr = "attribute";
  template_ = new TTemplateField(this);
  template_->SetParent(this);
  template_->SetHint(kRepTextFieldTemplateCaption);
  template_->SetBounds(8, 36, 400, 24);
  hideZero_ = new TKxCheckBox(this);
  hideZero_->SetParent(this);
  hideZero_->Text().SetText(kRepTextFieldHideZeroCaption);
  hideZero_->SetBounds(8, 68, 400, 20);
}

TReportTextFieldCustom* TReportFieldPropPanelCustom::Field() const {
  return dynamic_cast<TReportTextFieldCustom*>(GetEntity());
}

void TReportFieldPropPanelCustom::LoadValues() {
  TSEPropPanel::LoadValues();
  TReportTextFieldCustom* field = Field();
  if (!field) return;
  ShowFieldTemplate(*template_, field->GetDataPart(), field->GetTemplate());
  hideZero_->SetChecked(field->GetHideZeroValue());
}

void TReportFieldPropPanelCustom::ApplyChanges() {
  TSEPropPanel::ApplyChanges();
  TReportTextFieldCustom* field = Field();
  // The panel may be shown for an entity that is no text field; there is then nothing to write to.
  if (!field) return;
  field->SetTemplate(template_->GetTemplateText());
  field->SetHideZeroValue(hideZero_->Checked());
}

TRepDigitFieldPropPanel::TRepDigitFieldPropPanel(platform::TComponent* owner) : TReportFieldPropPanelCustom(owner) {
  Caption = std::string(kRepDigitPageCaption);
  ImageAddr = "rep_digit_field";
  count_ = new TKxSpinEdit(this);
  count_->SetParent(this);
  count_->SetHint(kRepDigitCountCaption);
  // Placed below the controls of the base panel, the last of which ends at 88.
  count_->SetBounds(8, 96, 100, 22);
  count_->MinValue = 1;
  count_->MaxValue = kMaxDigitCount;
  fill_ = new TKxData(this);
  fill_->SetParent(this);
  fill_->SetHint(kRepDigitFillCaption);
  fill_->SetBounds(8, 126, 100, 22);
}

void TRepDigitFieldPropPanel::LoadValues() {
  TReportFieldPropPanelCustom::LoadValues();
  auto* field = dynamic_cast<TReportDigitField*>(Field());
  TKxRepDigitLabel* label = field ? field->Label() : nullptr;
  // The count and the fill live in the label and not in the field, so without a built control
  // there is nothing to show.
  if (!label) return;
  count_->SetValueSilently(label->DigitCount());
  fill_->SetTextSilently(label->FillChar());
}

void TRepDigitFieldPropPanel::ApplyChanges() {
  TReportFieldPropPanelCustom::ApplyChanges();
  auto* field = dynamic_cast<TReportDigitField*>(Field());
  TKxRepDigitLabel* label = field ? field->Label() : nullptr;
  if (!label) return;
  // The value is limited first and then cut to a whole number: 0 becomes 1 and 7.9 becomes 7.
  // SetDigitCount therefore gets a count in its range and does not raise. An unchanged count
  // returns early there and keeps the label's width.
  const double value = std::clamp(count_->Value(), 1.0, static_cast<double>(kMaxDigitCount));
  label->SetDigitCount(static_cast<int32_t>(std::trunc(value)));
  label->SetFillChar(fill_->Text().Text());
}

// ---- registration

void RegisterReportFieldClasses() {
  TClassList& entities = EntityClassList();
  TClassList& fields = DataFieldClasses();
  for (const TClassInfo* cls : {&TReportField::StaticClass(), &TReportDigitField::StaticClass(),
                                &TReportImageField::StaticClass()}) {
    // Each registry is asked separately, so a repeated call, or a class already present in one of
    // them, registers nothing twice.
    if (!entities.FindClassOrNil(cls->Name())) entities.RegisterClass(*cls);
    if (!fields.FindClassOrNil(cls->Name())) fields.RegisterClass(*cls);
  }
}

}  // namespace kx
