// Report fields stored with their report form in a designer's session: each field's label comes back
// at the place and size it was given, the digit field with its cell count.
#include <gtest/gtest.h>

#include "reports/print_counters.h"
#include "reports/report_fields.h"
#include "reports/tests/report_generation_fixture.h"

namespace kx::testing {
namespace {

using ReportFieldsStoreTest = ReportGenerationFixture;

TEST_F(ReportFieldsStoreTest, FieldsComeBackAtTheirPlacesAfterTheFormIsStored) {
  RegisterReportFieldClasses();
  RegisterPrintCounterClasses();
  TReportForm* design = NewReport();
  ASSERT_NE(design, nullptr);
  TReportPanel* band = AddBand(NewPage(design), rptMain, 300);
  auto* text = Place<TReportField>(band);
  text->SetDataPart(std::make_unique<TDPPrintPageNum>(nullptr));
  text->FieldLabel()->SetBoundsRect({300, 10, 500, 60});
  auto* digits = Place<TReportDigitField>(band);
  digits->SetDataPart(std::make_unique<TDPPrintPageNum>(nullptr));
  static_cast<TKxRepDigitLabel*>(digits->FieldLabel())->SetDigitCount(4);
  digits->FieldLabel()->SetBoundsRect({520, 10, 720, 60});
  design->SaveResource();
  design->Free();
  Run();

  TReportForm* again = Load(*address);
  ASSERT_NE(again, nullptr);
  TCustomScenarioEntity* stored = again->GetChild(0)->GetChild(0);
  ASSERT_EQ(stored->GetChildCount(), 2);
  auto* storedText = dynamic_cast<TReportField*>(stored->GetChild(0));
  auto* storedDigits = dynamic_cast<TReportDigitField*>(stored->GetChild(1));
  ASSERT_NE(storedText, nullptr);
  ASSERT_NE(storedDigits, nullptr);
  EXPECT_EQ(storedText->FieldLabel()->BoundsRect(), (TRect{300, 10, 500, 60}));
  EXPECT_EQ(storedDigits->FieldLabel()->BoundsRect(), (TRect{520, 10, 720, 60}));
  EXPECT_EQ(static_cast<TKxRepDigitLabel*>(storedDigits->FieldLabel())->DigitCount(), 4);
}

}  // namespace
}  // namespace kx::testing
