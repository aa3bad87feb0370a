// The standard registration order of the functional classes. Outgoing numbers are stored in journals
// (set-value actions) and form files, so this order is a stored format: entries are only ever appended.
#include "objmodel/func_manager.h"

#include "foundation/errors.h"

namespace kx {

namespace {

// The number beside each row is its place counted from 1, while the vector counts from 0, so
// number n is names[n - 1]: 9, TInFunc_Case, is names[8], and the last, 86, is names[85]. The
// compiler does not check these numbers, so a new row must be given its own by hand; the next one
// here is 87.
const std::vector<std::string_view>& StandardIncomingFuncNames() {
  // A function-local static is built on the first call, which lets constructors of other static
  // objects use the list whatever their order, and concurrent first calls still build it once. The
  // views hold no text of their own; they stay valid because they point at string literals.
  // TInLimit_ names share one sequence with the TInFunc_ names, at 21, 22, 28, 65, 66, 71 and 76,
  // so grouping the rows by prefix would renumber them.
  static const std::vector<std::string_view> names = {
      "TInFunc_AnySimpleEqualWithoutUnset",  // 1
      "TInFunc_ListOfValues",  // 2
      "TInFunc_AnySimpleEqual",  // 3
      "TInFunc_AnyMultySimpleEqualWithClearing",  // 4
      "TInFunc_NumAdditive",  // 5
      "TInFunc_NumTotalize",  // 6
      "TInFunc_NumMultiplicative",  // 7
      "TInFunc_NumDivision",  // 8
      "TInFunc_Case",  // 9
      "TInFunc_OdnoIliDrugoe",  // 10
      "TInFunc_AtomMinimum",  // 11
      "TInFunc_AtomMaximum",  // 12
      "TInFunc_Div",  // 13
      "TInFunc_Mod",  // 14
      "TInFunc_AnyComparison",  // 15
      "TInFunc_ListIntersection",  // 16
      "TInFunc_ListUnion",  // 17
      "TInFunc_Deleted",  // 18
      "TInFunc_Direct",  // 19
      "TInFunc_AtomBack",  // 20
      "TInLimit_NumMoreEqualZero",  // 21
      "TInLimit_NumInterval",  // 22
      "TInFunc_DetalizationSimple",  // 23
      "TInFunc_DetalizationEx",  // 24
      "TInFunc_LogicNot",  // 25
      "TInFunc_LogicAND",  // 26
      "TInFunc_LogicOR",  // 27
      "TInLimit_TextFormula",  // 28
      "TInFunc_DataShift",  // 29
      "TInFunc_DataAssembly",  // 30
      "TInFunc_DataRange",  // 31
      "TInFunc_TimeShift",  // 32
      "TInFunc_TimeAssembly",  // 33
      "TInFunc_TimeRange",  // 34
      "TInFunc_EventShift",  // 35
      "TInFunc_EventAssembly",  // 36
      "TInFunc_EventRange",  // 37
      "TInFunc_AdditiveAnalytic",  // 38
      "TInFunc_ListMaxValue",  // 39
      "TInFunc_DateLoop",  // 40
      "TInFunc_Sequence",  // 41
      "TInFunc_StrConcatenation",  // 42
      "TInFunc_StrFormat",  // 43
      "TInFunc_StringReduction",  // 44
      "TInFunc_StringUnion",  // 45
      "TInFunc_StrCopy",  // 46
      "TInFunc_StrCopyByDelim",  // 47
      "TInFunc_RegExpr",  // 48
      "TInFunc_RangeAssembly",  // 49
      "TInFunc_RangeIntersection",  // 50
      "TInFunc_RangeUnion",  // 51
      "TInFunc_RangeSubtraction",  // 52
      "TInFunc_EventShiftCustom",  // 53
      "TInFunc_EventAssemblyCustom",  // 54
      "TInFunc_DateDiscreteLimitLow",  // 55
      "TInFunc_DateDiscreteLimitHigh",  // 56
      "TInFunc_TimeDiscreteLimitLow",  // 57
      "TInFunc_TimeDiscreteLimitHigh",  // 58
      "TInFunc_EventDiscreteLimitLow",  // 59
      "TInFunc_EventDiscreteLimitHigh",  // 60
      "TInFunc_RangeSubvalues",  // 61
      "TInFunc_RefAutoFill",  // 62
      "TInFunc_ListOfNonIntersectionRange",  // 63
      "TInFunc_RangeAnySubvalues",  // 64
      "TInLimit_ChangePermission",  // 65
      "TInLimit_RelativeControl",  // 66
      "TInFunc_NotSmalle",  // 67
      "TInFunc_DetalizationExActive",  // 68
      "TInFunc_DetalizationExActive2",  // 69
      "TInFunc_Blob_Make",  // 70
      "TInLimit_FixObjectModify",  // 71
      "TInFunc_IniValue",  // 72
      "TInFunc_TextFromFile",  // 73
      "TIncomingFunc",  // 74
      "TInFunc_ListChainMaker",  // 75
      "TInLimit_ListCount",  // 76
      "TInFunc_CRC",  // 77
      "TInFunc_Script",  // 78
      "TInFunc_ScriptSource",  // 79
      "TInFunc_BlinkLocker",  // 80
      "TInFunc_Info",  // 81
      "TInFunc_StringAutoInc",  // 82
      "TInFunc_CurrentUserLogin",  // 83
      "TInFunc_LastModifyUser",  // 84
      "TInFunc_LastModifyEvent",  // 85
      "TInFunc_SignalEqual",  // 86
  };
  // Hands out the list itself by const reference, so a call costs no copy and callers cannot add
  // or reorder entries through it.
  return names;
}

// Removing a row from the middle would renumber everything after it. Without row 30, for example,
// TOutFunc_RangeLen would fall from 31 to 30, and a stored 31 would then mean
// TOutFunc_RangeFirstVal.
const std::vector<std::string_view>& StandardOutgoingFuncNames() {
  // Position and name are not one to one here: TOutFunc_IntegralWeightUntil fills both 99 and 100,
  // so a search by name from the front stops at 99, and both rows are needed to hold 101 to 103 in
  // place. Spellings such as Smalle and Firts are part of the names: a string_view compares by
  // characters, so an altered letter makes a different name.
  static const std::vector<std::string_view> names = {
      "TOutFunc_AtomEqual",  // 1
      "TOutFunc_ListEqual",  // 2
      "TOutFunc_AtomEqualContext",  // 3
      "TOutFunc_HaveData",  // 4
      "TOutFunc_NotHaveData",  // 5
      "TOutFunc_EqualWithLogicLocker",  // 6
      "TOutFunc_LogicNot",  // 7
      "TOutFunc_ListElementCount",  // 8
      "TOutFunc_NumDistribution",  // 9
      "TOutFunc_NumberEqualZero",  // 10
      "TOutFunc_ListElementCountMoreZero",  // 11
      "TOutFunc_NumberInc",  // 12
      "TOutFunc_NumberDec",  // 13
      "TOutFunc_NumberAutoInc",  // 14
      "TOutFunc_ValBySmalleKey",  // 15
      "TOutFunc_ValByEqualOrSmalleKey",  // 16
      "TOutFunc_EqualWithKeyAndLogicLocker",  // 17
      "TOutFunc_HaveDataInList",  // 18
      "TOutFunc_NotHaveDataInList",  // 19
      "TOutFunc_AtomStoredValueInitialized",  // 20
      "TOutFunc_ValBySmalleKey_LastByNil",  // 21
      "TOutFunc_ValByEqualOrSmalleKey_LastByNil",  // 22
      "TOutFunc_SelByListLast",  // 23
      "TOutFunc_SelByListFirst",  // 24
      "TOutFunc_LastListKey",  // 25
      "TOutFunc_ValByEqualKey",  // 26
      "TOutFunc_FAR",  // 27
      "TOutFunc_ListLastElement",  // 28
      "TOutFunc_ListFirstElement",  // 29
      "TOutFunc_Recalc",  // 30
      "TOutFunc_RangeLen",  // 31
      "TOutFunc_RangeFirstVal",  // 32
      "TOutFunc_RangeSecondVal",  // 33
      "TOutFunc_DataMonthFirstDate",  // 34
      "TOutFunc_DataMonthLastDate",  // 35
      "TOutFunc_DataYearFirstDate",  // 36
      "TOutFunc_DataYearLastDate",  // 37
      "TOutFunc_InterleavingSignum",  // 38
      "TOutFunc_InterleavingOnlyComing",  // 39
      "TOutFunc_InterleavingOnlyExpense",  // 40
      "TOutFunc_ValBySmalleKeyMonth",  // 41
      "TOutFunc_ValBySmalleEqualKeyMonth",  // 42
      "TOutFunc_ValBySmalleKeyYear",  // 43
      "TOutFunc_ValBySmalleEqualKeyYear",  // 44
      "TOutFunc_AdditiveAnalytic",  // 45
      "TOutFunc_DataMonth",  // 46
      "TOutFunc_DataYear",  // 47
      "TOutFunc_DataDay",  // 48
      "TOutFunc_ObjHierTopVal",  // 49
      "TOutFunc_StrTemplate",  // 50
      "TOutFunc_NumInWords",  // 51
      "TOutFunc_NumInWordsValuta",  // 52
      "TOutFunc_DateInWords",  // 53
      "TOutFunc_DateInWordsGenitive",  // 54
      "TSessionNumInc",  // 55
      "TSessionNumIncRelative",  // 56
      "TOutFunc_ListElementPosByKey",  // 57
      "TOutFunc_ListElementPosByMoreEqualKey",  // 58
      "TOutFunc_ListElementPosByMoreKey",  // 59
      "TSessionNumIncInWords",  // 60
      "TOutFunc_EventDate",  // 61
      "TOutFunc_TimeHour",  // 62
      "TOutFunc_TimeMinute",  // 63
      "TOutFunc_TimeSecond",  // 64
      "TOutFunc_TimeIsAfterNoon",  // 65
      "TOutFunc_FirtsListKey",  // 66
      "TOutFunc_BlobCaption",  // 67
      "TOutFunc_BlobLastVersionValue",  // 68
      "TOutFunc_EventTime",  // 69
      "TListOutFunc_EqualWithLogicLocker",  // 70
      "TOutFunc_AtomEqualByElem",  // 71
      "TOutFunc_StrPadegFIOGenitive",  // 72
      "TOutFunc_StrPadegFIODative",  // 73
      "TOutFunc_StrPadegFIOAblative",  // 74
      "TOutFunc_StrFIOGetSex",  // 75
      "TOutFunc_StrUpperCase",  // 76
      "TOutFunc_StrLowerCase",  // 77
      "TOutFunc_NumberAutoInc2",  // 78
      "TOutFunc_StrPadegFIOAccusative",  // 79
      "TOutgoingFunc",  // 80
      "TOutFunc_IntegralWeightByInterval",  // 81
      "TOutFunc_IntegralGetSecondDate",  // 82
      "TOutFunc_ToStr",  // 83
      "TOutFunc_OdnoIliDrugoe",  // 84
      "TOutFunc_RangesIntersection",  // 85
      "TOutFunc_RangesUnion",  // 86
      "TOutFunc_RangesSubtraction",  // 87
      "TOutFunc_RangesMake1",  // 88
      "TOutFunc_RangesMake2",  // 89
      "TOutFunc_RangesMake3",  // 90
      "TOutFunc_RangesOffset",  // 91
      "TOutFunc_StrFileNameWOExt",  // 92
      "TOutFunc_StrFileNameExt",  // 93
      "TOutFunc_RangesChangeV1",  // 94
      "TOutFunc_RangesChangeV2",  // 95
      "TOutFunc_RangesChangeLen",  // 96
      "TOutFunc_RangesChangeAddLen",  // 97
      "TOutFunc_IntegralWeightByDates",  // 98
      "TOutFunc_IntegralWeightUntil",  // 99
      "TOutFunc_IntegralWeightUntil",  // 100
      "TOutFunc_IntegralGetSecondDate2",  // 101
      "TOutFunc_ArrayGetValByIndex",  // 102
      "TOutFunc_DataKvartal",  // 103
  };
  return names;
}

// The source classes are counted apart from the other two lists, so a number means something only
// together with its kind: 5 is TInFunc_NumAdditive among the incoming, TOutFunc_NotHaveData among
// the outgoing and TSourceFunc here.
const std::vector<std::string_view>& StandardSourceFuncNames() {
  static const std::vector<std::string_view> names = {
      "TAtomConstSourceFunc",  // 1
      "TAttrIDASourceFunc",  // 2
      "TSourceFunc_CurrentUserAddr",  // 3
      "TSourceFunc_SuperObjectAddr",  // 4
      "TSourceFunc",  // 5
  };
  return names;
}

}  // namespace

// Answers one of the three static vectors, so the caller owns nothing and asking twice for a kind
// gives the same object. The kind is a plain int, so values other than the three constants can
// arrive. A further kind needs both a list and a case here.
const std::vector<std::string_view>& StandardFuncClassNames(int kind) {
  switch (kind) {
    case kFuncKindIncoming: return StandardIncomingFuncNames();
    case kFuncKindOutgoing: return StandardOutgoingFuncNames();
    case kFuncKindSource: return StandardSourceFuncNames();
    // This branch has no return, so it relies on RaiseCaseOutOfRange not coming back; running off
    // the end here would be undefined behaviour. Raising, rather than answering an empty list,
    // keeps a wrong kind from passing for one without classes.
    default: RaiseCaseOutOfRange("AKind");
  }
}

}  // namespace kx
