// The tree control: focus and selection rules on collapse and removal, the key table, mouse column
// resizing, expansion scrolling, saved expansion, sorting, errors, and rows found by position.
#include "controls/kx_tree.h"

#include <gtest/gtest.h>

#include "controls/controls_init.h"
#include "controls/tests/image_panel_fixture.h"
#include "platform/contrast.h"

namespace kx::testing {
namespace {

// A value that records where it was clicked.
class TClickValue : public TKxItemValue {
 public:
  using TKxItemValue::TKxItemValue;
  std::vector<TPoint> clicks;
  void Click(const TKxClickRecord& c) override { clicks.push_back(c.Point); }
};

class KxTreeTest : public ImagePanelFixture {
 protected:
  void SetUp() override {
    ImagePanelFixture::SetUp();
    RegisterControls();
    tree = Make<TKxCustomTree>(form, 0, 0, 300, 200);
    tree->SetItemHeight(24);
    tree->OnChange = [this](TObject*) { ++changes; };
    Run();
  }
  TKxTreeItem* Add(TObject* parent, const std::string& text) {
    return TKxTreeItem::CreateWithText(parent, "", text);
  }
  // Names of the selected items in selection order.
  std::string Selected() {
    std::string s;
    for (int i = 0; i < tree->GetSelectedCount(); ++i)
      s += (s.empty() ? "" : ",") + static_cast<TKxTreeItem*>(tree->GetSelectedAt(i))->Text();
    return s;
  }
  std::string Focused() {
    auto* f = static_cast<TKxTreeItem*>(tree->FocusedItem());
    return f ? f->Text() : "<none>";
  }
  void Focus() {
    tree->SetFocus();
    Run();
  }
  TKxCustomTree* tree = nullptr;
  int changes = 0;
};

TEST_F(KxTreeTest, ATopLevelItemWithoutChildrenHasItsTextAfterTheButtonCell) {
  auto* item = new TKxTreeItem();
  auto value = std::make_unique<TClickValue>(item);
  value->Text().SetText("leaf");
  TClickValue* v = value.get();
  item->SetValue(0, std::move(value));
  item->SetParent(tree);
  Run();
  ASSERT_EQ(tree->GetShownRows().size(), 1u);
  const TRect r = item->Rect;
  const TPoint p = tree->ClientPanel().ClientToScreen(TPoint{r.Left + tree->Indent() + 3, r.Top + 5});
  backend->Click(p);
  Run();
  ASSERT_EQ(v->clicks.size(), 1u);
  EXPECT_EQ(v->clicks[0].X, 3);  // the value starts Indent pixels right of the item's left edge
  EXPECT_EQ(v->clicks[0].Y, 5);
  EXPECT_EQ(Selected(), "leaf");
}

// A font that grows after the items were measured (the screen's scale reaching a tree through its parent,
// a font chosen in design): the items and their rows are measured again, so no text is cut.
TEST_F(KxTreeTest, ItemsAreMeasuredAgainInAGrownFont) {
  TKxTreeItem* item = Add(tree, std::string("Элемент списка"_cp));
  Run();
  TSize before;
  item->GetSize(before);
  form->Font().SetPixelsPerInch(144);
  Run();
  TSize after;
  item->GetSize(after);
  platform::TCanvas& canvas = tree->MeasureCanvas();
  const TSize text = canvas.TextExtent("Элемент списка"_cp);
  EXPECT_GT(after.cx, before.cx);
  EXPECT_GE(after.cx, text.cx) << "the item holds its text in the new font";
  ASSERT_EQ(tree->GetShownRows().size(), 1u);
  EXPECT_GE(item->Rect.Width(), text.cx);
}

// Scaled, an item with a font of its own grows with the tree (it kept its plain size and was cut).
TEST_F(KxTreeTest, ItemsWithAFontOfTheirOwnTakeTheScale) {
  TKxTreeItem* item = Add(tree, std::string("Элемент списка"_cp));
  auto font = std::make_unique<platform::TFont>();
  font->SetName("Liberation Serif");
  font->SetSize(10);
  item->GetItemValue(0).Text().SetOwnedFont(std::move(font));
  Run();
  TSize before;
  item->GetSize(before);
  tree->ScaleBy(2, 1);
  Run();
  EXPECT_EQ(item->GetItemValue(0).Text().Font()->PixelsPerInch(), 192);
  TSize after;
  item->GetSize(after);
  EXPECT_GE(after.cx, before.cx * 3 / 2);
  EXPECT_GE(after.cy, before.cy * 3 / 2);
}

TEST_F(KxTreeTest, CollapsingTheParentOfTheFocusedItemMovesFocusAndSelectionToIt) {
  auto* a = Add(tree, "a");
  auto* a1 = Add(a, "a1");
  auto* a11 = Add(a1, "a11");
  a->SetExpanded(true);
  a1->SetExpanded(true);
  tree->SelectItem(a11);
  EXPECT_EQ(Selected(), "a11");
  changes = 0;
  a->SetExpanded(false);  // the grandparent: the nearest shown ancestor is a
  EXPECT_EQ(Focused(), "a");
  EXPECT_EQ(Selected(), "a");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(tree->GetShownItems().size(), 1u);
}

TEST_F(KxTreeTest, RemovingTheFocusedItemPassesFocusAndSelectionOn) {
  auto* p = Add(tree, "p");
  Add(p, "c1");
  auto* c2 = Add(p, "c2");
  auto* c3 = Add(p, "c3");
  p->SetExpanded(true);
  tree->SelectItem(c3);
  delete c3;  // the last of several: the previous sibling
  EXPECT_EQ(Focused(), "c2");
  EXPECT_EQ(Selected(), "c2");
  tree->SelectItem(p->GetChild(0));
  delete p->GetChild(0);  // not last: the next sibling
  EXPECT_EQ(Focused(), "c2");
  EXPECT_EQ(Selected(), "c2");
  delete c2;  // an only child: the parent
  EXPECT_EQ(Focused(), "p");
  EXPECT_EQ(Selected(), "p");
  delete p;  // top level, alone: nothing
  EXPECT_EQ(Focused(), "<none>");
  EXPECT_EQ(Selected(), "");
  EXPECT_EQ(tree->Items().Count(), 0);
}

TEST_F(KxTreeTest, RemovingAnUnselectedFocusedItemMovesOnlyTheFocus) {
  auto* a = Add(tree, "a");
  auto* b = Add(tree, "b");
  tree->SelectItem(a);
  tree->FocusItem(b);
  delete b;
  EXPECT_EQ(Focused(), "a");
  EXPECT_EQ(Selected(), "a");
}

TEST_F(KxTreeTest, ShiftDownExtendsTheSelectionAndPlainDownLeavesOnlyTheNewItem) {
  for (const char* t : {"a", "b", "c", "d"}) Add(tree, t);
  Focus();
  tree->SelectItem(tree->Items().GetItem(0));
  Key(VK_DOWN, ssShift);
  EXPECT_EQ(Selected(), "a,b");
  Key(VK_DOWN, ssShift);
  EXPECT_EQ(Selected(), "a,b,c");
  Key(VK_DOWN);
  EXPECT_EQ(Selected(), "d");
  Key(VK_UP, ssCtrl);  // Ctrl alone moves the focus only
  EXPECT_EQ(Focused(), "c");
  EXPECT_EQ(Selected(), "d");
  Key(VK_SPACE, ssCtrl);
  EXPECT_EQ(Selected(), "d,c");
}

// The key table, from a fixed start, on the tree
//   a (expanded) > a1, a2 (collapsed, has children) > a21
//   b
//   c
TEST_F(KxTreeTest, KeyTable) {
  struct TCase {
    const char* start;
    uint16_t key;
    const char* focused;
    const char* shown;  // the shown items afterwards
  };
  const TCase cases[] = {
      {"a1", VK_DOWN, "a2", "a a1 a2 b c"},   {"a1", VK_UP, "a", "a a1 a2 b c"},
      {"a", VK_UP, "a", "a a1 a2 b c"},       {"c", VK_DOWN, "c", "a a1 a2 b c"},
      {"b", VK_HOME, "a", "a a1 a2 b c"},     {"a1", VK_END, "c", "a a1 a2 b c"},
      {"a", VK_LEFT, "a", "a b c"},           {"a1", VK_LEFT, "a", "a a1 a2 b c"},
      {"b", VK_LEFT, "a2", "a a1 a2 b c"},    {"a2", VK_RIGHT, "a2", "a a1 a2 a21 b c"},
      {"a", VK_RIGHT, "a1", "a a1 a2 b c"},   {"<none>", VK_DOWN, "a", "a a1 a2 b c"},
      {"<none>", VK_LEFT, "a", "a a1 a2 b c"}, {"a", VK_NEXT, "c", "a a1 a2 b c"},
      {"c", VK_PRIOR, "a", "a a1 a2 b c"},
  };
  for (const TCase& tc : cases) {
    tree->Items().Clear();
    auto* a = Add(tree, "a");
    Add(a, "a1");
    auto* a2 = Add(a, "a2");
    Add(a2, "a21");
    Add(tree, "b");
    Add(tree, "c");
    a->SetExpanded(true);
    Focus();
    for (TKxCustomTreeItem* item : tree->GetAllItems())
      if (static_cast<TKxTreeItem*>(item)->Text() == tc.start) tree->SelectItem(item);
    Key(tc.key);
    std::string shown;
    for (TKxCustomTreeItem* item : tree->GetShownItems())
      shown += (shown.empty() ? "" : " ") + static_cast<TKxTreeItem*>(item)->Text();
    EXPECT_EQ(Focused(), tc.focused) << tc.start << " key " << tc.key;
    EXPECT_EQ(shown, tc.shown) << tc.start << " key " << tc.key;
    if (std::string(tc.focused) != tc.start) {
      EXPECT_EQ(Selected(), tc.focused) << tc.start << " key " << tc.key;
    }
  }
}

TEST_F(KxTreeTest, PageDownStepsWhileTheRowsFitThePage) {
  for (int i = 0; i < 30; ++i) Add(tree, "i" + std::to_string(i));
  Focus();
  tree->SelectItem(tree->Items().GetItem(0));
  const int rowsArea = tree->RowsArea().Height();
  Key(VK_NEXT);
  // Steps of 24 pixels while their sum stays below the page.
  EXPECT_EQ(Focused(), "i" + std::to_string((rowsArea - 1) / 24));
  EXPECT_TRUE(RectsMeet(tree->ItemRect(tree->FocusedItem()), tree->RowsArea()));
}

// Every selected item has readable text: white on the accent only for the current item of a focused
// tree; the other items of a multiple selection, and every selected item of a tree without the focus,
// keep their own dark text on the grey box (as the grids draw a cell without the focus).
TEST_F(KxTreeTest, TheSelectionStaysReadableInEveryState) {
  Add(tree, "first");
  auto* second = Add(tree, "second");
  auto* third = Add(tree, "third");
  auto* other = Make(form, 350, 10, 40, 40);
  other->SetOptions(other->Options() | kpoFocusable);
  Focus();
  tree->SelectItem(second);
  Key(VK_DOWN, ssShift);  // second and third selected, third current
  ASSERT_EQ(Selected(), "second,third");
  ASSERT_EQ(Focused(), "third");
  // The text's pixel with the most contrast against the box, and the box's colour beside the text.
  auto look = [&](TKxCustomTreeItem* item, TColor& box, TColor& text) {
    const TRect r = tree->ItemRect(item);
    const TPoint origin = tree->ClientPanel().ClientToScreen(TPoint{0, 0});
    auto pixel = [&](int x, int y) { return backend->WindowPixel(form, origin.X - form->Left() + x, origin.Y - form->Top() + y); };
    box = pixel(r.Right - 3, (r.Top + r.Bottom) / 2);
    text = box;
    for (int y = r.Top + 2; y < r.Bottom - 2; ++y)
      for (int x = r.Left; x < r.Left + 60; ++x)
        if (platform::ContrastRatio(pixel(x, y), box) > platform::ContrastRatio(text, box)) text = pixel(x, y);
  };
  struct TCase {
    TKxCustomTreeItem* item;
    bool treeFocused, white;
    double least;
  } cases[] = {
      // The accent's gradient is fixed; white keeps the most contrast it allows.
      {third, true, true, 3.0},
      {second, true, false, 4.5},   // selected, not current, in a focused tree
      {second, false, false, 4.5},  // selected without the focus
      {third, false, false, 4.5},
  };
  for (const TCase& c : cases) {
    if (c.treeFocused) Focus();
    else other->SetFocus();
    Run();
    TColor box, text;
    look(c.item, box, text);
    if (c.white) EXPECT_EQ(text, clWhite) << std::hex << box;
    else EXPECT_LT(text & 0xFF, 0x40) << std::hex << text;
    EXPECT_GE(platform::ContrastRatio(text, box), c.least) << std::hex << text << " on " << box;
  }
}

// A picture made of parts in an item's or a column's icon room takes its main part's size: it is drawn as
// that icon alone, not stretched over the room.
TEST_F(KxTreeTest, ComposedPicturesOfItemsAndColumnsTakeTheirMainPartsSize) {
  TKxImageContainer* pictures[] = {
      &static_cast<TKxItemValue*>(TKxTreeItem::CreateWithText(tree, "img16::::img16", "a")->GetValue(0))->Image(0),
      &tree->AddColumn("Name", "img16::::img16", 80)->Image(),
  };
  for (TKxImageContainer* picture : pictures) {
    ASSERT_NE(picture->Image(), nullptr);
    EXPECT_TRUE(picture->Image()->IsMulti());
    EXPECT_EQ(picture->Image()->GetSize(), (TSize{16, 16}));
  }
}

TEST_F(KxTreeTest, AColumnDraggedBelowFivePixelsStaysFour) {
  tree->AddColumn("Name", "", 80);
  tree->AddColumn("Value", "", 60);
  Run();
  const TRect content = tree->ClientPanel().GetContentRect();
  auto at = [&](int x) { return tree->ClientPanel().ClientToScreen(TPoint{content.Left + x, content.Top + 5}); };
  backend->MouseMove(at(82));
  Run();
  EXPECT_EQ(tree->CursorName(), "sizew");
  backend->MouseDown(at(82));
  backend->MouseMove(at(40));
  Run();
  EXPECT_EQ(tree->GetColumn(0)->Width(), 38);
  backend->MouseMove(at(6));  // 6 + 80 − 82 = 4... below 5
  Run();
  EXPECT_EQ(tree->GetColumn(0)->Width(), 4);
  backend->MouseMove(at(2));
  Run();
  EXPECT_EQ(tree->GetColumn(0)->Width(), 4);
  backend->MouseUp(at(2));
  backend->MouseMove(at(50));
  Run();
  EXPECT_EQ(tree->GetColumn(0)->Width(), 4);  // the release ended the resize
  EXPECT_EQ(tree->GetColumn(1)->HeaderRect().Left, 4);
}

TEST_F(KxTreeTest, ExpandingNearTheBottomScrollsTheChildrenInWithoutLosingTheItem) {
  for (int i = 0; i < 20; ++i) Add(tree, "i" + std::to_string(i));
  Run();
  const int rows = tree->RowsArea().Height() / 24;  // whole rows on screen
  auto* near = static_cast<TKxTreeItem*>(tree->Items().GetItem(rows - 2));
  for (int i = 0; i < 3; ++i) Add(near, "c" + std::to_string(i));
  auto* far = static_cast<TKxTreeItem*>(tree->Items().GetItem(rows - 1));
  for (int i = 0; i < 30; ++i) Add(far, "d" + std::to_string(i));
  Run();
  ASSERT_EQ(tree->ScrollY(), 0);
  near->SetExpanded(true);
  Run();
  TRect area = tree->RowsArea();
  TRect r = tree->ItemRect(near);
  TRect lastChild = tree->ItemRect(near->GetChild(2));
  EXPECT_GT(tree->ScrollY(), 0);
  EXPECT_LE(lastChild.Bottom, area.Bottom);  // all three children show
  EXPECT_GE(r.Top, area.Top);
  // Thirty children do not fit: the item stops at the top.
  near->SetExpanded(false);
  ASSERT_TRUE(RectsMeet(tree->ItemRect(far), area));
  far->SetExpanded(true);
  Run();
  r = tree->ItemRect(far);
  EXPECT_EQ(r.Top, area.Top);
}

TEST_F(KxTreeTest, SavedExpansionComesBackAfterARefillAndSkipsMissingNumbers) {
  auto fill = [&](int groups) {
    tree->Items().Clear();
    for (int g = 0; g < groups; ++g) {
      auto* group = Add(tree, "g" + std::to_string(g));
      for (int i = 0; i < 2; ++i) Add(group, "g" + std::to_string(g) + "." + std::to_string(i));
    }
  };
  fill(3);
  tree->Items().GetItem(0)->SetExpanded(true);
  tree->Items().GetItem(2)->SetExpanded(true);
  tree->Items().GetItem(2)->GetChild(1)->SetExpanded(true);  // number 8: the last item
  tree->SaveExpandedState();
  fill(3);
  EXPECT_EQ(tree->GetShownItems().size(), 3u);
  tree->RestoreExpandedState();
  EXPECT_TRUE(tree->Items().GetItem(0)->Expanded());
  EXPECT_FALSE(tree->Items().GetItem(1)->Expanded());
  EXPECT_TRUE(tree->Items().GetItem(2)->Expanded());
  EXPECT_EQ(tree->GetShownItems().size(), 7u);
  // A smaller refill: numbers beyond the list are skipped.
  tree->SaveExpandedState();
  fill(1);
  tree->RestoreExpandedState();
  EXPECT_TRUE(tree->Items().GetItem(0)->Expanded());
  // The record was dropped.
  tree->Items().GetItem(0)->SetExpanded(false);
  tree->RestoreExpandedState();
  EXPECT_FALSE(tree->Items().GetItem(0)->Expanded());
}

TEST_F(KxTreeTest, ARefusingOnSelectingLeavesTheSelectionAndFiresNoChange) {
  auto* a = Add(tree, "a");
  auto* b = Add(tree, "b");
  tree->SelectItem(a);
  changes = 0;
  tree->OnSelecting = [](TKxCustomTreeItem*, bool& selected) { selected = !selected; };
  tree->SelectItem(b);
  EXPECT_EQ(Selected(), "a");
  EXPECT_EQ(changes, 0);
  tree->OnSelecting = nullptr;
  b->SetUnselectable(true);
  tree->SelectItem(b);
  EXPECT_EQ(Selected(), "");
  EXPECT_EQ(changes, 1);  // a was deselected, once
}

TEST_F(KxTreeTest, SiblingsStaySortedAfterInsertionChangeAndMove) {
  tree->SortCompare = [](TKxCustomTreeItem* x, TKxCustomTreeItem* y) {
    return static_cast<TKxTreeItem*>(x)->Text().compare(static_cast<TKxTreeItem*>(y)->Text());
  };
  auto order = [&](TKxTreeItemList& list) {
    std::string s;
    for (int i = 0; i < list.Count(); ++i) s += static_cast<TKxTreeItem*>(list.GetItem(i))->Text() + " ";
    return s;
  };
  auto* m = Add(tree, "m");
  Add(tree, "c");
  Add(tree, "x");
  EXPECT_EQ(order(tree->Items()), "c m x ");
  m->SetText("a");
  EXPECT_EQ(order(tree->Items()), "a c x ");
  auto* child = Add(m, "z");
  Add(m, "b");
  EXPECT_EQ(order(m->Items()), "b z ");
  child->SetIndex(0);  // sorted again on insertion
  EXPECT_EQ(order(m->Items()), "b z ");
  EXPECT_EQ(tree->GetAllItems().size(), 5u);
}

TEST_F(KxTreeTest, MovingTheSelectedItemKeepsItSelectedAndShown) {
  auto* a = Add(tree, "a");
  auto* b = Add(tree, "b");
  auto* b1 = Add(b, "b1");
  tree->SelectItem(a);
  a->MoveTo(&b1->Items(), 0);
  EXPECT_EQ(a->GetParentItem(), b1);
  EXPECT_EQ(a->GetDepth(), 2);
  EXPECT_TRUE(b->Expanded());
  EXPECT_TRUE(b1->Expanded());
  EXPECT_EQ(Selected(), "a");
  EXPECT_EQ(Focused(), "a");
}

TEST_F(KxTreeTest, ErrorsForParentsAndObjectsThatAreNoTree) {
  auto* a = Add(tree, "a");
  tree->SelectItem(a);
  TKxTreeColumn stray(tree);
  try {
    a->SetParent(&stray);
    FAIL() << "no error";
  } catch (const EKxException& e) {
    EXPECT_EQ(e.Message, kTreeBadParent);
  }
  EXPECT_EQ(a->GetParent(), tree);  // stays, deselected
  EXPECT_FALSE(a->Selected());
  try {
    TKxCustomTree::TreeOf(&stray);
    FAIL() << "no error";
  } catch (const EKxException& e) {
    EXPECT_EQ(e.Message, kTreeNotDerivable);
  }
  EXPECT_EQ(TKxCustomTree::TreeOf(&a->Items()), tree);
  EXPECT_EQ(TKxCustomTree::ChildListOf(&stray), nullptr);
  auto* child = Add(a, "c");
  EXPECT_THROW(a->MoveTo(&child->Items(), 0), EKxException);  // not into its own subtree
  EXPECT_EQ(a->GetParent(), tree);
  EXPECT_EQ(a->GetValue(5), nullptr);
}

TEST_F(KxTreeTest, ScrollingFindsRowsByBinarySearchAndWalksOnlyTheVisibleRows) {
  tree->BeginUpdate();
  for (int i = 0; i < 2000; ++i) Add(tree, "i" + std::to_string(i));
  tree->EndUpdate();
  Run();
  ASSERT_TRUE(tree->VertScrollBar().Visible());
  tree->VertScrollBar().SetPosition(24 * 1000 + 5);
  Run();
  const int64_t before = tree->RowWalkCount();
  const TRect area = tree->RowsArea();
  auto* item = static_cast<TKxTreeItem*>(tree->ItemAt({area.Left + 40, area.Top + 1}));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Text(), "i1000");
  EXPECT_EQ(item->Rect.Top, area.Top - 5);
  EXPECT_LE(tree->RowWalkCount() - before, area.Height() / 24 + 2);
}

}  // namespace
}  // namespace kx::testing
