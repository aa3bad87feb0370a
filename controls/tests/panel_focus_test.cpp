// Focus and keys of panels inside a form: tab order with wrap, handing the focus on, hiding, keeping
// the navigation keys, and shortcuts travelling up the parent panels.
#include <gtest/gtest.h>

#include "controls/kx_action.h"
#include "controls/tests/form_fixture.h"

namespace kx::testing {
namespace {

class KxPanelFocus : public FormFixture {
 protected:
  void SetUp() override {
    FormFixture::SetUp();
    f = MakeForm(10, 10, 300, 200);
    p1 = Focusable(f, 10, 10);
    p2 = Focusable(f, 60, 10);
    p3 = Focusable(f, 110, 10);
    p1->SetFocus();
    Run();
  }
  TKxSimpleForm* f = nullptr;
  TRecordingPanel *p1 = nullptr, *p2 = nullptr, *p3 = nullptr;
};

TEST_F(KxPanelFocus, TabShiftTabAndArrowsWalkTheTabStopsWithWrap) {
  ASSERT_EQ(Focus(), p1);
  struct TStep {
    uint16_t key;
    TShiftState shift;
    TRecordingPanel* expected;
  };
  const TStep steps[] = {
      {VK_TAB, 0, p2},       {VK_TAB, 0, p3},
      {VK_TAB, 0, p1},       // wrap
      {VK_TAB, ssShift, p3},  // and back
      {VK_RIGHT, 0, p1},     {VK_DOWN, 0, p2},
      {VK_LEFT, 0, p1},      {VK_UP, 0, p3},
  };
  for (const TStep& s : steps) {
    backend->PressKey(s.key, s.shift);
    Run();
    EXPECT_EQ(Focus(), s.expected) << "key " << s.key;
    EXPECT_EQ(f->ActiveControl(), s.expected);
  }
  // A disabled panel is skipped.
  p1->SetEnabled(false);
  backend->PressKey(VK_TAB);
  Run();
  EXPECT_EQ(Focus(), p2);
}

TEST_F(KxPanelFocus, APanelThatCannotTakeTheFocusHandsItOn) {
  auto* plain = Make(f, 160, 10, 40, 30);  // no option 0x800
  plain->SetTabOrder(0);
  Application->SetFocusTo(plain);  // the windowing focus arrives anyway
  Run();
  EXPECT_EQ(Focus(), p1);  // the next tab stop among the form's own children
  EXPECT_EQ(f->ActiveControl(), p1);
}

TEST_F(KxPanelFocus, HidingAFocusedPanelMovesTheFocusToItsNearestFocusableParent) {
  auto* box = Focusable(f, 10, 60, 200, 100);
  auto* inner = Make(box, 5, 5, 100, 60);  // not focusable
  auto* leaf = Focusable(inner, 5, 5);
  leaf->SetFocus();
  Run();
  ASSERT_EQ(Focus(), leaf);
  leaf->Hide();
  Run();
  EXPECT_EQ(Focus(), box);
  EXPECT_EQ(f->ActiveControl(), box);
  EXPECT_FALSE(leaf->Status() & kpsFocused);
  EXPECT_TRUE(box->Status() & kpsFocused);
}

// A form inside a form (a data form on a desktop): the outer one keeps the control focused inside the
// inner one as its own active control too; freeing the inner form leaves the outer one no dangling
// active control (it used to, and a later check of it read freed memory).
TEST_F(KxPanelFocus, FreeingAnInnerFormLeavesTheOuterFormNoActiveControlOfIt) {
  auto* inner = new TKxSimpleForm(form);
  inner->SetParent(f);
  inner->SetBounds(10, 60, 200, 100);
  inner->Show();
  auto* leaf = Focusable(inner, 5, 5);
  Run();
  leaf->SetFocus();
  Run();
  f->SetActiveControl(leaf);
  ASSERT_EQ(f->ActiveControl(), leaf);
  inner->Free();
  Run();
  EXPECT_NE(f->ActiveControl(), static_cast<TWinControl*>(leaf));
  f->ValidateActiveControl();  // read freed memory before
  EXPECT_TRUE(f->ActiveControl() == nullptr || f->ContainsControl(f->ActiveControl()));
}

TEST_F(KxPanelFocus, TabIsKeptWithOption0x400000) {
  std::vector<uint16_t> keys;
  p1->OnKeyDown = [&](TObject*, uint16_t& key, TShiftState) { keys.push_back(key); };
  p1->SetOptions(p1->Options() | kpoKeepsNavigationKeys);
  backend->PressKey(VK_TAB);
  backend->PressKey(VK_RIGHT);
  Run();
  EXPECT_EQ(Focus(), p1);
  EXPECT_EQ(keys, (std::vector<uint16_t>{VK_TAB, VK_RIGHT}));
}

TEST_F(KxPanelFocus, ActiveLookOnEnterAndAlwaysFocused) {
  p2->SetOptions(p2->Options() | kpoActiveOnEnter);
  p2->SetFocus();
  Run();
  EXPECT_TRUE(p2->State() & ssActive);
  EXPECT_TRUE(p2->Status() & kpsEntered);
  p3->SetFocus();
  Run();
  EXPECT_FALSE(p2->State() & ssActive);
  EXPECT_FALSE(p1->Focused());
  p1->SetOptions(p1->Options() | kpoAlwaysFocused);
  EXPECT_TRUE(p1->Focused());
}

TEST_F(KxPanelFocus, ParentShortcutWorksWhileAChildHasTheFocus) {
  auto* box = Make(f, 10, 60, 200, 100);
  auto* child = Focusable(box, 5, 5);
  int runs = 0;
  auto* a = TKxAction::CreateWithShortCut(form, "Go", "", ShortCut('K', ssCtrl), [&](TObject*) { ++runs; });
  box->GetActionList().Add(a);
  child->SetFocus();
  Run();
  backend->PressKey('K', ssCtrl);
  Run();
  EXPECT_EQ(runs, 1);
}

TEST_F(KxPanelFocus, ADisabledFirstMatchStopsThePanelsSearchButNotTheListsOwn) {
  int first = 0, second = 0;
  const TShortCut sc = ShortCut('J', ssCtrl);
  auto* a = TKxAction::CreateWithShortCut(form, "A", "", sc, [&](TObject*) { ++first; });
  auto* b = TKxAction::CreateWithShortCut(form, "B", "", sc, [&](TObject*) { ++second; });
  p1->GetActionList().Add(a);
  p1->GetActionList().Add(b);
  a->SetEnabled(false);
  backend->PressKey('J', ssCtrl);
  Run();
  EXPECT_EQ(first + second, 0);
  EXPECT_TRUE(p1->GetActionList().ExecuteShortCut(sc, p1));
  EXPECT_EQ(second, 1);
}

TEST_F(KxPanelFocus, FormActionsAndKeysReachingTheForm) {
  int runs = 0;
  auto* a = TKxAction::CreateWithShortCut(form, "Save", "", ShortCut(VK_F2, 0), [&](TObject*) { ++runs; });
  EXPECT_FALSE(f->WantsKeys());
  f->AddActions({a});
  EXPECT_TRUE(f->WantsKeys());
  backend->PressKey(VK_F2);
  Run();
  EXPECT_EQ(runs, 1);
  // Flag 2 lets the keys a child did not take reach the form.
  std::vector<uint16_t> formKeys;
  f->OnKeyDown = [&](TObject*, uint16_t& key, TShiftState) { formKeys.push_back(key); };
  backend->PressKey('Q');
  Run();
  EXPECT_EQ(formKeys, (std::vector<uint16_t>{'Q'}));
}

}  // namespace
}  // namespace kx::testing
