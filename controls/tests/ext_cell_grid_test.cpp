// The first-generation cell grid: the sliding row window, the focus cell that column 0 never takes,
// keys bounded by the data rows, the pressed header, hot cells and AutoFitColumns.
#include "controls/ext_cell_grid.h"

#include <gtest/gtest.h>

#include "controls/controls_init.h"
#include "controls/tests/image_panel_fixture.h"

namespace kx::testing {
namespace {

using KxExtCtrls::TKxCellGrid;

class KxExtCellGridTest : public ImagePanelFixture {
 protected:
  void SetUp() override {
    ImagePanelFixture::SetUp();
    RegisterControls();
  }
  // Five visible rows of three columns over `dataRows` data rows; cell texts name the data row.
  TKxCellGrid* Grid(int dataRows) {
    auto* g = Make<TKxCellGrid>(form, 10, 10, 330, 200);
    g->SetRowCount(5);
    g->SetColumnCount(3);
    g->SetDataRowCount(dataRows);
    Run();
    for (int r = 0; r < 5; ++r) {
      g->SetRowData(r, 1000 + r);
      for (int c = 0; c < 3; ++c) g->GetCell(c, r)->Text().SetText("R" + std::to_string(r));
    }
    return g;
  }
  static TPoint OnClient(TKxCellGrid* g, int x, int y) { return g->ClientPanel().ClientToScreen(TPoint{x, y}); }
};

TEST_F(KxExtCellGridTest, ScrollingDownOneRowKeepsTheCellsStillShownAndAddsAnEmptyRow) {
  auto* g = Grid(20);
  ASSERT_TRUE(g->VertScrollBar().Visible());
  std::vector<KxExtCtrls::TGridCell*> before;
  for (int r = 0; r < 5; ++r) before.push_back(g->GetCell(1, r));
  g->VertScrollBar().SetPosition(1);
  EXPECT_EQ(g->TopRow(), 1);
  for (int r = 0; r < 4; ++r) {
    EXPECT_EQ(g->GetCell(1, r), before[r + 1]) << r;
    EXPECT_EQ(g->GetCell(1, r)->Position, (TPoint{1, r}));
    EXPECT_EQ(g->GetRowData(r), 1001 + r);
  }
  ASSERT_NE(g->GetCell(1, 4), nullptr);
  EXPECT_FALSE(g->GetCell(1, 4)->HasText());
  EXPECT_EQ(g->GetCell(1, 4)->Position, (TPoint{1, 4}));
  EXPECT_EQ(g->GetRowData(4), 0);
  // Back up by two: two empty rows at the top, the rows shown before move down.
  KxExtCtrls::TGridCell* first = g->GetCell(2, 0);
  g->VertScrollBar().SetPosition(0);  // clamped move of one row
  EXPECT_EQ(g->GetCell(2, 1), first);
  EXPECT_FALSE(g->GetCell(2, 0)->HasText());
  EXPECT_EQ(g->GetRowData(0), 0);
  EXPECT_EQ(g->GetCell(0, 5), nullptr);
  EXPECT_EQ(g->GetCell(3, 0), nullptr);
}

TEST_F(KxExtCellGridTest, ColumnZeroNeverTakesTheFocus) {
  auto* g = Grid(20);
  EXPECT_EQ(g->FocusCell(), (TPoint{1, 0}));
  g->SetFocus();
  backend->Click(OnClient(g, 50, 3 * 20 + 5));  // column 0, window row 2
  Run();
  EXPECT_EQ(g->FocusCell(), (TPoint{1, 0}));
  backend->Click(OnClient(g, 250, 3 * 20 + 5));
  Run();
  EXPECT_EQ(g->FocusCell(), (TPoint{2, 2}));
  backend->PressKey(VK_LEFT);
  backend->PressKey(VK_LEFT);
  backend->PressKey(VK_LEFT);
  Run();
  EXPECT_EQ(g->FocusCell(), (TPoint{1, 2}));
  backend->PressKey(VK_RIGHT);
  backend->PressKey(VK_RIGHT);
  Run();
  EXPECT_EQ(g->FocusCell(), (TPoint{2, 2}));
  EXPECT_TRUE(g->Focused());
}

TEST_F(KxExtCellGridTest, TheKeysStayWithinTheDataRowsAndScrollToTheFocus) {
  auto* g = Grid(3);
  g->SetFocus();
  for (int i = 0; i < 4; ++i) backend->PressKey(VK_DOWN);
  Run();
  EXPECT_EQ(g->FocusCell(), (TPoint{1, 2}));
  backend->PressKey(VK_UP);
  backend->PressKey(VK_UP);
  backend->PressKey(VK_UP);
  Run();
  EXPECT_EQ(g->FocusCell(), (TPoint{1, 0}));
  // Past the visible rows the grid scrolls so that the focus row is the last one shown.
  g->SetDataRowCount(20);
  for (int i = 0; i < 6; ++i) backend->PressKey(VK_DOWN);
  Run();
  EXPECT_EQ(g->FocusCell(), (TPoint{1, 6}));
  EXPECT_EQ(g->TopRow(), 2);
  g->SetFocusCell(1, 99);  // clamped to the data rows
  EXPECT_EQ(g->FocusCell(), (TPoint{1, 19}));
  EXPECT_EQ(g->TopRow(), 15);
}

// PgUp and PgDn move by the rows shown less one, Home and End to the first and last column, with Ctrl
// to the first and last data row; the rows shown follow the focus.
TEST_F(KxExtCellGridTest, PageAndHomeEndKeysMoveTheFocusAndTheRowsFollow) {
  auto* g = Grid(20);
  g->SetFocus();
  struct TStep {
    uint16_t key;
    TShiftState shift;
    TPoint focus;
    int top;
  } steps[] = {{VK_NEXT, 0, {1, 4}, 0},  {VK_NEXT, 0, {1, 8}, 4},   {VK_END, 0, {2, 8}, 4},
               {VK_PRIOR, 0, {2, 4}, 4}, {VK_HOME, 0, {1, 4}, 4},   {VK_END, ssCtrl, {2, 19}, 15},
               {VK_NEXT, 0, {2, 19}, 15}, {VK_HOME, ssCtrl, {1, 0}, 0}, {VK_PRIOR, 0, {1, 0}, 0}};
  for (const TStep& s : steps) {
    backend->PressKey(s.key, s.shift);
    Run();
    EXPECT_EQ(g->FocusCell(), s.focus) << s.key << " " << s.shift;
    EXPECT_EQ(g->TopRow(), s.top) << s.key << " " << s.shift;
  }
  EXPECT_TRUE(g->Focused());
}

TEST_F(KxExtCellGridTest, HeaderPressesAndHotCells) {
  auto* g = Grid(20);
  KxExtCtrls::TGridColumn* column = g->GetColumn(1);
  column->LeftIcons().AddIcon()->SetImageAddr("img16");
  backend->MouseDown(OnClient(g, 150, 5));
  Run();
  EXPECT_TRUE(column->Pressed());
  EXPECT_TRUE(column->Caption().TextStyle() & tsActive);
  EXPECT_TRUE(column->LeftIcons().Icon(0)->Style() & isPressedLook);
  EXPECT_EQ(g->PressedCell(), (TPoint{1, -1}));
  backend->MouseUp(OnClient(g, 150, 5));
  Run();
  EXPECT_FALSE(column->Pressed());
  EXPECT_FALSE(column->LeftIcons().Icon(0)->Style() & isPressedLook);
  EXPECT_EQ(g->PressedCell(), (TPoint{-1, -1}));
  // Only header and column-0 cells become hot.
  backend->MouseMove(OnClient(g, 150, 5));
  Run();
  EXPECT_EQ(g->HotCell(), (TPoint{1, -1}));
  backend->MouseMove(OnClient(g, 50, 45));
  Run();
  EXPECT_EQ(g->HotCell(), (TPoint{0, 1}));
  backend->MouseMove(OnClient(g, 150, 45));
  Run();
  EXPECT_EQ(g->HotCell(), (TPoint{-1, -1}));
}

TEST_F(KxExtCellGridTest, AutoFitColumnsWidensToTheWidestText) {
  auto* g = Grid(20);
  g->GetCell(1, 3)->Text().SetText("Очень длинный текст в ячейке колонки"_cp);
  g->GetCell(0, 3)->Text().SetText("Очень длинный текст в ячейке колонки"_cp);
  g->AutoFitColumns();
  TSize size;
  g->GetCell(1, 3)->Text().GetTextSize(g->ClientPanel().Canvas(), size);
  EXPECT_EQ(g->GetColumn(1)->Width(), size.cx + 8 + 1);
  EXPECT_GT(g->GetColumn(1)->Width(), 100);
  EXPECT_EQ(g->GetColumn(2)->Width(), 100);  // short texts keep the width
  EXPECT_EQ(g->GetColumn(0)->Width(), 100);  // column 0 is not fitted
  Run();
  EXPECT_TRUE(g->HorzScrollBar().Visible());
}

TEST_F(KxExtCellGridTest, CellRectanglesLeaveTheFixedColumnInPlace) {
  auto* g = Grid(20);
  g->GetColumn(1)->SetWidth(300);
  Run();
  ASSERT_TRUE(g->HorzScrollBar().Visible());
  g->HorzScrollBar().SetPosition(40);
  EXPECT_EQ(g->GetCellRect(0, 0), (TRect{0, 20, 100, 40}));
  EXPECT_EQ(g->GetCellRect(1, 0), (TRect{60, 20, 360, 40}));
  EXPECT_EQ(g->GetCellRect(2, -1), (TRect{360, 0, 460, 20}));
  EXPECT_EQ(g->CellAt({30, 10}), (TPoint{0, -1}));
  EXPECT_EQ(g->CellAt({70, 25}), (TPoint{0, 0}));  // the fixed column covers the scrolled one
  EXPECT_EQ(g->CellAt({120, 25}), (TPoint{1, 0}));
  g->SetFixedFirstColumn(false);
  EXPECT_EQ(g->GetCellRect(0, 0), (TRect{-40, 20, 60, 40}));
}

}  // namespace
}  // namespace kx::testing
