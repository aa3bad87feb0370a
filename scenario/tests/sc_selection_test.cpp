// The designer selection (order, primary entity, posted change signal, pruning to one form), the action
// mappers and context actions, and the data source of the selection.
#include "scenario/sc_selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/headless.h"
#include "scenario/app_signals.h"
#include "scenario/sc_common.h"
#include "scenario/tests/entity_tree_world.h"

namespace kx {
namespace {

using test::TTestEntitySession;
using test::TTreeTestEntity;
using test::TTreeTestFormEntity;

// Counts the change signals it hears.
struct TSelectionListener : public TCoreComponent {
  TSelectionListener() : TCoreComponent(nullptr) {}
  void Changed(TComponent*, void*) { ++changes; }
  int changes = 0;
};

class ScenarioSelectionTest : public ::testing::Test {
 protected:
  // The session component owns the entity even when it has a parent, so the parent sets only its
  // place in the tree.
  TTreeTestEntity* Entity(std::string_view name, TScenarioEntity* parent) {
    auto* e = new TTreeTestEntity(session.SessionComponent());
    e->SetName(std::string(name));
    e->SetSession(&session);
    e->SetParentEntity(parent);
    return e;
  }
  // Lists the names in item order, where item 0 is the entity selected last.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (int32_t i = 0; i < selection().GetCount(); ++i) names.push_back(selection().GetItem(i)->Name());
    return names;
  }
  TScenarioSelection& selection() { return session.Selection(); }

  TTestEntitySession session;
};

TEST_F(ScenarioSelectionTest, ANewlySelectedEntityBecomesPrimaryAndItemsRunFromTheLastSelected) {
  TTreeTestEntity* a = Entity("A", nullptr);
  TTreeTestEntity* b = Entity("B", nullptr);
  TTreeTestEntity* c = Entity("C", nullptr);
  selection().Add(nullptr);
  EXPECT_EQ(selection().GetCount(), 0);
  for (TScenarioEntity* e : {a, b, c}) selection().Add(e);
  EXPECT_EQ(selection().GetPrimary(), c);
  EXPECT_EQ(Names(), (std::vector<std::string>{"C", "B", "A"}));
  selection().Add(a);  // again: no duplicate, it becomes the last selected but not primary
  EXPECT_EQ(selection().GetPrimary(), c);
  EXPECT_EQ(Names(), (std::vector<std::string>{"A", "C", "B"}));
  // The selecting order is now B, C, A, which the items show in reverse. Without C the earliest is
  // B, so B becomes primary although A was selected last.
  selection().Remove(c);
  EXPECT_EQ(selection().GetPrimary(), b);  // the first remaining one
  selection().SetPrimary(a);
  EXPECT_EQ(selection().GetPrimary(), a);
  // Two entities are left, so 0 and 1 are the valid indexes and 2 is just past the end.
  EXPECT_THROW(selection().GetItem(2), EKxException);
  // Freeing a selected entity also takes it out of the selection. It was primary, so that role
  // passes to B.
  a->Free();
  EXPECT_EQ(selection().GetPrimary(), b);
  EXPECT_EQ(Names(), std::vector<std::string>{"B"});
}

// This fixture starts no application, and the pruning shows at once. With a running application it
// waits for the message loop, as the posted test below expects.
TEST_F(ScenarioSelectionTest, SelectingAnEntityOfASecondFormDeselectsThoseOfTheFirst) {
  TTreeTestFormEntity* first = new TTreeTestFormEntity(session.SessionComponent());
  TTreeTestFormEntity* second = new TTreeTestFormEntity(session.SessionComponent());
  TTreeTestEntity* a1 = Entity("A1", first);
  TTreeTestEntity* a2 = Entity("A2", first);
  TTreeTestEntity* b1 = Entity("B1", second);
  for (TTreeTestEntity* e : {a1, a2, b1}) e->BuildControl();
  a1->SetSelected(1);
  // The control's mark is set by hand, so that finding it false later proves that pruning cleared
  // it on the control as well as on the entity.
  a1->Control()->Selected = true;
  a2->SetSelected(1);
  a2->Control()->Selected = true;
  EXPECT_EQ(Names(), (std::vector<std::string>{"A2", "A1"}));
  b1->SetSelected(1);
  EXPECT_EQ(Names(), std::vector<std::string>{"B1"});
  EXPECT_EQ(selection().GetPrimary(), b1);
  for (TTreeTestEntity* e : {a1, a2}) {
    EXPECT_EQ(e->GetSelected(), 0);
    EXPECT_FALSE(e->Control()->Selected);
  }
}

// Adds a headless application, which makes signals and pruning wait for its loop. The signals are
// set up after the application and taken down before it; the session, as a fixture member, is
// destroyed only after both.
class PostedSelectionTest : public ScenarioSelectionTest {
 protected:
  void SetUp() override {
    backend = platform::InitHeadlessApplication(200, 200);
    InitAppSignals();
  }
  void TearDown() override {
    DoneAppSignals();
    platform::DestroyApplication();
  }
  platform::THeadlessBackend* backend = nullptr;
};

TEST_F(PostedSelectionTest, ChangesAreSignalledOncePerChangeAfterTheLoopRunsAndPruningWaitsToo) {
  TSelectionListener listener;
  listener.Connections()->Connect(&selection().OnChanged(),
                                  SignalMethod<&TSelectionListener::Changed>(&listener));
  TTreeTestFormEntity* first = new TTreeTestFormEntity(session.SessionComponent());
  TTreeTestFormEntity* second = new TTreeTestFormEntity(session.SessionComponent());
  TTreeTestEntity* a = Entity("A", first);
  TTreeTestEntity* b = Entity("B", second);
  selection().Add(a);
  selection().Add(b);
  // Both additions are done, but the listener hears nothing until the loop runs.
  EXPECT_EQ(listener.changes, 0);
  EXPECT_EQ(selection().GetCount(), 2);  // pruning is posted as well
  backend->RunUntilIdle();
  EXPECT_EQ(Names(), std::vector<std::string>{"B"});
  // Changes are not merged into one signal: adding A, adding B and removing A give three.
  EXPECT_EQ(listener.changes, 3);  // two additions and the pruned entity's removal
}

// Two mappers: one allows "Shown" and "Contested", the other denies "Contested".
struct TAllowingMapper : public TCustomActionMapper {
  KX_CLASS(TAllowingMapper, TCustomActionMapper)
 public:
  explicit TAllowingMapper(platform::TComponent* owner) : TCustomActionMapper(owner) {}
  void MapActions() override {
    AllowAction("Shown");
    AllowAction("Contested");
    // No action of this name exists in the session, and an update has to cope with that.
    AllowAction("NoSuchAction");
  }
};
struct TDenyingMapper : public TCustomActionMapper {
  KX_CLASS(TDenyingMapper, TCustomActionMapper)
 public:
  explicit TDenyingMapper(platform::TComponent* owner) : TCustomActionMapper(owner) {}
  void Initialize() override {
    // The mappers are made from the class list and not by the test, which has no instance to
    // prepare. The switch is therefore static and must be turned off again after use.
    if (FailInitialize) throw EKxException("mapper failed");
  }
  void MapActions() override { DenyAction("Contested"); }
  static inline bool FailInitialize = false;
};

class ActionMapperTest : public ScenarioSelectionTest {
 protected:
  void SetUp() override {
    StartClientClassLists();
    // The allowing mapper is registered first, so it already exists when the denying one fails to
    // initialize.
    ActionMapperClassList().RegisterClasses({&TAllowingMapper::StaticClass(), &TDenyingMapper::StaticClass()});
    for (const char* name : {"Shown", "Contested", "Unmarked"}) {
      auto* action = TDesignAction::CreateNamed(session.SessionComponent(), 1, name, name, "", "", {}, 0);
      session.DesignActions().Add(action);
    }
  }
  void TearDown() override { EndClientClassLists(); }
  bool Visible(std::string_view name) { return session.DesignActions().FindByName(name)->Visible(); }
};

// "Shown" is only allowed, "Contested" is both allowed and denied, and "Unmarked" is named by no
// mapper. Only the first stays visible.
TEST_F(ActionMapperTest, AnActionIsShownOnlyWhenAllowedAndADenialWins) {
  TDesignActionMappers mappers;
  mappers.CreateActionMappers(session);
  EXPECT_EQ(mappers.GetCount(), 2);
  mappers.UpdateDesignActions(nullptr);  // no session: nothing changes
  // Actions start out visible, so it is the update with a session that hides this one.
  EXPECT_TRUE(Visible("Unmarked"));
  mappers.UpdateDesignActions(&session);
  EXPECT_TRUE(Visible("Shown"));
  EXPECT_FALSE(Visible("Contested"));
  EXPECT_FALSE(Visible("Unmarked"));
}

TEST_F(ActionMapperTest, AMapperThatFailsToInitializeIsFreedAndTheErrorPassesOn) {
  TDesignActionMappers mappers;
  TDenyingMapper::FailInitialize = true;
  EXPECT_THROW(mappers.CreateActionMappers(session), EKxException);
  TDenyingMapper::FailInitialize = false;
  EXPECT_EQ(mappers.GetCount(), 1);  // the one made before it
}

// The answer changes step by step: null with nothing selected, null while no source exists, then
// the form's own source found from its child, and last the source bound to the child, which comes
// before the form's.
TEST_F(ScenarioSelectionTest, TheSelectedDataSourceIsTheBoundOneElseTheNearestOwnOne) {
  TTreeTestEntity* form = Entity("Form", nullptr);
  TTreeTestEntity* field = Entity("Field", form);
  EXPECT_EQ(GetSelectedDataSource(session), nullptr);
  selection().Add(field);
  EXPECT_EQ(GetSelectedDataSource(session), nullptr);
  TCustomDataSource* own = form->CreateOwnDataSource(false);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(GetSelectedDataSource(session), own);
  TCustomDataSource bound(nullptr);
  field->SetDataSource(&bound);
  EXPECT_EQ(GetSelectedDataSource(session), &bound);
  // The bound source is a local and the field outlives it, so the binding is removed before the
  // source is destroyed.
  field->SetDataSource(nullptr);
}

}  // namespace
}  // namespace kx
