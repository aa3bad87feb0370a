// Functional descriptions: loading, comparing, turning back into functional objects, copying, and a
// functional of a class the registry does not know.
#include <gtest/gtest.h>

#include <functional>

#include "construction/func_props.h"
#include "construction/tests/test_functionals.h"
#include "platform/tests/error_text.h"

namespace kx::testing {
namespace {

// GoogleTest builds a new fixture object for every test, so registry is constructed again each
// time and lives until the test body has ended.
class FuncProps : public ::testing::Test {
 protected:
  TTestFuncRegistry registry;
};

TEST_F(FuncProps, LoadingCopiesTheIndexAndTheParameterValues) {
  auto calc = TTestFuncRegistry::Make(kFuncKindIncoming, TTestFuncRegistry::kInSingle, {"x"});
  TFuncProps props;
  // The stale value at parameter 3 makes the set three long before loading. The count of 1 below
  // shows that LoadFrom replaces the old values instead of writing over the first ones.
  props.SetParam(3, TAtomString::CreateValue("old"));
  props.LoadFrom(calc.get());
  EXPECT_EQ(props.FuncIndex, TTestFuncRegistry::kInSingle);
  ASSERT_EQ(props.GetParamCount(), 1);
  ASSERT_NE(props.GetParam(1), nullptr);
  EXPECT_NE(props.GetParam(1), calc->GetParamValue(1));  // a copy
  EXPECT_EQ(props.GetParam(1)->GetText(), "x");
  EXPECT_EQ(props.GetFuncClass(), &TInFunc_TestSingle::StaticClass());

  // Each family is numbered in its own list.
  auto out = TTestFuncRegistry::Make(kFuncKindOutgoing, TTestFuncRegistry::kOutPlain);
  // The same set is reused, so the count has to drop from 1 to 0 when the newly loaded functional
  // has no parameters.
  props.LoadFrom(out.get());
  EXPECT_EQ(props.FuncIndex, TTestFuncRegistry::kOutPlain);
  EXPECT_EQ(props.GetParamCount(), 0);

  // Loading from null is allowed and puts the set into its "no functional" state: index 0, no
  // values and no class.
  props.LoadFrom(nullptr);
  EXPECT_EQ(props.FuncIndex, 0);
  EXPECT_EQ(props.GetParamCount(), 0);
  EXPECT_EQ(props.GetFuncClass(), nullptr);
}

TEST_F(FuncProps, SameAsComparesIndexCountAndEveryValue) {
  auto pair = TTestFuncRegistry::Make(kFuncKindIncoming, TTestFuncRegistry::kInPair, {"a", "b"});
  auto single = TTestFuncRegistry::Make(kFuncKindIncoming, TTestFuncRegistry::kInSingle, {"a"});
  struct Case {
    const char* what;
    std::function<void(TFuncProps&)> change;
    const TFunctional* func;
    bool same;
  };
  // Each row starts from a set loaded from pair, applies change to it and compares the result with
  // func. The first two rows throw the loaded content away again with LoadFrom(nullptr). The third
  // value in "one parameter more" makes the count 3 against the pair's 2, so the count alone
  // decides that case.
  const Case cases[] = {
      {"no functional and index 0", [](TFuncProps& p) { p.LoadFrom(nullptr); }, nullptr, true},
      {"index 0 against a functional", [](TFuncProps& p) { p.LoadFrom(nullptr); }, pair.get(), false},
      {"a functional against none", [](TFuncProps&) {}, nullptr, false},
      {"loaded from the same functional", [](TFuncProps&) {}, pair.get(), true},
      {"one parameter more", [](TFuncProps& p) { p.SetParam(3, TAtomString::CreateValue("c")); }, pair.get(), false},
      {"another value", [](TFuncProps& p) { p.SetParam(2, TAtomString::CreateValue("B")); }, pair.get(), false},
      {"a missing value", [](TFuncProps& p) { p.SetParam(2, nullptr); }, pair.get(), false},
      {"a value of another class", [](TFuncProps& p) { p.SetParam(1, TAtomFloat::CreateValue(1)); }, pair.get(), false},
      {"another index", [](TFuncProps&) {}, single.get(), false},
  };
  for (const Case& c : cases) {
    // A new set for each row keeps one row's change from reaching the next.
    TFuncProps props;
    props.LoadFrom(pair.get());
    c.change(props);
    EXPECT_EQ(props.SameAs(c.func), c.same) << c.what;
  }
}

TEST_F(FuncProps, MakeFuncReusesTheSameClassAndOverwritesItsParameters) {
  TFuncProps props;
  // Index 0 means that no functional is chosen, so there is nothing to make, whether or not one
  // exists already.
  EXPECT_EQ(props.MakeFunc(nullptr, kFuncKindIncoming), nullptr);
  auto existing = TTestFuncRegistry::Make(kFuncKindIncoming, TTestFuncRegistry::kInPair, {"a", "b"});
  EXPECT_EQ(props.MakeFunc(existing.get(), kFuncKindIncoming), nullptr);  // index 0: the functional goes
  // MakeFunc returned null but did not free the functional it was given: existing still owns it
  // and its first value is unchanged.
  EXPECT_EQ(ParamText(existing.get(), 1), "a");

  props.FuncIndex = TTestFuncRegistry::kInPair;
  props.SetParam(1, TAtomString::CreateValue("new"));
  // The result is the object that existing already owns, so it stays a raw pointer here. Putting
  // it into a second unique_ptr would free it twice. The tests wrap the result only where a new
  // object is expected.
  TFunctional* made = props.MakeFunc(existing.get(), kFuncKindIncoming);
  EXPECT_EQ(made, existing.get());
  EXPECT_EQ(ParamText(made, 1), "new");
  EXPECT_EQ(ParamText(made, 2), "b");  // beyond the set's values: kept

  // Another index: a new functional of the registered class with the set's values over its defaults.
  props.FuncIndex = TTestFuncRegistry::kInSingle;
  // The index now names another class, so MakeFunc creates an object and the caller has to take
  // ownership of it. The set still holds "new" at parameter 1, which lands in the new object.
  std::unique_ptr<TFunctional> other(props.MakeFunc(existing.get(), kFuncKindIncoming));
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other.get(), existing.get());
  EXPECT_EQ(&other->ClassType(), &TInFunc_TestSingle::StaticClass());
  EXPECT_EQ(ParamText(other.get(), 1), "new");
  EXPECT_EQ(ParamText(existing.get(), 1), "new");  // untouched by the new one

  // More values than the class keeps: only the class's parameters are assigned.
  props.SetParam(4, TAtomString::CreateValue("extra"));
  // Setting parameter 4 stretches the set to four entries while the registered class has one
  // parameter. Entries 2 to 4 have nowhere to go and are skipped without an error.
  std::unique_ptr<TFunctional> bounded(props.MakeFunc(nullptr, kFuncKindIncoming));
  EXPECT_EQ(ParamText(bounded.get(), 1), "new");

  // Kind chooses the list the index is taken from.
  TFuncProps source;
  source.FuncIndex = TTestFuncRegistry::kSourceConst;
  // No value was set in source, so nothing overwrites what the class's own construction put into
  // parameter 1.
  std::unique_ptr<TFunctional> made2(source.MakeFunc(nullptr, kFuncKindSource));
  EXPECT_EQ(&made2->ClassType(), &TSourceFunc_TestConst::StaticClass());
  EXPECT_EQ(ParamText(made2.get(), 1), "d1");  // the class's default
}

TEST_F(FuncProps, CopyFuncPropsReplacesTheValuesWithCopies) {
  TFuncProps from;
  from.FuncIndex = 2;
  from.SetParam(1, TAtomString::CreateValue("one"));
  // Setting 3 straight after 1 leaves a gap: the count becomes 3 and entry 2 is null. The copy has
  // to keep that gap, not close it.
  from.SetParam(3, TAtomString::CreateValue("three"));
  TFuncProps to;
  // The target starts longer than the source, five entries against three, so a copy that only
  // overwrote entries would leave the count at 5.
  to.SetParam(5, TAtomString::CreateValue("stale"));
  CopyFuncProps(to, from);
  EXPECT_EQ(to.FuncIndex, 2);
  ASSERT_EQ(to.GetParamCount(), 3);
  EXPECT_NE(to.GetParam(1), from.GetParam(1));
  EXPECT_EQ(to.GetParam(1)->GetText(), "one");
  EXPECT_EQ(to.GetParam(2), nullptr);
  EXPECT_EQ(to.GetParam(3)->GetText(), "three");
  // Parameters are numbered from 1. Reading past the count raises an error, here 4 against a count
  // of 3, while SetParam grows the set upwards but still refuses 0.
  EXPECT_EQ(MessageOf([&] { to.GetParam(4); }), "TIndexList.CheckIndex: неверный индекс"_cp);
  EXPECT_EQ(MessageOf([&] { to.SetParam(0, nullptr); }), "TIndexList.CheckIndex: неверный индекс"_cp);

  std::unique_ptr<TFuncProps> clone = from.Clone();
  EXPECT_EQ(clone->FuncIndex, 2);
  EXPECT_EQ(clone->GetParam(3)->GetText(), "three");
}

TEST_F(FuncProps, AFunctionalOfAnUnknownClassSurvivesStoringItsSetBack) {
  // The declaration keeper reads a functional whose class is not registered as a substitute.
  std::unique_ptr<TFuncEx> unknown = TFuncManager::Instance().CreateSubstitute("TInFunc_Gone", kFuncKindIncoming);
  TFuncProps props;
  props.LoadFrom(unknown.get());
  // Index 0 is also what an empty set has, so the index cannot tell "unknown class" from "no
  // functional". The next two checks show that SameAs still separates the two.
  EXPECT_EQ(props.FuncIndex, 0);
  EXPECT_TRUE(props.SameAs(unknown.get()));
  EXPECT_FALSE(props.SameAs(nullptr));
  EXPECT_EQ(props.MakeFunc(unknown.get(), kFuncKindIncoming), unknown.get());
  // With no existing functional to return, MakeFunc builds a new substitute from what LoadFrom
  // remembered, so the stored class name survives a round trip through the set.
  std::unique_ptr<TFunctional> restored(props.MakeFunc(nullptr, kFuncKindIncoming));
  ASSERT_NE(restored, nullptr);
  EXPECT_EQ(dynamic_cast<TFuncEx&>(*restored).StoredClassName, "TInFunc_Gone");

  // Another unknown class is not the same; a set that never met it removes it.
  std::unique_ptr<TFuncEx> other = TFuncManager::Instance().CreateSubstitute("TInFunc_Other", kFuncKindIncoming);
  EXPECT_FALSE(props.SameAs(other.get()));
  TFuncProps empty;
  EXPECT_FALSE(empty.SameAs(unknown.get()));
  // Both sets have index 0, but this one never loaded a substitute. For it index 0 means "none",
  // and the unknown functional is not carried over.
  EXPECT_EQ(empty.MakeFunc(unknown.get(), kFuncKindIncoming), nullptr);
  // Choosing a registered functional replaces it.
  props.FuncIndex = TTestFuncRegistry::kInSingle;
  // A nonzero index wins over the remembered substitute, so a new object of the registered class
  // comes back, not the one passed in.
  std::unique_ptr<TFunctional> chosen(props.MakeFunc(unknown.get(), kFuncKindIncoming));
  EXPECT_EQ(&chosen->ClassType(), &TInFunc_TestSingle::StaticClass());
}

TEST_F(FuncProps, ASubstituteStaysUnknownWhenItsFamilyBaseIsRegistered) {
  // The program's registry numbers the family bases too; a substitute is still not that entry.
  TFuncManager::Instance().RegisterClass(kFuncKindIncoming, TIncomingFunc::StaticClass());
  std::unique_ptr<TFuncEx> unknown = TFuncManager::Instance().CreateSubstitute("TInFunc_Gone", kFuncKindIncoming);
  unknown->StoredParamTexts = "a";
  TFuncProps props;
  props.LoadFrom(unknown.get());
  EXPECT_EQ(props.FuncIndex, 0);
  EXPECT_EQ(FuncRegistrationIndex(unknown.get()), 0);
  std::unique_ptr<TFunctional> restored(props.MakeFunc(nullptr, kFuncKindIncoming));
  ASSERT_NE(restored, nullptr);
  EXPECT_EQ(dynamic_cast<TFuncEx&>(*restored).StoredClassName, "TInFunc_Gone");
  // The parameter texts travel with the class name, so the restored substitute loses neither.
  EXPECT_EQ(dynamic_cast<TFuncEx&>(*restored).StoredParamTexts, "a");
  // The plain base functional itself keeps its number.
  TIncomingFunc base;
  // The base registered at the start of this test answers with its own number, 3, while the
  // substitute above answers 0.
  EXPECT_EQ(FuncRegistrationIndex(&base), 3);
}

TEST_F(FuncProps, AnObjectThatIsNoConcreteFunctionalIsRefusedByName) {
  TFunctional plain;
  TFuncProps props;
  // Both entry points check the class of the object before reading it, and the message names the
  // method that refused, so the two texts differ only in that name.
  EXPECT_EQ(MessageOf([&] { props.LoadFrom(&plain); }),
            "Invalid class typecast: TFuncProps.LoadFrom needs TFuncEx, got TFunctional");
  EXPECT_EQ(MessageOf([&] { props.SameAs(&plain); }),
            "Invalid class typecast: TFuncProps.SameAs needs TFuncEx, got TFunctional");
}

}  // namespace
}  // namespace kx::testing
