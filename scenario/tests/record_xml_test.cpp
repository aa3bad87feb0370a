// The XML form of records: the pinned document of doc/record-xml.md, every cell kind written and read
// back byte for byte, the shapes the clipboard carries (empty fields, escapes, records inside object
// cells), and damaged or foreign texts refused with a clear error.
#include "scenario/record_xml.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "foundation/errors.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "foundation/routes.h"
#include "platform/byte_order.h"

namespace kx {
namespace {

// Returns the message of the EKxException that f throws. Exceptions of other types pass through
// and fail the test, and the fixed text at the end makes a missing error show up in the comparison
// instead of passing silently.
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EKxException& e) {
    return e.what();
  }
  return "<no error>";
}

// The smart pointer takes over the extracted record, so callers never free it by hand.
TObjectPtr Extract(TObjMaker& maker) { return TObjectPtr(maker.ExtractObject(true)); }

// XMLToRecord hands back a raw pointer; wrapping it at once frees the record even when a later
// assertion leaves the test.
TObjectPtr RoundTrip(const TCell* record) { return TObjectPtr(XMLToRecord(RecordToXML(record))); }

// The record of doc/record-xml.md.
TObjectPtr DocumentedRecord() {
  TObjMaker m;
  m.SetStr(1, "Склад \"Север\""_cp);
  // Field 2 is never set. The text holds its place with an empty Type 0 element, so that -42 is
  // still field 3 when read back.
  m.SetInt(3, -42);
  m.SetBool(4, true);
  // Inside the node the numbering starts again at 1. Without the matching Leave the flags cell
  // below would land in the node and not in the root's field 6.
  m.Enter(5);
  m.SetCell(1, MakeFloatCell(0.5L));
  m.SetStr(2, "a\\b\r\n");
  m.Leave();
  const uint8_t flags[4] = {1, 2, 3, 4};
  m.SetCell(6, MakeFlagsCell(flags, 4));
  return Extract(m);
}

// Flags have no text form of their own and appear as the hex of the whole cell: 08 00 00 is the
// size, low byte first (4 header bytes and 4 of payload), 09 the type, then 1 2 3 4. The closing
// suffix applies to all the joined literals.
constexpr std::string_view kDocumentedText =
    "<?xml version=\"1.0\"?>\n"
    "<KxObject Version=\"1,0\">\n"
    "  <Value Type=\"8\">Склад \\22Север\\22</Value>\n"
    "  <Value Type=\"0\" />\n"
    "  <Value Type=\"6\">-42</Value>\n"
    "  <Value Type=\"5\">-1</Value>\n"
    "  <Node>\n"
    "    <Value Type=\"7\">0,5</Value>\n"
    "    <Value Type=\"8\">a\\5Cb\\0D\\0A</Value>\n"
    "  </Node>\n"
    "  <Value Type=\"9\">0800000901020304</Value>\n"
    "</KxObject>\n"_cp;

TEST(RecordXml, WritesTheDocumentedTextByteForByteAndReadsItBack) {
  TObjectPtr record = DocumentedRecord();
  EXPECT_EQ(RecordToXML(record.get()), kDocumentedText);
  TObjectPtr back(XMLToRecord(kDocumentedText));
  EXPECT_TRUE(CellsEqual(back.get(), record.get()));
  // What other writers may produce: CRLF line ends, no declaration, a point in Version, blanks.
  const std::string foreign =
      "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<KxObject Version=\"1.0\"><Value Type=\"6\"> 7 </Value>"
      "<!-- note --><Value Type=\"8\">   </Value></KxObject>";
  TObjectPtr other(XMLToRecord(foreign));
  // Blanks around a number are dropped, while blanks in a string are its content. The XML comment
  // between the two values takes no field number, so the string is field 2. The maker works on a
  // record that the pointer above still owns.
  TObjMaker m(other.get(), false);
  EXPECT_EQ(m.GetInt(1), 7);
  EXPECT_EQ(m.GetStr(2), "   ");
}

TEST(RecordXml, EveryCellKindRoundTripsByteForByte) {
  // Comparing these as numbers would prove too little: NaN differs from itself and -0.0 equals
  // 0.0. That is why the fields are compared as cells further down.
  constexpr long double kLimits[] = {
      1.0L / 3,
      -2.0L / 3,
      std::numeric_limits<long double>::denorm_min(),
      std::numeric_limits<long double>::min(),
      std::numeric_limits<long double>::max(),
      -std::numeric_limits<long double>::max(),
      std::numeric_limits<long double>::epsilon(),
      -0.0L,
      0.0L,
      123456789012345678.0L,
      std::numeric_limits<long double>::infinity(),
      -std::numeric_limits<long double>::infinity(),
      std::numeric_limits<long double>::quiet_NaN(),
  };
  std::vector<TCellPtr> cells;
  for (long double v : kLimits) cells.emplace_back(MakeFloatCell(v));
  for (int32_t v : {0, 1, -1, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()})
    cells.emplace_back(MakeIntCell(v));
  // True is given as -1 because that is what the writer puts out for it. A cell holding 1 would
  // come back as -1 and break the byte comparison.
  cells.emplace_back(MakeBoolCell(-1));
  cells.emplace_back(MakeBoolCell(0));
  std::string everyByte;
  // The string includes the zero byte, which survives because the view built from it carries its
  // length.
  for (int c = 0; c < 256; ++c) everyByte += static_cast<char>(c);
  // The fourth string ends in a backslash followed by 5C, which looks like an escape. The writer
  // has to escape that backslash, or three characters would come back as one.
  for (std::string_view s : {std::string_view(), std::string_view(" lead and trail "), std::string_view(everyByte),
                             std::string_view("<&>'\"\\5C"), "Товар «мол»"_cp})
    cells.emplace_back(MakeStrCell(s));
  const uint8_t guid[16] = {0xde, 0xad, 0xbe, 0xef, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  cells.emplace_back(MakeGUIDCell(static_cast<const void*>(guid)));
  cells.emplace_back(MakeRectCell(TRect{-1, 2, 300, 4000}));
  TRoutePtr route(MakeRoute({3, 1, 2}));
  cells.emplace_back(MakeRouteCell(route.get()));
  cells.emplace_back(CreateCell(CELL_NONE, "raw", 3));
  cells.emplace_back(CreateCell(CELL_NONE, nullptr, 0));  // a type-0 cell of no payload is no empty field
  // The explicit length matters: the payload begins with a zero byte, so it cannot be measured as
  // a C string.
  cells.emplace_back(CreateCell(200, "\x00\xff", 2));
  TCellPtr zipped(ZipCell(cells[0].get()));
  cells.emplace_back(zipped.release());
  // A container the Object element cannot carry: header data; and one whose root is a leaf.
  PObject withHeader = CreateObject(CELL_OBJECT, 3);
  // Exactly the three header bytes are filled; the closing zero of the literal has no room there.
  std::memcpy(GetObjectHeaderData(withHeader), "hdr", 3);
  TRoutePtr one(MakeRoute({1}));
  SetObjectCell(withHeader, one.get(), MakeStrCell("in"));
  CompactObject(withHeader);
  cells.emplace_back(withHeader);
  PObject leafRoot = CreateObjectCell(0);
  // The empty route addresses the root itself, so the integer replaces the root node instead of
  // becoming a field under it.
  SetObjectCell(leafRoot, EmptyRoute(), MakeIntCell(5));
  CompactObject(leafRoot);
  cells.emplace_back(leafRoot);

  TObjMaker m;
  // Fields count from 1, hence the shift. The record gets clones because the originals are needed
  // for the comparison after reading.
  for (size_t i = 0; i < cells.size(); ++i) m.SetCell(static_cast<uint32_t>(i + 1), CloneCell(cells[i].get()));
  TObjectPtr record = Extract(m);
  const std::string text = RecordToXML(record.get());
  TObjectPtr back(XMLToRecord(text));
  TObjMaker r(back.get(), false);
  // An assertion, not an expectation: the loop below must not run over a record with a different
  // number of fields.
  ASSERT_EQ(r.GetFieldCount(0), cells.size());
  for (size_t i = 0; i < cells.size(); ++i)
    EXPECT_TRUE(CellsEqual(r.GetCell(static_cast<uint32_t>(i + 1)), cells[i].get()))
        << "field " << i + 1 << ": " << DescribeCell(cells[i].get());
  EXPECT_TRUE(CellsEqual(back.get(), record.get()));
  // Writing the record that was read must give the same text again, so repeated copying does not
  // drift.
  EXPECT_EQ(RecordToXML(back.get()), text);
}

TEST(RecordXml, FloatTextsAreTheShortestThatReadBackExactly) {
  struct Case {
    long double Value;
    const char* Text;
  };
  // The texts hold for the 80-bit long double. The smallest denormal is about 3.6E-4951 and its
  // neighbours are 0 and about 7.3E-4951, so the single digit 4 already identifies it.
  const Case cases[] = {
      {1.0L / 3, "0,33333333333333333334"},
      {0.5L, "0,5"},
      {-1e20L, "-1E+20"},
      {std::numeric_limits<long double>::denorm_min(), "4E-4951"},
      {std::numeric_limits<long double>::max(), "1,189731495357231765E+4932"},
      {std::numeric_limits<long double>::infinity(), "INF"},
      {-std::numeric_limits<long double>::quiet_NaN(), "-NAN"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RecordXmlFloatText(c.Value), c.Text);
    long double back = 0;
    ASSERT_TRUE(RecordXmlReadFloat(c.Text, back)) << c.Text;
    // The value fills 10 bytes; the rest of a long double is padding with no defined content.
    // Comparing bytes also checks the sign of the NaN, which no numeric comparison could.
    EXPECT_EQ(std::memcmp(&back, &c.Value, 10), 0) << c.Text;
  }
  long double v = 0;
  // The reader is wider than the writer: it takes a point and a small e, where the writer uses a
  // comma and a capital E.
  EXPECT_TRUE(RecordXmlReadFloat("2.5e3", v));
  EXPECT_EQ(v, 2500.0L);
  // Several of these are forms the C library's own parser accepts, such as hex, "infinity" and
  // "nan(1)". Exponents out of range must be refused and not turned into infinity or zero.
  for (const char* bad : {"", "-", ",", "1,2,3", "1e", "0x10", "1e99999", "1e-99999", "infinity", "1 2", "nan(1)"})
    EXPECT_FALSE(RecordXmlReadFloat(bad, v)) << bad;
}

TEST(RecordXml, EmptyFieldsKeepTheirPlacesTrailingOnesIncluded) {
  TObjMaker m;
  m.SetStr(1, "first");
  m.SetStr(3, "third");
  PObject raw = m.ExtractObject(true);
  // The root grows from three fields to five, leaving 4 and 5 empty after the last set one.
  // Together with field 2 this covers gaps both in the middle and at the end.
  ResizeNodeAt(raw, EmptyRoute(), 5);  // two empty fields after the last string
  CompactObject(raw);
  TObjectPtr record(raw);
  TObjectPtr back = RoundTrip(record.get());
  TObjMaker r(back.get(), false);
  EXPECT_EQ(r.GetFieldCount(0), 5u);
  EXPECT_EQ(r.GetStr(1), "first");
  // An empty field reads as null, which differs from a cell of type 0 without payload.
  EXPECT_EQ(r.GetCell(2), nullptr);
  EXPECT_EQ(r.GetStr(3), "third");
  EXPECT_TRUE(CellsEqual(back.get(), record.get()));
}

TEST(RecordXml, ControlCharactersAndQuotesAreEscapedAndReadBack) {
  TObjMaker m;
  m.SetStr(1, "a\rb\nc\"d\\e\x98");
  TObjectPtr record = Extract(m);
  const std::string text = RecordToXML(record.get());
  // The raw literal shows the backslashes as they stand in the text. CR has to be escaped because
  // XML parsers turn a bare CR into LF. Byte 98 has no character in windows-1251.
  EXPECT_NE(text.find(R"(<Value Type="8">a\0Db\0Ac\22d\5Ce\98</Value>)"), std::string::npos) << text;
  TObjectPtr back(XMLToRecord(text));
  EXPECT_EQ(TObjMaker(back.get(), false).GetStr(1), "a\rb\nc\"d\\e\x98");
  // Lower-case escapes and a backslash without two hex digits read as written.
  TObjectPtr loose(XMLToRecord(R"(<?xml version="1.0"?><KxObject Version="1,0"><Value Type="8">\0a\zz\4</Value></KxObject>)"));
  // Only the first backslash starts an escape, giving a line feed. "zz" is not hex and "4" is one
  // digit short, so both backslashes stay in the string.
  EXPECT_EQ(TObjMaker(loose.get(), false).GetStr(1), "\n\\zz\\4");
}

TEST(RecordXml, RecordsThreeLevelsDeepInsideObjectCellsKeepStructureAndTypes) {
  // The inner record is 1: 3, 2: {1: {2: false, 3: {1: 1/3, 2: text}}}. Three nodes are entered,
  // so three levels are left before the record is extracted.
  TObjMaker inner;
  inner.SetInt(1, 3);
  inner.Enter(2);
  inner.Enter(1);
  inner.SetBool(2, false);
  inner.Enter(3);
  inner.SetCell(1, MakeFloatCell(1.0L / 3));
  inner.SetStr(2, "глубоко"_cp);
  inner.LeaveLevels(3);
  TObjMaker outer;
  outer.SetStr(1, "outer");
  outer.Enter(2);
  // The record goes in as one cell, not as a node. The text must keep that difference: an Object
  // element here, Node elements for the levels around and inside it.
  outer.SetCell(2, inner.ExtractObject(true));
  outer.Leave();
  TObjectPtr record = Extract(outer);
  const std::string text = RecordToXML(record.get());
  EXPECT_NE(text.find("<Object>"), std::string::npos) << text;
  TObjectPtr back(XMLToRecord(text));
  EXPECT_TRUE(CellsEqual(back.get(), record.get()));
  TObjMaker r(back.get(), false);
  r.Enter(2);
  const TCell* object = r.GetCell(2);
  ASSERT_EQ(GetCellType(object), CELL_OBJECT);
  // The object cell belongs to the record under r, so the second maker gets a clone of its own.
  TObjMaker o(CloneCell(object), true);
  EXPECT_EQ(o.GetInt(1), 3);
  o.EnterPath({2, 1}, true);
  // The type is checked, not just the value: false must not come back as an integer 0 or an empty
  // field.
  EXPECT_EQ(GetCellType(o.GetCell(2)), CELL_BOOL);
  EXPECT_TRUE(o.IsNode(3));
  o.Enter(3);
  EXPECT_EQ(o.GetStr(2), "глубоко"_cp);
  EXPECT_EQ(ReadFloatCell(o.GetCell(1), 0), 1.0L / 3);
}

TEST(RecordXml, VersionsUpToOneAreReadOthersRefused) {
  // Takes the whole attribute and not just its value, so that a root without any Version can be
  // built too.
  auto withVersion = [](std::string_view version) {
    return "<?xml version=\"1.0\"?><KxObject " + std::string(version) + "><Value Type=\"6\">1</Value></KxObject>";
  };
  for (std::string_view ok : {"Version=\"1,0\"", "Version=\"1.0\"", "Version=\" 1 \"", "Version=\"0,5\""}) {
    TObjectPtr r(XMLToRecord(withVersion(ok)));
    EXPECT_EQ(TObjMaker(r.get(), false).GetInt(1), 1) << ok;
  }
  // 1,01 is just above the limit. NAN needs a check of its own, since a comparison such as
  // "greater than 1" is false for it and would let it through.
  for (std::string_view bad : {"Version=\"2.0\"", "Version=\"1,01\"", "Version=\"один\"", "Version=\"\"",
                               "Version=\"NAN\"", "Other=\"1\""})
    EXPECT_EQ(MessageOf([&] { XMLToRecord(withVersion(bad)); }), kRecordXmlBadVersion) << bad;
}

TEST(RecordXml, DamagedOrForeignTextsGiveAClearError) {
  auto doc = [](std::string_view body) {
    return "<?xml version=\"1.0\"?><KxObject Version=\"1,0\">" + std::string(body) + "</KxObject>";
  };
  struct Case {
    std::string Text;
    std::string Expected;  // the start of the message
  };
  // These messages are formats with details filled in, so only the part before the first
  // placeholder can be compared. The constants without details are compared from their start in
  // the same way.
  const std::string fmtType = std::string(kRecordXmlBadType.substr(0, kRecordXmlBadType.find('%')));
  const std::string fmtValue = std::string(kRecordXmlBadValue.substr(0, kRecordXmlBadValue.find('%')));
  const std::string fmtMismatch = std::string(kRecordXmlTypeMismatch.substr(0, kRecordXmlTypeMismatch.find('%')));
  const std::string fmtParse = std::string(kRecordXmlParseError.substr(0, kRecordXmlParseError.find('%')));
  const std::string kBadHexText(std::string_view("Неверный шестнадцатеричный текст ячейки"_cp));
  // Order of checks shows in the expected errors. 256 is the first type past one byte, and
  // 4294967296 is 2^32, which must not wrap to 0. An empty text is an error for an integer, though
  // it is valid for a string. In the last case the header claims 0xFFFFFF bytes where 8 are given.
  const Case cases[] = {
      {"", std::string(kRecordXmlNotKxObject)},
      {"<?xml version=\"1.0\"?><Other Version=\"1,0\"/>", std::string(kRecordXmlNotKxObject)},
      {"<KxObject Version=\"1,0\"><Value Type=\"6\">1</Value>", fmtParse},
      {"not xml at all <", fmtParse},
      {doc("<Item/>"), std::string(kRecordXmlUnknownTag)},
      {doc("<Node><value Type=\"6\">1</value></Node>"), std::string(kRecordXmlUnknownTag)},
      {doc("<Value>1</Value>"), fmtType},
      {doc("<Value Type=\"256\">1</Value>"), fmtType},
      {doc("<Value Type=\"-1\">1</Value>"), fmtType},
      {doc("<Value Type=\"six\">1</Value>"), fmtType},
      {doc("<Value Type=\"254\">0c0000fe00000000000000000</Value>"), fmtType},
      {doc("<Value Type=\"6\">12a</Value>"), fmtValue},
      {doc("<Value Type=\"6\">4294967296</Value>"), fmtValue},
      {doc("<Value Type=\"6\"></Value>"), fmtValue},
      {doc("<Value Type=\"5\">maybe</Value>"), fmtValue},
      {doc("<Value Type=\"7\">1e99999</Value>"), fmtValue},
      {doc("<Value Type=\"7\">0x10</Value>"), fmtValue},
      {doc("<Value Type=\"9\">080000090102030</Value>"), kBadHexText},         // odd length
      {doc("<Value Type=\"9\">0800000901020g04</Value>"), kBadHexText},        // not a digit
      {doc("<Value Type=\"9\">0a00000901020304</Value>"), std::string(kDataSizeMismatch)},     // says 10, has 8
      {doc("<Value Type=\"18\">0800000901020304</Value>"), fmtMismatch},
      {doc("<Value Type=\"0\">ffffff0001020304</Value>"), std::string(kDataSizeMismatch)},
  };
  for (const Case& c : cases) {
    const std::string message = MessageOf([&] { XMLToRecord(c.Text); });
    EXPECT_EQ(message.substr(0, c.Expected.size()), c.Expected) << c.Text << "\n" << message;
  }
}

TEST(RecordXml, CellsOverEightMiBAndNestingBeyondTheLimitAreRefused) {
  // Two digits make a byte, so this is one byte over the limit. The header is all zeros and its
  // size is wrong as well, so the expected message also requires the limit to be tested before the
  // size in the header.
  const std::string huge = "<?xml version=\"1.0\"?><KxObject Version=\"1,0\"><Value Type=\"0\">" +
                           std::string(2 * (kMaxCellSize + 1), '0') + "</Value></KxObject>";
  EXPECT_EQ(MessageOf([&] { XMLToRecord(huge); }), kCellTooLarge);

  // Builds well-formed, properly closed nesting, so the depth is the only thing that can be
  // refused.
  auto nested = [](int levels, const char* tag) {
    std::string text = "<?xml version=\"1.0\"?><KxObject Version=\"1,0\">";
    for (int i = 0; i < levels; ++i) text += std::string("<") + tag + ">";
    for (int i = 0; i < levels; ++i) text += std::string("</") + tag + ">";
    return text + "</KxObject>";
  };
  for (const char* tag : {"Node", "Object"}) {
    // One level less than the limit passes and the limit itself fails, as the root element counts
    // as a level too. The very deep text must end in the same error and not in an exhausted stack.
    EXPECT_NO_THROW(TObjectPtr(XMLToRecord(nested(kMaxRecordXmlDepth - 1, tag)))) << tag;
    EXPECT_EQ(MessageOf([&] { XMLToRecord(nested(kMaxRecordXmlDepth, tag)); }), kRecordXmlTooDeep) << tag;
    EXPECT_EQ(MessageOf([&] { XMLToRecord(nested(100000, tag)); }), kRecordXmlTooDeep) << tag;
  }
  // The writer refuses what the reader would.
  TObjMaker m;
  // The same depth as the smallest nesting refused above, so both directions draw the line at one
  // place.
  for (int i = 0; i < kMaxRecordXmlDepth; ++i) m.Enter(1);
  m.SetInt(1, 1);
  TObjectPtr deep = Extract(m);
  EXPECT_EQ(MessageOf([&] { RecordToXML(deep.get()); }), kRecordXmlTooDeep);
}

TEST(RecordXml, ContainersGivenAsHexAreCheckedBeforeUse) {
  // A sound container with header data reads back; the same bytes with a link out of the block do not.
  PObject withHeader = CreateObject(CELL_OBJECT, 2);
  TRoutePtr one(MakeRoute({1}));
  SetObjectCell(withHeader, one.get(), MakeIntCell(9));
  CompactObject(withHeader);
  // The holder owns the container from here on; the raw pointer stays in use only for the hex and
  // the comparison.
  TObjectPtr holder(withHeader);
  const std::string hex = CellToHex(withHeader);
  auto doc = [](const std::string& h) {
    return "<?xml version=\"1.0\"?><KxObject Version=\"1,0\"><Value Type=\"100\">" + h + "</Value></KxObject>";
  };
  TObjectPtr ok(XMLToRecord(doc(hex)));
  EXPECT_TRUE(CellsEqual(TObjMaker(ok.get(), false).GetCell(1), withHeader));
  std::string damaged = hex;
  // Eight digits from position 8 are bytes 4 to 7, right after the four header bytes. The new link
  // is 255, low byte first. Size and type stay correct, so only a check of the structure can find
  // the damage.
  damaged.replace(8, 8, "ff000000");  // the root link far outside the block
  EXPECT_EQ(MessageOf([&] { XMLToRecord(doc(damaged)); }).substr(0, kObjectDamaged.size()), kObjectDamaged);
  // A plain record as hex is something this writer never makes: it would be an Object element.
  TObjMaker plain;
  plain.SetInt(1, 1);
  TObjectPtr plainRecord = Extract(plain);
  EXPECT_EQ(MessageOf([&] { XMLToRecord(doc(CellToHex(plainRecord.get()))); }), kRecordXmlObjectAsHex);
}

TEST(RecordXml, WritingRefusesWhatTheTextCouldNotCarryBack) {
  const uint8_t fiveBytes[5] = {1, 0, 0, 0, 9};
  uint8_t oddFloat[kFloatPayloadSize] = {0};  // first byte not 0xFF
  oddFloat[10] = 0x3f;
  // Each cell would come back different from its text. The INT with bytes 1 0 0 0 9, for example,
  // would be written as 1 and read as four bytes, losing the 9.
  TCellPtr odd[] = {
      TCellPtr(CreateCell(CELL_INT, fiveBytes, 5)),
      TCellPtr(CreateCell(CELL_STR, "abc", 3)),  // no closing zero
      TCellPtr(CreateCell(CELL_STR, nullptr, 0)),
      TCellPtr(CreateCell(CELL_FLOAT, oddFloat, sizeof oddFloat)),
      TCellPtr(CreateCell(CELL_FLOAT, oddFloat, 4)),
  };
  // Each cell gets a record of its own, because the first refusal ends the writing and would hide
  // the others. The message must name the type of the refused cell.
  for (TCellPtr& cell : odd) {
    TObjMaker m;
    m.SetCell(1, CloneCell(cell.get()));
    TObjectPtr record = Extract(m);
    EXPECT_EQ(MessageOf([&] { RecordToXML(record.get()); }),
              Format(kRecordXmlCannotWrite, {static_cast<int>(GetCellType(cell.get()))}))
        << DescribeCell(cell.get());
  }
  // A BOOL holding 1 is true: written "-1".
  TObjMaker m;
  m.SetCell(1, MakeBoolCell(1));
  TObjectPtr record = Extract(m);
  EXPECT_NE(RecordToXML(record.get()).find("<Value Type=\"5\">-1</Value>"), std::string::npos);
  // Not a record at all.
  TCellPtr integer(MakeIntCell(1));
  // A leaf cell and a null pointer get the same error; null is reported and not dereferenced.
  EXPECT_EQ(MessageOf([&] { RecordToXML(integer.get()); }), kRecordXmlNotRecord);
  EXPECT_EQ(MessageOf([&] { RecordToXML(nullptr); }), kRecordXmlNotRecord);
}

TEST(RecordXml, RecognisesRecordTextsByBothWords) {
  EXPECT_TRUE(IsRecordXML(kDocumentedText));
  // The check looks for two words and parses nothing. A yes therefore does not promise that
  // XMLToRecord will accept the text.
  EXPECT_TRUE(IsRecordXML("xml KxObject"));
  // Both words are case-sensitive: this text fails on the first and the next one on the second.
  EXPECT_FALSE(IsRecordXML("<?XML?><KxObject/>"));
  EXPECT_FALSE(IsRecordXML("<?xml version=\"1.0\"?><kxobject/>"));
  EXPECT_FALSE(IsRecordXML("Товар\t12"_cp));
  // An empty record writes the bare root and reads back as an empty record.
  TObjMaker m;
  TObjectPtr empty = Extract(m);
  const std::string text = RecordToXML(empty.get());
  EXPECT_EQ(text, "<?xml version=\"1.0\"?>\n<KxObject Version=\"1,0\" />\n");
  TObjectPtr back(XMLToRecord(text));
  EXPECT_EQ(TObjMaker(back.get(), false).GetFieldCount(0), 0u);
}

}  // namespace
}  // namespace kx
