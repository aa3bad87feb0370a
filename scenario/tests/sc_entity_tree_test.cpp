// Entity trees: writing and reading a tree of classes, properties, control records and children, the
// clipboard and no-controls flags, and damaged records that lose only what they damage.
#include "scenario/sc_entity_tree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/cells.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "scenario/tests/entity_tree_world.h"
#include "values/atoms.h"
#include "values/component_saver.h"

namespace kx {
namespace {

using test::TTestEntitySession;
using test::TTreeTestEntity;

// The explicit length takes the whole cell, zero bytes included, so comparing two of these strings
// compares every stored byte of two records.
std::string TreeBytes(const TCell* cell) {
  return std::string(reinterpret_cast<const char*>(cell), GetCellSize(cell));
}

// SetUp registers the test classes before a test runs, because a record stores classes by name and
// a load has to find them by it. The session is a fixture member, so it outlives the locals of a
// test.
class EntityTreeRecordTest : public ::testing::Test {
 protected:
  void SetUp() override { test::RegisterTreeTestClasses(); }
  void TearDown() override { EndClientClassLists(); }

  // Ownership and nesting are set separately. With a parent, the entity is both owned by it and
  // placed under it; without one, the session component owns it and the parent entity is null.
  template <class T = TTreeTestEntity>
  T* Make(std::string_view name, TScenarioEntity* parent) {
    auto* e = new T(parent ? static_cast<platform::TComponent*>(parent) : session.SessionComponent());
    e->SetName(std::string(name));
    e->SetParentEntity(parent);
    return e;
  }

  // root "Root" (UserHint, control caption and colour) with "A" (a master, EditStop) and "B" (following
  // A, with its child "B1"), children numbered as a load leaves them.
  TTreeTestEntity* MakeSampleTree() {
    // Each entity carries something different, so that a lost part shows up in one place: the hint
    // and control on the root, a plain property on A, a link and a nested child of another class
    // on B.
    TTreeTestEntity* root = Make("Root", nullptr);
    root->SetUserHint("Подсказка"_cp);
    root->BuildControl();
    root->Control()->Caption = "Форма"_cp;
    root->Control()->Color = 0x00FF00;
    TTreeTestEntity* a = Make("A", root);
    a->SetEditStop(true);
    TTreeTestEntity* b = Make("B", root);
    // This link is what gives B a "Link" value in a full save, and what the clipboard test expects
    // to be absent.
    b->Link().Follow(a);
    Make<test::TTreeTestOtherEntity>("B1", b);
    // Numbered from 0, as a load leaves them.
    root->RenumberChildren();
    b->RenumberChildren();
    return root;
  }

  // Returns a record that the caller owns and that holds no tie to the tree, which stays with the
  // caller and may be changed or freed afterwards.
  TCellPtr Save(TScenarioEntity& root, uint32_t flags = 0) {
    TObjMaker record;
    SaveEntityTree(record, root, flags);
    return TCellPtr(record.ExtractObject(true));
  }
  // The sample tree's record; the tree itself is freed, so that its names are free again.
  TCellPtr SavedSample() {
    TTreeTestEntity* root = MakeSampleTree();
    TCellPtr cell = Save(*root);
    root->Free();
    return cell;
  }

  // The maker only views the cell, so the caller keeps ownership and can load or compare the same
  // record again. Null for both last parents leaves the session component as owner. The helper
  // does not reset errorMark, which is shared by the loads of a test.
  TScenarioEntity* Load(const TCell* cell, uint32_t flags = 0, TScenarioEntity* existing = nullptr) {
    TObjMaker view(const_cast<PCell>(cell), false);
    return LoadEntityTree(session, view, existing, flags, nullptr, nullptr, errorMark);
  }

  // A record built by hand at field `path` of a tree record.
  static TCellPtr Record(const std::function<void(TObjMaker&)>& fill) {
    // The fill may return while still inside a nested record, as the tag and nesting tests do; the
    // extraction still yields the record from its root.
    TObjMaker record;
    fill(record);
    return TCellPtr(record.ExtractObject(true));
  }

  // The entities the session owns.
  int EntityCount() {
    // Looks at direct components only. A root with children owned by itself therefore counts as 1,
    // and a result of 0 means that no root and no stray entity is left.
    platform::TComponent* owner = session.SessionComponent();
    int count = 0;
    for (int i = 0; i < owner->ComponentCount(); ++i)
      if (dynamic_cast<TScenarioEntity*>(owner->Components(i))) ++count;
    return count;
  }

  TTestEntitySession session;
  bool errorMark = false;
};

// Compares two saves with a load in between. The checks on the loaded tree come first, so that a
// failure names the part that went wrong before the byte comparison reports a mere difference.
TEST_F(EntityTreeRecordTest, ATreeOfClassesPropertiesControlsAndChildrenRoundTripsByteForByte) {
  const TCellPtr first = SavedSample();

  TScenarioEntity* loaded = Load(first.get());
  ASSERT_NE(loaded, nullptr);
  EXPECT_FALSE(errorMark);
  EXPECT_TRUE(session.Notices.empty());
  EXPECT_EQ(loaded->Owner(), session.SessionComponent());
  ASSERT_EQ(loaded->GetChildCount(), 2);
  TScenarioEntity* b = loaded->GetChild(1);
  EXPECT_EQ(b->Name(), "B");
  // A loaded child belongs to its parent entity, while the loaded root belongs to the session
  // component.
  EXPECT_EQ(b->Owner(), loaded);
  ASSERT_EQ(b->GetChildCount(), 1);
  EXPECT_EQ(b->GetChild(0)->ClassName(), "TTreeTestOtherEntity");
  EXPECT_EQ(loaded->StoredUserHint(), "Подсказка"_cp);
  EXPECT_TRUE(loaded->GetChild(0)->GetEditStop());
  EXPECT_EQ(b->Link().GetMaster(), nullptr);  // resolved on demand
  // B's own side still reads null on the line above, yet A already counts it as a follower.
  EXPECT_EQ(loaded->GetChild(0)->Link().GetFollowerCount(), 1);
  auto* control = static_cast<TTreeTestEntity*>(loaded)->Control();
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(control->Caption, "Форма"_cp);
  EXPECT_EQ(control->Color, 0x00FF00);
  EXPECT_EQ(EntityOfControl(control), loaded);  // the stored tag did not overwrite the binding
  // The three entities cover each level of the tree, since the loading state and the session have
  // to be right below the root too.
  for (TScenarioEntity* e : {loaded, b, b->GetChild(0)}) {
    EXPECT_FALSE(e->IsLoading());
    EXPECT_EQ(e->GetSession(), &session);
  }

  // Whatever the load dropped, changed or renumbered in a stored value would make this second
  // record differ.
  const TCellPtr second = Save(*loaded);
  EXPECT_EQ(TreeBytes(second.get()), TreeBytes(first.get()));
}

TEST_F(EntityTreeRecordTest, AnEditOrderThatDiffersFromTheListOrderSurvivesSavingAndLoading) {
  TTreeTestEntity* root = Make("Root", nullptr);
  std::vector<TTreeTestEntity*> children;
  for (const char* name : {"A", "B", "C"}) children.push_back(Make(name, root));
  // (i + 1) % 3 gives A the order 1, B 2 and C 0, while the child list stays A, B, C.
  for (int32_t i = 0; i < 3; ++i) children[i]->StoreEditOrder((i + 1) % 3);  // tab order C, A, B
  const TCellPtr first = Save(*root);
  root->Free();
  TScenarioEntity* loaded = Load(first.get());
  ASSERT_NE(loaded, nullptr);
  std::vector<std::string> names;
  // The sorted view is read because GetChild would follow the list order and could not show
  // whether the edit orders came back.
  for (TCustomScenarioEntity* e : loaded->GetSortedChildren(false)) names.push_back(e->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"C", "A", "B"}));
  const TCellPtr second = Save(*loaded);
  EXPECT_EQ(TreeBytes(second.get()), TreeBytes(first.get()));
}

// A tree record keeps the class name in field 1, the properties in field 2, the control in field 3
// and the children in field 4.
TEST_F(EntityTreeRecordTest, TheControlRecordLeavesTheTagOutAndTheTreeRecordHasItsFourFields) {
  TTreeTestEntity* root = MakeSampleTree();
  TObjMaker record;
  SaveEntityTree(record, *root, 0);
  EXPECT_EQ(record.GetStr(1), "TTreeTestEntity");
  ASSERT_TRUE(record.IsNode(3));
  // Field numbers are relative to the record entered, so Leave has to come before field 4 of the
  // root is read.
  record.Enter(3);
  // Finding the caption shows that the control record was really written, so the missing tag is
  // not just an empty record.
  EXPECT_NE(TComponentSaver::FindValue(record, "Caption"), nullptr);
  EXPECT_EQ(TComponentSaver::FindValue(record, "Tag"), nullptr);
  record.Leave();
  EXPECT_EQ(record.GetFieldCount(4), 2u);
  // Children are numbered from 1, so this path ends in A's record and fields 3 and 4 below are
  // A's.
  record.EnterPath({4, 1}, true);
  EXPECT_FALSE(record.IsNode(3));  // the child built no control
  EXPECT_FALSE(record.IsNode(4));  // and has no children
}

TEST_F(EntityTreeRecordTest, AfterLoadRunsChildrenFirstOnceEveryLoadingBitIsCleared) {
  const TCellPtr cell = SavedSample();
  std::vector<std::string> order;
  // The pointer is shared by the whole class and refers to a local vector. It goes back to null
  // before the vector dies, or a later load would write into freed memory.
  TTreeTestEntity::AfterLoads = &order;
  Load(cell.get());
  TTreeTestEntity::AfterLoads = nullptr;
  // A has no children and comes first, B1 comes before its parent B, and the root is last, so an
  // entity's handler can count on its children being finished.
  EXPECT_EQ(order, (std::vector<std::string>{"A", "B1", "B", "Root"}));
}

// Child 1 is unknown but holds a child of a known class, child 2 is good, and child 3 is unknown
// again. One child has to survive, with one notice for both losses.
TEST_F(EntityTreeRecordTest, AnUnknownChildClassLosesThatChildAndItsSubtreeAndTellsOnce) {
  const TCellPtr cell = Record([](TObjMaker& r) {
    r.SetStr(1, "TTreeTestEntity");
    r.EnterPath({4, 1}, true);
    r.SetStr(1, "TNoSuchEntity");
    r.EnterPath({4, 1}, true);
    r.SetStr(1, "TTreeTestEntity");
    // One EnterPath is undone by one level, however long its path. The two calls above therefore
    // need two levels to get from the grandchild back to the root.
    r.LeaveLevels(2);
    r.EnterPath({4, 2}, true);
    r.SetStr(1, "TTreeTestEntity");
    r.Leave();
    r.EnterPath({4, 3}, true);
    r.SetStr(1, "TStillUnknown");
    r.Leave();
  });
  TScenarioEntity* root = Load(cell.get());
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(errorMark);
  EXPECT_EQ(root->GetChildCount(), 1);
  // The survivor is the second child. Having no children, it shows that the known grandchild was
  // not moved over from the lost one.
  EXPECT_EQ(root->GetChild(0)->GetChildCount(), 0);
  EXPECT_EQ(session.Notices, std::vector<std::string>{std::string(kEntityLoadFailed)});
  EXPECT_EQ(EntityCount(), 1);  // nothing of the lost subtree is left
}

// The sample's root is a TTreeTestEntity, so a given TTreeTestOtherEntity cannot take its values.
// The load answers with null, the mark and a notice instead of an exception.
TEST_F(EntityTreeRecordTest, ARootOfAnotherClassThanTheGivenRootGivesTheNoticeAndNone) {
  const TCellPtr cell = SavedSample();
  auto* existing = Make<test::TTreeTestOtherEntity>("Existing", nullptr);
  TScenarioEntity* root = nullptr;
  EXPECT_NO_THROW(root = Load(cell.get(), 0, existing));
  EXPECT_EQ(root, nullptr);
  EXPECT_TRUE(errorMark);
  EXPECT_EQ(session.Notices, std::vector<std::string>{std::string(kEntityLoadFailed)});
  EXPECT_EQ(existing->Name(), "Existing");  // still the caller's, untouched
  EXPECT_EQ(existing->GetChildCount(), 0);
}

TEST_F(EntityTreeRecordTest, AGivenRootOfTheSameClassIsFilledAndGetsItsChildren) {
  const TCellPtr cell = SavedSample();
  auto* existing = Make("Existing", nullptr);
  // The given entity itself comes back, not a new one, and its name is replaced by the stored
  // "Root".
  EXPECT_EQ(Load(cell.get(), 0, existing), existing);
  EXPECT_EQ(existing->Name(), "Root");
  EXPECT_EQ(existing->GetChildCount(), 2);
}

TEST_F(EntityTreeRecordTest, WithoutControlsNoControlIsBuiltAndFieldThreeIsNotRead) {
  const TCellPtr cell = Record([](TObjMaker& r) {
    r.SetStr(1, "TTreeTestEntity");
    // A string here would be of no use as a control record. With the flag set, the field has no
    // effect and the build count stays 0.
    r.SetStr(3, "not a control record");
  });
  auto* root = static_cast<TTreeTestEntity*>(Load(cell.get(), kEntityTreeNoControls));
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->Builds, 0);
  EXPECT_EQ(root->GetControl(), nullptr);
  EXPECT_FALSE(errorMark);
}

// The caption is stored beside the tag to show that the control record was applied; otherwise a
// kept binding could simply mean that the record was skipped.
TEST_F(EntityTreeRecordTest, AStoredControlTagNeverRebindsTheControl) {
  const TCellPtr cell = Record([](TObjMaker& r) {
    r.SetStr(1, "TTreeTestEntity");
    r.Enter(3);
    TComponentSaver::StoreValue(r, "Caption", MakeStrCell("x"));
    TComponentSaver::StoreValue(r, "Tag", MakeIntCell(12345));
  });
  auto* root = static_cast<TTreeTestEntity*>(Load(cell.get()));
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->Control()->Caption, "x");
  EXPECT_EQ(EntityOfControl(root->Control()), root);
}

// The root's control is built but its stored values cannot be read, and the child has no control
// to build. Neither counts as damage to the tree: both entities stay, and no notice is given.
TEST_F(EntityTreeRecordTest, AFailingControlIsDroppedWithoutTheErrorMark) {
  // An entity that builds no visual, and a control record that is no record.
  const TCellPtr cell = Record([](TObjMaker& r) {
    r.SetStr(1, "TTreeTestEntity");
    r.SetStr(3, "not a control record");
    r.EnterPath({4, 1}, true);
    r.SetStr(1, "TTreeTestBareEntity");
    r.Leave();
  });
  TScenarioEntity* root = Load(cell.get());
  ASSERT_NE(root, nullptr);
  EXPECT_FALSE(errorMark);
  EXPECT_TRUE(session.Notices.empty());
  ASSERT_EQ(root->GetChildCount(), 1);
  EXPECT_EQ(root->GetChild(0)->GetControl(), nullptr);
  EXPECT_NE(root->GetControl(), nullptr);
}

TEST_F(EntityTreeRecordTest, DamagedRecordsLoseWhatTheyDamageWithTheMarkAndNeverMore) {
  // The expected number of children is compared only when the root survives.
  struct TCase {
    const char* what;
    std::function<void(TObjMaker&)> fill;
    bool rootSurvives;
    int32_t children;
  };
  // Enters and leaves within one call, so each call starts at the root and i is the child's place,
  // counted from 1.
  const auto child = [](TObjMaker& r, uint32_t i, const std::function<void(TObjMaker&)>& fill) {
    r.EnterPath({4, i}, true);
    fill(r);
    r.Leave();
  };
  const auto good = [](TObjMaker& r) { r.SetStr(1, "TTreeTestEntity"); };
  // Damage to a record's class name or properties loses that whole record with its children.
  // Damage within field 4 loses only the children concerned and leaves the root.
  const TCase cases[] = {
      {"no class name", [](TObjMaker& r) { r.SetInt(2, 1); }, false, 0},
      {"class name of another type", [](TObjMaker& r) { r.SetInt(1, 7); }, false, 0},
      {"properties that are no record", [](TObjMaker& r) { r.SetStr(1, "TTreeTestEntity"), r.SetStr(2, "x"); }, false, 0},
      {"DSIndex that is no integer",
       [](TObjMaker& r) {
         r.SetStr(1, "TTreeTestEntity");
         r.Enter(2);
         // The text "1" is not converted to a number: a value of the wrong type counts as damage
         // even when its content looks usable.
         TComponentSaver::StoreValue(r, kKeyDSIndex, MakeStrCell("1"));
         r.Leave();
       },
       false, 0},
      {"children that are no record",
       [&](TObjMaker& r) {
         good(r);
         r.SetInt(4, 3);
       },
       true, 0},
      {"a child that is no record",
       [&](TObjMaker& r) {
         good(r);
         child(r, 1, good);
         // The bad entry is written straight into the child list, because the child helper would
         // make it a record. It sits between two good ones, so the expected 2 also shows that
         // loading goes on after it.
         r.Enter(4);
         r.SetStr(2, "x");
         r.Leave();
         child(r, 3, good);
       },
       true, 2},
      {"a link record whose container is damaged",
       [](TObjMaker& r) {
         r.SetStr(1, "TTreeTestEntity");
         TObjMaker link;
         link.SetInt(1, 5);
         PCell container = link.ExtractObject(true);
         const int32_t farAway = 0x7FFFFFF0;  // a root link far outside the block
         // The object is valid until this write, which replaces its root link with an offset of
         // almost 2 GB. The load has to notice this without following the link.
         std::memcpy(reinterpret_cast<uint8_t*>(container) + kObjectRootLinkOffset, &farAway, 4);
         r.Enter(2);
         TComponentSaver::StoreValue(r, kKeyLink, container);
         r.Leave();
       },
       false, 0},
      {"a child with a damaged GUID",
       [&](TObjMaker& r) {
         // The damage is in the child's properties, so the root is kept and ends up with no
         // children.
         good(r);
         child(r, 1, [](TObjMaker& c) {
           c.SetStr(1, "TTreeTestSettingsEntity");
           c.Enter(2);
           TComponentSaver::StoreValue(c, kKeyEntityGUID, MakeIntCell(5));
           c.Leave();
         });
       },
       true, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one session, so earlier notices are dropped for the count of 1 to belong to
    // this case. A surviving root is freed below for the same reason, before the entities are
    // counted.
    session.Notices.clear();
    const TCellPtr cell = Record(c.fill);
    TScenarioEntity* root = nullptr;
    EXPECT_NO_THROW(root = Load(cell.get()));
    EXPECT_TRUE(errorMark);
    EXPECT_EQ(session.Notices.size(), 1u);
    EXPECT_EQ(root != nullptr, c.rootSurvives);
    if (root) {
      EXPECT_EQ(root->GetChildCount(), c.children);
      root->Free();
    }
    EXPECT_EQ(EntityCount(), 0);
  }
}

// Unlike a damaged record, this failure leaves Load as an exception. The caller's root must then
// have no half-built children.
TEST_F(EntityTreeRecordTest, ADSIndexNamingNoClientDataSourceFailsTheLoadAndTakesBackWhatItBuilt) {
  auto* existing = Make("Existing", nullptr);
  existing->SetDirectory(std::make_unique<TDSDirectory>());
  TCustomDataSource foreign(nullptr);  // no client data source
  // The child's DSIndex of 1 leads to this source through the directory of the given root, and the
  // source is of the wrong kind.
  foreign.SetDirectoryIndex(1);
  foreign.SetDirectory(existing->GetDirectory());
  const TCellPtr cell = Record([](TObjMaker& r) {
    r.SetStr(1, "TTreeTestEntity");
    r.EnterPath({4, 1}, true);
    r.SetStr(1, "TTreeTestEntity");
    r.Enter(2);
    TComponentSaver::StoreValue(r, kKeyDSIndex, MakeIntCell(1));
  });
  EXPECT_THROW(Load(cell.get(), 0, existing), EInvalidCast);
  EXPECT_EQ(existing->GetChildCount(), 0);
  // The one entity left is the caller's own.
  EXPECT_EQ(EntityCount(), 1);
  // The directory is given up while the local source still exists, since the entity belongs to the
  // session and outlives it.
  existing->SetDirectory(nullptr);
}

TEST_F(EntityTreeRecordTest, NestingPastTheLimitLosesTheDeepestRecordsOnly) {
  const TCellPtr cell = Record([](TObjMaker& r) {
    // The loop names one record more than the limit and the line after it adds another. With a
    // limit of 3, five nested records would be written and the load would keep the upper three.
    for (int32_t level = 0; level <= kMaxEntityTreeDepth; ++level) {
      r.SetStr(1, "TTreeTestEntity");
      r.EnterPath({4, 1}, true);
    }
    r.SetStr(1, "TTreeTestEntity");
  });
  TScenarioEntity* e = Load(cell.get(), kEntityTreeNoControls);
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(errorMark);
  // The root itself counts as depth 1.
  int32_t depth = 1;
  while (e->GetChildCount() > 0) e = e->GetChild(0), ++depth;
  EXPECT_EQ(depth, kMaxEntityTreeDepth);
}

TEST_F(EntityTreeRecordTest, AClipboardSaveWritesOnlyClipboardKeysAndClearsTheBitAlsoOnFailure) {
  TTreeTestEntity* root = MakeSampleTree();
  TObjMaker record;
  SaveEntityTree(record, *root, kEntityTreeClipboard);
  record.EnterPath({4, 2, 2}, true);  // B's property record: B follows A, yet no "Link"
  EXPECT_EQ(TComponentSaver::FindValue(record, kKeyLink), nullptr);
  // The name is still there, so the missing link was left out by choice of key and not because the
  // record is empty.
  EXPECT_NE(TComponentSaver::FindValue(record, "Name"), nullptr);
  record.Leave();
  EXPECT_EQ(root->GetStateFlags() & kEntityClipboard, 0);

  // The failure is placed in B1, two levels down, so the checks below cover the path from the root
  // to the entity that threw.
  auto* failing = static_cast<TTreeTestEntity*>(root->GetChild(1)->GetChild(0));
  failing->FailSave = true;
  TObjMaker again;
  EXPECT_THROW(SaveEntityTree(again, *root, kEntityTreeClipboard), EKxException);
  // The casts give the list one element type, without which the loop would not compile.
  for (TScenarioEntity* e : {static_cast<TScenarioEntity*>(root), root->GetChild(1),
                             static_cast<TScenarioEntity*>(failing)})
    EXPECT_EQ(e->GetStateFlags() & kEntityClipboard, 0);
}

// The first load is given a parent entity and the second only a component. Each gets its own maker
// over the same cell, so the second starts at the root of the record.
TEST_F(EntityTreeRecordTest, NewEntitiesAreOwnedByTheParentEntityElseTheParentComponent) {
  const TCellPtr cell = SavedSample();
  TTreeTestEntity* parent = Make("Parent", nullptr);
  TObjMaker view(const_cast<PCell>(cell.get()), false);
  TScenarioEntity* underParent = LoadEntityTree(session, view, nullptr, 0, nullptr, parent, errorMark);
  EXPECT_EQ(underParent->Owner(), parent);
  // The qualified call uses this base class's own GetParentEntity, whatever a derived class
  // declares under that name.
  EXPECT_EQ(underParent->TCustomScenarioEntity::GetParentEntity(), parent);
  TCoreComponent holder(nullptr);
  TObjMaker again(const_cast<PCell>(cell.get()), false);
  TScenarioEntity* underComponent = LoadEntityTree(session, again, nullptr, 0, &holder, nullptr, errorMark);
  EXPECT_EQ(underComponent->Owner(), &holder);
}

}  // namespace
}  // namespace kx
