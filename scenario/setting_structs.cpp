/*
 * Holds the data of a selection setting and converts it to and from cells. Options with their
 * forms are read from records, checked against the object model and copied into TSettingExecRecs,
 * whose records carry the state of a running selection and yield the call path for the selector.
 * Loading checks cell types as it goes and raises on damage, storing what it read only at the end,
 * so a failed load leaves the target as it was. TCSDSList pairs data sources with form entities,
 * and TDSVisibleArray packs visibility flags into fixed-size records.
 */
#include "scenario/setting_structs.h"

#include "foundation/errors.h"
#include "foundation/index_list.h"
#include "foundation/obj_container.h"
#include "objmodel/om_entities.h"
#include "platform/byte_order.h"
#include "scenario/data_source.h"
#include "scenario/rvs_filters.h"

namespace kx {

namespace {

[[noreturn]] void SettingDamaged() { RaiseKxError(kSettingOptionsDamaged); }

// Field n of the record: none when absent, else a cell of exactly that type.
const TCell* SettingField(const TObjMaker& record, uint32_t field, uint8_t type) {
  const TCell* cell = record.FindCell(field);
  if (cell != nullptr && GetCellType(cell) != type) SettingDamaged();
  return cell;
}

// The address value of class T in field n; none when absent. Another class or short data raises.
template <class T>
std::unique_ptr<T> ReadSettingAddr(const TObjMaker& record, uint32_t field) {
  const TCell* cell = SettingField(record, field, CELL_ROUTE);
  if (cell == nullptr) return nullptr;
  return TCustomValue::CreateFromCell<T>(cell);
}

// Null and invalid addresses are left out of the record, so both come back as null when it is
// read.
template <class T>
void WriteSettingAddr(TObjMaker& record, uint32_t field, const T* address) {
  if (address != nullptr && address->IsValid()) record.SetCell(field, TCustomValue::SaveToCell(address));
}

// Makes an independent copy, so source and target can be changed or freed separately; null stays
// null.
template <class T>
std::unique_ptr<T> CopySettingAddr(const T* address) {
  if (address == nullptr) return nullptr;
  auto copy = std::make_unique<T>();
  copy->Assign(*address);
  return copy;
}

// Enters the record at field n for the scope of a read or write.
struct TSettingEnter {
  // Leave runs in the destructor, so the record returns to the outer level even when a nested read
  // raises. The record must outlive this object, which keeps only a reference.
  TObjMaker& record;
  TSettingEnter(TObjMaker& r, uint32_t field) : record(r) { record.Enter(field); }
  ~TSettingEnter() { record.Leave(); }
};

// The model's type of the address; none when the address names none by number.
TOMType* SettingModelType(const TOMTypeAddr* address) {
  // An invalid address is answered with null without asking the model.
  if (!IsValidOMAddr(address)) return nullptr;
  return GetOMGlobal().GetTypeByAddr(*address);
}

}  // namespace

// ---- TSettingForm

void TSettingForm::Assign(const TSettingForm& source) {
  // Each copy is complete before the old address is released, so assigning a form to itself works.
  type_ = CopySettingAddr(source.type_.get());
  form_ = CopySettingAddr(source.form_.get());
  Number = source.Number;
}

std::unique_ptr<TSettingForm> CloneSettingForm(const TSettingForm* form) {
  if (form == nullptr) return nullptr;
  auto copy = std::make_unique<TSettingForm>();
  copy->Assign(*form);
  return copy;
}

void TSettingForm::SaveToRecord(TObjMaker& record) const {
  WriteSettingAddr(record, 1, type_.get());
  WriteSettingAddr(record, 2, form_.get());
  record.SetInt(3, Number);
}

void TSettingForm::LoadFromRecord(TObjMaker& record) {
  // The fields are read into locals first; a damaged one raises before any member has changed. A
  // missing number counts as 0.
  auto type = ReadSettingAddr<TOMTypeAddr>(record, 1);
  auto form = ReadSettingAddr<TOMFormAddr>(record, 2);
  const TCell* number = SettingField(record, 3, CELL_INT);
  const int32_t n = number ? ReadIntCell(number) : 0;
  type_ = std::move(type);
  form_ = std::move(form);
  Number = n;
}

// ---- TSettingOption

void TSettingOption::AddForm(std::unique_ptr<TSettingForm> form) { forms_.push_back(std::move(form)); }

TSettingForm& TSettingOption::GetForm(int32_t index) const {
  // An index out of range raises here, whereas TSettingExecRecs::GetItem answers it with null.
  if (index < 0 || index >= GetFormCount()) RaiseBadListIndex();
  return *forms_[static_cast<size_t>(index)];
}

void TSettingOption::Assign(const TSettingOption& source) {
  // Without this test, assigning an option to itself would clear the very forms it is about to
  // copy.
  if (&source == this) return;
  type_ = CopySettingAddr(source.type_.get());
  attribute_ = CopySettingAddr(source.attribute_.get());
  FirstFlag = source.FirstFlag;
  SecondFlag = source.SecondFlag;
  forms_.clear();
  for (const auto& form : source.forms_) forms_.push_back(CloneSettingForm(form.get()));
}

std::unique_ptr<TSettingOption> CloneSettingOption(const TSettingOption* option) {
  if (option == nullptr) return nullptr;
  auto copy = std::make_unique<TSettingOption>();
  copy->Assign(*option);
  return copy;
}

void TSettingOption::SaveToRecord(TObjMaker& record) const {
  WriteSettingAddr(record, 1, type_.get());
  // The forms record is always there, even with no forms.
  if (forms_.empty()) record.SetCell(2, CreateNodeCell(0));
  {
    // The block ends the visit to the forms record before field 3 is written; otherwise the
    // attribute would land among the forms. Forms are numbered from 1, so the one at index 0 goes
    // to field 1.
    TSettingEnter forms(record, 2);
    for (size_t i = 0; i < forms_.size(); ++i) {
      TSettingEnter form(record, static_cast<uint32_t>(i + 1));
      forms_[i]->SaveToRecord(record);
    }
  }
  WriteSettingAddr(record, 3, attribute_.get());
  record.SetBool(4, FirstFlag);
  record.SetBool(5, SecondFlag);
}

void TSettingOption::LoadFromRecord(TObjMaker& record) {
  auto type = ReadSettingAddr<TOMTypeAddr>(record, 1);
  std::vector<std::unique_ptr<TSettingForm>> forms;
  // A missing forms record is accepted and gives an option without forms.
  if (SettingField(record, 2, CELL_NODE) != nullptr) {
    TSettingEnter list(record, 2);
    // Counted after entering the list, so this is the number of forms. Each number from 1 to the
    // count must hold a record, and a gap raises.
    const uint32_t count = record.GetFieldCount(0);
    for (uint32_t i = 1; i <= count; ++i) {
      if (SettingField(record, i, CELL_NODE) == nullptr) SettingDamaged();
      TSettingEnter one(record, i);
      auto form = std::make_unique<TSettingForm>();
      form->LoadFromRecord(record);
      forms.push_back(std::move(form));
    }
  }
  auto attribute = ReadSettingAddr<TOMAttrAddr>(record, 3);
  const TCell* first = SettingField(record, 4, CELL_BOOL);
  const TCell* second = SettingField(record, 5, CELL_BOOL);
  // The members change only from here on, after the field types have been checked, so damaged data
  // leaves the option as it was.
  type_ = std::move(type);
  forms_ = std::move(forms);
  attribute_ = std::move(attribute);
  FirstFlag = first ? ReadBoolCell(first, false) : false;
  SecondFlag = second ? ReadBoolCell(second, false) : false;
}

// ---- TSettingOptions

void TSettingOptions::Add(std::unique_ptr<TSettingOption> option) { items_.push_back(std::move(option)); }

TSettingOption& TSettingOptions::GetItem(int32_t index) const {
  if (index < 0 || index >= GetCount()) RaiseBadListIndex();
  return *items_[static_cast<size_t>(index)];
}

void TSettingOptions::Assign(const TSettingOptions& source) {
  if (&source == this) return;
  // The new list is built in full and then moved in, so a failure while copying keeps the old
  // options.
  std::vector<std::unique_ptr<TSettingOption>> copy;
  for (const auto& option : source.items_) copy.push_back(CloneSettingOption(option.get()));
  items_ = std::move(copy);
}

std::unique_ptr<TSettingOptions> TSettingOptions::Clone(const TSettingOptions* options) {
  if (options == nullptr) return nullptr;
  auto copy = std::make_unique<TSettingOptions>();
  copy->Assign(*options);
  return copy;
}

void TSettingOptions::LoadFromCell(const TCell* cell) {
  // Nothing to load is not an error: the list stays as it is. This lets a caller pass the result
  // of FindCell directly and judge the list by IsValid afterwards.
  if (cell == nullptr) return;
  if (GetCellType(cell) != CELL_OBJECT) SettingDamaged();
  // The block is checked as a whole before its root is looked up and its fields are walked.
  CheckObjectBlock(cell, GetCellSize(cell));
  const TCell* root = GetObjectCell(cell, nullptr);
  if (root == nullptr) return;
  if (GetCellType(root) != CELL_NODE) SettingDamaged();
  // Reading goes through a clone, since the maker works on a cell of its own and the argument is
  // const.
  TObjMaker record(CloneCell(cell), true);
  std::vector<std::unique_ptr<TSettingOption>> read;
  const uint32_t count = record.GetFieldCount(0);
  for (uint32_t i = 1; i <= count; ++i) {
    if (SettingField(record, i, CELL_NODE) == nullptr) SettingDamaged();
    TSettingEnter one(record, i);
    auto option = std::make_unique<TSettingOption>();
    option->LoadFromRecord(record);
    read.push_back(std::move(option));
  }
  // Loaded options are added to those already present, not put in their place, and only after all
  // of them were read.
  for (auto& option : read) items_.push_back(std::move(option));
}

PCell TSettingOptions::MakeCell() const {
  TObjMaker record;
  for (size_t i = 0; i < items_.size(); ++i) {
    // Options are numbered from 1 in list order, matching LoadFromCell, so a saved list keeps its
    // order when read back.
    TSettingEnter one(record, static_cast<uint32_t>(i + 1));
    items_[i]->SaveToRecord(record);
  }
  return record.ExtractObject(true);
}

TSettingOption* TSettingOptions::FindForType(const TOMTypeAddr& type, bool withDescendants) const {
  // The given type is looked up once, and only when descendants count. If the model does not know
  // it, only equal addresses can match.
  const TOMType* given = withDescendants ? SettingModelType(&type) : nullptr;
  for (const auto& option : items_) {
    const TOMTypeAddr* own = option->Type();
    if (own == nullptr) continue;
    // The first match in list order wins. With descendants allowed, an option for an ancestor that
    // stands before the option for the exact type is the one returned.
    if (TCustomValue::IsEqual(own, &type)) return option.get();
    if (!withDescendants || given == nullptr || given->Type == nullptr) continue;
    const TOMType* ownType = SettingModelType(own);
    if (ownType != nullptr && ownType->Type != nullptr && given->Type->InheritsFrom(ownType->Type))
      return option.get();
  }
  return nullptr;
}

bool TSettingOptions::IsValid() const {
  // An empty list is invalid, which is how a start without options comes to use
  // DefaultSettingOptions. Otherwise a single option with a missing or deleted type or attribute
  // makes the whole list invalid.
  if (items_.empty()) return false;
  try {
    for (const auto& option : items_) {
      const TOMType* type = SettingModelType(option->Type());
      if (type == nullptr || type->IsDeleted()) return false;
      if (!IsValidOMAddr(option->Attribute())) return false;
      const TOMAttr* attribute = GetOMGlobal().GetAttrByAddr(*option->Attribute());
      if (attribute == nullptr || attribute->IsDeleted()) return false;
    }
  } catch (const std::exception& e) {
    // The model could not answer: the options cannot be trusted.
    (void)e;
    return false;
  }
  return true;
}

std::unique_ptr<TSettingOptions> DefaultSettingOptions(const TOMAttrAddr& attribute) {
  auto option = std::make_unique<TSettingOption>();
  // The type is taken from the attribute's value type. If the model does not know the attribute or
  // it has no value type, the option is still made but has no type, and IsValid would reject the
  // list.
  if (IsValidOMAddr(&attribute))
    if (const TOMAttr* a = GetOMGlobal().GetAttrByAddr(attribute); a != nullptr && a->ValueType != nullptr)
      option->SetType(CopySettingAddr(&a->ValueType->GetAddr()));
  option->SetAttribute(CopySettingAddr(&attribute));
  option->FirstFlag = true;
  auto options = std::make_unique<TSettingOptions>();
  options->Add(std::move(option));
  return options;
}

// ---- TSettingExecRec

TSettingExecRec::TSettingExecRec() = default;
TSettingExecRec::~TSettingExecRec() = default;

void TSettingExecRec::SetFilters(std::unique_ptr<TRVSFilters> filters) { filters_ = std::move(filters); }

// GetItem returns null outside the list, so the last record has no next and the first, asking for
// index -1, has no prior. A record not yet added has no owner and gets null as well.
TSettingExecRec* TSettingExecRec::Next() const { return owner_ ? owner_->GetItem(index_ + 1) : nullptr; }

TSettingExecRec* TSettingExecRec::Prior() const { return owner_ ? owner_->GetItem(index_ - 1) : nullptr; }

const TOMAttrAddr* TSettingExecRec::NextAttribute() const {
  const TSettingExecRec* next = Next();
  return next ? next->option_.Attribute() : nullptr;
}

void TSettingExecRec::TakeSelectedFromSource() {
  // Without a data source the earlier selection is kept. With a source that has no current object,
  // the selection becomes null.
  if (DataSource == nullptr) return;
  selected_ = CopySettingAddr(DataSource->GetCurrentAddr());
}

// ---- TSettingExecRecs

TSettingExecRecs::TSettingExecRecs() = default;
TSettingExecRecs::~TSettingExecRecs() = default;

void TSettingExecRecs::Build(const TSettingOptions& options) {
  // The old records are destroyed, so pointers to them held elsewhere must be cleared by the
  // caller. Options are copied deeply, and the source list may be freed afterwards.
  items_.clear();
  for (int32_t i = 0; i < options.GetCount(); ++i) {
    auto step = std::make_unique<TSettingExecRec>();
    step->option_.Assign(options.GetItem(i));
    Add(std::move(step));
  }
}

void TSettingExecRecs::Add(std::unique_ptr<TSettingExecRec> step) {
  // The record keeps a plain pointer back to this list, which therefore has to stay at its
  // address. The index is taken before the push, so the first record gets 0.
  step->owner_ = this;
  step->index_ = GetCount();
  items_.push_back(std::move(step));
}

TSettingExecRec* TSettingExecRecs::GetItem(int32_t index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  return items_[static_cast<size_t>(index)].get();
}

TSettingExecRec* TSettingExecRecs::FindBySource(const TCustomDataSource* source) const {
  for (const auto& step : items_)
    if (step->DataSource == source) return step.get();
  return nullptr;
}

std::unique_ptr<TAtomPath> TSettingExecRecs::MakeCallPath() const {
  std::vector<uint32_t> ids, indexes;
  // Starts at 1 because the first option stands for the reference attribute itself, which is
  // passed to the selector separately. Three options thus give a path of two ids, and a single
  // option gives none.
  for (size_t i = 1; i < items_.size(); ++i) {
    const TOMAttrAddr* attribute = items_[i]->option_.Attribute();
    if (attribute == nullptr) SettingDamaged();
    // A path element is one id with its index, so an attribute address that has steps of its own
    // cannot be expressed and raises.
    if (attribute->GetStepCount() > 0) RaiseKxError(kSettingPathAddress);
    ids.push_back(static_cast<uint32_t>(attribute->IDA));
    indexes.push_back(static_cast<uint32_t>(attribute->Elem));
  }
  return TAtomPath::CreateFromIds(ids, indexes);
}

// ---- TCSDSList

void TCSDSList::Add(TCustomDataSource* source, TCustomScenarioEntity* formEntity) {
  items_.push_back({source, formEntity});
}

const TCSDSRecord* TCSDSList::GetItem(int32_t index) const {
  // The pointer returned leads into the vector's storage and holds only until the list is next
  // changed.
  if (index < 0 || index >= GetCount()) return nullptr;
  return &items_[static_cast<size_t>(index)];
}

const TCSDSRecord* TCSDSList::FindByClass(const TOMTypeAddr& type) const {
  for (const auto& item : items_)
    if (item.DataSource != nullptr && TCustomValue::IsEqual(item.DataSource->GetClassAddr(), &type)) return &item;
  return nullptr;
}

// An unknown source gives index -1, which GetItem turns into null.
const TCSDSRecord* TCSDSList::Find(const TCustomDataSource* source) const { return GetItem(IndexOf(source)); }

int32_t TCSDSList::IndexOf(const TCustomDataSource* source) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].DataSource == source) return static_cast<int32_t>(i);
  return -1;
}

void TCSDSList::RemoveEntity(const TCustomScenarioEntity* formEntity) {
  // Removes all records of the entity, not just the first; later records move up, so indexes taken
  // earlier no longer fit.
  std::erase_if(items_, [formEntity](const TCSDSRecord& r) { return r.FormEntity == formEntity; });
}

// ---- TDSVisibleArray

PCell TDSVisibleArray::MakeCell() const {
  // The buffer starts zeroed, which supplies the bytes after the flag that LoadFromCell requires
  // to be zero.
  std::vector<uint8_t> bytes(Items.size() * kDSVisibleRecordSize, 0);
  for (size_t i = 0; i < Items.size(); ++i) {
    uint8_t* record = bytes.data() + i * kDSVisibleRecordSize;
    // The index takes the first four bytes of a record and the flag the fifth. The item at
    // position 2 begins at twice the record size.
    EncodeFixed32(record, static_cast<uint32_t>(Items[i].Index));
    record[4] = Items[i].Active ? 1 : 0;
  }
  return CreateCell(kDSVisibleArrayCellType, bytes.data(), bytes.size());
}

void TDSVisibleArray::LoadFromCell(const TCell* cell, int32_t sourceCount) {
  std::vector<TDSVisibleItem> read;
  if (cell != nullptr) {
    if (GetCellType(cell) != kDSVisibleArrayCellType) RaiseKxError(kVisibleArrayDamaged);
    const uint32_t size = GetCellDataSize(cell);
    // Only whole records are accepted, so the loop below cannot read past the end of the data. A
    // cell with no data gives an empty array.
    if (size % kDSVisibleRecordSize != 0) RaiseKxError(kVisibleArrayDamaged);
    const uint8_t* data = GetCellData(cell);
    for (uint32_t at = 0; at < size; at += kDSVisibleRecordSize) {
      const uint8_t* record = data + at;
      const auto index = static_cast<int32_t>(DecodeFixed32(record));
      // The flag must be exactly 0 or 1 and the remaining bytes zero; anything else is treated as
      // damage.
      if (record[4] > 1 || record[5] != 0 || record[6] != 0 || record[7] != 0) RaiseKxError(kVisibleArrayDamaged);
      // A negative sourceCount turns the range check off. With a count of 3, indexes 0 to 2 pass
      // and 3 raises.
      if (sourceCount >= 0 && (index < 0 || index >= sourceCount)) RaiseKxErrorFmt(kVisibleArrayIndexFmt, {index});
      read.push_back({index, record[4] == 1});
    }
  }
  // Replaces the old items only after all records passed. A null cell skips the loop and so
  // empties the array.
  Items = std::move(read);
}

}  // namespace kx
