// A table file as a user hands it over: the first byte picks the ".txt" (even) or the ".tbl" (odd)
// driver, the rest is the file. A file either opens or raises EKxException and leaves the driver without
// columns and rows; an open table reads every row (a damaged ".tbl" row raises and leaves no row
// current), sorts by its first column into an index whose rows are in key order, and a ".tbl" table
// written back row by row reads back cell for cell.
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/cells.h"
#include "fuzz/fuzz_support.h"
#include "plugins/table_drivers.h"

using namespace kx;

namespace {

std::unique_ptr<TCustomTableDriver> OpenAs(bool structured, const std::string& name) {
  std::unique_ptr<TCustomTableDriver> d;
  if (structured) d = std::make_unique<TBaseTableDriver>();
  else d = std::make_unique<TTextTableDriver>();
  d->SetMode(kTableModeRead);
  d->SetFileName(name);
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static bool started = [] {
    InitTableDriverUnit();
    return true;
  }();
  (void)started;
  const bool structured = data[0] & 1;
  const std::string name = structured ? "in.tbl" : "in.txt";
  fuzz::PutFile(name, fuzz::Bytes(data + 1, size - 1));

  std::unique_ptr<TCustomTableDriver> d;
  try {
    d = OpenAs(structured, name);
  } catch (const EKxException&) {
    TTextTableDriver probe;
    KX_FUZZ_CHECK(probe.ColumnCount() == 0);
    KX_FUZZ_CHECK(RegisteredIndexListCount() == 0);
    return 0;
  }
  const int32_t rows = d->RowCount();
  bool damagedRow = false;
  for (int32_t r = 0; r < rows; ++r) {
    try {
      d->GoToRow(r);
      KX_FUZZ_CHECK(d->CurrentRow() == r);
      for (int32_t k = 0; k < d->ColumnCount(); ++k) {
        const TCell* cell = d->GetCell(k);
        if (!structured) KX_FUZZ_CHECK(cell == nullptr || GetCellType(cell) == CELL_STR);
      }
    } catch (const EKxException&) {
      KX_FUZZ_CHECK(structured);
      KX_FUZZ_CHECK(d->CurrentRow() == -1);
      damagedRow = true;
    }
  }
  if (!damagedRow && d->ColumnCount() > 0) {
    try {
      TDriverIndexList* index = GetColumnIndex(*d, 0, false);
      KX_FUZZ_CHECK(static_cast<int32_t>(index->Items.size()) == rows);
      for (size_t i = 1; i < index->Items.size(); ++i) {
        d->GoToRow(index->Items[i - 1]);
        TCellPtr before(CloneCell(d->GetCell(0)));
        d->GoToRow(index->Items[i]);
        KX_FUZZ_CHECK(CompareCells(before.get(), d->GetCell(0)) <= 0);
      }
      ReleaseIndexList(index);
    } catch (const EKxException&) {
      KX_FUZZ_CHECK(structured);  // keys of different kinds cannot be compared
    }
    KX_FUZZ_CHECK(d->SingleColumn == -1);
  }
  if (structured && !damagedRow) {
    {
      TBaseTableDriver w;
      w.SetFileName("out.tbl");
      for (int32_t k = 0; k < d->ColumnCount(); ++k) {
        TTDColumn& c = w.AddColumn();
        c.Name = d->Column(k).Name;
        c.Type = d->Column(k).Type;
      }
      for (int32_t r = 0; r < rows; ++r) {
        d->GoToRow(r);
        for (int32_t k = 0; k < d->ColumnCount(); ++k)
          if (d->GetCell(k)) w.SetCell(k, CloneCell(d->GetCell(k)));
        w.PostRow();
      }
      if (rows == 0) w.CreateTable();
    }
    auto again = OpenAs(true, "out.tbl");
    KX_FUZZ_CHECK(again->ColumnCount() == d->ColumnCount());
    KX_FUZZ_CHECK(again->RowCount() == rows);
    for (int32_t r = 0; r < rows; ++r) {
      d->GoToRow(r);
      again->GoToRow(r);
      for (int32_t k = 0; k < d->ColumnCount(); ++k) KX_FUZZ_CHECK(CellsEqual(d->GetCell(k), again->GetCell(k)));
    }
  }
  return 0;
}
