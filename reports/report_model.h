#pragma once
// The page-report model: the scenario entities a page report is made of. The root is a report form
// (TReportForm, a form entity) whose control is the preview form (reports/report_form.h); below it are
// pages (TReportPage), and on a page stand bands (TReportPanel), decorations (TReportDecor) and tables
// (TReportTable). Each entity builds its drawable control: a page a report page control that becomes a
// tab of the preview form, the others report items placed in their parent entity's control.
//
// Ownership: a page control is owned by its entity (a component) and lives inside the preview form's
// tab control; a report item is owned by the item list of its parent control, and its entity frees it
// when the control goes (children first, then the control, then the print part). Every entity of the
// model frees its child entities before its own control, so no control outlives the entity that shows it.
//
// Stored form: the entity tree of scenario/sc_entity_tree.h. The entities' published keys are
// "PrintDate" (page, default true), "PanelType" (band, always stored) and "DecorType" (decoration, always
// stored); an out-of-range type raises "Недопустимое значение свойства " with the key. The controls store
// their own property records (field 3); a record a control refuses (a "PageSize" of another size, a band
// of negative or huge size) raises the same error and sets the load-errors mark of the report form.
//
// UI thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text.h"
#include "reports/report_label.h"
#include "reports/report_page.h"
#include "scenario/form_plugin.h"
#include "scenario/scenario_entity.h"
#include "scenario/sc_entity_tree.h"

namespace kx {

class TKxReportForm;
class TKxPopupMenu;
class TKxAction;
class TKxCheckBox;
class TRepStreamRect;
class TSignal;

// Band types (TReportPanelType) are the bands' rptNone .. rptFirstFooter (reports/report_label.h).
using TReportPanelType = uint8_t;
// Decoration types.
using TDecorType = uint8_t;
inline constexpr TDecorType dtLine = 0, dtFrame = 1, dtImage = 2, dtText = 3;

// Interface ids: the report generator asks every entity for its print part through the first; the
// paged print engine asks pages, bands, decorations and tables for their engine parts through the second.
inline constexpr std::string_view kPrintPartIID = "{9D32527D-07DA-4FBE-B429-456A0E8E25DE}";
inline constexpr std::string_view kPagedPrintPartIID = "{11C323C3-4413-43EB-B7B9-CDEA477C7246}";

inline constexpr std::string_view kNotYet = "Нельзя пока"_cp;
inline constexpr std::string_view kMoveComponentsCaption = "Перемещение компонентов"_cp;
inline constexpr std::string_view kTableCaption = "Таблица"_cp;
inline constexpr std::string_view kTablePanelCaption = "Свойства таблицы"_cp;
inline constexpr std::string_view kTableHeaderOn = "Заголовок включен"_cp;
inline constexpr std::string_view kTableFooterOn = "Подвал включен"_cp;
inline constexpr std::string_view kNewReportPageCaption = "Отчетную страницу"_cp;
inline constexpr std::string_view kNewTextPageCaption = "Текстовую страницу"_cp;
// A table holds bands only (its header, data line and footer).
inline constexpr std::string_view kTableChildNotBand = "Таблица отчета может содержать только полосы"_cp;

// Container answers of the model (TCustomScenarioEntity::IsContainer): a page's area, a data line's.
inline constexpr int32_t kPageContainer = 2, kDataLineContainer = 3;
// The entity kind of a report page.
inline constexpr int32_t kReportPageKind = 3;
// State bits a page sets so that it counts as the owning form of what is placed on it.
inline constexpr uint8_t kReportPageStateBits = kEntityClipboardForm | kEntityForm;

// Makes the listing node of an item placed at a rectangle. The base has no implementation.
class TPrintPartCustom : public TObject {
  KX_CLASS(TPrintPartCustom, TObject)

 public:
  virtual TRepStreamRect* CreateStreamRect(const TRect& rect) = 0;
};

// The interface {9D32527D-07DA-4FBE-B429-456A0E8E25DE}: the entity's print part, none when it has none.
class IReportPrintPart {
 public:
  virtual ~IReportPrintPart() = default;
  virtual TPrintPartCustom* GetPrintPart() = 0;
};

// The interface {11C323C3-4413-43EB-B7B9-CDEA477C7246}: the entity's part of the paged print engine,
// made on the first request and owned by the entity (reports/print_parts.h).
class IPagedPrintPart {
 public:
  virtual ~IPagedPrintPart() = default;
  virtual TObject* GetPagedPrintPart() = 0;
};

// The design caption of a band type (none for rptNone or an unknown type).
std::string_view BandDesignCaption(TReportPanelType type);

// The base of bands, decorations and tables: an optional print part and the control it shows.
// Puts the item under the entity's parent control (a page control or a report item) and binds it as the
// entity's control. `forget` runs when the item is freed with its parent control (the entity must then
// forget it rather than free it again); the entity's adapter lets go of it too.
void AttachReportItem(TCustomScenarioEntity& entity, TKxReportItem* item, std::function<void()> forget);

class TReportItem : public TScenarioEntity, public IReportPrintPart, public IPagedPrintPart {
  KX_CLASS(TReportItem, TScenarioEntity)

 public:
  explicit TReportItem(platform::TComponent* owner);
  // Child entities first, then the control, then the print parts.
  ~TReportItem() override;

  void DestroyControl() override;
  TPrintPartCustom* GetPrintPart() override { return printPart_.get(); }
  // A band's by its type (none for rptNone, asked again next time), a decoration's panel, a table's.
  TObject* GetPagedPrintPart() override;
  // The report item shown; none before the control is built.
  TKxReportItem* Item() const { return item_; }

 protected:
  void SetPrintPart(std::unique_ptr<TPrintPartCustom> part) { printPart_ = std::move(part); }
  // Puts the item under the parent entity's control (a page control or a report item), makes it the
  // entity's control, and frees it when that fails.
  void AttachItem(TKxReportItem* item);

 private:
  TKxReportItem* item_ = nullptr;  // owned by its parent's item list; freed by DestroyControl
  std::unique_ptr<TPrintPartCustom> printPart_;
  std::unique_ptr<TObject> pagedPart_;
};

class TReportPage : public TScenarioEntity, public IPagedPrintPart {
  KX_CLASS(TReportPage, TScenarioEntity)

 public:
  static void DefineProperties(TPropertyBuilder<TReportPage>& p);

  // State bits 8 and 16; PrintDate true.
  explicit TReportPage(platform::TComponent* owner);
  // Child entities first, then the page control.
  ~TReportPage() override;

  void CreateControl() override;
  void DestroyControl() override;
  int32_t EntityKind() const override { return kReportPageKind; }
  void ShowControl() override {}
  int32_t IsContainer() const override { return kPageContainer; }

  bool GetPrintDate() const { return printDate_; }
  void SetPrintDate(bool value) { printDate_ = value; }
  TKxReportPage* PageControl() const { return page_; }
  // The page's TRPPPage.
  TObject* GetPagedPrintPart() override;

 protected:
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

 private:
  void ItemSelected(TKxReportItem* item, bool selected);
  TKxReportPage* page_ = nullptr;  // owned as a component; free-notified
  bool printDate_ = true;
  std::unique_ptr<TObject> pagedPart_;
};

class TReportPanel : public TReportItem {
  KX_CLASS(TReportPanel, TReportItem)

 public:
  static void DefineProperties(TPropertyBuilder<TReportPanel>& p);
  explicit TReportPanel(platform::TComponent* owner) : TReportItem(owner) {}

  void CreateControl() override;
  // 3 for a data line; otherwise the first non-zero answer of its parents.
  int32_t IsContainer() const override;

  // The band's design caption ("Строка данных" and so on): what the design menu's header and the hint
  // name the band by; the class name for a band of no type.
  std::string GetDisplayName() const override;

  TReportPanelType GetPanelType() const { return panelType_; }
  // A type above rptFirstFooter raises "Недопустимое значение свойства PanelType".
  void SetPanelType(int64_t value);
  TKxReportPanel* Band() const { return static_cast<TKxReportPanel*>(Item()); }

 private:
  TReportPanelType panelType_ = rptNone;
};

class TReportDecor : public TReportItem {
  KX_CLASS(TReportDecor, TReportItem)

 public:
  static void DefineProperties(TPropertyBuilder<TReportDecor>& p);
  explicit TReportDecor(platform::TComponent* owner) : TReportItem(owner) {}

  // Outside loading: dtFrame a white opaque 200 x 200 square with frame 2, dtText "Метка"; dtLine and
  // dtImage raise "Нельзя пока".
  void CreateControl() override;
  int32_t IsContainer() const override;

  TDecorType GetDecorType() const { return decorType_; }
  // A type above dtText raises "Недопустимое значение свойства DecorType".
  void SetDecorType(int64_t value);
  TKxReportLabel* Label() const { return static_cast<TKxReportLabel*>(Item()); }

 private:
  TDecorType decorType_ = dtLine;
};

class TReportTable : public TReportItem {
  KX_CLASS(TReportTable, TReportItem)

 public:
  explicit TReportTable(platform::TComponent* owner) : TReportItem(owner) {}

  // A band of type 0, 500 x 300, design lines on all sides, dynamic.
  void CreateControl() override;
  void AfterLoad() override;
  void DataSourceChanged(TCustomDataSource* old) override;
  void GetPropPanelClasses(std::vector<const TClassInfo*>& list) const override;
  // A child that is no band raises kTableChildNotBand (a stored one is lost with the form's error mark).
  void ChildrenChanged(TCustomScenarioEntity* child, int32_t kind) override;

  // "Таблица", or with a bound data source: Таблица "<its caption>".
  void UpdateCaption();
  // The child band of the type; none.
  TReportPanel* FindBand(TReportPanelType type) const;
  // Makes a band child of the type with its control, or frees the one there (with what is placed on it).
  void SetBandPresent(TReportPanelType type, bool present);
  TKxReportPanel* Table() const { return static_cast<TKxReportPanel*>(Item()); }
};

// The table's own page: the header and footer bands on or off.
class TRepTablePropPanel : public TSEPropPanel {
  KX_CLASS(TRepTablePropPanel, TSEPropPanel)

 public:
  explicit TRepTablePropPanel(platform::TComponent* owner);
  void LoadValues() override;
  void ApplyChanges() override;

  TKxCheckBox* HeaderCheck() const { return header_; }
  TKxCheckBox* FooterCheck() const { return footer_; }

 private:
  TReportTable* Table() const;
  TKxCheckBox* header_ = nullptr;
  TKxCheckBox* footer_ = nullptr;
};

class TReportForm : public TCustomFormEntity {
  KX_CLASS(TReportForm, TCustomFormEntity)

 public:
  // Own data-source directory; the two page actions.
  explicit TReportForm(platform::TComponent* owner);
  // Child entities first, then the preview form and the menus.
  ~TReportForm() override;

  void CreateControl() override;
  void DestroyControl() override;
  void AfterLoad() override;
  // The base only outside run mode: in run mode the report form stays hidden.
  void ShowControl() override;

  // Lays the report pages out into a report listing from the current data, prints the text pages, and
  // starts the report viewer on the listing (reports/report_generate.h). Errors pass on after the
  // desktop is enabled again and everything the generation made is freed.
  void Generate();

  // The report's title: the caption in the preview form's header.
  std::string GetTitle() const;
  int32_t GetPageCount() const;
  // The current tab's position; -1 for none.
  int32_t GetCurrentPageIndex() const;
  // The child at the index when it is a report page; none.
  TReportPage* GetReportPage(int32_t index) const;
  // Tabs numbered 1, 2, 3 ... with the tab popup menu and the image "list".
  void RenumberTabs();

  // ---- page actions (connected to the preview form's actions)
  // A report page as the last child, its tab selected.
  TReportPage* NewReportPage();
  // A report page at the current tab's position, its tab selected.
  TReportPage* InsertReportPage();
  // A text page (made by the text reports' hook) as the last child, its tab selected; none without the
  // hook or a preview.
  TScenarioEntity* NewTextPage();
  // Frees the page at the current tab after the user agreed; true when a page went.
  bool DeleteCurrentPage();
  // The page properties of the current tab's report page in a host dialog (nothing on other tabs).
  void ShowPageProperties();
  // The closing of the preview form: never closes itself; releases the entity later in run mode or when
  // CanClose agrees.
  void PreviewCloseQuery(bool& canClose);

  TKxReportForm* Preview() const { return preview_; }
  TKxPopupMenu* TabPopupMenu() const { return tabMenu_; }
  TKxPopupMenu* NewPageMenu() const { return newPageMenu_; }
  TKxAction* ReportPageAction() const { return reportPageAction_; }
  TKxAction* TextPageAction() const { return textPageAction_; }
  uint8_t PrintDirectly = 0;

 protected:
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

 private:
  TReportPage* MakePage();
  bool InRunMode() const;
  void FreePreview();

  TKxReportForm* preview_ = nullptr;  // owned as a component; free-notified
  TKxPopupMenu* tabMenu_ = nullptr;
  TKxPopupMenu* newPageMenu_ = nullptr;
  TKxAction* reportPageAction_ = nullptr;
  TKxAction* textPageAction_ = nullptr;
};

// Makes a text page under the report form with its control built (the text reports install it); the
// new-page popup's text entry is enabled while one is installed.
using TNewTextPageHook = std::function<TScenarioEntity*(TReportForm& form)>;
TNewTextPageHook& NewTextPageHook();

// One exists while a report is generated (Current()); its signal fires at the start of every sheet, its
// row-repeated signal (with the data source as parameter) when a delivered row did not fit on the sheet
// and comes again on the next one.
class TReportPrintManager : public TObject {
  KX_CLASS(TReportPrintManager, TObject)

 public:
  // Becomes the current one.
  TReportPrintManager();
  // Stops being the current one.
  ~TReportPrintManager() override;
  // Fires the signal with a nil parameter.
  void Notify();
  TSignal& Signal() { return *signal_; }
  void NotifyRowRepeated(TCustomDataSource* dataSource);
  TSignal& RowRepeatedSignal() { return *rowRepeated_; }
  static TReportPrintManager* Current();

 private:
  std::unique_ptr<TSignal> signal_;
  std::unique_ptr<TSignal> rowRepeated_;
  TReportPrintManager* previous_ = nullptr;
};

// The form entity above an entity (its report form); none.
TReportForm* FindReportForm(const TCustomScenarioEntity* entity);

// The model's classes into EntityClassList (once).
void RegisterReportModelClasses();

}  // namespace kx
