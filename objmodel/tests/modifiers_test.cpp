/*
 * Checks what a modifier, which describes a change to a value, shows as the old and the new value
 * while its phase moves on. A single modifier holds both values, a list modifier holds the current
 * list and one change from which the old list is worked out, and a state modifier holds one value
 * and two state numbers. The tests set Phase directly and ask the same modifier again, and
 * unsupported phases are checked by the text of the error.
 */
#include "objmodel/modifiers.h"

#include <gtest/gtest.h>

#include <string>

#include "objmodel/attrs.h"
#include "objmodel/tests/test_views.h"
#include "platform/tests/error_text.h"

namespace kx {
namespace {

using test::TextView;

using testing::MessageOf;

// A missing value becomes a hyphen, so the table below can hold it as plain text.
std::string ModifierTextOf(const std::unique_ptr<TCustomVal>& v) { return v ? v->GetText() : "-"; }

// One attribute with a main, a parameter and a transport socket at orders 1 (within the bound 1) and
// 2 (beyond it).
class SocketValueTest : public ::testing::Test {
 protected:
  SocketValueTest() {
    for (uint8_t kind : {skMain, skParam, skTrpGet})
      for (int16_t order : {1, 2}) {
        auto* s = new TSocket();
        s->Kind = kind;
        // The kind is set on the socket, while the order that is compared with the bound is set in
        // the attribute's record of it.
        attr_.Sockets().Add(TSocketRec{srsBase, s, 0, order, 0});
      }
  }
  const TSocket& Socket(uint8_t kind, bool within) {
    // Positions start at 1 and follow the constructor's loops, with two orders per kind. This
    // needs the kinds to be numbered 0, 1 and 2 in loop order: kind 1 beyond the bound is 1 * 2 +
    // 2 = 4.
    return *attr_.Sockets().GetSocket(kind * 2 + (within ? 1 : 2));
  }
  TAttr attr_;
};

TEST_F(SocketValueTest, TheTableOverPhasesKindsAndSides) {
  // Per phase: main beyond, main within, param beyond, param within, transport beyond, transport within.
  struct Row {
    uint8_t phase;
    const char* seen[6];
    int skipWithMark[6];     // -1: raises
    int skipWithoutMark[6];
  };
  // In the wpSet row, for example, the main socket of order 2 lies beyond bound 1 and still sees
  // old, while the one of order 1 sees new. Parameter and transport sockets see nothing, and are
  // skipped only when the attribute has no mark.
  const Row rows[] = {
      {wpUnset, {"old", "old", "old", "-", "old", "-"}, {0, 0, 0, 1, 0, 1}, {0, 0, 0, 1, 0, 1}},
      {wpResetNil, {"-", "-", "-", "-", "-", "-"}, {0, 0, 1, 0, 1, 0}, {-1, -1, -1, -1, -1, -1}},
      {wpSet, {"old", "new", "-", "-", "-", "-"}, {0, 0, 0, 0, 0, 0}, {0, 0, 1, 1, 1, 1}},
      {wpUnsetNil, {"-", "-", "-", "-", "-", "-"}, {0, 0, 0, 1, 0, 1}, {-1, -1, -1, -1, -1, -1}},
      {wpReset, {"new", "new", "-", "new", "-", "new"}, {0, 0, 1, 0, 1, 0}, {0, 0, 1, 0, 1, 0}},
  };
  TSingleModifier m(TextView("old"), nullptr, TextView("new"));
  m.SetSocketBound(1);
  for (const Row& row : rows) {
    m.Phase = row.phase;
    int column = 0;
    // Kinds outside, then beyond before within: this order has to match the columns of the table.
    for (uint8_t kind : {skMain, skParam, skTrpGet})
      for (bool within : {false, true}) {
        SCOPED_TRACE(std::string(WavePhaseName(row.phase)) + " column " + std::to_string(column));
        const TSocket& socket = Socket(kind, within);
        // No skip result is asked for here. The value is then returned even in the phases where
        // asking for it without the mark raises an error.
        EXPECT_EQ(ModifierTextOf(GetSocketValue(m, attr_, socket, nullptr)), row.seen[column]);
        for (uint8_t mark : {1, 0}) {
          attr_.TypeSocketMark = mark;
          const int expected = mark ? row.skipWithMark[column] : row.skipWithoutMark[column];
          bool skip = false;
          if (expected < 0) {
            EXPECT_EQ(MessageOf([&] { GetSocketValue(m, attr_, socket, &skip); }), "CASE OUT OF RANGE: Phase");
          } else {
            GetSocketValue(m, attr_, socket, &skip);
            EXPECT_EQ(skip, expected == 1);
          }
        }
        ++column;
      }
  }
}

TEST_F(SocketValueTest, ATransportSocketSeesNothingOfAValueThatWasEmpty) {
  TSingleModifier m(TextView("old"), nullptr, TextView("new"));
  m.SetSocketBound(1);
  // With a prior state of 1 the transport socket beyond the bound sees nothing in wpUnset, where
  // the table above gives old. The parameter socket still sees the old value.
  m.PriorState = 1;
  m.Phase = wpUnset;
  EXPECT_EQ(ModifierTextOf(GetSocketValue(m, attr_, Socket(skTrpGet, false), nullptr)), "-");
  EXPECT_EQ(ModifierTextOf(GetSocketValue(m, attr_, Socket(skParam, false), nullptr)), "old");
  // No phase has this number, and here the choice of the value itself raises, without a skip
  // result being asked for.
  m.Phase = 9;
  EXPECT_EQ(MessageOf([&] { GetSocketValue(m, attr_, Socket(skMain, false), nullptr); }), "CASE OUT OF RANGE: Phase");
}

TEST(ModifiersTest, ValuesDifferCases) {
  auto emptyText = test::AtomView(std::make_unique<TAtomString>());  // a new atom is empty
  // An atom marked as filled counts as a value even though its text is empty, so it differs from
  // the empty atom. The empty atom in turn equals no value at all.
  auto filledEmptyText = TextView("");
  filledEmptyText->GetValue()->MarkFilled();
  ASSERT_TRUE(emptyText->GetValue()->IsEmpty());
  auto a = TextView("a");
  auto a2 = TextView("a");
  auto b = TextView("b");
  auto number = test::AtomView(std::make_unique<TAtomFloat>(1.0L));
  test::TTestInnerList list1, list2;
  struct Case {
    const TCustomVal* oldValue;
    const TCustomVal* newValue;
    bool differ;
  } cases[] = {
      {nullptr, nullptr, false},     {emptyText.get(), nullptr, false}, {nullptr, emptyText.get(), false},
      {nullptr, a.get(), true},      {a.get(), a2.get(), false},        {a.get(), b.get(), true},
      {emptyText.get(), filledEmptyText.get(), true},                   {a.get(), number.get(), true},
      {&list1, &list2, true},        {a.get(), &list1, true},
  };
  for (const Case& c : cases) EXPECT_EQ(ValuesDiffer(c.oldValue, c.newValue), c.differ) << ValueShortText(c.oldValue) << " / " << ValueShortText(c.newValue);
  TSingleModifier same(TextView("a"), nullptr, TextView("a"));
  EXPECT_FALSE(same.IsChanged());
}

TEST(ModifiersTest, TextsOfModifiersAndValues) {
  TSingleModifier fresh;
  EXPECT_EQ(ModifierText(&fresh), "TSingleModifier: old=[nil] new=[nil] phase=wpSet");
  EXPECT_EQ(ModifierText(nullptr), "nil");
  test::TTestObjects objects;
  test::TTestStructVal object(objects, 5);
  EXPECT_EQ(ValueShortText(&object), "структурное значение"_cp);
  auto list = std::make_unique<test::TTestInnerList>();
  // The list is described before it moves into the modifier, because the local pointer is null
  // afterwards.
  list->Insert(nullptr, TAtomString("x"));
  EXPECT_EQ(ValueShortText(list.get()), "список 1 элементов"_cp);
  TListModifier lm(std::move(list));
  lm.Phase = wpReset;
  // With no change kind or Data set, old and new name the same list of one element.
  EXPECT_EQ(ModifierText(&lm), "TListModifier: old=список 1 элементов new=список 1 элементов phase=wpReset"_cp);
}

TEST(ModifiersTest, OldValueOfAListModifierUndoesTheChangeOnACopy) {
  test::TTestObjects objects;
  test::TTestServices services(objects);
  auto list = std::make_unique<test::TTestInnerList>();
  // Inserting after nullptr puts the element first, so the letters go in backwards.
  for (auto t : {"c", "b", "a"}) list->Insert(nullptr, TAtomString(t));  // keyless: a,b,c
  // The modifier takes over the list, so this pointer stays usable only while the modifier holds
  // it. It serves to check that the list is left as it was.
  test::TTestInnerList* current = list.get();
  TListModifier inserted(std::move(list));
  inserted.ChangeKind = lmkInsert;
  inserted.Data = std::make_unique<TAtomString>("b");
  EXPECT_EQ(inserted.Stored, 0);
  EXPECT_TRUE(inserted.IsInnerList());
  // The held list is the state after the insertion, so the old value is a copy with "b" removed.
  // The reference owns that copy.
  std::unique_ptr<TValRef> old = inserted.OldValueRef(false);
  ASSERT_TRUE(old->Owned());
  auto* oldList = dynamic_cast<test::TTestInnerList*>(old->GetVal());
  ASSERT_NE(oldList, nullptr);
  EXPECT_EQ(oldList->Texts(), "a,c");
  EXPECT_EQ(current->Texts(), "a,b,c");

  inserted.ChangeKind = lmkDelete;
  inserted.Data = std::make_unique<TAtomString>("x");
  std::unique_ptr<TValRef> restored = inserted.OldValueRef(false);
  // Undoing a deletion puts the element back into the copy. In this keyless list "x" lands at the
  // front.
  EXPECT_EQ(dynamic_cast<test::TTestInnerList*>(restored->GetVal())->Texts(), "x,a,b,c");
  EXPECT_EQ(current->Texts(), "a,b,c");
  // The new value needs no undoing and is the held list itself, not a copy.
  EXPECT_EQ(inserted.NewValueRef(false)->GetVal(), current);
  inserted.PriorState = 1;
  // With true, a prior state of 1 yields no old value, while false disregards the state and still
  // gives one.
  EXPECT_EQ(inserted.OldValueRef(true), nullptr);
  EXPECT_NE(inserted.OldValueRef(false), nullptr);

  TListModifier outer(std::make_unique<test::TTestOuterList>(0x7FFFFFF0));
  EXPECT_EQ(outer.Stored, 1);
  outer.Changed = 1;
  EXPECT_FALSE(outer.IsStoredOuterList());
  // Changed is 1 in both outer lists, so the different answer comes from the number each list was
  // built with.
  TListModifier fresh(std::make_unique<test::TTestOuterList>(0));
  fresh.Changed = 1;
  EXPECT_TRUE(fresh.IsStoredOuterList());
}

TEST(ModifiersTest, StateModifiersAndGetStateValue) {
  // The numbers are the new state and then the old one, and 1 stands for empty. So 1, 0 is a value
  // becoming empty, seen in wpUnset and gone in wpReset, and 0, 1 below is the reverse.
  TValueStateModifier toEmpty(TextView("v"), 1, 0);
  TCustomVal* value = toEmpty.GetValue();
  toEmpty.Phase = wpUnset;
  EXPECT_EQ(GetStateValue(toEmpty), value);
  toEmpty.Phase = wpReset;
  EXPECT_EQ(GetStateValue(toEmpty), nullptr);
  toEmpty.Phase = wpSet;
  EXPECT_EQ(MessageOf([&] { GetStateValue(toEmpty); }), "CASE OUT OF RANGE: Phase 1");
  EXPECT_EQ(toEmpty.NewValueRef(true), nullptr);
  EXPECT_EQ(toEmpty.OldValueRef(true)->GetVal(), value);

  TValueStateModifier toSet(TextView("v"), 0, 1);
  toSet.Phase = wpReset;
  EXPECT_EQ(GetStateValue(toSet), toSet.GetValue());
  toSet.Phase = wpUnset;
  EXPECT_EQ(GetStateValue(toSet), nullptr);
  toSet.Phase = wpResetNil;
  EXPECT_EQ(MessageOf([&] { GetStateValue(toSet); }), "CASE OUT OF RANGE: Phase 2");

  TValueStateModifier neither(TextView("v"), 0, 0);
  // Neither state is empty, so nothing changes between them and there is no case to choose.
  EXPECT_EQ(MessageOf([&] { GetStateValue(neither); }), "IF ... ELSE ...: (OldState = ?) and (NewState = ?)");
  TValueStateModifier odd(TextView("v"), 5, 0);
  // State 5 is rejected only when the state is consulted. With false the value is returned without
  // looking at it.
  EXPECT_EQ(MessageOf([&] { odd.NewValueRef(true); }), "CASE OUT OF RANGE: NewState");
  EXPECT_EQ(odd.NewValueRef(false)->GetVal(), odd.GetValue());
}

TEST(ModifiersTest, SetAtomContextReachesAnAtomicNewValue) {
  TSingleModifier m(nullptr, nullptr, TextView("n"));
  m.SetAtomContext(7);
  EXPECT_EQ(dynamic_cast<TAtomVal*>(m.GetNewValue())->AtomContext, 7);
  // Taking the value passes ownership to the caller and leaves the modifier without a new value.
  std::unique_ptr<TCustomVal> taken = m.TakeNewValue();
  EXPECT_EQ(m.GetNewValue(), nullptr);
  m.SetAtomContext(8);  // nothing to hand it to
}

}  // namespace
}  // namespace kx
