#include "plugins/table_drivers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/obj_maker.h"
#include "platform/tests/file_test_support.h"
#include "platform/tests/temp_folder.h"

namespace kx {
namespace {

using testing::ReadFileBytes;
using testing::WriteFileBytes;

// The registries are process-wide: each test starts and ends the unit.
class TableDrivers : public ::testing::Test {
 protected:
  void SetUp() override { InitTableDriverUnit(); }
  void TearDown() override { DoneTableDriverUnit(); }
  testing::TempFolder tmp_;
};

std::string Hex(std::string_view bytes) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

// Writes a table with the driver: the columns, then each row's values as text cells (an empty optional
// text is left absent).
template <class Driver>
void WriteTable(const std::string& file, const std::vector<std::string>& columns,
                const std::vector<std::vector<std::string>>& rows) {
  Driver d;
  d.SetFileName(file);
  for (const std::string& c : columns) d.AddColumn().Name = c;
  for (const auto& row : rows) {
    for (size_t k = 0; k < row.size(); ++k)
      if (!row[k].empty()) d.SetCell(static_cast<int32_t>(k), MakeStrCell(row[k]));
    d.PostRow();
  }
}

// Every row read back: the text of each column ("-" for an absent cell).
std::vector<std::vector<std::string>> ReadAll(TCustomTableDriver& d) {
  std::vector<std::vector<std::string>> out;
  for (int32_t r = 0; r < d.RowCount(); ++r) {
    d.GoToRow(r);
    std::vector<std::string> row;
    for (int32_t k = 0; k < d.ColumnCount(); ++k) row.push_back(d.GetCell(k) ? ReadStrCell(d.GetCell(k)) : "-");
    out.push_back(row);
  }
  return out;
}

template <class Driver>
std::unique_ptr<TCustomTableDriver> OpenTable(const std::string& file) {
  auto d = std::make_unique<Driver>();
  d->SetMode(kTableModeRead);
  d->SetFileName(file);
  return d;
}

std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EKxException& e) {
    return e.what();
  }
  return "no error";
}

TEST_F(TableDrivers, RegistryFindsDriversByNameAndExtension) {
  const std::vector<const TTableDriverClass*> classes = TableDriverClasses();
  ASSERT_EQ(classes.size(), 2u);
  EXPECT_EQ(classes[0], &TBaseTableDriver::StaticDriverClass());
  EXPECT_EQ(classes[1], &TTextTableDriver::StaticDriverClass());
  EXPECT_EQ(FindTableDriverByName("Таблица в текстовом виде"_cp), &TTextTableDriver::StaticDriverClass());
  EXPECT_EQ(FindTableDriverByName("таблица в текстовом виде"_cp), nullptr);  // exact
  EXPECT_EQ(FindTableDriverByFile("c:\\data\\Goods.TXT"), &TTextTableDriver::StaticDriverClass());
  EXPECT_EQ(FindTableDriverByFile("goods.tbl"), &TBaseTableDriver::StaticDriverClass());
  EXPECT_EQ(FindTableDriverByFile("goods.csv"), nullptr);
  EXPECT_EQ(FindTableDriverByFile("goods"), nullptr);
  EXPECT_EQ(DefaultExtension(TBaseTableDriver::StaticDriverClass()), ".tbl");
  auto made = FindTableDriverByName("Формат данных Kestrovane"_cp)->Create();
  EXPECT_NE(dynamic_cast<TBaseTableDriver*>(made.get()), nullptr);
}

TEST_F(TableDrivers, TextTableIsWrittenByteForByte) {
  // Leading empty values keep their TABs; an absent cell is empty text.
  WriteTable<TTextTableDriver>("t.txt", {std::string("Код"_cp), std::string("Имя"_cp)},
                               {{"1", std::string("Мука"_cp)}, {"", "x"}, {"2", ""}});
  EXPECT_EQ(ReadFileBytes(tmp_.Path() / "t.txt"), "Код\tИмя\r\n1\tМука\r\n\tx\r\n2\t\r\n"_cp);
}

TEST_F(TableDrivers, TextTableReadsBackEveryValueUnderItsColumn) {
  WriteTable<TTextTableDriver>("t.txt", {"a", "b", "c"}, {{"", "", "z"}, {"1", "2", "3"}});
  auto d = OpenTable<TTextTableDriver>("t.txt");
  ASSERT_EQ(d->ColumnCount(), 3);
  EXPECT_EQ(d->Column(2).Name, "c");
  EXPECT_EQ(d->Column(2).Type, 0u);
  EXPECT_EQ(ReadAll(*d), (std::vector<std::vector<std::string>>{{"", "", "z"}, {"1", "2", "3"}}));
}

TEST_F(TableDrivers, TextLinesSplitAtEachTab) {
  struct Case {
    std::string line;
    std::vector<std::string> fields;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\tb\t", {"a", "b"}},  // a closing TAB starts no field
      {"a\t\tb", {"a", "", "b"}},
      {"\t", {""}},
      {"\t\tz", {"", "", "z"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (std::string_view f : TTextTableDriver::SplitLine(c.line)) got.emplace_back(f);
    EXPECT_EQ(got, c.fields) << Hex(c.line);
  }
}

TEST_F(TableDrivers, TextRowsWithFewerOrMoreFieldsAndEmptyLines) {
  WriteFileBytes(tmp_.Path() / "t.txt", "a\tb\t\r\n1\r\n\r\n\n1\t2\t3\t4\n");
  auto d = OpenTable<TTextTableDriver>("t.txt");
  EXPECT_EQ(d->ColumnCount(), 2);
  // Empty lines are no rows; a short row leaves its last column absent; extra fields are dropped.
  EXPECT_EQ(ReadAll(*d), (std::vector<std::vector<std::string>>{{"1", "-"}, {"1", "2"}}));
}

TEST_F(TableDrivers, TextHeaderOnlyAndEmptyFiles) {
  WriteTable<TTextTableDriver>("h.txt", {"a", "b"}, {});
  EXPECT_FALSE(std::filesystem::exists(tmp_.Path() / "h.txt"));  // no PostRow: no file
  WriteFileBytes(tmp_.Path() / "h.txt", "a\tb\r\n");
  TTextTableDriver h;  // the name first, then the mode: the second call opens
  h.SetFileName("h.txt");
  EXPECT_EQ(h.ColumnCount(), 0);
  h.SetMode(kTableModeRead);
  EXPECT_EQ(h.ColumnCount(), 2);
  EXPECT_EQ(h.RowCount(), 0);
  WriteFileBytes(tmp_.Path() / "e.txt", "");
  auto e = OpenTable<TTextTableDriver>("e.txt");
  EXPECT_EQ(e->ColumnCount(), 0);
  EXPECT_EQ(e->RowCount(), 0);
}

TEST_F(TableDrivers, DriverErrors) {
  TTextTableDriver d;
  EXPECT_EQ(ErrorOf([&] { d.Open(); }), kBadTableMode);
  d.SetFileName("w.txt");
  d.AddColumn().Name = "a";
  d.CreateTable();
  EXPECT_EQ(ErrorOf([&] { d.CreateTable(); }), kTableCreatedTwice);
  EXPECT_EQ(ErrorOf([&] { d.SetFileName("other.txt"); }), kTableAlreadyCreated);
  EXPECT_EQ(ErrorOf([&] { d.SetCell(0, MakeIntCell(5)); d.PostRow(); }), "Ячейка не является строкой"_cp);

  TTextTableDriver r;
  r.SetMode(kTableModeRead);
  EXPECT_EQ(ErrorOf([&] { r.SetFileName("none.txt"); }), "Файл none.txt не найден"_cp);
  EXPECT_EQ(ErrorOf([&] { r.CreateTable(); }), kCreateModeNeeded);
  EXPECT_EQ(ErrorOf([&] { r.SetCell(0, MakeStrCell("x")); }), kCreateModeNeeded);
}

TEST_F(TableDrivers, TextValueWithTabOrLineBreakIsRefusedAndWritesNothingOfItsRow) {
  for (const char* bad : {"a\tb", "a\rb", "a\nb"}) {
    {
      TTextTableDriver d;
      d.SetFileName("v.txt");
      d.AddColumn().Name = "k";
      d.AddColumn().Name = "v";
      d.SetCell(0, MakeStrCell("1"));
      d.PostRow();
      d.SetCell(0, MakeStrCell("2"));
      d.SetCell(1, MakeStrCell(bad));
      EXPECT_EQ(ErrorOf([&] { d.PostRow(); }),
                "Значение столбца \"v\" содержит табуляцию или перевод строки"_cp);
      // The rows posted before are in the file when the error is seen, the driver still open.
      EXPECT_EQ(ReadFileBytes(tmp_.Path() / "v.txt"), "k\tv\r\n1\t\r\n");
    }
    EXPECT_EQ(ReadFileBytes(tmp_.Path() / "v.txt"), "k\tv\r\n1\t\r\n");
  }
}

// Rows are gathered and written in large pieces: a table of many rows, far more bytes than one piece,
// reads back whole and in order in both formats, and a row refused after them leaves them all in the file.
TEST_F(TableDrivers, ManyRowsReachTheFileWholeAndInOrder) {
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 6000; ++i) rows.push_back({"row" + std::to_string(i), std::string(static_cast<size_t>(i % 40), 'x')});
  const std::vector<std::string> columns = {"name", "fill"};
  WriteTable<TTextTableDriver>(tmp_.File("m.txt"), columns, rows);
  WriteTable<TBaseTableDriver>(tmp_.File("m.tbl"), columns, rows);
  std::vector<std::vector<std::string>> expected = rows;
  for (auto& row : expected)
    if (row[1].empty()) row[1] = "-";
  EXPECT_EQ(ReadAll(*OpenTable<TTextTableDriver>(tmp_.File("m.txt"))), expected);
  EXPECT_EQ(ReadAll(*OpenTable<TBaseTableDriver>(tmp_.File("m.tbl"))), expected);

  TTextTableDriver d;
  d.SetFileName(tmp_.File("r.txt"));
  for (const std::string& c : columns) d.AddColumn().Name = c;
  for (const auto& row : rows) {
    d.SetCell(0, MakeStrCell(row[0]));
    if (!row[1].empty()) d.SetCell(1, MakeStrCell(row[1]));
    d.PostRow();
  }
  d.SetCell(0, MakeStrCell("a\tb"));
  EXPECT_NE(ErrorOf([&] { d.PostRow(); }), "no error");
  EXPECT_EQ(ReadAll(*OpenTable<TTextTableDriver>(tmp_.File("r.txt"))), expected);
}

// A row handed over whole as a record is written as its cells set one by one would be, in both formats;
// a text breaking a ".txt" line is refused the same way.
TEST_F(TableDrivers, ARowPostedAsARecordIsWrittenAsItsCellsWouldBe) {
  const std::vector<std::vector<std::string>> rows = {
      {"1", std::string("Мука"_cp), "x"}, {"", "", "z"}, {"2", "-", ""}, {"", "", ""}, {std::string(600, 'w'), "", "3"}};
  // "-" stands for an absent cell.
  auto cellOf = [](const std::string& text) { return text == "-" ? nullptr : MakeStrCell(text); };
  auto write = [&](TCustomTableDriver& d, const std::string& file, bool asRecords) {
    d.SetFileName(file);
    for (const char* c : {"a", "b", "c"}) d.AddColumn().Name = c;
    for (const auto& row : rows) {
      if (!asRecords) {
        for (size_t k = 0; k < row.size(); ++k)
          if (PCell cell = cellOf(row[k])) d.SetCell(static_cast<int32_t>(k), cell);
        d.PostRow();
        continue;
      }
      TObjMaker record;
      for (size_t k = 0; k < row.size(); ++k)
        if (PCell cell = cellOf(row[k])) record.SetCell(static_cast<uint32_t>(k + 1), cell);
      record.Compact();
      d.PostRecord(record.Object());
    }
  };
  for (const char* ext : {".txt", ".tbl"}) {
    SCOPED_TRACE(ext);
    for (bool asRecords : {false, true}) {
      std::unique_ptr<TCustomTableDriver> d = FindTableDriverByFile(ext)->Create();
      write(*d, std::string(asRecords ? "records" : "cells") + ext, asRecords);
    }
    EXPECT_EQ(ReadFileBytes(tmp_.Path() / (std::string("records") + ext)),
              ReadFileBytes(tmp_.Path() / (std::string("cells") + ext)));
  }
  TTextTableDriver d;
  d.SetFileName("v.txt");
  d.AddColumn().Name = "k";
  d.AddColumn().Name = "v";
  TObjMaker good, bad;
  good.SetCell(1, MakeStrCell("1"));
  bad.SetCell(1, MakeStrCell("2"));
  bad.SetCell(2, MakeStrCell("a\tb"));
  d.PostRecord(good.Object());
  EXPECT_EQ(ErrorOf([&] { d.PostRecord(bad.Object()); }), "Значение столбца \"v\" содержит табуляцию или перевод строки"_cp);
  d.Close();
  EXPECT_EQ(ReadFileBytes(tmp_.Path() / "v.txt"), "k\tv\r\n1\t\r\n");
}

TEST_F(TableDrivers, SetTableNameKeepsFolderAndExtension) {
  TTextTableDriver d;
  d.SetFileName("data/goods.txt");
  EXPECT_EQ(d.GetTableName(), "goods");
  d.SetTableName("stock");
  EXPECT_EQ(d.FileName(), "data\\stock.txt");
  TTextTableDriver bare;
  bare.SetFileName("goods.txt");
  bare.SetTableName("stock");
  EXPECT_EQ(bare.FileName(), "stock.txt");  // no folder: no leading delimiter
}

TEST_F(TableDrivers, StructuredTableIsWrittenByteForByte) {
  {
    TBaseTableDriver d;
    d.SetFileName("t.tbl");
    TTDColumn& c = d.AddColumn();
    c.Name = "A";
    c.Type = 8;
    d.SetCell(0, MakeStrCell("x"));
    d.PostRow();
    d.PostRow();  // an empty row
  }
  EXPECT_EQ(Hex(ReadFileBytes(tmp_.Path() / "t.tbl")),
            // header: root NODE -> column NODE (name "A", type 8)
            "2e000064" "0c000000" "04000000" "080000fe" "14000000" "0c0000fe" "20000000" "26000000"
            "06000008" "4100" "08000006" "08000000"
            // row 1: STR "x" in field 1
            "1a000064" "0c000000" "04000000" "080000fe" "14000000" "06000008" "7800"
            // row 2: the empty record
            "0c000064" "00000000" "04000000");
}

TEST_F(TableDrivers, StructuredTableRoundTripsAnyCellKind) {
  {
    TBaseTableDriver d;
    d.SetFileName("t.tbl");
    d.AddColumn().Name = "n";
    TTDColumn& t = d.AddColumn();
    t.Name = "t";
    t.Type = 0xFFFFFFF0u;
    d.SetCell(0, MakeIntCell(-7));
    d.SetCell(1, MakeStrCell("Б"_cp));
    d.PostRow();
    d.SetCell(1, MakeStrCell("z"));
    d.PostRow();
  }
  auto d = OpenTable<TBaseTableDriver>("t.tbl");
  ASSERT_EQ(d->ColumnCount(), 2);
  EXPECT_EQ(d->Column(1).Name, "t");
  EXPECT_EQ(d->Column(1).Type, 0xFFFFFFF0u);
  ASSERT_EQ(d->RowCount(), 2);
  d->GoToRow(0);
  EXPECT_EQ(ReadIntCell(d->GetCell(0)), -7);
  EXPECT_EQ(ReadStrCell(d->GetCell(1)), "Б"_cp);
  d->GoToRow(1);
  EXPECT_EQ(d->GetCell(0), nullptr);
  EXPECT_EQ(ReadStrCell(d->GetCell(1)), "z");
  EXPECT_NE(ErrorOf([&] { d->GoToRow(2); }), "no error");
  EXPECT_NE(ErrorOf([&] { d->GoToRow(-1); }), "no error");
}

TEST_F(TableDrivers, DamagedStructuredTablesAreRefusedAndLeaveNothingOpen) {
  WriteTable<TBaseTableDriver>("good.tbl", {"a"}, {{"1"}, {"2"}});
  const std::string good = ReadFileBytes(tmp_.Path() / "good.tbl");
  ASSERT_EQ(static_cast<unsigned char>(good[0]), 0x2e);  // the header record's size: rows start at 0x2e
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"cut inside the header", good.substr(0, 20)},
      {"cut inside a row", good.substr(0, good.size() - 3)},
      {"three stray bytes", good + "abc"},
      {"a row of another type", [&] { std::string s = good; s[0x2e + 3] = 8; return s; }()},
      {"a row size below a container", [&] { std::string s = good; s[0x2e] = 4; return s; }()},
      {"a header size past the end", [&] { std::string s = good; s[2] = 0x7f; return s; }()},
      {"a header link outside", [&] { std::string s = good; s[4] = 0x7f; return s; }()},
      {"a column name that is an integer", [&] { std::string s = good; s[0x20 + 3] = 6; return s; }()},
  };
  for (const Case& c : cases) {
    WriteFileBytes(tmp_.Path() / "bad.tbl", c.bytes);
    TBaseTableDriver d;
    d.SetMode(kTableModeRead);
    EXPECT_NE(ErrorOf([&] { d.SetFileName("bad.tbl"); }), "no error") << c.what;
    EXPECT_EQ(d.ColumnCount(), 0) << c.what;
    EXPECT_EQ(d.RowCount(), 0) << c.what;
  }
  EXPECT_EQ(RegisteredIndexListCount(), 0);  // no row positions left registered
}

TEST_F(TableDrivers, DamagedRowIsRefusedWhenRead) {
  WriteTable<TBaseTableDriver>("t.tbl", {"a"}, {{"1"}, {"2"}});
  std::string bytes = ReadFileBytes(tmp_.Path() / "t.tbl");
  bytes[0x2e + 4] = 0x70;  // row 1's root link points outside its block
  WriteFileBytes(tmp_.Path() / "t.tbl", bytes);
  auto d = OpenTable<TBaseTableDriver>("t.tbl");
  ASSERT_EQ(d->RowCount(), 2);
  EXPECT_NE(ErrorOf([&] { d->GoToRow(0); }), "no error");
  EXPECT_EQ(d->CurrentRow(), -1);
  d->GoToRow(1);
  EXPECT_EQ(ReadStrCell(d->GetCell(0)), "2");
}

// A row record of `levels` one-slot NODEs, each linking the next, the last linking INT 7.
std::string NestedRow(uint32_t levels) {
  std::string row(12 + 8 * static_cast<size_t>(levels) + 8, '\0');
  auto put = [&](size_t at, uint32_t word) {
    for (int i = 0; i < 4; ++i) row[at + i] = static_cast<char>(word >> (8 * i));
  };
  put(0, static_cast<uint32_t>(row.size()) | 0x64000000u);
  put(4, 12);
  put(8, 4);
  for (uint32_t k = 0; k < levels; ++k) {
    put(12 + 8 * k, 0xFE000008u);
    put(16 + 8 * k, 20 + 8 * k);
  }
  put(12 + 8 * levels, 0x06000008u);
  put(16 + 8 * levels, 7);
  return row;
}

// The header record of a table of one column "a".
std::string OneColumnHeader(const std::filesystem::path& folder) {
  {
    TBaseTableDriver d;
    d.SetFileName("head.tbl");
    d.AddColumn().Name = "a";
    d.CreateTable();
  }
  return ReadFileBytes(folder / "head.tbl");
}

TEST_F(TableDrivers, NestedRowsAreReadUpToTheDepthLimit) {
  const std::string header = OneColumnHeader(tmp_.Path());
  for (uint32_t levels : {kMaxTableRecordDepth + 1, 100000u}) {
    SCOPED_TRACE(levels);
    WriteFileBytes(tmp_.Path() / "deep.tbl", header + NestedRow(levels));
    auto d = OpenTable<TBaseTableDriver>("deep.tbl");
    ASSERT_EQ(d->RowCount(), 1);
    EXPECT_EQ(ErrorOf([&] { d->GoToRow(0); }),
              Format(kTableFileDamaged, {d->FileName(), "вложенность глубже 256 уровней"_cp}));
    EXPECT_EQ(d->CurrentRow(), -1);
  }
  // At the limit the row reads, and its nested record copies into another table and reads back.
  WriteFileBytes(tmp_.Path() / "deep.tbl", header + NestedRow(kMaxTableRecordDepth));
  auto d = OpenTable<TBaseTableDriver>("deep.tbl");
  d->GoToRow(0);
  ASSERT_EQ(GetCellType(d->GetCell(0)), CELL_NODE);
  {
    TBaseTableDriver w;
    w.SetFileName("copy.tbl");
    w.AddColumn().Name = "a";
    d->RowRecord().CopyTo(1, w.RowRecord(), 1);
    w.PostRow();
  }
  auto again = OpenTable<TBaseTableDriver>("copy.tbl");
  again->GoToRow(0);
  TObjMaker& row = again->RowRecord();
  for (uint32_t k = 1; k < kMaxTableRecordDepth; ++k) row.Enter(1);  // down to the last NODE
  EXPECT_EQ(row.GetInt(1), 7);
  EXPECT_EQ(ReadFileBytes(tmp_.Path() / "copy.tbl"), header + NestedRow(kMaxTableRecordDepth));
}

// A nested record's NODE links cells of the row it was read from; cloned into the row being written it
// made the row's compaction read outside its block. It is refused, and the rest of the row is written.
TEST_F(TableDrivers, NestedFieldClonedIntoAnotherTableIsRefused) {
  WriteFileBytes(tmp_.Path() / "deep.tbl", OneColumnHeader(tmp_.Path()) + NestedRow(3));
  auto d = OpenTable<TBaseTableDriver>("deep.tbl");
  d->GoToRow(0);
  {
    TBaseTableDriver w;
    w.SetFileName("copy.tbl");
    w.AddColumn().Name = "a";
    w.AddColumn().Name = "b";
    w.SetCell(1, MakeStrCell("kept"));
    EXPECT_EQ(ErrorOf([&] { w.SetCell(0, CloneCell(d->GetCell(0))); }),
              "Ячейку NODE со ссылками нельзя записать в контейнер"_cp);
    w.PostRow();
  }
  auto again = OpenTable<TBaseTableDriver>("copy.tbl");
  again->GoToRow(0);
  EXPECT_EQ(again->GetCell(0), nullptr);
  EXPECT_EQ(ReadStrCell(again->GetCell(1)), "kept");
}

TEST_F(TableDrivers, DriversOnOneFileShareRowPositions) {
  WriteTable<TTextTableDriver>("t.txt", {"a"}, {{"1"}, {"2"}});
  auto first = OpenTable<TTextTableDriver>("t.txt");
  EXPECT_FALSE(first->PositionsShared());
  // The second driver takes the first one's positions: a row appended since is not scanned.
  WriteFileBytes(tmp_.Path() / "t.txt", "a\r\n1\r\n2\r\n3\r\n");
  auto second = OpenTable<TTextTableDriver>("t.txt");
  EXPECT_TRUE(second->PositionsShared());
  EXPECT_EQ(second->RowCount(), 2);
  EXPECT_EQ(RegisteredIndexListCount(), 1);
  first.reset();
  second.reset();
  EXPECT_EQ(RegisteredIndexListCount(), 0);
  auto third = OpenTable<TTextTableDriver>("t.txt");
  EXPECT_EQ(third->RowCount(), 3);
}

TEST_F(TableDrivers, ColumnIndexKeepsRepeatedKeysInFileOrder) {
  // Windows-1251 byte order, case-sensitive: "Б" (0xC1) and "б" (0xE1) differ; "a" < "ab".
  const std::string upper("Б"_cp), lower("б"_cp);
  WriteTable<TTextTableDriver>("t.txt", {"n", "k"},
                               {{"0", lower}, {"1", "ab"}, {"2", upper}, {"3", "a"}, {"4", "ab"}, {"5", lower}});
  auto d = OpenTable<TTextTableDriver>("t.txt");
  d->GoToRow(3);
  std::vector<int32_t> progress;
  TDriverIndexList* all = GetColumnIndex(*d, 1, false, [&](TCustomIndexList&, int32_t row, int32_t total) {
    EXPECT_EQ(total, 6);
    progress.push_back(row);
  });
  EXPECT_EQ(all->Items, (std::vector<int32_t>{3, 1, 4, 2, 0, 5}));
  EXPECT_EQ(progress, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
  TDriverIndexList* unique = GetColumnIndex(*d, 1, true);
  EXPECT_NE(unique, all);
  EXPECT_EQ(unique->Items, (std::vector<int32_t>{3, 1, 2, 0}));
  // After a build the driver reads whole rows again.
  EXPECT_EQ(d->SingleColumn, -1);
  d->GoToRow(3);
  EXPECT_EQ(ReadStrCell(d->GetCell(0)), "3");
  // Finding by key through the index.
  TCellPtr key(MakeStrCell("ab"));
  int32_t at = -1;
  EXPECT_TRUE(all->Find(key.get(), TBinaryFindMode::AfterLast, at));
  EXPECT_EQ(at, 3);
  ReleaseIndexList(all);
  ReleaseIndexList(unique);
  EXPECT_EQ(all, nullptr);
}

TEST_F(TableDrivers, ColumnIndexIsSharedAndNotRebuilt) {
  WriteTable<TTextTableDriver>("t.txt", {"k"}, {{"b"}, {"a"}});
  auto d = OpenTable<TTextTableDriver>("t.txt");
  int builds = 0;
  auto count = [&](TCustomIndexList&, int32_t, int32_t) { ++builds; };
  TDriverIndexList* one = GetColumnIndex(*d, 0, false, count);
  TDriverIndexList* two = GetColumnIndex(*d, 0, false, count);
  EXPECT_EQ(one, two);
  EXPECT_EQ(builds, 2);  // one build of two rows
  EXPECT_EQ(one->Key, d->FileName() + ":0:0");
  EXPECT_EQ(one->RefCount, 2);
  ReleaseIndexList(one);
  EXPECT_EQ(two->RefCount, 1);
  ReleaseIndexList(two);
  EXPECT_EQ(RegisteredIndexListCount(), 1);  // only the row positions
}

TEST_F(TableDrivers, FailedIndexBuildIsReleasedAndResetsTheDriver) {
  {
    TBaseTableDriver w;
    w.SetFileName("m.tbl");
    w.AddColumn().Name = "k";
    w.SetCell(0, MakeStrCell("a"));
    w.PostRow();
    w.SetCell(0, MakeIntCell(1));  // a key of another kind cannot be compared
    w.PostRow();
  }
  auto d = OpenTable<TBaseTableDriver>("m.tbl");
  EXPECT_EQ(ErrorOf([&] { GetColumnIndex(*d, 0, false); }), "Типы ячеек не совпадают"_cp);
  EXPECT_EQ(d->SingleColumn, -1);
  EXPECT_EQ(RegisteredIndexListCount(), 1);  // the failed list is gone
}

TEST_F(TableDrivers, UnregisteredIndexListIsFreedOnRelease) {
  TCustomIndexList* loose = new TSimpleIndexList;
  ReleaseIndexList(loose);
  EXPECT_EQ(loose, nullptr);
  TCustomIndexList* none = nullptr;
  ReleaseIndexList(none);
}

}  // namespace
}  // namespace kx
