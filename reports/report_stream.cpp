/*
 * Turns a finished tree of report nodes into indented listing text and saves it plain or
 * compressed. SaveToFile starts the walk through CollectAllLines, and CollectLines then visits
 * each node before its children: it shifts the node's rectangle, lets the virtual WriteLines add
 * the lines, and passes on the level and offset that follow from the answer. An item decides in
 * ItemLine whether it shows anything, reading either its source item or the look captured earlier.
 * Source items without a captured look must therefore stay alive until the listing is written.
 */
#include "reports/report_stream.h"

#include <algorithm>

#include "foundation/cells.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/streams.h"
#include "foundation/string_tools.h"
#include "foundation/zstream.h"
#include "platform/clock.h"
#include "platform/clock_setter.h"
#include "reports/listing_forms.h"
#include "reports/report_label.h"
#include "reports/report_page.h"

namespace kx {

namespace {

// The compression level index of compressed listings.
constexpr int kListingCompressionLevel = 3;

// Digits follow the cell's bytes in memory order, high half first, so a byte of 0x3A becomes "3a".
std::string ListingLowerHexOfCell(const TCell* cell) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const auto* bytes = reinterpret_cast<const uint8_t*>(cell);
  const uint32_t size = GetCellSize(cell);
  std::string hex(size_t{size} * 2, '0');
  for (uint32_t i = 0; i < size; ++i) {
    hex[2 * i] = kDigits[bytes[i] >> 4];
    hex[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  return hex;
}

bool ListingImageHasParts(const TKxImage* image) { return image != nullptr && image->GetPartCount() > 0; }

}  // namespace

// ---- TRepStreamItem

int32_t TRepStreamItem::SetChild(int32_t index, TRepStreamItem* node) {
  if (index == -1) return Add(static_cast<TObject*>(node));
  // The slot is tested before PutAt touches the list, so a refused node leaves the tree as it was.
  if (index >= 0 && GetOrNil(index) != nullptr) RaiseKxError(kSlotTakenMessage);
  PutAt(index, static_cast<TObject*>(node));
  return index;
}

int32_t TRepStreamItem::WriteLines(std::vector<std::string>& lines, int32_t level, bool& skip) {
  (void)lines, (void)skip;
  return level;
}

void TRepStreamItem::AddLine(std::vector<std::string>& lines, int32_t level, std::string_view text) {
  // The guard matters because a negative level cast to size_t would ask for a huge string; level 2
  // gives four blanks.
  std::string line(level > 0 ? size_t(level) * 2 : 0, ' ');
  line += text;
  lines.push_back(std::move(line));
}

// Example: a node at (100, 50) that writes nothing hands its offset on, so its child at (10, 5) is
// written at (110, 55). Skipped nodes in a row add up, because the shifted corner already contains
// the offset received from above.
void TRepStreamItem::CollectLines(std::vector<std::string>& lines, int32_t level, TPoint offset) {
  // The node writes itself at its shifted place; its own rectangle is put back afterwards, so a second
  // walk writes the same lines.
  const TRect own = Rect;
  Rect = {own.Left + offset.X, own.Top + offset.Y, own.Right + offset.X, own.Bottom + offset.Y};
  const TPoint shifted{Rect.Left, Rect.Top};
  bool skip = false;
  int32_t childLevel;
  // WriteLines can raise, for instance for a sheet without a page, and the rectangle must be
  // restored on that path too.
  try {
    childLevel = WriteLines(lines, level, skip);
  } catch (...) {
    Rect = own;
    throw;
  }
  Rect = own;
  if (skip) {
    offset = shifted;
  } else {
    offset = {0, 0};
    // The root at level 0 answers -1, so its sheets get level 0, the items on them 1 and items
    // inside those 2.
    ++childLevel;
  }
  for (int32_t i = 0; i < Count(); ++i)
    if (TRepStreamItem* child = Child(i)) child->CollectLines(lines, childLevel, offset);
}

// ---- TReportStream

TReportStream::TReportStream() { CreationTime = platform::LocalToDateTime({platform::Clock().Now(), 0}); }

int32_t TReportStream::WriteLines(std::vector<std::string>& lines, int32_t level, bool& skip) {
  (void)skip;
  for (const std::string& line : ListingHeadLines(Title, CreationTime)) AddLine(lines, level, line);
  return level - 1;
}

std::vector<std::string> TReportStream::CollectAllLines() {
  std::vector<std::string> lines;
  CollectLines(lines, 0, {0, 0});
  return lines;
}

void TReportStream::SaveToFile(const std::string& fileName) {
  std::string text;
  // The whole text is collected before a file is created, so an error raised during the walk
  // leaves an existing file untouched.
  for (const std::string& line : CollectAllLines()) {
    text += line;
    text += "\r\n";
  }
  if (Compressed) {
    auto z = TZCompressionStream::CreateFile(fileName, kListingCompressionLevel);
    z->WriteString(text);
    z->Finish();
  } else {
    TFileStream file(fileName, fmCreate);
    file.WriteString(text);
  }
}

// ---- TRepStreamPage

int32_t TRepStreamPage::WriteLines(std::vector<std::string>& lines, int32_t level, bool& skip) {
  (void)skip;
  if (Page == nullptr) RaiseKxErrorFmt("Report sheet %d has no page", {Number});
  const TSize size = Page->PageSize();
  for (const std::string& line :
       ListingSheetLines(Number, size.cx, size.cy, Page->PrintRect(), Page->Orientation(), PrintDate != 0))
    AddLine(lines, level, line);
  return level;
}

// ---- TRepStreamRect

TRepStreamRect::TSourceLook TRepStreamRect::LookOf(TKxReportItem* source) {
  // A missing source keeps the defaults of TSourceLook: transparent, no frame, Arial 10.
  TSourceLook look;
  if (!source) return look;
  auto* label = dynamic_cast<TKxCustomReportLabel*>(source);
  look.Label = label != nullptr;
  look.Transparent = source->Transparent();
  look.FrameWidth = source->FrameWidth();
  look.FrameStyle = source->FrameStyle();
  look.Color = source->Color();
  look.FrameColor = source->FrameColor();
  if (label) {
    look.LabelShowsImage = ListingImageHasParts(label->ImageContainer().Image());
    TKxTextContainer& container = label->TextContainer();
    // A label without a font keeps the default name, style and colour, while its size and borders
    // are still taken from the label.
    if (const platform::TFont* font = container.Font()) {
      look.FontName = font->Name();
      look.FontStyle = font->Style();
      look.FontColor = font->Color();
    }
    look.Points = label->FontSize();
    look.Borders = container.Borders();
    look.ImageStyle = static_cast<int32_t>(label->ImageContainer().Style());
  }
  return look;
}

// SourceItem must still be alive here. A second call replaces the earlier capture.
void TRepStreamRect::CaptureSourceLook() { look_ = std::make_unique<TSourceLook>(LookOf(SourceItem)); }

bool TRepStreamRect::ItemLine(std::string& line) {
  const TSourceLook look = look_ ? *look_ : LookOf(SourceItem);
  const bool transparent = look.Transparent;
  const int32_t frameWidth = look.FrameWidth;
  const bool frameless = frameWidth < 1 || FrameSides == 0;
  const bool labelShowsImage = look.LabelShowsImage;
  const bool hasImage = ListingImageHasParts(image_.get());

  const bool empty = transparent && frameless && Text.empty() && !hasImage && !labelShowsImage;
  // Both sides must be zero or negative: an item 100 wide and 0 high still gets its line.
  const bool sizeless = std::max(Rect.Width(), 0) == 0 && std::max(Rect.Height(), 0) == 0;
  // Such a label is written even with a zero-sized rectangle, which would otherwise drop it.
  const bool alwaysWritten = look.Label && transparent && frameless && labelShowsImage;
  if (!alwaysWritten && (empty || sizeless)) return false;

  line = "rect=" + ListingRectText(Rect);
  if (!transparent) line += " bkcolor=" + ListingColorText(look.Color);
  if (frameWidth >= 1)
    line += Format(" frame=%d,%d,%d,%s",
                   {frameWidth, int32_t{look.FrameStyle}, int32_t{FrameSides}, ListingColorText(look.FrameColor)});
  if (!Text.empty()) {
    std::string fontName = "Arial";
    int32_t points = 10;
    int32_t fontStyle = 0;
    uint32_t fontColor = 0;
    TRect borders;
    if (look.Label) {
      fontName = look.FontName;
      fontStyle = look.FontStyle;
      fontColor = look.FontColor;
      points = look.Points;
      borders = look.Borders;
    }
    line += Format(" text=\"%s\",%d,\"%s\",%d,%d,%s,(%s)",
                   {EscapeText(Text), int32_t{TextStyle}, fontName, points, fontStyle,
                    ListingColorText(fontColor), ListingRectText(borders)});
  }
  if (look.Label && hasImage) {
    // The smart pointer holds the saved cell until its bytes have been turned into hex.
    TCellPtr cell(image_->SaveToCell());
    line += " image=\"" + ListingLowerHexOfCell(cell.get()) + "\"," + std::to_string(look.ImageStyle);
  }
  return true;
}

int32_t TRepStreamRect::WriteLines(std::vector<std::string>& lines, int32_t level, bool& skip) {
  std::string line;
  if (ItemLine(line))
    AddLine(lines, level, line);
  else
    skip = true;
  return level;
}

}  // namespace kx
