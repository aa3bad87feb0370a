// The model tree managers over the test object model: the top level of types, what each filter flag
// lets through, elements and the reversed element, disabled addresses, the selection read back,
// refreshing in place, and the class hierarchy and ancestor trees.
#include "designdialogs/om_tree_managers.h"

#include "designdialogs/tests/design_world.h"
#include "objmodel/attrs.h"
#include "objmodel/types.h"
#include "platform/tests/error_text.h"

namespace kx::test {
namespace {

using kx::testing::MessageOf;

// Runs the tree managers against the test object model and compares the items they put into a tree
// with the model's own types and attributes. A test sets flags, a root address or address lists on
// the manager, calls Refresh, and then finds items by the address bound to them. Settings come
// before the Refresh that is to use them. The hierarchy and ancestor managers are made inside
// their tests and work on the fixture's tree or on a second one.
class TreeManagerTest : public DesignWorld {
 protected:
  void SetUp() override {
    // The base fixture goes first, since the manager below is made with the form it provides.
    DesignWorld::SetUp();
    tree = NewTree();
    manager = new TOMTreeManager(form);
    // A manager needs its tree before the first Refresh; without one the call fails with
    // kNoTreeGiven, as RefusalsOfTheManagers checks.
    manager->SetTree(tree);
  }
  // The children of the item bound to the address, filled as an expansion fills them.
  TKxTreeItemList& Open(TKxTreeItemList& items, const TOMAddr& address) {
    // The address must already be shown among these items, so nested levels are opened from the
    // top down: first the class, then its attribute.
    TKxCustomTreeItem* item = ItemOf(items, address);
    EXPECT_NE(item, nullptr) << address.GetText();
    manager->Refresh(item);
    return item->Items();
  }

  TKxTree* tree = nullptr;
  TOMTreeManager* manager = nullptr;
};

TEST_F(TreeManagerTest, TopLevelListsEveryLiveTypeInIDTOrder) {
  manager->Refresh();
  std::vector<int32_t> expected, shown;
  // Type numbers start at 1 and the count is itself a valid number, hence the inclusive bound.
  // Empty slots and deleted types are skipped, so the expected list may have gaps in its
  // numbering.
  for (int32_t idt = 1; idt <= fx->om.GetTypeCount(); ++idt)
    if (TOMType* type = fx->om.GetType(idt); type && !type->IsDeleted()) expected.push_back(idt);
  for (int32_t i = 0; i < tree->Items().Count(); ++i) {
    const auto* address = dynamic_cast<const TOMTypeAddr*>(GetControlEntityAddr(tree->Items().GetItem(i)));
    ASSERT_NE(address, nullptr);
    shown.push_back(address->IDT);
  }
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(shown.back(), fx->SubOrder->IDT) << "standard types first, then the test classes";
  EXPECT_EQ(shown.front(), 1);
}

// The IDAs of the top-level attribute items, in order.
std::vector<int32_t> ShownIDAs(TKxTree& tree) {
  // Items bound to another kind of address, or to none, are passed over and add nothing to the
  // result.
  std::vector<int32_t> idas;
  for (int32_t i = 0; i < tree.Items().Count(); ++i)
    if (const auto* a = dynamic_cast<const TOMAttrAddr*>(GetControlEntityAddr(tree.Items().GetItem(i))))
      idas.push_back(a->IDA);
  return idas;
}

TEST_F(TreeManagerTest, FlagsDecideWhichAttributesAClassShows) {
  const int32_t superObject = 4;  // the standard class's reference to its super object (a plain one here)
  // Each flag adds its own group, and combined groups are merged by slot rather than appended.
  // Plain with back relations gives 4, OrderName, Orders, while adding tfStdAttrs to the plain
  // ones puts 1, 2, 3 in front of 4.
  struct TCase {
    const char* What;
    uint32_t Flags;
    std::vector<int32_t> IDAs;  // the attributes of "Заказ", in slot order
  } cases[] = {
      {"no flags: no children", 0, {}},
      {"plain attributes: neither relation ends nor the standard ones", tfPlainAttrs,
       {superObject, fx->OrderName->IDA}},
      {"direct relations", tfDirectRelations, {fx->OrderClient->IDA, fx->OrderX->IDA, fx->Clients->IDA}},
      {"back relations", tfBackRelations, {fx->Orders->IDA}},
      {"plain and back", tfPlainAttrs | tfBackRelations, {superObject, fx->OrderName->IDA, fx->Orders->IDA}},
      {"with the standard ones", tfPlainAttrs | tfStdAttrs, {1, 2, 3, superObject, fx->OrderName->IDA}},
  };
  for (const TCase& c : cases) {
    // Refresh keeps items that are still valid, so the tree is emptied to make each case start
    // from nothing.
    tree->Items().Clear();
    manager->Flags = c.Flags;
    // With a class as root the top level holds that class's attributes; without a root it holds
    // the types.
    manager->SetRootAddr(std::make_unique<TOMTypeAddr>(AddrOf(fx->Order)));
    manager->Refresh();
    EXPECT_EQ(ShownIDAs(*tree), c.IDAs) << c.What;
  }
}

TEST_F(TreeManagerTest, ArrayElementsAndTheReversedElement) {
  manager->Flags = tfPlainAttrs | tfBackRelations | tfElements;
  const TOMAttrAddr orders = AttrAddr(fx->Order, fx->Orders);
  const TOMAddrList reversed{&orders};
  // An attribute in this list gets one more item besides its numbered elements. Orders has
  // multiplicity 2, so it shows 2 + 1 = 3 items below.
  manager->ReversedElemAttrs = &reversed;
  manager->Refresh();
  TKxTreeItemList& clientAttrs = Open(tree->Items(), AddrOf(fx->Client));
  TKxTreeItemList& phones = Open(clientAttrs, AttrAddr(fx->Client, fx->Phone));
  // The second element shows its number in angle brackets where the other two show a name.
  EXPECT_EQ(Texts(phones), Strings({"Дом"_cp, "<2>", "Работа"_cp}));
  // Elements are numbered from 1; the address without an element number stands for the attribute
  // as a whole.
  for (int32_t e = 1; e <= 3; ++e) EXPECT_NE(ItemOf(phones, AttrAddr(fx->Client, fx->Phone, e)), nullptr) << e;

  TKxTreeItemList& orderAttrs = Open(tree->Items(), AddrOf(fx->Order));
  TKxTreeItemList& ends = Open(orderAttrs, orders);
  ASSERT_EQ(ends.Count(), 3) << "multiplicity 2 and the reversed element";
  // Inside the tree the reversed element is bound as -1, which keeps it apart from elements 1 and
  // 2. It is listed ahead of them.
  EXPECT_NE(ItemOf(ends, AttrAddr(fx->Order, fx->Orders, -1)), nullptr);
  EXPECT_EQ(Texts(ends).front(), std::string(kReversedElementCaption));
  EXPECT_NE(ItemOf(ends, AttrAddr(fx->Order, fx->Orders, 2)), nullptr);

  // The reversed element comes back as element 0.
  tree->SelectItem(ItemOf(ends, AttrAddr(fx->Order, fx->Orders, -1)));
  // The selection comes back as address copies, and here the number is translated: the item bound
  // as -1 is reported with Elem 0.
  const TOMAddrCopies& selected = manager->GetSelectedAddrs();
  ASSERT_EQ(selected.size(), 1u);
  const auto* back = dynamic_cast<const TOMAttrAddr*>(selected[0].get());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Elem, 0);
  EXPECT_EQ(back->IDA, fx->Orders->IDA);

  // An attribute listed as without elements shows none.
  const TOMAttrAddr phone = AttrAddr(fx->Client, fx->Phone);
  const TOMAddrList noElements{&phone};
  manager->NoElementsAttrs = &noElements;
  // With no list to fill, the call just answers whether the address has children. Phone has three
  // elements, yet the answer is false because the list overrides tfElements.
  EXPECT_FALSE(manager->GetChildren(&phone, nullptr));
}

TEST_F(TreeManagerTest, ReferencesExpandIntoTheirClassWithNestedAddresses) {
  manager->Flags = tfPlainAttrs | tfDirectRelations | tfExpandDirectRelations;
  manager->SetRootAddr(std::make_unique<TOMTypeAddr>(AddrOf(fx->Order)));
  manager->Refresh();
  TKxTreeItemList& buyer = Open(tree->Items(), AttrAddr(fx->Order, fx->OrderClient));
  // The address keeps Order as its type although ClientName belongs to Client. The step through
  // OrderClient added next says how to get there: Order, then OrderClient, then ClientName. A
  // plain address of ClientName in Client would not match this item.
  TOMAttrAddr nested(fx->Order->IDT, fx->ClientName->IDA, 0);
  nested.AddStep(fx->OrderClient->IDA, 0);
  EXPECT_NE(ItemOf(buyer, nested), nullptr) << "the path starts at the root class";
}

TEST_F(TreeManagerTest, DisabledAddressesWithoutChildrenAreLeftOut) {
  manager->Flags = tfPlainAttrs | tfElements;
  const TOMAttrAddr name = AttrAddr(fx->Client, fx->ClientName);
  const TOMAttrAddr phone = AttrAddr(fx->Client, fx->Phone);
  // Both attributes are disabled, but only name has nothing below it. Phone has to stay as a way
  // to its elements, so it is shown and merely cannot be selected.
  const TOMAddrList disabled{&name, &phone};
  manager->DisabledAddrs = &disabled;
  manager->SetRootAddr(std::make_unique<TOMTypeAddr>(AddrOf(fx->Client)));
  manager->Refresh();
  EXPECT_EQ(ItemOf(tree->Items(), name), nullptr);
  TKxCustomTreeItem* phoneItem = ItemOf(tree->Items(), phone);
  ASSERT_NE(phoneItem, nullptr) << "it has elements of its own";
  EXPECT_TRUE(phoneItem->Unselectable());
  EXPECT_TRUE(phoneItem->CanExpand());
  phoneItem->SetExpanded(true);
  EXPECT_EQ(phoneItem->GetCount(), 3) << "expanding fills the elements";
}

TEST_F(TreeManagerTest, ASecondRefreshKeepsLiveItemsAndDropsTheOthers) {
  manager->Flags = tfPlainAttrs | tfElements;
  manager->SetRootAddr(std::make_unique<TOMTypeAddr>(AddrOf(fx->Client)));
  manager->Refresh();
  TKxCustomTreeItem* phone = ItemOf(tree->Items(), AttrAddr(fx->Client, fx->Phone));
  ASSERT_NE(phone, nullptr);
  phone->SetExpanded(true);
  tree->SelectItem(phone);
  manager->Refresh();
  // Comparing pointers proves that the item was kept and not rebuilt, which is why its expansion
  // and selection survive.
  EXPECT_EQ(ItemOf(tree->Items(), AttrAddr(fx->Client, fx->Phone)), phone) << "the same item";
  EXPECT_TRUE(phone->Expanded());
  EXPECT_TRUE(phone->Selected());
  // Without elements Phone stays, its element items go.
  manager->Flags = tfPlainAttrs;
  // Refreshing one item applies the changed flags below it and leaves the item itself in place, so
  // the pointer stays usable.
  manager->Refresh(phone);
  EXPECT_EQ(phone->GetCount(), 0);
}

TEST_F(TreeManagerTest, RootAttrsOnlyRefusesASecondItemOfTheSameAddress) {
  manager->Flags = tfPlainAttrs;
  manager->RootAttrsOnly = true;
  // With single selection, choosing the twin could simply move the selection. Allowing several
  // makes the refusal depend on the repeated address alone.
  tree->MultiSelect = true;
  manager->SetRootAddr(std::make_unique<TOMTypeAddr>(AddrOf(fx->Client)));
  manager->Refresh();
  const TOMAttrAddr phone = AttrAddr(fx->Client, fx->Phone);
  const TOMAttrAddr name = AttrAddr(fx->Client, fx->ClientName);
  EXPECT_FALSE(manager->GetChildren(&phone, nullptr)) << "one level only";
  // A copy of an item with the same address, as a second data source would give.
  TKxCustomTreeItem* first = ItemOf(tree->Items(), name);
  auto* twin = TKxTreeItem::CreateIn<TKxTreeItem>(tree);
  // The twin is made directly in the tree and bound to the address that first already has, so two
  // items now stand for one attribute.
  ShowEntityOnControl(twin, &name, kShowBind);
  first->SetSelected(true);
  twin->SetSelected(true);
  EXPECT_FALSE(twin->Selected());
}

TEST_F(TreeManagerTest, RefusalsOfTheManagers) {
  TOMTreeManager alone(nullptr);
  // The manager was never given a tree, and MessageOf returns the text of the error this raises.
  EXPECT_EQ(MessageOf([&] { alone.Refresh(); }), std::string(kNoTreeGiven));
  TOMAncestorsTreeManager ancestors(nullptr);
  ancestors.SetTree(tree);
  auto* item = TKxTreeItem::CreateIn<TKxTreeItem>(tree);
  // The ancestors manager has a tree here, so the refusal is about the argument: Fill does not
  // accept an item.
  EXPECT_EQ(MessageOf([&] { ancestors.Fill(item); }), std::string(kItemNotNil));
}

TEST_F(TreeManagerTest, ClassHierarchyAndAncestors) {
  TOMTypeHierarchyTreeManager hierarchy(nullptr);
  hierarchy.SetTree(tree);
  hierarchy.Refresh();
  // The class is found by address and its parents are opened on the way, so the item ends up below
  // an expanded Order.
  hierarchy.SelectType(AddrOf(fx->SubOrder));
  std::unique_ptr<TOMTypeAddr> selected = hierarchy.GetSelectedTypeAddr();
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(selected->IDT, fx->SubOrder->IDT);
  TKxCustomTreeItem* item = tree->GetSelectedItem();
  ASSERT_NE(item->GetParentItem(), nullptr);
  EXPECT_EQ(dynamic_cast<const TOMTypeAddr*>(GetControlEntityAddr(item->GetParentItem()))->IDT, fx->Order->IDT);
  EXPECT_TRUE(item->GetParentItem()->Expanded());
  // A filter leaves a class and its subtree out.
  hierarchy.OnFilter = [&](TOMType& type) { return type.Index != fx->Order->IDT; };
  // The filter returns false for Order alone. SubOrder would pass it, but it hangs below Order and
  // disappears with it.
  hierarchy.Refresh();
  const TOMTypeAddr subOrder = AddrOf(fx->SubOrder);
  EXPECT_EQ(FindEntityTreeItem(*tree, &subOrder), nullptr);

  // A second tree keeps the hierarchy's items out of the count checked below.
  TKxTree* other = NewTree();
  TOMAncestorsTreeManager ancestors(nullptr);
  ancestors.SetTree(other);
  ancestors.SetTypeAddr(std::make_unique<TOMTypeAddr>(AddrOf(fx->SubOrder)));
  ancestors.Refresh();
  // SubOrder itself is not shown; the tree starts at its ancestor Order and goes on from there to
  // Order's own ancestors.
  ASSERT_EQ(other->Items().Count(), 1);
  const auto* top = dynamic_cast<const TOMTypeAddr*>(GetControlEntityAddr(other->Items().GetItem(0)));
  EXPECT_EQ(top->IDT, fx->Order->IDT);
  EXPECT_GT(other->Items().GetItem(0)->GetCount(), 0) << "the order's own ancestors below it";
}

}  // namespace
}  // namespace kx::test
