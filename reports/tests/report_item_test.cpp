// Report items, labels and bands: the property record, handles, hit rectangles, arrangement of children,
// arrow keys, the labels' content size and what they draw.
#include <gtest/gtest.h>

#include "foundation/obj_maker.h"
#include "objmodel/signals.h"
#include "platform/tests/error_text.h"
#include "platform/ui/desktop_look.h"
#include "reports/expander.h"
#include "reports/tests/report_fixture.h"
#include "scenario/control_interface.h"
#include "values/component_saver.h"

namespace kx::testing {
namespace {

class ReportItems : public ReportFixture {};

// Returns the keys of a saved record. Each entry from field 2 on is an object whose own first
// field is the key; field 1 is skipped. A record without entries gives an empty list.
std::vector<std::string> RecordKeys(TObjMaker& maker) {
  std::vector<std::string> names;
  const uint32_t n = maker.GetFieldCount(0);
  for (uint32_t i = 2; i <= n; ++i) {
    maker.Enter(i);
    names.push_back(maker.GetStr(1));
    // Goes back up to the record, so that the next Enter(i) counts fields of the record and not of
    // the entry just read.
    maker.Leave();
  }
  // Sorted, so that the comparison does not depend on the order in which SaveTo writes the keys;
  // the expected lists are therefore alphabetical too.
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(ReportItems, SaveMaskChoosesTheKeys) {
  TKxReportItem item;
  const std::vector<std::string> all{"Align", "BoundsRect", "Color", "FrameColor", "FrameSides",
                                     "FrameStyle", "FrameWidth", "MultiPrint", "Order", "Transparent"};
  struct TCase {
    uint16_t mask;
    std::vector<std::string> keys;
  } cases[] = {
      {rsmAll, all},
      {rsmAll - rsmOrder - rsmAlign,
       {"BoundsRect", "Color", "FrameColor", "FrameSides", "FrameStyle", "FrameWidth", "MultiPrint", "Transparent"}},
      {rsmColor, {"Color"}},
      {0, {}},
  };
  // One item serves all the cases, because the mask only decides what is written. The maker is new
  // each time, or the keys of earlier cases would pile up in it.
  for (const auto& c : cases) {
    item.SaveMask = c.mask;
    TObjMaker maker;
    item.SaveTo(maker);
    EXPECT_EQ(RecordKeys(maker), c.keys) << c.mask;
  }
}

TEST_F(ReportItems, RecordRoundTripsAndARecordWithOnlyColourChangesOnlyTheColour) {
  auto* a = Add<TKxReportItem>(page, {10, 20, 310, 420});
  a->SetColor(0x123456);
  a->SetFrameStyle(fsDash);
  a->SetFrameColor(0x00FF00);
  a->SetFrameWidth(7);
  a->SetFrameSides(fsLeft | fsBottom);
  a->SetTransparent(true);
  a->SetOrder(4);
  // A parent rewrites the rectangle of an aligned child, as the stacking test below shows; with
  // raNone the rectangle compared after loading stays the one given above.
  a->SetAlign(raNone);
  a->MultiPrint = true;
  TObjMaker maker;
  a->SaveTo(maker);
  // Starts from another rectangle, so that equal bounds afterwards can only have come from the
  // record.
  auto* b = Add<TKxReportItem>(page, {0, 0, 10, 10});
  b->LoadFrom(maker);
  EXPECT_EQ(b->BoundsRect(), a->BoundsRect());
  EXPECT_EQ(b->Color(), 0x123456);
  EXPECT_EQ(b->FrameStyle(), fsDash);
  EXPECT_EQ(b->FrameColor(), 0x00FF00);
  EXPECT_EQ(b->FrameWidth(), 7);
  EXPECT_EQ(b->FrameSides(), fsLeft | fsBottom);
  EXPECT_TRUE(b->Transparent());
  EXPECT_EQ(b->Order(), 4);
  EXPECT_TRUE(b->MultiPrint);

  TObjMaker onlyColour;
  // Builds a record with a single key in the form LoadFrom reads. A key that is absent means "keep
  // the present value", not "go back to the default".
  TComponentSaver(&onlyColour).SetValue("Color", MakeIntCell(0x0000FF));
  b->LoadFrom(onlyColour);
  EXPECT_EQ(b->Color(), 0x0000FF);
  EXPECT_EQ(b->BoundsRect(), a->BoundsRect());
  EXPECT_EQ(b->FrameWidth(), 7);
  EXPECT_TRUE(b->Transparent());
}

TEST_F(ReportItems, DamagedRecordsRaiseAClearErrorOrKeepTheValue) {
  const std::string bad = std::string(kPanelBadPropertyValue);
  struct TCase {
    const char* key;
    // A lambda without captures converts to this plain function pointer, so each case builds its
    // cell only when its turn comes.
    PCell (*cell)();
    std::string message;
  } cases[] = {
      {"BoundsRect", [] { return MakePointCell({1, 2}); }, bad + "BoundsRect"},
      {"BoundsRect", [] { return MakeRectCell({-2147483647 - 1, 0, 2147483647, 10}); }, bad + "BoundsRect"},
      {"FrameWidth", [] { return MakeIntCell(-1); }, bad + "FrameWidth"},
      {"FrameWidth", [] { return MakeIntCell(1 << 30); }, bad + "FrameWidth"},
      {"Align", [] { return MakeIntCell(9); }, bad + "Align"},
      {"PanelType", [] { return MakeIntCell(8); }, bad + "PanelType"},
      // An unknown frame style is kept and drawn solid.
      {"FrameStyle", [] { const uint8_t v = 42; return MakeFlagsCell(&v, 1); }, "<nothing raised>"},
  };
  // The second rectangle runs from -2147483648 to 2147483647, a width of 4294967295 that does not
  // fit 32 bits, so checking Right against Left alone would miss it. For the frame width both a
  // negative value and a huge positive one are refused.
  for (const auto& c : cases) {
    auto* panel = Add<TKxReportPanel>(page, {1, 2, 30, 40});
    TObjMaker maker;
    TComponentSaver(&maker).SetValue(c.key, c.cell());
    // MessageOf gives the text of the error raised, or "<nothing raised>" when the load goes
    // through, so both outcomes are compared in the same way.
    EXPECT_EQ(MessageOf([&] { panel->LoadFrom(maker); }), c.message) << c.key;
    // Holds for each case, raised or not: a refused rectangle must not be taken over even in part.
    EXPECT_EQ(panel->BoundsRect(), (TRect{1, 2, 30, 40})) << c.key;
    delete panel;
  }
}

TEST_F(ReportItems, PanelWritesHideFlagsOnlyWhenSetAndTypeAlways) {
  TKxReportPanel panel;
  TObjMaker plain;
  panel.SaveTo(plain);
  // Reads the record just written. GetValue answers nullptr for an absent key, which tells a flag
  // that was left out from one stored as false.
  TComponentSaver saver(&plain);
  EXPECT_EQ(saver.GetValue("HideFirstHeader"), nullptr);
  EXPECT_EQ(saver.GetValue("HideLastFooter"), nullptr);
  ASSERT_NE(saver.GetValue("PanelType"), nullptr);
  panel.HideLastFooter = true;
  panel.SetPanelType(rptFooter);
  TObjMaker set;
  panel.SaveTo(set);
  // A new panel, so its flags come from the record or from the defaults; HideFirstHeader was not
  // written and has to read as false.
  TKxReportPanel again;
  again.LoadFrom(set);
  EXPECT_TRUE(again.HideLastFooter);
  EXPECT_FALSE(again.HideFirstHeader);
  EXPECT_EQ(again.PanelType(), rptFooter);
}

TEST_F(ReportItems, CornerHandlesOnlyAboveFourteenPixels) {
  auto* item = Add<TKxReportItem>(page, {0, 0, 10, 10});
  item->SetSelected(true);
  struct TCase {
    TRect client;
    // Both sides must be over 14 pixels for the corner handles: one side of 14 leaves the four
    // edge handles, 15 by 15 gives four more.
    int32_t handles;
  } cases[] = {{{0, 0, 14, 30}, 4}, {{0, 0, 30, 14}, 4}, {{0, 0, 15, 15}, 8}};
  for (const auto& c : cases) {
    item->SetClientRect(c.client);
    EXPECT_EQ(item->HandleCount(), c.handles) << c.client.Width() << "x" << c.client.Height();
  }
  // Codes 1, 2, 4, 8, 3, 6, 12, 9, masked by the resize edges.
  item->SetClientRect({100, 100, 200, 160});
  // The codes are sums of edge bits: 1 left, 2 top, 4 right, 8 bottom. The bottom-right corner is
  // 4 + 8 = 12 and the top-right one 2 + 4 = 6. Right and Bottom lie outside the rectangle, so its
  // last pixel is (199, 159).
  EXPECT_EQ(item->HandleAt({100, 130}), 1);
  EXPECT_EQ(item->HandleAt({199, 159}), 12);
  EXPECT_EQ(item->HandleAt({199, 100}), 6);
  EXPECT_EQ(item->HandleAt({150, 130}), 0);
  // A corner handle stays only if both its edges may be resized: right and bottom leave the codes
  // 4, 8 and 12, while 6 goes because the top is not allowed.
  item->SetResizeEdges(fsRight | fsBottom);
  EXPECT_EQ(item->HandleCount(), 3);  // right, bottom, bottom-right
  EXPECT_EQ(item->HandleAt({100, 130}), 0);
  item->SetSelected(false);
  EXPECT_EQ(item->HandleCount(), 0);
}

// On a screen at twice the plain scale the handles are twice as large (14 pixels where 7 were) and the
// corner ones need twice the room; a point they cover hits them.
TEST_F(ReportItems, HandlesTakeTheScreensScale) {
  struct TScreenScale {
    // The scale outlives the test unless it is put back; the destructor does that even when a
    // failed ASSERT leaves the test early.
    explicit TScreenScale(int ppi) { platform::SetScreenPixelsPerInch(ppi); }
    ~TScreenScale() { platform::SetScreenPixelsPerInch(platform::kDefaultPixelsPerInch); }
  } scale(192);
  auto* item = Add<TKxReportItem>(page, {0, 0, 10, 10});
  item->SetSelected(true);
  item->SetClientRect({100, 100, 200, 160});
  ASSERT_EQ(item->HandleCount(), 8);
  // A handle of 14 pixels starts 6 before its point: 100 - 6 = 94 and 94 + 14 = 108. The list
  // keeps the order of the codes given above, so index 0 is code 1 and index 6 is code 12.
  EXPECT_EQ(item->Handles()[0], (TRect{94, 124, 108, 138}));  // left, around (100, 130)
  EXPECT_EQ(item->Handles()[6], (TRect{193, 153, 207, 167}));  // bottom-right, around (199, 159)
  EXPECT_EQ(item->HandleAt({94, 124}), 1);
  // This point is outside the client rectangle, which ends at (200, 160), but inside the handle
  // that sticks out of it.
  EXPECT_EQ(item->HandleAt({205, 165}), 12);
  // Twice 14 is 28, and a side of exactly that still has no corner handles; 29 is the first size
  // that has.
  for (const TRect client : {TRect{0, 0, 28, 60}, TRect{0, 0, 60, 28}}) {
    item->SetClientRect(client);
    EXPECT_EQ(item->HandleCount(), 4) << client.Width() << "x" << client.Height();
  }
  item->SetClientRect({0, 0, 29, 29});
  EXPECT_EQ(item->HandleCount(), 8);
}

TEST_F(ReportItems, HitRectangleGrowsByHalfTheFrame) {
  auto* item = Add<TKxReportItem>(page, {0, 0, 10, 10});
  item->SetClientRect({100, 100, 200, 160});
  item->SetFrameWidth(0);
  EXPECT_EQ(item->GetHitRect(), (TRect{100, 100, 200, 160}));
  page->SetBaseScale(1.0, 1.0);
  item->SetFrameWidth(2);  // 4 pixels
  // Set again after the change of scale and frame, so that the expected numbers rest on this
  // rectangle whatever the page made of the earlier one.
  item->SetClientRect({100, 100, 200, 160});
  EXPECT_EQ(item->GetFrameWidthPixels(), 4);
  // Half of 4 pixels is 2. Left and top move from 100 to 98; right and bottom are counted from the
  // last pixel inside, 199 + 2 = 201 and 159 + 2 = 161.
  EXPECT_EQ(item->GetHitRect(), (TRect{98, 98, 201, 161}));
}

TEST_F(ReportItems, AlignedChildrenStackByOrderAndAFillChildTakesTheRest) {
  auto* band = Add<TKxReportPanel>(page, {0, 0, 1000, 600});
  auto* five = Add<TKxReportItem>(band, {0, 0, 10, 100});
  auto* three = Add<TKxReportItem>(band, {0, 0, 10, 150});
  auto* fill = Add<TKxReportItem>(band, {0, 0, 10, 10});
  auto* bottom = Add<TKxReportItem>(band, {0, 0, 10, 50});
  auto* free = Add<TKxReportItem>(band, {7, 8, 17, 18});
  // The orders run against the order of creation: "three" was added after "five" but has to stand
  // above it.
  five->SetOrder(5);
  three->SetOrder(3);
  five->SetAlign(raTop);
  three->SetAlign(raTop);
  fill->SetAlign(raClient);
  bottom->SetAlign(raBottom);
  // Top and bottom children keep their heights and take the band's width: 150, then 100 below it,
  // and 50 at the bottom. The fill child gets what is left, 250 to 550. The unaligned child
  // neither moves nor takes room from the others.
  EXPECT_EQ(three->BoundsRect(), (TRect{0, 0, 1000, 150}));
  EXPECT_EQ(five->BoundsRect(), (TRect{0, 150, 1000, 250}));
  EXPECT_EQ(bottom->BoundsRect(), (TRect{0, 550, 1000, 600}));
  EXPECT_EQ(fill->BoundsRect(), (TRect{0, 250, 1000, 550}));
  EXPECT_EQ(free->BoundsRect(), (TRect{7, 8, 17, 18}));
  // Within an update the arrangement waits for the end.
  band->BeginUpdate();
  band->SetBoundsRect({0, 0, 800, 700});
  // The band is already 800 wide here, but its children still have the old arrangement until
  // EndUpdate.
  EXPECT_EQ(fill->Width(), 1000);
  band->EndUpdate();
  // The band is now 700 high: 250 for the two top children and 50 for the bottom one leave 250 to
  // 650.
  EXPECT_EQ(fill->BoundsRect(), (TRect{0, 250, 800, 650}));
}

TEST_F(ReportItems, SetBoundsRectSignalsBeforeAndAfter) {
  auto* item = Add<TKxReportItem>(page, {0, 0, 10, 10});
  std::vector<std::string> order;
  struct TListener : TObject {
    std::vector<std::string>* order;
    TKxReportItem* item;
    void Changing(TComponent*, void* p) {
      // The first signal passes the coming rectangle while the item still has its old one, so a
      // listener can compare the two.
      const TRect& r = *static_cast<TRect*>(p);
      order->push_back("changing " + std::to_string(r.Right) + " old " + std::to_string(item->BoundsRect().Right));
    }
    void Changed(TComponent*, void*) { order->push_back("changed " + std::to_string(item->BoundsRect().Right)); }
  } listener;
  listener.order = &order;
  listener.item = item;
  item->BoundsChangingSignal().Connect(SignalMethod<&TListener::Changing>(&listener));
  item->BoundsChangedSignal().Connect(SignalMethod<&TListener::Changed>(&listener));
  item->SetBoundsRect({0, 0, 20, 10});
  item->SetBoundsRect({0, 0, 20, 10});  // unchanged: nothing
  EXPECT_EQ(order, (std::vector<std::string>{"changing 20 old 10", "changed 20"}));
  // The scenario runtime sees the same item through its face.
  TControlInterface face(item);
  EXPECT_EQ(face.GetBounds(), (TRect{0, 0, 20, 10}));
  // The face hands out the item's own signal and not one of its own, so whoever connects through
  // it hears changes made directly on the item.
  EXPECT_EQ(face.GetBoundsSignal(), &item->BoundsChangedSignal());
  face.SetSelected(true);
  EXPECT_TRUE(item->Selected());
  // The listener is a local and the item stays on the page after it; a connection left in place
  // would call an object that is gone.
  item->BoundsChangingSignal().DisconnectObject(&listener);
  item->BoundsChangedSignal().DisconnectObject(&listener);
}

TEST_F(ReportItems, ArrowKeysMoveByTheGridStepOrOneAndShiftSizes) {
  auto* a = Add<TKxReportItem>(page, {500, 500, 800, 700});
  auto* b = Add<TKxReportItem>(page, {0, 0, 100, 100});
  ASSERT_EQ(page->GridStep(), 25);
  a->SetSelected(true);
  b->SetSelected(true);
  // The keys go to the control with the focus, so the page has to have it before the first one is
  // sent.
  page->SetFocus();
  Run();
  struct TCase {
    uint16_t key;
    TShiftState shift;
    TRect after;
  } cases[] = {
      {VK_LEFT, ssAlt, {499, 500, 799, 700}},
      {VK_DOWN, ssShift, {499, 500, 799, 725}},
      {VK_RIGHT, 0, {524, 500, 824, 725}},
      {VK_UP, ssShift | ssAlt, {524, 500, 824, 724}},
      {VK_LEFT, ssShift, {524, 500, 799, 724}},
  };
  // Each case goes on from the rectangle the one before left. The step is the grid's 25, or 1 with
  // Alt, and it is added without snapping: 499 + 25 = 524. With Shift the right or bottom side
  // moves instead: 700 + 25 = 725.
  for (const auto& c : cases) {
    Key(c.key, c.shift);
    EXPECT_EQ(a->BoundsRect(), c.after) << c.key << " " << c.shift;
  }
  EXPECT_EQ(b->BoundsRect(), (TRect{0, 0, 100, 100}));  // only the first selected item
  // Sizing never turns the rectangle over.
  a->SetBoundsRect({0, 0, 10, 10});
  // 10 - 25 would put the right side at -15; the width stops at 0.
  Key(VK_LEFT, ssShift);
  EXPECT_EQ(a->BoundsRect(), (TRect{0, 0, 0, 10}));
}

TEST_F(ReportItems, LabelContentSizeAddsTheImageWidthBesideTheText) {
  auto* label = Add<TKxReportLabel>(page, {0, 0, 800, 200});
  EXPECT_EQ(label->Text(), std::string(kReportLabelCaption));
  label->SetText("Wide text");
  // Measured before the image is set, as the base for the sums below.
  const TSize textOnly = label->GetContentSize();
  ASSERT_GT(textOnly.cx, 0);
  label->ImageContainer().SetImageAddr("wide");  // 40 x 20, proportional: 400 wide at 200 high
  // Asks for the width that goes with a height of 200: 40 / 20 x 200 = 400.
  const int32_t imageWidth = label->ImageContainer().GetSize(0, 200).cx;
  ASSERT_GT(imageWidth, 0);
  struct TCase {
    uint8_t position;
    int32_t width;
  } cases[] = {{ripLeft, textOnly.cx + imageWidth}, {ripRight, textOnly.cx + imageWidth}, {ripShared, 800}};
  // Left or right of the text the image adds its width; with ripShared the answer is the label's
  // own width of 800, not a sum.
  for (const auto& c : cases) {
    label->SetImagePosition(c.position);
    EXPECT_EQ(label->GetContentSize().cx, c.width) << int(c.position);
  }
  label->SetImagePosition(ripAbove);
  EXPECT_GE(label->GetContentSize().cy, textOnly.cy);
}

TEST_F(ReportItems, LabelFontFollowsTheZoom) {
  auto* label = Add<TKxReportLabel>(page, {100, 100, 1100, 400});
  page->SetBaseScale(0.25, 0.25);
  // Drawing sets the font's pixels per inch, so the value can be read only after a paint.
  Paint();
  // rnd(1 x 0.25 x 254.04157) = 64 pixels per inch while drawing; the stored size stays 10 points.
  EXPECT_EQ(label->TextContainer().Font()->PixelsPerInch(), 64);
  EXPECT_EQ(label->TextContainer().Font()->Size(), 10);
  EXPECT_EQ(label->TextContainer().Borders(), (TRect{10, 0, 10, 0}));  // restored after drawing
  page->SetZoom(2.0);
  Paint();
  // 2 x 0.25 x 254.04157 = 127.02, rounded to 127. Only the resolution follows the zoom; the size
  // in points does not.
  EXPECT_EQ(label->TextContainer().Font()->PixelsPerInch(), 127);
  EXPECT_EQ(label->FontSize(), 10);
}

TEST_F(ReportItems, FramesDrawTheirSidesWithTheGeometricPen) {
  page->SetBaseScale(1.0, 1.0);
  // Without the grid the dark pixels counted below can only belong to the frame.
  page->SetPageOptions(0);  // plain sheet, no grid
  auto* item = Add<TKxReportItem>(page, {100, 100, 300, 300});
  item->SetTransparent(true);
  item->SetFrameWidth(1);  // 2 pixels
  item->SetFrameSides(fsLeft | fsTop);
  item->SetFrameStyle(200);  // unknown: solid
  Paint();
  const TRect r = item->ClientRect();
  // Reads the drawn pixel at a point of the page: page client to screen, then to the form's
  // window, whose picture the backend keeps.
  auto shown = [&](int x, int y) {
    const TPoint s = ScreenOfClient({x, y});
    return backend->WindowPixel(form, s.X - form->Left(), s.Y - form->Top());
  };
  int dark = 0;
  // Counts black pixels down the left side, leaving out 5 at either end to keep clear of the
  // corners. A dashed line would have gaps and give fewer than the height less 10.
  for (int y = r.Top + 5; y < r.Bottom - 5; ++y) dark += shown(r.Left, y) == clBlack;
  EXPECT_EQ(dark, r.Height() - 10);  // solid
  EXPECT_EQ(shown(r.Right - 1, (r.Top + r.Bottom) / 2), clWhite);  // no right side
  EXPECT_EQ(shown((r.Left + r.Right) / 2, r.Bottom - 1), clWhite);  // no bottom side
  EXPECT_EQ(shown((r.Left + r.Right) / 2, r.Top), clBlack);
}

TEST_F(ReportItems, ExpanderKeepsItsZones) {
  auto* band = Add<TKxReportPanel>(page, {0, 0, 100, 100});
  auto* child = Add<TKxReportItem>(band, {0, 0, 10, 10});
  TExpander* e = child->GetExpander();
  // The expander belongs to the item and is the same object at each call, so the zones gathered in
  // it last.
  EXPECT_EQ(e, child->GetExpander());
  EXPECT_EQ(e->ZoneTop, kExpanderUnset);
  // The zone only ever widens: the bottom keeps the larger value, 40 over 30, and the top the
  // smaller, 20 under 25. The first call replaces the unset mark.
  e->ExtendZoneBottom(40);
  e->ExtendZoneBottom(30);
  e->ExtendZoneTop(20);
  e->ExtendZoneTop(25);
  EXPECT_EQ(e->ZoneBottom, 40);
  EXPECT_EQ(e->ZoneTop, 20);
  EXPECT_TRUE(e->Zoned);
  e->GrownTop = 5;
  e->ExtendGrownBottom(-3);  // unset counts as 0 first
  EXPECT_EQ(e->GrownBottom, 0);
  // The grown height is bottom less top, 0 - 5 = -5, and may be negative.
  EXPECT_EQ(e->GetGrownHeight(), -5);
  EXPECT_EQ(e->GetParentExpander(), band->GetExpander());
  // The band stands directly on the page, so the chain of parents ends here.
  EXPECT_EQ(band->GetExpander()->GetParentExpander(), nullptr);
}

TEST_F(ReportItems, FreeingAnItemTakesItOutOfItsParentAndTheSelection) {
  auto* band = Add<TKxReportPanel>(page, {0, 0, 100, 100});
  auto* child = Add<TKxReportItem>(band, {0, 0, 10, 10});
  child->SetSelected(true);
  ASSERT_EQ(page->GetSelectedCount(), 1);
  delete child;
  EXPECT_EQ(band->GetChildCount(), 0);
  // Without this the page would keep a pointer to the freed item in its selection.
  EXPECT_EQ(page->GetSelectedCount(), 0);
  // Moving an item to another parent keeps it alive.
  auto* other = Add<TKxReportPanel>(page, {0, 0, 100, 100});
  auto* moved = Add<TKxReportItem>(band, {0, 0, 10, 10});
  moved->SetParentObject(other);
  EXPECT_EQ(band->GetChildCount(), 0);
  EXPECT_EQ(other->GetChildCount(), 1);
  EXPECT_EQ(moved->GetPage(), page);
  // A band moved to another page takes its children along.
  auto* grandChild = Add<TKxReportItem>(moved, {0, 0, 5, 5});
  ASSERT_EQ(grandChild->GetPage(), page);
  auto* otherPage = new TKxReportPage(form);
  otherPage->SetParent(form);
  other->SetParentObject(otherPage);
  // The item was not moved itself; its page has to follow from the band two levels up.
  EXPECT_EQ(grandChild->GetPage(), otherPage);
  // Counts the items directly on the page: the band, without what is nested in it.
  EXPECT_EQ(otherPage->GetItemCount(), 1);
  delete otherPage;
  // The first band still stands on the old page, so there is something to clear.
  page->ClearItems();
  EXPECT_EQ(page->GetItemCount(), 0);
}

}  // namespace
}  // namespace kx::testing
