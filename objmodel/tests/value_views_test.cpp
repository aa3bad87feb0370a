#include "objmodel/value_views.h"

#include <gtest/gtest.h>

#include "objmodel/tests/test_views.h"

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

TEST(ValueViewsTest, ListTextsAndCursorMoves) {
  test::TTestInnerList list;
  EXPECT_EQ(list.GetText(), "Count=0");
  list.Insert(nullptr, TAtomString("b"));
  list.Insert(nullptr, TAtomString("a"));
  list.SetPosition(1);
  EXPECT_EQ(list.GetText(), "Count=2\r\n[nil]  /  a\r\n[nil]  /  b\r\n");
  EXPECT_EQ(list.GetPosition(), 1);
  EXPECT_TRUE(MoveListValNext(list, false));  // last element: to the end position
  EXPECT_EQ(list.GetPosition(), 2);
  EXPECT_FALSE(MoveListValNext(list, true));
  list.DeleteByKeyData(nullptr, TAtomString("z"), false);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_THROW(list.DeleteByKeyData(nullptr, TAtomString("z"), true), EKxException);
  EXPECT_EQ(TCustomVal::GetText(nullptr), "");
}

TEST(ValueViewsTest, TypedReadersCheckTheAtomClass) {
  auto text = test::TextView("t");
  EXPECT_EQ(TAtomVal::GetValFloat(nullptr, 3), 3);
  EXPECT_THROW(TAtomVal::GetValFloat(text.get(), 0), EInvalidCast);
  EXPECT_EQ(TAtomVal::GetValText(text.get(), ""), "t");
  test::TTestInnerList list;
  EXPECT_THROW(TAtomVal::GetValLogic(&list, false), EInvalidCast);
  EXPECT_THROW(TStructVal::CreateById(1), EKxException);  // no view services installed
}

}  // namespace
}  // namespace kx
