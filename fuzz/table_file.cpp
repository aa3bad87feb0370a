// A table file as a user hands it over: the first byte picks the ".txt" (even) or the ".tbl" (odd)
// driver, the rest is the file. A file either opens or raises EKxException and leaves the driver without
// columns and rows; an open table reads every row (a damaged ".tbl" row raises and leaves no row
// current), sorts by its first column into an index whose rows are in key order, and a ".tbl" table
// written back row by row (a nested record field copied leaf by leaf) reads back with the same values.
//
// Damage of a size no short input reaches: a first byte of 0xF0 and above makes the file from a recipe
// instead, so that libFuzzer mutates the recipe: a kind byte, a u32 count, then edits of three bytes each
// (a u16 position scaled to the file's length and a byte XORed in there). The kinds are the classes of
// damage tables have shown: a row nested `count` levels deep, a header of `count` columns, `count` rows,
// `count` CR-only text lines, a header whose root NODE announces `count` slots with one column filled,
// and a header whose size word announces `count` bytes. Rows and lines stay few enough (1,000 and 5,000)
// for every row to be read, indexed and written back well within a unit's time under the sanitizers.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/cells.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "fuzz/fuzz_support.h"
#include "platform/byte_order.h"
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

void PutWord(std::string& s, uint32_t word) {
  char b[4];
  EncodeFixed32(b, word);
  s.append(b, 4);
}

// A ".tbl" file written by the driver: `columns` columns, then `rows` rows of an INT and a STR.
std::string WrittenTable(uint32_t columns, uint32_t rows) {
  {
    TBaseTableDriver w;
    w.SetFileName("gen.tbl");
    for (uint32_t k = 0; k < columns; ++k) {
      TTDColumn& c = w.AddColumn();
      c.Name = "c" + std::to_string(k);
      c.Type = k;
    }
    for (uint32_t r = 0; r < rows; ++r) {
      w.SetCell(0, MakeIntCell(static_cast<int32_t>(rows - r)));
      w.SetCell(1, MakeStrCell(std::to_string(r % 97)));
      w.PostRow();
    }
    if (rows == 0) w.CreateTable();
  }
  TFileStream in("gen.tbl", fmOpenRead);
  std::string bytes(static_cast<size_t>(in.GetSize()), '\0');
  in.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return bytes;
}

// The file a recipe makes, and whether it is a ".tbl".
std::pair<std::string, bool> FromRecipe(const uint8_t* data, size_t size) {
  if (size < 5) return {std::string(), true};
  const uint8_t kind = data[0] % 6;
  const uint32_t count = DecodeFixed32(data + 1);
  std::string file;
  bool structured = true;
  switch (kind) {
    case 0: {  // one column, one row of one-slot NODEs nested `levels` deep over an INT
      const uint32_t levels = count % 200001;
      file = WrittenTable(1, 0);
      PutWord(file, (12 + 8 * levels + 8) | 0x64000000u);
      PutWord(file, 12);
      PutWord(file, 4);
      for (uint32_t k = 0; k < levels; ++k) {
        PutWord(file, 0xFE000008u);
        PutWord(file, 20 + 8 * k);
      }
      PutWord(file, 0x06000008u);
      PutWord(file, 7);
      break;
    }
    case 1: file = WrittenTable(count % 70001, 1); break;
    case 2: file = WrittenTable(2, count % 1001); break;
    case 3: {  // a header line, then CR-only lines
      structured = false;
      const uint32_t lines = count % 5001;
      file = "a\tb\r";
      file.reserve(file.size() + 3 * size_t{lines});
      for (uint32_t k = 0; k < lines; ++k) {
        file += static_cast<char>('0' + k % 10);
        file += k % 3 ? "\r" : "\t\r";
      }
      break;
    }
    case 4: {  // the root NODE announces `slots` columns; only the first is there
      const uint32_t slots = 1 + count % 2000000;
      std::string header;
      PutWord(header, 0);  // the size word, set below
      PutWord(header, 12);
      PutWord(header, 4);
      PutWord(header, 0xFE000000u | (4 + 4 * slots));
      const uint32_t column = 12 + 4 + 4 * slots;
      PutWord(header, column);
      header.append(4 * size_t{slots - 1}, '\0');
      PutWord(header, 0xFE00000Cu);
      PutWord(header, column + 12);
      PutWord(header, column + 18);
      PutWord(header, 0x08000006u);
      header += "A";
      header += '\0';
      PutWord(header, 0x06000008u);
      PutWord(header, 8);
      EncodeFixed32(header.data(), static_cast<uint32_t>(header.size()) | 0x64000000u);
      file = header;
      break;
    }
    default: {  // a header whose size word announces `count` bytes
      file = WrittenTable(2, 2);
      EncodeFixed32(file.data(), (count & 0x00FFFFFFu) | 0x64000000u);
      break;
    }
  }
  for (size_t at = 5; at + 3 <= size && !file.empty(); at += 3) {
    const size_t pos = ((size_t{data[at]} | size_t{data[at + 1]} << 8) * file.size()) >> 16;
    file[pos] = static_cast<char>(file[pos] ^ data[at + 2]);
  }
  return {std::move(file), structured};
}

// Every leaf below the cell as its relative route and bytes (a leaf itself: one with the empty route);
// empty slots and empty nested records leave nothing, as a leaf-by-leaf copy drops them.
std::vector<std::pair<std::vector<uint32_t>, std::string>> Leaves(const TCell* container, const TCell* cell) {
  std::vector<std::pair<std::vector<uint32_t>, std::string>> out;
  struct TFrame {
    const TCell* node;
    uint32_t slot;
  };
  std::vector<TFrame> stack;
  auto take = [&](const TCell* c) {
    if (!c) return;
    if (GetCellType(c) == CELL_NODE) {
      stack.push_back({c, 0});
      return;
    }
    std::vector<uint32_t> route;
    for (const TFrame& f : stack) route.push_back(f.slot);
    out.emplace_back(std::move(route), std::string(fuzz::CellBytes(c)));
  };
  take(cell);
  while (!stack.empty()) {
    TFrame& f = stack.back();
    if (f.slot == GetNodeSlotCount(f.node)) {
      stack.pop_back();
      continue;
    }
    ++f.slot;
    take(GetNodeSlotCell(container, f.node, f.slot));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static bool started = [] {
    InitTableDriverUnit();
    fuzz::WorkFolder();
    return true;
  }();
  (void)started;
  bool structured = data[0] & 1;
  std::string bytes;
  if (data[0] >= 0xF0) std::tie(bytes, structured) = FromRecipe(data + 1, size - 1);
  else bytes = std::string(fuzz::Bytes(data + 1, size - 1));
  const std::string name = structured ? "in.tbl" : "in.txt";
  fuzz::PutFile(name, bytes);

  std::unique_ptr<TCustomTableDriver> d;
  try {
    d = OpenAs(structured, name);
  } catch (const EKxException&) {
    TTextTableDriver probe;
    KX_FUZZ_CHECK(probe.ColumnCount() == 0);
    KX_FUZZ_CHECK(RegisteredIndexListCount() == 0);
    return 0;
  }
  // No column and no row without bytes of its own in the file.
  KX_FUZZ_CHECK(static_cast<size_t>(d->ColumnCount()) <= bytes.size() + 1);
  KX_FUZZ_CHECK(static_cast<size_t>(d->RowCount()) <= bytes.size());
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
        for (int32_t k = 0; k < d->ColumnCount(); ++k) {
          const TCell* cell = d->GetCell(k);
          if (!cell) continue;
          if (GetCellType(cell) != CELL_NODE) {
            w.SetCell(k, CloneCell(cell));
            continue;
          }
          // A nested record's links name cells of its own row: the cell itself is refused elsewhere.
          bool refused = false;
          try {
            w.SetCell(k, CloneCell(cell));
          } catch (const EKxException&) {
            refused = true;
          }
          bool linked = false;
          for (uint32_t s = 1; s <= GetNodeSlotCount(cell); ++s)
            linked = linked || GetNodeSlotCell(d->RowRecord().Object(), cell, s) != nullptr;
          KX_FUZZ_CHECK(refused == linked);
          d->RowRecord().CopyTo(static_cast<uint32_t>(k) + 1, w.RowRecord(), static_cast<uint32_t>(k) + 1);
        }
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
      for (int32_t k = 0; k < d->ColumnCount(); ++k) {
        const TCell* was = d->GetCell(k);
        const TCell* now = again->GetCell(k);
        if (was && GetCellType(was) == CELL_NODE)
          KX_FUZZ_CHECK(Leaves(d->RowRecord().Object(), was) == Leaves(again->RowRecord().Object(), now));
        else
          KX_FUZZ_CHECK(CellsEqual(was, now));
      }
    }
  }
  return 0;
}
