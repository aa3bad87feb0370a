/*
 * Checks how functionals are registered per kind, created by number or name, replaced by
 * substitutes when a class name is unknown, cloned, and reached through function points,
 * attributes and sockets. The registry tests go through the one TFuncManager instance, which the
 * fixture fills before a test and clears after it, so the numbers they expect follow from the
 * order of the calls in SetUp. The other tests build their own attributes, sockets and
 * declaration, and compare raw pointers to tell a kept functional from a copied one.
 */
#include "objmodel/functional.h"

#include <gtest/gtest.h>

#include "foundation/errors.h"
#include "objmodel/declaration.h"
#include "objmodel/func_manager.h"
#include "objmodel/func_point.h"
#include "objmodel/tests/test_declaration.h"
#include "platform/tests/error_text.h"
#include "values/atoms.h"

namespace kx {
namespace {

using testing::MessageOf;
using testing::TTestDeclaration;

// An incoming functional with two parameter values.
class TInFunc_TwoParams : public TIncomingFunc {
  KX_CLASS(TInFunc_TwoParams, TIncomingFunc)
 public:
  int32_t GetParamCount() const override { return 2; }
  // Parameter numbers start at 1, so n = 2 reads params_[1]. The index is not checked, and n must
  // be 1 or 2.
  TAtomValue* GetParamValue(int32_t n) const override { return params_[n - 1].get(); }
  void SetParamValue(int32_t n, std::unique_ptr<TAtomValue> value) override { params_[n - 1] = std::move(value); }
  // Both parameters start without a value.
  std::unique_ptr<TAtomValue> GetDefaultParamValue(int32_t) const override { return nullptr; }
  // Gives the class a visible mark: a clone that kept its class answers true, while a plain
  // TFunctional answers false.
  bool Query3() const override { return true; }

 private:
  std::unique_ptr<TAtomValue> params_[2];
};

class TOutFunc_Plain : public TOutgoingFunc {
  KX_CLASS(TOutFunc_Plain, TOutgoingFunc)
};

// Registers a few classes in a known order and forgets them afterwards.
class FuncRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    TFuncManager& m = TFuncManager::Instance();
    // The instance outlives a single test, so classes left in it would shift the numbers expected
    // below.
    m.Clear();
    m.RegisterClass(kFuncKindIncoming, TInFunc_TwoParams::StaticClass());
    m.RegisterClass(kFuncKindIncoming, TIncomingFunc::StaticClass());
    m.RegisterClass(kFuncKindOutgoing, TOutFunc_Plain::StaticClass());
    m.RegisterClass(kFuncKindOutgoing, TOutFunc_Plain::StaticClass());  // twice: two numbers
    m.RegisterClass(kFuncKindSource, TSourceFunc::StaticClass());
  }
  void TearDown() override { TFuncManager::Instance().Clear(); }
};

TEST_F(FuncRegistry, KindListsKeepRegistrationOrder) {
  TFuncManager& m = TFuncManager::Instance();
  EXPECT_EQ(m.GetCount(kFuncKindIncoming), 2);
  EXPECT_EQ(m.IndexOfClassName("TInFunc_TwoParams", kFuncKindIncoming), 1);
  EXPECT_EQ(m.IndexOfClassName("TIncomingFunc", kFuncKindIncoming), 2);
  // The class holds numbers 1 and 2 of its kind. The search by class returns the first, while both
  // numbers lead back to the same class.
  EXPECT_EQ(m.IndexOfClass(&TOutFunc_Plain::StaticClass(), kFuncKindOutgoing), 1);
  EXPECT_EQ(m.GetClass(kFuncKindOutgoing, 2), &TOutFunc_Plain::StaticClass());
  // 0 means not found. Since numbers start at 1, CreateFunc with 0 yields null instead of a
  // functional.
  EXPECT_EQ(m.IndexOfClassName("", kFuncKindIncoming), 0);
  EXPECT_EQ(m.IndexOfClassName("tinfunc_twoparams", kFuncKindIncoming), 0);  // exact case
  EXPECT_EQ(m.CreateFunc(kFuncKindIncoming, 0), nullptr);

  auto func = m.CreateFuncByName(kFuncKindIncoming, "TInFunc_TwoParams");
  ASSERT_NE(func, nullptr);
  EXPECT_EQ(FunctionalName(func.get()), "TInFunc_TwoParams");
  EXPECT_EQ(m.CreateFuncByName(kFuncKindOutgoing, "TInFunc_TwoParams"), nullptr);  // another kind
  // 3 is outside the three kinds, and the message ends with the name of the rejected parameter.
  EXPECT_EQ(MessageOf([&] { m.GetCount(3); }), std::string(kCaseOutOfRangePrefix) + "AKind");
}

TEST_F(FuncRegistry, SubstituteKeepsTheUnknownClassNameAndParamTexts) {
  TFuncManager& m = TFuncManager::Instance();
  struct Case {
    int kind;
    const TClassInfo* base;
  };
  const Case cases[] = {{kFuncKindIncoming, &TIncomingFunc::StaticClass()},
                        {kFuncKindOutgoing, &TOutgoingFunc::StaticClass()},
                        {kFuncKindSource, &TSourceFunc::StaticClass()}};
  for (const Case& c : cases) {
    auto sub = m.CreateSubstitute("TInFunc_Unknown", c.kind);
    ASSERT_NE(sub, nullptr);
    // A substitute is an object of the kind's base class; the unknown name lives in
    // StoredClassName, not in its class info.
    EXPECT_EQ(&sub->ClassType(), c.base);
    EXPECT_TRUE(sub->HasStoredClassName());
    EXPECT_EQ(sub->StoredClassName, "TInFunc_Unknown");
    EXPECT_TRUE(TFuncManager::IsSubstitute(sub.get()));
  }
  EXPECT_EQ(MessageOf([&] { m.CreateSubstitute("X", 3); }), std::string(kCaseOutOfRangePrefix) + "AKind");

  auto sub = m.CreateSubstitute("TOutFunc_Gone", kFuncKindOutgoing);
  sub->StoredParamTexts = "1\r\nтекст"_cp;
  // Clone returns the base type, so the cast to TFuncEx is needed to reach the stored texts. A
  // copy without them would lose which class the substitute stands for.
  std::unique_ptr<TFunctional> copy = TFunctional::Clone(*sub);
  auto* ex = dynamic_cast<TFuncEx*>(copy.get());
  ASSERT_NE(ex, nullptr);
  EXPECT_EQ(ex->StoredClassName, "TOutFunc_Gone");
  EXPECT_EQ(ex->StoredParamTexts, "1\r\nтекст"_cp);
  // The temporary functional lives until the end of the full expression, so the raw pointer stays
  // valid during the call.
  EXPECT_FALSE(TFuncManager::IsSubstitute(m.CreateFunc(kFuncKindOutgoing, 1).get()));
}

TEST(Functional, CloneCopiesTheClassAndItsParameterValues) {
  TInFunc_TwoParams source;
  // Parameter 2 is left unset on purpose of coverage: cloning must carry over a missing value as
  // null as well as copy a present one.
  source.SetParamValue(1, CreateAtomFromText("12"));
  std::unique_ptr<TFunctional> copy = TFunctional::Clone(source);
  auto* typed = dynamic_cast<TInFunc_TwoParams*>(copy.get());
  ASSERT_NE(typed, nullptr);
  ASSERT_NE(typed->GetParamValue(1), nullptr);
  // A different address with the same text shows a deep copy. Both functionals own their values
  // through unique_ptr, so a shared value would be freed twice.
  EXPECT_NE(typed->GetParamValue(1), source.GetParamValue(1));
  EXPECT_EQ(typed->GetParamValue(1)->GetText(), "12");
  EXPECT_EQ(typed->GetParamValue(2), nullptr);
  EXPECT_TRUE(copy->Query3());
  EXPECT_FALSE(copy->Query2());
  EXPECT_EQ(TFunctional::CloneOrNone(nullptr), nullptr);
  EXPECT_EQ(FunctionalName(nullptr), "[nil]");

  TFunctional plain;
  // Assign returns its target and does not change the target's class, so Query3 keeps the base
  // answer, false.
  EXPECT_EQ(plain.Assign(source), &plain);
  EXPECT_FALSE(plain.Query3());
}

TEST(FuncPoint, ShortcutsReadTheAttributeAndTheDeclaration) {
  TTestDeclaration t;
  TAttr* age = t.Person->GetAttr(6);
  // Two getters read this field: GetExactness returns all of 0x0103, GetExactnessCode returns 3,
  // the value of its low byte.
  age->Exactness = 0x0103;
  age->ElementCount = 4;
  age->IOMask = "#0";
  // The attribute keeps this very object, so the raw pointer can be compared with what the point
  // and the event handler return later. The test does not delete it.
  auto* calc = new TInFunc_TwoParams;
  age->SetCalcFunc(calc);
  TFuncPnt point(t.Person, age, kCalcFunc, 2);
  EXPECT_EQ(point.GetType(), t.Person);
  EXPECT_EQ(point.GetElem(), 2);
  EXPECT_EQ(point.GetDeclaration(), t.Decl.get());
  EXPECT_EQ(point.GetInFunc(), calc);
  EXPECT_EQ(point.GetAType(), t.Decl->Types().GetNumberType());
  EXPECT_EQ(point.GetValueType(), t.Decl->Types().GetNumberType());
  EXPECT_EQ(point.GetExactness(), 0x0103);
  EXPECT_EQ(point.GetExactnessCode(), 3);
  EXPECT_EQ(point.GetElementCount(), 4);
  EXPECT_EQ(point.GetIOMask(), "#0");
  EXPECT_EQ(point.GetStringType()->IDT, 10);
  EXPECT_EQ(point.GetSecondsType()->IDT, 27);
  EXPECT_EQ(point.GetStandardClassRoot()->IDT, 31);

  // A reference, not a copy: the changes must land in the attribute's own socket. InitFromSocket
  // then replaces the point's kind kCalcFunc and element 2 with kInitFunc and 5.
  TSocket& socket = *age->Sockets().GetSocket(2);
  socket.FuncKind = kInitFunc;
  socket.Elem = 5;
  point.InitFromSocket(t.Person, age, socket);
  EXPECT_EQ(point.GetFuncKind(), kInitFunc);
  EXPECT_EQ(point.GetElem(), 5);
  // The attribute was given a calc functional but no init functional, so the same attribute now
  // yields null.
  EXPECT_EQ(point.GetInFunc(), nullptr);

  // Event handlers name an attribute's incoming functional.
  t.Person->AddEventHandler(3, new TTypeEventHandler(6, kCalcFunc));
  t.Person->AddEventHandler(3, new TTypeEventHandler(5, kInitFunc));
  // Serves as the cursor: null starts the walk, and each successful call moves it to the next
  // handler for the event, in the order added. Event 3 has two handlers, so the third call returns
  // false.
  TTypeEventHandler* handler = nullptr;
  ASSERT_TRUE(t.Person->NextEventHandler(3, handler));
  EXPECT_EQ(handler->GetHandlerFunc(*t.Person), calc);
  ASSERT_TRUE(t.Person->NextEventHandler(3, handler));
  EXPECT_EQ(handler->IDA, 5);
  EXPECT_FALSE(t.Person->NextEventHandler(3, handler));
  EXPECT_FALSE(t.Person->NextEventHandler(4, handler));
}

TEST(Functional, SettingTheSameFunctionalKeepsIt) {
  TAttr attr;
  auto* f = new TInFunc_TwoParams;
  attr.SetLimitFunc(f);
  // Setting the functional already held must leave it alive. A setter that freed the old one
  // before storing the new one would keep a dangling pointer.
  attr.SetLimitFunc(f);
  EXPECT_EQ(attr.GetInFunc(kLimitFunc), f);
  TSocket socket;
  auto* out = new TOutFunc_Plain;
  socket.SetOutFunc(out);
  socket.SetOutFunc(out);
  EXPECT_EQ(socket.GetOutFunc(), out);
}

}  // namespace
}  // namespace kx
