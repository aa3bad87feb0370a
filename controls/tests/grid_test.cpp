// The grid control: hit testing, proportional column sizing, the unclamped current cell and the keys,
// painting of lines and the current cell, horizontal scrolling, columns joining and leaving, the
// clickable header and the property records of the grid and its columns.
#include "controls/grid.h"

#include <gtest/gtest.h>

#include "controls/tests/grid_fixture.h"
#include "controls/kx_form.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "values/component_saver.h"

namespace kx::testing {
namespace {

class KxCustomGrid2Test : public GridFixture {};

TEST_F(KxCustomGrid2Test, APointAboveTheRowsIsNoCellAndRowZeroStartsBelowTheHeader) {
  auto* g = MakeGrid(400, 300, 3);
  ASSERT_EQ(g->RowHeight(), 20);
  ASSERT_EQ(g->HeaderHeight(), 20);
  EXPECT_EQ(g->CellAtPoint({150, 15}), (TPoint{1, -1}));  // the header row
  EXPECT_EQ(g->CellAtPoint({150, 20}), (TPoint{1, 0}));
  EXPECT_EQ(g->CellAtPoint({150, 39}), (TPoint{1, 0}));
  EXPECT_EQ(g->CellAtPoint({350, 50}), (TPoint{-1, -1}));  // right of the last column
  // Through the mouse: the header band never selects, the first row does.
  g->SetCurrentCell({2, 5});
  backend->Click(OnClient(g, 150, 15));
  Run();
  EXPECT_EQ(g->CurrentCell(), (TPoint{2, 5}));
  // The same press reaching the grid itself (under the header's panels) is ignored too.
  g->ClientPanel().Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(150, 15));
  g->ClientPanel().Perform(WM_LBUTTONUP, 0, MakeLParam(150, 15));
  EXPECT_EQ(g->CurrentCell(), (TPoint{2, 5}));
  backend->Click(OnClient(g, 150, 20));
  Run();
  EXPECT_EQ(g->CurrentCell(), (TPoint{1, 0}));
  // A middle press selects nothing; rows past RowCount are ignored.
  backend->Click(OnClient(g, 250, 45), mbMiddle);
  Run();
  EXPECT_EQ(g->CurrentCell(), (TPoint{1, 0}));
  g->SetRowCount(2);
  backend->Click(OnClient(g, 250, 65));
  Run();
  EXPECT_EQ(g->CurrentCell(), (TPoint{1, 0}));
}

TEST_F(KxCustomGrid2Test, ProportionalSizingSpreadsTheRestFromTheFirstColumn) {
  struct TCase {
    int width;
    std::vector<int> weights, expected;
  };
  const TCase cases[] = {
      {302, {100, 100, 100}, {101, 101, 100}},
      {298, {100, 100, 100}, {100, 99, 99}},
      {100, {50, 150}, {25, 75}},
      {10, {0, 0, 0}, {4, 3, 3}},  // no weights: only the rest is spread
  };
  for (const TCase& c : cases) {
    auto* g = MakeGrid(c.width, 200, static_cast<int>(c.weights.size()));
    for (size_t i = 0; i < c.weights.size(); ++i) g->GetColumn(static_cast<int>(i))->SetWeight(c.weights[i]);
    g->SetColumnSizing(1);
    Run();
    std::vector<int> widths;
    for (int i = 0; i < g->GetColumnCount(); ++i) widths.push_back(g->GetColumn(i)->Width());
    EXPECT_EQ(widths, c.expected) << c.width;
    EXPECT_FALSE(g->HorzScrollBar().Visible());
    delete g;
  }
}

TEST_F(KxCustomGrid2Test, ArrowsStopAtTheFixedAndLastColumnsButNotAtTheRows) {
  auto* g = MakeGrid(400, 300, 3);
  auto* other = Make(form, 450, 10, 40, 40);
  other->SetOptions(other->Options() | kpoFocusable);
  other->SetTabStop(true);
  g->SetFocus();
  g->SetCurrentCell({1, 0});
  int changes = 0;
  g->OnCurrentCellChanged = [&](TObject*) { ++changes; };
  backend->PressKey(VK_LEFT);
  Run();
  EXPECT_EQ(g->CurrentCell(), (TPoint{1, 0}));
  EXPECT_EQ(changes, 0);
  backend->PressKey(VK_RIGHT);
  backend->PressKey(VK_RIGHT);
  backend->PressKey(VK_RIGHT);
  Run();
  EXPECT_EQ(g->CurrentCell(), (TPoint{2, 0}));
  // Up on row 0 asks for row −1: without a handler it becomes current and nothing is highlighted.
  backend->PressKey(VK_UP);
  Run();
  EXPECT_EQ(g->CurrentCell(), (TPoint{2, -1}));
  EXPECT_EQ(Pixel(g, 250, 30), clWhite);
  // An owner's handler clamps the rows.
  g->OnCellChanging = [&](TObject*, TPoint& cell) { cell.Y = std::clamp(cell.Y, 0, g->RowCount() - 1); };
  backend->PressKey(VK_DOWN);
  backend->PressKey(VK_UP);
  backend->PressKey(VK_UP);
  Run();
  EXPECT_EQ(g->CurrentCell(), (TPoint{2, 0}));
  // The focus never left the grid.
  EXPECT_TRUE(g->Focused());
  EXPECT_FALSE(other->Focused());
}

// Page keys go to the first or last row and stay there, so PgDn on the last page keeps a cell
// highlighted; Home and End go to the first scrolling and the last column, with Ctrl also to the first
// and last row.
TEST_F(KxCustomGrid2Test, PageAndHomeEndKeysMoveTheCurrentCell) {
  auto* g = MakeGrid(400, 300, 4);
  g->SetRowCount(6);  // fewer rows than fit: the last one is drawn whole
  g->SetFocus();
  g->SetCurrentCell({2, 2});
  const int last = g->RowCount() - 1;
  struct TStep {
    uint16_t key;
    TShiftState shift;
    TPoint cell;
  } steps[] = {{VK_NEXT, 0, {2, last}},    {VK_NEXT, 0, {2, last}}, {VK_HOME, ssCtrl, {1, 0}},
               {VK_END, 0, {3, 0}},         {VK_HOME, 0, {1, 0}},    {VK_PRIOR, 0, {1, 0}},
               {VK_END, ssCtrl, {3, last}}, {VK_NEXT, 0, {3, last}}, {VK_PRIOR, 0, {3, 0}}};
  for (const TStep& s : steps) {
    backend->PressKey(s.key, s.shift);
    Run();
    EXPECT_EQ(g->CurrentCell(), s.cell) << s.key << " " << s.shift;
  }
  // PgDn twice on the last row: the last row's cell is still drawn as the current one.
  backend->PressKey(VK_NEXT);
  backend->PressKey(VK_NEXT);
  Run();
  ASSERT_EQ(g->CurrentCell(), (TPoint{3, last}));
  const int lastRowMiddle = g->HeaderHeight() + last * g->RowHeight() + g->RowHeight() / 2;
  EXPECT_NE(Pixel(g, 350, lastRowMiddle), clWhite);
  EXPECT_EQ(Pixel(g, 250, lastRowMiddle), clWhite);
  EXPECT_TRUE(g->Focused());
}

TEST_F(KxCustomGrid2Test, LinesAndTheCurrentCellArePainted) {
  auto* g = MakeGrid(400, 200, 3);
  g->SetFocus();
  g->SetCurrentCell({1, 1});
  Run();
  // Row 1 spans y 40..59 and column 1 x 100..199: the lines close it at its right and bottom.
  EXPECT_EQ(Pixel(g, 150, 59), kGridLineColor);
  EXPECT_EQ(Pixel(g, 299, 30), kGridLineColor);
  EXPECT_EQ(Pixel(g, 250, 30), clWhite);
  const TColor focused = Pixel(g, 150, 50);
  EXPECT_NE(focused, clWhite);
  EXPECT_GT((focused >> 16) & 0xFF, focused & 0xFF);  // the blue accent
  // Without the focus the cell keeps a highlight of another colour.
  auto* other = Make(form, 450, 10, 40, 40);
  other->SetOptions(other->Options() | kpoFocusable);
  other->SetFocus();
  Run();
  EXPECT_NE(Pixel(g, 150, 50), focused);
  EXPECT_NE(Pixel(g, 150, 50), clWhite);
  // Without lines the cells meet.
  g->SetDrawLines(false);
  Run();
  EXPECT_EQ(Pixel(g, 250, 59), clWhite);
  EXPECT_EQ(Pixel(g, 299, 30), clWhite);
}

TEST_F(KxCustomGrid2Test, TheCurrentCellScrollsIntoViewPastTheFixedColumns) {
  auto* g = MakeGrid(250, 200, 4);  // 400 pixels of columns in 250
  g->RequestScrollBarUpdate();
  Run();
  ASSERT_TRUE(g->HorzScrollBar().Visible());
  EXPECT_EQ(g->HorzScrollBar().Max(), 400);
  g->SetCurrentCell({3, 0});
  Run();
  EXPECT_EQ(g->ScrollOffset(), 150);
  EXPECT_EQ(g->CellRect({3, 0}).Right, 250);
  EXPECT_EQ(g->CellRect({0, 0}).Left, 0);                // the fixed column stays
  EXPECT_EQ(g->GetColumn(3)->Left(), 150);               // the header follows
  EXPECT_EQ(g->GetColumn(0)->Left(), 0);
  g->SetCurrentCell({1, 0});
  Run();
  EXPECT_EQ(g->ScrollOffset(), 0);  // back until its left edge meets the fixed column
  g->SetCurrentCell({0, 0});        // a fixed column never scrolls
  EXPECT_EQ(g->ScrollOffset(), 0);
}

TEST_F(KxCustomGrid2Test, ColumnsJoinAndLeaveThroughTheClientPanel) {
  auto* g = MakeGrid(400, 200, 2);
  auto* column = new TGridColumn(form);
  column->SetWidth(70);
  column->SetParent(&g->ClientPanel());
  ASSERT_EQ(g->GetColumnCount(), 3);
  EXPECT_EQ(column->GetIndex(), 2);
  EXPECT_EQ(column->Weight(), 70);
  EXPECT_EQ(column->Grid(), g);
  // A second join raises the plain error and leaves the list as it was.
  try {
    g->ColumnJoined(column);
    ADD_FAILURE() << "no error";
  } catch (const EKxException&) {
    ADD_FAILURE() << "the duplicate is a plain error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, kGridColumnTwice);
  }
  EXPECT_EQ(g->GetColumnCount(), 3);
  column->SetIndex(0);
  EXPECT_EQ(g->GetColumn(0), column);
  Run();
  EXPECT_EQ(g->GetColumn(1)->Left(), 70);
  column->SetParent(nullptr);
  EXPECT_EQ(g->GetColumnCount(), 2);
  EXPECT_EQ(column->Grid(), nullptr);
  delete column;
  // Freeing a column or lowering the count takes it out of the list.
  delete g->GetColumn(1);
  EXPECT_EQ(g->GetColumnCount(), 1);
  g->SetColumnCount(4);
  g->SetColumnCount(2);
  EXPECT_EQ(g->GetColumnCount(), 2);
  EXPECT_EQ(g->ClientPanel().ControlCount(), 2);
}

TEST_F(KxCustomGrid2Test, AClickableHeaderTracksTheMouseAndClicksOnlyOnARelease) {
  auto* g = MakeGrid(400, 200, 2);
  TGridColumn* c = g->GetColumn(1);
  c->SetClickable(true);
  int clicks = 0;
  c->OnClick = [&](TObject*) { ++clicks; };
  backend->MouseDown(At(c, 20, 10));
  Run();
  EXPECT_TRUE(c->Pressed());
  EXPECT_TRUE(c->State() & ssPressed);
  EXPECT_TRUE(c->Caption().TextStyle() & tsActive);
  backend->MouseMove(At(c, 200, 10));
  Run();
  EXPECT_FALSE(c->Pressed());
  backend->MouseMove(At(c, 30, 10));
  Run();
  EXPECT_TRUE(c->Pressed());
  backend->MouseUp(At(c, 30, 10));
  Run();
  EXPECT_FALSE(c->Pressed());
  EXPECT_EQ(clicks, 1);
  backend->MouseDown(At(c, 20, 10));
  backend->MouseMove(At(c, 20, 100));
  backend->MouseUp(At(c, 20, 100));
  Run();
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(c->Pressed());
  // A header that is not clickable never looks pressed.
  backend->Click(At(g->GetColumn(0), 20, 10));
  Run();
  EXPECT_FALSE(g->GetColumn(0)->Pressed());
}

TEST_F(KxCustomGrid2Test, PressedLeftIconsGetThePressedLook) {
  auto* g = MakeGrid(400, 200, 1);
  TGridColumn* c = g->GetColumn(0);
  TKxImageContainer* left = c->LeftIcons().AddIcon();
  TKxImageContainer* right = c->RightIcons().AddIcon();
  EXPECT_EQ(left->Style(), isStretch | isProportional);
  c->SetPressed(true);
  EXPECT_TRUE(left->Style() & isPressedLook);
  EXPECT_FALSE(right->Style() & isPressedLook);
  c->SetPressed(false);
  EXPECT_FALSE(left->Style() & isPressedLook);
}

TEST_F(KxCustomGrid2Test, EditCaptionOpensTheCaptionEditorOverTheHeader) {
  auto* g = MakeGrid(400, 200, 2);
  TGridColumn* c = g->GetColumn(1);
  c->Caption().SetText("Old");
  ASSERT_TRUE(c->EditCaption());
  Run();
  TKxCaptionEditor* e = LiveCaptionEditor();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Text().Text(), "Old");
  const TRect content = c->ClientToScreen(c->GetContentRect());
  EXPECT_EQ(e->ClientOrigin().X, content.Left);
  backend->TypeText("New");
  backend->PressKey(VK_RETURN);
  Run();
  EXPECT_EQ(c->Caption().Text(), "New");
  EXPECT_NE(c->Caption().ModifyFlags & tmText, 0);  // written back as a change that is saved
}

// ---- property records

PCell SavedGrid(TKxCustomGrid2& g) {
  TObjMaker maker;
  g.SaveProperties(maker);
  return maker.ExtractObject(true);
}

TEST_F(KxCustomGrid2Test, SavingWritesTheFiveKeysEveryTimeAndLoadingOnlyTheOnesPresent) {
  auto* g = MakeGrid(400, 200, 2);
  {
    TObjMaker maker(SavedGrid(*g), true);
    TComponentSaver saver(&maker);
    // The defaults are written too (doc/grid_property_record.md).
    EXPECT_EQ(Hex(saver.GetValue("DefaultColumnCount")), "08 00 00 06 01 00 00 00");
    EXPECT_EQ(Hex(saver.GetValue("DrawLines")), "08 00 00 05 FF FF FF FF");
    EXPECT_EQ(Hex(saver.GetValue("HeaderHeight")), "08 00 00 06 14 00 00 00");
    EXPECT_EQ(Hex(saver.GetValue("HeaderVisible")), "08 00 00 05 FF FF FF FF");
    EXPECT_EQ(Hex(saver.GetValue("RowHeight")), "08 00 00 06 14 00 00 00");
  }
  g->SetDrawLines(false);
  g->SetHeaderVisible(false);
  g->SetHeaderHeight(25);
  g->SetFixedColumnCount(2);
  TObjMaker only;
  TComponentSaver(&only).SetValue("RowHeight", MakeIntCell(33));
  g->LoadProperties(only);
  EXPECT_EQ(g->RowHeight(), 33);
  EXPECT_FALSE(g->DrawLines());
  EXPECT_FALSE(g->HeaderVisible());
  EXPECT_EQ(g->HeaderHeight(), 25);
  EXPECT_EQ(g->FixedColumnCount(), 2);
  // A header as tall as a column panel from a record is limited to what the grid's record may carry.
  g->GetColumn(0)->SetHeight(100000);
  EXPECT_EQ(g->HeaderHeight(), 65536);
  g->SetHeaderHeight(25);
  // A full record round-trips into a second grid.
  auto* copy = MakeGrid(400, 200, 2);
  TObjMaker full(SavedGrid(*g), true);
  copy->LoadProperties(full);
  EXPECT_EQ(copy->RowHeight(), 33);
  EXPECT_FALSE(copy->DrawLines());
  EXPECT_FALSE(copy->HeaderVisible());
  EXPECT_EQ(copy->HeaderHeight(), 25);
  EXPECT_EQ(copy->FixedColumnCount(), 2);
}

TEST_F(KxCustomGrid2Test, BadRecordValuesRaiseAndKeepTheKeysReadBefore) {
  struct TCase {
    const char* key;
    PCell (*value)();
  };
  const TCase cases[] = {
      {"HeaderHeight", [] { return MakeStrCell("30"); }},
      {"HeaderVisible", [] { return MakeIntCell(1); }},
      {"RowHeight", [] { return MakeIntCell(0); }},  // no row would have a height
      {"RowHeight", [] { return MakeIntCell(-20); }},
      {"HeaderHeight", [] { return MakeIntCell(1 << 30); }},
  };
  for (const TCase& c : cases) {
    auto* g = MakeGrid(400, 200, 2);
    TObjMaker maker;
    TComponentSaver saver(&maker);
    saver.SetValue("DefaultColumnCount", MakeIntCell(2));  // read first (name order)
    saver.SetValue(c.key, c.value());
    EXPECT_THROW(g->LoadProperties(maker), EKxException) << c.key;
    EXPECT_EQ(g->FixedColumnCount(), 2) << c.key;
    EXPECT_EQ(g->RowHeight(), 20) << c.key;
    EXPECT_EQ(g->HeaderHeight(), 20) << c.key;
    delete g;
  }
}

TEST_F(KxCustomGrid2Test, AColumnWritesItsCaptionAndImageOnlyWhenModified) {
  auto* g = MakeGrid(400, 200, 1);
  TGridColumn* c = g->GetColumn(0);
  auto saved = [](TGridColumn& col) {
    TObjMaker maker;
    col.SaveProperties(maker);
    return maker.ExtractObject(true);
  };
  {
    TObjMaker maker(saved(*c), true);
    EXPECT_EQ(TComponentSaver::FindValue(maker, "Caption"), nullptr);
    EXPECT_EQ(TComponentSaver::FindValue(maker, "Image"), nullptr);
  }
  c->Caption().SetText("Сумма"_cp);
  c->Caption().ModifyFlags = tmText;
  TKxImageContainer* icon = c->LeftIcons().AddIcon();
  icon->SetImageAddr("img16");
  icon->ModifiedParts = mpImage;
  auto* other = new TGridColumn(form);
  TObjMaker record(saved(*c), true);
  other->LoadProperties(record);
  EXPECT_EQ(other->Caption().Text(), "Сумма"_cp);
  ASSERT_EQ(other->LeftIcons().Count(), 1);  // reading "Image" made the first left icon
  EXPECT_FALSE(other->LeftIcons().Icon(0)->IsEmpty());
  // A damaged nested record raises the cell reader's error.
  TObjMaker bad;
  TComponentSaver(&bad).SetValue("Caption", MakeIntCell(5));
  EXPECT_THROW(other->LoadProperties(bad), EKxException);
  EXPECT_EQ(other->Caption().Text(), "Сумма"_cp);
  delete other;
}

// A nested "Caption" record whose root link points past its end: a column and a captioned form (which
// reads a key of the same name) refuse it before reading, instead of following the link.
TEST_F(KxCustomGrid2Test, ADamagedNestedCaptionIsRefusedByColumnsAndForms) {
  auto* g = MakeGrid(400, 200, 1);
  TGridColumn* c = g->GetColumn(0);
  c->Caption().SetText("OK");
  c->Caption().ModifyFlags = tmText;
  TCellPtr caption(c->Caption().SaveToRecord());
  ASSERT_NE(caption, nullptr);
  reinterpret_cast<uint8_t*>(caption.get())[kObjectRootLinkOffset] = 0x7F;
  TObjMaker maker;
  TComponentSaver(&maker).SetValue("Caption", CloneCell(caption.get()));
  auto* other = new TGridColumn(form);
  EXPECT_THROW(other->LoadProperties(maker), EKxException);
  EXPECT_EQ(other->Caption().Text(), "");
  delete other;
  auto* desktop = Make<TKxCustomPanel>(form, 0, 0, 300, 200);
  auto* kxForm = new TKxForm(form);
  kxForm->SetParent(desktop);
  kxForm->GetCaption()->SetText("Form");
  EXPECT_THROW(kxForm->LoadProperties(maker), EKxException);
  EXPECT_EQ(kxForm->GetCaption()->Text(), "Form");
}

}  // namespace
}  // namespace kx::testing
