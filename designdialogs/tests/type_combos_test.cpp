// The type combos: what each drop-down tree offers and in which order, how a choice is taken, read back,
// kept and dropped over a refill; and the extra entries of the entity selection.
#include "designdialogs/type_combos.h"

#include "controls/check_box.h"
#include "controls/kx_tree.h"
#include "designdialogs/om_pickers.h"
#include "designdialogs/tests/design_world.h"

namespace kx::test {
namespace {

using platform::VK_RETURN;

// Fills the type drop-downs from the model in fx and reads their trees back, then runs the entity
// selection dialog with extra entries. A combo test makes its combo, calls Refresh to fill the
// list, and looks items up by type address. Choices go in through TypeComboSelectAddr or the open
// list and come back from TypeComboGetSelected, which gives null when nothing is chosen. The
// fixture counts OnChange calls, so a real change can be told from a repeated choice. The dialog
// test queues its input with Steps before SelectEntity, because that call returns only once the
// dialog has closed.
class TypeCombosTest : public DesignWorld {
 protected:
  template <class T>
  T* NewCombo() {
    auto* combo = new T(form);
    combo->SetParent(desktop);
    combo->SetBounds(10, 10, 250, 24);
    // Hooked up before the first Refresh, so the count also takes in changes that a refill makes,
    // not just those from a direct choice.
    combo->OnChange = [this](TObject*) { ++changes; };
    return combo;
  }
  // The item that shows the type; none.
  static TKxCustomTreeItem* Find(TKxTree& tree, const TOMTypeAddr& address) {
    return FindEntityTreeItem(tree, &address);
  }
  int changes = 0;
};

TEST_F(TypeCombosTest, TheHierarchyComboOffersTheClassesBelowClassExpandedAndSorted) {
  auto* combo = NewCombo<TKxTypeHierarchyCombo>();
  combo->Refresh();
  TKxTree& tree = combo->List();
  EXPECT_FALSE(tree.RowSelect());
  EXPECT_TRUE(tree.ShowLines());
  EXPECT_TRUE(tree.ShowButtons());
  // "Класс" itself is not shown; "Суперкласс" and "Стандартный класс" are its children.
  EXPECT_EQ(Texts(tree.Items()), Strings({"Стандартный класс"_cp, "Суперкласс"_cp}));
  TKxCustomTreeItem* order = Find(tree, AddrOf(fx->Order));
  ASSERT_NE(order, nullptr);
  EXPECT_TRUE(order->GetParentItem()->Expanded());
  TKxCustomTreeItem* sub = Find(tree, AddrOf(fx->SubOrder));
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->GetParentItem(), order) << "nested by hierarchy";
  EXPECT_EQ(Find(tree, TOMTypeAddr(10)), nullptr) << "no atomic types";
  EXPECT_EQ(TypeComboGetSelected(*combo), nullptr);
}

TEST_F(TypeCombosTest, AChoiceIsShownBoundKeptOverARefillAndDroppedWhenItsTypeGoes) {
  auto* combo = NewCombo<TKxTypeHierarchyCombo>();
  combo->Refresh();
  const TOMTypeAddr client = AddrOf(fx->Client);
  TypeComboSelectAddr(*combo, &client);
  std::unique_ptr<TOMTypeAddr> chosen = TypeComboGetSelected(*combo);
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->IDT, fx->Client->IDT);
  EXPECT_EQ(combo->GetText(), std::string("Клиент"_cp));
  EXPECT_EQ(changes, 1);
  TypeComboSelectAddr(*combo, &client);
  EXPECT_EQ(changes, 1) << "the same choice again changes nothing";

  combo->Refresh();
  ASSERT_NE(TypeComboGetSelected(*combo), nullptr) << "still offered: still chosen";
  EXPECT_EQ(TypeComboGetSelected(*combo)->IDT, fx->Client->IDT);

  // The flag is set straight on the model's type; the combo is read again only after the Refresh
  // below has rebuilt its list.
  fx->Client->Deleted = true;
  combo->Refresh();
  EXPECT_EQ(TypeComboGetSelected(*combo), nullptr);
  EXPECT_EQ(combo->GetText(), "");
  // One change from choosing the client and one from the refill that dropped it; the repeated
  // choice and the first refill added none.
  EXPECT_EQ(changes, 2);

  // An address no item shows (an atomic type, an attribute) chooses nothing.
  const TOMTypeAddr text(10);
  TypeComboSelectAddr(*combo, &text);
  EXPECT_EQ(TypeComboGetSelected(*combo), nullptr);
  const TOMAttrAddr name = AttrAddr(fx->Order, fx->OrderName);
  TypeComboSelectAddr(*combo, &name);
  EXPECT_EQ(TypeComboGetSelected(*combo), nullptr);
  // The choice was empty before both calls and stays empty, so the count remains at 2.
  EXPECT_EQ(changes, 2);
}

TEST_F(TypeCombosTest, TheDropDownTakesTheHotItemAndShowsTheChoiceWhenOpened) {
  auto* combo = NewCombo<TKxTypeHierarchyCombo>();
  combo->Refresh();
  combo->DropDown();
  TKxTree& tree = combo->List();
  EXPECT_EQ(tree.GetSelectedItem(), nullptr);
  TKxCustomTreeItem* order = Find(tree, AddrOf(fx->Order));
  // Both the selection and the focus are put on the item, so the test does not depend on which of
  // them AcceptHotItem reads.
  tree.SelectItem(order);
  tree.FocusItem(order);
  combo->AcceptHotItem();
  EXPECT_FALSE(combo->IsDroppedDown());
  ASSERT_NE(TypeComboGetSelected(*combo), nullptr);
  EXPECT_EQ(TypeComboGetSelected(*combo)->IDT, fx->Order->IDT);

  // No Refresh comes between the two openings, so the item pointer found earlier can still be
  // compared with the tree's selection.
  combo->DropDown();
  EXPECT_EQ(tree.GetSelectedItem(), order) << "opening shows the chosen type";
  combo->CloseUp();
}

TEST_F(TypeCombosTest, TheTypesComboShortListAndAllTypes) {
  auto* combo = NewCombo<TOMTypesCombo>();
  combo->Refresh();
  TKxTree& tree = combo->List();
  EXPECT_EQ(Texts(tree.Items()), Strings({"строка"_cp, "Логика"_cp, "Дата"_cp, "Число"_cp})) << "in that order";
  // "Число" carries its descendants, nested and expanded.
  TKxCustomTreeItem* discrete = Find(tree, TOMTypeAddr(20));
  ASSERT_NE(discrete, nullptr);
  EXPECT_EQ(discrete->GetParentItem(), Find(tree, TOMTypeAddr(15)));
  EXPECT_EQ(discrete->GetCount(), 7);
  EXPECT_TRUE(discrete->Expanded());
  EXPECT_EQ(Find(tree, AddrOf(fx->Client)), nullptr) << "no class in the short list";

  const TOMTypeAddr number(15);
  TypeComboSelectAddr(*combo, &number);
  ASSERT_NE(TypeComboGetSelected(*combo), nullptr);
  // No Refresh follows: the toggle itself has to refill the list. Items are looked up anew
  // afterwards, as pointers found before it may belong to the old list.
  combo->ShowAllBox()->SetChecked(true);
  EXPECT_EQ(TypeComboGetSelected(*combo), nullptr) << "toggling clears the choice";
  // Every atomic type and every class, without the roots "Атомарные" and "Класс".
  EXPECT_EQ(Find(tree, TOMTypeAddr(2)), nullptr);
  EXPECT_EQ(Find(tree, TOMTypeAddr(29)), nullptr);
  TKxCustomTreeItem* sub = Find(tree, AddrOf(fx->SubOrder));
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->GetParentItem(), Find(tree, AddrOf(fx->Order)));
  EXPECT_EQ(Texts(tree.Items()).back(), std::string("Стандартный класс"_cp)) << "the classes come after the atoms";
  ASSERT_NE(Find(tree, TOMTypeAddr(3)), nullptr);
  // With the roots left out, type 3 stands at the top level and has no parent item.
  EXPECT_EQ(Find(tree, TOMTypeAddr(3))->GetParentItem(), nullptr);

  TSize size{0, 0};
  combo->GetDropDownSize(size);
  EXPECT_EQ(size.cy, kTypesComboDropDownHeight);
}

// ---- extra entries of the entity selection ----

class SelectEntityExtraTest : public DesignWorld {
 protected:
  TOMSelectEntityDialog* Find() {
    for (int i = 0; i < form->ControlCount(); ++i)
      if (auto* d = dynamic_cast<TOMSelectEntityDialog*>(form->Controls(i))) return d;
    return nullptr;
  }
};

TEST_F(SelectEntityExtraTest, ExtraAttributesAreOfferedAtTheTopOnceAndComeBackChosen) {
  const TOMTypeAddr client = AddrOf(fx->Client);
  const TOMAttrAddr orders = AttrAddr(fx->Order, fx->Orders);
  const TOMAttrAddr name = AttrAddr(fx->Client, fx->ClientName);  // shown by the tree already
  TSelectEntityRequest request;
  request.RootAddr = &client;
  // The request holds plain pointers, so the addresses must outlive SelectEntity. The null entry
  // checks that a gap in the list does no harm.
  request.Extra = {&orders, &name, nullptr};
  // Stays at -1 if the step never runs, which differs from 0, the count when the name is not in
  // the tree; 1 is expected.
  int32_t nameItems = -1;
  bool extraShown = false;
  Steps({[&] {
           TOMSelectEntityDialog* d = Find();
           // A failed ASSERT leaves only this lambda, not the test, so extraShown records that the
           // step got as far as the extra entry.
           ASSERT_NE(d, nullptr);
           TKxTree& tree = *d->Tree();
           nameItems = 0;
           for (int32_t i = 0; i < tree.Items().Count(); ++i)
             if (TOMTreeManager::SameAddr(GetControlEntityAddr(tree.Items().GetItem(i)), &name)) ++nameItems;
           TKxCustomTreeItem* extra = ItemOf(tree.Items(), orders);
           ASSERT_NE(extra, nullptr);
           extraShown = true;
           tree.SelectItem(extra);
         },
         [&] { backend->PressKey(VK_RETURN); }});
  std::unique_ptr<TOMAddr> chosen = DesignDialogs()->SelectEntity(request);
  StopSteps();
  EXPECT_TRUE(extraShown);
  EXPECT_EQ(nameItems, 1) << "an entry the tree shows is not added twice";
  const auto* attr = dynamic_cast<const TOMAttrAddr*>(chosen.get());
  // The cast gives null both for an empty result and for an address that is not an attribute's, so
  // this one check covers both.
  ASSERT_NE(attr, nullptr);
  EXPECT_EQ(attr->IDT, fx->Order->IDT);
  EXPECT_EQ(attr->IDA, fx->Orders->IDA);
}

}  // namespace
}  // namespace kx::test
