// Our own ini reader and writer.
#include "foundation/ini_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "foundation/errors.h"
#include "foundation/text.h"
#include "platform/tests/temp_folder.h"

namespace kx {
namespace {

// Blanks around names and values are cut, and lines may end in CR LF or a bare LF, mixed in one
// text.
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

// Lines are dropped one by one, without failing the load: text before a section, a line without an
// equals sign, an empty name and a comment. A section header without its closing bracket still
// opens the section.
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
  // The second [A] adds to the first one, so the section is listed once while its repeated key
  // good appears twice in ReadSection.
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(ini.ReadSection("A"), (std::vector<std::string>{"good", "empty", "quoted", "again", "good"}));
  EXPECT_EQ(ini.ReadString("A", "good", ""), "3");  // the later occurrence
  EXPECT_TRUE(ini.ValueExists("A", "empty"));
  EXPECT_EQ(ini.ReadString("A", "empty", "def"), "");
  EXPECT_EQ(ini.ReadString("A", "quoted", ""), "  spaced  ");
  EXPECT_EQ(ini.ReadString("B", "inB", ""), "yes");
  // The text yes is no number, so the caller's default comes back.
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
  // The entry found by the case-blind match keeps its place and spelling: Name, not name, is in
  // the file.
  ini.WriteString("main", "name", "second");  // replaces, whatever the case
  ini.UpdateFile();
  std::ifstream in(tmp.Path() / "Info.ini", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  // Read in binary, so the exact line ends count. A blank line separates sections and none follows
  // the last, which is why erasing Flags below also takes the blank line before it away.
  EXPECT_EQ(text, "[Main]\r\nName=second\r\nCount=3\r\n\r\n[Flags]\r\nOn=1\r\n");
  TIniFile back("Info.ini");
  EXPECT_EQ(back.ReadInteger("MAIN", "count", 0), 3);
  EXPECT_TRUE(back.ReadBool("flags", "on", false));
  back.DeleteKey("Main", "Count");
  back.EraseSection("FLAGS");
  EXPECT_EQ(back.GetText(), "[Main]\r\nName=second\r\n");
}

// The writer used to store names and values that read back as other structure: a key "a=b", a value
// holding "\r\n[injected]\r\nadmin=1", a key starting with "[", a section name holding "]". Each is
// refused with its message before anything changes.
TEST(IniFile, TheWriterRefusesTextThatWouldBecomeStructure) {
  const struct {
    std::string_view Section, Key, Value, Message;
  } cases[] = {
      {"S", "a=b", "v", "Недопустимый ключ ini-файла: a=b"},
      {"S", "[k", "v", "Недопустимый ключ ini-файла: [k"},
      {"S", ";k", "v", "Недопустимый ключ ini-файла: ;k"},
      {"S", "", "v", "Недопустимый ключ ini-файла: "},
      {"S", " k", "v", "Недопустимый ключ ini-файла:  k"},
      {"S", "k\n", "v", "Недопустимый ключ ini-файла: k\n"},
      {"S", "k", "x\r\n[injected]\r\nadmin=1", "Недопустимое значение ini-файла для ключа k"},
      {"S", "k", "x\ny", "Недопустимое значение ini-файла для ключа k"},
      {"S]", "k", "v", "Недопустимое имя раздела ini-файла: S]"},
      {"S\r", "k", "v", "Недопустимое имя раздела ini-файла: S\r"},
      {"S ", "k", "v", "Недопустимое имя раздела ini-файла: S "},
  };
  // One object serves the whole table, and S already holds k=old, so a refused value that had
  // replaced it first would show in the comparison after the case.
  TIniFile ini;
  ini.SetText("[S]\r\nk=old\r\n");
  const std::string before = ini.GetText();
  for (const auto& c : cases) {
    try {
      ini.WriteString(c.Section, c.Key, c.Value);
      ADD_FAILURE() << "accepted: " << c.Key;
    } catch (const EKxException& e) {
      EXPECT_EQ(ToUtf8(e.Message), c.Message);
    }
    EXPECT_EQ(ini.GetText(), before) << "nothing written";
  }
}

TEST(IniFile, EveryValueTheWriterAcceptsReadsBackTheSame) {
  // The last string is built with its length, 3, since a plain literal would end at the zero byte.
  const std::vector<std::string> values = {
      "", "plain", " leading", "trailing\t", "  both  ", "\"quoted\"", "'single'", "\"", "\"half",
      "a=b=c", "[not a section]", ";not a comment", "x\"y'z", "\"\" \"", std::string("значение"_cp), std::string("a\0b", 3)};
  // Characters that are refused at one place are allowed where they do no harm: an equals sign in
  // a section name, a bracket or semicolon after the start of a key.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"Section", "Key"}, {"[odd", "key with blanks"}, {"a=b", "k[1]"}, {std::string("Раздел"_cp), std::string("Ключ;x"_cp)}};
  TIniFile ini;
  // The running number keeps keys apart: 16 values under 4 names give 64 entries. It is reset
  // before reading so that both loops build the same keys.
  int n = 0;
  for (const auto& [section, key] : names)
    for (const std::string& v : values) ini.WriteString(section, key + std::to_string(++n), v);
  TIniFile back;
  back.SetText(ini.GetText());
  EXPECT_EQ(back.ReadSections(), ini.ReadSections());
  n = 0;
  for (const auto& [section, key] : names)
    for (const std::string& v : values) {
      const std::string k = key + std::to_string(++n);
      EXPECT_TRUE(back.ValueExists(section, k)) << section << "\\" << k;
      EXPECT_EQ(back.ReadString(section, k, "<missing>"), v) << section << "\\" << k;
    }
  EXPECT_EQ(back.GetText(), ini.GetText());

  // Only a value the reader would change is written in quotes.
  TIniFile small;
  small.WriteString("S", "a", " x ");
  small.WriteString("S", "b", "'q'");
  small.WriteString("S", "c", "p \"q\" r");
  EXPECT_EQ(small.GetText(), "[S]\r\na=\" x \"\r\nb=\"'q'\"\r\nc=p \"q\" r\r\n");
}

// Sections and keys are found through an index that follows every change.
TEST(IniFile, LookupsFollowAppendsDeletionsAndRepeats) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "[S" + std::to_string(i) + "]\r\nk=" + std::to_string(i) + "\r\n";
  // s5 joins S5, which then holds k=5, K=again and k2=x, and the section count stays 3000.
  text += "[s5]\r\nK=again\r\nk2=x\r\n";  // the same section and key met again
  TIniFile ini;
  ini.SetText(text);
  ASSERT_EQ(ini.ReadSections().size(), 3000u);
  EXPECT_EQ(ini.ReadString("S2999", "K", ""), "2999");
  EXPECT_EQ(ini.ReadString("S5", "k", ""), "again") << "the later of two";
  EXPECT_EQ(ini.ReadSection("S5"), (std::vector<std::string>{"k", "K", "k2"}));

  ini.WriteString("s5", "K", "changed");  // the later one is replaced
  EXPECT_EQ(ini.ReadSectionValues("S5")[0].second, "5");
  EXPECT_EQ(ini.ReadString("S5", "k", ""), "changed");
  // Deleting removes both entries of that name; if the earlier k=5 stayed behind, ValueExists
  // would still find it.
  ini.DeleteKey("S5", "k");
  EXPECT_FALSE(ini.ValueExists("S5", "k"));
  EXPECT_EQ(ini.ReadString("S5", "K2", ""), "x");
  // Sections after the erased one move up, so the index must be brought in line for S11 to be
  // found.
  ini.EraseSection("s10");
  EXPECT_FALSE(ini.SectionExists("S10"));
  EXPECT_EQ(ini.ReadString("S11", "k", ""), "11") << "later sections are still found";
  // Written again, S10 is a new section at the end, not in its old place.
  ini.WriteString("S10", "new", "1");
  EXPECT_EQ(ini.ReadSections().back(), "S10");
  EXPECT_EQ(ini.ReadInteger("s10", "NEW", 0), 1);
  ini.Clear();
  EXPECT_FALSE(ini.SectionExists("S1"));
}

}  // namespace
}  // namespace kx
