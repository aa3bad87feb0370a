// The sample data of a first import: both files read back through the table drivers as a new user's
// import would find them, written anew over an older copy.
#include "app/starter_import.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/cells.h"
#include "platform/codepage.h"
#include "platform/tests/temp_folder.h"
#include "plugins/table_drivers.h"

namespace kx {
namespace {

using TTable = std::vector<std::vector<std::string>>;

// Reads a whole table file through the given driver into UTF-8 text, the column names first as row
// 0, so one comparison checks names, row order and cells.
template <class Driver>
TTable ReadBack(const std::string& file) {
  Driver d;
  d.SetMode(kTableModeRead);
  d.SetFileName(file);
  TTable out;
  std::vector<std::string> header;
  for (int32_t k = 0; k < d.ColumnCount(); ++k) header.push_back(platform::Cp1251ToUtf8(d.Column(k).Name));
  out.push_back(header);
  for (int32_t r = 0; r < d.RowCount(); ++r) {
    d.GoToRow(r);
    std::vector<std::string> row;
    // GetCell takes only a column, so the row comes from GoToRow above. A null cell becomes "-",
    // which keeps it apart from an empty string.
    for (int32_t k = 0; k < d.ColumnCount(); ++k) row.push_back(d.GetCell(k) ? platform::Cp1251ToUtf8(ReadStrCell(d.GetCell(k))) : "-");
    out.push_back(row);
  }
  return out;
}

TEST(StarterImport, TheSampleFolderHoldsSuppliersAndGoodsWithAMissingSupplierAndARepeatedGood) {
  InitTableDriverUnit();
  testing::TempFolder tmp;
  const std::filesystem::path folder = tmp.Path() / "Образцы импорта";
  std::filesystem::create_directories(folder);
  // The temporary stream closes at the end of this statement, so the junk is on disk before the
  // writer runs; if it survived, the goods comparison below would fail.
  std::ofstream(folder / "Товары.tbl", std::ios::binary) << "an older, damaged copy";
  const std::string written = WriteSampleImportFolder(platform::Utf8ToCp1251(tmp.Path().string()));
  EXPECT_EQ(platform::Cp1251ToUtf8(written), folder.string());
  EXPECT_EQ(ReadBack<TTextTableDriver>(written + "/" + std::string(kSampleImportSuppliers)),
            (TTable{{"Наименование", "Город"}, {"Ромашка", "Казань"}, {"Лютик", "Самара"}}));
  // «Василёк» is not among the suppliers read above, and the «Чайник» row comes back twice: four
  // data rows, none merged.
  EXPECT_EQ(ReadBack<TBaseTableDriver>(written + "/" + std::string(kSampleImportGoods)),
            (TTable{{"Наименование", "Цена", "Количество", "Поставщик"},
                    {"Чайник", "1250", "4", "Ромашка"},
                    {"Утюг", "2300", "2", "Лютик"},
                    {"Миксер", "3100", "1", "Василёк"},
                    {"Чайник", "1250", "4", "Ромашка"}}));
  // EXPECT failures don't leave the test, so this still pairs with the init; both drivers are
  // already destroyed inside ReadBack.
  DoneTableDriverUnit();
}

}  // namespace
}  // namespace kx
