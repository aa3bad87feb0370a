/*
 * Holds the tree of printed items, the arithmetic that maps positions on the continuous plane to
 * pages, and the job that turns the tree into listing text. Layout code asks TRPJob where pages
 * begin and end along its current Axis, and the page space pushed last decides the answer.
 * Finished sheets are added under the header; Run then walks the tree from there, lets the items
 * write their own lines, saves the text and starts the viewer. Axis, the page sizes and the stack
 * of spaces are shared state and must be set before pages are asked about.
 */
#include "reports/print_engine.h"

#include <algorithm>
#include <climits>

#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/streams.h"
#include "foundation/text.h"
#include "foundation/zstream.h"
#include "platform/clock.h"
#include "platform/clock_setter.h"
#include "reports/listing_forms.h"
#include "reports/report_generate.h"
#include "reports/report_label.h"
#include "reports/report_page.h"
#include "reports/report_placement.h"
#include "reports/report_stream.h"

namespace kx {

namespace {

constexpr int kListingCompressionLevel = 3;

// A depth of zero or less gives no indent; without the test a negative depth would turn into a
// huge size_t.
void AddListingLine(std::vector<std::string>& lines, int32_t depth, std::string_view text) {
  std::string line(depth > 0 ? size_t(depth) * 2 : 0, ' ');
  line += text;
  lines.push_back(std::move(line));
}

[[noreturn]] void RaiseMaxPages() { RaiseKxError(kMaxPagesError); }

// Saturates instead of wrapping, so that sums near the ends of the plane stay in order: 3000000000
// becomes INT32_MAX, not a negative number.
int32_t ClampToInt(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

int32_t FloorDiv(int64_t a, int32_t b) {
  int64_t q = a / b;
  // Division rounds toward zero, so a negative dividend with a remainder needs one less: -1 / 2970
  // gives 0 and becomes -1, while -2970 / 2970 stays -1.
  if ((a % b != 0) && (a < 0)) --q;
  return ClampToInt(q);
}

// ---- TRPOutItemCustom

int32_t TRPOutItemCustom::WriteListing(std::vector<std::string>& lines, int32_t depth) {
  (void)lines;
  return depth;
}

// LayoutRect and SortKey are not copied: an item restored through Assign keeps its own design
// rectangle, and a fresh clone has to be given one.
void TRPOutItemCustom::Assign(const TRPOutItemCustom& other) {
  Rect = other.Rect;
  Part = other.Part;
  Parent = other.Parent;
  Spans = other.Spans;
}

std::unique_ptr<TRPOutItemCustom> TRPOutItemCustom::Clone() const {
  auto copy = std::make_unique<TRPOutItemCustom>();
  copy->Assign(*this);
  return copy;
}

// Only the owning pointers move when the list grows, so the raw pointer answered stays good while
// this item keeps the child.
TRPOutItemCustom* TRPOutItemCustom::AddChild(std::unique_ptr<TRPOutItemCustom> child) {
  child->Parent = this;
  children_.push_back(std::move(child));
  return children_.back().get();
}

void TRPOutItemCustom::MoveTo(uint8_t axis, int32_t lo) {
  const int32_t size = Size(axis);
  if (axis == kAxisX) {
    Rect.Left = lo;
    Rect.Right = lo + size;
  } else {
    Rect.Top = lo;
    Rect.Bottom = lo + size;
  }
}

void TRPOutItemCustom::SetHi(uint8_t axis, int32_t hi) {
  if (axis == kAxisX)
    Rect.Right = hi;
  else
    Rect.Bottom = hi;
}

// Adds up the starts of the ancestors without the item's own: under a panel at 100 in a page item
// at 2100 the answer is 2200. It is worked out on each call, so moving an ancestor moves its
// descendants too.
int32_t TRPOutItemCustom::Origin(uint8_t axis) const {
  int64_t origin = 0;
  for (const TRPOutItemCustom* p = Parent; p; p = p->Parent) origin += p->Lo(axis);
  return ClampToInt(origin);
}

// ---- TRPOutItemText

TRPOutItemText::TRPOutItemText() = default;
TRPOutItemText::~TRPOutItemText() = default;

// Makes a new look instead of changing the old one, which copies of this item may still share.
void TRPOutItemText::CaptureLook(TKxReportItem* item) {
  look_ = std::make_shared<TRepStreamRect>();
  look_->SourceItem = item;
  look_->CaptureSourceLook();
  if (auto* label = dynamic_cast<TKxCustomReportLabel*>(item))
    if (TKxImage* image = label->ImageContainer().Image()) look_->SetImage(image->Clone());
  look_->SourceItem = nullptr;  // the captured look stands for it from now on
}

// The look may be shared with other copies, so the rectangle, text, style and frame sides are
// written into it on every call, just before the line is made. Nothing may rely on these values
// between calls.
bool TRPOutItemText::ItemLine(std::string& line) {
  if (!look_) {
    look_ = std::make_shared<TRepStreamRect>();
    look_->CaptureSourceLook();
  }
  look_->Rect = Rect;
  look_->Text = Text;
  look_->TextStyle = Alignment;
  look_->FrameSides = FrameSides;
  return look_->ItemLine(line);
}

int32_t TRPOutItemText::WriteListing(std::vector<std::string>& lines, int32_t depth) {
  std::string line;
  // Adding no line is the sign by which WriteItemTree recognises a skipped item.
  if (ItemLine(line)) AddListingLine(lines, depth, line);
  return depth;
}

void TRPOutItemText::Assign(const TRPOutItemCustom& other) {
  TRPOutItemCustom::Assign(other);
  // From an item of another class only the common fields are taken.
  if (const auto* text = dynamic_cast<const TRPOutItemText*>(&other)) {
    Text = text->Text;
    FrameSides = text->FrameSides;
    Alignment = text->Alignment;
    look_ = text->look_;
  }
}

std::unique_ptr<TRPOutItemCustom> TRPOutItemText::Clone() const {
  auto copy = std::make_unique<TRPOutItemText>();
  copy->Assign(*this);
  return copy;
}

// ---- TRPOutItemHeader

int32_t TRPOutItemHeader::WriteListing(std::vector<std::string>& lines, int32_t depth) {
  for (const std::string& line : ListingHeadLines(Title, CreationTime)) AddListingLine(lines, depth, line);
  // WriteItemTree adds one again: the header at depth 0 answers -1 and its sheets stand at depth
  // 0.
  return depth - 1;
}

void TRPOutItemHeader::Assign(const TRPOutItemCustom& other) {
  TRPOutItemCustom::Assign(other);
  if (const auto* header = dynamic_cast<const TRPOutItemHeader*>(&other)) {
    Title = header->Title;
    Compressed = header->Compressed;
    CreationTime = header->CreationTime;
  }
}

std::unique_ptr<TRPOutItemCustom> TRPOutItemHeader::Clone() const {
  auto copy = std::make_unique<TRPOutItemHeader>();
  copy->Assign(*this);
  return copy;
}

// ---- TRPOutItemPage

int32_t TRPOutItemPage::WriteListing(std::vector<std::string>& lines, int32_t depth) {
  AddListingLine(lines, depth, "");
  AddListingLine(lines, depth, Format("; страница %d"_cp, {PageNumber}));
  AddListingLine(lines, depth,
                 Format("page size=%d,%d printrect=%s align=%d",
                        {PageSize.cx, PageSize.cy, ListingRectText(PrintRect), int32_t{Orientation}}));
  return depth;
}

void TRPOutItemPage::Assign(const TRPOutItemCustom& other) {
  TRPOutItemCustom::Assign(other);
  if (const auto* page = dynamic_cast<const TRPOutItemPage*>(&other)) {
    PageNumber = page->PageNumber;
    PageSize = page->PageSize;
    PrintRect = page->PrintRect;
    Orientation = page->Orientation;
  }
}

std::unique_ptr<TRPOutItemCustom> TRPOutItemPage::Clone() const {
  auto copy = std::make_unique<TRPOutItemPage>();
  copy->Assign(*this);
  return copy;
}

void TRPOutItemPage::SetPage(TKxReportPageCustom* page) {
  if (!page) return;
  PageSize = page->PageSize();
  PrintRect = page->PrintRect();
  Orientation = page->Orientation();
}

// ---- page spaces

void TPageSpaceUnlimited::PageRect(TPoint page, TRect& rect) const {
  (void)page;
  rect = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
}

// Margins are distances from the edges of the cell: with a width of 2100, a left margin of 100 and
// a right one of 50, column 1 is printable from 2200 to 4150.
void TPageSpace::PageRect(TPoint page, TRect& rect) const {
  const TRect& m = page.Y == 0 ? FirstRowMargins : Margins;
  const int64_t left = int64_t{page.X} * PageWidth, top = int64_t{page.Y} * PageHeight;
  rect = {ClampToInt(left + m.Left), ClampToInt(top + m.Top), ClampToInt(left + PageWidth - m.Right),
          ClampToInt(top + PageHeight - m.Bottom)};
}

// ---- jobs

TRepPrintJobContext::TRepPrintJobContext() {
  CreationTime = platform::LocalToDateTime({platform::Clock().Now(), 0});
}

TRepPrintJobCustom* TRepPrintJobContext::AddJob(std::unique_ptr<TRepPrintJobCustom> job) {
  job->Context = this;
  jobs_.push_back(std::move(job));
  return jobs_.back().get();
}

TRepPrintJobCustom* TRepPrintJobContext::FindJob(const TClassInfo& cls) const {
  // Compares class identity, so a job of a derived class is not found.
  for (const auto& job : jobs_)
    if (&job->ClassType() == &cls) return job.get();
  return nullptr;
}

TRPJob::TRPJob() = default;
TRPJob::~TRPJob() = default;

bool TRPJob::IsEmpty() const { return SheetCount() == 0; }

TRPOutItemPage* TRPJob::AddSheet(std::unique_ptr<TRPOutItemPage> sheet) {
  if (!Header) Header = std::make_unique<TRPOutItemHeader>();
  sheet->PageNumber = SheetCount() + 1;
  return static_cast<TRPOutItemPage*>(Header->AddChild(std::move(sheet)));
}

// Call it only when there is a header and with an index from 0 to SheetCount() - 1.
TRPOutItemPage* TRPJob::Sheet(int32_t i) const { return static_cast<TRPOutItemPage*>(Header->Child(i)); }

TRect TRPJob::PageRect(TPoint page) const {
  TRect rect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  for (TPageSpaceCustom* space : spaces_) space->PageRect(page, rect);
  return rect;
}

TPageSpan TRPJob::PageSpan(int32_t index) const {
  // The row is 0 here, so along X the columns take the margins of the first row.
  if (Axis == kAxisX) {
    const TRect r = PageRect({index, 0});
    return {r.Left, r.Right};
  }
  const TRect r = PageRect({0, index});
  return {r.Top, r.Bottom};
}

// Goes by whole cells, margins included: with a size of 2970, position 2969 is on page 0 and 2970
// on page 1.
int32_t TRPJob::PageOf(int32_t position) const {
  const int64_t size = AxisPageSize();
  for (int32_t i = 0; i <= kMaxPageIndex; ++i)
    if (position < (i + 1) * size) return i;
  RaiseMaxPages();
}

// Looks only at the page where the rectangle starts. With a size of 2970 and a printable end of
// 2870, 2800..2900 answers 0, while 2800..2870 answers -1 because the end is exclusive.
int32_t TRPJob::PageOverflow(const TRect& rect) const {
  const int32_t start = Axis == kAxisX ? rect.Left : rect.Top;
  const int32_t end = Axis == kAxisX ? rect.Right : rect.Bottom;
  const int64_t size = AxisPageSize();
  for (int32_t i = 0; i <= kMaxPageIndex; ++i)
    if (start < (i + 1) * size) return end > PageSpan(i).End ? i : -1;
  return -1;
}

int32_t TRPJob::NextPageStart(int32_t position) const {
  const int32_t page = PageOf(position);
  if (page + 1 > kMaxPageIndex) RaiseMaxPages();
  return PageSpan(page + 1).Start;
}

int32_t TRPJob::SkipGap(int32_t position) const {
  const int32_t page = PageOf(position);
  const TPageSpan span = PageSpan(page);
  // A position exactly on the end already belongs to the gap: with pages of 2970 printable from
  // 100 to 2870, 2870 moves to 3070. The maximum keeps a position from moving back.
  if (position >= span.End) {
    if (page + 1 > kMaxPageIndex) RaiseMaxPages();
    return std::max(position, PageSpan(page + 1).Start);
  }
  // In the top (left) margin of a page after the first: the gap after the previous page.
  if (page > 0 && position < span.Start) return span.Start;
  return position;
}

int32_t TRPJob::WidenByGaps(int32_t lo, int32_t hi) const {
  int64_t end = hi;
  // Passing a gap lengthens the extent, which may carry it over the next one, so the widened end
  // is tested again on each page. With pages of 2970 printable from 100 to 2870, 2700..3000 passes
  // a gap of 200 and ends at 3200.
  for (int32_t page = PageOf(lo); page < kMaxPageIndex; ++page) {
    const TPageSpan span = PageSpan(page);
    if (end <= span.End) break;
    end += std::max<int64_t>(0, int64_t{PageSpan(page + 1).Start} - span.End);
  }
  return ClampToInt(end);
}

namespace {

void WriteItemTree(TRPOutItemCustom& item, std::vector<std::string>& lines, int32_t depth, TPoint offset) {
  const TRect saved = item.Rect;
  item.Rect = item.Rect.Offset(offset.X, offset.Y);
  const size_t before = lines.size();
  const int32_t answer = item.WriteListing(lines, depth);
  const bool skipped = dynamic_cast<TRPOutItemText*>(&item) && lines.size() == before;
  // The rectangle still holds the offset here, so skipped levels add up: a child at (10, 20) of a
  // skipped item at (100, 50) is written at (110, 70).
  const TPoint childOffset = skipped ? item.Rect.TopLeft() : TPoint{0, 0};
  const int32_t childDepth = skipped ? answer : answer + 1;
  item.Rect = saved;
  for (int32_t i = 0; i < item.ChildCount(); ++i) WriteItemTree(*item.Child(i), lines, childDepth, childOffset);
}

}  // namespace

std::vector<std::string> TRPJob::ListingLines() {
  std::vector<std::string> lines;
  if (Header) WriteItemTree(*Header, lines, 0, {0, 0});
  return lines;
}

void TRPJob::SaveListing(const std::string& fileName) {
  std::string text;
  for (const std::string& line : ListingLines()) {
    text += line;
    text += "\r\n";
  }
  if (Header && Header->Compressed) {
    auto z = TZCompressionStream::CreateFile(fileName, kListingCompressionLevel);
    z->WriteString(text);
    z->Finish();
  } else {
    TFileStream file(fileName, fmCreate);
    file.WriteString(text);
  }
}

void TRPJob::Run() {
  // This also protects the use of Header below, since a job with sheets has one.
  if (IsEmpty()) return;
  const std::string listing = PlaceReportListing(Header->Title);
  SaveListing(listing);
  // Set after writing and before the viewer starts: a failed write leaves the earlier name, a
  // failed start leaves the new one.
  listingFile_ = listing;
  StartReportViewer(listing, false);
}

}  // namespace kx
