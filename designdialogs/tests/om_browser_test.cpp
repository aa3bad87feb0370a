// The object-model browser over a model made by the constructor: the four groupings of the class tree,
// the stored grouping and spacers (and their damaged forms), adding a class per grouping, deleting one
// after the question, and the detail panels following the selection.
#include "designdialogs/om_browser.h"

#include <functional>
#include <string>
#include <vector>

#include "controls/combo_box.h"
#include "controls/kx_action.h"
#include "controls/kx_edit.h"
#include "controls/kx_spacer.h"
#include "controls/kx_tree.h"
#include "controls/tab_control.h"
#include "controls/message_box.h"
#include "designdialogs/attr_dialogs.h"
#include "designdialogs/class_dialogs.h"
#include "designdialogs/class_forms.h"
#include "designdialogs/tests/route_world.h"
#include "designdialogs/tests/shown_dialogs.h"
#include "designdialogs/variable_dialogs.h"
#include "foundation/cells.h"
#include "foundation/config.h"
#include "objmodel/om_entities.h"
#include "scenario/entity_addresses.h"

namespace kx::test {
namespace {

// Items that are not TKxTreeItem have no text to read and give an empty string, the same text as
// the folder of classes without a task.
std::string ItemText(TKxCustomTreeItem* item) {
  auto* plain = dynamic_cast<TKxTreeItem*>(item);
  return plain ? plain->Text() : std::string();
}

class OMBrowserTest : public RouteWorld {
 protected:
  // Freeing the browser writes its state, so it has to go before the base fixture is torn down.
  // The null check covers tests that have already called Close.
  void TearDown() override {
    if (browser) browser->Free();
    browser = nullptr;
    RouteWorld::TearDown();
  }
  // Stored settings a test wants the browser to load must be written before this call. The fixture
  // tracks a single browser, so a second Open needs a Close first, or TearDown would free just the
  // newer one.
  TOMBrowserDialog* Open() {
    browser = new TOMBrowserDialog(form);
    browser->SetParent(desktop);
    browser->Show();
    return browser;
  }
  void Close() {
    browser->Free();  // writes the state
    browser = nullptr;
  }
  static void Store(std::string_view key, PCell cell) {
    TConfigStore store{std::string(kOMBrowserSection)};
    store.WriteValue(key, cell);
  }
  template <class T>
  T* Shown() {
    // Looks under both the main window and the desktop. Callers test the result for null before
    // using it.
    return ShownChild<T>({form, desktop});
  }
  // Returns a step to be queued before the action that asks, because it runs while that action
  // waits in the message box. The button is captured by value since the lambda outlives this call.
  // If no box is up, nothing is added to `asked`, and a comparison against it shows the question
  // was missing.
  std::function<void()> Answer(TKxCustomDialog::TDialogAction button) {
    return [this, button] {
      if (TKxMessageBox* box = Shown<TKxMessageBox>()) {
        const auto [caption, text] = AnswerBox(*box, button);
        asked.push_back(caption + "|" + text);
      }
    };
  }
  // The tree as "text(children...)" lines, top level first; item texts in UTF-8.
  static std::string Shape(TKxTreeItemList& items) {
    std::string out;
    for (int32_t i = 0; i < items.Count(); ++i) {
      TKxCustomTreeItem* item = items.GetItem(i);
      // The comma depends on the text gathered so far, not on the index. A leading item with empty
      // text and no children therefore leaves no trace: "" followed by "A" gives "A".
      if (!out.empty()) out += ",";
      out += ToUtf8(ItemText(item));
      if (item->HasItemList() && item->Items().Count() > 0) out += "(" + Shape(item->Items()) + ")";
    }
    return out;
  }
  // Searches all levels and matches on the bound class address, not on the text. Task folders have
  // no address, so the cast yields null and they are passed over.
  TKxCustomTreeItem* ItemOfClass(int32_t idt) {
    for (TKxCustomTreeItem* item : browser->ClassTree()->GetAllItems())
      if (const auto* a = dynamic_cast<const TOMTypeAddr*>(GetControlEntityAddr(item)); a && a->IDT == idt) return item;
    return nullptr;
  }
  // Looks at the top level alone, which is where the task folders sit; "" finds the folder of
  // classes without a task. Item texts are converted because the literals in this file are UTF-8.
  TKxCustomTreeItem* TopItem(const char* text) {
    TKxTreeItemList& top = browser->ClassTree()->Items();
    for (int32_t i = 0; i < top.Count(); ++i)
      if (ToUtf8(ItemText(top.GetItem(i))) == text) return top.GetItem(i);
    return nullptr;
  }
  void SelectClass(int32_t idt) {
    TKxCustomTreeItem* item = ItemOfClass(idt);
    // A failed ASSERT leaves this helper but not the test that called it, so the test goes on with
    // its old selection.
    ASSERT_NE(item, nullptr) << idt;
    browser->ClassTree()->SelectItem(item);
  }
  // Finds the entry by the mode held in its IntData, so the order of the combo's entries does not
  // matter. Setting the index is what makes the browser regroup. A mode with no entry changes
  // nothing.
  void ChooseGrouping(uint8_t mode) {
    for (int32_t i = 0; i < browser->GroupCombo()->GetCount(); ++i)
      if (browser->GroupCombo()->GetItem(i)->IntData == mode) browser->GroupCombo()->SetItemIndex(i);
  }
  // Runs "Добавить класс": the creation dialog gets the name and its OK; what it was preset with is kept.
  void AddClassNamed(const char* name) {
    // The steps are queued before Execute because the creation dialog runs inside it. The presets
    // are copied before OK is pressed, while the dialog is still there to be read.
    Steps({[this, name] {
      auto* dialog = Shown<TOMClassCreateDialog>();
      if (!dialog) return;
      presetKind = dialog->Kind;
      // 0 records a dialog without a parent class, as distinct from the initial -1, which means no
      // dialog has been seen.
      presetParent = dialog->ParentAddr() ? dialog->ParentAddr()->IDT : 0;
      presetTask = ToUtf8(dialog->PresetTask);
      dialog->NameEdit()->Text().SetText(FromUtf8(name));
      dialog->DialogAction(TKxCustomDialog::daOk)->Execute();
    }});
    browser->Action(TOMBrowserDialog::caAdd)->Execute();
    StopSteps();
  }
  // A deleted type can still be found by name, so the Deleted flag is checked too; 0 means absent
  // or deleted.
  int32_t ClassNamed(const char* name) {
    TType* type = Types().FindByName(FromUtf8(name));
    return type && !type->Deleted ? type->IDT : 0;
  }
  // Writes straight into the type, past the constructor. Tests that look for a task folder call it
  // before the task tree is built.
  void SetTask(int32_t idt, const char* task) { Types().GetType(idt)->Task = FromUtf8(task); }

  TOMBrowserDialog* browser = nullptr;
  std::vector<std::string> asked;
  int32_t presetKind = -1, presetParent = -1;
  std::string presetTask;
};

TEST_F(OMBrowserTest, EachGroupingBuildsItsTree) {
  // Two classes share one task, so the task grouping must merge them: one folder for both and one
  // for all the rest, which is the count of 2 expected below.
  SetTask(dept, "Кадры");
  SetTask(worker, "Кадры");
  Open();
  EXPECT_EQ(browser->GetCaption()->Text(), std::string(kOMBrowserCaption));
  EXPECT_EQ(browser->Width(), 700);
  EXPECT_GE(browser->Height(), 500) << "at least the initial height; the attribute lists may ask for more";
  EXPECT_EQ(browser->GroupMode, gmInheritance);
  EXPECT_EQ(browser->GroupCombo()->GetSelectedData(), gmInheritance);
  // Inheritance: the direct descendants of "Класс", each with its descendants, sorted by text.
  EXPECT_EQ(Shape(browser->ClassTree()->Items()), "Стандартный класс(Адрес,Отдел,Работник,Смена),Суперкласс");
  ChooseGrouping(gmOwnership);
  EXPECT_EQ(browser->GroupMode, gmOwnership);
  EXPECT_EQ(Shape(browser->ClassTree()->Items()), "Суперкласс(Адрес,Отдел,Работник,Смена,Стандартный класс)");
  ChooseGrouping(gmTasks);
  // Folders by first appearance; the classes without a task share the folder with an empty caption.
  TKxCustomTreeItem* none = TopItem("");
  TKxCustomTreeItem* staff = TopItem("Кадры");
  ASSERT_NE(none, nullptr);
  ASSERT_NE(staff, nullptr);
  EXPECT_EQ(GetControlEntityAddr(staff), nullptr) << "a folder is bound to no class";
  EXPECT_EQ(Shape(staff->Items()), "Отдел,Работник");
  EXPECT_NE(Shape(none->Items()).find("Адрес"), std::string::npos);
  EXPECT_NE(Shape(none->Items()).find("Смена"), std::string::npos);
  EXPECT_EQ(browser->ClassTree()->Items().Count(), 2);
  ChooseGrouping(gmExternal);
  const TType* external = Types().ExternalDataType;
  int32_t below = 0;
  // The expected count comes from the model itself, with type numbers starting at 1. Without an
  // external data type the loop body does not run and the tree must be empty. Hidden and deleted
  // types are skipped, as the tree leaves them out.
  for (int32_t i = 1; external && i <= Types().GetCount(); ++i)
    if (Types().GetType(i)->Ancestors.Contains(external) && !Types().GetType(i)->isHidden && !Types().GetType(i)->Deleted) ++below;
  EXPECT_EQ(browser->ClassTree()->Items().Count(), below) << "the direct descendants of the external data type";
  // Items with children must be expanded; leaves are exempt because they have nothing to open.
  for (TKxCustomTreeItem* item : browser->ClassTree()->GetAllItems()) EXPECT_TRUE(item->Expanded() || item->Items().Count() == 0);
}

TEST_F(OMBrowserTest, HiddenClassesAreLeftOutWithTheirSubtree) {
  int32_t heir = 0;
  constructor->Alter([&] { heir = constructor->CreateTypeObj("Стажёр"_cp, Worker().kind, worker)->IDT; });
  // Only the parent is hidden. The heir stays visible itself, so its absence under inheritance
  // comes from its place below a hidden class, and the flat task grouping shows it again.
  Worker().isHidden = true;
  Open();
  EXPECT_EQ(ItemOfClass(worker), nullptr);
  EXPECT_EQ(ItemOfClass(heir), nullptr) << "in the inheritance grouping with its whole subtree";
  EXPECT_NE(ItemOfClass(dept), nullptr);
  ChooseGrouping(gmTasks);
  EXPECT_EQ(ItemOfClass(worker), nullptr);
  EXPECT_NE(ItemOfClass(heir), nullptr) << "the task grouping lists each visible class";
}

TEST_F(OMBrowserTest, TheStoredGroupingAndSpacersComeBackAndDamagedOnesLoadTheDefaults) {
  SetTask(dept, "Кадры");
  Store(kClassViewModeKey, MakeIntCell(2));
  Store(kSpacerKey, MakeIntCell(3000));
  Store(kAttrSpacerKey, MakeIntCell(7000));
  Open();
  EXPECT_EQ(browser->GroupMode, gmTasks);
  EXPECT_EQ(browser->GroupCombo()->GetSelectedData(), gmTasks);
  EXPECT_NE(TopItem("Кадры"), nullptr);
  EXPECT_EQ(browser->Spacer()->GetStoredPosition(), 3000);
  EXPECT_EQ(browser->AttrSpacer()->GetStoredPosition(), 7000);
  // Moves away from the stored 2 before closing, so the value read back must have been written by
  // the browser and cannot be the one this test stored.
  ChooseGrouping(gmOwnership);
  Close();
  {
    TConfigStore store{std::string(kOMBrowserSection)};
    EXPECT_EQ(ReadIntCell(store.ReadValue(kClassViewModeKey)), gmOwnership) << "written before destruction";
  }

  struct TCase {
    const char* Why;
    std::string_view Key;
    std::function<PCell()> Cell;
  } cases[] = {{"a grouping outside 0..3", kClassViewModeKey, [] { return MakeIntCell(7); }},
               {"a spacer that is no integer", kSpacerKey, [] { return MakeStrCell("половина"); }},
               {"a grouping that is no integer", kClassViewModeKey, [] { return MakeStrCell("2"); }}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Why);
    Store(kClassViewModeKey, MakeIntCell(2));
    Store(kSpacerKey, MakeIntCell(3000));
    // Written last, over one of the two good values. A single damaged value discards both: with
    // grouping 7 the intact spacer 3000 is not used, and with a text spacer the intact grouping 2
    // falls back to inheritance. The text "2" is not converted to a number either.
    Store(c.Key, c.Cell());
    Open();
    EXPECT_EQ(browser->GroupMode, gmInheritance);
    EXPECT_NE(browser->Spacer()->GetStoredPosition(), 3000);
    EXPECT_NE(ItemOfClass(kIdtStandardClass), nullptr) << "the inheritance tree";
    Close();
  }
}

TEST_F(OMBrowserTest, WithNothingSelectedANewClassDescendsFromClassAtTheTopLevel) {
  Open();
  AddClassNamed("Клиент");
  EXPECT_EQ(presetKind, ckHeir);
  EXPECT_EQ(presetParent, kIdtClassRoot);
  const int32_t made = ClassNamed("Клиент");
  ASSERT_NE(made, 0);
  EXPECT_TRUE(Types().GetType(made)->InheritsFrom(Types().GetType(kIdtClassRoot)));
  TKxCustomTreeItem* item = ItemOfClass(made);
  ASSERT_NE(item, nullptr);
  // Its parent, the root class, has no item in this tree, so a direct descendant stands at the top
  // level.
  EXPECT_EQ(item->GetParentItem(), nullptr);
  EXPECT_EQ(browser->ClassTree()->GetSelectedItem(), item);
  // The model update opened for the creation must be closed again.
  EXPECT_EQ(GetOMGlobal().UpdateDepth(), 0);

  // With a class selected the new class is its heir, under its item, with its task preset.
  SetTask(worker, "Кадры");
  // The class just added is the selected one, so without this the next class would become an heir
  // of "Клиент".
  SelectClass(worker);
  AddClassNamed("Стажёр");
  EXPECT_EQ(presetParent, worker);
  EXPECT_EQ(presetTask, "Кадры");
  const int32_t heir = ClassNamed("Стажёр");
  ASSERT_NE(heir, 0);
  ASSERT_NE(ItemOfClass(heir), nullptr);
  EXPECT_EQ(ItemOfClass(heir)->GetParentItem(), ItemOfClass(worker));
}

TEST_F(OMBrowserTest, InTheTaskGroupingASelectedFolderPresetsTheTask) {
  SetTask(dept, "Кадры");
  Store(kClassViewModeKey, MakeIntCell(2));
  Open();
  TKxCustomTreeItem* folder = TopItem("Кадры");
  ASSERT_NE(folder, nullptr);
  browser->ClassTree()->SelectItem(folder);
  EXPECT_FALSE(browser->Action(TOMBrowserDialog::caDelete)->Enabled()) << "a folder is no class";
  EXPECT_TRUE(browser->Action(TOMBrowserDialog::caAdd)->Enabled());
  AddClassNamed("Вакансия");
  // A folder gives no class to inherit from, so the dialog is preset with another kind and with
  // the superclass as parent, unlike the heir preset of the inheritance grouping.
  EXPECT_EQ(presetKind, ckClass);
  EXPECT_EQ(presetParent, kIdtSuperclass);
  EXPECT_EQ(presetTask, "Кадры");
  const int32_t made = ClassNamed("Вакансия");
  ASSERT_NE(made, 0);
  EXPECT_EQ(ToUtf8(Types().GetType(made)->Task), "Кадры");
  ASSERT_NE(ItemOfClass(made), nullptr);
  // The folder is looked up again instead of reusing the earlier pointer, so the check holds even
  // if adding the class rebuilt the tree.
  EXPECT_EQ(ItemOfClass(made)->GetParentItem(), TopItem("Кадры"));
}

TEST_F(OMBrowserTest, DeleteAsksThenRefillsAndARefusedDeleteLeavesTheTree) {
  Open();
  SelectClass(shift);
  // Answering No must leave the class in the model. The recorded question is compared here, before
  // the later answers add to the list.
  Steps({Answer(TKxCustomDialog::daNo)});
  browser->Action(TOMBrowserDialog::caDelete)->Execute();
  StopSteps();
  EXPECT_EQ(asked, (std::vector<std::string>{"Удаление класса|Вы уверены ?"}));
  EXPECT_NE(ClassNamed("Смена"), 0);
  Steps({Answer(TKxCustomDialog::daYes)});
  browser->Action(TOMBrowserDialog::caDelete)->Execute();
  StopSteps();
  EXPECT_EQ(ClassNamed("Смена"), 0);
  EXPECT_EQ(ItemOfClass(shift), nullptr);
  EXPECT_EQ(Shape(browser->ClassTree()->Items()), "Стандартный класс(Адрес,Отдел,Работник),Суперкласс");

  // A standard class refuses: the update is cancelled, the message shown, the tree as it was.
  const std::string before = Shape(browser->ClassTree()->Items());
  SelectClass(kIdtStandardClass);
  Steps({Answer(TKxCustomDialog::daYes)});
  std::string refused;
  // The refusal comes after the question is answered Yes and leaves Execute as an exception. It is
  // caught here so that StopSteps still runs and the state left behind can be checked.
  try {
    browser->Action(TOMBrowserDialog::caDelete)->Execute();
  } catch (const std::exception& e) {
    refused = e.what();  // what the application's error display gets
  }
  StopSteps();
  EXPECT_FALSE(refused.empty());
  EXPECT_EQ(GetOMGlobal().UpdateDepth(), 0);
  EXPECT_EQ(Shape(browser->ClassTree()->Items()), before);
  EXPECT_NE(ClassNamed("Стандартный класс"), 0);
}

TEST_F(OMBrowserTest, TheDetailPanelsFollowTheSelection) {
  Open();
  // The two lists split a class's attributes by these flags: "Стаж" must show up in the plain list
  // alone and the relation end "Отдел" in the relation list alone.
  EXPECT_EQ(browser->PlainAttrs()->ShowFlags, afCreate | afChange | afPlain);
  EXPECT_EQ(browser->RelationAttrs()->ShowFlags, afCreate | afChange | afRelations | afRelationInfo);
  EXPECT_EQ(browser->Vars()->Mode, vmGlobal);
  EXPECT_FALSE(browser->Action(TOMBrowserDialog::caProps)->Enabled());
  EXPECT_EQ(browser->PlainAttrs()->Tree()->Items().Count(), 0);
  SelectClass(worker);
  EXPECT_TRUE(browser->Action(TOMBrowserDialog::caProps)->Enabled());
  const std::string plain = Shape(browser->PlainAttrs()->Tree()->Items());
  EXPECT_NE(plain.find("Стаж"), std::string::npos) << plain;
  EXPECT_EQ(plain.find("Отдел"), std::string::npos) << "a relation end is not plain";
  const std::string relations = Shape(browser->RelationAttrs()->Tree()->Items());
  EXPECT_NE(relations.find("Отдел"), std::string::npos) << relations;
  EXPECT_EQ(relations.find("Стаж"), std::string::npos);
  ASSERT_NE(browser->Forms()->ClassAddr(), nullptr);
  EXPECT_EQ(browser->Forms()->ClassAddr()->IDT, worker);
  SelectClass(dept);
  EXPECT_NE(Shape(browser->PlainAttrs()->Tree()->Items()).find("Шифр"), std::string::npos);
  EXPECT_EQ(browser->Forms()->ClassAddr()->IDT, dept);
  // Clearing the selection must empty the forms panel's address, not leave it on the last class
  // shown.
  browser->ClassTree()->ClearSelection();
  EXPECT_EQ(browser->Forms()->ClassAddr(), nullptr);
}

}  // namespace
}  // namespace kx::test
