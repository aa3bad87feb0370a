// The data-version tasks of the three configurations: the first task's routines against a golden copy
// of their table, and the routines run on a small model with the ids they name (dv_app_world.h): which
// routines a base at version 7 runs, reference data filled once and left alone the second time, the
// users prepared with the setting's password, the pointer fix, the suspended range check put back also
// on an error, and the tasks of the other configurations.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/config.h"
#include "foundation/tests/log_capture.h"
#include "foundation/text.h"
#include "platform/tests/error_text.h"
#include "plugins/tests/dv_app_world.h"

namespace kx::dv_tests {
namespace {

using testing::MessageOf;
using testing::TLogCapture;

std::string WorkText(const TDVRoutineRow& row) {
  auto pairs = [&] {
    std::string out;
    for (const TDVRecalc& recalc : row.Recalcs)
      out += " " + std::to_string(recalc.IDT) + "." + std::to_string(recalc.IDA);
    return out;
  };
  switch (row.Work) {
    case TDVWork::Recalc: return "recalc" + pairs();
    case TDVWork::RangeCheckedRecalc:
      return "recalc with range check " + std::to_string(kRangeCheckIDT) + "." + std::to_string(kRangeCheckIDA) +
             " suspended" + pairs();
    case TDVWork::ContractVariables: return "contract variables";
    case TDVWork::Users: return "users";
    case TDVWork::GoodsGroups: return "goods groups";
    case TDVWork::PointerFix: return "pointer fix";
  }
  return "?";
}

std::vector<std::string> GoldenLines() {
  std::ifstream in(std::string(KX_TEST_DATA_DIR) + "/first_app_dv_routines.txt", std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  return lines;
}

// The task's routines as made (names, flags and versions from the routine objects, the work from the
// table they were made from), then the reference data; texts in UTF-8.
std::vector<std::string> TaskLines() {
  TFirstAppTaskDVAlt task;
  std::vector<std::string> lines;
  const auto rows = FirstAppRoutineRows();
  EXPECT_EQ(task.Routines.size(), rows.size());
  for (size_t i = 0; i < task.Routines.size() && i < rows.size(); ++i) {
    const TTaskDVAltFunc& routine = *task.Routines[i];
    lines.push_back("routine\t" + std::to_string(i + 1) + "\t" + ToUtf8(routine.Name) + "\t" +
                    (routine.OwnSession ? "own" : "-") + "\t" + (routine.Logged ? "log" : "-") + "\t" +
                    std::to_string(routine.Version) + "\t" + std::to_string(routine.MinMetaNumber) + "\t" +
                    WorkText(rows[i]));
  }
  for (auto [caption, data] : {std::pair{"contract variables", &ContractVariables()}, {"goods groups", &GoodsGroups()}}) {
    lines.push_back(std::string(caption) + "\t" + std::to_string(data->IDT) + "\t" + std::to_string(data->KeyIDA) +
                    "\t" + std::to_string(data->TextIDA));
    for (const TDVNumberedText& entry : data->Texts)
      lines.push_back("\t" + std::to_string(entry.Number) + "\t" + ToUtf8(entry.Text));
  }
  return lines;
}

TEST(AppDataVersionTables, TheFirstTasksRoutinesAndReferenceDataMatchTheGoldenCopy) {
  const std::vector<std::string> golden = GoldenLines();
  ASSERT_EQ(golden.size(), 42u + 1 + 65 + 1 + 36);
  const std::vector<std::string> made = TaskLines();
  ASSERT_EQ(made.size(), golden.size());
  for (size_t i = 0; i < golden.size(); ++i) EXPECT_EQ(made[i], golden[i]) << "line " << i + 1;
}

TEST(AppDataVersionTables, TheOtherTasksHaveTheirIdsAndOneUsersRoutine) {
  TFirstAppTaskDVAlt first;
  TSecondAppTaskDVAlt second;
  TThirdAppTaskDVAlt third;
  EXPECT_EQ(first.GetConfigName(), "{2FE918CC-6466-4435-A0F5-A45F4434E49C}");
  EXPECT_EQ(second.GetConfigName(), "{7821EEAF-007A-4A01-910D-9E8843719B7D}");
  EXPECT_EQ(third.GetConfigName(), "{3D44D666-B68C-4F5F-AA15-109BF3DB9166}");
  for (TTaskDVAlt* task : {static_cast<TTaskDVAlt*>(&second), static_cast<TTaskDVAlt*>(&third)}) {
    ASSERT_EQ(task->Routines.size(), 1u);
    const TTaskDVAltFunc& routine = *task->Routines[0];
    EXPECT_EQ(ToUtf8(routine.Name), "Подготовка к работе с пользователями");
    EXPECT_EQ(routine.Version, 1);
    EXPECT_EQ(routine.MinMetaNumber, 0);
    EXPECT_TRUE(routine.OwnSession && routine.Logged);
  }
  // Made tasks are in the global list, freed ones leave it.
  const auto& tasks = DataVersionTasks();
  EXPECT_NE(std::find(tasks.begin(), tasks.end(), &second), tasks.end());
}

TEST(AppDataVersionTables, EachUnitMakesItsTaskAndFreesItAtItsEnd) {
  const size_t before = DataVersionTasks().size();
  InitFirstAppTaskDVAltUnit();
  InitSecondAppTaskDVAltUnit();
  InitThirdAppTaskDVAltUnit();
  std::vector<std::string> configs;
  for (TTaskDVAlt* task : DataVersionTasks()) configs.push_back(task->GetConfigName());
  EXPECT_EQ(DataVersionTasks().size(), before + 3);
  for (std::string_view id : {kFirstAppConfigId, kSecondAppConfigId, kThirdAppConfigId})
    EXPECT_EQ(std::count(configs.begin(), configs.end(), id), 1) << id;
  DoneThirdAppTaskDVAltUnit();
  DoneSecondAppTaskDVAltUnit();
  DoneFirstAppTaskDVAltUnit();
  EXPECT_EQ(DataVersionTasks().size(), before);
}

// ---- on the model ----

// The lines of the channel in the capture, without the channel's name.
std::vector<std::string> ChannelLines(const TLogCapture& log, std::string_view channel) {
  std::vector<std::string> out;
  const std::string prefix = std::string(channel) + ": ";
  for (const std::string& line : log.Get())
    if (line.starts_with(prefix)) out.push_back(line.substr(prefix.size()));
  return out;
}

std::vector<std::pair<int32_t, std::string>> Expected(const TDVReferenceData& data) {
  std::vector<std::pair<int32_t, std::string>> out;
  for (const TDVNumberedText& entry : data.Texts) out.emplace_back(entry.Number, std::string(entry.Text));
  return out;
}

class FirstAppTask : public ::testing::Test {
 protected:
  FirstAppTask() { InitDataVersionTasksUnit(); }
  ~FirstAppTask() override { DoneDataVersionTasksUnit(); }
  void Start() { RunDataVersionTasks(*world.engine); }

  TDVWorld world{kFirstAppConfigId};
  TFirstAppTaskDVAlt task;
};

TEST_F(FirstAppTask, ABaseAtVersionSevenRunsRoutineOneAndVersionsEightToTwentyTwo) {
  world.MakeUsers({"system", "admin", "designer", "user"}, "старый"_cp);
  uint32_t summary = 0;
  world.Modify([&] {
    DoAction_CreateObject(*world.Summary, summary);
    DoAction_SetCurrent(kRootObjectId);
    DoAction_SetObject(kRootSummary, 0, summary);
  });
  world.SetVersion(7);
  TLogCapture log;
  Start();
  EXPECT_EQ(world.Version(), 22);

  std::vector<std::string> expected;
  for (const TDVRoutineRow& row : FirstAppRoutineRows())
    if (row.Version >= 8) expected.push_back("Автоматическая корректировка данных: " + ToUtf8(row.Name));
  std::vector<std::string> ran;
  for (const std::string& line : ChannelLines(log, kDataVersionLogChannel))
    if (line.starts_with("Автоматическая корректировка данных: ")) ran.push_back(line);
  EXPECT_EQ(ran, expected);
  EXPECT_NE(std::find(ran.begin(), ran.end(), "Автоматическая корректировка данных: Группы товаров"), ran.end());
  const std::vector<std::string> moved = ChannelLines(log, kDataVersionLogChannel);
  EXPECT_NE(std::find(moved.begin(), moved.end(), "Версия данных переведена в 22"), moved.end());

  // Routine 1 (version 0) and routine 21 (version 8) filled their data; routine 3 (version 2) made no user.
  EXPECT_EQ(world.Numbered(*world.Variables, kVariableKey, kVariableText), Expected(ContractVariables()));
  EXPECT_EQ(world.Numbered(*world.Groups, kGroupKey, kGroupText), Expected(GoodsGroups()));
  EXPECT_EQ(world.UserNames(), (std::vector<std::string>{"system", "admin", "designer", "user"}));

  // Routine 40's pointer fix: element 38 of the summary's array refers to group 38, group 13 is flagged.
  uint32_t group38 = 0, group13 = 0;
  world.Read([&] {
    const std::vector<uint32_t> groups = ObjectsOfClass(*world.Groups);
    group38 = FindObjectByNumber(groups, kGroupKey, 38);
    group13 = FindObjectByNumber(groups, kGroupKey, 13);
  });
  ASSERT_NE(group38, 0u);
  EXPECT_EQ(world.Ref(summary, kSummaryArray, 38), group38);
  EXPECT_EQ(world.Ref(summary, kSummaryArray, 37), 0u);
  EXPECT_TRUE(world.Logic(group13, kGroupFlag));
  EXPECT_FALSE(world.Logic(group38, kGroupFlag));
}

TEST_F(FirstAppTask, RoutineOneFixesWhatDiffersAndTheSecondRunChangesNothing) {
  const uint32_t wrong = world.Store(*world.Variables, kVariableKey, 3, kVariableText, "старый текст"_cp);
  const uint32_t foreign = world.Store(*world.Variables, kVariableKey, 99, kVariableText, "своя"_cp);
  world.SetVersion(22);  // only routine 1 (version 0) runs
  Start();
  auto stored = world.Numbered(*world.Variables, kVariableKey, kVariableText);
  ASSERT_EQ(stored.size(), 66u);  // 64 made, number 3 kept and corrected, 99 left
  EXPECT_EQ(world.Text(wrong, kVariableText), std::string("Договор.Оплата.Срок Заключения (год, месяц, день)"_cp));
  EXPECT_EQ(world.Text(foreign, kVariableText), std::string("своя"_cp));
  std::sort(stored.begin(), stored.end());
  stored.erase(std::remove_if(stored.begin(), stored.end(), [](const auto& e) { return e.first == 99; }), stored.end());
  EXPECT_EQ(stored, Expected(ContractVariables()));

  const int32_t last = world.engine->GetLastId();
  Start();
  EXPECT_EQ(world.engine->GetLastId(), last);  // nothing journaled, no transaction
  EXPECT_EQ(world.Numbered(*world.Variables, kVariableKey, kVariableText).size(), 66u);
  EXPECT_EQ(world.Version(), 22);
}

TEST_F(FirstAppTask, GoodsGroupsStartAtTwelveAndLeaveLowerNumbersAlone) {
  const uint32_t own = world.Store(*world.Groups, kGroupKey, 5, kGroupText, "своя группа"_cp);
  const uint32_t twelve = world.Store(*world.Groups, kGroupKey, 12, kGroupText, "мясо"_cp);
  world.SetVersion(7);
  Start();
  EXPECT_EQ(world.Text(own, kGroupText), std::string("своя группа"_cp));
  EXPECT_EQ(world.Text(twelve, kGroupText), std::string("мясо и птица"_cp));
  auto groups = world.Numbered(*world.Groups, kGroupKey, kGroupText);
  ASSERT_EQ(groups.size(), 37u);  // group 12 not made again
  EXPECT_EQ(groups.front(), std::make_pair(5, std::string("своя группа"_cp)));
  groups.erase(groups.begin());
  std::sort(groups.begin(), groups.end());
  EXPECT_EQ(groups, Expected(GoodsGroups()));
  EXPECT_EQ(groups.front().first, 12);
}

// A base without "designer": "admin" (found without regard to case) gets the setting's password and P;
// the other users P and Q; a new "administrator" Q and R and the setting's password. The missing user
// is logged on the task's channel; the password reaches no log line.
TEST_F(FirstAppTask, TheUsersRoutinePreparesAdminWithoutDesignerAndLogsTheMissingUser) {
  std::ofstream(world.tmp.Path() / "config.ini", std::ios::binary) << "[users]\r\nBuiltInPassword=k7-Sg\r\n";
  TScopedConfig scope;
  const std::vector<uint32_t> made = world.MakeUsers({"system", "Admin", "user", std::string("Иван"_cp)}, "старый"_cp);
  world.SetVersion(1);  // routine 3 (version 2, model version 1) runs
  TLogCapture log;
  Start();
  EXPECT_EQ(world.Version(), 22);

  const std::vector<std::string> lines = ChannelLines(log, kFirstAppTaskChannel);
  EXPECT_EQ(lines, (std::vector<std::string>{"Внимание! Пользователь \"designer\" не найден в базе."}));
  for (const std::string& line : log.Get()) EXPECT_EQ(line.find("k7-Sg"), std::string::npos) << line;

  const auto [p, q, r] = world.UserFlags;
  EXPECT_EQ(world.Login("admin", "k7-Sg"), made[1]);
  EXPECT_EQ(world.Login("admin", "старый"_cp), 0u);
  EXPECT_TRUE(world.Logic(made[1], p));
  for (size_t i : {size_t{0}, size_t{2}, size_t{3}}) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(world.Logic(made[i], p));
    EXPECT_TRUE(world.Logic(made[i], q));
    EXPECT_FALSE(world.Logic(made[i], r));
  }
  EXPECT_EQ(world.Login("system", "старый"_cp), made[0]);  // only "designer" and "admin" get the password

  const std::vector<std::string> names = world.UserNames();
  ASSERT_EQ(names.size(), 5u);
  EXPECT_EQ(names.back(), "administrator");
  const uint32_t administrator = world.Login("administrator", "k7-Sg");
  ASSERT_NE(administrator, 0u);
  EXPECT_FALSE(world.Logic(administrator, p));
  EXPECT_TRUE(world.Logic(administrator, q));
  EXPECT_TRUE(world.Logic(administrator, r));
  EXPECT_EQ(world.Login("administrator", ""), 0u);
}

// A model without one of the users routine's declarations: the routine fails with a message naming
// it, its session is discarded (no password set, no user made) and the data version stays.
TEST_F(FirstAppTask, AMissingUsersDeclarationFailsTheRoutineAndWritesNothing) {
  const std::vector<uint32_t> made = world.MakeUsers({"admin", "designer"}, "старый"_cp);
  world.Declaration().ForgetEntity(world.Declaration().GetEntity(kUsersDeclR));
  world.SetVersion(1);
  EXPECT_EQ(ToUtf8(MessageOf([&] { Start(); })), "В метаданных нет атрибута пользователей 8928");
  EXPECT_EQ(world.Version(), 1);
  EXPECT_EQ(world.Login("admin", "старый"_cp), made[0]);
  EXPECT_EQ(world.UserNames(), (std::vector<std::string>{"admin", "designer"}));
}

TEST_F(FirstAppTask, RoutineNineteenSuspendsTheRangeCheckOnlyWhileItRecalculates) {
  uint32_t ranges = 0;
  world.Modify([&] {
    DoAction_CreateObject(*world.Ranges, ranges);
    DoAction_SetCurrent(kRootObjectId);
    DoAction_ListObject(kRootRanges, 0, ranges);
  });
  world.SetVersion(6);
  Start();
  // Routine 18 recalculates over the same list with the check on, routine 19 its three with it off.
  EXPECT_EQ(world.DataEngine->FlagsSeen, (std::vector<uint8_t>{0, 1, 1, 1}));
  EXPECT_EQ(world.RangeAttr->DataVersionRewrite, 0);
  EXPECT_EQ(world.Version(), 22);
}

// A recalculation of routine 19 that fails (the root lacks the list it starts from) passes the error on
// and leaves the flag as it was, whichever it was.
TEST(FirstAppTaskRangeCheck, AFailingRecalculationPutsTheFlagBack) {
  for (uint8_t previous : {uint8_t{0}, uint8_t{1}}) {
    SCOPED_TRACE(previous);
    TDVWorld world(kFirstAppConfigId, false);
    TFirstAppTaskDVAlt task;
    world.RangeAttr->DataVersionRewrite = previous;
    const TTaskDVAltFunc& routine = *task.Routines[18];
    ASSERT_EQ(ToUtf8(routine.Name), "Пересчет: Договор<>ТСМ 2");
    task.Engine = world.engine.get();
    EXPECT_FALSE(MessageOf([&] { routine.Routine(task); }).empty());
    task.Engine = nullptr;
    EXPECT_EQ(world.RangeAttr->DataVersionRewrite, previous);
  }
}

// The second and third tasks run on a model of their own id only: the one that ran logs its missing
// user on its channel and sets the others' passwords; the first task's data stays unmade.
TEST(OtherAppTasks, EachRunsOnlyOnAModelWithItsId) {
  struct TCase {
    std::string_view Config, Ran, NotRan;
  };
  for (const TCase& c : {TCase{kSecondAppConfigId, kSecondAppTaskChannel, kThirdAppTaskChannel},
                         TCase{kThirdAppConfigId, kThirdAppTaskChannel, kSecondAppTaskChannel}}) {
    SCOPED_TRACE(std::string(c.Ran));
    TDVWorld world(c.Config);
    std::ofstream(world.tmp.Path() / "config.ini", std::ios::binary) << "[users]\r\nBuiltInPassword=k7-Sg\r\n";
    TScopedConfig scope;
    const std::vector<uint32_t> made = world.MakeUsers({"admin", "DESIGNER", "user"}, "старый"_cp);
    InitFirstAppTaskDVAltUnit();
    InitSecondAppTaskDVAltUnit();
    InitThirdAppTaskDVAltUnit();
    TLogCapture log;
    RunDataVersionTasks(*world.engine);
    DoneThirdAppTaskDVAltUnit();
    DoneSecondAppTaskDVAltUnit();
    DoneFirstAppTaskDVAltUnit();
    EXPECT_EQ(ChannelLines(log, c.Ran), (std::vector<std::string>{"Внимание! Пользователь \"system\" не найден в базе."}));
    EXPECT_TRUE(ChannelLines(log, c.NotRan).empty());
    EXPECT_EQ(world.Login("admin", "k7-Sg"), made[0]);
    EXPECT_EQ(world.Login("designer", "k7-Sg"), made[1]);
    EXPECT_EQ(world.Login("user", "старый"_cp), made[2]);
    EXPECT_TRUE(world.Numbered(*world.Variables, kVariableKey, kVariableText).empty());
    EXPECT_EQ(world.Version(), 1);
  }
}

}  // namespace
}  // namespace kx::dv_tests
