/*
 * Exercises points that address cells in a container by a current route plus up to two child ids,
 * where an id of 0 adds no step. The tests write through HDSPPtr and then check data, flag bytes,
 * child counts and routes, mostly through the DataAt helper. In a leaf's flag byte the two lowest
 * bits hold the kind and the higher bits are kept apart from it, while the value 254 marks a node.
 * Further tests cover copying trees, sharing and handing over the container, and reading a
 * container rebuilt from its bytes.
 */
#include "objmodel/hds_point.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/errors.h"

namespace kx {
namespace {

// Returns the whole cell, its four header bytes included, so a test can compare the exact layout
// and not just the payload.
std::string Bytes(const TCell* cell) {
  return std::string(reinterpret_cast<const char*>(cell), GetCellSize(cell));
}

// Turns a null result into a marker text, so that absent data can be told from data of length
// zero.
std::string DataAt(THDSPoint& p, int32_t a = 0, int32_t b = 0) {
  uint32_t size = 0;
  const uint8_t* d = p.GetData(size, a, b);
  return d ? std::string(reinterpret_cast<const char*>(d), size) : std::string("<nil>");
}

TEST(HDSPointTest, AFreshPointOnAnEmptyContainerReadsNothing) {
  HDSPPtr p(true);
  // Starts at a nonzero value to prove that GetData sets the size to 0 even when it returns null.
  uint32_t size = 7;
  EXPECT_EQ(p.GetFlagByte(), 0);
  EXPECT_EQ(p.GetKind(), 0);
  EXPECT_EQ(p.GetData(size), nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(p.GetChildCount(), 0u);
  EXPECT_EQ(p.GetFlagByte(4, 2), 0);
}

TEST(HDSPointTest, SetKindTwoOnAnAbsentPositionMakesAnEmptyCellWithoutData) {
  HDSPPtr p(true);
  p.SetKind(kFlagEmpty, 1);
  ASSERT_NE(p.GetCell(1), nullptr);
  EXPECT_EQ(p.GetFlagByte(1), kFlagEmpty);
  EXPECT_EQ(DataAt(p, 1), "<nil>");
  EXPECT_EQ(GetCellDataSize(p.GetCell(1)), 0u);
}

TEST(HDSPointTest, WriteDataKindKeepsFlagBitsAndWriteDataKeepsTheWholeByte) {
  HDSPPtr p(true);
  p.WriteDataKind("x", 1, kFlagPresent, 1);
  p.SetBit2(true, 1);
  p.SetBit4(true, 1);
  p.WriteDataKind("ab", 2, kFlagPresent, 1);
  // Cell: size 6 and flag byte 0x15 (kind 1, bits 2 and 4), then the payload.
  EXPECT_EQ(Bytes(p.GetCell(1)), std::string("\x06\x00\x00\x15" "ab", 6));
  // Only the kind changes: 0x15 has kind 1 with bits 2 and 4, and kind 3 over the same bits gives
  // 0x17.
  p.WriteDataKind("ab", 2, kFlagListLink, 1);
  EXPECT_EQ(p.GetFlagByte(1), 0x17);

  p.SetFlagByte(0xE6, 2);  // unused bits 5-7 set, kind 2, bit 2
  p.WriteData("q", 1, 2);
  EXPECT_EQ(p.GetFlagByte(2), 0xE6);
  EXPECT_TRUE(p.GetBit2(2));
  EXPECT_FALSE(p.GetBit3(2));
  EXPECT_EQ(DataAt(p, 2), "<nil>");  // kind 2 reads no data although the cell holds a byte
  // Replacing kind 2 by kind 1 turns 0xE6 into 0xE5 and leaves the upper bits alone. The byte
  // written earlier was still in the cell, so it becomes readable again.
  p.SetKind(kFlagPresent, 2);
  EXPECT_EQ(p.GetFlagByte(2), 0xE5);
  EXPECT_EQ(DataAt(p, 2), "q");
}

TEST(HDSPointTest, ANodeReadsAsPresentAndRefusesAFlagByte) {
  HDSPPtr p(true);
  // Writing at 1.2 makes position 1 a node. Its child count is 2, the highest slot in use,
  // although slot 1 was never written.
  p.WriteData("v", 1, 1, 2);
  EXPECT_EQ(p.GetFlagByte(1), kFlagPresent);
  EXPECT_EQ(p.GetChildCount(1), 2u);
  // Retyping the NODE would orphan its cells; a leaf typed 254 would be read as a NODE.
  EXPECT_THROW(p.SetKind(kFlagEmpty, 1), EKxException);
  EXPECT_THROW(p.SetFlagByte(CELL_NODE, 1, 2), EKxException);
  EXPECT_EQ(DataAt(p, 1, 2), "v");
  EXPECT_EQ(p.GetFlagByte(1, 2), 0);
  // Kind 2 over a flag byte with bits 2-7 set would give 254: refused, the cell stays.
  p.SetFlagByte(0xFD, 1, 2);
  EXPECT_THROW(p.WriteDataKind("w", 1, kFlagEmpty, 1, 2), EKxException);
  EXPECT_THROW(p.SetKind(kFlagEmpty, 1, 2), EKxException);
  EXPECT_EQ(p.GetFlagByte(1, 2), 0xFD);
  EXPECT_EQ(DataAt(p, 1, 2), "v");
}

TEST(HDSPointTest, EnterAndLeaveRestoreTheRouteAlsoWhenAChildFormRaises) {
  HDSPPtr p(true);
  // The 0 adds no step, so the route is one long. A Leave undoes a whole Enter, not one step: two
  // calls take 3.1.2 back to the empty route, and a third has nothing to undo and raises.
  p.Enter(3, 0);
  EXPECT_EQ(GetRouteLength(p.Route()), 1u);
  p.Enter(1, 2);
  EXPECT_EQ(RouteToText(p.Route()), "3.1.2");
  p.Leave();
  p.Leave();
  EXPECT_EQ(GetRouteLength(p.Route()), 0u);
  EXPECT_THROW(p.Leave(), EKxException);

  p.Enter(5);
  // Protection makes the writes fail after child ids were given. The route must still read 5
  // afterwards, or later calls would address the wrong cell.
  SetObjectProtected(p.GetContainer(), true);
  EXPECT_THROW(p.WriteData("a", 1, 1, 2), EKxException);
  EXPECT_THROW(p.SetKind(1, 7), EKxException);
  EXPECT_EQ(RouteToText(p.Route()), "5");
}

TEST(HDSPointTest, DeleteAtMovesLaterSlotsDown) {
  HDSPPtr p(true);
  for (int i = 1; i <= 3; ++i) p.WriteData(std::to_string(i).data(), 1, i);
  p.DeleteAt(2);
  // The content of slot 3 moves to slot 2, and the count falls from 3 to 2.
  EXPECT_EQ(p.GetChildCount(), 2u);
  EXPECT_EQ(DataAt(p, 2), "3");
}

TEST(HDSPointTest, CopyTreeOfANodeWithSlotsOneAndThreeCopiesExactlyThoseCells) {
  HDSPPtr source(true);
  source.Enter(2);
  source.WriteDataKind("one", 3, kFlagPresent, 1);
  source.SetBit3(true, 1);
  // Slot 2 stays unwritten, so the source has a gap: three slots but two cells, one of them
  // without data.
  source.WriteDataKind(nullptr, 0, kFlagEmpty, 3);
  HDSPPtr destination(true);
  // Old cells at 1.1 and 1.2 show that copying replaces the tree: 1.2 must end up absent, not keep
  // its former text.
  destination.WriteData("old", 3, 1, 1);
  destination.WriteData("old", 3, 1, 2);
  destination.Enter(1);

  CopyTree(source, destination);
  EXPECT_EQ(destination.GetChildCount(), 3u);
  EXPECT_EQ(destination.GetCell(2), nullptr);
  EXPECT_TRUE(CellsEqual(destination.GetCell(1), source.GetCell(1)));
  EXPECT_TRUE(CellsEqual(destination.GetCell(3), source.GetCell(3)));
  EXPECT_EQ(destination.GetFlagByte(1), kFlagPresent | kFlagBit3);

  // Into the same container, below the tree being copied.
  CopyTreeToChild(source, source, 3, 0);
  // The source's slot 3 was an empty leaf and now holds a copy of the tree as it stood before the
  // call. Hence 3.1 reads "one" and 3.3 is that former leaf, without endless nesting.
  EXPECT_EQ(DataAt(source, 3, 1), "one");
  EXPECT_EQ(source.GetFlagByte(3, 3), kFlagEmpty);
  EXPECT_EQ(source.GetChildCount(3), 3u);

  HDSPPtr third(true);
  CopyChildTree(source, third, 3, 0);
  EXPECT_EQ(DataAt(third, 1), "one");
}

TEST(HDSPointTest, CopyTreeOfAnAbsentSourceClearsTheDestination) {
  HDSPPtr source(true);
  HDSPPtr destination(true);
  destination.WriteData("x", 1, 1);
  destination.Enter(1);
  source.Enter(9);
  // Nothing exists at route 9, and copying nothing removes the cell at the destination's route.
  CopyTree(source, destination);
  EXPECT_EQ(destination.GetCell(), nullptr);
}

TEST(HDSPointTest, ACloneOfAnOwningPointFreedFirstLeavesTheContainer) {
  auto owner = std::make_unique<HDSPPtr>(true);
  owner->WriteData("keep", 4, 1);
  {
    // Both points use the owner's container without owning it, so their end at the closing brace
    // must not free it.
    std::unique_ptr<THDSPoint> clone = owner->Clone();
    std::unique_ptr<THDSPoint> child = owner->CreateChild(1, 0);
    EXPECT_EQ(clone->GetContainer(), owner->GetContainer());
    EXPECT_EQ(DataAt(*child), "keep");
  }
  EXPECT_EQ(DataAt(*owner, 1), "keep");
  // Ownership passes to the caller here: resetting the owner leaves the container alive, and
  // FreeObject has to be called by hand.
  PObject c = owner->TakeContainer();
  owner.reset();
  EXPECT_NE(GetObjectCell(c, EmptyRoute()), nullptr);  // taken, not freed
  FreeObject(c);
}

TEST(HDSPointTest, RecordHeadersAreCopiedAndAShortHeaderIsRefused) {
  std::unique_ptr<HDSPPtr> record = HDSPPtr::CreateRecord(true);
  const uint32_t fields[5] = {77, 1, 2, 3, 4};
  // Five fields of four bytes fill 20 bytes, the size of a record header.
  std::memcpy(record->GetRecordHeader(), fields, sizeof fields);
  TRecordHeaderData out{};
  record->CopyRecordHeader(out);
  EXPECT_EQ(out.Fields[0], 77u);
  EXPECT_EQ(out.Fields[4], 4u);
  TObjectHeaderData object{};
  EXPECT_THROW(record->CopyObjectHeader(object), EKxException);  // 20 bytes are not 32
}

TEST(HDSPointTest, PointsOverLoadedBytesReadARouteOutsideTheTreeAsAbsent) {
  HDSPPtr p(true);
  p.WriteData("abc", 3, 1, 1);
  PObject compact = CompactObjectCopy(p.GetContainer());
  const std::string block(reinterpret_cast<const char*>(compact), GetCellSize(compact));
  FreeObject(compact);
  CheckObjectBlock(block.data(), block.size());
  // CreateCell takes the payload size, hence the 4 header bytes are subtracted. The copy then
  // overwrites header and payload, exactly block.size() bytes.
  PCell loaded = CreateCell(0, nullptr, block.size() - 4);
  std::memcpy(loaded, block.data(), block.size());
  HDSPPtr over(loaded, true);
  EXPECT_EQ(DataAt(over, 1, 1), "abc");
  EXPECT_EQ(over.GetFlagByte(1, 1), 0);
  EXPECT_EQ(over.GetFlagByte(1, 9), 0);
  EXPECT_EQ(over.GetFlagByte(2, 1), 0);
  over.Enter(1, 1);
  EXPECT_EQ(over.GetFlagByte(5), 0);  // below a leaf
  EXPECT_EQ(over.GetChildCount(), 0u);
}

TEST(HDSPointTest, CopyTreeOfATreeTooDeepForARouteStopsBeforeWriting) {
  HDSPPtr source(true);
  std::vector<TRouteId> ids(kMaxRouteLength, 1);
  TRoutePtr deep(MakeRoute(ids));
  // The deepest cell uses a route of the maximum length. Below the destination's route 4 it would
  // need one step more, which no route can hold.
  SetObjectCell(source.GetContainer(), deep.get(), CreateCell(kFlagPresent, "z", 1));
  HDSPPtr destination(true);
  destination.WriteData("keep", 4, 4, 1);
  destination.Enter(4);
  try {
    CopyTree(source, destination);
    FAIL() << "no error";
  } catch (const EKxException& e) {
    EXPECT_EQ(e.Message, kBadRoute);
  }
  // The error has to come before the old tree is cleared, otherwise a failed copy would destroy
  // the destination's data.
  EXPECT_EQ(DataAt(destination, 1), "keep");
}

}  // namespace
}  // namespace kx
