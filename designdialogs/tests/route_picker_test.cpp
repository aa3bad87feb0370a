// The route picker: the scanner's routes by group, the filters, the grouping of arrays, mode A and B,
// the function list and its "Все функции", the chosen node after OK and nothing after cancel.
#include "designdialogs/route_picker.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "controls/combo_box.h"
#include "controls/data_edit.h"
#include "controls/kx_memo.h"
#include "designdialogs/tests/route_world.h"
#include "foundation/cells.h"
#include "foundation/config.h"
#include "objmodel/meta_routes.h"

namespace kx::test {
namespace {

// Drives a route tree dialog over the small metadata model and checks which routes, functions and
// final node it offers. Open takes either a scanner or a ready-made tree, hands it to the dialog,
// shows it and calls Run before returning. Store writes settings that the dialog reads as it
// opens, so a test calls it before Open. Leaf builds routes by hand where a test needs exact
// output functions. The tests then work through actions, combos and SelectItem, and read the
// result from SelectedRoute, which GetRouteOfNode turns into a path of steps and a last attribute.
class RoutePickerTest : public RouteWorld {
 protected:
  // A scanner of every data value reachable from Работник (no conditions, every functional).
  std::unique_ptr<TRouteScaner> WorkerScaner() {
    // The scanner holds a raw pointer to the fixture's constructor, so the dialog that owns the
    // scanner has to be freed before TearDown resets the constructor.
    auto scaner = std::make_unique<TRouteScaner>(constructor.get());
    scaner->StartIDT = worker;
    scaner->TargetIDT = 1;
    scaner->ResultKindMask = 172;
    return scaner;
  }
  TOMRouteTreeDialog* Open(std::unique_ptr<TRouteScaner> scaner, std::unique_ptr<TMetaRouteTree> tree,
                           int32_t root) {
    // Returned as a raw pointer; each test that opens a dialog here ends with d->Free().
    auto* dialog = new TOMRouteTreeDialog(form);
    dialog->SetParent(desktop);
    dialog->RootIDT = root;
    // A test passes one source and nullptr for the other, whose setter is then skipped. Both must
    // be set before Show.
    if (scaner) dialog->SetScaner(std::move(scaner));
    if (tree) dialog->SetRouteTree(std::move(tree));
    dialog->Show();
    Run();
    return dialog;
  }
  static void Store(std::string_view key, bool on) {
    TConfigStore(std::string(kRouteTreeDialogStore)).WriteValue(key, MakeBoolCell(on));
  }
  static std::vector<std::string> TopTexts(TOMRouteTreeDialog& d) { return Texts(d.RouteTree()->Items()); }
  static std::vector<std::string> Texts(TKxTreeItemList& items) {
    std::vector<std::string> texts;
    // Items count from 0, unlike route paths and scheme children, which count from 1. Only this
    // level is read, and an item that is no TKxTreeItem is left out.
    for (int32_t i = 0; i < items.Count(); ++i)
      if (auto* item = dynamic_cast<TKxTreeItem*>(items.GetItem(i))) texts.push_back(ToUtf8(item->Text()));
    return texts;
  }
  static bool Has(const std::vector<std::string>& texts, std::string_view utf8) {
    return std::find(texts.begin(), texts.end(), utf8) != texts.end();
  }
  // Looks at one level without descending and returns the first match, or nullptr when the text is
  // absent.
  static TKxTreeItem* Find(TKxTreeItemList& items, std::string_view utf8) {
    for (int32_t i = 0; i < items.Count(); ++i)
      if (auto* item = dynamic_cast<TKxTreeItem*>(items.GetItem(i)); item && ToUtf8(item->Text()) == utf8) return item;
    return nullptr;
  }
  // The item of that text that opens a step (the attribute itself may also be a leaf beside it).
  static TKxTreeItem* FindStep(TKxTreeItemList& items, std::string_view utf8) {
    for (int32_t i = 0; i < items.Count(); ++i)
      if (auto* item = dynamic_cast<TKxTreeItem*>(items.GetItem(i));
          item && ToUtf8(item->Text()) == utf8 && item->GetCount() > 0)
        return item;
    return nullptr;
  }
  static void Leaf(TMetaRouteTree& node, int32_t ida, int32_t elem, int32_t func) {
    // One leaf stands for one attribute, element and function. Element 0 is passed for plain
    // attributes, 1 and up for the elements of an array.
    node.Add(std::make_unique<TMetaRouteTree>(std::make_unique<TLastMetaRouteUnit>(ida, elem, false, func)));
  }
};

// Nothing is stored beforehand, so the groups start off: the scanned tree has nodes while the
// visible tree has none.
TEST_F(RoutePickerTest, WithEveryGroupOffTheTreeIsEmptyAndAllShowsEveryTopLevelRoute) {
  TOMRouteTreeDialog* d = Open(WorkerScaner(), nullptr, worker);
  ASSERT_NE(d->GetRouteTree(), nullptr) << "the scanner's tree is taken on the first show";
  EXPECT_GT(d->GetRouteTree()->GetCount(), 0);
  EXPECT_TRUE(TopTexts(*d).empty());
  EXPECT_FALSE(d->DialogAction(TKxCustomDialog::daOk)->Enabled());

  d->GroupAction(TOMRouteTreeDialog::rgAll)->Execute();
  const std::vector<std::string> all = TopTexts(*d);
  for (const char* name : {"Имя", "Стаж", "Активен", "Отдел_Отдел", "{A}: Телефон"}) EXPECT_TRUE(Has(all, name)) << name;

  // Own attributes only: the reference through Отдел goes; by single reference only: it alone stays.
  d->GroupAction(TOMRouteTreeDialog::rgOwn)->Execute();
  EXPECT_FALSE(d->GroupAction(TOMRouteTreeDialog::rgAll)->Checked()) << "one choice among the four";
  EXPECT_TRUE(Has(TopTexts(*d), "Имя"));
  TKxTreeItemList& own = d->RouteTree()->Items();
  for (int32_t i = 0; i < own.Count(); ++i) {
    auto* item = dynamic_cast<TRouteTreeItem*>(own.GetItem(i));
    ASSERT_NE(item, nullptr);
    // The || stops at Grouping, so Node is read only for an item that is not an array heading.
    EXPECT_TRUE(item->Grouping || dynamic_cast<TLastMetaRouteUnit*>(item->Node->GetUnit())) << "no step among own";
  }
  d->GroupAction(TOMRouteTreeDialog::rgSingleRefs)->Execute();
  // BuildModel makes only the second of these references on Работник. The comparison is exact, so
  // order counts too.
  EXPECT_EQ(TopTexts(*d), (std::vector<std::string>{"Суперкласс_суперобъект", "Отдел_Отдел"}));
  d->GroupAction(TOMRouteTreeDialog::rgListRefs)->Execute();
  EXPECT_TRUE(TopTexts(*d).empty()) << "Работник holds no list";

  // The choice is kept for the next dialog.
  TConfigStore store{std::string(kRouteTreeDialogStore)};
  // rgListRefs ran last, so its key is on and the one for rgAll is off again. Each fallback is the
  // opposite of the expected value, so a key that was never written fails the check.
  EXPECT_TRUE(ReadBoolCell(store.ReadValue("ShowBkwdCheck"), false));
  EXPECT_FALSE(ReadBoolCell(store.ReadValue("ShowAllCheck"), true));
  d->Free();
}

// Takes a route twice from one open dialog: first an attribute of the root class with a chosen
// function, then an attribute behind a reference.
TEST_F(RoutePickerTest, OneOutputFunctionOfAScannedRouteIsChosen) {
  Store("ShowAllCheck", true);
  TOMRouteTreeDialog* d = Open(WorkerScaner(), nullptr, worker);
  TKxTreeItem* name = Find(d->RouteTree()->Items(), "Имя");
  ASSERT_NE(name, nullptr);
  d->RouteTree()->SelectItem(name);
  ASSERT_GT(d->FunctionList()->Items().Count(), 0);
  EXPECT_TRUE(d->DialogAction(TKxCustomDialog::daOk)->Enabled());
  EXPECT_FALSE(d->DescriptionMemo()->Text().Text().empty());

  // Only simple functions show until "Все функции" is on.
  const int32_t simple = d->FunctionList()->Items().Count();
  d->AllFunctionsAction()->Execute();
  EXPECT_GT(d->FunctionList()->Items().Count(), simple);
  EXPECT_TRUE(ReadBoolCell(TConfigStore(std::string(kRouteTreeDialogStore)).ReadValue("ShowFuncsCheck"), false));

  // The list held at least one function and has grown since, so index 1 exists.
  TKxCustomTreeItem* second = d->FunctionList()->Items().GetItem(1);
  d->FunctionList()->SelectItem(second);
  // Kept in the program's own encoding, because it is compared below with the declaration's
  // Caption without conversion.
  const std::string caption = dynamic_cast<TKxTreeItem*>(second)->Text();
  // DoApply fills SelectedRoute and leaves the dialog usable, which the second half of the test
  // depends on.
  d->DoApply(false);
  ASSERT_NE(d->SelectedRoute, nullptr);
  std::unique_ptr<TMetaRoute> route = GetRouteOfNode(*d->SelectedRoute);
  // The path holds only the steps through references; an attribute of the root class itself has
  // none.
  EXPECT_EQ(route->Path.GetCount(), 0);
  EXPECT_EQ(route->Last.IDA, IDA(Worker(), "Имя"_cp));
  EXPECT_EQ(TFuncManager::Instance().GetOutFuncDecls().GetDecl(route->Last.OutFunc).Caption, caption);

  // A route through a reference: the step and the attribute of the class reached.
  TKxTreeItem* dept_ = FindStep(d->RouteTree()->Items(), "Отдел_Отдел");
  ASSERT_NE(dept_, nullptr);
  TKxTreeItem* title = Find(dept_->Items(), "Название");
  ASSERT_NE(title, nullptr);
  d->RouteTree()->SelectItem(title);
  d->DoApply(false);
  route = GetRouteOfNode(*d->SelectedRoute);
  ASSERT_EQ(route->Path.GetCount(), 1);
  // Path items count from 1, so the single step is item 1.
  EXPECT_EQ(route->Path.GetItem(1).IDA, IDA(Worker(), "Отдел"_cp));
  EXPECT_EQ(route->Last.IDA, IDA(Dept(), "Название"_cp));
  d->Free();
}

// Uses ShowModal instead of Open, since the modal result matters here. The steps are queued first
// because ShowModal does not return until the dialog is closed.
TEST_F(RoutePickerTest, CancelLeavesNoRoute) {
  Store("ShowAllCheck", true);
  auto* d = new TOMRouteTreeDialog(nullptr);
  d->SetParent(desktop);
  d->RootIDT = worker;
  d->SetScaner(WorkerScaner());
  // Records that OK was available just before Escape, so the null SelectedRoute comes from the
  // cancel and not from a lack of choice.
  bool offered = false;
  Steps({[&] {
           d->RouteTree()->SelectItem(Find(d->RouteTree()->Items(), "Имя"));
           offered = d->DialogAction(TKxCustomDialog::daOk)->Enabled();
         },
         [&] { backend->PressKey(platform::VK_ESCAPE); }});
  EXPECT_EQ(d->ShowModal(), 2);
  StopSteps();
  EXPECT_TRUE(offered);
  EXPECT_EQ(d->SelectedRoute, nullptr);
  d->Free();
}

TEST_F(RoutePickerTest, StringAndTypeFiltersThinTheLeaves) {
  Store("ShowOwnCheck", true);
  TOMRouteTreeDialog* d = Open(WorkerScaner(), nullptr, worker);
  const std::vector<std::string> all = TopTexts(*d);
  // "*" and blanks filter nothing.
  for (const char* mask : {"*", "   ", ""}) {
    d->FilterEdit()->Text().SetText(mask);
    // Setting the edit's text from code is followed by an explicit refresh; the combo changes
    // further down need none.
    d->SettingsChanged();
    EXPECT_EQ(TopTexts(*d), all) << "'" << mask << "'";
  }
  d->FilterEdit()->Text().SetText(" и"_cp);  // case-insensitive, anchored at the start
  d->SettingsChanged();
  // The blank before the letter is ignored. Активен contains the letter too, but not at its start,
  // so it goes along with Стаж and both elements of Телефон.
  EXPECT_EQ(TopTexts(*d), std::vector<std::string>{"Имя"}) << "the array group emptied by the filter goes";

  d->FilterEdit()->Text().SetText("");
  d->TypeCombo()->SetItemIndex(3);  // "Числа"
  // Стаж is the number, Имя a string and Активен a logical value, so each filter setting keeps one
  // and drops the others.
  EXPECT_TRUE(Has(TopTexts(*d), "Стаж"));
  EXPECT_FALSE(Has(TopTexts(*d), "Имя"));
  EXPECT_FALSE(Has(TopTexts(*d), "Активен"));
  d->TypeCombo()->SetItemIndex(4);  // "Логика"
  EXPECT_TRUE(Has(TopTexts(*d), "Активен"));
  EXPECT_FALSE(Has(TopTexts(*d), "Стаж"));
  d->Free();
}

TEST_F(RoutePickerTest, ArrayElementsGroupUnderTheArray) {
  const int32_t phone = IDA(Worker(), "Телефон"_cp);
  const int32_t atom = OutFunc("TOutFunc_AtomEqual");
  auto tree = std::make_unique<TMetaRouteTree>();
  // Two leaves with the same attribute and function that differ only in the element; the dialog is
  // to gather them under one heading.
  for (int32_t elem : {1, 2}) Leaf(*tree, phone, elem, atom);
  Store("ShowOwnCheck", true);
  TOMRouteTreeDialog* d = Open(nullptr, std::move(tree), worker);
  ASSERT_EQ(TopTexts(*d), std::vector<std::string>{"{A}: Телефон"});
  TKxTreeItem* group = Find(d->RouteTree()->Items(), "{A}: Телефон");
  EXPECT_EQ(Texts(group->Items()), (std::vector<std::string>{"<1> Телефон:Дом", "<2> Телефон:Работа"}));
  d->RouteTree()->SelectItem(group);
  EXPECT_EQ(d->FunctionList()->Items().Count(), 0) << "a group offers no function";
  EXPECT_FALSE(d->DialogAction(TKxCustomDialog::daOk)->Enabled());
  d->Free();
}

// Three hand-made routes, each with one function, separate two rules: an attribute needs a
// standard equality to show, and in mode A a branch needs a simple function at its end.
TEST_F(RoutePickerTest, FunctionRulesHideAttributesAndModeADropsBranchesWithoutSimpleEnds) {
  const int32_t name = IDA(Worker(), "Имя"_cp), years = IDA(Worker(), "Стаж"_cp);
  const int32_t atom = OutFunc("TOutFunc_AtomEqual"), hasData = OutFunc("TOutFunc_HaveData");
  const int32_t context = OutFunc("TOutFunc_AtomEqualContext");
  // Stops the test here if a function was not found, instead of building leaves with function 0.
  ASSERT_NE(hasData, 0);
  ASSERT_NE(context, 0);
  auto tree = std::make_unique<TMetaRouteTree>();
  Leaf(*tree, name, 0, atom);
  Leaf(*tree, years, 0, hasData);  // simple, but no standard equality
  // Through Отдел to Название, read only by context equality (not simple).
  auto step = std::make_unique<TMetaRouteTree>(std::make_unique<TInterimMetaRouteUnit>(
      IDA(Worker(), "Отдел"_cp), 0, 0, false, 0, 0, false));
  // The leaf goes into the step while this test still owns it; the next line moves the step into
  // the tree.
  Leaf(*step, IDA(Dept(), "Название"_cp), 0, context);
  tree->Add(std::move(step));
  Store("ShowAllCheck", true);
  TOMRouteTreeDialog* d = Open(nullptr, std::move(tree), worker);
  // Стаж is hidden for want of a standard equality, and Отдел_Отдел because its only end is not
  // simple.
  EXPECT_EQ(TopTexts(*d), std::vector<std::string>{"Имя"});

  // With every function: Стаж shows; mode B keeps the branch whose end is not simple.
  d->AllFunctionsAction()->Execute();
  d->SettingsChanged();
  EXPECT_EQ(TopTexts(*d), (std::vector<std::string>{"Имя", "Стаж"})) << "mode A still drops the branch";
  // Index 1 is mode B. Changing the combo rebuilds the tree by itself.
  d->ModeCombo()->SetItemIndex(1);
  EXPECT_EQ(TopTexts(*d), (std::vector<std::string>{"Имя", "Стаж", "Отдел_Отдел"}));
  d->Free();
}

// Mode B is stored before opening, so the very first scan is limited to one level.
TEST_F(RoutePickerTest, ModeBMarksTheDepthLimitAndExpandingScansOneStepFurther) {
  Store("ShowFrwdCheck", true);
  TConfigStore(std::string(kRouteTreeDialogStore)).WriteValue("Mode", MakeIntCell(1));
  TOMRouteTreeDialog* d = Open(WorkerScaner(), nullptr, worker);
  EXPECT_EQ(d->GetScaner()->MaxDepth, 1) << "mode B scans one level";
  TKxTreeItem* deptItem = Find(d->RouteTree()->Items(), "Отдел_Отдел");
  ASSERT_NE(deptItem, nullptr);
  // The single "nil" child stands where the scan stopped and keeps the item expandable.
  ASSERT_EQ(Texts(deptItem->Items()), std::vector<std::string>{"nil"});

  // Expanding scans from the class reached, which needs a different start for a moment; the checks
  // below make sure that start and depth are put back.
  deptItem->SetExpanded(true);
  const std::vector<std::string> below = Texts(deptItem->Items());
  EXPECT_NE(std::find(below.begin(), below.end(), "Название"), below.end());
  EXPECT_EQ(std::find(below.begin(), below.end(), "nil"), below.end());
  EXPECT_EQ(d->GetScaner()->StartIDT, worker) << "the scanner's start is restored";
  EXPECT_EQ(d->GetScaner()->MaxDepth, 1);

  // The new routes are part of the tree: choosing one gives the route from the root.
  d->RouteTree()->SelectItem(Find(deptItem->Items(), "Название"));
  d->DoApply(false);
  ASSERT_NE(d->SelectedRoute, nullptr);
  std::unique_ptr<TMetaRoute> route = GetRouteOfNode(*d->SelectedRoute);
  ASSERT_EQ(route->Path.GetCount(), 1);
  EXPECT_EQ(route->Last.IDA, IDA(Dept(), "Название"_cp));
  d->Free();
}

TEST_F(RoutePickerTest, DamagedStoredSettingsLeaveTheRestAtTheirDefaults) {
  Store("ShowOwnCheck", true);
  // A string where an integer belongs. The settings read before it must survive, and the mode must
  // fall back to A.
  TConfigStore(std::string(kRouteTreeDialogStore)).WriteValue("Mode", MakeStrCell("B"));
  TOMRouteTreeDialog* d = Open(WorkerScaner(), nullptr, worker);
  EXPECT_TRUE(shownErrors.empty());
  EXPECT_TRUE(d->GroupAction(TOMRouteTreeDialog::rgOwn)->Checked()) << "read before the damaged value";
  EXPECT_TRUE(d->ModeA());
  // Mode A scans two levels, against one in mode B.
  EXPECT_EQ(d->GetScaner()->MaxDepth, 2);
  EXPECT_TRUE(Has(TopTexts(*d), "Имя"));
  d->Free();
}

}  // namespace
}  // namespace kx::test
