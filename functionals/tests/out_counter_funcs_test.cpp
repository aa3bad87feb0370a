// The auto-increment and session numbering members: their declarations, the stored number plus one
// written at once (78) or as follow-ups of the current action (14) inside a write block and nothing
// outside one, the session counters shared by name, restarted per object (56) and spelled out (60),
// and the counter name taken from the type that introduced the attribute.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/data_engine.h"
#include "engine/engine_actions.h"
#include "engine/session_context.h"
#include "functionals/out_counter_funcs.h"
#include "functionals/tests/out_member_fixture.h"
#include "objmodel/tests/test_declaration.h"
#include "values/number_words.h"

namespace kx::testing {
namespace {

// Reads a document's sum through the numbering members and checks both what the read answers and
// what it leaves in storage. Members 78 and 14 answer the stored number and write that number plus
// one, 78 during the read and 14 once the surrounding action has finished; both write only inside
// a write block. Members 55, 56 and 60 ignore the stored number and count in the session, under a
// name built from type and attribute. The tests create documents in one block and read them in
// later ones, so order matters.
class OutCounterFuncs : public OutMemberSessionFixture {
 protected:
  // The document is written in a block of its own, so the tests start from a sum that is already
  // stored.
  void NewDocWithSum(uint32_t ido, long double sum) {
    Modify([&] {
      std::unique_ptr<TStructValEx> doc = NewObject(d.Doc, ido);
      Write(*doc, kDocSum, TAtomFloat::CreateValue(sum));
    });
  }
  // Loads the object again by its identifier, so that the check sees the stored number and not a
  // copy held by an earlier read.
  static long double StoredSum(uint32_t ido) {
    std::unique_ptr<TCustomVal> value = TStructValEx::CreateById(ido)->GetAttrVal(kDocSum, 0);
    return GetValFloat(value.get(), -1);
  }
  // One read of the document's sum through the member, in the calling session.
  std::string ReadSum(TOutgoingFunc& member, uint32_t ido) {
    std::unique_ptr<TStructValEx> doc = TStructValEx::CreateById(ido);
    // The stored value is fetched before Compute runs. That is why an incrementing member still
    // answers the number as it was before its own write.
    std::unique_ptr<TCustomVal> stored = doc->GetAttrVal(kDocSum, 0);
    TFuncPnt point = Point(d.Doc, kDocSum);
    TOutComputeRec request = Request(point, stored.get(), doc.get());
    return Describe(member.Compute(request).get());
  }
};

TEST_F(OutCounterFuncs, DeclarationsAsWrittenDown) {
  const std::string_view custom = "Custom исходящий функционал"_cp;
  const std::string_view session = "Сессионный инкремент"_cp, relative = "Сессионный инкремент относительный"_cp,
                         words = "Сессионный инкремент прописью"_cp;
  ExpectGoldenDecls({
      {.Number = 14, .ClassName = "TOutFunc_NumberAutoInc", .Parent = "TOutFunc_CustomNumber",
       .Caption = "Автоинкремент отсроченный"_cp, .Description = "Выполняется после того, как действие завершено."_cp,
       .ShortName = custom, .SourceType = 15, .KindMask = 168, .UsageFlags = 0},
      {.Number = 78, .ClassName = "TOutFunc_NumberAutoInc2", .Parent = "TOutFunc_NumberAutoInc",
       .Caption = "Автоинкремент"_cp, .Description = "Выполняется сразу"_cp, .ShortName = custom, .SourceType = 15,
       .KindMask = 168, .UsageFlags = 0},
      {.Number = 55, .ClassName = "TSessionNumInc", .Parent = "TOutFunc_AtomEqual", .Caption = session,
       .Description = "Инкрементирует числовое значение в пределах выборки"_cp, .ShortName = session,
       .SourceType = 1, .KindMask = 172, .UsageFlags = 2},
      {.Number = 56, .ClassName = "TSessionNumIncRelative", .Parent = "TSessionNumInc", .Caption = relative,
       .Description = "Инкрементирует числовое значение в пределах объекта в пределах выборки"_cp,
       .ShortName = relative, .SourceType = 1, .KindMask = 172, .UsageFlags = 2},
      {.Number = 60, .ClassName = "TSessionNumIncInWords", .Parent = "TOutFunc_AtomEqual", .Caption = words,
       .Description = "Инкрементирует числовое значение в пределах выборки"_cp, .ShortName = words,
       .SourceType = 2, .KindMask = 172, .UsageFlags = 2},
  });
  TFuncPnt sum = Point(d.Doc, kDocSum);
  // On the same attribute the spelled-out counter yields text, while the plain one yields a
  // number.
  EXPECT_EQ(Make(60)->GetResultType(sum), d.Types().GetStringType());
  EXPECT_EQ(Make(55)->GetResultType(sum), d.Types().GetNumberType());
}

TEST_F(OutCounterFuncs, ImmediateIncrementStoresTheNextNumberOnlyInAWriteBlock) {
  NewDocWithSum(10, 7);
  std::unique_ptr<TOutgoingFunc> autoInc = Make(78);
  // Outside a write block the member still answers 7, but the stored number does not move.
  Read([&] {
    EXPECT_EQ(ReadSum(*autoInc, 10), "7");
    EXPECT_EQ(StoredSum(10), 7);
  });
  // Each read answers the current number and stores the next one: the first gives 7 and stores 8,
  // the second gives 8 and stores 9.
  Modify([&] {
    EXPECT_EQ(ReadSum(*autoInc, 10), "7");
    EXPECT_EQ(StoredSum(10), 8);
    EXPECT_EQ(ReadSum(*autoInc, 10), "8");
  });
  // Read in a new block, to see that the second increment outlasted the one that made it.
  Read([&] { EXPECT_EQ(StoredSum(10), 9); });
}

TEST_F(OutCounterFuncs, AnEmptySlotCountsAsZero) {
  // The document is created without a sum, so the member finds nothing stored, counts from 0 and
  // writes 1.
  Modify([&] { NewObject(d.Doc, 11); });
  std::unique_ptr<TOutgoingFunc> autoInc = Make(78);
  Modify([&] { ReadSum(*autoInc, 11); });
  Read([&] { EXPECT_EQ(StoredSum(11), 1); });
}

TEST_F(OutCounterFuncs, DeferredIncrementRunsAsRecordedFollowUpsOfTheCurrentAction) {
  NewDocWithSum(10, 7);
  std::unique_ptr<TOutgoingFunc> autoInc = Make(14);
  std::vector<std::string> recorded;
  Modify([&] {
    // The read is wrapped in an action because the follow-ups wait for the current action to
    // finish. The lambda works on locals by reference, so the action must run before they go out
    // of scope.
    TWorkAction read([&] {
      EXPECT_EQ(ReadSum(*autoInc, 10), "7");
      EXPECT_EQ(StoredSum(10), 7);  // not before the action has finished
    });
    SessionDataEngine().RunAction(read, kRecordIntoAction);
    // RunAction has returned, so the follow-up has already raised 7 to 8 within the same write
    // block.
    EXPECT_EQ(StoredSum(10), 8);
    // The copy of the action recorded last holds what ran inside it, the follow-ups included.
    TOMDataActionList& list = *ThreadContext->RecordingList;
    // Actions are numbered from 1, so the count is also the number of the last one. An empty list
    // has to stop here, before that number is used.
    ASSERT_GT(list.GetActionCount(), 0);
    TOMDataActionList& nested = list.GetAction(list.GetActionCount())->GetNestedList();
    // The class names are copied out as strings, so the checks after the block do not depend on
    // the recorded list.
    for (int32_t i = 1; i <= nested.GetActionCount(); ++i) recorded.push_back(nested.GetAction(i)->ClassName());
  });
  // Protects the size() - 2 index below, which would wrap around with fewer than two entries.
  ASSERT_GE(recorded.size(), 2u);
  // Only the last two entries are compared: first the object is made current, then its value is
  // set. Whatever was recorded before them may vary.
  EXPECT_EQ(recorded[recorded.size() - 2], "TActionDObjSetCurrent");
  EXPECT_EQ(recorded.back(), "TActionSetAtomValue");
  Read([&] { EXPECT_EQ(StoredSum(10), 8); });
  // Outside a write block nothing is queued.
  Read([&] { EXPECT_EQ(ReadSum(*autoInc, 10), "8"); });
  Read([&] { EXPECT_EQ(StoredSum(10), 8); });
}

TEST_F(OutCounterFuncs, SessionCountersAreSharedByNameAndSpelledOut) {
  NewDocWithSum(10, 100);
  std::unique_ptr<TOutgoingFunc> numbers = Make(55), inWords = Make(60);
  Read([&] {
    EXPECT_EQ(ReadSum(*numbers, 10), "1");
    EXPECT_EQ(ReadSum(*numbers, 10), "2");
    EXPECT_EQ(ReadSum(*numbers, 10), "3");
    // The other member goes on where the first one stopped: after 1, 2 and 3 it spells out 4,
    // because both count under the same name.
    EXPECT_EQ(ReadSum(*inWords, 10), MoneyToWords(false, 4));
    EXPECT_EQ(StoredSum(10), 100);  // what is stored is not used nor changed
  });
  // The name consists of the type and the attribute, joined by a dot. The cast to a reference
  // throws if 55 creates another class.
  EXPECT_EQ(dynamic_cast<session_numbering::TSessionNumInc&>(*numbers).CounterName, "Документ.Сумма"_cp);
}

TEST_F(OutCounterFuncs, RelativeNumberingRestartsForEveryNewObject) {
  for (uint32_t ido : {20u, 21u}) NewDocWithSum(ido, 0);
  std::unique_ptr<TOutgoingFunc> relative = Make(56);
  Read([&] {
    std::vector<std::string> read;
    for (uint32_t ido : {20u, 20u, 21u, 20u}) read.push_back(ReadSum(*relative, ido));
    // The count goes on only while the same object is read in succession. Coming back to 20 after
    // 21 starts again at 1 and not at 3, so earlier objects are not remembered.
    EXPECT_EQ(read, (std::vector<std::string>{"1", "2", "1", "1"}));
  });
}

TEST_F(OutCounterFuncs, TheCounterIsNamedAfterTheTypeThatIntroducedTheAttribute) {
  TType* derived = AddTestType(*d.Decl, "Накладная"_cp, tkClass, d.Doc);
  // The derived type gets the attributes of its parent here, and the owner lookups below depend on
  // that.
  InheritAttrs(*derived, *d.Doc);
  EXPECT_EQ(derived->GetAttrOwner(kDocSum), d.Doc);
  EXPECT_EQ(d.Doc->GetAttrOwner(kDocSum), d.Doc);
  // Asked through the derived type, the name is still that of the parent, so documents of both
  // types draw numbers from one counter.
  EXPECT_EQ(session_numbering::SessionCounterName(Point(derived, kDocSum)), "Документ.Сумма"_cp);
}

}  // namespace
}  // namespace kx::testing
