// Passing notices: placement over the main window, one window at a time, the 100 ms countdown that
// pauses under the mouse, hiding by click with the focus kept, and the window that is being released.
#include "controls/notices.h"

#include <gtest/gtest.h>

#include "controls/tests/dialog_fixture.h"

namespace kx::testing {
namespace {

// Shows passing notices over the main window and follows them on the headless backend's clock,
// which moves when a test calls Advance. Run delivers the pending messages, and the tests call it
// after showing a notice and again where a hidden window has to be freed. CurrentNoticeWindow
// gives the one window in use, or null once it is hidden, even though the window itself may live
// on until the next Run. The mouse is parked away from the notice, because resting on it stops the
// countdown.
class KxNotices : public DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    // The left edge is 20 rather than 0, so a notice placed without regard to the work area would
    // miss the expected position.
    backend->SetWorkArea(TRect{20, 0, 800, 560});
    backend->MouseMove({790, 10});
    Run();
  }
  void TearDown() override {
    // A notice that is still up must go before the base fixture tears down; the Run after it
    // handles whatever messages are left.
    if (TKxPopupWindow* w = CurrentNoticeWindow()) w->Free();
    Run();
    DialogFixture::TearDown();
  }
};

TEST_F(KxNotices, NoticeShowsAtTheWorkAreasBottomLeftAsATopmostPopup) {
  ShowWarningNotice("Диск почти заполнен"_cp, "Внимание"_cp);
  Run();
  TKxPopupWindow* w = CurrentNoticeWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->Showing());
  // The margin is 10 pixels on both sides: 20 + 10 = 30 from the left, and 560 - 10 = 550 for the
  // lower edge.
  EXPECT_EQ(w->Left(), 30);
  EXPECT_EQ(w->Top() + w->Height(), 550);
  EXPECT_GE(w->Height(), 80);
  EXPECT_EQ(w->Params().Style, WS_POPUP);
  EXPECT_EQ(w->Params().ExStyle, WS_EX_TOPMOST);
  EXPECT_TRUE(w->Params().WindowClassStyle & CS_SAVEBITS);
  EXPECT_TRUE(w->IsTopLevelWindow());
  EXPECT_EQ(w->GetImage().ImageAddr(), "res>warning");
  EXPECT_TRUE(w->CaptionLabel()->Visible());
  EXPECT_EQ(w->CaptionLabel()->Text().Text(), "Внимание"_cp);
  EXPECT_EQ(w->TextLabel()->Text().Text(), "Диск почти заполнен"_cp);
  // Drawn over the main window without taking the focus or the activation.
  EXPECT_EQ(Application->ShownWindows().front(), w->NativeWindow());
  EXPECT_FALSE(w->Focused());
}

TEST_F(KxNotices, ANoticeOverAWindowAtTwiceTheScaleGrowsWithIt) {
  ShowWarningNotice("Диск почти заполнен"_cp, "Внимание"_cp);
  Run();
  TKxPopupWindow* plain = CurrentNoticeWindow();
  ASSERT_NE(plain, nullptr);
  // The sizes are copied now because plain is freed by the Run after HideNotice.
  const TSize plainSize{plain->Width(), plain->Height()};
  const int plainStrip = plain->CountdownStrip()->Width(), plainImage = plain->ImageLabel()->Width();
  plain->HideNotice();
  Run();
  // The main window at twice the scale: a new notice made at the plain scale takes it when it shows,
  // its caption's own bold font included, and keeps it when shown again.
  form->ScaleBy(2, 1);
  ASSERT_EQ(form->Font().PixelsPerInch(), 2 * platform::kDefaultPixelsPerInch);
  // The first pass makes a new window and the second reuses the one still showing; scaling it
  // again would give four times the plain size.
  for (int shown = 0; shown < 2; ++shown) {
    SCOPED_TRACE(shown);
    ShowWarningNotice("Диск почти заполнен"_cp, "Внимание"_cp);
    Run();
    TKxPopupWindow* w = CurrentNoticeWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->CaptionLabel()->Text().Font()->PixelsPerInch(), 2 * platform::kDefaultPixelsPerInch);
    EXPECT_NEAR(w->Width(), 2 * plainSize.cx, 8);
    EXPECT_NEAR(w->Height(), 2 * plainSize.cy, 8);
    EXPECT_EQ(w->CountdownStrip()->Width(), 2 * plainStrip);
    EXPECT_EQ(w->ImageLabel()->Width(), 2 * plainImage);
  }
}

TEST_F(KxNotices, EmptyCaptionShowsNoCaptionLine) {
  ShowInfoNotice("Текст"_cp, "");
  Run();
  EXPECT_FALSE(CurrentNoticeWindow()->CaptionLabel()->Visible());
  // The first notice is still up, so its window is reused and the hidden caption line has to come
  // back.
  ShowErrorNotice("Текст"_cp, "Ошибка"_cp);
  Run();
  EXPECT_TRUE(CurrentNoticeWindow()->CaptionLabel()->Visible());
}

TEST_F(KxNotices, SecondNoticeReplacesTheFirstWithAFreshCountdown) {
  ShowInfoNotice("первое"_cp, "1");
  Run();
  TKxPopupWindow* w = CurrentNoticeWindow();
  // 1500 ms at 100 ms a tick makes 15 ticks, well short of the end.
  backend->Advance(1500);
  EXPECT_EQ(w->TickCount(), 15);
  ShowErrorNotice("второе"_cp, "2");
  Run();
  EXPECT_EQ(CurrentNoticeWindow(), w);
  EXPECT_EQ(w->TickCount(), 0);
  // The strip runs down from 20 as the ticks go up, so a full strip matches a tick count of 0.
  EXPECT_EQ(w->CountdownStrip()->Position(), 20);
  EXPECT_EQ(w->TextLabel()->Text().Text(), "второе"_cp);
  EXPECT_EQ(w->GetImage().ImageAddr(), "res>error");
  backend->Advance(2000);
  EXPECT_TRUE(w->Visible());  // 20 ticks counted: still there
  backend->Advance(100);
  EXPECT_EQ(CurrentNoticeWindow(), nullptr);  // the 21st tick hides it
  Run();
  // The window is gone by now, so w serves only as an address to ask about and must not be
  // dereferenced.
  EXPECT_FALSE(IsLivePanel(w));  // released from the message loop
}

TEST_F(KxNotices, CountdownPausesWhileTheMouseRestsOnTheNotice) {
  ShowInfoNotice("Текст"_cp, "Заголовок"_cp);
  Run();
  TKxPopupWindow* w = CurrentNoticeWindow();
  backend->Advance(500);
  backend->MouseMove(w->ClientToScreen(TPoint{20, 20}));
  // The mouse move has to be handled before the clock advances, or the 5000 ms would be counted.
  Run();
  backend->Advance(5000);
  EXPECT_EQ(w->TickCount(), 5);
  EXPECT_EQ(w->CountdownStrip()->Position(), 15);
  backend->MouseMove({790, 10});
  // 5 ticks were counted before the pause and 1600 ms add 16, which reaches the 21st tick that
  // hides the notice.
  backend->Advance(1600);
  EXPECT_EQ(CurrentNoticeWindow(), nullptr);
}

TEST_F(KxNotices, ClickHidesTheNoticeAtOnceAndTheFocusedControlKeepsTheFocus) {
  auto* f = MakeForm(10, 10, 200, 100);
  auto* field = Focusable(f, 10, 10);
  field->SetFocus();
  Run();
  ASSERT_EQ(Focus(), field);
  // The notice is clicked once near its own corner and once on its text label, since a child gets
  // the click first.
  for (bool onChild : {false, true}) {
    ShowInfoNotice("Текст"_cp, "Заголовок"_cp);
    Run();
    // Only 2 ticks pass, so it is the click and not the countdown that hides the notice.
    backend->Advance(200);
    TKxPopupWindow* w = CurrentNoticeWindow();
    TControl* target = onChild ? static_cast<TControl*>(w->TextLabel()) : w;
    backend->Click(onChild ? At(target, 5, 5) : At(target, 1, 1));
    Run();
    EXPECT_EQ(CurrentNoticeWindow(), nullptr) << onChild;
    EXPECT_FALSE(IsLivePanel(w)) << onChild;
    EXPECT_EQ(Focus(), field) << onChild;
  }
}

TEST_F(KxNotices, NoticeAfterHidingButBeforeTheFreeGetsANewWindow) {
  ShowInfoNotice("первое"_cp, "");
  Run();
  TKxPopupWindow* first = CurrentNoticeWindow();
  first->HideNotice();  // released, not yet freed
  EXPECT_TRUE(IsLivePanel(first));
  // No Run in between: the first window is still alive but already released, and reusing it would
  // lose the new notice when the pending free arrives.
  ShowInfoNotice("второе"_cp, "");
  TKxPopupWindow* second = CurrentNoticeWindow();
  EXPECT_NE(second, first);
  Run();
  EXPECT_FALSE(IsLivePanel(first));
  EXPECT_EQ(CurrentNoticeWindow(), second);
  EXPECT_TRUE(second->Showing());
  EXPECT_EQ(second->TextLabel()->Text().Text(), "второе"_cp);
}

TEST_F(KxNotices, StartUpInstallsTheInfoNoticeAsTheNoticeHook) {
  RegisterDialogs();
  ASSERT_TRUE(NoticeHook);
  NoticeHook("abc", kEditCopiedCaption);
  Run();
  ASSERT_NE(CurrentNoticeWindow(), nullptr);
  EXPECT_EQ(CurrentNoticeWindow()->GetImage().ImageAddr(), "res>info");
  EXPECT_EQ(CurrentNoticeWindow()->CaptionLabel()->Text().Text(), kEditCopiedCaption);
  // The hook outlives the test, so it is cleared to keep later tests from raising notices through
  // it.
  NoticeHook = nullptr;
}

}  // namespace
}  // namespace kx::testing
