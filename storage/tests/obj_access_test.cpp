/*
 * Exercises the table of cells through which object states reach cached objects, mostly by
 * following a cell through its life. A cell leaves the free chain, gets a status and an image, and
 * on its last release joins the unused objects; once the cache takes the image back it joins the
 * unused clean cells, still mapped to its identifier. When free cells run short, the table takes
 * such unused cells again and clears their mapping. The fixture's `control` owns the table and the
 * cache the tests share, so a test that takes cells by hand puts them back, and several finish by
 * checking that all cells are in chains.
 */
#include "storage/obj_access.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "foundation/tests/log_capture.h"
#include "storage/tests/service_fixture.h"

namespace kx {
namespace {

using namespace kx::testing;
using control_access::TReadState;
using control_access::TWriteState;

using CellTable = ServiceFixture;

// Index 0 names no cell, so a table of size 16 starts with 15 free ones. After 14 are taken the
// last stays back, and with nothing unused to take instead the next request raises.
TEST_F(CellTable, OffersSizeMinusOneCellsAndKeepsTheLastFreeOneBack) {
  Start();
  EXPECT_EQ(Cells().FreeCount(), 15);
  std::vector<int32_t> taken;
  for (int i = 0; i < 14; ++i) taken.push_back(Cells().GetFreeCell());
  EXPECT_EQ(Cells().FreeCount(), 1);
  ExpectServiceError([&] { Cells().GetFreeCell(); }, secNoFreeCells, kNoFreeCells);
  try {
    Cells().GetFreeCell();
  } catch (const EKxService& e) {
    EXPECT_TRUE(e.Hidden);
    EXPECT_FALSE(e.Critical);
  }
  // Unused cells are taken instead: clean ones first, then objects oldest first.
  TStaticObjAccess& clean = *Cells().Cell(taken[0]);
  // The state a released cell would have is built by hand. The identifier and the control's index
  // entry must agree, because the checks below expect reuse to reset that entry to 0.
  clean.FStatus = cstBase;
  clean.FisStored = true;
  clean.SetKeptIDO(3);
  control.SetCellIndex(3, clean.TableIndex);
  Cells().AddUnusedClean(clean);
  TStaticObjAccess& object = *Cells().Cell(taken[1]);
  object.FStatus = cstBase;
  object.FisStored = true;
  object.FMemory = camAccess;
  object.SetImage(Cells().Cell(1) ? control.Cache().CopyIn(MarkedObject(4, 0).release()) : nullptr);
  control.SetCellIndex(4, object.TableIndex);
  Cells().AddUnusedObject(object);
  EXPECT_EQ(Cells().GetFreeCell(), taken[0]);
  EXPECT_EQ(control.GetCellIndex(3), 0);
  EXPECT_EQ(Cells().GetFreeCell(), taken[1]);
  EXPECT_EQ(control.GetCellIndex(4), 0);
  EXPECT_EQ(object.Image(), nullptr);
  EXPECT_EQ(object.FStatus, cstOutside);
  // Both reclaimed cells were handed out again under their old indexes, so each index in `taken`
  // is in use once and can be put back once.
  for (int32_t i : taken) Cells().PutFree(*Cells().Cell(i));
  ExpectAllCellsInChains();
}

// Resident memory of this process in bytes.
int64_t ResidentBytes() {
  // The first two fields of statm are total and resident size, both counted in pages, hence the
  // multiplication by the page size.
  std::ifstream statm("/proc/self/statm");
  int64_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * int64_t(sysconf(_SC_PAGESIZE));
}

TEST(CellTableGrowth, ABigTableTakesMemoryOnlyForCellsInUseAndHandsThemOutAsAFullTableWould) {
  constexpr int32_t kSize = 1048575;
  TControlAccessTable table;
  const int64_t before = ResidentBytes();
  // Growth may reach at most a twentieth of the full table; the same bound is checked again at the
  // end, after 3000 cells were taken and a far one was touched.
  table.Init(kSize, nullptr);
  // Built whole, the table would hold kSize cells of this size at once.
  EXPECT_LT(ResidentBytes() - before, int64_t(sizeof(TStaticObjAccess)) * kSize / 20);
  EXPECT_EQ(table.FreeCount(), kSize - 1);
  EXPECT_EQ(table.FreeHead(), 1);
  for (int32_t i = 1; i <= 3000; ++i) ASSERT_EQ(table.GetFreeCell(), i);
  // A cell named before it is handed out is a free cleared cell and changes nothing in the order.
  TStaticObjAccess& far = *table.Cell(700000);
  EXPECT_EQ(far.TableIndex, 700000);
  EXPECT_TRUE(far.FisUnused);
  EXPECT_EQ(far.FStatus, cstOutside);
  {
    TCellLockGuard lock(table);
    table.PutFree(*table.Cell(10));
    table.PutFree(*table.Cell(20));
  }
  EXPECT_EQ(table.FreeCount(), kSize - 1 - 3000 + 2);
  // Returned cells come back last in, first out: 20 was put back after 10 and so leads. Once both
  // are used, the untouched run goes on at 3001.
  EXPECT_EQ(table.FreeHead(), 20);
  EXPECT_EQ(table.GetFreeCell(), 20);
  EXPECT_EQ(table.GetFreeCell(), 10);
  EXPECT_EQ(table.GetFreeCell(), 3001);
  ExpectServiceError([&] { table.Cell(kSize); }, secBadCellIndex, kBadCellIndex);
  EXPECT_LT(ResidentBytes() - before, int64_t(sizeof(TStaticObjAccess)) * kSize / 20);
  table.Shutdown();
  EXPECT_FALSE(table.Inited());
}

TEST_F(CellTable, CountsOutsideZeroTo4095AndIndexesOutsideTheTableRaise) {
  Start();
  TStaticObjAccess& c = *Cells().Cell(Cells().GetFreeCell());
  // 4095 is the highest count allowed. A refused value must leave the count as it was, which the
  // check after the two errors shows.
  c.SetCount(4095);
  ExpectServiceError([&] { c.SetCount(4096); }, secBadCellCount, kBadCellCount);
  ExpectServiceError([&] { c.SetCount(-1); }, secBadCellCount);
  EXPECT_EQ(c.FCount, 4095);
  c.SetCount(0);
  // Index 0 stands for "no cell" and gives null without an error, while 16, the first index past
  // the end, and negative ones raise.
  EXPECT_EQ(Cells().Cell(0), nullptr);
  ExpectServiceError([&] { Cells().Cell(16); }, secBadCellIndex, kBadCellIndex);
  ExpectServiceError([&] { Cells().Ref(-5); }, secBadCellIndex);
  Cells().PutFree(c);
}

TEST_F(CellTable, AReleasedBaseGoesToUnusedObjectsThenTheCacheUnloadsItToUnusedClean) {
  Seed(2);
  Start();
  {
    TReadState r(&control);
    r.Open();
    EXPECT_EQ(ReadMark(r, 1), 1u);
    EXPECT_EQ(ReadMark(r, 2), 2u);
    r.Close();
  }
  EXPECT_EQ(Cells().UnusedObjectCount(), 2);
  const int32_t oldest = Cells().UnusedObjectHead();
  TStaticObjAccess& c = *Cells().Cell(oldest);
  EXPECT_TRUE(c.IsUnOb());
  EXPECT_EQ(c.GetIDO(), 1u);
  bool wasStatic = false;
  // The result is the number of bytes given back, here the one 32-byte image of the oldest unused
  // cell. The cell itself is not freed: it changes chains and keeps its index and identifier.
  EXPECT_EQ(Cells().TryFreeMemoryForCache(wasStatic), 32u);
  EXPECT_TRUE(wasStatic);
  EXPECT_TRUE(c.IsUnCl());
  EXPECT_EQ(Cells().UnusedCleanHead(), oldest);
  EXPECT_EQ(c.GetIDO(), 1u);  // still mapped, IDO kept
  EXPECT_EQ(control.GetCellIndex(1), oldest);
  // Reading again loads it back from the store.
  TReadState r(&control);
  r.Open();
  EXPECT_EQ(ReadMark(r, 1), 1u);
  r.Close();
  // Reading object 1 took its cell out of the clean chain, and closing the state queued it with
  // the loaded ones, so the counts go from 1 and 1 to 0 and 2.
  EXPECT_EQ(Cells().UnusedCleanCount(), 0);
  EXPECT_EQ(Cells().UnusedObjectCount(), 2);
  ExpectAllCellsInChains();
}

TEST_F(CellTable, ARedirectedModificationReleasedUnchangedDropsItsReferenceAndIsFreed) {
  Seed(1);
  Start();
  TWriteState w(&control);
  TObjAccess* a = w.GetObjAccess(1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->FMemory, camRedirect);
  EXPECT_EQ(a->FStatus, cstModification);
  // A redirected cell has no image of its own: FPE holds the index of the base cell, whose FNE
  // points back and whose count of 1 keeps it in use. Both links must go when the modification is
  // dropped.
  TObjAccess* base = Cells().Ref(a->FPE);
  EXPECT_EQ(base->FCount, 1);
  EXPECT_EQ(base->FNE, a->GetIndex());
  {
    TCellLockGuard lock(Cells());
    EXPECT_EQ(Mark(a->GetObject()), 1u);  // reads through
  }
  a->Release();
  EXPECT_EQ(w.Count(), 0);  // left the state's chain
  EXPECT_EQ(base->FCount, 0);
  EXPECT_EQ(base->FNE, 0);
  EXPECT_EQ(Cells().UnusedObjectCount(), 1);
  w.Close();
  ExpectAllCellsInChains();
}

TEST_F(CellTable, GetObjectOfAnUnloadedCellOnlyLogsOfALoadingCellRaises) {
  Start();
  TLogCapture log;
  TStaticObjAccess& c = *Cells().Cell(Cells().GetFreeCell());
  {
    TCellLockGuard lock(Cells());
    EXPECT_EQ(c.GetObject(), nullptr);
    c.FMemory = camLoading;
    ExpectServiceError([&] { c.GetObject(); }, secWrongCellState, "Получение объекта у ячейки в состоянии загрузки! "_cp);
    // While loading, the identifier reads as 0, and the variant for tests gives a fixed marker
    // instead of raising.
    EXPECT_EQ(c.GetIDO(), 0u);
    EXPECT_EQ(c.GetIDOForTest(), 11111111u);
    // The loading state was forced by hand, so it is undone before the cell goes back to the free
    // chain.
    c.FMemory = camEmpty;
  }
  EXPECT_EQ(log.Get().front(), "ControlAccess: Error #92 : Получение объекта у пустой ячейки! ");
  // A dynamic cell that is not loaded raises even there.
  {
    TCellLockGuard lock(Cells());
    auto* d = new TDynamicObjAccess(&control);
    d->FStatus = cstModification;
    EXPECT_EQ(Cells().DynamicCounter()->GetValue(), 1);
    ExpectServiceError([&] { d->GetObject(); }, secWrongCellState, "Получение объекта некорректно у ячейки этом состоянии!"_cp);
    ExpectServiceError([&] { d->SetMemory(camLoading); }, secInfo, "Динамические ячейки не могут иметь этот статус!"_cp);
    // Marked as loaded but without an image, the cell contradicts itself, which is reported as an
    // inconsistency and not as a wrong state.
    d->FMemory = camAccess;
    ExpectServiceError([&] { d->GetObject(); }, secInconsistent);
    delete d;
    EXPECT_EQ(Cells().DynamicCounter()->GetValue(), 0);
  }
  Cells().PutFree(c);
}

TEST_F(CellTable, QueueingACellAlreadyUnusedRaisesAndTextsDescribeCells) {
  Seed(1);
  Start();
  {
    TReadState r(&control);
    r.Open();
    ReadMark(r, 1);
    r.Close();
  }
  TStaticObjAccess& c = *Cells().Cell(Cells().UnusedObjectHead());
  // Closing the read state already queued this cell, so a second queueing would link it into the
  // chain twice.
  ExpectServiceError([&] { c.QueueReleased(); }, secInconsistent, kQueueReleasedTwice);
  const std::string text = ToUtf8(c.AsText());
  // Searching backwards from position 0 can only match at the start, so this is a prefix test;
  // what follows "A=" is left unchecked. Flags print as -1 here but as 1 in FieldsText.
  EXPECT_EQ(text.rfind("#" + std::to_string(c.TableIndex) +
                           " Тип = статик  IDO=1 DBV=0 Память = загружен; Статус/Уровень = базовое/0 Флаги Un=-1 St=-1"
                           " IsUnOb=-1 IsUnCl=0 Счетчик = 0 Указатели(NE=0 PE=0 NS=0 PS=0) A=",
                       0),
            0u)
      << text;
  EXPECT_EQ(c.FieldsText().rfind("FPE=0 FNE=0 FNext=0 FPrev=0 FCount=0 FLevel=0 FMemory=2 FStatus=1 FisDeleted=0 "
                                 "FisStored=1 FisUnused=1 FA=",
                                 0),
            0u);
}

TEST_F(CellTable, ShutdownReportsCellsStillInUse) {
  Start();
  std::vector<std::string> reports;
  control.ReportErrorHook = [&](TObjAccess&, std::string_view t) { reports.push_back(ToUtf8(t)); };
  TLogCapture log;
  TStaticObjAccess& c = *Cells().Cell(Cells().GetFreeCell());
  // With a status set and no chain holding it, the cell counts as still in use when the core
  // stops, which must give exactly one report through the hook besides the log lines.
  c.FStatus = cstBase;
  const auto index = c.TableIndex;  // the cell is gone after the stop
  control.StopCore();
  EXPECT_EQ(reports, (std::vector<std::string>{"TControlAccessTable.Shutdown: Неосвобожденная ячейка"}));
  const auto lines = log.Get();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "ControlAccess: Внимание! При завершении состояния остались не выгруженные ячейки!"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "ControlAccess: Неосвобожденная ячейка " + std::to_string(index)),
            lines.end());
}

}  // namespace
}  // namespace kx
