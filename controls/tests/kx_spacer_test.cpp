// The spacer between two panels of a row or column: visibility between visible items, the position as
// the neighbours' weights, dragging bounded by the neighbours' preferred sizes, and the plain kind.
#include "controls/kx_spacer.h"

#include <gtest/gtest.h>

#include "controls/tests/panel_fixture.h"

namespace kx::testing {
namespace {

class KxSpacer : public PanelFixture {
 protected:
  // A 406 x 200 host whose row (or column) layout without margin or spacing holds a, the spacer, b.
  void Build(uint8_t mode, uint8_t kind) {
    host = Make(form, 0, 0, 406, 206);
    host->SetFrameWidth(0);
    TKxLayout* l = TKxLayout::CreateIn(host, true, mode);
    l->SetMargin(0);
    l->SetSpacing(0);
    a = Make(host, 0, 0, 200, 200);
    spacer = new TKxSpacer(form);
    spacer->SetKind(kind);
    spacer->SetParent(host);
    b = Make(host, 0, 0, 200, 200);
    l->AddItem(a);
    l->AddItem(spacer);
    l->AddItem(b);
    l->EndUpdate(1);
    Run();
  }
  TRecordingPanel *host = nullptr, *a = nullptr, *b = nullptr;
  TKxSpacer* spacer = nullptr;
};

TEST_F(KxSpacer, TurnsWithItsLayout) {
  Build(lmRow, kSpacerSplitter);
  EXPECT_EQ(spacer->Width(), 6);
  EXPECT_EQ(spacer->Height(), 206);
  EXPECT_EQ(spacer->Sides(), fsLeft | fsRight);
  EXPECT_EQ(spacer->CursorName(), "sizew");
  host->OwnLayout()->SetMode(lmColumn);
  Run();
  EXPECT_EQ(spacer->Height(), 6);
  EXPECT_EQ(spacer->Width(), 406);
  EXPECT_EQ(spacer->Sides(), fsTop | fsBottom);
  EXPECT_EQ(spacer->CursorName(), "sizeh");
}

// A splitter that took twice the plain scale is twice as thick, and stays so when its layout changes
// (which applies its look again) and when it turns with its layout.
TEST_F(KxSpacer, ASplitterKeepsTheScaleItTook) {
  Build(lmRow, kSpacerSplitter);
  host->ScaleBy(192, 96);
  Run();
  EXPECT_EQ(spacer->GripSize(), 12);
  EXPECT_EQ(spacer->Width(), 12);
  host->OwnLayout()->MoveItem(b, 2);  // tells the spacer
  Run();
  EXPECT_EQ(spacer->Width(), 12);
  host->OwnLayout()->SetMode(lmColumn);
  Run();
  EXPECT_EQ(spacer->Height(), 12);
}

// In a flowing layout (a floating toolbar's) the plain spacer is a line between its neighbours as tall as
// the tallest of them, not a dot of its own size.
TEST_F(KxSpacer, InAFlowItIsALineAsTallAsItsNeighbours) {
  Build(lmFlow, kSpacerPlain);
  EXPECT_EQ(spacer->Sides(), fsLeft | fsRight);
  EXPECT_EQ(spacer->Height(), 200);
  EXPECT_LT(spacer->Width(), 20);
}

TEST_F(KxSpacer, IsShownOnlyBetweenVisibleItems) {
  Build(lmRow, kSpacerSplitter);
  EXPECT_TRUE(spacer->Visible());
  a->Hide();
  host->OwnLayout()->MoveItem(b, 2);  // any change of the layout's items tells the spacer
  EXPECT_FALSE(spacer->Visible());
  a->Show();
  b->Hide();
  host->OwnLayout()->MoveItem(b, 2);
  EXPECT_FALSE(spacer->Visible());
  b->Show();
  host->OwnLayout()->MoveItem(b, 2);
  EXPECT_TRUE(spacer->Visible());
}

TEST_F(KxSpacer, StoredPositionGivesTheNeighboursWeights) {
  Build(lmRow, kSpacerSplitter);
  spacer->SetStoredPosition(3550);
  EXPECT_EQ(a->GetLayoutWidth(), 3550);
  EXPECT_EQ(b->GetLayoutWidth(), 6450);
  EXPECT_EQ(spacer->GetStoredPosition(), 3550);
  EXPECT_NEAR(a->Width(), 400 * 0.355, 1);  // the 400 pixels beside the spacer are shared by weight
  EXPECT_EQ(a->Width() + b->Width(), 400);
  // A damaged stored value cannot give a negative weight.
  spacer->SetStoredPosition(-700);
  EXPECT_EQ(a->GetLayoutWidth(), 0);
  EXPECT_EQ(b->GetLayoutWidth(), 10000);
}

TEST_F(KxSpacer, PositionIsZeroFirstAndHundredLast) {
  Build(lmColumn, kSpacerSplitter);
  host->OwnLayout()->MoveItem(spacer, 0);
  EXPECT_EQ(spacer->GetPosition(), 0);
  spacer->SetPosition(30);  // first: nothing changes
  EXPECT_EQ(a->GetLayoutHeight(), 200);
  host->OwnLayout()->MoveItem(spacer, 2);
  EXPECT_EQ(spacer->GetPosition(), 100);
}

TEST_F(KxSpacer, DraggingStopsAtTheNeighboursPreferredSizes) {
  Build(lmRow, kSpacerSplitter);
  a->Constraints().SetMinWidth(150);
  b->Constraints().SetMinWidth(120);
  const TPoint start = At(spacer, 3, 50);
  backend->MouseDown(start);
  Run();
  EXPECT_TRUE(spacer->Dragging());
  backend->MouseMove(Moved(start, 30, 0));
  Run();
  EXPECT_EQ(a->Width(), 230);
  EXPECT_EQ(b->Width(), 170);
  backend->MouseMove(Moved(start, -150, 0));
  Run();
  EXPECT_EQ(a->GetLayoutWidth(), 150);
  EXPECT_EQ(a->Width(), 150);
  backend->MouseMove(Moved(start, 190, 0));
  Run();
  EXPECT_EQ(b->GetLayoutWidth(), 120);
  EXPECT_GE(b->Width(), 120);
  backend->MouseUp(Moved(start, 190, 0));
  Run();
  EXPECT_FALSE(spacer->Dragging());
}

TEST_F(KxSpacer, PlainKindShowsTheArrowAndIgnoresDragging) {
  Build(lmRow, kSpacerPlain);
  EXPECT_EQ(spacer->CursorName(), "arrow");
  EXPECT_EQ(spacer->SkinType(), 0);
  EXPECT_EQ(spacer->Frame(), fsSunken);
  const TPoint start = At(spacer, 1, 50);
  backend->MouseDown(start);
  backend->MouseMove(Moved(start, 40, 0));
  backend->MouseUp(Moved(start, 40, 0));
  Run();
  EXPECT_FALSE(spacer->Dragging());
  EXPECT_EQ(a->GetLayoutWidth(), 200);
}

TEST_F(KxSpacer, BesideAFixedNeighbourThePositionSharesThePixelsOnScreen) {
  // A file list of a fixed 220 pixels beside a shared editor: a stored position (also one written by
  // the weights' reading, 99.55 %) must not become a width of thousands of pixels.
  Build(lmRow, kSpacerSplitter);
  a->SetWidthSizing(kSizingFixed);
  a->SetLayoutWidth(220);
  host->OwnLayout()->Arrange();
  Run();
  ASSERT_EQ(a->Width(), 220);
  EXPECT_EQ(spacer->GetStoredPosition(), 5500);
  for (const int32_t stored : {9955, 3000, 10000}) {
    SCOPED_TRACE(stored);
    spacer->SetStoredPosition(stored);
    Run();
    EXPECT_EQ(a->Width() + b->Width(), 400);
    EXPECT_NEAR(a->Width(), 400 * stored / 10000.0, 1);
    EXPECT_NEAR(spacer->GetStoredPosition(), stored, 25);
  }
}

}  // namespace
}  // namespace kx::testing
