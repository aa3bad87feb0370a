#pragma once
// Selection setting structures: how a user picks the object of a reference attribute, step by step.
//
// TSettingOptions is the configuration a data part keeps: one TSettingOption per step. Option 1 is the
// step in which the final object is chosen (its attribute is the reference attribute being set);
// options 2..n are the steps through which its candidates are reached, their attributes forming the call
// path. Each option names the type chosen in its step, the attribute whose values are the candidates,
// and the forms (TSettingForm) that may show the step.
//
// While a choice runs, the server keeps one TSettingExecRec per option (TSettingExecRecs); the client
// keeps the candidate data sources of the selection forms it opened (TCSDSList) and learns which of
// them to show from a TDSVisibleArray.
//
// Saved forms (doc/setting_structs.md): numbered-field records of value cells. Readers check every
// field's cell before use and refuse damage with kSettingOptionsDamaged (or the value reader's own
// error); a refused record changes nothing. TDSVisibleArray is a raw cell of 8-byte records.
//
// Addresses are owned: every setter takes the new value over and frees the previous one. The data
// sources and form entities the run-time lists name are not owned. One thread at a time.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "foundation/cells.h"
#include "foundation/obj_maker.h"
#include "foundation/text.h"
#include "objmodel/om_addresses.h"
#include "values/path_atoms.h"

namespace kx {

class TCustomDataSource;
class TCustomScenarioEntity;
class TRVSFilters;

inline constexpr std::string_view kSettingOptionsDamaged = "Повреждена настройка выбора"_cp;
inline constexpr std::string_view kSettingPathAddress = "Недопустимый адрес с путями"_cp;
inline constexpr std::string_view kVisibleArrayDamaged = "Поврежден список видимости источников данных"_cp;
inline constexpr std::string_view kVisibleArrayIndexFmt = "Нет источника данных с номером %d"_cp;

class TSettingForm {
 public:
  TSettingForm() = default;
  TSettingForm(const TSettingForm&) = delete;
  TSettingForm& operator=(const TSettingForm&) = delete;

  const TOMTypeAddr* Type() const { return type_.get(); }
  const TOMFormAddr* Form() const { return form_.get(); }
  void SetType(std::unique_ptr<TOMTypeAddr> address) { type_ = std::move(address); }
  void SetForm(std::unique_ptr<TOMFormAddr> address) { form_ = std::move(address); }
  // 1-based directory index of the data source listing the candidates; 0: found by type.
  int32_t Number = 0;

  void Assign(const TSettingForm& source);
  // Fields of the record at the maker's position: 1 type (when valid), 2 form (when valid), 3 number.
  void SaveToRecord(TObjMaker& record) const;
  // Replaces all three fields; a damaged record raises and changes nothing.
  void LoadFromRecord(TObjMaker& record);

 private:
  std::unique_ptr<TOMTypeAddr> type_;
  std::unique_ptr<TOMFormAddr> form_;
};

// A copy; none for none.
std::unique_ptr<TSettingForm> CloneSettingForm(const TSettingForm* form);

class TSettingOption {
 public:
  TSettingOption() = default;
  TSettingOption(const TSettingOption&) = delete;
  TSettingOption& operator=(const TSettingOption&) = delete;

  const TOMTypeAddr* Type() const { return type_.get(); }
  const TOMAttrAddr* Attribute() const { return attribute_.get(); }
  void SetType(std::unique_ptr<TOMTypeAddr> address) { type_ = std::move(address); }
  void SetAttribute(std::unique_ptr<TOMAttrAddr> address) { attribute_ = std::move(address); }
  bool FirstFlag = false;
  bool SecondFlag = false;

  // Takes the form over.
  void AddForm(std::unique_ptr<TSettingForm> form);
  int32_t GetFormCount() const { return static_cast<int32_t>(forms_.size()); }
  // Outside 0..count − 1 raises the list index error.
  TSettingForm& GetForm(int32_t index) const;

  // Type, attribute, both flags and a deep copy of the forms.
  void Assign(const TSettingOption& source);
  // Fields 1 type (when valid), 2 forms record (always), 3 attribute (when valid), 4 and 5 the flags.
  void SaveToRecord(TObjMaker& record) const;
  void LoadFromRecord(TObjMaker& record);

 private:
  std::unique_ptr<TOMTypeAddr> type_;
  std::vector<std::unique_ptr<TSettingForm>> forms_;
  std::unique_ptr<TOMAttrAddr> attribute_;
};

std::unique_ptr<TSettingOption> CloneSettingOption(const TSettingOption* option);

class TSettingOptions {
 public:
  TSettingOptions() = default;
  TSettingOptions(const TSettingOptions&) = delete;
  TSettingOptions& operator=(const TSettingOptions&) = delete;

  void Add(std::unique_ptr<TSettingOption> option);
  int32_t GetCount() const { return static_cast<int32_t>(items_.size()); }
  TSettingOption& GetItem(int32_t index) const;
  void Clear() { items_.clear(); }
  // A deep copy replaces the options.
  void Assign(const TSettingOptions& source);
  static std::unique_ptr<TSettingOptions> Clone(const TSettingOptions* options);

  // Appends the options of the record (fields 1..n, one option record each); no cell appends nothing.
  // A cell that is no record or a damaged option raises and appends none of them.
  void LoadFromCell(const TCell* cell);
  // The record as a new compact container (the caller owns it).
  PCell MakeCell() const;

  // The first option whose type is the given one or, with descendants, one the given type inherits
  // from; none when none. Options without a type, and types the model does not know, never match by
  // inheritance.
  TSettingOption* FindForType(const TOMTypeAddr& type, bool withDescendants) const;
  // At least one option, and every option names an existing, not deleted type and attribute of the
  // model. Any failure while checking counts as false.
  bool IsValid() const;

 private:
  std::vector<std::unique_ptr<TSettingOption>> items_;
};

// One option for the attribute: its value type (none when the model does not know the attribute), a
// copy of the attribute, the first flag set, no forms.
std::unique_ptr<TSettingOptions> DefaultSettingOptions(const TOMAttrAddr& attribute);

class TSettingExecRecs;

// One step of a running choice (server side).
class TSettingExecRec {
 public:
  TSettingExecRec();
  ~TSettingExecRec();
  TSettingExecRec(const TSettingExecRec&) = delete;
  TSettingExecRec& operator=(const TSettingExecRec&) = delete;

  const TOMDObjAddr* SelectedObject() const { return selected_.get(); }
  void SetSelectedObject(std::unique_ptr<TOMDObjAddr> object) { selected_ = std::move(object); }
  TSettingOption& Option() { return option_; }
  const TSettingOption& Option() const { return option_; }
  TCustomDataSource* DataSource = nullptr;  // not owned
  TSettingExecRecs* Owner() const { return owner_; }
  int32_t Index() const { return index_; }
  TRVSFilters* Filters() const { return filters_.get(); }
  void SetFilters(std::unique_ptr<TRVSFilters> filters);
  int32_t LinkIndex = 0;
  const TOMDObjAddr* StepObject() const { return stepObject_.get(); }
  void SetStepObject(std::unique_ptr<TOMDObjAddr> object) { stepObject_ = std::move(object); }
  const TOMAttrAddr* StepAttribute() const { return stepAttribute_.get(); }
  void SetStepAttribute(std::unique_ptr<TOMAttrAddr> address) { stepAttribute_ = std::move(address); }
  bool Active = false;

  // The steps at index + 1 and index − 1; none beyond the ends.
  TSettingExecRec* Next() const;
  TSettingExecRec* Prior() const;
  // The next step's option attribute; none without a next step.
  const TOMAttrAddr* NextAttribute() const;
  // With a data source: a copy of its current object becomes the selected object.
  void TakeSelectedFromSource();

 private:
  friend class TSettingExecRecs;
  std::unique_ptr<TOMDObjAddr> selected_;
  TSettingOption option_;
  TSettingExecRecs* owner_ = nullptr;
  int32_t index_ = 0;
  std::unique_ptr<TRVSFilters> filters_;
  std::unique_ptr<TOMDObjAddr> stepObject_;
  std::unique_ptr<TOMAttrAddr> stepAttribute_;
};

class TSettingExecRecs {
 public:
  TSettingExecRecs();
  ~TSettingExecRecs();
  TSettingExecRecs(const TSettingExecRecs&) = delete;
  TSettingExecRecs& operator=(const TSettingExecRecs&) = delete;

  // Clears the list and appends one step per option with a copy of it, in option order.
  void Build(const TSettingOptions& options);
  // Takes the step over; it learns its list and index.
  void Add(std::unique_ptr<TSettingExecRec> step);
  int32_t GetCount() const { return static_cast<int32_t>(items_.size()); }
  // None for an empty list.
  TSettingExecRec* GetFirst() const { return items_.empty() ? nullptr : items_.front().get(); }
  // None outside 0..count − 1.
  TSettingExecRec* GetItem(int32_t index) const;
  TSettingExecRec* FindBySource(const TCustomDataSource* source) const;
  // The path of the attributes of options 2..n in order (IDA and element of each); an attribute
  // address that has a path of its own raises kSettingPathAddress. A step without an attribute raises
  // kSettingOptionsDamaged.
  std::unique_ptr<TAtomPath> MakeCallPath() const;

 private:
  std::vector<std::unique_ptr<TSettingExecRec>> items_;
};

// A candidate data source of a selection form opened on the client, with its form entity.
struct TCSDSRecord {
  TCustomDataSource* DataSource = nullptr;      // not owned
  TCustomScenarioEntity* FormEntity = nullptr;  // not owned
};

class TCSDSList {
 public:
  void Add(TCustomDataSource* source, TCustomScenarioEntity* formEntity);
  int32_t GetCount() const { return static_cast<int32_t>(items_.size()); }
  // None outside 0..count − 1.
  const TCSDSRecord* GetItem(int32_t index) const;
  // The first record whose data source's class address equals the type address.
  const TCSDSRecord* FindByClass(const TOMTypeAddr& type) const;
  const TCSDSRecord* Find(const TCustomDataSource* source) const;
  // −1 when absent.
  int32_t IndexOf(const TCustomDataSource* source) const;
  // Removes every record of the form entity.
  void RemoveEntity(const TCustomScenarioEntity* formEntity);
  void Clear() { items_.clear(); }

 private:
  std::vector<TCSDSRecord> items_;
};

// Which candidate data sources a step shows: records {index: int32 LE, active: 1 byte 0 or 1, 3 bytes
// 0}, back to back in one raw cell of type kDSVisibleArrayCellType.
inline constexpr uint8_t kDSVisibleArrayCellType = CELL_NONE;
inline constexpr uint32_t kDSVisibleRecordSize = 8;

struct TDSVisibleItem {
  int32_t Index = 0;
  bool Active = false;
  bool operator==(const TDSVisibleItem&) const = default;
};

class TDSVisibleArray {
 public:
  std::vector<TDSVisibleItem> Items;

  PCell MakeCell() const;
  // Replaces the items. No cell reads as none. A cell of another type, a payload whose size is not a
  // multiple of 8, an active byte other than 0 or 1 or padding that is not 0 raise kVisibleArrayDamaged;
  // an index outside 0..sourceCount − 1 raises kVisibleArrayIndexFmt (sourceCount < 0: not checked).
  // A refused cell changes nothing.
  void LoadFromCell(const TCell* cell, int32_t sourceCount);
};

}  // namespace kx
