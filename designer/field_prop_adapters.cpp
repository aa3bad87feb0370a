/*
 * Carries values between property objects and the entity an adapter is bound to. Each adapter
 * creates its properties in the constructor, passes them to AddProperties and keeps the pointers,
 * by which a later read or write recognises the property it was called for. Reads and writes run
 * the inherited method first and then cast the entity afresh, so a missing or unfitting entity
 * ends the call without effect. Only the two allowances of an attribute part depend on each other:
 * writing one takes the other from the part and stores mode and method together.
 */
#include "designer/field_prop_adapters.h"

#include "dataparts/data_fields.h"
#include "dataparts/dp_attr.h"
#include "dataparts/dp_attr_pages.h"
#include "dataparts/editable_data_field.h"
#include "dataparts/grid_columns.h"
#include "reports/rep_text_fields.h"
#include "reports/report_fields.h"
#include "scenario/data_part.h"
#include "scenario/scenario_entity.h"

namespace kx::props {

namespace {

constexpr std::string_view kCatCommon = "Общие"_cp;

TCPropBoolean* NewBoolean(std::string_view id, std::string_view caption, std::string_view image = "") {
  return TComPropCustom::Create<TCPropBoolean>(id, caption, image, kCatCommon);
}

// A dynamic_cast of null gives null, so no entity, an entity of another class and a field without
// a part all come back as null, and callers need one test.
TCustomDataPart* DataPartOf(TObject* entity) {
  auto* field = dynamic_cast<TEditableDataFieldCustom*>(entity);
  return field ? field->GetDataPart() : nullptr;
}

// The part's two allowances.
bool AttrEditable(const TDPAttr& part) {
  // The mode outranks the method: a part at dpemAlwaysOff with dpaeFindAndSelect reads false here
  // and in AttrChoosable, although its method names both allowances.
  return part.GetEditMode() != dpemAlwaysOff &&
         (part.GetEditMethod() == dpaeDirect || part.GetEditMethod() == dpaeFindAndSelect);
}
bool AttrChoosable(const TDPAttr& part) {
  // dpaeFindAndSelect counts in both functions, dpaeDirect only in AttrEditable and dpaeSelect
  // only here.
  return part.GetEditMode() != dpemAlwaysOff &&
         (part.GetEditMethod() == dpaeSelect || part.GetEditMethod() == dpaeFindAndSelect);
}

}  // namespace

// ---- hint of any entity ----

TScenarioPropAdapter::TScenarioPropAdapter()
    : hint_(TComPropCustom::Create<TCPropString>(kPropUserHintId, "Подсказка"_cp, "", kCatCommon)) {
  AddProperties({hint_});
}

bool TScenarioPropAdapter::Supports(TObject* entity) { return dynamic_cast<TScenarioEntity*>(entity) != nullptr; }

void TScenarioPropAdapter::ReadFromEntity(TComPropCustom& prop) {
  TComPropAdapter::ReadFromEntity(prop);
  auto* entity = dynamic_cast<TScenarioEntity*>(Entity());
  if (entity && &prop == hint_) hint_->SetValue(entity->StoredUserHint());
}

void TScenarioPropAdapter::WriteToEntity(TComPropCustom& prop) {
  TComPropAdapter::WriteToEntity(prop);
  auto* entity = dynamic_cast<TScenarioEntity*>(Entity());
  if (entity && &prop == hint_) entity->SetUserHint(hint_->Value);
}

// ---- data fields ----

TDataFieldPropAdapter::TDataFieldPropAdapter()
    : forceUpdate_(NewBoolean(kPropForceUpdateId, "Обновить после редакции"_cp)) {
  AddProperties({forceUpdate_});
}

bool TDataFieldPropAdapter::Supports(TObject* entity) {
  return dynamic_cast<TEditableDataFieldCustom*>(entity) != nullptr;
}

void TDataFieldPropAdapter::ReadFromEntity(TComPropCustom& prop) {
  TComPropAdapter::ReadFromEntity(prop);
  auto* field = dynamic_cast<TEditableDataFieldCustom*>(Entity());
  if (field && &prop == forceUpdate_) forceUpdate_->SetValue(field->GetForceUpdateAfterEdit());
}

void TDataFieldPropAdapter::WriteToEntity(TComPropCustom& prop) {
  TComPropAdapter::WriteToEntity(prop);
  auto* field = dynamic_cast<TEditableDataFieldCustom*>(Entity());
  if (field && &prop == forceUpdate_) field->SetForceUpdateAfterEdit(forceUpdate_->Value);
}

// ---- data parts other than attributes ----

TDPPropAdapter::TDPPropAdapter() : editable_(NewBoolean(kPropDPEditableId, "Редактируемость"_cp)) {
  AddProperties({editable_});
}

bool TDPPropAdapter::Supports(TObject* entity) {
  TCustomDataPart* part = DataPartOf(entity);
  // Leaving out TDPAttr keeps this adapter and TDPAttrPropAdapter apart. Without the test an
  // attribute field would be offered two properties with the caption "Редактируемость".
  return part && !dynamic_cast<TDPAttr*>(part);
}

void TDPPropAdapter::ReadFromEntity(TComPropCustom& prop) {
  TComPropAdapter::ReadFromEntity(prop);
  TCustomDataPart* part = DataPartOf(Entity());
  // Reading folds all modes but one into true, so the property cannot tell which of them the part
  // is in.
  if (part && &prop == editable_) editable_->SetValue(part->GetEditMode() != dpemAlwaysOff);
}

void TDPPropAdapter::WriteToEntity(TComPropCustom& prop) {
  TComPropAdapter::WriteToEntity(prop);
  TCustomDataPart* part = DataPartOf(Entity());
  // Writing true stores dpemAuto whatever other mode had been read as true.
  if (part && &prop == editable_) part->SetEditMode(editable_->Value ? dpemAuto : dpemAlwaysOff);
}

// ---- attribute parts ----

TDPAttrPropAdapter::TDPAttrPropAdapter()
    : autoApply_(NewBoolean(kPropAttrAutoApplyId, "Автоприменение"_cp)),
      editable_(NewBoolean(kPropAttrEditableId, "Редактируемость"_cp)),
      choosable_(NewBoolean(kPropAttrChoosableId, "Разрешить выбор"_cp)) {
  AddProperties({autoApply_, editable_, choosable_});
}

bool TDPAttrPropAdapter::Supports(TObject* entity) { return dynamic_cast<TDPAttr*>(DataPartOf(entity)) != nullptr; }

void TDPAttrPropAdapter::ReadFromEntity(TComPropCustom& prop) {
  TComPropAdapter::ReadFromEntity(prop);
  auto* part = dynamic_cast<TDPAttr*>(DataPartOf(Entity()));
  // The part is looked up on each call and not kept, because a bound field can lose it between two
  // calls.
  if (!part) return;
  if (&prop == autoApply_) autoApply_->SetValue(part->GetAutoApply());
  else if (&prop == editable_) editable_->SetValue(AttrEditable(*part));
  else if (&prop == choosable_) choosable_->SetValue(AttrChoosable(*part));
}

void TDPAttrPropAdapter::WriteToEntity(TComPropCustom& prop) {
  TComPropAdapter::WriteToEntity(prop);
  auto* part = dynamic_cast<TDPAttr*>(DataPartOf(Entity()));
  if (!part) return;
  // AutoApply has no bearing on the allowances, so this branch returns before the mode and method
  // are touched.
  if (&prop == autoApply_) {
    part->SetAutoApply(autoApply_->Value);
    return;
  }
  // A property that is neither allowance has to leave here. Going on would recompute both from the
  // part and store them again, which could turn another mode into dpemAuto with no allowance
  // edited.
  if (&prop != editable_ && &prop != choosable_) return;
  // The edited allowance comes from its property, the other from the part itself. Example: a
  // dpemAuto part with dpaeDirect gets choosable set; editable reads true, so both are true and
  // the method becomes dpaeFindAndSelect.
  const bool editable = &prop == editable_ ? editable_->Value : AttrEditable(*part);
  const bool choosable = &prop == choosable_ ? choosable_->Value : AttrChoosable(*part);
  // The present method is passed along for the case where neither is allowed. Clearing choosable
  // on a dpaeSelect part gives dpemAlwaysOff and keeps dpaeSelect; setting editable afterwards
  // still gives dpaeDirect, since choosable reads false while the mode is off.
  const TAttrEditModes modes = AttrEditModesFor(editable, choosable, part->GetEditMethod());
  part->SetEditMode(modes.Mode);
  part->SetEditMethod(static_cast<TDPAEditMethod>(modes.Method));
}

// ---- hidden zeros ----

THideZeroPropAdapter::THideZeroPropAdapter() : hideZero_(NewBoolean(kPropHideZeroId, "Скрыть нули"_cp, "hide_zero")) {
  AddProperties({hideZero_});
}

bool THideZeroPropAdapter::Supports(TObject* entity) {
  // The same four classes appear in the chains of ReadFromEntity and WriteToEntity. A class added
  // only here would show the property without its value being read or stored.
  return dynamic_cast<TDEditField*>(entity) || dynamic_cast<TDGridEdit*>(entity) ||
         dynamic_cast<TReportTextFieldCustom*>(entity) || dynamic_cast<TRepTextField*>(entity);
}

void THideZeroPropAdapter::ReadFromEntity(TComPropCustom& prop) {
  TComPropAdapter::ReadFromEntity(prop);
  if (&prop != hideZero_) return;
  TObject* entity = Entity();
  // The casts are tried in turn and the first match supplies the value; with no match the property
  // keeps what it had.
  if (auto* edit = dynamic_cast<TDEditField*>(entity)) hideZero_->SetValue(edit->GetHideZeroValue());
  else if (auto* column = dynamic_cast<TDGridEdit*>(entity)) hideZero_->SetValue(column->GetHideZeroValue());
  else if (auto* report = dynamic_cast<TReportTextFieldCustom*>(entity)) hideZero_->SetValue(report->GetHideZeroValue());
  else if (auto* text = dynamic_cast<TRepTextField*>(entity)) hideZero_->SetValue(text->GetHideZeroValue());
}

void THideZeroPropAdapter::WriteToEntity(TComPropCustom& prop) {
  TComPropAdapter::WriteToEntity(prop);
  if (&prop != hideZero_) return;
  TObject* entity = Entity();
  const bool value = hideZero_->Value;
  if (auto* edit = dynamic_cast<TDEditField*>(entity)) edit->SetHideZeroValue(value);
  else if (auto* column = dynamic_cast<TDGridEdit*>(entity)) column->SetHideZeroValue(value);
  else if (auto* report = dynamic_cast<TReportTextFieldCustom*>(entity)) report->SetHideZeroValue(value);
  else if (auto* text = dynamic_cast<TRepTextField*>(entity)) text->SetHideZeroValue(value);
}

// ---- registration ----

void RegisterFieldPropAdapters() {
  TPropMan* man = PropMan();
  // Without a property manager the call does nothing, and a later call can still register the
  // adapters.
  if (!man) return;
  // The lookup by class name makes a repeated call harmless: a class already present is skipped,
  // and the others are still added.
  const auto once = [man]<class T>() {
    if (!man->AdapterClasses().FindClassOrNil(T::StaticClass().Name())) man->RegisterAdapter<T>();
  };
  // The lambda has no parameter from which T could be deduced, hence the explicit operator() form.
  once.template operator()<TDPPropAdapter>();
  once.template operator()<TDPAttrPropAdapter>();
  once.template operator()<TScenarioPropAdapter>();
  once.template operator()<TDataFieldPropAdapter>();
  once.template operator()<THideZeroPropAdapter>();
}

}  // namespace kx::props
