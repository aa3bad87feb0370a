// The embedding connection panel over "Отдел.Адрес": the interface attributes of the embedded class
// with an array's elements, the connection element offered or fixed by the address, a source chosen in
// the route picker, replaced by a second choice and cleared.
#include "designdialogs/embedding_panel.h"

#include <memory>
#include <string>
#include <vector>

#include "controls/combo_box.h"
#include "controls/kx_tree.h"
#include "designdialogs/route_picker.h"
#include "designdialogs/tests/route_world.h"
#include "foundation/cells.h"
#include "foundation/config.h"
#include "scenario/entity_addresses.h"
#include "values/path_atoms.h"

namespace kx::test {
namespace {

// The panel under test is placed straight on the desktop, without a surrounding dialog, so the
// fixture loads its values itself and the tests execute its actions directly.
class EmbeddingPanelTest : public RouteWorld {
 protected:
  // An elem of 0 leaves the connection element open, so the panel offers a choice; a value above 0
  // fixes it in the address. The address is set before LoadValues, which fills the panel from it.
  TOMEmbedPropPanel* NewPanel(int32_t elem) {
    auto* panel = new TOMEmbedPropPanel(form);
    panel->SetParent(desktop);
    panel->SetBounds(0, 0, 500, 300);
    panel->SetAttrAddr(std::make_unique<TOMAttrAddr>(dept, IDA(Dept(), "Адрес"_cp), elem));
    panel->LoadValues();
    return panel;
  }
  // A null item or one of another class also gives an empty text, so a test that must tell a
  // missing row from an empty cell checks the item first.
  static std::string Text(TKxCustomTreeItem* item, int32_t column = 0) {
    auto* row = dynamic_cast<TKxTreeItem*>(item);
    return row ? ToUtf8(row->GetItemValue(column).Text().Text()) : "";
  }
  // Only the given level is searched, not the children, and null is returned when no row has that
  // text.
  static TKxCustomTreeItem* Find(TKxTreeItemList& items, std::string_view utf8) {
    for (int32_t i = 0; i < items.Count(); ++i)
      if (Text(items.GetItem(i)) == utf8) return items.GetItem(i);
    return nullptr;
  }
  // The first match in control order is taken whether visible or not, and null means no such
  // dialog is on the form.
  template <class T>
  T* OpenDialog() {
    for (int i = 0; i < form->ControlCount(); ++i)
      if (auto* d = dynamic_cast<T*>(form->Controls(i))) return d;
    return nullptr;
  }
  // Chooses for the selected item, in the picker, the route to the attribute of "Отдел" named.
  void ChooseInPicker(TOMEmbedPropPanel& panel, std::string_view utf8, std::vector<std::string>* seen = nullptr) {
    // The steps run while ChooseAction is inside the picker: select, confirm, and a fallback that
    // cancels. If OK closes the picker, StopSteps below ends the sequence before the fallback can
    // report a failure.
    Steps({[&] {
             auto* picker = OpenDialog<TOMRouteTreeDialog>();
             ASSERT_NE(picker, nullptr);
             if (seen) *seen = {ToUtf8(picker->GetCaption()->Text())};
             // Top-level items are skipped even if their text matches. The loop doesn't stop at a
             // match, so with several equal names the last one stays selected.
             for (TKxCustomTreeItem* item : picker->RouteTree()->GetAllItems())
               if (Text(item) == utf8 && item->GetParentItem()) picker->RouteTree()->SelectItem(item);
           },
           [&] { OpenDialog<TOMRouteTreeDialog>()->DialogAction(TKxCustomDialog::daOk)->Execute(); },
           [&] {  // no route of that name: the picker is cancelled so that the test goes on
             ADD_FAILURE() << "no route " << utf8;
             OpenDialog<TOMRouteTreeDialog>()->DialogAction(TKxCustomDialog::daCancel)->Execute();
           }});
    panel.ChooseAction()->Execute();
    StopSteps();
  }
};

TEST_F(EmbeddingPanelTest, InterfaceAttributesAndArrayElementsAreListedWithTheOfferedElement) {
  TOMEmbedPropPanel* panel = NewPanel(0);
  ASSERT_TRUE(panel->ElementCombo()->Visible());
  EXPECT_EQ(panel->ElementCombo()->GetCount(), 2);
  // With no element in the address the panel starts at element 1, the first of the two offered.
  EXPECT_EQ(panel->ConnectionElement(), 1);
  ASSERT_NE(panel->Path(), nullptr);
  ASSERT_EQ(panel->Path()->GetCount(), 1);
  // Path positions count from 1. The single step leads from the embedded class back through
  // "Подразделение", and its index is the connection element.
  EXPECT_EQ(panel->Path()->GetId(1), static_cast<uint32_t>(IDA(Address(), "Подразделение"_cp)));
  EXPECT_EQ(panel->Path()->GetIndex(1), 1u);

  TKxTreeItemList& items = panel->Tree()->Items();
  ASSERT_EQ(items.Count(), 2) << "Индекс is no interface attribute";
  TKxCustomTreeItem* lines = Find(items, "Строки");
  ASSERT_NE(lines, nullptr);
  ASSERT_EQ(lines->GetCount(), 2);
  EXPECT_EQ(Text(lines->GetChild(0)), "Первая");
  const auto* second = dynamic_cast<const TOMAttrAddr*>(GetControlEntityAddr(lines->GetChild(1)));
  ASSERT_NE(second, nullptr);
  // Array elements are numbered from 1, so the second child, at position 1, carries element 2 in
  // its address.
  EXPECT_EQ(second->Elem, 2);
  EXPECT_EQ(Text(Find(items, "Город"), 1), "") << "no source yet";

  // Another element rebuilds the path.
  panel->ElementCombo()->SetItemIndex(1);
  EXPECT_EQ(panel->Path()->GetIndex(1), 2u);
}

TEST_F(EmbeddingPanelTest, AnAddressWithAnElementHidesTheChoiceAndUsesItsElement) {
  TOMEmbedPropPanel* panel = NewPanel(2);
  EXPECT_FALSE(panel->ElementCombo()->Visible());
  EXPECT_EQ(panel->ConnectionElement(), 2);
  EXPECT_EQ(panel->Path()->GetIndex(1), 2u);
}

// The sockets of one attribute are followed through choosing, replacing, switching the element and
// clearing; the text in column 1 must agree with them at the stages where both are read.
TEST_F(EmbeddingPanelTest, AChosenSourceIsShownReplacedByANewChoiceAndCleared) {
  TConfigStore(std::string(kRouteTreeDialogStore)).WriteValue("ShowAllCheck", MakeBoolCell(true));
  TOMEmbedPropPanel* panel = NewPanel(0);
  TKxCustomTreeItem* city = Find(panel->Tree()->Items(), "Город");
  ASSERT_NE(city, nullptr);
  panel->Tree()->SelectItem(city);
  EXPECT_TRUE(panel->ChooseAction()->Enabled());
  EXPECT_FALSE(panel->ClearAction()->Enabled());
  const TOMAttrAddr cityAddr(address, IDA(Address(), "Город"_cp), 0);

  std::vector<std::string> seen;
  ChooseInPicker(*panel, "Название", &seen);
  // The streamed part is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(shownErrors.empty()) << shownErrors.front();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "Выбор источника значения");
  EXPECT_EQ(panel->ConnectionSockets(cityAddr).size(), 1u);
  EXPECT_NE(Text(city, 1).find("Название"), std::string::npos) << Text(city, 1);
  EXPECT_TRUE(panel->ClearAction()->Enabled());

  // A second choice replaces the first source.
  ChooseInPicker(*panel, "Шифр");
  // A count of 1 after two choices shows that the old source was removed and not merely joined by
  // the new one.
  ASSERT_EQ(panel->ConnectionSockets(cityAddr).size(), 1u);
  EXPECT_NE(Text(city, 1).find("Шифр"), std::string::npos) << Text(city, 1);

  // The other element of the relation has no source of its own.
  panel->ElementCombo()->SetItemIndex(1);
  // The same address is asked again, yet the answer is empty, because ConnectionSockets depends on
  // the element currently chosen in the combo.
  EXPECT_TRUE(panel->ConnectionSockets(cityAddr).empty());
  EXPECT_EQ(Text(Find(panel->Tree()->Items(), "Город"), 1), "");
  panel->ElementCombo()->SetItemIndex(0);

  // The row is looked up again instead of reusing the old pointer, since switching the element may
  // have rebuilt the tree's items.
  city = Find(panel->Tree()->Items(), "Город");
  panel->Tree()->SelectItem(city);
  panel->ClearAction()->Execute();
  EXPECT_TRUE(panel->ConnectionSockets(cityAddr).empty());
  EXPECT_EQ(Text(city, 1), "");
  EXPECT_FALSE(panel->ClearAction()->Enabled());
}

}  // namespace
}  // namespace kx::test
