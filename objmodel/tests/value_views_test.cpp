/*
 * These tests pin down how view references pass ownership, how a list prints and moves its cursor,
 * how typed readers treat null and mismatched views, and what text is shown for a value. They run
 * on the in-memory views and install no view services, which one of the checks depends on.
 */
#include "objmodel/value_views.h"

#include <gtest/gtest.h>

#include "objmodel/shown_value_text.h"
#include "objmodel/tests/test_views.h"
#include "values/date_atoms.h"

namespace kx {
namespace {

TEST(ValueViewsTest, ReferencesOwnAndHandOverTheirViews) {
  TValRef none(nullptr, false);
  none.MakeOwned();
  EXPECT_TRUE(none.Owned());
  EXPECT_EQ(none.GetVal(), nullptr);

  auto shared = test::TextView("s");
  TValRef borrowed(shared.get(), false);
  borrowed.MakeOwned();  // now holds its own copy
  ASSERT_NE(borrowed.GetVal(), shared.get());
  EXPECT_EQ(borrowed.GetVal()->GetText(), "s");
  // Release gives up ownership, so the raw pointer goes straight into a unique_ptr that will free
  // the copy.
  std::unique_ptr<TCustomVal> taken(borrowed.Release());
  EXPECT_FALSE(borrowed.Owned());

  test::TTestObjects objects;
  TDObjRef owning(new test::TTestStructVal(objects, 1), true);
  std::unique_ptr<TStructVal> handed(owning.Release());
  EXPECT_NE(handed, nullptr);
  EXPECT_EQ(owning.GetVal(), nullptr);
  EXPECT_FALSE(owning.Owned());
  EXPECT_EQ(TDObjRef::GetVal(nullptr), nullptr);
}

// Keyless inserts go to the front, so adding b and then a gives a, b, and position 1 is b.
TEST(ValueViewsTest, ListTextsAndCursorMoves) {
  test::TTestInnerList list;
  EXPECT_EQ(list.GetText(), "Count=0");
  list.Insert(nullptr, TAtomString("b"));
  list.Insert(nullptr, TAtomString("a"));
  list.SetPosition(1);
  EXPECT_EQ(list.GetText(), "Count=2\r\n[nil]  /  a\r\n[nil]  /  b\r\n");
  // Printing visits both elements, yet the cursor must come back to where it stood.
  EXPECT_EQ(list.GetPosition(), 1);
  EXPECT_TRUE(MoveListValNext(list, false));  // last element: to the end position
  EXPECT_EQ(list.GetPosition(), 2);
  EXPECT_FALSE(MoveListValNext(list, true));
  // The last argument decides what a missing element means: with false the list is left unchanged,
  // with true the call raises.
  list.DeleteByKeyData(nullptr, TAtomString("z"), false);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_THROW(list.DeleteByKeyData(nullptr, TAtomString("z"), true), EKxException);
  EXPECT_EQ(TCustomVal::GetText(nullptr), "");
}

TEST(ValueViewsTest, TypedReadersCheckTheAtomClass) {
  auto text = test::TextView("t");
  // A null view yields the caller's default, whereas a view of the wrong kind throws instead of
  // falling back to it.
  EXPECT_EQ(TAtomVal::GetValFloat(nullptr, 3), 3);
  EXPECT_THROW(TAtomVal::GetValFloat(text.get(), 0), EInvalidCast);
  EXPECT_EQ(TAtomVal::GetValText(text.get(), ""), "t");
  test::TTestInnerList list;
  // A list is not an atomic view at all, so the cast fails before any atom class matters.
  EXPECT_THROW(TAtomVal::GetValLogic(&list, false), EInvalidCast);
  EXPECT_THROW(TStructVal::CreateById(1), EKxException);  // no view services installed
}

// An empty date, time or event shows nothing, not the zero moment; a filled zero moment and empty values
// of other kinds keep their own text.
TEST(ValueViewsTest, ShownTextOfAnEmptyMomentIsEmpty) {
  const auto shown = [](std::unique_ptr<TAtomValue> atom) {
    const TAtomVal view(std::move(atom), nullptr);
    return ShownValueText(&view);
  };
  EXPECT_EQ(ShownValueText(nullptr), "");
  EXPECT_EQ(shown(std::make_unique<TAtomDate>()), "");
  EXPECT_EQ(shown(std::make_unique<TAtomTime>()), "");
  EXPECT_EQ(shown(std::make_unique<TAtomEvent>()), "");
  EXPECT_EQ(shown(std::make_unique<TAtomDate>(0)), "1.1.1") << "a filled day 0 is a date";
  auto filled = std::make_unique<TAtomDate>();
  filled->SetText("05.03.2024");
  EXPECT_EQ(shown(std::move(filled)), "5.3.2024");
  // Compared with a fresh atom's own text, so the check holds whatever an empty number prints as.
  EXPECT_EQ(shown(std::make_unique<TAtomFloat>()), TAtomFloat().GetText());
  EXPECT_EQ(ShownValueText(test::TextView("t").get()), "t");
}

}  // namespace
}  // namespace kx
