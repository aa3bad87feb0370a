#pragma once
// Import tasks: what to import from table files into the object model. A task (TImportDataScheme) is a
// numbered-field record, kept whole in a ".sdi" file (doc/import_task.md), and at the same time the
// working state of one import:
//   - field 1 of the task holds the tables (TIDSTable), each naming its data file, its driver and the
//     class whose objects its rows become; field 5 of a table holds its columns (TIDSColumn), each saying
//     whether it fills an attribute, refers to a row of another table of the task, or links to stored
//     objects by key;
//   - beside its stored fields a table holds its open driver, its rows (the file's rows, then rows added
//     in memory: TVirtualList), its unique list, and a state for every row (TRowStateList).
// Tables and columns are numbered from 1; the column index of Cell and SetCell, and row numbers, from 0.
//
// Table and column objects are views made on first access and kept until the task's record is replaced
// or the task is freed; a pointer to one stays valid for that long.
//
// Decisions where the layout leaves room:
//   - a data file whose extension no registered driver claims, and a table whose driver name no registered
//     driver has, are refused with kNoTableDriver, naming the file and the known extensions; adding such a
//     file changes nothing, and a ".sdi" holding such a table does not load;
//   - a table whose file is missing from a data folder chosen later is not available there: 0 rows;
//   - adding a table from a file while no data folder is set makes the file's folder the data folder;
//   - a table's row states and its columns' key lists go with its data (FreeData): they number the rows
//     of the file that was open;
//   - every field of the shared default row state is read-only, not only the three the import writes.
//
// Errors are EKxException. A driver's error while a table is opened or read names the data file. A ".sdi"
// file is checked whole before it replaces the task: a failed load leaves the task as it was.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cells.h"
#include "foundation/text.h"
#include "objmodel/om_addresses.h"
#include "plugins/table_drivers.h"

namespace kx {

class TIDSTable;
class TIDSColumn;
class TImportDataScheme;
class TOMType;

// Messages (Windows-1251).
inline constexpr std::string_view kImportFileNotFound = "файл [%s] не найден"_cp;
inline constexpr std::string_view kSortedTableIsReadOnly = "В таблицу, основанную на сортировке нельзя писать"_cp;
inline constexpr std::string_view kProtectedListArea = "Запись в защищенную область списка запрещена"_cp;
inline constexpr std::string_view kReadOnlyRowState = "Допустимо только чтение"_cp;
inline constexpr std::string_view kLookupColumnName = "Наименование"_cp;
// Our own: no driver for the file (its name, then the known extensions).
inline constexpr std::string_view kNoTableDriver =
    "Для файла %s нет драйвера таблиц; известные расширения: %s"_cp;
// Our own: a ".sdi" file whose record is not a task (the file, then what is wrong).
inline constexpr std::string_view kImportTaskDamaged = "Файл задания импорта %s поврежден: %s"_cp;
// Our own: a table or column number outside the task or table.
inline constexpr std::string_view kBadImportTable = "Неверный номер таблицы задания: %d"_cp;
inline constexpr std::string_view kBadImportColumn = "Неверный номер столбца таблицы: %d"_cp;

// Row flags and actions.
inline constexpr uint8_t kRowImportFailed = 2;
inline constexpr uint8_t kRowActionCreate = 0;
inline constexpr uint8_t kRowActionSkip = 1;
inline constexpr uint8_t kRowActionOverwrite = 2;
inline constexpr uint32_t kCellSkipValue = 1;

// Column kinds (derived from the fields, never stored).
enum class TIDSColumnKind : uint8_t { NotImported = 0, Value = 1, Reference = 2, LinkByKey = 3 };

// The rows of a table: the driver's file rows 0..n-1, then rows added in memory. An added row is a list
// of cells by driver column number, owned by the list.
class TVirtualList {
 public:
  // The driver stays the caller's and must outlive the list; nullptr: no file rows.
  explicit TVirtualList(TCustomTableDriver* driver) : driver_(driver) {}

  int32_t FileRowCount() const { return driver_ ? driver_->RowCount() : 0; }
  int32_t RowCount() const;
  // A file row moves the driver there and answers its cell (owned by the driver, valid until the next
  // row is read); an added row answers its cell, nil beyond its length. A row outside the list raises.
  const TCell* Cell(int32_t column, int32_t row);
  int32_t AddRow();
  // Added rows only (a file row raises kProtectedListArea); the row grows to the column and takes the
  // cell over (also when the call fails).
  void SetCell(int32_t column, int32_t row, PCell cell);

 private:
  TCustomTableDriver* driver_;
  std::vector<std::vector<TCellPtr>> added_;
};

// The key list of a column: one 32-bit entry per table row, or, built, the table's rows sorted by the
// column's cells. The source is the table by its row numbering.
class TTableIndexList : public TCustomIndexList {
 public:
  int32_t SourceCount() override;
  const TCell* KeyOf(int32_t row) override;

  int32_t ColumnNumber = 0;  // the column index (from 0) of TIDSTable::Cell
  TIDSTable* Table = nullptr;
};

// The state of one row. The shared default state is read-only: every setter raises kReadOnlyRowState.
class TRowState {
 public:
  TRowState() = default;
  explicit TRowState(bool readOnly) : readOnly_(readOnly) {}

  bool ReadOnly() const { return readOnly_; }
  uint32_t WrittenObject() const { return writtenObject_; }
  void SetWrittenObject(uint32_t ido);
  uint8_t Flags() const { return flags_; }
  void SetFlags(uint8_t flags);
  const std::string& ErrorDescription() const { return errorDescription_; }
  void SetErrorDescription(std::string_view text);
  uint32_t LinkedObject() const { return linkedObject_; }
  void SetLinkedObject(uint32_t ido);
  const std::string& ServerMessage() const { return serverMessage_; }
  void SetServerMessage(std::string_view text);
  uint8_t RowAction() const { return rowAction_; }
  void SetRowAction(uint8_t action);
  // The flag set of a column (from 1); 0 for a column without one.
  uint32_t CellFlags(int32_t column) const;
  void SetCellFlags(int32_t column, uint32_t flags);

 private:
  void CheckWritable() const;

  uint32_t writtenObject_ = 0;
  uint8_t flags_ = 0;
  std::string errorDescription_;
  bool readOnly_ = false;
  uint32_t linkedObject_ = 0;
  std::string serverMessage_;
  uint8_t rowAction_ = kRowActionCreate;
  std::vector<uint32_t> cellFlags_;  // index column-1
};

// Row states by row number; an empty slot stands for the shared read-only default.
class TRowStateList {
 public:
  explicit TRowStateList(int32_t count) : states_(static_cast<size_t>(count)) {}
  int32_t Count() const { return static_cast<int32_t>(states_.size()); }
  // More slots (empty) up to count; the states held stay.
  void Grow(int32_t count) {
    if (count > Count()) states_.resize(static_cast<size_t>(count));
  }
  // The row's own state or nullptr; a row outside the list raises.
  TRowState* Get(int32_t row) const;
  // The row's own state, a new default one put into an empty slot.
  TRowState& Ensure(int32_t row);
  // The shared read-only state (made on first use).
  const TRowState& Default();

 private:
  std::vector<std::unique_ptr<TRowState>> states_;
  std::unique_ptr<TRowState> default_;
};

// A column record of a table (fields: 1 name, 2 driver column, 3 referenced table, 4 referenced column,
// 5 attribute address, 6 unique).
class TIDSColumn : public TObjAddrMaker {
 public:
  TIDSColumn(CreateSubTag tag, TObjMaker* source, uint32_t a, uint32_t b);
  ~TIDSColumn() override;

  std::string Name() const { return GetStr(1); }
  int32_t DriverColumn() const { return GetInt(2); }
  int32_t RefTable() const { return GetInt(3); }
  int32_t RefColumn() const { return GetInt(4); }
  bool IsUnique() const { return GetBool(6); }

  TIDSColumnKind Kind();
  // Field 5; nullptr when absent; a value of another class raises.
  TOMAttrAddr* Attr();
  // The value type of the declared attribute of the address's first path step, found through the
  // address's class; nullptr without a path or when the model has no such class or attribute.
  TOMType* TargetClass();

  // The owning table and this column's number in it (from 1).
  TIDSTable* Table() const { return table_; }
  int32_t Number() const { return number_; }
  // The key list (made on first use, empty) and its release.
  TTableIndexList& KeyList();
  TTableIndexList* KeyListOrNil() const { return keyList_.get(); }
  void FreeKeyList() { keyList_.reset(); }

 private:
  friend class TIDSTable;
  TIDSTable* table_ = nullptr;
  int32_t number_ = 0;
  std::unique_ptr<TTableIndexList> keyList_;
};

// A table record of the task (fields: 1 name, 2 driver name, 3 zero, 4 data file name, 5 columns,
// 6 type address, 7 deleted) and its working state.
class TIDSTable : public TObjAddrMaker {
 public:
  TIDSTable(CreateSubTag tag, TObjMaker* source, uint32_t a, uint32_t b);
  ~TIDSTable() override;

  std::string Name() const { return GetStr(1); }
  std::string DriverName() const { return GetStr(2); }
  bool Deleted() const { return GetBool(7); }
  TImportDataScheme* Task() const { return task_; }

  std::string DataFileName() const;
  void SetDataFileName(std::string_view name);
  // The data folder joined with the data file name.
  std::string DataFilePath() const;
  bool IsDataAvailable();
  // Made on first call when field 2 is set (nullptr when it is empty). A missing file raises
  // kImportFileNotFound with the full name; an unknown driver kNoTableDriver; a driver's error names the
  // file. A failure leaves no driver.
  TCustomTableDriver* Driver();
  // nullptr without a data folder or without the data file there.
  TVirtualList* Rows();
  // Frees the rows, the unique list, the driver, the row states and the columns' key lists.
  void FreeData();

  // ---- rows (numbered by the unique list when shown by it) ----
  int32_t RowCount();
  // The cell of the column (index from 0) in the row; nil for a column outside the table.
  const TCell* Cell(int32_t column, int32_t row);
  std::string CellText(int32_t column, int32_t row);
  void SetCell(int32_t column, int32_t row, PCell cell);
  int32_t AddRow();

  // The unique list: made by MakeUniqueList over the driver's rows by the unique column.
  TDriverIndexList* UniqueList() const { return uniqueList_; }
  // Builds (or shares an already built) unique list; nothing without a unique column or data.
  TDriverIndexList* MakeUniqueList(TIndexProgress progress = {});
  // Gives the table's share of the unique list back (it is built again by MakeUniqueList).
  void ReleaseUniqueList() { ReleaseIndexList(uniqueList_); }
  bool ShowByUniqueList() const { return showByUnique_; }
  void SetShowByUniqueList(bool show) { showByUnique_ = show; }

  // ---- row states ----
  TRowStateList& RowStates();
  TRowState& RowState(int32_t row);
  const TRowState& RowStateOrDefault(int32_t row);

  // ---- columns ----
  // Column number n from 1; outside 1..ColumnRecordCount raises.
  TIDSColumn* Column(int32_t n);
  // The same without the range check (a view of an absent record reads as empty).
  TIDSColumn* ColumnAt(int32_t n);
  int32_t ColumnRecordCount() const;
  // Column records that are not empty.
  int32_t ColumnCount();
  // The first column marked unique (from 1), 0 for none.
  int32_t UniqueColumn();
  void RebuildColumns();
  // The class of field 6 in the model; nullptr when unassigned or unknown.
  TOMType* TableClass();

 private:
  friend class TImportDataScheme;
  // Runs f, giving a driver's error the data file's name when its message lacks it.
  template <class F>
  auto NamingTheFile(F&& f) -> decltype(f());
  void WriteColumns(const TCustomTableDriver& driver);
  int32_t MapRow(int32_t row);

  TImportDataScheme* task_ = nullptr;
  std::unique_ptr<TCustomTableDriver> driver_;
  std::unique_ptr<TVirtualList> rows_;
  TDriverIndexList* uniqueList_ = nullptr;
  std::unique_ptr<TRowStateList> rowStates_;
  bool dataAvailable_ = false;
  bool showByUnique_ = false;
};

// The import task.
class TImportDataScheme : public TObjMaker {
 public:
  using TChangeEvent = std::function<void(TImportDataScheme& task)>;

  TImportDataScheme();
  ~TImportDataScheme() override;

  int32_t TableCount() const { return static_cast<int32_t>(GetFieldCount(1)); }
  // Table n from 1; outside 1..TableCount raises kBadImportTable.
  TIDSTable* Table(int32_t n);
  // The table's number, 0 when it is not a table of this task.
  int32_t TableNumber(const TIDSTable* table);
  // Steps the variable (nullptr = before the first) to the next table, leaving out deleted ones when
  // asked; false (and nullptr) at the end.
  bool NextTable(TIDSTable*& table, bool skipDeleted);

  int32_t AddTableFromFile(std::string_view fileName);
  int32_t AddLookupTable(TIDSTable& source, TIDSColumn& column);
  void DeleteTable(int32_t n);
  void RestoreTable(int32_t n);

  const std::string& DataFolder() const { return dataFolder_; }
  // Stores the folder (with a trailing separator; empty for none), frees every table's data.
  void SetDataFolder(std::string_view folder);
  bool Synchronised() const { return synchronised_; }
  void SetSynchronised(bool value) { synchronised_ = value; }
  bool CanSynchronise() const { return !synchronised_ && !dataFolder_.empty(); }
  void Changed(bool reset);
  TChangeEvent OnChange;

  // The ".sdi" file: written whole; read whole, checked, field 4 of each table reduced to its name part,
  // then the data folder cleared. A file that does not load or is not a task raises and changes nothing.
  void SaveTask(const std::string& fileName);
  void LoadTask(const std::string& fileName);

 private:
  TIDSTable* TableAt(int32_t n);
  // Checks every table and column of the record (raises the reason).
  void CheckRecord();

  std::string dataFolder_;
  bool synchronised_ = false;
};

// The default extensions of the registered drivers in registration order, ".tbl, .txt".
std::string KnownTableExtensions();

}  // namespace kx
