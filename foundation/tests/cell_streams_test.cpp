/*
 * Checks the byte layout that the cell streams write and read, and what they refuse. Values
 * written to a TCellWriteStream come out as the payload of one cell, which a TCellReadStream then
 * reads back in the same order, since the bytes carry no type marks. The other tests cover the
 * wrong direction and damaged length fields.
 */
#include "foundation/cell_streams.h"

#include <gtest/gtest.h>

#include <string>

namespace kx {
namespace {

std::string Payload(const TCell* cell) {
  return std::string(reinterpret_cast<const char*>(GetCellData(cell)), GetCellDataSize(cell));
}

TEST(CellStreamsTest, PrimitivesAreLittleEndianWithoutPadding) {
  TCellWriteStream out;
  WriteStreamByte(out, 0x7F);
  WriteStreamInt(out, -2);
  WriteStreamText(out, "ab");
  TCellPtr small(MakeIntCell(0x01020304));
  WriteStreamCell(out, small.get());
  WriteStreamCell(out, nullptr);
  TCellPtr raw(out.ExtractCell());
  EXPECT_EQ(GetCellType(raw.get()), CELL_NONE);
  // The literal holds zero bytes, so its length of 27 must be given. It is split before "ab"
  // because a and b are hex digits and would be drawn into the escape in front of them.
  EXPECT_EQ(Payload(raw.get()), std::string("\x7F"                  // byte
                                            "\xFE\xFF\xFF\xFF"      // integer -2
                                            "\x02\x00\x00\x00" "ab" // text: length, bytes
                                            "\x08\x00\x00\x00"      // cell: size 8
                                            "\x08\x00\x00\x06"      // its header: size 8, type INT
                                            "\x04\x03\x02\x01"      // its payload
                                            "\x00\x00\x00\x00",     // no cell
                                            1 + 4 + 6 + 12 + 4));
  EXPECT_EQ(out.GetSize(), 0);  // extracting empties the stream

  TCellReadStream in(raw.get());
  EXPECT_EQ(ReadStreamByte(in), 0x7F);
  EXPECT_EQ(ReadStreamInt(in), -2);
  EXPECT_EQ(ReadStreamText(in), "ab");
  TCellPtr back(ReadStreamCell(in));
  EXPECT_TRUE(CellsEqual(back.get(), small.get()));
  EXPECT_EQ(ReadStreamCell(in), nullptr);
  EXPECT_TRUE(in.AtEnd());
  EXPECT_THROW(ReadStreamByte(in), EReadError);
}

TEST(CellStreamsTest, EachStreamRefusesTheOtherDirection) {
  TCellWriteStream out;
  char byte = 0;
  try {
    out.Read(&byte, 1);
    // Reached only if the call did not raise, and then fails the test.
    FAIL();
  } catch (const EKxException& e) {
    EXPECT_EQ(e.Message, kStreamReadRefused);
  }
  TCellReadStream in;
  EXPECT_TRUE(in.AtEnd());  // no cell: nothing to read
  try {
    in.Write(&byte, 1);
    FAIL();
  } catch (const EKxException& e) {
    EXPECT_EQ(e.Message, kStreamWriteRefused);
  }
}

TEST(CellStreamsTest, DamagedLengthsAreRefusedBeforeReading) {
  // Raw bytes put into a cell as its payload. In the fourth case the outer size says 8 while the
  // cell's own header says 9.
  struct Case {
    std::string bytes;
    bool text;  // read as text, else as cell
  };
  const Case cases[] = {
      {std::string("\xFF\xFF\xFF\xFF", 4), true},                  // negative text length
      {std::string("\x05\x00\x00\x00" "abc", 7), true},            // longer than what is left
      {std::string("\x03\x00\x00\x00" "abc", 7), false},           // cell below its header
      {std::string("\x08\x00\x00\x00\x09\x00\x00\x06" "1234", 12), false},  // header disagrees
      {std::string("\x00\x00\x00\x7F", 4), false},                 // far beyond what is left
  };
  for (const Case& c : cases) {
    // The cell must outlive the stream that reads from it, so it is declared first.
    TCellPtr cell(CreateCell(CELL_NONE, c.bytes.data(), c.bytes.size()));
    TCellReadStream in(cell.get());
    // In the cell branch the result is wrapped in a TCellPtr, so a cell returned against
    // expectation would still be freed.
    if (c.text) EXPECT_THROW(ReadStreamText(in), EKxException) << CellToHex(cell.get());
    else EXPECT_THROW(TCellPtr(ReadStreamCell(in)), EKxException) << CellToHex(cell.get());
  }
}

}  // namespace
}  // namespace kx
