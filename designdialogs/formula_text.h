#pragma once
// Help for typing data-source filter formulas (scenario/data_value_formula.h):
//
//   TFormulaTextPanel        a multi-line editor with "Вставить атрибут" and "Вставить переменную", each
//                            appending a reference to the end of the text: "%{path}" or "%{path|n}" for
//                            an attribute (through output function n), "${name}" for a variable of the
//                            data source. References are written by the formula's own writer, so they
//                            read back as they were chosen: "\", "{", "|" and "}" inside the braces are
//                            escaped, in variable names too.
//   TSelectAttrAndFuncDialog "Выбор атрибута": an attribute in the model tree of a class and, for it, one
//                            of the output functions applicable to its value physics and type.
//
// The panel never parses its text; the host reads and writes it. The data source is the host's.
// User-interface thread only; the outward object model must be open.
#include <memory>
#include <string>
#include <string_view>

#include "controls/dialogs.h"
#include "controls/prop_panel.h"
#include "designdialogs/om_tree_managers.h"

namespace kx {

class TCustomDataSource;
class TKxMemo;
class TOMVarAddr;

inline constexpr std::string_view kSelectAttrCaption = "Выбор атрибута"_cp;
inline constexpr std::string_view kNoFunctionItem = "[Нет функции]"_cp;
inline constexpr std::string_view kNoClassInSource = "В источнике данных не указан класс"_cp;
// The attribute tree's flags of "Выбор атрибута".
inline constexpr uint32_t kSelectAttrFlags = 0x5A3B8;

// "%{path}" or "%{path|n}" for the attribute address (function 0: none); "${name}" for a variable.
std::string AttrReferenceText(const TOMAttrAddr& attr, int32_t function);
std::string VarReferenceText(const TOMVarAddr& var);

class TSelectAttrAndFuncDialog : public TKxCustomDialog {
  KX_CLASS(TSelectAttrAndFuncDialog, TKxCustomDialog)

 public:
  explicit TSelectAttrAndFuncDialog(platform::TComponent* owner);
  ~TSelectAttrAndFuncDialog() override;

  TOMTreeManager& Manager() const { return *manager_; }
  TKxTree* AttrTree() const { return attrs_; }
  TKxTree* FuncList() const { return funcs_; }
  // The choice shown first (none: the first item); set before the dialog is shown.
  void SetCurrent(const TOMAttrAddr* attr, int32_t function);
  // Widens the attribute tree by the filter flags on top of kSelectAttrFlags (a caller that wants back
  // relations and what lies behind them adds their bits); set before the dialog is shown.
  void AddFilterFlags(uint32_t flags) { manager_->Flags = kSelectAttrFlags | flags; }
  // Fills the attribute tree and selects the current choice.
  void FirstShow() override;
  // A copy of the selected node's address as an attribute address; none.
  std::unique_ptr<TOMAttrAddr> GetSelectedAttr() const;
  // The number of the selected output function; 0 for "[Нет функции]" or no selection.
  int32_t GetSelectedFunc() const;
  // "[Нет функции]" and the applicable output functions of the selected attribute, the first selected;
  // empty when no attribute is selected.
  void FillFunctions();

 private:
  TOMTreeManager* manager_;
  TKxTree* attrs_;
  TKxTree* funcs_;
  std::unique_ptr<TOMAttrAddr> currentAttr_;
  int32_t currentFunc_ = 0;
};

// A property panel (so that property pages can host it), though it has no apply step of its own.
class TFormulaTextPanel : public TKxPropPanelCustom {
  KX_CLASS(TFormulaTextPanel, TKxPropPanelCustom)

 public:
  explicit TFormulaTextPanel(platform::TComponent* owner);
  ~TFormulaTextPanel() override;

  std::string GetText() const;
  void SetText(std::string_view text);
  // Appends the reference to the end of the text, without a separator.
  void AppendReference(std::string_view reference);
  TKxMemo* Editor() const { return editor_; }
  TKxAction* InsertAttrAction() const { return insertAttr_; }
  TKxAction* InsertVarAction() const { return insertVar_; }

  // The data source whose class and variables are offered (not owned).
  TCustomDataSource* Source = nullptr;

 private:
  void InsertAttribute();
  void InsertVariable();
  TKxMemo* editor_ = nullptr;
  TKxAction* insertAttr_ = nullptr;
  TKxAction* insertVar_ = nullptr;
};

}  // namespace kx
