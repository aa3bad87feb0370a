/*
 * Keeps a report item in a tree under a report page and carries each change of it on to repainting
 * and arrangement. A changed property repaints the item or asks its parent to arrange its children
 * again; a changed rectangle does both and also arranges the item's own children. Two kinds of
 * rectangle are in play: bounds_, relative to the parent, and clientRect_, in window pixels, which
 * painting, handles and hit tests use. A change of parent runs through BeforeChange, which leaves
 * the old list, and AfterChange, which drops the remembered page and joins the new list.
 * Arrangement can be held back by the item, an ancestor or the page, and is then marked pending.
 */
#include "reports/report_item.h"

#include <algorithm>
#include <string>

#include "controls/custom_panel.h"
#include "foundation/errors.h"
#include "objmodel/signals.h"
#include "platform/ui/desktop_look.h"
#include "platform/ui/messages.h"
#include "reports/expander.h"
#include "reports/report_page.h"
#include "reports/report_scale.h"
#include "values/component_saver.h"

namespace kx {

using namespace platform;

namespace {

PCell MakeReportByteCell(uint8_t v) { return MakeFlagsCell(&v, 1); }

// Reads what MakeReportByteCell writes; the two must keep the same size of one byte.
uint8_t ReadReportByteCell(const TCell* cell) {
  uint8_t v = 0;
  ReadCellInto(cell, &v, 1);  // "Несовпадение размера данных" unless exactly one byte
  return v;
}

[[noreturn]] void RaiseBadReportValue(std::string_view key) {
  RaiseKxError(std::string(kPanelBadPropertyValue) + std::string(key));
}

// Loading rejects a coordinate outside this range, whereas SetBoundsRect clamps it.
bool ReportCoordinateInRange(int32_t v) { return v >= -kMaxReportCoordinate && v <= kMaxReportCoordinate; }

// A length of the plain screen scale at the screen's scale: handles are for the hand and the eye, so
// they follow the screen, never the page's zoom.
int32_t AtScreenScale(int32_t plain) { return ScaleSize(plain, ScreenPixelsPerInch(), kDefaultPixelsPerInch); }

// The handle square around a point: 7 x 7 pixels at the plain scale.
TRect HandleSquare(int32_t x, int32_t y) {
  // The right and bottom edges lie outside the square, so 3 + 4 gives 7 pixels with the point in
  // the middle. At twice the plain scale the parts are 6 and 8, which gives 14.
  const int32_t before = AtScreenScale(3), after = AtScreenScale(4);
  return {x - before, y - before, x + after, y + after};
}

// Edge bits in the order RebuildHandles adds the handles: left 1, top 2, right 4, bottom 8, then
// the corners as sums, such as 3 for left and top. HandleAt pairs the two by index, so both orders
// must change together.
constexpr uint8_t kHandleCodes[8] = {1, 2, 4, 8, 3, 6, 12, 9};

}  // namespace

TPenStyle ReportFramePenStyle(uint8_t style) {
  switch (style) {
    case fsDot: return psDot;
    case fsDash: return psDash;
    case fsLongDash: return psDashDotDot;
    case fsDashDot: return psDashDot;
    default: return psSolid;  // solid, raised, sunken and any unknown value
  }
}

// ---- TRepItemList

TRepItemList::~TRepItemList() { Clear(); }

int32_t TRepItemList::IndexOf(const TKxReportItem* item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<int32_t>(it - items_.begin());
}

// Takes out the pointer without freeing the item; an item that is not in the list is ignored.
void TRepItemList::Remove(const TKxReportItem* item) {
  auto it = std::find(items_.begin(), items_.end(), item);
  if (it != items_.end()) items_.erase(it);
}

// The target is the position after the item has been taken out: moving 0 to 2 in A, B, C, D gives
// B, C, A, D. A bad source index does nothing, while a target past the end is clamped to the last
// place.
void TRepItemList::Move(int32_t from, int32_t to) {
  if (from < 0 || from >= Count()) return;
  to = std::clamp(to, 0, Count() - 1);
  TKxReportItem* item = items_[static_cast<size_t>(from)];
  items_.erase(items_.begin() + from);
  items_.insert(items_.begin() + to, item);
}

// The list owns its items and frees them from the back.
void TRepItemList::Clear() {
  // Each item leaves the list itself when it is freed (its parent is cleared).
  while (!items_.empty()) {
    TKxReportItem* last = items_.back();
    delete last;
    // An owner being destroyed has already let go of its children_ pointer, so RemoveChild returns
    // early and the item stays listed. Without this pop the loop would delete the same item again.
    // Only the pointer value is compared here.
    if (!items_.empty() && items_.back() == last) items_.pop_back();
  }
}

// ---- TKxReportProps

void TKxReportProps::SaveProperties(TObjMaker& maker) {
  if (auto* item = dynamic_cast<TKxReportItem*>(ItemOwner())) item->SaveProperties(maker);
}

void TKxReportProps::LoadProperties(TObjMaker& maker) {
  if (auto* item = dynamic_cast<TKxReportItem*>(ItemOwner())) item->LoadFrom(maker);
}

// ---- TKxReportItem: life

TKxReportItem::TKxReportItem()
    : clickSignal_(std::make_unique<TSignal>(nullptr)),
      boundsSignal_(std::make_unique<TSignal>(nullptr)),
      changingSignal_(std::make_unique<TSignal>(nullptr)) {}

TKxReportItem::~TKxReportItem() {
  // The order matters. Updating and destroying_ hold back arrangement first, then the expander and
  // the children go while this item can still reach its page. Selection and mouse capture are
  // given up next so that the page keeps no pointer to the item, and the parent is cleared last
  // because the page is found through it.
  BeginUpdate();
  destroying_ = true;
  expander_.reset();
  children_.reset();
  if (selected_) SetSelected(false);
  if (TKxReportPageCustom* page = GetPage()) {
    if (page->CapturedItem() == this) page->SetCapturedItem(nullptr);
    if (!page->Destroying()) InvalidateArea(GetAbsoluteRect(), true);
  }
  if (Properties()) Properties()->SetParent(nullptr);
}

void TKxReportItem::CreateProperties(std::unique_ptr<TKxProperties>& properties) {
  properties = std::make_unique<TKxReportProps>(this);
}

void TKxReportItem::BeforeChange(int32_t kind) {
  // The old list has to be left now, while ParentObject still answers the old parent.
  if (kind != ckParent) return;
  TObject* old = ParentObject();
  if (auto* item = dynamic_cast<TKxReportItem*>(old)) item->RemoveChild(this);
  else if (auto* page = dynamic_cast<TKxReportPageCustom*>(old)) page->RemoveItem(this);
}

void TKxReportItem::AfterChange(int32_t kind) {
  if (kind == ckParent) {
    // If the page was looked up before the move, GetPage still answers that remembered page here,
    // so the page being left learns of the change. This must come before the loop that forgets it.
    if (TKxReportPageCustom* old = GetPage()) old->GeometryChanged();
    // The page found up the chain may differ now, for the whole subtree.
    std::vector<TKxReportItem*> stack{this};
    // Each descendant remembers the page for itself, so clearing only this item would leave the
    // others repainting the former page.
    while (!stack.empty()) {
      TKxReportItem* item = stack.back();
      stack.pop_back();
      item->page_ = nullptr;
      item->pageFound_ = false;
      for (int32_t i = 0; i < item->GetChildCount(); ++i) stack.push_back(item->GetChild(i));
    }
    TObject* now = ParentObject();
    if (auto* item = dynamic_cast<TKxReportItem*>(now)) item->AddChild(this);
    else if (auto* page = dynamic_cast<TKxReportPageCustom*>(now)) page->AddItem(this);
  } else if (kind == ckVisible) {
    if (TKxReportPageCustom* page = GetPage()) page->GeometryChanged();
    RequestOwnAlign(nullptr);
    RequestParentAlign();
    Invalidate();
  }
}

// Answers the middle of the item in screen coordinates; without a page the point stays as computed
// from clientRect_.
void TKxReportItem::GetAnchorPoint(TPoint& point) {
  point = {(clientRect_.Left + clientRect_.Right) / 2, (clientRect_.Top + clientRect_.Bottom) / 2};
  if (TKxReportPageCustom* page = GetPage()) point = page->ClientPanel().ClientToScreen(point);
}

// ---- property record

void TKxReportItem::SaveProperties(TObjMaker& maker) {
  // A key whose bit is missing from SaveMask is not written, and LoadProperties leaves the current
  // value alone for a key it does not find.
  TComponentSaver saver(&maker);
  if (SaveMask & rsmBoundsRect) saver.SetValue("BoundsRect", MakeRectCell(bounds_));
  if (SaveMask & rsmColor) saver.SetValue("Color", MakeIntCell(color_));
  if (SaveMask & rsmFrameStyle) saver.SetValue("FrameStyle", MakeReportByteCell(frameStyle_));
  if (SaveMask & rsmFrameColor) saver.SetValue("FrameColor", MakeIntCell(frameColor_));
  if (SaveMask & rsmFrameWidth) saver.SetValue("FrameWidth", MakeIntCell(frameWidth_));
  if (SaveMask & rsmFrameSides) saver.SetValue("FrameSides", MakeReportByteCell(frameSides_));
  if (SaveMask & rsmTransparent) saver.SetValue("Transparent", MakeBoolCell(transparent_ ? -1 : 0));
  if (SaveMask & rsmOrder) saver.SetValue("Order", MakeIntCell(order_));
  if (SaveMask & rsmAlign) saver.SetValue("Align", MakeIntCell(align_));
  if (SaveMask & rsmMultiPrint) saver.SetValue("MultiPrint", MakeBoolCell(MultiPrint ? -1 : 0));
}

void TKxReportItem::LoadProperties(TObjMaker& maker) {
  // Values go in through the setters, so loading repaints and arranges like any other change. A
  // bad value raises an error before its own setter runs, but the keys read before it are already
  // applied.
  TComponentSaver saver(&maker);
  if (const TCell* c = saver.GetValue("BoundsRect")) {
    // Four 32-bit coordinates make 16 bytes; the size is checked before the cell is read as a
    // rectangle.
    if (GetCellDataSize(c) != 16) RaiseBadReportValue("BoundsRect");
    const TRect r = ReadRectCell(c);
    if (!ReportCoordinateInRange(r.Left) || !ReportCoordinateInRange(r.Top) || !ReportCoordinateInRange(r.Right) ||
        !ReportCoordinateInRange(r.Bottom))
      RaiseBadReportValue("BoundsRect");
    SetBoundsRect(r);
  }
  if (const TCell* c = saver.GetValue("Color")) SetColor(ReadIntCell(c));
  // An unknown style is kept (it is the record's) and drawn solid.
  if (const TCell* c = saver.GetValue("FrameStyle")) SetFrameStyle(ReadReportByteCell(c));
  if (const TCell* c = saver.GetValue("FrameColor")) SetFrameColor(ReadIntCell(c));
  if (const TCell* c = saver.GetValue("FrameWidth")) {
    const int32_t v = ReadIntCell(c);
    if (v < 0 || v > kMaxReportFrameWidth) RaiseBadReportValue("FrameWidth");
    SetFrameWidth(v);
  }
  // Bits that stand for no side are dropped instead of raising an error.
  if (const TCell* c = saver.GetValue("FrameSides")) SetFrameSides(ReadReportByteCell(c) & fsAllSides);
  if (const TCell* c = saver.GetValue("Transparent")) SetTransparent(ReadBoolCell(c, false));
  if (const TCell* c = saver.GetValue("Order")) SetOrder(ReadIntCell(c));
  if (const TCell* c = saver.GetValue("Align")) {
    const int32_t v = ReadIntCell(c);
    // Checked as a full integer, since narrowing first would turn 256 into 0 and let it pass.
    if (v < raNone || v > raBottom) RaiseBadReportValue("Align");
    SetAlign(static_cast<uint8_t>(v));
  }
  if (const TCell* c = saver.GetValue("MultiPrint")) MultiPrint = ReadBoolCell(c, false);
}

// ---- geometry and look

void TKxReportItem::SetBoundsRect(const TRect& rect) {
  // This test also ends the recursion between parent and child. A top child {5, 5, 55, 25} in a
  // parent 100 wide becomes {0, 0, 100, 20} and asks the parent to arrange again; the parent sets
  // the same rectangle, and the call returns here.
  if (rect == bounds_) return;
  TRect clamped{std::clamp(rect.Left, -kMaxReportCoordinate, kMaxReportCoordinate),
                std::clamp(rect.Top, -kMaxReportCoordinate, kMaxReportCoordinate),
                std::clamp(rect.Right, -kMaxReportCoordinate, kMaxReportCoordinate),
                std::clamp(rect.Bottom, -kMaxReportCoordinate, kMaxReportCoordinate)};
  // Listeners get the rectangle by pointer before it is stored, so a change they make to it is
  // what the item takes on.
  changingSignal_->Emit(&clamped);
  // Taken before bounds_ changes, because GetAbsoluteRect computes from bounds_; both the old and
  // the new place need repainting.
  const TRect oldAbsolute = GetAbsoluteRect();
  InvalidateArea(oldAbsolute, true);
  bounds_ = clamped;
  InvalidateArea(GetAbsoluteRect(), true);
  if (!Updating()) RequestOwnAlign(nullptr);
  else alignPending_ = true;  // arranged by the last EndUpdate
  // The parent is asked even while this item is updating: BeginUpdate holds back only the
  // arrangement of the item's own children.
  RequestParentAlign();
  boundsSignal_->Emit(nullptr);
  if (TKxReportPageCustom* page = GetPage(); page && !page->Destroying()) page->LevelPanel().Refresh();
}

void TKxReportItem::SetColor(TColor c) {
  if (color_ == c) return;
  color_ = c;
  Invalidate();
}

void TKxReportItem::SetFrameStyle(uint8_t style) {
  if (frameStyle_ == style) return;
  frameStyle_ = style;
  Invalidate();
}

void TKxReportItem::SetFrameColor(TColor c) {
  if (frameColor_ == c) return;
  frameColor_ = c;
  Invalidate();
}

void TKxReportItem::SetFrameWidth(int32_t width) {
  width = std::clamp(width, 0, kMaxReportFrameWidth);
  if (frameWidth_ == width) return;
  Invalidate();  // the old, possibly wider frame
  frameWidth_ = width;
  // A wider new frame reaches outside the area marked above.
  Invalidate();
}

void TKxReportItem::SetFrameSides(uint8_t sides) {
  if (frameSides_ == sides) return;
  frameSides_ = sides;
  Invalidate();
}

void TKxReportItem::SetTransparent(bool value) {
  if (transparent_ == value) return;
  transparent_ = value;
  Invalidate();
}

void TKxReportItem::SetResizeEdges(uint8_t edges) {
  if (resizeEdges_ == edges) return;
  // The old handles must be marked for repainting before RebuildHandles discards their rectangles;
  // the second call marks the new ones.
  InvalidateHandles();
  resizeEdges_ = edges;
  RebuildHandles();
  InvalidateHandles();
}

void TKxReportItem::SetOrder(int32_t order) {
  if (order_ == order) return;
  order_ = order;
  RequestParentAlign();
}

void TKxReportItem::SetAlign(uint8_t align) {
  if (align_ == align) return;
  align_ = align;
  RequestParentAlign();
}

double TKxReportItem::ZoomFactor() {
  TKxReportPageCustom* page = GetPage();
  return page ? page->GetZoomFactor() : 1.0;
}
double TKxReportItem::BaseScaleX() {
  TKxReportPageCustom* page = GetPage();
  return page ? page->BaseScaleX() : ReportBaseScaleX();
}
double TKxReportItem::BaseScaleY() {
  TKxReportPageCustom* page = GetPage();
  return page ? page->BaseScaleY() : ReportBaseScaleY();
}
bool TKxReportItem::PageDestroying() {
  TKxReportPageCustom* page = GetPage();
  return page && page->Destroying();
}

int32_t TKxReportItem::GetFrameWidthPixels() {
  // One unit of frame width counts as two base units, and halves round to the even number. At base
  // scale 0.25 and zoom 1, width 5 gives 2.5 and so 2 pixels, while width 7 gives 3.5 and so 4.
  return RoundHalfEven(BaseScaleX() * frameWidth_ * 2 * ZoomFactor());
}

TRect TKxReportItem::GetAbsoluteRect() const {
  const TPoint origin = LocalToPage({0, 0});
  return {origin.X, origin.Y, origin.X + bounds_.Width(), origin.Y + bounds_.Height()};
}

// Adds up the origins of the item and its ancestors: point (1, 2) of an item at (10, 20) in a
// top-level parent at (100, 200) becomes (111, 222). The sum runs in 64 bits, so deep nesting
// cannot overflow before the clamp.
TPoint TKxReportItem::LocalToPage(TPoint p) const {
  int64_t x = p.X, y = p.Y;
  for (const TKxReportItem* i = this; i; i = i->GetParentItem()) {
    x += i->bounds_.Left;
    y += i->bounds_.Top;
  }
  return {static_cast<int32_t>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)),
          static_cast<int32_t>(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX))};
}

// The inverse of LocalToPage: (111, 222) in the same example gives (1, 2) again.
TPoint TKxReportItem::PageToLocal(TPoint p) const {
  const TPoint origin = LocalToPage({0, 0});
  return {p.X - origin.X, p.Y - origin.Y};
}

// ---- tree

TObject* TKxReportItem::ParentObject() const {
  auto* self = const_cast<TKxReportItem*>(this);
  return self->Properties() ? self->Properties()->Parent() : nullptr;
}

TKxReportItem* TKxReportItem::GetParentItem() const { return dynamic_cast<TKxReportItem*>(ParentObject()); }

TKxReportPageCustom* TKxReportItem::GetPage() {
  // Only a successful search is remembered. An item not yet on a page walks up its parents at each
  // call, and a page once found stays until AfterChange clears it for the subtree.
  if (!pageFound_) {
    TObject* p = ParentObject();
    while (auto* item = dynamic_cast<TKxReportItem*>(p)) p = item->ParentObject();
    page_ = dynamic_cast<TKxReportPageCustom*>(p);
    pageFound_ = page_ != nullptr;
  }
  return page_;
}

// Answers null for an item without a parent, and SetIndex then does nothing.
TRepItemList* TKxReportItem::GetSiblingList() {
  TObject* p = ParentObject();
  if (auto* item = dynamic_cast<TKxReportItem*>(p)) return item->children_.get();
  if (auto* page = dynamic_cast<TKxReportPageCustom*>(p)) return page->Items();
  return nullptr;
}

void TKxReportItem::SetIndex(int32_t newIndex) {
  TRepItemList* list = GetSiblingList();
  if (!list) return;
  const int32_t at = list->IndexOf(this);
  if (at < 0 || at == newIndex) return;
  list->Move(at, newIndex);
  if (TKxReportPageCustom* page = GetPage()) page->GeometryChanged();
  Invalidate();
}

void TKxReportItem::BringToFront() {
  // The front is the end of the sibling list.
  if (TRepItemList* list = GetSiblingList()) SetIndex(list->Count() - 1);
}

void TKxReportItem::SetParentObject(TObject* parent) { Properties()->SetParent(parent); }

void TKxReportItem::AddChild(TKxReportItem* child) {
  if (TKxReportPageCustom* page = GetPage()) page->GeometryChanged();
  // The list is made with the first child, so an item that never had one has none.
  if (!children_) children_ = std::make_unique<TRepItemList>();
  children_->Add(child);
  ChildrenChanged(GetChildCount());
  RequestOwnAlign(child);
}

void TKxReportItem::RemoveChild(TKxReportItem* child) {
  // Also the way out while this item's destructor frees its children: children_ is already null
  // then, and Clear takes the entries out itself.
  if (!children_) return;
  if (TKxReportPageCustom* page = GetPage()) page->GeometryChanged();
  children_->Remove(child);
  if (destroying_) return;
  ChildrenChanged(GetChildCount());
  RequestOwnAlign(nullptr);
}

// ---- arrangement

void TKxReportItem::EndUpdate() {
  // An EndUpdate without a matching BeginUpdate is ignored. Only the last of nested calls
  // arranges, and it does so once however many requests came in between.
  if (updateCount_ == 0) return;
  if (--updateCount_ == 0 && alignPending_ && !destroying_) {
    // Cleared before the request, which may set it again if an ancestor or the page still suspends
    // arrangement.
    alignPending_ = false;
    // The pending arrangement runs through the parent's request.
    RequestOwnAlign(nullptr);
  }
}

// One suspended ancestor stops the whole subtree, unlike BeginUpdate, which concerns its own item
// alone.
bool TKxReportItem::AlignSuspended() const {
  for (const TKxReportItem* i = this; i; i = i->GetParentItem())
    if (i->alignSuspended_) return true;
  auto* self = const_cast<TKxReportItem*>(this);
  TKxReportPageCustom* page = self->GetPage();
  return page && page->AlignSuspended();
}

void TKxReportItem::RequestOwnAlign(TKxReportItem* changedChild) {
  if (destroying_) return;
  if (Updating() || AlignSuspended()) {
    alignPending_ = true;
    // An item that is not updating gets no EndUpdate to pick up the pending mark, so a suspended
    // page is told which item asked.
    if (TKxReportPageCustom* page = GetPage(); page && page->AlignSuspended()) page->RequestAlign(this);
    return;
  }
  AlignChildren(changedChild);
}

void TKxReportItem::RequestParentAlign() {
  TObject* p = ParentObject();
  if (auto* item = dynamic_cast<TKxReportItem*>(p)) item->RequestOwnAlign(this);
  else if (auto* page = dynamic_cast<TKxReportPageCustom*>(p)) page->RequestAlign(this);
}

void TKxReportItem::Realign() {
  // Unlike RequestOwnAlign, a held-back call here also passes the request on to the parent.
  if (Updating() || AlignSuspended()) {
    alignPending_ = true;
    RequestParentAlign();
    return;
  }
  AlignChildren(nullptr);
}

void TKxReportItem::ClearDone() {
  Done = false;
  for (int32_t i = 0; i < GetChildCount(); ++i) GetChild(i)->ClearDone();
}

void TKxReportItem::AlignChildren(TKxReportItem* changedChild) {
  (void)changedChild;
  const int32_t count = GetChildCount();
  if (count == 0) return;
  // Top and bottom children keep their height and take the full width; client children get what is
  // left. In an item of 200 by 100, a top child 20 high gets {0, 0, 200, 20}, a bottom child 30
  // high gets {0, 70, 200, 100}, and a client child gets {0, 20, 200, 70}.
  const int32_t w = bounds_.Width(), h = bounds_.Height();
  int32_t top = 0, bottom = h;
  // Top and bottom children by ascending Order, ties in list order.
  std::vector<TKxReportItem*> edge;
  // Children with no alignment are not collected and keep their rectangles.
  for (int32_t i = 0; i < count; ++i)
    if (GetChild(i)->align_ == raTop || GetChild(i)->align_ == raBottom) edge.push_back(GetChild(i));
  std::stable_sort(edge.begin(), edge.end(), [](TKxReportItem* a, TKxReportItem* b) { return a->order_ < b->order_; });
  for (TKxReportItem* child : edge) {
    const int32_t ch = child->bounds_.Height();
    // Holds back the child's own children until its rectangle is set; EndUpdate then arranges
    // them.
    child->BeginUpdate();
    if (child->align_ == raTop) {
      child->SetBoundsRect({0, top, w, top + ch});
      top += ch;
    } else {
      child->SetBoundsRect({0, bottom - ch, w, bottom});
      bottom -= ch;
    }
    child->EndUpdate();
  }
  // Must come last, when top and bottom have their final values. Several client children all get
  // the same rectangle.
  for (int32_t i = 0; i < count; ++i)
    if (GetChild(i)->align_ == raClient) GetChild(i)->SetBoundsRect({0, top, w, bottom});
}

// ---- selection and painting

void TKxReportItem::SetSelected(bool value) {
  if (selected_ == value) return;
  TKxReportPageCustom* page = GetPage();
  const bool repaint = page && !page->Destroying();
  // Deselecting marks the handles before RebuildHandles empties them; selecting marks them only
  // after they have been built.
  if (selected_) {
    if (page) page->RemoveSelected(this);
    if (repaint) InvalidateHandles();
  }
  selected_ = value;
  RebuildHandles();
  if (selected_) {
    if (page) page->AddSelected(this);
    if (repaint) InvalidateHandles();
  }
  SelectionChanged();
}

void TKxReportItem::DeselectTree() {
  for (int32_t i = 0; i < GetChildCount(); ++i) GetChild(i)->DeselectTree();
  SetSelected(false);
}

void TKxReportItem::ClearPageSelection() {
  if (TKxReportPageCustom* page = GetPage()) page->ClearSelection();
}

void TKxReportItem::InvalidateArea(const TRect& absolute, bool withHandles) {
  TKxReportPageCustom* page = GetPage();
  if (!page || page->Destroying()) return;
  // The page is told even when it has no window yet; only the repainting below needs one.
  page->GeometryChanged();
  if (!page->HandleAllocated()) return;
  TRect r = page->PageToClient(absolute);
  r.Right += 1;
  r.Bottom += 1;
  // The frame pen reaches half its width outside; handles reach 4 pixels (at the plain scale).
  const int32_t grow = std::max(GetFrameWidthPixels() / 2 + 1, withHandles ? AtScreenScale(4) : 0) + 1;
  // At the plain scale a frame 6 pixels wide with handles grows the area by max(4, 4) + 1 = 5; a
  // frame 1 pixel wide without handles grows it by 2.
  page->InvalidatePageRect(r.Inflate(grow, grow));
}

void TKxReportItem::Invalidate() { InvalidateArea(GetAbsoluteRect(), false); }

void TKxReportItem::InvalidateHandles() {
  TKxReportPageCustom* page = GetPage();
  if (!page || page->Destroying()) return;
  // Marks four strips one pixel wide along the edges and then the handles, so the inside of the
  // item is not repainted.
  const TRect& r = clientRect_;
  page->InvalidatePageRect({r.Left, r.Top, r.Right, r.Top + 1});
  page->InvalidatePageRect({r.Left, r.Bottom - 1, r.Right, r.Bottom});
  page->InvalidatePageRect({r.Left, r.Top, r.Left + 1, r.Bottom});
  page->InvalidatePageRect({r.Right - 1, r.Top, r.Right, r.Bottom});
  for (const TRect& h : handles_)
    if (!h.IsEmpty()) page->InvalidatePageRect(h);
}

void TKxReportItem::SetClientRect(const TRect& r) {
  clientRect_ = r;
  // Handle places are computed from clientRect_ and would otherwise stay at the old position.
  RebuildHandles();
}

void TKxReportItem::RebuildHandles() {
  handles_.clear();
  if (!selected_) return;
  const TRect& r = clientRect_;
  const int32_t cx = r.Left + r.Width() / 2, cy = r.Top + r.Height() / 2;
  // A handle that is not allowed is added as an empty rectangle, so that the index still matches
  // kHandleCodes. A corner needs both of its edges: with resizeEdges_ 5 the left and right handles
  // exist, but corner 3 lacks bit 2 and stays empty.
  auto side = [&](uint8_t code, int32_t x, int32_t y) {
    handles_.push_back((resizeEdges_ & code) == code ? HandleSquare(x, y) : TRect{});
  };
  side(1, r.Left, cy);
  side(2, cx, r.Top);
  side(4, r.Right - 1, cy);
  side(8, cx, r.Bottom - 1);
  // Corner handles only where the side handles leave room for them (two handles' length).
  const int32_t room = AtScreenScale(14);
  // At the plain scale an item of 15 by 15 pixels gets corner handles; one of 14 by 14 does not,
  // and its list ends after the four sides.
  if (r.Width() > room && r.Height() > room) {
    side(3, r.Left, r.Top);
    side(6, r.Right - 1, r.Top);
    side(12, r.Right - 1, r.Bottom - 1);
    side(9, r.Left, r.Bottom - 1);
  }
}

int32_t TKxReportItem::HandleCount() const {
  return static_cast<int32_t>(std::count_if(handles_.begin(), handles_.end(), [](const TRect& h) { return !h.IsEmpty(); }));
}

uint8_t TKxReportItem::HandleAt(TPoint p) const {
  // The side handles come first in the list, so where a side and a corner overlap the side wins.
  // The answer 0 means no handle.
  for (size_t i = 0; i < handles_.size(); ++i)
    if (handles_[i].Contains(p)) return kHandleCodes[i] & resizeEdges_;
  return 0;
}

TRect TKxReportItem::GetHitRect() {
  const TRect& r = clientRect_;
  if (frameWidth_ == 0) return r;
  TRect inner;
  // An unknown style is measured as solid, in line with how ReportFramePenStyle draws it.
  const uint8_t style = frameStyle_ <= fsSunken ? frameStyle_ : static_cast<uint8_t>(fsSolid);
  // Measured on a trial square of 1000 by 1000, so the distances of the content from its edges are
  // the frame's thickness on each side.
  Skins().GetSkin(0).GetContentRect({0, 0, 1000, 1000}, static_cast<TFrameStyle>(style), inner, GetFrameWidthPixels(),
                            frameSides_);
  const int32_t a = inner.Left, b = inner.Top, c = 1000 - inner.Right, d = 1000 - inner.Bottom;
  // About half of each thickness is put outside the item. A thickness of 5 moves left and top out
  // by 2, and right and bottom by 5 - 2 - 1 = 2; a thickness of 4 moves them by 2 and by 1.
  return {r.Left - a / 2, r.Top - b / 2, r.Right + c - c / 2 - 1, r.Bottom + d - d / 2 - 1};
}

// Made at the first request and owned by the item, so the pointer must not be used after the item
// is gone.
TExpander* TKxReportItem::GetExpander() {
  if (!expander_) expander_ = std::make_unique<TExpander>(this);
  return expander_.get();
}

void TKxReportItem::PaintFrame(TCanvas& canvas) {
  const TRect& r = clientRect_;
  if (!transparent_) {
    canvas.Brush().SetStyle(bsSolid);
    canvas.Brush().SetColor(color_);
    canvas.FillRect(r);
  }
  if (frameWidth_ <= 0) return;
  TPen& pen = canvas.Pen();
  // The canvas is shared, so its pen is put back at the end; the brush keeps the style and color
  // set here.
  const TPen saved = pen;
  pen.SetColor(frameColor_);
  pen.SetWidth(GetFrameWidthPixels());
  pen.SetStyle(ReportFramePenStyle(frameStyle_));
  pen.SetMode(pmCopy);
  pen.SetEndCap(pecSquare);
  pen.SetJoin(pjMiter);
  if ((frameSides_ & fsAllSides) == fsAllSides) {
    // Rectangle also fills its inside with the brush, which would cover the background of a
    // transparent item.
    canvas.Brush().SetStyle(bsClear);
    canvas.Rectangle(r);
    canvas.Brush().SetStyle(bsSolid);
  } else {
    // Right and Bottom lie just outside the rectangle, so the lines run along the last pixel
    // inside it.
    const int32_t right = r.Right - 1, bottom = r.Bottom - 1;
    auto line = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
      canvas.MoveTo(x0, y0);
      canvas.LineTo(x1, y1);
    };
    if (frameSides_ & fsLeft) line(r.Left, bottom, r.Left, r.Top);
    if (frameSides_ & fsTop) line(r.Left, r.Top, right, r.Top);
    if (frameSides_ & fsRight) line(right, r.Top, right, bottom);
    if (frameSides_ & fsBottom) line(right, bottom, r.Left, bottom);
  }
  pen = saved;
}

void TKxReportItem::Paint(TCanvas& canvas) { PaintFrame(canvas); }

// ---- input

void TKxReportItem::Click(const TRepClickRecord& click) {
  // The property object's handler runs before the listeners of the signal.
  if (Properties() && Properties()->OnClick) {
    TKxClickRecord r;
    r.Button = click.Button;
    r.Shift = click.Shift;
    r.Point = click.Point;
    r.ScreenPoint = click.ScreenPoint;
    Properties()->OnClick(this, r);
  }
  // Listeners get a pointer they can write through; the copy keeps their changes from the caller's
  // record.
  TRepClickRecord copy = click;
  clickSignal_->Emit(&copy);
}

void TKxReportItem::MouseDown(TMouseButton, TShiftState, TPoint) {
  if (TKxReportPageCustom* page = GetPage()) page->SetCapturedItem(this);
}

void TKxReportItem::MouseUp(TMouseButton, TShiftState, TPoint) {
  // Releases the capture only if this item still holds it, so that another item's capture is not
  // lost.
  if (TKxReportPageCustom* page = GetPage(); page && page->CapturedItem() == this) page->SetCapturedItem(nullptr);
}

void TKxReportItem::SelectionChanged() {
  if (OnSelectionChanged) OnSelectionChanged(this);
}

void TKxReportItem::ChildrenChanged(int32_t number) {
  if (OnChildrenChanged) OnChildrenChanged(this, number);
}

void TKxReportItem::KeyDown(uint16_t& key, TShiftState shift) {
  // The range test works because the virtual key codes for left, up, right and down are
  // consecutive.
  if (key < VK_LEFT || key > VK_DOWN) return;
  TKxReportPageCustom* page = GetPage();
  // Alt moves by single units instead of the grid step; an item without a page does so too.
  const int32_t step = (shift & ssAlt) ? 1 : (page ? page->GridStep() : 1);
  TRect r = bounds_;
  if (shift & ssShift) {
    switch (key) {
      case VK_LEFT: r.Right -= step; break;
      case VK_UP: r.Bottom -= step; break;
      case VK_RIGHT: r.Right += step; break;
      default: r.Bottom += step; break;
    }
    // Shrinking stops at size zero: with Left 10, Right 13 and step 5, Right would become 8 and is
    // set back to 10.
    r.Right = std::max(r.Right, r.Left);
    r.Bottom = std::max(r.Bottom, r.Top);
  } else {
    const int32_t dx = key == VK_LEFT ? -step : key == VK_RIGHT ? step : 0;
    const int32_t dy = key == VK_UP ? -step : key == VK_DOWN ? step : 0;
    r = r.Offset(dx, dy);
  }
  SetBoundsRect(NormalizeReportRect(r));
}

void TKxReportItem::ApplyMovedRect(const TRect& absolute) {
  TRect r = absolute;
  if (TKxReportItem* parent = GetParentItem()) {
    // Bounds are relative to the parent, so the parent's origin is subtracted: page point (110,
    // 220) under a parent at (100, 200) becomes (10, 20). A top-level item keeps the rectangle as
    // given.
    const TPoint origin = parent->LocalToPage({0, 0});
    r = r.Offset(-origin.X, -origin.Y);
  }
  // The handler sees the rectangle in the parent's coordinates, before it is applied.
  if (OnAdjustBounds) OnAdjustBounds(this, r);
  SetBoundsRect(r);
}

}  // namespace kx
