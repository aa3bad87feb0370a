// The scheme editor core: a new editor's scheme and history, opening schemes, the parameters an
// action gets (selection, totals, elements to show), and which registered actions are available.
#include "designdialogs/scheme_editor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "foundation/errors.h"
#include "platform/tests/temp_folder.h"

namespace kx::test {
namespace {

// Applies always; places a text under the first selected element (the root without one) to show.
class TTestActionAlways : public TKxschAction {
  // Gives the test action a class object of its own: registration and FindAvailableAction both
  // take StaticClass(), and the tests read the class name back through Name.
  KX_CLASS(TTestActionAlways, TKxschAction)
 public:
  bool CanExecute(TKxschActionParams&) override { return true; }
  // Changes the tree directly and records the new text in the to-show list, so a test can check
  // both where the element landed and what happens to the list entry once that element is deleted.
  void Execute(TKxschActionParams& params) override {
    // The new element is handed over to the tree and a plain pointer comes back. With nothing
    // selected FirstSelected() is null, and PlaceElement then puts the element under the root.
    TKxSchemeElementCustom* text =
        params.Manager->PlaceElement(*params.Root, params.Manager->NewTextElement(), params.FirstSelected());
    params.AddToShow(*text);
  }
};

// Applies when exactly one class element is selected.
class TTestActionOneClass : public TKxschAction {
  KX_CLASS(TTestActionOneClass, TKxschAction)
 public:
  // The null check is needed beside the count: SelectionCount() also counts ids that no longer
  // resolve, so a single stale id gives count 1 with no element behind it.
  bool CanExecute(TKxschActionParams& params) override {
    return params.SelectionCount() == 1 && params.FirstSelected() && params.FirstSelected()->GetKind() == skClass;
  }
  void Execute(TKxschActionParams&) override {}
  bool IsDefault() override { return true; }
};

// Behaves exactly like its base and differs in class alone. It is registered before the base, so a
// lookup that also accepted descendants would return this one first and the test would notice.
class TTestActionOneClassToo : public TTestActionOneClass {
  KX_CLASS(TTestActionOneClassToo, TTestActionOneClass)
};

// Registered so that the available list has something to leave out; without it, copying the whole
// registry would look right for a selected class.
class TTestActionNever : public TKxschAction {
  KX_CLASS(TTestActionNever, TKxschAction)
 public:
  bool CanExecute(TKxschActionParams&) override { return false; }
  void Execute(TKxschActionParams&) override {}
};

// The editor a canvas would be, without drawing: the standard store, a selection set by the test.
class TTestSchemeEditor : public TKxschemeEditorCustom {
 public:
  TTestSchemeEditor() : TKxschemeEditorCustom(std::make_unique<TKxschemeManager>()) {
    SetStore(std::make_unique<TKxschemeStdStore>());
  }
  // Replaces the whole selection; an empty list just clears it. Ids are stored, not pointers, so
  // an entry can outlive its element.
  void Select(std::initializer_list<const TKxSchemeElementCustom*> elements) {
    Selection().Clear();
    for (const TKxSchemeElementCustom* e : elements) Selection().Add(e->Id);
  }
  // The tree owns the result, so the returned pointer is valid until the element is deleted or the
  // root's children are cleared. A null parent means the root.
  TKxSchemeElementCustom* Add(uint8_t kind, TKxSchemeElementCustom* parent = nullptr) {
    return Manager().PlaceElement(Root(), Manager().NewElement(kind), parent);
  }
};

// Turns an EKxException into its message for comparison. A body that finishes gives "(no error)",
// which matches no expected text; other exception types pass through and fail the test.
std::string EditorErrorOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const EKxException& e) {
    return e.what();
  }
  return "(no error)";
}

class SchemeEditorTest : public ::testing::Test {
 protected:
  // The action registry is static and shared by all tests of the suite, so it is emptied before
  // filling. The order matters: always 1, never 2, descendant 3, base 4 are the positions the last
  // test relies on.
  static void SetUpTestSuite() {
    TKxschemeManager::ClearActions();
    TKxschemeManager::RegisterAction(TTestActionAlways::StaticClass(), "Всегда"_cp);
    TKxschemeManager::RegisterAction(TTestActionNever::StaticClass(), "Никогда"_cp);
    TKxschemeManager::RegisterAction(TTestActionOneClassToo::StaticClass(), "Класс тоже"_cp);
    TKxschemeManager::RegisterAction(TTestActionOneClass::StaticClass(), "Класс"_cp);
  }
  static void TearDownTestSuite() { TKxschemeManager::ClearActions(); }

  // Saves the editor's scheme under the name (the root takes the name).
  void SaveAs(const std::string& name) {
    // WriteTo files the scheme under the root's own name, so the name is set first. The editor's
    // root keeps it afterwards.
    editor.Root().Name = name;
    auto keeper = editor.Store()->NewKeeper();
    editor.Root().WriteTo(*editor.Store(), *keeper);
  }
  std::vector<std::string> History() {
    std::vector<std::string> names;
    // History entries are numbered from 1, hence the inclusive upper bound.
    for (int32_t i = 1; i <= editor.History().GetCount(); ++i) names.push_back(editor.History().GetEntry(i).Name);
    return names;
  }

  // Declared before the editor, so the folder exists before the editor is built and is removed
  // after the editor is gone.
  kx::testing::TempFolder tmp;
  TTestSchemeEditor editor;
};

TEST_F(SchemeEditorTest, NewEditorHoldsAnEmptyNewScheme) {
  EXPECT_EQ(editor.GetSchemeName(), "Новая схема"_cp);
  EXPECT_EQ(editor.Root().GetKind(), skScheme);
  EXPECT_EQ(editor.Root().ChildCount(), 0);
  // The unsaved new scheme already counts as a visited entry, so the other tests start from a
  // history of one.
  EXPECT_EQ(History(), std::vector<std::string>{std::string("Новая схема"_cp)});
  EXPECT_EQ(editor.History().GetCurrent()->Name, "Новая схема"_cp);
  EXPECT_EQ(editor.Selection().Count(), 0);
}

TEST_F(SchemeEditorTest, HistoryKeepsNoTwoEqualNamesInARow) {
  TKxschemeNavigationList history;
  EXPECT_EQ(history.GetCurrent(), nullptr);
  EXPECT_EQ(history.GetLast(), nullptr);
  // The second and the last "A" repeat the entry just before them and are dropped, while the
  // fourth name follows "B" and is kept: five calls leave A, B, A.
  for (const char* name : {"A", "A", "B", "A", "A"}) history.Add(name);
  ASSERT_EQ(history.GetCount(), 3);
  EXPECT_EQ(history.GetEntry(1).Name, "A");
  EXPECT_EQ(history.GetEntry(2).Name, "B");
  EXPECT_EQ(history.GetEntry(3).Name, "A");
  EXPECT_EQ(history.GetCurrent(), history.GetLast());
  EXPECT_EQ(history.CurrentIndex(), 3);
  history.Add("a");  // names compare exactly
  EXPECT_EQ(history.GetCount(), 4);
}

TEST_F(SchemeEditorTest, OpeningSchemesReplacesTheContentOfTheSameRoot) {
  editor.Add(skText);
  SaveAs("A");
  // Saving leaves the tree as it is. Without clearing, "B" would hold the text as well and have
  // three children instead of two.
  editor.Root().ClearChildren();
  editor.Add(skClass);
  editor.Add(skClass);
  SaveAs("B");
  TKxSchemeElementCustom* root = &editor.Root();

  editor.OpenScheme("A");
  // Opening refills the existing root object, so a root pointer taken earlier stays valid; the
  // children are replaced, and pointers to them do not survive.
  EXPECT_EQ(&editor.Root(), root);
  EXPECT_EQ(editor.GetSchemeName(), "A");
  ASSERT_EQ(editor.Root().ChildCount(), 1);
  EXPECT_EQ(editor.Root().GetChild(1)->GetKind(), skText);
  editor.OpenScheme("A");
  editor.OpenScheme("B");
  EXPECT_EQ(editor.Root().ChildCount(), 2);
  editor.OpenScheme("A");
  // Saving added no entries, and the second opening of "A" in a row added none either. Going back
  // to "A" after "B" appends a new entry instead of moving to the old one.
  EXPECT_EQ(History(), (std::vector<std::string>{std::string("Новая схема"_cp), "A", "B", "A"}));
  EXPECT_EQ(editor.History().GetCurrent()->Name, "A");
}

TEST_F(SchemeEditorTest, LoadingWhatCannotBeLoadedChangesNothing) {
  TKxSchemeElementCustom* text = editor.Add(skText);
  editor.Select({text});
  // The failure must come before the selection or the tree is touched: both still hold the one
  // text afterwards.
  EXPECT_EQ(EditorErrorOf([&] { editor.LoadScheme(std::string("Нет"_cp)); }), "Нет такой схемы: Нет"_cp);
  EXPECT_EQ(editor.Selection().Count(), 1);
  EXPECT_EQ(editor.Root().ChildCount(), 1);

  // A file that is not a scheme: refused, the scheme shown stays whole.
  std::filesystem::create_directories(tmp.Path() / "KxSсhema");
  // The file exists but its content cannot be read as a scheme, so this failure comes later than
  // that of a missing scheme. Name, children and history must still be untouched.
  std::ofstream(tmp.Path() / "KxSсhema" / "junk", std::ios::binary) << "not a container";
  EXPECT_THROW(editor.OpenScheme("junk"), Exception);
  EXPECT_EQ(editor.GetSchemeName(), "Новая схема"_cp);
  EXPECT_EQ(editor.Root().ChildCount(), 1);
  EXPECT_EQ(editor.History().GetCount(), 1);
}

TEST_F(SchemeEditorTest, ParametersResolveTheSelectionFromTheRoot) {
  struct Case {
    const char* what;
    std::function<void()> select;
    // The count is the number of selected ids; the total adds the descendants of those that
    // resolve.
    int32_t count, total;
    bool first, second;
  };
  TKxSchemeElementCustom* cls = editor.Add(skClass);
  for (int i = 0; i < 3; ++i) editor.Add(skAttr, cls);
  TKxSchemeElementCustom* text1 = editor.Add(skText);
  TKxSchemeElementCustom* text2 = editor.Add(skText);
  // The class with three attributes gives 1 + 3 = 4. Selecting one of its attributes too gives 4 +
  // 1 = 5, since overlapping selections are not merged and that attribute counts twice.
  const Case cases[] = {
      {"nothing", [&] { editor.Select({}); }, 0, 0, false, false},
      {"a class with three attributes", [&] { editor.Select({cls}); }, 1, 4, true, false},
      {"two texts", [&] { editor.Select({text1, text2}); }, 2, 2, true, true},
      {"a class and its own attribute", [&] { editor.Select({cls, cls->GetChild(1)}); }, 2, 5, true, true},
      {"an id that no longer resolves",
       [&] {
         // The stale id still raises the count to 2, but adds nothing to the total and resolves to
         // null as the second element.
         editor.Select({text1});
         editor.Selection().Add("{gone}");
       },
       2, 1, true, false},
  };
  for (const Case& c : cases) {
    c.select();
    // Set before UpdateParams(), which carries the click position into the parameters.
    editor.ClickX = 12.5f;
    editor.UpdateParams();
    TKxschActionParams& p = *editor.Params();
    EXPECT_EQ(p.SelectionCount(), c.count) << c.what;
    EXPECT_EQ(p.TotalCount(), c.total) << c.what;
    EXPECT_EQ(p.FirstSelected() != nullptr, c.first) << c.what;
    EXPECT_EQ(p.SecondSelected() != nullptr, c.second) << c.what;
    // No case selects more than two elements; asking past the end gives null instead of throwing.
    EXPECT_EQ(p.GetSelected(3), nullptr) << c.what;
    EXPECT_EQ(p.X, 12.5f);
    EXPECT_EQ(p.Root, &editor.Root());
    EXPECT_FALSE(p.Changed);
  }
  editor.Select({cls});
  editor.UpdateParams();
  // The table checks just whether an element was found; here it must be the very object in the
  // tree.
  EXPECT_EQ(editor.Params()->FirstSelected(), cls);
}

TEST_F(SchemeEditorTest, AvailableActionsFollowTheSelectionInRegistryOrder) {
  ASSERT_EQ(TKxschemeManager::GetActionCount(), 4);
  EXPECT_EQ(TKxschemeManager::GetAction(1)->Name, "TTestActionAlways");
  EXPECT_EQ(TKxschemeManager::GetAction(4)->Caption, "Класс"_cp);
  // Unlike GetSelected(), the registry throws for an index past its end.
  EXPECT_THROW(TKxschemeManager::GetAction(5), Exception);

  TKxSchemeElementCustom* cls = editor.Add(skClass);
  editor.RefreshAvailableActions();
  // With nothing selected the class actions decline, and the class element merely being in the
  // tree makes no difference.
  ASSERT_EQ(editor.AvailableActions().Count(), 1);
  EXPECT_EQ(editor.FindAvailableAction(TTestActionOneClass::StaticClass()), nullptr);
  EXPECT_EQ(editor.FindAvailableAction(TTestActionNever::StaticClass()), nullptr);

  editor.Select({cls});
  editor.RefreshAvailableActions();
  // The refusing action is skipped and the rest keep their registry order, so the descendant,
  // third in the registry, is second here.
  ASSERT_EQ(editor.AvailableActions().Count(), 3);
  EXPECT_EQ(editor.AvailableActions().Get(2)->Name, "TTestActionOneClassToo");
  // The exact class only: the base class finds its own instance, not its descendant's.
  TKxschAction* base = editor.FindAvailableAction(TTestActionOneClass::StaticClass());
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->Name, "TTestActionOneClass");
  EXPECT_TRUE(base->IsDefault());

  // An action runs with the parameters of the moment and lists what it made to show.
  TKxschAction* always = editor.FindAvailableAction(TTestActionAlways::StaticClass());
  // UpdateParams() is not called in this test: the text landing inside the class shows that
  // refreshing the actions had already resolved the selection.
  always->Execute(*editor.Params());
  ASSERT_EQ(editor.Params()->ToShowCount(), 1);
  EXPECT_EQ(editor.Params()->GetToShow(1)->Parent, cls);
  // Deleting the class also deletes the text inside it. The to-show entry must then resolve to
  // null and not hand out a pointer to a freed element.
  editor.Manager().DeleteElement(editor.Root(), cls);
  EXPECT_EQ(editor.Params()->GetToShow(1), nullptr);
  editor.Params()->ClearToShow();
  EXPECT_EQ(editor.Params()->ToShowCount(), 0);

  // A class that is not an action is refused, and the registry keeps its four entries.
  EXPECT_THROW(TKxschemeManager::RegisterAction(TKxschemeStdStore::StaticClass(), "x"), EKxException);
  EXPECT_EQ(TKxschemeManager::GetActionCount(), 4);
}

}  // namespace
}  // namespace kx::test
