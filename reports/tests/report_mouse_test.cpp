// The report page under the mouse, as a user drives it: clicks that select and climb, Shift toggling,
// the rubber band, dragging items and handles with snapping, the hint, the mover's status text and the
// level panel.
#include <gtest/gtest.h>

#include "controls/caption_editor.h"
#include "reports/tests/report_fixture.h"

namespace kx::testing {
namespace {

class ReportMouse : public ReportFixture {
 protected:
  void SetUp() override {
    ReportFixture::SetUp();
    page->OnStatusText = [this](const std::string& t) { statusTexts.push_back(t); };
  }
  // The centre of an item on the screen.
  TPoint Middle(TKxReportItem* item) {
    const TRect a = item->GetAbsoluteRect();
    return Screen({(a.Left + a.Right) / 2, (a.Top + a.Bottom) / 2});
  }
  TColor Shown(TPoint screen) { return backend->WindowPixel(form, screen.X - form->Left(), screen.Y - form->Top()); }
  std::vector<std::string> statusTexts;
};

TEST_F(ReportMouse, ClicksSelectShiftTogglesAndEmptySpaceClears) {
  auto* a = Add(page, {500, 500, 800, 700});
  auto* b = Add(page, {1000, 500, 1300, 700});
  auto* c = Add(page, {500, 1000, 800, 1200});
  Paint();
  ClickAt(Middle(a));
  ClickAt(Middle(b), ssShift);
  ClickAt(Middle(c), ssShift);
  EXPECT_EQ(Selected(), (std::vector<TKxReportItem*>{a, b, c}));
  ClickAt(Middle(b), ssShift);  // deselects only b
  EXPECT_EQ(Selected(), (std::vector<TKxReportItem*>{a, c}));
  ClickAt(Middle(b));  // a plain click makes b the only one
  EXPECT_EQ(Selected(), (std::vector<TKxReportItem*>{b}));
  ClickAt(Middle(b));  // the only selected top-level item clicked again: nothing stays selected
  EXPECT_TRUE(Selected().empty());
  ClickAt(Middle(a));
  ClickAt(Screen({1500, 1500}));
  EXPECT_TRUE(Selected().empty());
}

TEST_F(ReportMouse, RepeatedClicksClimbToTheBandAndBack) {
  auto* band = Add<TKxReportPanel>(page, {200, 200, 1800, 800});
  band->Caption = "Band";
  auto* label = Add(band, {100, 100, 600, 300});
  label->Caption = "Label";
  Paint();
  const TPoint at = Middle(label);
  const std::vector<TKxReportItem*> expected[] = {{label}, {band}, {label}, {band}};
  for (const auto& e : expected) {
    ClickAt(at);
    EXPECT_EQ(Selected(), e);
  }
  // The level panel shows the chain of the single selected item; clicking the band's bar selects it.
  ClickAt(at);
  ASSERT_EQ(Selected(), (std::vector<TKxReportItem*>{label}));
  Paint();
  const auto& levels = page->LevelPanel().Levels();
  ASSERT_EQ(levels.size(), 2u);
  EXPECT_EQ(levels[0].Item, label);
  EXPECT_EQ(levels[1].Item, band);
  const TRect bar = levels[1].Bar;
  EXPECT_LT(bar.Left, levels[0].Bar.Left);  // the outermost level on the left
  ClickAt(page->LevelPanel().ClientToScreen(TPoint{(bar.Left + bar.Right) / 2, bar.Top + 3}));
  EXPECT_EQ(Selected(), (std::vector<TKxReportItem*>{band}));
}

TEST_F(ReportMouse, RubberBandSelectsOnlyItemsWhollyInside) {
  auto* a = Add(page, {500, 500, 700, 600});
  auto* b = Add(page, {800, 500, 1000, 600});
  auto* across = Add(page, {1100, 500, 1600, 600});
  auto* before = Add(page, {500, 1500, 700, 1600});
  Paint();
  ClickAt(Middle(before));
  DragScreen(Screen({400, 400}), Screen({1200, 700}));
  EXPECT_EQ(Selected(), (std::vector<TKxReportItem*>{a, b}));
  EXPECT_FALSE(across->Selected());
  EXPECT_EQ(page->Selector(), nullptr);
}

TEST_F(ReportMouse, DraggingTwoItemsSnapsTheFirstToTheGridAndMovesBothAlike) {
  auto* a = Add(page, {510, 505, 810, 705});
  auto* b = Add(page, {1003, 1001, 1203, 1101});
  Paint();
  ClickAt(Middle(a));
  ClickAt(Middle(b), ssShift);
  // 13 x 7 pixels are 52 x 28 (0.1 mm), not a multiple of the grid step 25.
  const TPoint from = Middle(a);
  DragScreen(from, {from.X + 13, from.Y + 7});
  EXPECT_EQ(a->BoundsRect(), (TRect{550, 525, 850, 725}));  // left and top on the grid from (100, 100)
  EXPECT_EQ(b->BoundsRect(), (TRect{1043, 1021, 1243, 1121}));
  EXPECT_EQ(page->Mover(), nullptr);
  ASSERT_GE(statusTexts.size(), 2u);
  EXPECT_EQ(statusTexts[statusTexts.size() - 2], "550, 525, 850, 725 (300-200)");
  EXPECT_EQ(statusTexts.back(), "");
}

TEST_F(ReportMouse, FramesFollowTheMouseUntilRelease) {
  auto* a = Add(page, {500, 500, 800, 700});
  Paint();
  ClickAt(Middle(a));
  Paint();
  const TPoint edge = Screen({1000, 740});  // on the right edge of the frame below
  const TColor before = Shown(edge);
  const TPoint from = Middle(a);
  backend->MouseMove(from);
  backend->MouseDown(from);
  backend->MouseMove({from.X + 30, from.Y});
  backend->MouseMove({from.X + 50, from.Y + 25});
  Run();
  ASSERT_NE(page->Mover(), nullptr);
  const TRect frame = page->Mover()->Records().front().Current;
  EXPECT_EQ(frame, (TRect{700, 600, 1000, 800}));  // 200 x 100 (0.1 mm), already on the grid
  EXPECT_EQ(a->BoundsRect(), (TRect{500, 500, 800, 700}));  // not moved before the release
  // The XOR frame inverts what it crosses.
  EXPECT_EQ(Shown(edge), before ^ 0xFFFFFF);
  backend->MouseUp({from.X + 50, from.Y + 25});
  Run();
  EXPECT_EQ(a->BoundsRect(), (TRect{700, 600, 1000, 800}));
  EXPECT_EQ(page->Mover(), nullptr);
}

TEST_F(ReportMouse, DraggingACornerHandleSizesThroughTheGrid) {
  auto* a = Add(page, {500, 500, 800, 700});
  Paint();
  ClickAt(Middle(a));
  Paint();
  ASSERT_EQ(a->HandleCount(), 8);
  const TRect handle = a->Handles()[6];  // bottom-right
  const TPoint from = ScreenOfClient({handle.Left + 3, handle.Top + 3});
  DragScreen(from, {from.X + 20, from.Y + 10});  // 80 x 40
  EXPECT_EQ(a->BoundsRect(), (TRect{500, 500, 875, 750}));
}

TEST_F(ReportMouse, HintShowsPlaceAndSizeInCentimetresWithADecimalComma) {
  auto* a = Add(page, {500, 250, 805, 700});
  Paint();
  backend->MouseMove(Middle(a));
  Run();
  EXPECT_EQ(page->HintText(), "X=5,00 Y=2,50 \nW=3,05 H=4,50");
  backend->MouseMove(Screen({1500, 2000}));
  Run();
  EXPECT_EQ(page->HintText(), "");
  // Over a selected item the cursor tells what a drag would do.
  ClickAt(Middle(a));
  Paint();
  backend->MouseMove(Middle(a));
  Run();
  EXPECT_EQ(page->LastCursor(), crSizeAll);
  const TRect right = a->Handles()[2];
  backend->MouseMove(ScreenOfClient({right.Left + 3, right.Top + 3}));
  Run();
  EXPECT_EQ(page->LastCursor(), crSizeWE);
}

TEST_F(ReportMouse, OptionThirtyTwoLocksSelectionAndMoving) {
  auto* a = Add(page, {500, 500, 800, 700});
  Paint();
  page->SetPageOptions(rpoDefault | rpoNoMouseEdit);
  ClickAt(Middle(a));
  EXPECT_TRUE(Selected().empty());
  a->SetSelected(true);
  const TPoint from = Middle(a);
  DragScreen(from, {from.X + 40, from.Y});
  EXPECT_EQ(a->BoundsRect(), (TRect{500, 500, 800, 700}));
}

TEST_F(ReportMouse, DoubleClickReachesTheItemUnderTheMouse) {
  struct TCountingItem : TKxReportItem {
    int doubleClicks = 0;
    TPoint at;
    void DblClick(const TRepClickRecord& click) override {
      ++doubleClicks;
      at = click.Point;
    }
  };
  auto* a = Add<TCountingItem>(page, {400, 400, 800, 800});
  Paint();
  backend->DoubleClick(Screen({600, 500}));
  Run();
  EXPECT_EQ(a->doubleClicks, 1);
  EXPECT_NEAR(a->at.X, 200, 4);  // in the item's own 0.1 mm
  EXPECT_NEAR(a->at.Y, 100, 4);
}

TEST_F(ReportMouse, RightClickSelectsTheItemAndRunsItsClick) {
  auto* band = Add<TKxReportPanel>(page, {200, 200, 1800, 800});
  auto* label = Add(band, {100, 100, 600, 300});
  std::vector<std::pair<TMouseButton, TPoint>> clicks;
  label->Properties()->OnClick = [&](TObject*, const TKxClickRecord& c) { clicks.push_back({c.Button, c.Point}); };
  // The page's own click (its entity's design menu) runs only for empty space, once a release.
  std::vector<TMouseButton> pageClicks;
  page->Properties()->OnClick = [&](TObject*, const TKxClickRecord& c) { pageClicks.push_back(c.Button); };
  Paint();
  const TPoint at = Screen({650, 400});  // (350, 200) inside the label
  backend->MouseMove(at);
  backend->Click(at, mbRight);
  Run();
  EXPECT_TRUE(pageClicks.empty()) << "a right click on an item reached the page too";
  EXPECT_EQ(Selected(), (std::vector<TKxReportItem*>{label}));
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].first, mbRight);
  EXPECT_NEAR(clicks[0].second.X, 350, 4);
  // With the band selected, a right click on the label goes to the band (its selected ancestor).
  band->SetSelected(true);
  label->SetSelected(false);
  int bandClicks = 0;
  band->Properties()->OnClick = [&](TObject*, const TKxClickRecord&) { ++bandClicks; };
  backend->Click(at, mbRight);
  Run();
  EXPECT_EQ(bandClicks, 1);
  EXPECT_EQ(clicks.size(), 1u);
  EXPECT_TRUE(pageClicks.empty());
  // Empty space inside the sheet: the page's click, once for either button.
  const TPoint empty = Screen({1500, 1500});
  backend->MouseMove(empty);
  backend->Click(empty, mbRight);
  Run();
  backend->Click(empty, mbLeft);
  Run();
  EXPECT_EQ(pageClicks, (std::vector<TMouseButton>{mbRight, mbLeft}));
}

TEST_F(ReportMouse, EnterOnALabelEditsItsCaption) {
  auto* label = Add(page, {500, 500, 1300, 700});
  Paint();
  ClickAt(Middle(label));
  Key(VK_RETURN);
  TKxCaptionEditor* editor = LiveCaptionEditor();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->EditedContainer(), &label->TextContainer());
  TypeChars("Итог");
  Key(VK_RETURN);
  EXPECT_EQ(label->Text(), "Итог"_cp);
}

}  // namespace
}  // namespace kx::testing
