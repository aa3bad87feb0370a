/*
 * Pins down the cell format byte by byte: a four-byte header with size and type, followed by the
 * payload. Cells are built by the typed makers, then read back, compared, described, turned into
 * hex text, sent through streams and files, and zipped. Much of the rest feeds in damaged cells
 * and compares the exact error message. Raw PCell values belong to whoever received them, so the
 * tests wrap them with Own or pass them to FreeCell.
 */
#include "foundation/cells.h"

#include <gtest/gtest.h>

#include "platform/tests/error_text.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <random>

#include "foundation/zstream.h"
#include "platform/tests/temp_folder.h"

namespace kx {
namespace {

// Takes over the cell, which is then freed at the end of the scope, also when a check or a call
// leaves it early.
TCellPtr Own(PCell c) { return TCellPtr(c); }

// The whole block, header included, as the size in the header counts both.
std::string Bytes(const TCell* c) { return std::string(reinterpret_cast<const char*>(c), GetCellSize(c)); }

using testing::MessageOf;

// The header is one little-endian word with the size in the low 24 bits and the type in the top
// byte. Three payload bytes give size 7, so 07 00 00, followed by type 09.
TEST(Cells, HeaderHoldsSizeAndTypeAndPayloadFollows) {
  auto c = Own(CreateCell(CELL_FLAGS, "abc", 3));
  EXPECT_EQ(Bytes(c.get()), std::string("\x07\x00\x00\x09" "abc", 7));
  EXPECT_EQ(GetCellType(c.get()), CELL_FLAGS);
  EXPECT_EQ(GetCellSize(c.get()), 7u);
  EXPECT_EQ(GetCellDataSize(c.get()), 3u);
  SetCellType(c.get(), 0xAB);
  EXPECT_EQ(GetCellSize(c.get()), 7u);
  // Changes the header only, while the payload stays as it was. With size 6 the hex text ends
  // after 61 62 and no longer shows the third byte, 63.
  SetCellSize(c.get(), 6);
  EXPECT_EQ(GetCellType(c.get()), 0xAB);
  EXPECT_EQ(CellToHex(c.get()), "060000ab6162");

  // Without source bytes the payload is filled with zeros: 4 + 5 = 9 bytes in all.
  auto zero = Own(CreateCell(3, nullptr, 5));
  EXPECT_EQ(CellToHex(zero.get()), "0900000300000000" "00");

  // A header can also be written into a caller's own buffer: type 6 in the top byte and size 8
  // give 0x06000008.
  uint8_t block[8];
  InitCellHeader(block, CELL_INT, 8);
  EXPECT_EQ(ReadCellHeader(block), 0x06000008u);
}

// No cell and a cell without payload are different things: the first has size 0, the second has
// size 4 for its header, and the two do not compare equal. Both give a null data pointer.
TEST(Cells, NoCellAndEmptyPayloadAreOrdinaryValues) {
  EXPECT_EQ(GetCellType(nullptr), 0);
  EXPECT_EQ(GetCellSize(nullptr), 0u);
  EXPECT_EQ(GetCellDataSize(nullptr), 0u);
  EXPECT_EQ(GetCellData(static_cast<const TCell*>(nullptr)), nullptr);
  EXPECT_EQ(CloneCell(nullptr), nullptr);
  EXPECT_EQ(CellToHex(nullptr), "");
  PCell none = nullptr;
  FreeCell(none);
  auto empty = Own(CreateCell(CELL_NONE, nullptr, 0));
  EXPECT_EQ(GetCellSize(empty.get()), 4u);
  EXPECT_EQ(GetCellData(empty.get()), nullptr);
  EXPECT_TRUE(CellsEqual(nullptr, nullptr));
  EXPECT_FALSE(CellsEqual(nullptr, empty.get()));
  EXPECT_FALSE(CellsEqual(empty.get(), nullptr));
}

TEST(Cells, EightMebibyteLimit) {
  // The limit counts the header: 0x7FFFFC + 4 is exactly 0x800000, and one more payload byte is
  // refused.
  auto biggest = Own(CreateCell(CELL_NONE, nullptr, 0x7FFFFC));
  EXPECT_EQ(GetCellSize(biggest.get()), 0x800000u);
  EXPECT_EQ(MessageOf([] { CreateCell(CELL_NONE, nullptr, 0x7FFFFD); }), "Размер ячейки >8Mb"_cp);
  PCell c = MakeIntCell(1);
  EXPECT_EQ(MessageOf([&] { ResizeCell(c, 0x7FFFFD); }), "Размер ячейки >8Mb"_cp);
  // The same length is too much for a string, whose terminating zero brings the block to 0x800001.
  EXPECT_EQ(MessageOf([] { MakeStrCell(std::string(0x7FFFFC, 'x')); }), "Размер ячейки >8Mb"_cp);
  EXPECT_EQ(ReadIntCell(c), 1);  // a refused resize leaves the cell as it was
  FreeCell(c);
}

TEST(Cells, ResizeKeepsTypeAndBytes) {
  PCell c = MakeStrCell("abc");
  // The new size is that of the payload. "abc" and its terminator take four bytes, so two zero
  // bytes are added and the block becomes 10.
  ResizeCell(c, 6);
  EXPECT_EQ(Bytes(c), std::string("\x0a\x00\x00\x08" "abc\0\0\0", 10));
  // Shrinking cuts plainly at the byte, so the string loses its terminator as well.
  ResizeCell(c, 2);
  EXPECT_EQ(Bytes(c), std::string("\x06\x00\x00\x08" "ab", 6));
  FreeCell(c);
  // FreeCell clears the caller's variable.
  EXPECT_EQ(c, nullptr);
}

// Expected blocks as hex text, header first. The signed and unsigned makers share type 06, and the
// rectangle, point and digest makers leave the type at 0. Strings carry a terminating zero, so
// even "" has one payload byte. The float payload is 11 bytes: an FF byte, then the 80-bit value
// with its lowest byte first.
TEST(Cells, TypedMakersWriteTheExactBytes) {
  struct Case {
    PCell cell;
    const char* hex;
  } cases[] = {
      {MakeIntCell(1), "0800000601000000"},
      {MakeIntCell(-2), "08000006feffffff"},
      {MakeCardinalCell(0xFFFFFFFEu), "08000006feffffff"},
      {MakeBoolCell(-1), "08000005ffffffff"},
      {MakeBoolCell(0), "0800000500000000"},
      {MakeStrCell(""), "0500000800"},
      {MakeStrCell("ab"), "0700000861620"
                          "0"},
      {MakeFloatCell(1.0L), "0f000007ff0000000000000080ff3f"},
      {MakeFlagsCell("\x01\x02\x03\x04", 4), "0800000901020304"},
      {MakeRectCell(MakeRect(1, 2, -1, 3)), "1400000001000000" "02000000ffffffff03000000"},
      {MakePointCell(TPoint{5, 6}), "0c0000000500000006000000"},
      {MakeDigestCell("0123456789abcdef"), "1400000030313233343536373839616263646566"},
      {MakeGUIDCell("\x10\x32\x54\x76\x98\xba\xdc\xfe\x01\x23\x45\x67\x89\xab\xcd\xef"),
       "14000012" "1032547698badcfe0123456789abcdef"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(CellToHex(c.cell), c.hex);
    FreeCell(c.cell);
  }
  // A ROUTE cell copies the route block, capacity word as it was.
  TRoute r = AllocRoute(8);
  RouteAppend(r, 3);
  RouteAppend(r, 0x102);
  auto rc = Own(MakeRouteCell(r));
  EXPECT_EQ(CellToHex(rc.get()), "1400000a" "08000200" "03000000" "02010000" "00000000");
  FreeRoute(r);
  EXPECT_EQ(MakeRouteCell(nullptr), nullptr);
}

// Reading no cell is not an error: it gives zero, an empty text or the default passed in. A cell
// of another type raises the message of the reader that was called.
TEST(Cells, TypedReadersGiveValuesDefaultsAndTheirMessages) {
  auto i = Own(MakeIntCell(-7));
  auto b = Own(MakeBoolCell(2));
  auto s = Own(MakeStrCell("Привет"_cp));
  auto f = Own(MakeFloatCell(0.1L));
  auto fl = Own(MakeFlagsCell("\x78\x56\x34\x12", 4));
  auto fl3 = Own(MakeFlagsCell("abc", 3));
  const uint8_t g16[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  auto g = Own(MakeGUIDCell(g16));

  EXPECT_EQ(ReadIntCell(i.get()), -7);
  // The same four bytes read as unsigned: 2^32 - 7.
  EXPECT_EQ(ReadCardinalCell(i.get()), 0xFFFFFFF9u);
  EXPECT_EQ(ReadIntCell(nullptr), 0);
  EXPECT_TRUE(ReadBoolCell(b.get(), false));  // any non-zero value is true
  EXPECT_TRUE(ReadBoolCell(nullptr, true));
  EXPECT_FALSE(ReadBoolCell(nullptr, false));
  EXPECT_EQ(ReadStrCell(s.get()), "Привет"_cp);
  EXPECT_EQ(ReadStrCell(nullptr), "");
  EXPECT_EQ(ReadFloatCell(f.get(), 5), 0.1L);  // the full 80-bit value comes back
  // Shows that the value was not narrowed to double on the way, since 0.1 differs between the two
  // precisions.
  EXPECT_NE(ReadFloatCell(f.get(), 5), static_cast<long double>(0.1));
  EXPECT_EQ(ReadFloatCell(nullptr, 2.5L), 2.5L);
  EXPECT_EQ(ReadFlagsCell(fl.get()), 0x12345678u);
  EXPECT_EQ(ReadFlagsCell(nullptr), 0u);
  uint8_t back[16];
  ReadGUIDCell(g.get(), back);
  EXPECT_EQ(std::memcmp(back, g16, 16), 0);
  ReadGUIDCell(nullptr, back);
  // The buffer still holds the earlier GUID, so zeros here mean that reading no cell clears it and
  // does not leave it alone.
  EXPECT_EQ(back[0] | back[15], 0);
  struct G {
    uint64_t a, b;
  };
  // The first eight bytes, 1 to 8, seen as one little-endian number.
  EXPECT_EQ(ReadGUIDCellAs<G>(g.get()).a, 0x0807060504030201u);
  EXPECT_EQ(ReadRectCell(nullptr), TRect{});

  // Flags of three bytes have the right type but still get the type message, while a GUID cell of
  // 15 bytes gets the size message.
  struct Case {
    std::function<void()> read;
    std::string_view message;
  } cases[] = {
      {[&] { ReadBoolCell(i.get(), false); }, "Ячейка не является булевым значением"_cp},
      {[&] { ReadIntCell(s.get()); }, "Ячейка не является целым числом"_cp},
      {[&] { ReadCardinalCell(b.get()); }, "Ячейка не является целым числом"_cp},
      {[&] { ReadStrCell(i.get()); }, "Ячейка не является строкой"_cp},
      {[&] { ReadFlagsCell(i.get()); }, "Ячейка не является набором флагов"_cp},
      {[&] { ReadFlagsCell(fl3.get()); }, "Ячейка не является набором флагов"_cp},
      {[&] { ReadRouteCell(i.get()); }, "Ячейка не является путем"_cp},
      {[&] { uint8_t x[16]; ReadGUIDCell(i.get(), x); }, "Не GUID"_cp},
      {[&] {
         PCell short_guid = CreateCell(CELL_GUID, nullptr, 15);
         // Owns the short cell, so it is freed when the read below raises.
         TCellPtr own(short_guid);
         uint8_t x[16];
         ReadGUIDCell(short_guid, x);
       },
       "Несовпадение размера данных"_cp},
      {[&] { int32_t x; ReadCellInto(s.get(), &x, 4); }, "Несовпадение размера данных"_cp},
  };
  for (const auto& c : cases) EXPECT_EQ(MessageOf(c.read), c.message);
  int32_t x = 0;
  ReadCellInto(i.get(), &x, 4);
  EXPECT_EQ(x, -7);
}

// Most payloads here are one byte short of what the reader needs, for instance 10 bytes for a
// float that takes 11. CompareCells must refuse such a cell too.
TEST(Cells, ShortCellsFromOutsideAreRefusedNotOverread) {
  // Cells whose payload is too short for their type, as a damaged file could hold them.
  const struct {
    uint8_t type;
    size_t payload;
    std::function<void(const TCell*)> read;
  } cases[] = {
      {CELL_INT, 3, [](const TCell* c) { ReadIntCell(c); }},
      {CELL_BOOL, 0, [](const TCell* c) { ReadBoolCell(c, false); }},
      {CELL_FLOAT, 10, [](const TCell* c) { ReadFloatCell(c, 0); }},
      {CELL_NONE, 15, [](const TCell* c) { ReadRectCell(c); }},
      {CELL_NONE, 7, [](const TCell* c) { ReadPointCell(c); }},
      {CELL_NONE, 15, [](const TCell* c) { uint8_t d[16]; ReadDigestCell(c, d); }},
      {CELL_ROUTE, 4, [](const TCell* c) { ReadRouteCell(c); }},
      {CELL_INT, 3, [](const TCell* c) { auto z = Own(MakeIntCell(0)); CompareCells(c, z.get()); }},
  };
  for (const auto& c : cases) {
    auto cell = Own(CreateCell(c.type, nullptr, c.payload));
    EXPECT_EQ(MessageOf([&] { c.read(cell.get()); }), "Несовпадение размера данных"_cp) << int(c.type);
  }
  // A route block whose count runs past the payload, or whose terminator is missing.
  const uint32_t longCount[3] = {0x00090009, 1, 0};
  auto bad = Own(CreateCell(CELL_ROUTE, longCount, sizeof longCount));
  EXPECT_THROW(ReadRouteCell(bad.get()), EKxException);
  // The count of 1 fits, but the word after the element is 5 where the terminating zero belongs.
  const uint32_t noTerminator[3] = {0x00010001, 1, 5};
  auto bad2 = Own(CreateCell(CELL_ROUTE, noTerminator, sizeof noTerminator));
  EXPECT_THROW(ReadRouteCell(bad2.get()), EKxException);
  // Describing a cell does not raise for damaged content; the text says that no description was
  // obtained.
  EXPECT_EQ(DescribeCell(bad.get()), "ROUTE = [описание ячейки не получено]"_cp);
}

TEST(Cells, RouteCellReadsInPlace) {
  TRoutePtr r(MakeRoute({4, 5, 6}));
  auto c = Own(MakeRouteCell(r.get()));
  TConstRoute back = ReadRouteCell(c.get());
  EXPECT_TRUE(RoutesEqual(back, r.get()));
  // The route points into the cell, four bytes into the payload and past the word with capacity
  // and count. It is therefore valid only as long as the cell, and must not be freed as a route.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(back), GetCellData(c.get()) + 4);
  EXPECT_EQ(ReadRouteCell(nullptr), nullptr);
}

// Numbers are written with a decimal comma and 15 significant digits, flags as eight hex digits.
// GUID cells have no name here and appear as an unknown type.
TEST(Cells, DescriptionByType) {
  auto g = Own(MakeGUIDCell("0123456789abcdef"));
  auto empty = Own(CreateCell(CELL_NONE, nullptr, 0));
  TRoutePtr r(MakeRoute({1, 2, 3}));
  // The loop frees each cell in the table, so cells owned elsewhere enter it as clones.
  struct Case {
    PCell cell;
    std::string text;
  } cases[] = {
      {MakeIntCell(7), "INT = 7"},
      {MakeIntCell(-2147483647 - 1), "INT = -2147483648"},
      {MakeBoolCell(-1), "BOOL = True"},
      {MakeBoolCell(0), "BOOL = False"},
      {MakeFloatCell(1.5L), "FLOAT = 1,5"},
      {MakeFloatCell(2.0L / 3), "FLOAT = 0,666666666666667"},
      {MakeStrCell("abc"), "STR = abc"},
      {MakeStrCell(""), "STR = "},
      {MakeFlagsCell("\xef\xbe\xad\x0e", 4), "FLAGS = 0EADBEEF"},
      {MakeRouteCell(r.get()), "ROUTE = 1.2.3"},
      {CloneCell(g.get()), std::string("Неизвестный тип = [описание ячейки не получено]"_cp)},
      {CreateCell(CELL_NODE, nullptr, 8), std::string("NODE = [описание ячейки не получено]"_cp)},
      {CloneCell(empty.get()), std::string("none = [описание ячейки не получено]"_cp)},
  };
  for (auto& c : cases) {
    EXPECT_EQ(DescribeCell(c.cell), c.text);
    FreeCell(c.cell);
  }
  EXPECT_EQ(DescribeCell(nullptr), "nil");
  EXPECT_EQ(GetCellTypeName(nullptr), "none");
}

// No cell compares as the zero value of the other side's type: equal to 0 and False, above -3 and
// -0.5, below "a".
TEST(Cells, Comparison) {
  // The smallest integer against 1 rules out comparing by plain subtraction, which would wrap to
  // 2147483647 and give the wrong sign.
  auto i0 = Own(MakeIntCell(0)), i5 = Own(MakeIntCell(5)), imin = Own(MakeIntCell(-2147483647 - 1)),
       i1 = Own(MakeIntCell(1)), ineg = Own(MakeIntCell(-3));
  auto sa = Own(MakeStrCell("a")), sab = Own(MakeStrCell("ab")), sabc = Own(MakeStrCell("abc"));
  // Stored as -1 and 1, yet equal when compared, as only zero or non-zero counts.
  auto bt = Own(MakeBoolCell(-1)), bt2 = Own(MakeBoolCell(1)), bf = Own(MakeBoolCell(0));
  // The two values differ only beyond double precision, so the comparison must use the full 80
  // bits.
  auto f1 = Own(MakeFloatCell(1.0L)), f2 = Own(MakeFloatCell(1.0L + 1e-18L)), fneg = Own(MakeFloatCell(-0.5L));
  auto n1 = Own(CreateCell(CELL_NONE, "\x01\x02", 2)), n2 = Own(CreateCell(CELL_NONE, "\x01\x05", 2));
  struct Case {
    const TCell* a;
    const TCell* b;
    int sign;
  } cases[] = {
      {nullptr, i0.get(), 0},      {nullptr, i5.get(), -1},     {ineg.get(), nullptr, -1},
      {nullptr, sa.get(), -1},     {sa.get(), nullptr, 1},      {nullptr, nullptr, 0},
      {nullptr, bf.get(), 0},      {nullptr, bt.get(), -1},     {nullptr, fneg.get(), 1},
      {sab.get(), sabc.get(), -1}, {sabc.get(), sab.get(), 1},  {sa.get(), sa.get(), 0},
      {imin.get(), i1.get(), -1},  {i5.get(), i1.get(), 1},     {bf.get(), bt.get(), -1},
      {bt.get(), bt2.get(), 0},    {f1.get(), f2.get(), -1},    {n1.get(), n2.get(), -1},
  };
  for (const auto& c : cases) {
    const int r = CompareCells(c.a, c.b);
    // Only the sign is checked in the table, so both sides are reduced to -1, 0 or 1.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << DescribeCell(c.a) << " vs " << DescribeCell(c.b);
  }
  // The first differing byte decides with its difference.
  EXPECT_EQ(CompareCells(n1.get(), n2.get()), 2 - 5);
  EXPECT_EQ(MessageOf([&] { CompareCells(i1.get(), sa.get()); }), "Типы ячеек не совпадают"_cp);
}

TEST(Cells, CellsEqualComparesWholeBlocks) {
  auto a = Own(MakeIntCell(3)), b = Own(MakeIntCell(3)), c = Own(MakeCardinalCell(4)), d = Own(MakeBoolCell(3));
  EXPECT_TRUE(CellsEqual(a.get(), b.get()));
  EXPECT_TRUE(CellsEqual(a.get(), a.get()));
  EXPECT_FALSE(CellsEqual(a.get(), c.get()));
  EXPECT_FALSE(CellsEqual(a.get(), d.get()));  // the header takes part
  auto clone = Own(CloneCell(c.get()));
  EXPECT_TRUE(CellsEqual(clone.get(), c.get()));
  EXPECT_NE(clone.get(), c.get());
}

TEST(Cells, HexTextRoundTripsAndRefusesWhatIsNotACell) {
  auto s = Own(MakeStrCell("Кот"_cp));
  const std::string hex = CellToHex(s.get());
  // Size 8, type 08, the three Windows-1251 letters and the terminating zero.
  EXPECT_EQ(hex, "08000008caeef200");
  auto back = Own(HexToCell(hex));
  EXPECT_TRUE(CellsEqual(back.get(), s.get()));
  auto upper = Own(HexToCell("0800000601000000"));
  EXPECT_EQ(ReadIntCell(upper.get()), 1);
  EXPECT_EQ(HexToCell(""), nullptr);
  // In order: an odd number of digits, a character that is no hex digit, a header size of 9 over 8
  // bytes, and a text shorter than a header.
  for (const char* bad : {"080000060100000", "0800000601000g00", "0900000601000000", "0800"})
    EXPECT_THROW(HexToCell(bad), EKxException) << bad;
}

// Cells stand in the stream back to back with nothing between them; the size in each header tells
// the reader where the next one starts.
TEST(Cells, StreamAndFileTransfer) {
  testing::TempFolder tmp;
  auto s = Own(MakeStrCell("hello"));
  TMemoryStream m;
  WriteCellToStream(s.get(), m);
  auto i = Own(MakeIntCell(9));
  WriteCellToStream(i.get(), m);
  m.SetPosition(0);
  auto s2 = Own(ReadCellFromStream(m));
  auto i2 = Own(ReadCellFromStream(m));
  EXPECT_TRUE(CellsEqual(s.get(), s2.get()));
  EXPECT_TRUE(CellsEqual(i.get(), i2.get()));

  // The name has no folder part, which both saving and loading must accept. The file holds the
  // bare block and nothing else, as the last check shows.
  SaveCellToFile(s.get(), "dir-less.cell");
  auto f = Own(LoadCellFromFile("dir-less.cell"));
  EXPECT_TRUE(CellsEqual(f.get(), s.get()));
  TMemoryStream disk;
  disk.LoadFromFile("dir-less.cell");
  EXPECT_EQ(disk.View(), Bytes(s.get()));
}

TEST(Cells, DamagedStreamsGiveClearErrors) {
  // Sizes 3 and 0 are below the header's own four bytes; 0x800001 and 0xFFFFFF are above the
  // limit. The last two cases end inside the payload and inside the header.
  struct Case {
    std::string bytes;
    std::string message;
  } cases[] = {
      {std::string("\x03\x00\x00\x06", 4), std::string("Неверный размер ячейки"_cp)},
      {std::string("\x00\x00\x00\x06", 4), std::string("Неверный размер ячейки"_cp)},
      {std::string("\x01\x00\x80\x00", 4), std::string("Размер ячейки >8Mb"_cp)},
      {std::string("\xff\xff\xff\x00", 4), std::string("Размер ячейки >8Mb"_cp)},
      {std::string("\x08\x00\x00\x06\x01\x00", 6), "Stream read error"},
      {std::string("\x08\x00", 2), "Stream read error"},
  };
  for (const auto& c : cases) {
    TReadOnlyMemoryStream in(c.bytes.data(), static_cast<int64_t>(c.bytes.size()));
    EXPECT_EQ(MessageOf([&] { ReadCellFromStream(in); }), c.message);
  }
  // Exactly 8 MiB is accepted.
  std::string big(0x800000, '\0');
  // Sets the low 24 bits of the header to 0x800000, header included, and leaves the type at 0.
  big[2] = '\x80';
  TReadOnlyMemoryStream in(big.data(), static_cast<int64_t>(big.size()));
  auto c = Own(ReadCellFromStream(in));
  EXPECT_EQ(GetCellSize(c.get()), 0x800000u);
}

TEST(Cells, ZippedCellRoundTripsByteForByte) {
  // A fixed seed gives the same text on every run.
  std::mt19937 rng(5);
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "lorem ipsum dolor "[rng() % 18];
  auto cells = {MakeStrCell(text), MakeIntCell(1), CreateCell(CELL_NONE, nullptr, 0), MakeFloatCell(-1e300L)};
  for (PCell c : cells) {
    auto z = Own(ZipCell(c, CELL_ZIPPED));
    EXPECT_EQ(GetCellType(z.get()), CELL_ZIPPED);
    // The payload is a zlib stream of the whole block, header included.
    TZBuffer plain = ZDecompressBuffer(GetCellData(z.get()), GetCellDataSize(z.get()));
    EXPECT_EQ(plain.view(), Bytes(c));
    auto back = Own(UnzipCell(z.get()));
    EXPECT_TRUE(CellsEqual(back.get(), c));
    PCell own = c;
    FreeCell(own);
  }
  auto s = Own(MakeStrCell(text));
  auto z0 = Own(ZipCell(s.get(), 0));
  EXPECT_EQ(GetCellType(z0.get()), 0);
  // The text draws on 11 different characters, which need under four bits each, so the zipped cell
  // must come out well below two thirds.
  EXPECT_LT(GetCellSize(z0.get()), GetCellSize(s.get()) * 2 / 3);
  EXPECT_EQ(ZipCell(nullptr), nullptr);
  EXPECT_EQ(UnzipCell(nullptr), nullptr);
}

TEST(Cells, DamagedZippedCellsRaise) {
  auto s = Own(MakeStrCell(std::string(5000, 'q') + "tail"));
  auto z = Own(ZipCell(s.get()));
  const uint32_t zsize = GetCellDataSize(z.get());
  auto withPayload = [](const uint8_t* p, size_t n) { return Own(CreateCell(CELL_ZIPPED, p, n)); };
  const uint8_t* zp = GetCellData(z.get());

  // Cuts into the four-byte checksum at the end: the data is complete, but the stream never
  // reaches its end.
  auto truncated = withPayload(zp, zsize - 3);
  EXPECT_EQ(MessageOf([&] { UnzipCell(truncated.get()); }), "buffer error");
  auto nothing = withPayload(zp, 0);
  EXPECT_EQ(MessageOf([&] { UnzipCell(nothing.get()); }), "buffer error");
  std::string flipped(reinterpret_cast<const char*>(zp), zsize);
  flipped[zsize - 1] ^= 1;  // Adler-32 trailer
  auto badSum = withPayload(reinterpret_cast<const uint8_t*>(flipped.data()), zsize);
  EXPECT_EQ(MessageOf([&] { UnzipCell(badSum.get()); }), "data error");
  auto garbage = withPayload(reinterpret_cast<const uint8_t*>("garbage!"), 8);
  EXPECT_EQ(MessageOf([&] { UnzipCell(garbage.get()); }), "data error");

  // A zlib stream whose inflated header does not match its length is not a cell.
  const std::string wrongSize = std::string("\x10\x00\x00\x06", 4) + "abcd";
  TZBuffer w = ZCompressBuffer(wrongSize.data(), wrongSize.size());
  auto short_ = withPayload(w.data(), w.size());
  EXPECT_EQ(MessageOf([&] { UnzipCell(short_.get()); }), "buffer error");
  // The opposite case: the header claims 5 bytes, but inflating yields 8.
  const std::string longer = std::string("\x05\x00\x00\x06", 4) + "abcd";
  TZBuffer l = ZCompressBuffer(longer.data(), longer.size());
  auto long_ = withPayload(l.data(), l.size());
  EXPECT_EQ(MessageOf([&] { UnzipCell(long_.get()); }), "Несовпадение размера данных"_cp);
  // A header claiming more than 8 MiB is refused before anything is allocated for it.
  const std::string huge = std::string("\xff\xff\xff\x06", 4);
  TZBuffer h = ZCompressBuffer(huge.data(), huge.size());
  auto huge_ = withPayload(h.data(), h.size());
  EXPECT_EQ(MessageOf([&] { UnzipCell(huge_.get()); }), "Размер ячейки >8Mb"_cp);
  // The zlib errors are EZDecompressionError.
  EXPECT_THROW(UnzipCell(truncated.get()), EZDecompressionError);
}

}  // namespace
}  // namespace kx
