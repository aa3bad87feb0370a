#pragma once
// The report button: a button on an ordinary data form, bound to one of its data sources, that runs a
// page report. Pressing it opens the report form `FormAddr` (a form of kind 2), links the report's data
// sources to the button's data source through `AttrAddr` (by class without one) and, in run mode,
// generates the report, with the viewer told to print without showing when `QuickPrint` is set.
//
// Execute, in order:
//   1. no valid `FormAddr`: kReportFormNotSet;
//   2. an open modification of the data source: the question kReportModifyQuestion; Yes applies it, No
//      ends the run with nothing done;
//   3. design mode with the report form already open: it comes to the front and the run ends;
//   4. the form is loaded with the button as owner and its control as the invoking control; a form that
//      the model does not know raises kReportFormMissingFmt, a root that is no report form
//      kReportFormNotReportFmt (both name the form; the wrong root is freed);
//   5. the report's data sources are linked to the button's data source;
//   6. run mode: the quick-print setting is pushed as `QuickPrint` around the generation and popped
//      after it, also when generation fails;
//   7. run mode: the report form is freed (also on failure); in design mode it stays open.
//
// In run mode the button is enabled only while its data source has a current object (it follows the
// data source's selections). The two addresses are owned; their setters take the new value over.
//
// TReportButtonPropPanel edits the form (kind-2 forms of the attribute's type, or of the data source's
// class), the attribute and the quick-print flag. UI thread only.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dataparts/action_buttons.h"
#include "foundation/text.h"
#include "objmodel/om_addresses.h"

namespace kx {

class TKxCheckBox;
class TKxComboBox;
class TKxData;
class TReportForm;

inline constexpr std::string_view kReportFormNotSet = "Отчётная форма не назначена"_cp;
inline constexpr std::string_view kReportModifyCaption = "Печать отчета"_cp;
inline constexpr std::string_view kReportModifyQuestion = "Необходимо применение изменений.\nПродолжить?"_cp;
// A form address the outward model does not know (its text follows).
inline constexpr std::string_view kReportFormMissingFmt = "Отчётная форма не найдена: %s"_cp;
// A form whose root entity is no report form (its name follows).
inline constexpr std::string_view kReportFormNotReportFmt = "Форма \"%s\" не является отчётной"_cp;
inline constexpr std::string_view kReportButtonImage = "printer";

inline constexpr std::string_view kReportButtonPanelCaption = "Свойства кнопки"_cp;
inline constexpr std::string_view kReportButtonPanelImage = "button:printer";
inline constexpr std::string_view kReportFormComboCaption = "Отчетная форма"_cp;
inline constexpr std::string_view kReportLinkCaption = "Ссылка"_cp;
inline constexpr std::string_view kReportQuickPrintCaption = "Разрешить быструю печать без показа "_cp;
inline constexpr std::string_view kReportLinkClearImage = "res>cancel";
inline constexpr std::string_view kReportLinkChooseImage = "view";
// The selection dialog's tree filter for the link attribute.
inline constexpr uint32_t kReportLinkFilter = 0x1820E0;

class TDReportButton : public TDActionButton {
  KX_CLASS(TDReportButton, TDActionButton)

 public:
  static void DefineProperties(TPropertyBuilder<TDReportButton>& p);
  using TDActionButton::TDActionButton;
  ~TDReportButton() override;

  // The base button, then the image "printer", behaviour bit 2 and the report form's name as caption.
  void CreateControl() override;
  void SelectionChanged() override;
  void UpdateHint() override;
  // The base answer; in run mode also a bound data source with a current object.
  bool CanExecute() override;
  // See the header comment.
  void Execute() override;
  void GetPropPanelClasses(std::vector<const TClassInfo*>& list) const override;

  TOMFormAddr* GetFormAddr() const { return formAddr_.get(); }
  // Takes the address over (none clears it); the caption follows when the control is built.
  void SetFormAddr(TOMFormAddr* address);
  TOMAttrAddr* GetAttrAddr() const { return attrAddr_.get(); }
  void SetAttrAddr(TOMAttrAddr* address);
  bool GetQuickPrint() const { return quickPrint_; }
  void SetQuickPrint(bool value) { quickPrint_ = value; }

  // The report form's name, or empty when the address names no form.
  std::string ReportFormName() const;

 private:
  void UpdateCaption();

  std::unique_ptr<TOMFormAddr> formAddr_;
  std::unique_ptr<TOMAttrAddr> attrAddr_;
  bool quickPrint_ = false;
};

// The forms of kind 2 (report forms) of the class, in the class's form order; none for an unknown class.
std::vector<std::unique_ptr<TOMFormAddr>> ReportFormsOfClass(const TOMTypeAddr& classAddr);

class TReportButtonPropPanel : public TSEPropPanel {
  KX_CLASS(TReportButtonPropPanel, TSEPropPanel)

 public:
  explicit TReportButtonPropPanel(platform::TComponent* owner);
  ~TReportButtonPropPanel() override;

  void LoadValues() override;
  void ApplyChanges() override;

  // A press of the link's button: clears a set attribute, else asks for one in the selection dialog.
  void LinkButtonClick();
  // Shows the attribute (none: no link) and lists the report forms of its type again.
  void ShowAttr(std::unique_ptr<TOMAttrAddr> attr);

  TKxComboBox* FormCombo() const { return forms_; }
  TKxData* LinkEdit() const { return link_; }
  TKxCheckBox* QuickPrintCheck() const { return quickPrint_; }
  const TOMAttrAddr* ShownAttr() const { return shownAttr_.get(); }
  // The forms the combo lists, by item data (index + 1).
  const std::vector<std::unique_ptr<TOMFormAddr>>& ListedForms() const { return listed_; }

 private:
  TDReportButton* Button() const;
  void FillForms(const TOMFormAddr* select);

  TKxComboBox* forms_ = nullptr;
  TKxData* link_ = nullptr;
  TKxCheckBox* quickPrint_ = nullptr;
  std::unique_ptr<TOMAttrAddr> shownAttr_;
  std::vector<std::unique_ptr<TOMFormAddr>> listed_;
};

// The report button into the entity registry.
void RegisterReportButton();

}  // namespace kx
