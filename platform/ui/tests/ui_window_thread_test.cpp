// Controls are touched on the window thread only: another thread that changes a control stops the
// program in the checking builds; the window thread itself, and any thread without an application, may.
#include <gtest/gtest.h>

#include <thread>

#include "platform/ui/tests/ui_probe.h"
#include "platform/ui/window_thread.h"

namespace kx::testing {
namespace {

// Runs the change on a thread of its own and waits for it.
template <class F>
void OnAnotherThread(F change) {
  std::thread other(change);
  other.join();
}

TEST(UiWindowThreadDeathTest, ChangingAControlFromAnotherThreadStopsTheProgram) {
  if (!WindowThreadChecked()) GTEST_SKIP() << "this build does not check the window thread";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  THeadlessApp app;
  auto* form = new TForm(Application);
  auto* probe = new TProbe(form);
  probe->SetParent(form);
  probe->SetBounds(0, 0, 20, 20);  // the window thread may
  EXPECT_DEATH(OnAnotherThread([&] { probe->SetBounds(1, 1, 30, 30); }), "off the window thread: SetBounds");
  EXPECT_DEATH(OnAnotherThread([&] { probe->Invalidate(); }), "off the window thread: InvalidateRect");
  EXPECT_DEATH(OnAnotherThread([&] { probe->Perform(WM_USER); }), "off the window thread: Perform");
  EXPECT_DEATH(OnAnotherThread([&] { probe->SetParent(nullptr); }), "off the window thread: SetParent");
  EXPECT_DEATH(OnAnotherThread([&] { new TProbe(form); }), "off the window thread: creating a control");
  // Ending a control passes its messages before the end itself: either is caught.
  EXPECT_DEATH(OnAnotherThread([&] { delete probe; }), "off the window thread: ");
  EXPECT_EQ(probe->BoundsRect(), Rect(0, 0, 20, 20));
}

TEST(UiWindowThread, WithoutAnApplicationAnyThreadMayMakeControls) {
  TRect bounds;
  OnAnotherThread([&] {
    TProbe probe(nullptr);
    probe.SetBounds(2, 3, 40, 50);
    probe.Invalidate();
    bounds = probe.BoundsRect();
  });
  EXPECT_EQ(bounds, Rect(2, 3, 42, 53));
  // An application made and ended on one thread leaves no window thread behind.
  { THeadlessApp app; }
  OnAnotherThread([&] { TProbe probe(nullptr); probe.SetBounds(0, 0, 5, 5); });
}

}  // namespace
}  // namespace kx::testing
