#pragma once
// A table report laid out on a report page control without a report form: one main band holding a
// table whose data line (lines `lineHeight` high) shows a label and a field with the client name of the
// current row of a client data source over the selector's model (scenario/tests/rvs_model.h). Used by
// the generation over the test application server and by the generation benchmark.
#include <memory>
#include <string>

#include "foundation/class_registry.h"
#include "objmodel/om_addresses.h"
#include "reports/report_label.h"
#include "reports/report_model.h"
#include "reports/report_page.h"
#include "reports/report_stream.h"
#include "scenario/cl_data_source.h"
#include "scenario/ds_selection.h"
#include "scenario/om_value.h"
#include "scenario/sc_registries.h"
#include "values/atoms.h"
#include "values/typed_values.h"

namespace kx::testing {

// The classes a report over client data sources reads and writes: cells, addresses, values, data
// sources, the client's lists and the report model.
inline void RegisterReportWorldClasses() {
  RegisterAtomCellClasses();
  RegisterOMAddrClasses();
  RegisterOMValueClass();
  if (!GlobalClassListStarted()) StartGlobalClassList();
  RegisterDataSourceClasses();
  StartClientClassLists();
  RegisterReportModelClasses();
}

// The data line's field: the text the current row holds for the context.
class TRowValueField : public TKxReportLabel {
  KX_CLASS(TRowValueField, TKxReportLabel)
 public:
  TRowValueField() {
    SetTransparent(true);
    SetFrameWidth(0);
  }
  void StreamRectCreated(TObject* streamRect) override {
    TAtomVal value(std::make_unique<TAtomString>(""), nullptr);
    Data->ReadValue(*Context, value);
    static_cast<TRepStreamRect*>(streamRect)->Text = value.GetText();
  }
  TClDataSource* Data = nullptr;
  TAttrSelectionContext* Context = nullptr;
};

struct TTableReportPage {
  std::unique_ptr<TKxReportPage> page;
  TReportTable* table = nullptr;  // owned
  std::unique_ptr<TAttrSelectionContext> context;

  // An A4 page printing inside (100, 100, 2000, 2870).
  TTableReportPage(TClDataSource* data, std::unique_ptr<TOMAttrAddr> attribute, int32_t lineHeight) {
    context = std::make_unique<TAttrSelectionContext>(&data->Contexts(), std::move(attribute));
    page = std::make_unique<TKxReportPage>(nullptr);
    page->SetPageSize(2100, 2970);
    page->SetPrintRect({100, 100, 2000, 2870});
    auto* main = new TKxReportPanel();
    main->SetParentObject(page.get());
    main->SetPanelType(rptMain);
    main->SetBoundsRect({100, 100, 2000, 100 + lineHeight});
    table = new TReportTable(nullptr);
    table->BuildControl();
    table->Table()->SetParentObject(main);
    table->Table()->SetBoundsRect({0, 0, 1900, lineHeight});
    table->SetBandPresent(rptLine, true);
    TKxReportPanel* line = table->FindBand(rptLine)->Band();
    line->SetBoundsRect({0, 0, 1900, lineHeight});
    auto* label = new TKxReportLabel();
    label->SetParentObject(line);
    label->SetTransparent(true);
    label->SetFrameWidth(0);
    label->SetBoundsRect({0, 0, 400, lineHeight});
    label->SetText("Client");
    auto* field = new TRowValueField();
    field->SetParentObject(line);
    field->SetBoundsRect({400, 0, 1900, lineHeight});
    field->Data = data;
    field->Context = context.get();
    table->SetDataSource(data);
  }
  ~TTableReportPage() {
    // The table entity frees its control (and the bands in it) before the page goes.
    table->Free();
    page.reset();
    context.reset();
  }
  TTableReportPage(const TTableReportPage&) = delete;
  TTableReportPage& operator=(const TTableReportPage&) = delete;
};

}  // namespace kx::testing
