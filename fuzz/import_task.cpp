// An import task file (".sdi") as a user opens it: the bytes are the file. It either loads or raises
// EKxException and leaves the task as it was (here: the one table it held). A loaded task is walked
// through every table and column: names, driver names, data files (their name part only), column kinds,
// unique columns and the type and attribute addresses; then, with the data folder set to the folder that
// holds the seed table "goods.txt", every table with data is read row by row, by its unique list too, and
// a deleted table's references are unlinked.
#include <cstdint>
#include <string>

#include "foundation/cells.h"
#include "foundation/errors.h"
#include "fuzz/fuzz_support.h"
#include "objmodel/om_addresses.h"
#include "plugins/import_task.h"
#include "plugins/table_drivers.h"

using namespace kx;

namespace {

void Walk(TImportDataScheme& task) {
  TIDSTable* table = nullptr;
  int32_t seen = 0;
  while (task.NextTable(table, false)) {
    ++seen;
    KX_FUZZ_CHECK(task.TableNumber(table) == seen);
    table->Name();
    table->Deleted();
    const std::string file = table->DataFileName();
    KX_FUZZ_CHECK(file.find_first_of("/\\:") == std::string::npos);
    table->GetAddr(6);
    const int32_t unique = table->UniqueColumn();
    KX_FUZZ_CHECK(unique >= 0 && unique <= table->ColumnRecordCount());
    KX_FUZZ_CHECK(table->ColumnCount() <= table->ColumnRecordCount());
    for (int32_t c = 1; c <= table->ColumnRecordCount(); ++c) {
      TIDSColumn* column = table->Column(c);
      column->Name();
      const TIDSColumnKind kind = column->Kind();
      KX_FUZZ_CHECK((kind == TIDSColumnKind::Reference) == (column->RefTable() != 0));
      KX_FUZZ_CHECK(column->RefTable() >= 0 && column->RefTable() <= task.TableCount());
      KX_FUZZ_CHECK(column->DriverColumn() >= 0);
    }
  }
  KX_FUZZ_CHECK(seen == task.TableCount());
}

void ReadRows(TImportDataScheme& task) {
  for (int32_t n = 1; n <= task.TableCount(); ++n) {
    TIDSTable* table = task.Table(n);
    try {
      const int32_t rows = table->RowCount();
      for (int32_t r = 0; r < rows && r < 64; ++r)
        for (int32_t c = 0; c < table->ColumnRecordCount() && c < 16; ++c) table->CellText(c, r);
      if (table->MakeUniqueList()) {
        table->SetShowByUniqueList(true);
        KX_FUZZ_CHECK(table->RowCount() <= rows);
        for (int32_t r = 0; r < table->RowCount(); ++r) table->CellText(0, r);
        bool refused = false;
        try {
          table->SetCell(0, 0, MakeStrCell("x"));
        } catch (const EKxException&) {
          refused = true;
        }
        KX_FUZZ_CHECK(refused);
      }
      KX_FUZZ_CHECK(table->RowStateOrDefault(0).ReadOnly() || table->RowCount() > 0);
    } catch (const EKxException&) {
      // A table whose driver or file is refused: the other tables stay readable.
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    InitTableDriverUnit();
    RegisterOMAddrClasses();
    fuzz::WorkFolder();
    fuzz::PutFile("goods.txt", "Code\tName\tGroup\r\n1\tFlour\tB\r\n2\tSalt\tA\r\n3\tSugar\tB\r\n");
    return true;
  }();
  (void)started;
  fuzz::PutFile("in.sdi", fuzz::Bytes(data, size));

  TImportDataScheme task;
  task.AddTableFromFile("goods.txt");
  int changes = 0;
  task.OnChange = [&](TImportDataScheme&) { ++changes; };
  try {
    task.LoadTask("in.sdi");
  } catch (const EKxException&) {
    KX_FUZZ_CHECK(task.TableCount() == 1);
    KX_FUZZ_CHECK(task.Table(1)->RowCount() == 3);
    KX_FUZZ_CHECK(changes == 0);
    return 0;
  }
  KX_FUZZ_CHECK(task.DataFolder().empty());
  KX_FUZZ_CHECK(changes == 1);
  Walk(task);
  for (int32_t n = 1; n <= task.TableCount(); ++n) KX_FUZZ_CHECK(task.Table(n)->RowCount() == 0);
  task.SetDataFolder(".");
  ReadRows(task);
  if (task.TableCount() > 0) {
    task.DeleteTable(1);
    TIDSTable* table = nullptr;
    while (task.NextTable(table, true))
      for (int32_t c = 1; c <= table->ColumnRecordCount(); ++c) KX_FUZZ_CHECK(table->Column(c)->RefTable() != 1);
    Walk(task);
  }
  return 0;
}
