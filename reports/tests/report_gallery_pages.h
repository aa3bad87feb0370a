#pragma once
// The report controls' gallery pages, built on a view control: a new page control; bands, labels (text,
// image, both) and selected items with their handles; a zoomed page with the level panel. Used by
// tools/kx_reports_gallery and its test. The "sys" image store needs an image "wide" (the test's
// image fixture, or the gallery's own store).
#include "controls/tab_control.h"
#include "platform/ui/control.h"
#include "platform/ui/desktop_look.h"
#include "reports/rep_gantt_fields.h"
#include "reports/report_form.h"
#include "reports/report_label.h"
#include "reports/report_model.h"
#include "reports/report_page.h"

namespace kx::gallery {

inline constexpr int kReportPageW = 640, kReportPageH = 480;
// The preview in a window large enough for the page properties dialog over it.
inline constexpr int kLargeReportPageW = 960, kLargeReportPageH = 800;

// The base scale of the pages (fixed: the pictures do not depend on the screen's size), at the plain
// scale; a screen at a larger scale has as many more pixels to the millimetre.
inline constexpr double kReportGalleryScale = 0.3;
inline double ReportGalleryScale() { return kReportGalleryScale * platform::ScreenScale(); }

inline TKxReportPage* MakeReportPage(platform::TWinControl* view, const TRect& bounds) {
  auto* page = new TKxReportPage(view);
  page->SetBaseScale(ReportGalleryScale(), ReportGalleryScale());
  page->SetBounds(bounds.Left, bounds.Top, bounds.Width(), bounds.Height());
  page->SetParent(view);
  return page;
}

template <class T>
T* AddReportItem(TObject* parent, const TRect& bounds) {
  auto* item = new T();
  item->SetParentObject(parent);
  item->SetBoundsRect(bounds);
  return item;
}

// A new control as it comes, showing the whole sheet.
inline void BuildNewReportPage(platform::TWinControl* view) {
  auto* page = MakeReportPage(view, {8, 8, kReportPageW - 8, kReportPageH - 8});
  page->SetZoomMode(rzmWholePage);
}

// Bands with labels of every kind and two selected items.
inline void BuildReportBandsPage(platform::TWinControl* view) {
  auto* page = MakeReportPage(view, {8, 8, kReportPageW - 8, kReportPageH - 8});
  page->SetZoomMode(rzmPageWidth);
  auto* title = AddReportItem<TKxReportPanel>(page, {0, 0, 10, 150});
  title->DesignCaption = "Title";
  title->SetPanelType(rptTopRunTitle);
  auto* header = AddReportItem<TKxReportPanel>(page, {0, 0, 10, 250});
  header->DesignCaption = "Header";
  header->SetColor(0xF0E0D0);
  header->SetTransparent(false);
  header->SetPanelType(rptHeader);
  auto* main = AddReportItem<TKxReportPanel>(page, {0, 0, 10, 400});
  main->DesignCaption = "Main";
  main->SetPanelType(rptMain);
  auto* footer = AddReportItem<TKxReportPanel>(page, {0, 0, 10, 200});
  footer->DesignCaption = "Footer";
  footer->SetPanelType(rptFooter);

  auto* heading = AddReportItem<TKxReportLabel>(title, {300, 20, 1500, 130});
  heading->SetText("Report of the month");
  heading->TextContainer().Font()->SetSize(14);
  auto* framed = AddReportItem<TKxReportLabel>(header, {100, 40, 700, 210});
  framed->SetText("Framed text");
  framed->SetFrameWidth(3);
  framed->SetFrameStyle(fsDash);
  auto* picture = AddReportItem<TKxReportLabel>(header, {800, 40, 1100, 210});
  picture->SetText("");
  picture->ImageContainer().SetImageAddr("wide");
  auto* both = AddReportItem<TKxReportLabel>(header, {1200, 40, 1800, 210});
  both->SetText("Image left");
  both->ImageContainer().SetImageAddr("wide");
  both->SetImagePosition(ripLeft);
  both->SetFrameWidth(1);
  both->SetFrameSides(fsLeft | fsBottom);
  auto* cell = AddReportItem<TKxReportLabel>(main, {100, 50, 900, 350});
  cell->SetText("Selected label");
  cell->SetColor(0xD0F0D0);
  cell->SetTransparent(false);
  cell->SetFrameWidth(2);
  auto* dotted = AddReportItem<TKxReportLabel>(main, {1000, 50, 1800, 350});
  dotted->SetText("Dotted frame");
  dotted->SetFrameWidth(2);
  dotted->SetFrameStyle(fsDot);
  auto* total = AddReportItem<TKxReportLabel>(footer, {1000, 40, 1800, 160});
  total->SetText("Total: 1 234,50");
  cell->SetSelected(true);
  total->SetSelected(true);
}

// A zoomed page scrolled to its top left, one label in a band selected: the level panel shows both.
inline void BuildZoomedReportPage(platform::TWinControl* view) {
  auto* page = MakeReportPage(view, {8, 8, kReportPageW - 8, kReportPageH - 8});
  page->SetZoom(2.0);
  auto* band = AddReportItem<TKxReportPanel>(page, {0, 0, 10, 500});
  band->DesignCaption = "Header";
  band->Caption = "Header";
  band->SetColor(0xE0E8FF);
  band->SetTransparent(false);
  band->SetPanelType(rptHeader);
  auto* label = AddReportItem<TKxReportLabel>(band, {100, 100, 700, 300});
  label->Caption = "Label";
  label->SetText("Zoomed label");
  label->SetFrameWidth(1);
  label->SetSelected(true);
}

// A report form of two pages without a session, its preview form on the view: the first page (current)
// holds a header band with two labels, the second an empty main band; the status line has a text.
// The view owns the entities. Answers the report form.
inline TReportForm* BuildReportPreviewPage(platform::TWinControl* view, int width = kReportPageW,
                                          int height = kReportPageH) {
  auto* form = new TReportForm(view);
  form->BuildControl();
  TKxReportForm* preview = form->Preview();
  preview->SetParent(view);
  preview->SetBounds(8, 8, width - 16, height - 16);
  preview->GetCaption()->SetText("Отчет по персонам"_cp);
  TReportPage* pages[2] = {form->NewReportPage(), form->NewReportPage()};
  for (TReportPage* page : pages) page->PageControl()->SetBaseScale(ReportGalleryScale(), ReportGalleryScale());
  auto* header = new TReportPanel(pages[0]);
  header->SetPanelType(rptHeader);
  header->SetParentEntity(pages[0]);
  header->BuildControl();
  header->Band()->SetBoundsRect({0, 0, 10, 400});
  const std::pair<TRect, std::string_view> labels[] = {{{100, 50, 800, 200}, "Фамилия"_cp},
                                                       {{900, 50, 1600, 200}, "Имя"_cp}};
  for (const auto& [bounds, text] : labels) {
    auto* decor = new TReportDecor(header);
    decor->SetDecorType(dtText);
    decor->SetParentEntity(header);
    decor->BuildControl();
    decor->Label()->SetBoundsRect(bounds);
    decor->Label()->SetText(text);
    decor->Label()->SetFrameWidth(1);
  }
  auto* main = new TReportPanel(pages[1]);
  main->SetPanelType(rptMain);
  main->SetParentEntity(pages[1]);
  main->BuildControl();
  main->Band()->SetBoundsRect({0, 0, 10, 600});
  form->AfterLoad();
  preview->SetStatusText("100, 50, 800, 200 (1-1)");
  form->ShowControl();
  return form;
}

// The page properties of an A4 landscape page with margins of 1 cm on a panel of the view.
inline TReportPagePropPanel* BuildReportPagePropsPage(platform::TWinControl* view) {
  auto* page = new TReportPage(view);
  page->BuildControl();
  page->PageControl()->SetOrientation(1);
  page->PageControl()->SetPageSize(2980, 2100);
  page->PageControl()->SetPrintRect({100, 100, 2880, 2000});
  auto* panel = new TReportPagePropPanel(view);
  panel->SetBounds(8, 8, kReportPageW - 16, kReportPageH - 16);
  panel->SetParent(view);
  panel->SetPage(page);
  panel->LoadValues();
  return panel;
}

// The report Gantt chart as the designer sees it before any data: a header and two rows over the
// preview range of tsDays (01.01.2008 and 31 days) with automatic scale; the first row holds three bands
// in their staircase, the second one band labelled on its right, grid lines and a marker at its preview
// place.
inline void BuildReportGanttPreviewPage(platform::TWinControl* view) {
  auto* page = MakeReportPage(view, {8, 8, kReportPageW - 8, kReportPageH - 8});
  page->SetZoomMode(rzmPageWidth);
  auto* band = AddReportItem<TKxReportPanel>(page, {0, 0, 10, 500});
  band->DesignCaption = "Main";
  band->SetPanelType(rptMain);
  double start = 0, end = 0;
  GanttPreviewRange(tsDays, start, end);
  const auto chart = [&](TKxReportGanttItemCustom* item) {
    std::unique_ptr<TScaleInfo> upper, lower;
    CreateScalePair(tsDays, upper, lower);
    item->SetUpperScale(std::move(upper));
    item->SetLowerScale(std::move(lower));
    item->SetAutoScale(true);
    item->SetStart(start);
    item->SetEnd(end);
  };
  chart(AddReportItem<TKxReportGanttHeader>(band, {100, 60, 1900, 160}));
  auto* steps = AddReportItem<TKxReportGanttItem>(band, {100, 160, 1900, 300});
  chart(steps);
  for (size_t k = 0; k < 3; ++k) {
    auto* bar = AddReportItem<TKxReportGanttBand>(steps, {0, 0, 0, 0});
    steps->AddBand(bar);
    double from = 0, to = 0;
    GanttBandPreview(k, 3, start, end, from, to);
    bar->SetStart(from);
    bar->SetEnd(to);
    bar->LabelContainer().SetText("Band " + std::to_string(k + 1));
  }
  auto* lined = AddReportItem<TKxReportGanttItem>(band, {100, 300, 1900, 440});
  chart(lined);
  lined->SetLinesWidth(1);
  auto* bar = AddReportItem<TKxReportGanttBand>(lined, {0, 0, 0, 0});
  lined->AddBand(bar);
  double from = 0, to = 0;
  GanttBandPreview(0, 1, start, end, from, to);
  bar->SetStart(from);
  bar->SetEnd(to - 10);
  bar->SetColor(0x00A000);
  bar->SetLabelPos(glpRight);
  bar->LabelContainer().SetText("Outside label");
  auto* marker = AddReportItem<TKxReportGanttMarker>(lined, {0, 0, 0, 0});
  marker->SetDate(GanttMarkerPreview(0, 1, start, end));
}

}  // namespace kx::gallery
