// The data tree in run and design mode: labels, object lists following their groups' selections,
// recursive lists, the check for children, the action rules and what a damaged form does at run time.
#include <gtest/gtest.h>

#include "controls/kx_menu.h"
#include "dataparts/tests/dp_tree_world.h"
#include "scenario/data_part.h"
#include "scenario/selection_setting.h"
#include "platform/ui/application.h"

namespace kx {
namespace {

// Runs a data tree in run and design mode against server halves scripted in the same process. A
// typical test fills the store, adds form data sources, builds a template tree and hands it to
// MakeTree, then switches the mode and reads the items back from the control. The number given to
// ListOf is the position in which AddSource was called, counted from 1. Sources have to be added
// before MakeTree, which moves their directory into the tree. Selections and actions are brought
// up to date by Run(), so it stands between a change and most of the checks.
class DPTreeRunTest : public test::DPTreeWorld {
 protected:
  // Groups 1 and 2 at the top, 3 under 1; goods 11 in group 3, 12 in group 2.
  void FillShop() {
    // The last field is the parent group of a group or the group of a good. Only groups 1 and 2
    // have 0 there, so they alone are listed at the top.
    store = {{1, test::kTreeGroupClass, 0},
             {2, test::kTreeGroupClass, 0},
             {3, test::kTreeGroupClass, 1},
             {11, test::kTreeGoodsClass, 3},
             {12, test::kTreeGoodsClass, 2}};
  }
  // Root -> recursive groups (source 1) -> goods (source 2, linked to the groups by their group).
  TDPTreeItemDSList* MakeShopTree() {
    FillShop();
    TClDataSource* groups = AddSource("Groups", test::kTreeGroupClass);
    TClDataSource* goods = AddSource("Goods", test::kTreeGoodsClass);
    TDSLink* link = goods->CreateLink();
    // The scripted server compares this attribute of each good with the group fixed on the link:
    // with group 2 as master, good 12 stays and good 11 drops out.
    link->SetSlaveRefAddr(std::make_unique<TOMAttrAddr>(test::kTreeGoodsClass, test::kTreeGroupAttr, 0));
    link->SetMaster(groups);
    auto root = std::make_unique<TDPTreeItemRoot>(nullptr);
    auto list = ListOf(1);
    // With a master fixed on the parent attribute the server half lists the sub-groups of that
    // master instead of the top groups, so group 1 yields group 3.
    list->SetRecursiveRef(std::make_unique<TOMAttrAddr>(test::kTreeGroupClass, test::kTreeParentAttr, 0));
    list->AddChild(ListOf(2));
    // The root owns the list from here on. The raw pointer stays usable because MakeTree moves the
    // whole template tree without copying it.
    auto* groupsTemplate = static_cast<TDPTreeItemDSList*>(root->AddChild(std::move(list)));
    MakeTree(std::move(root));
    return groupsTemplate;
  }
  // Root -> one list of goods (source 1), goods 11, 12, 13 in the store.
  TDPTreeItemDSList* MakeGoodsList() {
    // The source gets no link, so no master filters the rows and all three goods are listed in
    // store order.
    store = {{11, test::kTreeGoodsClass, 0}, {12, test::kTreeGoodsClass, 0}, {13, test::kTreeGoodsClass, 0}};
    AddSource("Goods", test::kTreeGoodsClass);
    auto root = std::make_unique<TDPTreeItemRoot>(nullptr);
    auto* goods = static_cast<TDPTreeItemDSList*>(root->AddChild(ListOf(1)));
    MakeTree(std::move(root));
    return goods;
  }
  void Expand(TKxCustomTreeItem* item) {
    item->SetExpanded(true);
    // The rows of the new level are there to be read only after this, so callers can look at the
    // children as soon as Expand returns.
    Run();
  }
};

TEST_F(DPTreeRunTest, ALabelBuiltTwiceKeepsOneItem) {
  auto root = std::make_unique<TDPTreeItemRoot>(nullptr);
  auto label = std::make_unique<TDPTreeItemLabel>(nullptr);
  label->Text = "Каталог"_cp;
  auto* shown = root->AddChild(std::move(label));
  MakeTree(std::move(root));
  StartRunMode();
  // Run mode has already built the label once. This second call on the same item list has to find
  // that item and keep it, so the count stays 1.
  shown->BuildItems(control->Items());
  ASSERT_EQ(control->Items().Count(), 1);
  EXPECT_EQ(static_cast<TKxTreeItem*>(control->Items().GetItem(0))->Text(), "Каталог"_cp);
}

TEST_F(DPTreeRunTest, ANewOrderMovesTheItemsAndAGoneObjectPassesTheSelectionOn) {
  TDPTreeItemDSList* goods = MakeGoodsList();
  StartRunMode();
  TKxTreeItemList& items = control->Items();
  ASSERT_EQ(ObjectsIn(items), (std::vector<uint32_t>{11, 12, 13}));
  EXPECT_EQ(control->GetSelectedItem(), items.GetItem(0)) << "the first item is selected after a rebuild";
  // The pointers are kept across the refresh to tell a moved item from a new one that shows the
  // same object.
  TKxCustomTreeItem* first = items.GetItem(0);
  TKxCustomTreeItem* third = items.GetItem(2);

  // The server half lists rows in store order, so reversing the store is what changes the order of
  // the selection.
  std::reverse(store.begin(), store.end());
  RefreshList(items, *goods);
  EXPECT_EQ(ObjectsIn(items), (std::vector<uint32_t>{13, 12, 11}));
  EXPECT_EQ(items.GetItem(0), third) << "existing items are moved, not made again";
  EXPECT_EQ(items.GetItem(2), first);

  // The selected object goes: the item now at its index is selected.
  control->SelectItem(items.GetItem(1));
  Run();
  // After the reversal good 12 is at index 1. Without it the list is 13, 11, and the selection
  // passes to 11, which now has index 1.
  Remove(12);
  RefreshList(items, *goods);
  EXPECT_EQ(ObjectsIn(items), (std::vector<uint32_t>{13, 11}));
  EXPECT_EQ(control->GetSelectedItem(), items.GetItem(1));
  // The selected last one goes: the new last is selected.
  Remove(11);
  // Index 1 is past the end once only good 13 is left, so the selection falls back to index 0.
  RefreshList(items, *goods);
  EXPECT_EQ(ObjectsIn(items), (std::vector<uint32_t>{13}));
  EXPECT_EQ(control->GetSelectedItem(), items.GetItem(0));
  // Everything goes: nothing is selected.
  Remove(13);
  RefreshList(items, *goods);
  EXPECT_EQ(items.Count(), 0);
  EXPECT_EQ(control->GetSelectedItem(), nullptr);
}

TEST_F(DPTreeRunTest, SelectingAnObjectPinsItInTheTemplatesDataSource) {
  MakeGoodsList();
  StartRunMode();
  // The rebuild selects the first item, so choosing good 13 at index 2 is a real change of
  // selection.
  control->SelectItem(control->Items().GetItem(2));
  Run();
  // The scripted half fills this map when command 27 arrives, so the value proves that the choice
  // reached the server and not just the client object.
  EXPECT_EQ(pinned[formSources[0]->GetNumber()], 13u);
  ASSERT_NE(formSources[0]->GetCurrentObject(), nullptr);
  EXPECT_EQ(formSources[0]->GetCurrentObject()->DataAddr().GetObjectID(), 13u);
  EXPECT_EQ(formSources[0]->GetWindowSize(), 1u);
}

TEST_F(DPTreeRunTest, ARecursiveListShowsSubObjectsUnderObjectsAndTheChildTemplatesUnderLeaves) {
  MakeShopTree();
  StartRunMode();
  TKxTreeItemList& top = control->Items();
  ASSERT_EQ(ObjectsIn(top), (std::vector<uint32_t>{1, 2}));
  // Group 1 has sub-group 3, so the recursive selection is not empty and the child template for
  // goods gets no turn.
  Expand(top.GetItem(0));
  EXPECT_EQ(ObjectsIn(top.GetItem(0)->Items()), (std::vector<uint32_t>{3})) << "sub-groups, not goods";
  TKxCustomTreeItem* sub = top.GetItem(0)->GetChild(0);
  // No group names 3 as its parent. The recursive selection comes back empty and the goods list
  // takes its place, with good 11.
  Expand(sub);
  EXPECT_EQ(ObjectsIn(sub->Items()), (std::vector<uint32_t>{11})) << "a leaf group shows its goods";
  Expand(top.GetItem(1));
  EXPECT_EQ(ObjectsIn(top.GetItem(1)->Items()), (std::vector<uint32_t>{12}));
}

TEST_F(DPTreeRunTest, AnEmptySelectionUnderAnExpandedItemRemovesItsExpandMark) {
  MakeShopTree();
  // Added after MakeShopTree, which assigns the whole store, and before run mode, so that the
  // first selection already contains it.
  store.push_back({4, test::kTreeGroupClass, 0});  // a group with nothing in it
  StartRunMode();
  // Group 3 is not at the top, so the top rows are 1, 2, 4 and the empty group has index 2.
  TKxCustomTreeItem* empty = control->Items().GetItem(2);
  ASSERT_EQ(ObjectOf(empty), 4u);
  // The mark stands before the server was asked about children. Only the expansion below finds out
  // that there are none.
  EXPECT_TRUE(empty->HasChildrenFlag());
  Expand(empty);
  EXPECT_EQ(empty->GetCount(), 0);
  EXPECT_FALSE(empty->HasChildrenFlag());
}

TEST_F(DPTreeRunTest, TwoListsUnderOneParentFollowTheOneWhoseItemsComeFirst) {
  store = {{11, test::kTreeGoodsClass, 0}, {1, test::kTreeGroupClass, 0}};
  AddSource("Goods", test::kTreeGoodsClass);
  AddSource("Groups", test::kTreeGroupClass);
  auto root = std::make_unique<TDPTreeItemRoot>(nullptr);
  auto* goods = root->AddChild(ListOf(1));
  root->AddChild(ListOf(2));
  MakeTree(std::move(root));
  StartRunMode();
  // Both lists have a row to offer, good 11 and group 1, so a count of 1 shows that one list gave
  // way. The item's Data names the template that made it.
  ASSERT_EQ(control->Items().Count(), 1);
  EXPECT_EQ(control->Items().GetItem(0)->Data, goods);
}

TEST_F(DPTreeRunTest, CheckChildsProbesTheMarkedEmptyItemsOneByOne) {
  MakeShopTree();
  store.push_back({4, test::kTreeGroupClass, 0});
  store.push_back({5, test::kTreeGroupClass, 0});
  tree->SetCheckChilds(true);
  StartRunMode();
  EXPECT_TRUE(tree->CheckTimer()->Enabled());
  auto marked = [&] {
    int n = 0;
    for (int32_t i = 0; i < control->Items().Count(); ++i) n += control->Items().GetItem(i)->CanExpand();
    return n;
  };
  // The top rows are groups 1, 2, 4 and 5, and each starts with an expand mark.
  ASSERT_EQ(marked(), 4);
  // The timer handler is called by hand, so the test does not wait for real time. The first probe
  // takes the last item, index 3.
  tree->CheckChildsTimer();  // group 5: empty
  Run();
  EXPECT_EQ(marked(), 3);
  EXPECT_FALSE(control->Items().GetItem(3)->HasChildrenFlag());
  EXPECT_TRUE(tree->CheckTimer()->Enabled()) << "probing goes on while items were probed";
  // Three marked top items are left. Six rounds are enough to probe them and then to find nothing
  // more to do, which is when the timer goes off.
  for (int i = 0; i < 6; ++i) {
    tree->CheckChildsTimer();
    Run();
  }
  EXPECT_EQ(marked(), 2) << "groups 1 and 2 have children and keep their buttons";
  // A probe leaves the rows it found in the tree: good 12 is under group 2 although the test never
  // expanded that item.
  EXPECT_EQ(ObjectsIn(control->Items().GetItem(1)->Items()), (std::vector<uint32_t>{12}));
  EXPECT_FALSE(control->Items().GetItem(0)->Expanded());
  EXPECT_FALSE(tree->CheckTimer()->Enabled());
}

// A check pass holds the painting of the form around the tree and of the tree itself: the groups it makes
// and fills are drawn once after the pass, not item by item while it runs.
TEST_F(DPTreeRunTest, ACheckPassHoldsThePaintingOfTheFormAndTheTree) {
  MakeShopTree();
  store.push_back({4, test::kTreeGroupClass, 0});
  tree->SetCheckChilds(true);
  StartRunMode();
  TKxCustomPanel* holder = tree->HoldingForm();
  ASSERT_NE(holder, nullptr);
  std::vector<std::pair<bool, bool>> heldAtRefresh;
  // The scripted server runs this hook while it handles a refresh request, so the lock counts are
  // read in the middle of the pass.
  onRefresh = [&] { heldAtRefresh.emplace_back(holder->PaintLockCount() > 0, control->ClientPanel().PaintLockCount() > 0); };
  tree->CheckChildsTimer();
  // Cleared before Run(), whose refreshes lie outside the pass, and before the locals captured by
  // reference go out of scope.
  onRefresh = nullptr;
  // With no refresh recorded, the loop below would check nothing and still pass.
  ASSERT_FALSE(heldAtRefresh.empty()) << "the probe asked for the group's rows inside the pass";
  for (auto [formHeld, treeHeld] : heldAtRefresh) {
    EXPECT_TRUE(formHeld);
    EXPECT_TRUE(treeHeld);
  }
  EXPECT_EQ(holder->PaintLockCount(), 0) << "released after the pass";
  EXPECT_EQ(control->ClientPanel().PaintLockCount(), 0);
  Run();
}

// Every list template binds Delete (and Enter, Insert): the key runs the action of the selected item's
// template, not stop at the hidden one of a template listed before it.
TEST_F(DPTreeRunTest, AKeyRunsTheShownActionOfTheSelectedItemsTemplate) {
  TDPTreeItemDSList* groups = MakeShopTree();
  auto* goods = static_cast<TDPTreeItemDSList*>(groups->Child(0));
  // Delete is enabled for the goods alone. The groups template, which comes first, keeps its
  // Delete hidden.
  goods->SetDeleteEnabled(true);
  StartRunMode();
  TKxCustomTreeItem* group = control->Items().GetItem(1);  // group 2 holds good 12
  Expand(group);
  ASSERT_EQ(ObjectsIn(group->Items()), (std::vector<uint32_t>{12}));
  control->SelectItem(group->Items().GetItem(0));
  Run();
  // These two conditions make the key press meaningful: the same key is bound to a hidden action
  // of the first template and a shown one of the second.
  ASSERT_FALSE(groups->DeleteAction()->Visible());
  ASSERT_TRUE(goods->DeleteAction()->Visible());
  // The answer is no, so the recorded question is the only trace the key leaves.
  answer = mrNo;
  control->SetFocus();
  Run();
  backend->PressKey(platform::VK_DELETE);
  Run();
  EXPECT_EQ(questions.size(), 1u) << "the goods' Delete asked";
}

TEST_F(DPTreeRunTest, TheActionsFollowTheSelectionAndTheMenuPutsSelectAndCreateFirst) {
  TDPTreeItemDSList* groups = MakeShopTree();
  StartRunMode();
  auto* goods = static_cast<TDPTreeItemDSList*>(groups->Child(0));
  // Nothing selected: only the top list may create.
  control->ClearSelection();
  // The rebuild had selected the first item, hence the explicit clearing before the state without
  // a selection can be checked.
  Run();
  EXPECT_TRUE(groups->CreateAction()->Visible());
  EXPECT_FALSE(goods->CreateAction()->Visible());
  // A group selected: the recursive list may create under it (its first child is a group), its goods
  // list may not while sub-groups come first.
  control->SelectItem(control->Items().GetItem(0));
  Run();
  EXPECT_TRUE(groups->EditAction()->Visible());
  EXPECT_FALSE(goods->EditAction()->Visible());
  Expand(control->Items().GetItem(0));
  // Item 0 is already selected. Going to item 1 and back makes a new selection change now that
  // sub-group 3 is loaded.
  control->SelectItem(control->Items().GetItem(1));
  control->SelectItem(control->Items().GetItem(0));
  Run();
  EXPECT_TRUE(groups->CreateAction()->Visible());
  EXPECT_FALSE(goods->CreateAction()->Visible());
  // A leaf group: its goods come first.
  Expand(control->Items().GetItem(1));
  control->SelectItem(control->Items().GetItem(0));
  control->SelectItem(control->Items().GetItem(1));
  Run();
  EXPECT_TRUE(goods->CreateAction()->Visible());
  EXPECT_FALSE(groups->DeleteAction()->Visible()) << "DeleteEnabled is off";

  TKxPopupMenu* menu = tree->Popup();
  ASSERT_GE(menu->Items().Count(), 4);
  EXPECT_EQ(menu->Items().Items(0)->Action(), goods->SelectAction()) << "the last template's Select first";
  EXPECT_EQ(menu->Items().Items(1)->Action(), goods->CreateAction());
}

TEST_F(DPTreeRunTest, DeleteAsksAndDeletesOnlyOnYes) {
  TDPTreeItemDSList* goods = MakeGoodsList();
  goods->SetDeleteEnabled(true);
  StartRunMode();
  control->SelectItem(control->Items().GetItem(1));
  Run();
  EXPECT_TRUE(goods->DeleteAction()->Visible());
  goods->DeleteAction()->Execute();
  // The question hook joins caption and text with a bar. It returns the fixture's default answer,
  // no, until the test sets another.
  EXPECT_EQ(questions, (std::vector<std::string>{std::string("Удаление|Продолжить ?"_cp)}));
  EXPECT_TRUE(deletes.empty()) << "the answer was no";
  answer = mrYes;
  goods->DeleteAction()->Execute();
  EXPECT_EQ(deletes.size(), 1u);
}

TEST_F(DPTreeRunTest, DesignModeShowsTheWholeTemplateStructureWithPlaceholders) {
  MakeShopTree();
  auto* label = new TDPTreeItemLabel(nullptr);
  label->Text = "Метка"_cp;
  tree->RootTemplate()->AddChild(std::unique_ptr<TDPTreeItemCustom>(label));
  // The tree now shows a copy, so the checks below also prove that Clone carries over the nested
  // lists and the label's text. The earlier template pointers are not used after this.
  tree->SetRootTemplate(tree->RootTemplate()->Clone());
  // StartRunMode is avoided here because it requests refreshes itself, which would spoil the check
  // that no selection was received.
  session.RunMode = false;
  tree->UpdateHint();
  TKxTreeItemList& top = control->Items();
  ASSERT_EQ(top.Count(), 2);
  EXPECT_EQ(static_cast<TKxTreeItem*>(top.GetItem(0))->Text(), "Список \"Groups\""_cp);
  EXPECT_EQ(static_cast<TKxTreeItem*>(top.GetItem(1))->Text(), "Метка"_cp);
  ASSERT_EQ(top.GetItem(0)->GetCount(), 1);
  EXPECT_TRUE(top.GetItem(0)->Expanded());
  EXPECT_EQ(static_cast<TKxTreeItem*>(top.GetItem(0)->GetChild(0))->Text(), "Список \"Goods\""_cp);
  EXPECT_EQ(formSources[0]->SelectionsReceived(), 0) << "design mode asks the server for nothing";
}

TEST_F(DPTreeRunTest, ABadDSIndexOrAForeignRecursiveRefLeavesAListWithoutSourceAndTheTreeUsable) {
  store = {{11, test::kTreeGoodsClass, 0}};
  AddSource("Goods", test::kTreeGoodsClass);
  // The second source is not a list, so a list template pointing at index 2 must end up without a
  // source.
  AddSource("Current", test::kTreeGoodsClass, false);
  auto root = std::make_unique<TDPTreeItemRoot>(nullptr);
  // Only two sources exist, so index 9 finds none.
  auto* nowhere = static_cast<TDPTreeItemDSList*>(root->AddChild(ListOf(9)));
  auto* notAList = static_cast<TDPTreeItemDSList*>(root->AddChild(ListOf(2)));
  auto foreign = ListOf(1);
  // The reference belongs to the groups' class while source 1 holds goods. Only the reference is
  // lost; the list keeps its source.
  foreign->SetRecursiveRef(std::make_unique<TOMAttrAddr>(test::kTreeGroupClass, test::kTreeParentAttr, 0));
  auto* goods = static_cast<TDPTreeItemDSList*>(root->AddChild(std::move(foreign)));
  MakeTree(std::move(root));
  tree->CheckTemplates();
  EXPECT_EQ(nowhere->GetDataSource(), nullptr);
  EXPECT_EQ(nowhere->DSIndex(), 9) << "the stored index stays";
  EXPECT_EQ(notAList->GetDataSource(), nullptr);
  EXPECT_EQ(goods->GetDataSource(), formSources[0]);
  EXPECT_EQ(goods->RecursiveRef(), nullptr) << "a reference of another class is dropped";
  StartRunMode();
  // The third template still shows its row although the two before it have no source.
  EXPECT_EQ(ObjectsIn(control->Items()), (std::vector<uint32_t>{11}));
  EXPECT_FALSE(nowhere->CreateAction()->Visible());
  EXPECT_FALSE(nowhere->EditAction()->Visible());
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

TEST_F(DPTreeRunTest, AControlFreedBeforeTheTreeIsForgotten) {
  MakeGoodsList();
  StartRunMode();
  control->Free();
  // TearDown frees the control if this pointer is set, so it is cleared to avoid freeing it twice.
  control = nullptr;
  EXPECT_EQ(tree->TreeControl(), nullptr);
  tree->Rebuild();  // nothing to build into
  tree->UpdateHint();
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

TEST_F(DPTreeRunTest, ADoubleClickInASelectionFormSendsTheSelectionStepInsteadOfEditing) {
  TDPTreeItemDSList* goods = MakeGoodsList();
  auto* setting = new TClientSetting(nullptr, 1, transport.get(), group.get(), nullptr);
  std::vector<int32_t> steps;
  // Stands in for the server half of the setting and records the first number of every step
  // command sent to it.
  transport->RegisterHandler(setting->GetRemoteName(), [&](int32_t command, TObjMaker& request, TObjMaker*) {
    if (command == kSettingStep) steps.push_back(request.GetInt(1));
  });
  setting->SetEditedSource(formSources[0]);
  tree->SetOwnSetting(setting);
  StartRunMode();
  control->SelectItem(control->Items().GetItem(1));
  Run();
  EXPECT_TRUE(goods->SelectAction()->Visible());
  EXPECT_EQ(goods->GetDefaultAction(), goods->SelectAction());
  tree->TreeDblClick();
  Run();
  EXPECT_EQ(steps, (std::vector<int32_t>{0}));
  EXPECT_EQ(goods->ModalCaller(), nullptr) << "no edit form opened";
  // The tree is detached before the setting is deleted, so it holds no pointer to a freed object.
  tree->SetOwnSetting(nullptr);
  delete setting;
  // Outside a selection form the double click's action is Edit, and in design mode Properties.
  EXPECT_EQ(goods->GetDefaultAction(), goods->EditAction());
  // No rebuild follows: the default action is worked out from the session's mode at the moment of
  // the call.
  session.RunMode = false;
  EXPECT_EQ(goods->GetDefaultAction(), goods->PropertiesAction());
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

TEST_F(DPTreeRunTest, AGroupWhoseSelectionFailsRaisesAndTheTreeStaysUsable) {
  MakeShopTree();
  StartRunMode();
  TKxCustomTreeItem* first = control->Items().GetItem(0);
  refreshFailure = "selection too large";
  bool expanded = true;
  try {
    // The handler is called directly so that the exception comes out into this try block.
    tree->ItemExpanding(first, expanded);
    ADD_FAILURE() << "the failure was swallowed";
  } catch (const EKxException& e) {
    EXPECT_EQ(std::string(e.what()), "selection too large");
  }
  // While this text is set every refresh fails, so it has to go before the second attempt.
  refreshFailure.reset();
  EXPECT_EQ(ObjectsIn(control->Items()), (std::vector<uint32_t>{1, 2}));
  // The failed attempt must not count as loaded: the same item, expanded again, gets its sub-group
  // 3.
  Expand(first);
  EXPECT_EQ(ObjectsIn(first->Items()), (std::vector<uint32_t>{3})) << "expanding again asks again";
  control->SelectItem(control->Items().GetItem(1));
  Run();
  // Selecting group 2 still pins it at the server, so the failure has not broken the form's own
  // source either.
  EXPECT_EQ(pinned[formSources[0]->GetNumber()], 2u);
}

}  // namespace
}  // namespace kx
