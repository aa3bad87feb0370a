#pragma once
// The two wizards of report placing.
//
// TPlaceReportMaster ("Создание отчетной кнопки") asks what a new report button runs: the data source of
// the form it links to (page 1, shown only with two or more candidates; with one the wizard starts on
// page 2 with it), the class of the report form (page 2: the data source's class, or one of its
// attributes that is the base of a relation) and the report form itself (page 3: the kind-2 forms of
// that class, or a new one made through the form creation dialog with the type fixed to "Отчетная", which
// the page's button and the form tree's popup menu offer).
// Next runs only while an item is selected; OK only on page 3 with a form selected.
//
// TReportPlaceTableDialog ("Размещение таблицы") asks for the list data source of a new report table
// (page 1) and whether it gets a header and a footer (page 2); OK binds the table and makes the bands.
//
// Both are shown through the report wizard runner, which tests replace. UI thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "controls/master_dialog.h"
#include "foundation/text.h"

namespace kx {

class TCustomDataSource;
class TDSList;
class TKxButton;
class TKxCheckBox;
class TKxCustomTree;
class TKxPopupMenu;
class TKxCustomTreeItem;
class TOMAttr;
class TOMAttrAddr;
class TOMFormAddr;
class TOMTypeAddr;
class TReportTable;

inline constexpr std::string_view kPlaceReportMasterCaption = "Создание отчетной кнопки"_cp;
inline constexpr std::string_view kPlaceReportMasterImage = "button:printer";
inline constexpr std::string_view kReportSourcePageCaption =
    "Укажите источник данных на текущей форме, с которым свяжется отчетная форма"_cp;
inline constexpr std::string_view kReportClassPageCaption = "Укажите класс отчетной формы"_cp;
inline constexpr std::string_view kReportFormPageCaption = "Укажите или создайте новую отчетную форму"_cp;
inline constexpr std::string_view kCreateReportCaption = "Создать отчет"_cp;
inline constexpr std::string_view kCreateReportImage = "list:new";

inline constexpr std::string_view kPlaceTableDialogCaption = "Размещение таблицы"_cp;
inline constexpr std::string_view kTableSourcePageCaption = "Укажите источник данных для таблицы"_cp;
inline constexpr std::string_view kTableSetupPageCaption = "Настройте создаваемую таблицу"_cp;
inline constexpr std::string_view kCreateHeaderCaption = "Создать заголовок"_cp;
inline constexpr std::string_view kCreateFooterCaption = "Создать подвал"_cp;

// Shows a wizard and answers its modal result; by default ShowModal. Answers the previous runner (none
// installs the default again). Tests drive the wizard instead.
using TReportWizardRunner = std::function<int32_t(TKxMasterDialog& wizard)>;
TReportWizardRunner SetReportWizardRunner(TReportWizardRunner runner);
int32_t RunReportWizard(TKxMasterDialog& wizard);

class TPlaceReportMaster : public TKxMasterDialog {
  KX_CLASS(TPlaceReportMaster, TKxMasterDialog)

 public:
  explicit TPlaceReportMaster(platform::TComponent* owner);
  ~TPlaceReportMaster() override;

  // The candidate data sources (not owned; they outlive the wizard's use).
  void SetCandidates(TDSList* candidates) { candidates_ = candidates; }

  TKxMasterPage* GetNextPage() override;
  void PageChanging(TKxMasterPage* newPage) override;
  void PageChanged() override;
  // The selected form's address becomes the result.
  void Apply() override;
  // Next while the page's tree has a selection (pages 1 and 2); OK on page 3 with a form selected.
  void UpdateState();
  // "Создать отчет": a new report form of page 3's class through the form creation dialog, added to the
  // form tree and selected. Nothing without the design dialogs or when the dialog is cancelled.
  void CreateReport();

  TKxMasterPage* SourcePage() const { return sourcePage_; }
  TKxMasterPage* ClassPage() const { return classPage_; }
  TKxMasterPage* FormPage() const { return formPage_; }
  TKxCustomTree* SourceTree() const { return sourceTree_; }
  TKxCustomTree* ClassTree() const { return classTree_; }
  TKxCustomTree* FormTree() const { return formTree_; }
  TKxAction* CreateReportAction() const { return createReport_; }
  // The button under the forms' tree; the form creation dialog opens at it.
  TKxButton* CreateReportButton() const { return createReportButton_; }
  // The form tree's popup menu (a right click on the tree): "Создать отчет".
  TKxPopupMenu* FormTreePopup() const { return formPopup_; }

  TCustomDataSource* ChosenSource() const { return chosenSource_; }
  const TOMAttrAddr* ChosenAttr() const { return chosenAttr_.get(); }
  const TOMFormAddr* Result() const { return result_.get(); }
  // The class of page 3: the chosen attribute's type, else the data source's class; none.
  std::unique_ptr<TOMTypeAddr> FormClass() const;

 private:
  void FillSources();
  void FillClasses();
  void FillForms();
  TKxCustomTreeItem* AddForm(const TOMFormAddr& address);

  TDSList* candidates_ = nullptr;
  TCustomDataSource* chosenSource_ = nullptr;
  std::unique_ptr<TOMAttrAddr> chosenAttr_;
  std::unique_ptr<TOMFormAddr> result_;
  std::vector<std::unique_ptr<TOMFormAddr>> forms_;  // the form tree's items' addresses
  TKxMasterPage* sourcePage_ = nullptr;
  TKxMasterPage* classPage_ = nullptr;
  TKxMasterPage* formPage_ = nullptr;
  TKxCustomTree* sourceTree_ = nullptr;
  TKxCustomTree* classTree_ = nullptr;
  TKxCustomTree* formTree_ = nullptr;
  TKxAction* createReport_ = nullptr;
  TKxButton* createReportButton_ = nullptr;
  TKxPopupMenu* formPopup_ = nullptr;  // owned as a component
};

class TReportPlaceTableDialog : public TKxMasterDialog {
  KX_CLASS(TReportPlaceTableDialog, TKxMasterDialog)

 public:
  explicit TReportPlaceTableDialog(platform::TComponent* owner);
  ~TReportPlaceTableDialog() override;

  // The table being placed (not owned); its directory's list data sources from index 1 are offered.
  void SetTable(TReportTable* table) { table_ = table; }

  TKxMasterPage* GetNextPage() override;
  void PageChanging(TKxMasterPage* newPage) override;
  void PageChanged() override;
  // Binds the table to the selected data source and makes the header and footer asked for.
  void Apply() override;
  void UpdateState();

  TKxMasterPage* SourcePage() const { return sourcePage_; }
  TKxMasterPage* SetupPage() const { return setupPage_; }
  TKxCustomTree* SourceTree() const { return sourceTree_; }
  TKxCheckBox* HeaderCheck() const { return header_; }
  TKxCheckBox* FooterCheck() const { return footer_; }
  TCustomDataSource* SelectedSource() const;

 private:
  void FillSources();

  TReportTable* table_ = nullptr;
  TKxMasterPage* sourcePage_ = nullptr;
  TKxMasterPage* setupPage_ = nullptr;
  TKxCustomTree* sourceTree_ = nullptr;
  TKxCheckBox* header_ = nullptr;
  TKxCheckBox* footer_ = nullptr;
};

}  // namespace kx
