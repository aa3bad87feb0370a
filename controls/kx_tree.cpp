// The tree control: caches, layout, painting, selection, mouse, keys, expansion and sorting.
#include "controls/kx_tree.h"

#include <algorithm>

#include "objmodel/signals.h"
#include "platform/ui/control_host.h"

namespace kx {

using namespace platform;

namespace {

// Shows a hierarchy of items through caches that are built on demand, each from the one before:
// shown items with their depths, then row tops and the content size, then the rectangles of the
// rows in view. A set bit in cache_ marks a cache as valid; two further bits remember
// notifications held back by a lock or a selection update. Setters and structure changes clear the
// bits they affect and ask for a repaint and a scroll bar update, and the next reader rebuilds.
// Mouse, keys and expansion all act through the same focus and selection methods, which count
// nested updates so that listeners hear once, at the outermost end.
constexpr uint8_t kcfLayout = kcfContentSize | kcfShownRows;
// The set to drop when items come, go or move. Column rectangles are left out because they depend
// on column widths and the header height alone.
constexpr uint8_t kcfLists = kcfAllItems | kcfShownItems | kcfLayout;

// Holds the tree's selection update for a scope.
class TSelectionUpdate {
 public:
  // Scopes may nest: the counter in the tree makes the last destructor the one that reports, so a
  // method can call others that open their own scope and still cause a single event.
  explicit TSelectionUpdate(TKxCustomTree& tree) : tree_(tree) { tree_.BeginSelectionUpdate(); }
  ~TSelectionUpdate() { tree_.EndSelectionUpdate(); }
  TSelectionUpdate(const TSelectionUpdate&) = delete;
  TSelectionUpdate& operator=(const TSelectionUpdate&) = delete;

 private:
  TKxCustomTree& tree_;
};

// An item counts as part of its own subtree, so the removed item itself is caught too. The walk
// goes upwards and costs the depth of the item, not the size of the subtree.
bool IsInSubtree(const TKxCustomTreeItem* item, const TKxCustomTreeItem* root) {
  for (const TKxCustomTreeItem* p = item; p; p = p->GetParentItem())
    if (p == root) return true;
  return false;
}

}  // namespace

// ---- columns

TKxTreeColumn::TKxTreeColumn(TKxCustomTree* tree) : Tree(tree) {
  image_.SetStyle(isStretch | isProportional);
  image_.SetBorder(1);
  image_.SetSizesComposedIcons(true);
  caption_.SetTextStyle(tsVertAlignCenter | tsHorizAlignLeft | tsEllipsis);
  caption_.SetBorders({2, 0, 2, 0});
  image_.OnChange = [this](TObject*) { Tree->InvalidateContent(); };
  caption_.OnChange = [this](TObject*) { Tree->InvalidateContent(); };
}

void TKxTreeColumn::SetWidth(int32_t w) {
  if (w == width_) return;
  width_ = w;
  // The tree must hear of this because the rectangles of this column and of those to its right
  // move, and the items may have to measure again.
  Tree->ColumnWidthChanged(this);
}

// ---- tree: life

TKxCustomTree::TKxCustomTree(TComponent* owner) : TKxCustomScrollPanel(owner) {
  items_ = std::make_unique<TKxTreeItemList>(this);
  selectionSignal_ = new TSignal(this);
  statusImage_.SetImageAddr("tree_status");
  SetSkinType(1);
  SetOptions(Options() | kpoFocusable);
  SetTabStop(true);
  ClientPanel().DoubleBuffered = true;
  ClientPanel().SetParentFont(true);
  HorzScrollBar().SetLineStep(10);
  VertScrollBar().SetLineStep(10);
  // Items measured in the old font are measured again in the new one (the scale, a font chosen by the
  // designer): their texts would be cut or stand apart.
  FontChangedSignal().Connect({[](TObject* self, TComponent*, void*) {
                                 auto* tree = static_cast<TKxCustomTree*>(self);
                                 if (tree->destroying_) return;
                                 for (TKxCustomTreeItem* item : tree->GetAllItems()) item->InvalidateSize();
                                 tree->InvalidateCaches(kcfLayout);
                                 tree->RequestScrollBarUpdate();
                                 tree->InvalidateContent();
                               },
                               this});
}

TKxCustomTree::~TKxCustomTree() {
  // Set first: while items_ is destroyed below, ItemRemoving returns at once instead of searching
  // for a new focus among items that are going away.
  destroying_ = true;
  ++selectionUpdates_;  // never closed: no selection events while the tree dies
  ClientPanel().LockPaint(true, false);
  columns_.clear();
  items_.reset();
  selection_.clear();
  allItems_.clear();
  shownItems_.clear();
  shownRows_.clear();
  focused_ = nullptr;
}

// ---- columns

TKxTreeColumn* TKxCustomTree::AddColumn(std::string_view caption, std::string_view imageAddr, int32_t width) {
  auto column = std::make_unique<TKxTreeColumn>(this);
  // A width of zero or less keeps the column's default. The field is written directly because
  // SetWidth would notify the tree about a column that is not in its list yet.
  if (width > 0) column->width_ = width;
  column->caption_.SetText(caption);
  if (!imageAddr.empty()) column->image_.SetImageAddr(imageAddr);
  columns_.push_back(std::move(column));
  ColumnWidthChanged(nullptr);
  return columns_.back().get();
}

void TKxCustomTree::SetColumnCount(int32_t n) {
  n = std::max(n, 0);
  if (n == GetColumnCount()) return;
  while (GetColumnCount() < n) columns_.push_back(std::make_unique<TKxTreeColumn>(this));
  // This does the shrinking. Growing is done by the loop above, since resize alone would fill the
  // new places with null pointers, which the painting and measuring loops dereference.
  columns_.resize(static_cast<std::size_t>(n));
  // Sizes measured under the old number of columns are dropped here, because
  // ColumnWidthChanged(nullptr) tells the items nothing.
  for (TKxCustomTreeItem* item : GetAllItems()) item->flags_ &= static_cast<uint8_t>(~kifSizeValid);
  ColumnWidthChanged(nullptr);
}

TKxTreeColumn* TKxCustomTree::GetColumn(int32_t i) const {
  return i >= 0 && i < GetColumnCount() ? columns_[static_cast<std::size_t>(i)].get() : nullptr;
}

// A null column means that the set of columns changed rather than one width. Items are then not
// told of a resize, and the caller has to drop their sizes where needed.
void TKxCustomTree::ColumnWidthChanged(TKxTreeColumn* column) {
  InvalidateCaches(kcfColumnRects | kcfLayout);
  BuildColumnRects();
  if (column)
    for (TKxCustomTreeItem* item : GetAllItems()) item->ColumnResized(column->Width());
  InvalidateContent();
  RequestScrollBarUpdate();
}

void TKxCustomTree::BuildColumnRects() {
  if (cache_ & kcfColumnRects) return;
  int32_t x = 0;
  for (auto& c : columns_) {
    // The rectangles ignore scrolling: widths 100 and 60 give 0..100 and 100..160. Users of them
    // add the content's left edge and subtract ScrollX.
    c->rect_ = {x, 0, x + c->width_, headerHeight_};
    x += c->width_;
  }
  cache_ |= kcfColumnRects;
}

// ---- look

void TKxCustomTree::SetHeaderVisible(bool v) {
  if (v == headerVisible_) return;
  headerVisible_ = v;
  // The header takes its height from the rows' area, which shifts the rows in the panel but leaves
  // their sizes and tops within the content valid.
  InvalidateCaches(kcfShownRows);
  InvalidateContent();
  RequestScrollBarUpdate();
}

void TKxCustomTree::SetHeaderHeight(int32_t v) {
  if (v == headerHeight_) return;
  headerHeight_ = v;
  InvalidateCaches(kcfColumnRects | kcfShownRows);
  BuildColumnRects();
  InvalidateContent();
  RequestScrollBarUpdate();
}

void TKxCustomTree::SetShowLines(bool v) {
  if (v == showLines_) return;
  showLines_ = v;
  InvalidateContent();
}

void TKxCustomTree::SetShowButtons(bool v) {
  if (v == showButtons_) return;
  showButtons_ = v;
  InvalidateCaches(kcfLayout);
  InvalidateContent();
  RequestScrollBarUpdate();
}

void TKxCustomTree::SetIndent(int32_t v) {
  if (v == indent_) return;
  indent_ = v;
  InvalidateCaches(kcfLayout);
  InvalidateContent();
  RequestScrollBarUpdate();
}

void TKxCustomTree::SetItemHeight(int32_t v) {
  if (v == itemHeight_) return;
  itemHeight_ = v;
  for (TKxCustomTreeItem* item : GetAllItems()) item->flags_ &= static_cast<uint8_t>(~kifSizeValid);
  InvalidateCaches(kcfLayout);
  InvalidateContent();
  RequestScrollBarUpdate();
}

void TKxCustomTree::SetRowSelect(bool v) {
  if (v == rowSelect_) return;
  rowSelect_ = v;
  // In this mode a row without columns reaches the panel's right edge, so a resize changes more
  // than the newly uncovered strip.
  ClientPanel().SetOptions(v ? ClientPanel().Options() | kpoFullRepaintOnResize
                             : ClientPanel().Options() & ~kpoFullRepaintOnResize);
  InvalidateCaches(kcfShownRows);
  InvalidateContent();
}

void TKxCustomTree::SetStripedRows(bool v) {
  if (v == striped_) return;
  striped_ = v;
  InvalidateContent();
}

void TKxCustomTree::SetFlatListLook() {
  SetRowSelect(true);
  SetShowLines(false);
  SetShowButtons(false);
  SetIndent(0);
}

// ---- updates

void TKxCustomTree::BeginUpdate() {
  LockPaint(true, false);
  BeginSelectionUpdate();
}

void TKxCustomTree::EndUpdate() {
  LockPaint(false, true);
  EndSelectionUpdate();
  // With nested updates the inner calls find the tree still locked and leave the bit for the
  // outermost one, so any number of structure changes ends in one ItemsChanged.
  if (!Locked() && (cache_ & kcfItemsChangedLocked)) {
    // The bit is cleared before the call, so a change made by a listener inside its own update can
    // set it again without being wiped afterwards.
    cache_ &= static_cast<uint8_t>(~kcfItemsChangedLocked);
    ItemsChanged();
  }
}

void TKxCustomTree::EndSelectionUpdate() {
  // The test keeps an unmatched end from driving the counter below zero, after which the next
  // begin and end pair would no longer report at zero.
  if (selectionUpdates_ > 0) --selectionUpdates_;
  if (selectionUpdates_ == 0 && (cache_ & kcfSelectionChanged)) {
    cache_ &= static_cast<uint8_t>(~kcfSelectionChanged);
    SelectionChanged();
  }
}

void TKxCustomTree::SelectionChanged() {
  if (OnChange) OnChange(this);
  selectionSignal_->Emit(nullptr);
}

void TKxCustomTree::AnnounceItemsChanged() {
  if (Locked()) cache_ |= kcfItemsChangedLocked;
  else ItemsChanged();
}

// The common end of every change to the set of visible items. The caches are dropped before
// listeners are told, so a listener that asks for the lists gets new ones.
void TKxCustomTree::StructureRefresh() {
  InvalidateCaches(kcfLists);
  RequestScrollBarUpdate();
  InvalidateContent();
  AnnounceItemsChanged();
}

// ---- caches

void TKxCustomTree::BuildAllItems() {
  if (cache_ & kcfAllItems) return;
  allItems_.clear();
  std::vector<std::pair<TKxTreeItemList*, int32_t>> stack;
  if (items_->Count()) stack.push_back({items_.get(), 0});
  while (!stack.empty()) {
    auto& [list, i] = stack.back();
    if (i >= list->Count()) {
      stack.pop_back();
      continue;
    }
    // The position advances before a child list is pushed. The push may move the stack's storage
    // and leave `list` and `i` referring to freed memory, so neither may be used after it.
    TKxCustomTreeItem* item = list->GetItem(i++);
    item->siblingIndex_ = i - 1;
    allItems_.push_back(item);
    if (item->GetCount()) stack.push_back({item->items_.get(), 0});
  }
  cache_ |= kcfAllItems;
}

void TKxCustomTree::BuildShownItems() {
  if (cache_ & kcfShownItems) return;
  // Items of the old list may be freed already: their indexes are left alone, and every reader checks
  // that the list holds the item at its index.
  shownItems_.clear();
  shownDepths_.clear();
  struct TLevel {
    TKxTreeItemList* List;
    int32_t Index;
  };
  std::vector<TLevel> stack;
  if (items_->Count()) stack.push_back({items_.get(), 0});
  while (!stack.empty()) {
    TLevel& level = stack.back();
    if (level.Index >= level.List->Count()) {
      stack.pop_back();
      continue;
    }
    TKxCustomTreeItem* item = level.List->GetItem(level.Index++);
    item->siblingIndex_ = level.Index - 1;
    // Leaving here skips the whole subtree of a hidden item, as its child list is not pushed. Its
    // sibling index has been refreshed already, because that counts hidden siblings too.
    if (!item->Shown()) continue;
    item->shownIndex_ = static_cast<int32_t>(shownItems_.size());
    shownItems_.push_back(item);
    // The stack holds one level per open list, so its size less one is the depth: 0 for a root, 1
    // for its children. It must be read before the item's own children are pushed.
    shownDepths_.push_back(static_cast<int32_t>(stack.size()) - 1);
    if (item->expanded_ && item->GetCount()) stack.push_back({item->items_.get(), 0});
  }
  cache_ |= kcfShownItems;
  // Tops and rows run parallel to the shown list by index, so they cannot outlive a rebuilt one.
  InvalidateCaches(kcfLayout);
}

void TKxCustomTree::BuildContentSize() {
  // This has to come before the test of kcfContentSize: rebuilding the shown items clears that
  // bit, and testing it earlier could accept tops that belong to the old list.
  BuildShownItems();
  if (cache_ & kcfContentSize) return;
  // One extra entry holds the total height. Rows 20, 20 and 30 high give 0, 20, 40, 70, so the top
  // of the next entry is the bottom of a row, also for the last.
  shownTops_.resize(shownItems_.size() + 1);
  int32_t y = 0, width = 0;
  for (std::size_t i = 0; i < shownItems_.size(); ++i) {
    TSize s;
    shownItems_[i]->GetSize(s);
    shownTops_[i] = y;
    y += s.cy;
    // One indent more than the depth is counted, leaving room for the button. A child at depth 1,
    // 50 wide with an indent of 16, needs 50 + 32 = 82.
    width = std::max(width, s.cx + indent_ * (shownDepths_[i] + 1));
  }
  shownTops_[shownItems_.size()] = y;
  contentSize_ = {width, y};
  cache_ |= kcfContentSize;
}

void TKxCustomTree::BuildShownRows() {
  BuildContentSize();
  if (cache_ & kcfShownRows) return;
  shownRows_.clear();
  const TRect area = RowsArea();
  const int32_t y0 = ScrollY(), x0 = ScrollX();
  // The first row that reaches below the area's top.
  auto first = std::upper_bound(shownTops_.begin(), shownTops_.end() - 1, y0);
  std::size_t i = first == shownTops_.begin() ? 0 : static_cast<std::size_t>(first - shownTops_.begin()) - 1;
  for (; i < shownItems_.size(); ++i) {
    const int32_t y = area.Top + shownTops_[i] - y0;
    if (y >= area.Bottom) break;
    ++rowWalks_;
    TKxCustomTreeItem* item = shownItems_[i];
    TRect r = ItemRowRect(item, shownDepths_[i]);
    // Rect is refreshed just for the rows walked here. An item outside the view keeps an outdated
    // one, which is why ItemRect computes its result anew.
    item->Rect = {r.Left + area.Left - x0, y, r.Right + area.Left - x0, y + r.Height()};
    if (item->Rect.Bottom > area.Top) shownRows_.push_back(item);
  }
  cache_ |= kcfShownRows;
}

const std::vector<TKxCustomTreeItem*>& TKxCustomTree::GetAllItems() {
  BuildAllItems();
  return allItems_;
}

const std::vector<TKxCustomTreeItem*>& TKxCustomTree::GetShownItems() {
  BuildShownItems();
  return shownItems_;
}

const std::vector<TKxCustomTreeItem*>& TKxCustomTree::GetShownRows() {
  BuildShownRows();
  return shownRows_;
}

TSize TKxCustomTree::ContentExtent() {
  BuildContentSize();
  return contentSize_;
}

TCanvas& TKxCustomTree::MeasureCanvas() {
  TCanvas& c = ClientPanel().Canvas();
  c.SetFont(Font());
  return c;
}

// While Scrolled runs, the bar still reports its old position, and the new one is in scrollX_ and
// scrollY_. Code that places rows must use these two methods rather than ask the bars.
int32_t TKxCustomTree::ScrollX() { return scrolling_ ? scrollX_ : HorzScrollBar().Position(); }
int32_t TKxCustomTree::ScrollY() { return scrolling_ ? scrollY_ : VertScrollBar().Position(); }

TRect TKxCustomTree::RowsArea() {
  TRect r = ClientPanel().GetContentRect();
  // In a panel lower than the header the area becomes empty, not inverted.
  if (HeaderShown()) r.Top = std::min(r.Bottom, r.Top + headerHeight_);
  return r;
}

// The result is horizontal in unscrolled content coordinates and starts at 0 vertically, so
// callers add the row's own top. They share this method so that painting, hit tests and
// invalidation agree on the extent of a row.
TRect TKxCustomTree::ItemRowRect(TKxCustomTreeItem* item, int32_t depth) {
  TSize s;
  item->GetSize(s);
  TRect r{depth * indent_, 0, 0, s.cy};
  if (!columns_.empty()) {
    BuildColumnRects();
    const int32_t col0Right = columns_.front()->rect_.Right;
    if (rowSelect_) {
      r.Right = columns_.back()->rect_.Right;
      // A deeply indented item would otherwise start to the right of the first column, where its
      // own text belongs.
      r.Left = std::min(r.Left, col0Right);
    } else {
      r.Right = std::max(r.Left + s.cx, col0Right);
    }
  } else {
    r.Right = r.Left + s.cx + (showButtons_ ? indent_ : 0);
    // The scroll position is added because callers subtract it again. With an area 200 wide
    // scrolled by 30, the right edge is 230 here and 200 on screen.
    if (rowSelect_) r.Right = std::max(r.Right, RowsArea().Width() + ScrollX());
  }
  return r;
}

// The horizontal position is ignored, so a point beside the text still hits the row. The bottom
// edge is excluded, which gives a point between two rows to the lower one.
TKxCustomTreeItem* TKxCustomTree::ItemAt(TPoint point) {
  for (TKxCustomTreeItem* item : GetShownRows())
    if (point.Y >= item->Rect.Top && point.Y < item->Rect.Bottom) return item;
  return nullptr;
}

TRect TKxCustomTree::ItemRect(TKxCustomTreeItem* item) {
  if (!item || item->tree_ != this) return {};
  BuildContentSize();
  const int32_t i = item->shownIndex_;
  // The stored index survives when an item drops out of the shown list, so it counts only if the
  // list really holds this item there. A hidden item, or one under a collapsed parent, gives an
  // empty rectangle.
  if (i < 0 || static_cast<std::size_t>(i) >= shownItems_.size() || shownItems_[static_cast<std::size_t>(i)] != item)
    return {};
  const TRect area = RowsArea();
  const TRect r = ItemRowRect(item, shownDepths_[static_cast<std::size_t>(i)]);
  const int32_t y = area.Top + shownTops_[static_cast<std::size_t>(i)] - ScrollY();
  const int32_t dx = area.Left - ScrollX();
  return {r.Left + dx, y, r.Right + dx, y + r.Height()};
}

void TKxCustomTree::InvalidateItem(TKxCustomTreeItem* item) {
  if (!item || !HandleAllocated() || Locked()) return;
  const TRect r = ItemRect(item);
  if (r.IsEmpty()) return;
  const TRect area = RowsArea();
  // The full width of the area is repainted, since the selection may be drawn beyond the item's
  // own rectangle.
  InvalidateContentRect({area.Left, r.Top, area.Right, r.Bottom});
}

void TKxCustomTree::SetScrollPosition(TKxCustomScrollBar& bar, int32_t position) {
  bar.SetPosition(position);
  InvalidateCaches(kcfShownRows);
}

void TKxCustomTree::ScrollToItem(TKxCustomTreeItem* item) {
  const TRect r = ItemRect(item);
  if (r.IsEmpty()) return;
  const TRect area = RowsArea();
  // Scrolls by the least amount that brings the row in. In an area of 0..100 a row at 110..130
  // moves the position by 30; a row already inside moves nothing.
  if (r.Top < area.Top) SetScrollPosition(VertScrollBar(), ScrollY() - (area.Top - r.Top));
  else if (r.Bottom > area.Bottom) SetScrollPosition(VertScrollBar(), ScrollY() + (r.Bottom - area.Bottom));
}

void TKxCustomTree::ScrollToItemWhenShown(TKxCustomTreeItem* item) {
  // Before the panel has a size the row cannot be placed, so the wish is kept until
  // UpdateScrollBars finds an area with some height.
  pendingScroll_ = item;
  RequestScrollBarUpdate();
}

// ---- scroll bars and scrolling

void TKxCustomTree::UpdateScrollBars() {
  if (Locked() || !HandleAllocated()) return;
  BuildContentSize();
  // Read before the bars get their new ranges, because a smaller range can pull the position back.
  // The comparison at the end then drops the rows placed at the old position.
  const int32_t oldX = ScrollX(), oldY = ScrollY();
  int32_t width = contentSize_.cx;
  if (!columns_.empty()) {
    // With columns the columns alone decide the horizontal range; a long text does not widen it.
    width = 0;
    for (auto& c : columns_) width += c->width_;
  }
  const TRect area = RowsArea();
  auto apply = [](TKxCustomScrollBar& bar, int32_t range, int32_t page) {
    bar.SetMax(range);
    bar.SetPageSize(std::max(page, 0));
    bar.SetVisible(page < range);
  };
  apply(VertScrollBar(), contentSize_.cy, area.Height());
  apply(HorzScrollBar(), width, area.Width());
  if (pendingScroll_ && area.Height() > 0) {
    TKxCustomTreeItem* item = pendingScroll_;
    pendingScroll_ = nullptr;
    // The kept pointer is compared and not followed unless it is still the focus. An item that was
    // removed or lost the focus in the meantime is thus dropped.
    if (item == focused_) ScrollToItem(item);
  }
  if (ScrollX() != oldX || ScrollY() != oldY) {
    InvalidateCaches(kcfShownRows);
    InvalidateContent();
  }
}

void TKxCustomTree::Scrolled(TKxCustomScrollBar* bar, int32_t& position) {
  const bool horizontal = bar == &HorzScrollBar();
  const int32_t old = bar->Position();
  scrollX_ = horizontal ? position : HorzScrollBar().Position();
  scrollY_ = horizontal ? VertScrollBar().Position() : position;
  // From here to the end of the method ScrollX and ScrollY give the new position, so anything
  // painted or measured by the calls below matches the moved pixels.
  scrolling_ = true;
  InvalidateCaches(kcfShownRows);
  if (horizontal) {
    // A horizontal move takes the header along, hence the full content rectangle, while a vertical
    // one leaves the header in place. Going from 40 to 60 shifts the pixels by -20.
    ScrollContent(ClientPanel().GetContentRect(), old - position, 0);
    ControlHost().PostMessage(Handle(), WM_KX_TREESCROLLED, 2);
  } else {
    ScrollContent(RowsArea(), 0, old - position);
  }
  ControlHost().PostMessage(Handle(), WM_KX_TREESCROLLED, 3);
  scrolling_ = false;
}

void TKxCustomTree::ClientResized() {
  InvalidateCaches(kcfShownRows);
  RequestScrollBarUpdate();
}

void TKxCustomTree::WndProc(TMessage& m) {
  switch (m.Msg) {
    case WM_KX_TREESCROLLED:
      if (m.WParam == 2 && rowSelect_) {
        // A selected or focused row can span the view, so its edges are wrong after its pixels
        // were shifted sideways. Those rows are drawn again once the scrolling itself is done.
        for (TKxCustomTreeItem* item : GetShownRows())
          if (item->selected_ || item == focused_) InvalidateItem(item);
      } else if (m.WParam == 3) {
        ClientPanel().Update();
      }
      return;
    case CM_CHILDKEY:
      // The four arrows move through the items, not the focus between controls.
      if (m.WParam >= VK_LEFT && m.WParam <= VK_DOWN && reinterpret_cast<TWinControl*>(m.LParam) == this) {
        m.Result = 0;
        return;
      }
      break;
    case WM_GETDLGCODE:
      TKxCustomScrollPanel::WndProc(m);
      // The base class goes first because it writes the result; the arrow flag is then added to
      // what it asked for.
      m.Result |= DLGC_WANTARROWS;
      return;
    default: break;
  }
  TKxCustomScrollPanel::WndProc(m);
}

// ---- painting

void TKxCustomTree::PaintHeader(TCanvas& canvas) {
  BuildColumnRects();
  const TRect content = ClientPanel().GetContentRect();
  const TRect clip = canvas.ClipRect();
  const int32_t dx = content.Left - ScrollX();
  TCustomSkin& skin = Skins().GetSkin(9);
  skin.BeginPaint(canvas);
  try {
    int32_t right = content.Left;
    for (auto& column : columns_) {
      const TRect r{column->rect_.Left + dx, content.Top, column->rect_.Right + dx, content.Top + headerHeight_};
      // Taken before the clip test, so that the filler after the last column starts at the right
      // place even when the columns are outside the clip.
      right = r.Right;
      if (!RectsMeet(r, clip)) continue;
      skin.DrawFrame(r, fsSolid, 1, fsRight | fsBottom, 0);
      TRect inner;
      skin.GetContentRect(r, fsSolid, inner, 1, fsRight | fsBottom);
      skin.DrawBackground(inner, 0);
      if (!column->image_.IsEmpty()) {
        const int32_t w = column->image_.GetSize(0, inner.Height()).cx;
        column->image_.Draw(canvas, {inner.Left, inner.Top, inner.Left + w, inner.Bottom});
        inner.Left += w;
      }
      // With a solid brush the caption's text could paint its own background over the one the skin
      // has just drawn.
      canvas.Brush().SetStyle(TBrushStyle::bsClear);
      column->caption_.Draw(canvas, inner);
      canvas.Brush().SetStyle(TBrushStyle::bsSolid);
    }
    const TRect rest{right, content.Top, content.Right, content.Top + headerHeight_};
    if (rest.Left < rest.Right && RectsMeet(rest, clip)) {
      skin.DrawFrame(rest, fsSolid, 1, fsBottom, 0);
      TRect inner;
      skin.GetContentRect(rest, fsSolid, inner, 1, fsBottom);
      skin.DrawBackground(inner, 0);
    }
  } catch (...) {
    skin.EndPaint();
    throw;
  }
  skin.EndPaint();
}

void TKxCustomTree::PaintContent(TCanvas& canvas) {
  canvas.SetFont(Font());
  if (HeaderShown()) PaintHeader(canvas);
  const TRect area = RowsArea();
  // The clip is narrowed after the header is painted: it keeps a row that is partly scrolled out
  // from drawing over the header.
  canvas.IntersectClipRect(area);
  const TRect clip = canvas.ClipRect();
  for (TKxCustomTreeItem* item : GetShownRows()) {
    const TRect row{area.Left, item->Rect.Top, area.Right, item->Rect.Bottom};
    if (!RectsMeet(row, clip)) continue;
    TKxTreeDrawRecord record;
    record.Canvas = &canvas;
    record.Row = row;
    record.Clip = clip;
    record.RowIndex = item->shownIndex_;
    // Reading the depth by shownIndex_ is valid here because GetShownRows has brought the shown
    // list up to date first.
    record.Depth = shownDepths_[static_cast<std::size_t>(item->shownIndex_)];
    record.Selected = item->selected_;
    item->Draw(record);
  }
  canvas.ResetClip();
}

void TKxCustomTree::StateChanged(uint8_t changed) {
  TKxCustomScrollPanel::StateChanged(changed);
  // The focused row is redrawn whenever the active state changes, so that its look can follow it.
  if (changed & ssActive) InvalidateItem(focused_);
}

TPoint TKxCustomTree::GetAnchorPoint() {
  if (TKxCustomTreeItem* item = GetSelectedItem()) {
    const TRect r = ItemRect(item);
    if (!r.IsEmpty())
      return ScreenToClient(ClientPanel().ClientToScreen(TPoint{r.Left + r.Width() / 2, r.Top + r.Height() / 2}));
  }
  return TKxCustomScrollPanel::GetAnchorPoint();
}

// ---- selection and focus

TKxCustomTreeItem* TKxCustomTree::GetSelectedAt(int32_t i) const {
  return i >= 0 && i < GetSelectedCount() ? selection_[static_cast<std::size_t>(i)] : nullptr;
}

// Expects the item's flag to be set already and brings the list into line with it. The list
// therefore keeps the order in which items were selected, not their order in the tree.
void TKxCustomTree::ItemSelectedChanged(TKxCustomTreeItem* item) {
  TSelectionUpdate update(*this);
  if (item->selected_) selection_.push_back(item);
  else if (auto it = std::find(selection_.begin(), selection_.end(), item); it != selection_.end())
    selection_.erase(it);
  InvalidateItem(item);
  cache_ |= kcfSelectionChanged;
}

void TKxCustomTree::ClearSelection() {
  TSelectionUpdate update(*this);
  // A copy is walked because each deselection removes its item from selection_. Going backwards
  // makes every removal take the last entry.
  const std::vector<TKxCustomTreeItem*> selected = selection_;
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) (*it)->SetSelected(false);
}

void TKxCustomTree::SelectItem(TKxCustomTreeItem* item) {
  FocusItem(item);
  // The focus moves even if this return is taken. FocusAndSelect has no such test and reduces a
  // multiple selection to the one item.
  if (item == GetSelectedItem()) return;
  TSelectionUpdate update(*this);
  ClearSelection();
  if (item) item->SetSelected(true);
}

void TKxCustomTree::FocusAndSelect(TKxCustomTreeItem* item) {
  TSelectionUpdate update(*this);
  FocusItem(item);
  ClearSelection();
  if (item) item->SetSelected(true);
}

void TKxCustomTree::SelectAll() {
  TSelectionUpdate update(*this);
  for (TKxCustomTreeItem* item : GetAllItems()) {
    // With nothing selected, the first item goes through SelectItem and so gets the focus as well.
    // Later items are just added. Collapsed and hidden items are selected too.
    if (selection_.empty()) SelectItem(item);
    item->SetSelected(true);
  }
}

void TKxCustomTree::EnsureSelection() {
  if (selection_.empty() && items_->Count()) SelectItem(items_->GetItem(0));
}

void TKxCustomTree::FocusItem(TKxCustomTreeItem* item) {
  if (item == focused_) return;
  InvalidateItem(focused_);
  focused_ = item;
  if (!item) return;
  ScrollToItem(item);
  InvalidateItem(item);
}

// ---- expansion

void TKxCustomTree::Expanding(TKxCustomTreeItem* item, bool& expanded) {
  if (OnExpanding) OnExpanding(item, expanded);
}

void TKxCustomTree::ItemExpandedChanged(TKxCustomTreeItem* item) {
  InvalidateCaches(kcfLayout | kcfShownItems);
  if (!Locked()) {
    InvalidateContent();
    // Done at once rather than requested, because the scroll below needs the bar to accept
    // positions in the grown range.
    UpdateScrollBars();
  }
  if (item->expanded_ && !Locked()) {
    // Inside BeginUpdate/EndUpdate nothing is laid out per item (expanding all stays linear).
    const TRect r = ItemRect(item);
    const TRect area = RowsArea();
    if (!r.IsEmpty() && r.Bottom > area.Top && r.Top < area.Bottom) {
      const int32_t overflow = r.Bottom + item->GetSubtreeHeight() - area.Bottom;
      // Brings the opened children into view without pushing their parent out at the top. In an
      // area of 0..200 with the row at 100..120, children 150 high overflow by 70 and scroll by
      // 70; children 400 high overflow by 320 but scroll by just 100, leaving the parent as the
      // top row.
      if (overflow > 0) SetScrollPosition(VertScrollBar(), ScrollY() + std::min(overflow, r.Top - area.Top));
    }
  } else if (focused_ && !focused_->IsOnShownPath()) {
    // When the focus was inside a collapsed branch, it moves to the nearest ancestor still on a
    // shown path. If there is none, the focus and the selection are cleared.
    TKxCustomTreeItem* p = focused_->GetParentItem();
    while (p && !p->IsOnShownPath()) p = p->GetParentItem();
    FocusAndSelect(p);
  }
  AnnounceItemsChanged();
}

void TKxCustomTree::SetAllExpanded(bool value) {
  BeginUpdate();
  try {
    // A copy, since the cached list could be rebuilt while items are being expanded.
    const std::vector<TKxCustomTreeItem*> all = GetAllItems();
    for (TKxCustomTreeItem* item : all) item->SetExpanded(value);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TKxCustomTree::SaveExpandedState() {
  auto saved = std::make_unique<std::vector<int32_t>>();
  const auto& all = GetAllItems();
  for (std::size_t i = 0; i < all.size(); ++i)
    if (all[i]->expanded_) saved->push_back(static_cast<int32_t>(i));
  savedExpansion_ = std::move(saved);
}

void TKxCustomTree::RestoreExpandedState() {
  if (!savedExpansion_) return;
  // The saved state is used up: a second restore does nothing. Restoring opens the saved items but
  // does not collapse others, and indexes beyond a shorter list are skipped.
  const auto saved = std::move(savedExpansion_);
  BeginUpdate();
  try {
    const std::vector<TKxCustomTreeItem*> all = GetAllItems();
    for (int32_t i : *saved)
      if (i >= 0 && static_cast<std::size_t>(i) < all.size()) all[static_cast<std::size_t>(i)]->SetExpanded(true);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// ---- structure

void TKxCustomTree::ItemRemoving(TKxCustomTreeItem* item) {
  if (destroying_) return;
  TSelectionUpdate update(*this);
  const bool wasSelected = item->selected_;
  // The item and anything selected below it leave the selection.
  const auto inside = [item](TKxCustomTreeItem* s) { return IsInSubtree(s, item); };
  for (TKxCustomTreeItem* s : selection_)
    if (inside(s)) {
      // The flag is cleared directly, not by SetSelected, which would alter selection_ during this
      // loop. The entries are removed together afterwards.
      s->selected_ = false;
      cache_ |= kcfSelectionChanged;
    }
  selection_.erase(std::remove_if(selection_.begin(), selection_.end(), inside), selection_.end());
  if (focused_ && IsInSubtree(focused_, item)) {
    TKxCustomTreeItem* next = item->GetNextSibling();
    if (!next) next = item->GetPrevSibling();
    if (!next) next = item->GetParentItem();
    focused_ = next;
    // The selection follows the focus if the removed item itself was selected. If just something
    // below it was, that entry disappears without a replacement.
    if (wasSelected && next) {
      ClearSelection();
      next->SetSelected(true);
    }
  }
  InvalidateCaches(kcfLists);
}

void TKxCustomTree::ItemInserted(TKxCustomTreeItem* item) {
  if (SortCompare && item->ownerList_) SortList(*item->ownerList_);
  StructureRefresh();
}

void TKxCustomTree::ItemChanged(TKxCustomTreeItem* item) {
  // With a comparer a changed text can move the item among its siblings, so all the lists are
  // dropped. Without one its place is fixed, and a new layout is enough.
  if (SortCompare && item->ownerList_) {
    SortList(*item->ownerList_);
    InvalidateCaches(kcfLists);
  } else {
    InvalidateCaches(kcfLayout);
  }
  RequestScrollBarUpdate();
  InvalidateContent();
  AnnounceItemsChanged();
}

void TKxCustomTree::ItemShownChanged(TKxCustomTreeItem* item) {
  (void)item;
  StructureRefresh();
}

void TKxCustomTree::SortList(TKxTreeItemList& list) {
  const TKxTreeCompare compare = SortCompare;
  list.Sort([&compare](const void* a, const void* b) {
    // The untyped pointers are turned back into TObject first and then into the item type, so the
    // compiler can adjust the address if the base is not at its start.
    return compare(static_cast<TKxCustomTreeItem*>(static_cast<TObject*>(const_cast<void*>(a))),
                   static_cast<TKxCustomTreeItem*>(static_cast<TObject*>(const_cast<void*>(b))));
  });
}

void TKxCustomTree::SortItems(TKxTreeItemList& list) {
  if (!SortCompare) return;
  SortList(list);
  InvalidateCaches(kcfLists);
  InvalidateContent();
}

void TKxCustomTree::SortAll() {
  if (!SortCompare) return;
  const std::vector<TKxCustomTreeItem*> all = GetAllItems();
  // Deepest lists first, so children are in order before their parents move.
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    if ((*it)->items_ && (*it)->items_->Count() > 1) SortList(*(*it)->items_);
  SortList(*items_);
  InvalidateCaches(kcfLists);
  InvalidateContent();
}

TKxCustomTree* TKxCustomTree::TreeOf(TObject* object) {
  if (auto* tree = dynamic_cast<TKxCustomTree*>(object)) return tree;
  if (auto* item = dynamic_cast<TKxCustomTreeItem*>(object)) return item->Tree();
  if (auto* list = dynamic_cast<TKxTreeItemList*>(object)) {
    if (auto* owner = dynamic_cast<TKxCustomTree*>(list->Owner)) return owner;
    if (auto* owner = dynamic_cast<TKxCustomTreeItem*>(list->Owner)) return owner->Tree();
    return nullptr;
  }
  // Reached for any other class and for null, as a dynamic_cast of null gives null. A list without
  // an owner of a known kind returns null above instead.
  throw EKxException(std::string(kTreeNotDerivable));
}

TKxTreeItemList* TKxCustomTree::ChildListOf(TObject* object) {
  if (auto* tree = dynamic_cast<TKxCustomTree*>(object)) return &tree->Items();
  if (auto* item = dynamic_cast<TKxCustomTreeItem*>(object)) return &item->Items();
  return nullptr;
}

// ---- mouse


int32_t TKxCustomTree::ColumnEdgeAt(TPoint p) {
  if (!HeaderShown()) return -1;
  const TRect content = ClientPanel().GetContentRect();
  if (p.Y < content.Top || p.Y >= content.Top + headerHeight_) return -1;
  BuildColumnRects();
  const int32_t dx = content.Left - ScrollX();
  // The edge can be grabbed within 4 pixels on either side, so one at 100 answers from 96 to 104.
  // The index is that of the column to the left of the edge, and where two zones overlap the left
  // column wins.
  for (int32_t i = 0; i < GetColumnCount(); ++i)
    if (std::abs(p.X - (columns_[static_cast<std::size_t>(i)]->rect_.Right + dx)) <= 4) return i;
  return -1;
}

void TKxCustomTree::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TKxCustomScrollPanel::MouseDown(button, shift, x, y);
  if (button != mbLeft) return;
  TSelectionUpdate update(*this);
  const TPoint p = ToClientPanel({x, y});
  if (const int32_t edge = ColumnEdgeAt(p); edge >= 0) {
    TKxTreeColumn* column = GetColumn(edge);
    // The starting point and width are kept so that each move computes the width from the whole
    // distance; the error of single steps cannot add up.
    resize_ = std::make_unique<TColumnResize>(TColumnResize{column, p, column->Width()});
    return;
  }
  if (!RowsArea().Contains(p)) return;
  TKxCustomTreeItem* item = ItemAt(p);
  // The first indent of the row's rectangle is the button's zone. A click there opens or closes
  // the item and leaves focus and selection to ItemExpandedChanged.
  if (showButtons_ && item && p.X >= item->Rect.Left && p.X < item->Rect.Left + indent_) {
    item->ToggleExpanded();
    return;
  }
  if ((shift & ssShift) || MultiSelect) {
    if (item) {
      FocusItem(item);
      item->SetSelected(!item->selected_);
    }
  } else if (item != focused_) {
    SelectItem(item);
  }
}

void TKxCustomTree::MouseMove(TShiftState shift, int x, int y) {
  TKxCustomScrollPanel::MouseMove(shift, x, y);
  const TPoint p = ToClientPanel({x, y});
  if (resize_) {
    int32_t w = p.X + resize_->StartWidth - resize_->Start.X;
    // The width stops at 4. A column of 80 grabbed at 200 is 30 wide with the mouse at 150; at 122
    // it would be 2 and becomes 4.
    if (w < 5) w = 4;
    resize_->Column->SetWidth(w);
    return;
  }
  SetCursorName(ColumnEdgeAt(p) >= 0 ? "sizew" : "arrow");
}

void TKxCustomTree::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  resize_.reset();
  TKxCustomScrollPanel::MouseUp(button, shift, x, y);
}

void TKxCustomTree::Click(const TKxClickRecord& click) {
  TKxCustomScrollPanel::Click(click);
  const TPoint p = ToClientPanel(click.Point);
  if (TKxCustomTreeItem* item = ItemAt(p)) {
    TKxClickRecord c = click;
    c.Point = p;
    item->Click(c);
  }
}

void TKxCustomTree::DblClick(const TKxClickRecord& click) {
  const TPoint p = ToClientPanel(click.Point);
  // A hit result of 1 ends here, before the base class and the action, so quick repeated clicks on
  // that spot do not start the action.
  if (TKxCustomTreeItem* item = ItemAt(p); item && showButtons_ && item->HitTest(p) == 1) return;
  TKxCustomScrollPanel::DblClick(click);
  if (DblClickAction) DblClickAction->ExecuteFor(this);
}

// ---- keys

void TKxCustomTree::KeyDown(uint16_t& key, TShiftState shift) {
  // Shortcuts come first and may use up the key by setting it to 0; the tree's own keys are next,
  // and the base class sees what is left.
  ExecuteShortCut(key, shift);
  if (!key) return;
  if (HandleTreeKey(key, shift)) {
    key = 0;
    return;
  }
  TKxCustomScrollPanel::KeyDown(key, shift);
}

bool TKxCustomTree::HandleTreeKey(uint16_t key, TShiftState shift) {
  const bool ctrl = shift & ssCtrl, shiftKey = shift & ssShift;
  if (key == 'A' && ctrl) {
    SelectAll();
    return true;
  }
  const auto& shown = GetShownItems();
  if (shown.empty()) return false;
  // Opened before the switch, so clearing and selecting for one key press reach listeners as one
  // change, whichever return is taken.
  TSelectionUpdate update(*this);
  TKxCustomTreeItem* const old = focused_;
  TKxCustomTreeItem* target = focused_;
  const auto indexOf = [&](TKxCustomTreeItem* item) {
    return item && item->shownIndex_ >= 0 && static_cast<std::size_t>(item->shownIndex_) < shown.size() &&
                   shown[static_cast<std::size_t>(item->shownIndex_)] == item
               ? item->shownIndex_
               : -1;
  };
  const int32_t last = static_cast<int32_t>(shown.size()) - 1;
  // This is -1 both without a focus and when the focused item is not in the shown list; the arrow
  // keys then start from the first row.
  const int32_t at = indexOf(focused_);
  switch (key) {
    case VK_RETURN:
      if (EnterAction) EnterAction->ExecuteFor(this);
      return true;
    case VK_SPACE:
      if ((ctrl || MultiSelect) && focused_) focused_->SetSelected(!focused_->selected_);
      return true;
    case VK_HOME: target = shown.front(); break;
    case VK_END: target = shown.back(); break;
    case VK_PRIOR:
    case VK_NEXT: {
      const int32_t step = key == VK_PRIOR ? -1 : 1;
      const int32_t page = RowsArea().Height();
      int32_t i = at < 0 ? 0 : at, sum = 0;
      while (i + step >= 0 && i + step <= last) {
        TSize s;
        shown[static_cast<std::size_t>(i + step)]->GetSize(s);
        // Stops before the steps fill a whole page, so one row of context remains. With a page of
        // 100 and rows of 30 the sums are 30, 60 and 90, and the focus moves three rows.
        if (sum + s.cy >= page) break;
        sum += s.cy;
        i += step;
      }
      target = shown[static_cast<std::size_t>(i)];
      break;
    }
    case VK_LEFT:
      if (at < 0) target = shown.front();
      else if (focused_->expanded_ && focused_->GetCount() > 0) focused_->SetExpanded(false);
      else if (TKxCustomTreeItem* parent = focused_->GetParentItem()) target = parent;
      else target = shown[static_cast<std::size_t>(std::max(at - 1, 0))];
      break;
    case VK_RIGHT:
      if (at < 0) target = shown.front();
      else if (!focused_->expanded_ && focused_->CanExpand()) focused_->SetExpanded(true);
      else target = shown[static_cast<std::size_t>(std::min(at + 1, last))];
      break;
    case VK_UP: target = at < 0 ? shown.front() : shown[static_cast<std::size_t>(std::max(at - 1, 0))]; break;
    case VK_DOWN: target = at < 0 ? shown.front() : shown[static_cast<std::size_t>(std::min(at + 1, last))]; break;
    default: return false;
  }
  FocusItem(target);
  // Up and Down with a modifier or in multiple selection move the focus and keep the selection;
  // Shift adds the new row to it. Otherwise the selection follows a changed focus unless Ctrl is
  // held.
  if ((key == VK_UP || key == VK_DOWN) && (shiftKey || ctrl || MultiSelect)) {
    if (shiftKey && focused_) focused_->SetSelected(true);
  } else if (!ctrl && focused_ != old) {
    ClearSelection();
    if (focused_) focused_->SetSelected(true);
  }
  return true;
}

void TKxCustomTree::ChangeScale(int num, int den) {
  // Items with a font of their own (a font list shows each name in its face) take the scale too, before
  // the tree's own font does and the items are measured again.
  for (TKxCustomTreeItem* item : GetAllItems())
    for (int32_t k = 0; k < item->GetValueCount(); ++k)
      if (auto* value = dynamic_cast<TKxItemValue*>(item->GetValue(k));
          value && value->HasText() && value->Text().OwnsFont() && value->Text().Font())
        value->Text().Font()->SetPixelsPerInch(ScaleSize(value->Text().Font()->PixelsPerInch(), num, den));
  TKxCustomScrollPanel::ChangeScale(num, den);
  // The setters are used instead of the fields because each drops the caches its value affects.
  // Widths go through SetWidth so that the items hear of every column.
  SetIndent(ScaleSize(indent_, num, den));
  SetItemHeight(ScaleSize(itemHeight_, num, den));
  SetHeaderHeight(ScaleSize(headerHeight_, num, den));
  for (int32_t i = 0; i < GetColumnCount(); ++i) GetColumn(i)->SetWidth(ScaleSize(GetColumn(i)->Width(), num, den));
}

}  // namespace kx
