// The recalculation and interleaving members: declarations, a read through the recalculation that
// answers nothing and has recalculated the slot (refused in a read session, with nothing changed), and
// the stored amount split by the relation of the object's address.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/incoming_funcs.h"
#include "functionals/out_recalc_funcs.h"
#include "functionals/tests/out_member_fixture.h"
#include "objmodel/attrs.h"
#include "objmodel/modifiers.h"

namespace kx::testing {
namespace {

// "Сумма" computed as the number of calculations so far.
class TCalcCounter : public TCalcIncomingFunc {
  KX_CLASS(TCalcCounter, TCalcIncomingFunc)

 public:
  // Shared by every instance and not reset between tests, so a test that needs a known start sets
  // it to 0 itself.
  static inline int Runs = 0;
  // The increment sits inside the guarded call, so a run whose record has no single modifier
  // changes neither the count nor the slot. The new value is typed by the attribute being
  // calculated.
  void CalcResult(TInExec& rec, uint8_t) override {
    if (TSingleModifier* single = rec.GetSingleModifier()) single->SetNewValue(
        std::make_unique<TAtomVal>(TAtomFloat::CreateValue(++Runs), rec.GetExecAttr()->GetValueType()));
  }
};

class OutRecalcFuncs : public OutMemberSessionFixture {
 protected:
  // Reads the slot directly, without member 30, so looking at it asks for no recalculation. The
  // default of -1 cannot be mistaken for a count, which is never negative.
  static long double StoredSum(uint32_t ido) {
    std::unique_ptr<TCustomVal> value = TStructValEx::CreateById(ido)->GetAttrVal(kDocSum, 0);
    return GetValFloat(value.get(), -1);
  }
  // The request is built from raw pointers to the stored value and the object, so both are held in
  // locals until Compute has returned. The value is fetched before the recalculation and is
  // therefore the old one.
  std::string RecalcSum(uint32_t ido) {
    std::unique_ptr<TStructValEx> doc = TStructValEx::CreateById(ido);
    std::unique_ptr<TCustomVal> stored = doc->GetAttrVal(kDocSum, 0);
    TFuncPnt point = Point(d.Doc, kDocSum);
    TOutComputeRec request = Request(point, stored.get(), doc.get());
    return Describe(Make(30)->Compute(request).get());
  }
};

TEST_F(OutRecalcFuncs, DeclarationsAsWrittenDown) {
  const std::string_view custom = "Custom исходящий функционал"_cp;
  const std::string_view signum = "расслоение: +/-"_cp, coming = "расслоение: только приход"_cp,
                         expense = "расслоение: только расход"_cp;
  ExpectGoldenDecls({
      {.Number = 30, .ClassName = "TOutFunc_Recalc", .Parent = "TAtomOutgoingFunc", .Caption = "Пересчет"_cp,
       .Description = "Исполняет пересчет значения атрибута"_cp, .ShortName = custom, .SourceType = 1,
       .KindMask = 188, .UsageFlags = 0, .SkipsOldValue = 1},
      {.Number = 38, .ClassName = "TOutFunc_InterleavingSignum", .Parent = "TOutFunc_InterleavingCustom",
       .Caption = signum, .Description = signum, .ShortName = custom, .SourceType = 15, .KindMask = 168,
       .UsageFlags = 0, .SkipsOldValue = 1},
      {.Number = 39, .ClassName = "TOutFunc_InterleavingOnlyComing", .Parent = "TOutFunc_InterleavingCustom",
       .Caption = coming, .Description = coming, .ShortName = custom, .SourceType = 15, .KindMask = 168,
       .UsageFlags = 0, .SkipsOldValue = 1},
      {.Number = 40, .ClassName = "TOutFunc_InterleavingOnlyExpense", .Parent = "TOutFunc_InterleavingCustom",
       .Caption = expense, .Description = expense, .ShortName = custom, .SourceType = 15, .KindMask = 168,
       .UsageFlags = 0, .SkipsOldValue = 1},
  });
  // The type given is the root of the types, not the type of the attribute the point names.
  EXPECT_EQ(Make(30)->GetResultType(Point(d.Doc, kDocSum)), d.Types().GetTypesRoot());
}

TEST_F(OutRecalcFuncs, AReadRecalculatesTheSlotAndAnswersNothing) {
  // The attribute takes over the raw pointer. The functional is set before the object is created,
  // so it is in place for whatever calculation creation causes.
  d.Doc->GetAttr(kDocSum)->SetCalcFunc(new TCalcCounter);
  TCalcCounter::Runs = 0;
  Modify([&] { NewObject(d.Doc, 10); });
  // Taken after creation, because creating the object may already run the calculation. If it ran
  // once, before is 1 and the recalculation below must store 2.
  const int before = TCalcCounter::Runs;
  Modify([&] { EXPECT_EQ(RecalcSum(10), "-"); });
  EXPECT_EQ(TCalcCounter::Runs, before + 1);
  // A new session reads the slot, so this sees what the modification stored and not a value still
  // held by it.
  Read([&] { EXPECT_EQ(StoredSum(10), before + 1); });
  // In a read session the recalculation's change is refused and reaches the reader; nothing changes.
  Read([&] { EXPECT_ANY_THROW(RecalcSum(10)); });
  // The slot is compared and not Runs, because the refused attempt may have run the calculation
  // before it failed.
  Read([&] { EXPECT_EQ(StoredSum(10), before + 1); });
}

TEST_F(OutRecalcFuncs, InterleavingSplitsTheAmountByTheObjectsRelation) {
  // Relation 2 turns 100 into -100 for member 38 and counts as expense, so member 39 gives 0 and
  // member 40 gives 100. Relation 1 is the mirror case and keeps the sign. Relation 0 passes the
  // amount through all three.
  const struct {
    uint32_t Relation;
    const char* Stored;
    const char* Signum;
    const char* Coming;
    const char* Expense;
  } cases[] = {
      {2, "100", "-100", "0", "100"},
      {1, "100", "100", "100", "0"},
      {0, "100", "100", "100", "100"},
      {2, nullptr, "0", "0", "0"},  // an empty slot counts as 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Relation);
    std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CreateForObject(10);
    // The relation has to be set before the address is moved into the object below, since the
    // local pointer is null afterwards.
    address->SetRelation(c.Relation);
    std::unique_ptr<TStructValEx> doc = TStructValEx::CreateDetached(std::move(address), d.Doc);
    std::unique_ptr<TAtomVal> stored = c.Stored ? Number(100) : nullptr;
    TFuncPnt point = Point(d.Doc, kDocSum);
    const auto read = [&](int32_t member) {
      // A new request for each member, over the same point, value and object, keeps one member's
      // read from affecting the next.
      TOutComputeRec request = Request(point, stored.get(), doc.get());
      return Describe(Make(member)->Compute(request).get());
    };
    EXPECT_EQ(read(38), c.Signum);
    EXPECT_EQ(read(39), c.Coming);
    EXPECT_EQ(read(40), c.Expense);
  }
}

}  // namespace
}  // namespace kx::testing
