/*
 * Checks how TObjMaker reads, writes, copies, files and shares a record held in one cell
 * container. A maker keeps a current route into the record; Enter and Leave move it, and field
 * calls work relative to it, with fields numbered from 1 and field 0 standing for the current
 * record itself. Most checks build a small record, act on it, then read fields back or compare its
 * compact bytes as hex, since equal hex means equal stored content and layout. Refusals are
 * checked by their message text, often together with proof that bytes and route stayed as they
 * were. Two subclasses override virtual methods to log cell writes and the creation of child
 * makers.
 */
#include "foundation/obj_maker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "foundation/cells.h"
#include "foundation/errors.h"
#include "foundation/index_list.h"
#include "foundation/obj_container.h"
#include "foundation/tests/log_capture.h"
#include "platform/tests/temp_folder.h"

namespace kx {
namespace {

// Runs f and returns the message of the EKxException it raised. Other exception types pass through
// and fail the test, and a call that raises nothing yields a text that matches no expected
// message.
std::string ErrorOf(auto&& f) {
  try {
    f();
  } catch (const EKxException& e) {
    return ToUtf8(e.Message);
  }
  return "(no error)";
}

// The compact bytes of a maker's container, as lower-case hex, 4-byte words separated by blanks.
std::string CompactHex(TObjMaker& m) {
  // Works on a compacted copy, so the maker's own container keeps its present layout and a loose
  // and a compact record with the same content give the same text.
  PCell copy = CompactObjectCopy(m.Object());
  const auto* p = reinterpret_cast<const unsigned char*>(copy);
  const uint32_t size = GetCellSize(copy);
  std::string s;
  char h[3];
  for (uint32_t i = 0; i < size; ++i) {
    // The blank goes before bytes 4, 8, 12 and so on. Cells are not padded, so the last group may
    // be shorter than four bytes.
    if (i && i % 4 == 0) s += ' ';
    std::snprintf(h, sizeof h, "%02x", p[i]);
    s += h;
  }
  // p points into the copy, so it may be freed only after the loop has read the last byte.
  FreeObject(copy);
  return s;
}

TEST(ObjMaker, NewMakerReadsEveryFieldAsAbsent) {
  TObjMaker m;
  EXPECT_EQ(m.GetInt(1), 0);
  EXPECT_EQ(m.GetStr(3), "");
  EXPECT_FALSE(m.GetBool(2));
  EXPECT_EQ(m.GetFloat(4), 0.0);
  EXPECT_EQ(m.GetFieldCount(0), 0u);
  EXPECT_TRUE(m.IsEmpty());
  EXPECT_EQ(m.GetCell(1), nullptr);
  EXPECT_FALSE(m.IsNode(1));

  // Differs from the maker above, which has a container without fields: here Object() is null, yet
  // the read calls give the same defaults instead of failing.
  TObjMaker empty(TObjMaker::CreateEmpty);  // no container at all
  EXPECT_EQ(empty.Object(), nullptr);
  EXPECT_EQ(empty.GetInt(1), 0);
  EXPECT_EQ(empty.GetStr(1), "");
  EXPECT_EQ(empty.GetFieldCount(0), 0u);
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_EQ(GetRouteLength(empty.GetCurrentRoute()), 0u);
}

TEST(ObjMaker, BothCreationOrdersTakeTheirArgumentsInTheirOwnOrder) {
  // CreateWith takes whether to make a container, then its type, then ownership; CreateOfType
  // takes the type last.
  TObjMaker with(TObjMaker::CreateWith, true, 77, false);
  ASSERT_NE(with.Object(), nullptr);
  EXPECT_EQ(GetCellType(with.Object()), 77);
  EXPECT_FALSE(with.Owns());
  // The maker does not own this container and would not free it, so the test takes it out and
  // frees it itself.
  PCell c1 = with.ExtractObject(false);
  FreeObject(c1);

  TObjMaker ofType(TObjMaker::CreateOfType, true, true, 55);
  ASSERT_NE(ofType.Object(), nullptr);
  EXPECT_EQ(GetCellType(ofType.Object()), 55);
  EXPECT_TRUE(ofType.Owns());

  TObjMaker none(TObjMaker::CreateWith, false, 100, true);
  EXPECT_EQ(none.Object(), nullptr);
  EXPECT_TRUE(none.Owns());
}

// A write beyond the width adds empty slots up to the written field: writing 3 into an empty
// record leaves 1 and 2 as null cells and the count at 3.
TEST(ObjMaker, FieldsWidenExactlyToTheHighestFieldWritten) {
  TObjMaker m;
  m.SetInt(3, 7);
  EXPECT_EQ(m.GetFieldCount(0), 3u);
  EXPECT_EQ(m.GetCell(1), nullptr);
  EXPECT_EQ(m.GetCell(2), nullptr);
  EXPECT_EQ(m.GetInt(3), 7);
  EXPECT_FALSE(m.IsEmpty());
  m.SetInt(2, 1);  // below the width: no change
  EXPECT_EQ(m.GetFieldCount(0), 3u);
  m.SetStr(5, "x");
  EXPECT_EQ(m.GetFieldCount(0), 5u);
}

TEST(ObjMaker, TypedFieldsRoundTripAndWrongTypesRaiseTheReadersTexts) {
  TObjMaker m;
  // The smallest 32-bit integer is spelled as a subtraction because 2147483648 does not fit an int
  // literal.
  m.SetInt(1, -2147483647 - 1);
  m.SetStr(2, "Привет"_cp);
  m.SetBool(3, true);
  m.SetFloat(4, 2.5);
  m.SetCardinal(5, 0xFFFFFFFFu);
  EXPECT_EQ(m.GetInt(1), -2147483647 - 1);
  EXPECT_EQ(m.GetStr(2), "Привет"_cp);
  EXPECT_TRUE(m.GetBool(3));
  EXPECT_EQ(m.GetFloat(4), 2.5);
  EXPECT_EQ(m.GetCardinal(5), 0xFFFFFFFFu);
  // The same 32 stored bits read as signed: 0xFFFFFFFF comes back as -1.
  EXPECT_EQ(m.GetInt(5), -1);
  // BOOL is stored as -1
  int32_t raw;
  std::memcpy(&raw, GetCellData(m.GetCell(3)), 4);
  EXPECT_EQ(raw, -1);

  // Taken before the failing reads, to show that a type mismatch neither converts nor changes the
  // stored cell.
  const std::string before = CompactHex(m);
  EXPECT_EQ(ErrorOf([&] { m.GetStr(1); }), "Ячейка не является строкой");
  EXPECT_EQ(ErrorOf([&] { m.GetInt(2); }), "Ячейка не является целым числом");
  EXPECT_EQ(ErrorOf([&] { m.GetBool(1); }), "Ячейка не является булевым значением");
  EXPECT_EQ(CompactHex(m), before);
}

TEST(ObjMaker, EnterWritesANestedRecordThatAScalarThenReplaces) {
  TObjMaker m;
  m.Enter(2);
  m.SetStr(1, "x");
  m.Leave();
  EXPECT_TRUE(m.IsNode(2));
  EXPECT_EQ(m.GetFieldCount(2), 1u);
  EXPECT_EQ(ErrorOf([&] { m.GetStr(2); }), "Ячейка не является строкой");
  // A scalar written over a NODE drops the whole nested record, including the string at 2.1.
  m.SetInt(2, 5);
  EXPECT_FALSE(m.IsNode(2));
  EXPECT_EQ(m.GetInt(2), 5);
}

TEST(ObjMaker, LevelsAndStepsMoveTheCurrentRoute) {
  TObjMaker m;
  m.Enter(1);
  m.Enter(3);
  EXPECT_EQ(RouteToText(m.GetCurrentRoute()), "1.3");
  // Step lengthens the route without opening a level, and Step(0) adds nothing. The two levels
  // opened by Enter remain, so LeaveLevels(2) goes back to the root and drops the stepped 4 as
  // well.
  m.Step(4);
  m.Step(0);
  EXPECT_EQ(RouteToText(m.GetCurrentRoute()), "1.3.4");
  m.LeaveLevels(2);
  EXPECT_EQ(RouteToText(m.GetCurrentRoute()), "");
  EXPECT_EQ(m.LevelCount(), 0u);
  // Leaving zero levels is allowed even when none is open.
  m.LeaveLevels(0);

  m.EnterPath({2, 5, 6}, true);
  m.SetInt(1, 9);
  m.EnterPath({7}, false);
  EXPECT_EQ(RouteToText(m.GetCurrentRoute()), "2.5.6.7");
  m.Leave();  // back to the length saved by the pushing EnterPath
  EXPECT_EQ(RouteToText(m.GetCurrentRoute()), "");
  // The 9 was written while the route was 2.5.6, so its cell lies at 2.5.6.1.
  TRoutePtr relative(MakeRoute({2, 5, 6, 1}));
  EXPECT_EQ(ReadIntCell(m.FindCellAt(relative.get())), 9);
}

TEST(ObjMaker, LeavingMoreLevelsThanEnteredIsRefusedAndChangesNothing) {
  TObjMaker m;
  m.Enter(4);
  // One level is open and two are asked for. The call must refuse before leaving any, so the route
  // is still 4 and one ordinary Leave still works.
  EXPECT_EQ(ErrorOf([&] { m.LeaveLevels(2); }), "Лишний выход из уровня записи");
  EXPECT_EQ(RouteToText(m.GetCurrentRoute()), "4");
  m.Leave();
  EXPECT_EQ(ErrorOf([&] { m.Leave(); }), "Лишний выход из уровня записи");
}

TEST(ObjMaker, FieldCallsLeaveThePositionAsItWasAlsoWhenTheyFail) {
  TObjMaker m;
  m.Enter(1);
  m.SetStr(2, "a");
  EXPECT_EQ(RouteToText(m.GetCurrentRoute()), "1");
  // A caller that catches the type error can go on from the same position, without leaving or
  // entering anything again.
  EXPECT_THROW(m.GetInt(2), EKxException);
  EXPECT_EQ(RouteToText(m.GetCurrentRoute()), "1");
}

TEST(ObjMaker, WritingWithoutAContainerIsRefused) {
  TObjMaker m(TObjMaker::CreateEmpty);
  EXPECT_EQ(ErrorOf([&] { m.SetInt(1, 1); }), "Нет контейнера для записи");
  // The test keeps no pointer to the cells passed here and in the next call, so after a refusal
  // only the called method is in a position to free them.
  EXPECT_EQ(ErrorOf([&] { m.SetCell(1, MakeStrCell("taken over")); }), "Нет контейнера для записи");
  EXPECT_EQ(ErrorOf([&] { m.InsertField(1, MakeIntCell(1)); }), "Нет контейнера для записи");
  m.DeleteField(1, true);  // nothing to delete: no error
  EXPECT_EQ(m.Object(), nullptr);
}

TEST(ObjMaker, AProtectedContainerRefusesWritesAndKeepsTheRecord) {
  TObjMaker m;
  m.SetInt(1, 1);
  // Protection is switched on after the first write, as later writes are refused. CompactHex still
  // works, because it compacts a copy.
  SetObjectProtected(m.GetObject(), true);
  const std::string before = CompactHex(m);
  EXPECT_EQ(ErrorOf([&] { m.SetStr(2, "x"); }), "Объект защищен от записи");
  EXPECT_EQ(ErrorOf([&] { m.WriteValues(3, {1, MakeIntCell(2)}); }), "Объект защищен от записи");
  EXPECT_EQ(ErrorOf([&] { m.Compact(); }), "Объект защищен от записи");
  EXPECT_EQ(CompactHex(m), before);
  // WriteValues was aimed at nested field 3; its refusal must not leave the route inside that
  // field or a level open.
  EXPECT_EQ(RouteToText(m.GetCurrentRoute()), "");
  EXPECT_EQ(m.LevelCount(), 0u);
}

TEST(ObjMaker, DeleteFieldRemovesOrClearsTheSlot) {
  auto three = [] {
    auto m = std::make_unique<TObjMaker>();
    m->SetInt(1, 10);
    m->SetInt(2, 20);
    m->SetInt(3, 30);
    return m;
  };
  auto removed = three();
  // With true the slot itself goes and later fields move down, so 10, 20, 30 becomes 20, 30. With
  // false, further below, the slot stays as a null cell and the other fields keep their numbers.
  removed->DeleteField(1, true);
  EXPECT_EQ(removed->GetFieldCount(0), 2u);
  EXPECT_EQ(removed->GetInt(1), 20);
  EXPECT_EQ(removed->GetInt(2), 30);

  auto cleared = three();
  cleared->DeleteField(1, false);
  EXPECT_EQ(cleared->GetFieldCount(0), 3u);
  EXPECT_EQ(cleared->GetCell(1), nullptr);
  EXPECT_EQ(cleared->GetInt(2), 20);

  auto beyond = three();
  beyond->DeleteField(7, false);  // leads nowhere: nothing changes, no widening
  EXPECT_EQ(beyond->GetFieldCount(0), 3u);
}

TEST(ObjMaker, InsertFieldShiftsOrWidens) {
  TObjMaker m;
  m.SetInt(1, 1);
  m.SetInt(2, 2);
  // Position 5 lies beyond the width of 2, so nothing shifts: the record widens to 5 and slots 3
  // and 4 stay empty.
  m.InsertField(5, MakeIntCell(5));
  EXPECT_EQ(m.GetFieldCount(0), 5u);
  EXPECT_EQ(m.GetCell(3), nullptr);
  EXPECT_EQ(m.GetCell(4), nullptr);
  EXPECT_EQ(m.GetInt(5), 5);

  // Inside the width everything from the position on moves up by one: the 1 goes from field 1 to 2
  // and the 5 from field 5 to 6.
  m.InsertField(1, MakeStrCell("first"));
  EXPECT_EQ(m.GetFieldCount(0), 6u);
  EXPECT_EQ(m.GetStr(1), "first");
  EXPECT_EQ(m.GetInt(2), 1);
  EXPECT_EQ(m.GetInt(6), 5);

  m.InsertField(2, nullptr);  // an empty slot only
  EXPECT_EQ(m.GetFieldCount(0), 7u);
  EXPECT_EQ(m.GetCell(2), nullptr);
  EXPECT_EQ(m.GetInt(3), 1);

  // Fields count from 1, so position 0 is refused and the seven fields stay.
  EXPECT_EQ(ErrorOf([&] { m.InsertField(0, MakeIntCell(1)); }), "Pos = NO_INDEX");
  EXPECT_EQ(m.GetFieldCount(0), 7u);
}

TEST(ObjMaker, CopyToCopiesLeavesOnly) {
  TObjMaker src;
  src.Enter(2);
  src.SetInt(1, 11);
  src.Enter(2);
  src.SetStr(3, "deep");
  src.Leave();
  src.Enter(4);  // an empty nested record
  src.Leave();
  // A NODE of two empty slots holds no leaf, so CopyTo has nothing to carry over for field 4.
  src.SetCell(4, CreateNodeCell(2));
  // Writing and then clearing field 6 leaves an empty tail: the source is 6 wide, though its last
  // leaf sits under field 2.
  src.SetInt(6, 0);  // widens to 6
  src.DeleteField(6, false);
  src.Leave();
  ASSERT_EQ(src.GetFieldCount(2), 6u);
  ASSERT_TRUE(src.IsNode(2));

  TObjMaker dst;
  dst.SetStr(3, "old");
  dst.Enter(3);  // the destination's current route is the base of M
  dst.Leave();
  // The arguments are source field, destination maker, destination field. The string "old" is
  // replaced, and the copy is only as wide as its highest leaf needs: 2 here, and 3 for the nested
  // record, whose leaf is in slot 3.
  src.CopyTo(2, dst, 3);
  EXPECT_EQ(dst.GetFieldCount(3), 2u) << "field 4 (an empty NODE) and the empty tail are not copied";
  dst.Enter(3);
  EXPECT_EQ(dst.GetInt(1), 11);
  EXPECT_EQ(dst.GetFieldCount(2), 3u);
  dst.Enter(2);
  EXPECT_EQ(dst.GetStr(3), "deep");
  dst.LeaveLevels(2);
  EXPECT_EQ(RouteToText(src.GetCurrentRoute()), "");

  // copying from a maker without a container just clears the destination field
  TObjMaker none(TObjMaker::CreateEmpty);
  none.CopyTo(1, dst, 3);
  EXPECT_EQ(dst.GetCell(3), nullptr);
}

TEST(ObjMaker, WriteValuesWritesAnArgumentList) {
  TObjMaker other;
  // This level stays open on purpose: passing &other below copies the record at its current route,
  // so field 4 receives 42 and "z" directly.
  other.Enter(1);
  other.SetInt(1, 42);
  other.SetStr(2, "z");

  TObjMaker m;
  // The arguments fill fields 1 to 8 of the record at field 2 in order. OtherObject and nullptr
  // still use up a position, leaving 5 and 7 empty, so the 7 at the end lands in field 8.
  m.WriteValues(2, {1, true, "a", &other, TMakerValue::OtherObject(), MakeIntCell(9), nullptr, 7});
  EXPECT_EQ(RouteToText(m.GetCurrentRoute()), "");
  m.Enter(2);
  EXPECT_EQ(m.GetFieldCount(0), 8u);
  EXPECT_EQ(m.GetInt(1), 1);
  EXPECT_TRUE(m.GetBool(2));
  EXPECT_EQ(m.GetStr(3), "a");
  EXPECT_EQ(m.GetFieldCount(4), 2u);
  m.Enter(4);
  EXPECT_EQ(m.GetInt(1), 42);
  EXPECT_EQ(m.GetStr(2), "z");
  m.Leave();
  EXPECT_EQ(m.GetCell(5), nullptr);
  EXPECT_EQ(m.GetInt(6), 9);
  EXPECT_EQ(m.GetCell(7), nullptr);
  EXPECT_EQ(m.GetInt(8), 7);
  m.Leave();

  const std::string before = CompactHex(m);
  // The floating-point value is the second argument, yet the 1 before it must not be stored
  // either: the list has to be checked as a whole before the first write.
  EXPECT_EQ(ErrorOf([&] { m.WriteValues(3, {1, 2.5, MakeIntCell(3)}); }), "Неподдерживаемый тип параметра");
  EXPECT_EQ(CompactHex(m), before) << "nothing is written before the refusal";
  EXPECT_EQ(RouteToText(m.GetCurrentRoute()), "");
}

TEST(ObjMaker, IntListsRoundTripAndAnEmptyListLeavesTheFieldEmpty) {
  TObjMaker m;
  m.WriteIntValues(4, {3, -1, 0, 7});
  EXPECT_EQ(m.GetFieldCount(4), 4u);
  EXPECT_EQ(m.ReadIntValues(4), (std::vector<int32_t>{3, -1, 0, 7}));
  m.Enter(4);
  // Clearing slot 2 keeps the list four long; the empty slot reads as 0, so the -1 turns into 0.
  m.DeleteField(2, false);
  m.Leave();
  EXPECT_EQ(m.ReadIntValues(4), (std::vector<int32_t>{3, 0, 0, 7}));
  // An empty list clears field 4 but does not narrow the outer record, whose count stays 4.
  m.WriteIntValues(4, {});
  EXPECT_EQ(m.GetCell(4), nullptr);
  EXPECT_EQ(m.GetFieldCount(0), 4u);

  TIndexList list;
  list.AddValue(5);
  // The largest unsigned value must survive storage in a signed 32-bit cell. Positions in
  // TIndexList count from 1.
  list.AddValue(0xFFFFFFFFu);
  m.WriteIntList(1, list);
  auto back = m.ReadIntList(1);
  ASSERT_EQ(back->Count(), 2);
  EXPECT_EQ(back->GetValue(1), 5u);
  EXPECT_EQ(back->GetValue(2), 0xFFFFFFFFu);
  m.Enter(1);
  // A single element that is not an integer makes the whole list read fail.
  m.SetStr(2, "not a number");
  m.Leave();
  EXPECT_EQ(ErrorOf([&] { m.ReadIntList(1); }), "Ячейка не является целым числом");
}

// Lists and sub-trees deep in a record are read from their NODE once found (reading each slot from the
// root made a 2M list at depth 20,000 take over a minute); loose and compact containers alike.
TEST(ObjMaker, DeepListsAndSubTreesReadTheSameLooseAndCompact) {
  constexpr uint32_t kDepth = 300;
  TObjMaker m;
  for (uint32_t d = 0; d < kDepth; ++d) m.Enter(d % 3 + 1);
  std::vector<int32_t> values;
  // Multiples of 7 are 0 in the expected list, so clearing slot 7 below does not change what must
  // be read back.
  for (int32_t i = 1; i <= 500; ++i) values.push_back(i % 7 == 0 ? 0 : i * 3 - 700);
  m.WriteIntValues(2, values);
  m.Enter(2);
  m.DeleteField(7, false);  // an empty slot reads as 0
  m.Leave();
  m.SetStr(3, "leaf");
  // The first pass reads the record as written; Compact at its end makes the second pass repeat
  // the same checks on the compact layout.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "loose" : "compact");
    EXPECT_EQ(m.ReadIntValues(2), values);
    EXPECT_EQ(m.ReadIntList(2)->Count(), 500);
    EXPECT_TRUE(m.ReadIntValues(3).empty()) << "a leaf is no list";
    EXPECT_TRUE(m.ReadIntValues(9).empty()) << "nor is an absent field";
    TObjMaker copy;
    // Source field 0 copies the current record, 300 levels down. The cleared slot 7 is no leaf,
    // but slots after it are, so the copy has a gap there that again reads as 0.
    m.CopyTo(0, copy, 4);
    copy.Enter(4);
    EXPECT_EQ(copy.ReadIntValues(2), values);
    EXPECT_EQ(copy.GetStr(3), "leaf");
    m.Compact();
  }
}

// A compact record of `levels` one-slot NODEs, each linking the next, the last linking INT 7.
std::string NestedRecord(uint32_t levels) {
  // Twelve bytes of headers, eight for each NODE (header word and one link) and eight for the INT.
  // With 3 levels the NODEs lie at 12, 20 and 28, the INT at 36, and the total is 44.
  std::string bytes(12 + 8 * static_cast<size_t>(levels) + 8, '\0');
  auto put = [&](size_t at, uint32_t word) { std::memcpy(&bytes[at], &word, 4); };
  // Size and type byte share one word, so the OR holds only while the size stays below 2^24. Half
  // a million levels need 4,000,020 bytes, well within that.
  put(0, static_cast<uint32_t>(bytes.size()) | 0x64000000u);
  put(4, 12);
  put(8, 4);
  for (uint32_t k = 0; k < levels; ++k) {
    put(12 + 8 * k, 0xFE000008u);
    // Links are offsets from the start of the container: NODE k begins at 12 + 8k and links the
    // cell right behind it, at 20 + 8k.
    put(16 + 8 * k, 20 + 8 * k);
  }
  put(12 + 8 * levels, 0x06000008u);
  put(16 + 8 * levels, 7);
  return bytes;
}

// Copying walks the sub-tree with a stack of its own: a record nested far deeper than a call stack could
// follow (a file may hold one) copies whole.
TEST(ObjMaker, ARecordNestedHalfAMillionLevelsDeepCopiesWhole) {
  for (uint32_t levels : {3u, 500000u}) {
    SCOPED_TRACE(levels);
    const std::string bytes = NestedRecord(levels);
    // CreateCell gets the bytes after the first word, since that word holds the size and type it
    // is given as arguments.
    TObjMaker m(CreateCell(CELL_OBJECT, bytes.data() + 4, bytes.size() - 4), true);
    TObjMaker copy;
    m.CopyTo(1, copy, 1);
    copy.Compact();
    // The length is passed explicitly because the bytes contain zeros. Equality also fixes the
    // order of cells in a compact container: each NODE stands before what it links.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy.Object()), GetCellSize(copy.Object())), bytes);
  }
}

// Lists written at once are stored with one walk of the route when PutCell is not overridden; a class
// that overrides PutCell still gets every write, and both give the same bytes as writing slot by slot.
class TCountingMaker : public TObjMaker {
 public:
  // Notes the field number, then lets the base class store the cell, so the record comes out as it
  // would without the override.
  void PutCell(uint32_t field, PCell cell) override {
    fields.push_back(field);
    TObjMaker::PutCell(field, cell);
  }
  std::vector<uint32_t> fields;
};

TEST(ObjMaker, ListsWrittenAtOnceMatchSlotBySlotWrites) {
  std::vector<int32_t> values;
  for (int32_t i = 1; i <= 40; ++i) values.push_back(i * 11 - 200);
  // Builds the same record in either way. The levels opened first stay open, so the later calls
  // all work 50 levels down.
  auto fill = [&](TObjMaker& m, bool slotBySlot) {
    for (uint32_t d = 0; d < 50; ++d) m.Enter(d % 4 + 1);
    m.SetStr(1, "before");
    m.WriteIntValues(3, std::vector<int32_t>(46, 9));
    if (slotBySlot) {
      // Without clearing first, writing 40 values over the 46 would leave the last six nines in
      // place and the bytes would differ.
      m.ClearField(3);
      m.Enter(3);
      for (size_t i = 0; i < values.size(); ++i) m.SetInt(static_cast<uint32_t>(i + 1), values[i]);
      m.Leave();
    } else {
      m.WriteIntValues(3, values);  // replaces a longer list
    }
    TObjMaker nested;
    nested.Enter(2);
    nested.SetInt(1, 5);
    nested.Enter(3);
    nested.SetStr(2, "deep");
    nested.Leave();
    nested.Leave();
    // The source is back at its root and holds two leaves, at 2.1 and 2.3.2; these are the 2 in
    // the count below.
    nested.CopyTo(0, m, 4);
    m.CopyTo(3, m, 5);  // into its own container
  };
  TObjMaker bySlot, atOnce;
  TCountingMaker counted;
  fill(bySlot, true);
  fill(atOnce, false);
  fill(counted, false);
  EXPECT_EQ(CompactHex(atOnce), CompactHex(bySlot));
  EXPECT_EQ(CompactHex(counted), CompactHex(bySlot));
  // The override saw the first SetStr, 46 + 40 list writes (fields 1..n) and the 2 + 40 copied leaves.
  ASSERT_EQ(counted.fields.size(), 1u + 46 + 40 + 2 + 40);
  // Entry 0 is the SetStr and entries 1 to 46 are the nines, so the 40 list values start at entry
  // 47, where i is 1.
  for (uint32_t i = 1; i <= 40; ++i) EXPECT_EQ(counted.fields[46 + i], i);
}

// Copying into the same container reads every leaf before writing: the writes widen and move the
// NODEs being read.
TEST(ObjMaker, CopyingARecordIntoAFieldOfItselfCopiesItAsItWas) {
  TObjMaker m;
  m.Enter(1);
  m.SetInt(1, 10);
  m.Enter(2);
  m.SetStr(1, "x");
  m.SetInt(3, 30);
  m.Leave();
  m.SetInt(3, 3);
  // Source and destination overlap: the record at 1 is copied into its own field 9. The copy must
  // show the three fields from before the call, not the widened record or a copy of itself.
  m.CopyTo(0, m, 9);  // widens the NODE at 1 (being copied) from 3 to 9 slots
  EXPECT_EQ(m.GetFieldCount(0), 9u);
  m.Enter(9);
  EXPECT_EQ(m.GetFieldCount(0), 3u);
  EXPECT_EQ(m.GetInt(1), 10);
  EXPECT_EQ(m.GetInt(3), 3);
  m.Enter(2);
  EXPECT_EQ(m.GetStr(1), "x");
  EXPECT_EQ(m.GetInt(3), 30);
  EXPECT_EQ(m.GetCell(2), nullptr);
}

TEST(ObjMaker, ViewsReadAndWriteInsideTheSourceRecord) {
  // CreateSub builds a maker on part of the source's container. Its base is the source's current
  // route plus the given field, which may come in either number; with both 0 it is the current
  // record itself.
  auto source = std::make_unique<TObjMaker>();
  source->Enter(1);
  source->Enter(3);
  source->SetInt(1, 31);
  source->SetStr(2, "v");
  source->Leave();
  {
    TObjMaker view(TObjMaker::CreateSub, source.get(), 3, 0);
    EXPECT_EQ(RouteToText(source->GetCurrentRoute()), "1");
    EXPECT_EQ(RouteToText(view.GetBaseRoute()), "1.3");
    EXPECT_FALSE(view.Owns());
    EXPECT_EQ(view.GetInt(1), 31);
    EXPECT_EQ(view.GetStr(2), "v");
    // Written through the view, but stored in the shared container: a second view and later the
    // source itself read the 34.
    view.SetInt(4, 34);

    TObjMaker byB(TObjMaker::CreateSub, source.get(), 0, 3);
    EXPECT_EQ(byB.GetInt(4), 34);
    TObjMaker atSource(TObjMaker::CreateSub, source.get(), 0, 0);
    EXPECT_EQ(atSource.GetFieldCount(0), 3u);
  }
  // the views are gone; the container is intact
  source->Enter(3);
  EXPECT_EQ(source->GetInt(4), 34);
  EXPECT_EQ(ErrorOf([] { TObjMaker v(TObjMaker::CreateSub, nullptr, 1, 0); }), "Не передан Maker");
}

TEST(ObjMaker, ExtractObjectHandsOutACompactContainer) {
  TObjMaker m;
  m.SetInt(1, 1);
  m.Enter(2);
  m.SetStr(1, "apart");
  m.Leave();
  m.SetInt(3, 3);
  // Makes sure there is something to compact; on an already compact container the check after
  // extraction would prove nothing.
  ASSERT_FALSE(IsObjectCompact(m.Object()));
  PCell out = m.ExtractObject(true);
  EXPECT_TRUE(IsObjectCompact(out));
  // The maker is left without a container and reads as empty, but its ownership setting stays
  // true.
  EXPECT_EQ(m.Object(), nullptr);
  EXPECT_EQ(m.GetInt(1), 0);
  EXPECT_EQ(m.GetFieldCount(0), 0u);
  EXPECT_TRUE(m.Owns());
  TObjMaker reader(out, true);
  EXPECT_EQ(reader.GetInt(3), 3);
  reader.Enter(2);
  EXPECT_EQ(reader.GetStr(1), "apart");
}

TEST(ObjMaker, CompactFiledFormIsPinnedByteForByte) {
  // An empty record: container header, root link 0, header cell.
  TObjMaker empty;
  // Words are stored low byte first: 0c000064 is size 12 with type byte 0x64 on top.
  EXPECT_EQ(CompactHex(empty), "0c000064 00000000 04000000");

  // INT 5 at field 2: root NODE of two slots at 12, the INT at 24.
  TObjMaker one;
  one.SetInt(2, 5);
  // The NODE takes 12 bytes, a header and two links; slot 1 is 0 for empty and slot 2 links 0x18,
  // which is 24. The total of 32 gives the 20 at the start.
  EXPECT_EQ(CompactHex(one), "20000064 0c000000 04000000 0c0000fe 00000000 18000000 08000006 05000000");

  // A job manager start message: field 1 INT 1, field 2 a record holding INT 0x1234.
  TObjMaker msg;
  msg.SetInt(1, 1);
  // The nested NODE follows the first INT at 32 (0x20) and links its own INT at 40 (0x28), for 48
  // bytes in all.
  msg.WriteValues(2, {0x1234});
  EXPECT_EQ(CompactHex(msg),
            "30000064 0c000000 04000000 0c0000fe 18000000 20000000 08000006 01000000 "
            "080000fe 28000000 08000006 34120000");

  // A string and a boolean in pre-order: STR "ab" is 4 + 3 bytes.
  TObjMaker mixed;
  // The string holds two letters and a zero byte, so it ends at 31 (0x1f) and the boolean starts
  // right there, unaligned. That is why its header is split across two printed groups; the total
  // is 39 bytes.
  mixed.SetStr(1, "ab");
  mixed.SetBool(2, true);
  EXPECT_EQ(CompactHex(mixed),
            "27000064 0c000000 04000000 0c0000fe 18000000 1f000000 07000008 61620008 000005ff ffffff");
}

TEST(ObjMaker, RecordFiledAndLoadedBackIsByteIdentical) {
  // Has to exist before the first save: the bare file names used below end up in its folder.
  testing::TempFolder tmp;
  TObjMaker m;
  m.SetStr(1, "Запись"_cp);
  m.Enter(2);
  m.WriteIntValues(3, {1, 2, 3});
  // -0.125 is a power of two and exact in binary, so the value read back can be compared with
  // plain equality.
  m.SetFloat(1, -0.125);
  m.Leave();
  m.SetCell(4, MakeGUIDCell(std::array<uint8_t, 16>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
  m.SaveToFile("rec.kxo");

  TObjMaker back(TObjMaker::CreateEmpty);
  back.LoadFromFile("rec.kxo");
  EXPECT_EQ(CompactHex(back), CompactHex(m));
  back.SaveToFile("again.kxo");
  // Binary mode keeps the library from translating line ends, which would hide or invent
  // differences.
  std::ifstream a(tmp.Path() / "rec.kxo", std::ios::binary), b(tmp.Path() / "again.kxo", std::ios::binary);
  std::string sa((std::istreambuf_iterator<char>(a)), {}), sb((std::istreambuf_iterator<char>(b)), {});
  EXPECT_EQ(sa, sb);
  EXPECT_EQ(back.GetStr(1), "Запись"_cp);
  back.Enter(2);
  EXPECT_EQ(back.GetFloat(1), -0.125);
}

TEST(ObjMaker, AFileThatIsNotAContainerIsRefusedAndTheRecordKept) {
  testing::TempFolder tmp;
  TObjMaker m;
  m.SetInt(1, 77);
  const std::string before = CompactHex(m);
  // The first header announces 12 bytes but only 6 follow in all; the second is 16 bytes long with
  // a root link of 0x40, or 64. Both strings need an explicit length, as they contain zero bytes.
  const std::vector<std::string> damaged = {
      std::string("\x0c\x00\x00\x64\x00\x00", 6),                                   // short
      std::string("\x10\x00\x00\x64\x40\x00\x00\x00\x04\x00\x00\x00\x00\x00\x00\x00", 16),  // root beyond
      "plain text, not a container at all",
  };
  for (size_t i = 0; i < damaged.size(); ++i) {
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is loaded.
    std::ofstream(tmp.Path() / "bad.kxo", std::ios::binary) << damaged[i];
    EXPECT_THROW(m.LoadFromFile("bad.kxo"), EKxException) << i;
    // A refused file must not cost the record already held, so the old container may be given up
    // only once the new one has been accepted.
    EXPECT_EQ(CompactHex(m), before) << i;
    EXPECT_EQ(m.GetInt(1), 77);
  }
}

class TElementMaker : public TObjMaker {
 public:
  // Passes the arguments straight on, offering the constructor form that MakeSubOf is used with.
  // Being a type of its own lets the test tell by dynamic_cast that the registered class was used.
  TElementMaker(CreateSubTag, TObjMaker* source, uint32_t a, uint32_t b) : TObjMaker(CreateSub, source, a, b) {}
};

class TAnnouncingMaker : public TObjMaker {
 public:
  // Keeps plain pointers that it does not own; one may be followed only while the maker still
  // caches that child.
  std::vector<std::pair<uint32_t, TObjMaker*>> Created;
  void ChildCreated(uint32_t field, TObjMaker* child) override { Created.emplace_back(field, child); }
};

TEST(ObjMaker, ChildRecordsAreMadeOnceAnnouncedAndDroppedWithTheirField) {
  TAnnouncingMaker m;
  m.Enter(5);
  m.Enter(1);
  m.SetStr(1, "first");
  m.Leave();
  m.Enter(2);
  m.SetStr(1, "second");
  m.LeaveLevels(2);

  // A child can be made only after a class is registered for its field; until then the request is
  // refused.
  EXPECT_EQ(ErrorOf([&] { m.GetChildren().GetChild(5, 1); }), "Не задан класс для свойства");
  m.GetChildren().RegisterClass(5, MakeSubOf<TElementMaker>);
  TObjMaker* c2 = m.GetChildren().GetChild(5, 2);
  EXPECT_EQ(c2->GetStr(1), "second");
  // The second request returns the cached child, so creation is announced once.
  EXPECT_EQ(m.GetChildren().GetChild(5, 2), c2);
  ASSERT_EQ(m.Created.size(), 1u);
  EXPECT_EQ(m.Created[0].first, 5u);
  EXPECT_EQ(dynamic_cast<TElementMaker*>(m.Created[0].second), c2);
  EXPECT_EQ(RouteToText(m.GetCurrentRoute()), "");

  std::vector<std::string> log;
  {
    testing::TLogCapture capture;
    // Deleting element 1 moves "second" from 5.2 to 5.1. A cached child for the old position would
    // then point at the wrong place, so the cache is dropped, c2 must not be used any more, and
    // the next request creates and announces a new child.
    m.DeleteItem(5, 1, false);  // the cache covered element 1 (it held element 2)
    log = capture.Get();
  }
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "ObjectMaker: TChildRecords.Clear... метода БЫЛ рассинхронизирован с Get методом");
  EXPECT_EQ(m.GetFieldCount(5), 1u);
  TObjMaker* again = m.GetChildren().GetChild(5, 1);
  EXPECT_EQ(again->GetStr(1), "second");
  EXPECT_EQ(m.Created.size(), 2u);

  m.Compact();  // a new block: cached views are dropped
  EXPECT_EQ(m.GetChildren().GetChild(5, 1)->GetStr(1), "second");
  EXPECT_EQ(m.Created.size(), 3u);
}

TEST(ObjMaker, SetObjectAndAttachObjectFollowOwnership) {
  TObjMaker m;
  PCell mine = CreateObjectCell(0);
  m.SetObject(mine);  // frees the owned one it had
  EXPECT_EQ(m.Object(), mine);
  // Must be a no-op: freeing the old container before taking the new one would destroy the very
  // block being set.
  m.SetObject(mine);  // the same container: nothing happens
  m.SetInt(2, 2);
  TObjMaker borrowed(TObjMaker::CreateEmpty);
  // Both makers now use one container. Passing false leaves ownership with m alone, so it is not
  // freed twice.
  borrowed.AttachObject(m.GetObject(), nullptr, false);
  EXPECT_EQ(borrowed.GetInt(2), 2);
  borrowed.Detach();  // does not own: the container lives on
  EXPECT_EQ(borrowed.Object(), nullptr);
  EXPECT_EQ(m.GetInt(2), 2);
  // Comparing pointers shows that the lookup yields the cell inside the container, not a copy.
  EXPECT_EQ(TObjMaker::FindRootField(m.Object(), 2), m.GetCell(2));
}

}  // namespace
}  // namespace kx
