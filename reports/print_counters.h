#pragma once
// The counting parts of page reports, shown through report fields (reports/report_fields.h). None of
// them writes values: they count and add up while the report generator steps the data sources.
//   TDPPrintAttrSumm   totals a numeric attribute over the rows of its list data source, for the whole
//                      report or per sheet (ClearOnPageChange);
//   TDPPrintPageNum    the sheet number over the whole generation;
//   TDPPrintLineNum    numbers the rows of a table, restarting at each new object of a controlling
//                      data source (ResetDSIndex: 0 automatic, -1 never, else a directory index).
// The page and line numbers fire their value-changed event first (the field takes the current value)
// and advance afterwards, so a row or a sheet shows its own number. The sum adds first and fires after,
// so a data line shows the total including its row and a footer after the last line the whole total; a
// row that does not fit on a sheet is taken back (the sheet's footer shows the rows printed on it) and
// counted in again when it opens the next sheet.
//
// Every generation starts the sum and the line numbers afresh: the sum's first report row of a
// generation drops what earlier selections and generations totalled, and the line number restarts when
// the global report signal announces a new generation (sheet counter 0).
//
// Saved keys of the sum, after the base's: "AttrAddr" (address cell), the published OutFunc and
// ClearOnPageChange, then "OutFuncNearParam" and "OutFuncFarParam" (value records, when set). A damaged
// address or parameter cell raises kDataPartRecordDamagedFmt naming the key.
//
// UI thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/text.h"
#include "scenario/data_part.h"

namespace kx {

class TAtomValue;
class TAttrSelectionContext;
class TCustomDataSource;
class TKxCheckBox;
class TKxComboBox;
class TKxData;
class TKxSpinEdit;
class TOMAttrAddr;
class TOutFuncRows;

inline constexpr std::string_view kPrintCountersChannel = "DP_PrintCounters";
inline constexpr std::string_view kSumSourceCaptionFmt = "Сумма %s"_cp;
inline constexpr std::string_view kSumPerSheetReceiverFmt = "Сумма по странице \"%s\""_cp;
inline constexpr std::string_view kSumReceiverFmt = "Сумма \"%s\""_cp;
inline constexpr std::string_view kSumKindCaption = "Сумма по списку в отчете"_cp;
inline constexpr std::string_view kSumKindDescription =
    "Суммирует значение атрибута в списке в отчете. Возможен режим постраничного суммирования."_cp;
inline constexpr std::string_view kPageNumCaption = "Номер страницы"_cp;
inline constexpr std::string_view kPageNumKindCaption = "Номер страницы отчёта"_cp;
inline constexpr std::string_view kPageNumKindDescription = "Выдает номер страницы отчёта"_cp;
inline constexpr std::string_view kLineNumCaption = "Номер строки"_cp;
inline constexpr std::string_view kLineNumKindDescription = "Выдает номер строки таблицы"_cp;
// A summed value that is no float (with the attribute's text and the value's class).
inline constexpr std::string_view kSumNotFloatFmt = "Сумма \"%s\": значение атрибута не число (%s)"_cp;
// A ResetDSIndex that names no data source of the directory (with the index); numbering goes on unreset.
inline constexpr std::string_view kLineNumNoResetSourceFmt = "Номер строки: нет источника данных с индексом %s"_cp;
// Pages.
inline constexpr std::string_view kSumPerSheetCaption = "Сумма по листу"_cp;
inline constexpr std::string_view kSumAttrCaption = "Атрибут"_cp;
inline constexpr std::string_view kSumNoClass = "В источнике данных не назначен класс"_cp;
inline constexpr std::string_view kLineNumResetCaption = "Управляющий источник, сбрасывающий значение"_cp;
inline constexpr std::string_view kLineNumNoReset = "Не использовать"_cp;
inline constexpr std::string_view kLineNumAutoReset = "Авто (ближайший управляющий)"_cp;
inline constexpr std::string_view kLineNumStartCaption = "Начинать нумерацию с"_cp;
inline constexpr int32_t kLineNumMaxStart = 1000000;

// ResetDSIndex values with a meaning of their own.
inline constexpr int32_t kResetAuto = 0, kResetNone = -1;

class TDPPrintAttrSumm : public TDPCustomText {
  KX_CLASS(TDPPrintAttrSumm, TDPCustomText)

 public:
  static void DefineProperties(TPropertyBuilder<TDPPrintAttrSumm>& p);
  explicit TDPPrintAttrSumm(platform::TComponent* owner);
  ~TDPPrintAttrSumm() override;

  // A new empty value of the function's result kind or of the attribute's type; none for an attribute
  // address that is not valid.
  std::unique_ptr<TAtomVal> CreateValue() override;
  void GetSourceCaption(std::string& text) const override;
  void GetReceiverText(std::string& text) const override;
  void KindCaption(std::string& text) const override { text = kSumKindCaption; }
  void KindDescription(std::string& text) const override { text = kSumKindDescription; }
  const TClassInfo* PropPanelClass() const override;
  void DataSourceChanged(TClDataSource* old) override;
  // The total advanced by the selection that arrived, then the event.
  void ValueChanged() override;
  void AfterLoad() override;
  void SaveToMaker(TObjMaker& record) override;
  void LoadFromMaker(TObjMaker& record) override;

  const TOMAttrAddr* GetAttrAddr() const;
  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> address);
  int32_t GetOutFunc() const;
  void SetOutFunc(int32_t index);
  bool GetClearOnPageChange() const { return clearOnPageChange_; }
  void SetClearOnPageChange(bool value) { clearOnPageChange_ = value; }
  const TAtomValue* OutFuncNearParam() const;
  void SetOutFuncNearParam(std::unique_ptr<TAtomValue> value);
  const TAtomValue* OutFuncFarParam() const;
  void SetOutFuncFarParam(std::unique_ptr<TAtomValue> value);
  TAttrSelectionContext& Context() const { return *context_; }
  // The total now as a number (0 without a value).
  long double Total() const;

 private:
  void UpdateValueType();
  void SelectionArrived(platform::TComponent* sender, void* parameter);
  void SheetStarted(platform::TComponent* sender, void* parameter);
  void RowRepeated(platform::TComponent* sender, void* parameter);
  // Adds the value of the row (the current one for -1) to the total; the amount added.
  long double AddRow(TClDataSource& data, TAtomVal& total, int32_t row);
  void AddToTotal(TAtomVal& total, long double amount);

  std::unique_ptr<TAttrSelectionContext> context_;
  bool clearOnPageChange_ = false;
  long double lastRow_ = 0;    // the last report row's amount
  bool rowTakenBack_ = false;  // that row did not fit and comes again on the next sheet
};

class TDPPrintPageNum : public TDPCustomText {
  KX_CLASS(TDPPrintPageNum, TDPCustomText)

 public:
  // Joins the global report signal.
  explicit TDPPrintPageNum(platform::TComponent* owner);

  // A float atom 1.
  std::unique_ptr<TAtomVal> CreateValue() override;
  void GetSourceCaption(std::string& text) const override { text = kPageNumCaption; }
  void GetReceiverText(std::string& text) const override { text = kPageNumCaption; }
  void KindCaption(std::string& text) const override { text = kPageNumKindCaption; }
  void KindDescription(std::string& text) const override { text = kPageNumKindDescription; }
  // The event, then the value becomes the sheet counter + 1.
  void ValueChanged() override;

 private:
  void ReportSignalArrived(platform::TComponent* sender, void* parameter);
};

class TDPPrintLineNum : public TDPCustomText {
  KX_CLASS(TDPPrintLineNum, TDPCustomText)

 public:
  static void DefineProperties(TPropertyBuilder<TDPPrintLineNum>& p);
  // Joins the global report signal (a generation restarts the numbering).
  explicit TDPPrintLineNum(platform::TComponent* owner);
  // Releases the reset source first.
  ~TDPPrintLineNum() override;

  // A float atom StartFrom.
  std::unique_ptr<TAtomVal> CreateValue() override;
  void GetSourceCaption(std::string& text) const override { text = kLineNumCaption; }
  void GetReceiverText(std::string& text) const override { text = kLineNumCaption; }
  void KindCaption(std::string& text) const override { text = kLineNumCaption; }
  void KindDescription(std::string& text) const override { text = kLineNumKindDescription; }
  const TClassInfo* PropPanelClass() const override;
  void DataSourceChanged(TClDataSource* old) override;
  // The event, then value + 1.
  void ValueChanged() override;
  // Binds the data source at ResetDSIndex (neither 0 nor -1) of the owning entity's directory.
  void AfterLoad() override;
  // Run mode: the automatic binding; design mode: an automatic binding is released.
  void ModeChanged() override;

  int32_t GetResetDSIndex() const { return resetDSIndex_; }
  void SetResetDSIndex(int32_t index) { resetDSIndex_ = index; }
  int32_t GetStartFrom() const { return startFrom_; }
  void SetStartFrom(int32_t value) { startFrom_ = value; }
  TClDataSource* ResetSource() const { return resetSource_; }
  // Nothing when unchanged; the reset handler leaves the old source and joins the new one, whose
  // directory index becomes ResetDSIndex (none: 0).
  void SetResetSource(TClDataSource* source);
  bool AutoBound() const { return autoBound_; }
  // The automatic binding: the data source's current master link (field 14) or its first link, whose
  // master becomes the reset source. Only in run mode, with no reset source, ResetDSIndex 0 and a data
  // source.
  void BindAutomatically();

 protected:
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

 private:
  void SelectionArrived(platform::TComponent* sender, void* parameter);
  void ResetArrived(platform::TComponent* sender, void* parameter);
  void ReportSignalArrived(platform::TComponent* sender, void* parameter);
  bool InRunMode() const;

  int32_t resetDSIndex_ = kResetAuto;
  int32_t startFrom_ = 1;
  TClDataSource* resetSource_ = nullptr;  // not owned; free-notified
  uint8_t autoBound_ = 0;
};

// ---- property pages

// The sum's page: per sheet, the attribute, its function and the function's two parameters.
class TDPPrintAttrSummPropPanel : public TDataPartPropPanel {
  KX_CLASS(TDPPrintAttrSummPropPanel, TDataPartPropPanel)

 public:
  explicit TDPPrintAttrSummPropPanel(platform::TComponent* owner);
  ~TDPPrintAttrSummPropPanel() override;
  void LoadValues() override;
  void ApplyChanges() override;

  // The attribute button: "В источнике данных не назначен класс" without a class, else the entity
  // selection over the data source's class and its masters' list attributes.
  void ChooseAttribute();
  const TOMAttrAddr* WorkingAttr() const { return working_.get(); }
  void SetWorkingAttr(std::unique_ptr<TOMAttrAddr> address);

  TKxCheckBox* PerSheetBox() const { return perSheet_; }
  TKxData* AttrEdit() const { return attr_; }
  // The function list and its parameter rows (dataparts/out_func_rows.h).
  TOutFuncRows& Functions() const { return *functions_; }

 private:
  TDPPrintAttrSumm* Part() const;

  std::unique_ptr<TOMAttrAddr> working_;
  TKxCheckBox* perSheet_ = nullptr;
  TKxData* attr_ = nullptr;
  std::unique_ptr<TOutFuncRows> functions_;
};

// The line number's page: the resetting source and the first number.
class TDPPrintLineNumPropPanel : public TDataPartPropPanel {
  KX_CLASS(TDPPrintLineNumPropPanel, TDataPartPropPanel)

 public:
  explicit TDPPrintLineNumPropPanel(platform::TComponent* owner);
  void LoadValues() override;
  void ApplyChanges() override;

  TKxComboBox* ResetCombo() const { return reset_; }
  TKxSpinEdit* StartEdit() const { return start_; }

 private:
  TDPPrintLineNum* Part() const;
  void FillSources();

  TKxComboBox* reset_ = nullptr;
  TKxSpinEdit* start_ = nullptr;
};

// The three parts into DataPartClasses (once).
void RegisterPrintCounterClasses();

}  // namespace kx
