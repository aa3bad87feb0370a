// The client scenario entity: GUIDs and per-user settings by mode, hints, the design click and the
// designer selection, and the property page base.
#include "scenario/scenario_entity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/skins.h"
#include "foundation/cells.h"
#include "platform/ui/headless.h"
#include "foundation/obj_maker.h"
#include "scenario/sc_entity_tree.h"
#include "scenario/tests/entity_tree_world.h"
#include "values/component_saver.h"

namespace kx {
namespace {

using test::TTestEntitySession;
using test::TTreeTestEntity;
using test::TTreeTestSettingsEntity;

// Exercises the client scenario entity against a test session that records what entities ask of
// it. Tests either load an entity from a hand-built record through LoadEntityTree, where the
// session's mode decides what happens to the GUID and the settings, or construct one directly and
// attach it to the session or a parent. They then check the saved record, the session's menu
// requests and selection, or a property page. Several tests free an entity on purpose, to see what
// it writes and who still refers to it.
class ScenarioEntityTest : public ::testing::Test {
 protected:
  void SetUp() override { test::RegisterTreeTestClasses(); }
  void TearDown() override { EndClientClassLists(); }

  // Loads a settings entity from a record holding `guid` (none when null) in the given mode.
  TTreeTestSettingsEntity* LoadSettingsEntity(bool runMode, const TGUID& guid) {
    // Field 1 names the class and the nested record in field 2 holds the saved values. For a null
    // GUID field 2 is left out, so the key is absent rather than present with zeros.
    TObjMaker record;
    record.SetStr(1, "TTreeTestSettingsEntity");
    if (!IsNullGUID(guid)) {
      record.Enter(2);
      TComponentSaver::StoreValue(record, kKeyEntityGUID, MakeGUIDCell(guid.Bytes));
      record.Leave();
    }
    // The mode has to be set before the load, since it is the load that makes a missing GUID and
    // reads the settings.
    session.RunMode = runMode;
    bool mark = false;
    auto* e = static_cast<TTreeTestSettingsEntity*>(LoadEntityTree(session, record, nullptr, 0, nullptr, nullptr, mark));
    EXPECT_FALSE(mark);
    return e;
  }

  // Saves into a fresh record and looks for the key alone, so it tells whether a GUID was written,
  // not which one.
  static bool SavesGUID(TScenarioEntity& e) {
    TObjMaker record;
    e.SaveToMaker(record);
    return TComponentSaver::FindValue(record, kKeyEntityGUID) != nullptr;
  }

  // As a fixture member it outlives the entities that tests put on the stack.
  TTestEntitySession session;
};

TEST_F(ScenarioEntityTest, GUIDsAreGivenOnlyOutsideRunModeAndSettingsMoveOnlyInRunModeWithAGUID) {
  const TGUID stored = NewGUID();
  struct TCase {
    const char* what;
    bool runMode;
    bool storedGUID;
    bool hasGUID;       // after load
    bool settingsMove;  // read after load, written before destruction
  };
  const TCase cases[] = {
      {"design mode, none stored: a new GUID", false, false, true, false},
      {"design mode, one stored: kept", false, true, true, false},
      {"run mode, none stored: stays null", true, false, false, false},
      {"run mode, one stored: settings read and written", true, true, true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> written;
    TTreeTestSettingsEntity* e = LoadSettingsEntity(c.runMode, c.storedGUID ? stored : TGUID{});
    ASSERT_NE(e, nullptr);
    // The entity adds to this list while it is being destroyed, so the list must live past Free.
    e->SettingsWritten = &written;
    EXPECT_EQ(!IsNullGUID(e->GUID()), c.hasGUID);
    if (c.storedGUID) {
      EXPECT_EQ(e->GUID(), stored);
    }
    // A GUID made during the load must be saved too, or the next load would make a different one.
    EXPECT_EQ(SavesGUID(*e), c.hasGUID);
    // For a case without a stored GUID this name goes unused: the expected lists are then empty.
    const std::string store = "user_" + GUIDToHex(stored);
    EXPECT_EQ(e->SettingsRead, c.settingsMove ? std::vector<std::string>{store} : std::vector<std::string>{});
    e->Free();
    EXPECT_EQ(written, c.settingsMove ? std::vector<std::string>{store} : std::vector<std::string>{});
  }
}

TEST_F(ScenarioEntityTest, AnEntityWithoutPerUserSettingsNeverStoresAGUID) {
  TTreeTestEntity e(session.SessionComponent());
  e.SetSession(&session);
  // The GUID is set by hand, so its absence from the record comes from the kind of entity and not
  // from a null GUID.
  e.SetGUID(NewGUID());
  e.BuildControl();
  EXPECT_FALSE(SavesGUID(e));
}

TEST_F(ScenarioEntityTest, AStoredGUIDOfAnotherCellTypeIsADamagedRecord) {
  TTreeTestSettingsEntity e(nullptr);
  TObjMaker record;
  TComponentSaver::StoreValue(record, kKeyEntityGUID, MakeStrCell("0123"));
  EXPECT_THROW(e.LoadFromMaker(record), EKxException);
  EXPECT_TRUE(IsNullGUID(e.GUID()));
}

TEST_F(ScenarioEntityTest, TheSessionIsFoundThroughTheParentsAndHintsFallBack) {
  TTreeTestEntity root(nullptr), child(nullptr);
  root.SetSession(&session);
  child.SetParentEntity(&root);
  EXPECT_EQ(child.GetSession(), &session);
  // Without a hint of its own the entity shows its caption in guillemets, while GetUserHint stays
  // empty until one is set.
  EXPECT_EQ(child.GetHintText(), "« TTreeTestEntity »"_cp);
  EXPECT_EQ(child.GetCaptionText(), "TTreeTestEntity");
  EXPECT_EQ(child.GetUserHint(), "");
  child.SetUserHint("Своя"_cp);
  EXPECT_EQ(child.GetUserHint(), "Своя"_cp);
  EXPECT_TRUE(child.IsChildOf(&root));
  EXPECT_FALSE(root.IsChildOf(&child));
  // The search starts at the entity itself, so the child is the answer although its parent has the
  // same class.
  EXPECT_EQ(child.FindParentOfClass(TTreeTestEntity::StaticClass()), &child);
  child.SetParentEntity(nullptr);
}

TEST_F(ScenarioEntityTest, AContextClickOutsideRunModeOpensTheDesignMenuOfTheEntity) {
  TTreeTestEntity e(session.SessionComponent());
  e.SetSession(&session);
  e.BuildControl();
  struct TCase {
    bool runMode, right;
    size_t requests;
  };
  // The one case that opens a menu comes last, because the list is cleared on each pass and the
  // checks after the loop read its first request.
  for (const TCase& c : {TCase{false, false, 0}, TCase{true, true, 0}, TCase{false, true, 1}}) {
    session.MenuRequests.clear();
    session.RunMode = c.runMode;
    e.Control()->Click({c.right, {300, 200}, {7, 8}});
    ASSERT_EQ(session.MenuRequests.size(), c.requests);
  }
  EXPECT_EQ(session.MenuRequests[0].Entity, &e);
  EXPECT_EQ(session.MenuRequests[0].Screen, (TPoint{300, 200}));
  EXPECT_EQ(session.MenuRequests[0].Control, (TPoint{7, 8}));
}

TEST_F(ScenarioEntityTest, TheDesignerSelectionFollowsTheSelectedMarkAndForgetsAFreedEntity) {
  auto* e = new TTreeTestEntity(session.SessionComponent());
  e->SetSession(&session);
  e->SetSelected(1);
  EXPECT_EQ(session.Selection().GetPrimary(), e);
  e->SetSelected(0);
  EXPECT_EQ(session.Selection().GetCount(), 0);
  e->SetSelected(1);
  // The entity is freed while still selected, so the selection has to drop it without a
  // SetSelected(0).
  e->Free();
  EXPECT_EQ(session.Selection().GetCount(), 0);
  EXPECT_EQ(session.Selection().GetPrimary(), nullptr);
}

TEST_F(ScenarioEntityTest, ThePropertyPageRunsEntityChangedOnlyForAnotherEntityAndForgetsAFreedOne) {
  struct TCountingPage : public TSEPropPanel {
    explicit TCountingPage(platform::TComponent* owner) : TSEPropPanel(owner) {}
    void EntityChanged() override { ++changes; }
    int changes = 0;
  };
  InitSkins();
  platform::InitHeadlessApplication(200, 200);
  {
    // The inner block ends the page before the application and the skins are taken down.
    TCountingPage page(nullptr);
    auto* e = new TTreeTestEntity(nullptr);
    page.SetEntity(e);
    // Setting the same entity again must not count, so changes stays at 1.
    page.SetEntity(e);
    EXPECT_EQ(page.changes, 1);
    e->Free();
    EXPECT_EQ(page.GetEntity(), nullptr);
  }
  platform::DestroyApplication();
  DoneSkins();
}

}  // namespace
}  // namespace kx
