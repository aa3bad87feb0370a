// An export task as it comes from outside: the bytes are a ".sde" file a user opens, and the same bytes
// are the task record of command 1 as the server half reads it from a message. A file either loads or
// raises EKxException and leaves the task as it was; a loaded task is walked through every class and
// attribute (addresses, names) and each element name is turned into a file name, which must stay a bare
// name. The task record of command 1 is read as a cell: it either is a task, or raises; a task read so
// holds the same classes and attributes as the file did.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/cells.h"
#include "foundation/errors.h"
#include "fuzz/fuzz_support.h"
#include "objmodel/om_addresses.h"
#include "plugins/export_task.h"
#include "plugins/table_drivers.h"

using namespace kx;

namespace {

// The classes and attributes of the task; the number of records seen.
int32_t Walk(TExportDataScheme& task) {
  int32_t seen = 0;
  task.Folder();
  task.DriverName();
  for (int32_t n = 1; n <= task.ClassCount(); ++n) {
    TEDSClass* record = task.Class(n);
    ++seen;
    if (const TOMTypeAddr* type = record->Class()) type->GetText();
    try {
      const std::string file = SafeElementName(record->ElementName());
      KX_FUZZ_CHECK(!file.empty() && file != "." && file != "..");
      KX_FUZZ_CHECK(file.find_first_of("/\\:") == std::string::npos);
      const std::string path = ExportTableFileName("out", record->ElementName(), TTextTableDriver::StaticDriverClass());
      KX_FUZZ_CHECK(path == "out/" + file + ".txt");
    } catch (const EKxException&) {
      // A name that cannot be a file name: refused.
    }
    for (int32_t a = 1; a <= record->AttrCount(); ++a) {
      TEDSAttr* attr = record->Attr(a);
      ++seen;
      attr->ColumnName();
      if (const TOMAttrAddr* address = attr->Attr()) KX_FUZZ_CHECK(address->GetStepCount() <= kMaxOMPathSteps);
    }
  }
  return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    InitTableDriverUnit();
    RegisterOMAddrClasses();
    fuzz::WorkFolder();
    return true;
  }();
  (void)started;
  fuzz::PutFile("in.sde", fuzz::Bytes(data, size));

  TExportDataScheme task;
  task.AddClass(TOMTypeAddr(50), "kept");
  int32_t fromFile = -1;
  try {
    task.LoadTask("in.sde");
    fromFile = Walk(task);
  } catch (const EKxException&) {
    KX_FUZZ_CHECK(task.ClassCount() == 1);
    KX_FUZZ_CHECK(task.Class(1)->ElementName() == "kept");
  }

  // Command 1's reader over the same bytes as a cell (its size word is the cell's own).
  if (size >= 4 && size <= kMaxCellSize) {
    TCellPtr cell(static_cast<PCell>(std::malloc(size)));
    std::memcpy(cell.get(), data, size);
    if (GetCellSize(cell.get()) == size) {
      try {
        std::unique_ptr<TExportDataScheme> read = ReadExportTaskCell(cell.get());
        const int32_t seen = Walk(*read);
        if (fromFile >= 0) KX_FUZZ_CHECK(seen == fromFile);
      } catch (const EKxException&) {
        KX_FUZZ_CHECK(fromFile < 0 || GetCellType(cell.get()) != CELL_OBJECT);
      }
    }
  }
  return 0;
}
