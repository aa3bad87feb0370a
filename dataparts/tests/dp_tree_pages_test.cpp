// The data tree's pages: the contents page edits a copy that only Apply hands over, the columns and
// fields pages change the tree at once, the list page keeps or replaces form options by class, and
// the look page sets the entity's properties.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/data_edit.h"
#include "controls/kx_action.h"
#include "controls/kx_menu.h"
#include "controls/kx_tool_bar.h"
#include "controls/spin_edit.h"
#include "dataparts/dp_tree_pages.h"
#include "dataparts/dp_tree_part.h"
#include "dataparts/tests/dp_tree_world.h"
#include "scenario/tests/scripted_design_dialogs.h"
#include "scenario/sc_common.h"
#include "scenario/sc_selection.h"
#include "values/component_saver.h"

namespace kx {
namespace {

// Base of the page tests. Pages that work on the whole entity come from Page(); those that work on
// one list are made by hand with SetList. Two global hooks, the dialog runner and the label
// editor, are replaced by lambdas in some tests, so the fixture saves both and puts them back.
class DPTreePagesTest : public test::DPTreeWorld {
 protected:
  // The base set-up goes first, then the registration, and the hooks are saved last, so what
  // TearDown restores is whatever RegisterTreePages left in them.
  void SetUp() override {
    DPTreeWorld::SetUp();
    RegisterTreePages();
    savedRunner = TreeDialogRunner();
    savedLabel = TreeTemplateEditors().EditLabel;
  }
  // The hooks go back before the base is torn down. One test's runner captures its locals by
  // reference, so a runner left in place would point to dead variables in the next test.
  void TearDown() override {
    TreeDialogRunner() = savedRunner;
    TreeTemplateEditors().EditLabel = savedLabel;
    DPTreeWorld::TearDown();
  }
  // A tree whose root holds one label "Старое".
  void MakeLabelTree() {
    AddSource("Goods", test::kTreeGoodsClass);
    auto root = std::make_unique<TDPTreeItemRoot>(nullptr);
    auto label = std::make_unique<TDPTreeItemLabel>(nullptr);
    label->Text = "Старое"_cp;
    root->AddChild(std::move(label));
    MakeTree(std::move(root));
  }
  // Makes a page for the fixture's tree in the order it needs: the entity first, then LoadValues,
  // which reads from it. MakeTree must have run before. The page is handed to the form in its
  // constructor, and the tests don't delete it.
  template <class T>
  T* Page() {
    auto* page = new T(form);
    page->SetEntity(tree);
    page->LoadValues();
    return page;
  }
  TTreeDialogRunner savedRunner;
  std::function<bool(TDPTreeItemLabel&, platform::TBasicAction*)> savedLabel;
};

TEST_F(DPTreePagesTest, TheContentsPageWorksOnACopyUntilApplied) {
  MakeLabelTree();
  TTreePropPanel* page = Page<TTreePropPanel>();
  ASSERT_EQ(page->List()->Items().Count(), 1);
  // Stands in for the label dialog: it writes the text and returns true, as if the user had
  // accepted.
  TreeTemplateEditors().EditLabel = [](TDPTreeItemLabel& label, platform::TBasicAction*) {
    label.Text = "Новое"_cp;
    return true;
  };
  // The accepted label goes into the working root, which then counts 1 + 1 = 2 children, while the
  // entity's own root still has 1.
  ASSERT_NE(page->CreateTemplate(TDPTreeItemLabel::StaticClass()), nullptr);
  EXPECT_EQ(page->WorkingRoot()->ChildCount(), 2);
  EXPECT_EQ(tree->RootTemplate()->ChildCount(), 1) << "closing without apply changes nothing";
  // A cancelled creation keeps nothing.
  TreeTemplateEditors().EditLabel = [](TDPTreeItemLabel&, platform::TBasicAction*) { return false; };
  EXPECT_EQ(page->CreateTemplate(TDPTreeItemLabel::StaticClass()), nullptr);
  EXPECT_EQ(page->WorkingRoot()->ChildCount(), 2);

  page->ApplyChanges();
  ASSERT_EQ(tree->RootTemplate()->ChildCount(), 2);
  // Child 0 is still "Старое"; the created label was appended after it, so it is child 1.
  EXPECT_EQ(static_cast<TDPTreeItemLabel*>(tree->RootTemplate()->Child(1))->Text, "Новое"_cp);
  EXPECT_NE(tree->RootTemplate(), page->WorkingRoot()) << "the entity gets its own copy";

  // Deleting both on the page and applying leaves the entity without templates and without "Options".
  answer = mrYes;
  // Entry 0 is taken both times, because after the first deletion the remaining label moves up to
  // the front.
  for (int i = 0; i < 2; ++i) {
    page->List()->SelectItem(page->List()->Items().GetItem(0));
    page->DeleteSelected();
  }
  // Both deletions touched the working copy alone, so the entity still has the two labels from the
  // last Apply.
  EXPECT_EQ(tree->RootTemplate()->ChildCount(), 2);
  page->ApplyChanges();
  // An emptied working root is handed over as no root at all, and that is why SaveToMaker then
  // writes no options key.
  EXPECT_EQ(tree->RootTemplate(), nullptr);
  TObjMaker record;
  tree->SaveToMaker(record);
  EXPECT_EQ(TComponentSaver::FindValue(record, kKeyTreeOptions), nullptr);
}

TEST_F(DPTreePagesTest, TheColumnsPageChangesTheColumnsAtOnce) {
  MakeLabelTree();
  TTreeColumnsPropPanel* page = Page<TTreeColumnsPropPanel>();
  bool ok = true;
  // Plays the user in the column dialog. The cast is to a reference, so a dialog of another class
  // throws instead of being skipped.
  TreeDialogRunner() = [&](platform::TComponent& dialog) {
    auto& d = dynamic_cast<TDPColumnPropDialog&>(dialog);
    d.WidthEdit()->SetValue(150);
    // The width reaches the column only through Apply. Since ok is captured by reference, setting
    // it between calls switches from cancelling to accepting.
    if (ok) d.Apply();
    return ok;
  };
  ok = false;
  page->AddColumn();
  EXPECT_EQ(tree->Columns().Count(), 0) << "a cancelled column is not added";
  ok = true;
  page->AddColumn();
  ASSERT_EQ(tree->Columns().Count(), 1);
  EXPECT_EQ(tree->Columns().Get(0)->Width, 150);
  EXPECT_EQ(control->GetColumnCount(), 1) << "the tree shows it at once";
  // The place is counted from one: the only column, at index 0, is listed as "1".
  EXPECT_EQ(static_cast<TKxTreeItem*>(page->List()->Items().GetItem(0))->Text(), "1") << "no caption: its place";

  // Deletion acts on the chosen entry and asks first; answer is the reply. After mrNo the column
  // and its selection remain, so the second DeleteColumn needs no new SelectItem.
  page->List()->SelectItem(page->List()->Items().GetItem(0));
  answer = mrNo;
  page->DeleteColumn();
  EXPECT_EQ(tree->Columns().Count(), 1);
  answer = mrYes;
  page->DeleteColumn();
  EXPECT_EQ(tree->Columns().Count(), 0);
  EXPECT_EQ(page->List()->Items().Count(), 0);
}

TEST_F(DPTreePagesTest, TheFieldsPageChangesTheListAtOnce) {
  AddSource("Goods", test::kTreeGoodsClass);
  auto root = std::make_unique<TDPTreeItemRoot>(nullptr);
  // The raw pointer stays usable after the root is moved into MakeTree, since moving a unique_ptr
  // hands over the same objects.
  auto* list = static_cast<TDPTreeItemDSList*>(root->AddChild(ListOf(1)));
  MakeTree(std::move(root));
  // Page() can't be used here, as this page is given a list and not an entity.
  auto* page = new TDPFieldsPropPanel(form);
  page->SetList(list);
  page->LoadValues();
  page->AddImageField();
  ASSERT_EQ(list->FieldCount(), 1);
  EXPECT_EQ(static_cast<TKxTreeItem*>(page->List()->Items().GetItem(0))->Text(), "Картинка"_cp);
  // The field gets its source through its list: source number 1 of the list is formSources[0].
  EXPECT_EQ(list->Field(0)->GetDataSource(), formSources[0]);
  answer = mrYes;
  // Nothing is selected by hand, so this also relies on the newly added field being the chosen
  // entry.
  page->DeleteField();
  EXPECT_EQ(list->FieldCount(), 0);
}

// The contents, columns and fields pages carry their commands on a toolbar over the list and in a popup
// menu on it, in the same order (a spacer on the toolbar where the menu has a separator); properties and
// deletion wait for a chosen entry.
TEST_F(DPTreePagesTest, ThePagesHaveTheirCommandsOnAToolbarAndInAPopupMenu) {
  AddSource("Goods", test::kTreeGoodsClass);
  auto root = std::make_unique<TDPTreeItemRoot>(nullptr);
  auto* list = static_cast<TDPTreeItemDSList*>(root->AddChild(ListOf(1)));
  MakeTree(std::move(root));
  // The menu of the page, each entry its action's caption or "-", and the toolbar's buttons and spacers.
  auto commands = [](platform::TComponent& page) {
    std::vector<std::string> menu, bar;
    for (int i = 0; i < page.ComponentCount(); ++i) {
      if (auto* popup = dynamic_cast<TKxPopupMenu*>(page.Components(i)))
        for (int j = 0; j < popup->Items().Count(); ++j) {
          // Both casts may give null. Such an entry becomes "?" and shows up as a difference in
          // the comparison instead of crashing the test.
          auto* item = dynamic_cast<TKxMenuItem*>(popup->Items().Items(j));
          auto* action = item ? dynamic_cast<TKxAction*>(item->Action()) : nullptr;
          menu.push_back(item && item->IsSeparator() ? "-" : action ? action->Caption() : "?");
        }
      if (auto* toolbar = dynamic_cast<TKxToolBar*>(page.Components(i)))
        for (int j = 0; j < toolbar->ControlCount(); ++j)
          bar.push_back(dynamic_cast<TKxSpacer*>(toolbar->Controls(j)) ? "-" : "button");
    }
    return std::pair{menu, bar};
  };
  // Turns the mixed literals and converted texts into the vector type that commands() returns, so
  // the two can be compared directly.
  auto strings = [](std::initializer_list<std::string_view> texts) {
    return std::vector<std::string>(texts.begin(), texts.end());
  };
  TTreePropPanel* contents = Page<TTreePropPanel>();
  auto [menu, bar] = commands(*contents);
  EXPECT_EQ(menu, strings({"Создать \"Текстовая метка\""_cp, "Создать \"Список объектов\""_cp, "-",
                                            "Свойства"_cp, "-", "Удалить"_cp}));
  EXPECT_EQ(bar, (std::vector<std::string>{"button", "button", "-", "button", "-", "button"}));
  // Nothing is chosen after LoadValues, so the properties command starts disabled; selecting the
  // only label enables both it and deletion.
  EXPECT_FALSE(contents->PropsAction()->Enabled());
  contents->List()->SelectItem(contents->List()->Items().GetItem(0));
  EXPECT_TRUE(contents->PropsAction()->Enabled());
  EXPECT_TRUE(contents->DeleteAction()->Enabled());

  std::tie(menu, bar) = commands(*Page<TTreeColumnsPropPanel>());
  EXPECT_EQ(menu, strings({"Добавить"_cp, "Свойства"_cp, "Удалить"_cp}));
  // Three commands without a separator give three buttons and no spacer, so the count is enough.
  EXPECT_EQ(bar.size(), 3u);

  auto* fields = new TDPFieldsPropPanel(form);
  fields->SetList(list);
  fields->LoadValues();
  std::tie(menu, bar) = commands(*fields);
  EXPECT_EQ(menu, strings({"Добавить текстовое поле"_cp, "Добавить изображение"_cp, "Свойства"_cp,
                                            "-", "Удалить"_cp}));
  EXPECT_EQ(bar, (std::vector<std::string>{"button", "button", "button", "-", "button"}));
  EXPECT_FALSE(fields->PropsAction()->Enabled());
  EXPECT_FALSE(fields->DeleteAction()->Enabled());
  fields->AddImageField();
  fields->List()->SelectItem(fields->List()->Items().GetItem(0));
  EXPECT_TRUE(fields->DeleteAction()->Enabled());
}

TEST_F(DPTreePagesTest, AnotherSourceOfAnotherClassReplacesTheListsFormOptions) {
  AddSource("Goods", test::kTreeGoodsClass);
  AddSource("Goods too", test::kTreeGoodsClass);
  AddSource("Groups", test::kTreeGroupClass);
  auto root = std::make_unique<TDPTreeItemRoot>(nullptr);
  auto* list = static_cast<TDPTreeItemDSList*>(root->AddChild(ListOf(1)));
  // Forbidding form kind 0 marks these options: as long as the kind stays forbidden the page kept
  // them, and once it is allowed they were replaced.
  auto options = TFormLoadOptions::CreateForClass(TOMTypeAddr(test::kTreeGoodsClass));
  options->Forms().SetAllowed(0, false);
  list->SetFormOptions(std::move(options));
  MakeTree(std::move(root));
  auto* page = new TDPDSListPropPanel(form);
  page->SetList(list);
  page->LoadValues();
  ASSERT_EQ(page->SourceCombo()->GetCount(), 3);
  page->SourceCombo()->SetItemIndex(1);
  ASSERT_NE(page->ShownOptions(), nullptr);
  EXPECT_FALSE(page->ShownOptions()->IsFormKindAllowed(TOMTypeAddr(test::kTreeGoodsClass), 0)) << "same class: kept";
  // The third source has another class, so the options for goods no longer fit and new ones are
  // made for the group class.
  page->SourceCombo()->SetItemIndex(2);
  ASSERT_NE(page->ShownOptions(), nullptr);
  EXPECT_TRUE(TCustomValue::IsEqual(page->ShownOptions()->ClassAddr(), std::make_unique<TOMTypeAddr>(test::kTreeGroupClass).get()));
  page->DeleteBox()->SetChecked(true);
  page->ApplyChanges();
  EXPECT_EQ(list->GetDataSource(), formSources[2]);
  // The combo counts from zero and DSIndex from one: item 2 is formSources[2] and is stored as 3.
  EXPECT_EQ(list->DSIndex(), 3);
  EXPECT_TRUE(list->DeleteEnabled());
  // The new options start with form kind 0 allowed, so the mark set on the old ones was not
  // carried over.
  EXPECT_TRUE(list->FormOptions()->IsFormKindAllowed(TOMTypeAddr(test::kTreeGroupClass), 0));
}

// The list page's recursive reference: a shown one is cleared by the edit's button ("eraser"); without
// the design dialogs the choice is then not offered; with them the button ("view") opens "Укажите
// рекурсивную ссылку", and a cancelled choice leaves the reference empty.
TEST_F(DPTreePagesTest, TheRecursiveReferenceIsClearedOrChosenInTheDesignDialogs) {
  AddSource("Groups", test::kTreeGroupClass);
  auto root = std::make_unique<TDPTreeItemRoot>(nullptr);
  auto* list = static_cast<TDPTreeItemDSList*>(root->AddChild(ListOf(1)));
  list->SetRecursiveRef(std::make_unique<TOMAttrAddr>(test::kTreeGroupClass, test::kTreeParentAttr, 0));
  MakeTree(std::move(root));
  auto* page = new TDPDSListPropPanel(form);
  page->SetList(list);
  page->LoadValues();
  // One action serves both uses. The page changes its image, hint and visibility as the shown
  // reference comes and goes, so the same pointer is checked throughout.
  TKxAction* button = page->RecursiveRefAction();
  ASSERT_NE(page->ShownRecursiveRef(), nullptr);
  EXPECT_FALSE(page->RecursiveRefEdit()->Text().Text().empty());
  EXPECT_TRUE(button->Visible());
  EXPECT_EQ(button->ImageName(), "eraser");
  EXPECT_EQ(button->Hint(), "Очистить"_cp);
  EXPECT_TRUE(button->Execute());
  EXPECT_EQ(page->ShownRecursiveRef(), nullptr);
  EXPECT_TRUE(page->RecursiveRefEdit()->Text().Text().empty());
  EXPECT_FALSE(button->Visible()) << "no design dialogs: the choice is not offered";
  // Called directly, past the hidden button: without design dialogs it must leave the reference
  // empty, which ApplyChanges then carries to the list.
  page->ChooseRecursiveRef();
  page->ApplyChanges();
  EXPECT_EQ(list->RecursiveRef(), nullptr);

  // From here on the design dialogs are present; LoadValues runs again so that the button's state
  // is worked out anew.
  test::TScriptedDesignDialogs dialogs;
  page->LoadValues();
  EXPECT_TRUE(button->Visible());
  EXPECT_EQ(button->ImageName(), "view");
  EXPECT_EQ(button->Hint(), "Выбрать"_cp);
  EXPECT_TRUE(button->Execute());  // the script is empty: the user cancels
  EXPECT_EQ(dialogs.Captions, std::vector<std::string>{std::string("Укажите рекурсивную ссылку"_cp)});
  EXPECT_EQ(page->ShownRecursiveRef(), nullptr);
  EXPECT_EQ(button->ImageName(), "view");
}

TEST_F(DPTreePagesTest, TheLookPageSetsTheEntitysProperties) {
  MakeLabelTree();
  TTreeVisiblePropPanel* page = Page<TTreeVisiblePropPanel>();
  EXPECT_TRUE(page->Box(1)->Checked()) << "lines are on at the start";
  // Box 0 is read back as GetColumnsVisible and box 4 as GetCheckChilds, so the order of the boxes
  // matters to this test.
  page->Box(0)->SetChecked(true);
  // The fraction is chosen to tell truncation from rounding: 30.7 must give 30, where rounding
  // would give 31.
  page->Spin(1)->SetValue(30.7);
  page->Box(4)->SetChecked(true);
  page->ApplyChanges();
  EXPECT_TRUE(tree->GetColumnsVisible());
  EXPECT_EQ(tree->GetItemHeight(), 30) << "spin values are truncated";
  EXPECT_EQ(control->ItemHeight(), 30);
  EXPECT_TRUE(tree->GetCheckChilds());
}

// An entity of kind 2 that holds form content, and one of kind 2 that holds none.
class TTreeTestFormEntity : public TScenarioEntity {
  KX_CLASS(TTreeTestFormEntity, TScenarioEntity)
 public:
  using TScenarioEntity::TScenarioEntity;
  int32_t EntityKind() const override { return 2; }
  int32_t IsContainer() const override { return Container; }
  // A plain field, so one class serves both cases: 2 stands for form content, and the test sets 0
  // for the entity without any.
  int32_t Container = 2;
};

TEST_F(DPTreePagesTest, ThePlaceActionIsOfferedOnFormContentOnly) {
  TTreePlugin plugin(nullptr);
  // The action must be among the session's design actions, and the mapper bound to session and
  // context, before MapActions can show it.
  session.DesignActions().Add(plugin.PlaceAction());
  TActionTreeMapper mapper(nullptr);
  TContextActions context;
  mapper.Bind(&session, &context);
  // This local hides the fixture's member of the same name for the rest of the test.
  auto* form = new TTreeTestFormEntity(nullptr);
  auto* leaf = new TTreeTestFormEntity(nullptr);
  leaf->Container = 0;
  struct TCase {
    TScenarioEntity* Selected;
    bool Place;
  } cases[] = {{form, true}, {leaf, false}, {nullptr, false}};
  for (const TCase& c : cases) {
    session.Selection().SetPrimary(c.Selected);
    // Without clearing, the action shown for the first case could still be there when the leaf and
    // the empty selection are checked.
    context.Clear();
    mapper.MapActions();
    EXPECT_EQ(context.IsVisible(plugin.PlaceAction()), c.Place);
  }
  // The selection is emptied before the entities are freed, so that it doesn't keep a pointer to a
  // freed one.
  session.Selection().SetPrimary(nullptr);
  EXPECT_EQ(plugin.PlaceAction()->Caption(), "Разместить дерево"_cp);
  form->Free();
  leaf->Free();
}

TEST_F(DPTreePagesTest, ThePlainTreeMakesItsControlAndListsItsPages) {
  auto* plain = new TDPTree(nullptr);
  // Built without the fixture's MakeTree and without an owner, so the session is set by hand
  // before BuildControl, and Free ends it.
  plain->SetSession(&session);
  plain->BuildControl();
  ASSERT_NE(plain->Ctrl(), nullptr);
  EXPECT_EQ(plain->TreeControl(), plain->Ctrl());
  EXPECT_EQ(plain->Ctrl()->Width(), 150);
  EXPECT_EQ(plain->Ctrl()->Height(), 100);
  EXPECT_EQ(plain->GetDisplayName(), "Дерево данных"_cp);
  std::vector<const TClassInfo*> pages;
  plain->GetPropPanelClasses(pages);
  // Guards the index arithmetic below: size() is unsigned, so with fewer than three pages size() -
  // 3 would wrap to a huge index. Pages listed before the last three are left unchecked.
  ASSERT_GE(pages.size(), 3u);
  EXPECT_EQ(pages[pages.size() - 3], &TTreeVisiblePropPanel::StaticClass());
  EXPECT_EQ(pages[pages.size() - 2], &TTreeColumnsPropPanel::StaticClass());
  EXPECT_EQ(pages.back(), &TTreePropPanel::StaticClass());
  plain->Free();
}

}  // namespace
}  // namespace kx
