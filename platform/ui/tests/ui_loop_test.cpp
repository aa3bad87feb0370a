// The message loop: posting from other threads, nested loops, the application hook, quitting.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/ui/tests/ui_probe.h"

namespace kx::testing {
namespace {

// A second thread posts a window message and queues a call while this thread waits in
// HandleMessage. The loop ends only once both have arrived, so each route has to get through.
TEST(UiLoop, PostFromAnotherThreadWakesAWaitingLoop) {
  THeadlessApp app;
  auto* form = new TForm(Application);
  const HWND h = form->Handle();
  std::atomic<int> got{0};
  form->SetMessageHook([&](TMessage& m) {
    if (m.Msg == WM_USER + 7) got = static_cast<int>(m.WParam);
    return false;
  });
  std::atomic<bool> called{false};
  std::thread poster([&] {
    // Gives the loop time to run out of work and block first; an immediate post could be picked up
    // without any wait to end.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    PostMessage(h, WM_USER + 7, 99);
    Application->QueueCall([&] { called = true; });
  });
  // HandleMessage blocks with nothing to do; the post ends the wait.
  const auto start = std::chrono::steady_clock::now();
  while (!(got == 99 && called)) Application->HandleMessage();
  // The thread's lambda holds references to locals of this test, and destroying a std::thread that
  // is still joinable ends the process.
  poster.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  EXPECT_EQ(got, 99);
}

// Each handler posts the next message and then pumps until its flag is set, so three hook calls
// end up on one stack: message 1 waits on 2, and 2 waits on 3. They unwind in reverse.
TEST(UiLoop, NestedLoopsReturnInOrder) {
  THeadlessApp app;
  auto* form = new TForm(Application);
  const HWND h = form->Handle();
  std::vector<std::string> trace;
  bool doneInner = false, doneOuter = false;
  form->SetMessageHook([&](TMessage& m) {
    if (m.Msg == WM_USER + 1) {  // runs a loop until the outer run ends
      trace.push_back("outer begin");
      // Posted before the loop below starts, so that loop has a message to dispatch.
      PostMessage(h, WM_USER + 2);
      while (!doneOuter) Application->HandleMessage();
      trace.push_back("outer end");
    } else if (m.Msg == WM_USER + 2) {  // a loop nested in it
      trace.push_back("inner begin");
      PostMessage(h, WM_USER + 3);
      while (!doneInner) Application->HandleMessage();
      trace.push_back("inner end");
      // Set only after the inner loop has returned, so "outer end" cannot come before "inner end".
      doneOuter = true;
    } else if (m.Msg == WM_USER + 3) {
      trace.push_back("release inner");
      doneInner = true;
    }
    return false;
  });
  PostMessage(h, WM_USER + 1);
  app.backend->RunUntilIdle();
  EXPECT_EQ(trace, (std::vector<std::string>{"outer begin", "inner begin", "release inner", "inner end", "outer end"}));
}

TEST(UiLoop, ModalLoopWaitsForATimerWithAutoAdvance) {
  THeadlessApp app;
  app.backend->SetAutoAdvance(true);
  bool done = false;
  const uint32_t start = GetTickCount();
  auto* timer = new TTimer(Application);
  timer->SetInterval(3000);
  timer->OnTimer = [&](TObject*) { done = true; };
  while (!done) Application->HandleMessage();
  // An exact match, which real waiting could not promise: the tick count has to move by precisely
  // the timer's interval.
  EXPECT_EQ(TickSpan(start, GetTickCount()), 3000u);
}

TEST(UiLoop, TheApplicationHookSeesAndMayDropMessages) {
  THeadlessApp app;
  auto* form = new TForm(Application);
  form->SetBounds(0, 0, 200, 100);
  auto* probe = new TProbe(form, "p");
  probe->SetBounds(0, 0, 100, 100);
  probe->SetParent(form);
  form->Show();
  // Handles what Show queued before the hook is installed, so that it stays out of seen.
  app.backend->RunUntilIdle();
  std::vector<uint32_t> seen;
  Application->OnMessage = [&](TMsg& m, bool& handled) {
    seen.push_back(m.message);
    // Only the press is marked as handled. The release passes through, which is why the probe ends
    // with no downs and one up.
    if (m.message == WM_LBUTTONDOWN) handled = true;
  };
  app.backend->Click({10, 10});
  app.backend->RunUntilIdle();
  EXPECT_NE(std::find(seen.begin(), seen.end(), WM_LBUTTONDOWN), seen.end());
  EXPECT_TRUE(probe->downs.empty());
  EXPECT_EQ(probe->ups.size(), 1u);
}

TEST(UiLoop, ClosingTheMainFormTerminates) {
  THeadlessApp app;
  auto* form = new TForm(Application);
  Application->SetMainForm(form);
  form->Show();
  bool asked = false;
  form->OnCloseQuery = [&](TObject*, bool& can) {
    // Answers false to the first query and true to the second.
    can = asked;
    asked = true;
  };
  app.backend->CloseWindow(form);
  app.backend->RunUntilIdle();
  EXPECT_FALSE(Application->Terminated());  // refused once
  app.backend->CloseWindow(form);
  app.backend->RunUntilIdle();
  EXPECT_TRUE(Application->Terminated());
}

TEST(UiLoop, ExceptionsFromHandlersGoToTheApplicationHandler) {
  THeadlessApp app;
  auto* form = new TForm(Application);
  const HWND h = form->Handle();
  int handled = 0;
  form->SetMessageHook([&](TMessage& m) {
    if (m.Msg == WM_USER + 9) {
      ++handled;
      throw EUiError("boom");
    }
    return false;
  });
  PostMessage(h, WM_USER + 9);
  EXPECT_THROW(app.backend->RunUntilIdle(), EUiError);  // no handler: the caller sees it
  std::vector<std::string> errors;
  Application->OnException = [&](const std::exception& e) { errors.push_back(e.what()); };
  PostMessage(h, WM_USER + 9);
  PostMessage(h, WM_USER + 9);
  app.backend->RunUntilIdle();  // the loop goes on after each
  EXPECT_EQ(errors, (std::vector<std::string>{"boom", "boom"}));
  // One throw that reached the caller plus two that went to OnException.
  EXPECT_EQ(handled, 3);
}

TEST(UiLoop, ReleaseFreesTheFormFromTheLoop) {
  THeadlessApp app;
  auto* form = new TForm(Application);
  form->Show();
  const HWND h = form->Handle();
  form->Release();
  // Release leaves the form registered until the loop runs. The second lookup goes by the saved
  // handle, since the pointer is no longer usable then.
  EXPECT_EQ(TWinControl::FindControl(h), form);
  app.backend->RunUntilIdle();
  EXPECT_EQ(TWinControl::FindControl(h), nullptr);
}

}  // namespace
}  // namespace kx::testing
