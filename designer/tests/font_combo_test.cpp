// The font combo box (recent fonts kept in the configuration store, the switch to every installed font
// and back, a shown name that is no choice) and the simple icon grid (cells by column and row, equal
// columns, painting).
#include "designer/font_combo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/controls_init.h"
#include "controls/tests/image_panel_fixture.h"
#include "designer/icon_grid.h"
#include "foundation/cells.h"
#include "foundation/config.h"
#include "foundation/registry.h"
#include "platform/tests/temp_folder.h"
#include "platform/ui/desktop_look.h"
#include "scenario/app_signals.h"

namespace kx::testing {
namespace {

// Fonts "F01" .. "F14" are installed.
std::vector<std::string> FourteenFonts() {
  std::vector<std::string> fonts;
  for (int i = 1; i <= 14; ++i) fonts.push_back((i < 10 ? "F0" : "F") + std::to_string(i));
  return fonts;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& n : names) text += (text.empty() ? "" : "\r\n") + n;
  return text;
}

class FontComboTest : public ImagePanelFixture {
 protected:
  void SetUp() override {
    ImagePanelFixture::SetUp();
    RegisterControls();
    ASSERT_TRUE(OpenRegistryStore("kx.kxr", 0));
    InitAppSignals();
  }
  void TearDown() override {
    DoneAppSignals();
    CloseRegistryStore();
    ImagePanelFixture::TearDown();
  }
  TFontCombobox* Combo() {
    auto* combo = Make<TFontCombobox>(form, 20, 20, 200, 24);
    combo->OnChange = [this](TObject*) { ++changes; };
    return combo;
  }
  void Store(const std::vector<std::string>& names) {
    TConfigStore(std::string(kFontComboStore)).WriteValue(kFontComboRecentKey, MakeStrCell(Joined(names)));
  }
  std::string Stored() {
    TConfigStore store{std::string(kFontComboStore)};  // keeps the cell it reads
    const TCell* cell = store.ReadValue(kFontComboRecentKey);
    return cell ? ReadStrCell(cell) : "<none>";
  }
  // The user takes an item from the open list.
  void Take(TFontCombobox& combo, std::string_view caption) {
    if (!combo.IsDroppedDown()) combo.DropDown();
    TKxComboItem* item = combo.FindByText(caption);
    ASSERT_NE(item, nullptr) << caption;
    combo.List().FocusItem(item);
    combo.AcceptHotItem();
    Run();
  }

  TempFolder tmp;
  TScopedInstalledFonts fonts{&FourteenFonts};
  int changes = 0;
};

TEST_F(FontComboTest, WithNothingStoredTheFirstDropDownListsEveryInstalledFontInItsOwnFace) {
  TFontCombobox* combo = Combo();
  combo->DropDown();
  Run();
  EXPECT_TRUE(combo->ShowAll());
  EXPECT_EQ(combo->GetStrings(), FourteenFonts());
  ASSERT_NE(combo->GetItem(3)->GetTextContainer().Font(), nullptr);
  EXPECT_EQ(combo->GetItem(3)->GetTextContainer().Font()->Name(), "F04");
  EXPECT_EQ(combo->GetItem(3)->GetTextContainer().Font()->Size(), kFontItemSize);
  EXPECT_EQ(Stored(), "<none>");
  EXPECT_EQ(changes, 0);
}

TEST_F(FontComboTest, FontItemsListedAfterTheComboTookTheScreensScaleShowTheirFacesAtThatScale) {
  TFontCombobox* combo = Combo();
  form->ScaleBy(2, 1);  // the combo takes its form's font, grown with the form
  const int ppi = combo->Font().PixelsPerInch();
  ASSERT_EQ(ppi, 2 * platform::kDefaultPixelsPerInch);
  combo->DropDown();
  Run();
  ASSERT_NE(combo->GetItem(0)->GetTextContainer().Font(), nullptr);
  EXPECT_EQ(combo->GetItem(0)->GetTextContainer().Font()->PixelsPerInch(), ppi);
  EXPECT_EQ(combo->GetItem(0)->GetTextContainer().Font()->Size(), kFontItemSize);
  // The chosen face shows in the combo's own text at the same scale, also when it was chosen before the
  // combo grew.
  TFontCombobox* early = Combo();
  early->SelectByText("F03");
  ASSERT_NE(early->Text().Font(), nullptr);
  const int plain = early->Text().Font()->PixelsPerInch();
  early->ScaleBy(2, 1);
  EXPECT_EQ(early->Text().Font()->PixelsPerInch(), 2 * plain);
  EXPECT_EQ(early->Text().Font()->Name(), "F03");
  Take(*combo, "F02");
  ASSERT_NE(combo->Text().Font(), nullptr);
  EXPECT_EQ(combo->Text().Font()->PixelsPerInch(), ppi);
}

TEST_F(FontComboTest, TwelveStoredFontsShowTheTenMostRecentFirstAndTheTwoOldestLeaveTheStore) {
  const std::vector<std::string> fourteen = FourteenFonts();
  const std::vector<std::string> twelve(fourteen.begin(), fourteen.begin() + 12);  // F01 oldest
  Store(twelve);
  TFontCombobox* combo = Combo();
  combo->DropDown();
  Run();
  EXPECT_FALSE(combo->ShowAll());
  EXPECT_EQ(combo->GetStrings(), (std::vector<std::string>{"F12", "F11", "F10", "F09", "F08", "F07", "F06", "F05",
                                                           "F04", "F03", std::string(kMoreFontsCaption)}));
  EXPECT_EQ(combo->GetItem(10)->IntData, 1);
  EXPECT_EQ(combo->GetItem(10)->GetTextContainer().Font(), nullptr);
  EXPECT_EQ(Stored(), Joined(std::vector<std::string>(twelve.begin() + 2, twelve.end())));
}

TEST_F(FontComboTest, AStoredFontNoLongerInstalledIsLeftOutAndDropped) {
  Store({"F01", "Gone", "F02"});
  TFontCombobox* combo = Combo();
  combo->LoadFonts();
  EXPECT_EQ(combo->GetStrings(), (std::vector<std::string>{"F02", "F01", std::string(kMoreFontsCaption)}));
  EXPECT_EQ(Stored(), "F01\r\nF02");
}

TEST_F(FontComboTest, ChoosingAFontMakesItTheMostRecentShowsItsFaceAndReturnsToRecentMode) {
  Store({"F01", "F02", "F03"});
  TFontCombobox* combo = Combo();
  Take(*combo, "F01");
  EXPECT_EQ(combo->GetText(), "F01");
  EXPECT_EQ(changes, 1);
  ASSERT_NE(combo->Text().Font(), nullptr);
  EXPECT_EQ(combo->Text().Font()->Name(), "F01");
  EXPECT_EQ(Stored(), "F02\r\nF03\r\nF01");
  // The list is made anew at the next opening, the choice first and still selected.
  combo->DropDown();
  Run();
  EXPECT_EQ(combo->GetStrings(), (std::vector<std::string>{"F01", "F03", "F02", std::string(kMoreFontsCaption)}));
  EXPECT_EQ(combo->GetText(), "F01");
  EXPECT_EQ(changes, 1);  // refilling the list is no change
}

TEST_F(FontComboTest, MoreFontsListsEveryFontReopensTheListAndTheNextChoiceSwitchesBack) {
  Store({"F01"});
  TFontCombobox* combo = Combo();
  Take(*combo, kMoreFontsCaption);
  EXPECT_TRUE(combo->ShowAll());
  EXPECT_EQ(combo->GetCount(), 14);
  EXPECT_TRUE(combo->IsDroppedDown());  // reopened by the deferred call
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(combo->GetText(), "");
  Take(*combo, "F09");
  EXPECT_FALSE(combo->ShowAll());
  EXPECT_EQ(Stored(), "F01\r\nF09");
  combo->DropDown();
  Run();
  EXPECT_EQ(combo->GetStrings(), (std::vector<std::string>{"F09", "F01", std::string(kMoreFontsCaption)}));
}

TEST_F(FontComboTest, AShownNameNotInTheListIsAddedAtTheTopAndEntersTheRecentFontsOnlyWhenChosen) {
  Store({"F01", "F02"});
  TFontCombobox* combo = Combo();
  combo->LoadFonts();
  combo->SelectByText("F07");
  EXPECT_EQ(combo->GetItem(0)->Text(), "F07");
  EXPECT_EQ(combo->SelectedItem(), combo->GetItem(0));
  EXPECT_EQ(combo->GetText(), "F07");
  EXPECT_EQ(combo->RecentFonts(), (std::vector<std::string>{"F01", "F02"}));
  EXPECT_EQ(Stored(), "F01\r\nF02");
  // Showing a listed name selects it without a new item; an empty name selects nothing.
  combo->SelectByText("F01");
  EXPECT_EQ(combo->GetCount(), 4);
  EXPECT_EQ(combo->GetText(), "F01");
  combo->SelectByText("");
  EXPECT_EQ(combo->SelectedItem(), nullptr);
  // Shown again, then chosen by the user from the list made anew: now it is a recent font.
  combo->SelectByText("F07");
  Take(*combo, "F07");
  EXPECT_EQ(combo->RecentFonts(), (std::vector<std::string>{"F01", "F02", "F07"}));
  EXPECT_EQ(Stored(), "F01\r\nF02\r\nF07");
}

TEST_F(FontComboTest, TheStoredRecentFontsAreOneStrCellOfLinesOldestFirst) {
  TScopedInstalledFonts named{[] { return std::vector<std::string>{"Arial", "Verdana"}; }};
  TFontCombobox* combo = Combo();
  combo->LoadFonts();
  Take(*combo, "Arial");
  Take(*combo, kMoreFontsCaption);
  Take(*combo, "Verdana");
  EXPECT_EQ(Hex(TConfigStore(std::string(kFontComboStore)).ReadValue(kFontComboRecentKey)),
            "13 00 00 08 41 72 69 61 6C 0D 0A 56 65 72 64 61 6E 61 00");
}

TEST_F(FontComboTest, TheMoreFontsItemReachedByTheArrowKeysIsNoFont) {
  Store({"F01"});
  TFontCombobox* combo = Combo();
  combo->LoadFonts();
  combo->SetItemIndex(1);
  EXPECT_EQ(combo->GetText(), kMoreFontsCaption);
  EXPECT_EQ(combo->RecentFonts(), std::vector<std::string>{"F01"});
}

TEST_F(FontComboTest, AStoredValueThatIsNoTextRaisesTheCellReadersError) {
  TConfigStore(std::string(kFontComboStore)).WriteValue(kFontComboRecentKey, MakeIntCell(5));
  TFontCombobox* combo = Combo();
  EXPECT_THROW(combo->LoadFonts(), EKxException);
  // The change handler and the refill depth are back: a choice still reaches the editors.
  combo->AddFont("F03");
  combo->SetItemIndex(0);
  EXPECT_EQ(changes, 1);
}

// ---- the icon grid --------------------------------------------------------------------------------

int gCellsFreed = 0;
std::vector<TRect> gPainted;

class TCountedCell : public TSimpleCell {
  KX_CLASS(TCountedCell, TSimpleCell)
 public:
  ~TCountedCell() override { ++gCellsFreed; }
  void Paint(platform::TCanvas&, int32_t, int32_t, const TRect& rect, bool) override { gPainted.push_back(rect); }
};

class IconGridTest : public ImagePanelFixture {
 protected:
  void SetUp() override {
    ImagePanelFixture::SetUp();
    RegisterControls();
    gCellsFreed = 0;
    gPainted.clear();
    grid = Make<TKxSimpleGrid>(form, 10, 10, 100, 100);
    // Room for exactly 100 pixels of columns.
    grid->SetBounds(10, 10, 100 + grid->Width() - grid->GetContentRect().Width(), 100);
    grid->SetColumnCount(3);
    grid->SetRowCount(3);
    Run();
  }
  TKxSimpleGrid* grid = nullptr;
};

TEST_F(IconGridTest, CellsNeverSetAreNoneAndACellSetTwiceFreesTheFirst) {
  EXPECT_EQ(grid->CellAt(0, 0), nullptr);
  grid->SetCell(2, 1, new TCountedCell());
  EXPECT_EQ(grid->CellAt(1, 1), nullptr);  // a column before it in the row
  EXPECT_EQ(grid->CellAt(0, 0), nullptr);  // a row before it
  EXPECT_EQ(grid->CellAt(3, 1), nullptr);
  EXPECT_EQ(grid->CellAt(2, 5), nullptr);
  EXPECT_EQ(grid->CellAt(-1, 1), nullptr);
  auto* second = new TCountedCell();
  grid->SetCell(2, 1, second);
  EXPECT_EQ(gCellsFreed, 1);
  EXPECT_EQ(grid->CellAt(2, 1), second);
  EXPECT_THROW(grid->SetCell(-1, 0, new TCountedCell()), EKxException);
  EXPECT_EQ(gCellsFreed, 2);  // the refused cell is not leaked
  EXPECT_EQ(grid->CellAt(2, 1), second);
  grid->SetCurrentCell({2, 1});
  EXPECT_EQ(grid->CurrentCell(), second);
}

TEST_F(IconGridTest, ColumnsShareTheWidthTruncatedAndFollowResizes) {
  ASSERT_EQ(grid->GetContentRect().Width(), 100);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(grid->GetColumn(i)->Width(), 33);
  const int32_t frame = grid->Width() - grid->GetContentRect().Width();
  grid->SetBounds(10, 10, 62 + frame, 100);
  Run();
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(grid->GetColumn(i)->Width(), 20);
  // Without the automatic width a resize keeps the columns.
  grid->SetAutoColumnWidth(false);
  grid->SetBounds(10, 10, 200 + frame, 100);
  Run();
  EXPECT_EQ(grid->GetColumn(0)->Width(), 20);
  grid->SetAutoColumnWidth(true);
  EXPECT_EQ(grid->GetColumn(0)->Width(), 66);
}

TEST_F(IconGridTest, AClickOnACellMakesItCurrentAndReportsIt) {
  std::vector<TPoint> clicked;
  grid->OnCellClick = [&](TKxSimpleGrid&, int32_t column, int32_t row) { clicked.push_back({column, row}); };
  auto screenOf = [&](TPoint cell) {
    const TRect r = grid->CellRect(cell);
    return grid->ClientPanel().ClientToScreen(TPoint{r.Left + 5, r.Top + 5});
  };
  backend->Click(screenOf({2, 1}));
  Run();
  EXPECT_EQ(grid->TKxCustomGrid2::CurrentCell(), (TPoint{2, 1}));
  ASSERT_EQ(clicked.size(), 1u);
  EXPECT_EQ(clicked[0], (TPoint{2, 1}));
  // Pressed on one cell and let go on another: no click; the right button: none either.
  backend->MouseDown(screenOf({0, 0}));
  backend->MouseUp(screenOf({1, 0}));
  backend->Click(screenOf({0, 2}), mbRight);
  Run();
  EXPECT_EQ(clicked.size(), 1u);
}

TEST_F(IconGridTest, EachSetCellPaintsItselfInItsCellRectangle) {
  grid->SetCell(1, 2, new TCountedCell());
  grid->Invalidate();
  Run();
  ASSERT_FALSE(gPainted.empty());
  // The cell's own rectangle, less the grid line under and right of it.
  const TRect cell = grid->CellRect({1, 2});
  EXPECT_EQ(gPainted.back().Left, cell.Left);
  EXPECT_EQ(gPainted.back().Top, cell.Top);
  EXPECT_GE(gPainted.back().Right, cell.Right - 1);
  EXPECT_GE(gPainted.back().Bottom, cell.Bottom - 1);
  // An icon cell draws its image: the cell's pixels turn the image's colour.
  grid->SetCell(0, 0, new TIconCell("img16", 7));
  EXPECT_EQ(static_cast<TIconCell*>(grid->CellAt(0, 0))->Tag, 7);
  grid->Invalidate();
  Run();
  const TRect r = grid->CellRect({0, 0});
  const TPoint centre = form->ScreenToClient(
      grid->ClientPanel().ClientToScreen(TPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}));
  EXPECT_EQ(backend->WindowPixel(form, centre.X, centre.Y), 0x0000FF);
}

}  // namespace
}  // namespace kx::testing
