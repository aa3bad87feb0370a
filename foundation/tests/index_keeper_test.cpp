/*
 * Exercises a keeper of numbered values and nested child records, checking both what it returns
 * and the cells it leaves behind. Values lie in field 1 of a record and child list n in field n +
 * 1, so tests can reach past the keeper through its maker. Child mode 0 nests a child in place;
 * mode 1 holds it as a zlib-compressed cell of the top record. EnterChild moves the keeper into a
 * child, and value calls act there until the matching LeaveChild. The closing tests feed damaged
 * cells and files and check that position and values survive.
 */
#include "foundation/index_keeper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/errors.h"
#include "foundation/obj_container.h"
#include "foundation/zstream.h"
#include "platform/tests/error_text.h"
#include "platform/tests/temp_folder.h"

namespace kx {
namespace {

using testing::MessageOf;

// The cell at a route below the maker's position.
const TCell* CellAt(const TObjMaker& maker, std::initializer_list<TRouteId> ids) {
  TRoute route = MakeRoute(ids);
  const TCell* cell = maker.FindCellAt(route);
  FreeRoute(route);
  return cell;
}

// The text after the prefix tells which side refused: SetValue fails with the VarType text for a
// variant it cannot store, GetValue with the CellGetType text for a cell it cannot turn into a
// variant, a missing cell included.
const std::string kCaseVarType = std::string(kCaseOutOfRangePrefix) + "VarType(Value)";
const std::string kCaseCellType = std::string(kCaseOutOfRangePrefix) + "CellGetType(ACell)";

TEST(IndexKeeper, VariantsAreStoredAsTheirCellsAndReadBack) {
  auto keeper = TContainerIndexKeeper::CreateNew();
  keeper->SetValue(1, TKxVariant(-7));
  keeper->SetValue(2, TKxVariant(2.5));
  keeper->SetValue(3, TKxVariant::FromDate(45000.25));
  keeper->SetValue(4, TKxVariant("текст"_cp));
  keeper->SetValue(5, TKxVariant(true));
  EXPECT_TRUE(keeper->IsModified());

  // Going through the maker shows the stored cell types, which GetValue hides. Enter(1) steps into
  // the values field, where cell n is value n; Leave must follow, since the keeper reads through
  // the same maker.
  TObjMaker& maker = keeper->Maker();
  maker.Enter(1);
  EXPECT_EQ(GetCellType(maker.GetCell(1)), CELL_INT);
  EXPECT_EQ(GetCellType(maker.GetCell(2)), CELL_FLOAT);
  EXPECT_EQ(GetCellType(maker.GetCell(3)), CELL_FLOAT);
  EXPECT_EQ(GetCellType(maker.GetCell(4)), CELL_STR);
  ASSERT_EQ(GetCellType(maker.GetCell(5)), CELL_BOOL);
  EXPECT_EQ(GetCellData(maker.GetCell(5))[0], 1);  // 1 for true
  maker.Leave();

  EXPECT_EQ(keeper->GetValue(1), TKxVariant(-7));
  EXPECT_EQ(keeper->GetValue(2), TKxVariant(2.5));
  EXPECT_EQ(keeper->GetValue(3), TKxVariant(45000.25));  // a date reads back as a floating value
  EXPECT_EQ(keeper->GetValue(4), TKxVariant("текст"_cp));
  EXPECT_EQ(keeper->GetValue(5), TKxVariant(true));
  EXPECT_EQ(keeper->GetCount(), 5);
}

// A table of small scenarios, each run on a fresh keeper, so that no case sees values, child mode
// or position left by another.
TEST(IndexKeeper, EdgeCases) {
  struct Case {
    const char* what;
    std::function<void(TContainerIndexKeeper&)> check;
  };
  const std::vector<Case> cases = {
      {"a value place without a cell raises on reading and has no value",
       [](TContainerIndexKeeper& k) {
         // Writing value 3 alone leaves 1 and 2 as gaps without cells. Value 2 thus tests a gap, 4
         // a number past the end and 0 one below the range.
         k.SetValue(3, TKxVariant(1));
         EXPECT_EQ(MessageOf([&] { k.GetValue(2); }), kCaseCellType);
         EXPECT_FALSE(k.HasValue(2));
         EXPECT_TRUE(k.HasValue(3));
         EXPECT_FALSE(k.HasValue(4));
         EXPECT_FALSE(k.HasValue(0));
         EXPECT_EQ(k.GetValueSize(2), 0);
       }},
      {"an empty variant and an integer beyond 32 bits are refused and change nothing",
       [](TContainerIndexKeeper& k) {
         EXPECT_EQ(MessageOf([&] { k.SetValue(1, TKxVariant()); }), kCaseVarType);
         // 1 << 32 is 4294967296 and does not fit the 32-bit INT cell, while INT32_MIN below is
         // the lowest value that does. The count and the modified flag show that a refused write
         // stops before touching the record.
         EXPECT_EQ(MessageOf([&] { k.SetValue(1, TKxVariant(int64_t(1) << 32)); }), kCaseVarType);
         EXPECT_EQ(k.GetCount(), 0);
         EXPECT_FALSE(k.IsModified());
         k.SetValue(1, TKxVariant(int64_t(INT32_MIN)));
         EXPECT_EQ(k.GetValue(1), TKxVariant(INT32_MIN));
       }},
      {"a FLAGS cell of four bytes reads as an integer, other cells raise",
       [](TContainerIndexKeeper& k) {
         // The four bytes are read as a little-endian number: 01 02 00 00 gives 0x00000201, or
         // 513. Three bytes are too few for that, so the second cell raises like the untyped
         // buffer in value 3.
         const uint8_t flags[4] = {1, 2, 0, 0};
         const uint8_t flags3[3] = {1, 2, 3};
         k.Maker().Enter(1);
         k.Maker().SetCell(1, MakeFlagsCell(flags, 4));
         k.Maker().SetCell(2, MakeFlagsCell(flags3, 3));
         k.Maker().Leave();
         k.WriteBuffer(3, "ab", 2);
         EXPECT_EQ(k.GetValue(1), TKxVariant(0x201));
         EXPECT_EQ(MessageOf([&] { k.GetValue(2); }), kCaseCellType);
         EXPECT_EQ(MessageOf([&] { k.GetValue(3); }), kCaseCellType);
       }},
      {"numbers below 1 read as nothing and are refused for writing and entering",
       [](TContainerIndexKeeper& k) {
         // Value 1 is given different contents in the record (5) and in its child (6), so a
         // refused call that still wrote something, or moved the keeper, would show in the later
         // reads.
         k.SetValue(1, TKxVariant(5));
         k.EnterChild(1, 1);
         k.SetValue(1, TKxVariant(6));
         k.LeaveChild();
         // Number 0 would be the whole values field, or the whole child list.
         EXPECT_EQ(MessageOf([&] { k.GetValue(0); }), kCaseCellType);
         EXPECT_EQ(k.GetValueSize(0), 0);
         EXPECT_EQ(MessageOf([&] { k.SetValue(0, TKxVariant(1)); }), std::string(kPosNoIndex));
         EXPECT_EQ(MessageOf([&] { k.WriteBuffer(-1, "x", 1); }), std::string(kPosNoIndex));
         EXPECT_EQ(MessageOf([&] { k.EnterChild(1, 0); }), std::string(kPosNoIndex));
         EXPECT_EQ(MessageOf([&] { k.EnterChild(0, 1); }), std::string(kPosNoIndex));
         EXPECT_EQ(k.GetChildCount(0), 0);
         EXPECT_EQ(k.GetValue(1), TKxVariant(5));
         k.EnterChild(1, 1);
         EXPECT_EQ(k.GetValue(1), TKxVariant(6));
         k.LeaveChild();
         EXPECT_EQ(k.GetCount(), 1);
       }},
      {"a record of values only has one child list of no children",
       [](TContainerIndexKeeper& k) {
         k.SetValue(1, TKxVariant(5));
         EXPECT_EQ(k.GetChildListCount(), 1);
         EXPECT_EQ(k.GetChildCount(1), 0);
         EXPECT_TRUE(k.HasChildren());
       }},
      {"an empty record has no child lists",
       [](TContainerIndexKeeper& k) {
         EXPECT_EQ(k.GetChildListCount(), 0);
         EXPECT_FALSE(k.HasChildren());
       }},
      {"buffers are untyped cells; reading copies at most the payload",
       [](TContainerIndexKeeper& k) {
         k.WriteBuffer(2, "abcdef", 6);
         EXPECT_TRUE(k.IsModified());
         EXPECT_EQ(k.GetValueSize(2), 6);
         char small[4] = {};
         // The copied length is the smaller of payload and room: min(6, 4) = 4, then min(6, 10) =
         // 6. A value without a cell and a null destination both give 0.
         EXPECT_EQ(k.ReadBuffer(2, small, 4), 4);
         EXPECT_EQ(std::string(small, 4), "abcd");
         char big[10] = {};
         EXPECT_EQ(k.ReadBuffer(2, big, 10), 6);
         EXPECT_EQ(std::string(big, 6), "abcdef");
         EXPECT_EQ(k.ReadBuffer(1, big, 10), 0);
         EXPECT_EQ(k.ReadBuffer(2, nullptr, 10), 0);
       }},
      {"a mode other than 0 and 1 raises when the children are next needed",
       [](TContainerIndexKeeper& k) {
         k.SetChildMode(2);
         EXPECT_EQ(MessageOf([&] { k.GetCount(); }), std::string(kCaseOutOfRangePrefix) + "AMode");
         k.SetChildMode(0);
         EXPECT_EQ(k.GetCount(), 0);
       }},
      {"leaving more children than were entered raises in both modes",
       [](TContainerIndexKeeper& k) {
         EXPECT_EQ(MessageOf([&] { k.LeaveChild(); }), std::string(kTooManyLeaves));
         k.SetChildMode(1);
         EXPECT_EQ(MessageOf([&] { k.LeaveChild(); }), std::string(kTooManyLeaves));
       }},
      {"plain children are nested records in place",
       [](TContainerIndexKeeper& k) {
         k.SetValue(1, TKxVariant(1));
         k.EnterChild(2, 3);
         k.SetValue(1, TKxVariant("c"));
         k.EnterChild(1, 1);
         k.SetValue(2, TKxVariant(9));
         k.LeaveChild();
         EXPECT_EQ(k.GetChildCount(1), 1);
         k.LeaveChild();
         EXPECT_EQ(k.GetValue(1), TKxVariant(1));
         EXPECT_EQ(k.GetChildListCount(), 2);
         // Children 1 and 2 were not entered, yet the count is 3: it follows the highest slot in
         // the list, not the number of records present.
         EXPECT_EQ(k.GetChildCount(2), 3);
         // Route 3, 3, 1, 1 reads as field 3 (child list 2), child 3, field 1 (its values), value
         // 1. It works because a plain child is part of the same container.
         EXPECT_EQ(ReadStrCell(CellAt(k.Maker(), {3, 3, 1, 1})), "c");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto keeper = TContainerIndexKeeper::CreateNew();
    c.check(*keeper);
  }
}

TEST(IndexKeeper, CompressedChildIsStoredZippedAndReadBackByANewKeeper) {
  testing::TempFolder folder;
  const std::string file = folder.File("keeper.kxo");
  {
    auto keeper = TContainerIndexKeeper::CreateNew();
    keeper->SetChildMode(1);
    keeper->EnterChild(1, 3);
    keeper->SetValue(1, TKxVariant(42));
    keeper->EnterChild(1, 1);  // nested below a compressed child: plain inside its container
    keeper->SetValue(1, TKxVariant("вложенный"_cp));
    keeper->LeaveChild();
    keeper->LeaveChild();

    // Field 2, slot 3 of the top record is a type-0 cell holding the child's compact container.
    const TCell* zipped = CellAt(keeper->Maker(), {2, 3});
    ASSERT_NE(zipped, nullptr);
    EXPECT_EQ(GetCellType(zipped), CELL_NONE);
    const uint8_t* z = GetCellData(zipped);
    EXPECT_EQ(z[0], 0x78);   // zlib header: deflate, 32 KiB window
    EXPECT_EQ(z[1], 0xDA);   // best compression
    EXPECT_EQ(keeper->GetChildCount(1), 3);
    keeper->SaveToFile(file);
  }
  auto reader = TContainerIndexKeeper::CreateNew();
  reader->LoadFromFile(file);
  // The reader is told the child mode itself before entering a child; the mode decides whether the
  // cell in the list is inflated or walked as a nested record.
  reader->SetChildMode(1);
  reader->EnterChild(1, 3);
  EXPECT_EQ(reader->GetValue(1), TKxVariant(42));
  reader->EnterChild(1, 1);
  EXPECT_EQ(reader->GetValue(1), TKxVariant("вложенный"_cp));
  reader->LeaveChild();
  reader->LeaveChild();
  // Inflating a child and leaving it unchanged must not count as a modification, or a reader would
  // see a file to be saved after mere reading.
  EXPECT_FALSE(reader->IsModified());
}

TEST(IndexKeeper, ValuesAfterLeavingACompressedChildAreTheEnclosingRecords) {
  auto keeper = TContainerIndexKeeper::CreateNew();
  keeper->SetValue(1, TKxVariant("top"));
  keeper->SetChildMode(1);
  keeper->EnterChild(1, 1);
  keeper->SetValue(1, TKxVariant("child"));
  EXPECT_EQ(keeper->GetValue(1), TKxVariant("child"));
  keeper->LeaveChild();
  EXPECT_EQ(keeper->GetValue(1), TKxVariant("top"));
  // Entering again inflates it anew from the top record.
  keeper->EnterChild(1, 1);
  EXPECT_EQ(keeper->GetValue(1), TKxVariant("child"));
  keeper->LeaveChild();
}

// A child left is freed, never kept inflated: entering it again inflates what the top record holds
// then (here a child replaced behind the keeper's back), so one child at most is held inflated however
// many a file has.
TEST(IndexKeeper, ACompressedChildLeftIsFreedAndInflatedAgainFromTheTopRecord) {
  auto keeper = TContainerIndexKeeper::CreateNew();
  keeper->SetChildMode(1);
  for (int32_t e = 1; e <= 3; ++e) {
    keeper->EnterChild(1, e);
    keeper->SetValue(1, TKxVariant(e));
    keeper->LeaveChild();
  }
  auto other = TContainerIndexKeeper::CreateNew();
  other->SetValue(1, TKxVariant(99));
  TObjMaker& top = keeper->Maker();
  // Field 2 is child list 1. Replacing slot 2 through the maker bypasses the keeper, so 99 can
  // appear below just when EnterChild inflates the cell afresh; an inflated copy kept from the
  // loop would still give 2.
  top.Enter(2);
  top.SetCell(2, ZipObject(other->Maker().GetObject(), CELL_NONE));
  top.Leave();
  keeper->EnterChild(1, 2);
  EXPECT_EQ(keeper->GetValue(1), TKxVariant(99));
  keeper->LeaveChild();
  for (int32_t e : {1, 3}) {
    keeper->EnterChild(1, e);
    EXPECT_EQ(keeper->GetValue(1), TKxVariant(e));
    keeper->LeaveChild();
  }
}

// A stored record whose top NODE is 11 bytes long (one slot and 3 bytes past it, which a file may
// hold): writing a compressed child widens that NODE, and the container's size stays exact.
TEST(IndexKeeper, CompressedChildWriteWidensAnOddSizedNodeAndKeepsTheSizeExact) {
  TObjectPtr top(CreateObjectCell(0));
  // Seven payload bytes after the 4-byte cell header make the 11 bytes asserted below: one empty
  // 4-byte slot and three more bytes, too few for a second slot.
  const char payload[7] = {0, 0, 0, 0, 0x28, 0, 0};
  SetObjectCell(top.get(), nullptr, CreateCell(CELL_NODE, payload, sizeof payload));
  TRoutePtr value(MakeRoute({1, 1}));
  SetObjectCell(top.get(), value.get(), MakeIntCell(1));
  PObject stored = top.release();
  CompactObject(stored);  // the odd NODE now lies in the block, as one loaded from a file would
  ASSERT_EQ(GetCellSize(GetObjectCell(stored, nullptr)), 11u);

  TContainerIndexKeeper keeper(std::make_unique<TObjMaker>(stored, true));
  keeper.SetChildMode(1);
  // Child list 1 lives in field 2, but the NODE has room for field 1 alone, so storing the child
  // has to widen it.
  keeper.EnterChild(1, 2);
  keeper.SetValue(3, TKxVariant("written"));
  keeper.LeaveChild();

  const TCell* obj = keeper.Maker().Object();
  // Compares the size the object reports with one found by walking its cells; the compact copy
  // must then come out at that same size, so a wrong count while widening fails here.
  EXPECT_EQ(GetObjectTotalSize(obj), WalkObjectTotalSize(obj));
  TObjectPtr compact(CompactObjectCopy(obj));
  CheckObjectBlock(compact.get(), GetCellSize(compact.get()));
  EXPECT_EQ(GetCellSize(compact.get()), WalkObjectTotalSize(obj));
  keeper.EnterChild(1, 2);
  EXPECT_EQ(keeper.GetValue(3), TKxVariant("written"));
  keeper.LeaveChild();
}

// A missing file is not an error: the load succeeds and drops the value set before it. A file that
// exists but is no container raises instead and keeps the old contents, as a damage test below
// checks.
TEST(IndexKeeper, LoadingAMissingFileLeavesAnEmptyRecord) {
  testing::TempFolder folder;
  auto keeper = TContainerIndexKeeper::CreateNew();
  keeper->SetValue(1, TKxVariant(1));
  keeper->LoadFromFile(folder.File("missing.kxo"));
  EXPECT_EQ(keeper->GetCount(), 0);
  EXPECT_EQ(keeper->GetChildListCount(), 0);
}

TEST(IndexKeeper, LoadFromStartDirReadsTheNamedFileOfTheWorkingFolder) {
  testing::TempFolder folder;
  auto writer = TContainerIndexKeeper::CreateNew();
  writer->SetValue(2, TKxVariant(7));
  writer->SaveToFile(folder.File("MetaLocal.xml"));
  auto keeper = NewIndexKeeper();
  // A bare name is found because TempFolder makes its folder the working one. The extension has no
  // bearing: the file was written by SaveToFile in the keeper's own format.
  LoadIndexKeeperFromStartDir(*keeper, "MetaLocal.xml");
  EXPECT_EQ(keeper->GetValue(2), TKxVariant(7));
}

TEST(IndexKeeper, ZipObjectRoundTripsTheCompactForm) {
  TObjMaker maker;
  maker.SetInt(1, 5);
  maker.SetStr(2, "abc");
  TCellPtr zipped(ZipObject(maker.GetObject(), 17));
  ASSERT_TRUE(zipped);
  EXPECT_EQ(GetCellType(zipped.get()), 17);
  TObjectPtr back(UnzipObject(zipped.get()));
  TObjectPtr compact(CompactObjectCopy(maker.GetObject()));
  EXPECT_TRUE(CellsEqual(back.get(), compact.get()));
  EXPECT_EQ(ZipObject(nullptr, 0), nullptr);
  EXPECT_EQ(UnzipObject(nullptr), nullptr);
}

// ---- damaged input: a clear error, the keeper unchanged and usable ----

TEST(IndexKeeperDamage, UnzipObjectOfDamagedCells) {
  TObjMaker maker;
  maker.SetInt(1, 5);
  TCellPtr zipped(ZipObject(maker.GetObject(), 0));
  // Flipped bytes inside the deflate stream.
  TCellPtr flipped(CloneCell(zipped.get()));
  // Offsets 4 and 5 lie past the two-byte zlib header, so the header still passes and the damage
  // sits in the compressed data. The broad exception type accepts whichever step notices it.
  GetCellData(flipped.get())[4] ^= 0xFF;
  GetCellData(flipped.get())[5] ^= 0xFF;
  EXPECT_THROW(UnzipObject(flipped.get()), Exception);
  // A cut stream.
  TCellPtr cut(CreateCell(0, GetCellData(zipped.get()), GetCellDataSize(zipped.get()) / 2));
  EXPECT_THROW(UnzipObject(cut.get()), EZDecompressionError);
  // A whole cell that is not a container: an INT cell zipped.
  TCellPtr intCell(MakeIntCell(3));
  // ZipCell compresses a lone cell, so inflating succeeds and the refusal comes from the later
  // check that the result is a container.
  TCellPtr notContainer(ZipCell(intCell.get(), 0));
  EXPECT_THROW(UnzipObject(notContainer.get()), EKxException);
}

TEST(IndexKeeperDamage, CompressedChildThatInflatesToGarbageLeavesTheKeeperUsable) {
  auto keeper = TContainerIndexKeeper::CreateNew();
  keeper->SetValue(1, TKxVariant(11));
  keeper->Maker().Enter(2);
  TCellPtr intCell(MakeIntCell(3));
  keeper->Maker().SetCell(1, ZipCell(intCell.get(), 0));  // inflates to an INT cell, not a container
  keeper->Maker().SetCell(2, CreateCell(0, "garbage!", 8));  // not a zlib stream
  keeper->Maker().Leave();
  keeper->SetChildMode(1);
  // The two children fail at different stages, one after inflating and one during it. A failed
  // EnterChild leaves nothing to undo: no LeaveChild follows, and value 1 is still the top
  // record's.
  EXPECT_THROW(keeper->EnterChild(1, 1), EKxException);
  EXPECT_THROW(keeper->EnterChild(1, 2), EZDecompressionError);
  // Still at the top record; other children work.
  EXPECT_EQ(keeper->GetValue(1), TKxVariant(11));
  keeper->EnterChild(1, 4);
  keeper->SetValue(1, TKxVariant(4));
  keeper->LeaveChild();
  EXPECT_EQ(keeper->GetValue(1), TKxVariant(11));
  EXPECT_EQ(keeper->GetChildCount(1), 4);
  EXPECT_THROW(keeper->EnterChild(1, 2), EZDecompressionError);  // no stale cache entry
}

TEST(IndexKeeperDamage, AFileThatIsNotAContainerLeavesTheKeeperAsItWas) {
  testing::TempFolder folder;
  const std::string file = folder.File("bad.kxo");
  {
    std::ofstream out(folder.Path() / "bad.kxo", std::ios::binary);
    out << "this is not a container at all";
  }
  auto keeper = TContainerIndexKeeper::CreateNew();
  keeper->SetValue(1, TKxVariant(3));
  EXPECT_THROW(keeper->LoadFromFile(file), Exception);
  EXPECT_EQ(keeper->GetValue(1), TKxVariant(3));
  keeper->SetValue(2, TKxVariant(4));
  EXPECT_EQ(keeper->GetCount(), 2);
}

TEST(IndexKeeperDamage, IndexBeyondItsListReadsAsNothing) {
  auto keeper = TContainerIndexKeeper::CreateNew();
  keeper->SetValue(1, TKxVariant(1));
  EXPECT_FALSE(keeper->HasValue(100));
  EXPECT_EQ(MessageOf([&] { keeper->GetValue(100); }), kCaseCellType);
  EXPECT_EQ(keeper->GetChildCount(50), 0);
  keeper->EnterChild(7, 9);  // a child that is not there is an empty record
  EXPECT_EQ(keeper->GetCount(), 0);
  keeper->LeaveChild();
}

}  // namespace
}  // namespace kx
