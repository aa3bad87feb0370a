/*
 * Turns report entities into printed sheets. CreatePagedPrintPart picks the part for an entity,
 * and TRPPPage::Print drives the rest: Prepare builds a tree of items in design positions, Layout
 * runs over it once along X and once along Y, and the result is cut into sheets that are handed to
 * the job. During layout Place settles where an item starts, LayoutChildren passes growth on to
 * later siblings, and RegisterSpans records the printable pieces that the cutting step reads. The
 * passes share the job's Axis and its stack of page spaces, so both must be set before Layout is
 * called.
 */
#include "reports/print_parts.h"

#include <algorithm>
#include <map>
#include <utility>

#include "foundation/errors.h"
#include "reports/report_fields.h"
#include "reports/report_rows.h"
#include "reports/report_label.h"
#include "reports/report_model.h"
#include "reports/report_page.h"
#include "scenario/data_source.h"

namespace kx {

namespace {

TRect AbsRect(const TRPOutItemCustom& item) {
  return {item.AbsLo(kAxisX), item.AbsLo(kAxisY), item.AbsHi(kAxisX), item.AbsHi(kAxisY)};
}

// The comparisons are strict, so rectangles that only share an edge do not meet: 0..100 and
// 100..200 are apart.
bool Meets(const TRect& a, const TRect& b) {
  return a.Left < b.Right && a.Right > b.Left && a.Top < b.Bottom && a.Bottom > b.Top;
}

// The spans of an axis that meet [lo, hi): spans are kept in ascending order, so a search finds the first.
std::pair<size_t, size_t> SpansMeeting(const std::vector<TPageSpan>& spans, int32_t lo, int32_t hi) {
  // Both searches need starts and ends in ascending order, as RegisterSpans leaves them. For the
  // spans 100..2870 and 3070..5840 and the range 2970..5940 the answer is {1, 2}: the second span
  // alone.
  const auto first = std::partition_point(spans.begin(), spans.end(), [&](const TPageSpan& s) { return s.End <= lo; });
  const auto last = std::partition_point(first, spans.end(), [&](const TPageSpan& s) { return s.Start < hi; });
  return {static_cast<size_t>(first - spans.begin()), static_cast<size_t>(last - spans.begin())};
}

// The item's pieces (absolute: X span by Y span) that meet the cell and, for a child, its parent's piece.
std::vector<TRect> PiecesIn(const TRPOutItemCustom& item, const TRect& cell, const TRect* within) {
  std::vector<TRect> pieces;
  const std::vector<TPageSpan>& xs = item.Spans[kAxisX];
  const std::vector<TPageSpan>& ys = item.Spans[kAxisY];
  const auto [x0, x1] = SpansMeeting(xs, cell.Left, cell.Right);
  const auto [y0, y1] = SpansMeeting(ys, cell.Top, cell.Bottom);
  for (size_t y = y0; y < y1; ++y)
    for (size_t x = x0; x < x1; ++x) {
      // The piece is the full span, not clipped to the cell. One that reaches over a cell
      // boundary, as an item laid out in an unlimited space can, is therefore found in both cells.
      const TRect piece{xs[x].Start, ys[y].Start, xs[x].End, ys[y].End};
      if (!within || Meets(piece, *within)) pieces.push_back(piece);
    }
  return pieces;
}

// Copies the item's pieces in the cell under `dest`, relative to `origin`, and its children's pieces
// under each copy. A text piece draws no frame line on the edges where it was cut.
void AddPieces(const TRPOutItemCustom& item, const std::vector<TRect>& pieces, const TRect& cell,
               TRPOutItemCustom& dest, TPoint origin) {
  const TRect whole = AbsRect(item);
  for (const TRect& piece : pieces) {
    // Clone brings no children; the recursion below adds only those with pieces inside this one.
    std::unique_ptr<TRPOutItemCustom> copy = item.Clone();
    copy->Rect = piece.Offset(-origin.X, -origin.Y);
    copy->LayoutRect = copy->Rect;
    // The cloned spans are plane coordinates of the uncut item and have no meaning in a sheet.
    copy->Spans = {};
    if (auto* text = dynamic_cast<TRPOutItemText*>(copy.get())) {
      // An edge that differs from the whole item's edge is a cut. For an item from 100 to 3500 the
      // piece 100..2870 keeps its top line and loses the bottom one.
      if (piece.Left != whole.Left) text->FrameSides &= static_cast<uint8_t>(~1);
      if (piece.Top != whole.Top) text->FrameSides &= static_cast<uint8_t>(~2);
      if (piece.Right != whole.Right) text->FrameSides &= static_cast<uint8_t>(~4);
      if (piece.Bottom != whole.Bottom) text->FrameSides &= static_cast<uint8_t>(~8);
    }
    TRPOutItemCustom* added = dest.AddChild(std::move(copy));
    for (int32_t i = 0; i < item.ChildCount(); ++i) {
      const TRPOutItemCustom& child = *item.Child(i);
      // Children are placed relative to the piece, not to the sheet: with the piece at 3070, a
      // child's piece at 3090 gets the start 20.
      AddPieces(child, PiecesIn(child, cell, &piece), cell, *added, piece.TopLeft());
    }
  }
}

// The other axis can stay zero because PageOverflow reads only the job's current one.
TRect AxisRect(uint8_t axis, int32_t lo, int32_t hi) {
  return axis == kAxisX ? TRect{lo, 0, hi, 0} : TRect{0, lo, 0, hi};
}

}  // namespace

// ---- TRepPrintPartCustom

void TRepPrintPartCustom::CollectChildren() {
  // Without an entity the list is left as it stands, since clearing comes after this test.
  if (!Entity) return;
  children_.clear();
  for (int32_t i = 0; i < Entity->GetChildCount(); ++i) {
    TCustomScenarioEntity* child = Entity->GetChild(i);
    TObject* part = nullptr;
    if (auto* paged = dynamic_cast<IPagedPrintPart*>(child))
      part = paged->GetPagedPrintPart();
    else if (auto* field = dynamic_cast<TReportFieldCustom*>(child))
      part = field->GetPanelPart();
    // A null part and a part of another kind both fail the cast, so such entities are passed over
    // silently.
    if (auto* printPart = dynamic_cast<TRepPrintPartCustom*>(part)) children_.push_back(printPart);
  }
}

// Rebuilds the child list as a side effect, and GetChild only reads that list. Call this first,
// and take the count once before a loop, so the list is not rebuilt between reads.
int32_t TRepPrintPartCustom::GetChildCount() {
  CollectChildren();
  return static_cast<int32_t>(children_.size());
}

TRepPrintPartCustom* TRepPrintPartCustom::GetChild(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(children_.size())) return nullptr;
  return children_[static_cast<size_t>(index)];
}

// ---- TRPPCustom

TSize TRPPCustom::GetMinSize(const TRPOutItemCustom& item) const {
  return {item.LayoutRect.Width(), item.LayoutRect.Height()};
}

// An item set on the part itself goes before the entity's. The answer may be null, and callers
// have to allow for it.
TKxReportItem* TRPPCustom::ReportItem() const {
  if (reportItem_) return reportItem_;
  if (auto* entity = dynamic_cast<TReportItem*>(Entity)) return entity->Item();
  if (auto* field = dynamic_cast<TReportFieldCustom*>(Entity)) return field->FieldLabel();
  return nullptr;
}

// Puts the item at an absolute position and lays out its content, moving it to the next page if it
// must stay whole. With pages of 2970 printable from 100 to 2870, an item of 100 placed at 2800
// would end at 2900 and goes to 3070 instead; one of 3000 exceeds the next page's 2770 and stays
// to be cut. Each move is followed by a Layout, because the spans of the descendants are absolute.
void TRPPCustom::Place(TRPJob& job, TRPOutItemCustom& item, int32_t position) {
  const uint8_t axis = job.Axis;
  item.MoveTo(axis, position - item.Origin(axis));
  if (!KeepsTogether(axis)) {
    Layout(job, item);
    return;
  }
  const auto crosses = [&] { return job.PageOverflow(AxisRect(axis, item.AbsLo(axis), item.AbsHi(axis))) >= 0; };
  // Moving on helps only an item that fits the next page's printable length; a longer one would leave
  // an empty page behind and be cut all the same.
  const auto moveOn = [&] {
    const int32_t start = job.NextPageStart(item.AbsLo(axis));
    const TPageSpan next = job.PageSpan(job.PageOf(start));
    if (int64_t{item.Size(axis)} > int64_t{next.End} - next.Start) return false;
    item.MoveTo(axis, start - item.Origin(axis));
    return true;
  };
  if (crosses()) moveOn();
  // Taken after the first move and before Layout, which may lengthen the item.
  const std::unique_ptr<TRPOutItemCustom> before = item.Clone();
  Layout(job, item);
  if (crosses()) {
    // Brings back the start and size from before Layout, so moveOn tests the size without growth.
    // The children are not restored; the second Layout places them again.
    item.Assign(*before);
    moveOn();
    Layout(job, item);
  }
}

// Call it after Place, when the item's start and end are final. With pages of 2970 printable from
// 100 to 2870, an item from 2800 to 3200 gets the pieces 2800..2870 and 3070..3200. An item with
// no length gets none and so is not printed.
void TRPPCustom::RegisterSpans(TRPJob& job, TRPOutItemCustom& item) {
  const uint8_t axis = job.Axis;
  std::vector<TPageSpan>& spans = item.Spans[axis];
  spans.clear();
  const int32_t lo = item.AbsLo(axis), hi = item.AbsHi(axis);
  if (hi <= lo) return;
  const int32_t size = job.AxisPageSize();
  // The end is exclusive, hence the minus one: an item ending exactly at 2970 does not reach page
  // 1. A start before the plane counts from page 0.
  const int32_t first = std::max(0, FloorDiv(lo, size)), last = FloorDiv(int64_t{hi} - 1, size);
  for (int32_t page = first; page <= last; ++page) {
    if (page > kMaxPageIndex) RaiseKxError(kMaxPagesError);
    const TPageSpan span = job.PageSpan(page);
    const TPageSpan piece{std::max(lo, span.Start), std::min(hi, span.End)};
    // Pages where only a margin is touched give an empty piece, which is dropped.
    if (piece.Start < piece.End && (spans.empty() || !(spans.back() == piece))) spans.push_back(piece);
    if (piece.Start == lo && piece.End == hi) break;  // wholly printable here (an unlimited space)
  }
}

void TRPPCustom::PrepareChildren(TRepPrintJobContext& context, TRPOutItemCustom& parent) {
  const int32_t count = GetChildCount();
  for (int32_t i = 0; i < count; ++i)
    if (auto* child = dynamic_cast<TRPPCustom*>(GetChild(i))) child->Prepare(context, parent);
}

namespace {

// The largest value kept at ranks below a bound (a Fenwick tree over ranks; values only grow).
class TPrefixMax {
 public:
  // Slot 0 is unused, so there is one more slot than ranks. Starting from zero means that negative
  // growth is never reported.
  explicit TPrefixMax(size_t size) : tree_(size + 1, 0) {}
  void Raise(size_t rank, int32_t value) {
    // i & (~i + 1) is the lowest set bit. Adding it climbs to the wider ranges that include the
    // rank: rank 2 updates slots 3, 4, 8 and so on.
    for (size_t i = rank + 1; i < tree_.size(); i += i & (~i + 1)) tree_[i] = std::max(tree_[i], value);
  }
  // The largest value at ranks 0 .. count - 1 (0 when none).
  int32_t Below(size_t count) const {
    int32_t best = 0;
    // Taking the lowest bit away steps through ranges that do not overlap: a count of 3 reads
    // slots 3 and 2.
    for (size_t i = count; i > 0; i -= i & (~i + 1)) best = std::max(best, tree_[i]);
    return best;
  }

 private:
  std::vector<int32_t> tree_;
};

}  // namespace

// Places every child that has a part and answers the largest distance by which a child's end
// passed its design end, at least 0. If a child designed as 0..100 grows to 150, a shifting
// sibling designed as 120..200 starts at 170, while one that starts at 50 stays, since it does not
// lie wholly after the first.
int32_t TRPPCustom::LayoutChildren(TRPJob& job, TRPOutItemCustom& item) {
  const uint8_t axis = job.Axis;
  // The children's design ends in order: "siblings wholly before" a child are those ending at or before
  // its start, found by a search (a table's rows are many).
  std::vector<int32_t> ends;
  for (int32_t i = 0; i < item.ChildCount(); ++i) ends.push_back(item.Child(i)->LayoutHi(axis));
  std::sort(ends.begin(), ends.end());
  const auto endingBy = [&](int32_t position) {
    return static_cast<size_t>(std::upper_bound(ends.begin(), ends.end(), position) - ends.begin());
  };
  std::vector<std::pair<size_t, TRPOutItemCustom*>> order;
  for (int32_t i = 0; i < item.ChildCount(); ++i) {
    TRPOutItemCustom* child = item.Child(i);
    // The count is a safe sorting key: a child that ends at or before another's start has a
    // smaller count, so its growth is known by the time the other is placed.
    size_t before = endingBy(child->LayoutLo(axis));
    // A child without length ends at its own start and was counted among those before it. The
    // count is at least one here, so it cannot wrap.
    if (child->LayoutHi(axis) <= child->LayoutLo(axis)) --before;  // not itself
    order.emplace_back(before, child);
  }
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  // The growth of the children laid out so far, by the rank of their design end.
  TPrefixMax growth(ends.size());
  int32_t endGrowth = 0;
  for (const auto& [before, child] : order) {
    (void)before;
    const int32_t shift =
        child->Part && child->Part->Shifts(axis) ? growth.Below(endingBy(child->LayoutLo(axis))) : 0;
    if (child->Part) {
      child->Part->Place(job, *child, item.AbsLo(axis) + child->LayoutLo(axis) + shift);
      child->Part->RegisterSpans(job, *child);
    }
    // Includes the shift as well as the child's own growth, so displacement is handed on along a
    // chain of siblings.
    const int32_t grown = child->Hi(axis) - child->LayoutHi(axis);
    // Children with equal ends share the lowest rank among them, which endingBy still covers
    // because it counts past all equal ends.
    const auto rank = static_cast<size_t>(std::lower_bound(ends.begin(), ends.end(), child->LayoutHi(axis)) - ends.begin());
    growth.Raise(rank, grown);
    endGrowth = std::max(endGrowth, grown);
  }
  return endGrowth;
}

// ---- TRPPPage

TKxReportPageCustom* TRPPPage::PageControl() const {
  if (page_) return page_;
  if (auto* page = dynamic_cast<TReportPage*>(Entity)) return page->PageControl();
  return nullptr;
}

void TRPPPage::Prepare(TRepPrintJobContext& context, TRPOutItemCustom& parent) {
  auto item = std::make_unique<TRPOutItemPage>();
  item->Part = this;
  item->SetPage(PageControl());
  item->Rect = {0, 0, item->PageSize.cx, item->PageSize.cy};
  item->LayoutRect = item->Rect;
  TRPOutItemCustom* added = parent.AddChild(std::move(item));
  PrepareChildren(context, *added);
}

// The page item keeps its size however far its children grow; the surplus becomes further sheets
// when Print cuts the plane.
void TRPPPage::Layout(TRPJob& job, TRPOutItemCustom& item) { LayoutChildren(job, item); }

void TRPPPage::Print(TRepPrintJobContext& context) {
  // An existing job is used again, so further pages printed in the same context add their sheets
  // to one listing with running numbers.
  auto* job = static_cast<TRPJob*>(context.FindJob(TRPJob::StaticClass()));
  if (!job) {
    auto made = std::make_unique<TRPJob>();
    made->Header = std::make_unique<TRPOutItemHeader>();
    made->Header->Title = context.Title;
    made->Header->CreationTime = context.CreationTime;
    job = static_cast<TRPJob*>(context.AddJob(std::move(made)));
  }
  TKxReportPageCustom* page = PageControl();
  if (!page) return;

  // The plane: the page item with every child part's items under it.
  TRPOutItemHeader plane;
  // The plane lives only during this call. Sheets are built from clones, so nothing in the job
  // depends on it afterwards.
  Prepare(context, plane);
  TRPOutItemCustom& pageItem = *plane.Child(0);

  const TSize size = page->PageSize();
  const TRect print = page->PrintRect();
  TPageSpace space;
  space.PageWidth = size.cx;
  space.PageHeight = size.cy;
  // Turns the right and bottom edges of the print rectangle into distances: with a width of 2100
  // and a right edge at 2050 the margin is 50.
  space.Margins = {print.Left, print.Top, size.cx - print.Right, size.cy - print.Bottom};
  space.FirstRowMargins = space.Margins;
  job->PageWidth = size.cx;
  job->PageHeight = size.cy;
  {
    // The job does not own the space, which is local here, so it has to be popped before this
    // function ends.
    TPushedSpace pushed(*job, space);
    job->Axis = kAxisX;
    Layout(*job, pageItem);
    job->Axis = kAxisY;
    // Both passes must be done before cutting, because a piece is an X span combined with a Y
    // span.
    Layout(*job, pageItem);
  }

  // Sheets keyed (row, column): the map's order is row by row, left to right.
  std::map<std::pair<int32_t, int32_t>, std::unique_ptr<TRPOutItemPage>> sheets;
  const auto sheetAt = [&](int32_t i, int32_t j) -> TRPOutItemPage& {
    // Sheets are made on first use, so a cell without content between filled ones gets no sheet.
    std::unique_ptr<TRPOutItemPage>& sheet = sheets[{j, i}];
    if (!sheet) {
      sheet.reset(static_cast<TRPOutItemPage*>(pageItem.Clone().release()));
      sheet->Rect = {i * size.cx, j * size.cy, (i + 1) * size.cx, (j + 1) * size.cy};
      sheet->Spans = {};
      // The clone still points at the local plane; AddSheet gives it its real parent.
      sheet->Parent = nullptr;
    }
    return *sheet;
  };
  // Asked for up front so that a page without content still gives one sheet.
  sheetAt(0, 0);
  for (int32_t k = 0; k < pageItem.ChildCount(); ++k) {
    const TRPOutItemCustom& child = *pageItem.Child(k);
    const TRect r = AbsRect(child);
    const int32_t i0 = std::clamp(FloorDiv(r.Left, size.cx), 0, kMaxPageIndex);
    // An item ending exactly on a cell boundary also has the next cell examined. No piece is found
    // there, and the test for empty pieces below keeps a blank sheet from being made.
    const int32_t i1 = std::clamp(FloorDiv(r.Right, size.cx), 0, kMaxPageIndex);
    const int32_t j0 = std::clamp(FloorDiv(r.Top, size.cy), 0, kMaxPageIndex);
    const int32_t j1 = std::clamp(FloorDiv(r.Bottom, size.cy), 0, kMaxPageIndex);
    for (int32_t j = j0; j <= j1; ++j)
      for (int32_t i = i0; i <= i1; ++i) {
        const TRect cell{i * size.cx, j * size.cy, (i + 1) * size.cx, (j + 1) * size.cy};
        const std::vector<TRect> pieces = PiecesIn(child, cell, nullptr);
        if (!pieces.empty()) AddPieces(child, pieces, cell, sheetAt(i, j), cell.TopLeft());
      }
  }
  // The page numbers are assigned here, so they follow the order of the map.
  for (auto& [key, sheet] : sheets) job->AddSheet(std::move(sheet));
}

// ---- panels

TRPOutItemText& TRPPPanelCustom::MakeTextItem(TRPOutItemCustom& parent) {
  auto item = std::make_unique<TRPOutItemText>();
  item->Part = this;
  TKxReportItem* source = ReportItem();
  if (source) {
    item->Rect = source->BoundsRect();
    item->FrameSides = source->FrameSides();
    if (auto* label = dynamic_cast<TKxCustomReportLabel*>(source)) {
      item->Text = label->Text();
      item->Alignment = label->TextContainer().TextStyle();
    }
  }
  // The design rectangle is fixed here; layout measures growth against it and does not change it.
  item->LayoutRect = item->Rect;
  item->CaptureLook(source);
  return static_cast<TRPOutItemText&>(*parent.AddChild(std::move(item)));
}

void TRPPPanelCustom::Prepare(TRepPrintJobContext& context, TRPOutItemCustom& parent) {
  PrepareChildren(context, MakeTextItem(parent));
}

void TRPPPanelCustom::Layout(TRPJob& job, TRPOutItemCustom& item) {
  const uint8_t axis = job.Axis;
  const int32_t growth = LayoutChildren(job, item);
  // A panel that does not grow keeps its size even when its children do.
  if (!Grows(axis)) return;
  const int32_t lo = item.AbsLo(axis);
  // Starts from the design size, not the current one, so a second Layout after a move does not add
  // the growth twice.
  const int64_t end = int64_t{lo} + (item.LayoutHi(axis) - item.LayoutLo(axis)) + growth;
  const int32_t hi = job.WidenByGaps(lo, static_cast<int32_t>(std::min<int64_t>(end, INT32_MAX)));
  item.SetHi(axis, hi - item.Origin(axis));
}

// ---- TRPPLineTable

void TRPPLineTable::Prepare(TRepPrintJobContext& context, TRPOutItemCustom& parent) {
  // Sorts out and checks the child parts before any item is made, so a wrongly built table raises
  // without leaving a half-filled item in the parent. A header and a footer are optional, the line
  // is required.
  TRPPCustom *header = nullptr, *footer = nullptr, *line = nullptr;
  const int32_t count = GetChildCount();
  for (int32_t i = 0; i < count; ++i) {
    auto* child = dynamic_cast<TRPPCustom*>(GetChild(i));
    if (child && child->Is<TRPPHeader>()) {
      if (header) RaiseKxError(kTableHeaderRepeated);
      header = child;
    } else if (child && child->Is<TRPPFooter>()) {
      if (footer) RaiseKxError(kTableFooterRepeated);
      footer = child;
    } else if (child && &child->ClassType() == &TRPPPanel::StaticClass()) {
      // The line must be exactly of class TRPPPanel; a derived class falls through to the foreign
      // part error.
      if (line) RaiseKxError(kTableLineRepeated);
      line = child;
    } else {
      RaiseKxError(kTableForeignPart);
    }
  }
  if (!line) RaiseKxError(kTableLineMissing);

  TCustomDataSource* data = Entity ? Entity->GetDataSource() : nullptr;
  // Only a root source is started here; another one is read from where it stands.
  if (data && data->IsRoot()) StartReportRows(data);
  TRPOutItemText& item = MakeTextItem(parent);
  // The items are added as header, rows, footer, and Layout stacks them in that order. One line
  // part makes an item for each row; without data only the header and footer remain.
  if (header) header->Prepare(context, item);
  while (data && NextReportRow(data)) line->Prepare(context, item);
  if (footer) footer->Prepare(context, item);
}

void TRPPLineTable::Layout(TRPJob& job, TRPOutItemCustom& item) {
  const uint8_t axis = job.Axis;
  // Across the table's own axis the children are laid out like those of a panel.
  if (axis != TableAxis) {
    LayoutChildren(job, item);
    return;
  }
  const int32_t tableLo = item.AbsLo(axis);
  int32_t position = tableLo, end = tableLo;
  TRPOutItemCustom* header = nullptr;
  for (int32_t i = 0; i < item.ChildCount() && !header; ++i)
    if (item.Child(i)->Part && item.Child(i)->Part->Is<TRPPHeader>()) header = item.Child(i);
  if (header) {
    TPageSpaceUnlimited unlimited;
    {
      // With an unlimited space on top no page end is crossed, so the header stays in one piece.
      // RegisterSpans must run inside this scope too, or the header would be split at the real
      // margins.
      TPushedSpace pushed(job, unlimited);
      header->Part->Place(job, *header, tableLo + header->LayoutLo(axis));
      header->Part->RegisterSpans(job, *header);
    }
    end = header->AbsHi(axis);
    // Without Flag the rows start at the table's own start, level with the header, not after it.
    if (static_cast<TRPPHeader*>(header->Part)->Flag) position = end;
  }
  position = job.SkipGap(position);
  for (int32_t i = 0; i < item.ChildCount(); ++i) {
    TRPOutItemCustom* row = item.Child(i);
    if (row == header || !row->Part) continue;
    // Rows follow one another whatever their design positions, so a row that grew or changed page
    // pushes all later ones.
    row->Part->Place(job, *row, position);
    row->Part->RegisterSpans(job, *row);
    end = row->AbsHi(axis);
    // The next start skips the margins but end does not: after a last row ending at 2870 the table
    // ends there, not at 3070 on the next page.
    position = job.SkipGap(end);
  }
  // Both values are absolute, so their difference is the table's length, added to its relative
  // start.
  item.SetHi(axis, item.Lo(axis) + (end - tableLo));
}

// ---- the entities' parts

std::unique_ptr<TRPPCustom> CreatePagedPrintPart(TCustomScenarioEntity* entity) {
  // The first matching kind decides. An entity of no known kind gets null, and so does a panel
  // whose type is not listed: the switch returns before the decor test is reached.
  if (dynamic_cast<TReportPage*>(entity)) return std::make_unique<TRPPPage>(entity);
  if (dynamic_cast<TReportTable*>(entity)) {
    auto table = std::make_unique<TRPPLineTable>(entity);
    table->TableAxis = kAxisY;
    return table;
  }
  if (auto* band = dynamic_cast<TReportPanel*>(entity)) {
    switch (band->GetPanelType()) {
      case rptTopRunTitle: return std::make_unique<TRPPTopRunTitle>(entity);
      case rptBottomRunTitle: return std::make_unique<TRPPBottomRunTitle>(entity);
      case rptHeader: return std::make_unique<TRPPHeader>(entity);
      case rptMain: return std::make_unique<TRPPPagePanel>(entity);
      case rptFooter: return std::make_unique<TRPPFooter>(entity);
      case rptLine: return std::make_unique<TRPPPanel>(entity);
      case rptFirstFooter: return std::make_unique<TRPPPageFooter>(entity);
      default: return nullptr;
    }
  }
  if (dynamic_cast<TReportDecor*>(entity)) return std::make_unique<TRPPPanel>(entity);
  return nullptr;
}

}  // namespace kx
