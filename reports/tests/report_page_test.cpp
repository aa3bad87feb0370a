// The report page control: its look, geometry setters, zoom modes, grid step, band arrangement and its
// property record.
#include <gtest/gtest.h>

#include "foundation/obj_maker.h"
#include "foundation/startup.h"
#include "objmodel/signals.h"
#include "scenario/main_form.h"
#include "scenario/sc_registries.h"
#include "platform/tests/error_text.h"
#include "reports/tests/report_fixture.h"
#include "values/component_saver.h"

namespace kx::testing {
namespace {

// Checks the page control through its public geometry and through pixels read back from the form's
// window. The fixture supplies a fresh page for each test; most tests set scale, size or bands on
// it and compare the result with values worked out by hand.
class ReportPage : public ReportFixture {
 protected:
  // A pixel of the page's client panel as shown.
  TColor Shown(TPoint clientPoint) {
    // The backend wants coordinates relative to the form's window, so the point goes from client
    // panel to screen and then loses the form's origin.
    const TPoint s = ScreenOfClient(clientPoint);
    return backend->WindowPixel(form, s.X - form->Left(), s.Y - form->Top());
  }
};

TEST_F(ReportPage, NewControlShowsACentredSheetWithBorderShadowPrintRectangleAndGrid) {
  EXPECT_EQ(page->PageSize(), (TSize{2100, 2980}));
  EXPECT_EQ(page->PrintRect(), (TRect{100, 100, 2000, 2880}));
  EXPECT_EQ(page->PageOptions(), 0x5F);
  EXPECT_EQ(page->Margin(), 50);
  page->SetZoomMode(rzmWholePage);  // no scroll bar: centred both ways
  Run();
  // The centring formulas below hold only if no scroll bar takes part of the client area.
  ASSERT_FALSE(page->HorzScrollBar().Visible());
  ASSERT_FALSE(page->VertScrollBar().Visible());
  const TRect pr = page->GetPageRect();
  const TRect client = page->ClientPanel().GetClientRect();
  EXPECT_EQ(pr.Left, (client.Width() - pr.Width()) / 2);
  EXPECT_EQ(pr.Top, (client.Height() - pr.Height()) / 2);
  const int midY = (pr.Top + pr.Bottom) / 2;
  const TPoint print = page->PageToClient(TPoint{100, 100});
  struct TSpot {
    const char* what;
    TPoint at;
    TColor color;
  };
  // Points on the sides are taken at mid-height or mid-width, away from the corners, because the
  // shadow is offset and does not begin level with the sheet's top.
  const TSpot spots[] = {
      {"surround", {pr.Left - 10, midY}, clGray},
      {"black border", {pr.Left, midY}, clBlack},
      {"white sheet", {pr.Left + 2, pr.Top + 2}, clWhite},
      {"shadow right", {pr.Right + 2, midY}, clBlack},
      {"shadow bottom", {(pr.Left + pr.Right) / 2, pr.Bottom + 2}, clBlack},
      {"no shadow at the top right", {pr.Right + 2, pr.Top + 1}, clGray},
      {"dotted print rectangle", {print.X - 1, print.Y - 1}, clGray},
  };
  for (const auto& s : spots) EXPECT_EQ(Shown(s.at), s.color) << s.what;
  // The first grid line runs along the print rectangle's left edge, shifted 30 darker than white.
  EXPECT_EQ(Shown({print.X, print.Y + 7}), ShiftColor(clWhite, -30));
}

// Each margin stays with its own side while the sheet turns. In the second case right is 2100 -
// 1900 = 200 and bottom 2980 - 2700 = 280, so the landscape rectangle ends at 2980 - 200 = 2780
// and 2100 - 280 = 1820.
TEST_F(ReportPage, OrientationSwapsTheSizeAndKeepsTheFourMargins) {
  struct TCase {
    TRect print;
    TRect landscape;
  } cases[] = {
      {{100, 100, 2000, 2880}, {100, 100, 2880, 2000}},
      {{50, 200, 1900, 2700}, {50, 200, 2780, 1820}},
  };
  for (const auto& c : cases) {
    // Portrait comes first so that the size and rectangle set next are not swapped by a later
    // turn.
    page->SetOrientation(0);
    page->SetPageSize(2100, 2980);
    page->SetPrintRect(c.print);
    page->SetOrientation(1);
    EXPECT_EQ(page->PageSize(), (TSize{2980, 2100}));
    EXPECT_EQ(page->PrintRect(), c.landscape);
    // Turning back must restore the exact numbers, with no drift from the round trip.
    page->SetOrientation(0);
    EXPECT_EQ(page->PageSize(), (TSize{2100, 2980}));
    EXPECT_EQ(page->PrintRect(), c.print);
  }
}

TEST_F(ReportPage, ZoomModesShowOnlyTheScrollBarsTheyAllow) {
  struct TCase {
    uint8_t mode;
    double zoom;
    bool horz, vert;
  } cases[] = {
      {rzmFixed, 2.0, true, true},
      {rzmFixed, 0.3, false, false},
      {rzmWholePage, 4.0, false, false},
      {rzmPageWidth, 4.0, false, true},  // the width fits, the height runs on
  };
  // The two fitting modes are given a zoom of 4, which would overflow the client panel if they
  // used it; the missing bars show that the fit decides.
  for (const auto& c : cases) {
    page->SetZoom(c.zoom);
    page->SetZoomMode(c.mode);
    page->UpdateScrollBars();
    Run();
    EXPECT_EQ(page->HorzScrollBar().Visible(), c.horz) << int(c.mode) << " " << c.zoom;
    EXPECT_EQ(page->VertScrollBar().Visible(), c.vert) << int(c.mode) << " " << c.zoom;
    // Every case starts from the fixed mode, so its zoom is not set while a fitting mode is
    // active.
    page->SetZoomMode(rzmFixed);
  }
  // Page width: the sheet is 20 pixels narrower than the client panel, centred across, and starts at the
  // margin from the top, so that its vertical bar scrolls it.
  page->SetZoomMode(rzmPageWidth);
  Run();
  const TRect pr = page->GetPageRect(), client = page->ClientPanel().GetClientRect();
  // One pixel of tolerance covers rounding the scaled width to whole pixels.
  EXPECT_NEAR(pr.Width(), client.Width() - 20, 1);
  EXPECT_EQ(pr.Left, (client.Width() - pr.Width()) / 2);
  ASSERT_TRUE(page->VertScrollBar().Visible());
  EXPECT_EQ(pr.Top, 50);
}

// The pixel distance is step * base * zoom, and exactly 4 is enough: 1 * 4.0 and 100 * 0.04 both
// pass. At 0.32 * 2 a step of 5 gives 3.2 pixels, so 10 is taken with 6.4. In the last case 25600
// would give only 2.56.
TEST_F(ReportPage, GridStepGrowsUntilItIsFourPixels) {
  struct TCase {
    double base, zoom;
    int32_t step;
  } cases[] = {
      {0.32, 1.0, 25},  // 10 gives 3.2 pixels
      {0.32, 2.0, 10},
      {1.0, 1.0, 5},
      {4.0, 1.0, 1},
      {0.04, 1.0, 100},
      {0.01, 0.01, 51200},  // the smallest scale: 5.12 pixels
  };
  for (const auto& c : cases) {
    page->SetZoom(c.zoom);
    page->SetBaseScale(c.base, c.base);
    EXPECT_EQ(page->GridStep(), c.step) << c.base << " x " << c.zoom;
  }
}

TEST_F(ReportPage, ConversionsRoundHalvesToEven) {
  // Half a pixel per unit puts every odd coordinate exactly on a half, the only place where the
  // rounding rule shows.
  page->SetBaseScale(0.5, 0.5);
  Paint();
  const TRect pr = page->GetPageRect();
  EXPECT_EQ(page->PageToClient(TPoint{3, 5}), (TPoint{pr.Left + 2, pr.Top + 2}));  // 1.5 -> 2, 2.5 -> 2
  EXPECT_EQ(page->PageToClient(TPoint{7, 0}), (TPoint{pr.Left + 4, pr.Top}));       // 3.5 -> 4
  // The way back divides by 0.5, so these results are exact and need no rounding.
  EXPECT_EQ(page->ClientToPage(TPoint{pr.Left + 4, pr.Top + 5}), (TPoint{8, 10}));
}

TEST_F(ReportPage, BandsAreStackedByTypeInsideThePrintRectangle) {
  // The bands are added out of their final order and only 10 wide, so both the order and the full
  // width must come from the arrangement; only the heights are kept.
  auto* header = Add<TKxReportPanel>(page, {0, 0, 10, 200});
  auto* bottom = Add<TKxReportPanel>(page, {0, 0, 10, 150});
  auto* top = Add<TKxReportPanel>(page, {0, 0, 10, 100});
  auto* footer = Add<TKxReportPanel>(page, {0, 0, 10, 80});
  auto* main = Add<TKxReportPanel>(page, {0, 0, 10, 300});
  auto* line = Add<TKxReportPanel>(page, {5, 6, 15, 16});
  // RealignAll is not called here: setting the types must be enough to arrange the stack.
  header->SetPanelType(rptHeader);
  bottom->SetPanelType(rptBottomRunTitle);
  top->SetPanelType(rptTopRunTitle);
  footer->SetPanelType(rptFooter);
  main->SetPanelType(rptMain);
  line->SetPanelType(rptLine);
  // Each band starts where the one above ends: 100 + 100 = 200, 200 + 200 = 400, 400 + 300 = 700,
  // 700 + 80 = 780.
  EXPECT_EQ(top->BoundsRect(), (TRect{100, 100, 2000, 200}));
  EXPECT_EQ(header->BoundsRect(), (TRect{100, 200, 2000, 400}));
  EXPECT_EQ(main->BoundsRect(), (TRect{100, 400, 2000, 700}));
  EXPECT_EQ(footer->BoundsRect(), (TRect{100, 700, 2000, 780}));
  // This band hangs from the bottom of the print rectangle, 2880 - 150 = 2730, instead of
  // following the footer.
  EXPECT_EQ(bottom->BoundsRect(), (TRect{100, 2730, 2000, 2880}));
  EXPECT_EQ(line->BoundsRect(), (TRect{5, 6, 15, 16}));  // data lines are not arranged
  EXPECT_EQ(bottom->DesignLines, fsTop);
  EXPECT_EQ(header->DesignLines, fsBottom);
  EXPECT_EQ(top->DesignLines, fsTop | fsBottom);
  // A suspended page only remembers the request.
  page->SetAlignSuspended(true);
  // The header shrinks from 200 to 50, but the main band must stay at 400 until the page is
  // realigned.
  header->SetBoundsRect({0, 0, 10, 50});
  EXPECT_TRUE(page->AlignPending());
  EXPECT_EQ(main->Top(), 400);
  page->SetAlignSuspended(false);
  page->RealignAll();
  EXPECT_FALSE(page->AlignPending());
  // The top band ends at 200 and the header is now 50 high, so the main band moves up to 250.
  EXPECT_EQ(main->Top(), 250);
}

TEST_F(ReportPage, RecordKeepsOrientationSizeAndPrintSpaceAndGreyLoadsAsWhite) {
  page->SetPageSize(1480, 2100);
  page->SetPrintRect({50, 60, 1400, 2000});
  // The turn comes last, so the record holds an already swapped size of 2100 x 1480. Loading must
  // not swap it a second time.
  page->SetOrientation(1);
  page->SetColor(clGray);
  TObjMaker maker;
  page->SaveProperties(maker);
  TComponentSaver saver(&maker);
  // A size is stored as two 32-bit numbers and a rectangle as four.
  EXPECT_EQ(GetCellDataSize(saver.GetValue("PageSize")), 8u);
  EXPECT_EQ(GetCellDataSize(saver.GetValue("PrintSpace")), 16u);
  // A new page starts as portrait 2100 x 2980, so matching values can only have come from the
  // record.
  auto* other = new TKxReportPage(form);
  other->SetParent(form);
  other->LoadProperties(maker);
  EXPECT_EQ(other->Color(), clWhite);
  EXPECT_EQ(other->Orientation(), 1);
  EXPECT_EQ(other->PageSize(), page->PageSize());
  EXPECT_EQ(other->PrintRect(), page->PrintRect());
  delete other;
}

// The cases cover a wrong kind of cell, too few bytes, a negative or huge size, an unknown
// orientation, and a rectangle whose width, 2147483647 + 2147483648, does not fit 32 bits.
TEST_F(ReportPage, DamagedKeysRaiseAndLeaveTheGeometry) {
  const std::string bad = std::string(kPanelBadPropertyValue);
  struct TCase {
    const char* key;
    // A function rather than a ready cell, so that each case creates its own cell when its turn
    // comes.
    PCell (*cell)();
  } cases[] = {
      {"PageSize", [] { return MakeRectCell({1, 2, 3, 4}); }},
      {"PageSize", [] { const uint8_t b[4] = {1, 2, 3, 4}; return CreateCell(CELL_NONE, b, 4); }},
      {"PageSize", [] { return MakePointCell({-5, 100}); }},
      {"PageSize", [] { return MakePointCell({2100, 2147483647}); }},
      {"PrintSpace", [] { return MakePointCell({1, 2}); }},
      {"PrintSpace", [] { return MakeRectCell({-2147483647 - 1, 0, 2147483647, 10}); }},
      {"Orientation", [] { return MakeIntCell(7); }},
  };
  for (const auto& c : cases) {
    // The record holds only the one damaged key, so the error must name that key.
    TObjMaker maker;
    TComponentSaver saver(&maker);
    saver.SetValue(c.key, c.cell());
    EXPECT_EQ(MessageOf([&] { page->LoadProperties(maker); }), bad + c.key) << c.key;
    // Checked after each failure, because the same page goes on to the next case and must still
    // have its starting geometry.
    EXPECT_EQ(page->PageSize(), (TSize{2100, 2980}));
    EXPECT_EQ(page->PrintRect(), (TRect{100, 100, 2000, 2880}));
  }
}

TEST_F(ReportPage, AClientWiderThanAnImageBufferPaintsDirectly) {
  // A stored size far past any screen: no off-screen image can be that wide.
  page->SetBounds(0, 0, 40000, 500);
  Paint();
  // Makes sure that the point (100, 100) read next lies on the surround and not on the sheet.
  ASSERT_GT(page->GetPageRect().Left, 100);  // centred far to the right
  EXPECT_EQ(Shown({100, 100}), clGray);
  // Back at an ordinary size the sheet must appear again, so the very wide paint leaves nothing
  // behind that spoils later ones.
  page->SetBounds(0, 0, 760, 560);
  Paint();
  EXPECT_EQ(Shown({page->GetPageRect().Left + 2, page->GetPageRect().Top + 2}), clWhite);
}

// While the library is registered, a recompute derives the scale from the display size; after
// EndAll the scale stays as it was set by hand.
TEST_F(ReportPage, StartUpFillsTheScaleAndDisplaySizeHooks) {
  StartClientClassLists();  // in the program the scenario's class lists start before the reports
  TStartup startup;
  RegisterReportsLibrary(startup);
  ASSERT_NE(GlobalReportSignal(), nullptr);
  // 800 pixels across an assumed 3200 x 2400.
  EXPECT_DOUBLE_EQ(ReportBaseScaleX(), 0.25);
  // 800 / 4000 = 0.2 across and 600 / 3000 = 0.2 down.
  SetReportDisplaySize(4000, 3000);
  EXPECT_DOUBLE_EQ(ReportBaseScaleX(), 0.2);
  EXPECT_DOUBLE_EQ(ReportBaseScaleY(), 0.2);
  SetReportDisplaySize(3200, 2400);
  // A scale set by hand is overwritten by the recompute, 800 / 3200 = 0.25, which proves that the
  // hook ran.
  SetReportBaseScale(0.5);
  RecomputeReportScreenScale();
  EXPECT_DOUBLE_EQ(ReportBaseScaleX(), 0.25);
  startup.EndAll();
  EXPECT_EQ(GlobalReportSignal(), nullptr);
  // The same two calls as before EndAll, now with the opposite result: 0.5 stays.
  SetReportBaseScale(0.5);
  RecomputeReportScreenScale();  // no hook any more
  EXPECT_DOUBLE_EQ(ReportBaseScaleX(), 0.5);
}

// Only exact halves go to the even side: 2.4999 and 2.5001 round to the nearest as usual. Values
// beyond 32 bits stop at the limits instead of wrapping. The lowest one is written as -2147483647
// - 1 because 2147483648 alone does not fit an int.
TEST(ReportRounding, HalvesGoToTheEvenNeighbour) {
  const std::pair<double, int32_t> cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2},
                                              {2.4999, 2}, {2.5001, 3}, {1e12, 2147483647}, {-1e12, -2147483647 - 1}};
  for (const auto& [v, r] : cases) EXPECT_EQ(RoundHalfEven(v), r) << v;
}

}  // namespace
}  // namespace kx::testing
