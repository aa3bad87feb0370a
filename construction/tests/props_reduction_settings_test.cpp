// The reduction catalogue: the two built-in catalogues, the settings file read through an index keeper,
// and damaged settings files, which leave the catalogue as it was built.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "construction/props_reduction_settings.h"
#include "construction/struct_alteration.h"
#include "foundation/index_keeper.h"
#include "foundation/tests/log_capture.h"
#include "platform/tests/error_text.h"
#include "platform/tests/temp_folder.h"

namespace kx::testing {
namespace {

// Checks the reduction catalogues of TPropMan, as built and after LoadSettings, by comparing the
// two mode bytes of their entries. The golden tables pin the built-in state, and the other tests
// start from a new TPropMan, load a file and compare its modes with expected values or with an
// AllModes snapshot. Settings files come from WriteSettingsFile, which goes through the index
// keeper, or from WriteBytes, which puts raw bytes on disk. The last test reaches the same loading
// through the constructor of TMetaStructAlteration.
struct TGoldenEntry {
  const char* name;
  const char* caption;  // UTF-8
  uint8_t mode0;
  uint8_t mode1;
};

// Row order is part of the check: row i is compared with catalogue entry i + 1, and settings files
// address entries by the same position. A row inserted in the middle shifts the meaning of
// existing files.
const TGoldenEntry kGoldenTypeCatalogue[] = {
    {"name", "имя", 2, 2},
    {"kind", "вид", 2, 2},
    {"Exactness", "точность", 1, 3},
    {"Ancestors", "предки", 0, 0},
    {"PriorAnc", "приоритетный предок", 2, 2},
    {"Attrs", "атрибуты", 0, 0},
    {"Icon", "икона", 1, 3},
    {"NameAttr", "атрибут-имя", 1, 3},
    {"FormCreate", "форма нового объекта", 1, 3},
    {"FormModify", "форма модификации", 1, 3},
    {"FormList", "форма списка", 1, 3},
    {"FormSelect", "форма выбора", 1, 3},
    {"IOMask", "маска в/в", 1, 3},
    {"Task", "задача", 1, 3},
    {"Resources", "ресурсы/формы", 0, 0},
    {"GUID", "уникальный идентификатор", 2, 2},
    {"PrimaryAttr", "Первичный атрибут", 2, 2},
};

const TGoldenEntry kGoldenAttrCatalogue[] = {
    {"Name", "имя", 1, 3},
    {"Physic", "физика", 1, 1},
    {"AType", "тип", 1, 1},
    {"Exactness", "точность", 1, 3},
    {"isDynamic", "динамичность", 1, 3},
    {"isAutoFill", "isAutoFill", 1, 3},
    {"isLateFill", "isLateFill", 1, 3},
    {"InitFunc", "инициализационный функционал", 1, 3},
    {"CalcFunc", "вычислительный функционал", 1, 3},
    {"LimitFunc", "ограничивающий функционал", 1, 3},
    {"ElementCount", "количество элементов", 1, 1},
    {"ElementNames", "имена элементов", 1, 3},
    {"KeyType", "тип ключа", 1, 1},
    {"KeyComplex", "состав ключа", 1, 1},
    {"KeyEtn", "точность ключа", 1, 3},
    {"KeyUnique", "уникальность ключа", 1, 1},
    {"Sockets", "сокеты", 0, 0},
    {"X1", "X1", 1, 1},
    {"VTL_LEGAL", "сужение домена ... разрешенные типы", 1, 3},
    {"VTL_TABOO", "информирование ... запрещенные типы ", 1, 3},
    {"DelTrigger", "триггер удаления", 1, 3},
    {"RstrDelTrgr", "триггер восстановления (del)", 1, 3},
    {"RstrLackTrgr", "триггер восстановления (Lack)", 1, 3},
    {"IOMask", "маска ВВ", 1, 3},
    {"Store", "функционал хранения", 1, 3},
    {"EVisibility", "видимость в карте подключения", 1, 3},
    {"isObjHEntry", "участие в объектной иерархии", 1, 3},
    {"isHidden", "признак скрытости", 1, 3},
    {"GUID", "уникальный ID", 2, 2},
};

// N is deduced from the table, so a row added to or dropped from a golden table changes the
// expected count with it.
template <size_t N>
void ExpectCatalogue(const TMeta& catalogue, const TGoldenEntry (&golden)[N]) {
  // The assertion leaves this helper before the loop when the counts differ, since GetItem throws
  // on an index past the end. The calling test still goes on to its next line.
  ASSERT_EQ(catalogue.GetCount(), static_cast<int32_t>(N));
  for (size_t i = 0; i < N; ++i) {
    // Catalogue positions start at 1 and table rows at 0.
    const TMetaProp& entry = catalogue.GetItem(static_cast<int32_t>(i) + 1);
    SCOPED_TRACE(golden[i].name);
    EXPECT_EQ(entry.name, golden[i].name);
    EXPECT_EQ(ToUtf8(entry.caption), golden[i].caption);
    EXPECT_EQ(entry.GetMode(0), golden[i].mode0);
    EXPECT_EQ(entry.GetMode(1), golden[i].mode1);
  }
}

// Every mode of both catalogues, in order.
std::vector<uint8_t> AllModes(const TPropMan& man) {
  // The result is flat: 17 type entries and then 29 attribute entries with two modes each, 92
  // bytes. Type entry 3 begins at offset 4 and attribute entry 1 at offset 34. Two snapshots
  // compare equal only if both catalogues agree throughout.
  std::vector<uint8_t> modes;
  // The casts give both pointers one type, which the braced list needs because the two catalogue
  // classes differ.
  for (const TMeta* catalogue : {static_cast<const TMeta*>(&man.MetaType()), static_cast<const TMeta*>(&man.MetaAttribute())})
    for (int32_t i = 1; i <= catalogue->GetCount(); ++i)
      for (int index = 0; index < 2; ++index) modes.push_back(catalogue->GetItem(i).GetMode(index));
  return modes;
}

using TEntryValues = std::vector<TKxVariant>;

// A settings file written through an index keeper: child list 1 the type entries, child list 2 the
// attribute entries, each entry's values in order.
void WriteSettingsFile(const std::string& fileName, const std::vector<TEntryValues>& types,
                       const std::vector<TEntryValues>& attrs) {
  auto keeper = TContainerIndexKeeper::CreateNew();
  int32_t list = 0;
  for (const auto* entries : {&types, &attrs}) {
    ++list;
    for (size_t e = 0; e < entries->size(); ++e) {
      // Entry and value numbers start at 1. An empty entry still takes up its number, so {{}, {},
      // {2, 2}} puts its values under entry 3.
      keeper->EnterChild(list, static_cast<int32_t>(e) + 1);
      const TEntryValues& values = (*entries)[e];
      for (size_t v = 0; v < values.size(); ++v) keeper->SetValue(static_cast<int32_t>(v) + 1, values[v]);
      // Each EnterChild is paired with a LeaveChild, so the next entry is entered from the root
      // again and not from inside this one.
      keeper->LeaveChild();
    }
  }
  keeper->SaveToFile(fileName);
}

// Binary mode and the string's own length keep zero bytes and line ends unchanged. The stream
// closes on return, so the caller can load the file at once.
void WriteBytes(const std::string& fileName, const std::string& bytes) {
  std::ofstream out(ToUtf8(fileName), std::ios::binary);
  out << bytes;
}

// A file that cannot be opened gives an empty string, not an error.
std::string ReadBytes(const std::string& fileName) {
  std::ifstream in(ToUtf8(fileName), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(PropsReductionCatalogue, BuiltInCataloguesMatchTheirTables) {
  TPropMan man;
  ExpectCatalogue(man.MetaType(), kGoldenTypeCatalogue);
  ExpectCatalogue(man.MetaAttribute(), kGoldenAttrCatalogue);
  // The named references are the entries of those positions.
  EXPECT_EQ(man.MetaType().Exactness, &man.MetaType().GetItem(3));
  EXPECT_EQ(man.MetaType().PrimaryAttr, &man.MetaType().GetItem(17));
  EXPECT_EQ(man.MetaAttribute().VTL_TABOO, &man.MetaAttribute().GetItem(20));
  EXPECT_EQ(man.MetaAttribute().GUID, &man.MetaAttribute().GetItem(29));
  // The type catalogue has 17 entries, so 18 is the first index refused.
  EXPECT_EQ(MessageOf([&] { man.MetaType().GetItem(18); }), "TIndexList.CheckIndex: неверный индекс"_cp);
  EXPECT_EQ(MessageOf([&] { man.MetaType().Name->GetMode(2); }), "CASE OUT OF RANGE: AIndex");
  // The value 7 lies outside the 0 to 3 used by the tables and is still stored as given; SetMode
  // and the Modes array share one storage.
  man.MetaType().Name->SetMode(1, 7);
  EXPECT_EQ(man.MetaType().Name->Modes[1], 7);
}

// The literals below carry explicit lengths because they contain zero bytes, at which a plain
// conversion to std::string would stop.
TEST(PropsReductionSettings, AFileByTheLayoutPageGivesItsModes) {
  // Type entry 1 with the values 1 and 3: root NODE (field 2 = child list 1), the list, the entry
  // record, its value list, two INT cells.
  const std::string file =
      std::string("\x44\x00\x00\x64\x0c\x00\x00\x00\x04\x00\x00\x00", 12) +
      std::string("\x0c\x00\x00\xfe\x00\x00\x00\x00\x18\x00\x00\x00", 12) +  // 12: root NODE
      std::string("\x08\x00\x00\xfe\x20\x00\x00\x00", 8) +                  // 24: child list 1
      std::string("\x08\x00\x00\xfe\x28\x00\x00\x00", 8) +                  // 32: entry 1
      std::string("\x0c\x00\x00\xfe\x34\x00\x00\x00\x3c\x00\x00\x00", 12) +  // 40: its values
      std::string("\x08\x00\x00\x06\x01\x00\x00\x00", 8) +                  // 52: INT 1
      std::string("\x08\x00\x00\x06\x03\x00\x00\x00", 8);                   // 60: INT 3
  TempFolder tmp;
  const std::string handMade = tmp.File("hand.xml");
  WriteBytes(handMade, file);
  TPropMan man;
  // Mode 0 is moved off its built-in 2 first, so the 1 expected below must replace a value set at
  // run time.
  man.MetaType().Name->SetMode(0, 0);
  man.LoadSettings(handMade);
  EXPECT_EQ(man.MetaType().Name->GetMode(0), 1);
  EXPECT_EQ(man.MetaType().Name->GetMode(1), 3);
  EXPECT_EQ(man.MetaType().Kind->GetMode(0), 2);  // not in the file

  // The keeper writes the same bytes for the same entry.
  const std::string written = tmp.File("written.xml");
  WriteSettingsFile(written, {{1, 3}}, {});
  EXPECT_EQ(ReadBytes(written), file);
}

TEST(PropsReductionSettings, EntriesAreMatchedByPositionAndMissingOnesKeepTheirModes) {
  TempFolder tmp;
  // Type entry 3 becomes 2/2; attribute entry 1 gets only mode 0; entry 2 keeps both.
  WriteSettingsFile(tmp.File("s.xml"), {{}, {}, {2, 2}}, {{3}, {}, {0, 3}});
  TPropMan man;
  man.LoadSettings(tmp.File("s.xml"));
  EXPECT_EQ(man.MetaType().Exactness->Modes, (std::array<uint8_t, 2>{2, 2}));
  EXPECT_EQ(man.MetaType().Name->Modes, (std::array<uint8_t, 2>{2, 2}));
  // The file holds one value for this entry: mode 0 goes from 1 to 3, while mode 1 keeps its
  // built-in 3.
  EXPECT_EQ(man.MetaAttribute().Name->Modes, (std::array<uint8_t, 2>{3, 3}));
  EXPECT_EQ(man.MetaAttribute().Physic->Modes, (std::array<uint8_t, 2>{1, 1}));
  // A stored 0 counts as a value and replaces the built-in 1; only an absent value keeps the old
  // mode.
  EXPECT_EQ(man.MetaAttribute().AType->Modes, (std::array<uint8_t, 2>{0, 3}));
  // Entry 4 lies past the last one written, so it stays as built.
  EXPECT_EQ(man.MetaAttribute().Exactness->Modes, (std::array<uint8_t, 2>{1, 3}));

  // A missing file changes nothing.
  TPropMan fresh;
  const std::vector<uint8_t> builtIn = AllModes(fresh);
  fresh.LoadSettings(tmp.File("absent.xml"));
  EXPECT_EQ(AllModes(fresh), builtIn);
}

// Mode 0 of the attribute entry Name is built as 1, so an expected 0 means that the load replaced
// it. Floats are rounded to the nearest integer, with the halfway 2.5 going to the even 2 while
// 2.6 gives 3.
TEST(PropsReductionSettings, ValuesAreConvertedAsVariantsAre) {
  struct Case {
    const char* what;
    TKxVariant value;
    uint8_t mode;
  };
  // Booleans convert to -1 and 0, and a number a mode byte cannot hold leaves the property alone.
  const Case cases[] = {
      {"integer", TKxVariant(3), 3},        {"text", TKxVariant("1"), 1},
      {"text with a blank", TKxVariant(" 3"), 3}, {"float", TKxVariant(2.6), 3},
      {"float halfway", TKxVariant(2.5), 2}, {"false", TKxVariant(false), 0},
      {"true", TKxVariant(true), 0},         {"too large", TKxVariant(300), 0},
      {"negative", TKxVariant(-1), 0},
  };
  TempFolder tmp;
  for (const Case& c : cases) {
    WriteSettingsFile(tmp.File("s.xml"), {}, {{c.value, c.value}});
    // A new object for each case keeps one case's result from showing up in the next.
    TPropMan man;
    man.LoadSettings(tmp.File("s.xml"));
    EXPECT_EQ(man.MetaAttribute().Name->GetMode(0), c.mode) << c.what;
  }
}

// Loading is all or nothing: after each failure the modes must equal the snapshot, even where
// valid entries come before the bad one. The same object takes all three failures, so a leftover
// of one would show in the later checks.
TEST(PropsReductionSettings, ADamagedFileLeavesTheCatalogueAsBuilt) {
  TempFolder tmp;
  const std::vector<uint8_t> builtIn = AllModes(TPropMan());

  // A value the keeper cannot read: entry 1 is fine, entry 2 holds raw bytes.
  {
    auto keeper = TContainerIndexKeeper::CreateNew();
    keeper->EnterChild(1, 1);
    // This valid value would turn mode 0 of type entry 1 from 2 into 3 if it were applied before
    // entry 2 fails.
    keeper->SetValue(1, 3);
    keeper->LeaveChild();
    keeper->EnterChild(1, 2);
    keeper->WriteBuffer(1, "\x01\x00\x00\x00", 4);
    keeper->LeaveChild();
    keeper->SaveToFile(tmp.File("raw.xml"));
  }
  TPropMan man;
  EXPECT_EQ(MessageOf([&] { man.LoadSettings(tmp.File("raw.xml")); }), "CASE OUT OF RANGE: CellGetType(ACell)");
  EXPECT_EQ(AllModes(man), builtIn);

  // A text that is no number.
  WriteSettingsFile(tmp.File("text.xml"), {{1, 1}}, {{"один"_cp}});
  EXPECT_EQ(MessageOf([&] { man.LoadSettings(tmp.File("text.xml")); }),
            "Could not convert variant of type (String) into type (Integer)");
  // The type entry in this file is valid and would give 1/1 in place of 2/2, so a failure in the
  // attribute list must hold back the type list too.
  EXPECT_EQ(AllModes(man), builtIn);

  // Not a container at all: the message names the file.
  WriteBytes(tmp.File("junk.xml"), "<?xml version=\"1.0\"?><settings/>");
  const std::string message = MessageOf([&] { man.LoadSettings(tmp.File("junk.xml")); });
  EXPECT_NE(message.find(tmp.File("junk.xml")), std::string::npos) << ToUtf8(message);
  // With start position 0, rfind can match only at the beginning, which makes this a prefix test.
  EXPECT_EQ(message.rfind("Файл настроек редукции свойств"_cp, 0), 0u) << ToUtf8(message);
  EXPECT_EQ(AllModes(man), builtIn);
}

TEST(PropsReductionSettings, TheAlterationObjectReadsTheFileOfTheWorkingFolderWhenMade) {
  TempFolder tmp;  // the working folder
  WriteSettingsFile(tmp.File(std::string(kPropsReductionSettingsFile)), {{}, {}, {2, 2}}, {});
  {
    // No path is passed: the constructor finds the file by its fixed name in the working folder,
    // so the file must be written before the object is made.
    TMetaStructAlteration alteration;
    EXPECT_EQ(alteration.PropMan().MetaType().Exactness->Modes, (std::array<uint8_t, 2>{2, 2}));
  }

  // A damaged file is logged and the built-in modes stay.
  WriteBytes(tmp.File(std::string(kPropsReductionSettingsFile)), "junk");
  TLogCapture log;
  InitMetaStructAlterationUnit();
  {
    // Construction must not throw on the damaged file. The inner scope destroys the object before
    // the unit is shut down below.
    TMetaStructAlteration alteration;
    EXPECT_EQ(AllModes(alteration.PropMan()), AllModes(TPropMan()));
  }
  DoneMetaStructAlterationUnit();
  const std::vector<std::string> lines = log.Get();
  // Stops the test when nothing was logged, since lines[0] would then not exist.
  ASSERT_EQ(lines.size(), 1u);
  // Captured log lines are compared as UTF-8, so this literal has no _cp, unlike the exception
  // text in the test above.
  EXPECT_EQ(lines[0].rfind("omMetaStructAlteration: Файл настроек редукции свойств", 0), 0u) << lines[0];
}

}  // namespace
}  // namespace kx::testing
