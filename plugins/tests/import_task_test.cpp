/*
 * Drives an import task over real text and table files and checks what each step leaves behind:
 * tables, columns, row states, links, the data folder and the saved task file. A typical test
 * writes data files with a driver, adds them to the fixture's task, changes settings by field
 * number and reads the result back through the table. The writers get bare file names while the
 * task gets paths from tmp_, so both have to lead to the same folder. The fixture counts OnChange
 * calls in changes_, which lets a test prove that a refused operation told nobody and that a
 * successful one notified exactly once. The driver unit has to be initialised before a table is
 * added and shut down after the task is gone.
 */
#include "plugins/import_task.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "foundation/cells.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/obj_container.h"
#include "objmodel/meta_constructor.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_entities.h"
#include "objmodel/tests/test_constructor.h"
#include "objmodel/tests/test_declaration.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/tests/file_test_support.h"
#include "platform/tests/temp_folder.h"

namespace kx {
// Named, not anonymous: the test sources of this folder are compiled together.
namespace import_task_tests {

using testing::ReadFileBytes;
using testing::WriteFileBytes;

// Turns a throw into text, so a test can compare the whole message. An exception of another type
// is not caught here and fails the test, so a result other than "no error" also proves that the
// error was an EKxException.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EKxException& e) {
    return e.what();
  }
  return "no error";
}

// Goods: a code, a name and a group with repeated values, the groups out of order.
const std::vector<std::string> kGoodsColumns = {"Code", "Name", "Group"};
// Row numbers by group are A: 1 and 4, B: 0 and 2, C: 3. The unique list tests rest on this order:
// sorted by value, the first rows are 1, 0, 3, which differs from the file order. Changing a row
// here changes expected values in many tests.
const std::vector<std::vector<std::string>> kGoodsRows = {
    {"1", "Flour", "B"}, {"2", "Salt", "A"}, {"3", "Sugar", "B"}, {"4", "Rice", "C"}, {"5", "Oil", "A"}};

// Columns are declared before the first row is posted, and cells are addressed from 0 in the order
// of the columns. Cell values all go in as strings, so "1" in the code column is text too.
template <class Driver>
void WriteTable(const std::string& file, const std::vector<std::string>& columns,
                const std::vector<std::vector<std::string>>& rows) {
  Driver d;
  d.SetFileName(file);
  for (const std::string& c : columns) d.AddColumn().Name = c;
  for (const auto& row : rows) {
    for (size_t k = 0; k < row.size(); ++k) d.SetCell(static_cast<int32_t>(k), MakeStrCell(row[k]));
    d.PostRow();
  }
  // Without rows there was no PostRow, so the table is created explicitly and an empty list still
  // goes through the driver with its columns.
  if (rows.empty()) d.CreateTable();
}

void WriteGoods(const std::string& file) {
  // The extension picks the driver, just as the task later finds one by the file name. A name that
  // does not end in ".tbl" gets the text driver.
  if (file.ends_with(".tbl")) WriteTable<TBaseTableDriver>(file, kGoodsColumns, kGoodsRows);
  else WriteTable<TTextTableDriver>(file, kGoodsColumns, kGoodsRows);
}

// Takes a column number counted from 0, unlike Table() and Column(), which count from 1. It reads
// the rows the table currently shows, so its result changes when the unique list is switched on.
std::vector<std::string> ColumnOf(TIDSTable& t, int32_t column) {
  std::vector<std::string> out;
  for (int32_t r = 0; r < t.RowCount(); ++r) out.push_back(t.CellText(column, r));
  return out;
}

class ImportTask : public ::testing::Test {
 protected:
  void SetUp() override {
    // The task member is already constructed when this runs, since the test framework builds the
    // fixture before SetUp. Tables are added later, in the test bodies, when the drivers are
    // ready.
    InitTableDriverUnit();
    RegisterOMAddrClasses();
    task_.OnChange = [this](TImportDataScheme&) { ++changes_; };
  }
  // The task's shared index lists go back before the unit frees their registry.
  void TearDown() override {
    taskHolder_.reset();
    DoneTableDriverUnit();
  }
  // The form that DataFolder() is compared with after a file has been added from the temporary
  // folder.
  std::string Folder() const { return tmp_.File(""); }

  testing::TempFolder tmp_;
  std::unique_ptr<TImportDataScheme> taskHolder_ = std::make_unique<TImportDataScheme>();
  // Refers into taskHolder_, so it has to be declared after it, and it dangles once TearDown has
  // reset the holder.
  TImportDataScheme& task_ = *taskHolder_;
  int changes_ = 0;
};

// ---- a table over either driver ----

class ImportTableOverDriver : public ImportTask, public ::testing::WithParamInterface<const char*> {};

TEST_P(ImportTableOverDriver, ColumnsRowsUniqueListAndRowStatesAreTheSameThroughBothDrivers) {
  const std::string file = std::string("goods") + GetParam();
  WriteGoods(file);
  // The result is the number of the new table, and table numbers start at 1.
  ASSERT_EQ(task_.AddTableFromFile(tmp_.File(file)), 1);
  EXPECT_EQ(changes_, 1);
  TIDSTable* t = task_.Table(1);
  EXPECT_EQ(t->Name(), "goods");
  EXPECT_EQ(t->DataFileName(), file);
  EXPECT_EQ(t->DriverName(), FindTableDriverByFile(file)->DriverName);
  EXPECT_EQ(t->GetInt(3), 0);
  EXPECT_NE(t->GetCell(3), nullptr);  // written, though not read
  ASSERT_EQ(t->ColumnCount(), 3);
  // Two numberings meet here: the task's columns count from 1 and the driver's from 0, so column 3
  // has driver column 2. Cell access by CellText and SetCell uses the numbering from 0.
  for (int32_t c = 1; c <= 3; ++c) {
    EXPECT_EQ(t->Column(c)->Name(), kGoodsColumns[c - 1]);
    EXPECT_EQ(t->Column(c)->DriverColumn(), c - 1);
    EXPECT_EQ(t->Column(c)->Kind(), TIDSColumnKind::NotImported);
  }
  EXPECT_EQ(task_.DataFolder(), Folder());
  ASSERT_EQ(t->RowCount(), 5);
  EXPECT_EQ(ColumnOf(*t, 1), (std::vector<std::string>{"Flour", "Salt", "Sugar", "Rice", "Oil"}));
  EXPECT_EQ(t->Cell(3, 0), nullptr);  // no such column

  // The unique column is the first marked one; by its list the table shows one row per value, by value.
  EXPECT_EQ(t->UniqueColumn(), 0);
  // Column 3 is marked before column 2 on purpose: the answer 2 shows that the lowest column
  // number wins, not the mark set first. Clearing that mark makes column 3 the unique one again.
  t->Column(3)->SetBool(6, true);
  t->Column(2)->SetBool(6, true);
  EXPECT_EQ(t->UniqueColumn(), 2);
  t->Column(2)->SetBool(6, false);
  EXPECT_EQ(t->UniqueColumn(), 3);
  // States are set while all five rows show. Number 3 then falls outside the three rows of the
  // unique view, and its state still has to be there.
  t->RowState(1).SetLinkedObject(77);
  t->RowState(3).SetRowAction(kRowActionSkip);
  ASSERT_NE(t->MakeUniqueList(), nullptr);
  t->SetShowByUniqueList(true);
  ASSERT_EQ(t->RowCount(), 3);
  // Group A first occurs in row 1, B in row 0 and C in row 3, which gives Salt, Flour and Rice in
  // the names below.
  EXPECT_EQ(ColumnOf(*t, 2), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(ColumnOf(*t, 1), (std::vector<std::string>{"Salt", "Flour", "Rice"}));  // first row of each value
  // Row states stay on their numbers, whatever rows the numbers show.
  EXPECT_EQ(t->RowStateOrDefault(1).LinkedObject(), 77u);
  EXPECT_EQ(t->RowStateOrDefault(3).RowAction(), kRowActionSkip);
  // Nobody asked for a writable state of row 0, so the read-only default comes back.
  EXPECT_TRUE(t->RowStateOrDefault(0).ReadOnly());
  t->SetShowByUniqueList(false);
  EXPECT_EQ(t->RowCount(), 5);
  EXPECT_EQ(t->RowStateOrDefault(1).LinkedObject(), 77u);

  // A column's key list sorts the table's rows by that column, added rows included.
  const int32_t added = t->AddRow();
  EXPECT_EQ(added, 5);
  // The name is set before the key list is built, so the new row sorts by its real value. In name
  // order: Bread 5, Flour 0, Oil 4, Rice 3, Salt 1, Sugar 2.
  t->SetCell(1, added, MakeStrCell("Bread"));
  TTableIndexList& keys = t->Column(2)->KeyList();
  keys.Build();
  EXPECT_EQ(keys.Items, (std::vector<int32_t>{5, 0, 4, 3, 1, 2}));
}

INSTANTIATE_TEST_SUITE_P(Drivers, ImportTableOverDriver, ::testing::Values(".txt", ".tbl"),
                         [](const auto& info) { return std::string(info.param + 1); });

TEST_F(ImportTask, ALookupTableReadsTheSameFileOneRowPerValue) {
  WriteGoods("goods.txt");
  task_.AddTableFromFile(tmp_.File("goods.txt"));
  TIDSTable* goods = task_.Table(1);
  ASSERT_EQ(task_.AddLookupTable(*goods, *goods->Column(3)), 2);
  TIDSTable* groups = task_.Table(2);
  EXPECT_EQ(groups->Name(), "Group");
  EXPECT_EQ(groups->DriverName(), goods->DriverName());
  EXPECT_EQ(groups->DataFileName(), "goods.txt");
  ASSERT_EQ(groups->ColumnCount(), 1);
  EXPECT_EQ(groups->Column(1)->Name(), std::string(kLookupColumnName));
  // The lookup table's single column is its column 1, yet it reads the third column of the file,
  // which is driver column 2.
  EXPECT_EQ(groups->Column(1)->DriverColumn(), 2);
  EXPECT_EQ(groups->UniqueColumn(), 1);
  // The mark alone does not reduce the rows. All five show until the unique list has been made and
  // switched on.
  EXPECT_EQ(groups->RowCount(), 5);
  groups->MakeUniqueList();
  groups->SetShowByUniqueList(true);
  EXPECT_EQ(ColumnOf(*groups, 0), (std::vector<std::string>{"A", "B", "C"}));
  // One notification for the added file and one for the lookup table. Making the unique list and
  // showing by it add none.
  EXPECT_EQ(changes_, 2);
}

// ---- writing cells and row states ----

TEST_F(ImportTask, WritesGoOnlyToAddedRowsOfATableNotShownByItsUniqueList) {
  WriteGoods("goods.tbl");
  task_.AddTableFromFile(tmp_.File("goods.tbl"));
  TIDSTable* t = task_.Table(1);
  // Row 4 is the last row that came from the file, and such rows refuse writes. The added row gets
  // number 5 and accepts them.
  EXPECT_EQ(ErrorOf([&] { t->SetCell(0, 4, MakeStrCell("x")); }), std::string(kProtectedListArea));
  const int32_t row = t->AddRow();
  t->SetCell(2, row, MakeStrCell("Z"));
  EXPECT_EQ(t->CellText(2, row), "Z");
  EXPECT_EQ(t->Cell(0, row), nullptr);  // a cell never set
  EXPECT_EQ(t->RowCount(), 6);
  // With six rows the last valid number is 5, so 6 is reported as a bad number and does not extend
  // the table.
  EXPECT_EQ(ErrorOf([&] { t->SetCell(0, 6, MakeStrCell("x")); }), Format(kBadRowNumber, {6}));

  t->Column(1)->SetBool(6, true);
  t->MakeUniqueList();
  t->SetShowByUniqueList(true);
  // While the unique list is shown, both setting a cell and adding a row are refused with the same
  // message.
  EXPECT_EQ(ErrorOf([&] { t->SetCell(0, 0, MakeStrCell("x")); }), std::string(kSortedTableIsReadOnly));
  EXPECT_EQ(ErrorOf([&] { t->AddRow(); }), std::string(kSortedTableIsReadOnly));
}

TEST_F(ImportTask, TheSharedDefaultRowStateIsReadOnlyAndGainedRowsKeepTheStates) {
  WriteGoods("goods.txt");
  task_.AddTableFromFile(tmp_.File("goods.txt"));
  TIDSTable* t = task_.Table(1);
  const TRowState& shared = t->RowStateOrDefault(2);
  // Rows 2 and 4 have no state of their own and get the very same object. A write that got through
  // would therefore show up in both.
  EXPECT_EQ(&shared, &t->RowStateOrDefault(4));
  // The cast gets past the const reference to show that the object itself guards its setters. Each
  // one has to throw, and the fields checked afterwards must still be zero.
  auto& writable = const_cast<TRowState&>(shared);
  const std::vector<std::function<void()>> writes = {
      [&] { writable.SetWrittenObject(1); }, [&] { writable.SetFlags(kRowImportFailed); },
      [&] { writable.SetErrorDescription("[2]: x"); }, [&] { writable.SetLinkedObject(1); },
      [&] { writable.SetRowAction(kRowActionOverwrite); }, [&] { writable.SetCellFlags(1, kCellSkipValue); }};
  for (const auto& write : writes) EXPECT_EQ(ErrorOf(write), std::string(kReadOnlyRowState));
  EXPECT_EQ(shared.WrittenObject(), 0u);
  EXPECT_EQ(shared.Flags(), 0);

  // Asking for the writable state gives row 2 an object of its own, and from then on
  // RowStateOrDefault returns that one instead of the shared default.
  TRowState& own = t->RowState(2);
  EXPECT_NE(&own, &shared);
  own.SetCellFlags(3, kCellSkipValue);
  own.SetFlags(kRowImportFailed);
  EXPECT_EQ(t->RowStateOrDefault(2).CellFlags(3), kCellSkipValue);
  EXPECT_EQ(t->RowStateOrDefault(2).CellFlags(1), 0u);
  // Giving one row a state made a slot for each of the five rows, so row number 5 is already out
  // of range.
  EXPECT_EQ(t->RowStates().Count(), 5);
  EXPECT_EQ(ErrorOf([&] { t->RowState(5); }), Format(kBadRowNumber, {5}));
  // A row added beyond the list's slots gets a slot of its own; the states already set stay (the
  // synchronisation adds rows to referenced tables after their rows were looked up and chosen).
  t->AddRow();
  EXPECT_EQ(t->RowStates().Count(), 6);
  EXPECT_EQ(t->RowStateOrDefault(2).CellFlags(3), kCellSkipValue);
  EXPECT_TRUE(t->RowStateOrDefault(5).ReadOnly());
}

// ---- column kinds ----

TEST_F(ImportTask, ColumnKindsFollowFieldsThreeAndFive) {
  WriteGoods("goods.txt");
  task_.AddTableFromFile(tmp_.File("goods.txt"));
  TIDSColumn* c = task_.Table(1)->Column(1);
  TOMAttrAddr plain(40, 5, 0);
  TOMAttrAddr path(40, 7, 0);
  path.AddStep(6, 0);
  // Field 3 is the referenced table and field 5 the attribute address. An address without steps
  // means a plain value, one with a step means a link by key, and a non-zero field 3 wins over
  // either.
  struct Case {
    int32_t refTable;
    const TOMAttrAddr* attr;
    TIDSColumnKind kind;
  } cases[] = {
      {0, nullptr, TIDSColumnKind::NotImported},
      {0, &plain, TIDSColumnKind::Value},
      {0, &path, TIDSColumnKind::LinkByKey},
      {1, nullptr, TIDSColumnKind::Reference},
      {1, &path, TIDSColumnKind::Reference},  // fields 3 and 5 together: a reference
  };
  for (const Case& k : cases) {
    // Both fields are set in each case, zero and null included, so nothing is left from the case
    // before.
    c->SetInt(3, k.refTable);
    c->SetAddr(5, k.attr);
    EXPECT_EQ(c->Kind(), k.kind) << k.refTable << " " << (k.attr ? k.attr->GetStepCount() : -1);
  }
  // No model: no target class.
  EXPECT_EQ(c->TargetClass(), nullptr);
}

// ---- delete and restore ----

TEST_F(ImportTask, DeletingATableUnlinksItsReferencesAndRestoringDoesNotLinkThemAgain) {
  for (const char* f : {"a.txt", "b.txt", "c.txt"}) {
    WriteGoods(f);
    task_.AddTableFromFile(tmp_.File(f));
  }
  TOMAttrAddr attr(40, 5, 0);
  // Tables 2 and 3 get the same full set of link settings to table 1. Since table 3 is deleted
  // before table 1, the two show side by side what is cleared in a live table and what stays in a
  // deleted one.
  for (int32_t n : {2, 3}) {
    TIDSColumn* ref = task_.Table(n)->Column(1);
    ref->SetInt(3, 1);
    ref->SetInt(4, 1);
    ref->SetAddr(5, &attr);
    ref->SetBool(6, true);
    ref->KeyList().Items = {0, 1, 2, 3, 4};
  }
  task_.DeleteTable(3);
  task_.Table(2)->Column(2)->SetInt(3, 3);  // refers to another (deleted) table: kept
  task_.SetSynchronised(true);
  // Read after SetSynchronised, so the next check counts the deletion alone. Unlinking the columns
  // of other tables must not add notifications of its own.
  const int before = changes_;
  task_.DeleteTable(1);
  EXPECT_EQ(changes_, before + 1);
  EXPECT_FALSE(task_.Synchronised());
  EXPECT_TRUE(task_.Table(1)->Deleted());
  TIDSColumn* unlinked = task_.Table(2)->Column(1);
  EXPECT_EQ(unlinked->RefTable(), 0);
  EXPECT_EQ(unlinked->RefColumn(), 0);
  EXPECT_EQ(unlinked->Attr(), nullptr);
  EXPECT_FALSE(unlinked->IsUnique());
  EXPECT_EQ(unlinked->KeyListOrNil(), nullptr);
  EXPECT_EQ(unlinked->Kind(), TIDSColumnKind::NotImported);
  EXPECT_EQ(task_.Table(2)->Column(2)->RefTable(), 3);
  EXPECT_EQ(task_.Table(3)->Column(1)->RefTable(), 1);  // a deleted table is left as it is

  // A null pointer starts the walk from the first table. With true the deleted tables are passed
  // over, which leaves number 2.
  TIDSTable* t = nullptr;
  std::vector<int32_t> live;
  while (task_.NextTable(t, true)) live.push_back(task_.TableNumber(t));
  EXPECT_EQ(live, std::vector<int32_t>{2});
  // The pointer is not reset between the two walks, so a finished walk has to leave it ready to
  // start again from table 1.
  std::vector<int32_t> all;
  while (task_.NextTable(t, false)) all.push_back(task_.TableNumber(t));
  EXPECT_EQ(all, (std::vector<int32_t>{1, 2, 3}));

  task_.RestoreTable(1);
  EXPECT_FALSE(task_.Table(1)->Deleted());
  // Deleting cleared the link settings in table 2 and restoring has nothing to bring them back
  // from, so the user has to link the column again.
  EXPECT_EQ(unlinked->RefTable(), 0);
  EXPECT_EQ(unlinked->Kind(), TIDSColumnKind::NotImported);
  const int restored = changes_;
  task_.RestoreTable(1);  // not deleted: nothing changes
  EXPECT_EQ(changes_, restored);
  EXPECT_EQ(ErrorOf([&] { task_.DeleteTable(4); }), Format(kBadImportTable, {4}));
}

// ---- data folders ----

TEST_F(ImportTask, ADataFolderWithoutTheFileShowsTheTableAsNotAvailable) {
  WriteGoods("goods.txt");
  task_.AddTableFromFile(tmp_.File("goods.txt"));
  TIDSTable* t = task_.Table(1);
  EXPECT_TRUE(t->IsDataAvailable());
  EXPECT_TRUE(task_.CanSynchronise());
  std::filesystem::create_directory(tmp_.Path() / "other");
  task_.SetDataFolder(tmp_.File("other"));
  EXPECT_EQ(task_.DataFolder(), tmp_.File("other/"));
  EXPECT_FALSE(t->IsDataAvailable());
  EXPECT_EQ(t->Rows(), nullptr);
  EXPECT_EQ(t->RowCount(), 0);
  const std::string missing = tmp_.File("other/goods.txt");
  // Missing data is quiet for the readers above, which give null or zero, but asking for the
  // driver or for new columns throws with the full path that was tried.
  EXPECT_EQ(ErrorOf([&] { t->Driver(); }), Format(kImportFileNotFound, {missing}));
  EXPECT_EQ(ErrorOf([&] { t->RebuildColumns(); }), Format(kImportFileNotFound, {missing}));
  EXPECT_EQ(t->ColumnCount(), 3);  // a failed rebuild keeps the columns

  // The file appears after the folder was chosen, and the table finds it without another
  // SetDataFolder. A failed look-up is therefore not final.
  WriteGoods("other/goods.txt");
  EXPECT_EQ(t->RowCount(), 5);
  // Rebuilt from a file of other columns: one record per driver column, the old settings gone.
  t->Column(1)->SetBool(6, true);
  // The folder is chosen again before the file is replaced, because RowCount has just read the old
  // one. The table then has to open the new file afresh.
  task_.SetDataFolder(tmp_.File("other"));
  WriteTable<TTextTableDriver>("other/goods.txt", {"Y", "X"}, {{"1", "2"}});
  const int before = changes_;
  t->RebuildColumns();
  EXPECT_EQ(changes_, before + 1);
  ASSERT_EQ(t->ColumnRecordCount(), 2);
  EXPECT_EQ(t->Column(1)->Name(), "Y");
  EXPECT_EQ(t->Column(2)->Name(), "X");
  // The settings are rebuilt from the file's own column order: "Y" is driver column 0 and "X" is
  // 1, so the cell read below is "2".
  EXPECT_EQ(t->Column(2)->DriverColumn(), 1);
  EXPECT_EQ(t->UniqueColumn(), 0);
  EXPECT_EQ(t->CellText(1, 0), "2");
  // An empty folder means that none is chosen, so the table has no rows and the task cannot
  // synchronise.
  task_.SetDataFolder("");
  EXPECT_EQ(t->RowCount(), 0);
  EXPECT_FALSE(task_.CanSynchronise());
}

TEST_F(ImportTask, AFileNoDriverClaimsIsRefusedAndTheTaskIsUnchanged) {
  WriteGoods("goods.txt");
  task_.AddTableFromFile(tmp_.File("goods.txt"));
  // This file exists, so its refusal is about the driver. The missing one below has a known
  // extension, so its refusal is about the file.
  WriteFileBytes(tmp_.Path() / "goods.csv", "a;b\r\n");
  const int before = changes_;
  EXPECT_EQ(ErrorOf([&] { task_.AddTableFromFile(tmp_.File("goods.csv")); }),
            Format(kNoTableDriver, {tmp_.File("goods.csv"), ".tbl, .txt"}));
  EXPECT_EQ(ErrorOf([&] { task_.AddTableFromFile(tmp_.File("missing.txt")); }),
            Format(kImportFileNotFound, {tmp_.File("missing.txt")}));
  EXPECT_EQ(task_.TableCount(), 1);
  EXPECT_EQ(changes_, before);
}

TEST_F(ImportTask, ADataFileItsDriverRefusesNamesTheFileAndTheTaskKeepsItsOtherTables) {
  WriteGoods("goods.txt");
  task_.AddTableFromFile(tmp_.File("goods.txt"));
  WriteGoods("cut.tbl");
  std::string bytes = ReadFileBytes(tmp_.Path() / "cut.tbl");
  WriteFileBytes(tmp_.Path() / "cut.tbl", bytes.substr(0, 30));  // the header record is cut
  const int before = changes_;
  const std::string error = ErrorOf([&] { task_.AddTableFromFile(tmp_.File("cut.tbl")); });
  // Only the path is looked for, as the rest of the message depends on what the driver found
  // wrong.
  EXPECT_NE(error.find(tmp_.File("cut.tbl")), std::string::npos) << error;
  EXPECT_EQ(task_.TableCount(), 1);
  EXPECT_EQ(changes_, before);
  EXPECT_EQ(task_.Table(1)->CellText(0, 4), "5");

  // A file damaged after the table was added: the row read fails naming the file.
  WriteGoods("rows.tbl");
  task_.AddTableFromFile(tmp_.File("rows.tbl"));
  // Choosing the same folder again comes before the bytes are changed, so the rows are read from
  // the damaged file and not through a driver opened earlier.
  task_.SetDataFolder(Folder());
  bytes = ReadFileBytes(tmp_.Path() / "rows.tbl");
  size_t last = 0;
  // Steps from record to record: the low 24 bits of a record's first four bytes are its length, so
  // a value of 0x0A000020 moves 32 bytes on. When the loop ends, last is the start of the final
  // record. A zero length would never end it, so the file must be well formed here.
  for (size_t at = 0; at < bytes.size(); at += DecodeFixed32(bytes.data() + at) & 0xFFFFFF) last = at;
  bytes[last + 16] = '\x7F';  // the last row's first link points past its record
  WriteFileBytes(tmp_.Path() / "rows.tbl", bytes);
  TIDSTable* rows = task_.Table(2);
  const std::string rowError = ErrorOf([&] {
    for (int32_t r = 0; r < rows->RowCount(); ++r) rows->Cell(0, r);
  });
  EXPECT_NE(rowError.find(tmp_.File("rows.tbl")), std::string::npos) << rowError;
  EXPECT_EQ(task_.Table(1)->RowCount(), 5);
}

// ---- the ".sdi" file ----

TEST_F(ImportTask, ASavedTaskOpensWithTheSameTablesAndColumnsAndNoDataUntilAFolderIsChosen) {
  WriteGoods("goods.txt");
  WriteGoods("groups.tbl");
  task_.AddTableFromFile(tmp_.File("goods.txt"));
  task_.AddTableFromFile(tmp_.File("groups.tbl"));
  TIDSTable* goods = task_.Table(1);
  TOMTypeAddr type(40);
  goods->SetAddr(6, &type);
  TIDSColumn* ref = goods->Column(3);
  ref->SetInt(3, 2);
  ref->SetInt(4, 3);
  TOMAttrAddr link(40, 9, 0);
  link.AddStep(8, 0);
  goods->Column(2)->SetAddr(5, &link);
  goods->Column(1)->SetBool(6, true);
  task_.DeleteTable(2);  // references to it are unlinked first
  // DeleteTable has just cleared this link, so it is set again. The saved file then holds a
  // reference to a deleted table, which loading has to accept and keep.
  ref->SetInt(3, 2);
  ref->SetInt(4, 3);
  task_.SaveTask(tmp_.File("task.sdi"));

  TImportDataScheme opened;
  int openedChanges = 0;
  opened.OnChange = [&](TImportDataScheme&) { ++openedChanges; };
  // A folder is set before loading to show that LoadTask drops it. This call and the load make up
  // the two notifications expected below.
  opened.SetDataFolder(Folder());
  opened.LoadTask(tmp_.File("task.sdi"));
  EXPECT_EQ(openedChanges, 2);
  EXPECT_EQ(opened.DataFolder(), "");
  ASSERT_EQ(opened.TableCount(), 2);
  for (int32_t n = 1; n <= 2; ++n) {
    TIDSTable* a = task_.Table(n);
    TIDSTable* b = opened.Table(n);
    EXPECT_EQ(b->Name(), a->Name());
    EXPECT_EQ(b->DriverName(), a->DriverName());
    EXPECT_EQ(b->DataFileName(), a->DataFileName());
    EXPECT_EQ(b->Deleted(), a->Deleted());
    ASSERT_EQ(b->ColumnCount(), a->ColumnCount());
    for (int32_t c = 1; c <= a->ColumnCount(); ++c) {
      EXPECT_EQ(b->Column(c)->Name(), a->Column(c)->Name());
      EXPECT_EQ(b->Column(c)->DriverColumn(), a->Column(c)->DriverColumn());
      EXPECT_EQ(b->Column(c)->RefTable(), a->Column(c)->RefTable());
      EXPECT_EQ(b->Column(c)->RefColumn(), a->Column(c)->RefColumn());
      EXPECT_EQ(b->Column(c)->IsUnique(), a->Column(c)->IsUnique());
      EXPECT_EQ(b->Column(c)->Kind(), a->Column(c)->Kind());
    }
    EXPECT_FALSE(b->IsDataAvailable());
    EXPECT_EQ(b->RowCount(), 0);
  }
  ASSERT_NE(opened.Table(1)->GetAddr(6), nullptr);
  // Compared by value, since the loaded task holds address objects of its own.
  EXPECT_TRUE(TCustomValue::IsEqual(opened.Table(1)->GetAddr(6), &type));
  EXPECT_TRUE(TCustomValue::IsEqual(opened.Table(1)->Column(2)->Attr(), &link));
  EXPECT_EQ(opened.Table(1)->Column(3)->Kind(), TIDSColumnKind::Reference);
  EXPECT_TRUE(opened.Table(2)->Deleted());

  opened.SetDataFolder(Folder());
  EXPECT_EQ(opened.Table(1)->RowCount(), 5);
  // Table 2 is still marked deleted, and its data can be read all the same once the folder is
  // known.
  EXPECT_EQ(opened.Table(2)->CellText(1, 3), "Rice");
}

TEST_F(ImportTask, TheDataFileOfAnOpenedTaskIsOnlyItsNamePart) {
  WriteGoods("goods.txt");
  TImportDataScheme hand;
  hand.AddTableFromFile(tmp_.File("goods.txt"));
  // The path is put straight into the data file field, past AddTableFromFile. Loading cuts it
  // after the last backslash, and the file is then looked for in the chosen data folder.
  hand.Table(1)->SetStr(4, "..\\..\\secret\\goods.txt");
  hand.SaveTask(tmp_.File("task.sdi"));
  task_.LoadTask(tmp_.File("task.sdi"));
  EXPECT_EQ(task_.Table(1)->GetStr(4), "goods.txt");
  task_.SetDataFolder(Folder());
  EXPECT_EQ(task_.Table(1)->DataFilePath(), tmp_.File("goods.txt"));
  EXPECT_EQ(task_.Table(1)->RowCount(), 5);
}

// A small task record as written by SaveTask: one table "t" over "t.txt" with one column "A".
TEST_F(ImportTask, TheTaskFileIsWrittenByteForByte) {
  WriteTable<TTextTableDriver>("t.txt", {"A"}, {{"x"}});
  task_.AddTableFromFile(tmp_.File("t.txt"));
  task_.SaveTask(tmp_.File("t.sdi"));
  // The records follow one another without gaps, so a longer name moves all later offsets: "t" at
  // 52 takes 6 bytes and the driver's name starts at 58. The expected text has to be worked out
  // again after any change to the names or the layout.
  const std::string bytes = ReadFileBytes(tmp_.Path() / "t.sdi");
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    // The high half of the byte comes first, so a byte of 0x8b is written as "8b".
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  // doc/import_task.md walks through these bytes.
  EXPECT_EQ(hex,
            "8b000064" "0c000000" "04000000"                                  // container, root -> 12
            "080000fe" "14000000"                                             // 12: task, field 1 -> 20
            "080000fe" "1c000000"                                             // 20: tables, 1 -> 28
            "180000fe" "34000000" "3a000000" "57000000" "5f000000" "69000000"  // 28: table 1, fields 1-5
            "06000008" "7400"                                                 // 52: "t"
            "1d000008" "d2e0e1ebe8f6e020e220f2e5eaf1f2eee2eeec20e2e8e4e500"   // 58: the driver's name
            "08000006" "00000000"                                             // 87: 0
            "0a000008" "742e74787400"                                         // 95: "t.txt"
            "080000fe" "71000000"                                             // 105: columns, 1 -> 113
            "0c0000fe" "7d000000" "83000000"                                  // 113: column 1, fields 1-2
            "06000008" "4100"                                                 // 125: "A"
            "08000006" "00000000");                                           // 131: 0
}

// One kind of damage: the text names the case in a failure message, and the function edits a good
// record in memory. It has to leave the record at its top level, where the test saves it.
struct BadTask {
  const char* what;
  std::function<void(TObjMaker&)> damage;
};

TEST_F(ImportTask, ATaskFileThatIsNotATaskIsRefusedAndTheTaskIsUnchanged) {
  WriteGoods("goods.txt");
  task_.AddTableFromFile(tmp_.File("goods.txt"));
  const int before = changes_;
  // Writes into the record at the route.
  const auto at = [](std::vector<uint32_t> route, std::function<void(TObjMaker&)> write) {
    // Captures by value, because the returned function is called after the parameters of the outer
    // one are gone.
    return [route, write](TObjMaker& m) {
      // The route {1, 1, 5, 1} leads through the tables, table 1 and its columns to column 1. As
      // many levels are left afterwards as were entered.
      for (uint32_t id : route) m.Enter(id);
      write(m);
      m.LeaveLevels(static_cast<uint32_t>(route.size()));
    };
  };
  // Each entry breaks one thing. The reference case uses table 2 because the task has one table,
  // so the number has the right type but is out of range.
  const std::vector<BadTask> cases = {
      {"tables are text", [](TObjMaker& m) { m.SetStr(1, "x"); }},
      {"a table is an integer", at({1}, [](TObjMaker& m) { m.SetInt(2, 5); })},
      {"a name is an integer", at({1, 1}, [](TObjMaker& m) { m.SetInt(1, 5); })},
      {"field 6 is text", at({1, 1}, [](TObjMaker& m) { m.SetStr(6, "x"); })},
      {"columns are text", at({1, 1}, [](TObjMaker& m) { m.SetStr(5, "x"); })},
      {"an unknown driver", at({1, 1}, [](TObjMaker& m) { m.SetStr(2, "dbf"); })},
      {"a column is text", at({1, 1, 5}, [](TObjMaker& m) { m.SetStr(2, "x"); })},
      {"a negative file column", at({1, 1, 5, 1}, [](TObjMaker& m) { m.SetInt(2, -1); })},
      {"a reference past the tables", at({1, 1, 5, 1}, [](TObjMaker& m) { m.SetInt(3, 2); })},
      {"an attribute that is a type address", at({1, 1, 5, 1}, [](TObjMaker& m) {
         TOMTypeAddr type(40);
         m.SetCell(5, TCustomValue::SaveToCell(&type));
       })},
  };

  for (const BadTask& c : cases) {
    TObjMaker record;
    // The inner function runs first and saves the intact task again, so each case starts from a
    // good record and damage does not add up.
    record.LoadFromFile(([&] {
      task_.SaveTask(tmp_.File("good.sdi"));
      return tmp_.File("good.sdi");
    })());
    c.damage(record);
    record.SaveToFile(tmp_.File("bad.sdi"));
    const std::string error = ErrorOf([&] { task_.LoadTask(tmp_.File("bad.sdi")); });
    // The message is formatted with an empty detail and used as a prefix. This pins the file name
    // but not the wording of the reason.
    EXPECT_TRUE(error.starts_with(Format(kImportTaskDamaged, {tmp_.File("bad.sdi"), ""}))) << c.what << ": " << error;
    EXPECT_EQ(task_.TableCount(), 1) << c.what;
    EXPECT_EQ(task_.Table(1)->RowCount(), 5) << c.what;
  }
  EXPECT_EQ(changes_, before);
}

TEST_F(ImportTask, ADamagedOrOversizedTaskFileGivesTheLoadersErrorAndNoTask) {
  WriteGoods("goods.txt");
  task_.AddTableFromFile(tmp_.File("goods.txt"));
  task_.SaveTask(tmp_.File("good.sdi"));
  const std::string good = ReadFileBytes(tmp_.Path() / "good.sdi");
  const int before = changes_;

  // One byte over the limit is enough for the loader's size error.
  WriteFileBytes(tmp_.Path() / "big.sdi", std::string(kMaxCellSize + 1, '\0'));
  EXPECT_EQ(ErrorOf([&] { task_.LoadTask(tmp_.File("big.sdi")); }), std::string(kLoadTooLarge));
  // The cuts cover an empty file, the first 8 bytes, half the file and a file short of one byte. A
  // new task has to stay empty, and the filled one has to keep its table.
  for (size_t cut : {size_t{0}, size_t{8}, good.size() / 2, good.size() - 1}) {
    WriteFileBytes(tmp_.Path() / "cut.sdi", good.substr(0, cut));
    TImportDataScheme fresh;
    EXPECT_NE(ErrorOf([&] { fresh.LoadTask(tmp_.File("cut.sdi")); }), "no error") << cut;
    EXPECT_EQ(fresh.TableCount(), 0) << cut;
    EXPECT_NE(ErrorOf([&] { task_.LoadTask(tmp_.File("cut.sdi")); }), "no error") << cut;
  }
  EXPECT_EQ(ErrorOf([&] { task_.LoadTask(tmp_.File("none.sdi")); }).empty(), false);
  EXPECT_EQ(task_.TableCount(), 1);
  EXPECT_EQ(task_.Table(1)->RowCount(), 5);
  EXPECT_EQ(changes_, before);
}

// The table's class and a link-by-key column's target class come from the model.
TEST_F(ImportTask, TheTableClassAndTheTargetClassAreFoundInTheModel) {
  testing::TTestDeclaration td;
  testing::TTestConstructor constructor(td.Decl.get());
  TScopedMetaConstructor useConstructor{&constructor};
  platform::TFixedClock clock{{2026, 12, 12, 10, 0, 0}};
  platform::TScopedClock useClock{&clock};
  // The constructor and the clock are installed before the model is initialised, and they stay
  // installed until after Done, since they leave scope at the end of the test.
  GetOMGlobal().Init(1);
  WriteGoods("goods.txt");
  task_.AddTableFromFile(tmp_.File("goods.txt"));
  TIDSTable* t = task_.Table(1);
  EXPECT_EQ(t->TableClass(), nullptr);
  TOMTypeAddr employee(td.Employee->IDT);
  t->SetAddr(6, &employee);
  ASSERT_NE(t->TableClass(), nullptr);
  EXPECT_EQ(t->TableClass(), GetOMGlobal().GetType(td.Employee->IDT));
  // Column 1 links by the person's name through the employee's super-object attribute (IDA 4).
  TOMAttrAddr link(td.Employee->IDT, 5, 0);
  link.AddStep(4, 0);
  TIDSColumn* c = t->Column(1);
  c->SetAddr(5, &link);
  EXPECT_EQ(c->Kind(), TIDSColumnKind::LinkByKey);
  TOMType* target = c->TargetClass();
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target, GetOMGlobal().GetSuperclass());
  // This address has no step, so the column takes a plain value. There is no target class even
  // though a model is present.
  TOMAttrAddr value(td.Employee->IDT, 7, 0);
  c->SetAddr(5, &value);
  EXPECT_EQ(c->TargetClass(), nullptr);  // no path
  GetOMGlobal().Done();
}

}  // namespace import_task_tests
}  // namespace kx
