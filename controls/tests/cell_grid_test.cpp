// The cell grid: rows sliding with ScrollRows (objects and pixels), value bands, cell colours, cell
// buttons with their actions, hints over cut text and the hint text's wrapping.
#include "controls/cell_grid.h"

#include <gtest/gtest.h>

#include "controls/tests/grid_fixture.h"
#include "platform/ui/hint_window.h"

namespace kx::testing {
namespace {

class KxCellGridTest : public GridFixture {
 protected:
  // A cell grid of `rows` rows and three columns with a cell in every slot.
  TKxCellGrid* Cells(int rows, int width = 400, int height = 300) {
    auto* g = MakeGrid<TKxCellGrid>(width, height, 3);
    g->AutoCreateCells = true;
    g->SetRowCount(rows);
    g->SyncRows();
    return g;
  }
  // Fills row `row` as an owner paging data through the rows would: the text names the data row.
  static void Fill(TKxCellGrid* g, int row, int dataRow) {
    for (int c = 0; c < g->GetColumnCount(); ++c)
      g->CellAt({c, row})->GetText().SetText(std::string("Строка "_cp) + std::to_string(dataRow) + "/" + std::to_string(c));
  }
};

TEST_F(KxCellGridTest, ScrollingRowsUpKeepsTheCellsThatStayAndAppendsNewRows) {
  auto* g = Cells(10);
  std::vector<TGridCell*> before;
  for (int r = 0; r < 10; ++r) {
    before.push_back(g->CellAt({1, r}));
    before.back()->SetColor(0x10 + r);  // marks the cells that existed
  }
  g->SetCurrentCell({1, 6});
  g->ScrollRows(3, -2);
  ASSERT_EQ(g->Rows().Count(), 10);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(g->CellAt({1, r}), before[r]) << r;
  for (int r = 3; r < 8; ++r) EXPECT_EQ(g->CellAt({1, r}), before[r + 2]) << r;
  for (int r = 8; r < 10; ++r) {
    ASSERT_NE(g->CellAt({1, r}), nullptr) << r;
    EXPECT_EQ(g->CellAt({1, r})->Color(), 0) << r;  // a new, empty cell
  }
  for (int r = 0; r < 10; ++r) {
    EXPECT_EQ(g->CellAt({1, r})->Position, (TPoint{1, r}));
    EXPECT_EQ(g->GetRow(r)->Index, r);
  }
  EXPECT_EQ(g->CurrentCell(), (TPoint{1, 6}));
  // Down by three: three empty rows at the index, the last three rows go.
  TGridCell* second = g->CellAt({0, 1});
  g->ScrollRows(1, 3);
  EXPECT_EQ(g->CellAt({0, 4}), second);
  EXPECT_EQ(g->CellAt({0, 4})->Position, (TPoint{0, 4}));
  EXPECT_NE(g->CellAt({0, 1}), nullptr);
  // Without AutoCreateCells the new rows have no cells.
  g->AutoCreateCells = false;
  g->ScrollRows(0, -1);
  EXPECT_EQ(g->CellAt({0, 9}), nullptr);
  EXPECT_NE(g->GetRow(9), nullptr);
}

TEST_F(KxCellGridTest, ScrolledRowsLookExactlyLikeAFullRepaint) {
  auto* g = Cells(10);
  for (int r = 0; r < 10; ++r) Fill(g, r, r);
  g->SetFocus();
  g->SetCurrentCell({1, 4});
  Run();
  const TRect rows = g->GetRowsRect();
  for (int delta : {-2, 1, -1, 3}) {
    // The owner pages: the picture moves, then it fills the rows that came in.
    g->ScrollRows(3, delta);
    for (int r = 0; r < 10; ++r)
      if (g->CellAt({0, r})->GetText().Text().empty()) Fill(g, r, 100 + r);
    Run();
    const std::vector<TColor> scrolled = Pixels(g, rows);
    g->ClientPanel().Invalidate();
    Run();
    EXPECT_EQ(scrolled, Pixels(g, rows)) << delta;
  }
}

TEST_F(KxCellGridTest, TwoValuesDrawInBandsWithTheLowerOneTallerForAnOddHeight) {
  auto* g = Cells(3);
  g->SetDrawLines(false);
  g->SetRowHeight(21);
  TGridCell* cell = g->CellAt({1, 0});
  for (int k = 0; k < 2; ++k) {
    TKxImageContainer& image = cell->GetValue(k)->Image();
    image.SetBorder(0);
    image.SetStyle(isStretch);  // the image fills its band exactly
    image.SetImageAddr(k == 0 ? "img16" : "wide");
  }
  g->InvalidateRows();
  Run();
  const TRect r = cell->GetRect();
  const TColor upper = Pixel(g, r.Left + 50, r.Top), lower = Pixel(g, r.Left + 50, r.Bottom - 1);
  ASSERT_NE(upper, lower);
  int upperRows = 0, lowerRows = 0;
  for (int y = r.Top; y < r.Bottom; ++y) {
    const TColor p = Pixel(g, r.Left + 50, y);
    upperRows += p == upper;
    lowerRows += p == lower;
    if (y < r.Top + 10) {
      EXPECT_EQ(p, upper) << y;
    }
  }
  EXPECT_EQ(upperRows, 10);
  EXPECT_EQ(lowerRows, 11);
}

TEST_F(KxCellGridTest, ACellColourFillsTheCellAndTheCurrentCellShowsItHalfDarker) {
  auto* g = Cells(3);
  constexpr TColor kRed = 0x0000C8;
  g->CellAt({1, 1})->SetColor(kRed);
  g->CellAt({2, 1})->SetColor(kRed);
  g->SetFocus();
  g->SetCurrentCell({2, 1});
  Run();
  const TRect plain = g->CellAt({1, 1})->GetRect(), current = g->CellAt({2, 1})->GetRect();
  EXPECT_EQ(Pixel(g, plain.Left + 30, plain.Top + 5), kRed);
  // The item skin's gradient runs from the blended colour (red 100) 40 steps lighter.
  const TColor c = Pixel(g, current.Left + 30, current.Top + 5);
  EXPECT_GE(c & 0xFF, 100u);
  EXPECT_LE(c & 0xFF, 140u);
  EXPECT_LE((c >> 16) & 0xFF, 40u);
}

TEST_F(KxCellGridTest, ACellButtonClicksOnlyWhenReleasedOverIt) {
  auto* g = Cells(3);
  TGridCell* cell = g->CellAt({1, 1});
  cell->SetButtonCount(2);
  TGCButton* last = cell->GetButton(1);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(cell->GetButton(2), nullptr);
  EXPECT_EQ(last->GetRect(), (TRect{80, 0, 100, 20}));  // the cell is 100 x 20
  std::vector<std::string> order;
  TObject* invoker = nullptr;
  auto* action = new TKxAction(form);
  action->OnExecute = [&](TObject* a) {
    order.push_back("action");
    invoker = static_cast<TKxAction*>(a)->InvokingObject();
  };
  last->SetAction(action);
  last->OnClick = [&](TObject* sender) {
    order.push_back("click");
    EXPECT_EQ(sender, last);
  };
  const TRect r = cell->GetRect();
  const TPoint onButton = OnClient(g, r.Left + 90, r.Top + 10);
  backend->MouseDown(onButton);
  Run();
  EXPECT_TRUE(last->Down());
  EXPECT_TRUE(last->Image().Style() & isPressedLook);
  EXPECT_EQ(g->CurrentCell(), (TPoint{1, 1}));  // the grid selects the cell too
  backend->MouseUp(onButton);
  Run();
  EXPECT_FALSE(last->Down());
  EXPECT_EQ(order, (std::vector<std::string>{"click", "action"}));
  EXPECT_EQ(invoker, last);
  EXPECT_EQ(action->InvokingObject(), nullptr);
  // Released over another cell: up without a click.
  backend->MouseDown(onButton);
  backend->MouseMove(OnClient(g, r.Left + 10, r.Top + 30));
  backend->MouseUp(OnClient(g, r.Left + 10, r.Top + 30));
  Run();
  EXPECT_FALSE(last->Down());
  EXPECT_EQ(order.size(), 2u);
  // Released over the other button of the same cell: no click either.
  backend->MouseDown(onButton);
  backend->MouseUp(OnClient(g, r.Left + 70, r.Top + 10));
  Run();
  EXPECT_FALSE(last->Down());
  EXPECT_FALSE(cell->GetButton(0)->Down());
  EXPECT_EQ(order.size(), 2u);
}

TEST_F(KxCellGridTest, AButtonTakesOnlyTheImageOfItsAction) {
  auto* g = Cells(1);
  TGCButton* b = (g->CellAt({1, 0})->SetButtonCount(1), g->CellAt({1, 0})->GetButton(0));
  auto* action = new TKxAction(form);
  action->SetImageName("img16");
  b->SetAction(action);
  EXPECT_EQ(b->Image().ImageAddr(), "img16");
  action->SetImageName("wide");
  EXPECT_EQ(b->Image().ImageAddr(), "wide");
  action->SetCaption("Caption");  // no client control: caption, enabled and visible are ignored
  action->SetEnabled(false);
  action->SetVisible(false);
  delete action;
  EXPECT_EQ(b->Action(), nullptr);
  b->Click();  // nothing to run
}

TEST_F(KxCellGridTest, AHintShowsOverCutTextAndGoesWhenTheMouseLeavesTheCell) {
  auto* g = Cells(3);
  TGridCell* cut = g->CellAt({1, 0});
  const std::string text("Очень длинный текст, который не помещается в колонку"_cp);
  cut->GetText().SetText(text);
  g->CellAt({2, 0})->GetText().SetText("Да"_cp);
  Run();
  EXPECT_TRUE(cut->TextCut);
  EXPECT_FALSE(g->CellAt({2, 0})->TextCut);
  const TRect r = cut->GetRect();
  backend->MouseMove(OnClient(g, r.Left + 20, r.Top + 5));
  Run();
  ASSERT_TRUE(Application->HintShowing());
  EXPECT_EQ(g->HintCell(), cut);
  EXPECT_EQ(Application->HintWindow()->Caption(), text);
  EXPECT_EQ(g->ClientPanel().Hint(), text);
  const TPoint corner = cut->CellToScreen({0, 0});
  EXPECT_EQ(Application->HintWindow()->Left(), corner.X);
  EXPECT_EQ(Application->HintWindow()->Top(), corner.Y);
  backend->MouseMove(OnClient(g, r.Left + 40, r.Top + 8));  // still over the cell: the hint stays
  Run();
  EXPECT_TRUE(Application->HintShowing());
  // Once the mouse rests, the application's own hint of the client panel shows at the same corner.
  backend->Advance(Application->HintPause + 10);
  EXPECT_TRUE(Application->HintShowing());
  EXPECT_EQ(Application->HintWindow()->Left(), corner.X);
  EXPECT_EQ(Application->HintWindow()->Top(), corner.Y);
  backend->MouseMove(OnClient(g, r.Left + 120, r.Top + 5));
  Run();
  EXPECT_FALSE(Application->HintShowing());
  EXPECT_EQ(g->HintCell(), nullptr);
  EXPECT_EQ(g->ClientPanel().Hint(), "");
  // Freeing the hint's cell takes the hint away.
  backend->MouseMove(OnClient(g, r.Left + 20, r.Top + 5));
  Run();
  ASSERT_EQ(g->HintCell(), cut);
  g->ResetCells();
  EXPECT_EQ(g->HintCell(), nullptr);
  EXPECT_FALSE(Application->HintShowing());
}

TEST(KxCellGridHintText, WrapsAfterBlanksAndHyphensAtTheWidth) {
  struct TCase {
    std::string text;
    int width;
    std::string expected;
  };
  const TCase cases[] = {
      {"short", 10, "short"},
      {"one two three four", 10, "one two \r\nthree four"},
      {"one two three four", 9, "one two \r\nthree \r\nfour"},
      {"alpha-beta-gamma", 8, "alpha-\r\nbeta-\r\ngamma"},
      {"unbreakablewordlonger", 5, "unbreakablewordlonger"},  // no place to break
      {"a b\r\nc d", 3, "a b\r\nc d"},
      {"", 10, ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(WrapHintText(c.text, c.width), c.expected) << c.text;
}

TEST_F(KxCellGridTest, LookupsOutOfRangeAnswerNothing) {
  auto* g = Cells(2);
  EXPECT_EQ(g->CellAt({3, 0}), nullptr);
  EXPECT_EQ(g->CellAt({0, 2}), nullptr);
  EXPECT_EQ(g->CellAt({-1, 0}), nullptr);
  g->SetCurrentCell({1, -1});
  EXPECT_EQ(g->GetCurrentCellObject(), nullptr);
  g->SetCurrentCell({1, 1});
  EXPECT_EQ(g->GetCurrentCellObject(), g->CellAt({1, 1}));
  EXPECT_EQ(g->CellAtClientPoint({150, 25}), g->CellAt({1, 0}));
  EXPECT_EQ(g->CellAtClientPoint({150, 5}), nullptr);  // the header row
  // A new column gets cells; the cells of the others stay.
  TGridCell* kept = g->CellAt({2, 1});
  g->SetColumnCount(4);
  EXPECT_EQ(g->CellAt({2, 1}), kept);
  ASSERT_NE(g->CellAt({3, 1}), nullptr);
  EXPECT_EQ(g->CellAt({3, 1})->Position, (TPoint{3, 1}));
  EXPECT_EQ(g->CellAt({3, 1})->Grid(), g);
}

}  // namespace
}  // namespace kx::testing
