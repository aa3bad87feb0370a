// The main window and the standard form on the headless back end: full screen against stored bounds,
// what is saved, refitting to a new work area, Escape, the desktop painter, focus and the minimum
// tracking size.
#include "scenario/main_form.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <vector>

#include "controls/kx_form.h"
#include "controls/size_editor.h"
#include "controls/skins.h"
#include "foundation/config.h"
#include "foundation/registry.h"
#include "platform/tests/temp_folder.h"
#include "platform/ui/application.h"
#include "platform/ui/desktop_look.h"
#include "platform/ui/headless.h"

namespace kx::testing {
namespace {

using namespace kx::platform;

constexpr TRect kWorkArea{0, 0, 1000, 660};  // a 40-pixel taskbar at the bottom of a 1000 x 700 screen
// 600 x 400, well inside the work area. It differs from both the work area and the default 320 x
// 240, so a test can tell which of the three placements was used.
constexpr TRect kStoredBounds{100, 50, 700, 450};

// A panel whose preferred size is fixed, to pin the minimum tracking size.
class TMainFormTestSizedPanel : public TKxCustomPanel {
 public:
  explicit TMainFormTestSizedPanel(TComponent* owner) : TKxCustomPanel(owner) {}
  TSize GetContentSize() override { return {150, 90}; }
};

class TMainFormTestSizedForm : public TKxStdForm {
 public:
  // The base constructor is told to leave the panel out, and this body makes it. During base
  // construction a virtual call would not reach this class's CreateClientPanel, and the form would
  // not get the sized panel.
  explicit TMainFormTestSizedForm(TComponent* owner) : TKxStdForm(owner, TDeferClientPanel{}) { MakeClientPanel(); }
  int firstShows = 0;

 protected:
  TKxCustomPanel* CreateClientPanel() override {
    auto* p = new TMainFormTestSizedPanel(this);
    p->SetParent(this);
    p->SetAlign(alClient);
    return p;
  }
  void BeforeFirstShow() override { ++firstShows; }
};

// Each test has its own store, configuration and headless screen. A test first sets the
// configuration and the stored values, then calls ShowMain, since the window takes them up when it
// is created and shown. CloseMain or TearDown then frees the window, which writes its state back.
class KxMainFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OpenRegistryStore("kx.kxr", 0));
    InitSkins();
    backend = InitHeadlessApplication(1000, 700);
    backend->SetWorkArea(kWorkArea);
  }
  // The order matters: the main window writes to the store as it is freed, so it goes while the
  // registry, the skins and the application still exist. The hook is removed first, so nothing
  // done during the teardown is counted.
  void TearDown() override {
    scaleHook_.reset();
    delete main;  // saves its bounds
    DoneSizeEditors();
    DoneFormManager();
    DestroyApplication();
    DoneSkins();
    CloseRegistryStore();
  }
  void Run() { backend->RunUntilIdle(); }
  // Replaces the whole file, so settings from an earlier call are gone. The temporary stream
  // closes at the end of its statement, so the text is on disk before the loaded configuration is
  // dropped and the next read takes the new file.
  void Config(const std::string& commonLines) {
    std::ofstream(tmp.Path() / "config.ini", std::ios::binary) << "[common]\r\n" << commonLines;
    FreeAppConfig();
  }
  // A null cell leaves its key as it was, which lets a test change the maximised flag and keep the
  // bounds an earlier window saved. In these cells 0 is false and -1 is true.
  static void Store(PCell bounds, PCell maximized) {
    TConfigStore store{std::string(kMainFormStore)};
    if (bounds) store.WriteValue(kMainFormBoundsKey, bounds);
    if (maximized) store.WriteValue(kMainFormMaximizedKey, maximized);
  }
  TKxMainForm* ShowMain() {
    main = new TKxMainForm(Application);
    Application->SetMainForm(main);
    main->Show();
    Run();
    return main;
  }
  // Frees the main window, which saves its bounds.
  void CloseMain() {
    // The pointer is cleared so that TearDown's delete does nothing and ShowMain can be called
    // again in the same test.
    delete main;
    main = nullptr;
  }

  TempFolder tmp;
  THeadlessBackend* backend = nullptr;
  TKxMainForm* main = nullptr;
  int scaleRecomputed = 0;
  TScopedConfig config_;
  // Optional so that TearDown can remove the hook before the fixture's members are destroyed. The
  // counter is declared above it and so is already initialised when the hook that captures it is
  // installed.
  std::optional<TScopedReportScreenScaleHook> scaleHook_{std::in_place, [this] { ++scaleRecomputed; }};
};

// A missing key and an empty value both mean full screen. Only a recognised "no" turns it off, and
// an unknown word throws instead of falling back to either choice.
TEST_F(KxMainFormTest, FullScreenSettingTexts) {
  struct TCase {
    const char* line;  // nullptr: no key at all
    bool fullScreen;
  } cases[] = {{nullptr, true}, {"FullScreen=\r\n", true},   {"FullScreen=yes\r\n", true},
               {"FullScreen=Y\r\n", true}, {"FullScreen=1\r\n", true},  {"FullScreen=false\r\n", false},
               {"FullScreen=No\r\n", false}, {"FullScreen=n\r\n", false}, {"FullScreen=0\r\n", false}};
  for (const TCase& c : cases) {
    // Another key stands in for the missing one, so the section itself is still present.
    Config(c.line ? c.line : "Other=1\r\n");
    EXPECT_EQ(ReadFullScreenSetting(), c.fullScreen) << (c.line ? c.line : "<no key>");
  }
  Config("FullScreen=maybe\r\n");
  EXPECT_THROW(ReadFullScreenSetting(), EKxException);
}

TEST_F(KxMainFormTest, WithoutFullScreenKeyItCoversTheWorkAreaBorderlessIgnoringStoredBounds) {
  // The stored state asks for an ordinary 600 x 400 window, so ending up on the 1000 x 660 work
  // area shows that full screen overrides it.
  Store(MakeRectCell(kStoredBounds), MakeBoolCell(0));
  ShowMain();
  EXPECT_TRUE(main->FullScreen());
  EXPECT_EQ(main->BorderStyle(), bsNone);
  EXPECT_EQ(main->BoundsRect(), kWorkArea);
  EXPECT_EQ(main->GetClientPanel()->BoundsRect(), (TRect{0, 0, 1000, 660}));
  // One fit to the work area at the first show means one recomputation of the report scale.
  EXPECT_EQ(scaleRecomputed, 1);
}

// The window stood at the work area's bounds and was not maximised, so saving either fact would
// replace the stored values. Both must survive the close.
TEST_F(KxMainFormTest, AFullScreenWindowKeepsWhatTheOrdinaryWindowStored) {
  Store(MakeRectCell(kStoredBounds), MakeBoolCell(-1));
  ShowMain();
  ASSERT_TRUE(main->FullScreen());
  CloseMain();
  TConfigStore store{std::string(kMainFormStore)};
  EXPECT_EQ(ReadRectCell(store.ReadValue(kMainFormBoundsKey)), kStoredBounds);
  // The fallback is the opposite of the expected value, so a missing key would fail the check too.
  EXPECT_TRUE(ReadBoolCell(store.ReadValue(kMainFormMaximizedKey), false));
}

TEST_F(KxMainFormTest, StoredBoundsAndMaximizedAreRestoredWhenNotFullScreen) {
  Config("FullScreen=false\r\n");
  Store(MakeRectCell(kStoredBounds), MakeBoolCell(0));
  ShowMain();
  EXPECT_FALSE(main->FullScreen());
  EXPECT_EQ(main->Position(), poDesigned);
  EXPECT_EQ(main->BoundsRect(), kStoredBounds);
  EXPECT_EQ(main->WindowState(), wsNormal);
  // An ordinary window is not fitted to the work area, so the hook is not called.
  EXPECT_EQ(scaleRecomputed, 0);
  CloseMain();

  // Written only after the close, because closing an ordinary window saves its own flag and would
  // overwrite this one. The bounds are still those the first window saved.
  Store(nullptr, MakeBoolCell(-1));
  ShowMain();
  EXPECT_EQ(main->WindowState(), wsMaximized);
  EXPECT_EQ(main->BoundsRect(), kWorkArea);
  main->SetWindowState(wsNormal);  // back to the stored normal bounds
  EXPECT_EQ(main->BoundsRect(), kStoredBounds);
}

TEST_F(KxMainFormTest, DamagedStoredBoundsLeaveTheDefaultPlacement) {
  Config("FullScreen=no\r\n");
  struct TCase {
    const char* what;
    // A function for each case, so that the cell is made only when its turn comes and the registry
    // is open.
    std::function<PCell()> bounds;
  } cases[] = {
      {"a 16-byte text", [] { return MakeStrCell("not a rectangle"); }},  // 15 characters and the zero
      {"a point", [] { return MakePointCell({1, 2}); }},
      {"an inverted rectangle", [] { return MakeRectCell({700, 450, 100, 50}); }},
  };
  for (const TCase& c : cases) {
    // Freeing the window at the end of the previous round saved good values, so both keys are
    // damaged again before each start. An integer 1 must not be read as a true flag.
    Store(c.bounds(), MakeIntCell(1));  // "Maximized" of the wrong type too
    ShowMain();
    EXPECT_EQ(main->Position(), poDefault) << c.what;
    EXPECT_EQ(main->WindowState(), wsNormal) << c.what;
    EXPECT_EQ(main->BoundsRect(), (TRect{0, 0, 320, 240})) << c.what;
    delete main;
    main = nullptr;
  }
}

TEST_F(KxMainFormTest, NormalWindowSavesBoundsAndMaximizedSavesOnlyTheFlag) {
  Config("FullScreen=0\r\n");
  ShowMain();
  main->SetBoundsRect(kStoredBounds);
  CloseMain();
  {
    TConfigStore store{std::string(kMainFormStore)};
    EXPECT_EQ(ReadRectCell(store.ReadValue(kMainFormBoundsKey)), kStoredBounds);
    EXPECT_FALSE(ReadBoolCell(store.ReadValue(kMainFormMaximizedKey), true));
  }
  ShowMain();
  main->SetWindowState(wsMaximized);
  // One pixel short of the work area each way, so these bounds match neither the stored ones nor
  // the work area and would be noticed if they were saved.
  main->SetBoundsRect({0, 0, 999, 659});  // the maximised bounds never reach the store
  CloseMain();
  TConfigStore store{std::string(kMainFormStore)};
  // The bounds are still those of the first close: while maximised, only the flag is written, so
  // the next start can go back to the last normal place.
  EXPECT_EQ(ReadRectCell(store.ReadValue(kMainFormBoundsKey)), kStoredBounds);
  EXPECT_TRUE(ReadBoolCell(store.ReadValue(kMainFormMaximizedKey), false));
}

TEST_F(KxMainFormTest, WorkAreaAndDisplayChangesRefitOnlyInFullScreen) {
  ShowMain();
  backend->SetWorkArea({0, 30, 1000, 700});  // the taskbar moved to the top
  Run();
  EXPECT_EQ(main->BoundsRect(), (TRect{0, 30, 1000, 700}));
  // One recomputation from the first show and one from the moved work area.
  EXPECT_EQ(scaleRecomputed, 2);
  // The window is put out of place by hand, so the message alone has to bring it back although the
  // work area has not changed since.
  main->SetBoundsRect({5, 5, 100, 100});
  main->Perform(WM_DISPLAYCHANGE);
  EXPECT_EQ(main->BoundsRect(), (TRect{0, 30, 1000, 700}));
  EXPECT_EQ(scaleRecomputed, 3);
  CloseMain();

  Config("FullScreen=false\r\n");
  Store(MakeRectCell(kStoredBounds), MakeBoolCell(0));
  ShowMain();
  // A real change, since the work area was last set to start at 30. The ordinary window must
  // neither move nor call the hook, so the count stays at 3.
  backend->SetWorkArea(kWorkArea);
  Run();
  main->Perform(WM_DISPLAYCHANGE);
  EXPECT_EQ(main->BoundsRect(), kStoredBounds);
  EXPECT_EQ(scaleRecomputed, 3);
}

TEST_F(KxMainFormTest, EscapeClosesAStandardFormButNotTheMainWindow) {
  ShowMain();
  auto* dialog = new TKxStdForm(Application);
  EXPECT_EQ(dialog->Position(), poScreenCenter);
  dialog->SetBounds(0, 0, 200, 100);
  dialog->Show();
  Run();
  // Left is (1000 - 200) / 2 = 400 and top is (660 - 100) / 2 = 280. Centring on the whole
  // 700-pixel screen would give a top of 300.
  EXPECT_EQ(dialog->BoundsRect(), (TRect{400, 280, 600, 380}));  // centred in the work area
  backend->PressKey(VK_ESCAPE, ssShift);
  Run();
  EXPECT_TRUE(dialog->Visible()) << "Escape with a modifier does nothing";
  backend->PressKey(VK_ESCAPE);
  Run();
  EXPECT_FALSE(dialog->Visible());
  // Escape only hid the form, so the test still has to free it.
  delete dialog;

  // Keys go to the active form, so without this the checks below could pass merely because Escape
  // went elsewhere.
  ASSERT_EQ(Application->ActiveForm(), main);
  backend->PressKey(VK_ESCAPE);
  Run();
  EXPECT_TRUE(main->Visible());
  EXPECT_FALSE(Application->Terminated());
}

TEST_F(KxMainFormTest, MainPanelTakesOnePainterAndPaintsWithIt) {
  ShowMain();
  TDesktopPainterImage first, second;
  // Both colours are the same, so the pixel tested does not depend on how the painter combines
  // them.
  first.SetColor1(clRed);
  first.SetColor2(clRed);
  // Passing null does not use up the single assignment: the first real painter is still accepted
  // afterwards.
  main->SetPainter(nullptr);
  EXPECT_EQ(main->GetMainPanel()->Painter(), nullptr);
  main->SetPainter(&first);
  Run();
  EXPECT_EQ(backend->WindowPixel(main, 500, 300), clRed);
  // Caught by hand because the message is checked as well as the type. The form's own setter must
  // refuse too, and both must go on holding the first painter.
  try {
    main->GetMainPanel()->SetPainter(&second);
    ADD_FAILURE() << "a second painter was taken";
  } catch (const EKxException& e) {
    EXPECT_EQ(std::string(e.what()), kMainPanelPainterReassigned);
  }
  EXPECT_THROW(main->SetPainter(&second), EKxException);
  EXPECT_EQ(main->Painter(), &first);
  EXPECT_EQ(main->GetMainPanel()->Painter(), &first);
  first.SetColor1(clBlue);  // a change repaints the desktop
  first.SetColor2(clBlue);
  Run();
  EXPECT_EQ(backend->WindowPixel(main, 500, 300), clBlue);
}

TEST_F(KxMainFormTest, FocusGoesToTheFrontFormsActiveControlElseToTheForm) {
  ShowMain();
  auto makeForm = [&](int left) {
    auto* f = new TKxSimpleForm(main);
    f->SetParent(main->GetClientPanel());
    f->SetBounds(left, 10, 200, 150);
    f->Show();
    return f;
  };
  TKxSimpleForm* back = makeForm(10);
  TKxSimpleForm* front = makeForm(300);
  auto* edit = new TKxCustomPanel(main);
  edit->SetOptions(edit->Options() | kpoFocusable);
  edit->SetParent(front);
  edit->SetBounds(5, 5, 50, 20);
  Run();
  front->SetActiveControl(edit);
  // The front form is the one at index 0 of the form manager, and the main window passes the focus
  // to that one.
  FormManager().BringToFront(front);
  Run();
  ASSERT_EQ(FormManager().GetForm(0), front);

  // The main window receiving the focus (as when the program is switched back to) hands it on.
  Application->SetFocusTo(nullptr);
  // The focus is cleared first so that the main window really receives it and has to hand it on.
  Application->SetFocusTo(main);
  Run();
  EXPECT_EQ(Application->FocusedControl(), edit);

  edit->SetEnabled(false);  // its active control cannot take the focus: the form itself does
  Application->SetFocusTo(nullptr);
  Application->SetFocusTo(main);
  Run();
  EXPECT_EQ(Application->FocusedControl(), front);
  (void)back;
}

// A tab stop that records the keys reaching it.
class TMainFormTestKeyBox : public TCustomControl {
 public:
  explicit TMainFormTestKeyBox(TComponent* owner) : TCustomControl(owner) { SetTabStop(true); }
  std::vector<uint16_t> keys;

 protected:
  void KeyDown(uint16_t& key, TShiftState shift) override {
    // Recorded before the base class handles the key, so the list shows what arrived whatever is
    // done with it later.
    keys.push_back(key);
    TCustomControl::KeyDown(key, shift);
  }
};

// On a standard form Tab is used for navigation before the focused box sees it: the focus moves
// and the box records nothing. On the main window the box gets the key and keeps the focus.
TEST_F(KxMainFormTest, TabNavigatesAStandardFormButReachesTheControlOnTheMainWindow) {
  ShowMain();
  auto* dialog = new TKxStdForm(Application);
  dialog->SetBounds(0, 0, 300, 200);
  // The cast gives both list elements the same pointer type, without which the loop's list could
  // not be deduced.
  for (TKxStdForm* f : {static_cast<TKxStdForm*>(main), dialog}) {
    const bool isMain = f == main;
    auto* first = new TMainFormTestKeyBox(f);
    first->SetParent(f->GetClientPanel());
    first->SetBounds(10, 10, 50, 20);
    auto* second = new TMainFormTestKeyBox(f);
    second->SetParent(f->GetClientPanel());
    second->SetBounds(70, 10, 50, 20);
    f->Show();
    Run();
    first->SetFocus();
    Run();
    ASSERT_EQ(Application->FocusedControl(), first);
    backend->PressKey(VK_TAB);
    Run();
    EXPECT_EQ(Application->FocusedControl(), isMain ? static_cast<TWinControl*>(first) : second) << f->ClassName();
    EXPECT_EQ(first->keys, isMain ? std::vector<uint16_t>{VK_TAB} : std::vector<uint16_t>{}) << f->ClassName();
  }
  delete dialog;
}

TEST_F(KxMainFormTest, MainWindowActivationEnablesTheFormManager) {
  ShowMain();
  EXPECT_TRUE(FormManager().Enabled());
  auto* other = new TKxStdForm(Application);
  other->Show();
  Run();
  // The manager is enabled only while the main window is the active form; hiding the other form
  // makes the main window active again.
  EXPECT_FALSE(FormManager().Enabled());
  other->Hide();
  Run();
  EXPECT_EQ(Application->ActiveForm(), main);
  EXPECT_TRUE(FormManager().Enabled());
  delete other;
}

TEST_F(KxMainFormTest, MinimumTrackingSizeIsThePanelsPreferredSizeAndHoldsAgainstResizing) {
  auto* f = new TMainFormTestSizedForm(Application);
  f->SetBounds(10, 10, 400, 300);
  EXPECT_EQ(f->firstShows, 0);
  f->Show();
  f->Hide();
  f->Show();
  Run();
  // Neither construction nor setting the bounds counts as a show, and the second Show does not
  // call the hook again.
  EXPECT_EQ(f->firstShows, 1);
  const TSize preferred = f->GetClientPanel()->GetPreferredSize();
  TMinMaxInfo info;
  // The message carries the structure's address, and the form fills in the minimum size there.
  f->Perform(WM_GETMINMAXINFO, 0, reinterpret_cast<intptr_t>(&info));
  EXPECT_EQ(info.MinTrackSize, preferred);  // this window layer draws no frame
  EXPECT_GE(preferred.cx, 150);
  EXPECT_GE(preferred.cy, 90);

  TInputEvent resize;
  resize.kind = TInputEvent::Kind::WindowResized;
  resize.window = f->NativeWindow();
  // The width asked for is 60 - 10 = 50, below the minimum of at least 150, so the right edge
  // becomes 10 plus the preferred width. The height of 490 is not cut and the top left corner
  // stays.
  resize.bounds = {10, 10, 60, 500};  // too narrow: stops at the minimum width
  backend->Push(resize);
  Run();
  EXPECT_EQ(f->BoundsRect(), (TRect{10, 10, 10 + preferred.cx, 500}));
  delete f;
}

// At twice the screen's scale the window takes the scale before it is fitted or put where it was stored:
// both are in screen pixels, so it stands exactly there, not grown to twice the screen.
TEST_F(KxMainFormTest, AtAScreenScaleTheWindowStandsOnTheWorkAreaOrItsStoredBounds) {
  SetScreenPixelsPerInch(192);
  // The scale is global, so a destructor restores it even when an ASSERT leaves the test early. It
  // runs before TearDown and keeps the scale from reaching later tests.
  struct TPlain {
    ~TPlain() { SetScreenPixelsPerInch(kDefaultPixelsPerInch); }
  } plain;
  ShowMain();
  ASSERT_TRUE(main->FullScreen());
  EXPECT_EQ(main->BoundsRect(), kWorkArea);
  EXPECT_EQ(main->GetClientPanel()->BoundsRect(), (TRect{0, 0, 1000, 660}));
  // Shows that the scale was really taken, so the unscaled bounds above are not just the result of
  // ignoring it.
  EXPECT_EQ(main->GetClientPanel()->Font().PixelsPerInch(), 192);
  CloseMain();

  Config("FullScreen=false\r\n");
  Store(MakeRectCell(kStoredBounds), MakeBoolCell(0));
  ShowMain();
  EXPECT_EQ(main->BoundsRect(), kStoredBounds);
  EXPECT_EQ(main->Font().PixelsPerInch(), 192);
}

TEST_F(KxMainFormTest, ScreenScaleHookIsOptional) {
  // Replaces the fixture's counting hook with an empty one while the window is shown, so the fit
  // must work without a hook and the count stays 0.
  TScopedReportScreenScaleHook none(nullptr);
  ShowMain();  // fits to the work area with no reports library installed
  EXPECT_EQ(main->BoundsRect(), kWorkArea);
  EXPECT_EQ(scaleRecomputed, 0);
}

}  // namespace
}  // namespace kx::testing
