// Synchronising and importing tasks into a data engine on a temporary store, the server half called
// in-process through its command handler.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "foundation/errors.h"
#include "foundation/tests/log_capture.h"
#include "plugins/tests/import_world.h"

namespace kx::import_tests {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Builds small text tables, maps their columns to attributes, synchronises the task and imports
// it, then compares the store with the rows. Synchronising links unique values and key cells to
// stored objects, and reference cells to rows of other tables. Importing sends one transaction for
// each row that goes, and ImportAll ends the synchronised state, so a further import needs a new
// synchronisation. The server's Finds and Applies counters show how many calls each step cost, and
// the UI object collects progress, messages and notices. ErrorOf serves the cases where a step
// raises instead of returning false.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

// Looks for the text anywhere in a line, byte by byte. The caller must therefore give it in the
// encoding of the lines: the _cp form for UI progress, UTF-8 for the captured log.
bool HasLine(const std::vector<std::string>& lines, const std::string& utf8) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(utf8) != std::string::npos; });
}

// Keeps the order in which the objects are listed and keeps duplicates, so the tests can check the
// order of import and repeated names as well.
std::vector<std::string> Names(TImportWorld& w, TType& type, const TAttr& name) {
  std::vector<std::string> out;
  for (uint32_t ido : w.Listed(type)) out.push_back(w.Text(ido, name));
  return out;
}

// goods.txt: name and price; the table fills both.
TIDSTable& GoodsWithPrices(TImportWorld& w, const Rows& rows, bool uniqueName = false) {
  w.WriteTable("goods.txt", {"Name", "Price"}, rows);
  TIDSTable& goods = w.AddTable("goods.txt", w.Goods);
  // Columns are counted from 1 while rows are counted from 0, here and in the tests below. Only
  // the name can be made unique; the price never is.
  TImportWorld::Fill(goods, 1, *w.Goods, *w.GoodsName, uniqueName);
  TImportWorld::Fill(goods, 2, *w.Goods, *w.GoodsPrice);
  return goods;
}

// goods.txt: name and the supplier's name, linked by key to the stored suppliers.
TIDSTable& GoodsLinkedToSuppliers(TImportWorld& w, const Rows& rows) {
  w.WriteTable("goods.txt", {"Name", "Supplier"}, rows);
  TIDSTable& goods = w.AddTable("goods.txt", w.Goods);
  TImportWorld::Fill(goods, 1, *w.Goods, *w.GoodsName);
  // The cell holds a supplier's name and the link is made by looking that name up in the store, so
  // a supplier must already be stored for its cell to match.
  TImportWorld::LinkByKey(goods, 2, *w.Goods, *w.GoodsSupplier, *w.SupplierName);
  return goods;
}

TEST(ImportSync, WithoutUniqueColumnsOrLinksNoServerCallIsMadeAndEveryRowBecomesAnObject) {
  TImportWorld w;
  // "Saw" appears twice on purpose. With no unique column the rows are not compared with each
  // other, so three rows give three applies and two objects of the same name.
  GoodsWithPrices(w, {{"Saw", "10"}, {"Bolt", "2"}, {"Saw", "11"}});
  ASSERT_TRUE(w.importer->Synchronise(*w.task));
  EXPECT_EQ(w.server->Finds, 0);
  EXPECT_TRUE(w.importer->CanImportAll(*w.task));
  w.importer->ImportAll(*w.task);
  EXPECT_EQ(w.server->Applies, 3);
  EXPECT_EQ(Names(w, *w.Goods, *w.GoodsName), (std::vector<std::string>{"Saw", "Bolt", "Saw"}));
  std::vector<std::string> prices;
  for (uint32_t ido : w.Listed(*w.Goods)) prices.push_back(w.Text(ido, *w.GoodsPrice));
  EXPECT_EQ(prices, (std::vector<std::string>{"10", "2", "11"}));
  // Every object is the row's linked and written object.
  TIDSTable& goods = *w.task->Table(1);
  // Row 1 is "Bolt" and was sent second, so it must hold the number of the second listed object,
  // both as written and as linked.
  EXPECT_EQ(goods.RowStateOrDefault(1).WrittenObject(), w.Listed(*w.Goods)[1]);
  EXPECT_EQ(goods.RowStateOrDefault(1).LinkedObject(), w.Listed(*w.Goods)[1]);
  EXPECT_TRUE(HasLine(w.ui.Progress, std::string("Импорт объектов в таблицу ["_cp) + "goods]"));
}

TEST(ImportSync, AUniqueColumnImportsOneObjectPerDistinctValueInValueOrder) {
  TImportWorld w;
  // The two "Saw" rows differ in price, so the stored price tells which of them was used. Four
  // rows with three distinct names give three lookups and three objects.
  GoodsWithPrices(w, {{"Saw", "10"}, {"Clamp", "4"}, {"Saw", "12"}, {"Bolt", "2"}}, true);
  ASSERT_TRUE(w.importer->Synchronise(*w.task));
  EXPECT_EQ(w.server->Finds, 3) << "one lookup per distinct value";
  w.importer->ImportAll(*w.task);
  EXPECT_EQ(Names(w, *w.Goods, *w.GoodsName), (std::vector<std::string>{"Bolt", "Clamp", "Saw"}));
  // The first file row of a value is the one imported.
  EXPECT_EQ(w.Text(w.Listed(*w.Goods)[2], *w.GoodsPrice), "10");
  EXPECT_TRUE(HasLine(w.ui.Progress, std::string("Идет индексирование таблицы \"goods\""_cp)));
  EXPECT_TRUE(HasLine(w.ui.Progress, std::string("Поиск объектов в базе для колонки уникальности таблицы \"goods\""_cp)));
}

TEST(ImportSync, ASkippedRowIsNotSentAndASkippedCellLeavesOnlyItsAttributeUnset) {
  TImportWorld w;
  TIDSTable& goods = GoodsWithPrices(w, {{"Saw", "10"}, {"Bolt", "2"}, {"Clamp", "4"}});
  ASSERT_TRUE(w.importer->Synchronise(*w.task));
  // Skipping the row drops "Saw" entirely, while skipping column 2 of row 1 still sends "Bolt" but
  // without its price. That makes two applies for three rows.
  goods.RowState(0).SetRowAction(kRowActionSkip);
  goods.RowState(1).SetCellFlags(2, kCellSkipValue);
  w.importer->ImportAll(*w.task);
  EXPECT_EQ(w.server->Applies, 2);
  const std::vector<uint32_t> stored = w.Listed(*w.Goods);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(w.Text(stored[0], *w.GoodsName), "Bolt");
  EXPECT_EQ(w.Text(stored[0], *w.GoodsPrice), "");
  EXPECT_EQ(w.Text(stored[1], *w.GoodsPrice), "4");
  // A row that was not sent must not claim an object.
  EXPECT_EQ(goods.RowStateOrDefault(0).WrittenObject(), 0u);
}

// A link-by-key cell naming no stored object blocks the full import until the cell or the row is
// skipped; then the row goes without the link, the others with theirs.
TEST(ImportSync, AnUnmatchedKeyBlocksTheFullImportUntilTheCellOrTheRowIsSkipped) {
  struct TCase {
    const char* Name;
    // Applied after the conflict has been seen, to settle it in one of the two ways. Imported
    // lists the goods that must be stored afterwards.
    std::function<void(TIDSTable&)> Resolve;
    std::vector<std::string> Imported;
  };
  const std::vector<TCase> cases = {
      {"cell skipped", [](TIDSTable& t) { t.RowState(1).SetCellFlags(2, kCellSkipValue); }, {"Saw", "Bolt"}},
      {"row skipped", [](TIDSTable& t) { t.RowState(1).SetRowAction(kRowActionSkip); }, {"Saw"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TImportWorld w;
    const uint32_t alpha = w.Store(*w.Supplier, *w.SupplierName, {"Alpha"})[0];
    // Only Alpha is stored, so row 0 links and row 1, naming Gamma, is the one with the conflict.
    TIDSTable& goods = GoodsLinkedToSuppliers(w, {{"Saw", "Alpha"}, {"Bolt", "Gamma"}});
    ASSERT_TRUE(w.importer->Synchronise(*w.task));
    EXPECT_EQ(w.importer->CellConflictText(goods, 1, 2), std::string(kCellObjectMissing));
    EXPECT_EQ(w.importer->CellConflictText(goods, 0, 2), "");
    const TRowConflicts row = w.importer->RowConflicts(goods, 1);
    EXPECT_TRUE(row.HasConflicts);
    EXPECT_FALSE(row.Resolved);
    EXPECT_EQ(row.Description, std::string(kRowHasConflicts));
    EXPECT_FALSE(w.importer->RowConflicts(goods, 0).HasConflicts);
    // One unresolved cell is enough to make the whole task blocking, even though the other row is
    // in order.
    EXPECT_TRUE(w.importer->TaskConflicts(*w.task).Blocking);
    EXPECT_FALSE(w.importer->CanImportAll(*w.task));

    c.Resolve(goods);
    EXPECT_TRUE(w.importer->RowConflicts(goods, 1).Resolved);
    const TTableConflicts task = w.importer->TaskConflicts(*w.task);
    // Skipping settles a conflict but does not remove it: HasConflicts stays true, and only
    // Blocking decides whether the full import may run.
    EXPECT_TRUE(task.HasConflicts);
    EXPECT_FALSE(task.Blocking);
    ASSERT_TRUE(w.importer->CanImportAll(*w.task));
    w.importer->ImportAll(*w.task);
    EXPECT_EQ(Names(w, *w.Goods, *w.GoodsName), c.Imported);
    const std::vector<uint32_t> stored = w.Listed(*w.Goods);
    EXPECT_EQ(w.Ref(stored[0], *w.GoodsSupplier), alpha);
    // Only the case that skips the cell stores a second good, and that one must have no supplier.
    if (stored.size() > 1) {
      EXPECT_EQ(w.Ref(stored[1], *w.GoodsSupplier), 0u);
    }
    EXPECT_EQ(goods.RowStateOrDefault(1).Flags() & kRowImportFailed, 0) << "sent without problems";
  }
}

// The referring table comes first in the task; the referenced table is imported first all the same,
// and a value it lacks becomes a row of its own.
TEST(ImportSync, AMissingReferenceValueAddsARowToTheReferencedTableWhichIsImportedFirst) {
  TImportWorld w;
  w.WriteTable("goods.txt", {"Name", "Supplier"}, {{"Saw", "Alpha"}, {"Bolt", "Beta"}, {"Clamp", "Alpha"}});
  w.WriteTable("suppliers.tbl", {"Name"}, {{"Alpha"}});
  TIDSTable& goods = w.AddTable("goods.txt", w.Goods);
  TIDSTable& suppliers = w.AddTable("suppliers.tbl", w.Supplier);
  TImportWorld::Fill(goods, 1, *w.Goods, *w.GoodsName);
  // Column 2 of goods refers to table 2, column 1, which is the supplier's name. Tables are
  // numbered from 1 in the order they were added.
  TImportWorld::Refer(goods, 2, 2, 1, *w.Goods, w.GoodsSupplier);
  TImportWorld::Fill(suppliers, 1, *w.Supplier, *w.SupplierName);
  suppliers.RowState(0).SetFlags(kRowImportFailed);  // from an earlier import: kept when rows are added
  ASSERT_TRUE(w.importer->Synchronise(*w.task));
  // "Beta" is the only value the suppliers lack, so one row is added to the one from the file.
  // "Alpha" occurs twice in goods but is already there and adds nothing.
  ASSERT_EQ(suppliers.RowCount(), 2);
  EXPECT_EQ(suppliers.RowStateOrDefault(0).Flags(), kRowImportFailed);
  EXPECT_EQ(suppliers.CellText(0, 1), "Beta");
  EXPECT_EQ(w.server->Finds, 0) << "reference linking needs no server call";
  EXPECT_TRUE(HasLine(w.ui.Progress, std::string("Идет связывание таблицы \"goods\" с \"suppliers\""_cp)));
  // The goods need the numbers of the supplier objects, which exist only once the suppliers have
  // been stored. Hence the order is the reverse of the one in the task.
  EXPECT_EQ(w.importer->ImportOrder(*w.task), (std::vector<TIDSTable*>{&suppliers, &goods}));
  w.importer->ImportAll(*w.task);
  EXPECT_EQ(Names(w, *w.Supplier, *w.SupplierName), (std::vector<std::string>{"Alpha", "Beta"}));
  std::vector<std::string> supplierOfGoods;
  // Follows the stored reference back to the supplier's name, which proves that each good points
  // at the right object and not merely at some object.
  for (uint32_t ido : w.Listed(*w.Goods)) supplierOfGoods.push_back(w.Text(w.Ref(ido, *w.GoodsSupplier), *w.SupplierName));
  EXPECT_EQ(supplierOfGoods, (std::vector<std::string>{"Alpha", "Beta", "Alpha"}));
}

// A referenced table unique by the referenced column serves as its own index; unique by another
// column it gets an index of the referenced column (its rows are not ordered by that one).
TEST(ImportSync, AReferencedTableUniqueByAnotherColumnIsIndexedByTheReferencedColumn) {
  TImportWorld w;
  w.WriteTable("goods.txt", {"Name", "Supplier"}, {{"Saw", "Zeta"}, {"Bolt", "Alpha"}});
  // Ordered by code, the names run Zeta, Alpha, Mu. A lookup that took these rows to be sorted by
  // name could miss a value and add a row for it, which the row count below would reveal.
  w.WriteTable("suppliers.txt", {"Code", "Name"}, {{"1", "Zeta"}, {"2", "Alpha"}, {"3", "Mu"}});
  TIDSTable& goods = w.AddTable("goods.txt", w.Goods);
  TIDSTable& suppliers = w.AddTable("suppliers.txt", w.Supplier);
  TImportWorld::Fill(goods, 1, *w.Goods, *w.GoodsName);
  // The reference goes to column 2, the name, while column 1 is the unique one.
  TImportWorld::Refer(goods, 2, 2, 2, *w.Goods, w.GoodsSupplier);
  suppliers.Column(1)->SetBool(6, true);  // unique by the code, which is not imported
  TImportWorld::Fill(suppliers, 2, *w.Supplier, *w.SupplierName);
  ASSERT_TRUE(w.importer->Synchronise(*w.task));
  EXPECT_EQ(suppliers.RowCount(), 3) << "every value found, nothing added";
  w.importer->ImportAll(*w.task);
  std::vector<std::string> supplierOfGoods;
  for (uint32_t ido : w.Listed(*w.Goods)) supplierOfGoods.push_back(w.Text(w.Ref(ido, *w.GoodsSupplier), *w.SupplierName));
  EXPECT_EQ(supplierOfGoods, (std::vector<std::string>{"Zeta", "Alpha"}));
}

TEST(ImportSync, ASecondImportNeedsANewSynchronisation) {
  TImportWorld w;
  TIDSTable& goods = GoodsWithPrices(w, {{"Saw", "10"}, {"Bolt", "2"}}, true);
  ASSERT_TRUE(w.importer->Synchronise(*w.task));
  w.importer->ImportAll(*w.task);
  // The import changed the store, so the links found before it no longer describe it, and a full
  // import is refused until they are found again.
  EXPECT_FALSE(w.task->Synchronised());
  EXPECT_FALSE(w.importer->CanImportAll(*w.task));
  // Emptied so that the check below covers only the second synchronisation.
  w.ui.Messages.clear();
  // Synchronised again, the unique values now find the objects the first import made.
  ASSERT_TRUE(w.importer->Synchronise(*w.task));
  EXPECT_TRUE(w.ui.Messages.empty());
  const std::vector<uint32_t> stored = w.Listed(*w.Goods);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(goods.RowStateOrDefault(0).LinkedObject(), stored[0]);  // "Bolt", first by value
  EXPECT_EQ(goods.RowStateOrDefault(1).LinkedObject(), stored[1]);
  // Written over, not made again.
  goods.RowState(0).SetRowAction(kRowActionOverwrite);
  goods.RowState(1).SetRowAction(kRowActionOverwrite);
  w.importer->ImportAll(*w.task);
  // The same numbers as before: overwriting changed the existing objects and made no new ones.
  EXPECT_EQ(w.Listed(*w.Goods), stored);
}

// «Импорт таблицы» on the suppliers, a new synchronisation (which clears the rows' linked objects), then
// «Полный импорт»: the suppliers are not stored twice, and the goods refer to the ones already written.
TEST(ImportSync, AFullImportAfterOneTablesImportSendsThatTablesRowsNoMore) {
  TImportWorld w;
  w.WriteTable("goods.txt", {"Name", "Supplier"}, {{"Saw", "Alpha"}, {"Bolt", "Beta"}});
  w.WriteTable("suppliers.tbl", {"Name"}, {{"Alpha"}, {"Beta"}});
  TIDSTable& goods = w.AddTable("goods.txt", w.Goods);
  TIDSTable& suppliers = w.AddTable("suppliers.tbl", w.Supplier);
  TImportWorld::Fill(goods, 1, *w.Goods, *w.GoodsName);
  TImportWorld::Refer(goods, 2, 2, 1, *w.Goods, w.GoodsSupplier);
  TImportWorld::Fill(suppliers, 1, *w.Supplier, *w.SupplierName);
  ASSERT_TRUE(w.importer->Synchronise(*w.task));
  w.importer->ImportTable(*w.task, 2);
  // Marks the task as changed so that it can be synchronised again; a second Synchronise on a task
  // that is still synchronised is refused. After ImportAll this call is not needed, as that
  // already ends the synchronised state.
  w.task->Changed(true);
  const std::vector<uint32_t> stored = w.Listed(*w.Supplier);
  ASSERT_EQ(stored.size(), 2u);
  ASSERT_TRUE(w.importer->Synchronise(*w.task));
  EXPECT_EQ(suppliers.RowStateOrDefault(0).LinkedObject(), 0u) << "the synchronisation starts the rows afresh";
  w.importer->ImportAll(*w.task);
  // The rows still know the objects they were written to although their links were cleared. Were
  // that forgotten, each supplier would be stored a second time.
  EXPECT_EQ(w.Listed(*w.Supplier), stored);
  EXPECT_EQ(w.server->Applies, 4) << "two suppliers once, two goods";
  std::vector<uint32_t> supplierOfGoods;
  for (uint32_t ido : w.Listed(*w.Goods)) supplierOfGoods.push_back(w.Ref(ido, *w.GoodsSupplier));
  // The goods must refer to the suppliers of the earlier table import, in row order.
  EXPECT_EQ(supplierOfGoods, stored);
  // A row set to write over its object is sent again, and writes over it.
  ASSERT_TRUE(w.importer->Synchronise(*w.task));
  suppliers.RowState(1).SetRowAction(kRowActionOverwrite);
  // The link has to be set by hand. The synchronisation cleared it, and without a unique column no
  // lookup brings it back.
  suppliers.RowState(1).SetLinkedObject(stored[1]);
  w.importer->ImportTable(*w.task, 2);
  // Only the row set to overwrite is sent, so the count goes from 4 to 5; the other supplier stays
  // as it is.
  EXPECT_EQ(w.server->Applies, 5);
  EXPECT_EQ(w.Listed(*w.Supplier), stored);
}

// The goods task of the network test (import_network_test.cpp), on the in-process server half.
TEST(ImportSync, TheGoodsTaskStoresOneObjectPerGoodWithItsFirm) {
  TImportWorld w;
  RunGoodsTask(*w.importer, *w.task, w.tmp.Path().string(), w.Model());
  // Compares with the same expected rows as the network test, so the two runs are held to one
  // result.
  EXPECT_EQ(w.StoredGoods(), ExpectedGoods());
  EXPECT_EQ(w.Listed(*w.Supplier).size(), 2u) << "each firm once";
}

TEST(ImportSync, TheServerFindsOnlyAnExactTextOfAClassWithObjects) {
  TImportWorld w;
  // The two names are stored in the order Beta, Alpha and the number of the second is taken, so a
  // lookup that simply returned the first object would fail.
  const uint32_t alpha = w.Store(*w.Supplier, *w.SupplierName, {"Beta", "Alpha"})[1];
  EXPECT_EQ(w.importer->FindByKey(w.Supplier->IDT, w.SupplierName->IDA, 0, "Alpha"), alpha);
  // Case counts in the comparison, so a text differing only in case finds nothing.
  EXPECT_EQ(w.importer->FindByKey(w.Supplier->IDT, w.SupplierName->IDA, 0, "alpha"), 0u);
  EXPECT_EQ(w.importer->FindByKey(w.Supplier->IDT, w.SupplierName->IDA, 0, "ALPHA"), 0u);
  EXPECT_EQ(w.importer->FindByKey(w.Goods->IDT, w.GoodsName->IDA, 0, "Alpha"), 0u) << "a class without objects";
}

// The failure table of the import, one case a row.
TEST(ImportSync, FailuresAreReportedAsTheTableSays) {
  struct TCase {
    const char* Name;
    // Each case gets a fresh world, because several of them leave the task unsynchronised or the
    // store partly filled.
    std::function<void(TImportWorld&)> Run;
  };
  const std::vector<TCase> cases = {
      {"synchronising twice or without data",
       [](TImportWorld& w) {
         // The first refusal comes from a task with nothing to work on, the second from a task
         // already synchronised. Both return false with the same message, which makes two messages
         // in all.
         EXPECT_FALSE(w.importer->Synchronise(*w.task)) << "no data folder";
         GoodsWithPrices(w, {{"Saw", "1"}});
         ASSERT_TRUE(w.importer->Synchronise(*w.task));
         EXPECT_FALSE(w.importer->Synchronise(*w.task));
         EXPECT_EQ(w.ui.Messages, (std::vector<std::string>(2, std::string(kCannotSynchronise))));
       }},
      {"a missing value in a table shown by its unique list",
       [](TImportWorld& w) {
         w.WriteTable("goods.txt", {"Name", "Supplier"}, {{"Saw", "Beta"}});
         w.WriteTable("suppliers.txt", {"Name"}, {{"Alpha"}});
         TIDSTable& goods = w.AddTable("goods.txt", w.Goods);
         TIDSTable& suppliers = w.AddTable("suppliers.txt", w.Supplier);
         TImportWorld::Refer(goods, 2, 2, 1, *w.Goods, w.GoodsSupplier);
         // The unique column makes the table appear as a sorted list of distinct values, and such
         // a list takes no new rows. "Beta" therefore cannot be added, and Synchronise raises
         // instead of returning false.
         TImportWorld::Fill(suppliers, 1, *w.Supplier, *w.SupplierName, true);
         EXPECT_EQ(ErrorOf([&] { w.importer->Synchronise(*w.task); }), std::string(kSortedTableIsReadOnly));
         EXPECT_FALSE(w.task->Synchronised());
       }},
      {"a table whose order needs itself",
       [](TImportWorld& w) {
         w.WriteTable("goods.txt", {"Name", "Analog"}, {{"Saw", "Bolt"}});
         TIDSTable& goods = w.AddTable("goods.txt", w.Goods);
         TImportWorld::Fill(goods, 1, *w.Goods, *w.GoodsName);
         // The goods look up an analog among goods by name, so the table would have to be imported
         // before itself. Synchronising accepts this; only the import, which needs an order,
         // refuses it.
         TImportWorld::LinkByKey(goods, 2, *w.Goods, *w.GoodsAnalog, *w.GoodsName);
         ASSERT_TRUE(w.importer->Synchronise(*w.task));
         EXPECT_EQ(ErrorOf([&] { w.importer->ImportAll(*w.task); }),
                   Format(kImportSelfReference, {2, std::string("goods")}));
         EXPECT_EQ(w.server->Applies, 0);
       }},
      {"a row with problems",
       [](TImportWorld& w) {
         testing::TLogCapture log;
         TIDSTable& goods = GoodsLinkedToSuppliers(w, {{"Saw", "Gamma"}, {"Bolt", ""}});
         goods.RowState(1).SetCellFlags(2, kCellSkipValue);
         ASSERT_TRUE(w.importer->Synchronise(*w.task));
         w.importer->ImportTable(*w.task, 1);  // "Импорт таблицы" does not ask for a full import
         const std::string problem = std::string(kProblemPrefix) + std::string(kKeyObjectNotFound);
         EXPECT_EQ(goods.RowStateOrDefault(0).Flags() & kRowImportFailed, kRowImportFailed);
         EXPECT_EQ(goods.RowStateOrDefault(0).ErrorDescription(), "[0]: " + problem);
         EXPECT_TRUE(HasLine(log.Get(), "DataImport: " + platform::Cp1251ToUtf8(Format(kRowSkippedLog, {std::string("goods"), 0, problem}))));
         EXPECT_EQ(w.server->Applies, 1) << "the import goes on";
         EXPECT_EQ(Names(w, *w.Goods, *w.GoodsName), (std::vector<std::string>{"Bolt"}));
       }},
      {"a server refusal",
       [](TImportWorld& w) {
         TInProcessServer clerk(*w.engine, TImportRequester{kDesignerIDO, 3});
         TDataImporter importer(clerk, &w.ui);
         TIDSTable& goods = GoodsWithPrices(w, {{"Saw", "1"}, {"Bolt", "2"}});
         ASSERT_TRUE(importer.Synchronise(*w.task));
         importer.ImportAll(*w.task);
         EXPECT_EQ(clerk.Applies, 2) << "the import goes on";
         EXPECT_EQ(goods.RowStateOrDefault(1).ServerMessage(), std::string(kImportNotDesigner));
         EXPECT_EQ(w.ui.Notices, (std::vector<std::string>(2, std::string(kServerCaption) + "|" + std::string(kImportNotDesigner))));
         EXPECT_TRUE(w.Listed(*w.Goods).empty());
       }},
      {"a value text that does not parse",
       [](TImportWorld& w) {
         GoodsWithPrices(w, {{"Saw", "1"}, {"Bolt", "2"}, {"Clamp", "many"}, {"Vice", "4"}});
         ASSERT_TRUE(w.importer->Synchronise(*w.task));
         EXPECT_NE(ErrorOf([&] { w.importer->ImportAll(*w.task); }), "no error");
         EXPECT_EQ(Names(w, *w.Goods, *w.GoodsName), (std::vector<std::string>{"Saw", "Bolt"})) << "committed rows stay";
         EXPECT_FALSE(w.task->Synchronised());
       }},
      {"a transaction that ends on no object",
       [](TImportWorld& w) {
         std::unique_ptr<TTransaction> record = TTransaction::CreateNew(0, 0);  // no action: no current object
         const TImportApplyReply reply = w.server->ApplyRow(CompactObjectCopy(record->Container()));
         EXPECT_EQ(reply.IDO, 0u);
         EXPECT_EQ(reply.Error, std::string(kIdoZero));
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TImportWorld w;
    c.Run(w);
  }
}

TEST(ImportSync, ARowsFailureSurvivesALaterSynchronisation) {
  TImportWorld w;
  TIDSTable& goods = GoodsLinkedToSuppliers(w, {{"Saw", "Gamma"}, {"Bolt", "Gamma"}});
  ASSERT_TRUE(w.importer->Synchronise(*w.task));
  w.importer->ImportTable(*w.task, 1);
  w.task->Changed(true);
  const std::string description = goods.RowStateOrDefault(1).ErrorDescription();
  ASSERT_FALSE(description.empty());
  w.Store(*w.Supplier, *w.SupplierName, {"Gamma"});
  ASSERT_TRUE(w.importer->Synchronise(*w.task));
  EXPECT_FALSE(w.importer->RowConflicts(goods, 1).HasConflicts) << "the key is found now";
  EXPECT_EQ(goods.RowStateOrDefault(1).Flags() & kRowImportFailed, kRowImportFailed);
  EXPECT_EQ(goods.RowStateOrDefault(1).ErrorDescription(), description);
}

// References through tables that come back to where they started are refused before anything is
// imported, naming the tables of the cycle.
TEST(ImportSync, ACycleOfReferencesIsRefusedNamingItsTables) {
  struct TCase {
    const char* Name;
    int Tables;
    std::string Cycle;
  };
  const std::vector<TCase> cases = {{"two tables", 2, "t1 -> t2 -> t1"}, {"three tables", 3, "t1 -> t2 -> t3 -> t1"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TImportWorld w;
    for (int n = 1; n <= c.Tables; ++n) {
      const std::string name = "t" + std::to_string(n) + ".txt";
      w.WriteTable(name, {"Name", "Next"}, {{"a", "a"}});
      TIDSTable& t = w.AddTable(name, w.Goods);
      TImportWorld::Fill(t, 1, *w.Goods, *w.GoodsName);
      TImportWorld::Refer(t, 2, n % c.Tables + 1, 1, *w.Goods, w.GoodsAnalog);
    }
    ASSERT_TRUE(w.importer->Synchronise(*w.task));
    EXPECT_EQ(ErrorOf([&] { w.importer->ImportAll(*w.task); }), Format(kImportCycle, {c.Cycle}));
    EXPECT_EQ(w.server->Applies, 0);
    EXPECT_TRUE(w.Listed(*w.Goods).empty());
  }
}

}  // namespace
}  // namespace kx::import_tests
