/*
 * Keeps a tree of menu items and shows it through a nested message loop, with one popup window for
 * each open level. Popup keeps its state in a TRun on the stack, hooks Application->OnMessage and
 * pumps messages; the hook turns keys and mouse events into highlight moves, opened or closed
 * levels, or a chosen item. The windows refer to the items directly and store their rectangles by
 * item index, so the tree must not change while it is shown. A choice is only recorded inside the
 * loop, and its Click is queued after the windows are gone.
 */
#include "platform/ui/menus.h"

#include <algorithm>
#include <memory>

#include "platform/ui/application.h"
#include "platform/ui/control.h"

namespace kx::platform {

// ---- action link

void TMenuActionLink::SetCaption(const std::string& v) { client_->SetCaption(v); }
void TMenuActionLink::SetHint(const std::string& v) { client_->SetHint(v); }
void TMenuActionLink::SetEnabled(bool v) { client_->SetEnabled(v); }
void TMenuActionLink::SetVisible(bool v) { client_->SetVisible(v); }
void TMenuActionLink::SetChecked(bool v) { client_->SetChecked(v); }
void TMenuActionLink::SetShortCut(TShortCut v) { client_->SetShortCut(v); }
// Passing false lets the action overwrite values the item already has; true would keep those that
// differ from the defaults.
void TMenuActionLink::Change() {
  if (Action()) client_->ActionChange(Action(), false);
}

// ---- item

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner) {}

TMenuItem::~TMenuItem() {
  if (parent_) parent_->Remove(this);
  while (!items_.empty()) {
    TMenuItem* child = items_.back();
    // The child leaves the list and loses its parent_ before the delete, so its own destructor
    // does not call Remove on the list being emptied here. Its owner drops it beforehand too.
    items_.pop_back();
    child->parent_ = nullptr;
    if (child->Owner()) child->Owner()->RemoveComponent(child);
    delete child;
  }
}

// Grayed comes from either source, the kept bits or a false Enabled. A checked item with Enabled
// off and no kept bits gives 0x8 | 0x1 = 0x9. Without a parent the caller's state is left
// untouched.
bool TMenuItem::GetMenuState(uint32_t& state) const {
  if (!parent_) return false;
  state = menuState_ | (checked_ ? MF_CHECKED : 0) | (enabled_ ? 0 : MF_GRAYED);
  return true;
}

// The new state replaces the old one: 0x8 checks the item and also clears any kept graying.
// Enabled is not changed, so a state of 0 does not make an item with Enabled off choosable.
bool TMenuItem::SetMenuState(uint32_t state) {
  if (!parent_) return false;
  menuState_ = state & (MF_GRAYED | MF_DISABLED);
  checked_ = (state & MF_CHECKED) != 0;
  return true;
}

void TMenuItem::Add(TMenuItem* item) { Insert(Count(), item); }

// An item is in one parent's list at a time, so it leaves the old one first. The clamp must follow
// that removal, because a move within the same parent shortens the list: with three items, index 3
// becomes 2.
void TMenuItem::Insert(int index, TMenuItem* item) {
  if (!item || item == this) return;
  if (item->parent_) item->parent_->Remove(item);
  index = std::clamp(index, 0, Count());
  items_.insert(items_.begin() + index, item);
  item->parent_ = this;
}

// Ownership ends here without a delete: the removed item stays alive with no parent. An item that
// is not in this list is left as it is, its parent_ included.
void TMenuItem::Remove(TMenuItem* item) {
  auto it = std::find(items_.begin(), items_.end(), item);
  if (it == items_.end()) return;
  items_.erase(it);
  item->parent_ = nullptr;
}

int TMenuItem::IndexOf(const TMenuItem* item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

TPopupMenu* TMenuItem::GetParentMenu() const {
  const TMenuItem* i = this;
  while (i->parent_) i = i->parent_;
  return i->menu_;
}

// Clearing the action drops the link, but the caption and other values copied from it stay on the
// item. A new action reuses the existing link. While the item is loading, ActionChange is told to
// keep values that were already set. The free notification makes sure Notification hears of the
// action's end.
void TMenuItem::SetAction(TBasicAction* action) {
  TBasicAction* old = Action();
  if (old == action) return;
  if (old) RemoveFreeNotification(old);
  if (!action) {
    actionLink_.reset();
    return;
  }
  if (!actionLink_) actionLink_ = CreateActionLink();
  actionLink_->SetAction(action);
  ActionChange(action, (ComponentState() & csLoading) != 0);
  action->FreeNotification(this);
}

std::unique_ptr<TMenuActionLink> TMenuItem::CreateActionLink() { return std::make_unique<TMenuActionLink>(this); }

// With checkDefaults on, a property is taken only while the item still has its default. An item
// with the caption "Open" and no hint keeps "Open" and takes the action's hint; one with Enabled
// off stays off. A sender that is not a TCustomAction changes nothing.
void TMenuItem::ActionChange(TObject* sender, bool checkDefaults) {
  auto* a = dynamic_cast<TCustomAction*>(sender);
  if (!a) return;
  if (!checkDefaults || caption_.empty()) SetCaption(a->Caption());
  if (!checkDefaults || hint_.empty()) SetHint(a->Hint());
  if (!checkDefaults || shortCut_ == 0) SetShortCut(a->ShortCut());
  if (!checkDefaults || enabled_) SetEnabled(a->Enabled());
  if (!checkDefaults || visible_) SetVisible(a->Visible());
  if (!checkDefaults || !checked_) SetChecked(a->Checked());
}

// Dropping the link when its action goes away keeps Action() and Click from reaching a destroyed
// object.
void TMenuItem::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == opRemove && actionLink_ && actionLink_->Action() == component) actionLink_.reset();
}

// A bound action takes the whole click: OnClick is not called from here, even when it is set.
void TMenuItem::Click() {
  if (actionLink_ && actionLink_->Action()) {
    actionLink_->Execute(this);
    return;
  }
  if (OnClick) OnClick(this);
}

namespace {
constexpr int kPlainHeight = 20, kPlainLineHeight = 8, kPlainCheckColumn = 22, kPlainGap = 16;
}  // namespace

// A caption 60 wide with a shortcut 40 wide needs 22 + 60 + 16 + 40 + 8 = 146. A separator reports
// width 0, so it does not widen the menu. Room for submenu arrows is not included; Place adds it.
void TMenuItem::MeasureItem(TCanvas& canvas, int& width, int& height) {
  if (IsLine()) {
    width = 0;
    height = kPlainLineHeight;
    return;
  }
  const std::string sc = ShortCutToText(shortCut_);
  width = kPlainCheckColumn + canvas.TextWidth(caption_) + (sc.empty() ? 0 : kPlainGap + canvas.TextWidth(sc)) + 8;
  height = std::max(kPlainHeight, canvas.TextHeight("A") + 6);
}

void TMenuItem::AdvancedDrawItem(TCanvas& canvas, const TRect& rect, TOwnerDrawState state) {
  const bool selected = (state & odSelected) != 0;
  const bool disabled = (state & (odDisabled | odGrayed)) != 0;
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(selected ? clHighlight : clMenu);
  canvas.FillRect(rect);
  if (IsLine()) {
    const int y = rect.Top + rect.Height() / 2;
    canvas.Pen().SetColor(clBtnShadow);
    canvas.MoveTo(rect.Left + 2, y);
    canvas.LineTo(rect.Right - 2, y);
    return;
  }
  canvas.Brush().SetStyle(bsClear);
  // Disabled wins over selected, so a highlighted item that cannot be chosen still has gray text.
  canvas.Font().SetColor(disabled ? clGrayText : selected ? clHighlightText : clMenuText);
  TRect text = rect;
  // These margins must match the ones MeasureItem adds, or the caption and the right-aligned
  // shortcut could overlap.
  text.Left += kPlainCheckColumn;
  text.Right -= 8;
  if (state & odChecked) {
    TRect check = rect;
    check.Right = check.Left + kPlainCheckColumn;
    canvas.DrawText("v", check, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  }
  const std::string sc = ShortCutToText(shortCut_);
  if (!sc.empty()) canvas.DrawText(sc, text, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  canvas.DrawText(caption_, text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

// ---- the menu window

namespace {
bool Selectable(const TMenuItem* i) { return i->Visible() && !i->IsLine(); }
// A disabled item is selectable but not choosable: the highlight can rest on it, yet it neither
// runs nor opens its submenu.
bool Choosable(const TMenuItem* i) { return Selectable(i) && i->Enabled() && !i->Grayed(); }
}  // namespace

// One open level of the menu: a topmost popup with a shadow listing the visible sub-items of an item.
class TMenuWindow : public TCustomControl {
 public:
  // The window has no owner; CloseLevelsFrom frees it. It stays hidden until Place has given it
  // its bounds.
  TMenuWindow(TPopupMenu& menu, TMenuItem& item) : TCustomControl(nullptr), menu_(menu), item_(item) {
    SetVisible(false);
    SetColor(clMenu);
  }

  TMenuItem& Item() { return item_; }
  int Selected() const { return selected_; }
  // Item index -> rectangle in client coordinates (empty for invisible items).
  const std::vector<TRect>& ItemRects() const { return rects_; }

  // Measures the items and places the window at the point (or on the other side of `flipLeft` when it
  // would leave the work area on the right), moved inside the work area.
  void Place(TPoint at, int flipLeft, int flipBottom) {
    Canvas().SetFont(Font());
    // Starting from empty rectangles is what marks invisible items: the layout loop skips them,
    // and Paint and IndexAt pass over empty entries.
    rects_.assign(item_.Count(), TRect{});
    int width = 0, y = TPopupMenu::kFrame;
    bool arrows = false;
    std::vector<TSize> sizes(item_.Count());
    for (int i = 0; i < item_.Count(); ++i) {
      TMenuItem* it = item_.Items(i);
      if (!it->Visible()) continue;
      int w = 0, h = 0;
      it->MeasureItem(Canvas(), w, h);
      sizes[i] = {w, h};
      width = std::max(width, w);
      if (it->Count() > 0) arrows = true;
    }
    // The arrow's room is added to the common width, so all rows stay equally wide even if just
    // one has a submenu.
    if (arrows) width += TPopupMenu::kArrowWidth;
    // A menu taller than the work area goes on in further columns side by side, so that every item can
    // be reached.
    const TRect area = Screen().WorkAreaRect();
    const int columnBottom = area.Height() - TPopupMenu::kFrame;
    int column = 0, bottom = y;
    for (int i = 0; i < item_.Count(); ++i) {
      if (!item_.Items(i)->Visible()) continue;
      // The first test keeps an item taller than the area from leaving an empty column before it.
      // With an area 100 high the limit is 98: items 20 high start at 2, 22, 42 and 62, and a
      // fifth would end at 102, so it starts the next column.
      if (y > TPopupMenu::kFrame && y + sizes[i].cy > columnBottom) {
        ++column;
        y = TPopupMenu::kFrame;
      }
      const int left = TPopupMenu::kFrame + column * width;
      rects_[i] = Rect(left, y, left + width, y + sizes[i].cy);
      y += sizes[i].cy;
      bottom = std::max(bottom, y);
    }
    const int w = (column + 1) * width + 2 * TPopupMenu::kFrame, h = bottom + TPopupMenu::kFrame;
    int x = at.X, top = at.Y;
    // Flipping puts the right edge at flipLeft: with the area ending at 1280, a menu 200 wide
    // opened at 1200 moves to 1000. The clamps below then cover the case where the other side has
    // no room either; the outer max keeps the left and top edges in view when the window is larger
    // than the area.
    if (x + w > area.Right) x = flipLeft - w;
    if (top + h > area.Bottom) top = flipBottom - h;
    x = std::max(area.Left, std::min(x, area.Right - w));
    top = std::max(area.Top, std::min(top, area.Bottom - h));
    SetBounds(x, top, w, h);
  }

  // An index of -1 means no highlight. Returning early for the same index saves a repaint.
  void Select(int index) {
    if (index == selected_) return;
    selected_ = index;
    Invalidate();
  }

  int IndexAt(TPoint screen) {
    const TPoint p = ScreenToClient(screen);
    for (int i = 0; i < static_cast<int>(rects_.size()); ++i)
      if (!rects_[i].IsEmpty() && rects_[i].Contains(p)) return i;
    return -1;
  }

 protected:
  void CreateParams(TCreateParams& params) override {
    TCustomControl::CreateParams(params);
    params.Style = WS_POPUP;
    params.ExStyle = WS_EX_TOPMOST;
    params.WindowClassStyle |= CS_SAVEBITS | CS_DROPSHADOW;
  }

  void Paint() override {
    TCanvas& c = Canvas();
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetColor(Color());
    c.Pen().SetColor(clGray);
    c.Rectangle(ClientRect());
    for (int i = 0; i < static_cast<int>(rects_.size()); ++i) {
      if (rects_[i].IsEmpty()) continue;
      TMenuItem* it = item_.Items(i);
      TOwnerDrawState state = 0;
      if (i == selected_) state |= odSelected;
      if (!it->Enabled() || it->Grayed()) state |= odDisabled | odGrayed;
      if (it->Checked()) state |= odChecked;
      // The font is set again for each item, since drawing the previous one changed its color and
      // an owner-drawn item may change more.
      c.Font().Assign(Font());
      TRect r = rects_[i];
      // The qualified call in the other branch bypasses the virtual override, so a derived item
      // class is still drawn plain while OwnerDraw is off.
      if (menu_.OwnerDraw()) it->AdvancedDrawItem(c, r, state);
      else it->TMenuItem::AdvancedDrawItem(c, r, state);
      if (it->Count() > 0) {
        // The submenu arrow.
        const int cx = r.Right - TPopupMenu::kArrowWidth / 2, cy = r.Top + r.Height() / 2;
        c.Brush().SetStyle(bsSolid);
        const TColor col = (i == selected_) ? clHighlightText : clMenuText;
        c.Brush().SetColor(col);
        c.Pen().SetColor(col);
        c.Polygon({{cx - 2, cy - 4}, {cx + 2, cy}, {cx - 2, cy + 4}});
      }
    }
  }

 private:
  TPopupMenu& menu_;
  TMenuItem& item_;
  std::vector<TRect> rects_;
  int selected_ = -1;
};

// The state of one open menu. It lives on Popup's stack, and run_ points to it just for that time,
// which is why run_ also serves as the open flag. levels[0] is the menu itself and each later
// entry is a submenu of the one before. chosen stays null when the menu closes without a choice.
struct TPopupMenu::TRun {
  std::vector<TMenuWindow*> levels;
  TMenuItem* chosen = nullptr;
  bool done = false;
};

// ---- popup menu

TPopupMenu::TPopupMenu(TComponent* owner) : TComponent(owner), items_(std::make_unique<TMenuItem>(nullptr)) {
  items_->menu_ = this;
}

TPopupMenu::~TPopupMenu() { CloseMenu(); }

TRect TPopupMenu::WindowBounds(int level) const {
  if (!run_ || level < 0 || level >= static_cast<int>(run_->levels.size())) return {};
  return run_->levels[level]->BoundsRect();
}

TRect TPopupMenu::ItemScreenRect(int level, int index) const {
  if (!run_ || level < 0 || level >= static_cast<int>(run_->levels.size())) return {};
  TMenuWindow* w = run_->levels[level];
  if (index < 0 || index >= static_cast<int>(w->ItemRects().size())) return {};
  return w->ClientToScreen(w->ItemRects()[index]);
}

// This only raises a flag. The loop in Popup sees it once the current message is done and closes
// the windows itself, so they still exist when this returns.
void TPopupMenu::CloseMenu() {
  if (run_) run_->done = true;
}

namespace {

// Works from the deepest level up, so a submenu goes before the window it came from. The pointer
// leaves the list before Free, so the list does not hold a freed window.
void CloseLevelsFrom(std::vector<TMenuWindow*>& levels, size_t from) {
  while (levels.size() > from) {
    TMenuWindow* w = levels.back();
    levels.pop_back();
    w->Free();
  }
}

// Moves the highlight to the next selectable item in the direction, wrapping round.
void Step(TMenuWindow& w, int direction) {
  const int n = w.Item().Count();
  if (n == 0) return;
  int i = w.Selected();
  // With no highlight, down starts at the first item and up at the last. Adding n keeps the
  // remainder from going negative: up from 0 among 4 items gives (0 - 1 + 4) % 4 = 3. At most n
  // tries are made, so a list with nothing selectable ends with the highlight unchanged.
  for (int k = 0; k < n; ++k) {
    i = i < 0 ? (direction > 0 ? 0 : n - 1) : (i + direction + n) % n;
    if (Selectable(w.Item().Items(i))) {
      w.Select(i);
      return;
    }
  }
}

}  // namespace

namespace {

// The chosen item while it lives: told when it is freed.
class TChosenItem : public TComponent {
 public:
  explicit TChosenItem(TMenuItem* item) : TComponent(nullptr), item_(item) { item_->FreeNotification(this); }
  ~TChosenItem() override {
    // Without this the item would later notify a destroyed watcher. If the item went first, item_
    // is already null and there is nothing to withdraw.
    if (item_) item_->RemoveFreeNotification(this);
  }
  TMenuItem* Item() const { return item_; }

 protected:
  void Notification(TComponent* component, TOperation operation) override {
    if (operation == opRemove && component == item_) item_ = nullptr;
    TComponent::Notification(component, operation);
  }

 private:
  TMenuItem* item_;
};

}  // namespace

void TPopupMenu::Popup(int x, int y) {
  if (run_ || !Application) return;
  // The handler runs before the visibility check, so it can still add, show or hide items for this
  // opening.
  if (OnPopup) OnPopup(this);
  bool any = false;
  for (int i = 0; i < items_->Count(); ++i) any = any || items_->Items(i)->Visible();
  if (!any) return;

  TRun run;
  run_ = &run;
  // The window enters levels before it is placed and shown, so the cleanup at the end of the loop
  // finds it even if one of those steps throws. The highlight is set before Show, and
  // OnWindowShown comes last, when WindowBounds already answers for the new level.
  auto open = [&](TMenuItem& item, TPoint at, int flipLeft, int flipBottom, bool selectFirst) {
    auto* w = new TMenuWindow(*this, item);
    run.levels.push_back(w);
    w->Place(at, flipLeft, flipBottom);
    if (selectFirst) Step(*w, 1);
    w->Show();
    if (run.levels.size() == 1) lastBounds_ = w->BoundsRect();
    if (OnWindowShown) OnWindowShown(static_cast<int>(run.levels.size()) - 1);
  };
  // Deeper levels close even when the item has no submenu to open, so moving to a plain item folds
  // the previous submenu. The new window overlaps its parent by the frame and starts one frame
  // higher, which lines up the rows: for an item at 102 the window starts at 100 and its first row
  // is at 102.
  auto openSub = [&](size_t level, int index, bool selectFirst) {
    TMenuWindow* w = run.levels[level];
    TMenuItem* it = w->Item().Items(index);
    CloseLevelsFrom(run.levels, level + 1);
    if (it->Count() == 0 || !Choosable(it)) return;
    const TRect r = w->ClientToScreen(w->ItemRects()[index]);
    open(*it, TPoint{w->BoundsRect().Right - kFrame, r.Top - kFrame}, w->BoundsRect().Left + kFrame, r.Bottom + kFrame,
         selectFirst);
  };
  // An item with sub-items opens them instead of being chosen, and one that is not choosable
  // leaves the menu open.
  auto choose = [&](size_t level, int index) {
    TMenuItem* it = run.levels[level]->Item().Items(index);
    if (!Choosable(it)) return;
    if (it->Count() > 0) {
      openSub(level, index, true);
      return;
    }
    run.chosen = it;
    run.done = true;
  };
  auto levelAt = [&](TPoint screen) -> int {
    // Submenus overlap their parents, so the search goes from the deepest level, the one shown
    // last, back to the first.
    for (int l = static_cast<int>(run.levels.size()) - 1; l >= 0; --l)
      if (run.levels[l]->BoundsRect().Contains(screen)) return l;
    return -1;
  };

  if (Application->CaptureControl()) Application->ReleaseCapture();
  Application->CancelHint();

  // The earlier hook is kept so that messages the menu has no use for still reach it.
  TMessageEvent previous = Application->OnMessage;
  Application->OnMessage = [&](TMsg& m, bool& handled) {
    switch (m.message) {
      case WM_KEYDOWN:
      case WM_SYSKEYDOWN: {
        // Keys count as handled even when the menu has no use for them, so they do not act on the
        // focused control behind it. They go to the deepest open level.
        handled = true;
        TMenuWindow& w = *run.levels.back();
        const size_t level = run.levels.size() - 1;
        switch (m.wParam) {
          case VK_DOWN: Step(w, 1); break;
          case VK_UP: Step(w, -1); break;
          case VK_RIGHT:
            if (w.Selected() >= 0 && w.Item().Items(w.Selected())->Count() > 0) openSub(level, w.Selected(), true);
            break;
          case VK_LEFT:
            // level is the index of the deepest window, so just that one closes; on the top menu
            // the key does nothing.
            if (level > 0) CloseLevelsFrom(run.levels, level);
            break;
          case VK_RETURN:
            if (w.Selected() >= 0) choose(level, w.Selected());
            break;
          case VK_ESCAPE:
            if (level > 0) CloseLevelsFrom(run.levels, level);
            else run.done = true;
            break;
          case VK_MENU:
          case VK_F10: run.done = true; break;
          default: break;
        }
        return;
      }
      // The menu has already taken the key press, so its release and character are swallowed too
      // and nothing is typed into the focused control.
      case WM_KEYUP:
      case WM_SYSKEYUP:
      case WM_CHAR:
      case WM_SYSCHAR: handled = true; return;
      case WM_LBUTTONDOWN:
      case WM_RBUTTONDOWN:
      case WM_MBUTTONDOWN:
      case WM_LBUTTONDBLCLK:
      case WM_RBUTTONDBLCLK:
      case WM_MBUTTONDBLCLK:
        handled = true;
        if (levelAt(m.pt) < 0) run.done = true;  // a press elsewhere closes without a choice
        return;
      case WM_LBUTTONUP:
      case WM_RBUTTONUP: {
        handled = true;
        const int l = levelAt(m.pt);
        // A release outside the menu leaves it open, so the button whose press opened it can be
        // let go there. A release on the frame finds no item and chooses nothing either.
        if (l < 0) return;
        const int i = run.levels[l]->IndexAt(m.pt);
        if (i >= 0) choose(static_cast<size_t>(l), i);
        return;
      }
      case WM_MOUSEMOVE: {
        const int l = levelAt(m.pt);
        // A move outside the menu is left unhandled and changes neither the highlight nor the open
        // levels.
        if (l < 0) return;
        handled = true;
        TMenuWindow& w = *run.levels[l];
        const int i = w.IndexAt(m.pt);
        // Without the second test, each small move within an item would close and reopen its
        // submenu. Over the frame the highlight stays as it was.
        if (i < 0 || i == w.Selected()) return;
        // A separator clears the highlight, and the levels below this one then close.
        w.Select(Selectable(w.Item().Items(i)) ? i : -1);
        if (w.Selected() >= 0) openSub(static_cast<size_t>(l), i, false);
        else CloseLevelsFrom(run.levels, static_cast<size_t>(l) + 1);
        return;
      }
      default:
        if (previous) previous(m, handled);
        return;
    }
  };
  {
    // Whatever ends the loop, the hook goes back and the windows close before the click runs.
    struct TRestore {
      TPopupMenu& menu;
      TRun& run;
      TMessageEvent previous;
      ~TRestore() {
        // The hook must go first: it reads run.levels.back() and would fail on an emptied list. As
        // a destructor this also runs when a handler throws out of the loop.
        Application->OnMessage = previous;
        CloseLevelsFrom(run.levels, 0);
        menu.run_ = nullptr;
      }
    } restore{*this, run, previous};
    open(*items_, TPoint{x, y}, x, y, false);
    // The program losing the activation (a click into another program's window, which the menu's own
    // windows never see) closes the menu as a press outside it does.
    const bool wasActive = Application->Active();
    while (!run.done && !Application->Terminated()) {
      Application->HandleMessage();
      // A menu opened while the program was already inactive must not close at its first message,
      // so only a change from active to inactive counts.
      if (wasActive && !Application->Active()) run.done = true;
    }
  }
  if (!run.chosen) return;
  // The choice runs once the message that made it has been handled, as a menu's command arrives after its
  // loop: the item's action may free the control whose mouse or key handler opened the menu (a form
  // reloaded from its own design menu), and that handler is still on the stack here. An item freed in
  // the meantime runs nothing.
  auto watch = std::make_shared<TChosenItem>(run.chosen);
  // The lambda shares ownership of the watcher, which keeps it alive until the queued call is
  // finished. It captures neither this nor run, so the call does not depend on the menu still
  // existing.
  Application->QueueCall([watch] {
    if (TMenuItem* item = watch->Item()) item->Click();
  });
}

}  // namespace kx::platform
