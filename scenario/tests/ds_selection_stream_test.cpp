// The selection stream: layouts pinned byte for byte (expected bytes built by hand from the layout),
// reading back, reuse of rows, marks, the scroll map, and damaged streams that leave the selection whole.
#include "scenario/ds_selection_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/errors.h"
#include "scenario/ds_selection.h"
#include "scenario/tests/om_fixture.h"
#include "values/typed_values.h"

namespace kx {
namespace {

// Expected bytes, written item by item.
struct TSelBytes {
  // The tests compare this whole vector with a written payload. The damaged cases also copy it as
  // a common prefix and append to the copy.
  std::vector<uint8_t> Bytes;
  TSelBytes& B(uint8_t v) { return Bytes.push_back(v), *this; }
  // Appends four bytes, lowest first. The cast to unsigned makes the shifts plain bit moves for
  // negative values too: 500 gives F4 01 00 00, and -1 gives four FF bytes.
  TSelBytes& I(int32_t v) {
    for (int k = 0; k < 4; ++k) Bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k)));
    return *this;
  }
  // A cell goes in as its full size followed by the whole cell, its own header included. No cell
  // is just a size of 0, so an absent field still takes four bytes.
  TSelBytes& Cell(const TCell* cell) {
    if (!cell) return I(0);
    I(static_cast<int32_t>(GetCellSize(cell)));
    const uint8_t* p = reinterpret_cast<const uint8_t*>(cell);
    Bytes.insert(Bytes.end(), p, p + GetCellSize(cell));
    return *this;
  }
};

// Returns the data part without the cell header, so the expected bytes describe the stream alone
// and not the cell that carries it.
std::vector<uint8_t> SelPayload(const TCell* cell) {
  const uint8_t* data = GetCellData(cell);
  return std::vector<uint8_t>(data, data + GetCellDataSize(cell));
}

TCellPtr SelWrite(const TDSSelection& selection) {
  TCellWriteStream stream;
  selection.WriteTo(stream);
  return TCellPtr(stream.ExtractCell());
}

// Wraps hand-made bytes just as SelWrite wraps a real stream, so SelRead can take either. An empty
// vector skips the write, since its data() may be null.
TCellPtr SelRaw(const std::vector<uint8_t>& bytes) {
  TCellWriteStream stream;
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return TCellPtr(stream.ExtractCell());
}

void SelRead(TDSSelection& selection, const TCell* cell) {
  TCellReadStream stream(cell);
  selection.ReadFrom(stream);
}

TCellPtr AddrCell(const TCustomValue& v) { return TCellPtr(TCustomValue::SaveToCell(&v)); }

class SelectionStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterAtomCellClasses(); }
  test::TOMFixture fx;
};

TEST_F(SelectionStreamTest, EmptySelectionStreamsItsHeaderAndReadsBackWithoutRows) {
  TDSSelection s;
  s.SequenceNumber = 7;
  s.Filtered = 1;
  s.ListLength = 1;
  s.Rights = kSelCanCreate | kSelCanDelete;
  s.ModifyMode = 2;
  s.Navigation = kSelHasAfter;
  s.ActiveLink = 3;
  TCellPtr cell = SelWrite(s);
  // The items follow the stream order: sequence number, filtered, current row, row count, one more
  // number, list length, rights, modify mode, navigation, sort key, active link, scroll map flag.
  // The rights byte is 5 because the create and delete bits are combined.
  TSelBytes expected;
  expected.I(7).B(1).I(0).I(0).I(0).I(1).B(5).I(2).B(2).I(0).I(3).B(0)  // items 1..12
      .I(0)                                                             // 15: no rows
      .I(0);                                                            // 17: no marks
  EXPECT_EQ(SelPayload(cell.get()), expected.Bytes);

  TDSSelection back;
  back.GetRow(2);  // rows held before are dropped
  SelRead(back, cell.get());
  EXPECT_EQ(back.GetRowCount(), 0);
  EXPECT_EQ(back.GetHeldRowCount(), 0);
  EXPECT_EQ(back.GetCurrentRow(), nullptr);
  EXPECT_EQ(back.SequenceNumber, 7);
  EXPECT_EQ(back.ModifyMode, 2);
  EXPECT_EQ(back.Rights, 5);
  EXPECT_EQ(back.ActiveLink, 3);
  // Writing the copy back also covers the header items that have no check of their own above, such
  // as Filtered, ListLength and Navigation.
  EXPECT_EQ(SelPayload(SelWrite(back).get()), expected.Bytes);
}

TEST_F(SelectionStreamTest, RowWithTwoExtraObjectsAndValuesRoundTripsInOrder) {
  TDSSelection s;
  s.SetRowCount(1);
  s.SetSortKey(std::make_unique<TOMAttrAddr>(fx.Order->IDT, fx.OrderName->IDA, 0));
  TDSSelectionRow& row = s.GetRow(0);
  row.Main().SetData(MakeStrCell("main"));
  row.Main().SetAddr(TOMDObjAddr::Create(10));
  // Extra objects are looked up by address. 21 gets data and 22 gets none, so the stream must show
  // both a filled and an empty data field in front of an address.
  row.FindOrAddExtra(*TOMDObjAddr::Create(21)).SetData(MakeIntCell(21));
  row.FindOrAddExtra(*TOMDObjAddr::Create(22));
  EXPECT_EQ(&row.FindOrAddExtra(*TOMDObjAddr::Create(21)), &row.GetExtra(0));  // found, not added
  // Setting field 2 alone stretches the values to two. Field 1 stays empty but is still written,
  // as a size of 0, so field 2 keeps its number after reading.
  row.SetValue(2, MakeIntCell(5));
  TCellPtr cell = SelWrite(s);

  // The expected cells are made anew from the same values instead of being taken from the row, so
  // the check doesn't lean on what the row holds. The sort key is the exception.
  TCellPtr sortKey = AddrCell(*s.GetSortKey());
  TCellPtr main = TCellPtr(MakeStrCell("main")), a10 = AddrCell(*TOMDObjAddr::Create(10));
  TCellPtr d21(MakeIntCell(21)), a21 = AddrCell(*TOMDObjAddr::Create(21)), a22 = AddrCell(*TOMDObjAddr::Create(22));
  TCellPtr v2(MakeIntCell(5));
  TSelBytes expected;
  // The fourth item is the row count, 1. The sort key cell stands between the navigation byte and
  // the active link.
  expected.I(0).B(0).I(0).I(1).I(0).I(0).B(0).I(0).B(0).Cell(sortKey.get()).I(0).B(0)
      .I(1)                                             // rows held
      .Cell(main.get()).Cell(a10.get())                  // main object
      .I(2).Cell(d21.get()).Cell(a21.get()).I(0).Cell(a22.get())  // two extras
      .I(2).I(0).Cell(v2.get())                          // values: field 1 empty, field 2
      .I(0);
  EXPECT_EQ(SelPayload(cell.get()), expected.Bytes);

  TDSSelection back;
  SelRead(back, cell.get());
  // Nobody set a current row, so it was written as 0 and the one row that was read is the current
  // one. The assertion guards the dereference that follows.
  ASSERT_NE(back.GetCurrentRow(), nullptr);
  TDSSelectionRow& r = *back.GetCurrentRow();
  ASSERT_EQ(r.GetExtraCount(), 2);
  EXPECT_TRUE(TCustomValue::IsEqual(r.GetExtra(0).GetAddr(), TOMDObjAddr::Create(21).get()));
  EXPECT_EQ(ReadIntCell(r.GetExtra(0).GetData()), 21);
  EXPECT_TRUE(TCustomValue::IsEqual(r.GetExtra(1).GetAddr(), TOMDObjAddr::Create(22).get()));
  EXPECT_EQ(r.GetExtra(1).GetData(), nullptr);
  EXPECT_EQ(r.GetValue(1), nullptr);
  EXPECT_EQ(ReadIntCell(r.GetValue(2)), 5);
  ASSERT_NE(back.GetSortKey(), nullptr);
  EXPECT_TRUE(TCustomValue::IsEqual(back.GetSortKey(), s.GetSortKey()));
  EXPECT_EQ(SelPayload(SelWrite(back).get()), expected.Bytes);
}

TEST_F(SelectionStreamTest, ScrollMapFlagsAndLayout) {
  auto map = std::make_unique<TDSScrollMap>();
  map->SetRowCount(6);
  // Rows from position 3 on move down by 2. Positions 3 and 4 have no old row and give -1,
  // position 5 shows old row 3, and old rows 4 and 5 drop off the end.
  map->Shift(3, 2);
  std::vector<int32_t> old;
  for (int32_t p = 0; p < 6; ++p) old.push_back(map->GetOldPosition(p));
  EXPECT_EQ(old, (std::vector<int32_t>{0, 1, 2, -1, -1, 3}));
  EXPECT_FALSE(map->IsNew(2));
  EXPECT_TRUE(map->IsNew(3));
  EXPECT_TRUE(map->IsNew(4));
  EXPECT_FALSE(map->IsNew(5));
  EXPECT_FALSE(map->IsNew(6));  // past the end

  // A negative shift: rows move up, the last ones are new.
  TDSScrollMap up;
  up.SetRowCount(4);
  // The old position is the new one minus the shift: 1 + 2 = 3 still exists among four rows, while
  // 2 + 2 = 4 doesn't, so positions 2 and 3 are new.
  up.Shift(1, -2);
  EXPECT_EQ(up.GetOldPosition(1), 3);
  EXPECT_TRUE(up.IsNew(2));
  EXPECT_TRUE(up.IsNew(3));

  TDSSelection s;
  // The selection takes the map over, so `map` is null from here on and all direct checks on it
  // stand above.
  s.SetScrollMap(std::move(map));
  TCellPtr cell = SelWrite(s);
  TSelBytes expected;
  // After the flag 1 the map is written as start 3, shift 2 and count 6, then one byte per row
  // with 1 for a new row. The last two zeros are the held rows and the marks.
  expected.I(0).B(0).I(0).I(0).I(0).I(0).B(0).I(0).B(0).I(0).I(0)
      .B(1).I(3).I(2).I(6).B(0).B(0).B(0).B(1).B(1).B(0)
      .I(0).I(0);
  EXPECT_EQ(SelPayload(cell.get()), expected.Bytes);
  TDSSelection back;
  SelRead(back, cell.get());
  ASSERT_NE(back.GetScrollMap(), nullptr);
  EXPECT_TRUE(back.GetScrollMap()->IsNew(4));
  // Old positions aren't in the stream. The copy has to work this one out from the start and shift
  // it read: 5 - 2 = 3.
  EXPECT_EQ(back.GetScrollMap()->GetOldPosition(5), 3);
}

TEST_F(SelectionStreamTest, ReadingReusesRowsAndReplacesMarks) {
  // This context belongs to no list. The mark attribute and condition set here are enough to set a
  // mark on the server side and find it again in the client.
  TAttrSelectionContext context;
  context.SetMarkAttr(std::make_unique<TOMAttrAddr>(fx.Order->IDT, fx.OrderName->IDA, 0));
  context.SetCondition(3);

  TDSSelection server;
  server.SetRowCount(2);
  server.GetRow(0).Main().SetData(MakeStrCell("a"));
  server.GetRow(1).Main().SetData(MakeStrCell("b"));
  server.SetMark(context, true);
  EXPECT_TRUE(server.GetMark(context));
  TCellPtr withMarks = SelWrite(server);

  TDSSelection client;
  // The address is kept to show that reading refills the same row object. The value set next must
  // be gone afterwards, since the server's row has no values.
  TDSSelectionRow* first = &client.GetRow(0);
  first->SetValue(1, MakeIntCell(1));
  SelRead(client, withMarks.get());
  EXPECT_EQ(&client.GetRow(0), first);  // the row object is reused
  EXPECT_EQ(first->GetValueCount(), 0);  // and refilled
  EXPECT_EQ(ReadStrCell(client.GetRow(1).Main().GetData()), "b");
  EXPECT_TRUE(client.GetMark(context));

  // No marks record in the stream (0 last) drops the marks the client held.
  server.SetMark(context, false);
  EXPECT_FALSE(server.GetMark(context));
  // Clearing one mark and dropping the whole marks record are separate calls. The stream ends in a
  // zero size once the record itself is gone.
  server.DropMarks();
  TCellPtr noMarks = SelWrite(server);
  const std::vector<uint8_t> noMarksBytes = SelPayload(noMarks.get());
  // Without four bytes the iterator arithmetic below would step in front of the buffer, so a short
  // payload has to stop the test here.
  ASSERT_GE(noMarksBytes.size(), 4u);
  EXPECT_EQ(std::vector<uint8_t>(noMarksBytes.end() - 4, noMarksBytes.end()), (std::vector<uint8_t>{0, 0, 0, 0}));
  SelRead(client, noMarks.get());
  EXPECT_EQ(client.GetMarks(), nullptr);
  EXPECT_FALSE(client.GetMark(context));
}

TEST_F(SelectionStreamTest, DamagedStreamsRaiseAndLeaveTheSelectionAsItWas) {
  TSelBytes header;
  // The first 22 bytes of a valid stream, up to and including the rights byte. Its sequence number
  // 4 differs from the 99 set in the loop, so a header copied too early would show.
  header.I(4).B(0).I(0).I(1).I(0).I(1).B(0);
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Bytes;
  };
  // Each case starts from its own copy of the header. A valid tail is mode, navigation, sort key,
  // active link, map flag, held rows and marks, and a case spoils one of these.
  auto with = [&](auto&& tail) {
    TSelBytes b = header;
    tail(b);
    return b.Bytes;
  };
  // Counts and sizes are checked against the bytes left. In the case with 1000000 rows just the
  // four bytes of the marks follow, so the count must be refused.
  const std::vector<TCase> cases = {
      {"empty", {}},
      {"truncated header", std::vector<uint8_t>(header.Bytes.begin(), header.Bytes.end() - 2)},
      {"mode 3", with([](TSelBytes& b) { b.I(3).B(0).I(0).I(0).B(0).I(0).I(0); })},
      {"mode -1", with([](TSelBytes& b) { b.I(-1).B(0).I(0).I(0).B(0).I(0).I(0); })},
      {"map flag 2", with([](TSelBytes& b) { b.I(0).B(0).I(0).I(0).B(2).I(0).I(0); })},
      {"map row flag 2", with([](TSelBytes& b) { b.I(0).B(0).I(0).I(0).B(1).I(0).I(0).I(1).B(2).I(0).I(0); })},
      {"map count beyond bytes", with([](TSelBytes& b) { b.I(0).B(0).I(0).I(0).B(1).I(0).I(0).I(99).I(0).I(0); })},
      {"negative rows", with([](TSelBytes& b) { b.I(0).B(0).I(0).I(0).B(0).I(-1).I(0); })},
      {"rows beyond bytes", with([](TSelBytes& b) { b.I(0).B(0).I(0).I(0).B(0).I(1000000).I(0); })},
      {"cell size beyond bytes", with([](TSelBytes& b) { b.I(0).B(0).I(500).I(0).B(0).I(0).I(0); })},
      {"sort key not an address", with([](TSelBytes& b) {
         // A well-formed cell of the wrong kind: its size fits the stream, so the refusal must
         // come from what the cell holds.
         TCellPtr c(MakeIntCell(1));
         b.I(0).B(0).Cell(c.get()).I(0).B(0).I(0).I(0);
       })},
      {"negative extras", with([](TSelBytes& b) {
         // One row with empty data and address, then -2 extras. The zeros after it leave enough
         // bytes, so the negative count is the one thing wrong.
         b.I(0).B(0).I(0).I(0).B(0).I(1).I(0).I(0).I(-2).I(0).I(0).I(0).I(0).I(0);
       })},
      {"marks not a record", with([](TSelBytes& b) {
         TCellPtr c(MakeIntCell(1));
         b.I(0).B(0).I(0).I(0).B(0).I(0).Cell(c.get());
       })},
      {"missing marks", with([](TSelBytes& b) { b.I(0).B(0).I(0).I(0).B(0).I(0); })},
  };
  // Every case gets a fresh selection with known content. Both the header and the row are checked
  // after the throw, so nothing may be taken over before the whole stream has been read.
  for (const TCase& c : cases) {
    TDSSelection s;
    s.SequenceNumber = 99;
    s.SetRowCount(1);
    s.GetRow(0).Main().SetData(MakeStrCell("kept"));
    TCellPtr cell = SelRaw(c.Bytes);
    EXPECT_ANY_THROW(SelRead(s, cell.get())) << c.Name;
    EXPECT_EQ(s.SequenceNumber, 99) << c.Name;
    EXPECT_EQ(ReadStrCell(s.GetRow(0).Main().GetData()), "kept") << c.Name;
  }
  // A current row below 0 reads as no current row (and writes back as it came).
  TCellPtr negative = SelRaw(with([](TSelBytes& b) { b.I(0).B(0).I(0).I(0).B(0).I(0).I(0); }));
  std::vector<uint8_t> bytes = SelPayload(negative.get());
  // Bytes 5 to 8 are the current row, behind four bytes of sequence number and one of filtered.
  // Four FF bytes make it -1.
  bytes[5] = 0xFF, bytes[6] = 0xFF, bytes[7] = 0xFF, bytes[8] = 0xFF;
  TCellPtr cell = SelRaw(bytes);
  TDSSelection s;
  SelRead(s, cell.get());
  EXPECT_EQ(s.CurrentRow, -1);
  EXPECT_EQ(s.GetCurrentRow(), nullptr);
  EXPECT_EQ(SelPayload(SelWrite(s).get()), bytes);
}

}  // namespace
}  // namespace kx
