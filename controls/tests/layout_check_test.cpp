// The layout check: texts that do not fit their room, overlapping siblings and children outside their
// parent are found, with the declared and the class-wide exceptions left out.
#include "controls/layout_check.h"

#include <gtest/gtest.h>

#include "controls/cell_grid.h"
#include "controls/controls_init.h"
#include "controls/ext_cell_grid.h"
#include "controls/image_panel.h"
#include "controls/kx_edit.h"
#include "controls/group_box.h"
#include "controls/kx_panel.h"
#include "controls/kx_tree.h"
#include "controls/tab_control.h"
#include "controls/tree_search.h"
#include "controls/tests/image_panel_fixture.h"

namespace kx::testing {
namespace {

class LayoutCheck : public ImagePanelFixture {
 protected:
  void SetUp() override {
    ImagePanelFixture::SetUp();
    RegisterControls();
    box = Make<TKxPanel>(form, 10, 10, 400, 200);
  }
  TKxImagePanel* Label(std::string_view text, int l, int t, int w, int h) {
    return MakeCaptionLabel(form, box, text, l, t, w, h);
  }
  std::vector<TLayoutFinding> Check(std::span<const TLayoutClassRule> rules = {}) {
    Run();
    return CheckLayout(form, rules);
  }
  static std::string Faults(const std::vector<TLayoutFinding>& found) {
    std::string s;
    for (const auto& f : found) s += std::to_string(static_cast<int>(f.fault)) + ":" + f.text + "\n";
    return s;
  }
  TKxPanel* box = nullptr;
};

TEST_F(LayoutCheck, SoundPageHasNoFindings) {
  Label("Name", 8, 8, 80, 20);
  Label("Amount", 96, 8, 80, 20);
  auto* edit = Make<TKxEdit>(box, 8, 40, 160, 22);
  edit->Text().SetText("text longer than the edit is wide, which it scrolls sideways");
  EXPECT_EQ(Faults(Check()), "");
}

TEST_F(LayoutCheck, TextWiderOrTallerThanItsRoomIsFound) {
  TKxImagePanel* narrow = Label("Print the list", 8, 8, 30, 20);
  TKxImagePanel* low = Label("Low", 8, 40, 80, 6);
  const auto found = Check();
  ASSERT_EQ(found.size(), 2u) << Faults(found);
  EXPECT_EQ(found[0].fault, TLayoutFault::lfTextWide);
  EXPECT_EQ(found[0].control, narrow);
  EXPECT_NE(found[0].text.find("'Print the list'"), std::string::npos);
  EXPECT_EQ(found[1].fault, TLayoutFault::lfTextTall);
  EXPECT_EQ(found[1].control, low);
  AllowLayout(narrow, laTextCut, "the test cuts it on purpose");
  const auto left = Check();
  ASSERT_EQ(left.size(), 1u) << Faults(left);
  EXPECT_EQ(left[0].control, low);
}

// A value that tells the tree a size measured in a smaller font (as a stale measure did at 1.5x).
class TShortValue : public TKxItemValue {
 public:
  using TKxItemValue::TKxItemValue;
  void GetSize(platform::TCanvas& canvas, TSize& size) override {
    TKxItemValue::GetSize(canvas, size);
    size.cx /= 2;
  }
};

// Texts drawn by a control itself are measured too: a tree's rows and a group box's caption.
TEST_F(LayoutCheck, TreeRowsAndGroupCaptionsThatCutTheirTextAreFound) {
  auto* tree = Make<TKxTree>(box, 8, 8, 200, 100);
  TKxTreeItem::CreateWithText(tree, "", "Whole item");
  auto* item = new TKxTreeItem();
  auto value = std::make_unique<TShortValue>(item);
  value->Text().SetText("Item cut in half");
  item->SetValue(0, std::move(value));
  item->SetParent(tree);
  auto* group = Make<TKxGroupBox>(box, 220, 8, 170, 60);
  group->Caption().SetText("Caption");
  // A box grows to its caption unless it is held narrower (here by a maximum width).
  auto* narrowGroup = Make<TKxGroupBox>(box, 220, 80, 60, 60);
  narrowGroup->Constraints().SetMaxWidth(60);
  narrowGroup->Caption().SetText("A caption wider than its box");
  const auto found = Check();
  ASSERT_EQ(found.size(), 2u) << Faults(found);
  EXPECT_EQ(found[0].control, tree);
  EXPECT_EQ(found[0].fault, TLayoutFault::lfTextWide);
  EXPECT_NE(found[0].text.find("'Item cut in half'"), std::string::npos) << found[0].text;
  EXPECT_EQ(found[1].control, narrowGroup);
  EXPECT_EQ(found[1].fault, TLayoutFault::lfTextWide);
}

// Grid cells by height: a stacked value in a band lower than its line, a one-line cell in a low row of the
// older grid, a column caption in a low header. A long text in a wide-enough row cuts at the right on
// purpose (the cell's hint shows it) and is no finding.
TEST_F(LayoutCheck, GridCellsAndCaptionsLowerThanTheirLinesAreFound) {
  auto* grid = Make<TKxCellGrid>(box, 8, 8, 180, 120);
  grid->AutoCreateCells = true;
  grid->SetColumnCount(2);
  grid->SetRowCount(2);
  grid->SetRowHeight(24);
  grid->GetColumn(0)->Caption().SetText("A");
  grid->CellAt({0, 0})->GetText().SetText("A text far longer than the column is wide");
  TGridCell* two = grid->CellAt({1, 1});
  two->GetValue(0)->Text().SetText("First");
  two->GetValue(1)->Text().SetText("Second");
  auto* ext = new KxExtCtrls::TKxCellGrid(form);
  ext->SetBounds(200, 8, 180, 120);
  ext->SetParent(box);
  ext->SetColumnCount(2);
  ext->SetRowCount(2);
  ext->SetDataRowCount(2);
  ext->GetCell(1, 0)->Text().SetText("Cell");
  auto found = Check();
  ASSERT_EQ(found.size(), 2u) << Faults(found);
  for (const auto& f : found) {
    EXPECT_EQ(f.control, grid);
    EXPECT_EQ(f.fault, TLayoutFault::lfTextTall);
  }
  EXPECT_NE(found[0].text.find("'First'"), std::string::npos) << found[0].text;
  EXPECT_NE(found[1].text.find("'Second'"), std::string::npos) << found[1].text;
  // Rows of two lines hold both; a low row of the older grid and a low header are found.
  grid->SetRowHeight(40);
  grid->SetHeaderHeight(6);
  ext->SetRowHeight(8);
  found = Check();
  ASSERT_EQ(found.size(), 2u) << Faults(found);
  EXPECT_EQ(found[0].control, grid->GetColumn(0));
  EXPECT_NE(found[0].text.find("column caption 'A'"), std::string::npos) << found[0].text;
  EXPECT_EQ(found[1].control, ext);
  EXPECT_NE(found[1].text.find("'Cell'"), std::string::npos) << found[1].text;
}

// A tab is an image panel: its caption is measured in its own cell.
TEST_F(LayoutCheck, ATabNarrowerThanItsCaptionIsFound) {
  auto* tabs = Make<TKxTabControl>(box, 8, 8, 300, 150);
  TKxTab* tab = tabs->AddTab("Settings of the page", "");
  Run();
  EXPECT_EQ(Faults(CheckLayout(form)), "");
  tab->Constraints().SetMaxWidth(40);
  tab->SetBounds(tab->Left(), tab->Top(), 40, tab->Height());
  const auto found = Check();
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found[0].control, tab) << Faults(found);
  EXPECT_EQ(found[0].fault, TLayoutFault::lfTextWide);
}

TEST_F(LayoutCheck, OverlappingSiblingsAreFoundUnlessDeclaredOrHidden) {
  TKxImagePanel* a = Label("A", 8, 8, 60, 20);
  TKxImagePanel* b = Label("B", 60, 20, 60, 20);
  auto found = Check();
  ASSERT_EQ(found.size(), 1u) << Faults(found);
  EXPECT_EQ(found[0].fault, TLayoutFault::lfOverlap);
  EXPECT_EQ(found[0].control, a);
  EXPECT_EQ(found[0].other, b);
  // Touching edges do not overlap.
  b->SetBounds(68, 8, 60, 20);
  EXPECT_EQ(Faults(Check()), "");
  b->SetBounds(60, 20, 60, 20);
  b->Hide();
  EXPECT_EQ(Faults(Check()), "");
  b->Show();
  AllowLayout(b, laOverlap, "a badge over the label");
  EXPECT_EQ(Faults(Check()), "");
}

TEST_F(LayoutCheck, ChildOutsideItsParentIsFoundUnlessItsClassIsExcused) {
  TKxImagePanel* out = Label("Out", 380, 8, 60, 20);
  auto found = Check();
  ASSERT_EQ(found.size(), 1u) << Faults(found);
  EXPECT_EQ(found[0].fault, TLayoutFault::lfOutside);
  EXPECT_EQ(found[0].control, out);
  EXPECT_EQ(found[0].other, box);
  const TLayoutClassRule rules[] = {{"TKxPanel", laChildrenOutside, "the test's panel scrolls"}};
  EXPECT_EQ(Faults(Check(rules)), "");
  // The rule of a class reaches its descendants: an image panel is a custom panel.
  const TLayoutClassRule base[] = {{"TKxCustomPanel", laOutsideParent, "the test's labels may stick out"}};
  EXPECT_EQ(Faults(Check(base)), "");
}

}  // namespace
}  // namespace kx::testing
