// The splash window: a 20-tick countdown of 100 ms that keeps it in front without taking the
// activation, and the ways it hides early.
#include "scenario/splash_window.h"

#include <gtest/gtest.h>

#include "controls/tests/dialog_fixture.h"

namespace kx {
namespace {

class SplashWindowTest : public testing::DialogFixture {
 protected:
  TSplashWindow* NewSplash() {
    auto* splash = new TSplashWindow(form);
    splash->SetParent(desktop);
    splash->SetBounds(0, 0, 200, 120);
    splash->SetImage("ext\\splash");
    return splash;
  }
};

TEST_F(SplashWindowTest, StaysInFrontForTwoSecondsThenHides) {
  TKxSimpleForm* other = MakeForm(10, 10, 300, 200);
  TSplashWindow* splash = NewSplash();
  splash->ShowSplash();
  ASSERT_TRUE(splash->Visible());
  EXPECT_FALSE(splash->Header()->Visible());
  EXPECT_EQ(splash->TicksLeft(), kSplashTicks);

  // Something else comes to the front without activation: the next tick raises the splash again.
  other->BringToFront();
  ASSERT_EQ(desktop->Controls(desktop->ControlCount() - 1), other);
  backend->Advance(kSplashTickMs);
  Run();
  EXPECT_EQ(splash->TicksLeft(), kSplashTicks - 1);
  EXPECT_TRUE(splash->Visible());
  EXPECT_EQ(desktop->Controls(desktop->ControlCount() - 1), splash);  // topmost in the z-order

  backend->Advance(kSplashTickMs * (kSplashTicks - 2));
  Run();
  EXPECT_TRUE(splash->Visible());
  EXPECT_EQ(splash->TicksLeft(), 1);
  backend->Advance(kSplashTickMs);
  Run();
  EXPECT_FALSE(splash->Visible());
  EXPECT_FALSE(splash->CountingDown());
  delete splash;
}

TEST_F(SplashWindowTest, AMousePressOnThePictureHidesItAtOnce) {
  TSplashWindow* splash = NewSplash();
  splash->ShowSplash();
  Run();
  ClickOn(splash->Picture());
  Run();
  EXPECT_FALSE(splash->Visible());
  EXPECT_FALSE(splash->CountingDown());
  delete splash;
}

TEST_F(SplashWindowTest, TheActivationOfAnotherFormHidesIt) {
  TKxSimpleForm* other = MakeForm(10, 10, 300, 200);
  TSplashWindow* splash = NewSplash();
  splash->ShowSplash();
  Run();
  ASSERT_TRUE(splash->Visible());
  other->SetActive(true);
  Run();
  EXPECT_FALSE(splash->Visible());
  EXPECT_FALSE(splash->CountingDown());
  delete splash;  // ends without a running timer or a dangling signal connection
  other->SetActive(false);
  other->SetActive(true);
}

}  // namespace
}  // namespace kx
