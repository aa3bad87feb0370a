#pragma once
// The paged print engine's output and page arithmetic: a report page's content is laid out as one
// continuous plane (0.1 mm) and cut into sheets along X and Y. The print parts (reports/print_parts.h)
// make the output items; a print job (TRPJob) holds the stack of page spaces that says where the plane
// is printable, and writes its tree of items as a report listing (doc/report_listing.md) for the viewer.
//
// Output items: a tree owned from its root (a child list owns its children). A rectangle is relative to
// the parent item. Each item keeps, per axis, the printable pieces it has on the pages along that axis
// (its page spans, absolute plane coordinates), filled while it is laid out. Sheets are copies of the
// laid-out plane cut at the page cells.
//
// Page arithmetic: page (i, j) is the cell (i x width, j x height) .. ((i + 1) x width, (j + 1) x height);
// every page space on the job's stack is asked for its printable rectangle, the last answer counting (a
// pushed unlimited space switches cutting off). Page indices run over 0 .. 1000: a search or a cut that
// needs a page beyond raises "I = MaxPages" (PageOverflow answers -1 instead).
//
// Not thread-safe; the UI thread only, like report generation.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry_types.h"
#include "platform/kx_object.h"

namespace kx {

class TKxReportItem;
class TRPPCustom;
class TRepStreamRect;
class TRepPrintJobContext;
class TKxReportPageCustom;

inline constexpr std::string_view kMaxPagesError = "I = MaxPages";
// Pages 0 .. kMaxPageIndex along each axis.
inline constexpr int32_t kMaxPageIndex = 1000;
// Axes of the plane.
inline constexpr uint8_t kAxisX = 0, kAxisY = 1;

// A printable piece of an item along one axis: [Start, End), absolute.
struct TPageSpan {
  int32_t Start = 0;
  int32_t End = 0;
  bool operator==(const TPageSpan&) const = default;
};

// ---- output items

class TRPOutItemCustom : public TObject {
  KX_CLASS(TRPOutItemCustom, TObject)

 public:
  TRPOutItemCustom() = default;
  TRPOutItemCustom(const TRPOutItemCustom&) = delete;
  TRPOutItemCustom& operator=(const TRPOutItemCustom&) = delete;

  // Appends this item's lines at the depth (two blanks a depth) and answers the depth for its children
  // minus one. The base writes nothing and answers the depth.
  virtual int32_t WriteListing(std::vector<std::string>& lines, int32_t depth);
  // Copies the rectangle, part, parent and both span arrays (not the children).
  virtual void Assign(const TRPOutItemCustom& other);
  // A new item of the same class with Assign's copy and the class's own fields; no children.
  virtual std::unique_ptr<TRPOutItemCustom> Clone() const;

  // Appends and owns the child; sets its parent. Answers the child.
  TRPOutItemCustom* AddChild(std::unique_ptr<TRPOutItemCustom> child);
  int32_t ChildCount() const { return static_cast<int32_t>(children_.size()); }
  TRPOutItemCustom* Child(int32_t i) const { return children_[static_cast<size_t>(i)].get(); }

  // ---- one axis of the rectangle (kAxisX: left and right; kAxisY: top and bottom)
  int32_t Lo(uint8_t axis) const { return axis == kAxisX ? Rect.Left : Rect.Top; }
  int32_t Hi(uint8_t axis) const { return axis == kAxisX ? Rect.Right : Rect.Bottom; }
  int32_t Size(uint8_t axis) const { return Hi(axis) - Lo(axis); }
  // Moves the start, the size kept.
  void MoveTo(uint8_t axis, int32_t lo);
  void SetHi(uint8_t axis, int32_t hi);
  // The parent's absolute start (0 at the root) and this item's absolute start and end.
  int32_t Origin(uint8_t axis) const;
  int32_t AbsLo(uint8_t axis) const { return Origin(axis) + Lo(axis); }
  int32_t AbsHi(uint8_t axis) const { return Origin(axis) + Hi(axis); }
  int32_t LayoutLo(uint8_t axis) const { return axis == kAxisX ? LayoutRect.Left : LayoutRect.Top; }
  int32_t LayoutHi(uint8_t axis) const { return axis == kAxisX ? LayoutRect.Right : LayoutRect.Bottom; }

  TRect Rect;                                  // 0.1 mm, relative to the parent item
  TRPPCustom* Part = nullptr;                  // the part that made the item; not owned
  std::array<std::vector<TPageSpan>, 2> Spans; // printable pieces per axis, absolute
  TRPOutItemCustom* Parent = nullptr;
  int32_t SortKey = 0;
  TRect LayoutRect;  // the rectangle before layout, to measure growth

 private:
  std::vector<std::unique_ptr<TRPOutItemCustom>> children_;
};

// A printed item: its line in the item form of the listing. Frame sides, text and alignment are its
// own; the colours, frame width and style, font and image are those of the part's report item, taken
// when the look is captured (CaptureLook), so that the line no longer needs the item.
class TRPOutItemText : public TRPOutItemCustom {
  KX_CLASS(TRPOutItemText, TRPOutItemCustom)

 public:
  TRPOutItemText();
  ~TRPOutItemText() override;
  // The item line; nothing when the item would show nothing (then its children stand in its place).
  int32_t WriteListing(std::vector<std::string>& lines, int32_t depth) override;
  void Assign(const TRPOutItemCustom& other) override;
  std::unique_ptr<TRPOutItemCustom> Clone() const override;

  // Keeps the look (and a copy of the image) of the report item; none: the item is printed transparent
  // and frameless.
  void CaptureLook(TKxReportItem* item);
  // The item line for the current rectangle; false when the item would show nothing.
  bool ItemLine(std::string& line);

  std::string Text;
  uint8_t FrameSides = 0;  // 1 left, 2 top, 4 right, 8 bottom
  uint16_t Alignment = 0;  // the text style

 private:
  std::shared_ptr<TRepStreamRect> look_;  // shared by the copies made for sheets
};

// The root of a job's output: the listing head. Its children are the sheets.
class TRPOutItemHeader : public TRPOutItemCustom {
  KX_CLASS(TRPOutItemHeader, TRPOutItemCustom)

 public:
  // Writes the head and answers depth - 1, so that sheets are not indented.
  int32_t WriteListing(std::vector<std::string>& lines, int32_t depth) override;
  void Assign(const TRPOutItemCustom& other) override;
  std::unique_ptr<TRPOutItemCustom> Clone() const override;

  std::string Title;
  uint8_t Compressed = 0;
  double CreationTime = 0;  // days from 30.12.1899
};

// One sheet: the page control's size, print rectangle and orientation, taken when the page is set.
class TRPOutItemPage : public TRPOutItemCustom {
  KX_CLASS(TRPOutItemPage, TRPOutItemCustom)

 public:
  // The empty line, "; страница N" and "page size=W,H printrect=L,T,R,B align=O".
  int32_t WriteListing(std::vector<std::string>& lines, int32_t depth) override;
  void Assign(const TRPOutItemCustom& other) override;
  std::unique_ptr<TRPOutItemCustom> Clone() const override;
  // Takes the size, print rectangle and orientation of the page control.
  void SetPage(TKxReportPageCustom* page);

  int32_t PageNumber = 0;
  TSize PageSize;
  TRect PrintRect;
  uint8_t Orientation = 0;
};

// ---- page spaces

class TPageSpaceCustom : public TObject {
  KX_CLASS(TPageSpaceCustom, TObject)

 public:
  // The printable rectangle of page (i, j) = (page.X, page.Y).
  virtual void PageRect(TPoint page, TRect& rect) const = 0;
};

// Every page is the whole plane: nothing is cut.
class TPageSpaceUnlimited : public TPageSpaceCustom {
  KX_CLASS(TPageSpaceUnlimited, TPageSpaceCustom)

 public:
  void PageRect(TPoint page, TRect& rect) const override;
};

// Pages of one size; the printable rectangle is the page cell less the margins of its row kind (the
// first row, j = 0, has its own).
class TPageSpace : public TPageSpaceCustom {
  KX_CLASS(TPageSpace, TPageSpaceCustom)

 public:
  void PageRect(TPoint page, TRect& rect) const override;

  TRect Margins;          // rows after the first: left, top, right, bottom
  TRect FirstRowMargins;  // the first row
  int32_t PageWidth = 1;
  int32_t PageHeight = 1;
};

// ---- jobs

class TRepPrintJobCustom : public TObject {
  KX_CLASS(TRepPrintJobCustom, TObject)

 public:
  virtual bool IsEmpty() const = 0;
  virtual void Run() = 0;

  TRepPrintJobContext* Context = nullptr;  // set by AddJob
};

// The jobs of one report run, the report's title and creation time.
class TRepPrintJobContext : public TObject {
  KX_CLASS(TRepPrintJobContext, TObject)

 public:
  // Creation time now (the clock's local time).
  TRepPrintJobContext();
  // Owns the job and sets its context; answers it.
  TRepPrintJobCustom* AddJob(std::unique_ptr<TRepPrintJobCustom> job);
  // The first job of exactly that class; none.
  TRepPrintJobCustom* FindJob(const TClassInfo& cls) const;
  int32_t JobCount() const { return static_cast<int32_t>(jobs_.size()); }

  std::string Title;
  double CreationTime = 0;

 private:
  std::vector<std::unique_ptr<TRepPrintJobCustom>> jobs_;
};

// One report listing: the header item with its sheets, and the page arithmetic of the layout.
class TRPJob : public TRepPrintJobCustom {
  KX_CLASS(TRPJob, TRepPrintJobCustom)

 public:
  TRPJob();
  ~TRPJob() override;
  // The header has no sheets.
  bool IsEmpty() const override;
  // With sheets: places the listing file in "reports" (as report generation does), writes it and starts
  // the report viewer on it. A missing viewer raises the generation's error; the listing stays.
  void Run() override;
  // The listing's lines: every item depth first, two blanks a depth. An item line that shows nothing is
  // left out and its children stand in its place, one level up, their rectangles shifted by its origin.
  std::vector<std::string> ListingLines();
  // Writes the listing (CR LF after every line; the compressed stream when the header says so).
  void SaveListing(const std::string& fileName);

  // The printable rectangle of page (i, j): the last space on the stack answers; no space: the plane.
  TRect PageRect(TPoint page) const;
  // The printable start and end of page `index` along the current axis (row or column 0 across).
  TPageSpan PageSpan(int32_t index) const;
  // The page on which the rectangle starts along the current axis and whose printable end it crosses;
  // -1 when it crosses none (or starts beyond the last page).
  int32_t PageOverflow(const TRect& rect) const;
  // The page whose cell holds the position along the current axis (0 for positions before the plane).
  int32_t PageOf(int32_t position) const;
  // The printable start of the page after the one holding the position.
  int32_t NextPageStart(int32_t position) const;
  // A position between one page's printable end and the next's printable start moves to that start.
  int32_t SkipGap(int32_t position) const;
  // Extends an extent [lo, hi) by the length of every page gap it crosses; answers the new end.
  int32_t WidenByGaps(int32_t lo, int32_t hi) const;
  // The page size along the current axis.
  int32_t AxisPageSize() const { return Axis == kAxisX ? PageWidth : PageHeight; }

  void PushSpace(TPageSpaceCustom* space) { spaces_.push_back(space); }
  void PopSpace() { spaces_.pop_back(); }
  int32_t SpaceCount() const { return static_cast<int32_t>(spaces_.size()); }

  // Adds a sheet, numbered 1, 2, 3 ... in the order sheets are added.
  TRPOutItemPage* AddSheet(std::unique_ptr<TRPOutItemPage> sheet);
  int32_t SheetCount() const { return Header ? Header->ChildCount() : 0; }
  TRPOutItemPage* Sheet(int32_t i) const;
  // The file the last Run wrote; empty before.
  const std::string& ListingFile() const { return listingFile_; }

  std::unique_ptr<TRPOutItemHeader> Header;
  int32_t PageWidth = 1;
  int32_t PageHeight = 1;
  uint8_t Axis = kAxisX;

 private:
  std::vector<TPageSpaceCustom*> spaces_;  // not owned
  std::string listingFile_;
};

// Pushes a space for the scope (popped on failure too).
class TPushedSpace {
 public:
  TPushedSpace(TRPJob& job, TPageSpaceCustom& space) : job_(job) { job_.PushSpace(&space); }
  ~TPushedSpace() { job_.PopSpace(); }
  TPushedSpace(const TPushedSpace&) = delete;
  TPushedSpace& operator=(const TPushedSpace&) = delete;

 private:
  TRPJob& job_;
};

// floor(a / b) for b > 0.
int32_t FloorDiv(int64_t a, int32_t b);

}  // namespace kx
