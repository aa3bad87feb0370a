// The listing reader on the hand-written two-sheet listing (data/two_sheets.krp, written from the line
// forms), plain and compressed, the fixed line texts against that listing's own lines, and damaged
// listings: each refused with a message naming its line.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/streams.h"
#include "foundation/zstream.h"
#include "platform/byte_order.h"
#include "platform/codepage.h"
#include "reports/listing_forms.h"
#include "tools/repview/listing_reader.h"
#include "values/kx_bitmap.h"

namespace kx {
namespace {

// Binary mode keeps the CR LF pairs, which ListingLines splits on and the reader is meant to meet.
// If the file cannot be opened the result is an empty string, and the tests then fail on their
// first size check or on the title.
std::string HandWrittenListing() {
  std::ifstream in(KX_TEST_DATA_DIR "/two_sheets.krp", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Splits at CR LF alone: a lone LF stays inside its line, and a tail without a line end is
// dropped, so "a\r\nb" gives just "a". The line ends are not kept, which is why the lines compare
// equal to those of ListingHeadLines and ListingSheetLines.
std::vector<std::string> ListingLines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t eol; (eol = bytes.find("\r\n", start)) != std::string::npos; start = eol + 2)
    lines.push_back(bytes.substr(start, eol - start));
  return lines;
}

// Drains the reader until NextSheet returns false. An EListingError passes through to the caller
// and the sheets read before it are lost, which suits the tests that expect a refusal.
std::vector<TListingSheet> ReadAll(const std::string& bytes, std::string* title = nullptr, std::string* date = nullptr) {
  // Declared before the reader, which holds a pointer to the stream without owning it, so the
  // stream is destroyed last.
  TMemoryStream stream(bytes);
  TListingReader reader(stream);
  std::vector<TListingSheet> sheets;
  // One sheet object serves all the calls, so anything NextSheet failed to reset would leak from
  // one sheet into the next. The hand-written listing shows this up: its first sheet has PrintDate
  // set and its second must not.
  TListingSheet sheet;
  while (reader.NextSheet(sheet)) sheets.push_back(sheet);
  // Taken after the loop because the title and date stay empty until the "report" line has been
  // read.
  if (title) *title = reader.Title();
  if (date) *date = reader.Date();
  return sheets;
}

// 14.12.2026 9:05:03 as a date-time value.
constexpr double kListingCreated = 46370 + (9 * 3600 + 5 * 60 + 3) / 86400.0;

TEST(ListingReader, ReadsTheHandWrittenListingSheetBySheet) {
  std::string title, date;
  const auto sheets = ReadAll(HandWrittenListing(), &title, &date);
  EXPECT_EQ(title, "Остатки \"Склад\""_cp);
  EXPECT_EQ(date, "14.12.2026 9:05:03");
  ASSERT_EQ(sheets.size(), 2u);

  const TListingSheet& first = sheets[0];
  EXPECT_EQ(first.Number, 1);
  EXPECT_EQ(first.Width, 2100);
  EXPECT_EQ(first.Height, 2970);
  EXPECT_EQ(first.PrintRect, (TRect{100, 100, 2000, 2870}));
  EXPECT_EQ(first.Align, 0);
  EXPECT_TRUE(first.PrintDate);
  ASSERT_EQ(first.Items.size(), 7u);
  const TListingItem& band = first.Items[0];
  EXPECT_EQ(band.Line, 21);
  EXPECT_EQ(band.Rect, (TRect{100, 100, 2000, 300}));
  EXPECT_EQ(band.Background, 0xFF0000u);  // blue: $BBGGRR is the colour value itself
  EXPECT_EQ(band.Text, "Остатки \"Склад\""_cp);
  EXPECT_EQ(band.FontName, "Arial");
  EXPECT_EQ(band.FontPoints, 16);
  EXPECT_EQ(band.FontStyle, 1);
  EXPECT_EQ(band.FontColor, 0xFFFFFFu);
  EXPECT_EQ(band.TextBorders, (TRect{10, 0, 10, 0}));
  EXPECT_TRUE(band.HasFrame);
  EXPECT_EQ(band.FrameSides, 15);
  // A child's rectangle is relative to its parent; the reader gives page coordinates.
  const TListingItem& redBox = first.Items[1];
  EXPECT_EQ(redBox.Level, 2);
  // The parent is the band at 100,100, so the listing gives this box as 20,20,180,180 and the
  // reader adds the band's corner.
  EXPECT_EQ(redBox.Rect, (TRect{120, 120, 280, 280}));
  EXPECT_EQ(redBox.Background, 0x0000FFu);
  EXPECT_FALSE(redBox.HasFrame);
  EXPECT_FALSE(redBox.HasText);
  EXPECT_EQ(first.Items[3].Rect, (TRect{150, 350, 1000, 550}));  // under the second band
  // In the listing the line feed and the backslash have to be written as escapes: a raw line feed
  // would end the line, and a backslash without two hexadecimal digits after it is refused.
  EXPECT_EQ(first.Items[3].Text, "Строка 1\nСтрока 2 \\ конец"_cp);
  EXPECT_EQ(first.Items[3].TextStyle, 9);
  const TListingItem& picture = first.Items[5];
  EXPECT_TRUE(picture.HasImage);
  EXPECT_EQ(picture.ImageStyle, 9);
  // Counts bytes after decoding, header word included; the line holds them as 306 hexadecimal
  // digits.
  EXPECT_EQ(picture.ImageCell.size(), 153u);
  EXPECT_FALSE(picture.HasText);

  const TListingSheet& second = sheets[1];
  EXPECT_EQ(second.Number, 2);
  EXPECT_EQ(second.Width, 2970);
  EXPECT_EQ(second.Height, 2100);
  EXPECT_EQ(second.Align, 1);
  EXPECT_FALSE(second.PrintDate);  // the page line without "printdate="
  ASSERT_EQ(second.Items.size(), 6u);
  EXPECT_EQ(second.Items[5].Rect, (TRect{1000, 700, 2870, 900}));
  EXPECT_EQ(second.Items[5].FontStyle, 12);
}

TEST(ListingReader, CompressedListingReadsTheSameAsPlain) {
  const std::string plain = HandWrittenListing();
  TMemoryStream packed;
  // The signature goes in uncompressed, ahead of the zlib stream; the reader chooses the
  // compressed form by these four bytes.
  packed.WriteBuffer(kKxZLSignature.data(), 4);
  {
    TZCompressionStream z(packed, 3);
    z.WriteBuffer(plain.data(), static_cast<int64_t>(plain.size()));
    // Ends the zlib stream before its bytes are copied out below; without its end the packed
    // listing would be cut short.
    z.Finish();
  }
  const std::string bytes(static_cast<const char*>(packed.Memory()), static_cast<size_t>(packed.GetSize()));
  // Makes sure that the second reading really takes the compressed path; otherwise the comparison
  // would prove nothing.
  ASSERT_EQ(bytes.substr(0, 4), "KxZL");
  std::string title;
  const auto a = ReadAll(plain), b = ReadAll(bytes, &title);
  EXPECT_EQ(title, "Остатки \"Склад\""_cp);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    // An ASSERT and not an EXPECT, since the inner loop indexes b by the item count of a.
    ASSERT_EQ(a[i].Items.size(), b[i].Items.size());
    for (size_t j = 0; j < a[i].Items.size(); ++j) {
      EXPECT_EQ(a[i].Items[j].Rect, b[i].Items[j].Rect);
      EXPECT_EQ(a[i].Items[j].Text, b[i].Items[j].Text);
      EXPECT_EQ(a[i].Items[j].ImageCell, b[i].Items[j].ImageCell);
    }
  }
}

TEST(ListingForms, HeadAndSheetLinesAreTheListingsOwn) {
  const auto lines = ListingLines(HandWrittenListing());
  // The highest index used below is 17 + 2 = 19, so twenty lines must be there.
  ASSERT_GE(lines.size(), 20u);
  const auto head = ListingHeadLines("Остатки \"Склад\""_cp, kListingCreated);
  ASSERT_EQ(head.size(), 17u);
  for (size_t i = 0; i < head.size(); ++i) EXPECT_EQ(head[i], lines[i]) << "line " << i + 1;
  const auto sheet = ListingSheetLines(1, 2100, 2970, {100, 100, 2000, 2870}, 0, true);
  ASSERT_EQ(sheet.size(), 3u);
  for (size_t i = 0; i < sheet.size(); ++i) EXPECT_EQ(sheet[i], lines[17 + i]) << "line " << 18 + i;
}

TEST(ListingForms, ColoursTimesAndRectangles) {
  EXPECT_EQ(ListingColorText(255), "$0000FF");            // red
  EXPECT_EQ(ListingColorText(0xFF0000), "$FF0000");       // blue
  EXPECT_EQ(ListingColorText(0x80000005u), "$000005");    // a system colour loses its high byte
  EXPECT_EQ(ListingRectText({-1, 2, 30, 400}), "-1,2,30,400");
  EXPECT_EQ(ListingTimeText(46370.0), "14.12.2026");      // midnight: the date alone
  EXPECT_EQ(ListingTimeText(kListingCreated), "14.12.2026 9:05:03");
  // The time is 0.000001 of a day, about 0.09 seconds, short of midnight. Rounded to whole seconds
  // it becomes midnight of the next day, so the date moves on and no time is written.
  EXPECT_EQ(ListingTimeText(46370.999999), "15.12.2026");  // rounds into the next day
  EXPECT_EQ(ListingTimeText(1e9), "");                     // no calendar date
}

// A valid start (report line, sheet 1) followed by the case's lines; the damage is on line 4 or after.
std::string DamagedListing(const std::string& lines) {
  return "report name=\"T\" date=\"1.1.2026\"\r\n\r\npage size=2100,2970 printrect=0,0,2100,2970 align=0 printdate=0\r\n" +
         lines;
}

// An image resource cell of no parts whose header claims `claimed` bytes.
std::string ImageHex(uint32_t claimed, size_t bytes) {
  // Needs at least 4 bytes, as the header is written without a check. The claimed size is kept
  // apart from the real one so that a case can make them disagree.
  std::string cell(bytes, '\0');
  // The size takes the low 24 bits and must stay below 0x1000000, or it would run into the high
  // byte. A claim of 20 gives 0x0D000014, written low byte first as 14 00 00 0d.
  const uint32_t header = claimed | (13u << 24);
  for (int i = 0; i < 4; ++i) cell[i] = static_cast<char>(header >> (8 * i));
  if (bytes >= 8) cell[4] = 1;
  static const char* digits = "0123456789abcdef";
  std::string hex;
  // Unsigned, because a plain char may be negative from 0x80 up and c >> 4 would then index before
  // the digits.
  for (unsigned char c : cell) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

TEST(ListingReader, DamagedListingsAreRefusedNamingTheLine) {
  struct Case {
    std::string lines;
    const char* message;
  };
  // Columns are 1-based: "  rect=1,2,3" has 12 characters, so the comma is expected at column 13.
  // Two blanks make a level, so six blanks mean level 3. The 0x800001-byte cell has a truthful
  // header and its 16777218 digits still fit in kMaxListingLine, so the 8 MiB limit alone stops
  // it. The cell beginning 0c00000e is tried with 10 bytes, which fails the length check, and with
  // 12, which passes it and fails the later one.
  const Case cases[] = {
      {"  rect=1,2,3\r\n", "line 4: \",\" expected at column 13"},
      {"  rect=1,2,3,4 text=\"abc\r\n", "line 4: text: the closing double quote is missing"},
      {"      rect=0,0,1,1\r\n", "line 4: the level jumps from 0 to 3"},
      {"  rect=0,0,1,1\r\n      rect=0,0,1,1\r\n", "line 5: the level jumps from 1 to 3"},
      {"  rect=a,0,1,1\r\n", "line 4: rectangle: a number expected at column 8"},
      {"  rect=99999999999,0,1,1\r\n", "line 4: rectangle 99999999999 is out of range"},
      {"  rect=0,0,1,1 bkcolor=$12345\r\n", "line 4: background: a colour $BBGGRR expected"},
      {"  rect=0,0,1,1 frame=-1,0,15,$000000\r\n", "line 4: frame width -1 is out of range"},
      {"  rect=0,0,1,1 text=\"x\",0,\"Arial\",0,0,$000000,(0,0,0,0)\r\n", "line 4: font size 0 is out of range"},
      {"  rect=0,0,1,1 text=\"a\\2\",0,\"Arial\",9,0,$000000,(0,0,0,0)\r\n", "line 4: text: a backslash not followed"},
      {"  rect=0,0,1,1 image=\"abc\",9\r\n", "line 4: image: hexadecimal text of odd length"},
      {"  rect=0,0,1,1 image=\"" + ImageHex(20, 24) + "\",9\r\n", "line 4: image: the cell header gives 20 bytes, the line holds 24"},
      {"  rect=0,0,1,1 image=\"" + ImageHex(0x800001, 0x800001) + "\",9\r\n", "line 4: image: the cell is larger than 8 MiB"},
      {"  rect=0,0,1,1 image=\"0c00000e03000000ca00\",9\r\n", "line 4: image: the cell header gives 12 bytes"},
      {"  rect=0,0,1,1 image=\"0c00000e03000000caeef200\",9\r\n", "line 4: image: not an image resource cell"},
      {"  rect=0,0,1,1 unknown=1\r\n", "line 4: unexpected text at column 15"},
      {"   rect=0,0,1,1\r\n", "line 4: indentation of an odd number of blanks"},
      {"hello\r\n", "line 4: unknown line \"hello\""},
      {"page size=-5,100 printrect=0,0,1,1 align=0\r\n", "line 4: page width -5 is out of range"},
      {"page size=100,100000 printrect=0,0,1,1 align=0\r\n", "line 4: page height 100000 is out of range"},
      {"page size=100,100 printrect=0,0,1,1 align=2\r\n", "line 4: orientation 2 is out of range"},
      {"page size=100,100 printrect=0,0,1,1 align=0 printdate=1 x\r\n", "line 4: unexpected text"},
      {"report name=\"T\" date=\"\"\r\n", "line 4: a second \"report\" line"},
  };
  for (const auto& c : cases) {
    // Cut to 80 characters because the oversized image case is over 16 million characters long.
    SCOPED_TRACE(c.lines.substr(0, 80));
    try {
      ReadAll(DamagedListing(c.lines));
      // Reached only when ReadAll returns normally, so a listing that is accepted fails the test.
      ADD_FAILURE() << "not refused";
    } catch (const EListingError& e) {
      // A search and not an equality, so a case may give just the part of the message that
      // matters.
      EXPECT_NE(e.Message.find(c.message), std::string::npos) << e.Message;
    }
  }
}

// An image resource cell with one part per picture: each picture describes
// width x height pixels in `frames` frames over the zlib stream of nothing, as a zlib bomb of that
// size would (the reader weighs the descriptions; it inflates nothing).
std::string PicturesHex(std::initializer_list<std::array<int32_t, 3>> pictures) {
  TKxImageResource resource;
  resource.Width = resource.Height = 100;
  for (const auto& [width, height, frames] : pictures) {
    const TZBuffer z = ZCompressBuffer("", 0, 3);
    std::string payload(kImageHeaderSize, '\0');
    auto* p = reinterpret_cast<uint8_t*>(payload.data());
    // Four bytes: the three letters and the terminating zero of the literal.
    std::memcpy(p, "kxi", 4);
    EncodeFixed32(p + kImageVersionAt, static_cast<uint32_t>(kImageVersion));
    // The cast keeps the bit pattern, so -5 is stored as 0xFFFFFFFB and reads back as -5.
    EncodeFixed32(p + kImageDescriptionAt + kImageWidthAt, static_cast<uint32_t>(width));
    EncodeFixed32(p + kImageDescriptionAt + kImageHeightAt, static_cast<uint32_t>(height));
    EncodeFixed32(p + kImageDescriptionAt + kImageFramesAt, static_cast<uint32_t>(frames));
    // The digest is taken over the compressed bytes, not over the pixels they would inflate to.
    const TMD5Digest md5 = MD5OfBuffer(z.data(), z.size());
    std::memcpy(p + kImageMD5At, md5.data(), 16);
    // Comes after all writes through p, since growing the string may move its buffer and leave p
    // dangling.
    payload.append(z.view());
    TKxImageResourcePart part;
    part.Rect = {0, 0, 1000, 1000};
    part.Image.reset(CreateCell(CELL_IMAGE, payload.data(), payload.size()));
    resource.Parts.push_back(std::move(part));
  }
  TCellPtr cell(MakeImageResourceCell(resource));
  return CellToHex(cell.get());
}

TEST(ListingReader, PicturesAreWeighedByTheirDescriptionsBeforeInflating) {
  // The limit is 2^24 = 16777216 pixels, exactly 4096 x 4096. One more 1 x 1 part gives 16777217
  // and is refused, while 2048 x 2048 x 2 plus 2048 x 4096 is 8388608 twice, exactly the limit,
  // and is accepted. The INT32_MAX case multiplies to about 2^93, beyond 64 bits, so the product
  // must not be allowed to wrap round to a small number.
  const struct {
    std::string Hex;
    bool Refused;
  } cases[] = {
      {PicturesHex({{8192, 8192, 1}}), true},             // at the image cells' own limit
      {PicturesHex({{4096, 4096, 2}}), true},             // frames count
      {PicturesHex({{4096, 4096, 1}, {1, 1, 1}}), true},  // all the parts together
      {PicturesHex({{INT32_MAX, INT32_MAX, INT32_MAX}}), true},
      {PicturesHex({{4096, 4096, 1}}), false},
      {PicturesHex({{2048, 2048, 2}, {2048, 4096, 1}}), false},
      {PicturesHex({{-5, 7, 1}}), false},  // left to the picture's decoder, which refuses it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Hex.substr(0, 200));
    const std::string listing = DamagedListing("  rect=0,0,100,100 image=\"" + c.Hex + "\",9\r\n");
    if (!c.Refused) {
      const auto sheets = ReadAll(listing);
      ASSERT_EQ(sheets.size(), 1u);
      ASSERT_EQ(sheets[0].Items.size(), 1u);
      EXPECT_TRUE(sheets[0].Items[0].HasImage);
      continue;
    }
    try {
      ReadAll(listing);
      ADD_FAILURE() << "not refused";
    } catch (const EListingError& e) {
      EXPECT_EQ(e.Message, "line 4: image: its pictures hold more than 16777216 pixels");
    }
  }
}

TEST(ListingReader, ItemsBeforeAPageAndDamagedCompressionAreRefused) {
  EXPECT_THROW(
      {
        try {
          ReadAll("report name=\"T\" date=\"\"\r\n  rect=0,0,1,1\r\n");
        } catch (const EListingError& e) {
          EXPECT_EQ(e.Message, "line 2: an item before the first page");
          // Rethrown so that EXPECT_THROW still sees the exception; the inner catch is there to
          // check the message.
          throw;
        }
      },
      EListingError);
  // A "KxZL" file whose zlib data is damaged.
  EXPECT_THROW(
      {
        try {
          ReadAll(std::string("KxZL\x78\x9c\xff\xff\xff\xff\xff\xff", 12));
        } catch (const EListingError& e) {
          EXPECT_NE(e.Message.find("line 1: the compressed listing is damaged"), std::string::npos) << e.Message;
          throw;
        }
      },
      EListingError);
}

// The first line holds the title unchanged: a title that starts like a sheet's comment or holds a line
// break is still a title.
TEST(ListingReader, TitleLinesAreNotMistakenForSheetsOrDamage) {
  std::string title;
  // The second line has no semicolon and after the "report" line would be refused as unknown, like
  // "hello" above; before it, it counts as part of the title. The first line has the word of a
  // sheet comment but no number. The sheet's number comes from the later comment, 7.
  const auto sheets = ReadAll(std::string("; страница отчёта\r\nи вторая строка\r\nreport name=\"страница отчёта\\0Aи вторая строка\" "
                              "date=\"\"\r\n\r\n; страница 7\r\npage size=10,10 printrect=0,0,10,10 align=0\r\n"_cp),
                              &title);
  EXPECT_EQ(title, "страница отчёта\nи вторая строка"_cp);
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(sheets[0].Number, 7);
}

TEST(ListingReader, EmptyAndCommentOnlyListingsHoldNoSheet) {
  EXPECT_TRUE(ReadAll("").empty());
  // The "report" line ends without a line end here, and no "page" line follows, so the listing
  // ends without a sheet and without an error.
  EXPECT_TRUE(ReadAll("; a\r\n;\r\n\r\nreport name=\"x\" date=\"\"").empty());
  // A last line without its line end still counts.
  const auto sheets = ReadAll(DamagedListing("  rect=1,2,3,4"));
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(sheets[0].Items.at(0).Rect, (TRect{1, 2, 3, 4}));
}

}  // namespace
}  // namespace kx
