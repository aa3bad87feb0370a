/*
 * Builds two small tables from literals and writes each through a table driver of its own.
 * WriteSampleImportFolder settles the path and creates the folder first, then hands each driver to
 * WriteSampleTable, which declares the columns, posts the rows and closes the file. Paths stay in
 * Windows-1251 and are converted to UTF-8 only for the std::filesystem calls.
 */
#include "app/starter_import.h"

#include <filesystem>
#include <vector>

#include "foundation/cells.h"
#include "platform/codepage.h"
#include "plugins/table_drivers.h"

namespace kx {

namespace {

using TSampleRows = std::vector<std::vector<std::string_view>>;

void WriteSampleTable(TCustomTableDriver& driver, const std::string& file, const std::vector<std::string_view>& columns,
                      const TSampleRows& rows) {
  std::error_code ec;
  // With the error code passed, a removal that fails does not throw and the writing goes on.
  std::filesystem::remove(std::filesystem::path(platform::Cp1251ToUtf8(file)), ec);  // written anew
  driver.SetFileName(file);
  for (std::string_view c : columns) driver.AddColumn().Name = std::string(c);
  for (const auto& row : rows) {
    // Cells go to the columns by position, so a row must list its values in the columns' order.
    for (size_t k = 0; k < row.size(); ++k) driver.SetCell(static_cast<int32_t>(k), MakeStrCell(row[k]));
    driver.PostRow();
  }
  driver.Close();
}

}  // namespace

std::string WriteSampleImportFolder(std::string_view parent) {
  std::string folder(parent);
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  folder += "/" + std::string(kSampleImportFolder);
  std::filesystem::create_directories(std::filesystem::path(platform::Cp1251ToUtf8(folder)));
  {
    TTextTableDriver suppliers;
    WriteSampleTable(suppliers, folder + "/" + std::string(kSampleImportSuppliers), {"Наименование"_cp, "Город"_cp},
                     {{"Ромашка"_cp, "Казань"_cp}, {"Лютик"_cp, "Самара"_cp}});
  }
  TBaseTableDriver goods;
  WriteSampleTable(goods, folder + "/" + std::string(kSampleImportGoods),
                   {"Наименование"_cp, "Цена"_cp, "Количество"_cp, "Поставщик"_cp},
                   {{"Чайник"_cp, "1250", "4", "Ромашка"_cp},
                    {"Утюг"_cp, "2300", "2", "Лютик"_cp},
                    {"Миксер"_cp, "3100", "1", "Василёк"_cp},  // a supplier the suppliers' file lacks
                    {"Чайник"_cp, "1250", "4", "Ромашка"_cp}});  // the same good again
  return folder;
}

}  // namespace kx
