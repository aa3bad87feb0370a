/*
 * Checks that a tree written as a flat stream of node, down and up records reads back in order. A
 * writer collects the records and hands them over as a cell; a reader takes that cell and steps
 * through it with Next until stiEnd. Hand-made byte streams then check that damaged input raises.
 */
#include "scenario/str_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/errors.h"

namespace kx {
namespace {

TEST(StrTree, EmptyStreamEndsAtOnce) {
  TStrTreeWrite writer;
  TStrTreeRead reader;
  reader.SetCell(writer.ExtractCell());
  EXPECT_EQ(reader.Next(), stiEnd);
  // The end is lasting: asking again past it gives stiEnd, not an error.
  EXPECT_EQ(reader.Next(), stiEnd);
  reader.SetCell(nullptr);
  EXPECT_EQ(reader.Next(), stiEnd);
}

TEST(StrTree, NodeWithChildrenReadsBackInOrder) {
  TStrTreeWrite writer;
  writer.AddNode("ModifyType", "0");
  writer.AddNode("Attrs", "");
  writer.Down();
  writer.AddNode("A", "1");
  writer.AddNode("B", "");
  writer.Up();
  PCell cell = writer.ExtractCell();
  // node: 1, len 10, "ModifyType", len 1, "0"; the bytes are pinned for the first record.
  ASSERT_GE(GetCellDataSize(cell), 20u);
  const uint8_t* data = GetCellData(cell);
  // Tag byte 1, the length 10 as four bytes, lowest first, then the name's first letter.
  EXPECT_EQ(std::vector<uint8_t>(data, data + 6), (std::vector<uint8_t>{1, 10, 0, 0, 0, 'M'}));

  TStrTreeRead reader;
  reader.SetCell(cell);
  std::vector<std::string> seen;
  for (int32_t item; (item = reader.Next()) != stiEnd;)
    seen.push_back(std::to_string(item) + (item == stiNode ? ":" + reader.Name() + "=" + reader.Value() : ""));
  // A node prints as 0 although its tag byte is 1; the bare 1 and 2 come from Down and Up.
  EXPECT_EQ(seen, (std::vector<std::string>{"0:ModifyType=0", "0:Attrs=", "1", "0:A=1", "0:B=", "2"}));
  // The writer is empty after extracting.
  reader.SetCell(writer.ExtractCell());
  EXPECT_EQ(reader.Next(), stiEnd);
}

TEST(StrTree, DamagedStreamsRaise) {
  {
    TCellWriteStream bytes;
    WriteStreamByte(bytes, 4);
    TStrTreeRead reader;
    reader.SetCell(bytes.ExtractCell());
    try {
      reader.Next();
      FAIL() << "unknown record accepted";
    } catch (const EKxException& e) {
      EXPECT_EQ(std::string(e.what()), std::string(kStrTreeStreamError));
    }
  }
  {
    // A node whose name claims more bytes than are left.
    TCellWriteStream bytes;
    WriteStreamByte(bytes, 1);
    // Only one byte follows the claimed 100.
    WriteStreamInt(bytes, 100);
    WriteStreamByte(bytes, 'x');
    TStrTreeRead reader;
    reader.SetCell(bytes.ExtractCell());
    EXPECT_ANY_THROW(reader.Next());
  }
  {
    // A node cut after its name.
    TCellWriteStream bytes;
    WriteStreamByte(bytes, 1);
    WriteStreamText(bytes, "n");
    TStrTreeRead reader;
    reader.SetCell(bytes.ExtractCell());
    EXPECT_ANY_THROW(reader.Next());
  }
}

}  // namespace
}  // namespace kx
