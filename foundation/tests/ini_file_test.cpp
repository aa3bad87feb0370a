// Our own ini reader and writer.
#include "foundation/ini_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "foundation/text.h"
#include "platform/tests/temp_folder.h"

namespace kx {
namespace {

TEST(IniFile, NamesIgnoreCaseAndBlanks) {
  TIniFile ini;
  ini.SetText("[Common]\r\n  NetworkPort = 12000 \r\n[ОБЩИЕ]\nПуть=c:\\данные\n"_cp);
  EXPECT_EQ(ini.ReadString("common", "networkport", "x"), "12000");
  EXPECT_EQ(ini.ReadInteger("COMMON", "NetworkPort", 0), 12000);
  EXPECT_EQ(ini.ReadString("общие"_cp, "ПУТЬ"_cp, ""), "c:\\данные"_cp);  // Cyrillic case folding
  EXPECT_TRUE(ini.SectionExists("Common"));
  EXPECT_FALSE(ini.ValueExists("Common", "Missing"));
  EXPECT_EQ(ini.ReadString("Common", "Missing", "def"), "def");
}

TEST(IniFile, BrokenLinesAreReadAsFarAsTheyMakeSense) {
  TIniFile ini;
  ini.SetText(
      "orphan=before any section\n"
      "[A]\n"
      "good=1\n"
      "no equals sign here\n"
      "=no name\n"
      "; comment=ignored\n"
      "empty=\n"
      "quoted=\"  spaced  \"\n"
      "[B\n"
      "inB=yes\n"
      "[A]\n"
      "again=2\n"
      "good=3\n"
      "\x01\x02 binary junk");
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(ini.ReadSection("A"), (std::vector<std::string>{"good", "empty", "quoted", "again", "good"}));
  EXPECT_EQ(ini.ReadString("A", "good", ""), "3");  // the later occurrence
  EXPECT_TRUE(ini.ValueExists("A", "empty"));
  EXPECT_EQ(ini.ReadString("A", "empty", "def"), "");
  EXPECT_EQ(ini.ReadString("A", "quoted", ""), "  spaced  ");
  EXPECT_EQ(ini.ReadString("B", "inB", ""), "yes");
  EXPECT_EQ(ini.ReadInteger("B", "inB", 7), 7);
  EXPECT_TRUE(ini.ReadBool("B", "inB", true));
  EXPECT_FALSE(ini.ValueExists("A", "orphan"));
}

TEST(IniFile, WritesAndReadsBackAFile) {
  testing::TempFolder tmp;
  TIniFile ini("Info.ini");
  EXPECT_TRUE(ini.ReadSections().empty());
  ini.WriteString("Main", "Name", "Тест"_cp);
  ini.WriteInteger("Main", "Count", 3);
  ini.WriteBool("Flags", "On", true);
  ini.WriteString("main", "name", "second");  // replaces, whatever the case
  ini.UpdateFile();
  std::ifstream in(tmp.Path() / "Info.ini", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "[Main]\r\nName=second\r\nCount=3\r\n\r\n[Flags]\r\nOn=1\r\n");
  TIniFile back("Info.ini");
  EXPECT_EQ(back.ReadInteger("MAIN", "count", 0), 3);
  EXPECT_TRUE(back.ReadBool("flags", "on", false));
  back.DeleteKey("Main", "Count");
  back.EraseSection("FLAGS");
  EXPECT_EQ(back.GetText(), "[Main]\r\nName=second\r\n");
}

}  // namespace
}  // namespace kx
