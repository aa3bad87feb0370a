// Where listings go: the name made from the title, the numbered names of later reports of one title,
// and the clean-up of the folder down to the cap before a new listing is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/codepage.h"
#include "platform/tests/temp_folder.h"
#include "reports/report_placement.h"

namespace kx {
namespace {

void TouchListing(const std::string& cp1251Path) {
  std::ofstream(platform::Cp1251ToUtf8(cp1251Path), std::ios::binary) << "x";
}

std::string NameOf(const std::string& cp1251Path) {
  return cp1251Path.substr(cp1251Path.find_last_of('/') + 1);
}

TEST(ReportPlacement, TitleBecomesAFileNameWithoutForbiddenCharacters) {
  EXPECT_EQ(ReportListingBaseName("Склад"_cp), "отчет_'Склад'.krp"_cp);
  EXPECT_EQ(ReportListingBaseName("a\"b*c/d:e<f>g?h\\i|j"), "отчет_'a_b_c_d_e_f_g_h_i_j'.krp"_cp);
}

TEST(ReportPlacement, LaterReportsOfOneTitleAreNumbered) {
  testing::TempFolder tmp;
  const std::string folder = ReportListingFolder();
  EXPECT_TRUE(std::filesystem::is_directory(tmp.Path() / "reports"));
  std::string names;
  for (int i = 0; i < 3; ++i) {
    const std::string file = PlaceReportListing("T");
    names += NameOf(file) + " ";
    TouchListing(file);
  }
  EXPECT_EQ(names, "отчет_'T'.krp отчет_'T'_1.krp отчет_'T'_2.krp "_cp);
}

TEST(ReportPlacement, CleanUpKeepsTheCapAndDeletesTheFirstListedFiles) {
  testing::TempFolder tmp;
  const std::string folder = tmp.File("out");
  std::filesystem::create_directories(tmp.Path() / "out" / "sub");  // folders are not counted
  for (const char* name : {"e.krp", "b.txt", "d.krp", "c.krp", "a.krp"}) TouchListing(folder + "/" + name);
  // Five files and cap 5: nothing goes.
  TouchListing(PlaceReportListingIn(folder, "T", 5));
  for (const char* name : {"a.krp", "b.txt", "c.krp", "d.krp", "e.krp"})
    EXPECT_TRUE(std::filesystem::exists(tmp.Path() / "out" / name)) << name;
  // Six files: the first by name goes before the seventh is named, whatever its name.
  const std::string seventh = PlaceReportListingIn(folder, "T", 5);
  EXPECT_EQ(NameOf(seventh), "отчет_'T'_1.krp"_cp);
  EXPECT_FALSE(std::filesystem::exists(tmp.Path() / "out" / "a.krp"));
  EXPECT_TRUE(std::filesystem::exists(tmp.Path() / "out" / "b.txt"));
  EXPECT_TRUE(std::filesystem::is_directory(tmp.Path() / "out" / "sub"));
}

}  // namespace
}  // namespace kx
