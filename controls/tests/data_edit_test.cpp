// The data edit: side buttons as squares of the content height, the narrowed content, moving the
// button between sides, plain left clicks and Enter running the button click, and the look passed on.
#include "controls/data_edit.h"

#include <gtest/gtest.h>

#include "controls/controls_init.h"
#include "controls/tests/image_panel_fixture.h"

namespace kx::testing {
namespace {

class KxDataEdit : public ImagePanelFixture {
 protected:
  void SetUp() override {
    ImagePanelFixture::SetUp();
    RegisterControls();
  }
  // The form owns the edit, so no test deletes it. The counting handler sits on the edit itself,
  // which means buttonClicks shows what the edit passes on and not what a button received.
  TKxData* Data() {
    auto* d = new TKxData(form);
    d->SetBounds(10, 10, 100, 25);
    d->SetParent(form);
    d->OnButtonClick = [this](TObject*) { ++buttonClicks; };
    Run();
    return d;
  }
  int buttonClicks = 0;
};

TEST_F(KxDataEdit, RightButtonIsASquareOfTheContentHeightAndTheTextStopsBeforeIt) {
  TKxData* d = Data();
  // Taken before the button is shown, this is the reference for both the button's place and the
  // narrowed content. If it ended at 98 and were 21 high, the button would span 77 to 98 and the
  // text would stop at 77.
  const TRect plain = d->GetContentRect();
  d->Text().SetText("A text far too long to fit into the field beside its button");
  d->SetButtonShown(true);
  Run();
  TKxButton* b = d->GetButton();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(d->GetSideButton(kSideRight, 0), b);
  const int h = plain.Height();
  EXPECT_EQ(b->BoundsRect(), Rect(plain.Right - h, plain.Top, plain.Right, plain.Bottom));
  EXPECT_EQ(d->GetContentRect(), Rect(plain.Left, plain.Top, plain.Right - h, plain.Bottom));
  d->UpdateCells();
  EXPECT_LE(d->TextCell().Right, b->Left());
  EXPECT_TRUE(d->Text().TextStyle() & tsEllipsis);
  EXPECT_FALSE(b->Options() & kpoFocusable);
  EXPECT_EQ(b->Sides(), fsLeft);
}

TEST_F(KxDataEdit, SwitchingTheSideMovesTheButton) {
  TKxData* d = Data();
  d->SetButtonShown(true);
  d->SetButtonSide(kSideLeft);
  Run();
  EXPECT_EQ(d->GetSideButton(kSideRight, 0), nullptr);  // freed
  TKxButton* left = d->GetSideButton(kSideLeft, 0);
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(d->GetButton(), left);
  EXPECT_EQ(left->Sides(), fsRight);
  EXPECT_EQ(d->ControlCount(), 1);
  EXPECT_EQ(d->GetContentRect().Left, left->Left() + left->Width());
  d->SetButtonShown(false);
  // The edit forgets its button at once, but the control count is only checked after Run, because
  // the control itself may go later from the queue.
  EXPECT_EQ(d->GetButton(), nullptr);
  Run();
  EXPECT_EQ(d->ControlCount(), 0);
}

TEST_F(KxDataEdit, ButtonHiddenByItsOwnClickGoesAfterTheClick) {
  TKxData* d = Data();
  d->SetButtonShown(true);
  Run();
  // This replaces the handler set in Data(), so it has to count the click itself.
  d->OnButtonClick = [&](TObject*) {
    ++buttonClicks;
    d->SetButtonShown(false);
  };
  backend->Click(At(d->GetButton(), 5, 5));
  Run();
  EXPECT_EQ(buttonClicks, 1);
  EXPECT_EQ(d->GetButton(), nullptr);
  EXPECT_EQ(d->ControlCount(), 0);
}

TEST_F(KxDataEdit, OnlyAPlainLeftClickOfTheButtonRunsTheButtonClick) {
  TKxData* d = Data();
  d->SetButtonShown(true);
  Run();
  TKxButton* b = d->GetButton();
  backend->Click(At(b, 5, 5));
  Run();
  // Moving the clock on by a second keeps the next click on the same point from being taken as the
  // second half of a double click.
  backend->Advance(1000);
  EXPECT_EQ(buttonClicks, 1);
  backend->Click(At(b, 5, 5), mbRight);
  Run();
  backend->Advance(1000);
  backend->KeyDown(VK_SHIFT);
  backend->Click(At(b, 5, 5));
  backend->KeyUp(VK_SHIFT);
  Run();
  EXPECT_EQ(buttonClicks, 1);
}

TEST_F(KxDataEdit, EnterClicksUnlessReadOnly) {
  TKxData* d = Data();
  d->SetFocus();
  Run();
  // No button has been shown in this test, so Enter runs the button click without one.
  backend->PressKey(VK_RETURN);
  Run();
  EXPECT_EQ(buttonClicks, 1);
  backend->PressKey(VK_RETURN, ssShift);
  Run();
  EXPECT_EQ(buttonClicks, 1);
  d->SetOptions(d->Options() | kpoReadOnly);
  backend->PressKey(VK_RETURN);
  Run();
  EXPECT_EQ(buttonClicks, 1);
}

TEST_F(KxDataEdit, ButtonListsGrowAndAreFreed) {
  TKxData* d = Data();
  // Adding at index 2 grows the empty list to three entries and leaves 0 and 1 without a button.
  TKxButton* third = d->AddButton(kSideRight, 2);
  EXPECT_EQ(d->SideButtonCount(kSideRight), 3);
  EXPECT_EQ(d->GetSideButton(kSideRight, 0), nullptr);  // empty entries take no room
  d->AddButton(kSideRight, 0);
  Run();
  const TRect content = d->GetContentRect();
  EXPECT_EQ(third->Left(), content.Right);  // the second visible button from the right
  // Shrinking to one entry drops the button at index 2, so third must not be used from here on.
  // Index 0 stays, hence one control after Run.
  d->SetRightButtonCount(1);
  EXPECT_EQ(d->SideButtonCount(kSideRight), 1);
  Run();
  EXPECT_EQ(d->ControlCount(), 1);
  d->SetRightButtonCount(0);
  EXPECT_EQ(d->SideButtonCount(kSideRight), 0);
  Run();
  EXPECT_EQ(d->ControlCount(), 0);
}

TEST_F(KxDataEdit, ButtonsTakeTheActiveAndDisabledLook) {
  TKxData* d = Data();
  d->SetButtonShown(true);
  TKxButton* b = d->GetButton();
  d->SetFocus();
  Run();
  EXPECT_TRUE(d->State() & ssActive);
  EXPECT_TRUE(b->State() & ssActive);
  d->SetEnabled(false);
  EXPECT_TRUE(d->State() & ssDisabled);
  EXPECT_GT(b->DisableCount(), 0);  // disabled inside a disabled edit, which shows the look
  d->SetEnabled(true);
  EXPECT_FALSE(b->State() & ssDisabled);
  EXPECT_EQ(b->DisableCount(), 0);
  // Data() places each edit on the same spot, so this one is moved down to 50. Focus then goes
  // from d to other, and the button has to lose the active look together with its edit.
  TKxData* other = Data();
  other->SetTop(50);
  d->SetFocus();
  other->SetFocus();
  Run();
  EXPECT_FALSE(d->State() & ssActive);
  EXPECT_FALSE(b->State() & ssActive);
}

}  // namespace
}  // namespace kx::testing
