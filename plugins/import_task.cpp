/*
 * Ties a stored task record to the table files it describes: the record's fields say which driver,
 * file and columns to use, and drivers, row lists, unique lists and row states are built from them
 * on demand. A cell request goes from the table through an optional unique-list mapping to the row
 * list, and from there to the driver or to a row held in memory. The task's data folder is shared
 * by all tables: while it is empty no row list is made, and setting it drops whatever was opened
 * before. Adding, deleting or restoring a table ends in Changed(true), which clears the
 * synchronised mark and then fires the event.
 */
#include "plugins/import_task.h"

#include <utility>

#include "foundation/errors.h"
#include "foundation/file_services.h"
#include "foundation/format.h"
#include "objmodel/om_entities.h"
#include "values/atoms.h"

namespace kx {

namespace {

// An empty folder stays empty, because emptiness stands for "no folder set" elsewhere; "data"
// becomes "data/", and a folder already ending in either slash comes back unchanged.
std::string WithSeparator(std::string_view folder) {
  std::string out(folder);
  if (!out.empty() && out.back() != '/' && out.back() != '\\') out += '/';
  return out;
}

[[noreturn]] void BadRow(int32_t row) { RaiseKxErrorFmt(kBadRowNumber, {row}); }

// A new driver of the class reading the file; a driver's error names the file.
std::unique_ptr<TCustomTableDriver> OpenDriver(const TTableDriverClass& driverClass, const std::string& file) {
  std::unique_ptr<TCustomTableDriver> driver = driverClass.Create();
  try {
    driver->SetMode(kTableModeRead);
    driver->SetFileName(file);
  } catch (const EKxException& e) {
    const std::string message = e.what();
    // An error that already names the file goes on as it is, with its own type; otherwise it is
    // raised anew as "file: message".
    if (message.find(file) != std::string::npos) throw;
    RaiseKxError(file + ": " + message);
  }
  return driver;
}

}  // namespace

std::string KnownTableExtensions() {
  std::string out;
  for (const TTableDriverClass* driverClass : TableDriverClasses()) {
    const std::string ext = DefaultExtension(*driverClass);
    // A driver without a default extension is left out, so the list gets no empty item between
    // commas.
    if (ext.empty()) continue;
    if (!out.empty()) out += ", ";
    out += ext;
  }
  return out;
}

// ---- TVirtualList ----

int32_t TVirtualList::RowCount() const { return FileRowCount() + static_cast<int32_t>(added_.size()); }

// With 10 file rows and 2 added ones, row 9 is read through the driver, row 10 is added_[0], and
// row 12 raises. The row is checked before the column, so a bad row raises even together with a
// negative column.
const TCell* TVirtualList::Cell(int32_t column, int32_t row) {
  const int32_t fileRows = FileRowCount();
  if (row < 0 || row >= RowCount()) BadRow(row);
  if (column < 0) return nullptr;
  if (row < fileRows) {
    driver_->GoToRow(row);
    return driver_->GetCell(column);
  }
  const auto& cells = added_[static_cast<size_t>(row - fileRows)];
  return static_cast<size_t>(column) < cells.size() ? cells[static_cast<size_t>(column)].get() : nullptr;
}

int32_t TVirtualList::AddRow() {
  added_.emplace_back();
  // The new row is numbered in the whole list, not among the added rows: after 10 file rows the
  // first added row is 10.
  return RowCount() - 1;
}

void TVirtualList::SetCell(int32_t column, int32_t row, PCell cell) {
  // Ownership is taken before the first check, since the checks raise and the cell would otherwise
  // leak.
  TCellPtr owned(cell);
  const int32_t fileRows = FileRowCount();
  // Tested before the general range check so that a file row, which is a valid number, gets the
  // message about the protected area.
  if (row >= 0 && row < fileRows) RaiseKxError(kProtectedListArea);
  if (row < 0 || row >= RowCount()) BadRow(row);
  if (column < 0) RaiseKxErrorFmt(kBadImportColumn, {column});
  auto& cells = added_[static_cast<size_t>(row - fileRows)];
  // Setting column 4 of an empty row makes five slots; slots 0 to 3 stay null, and Cell reports
  // them as having no cell.
  if (static_cast<size_t>(column) >= cells.size()) cells.resize(static_cast<size_t>(column) + 1);
  cells[static_cast<size_t>(column)] = std::move(owned);
}

// ---- TTableIndexList ----

int32_t TTableIndexList::SourceCount() { return Table ? Table->RowCount() : 0; }

// Reads through TIDSTable::Cell, as SourceCount does through RowCount, so both follow the
// numbering in force: while the table is shown by its unique list, row 0 is the first entry of
// that list.
const TCell* TTableIndexList::KeyOf(int32_t row) { return Table ? Table->Cell(ColumnNumber, row) : nullptr; }

// ---- TRowState ----

void TRowState::CheckWritable() const {
  // Each setter calls this before it changes anything, so the default state shared by many rows
  // keeps its initial values.
  if (readOnly_) RaiseKxError(kReadOnlyRowState);
}

void TRowState::SetWrittenObject(uint32_t ido) {
  CheckWritable();
  writtenObject_ = ido;
}

void TRowState::SetFlags(uint8_t flags) {
  CheckWritable();
  flags_ = flags;
}

void TRowState::SetErrorDescription(std::string_view text) {
  CheckWritable();
  errorDescription_ = text;
}

void TRowState::SetLinkedObject(uint32_t ido) {
  CheckWritable();
  linkedObject_ = ido;
}

void TRowState::SetServerMessage(std::string_view text) {
  CheckWritable();
  serverMessage_ = text;
}

void TRowState::SetRowAction(uint8_t action) {
  CheckWritable();
  rowAction_ = action;
}

// Reading never raises: if column 3 is the highest one set, column 2 reads 0 from its slot, while
// columns 0 and 4 read 0 for lack of one.
uint32_t TRowState::CellFlags(int32_t column) const {
  if (column < 1 || static_cast<size_t>(column) > cellFlags_.size()) return 0;
  return cellFlags_[static_cast<size_t>(column) - 1];
}

void TRowState::SetCellFlags(int32_t column, uint32_t flags) {
  CheckWritable();
  if (column < 1) RaiseKxErrorFmt(kBadImportColumn, {column});
  if (static_cast<size_t>(column) > cellFlags_.size()) {
    // Clearing flags past the end stores nothing, because a missing slot already reads as 0.
    if (flags == 0) return;
    cellFlags_.resize(static_cast<size_t>(column));
  }
  cellFlags_[static_cast<size_t>(column) - 1] = flags;
}

// ---- TRowStateList ----

TRowState* TRowStateList::Get(int32_t row) const {
  if (row < 0 || row >= Count()) BadRow(row);
  return states_[static_cast<size_t>(row)].get();
}

TRowState& TRowStateList::Ensure(int32_t row) {
  if (row < 0 || row >= Count()) BadRow(row);
  auto& slot = states_[static_cast<size_t>(row)];
  // States are held by pointer, so a reference handed out here stays good when Grow moves the
  // slots.
  if (!slot) slot = std::make_unique<TRowState>();
  return *slot;
}

// The default belongs to this list, so a reference to it ends when FreeData drops the row states.
const TRowState& TRowStateList::Default() {
  if (!default_) default_ = std::make_unique<TRowState>(true);
  return *default_;
}

// ---- TIDSColumn ----

TIDSColumn::TIDSColumn(CreateSubTag tag, TObjMaker* source, uint32_t a, uint32_t b)
    : TObjAddrMaker(tag, source, a, b) {}

TIDSColumn::~TIDSColumn() = default;

TOMAttrAddr* TIDSColumn::Attr() {
  TOMAddr* address = GetAddr(5);
  if (!address) return nullptr;
  auto* attr = dynamic_cast<TOMAttrAddr*>(address);
  // An address that passes the attribute cast is still refused when it is also a socket address.
  if (!attr || dynamic_cast<TOMSocketAddr*>(address)) throw EInvalidCast(std::string(kInvalidCastText));
  return attr;
}

// A table reference decides first, and field 5 is then not looked at. Without one, an attribute
// address with an empty path means a plain value, and one with a path means a link by key.
TIDSColumnKind TIDSColumn::Kind() {
  if (RefTable() != 0) return TIDSColumnKind::Reference;
  const TOMAttrAddr* attr = Attr();
  if (!attr) return TIDSColumnKind::NotImported;
  return attr->Path.empty() ? TIDSColumnKind::Value : TIDSColumnKind::LinkByKey;
}

TOMType* TIDSColumn::TargetClass() {
  const TOMAttrAddr* attr = Attr();
  if (!attr || attr->Path.empty()) return nullptr;
  TOMType* type = GetOMGlobal().GetType(attr->IDT);
  if (!type) return nullptr;
  TOMAttr* step = type->GetAttr(attr->Path.front().IDA);
  return step ? step->ValueType : nullptr;
}

TTableIndexList& TIDSColumn::KeyList() {
  if (!keyList_) {
    keyList_ = std::make_unique<TTableIndexList>();
    keyList_->Table = table_;
    // Columns are numbered from 1 but Cell counts from 0, so column 3 gives 2. Both table_ and
    // number_ are set by ColumnAt, so the column must have been obtained through it.
    keyList_->ColumnNumber = number_ - 1;
  }
  return *keyList_;
}

// ---- TIDSTable ----

TIDSTable::TIDSTable(CreateSubTag tag, TObjMaker* source, uint32_t a, uint32_t b)
    : TObjAddrMaker(tag, source, a, b) {}

TIDSTable::~TIDSTable() {
  // The columns (and their key lists) go with the child cache; the unique list goes back to its registry
  // before the driver it was built over.
  ReleaseIndexList(uniqueList_);
  // The row list keeps a bare pointer to the driver, so it goes first.
  rows_.reset();
  driver_.reset();
}

// Covers reads after the driver is open, as OpenDriver covers the opening. Row errors raised by
// the row list inside f pass through here too and gain the file name.
template <class F>
auto TIDSTable::NamingTheFile(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const EKxException& e) {
    const std::string file = DataFilePath();
    const std::string message = e.what();
    if (message.find(file) != std::string::npos) throw;
    RaiseKxError(file + ": " + message);
  }
}

// The folder part is cut off on reading as well as on writing, so DataFilePath looks in the task's
// data folder whatever path field 4 holds.
std::string TIDSTable::DataFileName() const { return ExtractFileName(GetStr(4)); }

void TIDSTable::SetDataFileName(std::string_view name) { SetStr(4, ExtractFileName(name)); }

std::string TIDSTable::DataFilePath() const {
  return JoinPath(task_ ? task_->DataFolder() : std::string(), DataFileName());
}

// Only success is remembered. A missing file is looked for again on each call, so one that arrives
// later is found; once found, it counts as present until FreeData.
bool TIDSTable::IsDataAvailable() {
  if (dataAvailable_) return true;
  if (!task_ || task_->DataFolder().empty() || DataFileName().empty()) return false;
  dataAvailable_ = FileExists(DataFilePath());
  return dataAvailable_;
}

TCustomTableDriver* TIDSTable::Driver() {
  // An open driver is answered before fields 2 and 4 are read, so a change to either takes effect
  // only after FreeData.
  if (driver_) return driver_.get();
  const std::string name = DriverName();
  if (name.empty()) return nullptr;
  const std::string file = DataFilePath();
  const TTableDriverClass* driverClass = FindTableDriverByName(name);
  if (!driverClass) RaiseKxErrorFmt(kNoTableDriver, {file, KnownTableExtensions()});
  if (!FileExists(file)) RaiseKxErrorFmt(kImportFileNotFound, {file});
  driver_ = OpenDriver(*driverClass, file);
  return driver_.get();
}

TVirtualList* TIDSTable::Rows() {
  if (rows_) return rows_.get();
  // A missing file ends here with nullptr, whereas a direct call of Driver raises for it.
  if (!task_ || task_->DataFolder().empty() || !IsDataAvailable()) return nullptr;
  TCustomTableDriver* driver = Driver();
  if (!driver) return nullptr;
  rows_ = std::make_unique<TVirtualList>(driver);
  return rows_.get();
}

// The unique list and the rows are released before the driver they read from. showByUnique_ keeps
// its value: until the list is built again MapRow passes rows through unchanged, while SetCell and
// AddRow still refuse.
void TIDSTable::FreeData() {
  ReleaseIndexList(uniqueList_);
  rowStates_.reset();
  for (int32_t n = 1, count = ColumnRecordCount(); n <= count; ++n) ColumnAt(n)->FreeKeyList();
  rows_.reset();
  driver_.reset();
  dataAvailable_ = false;
}

// With list items 4, 0, 2, shown row 0 is file row 4 and shown row 3 raises. Without the list the
// number passes unchecked, and the row list checks it later.
int32_t TIDSTable::MapRow(int32_t row) {
  if (!showByUnique_ || !uniqueList_) return row;
  if (row < 0 || static_cast<size_t>(row) >= uniqueList_->Items.size()) BadRow(row);
  return uniqueList_->Items[static_cast<size_t>(row)];
}

int32_t TIDSTable::RowCount() {
  TVirtualList* rows = Rows();
  if (!rows) return 0;
  // The unique list is built over the driver alone, so rows added in memory are not counted while
  // the table is shown by it.
  if (showByUnique_ && uniqueList_) return static_cast<int32_t>(uniqueList_->Items.size());
  return rows->RowCount();
}

const TCell* TIDSTable::Cell(int32_t column, int32_t row) {
  TVirtualList* rows = Rows();
  if (!rows) BadRow(row);
  const int32_t fileRow = MapRow(row);
  // In plain numbering the row has not been checked yet, so a column outside the table gives
  // nullptr even for a row out of range.
  if (column < 0 || column >= ColumnRecordCount()) return nullptr;
  // The table's column index and the file's column are different numbers: the only column of a
  // lookup table has index 0 here but may read driver column 4.
  const int32_t driverColumn = ColumnAt(column + 1)->DriverColumn();
  return NamingTheFile([&] { return rows->Cell(driverColumn, fileRow); });
}

std::string TIDSTable::CellText(int32_t column, int32_t row) {
  const TCell* cell = Cell(column, row);
  if (!cell) return {};
  if (GetCellType(cell) == CELL_STR) return ReadStrCell(cell);
  return DescribeCell(cell);
}

void TIDSTable::SetCell(int32_t column, int32_t row, PCell cell) {
  TCellPtr owned(cell);
  // The flag alone refuses the write, whether or not a unique list exists. Past this point row
  // numbers are those of the row list, so no mapping is needed.
  if (showByUnique_) RaiseKxError(kSortedTableIsReadOnly);
  TVirtualList* rows = Rows();
  if (!rows) BadRow(row);
  if (column < 0 || column >= ColumnRecordCount()) RaiseKxErrorFmt(kBadImportColumn, {column});
  // Ownership passes on here, because the row list takes the cell even when it refuses the row.
  rows->SetCell(ColumnAt(column + 1)->DriverColumn(), row, owned.release());
}

int32_t TIDSTable::AddRow() {
  if (showByUnique_) RaiseKxError(kSortedTableIsReadOnly);
  TVirtualList* rows = Rows();
  if (!rows) RaiseKxErrorFmt(kImportFileNotFound, {DataFilePath()});
  return rows->AddRow();
}

// A list already held is returned at once, without calling progress. A table with no unique column
// or no data gives nullptr, but a negative driver column raises.
TDriverIndexList* TIDSTable::MakeUniqueList(TIndexProgress progress) {
  if (uniqueList_) return uniqueList_;
  const int32_t unique = UniqueColumn();
  if (unique == 0 || !Rows()) return nullptr;
  const int32_t driverColumn = ColumnAt(unique)->DriverColumn();
  if (driverColumn < 0) RaiseKxErrorFmt(kBadImportColumn, {driverColumn});
  TCustomTableDriver* driver = Driver();
  // The member is assigned only when the build returns, so a failed build leaves it null and the
  // next call tries again.
  uniqueList_ = NamingTheFile([&] { return GetColumnIndex(*driver, driverColumn, true, std::move(progress)); });
  return uniqueList_;
}

TRowStateList& TIDSTable::RowStates() {
  TVirtualList* rows = Rows();
  // Counted from the row list and not from RowCount(), so states are numbered by file row even
  // while the table is shown by its unique list: 10 rows with 3 list entries still get 10 slots.
  // Without data the list is made empty and grows on a later call.
  const int32_t count = rows ? rows->RowCount() : 0;
  if (!rowStates_) rowStates_ = std::make_unique<TRowStateList>(count);
  // Rows added in memory (synchronisation adds referenced values) get slots of their own; the states
  // of the rows already there stay.
  else if (count > rowStates_->Count()) rowStates_->Grow(count);
  return *rowStates_;
}

TRowState& TIDSTable::RowState(int32_t row) { return RowStates().Ensure(row); }

// Reading creates no state of a row's own, unlike RowState, so a pass over a large table does not
// fill the slots. A row outside the list gets the default as well, instead of an error.
const TRowState& TIDSTable::RowStateOrDefault(int32_t row) {
  TRowStateList& states = RowStates();
  if (row >= 0 && row < states.Count())
    if (const TRowState* own = states.Get(row)) return *own;
  return states.Default();
}

TIDSColumn* TIDSTable::ColumnAt(int32_t n) {
  // Registered before GetChild, which makes the view; the cast below relies on field 5 yielding
  // TIDSColumn objects.
  GetChildren().RegisterClass(5, &MakeSubOf<TIDSColumn>);
  auto* column = static_cast<TIDSColumn*>(GetChildren().GetChild(5, static_cast<uint32_t>(n)));
  // The factory knows neither the owner nor the number, so both are set here on each access.
  column->table_ = this;
  column->number_ = n;
  return column;
}

TIDSColumn* TIDSTable::Column(int32_t n) {
  if (n < 1 || n > ColumnRecordCount()) RaiseKxErrorFmt(kBadImportColumn, {n});
  return ColumnAt(n);
}

int32_t TIDSTable::ColumnRecordCount() const { return static_cast<int32_t>(GetFieldCount(5)); }

// Empty records are skipped but keep their numbers, so this can be less than the highest column
// number; loops over columns run to ColumnRecordCount.
int32_t TIDSTable::ColumnCount() {
  int32_t count = 0;
  for (int32_t n = 1, all = ColumnRecordCount(); n <= all; ++n)
    if (!ColumnAt(n)->IsEmpty()) ++count;
  return count;
}

int32_t TIDSTable::UniqueColumn() {
  for (int32_t n = 1, all = ColumnRecordCount(); n <= all; ++n)
    if (ColumnAt(n)->IsUnique()) return n;
  return 0;
}

void TIDSTable::WriteColumns(const TCustomTableDriver& driver) {
  // The unique list rests on a column mark that is about to be cleared, so it is given back first
  // and the table returns to plain row numbering.
  ReleaseIndexList(uniqueList_);
  showByUnique_ = false;
  ClearField(5);  // also frees the column objects and their key lists
  auto& source = const_cast<TCustomTableDriver&>(driver);
  for (int32_t k = source.ColumnCount(); k >= 1; --k) {
    // Record k describes driver column k - 1: for a file of three columns, record 3 stores 2 and
    // record 1 stores 0. Only the name and the driver column are written, so references, attribute
    // addresses and unique marks have to be assigned again.
    TIDSColumn* column = ColumnAt(k);
    column->SetStr(1, source.Column(k - 1).Name);
    column->SetInt(2, k - 1);
  }
}

void TIDSTable::RebuildColumns() {
  TCustomTableDriver* driver = Driver();
  // Reached only with an empty driver name; an unknown driver or a missing file has already raised
  // inside Driver.
  if (!driver) RaiseKxErrorFmt(kNoTableDriver, {DataFilePath(), KnownTableExtensions()});
  WriteColumns(*driver);
  if (task_) task_->Changed(true);
}

TOMType* TIDSTable::TableClass() {
  TOMAddr* address = GetAddr(6);
  if (!address) return nullptr;
  auto* type = dynamic_cast<TOMTypeAddr*>(address);
  if (!type) throw EInvalidCast(std::string(kInvalidCastText));
  return GetOMGlobal().GetTypeByAddr(*type);
}

// ---- TImportDataScheme ----

TImportDataScheme::TImportDataScheme() = default;

// The table views point back to this task, so they are freed while its members still exist.
TImportDataScheme::~TImportDataScheme() { ClearChildren(); }

// No range check: the methods that add a table use this with TableCount() + 1 and create the
// record by writing its fields.
TIDSTable* TImportDataScheme::TableAt(int32_t n) {
  GetChildren().RegisterClass(1, &MakeSubOf<TIDSTable>);
  auto* table = static_cast<TIDSTable*>(GetChildren().GetChild(1, static_cast<uint32_t>(n)));
  table->task_ = this;
  return table;
}

TIDSTable* TImportDataScheme::Table(int32_t n) {
  if (n < 1 || n > TableCount()) RaiseKxErrorFmt(kBadImportTable, {n});
  return TableAt(n);
}

// Compares view pointers, which works because a table number yields the same view on every access.
int32_t TImportDataScheme::TableNumber(const TIDSTable* table) {
  if (!table || table->task_ != this) return 0;
  for (int32_t n = 1, count = TableCount(); n <= count; ++n)
    if (TableAt(n) == table) return n;
  return 0;
}

// With table 2 deleted and skipDeleted set, stepping from table 1 gives table 3. A table that does
// not belong to this task ends the walk, with the variable set to nullptr.
bool TImportDataScheme::NextTable(TIDSTable*& table, bool skipDeleted) {
  int32_t n = 1;
  if (table) {
    n = TableNumber(table);
    if (n == 0) {
      table = nullptr;
      return false;
    }
    ++n;
  }
  for (const int32_t count = TableCount(); n <= count; ++n) {
    TIDSTable* next = TableAt(n);
    if (skipDeleted && next->Deleted()) continue;
    table = next;
    return true;
  }
  table = nullptr;
  return false;
}

int32_t TImportDataScheme::AddTableFromFile(std::string_view fileName) {
  const std::string name = ExtractFileName(fileName);
  const TTableDriverClass* driverClass = name.empty() ? nullptr : FindTableDriverByFile(name);
  if (!driverClass) RaiseKxErrorFmt(kNoTableDriver, {std::string(fileName), KnownTableExtensions()});
  // The file is looked for in the data folder; a task without one takes the file's folder.
  std::string folder = dataFolder_.empty() ? WithSeparator(ExtractFilePath(fileName)) : dataFolder_;
  if (folder.empty()) folder = "./";  // a name without folder: the working folder
  // Once a data folder is set, the folder in fileName is ignored: with "d/" set, adding "x/in.tbl"
  // opens "d/in.tbl".
  const std::string file = JoinPath(folder, name);
  if (!FileExists(file)) RaiseKxErrorFmt(kImportFileNotFound, {file});
  std::unique_ptr<TCustomTableDriver> driver = OpenDriver(*driverClass, file);

  // Nothing has changed so far; from here the table is added.
  if (dataFolder_ != folder) {
    // Reached only when no data folder was set. The member is assigned directly, so OnChange fires
    // just once, after the table is complete.
    dataFolder_ = folder;
    // Driver can open a file by its bare name while the folder is empty; such drivers are dropped,
    // as their path no longer applies.
    for (int32_t n = 1, count = TableCount(); n <= count; ++n) TableAt(n)->FreeData();
  }
  const int32_t number = TableCount() + 1;
  TIDSTable* table = TableAt(number);
  table->SetStr(1, ExtractFileNameNoExt(name));
  table->SetStr(2, driverClass->DriverName);
  table->SetInt(3, 0);
  table->SetStr(4, name);
  table->WriteColumns(*driver);
  // The driver that supplied the columns is kept, so the first read need not open the file again.
  // It is moved only after WriteColumns has used it.
  table->driver_ = std::move(driver);
  Changed(true);
  return number;
}

// The new table reads the same file through the same driver type but shows a single column marked
// unique: for a column reading driver column 4, its record 1 also stores 4. The source column is
// not changed; linking it to the returned number is left to the caller.
int32_t TImportDataScheme::AddLookupTable(TIDSTable& source, TIDSColumn& column) {
  const std::string name = column.Name();
  const std::string driverName = source.DriverName();
  const std::string dataFile = source.DataFileName();
  const int32_t driverColumn = column.DriverColumn();
  const int32_t number = TableCount() + 1;
  TIDSTable* table = TableAt(number);
  table->SetStr(1, name);
  table->SetStr(2, driverName);
  table->SetInt(3, 0);
  table->SetStr(4, dataFile);
  TIDSColumn* only = table->ColumnAt(1);
  only->SetStr(1, kLookupColumnName);
  only->SetInt(2, driverColumn);
  only->SetBool(6, true);
  Changed(true);
  return number;
}

// The table is only marked, so later tables keep their numbers: after deleting table 2, a
// reference to table 3 still means the same table.
void TImportDataScheme::DeleteTable(int32_t n) {
  TIDSTable* deleted = Table(n);
  for (int32_t i = 1, count = TableCount(); i <= count; ++i) {
    if (i == n) continue;
    TIDSTable* table = TableAt(i);
    // Tables already deleted keep their references to this one.
    if (table->Deleted()) continue;
    for (int32_t c = 1, columns = table->ColumnRecordCount(); c <= columns; ++c) {
      TIDSColumn* column = table->ColumnAt(c);
      if (column->RefTable() != n) continue;
      // The column keeps its name and driver column but loses its reference, attribute address and
      // unique mark, so it no longer counts as imported.
      column->SetInt(3, 0);
      column->SetInt(4, 0);
      column->FreeKeyList();
      column->SetAddr(5, nullptr);
      column->SetBool(6, false);
    }
  }
  deleted->SetBool(7, true);
  Changed(true);
}

// Brings back the table itself, not the references that DeleteTable cleared in other tables. A
// table that is not deleted causes no change event.
void TImportDataScheme::RestoreTable(int32_t n) {
  TIDSTable* table = Table(n);
  if (!table->Deleted()) return;
  table->SetBool(7, false);
  Changed(true);
}

void TImportDataScheme::SetDataFolder(std::string_view folder) {
  dataFolder_ = WithSeparator(folder);
  // Data is freed even when the folder is the same, so setting it again makes the files be opened
  // afresh.
  for (int32_t n = 1, count = TableCount(); n <= count; ++n) TableAt(n)->FreeData();
  Changed(true);
}

void TImportDataScheme::Changed(bool reset) {
  // Cleared before the event, so a handler that asks CanSynchronise sees the new state.
  if (reset) synchronised_ = false;
  if (OnChange) OnChange(*this);
}

void TImportDataScheme::SaveTask(const std::string& fileName) { SaveToFile(fileName); }

void TImportDataScheme::CheckRecord() {
  if (GetCell(1) && !IsNode(1)) RaiseKxError("поле таблиц не является списком"_cp);
  const int32_t tables = TableCount();
  for (int32_t n = 1; n <= tables; ++n) {
    const std::string where = Format("таблица %d: "_cp, {n});
    TIDSTable* table = TableAt(n);
    try {
      Enter(1);
      const bool node = IsNode(static_cast<uint32_t>(n));
      // Leaves field 1 before the raise below, so an error does not leave the task positioned
      // inside its table list.
      Leave();
      if (!node) RaiseKxError("нет записи таблицы"_cp);
      table->Name();
      const std::string driverName = table->DriverName();
      table->GetInt(3);
      table->GetStr(4);
      table->Deleted();
      if (TOMAddr* type = table->GetAddr(6); type && !dynamic_cast<TOMTypeAddr*>(type))
        RaiseKxError("поле 6 не является адресом типа"_cp);
      // An empty driver name is accepted: Driver answers nullptr for such a table and it has no
      // rows.
      if (!driverName.empty() && !FindTableDriverByName(driverName))
        RaiseKxErrorFmt(kNoTableDriver, {table->DataFileName(), KnownTableExtensions()});
      if (table->GetCell(5) && !table->IsNode(5)) RaiseKxError("поле столбцов не является списком"_cp);
      for (int32_t c = 1, columns = table->ColumnRecordCount(); c <= columns; ++c) {
        table->Enter(5);
        const bool columnNode = table->IsNode(static_cast<uint32_t>(c));
        table->Leave();
        if (!columnNode) RaiseKxErrorFmt("нет записи столбца %d"_cp, {c});
        TIDSColumn* column = table->ColumnAt(c);
        column->Name();
        column->IsUnique();
        if (column->DriverColumn() < 0) RaiseKxErrorFmt("столбец %d: отрицательный номер столбца файла"_cp, {c});
        const int32_t ref = column->RefTable();
        // 0 means no reference, and the bound is the whole table count, so a column may refer to a
        // later table: with 3 tables, 3 passes and 4 is refused.
        if (ref < 0 || ref > tables) RaiseKxErrorFmt("столбец %d: ссылка на таблицу %d"_cp, {c, ref});
        if (column->RefColumn() < 0) RaiseKxErrorFmt("столбец %d: ссылка на столбец %d"_cp, {c, column->RefColumn()});
        // Called on its own because Kind does not look at field 5 when the column refers to a
        // table.
        column->Attr();
        column->Kind();
      }
    } catch (const EKxException& e) {
      RaiseKxError(where + e.what());
    }
  }
}

void TImportDataScheme::LoadTask(const std::string& fileName) {
  // Loading and checking work on a separate task, so an error up to the handover leaves this one
  // untouched.
  TImportDataScheme candidate;
  candidate.LoadFromFile(fileName);  // the record loader's own errors (size, layout)
  try {
    candidate.CheckRecord();
  } catch (const EKxException& e) {
    RaiseKxErrorFmt(kImportTaskDamaged, {fileName, std::string(e.what())});
  }
  for (int32_t n = 1, count = candidate.TableCount(); n <= count; ++n) {
    TIDSTable* table = candidate.TableAt(n);
    const std::string stored = table->GetStr(4);
    if (!stored.empty()) table->SetDataFileName(stored);
  }
  // The record is taken out of the candidate, which is destroyed on return, and SetOwns makes this
  // task its owner.
  SetObject(candidate.ExtractObject(false));
  SetOwns(true);
  // The loaded tables have no rows until a folder is chosen. This call also clears the
  // synchronised mark and sends the change event for the load.
  SetDataFolder("");
}

}  // namespace kx
