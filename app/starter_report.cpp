// The starter's report of the goods and its buttons on the desktop.
#include "app/starter_report.h"

#include <memory>
#include <string>

#include "app/starter_app.h"
#include "app/starter_layout.h"
#include "controls/button.h"
#include "controls/text_container.h"
#include "dataparts/action_buttons.h"
#include "dataparts/dp_attr.h"
#include "dataparts/dp_calc.h"
#include "designer/design_forms.h"
#include "foundation/errors.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_entities.h"
#include "objmodel/om_forms.h"
#include "objmodel/types.h"
#include "platform/scope_exit.h"
#include "reports/print_counters.h"
#include "reports/report_button.h"
#include "reports/report_fields.h"
#include "reports/report_form.h"
#include "reports/report_model.h"
#include "reports/report_page.h"
#include "scenario/data_source.h"
#include "scenario/entity_addresses.h"
#include "scenario/entity_session.h"

namespace kx {
namespace {

// Heights and widths in 0.1 mm. A data line of 1 cm: the shipped 25 goods run over two A4 sheets.
constexpr int32_t kTitleBandHeight = 120, kTableHeaderHeight = 60, kLineHeight = 100, kFooterHeight = 70;
constexpr int32_t kRunTitleHeight = 60;
// The four fixed columns take 1250 together; the digit column gets what is left of the print
// width. A width of 1900, for example, would leave it 650, so widening a column here narrows that
// one.
constexpr int32_t kNumberWidth = 100, kNameWidth = 650, kDateWidth = 250, kAmountWidth = 250;
constexpr int32_t kDigitCount = 10;
// The report form's window in design, in pixels: wide enough for the sheet's table and tall enough for
// its bands.
constexpr int32_t kReportFormWidth = 760, kReportFormHeight = 520;
// Shared by the amount, its digit cells and the footer's total, so that the three show numbers in
// one format.
constexpr std::string_view kPriceTemplate = "|n|999 990.00|";

const TType* GoodsClass() { return StarterType(kSampleGoodsClass); }

// The report's builder: entities under their parents in the layout session.
class TStarterReportBuilder {
 public:
  // Keeps references only: the session and the goods class have to outlive the builder.
  TStarterReportBuilder(IEntitySession& session, const TType& goods) : session_(session), goods_(goods) {}

  // Makes a band directly on a page. The panel type is set in the setup step, before the control
  // is built, while the bounds need the built control and so come after. The arguments run top,
  // left, right, height, unlike the order of a TRect.
  TReportPanel* Band(TCustomScenarioEntity& parent, TReportPanelType type, int32_t top, int32_t left, int32_t right,
                     int32_t height) {
    auto* band = Made<TReportPanel>(parent, [type](TReportPanel& b) { b.SetPanelType(type); });
    band->Band()->SetBoundsRect({left, top, right, top + height});
    return band;
  }
  // The rectangle is relative to the parent band, not to the page, so callers start again from 0
  // in each band.
  void Text(TCustomScenarioEntity& parent, const TRect& r, std::string_view text, bool bold = false) {
    auto* decor = Made<TReportDecor>(parent, [](TReportDecor& d) { d.SetDecorType(dtText); });
    TKxReportLabel* label = decor->Label();
    label->SetBoundsRect(r);
    label->SetText(text);
    label->SetTransparent(true);
    label->SetFrameWidth(0);
    if (bold) {
      auto font = std::make_unique<platform::TFont>();
      font->SetStyle(platform::fsBold);
      label->TextContainer().SetOwnedFont(std::move(font));
      // The flag marks the font as changed; without it the saved form would drop the bold style.
      label->TextContainer().ModifyFlags |= tmFont;
    }
  }
  // Makes a field bound to its source before it gets its part. A null part is allowed: the formula
  // fields are made that way and receive theirs from the caller afterwards.
  template <class TField>
  TField* Field(TCustomScenarioEntity& parent, const TRect& r, std::unique_ptr<TCustomDataPart> part,
                TCustomDataSource& source) {
    auto* field = Made<TField>(parent, {});
    field->SetDataSource(&source);
    if (part) field->SetDataPart(std::move(part));
    field->FieldLabel()->SetBoundsRect(r);
    return field;
  }
  // For an attribute the class lacks, the part comes back without an address, not as null, so the
  // field is still made and keeps its column.
  std::unique_ptr<TCustomDataPart> Attr(std::string_view name) const {
    auto part = std::make_unique<TDPAttr>(nullptr);
    if (const TAttr* attr = goods_.FindAttrByName(name)) part->SetAttrAddr(std::make_unique<TOMAttrAddr>(goods_.IDT, attr->IDA, 0));
    return part;
  }
  // Unlike Attr, gives null for a missing attribute.
  std::unique_ptr<TOMAttrAddr> AttrAddr(std::string_view name) const {
    const TAttr* attr = goods_.FindAttrByName(name);
    return attr ? std::make_unique<TOMAttrAddr>(goods_.IDT, attr->IDA, 0) : nullptr;
  }

 private:
  // The one path by which the builder makes entities. Parent and session are set first, then the
  // caller's setup, and only then is the control built and shown, so whatever the control depends
  // on belongs in the setup. If a step throws, the half-made entity is freed and the error passed
  // on. Callers use the returned pointer without freeing it.
  template <class T>
  T* Made(TCustomScenarioEntity& parent, const std::function<void(T&)>& setup) {
    auto* entity = new T(&parent);
    try {
      entity->SetParentEntity(&parent);
      entity->SetSession(&session_);
      if (setup) setup(*entity);
      entity->BuildControl();
      entity->ShowControl();
    } catch (...) {
      entity->Free();
      throw;
    }
    return entity;
  }

  IEntitySession& session_;
  const TType& goods_;
};

// Lays out one page from top to bottom: the title band, the main band with the table right below
// it, and the page number band at the bottom edge of the print area. The form must already have
// its control and data source.
void FillStarterReport(TReportForm& form, IEntitySession& session, const TType& goods) {
  TCustomDataSource* list = form.GetDataSource();
  if (!list) RaiseKxError("источник данных отчёта не создан"_cp);
  TReportPage* page = form.NewReportPage();
  TKxReportPage* control = page->PageControl();
  const TRect print = control->PrintRect();
  const int32_t left = print.Left, right = print.Right;
  TStarterReportBuilder b(session, goods);

  int32_t top = print.Top;
  TReportPanel* title = b.Band(*page, rptHeader, top, left, right, kTitleBandHeight);
  b.Text(*title, {0, 20, right - left, 100}, kStarterReportTitle, true);
  top += kTitleBandHeight;

  // Room for one row of each kind, 60 + 100 + 70 = 230: the layout holds a single line band,
  // whatever the number of goods.
  const int32_t tableHeight = kTableHeaderHeight + kLineHeight + kFooterHeight;
  TReportPanel* main = b.Band(*page, rptMain, top, left, right, tableHeight);
  // Goes through the same steps as Made, written out: parent and session before the control is
  // built.
  auto* table = new TReportTable(main);
  table->SetParentEntity(main);
  table->SetSession(&session);
  table->BuildControl();
  table->ShowControl();
  table->Table()->SetBoundsRect({0, 0, right - left, tableHeight});
  // The band has to be made present before FindBand is asked for it. Only its height changes; the
  // position and right edge the table gave it are kept.
  const auto sizeBand = [&](TReportPanelType type, int32_t height) {
    table->SetBandPresent(type, true);
    TKxReportPanel* band = table->FindBand(type)->Band();
    band->SetBoundsRect({band->Left(), band->Top(), band->BoundsRect().Right, band->Top() + height});
    return table->FindBand(type);
  };
  TReportPanel* header = sizeBand(rptHeader, kTableHeaderHeight);
  TReportPanel* line = sizeBand(rptLine, kLineHeight);
  TReportPanel* footer = sizeBand(rptFooter, kFooterHeight);
  table->SetDataSource(list);

  int32_t x = 0;
  // The last width is computed as the remainder, so the header always ends at the right print
  // edge. With the fixed widths the columns start at 0, 100, 750, 1000 and 1250.
  const struct {
    std::string_view Caption;
    int32_t Width;
  } columns[] = {{"№"_cp, kNumberWidth},
                 {kSampleGoodsName, kNameWidth},
                 {"Дата"_cp, kDateWidth},
                 {kSampleAmountCaption, kAmountWidth},
                 {"Сумма поразрядно"_cp, right - left - kNumberWidth - kNameWidth - kDateWidth - kAmountWidth}};
  for (const auto& column : columns) {
    b.Text(*header, {x, 0, x + column.Width, kTableHeaderHeight}, column.Caption, true);
    x += column.Width;
  }
  // Starts again from the left: the fields below step through the same widths as the captions, so
  // a change to the columns' order or widths must be made in both places.
  x = 0;
  b.Field<TReportField>(*line, {x, 0, x + kNumberWidth, kLineHeight}, std::make_unique<TDPPrintLineNum>(nullptr), *list);
  x += kNumberWidth;
  b.Field<TReportField>(*line, {x, 0, x + kNameWidth, kLineHeight}, b.Attr(kSampleGoodsName), *list);
  x += kNameWidth;
  b.Field<TReportField>(*line, {x, 0, x + kDateWidth, kLineHeight}, b.Attr(kSampleGoodsArrival), *list);
  x += kDateWidth;
  // The formula is read against the field's data source, so it is set once the part is in place.
  const auto amount = [&](auto* field) {
    auto part = std::make_unique<TDPCalc>(nullptr);
    // A plain pointer is kept because the part itself moves into the field on the next line, and
    // the formula can be set only after that.
    TDPCalc* calc = part.get();
    field->SetDataPart(std::move(part));
    calc->SetFormulaText(kSampleAmountFormula);
    field->SetTemplate(kPriceTemplate);
  };
  // The same formula and template serve this field and the digit field after it, so both show one
  // amount, first as a number and then digit by digit.
  amount(b.Field<TReportField>(*line, {x, 0, x + kAmountWidth, kLineHeight}, nullptr, *list));
  x += kAmountWidth;
  auto* digits = b.Field<TReportDigitField>(*line, {x, 0, right - left, kLineHeight}, nullptr, *list);
  amount(digits);
  if (auto* label = dynamic_cast<TKxRepDigitLabel*>(digits->FieldLabel())) {
    // A new count makes the cells square; the cells here share the column's width instead.
    label->SetDigitCount(kDigitCount);
    label->SetBoundsRect({x, 0, right - left, kLineHeight});
    // The digits fill the cells from the right, so that the places of every line stand one under another.
    // Marked as changed, as the alignment selector does: the saved form keeps only the parts so marked.
    TKxTextContainer& text = label->TextContainer();
    // The left and centre bits are cleared before the right one is set, as the style is a set of
    // flags and an old alignment would otherwise remain beside the new one.
    text.SetTextStyle(static_cast<TTextStyle>((text.TextStyle() & ~(tsHorizAlignLeft | tsHorizAlignCenter)) |
                                              tsHorizAlignRight));
    text.ModifyFlags |= tmStyle;
  }

  // Spans the name and date columns, from 100 to 1000, which leaves the total to stand exactly
  // under the amount column, from 1000 to 1250.
  b.Text(*footer, {kNumberWidth, 0, kNumberWidth + kNameWidth + kDateWidth, kFooterHeight}, "Итого по цене"_cp, true);
  auto sum = std::make_unique<TDPPrintAttrSumm>(nullptr);
  // The total adds up the price attribute alone, not price times quantity, so it differs from the
  // sum of the amounts printed above it.
  sum->SetAttrAddr(b.AttrAddr(kSampleGoodsPrice));
  auto* total = b.Field<TReportField>(*footer, {kNumberWidth + kNameWidth + kDateWidth, 0,
                                                kNumberWidth + kNameWidth + kDateWidth + kAmountWidth, kFooterHeight},
                                      std::move(sum), *list);
  total->SetTemplate(kPriceTemplate);

  // Placed from the bottom of the print area upwards, independently of the bands above it.
  TReportPanel* bottom = b.Band(*page, rptBottomRunTitle, print.Bottom - kRunTitleHeight, left, right, kRunTitleHeight);
  // The word takes 300 and the number the last 100 before the right edge, so the two stand side by
  // side.
  b.Text(*bottom, {right - left - 400, 0, right - left - 100, kRunTitleHeight}, "Страница"_cp);
  b.Field<TReportField>(*bottom, {right - left - 100, 0, right - left, kRunTitleHeight},
                        std::make_unique<TDPPrintPageNum>(nullptr), *list);
}

// The report form of «Товар» of that name; none.
std::unique_ptr<TOMFormAddr> StarterReportAddr(const TType& goods, std::string_view caption) {
  // Returns a copy that the caller owns, since the list of forms it was found in is gone when the
  // loop ends. Of several forms with the caption the first one counts.
  TOMType* type = GetOMGlobal().GetType(goods.IDT);
  if (!type) return nullptr;
  for (const std::unique_ptr<TOMFormAddr>& form : ReportFormsOfClass(type->GetAddr()))
    if (GetEntityCaption(form.get()) == caption) return std::make_unique<TOMFormAddr>(*form);
  return nullptr;
}

// The goods report under the name, unless «Товар» has a report form of that name.
bool MakeStarterReport(const TType& goods, std::string_view caption) {
  TOMGlobal& model = GetOMGlobal();
  TOMType* type = model.GetType(goods.IDT);
  // An existing form of that name is left as it is, with any changes made to it, so running this
  // again adds nothing.
  if (!type || StarterReportAddr(goods, caption)) return false;
  std::unique_ptr<TOMFormAddr> address = CreateClassForm(*type, caption, ftReport, fkList);
  TOMForm* form = model.GetFormByAddr(*address);
  if (!form) RaiseKxError("отчётная форма образца не создана"_cp);
  // Declared before the guard that frees the report: locals are destroyed in reverse order, so the
  // report goes while its session still exists.
  std::unique_ptr<IEntitySession> layout = MakeStarterLayoutSession();
  auto* report = new TReportForm(nullptr);
  auto freeReport = ScopeExit([&] { report->Free(); });
  report->SetSession(layout.get());
  report->SetFormAddr(address.get());
  report->BuildControl();
  if (TKxReportForm* preview = report->Preview())
    preview->SetBounds(preview->Left(), preview->Top(), kReportFormWidth, kReportFormHeight);
  FillStarterReport(*report, *layout, goods);
  // Taken from the live report, so it has to follow the filling; the report itself is freed on
  // return and the saved resource is what remains.
  TCellPtr resource(report->BuildResource());
  form->SaveFormResource(resource.get());
  return true;
}

}  // namespace

bool MakeStarterReportForm() {
  const TType* goods = GoodsClass();
  if (!goods) return false;
  // The amount is price times quantity: a declaration without them (the test server's) gets no report.
  if (!goods->FindAttrByName(kSampleGoodsPrice) || !goods->FindAttrByName(kSampleGoodsQuantity)) return false;
  // Two separate calls on purpose: joined directly by ||, the second would be skipped whenever the
  // first had made its report.
  const bool shown = MakeStarterReport(*goods, kStarterReportCaption);
  const bool printed = MakeStarterReport(*goods, kStarterQuickReportCaption);
  return shown || printed;
}

void PlaceStarterReportButtons(TDesignDesktop& desktop) {
  const TType* goods = GoodsClass();
  TCustomDataSource* list = StarterDesktopSource(desktop, kSampleGoodsSourceName);
  if (!goods || !list) return;
  // Each button names a form of its own, so their captions tell them apart.
  std::unique_ptr<TOMFormAddr> shown = StarterReportAddr(*goods, kStarterReportCaption);
  std::unique_ptr<TOMFormAddr> printed = StarterReportAddr(*goods, kStarterQuickReportCaption);
  // Both buttons or neither: if one form is missing, the desktop gets no report button at all.
  if (!shown || !printed) return;
  // A row 8 below the lower edge of the goods grid, shared by both buttons.
  const int32_t top = kSampleGridTop + kSampleGridHeight + 8;
  for (const bool quickPrint : {false, true}) {
    const TOMFormAddr& report = quickPrint ? *printed : *shown;
    auto* button = new TDReportButton(&desktop);
    try {
      button->SetParentEntity(&desktop);
      button->SetSession(desktop.GetSession());
      button->SetDataSource(list);
      // Each button gets its own copy of the address, because the ones found above are destroyed
      // when this function returns.
      button->SetFormAddr(new TOMFormAddr(report));
      button->SetQuickPrint(quickPrint);
      button->BuildControl();
      if (TKxButton* control = button->Button())
        control->SetBounds(quickPrint ? kStarterQuickReportButtonLeft : kStarterReportButtonLeft, top,
                           quickPrint ? kStarterQuickReportButtonWidth : kStarterReportButtonWidth,
                           kActionButtonHeight);
      button->ShowControl();
    } catch (...) {
      // Only the button being made is freed; one finished in the earlier round stays on the
      // desktop.
      button->Free();
      throw;
    }
  }
}

}  // namespace kx
