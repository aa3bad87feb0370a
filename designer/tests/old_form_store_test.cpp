/*
 * Checks that configurations and their form records survive a save and a load in two stores, one
 * in a structured storage file and one under a registry key. A parameterized suite puts both
 * through the same calls of the abstract interface, and the tests after it look at what is
 * particular to each. Those go around the store and write raw entries, to see which names count as
 * configurations and that damaged bytes are refused. A record is addressed by two numbers and a
 * configuration's GUID, and records are compared by their serialized bytes.
 */
#include "designer/old_form_store.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "designer/tests/scenario_world.h"
#include "foundation/errors.h"
#include "foundation/registry.h"
#include "objmodel/form_conf.h"
#include "platform/tests/temp_folder.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using testing::CellText;
using testing::FormRecord;

// Turns the outcome into a text the tests can search: the exception's message in UTF-8, or "(no
// error)" when f returns normally. Exceptions not derived from std::exception pass through.
std::string OldStoreErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return ToUtf8(e.what());
  }
  return "(no error)";
}

// The name is built first because guid is moved away on the next line. The GUID "B" gives the name
// "Имя B", which the round trip looks for.
std::unique_ptr<TFROldConfiguration> OldConf(std::string guid, std::string parent, uint8_t type) {
  auto c = std::make_unique<TFROldConfiguration>();
  c->Name = "Имя " + guid;
  c->GUID = std::move(guid);
  c->ParentGUID = std::move(parent);
  c->Type = type;
  return c;
}

// The two stores behave alike through the abstract interface.
class OldStoreTest : public ::testing::TestWithParam<bool> {
 protected:
  // The parameter false picks the structured storage file and true the registry. The registry
  // store is opened here, before a test makes its first call.
  void SetUp() override {
    if (GetParam()) {
      store = std::make_unique<TFROldStoreReg>("Scenario");
      ASSERT_TRUE(OpenRegistryStore(tmp.File("kx.kxr"), 0));
    } else {
      store = std::make_unique<TFROldStoreGPSS>(tmp.File("old.stg"));
    }
  }
  // The store goes before the registry store it works on is closed. The folder is declared ahead
  // of the store, so it is still there when the store lets go of its file.
  void TearDown() override {
    store.reset();
    CloseRegistryStore();
  }
  testing::TempFolder tmp;
  std::unique_ptr<TFROldStoreCustom> store;
};

TEST_P(OldStoreTest, ConfigurationsAndResourcesRoundTrip) {
  std::vector<std::string> list;
  store->ListConfigurations(list);
  EXPECT_TRUE(list.empty());
  store->SaveConfiguration(*OldConf("A", "Forms", 0));
  store->SaveConfiguration(*OldConf("B", "A", 1));
  TObjectPtr card = FormRecord("card"), other = FormRecord("other");
  store->SaveResource(32, 1, "A", card.get());
  // The numbers 1 and 12 begin with the same digit, so a lookup or deletion that matched by prefix
  // would mix the two records up.
  store->SaveResource(32, 12, "A", other.get());
  store->ListConfigurations(list);
  // Sorted because the order in which a store lists its configurations is not part of the check.
  std::sort(list.begin(), list.end());
  EXPECT_EQ(list, (std::vector<std::string>{"A", "B"}));
  auto b = store->LoadConfiguration("B");
  EXPECT_EQ(b->Name, "Имя B");
  EXPECT_EQ(b->ParentGUID, "A");
  EXPECT_EQ(b->Type, 1);
  EXPECT_EQ(b->Store, store.get());
  EXPECT_EQ(CellText(store->LoadResource(32, 1, "A").get()), CellText(card.get()));
  EXPECT_EQ(CellText(store->LoadResource(32, 12, "A").get()), CellText(other.get()));
  // A record that is not there gives a null pointer, whereas a missing configuration raises an
  // error, as the last check shows.
  EXPECT_EQ(store->LoadResource(32, 2, "A"), nullptr);
  EXPECT_EQ(store->LoadResource(32, 1, "B"), nullptr);
  EXPECT_TRUE(store->ResourceExists(32, 1, "A"));
  store->DeleteResource(32, 1, "A");
  EXPECT_FALSE(store->ResourceExists(32, 1, "A"));
  EXPECT_TRUE(store->ResourceExists(32, 12, "A"));
  store->DeleteConfiguration("A");
  // Emptied by hand so that the result does not depend on whether ListConfigurations replaces or
  // appends.
  list.clear();
  store->ListConfigurations(list);
  EXPECT_EQ(list, std::vector<std::string>{"B"});
  EXPECT_FALSE(store->ResourceExists(32, 12, "A")) << "the configuration's forms go with it";
  EXPECT_NE(OldStoreErrorOf([&] { store->LoadConfiguration("A"); }), "(no error)");
}

INSTANTIATE_TEST_SUITE_P(Stores, OldStoreTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Registry" : "Container"; });

TEST(OldConfigurationTest, ParentMovesChildrenAndDestructionFreesThem) {
  auto a = std::make_unique<TFROldConfiguration>(), b = std::make_unique<TFROldConfiguration>();
  // Made with plain new because a parent takes ownership of its children. This one passes from a
  // to b and is freed with b.
  auto* child = new TFROldConfiguration;
  auto* other = new TFROldConfiguration;
  child->SetParent(a.get());
  other->SetParent(a.get());
  EXPECT_EQ(a->Children(), (std::vector<TFROldConfiguration*>{child, other}));
  child->SetParent(b.get());
  EXPECT_EQ(a->Children(), std::vector<TFROldConfiguration*>{other});
  EXPECT_EQ(b->Children(), std::vector<TFROldConfiguration*>{child});
  EXPECT_EQ(child->Parent(), b.get());
  // A child deleted directly has to take itself out of its parent's list, or a would free it a
  // second time.
  delete other;
  EXPECT_TRUE(a->Children().empty());
  b.reset();  // frees the child (the sanitizer build sees a leak or a double free otherwise)
}

TEST(OldStoreGPSSTest, OnlyRootFilesNamedGuidConfAreConfigurations) {
  testing::TempFolder tmp;
  {
    platform::TStructuredStorage s;
    s.Initialize(tmp.File("old.stg"), platform::TStorageMode::Create);
    // The first name alone fits. The others have an underscore in the GUID, no GUID, a longer
    // extension, no "_conf", no extension, or lie in a folder.
    for (const char* name : {"\\A_conf.kxo", "\\a_b_conf.kxo", "\\_conf.kxo", "\\C_conf.kxo2", "\\D.kxo",
                             "\\E_conf", "\\F\\G_conf.kxo"})
      s.WriteFile(name, "x");
  }
  TFROldStoreGPSS store(tmp.File("old.stg"));
  std::vector<std::string> list;
  store.ListConfigurations(list);
  EXPECT_EQ(list, std::vector<std::string>{"A"});
}

TEST(OldStoreGPSSTest, MissingFileIsCreatedAndADeletionCompactsBeforeTheNextQuestion) {
  testing::TempFolder tmp;
  TFROldStoreGPSS store(tmp.File("new.stg"));
  // Even a question opens the file and creates it if it is missing.
  EXPECT_FALSE(store.ResourceExists(32, 1, "A"));
  EXPECT_TRUE(fs::exists(tmp.Path() / "new.stg"));
  EXPECT_TRUE(platform::TStructuredStorage::IsStructuredStorage(tmp.File("new.stg")));
  // The record is large so that dropping one of the two makes a difference in the file's size.
  TObjectPtr card = FormRecord(std::string(2000, 'x'));
  store.SaveResource(32, 1, "A", card.get());
  store.SaveResource(32, 2, "A", card.get());
  store.DeleteResource(32, 1, "A");
  EXPECT_TRUE(store.CompactionDue);
  // Closing does not compact: the size is taken with the deleted record's room still in the file.
  // The next question does the compaction and clears the flag.
  store.Close();
  const auto sizeBefore = fs::file_size(tmp.Path() / "new.stg");
  EXPECT_TRUE(store.ResourceExists(32, 2, "A"));
  EXPECT_FALSE(store.CompactionDue);
  store.Close();
  EXPECT_LT(fs::file_size(tmp.Path() / "new.stg"), sizeBefore);
}

// Entries are the cell's bytes exactly; entries that are no whole cell are refused.
TEST(OldStoreGPSSTest, EntriesAreWholeCellsAndDamageIsRefused) {
  testing::TempFolder tmp;
  TObjectPtr card = FormRecord("card");
  {
    TFROldStoreGPSS store(tmp.File("old.stg"));
    store.SaveResource(32, 1, "A", card.get());
    store.SaveConfiguration(*OldConf("A", "Forms", 0));
  }
  const std::string whole = CellText(card.get());
  {
    platform::TStructuredStorage s;
    s.Initialize(tmp.File("old.stg"), platform::TStorageMode::ReadWrite);
    std::string bytes;
    ASSERT_TRUE(s.ReadFile("\\A\\32\\1_res.kxo", bytes));
    EXPECT_EQ(bytes, whole);
    // The first two entries have the wrong length, one byte short and one byte long. The third
    // keeps its length, so it has to be refused for its contents.
    s.WriteFile("\\A\\32\\2_res.kxo", whole.substr(0, whole.size() - 1));  // short
    s.WriteFile("\\A\\32\\3_res.kxo", whole + "x");                        // long
    std::string broken = whole;
    broken[8] = '\x7f';  // the container's inside
    s.WriteFile("\\A\\32\\4_res.kxo", broken);
    s.WriteFile("\\B_conf.kxo", "\x01\x02");
  }
  TFROldStoreGPSS store(tmp.File("old.stg"));
  for (int32_t idf : {2, 3, 4}) {
    SCOPED_TRACE(idf);
    EXPECT_NE(OldStoreErrorOf([&] { store.LoadResource(32, idf, "A"); }).find("повреждена"), std::string::npos);
  }
  EXPECT_NE(OldStoreErrorOf([&] { store.LoadConfiguration("B"); }).find("повреждена"), std::string::npos);
}

TEST(OldStoreRegTest, SameBytesAreNotWrittenAgainAndDamageIsRefused) {
  testing::TempFolder tmp;
  ASSERT_TRUE(OpenRegistryStore(tmp.File("kx.kxr"), 0));
  TFROldStoreReg store("Scenario");
  TObjectPtr card = FormRecord("card");
  store.SaveResource(32, 1, "A", card.get());
  {
    // Shows the layout: the GUID and the first number are keys, the second number is the value's
    // name.
    TKxRegistry key("Scenario\\A\\32");
    ASSERT_TRUE(key.ValueExists("1"));
    std::string bytes;
    ASSERT_TRUE(ReadRegistryBuffer(key.Handle(), "1", bytes));
    EXPECT_EQ(bytes, CellText(card.get()));
  }
  TRegStatistics before, after;
  // Saving the same bytes again must leave both the used bytes and the free blocks as they were,
  // since a rewrite could show in either.
  ASSERT_TRUE(GetRegistryStatistics(before));
  store.SaveResource(32, 1, "A", card.get());
  ASSERT_TRUE(GetRegistryStatistics(after));
  EXPECT_EQ(after.UsedBytes, before.UsedBytes);
  EXPECT_EQ(after.FreeBlocks, before.FreeBlocks);
  TObjectPtr other = FormRecord("other");
  store.SaveResource(32, 1, "A", other.get());
  EXPECT_EQ(CellText(store.LoadResource(32, 1, "A").get()), CellText(other.get()));
  {
    TKxRegistry key("Scenario\\A\\32");
    ASSERT_TRUE(WriteRegistryBuffer(key.Handle(), "2", "\x01\x02\x03", 3));
    TKxRegistry root("Scenario");
    // A configuration is a value directly under the root key, named by its GUID with "_conf" after
    // it.
    ASSERT_TRUE(WriteRegistryBuffer(root.Handle(), "X_conf", "\x01\x02\x03\x04\x05", 5));
  }
  EXPECT_NE(OldStoreErrorOf([&] { store.LoadResource(32, 2, "A"); }).find("повреждена"), std::string::npos);
  EXPECT_NE(OldStoreErrorOf([&] { store.LoadConfiguration("X"); }).find("повреждена"), std::string::npos);
  CloseRegistryStore();
}

}  // namespace
}  // namespace kx
