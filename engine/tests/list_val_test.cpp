// List views: the list kept inside its object (cells under a store point) and the list kept in list
// storage (a stored tree through the list cursor, in a modify session of the engine over each object
// service): order, positions, searches, texts, uniqueness, and damaged inner lists.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/list_om_view.h"
#include "engine/outer_list_val.h"
#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "engine/tests/view_actions.h"
#include "engine/tests/view_session.h"
#include "engine/transact_error.h"
#include "foundation/cells.h"
#include "foundation/obj_container.h"
#include "objmodel/attrs.h"
#include "foundation/tests/log_capture.h"
#include "objmodel/hds_point.h"
#include "platform/tests/error_text.h"

namespace kx::testing {
namespace {

std::unique_ptr<TAtomValue> NumberAtom(long double v) { return std::make_unique<TAtomFloat>(v); }
std::unique_ptr<TAtomValue> TextAtom(std::string_view v) { return std::make_unique<TAtomString>(v); }

// A modify session of an engine over a service of the kind; list views made here work in it.
class ListSession {
 public:
  // The session stays open for the life of this object, since the outer lists made here need it
  // for their storage. Lists must therefore be declared after the ListSession, so that they are
  // destroyed before it ends.
  explicit ListSession(TServiceKind kind = TServiceKind::Personal) : session_(kind) { session_.engine->BeginModify(0); }
  ~ListSession() {
    // Without a ThreadContext there is no open session left to end.
    if (ThreadContext) session_.engine->EndModify(false);
  }
  TTransactionEngine& Engine() { return *session_.engine; }
  TTypes& Types() { return session_.declaration.Types(); }

  // A list of string data, keyed by numbers when keyed.
  std::unique_ptr<TListVal> List(bool outer, bool keyed, TType* keyType = nullptr) {
    // An outer list starts with identifier 0, which means it has no storage yet; the first insert
    // obtains it.
    std::unique_ptr<TListVal> list;
    if (outer)
      list = TOuterListVal::Create(0);
    else
      list = TInnerListVal::Create();
    list->Type = Types().GetStringType();
    // A null KeyType is what makes the list keyless, and inserts then pass a null key.
    list->KeyType = keyed ? (keyType ? keyType : Types().GetNumberType()) : nullptr;
    return list;
  }

 private:
  TViewSession session_;
};

// "key/data" of each element in order; the position is kept.
std::vector<std::string> Contents(TListVal& list) {
  // The loop moves the list itself and leaves it on the last element, so a test that needs a
  // certain position afterwards sets it again.
  std::vector<std::string> out;
  for (int32_t p = 0; p < list.Count(); ++p) {
    list.SetPosition(p);
    // A null key and an empty key look different in the result: data "x" without a key gives "x",
    // and with an empty string as key it gives "/x".
    const TAtomValue* key = list.GetKey();
    out.push_back((key ? key->GetText() + "/" : std::string()) + list.GetData()->GetText());
  }
  return out;
}

void InsertNumbered(TListVal& list, const std::vector<std::pair<int, std::string>>& items) {
  // The atoms are temporaries that die at the end of the statement, so the list has to store their
  // contents and not the pointers.
  for (const auto& [key, data] : items) list.Insert(NumberAtom(key).get(), *TextAtom(data));
}
void InsertData(TListVal& list, const std::vector<std::string>& items) {
  for (const std::string& data : items) list.Insert(nullptr, *TextAtom(data));
}

std::string CellText(const TCell* cell) {
  // A missing cell becomes a readable text, so a comparison fails with a message instead of
  // reading through a null pointer.
  return cell ? std::string(reinterpret_cast<const char*>(cell), GetCellSize(cell)) : std::string("<none>");
}

// ---- stored bytes (doc/list_values.md) ----

TEST(ListViews, StoredCellsArePinnedByteForByte) {
  ListSession s;
  std::unique_ptr<TListVal> list = s.List(false, true, s.Types().GetStringType());
  list->Insert(TextAtom("k").get(), *TextAtom("v"));
  THDSPoint& point = *dynamic_cast<TInnerListVal&>(*list).GetPoint();
  point.Enter(1);
  // The length is passed explicitly because the bytes contain zeros, at which a plain literal
  // would be cut off. The key lies in cell 1 of the element and the data in cell 2.
  EXPECT_EQ(CellText(point.GetCell(1)), std::string("\x05\x00\x00\x01k", 5));
  EXPECT_EQ(CellText(point.GetCell(2)), std::string("\x05\x00\x00\x01v", 5));
  point.Leave();

  TDataListVal outer(0x7FFFFFFF);
  HDSPPtr place(true);
  // The cell is filled and marked before the list is saved into it, so that the save has to
  // overwrite existing contents and must leave the mark alone.
  place.WriteDataKind("x", 1, kFlagPresent, 1);
  place.SetBit3(true, 1);
  place.Enter(1);
  outer.SaveToPoint(place);
  // The identifier 0x7FFFFFFF makes up the last four bytes, lowest byte first.
  EXPECT_EQ(CellText(place.GetCell()), std::string("\x08\x00\x00\x09\xff\xff\xff\x7f", 8)) << "bit 3 kept";
  TDataListVal back;
  // The clone looks at the same cell, so what is written through place below is what the next load
  // through this point reads.
  std::unique_ptr<THDSPoint> at = place.Clone();
  back.LoadFromPoint(at, false);
  EXPECT_EQ(back.GetListId(), 0x7FFFFFFFu);
  place.WriteDataKind("abc", 3, kFlagPresent);
  EXPECT_THROW(back.LoadFromPoint(at, false), EKxException) << "an identifier of 3 bytes";
  // The view still holds 0x7FFFFFFF from the load above, so a result of 0 shows that an empty cell
  // resets the identifier.
  place.WriteDataKind(nullptr, 0, kFlagEmpty);
  back.LoadFromPoint(at, false);
  EXPECT_EQ(back.GetListId(), 0u);
  place.WriteDataKind("x", 1, kFlagPresent, 1);  // a NODE where the identifier belongs
  EXPECT_EQ(MessageOf([&] { back.LoadFromPoint(at, false); }), std::string(kNodeInPlaceOfAtom));
}

// ---- order of both kinds ----

TEST(ListViews, OrderOfInsertsOnBothKinds) {
  ListSession s;
  struct TCase {
    bool Outer, Keyed;
    std::vector<std::string> Expected;
  } cases[] = {
      {false, true, {"1/a", "2/b1", "2/b2", "3/c"}},  // keyed: ascending keys, an equal key after the others
      {true, true, {"1/a", "2/b1", "2/b2", "3/c"}},
      {false, false, {"c", "b", "a"}},  // keyless inner: each new element first
      {true, false, {"a", "b", "c"}},   // keyless outer: in order of values
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Outer ? "outer" : "inner") + (c.Keyed ? " keyed" : " keyless"));
    std::unique_ptr<TListVal> list = s.List(c.Outer, c.Keyed);
    // The input order is picked to tell the rules apart: the outer list gets c, a, b so that only
    // sorting can give a, b, c, while the inner list gets a sorted input that must come out
    // reversed.
    if (c.Keyed)
      InsertNumbered(*list, {{3, "c"}, {1, "a"}, {2, "b1"}, {2, "b2"}});
    else
      InsertData(*list, c.Outer ? std::vector<std::string>{"c", "a", "b"} : std::vector<std::string>{"a", "b", "c"});
    EXPECT_EQ(Contents(*list), c.Expected);
  }
}

TEST(ListViews, CopyingAKeylessInnerListElementByElementReversesIt) {
  ListSession s;
  std::unique_ptr<TListVal> list = s.List(false, false);
  InsertData(*list, {"a", "b", "c"});
  // The source reads c, b, a after its inserts. The copy inserts them in that order, each in front
  // of the one before, and so reads a, b, c.
  std::unique_ptr<TCustomVal> copy = list->Clone(true);
  EXPECT_EQ(Contents(dynamic_cast<TListVal&>(*copy)), (std::vector<std::string>{"a", "b", "c"}));
  // The copy is detached: changing it leaves the source.
  dynamic_cast<TListVal&>(*copy).Insert(nullptr, *TextAtom("d"));
  EXPECT_EQ(list->Count(), 3);
}

TEST(ListViews, InsertStandsOnTheNewElement) {
  ListSession s;
  for (bool outer : {false, true}) {
    std::unique_ptr<TListVal> list = s.List(outer, true);
    InsertNumbered(*list, {{1, "a"}, {3, "c"}});
    list->Insert(NumberAtom(2).get(), *TextAtom("b"));
    // Key 2 goes between 1 and 3, so the new element is neither first nor last, and the position 1
    // cannot come from a default.
    EXPECT_EQ(list->GetPosition(), 1) << outer;
    EXPECT_EQ(list->GetData()->GetText(), "b");
  }
}

// ---- texts ----

TEST(ListViews, TextOfEmptyAndOneElementListsKeepsThePosition) {
  ListSession s;
  for (bool outer : {false, true}) {
    SCOPED_TRACE(outer);
    std::unique_ptr<TListVal> list = s.List(outer, true, s.Types().GetStringType());
    EXPECT_EQ(list->GetText(), "Count=0");
    list->Insert(TextAtom("k").get(), *TextAtom("v"));
    if (!outer) {
      // A fresh view has no position; the listing leaves it so.
      auto& inner = dynamic_cast<TInnerListVal&>(*list);
      std::unique_ptr<TInnerListVal> fresh = TInnerListVal::CreateCopyOf(*inner.GetPoint());
      // The copied cells carry no types, so the view takes them from the original list before its
      // text is read.
      fresh->AssignContext(*list);
      ASSERT_EQ(fresh->GetPosition(), -1);
      EXPECT_EQ(fresh->GetText(), "Count=1\r\nk  /  v\r\n");
      EXPECT_EQ(fresh->GetPosition(), -1);
    }
    // For a list of one element this is the end position, past the last element. The listing walks
    // over the elements and must come back even to this place.
    list->SetPosition(1);
    EXPECT_EQ(list->GetText(), "Count=1\r\nk  /  v\r\n");
    EXPECT_EQ(list->GetPosition(), 1);
  }
  std::unique_ptr<TListVal> keyless = s.List(false, false);
  InsertData(*keyless, {"x", "y"});
  keyless->SetPosition(1);
  // The inserts put y in front of x, and a missing key is written as [nil].
  EXPECT_EQ(keyless->GetText(), "Count=2\r\n[nil]  /  y\r\n[nil]  /  x\r\n");
  EXPECT_EQ(keyless->GetPosition(), 1);
}

TEST(ListViews, SetTextSplitsDataAndKeyAtTheTab) {
  ListSession s;
  for (bool outer : {false, true}) {
    SCOPED_TRACE(outer);
    std::unique_ptr<TListVal> keyed = s.List(outer, true, s.Types().GetStringType());
    // The text before the tab is data and the text after it is the key. Blanks around d2 are
    // dropped, and "plain" has no tab, so it gets an empty key and sorts first.
    keyed->SetText("  d2 \tk2\r\nd1\tk1\r\nplain");
    EXPECT_EQ(Contents(*keyed), (std::vector<std::string>{"/plain", "k1/d1", "k2/d2"}));
    std::unique_ptr<TListVal> keyless = s.List(outer, false);
    // A keyless list takes x and drops the text after the tab. Here a line feed alone separates
    // the lines, where the text above also used carriage returns.
    keyless->SetText("x\tignored\ny");
    EXPECT_EQ(keyless->Count(), 2);
    EXPECT_TRUE(keyless->Find(0, nullptr, TextAtom("x").get()) || outer);  // outer: a data search alone is refused
    // The same input lies in different places: the inner list reads y, x and the outer one x, y.
    keyless->SetPosition(outer ? 0 : 1);
    EXPECT_EQ(keyless->GetData()->GetText(), "x");
  }
}

TEST(ListViews, SetTextWithALineTheAtomRefusesChangesNothing) {
  ListSession s;
  for (bool outer : {false, true}) {
    std::unique_ptr<TListVal> list = s.List(outer, false);
    list->Type = s.Types().GetNumberType();
    list->Insert(nullptr, *NumberAtom(5));
    // The first line is a good number and the second is not. The count stays at 1, so neither may
    // the old element be lost nor the good line be added before the bad one is found.
    EXPECT_THROW(list->SetText("1\nnot a number\n2"), EKxException);
    EXPECT_EQ(list->Count(), 1) << outer;
  }
}

// ---- positions and moves ----

TEST(ListViews, InnerPositionsAndMoves) {
  ListSession s;
  std::unique_ptr<TListVal> list = s.List(false, true);
  // A new inner list has no position at all, which is -1 and not 0.
  EXPECT_EQ(list->GetPosition(), -1);
  EXPECT_EQ(MessageOf([&] { list->First(); }), std::string(kListCountZero));
  EXPECT_EQ(MessageOf([&] { list->Last(); }), std::string(kListCountZero));
  EXPECT_EQ(list->MoveBy(3), 0);
  InsertNumbered(*list, {{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}});
  list->SetPosition(1);
  // The move is cut off at the last element and returns the steps really made: from 1, a move by 5
  // reaches 3 and returns 2. The move by -3 below likewise returns -1.
  EXPECT_EQ(list->MoveBy(5), 2);
  EXPECT_EQ(list->GetPosition(), 3);
  list->SetPosition(1);
  EXPECT_EQ(list->MoveBy(-3), -1);
  EXPECT_EQ(list->GetPosition(), 0);
  list->SetPosition(4);  // the end position
  // Positions run from 0 to Count, here 4, where Count itself is the end position. A refused
  // position leaves the current one in place.
  EXPECT_EQ(MessageOf([&] { list->SetPosition(5); }), std::string(kCannotSetPosition));
  EXPECT_EQ(MessageOf([&] { list->SetPosition(-1); }), std::string(kCannotSetPosition));
  EXPECT_EQ(list->GetPosition(), 4);
  list->Last();
  EXPECT_TRUE(list->IsAtLast());
  EXPECT_TRUE(MoveListValNext(*list, false));  // not strict: onto the end position
  EXPECT_EQ(list->GetPosition(), 4);
  EXPECT_FALSE(MoveListValNext(*list, false));
  list->First();
  // Moving back from the first element is refused, and the position stays at 0, which lets the
  // next two moves go forward and back again.
  EXPECT_FALSE(MoveListValPrev(*list));
  EXPECT_TRUE(MoveListValNext(*list));
  EXPECT_TRUE(MoveListValPrev(*list));
}

TEST(ListViews, OuterPositionsAndMovesFollowTheCursor) {
  ListSession s;
  std::unique_ptr<TListVal> list = s.List(true, true);
  InsertNumbered(*list, {{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}});
  list->SetPosition(1);
  EXPECT_EQ(list->MoveBy(5), 2);  // clamped to the last element
  EXPECT_EQ(list->GetPosition(), 3);
  list->SetPosition(4);
  EXPECT_THROW(list->SetPosition(5), EKxList);
  // The end position can be saved too: First moves to 0 and the pop returns to 4. The second pop
  // has nothing to restore, so it raises and the position stays.
  list->PushPosition();
  list->First();
  list->PopPosition();
  EXPECT_EQ(list->GetPosition(), 4);
  EXPECT_EQ(MessageOf([&] { list->PopPosition(); }), std::string(kPositionStackEmpty));
  EXPECT_EQ(list->GetPosition(), 4);
  list->MakeEmpty();
  list->First();  // an empty stored list: the end position, no error
  EXPECT_EQ(list->GetPosition(), 0);
  EXPECT_THROW(list->Last(), EKxList);
}

TEST(ListViews, OuterViewWithoutStorageReadsEmptyAndGetsStorageOnItsFirstInsert) {
  ListSession s;
  std::unique_ptr<TListVal> list = s.List(true, true);
  auto& outer = dynamic_cast<TOuterListVal&>(*list);
  EXPECT_EQ(outer.GetListId(), 0u);
  EXPECT_EQ(list->Count(), 0);
  EXPECT_FALSE(list->Find(0, NumberAtom(1).get(), nullptr));
  list->First();
  list->Last();
  // Without storage there are no positions to check, so even 7 is accepted, and First and Last do
  // not raise either. An opened list that is empty does raise on Last.
  list->SetPosition(7);
  EXPECT_EQ(list->MoveBy(2), 0);
  EXPECT_TRUE(list->IsEmpty());
  // The position stack belongs to the open list, so unlike the moves above, a push or pop without
  // storage is an error.
  EXPECT_EQ(MessageOf([&] { list->PushPosition(); }), std::string(kListNotOpen));
  EXPECT_EQ(MessageOf([&] { list->PopPosition(); }), std::string(kListNotOpen));
  list->Insert(NumberAtom(1).get(), *TextAtom("a"));
  EXPECT_TRUE(IsListIdent(outer.GetListId()));
  EXPECT_EQ(list->Count(), 1);
  // A second view on the same identifier sees the element; dropping the storage empties the view.
  std::unique_ptr<TOuterListVal> other = TOuterListVal::Create(outer.GetListId());
  other->Assign(*list, false);
  EXPECT_EQ(other->Count(), 1);
  // Dropping the storage also sets the identifier back to 0, so the view is again as it was before
  // its first insert.
  outer.DropStorage();
  EXPECT_EQ(outer.GetListId(), 0u);
  EXPECT_EQ(list->Count(), 0);
}

// ---- searches and deletes ----

TEST(ListViews, InnerFindModes) {
  ListSession s;
  std::unique_ptr<TListVal> list = s.List(false, true);
  InsertNumbered(*list, {{1, "a"}, {2, "b1"}, {2, "b2"}, {3, "c"}});
  // Positions are 0 for 1/a, 1 and 2 for the two elements with key 2, and 3 for 3/c. For key 2,
  // mode 0 stands on the first equal key and mode 1 on the last, while mode 2 stands just before
  // them and mode 3 just after. Modes 2 and 3 return false even then, so their answer is the
  // position.
  struct TCase {
    int32_t Mode;
    int Key;
    bool Found;
    int32_t Position;
  } cases[] = {
      {0, 2, true, 1}, {1, 2, true, 2}, {2, 2, false, 0}, {3, 2, false, 3},
      {0, 9, false, 3},  // a failed scan stands on the last element
      {1, 0, false, 3}, {2, 0, false, 0}, {3, 0, false, 0}, {3, 9, false, 4},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.Mode << " key " << c.Key);
    EXPECT_EQ(list->Find(c.Mode, NumberAtom(c.Key).get(), nullptr), c.Found);
    EXPECT_EQ(list->GetPosition(), c.Position);
  }
  // With data given as well, the search goes past the equal key with b1 and stops at b2.
  EXPECT_TRUE(list->Find(0, NumberAtom(2).get(), TextAtom("b2").get()));
  EXPECT_EQ(list->GetPosition(), 2);
  EXPECT_TRUE(list->Find(0, nullptr, TextAtom("c").get()));
  EXPECT_EQ(list->GetPosition(), 3);
  // With neither key nor data there is nothing to look for, which counts as not found and is no
  // error.
  EXPECT_FALSE(list->Find(0, nullptr, nullptr));
}

TEST(ListViews, DeleteByKeyDataWithAndWithoutTheMustExistFlag) {
  ListSession s;
  for (bool outer : {false, true}) {
    SCOPED_TRACE(outer);
    std::unique_ptr<TListVal> list = s.List(outer, true);
    InsertNumbered(*list, {{1, "a"}, {2, "b1"}, {2, "b2"}, {3, "c"}});
    // Key and data must both match: of the two elements with key 2, only b2 goes and b1 stays.
    list->DeleteByKeyData(NumberAtom(2).get(), *TextAtom("b2"), true);
    EXPECT_EQ(Contents(*list), (std::vector<std::string>{"1/a", "2/b1", "3/c"}));
    // The flag decides what a miss does: with false it is passed over in silence, with true, as in
    // the next call, it raises. The list is unchanged in both cases.
    list->DeleteByKeyData(NumberAtom(2).get(), *TextAtom("zz"), false);
    EXPECT_EQ(list->Count(), 3);
    EXPECT_EQ(MessageOf([&] { list->DeleteByKeyData(NumberAtom(7).get(), *TextAtom("a"), true); }), std::string(kElementNotFound));
    EXPECT_EQ(list->Count(), 3);
    list->SetPosition(1);
    list->DeleteCurrent();
    EXPECT_EQ(list->GetData()->GetText(), "c");  // the position stays, now on the next element
  }
}

// ---- uniqueness ----

TEST(ListViews, ASecondEqualKeyInAUniqueListIsRefusedOutsideReplay) {
  TLogCapture log;
  ListSession s;
  TAttr attr;
  attr.Name = "Ставки"_cp;
  attr.AType = s.Types().GetNumberType();
  for (bool outer : {false, true}) {
    SCOPED_TRACE(outer);
    std::unique_ptr<TListVal> list = s.List(outer, true);
    list->KeyUnique = 1;
    InsertNumbered(*list, {{1, "a"}, {2, "b"}});
    // A try block is used instead of EXPECT_THROW because the key, the refused data and the
    // message of the error are checked as well.
    try {
      list->Insert(NumberAtom(2).get(), *TextAtom("again"));
      ADD_FAILURE() << "no error";
    } catch (TTR_List_Unique_Violation& e) {
      ASSERT_NE(e.GetKey(), nullptr);
      EXPECT_EQ(e.GetKey()->GetText(), "2");
      EXPECT_EQ(e.GetOtherValue()->GetText(), "again");
      e.SetAttr(&attr);  // the caller names the attribute
      EXPECT_EQ(std::string(e.what()), Format(kListValueExistsFmt, {GetTypeName(attr.GetValueType()), "2"}));
    }
    EXPECT_EQ(list->Count(), 2);
    list->Insert(NumberAtom(3).get(), *TextAtom("c"));  // other keys go in

    // In this mode the same insert goes through, and the new element lands after the one with the
    // equal key. The mode belongs to the thread and not to the list, so it has to be reset, or the
    // next round of the loop would see no violation.
    ThreadContext->ReexecMode = 1;
    list->Insert(NumberAtom(2).get(), *TextAtom("again"));
    ThreadContext->ReexecMode = 0;
    EXPECT_EQ(Contents(*list), (std::vector<std::string>{"1/a", "2/b", "2/again", "3/c"}));
  }
  int logged = 0;
  for (const std::string& line : log.Get())
    if (line == std::string(kValueEngineLogChannel) + ": " +
                   platform::Cp1251ToUtf8(Format(kListUniqueViolationLogFmt, {"2", "again"})))
      ++logged;
  // One line for each kind of list: the refused insert writes it, and the insert under ReexecMode
  // adds none.
  EXPECT_EQ(logged, 2);
}

// ---- the same script on both kinds ----

// Inserts, finds by key, moves and deletes on a keyed inner and a keyed outer list: every answer the
// two kinds share agrees (a failed search's position differs by design and is not compared).
TEST(ListViews, OneScriptGivesTheSameAnswersOnBothKinds) {
  ListSession s;
  std::unique_ptr<TListVal> inner = s.List(false, true);
  std::unique_ptr<TListVal> outer = s.List(true, true);
  // The fixed seed gives the same steps in every run, so a failure can be repeated by the step
  // number in the trace.
  std::mt19937 rng(5);
  for (int step = 0; step < 1500; ++step) {
    SCOPED_TRACE(step);
    // Few different keys and data texts are drawn, so that equal keys and even equal pairs come up
    // often, where the two kinds could differ in order.
    const int key = static_cast<int>(rng() % 40);
    const std::string data = "d" + std::to_string(rng() % 5);
    switch (rng() % 6) {
      case 0:
      case 1:
        inner->Insert(NumberAtom(key).get(), *TextAtom(data));
        outer->Insert(NumberAtom(key).get(), *TextAtom(data));
        ASSERT_EQ(inner->GetPosition(), outer->GetPosition());
        break;
      case 2: {
        const bool found = inner->Find(0, NumberAtom(key).get(), nullptr);
        ASSERT_EQ(found, outer->Find(0, NumberAtom(key).get(), nullptr));
        if (found) {
          ASSERT_EQ(inner->GetPosition(), outer->GetPosition());
        }
        break;
      }
      case 3: {
        const bool found = inner->Find(0, NumberAtom(key).get(), TextAtom(data).get());
        ASSERT_EQ(found, outer->Find(0, NumberAtom(key).get(), TextAtom(data).get()));
        if (found) {
          ASSERT_EQ(inner->GetPosition(), outer->GetPosition());
          // The delete uses the position that the search has just left, so both lists lose the
          // same element only because the positions were compared first.
          inner->DeleteCurrent();
          outer->DeleteCurrent();
        }
        break;
      }
      case 4:
        // The count is a divisor in the next line, so an empty list must be passed over.
        if (inner->Count() > 0) {
          const int32_t p = static_cast<int32_t>(rng() % static_cast<uint32_t>(inner->Count()));
          inner->SetPosition(p);
          outer->SetPosition(p);
          // Gives moves from -5 to 5, so starts near either end also test the cut-off.
          const int32_t n = static_cast<int32_t>(rng() % 11) - 5;
          ASSERT_EQ(inner->MoveBy(n), outer->MoveBy(n));
          ASSERT_EQ(inner->GetKey()->GetText(), outer->GetKey()->GetText());
          ASSERT_EQ(inner->GetData()->GetText(), outer->GetData()->GetText());
        }
        break;
      default:
        ASSERT_EQ(inner->Count(), outer->Count());
        break;
    }
  }
  // There are only 40 different keys, so more than 40 elements prove that the final comparison
  // includes equal keys.
  EXPECT_GT(inner->Count(), 40);
  EXPECT_EQ(Contents(*inner), Contents(*outer));
  EXPECT_EQ(inner->GetText(), outer->GetText());
}

// The script runtime reads a list view as a list of stored data.
TEST(ListViews, ScriptListOverAListViewWalksItsElements) {
  ListSession s;
  for (bool outer : {false, true}) {
    std::unique_ptr<TListVal> list = s.List(outer, true);
    InsertNumbered(*list, {{2, "b"}, {1, "a"}, {3, "c"}});
    auto* view = new TListValOMView(std::move(list));
    auto* script = new TValueListOM(view);
    // Holds the script list for the rest of the round, while the plain pointers script and view
    // are still used.
    TValueRef holder(script);
    auto text = [](TValue* value) { return dynamic_cast<TValueAtomCustom&>(*value).GetAtom()->GetText(); };
    EXPECT_EQ(script->GetCount(), 3);
    std::string walked;
    for (auto it = script->CreateIterator(); it->Next();) walked += text(it->Current());
    // The inserts came as 2, 1, 3, so "abc" shows that the script walks in key order. Item numbers
    // start at 0, which makes item 1 "b".
    EXPECT_EQ(walked, "abc") << outer;
    TValueRef item(script->GetItem(1));
    EXPECT_EQ(text(item.get()), "b");
    EXPECT_EQ(view->ElementClassName(), GetTypeName(s.Types().GetStringType()));
  }
}

// ---- bad input ----

TEST(ListViews, RefusedOperationsLeaveTheListAsItWas) {
  ListSession s;
  std::unique_ptr<TListVal> list = s.List(false, true);
  InsertNumbered(*list, {{1, "a"}, {2, "b"}});
  list->SetPosition(1);
  // The valid modes are 0 to 3, so these are the nearest values on either side. The position must
  // survive the refusal.
  for (int32_t mode : {-1, 4}) {
    EXPECT_EQ(MessageOf([&] { list->Find(mode, NumberAtom(1).get(), nullptr); }), "CASE OUT OF RANGE: Mode");
    EXPECT_EQ(list->GetPosition(), 1);
  }
  EXPECT_EQ(MessageOf([&] { list->PopPosition(); }), std::string(kPositionStackEmpty));
  list->SetPosition(2);  // the end position: no current element
  EXPECT_EQ(MessageOf([&] { list->DeleteCurrent(); }), std::string(kNoCurrentListElement));
  list->SetPosition(1);
  list->PushPosition();
  list->SetPosition(0);
  list->PopPosition();
  EXPECT_EQ(list->GetPosition(), 1);
  EXPECT_EQ(Contents(*list), (std::vector<std::string>{"1/a", "2/b"}));
}

// The bytes of the container a point is over.
std::string ContainerText(THDSPoint& point) {
  // The whole container is copied and not just the list, so a change anywhere in it shows up in a
  // comparison.
  TObjectPtr copy(CompactObjectCopy(point.GetContainer()));
  return std::string(reinterpret_cast<const char*>(copy.get()), GetCellSize(copy.get()));
}

// An inner list over stored cells that someone else wrote: the list is slot 1 of a container, its
// element 1 (the second) or the list cell itself damaged.
TEST(ListViews, DamagedInnerListsGiveClearErrors) {
  ListSession s;
  struct TCase {
    const char* Name;
    bool Keyed;
    std::function<void(HDSPPtr&)> Damage;
    std::string Message;  // the start of the message
  };
  // In the paths below, slot 1 of the root is the list, and element n of the list lies in slot n +
  // 1, so the second element is slot 2. Within an element, cell 1 is the key and cell 2 the data.
  const TCase cases[] = {
      {"an element slot that is no node", true, [](HDSPPtr& p) { p.WriteDataKind("x", 1, kFlagPresent, 1, 2); },
       Format(kInnerListSlotNotNode, {1})},
      {"a key cell in a keyless list", false,
       [](HDSPPtr& p) {
         p.Enter(1);
         p.WriteDataKind("k", 1, kFlagPresent, 2, 1);
         // The root point is used again after the damage to create the child at slot 1, so it has
         // to be back at the top by then.
         p.Leave();
       },
       Format(kInnerListKeyInKeyless, {1})},
      {"a value where a key cell belongs", true,
       [](HDSPPtr& p) {
         p.Enter(1, 2);
         // The path goes one step below cell 1, to 7, so the key cell gets contents beneath it and
         // is no longer a leaf.
         p.WriteDataKind("k", 1, kFlagPresent, 1, 7);
         p.Leave();
       },
       Format(kInnerListCellNotLeaf, {1})},
      {"a key of another atom class", true,
       [](HDSPPtr& p) {
         p.Enter(1);
         // The list is keyed by numbers, and three bytes of text cannot be read as one. The cell
         // sits in the right place, so only reading the atom reveals the damage.
         p.WriteDataKind("abc", 3, kFlagPresent, 2, 1);
         p.Leave();
       },
       Format(kListElementUnreadable, {1, ""})},
      {"a value cell where the list belongs", true, [](HDSPPtr& p) { p.WriteDataKind("abc", 3, kFlagPresent, 1); },
       std::string(kInnerListNotNode)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    HDSPPtr root(true);
    {
      // The list is built by a view of its own in an inner block, so that this view and its point
      // are gone before the cells are changed under them.
      std::unique_ptr<THDSPoint> at = root.CreateChild(1, 0);
      std::unique_ptr<TInnerListVal> source = TInnerListVal::CreateOnPoint(at, true);
      std::unique_ptr<TListVal> context = s.List(false, c.Keyed);
      source->AssignContext(*context);
      if (c.Keyed)
        InsertNumbered(*source, {{1, "a"}, {2, "b"}});
      else
        InsertData(*source, {"b", "a"});
      ASSERT_EQ(source->Count(), 2);
    }
    c.Damage(root);
    std::unique_ptr<THDSPoint> at = root.CreateChild(1, 0);
    std::unique_ptr<TInnerListVal> list = TInnerListVal::CreateOnPoint(at, true);
    list->AssignContext(*s.List(false, c.Keyed));
    // Taken after the damage, so it is the damaged state that each refused operation has to leave
    // untouched.
    const std::string before = ContainerText(root);
    auto expectRefused = [&](const std::function<void()>& operation) {
      const std::string message = MessageOf(operation);
      // Only the start is compared, since some messages go on with details that the case does not
      // give.
      EXPECT_EQ(message.substr(0, c.Message.size()), c.Message);
      EXPECT_EQ(ContainerText(root), before) << "the list changed";
    };
    expectRefused([&] { (void)list->GetText(); });
    // Key 0 belongs in front of both elements, and a keyless insert goes to the front as well, yet
    // the damage in the second element must still stop the insert before anything is written.
    expectRefused([&] { list->Insert(c.Keyed ? NumberAtom(0).get() : nullptr, *TextAtom("z")); });
    expectRefused([&] {
      // The first element is intact, so for a damaged element the error comes at position 1. When
      // the list cell itself is damaged, the walk has to fail before it reaches any element.
      for (int32_t p = 0; p < list->Count(); ++p) {
        list->SetPosition(p);
        list->GetKey();
        list->GetData();
      }
    });
  }
}

// ---- lists on the object services ----

class OuterListOnService : public ::testing::TestWithParam<TServiceKind> {};

// Lists of an object changed by journaled actions through list views: the stored list and the list
// kept inside the object read back in the next session.
TEST_P(OuterListOnService, ListsChangedInOneSessionReadBackInTheNext) {
  TViewSession session(GetParam());
  // Must come before the first action is executed below.
  view_actions::RegisterViewActions();
  TTransactionEngine& engine = *session.engine;
  constexpr uint32_t kObject = view_actions::kListRegister;
  engine.BeginModify(0);
  ThreadContext->ExecuteAction(*view_actions::CreateAction(*session.declaration.Register, kObject));
  for (int i = 0; i < 300; ++i) {
    // 37 and 300 have no common factor, so the keys are the numbers 0 to 299, each once but in
    // scattered order: 0, 37, 74 and so on. The data is the step i, which ties each key to one
    // known value.
    TAtomFloat key((i * 37) % 300), data(i);
    view_actions::ExecuteListActions<view_actions::TActionListInsert>(kObject, kRegisterRates, &key, data);
  }
  for (int i = 0; i < 300; ++i) {
    // Skips all keys but the 50 from 100 to 149, which leaves 250 elements. The key and data are
    // worked out as in the insert loop, because a delete has to name both.
    if ((i * 37) % 300 < 100 || (i * 37) % 300 >= 150) continue;  // keys 100..149 go
    TAtomFloat key((i * 37) % 300), data(i);
    view_actions::ExecuteListActions<view_actions::TActionListDelete>(kObject, kRegisterRates, &key, data);
  }
  for (int i : {3, 1, 2}) {
    TAtomFloat key(i);
    TAtomString note("n" + std::to_string(i));
    view_actions::ExecuteListActions<view_actions::TActionListInsert>(kObject, kRegisterNotes, &key, note);
  }
  // Passing true keeps the changes, and the read session below depends on it.
  engine.EndModify(true);

  engine.BeginRead(0);
  std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(kObject);
  std::unique_ptr<TCustomVal> value = object->GetAttrVal(kRegisterRates, 0);
  auto* rates = dynamic_cast<TDataListVal*>(value.get());
  ASSERT_NE(rates, nullptr);
  ASSERT_EQ(rates->Count(), 250);
  EXPECT_TRUE(rates->Find(0, NumberAtom(150).get(), nullptr));
  // Keys 0 to 99 are left in front of key 150, so it stands at position 100; before the deletes it
  // would have been 150.
  EXPECT_EQ(rates->GetPosition(), 100);
  // Works back from the data to the key: the element holds i = 150, and 150 * 37 = 5550 leaves 150
  // when divided by 300. The fallback -1 could not give this result.
  EXPECT_EQ((static_cast<int>(GetValFloat(rates->NewDataView(true).get(), -1)) * 37) % 300, 150);
  EXPECT_FALSE(rates->Find(0, NumberAtom(120).get(), nullptr));
  EXPECT_THROW(rates->Insert(NumberAtom(1).get(), *NumberAtom(1)), EKxException) << "a read session changes nothing";
  EXPECT_EQ(rates->Count(), 250);
  std::unique_ptr<TCustomVal> notes = object->GetAttrVal(kRegisterNotes, 0);
  // The notes went in as 3, 1, 2 and come back in key order. They are cast to the general list
  // view, since this list is kept inside the object and not in list storage.
  EXPECT_EQ(Contents(dynamic_cast<TListVal&>(*notes)), (std::vector<std::string>{"1/n1", "2/n2", "3/n3"}));
  engine.EndRead();
}

INSTANTIATE_TEST_SUITE_P(Services, OuterListOnService,
                         ::testing::Values(TServiceKind::Personal, TServiceKind::Enterprise),
                         [](const auto& info) { return std::string(ServiceKindName(info.param)); });

}  // namespace
}  // namespace kx::testing
