// The grid's and its columns' pages: the row height set on one grid's page starts every later grid (also
// after the store was closed and opened again) and a stored height that is no integer or out of range is
// ignored with a log line; the forms page round-trips both modes and the delete box and chooses, clears
// or refuses the path; the column page shows and applies a text column's two boxes.
#include "dataparts/grid_pages.h"

#include <gtest/gtest.h>

#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/data_edit.h"
#include "controls/kx_edit.h"
#include "controls/template_field.h"
#include "dataparts/tests/design_dialogs_world.h"
#include "dataparts/tests/grid_world.h"
#include "foundation/config.h"
#include "foundation/registry.h"
#include "foundation/tests/log_capture.h"

namespace kx::test {
namespace {

// Drives each page without a user: the tests set its controls, call ApplyChanges and then read the
// grid or column. MakePage hands the page to the test, which has to free it.
class GridPagesTest : public GridFixture {
 protected:
  template <class Page>
  Page* MakePage(TScenarioEntity* entity) {
    // SetEntity must come before LoadValues, which fills the controls from that entity.
    auto* page = new Page(desktop);
    page->SetEntity(entity);
    page->LoadValues();
    return page;
  }
  // A fresh grid's starting row height.
  int32_t NewGridRowHeight() {
    // Built outside the fixture's grid and without a data source, so its height comes from the
    // stored default or, failing that, the built-in one. BuildControl is needed first, since the
    // height is read from the control.
    TDGrid fresh(nullptr);
    fresh.SetSession(&entities);
    fresh.BuildControl();
    return fresh.Ctrl()->RowHeight();
  }
  // Takes the place of the real choosers and option panels, records what the pages ask of them,
  // and is new for each test.
  TDataPartDesignDialogs dialogs;
};

TEST_F(GridPagesTest, TheRowHeightSetOnOneGridStartsEveryLaterGridAlsoAfterARestart) {
  MakeGrid(2);
  // Read before anything is stored. The comparison at the end shows that 27 is not simply the
  // built-in height, which would make the checks on later grids pass without any storing.
  const int32_t standard = NewGridRowHeight();
  auto* page = MakePage<TGridPropsPanel>(grid);
  EXPECT_TRUE(page->HeaderBox()->Checked());
  EXPECT_EQ(page->RowHeightEdit()->Text().Text(), "20");
  page->HeaderBox()->SetChecked(false);
  // Set to the opposite of the current state, whatever that is, so that applying it must change
  // the grid.
  page->LinesBox()->SetChecked(!grid->Ctrl()->DrawLines());
  page->SlaveListBox()->SetChecked(true);
  page->RowHeightEdit()->Text().SetText("27");
  const bool lines = page->LinesBox()->Checked();
  page->ApplyChanges();
  EXPECT_FALSE(grid->Ctrl()->HeaderVisible());
  EXPECT_EQ(grid->Ctrl()->DrawLines(), lines);
  EXPECT_EQ(grid->Ctrl()->RowHeight(), 27);
  EXPECT_TRUE(grid->GetDefineSlaveList());
  EXPECT_EQ(NewGridRowHeight(), 27);
  // Closing and reopening the store means the 27 read next must have been written to it and not
  // just kept in memory.
  CloseRegistryStore();
  ASSERT_TRUE(OpenRegistryStore("kx.kxr", 0));
  EXPECT_EQ(NewGridRowHeight(), 27) << "after a restart";

  // A height that is no integer raises before anything changes.
  page->RowHeightEdit()->Text().SetText("высота"_cp);
  // The box now disagrees with the grid, whose header was hidden by the first apply. If
  // ApplyChanges set the header before it parsed the height, the header would be visible after the
  // exception.
  page->HeaderBox()->SetChecked(true);
  EXPECT_THROW(page->ApplyChanges(), std::exception);
  EXPECT_FALSE(grid->Ctrl()->HeaderVisible());
  EXPECT_NE(standard, 27);
  page->Free();
}

TEST_F(GridPagesTest, AStoredRowHeightThatIsNoIntegerOrOutOfRangeIsIgnoredWithALogLine) {
  // Read while no height is stored. Each bad value below must lead back to this one.
  const int32_t standard = NewGridRowHeight();
  // One value of the wrong type and three integers outside the range: 0 and -4 below it, and one
  // above kGridRowHeightMax.
  struct TCase {
    const char* What;
    PCell (*Make)();
  } cases[] = {
      {"text", [] { return MakeStrCell("abc"); }},
      {"zero", [] { return MakeIntCell(0); }},
      {"negative", [] { return MakeIntCell(-4); }},
      {"too high", [] { return MakeIntCell(kGridRowHeightMax + 1); }},
  };
  for (const TCase& c : cases) {
    {
      // The inner block ends the store object before the new grid reads the key.
      TConfigStore store{std::string(kGridStoreName)};
      store.WriteValue(kGridRowHeightKey, c.Make());
    }
    // Starts after the write, so a line it catches comes from reading the stored value and not
    // from storing it.
    testing::TLogCapture log;
    EXPECT_EQ(NewGridRowHeight(), standard) << c.What;
    const std::vector<std::string> lines = log.Get();
    const bool logged = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find("DefaultRowHeight") != std::string::npos;
    });
    EXPECT_TRUE(logged) << c.What;
  }
  // With the "too high" case above, this pins the upper limit as inclusive: the maximum is taken
  // and one more is refused.
  WriteDefaultGridRowHeight(kGridRowHeightMax);
  EXPECT_EQ(NewGridRowHeight(), kGridRowHeightMax) << "the highest height taken";
}

TEST_F(GridPagesTest, TheFormsPageRoundTripsTheModesAndTheDeleteBoxAndHandsOverTheOptions) {
  MakeGrid(2);
  // The form options are made for the class of the data source, so it must have one before the
  // first page opens. The 42 is found again in ClassAddr() after the loop.
  ds->SetClassAddr(std::make_unique<TOMTypeAddr>(42));
  struct TCase {
    TGridModifyMode Create, Modify;
    bool DeleteDisabled;
  } cases[] = {{gmmNone, gmmForm, true}, {gmmInternal, gmmNone, false}, {gmmForm, gmmInternal, true}};
  // The two modes differ in each case, so the swap is a real change: gmmNone and gmmForm become
  // gmmForm and gmmNone. The delete box shows the inverse of DeleteDisabled: true opens it
  // unchecked, and ticking it then makes GetDeleteDisabled() false.
  for (const TCase& c : cases) {
    grid->SetCreateMode(c.Create);
    grid->SetModifyMode(c.Modify);
    grid->SetDeleteDisabled(c.DeleteDisabled);
    auto* page = MakePage<TGridFormsPanel>(grid);
    EXPECT_EQ(page->CreateCombo()->GetSelectedData(), c.Create);
    EXPECT_EQ(page->ModifyCombo()->GetSelectedData(), c.Modify);
    EXPECT_EQ(page->DeleteBox()->Checked(), !c.DeleteDisabled);
    // Swapped on the page and applied.
    page->CreateCombo()->SelectByData(c.Modify);
    page->ModifyCombo()->SelectByData(c.Create);
    page->DeleteBox()->SetChecked(c.DeleteDisabled);
    page->ApplyChanges();
    EXPECT_EQ(grid->GetCreateMode(), c.Modify);
    EXPECT_EQ(grid->GetModifyMode(), c.Create);
    EXPECT_EQ(grid->GetDeleteDisabled(), !c.DeleteDisabled);
    ASSERT_NE(dialogs.LastOptions, nullptr);
    EXPECT_EQ(dialogs.LastOptions->Options, grid->FormOptions());
    EXPECT_EQ(dialogs.LastOptions->Mode, 3);
    // Each pass opens a new page with its own options panel, so the count is 1 each time and does
    // not add up over the loop.
    EXPECT_EQ(dialogs.LastOptions->Applies(), 1);
    page->Free();
  }
  ASSERT_NE(grid->FormOptions(), nullptr) << "made for the data source's class";
  ASSERT_NE(grid->FormOptions()->ClassAddr(), nullptr);
  EXPECT_EQ(grid->FormOptions()->ClassAddr()->IDT, 42);
  const std::vector<std::string> items = {std::string("Запрещена"_cp), std::string("Внутри сетки"_cp),
                                          std::string("Через объектную форму"_cp)};
  auto* page = MakePage<TGridFormsPanel>(grid);
  EXPECT_EQ(page->CreateCombo()->GetStrings(), items);
  page->Free();
}

TEST_F(GridPagesTest, ThePathButtonClearsAShownPathRefusesWithoutAClassAndElseOpensTheChooser) {
  MakeGrid(2);
  auto* page = MakePage<TGridFormsPanel>(grid);
  // Asked again after each click, because the image follows whether a path is shown: "view"
  // without one, "res>cancel" with one.
  const auto buttonImage = [&] { return page->PathEdit()->GetButton()->Image().ImageAddr(); };
  EXPECT_EQ(buttonImage(), "view");
  std::string message;
  // No class is assigned to the data source yet. The click must raise before it opens the chooser,
  // so no request may have been recorded.
  try {
    page->PathButtonClick();
  } catch (const std::exception& e) {
    message = e.what();
  }
  EXPECT_EQ(message, "В источнике данных не назначен класс"_cp);
  EXPECT_TRUE(dialogs.EntityRequests.empty());

  ds->SetClassAddr(std::make_unique<TOMTypeAddr>(42));
  // One answer is queued and the next click uses it up. When the chooser opens again at the end,
  // nothing is left to return, which counts as a cancel.
  dialogs.ChosenEntities.push_back(std::make_unique<TOMAttrAddr>(42, 7, 0));
  page->PathButtonClick();
  ASSERT_EQ(dialogs.EntityRequests, (std::vector<uint32_t>{0x102020}));
  ASSERT_NE(page->ShownPath(), nullptr);
  EXPECT_EQ(page->ShownPath()->IDA, 7);
  EXPECT_EQ(buttonImage(), "res>cancel");
  page->ApplyChanges();
  ASSERT_NE(grid->GetModifyPath(), nullptr);
  EXPECT_EQ(grid->GetModifyPath()->IDA, 7);
  EXPECT_NE(grid->GetModifyPath(), page->ShownPath()) << "the grid keeps a copy";

  // The same button now clears, because a path is shown. The grid keeps its path until
  // ApplyChanges hands over the empty one.
  page->PathButtonClick();
  EXPECT_EQ(page->ShownPath(), nullptr) << "a shown path goes";
  EXPECT_EQ(buttonImage(), "view");
  EXPECT_EQ(dialogs.EntityRequests.size(), 1u) << "clearing asks nothing";
  page->ApplyChanges();
  EXPECT_EQ(grid->GetModifyPath(), nullptr);
  // A cancelled chooser shows nothing.
  page->PathButtonClick();
  EXPECT_EQ(page->ShownPath(), nullptr);
  page->Free();
}

TEST_F(GridPagesTest, TheColumnPageShowsTheTextBoxesOnlyForATextColumnAndAppliesThem) {
  MakeGrid(2);
  // The two properties are chosen so that both boxes start checked: HideZeroBox follows its
  // property directly, AutoSelectBox inverts DenyAutoSelect. Unchecking both must therefore move
  // the properties in opposite directions.
  names->SetHideZeroValue(true);
  names->SetDenyAutoSelect(false);
  auto* page = MakePage<TDGridColumnPropPanel>(names);
  EXPECT_TRUE(page->HideZeroBox()->Visible());
  EXPECT_TRUE(page->HideZeroBox()->Checked());
  EXPECT_TRUE(page->AutoSelectBox()->Checked()) << "the inverse of DenyAutoSelect";
  page->HideZeroBox()->SetChecked(false);
  page->AutoSelectBox()->SetChecked(false);
  page->ApplyChanges();
  EXPECT_FALSE(names->GetHideZeroValue());
  EXPECT_TRUE(names->GetDenyAutoSelect());
  page->Free();

  // The stock column is no text column, so the page hides the two boxes instead of showing values
  // the column does not have.
  auto* checkPage = MakePage<TDGridColumnPropPanel>(stock);
  EXPECT_FALSE(checkPage->HideZeroBox()->Visible());
  EXPECT_FALSE(checkPage->AutoSelectBox()->Visible());
  checkPage->Free();
}

TEST_F(GridPagesTest, TheTextPageCopiesTheColumnsTextOptionsBothWays) {
  MakeGrid(2);
  names->TextOpts().SetTextStyle(tsHorizAlignCenter | tsVertAlignTop);
  auto* page = MakePage<TGridEditTextPropsPanel>(names);
  // The page edits the text container of a label that is never shown. It serves as the working
  // copy between loading and applying.
  TKxTextContainer& label = page->Editor().Label()->Text();
  EXPECT_EQ(label.TextStyle(), tsHorizAlignCenter | tsVertAlignTop);
  EXPECT_FALSE(page->Editor().Label()->Visible());
  label.SetTextStyle(tsHorizAlignRight);
  // The test writes the style directly and bypasses the selector, so it has to set the flag
  // itself. The flag must reach the column together with the style.
  label.ModifyFlags |= tmStyle;  // as the alignment selector marks what it changed
  page->ApplyChanges();
  EXPECT_EQ(names->TextOpts().TextStyle(), tsHorizAlignRight);
  EXPECT_TRUE(names->TextOpts().ModifyFlags & tmStyle);
  page->Free();
}

}  // namespace
}  // namespace kx::test
