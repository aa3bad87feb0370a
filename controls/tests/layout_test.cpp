// Layouts on the headless back end: shares, bounds and the remainder in rows and columns, centring,
// hidden items, flows, nested updates and ownership.
#include <gtest/gtest.h>

#include <vector>

#include "controls/tests/panel_fixture.h"
#include "platform/tests/error_text.h"

namespace kx::testing {
namespace {

class KxLayout : public PanelFixture {
 protected:
  // A row owner whose free length (after margins 10 and spacings 10) is `free` for n items.
  TRecordingPanel* RowOwner(int free, int n, int height = 100) {
    return Make(form, 0, 0, free + 20 + 10 * (n - 1), height);
  }
  // A panel of the given size inside the owner, added to the layout.
  TRecordingPanel* Item(TRecordingPanel* owner, TKxLayout* l, int w, int h) {
    auto* p = Make(owner, 0, 0, w, h);
    l->AddItem(p);
    return p;
  }
  std::vector<int> Widths(const std::vector<TRecordingPanel*>& items) {
    std::vector<int> w;
    for (auto* p : items) w.push_back(p->Width());
    return w;
  }
};

TEST_F(KxLayout, RowSharesAndBounds) {
  struct TCase {
    const char* what;
    std::vector<int> registered, preferred, maximum;  // 0: no maximum
    std::vector<uint8_t> sizing;
    int free;
    std::vector<int> expected;
  } cases[] = {
      {"shares in proportion", {100, 100, 200}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 800, {200, 200, 400}},
      {"the extra pixel goes to the last", {100, 100, 200}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 801, {200, 200, 401}},
      {"held at the preferred size", {100, 100, 200}, {0, 0, 450}, {0, 0, 0}, {0, 0, 0}, 800, {175, 175, 450}},
      {"held at the maximum", {100, 100, 200}, {0, 0, 0}, {0, 0, 300}, {0, 0, 0}, 800, {250, 250, 300}},
      {"content items keep their size", {100, 100, 200}, {50, 60, 70}, {0, 0, 0}, {1, 1, 1}, 800, {50, 60, 70}},
      {"fixed items overflow", {300, 300, 300}, {0, 0, 0}, {0, 0, 0}, {2, 2, 2}, 800, {300, 300, 300}},
      {"a content item and shares", {100, 100, 200}, {80, 0, 0}, {0, 0, 0}, {1, 0, 0}, 800, {80, 240, 480}},
  };
  for (const auto& c : cases) {
    auto* owner = RowOwner(c.free, 3);
    TKxLayout* l = TKxLayout::CreateIn(owner, true, lmRow);
    std::vector<TRecordingPanel*> items;
    for (size_t i = 0; i < 3; ++i) {
      auto* p = Make(owner, 0, 0, c.registered[i], 20);
      l->AddItem(p);
      p->Constraints().SetMinWidth(c.preferred[i]);
      p->Constraints().SetMaxWidth(c.maximum[i]);
      p->SetWidthSizing(c.sizing[i]);
      items.push_back(p);
    }
    l->EndUpdate();
    EXPECT_EQ(Widths(items), c.expected) << c.what;
    EXPECT_EQ(items[0]->Left(), 10) << c.what;
    EXPECT_EQ(items[1]->Left(), items[0]->Left() + items[0]->Width() + 10) << c.what;
    delete owner;
  }
}

TEST_F(KxLayout, TheRemainderWalkStopsWhenNoItemCanTakeAPixel) {
  // A free length a float cannot hold: the share rounds to 2^24, the item's maximum, and one pixel is
  // left that no item can take.
  auto* owner = Make(form, 0, 0, 16777217, 50);
  TKxLayout* l = TKxLayout::CreateIn(owner, true, lmRow);
  l->SetMargin(0);
  auto* p = Item(owner, l, 1, 20);
  p->Constraints().SetMaxWidth(16777216);
  l->EndUpdate();
  EXPECT_EQ(p->Width(), 16777216);
}

TEST_F(KxLayout, CrossSizesFillTheRowUpToTheMaximumCentred) {
  auto* owner = Make(form, 0, 0, 320, 100);
  TKxLayout* l = TKxLayout::CreateIn(owner, true, lmRow);
  auto* tall = Item(owner, l, 100, 20);
  auto* low = Item(owner, l, 100, 20);
  low->Constraints().SetMaxHeight(40);
  l->EndUpdate();
  EXPECT_EQ(tall->BoundsRect(), Rect(10, 10, 155, 90));
  EXPECT_EQ(low->BoundsRect(), Rect(165, 30, 310, 70));
  // The same in a column, across its width.
  l->SetMode(lmColumn);
  low->Constraints().SetMaxWidth(50);
  l->Arrange();
  EXPECT_EQ(tall->BoundsRect().Left, 10);
  EXPECT_EQ(tall->Width(), 300);
  EXPECT_EQ(low->BoundsRect().Left, 10 + (300 - 50) / 2);
  EXPECT_EQ(low->Top(), tall->Top() + tall->Height() + 10);
}

TEST_F(KxLayout, HiddenPanelsAndInvisibleNestedLayoutsTakeNoRoomOrSpacing) {
  auto* owner = Make(form, 0, 0, 330, 60);
  TKxLayout* l = TKxLayout::CreateIn(owner, true, lmRow);
  auto* a = Item(owner, l, 100, 20);
  auto* hidden = Item(owner, l, 100, 20);
  TKxLayout* nested = l->AddSubLayout();
  auto* inNested = Item(owner, nested, 100, 20);
  auto* c = Item(owner, l, 100, 20);
  hidden->SetVisible(false);
  inNested->SetVisible(false);
  EXPECT_FALSE(nested->GetVisible());
  l->EndUpdate();
  EXPECT_EQ(l->GetVisibleCount(), 2);
  EXPECT_EQ(a->BoundsRect(), Rect(10, 10, 160, 50));
  EXPECT_EQ(c->BoundsRect(), Rect(170, 10, 320, 50));
  // Showing the hidden panel gives it its share again.
  hidden->SetVisible(true);
  EXPECT_EQ(Widths({a, hidden, c}), (std::vector<int>{97, 97, 96}));
}

TEST_F(KxLayout, FlowRows) {
  auto* owner = Make(form, 0, 0, 200, 200);
  TKxLayout* l = TKxLayout::CreateIn(owner, true, lmFlow);
  std::vector<TRecordingPanel*> items;
  for (TSize s : {TSize{50, 20}, TSize{60, 30}, TSize{80, 20}}) {
    auto* p = Make(owner, 0, 0, 10, 10);
    p->fixedContent = true;
    p->content = s;
    l->AddItem(p);
    items.push_back(p);
  }
  l->EndUpdate();
  EXPECT_EQ(items[0]->BoundsRect(), Rect(10, 15, 60, 35));  // centred in the row of height 30
  EXPECT_EQ(items[1]->BoundsRect(), Rect(70, 10, 130, 40));
  EXPECT_EQ(items[2]->BoundsRect(), Rect(10, 50, 90, 70));   // next row: 10 + 30 + spacing 10
  TSize size;
  l->GetContentSize(size);
  EXPECT_EQ(size, (TSize{100, 80}));
  // A first item wider than the whole width starts one spacing lower, in a row of its own.
  items[0]->content = {250, 20};
  l->Arrange();
  EXPECT_EQ(items[0]->BoundsRect(), Rect(10, 20, 260, 40));
  EXPECT_EQ(items[1]->BoundsRect(), Rect(10, 50, 70, 80));
  EXPECT_EQ(items[2]->BoundsRect(), Rect(80, 55, 160, 75));
}

TEST_F(KxLayout, NestedLayoutsArrangeOnceWhenTheOutermostUpdateCloses) {
  auto* owner = Make(form, 0, 0, 400, 300);
  TKxLayout* outer = TKxLayout::CreateIn(owner, true, lmColumn);
  TKxLayout* rows[3];
  for (auto*& row : rows) {
    row = outer->AddSubLayout();
    for (int i = 0; i < 4; ++i) Item(owner, row, 50, 20);
  }
  EXPECT_EQ(rows[0]->UpdateCount(), 1);  // opened with the outer one
  outer->SetSpacing(5);
  rows[1]->SetSpacing(3);
  rows[2]->SetMargin(4);
  for (auto* row : rows) EXPECT_EQ(row->ArrangeRuns(), 0u);
  outer->EndUpdate();
  EXPECT_EQ(outer->ArrangeRuns(), 1u);
  for (auto* row : rows) EXPECT_EQ(row->ArrangeRuns(), 1u);
  EXPECT_EQ(rows[0]->UpdateCount(), 0);
  // Closing more than was opened leaves 0.
  outer->BeginUpdate(2);
  outer->EndUpdate(5);
  EXPECT_EQ(outer->UpdateCount(), 0);
  EXPECT_EQ(outer->ArrangeRuns(), 2u);
  outer->EndUpdate(1);
  EXPECT_EQ(outer->ArrangeRuns(), 2u);
}

TEST_F(KxLayout, ItemsIndexesAndErrors) {
  auto* owner = Make(form, 0, 0, 400, 100);
  TKxLayout* l = TKxLayout::CreateIn(owner, false, lmRow);
  auto* a = Make(owner, 0, 0, 100, 20);
  auto* b = Make(owner, 0, 0, 100, 20);
  a->SetLayout(l);
  l->AddItem(b);
  EXPECT_EQ(a->Layout(), l);
  EXPECT_EQ(b->GetLayoutIndex(), 1);
  b->SetLayoutIndex(0);
  EXPECT_EQ(l->IndexOf(b), 0);
  EXPECT_LT(b->Left(), a->Left());
  EXPECT_EQ(a->GetLayoutSize(), (TSize{100, 20}));
  a->SetLayoutWidth(300);
  EXPECT_GT(a->Width(), b->Width());
  EXPECT_EQ(l->GetOwnerControl(), owner);
  TRecordingPanel stranger(nullptr);
  EXPECT_EQ(MessageOf([&] { l->MoveItem(&stranger, 0); }), "Компонент не зарегистрирован"_cp);
  EXPECT_THROW(l->SetIndex(0), EKxException);  // its owner is no layout
  // A panel leaves its layout when freed; the layout takes panels out of it when freed.
  delete b;
  EXPECT_EQ(l->GetCount(), 1);
  delete l;
  EXPECT_EQ(a->Layout(), nullptr);
  EXPECT_EQ(owner->OwnLayout(), nullptr);
}

TEST_F(KxLayout, AlignClientJoinsTheParentsColumnLayout) {
  auto* owner = Make(form, 0, 0, 200, 100);
  auto* p = Make(owner, 0, 0, 50, 20);
  p->SetAlignClient(true);
  ASSERT_NE(owner->OwnLayout(), nullptr);
  EXPECT_EQ(owner->OwnLayout()->Mode(), lmColumn);
  EXPECT_EQ(p->BoundsRect(), Rect(0, 0, 200, 100));
  p->SetAlignClient(false);
  EXPECT_EQ(p->Layout(), nullptr);
  // Under a parent that is no panel the platform's alignment does it.
  auto* q = Make(form, 0, 0, 50, 20);
  q->SetAlignClient(true);
  EXPECT_EQ(q->Align(), alClient);
}

}  // namespace
}  // namespace kx::testing
