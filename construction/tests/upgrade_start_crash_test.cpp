// A start that upgrades a stored base (tools/upgrade_start_crash_writer.cpp) killed at every step of the
// writes of the metadata file, at random steps of the other whole-file writes and at random times, once
// or twice in a row: the metadata file then loads whole and is either of the old version or of the
// current one, never a mix; the next start upgrades the old one again (and only the old one), and every
// object of the store reads back with every value under its attribute, with the system entities, the
// users and the trash as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "construction/construction_library.h"
#include "construction/tests/decl_fixture.h"
#include "construction/tests/model_changes.h"
#include "construction/tests/old_declaration.h"
#include "construction/tests/start_constructor.h"
#include "construction/tests/stored_model_objects.h"
#include "engine/data_engine.h"
#include "engine/data_starter.h"
#include "engine/engine_actions.h"
#include "engine/engine_library.h"
#include "engine/transaction_engine.h"
#include "foundation/config.h"
#include "foundation/startup.h"
#include "functionals/functionals_library.h"
#include "objmodel/func_manager.h"
#include "objmodel/meta_files.h"
#include "objmodel/type_plugins.h"
#include "platform/codepage.h"
#include "platform/file_io.h"
#include "platform/tests/crash_harness.h"
#include "platform/tests/temp_folder.h"
#include "values/kx_image.h"

namespace kx::testing {
namespace {

// One base as the test made it before turning its metadata file back: what every start must find again.
struct TUpgradeCrashBase {
  int32_t Version = 0;
  std::filesystem::path Folder;
  std::map<uint32_t, TStoredObjectSeen> Objects;
  std::vector<uint32_t> Trash;
  std::map<std::string, int32_t> Entities;
  int32_t UsersIDT = 0;
};

// The data starter in process, with metadata construction's units and the counting start constructor,
// over bases in folders of one temporary folder.
class UpgradeStartCrash : public ::testing::Test {
 protected:
  struct TPluginsUnit {
    TPluginsUnit() { InitTypePluginsUnit(); }
    ~TPluginsUnit() { DoneTypePluginsUnit(); }
  };

  UpgradeStartCrash() {
    startup.Start("Images", InitImageUnit, DoneImageUnit);
    RegisterEngineLibrary(startup);
    TFuncManager::Instance().RegisterStandardClasses();
    BindFunctionalsMembers(TFuncManager::Instance());
    RegisterConstructionLibrary(startup);
    libraryMaker = SetMetaConstructorMaker(MakeStartConstructor);
  }
  ~UpgradeStartCrash() override {
    if (starter.IsStarted()) starter.Stop();
    config.reset();
    SetMetaConstructorMaker(libraryMaker);
    startup.EndAll();
    TFuncManager::Instance().Clear();
    platform::SetWorkingFolder(platform::Utf8ToCp1251(tmp.Path().string()));
  }

  // Makes the folder the working one, with the configuration it holds (written first when given).
  void Enter(const std::filesystem::path& folder, const char* configText = nullptr) {
    config.reset();
    if (configText)
      std::ofstream(folder / "config.ini", std::ios::binary) << "[object_service]\r\nPersonal=1\r\n" << configText;
    platform::SetWorkingFolder(platform::Utf8ToCp1251(folder.string()));
    config = std::make_unique<TScopedConfig>();
  }
  TStartConstructor& Constructor() {
    auto* made = dynamic_cast<TStartConstructor*>(starter.Constructor());
    if (!made) throw std::runtime_error("the starter holds no start constructor");
    return *made;
  }
  const TDeclaration& Decl() { return *Constructor().GetDeclaration(); }
  TStoredModelObjects Stored() {
    return TStoredModelObjects{[]() -> TTransactionEngine& { return *GetTransactionEngine(); },
                               [this]() -> const TDeclaration& { return Decl(); }};
  }
  void Start() { starter.Start(kStarterModeLocal, kDesignerSubmode, 3); }

  // A base of the model's objects (one deleted into the trash) and the built-in users, written under the
  // current declaration with the values at their attributes' positions; then its metadata file turned
  // back into the version's.
  TUpgradeCrashBase MakeBase(int32_t version) {
    TUpgradeCrashBase base;
    base.Version = version;
    base.Folder = tmp.Path() / ("base" + std::to_string(version));
    std::filesystem::create_directories(base.Folder / "meta");
    Enter(base.Folder, "[meta]\r\nIdvlock=true\r\n");
    TFileMetaDeclKeeper::SaveDeclarationToFile(*BuildDeclaration(kModelChangeBase), MetaFileOfMode(kStarterModeLocal));
    Start();
    TStoredModelObjects stored = Stored();
    stored.StoreObjects();
    GetTransactionEngine()->BeginModify(1);
    auto remove = std::make_unique<TActionDObjDelete>();
    remove->Object = TAtomDataAddr::CreateForObject(stored.objects[4]);
    stored.Run(*remove);
    GetTransactionEngine()->EndModify(true);
    base.Objects = ReadEveryObject(stored);
    base.Trash = ReadTrashList();
    base.Entities = SystemEntityUIDs(Decl());
    base.UsersIDT = Decl().Types().FindByGUID(kUsersTypeGUID)->IDT;
    starter.Stop();
    TurnFileBack(MetaFileOfMode(kStarterModeLocal), version);
    // The usual settings from now on: the store holds objects, so their values stay at their positions.
    Enter(base.Folder, "");
    return base;
  }

  // A fresh copy of the base to be killed in (the one before is removed).
  std::filesystem::path CopyOf(const TUpgradeCrashBase& base) {
    const std::filesystem::path copy = tmp.Path() / "round";
    platform::SetWorkingFolder(platform::Utf8ToCp1251(tmp.Path().string()));
    std::filesystem::remove_all(copy);
    std::filesystem::copy(base.Folder, copy, std::filesystem::copy_options::recursive);
    return copy;
  }

  // The version of the metadata file in the folder, which must load whole.
  int32_t FileVersion(const std::filesystem::path& folder) {
    const std::string file = platform::Utf8ToCp1251(folder.string()) + "/meta/" + std::string(kMetaLocalFile);
    std::unique_ptr<TDeclaration> saved = TFileMetaDeclKeeper(file).Load();
    int32_t count = 0;
    EXPECT_EQ(saved->Check(false, count), 0);
    EXPECT_EQ(saved->MetaUID.empty(), false);
    return saved->ConstructorVersion;
  }

  // Starts the folder in process: an old file is upgraded once, a current one not at all; the system
  // entities, every object and the trash read as in the base; the file holds the current version after.
  void ExpectStartFindsTheBase(const std::filesystem::path& folder, const TUpgradeCrashBase& base) {
    const int32_t version = FileVersion(folder);
    ASSERT_TRUE(version == base.Version || version == kConstructorVersion) << "a mixed version " << version;
    Enter(folder);
    ASSERT_NO_THROW(Start());
    EXPECT_EQ(Constructor().Upgrades, version == base.Version ? 1 : 0);
    EXPECT_EQ(Decl().ConstructorVersion, kConstructorVersion);
    EXPECT_EQ(SystemEntityUIDs(Decl()), base.Entities);
    TStoredModelObjects stored = Stored();
    const std::map<uint32_t, TStoredObjectSeen> after = ReadEveryObject(stored);
    // On version 12 the users' attributes carry their old names again: their values are compared as a set.
    auto valueTexts = [](const TStoredObjectSeen& seen) {
      std::multiset<std::string> texts;
      for (const auto& [name, text] : seen.Values) texts.insert(text);
      return texts;
    };
    for (const auto& [ido, seen] : base.Objects) {
      SCOPED_TRACE("object " + std::to_string(ido));
      ASSERT_TRUE(after.count(ido));
      EXPECT_EQ(after.at(ido).IDT, seen.IDT);
      if (base.Version <= 12 && seen.IDT == base.UsersIDT)
        EXPECT_EQ(valueTexts(after.at(ido)), valueTexts(seen));
      else
        EXPECT_EQ(after.at(ido).Values, seen.Values);
    }
    // Nothing beyond them: the built-in users made at the base's first start are found, not made again.
    EXPECT_EQ(after.size(), base.Objects.size());
    EXPECT_EQ(ReadTrashList(), base.Trash);
    starter.Stop();
    EXPECT_EQ(FileVersion(folder), kConstructorVersion);
  }

  TempFolder tmp;
  TStartup startup;
  TPluginsUnit plugins;
  std::unique_ptr<TScopedConfig> config;
  TMetaConstructorMaker libraryMaker;
  TDataStarter starter;
};

// The writer run to its end: the steps of the whole-file writes it made, and those that began a write
// of the metadata file.
struct TWriterSteps {
  std::vector<int> MetaWrites;
  int Last = 0;
};

TWriterSteps StepsOfAWholeRun(const TCrashRun& run) {
  TWriterSteps steps;
  for (const std::string& note : run.Notes) {
    int n = 0;
    char what[16] = {};
    if (std::sscanf(note.c_str(), "write %d %15s", &n, what) == 2) {
      if (std::string(what) == "meta") steps.MetaWrites.push_back(n);
      steps.Last = n;
    }
  }
  return steps;
}

TEST_F(UpgradeStartCrash, AKilledUpgradingStartLeavesTheOldVersionOrTheNewOneAndEveryObject) {
  const std::string program = ToolPath("upgrade_start_crash_writer");
  const int randomRounds = CrashRounds(4);
  std::mt19937 rng(102);
  for (const int32_t version : {14, 12}) {
    SCOPED_TRACE("version " + std::to_string(version));
    const TUpgradeCrashBase base = MakeBase(version);
    ASSERT_FALSE(HasFatalFailure());

    // A whole run upgrades the base and names its writes.
    std::filesystem::path folder = CopyOf(base);
    const TCrashRun whole = KillWhen(program, {folder.string(), "0"}, [](const TCrashRun&) { return false; });
    ASSERT_TRUE(whole.Started) << program;
    ASSERT_TRUE(whole.Finished);
    ASSERT_EQ(whole.ExitCode, 0);
    ASSERT_EQ(whole.LastReported, 1u);
    EXPECT_EQ(std::count(whole.Notes.begin(), whole.Notes.end(), "version " + std::to_string(kConstructorVersion)), 1);
    EXPECT_EQ(FileVersion(folder), kConstructorVersion);
    const TWriterSteps steps = StepsOfAWholeRun(whole);
    ASSERT_FALSE(steps.MetaWrites.empty()) << "the upgrade wrote no metadata file";

    // The kill points: each of the five steps of every write of the metadata file, and random steps of
    // any write; a random time kill follows every other round in the same folder.
    std::vector<int> stops;
    for (const int first : steps.MetaWrites)
      for (int step = 0; step < 5; ++step) stops.push_back(first + step);
    std::uniform_int_distribution<int> anyStep(1, steps.Last + 4);
    for (int r = 0; r < randomRounds; ++r) stops.push_back(anyStep(rng));
    std::uniform_int_distribution<int> micros(20000, 600000);
    for (size_t round = 0; round < stops.size(); ++round) {
      SCOPED_TRACE("kill at write step " + std::to_string(stops[round]));
      folder = CopyOf(base);
      const std::string stopAt = std::to_string(stops[round]);
      const TCrashRun killed = KillWhen(program, {folder.string(), stopAt}, [&](const TCrashRun& r) {
        return !r.Notes.empty() && r.Notes.back() == "at " + stopAt;
      });
      ASSERT_TRUE(killed.Started);
      ASSERT_FALSE(killed.Finished) << "the writer did not reach its step";
      if (round % 2 == 1) {
        const int32_t between = FileVersion(folder);
        ASSERT_TRUE(between == version || between == kConstructorVersion) << between;
        const TCrashRun again = KillAfterTime(program, {folder.string(), "0"}, std::chrono::microseconds(micros(rng)));
        ASSERT_TRUE(again.Started);
      }
      ASSERT_NO_FATAL_FAILURE(ExpectStartFindsTheBase(folder, base));
    }
  }
}

}  // namespace
}  // namespace kx::testing
