// The functional base: parameter values (defaults, SetParam, Assign), the families' declarations and
// their lists, registration numbers and the designer's choice of incoming functionals.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/text.h"
#include "functionals/func_index.h"
#include "functionals/in_func_choice.h"
#include "objmodel/func_decl.h"
#include "objmodel/func_manager.h"
#include "objmodel/func_point.h"
#include "objmodel/tests/test_declaration.h"
#include "platform/tests/error_text.h"
#include "values/atoms.h"

namespace kx {
namespace {

using testing::MessageOf;

// Parameter 1 a text (default "abc"), parameter 2 a number that may not be negative (default 7).
class TInFunc_FuncBaseTwoParams : public TIncomingFunc {
  KX_CLASS(TInFunc_FuncBaseTwoParams, TIncomingFunc)
 public:
  int32_t GetParamCount() const override { return 2; }
  // Parameters are numbered from 1, so n maps to slot n - 1. No range check is made here, so
  // callers must stay within 1..GetParamCount().
  TAtomValue* GetParamValue(int32_t n) const override { return params_[n - 1].get(); }
  void SetParamValue(int32_t n, std::unique_ptr<TAtomValue> value) override { params_[n - 1] = std::move(value); }
  // Parameter 1 takes anything, and null passes for both, which is what lets SetParam(n, nullptr)
  // empty a slot. For parameter 2 the value must be a TAtomFloat of at least zero: 0 passes, -1
  // fails, and a text "7" fails because the cast yields null.
  bool CheckParamValue(int32_t n, const TAtomValue* value) const override {
    if (n != 2 || !value) return true;
    const auto* number = dynamic_cast<const TAtomFloat*>(value);
    return number && number->GetValue() >= 0;
  }
  // Ownership goes to the caller. Any n other than 1 gets the number 7, which the class's own
  // check accepts.
  std::unique_ptr<TAtomValue> GetDefaultParamValue(int32_t n) const override {
    if (n == 1) return std::make_unique<TAtomString>("abc");
    return std::make_unique<TAtomFloat>(7);
  }
  // The family's FillDecl has to run first, since it writes its own captions. Calling it last
  // would overwrite the Caption set here. Fields left alone, such as ShortName, keep the family's
  // text.
  void FillDecl(TFuncDecl& decl) const override {
    TIncomingFunc::FillDecl(decl);
    decl.Caption = "Два параметра"_cp;
    decl.Icon = "calc::::apply";
    // The cast relies on the incoming family creating a TInFuncDecl for its members; CreateDecl is
    // checked for that further down.
    auto& in = static_cast<TInFuncDecl&>(decl);
    in.ValueType = 10;  // "строка"
    in.Params.AddParam("Исходная строка"_cp, "", false, false);
    // The first flag ends up as Multi and the second as ListParam. AddParam returns the new entry,
    // so CanReverse is set on "+" alone and "Исходная строка" keeps 0.
    in.Params.AddParam("+", "", true, false).CanReverse = 1;
  }

 private:
  // Owned values, both null until InitParams or SetParam fills them. The tests compare these
  // addresses to tell a value assignment from a replacement.
  std::unique_ptr<TAtomValue> params_[2];
};

// No value type in its declaration; applies to numeric attributes by its own test.
class TInFunc_FuncBaseNumeric : public TIncomingFunc {
  KX_CLASS(TInFunc_FuncBaseNumeric, TIncomingFunc)
 public:
  // The verdict comes from the attribute's value type, so a number attribute passes and a string
  // attribute does not. It decides here because the declaration keeps ValueType 0.
  bool IsApplicableTo(const TFuncPnt& point) const override {
    return point.GetValueType()->InheritsFrom(point.GetNumericRoot());
  }
};

// Left out of the choice when special classes are dropped, and listed otherwise.
class TInFunc_FuncBaseFlagged : public TIncomingFunc {
  KX_CLASS(TInFunc_FuncBaseFlagged, TIncomingFunc)
 public:
  uint8_t GetUsageFlags() const override { return kFuncUsageSpecial; }
};

// Carries a different flag from the special one, yet DropSpecial leaves it out as well.
class TInFunc_FuncBasePresence : public TIncomingFunc {
  KX_CLASS(TInFunc_FuncBasePresence, TIncomingFunc)
 public:
  uint8_t GetUsageFlags() const override { return kFuncUsagePresenceTest; }
};

// Has a usage flag too, but stays in the choice even under DropSpecial, which shows that the
// filter looks at particular flags and not at any nonzero value.
class TInFunc_FuncBaseEquality : public TIncomingFunc {
  KX_CLASS(TInFunc_FuncBaseEquality, TIncomingFunc)
 public:
  uint8_t GetUsageFlags() const override { return kFuncUsageEquality; }
};

// Depends on WithHidden alone; DropSpecial has no effect on it, since it overrides no usage flags.
class TInFunc_FuncBaseHidden : public TIncomingFunc {
  KX_CLASS(TInFunc_FuncBaseHidden, TIncomingFunc)
 public:
  bool IsHiddenFromChoice() const override { return true; }
};

class TOutFunc_FuncBaseNoParams : public TOutgoingFunc {
  KX_CLASS(TOutFunc_FuncBaseNoParams, TOutgoingFunc)
 public:
  // Both values must differ from what the family sets for the later check to mean anything:
  // SourceType is 1 in a plain outgoing declaration and 11 here.
  void FillDecl(TFuncDecl& decl) const override {
    TOutgoingFunc::FillDecl(decl);
    auto& out = static_cast<TOutFuncDecl&>(decl);
    out.SourceType = 11;  // "Дата"
    out.AcceptsReverse = 1;
  }
};

// The process registry, emptied before and after each test.
class FuncBaseRegistry : public ::testing::Test {
 protected:
  // The registry is one object for the whole process. Classes left by another test would shift the
  // registration numbers, and CreateFunc(kind, 1) would no longer find the class registered here.
  void SetUp() override { TFuncManager::Instance().Clear(); }
  void TearDown() override { TFuncManager::Instance().Clear(); }
};

TEST_F(FuncBaseRegistry, DefaultsAreSetAtCreationAndAClassWithoutParamsTouchesNone) {
  TFuncManager& m = TFuncManager::Instance();
  m.RegisterClass(kFuncKindIncoming, TInFunc_FuncBaseTwoParams::StaticClass());
  // Numbers run separately for each kind, so this class is number 1 among the outgoing ones
  // although an incoming class was registered before it.
  m.RegisterClass(kFuncKindOutgoing, TOutFunc_FuncBaseNoParams::StaticClass());
  auto two = m.CreateFunc(kFuncKindIncoming, 1);
  ASSERT_NE(two->GetParamValue(1), nullptr);
  EXPECT_EQ(two->GetParamValue(1)->GetText(), "abc");
  EXPECT_EQ(dynamic_cast<TAtomFloat*>(two->GetParamValue(2))->GetValue(), 7);

  // The base's GetDefaultParamValue raises, so a class without parameters must not ask for it.
  auto none = m.CreateFunc(kFuncKindOutgoing, 1);
  TOutFunc_FuncBaseNoParams copy;
  TOutFuncDecl decl;
  none->Decl = &decl;
  // Assign must get through without asking for a parameter value, and it hands on the Decl pointer
  // itself, so both functionals refer to the same local declaration.
  copy.Assign(*none);
  EXPECT_EQ(copy.Decl, &decl);
}

TEST(FuncBaseParams, SetParamKeepsTheStoredObjectOrTakesTheOfferedOne) {
  TInFunc_FuncBaseTwoParams f;
  // Empty slot: the offered object itself is kept.
  auto offered = std::make_unique<TAtomString>("first");
  // Taken before the move, because afterwards the local unique_ptr is null and the object's
  // identity could not be compared.
  TAtomValue* offeredPtr = offered.get();
  f.SetParam(1, std::move(offered));
  EXPECT_EQ(f.GetParamValue(1), offeredPtr);

  // Filled slot: the stored object stays and takes the new data.
  f.SetParam(1, std::make_unique<TAtomString>("second"));
  EXPECT_EQ(f.GetParamValue(1), offeredPtr);
  EXPECT_EQ(offeredPtr->GetText(), "second");

  // None frees the stored value.
  f.SetParam(1, nullptr);
  // The object behind offeredPtr is gone from here on, so only the slot may be examined.
  EXPECT_EQ(f.GetParamValue(1), nullptr);
}

TEST(FuncBaseParams, RefusedValueRaisesAndLeavesTheStoredValue) {
  TInFunc_FuncBaseTwoParams f;
  // Without this call slot 2 would be empty, and there would be no stored 7 to survive the
  // refusals below.
  f.InitParams();
  TAtomValue* stored = f.GetParamValue(2);
  // The check has to come before any data is copied. If -1 were written into the stored atom
  // first, the pointer would still match but the value would no longer be 7.
  EXPECT_EQ(MessageOf([&] { f.SetParam(2, std::make_unique<TAtomFloat>(-1)); }),
            "значение не может быть установлено свойтсву"_cp);
  EXPECT_EQ(f.GetParamValue(2), stored);
  EXPECT_EQ(dynamic_cast<TAtomFloat*>(stored)->GetValue(), 7);
  // A value of the wrong class is refused by the class's check too.
  EXPECT_EQ(MessageOf([&] { f.SetParam(2, std::make_unique<TAtomString>("7")); }),
            "значение не может быть установлено свойтсву"_cp);
}

TEST(FuncBaseParams, AssignCopiesDataIntoOwnValuesAndFollowsMissingOnes) {
  TInFunc_FuncBaseTwoParams source;
  source.InitParams();
  source.SetParam(1, std::make_unique<TAtomString>("from source"));
  // Empties slot 2 of the source while the target still holds its default 7, so the assignment has
  // something to remove.
  source.SetParam(2, nullptr);
  TInFuncDecl decl;
  source.Decl = &decl;
  source.StoredParamTexts = "a\r\nb";

  TInFunc_FuncBaseTwoParams target;
  target.InitParams();
  TAtomValue* own1 = target.GetParamValue(1);
  target.Assign(source);
  EXPECT_EQ(target.GetParamValue(1), own1);  // value assignment, not replacement
  EXPECT_EQ(own1->GetText(), "from source");
  EXPECT_NE(own1, source.GetParamValue(1));
  // The target's 7 is dropped because the source has no value there. A missing value is copied as
  // missing and does not bring back the default.
  EXPECT_EQ(target.GetParamValue(2), nullptr);
  EXPECT_EQ(target.Decl, &decl);
  EXPECT_EQ(target.StoredParamTexts, "a\r\nb");

  // A target without values gets copies, never the source's objects.
  TInFunc_FuncBaseTwoParams empty;
  // InitParams was not called, so both slots are null and Assign has to create the value for
  // parameter 1 itself.
  empty.Assign(source);
  ASSERT_NE(empty.GetParamValue(1), nullptr);
  EXPECT_NE(empty.GetParamValue(1), source.GetParamValue(1));
  EXPECT_EQ(empty.GetParamValue(1)->GetText(), "from source");
}

TEST(FuncBaseParams, BaseOperationsAnswerTheirDefaults) {
  TIncomingFunc base;
  std::string text;
  base.GetParamDomainText(1, text);
  EXPECT_EQ(text, "Разработчик не утрудился написанием ОДЗ"_cp);
  EXPECT_EQ(MessageOf([&] { base.GetDefaultParamValue(1); }), "вызов абстрактной функции"_cp);
  EXPECT_EQ(MessageOf([&] { base.GetParamName(1, text); }), "вызов абстрактной функции"_cp);
  // The root class belongs to no family and so has no declaration class to make, while
  // TIncomingFunc and its siblings do.
  EXPECT_EQ(MessageOf([] { TFuncEx().CreateDecl(); }), "вызов абстрактной функции"_cp);
  EXPECT_EQ(base.GetUsageFlags(), 0);
  EXPECT_FALSE(base.IsHiddenFromChoice());

  EXPECT_EQ(FuncToText(nullptr), "[nil]");
  EXPECT_EQ(FuncToText(&base), "TIncomingFunc");
  TOutFunc_FuncBaseNoParams out;
  EXPECT_EQ(FuncToText(&out), "TOutFunc_FuncBaseNoParams");
}

TEST(FuncBaseDecl, FamiliesMakeTheirDeclarationClassWithBaseValues) {
  struct Case {
    std::unique_ptr<TFuncEx> Func;
    const TClassInfo* DeclClass;
    std::string Caption, Description;
  };
  // Filled by push_back because each case owns its functional through a unique_ptr, which an
  // initializer list could not move from.
  std::vector<Case> cases;
  const std::string in(std::string("Custom входящий функционал"_cp));
  const std::string out(std::string("Custom исходящий функционал"_cp));
  cases.push_back({std::make_unique<TIncomingFunc>(), &TInFuncDecl::StaticClass(), in, in});
  cases.push_back({std::make_unique<TOutgoingFunc>(), &TOutFuncDecl::StaticClass(), out, out});
  cases.push_back({std::make_unique<TSourceFunc>(), &TSourceFuncDecl::StaticClass(), "Custom Source Function", ""});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Func->ClassName());
    std::unique_ptr<TFuncDecl> decl = c.Func->CreateDecl();
    // Class records are compared by address, so the declaration must be of exactly this class; a
    // derived one would fail.
    EXPECT_EQ(&decl->ClassType(), c.DeclClass);
    EXPECT_EQ(decl->Caption, c.Caption);
    EXPECT_EQ(decl->Description, c.Description);
    EXPECT_EQ(decl->FuncClass, &c.Func->ClassType());
    EXPECT_TRUE(decl->Icon.empty());
    // The number stays 0 until the declaration is added to a list.
    EXPECT_EQ(decl->Index, 0);
  }
  auto inDecl = TIncomingFunc().CreateDecl();
  EXPECT_EQ(static_cast<TInFuncDecl&>(*inDecl).KindMask, 252);
  EXPECT_EQ(static_cast<TInFuncDecl&>(*inDecl).ValueType, 0);
  auto outDecl = TOutgoingFunc().CreateDecl();
  EXPECT_EQ(static_cast<TOutFuncDecl&>(*outDecl).SourceType, 1);
}

TEST(FuncBaseDecl, MemberOverwritesAfterItsFamilyAndNumbersItsParams) {
  auto decl = TInFunc_FuncBaseTwoParams().CreateDecl();
  auto& in = static_cast<TInFuncDecl&>(*decl);
  EXPECT_EQ(in.Caption, "Два параметра"_cp);
  EXPECT_EQ(in.ShortName, "Custom входящий функционал"_cp);  // kept from the family
  EXPECT_EQ(in.Icon, "calc::::apply");
  EXPECT_EQ(in.FuncClass, &TInFunc_FuncBaseTwoParams::StaticClass());
  ASSERT_EQ(in.Params.GetCount(), 2);
  EXPECT_EQ(in.Params.GetParam(2).Name, "+");
  EXPECT_EQ(in.Params.GetParam(2).Index, 2);
  EXPECT_EQ(in.Params.GetParam(2).Multi, 1);
  EXPECT_EQ(in.Params.GetParam(2).CanReverse, 1);
  EXPECT_EQ(in.Params.GetParam(1).CanReverse, 0);
  int32_t index = 0;
  // The new entry's number is also returned through the last argument: two parameters exist
  // already, so this one is 3.
  in.Params.AddParam("A+", "", false, true, &index);
  EXPECT_EQ(index, 3);
  EXPECT_EQ(in.Params.GetParam(3).ListParam, 1);
  // With three parameters these are the nearest numbers outside the valid range 1..3.
  for (int32_t bad : {0, 4})
    EXPECT_EQ(MessageOf([&] { in.Params.GetParam(bad); }), "TIndexList.CheckIndex: неверный индекс"_cp);

  auto out = TOutFunc_FuncBaseNoParams().CreateDecl();
  EXPECT_EQ(static_cast<TOutFuncDecl&>(*out).SourceType, 11);
  EXPECT_EQ(static_cast<TOutFuncDecl&>(*out).AcceptsReverse, 1);
}

TEST(FuncBaseDecl, ListIndexIsThePositionAndNumbersCompareFunctionals) {
  TFuncDelcList list;
  TFuncDecl& first = list.Add(TIncomingFunc().CreateDecl());
  // A second declaration of the same class gets its own number, so a number identifies the
  // registration and not the class.
  TFuncDecl& second = list.Add(TIncomingFunc().CreateDecl());  // one class registered twice
  TFuncDecl& third = list.Add(TInFunc_FuncBaseTwoParams().CreateDecl());
  EXPECT_EQ(first.Index, 1);
  EXPECT_EQ(second.Index, 2);
  EXPECT_EQ(third.Index, 3);
  EXPECT_EQ(&list.GetDecl(2), &second);
  EXPECT_EQ(MessageOf([&] { list.GetDecl(4); }), "TIndexList.CheckIndex: неверный индекс"_cp);

  // a and c share one declaration, while b has the same class under another. The comparisons below
  // can therefore only be told apart by number.
  TIncomingFunc a, b, c;
  a.Decl = &first;
  b.Decl = &second;
  c.Decl = &first;
  TIncomingFunc undeclared;
  EXPECT_EQ(GetFuncIndex(&b), 2);
  EXPECT_EQ(GetFuncIndex(nullptr), 0);
  // A functional without a declaration answers 0, the same as no functional at all.
  EXPECT_EQ(GetFuncIndex(&undeclared), 0);

  struct IsCase {
    int32_t Number;
    const TFuncEx* Func;
    bool Expected;
  };
  // Number 0 stands for no functional: it matches null, but not a, whose number is 1.
  for (const IsCase& k : {IsCase{0, nullptr, true}, IsCase{1, nullptr, false}, IsCase{1, &a, true},
                          IsCase{2, &a, false}, IsCase{0, &a, false}}) {
    SCOPED_TRACE(k.Number);
    EXPECT_EQ(IsFuncIndex(k.Number, k.Func), k.Expected);
  }
  struct SameCase {
    const TFuncEx* A;
    const TFuncEx* B;
    bool Expected;
  };
  // Two nulls count as the same. a and c are different objects with number 1 and match; a and b
  // are 1 and 2 and do not.
  for (const SameCase& k : {SameCase{nullptr, nullptr, true}, SameCase{&a, nullptr, false},
                            SameCase{nullptr, &a, false}, SameCase{&a, &c, true}, SameCase{&a, &b, false}}) {
    EXPECT_EQ(SameFuncIndex(k.A, k.B), k.Expected);
  }
}

TEST(FuncBaseDecl, ApplicableByValueTypeOrByTheClassOwnTest) {
  testing::TTestDeclaration d;
  TAttr* name = d.Person->GetAttr(5);  // строка
  TAttr* age = d.Person->GetAttr(6);   // Число
  const TFuncPnt onName(d.Person, name, kCalcFunc, 0);
  const TFuncPnt onAge(d.Person, age, kCalcFunc, 0);

  auto typed = TInFunc_FuncBaseTwoParams().CreateDecl();
  auto& typedDecl = static_cast<TInFuncDecl&>(*typed);
  EXPECT_TRUE(typedDecl.IsApplicable(onName));
  EXPECT_FALSE(typedDecl.IsApplicable(onAge));

  auto numeric = TInFunc_FuncBaseNumeric().CreateDecl();
  // ValueType is left at 0 in this declaration, so the answer comes from the class's
  // IsApplicableTo. In the typed case above, the declared string type decides.
  auto& numericDecl = static_cast<TInFuncDecl&>(*numeric);
  EXPECT_FALSE(numericDecl.IsApplicable(onName));
  EXPECT_TRUE(numericDecl.IsApplicable(onAge));
}

TEST(FuncBaseDecl, ChoiceLeavesOutFlaggedAndHiddenClassesWhenAsked) {
  // The order of adding fixes the indices used in the table: 1 plain, 2 special, 3 presence, 4
  // equality, 5 hidden.
  TFuncDelcList decls;
  decls.Add(TInFunc_FuncBaseTwoParams().CreateDecl());
  decls.Add(TInFunc_FuncBaseFlagged().CreateDecl());
  decls.Add(TInFunc_FuncBasePresence().CreateDecl());
  decls.Add(TInFunc_FuncBaseEquality().CreateDecl());
  decls.Add(TInFunc_FuncBaseHidden().CreateDecl());
  struct Case {
    bool DropSpecial, WithHidden;
    std::vector<int32_t> Kept;  // declaration indices
  };
  // Dropping special classes removes 2 and 3, and leaving out hidden ones removes 5. The two
  // switches act independently, so with both set the result is 1, 4, 5.
  const Case cases[] = {{false, false, {1, 2, 3, 4}},
                        {true, false, {1, 4}},
                        {false, true, {1, 2, 3, 4, 5}},
                        {true, true, {1, 4, 5}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.DropSpecial << c.WithHidden);
    TInFuncDeclList out;
    FillInFuncChoice(decls, {c.DropSpecial, c.WithHidden}, out);
    std::vector<int32_t> kept;
    // Positions in the filled list run without gaps, but each entry keeps the Index of the full
    // list. With {true, false} position 2 holds the declaration whose Index is 4.
    for (int32_t n = 1; n <= out.GetCount(); ++n) kept.push_back(out.GetDecl(n)->Index);
    EXPECT_EQ(kept, c.Kept);
  }
}

}  // namespace
}  // namespace kx
