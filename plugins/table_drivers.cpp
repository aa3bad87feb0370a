/*
 * Writes and reads table files through one driver interface, and keeps the registries of driver
 * classes and of shared sorted row lists. The base driver holds the state machine: in create mode
 * cells gather in a row record and a post creates the table if needed, then writes the row; in
 * read mode opening loads the columns and the row start positions, and a row is read by seeking to
 * its position. The two formats supply only the header, row and file steps that the base calls.
 * Row positions and column indexes come from one reference-counted registry, so each share taken
 * has to be released. Closing resets the columns, the positions and the current row, and every
 * open or mode change goes through it.
 */
#include "plugins/table_drivers.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <map>
#include <utility>

#include "foundation/errors.h"
#include "foundation/file_services.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "foundation/format.h"
#include "foundation/read_file_stream.h"
#include "foundation/routes.h"
#include "foundation/streams.h"
#include "foundation/sys_log.h"
#include "platform/byte_order.h"
#include "platform/char_tables.h"

namespace kx {

namespace {

// Holds pointers only: a registered class description must outlive the registry. The ones here are
// function-local statics, so their addresses stay fixed for the whole run.
std::vector<const TTableDriverClass*>* gDriverClasses = nullptr;

// The shared index lists, by key text and class.
using TIndexListKey = std::pair<std::string, std::type_index>;
std::map<TIndexListKey, std::unique_ptr<TCustomIndexList>>* gIndexLists = nullptr;

std::unique_ptr<TSysLog> gTableDriverLog;

// Made on first use, so a list can be acquired before or after the unit's set-up call.
std::map<TIndexListKey, std::unique_ptr<TCustomIndexList>>& IndexLists() {
  if (!gIndexLists) gIndexLists = new std::map<TIndexListKey, std::unique_ptr<TCustomIndexList>>();
  return *gIndexLists;
}

// True when a NODE of the checked container lies deeper than `levels` (its root NODE is level 1). The
// walk keeps its own stack; each NODE is met once, since a checked container links no cell twice.
bool NestedDeeperThan(const TCell* container, uint32_t levels) {
  const TCell* root = GetObjectCell(container, EmptyRoute());
  if (GetCellType(root) != CELL_NODE) return false;
  std::vector<std::pair<const TCell*, uint32_t>> stack{{root, 1}};
  while (!stack.empty()) {
    // The pair is copied out before the pop, since a reference into the stack would dangle
    // afterwards. With a limit of 256, a chain of NODEs is accepted down to level 256 and refused
    // when the one at level 257 is popped.
    const auto [node, level] = stack.back();
    stack.pop_back();
    if (level > levels) return true;
    const uint32_t slots = GetNodeSlotCount(node);
    for (uint32_t s = 1; s <= slots; ++s) {
      const TCell* cell = GetNodeSlotCell(container, node, s);
      if (GetCellType(cell) == CELL_NODE) stack.push_back({cell, level + 1});
    }
  }
  return false;
}

std::string LowerAscii1251(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = platform::LowerCp1251(c);
  return out;
}

}  // namespace

// ---- the written file ----

TTableFileWriter::TTableFileWriter(const std::string& fileName)
    : file_(std::make_unique<TFileStream>(fileName, fmCreate)) {
  // A row is added whole before the size is tested, so the buffer can pass the write mark by
  // nearly one row. Before a row it holds at most 65535 bytes; with a row of up to 4096 it reaches
  // 69631, which fits the 69632 reserved here without growing.
  held_.reserve(kWriteAt + 4096);
}

// Defined here because the header only forward-declares the stream class, and destroying the owned
// stream needs its full definition.
TTableFileWriter::~TTableFileWriter() = default;

void TTableFileWriter::Flush() {
  if (held_.empty()) return;
  try {
    file_->WriteBuffer(held_.data(), static_cast<int64_t>(held_.size()));
  } catch (...) {
    held_.clear();
    throw;
  }
  held_.clear();
}

// ---- driver base ----

TCustomTableDriver::TCustomTableDriver() = default;

// By the time this runs the derived part is gone, so Close reaches only the empty CloseFiles of
// this class. That is why each format's destructor calls Close itself, while its own files still
// exist. The error is logged because an exception leaving a destructor would end the program.
TCustomTableDriver::~TCustomTableDriver() {
  try {
    Close();
  } catch (const std::exception& e) {
    TSysLog::WriteTo(kTableDriverChannel, e.what());
  }
}

std::string TCustomTableDriver::GetTableName() const { return ExtractFileNameNoExt(fileName_); }

void TCustomTableDriver::SetTableName(std::string_view name) {
  std::string folder = ExtractFilePath(fileName_);
  if (!folder.empty()) folder.back() = '\\';  // the trailing separator becomes the system's delimiter
  SetFileName(folder + std::string(name) + ExtractFileExt(fileName_));
}

void TCustomTableDriver::SetFileName(std::string_view name) {
  if (name == fileName_) return;
  if (mode_ == kTableModeCreate && created_) RaiseKxError(kTableAlreadyCreated);
  if (mode_ == kTableModeRead) Close();
  // The old table is closed before the name changes and the new one opened after. If that open
  // raises, the new name stays set and the table is closed.
  fileName_ = std::string(name);
  if (mode_ == kTableModeRead) Open();
}

void TCustomTableDriver::SetMode(uint8_t mode) {
  if (mode == mode_) return;
  // Closing also drops the columns, so columns added before a mode change have to be added again
  // after it.
  Close();
  mode_ = mode;
  if (mode_ == kTableModeRead && !fileName_.empty()) Open();
}

void TCustomTableDriver::Open() {
  if (mode_ != kTableModeRead) RaiseKxError(kBadTableMode);
  Close();
  try {
    ReadHeader();
  } catch (...) {
    // A failed read leaves nothing behind: no columns, no rows, no open file.
    Close();
    throw;
  }
}

void TCustomTableDriver::Close() {
  // A failure to write the rows held is passed on once the driver is closed all the same.
  std::exception_ptr failure;
  // The format's files go first because this step can raise; everything after it must still run,
  // or a failed write would leave the columns and the share of the row positions behind. The saved
  // failure is thrown as the last step.
  try {
    CloseFiles();
  } catch (...) {
    failure = std::current_exception();
  }
  columns_.clear();
  ReleaseRowPositions();
  created_ = false;
  currentRow_ = -1;
  FreeRowRecord();
  if (failure) std::rethrow_exception(failure);
}

TTDColumn& TCustomTableDriver::AddColumn() {
  columns_.push_back(std::make_unique<TTDColumn>());
  return *columns_.back();
}

TTDColumn& TCustomTableDriver::Column(int32_t index) {
  if (index < 0 || index >= ColumnCount()) RaiseKxErrorFmt("Column index out of range (%d)", {index});
  return *columns_[static_cast<size_t>(index)];
}

void TCustomTableDriver::CreateTable() {
  if (mode_ != kTableModeCreate) RaiseKxError(kCreateModeNeeded);
  if (created_) RaiseKxError(kTableCreatedTwice);
  WriteHeader();
  // Set only once the header is written, so a creation that raised can be tried again.
  created_ = true;
}

void TCustomTableDriver::SetCell(int32_t column, PCell cell) {
  // Owned from the first line, so the cell is freed when either check below raises. Column 0 is
  // stored as field 1; the index is not compared with the number of columns.
  TCellPtr owned(cell);
  if (mode_ != kTableModeCreate) RaiseKxError(kCreateModeNeeded);
  if (column < 0) RaiseKxErrorFmt("Column index out of range (%d)", {column});
  RowRecord().SetCell(static_cast<uint32_t>(column) + 1, owned.release());
}

void TCustomTableDriver::PostRow() {
  try {
    if (!created_) CreateTable();
    WriteRow();
  } catch (...) {
    FlushRows();  // the rows before stay whole in the file whoever reads the error
    throw;
  }
  // Reached only on success. After a failed post the cells stay in the row record, so the caller
  // can replace the refused value and post again.
  FreeRowRecord();
}

void TCustomTableDriver::PostRecord(const TCell* record) {
  if (mode_ != kTableModeCreate) RaiseKxError(kCreateModeNeeded);
  FreeRowRecord();  // cells set before belong to no row written here
  try {
    if (!created_) CreateTable();
    WriteRecord(record);
  } catch (...) {
    FlushRows();
    throw;
  }
}

// The general way for a format without its own version: fields are cloned because the record stays
// the caller's, and a record whose root is not a NODE gives an empty row. The row record is freed
// on failure too, otherwise these cells would mix with the next row.
void TCustomTableDriver::WriteRecord(const TCell* record) {
  const TCell* root = record ? GetObjectCell(record, nullptr) : nullptr;
  const uint32_t fields = root && GetCellType(root) == CELL_NODE ? GetNodeCountAt(const_cast<PCell>(record), nullptr) : 0;
  for (uint32_t k = 1; k <= fields; ++k)
    if (const TCell* cell = GetNodeSlotCell(record, root, k)) RowRecord().SetCell(k, CloneCell(cell));
  try {
    WriteRow();
  } catch (...) {
    FreeRowRecord();
    throw;
  }
  FreeRowRecord();
}

int32_t TCustomTableDriver::RowCount() const {
  return rowPositions_ ? static_cast<int32_t>(rowPositions_->Items.size()) : 0;
}

void TCustomTableDriver::GoToRow(int32_t row) {
  if (row == currentRow_) return;
  if (row < 0 || row >= RowCount()) RaiseKxErrorFmt(kBadRowNumber, {row});
  currentRow_ = -1;
  ReadRow(row);
  currentRow_ = row;
}

const TCell* TCustomTableDriver::GetCell(int32_t column) const {
  if (!rowRecord_ || column < 0) return nullptr;
  return rowRecord_->GetCell(static_cast<uint32_t>(column) + 1);
}

TObjMaker& TCustomTableDriver::RowRecord() {
  if (!rowRecord_) rowRecord_ = std::make_unique<TObjMaker>();
  return *rowRecord_;
}

void TCustomTableDriver::FreeRowRecord() { rowRecord_.reset(); }

// The old share is given back before a new one is taken. On true the list is empty and the caller
// must fill it; if that scan raises, Open closes the driver, which releases the half-filled list
// so that no later driver finds it.
bool TCustomTableDriver::AcquireRowPositions() {
  ReleaseRowPositions();
  bool isNew = false;
  rowPositions_ = AcquireIndexList<TSimpleIndexList>(fileName_, isNew);
  positionsShared_ = !isNew;
  return isNew;
}

void TCustomTableDriver::AddRowPosition(int64_t position) {
  // Positions are kept as 32-bit integers, so the last row may start at byte 2147483647 at most.
  // The number of rows is held to the same limit because RowCount answers an int32_t.
  if (position > INT32_MAX || rowPositions_->Items.size() >= static_cast<size_t>(INT32_MAX))
    RaiseKxErrorFmt(kTableFileTooLarge, {fileName_});
  rowPositions_->Items.push_back(static_cast<int32_t>(position));
}

// No bounds check here: the row must already have passed the range test in GoToRow.
int64_t TCustomTableDriver::RowPosition(int32_t row) const {
  return rowPositions_->Items[static_cast<size_t>(row)];
}

void TCustomTableDriver::ReleaseRowPositions() {
  ReleaseIndexList(rowPositions_);
  positionsShared_ = false;
}

// ---- ".tbl" ----

TBaseTableDriver::TBaseTableDriver() = default;
TBaseTableDriver::~TBaseTableDriver() {
  try {
    Close();
  } catch (const std::exception& e) {
    TSysLog::WriteTo(kTableDriverChannel, e.what());
  }
}

const TTableDriverClass& TBaseTableDriver::StaticDriverClass() {
  static const TTableDriverClass cls{"TBaseTableDriver", "Формат данных Kestrovane"_cp,
                                     "Внутренний структурированный формат данных Kestrovane"_cp, "tbl",
                                     [] { return std::unique_ptr<TCustomTableDriver>(new TBaseTableDriver); }};
  return cls;
}

void TBaseTableDriver::Damaged(std::string_view what) const {
  RaiseKxErrorFmt(kTableFileDamaged, {fileName_, std::string(what)});
}

void TBaseTableDriver::WriteHeader() {
  TObjMaker header;
  // The last column first: the root NODE takes its full width at once instead of growing by a slot for
  // each column (the compact record is the same whatever the order of the writes).
  for (size_t k = columns_.size(); k-- > 0;) {
    // Fields are numbered from 1: with three columns k takes 2, 1, 0 and fields 3, 2, 1 are
    // entered. Testing before the decrement keeps the unsigned k from wrapping, and with no
    // columns the loop body never runs.
    header.Enter(static_cast<uint32_t>(k + 1));
    header.SetStr(1, columns_[k]->Name);
    header.SetCardinal(2, columns_[k]->Type);
    header.Leave();
  }
  // The block goes to the file as raw bytes and its own size word is the only mark of where the
  // next record starts, so it has to be compacted before its size is taken.
  header.Compact();
  const TCell* block = header.Object();
  auto file = std::make_unique<TTableFileWriter>(fileName_);
  file->Append(block, GetCellSize(block));
  file->Flush();  // a created table holds its header at once
  // The member is set only after the header has reached the file. If creation raises before this,
  // FlushRows finds no writer and does nothing.
  file_ = std::move(file);
}

void TBaseTableDriver::WriteRow() {
  TObjMaker& row = RowRecord();
  row.Compact();
  const TCell* block = row.Object();
  file_->Append(block, GetCellSize(block));
  file_->EndRow();
}

void TBaseTableDriver::WriteRecord(const TCell* record) {
  if (!record) {
    WriteRow();  // the empty row
    FreeRowRecord();
    return;
  }
  // A compacted copy is written, so the caller's record is not changed and the row record is not
  // touched.
  TObjectPtr block(CompactObjectCopy(record));
  file_->Append(block.get(), GetCellSize(block.get()));
  file_->EndRow();
}

void TBaseTableDriver::FlushRows() {
  if (file_) file_->Flush();
}

PCell TBaseTableDriver::ReadRecordAt(int64_t position) {
  uint8_t word[4];
  // Subtracting from the file size avoids the overflow that adding to a large position could
  // cause. The size word is read only when four bytes remain.
  if (position < 0 || fileSize_ - position < 4) Damaged("record header beyond the end");
  reader_->SetPosition(position);
  reader_->ReadBuffer(word, 4);
  const uint32_t head = DecodeFixed32(word);
  // The size counts the whole record including this word, so it must be checked against the header
  // size and the rest of the file before it is used to allocate. A size of 40 leaves 36 bytes to
  // read after the word.
  const uint32_t size = CellSizeOfHeader(head);
  if (CellTypeOfHeader(head) != CELL_OBJECT) Damaged("record is not an object");
  if (size < kObjectHeaderSize) Damaged("record too short");
  if (static_cast<int64_t>(size) > fileSize_ - position) Damaged("record runs past the end");
  TCellPtr cell(CreateCell(CELL_OBJECT, nullptr, size - 4));
  reader_->ReadBuffer(GetCellData(cell.get()), size - 4);
  // The block check raises its own error; it is turned into the damaged-file message so that the
  // user sees which file is at fault.
  try {
    CheckObjectBlock(cell.get(), size);
  } catch (const EKxException& e) {
    Damaged(e.what());
  }
  // Each level takes a NODE of 8 bytes at least: a short record cannot be too deep.
  if ((size - kObjectHeaderSize) / 8 >= kMaxTableRecordDepth && NestedDeeperThan(cell.get(), kMaxTableRecordDepth))
    Damaged(Format("вложенность глубже %d уровней"_cp, {static_cast<long long>(kMaxTableRecordDepth)}));
  return cell.release();
}

void TBaseTableDriver::ReadHeader() {
  // Read through the stream's windows: no system call for each record a walk over the rows reads.
  if (!FileExists(fileName_)) RaiseKxErrorFmt(kTableFileNotFound, {fileName_});
  if (GetFileSize64(fileName_) == 0) {
    AcquireRowPositions();
    return;  // an empty file is a table without columns and rows (and cannot be mapped)
  }
  reader_ = std::make_unique<TReadFileStream>(fileName_);
  fileSize_ = reader_->GetSize();
  {
    TObjMaker header(ReadRecordAt(0), true);
    const uint32_t n = header.GetFieldCount(0);
    for (uint32_t k = 1; k <= n; ++k) {
      header.Enter(k);
      const TCell* name = header.GetCell(1);
      const TCell* type = header.GetCell(2);
      if (!name || GetCellType(name) != CELL_STR) Damaged("column without a name");
      if (!type || GetCellType(type) != CELL_INT) Damaged("column without a type code");
      TTDColumn& column = AddColumn();
      column.Name = ReadStrCell(name);
      column.Type = ReadCardinalCell(type);
      header.Leave();
    }
  }
  uint8_t word[4];
  // The header record's size is where the rows begin: a header of 60 bytes puts the first row at
  // position 60.
  reader_->SetPosition(0);
  reader_->ReadBuffer(word, 4);
  int64_t position = CellSizeOfHeader(DecodeFixed32(word));
  // Another driver on the same file name has already filled the list, so the scan is skipped. The
  // columns were still read above, because each driver owns its own.
  if (!AcquireRowPositions()) return;
  // Each record's size word is checked as it is skipped; the blocks themselves are checked when read.
  while (position < fileSize_) {
    if (fileSize_ - position < 4) Damaged("record header beyond the end");
    reader_->SetPosition(position);
    reader_->ReadBuffer(word, 4);
    const uint32_t head = DecodeFixed32(word);
    const uint32_t size = CellSizeOfHeader(head);
    if (CellTypeOfHeader(head) != CELL_OBJECT || size < kObjectHeaderSize ||
        static_cast<int64_t>(size) > fileSize_ - position)
      Damaged("bad record size");
    // With a 60-byte header and rows of 24 and 32 bytes in a file of 116, positions 60 and 84 are
    // stored and the loop ends at 116. The minimum size tested above also guarantees that each
    // step moves forward; a size of 0 would repeat forever.
    AddRowPosition(position);
    position += size;
  }
}

void TBaseTableDriver::ReadRow(int32_t row) {
  // The whole record is read whatever SingleColumn says: the fields lie inside one block that is
  // checked as a unit.
  PCell record = ReadRecordAt(RowPosition(row));
  RowRecord().SetObject(record);
}

void TBaseTableDriver::CloseFiles() {
  // The file is closed even when writing what it holds fails.
  const std::unique_ptr<TTableFileWriter> file = std::move(file_);
  reader_.reset();
  fileSize_ = 0;
  // This may raise, but the members are already cleared by then, so a second Close has nothing to
  // write, and the local writer still closes the file on the way out.
  if (file) file->Flush();
}

// ---- ".txt" ----

TTextTableDriver::TTextTableDriver() = default;
TTextTableDriver::~TTextTableDriver() {
  try {
    Close();
  } catch (const std::exception& e) {
    TSysLog::WriteTo(kTableDriverChannel, e.what());
  }
}

const TTableDriverClass& TTextTableDriver::StaticDriverClass() {
  static const TTableDriverClass cls{"TTextTableDriver", "Таблица в текстовом виде"_cp,
                                     "Данные в текстовом виде, разделенные пробелами или другими символами"_cp,
                                     "txt", [] { return std::unique_ptr<TCustomTableDriver>(new TTextTableDriver); }};
  return cls;
}

// The views point into the caller's text, which must stay unchanged while they are used.
std::vector<std::string_view> TTextTableDriver::SplitLine(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (start < line.size()) {
    const size_t tab = line.find('\t', start);
    if (tab == std::string_view::npos) {
      fields.push_back(line.substr(start));
      break;
    }
    fields.push_back(line.substr(start, tab - start));
    // For "a", TAB, "b" the start moves from 0 to 2 and the last field is "b". For "a", TAB it
    // becomes 2, the line's length, so the loop ends without an empty last field.
    start = tab + 1;
  }
  return fields;
}

void TTextTableDriver::AppendLine(std::string_view line) {
  writer_->Append(line);
  writer_->Append("\r\n");
  // Called after the line end is appended, so a write triggered here never cuts a line in two.
  writer_->EndRow();
}

void TTextTableDriver::FlushRows() {
  if (writer_) writer_->Flush();
}

void TTextTableDriver::WriteHeader() {
  std::string line;
  for (size_t k = 0; k < columns_.size(); ++k) {
    if (k) line += '\t';
    line += columns_[k]->Name;
  }
  writer_ = std::make_unique<TTableFileWriter>(fileName_);
  AppendLine(line);
  writer_->Flush();  // a created table holds its header at once
}

template <class CellOf>
void TTextTableDriver::WriteLine(const CellOf& cellOf) {
  // The whole line is made first, so a refused value writes nothing of its row.
  line_.clear();
  // Only the table's columns are walked, so a cell stored beyond the last one is not written. The
  // TAB goes in before the cell is looked at, which keeps later values in place: "a", no cell, "c"
  // gives "a", TAB, TAB, "c".
  for (size_t k = 0; k < columns_.size(); ++k) {
    if (k) line_ += '\t';
    const TCell* cell = cellOf(k);
    if (!cell) continue;
    if (GetCellType(cell) != CELL_STR) ReadStrCell(cell);  // raises "Ячейка не является строкой"
    // The text starts after the 4-byte cell header, and the last data byte is not part of it: a
    // data size of 4 gives 3 characters. The test for 0 prevents the unsigned subtraction from
    // wrapping.
    const uint32_t size = GetCellDataSize(cell);
    const std::string_view text(reinterpret_cast<const char*>(cell) + 4, size ? size - 1 : 0);
    if (text.find_first_of("\t\r\n") != std::string_view::npos)
      RaiseKxErrorFmt(kTextValueBreaksLayout, {columns_[k]->Name});
    line_ += text;
  }
  AppendLine(line_);
}

void TTextTableDriver::WriteRow() {
  WriteLine([this](size_t k) { return GetCell(static_cast<int32_t>(k)); });
}

void TTextTableDriver::WriteRecord(const TCell* record) {
  const TCell* root = record ? GetObjectCell(record, nullptr) : nullptr;
  // A root that is not a NODE has no fields, so it is treated like no record at all: the line then
  // holds just the TABs between the empty columns.
  if (root && GetCellType(root) != CELL_NODE) root = nullptr;
  WriteLine([record, root](size_t k) {
    return root ? GetNodeSlotCell(record, root, static_cast<uint32_t>(k + 1)) : nullptr;
  });
}

void TTextTableDriver::ReadHeader() {
  if (!FileExists(fileName_)) RaiseKxErrorFmt(kTableFileNotFound, {fileName_});
  if (GetFileSize64(fileName_) == 0) {
    AcquireRowPositions();
    return;  // an empty file: no columns, no rows (an empty file cannot be mapped)
  }
  reader_ = std::make_unique<TReadFileStream>(fileName_);
  std::string line;
  if (!reader_->ReadLine(line)) {
    AcquireRowPositions();
    return;
  }
  // The first line is taken as column names, whatever it holds; the type code keeps its default of
  // 0.
  for (std::string_view field : SplitLine(line)) AddColumn().Name = std::string(field);
  if (!AcquireRowPositions()) return;
  for (;;) {
    // Taken before the read, because ReadLine moves the stream past the line whose start is
    // wanted.
    const int64_t position = reader_->GetPosition();
    if (!reader_->ReadLine(line)) break;
    AddRowPosition(position);
  }
}

void TTextTableDriver::ReadRow(int32_t row) {
  std::string line;
  reader_->SetPosition(RowPosition(row));
  if (!reader_->ReadLine(line)) line.clear();  // a shared position past a shorter file: an empty row
  const std::vector<std::string_view> fields = SplitLine(line);
  // A full read starts with a fresh record so that no cell of the previous row survives. Fields
  // beyond the columns are dropped, and a short line leaves its last columns without a cell.
  if (SingleColumn < 0) {
    FreeRowRecord();
    TObjMaker& fresh = RowRecord();
    const size_t n = std::min(fields.size(), columns_.size());
    for (size_t k = 0; k < n; ++k) fresh.SetCell(static_cast<uint32_t>(k + 1), MakeStrCell(fields[k]));
  } else {
    const size_t c = static_cast<size_t>(SingleColumn);
    // Only this one cell is replaced; cells of other columns may still be from an earlier row,
    // which is why GetColumnIndex forgets the current row afterwards. A missing field becomes an
    // empty text here, so every row has a key cell to sort by.
    RowRecord().SetCell(static_cast<uint32_t>(c + 1), MakeStrCell(c < fields.size() ? fields[c] : std::string_view()));
  }
}

void TTextTableDriver::CloseFiles() {
  const std::unique_ptr<TTableFileWriter> writer = std::move(writer_);
  reader_.reset();
  if (writer) writer->Flush();
}

// ---- driver registry ----

void RegisterTableDriver(const TTableDriverClass& driverClass) {
  if (!gDriverClasses) gDriverClasses = new std::vector<const TTableDriverClass*>();
  // Compared by address, not by name: two descriptions with the same driver name would both be
  // added, and the lookup by name would answer the earlier one.
  if (std::find(gDriverClasses->begin(), gDriverClasses->end(), &driverClass) == gDriverClasses->end())
    gDriverClasses->push_back(&driverClass);
}

const TTableDriverClass* FindTableDriverByName(std::string_view name) {
  if (!gDriverClasses) return nullptr;
  for (const TTableDriverClass* cls : *gDriverClasses)
    if (cls->DriverName == name) return cls;
  return nullptr;
}

std::string DefaultExtension(const TTableDriverClass& driverClass) {
  // Without a ";" the find answers npos and the whole text is taken, so "txt" gives ".txt";
  // "abc;def" would give ".abc".
  const std::string_view ext = driverClass.Extensions.substr(0, driverClass.Extensions.find(';'));
  return ext.empty() ? std::string() : "." + std::string(ext);
}

const TTableDriverClass* FindTableDriverByFile(std::string_view fileName) {
  if (!gDriverClasses) return nullptr;
  // Only the file's side is lowered, so a driver must register its default extension in lower case
  // to be found.
  const std::string ext = LowerAscii1251(ExtractFileExt(fileName));
  for (const TTableDriverClass* cls : *gDriverClasses)
    if (DefaultExtension(*cls) == ext) return cls;
  return nullptr;
}

std::vector<const TTableDriverClass*> TableDriverClasses() {
  return gDriverClasses ? *gDriverClasses : std::vector<const TTableDriverClass*>();
}

// ---- index lists ----

int TIndexFind::Compare(const void* key, int32_t index) {
  // Items hold source rows, so each comparison fetches a key through KeyOf. For a driver's index
  // this makes a search read rows and move the driver's current row.
  return CompareCells(static_cast<const TCell*>(key), list_.KeyOf(list_.Items[static_cast<size_t>(index)]));
}

void TCustomIndexList::Build() {
  // Each source row is read once for a copy of its key (reading a row overwrites the source's current
  // row); a stable sort then gives the order the insertion after equal keys gives: equal keys in source
  // order, and a unique list keeps the first row of each key.
  Items.clear();
  const int32_t n = SourceCount();
  std::vector<TCellPtr> keys;
  keys.reserve(static_cast<size_t>(std::max(n, 0)));
  try {
    for (int32_t i = 0; i < n; ++i) {
      keys.emplace_back(CloneCell(KeyOf(i)));
      if (Progress) Progress(*this, i, n);
    }
    std::vector<int32_t> order(keys.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int32_t>(i);
    // Rows 0 to 3 with keys b, a, b, a give the order 1, 3, 0, 2; a unique list then keeps 1 and
    // 0. Equal keys are adjacent after the sort, so comparing with the last row kept is enough to
    // drop duplicates.
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
      return CompareCells(keys[static_cast<size_t>(a)].get(), keys[static_cast<size_t>(b)].get()) < 0;
    });
    if (Unique) {
      std::vector<int32_t> first;
      first.reserve(order.size());
      for (int32_t row : order)
        if (first.empty() ||
            CompareCells(keys[static_cast<size_t>(first.back())].get(), keys[static_cast<size_t>(row)].get()) != 0)
          first.push_back(row);
      order.swap(first);
    }
    // The result is put in place only when complete, so a progress callback sees an empty list
    // during the build.
    Items.swap(order);
  } catch (...) {
    Items.clear();
    throw;
  }
}

bool TCustomIndexList::Find(const TCell* key, TBinaryFindMode mode, int32_t& index) {
  TIndexFind finder(*this, mode);
  return finder.Find(key, index);
}

int32_t TDriverIndexList::SourceCount() { return Driver ? Driver->RowCount() : 0; }

const TCell* TDriverIndexList::KeyOf(int32_t row) {
  if (!Driver) return nullptr;
  // The cell answered belongs to the driver's row record and is lost with the next row read, hence
  // the copies made in Build.
  Driver->GoToRow(row);
  return Driver->GetCell(ColumnNumber);
}

TCustomIndexList* AcquireIndexList(std::string_view key, std::type_index listClass,
                                   std::unique_ptr<TCustomIndexList> (*make)(), bool& isNew) {
  auto& lists = IndexLists();
  TIndexListKey k{std::string(key), listClass};
  auto it = lists.find(k);
  if (it != lists.end()) {
    ++it->second->RefCount;
    isNew = false;
    return it->second.get();
  }
  std::unique_ptr<TCustomIndexList> list = make();
  // The list carries its own key because ReleaseIndexList looks it up by that and its dynamic
  // type. The object made must therefore be exactly of the class asked for, or the release would
  // not find its entry. Both the key and the raw pointer are taken before the moves below empty
  // their sources.
  list->Key = k.first;
  list->RefCount = 1;
  TCustomIndexList* raw = list.get();
  lists.emplace(std::move(k), std::move(list));
  isNew = true;
  return raw;
}

void ReleaseIndexList(TCustomIndexList*& list) {
  TCustomIndexList* held = list;
  // The caller's variable is cleared before anything is freed, so it never points to a deleted
  // list.
  list = nullptr;
  if (!held) return;
  if (gIndexLists) {
    auto it = gIndexLists->find(TIndexListKey{held->Key, std::type_index(typeid(*held))});
    if (it != gIndexLists->end() && it->second.get() == held) {
      if (--held->RefCount <= 0) gIndexLists->erase(it);
      return;
    }
  }
  delete held;
}

int32_t RegisteredIndexListCount() { return gIndexLists ? static_cast<int32_t>(gIndexLists->size()) : 0; }

TDriverIndexList* GetColumnIndex(TCustomTableDriver& driver, int32_t column, bool unique, TIndexProgress progress) {
  // Column 2 of "a.txt" as a unique index has the key "a.txt:2:1"; the non-unique one ends in 0
  // and is a separate list.
  const std::string key = Format("%s:%d:%d", {driver.FileName(), column, unique ? 1 : 0});
  bool isNew = false;
  TDriverIndexList* list = AcquireIndexList<TDriverIndexList>(key, isNew);
  // The list is already built, so this caller's progress function is not called and its driver is
  // not read.
  if (!isNew) return list;
  list->Unique = unique;
  list->Driver = &driver;
  list->ColumnNumber = column;
  list->Progress = std::move(progress);
  // Lets the text driver make one cell per row instead of all of them while the keys are
  // collected.
  driver.SingleColumn = column;
  // The build leaves only the key column in the current row; the driver forgets it either way.
  driver.ForgetCurrentRow();
  try {
    list->Build();
  } catch (...) {
    driver.SingleColumn = -1;
    driver.ForgetCurrentRow();
    list->Progress = nullptr;
    list->Driver = nullptr;
    // Gives back the share of the list just made, so a later call does not find the empty list
    // under this key and take it for a finished index.
    ReleaseIndexList(list);
    throw;
  }
  driver.SingleColumn = -1;
  driver.ForgetCurrentRow();
  // The callback may refer to things that live only during the caller's call, so the shared list
  // does not keep it.
  list->Progress = nullptr;
  return list;
}

// ---- unit ----

void InitTableDriverUnit() {
  // A repeated call changes nothing: the log is made once and the registry skips classes it
  // already holds.
  if (!gTableDriverLog) gTableDriverLog = std::make_unique<TSysLog>(std::string(kTableDriverChannel));
  RegisterTableDriver(TBaseTableDriver::StaticDriverClass());
  RegisterTableDriver(TTextTableDriver::StaticDriverClass());
}

void DoneTableDriverUnit() {
  delete gDriverClasses;
  // With the pointers back at nullptr the lookups answer nothing and both registries can be made
  // anew on their next use.
  gDriverClasses = nullptr;
  delete gIndexLists;
  gIndexLists = nullptr;
  gTableDriverLog.reset();
}

}  // namespace kx
