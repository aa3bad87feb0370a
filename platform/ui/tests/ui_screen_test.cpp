// Popups over the main window, hints, the caret, screen overlays, the clipboard, the shell's "open",
// placement of forms and window-from-point.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/codepage.h"
#include "platform/file_io.h"
#include "platform/tests/temp_folder.h"
#include "platform/ui/tests/ui_probe.h"
#include "platform/ui/hint_window.h"
#include "platform/ui/native_window.h"

namespace kx::testing {
namespace {

// The form stands at (100, 100) on the screen and the probe covers (20, 20) to (220, 170) inside
// it, so screen (130, 130) is (30, 30) in the form and (10, 10) in the probe. app must stay the
// first member: it creates the Application that the constructor's body uses.
struct TScene {
  THeadlessApp app;
  TForm* form;
  TProbe* inner;
  TScene() {
    form = new TForm(Application);
    form->SetBounds(100, 100, 400, 300);
    form->SetColor(clSilver);
    inner = new TProbe(form, "inner", clWhite);
    inner->SetBounds(20, 20, 200, 150);
    inner->SetParent(form);
    form->Show();
    app.backend->RunUntilIdle();
  }
};

TEST(UiScreen, PopupsAreDrawnOverTheirWindowWithAShadowAndTakeTheMouseFirst) {
  TScene s;
  auto* popup = new TPopupProbe(s.form, "popup", clYellow);
  popup->SetParent(s.form);
  // Screen (150, 150) is (50, 50) in the form's image, so the popup covers (50, 50) to (150, 100)
  // there. Pixel (55, 55) lies under both the popup and the inner probe, which lets the checks
  // tell which of them answers.
  popup->SetBounds(150, 150, 100, 50);  // screen coordinates
  s.app.backend->RunUntilIdle();
  ASSERT_TRUE(popup->Showing());
  // Not part of the form's own image or child hit testing...
  EXPECT_EQ(s.form->ControlAtPos({55, 55}), s.inner);
  // WindowPixel reads the form's own image, without the popup; Snapshot below includes it.
  EXPECT_EQ(s.app.backend->WindowPixel(s.form, 55, 55), clWhite);
  // ...but shown over it, with a shadow, and first under the mouse.
  TBitmap shot = s.app.backend->Snapshot(s.form);
  // The picture is written only when the variable names a folder; no check depends on it.
  if (const char* dir = std::getenv("KX_UI_SHOTS")) shot.SaveToFile(std::string(dir) + "/ui_popup.png");
  EXPECT_EQ(shot.GetPixel(55, 55), clYellow);
  // Two pixels beyond the popup's bottom right corner, at (152, 102). The white inner probe lies
  // below, so a darker pixel can only come from the shadow.
  const TColor shadow = shot.GetPixel(50 + 100 + 2, 50 + 50 + 2);
  EXPECT_LT(GetRValue(shadow), 255);
  EXPECT_NE(shadow, clWhite);
  s.app.backend->Click({160, 160});
  s.app.backend->RunUntilIdle();
  EXPECT_EQ(popup->clicks, 1);
  EXPECT_EQ(s.inner->clicks, 0);
  EXPECT_EQ(popup->ScreenToClient({160, 160}), Point(10, 10));
  // Hidden, the window below gets the mouse again.
  popup->Hide();
  s.app.backend->Advance(600);
  s.app.backend->Click({160, 160});
  s.app.backend->RunUntilIdle();
  EXPECT_EQ(s.inner->clicks, 1);
  TempFolder tmp;
  s.app.backend->SaveScreenPng("screen.png");
  TBitmap back;
  back.LoadFromFile("screen.png");
  EXPECT_EQ(back.Width(), 800);
  // This image is the whole screen, so the form's origin of 100 is added. The point (125, 125) is
  // inside the inner probe and clear of the place where the popup stood.
  EXPECT_EQ(back.GetPixel(100 + 25, 100 + 25), clWhite);
}

TEST(UiScreen, HintsShowAfterAPauseAndHide) {
  TScene s;
  s.inner->SetShowHint(true);
  s.inner->SetHint(Utf8ToCp1251("Подсказка|Длинное пояснение"));
  s.app.backend->MouseMove({130, 130});
  // The two steps bracket the pause: no hint after 400 ms of rest, a hint after 550 ms.
  s.app.backend->Advance(400);
  EXPECT_FALSE(Application->HintShowing());
  s.app.backend->Advance(150);
  ASSERT_TRUE(Application->HintShowing());
  THintWindow* hint = Application->HintWindow();
  // Only the part before the bar is shown in the hint window; GetLongHint gives the part after it.
  EXPECT_EQ(hint->Caption(), Utf8ToCp1251("Подсказка"));
  // The hint keeps the mouse's x of 130 and stands 20 pixels below its y: 130 + 20 = 150.
  EXPECT_EQ(hint->Top(), 150);
  EXPECT_EQ(hint->Left(), 130);
  s.app.backend->Advance(2600);
  EXPECT_FALSE(Application->HintShowing());
  // A press cancels a hint; a control may refuse one through CM_HINTSHOW.
  s.app.backend->MouseMove({400, 380});
  // The move before this one goes to a point on the form but outside the probe, which ends at
  // (320, 270), so this move enters the probe anew and the pause starts again.
  s.app.backend->MouseMove({131, 131});
  s.app.backend->Advance(600);
  EXPECT_TRUE(Application->HintShowing());
  s.app.backend->Click({131, 131});
  s.app.backend->RunUntilIdle();
  EXPECT_FALSE(Application->HintShowing());
  // Returning true ends the handling with Result 1 as the refusal; returning false lets other
  // messages go on to the control.
  s.inner->SetMessageHook([](TMessage& m) {
    if (m.Msg != CM_HINTSHOW) return false;
    m.Result = 1;
    return true;
  });
  s.app.backend->MouseMove({400, 380});
  s.app.backend->MouseMove({132, 132});
  s.app.backend->Advance(600);
  EXPECT_FALSE(Application->HintShowing());
  // A hint at a given point, as cells of a grid ask.
  Application->ActivateHint({10, 700}, "abc");
  // The asked top of 700 is below the 600-pixel screen, so the hint has to move up while its left
  // edge stays at 10.
  s.app.backend->RunUntilIdle();
  EXPECT_TRUE(Application->HintShowing());
  EXPECT_EQ(Application->HintWindow()->Left(), 10);
  EXPECT_LE(Application->HintWindow()->BoundsRect().Bottom, 600);  // kept on the screen
  EXPECT_EQ(GetLongHint("a|b"), "b");
}

TEST(UiScreen, CaretAndScreenFocusRectangleRestoreThePixels) {
  TScene s;
  TBitmap before = s.app.backend->Snapshot(s.form);
  Application->DrawScreenFocusRect(Rect(110, 110, 300, 200));
  // Screen (110, 110) is (10, 10) in the form, the corner of the rectangle. The outline is one
  // pixel wide, so (11, 11) is already inside it and keeps its colour.
  TBitmap during = s.app.backend->Snapshot(s.form);
  EXPECT_NE(during.GetPixel(10, 10), before.GetPixel(10, 10));
  EXPECT_EQ(during.GetPixel(11, 11), before.GetPixel(11, 11));
  // Drawing the same rectangle a second time is what erases it, so calls must come in pairs with
  // equal coordinates.
  Application->DrawScreenFocusRect(Rect(110, 110, 300, 200));
  TBitmap after = s.app.backend->Snapshot(s.form);
  for (int y = 0; y < 300; y += 3)
    for (int x = 0; x < 400; x += 3) ASSERT_EQ(after.GetPixel(x, y), before.GetPixel(x, y)) << x << "," << y;
  // The caret inverts its rectangle, blinks, and leaves nothing behind when destroyed.
  s.inner->SetFocus();
  Application->CreateCaret(s.inner, 2, 12);
  // The position is in the probe's client coordinates: 20 + 10 puts the caret at (30, 30) in the
  // form, and the later move to 50 puts it at (70, 30).
  Application->SetCaretPos(10, 10);
  Application->ShowCaret(true);
  EXPECT_EQ(s.app.backend->WindowPixel(s.form, 30, 30), clBlack);
  s.app.backend->Advance(500);
  EXPECT_EQ(s.app.backend->WindowPixel(s.form, 30, 30), clWhite);
  s.app.backend->Advance(500);
  EXPECT_EQ(s.app.backend->WindowPixel(s.form, 30, 30), clBlack);
  s.inner->Invalidate();  // painting under the caret keeps it
  s.app.backend->RunUntilIdle();
  EXPECT_EQ(s.app.backend->WindowPixel(s.form, 30, 30), clBlack);
  Application->SetCaretPos(50, 10);
  // Checked without running the message loop: the move itself must restore the old place and draw
  // the new one.
  EXPECT_EQ(s.app.backend->WindowPixel(s.form, 30, 30), clWhite);
  EXPECT_EQ(s.app.backend->WindowPixel(s.form, 70, 30), clBlack);
  Application->DestroyCaret();
  EXPECT_EQ(s.app.backend->WindowPixel(s.form, 70, 30), clWhite);
}

// The square's place depends on offset, which the test changes together with ScrollWindow, so that
// a repaint would draw the square where the scrolled pixels already show it.
class TScroller : public TProbe {
 public:
  using TProbe::TProbe;
  int offset = 0;

 protected:
  void Paint() override {
    TProbe::Paint();
    Canvas().Brush().SetColor(clBlack);
    Canvas().FillRect(Bounds(20 + offset, 20, 10, 10));
  }
};

TEST(UiScreen, ScrollingMovesPixelsAndRepaintsOnlyTheUncoveredStrip) {
  TScene s;
  auto* sc = new TScroller(s.form, "scroller", clWhite);
  sc->SetBounds(20, 200, 200, 60);
  sc->SetParent(s.form);
  s.app.backend->RunUntilIdle();
  EXPECT_EQ(s.app.backend->WindowPixel(s.form, 20 + 25, 200 + 25), clBlack);
  // The first showing has already been recorded; both are reset so that entry 0 is the paint
  // caused by the scroll.
  sc->paints = 0;
  sc->updateRegions.clear();
  sc->offset = 15;
  sc->ScrollWindow(15, 0);
  s.app.backend->RunUntilIdle();
  ASSERT_EQ(sc->paints, 1);
  // Moving the contents 15 pixels to the right uncovers the left 15 columns over the full height
  // of 60.
  EXPECT_EQ(sc->updateRegions[0].Extents(), Rect(0, 0, 15, 60));
  // The square now spans x 35 to 45 in the control, outside the repainted strip of 0 to 15, so
  // black here proves that the pixels were moved.
  EXPECT_EQ(s.app.backend->WindowPixel(s.form, 20 + 40, 200 + 25), clBlack);  // moved, not repainted
  EXPECT_EQ(s.app.backend->WindowPixel(s.form, 20 + 25, 200 + 25), clWhite);
  // Scrolling up: the bottom strip is repainted; a pending repaint moves with the pixels.
  sc->paints = 0;
  sc->updateRegions.clear();
  sc->InvalidateRect(Rect(100, 30, 110, 40));
  sc->ScrollWindow(0, -10);
  s.app.backend->RunUntilIdle();
  ASSERT_EQ(sc->updateRegions.size(), 1u);
  // The pending rectangle had y 30 to 40 and moves up by 10 to y 20 to 30, so it holds 25 and no
  // longer 35. The uncovered strip is y 50 to 60, which holds 55.
  EXPECT_TRUE(sc->updateRegions[0].Contains({105, 25}));
  EXPECT_FALSE(sc->updateRegions[0].Contains({105, 35}));
  EXPECT_TRUE(sc->updateRegions[0].Contains({5, 55}));
}

TEST(UiScreen, ClipboardHoldsWindows1251Text) {
  THeadlessApp app;
  // The literal is UTF-8, so it is converted first; the clipboard takes and returns the one-byte
  // code page.
  const std::string text = Utf8ToCp1251("Скопировано в буфер обмена");
  Clipboard().SetAsText(text);
  EXPECT_EQ(Clipboard().AsText(), text);
  EXPECT_TRUE(Clipboard().HasText());
}

TEST(UiScreen, ShellOpenPassesTheTargetAsOneArgument) {
  TempFolder tmp;
  const auto script = tmp.Path() / "xdg-open";
  const auto out = tmp.Path() / "args.txt";
  {
    std::ofstream f(script);
    f << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" << out.string() << "'\n";
  }
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  // Copied into a string because the setenv below may invalidate the pointer that getenv returns.
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  // The test's folder goes first so that its script is found before an installed one.
  setenv("PATH", (tmp.Path().string() + ":" + oldPath).c_str(), 1);
  // A file path goes as the system names the file: "\\" between folders turned into "/", a relative path
  // resolved against the working folder; an address goes as it is.
  const std::string folder = WorkingFolder();
  // The first target holds spaces, a semicolon and a command substitution, which a shell would
  // split or expand; all of it must arrive as plain characters of the file name.
  struct TCase {
    std::string target, passed;
  } cases[] = {
      {"отчёт; rm -rf x $(id).txt", Cp1251ToUtf8(folder) + "/отчёт; rm -rf x $(id).txt"},
      {"/tmp/blobs\\Local/0000000000/0000000001/Паспорт.txt", "/tmp/blobs/Local/0000000000/0000000001/Паспорт.txt"},
      {"file:///tmp/help/товары.htm#price", "file:///tmp/help/товары.htm#price"},
      {"mailto:a@b.c", "mailto:a@b.c"},
  };
  for (const TCase& c : cases) {
    const bool ok = ShellOpen(Utf8ToCp1251(c.target));
    ASSERT_TRUE(ok) << c.target;
    // Read as soon as ShellOpen returns, so the test relies on the script having finished by then.
    std::ifstream in(out);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(all, "[" + c.passed + "]\n") << c.target;
  }
  setenv("PATH", oldPath.c_str(), 1);
  EXPECT_FALSE(ShellOpen(""));
}

TEST(UiScreen, FormsArePlacedOnTheWorkArea) {
  THeadlessApp app(1000, 700);
  app.backend->SetWorkArea(Rect(0, 0, 1000, 660));
  int settingChanges = 0;
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1000);
  EXPECT_EQ(GetSystemMetrics(SM_CXFULLSCREEN), 1000);
  EXPECT_EQ(Screen().WorkAreaHeight(), 660);
  auto* form = new TForm(Application);
  form->SetBounds(0, 0, 400, 200);
  form->SetPosition(poScreenCenter);
  form->Show();
  // Centred in the work area, not the screen: (1000 - 400) / 2 = 300 and (660 - 200) / 2 = 230;
  // the full height of 700 would give 250.
  EXPECT_EQ(form->BoundsRect(), Rect(300, 230, 700, 430));
  form->SetWindowState(wsMaximized);
  EXPECT_EQ(form->BoundsRect(), Rect(0, 0, 1000, 660));
  form->SetWindowState(wsNormal);
  // Maximizing must not overwrite the remembered normal bounds, which come back here.
  EXPECT_EQ(form->BoundsRect(), Rect(300, 230, 700, 430));
  auto* child = new TProbe(form, "c");
  child->SetBounds(10, 10, 50, 50);
  child->SetParent(form);
  app.backend->RunUntilIdle();
  // The child covers screen (310, 240) to (360, 290): the first point is in it, the second only in
  // the form, the third in neither.
  EXPECT_EQ(WindowFromPoint({320, 250}), child);
  EXPECT_EQ(WindowFromPoint({380, 250}), form);
  EXPECT_EQ(WindowFromPoint({10, 10}), nullptr);
  EXPECT_EQ(child->ClientToScreen(TPoint{1, 2}), Point(311, 242));
  // A work-area change is told to the windows.
  form->SetMessageHook([&](TMessage& m) {
    // Returning false leaves the message to the form's own handling, so the hook only counts.
    if (m.Msg == WM_SETTINGCHANGE && m.WParam == 47) ++settingChanges;
    return false;
  });
  app.backend->SetWorkArea(Rect(0, 40, 1000, 700));
  EXPECT_EQ(settingChanges, 1);
  EXPECT_EQ(Screen().WorkAreaRect(), Rect(0, 40, 1000, 700));
  // Modal runs are counted; the events come at the outermost start and end.
  int begins = 0, ends = 0;
  Application->OnModalBegin = [&](TObject*) { ++begins; };
  Application->OnModalEnd = [&](TObject*) { ++ends; };
  Application->ModalStarted();
  Application->ModalStarted();
  Application->ModalFinished();
  EXPECT_EQ(ends, 0);
  Application->ModalFinished();
  // One finish more than there were starts: the level stays at 0 and the end event is not raised
  // again.
  Application->ModalFinished();
  EXPECT_EQ(begins, 1);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(Application->ModalLevel(), 0);
}

}  // namespace
}  // namespace kx::testing
