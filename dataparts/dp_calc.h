#pragma once
// The calculator data part (TDPCalc, "Вычислитель"): a read-only value computed on the client by a
// client-value formula from the form's data source: attributes of the current row (or of the part's
// row, for grid cells), the data source's variables and literals.
//
// TClientValueFormula is a data value formula (scenario/data_value_formula.h) whose operands read the
// client data source: every attribute operand owns a selection context registered with the data source
// (kind = the formula's context flag, condition code = the operand's outgoing function number), so the
// server puts the attribute into each selection row; evaluating reads the operand at the data source's
// current row when the formula follows it, else at the formula's row index. A variable operand reads
// the data source's value of the variable. The formula keeps no cache: each evaluation reads afresh.
//
// Saved form of TDPCalc: the data part's keys, then "Formula": the formula's record (an empty record for
// the empty formula), always written. A stored formula whose attributes vanished still loads (it does
// not compute, and a text field shows "###").
//
// Errors: "Ошибка в синтаксисе", "Не найден атрибут \"%s\"", "Не найдена переменная \"%s\"" where a
// text is set, "Ошибка вычисления" where a value is read. UI thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/text.h"
#include "scenario/data_part.h"
#include "scenario/data_value_formula.h"
#include "scenario/design_dialogs.h"

namespace kx {

class TAttrSelectionContext;
class TAtomVal;
class TClDataSource;
class TKxGroupBox;

inline constexpr std::string_view kKeyFormula = "Formula";
inline constexpr std::string_view kCalcKindCaption = "Вычислитель"_cp;
inline constexpr std::string_view kCalcKindDescription =
    "Производит простые вычислительные операции над данными для отображения"_cp;
inline constexpr std::string_view kCalcFormulaCaption = "Формула"_cp;

// An operand of a client-value formula: an attribute operand owns its selection context and the value
// view it reads into.
class TClientValueItem : public TDataFormulaItem {
  KX_CLASS(TClientValueItem, TDataFormulaItem)
 public:
  TClientValueItem();
  ~TClientValueItem() override;

  std::unique_ptr<TAttrSelectionContext> Context;  // attribute operands only
  std::unique_ptr<TAtomVal> View;                  // made on first read
};

class TClientValueFormula : public TDataValueFormula {
  KX_CLASS(TClientValueFormula, TDataValueFormula)
 public:
  TClientValueFormula();
  ~TClientValueFormula() override;

  const TClassInfo& GetItemClass() const override { return TClientValueItem::StaticClass(); }
  // The base reading of the operand; an attribute operand then gets its selection context.
  void PrepareItem(TCustomFormulaItem& item) override;
  // Reference operands read the data source (see the header); the rest is the framework's.
  void EvaluateItem(TCustomFormulaItem& item) override;
  // A variable of the data source's own list, found by name.
  std::unique_ptr<TOMVarAddr> FindVariable(std::string_view name) const override;

  // Nothing when unchanged; else the class becomes a copy of the data source's class (none without one)
  // and every attribute operand's context is registered with the new data source.
  void SetDataSource(TClDataSource* dataSource);
  TClDataSource* GetDataSource() const { return dataSource_; }
  // The kind of every attribute operand's context, now and for operands parsed later.
  void SetContextFlag(bool flag);
  bool ContextFlag() const { return contextFlag_ != 0; }
  // Reads a stored record (the base's rules) and rebuilds it into operands that read the data source;
  // a formula whose references no longer resolve keeps the stored tree and does not compute. Without a
  // data source the rebuilding waits for SetDataSource (nothing can resolve yet).
  void LoadClientRecord(const TCell* record);
  // Every attribute operand's selection context, in tree order (for the tests and the data source).
  std::vector<TAttrSelectionContext*> AttrContexts() const;

  uint8_t FollowCurrentRow = 1;
  int32_t RowIndex = 0;

 private:
  // Parses Text again into operands that read the data source; on failure the stored tree stays and
  // storedTree_ is set.
  void ReparseStoredText();

  uint8_t contextFlag_ = 0;
  TClDataSource* dataSource_ = nullptr;  // not owned
  bool storedTree_ = false;  // the stored tree was kept: the text did not resolve, or waits for a data source
};

class TDPCalc : public TCustomDataPart {
  KX_CLASS(TDPCalc, TCustomDataPart)
 public:
  explicit TDPCalc(platform::TComponent* owner);
  ~TDPCalc() override;

  bool CanEdit() const override { return false; }
  // An empty atomic value view.
  std::unique_ptr<TAtomVal> CreateValue() override;
  // The value's text after a fresh read.
  void GetText(std::string& text) override;
  // The formula's text.
  void GetSourceCaption(std::string& text) const override;
  // Evaluates the formula for the part's row and keeps a copy of the result.
  void ReadValue() override;
  void DataSourceChanged(TClDataSource* old) override;
  void ContextFlagChanged() override;
  void Activate() override;
  void KindCaption(std::string& text) const override;
  void KindDescription(std::string& text) const override;
  const TClassInfo* PropPanelClass() const override;
  void SaveToMaker(TObjMaker& record) override;
  void LoadFromMaker(TObjMaker& record) override;

  std::string GetFormulaText() const;
  // Parses the text (errors pass on, the old formula stays); the value type follows the result; Changed
  // unless the part is loading.
  void SetFormulaText(std::string_view text);
  TClientValueFormula& Formula() { return *formula_; }

 private:
  void SelectionArrived(platform::TComponent* sender, void* parameter);
  void UpdateValueType();
  std::unique_ptr<TClientValueFormula> formula_;
};

// The basic type of the current declaration that holds values of the atom class; none.
const TType* TypeOfAtomClass(const TAtomClass* atomClass);

// The calculator's page: the formula text panel of the design dialogs, the "Редакция" box hidden.
class TDPCalcPropPanel : public TDataPartPropPanel {
  KX_CLASS(TDPCalcPropPanel, TDataPartPropPanel)
 public:
  explicit TDPCalcPropPanel(platform::TComponent* owner);
  ~TDPCalcPropPanel() override;
  void LoadValues() override;
  // Sets the formula text from the panel (its errors pass on).
  void ApplyChanges() override;
  // None while the design dialogs are not installed.
  IFormulaTextPanel* FormulaPanel() const { return formula_.get(); }

 private:
  TKxGroupBox* group_ = nullptr;
  std::unique_ptr<IFormulaTextPanel> formula_;
};

}  // namespace kx
