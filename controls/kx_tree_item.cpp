// Tree items, their lists and values: structure, state, sizes, drawing of a row and clicks.
#include <algorithm>

#include "controls/kx_tree.h"
#include "controls/skins.h"

namespace kx {

using namespace platform;

// ---- item list

TKxTreeItemList::~TKxTreeItemList() { Clear(); }

// The loop ends because each item's destructor extracts it from the list, so an item stored here
// must have its ownerList_ pointing to this list.
void TKxTreeItemList::Clear() {
  // Each item leaves the list itself (and tells its tree) as it is deleted.
  while (Count() > 0) delete GetItem(Count() - 1);
  TObjList::Clear();
}

// The tree is read first because unlinking clears it. With ownerList_ already null, the item's
// destructor skips its own extraction. The cast goes through TObject since the void pointer holds
// a TObject address, which need not equal the derived one.
void TKxTreeItemList::FreeItem(void* item) {
  // Deleted through the list's own operations: the item is out of the list already.
  auto* it = static_cast<TKxCustomTreeItem*>(static_cast<TObject*>(item));
  TKxCustomTree* tree = it->tree_;
  it->ownerList_ = nullptr;
  it->SetTreeRecursive(nullptr);
  TObjList::FreeItem(item);
  if (tree && !tree->Destroying()) tree->ItemShownChanged(nullptr);
}

// Looks only at the items directly in this list, not at their children, and returns the first
// match.
TKxCustomTreeItem* TKxTreeItemList::FindByData(const TObject* data) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (GetItem(i)->Data == data) return GetItem(i);
  return nullptr;
}

// ---- values

TKxCustomItemValue::~TKxCustomItemValue() = default;

// The cached size is dropped before the tree is told, so a tree that measures the row in answer
// gets the new size. A value without an item changes silently.
void TKxCustomItemValue::Changed() {
  if (!Item) return;
  Item->InvalidateSize();
  Item->Changed();
}

TKxItemValue::~TKxItemValue() = default;

// Made on first use. The defaults are set before OnChange is hooked, so making the container
// reports no change. The handler captures this, so the value must stay at its address while the
// container lives.
TKxTextContainer& TKxItemValue::Text() {
  if (!text_) {
    text_ = std::make_unique<TKxTextContainer>();
    text_->BeginUpdate();
    text_->SetTextStyle(tsVertAlignCenter | tsHorizAlignLeft | tsEllipsis);
    text_->SetBorders({4, 4, 4, 4});
    text_->EndUpdate();
    text_->OnChange = [this](TObject*) { Changed(); };
  }
  return *text_;
}

// Fills the list up to i: on an empty list Image(2) makes three containers, and those left empty
// take no width. i must not be negative. The vector holds pointers, so references returned earlier
// survive its growth.
TKxImageContainer& TKxItemValue::Image(int32_t i) {
  while (static_cast<int32_t>(images_.size()) <= i) {
    auto image = std::make_unique<TKxImageContainer>();
    image->BeginUpdate();
    image->SetStyle(isStretch | isProportional);
    image->SetBorder(2);
    image->SetSizesComposedIcons(true);
    image->EndUpdate();
    image->OnChange = [this](TObject*) { Changed(); };
    images_.push_back(std::move(image));
  }
  return *images_[static_cast<std::size_t>(i)];
}

// GetSize() and Draw() both take image widths from here, so the text is drawn where it was
// measured.
int32_t TKxItemValue::FittedImageWidth(TKxImageContainer& image) const {
  const TKxCustomTree* tree = Item ? Item->Tree() : nullptr;
  const int32_t h = tree ? tree->ItemHeight() : 24;
  return image.IsEmpty() ? 0 : image.GetSize(0, h).cx;
}

// Images stand beside the text, and the row height is the minimum height. In a 24 high row, a 50
// by 16 text with borders of 4 needs 58 by 24; an image 24 wide makes that 82 by 24.
void TKxItemValue::GetSize(TCanvas& canvas, TSize& size) {
  const TKxCustomTree* tree = Item ? Item->Tree() : nullptr;
  const int32_t itemHeight = tree ? tree->ItemHeight() : 24;
  TSize text{0, 0};
  if (text_ && !text_->IsEmpty()) {
    text_->GetTextSize(canvas, text);
    const TRect& b = text_->Borders();
    text.cx += b.Left + b.Right;
    text.cy += b.Top + b.Bottom;
  }
  int32_t images = 0;
  for (auto& image : images_) images += FittedImageWidth(*image);
  size = {text.cx + images, std::max(text.cy, itemHeight)};
}

void TKxItemValue::Draw(TCanvas& canvas, const TRect& rect) {
  TRect r = rect;
  for (auto& image : images_) {
    const int32_t w = FittedImageWidth(*image);
    if (w == 0) continue;
    image->Draw(canvas, {r.Left, r.Top, r.Left + w, r.Bottom});
    r.Left += w;
  }
  if (!text_ || text_->IsEmpty()) return;
  // A clear brush keeps the text background from covering the stripe or selection box that the
  // item has already painted.
  canvas.Brush().SetStyle(TBrushStyle::bsClear);
  text_->ColorOverride = Selected;
  text_->OverrideColor = clWhite;
  text_->Draw(canvas, r);
  text_->ColorOverride = false;
  canvas.Brush().SetStyle(TBrushStyle::bsSolid);
}

// ---- item: structure

TKxCustomTreeItem::TKxCustomTreeItem() = default;

// Children go first, while this item still has its tree and place. The tree hears of the removal
// before the item leaves the list and refreshes afterwards, when the list is right again. An item
// already unlinked by FreeItem() skips all of this.
TKxCustomTreeItem::~TKxCustomTreeItem() {
  items_.reset();
  if (ownerList_) {
    TKxTreeItemList* list = ownerList_;
    TKxCustomTree* tree = tree_;
    if (tree) tree->ItemRemoving(this);
    // Lists are emptied from the end: the last place is tried first.
    const int32_t i = list->Count() > 0 && list->Last() == this ? list->Count() - 1 : GetIndex();
    if (i >= 0) list->ExtractAt(i);
    ownerList_ = nullptr;
    tree_ = nullptr;
    if (tree && !tree->Destroying()) tree->StructureRefresh();
  }
  values_.clear();
}

// A subtree shares one tree, so an equal pointer at the top ends the walk. The cached size depends
// on the tree's row height and canvas and is therefore dropped, as is the place among the shown
// rows.
void TKxCustomTreeItem::SetTreeRecursive(TKxCustomTree* tree) {
  if (tree_ == tree) return;
  tree_ = tree;
  flags_ &= static_cast<uint8_t>(~kifSizeValid);
  shownIndex_ = -1;
  for (int32_t i = 0; i < GetCount(); ++i) GetChild(i)->SetTreeRecursive(tree);
}

// A list belongs either to an item or to the tree itself. Under an item that is in no tree, the
// subtree gets a null tree until that item is linked.
void TKxCustomTreeItem::LinkTo(TKxTreeItemList* list) {
  ownerList_ = list;
  TKxCustomTree* tree = nullptr;
  if (list) {
    if (auto* item = dynamic_cast<TKxCustomTreeItem*>(list->Owner)) tree = item->tree_;
    else tree = dynamic_cast<TKxCustomTree*>(list->Owner);
  }
  SetTreeRecursive(tree);
}

// An index out of range is moved to the nearest end. The tree is told last, when the list, the
// remembered place and the tree pointers already agree.
void TKxCustomTreeItem::Insert(TKxTreeItemList* list, int32_t index) {
  index = std::clamp(index, 0, list->Count());
  list->Insert(index, this);
  siblingIndex_ = index;
  LinkTo(list);
  if (tree_) tree_->ItemInserted(this);
}

TKxTreeItemList& TKxCustomTreeItem::Items() {
  if (!items_) items_ = std::make_unique<TKxTreeItemList>(this);
  return *items_;
}

// Selection is dropped before the move and set again after it, so both the old and the new tree
// are notified. A null parent takes the item out without deleting it.
void TKxCustomTreeItem::SetParent(TObject* parent) {
  const bool wasSelected = selected_;
  if (wasSelected) SetSelected(false);
  TKxTreeItemList* list = nullptr;
  if (parent) {
    list = TKxCustomTree::ChildListOf(parent);
    if (!list) throw EKxException(std::string(kTreeBadParent));
  }
  MoveTo(list, list ? list->Count() : 0);
  if (wasSelected) SetSelected(true);
}

void TKxCustomTreeItem::MoveTo(TKxTreeItemList* list, int32_t index) {
  // Walks from the target list up to the top before anything is changed, so a refused move leaves
  // the item where it was.
  for (TObject* o = list ? list->Owner : nullptr; o; ) {
    auto* item = dynamic_cast<TKxCustomTreeItem*>(o);
    if (!item) break;
    if (item == this) throw EKxException(std::string(kTreeBadParent));  // into its own subtree
    o = item->GetParent();
  }
  TKxCustomTree* oldTree = tree_;
  const bool wasFirstSelected = oldTree && oldTree->GetSelectedItem() == this;
  if (ownerList_) {
    TKxTreeItemList* old = ownerList_;
    if (oldTree) oldTree->ItemRemoving(this);
    const int32_t i = GetIndex();
    if (i >= 0) old->ExtractAt(i);
    // The index counts places before the extraction, which shifts later items down by one. Moving
    // A to 3 in A, B, C inserts it at 2 and gives B, C, A.
    if (old == list && i >= 0 && i < index) --index;
    ownerList_ = nullptr;
    // Insert() only tells the new tree, so a tree that is being left must be refreshed here.
    // Within one tree the pointers stay as they are.
    if (oldTree && oldTree != (list ? TKxCustomTree::TreeOf(list) : nullptr)) {
      SetTreeRecursive(nullptr);
      oldTree->StructureRefresh();
    }
  }
  if (list) Insert(list, index);
  else SetTreeRecursive(nullptr);
  // The removal may have cost the item its selection; its parents are opened first so that the
  // selected row can be seen.
  if (wasFirstSelected && tree_) {
    ExpandParents();
    tree_->SelectItem(this);
  }
}

void TKxCustomTreeItem::SetIndex(int32_t index) {
  if (!ownerList_ || index == GetIndex()) return;
  MoveTo(ownerList_, index);
}

int32_t TKxCustomTreeItem::GetIndex() const {
  if (!ownerList_) return -1;
  // The remembered place is checked first, so walking siblings costs nothing per step.
  if (ownerList_->GetOrNil(siblingIndex_) == this) return siblingIndex_;
  // siblingIndex_ is only a hint that other inserts and removals can make stale. Read it through
  // GetIndex(), which repairs it with one search.
  siblingIndex_ = ownerList_->IndexOf(this);
  return siblingIndex_;
}

TKxCustomTreeItem* TKxCustomTreeItem::GetParentItem() const {
  return ownerList_ ? dynamic_cast<TKxCustomTreeItem*>(ownerList_->Owner) : nullptr;
}

int32_t TKxCustomTreeItem::GetDepth() const {
  int32_t depth = 0;
  for (TKxCustomTreeItem* p = GetParentItem(); p; p = p->GetParentItem()) ++depth;
  return depth;
}

TKxCustomTreeItem* TKxCustomTreeItem::GetNextSibling() const {
  if (!ownerList_) return nullptr;
  auto* next = ownerList_->GetItem(GetIndex() + 1);
  // GetIndex() has just corrected siblingIndex_, so the neighbour's place follows from it and its
  // own GetIndex() needs no search.
  if (next) next->siblingIndex_ = siblingIndex_ + 1;
  return next;
}

TKxCustomTreeItem* TKxCustomTreeItem::GetPrevSibling() const {
  if (!ownerList_) return nullptr;
  const int32_t i = GetIndex();
  auto* prev = i > 0 ? ownerList_->GetItem(i - 1) : nullptr;
  if (prev) prev->siblingIndex_ = i - 1;
  return prev;
}

// Steps through the tree in display order, whether or not items are expanded. With A holding B and
// C, followed by D, the order is A, B, C, D: C has no next sibling, so the climb to A finds D.
TKxCustomTreeItem* TKxCustomTreeItem::GetNextItem() const {
  if (GetCount() > 0) return GetChild(0);
  for (const TKxCustomTreeItem* p = this; p; p = p->GetParentItem())
    if (auto* next = p->GetNextSibling()) return next;
  return nullptr;
}

// The reverse of GetNextItem(): the deepest last descendant of the previous sibling, or the parent
// when there is no such sibling.
TKxCustomTreeItem* TKxCustomTreeItem::GetPrevItem() const {
  if (TKxCustomTreeItem* prev = GetPrevSibling()) {
    while (prev->GetCount() > 0) prev = prev->GetChild(prev->GetCount() - 1);
    return prev;
  }
  return GetParentItem();
}

bool TKxCustomTreeItem::IsFocused() const { return tree_ && tree_->FocusedItem() == this; }

// Only the ancestors' expanded state counts; the item's own does not matter.
bool TKxCustomTreeItem::IsOnShownPath() const {
  for (TKxCustomTreeItem* p = GetParentItem(); p; p = p->GetParentItem())
    if (!p->expanded_) return false;
  return true;
}

// ---- item: state

void TKxCustomTreeItem::SetExpanded(bool value) {
  if (value == expanded_) return;
  if (tree_) tree_->Expanding(this, value);
  // Expanding() runs outside code that may have set the state itself through a nested call; the
  // second test avoids reporting the change twice.
  if (value == expanded_) return;
  expanded_ = value;
  if (tree_) tree_->ItemExpandedChanged(this);
}

void TKxCustomTreeItem::ExpandParents() {
  for (TKxCustomTreeItem* p = GetParentItem(); p; p = p->GetParentItem()) p->SetExpanded(true);
}

// Unselectable items refuse selection but can still be deselected. The state is tested again after
// OnSelecting, whose handler may have changed it.
void TKxCustomTreeItem::SetSelected(bool value) {
  if (value == selected_ || (value && Unselectable())) return;
  if (tree_ && tree_->OnSelecting) tree_->OnSelecting(this, value);
  if (value == selected_) return;
  selected_ = value;
  if (tree_) tree_->ItemSelectedChanged(this);
}

void TKxCustomTreeItem::SetShown(bool value) {
  if (value == Shown()) return;
  SetFlag(kifHidden, !value);
  if (tree_) tree_->ItemShownChanged(this);
}

void TKxCustomTreeItem::SetHasChildren(bool value) {
  if (value == HasChildrenFlag()) return;
  SetFlag(kifHasChildren, value);
  if (tree_) tree_->InvalidateItem(this);
}

void TKxCustomTreeItem::SetUnselectable(bool value) {
  if (value) SetSelected(false);
  SetFlag(kifUnselectable, value);
}

void TKxCustomTreeItem::Changed() {
  if (tree_) tree_->ItemChanged(this);
}

// ---- item: values and sizes

TKxCustomItemValue* TKxCustomTreeItem::GetValue(int32_t i) const {
  return i >= 0 && i < GetValueCount() ? values_[static_cast<std::size_t>(i)].get() : nullptr;
}

// Slots skipped by a larger index stay null, and a null value empties its slot. The old value is
// destroyed here, so references to it end.
void TKxCustomTreeItem::SetValue(int32_t i, std::unique_ptr<TKxCustomItemValue> value) {
  if (i < 0) return;
  if (GetValueCount() <= i) values_.resize(static_cast<std::size_t>(i) + 1);
  if (value) value->Item = this;
  values_[static_cast<std::size_t>(i)] = std::move(value);
  flags_ &= static_cast<uint8_t>(~kifSizeValid);
  Changed();
}

// The result is kept until kifSizeValid is cleared. With columns only value 0 is measured, as the
// headers set the widths. Values of 58 by 24 and 40 by 30 give 98 by 30 without columns and 58 by
// 24 with them.
void TKxCustomTreeItem::GetSize(TSize& size) {
  if (flags_ & kifSizeValid) {
    size = size_;
    return;
  }
  size = {0, tree_ ? tree_->ItemHeight() : 24};
  if (tree_) {
    TCanvas& canvas = tree_->MeasureCanvas();
    const int32_t count = tree_->GetColumnCount() > 0 ? std::min(GetValueCount(), 1) : GetValueCount();
    for (int32_t i = 0; i < count; ++i) {
      TKxCustomItemValue* v = GetValue(i);
      if (!v) continue;
      TSize s;
      v->GetSize(canvas, s);
      size.cx += s.cx;
      size.cy = std::max(size.cy, s.cy);
    }
  }
  size_ = size;
  flags_ |= kifSizeValid;
}

// Leaves out the item's own row, and skips hidden children with all below them. Two children 24
// high, one expanded over three such rows, give 48 + 72 = 120.
int32_t TKxCustomTreeItem::GetSubtreeHeight() {
  int32_t h = 0;
  for (int32_t i = 0; i < GetCount(); ++i) {
    TKxCustomTreeItem* child = GetChild(i);
    if (!child->Shown()) continue;
    TSize s;
    child->GetSize(s);
    h += s.cy;
    if (child->expanded_) h += child->GetSubtreeHeight();
  }
  return h;
}

// Returns 0 outside the row, 1 in the cell for button and lines, 2 elsewhere. With Rect.Left 40
// and an indent of 20, x = 59 gives 1 and x = 60 gives 2.
int32_t TKxCustomTreeItem::HitTest(TPoint point) const {
  if (!Rect.Contains(point)) return 0;
  if (tree_ && (tree_->ShowButtons() || tree_->ShowLines()) && point.X < Rect.Left + tree_->Indent()) return 1;
  return 2;
}

void TKxCustomTreeItem::GetAnchorPoint(TPoint& point) {
  point = {Rect.Left + Rect.Width() / 2, Rect.Top + Rect.Height() / 2};
  if (tree_) point = tree_->ClientPanel().ClientToScreen(point);
}

// Repeats the geometry of Draw(), so that clicks meet what is painted; change both together.
// Without columns the values follow one another by their widths, and an empty slot takes none.
bool TKxCustomTreeItem::ValueRect(int32_t i, TRect& out) {
  if (!tree_ || !GetValue(i)) return false;
  TKxCustomTree& t = *tree_;
  const int32_t buttonCell = t.ShowButtons() ? t.Indent() : 0;
  if (t.GetColumnCount() == 0) {
    int32_t x = Rect.Left + buttonCell;
    for (int32_t k = 0; k < GetValueCount(); ++k) {
      TSize s{0, 0};
      if (TKxCustomItemValue* v = GetValue(k)) v->GetSize(t.MeasureCanvas(), s);
      if (k == i) {
        out = {x, Rect.Top, x + s.cx, Rect.Bottom};
        return true;
      }
      x += s.cx;
    }
    return false;
  }
  if (i >= t.GetColumnCount()) return false;
  // Turns header positions into row positions. With the rows area at 10 and a scroll of 50, a
  // header from 100 to 180 covers 60 to 140.
  const int32_t dx = t.RowsArea().Left - t.ScrollX();
  const TRect& h = t.GetColumn(i)->HeaderRect();
  out = {h.Left + dx, Rect.Top, h.Right + dx, Rect.Bottom};
  if (i == 0) out.Left = Rect.Left + buttonCell;
  return true;
}

void TKxCustomTreeItem::Click(const TKxClickRecord& click) {
  for (int32_t i = 0; i < GetValueCount(); ++i) {
    TRect r;
    if (!ValueRect(i, r) || !r.Contains(click.Point)) continue;
    TKxClickRecord relative = click;
    relative.Point = {click.Point.X - r.Left, click.Point.Y - r.Top};
    GetValue(i)->Click(relative);
    return;
  }
}

// ---- item: drawing

void TKxCustomTreeItem::DrawButton(TCanvas& canvas, const TRect& rect) {
  if (!tree_ || !CanExpand()) return;
  TKxImageContainer& image = tree_->StatusImage();
  // The image is shared by the tree's items, so its frame must be set before each drawing.
  image.SetFrameIndex(expanded_ ? 1 : 0);
  image.Draw(canvas, rect);
}

// Paints from back to front: stripe, lines, selection box, then button and values. A changed order
// would cover the earlier parts.
void TKxCustomTreeItem::Draw(const TKxTreeDrawRecord& record) {
  if (!tree_) return;
  TKxCustomTree& t = *tree_;
  TCanvas& c = *record.Canvas;
  const TRect area = t.RowsArea();
  const int32_t indent = t.Indent();
  const int32_t dx = area.Left - t.ScrollX();
  const bool columns = t.GetColumnCount() > 0;
  const int32_t lastRight = columns ? t.GetColumn(t.GetColumnCount() - 1)->HeaderRect().Right + dx : area.Right;
  const int32_t col0Right = columns ? t.GetColumn(0)->HeaderRect().Right + dx : 0;

  if (t.StripedRows() && (record.RowIndex & 1)) {
    c.Brush().SetStyle(TBrushStyle::bsSolid);
    c.Brush().SetColor(kTreeStripeColour);
    c.FillRect({area.Left, Rect.Top, lastRight, Rect.Bottom});
  }

  if (t.ShowLines() && indent > 0) {
    c.Pen().SetColor(ShiftColor(t.Color(), -100));
    c.Pen().SetStyle(TPenStyle::psSolid);
    c.Pen().SetWidth(1);
    const int32_t cy = (Rect.Top + Rect.Bottom) / 2;
    int32_t cellLeft = Rect.Left;
    bool self = true;
    // Each step up moves one indent left. The item gets an elbow, cut at its middle if it is the
    // last sibling; an ancestor gets a through line only if more siblings follow. With Rect.Left
    // 40 and indent 20, the lines stand at 50, 30 and 10.
    for (const TKxCustomTreeItem* p = this; p; p = p->GetParentItem(), cellLeft -= indent) {
      const int32_t cx = cellLeft + indent / 2;
      const bool last = p->GetNextSibling() == nullptr;
      if (self) {
        c.MoveTo(cx, Rect.Top);
        c.LineTo(cx, last ? cy : Rect.Bottom);
        c.MoveTo(cx, cy);
        c.LineTo(cellLeft + indent, cy);
        self = false;
      } else if (!last) {
        c.MoveTo(cx, Rect.Top);
        c.LineTo(cx, Rect.Bottom);
      }
    }
  }

  TRect box = Rect;
  if (t.ShowButtons()) box.Left += indent;
  // Keeps a deeply indented row from starting its box beyond the first column: a left edge of 200
  // with that column ending at 150 becomes 150.
  if (columns && t.RowSelect()) box.Left = std::min(box.Left, col0Right);
  const bool treeActive = (t.State() & ssActive) != 0;
  const TSkinState state = static_cast<TSkinState>((IsFocused() && treeActive ? ssActive : 0) |
                                                   (selected_ ? ssPressed : 0));
  // White text belongs only on the accent, which the current item of a focused tree gets; every other
  // selected item (the rest of a multiple selection, or any in a tree without the focus) has the grey
  // box, where the text keeps its own dark colour, as the grids do for a cell without the focus.
  const bool whiteText = selected_ && (state & ssActive) != 0;
  if (state) {
    TCustomSkin& skin = Skins().GetSkin(7);
    skin.BeginPaint(c);
    skin.FrameColor = kSkinAccent;
    skin.BackgroundColor = kSkinAccent;
    if (auto* item = dynamic_cast<TItemSkin*>(&skin)) item->ItemFrameColor = kSkinAccent;
    try {
      skin.DrawFrame(box, fsSolid, 1, fsAllSides, state);
      // An item that is focused but not selected gets the frame alone.
      if (selected_) {
        TRect inner;
        skin.GetContentRect(box, fsSolid, inner, 1, fsAllSides);
        skin.DrawBackground(inner, state);
      }
    } catch (...) {
      skin.EndPaint();
      throw;
    }
    skin.EndPaint();
  }

  const int32_t buttonCell = t.ShowButtons() ? indent : 0;
  if (!columns) {
    if (t.ShowButtons()) DrawButton(c, {Rect.Left, Rect.Top, Rect.Left + indent, Rect.Bottom});
    int32_t x = Rect.Left + buttonCell;
    for (int32_t i = 0; i < GetValueCount(); ++i) {
      TKxCustomItemValue* v = GetValue(i);
      if (!v) continue;
      TSize s;
      v->GetSize(c, s);
      const TRect r{x, Rect.Top, x + s.cx, Rect.Bottom};
      // The position advances before the clip test, so values outside the clip still push the
      // later ones right.
      x += s.cx;
      if (!RectsMeet(r, record.Clip)) continue;
      v->Selected = whiteText;
      v->Draw(c, r);
    }
    return;
  }
  const TRegion saved = c.ClipRegion();
  for (int32_t i = 0; i < t.GetColumnCount(); ++i) {
    const TRect& h = t.GetColumn(i)->HeaderRect();
    TRect cell{h.Left + dx, Rect.Top, h.Right + dx, Rect.Bottom};
    if (i == 0) cell.Left = Rect.Left;
    const TRect clip = RectIntersection(cell, record.Clip);
    if (clip.IsEmpty()) continue;
    // Goes back to the saved region for each column; otherwise the clips would intersect one
    // another and later columns would vanish.
    c.SelectClipRegion(saved);
    c.IntersectClipRect(clip);
    TRect valueRect = cell;
    if (i == 0) {
      if (t.ShowButtons()) DrawButton(c, {cell.Left, cell.Top, cell.Left + indent, cell.Bottom});
      valueRect.Left += buttonCell;
    }
    if (TKxCustomItemValue* v = GetValue(i)) {
      // White text only inside the selection box: the other columns have it only with row select.
      v->Selected = whiteText && (i == 0 || t.RowSelect());
      v->Draw(c, valueRect);
    }
  }
  c.SelectClipRegion(saved);
}

// ---- ordinary item

TKxTreeItem* TKxTreeItem::CreateWithText(TObject* parent, std::string_view imageAddr, std::string_view text) {
  // The content is set before the item joins its parent, so the tree first meets it complete. On
  // an exception the item is deleted here, which also unlinks it if it had been inserted.
  auto* item = new TKxTreeItem();
  try {
    TKxItemValue& v = item->GetItemValue(0);
    if (!text.empty()) v.Text().SetText(text);
    if (!imageAddr.empty()) v.Image(0).SetImageAddr(imageAddr);
    item->SetParent(parent);
  } catch (...) {
    delete item;
    throw;
  }
  return item;
}

// A value of another type in this slot is replaced and destroyed. i must not be negative, as
// SetValue() stores nothing then. The reference stays good after the move because only the pointer
// moves.
TKxItemValue& TKxTreeItem::GetItemValue(int32_t i) {
  if (auto* v = dynamic_cast<TKxItemValue*>(GetValue(i))) return *v;
  auto value = std::make_unique<TKxItemValue>(this);
  TKxItemValue& ref = *value;
  SetValue(i, std::move(value));
  return ref;
}

std::string TKxTreeItem::Text() const {
  // HasText() is asked first because Text() on the value would create a container just for
  // reading.
  auto* v = dynamic_cast<TKxItemValue*>(GetValue(0));
  return v && v->HasText() ? v->Text().Text() : std::string();
}

}  // namespace kx
