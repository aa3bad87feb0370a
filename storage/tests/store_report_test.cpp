// The bank store's report on stores the tests make: one small store's whole report pinned as text, and
// the lines that depend on the store's parts (reserve area, empty blocks, empty banks, changes).
#include <gtest/gtest.h>

#include <regex>

#include "platform/codepage.h"
#include "platform/tests/temp_folder.h"
#include "storage/standart_store.h"
#include "storage/tests/store_test_support.h"

namespace kx {
namespace {

using testing::MakeObject;
using testing::MakePlainObject;

struct ReportFixture : ::testing::Test {
  testing::TempFolder tmp;
  platform::TFixedClock clock{{2026, 12, 12, 10, 0, 0}};
  TKxSParams params;

  ReportFixture() {
    params.WorkPath = tmp.File("kxs/WorkArea");
    params.RollBackPath = tmp.File("kxs/RollBack");
    params.ClusterSize = 64;
    params.ClustersByBank = 64;  // 3 KiB bodies
    params.RollBackPointFrequency = 0;
  }
  std::unique_ptr<TStandartKxStore> Started() {
    auto s = std::make_unique<TStandartKxStore>(params, &clock);
    s->Open();
    s->Start();
    return s;
  }
  // One transaction that writes objects 1..count of `size` bytes.
  static void Commit(TStandartKxStore& s, uint32_t n, uint32_t count, uint32_t size = 100) {
    s.TransWrite(n, MakeObject(n).get(), true);
    for (uint32_t id = 1; id <= count; ++id) s.ObjWrite(id, MakePlainObject(id, size).get());
    s.SetDBVersion(n);
  }
  static void Restart(TStandartKxStore& s) {
    s.Stop();
    s.Start();
  }
  // The report in UTF-8, the temporary folder written "<tmp>".
  std::vector<std::string> Report(TStandartKxStore& s) {
    std::vector<std::string> lines;
    s.GetInfo(lines);
    const std::string root = platform::Cp1251ToUtf8(tmp.File(""));
    for (std::string& l : lines) {
      l = platform::Cp1251ToUtf8(l);
      for (size_t p; (p = l.find(root)) != std::string::npos;) l.replace(p, root.size(), "<tmp>/");
    }
    return lines;
  }
  static std::string Joined(const std::vector<std::string>& lines) {
    std::string t;
    for (const std::string& l : lines) t += l + "\n";
    return t;
  }
  static bool Has(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
};

TEST_F(ReportFixture, SmallWorkingStoreReportPinned) {
  auto s = Started();
  Commit(*s, 1, 3);
  Restart(*s);
  Commit(*s, 2, 1, 300);  // object 1 grows and moves on: its old clusters count free
  // 4 KiB banks show as 0,00 MB; the banks changed since the restart are open (-1) and marked; object
  // 1's first record (2 of the 11 used clusters of bank 1) is free.
  EXPECT_EQ(Joined(Report(*s)), R"(
Размещение рабочей области: <tmp>/kxs/WorkArea
Размещение области отката: <tmp>/kxs/RollBack
Размещение резервного хранилища: 
Размер кластера - 64 байт
Размер банка - 0,00 Мбайт
Размер заголовка банка - 1024 байт
Кластеров в банке - 64 байт
Кластеров данных в банке - 48 штук
Колич. модифицируемых хвостовых банков данных- 3 штук
Следующий IDO=4, cледующий IDL=2147483647 : 
Оптимизация отключена

Рабочая область версия=1
       1 DAT списки m*
         1     -1/1      0,00  m*
       1 DAT объекты
         1      1/1      0,00 
       1 Карта m*
         1     -1/1      0,00  m*
       1 Объекты m*
         1     -1/1      0,00  18,18%(2)  m*

Архив рабочей области версия=1
       1 DAT списки
         1      1/1      0,00 
       1 DAT объекты
         1      1/1      0,00 
       1 Карта
         1      1/1      0,00 
       1 Объекты
         1      1/1      0,00 

Контрольные точки

    2 [ 1]
           2 Транзакции m* 1 > 2
             1     -1/1      0,00        1 >       2 <tmp>/kxs/RollBack/2026-12-12_000001/00001.kxj m*

Резервные контрольные точки не заданы.



m* - наличие модификаций

)");
}

TEST_F(ReportFixture, ReserveAreaSectionOnlyWhenSet) {
  {
    auto s = Started();
    Commit(*s, 1, 1);
    const auto lines = Report(*s);
    EXPECT_TRUE(Has(lines, "Резервные контрольные точки не заданы.")) << Joined(lines);
    EXPECT_FALSE(Has(lines, "Резервные контрольные точки\n"));
    s->Stop();
    s->Close();
  }
  params.WorkPath = tmp.File("kxs2/WorkArea");
  params.RollBackPath = tmp.File("kxs2/RollBack");
  params.FullJournalPath = tmp.File("kxs2/RollBack2");
  auto s = Started();
  Commit(*s, 1, 1);
  const auto lines = Report(*s);
  EXPECT_FALSE(Has(lines, "не заданы")) << Joined(lines);
  const auto reserve = std::find(lines.begin(), lines.end(), "Резервные контрольные точки");
  ASSERT_NE(reserve, lines.end()) << Joined(lines);
  // The reserve area's hot point and its journal follow.
  ASSERT_GT(lines.end() - reserve, 3);
  EXPECT_EQ(reserve[1], "");
  EXPECT_TRUE(std::regex_match(reserve[2], std::regex(R"(    \d+ \[ 1\].*)"))) << reserve[2];
  EXPECT_TRUE(Has(std::vector<std::string>(reserve, lines.end()), "Транзакции"));
}

TEST_F(ReportFixture, BlocksWithoutBanksHaveNoLine) {
  auto s = Started();
  auto lines = Report(*s);  // a fresh store: no banks anywhere, no checkpoint
  for (const char* caption : {"DAT списки", "DAT объекты", "Карта", "Объекты", "Транзакции"})
    EXPECT_FALSE(Has(lines, caption)) << caption << "\n" << Joined(lines);
  Commit(*s, 1, 1);
  s->MakeCheckpoint(std::string("вторая"_cp), 0);  // the new hot point has no journal yet
  lines = Report(*s);
  auto find = [&](const std::string& start) {
    return std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(start); });
  };
  const auto first = find("    0 [ 2]"), second = find("    1 [ 1]");
  ASSERT_NE(first, lines.end()) << Joined(lines);
  ASSERT_NE(second, lines.end()) << Joined(lines);
  ASSERT_LT(first, second);  // newest first
  EXPECT_FALSE(Has(std::vector<std::string>(first, second), "Транзакции")) << Joined(lines);
  EXPECT_TRUE(Has(std::vector<std::string>(second, lines.end()), "       1 Транзакции m* 1 > 1")) << Joined(lines);
}

TEST_F(ReportFixture, ObjectBankWithoutUsedClustersShowsWholeShareFree) {
  auto s = Started();
  Commit(*s, 1, 1);
  s->WorkArea()->Objects().AddBank();  // a bank with an empty body
  const auto lines = Report(*s);
  EXPECT_TRUE(Has(lines, "   100%(0)  m*")) << Joined(lines);
}

// While the store works the free column comes from the map table, after Stop from the map block, which
// Stop wrote: both give the same figures, and the " m*" marks are gone once the banks are closed.
TEST_F(ReportFixture, FreeColumnSameFromMapTableAndMapBlock) {
  auto s = Started();
  for (uint32_t n = 1; n <= 6; ++n) {
    if (n > 1) Restart(*s);
    Commit(*s, n, 8, 60 + 40 * n);
  }
  auto freeColumn = [](const std::vector<std::string>& lines, bool& anyModified) {
    std::vector<std::string> v;
    const std::regex bank(R"(^        \s*\d+ .*\s(\S+%)\((\d+)\) ( m\*)?$)");
    anyModified = false;
    for (const std::string& l : lines) {
      std::smatch m;
      if (!std::regex_match(l, m, bank)) continue;
      v.push_back(m[1].str() + "(" + m[2].str() + ")");
      anyModified |= m[3].matched;
    }
    return v;
  };
  bool modified = false;
  const auto working = freeColumn(Report(*s), modified);
  EXPECT_TRUE(modified);
  ASSERT_GE(working.size(), 2u);
  EXPECT_NE(working.front(), "0,00%(0)");  // rewritten objects left free clusters behind
  s->Stop();
  const auto lines = Report(*s);
  EXPECT_EQ(freeColumn(lines, modified), working) << Joined(lines);
  EXPECT_FALSE(modified);
  for (const std::string& l : lines) EXPECT_FALSE(l.ends_with(" m*")) << l;
  s->Close();
}

}  // namespace
}  // namespace kx
