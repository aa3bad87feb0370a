/*
 * Holds the numbered-field record of an export task and gives typed views of its classes and
 * attributes. Loading a task file or receiving a task cell ends in the same CheckRecord walk,
 * which goes from the task through its class records to their attribute records and prefixes each
 * error with the position. Views are made on demand over the record's slots, so they have to be
 * dropped whenever the record underneath changes. The last functions turn an element name into the
 * path of its table file.
 */
#include "plugins/export_task.h"

#include <utility>

#include "foundation/errors.h"
#include "foundation/file_services.h"
#include "foundation/format.h"
#include "foundation/obj_container.h"
#include "plugins/table_drivers.h"
#include "values/atoms.h"

namespace kx {

namespace {

// Field n of the record is absent or a cell of the type.
void ExpectField(const TObjMaker& record, uint32_t field, uint8_t type, std::string_view what) {
  const TCell* cell = record.FindCell(field);
  // An absent field passes; only a cell that is present with another type raises.
  if (!cell || GetCellType(cell) == type) return;
  RaiseKxErrorFmt("поле %d (%s) типа %s"_cp, {static_cast<int32_t>(field), std::string(what), GetCellTypeName(cell)});
}

// Field n is absent or a list whose every slot is a record.
void ExpectList(TObjMaker& record, uint32_t field, std::string_view what) {
  const TCell* cell = record.FindCell(field);
  if (!cell) return;
  if (!record.IsNode(field)) RaiseKxErrorFmt("поле %d (%s) не является списком"_cp, {static_cast<int32_t>(field), std::string(what)});
  record.Enter(field);
  const uint32_t count = record.GetFieldCount(0);
  // The loop only notes the first bad slot, and the error is raised after Leave, so the record is
  // back at its own level when the exception goes out.
  bool sound = true;
  uint32_t bad = 0;
  for (uint32_t n = 1; n <= count && sound; ++n)
    if (!record.IsNode(n)) {
      sound = false;
      bad = n;
    }
  record.Leave();
  if (!sound) RaiseKxErrorFmt("%s %d: нет записи"_cp, {std::string(what), static_cast<int32_t>(bad)});
}

}  // namespace

// ---- TEDSAttr ----

TOMAttrAddr* TEDSAttr::Attr() {
  TOMAddr* address = GetAddr(1);
  if (!address) return nullptr;
  auto* attr = dynamic_cast<TOMAttrAddr*>(address);
  // The cast alone would let through a socket address that is also a TOMAttrAddr, hence the second
  // test.
  if (!attr || dynamic_cast<TOMSocketAddr*>(address)) throw EInvalidCast(std::string(kInvalidCastText));
  return attr;
}

// ---- TEDSClass ----

TEDSClass::~TEDSClass() { ClearChildren(); }

TOMTypeAddr* TEDSClass::Class() {
  TOMAddr* address = GetAddr(1);
  if (!address) return nullptr;
  auto* type = dynamic_cast<TOMTypeAddr*>(address);
  if (!type || dynamic_cast<TOMAttrAddr*>(address)) throw EInvalidCast(std::string(kInvalidCastText));
  return type;
}

TEDSAttr* TEDSClass::AttrAt(int32_t n) {
  // Registered before GetChild so that the child of field 3 is made as a TEDSAttr, which the
  // static_cast relies on. There is no range check here, because AddAttr asks for a slot past the
  // end.
  GetChildren().RegisterClass(3, &MakeSubOf<TEDSAttr>);
  return static_cast<TEDSAttr*>(GetChildren().GetChild(3, static_cast<uint32_t>(n)));
}

TEDSAttr* TEDSClass::Attr(int32_t n) {
  if (n < 1 || n > AttrCount()) RaiseKxErrorFmt(kBadExportAttr, {n});
  return AttrAt(n);
}

int32_t TEDSClass::AddAttr(const TOMAttrAddr& address, std::string_view columnName) {
  // With 2 attributes n is 3: AttrAt gives the view for the new slot, where Attr(3) would raise.
  const int32_t n = AttrCount() + 1;
  TEDSAttr* attr = AttrAt(n);
  attr->SetAddr(1, &address);
  attr->SetStr(2, columnName);
  return n;
}

void TEDSClass::DeleteAttr(int32_t n) {
  if (n < 1 || n > AttrCount()) RaiseKxErrorFmt(kBadExportAttr, {n});
  DeleteItem(3, static_cast<uint32_t>(n), false);
}

// ---- TExportDataScheme ----

TExportDataScheme::TExportDataScheme() { SetDriverName(TTextTableDriver::StaticDriverClass().DriverName); }

TExportDataScheme::~TExportDataScheme() { ClearChildren(); }

TEDSClass* TExportDataScheme::ClassAt(int32_t n) {
  GetChildren().RegisterClass(3, &MakeSubOf<TEDSClass>);
  return static_cast<TEDSClass*>(GetChildren().GetChild(3, static_cast<uint32_t>(n)));
}

TEDSClass* TExportDataScheme::Class(int32_t n) {
  if (n < 1 || n > ClassCount()) RaiseKxErrorFmt(kBadExportClass, {n});
  return ClassAt(n);
}

int32_t TExportDataScheme::AddClass(const TOMTypeAddr& address, std::string_view elementName) {
  const int32_t n = ClassCount() + 1;
  TEDSClass* record = ClassAt(n);
  record->SetAddr(1, &address);
  record->SetStr(2, elementName);
  return n;
}

void TExportDataScheme::DeleteClass(int32_t n) {
  if (n < 1 || n > ClassCount()) RaiseKxErrorFmt(kBadExportClass, {n});
  DeleteItem(3, static_cast<uint32_t>(n), false);
}

void TExportDataScheme::CheckRecord() {
  if (!Object()) RaiseKxError("нет записи задания"_cp);
  if (FindCell(0) && !IsNode(0)) RaiseKxError("запись задания не является списком полей"_cp);
  ExpectField(*this, 1, CELL_STR, "каталог"_cp);
  ExpectField(*this, 2, CELL_STR, "драйвер"_cp);
  // The slots must be known to be records before the loop makes class views over them.
  ExpectList(*this, 3, "класс"_cp);
  for (int32_t n = 1, count = ClassCount(); n <= count; ++n) {
    const std::string where = Format("класс %d: "_cp, {n});
    try {
      TEDSClass* record = ClassAt(n);
      ExpectField(*record, 2, CELL_STR, "имя элемента"_cp);
      // Called only for its check: an address of another class raises, an absent one passes.
      record->Class();
      ExpectList(*record, 3, "атрибут"_cp);
      for (int32_t a = 1, attrs = record->AttrCount(); a <= attrs; ++a) {
        TEDSAttr* attr = record->AttrAt(a);
        try {
          ExpectField(*attr, 2, CELL_STR, "имя столбца"_cp);
          attr->Attr();
        } catch (const EKxException& e) {
          // Prefixes build up from the inside out: a wrong column name in attribute 2 of class 1
          // reads "класс 1: атрибут 2: поле 2 ...".
          RaiseKxError(Format("атрибут %d: "_cp, {a}) + e.what());
        }
      }
    } catch (const EKxException& e) {
      RaiseKxError(where + e.what());
    }
  }
}

void TExportDataScheme::SaveTask(const std::string& fileName) { SaveToFile(fileName); }

void TExportDataScheme::LoadTask(const std::string& fileName) {
  // Loaded and checked in a separate object, so an exception up to here leaves the current task
  // untouched.
  TExportDataScheme candidate;
  candidate.LoadFromFile(fileName);  // the record loader's own errors (size, layout)
  try {
    candidate.CheckRecord();
  } catch (const EKxException& e) {
    RaiseKxErrorFmt(kExportTaskDamaged, {fileName, std::string(e.what())});
  }
  // The old views go before their record is replaced; the candidate then gives up its record and
  // this task becomes the owner.
  ClearChildren();
  SetObject(candidate.ExtractObject(false));
  SetOwns(true);
}

std::unique_ptr<TExportDataScheme> ReadExportTaskCell(const TCell* cell) {
  if (!cell) RaiseKxErrorFmt(kExportTaskBad, {"нет записи задания"_cp});
  if (GetCellType(cell) != CELL_OBJECT)
    RaiseKxErrorFmt(kExportTaskBad, {std::string("ячейка типа "_cp) + GetCellTypeName(cell)});
  try {
    // The block's layout is checked before CheckRecord follows any field in it.
    CheckObjectBlock(cell, GetCellSize(cell));
  } catch (const EKxException& e) {
    RaiseKxErrorFmt(kExportTaskBad, {std::string(e.what())});
  }
  auto task = std::make_unique<TExportDataScheme>();
  task->SetObject(const_cast<PCell>(cell));  // read only: the server half never writes the task
  // The cell stays the caller's, so the task must not free it.
  task->SetOwns(false);
  try {
    task->CheckRecord();
  } catch (const EKxException& e) {
    // Views and borrowed cell are let go before the exception destroys the task.
    task->ClearChildren();
    task->Detach();
    RaiseKxErrorFmt(kExportTaskBad, {std::string(e.what())});
  }
  return task;
}

std::string SafeElementName(std::string_view elementName) {
  const std::string name = ExtractFileName(elementName);
  std::string safe = ReplaceInvalidFileNameChars(name, '_');
  // The cast matters where char is signed: Windows-1251 Cyrillic letters lie above 127, would
  // compare as negative and all turn into "_".
  for (char& c : safe)
    if (static_cast<unsigned char>(c) < 32) c = '_';
  // Tested on the final name: "dir\" leaves an empty name and "dir\.." leaves "..", so both raise,
  // while "..\x" becomes "x".
  if (safe.empty() || safe == "." || safe == "..") RaiseKxErrorFmt(kBadElementName, {std::string(elementName)});
  return safe;
}

std::string ExportTableFileName(std::string_view folder, std::string_view elementName,
                                const TTableDriverClass& driverClass) {
  const std::string name = SafeElementName(elementName) + DefaultExtension(driverClass);
  return folder.empty() ? name : JoinPath(folder, name);
}

}  // namespace kx
