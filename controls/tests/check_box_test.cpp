// Check boxes and radio buttons through injected clicks and keys: toggling, the image frame, read-only
// boxes, a refusing OnChanging, and radio groups made of one parent's radio buttons.
#include "controls/check_box.h"

#include <gtest/gtest.h>

#include "controls/controls_init.h"
#include "controls/tests/image_panel_fixture.h"

namespace kx::testing {
namespace {

class KxCheckBox : public ImagePanelFixture {
 protected:
  void SetUp() override {
    ImagePanelFixture::SetUp();
    RegisterControls();  // the built-in check image
  }
  template <class T = TKxCheckBox>
  T* Box(TWinControl* parent, int l, int t) {
    auto* b = Make<T>(parent, l, t, 100, 21);
    b->Text().SetText("Option");
    b->OnClick = [this](TObject*) { ++clicks; };
    b->OnChange = [this](TObject*) { ++changes; };
    Run();
    return b;
  }
  void ClickOn(TControl* c) {
    backend->Click(At(c, 8, 10));
    Run();
    backend->Advance(1000);  // the next click is no double click
  }
  int clicks = 0, changes = 0;
};

TEST_F(KxCheckBox, ClickAndSpaceToggleAndShowTheImageFrame) {
  TKxCheckBox* box = Box(form, 10, 10);
  EXPECT_EQ(box->Image().FrameIndex(), 0);
  ClickOn(box);
  EXPECT_TRUE(box->Checked());
  EXPECT_EQ(box->Image().FrameIndex(), 1);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(clicks, 1);
  box->SetFocus();
  backend->PressKey(VK_SPACE);
  Run();
  EXPECT_FALSE(box->Checked());
  EXPECT_EQ(box->Image().FrameIndex(), 0);
  EXPECT_EQ(changes, 2);
  box->SetChecked(false);  // equal: no event
  EXPECT_EQ(changes, 2);
}

TEST_F(KxCheckBox, ReadOnlyBoxNeitherTogglesNorFiresAChange) {
  TKxCheckBox* box = Box(form, 10, 10);
  box->SetOptions(box->Options() | kpoReadOnly);
  ClickOn(box);
  EXPECT_FALSE(box->Checked());
  EXPECT_EQ(changes, 0);
}

TEST_F(KxCheckBox, RefusingOnChangingKeepsTheBoxAndDropsTheClick) {
  TKxCheckBox* box = Box(form, 10, 10);
  bool allow = false;
  int asked = 0;
  box->OnChanging = [&](TObject*, bool& a) {
    ++asked;
    EXPECT_TRUE(a);  // starts allowed
    a = allow;
  };
  ClickOn(box);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(box->Checked());
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(clicks, 0);
  allow = true;
  ClickOn(box);
  EXPECT_TRUE(box->Checked());
  EXPECT_EQ(clicks, 1);
}

TEST_F(KxCheckBox, RadioGroupIsTheRadioButtonsOfOneParent) {
  auto* left = Make(form, 0, 0, 200, 100);
  auto* right = Make(form, 200, 0, 200, 100);
  auto* a = Box<TKxRadioButton>(left, 0, 0);
  auto* b = Box<TKxRadioButton>(left, 0, 30);
  auto* other = Box<TKxRadioButton>(right, 0, 0);
  auto* box = Box<TKxCheckBox>(left, 0, 60);
  other->SetChecked(true);
  box->SetChecked(true);
  ClickOn(a);
  EXPECT_TRUE(a->Checked());
  ClickOn(b);
  EXPECT_TRUE(b->Checked());
  EXPECT_FALSE(a->Checked());
  EXPECT_TRUE(other->Checked());  // another parent: another group
  EXPECT_TRUE(box->Checked());    // check boxes are not in the group
  ClickOn(b);                     // a checked radio button stays checked
  EXPECT_TRUE(b->Checked());
  EXPECT_EQ(clicks, 3);
}

TEST_F(KxCheckBox, FrameIsDrawnInTheBackgroundColour) {
  TKxCheckBox* box = Box(form, 10, 10);
  form->SetColor(0x20C020);
  Run();
  EXPECT_EQ(box->Color(), 0x20C020);  // the parent's colour
  EXPECT_EQ(box->FrameColor1(), box->Color());
  EXPECT_EQ(backend->WindowPixel(form, 10, 10 + 10), 0x20C020);
}

}  // namespace
}  // namespace kx::testing
