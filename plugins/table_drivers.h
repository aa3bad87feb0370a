#pragma once
// Table drivers: a table is a list of named columns and a sequence of rows, one cell per column. A driver
// knows one file format and hides it behind one interface: in create mode it writes the columns and then
// row after row; in read mode it tells the columns and the row count and reads any row by its number.
//   - TTextTableDriver: ".txt", tab-separated Windows-1251 text (doc/table_files.md);
//   - TBaseTableDriver: ".tbl", a sequence of compacted object containers (doc/table_files.md).
// The driver registry finds a driver class by the name task files store or by a file's extension.
//
// Index lists: sorted lists of row numbers by one column's value, built with a binary search, registered
// by a key text and shared with a reference count by everyone who asks for the same index
// (AcquireIndexList / ReleaseIndexList). The row start positions of an open table are such a shared list
// too, keyed by the file name, so a second driver on the same file does not scan it again.
//
// Ownership: a driver owns its columns, its row record and the cells stored into it; GetCell answers a
// cell still owned by the row record, valid until the next row is read or written. Index lists belong to
// the registry while registered; a caller holds a share and gives it back with ReleaseIndexList.
//
// Files from outside are checked before use: a ".tbl" record whose size word does not fit the file, a
// container that is not sound or nested deeper than kMaxTableRecordDepth, a header whose fields are not a
// name and a type code, and tables whose positions do not fit 32 bits raise EKxException; a failed open leaves the driver without columns and
// rows, and a failed row read leaves no row current.
//
// Writing: rows are gathered in memory and reach the file in large writes (TTableFileWriter), a row never
// split between two of them. What is held is written before the file is closed and before an error of
// PostRow or PostRecord is passed on, so a table file holds every row posted before, each whole.
//
// Errors are EKxException with the system's messages below. Everything here runs on the user-interface
// thread: the registries take no lock.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "foundation/binary_find.h"
#include "foundation/cells.h"
#include "foundation/text.h"

namespace kx {

class TObjMaker;
class TFileStream;
class TReadFileStream;

inline constexpr std::string_view kTableDriverChannel = "TableDriver";

// Messages (Windows-1251).
inline constexpr std::string_view kTableAlreadyCreated = "Нельзя изменять имя файла, т.к. таблица уже создана"_cp;
inline constexpr std::string_view kBadTableMode = "Недопустимый режим"_cp;
inline constexpr std::string_view kCreateModeNeeded = "Необходим режим создания"_cp;
inline constexpr std::string_view kTableCreatedTwice = "Повторное создание"_cp;
inline constexpr std::string_view kTableFileNotFound = "Файл %s не найден"_cp;
// Our own: a text value holding a TAB, CR or LF would shift every later value of the written table.
inline constexpr std::string_view kTextValueBreaksLayout =
    "Значение столбца \"%s\" содержит табуляцию или перевод строки"_cp;
// Our own: a damaged table file, a row number outside the table, a table too large for 32-bit positions.
inline constexpr std::string_view kTableFileDamaged = "Файл таблицы %s поврежден: %s"_cp;
inline constexpr std::string_view kBadRowNumber = "Неверный номер строки таблицы: %d"_cp;
inline constexpr std::string_view kTableFileTooLarge = "Файл таблицы %s слишком велик"_cp;

// The deepest nesting of NODEs a ".tbl" record may have (its root NODE is level 1; a header column is
// level 2): a record nested deeper is damaged. A row may hold nested records, but no writer of tables
// nests them this far, and every reader of the row walks them.
inline constexpr uint32_t kMaxTableRecordDepth = 256;

// Driver modes.
inline constexpr uint8_t kTableModeCreate = 0;
inline constexpr uint8_t kTableModeRead = 1;

// One column of a table.
// The file a driver creates: bytes appended to the row being made are held in memory; EndRow writes
// what is held once it reaches kWriteAt bytes, Flush at any time. Destroying the writer closes the file
// without writing what is held (Flush first).
class TTableFileWriter {
 public:
  static constexpr size_t kWriteAt = 64 * 1024;

  // Creates (or empties) the file; a failure raises as TFileStream does.
  explicit TTableFileWriter(const std::string& fileName);
  ~TTableFileWriter();
  TTableFileWriter(const TTableFileWriter&) = delete;
  TTableFileWriter& operator=(const TTableFileWriter&) = delete;

  void Append(const void* data, size_t size) { held_.append(static_cast<const char*>(data), size); }
  void Append(std::string_view text) { held_.append(text); }
  void EndRow() {
    if (held_.size() >= kWriteAt) Flush();
  }
  // Writes what is held. A failed write raises EWriteError and drops what was held (a second flush
  // does not write it again).
  void Flush();

 private:
  std::unique_ptr<TFileStream> file_;
  std::string held_;
};

class TTDColumn {
 public:
  std::string Name;   // in a ".txt" file the header text of the column
  uint32_t Type = 0;  // type code; 0 when unknown (the text driver never sets it)
  int32_t Width = 20; // display width; no driver reads it
};

class TCustomTableDriver;
class TSimpleIndexList;

// A driver class: the class-level answers and the virtual constructor.
struct TTableDriverClass {
  std::string_view ClassName;
  std::string_view DriverName;   // what task files store
  std::string_view Description;  // a longer text for the user
  std::string_view Extensions;   // without dots, separated by ";", the first the default
  std::unique_ptr<TCustomTableDriver> (*Create)();
};

class TCustomTableDriver {
 public:
  TCustomTableDriver();
  virtual ~TCustomTableDriver();
  TCustomTableDriver(const TCustomTableDriver&) = delete;
  TCustomTableDriver& operator=(const TCustomTableDriver&) = delete;

  virtual const TTableDriverClass& DriverClass() const = 0;

  // The file name without folder and extension.
  virtual std::string GetTableName() const;
  // Renames the table within its folder, keeping the extension (through SetFileName).
  virtual void SetTableName(std::string_view name);

  const std::string& FileName() const { return fileName_; }
  // Nothing when unchanged; in create mode refused once the table is created; in read mode opens.
  void SetFileName(std::string_view name);
  uint8_t Mode() const { return mode_; }
  // Nothing when unchanged; switching to read with a file name set opens the table.
  void SetMode(uint8_t mode);
  // Reads the header and the row positions; only in read mode. A failure leaves the table closed.
  void Open();
  // Closes the files, frees the columns, gives back the row positions, clears created.
  void Close();

  TTDColumn& AddColumn();
  int32_t ColumnCount() const { return static_cast<int32_t>(columns_.size()); }
  TTDColumn& Column(int32_t index);
  void ClearColumns() { columns_.clear(); }

  bool Created() const { return created_; }
  void CreateTable();
  // Stores the cell (taken over, also on failure) as field column+1 of the row record.
  void SetCell(int32_t column, PCell cell);
  // Creates the table when not yet created, writes the row and starts an empty one.
  void PostRow();
  // A whole row given as a record (read only; field k+1 the cell of column k), written as SetCell of a
  // copy of each field and PostRow would write it, without building the row record: the text driver
  // joins the text cells straight from the record, the ".tbl" driver writes the record's compact form.
  void PostRecord(const TCell* record);

  // The number of rows; 0 before the table is read.
  int32_t RowCount() const;
  // Reads the row unless it is the current one. A row outside 0..RowCount-1 raises; a failed read leaves
  // no row current.
  void GoToRow(int32_t row);
  int32_t CurrentRow() const { return currentRow_; }
  // The cell of the column in the current row (owned by the row record), nil when absent.
  const TCell* GetCell(int32_t column) const;
  TObjMaker& RowRecord();

  // -1: a row read fills every column; a column number: only that column (index building).
  int32_t SingleColumn = -1;
  bool PositionsShared() const { return positionsShared_; }
  // Forgets the current row, so that the next GoToRow reads it whole again.
  void ForgetCurrentRow() { currentRow_ = -1; }

 protected:
  virtual void WriteHeader() {}
  virtual void ReadHeader() {}
  virtual void CloseFiles() {}
  virtual void WriteRow() {}
  // Writes to the file what the driver holds of the rows written (see TTableFileWriter).
  virtual void FlushRows() {}
  // Writes the record as a row (PostRecord); here through the row record and WriteRow.
  virtual void WriteRecord(const TCell* record);
  virtual void ReadRow(int32_t /*row*/) {}

  // Takes the shared row positions of the file (keyed by its name). True when they still need a scan.
  bool AcquireRowPositions();
  // Appends a row start; positions beyond 32 bits raise kTableFileTooLarge.
  void AddRowPosition(int64_t position);
  // The start of the row (checked against the row count by GoToRow).
  int64_t RowPosition(int32_t row) const;
  void ReleaseRowPositions();
  void FreeRowRecord();

  std::string fileName_;
  std::vector<std::unique_ptr<TTDColumn>> columns_;
  uint8_t mode_ = kTableModeCreate;
  bool created_ = false;
  std::unique_ptr<TObjMaker> rowRecord_;
  TSimpleIndexList* rowPositions_ = nullptr;
  bool positionsShared_ = false;
  int32_t currentRow_ = -1;
};

// The internal structured format ".tbl".
class TBaseTableDriver : public TCustomTableDriver {
 public:
  TBaseTableDriver();
  ~TBaseTableDriver() override;
  static const TTableDriverClass& StaticDriverClass();
  const TTableDriverClass& DriverClass() const override { return StaticDriverClass(); }

 protected:
  void WriteHeader() override;
  void ReadHeader() override;
  void CloseFiles() override;
  void WriteRow() override;
  void WriteRecord(const TCell* record) override;
  void FlushRows() override;
  void ReadRow(int32_t row) override;

 private:
  // Reads the record at the position: its size word checked against the file, its block checked.
  PCell ReadRecordAt(int64_t position);
  [[noreturn]] void Damaged(std::string_view what) const;

  std::unique_ptr<TTableFileWriter> file_;   // the table being written
  std::unique_ptr<TReadFileStream> reader_;  // the table being read
  int64_t fileSize_ = 0;
};

// Tab-separated text ".txt".
class TTextTableDriver : public TCustomTableDriver {
 public:
  TTextTableDriver();
  ~TTextTableDriver() override;
  static const TTableDriverClass& StaticDriverClass();
  const TTableDriverClass& DriverClass() const override { return StaticDriverClass(); }

  // The fields of one line: each runs to the next TAB or the line's end; a TAB that ends the line starts
  // no further field, two TABs in a row make an empty field.
  static std::vector<std::string_view> SplitLine(std::string_view line);

 protected:
  void WriteHeader() override;
  void ReadHeader() override;
  void CloseFiles() override;
  void WriteRow() override;
  void WriteRecord(const TCell* record) override;
  void FlushRows() override;
  void ReadRow(int32_t row) override;

 private:
  void AppendLine(std::string_view line);
  // The line of a row: the column's text of each cell (nil: empty), TAB between; a text holding a TAB,
  // CR or LF raises kTextValueBreaksLayout naming the column.
  template <class CellOf>
  void WriteLine(const CellOf& cellOf);

  std::string line_;  // the line being written, its buffer kept from row to row

  std::unique_ptr<TTableFileWriter> writer_;
  std::unique_ptr<TReadFileStream> reader_;
};

// ---- driver registry ----

// Appends the class to the registry (a class already there is not added twice).
void RegisterTableDriver(const TTableDriverClass& driverClass);
// The first registered class whose DriverName equals the name exactly; nullptr when none.
const TTableDriverClass* FindTableDriverByName(std::string_view name);
// The first registered class whose default extension equals the file's extension in lower case.
const TTableDriverClass* FindTableDriverByFile(std::string_view fileName);
// "." and the first extension of the class, or empty text.
std::string DefaultExtension(const TTableDriverClass& driverClass);
// The registered classes in registration order.
std::vector<const TTableDriverClass*> TableDriverClasses();

// ---- index lists ----

class TCustomIndexList;
using TIndexProgress = std::function<void(TCustomIndexList& list, int32_t row, int32_t total)>;

class TCustomIndexList {
 public:
  TCustomIndexList() = default;
  virtual ~TCustomIndexList() = default;
  TCustomIndexList(const TCustomIndexList&) = delete;
  TCustomIndexList& operator=(const TCustomIndexList&) = delete;

  // The number of source rows.
  virtual int32_t SourceCount() { return 0; }
  // The key cell of a source row, still owned by its source; nil when it has none.
  virtual const TCell* KeyOf(int32_t /*row*/) { return nullptr; }

  // Rebuilds the items from the source (rows with equal keys keep their source order; a unique list keeps
  // only the first row of each key). A failure leaves the list empty.
  void Build();
  // Found flag and position of the key among the items, by the mode (Any: an equal item; AfterLast: the
  // first item after the key).
  bool Find(const TCell* key, TBinaryFindMode mode, int32_t& index);

  int32_t RefCount = 0;
  std::string Key;
  std::vector<int32_t> Items;
  bool Unique = false;
  TIndexProgress Progress;
};

// A plain list of integers (row positions).
class TSimpleIndexList : public TCustomIndexList {};

// The rows of a driver sorted by one column. The driver is read only while the list is built.
class TDriverIndexList : public TCustomIndexList {
 public:
  int32_t SourceCount() override;
  const TCell* KeyOf(int32_t row) override;

  TCustomTableDriver* Driver = nullptr;
  int32_t ColumnNumber = 0;
};

// The binary finder over an index list: compares a key cell with the key of item i (CompareCells).
class TIndexFind : public TCustomBinaryFind {
 public:
  TIndexFind(TCustomIndexList& list, TBinaryFindMode mode) : TCustomBinaryFind(mode), list_(list) {}
  int Compare(const void* key, int32_t index) override;
  int32_t Count() override { return static_cast<int32_t>(list_.Items.size()); }

 private:
  TCustomIndexList& list_;
};

// The registered list of that class with that key (exact comparison), its count raised by 1 (isNew
// false), or a new registered list with count 1 (isNew true).
TCustomIndexList* AcquireIndexList(std::string_view key, std::type_index listClass,
                                   std::unique_ptr<TCustomIndexList> (*make)(), bool& isNew);
template <class T>
T* AcquireIndexList(std::string_view key, bool& isNew) {
  return static_cast<T*>(AcquireIndexList(key, typeid(T), [] { return std::unique_ptr<TCustomIndexList>(new T); },
                                          isNew));
}
// A registered list loses one share and is freed at 0; a list not registered is freed; the variable
// becomes nullptr in every case. Nil is allowed.
void ReleaseIndexList(TCustomIndexList*& list);
template <class T>
void ReleaseIndexList(T*& list) {
  TCustomIndexList* base = list;
  list = nullptr;
  ReleaseIndexList(base);
}
// The number of registered lists (for tests and diagnostics).
int32_t RegisteredIndexListCount();

// The sorted index of the driver's rows by the column, shared under "<file>:<column>:<unique>"; built
// once and returned as it is to later callers. The caller gives its share back with ReleaseIndexList.
// A failed build releases the list and passes the failure on; the driver's single-column field is reset
// in every case and its current row forgotten, so the next GoToRow reads a whole row.
TDriverIndexList* GetColumnIndex(TCustomTableDriver& driver, int32_t column, bool unique,
                                 TIndexProgress progress = {});

// ---- unit ----

// Makes the log channel and registers TBaseTableDriver and TTextTableDriver (in that order).
void InitTableDriverUnit();
// Frees the driver registry and the index-list registry.
void DoneTableDriverUnit();

}  // namespace kx
