// Buttons through injected mouse and keys: toggles, exclusive groups, auto repeat on the virtual
// clock, presses released outside, read-only buttons, Space and Enter, the modal result, action links.
#include "controls/button.h"

#include <gtest/gtest.h>

#include "controls/kx_action.h"
#include "controls/tests/image_panel_fixture.h"

namespace kx::testing {
namespace {

// Makes buttons of 80 by 24 that all count their clicks in the one counter, so a test with several
// buttons sees the sum.
class KxButton : public ImagePanelFixture {
 protected:
  TKxButton* Button(TWinControl* parent, int l = 10, int t = 10) {
    auto* b = Make<TKxButton>(parent, l, t, 80, 24);
    b->Text().SetText("Button");
    b->OnClick = [this](TObject*) { ++clicks; };
    Run();
    return b;
  }
  // A whole click at (20, 10), a point inside the buttons made here.
  void Press(TControl* c) {
    backend->Click(At(c, 20, 10));
    Run();
    backend->Advance(1000);  // the next press is not the second of a double click
  }
  int clicks = 0;
};

TEST_F(KxButton, AToggleGoesDownAndUpWithEachPress) {
  auto* b = Button(form);
  b->SetToggle(true);
  int changes = 0;
  // Counts both directions: one press down and one press up make two changes, and each press is
  // also a click.
  b->OnDownChange = [&](TObject*) { ++changes; };
  Press(b);
  EXPECT_TRUE(b->Down());
  EXPECT_TRUE(b->State() & ssPressed);
  EXPECT_TRUE(b->State() & ssHot);  // a toggle that is down keeps the hot look
  Press(b);
  EXPECT_FALSE(b->Down());
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(clicks, 2);
}

TEST_F(KxButton, AnExclusiveGroupKeepsOneButtonDown) {
  auto* group = Make(form, 0, 0, 300, 100);
  // Set before the buttons are made, since they become toggles by being inserted into such a
  // group.
  group->SetOptions(kpoExclusiveButtons);
  int groupChanges = 0;
  group->OnCheckedButtonChange = [&](TObject*) { ++groupChanges; };
  auto* first = Button(group, 10, 10);
  auto* second = Button(group, 100, 10);
  EXPECT_TRUE(first->Toggle());  // inserted into the group
  Press(first);
  EXPECT_TRUE(first->Down());
  Press(second);
  EXPECT_FALSE(first->Down());
  EXPECT_TRUE(second->Down());
  // Two presses, two notices: the switch from the first button to the second is reported once, not
  // once for each button that changed.
  EXPECT_EQ(groupChanges, 2);
  // Pressing the button that is already down neither releases it nor raises a notice, so the group
  // is not left without a pressed button.
  Press(second);
  EXPECT_TRUE(second->Down());
  EXPECT_EQ(groupChanges, 2);
  // The index counts from 0, so the second button is 1.
  EXPECT_EQ(group->GetPressedButtonIndex(), 1);
}

TEST_F(KxButton, AutoRepeatClicksWhileHeld) {
  auto* b = Button(form);
  b->AutoRepeat = true;
  backend->MouseDown(At(b, 20, 10));
  Run();
  ASSERT_NE(b->RepeatTimer(), nullptr);
  // The first repeat comes at 250 and the next ones every 50: no click at 249, one at 250, two at
  // 300 and four at 400.
  backend->Advance(249);
  EXPECT_EQ(clicks, 0);
  backend->Advance(1);
  EXPECT_EQ(clicks, 1);
  backend->Advance(50);
  EXPECT_EQ(clicks, 2);
  backend->Advance(100);
  EXPECT_EQ(clicks, 4);
  backend->MouseUp(At(b, 20, 10));
  Run();
  EXPECT_EQ(b->RepeatTimer(), nullptr);
  EXPECT_EQ(clicks, 5);  // the release over the button clicks once more
  EXPECT_FALSE(b->Down());

  // Held by Space: the timer goes on the key's release.
  b->SetFocus();
  backend->KeyDown(VK_SPACE);
  Run();
  ASSERT_NE(b->RepeatTimer(), nullptr);
  // 300 covers the repeats at 250 and 300, which takes the count from 5 to 7; the release adds the
  // eighth.
  backend->Advance(300);
  EXPECT_EQ(clicks, 7);
  backend->KeyUp(VK_SPACE);
  Run();
  EXPECT_EQ(b->RepeatTimer(), nullptr);
  EXPECT_EQ(clicks, 8);
}

TEST_F(KxButton, ReleasingOutsideGivesNoClick) {
  auto* b = Button(form);
  backend->MouseDown(At(b, 20, 10));
  Run();
  EXPECT_TRUE(b->Down());
  // The button is 80 wide, so x = 200 is outside it while the mouse button is still held.
  backend->MouseMove(At(b, 200, 10));
  Run();
  EXPECT_FALSE(b->State() & ssPressed);  // the pressed look follows the pointer
  backend->MouseMove(At(b, 20, 10));
  Run();
  EXPECT_TRUE(b->State() & ssPressed);
  // The pointer leaves again before the release; coming back in between must not have settled the
  // press as a click.
  backend->MouseMove(At(b, 200, 10));
  backend->MouseUp(At(b, 200, 10));
  Run();
  EXPECT_EQ(clicks, 0);
  EXPECT_FALSE(b->Down());
  EXPECT_FALSE(b->State() & ssPressed);
}

TEST_F(KxButton, AReadOnlyButtonShowsTheArrowAndDoesNotPress) {
  auto* b = Button(form);
  EXPECT_EQ(b->CursorName(), "hand");
  // A toggle would stay down after a press, so Down() can show that none happened; a plain button
  // would be up again by then anyway.
  b->SetToggle(true);
  b->SetOptions(b->Options() | kpoReadOnly);
  EXPECT_EQ(b->CursorName(), "arrow");
  Press(b);
  EXPECT_FALSE(b->Down());
  b->SetOptions(b->Options() & ~kpoReadOnly);
  EXPECT_EQ(b->CursorName(), "hand");
}

TEST_F(KxButton, EnterClicksAtOnceAndSpaceOnRelease) {
  auto* b = Button(form);
  b->SetFocus();
  Run();
  backend->KeyDown(VK_RETURN);
  Run();
  // Counted before the key is released, so it is the key going down that clicks.
  EXPECT_EQ(clicks, 1);
  backend->KeyUp(VK_RETURN);
  backend->KeyDown(VK_SPACE);
  Run();
  // Space has only put the button down so far; the count moves when the key comes up.
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(b->Down());
  backend->KeyUp(VK_SPACE);
  Run();
  EXPECT_EQ(clicks, 2);
  EXPECT_FALSE(b->Down());
  // Not while disabled.
  b->SetEnabled(false);
  backend->PressKey(VK_RETURN);
  Run();
  EXPECT_EQ(clicks, 2);
}

// A panel that can receive a modal result and keeps the last one for the test to read.
class TModalPanel : public TKxCustomPanel, public IKxModalResultTarget {
 public:
  using TKxCustomPanel::TKxCustomPanel;
  void SetModalResult(int32_t r) override { result = r; }
  int32_t result = 0;
};

TEST_F(KxButton, AModalResultReachesTheForm) {
  auto* host = Make<TModalPanel>(form, 0, 0, 300, 100);
  // Sits between the button and the host and is no target itself, so the result has to travel past
  // it up the parents.
  auto* inner = Make(host, 0, 0, 200, 60);
  auto* b = Button(inner);
  Press(b);
  // The host starts at 0 too, so this shows only that no other value arrives before the button has
  // a modal result.
  EXPECT_EQ(host->result, 0);
  b->ModalResult = 1;
  Press(b);
  EXPECT_EQ(host->result, 1);
}

TEST_F(KxButton, AnActionReachesTheButtonThroughItsLink) {
  auto* b = Button(form);
  auto* action = new TKxAction(form);
  action->SetCaption("Open");
  action->SetImageName("img16");
  b->SetAction(action);
  EXPECT_EQ(b->Text().Text(), "Open");
  EXPECT_FALSE(b->Image().IsEmpty());
  // Changed after the link was made: the button follows later changes, not just the values present
  // at SetAction.
  action->SetCaption("Close");
  EXPECT_EQ(b->Text().Text(), "Close");
  action->SetEnabled(false);
  EXPECT_GT(b->DisableCount(), 0);
  action->SetEnabled(true);
  // Nothing here calls SetToggle; checking the action makes the button a toggle and puts it down.
  action->SetChecked(true);
  EXPECT_TRUE(b->Toggle());
  EXPECT_TRUE(b->Down());
  action->SetChecked(false);
  EXPECT_FALSE(b->Down());
}

TEST_F(KxButton, TheFocusedButtonShowsTheFocusLook) {
  auto* b = Button(form);
  auto* c = Button(form, 10, 50);
  // Collects the button's pixels row by row from the window, so that two buttons can be compared
  // whatever their places.
  auto pixelsOf = [&](TControl* x) {
    std::vector<TColor> out;
    for (int py = 0; py < x->Height(); ++py)
      for (int px = 0; px < x->Width(); ++px) out.push_back(backend->WindowPixel(form, At(x, px, py).X, At(x, px, py).Y));
    return out;
  };
  // The baseline: same text, same size, no focus. Without it the difference found later could have
  // another cause than the focus.
  EXPECT_EQ(pixelsOf(b), pixelsOf(c));
  b->SetFocus();
  Run();
  EXPECT_TRUE(b->State() & ssActive);
  EXPECT_FALSE(c->State() & ssActive);
  EXPECT_NE(pixelsOf(b), pixelsOf(c));
  c->SetFocus();
  Run();
  ASSERT_TRUE(c->Focused());
  EXPECT_FALSE(b->State() & ssActive);
  EXPECT_TRUE(c->State() & ssActive);
}

TEST_F(KxButton, FlatButtonsUseThePlainSkinUnlessHot) {
  auto* b = Button(form);
  EXPECT_EQ(b->SkinType(), 2);
  b->SetFlat(true);
  EXPECT_EQ(b->SkinType(), 0);
  // Without its skin's frame a flat button gives the whole client area to the content.
  EXPECT_EQ(b->GetContentRect(), b->GetClientRect());
  backend->MouseMove(At(b, 20, 10));
  Run();
  // Under the pointer the flat button takes the same skin type as a normal one, and drops it when
  // the pointer leaves.
  EXPECT_EQ(b->SkinType(), 2);
  backend->MouseMove(At(b, 300, 200));
  Run();
  EXPECT_EQ(b->SkinType(), 0);
}

TEST_F(KxButton, AcceptsWhateverIsDraggedOverIt) {
  auto* b = Button(form);
  EXPECT_EQ(b->Perform(WM_KX_DRAGOVER, 0, 0), 1);
}

}  // namespace
}  // namespace kx::testing

namespace kx::testing {
namespace {

// A button too narrow for its picture beside its caption keeps the caption whole and gives the picture
// what is left; a wide one shows both at full size; a panel that is no button keeps its picture whole.
TEST_F(KxButton, TheCaptionKeepsItsWidthBesideThePicture) {
  // The width the caption needs in its cell: the measured text plus the left and right borders.
  auto width = [&](TKxCustomImagePanel* p) {
    TSize size;
    p->Text().GetTextSize(p->Canvas(), size);
    return size.cx + p->Text().Borders().Left + p->Text().Borders().Right;
  };
  // The wide button must come first, because the later cases compare their picture with the width
  // measured there.
  struct TCase {
    int buttonWidth;
    bool pictureWhole;
  } cases[] = {{200, true}, {0, false}, {-10, false}};
  int whole = 0;  // the picture's cell (with its border) in the wide button
  for (const TCase& k : cases) {
    auto* b = Make<TKxButton>(form, 10, 10, 80, 24);
    b->Image().SetImageAddr("img16");
    b->Text().SetText("A caption of some length");
    const int needed = width(b);
    // 0: exactly the caption's width and a few pixels; -10: narrower than the caption alone.
    const int frame = b->Width() - b->GetContentRect().Width();
    // With 0 the content is needed + 6 wide, so at most 6 are left for the picture; with -10 it is
    // needed - 4, less than the caption wants. Adding the frame turns these content widths into
    // button widths.
    b->SetBounds(10, 10, k.buttonWidth > 0 ? k.buttonWidth : needed + frame + 6 + k.buttonWidth, 24);
    Run();
    b->UpdateCells();
    const TRect c = b->GetContentRect();
    // The two cells fill the content from edge to edge, with no gap or overlap at their common
    // side.
    EXPECT_EQ(b->ImageCell().Left, c.Left) << k.buttonWidth;
    EXPECT_EQ(b->TextCell().Right, c.Right) << k.buttonWidth;
    EXPECT_EQ(b->ImageCell().Right, b->TextCell().Left) << k.buttonWidth;
    if (k.pictureWhole) {
      whole = b->ImageCell().Width();
      EXPECT_GE(whole, 16) << k.buttonWidth;
    } else {
      // The caption gets its full need, or the whole content where that is smaller, which leaves
      // the picture nothing.
      EXPECT_GE(b->TextCell().Width(), std::min(needed, c.Width())) << k.buttonWidth;
      EXPECT_LT(b->ImageCell().Width(), whole) << k.buttonWidth;
      EXPECT_GE(b->ImageCell().Width(), 0) << k.buttonWidth;
    }
    b->Free();
  }
  auto* panel = Make<TKxImagePanel>(form, 10, 10, 60, 24);
  panel->Image().SetImageAddr("img16");
  panel->Text().SetText("A caption of some length");
  Run();
  panel->UpdateCells();
  EXPECT_EQ(panel->ImageCell().Width(), 16);
}

}  // namespace
}  // namespace kx::testing
