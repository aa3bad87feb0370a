#pragma once
// Report fields and counting parts over the selector's model (reports/tests/rvs_report_fixture.h): a
// session double in run or design mode, the reports unit started (its global report signal), fields
// built as the generator meets them (their labels standing in report items), and a text part whose
// value the test hands in.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/startup.h"
#include "reports/print_counters.h"
#include "reports/report_fields.h"
#include "reports/tests/rvs_report_fixture.h"
#include "scenario/tests/entity_tree_world.h"

namespace kx::testing {

// A text part whose value the test hands in: each Feed is a value change.
class TFedTextPart : public TDPCustomText {
  KX_CLASS(TFedTextPart, TDPCustomText)
 public:
  using TDPCustomText::TDPCustomText;
  std::unique_ptr<TAtomVal> CreateValue() override { return nullptr; }
  void GetSourceCaption(std::string& text) const override { text = "Fed"; }
  void GetReceiverText(std::string& text) const override { text = "Fed receiver"; }
  void Feed(std::unique_ptr<TAtomValue> atom) {
    ReplaceValue(atom ? std::make_unique<TAtomVal>(std::move(atom), nullptr) : nullptr);
    ValueChanged();
  }
};

class ReportFieldsFixture : public RvsReportFixture {
 protected:
  ReportFieldsFixture() {
    RegisterReportsLibrary(startup);
    SetReportBaseScale(0.25);
    RegisterReportFieldClasses();
    RegisterPrintCounterClasses();
    session.RunMode = true;
  }
  ~ReportFieldsFixture() override {
    for (TReportFieldCustom* field : fields) field->Free();
    startup.EndAll();
  }

  // A field of the kind whose label stands in the parent at r, showing the part over the data source.
  template <class TField = TReportField>
  TField* AddField(TKxReportItem* parent, const TRect& r, std::unique_ptr<TCustomDataPart> part,
                   TClDataSource* data = nullptr) {
    auto* field = new TField(nullptr);
    fields.push_back(field);
    field->SetSession(&session);
    field->BuildControl();
    if (parent) field->FieldLabel()->SetParentObject(parent);
    field->FieldLabel()->SetBoundsRect(r);
    field->SetDataPart(std::move(part));
    if (data) field->SetDataSource(data);
    return field;
  }
  // A part of the class, made as a form load makes it.
  template <class TPart>
  static std::unique_ptr<TPart> NewPart() {
    return std::make_unique<TPart>(nullptr);
  }

  TStartup startup;
  test::TTestEntitySession session;
  std::vector<TReportFieldCustom*> fields;
};

}  // namespace kx::testing
