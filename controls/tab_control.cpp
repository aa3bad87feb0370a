// The tab control: sorting children into tabs and pages, the selection, page visibility, alignment,
// painting, and the tabs' keys and focus.
#include "controls/tab_control.h"

#include <algorithm>

#include "platform/ui/desktop_look.h"
#include "values/component_saver.h"

namespace kx {

using namespace platform;

namespace {

constexpr TColor kSelectedTabColour = 0xE0E0E0, kTabColour = 0xC0C0C0, kPageColour = 0xF0F0F0;
constexpr uint8_t kTabSkin = 5;

// Pairs BeginPaint with EndPaint by scope, so the skin is released on an early return or an
// exception too.
struct TSkinPaint {
  TCustomSkin& skin;
  TSkinPaint(TCustomSkin& s, TCanvas& c) : skin(s) { skin.BeginPaint(c); }
  ~TSkinPaint() { skin.EndPaint(); }
};

// Compares bare addresses, so callers must pass a pointer of the list's own element type; the item
// itself is not read. Gives -1 when it is not in the list.
template <class T>
int IndexIn(const std::vector<T*>& list, const void* item) {
  const auto it = std::find(list.begin(), list.end(), item);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

}  // namespace

// =============================================================================================
// TKxTab

TKxTab::TKxTab(TComponent* owner) : TKxImagePanel(owner) {
  SetSkinType(kTabSkin);
  SetFrame(fsRaised);
  SetSides(fsLeft | fsTop | fsRight);
  SetBounds(Left(), Top(), 50, 20);
  SetOptions(Options() | kpoFocusable | kpoFullRepaintOnResize);
  Image().SetStyle(isStretch | isProportional);
  Image().SetBorder(2);
  SetColor(kTabColour);
}

// Null when the tab has no parent or sits in some other kind of control; the callers in this class
// check for that.
TKxTabControl* TKxTab::TabControl() const { return dynamic_cast<TKxTabControl*>(Parent()); }

bool TKxTab::Selected() const {
  TKxTabControl* tc = TabControl();
  return tc && tc->GetSelectedTab() == this;
}

void TKxTab::SetSelected(bool selected) {
  if (!selected) return;
  if (TKxTabControl* tc = TabControl()) tc->SelectTab(this);
}

TControl* TKxTab::GetPage() const {
  TKxTabControl* tc = TabControl();
  // A tab not yet in the list has index -1, for which the tab control's GetPage returns null.
  return tc ? tc->GetPage(tc->IndexOfTab(this)) : nullptr;
}

void TKxTab::FocusChanged() {
  // This is how keyboard moves select: KeyDown just moves the focus, and the tab receiving it
  // selects itself here. A tab being destroyed must not change the selection.
  if (!IsDestroying() && Focused()) SetSelected(true);
  TKxImagePanel::FocusChanged();
}

void TKxTab::PaintFrame() {
  const TColor colour = Selected() ? kSelectedTabColour : kTabColour;
  // The comparison avoids setting the colour again on every paint.
  if (Color() != colour) SetColor(colour);
  TKxImagePanel::PaintFrame();
}

TSize TKxTab::GetContentSize() {
  TSize s = TKxImagePanel::GetContentSize();
  s.cx += 8;
  return s;
}

void TKxTab::SaveProperties(TObjMaker& maker) {
  TKxImagePanel::SaveProperties(maker);
  // Leaving the key out stands for false, which is the default LoadProperties reads.
  if (Selected()) TComponentSaver::StoreValue(maker, "Selected", MakeBoolCell(-1));
}

void TKxTab::LoadProperties(TObjMaker& maker) {
  TKxImagePanel::LoadProperties(maker);
  LoadedSelected = ReadBoolCell(TComponentSaver::FindValue(maker, "Selected"), false);
}

void TKxTab::WndProc(TMessage& m) {
  // For messages that carry no key this is merely the low 16 bits of WParam; it has an effect only
  // once the message proves to be one of the two below.
  const auto key = static_cast<uint16_t>(m.WParam);
  if (key == VK_LEFT || key == VK_RIGHT) {
    // Left and Right belong to the tab row, not to moving the focus between controls.
    if (m.Msg == CM_CHILDKEY) {
      m.Result = 0;
      return;
    }
    if (m.Msg == CM_WANTSPECIALKEY) {
      m.Result = 1;
      return;
    }
  }
  TKxImagePanel::WndProc(m);
}

void TKxTab::KeyDown(uint16_t& key, TShiftState shift) {
  TKxTabControl* tc = TabControl();
  if (tc && (key == VK_LEFT || key == VK_RIGHT)) {
    const int n = tc->GetTabCount();
    const int i = tc->IndexOfTab(this);
    if (n > 0 && i >= 0) {
      // Wraps at both ends: with 3 tabs, Left on tab 0 goes to 2, and Right on tab 2 gives (2 + 1)
      // % 3 = 0.
      const int next = key == VK_LEFT ? (i == 0 ? n - 1 : i - 1) : (i + 1) % n;
      if (TKxTab* t = tc->GetTab(next)) t->SetFocus();
    }
  }
  TKxImagePanel::KeyDown(key, shift);
}

// =============================================================================================
// TKxTabControl

TKxTabControl::TKxTabControl(TComponent* owner) : TKxCustomPanel(owner) {
  SetSkinType(0);
  SetFrame(fsRaised);
}

TKxTab* TKxTabControl::AddTab(std::string_view caption, std::string_view imageAddr) {
  // Alignment waits until both the tab and its page are in place, and the local struct turns it on
  // again on every way out.
  DisableAlign();
  struct TEnable {
    TWinControl* w;
    ~TEnable() { w->EnableAlign(); }
  } enable{this};
  auto* tab = new TKxTab(this);
  tab->Text().SetText(caption);
  tab->Image().SetImageAddr(imageAddr);
  tab->SetParent(this);
  // Tab and page are tied together by nothing but equal positions in their two lists, so they are
  // added as a pair, tab first.
  auto* page = new TKxPanel(this);
  page->SetFrameWidth(0);
  page->SetColor(kPageColour);
  // The tab already has its parent here, so Selected can find the tab control. The first tab was
  // selected on insertion and its page starts visible; later pages start hidden.
  page->SetVisible(tab->Selected());
  page->SetParent(this);
  return tab;
}

int TKxTabControl::GetTabCount() const { return static_cast<int>(tabsShown_ ? tabs_.size() : pages_.size()); }

TKxTab* TKxTabControl::GetTab(int index) const {
  return index >= 0 && index < static_cast<int>(tabs_.size()) ? tabs_[index] : nullptr;
}

TKxTab* TKxTabControl::GetSelectedTab() const { return GetTab(selected_); }

TControl* TKxTabControl::GetPage(int index) const {
  return index >= 0 && index < static_cast<int>(pages_.size()) ? pages_[index] : nullptr;
}

TControl* TKxTabControl::GetSelectedPage() const { return GetPage(selected_); }

int TKxTabControl::IndexOfPage(const TControl* page) const { return IndexIn(pages_, page); }
int TKxTabControl::IndexOfTab(const TKxTab* tab) const { return IndexIn(tabs_, tab); }

// Null, or a tab that is not in this control, clears the selection instead of being ignored.
void TKxTabControl::SelectTab(TKxTab* tab) { SetTabIndex(tab ? IndexOfTab(tab) : -1); }
void TKxTabControl::SelectPage(TControl* page) { SetTabIndex(page ? IndexOfPage(page) : -1); }

void TKxTabControl::RefreshTab(TKxTab* tab) {
  // Callers hand in lookup results unchecked, so null is accepted here.
  if (!tab || tab->IsDestroying()) return;
  const bool selected = tab == GetSelectedTab();
  // Just the selected tab is a tab stop, so the Tab key enters the row in one place and Left and
  // Right move within it.
  tab->SetTabStop(selected);
  tab->SetState(selected ? tab->State() | ssPressed : tab->State() & ~ssPressed);
  tab->SetColor(selected ? kSelectedTabColour : kTabColour);
  tab->Invalidate();
}

void TKxTabControl::ApplyPageVisibility() {
  if (updateLock_ > 0) return;
  // An index without a page, such as -1, hides all pages.
  for (size_t i = 0; i < pages_.size(); ++i) pages_[i]->SetVisible(static_cast<int>(i) == selected_);
}

void TKxTabControl::SetTabIndex(int index) {
  if (index == selected_) return;
  // The old tab is fetched before the index changes and refreshed after it, because RefreshTab
  // compares with the current selection.
  TKxTab* old = tabsShown_ ? GetSelectedTab() : nullptr;
  selected_ = index;
  RefreshTab(old);
  RefreshTab(GetSelectedTab());
  ApplyPageVisibility();
  // Fires last, so a handler sees the new index and, unless an update is open, the new page
  // already shown.
  if (OnChange) OnChange(this);
}

void TKxTabControl::EndUpdate() {
  // An end without a begin is ignored, which keeps the lock from going below zero.
  if (updateLock_ == 0) return;
  if (--updateLock_ == 0) ApplyPageVisibility();
}

void TKxTabControl::SetTabsShown(bool shown) {
  if (shown == tabsShown_) return;
  tabsShown_ = shown;
  for (TKxTab* t : tabs_) t->SetVisible(shown);
  Realign();
  Invalidate();
}

void TKxTabControl::MovePage(TControl* page, int newIndex) {
  const int from = IndexOfPage(page);
  if (from < 0) return;
  // The page is remembered rather than its index, since the move can shift the index.
  TControl* selectedPage = GetSelectedPage();
  newIndex = std::clamp(newIndex, 0, GetPageCount() - 1);
  pages_.erase(pages_.begin() + from);
  // Inserting after the removal makes newIndex the final position: moving A to 2 in A B C D leaves
  // B C D, then gives B C A D.
  pages_.insert(pages_.begin() + newIndex, page);
  // There may be fewer tabs than pages. A page without a tab moves alone, and a tab's target is
  // cut to the list's end: with 2 tabs and 4 pages, moving 0 to 3 puts the tab at 1.
  if (from < static_cast<int>(tabs_.size())) {
    TKxTab* tab = tabs_[from];
    tabs_.erase(tabs_.begin() + from);
    tabs_.insert(tabs_.begin() + std::min<int>(newIndex, static_cast<int>(tabs_.size())), tab);
  }
  // Set directly and not through SetTabIndex: the same page stays selected, so OnChange does not
  // fire.
  if (selectedPage) selected_ = IndexOfPage(selectedPage);
  for (TKxTab* t : tabs_) RefreshTab(t);
  ApplyPageVisibility();
  Realign();
}

// ---- children coming and going

void TKxTabControl::ControlInserted(TControl* control) {
  if (auto* tab = dynamic_cast<TKxTab*>(control)) {
    tabs_.push_back(tab);
    tab->SetVisible(tabsShown_);
  } else {
    pages_.push_back(control);
    // A page added after its window took the screen's scale (the font's resolution tells) was made at
    // the plain scale: it takes the window's scale as the pages before it did.
    const int ppi = Font().PixelsPerInch();
    if (ppi != platform::kDefaultPixelsPerInch && !IsDestroying()) control->ScaleBy(ppi, platform::kDefaultPixelsPerInch);
  }
  if (OnControlAdded) OnControlAdded(this, control);
  // The first child, tab or page, selects index 0 and so fires OnChange, possibly before the tab's
  // page exists; the next line shows that page when it arrives.
  if (selected_ < 0) SetTabIndex(0);
  if (IndexOfPage(control) >= 0 && updateLock_ == 0) control->SetVisible(IndexOfPage(control) == selected_);
  // For a page the cast gives null, which RefreshTab ignores.
  RefreshTab(dynamic_cast<TKxTab*>(control));
}

void TKxTabControl::ControlRemoved(TControl* control) {
  // Must be asked before the erasing below, after which the control is in neither list.
  const bool page = IndexOfPage(control) >= 0;
  std::erase(tabs_, control);
  std::erase(pages_, control);
  // A selection moved back inside the count shows its page too, whichever of a tab and its page
  // goes first.
  const bool moved = selected_ >= GetTabCount();
  // With 3 tabs and the last selected, removing one gives 2 - 1 = 1; removing the only one gives
  // -1, no selection. OnChange does not fire here.
  if (moved) selected_ = GetTabCount() - 1;
  // Removing a page below the selection leaves the index alone, so it now names the following page
  // and visibility has to be applied again.
  if (moved || page) {
    RefreshTab(GetSelectedTab());
    ApplyPageVisibility();
  }
}

void TKxTabControl::WndProc(TMessage& m) {
  // LParam tells insertion from removal. The lists are brought up to date before Realign, which
  // lays out from them; during destruction they are left alone.
  if (m.Msg == CM_CONTROLCHANGE && !IsDestroying()) {
    auto* control = reinterpret_cast<TControl*>(m.WParam);
    if (m.LParam) ControlInserted(control);
    else ControlRemoved(control);
    Invalidate();
    Realign();
  }
  TKxCustomPanel::WndProc(m);
}

// ---- geometry and painting

void TKxTabControl::ComputeAreas() {
  const TRect client = GetClientRect();
  int tallest = 0;
  if (tabsShown_)
    for (TKxTab* t : tabs_) tallest = std::max(tallest, t->Height());
  // The 2 is the gap above the tabs that AlignControls leaves: tabs 20 high give a row of 22, and
  // the page area starts there. A hidden row has height 0, so the page area takes the whole client
  // rectangle.
  const int tabHeight = tabsShown_ ? tallest + 2 : 0;
  tabArea_ = {client.Left, client.Top, client.Right, std::min(client.Bottom, client.Top + tabHeight)};
  pageArea_ = {client.Left, tabArea_.Bottom, client.Right, client.Bottom};
}

TRect TKxTabControl::GetContentRect() {
  ComputeAreas();
  TRect out;
  GetSkin().GetContentRect(pageArea_, Frame(), out, FrameWidth(), Sides());
  return out;
}

void TKxTabControl::AlignControls(TControl* control, TRect& rect) {
  TKxCustomPanel::AlignControls(control, rect);
  const TRect content = GetContentRect();  // computes the areas
  if (tabsShown_) {
    int x = 2;
    for (TKxTab* t : tabs_) {
      const int w = t->GetPreferredSize().cx;
      t->SetBounds(x, 2, w, t->Height());
      x += w;
    }
  }
  // Hidden pages are passed over and keep the bounds they had.
  for (TControl* page : pages_)
    if (page->Visible()) page->SetBoundsRect(content);
}

TSize TKxTabControl::GetContentSize() {
  TSize size;
  if (TControl* page = GetSelectedPage()) {
    // A panel can tell the size it wants; for other controls the present size stands in.
    if (auto* p = AsPanel(page)) size = p->GetPreferredSize();
    else size = {page->Width(), page->Height()};
  }
  if (tabsShown_) {
    // Starts at 2 to match the left offset at which AlignControls places the first tab.
    int tabsWidth = 2;
    for (TKxTab* t : tabs_) tabsWidth += t->GetPreferredSize().cx;
    size.cx = std::max(size.cx, tabsWidth);
  }
  return size;
}

void TKxTabControl::PaintBackground() {
  if (Options() & kpoNoBackground) return;
  ComputeAreas();
  TSkinPaint p(GetSkin(), Canvas());
  p.skin.BackgroundColor = ColorToRGB(Color());
  p.skin.DrawBackground(tabArea_, State());
  // The page area is filled here just when there is no page to cover it.
  if (pages_.empty()) p.skin.DrawBackground(pageArea_, State());
}

void TKxTabControl::PaintFrame() {
  if (Transparent() || (Options() & kpoNoFrame)) return;
  // Recomputed so that painting does not depend on an earlier alignment.
  ComputeAreas();
  TSkinPaint p(GetSkin(), Canvas());
  p.skin.FrameColor = ColorToRGB(FrameColor1());
  p.skin.BackgroundColor = ColorToRGB(Color());
  if (Parent()) p.skin.ParentColor = ColorToRGB(Parent()->Color());
  p.skin.DrawFrame(pageArea_, Frame(), FrameWidth(), Sides(), State());
}

// =============================================================================================
// TKxPageControl

TKxPageControl::TKxPageControl(TComponent* owner) : TKxTabControl(owner) {
  // With the row hidden, GetTabCount counts pages, so the selection is kept in range by pages
  // alone.
  SetTabsShown(false);
  SetFrame(fsSolid);
  SetFrameWidth(0);
}

}  // namespace kx
