/*
 * Joins the display template of a data field to the property framework. The adapter gathers the
 * field's own template, the default template and the value kind into one value, which the property
 * holds and both editors show through ShowIOValue. An edit travels the other way: CommitIOValue
 * stores the text in the property and reports the change, and WriteToEntity puts it into a field
 * when the kind matches and the text parses. While a value is being shown the field's change
 * handler is off its slot, so loading is not taken for an edit.
 */
#include "designer/io_template_prop.h"

#include "controls/template_field.h"
#include "dataparts/data_fields.h"
#include "dataparts/editable_data_field.h"
#include "dataparts/grid_columns.h"
#include "designer/std_props.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "reports/rep_text_fields.h"
#include "reports/report_fields.h"
#include "objmodel/value_views.h"
#include "scenario/data_part.h"
#include "scenario/entity_addresses.h"
#include "values/atoms.h"

namespace kx::props {
namespace {

// Takes a handler off its slot for a scope and puts it back, also on error.
class TUnhookedField {
 public:
  // The slot is set to null explicitly because moving from a handler need not leave it empty.
  explicit TUnhookedField(TKxPanelNotify& slot) : slot_(slot), saved_(std::move(slot)) { slot_ = nullptr; }
  ~TUnhookedField() { slot_ = std::move(saved_); }
  // Not copyable: two objects would each put a handler back into the same slot.
  TUnhookedField(const TUnhookedField&) = delete;
  TUnhookedField& operator=(const TUnhookedField&) = delete;

 private:
  TKxPanelNotify& slot_;
  TKxPanelNotify saved_;
};

// A template text the field can take: empty (none) or one that parses to a format.
bool IsUsableTemplate(std::string_view text) {
  if (text.empty()) return true;
  int32_t length = 0;
  // Only whether a format came out matters here; the parsed length is dropped.
  return !TTemplateField::ParseTemplate(text, length).empty();
}

// What both editors show: kind, then default template, then the value's own template; a template
// that does not parse leaves the field on the one it had.
void ShowIOValue(TComPropEditor& editor, TTemplateField& field) {
  auto* prop = dynamic_cast<TCPropIOTempl*>(editor.Prop);
  if (!prop) return;
  // Without this, a change reported by one of the setters below would reach CommitIOValue and
  // store a half-loaded value in the property.
  TUnhookedField unhook(field.OnChange);
  const TCIOTemplValue& value = prop->Value();
  field.SetValueKind(value.ValueKind);
  field.SetDefaultTemplate(value.DefaultTemplate);
  if (IsUsableTemplate(value.Template)) field.SetTemplate(value.Template);
}

void CommitIOValue(TComPropEditor& editor, TTemplateField& field) {
  auto* prop = dynamic_cast<TCPropIOTempl*>(editor.Prop);
  if (!prop) return;
  // StoreTemplate rather than SetValue: SetValue would refresh the editors, this one included, in
  // the middle of the user's edit.
  prop->StoreTemplate(field.GetTemplateText());
  editor.NotifyChange();
}

// The data field the adapter serves; none for any other component.
TEditableDataFieldCustom* ServedField(TObject* entity) {
  // The class test comes before the cast because FieldTemplate and SetFieldTemplate handle just
  // these four classes. A further class must be added in all three functions, or its template
  // reads as empty and writes are dropped. A null entity fails every cast and gives null.
  if (!dynamic_cast<TDEditField*>(entity) && !dynamic_cast<TDGridColumn*>(entity) &&
      !dynamic_cast<TReportTextFieldCustom*>(entity) && !dynamic_cast<TRepTextField*>(entity))
    return nullptr;
  return dynamic_cast<TEditableDataFieldCustom*>(entity);
}

std::string FieldTemplate(TObject* entity) {
  if (auto* edit = dynamic_cast<TDEditField*>(entity)) return edit->GetTemplate();
  if (auto* column = dynamic_cast<TDGridColumn*>(entity)) return column->GetTemplate();
  if (auto* report = dynamic_cast<TReportTextFieldCustom*>(entity)) return report->GetTemplate();
  if (auto* text = dynamic_cast<TRepTextField*>(entity)) return text->GetTemplate();
  return {};
}

void SetFieldTemplate(TObject* entity, const std::string& templ) {
  if (auto* edit = dynamic_cast<TDEditField*>(entity)) edit->SetTemplate(templ);
  else if (auto* column = dynamic_cast<TDGridColumn*>(entity)) column->SetTemplate(templ);
  else if (auto* report = dynamic_cast<TReportTextFieldCustom*>(entity)) report->SetTemplate(templ);
  else if (auto* text = dynamic_cast<TRepTextField*>(entity)) text->SetTemplate(templ);
}

// The kind of the part's value: from its declared value type, else from the atom class of the value it
// holds (a part made without a model); 0 when neither says.
uint8_t ValueKindOf(const TCustomDataPart* part) {
  if (!part) return 0;
  if (part->ValueType()) return TemplateValueKindOf(part);
  const TAtomValue* atom = TAtomVal::GetValue(part->CurrentValue());
  // A value that is no atom gives 0, the same as a missing part.
  return atom ? static_cast<uint8_t>(GetAtomKind(&atom->AtomClass())) : 0;
}

}  // namespace

// ---- TCIOTemplValue

PCell TCIOTemplValue::MakeCell() const {
  TObjMaker maker;
  maker.SetStr(1, Template);
  maker.SetCardinal(2, ValueKind);
  return maker.ExtractObject(true);
}

TCIOTemplValue TCIOTemplValue::FromCell(const TCell* cell) {
  TCIOTemplValue value;
  if (!cell) return value;
  if (GetCellType(cell) != CELL_OBJECT) RaiseKxError(kCellTypesDiffer);
  // The cell's type is checked before its block, and the block before it is cloned and searched
  // for fields.
  CheckObjectBlock(cell, GetCellSize(cell));
  const TObjMaker maker(CloneCell(cell), true);
  const TCell* templ = maker.FindCell(1);
  const TCell* kind = maker.FindCell(2);
  // A missing field passes this test; only a field that is present with the wrong type raises.
  if ((templ && GetCellType(templ) != CELL_STR) || (kind && GetCellType(kind) != CELL_INT))
    RaiseKxError(kCellTypesDiffer);
  value.Template = ReadStrCell(templ);
  // The kind is written as an unsigned number; only its low byte is a kind.
  value.ValueKind = static_cast<uint8_t>(ReadCardinalCell(kind));
  return value;
}

// ---- TCPropIOTempl

TComPropEditor* TCPropIOTempl::CreateListEditor() { return new TIOTemplListEditor(); }
TComPropEditor* TCPropIOTempl::CreateToolbarEditor() { return new TIOTemplTBEditor(); }

void TCPropIOTempl::Assign(const TComPropCustom& source) {
  const auto* same = dynamic_cast<const TCPropIOTempl*>(&source);
  if (!same) RaisePropTypecast();
  SetValue(same->value_);
}

void TCPropIOTempl::SetValue(const TCIOTemplValue& value) {
  if (value.Equals(value_)) return;
  value_ = value;
  UpdateEditors();
}

// ---- TIOTemplPropAdapter

TIOTemplPropAdapter::TIOTemplPropAdapter() {
  // The pointer is kept as well as handed over, so that reading and writing can tell this property
  // from another by address.
  prop_ = TComPropCustom::Create<TCPropIOTempl>(kIOTemplPropId, kIOTemplPropCaption, "", kIOTemplPropCategory);
  AddProperties({prop_});
}

bool TIOTemplPropAdapter::Supports(TObject* entity) {
  TEditableDataFieldCustom* field = ServedField(entity);
  // A data part is required because the default template and the value kind are both taken from
  // it.
  return field && field->GetDataPart() != nullptr;
}

void TIOTemplPropAdapter::ReadFromEntity(TComPropCustom& prop) {
  TEditableDataFieldCustom* field = ServedField(Entity());
  TCustomDataPart* part = field ? field->GetDataPart() : nullptr;
  // The field and its part are looked up anew on each call, so a field that has lost its part
  // since Supports was asked is passed over.
  if (&prop != prop_ || !part) return;
  TCIOTemplValue value;
  part->GetTemplate(value.DefaultTemplate);
  value.ValueKind = ValueKindOf(part);
  value.Template = FieldTemplate(field);
  prop_->SetValue(value);
}

void TIOTemplPropAdapter::WriteToEntity(TComPropCustom& prop) {
  TEditableDataFieldCustom* field = ServedField(Entity());
  TCustomDataPart* part = field ? field->GetDataPart() : nullptr;
  if (&prop != prop_ || !part) return;
  const TCIOTemplValue& value = prop_->Value();
  // A value of kind 2 leaves a field of kind 3 as it was, without an error.
  if (ValueKindOf(part) != value.ValueKind) return;
  // CommitIOValue stores the field's text unchecked, and a value may also come from a cell, so an
  // unparsable template is stopped here.
  if (!IsUsableTemplate(value.Template)) return;
  SetFieldTemplate(field, value.Template);
}

// ---- editors

TIOTemplTBEditor::TIOTemplTBEditor() : field_(new TTemplateField(this)) {
  field_->Constraints().SetMinWidth(kIOTemplTBMinWidth);
  field_->Constraints().SetMinHeight(kIOTemplTBMinHeight);
  field_->SetBounds(0, 0, kIOTemplTBMinWidth, kIOTemplTBMinHeight);
  field_->SetHint(kIOTemplPropCaption);
  field_->SetShowHint(true);
  // Connected last, so that the set-up above commits nothing.
  field_->OnChange = [this](TObject*) { CommitIOValue(*this, *field_); };
}

void TIOTemplTBEditor::ShowValue() { ShowIOValue(*this, *field_); }

void TIOTemplTBEditor::UpdateEnabled() {
  const bool enabled = IsEnabled();
  if (!enabled) {
    // Clearing the field with its handler in place could commit an empty template to the property.
    // Enabling puts no text back; that is left to ShowValue.
    TUnhookedField unhook(field_->OnChange);
    field_->SetDefaultTemplate("");
    field_->SetTemplate("");
  }
  field_->SetEnabled(enabled);
}

platform::TControl* TIOTemplTBEditor::GetControl() { return field_; }

TIOTemplListEditor::TIOTemplListEditor() : field_(new TTemplateField(this)) {
  field_->SetBounds(0, 0, field_->Width(), kIOTemplListHeight);
  field_->SetHeightSizing(kSizingContent);
  field_->SetSides(0);
  field_->SetFrame(fsSolid);
  field_->OnChange = [this](TObject*) { CommitIOValue(*this, *field_); };
}

void TIOTemplListEditor::ShowValue() { ShowIOValue(*this, *field_); }
platform::TControl* TIOTemplListEditor::GetControl() { return field_; }

void RegisterIOTemplPropAdapter() {
  TPropMan* man = PropMan();
  // The lookup goes by class name, so a second call adds nothing; without a manager the call does
  // nothing.
  if (man && !man->AdapterClasses().FindClassOrNil(TIOTemplPropAdapter::StaticClass().Name()))
    man->RegisterAdapter<TIOTemplPropAdapter>();
}

}  // namespace kx::props
