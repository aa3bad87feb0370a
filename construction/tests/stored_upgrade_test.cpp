// A stored base whose declaration is of an older version, started through the data starter: the model's
// objects (and the built-in users the start makes) are stored under the current declaration, the
// metadata file is then turned back into what an older constructor wrote (its version, and for version
// 12 the system entities under their old names without GUIDs), and the next start upgrades it to 15.
// Every object of the store must read back under its attributes, the system entities must be found
// (exactly one of each, the old ones), and the users and the trash must read as before.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "construction/construction_library.h"
#include "construction/tests/constructor_test_support.h"
#include "construction/tests/model_changes.h"
#include "construction/tests/old_declaration.h"
#include "construction/tests/start_constructor.h"
#include "construction/tests/starter_bench.h"
#include "construction/tests/stored_model_objects.h"
#include "engine/data_engine.h"
#include "engine/data_starter.h"
#include "engine/dobj_trash.h"
#include "engine/engine_actions.h"
#include "engine/engine_library.h"
#include "engine/session_context.h"
#include "engine/transaction_engine.h"
#include "foundation/config.h"
#include "foundation/startup.h"
#include "functionals/functionals_library.h"
#include "objmodel/func_manager.h"
#include "objmodel/meta_files.h"
#include "objmodel/type_plugins.h"
#include "platform/codepage.h"
#include "values/kx_image.h"

namespace kx::testing {
namespace {

// The data starter on the object service of the parameter in a temporary working folder, with the trash
// of the root object read and written.
struct StoredUpgradeStart : StarterOnService {
  std::vector<uint32_t> TrashList() { return ReadTrashList(); }
  void Delete(TStoredModelObjects& stored, uint32_t ido) {
    GetTransactionEngine()->BeginModify(1);
    auto remove = std::make_unique<TActionDObjDelete>();
    remove->Object = TAtomDataAddr::CreateForObject(ido);
    stored.Run(*remove);
    GetTransactionEngine()->EndModify(true);
  }
};

TEST_P(StoredUpgradeStart, AnOldDeclarationOverAStoredBaseIsUpgradedAndEveryObjectReadsBack) {
  for (const int32_t version : {14, 12}) {
    SCOPED_TRACE("version " + std::to_string(version));
    TempFolder base;
    // The model's standard class attributes have no IDV: their values live at their IDA, as Idvlock keeps
    // them while the objects are written.
    MakeBase(base.Path(), kModelChangeBase, "[meta]\r\nIdvlock=true\r\n");
    Start();
    TStoredModelObjects stored = Objects();
    stored.StoreObjects();
    ExpectAsStored(stored.ReadAll(), stored.objects);
    Delete(stored, stored.objects[4]);  // the note goes to the trash
    const std::map<uint32_t, TStoredObjectSeen> before = ReadEvery(stored);
    const std::vector<uint32_t> trash = TrashList();
    ASSERT_EQ(trash, std::vector<uint32_t>{stored.objects[4]});
    const std::map<std::string, int32_t> entities = SystemEntityUIDs(Decl());
    for (const auto& [guid, uid] : entities) EXPECT_NE(uid, 0) << guid;
    const uint32_t users = Decl().Types().FindByGUID(kUsersTypeGUID)->IDT;
    int userObjects = 0;
    for (const auto& [ido, seen] : before) userObjects += seen.IDT == static_cast<int32_t>(users);
    ASSERT_GT(userObjects, 0);  // the built-in users the start made
    starter.Stop();

    TurnFileBack(LocalFile(), version);
    ASSERT_EQ(TFileMetaDeclKeeper(LocalFile()).Load()->ConstructorVersion, version);
    // The usual settings: the store holds objects, so their values are kept at their positions.
    Configure("", &base.Path());
    Start();
    EXPECT_EQ(Constructor().UpgradeCalls, 1);
    EXPECT_EQ(Decl().ConstructorVersion, kConstructorVersion);
    EXPECT_TRUE(Constructor().Params().IdvSavePosition);
    // Exactly one of each system entity, the old one; for version 12 under its old name.
    EXPECT_EQ(SystemEntityUIDs(Decl()), entities);
    if (version == 12) {
      ASSERT_NE(Decl().Types().FindByGUID(kUsersTypeGUID), nullptr);
      EXPECT_EQ(Decl().Types().FindByGUID(kUsersTypeGUID)->name, "_____user");
    }
    // On version 12 the users' attributes carry their old names again: their values are compared as a set.
    auto valueTexts = [](const TStoredObjectSeen& seen) {
      std::multiset<std::string> texts;
      for (const auto& [name, text] : seen.Values) texts.insert(text);
      return texts;
    };
    // Every object of the store reads back as before (on version 12 the users' attributes carry their old
    // names again, so their values are compared as a set), and there is no object beyond them: the start
    // finds the built-in users it made before and makes none anew.
    auto expectSame = [&] {
      const std::map<uint32_t, TStoredObjectSeen> after = ReadEvery(stored);
      for (const auto& [ido, seen] : before) {
        SCOPED_TRACE("object " + std::to_string(ido));
        ASSERT_TRUE(after.count(ido));
        EXPECT_EQ(after.at(ido).IDT, seen.IDT);
        if (version == 12 && seen.IDT == static_cast<int32_t>(users))
          EXPECT_EQ(valueTexts(after.at(ido)), valueTexts(seen));
        else
          EXPECT_EQ(after.at(ido).Values, seen.Values);
      }
      for (const auto& [ido, seen] : after) EXPECT_TRUE(before.count(ido)) << "a new object " << ido << " of class " << seen.IDT;
      EXPECT_EQ(TrashList(), trash);
    };
    expectSame();
    starter.Stop();

    // The upgraded file is the current version with the same system entities; the next start has nothing to
    // upgrade and reads the same.
    std::unique_ptr<TDeclaration> saved = TFileMetaDeclKeeper(LocalFile()).Load();
    EXPECT_EQ(saved->ConstructorVersion, kConstructorVersion);
    EXPECT_EQ(SystemEntityUIDs(*saved), entities);
    Start();
    EXPECT_EQ(SystemEntityUIDs(Decl()), entities);
    expectSame();
    starter.Stop();
  }
}

INSTANTIATE_TEST_SUITE_P(BothServices, StoredUpgradeStart, ::testing::Values(kPersonalServiceKind, kEnterpriseServiceKind),
                         ServiceParamName);

}  // namespace
}  // namespace kx::testing
