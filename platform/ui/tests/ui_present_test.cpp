// What the back end is asked to show: only windows that changed, only the changed parts; the caret
// while its window is inactive; characters Windows-1251 lacks.
#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "platform/ui/hint_window.h"
#include "platform/ui/native_window.h"
#include "platform/ui/tests/ui_probe.h"

namespace kx::testing {
namespace {

// A headless back end that records each time it is asked to show the windows, with what changed.
class TRecordingBackend : public THeadlessBackend {
 public:
  using THeadlessBackend::THeadlessBackend;
  void Present() override {
    ++presents;
    changed.clear();
    for (TNativeWindow* w : app_->ShownWindows())
      if (!w->popup && !w->damaged.IsEmpty()) changed.push_back(w->damaged.Extents());
  }
  int presents = 0;
  std::vector<TRect> changed;
};

struct TCaretScene {
  TRecordingBackend* backend;
  TForm* form;
  TProbe* probe;
  TCaretScene() {
    auto b = std::make_unique<TRecordingBackend>(800, 600, 1000);
    backend = b.get();
    CreateApplication(std::move(b));
    form = new TForm(Application);
    form->SetBounds(50, 50, 300, 200);
    probe = new TProbe(form, "p", clWhite);
    probe->SetParent(form);
    probe->SetBounds(10, 10, 200, 100);
    form->Show();
    probe->SetFocus();
    backend->RunUntilIdle();
    Application->CreateCaret(probe, 2, 16);
    Application->SetCaretPos(20, 30);
    Application->ShowCaret(true);
    backend->RunUntilIdle();
  }
  ~TCaretScene() { DestroyApplication(); }
  // The caret's pixel in the form's image: black while drawn over the white probe.
  bool CaretDrawn() { return backend->WindowPixel(form, 10 + 20, 10 + 30) == clBlack; }
};

TEST(UiPresent, AnIdleWindowIsNotShownAgainAndABlinkShowsOnlyTheCaret) {
  TCaretScene s;
  ASSERT_TRUE(s.CaretDrawn());
  s.backend->presents = 0;
  for (int i = 0; i < 5; ++i) Application->ProcessMessages();
  s.backend->RunUntilIdle();
  EXPECT_EQ(s.backend->presents, 0) << "nothing changed, nothing to show";

  s.backend->Advance(500);  // one blink: the caret goes off
  EXPECT_FALSE(s.CaretDrawn());
  EXPECT_EQ(s.backend->presents, 1);
  ASSERT_EQ(s.backend->changed.size(), 1u);
  EXPECT_EQ(s.backend->changed[0], Bounds(30, 40, 2, 16));  // the caret, in window coordinates

  s.probe->Invalidate();
  s.backend->RunUntilIdle();
  ASSERT_EQ(s.backend->changed.size(), 1u);
  EXPECT_EQ(s.backend->changed[0], Bounds(10, 10, 200, 100));
}

TEST(UiPresent, CaretHidesWhileItsWindowIsInactive) {
  TCaretScene s;
  ASSERT_TRUE(s.CaretDrawn());
  TInputEvent off;
  off.kind = TInputEvent::Kind::Deactivate;
  off.window = s.form->NativeWindow();
  s.backend->Push(off);
  s.backend->RunUntilIdle();
  EXPECT_FALSE(s.CaretDrawn());
  EXPECT_EQ(Application->NextTimerDelay(), -1) << "no blinking, no wake-ups while inactive";
  s.backend->Advance(5000);
  EXPECT_FALSE(s.CaretDrawn());
  // Moving the caret while inactive does not draw it either.
  Application->SetCaretPos(40, 30);
  Application->ShowCaret(true);
  EXPECT_FALSE(s.CaretDrawn());

  TInputEvent on = off;
  on.kind = TInputEvent::Kind::Activate;
  s.backend->Push(on);
  s.backend->RunUntilIdle();
  EXPECT_TRUE(s.backend->WindowPixel(s.form, 10 + 40, 10 + 30) == clBlack);
  EXPECT_EQ(Application->NextTimerDelay(), 500);
  s.backend->Advance(500);
  EXPECT_FALSE(s.backend->WindowPixel(s.form, 10 + 40, 10 + 30) == clBlack);  // blinking again
}

TEST(UiPresent, CharactersOutsideWindows1251ArriveAsQuestionMarks) {
  THeadlessApp app;
  auto* form = new TForm(Application);
  form->SetBounds(0, 0, 200, 100);
  auto* probe = new TProbe(form, "p");
  probe->SetParent(form);
  probe->SetBounds(0, 0, 100, 50);
  form->Show();
  probe->SetFocus();
  app.backend->RunUntilIdle();
  app.backend->TypeText("д\xF0\x9F\x98\x80z\xE4\xB8\xADё");  // д, an emoji, z, a Chinese character, ё
  app.backend->RunUntilIdle();
  EXPECT_EQ(probe->chars, std::string("д?z?ё"_cp));

  // Pasted text: the headless clipboard holds Windows-1251 already; the SDL back end converts with "?"
  // the same way (checked by the conversion it calls).
  EXPECT_EQ(Utf8ToCp1251("a\xE2\x82\xAC" "b\xE2\x88\x9E", '?'), std::string("a\x88" "b?"));  // € is in it, ∞ is not
}

// A back end that shows popups as windows of their own.
class TOwnPopupsBackend : public THeadlessBackend {
 public:
  using THeadlessBackend::THeadlessBackend;
  bool PopupsAsWindows() const override { return true; }
};

// A popup drawn into the window below it (headless) puts its image and shadow there; a popup that is a
// window of its own (SDL) leaves only its shadow on the window below, so nothing of it is cut where the
// window ends.
TEST(UiPresent, APopupOfItsOwnLeavesOnlyItsShadowOnTheWindowBelow) {
  for (bool own : {false, true}) {
    std::unique_ptr<THeadlessBackend> b(own ? new TOwnPopupsBackend(800, 600) : new THeadlessBackend(800, 600));
    THeadlessBackend* backend = b.get();
    CreateApplication(std::move(b));
    auto* form = new TForm(Application);
    form->SetBounds(0, 0, 500, 200);  // wider than the hint
    auto* probe = new TProbe(form, "p", clWhite);
    probe->SetParent(form);
    probe->SetAlign(alClient);
    form->Show();
    backend->RunUntilIdle();
    Application->ActivateHint({100, 50}, "hint");
    backend->RunUntilIdle();
    const TRect hint = Application->HintWindow()->BoundsRect();
    const TBitmap shot = backend->Snapshot(form);
    const TColor inside = shot.GetPixel(hint.Left + 2, hint.Top + hint.Height() / 2);
    const TColor shadow = shot.GetPixel(hint.Right + 1, hint.Top + hint.Height() / 2);
    EXPECT_EQ(inside, own ? clWhite : ColorToRGB(clInfoBk)) << "own windows " << own;
    EXPECT_LT(shadow & 0xFF, 0xF0u) << "own windows " << own;  // the shadow darkens the window below
    DestroyApplication();
  }
}

TEST(UiHost, ControlsWithoutAnApplicationTalkToTheIdleHost) {
  DestroyApplication();
  EXPECT_FALSE(ControlHost().Running());
  {
    TForm form(nullptr);
    form.SetBounds(0, 0, 100, 80);
    auto* probe = new TProbe(&form, "p");
    probe->SetParent(&form);
    probe->Invalidate();
    probe->SetMouseCapture(true);
    EXPECT_FALSE(probe->MouseCapture());
    TTimer timer(nullptr);
    timer.SetInterval(10);
    timer.SetEnabled(true);
    form.Release();  // nothing to post to
  }
  THeadlessApp app;
  EXPECT_EQ(&ControlHost(), static_cast<IControlHost*>(Application));
  EXPECT_TRUE(ControlHost().Running());
  TTimer timer(nullptr);
  int ticks = 0;
  timer.SetInterval(100);
  timer.OnTimer = [&](TObject*) { ++ticks; };
  app.backend->Advance(250);
  EXPECT_EQ(ticks, 2);
}

}  // namespace
}  // namespace kx::testing
