// Popup menus on the headless back end: owner drawing, keyboard navigation, closing and placement.
#include <gtest/gtest.h>

#include "platform/ui/menus.h"
#include "platform/ui/tests/ui_probe.h"

namespace kx::testing {
namespace {

// An item that counts the owner-drawing calls it gets.
class TCountingItem : public TMenuItem {
 public:
  using TMenuItem::TMenuItem;
  int measures = 0;
  std::vector<TOwnerDrawState> draws;
  void MeasureItem(TCanvas& canvas, int& w, int& h) override {
    ++measures;
    TMenuItem::MeasureItem(canvas, w, h);
    h = 25;
  }
  void AdvancedDrawItem(TCanvas& canvas, const TRect& r, TOwnerDrawState state) override {
    draws.push_back(state);
    EXPECT_EQ(r.Height(), 25);
    TMenuItem::AdvancedDrawItem(canvas, r, state);
  }
};

// A shown form and a menu: "Open", "Save" (Ctrl+S), "-", "More" with "Alpha" and "Beta", "Off" (disabled).
struct TMenuFixture {
  THeadlessApp app{800, 600};
  TForm* form;
  TPopupMenu* menu;
  std::vector<std::string> clicked;

  TMenuFixture() {
    form = new TForm(Application);
    form->SetBounds(0, 0, 800, 600);
    form->Show();
    menu = new TPopupMenu(form);
    Add(&menu->Items(), "Open");
    Add(&menu->Items(), "Save")->SetShortCut(ShortCut('S', ssCtrl));
    Add(&menu->Items(), "-");
    TMenuItem* more = Add(&menu->Items(), "More");
    Add(more, "Alpha");
    Add(more, "Beta");
    Add(&menu->Items(), "Off")->SetEnabled(false);
    app.backend->RunUntilIdle();
  }
  // The menu shown until it closes, then the queued choice run.
  void Popup(int x, int y) {
    menu->Popup(x, y);
    app.backend->RunUntilIdle();
  }
  TMenuItem* Add(TMenuItem* parent, const std::string& caption) {
    auto* i = new TMenuItem(menu);
    i->SetCaption(caption);
    i->OnClick = [this, caption](TObject*) { clicked.push_back(caption); };
    parent->Add(i);
    return i;
  }
};

TEST(UiMenus, OwnerDrawnItemsAreMeasuredAndDrawnByThemselves) {
  TMenuFixture f;
  auto* item = new TCountingItem(f.menu);
  item->SetCaption("Drawn");
  f.menu->Items().Insert(0, item);
  f.menu->SetOwnerDraw(true);
  int shown = 0;
  f.menu->OnWindowShown = [&](int) {
    ++shown;
    f.app.backend->RunUntilIdle();  // paints while open, nothing highlighted
    EXPECT_EQ(f.menu->ItemScreenRect(0, 0).Height(), 25);
    f.app.backend->PressKey(VK_DOWN);  // highlights "Drawn"
    f.app.backend->RunUntilIdle();
    f.app.backend->PressKey(VK_ESCAPE);
  };
  f.Popup(100, 100);
  EXPECT_EQ(shown, 1);
  EXPECT_GE(item->measures, 1);
  ASSERT_GE(item->draws.size(), 1u);
  EXPECT_EQ(item->draws.front() & odSelected, 0u);
  EXPECT_NE(item->draws.back() & odSelected, 0u);
  EXPECT_TRUE(f.clicked.empty());
}

TEST(UiMenus, KeyboardNavigatesSubmenusAndChooses) {
  struct TCase {
    std::vector<uint16_t> keys;
    std::string chosen;  // empty: closed without a choice
  };
  const TCase cases[] = {
      {{VK_DOWN, VK_RETURN}, "Open"},
      {{VK_DOWN, VK_DOWN, VK_RETURN}, "Save"},
      // The separator is skipped; Right opens "More" with its first item highlighted.
      {{VK_DOWN, VK_DOWN, VK_DOWN, VK_RIGHT, VK_DOWN, VK_RETURN}, "Beta"},
      // Enter on a submenu item opens it; Left closes it again.
      {{VK_UP, VK_UP, VK_RETURN, VK_LEFT, VK_DOWN, VK_RIGHT, VK_RETURN}, ""},
      // The disabled item is highlighted but not chosen; Escape leaves.
      {{VK_UP, VK_RETURN, VK_ESCAPE}, ""},
      {{VK_DOWN, VK_RIGHT, VK_ESCAPE, VK_ESCAPE}, ""},
  };
  for (const auto& c : cases) {
    TMenuFixture f;
    for (uint16_t k : c.keys) f.app.backend->PressKey(k);
    if (c.chosen.empty() && c.keys.back() != VK_ESCAPE) f.app.backend->PressKey(VK_ESCAPE);
    f.Popup(50, 50);
    EXPECT_FALSE(f.menu->IsOpen());
    if (c.chosen.empty()) EXPECT_TRUE(f.clicked.empty()) << c.keys.size();
    else EXPECT_EQ(f.clicked, std::vector<std::string>{c.chosen});
  }
}

TEST(UiMenus, SubmenuOpensToTheRightOfItsItem) {
  TMenuFixture f;
  TRect top, sub, item;
  f.menu->OnWindowShown = [&](int level) {
    if (level == 1) {
      top = f.menu->WindowBounds(0);
      sub = f.menu->WindowBounds(1);
      item = f.menu->ItemScreenRect(0, 3);
    }
  };
  f.app.backend->PressKey(VK_UP);
  f.app.backend->PressKey(VK_UP);
  f.app.backend->PressKey(VK_RIGHT);
  f.app.backend->PressKey(VK_RETURN);
  f.Popup(50, 50);
  EXPECT_EQ(f.clicked, std::vector<std::string>{"Alpha"});
  EXPECT_GT(sub.Left, top.Left + top.Width() / 2);
  EXPECT_LE(std::abs(sub.Top - item.Top), TPopupMenu::kFrame);
}

TEST(UiMenus, MouseChoosesAndAPressElsewhereClosesWithoutChoice) {
  {
    TMenuFixture f;
    TRect save;
    f.menu->OnWindowShown = [&](int) { save = f.menu->ItemScreenRect(0, 1); };
    // The press lands before the window exists, so the click is injected once it is shown.
    f.menu->OnWindowShown = [&](int) {
      save = f.menu->ItemScreenRect(0, 1);
      f.app.backend->MouseMove(TPoint{save.Left + 5, save.Top + 5});
      f.app.backend->Click(TPoint{save.Left + 5, save.Top + 5});
    };
    f.Popup(50, 50);
    EXPECT_EQ(f.clicked, std::vector<std::string>{"Save"});
  }
  {
    TMenuFixture f;
    TProbe* probe = new TProbe(f.form, "probe");
    probe->SetBounds(600, 400, 50, 50);
    probe->SetParent(f.form);
    f.app.backend->RunUntilIdle();
    f.app.backend->Click(TPoint{620, 420});
    f.Popup(50, 50);
    EXPECT_TRUE(f.clicked.empty());
    EXPECT_TRUE(probe->downs.empty());  // the press only closed the menu
  }
}

// A click into another program's window reaches no window of the menu: the program losing the
// activation closes the menu without a choice.
TEST(UiMenus, LosingTheActivationClosesTheMenu) {
  TMenuFixture f;
  f.menu->OnWindowShown = [&](int) {
    TInputEvent off;
    off.kind = TInputEvent::Kind::Deactivate;
    off.window = f.form->NativeWindow();
    f.app.backend->Push(off);
  };
  f.Popup(50, 50);
  EXPECT_FALSE(f.menu->IsOpen());
  EXPECT_TRUE(f.clicked.empty());
}

TEST(UiMenus, MenuNearTheWorkAreasCornerOpensInsideIt) {
  TMenuFixture f;
  f.app.backend->SetWorkArea(Rect(0, 0, 800, 560));
  f.app.backend->PressKey(VK_ESCAPE);
  f.Popup(790, 550);
  const TRect b = f.menu->LastBounds();
  ASSERT_FALSE(b.IsEmpty());
  EXPECT_TRUE(Rect(0, 0, 800, 560).ContainsRect(b));
  // Flipped to the other side of the point.
  EXPECT_EQ(b.Right, 790);
  EXPECT_EQ(b.Bottom, 550);
}

// A menu of more items than the work area holds goes on in a second column: every item lies inside the
// work area, none over another, and a click on the last one chooses it.
TEST(UiMenus, MenuTallerThanTheWorkAreaGoesOnInColumns) {
  TMenuFixture f;
  f.app.backend->SetWorkArea(Rect(0, 0, 800, 300));
  for (int i = 0; i < 30; ++i) f.Add(&f.menu->Items(), "Item " + std::to_string(i));
  const int count = f.menu->Items().Count();
  std::vector<TRect> rects;
  f.menu->OnWindowShown = [&](int) {
    for (int i = 0; i < count; ++i) rects.push_back(f.menu->ItemScreenRect(0, i));
    const TRect last = rects.back();
    f.app.backend->MouseMove(TPoint{last.Left + 5, last.Top + 5});
    f.app.backend->Click(TPoint{last.Left + 5, last.Top + 5});
  };
  f.Popup(100, 20);
  ASSERT_EQ(static_cast<int>(rects.size()), count);
  EXPECT_TRUE(Rect(0, 0, 800, 300).ContainsRect(f.menu->LastBounds()));
  for (int i = 0; i < count; ++i) {
    if (rects[i].IsEmpty()) continue;
    EXPECT_TRUE(f.menu->LastBounds().ContainsRect(rects[i])) << i;
    for (int j = i + 1; j < count; ++j) {
      const TRect& a = rects[i];
      const TRect& b = rects[j];
      EXPECT_TRUE(a.Right <= b.Left || b.Right <= a.Left || a.Bottom <= b.Top || b.Bottom <= a.Top) << i << " " << j;
    }
  }
  EXPECT_GT(rects.back().Left, rects.front().Left) << "the last item stands in another column";
  EXPECT_EQ(f.clicked, std::vector<std::string>{"Item 29"});
}

TEST(UiMenus, ActionLinkKeepsTheItemInStepAndRunsTheAction) {
  TMenuFixture f;
  auto* action = new TCustomAction(f.form);
  int runs = 0;
  action->OnExecute = [&](TObject*) { ++runs; };
  action->SetCaption("Print");
  action->SetShortCut(ShortCut('P', ssCtrl));
  TMenuItem* item = f.menu->Items().Items(0);
  item->SetAction(action);
  EXPECT_EQ(item->Caption(), "Print");
  EXPECT_EQ(item->ShortCut(), ShortCut('P', ssCtrl));
  action->SetEnabled(false);
  EXPECT_FALSE(item->Enabled());
  action->SetEnabled(true);
  action->SetVisible(false);
  EXPECT_FALSE(item->Visible());
  action->SetVisible(true);
  f.app.backend->PressKey(VK_DOWN);
  f.app.backend->PressKey(VK_RETURN);
  f.Popup(50, 50);
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(f.clicked.empty());  // the action runs instead of the item's own handler
  action->Free();
  EXPECT_EQ(item->Action(), nullptr);
}

TEST(UiMenus, MenuStateNeedsAMenuAndGraysTheItem) {
  TMenuFixture f;
  TMenuItem loose(nullptr);
  uint32_t state = 0;
  EXPECT_FALSE(loose.GetMenuState(state));
  EXPECT_FALSE(loose.SetMenuState(MF_GRAYED));
  TMenuItem* open = f.menu->Items().Items(0);
  ASSERT_TRUE(open->SetMenuState(MF_GRAYED | MF_DISABLED));
  EXPECT_TRUE(open->Grayed());
  ASSERT_TRUE(open->GetMenuState(state));
  EXPECT_EQ(state & (MF_GRAYED | MF_DISABLED), MF_GRAYED | MF_DISABLED);
  // A grayed item is not chosen.
  f.app.backend->PressKey(VK_DOWN);
  f.app.backend->PressKey(VK_RETURN);
  f.app.backend->PressKey(VK_ESCAPE);
  f.Popup(50, 50);
  EXPECT_TRUE(f.clicked.empty());
}

TEST(UiMenus, MenuWindowsAreTopmostPopupsWithAShadow) {
  TMenuFixture f;
  bool checked = false;
  f.menu->OnWindowShown = [&](int) {
    TWinControl* w = WindowFromPoint(TPoint{f.menu->WindowBounds(0).Left + 3, f.menu->WindowBounds(0).Top + 3});
    ASSERT_NE(w, nullptr);
    EXPECT_NE(w->Params().Style & WS_POPUP, 0u);
    EXPECT_NE(w->Params().ExStyle & WS_EX_TOPMOST, 0u);
    EXPECT_NE(w->Params().WindowClassStyle & CS_DROPSHADOW, 0u);
    checked = true;
  };
  f.app.backend->PressKey(VK_ESCAPE);
  f.Popup(50, 50);
  EXPECT_TRUE(checked);
}

// A menu opened from a control's mouse handler runs its choice after that handler has returned, so an
// action that frees the control (a form reloaded from its own menu) frees nothing still in use.
TEST(UiMenus, TheChoiceRunsAfterTheHandlerThatOpenedTheMenu) {
  TMenuFixture f;
  std::vector<std::string> order;
  TProbe* probe = new TProbe(f.form, "probe");
  probe->SetBounds(600, 400, 50, 50);
  probe->SetParent(f.form);
  probe->OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int, int) {
    f.app.backend->PressKey(VK_DOWN);
    f.app.backend->PressKey(VK_RETURN);
    f.menu->Popup(600, 400);
    order.push_back("handler returned");
  };
  f.menu->Items().Items(0)->OnClick = [&](TObject*) {
    order.push_back("Open");
    delete probe;
    probe = nullptr;
  };
  f.app.backend->RunUntilIdle();
  f.app.backend->Click(TPoint{620, 420});
  f.app.backend->RunUntilIdle();
  EXPECT_EQ(order, (std::vector<std::string>{"handler returned", "Open"}));
  EXPECT_EQ(probe, nullptr);
}

// An item freed before its queued click runs is not clicked.
TEST(UiMenus, AChosenItemFreedBeforeItsTurnRunsNothing) {
  TMenuFixture f;
  f.app.backend->PressKey(VK_DOWN);
  f.app.backend->PressKey(VK_RETURN);
  f.menu->Popup(50, 50);
  delete f.menu->Items().Items(0);
  f.app.backend->RunUntilIdle();
  EXPECT_TRUE(f.clicked.empty());
}

}  // namespace
}  // namespace kx::testing
