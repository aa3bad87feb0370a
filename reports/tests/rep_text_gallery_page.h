#pragma once
// The text report design view's gallery page: a text page entity tree (no session) shown by its page
// control: a line with a list holding two lines, the first with two labels, an output field and a tab
// symbol, the second with an XML container (multiline) and a conditional container, each holding a
// label; the page's trailing empty line below. Used by tools/kx_reports_gallery and its test.
#include <memory>
#include <string_view>

#include "dataparts/dp_calc.h"
#include "platform/ui/control.h"
#include "reports/rep_text.h"
#include "reports/rep_text_containers.h"
#include "reports/rep_text_controls.h"
#include "reports/rep_text_fields.h"
#include "reports/report_page.h"

namespace kx::gallery {

inline constexpr double kTextGalleryScale = 0.25;

// The parts of the page a driver needs.
struct TTextGalleryPage {
  TRepTextPage* Page = nullptr;
  TRepTextList* List = nullptr;
  TRepTextLabel* First = nullptr;
  TRepTextLabel* Second = nullptr;
};

template <class T>
T* AddTextEntity(TRepTextPage* page, TCustomScenarioEntity* parent) {
  auto* e = new T(page);
  e->SetParentEntity(parent);
  e->BuildControl();
  return e;
}

template <class T>
T* AddTextField(TRepTextPage* page, TCustomScenarioEntity* parent, std::string_view formula) {
  auto* field = new T(page);
  field->SetParentEntity(parent);
  auto part = std::make_unique<TDPCalc>(nullptr);
  part->SetFormulaText(formula);
  field->SetDataPart(std::move(part));
  field->BuildControl();
  return field;
}

inline TRepTextLabel* AddTextLabel(TRepTextPage* page, TCustomScenarioEntity* parent, std::string_view text) {
  auto* label = new TRepTextLabel(page);
  label->SetText(text);
  label->SetParentEntity(parent);
  label->BuildControl();
  return label;
}

inline TTextGalleryPage BuildTextReportPage(platform::TWinControl* view, int width, int height) {
  TTextGalleryPage out;
  // Owned by the view: it goes with the page's window.
  auto* page = new TRepTextPage(view);
  out.Page = page;
  page->BuildControl();
  TRepTextPageCtl* control = page->PageControl();
  control->SetBaseScale(kTextGalleryScale, kTextGalleryScale);
  control->SetBounds(8, 8, width - 16, height - 16);
  control->SetParent(view);
  TRepTextLine* top = dynamic_cast<TRepTextLine*>(page->GetChild(0));
  out.List = AddTextEntity<TRepTextList>(page, top);
  TRepTextLine* row = AddTextEntity<TRepTextLine>(page, out.List);
  out.First = AddTextLabel(page, row, "Name:");
  out.Second = AddTextLabel(page, row, "Total");
  AddTextField<TRepTextField>(page, row, "\"Ivanov\"");
  auto* tab = AddTextEntity<TRepTextSpecSymbol>(page, row);
  tab->SetSymbol("\t");
  TRepTextLine* wrapped = AddTextEntity<TRepTextLine>(page, out.List);
  wrapped->SetLineFeed(false);
  auto* xml = AddTextField<TRepTextXMLContainer>(page, wrapped, "\"item id=5\"");
  xml->SetMultiline(true);
  AddTextLabel(page, xml, "a");
  auto* condition = AddTextField<TRepTextBoolContainer>(page, wrapped, "true");
  AddTextLabel(page, condition, "yes");
  page->EnsureTrailingLine();
  control->RealignAll();
  control->SetZoom(2.0);
  return out;
}

}  // namespace kx::gallery
