// The toolbar: its sizing by orientation, buttons by size kind, action and image buttons, spacers.
#include "controls/kx_tool_bar.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "controls/dock_toolbar.h"
#include "controls/kx_action.h"
#include "controls/tests/image_panel_fixture.h"

namespace kx::testing {
namespace {

class KxToolBar : public ImagePanelFixture {
 protected:
  // A 300 x 200 host with a row layout (no margin or spacing) holding the toolbar and a filler.
  TKxToolBar* InHost(uint8_t mode) {
    host = Make(form, 0, 0, 300, 200);
    host->SetFrameWidth(0);
    TKxLayout* l = TKxLayout::CreateIn(host, true, mode);
    l->SetMargin(0);
    l->SetSpacing(0);
    auto* bar = new TKxToolBar(form);
    bar->SetParent(host);
    l->AddItem(bar);
    l->AddItem(Make(host, 0, 0, 50, 50));
    l->EndUpdate(1);
    Run();
    return bar;
  }
  TRecordingPanel* host = nullptr;
};

TEST_F(KxToolBar, VerticalBarIsAsWideAsItsButtonsAndTakesTheLayoutsHeight) {
  TKxToolBar* bar = InHost(lmRow);
  bar->SetOrientation(kToolBarVertical);
  bar->AddImageButton("sys>img16", "", nullptr);
  bar->AddImageButton("sys>img16", "", nullptr);
  host->OwnLayout()->Arrange();
  Run();
  EXPECT_EQ(bar->Width(), 30 + 2 * kToolBarMargin);
  EXPECT_EQ(bar->Height(), 200);
  auto* second = AsPanel(bar->Controls(1));
  EXPECT_EQ(second->Top(), kToolBarMargin + 30 + kToolBarSpacing);
}

TEST_F(KxToolBar, HorizontalBarFollowsItsButtonsInHeight) {
  TKxToolBar* bar = InHost(lmColumn);
  bar->AddImageButton("sys>img16", "", nullptr);
  host->OwnLayout()->Arrange();
  Run();
  EXPECT_EQ(bar->Height(), 30 + 2 * kToolBarMargin);
  EXPECT_EQ(bar->Width(), 300);
}

TEST_F(KxToolBar, SizeKindAppliesToLaterButtonsOnly) {
  TKxToolBar* bar = InHost(lmColumn);
  TKxButton* before = bar->AddImageButton("sys>img16", "", nullptr);
  bar->SetButtonSizeKind(1);
  TKxButton* after = bar->AddImageButton("sys>img16", "", nullptr);
  Run();
  EXPECT_EQ(after->Width(), 20);
  EXPECT_EQ(after->Height(), 20);
  EXPECT_EQ(before->Width(), 30);
  EXPECT_EQ(before->Height(), 30);
  const struct {
    uint8_t kind;
    int32_t size;
  } kinds[] = {{0, 30}, {1, 20}, {2, 25}, {3, 35}, {9, 30}};
  for (const auto& k : kinds) EXPECT_EQ(ToolBarButtonSize(k.kind), k.size) << int(k.kind);
}

TEST_F(KxToolBar, ButtonsAreFlatUnfocusableAndRunTheirHandlerOrAction) {
  TKxToolBar* bar = InHost(lmColumn);
  int clicks = 0, runs = 0;
  TKxButton* image = bar->AddImageButton("sys>img16", "Open", [&](TObject*) { ++clicks; });
  auto* action = new TKxAction(form);
  action->SetCaption("Save");
  action->OnExecute = [&](TObject*) { ++runs; };
  TKxButton* acting = bar->AddActionButton(action);
  Run();
  EXPECT_TRUE(image->Flat());
  EXPECT_FALSE(image->Options() & kpoFocusable);
  EXPECT_TRUE(image->ShowHint());
  EXPECT_EQ(image->Hint(), "Open");
  EXPECT_EQ(acting->Text().Text(), "");  // the action's image only
  EXPECT_FALSE(bar->AddImageButton("sys>img16", "", nullptr)->ShowHint());
  backend->Click(At(image, 10, 10));
  Run();
  backend->Advance(1000);
  backend->Click(At(acting, 10, 10));
  Run();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(runs, 1);
}

// A later change of the action (its caption, its enabling) leaves the button image-only: the caption
// came back into the button and was drawn cut in the button's square. So on the plain bar and on the
// docked toolbar of the session's tools (whose tool stayed "а пр" once the options dialog, which
// disables its action while open, was closed).
TEST_F(KxToolBar, ActionButtonStaysImageOnlyWhenTheActionChanges) {
  const std::vector<std::pair<const char*, std::function<TKxButton*(TKxCustomAction*)>>> bars = {
      {"tool bar", [&](TKxCustomAction* a) { return InHost(lmColumn)->AddActionButton(a); }},
      {"dock toolbar",
       [&](TKxCustomAction* a) {
         auto* dock = new TDockToolbar(form);
         dock->SetParent(form);
         return dock->AddActionButton(a);
       }},
  };
  for (const auto& [which, add] : bars) {
    auto* action = new TKxAction(form);
    action->SetCaption("Save");
    action->SetHint("Save the list");
    TKxButton* acting = add(action);
    action->SetEnabled(false);
    action->SetCaption("Save the whole list");
    action->SetEnabled(true);
    Run();
    EXPECT_EQ(acting->Text().Text(), "") << which;
    EXPECT_EQ(acting->Hint(), "Save the list") << which;
    EXPECT_TRUE(acting->Enabled()) << which;
  }
}

// A picture made of parts on a tool button takes its main part's size, named or from an action, on
// either bar: it is drawn as that icon alone, not stretched over the button's room.
TEST_F(KxToolBar, AComposedPictureOnAButtonTakesItsMainPartsSize) {
  auto* action = new TKxAction(form);
  action->SetImageName("img16::::img16");
  TKxToolBar* bar = InHost(lmColumn);
  auto* dock = new TDockToolbar(form);
  dock->SetParent(form);
  for (TKxButton* b : {bar->AddImageButton("img16::::img16", "", nullptr), bar->AddActionButton(action),
                       dock->AddActionButton(action)}) {
    ASSERT_NE(b->Image().Image(), nullptr);
    EXPECT_TRUE(b->Image().Image()->IsMulti());
    EXPECT_EQ(b->Image().Image()->GetSize(), (TSize{16, 16}));
  }
}

// A list kept below a bar follows the bar's height; its bottom stays.
TEST_F(KxToolBar, ListKeptBelowFollowsTheBarsHeight) {
  auto* bar = new TKxToolBar(form);
  bar->SetParent(form);
  bar->SetBounds(0, 0, 200, 20);
  TRecordingPanel* list = Make(form, 0, 60, 200, 100);
  KeepBelow(bar, list, 4);
  Run();
  EXPECT_EQ(list->Top(), bar->Height() + 4);
  EXPECT_EQ(list->Top() + list->Height(), 160);
  const int before = bar->Height();
  bar->AddImageButton("sys>wide", "", nullptr);
  bar->AddImageButton("sys>wide", "", nullptr);
  Run();
  ASSERT_NE(bar->Height(), before);
  EXPECT_EQ(list->Top(), bar->Height() + 4);
  EXPECT_EQ(list->Top() + list->Height(), 160);
}

TEST_F(KxToolBar, SpacerSeparatesButtons) {
  TKxToolBar* bar = InHost(lmColumn);
  TKxButton* first = bar->AddImageButton("sys>img16", "", nullptr);
  TKxSpacer* spacer = bar->AddSpacer();
  TKxButton* second = bar->AddImageButton("sys>img16", "", nullptr);
  Run();
  EXPECT_TRUE(spacer->Visible());
  EXPECT_EQ(spacer->Layout(), bar->OwnLayout());
  EXPECT_EQ(spacer->Left(), first->Left() + 30 + kToolBarSpacing);
  EXPECT_GT(second->Left(), spacer->Left());
}

}  // namespace
}  // namespace kx::testing
