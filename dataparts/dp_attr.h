#pragma once
// TDPAttr: the data part that shows and edits one attribute of the objects of its client data source.
// It reads the attribute from the data source's selection (the current row, or a given row), formats it
// as text, takes typed text back and sends it to the server half inside a modification. For a reference
// attribute it can instead run a selection (a client setting) in which the user picks the object.
//
// Actions, in list order: "Select", "Go", "Clear", "Calc", "CalcRef", "SelectDate".
//
// Saved form (after the base part's): the published properties AttrAddr, EditRefAddr (address value
// cells), OutFunc, AutoApply, EditMethod, DirectEdit; then "SelectOptions" and "SelectDirectOptions"
// (option records, when set), "OutFuncNearParam" and "OutFuncFarParam" (atom cells, when set). Reading
// also takes the older "CanSelectRef" (true: dpaeFindAndSelect). Stored forms are outside input: a key of
// the wrong cell type or a damaged address loads that property's default and logs; an options record
// that cannot be read keeps what was read before it and loading goes on.
//
// The running selection is always released when it ends, also when it fails (starting it, or the
// direct-edit check of its result), so a later Select can run again.
//
// Log channel "DP_AttrPart". UI thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/text.h"
#include "scenario/data_part.h"

namespace kx {

class TAtomValue;
class TAttrSelectionContext;
class TClDataSource;
class TClientSetting;
class TCustomValue;
class TDSFilter;
class TOMAttr;
class TOMAttrAddr;
class TOMDObjAddr;
class TSettingOptions;
class TType;
struct TSettingResult;

inline constexpr std::string_view kDPAttrChannel = "DP_AttrPart";
inline constexpr std::string_view kSelectionRunning = "Процесс выбора уже запущен"_cp;
inline constexpr std::string_view kDirectSettingNotBuilt = "Прямой сеттинг пока не реализован"_cp;
inline constexpr std::string_view kDirectClearNotBuilt = "Прямая очистка пока не реализована"_cp;
inline constexpr std::string_view kNoObjectForm = "Не удалось получить форму объекта"_cp;
// A typed number finer than the attribute keeps (its exactness: decimal places) is refused, not rounded
// away unseen: the value, the attribute's name, the finest step it keeps.
inline constexpr std::string_view kValueTooFine = "Значение %s не записано: \"%s\" хранит числа с точностью до %s"_cp;
// SetValueOf was given an object that is no object address (a value view of another kind, or none).
inline constexpr std::string_view kValueOfNotAnObject = "Объект для записи значения не является адресом объекта"_cp;
inline constexpr std::string_view kFilterOnlyText = "Фильтрация возможна только в текстовых полях"_cp;
inline constexpr std::string_view kSettingDroppedWarning =
    "Внимание! Настройка сеттинга сброшена из-за изменения атрибута."_cp;
inline constexpr std::string_view kSelectOptionsDroppedFmt =
    "Внимание! Ошибка в настройке выбора атрибута \"%s\". Настройка сброшена!"_cp;
inline constexpr std::string_view kAttrKindCaption = "Атрибут"_cp;
inline constexpr std::string_view kAttrKindDescription = "Ввод/вывод значения атрибута"_cp;
inline constexpr std::string_view kAttrReceiverFmt = "Атрибут \"%s\""_cp;
inline constexpr std::string_view kSetValueJobID = "A3B67F379A1A423A83C3931A33A69E1A";
inline constexpr std::string_view kSetValueJobCaption = "Установка значения"_cp;
inline constexpr std::string_view kSelectJobID = "ED7F7AB0FE5E4BE4921703EE22977670";
inline constexpr std::string_view kSelectJobCaption = "Выбор объекта"_cp;
inline constexpr std::string_view kClearJobID = "6F3433B73E0D4263869BECBD34D5827C";
inline constexpr std::string_view kClearJobCaption = "Очистка значения"_cp;
inline constexpr std::string_view kRecalcJobID = "7C0A905B52AF4A568B2FA2AEAE0E19C9";
inline constexpr std::string_view kRecalcJobCaption = "Пересчет"_cp;
// Saved keys of the part's own.
inline constexpr std::string_view kKeySelectOptions = "SelectOptions";
inline constexpr std::string_view kKeySelectDirectOptions = "SelectDirectOptions";
inline constexpr std::string_view kKeyOutFuncNearParam = "OutFuncNearParam";
inline constexpr std::string_view kKeyOutFuncFarParam = "OutFuncFarParam";
inline constexpr std::string_view kKeyCanSelectRef = "CanSelectRef";

enum TDPAEditMethod : int32_t { dpaeDirect = 0, dpaeSelect = 1, dpaeFindAndSelect = 2 };

// Makes the filter of a "*" search: "<field> >= \"<text>\"". The typed text becomes the literal operand
// itself, never formula text, so quotes and backslashes in it cannot end the literal.
void SetAttrSearchFilter(TDSFilter& filter, const TOMAttrAddr& field, std::string_view text);

// The model's attribute at the address; none for an address that is not valid or that the model does
// not know (logged).
TOMAttr* AttrPartAttr(const TOMAttrAddr* address);
// The type of an attribute's shown value: the outgoing function's result type for the attribute when a
// function is set (index not 0), else the attribute's value type; none when the attribute is unknown.
const TType* AttrPartValueType(const TOMAttrAddr* address, int32_t outFunc);
// A new empty value of that type (the function's result atom class, an object address for a class
// result and a range for an interval result; else the attribute's empty value); none for an unknown
// attribute; raises kInvalidValueType when no atom can be made.
std::unique_ptr<TAtomVal> CreateAttrPartValue(const TOMAttrAddr* address, int32_t outFunc);
// The class (IDT) of the object that the reference at the address holds in the data source's current
// object, read through the class-number attribute at the address's end (command 22); 0 when the answer
// is missing or no plausible class number.
int32_t GetReferencedClass(TClDataSource& dataSource, const TOMAttrAddr& address);
// The reference an attribute part showing the address edits (TDPAttr::ComputeEditRefAddr); none.
std::unique_ptr<TOMAttrAddr> ComputeAttrPartEditRef(const TOMAttrAddr* address);

class TDPAttr : public TDPCustomText {
  KX_CLASS(TDPAttr, TDPCustomText)

 public:
  static void DefineProperties(TPropertyBuilder<TDPAttr>& p);
  // The selection context and the six actions; Select is shown and gives the focus back after it.
  explicit TDPAttr(platform::TComponent* owner);
  // Removes the text filter from the data source and frees what the part owns.
  ~TDPAttr() override;

  // ---- data part operations ----
  bool IsSorted() const override;
  bool CanSort() const override;
  void Sort(bool on) override;
  bool CanEdit() const override;
  bool AcceptsText() const override { return editMethod_ != dpaeSelect; }
  // The shown value, empty; none without a valid address, and none (logged once) when no value of the
  // shown type can be made, so that one field's value never fails its whole form.
  std::unique_ptr<TAtomVal> CreateValue() override;
  void ReadValue() override;
  void WriteValue() override;
  void GetSourceCaption(std::string& text) const override;
  void DataSourceChanged(TClDataSource* old) override;
  void ValueChanged() override;
  void RowChanged() override { lastSelection_ = 0; }
  void EditModeChanged() override;
  void DataSourceReset() override;
  void AfterLoad() override;
  void KindCaption(std::string& text) const override { text = kAttrKindCaption; }
  void KindDescription(std::string& text) const override { text = kAttrKindDescription; }
  // TDPAttrPropPanel (dataparts/dp_attr_pages.h).
  const TClassInfo* PropPanelClass() const override;
  void SaveToMaker(TObjMaker& record) override;
  void LoadFromMaker(TObjMaker& record) override;
  void Activate() override;
  void GetTemplate(std::string& text) const override;
  // The object must be a view that is also its object address (TOMDObjAddr); any other raises
  // kValueOfNotAnObject before anything is sent.
  void SetValueOf(const TCustomVal* object, const TAtomVal* value) override;
  void UpdateActions() override;
  bool CanFilter() const override;
  bool Filter(std::string_view text) override;
  bool IsFiltered() const override { return filter_ != nullptr; }
  void ClearFilter() override;
  void GetReceiverText(std::string& text) const override;

  // ---- properties ----
  const TOMAttrAddr* GetAttrAddr() const;
  // Normalises and stores it; unless loading: RefreshAll, a new EditRefAddr, UpdateActions.
  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> address);
  const TOMAttrAddr* GetEditRefAddr() const { return editRefAddr_.get(); }
  // Unless loading: a change from one set address to another drops "SelectOptions" with a warning.
  void SetEditRefAddr(std::unique_ptr<TOMAttrAddr> address);
  int32_t GetOutFunc() const;
  void SetOutFunc(int32_t index);
  bool GetAutoApply() const { return autoApply_; }
  void SetAutoApply(bool value) { autoApply_ = value; }
  TDPAEditMethod GetEditMethod() const { return editMethod_; }
  void SetEditMethod(TDPAEditMethod method);
  bool GetDirectEdit() const { return directEdit_; }
  void SetDirectEdit(bool value);
  const TSettingOptions* SelectOptions() const { return selectOptions_.get(); }
  void SetSelectOptions(std::unique_ptr<TSettingOptions> options);
  const TSettingOptions* SelectDirectOptions() const { return selectDirectOptions_.get(); }
  void SetSelectDirectOptions(std::unique_ptr<TSettingOptions> options);
  const TAtomValue* OutFuncNearParam() const;
  void SetOutFuncNearParam(std::unique_ptr<TAtomValue> value);
  const TAtomValue* OutFuncFarParam() const;
  void SetOutFuncFarParam(std::unique_ptr<TAtomValue> value);

  // ---- actions ----
  TDPAction* SelectAction() const { return select_; }
  TDPAction* GoAction() const { return go_; }
  TDPAction* ClearAction() const { return clear_; }
  TDPAction* CalcAction() const { return calc_; }
  TDPAction* CalcRefAction() const { return calcRef_; }
  TDPAction* SelectDateAction() const { return selectDate_; }

  // ---- operations ----
  // A selection for the attribute, anchored at the control, with the search value (none: no search).
  void StartSelection(const TOMAttrAddr& attribute, TObject* invoker, const TAtomVal* searchValue);
  // The running selection's result (none: cancelled). Ends the Select action and releases the selection
  // on every path.
  void SelectionDone(const TSettingResult* result);
  TClientSetting* RunningSelection() const { return running_; }
  void ClearValue();
  void Recalculate(const TOMAttrAddr* address);
  void Go();
  void SelectDate();
  // The attribute a typed search compares among the candidates of a selection, in their class: the
  // shown attribute's steps after EditRefAddr when it is shown through that reference, the candidates'
  // presentation attribute when the reference itself is shown; none otherwise (the shown attribute goes).
  std::unique_ptr<TOMAttrAddr> CandidateSearchAttr() const;
  // Select in design mode: the selection scenario page in the modal dialog "TSettingDialog", loaded with
  // a copy of SelectOptions when they are valid, else the default options of EditRefAddr; OK replaces
  // SelectOptions by a copy of the page's. False (nothing shown) without a valid EditRefAddr, and when
  // cancelled.
  bool Configure();
  // EditRefAddr as derived from AttrAddr (see the header of the algorithm in the .cpp); none.
  std::unique_ptr<TOMAttrAddr> ComputeEditRefAddr() const;
  void CheckSelectOptions();
  bool IsRefEdit() const;
  void UpdateEditAttr();
  void UpdateDefaultAction();
  // 0 on a list attribute becomes the number of TOutFunc_ListLastElement.
  int32_t DefaultOutFunc(int32_t index) const;
  void UpdateValueType();
  void RefreshAll();
  TAttrSelectionContext& Context() const { return *context_; }
  const TAtomVal* UneditedValue() const { return unedited_.get(); }
  // Whether the last load met keys of the wrong shape (their defaults were taken).
  bool LoadProblems() const { return loadProblems_; }

 protected:
  // The client setting for a new selection; the client session's by default.
  virtual TClientSetting* CreateSetting();
  // Starts the setting (command 1 to its server half).
  virtual void StartSetting(TClientSetting& setting, const TOMAttrAddr* searchAttribute,
                            const TCustomValue* searchValue);
  // Frees the setting after the current message (the client application's deferred release).
  virtual void ReleaseSetting(TClientSetting* setting);

 private:
  TOMAttr* ShownAttr() const;
  const TType* ShownValueType() const;
  bool InRunMode() const;
  bool InDesignMode() const;
  void ApplyOrRefresh();
  // Raises kValueTooFine (the field reads its stored value again) for a number finer than the attribute's
  // exactness.
  void RefuseTooFineNumber(const TAtomVal* value);
  void SelectionArrived(platform::TComponent* sender, void* parameter);
  void RequiredFieldArrived(platform::TComponent* sender, void* parameter);
  void SettingResultArrived(platform::TComponent* sender, void* parameter);
  void ReleaseRunning();
  void RunSelect(TDPAction& action);
  void RemoveFilter(TClDataSource* dataSource);

  std::unique_ptr<TAttrSelectionContext> context_;
  TDPAction* calc_ = nullptr;
  TDPAction* go_ = nullptr;
  TDPAction* select_ = nullptr;
  TDPAction* clear_ = nullptr;
  TDPAction* calcRef_ = nullptr;
  TDPAction* selectDate_ = nullptr;
  int32_t lastSelection_ = 0;
  TClientSetting* running_ = nullptr;
  std::unique_ptr<TDSFilter> filter_;
  std::unique_ptr<TSettingOptions> selectOptions_;
  bool autoApply_ = false;
  std::unique_ptr<TSettingOptions> selectDirectOptions_;
  std::unique_ptr<TAtomVal> unedited_;
  TDPAEditMethod editMethod_ = dpaeDirect;
  std::unique_ptr<TOMAttrAddr> editRefAddr_;
  bool directEdit_ = false;
  bool loadProblems_ = false;
  // The shown value could not be made for the current address and function (logged once; the field
  // stays empty until either changes).
  bool valueUnmakeable_ = false;
};

}  // namespace kx
