#pragma once
// Export tasks: which classes and attributes to write into a folder of table files, one table per class,
// one row per object, one column per attribute (doc/export_task.md). A task (TExportDataScheme) is a
// numbered-field record, kept whole in a ".sde" file:
//   task   1 folder (empty: the working folder), 2 the driver's name, 3 the classes (TEDSClass)
//   class  1 type address, 2 element name (the table file's name without extension), 3 the attributes
//   attr   1 attribute address (its path may lead through references), 2 column name
// Classes and attributes are numbered from 1. Class and attribute objects are views made on first access
// and kept until the record is replaced or the task is freed.
//
// Outside input: a ".sde" file and the task record of command 1 are checked whole before use
// (CheckRecord): every field of the kind above, addresses of the right classes. A failed load leaves the
// task as it was. An element name becomes a file name only through ExportTableFileName, which keeps its
// name part, replaces what a file name may not hold and refuses "." and "..", so no table is written
// outside the export folder.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/text.h"
#include "objmodel/om_addresses.h"

namespace kx {

class TEDSClass;
struct TTableDriverClass;

// Our own (Windows-1251): a ".sde" file whose record is not a task (the file, then what is wrong); a task
// record of command 1 that is not one; a number outside the task; an element name that names no file.
inline constexpr std::string_view kExportTaskDamaged = "Файл задания экспорта %s поврежден: %s"_cp;
inline constexpr std::string_view kExportTaskBad = "Задание экспорта повреждено: %s"_cp;
inline constexpr std::string_view kBadExportClass = "Неверный номер класса задания экспорта: %d"_cp;
inline constexpr std::string_view kBadExportAttr = "Неверный номер атрибута класса: %d"_cp;
inline constexpr std::string_view kBadElementName = "Имя элемента \"%s\" не может быть именем файла"_cp;

// An attribute record of a class: field 1 the attribute address, 2 the column name.
class TEDSAttr : public TObjAddrMaker {
 public:
  using TObjAddrMaker::TObjAddrMaker;
  // Field 1; none when absent; a value of another class raises the invalid-cast error.
  TOMAttrAddr* Attr();
  std::string ColumnName() const { return GetStr(2); }
};

// A class record of the task: field 1 the type address, 2 the element name, 3 the attribute records.
class TEDSClass : public TObjAddrMaker {
 public:
  using TObjAddrMaker::TObjAddrMaker;
  ~TEDSClass() override;

  // Field 1; none when absent; another class raises the invalid-cast error.
  TOMTypeAddr* Class();
  std::string ElementName() const { return GetStr(2); }
  int32_t AttrCount() const { return static_cast<int32_t>(GetFieldCount(3)); }
  // Attribute n from 1; outside 1..AttrCount raises kBadExportAttr.
  TEDSAttr* Attr(int32_t n);
  // Appends an attribute record; answers its number.
  int32_t AddAttr(const TOMAttrAddr& address, std::string_view columnName);
  // Removes the record; later records move down.
  void DeleteAttr(int32_t n);

 private:
  friend class TExportDataScheme;
  TEDSAttr* AttrAt(int32_t n);
};

// The export task.
class TExportDataScheme : public TObjMaker {
 public:
  // A new task: no folder, no classes, the text driver's name in field 2.
  TExportDataScheme();
  ~TExportDataScheme() override;

  std::string Folder() const { return GetStr(1); }
  void SetFolder(std::string_view folder) { SetStr(1, folder); }
  std::string DriverName() const { return GetStr(2); }
  void SetDriverName(std::string_view name) { SetStr(2, name); }

  int32_t ClassCount() const { return static_cast<int32_t>(GetFieldCount(3)); }
  // Class n from 1; outside 1..ClassCount raises kBadExportClass.
  TEDSClass* Class(int32_t n);
  // Appends a class record; answers its number.
  int32_t AddClass(const TOMTypeAddr& address, std::string_view elementName);
  // Removes the class record with its attributes; later classes move down.
  void DeleteClass(int32_t n);

  // Checks every class and attribute of the record (raises the reason, without the file).
  void CheckRecord();
  // The ".sde" file: written whole; read whole (at most 8 MiB), checked, then it replaces the task. A file
  // that does not load or is not a task raises and changes nothing.
  void SaveTask(const std::string& fileName);
  void LoadTask(const std::string& fileName);

 private:
  TEDSClass* ClassAt(int32_t n);
};

// Command 1's task: the cell of its field 1 checked as a container holding a task record (kExportTaskBad
// otherwise); the task is a view over the cell, which must outlive it.
std::unique_ptr<TExportDataScheme> ReadExportTaskCell(const TCell* cell);

// The element name as a file name: its name part (what follows the last "\", "/" or ":"), each character
// a file name may not hold (" * / : < > ? \ | and the control characters) replaced by "_". Empty, "."
// and ".." raise kBadElementName.
std::string SafeElementName(std::string_view elementName);
// Where the table of a class goes: the folder, a separator, the safe element name and the driver's
// default extension; without folder the name alone (the working folder).
std::string ExportTableFileName(std::string_view folder, std::string_view elementName,
                                const TTableDriverClass& driverClass);

}  // namespace kx
