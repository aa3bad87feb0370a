// The sorting panels over a model made by the constructor: the list of a relation list's sortings with
// add, change and delete; the sorting panel's defaults, routes picked in the route picker, the relation
// filter shown only for a relation of several elements, and refusals that leave the model as it was.
#include "designdialogs/sorting_panels.h"

#include <memory>
#include <string>
#include <vector>

#include "construction/sorting.h"
#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/data_edit.h"
#include "controls/kx_edit.h"
#include "designdialogs/route_picker.h"
#include "designdialogs/tests/route_world.h"
#include "foundation/cells.h"
#include "foundation/config.h"
#include "foundation/errors.h"
#include "objmodel/meta_routes.h"
#include "scenario/entity_addresses.h"

namespace kx::test {
namespace {

// Runs the list of sortings and the panel of a single sorting against the department, worker and
// shift classes of the base fixture. A sorting is stored as an attribute of the department class,
// so results are read back from that class, from the list's tree, or from a sorting created anew
// from the model. A panel is first given its addresses, then loaded, then edited, and only
// ApplyChanges writes to the model. Where an action opens a dialog, the steps that drive it are
// queued beforehand and stopped afterwards.
class SortingPanelsTest : public RouteWorld {
 protected:
  void SetUp() override {
    RouteWorld::SetUp();
    // The base set-up has to run first, since the attribute is looked up in the class it builds;
    // Staff() relies on this value.
    staff = IDA(Dept(), "Работники"_cp);
  }
  TOMAttrAddr Staff() const { return TOMAttrAddr(dept, staff, 0); }
  TOMAttrAddr WorkerAttr(std::string_view name) const { return TOMAttrAddr(worker, IDA(Worker(), name), 0); }

  // The address is set before LoadValues, which fills the tree from it. Sortings made outside the
  // list later appear only after another LoadValues.
  TOMSortingsPanel* NewList() {
    auto* panel = new TOMSortingsPanel(form);
    panel->SetParent(desktop);
    panel->SetBounds(0, 0, 400, 300);
    panel->SetAttrAddr(std::make_unique<TOMAttrAddr>(Staff()));
    panel->LoadValues();
    return panel;
  }
  // The panel is returned unloaded, so that the test can first choose a base list, defaults or an
  // existing sorting.
  TOMSortingPropPanel* NewSortingPanel() {
    auto* panel = new TOMSortingPropPanel(form);
    panel->SetParent(desktop);
    panel->SetBounds(0, 0, 400, 300);
    return panel;
  }
  // A sorting of Работники by the key attribute, made through the panel; its attribute's IDA.
  int32_t MakeSorting(std::string_view key, bool unique = false) {
    TOMSortingPropPanel* panel = NewSortingPanel();
    panel->SetBaseAttrAddr(std::make_unique<TOMAttrAddr>(Staff()));
    panel->SetKeyDefault(std::make_unique<TOMAttrAddr>(WorkerAttr(key)));
    panel->LoadValues();
    // Set after LoadValues, which fills the box from the sorting and would undo an earlier
    // setting.
    panel->UniqueCheck()->SetChecked(unique);
    panel->ApplyChanges();
    // Taken before Free, as the sorting belongs to the panel.
    const int32_t ida = panel->Sorting()->SortAttrAddr ? panel->Sorting()->SortAttrAddr->IDA : 0;
    panel->Free();
    return ida;
  }
  // Starting from null, NextAttr steps through the class's attributes until it returns false. The
  // names are turned into UTF-8, so tests compare them with plain literals.
  std::vector<std::string> SortingNames() const {
    std::vector<std::string> names;
    for (TAttr* attr = nullptr; Dept().NextAttr(attr);)
      if (constructor->IsSortingAttr(*attr)) names.push_back(ToUtf8(attr->Name));
    return names;
  }
  template <class T>
  T* OpenDialog() {
    for (int i = 0; i < form->ControlCount(); ++i)
      if (auto* d = dynamic_cast<T*>(form->Controls(i))) return d;
    return nullptr;
  }

  int32_t staff = 0;
};

TEST_F(SortingPanelsTest, TheListShowsTheSortingsOfItsListAndDeletesWithoutAQuestion) {
  TOMSortingsPanel* list = NewList();
  EXPECT_EQ(list->Tree()->Items().Count(), 0);
  EXPECT_TRUE(list->Action(TOMSortingsPanel::saAdd)->Enabled());
  EXPECT_FALSE(list->Action(TOMSortingsPanel::saDelete)->Enabled());
  EXPECT_FALSE(list->Action(TOMSortingsPanel::saChange)->Enabled());

  const int32_t byName = MakeSorting("Имя"_cp);
  const int32_t byYears = MakeSorting("Стаж"_cp);
  ASSERT_NE(byName, 0);
  ASSERT_NE(byYears, 0);
  // Both sortings were made through other panels, so the list has to be told to load again.
  list->LoadValues();
  ASSERT_EQ(list->Tree()->Items().Count(), 2);
  auto* first = dynamic_cast<TKxTreeItem*>(list->Tree()->Items().GetItem(0));
  EXPECT_EQ(ToUtf8(first->Text()), "sort_by_Имя");
  EXPECT_EQ(first->GetImageContainer().ImageAddr(), "scroll");
  // Each item carries the address of its sorting's attribute; this one must lead to the sorting by
  // name, the first one made.
  const auto* bound = dynamic_cast<const TOMAttrAddr*>(GetControlEntityAddr(first));
  ASSERT_NE(bound, nullptr);
  EXPECT_EQ(bound->IDA, byName);

  // The sortings of another list of the class are not this list's.
  TOMSortingsPanel* other = new TOMSortingsPanel(form);
  other->SetAttrAddr(std::make_unique<TOMAttrAddr>(dept, IDA(Dept(), "Смены"_cp), 0));
  other->LoadValues();
  EXPECT_EQ(other->Tree()->Items().Count(), 0);

  list->Tree()->SelectItem(first);
  EXPECT_TRUE(list->Action(TOMSortingsPanel::saDelete)->Enabled());
  list->Action(TOMSortingsPanel::saDelete)->Execute();
  // An error raised by the action would be collected here, not thrown into the test.
  EXPECT_TRUE(shownErrors.empty());
  EXPECT_EQ(SortingNames(), std::vector<std::string>{"sort_by_Стаж"});
  // Two items became one without a LoadValues call: deleting refills the list itself.
  EXPECT_EQ(list->Tree()->Items().Count(), 1);
}

TEST_F(SortingPanelsTest, AddingThroughTheHostDialogCreatesTheSortingAndRefillsTheList) {
  TOMSortingsPanel* list = NewList();
  std::string caption;
  // Queued before Execute, which opens the dialog they work on. The first step fills the panel,
  // the second presses OK. A failed ASSERT inside a step returns from that lambda alone, not from
  // the test.
  Steps({[&] {
           auto* host = OpenDialog<TKxPropHostDialog>();
           ASSERT_NE(host, nullptr);
           auto* panel = dynamic_cast<TOMSortingPropPanel*>(host->Panel());
           ASSERT_NE(panel, nullptr);
           caption = ToUtf8(panel->Caption);
           // The route is set directly, without the picker. Some key or filter is required, as
           // applying a sorting with neither is refused.
           panel->EnsureSorting().SetKeyRoute(TMetaRoute::CreateTo(IDA(Worker(), "Стаж"_cp), 0, 0, false));
           // A typed name takes the place of the default, which would have been sort_by_Стаж.
           panel->NameEdit()->Text().SetText("ПоСтажу"_cp);
         },
         [&] { OpenDialog<TKxPropHostDialog>()->DialogAction(TKxCustomDialog::daOk)->Execute(); }});
  list->Action(TOMSortingsPanel::saAdd)->Execute();
  StopSteps();
  EXPECT_EQ(caption, "Создание сортировки");
  EXPECT_EQ(SortingNames(), std::vector<std::string>{"ПоСтажу"});
  ASSERT_EQ(list->Tree()->Items().Count(), 1);
  EXPECT_EQ(ToUtf8(dynamic_cast<TKxTreeItem*>(list->Tree()->Items().GetItem(0))->Text()), "ПоСтажу");
}

TEST_F(SortingPanelsTest, ChangingOpensTheSelectedSortingAndLeavesTheListAsItWas) {
  const int32_t ida = MakeSorting("Имя"_cp);
  TOMSortingsPanel* list = NewList();
  ASSERT_EQ(list->Tree()->Items().Count(), 1);
  // The change action is disabled until an item is selected.
  list->Tree()->SelectItem(list->Tree()->Items().GetItem(0));
  std::string shownName;
  int32_t shownIDA = 0;
  Steps({[&] {
           auto* host = OpenDialog<TKxPropHostDialog>();
           ASSERT_NE(host, nullptr);
           auto* panel = dynamic_cast<TOMSortingPropPanel*>(host->Panel());
           ASSERT_NE(panel, nullptr);
           ASSERT_NE(panel->Sorting(), nullptr);
           // Name and address are copied out while the dialog is open and compared after the
           // action has returned.
           shownName = ToUtf8(panel->NameEdit()->Text().Text());
           shownIDA = panel->Sorting()->SortAttrAddr ? panel->Sorting()->SortAttrAddr->IDA : 0;
           panel->NameEdit()->Text().SetText("ПоИмени"_cp);
         },
         [&] { OpenDialog<TKxPropHostDialog>()->DialogAction(TKxCustomDialog::daOk)->Execute(); }});
  list->Action(TOMSortingsPanel::saChange)->Execute();
  StopSteps();
  EXPECT_EQ(shownName, "sort_by_Имя");
  EXPECT_EQ(shownIDA, ida);
  // The model has the new name, while the tree item checked next still shows the old one.
  EXPECT_EQ(SortingNames(), std::vector<std::string>{"ПоИмени"});
  EXPECT_EQ(ToUtf8(dynamic_cast<TKxTreeItem*>(list->Tree()->Items().GetItem(0))->Text()), "sort_by_Имя")
      << "the list is not refilled after a change";
}

TEST_F(SortingPanelsTest, AnExistingSortingLoadsAndIsRenamedOnApply) {
  // Created as unique, so that loading must tick the box and clearing it below is a real change.
  const int32_t ida = MakeSorting("Имя"_cp, true);
  TOMSortingPropPanel* panel = NewSortingPanel();
  // The address of an existing sorting is given here instead of a base list, so the panel edits
  // that sorting and does not create another.
  panel->SetSortingAddr(std::make_unique<TOMAttrAddr>(dept, ida, 0));
  panel->LoadValues();
  EXPECT_EQ(ToUtf8(panel->NameEdit()->Text().Text()), "sort_by_Имя");
  EXPECT_EQ(panel->BaseEdit()->Text().Text(), GetEntityCaption(GetOMGlobal().GetAttrByAddr(Staff())));
  EXPECT_NE(panel->BaseEdit()->Text().Text().find("Работники"_cp), std::string::npos);
  // The key is described from the worker class, the far end of the list, and not from the
  // department that owns the sorting.
  EXPECT_EQ(ToUtf8(panel->KeyEdit()->Text().Text()), ToUtf8(GetMetaRouteText(&Worker(), panel->Sorting()->KeyRoute.get())));
  EXPECT_NE(panel->KeyEdit()->Text().Text().find("Имя"_cp), std::string::npos);
  EXPECT_EQ(panel->FilterEdit()->Text().Text(), "");
  EXPECT_TRUE(panel->UniqueCheck()->Checked());

  panel->NameEdit()->Text().SetText("ПоИмени"_cp);
  panel->UniqueCheck()->SetChecked(false);
  panel->ApplyChanges();
  // Found under the same IDA: renaming changes the attribute in place.
  const TAttr* attr = Dept().GetAttr(ida);
  ASSERT_NE(attr, nullptr);
  EXPECT_EQ(ToUtf8(attr->Name), "ПоИмени");
  // Created anew from the model, so the check does not depend on what the panel still holds.
  auto reloaded = TSorting::Create(constructor.get(), true, std::make_unique<TAttrAddr>(dept, ida));
  EXPECT_FALSE(reloaded->Unique);
}

TEST_F(SortingPanelsTest, TheRelationFilterShowsOnlyForARelationOfSeveralElements) {
  // Multiplicity 1: hidden, and the stored filter keeps its value on apply.
  const int32_t ida = MakeSorting("Имя"_cp);
  TOMSortingPropPanel* single = NewSortingPanel();
  single->SetSortingAddr(std::make_unique<TOMAttrAddr>(dept, ida, 0));
  single->LoadValues();
  EXPECT_FALSE(single->RelationFilterShown());
  // The stored filter is 3, while the hidden combo gets a selected item of its own. An apply that
  // took its value from the combo would not leave the 3 in place.
  single->Sorting()->SetElem = 3;
  single->RelationFilterCombo()->AddItem("x", "", 1);
  single->RelationFilterCombo()->SetItemIndex(0);
  single->ApplyChanges();
  EXPECT_EQ(single->Sorting()->SetElem, 3);

  // The transfer relation has two elements: "[ Без фильтрации ]" and the other end's element names.
  const int32_t shifts = IDA(Dept(), "Смены"_cp);
  ASSERT_EQ(constructor->GetMultiplicity(*Dept().GetAttr(shifts)), 2);
  TOMSortingPropPanel* panel = NewSortingPanel();
  panel->SetBaseAttrAddr(std::make_unique<TOMAttrAddr>(dept, shifts, 0));
  panel->SetKeyDefault(std::make_unique<TOMAttrAddr>(shift, IDA(Shift(), "Номер"_cp), 0));
  panel->LoadValues();
  ASSERT_TRUE(panel->RelationFilterShown());
  TKxComboBox& combo = *panel->RelationFilterCombo();
  // One entry for no filter plus one for each of the two elements makes three. The first carries
  // 0, and the others carry the element number.
  ASSERT_EQ(combo.GetCount(), 3);
  EXPECT_EQ(ToUtf8(combo.GetItem(0)->Text()), "[ Без фильтрации ]");
  EXPECT_EQ(combo.GetSelectedData(), 0);
  // The element names come from the attribute at the shift's end of the relation, not from the
  // department's.
  const TAttr& opposite = *Shift().GetAttr(IDA(Shift(), "Отделы"_cp));
  EXPECT_EQ(combo.GetItem(2)->Text(), opposite.GetElementName(2));
  // Selects by the number an entry carries, not by its position; the reloaded sorting must then
  // give 2.
  combo.SelectByData(2);
  panel->ApplyChanges();
  ASSERT_NE(panel->Sorting()->SortAttrAddr, nullptr);
  auto reloaded = TSorting::Create(constructor.get(), true, std::make_unique<TAttrAddr>(panel->Sorting()->SortAttrAddr->IDT, panel->Sorting()->SortAttrAddr->IDA));
  EXPECT_EQ(reloaded->SetElem, 2);
}

TEST_F(SortingPanelsTest, DefaultsBecomeRoutesOnlyWhenTheyAreOwnAttributesReachedAsLeaves) {
  // A key default the key tree does not end in (the whole of an array) leaves the key empty.
  TOMSortingPropPanel* panel = NewSortingPanel();
  panel->SetBaseAttrAddr(std::make_unique<TOMAttrAddr>(Staff()));
  panel->SetKeyDefault(std::make_unique<TOMAttrAddr>(WorkerAttr("Телефон"_cp)));
  panel->SetFilterDefault(std::make_unique<TOMAttrAddr>(WorkerAttr("Активен"_cp)));
  panel->LoadValues();
  // Key and filter are judged separately: the key default is dropped, yet the filter default set
  // beside it still becomes a route.
  EXPECT_EQ(panel->Sorting()->KeyRoute, nullptr);
  EXPECT_EQ(panel->KeyEdit()->Text().Text(), "");
  ASSERT_NE(panel->Sorting()->FilterRoute, nullptr);
  EXPECT_EQ(panel->Sorting()->FilterRoute->Last.IDA, IDA(Worker(), "Активен"_cp));

  // A default with a path step is refused before anything shows.
  TOMSortingPropPanel* stepped = NewSortingPanel();
  stepped->SetBaseAttrAddr(std::make_unique<TOMAttrAddr>(Staff()));
  auto far = std::make_unique<TOMAttrAddr>(WorkerAttr("Имя"_cp));
  // The added step makes the address pass through the worker's department, so it no longer names
  // an attribute of the class itself.
  far->AddStep(IDA(Worker(), "Отдел"_cp), 0);
  stepped->SetKeyDefault(std::move(far));
  // A marker text: had loading got as far as filling the controls, it would have been replaced.
  stepped->NameEdit()->Text().SetText("до");
  // Caught by hand, since the message is compared as well as the type.
  try {
    stepped->LoadValues();
    ADD_FAILURE() << "no refusal";
  } catch (const EKxException& e) {
    EXPECT_EQ(std::string(e.what()), std::string(kOwnClassAttrsOnly));
  }
  EXPECT_EQ(stepped->NameEdit()->Text().Text(), "до") << "the panel did not load";
}

TEST_F(SortingPanelsTest, ARefusedApplyCancelsTheUpdateAndStoresNothing) {
  TOMSortingPropPanel* panel = NewSortingPanel();
  panel->SetBaseAttrAddr(std::make_unique<TOMAttrAddr>(Staff()));
  // Neither a key nor a filter default was given, so the new sorting has no route at all, which is
  // what the apply refuses.
  panel->LoadValues();
  // Counts all attributes, so anything left behind by the refused apply would show, even if it did
  // not pass for a sorting.
  const int32_t attrs = Dept().Attrs().GetCount();
  try {
    panel->ApplyChanges();
    ADD_FAILURE() << "no refusal";
  } catch (const EKxException& e) {
    EXPECT_EQ(std::string(e.what()), std::string(kSortingNoKeyNorFilter));
  }
  EXPECT_EQ(Dept().Attrs().GetCount(), attrs);
  EXPECT_TRUE(SortingNames().empty());
  // The model is usable again: a sorting with a key applies.
  panel->Sorting()->SetKeyRoute(TMetaRoute::CreateTo(IDA(Worker(), "Имя"_cp), 0, 0, false));
  // The same panel applies again, which shows that its sorting outlived the refusal and could be
  // completed.
  panel->ApplyChanges();
  EXPECT_EQ(SortingNames().size(), 1u);
}

TEST_F(SortingPanelsTest, TheKeyButtonPicksARouteOfTheKeyTreeAndTheModelWaitsForApply) {
  // Written before PickKey creates the picker, which keeps its settings in this store.
  TConfigStore(std::string(kRouteTreeDialogStore)).WriteValue("ShowAllCheck", MakeBoolCell(true));
  TOMSortingPropPanel* panel = NewSortingPanel();
  panel->SetBaseAttrAddr(std::make_unique<TOMAttrAddr>(Staff()));
  panel->LoadValues();
  int32_t root = 0;
  Steps({[&] {
           auto* picker = OpenDialog<TOMRouteTreeDialog>();
           ASSERT_NE(picker, nullptr);
           // Kept for the check after the dialog: the key tree must start at the worker class,
           // whose attributes the list is sorted by.
           root = picker->RootIDT;
           TKxTreeItemList& items = picker->RouteTree()->Items();
           // The item is found by its text, so the test does not depend on the order of the tree.
           // With no match nothing is selected here, and the route checks below would tell.
           for (int32_t i = 0; i < items.Count(); ++i)
             if (ToUtf8(dynamic_cast<TKxTreeItem*>(items.GetItem(i))->Text()) == "Стаж")
               picker->RouteTree()->SelectItem(items.GetItem(i));
         },
         [&] { OpenDialog<TOMRouteTreeDialog>()->DialogAction(TKxCustomDialog::daOk)->Execute(); }});
  // Changes only the sorting held by the panel; the class gets its new attribute in ApplyChanges.
  panel->PickKey();
  StopSteps();
  EXPECT_EQ(root, worker);
  ASSERT_NE(panel->Sorting()->KeyRoute, nullptr);
  EXPECT_EQ(panel->Sorting()->KeyRoute->Last.IDA, IDA(Worker(), "Стаж"_cp));
  EXPECT_NE(panel->KeyEdit()->Text().Text().find("Стаж"_cp), std::string::npos);
  EXPECT_TRUE(SortingNames().empty()) << "nothing stored before apply";
  panel->ApplyChanges();
  // No name was typed, so it is built from the key picked: sort_by_ and the attribute's name.
  EXPECT_EQ(SortingNames(), std::vector<std::string>{"sort_by_Стаж"});
}

}  // namespace
}  // namespace kx::test
