// Grid columns in a grid over an in-process list: sort marks on one column at a time, "###" on a
// reddish cell for a value the template cannot show, zero hiding and alignment, the search editor a
// typed letter opens, the check cell's toggle and its arm-then-move-on, and copying without a row.
#include "dataparts/grid_columns.h"

#include <gtest/gtest.h>

#include "controls/controls_init.h"
#include "controls/notices.h"
#include "dataparts/tests/grid_world.h"
#include "platform/tests/error_text.h"
#include "values/component_saver.h"
#include "values/image_stores.h"
#include "values/kx_image.h"
#include "values/tests/image_test_support.h"

namespace kx {
namespace {

using platform::TColor;
using platform::VK_ESCAPE;
using platform::VK_RETURN;
using platform::VK_SPACE;
using kx::testing::MessageOf;
using test::GridFixture;
using test::TGridTestNamePart;

// A name part with a main action that asks for the form to wait and the focus back (FocusAfter).
class TGridTestMainActionPart : public TGridTestNamePart {
  KX_CLASS(TGridTestMainActionPart, TGridTestNamePart)
 public:
  using TGridTestNamePart::TGridTestNamePart;
  TDPAction& Main() {
    if (!DefaultAction()) {
      auto* action = new TDPAction(this);
      action->FocusAfter = true;
      SetDefaultAction(action);
    }
    return *DefaultAction();
  }
};

class GridColumnsTest : public GridFixture {
 protected:
  std::vector<uint8_t> Marks() {
    std::vector<uint8_t> out;
    for (TDGridColumn* c : {static_cast<TDGridColumn*>(names), static_cast<TDGridColumn*>(price)}) out.push_back(c->SortMark());
    return out;
  }
  std::string IconOf(TDGridColumn* column) {
    TColumnIconList& icons = column->Header()->LeftIcons();
    return icons.Count() > 0 ? icons.Icon(0)->ImageAddr() : std::string();
  }
  void AddPrice() {
    price = AddColumn<TDGridEdit, TGridTestNamePart>();
    PartOf<TGridTestNamePart>(price).Price = true;
    ds->RequestRefresh();
    Run();
  }
  TDGridEdit* price = nullptr;
};

TEST_F(GridColumnsTest, HeaderClicksSortWithOneMarkAtATime) {
  MakeGrid(6, 5);
  AddPrice();
  struct TStep {
    TDGridColumn* clicked;
    std::vector<uint8_t> marks;
    bool descending;
  };
  const TStep steps[] = {
      {names, {1, 0}, false},  // ascending by the name
      {names, {2, 0}, true},   // a second click reverses
      {price, {0, 1}, false},  // another column sorts ascending, the first loses its mark
      {price, {0, 2}, true},
      {names, {1, 0}, false},
  };
  for (const TStep& step : steps) {
    step.clicked->HeaderClick();
    Run();
    EXPECT_EQ(Marks(), step.marks);
    EXPECT_EQ(ds->GetInvertList(), step.descending);
    EXPECT_EQ(IconOf(names), names->SortMark() == 1 ? "res>ctl_scroll_down" : names->SortMark() == 2 ? "res>ctl_scroll_up" : "");
  }
  EXPECT_EQ(ColumnTexts(), ExpectedWindow()) << "the grid shows the sorted list";
  // In design mode a click sorts nothing.
  entities.SetRunMode(false);
  price->HeaderClick();
  EXPECT_EQ(Marks(), (std::vector<uint8_t>{1, 0}));
}

TEST_F(GridColumnsTest, AValueTheTemplateCannotShowIsHashesOnAReddishCell) {
  MakeGrid(3, 5);
  const TColor gridColor = grid->Ctrl()->Color();
  NamePart().Template = "|s|(999) 000-00-00|";
  ds->RequestRefresh();
  Run();
  EXPECT_EQ(CellText(0, 0), "###");
  EXPECT_EQ(grid->Ctrl()->CellAt({0, 0})->Color(), BlendTowardsRed(gridColor, 40));
  EXPECT_TRUE(names->FailedToShow());
  // The editor then opens without the template, on the plain value.
  grid->EditRow();
  ASSERT_NE(names->Editor(), nullptr);
  EXPECT_EQ(names->Editor()->Text().InputTemplate(), "*");
  EXPECT_EQ(names->Editor()->Text().Text(), ItemName(0));
  Key(VK_ESCAPE);
  // The blend: 40 of 256 towards red.
  EXPECT_EQ(BlendTowardsRed(0xFFFFFF, 40), static_cast<TColor>(0xD7D7FF));
  EXPECT_EQ(BlendTowardsRed(0x000000, 40), static_cast<TColor>(0x000027));
}

TEST_F(GridColumnsTest, ZeroHidingAndAlignmentByValueKind) {
  MakeGrid(3, 5);
  AddPrice();
  EXPECT_FALSE(CellText(2, 0).empty()) << "0 shows without hiding";
  price->SetHideZeroValue(true);
  ds->RequestRefresh();
  Run();
  EXPECT_EQ(CellText(2, 0), "") << "item 0 costs 0";
  EXPECT_FALSE(CellText(2, 1).empty());
  const TTextStyle numberStyle = grid->Ctrl()->CellAt({2, 1})->GetText().TextStyle();
  const TTextStyle textStyle = grid->Ctrl()->CellAt({0, 1})->GetText().TextStyle();
  EXPECT_EQ(numberStyle & (tsHorizAlignLeft | tsHorizAlignCenter | tsHorizAlignRight), tsHorizAlignRight);
  EXPECT_EQ(textStyle & (tsHorizAlignLeft | tsHorizAlignCenter | tsHorizAlignRight), tsHorizAlignLeft);
  // Text options that set a style win.
  price->TextOpts().SetTextStyle(tsHorizAlignCenter | tsVertAlignCenter);
  price->TextOpts().ModifyFlags |= tmStyle;
  ds->RequestRefresh();
  Run();
  EXPECT_EQ(grid->Ctrl()->CellAt({2, 1})->GetText().TextStyle(), tsHorizAlignCenter | tsVertAlignCenter);
  // They are saved (modified parts only) and read back.
  TDGridEdit saved(nullptr);
  saved.TextOpts().Assign(&price->TextOpts());
  TObjMaker record;
  saved.SaveToMaker(record);
  ASSERT_NE(TComponentSaver::FindValue(record, kKeyTextOpts), nullptr);
  TDGridEdit copy(nullptr);
  copy.LoadFromMaker(record);
  EXPECT_EQ(copy.TextOpts().TextStyle(), tsHorizAlignCenter | tsVertAlignCenter);
}

TEST_F(GridColumnsTest, ALetterTypedWithNoEditOpenOpensTheSearchEditorWithIt) {
  MakeGrid(12, 5);
  model().Items[3].Name = "молоко"_cp;
  model().Items[7].Name = "мука"_cp;
  ds->RequestRefresh();
  Run();
  TypeChars("м");
  ASSERT_NE(names->Editor(), nullptr);
  EXPECT_TRUE(names->EditorIsSearch());
  EXPECT_EQ(names->Editor()->Text().Text(), "м"_cp);
  TypeChars("ол");
  Key(VK_RETURN);
  EXPECT_EQ(names->LastSearchText(), "мол"_cp);
  EXPECT_EQ(model().Filter, "мол"_cp);
  EXPECT_EQ(ColumnTexts(), (std::vector<std::string>{std::string("молоко"_cp)}));
  // Nothing found: a notice, and the filter goes.
  TypeChars("я");
  Key(VK_RETURN);
  EXPECT_TRUE(model().Filter.empty());
  ASSERT_NE(CurrentNoticeWindow(), nullptr);
  // "Создать" drops an active filter.
  NamePart().Filter("мук"_cp);
  Run();
  grid->ChooseCreateClass = [](TDGrid&) { return std::unique_ptr<TOMTypeAddr>(); };
  grid->CreateRow();
  EXPECT_TRUE(model().Filter.empty());
}

TEST_F(GridColumnsTest, TheCheckCellTogglesAnyTextButTrueToTrueAndArmsBeforeMovingOn) {
  MakeGrid(4, 5);
  struct TCase {
    std::string before, after;
  };
  const TCase cases[] = {{"true", "false"}, {"false", "true"}, {"", "true"}, {"yes", "true"}, {"TRUE", "true"}};
  for (const TCase& c : cases) {
    StockPart().UseOverride = true;
    StockPart().TextOverride = c.before;
    stock->ToggleValue();
    ASSERT_FALSE(StockPart().Texts.empty());
    EXPECT_EQ(StockPart().Texts.back(), c.after) << c.before;
  }

  // Space toggles on the current check cell; Enter arms, the next Enter moves on.
  grid->Ctrl()->SetCurrentColumn(1);
  Run();
  EXPECT_TRUE(stock->KindAction()->Visible());
  const bool was = model().Items[0].InStock;
  Key(VK_SPACE);
  EXPECT_NE(model().Items[0].InStock, was);
  Key(VK_RETURN);
  EXPECT_TRUE(stock->Armed());
  EXPECT_EQ(grid->Ctrl()->CurrentCell().X, 1);
  Key(VK_RETURN);
  EXPECT_FALSE(stock->Armed());
  EXPECT_EQ(grid->Ctrl()->CurrentCell().X, 0) << "no editable column follows: back to the first";
}

// The check column's cells over the default "sys" pictures: an unticked cell draws the empty box, a
// ticked one the box with its tick, each whole in the cell (the picture's frames are side by side).
TEST_F(GridColumnsTest, AFalseCheckCellDrawsAnEmptyBoxAndATrueOneItsTick) {
  InitImageUnit();
  ImageMan().RegisterStore(std::make_unique<testing::TMemoryImageStore>("System", "sys"), 2);
  InstallDefaultSysImages();
  MakeGrid(4, 4);  // rows 0 and 2 in stock, 1 and 3 not; row 0 is current
  grid->Ctrl()->ClientPanel().Invalidate();
  Run();
  // Pixels darker than the box's grey edge: the tick's strokes.
  const auto darkPixels = [&](int32_t row) {
    TGridCell* cell = grid->Ctrl()->CellAt({1, row});
    if (!cell) return -1;
    const TRect r = cell->GetRect();
    int dark = 0;
    for (int y = r.Top; y < r.Bottom; ++y)
      for (int x = r.Left; x < r.Right; ++x) {
        const TPoint p = grid->Ctrl()->ClientPanel().ClientToScreen(TPoint{x, y});
        const TColor c = backend->WindowPixel(form, p.X - form->Left(), p.Y - form->Top());
        if ((c & 0xFF) < 0x60 && ((c >> 8) & 0xFF) < 0x60 && ((c >> 16) & 0xFF) < 0x60) ++dark;
      }
    return dark;
  };
  const int ticked = darkPixels(2), unticked = darkPixels(3);
  EXPECT_GT(ticked, 8) << "the tick is drawn";
  EXPECT_EQ(unticked, 0) << "a false cell shows no tick";
  EXPECT_EQ(darkPixels(1), 0);
  grid->Free();
  grid = nullptr;
  DoneImageUnit();
}

TEST_F(GridColumnsTest, TheSearchEditorsViewButtonCommitsTheSearchAndTheInPlaceEditorHasNone) {
  MakeGrid(8, 5);
  model().Items[5].Name = "молоко"_cp;
  names->OpenSearchEditor();
  TDGridCellEditor* editor = names->Editor();
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(editor->HasButton());
  EXPECT_EQ(editor->Image().ImageAddr(), "view");
  names->ReceiveTypedText("мол"_cp);
  Run();
  const TRect button = editor->ImageCell();
  ASSERT_FALSE(button.IsEmpty());
  TKxClickRecord click;
  click.Panel = editor;
  click.Point = TPoint{(button.Left + button.Right) / 2, (button.Top + button.Bottom) / 2};
  editor->Click(click);
  Run();
  EXPECT_EQ(names->Editor(), nullptr);
  EXPECT_EQ(model().Filter, "мол"_cp);
  EXPECT_EQ(ColumnTexts(), (std::vector<std::string>{std::string("молоко"_cp)}));

  grid->EditRow();
  ASSERT_NE(names->Editor(), nullptr);
  EXPECT_FALSE(names->EditorIsSearch());
  EXPECT_FALSE(names->Editor()->HasButton());
}

TEST_F(GridColumnsTest, APartsModalActionHoldsTheFormAndItsSuccessfulMainActionMovesOn) {
  MakeGrid(4, 5);
  auto* column = AddColumn<TDGridEdit, TGridTestMainActionPart>();
  TGridTestMainActionPart& part = PartOf<TGridTestMainActionPart>(column);
  part.Model = &model();
  grid->SetDirectory(std::make_unique<TDSDirectory>());  // the grid stands for the form
  ds->RequestRefresh();
  Run();
  const int32_t index = column->ColumnIndex();
  ASSERT_EQ(index, 2);
  struct TCase {
    bool main, success;
    int32_t column;  // current afterwards
  };
  // A successful main action moves on (no editable column follows the last: back to the first); a
  // failed one, or another action, stays.
  const TCase cases[] = {{true, true, 0}, {true, false, index}, {false, true, index}};
  for (const TCase& c : cases) {
    grid->Ctrl()->SetCurrentColumn(index);
    Run();
    TDPAction other(nullptr);
    other.FocusAfter = true;
    TDPAction& action = c.main ? part.Main() : other;
    part.ActionStarted(action);
    EXPECT_FALSE(grid->Ctrl()->Enabled()) << c.main << c.success;
    part.ActionFinished(action, c.success);
    EXPECT_TRUE(grid->Ctrl()->Enabled());
    EXPECT_TRUE(grid->Ctrl()->Focused());
    EXPECT_EQ(grid->Ctrl()->CurrentCell().X, c.column) << c.main << c.success;
  }
  // An action that does not ask for it leaves the form alone.
  TDPAction quiet(nullptr);
  part.ActionStarted(quiet);
  EXPECT_TRUE(grid->Ctrl()->Enabled());
}

TEST_F(GridColumnsTest, CopyingACellWithoutARowRaisesAndCellCopyShowsANotice) {
  MakeGrid(0, 5);
  EXPECT_EQ(MessageOf([&] { (void)names->GetCopyText(); }), "Нет данных для копирование в буфер обмена"_cp);
  for (int i = 0; i < 3; ++i) model().Items.push_back({"x" + std::to_string(i), false, 0});
  ds->RequestRefresh();
  Run();
  names->CopyCell();
  EXPECT_EQ(GetClipboardText(), "x0");
  ASSERT_NE(CurrentNoticeWindow(), nullptr);
  EXPECT_TRUE(names->CopyAction()->Visible()) << "the current column copies";
  EXPECT_FALSE(stock->CopyAction()->Visible());
  // Ctrl+C anywhere in the grid reaches the current column's copy.
  model().Items[0].Name = "y0";
  ds->RequestRefresh();
  Run();
  Key('C', ssCtrl);
  EXPECT_EQ(GetClipboardText(), "y0");
}

TEST_F(GridColumnsTest, ColumnKindsAreOfferedForTheirValuesOnGridsOnly) {
  TDGridEdit edit(nullptr);
  TDGridCheck check(nullptr);
  std::string caption;
  edit.KindCaption(caption);
  EXPECT_EQ(caption, "Текстовое поле"_cp);
  check.KindCaption(caption);
  EXPECT_EQ(caption, "Логическое поле"_cp);
  TDGrid grid(nullptr);
  EXPECT_FALSE(edit.CanPlaceOn(&grid)) << "a grid outside a form is of kind 0";
  EXPECT_FALSE(edit.CanPlaceOn(nullptr));
}

}  // namespace
}  // namespace kx
