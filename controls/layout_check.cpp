#include "controls/layout_check.h"

#include <algorithm>
#include <cstdio>

#include "controls/cell_grid.h"
#include "controls/ext_cell_grid.h"
#include "controls/group_box.h"
#include "controls/image_panel.h"
#include "controls/kx_edit.h"
#include "controls/kx_tree.h"
#include "controls/tree_page_dialog.h"
#include "platform/codepage.h"

namespace kx {

using platform::Cp1251ToUtf8;
using platform::IntersectRect;
using platform::TControl;
using platform::TWinControl;

void AllowLayout(TControl* control, TLayoutAllow allow, std::string_view why) {
  new TLayoutNote(control, allow, why);
}

std::span<const TLayoutClassRule> ControlLayoutRules() {
  static const TLayoutClassRule rules[] = {
      {"TKxScrollClientPanel", laChildrenOutside, "scrolls its children: the ones out of view lie outside"},
      {"TKxCaptionEditor", laOverlap, "lies over the panel whose caption it edits"},
      {"TSizeEditor", laOverlap, "its handles lie over the controls it sizes"},
  };
  return rules;
}

namespace {

struct TRules {
  std::span<const TLayoutClassRule> own, extra;
};

TLayoutAllow AllowedFor(const TControl* c, const TRules& rules) {
  TLayoutAllow allow = 0;
  for (int i = 0; i < c->ComponentCount(); ++i)
    if (const auto* note = dynamic_cast<const TLayoutNote*>(c->Components(i))) allow |= note->Allow;
  for (const TClassInfo* k = &c->ClassType(); k != nullptr; k = k->Parent()) {
    for (const auto& r : rules.own)
      if (r.className == k->Name()) allow |= r.allow;
    for (const auto& r : rules.extra)
      if (r.className == k->Name()) allow |= r.allow;
  }
  return allow;
}

std::string Describe(const TRect& r) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "(%d,%d %dx%d)", r.Left, r.Top, r.Width(), r.Height());
  return buf;
}

bool IsOwnWindow(const TControl* c) {
  const auto* w = dynamic_cast<const TWinControl*>(c);
  return w && w->IsTopLevelWindow();
}

void CheckText(TControl* c, TLayoutAllow allow, std::vector<TLayoutFinding>& out) {
  auto* panel = dynamic_cast<TKxCustomImagePanel*>(c);
  if (!panel || (allow & laTextCut) || panel->Text().IsEmpty() || panel->IsDestroying()) return;
  panel->UpdateCells();
  const TRect cell = panel->TextCell();
  platform::TCanvas& canvas = panel->Canvas();
  canvas.Font().Assign(panel->Font());
  TSize need;
  panel->Text().MeasureFor(canvas, cell, need);
  const std::string text = "'" + Cp1251ToUtf8(panel->Text().ShownText()) + "'";
  // An edit scrolls its text sideways: only a line taller than the edit cuts it.
  const bool scrolls = dynamic_cast<TKxEdit*>(c) != nullptr;
  if (!scrolls && need.cx > cell.Width())
    out.push_back({TLayoutFault::lfTextWide, c, nullptr,
                   "text " + text + " needs " + std::to_string(need.cx) + " px, its room is " +
                       std::to_string(cell.Width())});
  if (need.cy > cell.Height())
    out.push_back({TLayoutFault::lfTextTall, c, nullptr,
                   "text " + text + " needs " + std::to_string(need.cy) + " px high, its room is " +
                       std::to_string(cell.Height())});
}

// The widest line of a text and its height, measured afresh in the canvas font (no cache of the text's
// own: a stale one is what this looks for).
TSize MeasureLines(platform::TCanvas& canvas, std::string_view text) {
  TSize size{0, 0};
  const int32_t lineHeight = canvas.TextExtent("A").cy;
  for (std::size_t i = 0;;) {
    std::size_t e = text.find_first_of("\r\n", i);
    const std::string_view line = text.substr(i, e == std::string_view::npos ? std::string_view::npos : e - i);
    size.cx = std::max(size.cx, line.empty() ? 0 : canvas.TextExtent(line).cx);
    size.cy += lineHeight;
    if (e == std::string_view::npos) break;
    i = e + (text[e] == '\r' && e + 1 < text.size() && text[e + 1] == '\n' ? 2 : 1);
  }
  return size;
}

// The rows a tree shows without columns: each item's text (after its pictures) within its row. With
// columns the first column's width cuts on purpose; the user widens it.
void CheckTreeItems(TControl* c, TLayoutAllow allow, std::vector<TLayoutFinding>& out) {
  auto* tree = dynamic_cast<TKxCustomTree*>(c);
  if (!tree || (allow & laTextCut) || tree->GetColumnCount() > 0 || tree->IsDestroying()) return;
  platform::TCanvas& canvas = tree->MeasureCanvas();
  for (TKxCustomTreeItem* item : tree->GetShownRows()) {
    auto* value = dynamic_cast<TKxItemValue*>(item->GetValue(0));
    if (!value || !value->HasText() || value->Text().IsEmpty()) continue;
    TKxTextContainer& text = value->Text();
    // An item with a font of its own (a font list shows each name in its face) is drawn in that font.
    const platform::TFont saved = canvas.Font();
    if (text.Font()) canvas.SetFont(*text.Font());
    TSize need = MeasureLines(canvas, text.ShownText());
    canvas.SetFont(saved);
    const TRect b = text.DrawnBorders();
    need.cx += b.Left + b.Right;
    need.cy += b.Top + b.Bottom;
    // A page list of a fixed width (the tree of a tree-page control that keeps its width) is read, never
    // scrolled sideways: its rows count as far as the tree shows them. Another tree's rows are as wide as
    // their texts and scroll.
    const bool pageList =
        dynamic_cast<TKxTreePageControl*>(tree->Parent()) != nullptr && tree->WidthSizing() == kSizingFixed;
    int32_t room = (pageList ? std::min(item->Rect.Right, tree->RowsArea().Right) : item->Rect.Right) -
                   item->Rect.Left - (tree->ShowButtons() ? tree->Indent() : 0);
    for (int32_t i = 0; i < value->ImageCount(); ++i)
      if (!value->Image(i).IsEmpty()) room -= value->Image(i).GetSize(0, tree->ItemHeight()).cx;
    const std::string shown = "item '" + Cp1251ToUtf8(text.ShownText()) + "'";
    if (need.cx > room)
      out.push_back({TLayoutFault::lfTextWide, c, nullptr,
                     shown + " needs " + std::to_string(need.cx) + " px, its row gives " + std::to_string(room)});
    if (need.cy > item->Rect.Height())
      out.push_back({TLayoutFault::lfTextTall, c, nullptr,
                     shown + " needs " + std::to_string(need.cy) + " px high, its row is " +
                         std::to_string(item->Rect.Height())});
  }
}

// A group box's caption across the top edge: it needs the box's width less the frame's indent.
void CheckGroupCaption(TControl* c, TLayoutAllow allow, std::vector<TLayoutFinding>& out) {
  auto* box = dynamic_cast<TKxGroupBox*>(c);
  if (!box || (allow & laTextCut) || box->Caption().IsEmpty() || box->IsDestroying()) return;
  platform::TCanvas& canvas = box->Canvas();
  canvas.Font().Assign(box->Font());
  const TSize need = MeasureLines(canvas, box->Caption().ShownText());
  const TRect b = box->Caption().DrawnBorders();
  const int32_t room = box->ClientWidth() - 2 * 4;  // the caption stands off the frame's corners
  if (need.cx + b.Left + b.Right > room)
    out.push_back({TLayoutFault::lfTextWide, c, nullptr,
                   "caption '" + Cp1251ToUtf8(box->Caption().ShownText()) + "' needs " +
                       std::to_string(need.cx + b.Left + b.Right) + " px, its box gives " + std::to_string(room)});
}

// The height a text container needs in `font` (or its own font): its lines and its top and bottom borders.
int32_t NeededHeight(platform::TCanvas& canvas, const platform::TFont& font, TKxTextContainer& text) {
  const platform::TFont saved = canvas.Font();
  canvas.SetFont(text.Font() ? *text.Font() : font);
  const int32_t lines = MeasureLines(canvas, text.ShownText()).cy;
  canvas.SetFont(saved);
  return lines + text.DrawnBorders().Top + text.DrawnBorders().Bottom;
}

void TallFinding(TControl* c, const std::string& what, TKxTextContainer& text, int32_t need, int32_t room,
                 std::vector<TLayoutFinding>& out) {
  if (need <= room) return;
  out.push_back({TLayoutFault::lfTextTall, c, nullptr,
                 what + " '" + Cp1251ToUtf8(text.ShownText()) + "' needs " + std::to_string(need) +
                     " px high, its room is " + std::to_string(room)});
}

// The texts of a grid's cells and of its column captions, by height only: a cell cuts a long text at its
// right edge with an ellipsis and shows it whole as a hint, and the user widens a column; a text that does
// not fit a row's (or a stacked value's band's) height is cut for good.
void CheckGridCells(TControl* c, TLayoutAllow allow, std::vector<TLayoutFinding>& out) {
  if ((allow & laTextCut) || c->IsDestroying()) return;
  if (auto* grid = dynamic_cast<TKxCellGrid*>(c)) {
    platform::TCanvas& canvas = grid->ClientPanel().Canvas();
    const platform::TFont& font = grid->ClientPanel().Font();
    const int32_t rows = std::min(grid->RowCount(), grid->GetVisibleRowCount());
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t col = 0; col < grid->GetColumnCount(); ++col) {
        TGridCell* cell = grid->CellAt({col, r});
        if (!cell || cell->OnDraw) continue;
        const int32_t n = std::max(1, cell->GetValueCount());
        for (int32_t k = 0; k < cell->GetValueCount(); ++k) {
          TGridCellValue* value = cell->GetValue(k);
          if (!value || !value->HasText()) continue;
          const int32_t band = grid->RowHeight() * (k + 1) / n - grid->RowHeight() * k / n;
          TallFinding(c, "cell " + std::to_string(col) + "," + std::to_string(r), value->Text(),
                      NeededHeight(canvas, font, value->Text()), band, out);
        }
      }
  }
  if (auto* grid = dynamic_cast<KxExtCtrls::TKxCellGrid*>(c)) {
    platform::TCanvas& canvas = grid->ClientPanel().Canvas();
    const platform::TFont& font = grid->ClientPanel().Font();
    for (int32_t r = 0; r < grid->RowCount(); ++r)
      for (int32_t col = 0; col < grid->GetColumnCount(); ++col) {
        KxExtCtrls::TGridCell* cell = grid->GetCell(col, r);
        if (!cell || !cell->HasText()) continue;
        TallFinding(c, "cell " + std::to_string(col) + "," + std::to_string(r), cell->Text(),
                    NeededHeight(canvas, font, cell->Text()), grid->RowHeight(), out);
      }
    for (int32_t col = 0; col < grid->GetColumnCount(); ++col) {
      TKxTextContainer& caption = grid->GetColumn(col)->Caption();
      if (caption.IsEmpty()) continue;
      TallFinding(c, "column caption", caption, NeededHeight(canvas, font, caption),
                  grid->GetCellRect(col, -1).Height() - 2, out);  // within the header's raised frame
    }
  }
  if (auto* column = dynamic_cast<TGridColumn*>(c); column && !column->Caption().IsEmpty())
    TallFinding(c, "column caption", column->Caption(),
                NeededHeight(column->Canvas(), column->Font(), column->Caption()), column->GetContentRect().Height(),
                out);
}

void Walk(TControl* c, const TRules& rules, std::vector<TLayoutFinding>& out) {
  const TLayoutAllow allow = AllowedFor(c, rules);
  CheckText(c, allow, out);
  CheckTreeItems(c, allow, out);
  CheckGroupCaption(c, allow, out);
  CheckGridCells(c, allow, out);
  auto* w = dynamic_cast<TWinControl*>(c);
  if (!w || (allow & laSkipSubtree)) return;
  std::vector<TControl*> shown;
  for (int i = 0; i < w->ControlCount(); ++i) {
    TControl* child = w->Controls(i);
    if (!child->Visible() || child->IsDestroying()) continue;
    if (IsOwnWindow(child)) {
      Walk(child, rules, out);  // a popup: a tree of its own, in screen coordinates
      continue;
    }
    shown.push_back(child);
  }
  const TRect client = w->ClientRect();
  for (std::size_t i = 0; i < shown.size(); ++i) {
    TControl* a = shown[i];
    const TLayoutAllow aAllow = AllowedFor(a, rules);
    const TRect ra = a->BoundsRect();
    if (!(allow & laChildrenOutside) && !(aAllow & laOutsideParent) && !ra.IsEmpty() &&
        IntersectRect(ra, client) != ra)
      out.push_back({TLayoutFault::lfOutside, a, w,
                     Describe(ra) + " outside the client area " + Describe(client) + " of " + LayoutPath(w)});
    if (aAllow & laOverlap) continue;
    for (std::size_t j = i + 1; j < shown.size(); ++j) {
      TControl* b = shown[j];
      if (AllowedFor(b, rules) & laOverlap) continue;
      const TRect common = IntersectRect(ra, b->BoundsRect());
      if (common.IsEmpty()) continue;
      out.push_back({TLayoutFault::lfOverlap, a, b,
                     "overlaps " + LayoutPath(b) + " by " + Describe(common)});
    }
  }
  for (TControl* child : shown) Walk(child, rules, out);
}

}  // namespace

std::string LayoutPath(const TControl* control) {
  std::string path;
  for (const TControl* c = control; c != nullptr; c = c->Parent()) {
    std::string step = c->ClassName();
    if (!c->Name().empty()) step += ":" + Cp1251ToUtf8(c->Name());
    path = path.empty() ? step : step + "/" + path;
    if (dynamic_cast<const TWinControl*>(c) && static_cast<const TWinControl*>(c)->IsTopLevelWindow()) break;
  }
  return path;
}

std::vector<TLayoutFinding> CheckLayout(TWinControl* root, std::span<const TLayoutClassRule> rules) {
  std::vector<TLayoutFinding> out;
  Walk(root, {ControlLayoutRules(), rules}, out);
  return out;
}

}  // namespace kx
