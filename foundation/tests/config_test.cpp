// Configuration sources and their precedence, typed getters, configuration stores.
#include "foundation/config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/conversion.h"
#include "platform/tests/temp_folder.h"

namespace kx {
namespace {

// Each test gets a temporary folder and a registry store of its own. TearDown closes the store
// before the members are destroyed, so the folder is still there at that point.
class Config : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(OpenRegistryStore("kx.kxr", 0)); }
  void TearDown() override { CloseRegistryStore(); }
  void Put(const std::string& name, const std::string& text) {
    // The temporary stream is closed at the end of the statement, so the text is complete on disk
    // before any lookup. Binary mode keeps the line ends exactly as given.
    std::ofstream(tmp_.Path() / name, std::ios::binary) << text;
  }
  static void StoreText(const std::string& text) {
    // This cell is the third source of configuration text; the tests below reach the same value
    // directly under the key Config\Store\IniFile.
    TConfigStore("IniFile").WriteValue("Text", MakeStrCell(text));
  }
  std::string FileBytes() {
    std::ifstream in(tmp_.Path() / "kx.kxr", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  testing::TempFolder tmp_;
  TScopedConfig config_;
};

TEST_F(Config, ConfigIniOverridesKestrovaneIniOverridesStoredText) {
  StoreText("[Common]\nNetworkPort=10000\nFromStore=s\nShared=store\n");
  // Section and key names differ in case between the sources on purpose: they must still meet as
  // one entry for precedence to apply.
  Put("kestrovane.ini", "[COMMON]\r\nnetworkport=11111\r\nShared=kestrovane\r\n");
  Put("config.ini", "[common]\r\nNetworkPort=12000\r\n");
  EXPECT_EQ(GetConfigValue("Common", "NetworkPort").GetInt(0), 12000);
  // Source tells which input supplied the value; 3 here goes with config.ini, the strongest of the
  // three.
  EXPECT_EQ(GetConfigValue("COMMON", "networkport").Source, 3);
  EXPECT_EQ(GetConfigValue("common", "shared").GetString(""), "kestrovane");
  EXPECT_EQ(GetConfigValue("Common", "FromStore").GetString(""), "s");
  EXPECT_EQ(GetConfigValue("Common", "FromStore").Key, "Common\\FromStore");  // as the source spells it

  // Read once: changes take effect on the next build only.
  std::filesystem::remove(tmp_.Path() / "config.ini");
  EXPECT_EQ(GetConfigValue("Common", "NetworkPort").GetInt(0), 12000);
  // Drops the built configuration, so the next lookup reads the sources again. With config.ini
  // gone the value falls from 12000 to 11111, and later to the stored 10000.
  FreeAppConfig();
  EXPECT_EQ(GetConfigValue("Common", "NetworkPort").GetInt(0), 11111);
  std::filesystem::remove(tmp_.Path() / "kestrovane.ini");
  FreeAppConfig();
  EXPECT_EQ(GetConfigValue("Common", "NetworkPort").GetInt(0), 10000);
}

TEST_F(Config, EmptyKeyCountsAsSetAndMissingGivesTheDefault) {
  Put("config.ini", "[s]\nKey=\nTwice=1\nTwice=2\nFlag= Yes \n");
  const TACValue missing = GetConfigValue("s", "Absent");
  EXPECT_TRUE(missing.IsEmpty());
  EXPECT_EQ(missing.GetString("d"), "d");
  EXPECT_EQ(missing.GetInt(5), 5);
  EXPECT_TRUE(missing.GetBool(true));

  // "Key=" is present with an empty text, so the defaults no longer apply: GetString gives ""
  // instead of "d", and GetInt and GetBool raise because "" cannot be converted.
  const TACValue empty = GetConfigValue("S", "KEY");
  EXPECT_FALSE(empty.IsEmpty());
  EXPECT_EQ(empty.GetString("d"), "");
  try {
    empty.GetInt(5);
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message, "'' is not a valid integer value");
  }
  try {
    empty.GetBool(true);
    ADD_FAILURE();
  } catch (const EKxException& e) {
    EXPECT_EQ(e.Message, "константа не распознана"_cp);
  }
  EXPECT_EQ(GetConfigValue("s", "Twice").GetInt(0), 2);  // the second occurrence
  // The text is " Yes ": neither the surrounding spaces nor the capital letter prevent it from
  // being read as true.
  EXPECT_TRUE(GetConfigValue("s", "Flag").GetBool(false));
}

TEST_F(Config, StoredTextMayBeAStringValueButNotAnInteger) {
  {
    TKxRegistry key("Config\\Store\\IniFile");
    ASSERT_TRUE(WriteRegistryString(key.Handle(), "Text", "[a]\nb=from string\n"));
  }
  EXPECT_EQ(GetConfigValue("A", "B").GetString(""), "from string");
  // Without this the lookup below would be answered from the configuration already built and would
  // not notice the integer.
  FreeAppConfig();
  {
    TKxRegistry key("Config\\Store\\IniFile");
    key.DeleteValue("Text");
    ASSERT_TRUE(WriteRegistryInt(key.Handle(), "Text", 1));
  }
  try {
    GetConfigValue("A", "B");
    ADD_FAILURE();
  } catch (const EKxException& e) {
    EXPECT_EQ(e.Message, "Ячейка не является строкой"_cp);
  }
  // A cell of another type fails the same way; mending it lets the next lookup succeed.
  {
    TKxRegistry key("Config\\Store\\IniFile");
    key.DeleteValue("Text");
  }
  TConfigStore("IniFile").WriteValue("Text", MakeIntCell(3));
  // FreeAppConfig is not called after the failed lookup above. A failed build leaves nothing
  // behind, so each lookup tries the sources again until one succeeds.
  EXPECT_THROW(GetConfigValue("A", "B"), EKxException);
  {
    TKxRegistry key("Config\\Store\\IniFile");
    key.DeleteValue("Text");
  }
  StoreText("[a]\nb=mended\n");
  EXPECT_EQ(GetConfigValue("A", "B").GetString(""), "mended");
}

// Uses no fixture, so no registry store is opened here; the missing stored text is not an error.
TEST(ConfigWithoutStore, FilesAloneAreRead) {
  testing::TempFolder tmp;
  TScopedConfig config;
  std::ofstream(tmp.Path() / "kestrovane.ini") << "[x]\ny=1\n";
  EXPECT_EQ(GetConfigValue("x", "y").GetInt(0), 1);
  EXPECT_TRUE(GetConfigValue("x", "z").IsEmpty());
}

TEST_F(Config, ConfigStoreReadsEveryKindAndWritesOnlyChanges) {
  TConfigStore store("MainForm");
  EXPECT_EQ(store.ReadValue("Left"), nullptr);
  EXPECT_GE(OpenExistingRegistryKey(0, "Config\\Store\\MainForm"), 0);  // the key was created

  store.WriteValue("Left", MakeIntCell(100));
  // Comparing the bytes of the whole file shows whether a write reached the disk, which reading
  // the value back could not tell for an equal cell.
  const std::string afterFirst = FileBytes();
  store.WriteValue("Left", MakeIntCell(100));  // equal: nothing written
  EXPECT_TRUE(FileBytes() == afterFirst);
  store.WriteValue("Left", MakeIntCell(101));
  EXPECT_FALSE(FileBytes() == afterFirst);
  EXPECT_EQ(ReadIntCell(store.ReadValue("Left")), 101);

  TKxRegistry key("Config\\Store\\MainForm");
  // These values bypass the store and are plain registry kinds, not cells. ReadValue turns them
  // into a string cell and an integer cell.
  ASSERT_TRUE(WriteRegistryString(key.Handle(), "Caption", "Главное"_cp));
  ASSERT_TRUE(WriteRegistryInt(key.Handle(), "Top", -5));
  const TCell* caption = store.ReadValue("Caption");
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(GetCellType(caption), CELL_STR);
  EXPECT_EQ(ReadStrCell(caption), "Главное"_cp);
  // The caption is checked before this read, since the store owns the returned cell and a later
  // successful read may replace it.
  const TCell* top = store.ReadValue("Top");
  EXPECT_EQ(GetCellType(top), CELL_INT);
  EXPECT_EQ(ReadIntCell(top), -5);
  EXPECT_EQ(store.ReadValue("Nothing"), nullptr);
  EXPECT_EQ(ReadIntCell(top), -5);  // a read that finds nothing keeps the previous cell

  // A link is a registry entry with no cell form, so reading it raises instead of returning null
  // as for an absent name.
  ASSERT_TRUE(AddRegistryLink(key.Handle(), "Elsewhere", "reg\\x.kxr"));
  try {
    store.ReadValue("Elsewhere");
    ADD_FAILURE();
  } catch (const EKxException& e) {
    EXPECT_EQ(e.Message, "Недопустимый тип значения"_cp);
  }
  // A name that holds another kind cannot take a cell: the registry failure comes out as ERegistry.
  EXPECT_THROW(store.WriteValue("Caption", MakeIntCell(1)), ERegistry);
}

}  // namespace
}  // namespace kx
