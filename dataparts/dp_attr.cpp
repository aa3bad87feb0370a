/*
 * Implements the data part that shows and edits one attribute of a data source's current object,
 * either directly or by choosing another object for a reference on the attribute's path. The
 * selection context carries the shown address, the functional and the attribute asked for editing;
 * the data source answers it, and ReadValue copies the answer once for each received selection.
 * WriteValue sends a directly typed value to the source, or starts a selection setting whose
 * result comes back through SelectionDone. Changing the address, the functional or the source
 * recomputes the value type, the edit attribute and the actions, which is why the setters do
 * little more than store while a form is loading. At most one setting runs at a time and is held
 * in running_, while filter_ is owned here but also known to the source, so it must be taken off
 * there before it is destroyed.
 */
#include "dataparts/dp_attr.h"

#include <algorithm>

#include <cmath>

#include "controls/kx_action.h"
#include "controls/dialogs.h"
#include "dataparts/dp_attr_pages.h"
#include "dataparts/kx_calendar.h"
#include "dataparts/setting_prop_panel.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/job_manager.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "foundation/sys_log.h"
#include "functionals/out_list_funcs.h"
#include "objmodel/attrs.h"
#include "objmodel/func_manager.h"
#include "objmodel/func_point.h"
#include "objmodel/om_entities.h"
#include "objmodel/om_forms.h"
#include "objmodel/types.h"
#include "objmodel/value_views.h"
#include "platform/ui/application.h"
#include "platform/scope_exit.h"
#include "scenario/cl_data_source.h"
#include "scenario/client_application.h"
#include "scenario/client_session.h"
#include "scenario/data_value_formula.h"
#include "scenario/ds_selection.h"
#include "scenario/ds_selection_stream.h"
#include "scenario/entity_addresses.h"
#include "scenario/entity_session.h"
#include "scenario/om_value.h"
#include "scenario/sc_common.h"
#include "scenario/sc_entity.h"
#include "scenario/selection_setting.h"
#include "scenario/setting_structs.h"
#include "values/component_saver.h"
#include "values/date_atoms.h"
#include "values/date_engine.h"
#include "values/decimal.h"
#include "values/path_atoms.h"
#include "values/templates.h"
#include "values/typed_values.h"

namespace kx {
namespace {

void AttrPartLog(std::string_view text) { TSysLog::WriteTo(kDPAttrChannel, text); }

// Relation kind 2 steps are skipped at the start of a path when the edited reference is derived.
constexpr uint8_t kAttrPartSkippedRelationKind = 2;
// The "Go" computation asks attribute 1 (the object's class number) at the end of the path.
constexpr int32_t kAttrPartClassNumberIDA = 1;
// List kinds 1 and 2 of the value physics (bits 4 and 5).
constexpr uint8_t kAttrPartListBits = 0x30;

// Clones through the common value base and hands ownership over only when the clone really has the
// asked class. Otherwise the clone is destroyed here and the caller gets null, the same answer as
// for a null address.
template <class A>
std::unique_ptr<A> CopyAttrPartAddr(const A* address) {
  if (!address) return nullptr;
  std::unique_ptr<TCustomValue> copy = TCustomValue::Clone(address);
  if (auto* typed = dynamic_cast<A*>(copy.get())) {
    copy.release();
    return std::unique_ptr<A>(typed);
  }
  return nullptr;
}

bool AttrPartAddrValid(const TOMAttrAddr* address) { return address && address->IsValid(); }

// Two missing addresses count as the same and a missing one differs from a present one, so callers
// may pass a sorting attribute or a reference that is not set.
bool SameAttrPartAddr(const TOMAttrAddr* a, const TOMAttrAddr* b) {
  if (!a || !b) return a == b;
  return a->IsEqualData(*b);
}

// The stored address of a key: none when absent; a cell that is no attribute address counts as a
// problem and reads as none.
std::unique_ptr<TOMAttrAddr> ReadAttrPartAddrKey(TObjMaker& record, std::string_view key, bool& problem) {
  const TCell* cell = TComponentSaver::FindValue(record, key);
  if (!cell) return nullptr;
  try {
    return ReadDSAddrCell<TOMAttrAddr>(cell, 0);
  } catch (const std::exception& error) {
    AttrPartLog(std::string(key) + ": " + error.what());
    problem = true;
    return nullptr;
  }
}

// Same contract as the address reader above: an absent key is no problem and gives null, an
// unreadable one is logged, sets the flag and gives null.
std::unique_ptr<TAtomValue> ReadAttrPartAtomKey(TObjMaker& record, std::string_view key, bool& problem) {
  const TCell* cell = TComponentSaver::FindValue(record, key);
  if (!cell) return nullptr;
  try {
    return CreateAtomValueFromRecord(cell);
  } catch (const std::exception& error) {
    AttrPartLog(std::string(key) + ": " + error.what());
    problem = true;
    return nullptr;
  }
}

// "SelectOptions" and "SelectDirectOptions": a record that cannot be read leaves the options empty (what
// was read before the failure: nothing) and loading goes on.
void ReadAttrPartOptionsKey(TObjMaker& record, std::string_view key, std::unique_ptr<TSettingOptions>& options) {
  // An absent key leaves the caller's options as they are; a present one replaces them even when
  // reading failed. There is no problem flag here, so a bad record is logged but does not mark the
  // load as faulty.
  const TCell* cell = TComponentSaver::FindValue(record, key);
  if (!cell) return;
  auto read = std::make_unique<TSettingOptions>();
  try {
    read->LoadFromCell(cell);
  } catch (const std::exception& error) {
    AttrPartLog(std::string(key) + ": " + error.what());
  }
  options = std::move(read);
}

// The stored properties, checked before the component saver reads them: a value of the wrong shape is
// replaced in the view by the property's default and counts as a problem.
void ReplaceAttrPartBadKeys(TObjMaker& record, bool& problem) {
  struct TKey {
    std::string_view Name;
    int64_t Highest;  // integers and enumerations are INT cells; -1: no bound
  };
  // The bounds are the highest valid values: 1 for the two logic properties and 2 for the three
  // edit methods. A stored EditMethod of 3 fails the check and is read as 0, which is dpaeDirect.
  static constexpr TKey kIntKeys[] = {{"OutFunc", -1}, {"AutoApply", 1}, {"EditMethod", 2}, {"DirectEdit", 1}};
  for (const TKey& key : kIntKeys) {
    const TCell* cell = TComponentSaver::FindValue(record, key.Name);
    if (!cell) continue;
    // Type and size are tested before ReadIntCell is called, so a cell of another type or one
    // shorter than four bytes is rejected without being read.
    bool ok = GetCellType(cell) == CELL_INT && GetCellDataSize(cell) >= 4;
    if (ok) {
      const int64_t value = ReadIntCell(cell);
      ok = value >= 0 && (key.Highest < 0 || value <= key.Highest);
    }
    if (ok) continue;
    AttrPartLog(std::string("bad key ") + std::string(key.Name));
    problem = true;
    TComponentSaver::StoreValue(record, key.Name, MakeIntCell(0));
  }
  if (const TCell* cell = TComponentSaver::FindValue(record, "Template")) {
    bool ok = GetCellType(cell) == CELL_STR;
    if (ok) {
      try {
        const std::string text = ReadStrCell(cell);
        // GetMaskKind is called for its exception alone: a template it cannot parse throws and is
        // replaced below. An empty text means no template and is not parsed.
        if (!text.empty()) GetMaskKind(text);
      } catch (const std::exception&) {
        ok = false;
      }
    }
    if (!ok) {
      AttrPartLog("bad key Template");
      problem = true;
      TComponentSaver::StoreValue(record, "Template", MakeStrCell(""));
    }
  }
}

}  // namespace

// Builds the condition "field >= literal" by parsing it with an empty literal and then replacing
// that literal in the parsed tree. The user's text therefore does not pass through the formula
// parser, where its quotes or operators could change the condition.
void SetAttrSearchFilter(TDSFilter& filter, const TOMAttrAddr& field, std::string_view text) {
  filter.SetText(GetFilterFieldName(field) + ">=\"\"");
  TCustomFormulaItem* root = filter.GetRoot();
  // The literal is expected as the right operand of the root item; a tree of another shape raises
  // a syntax error instead of filtering by the wrong thing.
  auto* literal = root ? dynamic_cast<TDataFormulaItem*>(root->Right.get()) : nullptr;
  if (!literal) RaiseKxError(kDataFormulaSyntax);
  std::string shown = "\"";
  for (char c : text) {
    // The shown text has to read as one quoted literal, so backslashes and quotes get a backslash:
    // a"b becomes "a\"b". The value set below keeps the text unescaped.
    if (c == '\\' || c == '"') shown += '\\';
    shown += c;
  }
  literal->Text = shown + "\"";
  literal->SetValue(TAtomString::CreateValue(text));
  // Text and value were changed after the formula was parsed, so the item is compiled again.
  filter.CompileItem(*literal);
}

// ---- TDPAttr ----

void TDPAttr::DefineProperties(TPropertyBuilder<TDPAttr>& p) {
  p.Integer("OutFunc", &TDPAttr::GetOutFunc, [](TDPAttr& d, int64_t v) { d.SetOutFunc(static_cast<int32_t>(v)); });
  p.Boolean("AutoApply", &TDPAttr::GetAutoApply, &TDPAttr::SetAutoApply);
  p.Enumeration("EditMethod", {"dpaeDirect", "dpaeSelect", "dpaeFindAndSelect"}, &TDPAttr::GetEditMethod,
                &TDPAttr::SetEditMethod);
  p.Boolean("DirectEdit", &TDPAttr::GetDirectEdit, &TDPAttr::SetDirectEdit);
}

TDPAttr::TDPAttr(platform::TComponent* owner) : TDPCustomText(owner), context_(std::make_unique<TAttrSelectionContext>()) {
  struct TActionRow {
    TDPAction** Slot;
    std::string_view Name, Caption, Hint, Image;
  };
  // The rows give both the order of the actions in the list and the member each one is kept in;
  // UpdateActions and the handlers below rely on every slot being filled.
  const TActionRow rows[] = {
      {&select_, "Select", "Выбор"_cp, "Выбор объекта из списка"_cp, "view"},
      {&go_, "Go", "Перейти"_cp, "Перейти на объект"_cp, "ref16"},
      {&clear_, "Clear", "Очистить"_cp, "Очистить значение атрибута"_cp, "eraser"},
      {&calc_, "Calc", "Пересчет"_cp, "Пересчитать значение атрибута"_cp, "calc"},
      {&calcRef_, "CalcRef", "Пересчет ссылки"_cp, "Пересчитать значение редактируемой ссылки"_cp, "calc"},
      {&selectDate_, "SelectDate", "Выбор даты"_cp, "Выбор даты"_cp, "date"},
  };
  for (const TActionRow& row : rows) {
    auto* action = new TDPAction(this);
    action->SetName(std::string(row.Name));
    action->SetCaption(row.Caption);
    action->SetHint(row.Hint);
    action->SetImageName(row.Image);
    Actions().Add(action);
    *row.Slot = action;
  }
  select_->Selected = true;
  select_->FocusAfter = true;
  select_->OnExecute = [this](TObject*) { RunSelect(*select_); };
  go_->OnExecute = [this](TObject*) { Go(); };
  clear_->OnExecute = [this](TObject*) { ClearValue(); };
  // The address is taken when the action runs, not when it is wired, so a later change of the
  // attribute or of the edited reference is followed.
  calc_->OnExecute = [this](TObject*) { Recalculate(GetAttrAddr()); };
  calcRef_->OnExecute = [this](TObject*) { Recalculate(editRefAddr_.get()); };
  selectDate_->OnExecute = [this](TObject*) { SelectDate(); };
}

TDPAttr::~TDPAttr() {
  // The filter goes first, while the data source can still be told to forget it. A setting still
  // running is then deleted directly, with running_ cleared beforehand so that nothing reached
  // from its destructor finds a half-destroyed setting.
  RemoveFilter(GetDataSource());
  if (running_) {
    TClientSetting* setting = running_;
    running_ = nullptr;
    delete setting;
  }
}

// ---- properties ----

const TOMAttrAddr* TDPAttr::GetAttrAddr() const { return context_->GetAttr(); }

// During loading the address is just stored and AfterLoad does the rest. Otherwise the reference
// derived from the new address is set after RefreshAll, and SetEditRefAddr then recomputes the
// edit attribute, which may depend on that reference.
void TDPAttr::SetAttrAddr(std::unique_ptr<TOMAttrAddr> address) {
  // A step keeps its name text only where its attribute allows it.
  if (address) ClearNonArrayElems(*address);
  context_->SetAttr(std::move(address));
  if (Loading()) return;
  RefreshAll();
  SetEditRefAddr(ComputeEditRefAddr());
  UpdateActions();
}

void TDPAttr::SetEditRefAddr(std::unique_ptr<TOMAttrAddr> address) {
  if (!Loading()) {
    // Selection options belong to one reference, so they are dropped, with a warning, when a
    // different one replaces it. Setting a first reference or clearing the present one keeps them.
    // The comparison must come before the move below, which overwrites the old address.
    if (editRefAddr_ && address && !SameAttrPartAddr(editRefAddr_.get(), address.get()) && selectOptions_) {
      TSysLog::WriteTo(" ", kSettingDroppedWarning);
      selectOptions_.reset();
    }
  }
  editRefAddr_ = std::move(address);
  if (!Loading()) UpdateEditAttr();
}

// The functional's index is stored as the context's condition, so the data source sees it with the
// address; 0 means the plain attribute value.
int32_t TDPAttr::GetOutFunc() const { return static_cast<int32_t>(context_->GetCondition()); }

void TDPAttr::SetOutFunc(int32_t index) {
  if (index == GetOutFunc()) return;
  // Outside loading, 0 on a list attribute turns into the functional for the last list element. A
  // loaded index is kept as it is until AfterLoad, because the attribute it depends on is not read
  // yet.
  if (!Loading()) index = DefaultOutFunc(index);
  context_->SetCondition(static_cast<uint32_t>(index));
  if (!Loading()) UpdateValueType();
}

void TDPAttr::SetEditMethod(TDPAEditMethod method) {
  editMethod_ = method;
  if (Loading()) return;
  UpdateEditAttr();
  UpdateDefaultAction();
}

void TDPAttr::SetDirectEdit(bool value) {
  if (value == directEdit_) return;
  directEdit_ = value;
  // Automatic modification is the opposite of direct editing, so the two are switched together
  // here.
  SetAutomaticModify(!value);
}

void TDPAttr::SetSelectOptions(std::unique_ptr<TSettingOptions> options) {
  selectOptions_ = std::move(options);
  if (!Loading()) UpdateEditAttr();
}

void TDPAttr::SetSelectDirectOptions(std::unique_ptr<TSettingOptions> options) {
  selectDirectOptions_ = std::move(options);
}

// Note the crossing: the near parameter is the context's second value and the far one its first.
// Getters, setters and the saved keys all go through this mapping.
const TAtomValue* TDPAttr::OutFuncNearParam() const { return context_->GetSecondValue(); }
void TDPAttr::SetOutFuncNearParam(std::unique_ptr<TAtomValue> value) { context_->SetSecondValue(std::move(value)); }
const TAtomValue* TDPAttr::OutFuncFarParam() const { return context_->GetFirstValue(); }
void TDPAttr::SetOutFuncFarParam(std::unique_ptr<TAtomValue> value) { context_->SetFirstValue(std::move(value)); }

// ---- the model ----

TOMAttr* AttrPartAttr(const TOMAttrAddr* address) {
  // An address that is missing, invalid or unknown to the model gives null, and the model's
  // exception ends in the log. Callers can therefore ask while a form is half configured.
  if (!AttrPartAddrValid(address)) return nullptr;
  try {
    return GetOMGlobal().GetAttrByAddr(*address);
  } catch (const std::exception& error) {
    AttrPartLog(error.what());
    return nullptr;
  }
}

// Without a functional this is the attribute's own value type; with one it is the result type,
// which depends on the functional and on the addressed element. Null means the type could not be
// found.
const TType* AttrPartValueType(const TOMAttrAddr* address, int32_t outFunc) {
  TOMAttr* attr = AttrPartAttr(address);
  if (!attr || !attr->Attr) return nullptr;
  if (outFunc != 0) {
    try {
      std::unique_ptr<TFuncPnt> point = attr->CreateFuncPnt(kFuncKindOutgoing, address->Elem);
      return TFuncManager::Instance().GetOutResultType(outFunc, *point);
    } catch (const std::exception& error) {
      AttrPartLog(error.what());
      return nullptr;
    }
  }
  return attr->Attr->GetValueType();
}

// Returns null when the attribute cannot be resolved, but raises when it can and no value can be
// made for it. CreateValue depends on this difference: the first case is tried again at the next
// request, the second is remembered.
std::unique_ptr<TAtomVal> CreateAttrPartValue(const TOMAttrAddr* address, int32_t outFunc) {
  TOMAttr* attr = AttrPartAttr(address);
  if (!attr || !attr->Attr) return nullptr;
  const TType* type = AttrPartValueType(address, outFunc);
  std::unique_ptr<TAtomValue> atom;
  if (outFunc != 0) {
    // The function's result: an atom of the result type's class, where a class type holds object
    // addresses (the last element of a list of objects is an object); an interval result is a range of
    // that class. A result that is no single atom or interval cannot be shown.
    const TAtomClass* atomClass = type ? GetTypeAtomClass(type) : nullptr;
    if (!atomClass && type && type->IsClass()) atomClass = &TAtomDataAddr::Class;
    if (!atomClass || !atomClass->Construct) RaiseKxError(kInvalidValueType);
    uint8_t kinds = 0;
    try {
      std::unique_ptr<TFuncPnt> point = attr->CreateFuncPnt(kFuncKindOutgoing, address->Elem);
      kinds = TFuncManager::Instance().GetOutResultKinds(outFunc, *point);
    } catch (const std::exception& error) {
      AttrPartLog(error.what());
      RaiseKxError(kInvalidValueType);
    }
    // The interval flag is tested first, so a result marked both interval and atomic gets a range.
    // With neither flag the atom stays null and the check below raises.
    if (kinds & kKindInterval)
      atom = TAtomRange::CreateFromData(*atomClass, nullptr, 0);
    else if (kinds & kKindAtomic)
      atom = atomClass->Construct();
  } else {
    atom = CreateAttrEmptyValue(*attr->Attr);
  }
  if (!atom) RaiseKxError(kInvalidValueType);
  return std::make_unique<TAtomVal>(std::move(atom), const_cast<TType*>(type));
}

TOMAttr* TDPAttr::ShownAttr() const { return AttrPartAttr(GetAttrAddr()); }

const TType* TDPAttr::ShownValueType() const { return AttrPartValueType(GetAttrAddr(), GetOutFunc()); }

bool TDPAttr::InRunMode() const { return GetSession() && GetSession()->IsRunMode(); }
bool TDPAttr::InDesignMode() const { return GetSession() && !GetSession()->IsRunMode(); }

int32_t TDPAttr::DefaultOutFunc(int32_t index) const {
  if (index != 0) return index;
  TOMAttr* attr = ShownAttr();
  // The list bits are 0x10 and 0x20, so a physics value with either of them set marks a list. Such
  // an attribute cannot be shown as one value, hence the last element; if that functional is not
  // registered its index is 0 and the given index stays.
  if (!attr || !attr->Attr || (attr->Attr->Physic & kAttrPartListBits) == 0) return index;
  const int32_t listLast =
      TFuncManager::Instance().IndexOfClassName(TOutFunc_ListLastElement::StaticClass().Name(), kFuncKindOutgoing);
  return listLast != 0 ? listLast : index;
}

void TDPAttr::UpdateValueType() {
  // The mark belongs to the former address or functional. Without clearing it here CreateValue
  // would go on returning null after either had been corrected.
  valueUnmakeable_ = false;
  SetValueType(ShownValueType());
}

// True when typing or the Select action chooses an object for editRefAddr_ rather than changing
// the shown attribute. A method set to select without a valid reference still counts as direct
// editing.
bool TDPAttr::IsRefEdit() const {
  return (editMethod_ == dpaeSelect || editMethod_ == dpaeFindAndSelect) && AttrPartAddrValid(editRefAddr_.get());
}

// Chooses the attribute whose editability the context asks about; CanEdit later looks up its mark.
// Direct editing asks about the shown attribute. The select methods try the attribute of the first
// selection option, then the edited reference, then the shown attribute. In a mode other than
// automatic, or without a valid address, the mark attribute is removed and CanEdit answers false.
void TDPAttr::UpdateEditAttr() {
  std::unique_ptr<TOMAttrAddr> edit;
  if (GetEditMode() == dpemAuto && AttrPartAddrValid(GetAttrAddr())) {
    if (editMethod_ == dpaeDirect) {
      edit = CopyAttrPartAddr(GetAttrAddr());
    } else {
      bool optionsValid = false;
      // Checking options may itself throw; that counts as not valid, and the choice moves on to
      // the edited reference.
      try {
        optionsValid = selectOptions_ && selectOptions_->IsValid();
      } catch (const std::exception&) {
        optionsValid = false;
      }
      if (optionsValid && selectOptions_->GetItem(0).Attribute())
        edit = CopyAttrPartAddr(selectOptions_->GetItem(0).Attribute());
      else
        edit = CopyAttrPartAddr(editRefAddr_.get());
      if (!edit) edit = CopyAttrPartAddr(GetAttrAddr());
    }
  }
  context_->SetMarkAttr(std::move(edit));
}

void TDPAttr::UpdateDefaultAction() {
  // The select action becomes the default only while a reference is edited; in the other case the
  // part has no default action.
  SetDefaultAction(AttrPartAddrValid(GetAttrAddr()) && IsRefEdit() ? select_ : nullptr);
}

// The value type comes first because the later steps and the final Changed notification work with
// the new type. Passing the current source as the old one makes DataSourceChanged rewire its
// signals without treating the source as replaced.
void TDPAttr::RefreshAll() {
  UpdateValueType();
  UpdateEditAttr();
  UpdateDefaultAction();
  DataSourceChanged(GetDataSource());
  Changed();
}

std::unique_ptr<TOMAttrAddr> TDPAttr::ComputeEditRefAddr() const { return ComputeAttrPartEditRef(GetAttrAddr()); }

std::unique_ptr<TOMAttrAddr> ComputeAttrPartEditRef(const TOMAttrAddr* address) {
  if (!AttrPartAddrValid(address)) return nullptr;
  TOMGlobal& model = GetOMGlobal();
  // With no steps the shown attribute is itself the only candidate, and it counts just when it
  // refers to an object.
  if (address->GetStepCount() == 0) {
    TOMAttr* attr = model.GetAttrByAddr(*address);
    return attr && attr->IsObjectRef() ? CopyAttrPartAddr(address) : nullptr;
  }
  // The steps from the start, the own attribute last; leading relation-kind-2 steps are skipped.
  TOMType* type = model.GetType(address->IDT);
  // Walks the classes along the path: each step's attribute is looked up in the type reached so
  // far, and its value type is the class for the next step. One unknown attribute ends the search
  // with null.
  std::vector<TOMAttr*> attrs;
  for (int32_t i = 1; i <= address->GetStepCount(); ++i) {
    TOMAttr* attr = type ? type->GetAttr(address->GetStep(i).IDA) : nullptr;
    if (!attr) return nullptr;
    attrs.push_back(attr);
    type = attr->ValueType;
  }
  // The first step whose relation kind is not 2 becomes the edited reference and the skipped ones
  // become its path. With steps s1 (kind 2), s2 and s3, skipped ends at 1 and the result is s2
  // reached through s1. If every step is of kind 2 there is no reference to edit.
  size_t skipped = 0;
  while (skipped < attrs.size() && attrs[skipped]->GetRelationKind() == kAttrPartSkippedRelationKind) ++skipped;
  if (skipped >= attrs.size()) return nullptr;
  auto result = std::make_unique<TOMAttrAddr>(address->IDT, address->GetStep(static_cast<int32_t>(skipped) + 1).IDA,
                                              address->GetStep(static_cast<int32_t>(skipped) + 1).Elem);
  for (size_t i = 0; i < skipped; ++i) {
    const TOMStep& step = address->GetStep(static_cast<int32_t>(i) + 1);
    result->AddStep(step.IDA, step.Elem);
  }
  return result;
}

void TDPAttr::CheckSelectOptions() {
  TClDataSource* ds = GetDataSource();
  TOMType* dsClass = ds ? ds->GetClassType() : nullptr;
  if (!dsClass) return;  // nothing to check against yet
  // Both option sets go through the same test: the class that owns the first item's attribute must
  // be the data source's class or one of its ancestors. Options saved for another class would
  // search with an attribute the source does not have, so they are logged and dropped. Empty sets
  // are left alone.
  for (std::unique_ptr<TSettingOptions>* options : {&selectOptions_, &selectDirectOptions_}) {
    if (!*options || (*options)->GetCount() == 0) continue;
    const TOMAttrAddr* attr = (*options)->GetItem(0).Attribute();
    bool valid = AttrPartAddrValid(attr);
    if (valid) {
      TOMType* owner = GetOMGlobal().GetType(attr->IDT);
      valid = owner && owner->Type && dsClass && dsClass->Type &&
              (dsClass->Type == owner->Type || dsClass->Type->InheritsFrom(owner->Type));
    }
    if (valid) continue;
    AttrPartLog(Format(kSelectOptionsDroppedFmt, {attr ? AttrAddrToText(*attr) : std::string()}));
    options->reset();
  }
}

// ---- data part operations ----

bool TDPAttr::IsSorted() const {
  TClDataSource* ds = GetDataSource();
  return ds && AttrPartAddrValid(GetAttrAddr()) && SameAttrPartAddr(ds->GetSortingAttr(), GetAttrAddr());
}

bool TDPAttr::CanSort() const {
  TClDataSource* ds = GetDataSource();
  const TOMAttrAddr* address = GetAttrAddr();
  // Sorting is offered for attributes of the source's own class, not for ones reached through
  // steps, and not for lists, which have no single value to order by.
  if (!ds || !AttrPartAddrValid(address) || address->GetStepCount() != 0) return false;
  TOMAttr* attr = ShownAttr();
  return attr && attr->Attr && (attr->Attr->Physic & kAttrPartListBits) == 0;
}

void TDPAttr::Sort(bool on) {
  TClDataSource* ds = GetDataSource();
  // Switching off is ignored: a sort ends when another attribute takes over. Asking again for the
  // present sorting does not cause a second refresh.
  if (!on || IsSorted() || !ds) return;
  // The previous attribute is copied before the change because SetSortingAttr may replace what the
  // pointer refers to. If setting or refreshing fails it is put back, so that the source does not
  // stay on an order that could not be applied.
  std::unique_ptr<TOMAttrAddr> previous = CopyAttrPartAddr(ds->GetSortingAttr());
  try {
    ds->SetSortingAttr(CopyAttrPartAddr(GetAttrAddr()));
    ds->RequestRefresh();
  } catch (...) {
    ds->SetSortingAttr(std::move(previous));
    throw;
  }
}

bool TDPAttr::CanEdit() const {
  TClDataSource* ds = GetDataSource();
  // Without a mark attribute the context did not ask about editing, so the field is read-only.
  // UpdateEditAttr decides whether there is one.
  if (!ds || !AttrPartAddrValid(GetAttrAddr()) || !context_->GetMarkAttr()) return false;
  return ds->Selection().GetMark(*context_);
}

std::unique_ptr<TAtomVal> TDPAttr::CreateValue() {
  // A value that cannot be made fails this field only: it is logged once and the field shows nothing,
  // while the rest of its form loads and fetches.
  if (valueUnmakeable_) return nullptr;
  try {
    return CreateAttrPartValue(GetAttrAddr(), GetOutFunc());
  } catch (const std::exception& error) {
    valueUnmakeable_ = true;
    std::string text;
    GetReceiverText(text);
    AttrPartLog(text + ": " + error.what());
    return nullptr;
  }
}

void TDPAttr::ReadValue() {
  TAtomVal* value = CurrentValue();
  if (!value) return;
  TClDataSource* ds = GetDataSource();
  if (!ds) {
    value->MakeEmpty();
    return;
  }
  // The counter of received selections tells whether the value is still current, so repeated calls
  // do not read again or overwrite text being edited. It is stored before the read, so a read that
  // fails is not repeated for the same selection.
  if (ds->SelectionsReceived() == lastSelection_) return;
  lastSelection_ = ds->SelectionsReceived();
  try {
    if (FollowCurrentRow()) {
      ds->ReadValue(*context_, *value);
      // This is the baseline WriteValue compares with to see whether the user changed anything. It
      // is kept just for a part that follows the current row; a part bound to a fixed row does not
      // set it.
      unedited_ = std::make_unique<TAtomVal>(value->GetValue(), value->Type);
    } else {
      ds->ReadValueAt(*context_, RowIndex(), *value);
    }
  } catch (const std::exception& error) {
    // A row without a cell for the context, or a value of another class, reads as empty.
    AttrPartLog(error.what());
    value->MakeEmpty();
    // The emptied value also becomes the baseline; otherwise leaving the untouched field would
    // look like an edit and be sent.
    if (FollowCurrentRow()) unedited_ = std::make_unique<TAtomVal>(value->GetValue(), value->Type);
  }
}

namespace {

// The step of a number attribute's exactness code: 2 is "0,01", 0 is "1", -2 is "100".
std::string ExactnessStepText(int exactness) {
  if (exactness > 0) return "0," + std::string(static_cast<size_t>(exactness - 1), '0') + "1";
  return "1" + std::string(static_cast<size_t>(-exactness), '0');
}

}  // namespace

// Compares the typed number with itself rounded to the attribute's exactness and refuses it when
// they differ. With exactness 2, 1.5 passes, while 1.234 rounds to 1.23 and is refused with a
// message naming the step 0,01. Empty values, values that are not numbers and attributes that
// cannot be found pass unchecked.
void TDPAttr::RefuseTooFineNumber(const TAtomVal* value) {
  const auto* number = dynamic_cast<const TAtomFloat*>(value ? value->GetValue() : nullptr);
  const TOMAttrAddr* address = GetAttrAddr();
  if (!number || number->IsEmpty() || !AttrPartAddrValid(address)) return;
  const TAttr* attr = nullptr;
  try {
    TOMAttr* om = GetOMGlobal().GetAttrByAddr(*address);
    attr = om ? om->Attr : nullptr;
  } catch (const EKxException& error) {
    AttrPartLog(error.what());
  }
  // Codes beyond the rounding's range keep every value.
  if (!attr || attr->Exactness < -27 || attr->Exactness > 27) return;
  const long double typed = number->GetValue();
  if (SameFloat(RoundToDigits(attr->Exactness, typed), typed)) return;
  std::string shown = FloatToAtomText(typed);
  // The number's text has a point, while the message writes decimals with a comma, as
  // ExactnessStepText does.
  std::replace(shown.begin(), shown.end(), '.', ',');
  // The field shows the stored value again; nothing was sent.
  lastSelection_ = -1;
  ValueChanged();
  // The user's own typing refused: a message for the user only, no error report in the log.
  RaiseKxError(Format(kValueTooFine, {shown, attr->Name, ExactnessStepText(attr->Exactness)}), true);
}

void TDPAttr::WriteValue() {
  TLongJob job(kSetValueJobID, kSetValueJobCaption, 2, 0, 0);
  TAtomVal* value = CurrentValue();
  // A missing baseline or a missing value counts as changed. The atom classes are compared before
  // IsEqual, so values of two different kinds count as changed without being compared with each
  // other.
  const bool changed = !unedited_ || !value || !value->GetValue() || !unedited_->GetValue() ||
                       &value->GetValue()->AtomClass() != &unedited_->GetValue()->AtomClass() ||
                       !value->IsEqual(*unedited_);
  // Typed emptiness: no value, or one whose text is empty (an erased text).
  const bool empty = TAtomVal::IsEmptyValue(value) || value->GetText().empty();
  // The check comes before the base class's write and before the source is touched. Text typed
  // into a reference field is a search key, not a number to store, so it is not checked.
  if (changed && !empty && !IsRefEdit()) RefuseTooFineNumber(value);
  // Whether the reference may be left empty comes from the source's options for that attribute.
  // With no matching entry it counts as required, and an empty field then leads to a selection
  // instead of clearing.
  bool required = true;
  if (IsRefEdit()) {
    TClDataSource* ds = GetDataSource();
    if (ds) {
      TDSAttrOptions& options = ds->AttrOptions();
      for (int32_t i = 0; i < options.GetCount(); ++i)
        if (SameAttrPartAddr(options.GetItem(i).GetAttr(), editRefAddr_.get())) {
          required = options.GetItem(i).GetFirstFlag();
          break;
        }
    }
    // An unchanged reference is left alone while it shows something. An unchanged empty one goes
    // on, because for a required reference leaving the field empty opens the choice.
    if (!empty && !changed) return;
  } else if (!changed) {
    return;
  }
  TDPCustomText::WriteValue();
  TClDataSource* ds = GetDataSource();
  if (IsRefEdit()) {
    if (empty && !required) {
      ClearValue();
      return;
    }
    // The typed value becomes the search text. Abort then leaves this method, since there is
    // nothing to store yet: the chosen object is written by SelectionDone when the setting reports
    // back.
    StartSelection(*editRefAddr_, InvokingControl, value);
    Abort();
  }
  if (!ds) return;
  // Command 4 carries the value's raw data.
  const TAtomValue* atom = value ? value->GetValue() : nullptr;
  // An empty atom is sent as a null cell rather than as a cell with zero bytes, which keeps it
  // apart from a value that has data.
  TCellPtr raw(atom && !atom->IsEmpty() ? MakeFlagsCell(TAtomValue::GetDataPtr(atom), TAtomValue::GetDataSize(atom))
                                        : nullptr);
  ds->SetValueAt(*context_, raw.get(), directEdit_, false);
  if (!directEdit_) {
    // With automatic applying the modification is ended here. The second test then sees whether
    // one is still open, and in that case a refresh is requested so the form shows the pending
    // value.
    if (autoApply_ && ds->IsModifying()) ds->EndModify(true, false);
    if (ds->IsModifying()) ds->RequestRefresh();
    return;
  }
  // A direct edit can affect other sources on the same form, so the whole entity's client sources
  // are refreshed together through the session's group. Without an entity, a client session or a
  // group just the own source is refreshed.
  if (OwningEntity()) {
    if (auto* session = dynamic_cast<TClientSession*>(GetSession()); session && session->GetDSGroup()) {
      std::vector<TClDataSource*> list;
      std::unique_ptr<TDSList> sources = OwningEntity()->CollectDataSources(false);
      for (int32_t i = 0; i < TDSList::CountOf(sources.get()); ++i)
        if (auto* client = dynamic_cast<TClDataSource*>(sources->GetItem(i))) list.push_back(client);
      session->GetDSGroup()->RefreshSelections(list, true, true);
      return;
    }
  }
  ds->RequestRefresh();
}

void TDPAttr::GetSourceCaption(std::string& text) const {
  text.clear();
  if (TOMAttr* attr = ShownAttr()) text = GetEntityCaption(attr);
}

void TDPAttr::GetReceiverText(std::string& text) const {
  const TOMAttrAddr* address = GetAttrAddr();
  text = Format(kAttrReceiverFmt, {address ? AttrAddrToText(*address) : std::string()});
}

void TDPAttr::RemoveFilter(TClDataSource* dataSource) {
  // The source was given a plain pointer to the filter, so it has to drop it before reset destroys
  // the object. No refresh is requested here; callers that need one ask for it themselves.
  if (!filter_) return;
  if (dataSource) dataSource->RemoveFilter(filter_.get());
  filter_.reset();
}

// Also called by RefreshAll with the current source as the old one. In that case the filter
// survives, and the signals are disconnected and connected again, so a handler is not attached
// twice. The address is moved to the new class before the options are checked and the actions
// updated, because those steps use it.
void TDPAttr::DataSourceChanged(TClDataSource* old) {
  TDPCustomText::DataSourceChanged(old);
  TClDataSource* ds = GetDataSource();
  // The address follows the new class.
  if (ds && ds->GetClassAddr() && AttrPartAddrValid(GetAttrAddr()) && GetAttrAddr()->IDT != ds->GetClassAddr()->IDT) {
    try {
      // The context is set directly: going through SetAttrAddr would call RefreshAll and so come
      // back into this method. If the address cannot be moved, the old one stays and the error is
      // logged.
      if (std::unique_ptr<TOMAttrAddr> moved = RetargetAttrAddr(*GetAttrAddr(), *ds->GetClassAddr()))
        context_->SetAttr(std::move(moved));
    } catch (const std::exception& error) {
      AttrPartLog(error.what());
    }
  }
  CheckSelectOptions();
  if (old != ds) RemoveFilter(old);
  // The old source must not keep calling this part, so its two signals are cut before those of the
  // new one are connected.
  if (old) {
    Connections()->Disconnect(&old->SelectionArrivedSignal());
    Connections()->Disconnect(&old->RequiredFieldSignal());
  }
  if (ds) {
    Connections()->Connect(&ds->SelectionArrivedSignal(), SignalMethod<&TDPAttr::SelectionArrived>(this));
    Connections()->Connect(&ds->RequiredFieldSignal(), SignalMethod<&TDPAttr::RequiredFieldArrived>(this));
  }
  UpdateDefaultAction();
  UpdateActions();
  if (ds && AttrPartAddrValid(GetAttrAddr())) context_->SetOwnerDS(ds);
  lastSelection_ = 0;
}

void TDPAttr::SelectionArrived(platform::TComponent*, void*) {
  // The value exists before the field asks for it, so its first GetValue reads the new selection.
  EnsureValue();
  ValueChanged();
}

void TDPAttr::RequiredFieldArrived(platform::TComponent*, void* parameter) {
  const auto* signalled = static_cast<const TOMAttrAddr*>(parameter);
  // A field that edits a reference answers for that reference, not for the attribute it shows,
  // because the reference is what the source reports as required.
  const TOMAttrAddr* mine = IsRefEdit() ? editRefAddr_.get() : GetAttrAddr();
  if (signalled && mine && SameAttrPartAddr(signalled, mine)) RequestEdit();
}

void TDPAttr::ValueChanged() {
  UpdateActions();
  TDPCustomText::ValueChanged();
}

void TDPAttr::EditModeChanged() {
  // Editing depends on the mode in three places: the actions offered, the attribute asked for a
  // mark and the default action.
  UpdateActions();
  UpdateEditAttr();
  UpdateDefaultAction();
}

void TDPAttr::DataSourceReset() {
  TClDataSource* ds = GetDataSource();
  // The source stays the same here but its class may have changed, so just the address is moved;
  // signals and filter remain in place.
  if (!ds || !ds->GetClassAddr() || !AttrPartAddrValid(GetAttrAddr())) return;
  try {
    if (std::unique_ptr<TOMAttrAddr> moved = RetargetAttrAddr(*GetAttrAddr(), *ds->GetClassAddr()))
      context_->SetAttr(std::move(moved));
  } catch (const std::exception& error) {
    AttrPartLog(error.what());
  }
}

void TDPAttr::AfterLoad() {
  // Now that the attribute is known, a stored functional of 0 can be resolved for lists, which
  // SetOutFunc left undone during loading. This has to come before RefreshAll, which derives the
  // value type from the functional.
  context_->SetCondition(static_cast<uint32_t>(DefaultOutFunc(GetOutFunc())));
  RefreshAll();
  UpdateActions();
  UpdateDefaultAction();
  // A reference saved with the form wins; it is derived from the shown address only when none was
  // stored. The edit attribute is computed once more because RefreshAll ran before this reference
  // existed.
  if (!editRefAddr_) editRefAddr_ = ComputeEditRefAddr();
  UpdateEditAttr();
}

void TDPAttr::Activate() {
  if (GetDataSource()) context_->SetOwnerDS(GetDataSource());
  // The kind follows the part's context flag, the same flag that picks the mode in Recalculate.
  context_->SetKind(ContextFlag() ? 1 : 0);
}

void TDPAttr::SaveToMaker(TObjMaker& record) {
  TDPCustomText::SaveToMaker(record);
  // Keys are written just for what is set. On loading, an absent address or parameter key reads as
  // none, so an unset property survives a round trip.
  if (const TOMAttrAddr* address = GetAttrAddr())
    TComponentSaver::StoreValue(record, "AttrAddr", TCustomValue::SaveToCell(address));
  if (editRefAddr_) TComponentSaver::StoreValue(record, "EditRefAddr", TCustomValue::SaveToCell(editRefAddr_.get()));
  if (selectOptions_) TComponentSaver::StoreValue(record, kKeySelectOptions, selectOptions_->MakeCell());
  if (selectDirectOptions_)
    TComponentSaver::StoreValue(record, kKeySelectDirectOptions, selectDirectOptions_->MakeCell());
  if (const TAtomValue* near = OutFuncNearParam())
    TComponentSaver::StoreValue(record, kKeyOutFuncNearParam, WriteAtomValueToRecord(near));
  if (const TAtomValue* far = OutFuncFarParam())
    TComponentSaver::StoreValue(record, kKeyOutFuncFarParam, WriteAtomValueToRecord(far));
}

void TDPAttr::LoadFromMaker(TObjMaker& record) {
  loadProblems_ = false;
  bool problem = false;
  const bool wasLoading = Loading();
  // While the loading flag is on, the setters called by the component saver store values without
  // refreshing or asking the model. The scope guard puts the former state back even if reading
  // throws.
  SetLoading(true);
  auto restore = ScopeExit([&] { SetLoading(wasLoading); });
  // Must run before the base class reads the record, since it replaces the badly shaped values
  // that the property reader would otherwise meet.
  ReplaceAttrPartBadKeys(record, problem);
  TDPCustomText::LoadFromMaker(record);
  // An older logic key for the edit method. It is read after the regular properties and therefore
  // overrides EditMethod: true gives dpaeFindAndSelect, false gives dpaeDirect.
  if (const TCell* old = TComponentSaver::FindValue(record, kKeyCanSelectRef)) {
    if (GetCellType(old) == CELL_BOOL)
      SetEditMethod(ReadBoolCell(old, false) ? dpaeFindAndSelect : dpaeDirect);
    else
      problem = true;
  }
  context_->SetAttr(ReadAttrPartAddrKey(record, "AttrAddr", problem));
  editRefAddr_ = ReadAttrPartAddrKey(record, "EditRefAddr", problem);
  ReadAttrPartOptionsKey(record, kKeySelectOptions, selectOptions_);
  ReadAttrPartOptionsKey(record, kKeySelectDirectOptions, selectDirectOptions_);
  SetOutFuncNearParam(ReadAttrPartAtomKey(record, kKeyOutFuncNearParam, problem));
  SetOutFuncFarParam(ReadAttrPartAtomKey(record, kKeyOutFuncFarParam, problem));
  loadProblems_ = problem;
}

// The attribute's own mask wins over the one of its value type. With a functional the mask
// describes the source attribute, not the result, so it is kept only where both are numeric or
// both are dates or times.
void TDPAttr::GetTemplate(std::string& text) const {
  text.clear();
  TOMAttr* attr = ShownAttr();
  if (!attr || !attr->Attr) return;
  text = attr->Attr->IOMask;
  if (text.empty() && attr->Attr->GetValueType()) text = attr->Attr->GetValueType()->IOMask;
  if (text.empty() || GetOutFunc() == 0) return;
  // With a functional the template must suit its result type.
  const TType* result = ShownValueType();
  int kind = 0;
  try {
    kind = GetMaskKind(text);
  } catch (const std::exception&) {
    text.clear();
    return;
  }
  const TTypes* types = result && result->GetDeclaration() ? &result->GetDeclaration()->Types() : nullptr;
  auto descends = [&](int32_t idt) {
    const TType* base = types ? types->GetType(idt) : nullptr;
    return result && base && (result == base || result->InheritsFrom(base));
  };
  // A date mask on an attribute whose functional yields a number fails both halves and is dropped.
  // Masks of kinds other than number and date are dropped too as soon as a functional is set.
  const bool fits = (kind == mkNumber && descends(kIdtNumericRoot)) ||
                    (kind == mkDate && (descends(kIdtEvent) || descends(kIdtDate) || descends(kIdtTime)));
  if (!fits) text.clear();
}

void TDPAttr::SetValueOf(const TCustomVal* object, const TAtomVal* value) {
  // The object comes as a value view; only one that is also an object address says where to write.
  const auto* address = dynamic_cast<const TOMDObjAddr*>(object);
  // Raised before the source and address are looked at, so a wrong kind of object is reported even
  // by a part that is not connected.
  if (!address) RaiseKxError(kValueOfNotAnObject);
  TClDataSource* ds = GetDataSource();
  if (!ds || !AttrPartAddrValid(GetAttrAddr())) return;
  TCellPtr record(WriteAtomValueToRecord(value ? value->GetValue() : nullptr));
  ds->SetObjectAttr(*address, *GetAttrAddr(), record.get(), 0);
}

// Recomputed whenever the value, the mode, the source or the address changes. Select is also
// visible in design mode, where RunSelect opens the options dialog instead of a choice.
// Recalculating the reference needs run mode and a valid reference but no right to modify.
void TDPAttr::UpdateActions() {
  const bool canModify = CanModify();
  const bool run = InRunMode();
  const bool design = InDesignMode();
  select_->SetVisible(IsRefEdit() && (canModify || design));
  clear_->SetVisible(run && canModify);
  calc_->SetVisible(run && canModify);
  calcRef_->SetVisible(AttrPartAddrValid(editRefAddr_.get()) && run);
  go_->SetVisible(true);
  // The date action depends on the shown attribute's type, so without a valid address or a session
  // it is hidden and the type is not asked for.
  if (!AttrPartAddrValid(GetAttrAddr()) || !GetSession()) {
    selectDate_->SetVisible(false);
    return;
  }
  const TType* shown = ShownValueType();
  const TType* dateType = shown && shown->GetDeclaration() ? shown->GetDeclaration()->Types().GetDateType() : nullptr;
  const bool isDate = shown && dateType && (shown == dateType || shown->InheritsFrom(dateType));
  // In design mode the date button is shown so that the form looks complete, but it is enabled
  // only in run mode with the right to modify.
  selectDate_->SetVisible(isDate && (design || canModify));
  selectDate_->SetEnabled(run && canModify);
}

bool TDPAttr::CanFilter() const {
  TClDataSource* ds = GetDataSource();
  // An open modification blocks filtering, which would refresh the rows under it.
  return ds && !ds->IsModifying();
}

// Three behaviours by text: empty removes the filter, a text with '*' such as ab* filters the
// rows, and other text is looked up in the source without filtering. The result tells whether
// something was found, and is false without a source.
bool TDPAttr::Filter(std::string_view text) {
  TClDataSource* ds = GetDataSource();
  if (!ds) return false;
  if (text.empty()) {
    RemoveFilter(ds);
    ds->RequestDeferredRefresh();
    return true;
  }
  if (text.find('*') != std::string_view::npos) {
    TOMAttr* attr = ShownAttr();
    const TType* valueType = attr && attr->Attr ? attr->Attr->GetValueType() : nullptr;
    const TType* stringType = valueType && valueType->GetDeclaration() ? valueType->GetDeclaration()->Types().GetStringType() : nullptr;
    // Patterns make sense for strings only, so the type must be the string type or descend from
    // it; for a number or date field '*' raises an error.
    if (!valueType || !stringType || !(valueType == stringType || valueType->InheritsFrom(stringType)))
      RaiseKxError(kFilterOnlyText);
    // The filter already known to the source is changed in place and announced as updated, so that
    // one part does not add a second condition.
    if (filter_) {
      SetAttrSearchFilter(*filter_, *GetAttrAddr(), text);
      ds->UpdateFilter(filter_.get());
    } else {
      auto filter = std::make_unique<TDSFilter>();
      if (ds->GetClassAddr()) filter->SetClassAddr(CopyAttrPartAddr<TOMTypeAddr>(ds->GetClassAddr()));
      filter->Vars = &ds->Vars();
      // The new filter is completed before it is stored or added: if the text cannot be compiled,
      // filter_ stays empty and the source keeps its rows. Class and variables are set first
      // because compiling the condition may need them.
      SetAttrSearchFilter(*filter, *GetAttrAddr(), text);
      filter_ = std::move(filter);
      ds->AddFilter(filter_.get());
    }
    ds->RequestRefresh();
    return ds->HasRows();
  }
  const bool found = ds->CheckText(*GetAttrAddr(), text);
  return found;
}

void TDPAttr::ClearFilter() {
  TDPCustomText::ClearFilter();
  if (!filter_) return;
  TClDataSource* ds = GetDataSource();
  // RemoveFilter does not ask for data itself, so the refresh follows here, and just when a filter
  // was really in place.
  RemoveFilter(ds);
  if (ds) ds->RequestRefresh();
}

// ---- selection ----

TClientSetting* TDPAttr::CreateSetting() {
  // Settings are created by the client session, so a part in another kind of session, or in none,
  // raises instead of returning null.
  auto* session = dynamic_cast<TClientSession*>(GetSession());
  if (!session) RaiseKxError(kSessionNotConnected);
  return session->CreateSetting();
}

void TDPAttr::StartSetting(TClientSetting& setting, const TOMAttrAddr* searchAttribute, const TCustomValue* searchValue) {
  setting.Start(searchAttribute, searchValue);
}

void TDPAttr::ReleaseSetting(TClientSetting* setting) {
  if (!setting) return;
  // Release is put off where possible because this is reached from SelectionDone, which runs
  // inside the setting's own result signal; deleting the setting there would destroy an object
  // still in use. Without an application object it is deleted at once.
  if (TClientApplication* application = ClientApplication())
    application->ReleaseLater(setting);
  else
    delete setting;
}

void TDPAttr::ReleaseRunning() {
  // The member is cleared before the release, so code that runs during it already sees no running
  // selection and can start another.
  TClientSetting* setting = running_;
  running_ = nullptr;
  ReleaseSetting(setting);
}

void TDPAttr::RunSelect(TDPAction& action) {
  // The same action serves the form's designer: there it edits the selection options and chooses
  // no object.
  if (InDesignMode()) {
    Configure();
    return;
  }
  if (!AttrPartAddrValid(editRefAddr_.get())) return;
  // A null search value asks for the plain choice from the list. The control of the action itself
  // is preferred as the anchor, with the part's own invoking control as the fallback.
  StartSelection(*editRefAddr_, action.InvokingControl() ? action.InvokingControl() : InvokingControl, nullptr);
}

const TClassInfo* TDPAttr::PropPanelClass() const { return &TDPAttrPropPanel::StaticClass(); }

// Lets the designer edit the selection options in a modal dialog. The page works on a copy, or on
// default options when the stored ones are not valid, so leaving with anything but OK changes
// nothing and returns false.
bool TDPAttr::Configure() {
  if (!AttrPartAddrValid(editRefAddr_.get())) return false;
  TKxPropHostDialog* dialog = new TKxPropHostDialog(nullptr);
  // Frees the dialog on every way out, exceptions included. The page's options are therefore
  // cloned before the return, while the dialog still exists.
  struct TFreeDialog {
    TKxPropHostDialog* Dialog;
    ~TFreeDialog() { Dialog->Free(); }
  } freeDialog{dialog};
  dialog->SetName(kSettingDialogName);
  dialog->SetParent(platform::Application ? platform::Application->MainForm() : nullptr);
  auto* page = new TSettingPropPanel(dialog);
  bool valid = false;
  try {
    valid = selectOptions_ && selectOptions_->IsValid();
  } catch (const std::exception&) {
    valid = false;
  }
  page->SetOptions(valid ? TSettingOptions::Clone(selectOptions_.get()) : DefaultSettingOptions(*editRefAddr_));
  page->SetAttribute(CopyAttrPartAddr(editRefAddr_.get()));
  dialog->SetPanel(page);
  page->LoadValues();
  if (dialog->ShowModal() != mrOk) return false;
  SetSelectOptions(TSettingOptions::Clone(page->Options()));
  return true;
}

// Starts the one running setting, with or without a search value. ActionStarted is matched by
// ActionFinished on the failing paths here and otherwise in SelectionDone, so new exits must keep
// the pair.
void TDPAttr::StartSelection(const TOMAttrAddr& attribute, TObject* invoker, const TAtomVal* searchValue) {
  ActionStarted(*select_);
  if (running_) {
    // The running selection stays; only this request fails.
    ActionFinished(*select_, false);
    RaiseKxError(kSelectionRunning);
  }
  try {
    TClDataSource* ds = GetDataSource();
    // The chosen object will be written into a modification, so one is opened beforehand unless
    // the source already has one.
    if (ds && !ds->IsModifying()) ds->BeginModify(1, nullptr, false);
    const bool search = searchValue && !TAtomVal::IsEmptyValue(searchValue);
    running_ = CreateSetting();
    running_->SetEditedSource(ds);
    running_->SetAttribute(CopyAttrPartAddr(&attribute));
    running_->SetAnchor(dynamic_cast<platform::TControl*>(invoker));
    std::unique_ptr<TSettingOptions> options;
    // A plain choice uses all the selection options. A search prefers the direct options, and
    // without them takes just the first item of the selection options: of three items, one is
    // used. With neither set the setting gets null options.
    if (!search) {
      options = TSettingOptions::Clone(selectOptions_.get());
    } else if (selectDirectOptions_) {
      options = TSettingOptions::Clone(selectDirectOptions_.get());
    } else if (selectOptions_ && selectOptions_->GetCount() > 0) {
      options = std::make_unique<TSettingOptions>();
      options->Add(CloneSettingOption(&selectOptions_->GetItem(0)));
    }
    running_->SetOptions(std::move(options));
    // Connected before the start, so a result delivered while StartSetting is still running is not
    // lost.
    Connections()->Connect(running_->OnResult(), SignalMethod<&TDPAttr::SettingResultArrived>(this));
    if (search) {
      // The search value travels as an object-model value of its type.
      const int32_t typeIDT = searchValue->Type ? searchValue->Type->IDT : kIdtString;
      TOMValue value(typeIDT, 0);
      value.GetValue().Assign(*searchValue, true);
      std::unique_ptr<TOMAttrAddr> key = CandidateSearchAttr();
      // The search runs over the candidates, so the key should be an attribute of their class;
      // when none can be derived the shown attribute is used.
      StartSetting(*running_, key ? key.get() : GetAttrAddr(), &value);
    } else {
      StartSetting(*running_, nullptr, nullptr);
    }
  } catch (...) {
    // A setting made before the failure is released, so the next Select can start.
    if (running_) {
      Connections()->Disconnect(running_->OnResult());
      ReleaseRunning();
    }
    ActionFinished(*select_, false);
    throw;
  }
}

// Translates the shown attribute into the class of the objects to choose from. Null means there is
// no translation, either because the addresses do not fit together or because the model failed.
std::unique_ptr<TOMAttrAddr> TDPAttr::CandidateSearchAttr() const {
  const TOMAttrAddr* shown = GetAttrAddr();
  const TOMAttrAddr* reference = GetEditRefAddr();
  if (!AttrPartAddrValid(shown) || !AttrPartAddrValid(reference)) return nullptr;
  try {
    TOMAttr* referenceAttr = GetOMGlobal().GetAttrByAddr(*reference);
    const TType* candidates = referenceAttr && referenceAttr->Attr ? referenceAttr->Attr->GetValueType() : nullptr;
    if (!candidates) return nullptr;
    // The shown attribute reached through the reference: the steps after the reference, in its class.
    const size_t through = reference->Path.size() + 1;
    if (shown->IDT == reference->IDT && shown->Path.size() >= through &&
        std::equal(reference->Path.begin(), reference->Path.end(), shown->Path.begin()) &&
        shown->Path[through - 1].IDA == reference->IDA) {
      auto key = std::make_unique<TOMAttrAddr>(candidates->IDT, shown->IDA, shown->Elem);
      key->Path.assign(shown->Path.begin() + static_cast<std::ptrdiff_t>(through), shown->Path.end());
      return key;
    }
    // The reference itself shown: the candidates' presentation attribute.
    if (shown->IDT == reference->IDT && shown->IDA == reference->IDA && shown->Path == reference->Path)
      if (const TAttr* name = candidates->GetPresentationAttr())
        return std::make_unique<TOMAttrAddr>(candidates->IDT, name->IDA, 0);
  } catch (const std::exception& error) {
    AttrPartLog(error.what());
  }
  return nullptr;
}

void TDPAttr::SettingResultArrived(platform::TComponent*, void* parameter) {
  SelectionDone(static_cast<const TSettingResult*>(parameter));
}

void TDPAttr::SelectionDone(const TSettingResult* result) {
  TClDataSource* ds = GetDataSource();
  // Disconnected first, so that a second result from the same setting cannot enter here again
  // while this one is being stored.
  if (running_) Connections()->Disconnect(running_->OnResult());
  try {
    if (directEdit_ && (!ds || !ds->IsModifying())) RaiseKxError(kDirectSettingNotBuilt);
    TLongJob job(kSelectJobID, kSelectJobCaption, 1, 0, 0);
    if (result && result->Object && ds) {
      // The setting may name the attribute it chose for; only without one is the edited reference
      // written.
      const TOMAttrAddr* target = result->Attribute ? result->Attribute : editRefAddr_.get();
      if (target) {
        std::unique_ptr<TAtomDataAddr> data = CloneAtomDataAddr(&result->Object->DataAddr());
        TCellPtr record(WriteAtomValueToRecord(data.get()));
        ds->SetAttrValue(*target, record.get(), false, 0);
      }
      ApplyOrRefresh();
    }
  } catch (...) {
    // On failure the setting is released before the action is reported as failed and the error
    // passed on, so a new selection can start at once.
    ReleaseRunning();
    ActionFinished(*select_, false);
    throw;
  }
  ActionFinished(*select_, true);
  ReleaseRunning();
  // A cancelled choice leaves the reference as it was: the field shows the stored value again, not the
  // text typed to search, which was never stored.
  if (!(result && result->Object) && ds) {
    // -1 differs from the stored counter, so the next ReadValue reads the source again although no
    // new selection has arrived.
    lastSelection_ = -1;
    ValueChanged();
  }
}

void TDPAttr::ApplyOrRefresh() {
  TClDataSource* ds = GetDataSource();
  if (!ds) return;
  // Ending the modification stands in for the refresh here: with automatic applying no separate
  // refresh is requested, while otherwise the modification stays open and just the display is
  // renewed.
  if (autoApply_) {
    if (ds->IsModifying()) ds->EndModify(true, false);
  } else {
    ds->RequestRefresh();
  }
}

void TDPAttr::ClearValue() {
  TClDataSource* ds = GetDataSource();
  if (directEdit_ && (!ds || !ds->IsModifying())) RaiseKxError(kDirectClearNotBuilt);
  TLongJob job(kClearJobID, kClearJobCaption, 2, 0, 0);
  // While a reference is edited the reference itself is cleared, not the attribute seen through
  // it, which belongs to the other object.
  const TOMAttrAddr* target = IsRefEdit() ? editRefAddr_.get() : GetAttrAddr();
  if (!ds || !AttrPartAddrValid(target)) return;
  // Clearing is a change like any other and needs an open modification; one already open is
  // reused.
  if (!ds->IsModifying()) ds->BeginModify(1, nullptr, false);
  ds->ClearValue(*target);
  ApplyOrRefresh();
}

void TDPAttr::Recalculate(const TOMAttrAddr* address) {
  TClDataSource* ds = GetDataSource();
  if (!ds || !AttrPartAddrValid(address)) return;
  {
    // The block ends the long job before the group is reset. An open modification is ended first,
    // so the recalculation does not start while it is pending.
    TLongJob job(kRecalcJobID, kRecalcJobCaption, 2, 0, 0);
    if (ds->IsModifying()) ds->EndModify(true, false);
    ds->Recalculate(ContextFlag() ? 2 : 1, *address);
  }
  if (auto* session = dynamic_cast<TClientSession*>(GetSession()); session && session->GetDSGroup())
    session->GetDSGroup()->ResetAll();
}

// Asks for the class number of the object the reference points to, by making the reference's own
// attribute the last step: b with the path a becomes attribute 1 with the path a, b. Returns 0
// when there is no usable answer.
int32_t GetReferencedClass(TClDataSource& dataSource, const TOMAttrAddr& address) {
  TOMAttrAddr classNumber(address);
  classNumber.AddStep(address.IDA, address.Elem);
  classNumber.IDA = kAttrPartClassNumberIDA;
  classNumber.Elem = 0;
  std::unique_ptr<TCustomVal> answer = dataSource.ComputeValue(classNumber, 0, nullptr);
  const auto* atomView = dynamic_cast<const TAtomVal*>(answer.get());
  const auto* number = atomView ? dynamic_cast<const TAtomFloat*>(atomView->GetValue()) : nullptr;
  if (!number || number->IsEmpty()) return 0;
  const long double raw = number->GetValue();
  // Infinite and not-a-number answers and those outside 1 to 1e9 give 0. The upper bound fits a
  // 32-bit integer, so the cast cannot overflow; a fraction is cut off, 12.7 giving 12.
  if (!std::isfinite(static_cast<double>(raw)) || raw < 1 || raw > 1e9) return 0;
  return static_cast<int32_t>(raw);
}

// In run mode the form is chosen by the class of the object actually referenced, which may be a
// descendant of the declared one. In design mode there is no object to ask about, so the declared
// class is used.
void TDPAttr::Go() {
  TClDataSource* ds = GetDataSource();
  if (!ds || !AttrPartAddrValid(editRefAddr_.get())) return;
  int32_t classIDT = 0;
  if (InRunMode()) {
    classIDT = GetReferencedClass(*ds, *editRefAddr_);
    if (classIDT == 0) return;  // no answer, or one that is no class number: nothing to open
  } else {
    TOMAttr* attr = GetOMGlobal().GetAttrByAddr(*editRefAddr_);
    if (!attr || !attr->ValueType || !attr->ValueType->Type) return;
    classIDT = attr->ValueType->Type->IDT;
  }
  TOMForm* form = FindClassForm(TOMTypeAddr(classIDT), 1);
  if (!form) RaiseKxError(kNoObjectForm);
  auto* session = dynamic_cast<TClientSession*>(GetSession());
  if (!session) return;
  TFormLoadParams request;
  request.SetValue(TCustomValue::Clone(&form->GetAddr()));
  request.InvokingControl = dynamic_cast<platform::TControl*>(go_->InvokingControl());
  auto* entity = dynamic_cast<TCustomScenarioEntity*>(session->LoadForm(request));
  if (!entity) return;
  // The new form's sources are tied to this source and reference before they are refreshed; in the
  // other order they would load without knowing which object to show.
  session->LinkFormSources(*entity, ds, editRefAddr_.get());
  if (InRunMode()) {
    std::vector<TClDataSource*> list;
    std::unique_ptr<TDSList> sources = entity->CollectDataSources(false);
    for (int32_t i = 0; i < TDSList::CountOf(sources.get()); ++i)
      if (auto* client = dynamic_cast<TClDataSource*>(sources->GetItem(i))) list.push_back(client);
    if (session->GetDSGroup()) session->GetDSGroup()->RefreshSelections(list, true, true);
  }
}

void TDPAttr::SelectDate() {
  TAtomVal* value = GetValue();
  const auto* date = value ? dynamic_cast<const TAtomDate*>(value->GetValue()) : nullptr;
  auto* form = new TKxCalendarForm(nullptr);
  auto freeForm = ScopeExit([&] { form->Free(); });
  // A modal form runs inside the main window (without a parent it refuses to run).
  form->SetParent(platform::Application ? platform::Application->MainForm() : nullptr);
  // 0 stands for no date in both directions: an empty value opens the calendar without one, and a
  // calendar confirmed with 0 clears the attribute below.
  form->Date = date && !date->IsEmpty() ? date->GetDateTime() : 0;
  form->SetPlacementAnchor(selectDate_->InvokingControl());
  if (form->ShowModal() != mrOk) return;
  if (form->Date != 0) {
    // The date goes through its text, so it takes the same way as a typed one.
    TAtomDate chosen;
    chosen.SetPackedDate(DateTimeToPackedDate(form->Date));
    SetText(chosen.GetText());
  } else {
    ClearValue();
  }
}

}  // namespace kx
