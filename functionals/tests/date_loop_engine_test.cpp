// The date loop over the real data engine: the objects of the owner's list are deleted and one object
// per loop date is created, linked to the owner and dated, all through recorded actions; a replay does
// nothing, and misconfigured loops only log. The record of a loop run by a journaled recalculation,
// applied on a second engine, repeats the loop's objects through the actions recorded under it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/data_engine.h"
#include "engine/engine_actions.h"
#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "engine/tests/view_session.h"
#include "engine/transaction.h"
#include "engine/transaction_engine.h"
#include "foundation/obj_container.h"
#include "foundation/tests/log_capture.h"
#include "functionals/functionals_library.h"
#include "functionals/in_time_funcs.h"
#include "functionals/tests/in_service_fixture.h"
#include "objmodel/func_manager.h"
#include "objmodel/obj_headers.h"
#include "platform/codepage.h"
#include "platform/tests/temp_folder.h"
#include "values/date_atoms.h"
#include "values/physics.h"

namespace kx::testing {
namespace {

// "Смена" (shift of work) lists its "День" objects in "Дни"; a day refers back to its shift through
// "Смена" and keeps its date in "Дата дня". The loop sits on the shift's date "Начало".
struct TLoopDeclaration : TViewDeclaration {
  TType* Shift = nullptr;
  TType* Day = nullptr;
  TAttr* Start = nullptr;
  TAttr* Days = nullptr;
  TAttr* Owner = nullptr;
  TAttr* DayDate = nullptr;
  TAttr* DayNote = nullptr;
  TLoopDeclaration() {
    TDeclaration& d = *Decl;
    TTypes& types = d.Types();
    Shift = AddTestType(d, "Смена"_cp, tkClass, types.GetStandardClassRoot());
    InheritAttrs(*Shift, *types.GetStandardClassRoot());
    Day = AddTestType(d, "День"_cp, tkClass, types.GetStandardClassRoot());
    InheritAttrs(*Day, *types.GetStandardClassRoot());
    Start = AddTestAttr(*Shift, "Начало"_cp, types.GetDateType());
    Days = AddTestAttr(*Shift, "Дни"_cp, Day);
    Owner = AddTestAttr(*Day, "Смена"_cp, Shift);
    DayDate = AddTestAttr(*Day, "Дата дня"_cp, types.GetDateType());
    DayNote = AddTestAttr(*Day, "Заметка"_cp, types.GetStringType());
    Start->Exactness = DayDate->Exactness = etnDay;
    Days->Physic = PhysElementList2Outside;
    Owner->Physic = PhysOutside;
    Days->RelatedAttr = Owner;
    Owner->RelatedAttr = Days;
    for (TAttr* attr : {Start, Days, Owner, DayDate, DayNote}) d.RegisterEntity(attr, 0);
  }
};

std::shared_ptr<TCustomVal> LoopDate(int y, int m, int d) {
  return std::make_shared<TAtomVal>(TAtomDate::CreateFromPacked(MakeDate(y, m, d)), nullptr);
}

// How many captured lines hold the text (a program text in its own code page).
int Logged(const TLogCapture& log, std::string_view text) {
  const std::string wanted = platform::Cp1251ToUtf8(std::string(text));
  const std::vector<std::string> lines = log.Get();
  return static_cast<int>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(wanted) != std::string::npos; }));
}

// The data engine over a new service with a shift holding two days.
struct TLoopWorld {
  explicit TLoopWorld(TServiceKind kind = TServiceKind::Personal) {
    RegisterEngineLibrary(startup);
    InitIncomingTimeFuncsUnit();
    TFuncManager& registry = TFuncManager::Instance();
    registry.RegisterStandardClasses();
    BindFunctionalsMembers(registry);
    engine = MakeViewEngine(kind, platform::Utf8ToCp1251(tmp.Path().string()), *d.Decl);
    engine->Start(false, false, true, false);
    walker = std::make_unique<TScopedParamSourceWalker>(&params);
    Modify([&] {
      TDataEngine& data = *engine->DataEngine;
      data.CreateDataObjectOfType(d.Types().GetSuperclassType()->IDT, kRootObjectId);
      shift = data.CreateDataObjectOfType(d.Shift->IDT, 0);
      for (int i = 0; i < 2; ++i) old.push_back(NewDay(shift));
    });
    loop.reset(static_cast<TCalcIncomingFunc*>(
        TFuncManager::Instance().CreateFunc(kFuncKindIncoming, 40).release()));
  }
  ~TLoopWorld() {
    walker.reset();
    CloseViewEngine(engine);
    TFuncManager::Instance().Clear();
    DoneIncomingTimeFuncsUnit();
  }

  void Modify(const std::function<void()>& work) { ModifyIn(*engine, work); }
  void Read(const std::function<void()>& work) { ReadIn(*engine, work); }

  // A day object in the shift's list (inside a modify session).
  uint32_t NewDay(uint32_t owner) {
    TDataEngine& data = *engine->DataEngine;
    const uint32_t day = data.CreateDataObjectOfType(d.Day->IDT, 0);
    std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(day);
    TAtomVal link(TAtomDataAddr::CreateForObject(owner), nullptr);
    data.AssignValue(*object, *d.Owner, 0, &link, 0, nullptr);
    data.SetCurrentObject(*TAtomDataAddr::CreateForObject(owner));
    TAtomPath path;
    path.Add(static_cast<uint32_t>(d.Days->IDA), 0);
    std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CreateForObject(day);
    data.InsertListElement(path, TAtomValue::GetDataPtr(address.get()), TAtomValue::GetDataSize(address.get()),
                           nullptr, 0, 0);
    return day;
  }

  // The loop's parameters: first and last date, the six steps, the list, relation and loop attribute.
  void Configure(std::shared_ptr<TCustomVal> first, std::shared_ptr<TCustomVal> last, std::vector<long double> steps,
                 TAttr* list, TAttr* loopAttr) {
    params.Views.clear();
    if (first) params.Views[1].push_back(first->Clone(true));
    if (last) params.Views[2].push_back(last->Clone(true));
    for (size_t k = 0; k < steps.size(); ++k)
      if (steps[k] != 0) params.Number(static_cast<int32_t>(k) + 3, steps[k]);
    if (list) params.Number(9, list->UID);
    if (loopAttr) params.Number(11, loopAttr->UID);
  }
  // Runs the loop's full calculation on the shift in its own modify session.
  void RunLoop(uint8_t reexec = 0) {
    Modify([&] {
      ThreadContext->ReexecMode = reexec;
      std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(shift);
      TServiceExec rec(d.Shift, d.Start, object.get());
      try {
        loop->CalcResult(rec, kCalcFull);
        Recorded.clear();
        TOMDataActionList& list = *ThreadContext->RecordingList;
        for (int32_t i = 1; i <= list.GetActionCount(); ++i) {
          TOMDataAction* action = list.GetAction(i);
          Recorded.push_back(dynamic_cast<TActionDObjDelete*>(action)       ? "delete"
                             : dynamic_cast<TActionCreateNewObject*>(action) ? "create"
                             : dynamic_cast<TActionSetAtomValue*>(action)    ? "set"
                                                                             : "other");
        }
      } catch (...) {
        ThreadContext->ReexecMode = 0;
        throw;
      }
      ThreadContext->ReexecMode = 0;
    });
  }

  // The loop becomes the computing functional of the shift's "Начало" (after the fixture's objects were
  // made, so that it has not run on them).
  void BindLoopToStart() { d.Start->SetCalcFunc(loop.release()); }
  // A journaled recalculation of the shift's "Начало" as the only action of a modify session.
  void RecalcStart() {
    engine->BeginModify(7);
    try {
      TActionRecalc2 recalc;
      recalc.Object = TAtomDataAddr::CreateForObject(shift);
      recalc.SetPath(d.Start->IDA, 0);
      ThreadContext->ExecuteAction(recalc);
    } catch (...) {
      engine->EndModify(false);
      throw;
    }
    engine->EndModify(true);
  }
  // A copy of the last record of the engine's journal.
  TObjectPtr LastJournalRecord() {
    std::unique_ptr<TJournalCursor> cursor = engine->ObjService->OpenJournalCursor();
    TObjectPtr owned(cursor->LoadTransaction(engine->ObjService->GetLastTransactionID()));
    const TCell* record = owned ? owned.get() : cursor->CurrentRecord();
    return TObjectPtr(record ? CompactObjectCopy(record) : nullptr);
  }
  // Applies a journal record as the journal re-execution does.
  void ReplayRecord(PObject record) {
    engine->EnterReexecMode();
    try {
      engine->ApplyReceivedTransaction(record, false);
    } catch (...) {
      engine->LeaveReexecMode();
      throw;
    }
    engine->LeaveReexecMode();
  }

  bool Deleted(uint32_t ido) {
    bool deleted = false;
    Read([&] {
      TObjectHeaderData header{};
      TStructValEx::CreateById(ido)->CopyHeader(header);
      deleted = header.Bytes[28] != 0;
    });
    return deleted;
  }
  // "date/owner" of a day object; "deleted" for a deleted one.
  std::string DayText(uint32_t ido) {
    if (Deleted(ido)) return "deleted";
    std::string out;
    Read([&] {
      std::unique_ptr<TStructValEx> day = TStructValEx::CreateById(ido);
      std::unique_ptr<TCustomVal> date = day->GetAttrVal(d.DayDate->IDA, 0);
      out = (date ? date->GetText() : std::string("-")) + "/" + std::to_string(ReadAttrObjectID(*day, d.Owner->IDA, 0));
    });
    return out;
  }
  // The texts of the days made after the fixture's (the loop's new objects come next in number).
  std::vector<std::string> NewDays(int count) {
    std::vector<std::string> out;
    for (int i = 1; i <= count; ++i) out.push_back(DayText(old.back() + static_cast<uint32_t>(i)));
    return out;
  }
  bool OldKept() { return !Deleted(old[0]) && !Deleted(old[1]); }
  bool OldGone() { return Deleted(old[0]) && Deleted(old[1]); }
  std::string Owned(std::string date) { return date + "/" + std::to_string(shift); }

  TempFolder tmp;
  TLoopDeclaration d;
  TStartup startup;
  std::unique_ptr<TTransactionEngine> engine;
  TServiceParams params;
  std::unique_ptr<TScopedParamSourceWalker> walker;
  std::unique_ptr<TCalcIncomingFunc> loop;
  uint32_t shift = 0;
  std::vector<uint32_t> old;
  std::vector<std::string> Recorded;  // the actions the last run recorded, in order
};

class DateLoopEngine : public ::testing::Test, public TLoopWorld {};

TEST_F(DateLoopEngine, ReplacesTheListWithOneDatedObjectPerStep) {
  Configure(LoopDate(2024, 1, 1), LoopDate(2024, 1, 4), {0, 0, 1}, d.Days, d.DayDate);
  RunLoop();
  EXPECT_TRUE(OldGone());
  EXPECT_EQ(NewDays(3), (std::vector<std::string>{Owned("1.1.2024"), Owned("2.1.2024"), Owned("3.1.2024")}));
  const std::vector<std::string> perDay = {"create", "set", "set"};
  std::vector<std::string> expected = {"delete", "delete"};
  for (int i = 0; i < 3; ++i) expected.insert(expected.end(), perDay.begin(), perDay.end());
  EXPECT_EQ(Recorded, expected);
}

TEST_F(DateLoopEngine, DoesNothingWhileAJournalIsReplayed) {
  Configure(LoopDate(2024, 1, 1), LoopDate(2024, 1, 4), {0, 0, 1}, d.Days, d.DayDate);
  RunLoop(1);
  EXPECT_TRUE(OldKept());
  EXPECT_TRUE(Recorded.empty());
  uint32_t next = 0;
  Modify([&] { next = engine->DataEngine->CreateDataObjectOfType(d.Day->IDT, 0); });
  EXPECT_EQ(next, old.back() + 1);
}

// A second engine over the same objects applies the record of a loop that a journaled recalculation ran:
// the loop, replaying, does nothing, and the deletions, creations and values recorded under the
// recalculation make the same objects there.
TEST(DateLoopReplay, TheRecordOfALoopRunByAJournaledActionMakesTheSameObjectsOnASecondEngine) {
  std::optional<TLoopWorld> world;
  world.emplace();
  auto configure = [&] {
    world->Configure(LoopDate(2024, 1, 1), LoopDate(2024, 1, 4), {0, 0, 1}, world->d.Days, world->d.DayDate);
    world->BindLoopToStart();
  };
  configure();
  world->RecalcStart();
  ASSERT_TRUE(world->OldGone());
  const std::vector<std::string> made = world->NewDays(3);
  ASSERT_EQ(made, (std::vector<std::string>{world->Owned("1.1.2024"), world->Owned("2.1.2024"), world->Owned("3.1.2024")}));
  TObjectPtr record = world->LastJournalRecord();
  ASSERT_TRUE(record);
  {
    std::unique_ptr<TTransaction> view = TTransaction::CreateFromRecord(record.get(), false);
    ASSERT_EQ(view->List1->Count(), 1);
    EXPECT_TRUE(dynamic_cast<TActionRecalc2*>(view->List1->GetAction(1).get()));
    EXPECT_TRUE(view->List1->HasNested(1)) << "the loop's actions are recorded under the recalculation";
  }

  world.reset();
  world.emplace();  // a new service: the same objects under the same identifiers
  configure();
  ASSERT_TRUE(world->OldKept());
  world->ReplayRecord(record.get());
  EXPECT_TRUE(world->OldGone());
  EXPECT_EQ(world->NewDays(3), made);
  uint32_t next = 0;
  world->Modify([&] { next = world->engine->DataEngine->CreateDataObjectOfType(world->d.Day->IDT, 0); });
  EXPECT_EQ(next, world->old.back() + 4) << "exactly three objects were made";
}

TEST_F(DateLoopEngine, MonthStepsFollowTheCalendar) {
  Configure(LoopDate(2024, 1, 31), LoopDate(2024, 4, 1), {0, 1}, d.Days, d.DayDate);
  RunLoop();
  // 31.01 plus a month is 31.02, which counts as 02.03; from there one month on is 02.04.
  EXPECT_EQ(NewDays(2), (std::vector<std::string>{Owned("31.1.2024"), Owned("2.3.2024")}));
}

TEST_F(DateLoopEngine, LoopsThatCannotRunKeepOrEmptyTheList) {
  TLogCapture log;
  // A step that does not move, or moves back, leaves the list as it is.
  for (std::vector<long double> steps : {std::vector<long double>{}, std::vector<long double>{0, 0, -1}}) {
    Configure(LoopDate(2024, 1, 1), LoopDate(2024, 1, 4), steps, d.Days, d.DayDate);
    RunLoop();
    EXPECT_TRUE(OldKept());
  }
  EXPECT_EQ(Logged(log, kDateLoopZeroStep), 2);
  // A step before 01.01.0001 fails the calculation before anything changes.
  Configure(LoopDate(1, 1, 2), LoopDate(1, 1, 10), {0, 0, -2}, d.Days, d.DayDate);
  EXPECT_THROW(RunLoop(), ETimeLimitError);
  EXPECT_TRUE(OldKept());
  // No last date: the old objects go and none come.
  Configure(LoopDate(2024, 1, 1), nullptr, {0, 0, 1}, d.Days, d.DayDate);
  RunLoop();
  EXPECT_TRUE(OldGone());
  EXPECT_EQ(Logged(log, kDateLoopZeroStep), 2);
}

TEST_F(DateLoopEngine, ConfigurationFaultsOnlyLog) {
  struct TCase {
    TAttr* List;
    TAttr* Loop;
    std::string_view Line;
  } cases[] = {
      {nullptr, d.DayDate, kDateLoopNeedsList},
      {d.DayNote, nullptr, kDateLoopNeedsList},
      {d.Days, d.DayNote, kDateLoopWrongLoopAttr},
  };
  // A list of dates is a list, but not of a class.
  TAttr* dates = AddTestAttr(*d.Shift, "Даты"_cp, d.Types().GetDateType());
  dates->Physic = PhysElementList2Outside;
  d.Decl->RegisterEntity(dates, 0);
  for (const TCase& c : cases) {
    TLogCapture log;
    Configure(LoopDate(2024, 1, 1), LoopDate(2024, 1, 4), {0, 0, 1}, c.List, c.Loop);
    RunLoop();
    EXPECT_EQ(Logged(log, c.Line), 1) << platform::Cp1251ToUtf8(std::string(c.Line));
    EXPECT_TRUE(OldKept());
  }
  TLogCapture log;
  Configure(LoopDate(2024, 1, 1), LoopDate(2024, 1, 4), {0, 0, 1}, dates, nullptr);
  RunLoop();
  EXPECT_EQ(Logged(log, kDateLoopNeedsClassList), 1);
  EXPECT_TRUE(OldKept());
}

}  // namespace
}  // namespace kx::testing
