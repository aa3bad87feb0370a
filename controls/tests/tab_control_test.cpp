// Tab and page controls: the first tab selects itself and shows its page, removal keeps the selection
// inside the count, page controls switch by index, Left and Right wrap, moving pages, the tab row's
// geometry and the "Selected" key.
#include "controls/tab_control.h"

#include <gtest/gtest.h>

#include "controls/tests/image_panel_fixture.h"
#include "foundation/obj_maker.h"
#include "values/component_saver.h"

namespace kx::testing {
namespace {

// Fixture for tab and page controls on the inherited form. The change counter runs on through a
// whole test and is never reset here, so expected counts include the selections made while the
// tabs were being added.
class KxTabControl : public ImagePanelFixture {
 protected:
  // OnChange is hooked before the first AddTab, so the automatic selection of the first tab
  // already counts as one change. Run then handles what is pending before the test looks at the
  // control.
  TKxTabControl* Tabs(int n) {
    auto* tc = Make<TKxTabControl>(form, 10, 10, 300, 200);
    tc->OnChange = [this](TObject*) { ++changes; };
    for (int i = 0; i < n; ++i) tc->AddTab("Tab " + std::to_string(i + 1), "");
    Run();
    return tc;
  }
  // Collects the visibility flags in page order, so one comparison checks both that the right page
  // is shown and that the others are hidden.
  static std::vector<bool> Shown(TKxTabControl* tc) {
    std::vector<bool> v;
    for (int i = 0; i < tc->GetPageCount(); ++i) v.push_back(tc->GetPage(i)->Visible());
    return v;
  }
  int changes = 0;
};

TEST_F(KxTabControl, FirstTabSelectsItselfAndLaterPagesStartHidden) {
  TKxTabControl* tc = Tabs(1);
  EXPECT_EQ(tc->TabIndex(), 0);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(tc->GetPage(0)->Visible());
  tc->AddTab("Two", "");
  tc->AddTab("Three", "");
  EXPECT_EQ(tc->GetTabCount(), 3);
  EXPECT_EQ(tc->GetPageCount(), 3);
  EXPECT_EQ(Shown(tc), (std::vector<bool>{true, false, false}));
  EXPECT_EQ(tc->GetSelectedTab(), tc->GetTab(0));
  EXPECT_TRUE(tc->GetTab(0)->State() & ssPressed);
  EXPECT_TRUE(tc->GetTab(0)->TabStop());
  EXPECT_FALSE(tc->GetTab(1)->TabStop());
  tc->SetTabIndex(2);
  EXPECT_EQ(Shown(tc), (std::vector<bool>{false, false, true}));
  EXPECT_FALSE(tc->GetTab(0)->State() & ssPressed);
  EXPECT_TRUE(tc->GetTab(2)->Selected());
  EXPECT_EQ(tc->GetSelectedPage(), tc->GetTab(2)->GetPage());
  // Two changes so far: the first tab selecting itself, then the move to index 2. Adding tabs two
  // and three raised none, and selecting the current index again must not raise one either.
  EXPECT_EQ(changes, 2);
  tc->SetTabIndex(2);
  EXPECT_EQ(changes, 2);
}

TEST_F(KxTabControl, RemovingTheSelectedLastTabSelectsTheNewLast) {
  for (bool pageFirst : {true, false}) {
    TKxTabControl* tc = Tabs(3);
    tc->SetTabIndex(2);
    // Both pointers are taken before anything is deleted, because the first delete may shift or
    // shorten the lists. The test deletes tab and page itself, so deleting one must not free the
    // other. In either order the selection falls from index 2 to 1, the last of the two left.
    TControl* page = tc->GetPage(2);
    TKxTab* tab = tc->GetTab(2);
    delete (pageFirst ? page : static_cast<TControl*>(tab));
    delete (pageFirst ? static_cast<TControl*>(tab) : page);
    Run();
    EXPECT_EQ(tc->GetTabCount(), 2);
    EXPECT_EQ(tc->TabIndex(), 1);
    EXPECT_TRUE(tc->GetTab(1)->State() & ssPressed);
    EXPECT_EQ(Shown(tc), (std::vector<bool>{false, true})) << pageFirst;
    delete tc;
  }
}

TEST_F(KxTabControl, PageControlSwitchesPagesByIndex) {
  auto* pc = Make<TKxPageControl>(form, 10, 10, 300, 200);
  // Panels created straight under the page control become its pages without AddTab. Each still
  // counts as a tab, although no tab row is shown.
  for (int i = 0; i < 3; ++i) Make<TKxPanel>(pc, 0, 0, 50, 50);
  Run();
  EXPECT_FALSE(pc->TabsShown());
  EXPECT_EQ(pc->GetTabCount(), 3);
  EXPECT_EQ(pc->TabArea().Height(), 0);
  EXPECT_EQ(Shown(pc), (std::vector<bool>{true, false, false}));
  pc->SetTabIndex(1);
  EXPECT_EQ(Shown(pc), (std::vector<bool>{false, true, false}));
  EXPECT_EQ(pc->GetPage(1)->BoundsRect(), pc->GetClientRect());  // a frameless page control
}

TEST_F(KxTabControl, LeftAndRightWrapAroundTheTabs) {
  TKxTabControl* tc = Tabs(3);
  tc->GetTab(0)->SetFocus();
  Run();
  // Left from index 0 wraps to 2, and Right from 2 wraps to 0. Focus has to move along with the
  // selection, since the next key press goes to the focused control.
  backend->PressKey(VK_LEFT);
  Run();
  EXPECT_EQ(tc->TabIndex(), 2);
  EXPECT_TRUE(tc->GetTab(2)->Focused());
  backend->PressKey(VK_RIGHT);
  Run();
  EXPECT_EQ(tc->TabIndex(), 0);
  backend->PressKey(VK_RIGHT);
  Run();
  EXPECT_EQ(tc->TabIndex(), 1);
  EXPECT_EQ(Shown(tc), (std::vector<bool>{false, true, false}));
}

TEST_F(KxTabControl, TabsSitInARowAboveThePageArea) {
  TKxTabControl* tc = Tabs(2);
  TKxTab *a = tc->GetTab(0), *b = tc->GetTab(1);
  EXPECT_EQ(a->Left(), 2);
  EXPECT_EQ(a->Top(), 2);
  EXPECT_EQ(a->Width(), a->GetPreferredSize().cx);
  EXPECT_EQ(b->Left(), 2 + a->Width());
  // The row is as high as its tallest tab plus the 2 pixels above the tabs.
  EXPECT_EQ(tc->TabArea().Height(), std::max(a->Height(), b->Height()) + 2);
  EXPECT_EQ(tc->PageArea().Top, tc->TabArea().Bottom);
  EXPECT_EQ(tc->GetPage(0)->BoundsRect(), tc->GetContentRect());
  EXPECT_GE(tc->GetContentRect().Top, tc->PageArea().Top);
  EXPECT_GE(tc->GetContentSize().cx, 2 + a->Width() + b->Width());
  // Clicking a tab gives it the focus and so the selection.
  backend->Click(At(b, 5, 5));
  Run();
  EXPECT_EQ(tc->TabIndex(), 1);
}

TEST_F(KxTabControl, MovedPageKeepsTheSelectionAndTakesItsTab) {
  TKxTabControl* tc = Tabs(3);
  TKxTab* first = tc->GetTab(0);
  TControl* page = tc->GetPage(0);
  // Moving page 0 to index 2 turns the order 0, 1, 2 into 1, 2, 0. The selected index follows the
  // page from 0 to 2, so the same page stays visible.
  tc->MovePage(page, 2);
  EXPECT_EQ(tc->GetPage(2), page);
  EXPECT_EQ(tc->GetTab(2), first);
  EXPECT_EQ(tc->TabIndex(), 2);
  EXPECT_TRUE(page->Visible());
  EXPECT_GT(first->Left(), tc->GetTab(1)->Left());
}

TEST_F(KxTabControl, SelectedIsSavedOnlyWhenTrueAndLoadingDoesNotSelect) {
  TKxTabControl* tc = Tabs(2);
  TObjMaker selected, plain;
  tc->GetTab(0)->SaveProperties(selected);
  tc->GetTab(1)->SaveProperties(plain);
  EXPECT_EQ(Hex(TComponentSaver::FindValue(selected, "Selected")), "08 00 00 05 FF FF FF FF");
  EXPECT_EQ(TComponentSaver::FindValue(plain, "Selected"), nullptr);
  // Loading the saved key into the second tab only sets its LoadedSelected flag; the control's
  // index stays 0.
  tc->GetTab(1)->LoadProperties(selected);
  EXPECT_TRUE(tc->GetTab(1)->LoadedSelected);
  EXPECT_EQ(tc->TabIndex(), 0);
  // Properties without the key load as not selected, yet the first tab remains the current one.
  tc->GetTab(0)->LoadProperties(plain);
  EXPECT_FALSE(tc->GetTab(0)->LoadedSelected);
}

}  // namespace
}  // namespace kx::testing
