// The cell grid: rows of cell objects, their values, colours and buttons, and hints for cut text.
#include "controls/cell_grid.h"

#include <algorithm>

#include "objmodel/signals.h"
#include "platform/ui/application.h"
#include "platform/ui/hint_window.h"

namespace kx {

using namespace platform;

namespace {

// Keeps a tree of owned objects in step with a grid: rows hold cells, and cells hold values and
// buttons made when first asked for. Painting runs from DrawCell through the cell's Draw to
// DrawValue for each band and leaves TextCut behind, which mouse moves read to decide on a hint.
// Changes of text, image, colour or button state travel back up through Invalidate to the grid.
// Cells point at their grid without owning it, so a dying cell reports to CellGoing, which clears
// the grid's references to it.
constexpr int32_t kHintWidth = 100;

}  // namespace

// Collects characters in `line` and flushes up to the last break once the line outgrows the width.
// With width 5, "ab cdef" overflows at 'e' with lastBreak 3: "ab " goes out, "cde" stays, and the
// result is "ab " and "cdef". A word without a break runs on past the width.
std::string WrapHintText(std::string_view text, int32_t width) {
  std::string out;
  std::string line;
  size_t lastBreak = std::string::npos;  // position in `line` just after a blank or hyphen
  // Moves the first n characters of `line` to the output; the rest starts the next line.
  // `lastBreak` is found anew because it was a position in the old line.
  auto flush = [&](size_t n) {
    if (!out.empty()) out += "\r\n";
    out.append(line, 0, n);
    line.erase(0, n);
    lastBreak = std::string::npos;
    for (size_t i = 0; i < line.size(); ++i)
      if (line[i] == ' ' || line[i] == '-') lastBreak = i + 1;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch == '\r' || ch == '\n') {
      flush(line.size());
      // CR LF counts as one line end; without this skip the LF would add an empty line.
      if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      continue;
    }
    line += ch;
    if (ch == ' ' || ch == '-') lastBreak = line.size();
    if (static_cast<int32_t>(line.size()) > width && lastBreak != std::string::npos && lastBreak < line.size())
      flush(lastBreak);
  }
  if (!line.empty() || out.empty()) flush(line.size());
  return out;
}

// ---- rows

TGridRow::~TGridRow() = default;

TGridCell* TGridRow::GetCell(int32_t index) const { return GetAs<TGridCell>(index); }

// The row's own Index and Grid are copied into the cell, so they must be set before; SyncRows does
// so. A null cell just empties the slot.
void TGridRow::SetCell(int32_t index, TGridCell* cell) {
  if (index < 0) return;
  PutAt(index, static_cast<TObject*>(cell));
  if (!cell) return;
  cell->Position = {index, Index};
  cell->SetGrid(Grid);
}

// ---- values

TGridCellValue::~TGridCellValue() = default;

TKxImageContainer& TGridCellValue::Image() {
  if (!image_) {
    image_ = std::make_unique<TKxImageContainer>();
    image_->SetBorder(2);
    image_->SetStyle(kGridFittedImage);
    image_->OnChange = [this](TObject*) {
      if (cell_) cell_->Invalidate();
    };
  }
  return *image_;
}

TKxTextContainer& TGridCellValue::Text() {
  if (!text_) {
    text_ = std::make_unique<TKxTextContainer>();
    text_->SetBorders({4, 0, 4, 0});
    text_->SetTextStyle(tsVertAlignCenter | tsEllipsis);
    text_->OnChange = [this](TObject*) {
      if (cell_) cell_->Invalidate();
    };
  }
  return *text_;
}

// ---- buttons

void TGCButtonActionLink::SetImageName(const std::string& name) { button_->Image().SetImageAddr(name); }

// The button gets a clone, so it does not share the action's own image object.
void TGCButtonActionLink::SetImage(const TKxImage* image) {
  button_->Image().SetImage(image ? image->Clone() : nullptr);
}

TGCButton::TGCButton(TGridCell* cell, int32_t index)
    : cell_(cell), image_(std::make_unique<TKxImageContainer>()), index_(index),
      link_(std::make_unique<TGCButtonActionLink>(this)) {
  image_->SetBorder(1);
  image_->SetStyle(kGridFittedImage);
  image_->OnChange = [this](TObject*) {
    if (cell_) cell_->Invalidate();
  };
}

TGCButton::~TGCButton() = default;

// An unchanged state returns early, so the grid's MouseUp can call this for each button and
// repaint only for one that was down.
void TGCButton::SetDown(bool b) {
  if (down_ == b) return;
  down_ = b;
  // The pressed look of the image, without a change notice of its own.
  image_->BeginUpdate();
  image_->SetStyle(b ? image_->Style() | isPressedLook : image_->Style() & ~isPressedLook);
  image_->EndUpdate(false);
  if (cell_) cell_->Invalidate();
}

// Buttons are counted back from the right end. In a cell 200 wide and 20 high with 3 buttons,
// button 0 starts at 200 - 3 * 20 = 140 and button 2 at 180, ending at 200.
TRect TGCButton::GetRect() const {
  if (!cell_) return {0, 0, 0, 0};
  const TRect r = cell_->GetRect();
  const int32_t s = r.Height();
  const int32_t left = r.Width() - (cell_->GetButtonCount() - index_) * s;
  return {left, 0, left + s, s};
}

void TGCButton::SetAction(TBasicAction* action) {
  link_->SetAction(action);
  UpdateFromAction();
}

// An image held by the action wins over an image name. With neither, with no action, or with an
// action of another class, the button keeps the image it has.
void TGCButton::UpdateFromAction() {
  auto* action = dynamic_cast<TKxCustomAction*>(Action());
  if (!action) return;
  if (action->Image()) link_->SetImage(action->Image());
  else if (!action->ImageName().empty()) link_->SetImageName(action->ImageName());
}

void TGCButton::Click() {
  if (OnClick) OnClick(this);
  // Read after OnClick has run, so an action the handler sets or removes already counts for this
  // click.
  TBasicAction* action = Action();
  if (!action) return;
  if (auto* kx = dynamic_cast<TKxCustomAction*>(action)) kx->ExecuteForObject(this);
  else action->Execute();
}

void TGCButton::GetAnchorPoint(TPoint& point) {
  const TRect r = GetRect();
  point = cell_ ? cell_->CellToScreen({(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}) : TPoint{0, 0};
}

// ---- cells

TGridCell::TGridCell() = default;

// The grid may still hold this cell as the pressed or the hint cell; it must forget it before the
// memory goes.
TGridCell::~TGridCell() {
  if (grid_) grid_->CellGoing(this);
}

TSignalConnections& TGridCell::Connections() {
  if (!connections_) connections_.reset(TSignalConnections::CreateFor(this));
  return *connections_;
}

// Colour 0 stands for no colour: DrawValue then paints no background of its own.
void TGridCell::SetColor(TColor c) {
  if (c == color_) return;
  color_ = c;
  Invalidate();
}

// Negative counts become 0. Because GetRect counts from the right end, a new count also shifts the
// buttons that stay: in a cell 200 wide and 20 high, going from 3 to 4 moves button 0 from 140 to
// 120.
void TGridCell::SetButtonCount(int32_t n) {
  n = std::max(0, n);
  if (n > 0) {
    if (!buttons_) buttons_ = std::make_unique<TObjList>(okObjects);
    buttons_->SetCount(n);
  } else if (buttons_) {
    buttons_->Clear();
  }
  Invalidate();
}

TGCButton* TGridCell::GetButton(int32_t index) {
  if (!buttons_ || index < 0 || index >= buttons_->Count()) return nullptr;
  if (!buttons_->Get(index)) buttons_->Put(index, static_cast<TObject*>(new TGCButton(this, index)));
  return buttons_->GetAs<TGCButton>(index);
}

// Goes through GetButton, so a hit test also makes buttons that did not exist yet.
TGCButton* TGridCell::ButtonAt(TPoint point) {
  for (int32_t i = 0; i < GetButtonCount(); ++i)
    if (TGCButton* b = GetButton(i); b && b->GetRect().Contains(point)) return b;
  return nullptr;
}

// Growing the list changes the picture, since Draw makes one band per slot: asking an empty cell
// for value 2 gives it three bands, the first two without a value. GetText and GetImage come here
// too, so even reading through them adds value 0.
TGridCellValue* TGridCell::GetValue(int32_t index) {
  if (index < 0) return nullptr;
  if (!values_) values_ = std::make_unique<TObjList>(okObjects);
  values_->EnsureCount(index + 1);
  if (!values_->Get(index)) values_->Put(index, static_cast<TObject*>(new TGridCellValue(this)));
  return values_->GetAs<TGridCellValue>(index);
}

bool TGridCell::IsCurrentColumn() const { return grid_ && grid_->CurrentCell().X == Position.X; }
bool TGridCell::IsCurrentRow() const { return grid_ && grid_->CurrentCell().Y == Position.Y; }

TRect TGridCell::GetRect() const { return grid_ ? grid_->CellRect(Position) : TRect{0, 0, 0, 0}; }

// Adds the cell's corner to get a client-panel point, then lets the panel convert it; ScreenToCell
// undoes the two steps in reverse order. Without a grid both return the point unchanged.
TPoint TGridCell::CellToScreen(TPoint point) const {
  if (!grid_) return point;
  const TRect r = GetRect();
  return grid_->ClientPanel().ClientToScreen(TPoint{point.X + r.Left, point.Y + r.Top});
}

TPoint TGridCell::ScreenToCell(TPoint point) const {
  if (!grid_) return point;
  const TRect r = GetRect();
  const TPoint p = grid_->ClientPanel().ScreenToClient(point);
  return {p.X - r.Left, p.Y - r.Top};
}

void TGridCell::Invalidate() {
  if (grid_) grid_->InvalidateCell(Position);
}

void TGridCell::GetAnchorPoint(TPoint& point) {
  const TRect r = GetRect();
  point = CellToScreen({r.Width() / 2, r.Height() / 2});
}

void TGridCell::MouseDown(TMouseButton, TShiftState, TPoint point) {
  if (TGCButton* b = ButtonAt(point)) b->SetDown(true);
}

void TGridCell::MouseMove(TShiftState, TPoint) {}

void TGridCell::MouseUp(TMouseButton, TShiftState, TPoint point) {
  TGCButton* b = ButtonAt(point);
  // The button under the release must itself be down: a press on button 0 released over button 1
  // clicks neither.
  if (!b || !b->Down()) return;
  // Put up before the click, so that OnClick and the action find the button already released.
  b->SetDown(false);
  b->Click();
}

void TGridCell::Draw(TGridDrawInfo& info) {
  // With a handler the method stops before TextCut is reset, so the flag stays as it was unless
  // the handler sets it.
  if (OnDraw) {
    OnDraw(this, info);
    return;
  }
  TextCut = false;
  // A cell without values still shows its colour and buttons, in one band.
  const int32_t n = std::max(1, GetValueCount());
  // Each edge is computed from the full height, so the bands meet without gaps and end at the
  // cell's bottom: height 50 with 3 values gives edges at 0, 16, 33 and 50.
  const double h = std::max(0, info.Rect.Height());
  for (int32_t k = 0; k < n; ++k) {
    const TRect band{info.Rect.Left, info.Rect.Top + static_cast<int32_t>(k * h / n), info.Rect.Right,
                     info.Rect.Top + static_cast<int32_t>((k + 1) * h / n)};
    DrawValue(info, band, k);
  }
}

void TGridCell::DrawValue(TGridDrawInfo& info, const TRect& band, int32_t k) {
  TCanvas& c = *info.Canvas;
  if (color_ != 0) {
    if (info.Current) {
      TGridSkinPass p(Skins().GetSkin(7), c);
      p.skin.BackgroundColor = MixColors(clBlack, color_, 128);
      p.skin.DrawBackground(band, ssActive);
    } else {
      c.Brush().SetStyle(bsSolid);
      c.Brush().SetColor(color_);
      c.FillRect(band);
    }
  }
  // Reads the list directly and not through GetValue, which would add a value while painting. An
  // empty slot still gets its colour and buttons.
  TGridCellValue* value = values_ ? values_->GetAs<TGridCellValue>(k) : nullptr;
  const bool hasText = value && value->HasText();
  int32_t textLeft = band.Left;
  if (value && value->HasImage()) {
    TKxImageContainer& image = value->Image();
    TRect place = band;
    // Beside a text the image takes only the width it needs at this height; alone it may use the
    // whole band.
    if (hasText) place.Right = band.Left + image.GetSize(0, band.Height()).cx;
    image.Draw(c, place);
    textLeft = place.Right;
  }
  const int32_t b = GetButtonCount(), s = band.Height();
  const int32_t buttonsLeft = band.Right - b * s;
  for (int32_t i = 0; i < b; ++i)
    if (TGCButton* button = GetButton(i))
      DrawButton(c, *button, {buttonsLeft + i * s, band.Top, buttonsLeft + (i + 1) * s, band.Bottom});
  if (!hasText) return;
  TKxTextContainer& text = value->Text();
  // The text gets what lies between image and buttons. In a band from 0 to 200, 20 high, with the
  // image ending at 20 and two buttons, that is 20 to 160. The max keeps the width from going
  // negative when the buttons reach into the image.
  const TRect room{textLeft, band.Top, std::max(textLeft, buttonsLeft), band.Bottom};
  c.Brush().SetStyle(bsClear);
  // The colour override is for this one drawing only. EndUpdate(false) ends the bracket without a
  // change notice, which would invalidate the cell from within its own painting.
  text.BeginUpdate();
  text.ColorOverride = info.Current && grid_ && grid_->Focused();
  text.OverrideColor = clWhite;
  text.Draw(c, room);
  text.ColorOverride = false;
  text.EndUpdate(false);
  c.Brush().SetStyle(bsSolid);
  // Only the first text counts, as it is the one the hint shows. A text 120 wide with borders 4
  // and 4 needs 128: cut in a room of 100, whole in one of 140.
  if (k == 0) {
    TSize size;
    text.GetTextSize(c, size);
    TextCut = size.cx + text.Borders().Left + text.Borders().Right > room.Width();
  }
}

void TGridCell::DrawButton(TCanvas& canvas, TGCButton& button, const TRect& rect) {
  const TSkinState state = button.Down() ? ssPressed : 0;
  TRect inside;
  {
    // The skin pass has a block of its own so that it ends before the image is drawn over the
    // button's face.
    TGridSkinPass p(Skins().GetSkin(2), canvas);
    p.skin.ParentColor = color_ != 0 ? color_ : (grid_ ? ColorToRGB(grid_->ClientPanel().Color()) : clWhite);
    p.skin.BackgroundColor = 0xE0E0E0;
    p.skin.DrawFrame(rect, fsRaised, 1, fsLeft, state);
    p.skin.GetContentRect(rect, fsRaised, inside, 1, fsLeft);
    p.skin.DrawBackground(inside, state);
  }
  button.Image().Draw(canvas, inside);
}

// ---- the cell grid

TKxCellGrid::TKxCellGrid(TComponent* owner) : TKxCustomGrid2(owner) {
  ClientPanel().SetShowHint(true);
  ClientPanel().OnMouseLeave = [this](TObject*) { UpdateHint(nullptr); };
  // The application's own hint for the client panel (after the mouse rests) shows at the same place.
  ClientPanel().SetMessageHook([this](TMessage& m) {
    if (m.Msg == CM_HINTSHOW && hintCell_ && m.LParam)
      reinterpret_cast<THintInfo*>(m.LParam)->HintPos = hintCell_->CellToScreen({0, 0});
    return false;
  });
}

TKxCellGrid::~TKxCellGrid() {
  if (hintCell_) Application->CancelHint();
  // Cleared before the rows go, so that CellGoing, called by each dying cell, finds no match and
  // does not touch the hint again.
  hintCell_ = pressedCell_ = nullptr;
  rows_.reset();
}

TObjList& TKxCellGrid::Rows() {
  if (!rows_) rows_ = std::make_unique<TObjList>(okObjects);
  return *rows_;
}

TGridRow* TKxCellGrid::GetRow(int32_t index) { return rows_ ? rows_->GetAs<TGridRow>(index) : nullptr; }

// Trims and fills the list to RowCount, then renumbers rows and cells, because ScrollRows shifts
// row objects without updating their positions. Cells beyond the column count are left in their
// row; CellAt does not return them, but they are there again when the columns come back.
void TKxCellGrid::SyncRows() {
  TObjList& rows = Rows();
  const int32_t count = RowCount();
  while (rows.Count() > count) rows.Delete(rows.Count() - 1);
  rows.EnsureCount(count);
  const int32_t columns = GetColumnCount();
  for (int32_t r = 0; r < count; ++r) {
    auto* row = rows.GetAs<TGridRow>(r);
    if (!row) {
      row = new TGridRow();
      rows.Put(r, static_cast<TObject*>(row));
    }
    row->Index = r;
    // Index and Grid come before the cell loop, as SetCell copies both into each new cell.
    row->Grid = this;
    for (int32_t c = 0; c < columns; ++c) {
      if (TGridCell* cell = row->GetCell(c)) cell->Position = {c, r};
      else if (AutoCreateCells) row->SetCell(c, new TGridCell());
    }
  }
}

void TKxCellGrid::ResetCells() {
  if (rows_) rows_->Clear();
  SyncRows();
}

TGridCell* TKxCellGrid::CellAt(TPoint cell) {
  if (cell.X < 0 || cell.X >= GetColumnCount() || cell.Y < 0 || cell.Y >= RowCount()) return nullptr;
  TGridRow* row = GetRow(cell.Y);
  return row ? row->GetCell(cell.X) : nullptr;
}

TGridCell* TKxCellGrid::CellAtClientPoint(TPoint point) { return CellAt(CellAtPoint(point)); }

void TKxCellGrid::CellGoing(TGridCell* cell) {
  if (cell == pressedCell_) pressedCell_ = nullptr;
  if (cell == hintCell_) UpdateHint(nullptr);
}

void TKxCellGrid::UpdateHint(TGridCell* cell) {
  if (cell && cell == hintCell_) return;  // the hint stays while the mouse stays on its cell
  // TextCut dates from the cell's last drawing. Moving to a cell whose text fits falls to the
  // branch below and removes the hint; moving to another cut cell replaces it directly.
  if (cell && cell->TextCut) {
    const std::string text = WrapHintText(cell->GetText().Text(), kHintWidth);
    // The panel's own hint gets the same text, for the hint the application shows after the mouse
    // rests.
    ClientPanel().SetHint(text);
    Application->ActivateHint(cell->CellToScreen({0, 0}), text);
    hintCell_ = cell;
  } else if (hintCell_) {
    ClientPanel().SetHint("");
    Application->CancelHint();
    hintCell_ = nullptr;
  }
}

void TKxCellGrid::DrawCell(TGridDrawInfo& info) {
  TKxCustomGrid2::DrawCell(info);
  if (TGridCell* cell = CellAt({info.Column, info.Row})) cell->Draw(info);
}

// A negative count deletes rows at index, a positive one inserts empty slots there. With 10 rows,
// (0, -3) drops rows 0 to 2, old row 3 becomes row 0, and SyncRows adds three new rows at the end.
void TKxCellGrid::ScrollRows(int32_t index, int32_t count) {
  if (count == 0) return;
  TObjList& rows = Rows();
  const int32_t n = rows.Count();
  if (index >= 0 && index <= n) {
    if (count < 0) {
      // Negated in 64 bits, since the lowest int32_t has no positive counterpart; the result is at
      // most n - index and fits again.
      const int32_t k = std::min(-static_cast<int64_t>(count), static_cast<int64_t>(n - index));
      for (int32_t i = 0; i < k; ++i) rows.Delete(index);
    } else {
      // Slots past the row count would only be trimmed again.
      const int32_t k = std::min(count, std::max(0, RowCount() - index));
      for (int32_t i = 0; i < k; ++i) rows.Insert(index, nullptr);
    }
  }
  SyncRows();
  TKxCustomGrid2::ScrollRows(index, count);
}

void TKxCellGrid::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  const TPoint p = ToClientPanel({x, y});
  if (TGridCell* cell = CellAt(CellInRange(p))) {
    // Stored before the cell is called, so that CellGoing can clear it if the press leads to the
    // cell being freed.
    pressedCell_ = cell;
    const TRect r = cell->GetRect();
    cell->MouseDown(button, shift, {p.X - r.Left, p.Y - r.Top});
  }
  TKxCustomGrid2::MouseDown(button, shift, x, y);
}

void TKxCellGrid::MouseMove(TShiftState shift, int x, int y) {
  TKxCustomGrid2::MouseMove(shift, x, y);
  const TPoint p = ToClientPanel({x, y});
  TGridCell* cell = CellAt(CellInRange(p));
  UpdateHint(cell);
  if (cell) {
    const TRect r = cell->GetRect();
    cell->MouseMove(shift, {p.X - r.Left, p.Y - r.Top});
  }
}

void TKxCellGrid::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  TKxCustomGrid2::MouseUp(button, shift, x, y);
  const TPoint p = ToClientPanel({x, y});
  // Looked up after the base call, so the cell is the one in place once the grid has done its own
  // handling.
  if (TGridCell* cell = CellAt(CellInRange(p))) {
    const TRect r = cell->GetRect();
    cell->MouseUp(button, shift, {p.X - r.Left, p.Y - r.Top});
  }
  // A button left down by a release outside it goes up without a click.
  if (TGridCell* pressed = pressedCell_) {
    pressedCell_ = nullptr;
    for (int32_t i = 0; i < pressed->GetButtonCount(); ++i)
      if (TGCButton* b = pressed->GetButton(i)) b->SetDown(false);
  }
}

}  // namespace kx
