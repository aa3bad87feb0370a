// The functional registry in its standard order: the golden table of every registration (outgoing
// numbers are stored in journals and form files), binding members to their entries, the standard
// choices, refused input, and metadata read with the whole registry in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "foundation/index_keeper.h"
#include "foundation/obj_container.h"
#include "foundation/tests/log_capture.h"
#include "foundation/text.h"
#include "functionals/functionals_library.h"
#include "functionals/in_assign_funcs.h"
#include "functionals/in_chain_funcs.h"
#include "functionals/in_deleted_funcs.h"
#include "functionals/in_direct_func.h"
#include "functionals/in_list_funcs.h"
#include "functionals/out_integral_funcs.h"
#include "objmodel/decl_keeper.h"
#include "objmodel/declaration.h"
#include "objmodel/func_manager.h"
#include "objmodel/tests/keeper_declaration.h"
#include "platform/tests/error_text.h"

namespace kx {
namespace {

using testing::MessageOf;

// The registry as the program starts it: the standard order, then the members bound.
class StandardRegistry : public ::testing::Test {
 protected:
  // The order matters: BindFunctionalsMembers attaches classes to entries that must already exist,
  // and on an empty registry it raises "Реестр функционалов не заполнен" instead of binding.
  void SetUp() override {
    TFuncManager::Instance().RegisterStandardClasses();
    BindFunctionalsMembers(TFuncManager::Instance());
  }
  // The registry is one shared instance, so whatever a test leaves in it would be seen by the next
  // one. Emptying it here lets every SetUp start from nothing, including after tests that clear
  // and refill it themselves.
  void TearDown() override { TFuncManager::Instance().Clear(); }
  TFuncManager& Registry() { return TFuncManager::Instance(); }
};

// One row of the golden table. Kind is 0 for incoming, 1 for outgoing and 2 for source
// functionals, and it also serves as an index into per-kind arrays. Number starts at 1 within each
// kind, so the same number occurs in several kinds and identifies an entry only together with
// Kind.
struct TGoldenEntry {
  int Kind;
  int32_t Number;
  const char* ClassName;
};

// Written out once by hand: kind, number, class name. A change here changes a stored format.
const TGoldenEntry kGoldenRegistrations[] = {
    {0, 1, "TInFunc_AnySimpleEqualWithoutUnset"},
    {0, 2, "TInFunc_ListOfValues"},
    {0, 3, "TInFunc_AnySimpleEqual"},
    {0, 4, "TInFunc_AnyMultySimpleEqualWithClearing"},
    {0, 5, "TInFunc_NumAdditive"},
    {0, 6, "TInFunc_NumTotalize"},
    {0, 7, "TInFunc_NumMultiplicative"},
    {0, 8, "TInFunc_NumDivision"},
    {0, 9, "TInFunc_Case"},
    {0, 10, "TInFunc_OdnoIliDrugoe"},
    {0, 11, "TInFunc_AtomMinimum"},
    {0, 12, "TInFunc_AtomMaximum"},
    {0, 13, "TInFunc_Div"},
    {0, 14, "TInFunc_Mod"},
    {0, 15, "TInFunc_AnyComparison"},
    {0, 16, "TInFunc_ListIntersection"},
    {0, 17, "TInFunc_ListUnion"},
    {0, 18, "TInFunc_Deleted"},
    {0, 19, "TInFunc_Direct"},
    {0, 20, "TInFunc_AtomBack"},
    {0, 21, "TInLimit_NumMoreEqualZero"},
    {0, 22, "TInLimit_NumInterval"},
    {0, 23, "TInFunc_DetalizationSimple"},
    {0, 24, "TInFunc_DetalizationEx"},
    {0, 25, "TInFunc_LogicNot"},
    {0, 26, "TInFunc_LogicAND"},
    {0, 27, "TInFunc_LogicOR"},
    {0, 28, "TInLimit_TextFormula"},
    {0, 29, "TInFunc_DataShift"},
    {0, 30, "TInFunc_DataAssembly"},
    {0, 31, "TInFunc_DataRange"},
    {0, 32, "TInFunc_TimeShift"},
    {0, 33, "TInFunc_TimeAssembly"},
    {0, 34, "TInFunc_TimeRange"},
    {0, 35, "TInFunc_EventShift"},
    {0, 36, "TInFunc_EventAssembly"},
    {0, 37, "TInFunc_EventRange"},
    {0, 38, "TInFunc_AdditiveAnalytic"},
    {0, 39, "TInFunc_ListMaxValue"},
    {0, 40, "TInFunc_DateLoop"},
    {0, 41, "TInFunc_Sequence"},
    {0, 42, "TInFunc_StrConcatenation"},
    {0, 43, "TInFunc_StrFormat"},
    {0, 44, "TInFunc_StringReduction"},
    {0, 45, "TInFunc_StringUnion"},
    {0, 46, "TInFunc_StrCopy"},
    {0, 47, "TInFunc_StrCopyByDelim"},
    {0, 48, "TInFunc_RegExpr"},
    {0, 49, "TInFunc_RangeAssembly"},
    {0, 50, "TInFunc_RangeIntersection"},
    {0, 51, "TInFunc_RangeUnion"},
    {0, 52, "TInFunc_RangeSubtraction"},
    {0, 53, "TInFunc_EventShiftCustom"},
    {0, 54, "TInFunc_EventAssemblyCustom"},
    {0, 55, "TInFunc_DateDiscreteLimitLow"},
    {0, 56, "TInFunc_DateDiscreteLimitHigh"},
    {0, 57, "TInFunc_TimeDiscreteLimitLow"},
    {0, 58, "TInFunc_TimeDiscreteLimitHigh"},
    {0, 59, "TInFunc_EventDiscreteLimitLow"},
    {0, 60, "TInFunc_EventDiscreteLimitHigh"},
    {0, 61, "TInFunc_RangeSubvalues"},
    {0, 62, "TInFunc_RefAutoFill"},
    {0, 63, "TInFunc_ListOfNonIntersectionRange"},
    {0, 64, "TInFunc_RangeAnySubvalues"},
    {0, 65, "TInLimit_ChangePermission"},
    {0, 66, "TInLimit_RelativeControl"},
    {0, 67, "TInFunc_NotSmalle"},
    {0, 68, "TInFunc_DetalizationExActive"},
    {0, 69, "TInFunc_DetalizationExActive2"},
    {0, 70, "TInFunc_Blob_Make"},
    {0, 71, "TInLimit_FixObjectModify"},
    {0, 72, "TInFunc_IniValue"},
    {0, 73, "TInFunc_TextFromFile"},
    {0, 74, "TIncomingFunc"},
    {0, 75, "TInFunc_ListChainMaker"},
    {0, 76, "TInLimit_ListCount"},
    {0, 77, "TInFunc_CRC"},
    {0, 78, "TInFunc_Script"},
    {0, 79, "TInFunc_ScriptSource"},
    {0, 80, "TInFunc_BlinkLocker"},
    {0, 81, "TInFunc_Info"},
    {0, 82, "TInFunc_StringAutoInc"},
    {0, 83, "TInFunc_CurrentUserLogin"},
    {0, 84, "TInFunc_LastModifyUser"},
    {0, 85, "TInFunc_LastModifyEvent"},
    {0, 86, "TInFunc_SignalEqual"},
    {1, 1, "TOutFunc_AtomEqual"},
    {1, 2, "TOutFunc_ListEqual"},
    {1, 3, "TOutFunc_AtomEqualContext"},
    {1, 4, "TOutFunc_HaveData"},
    {1, 5, "TOutFunc_NotHaveData"},
    {1, 6, "TOutFunc_EqualWithLogicLocker"},
    {1, 7, "TOutFunc_LogicNot"},
    {1, 8, "TOutFunc_ListElementCount"},
    {1, 9, "TOutFunc_NumDistribution"},
    {1, 10, "TOutFunc_NumberEqualZero"},
    {1, 11, "TOutFunc_ListElementCountMoreZero"},
    {1, 12, "TOutFunc_NumberInc"},
    {1, 13, "TOutFunc_NumberDec"},
    {1, 14, "TOutFunc_NumberAutoInc"},
    {1, 15, "TOutFunc_ValBySmalleKey"},
    {1, 16, "TOutFunc_ValByEqualOrSmalleKey"},
    {1, 17, "TOutFunc_EqualWithKeyAndLogicLocker"},
    {1, 18, "TOutFunc_HaveDataInList"},
    {1, 19, "TOutFunc_NotHaveDataInList"},
    {1, 20, "TOutFunc_AtomStoredValueInitialized"},
    {1, 21, "TOutFunc_ValBySmalleKey_LastByNil"},
    {1, 22, "TOutFunc_ValByEqualOrSmalleKey_LastByNil"},
    {1, 23, "TOutFunc_SelByListLast"},
    {1, 24, "TOutFunc_SelByListFirst"},
    {1, 25, "TOutFunc_LastListKey"},
    {1, 26, "TOutFunc_ValByEqualKey"},
    {1, 27, "TOutFunc_FAR"},
    {1, 28, "TOutFunc_ListLastElement"},
    {1, 29, "TOutFunc_ListFirstElement"},
    {1, 30, "TOutFunc_Recalc"},
    {1, 31, "TOutFunc_RangeLen"},
    {1, 32, "TOutFunc_RangeFirstVal"},
    {1, 33, "TOutFunc_RangeSecondVal"},
    {1, 34, "TOutFunc_DataMonthFirstDate"},
    {1, 35, "TOutFunc_DataMonthLastDate"},
    {1, 36, "TOutFunc_DataYearFirstDate"},
    {1, 37, "TOutFunc_DataYearLastDate"},
    {1, 38, "TOutFunc_InterleavingSignum"},
    {1, 39, "TOutFunc_InterleavingOnlyComing"},
    {1, 40, "TOutFunc_InterleavingOnlyExpense"},
    {1, 41, "TOutFunc_ValBySmalleKeyMonth"},
    {1, 42, "TOutFunc_ValBySmalleEqualKeyMonth"},
    {1, 43, "TOutFunc_ValBySmalleKeyYear"},
    {1, 44, "TOutFunc_ValBySmalleEqualKeyYear"},
    {1, 45, "TOutFunc_AdditiveAnalytic"},
    {1, 46, "TOutFunc_DataMonth"},
    {1, 47, "TOutFunc_DataYear"},
    {1, 48, "TOutFunc_DataDay"},
    {1, 49, "TOutFunc_ObjHierTopVal"},
    {1, 50, "TOutFunc_StrTemplate"},
    {1, 51, "TOutFunc_NumInWords"},
    {1, 52, "TOutFunc_NumInWordsValuta"},
    {1, 53, "TOutFunc_DateInWords"},
    {1, 54, "TOutFunc_DateInWordsGenitive"},
    {1, 55, "TSessionNumInc"},
    {1, 56, "TSessionNumIncRelative"},
    {1, 57, "TOutFunc_ListElementPosByKey"},
    {1, 58, "TOutFunc_ListElementPosByMoreEqualKey"},
    {1, 59, "TOutFunc_ListElementPosByMoreKey"},
    {1, 60, "TSessionNumIncInWords"},
    {1, 61, "TOutFunc_EventDate"},
    {1, 62, "TOutFunc_TimeHour"},
    {1, 63, "TOutFunc_TimeMinute"},
    {1, 64, "TOutFunc_TimeSecond"},
    {1, 65, "TOutFunc_TimeIsAfterNoon"},
    {1, 66, "TOutFunc_FirtsListKey"},
    {1, 67, "TOutFunc_BlobCaption"},
    {1, 68, "TOutFunc_BlobLastVersionValue"},
    {1, 69, "TOutFunc_EventTime"},
    {1, 70, "TListOutFunc_EqualWithLogicLocker"},
    {1, 71, "TOutFunc_AtomEqualByElem"},
    {1, 72, "TOutFunc_StrPadegFIOGenitive"},
    {1, 73, "TOutFunc_StrPadegFIODative"},
    {1, 74, "TOutFunc_StrPadegFIOAblative"},
    {1, 75, "TOutFunc_StrFIOGetSex"},
    {1, 76, "TOutFunc_StrUpperCase"},
    {1, 77, "TOutFunc_StrLowerCase"},
    {1, 78, "TOutFunc_NumberAutoInc2"},
    {1, 79, "TOutFunc_StrPadegFIOAccusative"},
    {1, 80, "TOutgoingFunc"},
    {1, 81, "TOutFunc_IntegralWeightByInterval"},
    {1, 82, "TOutFunc_IntegralGetSecondDate"},
    {1, 83, "TOutFunc_ToStr"},
    {1, 84, "TOutFunc_OdnoIliDrugoe"},
    {1, 85, "TOutFunc_RangesIntersection"},
    {1, 86, "TOutFunc_RangesUnion"},
    {1, 87, "TOutFunc_RangesSubtraction"},
    {1, 88, "TOutFunc_RangesMake1"},
    {1, 89, "TOutFunc_RangesMake2"},
    {1, 90, "TOutFunc_RangesMake3"},
    {1, 91, "TOutFunc_RangesOffset"},
    {1, 92, "TOutFunc_StrFileNameWOExt"},
    {1, 93, "TOutFunc_StrFileNameExt"},
    {1, 94, "TOutFunc_RangesChangeV1"},
    {1, 95, "TOutFunc_RangesChangeV2"},
    {1, 96, "TOutFunc_RangesChangeLen"},
    {1, 97, "TOutFunc_RangesChangeAddLen"},
    {1, 98, "TOutFunc_IntegralWeightByDates"},
    {1, 99, "TOutFunc_IntegralWeightUntil"},
    {1, 100, "TOutFunc_IntegralWeightUntil"},
    {1, 101, "TOutFunc_IntegralGetSecondDate2"},
    {1, 102, "TOutFunc_ArrayGetValByIndex"},
    {1, 103, "TOutFunc_DataKvartal"},
    {2, 1, "TAtomConstSourceFunc"},
    {2, 2, "TAttrIDASourceFunc"},
    {2, 3, "TSourceFunc_CurrentUserAddr"},
    {2, 4, "TSourceFunc_SuperObjectAddr"},
    {2, 5, "TSourceFunc"},
};

TEST_F(StandardRegistry, EveryRegistrationHasItsNumberClassNameAndDeclaration) {
  // Indexed by kind, in the order incoming, outgoing, source. The loop over the table can't notice
  // an entry that the registry has and the table lacks; comparing the totals does.
  const int32_t counts[kFuncKindCount] = {86, 103, 5};
  for (int kind = 0; kind < kFuncKindCount; ++kind) {
    EXPECT_EQ(Registry().GetCount(kind), counts[kind]);
    EXPECT_EQ(Registry().GetDecls(kind).GetCount(), counts[kind]);
  }
  // 86 + 103 + 5 = 194, so a row dropped from the table fails here even though the remaining rows
  // would all match. A new registration needs its row, its kind's count and this total changed
  // together.
  ASSERT_EQ(std::size(kGoldenRegistrations), 194u);
  for (const TGoldenEntry& g : kGoldenRegistrations) {
    // Names the row in every failure below, for example "1/50 TOutFunc_StrTemplate", since the
    // expectations themselves don't say which entry they were checking.
    SCOPED_TRACE(std::to_string(g.Kind) + "/" + std::to_string(g.Number) + " " + g.ClassName);
    EXPECT_EQ(Registry().GetClassName(g.Kind, g.Number), g.ClassName);
    // Declarations are looked up by the registry number, counted from 1, and each carries that
    // same number in Index.
    const TFuncDecl& decl = Registry().GetDecls(g.Kind).GetDecl(g.Number);
    EXPECT_EQ(decl.Index, g.Number);
    // Each kind's declarations are of its family's class.
    const TClassInfo* family[kFuncKindCount] = {&TInFuncDecl::StaticClass(), &TOutFuncDecl::StaticClass(),
                                                &TSourceFuncDecl::StaticClass()};
    // Class descriptions are compared by address, so a declaration of a class derived from the
    // family's class would fail as well.
    EXPECT_EQ(&decl.ClassType(), family[g.Kind]);
    // The class is held in two places, the entry and its declaration, and they must agree. For an
    // entry without a bound class both would be null, so this line holds with or without binding.
    EXPECT_EQ(decl.FuncClass, Registry().GetClass(g.Kind, g.Number));
    // A bound entry names its class; its number comes back from the class and from the name, which
    // find the first of its entries (the integral class at 99 and 100 answers 99).
    const int32_t first =
        std::string_view(g.ClassName) == "TOutFunc_IntegralWeightUntil" ? 99 : g.Number;
    // An unbound entry gives null here and skips the checks that need a class. The lookup by name
    // below the block needs no class and is checked for every row.
    if (const TClassInfo* c = Registry().GetClass(g.Kind, g.Number)) {
      EXPECT_EQ(c->Name(), g.ClassName);
      EXPECT_EQ(Registry().IndexOfClass(c, g.Kind), first);
    }
    EXPECT_EQ(Registry().IndexOfClassName(g.ClassName, g.Kind), first);
  }
  // The accessors named by family must lead to the same lists as GetDecls(kind) for kinds 0, 1 and
  // 2.
  EXPECT_EQ(Registry().GetInFuncDecls().GetCount(), 86);
  EXPECT_EQ(Registry().GetOutFuncDecls().GetCount(), 103);
  EXPECT_EQ(Registry().GetSourceFuncDecls().GetCount(), 5);
}

namespace other {
// A second class of the same name.
class TOutFunc_IntegralWeightUntil : public TOutgoingFunc {
  // The name equals that of the entries at 99 and 100, but the class description is a different
  // object. Binding it after the real class must therefore be refused, since a match by name alone
  // would silently replace the class.
  KX_CLASS(TOutFunc_IntegralWeightUntil, TOutgoingFunc)
};
}  // namespace other

namespace failing {
// A class of that name whose declaration cannot be made.
class TOutFunc_IntegralWeightUntil : public TOutgoingFunc {
  // The name has to match a registered entry; otherwise BindClass would refuse the class as
  // unregistered and never get as far as asking it for a declaration.
  KX_CLASS(TOutFunc_IntegralWeightUntil, TOutgoingFunc)
 public:
  // The error leaves BindClass with its text unchanged. As two entries share this name, a binding
  // that stored results one entry at a time could stop halfway, and the test on failed bindings
  // checks that neither entry is touched.
  void FillDecl(TFuncDecl&) const override { RaiseKxError("no declaration"); }
};
}  // namespace failing

// Its name is in no entry of the golden table. It serves as the class that BindClass must refuse
// and as an incoming functional that is not an equality.
class TInFunc_Stray : public TIncomingFunc {
  KX_CLASS(TInFunc_Stray, TIncomingFunc)
};

TEST_F(StandardRegistry, TheStandardChoicesAnswerTheirNumbers) {
  // Number 0 means "no functional" and yields null without an error. Numbers outside the range,
  // such as 104 or -1, raise an error instead, so callers can't treat the two alike.
  EXPECT_EQ(Registry().CreateFunc(kFuncKindOutgoing, 0), nullptr);
  EXPECT_EQ(Registry().CreateFunc(kFuncKindIncoming, 0), nullptr);

  // Zero is replaced by the default, 2 (TOutFunc_ListEqual) for a list and 1 (TOutFunc_AtomEqual)
  // otherwise. Any other number passes through: 45 stays 45 whichever flag is given.
  struct OrDefault {
    int32_t Number;
    bool List;
    int32_t Expected;
  };
  for (const OrDefault& c : {OrDefault{0, true, 2}, {0, false, 1}, {45, true, 45}, {45, false, 45}})
    EXPECT_EQ(Registry().OutFuncOrDefault(c.Number, c.List), c.Expected) << c.Number << " " << c.List;
  // The second flag selects 3, TOutFunc_AtomEqualContext, as long as the first is false. With both
  // true the first one wins and the answer is 2, the list equality.
  EXPECT_EQ(Registry().GetDefaultOutFunc(false, true), 3);
  EXPECT_EQ(Registry().GetDefaultOutFunc(true, true), 2);
  // For incoming functionals the defaults are 2, TInFunc_ListOfValues, when the flag is true and
  // 1, TInFunc_AnySimpleEqualWithoutUnset, when it is false.
  EXPECT_EQ(Registry().GetDefaultInFunc(true), 2);
  EXPECT_EQ(Registry().GetDefaultInFunc(false), 1);
  // Compared by address: the caller gets the registry's own declaration and not a copy, so the
  // pointer is good only while that declaration stays in the registry.
  EXPECT_EQ(Registry().GetDefaultInFuncDecl(true), &Registry().GetInFuncDecls().GetDecl(2));
  EXPECT_EQ(Registry().GetDefaultInFuncDecl(false)->Index, 1);
  EXPECT_EQ(Registry().GetDeletedInFunc(), 18);

  // The renames hold for the old names of the integral functionals.
  EXPECT_EQ(Registry().IndexOfClassName("TOutFunc_WeightByInterval", kFuncKindOutgoing), 81);
  // The old name is no entry of its own. It resolves to the number whose entry is now called
  // TOutFunc_IntegralGetSecondDate, so data that still holds the old name finds the same
  // functional.
  EXPECT_EQ(Registry().IndexOfClassName("TOutFunc_GetDateByWeight", kFuncKindOutgoing), 82);

  // Plain: 0, 1, 2, 4, 5, 6, 7; equality: 1, 2. Context equality (3) is neither.
  for (int32_t n = 0; n <= 9; ++n) {
    // The loop runs to 9 to cover both sides of the upper edge: 7 is plain, 8 and 9 are not. Zero,
    // meaning no functional, counts as plain but not as an equality.
    const bool plain = n == 0 || n == 1 || n == 2 || (n >= 4 && n <= 7);
    EXPECT_EQ(Registry().IsPlainOutFunc(n), plain) << n;
    EXPECT_EQ(Registry().IsEqualityOutFunc(n), n == 1 || n == 2) << n;
  }

  // Here the kind is not given, and the number comes back without it: 74, 80 and 5 belong to three
  // different kinds. TFuncEx, the common type of the functionals, is registered in none of them
  // and gives 0, as does null.
  EXPECT_EQ(Registry().IndexOfClassAnyKind(&TIncomingFunc::StaticClass()), 74);
  EXPECT_EQ(Registry().IndexOfClassAnyKind(&TOutgoingFunc::StaticClass()), 80);
  EXPECT_EQ(Registry().IndexOfClassAnyKind(&TSourceFunc::StaticClass()), 5);
  EXPECT_EQ(Registry().IndexOfClassAnyKind(&TFuncEx::StaticClass()), 0);
  EXPECT_EQ(Registry().IndexOfClassAnyKind(nullptr), 0);
}

TEST_F(StandardRegistry, OneClassAtTwoNumbersHasADeclarationForEach) {
  // The result is the number of entries the class was attached to, here 2, for 99 and 100. SetUp
  // has already bound this class, so this call is itself a repeated binding and must succeed.
  EXPECT_EQ(Registry().BindClass(kFuncKindOutgoing, TOutFunc_IntegralWeightUntil::StaticClass()), 2);
  EXPECT_EQ(Registry().IndexOfClass(&TOutFunc_IntegralWeightUntil::StaticClass(), kFuncKindOutgoing), 99);
  // Both objects have the same class, so the class alone can't tell which entry was asked for. The
  // difference lies in Decl, which must come from the requested number: taking it from
  // IndexOfClass would give 99 for both.
  std::unique_ptr<TFuncEx> second = Registry().CreateFunc(kFuncKindOutgoing, 100);
  std::unique_ptr<TFuncEx> first = Registry().CreateFunc(kFuncKindOutgoing, 99);
  EXPECT_EQ(&second->ClassType(), &TOutFunc_IntegralWeightUntil::StaticClass());
  EXPECT_EQ(&first->ClassType(), &TOutFunc_IntegralWeightUntil::StaticClass());
  EXPECT_EQ(second->Decl->Index, 100);
  EXPECT_EQ(first->Decl->Index, 99);
  EXPECT_NE(first->Decl, second->Decl);
  EXPECT_EQ(second->Decl->FuncClass, &TOutFunc_IntegralWeightUntil::StaticClass());

  // Binding the same class again keeps the declarations that functionals already point to.
  EXPECT_EQ(Registry().BindClass(kFuncKindOutgoing, TOutFunc_IntegralWeightUntil::StaticClass()), 2);
  // The object made earlier holds a bare pointer to its declaration. If a repeated binding built
  // new declarations, second->Decl would be left pointing at the old one.
  EXPECT_EQ(Registry().CreateFunc(kFuncKindOutgoing, 100)->Decl, second->Decl);
}

TEST_F(StandardRegistry, EqualityIncomingFunctionalsAreKnownByTheirClassLine) {
  // Classes named as the registry's entries, and one deriving from them.
  class TInFunc_AnySimpleEqual : public TIncomingFunc {
    // Inside this test the local class hides the one of the same name from the included header. It
    // is a different type with its own class description, so a positive answer for it has to come
    // from the name and not from comparing with the bound class.
    KX_CLASS(TInFunc_AnySimpleEqual, TIncomingFunc)
  };
  class TInFunc_DerivedEquality : public TInFunc_AnySimpleEqual {
    // This name is not in the registry. The answer is still true because the check goes up from
    // the object's class to its parents and meets TInFunc_AnySimpleEqual there.
    KX_CLASS(TInFunc_DerivedEquality, TInFunc_AnySimpleEqual)
  };
  class TInFunc_ListOfValues : public TIncomingFunc {
    KX_CLASS(TInFunc_ListOfValues, TIncomingFunc)
  };
  TInFunc_AnySimpleEqual simple;
  TInFunc_DerivedEquality derived;
  TInFunc_ListOfValues listOfValues;
  TIncomingFunc base;
  TInFunc_Stray stray;
  // The positive cases cover a direct match, a match through a parent and the list form. The base
  // class, an unrelated class and null must all answer false, so callers may pass a missing
  // functional without testing it first.
  EXPECT_TRUE(TFuncManager::IsEqualityInFunc(&simple));
  EXPECT_TRUE(TFuncManager::IsEqualityInFunc(&derived));
  EXPECT_TRUE(TFuncManager::IsEqualityInFunc(&listOfValues));
  EXPECT_FALSE(TFuncManager::IsEqualityInFunc(&base));
  EXPECT_FALSE(TFuncManager::IsEqualityInFunc(&stray));
  EXPECT_FALSE(TFuncManager::IsEqualityInFunc(nullptr));
}

TEST_F(StandardRegistry, TheFamilyBasesAreBoundAndEveryOtherEntryIsRefusedByName) {
  struct Base {
    int Kind;
    int32_t Number;
    const TClassInfo* Class;
  };
  // The last entry of the outgoing list is not its base: the bases sit at 74, 80 and 5, and these
  // numbers are what a substitute of each kind reports.
  for (const Base& b : {Base{kFuncKindIncoming, 74, &TIncomingFunc::StaticClass()},
                        Base{kFuncKindOutgoing, 80, &TOutgoingFunc::StaticClass()},
                        Base{kFuncKindSource, 5, &TSourceFunc::StaticClass()}}) {
    std::unique_ptr<TFuncEx> func = Registry().CreateFunc(b.Kind, b.Number);
    EXPECT_EQ(&func->ClassType(), b.Class);
    EXPECT_EQ(func->Decl, &Registry().GetDecls(b.Kind).GetDecl(b.Number));
    // A substitute stands in for a class that can't be created. It takes the declaration of its
    // kind's base entry, so its Index is 74, 80 or 5, and keeps the missing class's name in
    // StoredClassName.
    std::unique_ptr<TFuncEx> substitute = Registry().CreateSubstitute("TGone", b.Kind);
    EXPECT_EQ(substitute->Decl->Index, b.Number);
    EXPECT_EQ(substitute->StoredClassName, "TGone");
  }
  EXPECT_EQ(Registry().GetInFuncDecls().GetDecl(74).Caption, "Custom входящий функционал"_cp);

  // An entry whose class is not bound (the standard order alone) keeps its number and name and refuses
  // creation naming the class.
  Registry().Clear();
  // Refilling without BindFunctionalsMembers leaves every entry with its number, name and
  // declaration but no class. The functionals made in the loop above are already destroyed, so
  // none of them outlives the declarations that Clear drops.
  Registry().RegisterStandardClasses();
  EXPECT_FALSE(Registry().IsBound(kFuncKindOutgoing, 50));
  EXPECT_EQ(Registry().GetOutFuncDecls().GetDecl(50).FuncClass, nullptr);
  // The error differs from the one for an unknown number: the entry exists, and the text gives its
  // class name, number and kind. Creation by name ends in the same error, with 51 found from the
  // name.
  EXPECT_EQ(MessageOf([&] { Registry().CreateFunc(kFuncKindOutgoing, 50); }),
            "Класс функционала TOutFunc_StrTemplate (номер 50, вид 1) не подключен"_cp);
  EXPECT_EQ(MessageOf([&] { Registry().CreateFuncByName(kFuncKindOutgoing, "TOutFunc_NumInWords"); }),
            "Класс функционала TOutFunc_NumInWords (номер 51, вид 1) не подключен"_cp);
}

TEST_F(StandardRegistry, TheAssignmentListReferenceAndMarkClassesAreBoundAtTheirNumbers) {
  // The expected classes are the ones from the included headers, so this checks the type itself,
  // where the golden table compares names.
  const struct {
    int32_t Number;
    const TClassInfo* Class;
  } bound[] = {
      {1, &TInFunc_AnySimpleEqualWithoutUnset::StaticClass()}, {2, &TInFunc_ListOfValues::StaticClass()},
      {3, &TInFunc_AnySimpleEqual::StaticClass()},
      {4, &TInFunc_AnyMultySimpleEqualWithClearing::StaticClass()},
      {16, &TInFunc_ListIntersection::StaticClass()},          {17, &TInFunc_ListUnion::StaticClass()},
      {18, &TInFunc_Deleted::StaticClass()},                   {19, &TInFunc_Direct::StaticClass()},
      {20, &TInFunc_AtomBack::StaticClass()},                  {62, &TInFunc_RefAutoFill::StaticClass()},
  };
  for (const auto& b : bound) {
    SCOPED_TRACE(b.Number);
    EXPECT_EQ(Registry().GetClass(kFuncKindIncoming, b.Number), b.Class);
    // GetClass shows what the entry records; creating an object also shows that the recorded class
    // makes instances of exactly itself.
    std::unique_ptr<TFuncEx> func = Registry().CreateFunc(kFuncKindIncoming, b.Number);
    EXPECT_EQ(&func->ClassType(), b.Class);
  }
  // "Удален" is computed by the mark.
  EXPECT_EQ(Registry().GetDeletedInFunc(), 18);
}

TEST_F(StandardRegistry, BadNumbersNamesAndKindsAreRefused) {
  // 104 is one past the last outgoing number, 103. Together with -1 it covers both ends of the
  // range.
  EXPECT_EQ(MessageOf([&] { Registry().CreateFunc(kFuncKindOutgoing, 104); }),
            "Нет функционала с номером 104 (вид 1)"_cp);
  EXPECT_EQ(MessageOf([&] { Registry().CreateFunc(kFuncKindSource, -1); }), "Нет функционала с номером -1 (вид 2)"_cp);
  // Valid kinds are 0 to 2, so 3 and -1 lie just outside. Creation, substitutes and the
  // declaration list all raise the same text, made of the common prefix and the argument's name.
  const std::string badKind = std::string(kCaseOutOfRangePrefix) + "AKind";
  EXPECT_EQ(MessageOf([&] { Registry().CreateFunc(3, 1); }), badKind);
  EXPECT_EQ(MessageOf([&] { Registry().CreateSubstitute("TGone", 3); }), badKind);
  EXPECT_EQ(MessageOf([&] { Registry().GetDecls(-1); }), badKind);

  struct NameCase {
    int Kind;
    const char* Name;
  };
  // Empty, unknown, of another kind, in another case: no number and nothing made.
  for (const NameCase& c : {NameCase{kFuncKindOutgoing, ""}, {kFuncKindOutgoing, "TOutFunc_NoSuch"},
                            {kFuncKindIncoming, "TOutFunc_AtomEqual"}, {kFuncKindOutgoing, "toutfunc_atomequal"},
                            {kFuncKindSource, "TIncomingFunc"}}) {
    // An unknown name is an ordinary answer, 0 or null, and not an error as a bad number is. The
    // search stays within the given kind and respects letter case: "toutfunc_atomequal" does not
    // find TOutFunc_AtomEqual.
    EXPECT_EQ(Registry().IndexOfClassName(c.Name, c.Kind), 0) << c.Name;
    EXPECT_EQ(Registry().CreateFuncByName(c.Kind, c.Name), nullptr) << c.Name;
  }
}

TEST_F(StandardRegistry, ABindingThatCannotBeDoneChangesNothing) {
  // The standard order alone: the integral class at 99 and 100 not bound yet.
  Registry().Clear();
  // The failing class must meet unbound entries. With the real class already bound, the attempt
  // could be refused for the conflict before its declaration was ever asked for.
  Registry().RegisterStandardClasses();
  // The address is kept so that the check after the failure proves the declaration is the same
  // object, not an equal one made anew.
  const TFuncDecl* before99 = &Registry().GetOutFuncDecls().GetDecl(99);
  EXPECT_EQ(MessageOf([&] { Registry().BindClass(kFuncKindOutgoing, failing::TOutFunc_IntegralWeightUntil::StaticClass()); }),
            "no declaration");
  // Both numbers are checked, since the name stands for two entries and a partial binding would
  // show in one of them.
  EXPECT_FALSE(Registry().IsBound(kFuncKindOutgoing, 99));
  EXPECT_FALSE(Registry().IsBound(kFuncKindOutgoing, 100));
  EXPECT_EQ(&Registry().GetOutFuncDecls().GetDecl(99), before99);

  EXPECT_EQ(MessageOf([&] { Registry().BindClass(kFuncKindIncoming, TInFunc_Stray::StaticClass()); }),
            "Функционал не зарегистрирован: TInFunc_Stray"_cp);
  // Refusing an unregistered class must not add an entry for it: the count stays at 86.
  EXPECT_EQ(Registry().GetCount(kFuncKindIncoming), 86);

  // Now the real class takes both entries, which makes the next attempt a conflict of two classes
  // with one name. The class bound first stays in place.
  Registry().BindClass(kFuncKindOutgoing, TOutFunc_IntegralWeightUntil::StaticClass());
  EXPECT_EQ(MessageOf([&] { Registry().BindClass(kFuncKindOutgoing, other::TOutFunc_IntegralWeightUntil::StaticClass()); }),
            "Функционал уже связан с другим классом: TOutFunc_IntegralWeightUntil"_cp);
  EXPECT_EQ(Registry().GetClass(kFuncKindOutgoing, 100), &TOutFunc_IntegralWeightUntil::StaticClass());

  // The members' binding needs the standard order first.
  Registry().Clear();
  EXPECT_EQ(MessageOf([&] { BindFunctionalsMembers(Registry()); }), "Реестр функционалов не заполнен"_cp);
}

// ---- metadata read with the whole registry ----

TCellPtr RegistryTestWrite(const TDeclaration& d) {
  // Writes the declaration into a fresh container and returns a compact copy of the result. The
  // raw object taken from the keeper is held by a TCellPtr of its own, so it is released once the
  // copy is made.
  auto keeper = TContainerIndexKeeper::CreateNew();
  TomDeclarationKeeper writer;
  writer.Write(d, *keeper);
  TCellPtr raw(keeper->ExtractObject());
  return TCellPtr(CompactObjectCopy(raw.get()));
}

TEST_F(StandardRegistry, EveryStandardEntryIsBound) {
  // Numbers run from 1 to the count inclusive; starting at 0 or stopping before the count would
  // test "no functional" or miss the last entry. The failure text gives kind, number and class
  // name.
  for (int kind = 0; kind < kFuncKindCount; ++kind)
    for (int32_t n = 1; n <= Registry().GetCount(kind); ++n)
      EXPECT_TRUE(Registry().IsBound(kind, n)) << kind << "/" << n << " " << Registry().GetClassName(kind, n);
}

// Takes the length from the cell itself, so zero bytes inside the data don't cut the string short
// and two results are compared in full.
std::string RegistryTestBytes(const TCell* c) { return std::string(reinterpret_cast<const char*>(c), GetCellSize(c)); }

TEST_F(StandardRegistry, MetadataKeepsFunctionalsWhoseClassesAreUnknownOrNotBound) {
  // A registered entry whose class is not bound (as in a program built without some member library),
  // with parameter texts: the standard entries without their members.
  Registry().Clear();
  Registry().RegisterStandardClasses();
  testing::TKeeperDeclaration source;
  // Number 5 is TInFunc_NumAdditive. These checks stop the test if the entry is bound or nameless,
  // because the rest would then no longer exercise a registered class that can't be created.
  ASSERT_FALSE(Registry().IsBound(kFuncKindIncoming, 5));
  const std::string laterName = Registry().GetClassName(kFuncKindIncoming, 5);
  ASSERT_FALSE(laterName.empty());
  // The substitute carries the name of a registered entry, unlike the declaration's other two,
  // whose names the registry doesn't know. After reading, all three must look alike.
  std::unique_ptr<TFuncEx> later = Registry().CreateSubstitute(laterName, kFuncKindIncoming);
  later->StoredParamTexts = "1\r\n2";
  // The unique_ptr gives the functional up here, so later is null from this line on; the name
  // needed below was saved in laterName.
  source.Code->SetLimitFunc(later.release());

  TCellPtr first = RegistryTestWrite(*source.Decl);
  // Capture starts after the first write and before the read, because the messages checked below
  // are produced while the functionals are being read.
  testing::TLogCapture log;
  std::unique_ptr<TDeclaration> read = TomDeclarationKeeper::ReadFromContainer(first.get());
  TCellPtr second = RegistryTestWrite(*read);
  // Equal bytes mean that nothing was lost on the way: class names and parameter texts of
  // functionals that could not be created are written back just as they were read.
  EXPECT_EQ(RegistryTestBytes(first.get()), RegistryTestBytes(second.get()));

  const TAttr& code = *read->GetType(source.Person->IDT)->GetAttr(7);
  struct Kept {
    uint8_t FuncKind;
    std::string Name;
    const char* Texts;
  };
  // The test classes of the declaration are unknown to the standard registry as well.
  for (const Kept& k : {Kept{kInitFunc, "TInFunc_KeeperParams", "alpha\r\nbeta"},
                        Kept{kCalcFunc, "TInFunc_NotThere", "line 1\r\n\r\nline 3"},
                        Kept{kLimitFunc, laterName, "1\r\n2"}}) {
    SCOPED_TRACE(k.Name);
    auto* func = dynamic_cast<TFuncEx*>(code.GetInFunc(k.FuncKind));
    // A fatal check, since the lines below read the functional's fields through this pointer.
    ASSERT_TRUE(TFuncManager::IsSubstitute(func));
    EXPECT_EQ(func->StoredClassName, k.Name);
    EXPECT_EQ(func->StoredParamTexts, k.Texts);
    // 74 is TIncomingFunc, the base of the incoming kind. The substitute for TInFunc_NumAdditive
    // also reports 74 and not its registered 5, so the original class must be taken from
    // StoredClassName, never from Index.
    EXPECT_EQ(func->Decl->Index, 74);
    const std::string line = std::string("omDeclKeeper: Функционал [") + k.Name + "] для атрибута [Код] не найден.";
    const std::vector<std::string> lines = log.Get();
    // The line is searched for among all captured ones, so other messages and their order don't
    // matter, but its text must match exactly. Each of the three functionals needs a message with
    // its own class name.
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end());
  }
}

}  // namespace
}  // namespace kx
