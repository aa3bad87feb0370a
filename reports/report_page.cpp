/*
 * Keeps a sheet of paper and its tree of items arranged, scaled and painted inside a scroll panel.
 * Setters ignore an unchanged value; otherwise they store it and refresh what depends on it:
 * cached scales, grid step, scroll bars, arrangement and repaint, in that order where they apply.
 * PaintContent stores pageRect_, and the page/client conversions read it together with the cached
 * scales, so pixel positions belong to the latest paint. PaintItems then hands out the client
 * rectangles that rubber-band selection and the selection look rely on. Selection changes start at
 * an item's SetSelected, which calls back into AddSelected or RemoveSelected. Once destroying_ is
 * set, arrangement, scroll bar updates and selection events are cut short.
 */
#include "reports/report_page.h"

#include <algorithm>
#include <cmath>

#include "controls/layout.h"
#include "foundation/errors.h"
#include "platform/color.h"
#include "platform/ui/application.h"
#include "platform/ui/messages.h"
#include "reports/report_label.h"
#include "reports/report_scale.h"
#include "values/component_saver.h"

namespace kx {

using namespace platform;

namespace {

[[noreturn]] void RaiseBadPageValue(std::string_view key) {
  RaiseKxError(std::string(kPanelBadPropertyValue) + std::string(key));
}

constexpr int kMaxReportBufferSide = 32767;

// Zero is refused as well as negatives, because GetZoomFactor divides by the page width and
// height.
bool PageSizeInRange(int32_t v) { return v > 0 && v <= kMaxReportCoordinate; }

// Limits each edge on its own and does not swap reversed edges. LoadProperties also uses it as a
// range test: a rectangle that comes back unchanged was within the limits.
TRect ClampReportRect(const TRect& r) {
  auto c = [](int32_t v) { return std::clamp(v, -kMaxReportCoordinate, kMaxReportCoordinate); };
  return {c(r.Left), c(r.Top), c(r.Right), c(r.Bottom)};
}

// Calls f(item) for every item of a list, depth first, in drawing order.
template <class F>
void ForEachReportItem(TRepItemList* list, const F& f) {
  if (!list) return;
  // An explicit stack replaces recursion, so deep nesting costs heap and not call stack. Items are
  // pushed last to first so that the first is popped first: A with children a1, a2, followed by B,
  // is visited as A, a1, a2, B. The stack holds plain pointers, so f must not free items still
  // waiting on it.
  std::vector<TKxReportItem*> stack;
  for (int32_t i = list->Count() - 1; i >= 0; --i) stack.push_back(list->Item(i));
  while (!stack.empty()) {
    TKxReportItem* item = stack.back();
    stack.pop_back();
    f(item);
    for (int32_t i = item->GetChildCount() - 1; i >= 0; --i) stack.push_back(item->GetChild(i));
  }
}

}  // namespace

// ---- TReportSelector

TRect TReportSelector::Normalized() const { return NormalizeReportRect({Anchor.X, Anchor.Y, Current.X, Current.Y}); }

// ---- TKxReportPageCustom: life

TKxReportPageCustom::TKxReportPageCustom(TComponent* owner)
    : TKxScrollPanel(owner), baseX_(ReportBaseScaleX()), baseY_(ReportBaseScaleY()) {
  SetColor(clWhite);
  SetFrameWidth(0);
  SetOptions(Options() | kpoFocusable | kpoKeepsNavigationKeys);
  ClientPanel().SetColor(clGray);
  ClientPanel().DoubleBuffered = true;
  // The scale must exist before the grid step, which is chosen from scaleX_ and scaleY_.
  Rescale();
  ComputeGridStep();
  levelPanel_ = new TKxLevelPanel(this, this);
  levelPanel_->SetParent(this);
  RowLayout()->AddItem(levelPanel_);
  // Index 0 puts the level panel ahead of whatever the row layout already holds.
  RowLayout()->MoveItem(levelPanel_, 0);
}

TKxReportPageCustom::~TKxReportPageCustom() {
  // Set first, so that freeing the items below triggers no arrangement, scroll bar update or
  // second deselection event.
  destroying_ = true;
  // Listeners hear of the deselection here, while the item pointers they receive are still valid.
  for (TKxReportItem* item : selection_)
    if (OnSelect) OnSelect(this, item, false);
  HideHint();
  selector_.reset();
  // Freed by hand while selection_ is still alive: selection_ is declared after items_, so
  // automatic destruction would take it first, and RemoveSelected could then touch a dead vector.
  items_.reset();
  buffer_.reset();
  selection_.clear();
  mover_.reset();
}

void TKxReportPageCustom::VisibleChanging() {
  // Visible() still gives the state before the change, so true means the page is about to be
  // hidden. PaintContent creates the bitmap again when it next needs one.
  if (Visible()) buffer_.reset();  // hiding frees the bitmap
  TKxScrollPanel::VisibleChanging();
}

// ---- items

void TKxReportPageCustom::AddItem(TKxReportItem* item) {
  GeometryChanged();
  if (!items_) items_ = std::make_unique<TRepItemList>();
  items_->Add(item);
  // Arranged before it is invalidated, so the repaint request is made after the item has been
  // placed, unless arrangement is suspended.
  RequestAlign(item);
  item->Invalidate();
}

void TKxReportPageCustom::RemoveItem(TKxReportItem* item) {
  GeometryChanged();
  if (!items_) return;
  items_->Remove(item);
  if (!destroying_) RequestAlign(nullptr);
}

void TKxReportPageCustom::ClearItems() {
  // Deselecting comes before freeing, so OnSelect receives live items and selection_ keeps no
  // dangling pointers.
  ClearSelection();
  if (items_) items_->Clear();
  InvalidateContent();
}

// ---- geometry

double TKxReportPageCustom::GetZoomFactor() {
  const TRect content = ClientPanel().GetClientRect();
  const double cw = std::max(content.Width(), 0), ch = std::max(content.Height(), 0);
  double z = 1.0;
  switch (zoomMode_) {
    case rzmFixed: z = zoom_; break;
    case rzmWholePage:
      // Leaves 10 pixels on each side and takes the tighter direction. With a 1000 x 800 client,
      // base scales of 0.4 and a 2100 x 2980 page, the ratios are 980 / 840 = 1.17 and 780 / 1192
      // = 0.65, so 0.65 is used.
      z = std::min((cw - 20) / (pageWidth_ * baseX_), (ch - 20) / (pageHeight_ * baseY_));
      break;
    case rzmPageWidth: z = (cw - 20) / (pageWidth_ * baseX_); break;
    default: z = 1.0; break;
  }
  // A client smaller than the 20-pixel border would give no or a negative zoom.
  return std::clamp(z, kMinReportZoom, kMaxReportZoom);
}

// Caches pixels per page unit for the conversions. It has to run again after any change of zoom,
// zoom mode, base scale or page size, and after a client resize, because the fitted modes depend
// on the client.
void TKxReportPageCustom::Rescale() {
  const double z = GetZoomFactor();
  scaleX_ = z * baseX_;
  scaleY_ = z * baseY_;
}

// Picks the first step of 1, 2, 5, 10, 25, 50, 100 and so on, doubling from there, whose lines lie
// at least 4 pixels apart in both directions. At a scale of 0.3, 10 gives 3 pixels and is passed
// over, and 25 gives 7.5 and is taken. The upper bound ends the loop when the scale is tiny.
void TKxReportPageCustom::ComputeGridStep() {
  int32_t step = 1;
  while ((step * scaleX_ < 4 || step * scaleY_ < 4) && step < kMaxReportCoordinate) {
    if (step == 1) step = 2;
    else if (step == 2) step = 5;
    else if (step == 10) step = 25;
    else step *= 2;
  }
  gridStep_ = step;
}

void TKxReportPageCustom::SetPageSize(int32_t width, int32_t height) {
  // The lower limit of 1 keeps the divisions in GetZoomFactor away from zero.
  width = std::clamp(width, 1, kMaxReportCoordinate);
  height = std::clamp(height, 1, kMaxReportCoordinate);
  if (width == pageWidth_ && height == pageHeight_) return;
  pageWidth_ = width;
  pageHeight_ = height;
  Rescale();
  UpdateScrollBars();
  RequestAlign(nullptr);
  InvalidateContent();
}

void TKxReportPageCustom::SetPrintRect(const TRect& r) {
  const TRect c = ClampReportRect(r);
  if (c == printRect_) return;
  printRect_ = c;
  RequestAlign(nullptr);
  InvalidateContent();
}

void TKxReportPageCustom::SetOrientation(uint8_t orientation) {
  if (orientation_ == orientation) return;
  orientation_ = orientation;
  // Copied now because SetPageSize overwrites both page dimensions, and the old ones are needed to
  // work out the old margins.
  const int32_t oldW = pageWidth_, oldH = pageHeight_;
  const TRect old = printRect_;
  SetPageSize(oldH, oldW);
  // Left and top stay, while the right and bottom margins keep their width on the turned sheet. A
  // 2100 x 2980 page with print area 100, 100, 2000, 2880 has margins of 100, so the 2980 x 2100
  // page gets 100, 100, 2880, 2000.
  SetPrintRect({old.Left, old.Top, pageWidth_ - (oldW - old.Right), pageHeight_ - (oldH - old.Bottom)});
  Rescale();
  RequestAlign(nullptr);
}

void TKxReportPageCustom::SetZoom(double zoom) {
  // NaN has to be caught before the clamp, since its comparisons are all false and it would pass
  // straight through. The stored zoom takes effect only in rzmFixed mode; the other modes work out
  // their own.
  zoom = std::isfinite(zoom) ? std::clamp(zoom, kMinReportZoom, kMaxReportZoom) : 1.0;
  if (zoom == zoom_) return;
  zoom_ = zoom;
  Rescale();
  ComputeGridStep();
  UpdateScrollBars();
  InvalidateContent();
  if (levelPanel_->Visible()) levelPanel_->Invalidate();
}

void TKxReportPageCustom::SetZoomMode(uint8_t mode) {
  if (mode == zoomMode_) return;
  zoomMode_ = mode;
  Rescale();
  UpdateScrollBars();
  InvalidateContent();
}

void TKxReportPageCustom::SetMargin(int32_t pixels) {
  // The margin is in screen pixels and does not grow with the zoom.
  pixels = std::clamp(pixels, 0, 10000);
  if (pixels == margin_) return;
  margin_ = pixels;
  UpdateScrollBars();
  InvalidateContent();
}

void TKxReportPageCustom::SetPageOptions(uint8_t bits) {
  if (bits == pageOptions_) return;
  pageOptions_ = bits;
  InvalidateContent();
}

void TKxReportPageCustom::SetBaseScale(double x, double y) {
  // As with the zoom, a value that is not finite becomes 1.0 so that it cannot reach the scales.
  auto c = [](double v) { return std::isfinite(v) ? std::clamp(v, kMinReportBaseScale, kMaxReportBaseScale) : 1.0; };
  x = c(x);
  y = c(y);
  if (x == baseX_ && y == baseY_) return;
  baseX_ = x;
  baseY_ = y;
  Rescale();
  ComputeGridStep();
  UpdateScrollBars();
  InvalidateContent();
  if (levelPanel_->Visible()) levelPanel_->Invalidate();
}

// Computes the sheet's place from the current client size and scroll positions without storing it.
// Scrolling moves the sheet the opposite way: with a margin of 50 and a bar position of 120, left
// is -70.
TRect TKxReportPageCustom::GetPageRect() {
  const double z = GetZoomFactor();
  const int32_t w = RoundHalfEven(z * pageWidth_ * baseX_), h = RoundHalfEven(z * pageHeight_ * baseY_);
  const TRect client = ClientPanel().GetClientRect();
  int32_t left, top;
  // Centred while its scroll bar is hidden. (Centring also whenever the zoom mode is not 0 would pin a
  // page-width sheet taller than the client to its middle, its vertical bar scrolling nothing.)
  if ((pageOptions_ & rpoCenterHorz) && !HorzScrollBar().Visible())
    left = (client.Width() - w) / 2;
  else
    left = margin_ - (HorzScrollBar().Visible() ? HorzScrollBar().Position() : 0);
  if ((pageOptions_ & rpoCenterVert) && !VertScrollBar().Visible())
    top = (client.Height() - h) / 2;
  else
    top = margin_ - (VertScrollBar().Visible() ? VertScrollBar().Position() : 0);
  return {left, top, left + w, top + h};
}

// At a scale of 0.4 with the sheet's left at 80, page x 100 becomes 40 + 80 = 120.
TPoint TKxReportPageCustom::PageToClient(TPoint p) {
  return {RoundHalfEven(p.X * scaleX_) + pageRect_.Left, RoundHalfEven(p.Y * scaleY_) + pageRect_.Top};
}

// The way back cannot recover detail finer than a pixel: at a scale of 0.4, page x 101 is drawn at
// pixel 40 of the sheet, and that pixel reads back as 100.
TPoint TKxReportPageCustom::ClientToPage(TPoint p) {
  return {RoundHalfEven((p.X - pageRect_.Left) / scaleX_), RoundHalfEven((p.Y - pageRect_.Top) / scaleY_)};
}

TRect TKxReportPageCustom::PageToClient(const TRect& r) {
  const TPoint a = PageToClient(TPoint{r.Left, r.Top}), b = PageToClient(TPoint{r.Right, r.Bottom});
  return {a.X, a.Y, b.X, b.Y};
}

TRect TKxReportPageCustom::ClientToPage(const TRect& r) {
  const TPoint a = ClientToPage(TPoint{r.Left, r.Top}), b = ClientToPage(TPoint{r.Right, r.Bottom});
  return {a.X, a.Y, b.X, b.Y};
}

TRect TKxReportPageCustom::ItemClientRect(TKxReportItem* item) {
  TRect r = PageToClient(item->GetAbsoluteRect());
  // The extra pixel makes neighbours share their border line. At a scale of 0.4 with the sheet at
  // 80, an item from 100 to 200 covers 120 to 161, and the next one, starting at 200, begins at
  // 160.
  r.Right += 1;
  r.Bottom += 1;
  return r;
}

// ---- scroll bars and scrolling

void TKxReportPageCustom::UpdateScrollBars() {
  if (destroying_) return;
  const double z = GetZoomFactor();
  const int32_t w = RoundHalfEven(z * pageWidth_ * baseX_), h = RoundHalfEven(z * pageHeight_ * baseY_);
  const int32_t contentW = w + 2 * margin_, contentH = h + 2 * margin_;
  const TRect client = ClientPanel().GetClientRect();
  // Only a fixed zoom can make the sheet too wide, since both fitted modes adapt to the client
  // width. Page-width mode can still be too tall, so the vertical bar is allowed there as well.
  const bool horz = zoomMode_ == rzmFixed && client.Width() < contentW;
  const bool vert = (zoomMode_ == rzmFixed || zoomMode_ == rzmPageWidth) && client.Height() < contentH;
  HorzScrollBar().SetMax(contentW);
  HorzScrollBar().SetPageSize(std::max(client.Width(), 0));
  VertScrollBar().SetMax(contentH);
  VertScrollBar().SetPageSize(std::max(client.Height(), 0));
  // Has to be read before SetVisible below, which would make the comparison always equal.
  const bool changed = HorzScrollBar().Visible() != horz || VertScrollBar().Visible() != vert;
  HorzScrollBar().SetVisible(horz);
  VertScrollBar().SetVisible(vert);
  if (changed) {
    // A bar that appears or goes changes the client size, and with it the zoom of the fitted
    // modes, so the layout must be redone before the scale is computed again.
    RelayoutTree(this);
    Rescale();
    InvalidateContent();
  }
}

void TKxReportPageCustom::Scrolled(TKxCustomScrollBar* bar, int32_t& position) {
  TKxScrollPanel::Scrolled(bar, position);
  // The bar still holds the old position here, so the delta is how far the content moves: from 100
  // to 130 gives -30, which is up or to the left. The inherited call comes first because it
  // receives position by reference and may change it.
  const int32_t delta = bar->Position() - position;
  const bool horizontal = bar == &HorzScrollBar();
  const int dx = horizontal ? delta : 0, dy = horizontal ? 0 : delta;
  ScrollContent(ClientPanel().GetClientRect(), dx, dy);
  // The anchor travels with the content, so the rubber band keeps its starting spot on the sheet
  // while the page scrolls under the mouse.
  if (selector_) {
    selector_->Anchor.X += dx;
    selector_->Anchor.Y += dy;
  }
  // Only summed here; PaintContent repaints the level panel once for several scrolls. Moves of -30
  // and +30 cancel out and cause no repaint.
  pendingLevelScroll_ += dy;
}

void TKxReportPageCustom::ClientResized() {
  TKxScrollPanel::ClientResized();
  Rescale();
  UpdateScrollBars();
  // With a fixed zoom and no centring, a resize leaves the sheet where it is, so a full repaint is
  // not asked for.
  if (zoomMode_ != rzmFixed || (pageOptions_ & (rpoCenterHorz | rpoCenterVert))) InvalidateContent();
}

// ---- painting

void TKxReportPageCustom::InvalidatePageRect(const TRect& r) {
  if (destroying_ || r.IsEmpty() || !ClientPanel().HandleAllocated()) return;
  ClientPanel().InvalidateRect(r);
}

void TKxReportPageCustom::PaintContent(TCanvas& screen) {
  const TRect clip = screen.ClipRect();
  const TRect client = ClientPanel().GetClientRect();
  TCanvas* canvas = &screen;
  // An image buffer has at most 32767 pixels a side: a larger client (a damaged stored size) paints
  // directly, limited to the clip as always.
  if (DoubleBuffering && !client.IsEmpty() && client.Width() <= kMaxReportBufferSide &&
      client.Height() <= kMaxReportBufferSide) {
    if (!buffer_) buffer_ = std::make_unique<TBitmap>();
    if (buffer_->Width() != client.Width() || buffer_->Height() != client.Height())
      buffer_->SetSize(client.Width(), client.Height());
    canvas = &buffer_->Canvas();
    // The bitmap outlives a single paint and so does its clip, and IntersectClipRect can only
    // narrow a clip. Without the reset, the previous paint's clip would cut into this one.
    canvas->ResetClip();
    canvas->IntersectClipRect(clip);
  }
  TCanvas& c = *canvas;
  // Stored before anything is drawn, because the grid, the print rectangle and the items are all
  // placed through PageToClient, which reads it.
  pageRect_ = GetPageRect();
  const TRect& pr = pageRect_;
  // Around the sheet.
  c.Brush().SetStyle(bsSolid);
  c.Brush().SetColor(SurroundColor);
  // The strips above and below run the full client width and the side strips span only the sheet's
  // height, so the four do not overlap.
  for (const TRect& area : {TRect{client.Left, client.Top, client.Right, pr.Top},
                            TRect{client.Left, pr.Bottom, client.Right, client.Bottom},
                            TRect{client.Left, pr.Top, pr.Left, pr.Bottom}, TRect{pr.Right, pr.Top, client.Right, pr.Bottom}}) {
    const TRect part = IntersectRect(area, clip);
    if (!part.IsEmpty()) c.FillRect(part);
  }
  // The sheet.
  c.Brush().SetColor(Color());
  if (pageOptions_ & rpoBlackBorder) {
    c.Pen().SetColor(clBlack);
    c.Pen().SetWidth(1);
    c.Pen().SetStyle(psSolid);
    c.Pen().SetMode(pmCopy);
    c.Rectangle(pr);
  } else {
    c.FillRect(pr);
  }
  if (pageOptions_ & rpoShadow) {
    c.Brush().SetColor(clBlack);
    // The right bar reaches 4 pixels below the sheet and so fills the corner; the bottom bar stops
    // at the sheet's right edge.
    c.FillRect({pr.Right, pr.Top + 4, pr.Right + 4, pr.Bottom + 4});
    c.FillRect({pr.Left + 4, pr.Bottom, pr.Right, pr.Bottom + 4});
  }
  // The order from here is the stacking order: background, grid, print rectangle, items,
  // selection.
  PaintBackground(c, clip);
  if (pageOptions_ & rpoGrid) DrawGrid(c, clip);
  if (pageOptions_ & rpoPrintRect) {
    const TRect r = PageToClient(printRect_).Inflate(1, 1);
    c.Pen().SetColor(clGray);
    c.Pen().SetWidth(1);
    c.Pen().SetStyle(psDot);
    c.Brush().SetStyle(bsClear);
    c.Rectangle(r);
    c.Brush().SetStyle(bsSolid);
    c.Pen().SetStyle(psSolid);
  }
  PaintItems(c, clip, true);
  if (canvas != &screen) screen.CopyRect(clip, *canvas, clip);
  // While the level panel is hidden the sum is kept, so the repaint follows once the panel is
  // visible again.
  if (pendingLevelScroll_ != 0 && levelPanel_->Visible()) {
    levelPanel_->Invalidate();
    pendingLevelScroll_ = 0;
  }
}

void TKxReportPageCustom::DrawGrid(TCanvas& canvas, const TRect& clip) {
  const TRect pr = PageToClient(printRect_);
  const TColor base = Color();
  const int sign = GetColorBrightness(base) <= 128 ? 1 : -1;
  auto lineColor = [&](int64_t i) {
    // Lines are numbered from the print rectangle's edge and not from the clip, so a partial
    // repaint gives a line the same shade as a full one. Every tenth line is shifted by 30, those
    // halfway between by 20, the rest by 10.
    const int64_t k = i % 10;
    return ShiftColor(base, sign * (k == 0 ? 30 : k == 5 ? 20 : 10));
  };
  canvas.Pen().SetWidth(1);
  canvas.Pen().SetStyle(psSolid);
  canvas.Pen().SetMode(pmCopy);
  const int64_t step = gridStep_;
  // Lines before the clip are counted, not drawn: start at the first one that can reach it.
  auto firstIndex = [&](int32_t clipStart, int32_t printStart, double scale) {
    // With clip left 500, print left 120, scale 0.4 and step 10, this gives 380 / 0.4 = 950 and
    // index 95 - 1 = 94. The one spare line allows for rounding, and the loop skips it if it falls
    // before the clip. A clip that starts before the print area yields 0.
    const double pageAt = (clipStart - printStart) / scale;
    return std::max<int64_t>(0, static_cast<int64_t>(pageAt / step) - 1);
  };
  for (int64_t i = firstIndex(clip.Left, pr.Left, scaleX_);; ++i) {
    // Worked out in 64 bits and compared with the print edge first, so the narrowing to int32_t
    // below stays in range.
    const int64_t v = printRect_.Left + i * step;
    if (v > printRect_.Right) break;
    const int32_t x = PageToClient(TPoint{static_cast<int32_t>(v), 0}).X;
    if (x >= clip.Right) break;
    if (x < clip.Left) continue;
    canvas.Pen().SetColor(lineColor(i));
    canvas.MoveTo(x, std::max(pr.Top, clip.Top));
    canvas.LineTo(x, std::min(pr.Bottom, clip.Bottom));
  }
  for (int64_t i = firstIndex(clip.Top, pr.Top, scaleY_);; ++i) {
    const int64_t v = printRect_.Top + i * step;
    if (v > printRect_.Bottom) break;
    const int32_t y = PageToClient(TPoint{0, static_cast<int32_t>(v)}).Y;
    if (y >= clip.Bottom) break;
    if (y < clip.Top) continue;
    canvas.Pen().SetColor(lineColor(i));
    canvas.MoveTo(std::max(pr.Left, clip.Left), y);
    canvas.LineTo(std::min(pr.Right, clip.Right), y);
  }
}

TRect TKxReportPageCustom::PaintSubtree(TKxReportItem* item, TCanvas& canvas, const TRect& clip) {
  // A hidden item hides its whole subtree: its children are not walked and keep the client
  // rectangles they had.
  if (!item->Visible()) return {};
  // Nothing moved since the last walk and the subtree lies outside the clip: its stored client
  // rectangles hold, and there is nothing to paint.
  if (item->paintedGeometry_ == geometry_ && !ReportRectsMeet(item->subtreePixels_, clip)) return item->subtreePixels_;
  // Set even when the item lies outside the clip, because selection by rectangle and the selection
  // pass read it later.
  item->SetClientRect(ItemClientRect(item));
  if (ReportRectsMeet(item->ClientRect(), clip)) item->Paint(canvas);
  // The frame pen reaches half its width outside the client rectangle.
  const int32_t pen = item->FrameWidth() > 0 ? item->GetFrameWidthPixels() / 2 + 1 : 0;
  TRect covered = item->ClientRect().Inflate(pen, pen);
  for (int32_t i = 0; i < item->GetChildCount(); ++i)
    covered = UnionRect(covered, PaintSubtree(item->GetChild(i), canvas, clip));
  // Stamped last, so a paint that throws leaves the subtree to be walked again and not trusted
  // half done.
  item->paintedGeometry_ = geometry_;
  item->subtreePixels_ = covered;
  return covered;
}

void TKxReportPageCustom::PaintItems(TCanvas& canvas, const TRect& clip, bool withSelection) {
  if (!items_) return;
  // Turns a scroll or a zoom, seen as a moved sheet or a new scale, into a new geometry count.
  // Otherwise the subtrees' stored pixel rectangles would be taken as current although they
  // describe the old position.
  if (pageRect_ != paintedPageRect_ || scaleX_ != paintedScaleX_ || scaleY_ != paintedScaleY_) {
    GeometryChanged();
    paintedPageRect_ = pageRect_;
    paintedScaleX_ = scaleX_;
    paintedScaleY_ = scaleY_;
  }
  // Item parts that hang over the sheet's edge are cut off. The clip is widened again before the
  // selection pass, so handles may stick out of the sheet.
  canvas.IntersectClipRect(pageRect_);
  // First pass: every visible item gets its client rectangle (subtrees unchanged and outside the clip
  // keep theirs); those meeting the clip paint, each before its children, later siblings over earlier.
  for (int32_t i = 0; i < items_->Count(); ++i) PaintSubtree(items_->Item(i), canvas, clip);
  canvas.ResetClip();
  canvas.IntersectClipRect(clip);
  if (!withSelection || selection_.empty()) return;
  // Second pass: the selection look of the selected items (in selection order), over everything.
  canvas.Pen().SetWidth(1);
  canvas.Pen().SetMode(pmCopy);
  for (TKxReportItem* item : selection_) {
    bool shown = true;
    // The ancestors count too: under a hidden parent the item's client rectangle is left over from
    // an earlier paint.
    for (TKxReportItem* i = item; i && shown; i = i->GetParentItem()) shown = i->Visible();
    if (!shown || !ReportRectsMeet(item->ClientRect(), clip)) continue;
    canvas.Pen().SetColor(clLime);
    canvas.Pen().SetStyle(psDot);
    canvas.Brush().SetStyle(bsClear);
    canvas.Rectangle(item->ClientRect());
    canvas.Pen().SetStyle(psSolid);
    canvas.Pen().SetColor(clBlack);
    canvas.Brush().SetColor(clLime);
    for (const TRect& h : item->Handles())
      if (!h.IsEmpty() && ReportRectsMeet(h, clip)) canvas.Rectangle(h);
  }
  canvas.Brush().SetStyle(bsSolid);
}

// ---- selection

TKxReportItem* TKxReportPageCustom::HitTest(TPoint p) {
  TKxReportItem* result = nullptr;
  if (!items_) return nullptr;
  // Subtrees are searched through matching items only; the last match in drawing order wins.
  std::vector<TKxReportItem*> stack;
  for (int32_t i = items_->Count() - 1; i >= 0; --i) stack.push_back(items_->Item(i));
  while (!stack.empty()) {
    TKxReportItem* item = stack.back();
    stack.pop_back();
    // A miss also drops the item's children, so a child reaching outside its parent's hit
    // rectangle is not found there.
    if (!item->HitFlag || !item->Visible() || !item->GetHitRect().Contains(p)) continue;
    result = item;
    for (int32_t i = item->GetChildCount() - 1; i >= 0; --i) stack.push_back(item->GetChild(i));
  }
  // Handles take precedence over whatever the first search found, since they are drawn on top and
  // may lie over other items. The return inside ends the work for one item only, so a later
  // selected item still overrides an earlier one.
  ForEachReportItem(items_.get(), [&](TKxReportItem* item) {
    if (!item->Selected()) return;
    for (const TRect& h : item->Handles())
      if (h.Contains(p)) {
        result = item;
        return;
      }
  });
  return result;
}

// Selects the visible items that lie wholly inside r, in client pixels. The edges of r must be in
// order, as Normalized() delivers them.
void TKxReportPageCustom::SelectInRect(const TRect& r) {
  std::vector<TKxReportItem*> inside;
  ForEachReportItem(items_.get(), [&](TKxReportItem* item) {
    const TRect& c = item->ClientRect();
    if (item->Visible() && c.Left >= r.Left && c.Top >= r.Top && c.Right <= r.Right && c.Bottom <= r.Bottom)
      inside.push_back(item);
  });
  // Runs backwards because SetSelected(false) shortens selection_. The index is checked again
  // since an OnSelect handler may have removed more. Items that stay inside are left alone and
  // cause no pair of deselect and select events.
  for (int32_t i = GetSelectedCount() - 1; i >= 0; --i) {
    if (i >= GetSelectedCount()) continue;
    TKxReportItem* item = GetSelected(i);
    if (std::find(inside.begin(), inside.end(), item) == inside.end()) item->SetSelected(false);
  }
  for (TKxReportItem* item : inside) item->SetSelected(true);
}

void TKxReportPageCustom::ClearSelection() {
  while (!selection_.empty()) selection_.back()->SetSelected(false);
}

void TKxReportPageCustom::AddSelected(TKxReportItem* item) {
  // A repeated call changes nothing and raises no second event. The order of selection_ is also
  // the order in which the selection look is painted.
  if (std::find(selection_.begin(), selection_.end(), item) != selection_.end()) return;
  selection_.push_back(item);
  if (OnSelect) OnSelect(this, item, true);
  levelPanel_->Refresh();
}

void TKxReportPageCustom::RemoveSelected(TKxReportItem* item) {
  auto it = std::find(selection_.begin(), selection_.end(), item);
  if (it == selection_.end()) return;
  // Erased before the event, so a handler already sees the new selection.
  selection_.erase(it);
  if (destroying_) return;  // the deselection was told before the items went
  if (OnSelect) OnSelect(this, item, false);
  levelPanel_->Refresh();
}

TKxReportItem* TKxReportPageCustom::SelectedAncestorOrSelf(TKxReportItem* item) {
  for (TKxReportItem* i = item; i; i = i->GetParentItem())
    if (i->Selected()) return i;
  return nullptr;
}

// ---- arrangement

void TKxReportPageCustom::RequestAlign(TKxReportItem* item) {
  if (destroying_) return;
  if (alignSuspended_) {
    // Only the fact of a request is remembered, not its item. Ending the suspension does not
    // arrange anything by itself: the caller has to check AlignPending() and call RealignAll.
    alignPending_ = true;
    return;
  }
  AlignItems(item);
}

// Arranges the whole tree, even while alignment is suspended. The top level goes first, then each
// parent before its children, so children are fitted into bounds that are already settled. If a
// step throws, alignment is enabled again but alignPending_ stays as it was.
void TKxReportPageCustom::RealignAll() {
  DisableAlign();
  try {
    AlignItems(nullptr);
    ForEachReportItem(items_.get(), [](TKxReportItem* item) {
      item->BeginUpdate();
      item->AlignChildren(nullptr);
      item->EndUpdate();
    });
  } catch (...) {
    EnableAlign();
    throw;
  }
  EnableAlign();
  alignPending_ = false;
}

// ---- property record

void TKxReportPageCustom::SaveProperties(TObjMaker& maker) {
  TKxScrollPanel::SaveProperties(maker);
  TComponentSaver saver(&maker);
  saver.SetValue("Orientation", MakeIntCell(orientation_));
  saver.SetValue("PageSize", MakePointCell({pageWidth_, pageHeight_}));
  saver.SetValue("PrintSpace", MakeRectCell(printRect_));
}

void TKxReportPageCustom::LoadProperties(TObjMaker& maker) {
  TKxScrollPanel::LoadProperties(maker);
  if (Color() == clGray) SetColor(clWhite);
  TComponentSaver saver(&maker);
  // Orientation must come before the other two: SetOrientation swaps the current page size and
  // reshapes the print rectangle, and the stored values then replace the result. Applied last, it
  // would turn a stored 2980 x 2100 page back into 2100 x 2980. Properties set before a bad value
  // raises keep their new values.
  if (const TCell* c = saver.GetValue("Orientation")) {
    const int32_t v = ReadIntCell(c);
    if (v != 0 && v != 1) RaiseBadPageValue("Orientation");
    SetOrientation(static_cast<uint8_t>(v));
  }
  if (const TCell* c = saver.GetValue("PageSize")) {
    // The size is checked before the cell is read as two 32-bit coordinates.
    if (GetCellDataSize(c) != 8) RaiseBadPageValue("PageSize");
    const TPoint size = ReadPointCell(c);
    if (!PageSizeInRange(size.X) || !PageSizeInRange(size.Y)) RaiseBadPageValue("PageSize");
    SetPageSize(size.X, size.Y);
  }
  if (const TCell* c = saver.GetValue("PrintSpace")) {
    if (GetCellDataSize(c) != 16) RaiseBadPageValue("PrintSpace");
    const TRect r = ReadRectCell(c);
    if (ClampReportRect(r) != r) RaiseBadPageValue("PrintSpace");
    SetPrintRect(r);
  }
}

// ---- TKxReportPage

void TKxReportPage::AlignItems(TKxReportItem*) {
  // Every call arranges all bands, whichever item changed. With a print area from 100 to 2880, a
  // top title 150 high takes 100 to 250, a bottom title 200 high takes 2680 to 2880, and a header
  // 100 high follows at 250 to 350. Items that are not panels, or are of a type not listed here,
  // keep their bounds.
  if (!Items()) return;
  const TRect pr = PrintRect();
  // Forces the print area's full width on the band and keeps its height.
  auto place = [&](TKxReportItem* item, int32_t y) { item->SetBoundsRect({pr.Left, y, pr.Right, y + item->Height()}); };
  auto panelsOf = [&](uint8_t type) {
    std::vector<TKxReportPanel*> found;
    for (TKxReportItem* item : Items()->Items())
      if (auto* panel = dynamic_cast<TKxReportPanel*>(item); panel && panel->PanelType() == type) found.push_back(panel);
    return found;
  };
  int32_t y = pr.Top;
  for (TKxReportPanel* p : panelsOf(rptTopRunTitle)) {
    place(p, y);
    y += p->Height();
  }
  int32_t yb = pr.Bottom;
  for (TKxReportPanel* p : panelsOf(rptBottomRunTitle)) {
    // Subtracted before placing, since bottom titles stack upwards: the first in the list lies
    // lowest.
    yb -= p->Height();
    place(p, yb);
    p->DesignLines = fsTop;
  }
  // The order of this list fixes the order down the page; within one type the item list decides. y
  // carries on from below the top titles.
  for (uint8_t type : {rptHeader, rptMain, rptFirstFooter, rptFooter})
    for (TKxReportPanel* p : panelsOf(type)) {
      place(p, y);
      y += p->Height();
      p->DesignLines = fsBottom;
    }
}

}  // namespace kx
