// The control tree on the headless back end: alignment, input routing, focus order, capture, timers,
// partial repainting, notifications and ownership.
#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "platform/ui/actions.h"
#include "platform/ui/tests/ui_probe.h"

namespace kx::testing {
namespace {

// A form holding a panel with aligned children: header (top), footer (bottom), side (left) and body
// (client); the body holds a transparent badge and two plain boxes.
struct TTree {
  THeadlessApp app;
  TForm* form;
  TProbe *panel, *header, *footer, *side, *body, *badge, *boxA, *boxB;

  TTree() {
    form = new TForm(Application);
    form->SetBounds(50, 40, 400, 300);
    panel = Make(form, "panel", clSilver);
    panel->SetAlign(alClient);
    header = Make(panel, "header", clNavy);
    header->SetHeight(30);
    header->SetAlign(alTop);
    footer = Make(panel, "footer", clGray);
    footer->SetHeight(20);
    footer->SetAlign(alBottom);
    side = Make(panel, "side", clGreen);
    side->SetWidth(60);
    side->SetAlign(alLeft);
    body = Make(panel, "body", clWhite);
    body->SetAlign(alClient);
    badge = new TProbe(form, "badge", clYellow);
    badge->transparent = true;
    badge->SetBounds(10, 10, 30, 20);
    badge->SetParent(body);
    boxA = Make(body, "boxA", clAqua);
    boxA->SetBounds(50, 50, 60, 40);
    boxB = Make(body, "boxB", clFuchsia);
    boxB->SetBounds(150, 50, 60, 40);
    form->Show();
    app.backend->RunUntilIdle();
  }
  TProbe* Make(TWinControl* parent, const char* tag, TColor c) {
    auto* p = new TProbe(form, tag, c);
    p->SetBounds(0, 0, 10, 10);
    p->SetParent(parent);
    return p;
  }
  void ResetPaints() {
    for (auto* p : {panel, header, footer, side, body, badge, boxA, boxB}) {
      p->paints = 0;
      p->updateRegions.clear();
    }
  }
};

TEST(UiControls, AlignedChildrenShareTheClientArea) {
  TTree t;
  EXPECT_EQ(t.panel->BoundsRect(), Rect(0, 0, 400, 300));
  EXPECT_EQ(t.header->BoundsRect(), Rect(0, 0, 400, 30));
  EXPECT_EQ(t.footer->BoundsRect(), Rect(0, 280, 400, 300));
  EXPECT_EQ(t.side->BoundsRect(), Rect(0, 30, 60, 280));
  EXPECT_EQ(t.body->BoundsRect(), Rect(60, 30, 400, 280));
  // Resizing the form re-aligns the whole tree.
  t.form->SetBounds(50, 40, 500, 350);
  EXPECT_EQ(t.body->BoundsRect(), Rect(60, 30, 500, 330));
  EXPECT_EQ(t.footer->BoundsRect(), Rect(0, 330, 500, 350));
  // While alignment is disabled nothing moves; enabling catches up once.
  t.panel->DisableAlign();
  t.header->SetHeight(50);
  EXPECT_EQ(t.body->Top(), 30);
  t.panel->EnableAlign();
  EXPECT_EQ(t.body->Top(), 50);
  // Hiding an aligned child gives its space to the others.
  t.side->Hide();
  EXPECT_EQ(t.body->Left(), 0);
}

TEST(UiControls, AnchorsAndConstraintsFollowTheParent) {
  THeadlessApp app;
  auto* form = new TForm(Application);
  form->SetBounds(0, 0, 200, 100);
  auto* right = new TProbe(form, "right");
  right->SetBounds(150, 10, 40, 20);
  right->SetParent(form);
  right->SetAnchors(akTop | akRight);
  auto* stretch = new TProbe(form, "stretch");
  stretch->SetBounds(10, 40, 180, 20);
  stretch->SetParent(form);
  stretch->SetAnchors(akLeft | akTop | akRight | akBottom);
  form->SetBounds(0, 0, 300, 150);
  EXPECT_EQ(right->BoundsRect(), Rect(250, 10, 290, 30));
  EXPECT_EQ(stretch->BoundsRect(), Rect(10, 40, 290, 110));
  stretch->Constraints().SetMaxWidth(100);
  EXPECT_EQ(stretch->Width(), 100);
  stretch->Constraints().SetMinHeight(200);
  EXPECT_EQ(stretch->Height(), 200);
  stretch->SetBounds(0, 0, 5, 5);
  EXPECT_EQ(stretch->BoundsRect(), Rect(0, 0, 5, 200));
}

TEST(UiControls, ClicksReachTheControlUnderTheMouseInItsClientCoordinates) {
  TTree t;
  t.app.backend->Click(At(t.boxA, 5, 7));
  t.app.backend->RunUntilIdle();
  EXPECT_EQ(t.boxA->clicks, 1);
  ASSERT_EQ(t.boxA->downs.size(), 1u);
  EXPECT_EQ(t.boxA->downs[0], Point(5, 7));
  EXPECT_EQ(t.body->clicks, 0);
  // The transparent badge still takes the mouse: transparency is about painting.
  t.app.backend->Click(At(t.badge, 2, 2));
  t.app.backend->RunUntilIdle();
  EXPECT_EQ(t.badge->clicks, 1);
  // A disabled control takes no input, and neither do its children.
  t.body->SetEnabled(false);
  t.app.backend->Click(At(t.boxA, 5, 7));
  t.app.backend->RunUntilIdle();
  EXPECT_EQ(t.boxA->clicks, 1);
  EXPECT_EQ(t.body->clicks, 0);
}

TEST(UiControls, DoubleClickThenSingleClick) {
  TTree t;
  t.app.backend->DoubleClick(At(t.boxA, 3, 3));
  t.app.backend->RunUntilIdle();
  EXPECT_EQ(t.boxA->dblClicks, 1);
  ASSERT_EQ(t.boxA->downShifts.size(), 2u);
  EXPECT_FALSE(t.boxA->downShifts[0] & ssDouble);
  EXPECT_TRUE(t.boxA->downShifts[1] & ssDouble);
  // A third press right after is a plain press again; after the double-click time it is too.
  t.app.backend->Click(At(t.boxA, 3, 3));
  t.app.backend->RunUntilIdle();
  EXPECT_FALSE(t.boxA->downShifts[2] & ssDouble);
  t.app.backend->Advance(600);
  t.app.backend->Click(At(t.boxA, 3, 3));
  t.app.backend->RunUntilIdle();
  EXPECT_FALSE(t.boxA->downShifts[3] & ssDouble);
  EXPECT_EQ(t.boxA->dblClicks, 1);
  // Without csDoubleClicks the second press arrives as a press.
  t.boxB->SetControlStyle(t.boxB->ControlStyle() & ~csDoubleClicks);
  t.app.backend->DoubleClick(At(t.boxB, 3, 3));
  t.app.backend->RunUntilIdle();
  EXPECT_EQ(t.boxB->dblClicks, 0);
  EXPECT_EQ(t.boxB->clicks, 2);
}

TEST(UiControls, WheelGoesToTheControlUnderTheMouseThenUpTheParents) {
  TTree t;
  t.app.backend->Wheel(At(t.boxA, 1, 1), 120);
  t.app.backend->RunUntilIdle();
  EXPECT_EQ(t.boxA->wheels, 1);
  EXPECT_EQ(t.boxA->lastWheelDelta, 120);
  EXPECT_EQ(t.body->wheels, 0);
  t.boxA->handleWheel = false;
  t.app.backend->Wheel(At(t.boxA, 1, 1), -240);
  t.app.backend->RunUntilIdle();
  EXPECT_EQ(t.body->wheels, 1);
  EXPECT_EQ(t.body->lastWheelDelta, -240);
}

TEST(UiControls, TabAndShiftTabWalkTheTabStops) {
  TTree t;
  for (auto* p : {t.header, t.boxA, t.boxB}) p->SetTabStop(true);
  t.boxA->SetTabOrder(0);  // inside body: boxA before badge
  t.boxA->SetFocus();
  t.app.backend->RunUntilIdle();
  ASSERT_TRUE(t.boxA->Focused());
  std::vector<std::string> order;
  for (int i = 0; i < 4; ++i) {
    t.app.backend->PressKey(VK_TAB);
    t.app.backend->RunUntilIdle();
    auto* f = dynamic_cast<TProbe*>(Application->FocusedControl());
    order.push_back(f ? f->tag : "?");
  }
  EXPECT_EQ(order, (std::vector<std::string>{"boxB", "header", "boxA", "boxB"}));
  t.app.backend->PressKey(VK_TAB, ssShift);
  t.app.backend->RunUntilIdle();
  EXPECT_TRUE(t.boxA->Focused());
  // Tab reached the form as a dialog key: the focused control never saw it.
  EXPECT_TRUE(std::find(t.boxA->keys.begin(), t.boxA->keys.end(), VK_TAB) == t.boxA->keys.end());
  // A control that keeps Tab (WM_GETDLGCODE or CM_WANTSPECIALKEY) receives it as a key.
  t.boxA->SetMessageHook([](TMessage& m) {
    if (m.Msg != WM_GETDLGCODE) return false;
    m.Result = DLGC_WANTTAB;
    return true;
  });
  t.app.backend->PressKey(VK_TAB);
  t.app.backend->RunUntilIdle();
  EXPECT_TRUE(t.boxA->Focused());
  EXPECT_EQ(t.boxA->keys.back(), VK_TAB);
  EXPECT_EQ(t.boxA->chars.back(), '\t');
  t.boxA->SetMessageHook(nullptr);
  // Enter and exit notices run through the containers between the two controls.
  t.body->log.clear();
  t.header->SetFocus();
  EXPECT_EQ(t.boxA->log.back(), "boxA:exit");
  EXPECT_EQ(t.body->log, (std::vector<std::string>{"body:exit"}));
  EXPECT_EQ(t.boxA->focusLost, t.boxA->focusGot);
}

TEST(UiControls, KeysAndTypedRussianTextReachTheFocusedControl) {
  TTree t;
  t.boxA->SetFocus();
  t.app.backend->PressKey('S', ssCtrl);
  t.app.backend->TypeText("Привет, ёж! 日本");
  t.app.backend->PressKey(VK_RETURN);
  t.app.backend->RunUntilIdle();
  EXPECT_NE(std::find(t.boxA->keys.begin(), t.boxA->keys.end(), uint16_t('S')), t.boxA->keys.end());
  // Ctrl+S types the control character 19; characters outside Windows-1251 arrive as "?".
  EXPECT_EQ(t.boxA->chars, std::string("\x13") + Utf8ToCp1251("Привет, ёж! ??") + "\r");
  EXPECT_EQ(t.boxB->chars, "");
  // A hidden focused control gives the focus back to the form.
  t.boxA->Hide();
  EXPECT_FALSE(t.boxA->Focused());
  EXPECT_EQ(Application->FocusedControl(), t.form);
}

// In a Russian layout Ctrl+С makes the key C and the text "с": the shortcut runs by the key's position
// and the text is no typing. Alt alone the same; Ctrl and Alt together stand for AltGr, which types.
TEST(UiControls, TextMadeWhileCtrlOrAltIsHeldIsNotTyped) {
  TTree t;
  t.boxA->SetFocus();
  auto chord = [&](std::initializer_list<uint16_t> held, uint16_t key, const char* text) {
    for (uint16_t h : held) t.app.backend->KeyDown(h);
    t.app.backend->KeyDown(key);
    t.app.backend->TypeText(text);
    t.app.backend->KeyUp(key);
    for (uint16_t h : held) t.app.backend->KeyUp(h);
  };
  chord({VK_CONTROL}, 'C', "с");
  chord({VK_MENU}, 'V', "м");
  chord({VK_CONTROL, VK_MENU}, 'E', "€");  // AltGr
  t.app.backend->TypeText("ф");
  t.app.backend->RunUntilIdle();
  EXPECT_NE(std::find(t.boxA->keys.begin(), t.boxA->keys.end(), uint16_t('C')), t.boxA->keys.end());
  EXPECT_EQ(t.boxA->chars, std::string("\x03") + Utf8ToCp1251("€ф"));
}

TEST(UiControls, KeyPreviewLetsTheFormSeeKeysFirst) {
  TTree t;
  t.boxA->SetFocus();
  t.form->KeyPreview = true;
  t.form->OnKeyDown = [](TObject*, uint16_t& key, TShiftState) {
    if (key == VK_F2) key = 0;
  };
  t.app.backend->PressKey(VK_F2);
  t.app.backend->PressKey(VK_F3);
  t.app.backend->RunUntilIdle();
  EXPECT_EQ(t.boxA->keys, (std::vector<uint16_t>{VK_F3}));
}

TEST(UiControls, CaptureKeepsTheMouseDuringADrag) {
  TTree t;
  t.app.backend->MouseDown(At(t.boxA, 10, 10));
  t.app.backend->MouseMove(At(t.boxB, 5, 5));  // far outside boxA, over boxB
  t.app.backend->RunUntilIdle();
  EXPECT_EQ(Application->CaptureControl(), t.boxA);
  ASSERT_FALSE(t.boxA->moves.empty());
  EXPECT_EQ(t.boxA->moves.back(), Point(105, 5));  // boxB's (5,5) in boxA's coordinates
  EXPECT_TRUE(t.boxB->moves.empty());
  EXPECT_EQ(t.boxB->mouseEnters, 1);  // hover follows the pointer even while captured
  t.app.backend->MouseUp(At(t.boxB, 5, 5));
  t.app.backend->RunUntilIdle();
  EXPECT_EQ(t.boxA->ups.size(), 1u);
  EXPECT_EQ(t.boxA->clicks, 0);  // released outside: no click
  EXPECT_EQ(t.boxB->clicks, 0);
  EXPECT_EQ(Application->CaptureControl(), nullptr);
  EXPECT_EQ(t.boxA->captureLost, 1);
}

TEST(UiControls, DragDetectUsesTheThreshold) {
  TTree t;
  bool dragged = true;
  int seen = -1;
  t.boxA->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int x, int y) {
    dragged = DragDetect(t.boxA, At(t.boxA, x, y));
    seen = static_cast<int>(t.boxA->moves.size());
  };
  t.app.backend->MouseDown(At(t.boxA, 10, 10));
  t.app.backend->MouseMove(At(t.boxA, 11, 11));
  t.app.backend->MouseUp(At(t.boxA, 11, 11));
  t.app.backend->RunUntilIdle();
  EXPECT_FALSE(dragged);
  EXPECT_EQ(seen, 0);
  EXPECT_TRUE(t.boxA->moves.empty());  // the messages looked at were consumed
  EXPECT_TRUE(t.boxA->ups.empty());
  t.app.backend->MouseDown(At(t.boxA, 10, 10));
  t.app.backend->MouseMove(At(t.boxA, 11, 10));
  t.app.backend->MouseMove(At(t.boxA, 20, 10));
  t.app.backend->MouseMove(At(t.boxA, 25, 10));
  t.app.backend->RunUntilIdle();
  EXPECT_TRUE(dragged);
  EXPECT_EQ(t.boxA->moves.size(), 1u);  // the move after the threshold still arrives
}

// The detection holds the capture for its control and releases it on return, drag or not: the press's
// own capture is gone too, so a caller that wants the mouse afterwards takes it again.
TEST(UiControls, DragDetectReleasesTheCaptureOnReturn) {
  struct TCase {
    const char* name;
    int moveX;  // where the mouse goes after the press (x in boxA), then the button is released
    bool dragged;
  };
  for (const TCase& c : {TCase{"no drag", 11, false}, TCase{"drag", 30, true}}) {
    SCOPED_TRACE(c.name);
    TTree t;
    bool dragged = !c.dragged;
    TControl *before = nullptr, *after = t.boxA;
    t.boxA->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int x, int y) {
      before = Application->CaptureControl();
      dragged = DragDetect(t.boxB, At(t.boxA, x, y));
      after = Application->CaptureControl();
    };
    t.app.backend->MouseDown(At(t.boxA, 10, 10));
    t.app.backend->MouseMove(At(t.boxA, c.moveX, 10));
    t.app.backend->MouseUp(At(t.boxA, c.moveX, 10));
    t.app.backend->RunUntilIdle();
    EXPECT_EQ(dragged, c.dragged);
    EXPECT_EQ(before, t.boxA);  // the press captured the mouse
    EXPECT_EQ(after, nullptr);
    EXPECT_EQ(t.boxA->captureLost, 1);
    EXPECT_EQ(t.boxB->captureLost, 1);  // held during the detection, then released
    EXPECT_EQ(Application->CaptureControl(), nullptr);
  }
}

TEST(UiControls, HoverSendsEnterAndLeave) {
  TTree t;
  t.app.backend->MouseMove(At(t.boxA, 1, 1));
  t.app.backend->MouseMove(At(t.boxA, 2, 2));
  t.app.backend->MouseMove(At(t.boxB, 1, 1));
  t.app.backend->RunUntilIdle();
  EXPECT_EQ(t.boxA->mouseEnters, 1);
  EXPECT_EQ(t.boxA->mouseLeaves, 1);
  EXPECT_EQ(t.boxB->mouseEnters, 1);
  EXPECT_EQ(Application->MouseControl(), t.boxB);
  // The cursor shape follows the control under the mouse.
  t.boxB->SetCursor(crHandPoint);
  EXPECT_EQ(t.app.backend->Cursor(), crHandPoint);
  t.app.backend->MouseMove(At(t.boxA, 1, 1));
  t.app.backend->RunUntilIdle();
  EXPECT_EQ(t.app.backend->Cursor(), crArrow);
}

TEST(UiControls, OnlyInvalidatedAreasArePainted) {
  TTree t;
  EXPECT_GT(t.boxA->paints, 0);
  t.ResetPaints();
  t.app.backend->RunUntilIdle();
  EXPECT_EQ(t.boxA->paints + t.body->paints + t.panel->paints, 0);
  // An opaque control repaints alone.
  t.boxA->Invalidate();
  t.app.backend->RunUntilIdle();
  EXPECT_EQ(t.boxA->paints, 1);
  for (auto* p : {t.panel, t.header, t.footer, t.side, t.body, t.badge, t.boxB}) EXPECT_EQ(p->paints, 0) << p->tag;
  // A part of a control: the update region is that part.
  t.ResetPaints();
  t.boxB->InvalidateRect(Rect(5, 5, 15, 10));
  t.app.backend->RunUntilIdle();
  ASSERT_EQ(t.boxB->updateRegions.size(), 1u);
  EXPECT_EQ(t.boxB->updateRegions[0].Extents(), Rect(5, 5, 15, 10));
  // A transparent control repaints with the parent beneath it, only under it.
  t.ResetPaints();
  t.badge->Invalidate();
  t.app.backend->RunUntilIdle();
  EXPECT_EQ(t.badge->paints, 1);
  EXPECT_EQ(t.body->paints, 1);
  ASSERT_EQ(t.body->updateRegions.size(), 1u);
  EXPECT_EQ(t.body->updateRegions[0].Extents(), Rect(10, 10, 40, 30));
  EXPECT_EQ(t.boxA->paints, 0);
  // What the window shows: the body's white under the badge, the badge's red mark, boxA's aqua.
  EXPECT_EQ(t.app.backend->WindowPixel(t.form, 60 + 10 + 20, 30 + 10 + 15), clWhite);
  EXPECT_EQ(t.app.backend->WindowPixel(t.form, 60 + 10 + 1, 30 + 10 + 1), clRed);
  EXPECT_EQ(t.app.backend->WindowPixel(t.form, 60 + 55, 30 + 55), clAqua);
  // A parent does not paint under an opaque child.
  t.ResetPaints();
  t.body->Invalidate();
  t.app.backend->RunUntilIdle();
  ASSERT_EQ(t.body->updateRegions.size(), 1u);
  EXPECT_FALSE(t.body->updateRegions[0].Contains({55, 55}));
  EXPECT_TRUE(t.body->updateRegions[0].Contains({20, 15}));  // under the transparent badge
  // Moving a control repaints where it was.
  t.ResetPaints();
  t.boxA->SetLeft(250);
  t.app.backend->RunUntilIdle();
  EXPECT_EQ(t.app.backend->WindowPixel(t.form, 60 + 55, 30 + 55), clWhite);
  EXPECT_EQ(t.app.backend->WindowPixel(t.form, 60 + 255, 30 + 55), clAqua);
}

TEST(UiControls, TimersRunOnTheVirtualClock) {
  THeadlessApp app(800, 600, 0xFFFFFF00u);
  auto* timer = new TTimer(Application);
  int ticks = 0;
  std::vector<uint32_t> at;
  timer->SetInterval(100);
  timer->OnTimer = [&](TObject*) {
    ++ticks;
    at.push_back(GetTickCount());
  };
  app.backend->Advance(99);
  EXPECT_EQ(ticks, 0);
  app.backend->Advance(251);
  EXPECT_EQ(ticks, 3);
  // The 32-bit tick count wrapped; spans stay right across the wrap.
  ASSERT_EQ(at.size(), 3u);
  EXPECT_EQ(at[0], 0xFFFFFF64u);
  EXPECT_EQ(at[2], 0x0000002Cu);
  EXPECT_EQ(TickSpan(at[0], at[2]), 200u);
  timer->SetEnabled(false);
  app.backend->Advance(1000);
  EXPECT_EQ(ticks, 3);
  // Window timers arrive as WM_TIMER.
  auto* form = new TForm(Application);
  int timerMessages = 0;
  form->SetMessageHook([&](TMessage& m) {
    if (m.Msg == WM_TIMER && m.WParam == 7) ++timerMessages;
    return false;
  });
  Application->SetTimer(form->Handle(), 7, 50);
  app.backend->Advance(120);
  EXPECT_EQ(timerMessages, 2);
  Application->KillTimer(form->Handle(), 7);
  app.backend->Advance(120);
  EXPECT_EQ(timerMessages, 2);
}

TEST(UiControls, NotificationsOfTheTree) {
  TTree t;
  auto* extra = new TProbe(t.form, "extra");
  t.body->log.clear();
  extra->SetParent(t.body);
  EXPECT_EQ(t.body->log, (std::vector<std::string>{"body:added"}));
  EXPECT_EQ(extra->showingChanges, 1);
  extra->SetParent(nullptr);
  EXPECT_EQ(t.body->log.back(), "body:removed");
  EXPECT_EQ(extra->showingChanges, 2);
  EXPECT_FALSE(extra->Showing());
  // Parent colour and font pass down until a child sets its own.
  extra->SetParent(t.body);
  extra->SetParentColor(true);
  t.body->SetColor(clMaroon);
  EXPECT_EQ(extra->Color(), clMaroon);
  t.panel->Font().SetSize(14);
  EXPECT_EQ(extra->Font().Size(), 14);
  extra->Font().SetStyle(fsBold);
  t.panel->Font().SetSize(9);
  EXPECT_EQ(extra->Font().Size(), 14);
  EXPECT_FALSE(extra->ParentFont());
  // A message hook sees messages first and may swallow them.
  int seen = 0;
  extra->SetMessageHook([&](TMessage& m) {
    if (m.Msg == WM_USER + 5) {
      ++seen;
      m.Result = 42;
      return true;
    }
    return false;
  });
  EXPECT_EQ(extra->Perform(WM_USER + 5), 42);
  EXPECT_EQ(seen, 1);
}

TEST(UiControls, OwnersFreeWhatTheyOwnAndTellWhoAsked) {
  THeadlessApp app;
  struct TWatcher : TComponent {
    using TComponent::TComponent;
    std::vector<TComponent*> gone;
    void Notification(TComponent* c, TOperation op) override {
      if (op == opRemove) gone.push_back(c);
    }
  };
  auto* owner = new TComponent(nullptr);
  auto* a = new TComponent(owner);
  a->SetName("Alpha");
  auto* b = new TComponent(owner);
  EXPECT_THROW(b->SetName("ALPHA"), EUiError);  // names are unique in an owner, whatever the case
  auto* watcher = new TWatcher(nullptr);
  watcher->FreeNotification(a);
  EXPECT_EQ(owner->FindComponent("alpha"), a);
  owner->Free();
  EXPECT_EQ(watcher->gone, (std::vector<TComponent*>{a}));
  watcher->Free();
  // Freeing a parent frees the child controls inside it.
  auto* form = new TForm(nullptr);
  auto* child = new TProbe(nullptr, "child");
  child->SetParent(form);
  auto* watch2 = new TWatcher(nullptr);
  watch2->FreeNotification(child);
  form->Free();
  EXPECT_EQ(watch2->gone.size(), 1u);
  watch2->Free();
}

TEST(UiControls, ActionsDriveTheirControls) {
  TTree t;
  auto* action = new TCustomAction(Application);
  int runs = 0;
  action->OnExecute = [&](TObject*) { ++runs; };
  action->SetCaption("Save");
  t.boxA->SetAction(action);
  EXPECT_EQ(t.boxA->Caption(), "Save");
  action->SetCaption("Store");
  EXPECT_EQ(t.boxA->Caption(), "Store");
  t.app.backend->Click(At(t.boxA, 2, 2));
  t.app.backend->RunUntilIdle();
  EXPECT_EQ(runs, 1);
  action->SetEnabled(false);
  EXPECT_FALSE(t.boxA->Enabled());
  EXPECT_FALSE(action->Execute());
  action->SetEnabled(true);
  // An OnClick handler takes precedence over the action.
  int own = 0;
  t.boxA->OnClick = [&](TObject*) { ++own; };
  t.app.backend->Advance(600);  // not a double click
  t.app.backend->Click(At(t.boxA, 2, 2));
  t.app.backend->RunUntilIdle();
  EXPECT_EQ(own, 1);
  EXPECT_EQ(runs, 1);
  // Freeing the action clears the link.
  action->Free();
  EXPECT_EQ(t.boxA->Action(), nullptr);
  EXPECT_EQ(ShortCutToText(ShortCut('S', ssCtrl)), "Ctrl+S");
  EXPECT_EQ(TextToShortCut("Shift+F2"), ShortCut(VK_F1 + 1, ssShift));
}

TEST(UiControls, FreeingTheFocusedOrCapturingControlIsSafe) {
  TTree t;
  t.boxA->SetFocus();
  t.app.backend->MouseDown(At(t.boxA, 1, 1));
  t.app.backend->RunUntilIdle();
  EXPECT_EQ(Application->CaptureControl(), t.boxA);
  t.boxA->Free();
  EXPECT_EQ(Application->CaptureControl(), nullptr);
  EXPECT_EQ(Application->FocusedControl(), t.form);
  EXPECT_EQ(t.form->ActiveControl(), nullptr);
  t.app.backend->MouseUp(At(t.body, 55, 55));
  t.app.backend->PressKey('A');
  t.app.backend->RunUntilIdle();
  // A posted message for a freed window is dropped.
  const HWND h = t.boxB->Handle();
  PostMessage(h, WM_USER + 1);
  t.boxB->Free();
  t.app.backend->RunUntilIdle();
  EXPECT_EQ(TWinControl::FindControl(h), nullptr);
}

TEST(UiControls, APressOnAnotherWindowTakesTheFocusFromAFocusedPopup) {
  TTree t;
  t.boxA->SetTabStop(true);
  t.boxA->SetFocus();
  // A popup window of a control that takes the focus, as a floating editor does.
  auto* popup = new TPopupProbe(t.form, "popup", clRed);
  popup->SetParent(t.boxA);
  popup->SetBounds(300, 300, 80, 20);  // screen coordinates
  popup->Show();
  popup->SetFocus();
  t.app.backend->RunUntilIdle();
  ASSERT_TRUE(popup->IsPopup());
  ASSERT_TRUE(popup->Focused());
  // A press inside the popup keeps the focus there.
  t.app.backend->Click(TPoint{310, 305});
  t.app.backend->RunUntilIdle();
  EXPECT_TRUE(popup->Focused());
  // A press on a part of the form that takes no focus gives it back to the form's side.
  t.app.backend->Click(At(t.header, 5, 5));
  t.app.backend->RunUntilIdle();
  EXPECT_FALSE(popup->Focused());
  EXPECT_EQ(popup->focusLost, 1);
  // The form's focused control was the popup itself: the form takes the focus.
  EXPECT_EQ(Application->FocusedControl(), t.form);
  EXPECT_EQ(t.header->downs.size(), 1u) << "the press itself still arrives";
}

// A window of its own that no form keeps account of (a control without parent, as a dialog shown on
// its own is): while the focus is inside it, the form still names its own focused control; when the
// window hides or is freed, the focus goes back there and keys reach it again.
TEST(UiControls, AWindowWithoutParentGivesTheFocusBackToTheActiveFormWhenItGoes) {
  for (const bool freed : {false, true}) {
    SCOPED_TRACE(freed ? "freed while shown" : "hidden");
    TTree t;
    t.boxA->SetTabStop(true);
    t.boxA->SetFocus();
    auto* own = new TProbe(Application, "own", clRed);
    own->SetVisible(false);  // made hidden, as forms are: showing it makes its window
    own->SetBounds(500, 400, 120, 60);  // screen coordinates
    auto* edit = new TProbe(own, "edit", clWhite);
    edit->SetBounds(10, 10, 80, 20);
    edit->SetParent(own);
    own->Show();
    edit->SetFocus();
    t.app.backend->PressKey('X');
    t.app.backend->RunUntilIdle();
    ASSERT_TRUE(own->Showing());
    ASSERT_EQ(Application->FocusedControl(), edit);
    EXPECT_EQ(edit->keys, (std::vector<uint16_t>{'X'}));
    EXPECT_EQ(t.form->FocusedControl(), t.boxA) << "the form never saw the focus leave";
    const int gotBefore = t.boxA->focusGot;

    if (freed) own->Free();
    else own->Hide();
    EXPECT_EQ(Application->FocusedControl(), t.boxA);
    EXPECT_EQ(t.boxA->focusGot, gotBefore + 1);
    t.app.backend->PressKey(VK_ESCAPE);
    t.app.backend->RunUntilIdle();
    EXPECT_EQ(t.boxA->keys, (std::vector<uint16_t>{VK_ESCAPE})) << "keys reach the form's control again";
    if (!freed) own->Free();
  }
}

// A control that keeps the layer's enabled flag on and answers GetEnabled itself, as the system's
// panels do; the class style can drop the whole-window repaint on resize.
class TSelfEnabledProbe : public TProbe {
 public:
  using TProbe::TProbe;
  bool answerEnabled = true;
  bool redrawWhole = true;
  bool GetEnabled() const override { return answerEnabled; }

 protected:
  void CreateParams(TCreateParams& p) override {
    TProbe::CreateParams(p);
    if (!redrawWhole) p.WindowClassStyle &= ~(CS_HREDRAW | CS_VREDRAW);
  }
};

TEST(UiControls, InputRoutingReadsTheLayersOwnEnabledFlag) {
  TTree t;
  auto* self = new TSelfEnabledProbe(t.form, "self", clLime);
  self->SetBounds(250, 120, 40, 40);
  self->SetParent(t.body);
  self->answerEnabled = false;
  t.app.backend->RunUntilIdle();
  // GetEnabled answers false, the flag is on: the control is the one under the mouse and filters itself.
  EXPECT_EQ(Application->ControlFromPoint(At(self, 5, 5)), self);
  t.app.backend->Click(At(self, 5, 5));
  t.app.backend->RunUntilIdle();
  EXPECT_EQ(self->clicks, 1);
  EXPECT_EQ(Application->MouseControl(), self);
  // The layer's own disabling still stops input.
  self->TControl::SetEnabled(false);
  EXPECT_FALSE(self->EnabledFlag());
  EXPECT_EQ(Application->ControlFromPoint(At(self, 5, 5)), nullptr);
}

TEST(UiControls, WithoutRedrawClassStylesAResizeRepaintsOnlyTheUncoveredPart) {
  TTree t;
  auto* grow = new TSelfEnabledProbe(t.form, "grow", clLime);
  grow->redrawWhole = false;
  grow->SetBounds(250, 120, 40, 40);
  grow->SetParent(t.body);
  t.app.backend->RunUntilIdle();
  t.ResetPaints();
  grow->paints = 0;
  grow->updateRegions.clear();
  grow->SetWidth(60);
  t.app.backend->RunUntilIdle();
  ASSERT_EQ(grow->updateRegions.size(), 1u);
  EXPECT_EQ(grow->updateRegions[0].Extents(), Rect(40, 0, 60, 40));
  EXPECT_EQ(t.body->paints, 0);  // growing uncovers nothing of the parent
  // Shrinking: the parent repaints only the strip the control left.
  grow->updateRegions.clear();
  grow->SetWidth(30);
  t.app.backend->RunUntilIdle();
  EXPECT_TRUE(grow->updateRegions.empty());
  ASSERT_EQ(t.body->updateRegions.size(), 1u);
  EXPECT_EQ(t.body->updateRegions[0].Extents(), Rect(280, 120, 310, 160));
  // With the class styles (the default) the whole control repaints.
  t.ResetPaints();
  t.boxB->SetWidth(70);
  t.app.backend->RunUntilIdle();
  ASSERT_EQ(t.boxB->updateRegions.size(), 1u);
  EXPECT_EQ(t.boxB->updateRegions[0].Extents(), Rect(0, 0, 70, 40));
}

}  // namespace
}  // namespace kx::testing
