/*
 * Breaks the pages of a report form into sheets, gathers them as a tree of stream nodes, saves the
 * tree as a listing and starts the viewer on it. Generate brings the data sources to their first
 * row and gives its report pages to one TReportSheetGenerator, which makes sheets until nothing is
 * left over. GenerateItem walks from the bands down to their children, and tables fetch rows as
 * they go. What did not fit is remembered in the items (Done) and their expanders (Continued,
 * PrintedHeight, RemainingHeight), where the next sheet picks it up. Counters, hooks and the last
 * listing are shared through GenerationState.
 */
#include "reports/report_generate.h"

#include <algorithm>
#include <memory>
#include <set>
#include <utility>

#include "controls/message_box.h"
#include "controls/notices.h"
#include "foundation/config.h"
#include "foundation/errors.h"
#include "foundation/file_executer.h"
#include "foundation/file_services.h"
#include "foundation/format.h"
#include "foundation/job_manager.h"
#include "foundation/sys_log.h"
#include "objmodel/signals.h"
#include "platform/print_queue.h"
#include "reports/expander.h"
#include "reports/report_label.h"
#include "reports/report_model.h"
#include "reports/report_page.h"
#include "reports/report_placement.h"
#include "reports/report_scale.h"
#include "reports/report_stream.h"
#include "scenario/cl_data_source.h"
#include "scenario/client_application.h"
#include "scenario/data_source.h"
#include "scenario/ds_links.h"
#include "scenario/main_form.h"

namespace kx {

namespace {

struct TReportGenerationState {
  uint32_t sheets = 0;
  uint32_t rows = 0;
  std::string lastListing;
  TPrintTextPageHook printTextPage;
  TIsTextPageHook isTextPage;
};

// The state is built on first use, so a hook can be set even while other static objects are still
// being initialised.
TReportGenerationState& GenerationState() {
  static TReportGenerationState state;
  return state;
}

// What one item is placed with (passed down the item tree; 0.1 mm in the parent node's coordinates).
struct TRepPlacement {
  TKxReportItem* Item = nullptr;
  int32_t Index = -1;               // the node's slot in the parent node; -1 appends
  TRepStreamItem* Parent = nullptr;  // receives the item's node
  TPoint Position{-1, -1};           // (-1, -1): the design position
  int32_t Limit = 0;                 // the lowest coordinate the item may reach on this sheet
  int32_t Shift = 0;                 // how much of the parent was printed on earlier sheets
  TRepStreamRect* Out = nullptr;     // the node made for the item
  bool Overflow = false;             // the item continues on a later sheet
  // The pair (-1, -1) is the marker, so a single -1 coordinate still counts as a real position.
  bool HasPosition() const { return !(Position.X == -1 && Position.Y == -1); }
};

TRect MovedTo(const TRect& r, int32_t left, int32_t top) {
  return {left, top, left + r.Width(), top + r.Height()};
}

// Frees the node and empties its slot in the parent (the slots of later siblings keep their places).
void DropStreamNode(TRepStreamItem* parent, TRepStreamItem* node) {
  // A node that is not among the parent's slots is deleted all the same. It has to leave its slot
  // first, or the parent would keep a pointer to freed memory.
  if (!node) return;
  const int32_t index = parent ? parent->IndexOf(node) : -1;
  if (index >= 0) parent->TakeAt(index);
  delete node;
}

bool IsRootDataSource(const TCustomDataSource* dataSource) { return dataSource->IsRoot(); }

// Lays out one report page into sheets under the listing root.
class TReportSheetGenerator {
 public:
  TReportSheetGenerator(TReportStream& root, TReportPrintManager& manager) : root_(root), manager_(manager) {}

  // Each sheet that leaves content over must end in a state not seen before in this run. Otherwise
  // the error names the item that did not fit.
  void GenerateSheets(TKxReportPageCustom* page, bool printDate) {
    page_ = page;
    if (!page_) return;
    pageExpander_ = std::make_unique<TExpander>(page_);
    // What an earlier generation printed of the page is printed again.
    for (int32_t i = 0; i < page_->GetItemCount(); ++i) ResetPrinted(page_->GetItem(i));
    // Every state a sheet started from: a sheet starting from one seen before would repeat the sheets
    // since then for ever (a sheet that placed nothing new, or a cut item that drops back to its start).
    std::set<std::vector<int64_t>> seen{ProgressMark()};
    for (;;) {
      stuckItem_ = nullptr;
      if (!GenerateSheet(printDate)) break;
      if (!seen.insert(ProgressMark()).second) RaiseKxError(std::string(kItemFitsNoSheet) + ReportItemName(stuckItem_));
    }
  }

 private:
  // One sheet; answers whether content remains for another.
  bool GenerateSheet(bool printDate) {
    for (int32_t i = 0; i < page_->GetItemCount(); ++i) MarkDynamic(page_->GetItem(i));
    manager_.Notify();
    auto* sheet = new TRepStreamPage();
    sheet->Page = page_;
    root_.SetChild(-1, sheet);
    try {
      ++GenerationState().sheets;
      // The counter has already moved when the signal goes out, so a listener reading
      // ReportSheetCounter gets the number of the sheet now starting.
      if (TSignal* signal = GlobalReportSignal()) signal->Emit(nullptr);
      sheet->Number = static_cast<int32_t>(GenerationState().sheets);
      sheet->PrintDate = printDate ? 1 : 0;
      sheet_ = sheet;
      CheckBands();
      const TRect print = page_->PrintRect();
      overflow_ = false;
      // Bottom running titles upwards from the print bottom.
      y_ = print.Bottom;
      // The first bottom title lies lowest and the next ones stack above it. With a print bottom
      // of 2800 and titles of 100 and 50, they start at 2700 and 2650, and 2650 is then the limit
      // for the rest of the sheet.
      limit_ = print.Bottom;
      for (TKxReportPanel* band : Bands(rptBottomRunTitle)) {
        y_ -= band->Height();
        PlaceBand(band, print.Left, /*advance=*/false);
      }
      // The first-sheet footer keeps its room free until it has been printed.
      int32_t reserve = 0;
      for (TKxReportPanel* band : Bands(rptFirstFooter))
        if (!band->Done) reserve += band->GetExpander()->GetStaticRect(pageExpander_.get()).Height();
      // With y_ at 2650 and an unprinted first footer of 200, the other bands may reach 2450. Once
      // the footer is Done the reserve is 0 and they get the full 2650.
      limit_ = y_ - reserve;
      y_ = print.Top;
      for (uint8_t type : {rptTopRunTitle, rptHeader, rptMain})
        for (TKxReportPanel* band : Bands(type)) PlaceBand(band, print.Left, true);
      // The footer closes the report: it waits until the main bands have finished.
      const bool mainContinues = overflow_;
      // The reserved room is given back and the first footer follows directly below the last main
      // band, not at the sheet's bottom. An overflow of the first footer itself asks for another
      // sheet but does not hold back the closing footer, because mainContinues was taken before.
      limit_ += reserve;
      for (TKxReportPanel* band : Bands(rptFirstFooter)) PlaceBand(band, print.Left, true);
      if (!mainContinues)
        for (TKxReportPanel* band : Bands(rptFooter)) PlaceBand(band, print.Left, true);
    } catch (...) {
      // The sheet already hangs in the listing root, so a failed one is taken out again and the
      // root keeps only finished sheets.
      DropStreamNode(&root_, sheet);
      sheet_ = nullptr;
      throw;
    }
    sheet_ = nullptr;
    return overflow_;
  }

  // Clears the progress of the whole subtree but leaves the zones alone. An item without an
  // expander has no cut state to clear.
  static void ResetPrinted(TKxReportItem* item) {
    item->Done = false;
    if (TExpander* x = item->Expander()) {
      x->Continued = false;
      x->PrintedHeight = x->RemainingHeight = 0;
    }
    for (int32_t i = 0; i < item->GetChildCount(); ++i) ResetPrinted(item->GetChild(i));
  }

  // Every top-level item must be a band of a sensible height.
  void CheckBands() {
    for (int32_t i = 0; i < page_->GetItemCount(); ++i) CheckBand(page_->GetItem(i));
  }
  // Used for the page's top-level items and for the children of a table. A height of 0 is
  // accepted, a negative one raises.
  static TKxReportPanel* CheckBand(TKxReportItem* item) {
    auto* band = dynamic_cast<TKxReportPanel*>(item);
    if (!band) RaiseKxError(std::string(kItemNotBand) + ReportItemName(item));
    if (band->Height() < 0) RaiseKxError(std::string(kNegativeBandHeight) + ReportItemName(item));
    return band;
  }

  std::vector<TKxReportPanel*> Bands(uint8_t type) const {
    std::vector<TKxReportPanel*> bands;
    for (int32_t i = 0; i < page_->GetItemCount(); ++i) {
      // The static cast relies on CheckBands having run earlier on this sheet; it has already
      // raised for any item that is not a panel.
      auto* band = static_cast<TKxReportPanel*>(page_->GetItem(i));
      if (band->PanelType() == type) bands.push_back(band);
    }
    return bands;
  }

  void PlaceBand(TKxReportPanel* band, int32_t left, bool advance) {
    TRepPlacement c;
    c.Item = band;
    c.Index = -1;
    c.Parent = sheet_;
    c.Position = {left, y_};
    c.Limit = limit_;
    c.Shift = 0;
    GenerateItem(c);
    if (c.Overflow) overflow_ = true;
    // The height actually placed counts, so a cut band moves y_ by its printed part, and a band
    // that was already done or was discarded leaves no gap.
    if (advance && c.Out) y_ += c.Out->Rect.Height();
  }

  // Whether the item or a descendant is dynamic; the item's zone spans its dynamic children.
  static bool MarkDynamic(TKxReportItem* item) {
    // The loop goes through all the children even after a dynamic one is found, since each must be
    // marked and must widen the zone. Dynamic children at 50..90 and 120..160 give the zone
    // 50..160.
    bool dynamic = item->Dynamic;
    for (int32_t i = 0; i < item->GetChildCount(); ++i) {
      TKxReportItem* child = item->GetChild(i);
      if (!MarkDynamic(child)) continue;
      item->GetExpander()->ExtendZoneTop(child->Top());
      item->GetExpander()->ExtendZoneBottom(child->BoundsRect().Bottom);
      item->Dynamic = true;
      dynamic = true;
    }
    return dynamic;
  }

  // Top-level items have no parent item, so they are measured against the expander made for the
  // page.
  TExpander* ParentExpander(TKxReportItem* item) const {
    TKxReportItem* parent = item->GetParentItem();
    return parent ? parent->GetExpander() : pageExpander_.get();
  }

  // The first item on the sheet that did not fit by itself (named when no sheet makes progress).
  void NoteOverflow(TKxReportItem* item) {
    if (!stuckItem_) stuckItem_ = item;
  }

  // Answers through c: Out is the node left on this sheet, or null when the item is done, belongs
  // to an earlier sheet or was discarded; Overflow says that something remains for a later sheet.
  // Both are reset here, so a placement need not be prepared for that.
  void GenerateItem(TRepPlacement& c) {
    TKxReportItem* item = c.Item;
    TExpander* x = item->GetExpander();
    TExpander* p = ParentExpander(item);
    c.Out = nullptr;
    c.Overflow = false;
    // This has to come before the Done test, or an item meant for every sheet would appear only on
    // the first.
    if (item->MultiPrint) {
      item->ClearDone();
      x->RemainingHeight = x->PrintedHeight = 0;
    }
    if (item->Done) return;
    x->RecomputeGrownZone();
    TCustomScenarioEntity* entity = EntityOfControl(item);
    // Tables take their own path, because their height comes from the rows delivered and not from
    // the design rectangle.
    if (auto* table = dynamic_cast<TReportTable*>(entity)) {
      GenerateTable(c, *table);
      return;
    }
    // A continued item keeps only the part of the space above its zone that is still unprinted.
    // With ZoneTop 100 and 60 printed, the grown zone starts at 40; with 150 printed, it starts at
    // 0.
    if (x->Continued && x->ZoneSet())
      x->GrownTop = x->GrownBottom = x->PrintedHeight < x->ZoneTop ? x->ZoneTop - x->PrintedHeight : 0;
    TRect r = x->GetStaticRect(p);
    // The rest of a cut item starts at the top of its parent's part on this sheet and is as high
    // as what was left over.
    if (x->Continued) {
      r.Top = 0;
      r.Bottom = x->RemainingHeight;
    } else if (x->BelowParentZone(p) && p->ZoneTop < c.Shift) {
      auto* owner = dynamic_cast<TKxReportItem*>(p->Owner);
      // g is the fixed strip below the parent's zone: 50 for a parent 200 high whose zone ends at
      // 150. With 80 left to print, the strip is still wholly ahead and only ZoneTop is taken off.
      // With 30 left, 20 of the strip are already printed and come off as well.
      const int32_t g = (owner ? owner->Height() : 0) - p->ZoneBottom;
      const int32_t top = g < p->RemainingHeight ? r.Top - p->ZoneTop : r.Top + p->RemainingHeight - p->ZoneTop - g;
      r = MovedTo(r, r.Left, top);
    } else if (!item->MultiPrint) {
      // After 250 of the parent have been printed, an item designed at 300 comes to 50, while one
      // at 200 comes to -50 and is left out below. MultiPrint items are not shifted and keep their
      // design place on each sheet.
      r = r.Offset(0, -c.Shift);
    }
    if (c.HasPosition()) r = MovedTo(r, c.Position.X, c.Position.Y);
    if (r.Top < 0) return;  // the item lies on an earlier sheet

    TPrintPartCustom* part = nullptr;
    // An entity with a print part may build the node itself. If it has none, or the part returns
    // null, a plain node is filled from the item below.
    if (auto* printing = dynamic_cast<IReportPrintPart*>(entity)) part = printing->GetPrintPart();
    TRepStreamRect* node = part ? part->CreateStreamRect(r) : nullptr;
    const bool plain = node == nullptr;
    if (plain) node = new TRepStreamRect();
    try {
      // Until SetChild succeeds nobody owns the node, so it is deleted here on failure. From then
      // on it belongs to the parent and must go through DropStreamNode.
      c.Parent->SetChild(c.Index, node);
    } catch (...) {
      delete node;
      throw;
    }
    node->SourceItem = item;
    c.Out = node;
    try {
      if (plain) {
        if (auto* label = dynamic_cast<TKxCustomReportLabel*>(item)) {
          node->Text = label->Text();
          node->TextStyle = label->TextContainer().TextStyle();
          if (TKxImage* image = label->ImageContainer().Image()) node->SetImage(image->Clone());
        }
        node->FrameSides = item->FrameSides();
        node->Rect = r;
      }
      PlaceChildrenAndFit(c, r);
    } catch (...) {
      // c.Out is tested rather than node, because DiscardItem may already have freed the node and
      // cleared c.Out.
      if (c.Out) DropStreamNode(c.Parent, c.Out);
      c.Out = nullptr;
      throw;
    }
  }

  // Steps after the node: the children, the growth, the fit.
  void PlaceChildrenAndFit(TRepPlacement& c, TRect r) {
    TKxReportItem* item = c.Item;
    TExpander* x = item->GetExpander();
    TExpander* p = ParentExpander(item);
    const bool band = dynamic_cast<TKxReportPanel*>(item) != nullptr;
    // Children are placed in the node's own coordinates, so their limit is the distance from the
    // item's top: 150 for a limit of 2450 and a top of 2300.
    int32_t avail = c.Limit - r.Top;
    if (item->GetChildCount() > 0) {
      bool dynamicNode = false;
      // Dynamic children come first, because the grown zone they leave behind decides where the
      // static ones go.
      for (int32_t i = 0; i < item->GetChildCount(); ++i)
        if (item->GetChild(i)->Dynamic && GenerateChild(c, i, avail)) dynamicNode = true;
      // A band whose dynamic children all moved on would print only its fixed parts around an
      // empty middle, so the whole band moves to the next sheet.
      if (band && c.Overflow && !dynamicNode) {
        DiscardItem(c);
        return;
      }
      // The cut is pulled up to the end of the placed content. With 150 available and content
      // ending at 120, the limit rises by 30, and the static children get 120 as their limit too.
      if (c.Overflow && x->GrownBottom != kExpanderUnset && x->GrownBottom < avail) {
        c.Limit -= avail - x->GrownBottom;
        avail = x->GrownBottom;
      }
      // A static child inside the zone can still push the grown bottom down through GenerateChild,
      // so children that span the zone wait for the second pass.
      for (bool spanning : {false, true})
        for (int32_t i = 0; i < item->GetChildCount(); ++i) {
          TKxReportItem* child = item->GetChild(i);
          if (!child->Dynamic && child->GetExpander()->SpansParentZone(x) == spanning) GenerateChild(c, i, avail);
        }
    }
    // A dynamic item grows by its own content, whereas a static one follows the growth of its
    // parent. A static item with a given position stays as it is, since its caller has already
    // placed it.
    if (item->Dynamic)
      r.Bottom += x->GrownHeightOrZero();
    else if (!c.HasPosition())
      r = p->ShiftedChildRect(item, r);

    const bool spans = x->SpansParentZone(p);
    // An item that ends exactly on the limit fits, unless it spans the parent's zone. An overflow
    // among the children cuts the item too, even where its own rectangle would fit.
    if (c.Limit < r.Bottom || (c.Limit == r.Bottom && spans) || c.Overflow) {
      // Only an item whose children did not overflow is noted, so an error names the innermost
      // culprit and not the band around it.
      if (!c.Overflow) NoteOverflow(item);
      c.Overflow = true;
      x->Continued = true;
      const bool grows = x->GrownTop != kExpanderUnset && x->GrownBottom != kExpanderUnset && x->GrownTop < x->GrownBottom;
      // Nothing of the item would show if it starts at or below the limit, and a band is cut only
      // when its grown zone holds something. In both cases DiscardItem also takes back the
      // Continued flag just set.
      if (r.Top >= c.Limit || (band && !grows)) {
        DiscardItem(c);
        return;
      }
      // An item from 2300 to 2530 with the limit at 2450 prints 150 and leaves 80. PrintedHeight
      // adds up over the sheets, while RemainingHeight is set anew at each cut.
      x->PrintedHeight += c.Limit - r.Top;
      x->RemainingHeight = r.Bottom - c.Limit;
      r.Bottom = c.Limit;
    } else {
      x->PrintedHeight = x->RemainingHeight = 0;
      x->Continued = false;
      item->Done = true;
    }
    if (c.Out) {
      item->StreamRectCreated(c.Out);
      // Stored after the item has been told of its node, so the grown and cut rectangle is the one
      // that stays.
      c.Out->Rect = r;
      c.Out->CaptureSourceLook();  // the item may be rebuilt (or go) before the listing is written
    }
  }

  // The child's index is also its slot in the parent's node, so node and item positions match even
  // where a child leaves no node. The result says whether a node remained.
  bool GenerateChild(TRepPlacement& c, int32_t index, int32_t avail) {
    TExpander* x = c.Item->GetExpander();
    TRepPlacement child;
    child.Item = c.Item->GetChild(index);
    child.Index = index;
    child.Parent = c.Out;
    child.Limit = avail;
    child.Shift = x->PrintedHeight;
    GenerateItem(child);
    // Only children whose design lies above the zone's bottom edge lengthen the grown zone; those
    // below it are moved by the growth and must not add to it.
    if (child.Out && child.Item->BoundsRect().Bottom <= x->ZoneBottom) x->ExtendGrownBottom(child.Out->Rect.Bottom);
    if (child.Overflow) c.Overflow = true;
    return child.Out != nullptr;
  }

  // The item does not appear on this sheet: its rows come again and its node goes.
  void DiscardItem(TRepPlacement& c) {
    // The highest row number of the enclosing bands tells which rows were taken for the discarded
    // content. It stays 0 outside numbered bands, and then no row is given back.
    int32_t row = 0;
    for (TKxReportItem* i = c.Item; i; i = i->GetParentItem())
      if (auto* band = dynamic_cast<TKxReportPanel*>(i)) row = std::max(row, band->RowNumber);
    ResetItem(c.Item, row);
    DropStreamNode(c.Parent, c.Out);
    c.Out = nullptr;
  }

  void ResetItem(TKxReportItem* item, int32_t row) {
    auto* band = dynamic_cast<TKxReportPanel*>(item);
    const bool line = band && band->PanelType() == rptLine;
    int32_t own = row;
    if (line) {
      own = band->RowNumber;
      TCustomDataSource* dataSource = TableDataSource(band);
      // A nested line with a number at or above the discarded row took its row for that content,
      // so the row is returned. If row 7 is discarded, a nested line at 9 gives its row back,
      // while one still at 4 from earlier does not.
      if (dataSource && own >= row && row != 0) {
        RepeatReportRow(dataSource);
        // The repeated row keeps its number on the next sheet.
        if (GenerationState().rows > 0) --GenerationState().rows;
        --netRows_;
      }
    }
    TExpander* x = item->GetExpander();
    x->PrintedHeight = x->RemainingHeight = 0;
    x->Continued = false;
    item->Done = false;
    for (int32_t i = 0; i < item->GetChildCount(); ++i) ResetItem(item->GetChild(i), own);
  }

  static TCustomDataSource* TableDataSource(TKxReportItem* line) {
    TKxReportItem* parent = line->GetParentItem();
    auto* table = parent ? dynamic_cast<TReportTable*>(EntityOfControl(parent)) : nullptr;
    return table ? table->GetDataSource() : nullptr;
  }

  // Places the header, as many lines as fit and the footer into one node on each sheet. Without a
  // data source or a line band the table leaves no node.
  void GenerateTable(TRepPlacement& c, TReportTable& table) {
    TCustomDataSource* data = table.GetDataSource();
    if (!data) return;
    TKxReportItem* item = c.Item;
    TExpander* x = item->GetExpander();
    // Only a table that begins here restarts its source. Restarting a continued one would print
    // its first rows again.
    if (IsRootDataSource(data) && !x->Continued) StartReportRows(data);
    TRect r = item->BoundsRect();
    if (x->Continued) r = MovedTo(r, r.Left, 0);
    if (c.HasPosition()) r = MovedTo(r, c.Position.X, c.Position.Y);

    TKxReportPanel *header = nullptr, *footer = nullptr, *line = nullptr;
    for (int32_t i = 0; i < item->GetChildCount(); ++i) {
      TKxReportPanel* band = CheckBand(item->GetChild(i));
      const auto take = [&](TKxReportPanel*& slot, std::string_view twice) {
        if (slot) RaiseKxError(twice);
        slot = band;
      };
      if (band->PanelType() == rptHeader) take(header, kTableHeaderTwice);
      else if (band->PanelType() == rptFooter) take(footer, kTableFooterTwice);
      else if (band->PanelType() == rptLine) take(line, kTableLineTwice);
    }
    if (!line) return;
    const int32_t headerHeight = header ? header->Height() : 0, footerHeight = footer ? footer->Height() : 0;
    // The difference is taken in 64 bits so that extreme coordinates cannot overflow; place clamps
    // it back to 32 bits.
    int64_t room = int64_t{c.Limit} - r.Top;
    // At least one line must fit between header and footer. With heights of 60, 40 and 50, a room
    // of 149 sends the table on and 150 lets it start. No row has been fetched yet, so nothing
    // needs to be returned.
    if (room < int64_t{headerHeight} + footerHeight + line->GetExpander()->GetStaticRect(x).Height()) {
      NoteOverflow(item);
      c.Overflow = true;  // the whole table moves to the next sheet
      return;
    }
    auto* node = new TRepStreamRect();
    node->SourceItem = item;
    node->FrameSides = item->FrameSides();
    node->Rect = r;
    try {
      c.Parent->SetChild(c.Index, node);
    } catch (...) {
      delete node;
      throw;
    }
    c.Out = node;
    try {
      int32_t y = 0;
      // Bands are stacked from y 0 inside the table's node, and one that leaves no node takes no
      // height. The current room is read at each call, which is how the footer's share is kept out
      // while lines are placed.
      const auto place = [&](TKxReportPanel* band) {
        TRepPlacement b;
        b.Item = band;
        b.Index = -1;
        b.Parent = node;
        b.Position = {0, y};
        b.Limit = static_cast<int32_t>(std::clamp<int64_t>(room, INT32_MIN, INT32_MAX));
        b.Shift = 0;
        GenerateItem(b);
        if (b.Overflow) c.Overflow = true;
        if (b.Out) y += b.Out->Rect.Height();
      };
      if (header) {
        // Cleared on each sheet, so the header comes again above the continued rows.
        header->ClearDone();
        place(header);
      }
      // With a room of 1000 and a footer of 40, lines may reach only 960. The 40 are added back
      // before the footer is placed, or it would not fit into its own space.
      room -= footerHeight;
      while (!c.Overflow) {
        bool delivered = true;
        // A line cut on the previous sheet still shows its old row, so no new row is fetched until
        // it has finished.
        if (!line->GetExpander()->Continued) delivered = NextReportRow(data);
        line->RowNumber = static_cast<int32_t>(++GenerationState().rows);
        // Running out of rows finishes the table. One without any rows still prints its header and
        // footer.
        if (!delivered) {
          item->Done = true;
          break;
        }
        ++netRows_;
        line->ClearDone();
        place(line);
      }
      room += footerHeight;
      if (footer) {
        footer->ClearDone();
        place(footer);
      }
      // The node is as high as the bands placed, whatever the design height: a header of 60, three
      // lines of 50 and a footer of 40 give 250.
      node->Rect = {r.Left, r.Top, r.Right, r.Top + y};
      x->Continued = c.Overflow;
    } catch (...) {
      DropStreamNode(c.Parent, node);
      c.Out = nullptr;
      throw;
    }
  }

  // The state the next sheet starts from: what is done, cut and printed of the content that is not
  // printed on every sheet, and the data rows taken.
  std::vector<int64_t> ProgressMark() const {
    // Items are written in tree order with four values each, zeros standing in for a missing
    // expander, so that equal marks mean equal states. MultiPrint content starts afresh on each
    // sheet and would say nothing about progress.
    std::vector<int64_t> mark{netRows_};
    std::function<void(TKxReportItem*)> add = [&](TKxReportItem* item) {
      if (item->MultiPrint) return;
      const TExpander* x = item->Expander();
      mark.push_back(item->Done);
      mark.push_back(x ? x->Continued : 0);
      mark.push_back(x ? x->PrintedHeight : 0);
      mark.push_back(x ? x->RemainingHeight : 0);
      for (int32_t i = 0; i < item->GetChildCount(); ++i) add(item->GetChild(i));
    };
    for (int32_t i = 0; i < page_->GetItemCount(); ++i) add(page_->GetItem(i));
    return mark;
  }

  TReportStream& root_;
  TReportPrintManager& manager_;
  TKxReportPageCustom* page_ = nullptr;
  std::unique_ptr<TExpander> pageExpander_;
  // Borrowed from the listing root, and set only while a sheet is being filled.
  TRepStreamPage* sheet_ = nullptr;
  // Both are in page coordinates: the next band's top and the lowest edge content may reach.
  int32_t y_ = 0, limit_ = 0;
  bool overflow_ = false;
  TKxReportItem* stuckItem_ = nullptr;
  // Lines placed less the rows handed back, so a row taken and returned on the same sheet does not
  // look like progress.
  int64_t netRows_ = 0;
};

// The desktop is disabled while the generation runs and enabled again however it ends.
class TDesktopDisabled {
 public:
  TDesktopDisabled() {
    // Without an application or a desktop the guard does nothing.
    TClientApplication* app = ClientApplication();
    desktop_ = app ? app->GetDesktop() : nullptr;
    if (desktop_) desktop_->SetEnabled(false);
  }
  ~TDesktopDisabled() {
    if (desktop_) desktop_->SetEnabled(true);
  }
  TDesktopDisabled(const TDesktopDisabled&) = delete;
  TDesktopDisabled& operator=(const TDesktopDisabled&) = delete;

 private:
  TMainPanel* desktop_ = nullptr;
};

// Lists a master before its slaves. The path holds only the current chain and stops a link leading
// back to an ancestor; a source reached along two chains is listed once for each.
void CollectFrom(TCustomDataSource* dataSource, std::vector<TCustomDataSource*>& out,
                 std::vector<TCustomDataSource*>& path) {
  out.push_back(dataSource);
  path.push_back(dataSource);
  for (TDSLink* link : dataSource->SlaveLinks().Items()) {
    TCustomDataSource* slave = link ? link->GetOwnerDS() : nullptr;
    if (!slave || slave->GetIsList() || !IsRootDataSource(slave)) continue;
    if (std::find(path.begin(), path.end(), slave) != path.end()) continue;
    CollectFrom(slave, out, path);
  }
  path.pop_back();
}

}  // namespace

std::string ReportViewerName() {
  return GetConfigValue("reperts", "viewer").GetString(kDefaultReportViewer);
}

std::vector<std::string> ReportViewerArguments(const std::string& listing, bool printDirectly) {
  if (printDirectly) return {"-q", listing};
  return {listing};
}

void StartReportViewer(const std::string& listing, bool printDirectly) {
  const std::string name = ReportViewerName();
  // The system's own viewer prints through the default print queue, unseen: a print that cannot reach
  // a printer is told here, in the program's own box, and the viewer is not started. Another viewer
  // prints its own way.
  if (printDirectly && ExtractFileName(name) == kDefaultReportViewer) {
    // An empty text means that the queue can be reached. Otherwise the saved listing stays where
    // it is and only the viewer is skipped.
    const std::string problem = platform::DefaultPrintQueueProblem();
    if (!problem.empty()) {
      const std::string text = Format(kReportNotPrintedFmt, {ExtractFileName(listing), problem});
      TSysLog::WriteTo(kReportPrintChannel, text);
      ShowErrorBox(text, kReportPrintCaption);
      return;
    }
  }
  const std::string path = ExpandFromStartDir(name);
  // The error shows the name as configured, not the expanded path.
  if (!FileExists(path)) RaiseKxError(std::string(kNoReportViewer) + name);
  TFileExecuter executer;
  executer.FileName = path;
  executer.Parameters = ReportViewerArguments(listing, printDirectly);
  executer.Run();
}

// Hands back the previous hook, so a caller can restore it afterwards.
TPrintTextPageHook SetPrintTextPageHook(TPrintTextPageHook hook) {
  return std::exchange(GenerationState().printTextPage, std::move(hook));
}

TIsTextPageHook SetIsTextPageHook(TIsTextPageHook hook) {
  return std::exchange(GenerationState().isTextPage, std::move(hook));
}

// Generate sets the row counter back for each page, while sheet numbers run on through the whole
// report until this is called again.
void StartReportCounters() { GenerationState().sheets = GenerationState().rows = 0; }
uint32_t ReportSheetCounter() { return GenerationState().sheets; }
uint32_t ReportRowCounter() { return GenerationState().rows; }
const std::string& LastReportListing() { return GenerationState().lastListing; }

void RepeatReportRow(TCustomDataSource* dataSource) {
  auto* client = dynamic_cast<TClDataSource*>(dataSource);
  if (!client) return;
  client->KeepReportAnswer();
  // Counters that took the row in give it back: it is printed on the next sheet, not on this one.
  if (TReportPrintManager* manager = TReportPrintManager::Current()) manager->NotifyRowRepeated(dataSource);
}

std::vector<TCustomDataSource*> CollectReportDataSources(TReportForm& form) {
  std::vector<TCustomDataSource*> out, path;
  TDSDirectory* directory = form.GetDirectory();
  if (!directory) return out;
  // The directory counts from 1. Lists and sources that are not root are skipped here.
  for (int32_t i = 1; i <= directory->GetCount(); ++i) {
    TCustomDataSource* dataSource = directory->GetDataSource(i);
    if (!dataSource || dataSource->GetIsList() || !IsRootDataSource(dataSource)) continue;
    CollectFrom(dataSource, out, path);
  }
  return out;
}

// Takes the first name that is not empty: display name, caption, label text, then class name. The
// bounds follow, as in "Total (10,20,110,60)", to tell items of the same name apart. A null item
// gives "?".
std::string ReportItemName(TKxReportItem* item) {
  if (!item) return "?";
  std::string name;
  if (auto* entity = dynamic_cast<TScenarioEntity*>(EntityOfControl(item))) name = entity->GetDisplayName();
  if (name.empty()) name = item->Caption;
  if (auto* label = dynamic_cast<TKxCustomReportLabel*>(item); name.empty() && label) name = label->Text();
  if (name.empty()) name = item->ClassName();
  const TRect& r = item->BoundsRect();
  return name + " (" + std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) + "," +
         std::to_string(r.Bottom) + ")";
}

// Lays out a single page into a root supplied by the caller, without saving or showing anything. A
// print manager already current is used; otherwise one is made that lasts for this call.
void GenerateReportSheets(TReportStream& root, TKxReportPageCustom* page, bool printDate) {
  TReportPrintManager* manager = TReportPrintManager::Current();
  std::unique_ptr<TReportPrintManager> own;
  if (!manager) {
    own = std::make_unique<TReportPrintManager>();
    manager = own.get();
  }
  GenerationState().rows = 0;
  TReportSheetGenerator(root, *manager).GenerateSheets(page, printDate);
}

void TReportForm::Generate() {
  // Cleared first, so a generation that fails or yields no sheet does not leave the name of an
  // older listing.
  GenerationState().lastListing.clear();
  auto manager = std::make_unique<TReportPrintManager>();
  TLongJob job(kReportJobID, kReportJobCaption, 0, 0, 0);
  TDesktopDisabled disabled;
  StartReportCounters();
  if (TSignal* signal = GlobalReportSignal()) signal->Emit(nullptr);
  auto root = std::make_unique<TReportStream>();
  root->Title = GetTitle();
  root->Compressed = 0;

  // Sources stand on their first row before any page is laid out, so items outside tables have
  // data to show. A table on a root source starts it again and therefore does not lose that row.
  for (TCustomDataSource* dataSource : CollectReportDataSources(*this)) {
    StartReportRows(dataSource);
    NextReportRow(dataSource);
  }

  TReportSheetGenerator generator(*root, *manager);
  for (int32_t i = 0; i < GetChildCount(); ++i) {
    TCustomScenarioEntity* child = GetChild(i);
    if (auto* page = dynamic_cast<TReportPage*>(child)) {
      // Row numbers begin at 1 again on each page.
      GenerationState().rows = 0;
      generator.GenerateSheets(page->PageControl(), page->GetPrintDate());
    } else if (GenerationState().isTextPage && GenerationState().isTextPage(child)) {
      // Children recognised as text pages go to their own hook and add no sheet to the listing.
      if (GenerationState().printTextPage) GenerationState().printTextPage(child);
    }
  }

  std::string listing;
  if (root->Count() > 0) {
    listing = PlaceReportListing(root->Title);
    root->SaveToFile(listing);
    // Set only after saving has succeeded, so the name refers to a file that was written.
    GenerationState().lastListing = listing;
  }
  root.reset();

  // The notice appears only for a form without children. A form that has children but produced no
  // sheet, such as one with text pages only, ends silently.
  if (!listing.empty())
    StartReportViewer(listing, PrintDirectly != 0);
  else if (GetChildCount() == 0)
    ShowInfoNotice(kReportNotYet, "");
}

}  // namespace kx
