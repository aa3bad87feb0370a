// Group boxes (room and width for the caption, the light look), caption panels (header over client,
// children in the client, the active look) and the split button's second part.
#include "controls/group_box.h"

#include <gtest/gtest.h>

#include "controls/controls_init.h"
#include "controls/kx_form.h"
#include "controls/scroll_panel.h"
#include "controls/splitted_button.h"
#include "controls/tests/image_panel_fixture.h"

namespace kx::testing {
namespace {

// Checks the geometry and state that group boxes, caption panels and split buttons derive from
// their captions, headers and second parts. The fixture runs the base set-up, which provides the
// image store, before it registers the controls. Tests make a control in the form, let Run()
// settle it and compare its rectangles with a measured caption or a neighbouring part rather than
// with fixed font sizes.
class KxGroupBox : public ImagePanelFixture {
 protected:
  void SetUp() override {
    ImagePanelFixture::SetUp();
    RegisterControls();
  }
};

TEST_F(KxGroupBox, ContentStartsBelowTheCaption) {
  auto* box = Make<TKxGroupBox>(form, 10, 10, 200, 100);
  Run();
  const TRect bare = box->GetContentRect();
  box->Caption().SetText("Caption");
  Run();
  TSize caption;
  box->Caption().MeasureFor(box->Canvas(), box->GetClientRect(), caption);
  EXPECT_GT(caption.cy, 0);
  // The caption moves the content down only when it is taller than the top edge the bare box
  // already had.
  EXPECT_EQ(box->GetContentRect().Top, std::max(bare.Top, caption.cy));
  box->SetLightLook(true);
  EXPECT_EQ(box->SkinType(), 11);
  EXPECT_EQ(box->GetContentRect().Top, caption.cy + 4);
  EXPECT_EQ(box->GetContentRect().Left, 10);  // the light look's caption indent
  auto* inside = Make(box, 10, 30, 40, 20);
  box->Font().SetSize(box->Font().Size() * 2);  // the caption follows the box's font ...
  // caption still holds the height measured before the font doubled, so the content top must have
  // grown without another Run().
  EXPECT_GT(box->GetContentRect().Top, caption.cy + 4);
  EXPECT_EQ(inside->Font().Size(), box->Font().Size());  // ... and so do the box's children
}

TEST_F(KxGroupBox, LongCaptionMakesTheBoxAtLeastAsWide) {
  auto* box = Make<TKxGroupBox>(form, 10, 10, 60, 100);
  box->Caption().SetText("A rather long caption of a group box");
  Run();
  TSize caption;
  box->Caption().MeasureFor(box->Canvas(), box->GetClientRect(), caption);
  // Guards the premise: unless the caption is wider than the 60-pixel box, the checks below prove
  // nothing.
  EXPECT_GT(caption.cx, 60);
  EXPECT_GE(box->GetPreferredSize().cx, caption.cx + 2 * 10);
  box->AdjustSize();
  EXPECT_GE(box->Width(), caption.cx);
}

TEST_F(KxGroupBox, CaptionPanelHoldsChildrenBelowItsHeader) {
  auto* panel = Make<TKxCaptionPanel>(form, 10, 10, 200, 150);
  panel->GetCaption()->SetText("Properties");
  Run();
  TKxFormHeader* header = panel->Header();
  EXPECT_FALSE(header->CloseButton()->Visible());
  EXPECT_EQ(header->Top(), 0);
  EXPECT_GT(header->Height(), 0);
  EXPECT_EQ(panel->ClientPanel()->Top(), header->Height());
  // Header and client panel share the full height of 150: a header 20 high would leave the client
  // 130.
  EXPECT_EQ(panel->ClientPanel()->Top() + panel->ClientPanel()->Height(), 150);
  EXPECT_EQ(panel->GetClientContainer(), panel->ClientPanel());
  // A layout made for the caption panel's children belongs to its client panel.
  TKxLayout* inner = TKxLayout::CreateIn(panel, false, lmColumn);
  EXPECT_EQ(inner->OwnerPanel(), panel->ClientPanel());
  int clicks = 0;
  panel->OnClick = [&](TObject*) { ++clicks; };
  // The click lands on the client panel but must reach the caption panel's own OnClick, exactly
  // once.
  backend->Click(At(panel->ClientPanel(), 50, 50));
  Run();
  EXPECT_EQ(clicks, 1);
  panel->SetState(panel->State() | ssActive);
  EXPECT_TRUE(header->State() & ssActive);
  panel->SetState(panel->State() & ~ssActive);
  EXPECT_FALSE(header->State() & ssActive);
}

TEST_F(KxGroupBox, SplitButtonKeepsItsSecondPartSquareAtTheRight) {
  auto* b = Make<TKxSplittedButton>(form, 10, 10, 120, 24);
  Run();
  TKxButton* second = b->SecondButton();
  EXPECT_FALSE(second->Options() & kpoFocusable);
  const TRect content = b->GetContentRect();
  EXPECT_EQ(second->Width(), second->Height());
  // The content gives up 24 pixels, the button's height, to the second part; hiding that part
  // below gives them back.
  EXPECT_EQ(second->Left() + second->Width(), content.Right + 24);
  EXPECT_LE(content.Right, second->Left());
  second->Hide();
  EXPECT_EQ(b->GetContentRect().Right, content.Right + 24);
}

}  // namespace
}  // namespace kx::testing
