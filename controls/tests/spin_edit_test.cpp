// The spin edit: clamping and OnChange, the number template, stepping by buttons, keys and the wheel,
// and typed text read back through the template.
#include "controls/spin_edit.h"

#include <gtest/gtest.h>

#include "controls/controls_init.h"
#include "controls/tests/image_panel_fixture.h"

namespace kx::testing {
namespace {

class KxSpinEdit : public ImagePanelFixture {
 protected:
  void SetUp() override {
    ImagePanelFixture::SetUp();
    RegisterControls();
  }
  TKxSpinEdit* Spin() {
    auto* s = Make<TKxSpinEdit>(form, 10, 10, 120, 24);
    s->OnChange = [this](TObject*) { ++changes; };
    Run();
    return s;
  }
  // Types into the focused edit: everything selected, then the text, then Enter.
  void Type(TKxSpinEdit* s, const std::string& text) {
    s->Edit().SetFocus();
    Run();
    s->Edit().Text().SelectAll();
    backend->TypeText(text);
    Run();
    backend->PressKey(VK_RETURN);
    Run();
  }
  int changes = 0;
};

TEST_F(KxSpinEdit, TemplateFollowsTheDecimals) {
  EXPECT_EQ(SpinEditTemplate(0), "|n|@999 999 999 990|");
  EXPECT_EQ(SpinEditTemplate(2), "|n|@999 999 999 990,00|");
  TKxSpinEdit* s = Spin();
  s->SetDecimals(2);
  EXPECT_EQ(s->Edit().Text().InputTemplate(), "|n|@999 999 999 990,00|");
  s->SetValue(1234.5);
  EXPECT_EQ(s->Edit().Text().Text(), "1 234,50");
  s->SetValue(98765.25);
  EXPECT_EQ(s->Edit().Text().Text(), "98 765,25");
  s->SetDecimals(0);
  s->SetValue(1234);
  EXPECT_EQ(s->Edit().Text().Text(), "1 234");
}

// Placed in a 22-px row it keeps that height (it used to grow to its stacked buttons and overlap the
// next row), and both step buttons lie inside it.
TEST_F(KxSpinEdit, KeepsTheHeightItIsGivenWithItsButtonsInside) {
  auto* s = Make<TKxSpinEdit>(form, 10, 10, 120, 22);
  Run();
  EXPECT_EQ(s->Height(), 22);
  for (TKxButton* b : {&s->UpButton(), &s->DownButton()}) {
    const TRect r = b->BoundsRect();
    EXPECT_GT(r.Height(), 0);
    EXPECT_GE(r.Top, 0);
    EXPECT_LE(r.Bottom, s->ClientHeight());
  }
  EXPECT_LE(s->UpButton().BoundsRect().Bottom, s->DownButton().BoundsRect().Top);
}

TEST_F(KxSpinEdit, ValueIsClampedAndChangesFireOnce) {
  const struct {
    double start;
    int fired;
  } cases[] = {{0, 0}, {3, 1}};
  for (const auto& c : cases) {
    TKxSpinEdit* s = Spin();
    s->SetValueSilently(c.start);
    changes = 0;
    s->SetValue(-5);
    EXPECT_EQ(s->Value(), 0);
    EXPECT_EQ(s->Edit().Text().Text(), "0");
    EXPECT_EQ(changes, c.fired) << c.start;
    s->MaxValue = 100;
    s->SetValue(250);
    EXPECT_EQ(s->Value(), 100);
    delete s;
  }
}

TEST_F(KxSpinEdit, ButtonsKeysAndWheelStep) {
  TKxSpinEdit* s = Spin();
  s->Increment = 10;
  backend->Click(At(&s->UpButton(), 5, 3));
  Run();
  backend->Advance(1000);
  EXPECT_EQ(s->Value(), 10);
  backend->Click(At(&s->DownButton(), 5, 3));
  Run();
  backend->Advance(1000);
  EXPECT_EQ(s->Value(), 0);
  s->Edit().SetFocus();
  Run();
  backend->PressKey(VK_UP, ssShift);
  Run();
  EXPECT_EQ(s->Value(), 10);
  backend->PressKey(VK_DOWN, ssShift);
  backend->PressKey(VK_UP, ssShift);
  backend->PressKey(VK_UP, ssShift);
  Run();
  EXPECT_EQ(s->Value(), 20);
  backend->PressKey(VK_UP);  // without Shift: no step
  Run();
  EXPECT_EQ(s->Value(), 20);
  backend->Wheel(At(&s->Edit(), 10, 5), 120);  // one notch: one, whatever the increment
  Run();
  EXPECT_EQ(s->Value(), 21);
  backend->Wheel(At(&s->Edit(), 10, 5), -240);
  Run();
  EXPECT_EQ(s->Value(), 19);
}

TEST_F(KxSpinEdit, TypedNumberWithGroupBlanksIsTaken) {
  TKxSpinEdit* s = Spin();
  s->SetValue(1234);
  EXPECT_EQ(s->Edit().Text().Text(), "1 234");
  changes = 0;
  Type(s, "1235");
  EXPECT_EQ(s->Value(), 1235);
  EXPECT_EQ(s->Edit().Text().Text(), "1 235");
  EXPECT_EQ(changes, 1);
}

TEST_F(KxSpinEdit, TypedTextThatIsNoNumberBringsTheValueBack) {
  TKxSpinEdit* s = Spin();
  s->SetValue(42);
  changes = 0;
  // Letters typed after the number are refused by the number template; Enter keeps the value.
  s->Edit().SetFocus();
  Run();
  backend->PressKey(VK_END);
  backend->TypeText("abc");
  backend->PressKey(VK_RETURN);
  Run();
  EXPECT_EQ(s->Value(), 42);
  EXPECT_EQ(s->Edit().Text().Text(), "42");
  // A text that does not read back as a number (put there by code) is replaced by the value.
  s->Edit().Text().SetText("abc");
  EXPECT_TRUE(s->Edit().Text().AcceptEdit());
  EXPECT_EQ(s->Value(), 42);
  EXPECT_EQ(s->Edit().Text().Text(), "42");
  EXPECT_EQ(changes, 0);
}

TEST_F(KxSpinEdit, DisablingReachesTheEditAndTheButtons) {
  TKxSpinEdit* s = Spin();
  s->SetEnabled(false);
  EXPECT_FALSE(s->Edit().Enabled());
  EXPECT_TRUE(s->UpButton().State() & ssDisabled || s->UpButton().DisableCount() > 0);
  s->SetEnabled(true);
  EXPECT_TRUE(s->Edit().Enabled());
  EXPECT_EQ(s->UpButton().DisableCount(), 0);
}

// Disabled, the edit's part shows the control's disabled look over its whole height: no white strip
// across it where the edit stands.
TEST_F(KxSpinEdit, ADisabledSpinEditHasNoWhiteStripAcrossItsEdit) {
  TKxSpinEdit* s = Spin();
  s->SetEnabled(false);
  Run();
  const TRect e = s->Edit().BoundsRect();
  const int x = 10 + e.Left + e.Width() - 4;  // right of the digits
  const TColor middle = backend->WindowPixel(form, x, 10 + e.Top + e.Height() / 2);
  EXPECT_NE(middle, clWhite);
  EXPECT_EQ(middle, backend->WindowPixel(form, x, 10 + 3)) << "the same look as the control's top band";
  s->SetEnabled(true);
  Run();
  EXPECT_EQ(backend->WindowPixel(form, x, 10 + e.Top + e.Height() / 2), clWhite);
}

}  // namespace
}  // namespace kx::testing
