/*
 * Reads a report listing, plain or compressed, and hands it out one sheet per call of NextSheet.
 * The constructor picks the input by its first bytes, ReadLine cuts that input into counted lines,
 * and NextSheet uses the indentation of each line to tell report, page and item lines apart. A
 * cursor then parses the text of the line field by field and keeps the first error, which Fail
 * turns into an exception with the line number. A sheet ends only when the next page line or the
 * end of input is seen, so that page line is kept in the reader for the following call.
 */
#include "tools/repview/listing_reader.h"

#include <algorithm>
#include <cstring>

#include "foundation/cells.h"
#include "foundation/string_tools.h"
#include "foundation/zstream.h"
#include "platform/codepage.h"
#include "values/kx_bitmap.h"

namespace kx {
namespace {

constexpr size_t kListingChunk = 65536;

// Answers 0 to 15, or -1 for any other character. Callers must test for -1 before they use the
// digit.
int ListingHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A cursor over one line's text after its indentation; every failure names what was expected.
class TListingCursor {
 public:
  // `indent`: the blanks before the text, so that columns count from the start of the line.
  explicit TListingCursor(std::string_view text, size_t indent = 0) : text_(text), indent_(indent) {}

  bool AtEnd() const { return pos_ >= text_.size(); }
  // Moves on only when the whole word matches, so a failed Take leaves the position for the next
  // alternative. It knows nothing of an earlier error, which is why callers test error.empty()
  // before using it for optional parts.
  bool Take(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }
  // Does nothing once an error is set. Parsers can therefore call a whole chain of Expect, Number
  // and Quoted without testing each step, and the first failure is the one reported.
  void Expect(std::string_view word, std::string& error) {
    if (!error.empty() || Take(word)) return;
    error = "\"" + std::string(word) + "\" expected at column " + std::to_string(indent_ + pos_ + 1);
  }
  // Reads an optional minus and decimal digits, and answers 0 on failure. The bounds must lie
  // within 32 bits, since the result is cast to int32_t after the range test.
  int32_t Number(int64_t low, int64_t high, const char* what, std::string& error) {
    if (!error.empty()) return 0;
    const size_t start = pos_;
    bool negative = false;
    if (pos_ < text_.size() && text_[pos_] == '-') {
      negative = true;
      ++pos_;
    }
    int64_t value = 0;
    size_t digits = 0;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      // Only the first 12 digits are added up, so the 64-bit value cannot overflow however long
      // the run is. The rest are still counted and passed over, and more than 11 digits is refused
      // below, even when they are leading zeros.
      if (digits < 12) value = value * 10 + (text_[pos_] - '0');
      ++digits;
      ++pos_;
    }
    if (digits == 0) {
      error = std::string(what) + ": a number expected at column " + std::to_string(indent_ + start + 1);
      return 0;
    }
    if (negative) value = -value;
    if (digits > 11 || value < low || value > high) {
      // The number is quoted from its first character, minus included, but cut to 24 characters so
      // that an endless run of digits does not fill the message.
      error = std::string(what) + " " + std::string(text_.substr(start, std::min<size_t>(pos_ - start, 24))) +
              " is out of range " + std::to_string(low) + ".." + std::to_string(high);
      return 0;
    }
    return static_cast<int32_t>(value);
  }
  // The four numbers stand in the order left, top, right, bottom, and each must lie within the
  // same bounds. After a failure the remaining fields are 0.
  TRect Rect(int64_t low, int64_t high, const char* what, std::string& error) {
    TRect r;
    r.Left = Number(low, high, what, error);
    Expect(",", error);
    r.Top = Number(low, high, what, error);
    Expect(",", error);
    r.Right = Number(low, high, what, error);
    Expect(",", error);
    r.Bottom = Number(low, high, what, error);
    return r;
  }
  // "$" and six hexadecimal digits BBGGRR: the colour value $00BBGGRR.
  uint32_t Color(const char* what, std::string& error) {
    if (!error.empty()) return 0;
    const size_t start = pos_;
    uint32_t value = 0;
    // The length is tested after Take has passed the "$", so the six digits read in the loop are
    // known to exist. For example, "$0000FF" gives 0x0000FF, which is pure red because the last
    // pair is red.
    bool ok = Take("$") && pos_ + 6 <= text_.size();
    for (int i = 0; ok && i < 6; ++i) {
      const int d = ListingHexDigit(text_[pos_ + i]);
      ok = d >= 0;
      value = value * 16 + static_cast<uint32_t>(std::max(d, 0));
    }
    if (!ok) {
      error = std::string(what) + ": a colour $BBGGRR expected at column " + std::to_string(indent_ + start + 1);
      return 0;
    }
    pos_ += 6;
    return value;
  }
  // The text between double quotes (which it cannot contain).
  std::string_view Quoted(const char* what, std::string& error) {
    // The result is a view into the line, not a copy. It must be copied or unescaped before the
    // line's string changes.
    if (!error.empty()) return {};
    const size_t start = pos_;
    if (!Take("\"")) {
      error = std::string(what) + ": a double quote expected at column " + std::to_string(indent_ + start + 1);
      return {};
    }
    const size_t close = text_.find('"', pos_);
    if (close == std::string_view::npos) {
      error = std::string(what) + ": the closing double quote is missing";
      return {};
    }
    const std::string_view inside = text_.substr(pos_, close - pos_);
    pos_ = close + 1;
    return inside;
  }
  // Columns count from 1 and include the indentation: with 2 blanks before the text and 5
  // characters read, the next one is at column 8.
  size_t Column() const { return indent_ + pos_ + 1; }

 private:
  std::string_view text_;
  size_t indent_;
  // Never passes the end of text_, because it moves only over characters already matched or
  // checked. The substr calls depend on this, as they throw for a start beyond the end.
  size_t pos_ = 0;
};

}  // namespace

// Checks every escape before converting anything, so `out` is changed only on success. A backslash
// needs two hexadecimal digits after it: "A\0D" passes, while "A\0" fails because the text ends
// too early. The search goes on 3 characters later, behind the escape.
bool UnescapeListingText(std::string_view text, std::string& out) {
  for (size_t i = text.find('\\'); i != std::string_view::npos; i = text.find('\\', i + 3))
    if (i + 2 >= text.size() || ListingHexDigit(text[i + 1]) < 0 || ListingHexDigit(text[i + 2]) < 0) return false;
  out = UnescapeText(text, '\\');
  return true;
}

// The source is kept by pointer and must outlive the reader. Four bytes are read to look for the
// signature. When it is there, decompression starts behind it; otherwise the source goes back to
// where it stood, which need not be its beginning.
TListingReader::TListingReader(TStream& source) : input_(&source) {
  char head[4] = {};
  const int64_t start = source.Seek(0, soCurrent);
  const int64_t got = source.Read(head, 4);
  if (got == 4 && std::string_view(head, 4) == kKxZLSignature) {
    inflater_ = std::make_unique<TZDecompressionStream>(source);
    input_ = inflater_.get();
  } else {
    source.Seek(start, soBeginning);
  }
}

TListingReader::~TListingReader() = default;

// Always throws, and callers count on it not returning. The message takes its number from line_,
// so line_ must already name the line at fault.
void TListingReader::Fail(const std::string& what) const {
  throw EListingError("line " + std::to_string(line_) + ": " + what);
}

// Gives the next line without its line end, "\n" or "\r\n", and counts it in line_. A last line
// without a line end is still given; false means that nothing is left.
bool TListingReader::ReadLine(std::string& line) {
  for (;;) {
    // Only bytes not yet searched are searched, so a long line costs its length once.
    const size_t eol = buffer_.find('\n', std::max(bufferPos_, scanPos_));
    if (eol != std::string::npos || atEnd_) {
      if (eol == std::string::npos && bufferPos_ >= buffer_.size()) return false;
      const size_t end = eol == std::string::npos ? buffer_.size() : eol;
      ++line_;
      if (end - bufferPos_ > kMaxListingLine) Fail("the line is longer than " + std::to_string(kMaxListingLine) + " bytes");
      line.assign(buffer_, bufferPos_, end - bufferPos_);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      bufferPos_ = eol == std::string::npos ? buffer_.size() : eol + 1;
      scanPos_ = bufferPos_;
      return true;
    }
    // Stops a line without an end from filling memory: the limit is tested before each further
    // chunk is read. The line has not been counted yet, so line_ is raised first to make the
    // message name it.
    if (buffer_.size() - bufferPos_ > kMaxListingLine) {
      ++line_;
      Fail("the line is longer than " + std::to_string(kMaxListingLine) + " bytes");
    }
    // Everything held so far has been searched, and this is where that stretch will end once the
    // used bytes are erased. With 65536 bytes held and 100 used, the next search starts at 65436.
    // It must be worked out before bufferPos_ is reset.
    scanPos_ = buffer_.size() - bufferPos_;
    if (bufferPos_ > 0) buffer_.erase(0, bufferPos_);
    bufferPos_ = 0;
    const size_t had = buffer_.size();
    buffer_.resize(had + kListingChunk);
    int64_t got = 0;
    try {
      got = input_->Read(buffer_.data() + had, kListingChunk);
    } catch (const Exception& e) {
      buffer_.resize(had);
      ++line_;
      Fail("the compressed listing is damaged (" + e.Message + ")");
    }
    // Cuts the buffer back to the bytes really received. A short read is not the end of input;
    // only a read that gives nothing sets atEnd_.
    buffer_.resize(had + static_cast<size_t>(std::max<int64_t>(got, 0)));
    if (got <= 0) atEnd_ = true;
  }
}

// The name is unescaped, while the date is kept as written. haveReport_ is set last, after the
// whole line has been accepted.
void TListingReader::ParseReport(std::string_view text) {
  std::string error;
  TListingCursor c(text);
  c.Expect("report name=", error);
  const std::string_view name = c.Quoted("report name", error);
  c.Expect(" date=", error);
  const std::string_view date = c.Quoted("report date", error);
  if (error.empty() && !c.AtEnd()) error = "unexpected text at column " + std::to_string(c.Column());
  if (!error.empty()) Fail(error);
  if (!UnescapeListingText(name, title_)) Fail("report name: a backslash not followed by two hexadecimal digits");
  date_ = std::string(date);
  haveReport_ = true;
}

// Fills only the fields found in the line, so the sheet must come in fresh: without "printdate="
// its PrintDate keeps the default.
void TListingReader::ParsePage(std::string_view text, TListingSheet& sheet) {
  std::string error;
  TListingCursor c(text);
  c.Expect("page size=", error);
  sheet.Width = c.Number(1, kMaxPageSide, "page width", error);
  c.Expect(",", error);
  sheet.Height = c.Number(1, kMaxPageSide, "page height", error);
  c.Expect(" printrect=", error);
  sheet.PrintRect = c.Rect(-kMaxCoordinate, kMaxCoordinate, "print rectangle", error);
  c.Expect(" align=", error);
  sheet.Align = c.Number(0, 1, "orientation", error);
  // "printdate=" is left out by some writers.
  if (error.empty() && c.Take(" printdate=")) sheet.PrintDate = c.Number(0, 1, "print date flag", error) == 1;
  if (error.empty() && !c.AtEnd()) error = "unexpected text at column " + std::to_string(c.Column());
  if (!error.empty()) Fail(error);
}

// The rectangle is required. Background, frame, text and image are each optional but must come in
// this order, since each is tried once; one out of place ends as "unexpected text". The rectangle
// is still relative to the parent here, and NextSheet adds the origin.
void TListingReader::ParseItem(std::string_view text, size_t indent, TListingItem& item) {
  std::string error;
  TListingCursor c(text, indent);
  c.Expect("rect=", error);
  item.Rect = c.Rect(-kMaxCoordinate, kMaxCoordinate, "rectangle", error);
  if (error.empty() && c.Take(" bkcolor=")) {
    item.HasBackground = true;
    item.Background = c.Color("background", error);
  }
  if (error.empty() && c.Take(" frame=")) {
    item.HasFrame = true;
    item.FrameWidth = c.Number(0, kMaxFrameWidth, "frame width", error);
    c.Expect(",", error);
    item.FrameStyle = c.Number(0, 255, "frame style", error);
    c.Expect(",", error);
    item.FrameSides = static_cast<uint8_t>(c.Number(0, 255, "frame sides", error));
    c.Expect(",", error);
    item.FrameColor = c.Color("frame colour", error);
  }
  if (error.empty() && c.Take(" text=")) {
    item.HasText = true;
    const std::string_view escaped = c.Quoted("text", error);
    c.Expect(",", error);
    item.TextStyle = static_cast<uint16_t>(c.Number(0, 65535, "text style", error));
    c.Expect(",", error);
    item.FontName = std::string(c.Quoted("font name", error));
    c.Expect(",", error);
    item.FontPoints = c.Number(1, kMaxFontPoints, "font size", error);
    c.Expect(",", error);
    item.FontStyle = static_cast<uint8_t>(c.Number(0, 255, "font style", error));
    c.Expect(",", error);
    item.FontColor = c.Color("font colour", error);
    c.Expect(",(", error);
    item.TextBorders = c.Rect(-kMaxCoordinate, kMaxCoordinate, "text borders", error);
    c.Expect(")", error);
    if (error.empty() && !UnescapeListingText(escaped, item.Text))
      error = "text: a backslash not followed by two hexadecimal digits";
  }
  if (error.empty() && c.Take(" image=")) {
    item.HasImage = true;
    const std::string_view hex = c.Quoted("image", error);
    c.Expect(",", error);
    item.ImageStyle = static_cast<uint16_t>(c.Number(0, 65535, "image style", error));
    if (error.empty()) {
      // The size is settled before memory is taken for the cell. At least 8 digits are needed
      // because they make the 4 bytes of the header read below.
      if (hex.size() % 2 != 0) error = "image: hexadecimal text of odd length";
      else if (hex.size() / 2 > kMaxCellSize) error = "image: the cell is larger than 8 MiB";
      else if (hex.size() < 8) error = "image: the cell is shorter than its header";
    }
    if (error.empty()) {
      item.ImageCell.resize(hex.size() / 2);
      for (size_t i = 0; i < item.ImageCell.size() && error.empty(); ++i) {
        const int hi = ListingHexDigit(hex[2 * i]), lo = ListingHexDigit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) error = "image: a hexadecimal digit expected at byte " + std::to_string(i + 1);
        // Two digits make a byte: "4F" is 4 * 16 + 15 = 79. A bad digit counts as 0 here, and the
        // error ends the loop.
        item.ImageCell[i] = static_cast<char>(std::max(hi, 0) * 16 + std::max(lo, 0));
      }
    }
    if (error.empty()) {
      // The size in the header must equal the bytes held before the data is used as a cell,
      // because the functions that follow get only a pointer and no length.
      const uint32_t header = ReadCellHeader(item.ImageCell.data());
      if (CellSizeOfHeader(header) != item.ImageCell.size())
        error = "image: the cell header gives " + std::to_string(CellSizeOfHeader(header)) + " bytes, the line holds " +
                std::to_string(item.ImageCell.size());
      else if (GetCellType(reinterpret_cast<const TCell*>(item.ImageCell.data())) != CELL_IMAGE_RESOURCE)
        error = "image: not an image resource cell";
    }
    if (error.empty()) {
      try {
        // The pictures are weighed by their descriptions before any of them is inflated: a small zlib
        // stream can stand for a picture of any size.
        int64_t pixels = 0;
        // Each picture counts for at most one pixel more than the limit. That is enough to pass
        // the limit by itself, and it keeps the sum from overflowing whatever size a description
        // claims.
        for (const auto& part : ReadImageResourceCell(reinterpret_cast<const TCell*>(item.ImageCell.data())).Parts) {
          TKxImageDescription d;
          if (part.Image && PeekImageDescription(part.Image.get(), d)) pixels += std::min(d.Pixels(), kMaxListingImagePixels + 1);
          if (pixels > kMaxListingImagePixels) {
            error = "image: its pictures hold more than " + std::to_string(kMaxListingImagePixels) + " pixels";
            break;
          }
        }
      } catch (const Exception& e) {
        error = "image: " + e.Message;
      }
    }
  }
  if (error.empty() && !c.AtEnd()) error = "unexpected text at column " + std::to_string(c.Column());
  if (!error.empty()) Fail(error);
}

// Answers true with one complete sheet and false when the input holds no further page. Call it
// repeatedly on the same reader, as the kept page line, the sheet number and the line count carry
// over between calls.
bool TListingReader::NextSheet(TListingSheet& sheet) {
  sheet = TListingSheet{};
  bool started = false;
  // Absolute origins of the open items, one per level (index 0: the sheet's origin).
  std::vector<TPoint> origins;
  if (pendingPage_) {
    pendingPage_ = false;
    sheet.Line = pendingLine_;
    const int current = line_;
    // Fail reports line_, so it is set to the page's own line while that line is parsed.
    line_ = pendingLine_;
    ParsePage(pendingText_, sheet);
    line_ = current;
    // The number comes from the last sheet comment read before the page line. It is copied at that
    // moment, so the comment of the next sheet, met while this one is still being read, does not
    // change it.
    sheet.Number = sheetNumber_;
    origins.push_back({0, 0});
    started = true;
  }
  std::string line;
  while (ReadLine(line)) {
    size_t blanks = 0;
    while (blanks < line.size() && line[blanks] == ' ') ++blanks;
    const std::string_view text = std::string_view(line).substr(blanks);
    if (text.empty()) continue;  // a sheet's opening line: the indentation alone
    // Comments are handled before the indentation is tested, so they may stand behind any number
    // of blanks.
    if (text.front() == ';') {
      // "; страница N" names the sheet; other comments carry nothing.
      constexpr std::string_view kSheetComment = "; страница "_cp;
      if (text.substr(0, kSheetComment.size()) == kSheetComment) {
        // A comment that only looks so (the title line of a report named "страница ...") is left alone.
        std::string error;
        TListingCursor c(text.substr(kSheetComment.size()));
        const int32_t number = c.Number(INT32_MIN, INT32_MAX, "sheet number", error);
        if (error.empty() && c.AtEnd()) sheetNumber_ = number;
      }
      continue;
    }
    // Two blanks make one level. Level 0 is for the report and page lines, and items start at
    // level 1.
    if (blanks % 2 != 0) Fail("indentation of an odd number of blanks");
    const int level = static_cast<int>(blanks / 2);
    if (level == 0) {
      if (text.substr(0, 7) == "report ") {
        if (haveReport_ || started) Fail("a second \"report\" line");
        ParseReport(text);
        continue;
      }
      if (text.substr(0, 5) == "page ") {
        if (started) {
          // The next sheet starts here: keep its line for the next call.
          pendingPage_ = true;
          // A copy is needed, since `text` points into the local `line`, which is gone after the
          // return.
          pendingText_.assign(text);
          pendingLine_ = line_;
          return true;
        }
        sheet.Line = line_;
        ParsePage(text, sheet);
        sheet.Number = sheetNumber_;
        origins.assign(1, {0, 0});
        started = true;
        continue;
      }
      // The title is written unchanged into the first line, so a title holding a line break continues
      // on lines of its own before the "report" line.
      if (!haveReport_ && !started) continue;
      Fail("unknown line \"" + std::string(text.substr(0, 20)) + "\"");
    }
    if (!started) Fail("an item before the first page");
    // An item may be at most one level deeper than the one before it. After an item of level 2,
    // origins holds 3 entries, so levels 1 to 3 are accepted and level 4 fails as a jump from 2 to
    // 4.
    if (static_cast<size_t>(level) > origins.size())
      Fail("the level jumps from " + std::to_string(origins.size() - 1) + " to " + std::to_string(level));
    TListingItem item;
    item.Line = line_;
    item.Level = level;
    ParseItem(text, blanks, item);
    // Page coordinates: the parent's origin added. Each level stays within kMaxCoordinate of its parent
    // and a sheet holds a bounded depth of real content, so the sums are kept in 64 bits and clamped.
    const TPoint parent = origins[static_cast<size_t>(level) - 1];
    auto clampAdd = [](int64_t a, int64_t b) {
      return static_cast<int32_t>(std::clamp<int64_t>(a + b, -8 * int64_t(kMaxCoordinate), 8 * int64_t(kMaxCoordinate)));
    };
    // With a parent at 10,20, an item written as 5,6,50,30 becomes 15,26,60,50.
    item.Rect = {clampAdd(parent.X, item.Rect.Left), clampAdd(parent.Y, item.Rect.Top),
                 clampAdd(parent.X, item.Rect.Right), clampAdd(parent.Y, item.Rect.Bottom)};
    // Drops the origins of the previous item at this level and of everything below it, then adds
    // this item's corner as the origin for its children. Afterwards origins again holds level + 1
    // entries.
    origins.resize(static_cast<size_t>(level));
    origins.push_back(item.Rect.TopLeft());
    sheet.Items.push_back(std::move(item));
  }
  // At the end of input the last sheet is still handed out. The next call finds no kept page and
  // no line, and answers false.
  return started;
}

}  // namespace kx
