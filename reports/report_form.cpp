/*
 * Builds the window that shows a report's pages under numbered tabs, and the panel that edits a
 * page's size, orientation and margins. In the window the selected tab decides which page the zoom
 * box reads and writes, and pages send their status text to the tool bar. RenumberTabs has to
 * follow a change in the set of pages, since it brings tabs and pages back in step. The panel
 * works on a sample page: LoadValues fills it from the real page, the edits change only the
 * sample, and ApplyChanges copies the result back.
 */
#include "reports/report_form.h"

#include <cmath>

#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/form_builder.h"
#include "controls/group_box.h"
#include "controls/image_panel.h"
#include "controls/kx_action.h"
#include "controls/kx_menu.h"
#include "controls/kx_tool_bar.h"
#include "controls/layout.h"
#include "controls/spin_edit.h"
#include "controls/tab_control.h"
#include "reports/report_model.h"
#include "reports/report_page.h"

namespace kx {

namespace {

constexpr int32_t kZoomBoxWidth = 50, kZoomBoxLayoutWidth = 100;
// The sample page's place in the properties panel (pixels).
constexpr int32_t kSamplePageWidth = 240, kSamplePageHeight = 320;
constexpr TTextStyle kStatusTextStyle = tsVertAlignCenter | tsHorizAlignRight | tsWordWrap;

// rnd(value x 100), halves to even, of a centimetre edit.
int32_t CentimetresToPageUnits(double cm) { return static_cast<int32_t>(std::nearbyint(cm * 100.0)); }

TKxAction* NewReportFormAction(TKxReportForm* form, std::string_view caption, std::string_view image) {
  auto* action = new TKxAction(form);
  action->SetCaption(caption);
  action->SetHint(caption);
  action->SetImageName(image);
  return action;
}

// A spin edit in centimetres: 0 .. 1000, step 0.5, two decimals.
void SetUpCentimetreEdit(TKxSpinEdit* edit) {
  edit->MinValue = 0;
  edit->MaxValue = 1000;
  edit->Increment = 0.5;
  edit->SetDecimals(2);
}

}  // namespace

// Starts at the control's parent and goes up to the root, so with nested forms each enclosing form
// drops an active control that is this control or lies inside it. The control itself is not
// examined as a form.
void ForgetActiveControlsWithin(platform::TWinControl* control) {
  for (platform::TWinControl* p = control->Parent(); p; p = p->Parent())
    if (auto* form = dynamic_cast<TKxCustomForm*>(p))
      if (platform::TWinControl* active = form->ActiveControl();
          active && (active == control || control->ContainsControl(active)))
        form->AssignActiveControl(nullptr);
}

// The order matters: Free comes last because the steps before it still use the control, and a form
// that kept it as its active control would be left with a dangling pointer.
void ReleaseWindowControl(platform::TWinControl* control) {
  control->SetVisible(false);
  ForgetActiveControlsWithin(control);
  control->Free();
}

// Zoom factor to the whole percentage used as item data, e.g. 0.75 gives 75. ZoomPicked does the
// reverse.
int32_t ZoomBoxValue(double zoom) { return static_cast<int32_t>(std::nearbyint(zoom * 100.0)); }

// ---- TKxReportForm ----

TKxReportForm::TKxReportForm(platform::TComponent* owner) : TKxForm(owner) {
  deleteAction_ = NewReportFormAction(this, kDeletePageCaption, "list::::delete");
  newAction_ = NewReportFormAction(this, kNewPageCaption, "list::::add");
  insertAction_ = NewReportFormAction(this, kInsertPageCaption, "list::::arrows\\down");
  propertiesAction_ = NewReportFormAction(this, kPagePropertiesCaption, "list::::view");

  // Pairs with the PopLayout at the end of the constructor; the tool bar and the tab control are
  // added to the column layout opened in between.
  PushLayout();
  NewLayout(ClientPanel(), lmColumn, 0, 0);
  toolBar_ = AddToolBar(kToolBarHorizontal, 0, -1);
  for (TKxAction* action : {newAction_, insertAction_, deleteAction_, propertiesAction_})
    toolBar_->AddActionButton(action);

  zoomBox_ = new TKxComboBox(toolBar_);
  for (const TReportZoomItem& item : kReportZoomItems) zoomBox_->AddItem(item.Caption, "", item.Value);
  // Selected before OnChange is assigned below: ZoomPicked reads tabs_, which is created only
  // later in this constructor.
  zoomBox_->SelectByData(kReportZoomDefault);
  zoomBox_->SetBounds(0, 0, kZoomBoxWidth, zoomBox_->Height());
  zoomBox_->SetHint(kZoomHint);
  zoomBox_->SetShowHint(true);
  toolBar_->AddControl(zoomBox_);
  zoomBox_->SetLayoutWidth(kZoomBoxLayoutWidth);
  zoomBox_->SetWidthSizing(kSizingFixed);
  zoomBox_->OnChange = [this](TObject*) { ZoomPicked(); };

  status_ = new TKxImagePanel(toolBar_);
  status_->Text().SetTextStyle(kStatusTextStyle);
  status_->SetOptions(status_->Options() | kpoNoFrame | kpoFullRepaintOnResize);
  toolBar_->AddControl(status_);
  // The zoom box has a fixed width, so the status panel takes the share that remains on the tool
  // bar.
  status_->SetWidthSizing(kSizingShare);

  tabs_ = AddControl<TKxTabControl>();
  tabs_->SetFrame(fsSunken);
  tabs_->SetHeightSizing(kSizingShare);
  tabs_->SetWidthSizing(kSizingShare);
  tabs_->OnChange = [this](TObject*) { TabChanged(); };
  PopLayout();
}

TKxReportForm::~TKxReportForm() {
  // Pages leaving the tab control while it goes must not reach back here.
  if (tabs_) tabs_->OnChange = nullptr;
}

platform::TWinControl* TKxReportForm::GetClientContainer() {
  // While the constructor has not yet created tabs_, the base form's container is the answer.
  return tabs_ ? static_cast<TWinControl*>(tabs_) : TKxForm::GetClientContainer();
}

void TKxReportForm::CloseQuery(bool& canClose) {
  bool release = false;
  if (OnCloseAsked) OnCloseAsked(release);
  // Every close request is refused, with or without a handler; the handler is only told that
  // closing was asked for.
  canClose = false;
}

void TKxReportForm::SetStatusText(std::string_view text) {
  status_->Text().SetText(text);
  status_->Realign();
  status_->Invalidate();
}

const std::string& TKxReportForm::StatusText() const { return status_->Text().Text(); }

// Makes the number of tabs equal to the number of pages, then renames and rewires them all by
// index. With three pages and five tabs the last two tabs go and the rest read 1, 2, 3. Captions
// and handlers are simply assigned again, so a repeated call does no harm.
void TKxReportForm::RenumberTabs() {
  tabs_->BeginUpdate();
  while (tabs_->GetTabCount() > tabs_->GetPageCount()) {
    TKxTab* tab = tabs_->GetTab(tabs_->GetTabCount() - 1);
    // Not a bare Free: the tab may be the form's active control. The loop relies on the released
    // tab no longer being counted by GetTabCount.
    ReleaseWindowControl(tab);
  }
  // Tabs alone: the pages are the report's page controls (AddTab would bring a page of its own).
  while (tabs_->GetTabCount() < tabs_->GetPageCount()) {
    auto* tab = new TKxTab(tabs_);
    tab->SetParent(tabs_);
  }
  for (int i = 0; i < tabs_->GetTabCount(); ++i) {
    TKxTab* tab = tabs_->GetTab(i);
    tab->Text().SetText(std::to_string(i + 1));
    tab->Image().SetImageAddr(kPageTabImage);
    tab->OnMouseDown = [this](TObject* sender, platform::TMouseButton button, TShiftState shift, int x, int y) {
      TabMouseDown(sender, button, shift, x, y);
    };
    if (auto* page = dynamic_cast<TKxReportPageCustom*>(tabs_->GetPage(i)))
      page->OnStatusText = [this](const std::string& text) { SetStatusText(text); };
  }
  tabs_->EndUpdate();
  tabs_->Realign();
  tabs_->Invalidate();
}

// Null when no page is selected or the selected one is of another class; callers must check.
TKxReportPageCustom* TKxReportForm::CurrentPage() const {
  return dynamic_cast<TKxReportPageCustom*>(tabs_->GetSelectedPage());
}

void TKxReportForm::ShowCurrentZoom() {
  TKxReportPageCustom* page = CurrentPage();
  if (!page) return;
  // The handler is taken off while the box follows the page. Otherwise the rounded percentage
  // could be written back: a page zoom of 0.333 selects 33, which ZoomPicked would turn into 0.33.
  auto handler = std::move(zoomBox_->OnChange);
  // A moved-from handler is not guaranteed to be empty, so it is cleared explicitly.
  zoomBox_->OnChange = nullptr;
  zoomBox_->SelectByData(ZoomBoxValue(page->Zoom()));
  zoomBox_->OnChange = std::move(handler);
}

// Unlike ShowCurrentZoom, this leaves OnChange connected, so a change reported by the box goes on
// to the page through ZoomPicked.
void TKxReportForm::PickZoom(int32_t value) { zoomBox_->SelectByData(value); }

void TKxReportForm::ZoomPicked() {
  TKxReportPageCustom* page = CurrentPage();
  if (!page || !zoomBox_->SelectedItem()) return;
  const intptr_t value = zoomBox_->GetSelectedData();
  // Items with negative data are not percentages and set 1.0; the others are divided, e.g. 150
  // gives 1.5.
  page->SetZoom(value < 0 ? 1.0 : static_cast<double>(value) / 100.0);
}

void TKxReportForm::TabChanged() { ShowCurrentZoom(); }

void TKxReportForm::TabMouseDown(TObject* sender, platform::TMouseButton button, TShiftState, int x, int y) {
  if (button != platform::mbRight || !TabPopupMenu) return;
  auto* tab = dynamic_cast<TKxTab*>(sender);
  if (!tab) return;
  // The tab is selected before the menu opens, so that commands working on the current page act on
  // the tab that was clicked.
  tabs_->SelectTab(tab);
  // The mouse position is relative to the tab, while Popup needs screen coordinates.
  const TPoint screen = tab->ClientToScreen(TPoint{x, y});
  TabPopupMenu->PopupComponent = tab;
  TabPopupMenu->Popup(screen.X, screen.Y);
}

// ---- TReportPagePropPanel ----

TReportPagePropPanel::TReportPagePropPanel(platform::TComponent* owner) : TKxPropPanelCustom(owner) {
  Caption = std::string(kPagePropertiesCaption);
  ImageAddr = "list::::view";
  PushLayout();
  NewLayout(this, lmRow, 4, 4);
  PushLayout();
  NewSubLayout(lmColumn, 0, 4);

  // gbKeepPushed leaves the group's layout open for the controls that follow, so each group box
  // here needs its own PopLayout, just as each PushLayout does.
  AddGroupBox(kOrientationCaption, gbColumn | gbKeepPushed);
  portrait_ = AddRadioButton(kPortraitCaption, nullptr);
  landscape_ = AddRadioButton(kLandscapeCaption, nullptr);
  PopLayout();

  AddGroupBox(kPaperSizeCaption, gbColumn | gbKeepPushed);
  paper_ = AddComboBox("", ckLeft, nullptr);
  for (const TPaperItem& item : kPaperItems) paper_->AddItem(item.Caption, "", item.Value);
  PushLayout();
  NewSubLayout(lmRow, 0, 4);
  width_ = AddSpinEdit(kPaperWidthCaption, ckAbove);
  height_ = AddSpinEdit(kPaperHeightCaption, ckAbove);
  PopLayout();
  PopLayout();

  // The margins as a cross: top alone, left and right side by side, bottom alone.
  AddGroupBox(kMarginsCaption, gbColumn | gbKeepPushed);
  top_ = AddSpinEdit(kMarginTopCaption, ckHint);
  PushLayout();
  NewSubLayout(lmRow, 0, 4);
  left_ = AddSpinEdit(kMarginLeftCaption, ckHint);
  right_ = AddSpinEdit(kMarginRightCaption, ckHint);
  PopLayout();
  bottom_ = AddSpinEdit(kMarginBottomCaption, ckHint);
  PopLayout();

  printDate_ = AddCheckBox(kPrintDateCaption, nullptr);
  PopLayout();

  AddGroupBox(kSamplePageCaption, gbColumn | gbKeepPushed);
  sample_ = AddControl<TKxReportPage>();
  sample_->SetZoomMode(rzmWholePage);
  sample_->LevelPanel().SetVisible(false);
  sample_->SetFrame(fsSunken);
  sample_->SetFrameWidth(1);
  sample_->SetPageOptions(sample_->PageOptions() & ~rpoGrid);
  sample_->SetLayoutSize({kSamplePageWidth, kSamplePageHeight});
  sample_->SetWidthSizing(kSizingFixed);
  sample_->SetHeightSizing(kSizingFixed);
  PopLayout();
  PopLayout();

  for (TKxSpinEdit* edit : {width_, height_, top_, left_, right_, bottom_}) SetUpCentimetreEdit(edit);
}

TReportPagePropPanel::~TReportPagePropPanel() = default;

// Connects or clears the change handlers of all the inputs that affect the sample page. The print
// date box is not among them, because the sample does not show it.
void TReportPagePropPanel::ConnectHandlers(bool on) {
  if (!on) {
    portrait_->OnChange = nullptr;
    landscape_->OnChange = nullptr;
    paper_->OnChange = nullptr;
    for (TKxSpinEdit* edit : {width_, height_, top_, left_, right_, bottom_}) edit->OnChange = nullptr;
    return;
  }
  portrait_->OnChange = [this](TObject*) { OrientationPicked(); };
  landscape_->OnChange = [this](TObject*) { OrientationPicked(); };
  paper_->OnChange = [this](TObject*) { PaperPicked(); };
  for (TKxSpinEdit* edit : {width_, height_, top_, left_, right_, bottom_})
    edit->OnChange = [this](TObject*) { ApplyEditsToSample(); };
}

void TReportPagePropPanel::LoadValues() {
  TKxReportPage* real = page_ ? page_->PageControl() : nullptr;
  if (!real) return;
  // Must come before the edits are filled. A live handler would run ApplyEditsToSample with
  // half-loaded values and overwrite the print rectangle from which step 4 reads the margins.
  ConnectHandlers(false);
  // PaperPicked is called directly below, which cleared handlers do not prevent; this flag keeps
  // it from applying the edits before the margins are loaded.
  loading_ = true;
  // 1. The sample page takes the real one's orientation, size and print rectangle.
  sample_->SetOrientation(real->Orientation());
  sample_->SetPageSize(real->PageSize().cx, real->PageSize().cy);
  sample_->SetPrintRect(real->PrintRect());
  const bool landscape = real->Orientation() != 0;
  (landscape ? landscape_ : portrait_)->SetChecked(true);
  // 2. The portrait size in centimetres.
  int32_t w = real->PageSize().cx, h = real->PageSize().cy;
  // The page size is stored as it lies, the edits hold it upright: a landscape page of 2970 x 2100
  // is shown as width 21.00 and height 29.70.
  if (landscape) std::swap(w, h);
  width_->SetValue(w / 100.0);
  height_->SetValue(h / 100.0);
  // 3. The paper of that size, else "Другой".
  const int32_t value = h * 10000 + w;
  // Item 0 is the free size and stays selected when nothing matches. The other items pack the
  // upright size as height x 10000 + width, so 2100 x 2970 is looked up as 29702100.
  paper_->SetItemIndex(0);
  for (int32_t i = 1; i < paper_->GetCount(); ++i)
    if (paper_->GetItem(i)->IntData == value) paper_->SetItemIndex(i);
  PaperPicked();
  // 4. The margins from the sample page.
  const TRect print = sample_->PrintRect();
  const TSize size = sample_->PageSize();
  top_->SetValue(print.Top / 100.0);
  left_->SetValue(print.Left / 100.0);
  right_->SetValue((size.cx - print.Right) / 100.0);
  bottom_->SetValue((size.cy - print.Bottom) / 100.0);
  // 5. The report date flag.
  printDate_->SetChecked(page_->GetPrintDate());
  loading_ = false;
  // 6. The change handlers.
  ConnectHandlers(true);
}

// Data 0 means a free size and unlocks both edits. Any other value is unpacked into them and locks
// them: 29702100 gives width 2100 (21.00) and height 2970 (29.70).
void TReportPagePropPanel::PaperPicked() {
  const intptr_t value = paper_->GetSelectedData();
  const bool free = value == 0;
  width_->SetEnabled(free);
  height_->SetEnabled(free);
  if (!free) {
    // Both handlers are set aside so that the sample is not resized with the new width and the old
    // height; one ApplyEditsToSample follows at the end. During LoadValues they are empty and are
    // put back empty.
    auto handlerW = std::move(width_->OnChange);
    auto handlerH = std::move(height_->OnChange);
    width_->OnChange = nullptr;
    height_->OnChange = nullptr;
    width_->SetValue(static_cast<double>(value % 10000) / 100.0);
    height_->SetValue(static_cast<double>(value / 10000) / 100.0);
    width_->OnChange = std::move(handlerW);
    height_->OnChange = std::move(handlerH);
  }
  if (!loading_) ApplyEditsToSample();
}

void TReportPagePropPanel::OrientationPicked() {
  // Serves both radio buttons, reading only the portrait one. The orientation must be set first,
  // since ApplyEditsToSample uses it to decide which side is the width.
  sample_->SetOrientation(portrait_->Checked() ? 0 : 1);
  ApplyEditsToSample();
}

void TReportPagePropPanel::ApplyEditsToSample() {
  const int32_t w = CentimetresToPageUnits(width_->Value()), h = CentimetresToPageUnits(height_->Value());
  const int32_t top = CentimetresToPageUnits(top_->Value()), left = CentimetresToPageUnits(left_->Value());
  const int32_t right = CentimetresToPageUnits(right_->Value()), bottom = CentimetresToPageUnits(bottom_->Value());
  // A sheet of no size has nothing to show: the sample keeps its last sound size.
  if (w <= 0 || h <= 0) return;
  if (sample_->Orientation() == 0) {
    sample_->SetPageSize(w, h);
    sample_->SetPrintRect({left, top, w - right, h - bottom});
  } else {
    // Only the sides are swapped; the margins keep their place as seen on the turned sheet. With w
    // 2100, h 2970 and margins of 100 the page is 2970 x 2100 and the print rectangle {100, 100,
    // 2870, 2000}.
    sample_->SetPageSize(h, w);
    sample_->SetPrintRect({left, top, h - right, w - bottom});
  }
}

// Takes the geometry from the sample, not from the edits, so a zero width or height still in an
// edit never reaches the real page. Without a page control nothing is written, not even the date
// flag.
void TReportPagePropPanel::ApplyChanges() {
  TKxReportPage* real = page_ ? page_->PageControl() : nullptr;
  if (!real) return;
  real->SetOrientation(sample_->Orientation());
  real->SetPageSize(sample_->PageSize().cx, sample_->PageSize().cy);
  real->SetPrintRect(sample_->PrintRect());
  page_->SetPrintDate(printDate_->Checked());
}

}  // namespace kx
