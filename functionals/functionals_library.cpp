/*
 * Connects the functional classes of this library to the functional registry and ties the
 * library's units to program startup. A fixed table pairs each class with its kind;
 * BindFunctionalsMembers first checks that the registry is filled for every kind and then walks
 * the table, handing over one class at a time. RegisterFunctionalsLibrary gives the startup object
 * a start action and an end action: the start binds the classes before it sets up the units, and
 * the end closes the units in reverse order. The registry must therefore have its standard entries
 * before the start action runs.
 */
#include "functionals/functionals_library.h"

#include <string>
#include <vector>

#include "foundation/errors.h"
#include "foundation/startup.h"
#include "foundation/text.h"
#include "functionals/additive_analytic.h"
#include "functionals/data_version_tasks.h"
#include "functionals/in_assign_funcs.h"
#include "functionals/in_chain_funcs.h"
#include "functionals/in_compare_funcs.h"
#include "functionals/in_deleted_funcs.h"
#include "functionals/in_detalization_funcs.h"
#include "functionals/in_direct_func.h"
#include "functionals/in_env_funcs.h"
#include "functionals/in_formula_limit.h"
#include "functionals/in_limit_funcs.h"
#include "functionals/in_list_funcs.h"
#include "functionals/in_logic_funcs.h"
#include "functionals/in_num_funcs.h"
#include "functionals/in_range_funcs.h"
#include "functionals/in_script_funcs.h"
#include "functionals/in_service_funcs.h"
#include "functionals/in_string_funcs.h"
#include "functionals/in_time_funcs.h"
#include "functionals/out_blob_funcs.h"
#include "functionals/out_counter_funcs.h"
#include "functionals/out_date_funcs.h"
#include "functionals/out_equal_funcs.h"
#include "functionals/out_integral_funcs.h"
#include "functionals/out_key_funcs.h"
#include "functionals/out_list_funcs.h"
#include "functionals/out_number_funcs.h"
#include "functionals/out_pass_funcs.h"
#include "functionals/out_range_funcs.h"
#include "functionals/out_recalc_funcs.h"
#include "functionals/out_text_view_funcs.h"
#include "functionals/padeg_funcs.h"
#include "functionals/source_funcs.h"

namespace kx {

namespace {

// One row of the binding table. The kind is stated by hand and not derived from the class, so a
// new row has to name the kind under which the registry knows that class; BindFunctionalsMembers
// passes both on without comparing them.
struct TFunctionalsMember {
  // One of the kFuncKind constants, used as the registry's kind number; the check in
  // BindFunctionalsMembers covers the kinds from 0 to kFuncKindCount - 1.
  int Kind;
  // A pointer to the class's static StaticClass function, not its result. Building the table thus
  // calls none of them; the class information is fetched only when the row is bound.
  const TClassInfo& (*Class)();
};

// The members held here, bound in this order; each member class adds itself with its kind.
const std::vector<TFunctionalsMember>& FunctionalsMembers() {
  // Built on the first call and kept for the life of the program. The kinds are interleaved, so a
  // row's position in the table is not a position within its kind: TInFunc_AdditiveAnalytic and
  // TOutFunc_AdditiveAnalytic are neighbours but go to the incoming and the outgoing side. Limits
  // (TInLimit_...) are bound as incoming functionals, and the constant and address sources at the
  // end as kFuncKindSource. A class left out of this table is not bound by BindFunctionalsMembers,
  // even if its header is included above.
  static const std::vector<TFunctionalsMember> members = {
      {kFuncKindIncoming, &TInFunc_AnySimpleEqualWithoutUnset::StaticClass},
      {kFuncKindIncoming, &TInFunc_ListOfValues::StaticClass},
      {kFuncKindIncoming, &TInFunc_AnySimpleEqual::StaticClass},
      {kFuncKindIncoming, &TInFunc_AnyMultySimpleEqualWithClearing::StaticClass},
      {kFuncKindIncoming, &TInFunc_AtomBack::StaticClass},
      {kFuncKindIncoming, &TInFunc_ListIntersection::StaticClass},
      {kFuncKindIncoming, &TInFunc_ListUnion::StaticClass},
      {kFuncKindIncoming, &TInFunc_Direct::StaticClass},
      {kFuncKindIncoming, &TInFunc_Deleted::StaticClass},
      {kFuncKindIncoming, &TInFunc_RefAutoFill::StaticClass},
      {kFuncKindIncoming, &TInFunc_NumAdditive::StaticClass},
      {kFuncKindIncoming, &TInFunc_NumTotalize::StaticClass},
      {kFuncKindIncoming, &TInFunc_NumMultiplicative::StaticClass},
      {kFuncKindIncoming, &TInFunc_NumDivision::StaticClass},
      {kFuncKindIncoming, &TInFunc_Div::StaticClass},
      {kFuncKindIncoming, &TInFunc_Mod::StaticClass},
      {kFuncKindIncoming, &TInFunc_NotSmalle::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_AtomEqual::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_ListEqual::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_AtomEqualContext::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_HaveData::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_NotHaveData::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_EqualWithLogicLocker::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_LogicNot::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_EqualWithKeyAndLogicLocker::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_HaveDataInList::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_NotHaveDataInList::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_AtomStoredValueInitialized::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_ObjHierTopVal::StaticClass},
      {kFuncKindOutgoing, &TListOutFunc_EqualWithLogicLocker::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_AtomEqualByElem::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_ToStr::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_OdnoIliDrugoe::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_ListElementCount::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_ListElementCountMoreZero::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_LastListKey::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_ListLastElement::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_ListFirstElement::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_ListElementPosByKey::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_ListElementPosByMoreEqualKey::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_ListElementPosByMoreKey::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_FirtsListKey::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_ArrayGetValByIndex::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_ValBySmalleKey::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_ValByEqualOrSmalleKey::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_ValBySmalleKey_LastByNil::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_ValByEqualOrSmalleKey_LastByNil::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_SelByListLast::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_SelByListFirst::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_ValByEqualKey::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_FAR::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_ValBySmalleKeyMonth::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_ValBySmalleEqualKeyMonth::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_ValBySmalleKeyYear::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_ValBySmalleEqualKeyYear::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_DataMonthFirstDate::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_DataMonthLastDate::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_DataYearFirstDate::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_DataYearLastDate::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_DataMonth::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_DataYear::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_DataDay::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_EventDate::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_TimeHour::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_TimeMinute::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_TimeSecond::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_TimeIsAfterNoon::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_EventTime::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_DataKvartal::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_NumDistribution::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_NumberEqualZero::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_NumberInc::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_NumberDec::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_StrUpperCase::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_StrLowerCase::StaticClass},
      // Ranges: length, ends, combiners, builders and changers.
      {kFuncKindOutgoing, &TOutFunc_RangeLen::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_RangeFirstVal::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_RangeSecondVal::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_RangesIntersection::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_RangesUnion::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_RangesSubtraction::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_RangesMake1::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_RangesMake2::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_RangesMake3::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_RangesOffset::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_RangesChangeV1::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_RangesChangeV2::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_RangesChangeLen::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_RangesChangeAddLen::StaticClass},
      // Auto-increment, session numbering, recalculation, interleaving, text views, documents, declension.
      {kFuncKindOutgoing, &TOutFunc_NumberAutoInc::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_NumberAutoInc2::StaticClass},
      {kFuncKindOutgoing, &session_numbering::TSessionNumInc::StaticClass},
      {kFuncKindOutgoing, &session_numbering::TSessionNumIncRelative::StaticClass},
      {kFuncKindOutgoing, &session_numbering::TSessionNumIncInWords::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_Recalc::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_InterleavingSignum::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_InterleavingOnlyComing::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_InterleavingOnlyExpense::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_StrTemplate::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_StrFileNameWOExt::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_StrFileNameExt::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_NumInWords::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_NumInWordsValuta::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_DateInWords::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_DateInWordsGenitive::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_BlobCaption::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_BlobLastVersionValue::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_StrPadegFIOGenitive::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_StrPadegFIODative::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_StrPadegFIOAccusative::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_StrPadegFIOAblative::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_StrFIOGetSex::StaticClass},
      {kFuncKindIncoming, &TInFunc_Blob_Make::StaticClass},
      {kFuncKindIncoming, &TInFunc_ListChainMaker::StaticClass},
      {kFuncKindIncoming, &TInLimit_ListCount::StaticClass},
      {kFuncKindIncoming, &TInFunc_CRC::StaticClass},
      {kFuncKindIncoming, &TInFunc_Script::StaticClass},
      {kFuncKindIncoming, &TInFunc_ScriptSource::StaticClass},
      {kFuncKindIncoming, &TInFunc_BlinkLocker::StaticClass},
      {kFuncKindIncoming, &TInFunc_LastModifyUser::StaticClass},
      {kFuncKindIncoming, &TInFunc_LastModifyEvent::StaticClass},
      {kFuncKindIncoming, &TInFunc_SignalEqual::StaticClass},
      {kFuncKindIncoming, &TInFunc_DataShift::StaticClass},
      {kFuncKindIncoming, &TInFunc_DataAssembly::StaticClass},
      {kFuncKindIncoming, &TInFunc_DataRange::StaticClass},
      {kFuncKindIncoming, &TInFunc_TimeShift::StaticClass},
      {kFuncKindIncoming, &TInFunc_TimeAssembly::StaticClass},
      {kFuncKindIncoming, &TInFunc_TimeRange::StaticClass},
      {kFuncKindIncoming, &TInFunc_EventShift::StaticClass},
      {kFuncKindIncoming, &TInFunc_EventAssembly::StaticClass},
      {kFuncKindIncoming, &TInFunc_EventRange::StaticClass},
      {kFuncKindIncoming, &TInFunc_DateLoop::StaticClass},
      {kFuncKindIncoming, &TInFunc_EventShiftCustom::StaticClass},
      {kFuncKindIncoming, &TInFunc_EventAssemblyCustom::StaticClass},
      {kFuncKindIncoming, &TInFunc_DateDiscreteLimitLow::StaticClass},
      {kFuncKindIncoming, &TInFunc_DateDiscreteLimitHigh::StaticClass},
      {kFuncKindIncoming, &TInFunc_TimeDiscreteLimitLow::StaticClass},
      {kFuncKindIncoming, &TInFunc_TimeDiscreteLimitHigh::StaticClass},
      {kFuncKindIncoming, &TInFunc_EventDiscreteLimitLow::StaticClass},
      {kFuncKindIncoming, &TInFunc_EventDiscreteLimitHigh::StaticClass},
      // Comparison, selection and extremes; logic; strings.
      {kFuncKindIncoming, &TInFunc_AnyComparison::StaticClass},
      {kFuncKindIncoming, &TInFunc_Case::StaticClass},
      {kFuncKindIncoming, &TInFunc_OdnoIliDrugoe::StaticClass},
      {kFuncKindIncoming, &TInFunc_AtomMinimum::StaticClass},
      {kFuncKindIncoming, &TInFunc_AtomMaximum::StaticClass},
      {kFuncKindIncoming, &TInFunc_ListMaxValue::StaticClass},
      {kFuncKindIncoming, &TInFunc_Sequence::StaticClass},
      {kFuncKindIncoming, &TInFunc_LogicNot::StaticClass},
      {kFuncKindIncoming, &TInFunc_LogicAND::StaticClass},
      {kFuncKindIncoming, &TInFunc_LogicOR::StaticClass},
      {kFuncKindIncoming, &TInFunc_StrConcatenation::StaticClass},
      {kFuncKindIncoming, &TInFunc_StrFormat::StaticClass},
      {kFuncKindIncoming, &TInFunc_StringReduction::StaticClass},
      {kFuncKindIncoming, &TInFunc_StringUnion::StaticClass},
      {kFuncKindIncoming, &TInFunc_StrCopy::StaticClass},
      {kFuncKindIncoming, &TInFunc_StrCopyByDelim::StaticClass},
      {kFuncKindIncoming, &TInFunc_RegExpr::StaticClass},
      {kFuncKindIncoming, &TInFunc_StringAutoInc::StaticClass},
      // Detalization, additive analytics and integrals.
      {kFuncKindIncoming, &TInFunc_DetalizationSimple::StaticClass},
      {kFuncKindIncoming, &TInFunc_DetalizationEx::StaticClass},
      {kFuncKindIncoming, &TInFunc_DetalizationExActive::StaticClass},
      {kFuncKindIncoming, &TInFunc_DetalizationExActive2::StaticClass},
      {kFuncKindIncoming, &TInFunc_AdditiveAnalytic::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_AdditiveAnalytic::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_IntegralWeightByInterval::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_IntegralWeightByDates::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_IntegralWeightUntil::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_IntegralGetSecondDate::StaticClass},
      {kFuncKindOutgoing, &TOutFunc_IntegralGetSecondDate2::StaticClass},
      // Limits, the text-formula limit and the environment functions.
      {kFuncKindIncoming, &TInLimit_NumMoreEqualZero::StaticClass},
      {kFuncKindIncoming, &TInLimit_NumInterval::StaticClass},
      {kFuncKindIncoming, &TInLimit_ChangePermission::StaticClass},
      {kFuncKindIncoming, &TInLimit_RelativeControl::StaticClass},
      {kFuncKindIncoming, &TInLimit_FixObjectModify::StaticClass},
      {kFuncKindIncoming, &TInLimit_TextFormula::StaticClass},
      {kFuncKindIncoming, &TInFunc_IniValue::StaticClass},
      {kFuncKindIncoming, &TInFunc_TextFromFile::StaticClass},
      {kFuncKindIncoming, &TInFunc_Info::StaticClass},
      {kFuncKindIncoming, &TInFunc_CurrentUserLogin::StaticClass},
      // Ranges: intersection, union, subtraction, assembly, membership tests, non-intersecting list.
      {kFuncKindIncoming, &TInFunc_RangeIntersection::StaticClass},
      {kFuncKindIncoming, &TInFunc_RangeUnion::StaticClass},
      {kFuncKindIncoming, &TInFunc_RangeSubtraction::StaticClass},
      {kFuncKindIncoming, &TInFunc_RangeAssembly::StaticClass},
      {kFuncKindIncoming, &TInFunc_RangeSubvalues::StaticClass},
      {kFuncKindIncoming, &TInFunc_RangeAnySubvalues::StaticClass},
      {kFuncKindIncoming, &TInFunc_ListOfNonIntersectionRange::StaticClass},
      {kFuncKindSource, &TAtomConstSourceFunc::StaticClass},
      {kFuncKindSource, &TAttrIDASourceFunc::StaticClass},
      {kFuncKindSource, &TSourceFunc_CurrentUserAddr::StaticClass},
      {kFuncKindSource, &TSourceFunc_SuperObjectAddr::StaticClass},
  };
  // Returned by reference to the static table, so the caller may keep iterating over it without a
  // copy.
  return members;
}

}  // namespace

// Works in two passes, and their order is the point: every kind is checked before the first class
// is bound, so a registry that is not filled raises an error with no row of this table applied.
// The function adds no entries of its own to make up a shortage; filling the registry with the
// standard class names is a precondition.
void BindFunctionalsMembers(TFuncManager& registry) {
  // Compares counts only, not names. If a kind has three standard names, a registry holding two
  // entries raises the error, while three or more pass, so additional entries are allowed. A kind
  // without standard names passes even when its count is 0. The size is cast because GetCount is
  // compared as a signed number.
  for (int kind = 0; kind < kFuncKindCount; ++kind)
    if (registry.GetCount(kind) < static_cast<int32_t>(StandardFuncClassNames(kind).size()))
      RaiseKxError("Реестр функционалов не заполнен"_cp);
  // Rows are bound strictly in table order. BindClass gets just the kind and the class
  // information, so the order of the calls is all it can learn of a row's place. An exception from
  // it ends the walk and passes to the caller, leaving the later rows unbound.
  for (const TFunctionalsMember& member : FunctionalsMembers()) registry.BindClass(member.Kind, member.Class());
}

// The two actions must mirror each other: whatever the first sets up, the second takes down in the
// opposite order. A unit added to one needs its counterpart at the matching place in the other.
// Neither lambda captures anything, so they depend on no local of this function and not on the
// startup reference, whenever they are called.
void RegisterFunctionalsLibrary(TStartup& startup) {
  // The unit also keeps the channels of the time functionals ("omIncomingTimeFunctionals") and of the
  // text-formula limit ("omLimitFunc_TextFormula").
  startup.Start(
      "Functionals",
      [] {
        // Comes first because it can raise: when the registry is not filled, the error leaves this
        // action before any unit below has been started, and none of them needs to be closed.
        BindFunctionalsMembers(TFuncManager::Instance());
        InitIncomingTimeFuncsUnit();
        InitLimitFormulaUnit();
        // Paired with PadegRelease in the end action.
        PadegLoad();
        // Comes last because it installs the runner in the data starter. A data version routine
        // started through that runner may recalculate attributes, as RecalcOverRoot does, so the
        // classes must be bound and the other units started by then.
        InitDataVersionTasksUnit();
      },
      [] {
        // Closed first, mirroring the start: it withdraws the runner and frees the built-in tasks
        // while the units that their routines might rely on are still up.
        DoneDataVersionTasksUnit();
        // From here on the remaining units close in reverse order of their start. The bound
        // classes have no counterpart in this action: nothing here unbinds them from the registry.
        PadegRelease();
        DoneLimitFormulaUnit();
        DoneIncomingTimeFuncsUnit();
      });
}

}  // namespace kx
