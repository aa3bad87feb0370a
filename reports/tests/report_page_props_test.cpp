// The page-properties panel over one report page: loading the page into the controls and the sample
// page, the paper list, the centimetre edits, the margins, and saving back in order.
#include <gtest/gtest.h>

#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/spin_edit.h"
#include "reports/report_form.h"
#include "reports/report_model.h"
#include "reports/tests/report_fixture.h"

namespace kx::testing {
namespace {

// Drives the page-properties panel against a real report page. The fixture builds a page entity
// with its control, hands it to a panel on the form, and Load puts geometry on the real page
// before the panel reads it again. Changes made in the controls go to the panel's sample page at
// once and reach the real page only when OkAction is executed, so the tests compare the two pages
// before and after it.
class ReportPagePropsTest : public ReportFixture {
 protected:
  void SetUp() override {
    ReportFixture::SetUp();
    entity = new TReportPage(nullptr);
    // The control must exist before SetPage, since Real() and the tests reach the page through it.
    entity->BuildControl();
    panel = new TReportPagePropPanel(form);
    panel->SetBounds(0, 0, 600, 400);
    panel->SetParent(form);
    panel->SetPage(entity);
    Run();
  }
  // The panel goes first, while the entity it was given still exists, and both go before the base
  // fixture takes down the form.
  void TearDown() override {
    delete panel;
    entity->Free();
    ReportFixture::TearDown();
  }
  TKxReportPage* Real() { return entity->PageControl(); }
  // Orientation is set first because changing it swaps the size and turns the print rectangle; the
  // two setters after it then store exactly the values passed in. LoadValues is needed because
  // these calls bypass the panel.
  void Load(uint8_t orientation, TSize size, TRect print) {
    Real()->SetOrientation(orientation);
    Real()->SetPageSize(size.cx, size.cy);
    Real()->SetPrintRect(print);
    panel->LoadValues();
  }
  static std::string Shown(TKxSpinEdit* edit) { return edit->Edit().Text().Text(); }

  TReportPage* entity = nullptr;
  TReportPagePropPanel* panel = nullptr;
};

TEST_F(ReportPagePropsTest, LoadingShowsThePortraitSizeThePaperAndTheMargins) {
  EXPECT_EQ(panel->Caption, std::string("Свойства страницы"_cp));
  ASSERT_EQ(panel->PaperBox()->GetCount(), 6);
  // The item data packs the portrait size in 0.1 mm as height * 10000 + width: A4 is 2980 * 10000
  // + 2100 = 29802100. Zero marks the entry for a free size.
  const std::pair<std::string_view, intptr_t> papers[] = {{"Другой"_cp, 0},
                                                     {"A3 (29,8 x 42 см)"_cp, 42002980},
                                                     {"A4 (21 x 29,8 см)"_cp, 29802100},
                                                     {"A5 (14,9 x 21 см)"_cp, 21001490},
                                                     {"Конверт E65,DL (11 x 22 см)"_cp, 22001100},
                                                     {"Конверт C5 (16,2 x 22,9 см)"_cp, 22901620}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(panel->PaperBox()->GetItem(i)->Text(), papers[i].first);
    EXPECT_EQ(panel->PaperBox()->GetItem(i)->IntData, papers[i].second);
  }
  // The edits hold centimetres, so two decimals reach 0.1 mm, the unit of the page geometry.
  for (TKxSpinEdit* e : {panel->WidthEdit(), panel->HeightEdit(), panel->TopEdit(), panel->BottomEdit()}) {
    EXPECT_EQ(e->MinValue, 0);
    EXPECT_EQ(e->MaxValue, 1000);
    EXPECT_EQ(e->Increment, 0.5);
    EXPECT_EQ(e->Decimals(), 2);
  }
  // The sample shows the whole sheet, without grid or level panel.
  EXPECT_EQ(panel->SamplePage()->ZoomMode(), rzmWholePage);
  EXPECT_EQ(panel->SamplePage()->PageOptions() & rpoGrid, 0);
  EXPECT_FALSE(panel->SamplePage()->LevelPanel().Visible());

  // Size and Print are in 0.1 mm as the page stores them; the texts and the four margins are in
  // centimetres, with Width and Height always those of the upright sheet.
  struct TCase {
    uint8_t Orientation;
    TSize Size;
    TRect Print;
    intptr_t Paper;
    const char* Width;
    const char* Height;
    bool EditsEnabled;
    double Top, Left, Right, Bottom;
  };
  // Margins are distances to the sheet's edges: in the second row the right one is (2980 - 2880) /
  // 100 = 1 and the bottom one (2100 - 2000) / 100 = 1. The third row is 2970 high, not 2980, so
  // no paper matches and the edits stay open.
  const TCase cases[] = {
      {0, {2100, 2980}, {100, 100, 2000, 2880}, 29802100, "21,00", "29,80", false, 1, 1, 1, 1},
      // A landscape A4: the portrait size is shown.
      {1, {2980, 2100}, {150, 50, 2880, 2000}, 29802100, "21,00", "29,80", false, 0.5, 1.5, 1, 1},
      {0, {2100, 2970}, {0, 0, 2100, 2970}, 0, "21,00", "29,70", true, 0, 0, 0, 0},
      {1, {2100, 1490}, {200, 200, 1900, 1290}, 21001490, "14,90", "21,00", false, 2, 2, 2, 2},
  };
  // One panel serves all the rows, so each load must also undo the previous state: the third
  // enables the edits the second disabled, and the fourth disables them again.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Width + std::string(" x ") + c.Height);
    Load(c.Orientation, c.Size, c.Print);
    EXPECT_EQ(panel->PaperBox()->GetSelectedData(), c.Paper);
    EXPECT_EQ(Shown(panel->WidthEdit()), c.Width);
    EXPECT_EQ(Shown(panel->HeightEdit()), c.Height);
    EXPECT_EQ(panel->WidthEdit()->Enabled(), c.EditsEnabled);
    EXPECT_EQ(panel->HeightEdit()->Enabled(), c.EditsEnabled);
    EXPECT_EQ(panel->LandscapeButton()->Checked(), c.Orientation == 1);
    EXPECT_EQ(panel->PortraitButton()->Checked(), c.Orientation == 0);
    EXPECT_DOUBLE_EQ(panel->TopEdit()->Value(), c.Top);
    EXPECT_DOUBLE_EQ(panel->LeftEdit()->Value(), c.Left);
    EXPECT_DOUBLE_EQ(panel->RightEdit()->Value(), c.Right);
    EXPECT_DOUBLE_EQ(panel->BottomEdit()->Value(), c.Bottom);
    // Unlike the edits, the sample keeps the sheet as it lies, so a landscape size is not turned
    // here.
    EXPECT_EQ(panel->SamplePage()->PageSize(), c.Size);
    EXPECT_EQ(panel->SamplePage()->PrintRect(), c.Print);
  }
}

TEST_F(ReportPagePropsTest, EditsChangeTheSampleAndOkCopiesItBack) {
  // A height of 2970 matches no listed paper, which leaves the size edits enabled for the changes
  // below.
  Load(0, {2100, 2970}, {0, 0, 2100, 2970});
  EXPECT_TRUE(panel->PrintDateCheck()->Checked());
  // Margins of 1 cm on a 2100 x 2980 portrait page.
  panel->HeightEdit()->SetValue(29.8);
  for (TKxSpinEdit* e : {panel->TopEdit(), panel->LeftEdit(), panel->RightEdit(), panel->BottomEdit()}) e->SetValue(1);
  EXPECT_EQ(panel->SamplePage()->PageSize(), (TSize{2100, 2980}));
  EXPECT_EQ(panel->SamplePage()->PrintRect(), (TRect{100, 100, 2000, 2880}));
  // The real page is untouched until OK.
  EXPECT_EQ(Real()->PageSize(), (TSize{2100, 2970}));

  // A4 picked on a landscape page: a 2980 x 2100 sheet, the edits 21,00 and 29,80 and disabled.
  panel->LandscapeButton()->SetChecked(true);
  // Paper is picked by its portrait data even on a landscape page; only the sample sheet is
  // turned.
  panel->PaperBox()->SelectByData(29802100);
  EXPECT_EQ(Shown(panel->WidthEdit()), "21,00");
  EXPECT_EQ(Shown(panel->HeightEdit()), "29,80");
  EXPECT_FALSE(panel->WidthEdit()->Enabled());
  EXPECT_FALSE(panel->HeightEdit()->Enabled());
  EXPECT_EQ(panel->SamplePage()->Orientation(), 1);
  EXPECT_EQ(panel->SamplePage()->PageSize(), (TSize{2980, 2100}));
  // The 1 cm margins survive the turn: right is 2980 - 100 = 2880, bottom 2100 - 100 = 2000.
  EXPECT_EQ(panel->SamplePage()->PrintRect(), (TRect{100, 100, 2880, 2000}));
  // "Другой" frees the edits again.
  panel->PaperBox()->SelectByData(0);
  EXPECT_TRUE(panel->WidthEdit()->Enabled());

  panel->PrintDateCheck()->SetChecked(false);
  // Copying back has to set the orientation before the size; the other way round, the swap would
  // turn 2980 x 2100 back into 2100 x 2980.
  panel->OkAction()->Execute();
  EXPECT_EQ(Real()->Orientation(), 1);
  EXPECT_EQ(Real()->PageSize(), (TSize{2980, 2100}));
  EXPECT_EQ(Real()->PrintRect(), (TRect{100, 100, 2880, 2000}));
  EXPECT_FALSE(entity->GetPrintDate());
}

TEST_F(ReportPagePropsTest, AZeroSizeKeepsTheSampleSheet) {
  Load(0, {2100, 2970}, {0, 0, 2100, 2970});
  // Zero is within the edit's own range, so it is the panel that has to leave the sample's size
  // alone.
  panel->WidthEdit()->SetValue(0);
  EXPECT_EQ(panel->SamplePage()->PageSize(), (TSize{2100, 2970}));
}

}  // namespace
}  // namespace kx::testing
