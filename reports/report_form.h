#pragma once
// The preview form of a page report, TKxReportForm: a form on the desktop with a toolbar (the page
// actions, a zoom box and a status label) above a tab control whose pages are the report's page
// controls. The tab control is the form's client container, so a page control put into the form
// becomes a tab page; RenumberTabs gives every page its tab ("%d", image "list").
//
// The zoom box and the current tab follow each other: a new current tab shows the item whose value is
// rnd(zoom x 100) of its page control (halves to even); a picked item sets the current page control's
// zoom to value / 100 (1.0 for a negative value).
//
// The form never closes itself: its close query always refuses and hands the decision to OnCloseAsked
// (the report form entity releases itself later).
//
// TReportPagePropPanel edits one report page: orientation, paper size, margins and the report date
// flag, through a sample page that gets a copy of the real page's orientation, size and print
// rectangle, and is copied back on OK or Apply. Sizes are in 0.1 mm; the edits show centimetres.
//
// UI thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "controls/kx_form.h"
#include "controls/prop_panel.h"
#include "foundation/text.h"

namespace kx {

class TKxAction;
class TKxCheckBox;
class TKxComboBox;
class TKxImagePanel;
class TKxPopupMenu;
class TKxRadioButton;
class TKxReportPage;
class TKxReportPageCustom;
class TKxSpinEdit;
class TKxTabControl;
class TKxToolBar;
class TReportPage;

inline constexpr std::string_view kDeletePageCaption = "Удалить страницу"_cp;
inline constexpr std::string_view kNewPageCaption = "Новая страница"_cp;
inline constexpr std::string_view kInsertPageCaption = "Вставить страницу"_cp;
inline constexpr std::string_view kPagePropertiesCaption = "Свойства страницы"_cp;
inline constexpr std::string_view kDeletePageQuestionCaption = "Удаление страницы"_cp;
inline constexpr std::string_view kDeletePageQuestion = "Продолжить ?"_cp;
inline constexpr std::string_view kZoomHint = "Масштаб"_cp;
inline constexpr std::string_view kPageTabImage = "list";

// The zoom box's items: caption and value (percent).
struct TReportZoomItem {
  std::string_view Caption;
  int32_t Value;
};
inline constexpr TReportZoomItem kReportZoomItems[] = {
    {"2000 %", 2000}, {"1000 %", 1000}, {"500 %", 500}, {"200 %", 200}, {"150 %", 150},
    {"100%", 100},    {"75 %", 75},     {"50 %", 50},   {"25 %", 25},   {"10 %", 10}};
inline constexpr int32_t kReportZoomDefault = 100;

// Every form around a control that is about to go forgets it as its active control: a panel going tells
// only its nearest form, and the desktop's own form may hold a control deep inside a report form.
void ForgetActiveControlsWithin(platform::TWinControl* control);
// Frees a window control of the report: hidden first (a form hiding a control picks another active
// control, possibly one inside it), then forgotten by every form around it, then freed.
void ReleaseWindowControl(platform::TWinControl* control);

// rnd(zoom x 100), halves to even: the zoom box value of a zoom.
int32_t ZoomBoxValue(double zoom);

class TKxReportForm : public TKxForm {
  KX_CLASS(TKxReportForm, TKxForm)

 public:
  explicit TKxReportForm(platform::TComponent* owner);
  ~TKxReportForm() override;

  // The tab control: the report's page controls become its pages.
  TWinControl* GetClientContainer() override;
  // Always refuses; OnCloseAsked decides what happens to the form.
  void CloseQuery(bool& canClose) override;

  // Sets the status label's text and lays it out again.
  void SetStatusText(std::string_view text);
  const std::string& StatusText() const;

  // Tabs 1, 2, 3 ... for the pages in order, each with the tab popup menu and the image "list"; tabs
  // without a page go, pages without a tab get one.
  void RenumberTabs();
  // The page control of the current tab; none.
  TKxReportPageCustom* CurrentPage() const;
  // Makes the zoom box show the current page's zoom (its change handler detached meanwhile).
  void ShowCurrentZoom();
  // Picks the zoom item of the value as the user would.
  void PickZoom(int32_t value);

  TKxComboBox* ZoomBox() const { return zoomBox_; }
  TKxTabControl* Tabs() const { return tabs_; }
  TKxToolBar* ToolBar() const { return toolBar_; }
  TKxImagePanel* StatusLabel() const { return status_; }
  TKxAction* DeleteAction() const { return deleteAction_; }
  TKxAction* NewAction() const { return newAction_; }
  TKxAction* InsertAction() const { return insertAction_; }
  TKxAction* PropertiesAction() const { return propertiesAction_; }
  TKxPopupMenu* TabPopupMenu = nullptr;  // not owned
  std::function<void(bool& canClose)> OnCloseAsked;

 private:
  void ZoomPicked();
  void TabChanged();
  void TabMouseDown(TObject* sender, platform::TMouseButton button, TShiftState shift, int x, int y);

  TKxComboBox* zoomBox_ = nullptr;
  TKxTabControl* tabs_ = nullptr;
  TKxImagePanel* status_ = nullptr;
  TKxAction* deleteAction_ = nullptr;
  TKxAction* newAction_ = nullptr;
  TKxAction* insertAction_ = nullptr;
  TKxAction* propertiesAction_ = nullptr;
  TKxToolBar* toolBar_ = nullptr;
};

inline constexpr std::string_view kOrientationCaption = "Ориентация"_cp;
inline constexpr std::string_view kPortraitCaption = "Вертикальная (портрет)"_cp;
inline constexpr std::string_view kLandscapeCaption = "Горизонтальная (альбом)"_cp;
inline constexpr std::string_view kPaperSizeCaption = "Размер"_cp;
inline constexpr std::string_view kPaperWidthCaption = "Ширина"_cp;
inline constexpr std::string_view kPaperHeightCaption = "Высота"_cp;
inline constexpr std::string_view kMarginsCaption = "Отступы (см)"_cp;
inline constexpr std::string_view kMarginTopCaption = "Верхний"_cp;
inline constexpr std::string_view kMarginLeftCaption = "Левый"_cp;
inline constexpr std::string_view kMarginRightCaption = "Правый"_cp;
inline constexpr std::string_view kMarginBottomCaption = "Нижний"_cp;
inline constexpr std::string_view kPrintDateCaption = "Печатать дату отчёта на полях"_cp;
inline constexpr std::string_view kSamplePageCaption = "Пример страницы"_cp;

// The paper list: caption and value = portrait height x 10000 + portrait width (0.1 mm); "Другой" 0.
struct TPaperItem {
  std::string_view Caption;
  int32_t Value;
};
inline constexpr TPaperItem kPaperItems[] = {
    {"Другой"_cp, 0},
    {"A3 (29,8 x 42 см)"_cp, 42002980},
    {"A4 (21 x 29,8 см)"_cp, 29802100},
    {"A5 (14,9 x 21 см)"_cp, 21001490},
    {"Конверт E65,DL (11 x 22 см)"_cp, 22001100},
    {"Конверт C5 (16,2 x 22,9 см)"_cp, 22901620}};

class TReportPagePropPanel : public TKxPropPanelCustom {
  KX_CLASS(TReportPagePropPanel, TKxPropPanelCustom)

 public:
  explicit TReportPagePropPanel(platform::TComponent* owner);
  ~TReportPagePropPanel() override;

  // The page entity edited (its page control is read when the values load).
  void SetPage(TReportPage* page) { page_ = page; }
  TReportPage* Page() const { return page_; }
  // The real page into the sample page and the controls.
  void LoadValues() override;
  // The sample page into the real page, PrintDate from the check box.
  void ApplyChanges() override;
  // The edits into the sample page.
  void ApplyEditsToSample();

  TKxRadioButton* PortraitButton() const { return portrait_; }
  TKxRadioButton* LandscapeButton() const { return landscape_; }
  TKxComboBox* PaperBox() const { return paper_; }
  TKxSpinEdit* WidthEdit() const { return width_; }
  TKxSpinEdit* HeightEdit() const { return height_; }
  TKxSpinEdit* TopEdit() const { return top_; }
  TKxSpinEdit* LeftEdit() const { return left_; }
  TKxSpinEdit* RightEdit() const { return right_; }
  TKxSpinEdit* BottomEdit() const { return bottom_; }
  TKxCheckBox* PrintDateCheck() const { return printDate_; }
  TKxReportPage* SamplePage() const { return sample_; }

 private:
  void PaperPicked();
  void OrientationPicked();
  void ConnectHandlers(bool on);

  TReportPage* page_ = nullptr;
  TKxRadioButton* portrait_ = nullptr;
  TKxRadioButton* landscape_ = nullptr;
  TKxComboBox* paper_ = nullptr;
  TKxSpinEdit* width_ = nullptr;
  TKxSpinEdit* height_ = nullptr;
  TKxSpinEdit* top_ = nullptr;
  TKxSpinEdit* left_ = nullptr;
  TKxSpinEdit* right_ = nullptr;
  TKxSpinEdit* bottom_ = nullptr;
  TKxCheckBox* printDate_ = nullptr;
  TKxReportPage* sample_ = nullptr;
  bool loading_ = false;
};

}  // namespace kx
