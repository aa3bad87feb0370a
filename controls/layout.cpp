/*
 * Places panels and nested layouts in a row, a column or wrapped flow rows. Changes to items and
 * settings lead to Arrange(), which waits while an update is open or the topmost panel has no
 * parent or window handle. It measures the items that take part into work_, computes their
 * rectangles there and then applies them. Preferred sizes are gathered from nested layouts
 * upwards, while rectangles are handed down, each nested layout arranging itself when it gets its
 * own. A layout deletes its nested layouts but only releases its panels.
 */
#include "controls/layout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "controls/custom_panel.h"
#include "foundation/errors.h"
#include "platform/ui/ui_types.h"

namespace kx {

namespace {

// Rounds to the nearest integer, halves to even.
int32_t RoundEven(float v) { return static_cast<int32_t>(std::nearbyint(v)); }

// Returns a reference so that one routine can fill either axis; calling it with !row gives the
// cross axis.
int32_t& Main(TSize& s, bool row) { return row ? s.cx : s.cy; }

const void* ItemKey(const TKxLayout::TItem& item) {
  return item.Panel ? static_cast<const void*>(item.Panel) : static_cast<const void*>(item.Layout);
}

}  // namespace

TKxLayout::TKxLayout() = default;

// The update is opened before the owner is set, so nothing is arranged until the caller ends it.
// The smart pointer deletes the new layout if SetOwner() raises.
TKxLayout* TKxLayout::CreateIn(TKxCustomPanel* owner, bool openUpdate, uint8_t mode) {
  std::unique_ptr<TKxLayout> l(new TKxLayout());
  if (openUpdate) l->BeginUpdate(1);
  l->SetOwner(owner);  // raises when the panel has a layout already
  l->SetMode(mode);
  return l.release();
}

// An update opened here adds to those taken over from the parent in SetOwner(), so both must end
// before the layout arranges.
TKxLayout* TKxLayout::CreateIn(TKxLayout* owner, bool openUpdate, uint8_t mode) {
  auto* l = new TKxLayout();
  if (openUpdate) l->BeginUpdate(1);
  l->SetOwner(owner);
  l->SetMode(mode);
  return l;
}

// destroying_ is set first, so removals on the way neither arrange nor notify. The hook runs while
// owner and items are still linked. A panel's record is popped only if SetLayout(nullptr) left it
// in place, which guarantees that the loop gets shorter.
TKxLayout::~TKxLayout() {
  destroying_ = true;
  if (LayoutDestroyedHook) LayoutDestroyedHook(this);
  LeaveOwner();
  while (!items_.empty()) {
    const TItem item = items_.back();
    if (item.Layout) {
      item.Layout->ownerLayout_ = nullptr;  // already leaving: no removal back into this layout
      items_.pop_back();
      delete item.Layout;
    } else {
      item.Panel->SetLayout(nullptr);
      if (!items_.empty() && items_.back().Panel == item.Panel) items_.pop_back();
    }
  }
}

// The margin is set while there is no owner, so it causes no arranging; zero keeps the parent's
// margin from being added to by a second one.
TKxLayout* TKxLayout::AddSubLayout() {
  auto* l = new TKxLayout();
  l->SetMargin(0);
  l->SetOwner(this);
  l->SetMode(lmRow);
  return l;
}

// ---- ownership

void TKxLayout::LeaveOwner() {
  // The link is cleared before the owner is told, so calls coming back find the layout already
  // free. Updates taken over from a parent layout are given back, except during destruction.
  if (ownerLayout_) {
    TKxLayout* parent = ownerLayout_;
    ownerLayout_ = nullptr;
    parent->RemoveRecord(this);
    if (!destroying_) EndUpdate(parent->updateCount_);
  } else if (ownerPanel_) {
    TKxCustomPanel* panel = ownerPanel_;
    ownerPanel_ = nullptr;
    if (panel->OwnLayout() == this) panel->SetOwnLayout(nullptr);
  }
}

void TKxLayout::SetOwner(TKxCustomPanel* panel) {
  if (panel) {
    // The children of a panel live in its client container.
    if (auto* client = dynamic_cast<TKxCustomPanel*>(panel->GetClientContainer())) panel = client;
  }
  // Compared only after the panel was replaced by its client container, so passing the outer panel
  // again changes nothing.
  if (panel == ownerPanel_ && !ownerLayout_) return;
  LeaveOwner();
  if (panel) {
    // ownerPanel_ is set only after this call succeeds. If it raises, the old owner has already
    // been left and the layout has none.
    panel->SetOwnLayout(this);  // raises when the panel has another one
    ownerPanel_ = panel;
  }
  Arrange();
}

void TKxLayout::SetOwner(TKxLayout* layout) {
  if (layout == ownerLayout_ && !ownerPanel_) return;
  LeaveOwner();
  if (layout) {
    // The link comes before the record because adding the record can arrange the parent, which
    // places this layout, and it must find its topmost panel by then. The parent's open updates
    // are taken over afterwards.
    ownerLayout_ = layout;
    layout->AddRecord({nullptr, this, GetWidth(), GetHeight()});
    BeginUpdate(layout->updateCount_);
  }
  Arrange();
}

TKxCustomPanel* TKxLayout::GetOwnerControl() const {
  const TKxLayout* l = this;
  while (l->ownerLayout_) l = l->ownerLayout_;
  return l->ownerPanel_;
}

// Until the topmost panel has a parent and a window handle, arranging does nothing.
bool TKxLayout::IsLive() const {
  TKxCustomPanel* p = GetOwnerControl();
  return p && p->Parent() && p->HandleAllocated();
}

// ---- scale

void TKxLayout::ChangeScale(int num, int den) {
  using platform::ScaleSize;
  // Only stored numbers are scaled, without arranging. For a panel that is its registered size
  // here, not the panel itself; nested layouts scale themselves through the recursion.
  margin_ = ScaleSize(margin_, num, den);
  spacing_ = ScaleSize(spacing_, num, den);
  rect_ = {ScaleSize(rect_.Left, num, den), ScaleSize(rect_.Top, num, den), ScaleSize(rect_.Right, num, den),
           ScaleSize(rect_.Bottom, num, den)};
  for (TItem& item : items_) {
    item.Width = ScaleSize(item.Width, num, den);
    item.Height = ScaleSize(item.Height, num, den);
    if (item.Layout) item.Layout->ChangeScale(num, den);
  }
}

// ---- items

void TKxLayout::AddItem(TKxCustomPanel* panel) {
  // Membership is changed from the panel's side, so that panel and layout agree; no record is
  // added directly here.
  if (panel && panel->Layout() != this) panel->SetLayout(this);
}

void TKxLayout::AddItem(TKxLayout* layout) {
  if (layout) layout->SetOwner(this);
}

// A panel's size replaces whatever size was passed in. In a live layout the rectangle grows to
// hold the new content but does not shrink, and panel items are told even when nothing could be
// arranged.
void TKxLayout::AddRecord(TItem item) {
  if (item.Panel) {
    item.Width = item.Panel->Width();
    item.Height = item.Panel->Height();
  }
  items_.push_back(item);
  if (IsLive()) {
    TSize s;
    GetContentSize(s);
    rect_.Right = std::max(rect_.Right, rect_.Left + s.cx);
    rect_.Bottom = std::max(rect_.Bottom, rect_.Top + s.cy);
    Arrange();
  }
  TellPanelItems();
}

void TKxLayout::RemoveItem(const void* item) {
  const int i = IndexOf(item);
  if (i < 0) return;
  if (TKxCustomPanel* p = items_[i].Panel) {
    p->SetLayout(nullptr);
    return;
  }
  RemoveRecord(item);
}

void TKxLayout::RemoveRecord(const void* item) {
  const int i = IndexOf(item);
  if (i < 0) return;
  items_.erase(items_.begin() + i);
  if (destroying_) return;
  TellPanelItems();
  Arrange();
}

// The index is the final place, because the record is taken out before it is inserted. Moving A to
// 2 in A, B, C, D gives B, C, A, D.
void TKxLayout::MoveItem(const void* item, int newIndex) {
  const int i = IndexOf(item);
  if (i < 0) RaiseKxError(kLayoutItemNotRegistered);
  newIndex = std::clamp(newIndex, 0, GetCount() - 1);
  const TItem rec = items_[i];
  items_.erase(items_.begin() + i);
  items_.insert(items_.begin() + newIndex, rec);
  TellPanelItems();
  Arrange();
}

void TKxLayout::SetIndex(int newIndex) {
  if (!ownerLayout_) throw platform::EUiError("Invalid class typecast");
  ownerLayout_->MoveItem(this, newIndex);
}

// Compares plain addresses, so the caller must pass the item as a TKxCustomPanel or TKxLayout
// pointer; a pointer to another base could differ.
int TKxLayout::IndexOf(const void* item) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].Panel == item || items_[i].Layout == item) return static_cast<int>(i);
  return -1;
}

void TKxLayout::TellPanelItems() {
  // Works on a copy, so a panel that adds or removes items in answer cannot invalidate the walk.
  const auto copy = items_;
  for (const TItem& it : copy)
    if (it.Panel) it.Panel->LayoutChanged();
}

// ---- settings

void TKxLayout::SetMode(uint8_t mode) {
  if (mode == mode_) return;
  mode_ = mode;
  TellPanelItems();
  Arrange();
}

void TKxLayout::SetSpacing(int32_t v) { StoreAndArrange(spacing_, v); }
void TKxLayout::SetMargin(int32_t v) { StoreAndArrange(margin_, v); }
void TKxLayout::SetWidthSizing(uint8_t v) { StoreAndArrange(widthSizing_, v); }
void TKxLayout::SetHeightSizing(uint8_t v) { StoreAndArrange(heightSizing_, v); }

// A parent layout places its nested layouts through this call. In a layout owned by a panel,
// Arrange() replaces the value with the panel's content rectangle once it is live and not
// updating.
void TKxLayout::SetRect(const TRect& r) {
  rect_ = r;
  Arrange();
}

int TKxLayout::GetWidth() const { return std::max(0, rect_.Right - rect_.Left); }
int TKxLayout::GetHeight() const { return std::max(0, rect_.Bottom - rect_.Top); }

void TKxLayout::SetWidth(int32_t v) { SetExtent(v, true); }
void TKxLayout::SetHeight(int32_t v) { SetExtent(v, false); }

void TKxLayout::SetExtent(int32_t v, bool width) {
  if (ownerLayout_) {
    // Inside a parent layout the value is this layout's registered size there.
    const int i = ownerLayout_->IndexOf(this);
    if (i >= 0) (width ? ownerLayout_->items_[i].Width : ownerLayout_->items_[i].Height) = v;
  } else if (v != (width ? GetWidth() : GetHeight())) {
    // The left and top edges stay in place; only the far edge moves.
    if (width) rect_.Right = rect_.Left + v;
    else rect_.Bottom = rect_.Top + v;
  }
  Arrange();
}

// ---- updates and visibility

void TKxLayout::BeginUpdate(int count) {
  // Nested layouts are held too, since a change inside one could otherwise arrange it during the
  // update.
  updateCount_ += count;
  for (const TItem& it : items_)
    if (it.Layout) it.Layout->BeginUpdate(1);
}

void TKxLayout::EndUpdate(int count) {
  if (updateCount_ == 0) return;
  // Nested layouts end first, while this count is still above zero, so their own Arrange() returns
  // early. The call below then places them with their final rectangles, and they arrange once from
  // there.
  for (const TItem& it : items_)
    if (it.Layout) it.Layout->EndUpdate(1);
  updateCount_ = std::max(0, updateCount_ - count);
  if (updateCount_ == 0) Arrange();
}

bool TKxLayout::GetVisible() const {
  // An empty layout has only its own flag; with items it is visible as soon as one of them is.
  if (items_.empty()) return visible_;
  for (const TItem& it : items_)
    if (it.Panel ? it.Panel->Visible() : it.Layout->GetVisible()) return true;
  return false;
}

void TKxLayout::SetVisible(bool v) {
  if (v == GetVisible()) return;
  visible_ = v;
  if (IsUpdating()) {
    const auto copy = items_;
    for (const TItem& it : copy) {
      if (it.Panel) it.Panel->SetVisible(v);
      else it.Layout->SetVisible(v);
    }
  }
  Arrange();
}

int TKxLayout::GetVisibleCount() const {
  int n = 0;
  for (const TItem& it : items_) n += ItemTakesPart(it);
  return n;
}

bool TKxLayout::ItemTakesPart(const TItem& item) const {
  if (item.Layout) return item.Layout->GetVisible();
  const TKxCustomPanel* p = item.Panel;
  // A panel being shown counts before its visible flag is set, so room is ready for it. One that
  // is being destroyed or has no parent is left out.
  return !p->IsDestroying() && p->Parent() && (p->Visible() || (p->Status() & kpsShowing));
}

// ---- measuring

void TKxLayout::Measure(const TItem& item, TWork& w) {
  // Three sizes are kept apart: the registered one is the share asked for, the preferred one the
  // lower bound and the maximum the upper bound. A nested layout has no upper bound.
  w.Item = item;
  w.RegW = item.Width;
  w.RegH = item.Height;
  if (item.Panel) {
    TKxCustomPanel* p = item.Panel;
    w.Rect = p->BoundsRect();
    const TSize pref = p->GetPreferredSize(), max = p->GetSizeLimit();
    w.PrefW = pref.cx;
    w.PrefH = pref.cy;
    w.MaxW = max.cx;
    w.MaxH = max.cy;
    w.WidthSizing = p->WidthSizing();
    w.HeightSizing = p->HeightSizing();
  } else {
    TKxLayout* l = item.Layout;
    w.Rect = l->rect_;
    TSize pref;
    l->GetContentSize(pref);
    w.PrefW = pref.cx;
    w.PrefH = pref.cy;
    w.MaxW = w.MaxH = kLayoutUnbounded;
    w.WidthSizing = l->widthSizing_;
    w.HeightSizing = l->heightSizing_;
  }
  // Fixed sizing closes both bounds on the registered size, overriding the panel's own preference
  // and limit.
  if (w.WidthSizing == kSizingFixed) w.PrefW = w.MaxW = w.RegW;
  if (w.HeightSizing == kSizingFixed) w.PrefH = w.MaxH = w.RegH;
  w.Length = 0;
  w.Final = 0;
  w.Fixed = false;
}

void TKxLayout::BuildWork() {
  work_.clear();  // the array keeps its storage between arrangements
  for (const TItem& it : items_) {
    if (!ItemTakesPart(it)) continue;
    work_.emplace_back();
    Measure(it, work_.back());
  }
}

void TKxLayout::GetContentSize(TSize& size) {
  size = {};
  if (mode_ == lmRow || mode_ == lmColumn) ContentSizeLine(mode_ == lmRow, size);
  else if (mode_ == lmFlow) ContentSizeFlow(size);
}

void TKxLayout::ContentSizeLine(bool row, TSize& size) {
  // Summed in 64 bits, so large sizes cannot overflow before the clamp. Each item adds one gap and
  // the last is taken off again: margin 8, spacing 4 and widths 50 and 30 give 16 + 54 + 34 - 4 =
  // 100.
  int64_t main = 2 * int64_t{margin_};
  int32_t cross = 0;
  bool any = false;
  for (const TItem& it : items_) {
    if (!ItemTakesPart(it)) continue;
    TWork w;
    Measure(it, w);
    main += (row ? w.PrefW : w.PrefH) + int64_t{spacing_};
    cross = std::max(cross, row ? w.PrefH : w.PrefW);
    any = true;
  }
  if (any) main -= spacing_;
  const int32_t m = static_cast<int32_t>(std::clamp<int64_t>(main, 0, kLayoutUnbounded));
  Main(size, row) = m;
  Main(size, !row) = cross + 2 * margin_;
}

void TKxLayout::ContentSizeFlow(TSize& size) {
  std::vector<TWork> measured;
  int32_t widest = 0;
  for (const TItem& it : items_) {
    if (!ItemTakesPart(it)) continue;
    measured.emplace_back();
    Measure(it, measured.back());
    widest = std::max(widest, measured.back().PrefW);
  }
  // The height depends on the layout's present width, which decides where rows break. The width
  // returned is that of the widest single item, not of a row.
  const auto [y, h] = BreakFlowRows(measured, [](size_t, size_t, int, int) {});
  size.cx = widest + 2 * margin_;
  size.cy = y + h + margin_;
}

// ---- arranging

void TKxLayout::Arrange() {
  // arranging_ stops calls that come back while items are being placed.
  if (destroying_ || arranging_) return;
  if (updateCount_ > 0 || (ownerLayout_ && ownerLayout_->updateCount_ > 0) || !IsLive()) return;
  // Refreshed even when there are no items, so the size is right when the first one arrives.
  if (ownerPanel_) rect_ = ownerPanel_->GetContentRect();
  if (items_.empty() || (ownerPanel_ && !ownerPanel_->Parent())) return;
  arranging_ = true;
  // Placing the items re-aligns the owner; its own call back into this layout is the one running.
  if (ownerPanel_) ownerPanel_->DisableAlign();
  struct TDone {
    TKxLayout* l;
    ~TDone() {
      // Alignment is enabled while arranging_ is still set, so a realignment it sets off cannot
      // start another run. The destructor does this on exceptions too.
      if (l->ownerPanel_) l->ownerPanel_->EnableAlign();
      l->arranging_ = false;
    }
  } done{this};
  // Placing an item may show or hide another (a scroll panel's client panel whose content fits its new
  // size hides a bar): the owner's realignment that asks for is lost while this one runs, so the items
  // are placed again until the ones taking part stay the same (a few passes at most: bars that show and
  // hide each other in turn need not settle).
  std::vector<const void*> placed, taking;
  for (int pass = 0; pass < 3; ++pass) {
    BuildWork();
    placed.clear();
    for (const TWork& w : work_) placed.push_back(ItemKey(w.Item));
    ArrangeWork();
    taking.clear();
    for (const TItem& it : items_)
      if (ItemTakesPart(it)) taking.push_back(ItemKey(it));
    if (taking == placed) break;
  }
  ++arrangeRuns_;
}

void TKxLayout::ArrangeWork() {
  // In other modes nothing is computed, and the items keep the rectangles they were measured with.
  if (mode_ == lmRow || mode_ == lmColumn) ArrangeLine(mode_ == lmRow);
  else if (mode_ == lmFlow) ArrangeFlow();
  // Work records are copied out: placing an item may arrange nested layouts that measure anew.
  const auto placed = work_;
  for (const TWork& w : placed) {
    if (w.Item.Panel) w.Item.Panel->SetBounds(w.Rect.Left, w.Rect.Top, w.Rect.Width(), w.Rect.Height());
    else w.Item.Layout->SetRect(w.Rect);
  }
}

void TKxLayout::ArrangeLine(bool row) {
  const int n = static_cast<int>(work_.size());
  const int gaps = std::max(0, (n - 1) * spacing_);
  const int mainExtent = row ? rect_.Width() : rect_.Height();
  const int crossExtent = row ? rect_.Height() : rect_.Width();
  // What is left for the items: an extent of 300 with margin 10, spacing 5 and three items gives
  // 300 - 20 - 10 = 270.
  const int32_t freeLength = mainExtent - 2 * margin_ - gaps;
  const float length = static_cast<float>(freeLength);
  const int cross = crossExtent - 2 * margin_;
  auto pref = [row](const TWork& w) { return row ? w.PrefW : w.PrefH; };
  auto max = [row](const TWork& w) { return row ? w.MaxW : w.MaxH; };

  for (TWork& w : work_) {
    w.Length = static_cast<float>(row ? w.RegW : w.RegH);
    // Content sizing fixes the item at its preferred size on that axis, across the line as well as
    // along it.
    if (w.WidthSizing == kSizingContent) {
      w.MaxW = w.RegW = w.PrefW;
      if (row) w.Length = static_cast<float>(w.PrefW);
    } else if (w.WidthSizing == kSizingFixed) {
      w.PrefW = w.MaxW = w.RegW;
      if (row) w.Length = static_cast<float>(w.RegW);
    }
    if (w.HeightSizing == kSizingContent) {
      w.MaxH = w.RegH = w.PrefH;
      if (!row) w.Length = static_cast<float>(w.PrefH);
    } else if (w.HeightSizing == kSizingFixed) {
      w.PrefH = w.MaxH = w.RegH;
      if (!row) w.Length = static_cast<float>(w.RegH);
    }
    const uint8_t sizing = row ? w.WidthSizing : w.HeightSizing;
    w.Fixed = sizing == kSizingContent || sizing == kSizingFixed;
  }

  // Share the free length; items that hit a bound are fixed there and the rest share again. Each
  // round fixes at least one item or ends, so n + 1 rounds suffice.
  bool allFixed = false;
  // With 270 free, a fixed 60 and shares of 100 and 200, the ratio is 210 / 300 = 0.7, giving 70
  // and 140. If the second needs at least 150, it is fixed there, and the first shrinks to 270 -
  // 60 - 150 = 60 in the next round.
  for (int round = 0; round <= n + 1; ++round) {
    float fixedSum = 0, shareSum = 0;
    allFixed = true;
    for (const TWork& w : work_) {
      if (w.Fixed) {
        fixedSum += static_cast<float>(RoundEven(w.Length));
      } else {
        shareSum += w.Length;
        if (w.Length > 0) allFixed = false;
      }
    }
    if (allFixed || std::fabs(fixedSum + shareSum - length) < 1) break;
    const float ratio = shareSum > 0 ? (length - fixedSum) / shareSum : 0;
    for (TWork& w : work_) {
      if (w.Fixed) continue;
      float v = w.Length * ratio;
      if (v < static_cast<float>(pref(w))) {
        v = static_cast<float>(pref(w));
        w.Fixed = true;
      }
      if (v > static_cast<float>(max(w))) {
        v = static_cast<float>(max(w));
        w.Fixed = true;
      }
      w.Length = v;
    }
  }

  int64_t sum = 0;
  for (TWork& w : work_) {
    w.Final = RoundEven(w.Length);
    sum += w.Final;
  }
  // When no item can stretch, space left over stays empty at the end of the line.
  if (!allFixed) {
    // Spread the rounding remainder a pixel at a time from the last item; stop when a whole walk
    // finds no item that can take or give one (the pixels left over stay unspread).
    int64_t rest = freeLength - sum;
    // With 100 free and three equal items, rounding gives 33 each; the pixel left over makes the
    // last one 34.
    while (rest != 0) {
      bool moved = false;
      for (int i = n - 1; i >= 0 && rest != 0; --i) {
        TWork& w = work_[i];
        if (rest > 0 && w.Final < max(w)) {
          ++w.Final;
          --rest;
          moved = true;
        } else if (rest < 0 && w.Final > pref(w)) {
          --w.Final;
          ++rest;
          moved = true;
        }
      }
      if (!moved) break;
    }
  }

  TPoint cursor{rect_.Left + margin_, rect_.Top + margin_};
  for (TWork& w : work_) {
    // Items fill the cross axis up to their maximum and are centred if it is smaller: 20 in a
    // cross size of 40 leaves 10 on either side. A cross size below the preferred one is not
    // prevented.
    const int crossSize = std::min(row ? w.MaxH : w.MaxW, cross);
    const int shift = (cross - crossSize) / 2;
    if (row) {
      w.Rect = {cursor.X, cursor.Y + shift, cursor.X + w.Final, cursor.Y + shift + crossSize};
      cursor.X += w.Final + spacing_;
    } else {
      w.Rect = {cursor.X + shift, cursor.Y, cursor.X + shift + crossSize, cursor.Y + w.Final};
      cursor.Y += w.Final + spacing_;
    }
  }
}

void TKxLayout::CloseFlowRow(size_t first, size_t end, int y, int h) {
  int x = margin_;
  for (size_t i = first; i < end; ++i) {
    TWork& w = work_[i];
    // Centres each item in the height of its row: 20 high in a row of 40 starting at 10 gives a
    // top of 20.
    const int top = y + (h - w.PrefH) / 2;
    w.Rect = {x, top, x + w.PrefW, top + w.PrefH};
    x += std::max(0, w.PrefW) + spacing_;
  }
}

void TKxLayout::ArrangeFlow() {
  const auto [y, h] = BreakFlowRows(work_, [this](size_t first, size_t end, int top, int height) {
    CloseFlowRow(first, end, top, height);
  });
  // Breaking rows closes a row only when the next one starts, so the last must be closed here.
  // lastRowStart_ is overwritten by any other measuring and has to be read right after the call.
  CloseFlowRow(lastRowStart_, work_.size(), y, h);
}

// Both measuring and arranging break rows here, so the reported height matches the placement. With
// 80 usable, spacing 5 and widths 40, 30 and 50, the first two use 75 and the third opens a new
// row. That row's used length starts at 55, with the next gap already counted, so an item 25 wide
// still fits at exactly 80.
template <class F>
std::pair<int, int> TKxLayout::BreakFlowRows(const std::vector<TWork>& records, F&& close) {
  // Flow rows are measured from the owner's client origin, not from the rectangle's corner. A first
  // record that does not fit closes the still empty first row, so it starts one spacing lower.
  const int a = GetWidth() - 2 * margin_;
  int y = margin_, h = 0, u = 0, g = 0;
  size_t rowStart = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    const TWork& w = records[i];
    const int e = g + w.PrefW;
    if (u + e > a) {
      close(rowStart, i, y, h);
      y += spacing_ + h;
      h = 0;
      rowStart = i;
      g = 0;
      u = e;
    } else {
      u += e;
      g = spacing_;
    }
    h = std::max(h, w.PrefH);
  }
  lastRowStart_ = rowStart;
  return {y, h};
}

}  // namespace kx
