#pragma once
// The sample data of a first import: a folder «Образцы импорта» holding «Поставщики.txt» (suppliers:
// name and city) and «Товары.tbl» (goods: name, price, quantity and the supplier's name, to be linked
// by key to the suppliers). One good names a supplier the file of suppliers lacks, and one good comes
// twice, so that a first import meets a conflict and a repeated value. Written with the table drivers.
#include <string>
#include <string_view>

#include "foundation/text.h"

namespace kx {

inline constexpr std::string_view kSampleImportFolder = "Образцы импорта"_cp;
inline constexpr std::string_view kSampleImportSuppliers = "Поставщики.txt"_cp;
inline constexpr std::string_view kSampleImportGoods = "Товары.tbl"_cp;

// Makes the folder under the parent (a Windows-1251 path; made when missing) and writes both files anew;
// answers the folder's path (Windows-1251, "/" separated).
std::string WriteSampleImportFolder(std::string_view parent);

}  // namespace kx
