// The scenario entity base: parent and children with the edit order, the edit chain, control building
// through the adapter (a report-item double that reports its moves), followers moving with their
// master, and the entity's own keys with data sources of a form's directory (normal and clipboard).
#include "scenario/sc_entity.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/obj_maker.h"
#include "objmodel/signals.h"
#include "platform/tests/error_text.h"
#include "scenario/client_ds_face.h"
#include "scenario/tests/ds_pair.h"
#include "values/atoms.h"
#include "values/component_saver.h"

namespace kx {
namespace {

using kx::testing::MessageOf;

// A report item that tells of every move through its bounds signal, as the report items do.
class TEntityTestItem : public TObject, public IKxReportItem {
 public:
  TRect GetItemBounds() const override { return Bounds; }
  // The new bounds are stored before the signal goes out, so a listener that reads GetItemBounds
  // sees the position after the move. The signal is emitted even when the rectangle is unchanged.
  void SetItemBoundsRect(const TRect& rect) override {
    Bounds = rect;
    boundsSignal.Emit(nullptr);
  }
  bool IsItemSelected() const override { return false; }
  void SetItemSelected(bool) override {}
  TSignal& ItemBoundsSignal() override { return boundsSignal; }
  TSignal& ItemClickSignal() override { return clickSignal; }
  void ClearPageSelection() override {}
  intptr_t GetItemTag() const override { return tag; }
  void SetItemTag(intptr_t value) override { tag = value; }

  TRect Bounds{0, 0, 0, 0};

 private:
  intptr_t tag = 0;
  TSignal boundsSignal{nullptr}, clickSignal{nullptr};
};

// The client half as the entities see it: a test data source with the new-selection signal.
class TEntityClientDS : public test::TTestClientDS, public IClientDataSource {
  KX_CLASS(TEntityClientDS, test::TTestClientDS)
 public:
  explicit TEntityClientDS(platform::TComponent* owner) : TTestClientDS(owner) {}
  // Tests emit this signal by hand to play the arrival of a selection; an entity that follows
  // selections listens to it.
  TSignal& SelectionArrivedSignal() override { return arrived; }

 private:
  TSignal arrived{nullptr};
};

// A test entity: in the edit chain unless told otherwise, builds a report-item double, makes client
// data sources in the group it is given, counts what it is told.
class TTestEntity : public TCustomScenarioEntity {
  KX_CLASS(TTestEntity, TCustomScenarioEntity)
 public:
  explicit TTestEntity(platform::TComponent* owner) : TCustomScenarioEntity(owner) {}
  // The counter is borrowed and must live until the entity is gone. Counting in the destructor
  // lets a test tell one deletion from none or from two.
  ~TTestEntity() override {
    if (Freed) ++*Freed;
  }
  bool InEditChain() const override { return Chain; }
  // The bounds are written straight to the field before the item is handed to SetControl, so the
  // first placement emits no move signal. InitialBounds must therefore be set before the control
  // is built.
  void CreateControl() override {
    ++Builds;
    item = std::make_unique<TEntityTestItem>();
    item->Bounds = InitialBounds;
    SetControl(item.get());
  }
  // The base runs first, while the item is still alive. Resetting the item earlier would leave the
  // base working with a dangling control pointer.
  void DestroyControl() override {
    TCustomScenarioEntity::DestroyControl();
    item.reset();
  }
  // Without a group the entity makes no data source and returns null. The tests give a group to
  // the form root only, so a field cannot create one.
  TCustomDataSource* CreateDataSource() override {
    return Group ? Group->CreateDataSource(TEntityClientDS::StaticClass(), 0) : nullptr;
  }
  void SelectionChanged() override { ++Selections; }
  void ShowControl() override { ++Shows; }

  TEntityTestItem* Item() const { return item.get(); }

  bool Chain = true;
  int Builds = 0, Selections = 0, Shows = 0;
  int* Freed = nullptr;
  TDSGroup* Group = nullptr;
  TRect InitialBounds{0, 0, 10, 10};

 private:
  std::unique_ptr<TEntityTestItem> item;
};

// What a children-changed signal told.
struct TChildChangeRecorder : public TComponent {
  TChildChangeRecorder() : TComponent(nullptr) {}
  void Changed(TComponent*, void* parameter) {
    // The signal passes its argument as an untyped pointer, so this cast must match what the
    // entity sends. Child pointers are only stored and compared, because a recorded child may
    // since have been deleted.
    auto* change = static_cast<TEntityChildChange*>(parameter);
    Seen.emplace_back(change->Child, change->Kind);
  }
  std::vector<std::pair<TCustomScenarioEntity*, int32_t>> Seen;
};

// A root that owns its children as components and can own the form's directory.
class EntityTreeTest : public ::testing::Test {
 protected:
  // The component owner is the root whatever the parent entity is, so a child survives the loss of
  // its parent and is freed with the root at the latest. Chain is set before placing, because edit
  // orders depend on who is in the chain. StoreEditOrder then overrides the number given on
  // placing; -1 keeps that number.
  TTestEntity* Child(TCustomScenarioEntity* parent, int32_t order = -1, bool chain = true) {
    auto* e = new TTestEntity(root.get());
    e->Chain = chain;
    e->SetParentEntity(parent);
    if (order >= 0) e->StoreEditOrder(order);
    return e;
  }
  // Returns the orders by position in the child list, not sorted, so a test can see which child
  // holds which number.
  static std::vector<int32_t> OrdersOf(const TCustomScenarioEntity& parent) {
    std::vector<int32_t> orders;
    for (int32_t i = 0; i < parent.GetChildCount(); ++i) orders.push_back(parent.GetChild(i)->GetEditOrder());
    return orders;
  }

  std::unique_ptr<TTestEntity> root = std::make_unique<TTestEntity>(nullptr);
};

TEST_F(EntityTreeTest, AnEntityPlacedUnderAParentTakesOneMoreThanItsHighestEditChainChild) {
  struct TCase {
    std::vector<int32_t> chainOrders;
    std::vector<int32_t> otherOrders;  // children outside the edit chain do not count
    int32_t expected;
  };
  // With chain orders 1, 4 and 2 the highest is 4, so the new child gets 5. With 3 in the chain
  // and 9 outside it the result is 4, and with nothing in the chain it is 1.
  const TCase cases[] = {{{1, 4, 2}, {}, 5}, {{}, {}, 1}, {{}, {7}, 1}, {{3}, {9}, 4}};
  for (const TCase& c : cases) {
    TTestEntity parent(nullptr);
    for (int32_t order : c.chainOrders) Child(&parent, order);
    for (int32_t order : c.otherOrders) Child(&parent, order, false);
    // The order of 40 held before the move is there to be discarded; placement must assign a new
    // number whatever the old one was.
    TTestEntity* moved = Child(nullptr, 40);
    moved->SetParentEntity(&parent);
    EXPECT_EQ(moved->GetEditOrder(), c.expected) << c.chainOrders.size();
    moved->SetParentEntity(nullptr);
  }
}

TEST_F(EntityTreeTest, SettingASiblingsOrderSwapsExceptWhileLoadingAndAfterLoadRenumbers) {
  TTestEntity* a = Child(root.get());
  TTestEntity* b = Child(root.get());
  TTestEntity* c = Child(root.get());
  EXPECT_EQ(OrdersOf(*root), (std::vector<int32_t>{1, 2, 3}));
  // a goes from 1 to 3, and c, which held 3, receives a's old 1. The numbers stay unique without
  // touching b.
  a->SetEditOrder(3);
  EXPECT_EQ(OrdersOf(*root), (std::vector<int32_t>{3, 2, 1}));

  // While loading, stored orders arrive one entity at a time, and a swap would disturb siblings
  // that are already set. Duplicates are therefore allowed until AfterLoad.
  b->SetStateFlags(kEntityLoading);
  b->SetEditOrder(3);  // no swap while loading
  EXPECT_EQ(OrdersOf(*root), (std::vector<int32_t>{3, 3, 1}));
  b->SetStateFlags(0);
  // Renumbering sorts by the present order and counts from 0: c gets 0, a gets 1 and b gets 2,
  // which reads {1, 2, 0} in list order. The sort has to be stable for the tie to come out this
  // way.
  root->AfterLoad();
  // c (1) first; a and b tie at 3 and keep their list order.
  EXPECT_EQ(OrdersOf(*root), (std::vector<int32_t>{1, 2, 0}));
  EXPECT_EQ(c->GetEditOrder(), 0);

  // Removing a child renumbers the rest.
  c->SetParentEntity(nullptr);
  EXPECT_EQ(OrdersOf(*root), (std::vector<int32_t>{0, 1}));
  delete c;
}

TEST_F(EntityTreeTest, ChildrenChangesAreSignalledWithTheirKind) {
  TChildChangeRecorder recorder;
  root->ChildrenChangedSignal().Connect(SignalMethod<&TChildChangeRecorder::Changed>(&recorder));
  TTestEntity* a = Child(root.get());
  TTestEntity* b = Child(root.get());
  // b moves from position 1 to 0, which pushes a to position 1. An index past the end is brought
  // back to the last position, so 99 below leaves a where it is.
  b->SetIndex(0);
  b->SetIndex(0);   // unchanged: nothing
  a->SetIndex(99);  // already last: nothing
  EXPECT_EQ(a->GetIndex(), 1);
  // Deleting a child reports its removal just as taking it out does, and the remaining sibling
  // moves up to index 0.
  delete b;
  using TSeen = std::vector<std::pair<TCustomScenarioEntity*, int32_t>>;
  EXPECT_EQ(recorder.Seen, (TSeen{{a, kChildAdded}, {b, kChildAdded}, {b, kChildMoved}, {b, kChildRemoved}}));
  EXPECT_EQ(a->GetIndex(), 0);
  EXPECT_EQ(TTestEntity(nullptr).GetIndex(), -1);
  // The recorder is a local and dies before the fixture's root, so the connection must be cut
  // first; a later signal from the root would otherwise call a destroyed object.
  root->ChildrenChangedSignal().DisconnectObject(&recorder);
}

TEST_F(EntityTreeTest, TheEditChainWalksChildrenInOrderAndDescendsIntoEntitiesOutsideIt) {
  TTestEntity* panel = Child(root.get(), 1, false);
  TTestEntity* a = Child(root.get(), 2);
  TTestEntity* b = Child(root.get(), 3);
  TTestEntity* x = Child(panel, 1);
  TTestEntity* y = Child(panel, 0);
  TTestEntity* inner = Child(a, 0);  // a field's own parts come right after it
  // The panel is outside the chain, so it is missing from the result, but its children stand in
  // its place at order 1: y (0), then x (1). Then come a (2) with inner directly after it, and b
  // (3).
  EXPECT_EQ(root->GetEditChain(), (std::vector<TCustomScenarioEntity*>{y, x, a, inner, b}));
  // This looks at direct children only and does not descend, so the panel's fields are absent
  // here.
  EXPECT_EQ(root->GetSortedChildren(true), (std::vector<TCustomScenarioEntity*>{a, b}));
  EXPECT_EQ(root->FirstEditStop(), nullptr);
  b->SetEditStop(true);
  x->SetEditStop(true);
  // The first stop is decided by chain position, not by which flag was set first: x comes before
  // b.
  EXPECT_EQ(root->FirstEditStop(), x);
  EXPECT_EQ(panel->GetEditChain(), (std::vector<TCustomScenarioEntity*>{y, x}));
}

TEST_F(EntityTreeTest, AnEntityCannotBePlacedInsideItself) {
  TTestEntity* a = Child(root.get());
  TTestEntity* b = Child(a);
  // Covers both forms of the cycle, the entity itself and one of its descendants. Either would
  // make every walk up the parents endless. The check comes before any change, so the old parent
  // remains.
  for (TTestEntity* inside : {a, b})
    EXPECT_EQ(MessageOf([&] { a->SetParentEntity(inside); }), "Сущность не может быть вложена в саму себя"_cp);
  EXPECT_EQ(a->GetParentEntity(), root.get());
}

TEST_F(EntityTreeTest, FreeingAParentLeavesNoChildPointingBack) {
  // Children owned elsewhere outlive their parent and no longer name it.
  auto parent = std::make_unique<TTestEntity>(nullptr);
  TTestEntity* child = Child(parent.get());
  // The child is a component of the root, so it is still alive here and safe to query. The dying
  // parent has to clear the child's back pointer itself.
  parent.reset();
  EXPECT_EQ(child->GetParentEntity(), nullptr);
  EXPECT_EQ(child->GetIndex(), -1);
}

TEST_F(EntityTreeTest, FlagsRunTheirHooksWithTheChangedBitsOnly) {
  // All three hooks write to one list, and the added 0x80 and the plain 0x40 tell them apart. A
  // single comparison then checks the order, the bits and the absence of extra calls.
  struct TFlagEntity : public TCustomScenarioEntity {
    explicit TFlagEntity() : TCustomScenarioEntity(nullptr) {}
    void StateFlagsChanged(uint8_t changed) override { Changed.push_back(changed); }
    void BehaviorFlagsChanged(uint8_t changed) override { Changed.push_back(changed | 0x80); }
    void SelectedChanged() override { Changed.push_back(0x40); }
    std::vector<uint8_t> Changed;
  } e;
  e.SetStateFlags(kEntityLoading | kEntityClipboard);
  e.SetStateFlags(kEntityLoading | kEntityClipboard);
  e.SetStateFlags(kEntityClipboard);
  e.SetBehaviorFlags(kEntityFollowsSelection);
  e.SetSelected(1);
  e.SetSelected(1);
  // Setting both state bits reports 3, and setting them again reports nothing. Dropping the
  // loading bit reports only that bit, 1, although the clipboard bit is still set.
  EXPECT_EQ(e.Changed, (std::vector<uint8_t>{3, 1, 0x82, 0x40}));
  EXPECT_FALSE(e.IsLoading());
}

// ---- control ----

TEST_F(EntityTreeTest, BuildingTwiceBuildsOneControlAndASecondControlIsRefused) {
  TTestEntity* e = Child(root.get());
  e->BuildControl();
  // The built flag stops the second call. Without it a new item would replace the first one while
  // the entity still referred to the old control.
  e->BuildControl();
  EXPECT_EQ(e->Builds, 1);
  EXPECT_TRUE(e->GetStateFlags() & kEntityControlBuilt);
  EXPECT_EQ(e->GetControl(), e->Item());
  EXPECT_EQ(EntityOfControl(e->Item()), e);
  EXPECT_EQ(EntityOfControl(nullptr), nullptr);

  TEntityTestItem other;
  // An entity that has a control refuses another one, and the refusal must come before the other
  // item is tied to the entity, as the next check shows.
  EXPECT_EQ(MessageOf([&] { e->SetControl(&other); }), kComponentAssigned);
  EXPECT_EQ(EntityOfControl(&other), nullptr);

  TTestEntity* below = Child(e);
  int freed = 0;
  below->Freed = &freed;
  // Afterwards `below` is a dangling pointer, although its component owner, the root, is still
  // alive. The entity itself stays usable and can build its control again.
  e->ReleaseControl();
  EXPECT_EQ(freed, 1) << "releasing the control frees the children";
  EXPECT_EQ(e->GetControl(), nullptr);
  EXPECT_FALSE(e->GetStateFlags() & kEntityControlBuilt);
  e->SetControl(nullptr);  // changes nothing
  EXPECT_EQ(e->Adapter(), nullptr);
  e->BuildControl();
  EXPECT_EQ(e->Builds, 2);
}

TEST_F(EntityTreeTest, AfterLoadShowsABuiltControlOnlyWhenAsked) {
  TTestEntity* shown = Child(root.get());
  TTestEntity* hidden = Child(root.get());
  TTestEntity* unbuilt = Child(root.get());
  shown->BuildControl();
  hidden->BuildControl();
  hidden->SetShowAfterLoad(false);
  // shown never sets the option, so showing is the default. The unbuilt entity has the same
  // default but no control, and so nothing is shown for it.
  for (TTestEntity* e : {shown, hidden, unbuilt}) e->AfterLoad();
  EXPECT_EQ(shown->Shows, 1);
  EXPECT_EQ(hidden->Shows, 0);
  EXPECT_EQ(unbuilt->Shows, 0);
}

TEST_F(EntityTreeTest, GetEntityKindTakesTheFirstNonZeroKindUpTheParents) {
  struct TKindEntity : public TTestEntity {
    explicit TKindEntity(platform::TComponent* owner) : TTestEntity(owner) {}
    int32_t EntityKind() const override { return 3; }
  };
  auto* grid = new TKindEntity(root.get());
  grid->SetParentEntity(root.get());
  TTestEntity* column = Child(grid);
  // The column's own kind is 0, so the search goes up one step and takes 3 from the grid. When no
  // parent gives a kind, or there is no entity at all, the answer is 0.
  EXPECT_EQ(GetEntityKind(column), 3);
  EXPECT_EQ(GetEntityKind(root.get()), 0);
  EXPECT_EQ(GetEntityKind(nullptr), 0);
}

// ---- followers ----

class EntityFollowerTest : public EntityTreeTest {
 protected:
  TTestEntity* Placed(TRect bounds) {
    TTestEntity* e = Child(root.get());
    // The bounds come before BuildControl because CreateControl copies them into the new item
    // once.
    e->InitialBounds = bounds;
    e->BuildControl();
    return e;
  }
};

TEST_F(EntityFollowerTest, FollowersMoveWithTheEdgeOfTheMasterTheyLieBeyond) {
  // The master goes from (100, 100, 200, 150) to (110, 120, 260, 190): left +10, top +20, right +60,
  // bottom +40.
  struct TCase {
    TRect follower;
    int32_t dx, dy;
  };
  // Each axis is decided separately against the master's old bounds. For {200, 100, 240, 120},
  // left 200 >= old right 200 takes the right edge's +60, while top 100 < old bottom 150 takes the
  // top edge's +20, giving {260, 120, 300, 140}. The follower is shifted by these amounts and
  // keeps its size.
  const TCase cases[] = {
      {{20, 100, 90, 120}, 10, 20},    // left of the right edge, above the bottom edge
      {{200, 100, 240, 120}, 60, 20},  // left exactly at the old right edge
      {{100, 150, 200, 170}, 10, 40},  // top exactly at the old bottom edge
      {{210, 160, 250, 180}, 60, 40},  // beyond both
      {{199, 149, 230, 170}, 10, 20},  // one short of both
  };
  for (const TCase& c : cases) {
    TTestEntity* master = Placed({100, 100, 200, 150});
    TTestEntity* follower = Placed(c.follower);
    follower->Link().Follow(master);
    master->Item()->SetItemBoundsRect({110, 120, 260, 190});
    const TRect& f = c.follower;
    EXPECT_EQ(follower->Item()->Bounds, (TRect{f.Left + c.dx, f.Top + c.dy, f.Right + c.dx, f.Bottom + c.dy}))
        << f.Left << "," << f.Top;
    // The remembered bounds have to advance with every move, because the next shift is measured
    // from them. A follower keeps its own as well, since it may have followers too.
    EXPECT_EQ(master->LastBounds(), (TRect{110, 120, 260, 190}));
    EXPECT_EQ(follower->LastBounds(), follower->Item()->Bounds) << "the follower saw its own move";
    delete master;  // takes the follower with it
  }
}

TEST_F(EntityFollowerTest, ALoadingMasterMovesNoFollowerButKeepsItsNewBounds) {
  TTestEntity* master = Placed({100, 100, 200, 150});
  TTestEntity* follower = Placed({20, 100, 90, 120});
  follower->Link().Follow(master);
  // During loading the followers receive their own stored positions, so shifting them as well
  // would misplace them. The master still records its new bounds; otherwise the first move after
  // loading would include the loading jump.
  master->SetStateFlags(kEntityLoading);
  master->Item()->SetItemBoundsRect({0, 0, 50, 50});
  EXPECT_EQ(follower->Item()->Bounds, (TRect{20, 100, 90, 120}));
  EXPECT_EQ(master->LastBounds(), (TRect{0, 0, 50, 50}));
}

TEST_F(EntityFollowerTest, MasterIdsAreUniqueAmongSiblingsAndResolveFindsBothSides) {
  TTestEntity* field1 = Child(root.get());
  TTestEntity* field2 = Child(root.get());
  TTestEntity* label1 = Child(root.get());
  TTestEntity* label2 = Child(root.get());
  TTestEntity* label3 = Child(root.get());
  // With 7 already taken by a sibling, field2 gets 8 when it is first followed. An ID used twice
  // among siblings would make a follower's stored reference ambiguous.
  field1->Link().SetMasterID(7);
  label1->Link().Follow(field1);
  label2->Link().Follow(field2);
  label3->Link().Follow(field2);
  EXPECT_EQ(field2->Link().GetMasterID(), 8);
  // The slave ID is held by the follower and repeats the master ID of the entity it follows. It
  // does not number the follower itself.
  EXPECT_EQ(label1->Link().GetSlaveID(), 7);
  EXPECT_TRUE(field1->Link().IsMaster());
  EXPECT_FALSE(label1->Link().IsMaster());
  // The first follower resolves first; the master still finds the second.
  label2->Link().Resolve();
  EXPECT_EQ(label2->Link().GetMaster(), field2);
  EXPECT_EQ(field2->Link().GetFollowerCount(), 2);
  EXPECT_EQ(label3->Link().GetMaster(), field2);
  // A follower that turns to another master leaves the first one's list.
  label3->Link().Follow(field1);
  EXPECT_EQ(field2->Link().GetFollowerCount(), 1);
  EXPECT_EQ(field1->Link().GetFollowerCount(), 2);
  // The two followers have indexes 0 and 1, so 2 is the first index past the end and raises
  // instead of returning null.
  EXPECT_THROW(field1->Link().GetFollower(2), EKxException);
}

TEST_F(EntityFollowerTest, DeletingAMasterDeletesItsFollowersAndDeletingAFollowerLeavesTheList) {
  int freed = 0;
  TTestEntity* master = Child(root.get());
  TTestEntity* kept = Child(root.get());
  TTestEntity* deleted = Child(root.get());
  for (TTestEntity* e : {master, kept, deleted}) e->Freed = &freed;
  kept->Link().Follow(master);
  deleted->Link().Follow(master);
  EXPECT_EQ(master->Link().GetFollowerCount(), 2);
  // A follower must leave its master's list while being destroyed, or the later release of the
  // master would delete it again.
  delete deleted;
  EXPECT_EQ(master->Link().GetFollowerCount(), 1);
  EXPECT_EQ(master->Link().GetFollower(0), kept);
  EXPECT_EQ(freed, 1);
  // Frees the master and its one remaining follower, so the count goes from 1 to 3.
  master->Release();
  EXPECT_EQ(freed, 3);
  EXPECT_EQ(root->GetChildCount(), 0);
}

TEST_F(EntityFollowerTest, FreeingChildrenWithMastersAndFollowersFreesEachOnce) {
  int freed = 0;
  for (int i = 0; i < 3; ++i) {
    TTestEntity* master = Child(root.get());
    TTestEntity* follower = Child(root.get());
    master->Freed = follower->Freed = &freed;
    follower->Link().Follow(master);
    follower->Link().Resolve();
  }
  // Freeing a master also removes its follower from the same child list, so the list can shrink by
  // two in one step. A loop that relied on a count or index taken earlier would run past the end
  // or free an entity twice.
  root->FreeChildren();
  EXPECT_EQ(freed, 6);
  EXPECT_EQ(root->ComponentCount(), 2) << "only the link and the signal are left";
}

// ---- data sources and own keys ----

class EntityDataTest : public EntityTreeTest, public test::TDSPairFixture {
 protected:
  // A form: a root with a directory and data sources at 1..n, named, of a class, list or not.
  struct TForm {
    std::unique_ptr<TTestEntity> Root;
    TTestEntity* Field = nullptr;
  };
  // The directory and the group belong to the root only, so the field has to find its directory
  // through its parents and makes no data sources. The form flag is what FindOwnerForm looks for.
  TForm MakeForm() {
    TForm form;
    form.Root = std::make_unique<TTestEntity>(nullptr);
    form.Root->SetDirectory(std::make_unique<TDSDirectory>());
    form.Root->SetStateFlags(kEntityForm);
    form.Root->Group = client.get();
    form.Field = new TTestEntity(form.Root.get());
    form.Field->SetParentEntity(form.Root.get());
    return form;
  }
  // The new data source belongs to the root and takes the next directory index, so the order of
  // these calls decides the indexes the tests expect. Without a type no class address is set.
  TCustomDataSource* AddSource(TTestEntity& root, std::string_view name, TType* type, bool isList) {
    TCustomDataSource* ds = root.CreateOwnDataSource(true);
    ds->SetName(name);
    if (type) ds->SetClassAddr(std::make_unique<TOMTypeAddr>(type->IDT));
    ds->SetIsList(isList);
    return ds;
  }
  // The returned cell belongs to the caller, which is why the tests wrap it in a TCellPtr at once.
  static PCell SaveKeys(TCustomScenarioEntity& e) {
    TObjMaker record;
    e.SaveToMaker(record);
    return record.ExtractObject(true);
  }
  // The maker takes a non-const cell, hence the cast. The cell stays with the caller, which may
  // load the same one into several forms.
  static void LoadKeys(TCustomScenarioEntity& e, const TCell* cell) {
    TObjMaker record(const_cast<PCell>(cell), false);
    e.LoadFromMaker(record);
  }
  static bool HasKey(const TCell* cell, std::string_view key) {
    TObjMaker record(const_cast<PCell>(cell), false);
    return TComponentSaver::FindValue(record, key) != nullptr;
  }
};

TEST_F(EntityDataTest, OwnDataSourcesTakeTheNextDirectoryIndexAndAreFoundFromBelow) {
  TForm form = MakeForm();
  TCustomDataSource* a = AddSource(*form.Root, "a", fx.Order, true);
  TCustomDataSource* b = AddSource(*form.Root, "b", fx.Client, false);
  EXPECT_EQ(a->GetDirectoryIndex(), 1);
  EXPECT_EQ(b->GetDirectoryIndex(), 2);
  EXPECT_EQ(form.Field->GetDirectory(), form.Root->GetDirectory());
  EXPECT_EQ(form.Field->FindDirectoryOwner(), form.Root.get());
  EXPECT_EQ(form.Field->FindOwnerForm(), form.Root.get());
  EXPECT_EQ(form.Field->CollectDataSources(true)->GetCount(), 2);
  EXPECT_EQ(form.Field->CollectDataSources(false)->GetItem(1), b);
  EXPECT_EQ(form.Field->CreateOwnDataSource(true), nullptr) << "the field makes none of its own";

  // Binding the root is enough for the field to find a, because the search goes up the parents
  // until it meets a bound data source. Binding the field itself later takes effect at the field
  // first.
  form.Root->SetDataSource(a);
  EXPECT_EQ(form.Field->FindBoundDataSource(), a);
  form.Field->SetDataSource(b);
  EXPECT_EQ(form.Field->GetDSIndex(), 2);
  // A data source freed elsewhere leaves the binding and the own list.
  delete b;
  EXPECT_EQ(form.Field->GetDataSource(), nullptr);
  EXPECT_EQ(form.Field->GetDSIndex(), 0);
  EXPECT_EQ(form.Root->OwnDataSources().size(), 1u);

  // Moved under a parent without a directory, the cached directory is forgotten.
  TTestEntity elsewhere(nullptr);
  form.Field->SetParentEntity(&elsewhere);
  EXPECT_EQ(form.Field->GetDirectory(), nullptr);
  form.Field->SetParentEntity(form.Root.get());
}

TEST_F(EntityDataTest, OwnKeysRoundTripAndDSIndexBindsAfterLoad) {
  TForm form = MakeForm();
  AddSource(*form.Root, "Заказы"_cp, fx.Order, true);
  TCustomDataSource* clients = AddSource(*form.Root, "Клиенты"_cp, fx.Client, false);
  form.Field->SetDataSource(clients);
  form.Field->Link().SetMasterID(4);
  form.Field->Link().SetSlaveID(2);
  TCellPtr rootKeys(SaveKeys(*form.Root));
  TCellPtr fieldKeys(SaveKeys(*form.Field));
  EXPECT_TRUE(HasKey(rootKeys.get(), kKeyOwnDSList));
  EXPECT_FALSE(HasKey(rootKeys.get(), kKeyDSIndex)) << "written only when non-zero";
  EXPECT_TRUE(HasKey(rootKeys.get(), kKeyLink)) << "always written";
  EXPECT_FALSE(HasKey(fieldKeys.get(), kKeyOwnDSList));

  // The copy starts with no data sources of its own, so whatever it holds after loading came from
  // the saved keys.
  TForm copy = MakeForm();
  copy.Root->SetStateFlags(kEntityForm | kEntityLoading);
  copy.Field->SetStateFlags(kEntityLoading);
  LoadKeys(*copy.Root, rootKeys.get());
  // The index is known as soon as the keys are read, but the data source it names may not exist
  // yet in a general load. Binding therefore waits for AfterLoad, which looks up slot 2 in the
  // form's directory.
  LoadKeys(*copy.Field, fieldKeys.get());
  ASSERT_EQ(copy.Root->OwnDataSources().size(), 2u);
  EXPECT_EQ(copy.Root->OwnDataSources()[1]->GetName(), "Клиенты"_cp);
  EXPECT_EQ(copy.Root->GetDirectory()->GetDataSource(2), copy.Root->OwnDataSources()[1]);
  EXPECT_EQ(copy.Field->GetDSIndex(), 2);
  EXPECT_EQ(copy.Field->Link().GetMasterID(), 4);
  EXPECT_EQ(copy.Field->Link().GetSlaveID(), 2);
  EXPECT_EQ(copy.Field->GetDataSource(), nullptr) << "bound only after load";
  copy.Root->SetStateFlags(kEntityForm);
  copy.Field->SetStateFlags(0);
  copy.Field->AfterLoad();
  EXPECT_EQ(copy.Field->GetDataSource(), copy.Root->OwnDataSources()[1]);

  // Saved again, the same keys come out byte for byte.
  TCellPtr again(SaveKeys(*copy.Field));
  // The sizes are asserted first so that the byte comparison cannot read past the shorter cell.
  ASSERT_EQ(GetCellSize(again.get()), GetCellSize(fieldKeys.get()));
  EXPECT_EQ(0, memcmp(again.get(), fieldKeys.get(), GetCellSize(again.get())));
}

TEST_F(EntityDataTest, DamagedOwnKeysRaiseAClearErrorAndChangeNothing) {
  TForm form = MakeForm();
  AddSource(*form.Root, "a", fx.Order, true);
  struct TCase {
    const char* what;
    std::function<void(TObjMaker&)> damage;
  };
  // Each case overwrites one key in an otherwise valid record, so the error can only come from
  // that key. In the third one the list itself is a record, but its first item is the number 5
  // where a record is expected.
  const TCase cases[] = {
      {"DSIndex not an integer", [](TObjMaker& r) { TComponentSaver::StoreValue(r, kKeyDSIndex, MakeStrCell("2")); }},
      {"OwnDSList not a record", [](TObjMaker& r) { TComponentSaver::StoreValue(r, kKeyOwnDSList, MakeIntCell(1)); }},
      {"OwnDSList item not a record",
       [](TObjMaker& r) {
         TObjMaker list;
         list.SetInt(1, 5);
         TComponentSaver::StoreValue(r, kKeyOwnDSList, list.ExtractObject(true));
       }},
      {"Link not a record", [](TObjMaker& r) { TComponentSaver::StoreValue(r, kKeyLink, MakeStrCell("x")); }},
  };
  for (const TCase& c : cases) {
    TObjMaker record;
    form.Root->SaveToMaker(record);
    c.damage(record);
    EXPECT_THROW(form.Root->LoadFromMaker(record), EKxException) << c.what;
    // The old data source is still there after the error, so the new keys must be checked before
    // the existing list is given up.
    EXPECT_EQ(form.Root->OwnDataSources().size(), 1u) << c.what;
    EXPECT_EQ(form.Root->GetDSIndex(), 0) << c.what;
  }
}

TEST_F(EntityDataTest, ADSIndexNamingNoClientDataSourceIsAnInvalidCastAndAnEmptySlotBindsNothing) {
  TForm form = MakeForm();
  AddSource(*form.Root, "a", fx.Order, true);
  // A server-side data source in slot 3.
  TCustomDataSource* foreign = NewServer(0);
  // The index is set first, so the data source already has its number when it joins the directory.
  foreign->SetDirectoryIndex(3);
  foreign->SetDirectory(form.Root->GetDirectory());
  // Slot 2 is empty, 99 lies past the end and -1 before the start; all three bind nothing without
  // an error. Slot 3 is occupied by a data source of the wrong side, which raises.
  for (int32_t index : {2, 3, 99, -1}) {
    TObjMaker record;
    TComponentSaver::StoreValue(record, kKeyDSIndex, MakeIntCell(index));
    form.Field->LoadFromMaker(record);
    if (index == 3)
      EXPECT_THROW(form.Field->AfterLoad(), EInvalidCast);
    else
      EXPECT_NO_THROW(form.Field->AfterLoad()) << index;
    EXPECT_EQ(form.Field->GetDataSource(), nullptr) << index;
  }
}

TEST_F(EntityDataTest, AClipboardCopyCarriesOnlyTheDataSourceAndAPasteBindsTheSameOneOrNone) {
  TForm form = MakeForm();
  AddSource(*form.Root, "x", fx.Client, false);
  TCustomDataSource* orders = AddSource(*form.Root, "Заказы"_cp, fx.Order, true);
  form.Field->SetDataSource(orders);
  form.Field->Link().SetMasterID(3);
  // The flag switches what SaveToMaker writes: the three ordinary keys, whose indexes and IDs make
  // sense only inside their own form, give way to one key that describes the data source.
  form.Field->SetStateFlags(kEntityClipboard);
  TCellPtr copied(SaveKeys(*form.Field));
  for (std::string_view key : {kKeyOwnDSList, kKeyDSIndex, kKeyLink}) EXPECT_FALSE(HasKey(copied.get(), key)) << key;
  EXPECT_TRUE(HasKey(copied.get(), kKeyClipboardDataSource));

  // The target form has, at various indexes, data sources like and unlike the copied one.
  struct TCase {
    std::string_view name;
    bool sameClass;
    bool isList;
    bool binds;
  };
  // A candidate must agree in name, class and list flag together. The name is compared whole and
  // with case, and the class exactly, so a data source of fx.SubOrder does not stand in for one of
  // fx.Order.
  const TCase cases[] = {
      {"Заказы"_cp, true, true, true},  {"Заказы"_cp, false, true, false}, {"Заказы"_cp, true, false, false},
      {"заказы"_cp, true, true, false}, {"Заказ"_cp, true, true, false},
  };
  for (const TCase& c : cases) {
    TForm target = MakeForm();
    AddSource(*target.Root, "other", fx.Client, true);
    TCustomDataSource* candidate =
        AddSource(*target.Root, c.name, c.sameClass ? fx.Order : fx.SubOrder, c.isList);
    target.Field->SetStateFlags(kEntityLoading | kEntityClipboard);
    LoadKeys(*target.Field, copied.get());
    // Loading only keeps the record. The search waits for AfterLoad, which drops the record
    // whether or not a match was found, so that a later AfterLoad does not bind again.
    EXPECT_NE(target.Field->PendingClipboardRecord(), nullptr);
    target.Field->SetStateFlags(0);
    EXPECT_NO_THROW(target.Field->AfterLoad());
    EXPECT_EQ(target.Field->GetDataSource(), c.binds ? candidate : nullptr) << c.sameClass << c.isList << c.name.size();
    EXPECT_EQ(target.Field->PendingClipboardRecord(), nullptr) << "consumed";
  }

  // Copied without a bound data source: nothing is written; a damaged pending record binds nothing.
  TForm plain = MakeForm();
  plain.Field->SetStateFlags(kEntityClipboard);
  EXPECT_FALSE(HasKey(TCellPtr(SaveKeys(*plain.Field)).get(), kKeyClipboardDataSource));
  // The inner record has the right outer shape but holds a number and a text that is no address.
  // Unlike damaged ordinary keys, a bad clipboard record is ignored: the paste goes on without a
  // data source.
  TObjMaker damaged;
  TObjMaker inner;
  inner.SetInt(1, 5);
  inner.SetStr(2, "not an address");
  TComponentSaver::StoreValue(damaged, kKeyClipboardDataSource, inner.ExtractObject(true));
  plain.Field->LoadFromMaker(damaged);
  plain.Field->SetStateFlags(0);
  EXPECT_NO_THROW(plain.Field->AfterLoad());
  EXPECT_EQ(plain.Field->GetDataSource(), nullptr);
}

TEST_F(EntityDataTest, FollowingSelectionsSubscribesToTheBoundClientDataSource) {
  TForm form = MakeForm();
  // The cast holds because the root's CreateDataSource asks the group for exactly this class.
  auto* first = static_cast<TEntityClientDS*>(AddSource(*form.Root, "a", fx.Order, true));
  auto* second = static_cast<TEntityClientDS*>(AddSource(*form.Root, "b", fx.Order, true));
  TTestEntity& field = *form.Field;
  field.SetDataSource(first);
  first->SelectionArrivedSignal().Emit(nullptr);
  EXPECT_EQ(field.Selections, 0) << "not following yet";
  field.SetBehaviorFlags(kEntityFollowsSelection);
  first->SelectionArrivedSignal().Emit(nullptr);
  EXPECT_EQ(field.Selections, 1);
  // Both signals are emitted after the rebinding, but the count rises only from 1 to 2: the old
  // data source is no longer heard, and the new one is heard without setting the flag again.
  field.SetDataSource(second);
  first->SelectionArrivedSignal().Emit(nullptr);
  second->SelectionArrivedSignal().Emit(nullptr);
  EXPECT_EQ(field.Selections, 2) << "the subscription moved with the binding";
  field.SetBehaviorFlags(0);
  second->SelectionArrivedSignal().Emit(nullptr);
  EXPECT_EQ(field.Selections, 2);

  // The loading bit reaches the bound data source.
  field.SetStateFlags(kEntityLoading);
  EXPECT_TRUE(second->IsLoadingMark());
  field.SetStateFlags(0);
  EXPECT_FALSE(second->IsLoadingMark());
}

TEST_F(EntityDataTest, ReleasingTheControlFreesTheOwnDataSourcesAndTheirBinding) {
  TForm form = MakeForm();
  TCustomDataSource* a = AddSource(*form.Root, "a", fx.Order, true);
  form.Root->SetDataSource(a);
  form.Field->SetDataSource(a);
  form.Root->BuildControl();
  // Releasing frees the children as well, so form.Field dangles from here on and only the root may
  // be used. The freed data source must also leave slot 1 of the directory, which itself stays
  // alive.
  form.Root->ReleaseControl();
  EXPECT_TRUE(form.Root->OwnDataSources().empty());
  EXPECT_EQ(form.Root->GetDataSource(), nullptr);
  EXPECT_EQ(form.Root->GetDirectory()->GetDataSource(1), nullptr);
  EXPECT_EQ(form.Root->GetChildCount(), 0);
}

}  // namespace
}  // namespace kx
